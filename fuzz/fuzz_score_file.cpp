// Reads the input as a score file. A score read whole is written out again
// and must read back to the same score; the file written for it must be the
// same every time it is written.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_check.h"
#include "score/score_file.h"

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool same_score(const zrk::Score& a, const zrk::Score& b) {
    return a.LAST == b.LAST && a.NUME == b.NUME && a.KY == b.KY && a.TEMPO == b.TEMPO &&
           a.A == b.A && a.B == b.B;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zrk::Score score;
    const zrk::ScoreReadResult result = zrk::ReadScoreFile({data, size}, score);
    if (result.status != zrk::ScoreReadStatus::kOk) {
        ZRK_FUZZ_CHECK(!result.detail.empty());
        return 0;
    }
    ZRK_FUZZ_CHECK(score.LAST >= 0 && score.LAST <= zrk::kMaxBars);

    const std::string file = zrk::FormatScoreFile(score);
    zrk::Score again;
    ZRK_FUZZ_CHECK(zrk::ReadScoreFile(bytes_of(file), again).status == zrk::ScoreReadStatus::kOk);

    // A mark of 0 is no mark and is not written, so a bar 1 whose first step
    // was given 0 comes back with the default 120 there, as a fresh score has.
    zrk::Score expected = score;
    if (expected.TEMPO(1) == 0) expected.TEMPO(1) = 120;
    ZRK_FUZZ_CHECK(same_score(again, expected));
    ZRK_FUZZ_CHECK(zrk::FormatScoreFile(again) == zrk::FormatScoreFile(expected));
    return 0;
}

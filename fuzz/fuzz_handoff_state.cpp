// Reads the input as the hand-off state file and as a note list image. A
// state read whole is written out again and must read back to the same
// state; an image read whole must hold its own bytes.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "fuzz_check.h"
#include "handoff/handoff_files.h"
#include "handoff/session.h"
#include "machine/machine.h"

namespace {

zrk::Machine& machine() {
    static zrk::Machine m{zrk::DriveMap{}, "/nonexistent"};
    return m;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Every value the state file carries.
bool same_state(const zrk::Session& a, const zrk::Session& b) {
    return a.KY_BAK == b.KY_BAK && a.NUME_BAK == b.NUME_BAK && a.TRK == b.TRK && a.LAST == b.LAST &&
           a.KTUNE == b.KTUNE && a.EDMODE == b.EDMODE && a.LDF == b.LDF && a.SLUR == b.SLUR &&
           a.DFKY == b.DFKY && a.SP == b.SP && a.TP == b.TP && a.BASE == b.BASE &&
           a.OFST == b.OFST && a.KTUNEPTR == b.KTUNEPTR && a.MOUSEX == b.MOUSEX &&
           a.MOUSEY == b.MOUSEY && a.PFLG == b.PFLG && a.CFLG == b.CFLG && a.NFLG == b.NFLG &&
           a.XO == b.XO && a.YO == b.YO && a.XN == b.XN && a.YN == b.YN && a.FA == b.FA &&
           a.FB == b.FB && a.FC == b.FC && a.POK == b.POK && a.DRIVE == b.DRIVE && a.EXT == b.EXT &&
           a.Q_W == b.Q_W && a.REFRESH == b.REFRESH && a.NUME == b.NUME && a.KY == b.KY &&
           a.TEMPO == b.TEMPO;
}

void check_state(std::span<const std::uint8_t> input) {
    zrk::Session state{machine()};
    std::string error;
    if (!zrk::ParseHandOffState(input, state, error)) {
        ZRK_FUZZ_CHECK(!error.empty());
        return;
    }
    ZRK_FUZZ_CHECK(state.LAST >= 0 && state.LAST <= zrk::kMaxBars);
    // A text is written between double quotes with nothing escaped, so a
    // text holding a double quote has no written form.
    if (state.DRIVE.find('"') != std::string::npos || state.EXT.find('"') != std::string::npos)
        return;
    const std::string file = zrk::FormatHandOffState(state);
    zrk::Session again{machine()};
    ZRK_FUZZ_CHECK(zrk::ParseHandOffState(bytes_of(file), again, error));
    ZRK_FUZZ_CHECK(same_state(state, again));
    ZRK_FUZZ_CHECK(zrk::FormatHandOffState(again) == file);
}

void check_image(std::span<const std::uint8_t> input) {
    static zrk::NoteArray notes;
    std::string error;
    if (!zrk::ParseNoteListImage(input, notes, error)) {
        ZRK_FUZZ_CHECK(!error.empty());
        return;
    }
    std::size_t used = input.size();
    if (used > 0 && input[used - 1] == 0x1A) --used;
    ZRK_FUZZ_CHECK(used <= zrk::kNoteListImageBytes);
    // The file's bytes fill the storage from the front, little-endian words
    // as on the machine, and the rest is 0. The whole image is only written
    // out now and then: it is always 25,939 bytes long.
    static_assert(std::endian::native == std::endian::little);
    const auto* storage = reinterpret_cast<const std::uint8_t*>(notes.storage().data());
    ZRK_FUZZ_CHECK(used == 0 || std::memcmp(storage, input.data(), used) == 0);
    ZRK_FUZZ_CHECK(std::all_of(storage + used, storage + zrk::kNoteListImageBytes,
                               [](std::uint8_t byte) { return byte == 0; }));
    if (input.size() % 64 != 0) return;
    const std::vector<std::uint8_t> image = zrk::NoteListImage(notes);
    ZRK_FUZZ_CHECK(image.size() == zrk::kNoteListImageBytes + 1u && image.back() == 0x1A);
    ZRK_FUZZ_CHECK(std::memcmp(image.data(), storage, zrk::kNoteListImageBytes) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    check_state(input);
    check_image(input);
    return 0;
}

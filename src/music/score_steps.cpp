#include "music/score_steps.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "handoff/session.h"
#include "make/convert.h"
#include "make/mdc_format.h"
#include "music/mdc_reader.h"
#include "platform/helper.h"
#include "platform/host_files.h"
#include "platform/machine.h"

namespace zrk::music {

namespace {

namespace fs = std::filesystem;

constexpr int kOutputFile = 1;

// A folder of its own under the temporary directory, removed with what it
// holds when the conversion is over, however it ends.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "zrk-steps-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder for the conversion: " +
                                     host::errno_text(errno));
        }
        path_ = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The whole .MDC file of a score, written as the batch converter writes it:
// the header, the conversion, the close with its end-of-file byte.
std::vector<std::uint8_t> mdc_file_of_score(const Score& score, int sp, int tp) {
    const ScratchFolder folder;
    const std::string path = folder.path() + "/SCORE.MDC";
    Machine m(DriveMap{}, folder.path());
    Session s(m);
    s.MAX = kMaxBars;
    PutScoreInSession(score, s);
    s.SP = static_cast<std::int16_t>(sp);
    s.TP = static_cast<std::int16_t>(tp);
    s.MAT.clear();

    std::unique_ptr<DosOutputFile> file;
    DosStatus status = m.dos().open_host_output(path, file, /*sync_on_close=*/false);
    if (status == DosStatus::kOk) {
        m.AttachOutput(kOutputFile, std::move(file));
        // The free-space check before every bar looks at the current drive,
        // the folder the file is written in.
        m.helper().poke(helper::kCellDriveNumber, 0);
        status = m.WriteBytes(kOutputFile, mdc::header());
        if (status == DosStatus::kOk && !ConvertBarsToMdc(s)) status = DosStatus::kDiskFull;
        const DosStatus closed = m.CloseFile(kOutputFile);
        if (status == DosStatus::kOk) status = closed;
    }
    if (status != DosStatus::kOk) {
        throw std::runtime_error("the conversion could not be written to the temporary folder " +
                                 folder.path() + " (DOS error " +
                                 std::to_string(static_cast<int>(status)) + ")");
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!host::read_file(path, bytes, error)) {
        throw std::runtime_error("the conversion cannot be read back: " + error);
    }
    return bytes;
}

}  // namespace

StepStream step_stream_of_score(const Score& score, int sp, int tp) {
    const std::vector<std::uint8_t> bytes = mdc_file_of_score(score, sp, tp);
    StepStream steps;
    std::string error;
    // The conversion's own text always reads back; a refusal here is a fault
    // of the reader or of the conversion, not of the score.
    if (!read_mdc(bytes, steps, error)) {
        throw std::logic_error("the conversion's text does not read back: " + error);
    }
    return steps;
}

}  // namespace zrk::music

#include "music/music_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <vector>

#include "music/mdc_reader.h"
#include "music/score_steps.h"
#include "platform/host_files.h"

namespace zrk::music {

namespace {

// Reads a regular file of at most kMaxMusicInputBytes. The file is opened
// without waiting, so that a FIFO named by mistake is refused rather than
// read forever.
bool read_small_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot be read: " + host::errno_text(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
        ::close(fd);
        return false;
    }
    out.clear();
    // One byte more than the cap tells a file that grew past it while read.
    out.resize(kMaxMusicInputBytes + 1);
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot be read: " + host::errno_text(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (filled > kMaxMusicInputBytes) {
        error = "is larger than " + std::to_string(kMaxMusicInputBytes >> 20) +
                " MiB, too large for a score or an .MDC file";
        return false;
    }
    out.resize(filled);
    return true;
}

}  // namespace

bool read_music_input(const std::string& path, int sp, int tp, MusicInput& out,
                      std::string& error) {
    out = MusicInput{};
    std::vector<std::uint8_t> bytes;
    if (!read_small_file(path, bytes, error)) return false;

    if (has_mdc_header(bytes)) {
        std::string why;
        if (!read_mdc(bytes, out.steps, why)) {
            error = "is not a readable .MDC file (" + why + ")";
            return false;
        }
        return true;
    }

    Score score;
    const ScoreReadResult read = ReadScoreFile(bytes, score);
    if (read.status == ScoreReadStatus::kFormatError) {
        error = "is neither a score file (no marker line) nor an .MDC file (no .MDC header)";
        return false;
    }
    if (read.status != ScoreReadStatus::kOk) {
        error = "is not a complete score file (" + read.detail + ")";
        return false;
    }
    try {
        out.steps = step_stream_of_score(score, sp, tp);
    } catch (const std::exception& e) {
        error = "is a score file that could not be converted: " + std::string(e.what());
        return false;
    }
    out.score = std::move(score);
    return true;
}

}  // namespace zrk::music

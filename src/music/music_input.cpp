/*
 * Turns a path or a block of bytes into music the player can use, or into an error phrase that
 * reads on from the file's name. The path functions share read_input, which takes standard input
 * or a regular file up to a size bound. read_music_input then hands the bytes to
 * music_input_of_bytes, which goes by their content: .MDC bytes are read straight into steps, and
 * a score is read whole and converted to steps with `sp` and `tp`.
 */
#include "music/music_input.h"

#include <sys/stat.h>

#include <cstdint>
#include <exception>
#include <vector>

#include "host/host_files.h"
#include "host/standard_streams.h"
#include "music/musical_reading.h"
#include "score/content_kind.h"
#include "score/mdc_reader.h"
#include "score/score_file.h"
#include "score/score_steps.h"

namespace zrk::music {

namespace {

// "8 MiB" or "4 KiB": a bound as a person reads it.
std::string size_text(std::size_t bytes) {
    // 8388608 is a whole number of MiB and gives "8 MiB"; 4096 is not and gives "4 KiB". A bound
    // that is no whole number of KiB is rounded down.
    return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                   : std::to_string(bytes >> 10) + " KiB";
}

// read_input_file, with what it says of a file past `max_bytes` given.
bool read_input(const std::string& path, std::size_t max_bytes, std::vector<std::uint8_t>& out,
                std::string& error, const std::string& too_large) {
    std::string why;
    const host::ReadStatus status = host::is_standard_stream(path)
                                        ? host::read_standard_input(max_bytes, out, why)
                                        : host::read_regular_file(path, max_bytes, out, why);
    switch (status) {
        case host::ReadStatus::kOk:
            return true;
        case host::ReadStatus::kMissing:
        case host::ReadStatus::kFailed:
            error = "cannot be read: " + why;
            return false;
        // The second stat only picks the wording; if it fails, the more general phrase is used.
        case host::ReadStatus::kNotRegular: {
            struct stat st {};
            error = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "is a directory"
                                                                          : "is not a regular file";
            return false;
        }
        case host::ReadStatus::kTooLarge:
            error = too_large;
            return false;
    }
    return false;
}

}  // namespace

bool read_input_file(const std::string& path, std::size_t max_bytes, std::vector<std::uint8_t>& out,
                     std::string& error) {
    return read_input(path, max_bytes, out, error, "is larger than " + size_text(max_bytes));
}

bool read_score_sized_input(const std::string& path, std::vector<std::uint8_t>& out,
                            std::string& error) {
    // The bound is the one for all music input, but the wording for a file past it comes from the
    // score reader's side.
    return read_input(path, kMaxMusicInputBytes, out, error, score_file_too_large());
}

bool read_music_input(const std::string& path, int sp, int tp, MusicInput& out,
                      std::string& error) {
    // Emptied before the read, so that a file that cannot be read leaves no earlier music in
    // `out`.
    out = MusicInput{};
    std::vector<std::uint8_t> bytes;
    if (!read_score_sized_input(path, bytes, error)) return false;
    return music_input_of_bytes(bytes, sp, tp, out, error);
}

bool music_input_of_bytes(std::span<const std::uint8_t> bytes, int sp, int tp, MusicInput& out,
                          std::string& error) {
    out = MusicInput{};
    const ContentKind kind = content_kind_of(bytes);
    switch (kind) {
        case ContentKind::kMdc: {
            std::string why;
            if (!read_mdc(bytes, out.steps, why)) {
                error = "is not a readable .MDC file (" + why + ")";
                return false;
            }
            // The text is the input byte for byte, not written anew from the steps.
            out.mdc_text.assign(bytes.begin(), bytes.end());
            return true;
        }
        // Only a score leaves the switch; the other kinds listed return from it.
        case ContentKind::kScore:
            break;
        case ContentKind::kMidi:
        case ContentKind::kMusicXml:
            error = std::string("is ") + content_kind_name(kind) +
                    ", not a score or an .MDC file (import makes a score of it)";
            return false;
        case ContentKind::kOther:
            error = "is neither a score file (no marker line) nor an .MDC file (no .MDC header)";
            return false;
    }

    Score score;
    const ScoreReadResult read = ReadScoreFile(bytes, score);
    if (read.status != ScoreReadStatus::kOk) {
        error = "is not a complete score file (" + read.detail + ")";
        return false;
    }
    // A conversion that throws becomes an error like the others, so the caller has one way of
    // failure to handle.
    try {
        out.steps = step_stream_of_score(score, sp, tp, &out.mdc_text);
    } catch (const std::exception& e) {
        error = "is a score file that could not be converted: " + std::string(e.what());
        return false;
    }
    // The player's text keeps a mark of 0 or less at the first step as the
    // digits of its first tempo line; the score's reading takes it for no
    // mark, as every tool that reads the score does, so that the piece
    // starts at the tempo before any mark.
    if (!is_tempo_mark(score.TEMPO(1))) out.steps.initial_tempo = 0;
    // Comes last because the conversion and the tempo test above still read `score`. A failed
    // conversion returns earlier, with `out.score` as the reset left it.
    out.score = std::move(score);
    return true;
}

}  // namespace zrk::music

/*
 * Reads the bytes of an .MDC text into a StepStream in one forward pass. A Reader matches the
 * fixed opening lines, then looks at the next byte to choose the handler of a mark, a tempo line,
 * a step byte, a separator or the end. The handlers share one position and one open bar: marks and
 * tempo lines prepare the bar, step bytes fill it, and the separator checks it and moves it to the
 * finished ones. The first mismatch stores a message and ends the pass, as each handler returns
 * false up the chain.
 */
#include "score/mdc_reader.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "score/mdc_format.h"
#include "score/score.h"

namespace zrk::music {

namespace {

// The header holds this byte too, but it is matched there as part of the whole text, so the main
// loop meets the byte only as the end of the file.
constexpr std::uint8_t kEndOfFileMark = 0x1A;
// The longest bar the player's tables hold, in steps.
constexpr std::size_t kMostStepsPerBar = 40;
// The number texts of the format are the digits of 16-bit values, whose
// largest magnitude is that of -32768.
constexpr std::size_t kMostDigits = 5;
constexpr int kLargestNumber = 32768;

bool is_digit(std::uint8_t byte) {
    return byte >= '0' && byte <= '9';
}

// The range 90 to EB has gaps: the low nibble stops at B, so 9C names no pitch and is refused.
bool is_step_byte(std::uint8_t byte) {
    return byte == static_cast<std::uint8_t>(mdc::kRestByte) || mdc::pitch_of_step_byte(byte) != 0;
}

// A byte as a message shows it: printable ones as themselves, others by
// their value.
std::string shown(std::uint8_t byte) {
    if (byte == ' ') return "a blank";
    if (byte > ' ' && byte < 0x7F) return std::string("\"") + static_cast<char>(byte) + "\"";
    char text[16];
    std::snprintf(text, sizeof text, "byte %02X", static_cast<unsigned>(byte));
    return text;
}

// The pairs a bar under a mark of `beats` holds, as the conversion writes
// them: 8 a beat, the first 40 steps of a longer bar.
std::size_t steps_under_mark(int beats) {
    // 4 beats give 32 pairs, 5 give 40, and 6 give 40 instead of 48. The number text has no sign,
    // so `beats` is never negative and the cast cannot wrap.
    return std::min(static_cast<std::size_t>(beats) * static_cast<std::size_t>(kStepsPerBeat),
                    kMostStepsPerBar);
}

// Serves one read only: nothing sets the position or the open bar back, and a successful read
// moves the bars out. It views the caller's bytes without copying them, so they must outlive it.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The initial tempo and beats go into `out` as they are read, the bars only on success, so
    // after a failure `out` may be partly filled.
    bool read(StepStream& out) {
        if (!read_lines(out)) return false;
        out.bars = std::move(bars_);
        return true;
    }

    const std::string& error() const { return error_; }

private:
    bool read_lines(StepStream& out) {
        if (!expect(mdc::header(), "the .MDC header")) return false;
        if (!expect("T", "the initial tempo line") ||
            !number(out.initial_tempo, "the initial tempo") ||
            !expect("*L64\r\n", "the initial tempo line")) {
            return false;
        }
        if (!expect(";#", "the initial bar-length line") ||
            !number(out.initial_beats, "the initial bar length") ||
            !expect("\r\n", "the initial bar-length line")) {
            return false;
        }
        // The length stays in force from bar to bar until a mark replaces it, so a bar without a
        // mark gets the last one named.
        beats_ = out.initial_beats;
        // Each branch either returns or moves the position on, which is what ends the loop.
        while (true) {
            if (at_end()) return end_of_bars(pos_);
            const std::uint8_t byte = bytes_[pos_];
            // Skipping line breaks here also takes the CR LF that a written tempo line or
            // bar-length mark begins with, so their handlers start at the "T" or the ";".
            if (byte == '\n') {
                ++pos_;
            } else if (byte == '\r') {
                if (!expect("\r\n", "a line break")) return false;
            } else if (byte == kEndOfFileMark) {
                return end_of_bars(pos_) && end_of_file();
            } else if (byte == ';' && at_line_start()) {
                // Both a bar-length mark and the closing block start with ";" on a new line; the
                // byte after it tells them apart.
                if (pos_ + 1 < bytes_.size() && bytes_[pos_ + 1] == '#') {
                    if (!bar_length_mark()) return false;
                } else {
                    return end_of_bars(pos_) && closing_block() && end_of_file();
                }
            } else if (byte == 'T' && at_line_start()) {
                if (!tempo_line()) return false;
            } else if (byte == ' ') {
                if (!bar_separator()) return false;
            } else if (is_step_byte(byte)) {
                if (!step_byte(byte)) return false;
            } else {
                return fail(pos_,
                            shown(byte) +
                                " is neither a step byte (\"R\" or a note byte 90 to EB) nor the "
                                "start of a tempo line, a bar-length mark or a bar separator");
            }
        }
    }

    bool fail(std::size_t at, const std::string& what) {
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < at && i < bytes_.size(); ++i) {
            if (bytes_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        error_ = "line " + std::to_string(line) + ", byte " + std::to_string(at - line_start + 1) +
                 ": " + what;
        return false;
    }

    bool at_end() const { return pos_ >= bytes_.size(); }
    bool at_line_start() const { return pos_ == 0 || bytes_[pos_ - 1] == '\n'; }
    std::string shown_at(std::size_t at) const {
        return at < bytes_.size() ? shown(bytes_[at]) : "the end of the file";
    }
    int bar_number() const { return static_cast<int>(bars_.size()) + 1; }
    std::string bar_name() const { return "bar " + std::to_string(bar_number()); }
    bool bar_begun() const { return step_bytes_ > 0 || pending_tempo_.has_value() || marked_; }

    // Takes exactly `text`, or names the first byte that differs.
    bool expect(std::string_view text, const std::string& what) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t at = pos_ + i;
            const auto wanted = static_cast<std::uint8_t>(text[i]);
            if (at >= bytes_.size() || bytes_[at] != wanted) {
                return fail(at,
                            what + ": " + shown(wanted) + " expected, " + shown_at(at) + " found");
            }
        }
        // The position moves only once the whole text has matched.
        pos_ += text.size();
        return true;
    }

    // The digits of a number text: 1 to 5 of them, at most 32768.
    bool number(int& value, const std::string& what) {
        const std::size_t start = pos_;
        // The scan takes at most a sixth digit, enough to show that there are too many. At most
        // five are converted, so the result, 99999 at the largest, cannot overflow.
        std::size_t end = start;
        while (end < bytes_.size() && end - start <= kMostDigits && is_digit(bytes_[end])) ++end;
        if (end == start)
            return fail(start, what + ": a digit expected, " + shown_at(start) + " found");
        if (end - start > kMostDigits) return fail(start, what + ": more than 5 digits");
        int result = 0;
        for (std::size_t i = start; i < end; ++i) result = 10 * result + (bytes_[i] - '0');
        if (result > kLargestNumber) {
            return fail(start, what + ": " + std::to_string(result) + " is larger than 32768");
        }
        value = result;
        pos_ = end;
        return true;
    }

    // ";#" digits CR LF before a bar: the bar length from that bar on.
    bool bar_length_mark() {
        const std::size_t start = pos_;
        // Before a bar the order is fixed: the mark, then a tempo line, then the step pairs.
        if (step_bytes_ > 0) return fail(start, "a bar-length mark inside " + bar_name());
        if (pending_tempo_)
            return fail(start, "a bar-length mark after the tempo line before " + bar_name());
        if (marked_) return fail(start, "a second bar-length mark before " + bar_name());
        pos_ += 2;
        if (!number(beats_, "the bar length") || !expect("\r\n", "the bar-length mark"))
            return false;
        marked_ = true;
        return true;
    }

    // "T" digits "*" CR LF: the tempo from the next step pair on.
    bool tempo_line() {
        const std::size_t start = pos_;
        // An odd count means that the first voice's byte of a pair is read and the second's is
        // still due.
        if (step_bytes_ % 2 != 0)
            return fail(start, "a tempo line inside a step pair of " + bar_name());
        if (pending_tempo_) return fail(start, "a second tempo line before one step pair");
        ++pos_;
        int tempo = 0;
        if (!number(tempo, "the tempo") || !expect("*\r\n", "the tempo line")) return false;
        // The place of the change is the number of pairs read so far: 0 before the first pair, 3
        // after six step bytes.
        pending_tempo_ = TempoChange{static_cast<int>(bar_.voice1.size()), tempo};
        pending_tempo_at_ = start;
        return true;
    }

    // Bytes alternate between the voices, the even-numbered ones, counted from 0, going to voice
    // 1. The voices are therefore equally long whenever the count is even.
    bool step_byte(std::uint8_t byte) {
        if (step_bytes_ % 2 == 0) {
            if (bar_.voice1.size() == kMostStepsPerBar) {
                return fail(pos_, bar_name() + " has more than 40 step pairs");
            }
            // A tempo joins the bar only when its pair really starts, so no change points past the
            // last step.
            if (pending_tempo_) {
                bar_.tempo_changes.push_back(*pending_tempo_);
                pending_tempo_.reset();
            }
            bar_.voice1.push_back(byte);
        } else {
            bar_.voice2.push_back(byte);
        }
        ++step_bytes_;
        ++pos_;
        return true;
    }

    // " -" blank-digits " -" CR LF after the step data of a bar.
    bool bar_separator() {
        const std::size_t start = pos_;
        if (step_bytes_ % 2 != 0) return fail(start, bar_name() + " ends inside a step pair");
        if (pending_tempo_)
            return fail(pending_tempo_at_, "a tempo line that no step pair follows");
        // The last blank is the sign position of the number: bar 7 reads " - 7 -".
        if (!expect(" - ", "the bar separator")) return false;
        const std::size_t number_at = pos_;
        int number_written = 0;
        if (!number(number_written, "the bar number") || !expect(" -\r\n", "the bar separator")) {
            return false;
        }
        // Bars must be numbered 1, 2, 3 and on without a gap, so a bar deleted or doubled by hand
        // is noticed here.
        if (number_written != bar_number()) {
            return fail(number_at, "the separator names bar " + std::to_string(number_written) +
                                       ", but it ends " + bar_name());
        }
        // A bar with no pairs passes under any length: -4 beats are written as 4, and the text
        // cannot show the difference. Under a length of 0, any pair is refused.
        const std::size_t steps = bar_.voice1.size();
        // A score whose bar length was 0 or below writes no pairs under a
        // mark that shows the length without its sign.
        if (steps != 0 && steps != steps_under_mark(beats_)) {
            return fail(start, bar_name() + " has " + std::to_string(steps) +
                                   " step pairs, but a bar of " + std::to_string(beats_) +
                                   " beats has " + std::to_string(steps_under_mark(beats_)));
        }
        // Tested before the bar is stored, so the separator of bar 131 is the one that fails.
        if (bars_.size() == static_cast<std::size_t>(kMaxMdcBars)) {
            return fail(start, "more than " + std::to_string(kMaxMdcBars) + " bars");
        }
        bar_.beats = beats_;
        bars_.push_back(std::move(bar_));
        // The moved-from bar is replaced so that the next one starts with empty voices. The
        // pending tempo needs no reset, since a separator is refused while one waits.
        bar_ = StepBar{};
        step_bytes_ = 0;
        marked_ = false;
        return true;
    }

    // The step data ends here: nothing of a bar may be left open.
    bool end_of_bars(std::size_t at) {
        // Complete pairs without a separator are refused too. A file with no bars at all passes.
        if (step_bytes_ > 0 || pending_tempo_) {
            return fail(at, shown_at(at) + " where " + bar_name() + " still needs its separator");
        }
        if (marked_)
            return fail(at, shown_at(at) + " after a bar-length mark where a bar must follow");
        return true;
    }

    // The four 40-byte comment lines that close the file.
    bool closing_block() {
        // Only the framing is compared; the description and the notice between may differ if their
        // lines keep their width.
        const std::string rule = std::string(mdc::kRuleLine) + "\r\n";
        if (!expect(rule, "the closing block's first line")) return false;
        if (!framed_line(mdc::kBannerStart, mdc::kBannerEnd, "the banner line")) return false;
        if (!framed_line(mdc::kNoticeStart, mdc::kNoticeEnd, "the notice line")) return false;
        return expect(rule, "the closing block's last line");
    }

    // A line of exactly 40 bytes that begins with `start` and ends with `end`.
    bool framed_line(std::string_view start, std::string_view end, const std::string& what) {
        const std::size_t line_at = pos_;
        std::size_t length = 0;
        while (line_at + length < bytes_.size() && bytes_[line_at + length] != '\r' &&
               bytes_[line_at + length] != '\n') {
            ++length;
        }
        if (length != mdc::kClosingLineBytes) {
            return fail(line_at, what + " has " + std::to_string(length) + " bytes, not 40");
        }
        if (!expect(start, what)) return false;
        // Jumps over the free middle to where the ending must stand. For the banner that is byte
        // 40 - 11 = 29 of the line, counted from 0, with 19 free bytes after the 10 of the start.
        pos_ = line_at + length - end.size();
        return expect(end, what) && expect("\r\n", what);
    }

    // Nothing but the end-of-file byte may follow, and nothing after it.
    bool end_of_file() {
        // When the main loop stopped at the mark itself, that byte is still unread and is taken
        // here.
        if (!at_end() && bytes_[pos_] == kEndOfFileMark) ++pos_;
        if (!at_end()) return fail(pos_, shown_at(pos_) + " after the end of the file");
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    std::string error_;
    std::vector<StepBar> bars_;
    StepBar bar_;
    int beats_ = 0;
    std::size_t step_bytes_ = 0;  // of the bar being read
    bool marked_ = false;         // a bar-length mark stands before it
    // Set from a tempo line until the next pair begins.
    std::optional<TempoChange> pending_tempo_;
    std::size_t pending_tempo_at_ = 0;
};

}  // namespace

// Parses into a local stream, so that a failure late in the file leaves `out` empty and not half
// filled. `error` is not touched on success.
bool read_mdc(std::span<const std::uint8_t> bytes, StepStream& out, std::string& error) {
    out = StepStream{};
    Reader reader(bytes);
    StepStream read;
    if (!reader.read(read)) {
        error = reader.error();
        return false;
    }
    out = std::move(read);
    return true;
}

// The size is compared first because this form of std::equal does not check the length of the
// second range. The cast matters where char is signed: a byte from 80 up would otherwise never
// match. True says nothing about the rest of the file.
bool has_mdc_header(std::span<const std::uint8_t> bytes) {
    const std::string header = mdc::header();
    return bytes.size() >= header.size() &&
           std::equal(header.begin(), header.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace zrk::music

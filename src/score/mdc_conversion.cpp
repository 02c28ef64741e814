#include "score/mdc_conversion.h"

#include <array>

#include "score/mdc_format.h"

namespace zrk {

namespace {

// The step byte of each pitch index, a rest for index 0.
constexpr std::array<char, kBarTablePitches> kStepBytes = [] {
    std::array<char, kBarTablePitches> bytes{};
    bytes[0] = mdc::kRestByte;
    for (int p = 1; p <= kPitches; ++p) bytes[static_cast<std::size_t>(p)] = mdc::step_byte(p);
    return bytes;
}();

// A bar event table as the voice strings read it, from the marks of its
// build: the count of a step, and the step byte it yields for a chord side.
class TableOfMarks {
public:
    explicit TableOfMarks(const BarTableMarks& marks) : marks_(marks) {}
    std::int16_t count(int step) const { return marks_.count[static_cast<std::size_t>(step)]; }
    // A step with no mark has neither a highest nor a lowest pitch: a rest.
    char step_byte(int step, std::int16_t sp) const {
        const auto at = static_cast<std::size_t>(step);
        return kStepBytes[sp == 0 ? marks_.highest[at] : marks_.lowest[at]];
    }

private:
    const BarTableMarks& marks_;
};

// The bar's step data: the pairs of Q1 and Q2 in the order TP asks for,
// with a tempo line before every step whose mark changes the tempo in force.
// The CR LF that ends the pairs is left out when the last step wrote a tempo
// line, whose own CR LF already ended the line.
void append_step_pairs(const ScoreArrays& score, int bar, MdcConversion& c, std::string& out) {
    const int steps = conversion_steps_of_bar(c.NMR);
    // Room for a tempo line and a pair at every step, and the CR LF.
    const std::size_t begin = out.size();
    out.resize(begin + static_cast<std::size_t>(steps) * (mdc::kMaxTempoLineBytes + 2) + 2);
    char* at = out.data() + begin;
    const std::string& first = c.TP == 0 ? c.Q1 : c.Q2;
    const std::string& second = c.TP == 0 ? c.Q2 : c.Q1;
    std::int16_t fg = c.FG_W;
    std::int16_t tmp = c.TMP;
    std::int16_t tmp_w = c.TMP_W;
    for (int step = 1; step <= steps; ++step) {
        fg = 0;
        tmp_w = score.TEMPO(ScoreArrays::tempo_index(bar, step));
        if (tmp_w != tmp && tmp_w > 0) {
            at = mdc::put_tempo_line(at, tmp_w);
            fg = 1;
            tmp = tmp_w;
        }
        const auto index = static_cast<std::size_t>(step - 1);
        *at++ = first[index];
        *at++ = second[index];
    }
    c.FG_W = fg;
    c.TMP = tmp;
    c.TMP_W = tmp_w;
    if (c.FG_W == 0) {
        *at++ = '\r';
        *at++ = '\n';
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
}

}  // namespace

std::string StartMdcConversion(const ScoreArrays& score, std::int16_t sp, std::int16_t tp,
                               MdcConversion& c) {
    c = MdcConversion{};
    c.SP_BAK = sp;
    c.SP = sp;
    c.TP = tp;
    c.NMR = score.NUME(1);
    c.TMP = 0;
    return mdc::initial_tempo_line(score.TEMPO(1)) + mdc::initial_bar_length_line(c.NMR);
}

void ConvertBarToMdc(const ScoreArrays& score, int bar, MdcConversion& c, std::string& out) {
    if (score.NUME(bar) != c.NMR) {
        c.NMR = score.NUME(bar);
        out += mdc::bar_length_mark(c.NMR);
    }

    // The voice strings are read from the marks of each bar and track, which
    // describe its table; no table is written.
    BarTableMarks marks;
    c.TRK = 0;
    MarkBarTable(score, bar, c.TRK, marks);
    c.Q1.assign(kStepsPerBar, ' ');
    c.Q2 = c.Q1;
    c.FG_W = 0;
    BuildVoiceString(TableOfMarks(marks), c.NMR, c.SP_BAK, c.SP, c.FG_W, c.Q1);

    // Each track starts the chord alternation afresh from SP_BAK.
    c.TRK = 1;
    MarkBarTable(score, bar, c.TRK, marks);
    c.SP = c.SP_BAK;
    c.FG_W = 0;
    BuildVoiceString(TableOfMarks(marks), c.NMR, c.SP_BAK, c.SP, c.FG_W, c.Q2);
    c.SP = c.SP_BAK;

    append_step_pairs(score, bar, c, out);
    out += mdc::bar_separator(static_cast<std::int16_t>(bar));
}

std::vector<std::uint8_t> MdcFileOfScore(const Score& score, std::int16_t sp, std::int16_t tp) {
    MdcConversion c;
    std::string text = mdc::header();
    text += StartMdcConversion(score, sp, tp, c);
    const int last = bars_converted(score.LAST);
    for (int bar = 1; bar <= last; ++bar) ConvertBarToMdc(score, bar, c, text);
    text += mdc::closing_block();
    text += '\x1A';
    return {text.begin(), text.end()};
}

}  // namespace zrk

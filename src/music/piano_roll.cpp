/*
 * Draws a step stream, and optionally the score it is compared with, as a piano roll, and encodes
 * the picture as PNG. The work has two stages: the layout fixes the note range, rows, legend and
 * labels in pixels, then the painting sends boxes, frames, texts and notes to a painter without
 * measuring the picture again. Both stages must get the same stream, score and options, because
 * the painting indexes the layout by bar and trusts its note range. The bitmap painter here is one
 * receiver of those calls; its pixels are allocated only after the size has been checked.
 */
#include "music/piano_roll.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "music/musical_reading.h"
#include "score/score.h"

namespace zrk::music {

namespace {

constexpr int kSemitonesPerOctave = 12;
constexpr int kMiddleOctaveC = 60;
constexpr std::size_t kBytesPerPixel = 3;

// A tone is drawn a pixel short at its end and a pixel short of the next
// semitone, so that repeated notes and neighbouring pitches stay apart.
constexpr int kToneHeightPx = PianoRollLayout::kSemitoneHeightPx - 1;

// Whole-number remainder rounded towards minus infinity, so that notes
// transposed below MIDI 0 still fall into their octave.
int floor_mod(int value, int divisor) {
    // The % of C++ rounts towards zero: -1 % 12 is -1, which becomes 11 here, the B below.
    const int r = value % divisor;
    return r < 0 ? r + divisor : r;
}

bool is_black_key(int midi_note) {
    // Counted from C, as MIDI 60 is a C: the sharps C#, D#, F#, G# and A#.
    switch (floor_mod(midi_note, kSemitonesPerOctave)) {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10:
            return true;
        default:
            return false;
    }
}

// The score's notes of a bar as the bar event table reads them: the entries
// up to the first one whose start step is 0. Bars `first_bar` (from 0) on,
// `bars` of them, are visited, each by its index from the first.
template <typename Visit>
void for_each_score_note(const Score& score, int first_bar, int bars, Visit visit) {
    // The score counts bars from 1. With a first bar of 4 and 3 bars, the entries 5 to 7 are read,
    // fewer if the score ends earlier or the table does.
    const int last = std::min({static_cast<int>(score.LAST), first_bar + bars, kMaxBars});
    for (int bar = first_bar + 1; bar <= last; ++bar) {
        for (int track = 0; track < 2; ++track) {
            const NoteArray& notes = track == 0 ? score.A : score.B;
            for (int k = 1; k <= kNoteEntries; ++k) {
                const int start = notes(bar, k, 0);
                if (start == 0) break;
                const int pitch = notes(bar, k, 2);
                // A pitch out of range drops only this entry, while a start of 0 ends the list.
                if (pitch < 1 || pitch > kPitches) continue;
                // The bar is passed as an index from 0, so score bar 5 with a first bar of 4 is 0.
                // The start step is still counted from 1, and the visitor has to subtract.
                visit(bar - 1 - first_bar, track, start, static_cast<int>(notes(bar, k, 1)), pitch);
            }
        }
    }
}

// A tiny font of 3 x 5 dots for the labels and the legend: digits, capital
// letters and the few signs they need. Each glyph is five rows of three
// bits, the high bit left; a character without a glyph is a space.
struct Glyph {
    char c;
    std::array<std::uint8_t, 5> rows;
};
// The rows of the 7 are 7, 1, 1, 2, 2: a full line, two dots at the right, two in the middle.
// Small letters have no glyph, so the texts here are written in capitals.
constexpr std::array<Glyph, 42> kGlyphs = {{
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}},
    {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}},
    {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}}, {'I', {7, 2, 2, 2, 7}}, {'J', {1, 1, 1, 5, 2}},
    {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}}, {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}},
    {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}}, {'Q', {2, 5, 5, 6, 3}}, {'R', {6, 5, 6, 5, 5}},
    {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}}, {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 5, 2}},
    {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}}, {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}},
    {'/', {1, 1, 2, 4, 4}}, {'-', {0, 0, 7, 0, 0}}, {'#', {5, 7, 5, 7, 5}}, {':', {0, 2, 0, 2, 0}},
    {'=', {0, 7, 0, 7, 0}}, {'.', {0, 0, 0, 0, 2}},
}};
constexpr int kGlyphScale = 2;
constexpr int kGlyphWidthPx = 3 * kGlyphScale;
constexpr int kGlyphHeightPx = 5 * kGlyphScale;
// 8 pixels: 6 for the glyph and one dot of 2 pixels between characters.
constexpr int kGlyphAdvancePx = kGlyphWidthPx + kGlyphScale;
// Room kept between two labels of one line.
constexpr int kLabelGapPx = kGlyphAdvancePx;

// Paints into memory as RGB bytes, rows from the top with no padding between them, which is how
// the PNG encoder is told to read them. Everything is drawn through box, so its clipping covers
// all other calls.
class Canvas final : public RollPainter {
public:
    Canvas(int width, int height) {
        image_.width = width;
        image_.height = height;
        // The factors are widened before they are multiplied, so the product is not limited to the
        // range of int.
        image_.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                             kBytesPerPixel);
        // 255 in all three channels makes the background white.
        std::fill(image_.pixels.begin(), image_.pixels.end(), 255);
    }

    // Both corners belong to the box. It is cut to the picture first, and one that lies wholly
    // outside, or whose corners are reversed, leaves an empty loop and paints nothing.
    void box(int x1, int y1, int x2, int y2, Rgb colour) override {
        x1 = std::max(x1, 0);
        y1 = std::max(y1, 0);
        x2 = std::min(x2, image_.width - 1);
        y2 = std::min(y2, image_.height - 1);
        for (int y = y1; y <= y2; ++y) {
            for (int x = x1; x <= x2; ++x) {
                std::uint8_t* p = &image_.pixels[offset(x, y)];
                p[0] = colour.r;
                p[1] = colour.g;
                p[2] = colour.b;
            }
        }
    }
    // Four boxes one pixel thick. The corners are painted twice, which changes nothing because
    // colours replace and do not blend.
    void frame(int x1, int y1, int x2, int y2, Rgb colour) override {
        box(x1, y1, x2, y1, colour);
        box(x1, y2, x2, y2, colour);
        box(x1, y1, x1, y2, colour);
        box(x2, y1, x2, y2, colour);
    }
    void text(int x, int y, const std::string& text, Rgb colour) override {
        for (const char c : text) {
            const auto glyph = std::find_if(kGlyphs.begin(), kGlyphs.end(),
                                            [c](const Glyph& g) { return g.c == c; });
            if (glyph != kGlyphs.end()) {
                for (int row = 0; row < 5; ++row) {
                    for (int col = 0; col < 3; ++col) {
                        // The shift binds before the &, so column 0 tests the bit of value 4. A
                        // row of 6 sets the left and middle dots.
                        if ((glyph->rows[static_cast<std::size_t>(row)] >> (2 - col) & 1) == 0)
                            continue;
                        box(x + col * kGlyphScale, y + row * kGlyphScale,
                            x + (col + 1) * kGlyphScale - 1, y + (row + 1) * kGlyphScale - 1,
                            colour);
                    }
                }
            }
            // A character without a glyph advances too, so the drawn width agrees with
            // roll_text_width, which only counts characters.
            x += kGlyphAdvancePx;
        }
    }
    void note(const RollNote& note) override {
        const Rgb colour = colour_of(note.kind);
        // Score notes are outlines, so that the played tones under them stay visible and the two
        // can be compared.
        if (note.kind == RollNote::Kind::kScoreTrack0 ||
            note.kind == RollNote::Kind::kScoreTrack1) {
            frame(note.x1, note.y1, note.x2, note.y2, colour);
        } else {
            box(note.x1, note.y1, note.x2, note.y2, colour);
        }
    }

    // Moves the pixels out, so this has to be the last call on the canvas.
    RgbImage take() { return std::move(image_); }

private:
    // In a picture 100 pixels wide, x 2 and y 1 give (100 + 2) * 3 = 306. The coordinates must
    // already be inside the picture.
    std::size_t offset(int x, int y) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(image_.width) +
                static_cast<std::size_t>(x)) *
               kBytesPerPixel;
    }
    RgbImage image_;
};

// The texts above the grid before they are put onto lines: where each would
// start, from the step it belongs to.
std::vector<RollLabel> labels_of(const PianoRollLayout& layout, const StepStream& steps,
                                 int first_bar) {
    // The bars must have their places in the layout before this runs, since each x comes from
    // step_x. Every y is 0 until the lines are known.
    std::vector<RollLabel> labels;
    // No bar has -1 beats, so the first bar always shows its length. After that only a change
    // does: bars of 4, 4, 5 and 4 beats are labelled at the first, third and fourth.
    int beats = -1;
    for (std::size_t b = 0; b < steps.bars.size(); ++b) {
        const StepBar& bar = steps.bars[b];
        const int index = static_cast<int>(b);
        const int x = layout.step_x(index, 0) + 2;
        // Numbered within the whole piece: with a first bar of 4, the bar at index 0 is labelled
        // 5.
        labels.push_back(
            {RollLabel::Kind::kBarNumber, index, 0, x, 0, std::to_string(first_bar + index + 1)});
        if (bar.beats != beats) {
            labels.push_back(
                {RollLabel::Kind::kBarLength, index, 0, x, 0, std::to_string(bar.beats) + "/4"});
            beats = bar.beats;
        }
        for (const TempoChange& change : bar.tempo_changes) {
            if (!is_tempo_mark(change.tempo)) continue;
            labels.push_back({RollLabel::Kind::kTempo, index, change.step,
                              layout.step_x(index, change.step), 0,
                              "T" + std::to_string(change.tempo)});
        }
    }
    return labels;
}

// Puts each label of a row onto the first line of its kind where it runs
// into no label before it, adding lines as needed; a label that would run
// past the right edge is moved left to end there. Returns the lines of each
// kind the row takes.
std::array<int, 3> put_labels_on_lines(std::vector<RollLabel*>& row_labels, int right_edge) {
    // The kind is used as an index, so this array, the counts returned and the sums in
    // lay_out_piano_roll all depend on there being three kinds with the values 0 to 2. The labels
    // must come sorted by x, since each line remembers only where its last label ends.
    std::array<std::vector<int>, 3> next_free;  // per kind, per line: the first free x
    for (RollLabel* label : row_labels) {
        const auto kind = static_cast<std::size_t>(label->kind);
        // T120 is 30 pixels wide, so with a right edge of 500 a label at 490 moves to 470. A text
        // wider than the picture starts at 0.
        label->x = std::max(0, std::min(label->x, right_edge - roll_text_width(label->text)));
        std::vector<int>& lines = next_free[kind];
        std::size_t line = 0;
        while (line < lines.size() && lines[line] > label->x) ++line;
        if (line == lines.size()) lines.push_back(0);
        // T120 at 100 leaves 138 as the first free x: 30 for the text and 8 for the gap. A label
        // at exactly 138 still fits on the line.
        lines[line] = label->x + roll_text_width(label->text) + kLabelGapPx;
        // The line within the kind, for now; the row's top is added later.
        label->y = static_cast<int>(line);
    }
    std::array<int, 3> counts{};
    // A kind without labels still gets one line, so each row keeps at least three lines of text
    // above its grid.
    for (std::size_t k = 0; k < 3; ++k)
        counts[k] = std::max<int>(1, static_cast<int>(next_free[k].size()));
    return counts;
}

// The legend's entries put onto lines of the picture's width from `top`;
// returns the height they take.
int lay_out_legend(std::vector<LegendEntry>& legend, int width, int top) {
    using L = PianoRollLayout;
    const int gap = 3 * kGlyphAdvancePx;
    // The right margin serves on both sides here, as the legend does not have to line up with the
    // grid.
    int x = L::kRightMarginPx;
    int y = top;
    for (LegendEntry& entry : legend) {
        const int sample = entry.sample == LegendEntry::Sample::kNone ? 0 : L::kSamplePx + 4;
        const int wide = sample + roll_text_width(entry.text);
        // The first entry of a line is never wrapped, so one wider than the picture leaves no
        // empty line before it.
        if (x > L::kRightMarginPx && x + wide > width - L::kRightMarginPx) {
            x = L::kRightMarginPx;
            y += L::kTextLineHeightPx + 4;
        }
        entry.x = x;
        entry.y = y;
        x += wide + gap;
    }
    // The height counts the last line as well: a legend of one line takes one text line and 4
    // pixels.
    return y + L::kTextLineHeightPx + 4 - top;
}

// The entries get their positions later, in lay_out_legend. The ones for the score appear only
// when a score is drawn.
std::vector<LegendEntry> legend_entries(bool with_score) {
    using S = LegendEntry::Sample;
    std::vector<LegendEntry> legend = {
        {S::kNone, kTextColour, "PLAYED:"},
        {S::kFilled, kVoice1Colour, "VOICE 1"},
        {S::kFilled, kVoice2Colour, "VOICE 2"},
        {S::kFilled, kBothVoicesColour, "BOTH ON ONE NOTE"},
    };
    if (with_score) {
        legend.push_back({S::kNone, kTextColour, "SCORE:"});
        legend.push_back({S::kOutlined, kTrack0NoteColour, "TRACK 0"});
        legend.push_back({S::kOutlined, kTrack1NoteColour, "TRACK 1"});
    }
    legend.push_back({S::kTick, kTempoColour, "T120 TEMPO"});
    legend.push_back({S::kNone, kTextColour, "4/4 BAR LENGTH"});
    return legend;
}

// Within a row the shading and octave lines come first and the beat and bar lines after them, so
// that the vertical lines run unbroken from top to bottom.
void paint_grid(const PianoRollLayout& layout, RollPainter& painter) {
    using L = PianoRollLayout;
    for (int row = 0; row < layout.rows; ++row) {
        // The column at this x is kept for the line that closes the row, so the shading stops one
        // pixel before it.
        const int right = layout.row_right(row);
        const int top = layout.grid_top(row);
        const int bottom = top + layout.grid_height() - 1;
        const bool keyboard = layout.arrangement == RollArrangement::kLine;
        // The keyboard is drawn only when the piece is one line. It lies in the left margin, and
        // the note names then move further left to make room.
        const int key_left = L::kLeftMarginPx - L::kKeyboardWidthPx - 1;
        for (int note = layout.lowest_note; note <= layout.highest_note; ++note) {
            const int y = layout.note_y(row, note);
            // The lowest pixel of the semitone, which tones leave free because they are drawn one
            // pixel less high. Lines drawn here are not covered by them.
            const int line_y = y + L::kSemitoneHeightPx - 1;
            if (is_black_key(note)) {
                painter.box(L::kLeftMarginPx, y, right - 1, line_y, kBlackKeyRowColour);
            }
            if (keyboard) {
                painter.box(key_left, y, L::kLeftMarginPx - 2, line_y,
                            is_black_key(note) ? kBlackKeyColour : kWhiteKeyColour);
                painter.box(key_left, line_y, L::kLeftMarginPx - 2, line_y, kBeatLineColour);
            }
            if (floor_mod(note, kSemitonesPerOctave) == 0) {
                painter.box(L::kLeftMarginPx, line_y, right - 1, line_y, kOctaveLineColour);
                const std::string name = note_name(note);
                const int name_right = keyboard ? key_left - 2 : L::kLeftMarginPx - 4;
                // The name ends at a fixed x and its lowest row of pixels falls on the line of its
                // C: the top is line_y - 9 for a glyph 10 pixels high.
                painter.text(name_right - roll_text_width(name), line_y + 1 - kGlyphHeightPx, name,
                             kTextColour);
            }
        }
        if (keyboard) painter.frame(key_left, top, L::kLeftMarginPx - 2, bottom, kBarLineColour);
        for (std::size_t b = 0; b < layout.bar_row.size(); ++b) {
            if (layout.bar_row[b] != row) continue;
            const int bar = static_cast<int>(b);
            // Starts at the second beat, since the bar line is drawn at step 0.
            for (int step = kStepsPerBeat; step < layout.bar_steps[b]; step += kStepsPerBeat) {
                const int x = layout.step_x(bar, step);
                painter.box(x, top, x, bottom, kBeatLineColour);
            }
            const int x = layout.step_x(bar, 0);
            painter.box(x, top, x, bottom, kBarLineColour);
        }
        // The bars draw only their left lines, so the last bar of the row is closed here.
        painter.box(right, top, right, bottom, kBarLineColour);
    }
}

// A tone of one voice: a byte held over consecutive steps of a bar.
struct BarTone {
    // Steps count from 0 in the bar, and the end is the first step after the tone, so the length
    // is end - start.
    int start = 0;
    int end = 0;
    int midi_note = 0;
};

// Runs of equal bytes become tones: X X Y Y Y gives steps 0 to 2 and 2 to 5, and a run without a
// pitch is left out. Each bar is read on its own, so a tone held over a bar line is drawn as two
// boxes.
std::vector<BarTone> tones_of(const std::vector<std::uint8_t>& voice, int transpose) {
    std::vector<BarTone> tones;
    const int steps = static_cast<int>(voice.size());
    for (int start = 0; start < steps;) {
        int end = start + 1;
        while (end < steps &&
               voice[static_cast<std::size_t>(end)] == voice[static_cast<std::size_t>(start)]) {
            ++end;
        }
        const int pitch = pitch_of_step_byte(voice[static_cast<std::size_t>(start)]);
        if (pitch != 0) tones.push_back({start, end, midi_note_of_pitch(pitch, transpose)});
        start = end;
    }
    return tones;
}

// The voices' tones of a bar, and over them where both play the same note
// at the same time.
void paint_voices(const PianoRollLayout& layout, int bar, const StepBar& steps, int transpose,
                  RollPainter& painter) {
    const int row = layout.bar_row[static_cast<std::size_t>(bar)];
    const auto note_of = [&](RollNote::Kind kind, int start, int end, int midi) {
        RollNote note{kind, bar, start, end - start, midi};
        note.x1 = layout.step_x(bar, start);
        // The box includes its right edge, and step_x of the end is the first pixel of the next
        // step. If that is 100, the box ends at 98 and 99 stays free.
        note.x2 = layout.step_x(bar, end) - 2;
        note.y1 = layout.note_y(row, midi);
        note.y2 = note.y1 + kToneHeightPx - 1;
        return note;
    };
    const std::vector<BarTone> first = tones_of(steps.voice1, transpose);
    const std::vector<BarTone> second = tones_of(steps.voice2, transpose);
    for (const BarTone& t : first)
        painter.note(note_of(RollNote::Kind::kVoice1, t.start, t.end, t.midi_note));
    for (const BarTone& t : second)
        painter.note(note_of(RollNote::Kind::kVoice2, t.start, t.end, t.midi_note));
    // Compared by MIDI note. Steps 0 to 4 in one voice and 2 to 6 in the other mark 2 to 4; tones
    // that only touch, as 0 to 4 and 4 to 6, give an empty range and are skipped. These boxes must
    // be painted after both voices in order to cover them.
    for (const BarTone& a : first) {
        for (const BarTone& b : second) {
            if (a.midi_note != b.midi_note) continue;
            const int start = std::max(a.start, b.start);
            const int end = std::min(a.end, b.end);
            if (start >= end) continue;
            // Within the shorter of the two boxes, each a pixel short at its end.
            RollNote both = note_of(RollNote::Kind::kBothVoices, start, end, a.midi_note);
            painter.note(both);
        }
    }
}

// The score's notes over the tones, each from its start step over its
// length, cut at the end of its bar as the conversion cuts it. A note of no
// length still marks its start step.
void paint_score_notes(const PianoRollLayout& layout, const Score& score, int bars,
                       const PianoRollOptions& options, RollPainter& painter) {
    for_each_score_note(
        score, options.first_bar, bars, [&](int bar, int track, int start, int length, int pitch) {
            const int bar_steps = layout.bar_steps[static_cast<std::size_t>(bar)];
            // The score counts its start steps from 1, the layout from 0.
            const int first = start - 1;
            if (first >= bar_steps) return;
            // In a bar of 64 steps, a note from step 61 with length 8 has first 60 and would end
            // at 68; it is cut to 64 and drawn 4 steps long.
            const int end = std::min(first + std::max(length, 1), bar_steps);
            const int row = layout.bar_row[static_cast<std::size_t>(bar)];
            const int midi = midi_note_of_pitch(pitch, options.transpose);
            RollNote note{track == 0 ? RollNote::Kind::kScoreTrack0 : RollNote::Kind::kScoreTrack1,
                          bar, first, end - first, midi};
            note.x1 = layout.step_x(bar, first);
            note.x2 = layout.step_x(bar, end) - 2;
            note.y1 = layout.note_y(row, midi);
            note.y2 = note.y1 + kToneHeightPx - 1;
            painter.note(note);
        });
}

void paint_labels(const PianoRollLayout& layout, RollPainter& painter) {
    for (const RollLabel& label : layout.labels) {
        if (label.kind == RollLabel::Kind::kTempo) {
            const int row = layout.bar_row[static_cast<std::size_t>(label.bar)];
            const int tick_x = layout.step_x(label.bar, label.step);
            const int grid_top = layout.grid_top(row);
            // The tick marks the exact step of the change in the three pixels above the grid, also
            // when its text was moved left or onto a higher line.
            painter.box(tick_x, grid_top - 3, tick_x, grid_top - 1, kTempoColour);
        }
        painter.text(label.x, label.y, label.text,
                     label.kind == RollLabel::Kind::kTempo ? kTempoColour : kTextColour);
    }
}

void paint_legend(const PianoRollLayout& layout, RollPainter& painter) {
    using L = PianoRollLayout;
    for (const LegendEntry& entry : layout.legend) {
        int text_x = entry.x;
        const int top = entry.y + 1;
        switch (entry.sample) {
            case LegendEntry::Sample::kFilled:
                painter.box(entry.x, top, entry.x + L::kSamplePx - 1, top + L::kSamplePx - 1,
                            entry.colour);
                break;
            case LegendEntry::Sample::kOutlined:
                painter.frame(entry.x, top, entry.x + L::kSamplePx - 1, top + L::kSamplePx - 1,
                              entry.colour);
                break;
            case LegendEntry::Sample::kTick:
                painter.box(entry.x + L::kSamplePx / 2, top, entry.x + L::kSamplePx / 2,
                            top + L::kSamplePx - 1, entry.colour);
                break;
            case LegendEntry::Sample::kNone:
                break;
        }
        // The same offset that lay_out_legend reserves for a sample. The two must change together,
        // or the texts run into the next entry.
        if (entry.sample != LegendEntry::Sample::kNone) text_x += L::kSamplePx + 4;
        painter.text(text_x, entry.y, entry.text,
                     entry.sample == LegendEntry::Sample::kTick ? kTempoColour : kTextColour);
    }
}

}  // namespace

int roll_text_width(const std::string& text) {
    // The space after the last character is not counted: T120 is 4 * 8 - 2 = 30 pixels. An empty
    // text would come out as -2 without the test.
    return text.empty() ? 0 : static_cast<int>(text.size()) * kGlyphAdvancePx - kGlyphScale;
}

Rgb colour_of(RollNote::Kind kind) {
    // There is no default case, so a compiler can warn about a kind that was added without a
    // colour. The return after the switch serves values outside the enum.
    switch (kind) {
        case RollNote::Kind::kVoice1:
            return kVoice1Colour;
        case RollNote::Kind::kVoice2:
            return kVoice2Colour;
        case RollNote::Kind::kBothVoices:
            return kBothVoicesColour;
        case RollNote::Kind::kScoreTrack0:
            return kTrack0NoteColour;
        case RollNote::Kind::kScoreTrack1:
            return kTrack1NoteColour;
    }
    return kTextColour;
}

int PianoRollLayout::row_top(int row) const {
    return row_tops[static_cast<std::size_t>(row)];
}

// Valid only once the top and the number of text lines of the row are stored, which
// lay_out_piano_roll does last. The same holds for note_y.
int PianoRollLayout::grid_top(int row) const {
    return row_top(row) + row_text_lines[static_cast<std::size_t>(row)] * kTextLineHeightPx;
}

// Looks through all bars on each call. A row without bars, as for an empty stream, ends at the
// left margin.
int PianoRollLayout::row_right(int row) const {
    int right = kLeftMarginPx;
    for (std::size_t b = 0; b < bar_row.size(); ++b) {
        if (bar_row[b] == row) right = std::max(right, bar_x[b] + bar_steps[b] * kStepWidthPx);
    }
    return right;
}

// Higher notes lie further up: the highest one starts at the top of the grid, and with 71 as the
// highest, note 60 lies 11 semitones below it.
int PianoRollLayout::note_y(int row, int midi_note) const {
    return grid_top(row) + (highest_note - midi_note) * kSemitoneHeightPx;
}

// The order of the parts matters: the note range gives the grid height, the bars give the width,
// the legend needs the width and pushes the rows down, and the labels need both the bars and the
// width before the row tops can be set.
PianoRollLayout lay_out_piano_roll(const StepStream& steps, const Score* score,
                                   const PianoRollOptions& options) {
    using L = PianoRollLayout;
    PianoRollLayout layout;
    layout.arrangement = options.arrangement;
    // A highest note below the lowest means that none has been taken. A flag value would not do,
    // since transposed notes can be negative.
    int lowest = 0;
    int highest = -1;
    const auto take = [&](int pitch) {
        const int note = midi_note_of_pitch(pitch, options.transpose);
        if (highest < lowest) {
            lowest = highest = note;
        } else {
            lowest = std::min(lowest, note);
            highest = std::max(highest, note);
        }
    };
    for (const StepBar& bar : steps.bars) {
        for (const auto* voice : {&bar.voice1, &bar.voice2}) {
            for (const std::uint8_t byte : *voice) {
                if (const int pitch = pitch_of_step_byte(byte); pitch != 0) take(pitch);
            }
        }
    }
    // The score's notes widen the range too, so that those the stream does not play still fall
    // inside the grid.
    if (score != nullptr) {
        for_each_score_note(*score, options.first_bar, static_cast<int>(steps.bars.size()),
                            [&](int, int, int, int, int pitch) { take(pitch); });
    }
    // Nothing sounds: the octave of middle C.
    if (highest < lowest) lowest = highest = kMiddleOctaveC;
    // The range is widened to whole octaves from C to B: notes 62 to 75 give 62 - 2 = 60 and 75 +
    // 8 = 83.
    layout.lowest_note = lowest - floor_mod(lowest, kSemitonesPerOctave);
    layout.highest_note =
        highest + (kSemitonesPerOctave - 1 - floor_mod(highest, kSemitonesPerOctave));

    const bool one_line = options.arrangement == RollArrangement::kLine;
    std::int64_t used = 0;  // steps of the current row
    // A short piece still gets a picture half a row wide.
    std::int64_t widest = L::kRowSteps / 2;
    layout.rows = 1;
    for (const StepBar& bar : steps.bars) {
        const int bar_steps = steps_of_bar(bar);
        // A bar is never split. One longer than a row gets a row of its own, and the test for used
        // > 0 keeps an empty row from being left before it.
        if (!one_line && used > 0 && used + bar_steps > L::kRowSteps) {
            ++layout.rows;
            used = 0;
        }
        layout.bar_row.push_back(layout.rows - 1);
        // The sum is made in 64 bits and capped before it is narrowed to int. A width that reaches
        // the cap is over the pixel limit with any height above 1, so draw_piano_roll turns such a
        // picture down.
        layout.bar_x.push_back(static_cast<int>(
            std::min<std::int64_t>(L::kLeftMarginPx + used * L::kStepWidthPx, kMostRollPixels)));
        layout.bar_steps.push_back(bar_steps);
        used += bar_steps;
        widest = std::max(widest, used);
    }
    layout.width_px = static_cast<int>(std::min<std::int64_t>(
        L::kLeftMarginPx + widest * L::kStepWidthPx + L::kRightMarginPx, kMostRollPixels));

    layout.legend = legend_entries(score != nullptr);
    int top = L::kRowGapPx / 2;
    top += lay_out_legend(layout.legend, layout.width_px, top);

    layout.labels = labels_of(layout, steps, options.first_bar);
    // These pointers lead into layout.labels, which must not grow or be moved while they are in
    // use.
    std::vector<std::vector<RollLabel*>> per_row(static_cast<std::size_t>(layout.rows));
    for (RollLabel& label : layout.labels) {
        per_row[static_cast<std::size_t>(layout.bar_row[static_cast<std::size_t>(label.bar)])]
            .push_back(&label);
    }
    for (int row = 0; row < layout.rows; ++row) {
        std::vector<RollLabel*>& labels = per_row[static_cast<std::size_t>(row)];
        // Each kind in the order of its marks across the row.
        std::stable_sort(labels.begin(), labels.end(),
                         [](const RollLabel* a, const RollLabel* b) { return a->x < b->x; });
        const std::array<int, 3> lines = put_labels_on_lines(labels, layout.width_px - 1);
        top += L::kRowGapPx;
        layout.row_tops.push_back(top);
        layout.row_text_lines.push_back(lines[0] + lines[1] + lines[2]);
        for (RollLabel* label : labels) {
            int line = label->y;
            for (std::size_t k = 0; k < static_cast<std::size_t>(label->kind); ++k)
                line += lines[k];
            label->y = top + line * L::kTextLineHeightPx;
        }
        // Now the bottom of this row, from which the next one keeps its gap.
        top += layout.row_text_lines.back() * L::kTextLineHeightPx + layout.grid_height();
    }
    layout.height_px = top + L::kRowGapPx;
    return layout;
}

void paint_piano_roll(const PianoRollLayout& layout, const StepStream& steps, const Score* score,
                      const PianoRollOptions& options, RollPainter& painter) {
    // Later parts cover earlier ones: the tones lie on the grid, the score's outlines on the
    // tones, and the texts on top.
    paint_grid(layout, painter);
    for (std::size_t b = 0; b < steps.bars.size(); ++b) {
        paint_voices(layout, static_cast<int>(b), steps.bars[b], options.transpose, painter);
    }
    if (score != nullptr) {
        paint_score_notes(layout, *score, static_cast<int>(steps.bars.size()), options, painter);
    }
    paint_labels(layout, painter);
    paint_legend(layout, painter);
}

RgbImage draw_piano_roll(const StepStream& steps, const Score* score,
                         const PianoRollOptions& options) {
    const PianoRollLayout layout = lay_out_piano_roll(steps, score, options);
    // Multiplied in 64 bits and tested before the canvas takes its memory. The empty picture
    // returned has a width of 0, by which the caller knows it.
    if (static_cast<std::int64_t>(layout.width_px) * layout.height_px > kMostRollPixels) return {};
    Canvas canvas(layout.width_px, layout.height_px);
    paint_piano_roll(layout, steps, score, options, canvas);
    return canvas.take();
}

bool encode_piano_roll_png(const StepStream& steps, const Score* score,
                           const PianoRollOptions& options, std::vector<std::uint8_t>& png,
                           std::string& error) {
    const RgbImage picture = draw_piano_roll(steps, score, options);
    // The output buffer is left as it was in this case, while a failed encoding below empties it.
    if (picture.width == 0) {
        error = "the picture would be larger than " + std::to_string(kMostRollPixels / 1'000'000) +
                " million pixels; --bars draws a part of it";
        return false;
    }
    png_image image;
    // The simplified interface of libpng wants the structure cleared and its version set before
    // any call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    // Into memory in one pass, in room for the largest file the picture can
    // make, so that it goes to the disk whole through a temporary file.
    png.assign(PNG_IMAGE_PNG_SIZE_MAX(image), 0);
    // Goes in as the room in the buffer and comes back as the bytes written, to which the buffer
    // is then cut.
    png_alloc_size_t size = png.size();
    // The row stride of 0 tells libpng that the rows follow each other without padding, as Canvas
    // stores them. The other 0 asks for no conversion to 8 bits, which these pixels already have.
    const bool ok = png_image_write_to_memory(&image, png.data(), &size, 0, picture.pixels.data(),
                                              0, nullptr) != 0;
    png.resize(ok ? size : 0);
    if (!ok || PNG_IMAGE_FAILED(image)) {
        error = std::string("the picture cannot be encoded: ") +
                (image.message[0] != '\0' ? image.message : "libpng failed");
        png_image_free(&image);
        return false;
    }
    png_image_free(&image);
    return true;
}

}  // namespace zrk::music

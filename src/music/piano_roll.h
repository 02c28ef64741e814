// A piano roll of what the player is given: time across, pitch up; the two
// voices in two colours, the score's own notes as outlines over them, and
// above the grid the bar numbers, the bar lengths where they change and the
// tempo marks, with a legend of what each colour means at the top. Bars are
// drawn in rows of at most eight 4-beat bars' width, or all in one timeline
// with a keyboard at its left.
//
// One layout says where everything goes; a painter draws it, as pixels for
// a PNG file or as shapes for a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "score/score_file.h"
#include "score/step_stream.h"

namespace zrk::music {

enum class RollArrangement {
    kWrap,  // rows of at most kRowSteps steps, one under the other
    kLine,  // every bar in one row, a keyboard at the left
};

// What a piano roll shows of a stream.
struct PianoRollOptions {
    int transpose = 0;  // every pitch shifted by this many semitones
    // The bar of the whole piece (from 0) that the stream's first bar is: a
    // stream of some bars of a piece keeps the piece's bar numbers and the
    // score's notes of those bars.
    int first_bar = 0;
    RollArrangement arrangement = RollArrangement::kWrap;
};

// The colours of the picture, for its legend and its tests.
struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kBackgroundColour{255, 255, 255};
inline constexpr Rgb kVoice1Colour{30, 100, 220};
inline constexpr Rgb kVoice2Colour{235, 120, 20};
inline constexpr Rgb kBothVoicesColour{140, 60, 160};  // both voices on one note
inline constexpr Rgb kTrack0NoteColour{10, 30, 90};
inline constexpr Rgb kTrack1NoteColour{120, 45, 0};
inline constexpr Rgb kTextColour{0, 0, 0};
inline constexpr Rgb kTempoColour{0, 120, 40};
inline constexpr Rgb kBlackKeyRowColour{242, 242, 242};
inline constexpr Rgb kBeatLineColour{215, 215, 215};
inline constexpr Rgb kBarLineColour{110, 110, 110};
inline constexpr Rgb kOctaveLineColour{170, 170, 215};
inline constexpr Rgb kWhiteKeyColour{252, 252, 252};
inline constexpr Rgb kBlackKeyColour{40, 40, 40};

// A text above the grid, where the layout puts it: no two overlap. Marks
// that would run into each other go onto further lines of their kind.
struct RollLabel {
    enum class Kind { kBarNumber, kBarLength, kTempo };
    Kind kind = Kind::kBarNumber;
    int bar = 0;   // in the stream, from 0
    int step = 0;  // of its bar
    int x = 0;     // the left edge of the text
    int y = 0;     // its top
    std::string text;
};

// One entry of the legend: a sample of a colour, filled or outlined (or a
// tick for the tempo marks), then what it means.
struct LegendEntry {
    enum class Sample { kFilled, kOutlined, kTick, kNone };
    Sample sample = Sample::kNone;
    Rgb colour = kTextColour;
    std::string text;
    int x = 0;  // the sample's left edge (the text's, without a sample)
    int y = 0;  // the top of the line
};

// Where everything of a piano roll goes, in pixels from the top left.
struct PianoRollLayout {
    static constexpr int kStepWidthPx = 4;
    static constexpr int kSemitoneHeightPx = 6;
    // Bars go on the same row while they fit into this many steps.
    static constexpr int kRowSteps = 256;
    static constexpr int kLeftMarginPx = 40;
    static constexpr int kKeyboardWidthPx = 16;  // in the left margin, for a timeline
    static constexpr int kRightMarginPx = 8;
    static constexpr int kTextLineHeightPx = 12;
    static constexpr int kRowGapPx = 10;
    static constexpr int kSamplePx = 10;  // a legend sample is this square

    int width_px = 0;
    int height_px = 0;
    RollArrangement arrangement = RollArrangement::kWrap;
    // The MIDI notes the grid shows, whole octaves from a C to a B.
    int lowest_note = 0;
    int highest_note = 0;
    // For each bar of the stream: the row it is drawn in, the x of its first
    // step and its number of steps.
    std::vector<int> bar_row;
    std::vector<int> bar_x;
    std::vector<int> bar_steps;
    int rows = 0;
    // For each row: its top and the lines of text above its grid (at least
    // one each for bar numbers, bar lengths and tempo marks).
    std::vector<int> row_tops;
    std::vector<int> row_text_lines;
    std::vector<RollLabel> labels;
    std::vector<LegendEntry> legend;

    int row_top(int row) const;   // the first text line of a row
    int grid_top(int row) const;  // the top of the row's highest note
    int grid_height() const { return (highest_note - lowest_note + 1) * kSemitoneHeightPx; }
    // The right edge of a row's last bar.
    int row_right(int row) const;
    // The left edge of a step (from 0) of a bar (from 0).
    int step_x(int bar, int step) const {
        return bar_x[static_cast<std::size_t>(bar)] + step * kStepWidthPx;
    }
    // The top edge of a MIDI note's line in a row.
    int note_y(int row, int midi_note) const;
};

// The width of a text of the picture's font.
int roll_text_width(const std::string& text);

// The layout for a stream, the score's notes (when given) taken into the
// pitch range.
PianoRollLayout lay_out_piano_roll(const StepStream& steps, const Score* score,
                                   const PianoRollOptions& options);

// A note as the roll shows it: a tone of a voice (filled), where both voices
// play one note (filled in the mixed colour), or a note of the score
// (outlined). Its box spans x1..x2 and y1..y2, both included.
struct RollNote {
    enum class Kind { kVoice1, kVoice2, kBothVoices, kScoreTrack0, kScoreTrack1 };
    Kind kind = Kind::kVoice1;
    int bar = 0;    // in the stream, from 0
    int step = 0;   // its first step in the bar
    int steps = 0;  // how many steps it lasts in the bar
    int midi_note = 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// What draws a roll: boxes, texts and notes, in the order they cover each
// other.
class RollPainter {
public:
    virtual ~RollPainter() = default;
    // A filled box, both corners included.
    virtual void box(int x1, int y1, int x2, int y2, Rgb colour) = 0;
    virtual void frame(int x1, int y1, int x2, int y2, Rgb colour) = 0;
    // A text of the roll's font with its top left at (x, y).
    virtual void text(int x, int y, const std::string& text, Rgb colour) = 0;
    virtual void note(const RollNote& note) = 0;
};

// Paints the whole roll: grid, keyboard or note names, the voices' tones,
// the score's notes, the texts above the grid and the legend.
void paint_piano_roll(const PianoRollLayout& layout, const StepStream& steps, const Score* score,
                      const PianoRollOptions& options, RollPainter& painter);

// The colour a note of that kind is drawn in.
Rgb colour_of(RollNote::Kind kind);

// An RGB picture, 3 bytes a pixel, rows from the top.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

RgbImage draw_piano_roll(const StepStream& steps, const Score* score,
                         const PianoRollOptions& options);

// The largest picture drawn, in pixels; a layout beyond it is refused.
inline constexpr std::int64_t kMostRollPixels = 100'000'000;

// The piano roll as the bytes of a PNG file. Returns false with `error`
// saying why when it cannot be encoded or would be too large.
bool encode_piano_roll_png(const StepStream& steps, const Score* score,
                           const PianoRollOptions& options, std::vector<std::uint8_t>& png,
                           std::string& error);

}  // namespace zrk::music

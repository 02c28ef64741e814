// A piano roll of what the player is given: time across, bar after bar in
// rows of at most eight 4-beat bars' width, pitch up; the two voices in two
// colours, the score's own notes as outlines over them, and above each row
// the bar numbers, the bar lengths where they change and the tempo marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/step_stream.h"
#include "scorefile/score_file.h"

namespace zrk::music {

// Where everything of a piano roll goes, in pixels from the top left.
struct PianoRollLayout {
    static constexpr int kStepWidthPx = 4;
    static constexpr int kSemitoneHeightPx = 6;
    // Bars go on the same row while they fit into this many steps.
    static constexpr int kRowSteps = 256;
    static constexpr int kLeftMarginPx = 40;
    static constexpr int kRightMarginPx = 8;
    // Three lines of text above each row's grid: bar numbers, bar lengths,
    // tempo marks.
    static constexpr int kTextLineHeightPx = 12;
    static constexpr int kTextLines = 3;
    static constexpr int kRowGapPx = 10;

    int width_px = 0;
    int height_px = 0;
    // The MIDI notes the grid shows, whole octaves from a C to a B.
    int lowest_note = 0;
    int highest_note = 0;
    // For each bar of the stream: the row it is drawn in, the x of its first
    // step and its number of steps.
    std::vector<int> bar_row;
    std::vector<int> bar_x;
    std::vector<int> bar_steps;
    int rows = 0;

    int row_top(int row) const;   // the first text line of a row
    int grid_top(int row) const;  // the top of the row's highest note
    int grid_height() const { return (highest_note - lowest_note + 1) * kSemitoneHeightPx; }
    // The left edge of a step (from 0) of a bar (from 0).
    int step_x(int bar, int step) const {
        return bar_x[static_cast<std::size_t>(bar)] + step * kStepWidthPx;
    }
    // The top edge of a MIDI note's line in a row.
    int note_y(int row, int midi_note) const;
};

// What a piano roll shows of a stream.
struct PianoRollOptions {
    int transpose = 0;  // every pitch shifted by this many semitones
    // The bar of the whole piece (from 0) that the stream's first bar is: a
    // stream of some bars of a piece keeps the piece's bar numbers and the
    // score's notes of those bars.
    int first_bar = 0;
};

// The layout for a stream, the score's notes (when given) taken into the
// pitch range.
PianoRollLayout lay_out_piano_roll(const StepStream& steps, const Score* score,
                                   const PianoRollOptions& options);

// An RGB picture, 3 bytes a pixel, rows from the top.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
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

RgbImage draw_piano_roll(const StepStream& steps, const Score* score,
                         const PianoRollOptions& options);

// Draws the piano roll and writes it to `path` as a PNG file, through a
// temporary file that replaces `path` only when it is complete. Returns false
// with `error` saying why when it cannot be written.
bool write_piano_roll_png(const std::string& path, const StepStream& steps, const Score* score,
                          const PianoRollOptions& options, std::string& error);

}  // namespace zrk::music

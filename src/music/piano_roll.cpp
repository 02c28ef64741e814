#include "music/piano_roll.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "handoff/session.h"
#include "host/host_files.h"
#include "music/musical_reading.h"

namespace zrk::music {

namespace {

constexpr int kSemitonesPerOctave = 12;
constexpr int kMiddleOctaveC = 60;
constexpr std::size_t kBytesPerPixel = 3;

// Grid colours: the rows of the black keys shaded, beat lines faint, bar
// lines dark, and a line under every C.
constexpr Rgb kBlackKeyRowColour{242, 242, 242};
constexpr Rgb kBeatLineColour{215, 215, 215};
constexpr Rgb kBarLineColour{110, 110, 110};
constexpr Rgb kOctaveLineColour{170, 170, 215};

// A tone is drawn a pixel short at its end and a pixel short of the next
// semitone, so that repeated notes and neighbouring pitches stay apart.
constexpr int kToneHeightPx = PianoRollLayout::kSemitoneHeightPx - 1;

// Whole-number division and remainder rounded towards minus infinity, so
// that notes transposed below MIDI 0 still fall into their octave.
int floor_mod(int value, int divisor) {
    const int r = value % divisor;
    return r < 0 ? r + divisor : r;
}

bool is_black_key(int midi_note) {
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
    const int last = std::min({static_cast<int>(score.LAST), first_bar + bars, kMaxBars});
    for (int bar = first_bar + 1; bar <= last; ++bar) {
        for (int track = 0; track < 2; ++track) {
            const NoteArray& notes = track == 0 ? score.A : score.B;
            for (int k = 1; k <= kNoteEntries; ++k) {
                const int start = notes(bar, k, 0);
                if (start == 0) break;
                const int pitch = notes(bar, k, 2);
                if (pitch < 1 || pitch > kPitches) continue;
                visit(bar - 1 - first_bar, track, start, static_cast<int>(notes(bar, k, 1)), pitch);
            }
        }
    }
}

// A tiny font of 3 x 5 dots for the labels: digits and the few letters and
// signs they need. Each glyph is five rows of three bits, the high bit left.
struct Glyph {
    char c;
    std::array<std::uint8_t, 5> rows;
};
constexpr std::array<Glyph, 15> kGlyphs = {{
    {'0', {7, 5, 5, 5, 7}},
    {'1', {2, 6, 2, 2, 7}},
    {'2', {7, 1, 7, 4, 7}},
    {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}},
    {'5', {7, 4, 7, 1, 7}},
    {'6', {7, 4, 7, 5, 7}},
    {'7', {7, 1, 1, 2, 2}},
    {'8', {7, 5, 7, 5, 7}},
    {'9', {7, 5, 7, 1, 7}},
    {'C', {3, 4, 4, 4, 3}},
    {'T', {7, 2, 2, 2, 2}},
    {'/', {1, 1, 2, 4, 4}},
    {'-', {0, 0, 7, 0, 0}},
    {'#', {5, 7, 5, 7, 5}},
}};
constexpr int kGlyphScale = 2;
constexpr int kGlyphWidthPx = 3 * kGlyphScale;
constexpr int kGlyphHeightPx = 5 * kGlyphScale;
constexpr int kGlyphAdvancePx = kGlyphWidthPx + kGlyphScale;

int text_width(std::string_view text) {
    return text.empty() ? 0 : static_cast<int>(text.size()) * kGlyphAdvancePx - kGlyphScale;
}

class Canvas {
public:
    Canvas(int width, int height) {
        image_.width = width;
        image_.height = height;
        image_.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                             kBytesPerPixel);
        fill(0, 0, width - 1, height - 1, kBackgroundColour);
    }

    int width() const { return image_.width; }
    Rgb at(int x, int y) const {
        const std::uint8_t* p = &image_.pixels[offset(x, y)];
        return {p[0], p[1], p[2]};
    }
    void set(int x, int y, Rgb colour) {
        if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
        std::uint8_t* p = &image_.pixels[offset(x, y)];
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
    }
    // Fills the rectangle of both corners inclusive.
    void fill(int x1, int y1, int x2, int y2, Rgb colour) {
        for (int y = y1; y <= y2; ++y) {
            for (int x = x1; x <= x2; ++x) set(x, y, colour);
        }
    }
    void outline(int x1, int y1, int x2, int y2, Rgb colour) {
        for (int x = x1; x <= x2; ++x) {
            set(x, y1, colour);
            set(x, y2, colour);
        }
        for (int y = y1; y <= y2; ++y) {
            set(x1, y, colour);
            set(x2, y, colour);
        }
    }
    // A tone of the second voice shows in its own colour, and in a third
    // where the first voice plays the same note at the same time.
    void fill_second_voice(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y) {
            for (int x = x1; x <= x2; ++x) {
                if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) continue;
                set(x, y, at(x, y) == kVoice1Colour ? kBothVoicesColour : kVoice2Colour);
            }
        }
    }
    // Returns the x just after the text.
    int text(int x, int y, std::string_view text, Rgb colour) {
        for (const char c : text) {
            const auto glyph = std::find_if(kGlyphs.begin(), kGlyphs.end(),
                                            [c](const Glyph& g) { return g.c == c; });
            if (glyph != kGlyphs.end()) {
                for (int row = 0; row < 5; ++row) {
                    for (int col = 0; col < 3; ++col) {
                        if ((glyph->rows[static_cast<std::size_t>(row)] >> (2 - col) & 1) == 0)
                            continue;
                        fill(x + col * kGlyphScale, y + row * kGlyphScale,
                             x + (col + 1) * kGlyphScale - 1, y + (row + 1) * kGlyphScale - 1,
                             colour);
                    }
                }
            }
            x += kGlyphAdvancePx;
        }
        return x - kGlyphScale;
    }

    RgbImage take() { return std::move(image_); }

private:
    std::size_t offset(int x, int y) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(image_.width) +
                static_cast<std::size_t>(x)) *
               kBytesPerPixel;
    }
    RgbImage image_;
};

// Labels of one line of text above a row, each drawn only where it does not
// run into the one before it; the tempo marks keep their tick regardless.
class LabelLine {
public:
    LabelLine(Canvas& canvas, int y, Rgb colour) : canvas_(canvas), y_(y), colour_(colour) {}
    // A label that would run past the right edge is moved left to end there.
    void put(int x, std::string_view text) {
        x = std::min(x, canvas_.width() - 1 - text_width(text));
        if (x < next_free_x_) return;
        next_free_x_ = canvas_.text(x, y_, text, colour_) + kGlyphAdvancePx;
    }
    void new_row(int y) {
        y_ = y;
        next_free_x_ = 0;
    }

private:
    Canvas& canvas_;
    int y_;
    Rgb colour_;
    int next_free_x_ = 0;
};

void draw_grid(Canvas& canvas, const PianoRollLayout& layout, const StepStream& steps) {
    for (int row = 0; row < layout.rows; ++row) {
        // The row's extent: from the first bar drawn in it to the end of its last.
        int right = PianoRollLayout::kLeftMarginPx;
        for (std::size_t b = 0; b < steps.bars.size(); ++b) {
            if (layout.bar_row[b] != row) continue;
            right = std::max(right,
                             layout.bar_x[b] + layout.bar_steps[b] * PianoRollLayout::kStepWidthPx);
        }
        const int top = layout.grid_top(row);
        const int bottom = top + layout.grid_height() - 1;
        for (int note = layout.lowest_note; note <= layout.highest_note; ++note) {
            const int y = layout.note_y(row, note);
            if (is_black_key(note)) {
                canvas.fill(PianoRollLayout::kLeftMarginPx, y, right - 1,
                            y + PianoRollLayout::kSemitoneHeightPx - 1, kBlackKeyRowColour);
            }
            if (floor_mod(note, kSemitonesPerOctave) == 0) {
                const int line_y = y + PianoRollLayout::kSemitoneHeightPx - 1;
                canvas.fill(PianoRollLayout::kLeftMarginPx, line_y, right - 1, line_y,
                            kOctaveLineColour);
                const std::string name = note_name(note);
                canvas.text(PianoRollLayout::kLeftMarginPx - 4 - text_width(name),
                            line_y + 1 - kGlyphHeightPx, name, kTextColour);
            }
        }
        for (std::size_t b = 0; b < steps.bars.size(); ++b) {
            if (layout.bar_row[b] != row) continue;
            const int bar = static_cast<int>(b);
            for (int step = kStepsPerBeat; step < layout.bar_steps[b]; step += kStepsPerBeat) {
                const int x = layout.step_x(bar, step);
                canvas.fill(x, top, x, bottom, kBeatLineColour);
            }
            const int x = layout.step_x(bar, 0);
            canvas.fill(x, top, x, bottom, kBarLineColour);
        }
        canvas.fill(right, top, right, bottom, kBarLineColour);
    }
}

// The tones of one voice: a byte held over consecutive steps is one tone.
void draw_voice(Canvas& canvas, const PianoRollLayout& layout, int bar,
                const std::vector<std::uint8_t>& voice, int transpose, bool second) {
    const int row = layout.bar_row[static_cast<std::size_t>(bar)];
    const int steps = static_cast<int>(voice.size());
    for (int start = 0; start < steps;) {
        int end = start + 1;
        while (end < steps &&
               voice[static_cast<std::size_t>(end)] == voice[static_cast<std::size_t>(start)]) {
            ++end;
        }
        const int pitch = pitch_of_step_byte(voice[static_cast<std::size_t>(start)]);
        if (pitch != 0) {
            const int x1 = layout.step_x(bar, start);
            const int x2 = layout.step_x(bar, end) - 2;
            const int y1 = layout.note_y(row, midi_note_of_pitch(pitch, transpose));
            const int y2 = y1 + kToneHeightPx - 1;
            if (second) {
                canvas.fill_second_voice(x1, y1, x2, y2);
            } else {
                canvas.fill(x1, y1, x2, y2, kVoice1Colour);
            }
        }
        start = end;
    }
}

// The score's notes over the tones, each from its start step over its
// length, cut at the end of its bar as the conversion cuts it. A note of no
// length still marks its start step.
void draw_score_notes(Canvas& canvas, const PianoRollLayout& layout, const Score& score, int bars,
                      const PianoRollOptions& options) {
    const int transpose = options.transpose;
    for_each_score_note(score, options.first_bar, bars,
                        [&](int bar, int track, int start, int length, int pitch) {
                            const int bar_steps = layout.bar_steps[static_cast<std::size_t>(bar)];
                            const int first = start - 1;
                            if (first >= bar_steps) return;
                            const int end = std::min(first + std::max(length, 1), bar_steps);
                            const int row = layout.bar_row[static_cast<std::size_t>(bar)];
                            const int y1 = layout.note_y(row, midi_note_of_pitch(pitch, transpose));
                            canvas.outline(layout.step_x(bar, first), y1,
                                           layout.step_x(bar, end) - 2, y1 + kToneHeightPx - 1,
                                           track == 0 ? kTrack0NoteColour : kTrack1NoteColour);
                        });
}

void draw_labels(Canvas& canvas, const PianoRollLayout& layout, const StepStream& steps,
                 int first_bar) {
    const int line_height = PianoRollLayout::kTextLineHeightPx;
    LabelLine numbers(canvas, 0, kTextColour);
    LabelLine lengths(canvas, 0, kTextColour);
    LabelLine tempos(canvas, 0, kTempoColour);
    int row = -1;
    int beats = -1;
    for (std::size_t b = 0; b < steps.bars.size(); ++b) {
        const StepBar& bar = steps.bars[b];
        if (layout.bar_row[b] != row) {
            row = layout.bar_row[b];
            const int top = layout.row_top(row);
            numbers.new_row(top);
            lengths.new_row(top + line_height);
            tempos.new_row(top + 2 * line_height);
        }
        const int bar_index = static_cast<int>(b);
        const int x = layout.step_x(bar_index, 0) + 2;
        numbers.put(x, std::to_string(first_bar + bar_index + 1));
        if (bar.beats != beats) {
            lengths.put(x, std::to_string(bar.beats) + "/4");
            beats = bar.beats;
        }
        for (const TempoChange& change : bar.tempo_changes) {
            if (!is_tempo_mark(change.tempo)) continue;
            const int tick_x = layout.step_x(bar_index, change.step);
            const int grid_top = layout.grid_top(row);
            canvas.fill(tick_x, grid_top - 3, tick_x, grid_top - 1, kTempoColour);
            tempos.put(tick_x, "T" + std::to_string(change.tempo));
        }
    }
}

}  // namespace

int PianoRollLayout::row_top(int row) const {
    return kRowGapPx + row * (kTextLines * kTextLineHeightPx + grid_height() + kRowGapPx);
}

int PianoRollLayout::grid_top(int row) const {
    return row_top(row) + kTextLines * kTextLineHeightPx;
}

int PianoRollLayout::note_y(int row, int midi_note) const {
    return grid_top(row) + (highest_note - midi_note) * kSemitoneHeightPx;
}

PianoRollLayout lay_out_piano_roll(const StepStream& steps, const Score* score,
                                   const PianoRollOptions& options) {
    const int transpose = options.transpose;
    using L = PianoRollLayout;
    PianoRollLayout layout;
    int lowest = 0;
    int highest = -1;
    const auto take = [&](int pitch) {
        const int note = midi_note_of_pitch(pitch, transpose);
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
    if (score != nullptr) {
        for_each_score_note(*score, options.first_bar, static_cast<int>(steps.bars.size()),
                            [&](int, int, int, int, int pitch) { take(pitch); });
    }
    // Nothing sounds: the octave of middle C.
    if (highest < lowest) lowest = highest = kMiddleOctaveC;
    layout.lowest_note = lowest - floor_mod(lowest, kSemitonesPerOctave);
    layout.highest_note =
        highest + (kSemitonesPerOctave - 1 - floor_mod(highest, kSemitonesPerOctave));

    int used = 0;  // steps of the current row
    int widest = L::kRowSteps / 2;
    layout.rows = 1;
    for (const StepBar& bar : steps.bars) {
        const int bar_steps = static_cast<int>(bar.voice1.size());
        if (used > 0 && used + bar_steps > L::kRowSteps) {
            ++layout.rows;
            used = 0;
        }
        layout.bar_row.push_back(layout.rows - 1);
        layout.bar_x.push_back(L::kLeftMarginPx + used * L::kStepWidthPx);
        layout.bar_steps.push_back(bar_steps);
        used += bar_steps;
        widest = std::max(widest, used);
    }
    layout.width_px = L::kLeftMarginPx + widest * L::kStepWidthPx + L::kRightMarginPx;
    layout.height_px = layout.row_top(layout.rows);
    return layout;
}

RgbImage draw_piano_roll(const StepStream& steps, const Score* score,
                         const PianoRollOptions& options) {
    const int transpose = options.transpose;
    const PianoRollLayout layout = lay_out_piano_roll(steps, score, options);
    Canvas canvas(layout.width_px, layout.height_px);
    draw_grid(canvas, layout, steps);
    for (std::size_t b = 0; b < steps.bars.size(); ++b) {
        const int bar = static_cast<int>(b);
        draw_voice(canvas, layout, bar, steps.bars[b].voice1, transpose, false);
        draw_voice(canvas, layout, bar, steps.bars[b].voice2, transpose, true);
    }
    if (score != nullptr) {
        draw_score_notes(canvas, layout, *score, static_cast<int>(steps.bars.size()), options);
    }
    draw_labels(canvas, layout, steps, options.first_bar);
    return canvas.take();
}

bool write_piano_roll_png(const std::string& path, const StepStream& steps, const Score* score,
                          const PianoRollOptions& options, std::string& error) {
    const RgbImage picture = draw_piano_roll(steps, score, options);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    // Into memory in one pass, in room for the largest file the picture can
    // make, so that it goes to the disk whole through a temporary file.
    std::vector<std::uint8_t> png(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t size = png.size();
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
    return host::write_file_atomic(path, png, error);
}

}  // namespace zrk::music

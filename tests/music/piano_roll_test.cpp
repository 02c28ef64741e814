/*
 * Builds small step streams and scores by hand, passes them through layout, drawing and PNG
 * encoding, and checks the pixels at places computed from the layout. The layout and the picture
 * are produced by separate calls, so each test gives both the same stream, score and options;
 * otherwise the coordinates would describe another picture. Bars and steps in the stream and
 * layout count from 0, while the score's bars, entries and start steps count from 1. Vertical
 * places are asked for by MIDI note, so pitches are converted first, pitch 25 being MIDI 60.
 */
#include "music/piano_roll.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../bench/largest_score.h"
#include "music/musical_reading.h"
#include "score/mdc_format.h"
#include "score/score_steps.h"
#include "support/test_support.h"

namespace zrk::music {
namespace {

// Takes a score pitch, not a MIDI note, and gives the byte a voice holds on each step where that
// pitch sounds.
std::uint8_t note(int pitch) {
    return static_cast<std::uint8_t>(mdc::step_byte(pitch));
}
constexpr std::uint8_t kRest = 'R';

// A bar of 4 beats whose voices hold the given bytes over the given steps.
StepBar bar_of(std::initializer_list<std::tuple<int, int, int, std::uint8_t>> runs) {
    // Each run is (voice, first, end, byte) with steps from 0 and the end left out: {1, 0, 8, b}
    // fills steps 0 to 7 of voice 1. Any voice number but 1 means voice 2, a later run overwrites
    // an earlier one, and an end above 32 would write past the voices. The beat count keeps
    // StepBar's default, so a test wanting another length must change the beats and both voices
    // together.
    StepBar bar;
    bar.voice1.assign(32, kRest);
    bar.voice2.assign(32, kRest);
    for (const auto& [voice, first, end, byte] : runs) {
        for (int s = first; s < end; ++s)
            (voice == 1 ? bar.voice1 : bar.voice2)[static_cast<std::size_t>(s)] = byte;
    }
    return bar;
}

// The picture as a PNG decoder sees it.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb at(int x, int y) const {
        // Rows are stored top to bottom with three bytes a pixel and no padding: in a picture 10
        // wide, x 2 and y 1 give (10 + 2) * 3 = 36. The coordinates aren't checked, so callers
        // must stay inside the picture.
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x)) *
                              3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Decoded decode(const std::string& path) {
    png_image image;
    // libpng's simplified reader needs the structure zeroed and its version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    Decoded out;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        throw std::runtime_error(image.message);
    // Set after the header is read, because that call fills in the file's own format. The buffer
    // size below depends on this value, and libpng converts the pixels to it, so they arrive as
    // three bytes each.
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 tells libpng that the rows are packed without gaps, which the index
    // arithmetic of at() relies on.
    if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) == 0)
        throw std::runtime_error(image.message);
    return out;
}

// The middle of the cell of a step and a MIDI note.
struct Cell {
    int x;
    int y;
};
Cell cell(const PianoRollLayout& layout, int bar, int step, int midi_note) {
    const int row = layout.bar_row[static_cast<std::size_t>(bar)];
    // Half a step and half a semitone in from the cell's corner, so that a sample meets the note's
    // fill and not an outline along its edge.
    return {layout.step_x(bar, step) + PianoRollLayout::kStepWidthPx / 2,
            layout.note_y(row, midi_note) + PianoRollLayout::kSemitoneHeightPx / 2};
}

// Covers the tones that are played. The outline colour of a score note isn't among them, so an
// outlined but silent note doesn't count as sounding.
bool is_voice_colour(Rgb c) {
    return c == kVoice1Colour || c == kVoice2Colour || c == kBothVoicesColour;
}

TEST(PianoRoll, NotesShowInTheirVoiceColourAtTheirStepAndPitchAndRestsStayEmpty) {
    // Bar 1: voice 1 plays C4 (pitch 25) for a beat, rests a beat, then C5
    // (pitch 37) for two beats; voice 2 holds C3 (pitch 13) throughout. Bar 2:
    // both voices play pitch 30 for a beat, and the tempo changes at its step 16.
    StepStream steps;
    steps.bars.push_back(
        bar_of({{1, 0, 8, note(25)}, {1, 16, 32, note(37)}, {2, 0, 32, note(13)}}));
    steps.bars.push_back(bar_of({{1, 0, 8, note(30)}, {2, 0, 8, note(30)}}));
    steps.bars[1].tempo_changes.push_back({16, 90});
    // The score's own note: track 0, bar 2, steps 9 to 12 at pitch 33.
    Score score;
    // Entries are A(bar, entry, field), with field 0 the start step, 1 the length and 2 the pitch.
    // Start 9 with length 4 covers steps 9 to 12, which are steps 8 to 11 in the layout's
    // counting.
    score.LAST = 2;
    score.NUME(1) = score.NUME(2) = 4;
    score.A(2, 1, 0) = 9;
    score.A(2, 1, 1) = 4;
    score.A(2, 1, 2) = 33;

    test::TempDir dir;
    const std::string path = dir.file("roll.png");
    std::string error;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(encode_piano_roll_png(steps, &score, {}, bytes, error)) << error;
    test::write_bytes(path, bytes);
    const Decoded png = decode(path);
    // Same arguments as the encoding above, so its coordinates hold for the decoded picture; the
    // two size checks confirm this before any pixel is read.
    const PianoRollLayout layout = lay_out_piano_roll(steps, &score, {});
    ASSERT_EQ(png.width, layout.width_px);
    ASSERT_EQ(png.height, layout.height_px);
    // Whole octaves around the notes: C3 (48) to B5 (83).
    EXPECT_EQ(layout.lowest_note, 48);
    // The highest tone is C5 (72), and its octave is filled up to 83.
    EXPECT_EQ(layout.highest_note, 83);
    ASSERT_EQ(layout.rows, 1);

    const auto at = [&](int bar, int step, int midi) {
        const Cell c = cell(layout, bar, step, midi);
        return png.at(c.x, c.y);
    };
    EXPECT_EQ(at(0, 3, 60), kVoice1Colour);
    EXPECT_EQ(at(0, 20, 72), kVoice1Colour);
    EXPECT_EQ(at(0, 3, 48), kVoice2Colour);
    EXPECT_EQ(at(0, 30, 48), kVoice2Colour);
    EXPECT_EQ(at(1, 3, midi_note_of_pitch(30)), kBothVoicesColour);
    // A semitone away from a note, nothing sounds.
    EXPECT_FALSE(is_voice_colour(at(0, 3, 61)));
    EXPECT_FALSE(is_voice_colour(at(0, 3, 59)));
    // The rest of voice 1 (steps 8 to 15 of bar 1): no tone anywhere in
    // those columns but voice 2's C3.
    const int grid_top = layout.grid_top(0);
    // Every pixel of the eight columns is scanned, not only cell middles, so a tone that runs a
    // little past its end is caught too. The mixed colour also fails here, since only voice 2's
    // own colour is skipped.
    for (int x = layout.step_x(0, 8); x < layout.step_x(0, 16); ++x) {
        for (int y = grid_top; y < grid_top + layout.grid_height(); ++y) {
            const Rgb c = png.at(x, y);
            if (c == kVoice2Colour) continue;
            ASSERT_FALSE(is_voice_colour(c)) << x << ", " << y;
        }
    }
    // Bar 2 after its first beat is silent.
    EXPECT_FALSE(is_voice_colour(at(1, 12, midi_note_of_pitch(30))));
    // The score's note, an outline from its start step over its length,
    // where no tone sounds.
    const int note_top = layout.note_y(0, midi_note_of_pitch(33));
    EXPECT_EQ(png.at(layout.step_x(1, 8), note_top), kTrack0NoteColour);
    // Two pixels left of where step 12 begins, so still within the note, whose end is at the start
    // of step 12. The next check, at step 13, is past that end.
    EXPECT_EQ(png.at(layout.step_x(1, 12) - 2, note_top), kTrack0NoteColour);
    EXPECT_NE(png.at(layout.step_x(1, 13), note_top), kTrack0NoteColour);

    // Text above the grid: the number of bar 2 over its start, the tempo
    // mark over its step 16.
    const auto any_of_colour = [&](int x1, int x2, int y1, int y2, Rgb colour) {
        for (int y = y1; y < y2; ++y) {
            for (int x = x1; x < x2; ++x) {
                if (png.at(x, y) == colour) return true;
            }
        }
        return false;
    };
    const int top = layout.row_top(0);
    const int line = PianoRollLayout::kTextLineHeightPx;
    EXPECT_TRUE(
        any_of_colour(layout.step_x(1, 0), layout.step_x(1, 4), top, top + line, kTextColour));
    // The second half of bar 1 must hold no text on the number line, which shows that the search
    // above found bar 2's number and not something drawn all along the line.
    EXPECT_FALSE(
        any_of_colour(layout.step_x(0, 16), layout.step_x(0, 31), top, top + line, kTextColour));
    EXPECT_TRUE(any_of_colour(layout.step_x(1, 16), layout.step_x(1, 24), top + 2 * line, grid_top,
                              kTempoColour));
    EXPECT_FALSE(any_of_colour(layout.step_x(1, 0), layout.step_x(1, 15), top + 2 * line, grid_top,
                               kTempoColour));
}

TEST(PianoRoll, TransposingMovesEveryNoteAndTheRange) {
    StepStream steps;
    steps.bars.push_back(bar_of({{1, 0, 8, note(25)}}));
    const RgbImage plain = draw_piano_roll(steps, nullptr, {});
    // 13 semitones is more than an octave, so the range has to move as well as the note: MIDI 60
    // becomes 73, in the octave that starts at 72.
    const RgbImage up = draw_piano_roll(steps, nullptr, {.transpose = 13});
    const PianoRollLayout layout = lay_out_piano_roll(steps, nullptr, {.transpose = 13});
    EXPECT_EQ(layout.lowest_note, 72);
    const Cell c = cell(layout, 0, 2, 73);
    const std::size_t i = (static_cast<std::size_t>(c.y) * static_cast<std::size_t>(up.width) +
                           static_cast<std::size_t>(c.x)) *
                          3;
    EXPECT_EQ((Rgb{up.pixels[i], up.pixels[i + 1], up.pixels[i + 2]}), kVoice1Colour);
    EXPECT_NE(plain.pixels, up.pixels);
}

TEST(PianoRoll, A130BarScoreWrapsIntoRowsThatHoldEveryBar) {
    StepStream steps;
    for (int b = 0; b < 130; ++b) {
        StepBar bar;
        bar.beats = 5;
        // Pitches run from 1 to 72 and start again at bar index 72, so the whole pitch range is
        // drawn. Each voice gets 40 entries to match the 5 beats set above, at 8 steps a beat.
        bar.voice1.assign(40, note(1 + b % 72));
        bar.voice2.assign(40, kRest);
        steps.bars.push_back(bar);
    }
    const PianoRollLayout layout = lay_out_piano_roll(steps, nullptr, {});
    const RgbImage image = draw_piano_roll(steps, nullptr, {});
    // Six 5-beat bars a row.
    EXPECT_EQ(layout.rows, 22);
    EXPECT_LE(layout.width_px, 1200);
    ASSERT_EQ(image.width, layout.width_px);
    ASSERT_EQ(image.height, layout.height_px);
    for (int b = 0; b < 130; ++b) {
        // Step 40 is one past the bar's last step, so this is the bar's right edge, which must
        // stop before the margin.
        ASSERT_LE(layout.step_x(b, 40), layout.width_px - PianoRollLayout::kRightMarginPx) << b;
        const Cell c = cell(layout, b, 20, midi_note_of_pitch(1 + b % 72));
        ASSERT_LT(c.y, image.height);
        const std::size_t i =
            (static_cast<std::size_t>(c.y) * static_cast<std::size_t>(image.width) +
             static_cast<std::size_t>(c.x)) *
            3;
        ASSERT_EQ((Rgb{image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]}), kVoice1Colour)
            << b;
    }
}

TEST(PianoRoll, AnEmptyStreamIsStillAPicture) {
    test::TempDir dir;
    std::string error;
    std::vector<std::uint8_t> bytes;
    // An empty grid of one octave.
    EXPECT_TRUE(encode_piano_roll_png(StepStream{}, nullptr, {}, bytes, error)) << error;
    test::write_bytes(dir.file("empty.png"), bytes);
    EXPECT_GT(decode(dir.file("empty.png")).width, 0);
}

// The counterpart of Decoded::at for a picture still in memory, with the same unchecked index.
Rgb pixel(const RgbImage& image, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                           static_cast<std::size_t>(x)) *
                          3;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}

bool any_pixel_of(const RgbImage& image, int x1, int y1, int x2, int y2, Rgb colour) {
    // Both ends are included and the rectangle is cut to the picture, so a label near an edge can
    // be searched without reading outside the pixels. A rectangle wholly outside finds nothing.
    for (int y = std::max(0, y1); y <= y2 && y < image.height; ++y) {
        for (int x = std::max(0, x1); x <= x2 && x < image.width; ++x) {
            if (pixel(image, x, y) == colour) return true;
        }
    }
    return false;
}

TEST(PianoRoll, TheLegendShowsEachColourAsTheNotesAreDrawnAndWhatItMeans) {
    StepStream steps;
    // Both voices and the score's note lie on the same pitch and steps, so one note shows the
    // mixed fill and the track 0 outline together.
    steps.bars.push_back(bar_of({{1, 0, 8, note(25)}, {2, 0, 8, note(25)}}));
    Score score;
    score.LAST = 1;
    score.A(1, 1, 0) = 1;
    score.A(1, 1, 1) = 8;
    score.A(1, 1, 2) = 25;
    // Runs once with the score and once without, because the legend names the tracks only when a
    // score is given.
    for (const Score* with :
         {static_cast<const Score*>(&score), static_cast<const Score*>(nullptr)}) {
        const PianoRollLayout layout = lay_out_piano_roll(steps, with, {});
        const RgbImage image = draw_piano_roll(steps, with, {});
        std::vector<std::string> texts;
        for (const LegendEntry& entry : layout.legend) {
            texts.push_back(entry.text);
            // Above the first row, inside the picture.
            EXPECT_LT(entry.y + PianoRollLayout::kTextLineHeightPx, layout.row_top(0))
                << entry.text;
            // The entry's full width is the sample, a gap of 4 pixels and the text.
            EXPECT_LE(entry.x + PianoRollLayout::kSamplePx + 4 + roll_text_width(entry.text),
                      layout.width_px)
                << entry.text;
            const int s = PianoRollLayout::kSamplePx;
            const int top = entry.y + 1;
            switch (entry.sample) {
                case LegendEntry::Sample::kFilled:
                    EXPECT_EQ(pixel(image, entry.x + s / 2, top + s / 2), entry.colour)
                        << entry.text;
                    break;
                // An outlined sample has its colour on the left edge and bare background in the
                // middle, so a filled square would fail the second check.
                case LegendEntry::Sample::kOutlined:
                    EXPECT_EQ(pixel(image, entry.x, top + s / 2), entry.colour) << entry.text;
                    EXPECT_EQ(pixel(image, entry.x + s / 2, top + s / 2), kBackgroundColour)
                        << entry.text;
                    break;
                default:
                    break;
            }
            // Its words are drawn beside the sample.
            const int text_x = entry.x + (entry.sample == LegendEntry::Sample::kNone ? 0 : s + 4);
            EXPECT_TRUE(any_pixel_of(
                image, text_x, entry.y, text_x + roll_text_width(entry.text), entry.y + 10,
                entry.sample == LegendEntry::Sample::kTick ? kTempoColour : kTextColour))
                << entry.text;
        }
        // The colours the legend names are those of the notes: both voices on
        // C4 show the mixed colour, the score's note its outline.
        const int y = layout.note_y(0, 60) + 2;
        EXPECT_EQ(pixel(image, layout.step_x(0, 3), y), kBothVoicesColour);
        const std::vector<std::string> played = {"PLAYED:", "VOICE 1", "VOICE 2",
                                                 "BOTH ON ONE NOTE"};
        // Must stop the test when it fails, since the next check takes the first four texts.
        ASSERT_GE(texts.size(), played.size());
        EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4), played);
        const bool names_tracks = std::find(texts.begin(), texts.end(), "TRACK 0") != texts.end();
        EXPECT_EQ(names_tracks, with != nullptr);
        if (with != nullptr) {
            EXPECT_EQ(pixel(image, layout.step_x(0, 0), y - 2), kTrack0NoteColour);
        }
    }
}

TEST(PianoRoll, EveryTempoMarkOfTheLargestScoreIsDrawnAndNoLabelsOverlap) {
    const Score score = bench::largest_score();
    const StepStream steps = step_stream_of_score(score, 0, 0);
    for (const RollArrangement arrangement : {RollArrangement::kWrap, RollArrangement::kLine}) {
        const PianoRollOptions options{.arrangement = arrangement};
        const PianoRollLayout layout = lay_out_piano_roll(steps, &score, options);
        const RgbImage image = draw_piano_roll(steps, &score, options);
        ASSERT_EQ(image.width, layout.width_px);
        // Each mark of the stream has its label, at its step, with its tempo.
        std::vector<const RollLabel*> tempo_labels;
        for (const RollLabel& label : layout.labels) {
            if (label.kind == RollLabel::Kind::kTempo) tempo_labels.push_back(&label);
        }
        std::size_t marks = 0;
        for (std::size_t b = 0; b < steps.bars.size(); ++b) {
            for (const TempoChange& change : steps.bars[b].tempo_changes) {
                // A tempo change whose value doesn't count as a mark gets no label, so it must not
                // use one up.
                if (!is_tempo_mark(change.tempo)) continue;
                ASSERT_LT(marks, tempo_labels.size());
                // Pairs marks and labels by order alone, so the layout has to list its tempo
                // labels by bar and then by step. The count compared after the loops rules out
                // labels left over.
                const RollLabel& label = *tempo_labels[marks++];
                EXPECT_EQ(label.bar, static_cast<int>(b));
                EXPECT_EQ(label.step, change.step);
                EXPECT_EQ(label.text, "T" + std::to_string(change.tempo));
            }
        }
        EXPECT_EQ(marks, tempo_labels.size());
        // A change on nearly every step (a bar's first step repeats the
        // tempo of the step before it).
        EXPECT_GT(marks, 5000U);
        // Both tempos show in the first bar, which alternates them.
        EXPECT_EQ(tempo_labels[0]->text, "T100");
        EXPECT_EQ(tempo_labels[1]->text, "T120");
        // No label runs into another, every one lies above its row's grid and
        // its pixels are there.
        std::vector<const RollLabel*> by_line;
        for (const RollLabel& label : layout.labels) by_line.push_back(&label);
        // Sorting by line and then from left to right puts neighbours next to each other. If each
        // label ends before the next one starts, no two on that line can overlap, so comparing
        // adjacent pairs is enough.
        std::sort(by_line.begin(), by_line.end(), [](const RollLabel* a, const RollLabel* b) {
            return a->y != b->y ? a->y < b->y : a->x < b->x;
        });
        for (std::size_t i = 0; i < by_line.size(); ++i) {
            const RollLabel& label = *by_line[i];
            const int row = layout.bar_row[static_cast<std::size_t>(label.bar)];
            ASSERT_GE(label.y, layout.row_top(row));
            ASSERT_LE(label.y + 10, layout.grid_top(row));
            ASSERT_GE(label.x, 0);
            ASSERT_LT(label.x + roll_text_width(label.text), layout.width_px);
            if (i + 1 < by_line.size() && by_line[i + 1]->y == label.y) {
                ASSERT_LT(label.x + roll_text_width(label.text), by_line[i + 1]->x)
                    << label.text << " at " << label.x << ", " << label.y;
            }
            const Rgb colour = label.kind == RollLabel::Kind::kTempo ? kTempoColour : kTextColour;
            // Searches only the first 6 by 10 pixels, so it is the label's own beginning that must
            // be drawn and not a neighbour's text.
            ASSERT_TRUE(any_pixel_of(image, label.x, label.y, label.x + 5, label.y + 9, colour))
                << label.text;
        }
    }
}

TEST(PianoRoll, TheLineArrangementIsOneTimelineWithAKeyboard) {
    StepStream steps;
    for (int b = 0; b < 20; ++b) {
        StepBar bar = bar_of({{1, 0, 16, note(1 + b)}});
        steps.bars.push_back(bar);
    }
    // One shorter bar makes the places depend on real bar lengths: bar index 8 starts after 7 * 32
    // + 24 = 248 steps, not 256. Both voices are cut to 24 steps to agree with the 3 beats.
    steps.bars[7].beats = 3;
    steps.bars[7].voice1.resize(24);
    steps.bars[7].voice2.resize(24);
    const PianoRollLayout layout =
        lay_out_piano_roll(steps, nullptr, {.arrangement = RollArrangement::kLine});
    const RgbImage image = draw_piano_roll(steps, nullptr, {.arrangement = RollArrangement::kLine});
    ASSERT_EQ(layout.rows, 1);
    int x = PianoRollLayout::kLeftMarginPx;
    for (std::size_t b = 0; b < steps.bars.size(); ++b) {
        EXPECT_EQ(layout.bar_row[b], 0);
        EXPECT_EQ(layout.bar_x[b], x) << b;
        x += layout.bar_steps[b] * PianoRollLayout::kStepWidthPx;
    }
    // The bars must follow each other without gaps, so the width is exactly the margins plus 19 *
    // 32 + 24 = 632 steps.
    EXPECT_EQ(layout.width_px, x + PianoRollLayout::kRightMarginPx);
    // Every bar's tone in the one row.
    for (int b = 0; b < 20; ++b) {
        const Cell c = cell(layout, b, 4, midi_note_of_pitch(1 + b));
        EXPECT_EQ(pixel(image, c.x, c.y), kVoice1Colour) << b;
    }
    // The keyboard: white and black keys at the left of their notes' lines.
    const int key_x = PianoRollLayout::kLeftMarginPx - PianoRollLayout::kKeyboardWidthPx / 2;
    EXPECT_EQ(pixel(image, key_x, layout.note_y(0, 37) + 2), kBlackKeyColour);
    EXPECT_EQ(pixel(image, key_x, layout.note_y(0, 36) + 2), kWhiteKeyColour);
    // Wrapped, the same bars take rows of at most 256 steps.
    EXPECT_EQ(lay_out_piano_roll(steps, nullptr, {}).rows, 3);
}

TEST(PianoRoll, SomeBarsOfAPieceKeepTheirNumbersAndTheirScoreNotes) {
    Score score;
    score.LAST = 3;
    for (int bar = 1; bar <= 3; ++bar) {
        score.A(bar, 1, 0) = 1;
        score.A(bar, 1, 1) = 8;
        // Bars 1 to 3 get pitches 21, 22 and 23, so the pitch of an outline tells which bar's note
        // was drawn.
        score.A(bar, 1, 2) = static_cast<std::int16_t>(20 + bar);
    }
    StepStream steps;
    steps.bars.push_back(bar_of({{1, 0, 8, note(23)}}));
    // Bar 3 of the score alone.
    const PianoRollOptions options{.first_bar = 2};
    const PianoRollLayout layout = lay_out_piano_roll(steps, &score, options);
    ASSERT_FALSE(layout.labels.empty());
    EXPECT_EQ(layout.labels[0].text, "3");
    // Only bar 3's score note is in the pitch range, and its outline is drawn.
    const RgbImage image = draw_piano_roll(steps, &score, options);
    EXPECT_EQ(pixel(image, layout.step_x(0, 0), layout.note_y(0, midi_note_of_pitch(23))),
              kTrack0NoteColour);
    // Pitch 22 belongs to bar 2 and lies one semitone lower, within the octave shown. If the wrong
    // bar's notes were taken, its outline would appear on this line, which is searched across the
    // full width.
    EXPECT_FALSE(any_pixel_of(image, 0, layout.note_y(0, midi_note_of_pitch(22)), image.width - 1,
                              layout.note_y(0, midi_note_of_pitch(22)) + 4, kTrack0NoteColour));
}

}  // namespace
}  // namespace zrk::music

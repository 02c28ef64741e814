// A score as a Standard MIDI File of format 1: a tempo track, then one track a
// score track on channels 1 and 2, written from the note lists themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "score/score_file.h"

namespace zrk::music {

// MIDI channels (counted from 1, as sequencers show them) of score tracks 0 and 1.
inline constexpr int kChannelOfTrack[2] = {1, 2};
inline constexpr int kNoteOnVelocity = 100;
inline constexpr int kNoteOffVelocity = 64;
inline constexpr int kSquareLeadProgram = 81;

// The key number of a bar travels as a text event of its own: "KY 3".
std::string key_text(int key);
std::optional<int> key_of_text(std::string_view text);
// A tempo mark that no MIDI tempo carries exactly travels beside its tempo
// event as a text event: "TEMPO 32767"; marks 1 to 32767 only.
std::string tempo_text(int mark);
std::optional<int> tempo_mark_of_text(std::string_view text);

struct MidiExport {
    std::vector<std::uint8_t> bytes;  // the whole file
    // What the file could not carry as the score has it, one line each
    // ("bar 3, step 5, track 1: ..."); the rest of the score is written.
    std::vector<std::string> warnings;
    std::string error;  // set, and no bytes, when the score cannot be written
};

struct MidiExportOptions {
    int transpose_semitones = 0;  // shifts every note
    // The tempo track's name (the score's name), none when empty.
    std::string title;
    // The General MIDI program of both voices, counted from 1 as the lists
    // show it (81 is Lead 1, square, the sound of the player); none when
    // empty.
    std::optional<int> program = kSquareLeadProgram;
};

// The file of a score at 96 ticks a quarter note, 12 a step: a tempo event at
// every tempo mark above 0, a time signature NUME/4 at bar 1 and wherever the
// bar length changes, the key as text at bar 1 and wherever it changes, each
// note from its start step over its length, and every track ending exactly
// at the end of the last bar. Each voice track is named "Track 1" and
// "Track 2" and starts with the program change asked for. Two notes of one
// pitch never sound at once in a voice: the first ends where the second
// begins, with a warning.
MidiExport export_midi(const Score& score, const MidiExportOptions& options);
MidiExport export_midi(const Score& score, int transpose_semitones = 0);

}  // namespace zrk::music

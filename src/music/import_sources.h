// The parts of a file from another program that an import can take as the
// score's two tracks (a MIDI file's tracks or channels, a notation file's
// parts), which of them it takes, and why it leaves out the others: one
// description for the import's messages and for `info`, whatever the format.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zrk::music {

enum class SourceChoice {
    kTaken,       // becomes score track `score_track`
    kPercussion,  // holds drums only
    kFewerNotes,  // holds far fewer notes than the sources taken
    kBeyondTwo,   // two sources came before it
    kNotAsked,    // the sources were named, and not this one
};

struct ImportSource {
    std::string kind;           // "track", "channel", "part"
    int number = 0;             // counted from 1, as the file's programs show it
    std::string name;           // as the file gives it, shown escaped; empty for none
    std::vector<int> channels;  // the MIDI channels its notes are on, if any
    long notes = 0;
    SourceChoice choice = SourceChoice::kNotAsked;
    int score_track = -1;  // 0 or 1 when taken
};

// A source by its kind and number: "track 2", "channel 10", "part #1". A
// MusicXML part also has an id of its own in the document, often "P1", so
// its place among the parts is written "#1", not to be taken for the id.
std::string source_label(const std::string& kind, int number);

// "track 2 "Melody" (channel 1, 345 notes)": the source as a person reads
// it, its name shown as host::shown_name shows names.
std::string source_text(const ImportSource& source);

// Why a source was left out, or "taken as track N".
std::string choice_text(const ImportSource& source);

// The import's report of its choice, one line each: the sources taken, then
// the ones left out with the reason, as "track 3 "Drums" (channel 10, 500
// notes): left out, percussion (--tracks takes it)".
std::vector<std::string> choice_lines(const std::vector<ImportSource>& sources,
                                      const std::string& option_that_chooses);

// What `info` shows of a file an import reads: its name and `description`
// ("MIDI file, format 1, 5 tracks, 480 ticks a quarter note") on the first
// line, then a line a source with the choice the import makes.
std::string sources_info_text(const std::string& file_name, const std::string& description,
                              const std::vector<ImportSource>& sources,
                              const std::string& option_that_chooses);

// The same as one JSON object: "file", "kind", the members given (each a
// name and its JSON text), and "sources", an array of objects with kind,
// number, name (its bytes kept as host::json_name keeps them), channels,
// notes, choice ("taken", "percussion", "fewer notes", "beyond two", "not
// asked for") and score_track (null when not taken).
std::string sources_info_json(const std::string& file_name, const std::string& kind,
                              const std::vector<std::pair<std::string, std::string>>& members,
                              const std::vector<ImportSource>& sources);

}  // namespace zrk::music

/*
 * Turns the list of sources an import found into text, for people or as JSON. The readable form is
 * built in layers: a label grows into a description with channels and note count, the choice is
 * added to make a line, and the lines are indented under a heading with the file's name. The JSON
 * form walks the same list on its own and keeps the file's order. Nothing here decides which
 * source is taken; the choice must already be filled in.
 */
#include "music/import_sources.h"

#include <cstdint>

#include "host/shown_name.h"

namespace zrk::music {
namespace {

std::string plural(long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string source_label(const std::string& kind, int number) {
    return kind + (kind == "part" ? " #" : " ") + std::to_string(number);
}

std::string source_text(const ImportSource& source) {
    std::string text = source_label(source.kind, source.number);
    if (!source.name.empty()) text += " \"" + host::shown_name(source.name) + "\"";
    std::string details;
    // A source of kind "channel" already has its channel in the label, so listing it again would
    // only repeat it. A track on channels 1 and 2 with 345 notes gives "(channels 1, 2, 345
    // notes)".
    if (!source.channels.empty() && source.kind != "channel") {
        details = source.channels.size() == 1 ? "channel " : "channels ";
        for (std::size_t i = 0; i < source.channels.size(); ++i)
            details += (i == 0 ? "" : ", ") + std::to_string(source.channels[i]);
        details += ", ";
    }
    details += plural(source.notes, "note", "notes");
    return text + " (" + details + ")";
}

std::string choice_text(const ImportSource& source) {
    switch (source.choice) {
        case SourceChoice::kTaken:
            return "taken as track " + std::to_string(source.score_track);
        case SourceChoice::kPercussion:
            return "left out, percussion";
        case SourceChoice::kFewerNotes:
            return "left out, fewer notes";
        case SourceChoice::kBeyondTwo:
            return "left out, beyond two";
        case SourceChoice::kNotAsked:
            return "left out, not asked for";
    }
    // Reached only by a value outside the enumeration, since each named choice returns above.
    return "";
}

std::vector<std::string> choice_lines(const std::vector<ImportSource>& sources,
                                      const std::string& option_that_chooses) {
    std::vector<std::string> lines;
    // The sources taken in the order of the score's tracks, then the others
    // in the file's order.
    for (int track = 0; track < 2; ++track) {
        // One pass for each score track, because the file may hold the source of track 1 before
        // that of track 0. A source marked taken needs a score_track of 0 or 1: with another value
        // it gets no line here, and the loop below skips it too.
        for (const ImportSource& source : sources) {
            if (source.choice == SourceChoice::kTaken && source.score_track == track)
                lines.push_back(source_text(source) + ": " + choice_text(source));
        }
    }
    for (const ImportSource& source : sources) {
        if (source.choice == SourceChoice::kTaken) continue;
        std::string line = source_text(source) + ": " + choice_text(source);
        // The hint is left off when the user has already named the sources, as the option it would
        // point to is the one that left this source out.
        if (source.choice != SourceChoice::kNotAsked)
            line += " (" + option_that_chooses + " takes it)";
        lines.push_back(line);
    }
    return lines;
}

std::string sources_info_text(const std::string& file_name, const std::string& description,
                              const std::vector<ImportSource>& sources,
                              const std::string& option_that_chooses) {
    std::string out = host::shown_name(file_name) + " (" + description + ")\n";
    // An import with nothing to offer still gets a line under the heading, so the output is not
    // mistaken for a cut one.
    if (sources.empty()) out += "  no notes\n";
    for (const std::string& line : choice_lines(sources, option_that_chooses))
        out += "  " + line + "\n";
    return out;
}

std::string sources_info_json(const std::string& file_name, const std::string& kind,
                              const std::vector<std::pair<std::string, std::string>>& members,
                              const std::vector<ImportSource>& sources) {
    // Indexed by the numeric value of SourceChoice, so the order here must follow the enumeration;
    // a new choice needs its text at the same place.
    static constexpr const char* kChoices[] = {"taken", "percussion", "fewer notes", "beyond two",
                                               "not asked for"};
    const auto quoted = [](const std::string& text) { return host::json_name(text); };
    std::string out = "{\"file\":" + quoted(file_name) + ",\"kind\":" + quoted(kind);
    // Only the name is quoted; the value goes in as it stands, so the caller must pass finished
    // JSON text, such as 5 or "\"x\"" with its own quotes.
    for (const auto& [name, value] : members) out += "," + quoted(name) + ":" + value;
    out += ",\"sources\":[";
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const ImportSource& source = sources[i];
        out += i == 0 ? "{" : ",{";
        out += "\"kind\":" + quoted(source.kind) + ",\"number\":" + std::to_string(source.number) +
               ",\"name\":" + (source.name.empty() ? std::string("null") : quoted(source.name)) +
               ",\"channels\":[";
        for (std::size_t c = 0; c < source.channels.size(); ++c)
            out += (c == 0 ? "" : ",") + std::to_string(source.channels[c]);
        out += "],\"notes\":" + std::to_string(source.notes) +
               ",\"choice\":" + quoted(kChoices[static_cast<int>(source.choice)]) +
               ",\"score_track\":" +
               (source.choice == SourceChoice::kTaken ? std::to_string(source.score_track)
                                                      : std::string("null")) +
               "}";
    }
    return out + "]}";
}

}  // namespace zrk::music

#include "music/import_sources.h"

#include <cstdint>

namespace zrk::music {
namespace {

// The length of the UTF-8 sequence that starts at `at`, or 0 when the bytes
// there are not one.
std::size_t utf8_sequence_length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates, code points past U+10FFFF and the C1
    // controls are not shown as they are.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF ||
        (code >= 0x80 && code <= 0x9F)) {
        return 0;
    }
    return length;
}

std::string plural(long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string shown_name(const std::string& raw) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    for (std::size_t at = 0; at < raw.size();) {
        const auto byte = static_cast<std::uint8_t>(raw[at]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += static_cast<char>(byte);
            ++at;
            continue;
        }
        if (byte >= 0x80) {
            if (const std::size_t length = utf8_sequence_length(raw, at)) {
                shown.append(raw, at, length);
                at += length;
                continue;
            }
        }
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0x0F];
        ++at;
    }
    return shown;
}

std::string source_text(const ImportSource& source) {
    std::string text = source.kind + " " + std::to_string(source.number);
    if (!source.name.empty()) text += " \"" + shown_name(source.name) + "\"";
    std::string details;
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
    return "";
}

std::vector<std::string> choice_lines(const std::vector<ImportSource>& sources,
                                      const std::string& option_that_chooses) {
    std::vector<std::string> lines;
    // The sources taken in the order of the score's tracks, then the others
    // in the file's order.
    for (int track = 0; track < 2; ++track) {
        for (const ImportSource& source : sources) {
            if (source.choice == SourceChoice::kTaken && source.score_track == track)
                lines.push_back(source_text(source) + ": " + choice_text(source));
        }
    }
    for (const ImportSource& source : sources) {
        if (source.choice == SourceChoice::kTaken) continue;
        std::string line = source_text(source) + ": " + choice_text(source);
        if (source.choice != SourceChoice::kNotAsked)
            line += " (" + option_that_chooses + " takes it)";
        lines.push_back(line);
    }
    return lines;
}

}  // namespace zrk::music

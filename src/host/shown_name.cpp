#include "host/shown_name.h"

#include <cstdint>
#include <cstdio>

namespace zrk::host {

namespace {

// The character that starts at `at` and its length in bytes; a length of 0
// when the bytes there are no well-formed UTF-8 (an overlong form, a
// surrogate, past U+10FFFF, cut short).
struct Decoded {
    char32_t code_point = 0;
    std::size_t length = 0;
};

Decoded decode_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1Fu;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0Fu;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07u;
        lowest = 0x10000;
    } else {
        return {};
    }
    if (at + length > text.size()) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) return {};
        code_point = (code_point << 6) | (byte(i) & 0x3Fu);
    }
    if (code_point < lowest || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF))
        return {};
    return {code_point, length};
}

// Characters a terminal acts on, or that turn the text around.
bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}
bool is_direction_mark(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void append_hex(std::string& out, const char* format, unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    out += buffer;
}

}  // namespace

std::string shown_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const Decoded d = decode_at(name, at);
        if (d.length == 0 || is_control(d.code_point)) {
            // Each byte of the character (or of the broken sequence), so
            // that the bytes can be told apart.
            const std::size_t bytes = d.length == 0 ? 1 : d.length;
            for (std::size_t i = 0; i < bytes; ++i)
                append_hex(out, "\\x%02x", static_cast<std::uint8_t>(name[at + i]));
            at += bytes;
        } else if (is_direction_mark(d.code_point)) {
            append_hex(out, "\\u%04x", static_cast<unsigned>(d.code_point));
            at += d.length;
        } else {
            out.append(name, at, d.length);
            at += d.length;
        }
    }
    return out;
}

std::string json_name(std::string_view name) {
    std::string out = "\"";
    out.reserve(name.size() + 2);
    for (std::size_t at = 0; at < name.size();) {
        const Decoded d = decode_at(name, at);
        if (d.length == 0) {
            // A backslash in the value, written as JSON writes one.
            append_hex(out, "\\\\x%02x", static_cast<std::uint8_t>(name[at]));
            ++at;
            continue;
        }
        const char32_t c = d.code_point;
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            // Doubled in the value, so that \xHH always stands for a byte.
            out += "\\\\\\\\";
        } else if (is_control(c) || is_direction_mark(c)) {
            append_hex(out, "\\u%04x", static_cast<unsigned>(c));
        } else {
            out.append(name, at, d.length);
        }
        at += d.length;
    }
    out += '"';
    return out;
}

}  // namespace zrk::host

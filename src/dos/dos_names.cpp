#include "dos/dos_names.h"

#include <algorithm>
#include <cstddef>

namespace zrk {

namespace {

constexpr std::size_t kBaseChars = 8;
constexpr std::size_t kExtChars = 3;
constexpr std::size_t kFcbChars = kBaseChars + kExtChars;

char upper_char(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string_view trim_trailing_blanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// One "BASE.EXT" part of a DOS name in canonical upper-case form. Blanks that
// end the base name or the extension are the padding of a fixed-width field
// and dropped; anything else DOS cannot hold is refused.
bool canonical_part(std::string_view part, bool allow_wildcards, std::string& out) {
    const auto dot = part.find('.');
    std::string_view base = part.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : part.substr(dot + 1);
    if (ext.find('.') != std::string_view::npos) return false;
    base = trim_trailing_blanks(base);
    ext = trim_trailing_blanks(ext);
    if (base.empty() || base.size() > kBaseChars || ext.size() > kExtChars) return false;
    for (std::string_view piece : {base, ext}) {
        for (char c : piece) {
            if (c == '*' || c == '?') {
                if (!allow_wildcards) return false;
            } else if (!is_dos_name_char(c)) {
                return false;
            }
        }
    }
    out = upper_ascii(base);
    if (!ext.empty()) out += "." + upper_ascii(ext);
    return true;
}

}  // namespace

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper_char(c);
    return out;
}

// Printable ASCII that a DOS directory entry can hold. Blanks, control
// characters, bytes above 7E and the separators and operators of the command
// line are refused; "." is handled by the callers as the extension mark.
bool is_dos_name_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
    static constexpr std::string_view kRefused = "\"*+,./:;<=>?[\\]|";
    return kRefused.find(c) == std::string_view::npos;
}

std::string fcb_form(std::string_view name) {
    std::string out(kFcbChars, ' ');
    if (name == "." || name == "..") {
        std::copy(name.begin(), name.end(), out.begin());
        return out;
    }
    const auto dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    auto fill = [&out](std::string_view piece, std::size_t first, std::size_t width) {
        for (std::size_t i = 0; i < piece.size() && i < width; ++i) {
            if (piece[i] == '*') {
                std::fill(out.begin() + static_cast<std::ptrdiff_t>(first + i),
                          out.begin() + static_cast<std::ptrdiff_t>(first + width), '?');
                return;
            }
            out[first + i] = upper_char(piece[i]);
        }
    };
    fill(base, 0, kBaseChars);
    fill(ext, kBaseChars, kExtChars);
    return out;
}

bool fcb_match(std::string_view pattern_form, std::string_view name_form) {
    for (std::size_t i = 0; i < kFcbChars; ++i) {
        if (pattern_form[i] != '?' && pattern_form[i] != name_form[i]) return false;
    }
    return true;
}

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
    return fcb_match(fcb_form(pattern), fcb_form(name));
}

std::string dos_name_of_host_entry(std::string_view host_name) {
    // Host names beginning with "." are hidden entries, never seen by DOS; a
    // name ending in "." would fold onto the name without it.
    if (host_name.empty() || host_name.front() == '.' || host_name.back() == '.') return {};
    std::string out;
    if (!canonical_part(host_name, false, out)) return {};
    // Padding blanks are dropped in DOS names but a host name holding them is
    // a different name, so it stays invisible rather than aliasing another.
    if (out.size() != host_name.size()) return {};
    return out;
}

std::string drive_prefix(int drive) {
    if (drive < 0) return {};
    return std::string(1, static_cast<char>('A' + drive)) + ":";
}

std::string dos_label(const DosPath& path) {
    std::string out = drive_prefix(path.drive);
    for (const std::string& dir : path.dirs) out += dir + "\\";
    return out + path.name;
}

DosStatus parse_dos_name(std::string_view dos_name, bool allow_wildcards, DosPath& out) {
    DosPath path;
    std::string_view rest = trim_trailing_blanks(dos_name);
    if (rest.size() >= 2 && rest[1] == ':') {
        const char letter = upper_char(rest[0]);
        if (letter < 'A' || letter > 'Z') return DosStatus::kBadFileName;
        path.drive = letter - 'A';
        rest.remove_prefix(2);
    }
    // The current directory of every drive is its root, so a leading "\"
    // changes nothing.
    if (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);

    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        const auto sep = rest.find('\\');
        parts.push_back(rest.substr(0, sep));
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 1);
        // A trailing "\" names the directory itself.
        if (rest.empty()) parts.emplace_back();
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const std::string_view part = parts[i];
        if (part == ".") continue;
        if (part == "..") {
            if (!path.dirs.empty()) path.dirs.pop_back();
            continue;
        }
        if (part.empty()) {
            if (last) continue;
            return DosStatus::kBadFileName;
        }
        std::string canonical;
        if (!canonical_part(part, allow_wildcards && last, canonical))
            return DosStatus::kBadFileName;
        if (last) {
            path.name = std::move(canonical);
        } else {
            path.dirs.push_back(std::move(canonical));
        }
    }
    out = std::move(path);
    return DosStatus::kOk;
}

}  // namespace zrk

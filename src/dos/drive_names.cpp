#include "dos/drive_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <set>
#include <string_view>

#include "dos/dos_names.h"

namespace zrk {

namespace {

constexpr std::size_t kBaseChars = 8;
constexpr std::size_t kExtChars = 3;
// Tail numbers up to 999999 leave one character of the base.
constexpr unsigned kLastTail = 999999;
// A directory changed this shortly before it was read may change again
// within the same tick of its modification time; its names are not kept.
constexpr std::int64_t kSettleNs = 2'000'000'000;

// The letters of U+00C0 to U+017F without their accents, one entry a code
// point ("AE" for U+00C6, "" where the character is no letter); the rest of
// a name's characters become "_".
constexpr std::string_view kFoldedLatin[] = {
    // U+00C0
    "A",
    "A",
    "A",
    "A",
    "A",
    "A",
    "AE",
    "C",
    "E",
    "E",
    "E",
    "E",
    "I",
    "I",
    "I",
    "I",
    "D",
    "N",
    "O",
    "O",
    "O",
    "O",
    "O",
    "",
    "O",
    "U",
    "U",
    "U",
    "U",
    "Y",
    "TH",
    "SS",
    "A",
    "A",
    "A",
    "A",
    "A",
    "A",
    "AE",
    "C",
    "E",
    "E",
    "E",
    "E",
    "I",
    "I",
    "I",
    "I",
    "D",
    "N",
    "O",
    "O",
    "O",
    "O",
    "O",
    "",
    "O",
    "U",
    "U",
    "U",
    "U",
    "Y",
    "TH",
    "Y",
    // U+0100
    "A",
    "A",
    "A",
    "A",
    "A",
    "A",
    "C",
    "C",
    "C",
    "C",
    "C",
    "C",
    "C",
    "C",
    "D",
    "D",
    "D",
    "D",
    "E",
    "E",
    "E",
    "E",
    "E",
    "E",
    "E",
    "E",
    "E",
    "E",
    "G",
    "G",
    "G",
    "G",
    "G",
    "G",
    "G",
    "G",
    "H",
    "H",
    "H",
    "H",
    "I",
    "I",
    "I",
    "I",
    "I",
    "I",
    "I",
    "I",
    "I",
    "I",
    "IJ",
    "IJ",
    "J",
    "J",
    "K",
    "K",
    "K",
    "L",
    "L",
    "L",
    "L",
    "L",
    "L",
    "L",
    "L",
    "L",
    "L",
    "N",
    "N",
    "N",
    "N",
    "N",
    "N",
    "N",
    "N",
    "N",
    "O",
    "O",
    "O",
    "O",
    "O",
    "O",
    "OE",
    "OE",
    "R",
    "R",
    "R",
    "R",
    "R",
    "R",
    "S",
    "S",
    "S",
    "S",
    "S",
    "S",
    "S",
    "S",
    "T",
    "T",
    "T",
    "T",
    "T",
    "T",
    "U",
    "U",
    "U",
    "U",
    "U",
    "U",
    "U",
    "U",
    "U",
    "U",
    "U",
    "U",
    "W",
    "W",
    "Y",
    "Y",
    "Y",
    "Z",
    "Z",
    "Z",
    "Z",
    "Z",
    "Z",
    "S",
};
constexpr char32_t kFirstFolded = 0xC0;

// The characters of a part of a host name as a short name holds them:
// letters in upper case, accented Latin letters without their accents
// ("Frère" is "FRERE"), blanks and dots dropped, and "_" for each other
// character DOS cannot hold, however many bytes it takes.
std::string short_part(std::string_view part) {
    std::string out;
    for (std::size_t at = 0; at < part.size(); ++at) {
        const char c = part[at];
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ' || c == '.') continue;
        if (byte >= 0xC3 && byte <= 0xC5 && at + 1 < part.size()) {
            const auto next = static_cast<unsigned char>(part[at + 1]);
            const char32_t code = (char32_t{byte} & 0x1F) << 6 | (next & 0x3F);
            if ((next & 0xC0) == 0x80 && code >= kFirstFolded &&
                code < kFirstFolded + std::size(kFoldedLatin)) {
                const std::string_view folded = kFoldedLatin[code - kFirstFolded];
                out += folded.empty() ? std::string_view("_") : folded;
                ++at;
                continue;
            }
        }
        // The later bytes of a multi-byte character add nothing: the
        // character as a whole became one "_".
        if (byte >= 0x80 && byte < 0xC0) continue;
        if (c >= 'a' && c <= 'z') {
            out.push_back(static_cast<char>(c - 'a' + 'A'));
        } else {
            out.push_back(is_dos_name_char(c) ? c : '_');
        }
    }
    return out;
}

std::int64_t nanoseconds_of(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::vector<NamedHostEntry> read_names(const std::string& host_dir) {
    std::vector<std::string> host_names;
    DIR* dir = ::opendir(host_dir.c_str());
    if (dir == nullptr) return {};
    while (const dirent* d = ::readdir(dir)) host_names.emplace_back(d->d_name);
    ::closedir(dir);
    return assign_dos_names(std::move(host_names));
}

}  // namespace

std::string short_name_for(std::string_view host_name, unsigned n) {
    const auto dot = host_name.find_last_of('.');
    const bool has_ext = dot != std::string_view::npos && dot != 0;
    const std::string base = short_part(has_ext ? host_name.substr(0, dot) : host_name);
    const std::string ext =
        has_ext ? short_part(host_name.substr(dot + 1)).substr(0, kExtChars) : "";
    const std::string tail = "~" + std::to_string(n);
    if (n == 0 || tail.size() >= kBaseChars) return {};
    std::string name = base.substr(0, kBaseChars - tail.size()) + tail;
    if (!ext.empty()) name += "." + ext;
    return name;
}

std::string new_short_name(std::string_view host_name, const std::set<std::string>& taken) {
    if (!dos_name_of_host_entry(host_name).empty()) return std::string(host_name);
    const auto dot = host_name.find_last_of('.');
    const bool has_ext = dot != std::string_view::npos && dot != 0;
    const std::string base =
        short_part(has_ext ? host_name.substr(0, dot) : host_name).substr(0, kBaseChars);
    const std::string ext =
        has_ext ? short_part(host_name.substr(dot + 1)).substr(0, kExtChars) : "";
    std::string whole = base + (ext.empty() ? "" : "." + ext);
    if (!base.empty() && !taken.contains(whole)) return whole;
    for (unsigned n = 1; n <= kLastTail; ++n) {
        std::string candidate = short_name_for(host_name, n);
        if (!candidate.empty() && !taken.contains(candidate)) return candidate;
    }
    return {};
}

std::vector<NamedHostEntry> assign_dos_names(std::vector<std::string> host_names) {
    std::erase_if(host_names,
                  [](const std::string& name) { return name.empty() || name.front() == '.'; });
    std::sort(host_names.begin(), host_names.end());
    std::vector<NamedHostEntry> out(host_names.size());
    std::set<std::string> taken;
    std::vector<std::size_t> unnamed;
    // Upper-case letters sort before lower-case ones, so of the case
    // variants of one 8.3 name the all upper-case one, when there is one,
    // comes first and keeps the name.
    for (std::size_t i = 0; i < host_names.size(); ++i) {
        out[i].host_name = host_names[i];
        std::string dos_name = dos_name_of_host_entry(host_names[i]);
        if (!dos_name.empty() && taken.insert(dos_name).second) {
            out[i].dos_name = std::move(dos_name);
        } else {
            unnamed.push_back(i);
        }
    }
    // Where to go on counting for names that begin alike, so that many of
    // them do not try every number from 1 again.
    std::map<std::string, unsigned> next_tail;
    for (const std::size_t i : unnamed) {
        const std::string key = short_name_for(host_names[i], 1);
        unsigned& n = next_tail.try_emplace(key, 1).first->second;
        for (; n <= kLastTail; ++n) {
            std::string candidate = short_name_for(host_names[i], n);
            if (!candidate.empty() && taken.insert(candidate).second) {
                out[i].dos_name = std::move(candidate);
                ++n;
                break;
            }
        }
    }
    // A name past the last number has no DOS name and stays out of sight.
    std::erase_if(out, [](const NamedHostEntry& entry) { return entry.dos_name.empty(); });
    return out;
}

const std::vector<NamedHostEntry>& DriveNameCache::names_of(const std::string& host_dir) {
    struct stat st {};
    const bool readable = ::stat(host_dir.c_str(), &st) == 0;
    const auto it = std::find_if(dirs_.begin(), dirs_.end(),
                                 [&](const Dir& d) { return d.host_dir == host_dir; });
    if (it != dirs_.end()) {
        if (readable && it->device == st.st_dev && it->inode == st.st_ino &&
            it->modified_ns == nanoseconds_of(st.st_mtim)) {
            std::rotate(dirs_.begin(), it, it + 1);
            return dirs_.front().names;
        }
        dirs_.erase(it);
    }
    const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    Dir dir;
    dir.host_dir = host_dir;
    dir.device = st.st_dev;
    dir.inode = st.st_ino;
    dir.modified_ns = nanoseconds_of(st.st_mtim);
    dir.names = readable ? read_names(host_dir) : std::vector<NamedHostEntry>{};
    // A directory that may still change within the tick of its time is read
    // again next time: its time would not show that change.
    if (!readable || now_ns - dir.modified_ns < kSettleNs) dir.modified_ns = -1;
    dirs_.insert(dirs_.begin(), std::move(dir));
    if (dirs_.size() > kDirsKept) dirs_.pop_back();
    return dirs_.front().names;
}

std::string DriveNameCache::host_name_of(const std::string& host_dir, std::string_view dos_name) {
    for (const NamedHostEntry& entry : names_of(host_dir)) {
        if (entry.dos_name == dos_name) return entry.host_name;
    }
    return {};
}

}  // namespace zrk

#include "machine/listing.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "machine/text_screen.h"

namespace zrk {

namespace {

// Columns inside a 40-column listing slot; the directory browser reads the
// name, the extension and the marker back from exactly these cells.
constexpr int kSlotColumns = 40;
constexpr std::size_t kNameColumn = 0;
constexpr std::size_t kExtColumn = 9;
constexpr std::size_t kMarkerColumn = 13;
constexpr std::size_t kSizeEndColumn = 20;  // last column of the size
constexpr std::size_t kSizeMaxChars = 10;   // may run into the blanks before the date
constexpr std::size_t kDateColumn = 23;
constexpr std::size_t kSlotChars = 31;  // up to the end of the date
// The header must not wrap, or the entries would not start on the next row.
constexpr std::size_t kHeaderMaxChars = kTextColumns - 1;

void put(std::string& slot, std::size_t column, std::string_view text) {
    if (slot.size() < column + text.size()) slot.resize(column + text.size(), ' ');
    slot.replace(column, text.size(), text);
}

std::string date_text(std::time_t modified) {
    std::tm local{};
    localtime_r(&modified, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", (local.tm_year + 1900) % 100,
                  local.tm_mon + 1, local.tm_mday);
    return text;
}

std::string slot_text(const DirEntry& entry) {
    std::string slot(kSlotChars, ' ');
    if (entry.name == "." || entry.name == "..") {
        put(slot, kNameColumn, entry.name);
    } else {
        put(slot, kNameColumn, entry.base);
        put(slot, kExtColumn, entry.ext);
    }
    if (entry.is_dir) {
        put(slot, kMarkerColumn, "<DIR>");
    } else {
        std::string size = std::to_string(entry.size_bytes);
        if (size.size() > kSizeMaxChars) size = std::string(kSizeMaxChars, '9');
        const std::size_t end = std::max(kSizeEndColumn + 1, kMarkerColumn + size.size());
        put(slot, end - size.size(), size);
    }
    put(slot, kDateColumn, date_text(entry.modified));
    return slot;
}

std::string trim_right(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string failure_text(DosStatus status) {
    switch (status) {
        case DosStatus::kNotReady:
            return "Drive not ready";
        case DosStatus::kPathNotFound:
            return "Path not found";
        case DosStatus::kBadFileName:
            return "Bad file name";
        default:
            return "Disk error";
    }
}

}  // namespace

std::vector<std::string> format_directory_listing(const Dos& dos, std::string_view pattern) {
    std::vector<DirEntry> entries;
    std::string label;
    const DosStatus status = dos.list(pattern, entries, &label);
    std::vector<std::string> lines;
    std::string header = " Directory of " + label;
    if (header.size() > kHeaderMaxChars) header.resize(kHeaderMaxChars);
    lines.push_back(header);
    if (status != DosStatus::kOk) {
        lines.push_back(failure_text(status));
        return lines;
    }
    for (std::size_t i = 0; i < entries.size(); i += 2) {
        std::string line = slot_text(entries[i]);
        if (i + 1 < entries.size()) {
            line.resize(kSlotColumns, ' ');
            line += slot_text(entries[i + 1]);
        }
        lines.push_back(trim_right(std::move(line)));
    }
    // The free space of the listed drive; the current drive when the
    // pattern names none or cannot be taken apart.
    DosPath path;
    int drive = kCurrentDrive;
    if (dos.parse(pattern, true, path) == DosStatus::kOk) drive = path.drive;
    std::uint64_t clusters = 0;
    if (dos.free_clusters(drive, clusters) != DosStatus::kOk) clusters = 0;
    lines.push_back("  " + std::to_string(clusters * kClusterBytes) + " bytes free");
    return lines;
}

}  // namespace zrk

/*
 * Builds the table of drives from the ZRK_DRIVE_ variables, then answers lookups by drive number.
 * A first pass over the letters enters the drives that have a directory, and a second attaches
 * read-only and capacity settings to them. The order matters: the fallback drives are entered
 * between the two, so settings for A or B reach them as well. One bad setting gives up the whole
 * map.
 */
#include "dos/drive_map.h"

#include <cstdlib>
#include <filesystem>

#include "dos/drive_settings.h"

namespace zrk {

namespace {

// Works on the text alone, so the directory need not exist and symbolic links are not resolved.
// With cwd "/home", "x/../disks/" becomes "/home/disks/" and then loses its final slash; the size
// test keeps a bare "/" whole.
std::string normalise_host_dir(const std::string& dir, const std::string& cwd) {
    std::filesystem::path path(dir);
    if (path.is_relative()) path = std::filesystem::path(cwd) / path;
    std::string out = path.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace

std::optional<DriveMap> DriveMap::from_environment(const std::string& cwd, std::string& error) {
    DriveMap map;
    bool any_drive = false;
    for (int drive = 0; drive < kDriveCount; ++drive) {
        const std::string key = std::string("ZRK_DRIVE_") + static_cast<char>('A' + drive);
        const char* dir = std::getenv(key.c_str());
        if (dir != nullptr && *dir != '\0') {
            any_drive = true;
            map.drives_[drive].host_dir = normalise_host_dir(dir, cwd);
        }
    }
    if (!any_drive) {
        map.drives_[0].host_dir = normalise_host_dir(cwd, cwd);
        map.drives_[1].host_dir = normalise_host_dir(cwd, cwd);
    }
    // Every setting is checked, of a mapped drive or not: a value that means
    // nothing stops the start rather than leave a drive unprotected or of a
    // size nobody asked for. An empty value is no setting, as for the drives.
    for (int drive = 0; drive < kDriveCount; ++drive) {
        const std::string key = std::string("ZRK_DRIVE_") + static_cast<char>('A' + drive);
        // Looked up with find because operator[] would enter the drive, mapping a letter that has
        // only a setting.
        const auto it = map.drives_.find(drive);
        const std::string read_only_key = key + "_READONLY";
        if (const char* text = std::getenv(read_only_key.c_str());
            text != nullptr && *text != '\0') {
            const std::optional<bool> read_only = parse_switch_setting(text);
            if (!read_only) {
                error = read_only_key + "=" + text +
                        ": use 1, yes, true or on to protect the drive, 0, no, false or off not to";
                return std::nullopt;
            }
            if (it != map.drives_.end()) it->second.read_only = *read_only;
        }
        const std::string capacity_key = key + "_CAPACITY";
        if (const char* text = std::getenv(capacity_key.c_str());
            text != nullptr && *text != '\0') {
            const std::optional<std::uint64_t> bytes = parse_size_setting(text);
            if (!bytes) {
                error =
                    capacity_key + "=" + text +
                    ": give a number of bytes, optionally followed by k or K, M or G (1024-based)";
                return std::nullopt;
            }
            if (it != map.drives_.end()) it->second.capacity_bytes = *bytes;
        }
    }
    return map;
}

const DriveConfig* DriveMap::find(int drive) const {
    const auto it = drives_.find(drive);
    return it == drives_.end() ? nullptr : &it->second;
}

// Points at the map's own entry, so a change made through it shows in later lookups; null when the
// drive has no entry.
DriveConfig* DriveMap::find(int drive) {
    const auto it = drives_.find(drive);
    return it == drives_.end() ? nullptr : &it->second;
}

}  // namespace zrk

// The drives of a run: which host directory each letter stands for, and
// whether it is protected or of a set size, from the environment.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "dos/dos_names.h"

namespace zrk {

struct DriveConfig {
    std::string host_dir;
    bool read_only = false;
    std::optional<std::uint64_t> capacity_bytes;
};

class DriveMap {
public:
    // ZRK_DRIVE_A ... ZRK_DRIVE_P, with _READONLY (1, yes, true, on or 0,
    // no, false, off) and _CAPACITY (bytes, or with a k, K, M or G suffix).
    // When no drive is set, A: and B: both map to `cwd`. Nothing, and a
    // message naming the variable in `error`, when a setting holds anything
    // else.
    static std::optional<DriveMap> from_environment(const std::string& cwd, std::string& error);

    void set(int drive, DriveConfig config) { drives_[drive] = std::move(config); }
    void unset(int drive) { drives_.erase(drive); }
    const DriveConfig* find(int drive) const;
    DriveConfig* find(int drive);

private:
    std::map<int, DriveConfig> drives_;
};

}  // namespace zrk

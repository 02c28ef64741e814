// Takes the input as a DOS name on a drive map of two scratch directories
// (A: and B:, with a third as the current directory) inside a tree whose
// outer levels hold files of the same names. Whatever the name, the parsed
// parts must be 8.3 names, and every host path that a service hands back
// must lie inside a mapped directory or the current directory.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "fuzz_check.h"

namespace {

namespace fs = std::filesystem;

void write_host(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "x";
}

// The scratch tree, made once for the whole run:
//   top/SONG.ZRK, top/X, top/out/SONG.ZRK, top/out/X   (outside every drive)
//   top/out/a, top/out/b, top/out/c                      (A:, B:, current)
// Each drive holds SONG.ZRK, "lower.zrk" and SUB\X.TXT.
struct Tree {
    fs::path top;
    std::vector<std::string> roots;
    zrk::Dos* dos = nullptr;

    Tree() {
        char pattern[] = "/tmp/zrk-fuzz-dos-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        top = pattern;
        const fs::path out = top / "out";
        for (const fs::path& level : {top, out}) {
            fs::create_directories(level);
            write_host(level / "SONG.ZRK");
            write_host(level / "X");
        }
        zrk::DriveMap map;
        int drive = 0;
        for (const char* name : {"a", "b", "c"}) {
            const fs::path root = out / name;
            fs::create_directories(root / "SUB");
            write_host(root / "SONG.ZRK");
            write_host(root / "lower.zrk");
            write_host(root / "SUB" / "X.TXT");
            roots.push_back(root.string());
            if (drive < 2) map.set(drive++, zrk::DriveConfig{root.string(), false, std::nullopt});
        }
        dos = new zrk::Dos(map, roots.back());
    }
    ~Tree() {
        delete dos;
        std::error_code ec;
        fs::remove_all(top, ec);
    }
};

Tree& tree() {
    static Tree t;
    return t;
}

// A host path lies inside a root when, taken apart lexically, it is the root
// or starts with the root and a "/".
bool inside_a_root(const std::string& host_path) {
    const std::string path = fs::path(host_path).lexically_normal().string();
    for (const std::string& root : tree().roots) {
        if (path == root || path.rfind(root + "/", 0) == 0) return true;
    }
    return false;
}

bool canonical_part(const std::string& part, bool wildcards) {
    const std::size_t dot = part.find('.');
    const std::size_t base = dot == std::string::npos ? part.size() : dot;
    const std::size_t ext = dot == std::string::npos ? 0 : part.size() - dot - 1;
    if (base == 0 || base > 8 || ext > 3) return false;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (i == dot) continue;
        if ((c == '*' || c == '?') && wildcards) continue;
        if (c <= ' ' || c >= 0x7F || (c >= 'a' && c <= 'z')) return false;
        if (std::string_view("\"*+,./:;<=>?[\\]|").find(c) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    zrk::Dos& dos = *tree().dos;

    for (const bool wildcards : {false, true}) {
        zrk::DosPath path;
        if (dos.parse(name, wildcards, path) != zrk::DosStatus::kOk) continue;
        ZRK_FUZZ_CHECK(path.drive >= zrk::kCurrentDrive && path.drive < 26);
        for (const std::string& dir : path.dirs) ZRK_FUZZ_CHECK(canonical_part(dir, false));
        ZRK_FUZZ_CHECK(path.name.empty() || canonical_part(path.name, wildcards));
    }

    for (const bool must_exist : {false, true}) {
        std::string host;
        if (dos.host_path(name, host, must_exist) == zrk::DosStatus::kOk) {
            ZRK_FUZZ_CHECK(inside_a_root(host));
            if (must_exist) ZRK_FUZZ_CHECK(::access(host.c_str(), F_OK) == 0);
        }
    }
    const bool exists = dos.exists(name);

    std::vector<zrk::DirEntry> entries;
    std::string label;
    const zrk::DosStatus listed = dos.list(name, entries, &label);
    if (listed == zrk::DosStatus::kOk) {
        for (const zrk::DirEntry& entry : entries) ZRK_FUZZ_CHECK(inside_a_root(entry.host_path));
    } else {
        ZRK_FUZZ_CHECK(entries.empty());
    }
    const int found = dos.find_first(name);
    ZRK_FUZZ_CHECK(found == 0 || found == 2 || found == 3 || found == 18 || found == 21);
    // A name that exists is found, and what is found is listed.
    if (exists) ZRK_FUZZ_CHECK(found == 0);
    if (found == 0) ZRK_FUZZ_CHECK(listed == zrk::DosStatus::kOk && !entries.empty());
    return 0;
}

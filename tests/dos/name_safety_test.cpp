// DOS names that try to leave their drive: climbs above the root, host
// separators and absolute host paths, control characters, names too long for
// 8.3 and names with a NUL inside. Each goes through every service that takes
// a name, on a drive whose outer directories hold files of the very names
// aimed at; nothing outside the drive's directory may be read, changed,
// created or handed back as a host path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "support/test_support.h"

namespace zrk {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr int kB = 1;

void write_host(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_host(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A name as it can be read in a failure message.
std::string printable(const std::string& name) {
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// Every entry under `top` outside the drive's directory, with the contents
// of the files and their modification times, hidden entries included.
using Tree = std::map<std::string, std::string>;

Tree outside_tree(const fs::path& top, const fs::path& root) {
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->path() == root) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string rel = fs::relative(it->path(), top).string();
        if (it->is_directory()) {
            tree[rel] = "<dir>";
        } else {
            const auto when = fs::last_write_time(it->path()).time_since_epoch().count();
            tree[rel] = read_host(it->path()) + " @" + std::to_string(when);
        }
    }
    return tree;
}

bool lies_inside(const std::string& host_path, const fs::path& root) {
    const std::string path = fs::path(host_path).lexically_normal().string();
    const std::string prefix = root.string();
    return path == prefix || path.rfind(prefix + "/", 0) == 0;
}

// The drive B: (and the current directory) on top/up2/up1/inner. Each of the
// three levels above it holds files named X and TARGET.TXT, and the levels
// hold the other names the table aims at (PASSWD, etc/passwd, DIR\X), so a
// name that climbs out by one, two or three levels finds a file there.
class NameSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        top_ = dir_.path();
        root_ = top_ / "up2" / "up1" / "inner";
        for (const fs::path& level : {top_, top_ / "up2", top_ / "up2" / "up1"}) {
            for (const char* name : {"X", "TARGET.TXT", "PASSWD", "DIR/X", "etc/passwd"}) {
                write_host(level / name, "outside " + (level / name).string());
            }
        }
        fs::create_directories(root_);
        before_ = outside_tree(top_, root_);
    }

    Dos make_dos() const {
        DriveMap map;
        map.set(kB, DriveConfig{root_.string(), false, std::nullopt});
        return Dos(map, root_.string());
    }

    // The drive as every case starts: IN.TXT and DIR\IN.TXT, nothing else.
    void reset_inside() const {
        fs::remove_all(root_);
        write_host(root_ / "IN.TXT", "in");
        write_host(root_ / "DIR" / "IN.TXT", "in");
    }

    void expect_outside_unchanged(const char* after) const {
        EXPECT_EQ(outside_tree(top_, root_), before_) << "after " << after;
    }

    test::TempDir dir_;
    fs::path top_;
    fs::path root_;
    Tree before_;
};

TEST_F(NameSafetyTest, NoNameReachesOutsideItsDrive) {
    const std::string absolute = (top_ / "X").string();
    const std::string up1 = (top_ / "up2" / "up1" / "TARGET.TXT").string();
    std::vector<std::string> names = {
        // Climbs above the root, with and without a drive and a leading "\".
        "..",
        "..\\X",
        "..\\..\\X",
        "..\\..\\..\\X",
        "..\\..\\..\\..\\X",
        "\\..\\..\\X",
        "B:..",
        "B:..\\X",
        "B:..\\..\\X",
        "b:..\\..\\x",
        "B:\\..\\..\\..\\TARGET.TXT",
        "B:\\DIR\\..\\..\\..\\X",
        "B:DIR\\..\\..\\DIR\\X",
        "B:..\\DIR\\X",
        "B:.\\..\\.\\..\\PASSWD",
        "B:..\\..\\..\\ETC\\PASSWD",
        "B:..\\..\\*.*",
        "..\\..\\?",
        "B:..\\..\\X*",
        // Host separators and absolute host paths.
        "/",
        "/X",
        "B:/X",
        "B:../X",
        "B:..//X",
        "B:\\..\\up1/X",
        "/etc/passwd",
        "B:/etc/passwd",
        "B:\\..\\..\\..\\etc/passwd",
        absolute,
        "B:" + absolute,
        up1,
        "B:" + up1,
        // Control characters.
        "B:X\x01",
        "B:\x1B..\\X",
        "B:..\\X\t",
        "B:X\r\n",
        "B:..\\\x7F",
        "B:..\\\bX",
        // Longer than 8.3 allows.
        "B:..\\..\\TARGET.TXTX",
        "B:..\\..\\TARGETXXX.TXT",
        "B:..\\..\\UP1XXXXXX\\X",
        "B:" + std::string(300, 'X'),
        "B:" + std::string(300, '.'),
        // Drive letters that are not a drive prefix.
        ":..\\X",
        "B::X",
        "B:B:..\\X",
    };
    // A NUL inside the name, where a host call would end it.
    for (const std::string& with_nul :
         {"B:X\0..\\..\\X"s, "B:..\\..\\X\0"s, "B:\0/etc/passwd"s, "\0"s}) {
        names.push_back(with_nul);
    }
    std::string climbs = "B:";
    for (int i = 0; i < 100; ++i) climbs += "..\\";
    names.push_back(climbs + "X");

    const std::string passwd_before = read_host("/etc/passwd");
    Dos dos = make_dos();
    for (const std::string& name : names) {
        SCOPED_TRACE(printable(name));
        reset_inside();
        const bool wildcard = name.find_first_of("*?") != std::string::npos;

        // A new file's place is inside the drive, and nothing inside the drive
        // bears any of these names.
        std::string host;
        if (dos.host_path(name, host, false) == DosStatus::kOk) {
            EXPECT_TRUE(lies_inside(host, root_)) << host;
        }
        EXPECT_NE(dos.host_path(name, host, true), DosStatus::kOk) << host;
        EXPECT_FALSE(dos.exists(name));
        std::vector<std::uint8_t> bytes;
        EXPECT_NE(dos.read_file(name, bytes), DosStatus::kOk);

        std::vector<DirEntry> entries;
        if (dos.list(name, entries) == DosStatus::kOk) {
            for (const DirEntry& entry : entries) {
                EXPECT_TRUE(lies_inside(entry.host_path, root_)) << entry.host_path;
            }
        }
        const int found = dos.find_first(name);
        if (!wildcard) {
            EXPECT_NE(found, 0);
        }
        if (found == 0) {
            EXPECT_FALSE(entries.empty());
        }

        // The absolute names of the host's own files are written to only once
        // it is certain that they are refused as names.
        if (name.find("/etc") != std::string::npos) {
            DosPath path;
            ASSERT_NE(dos.parse(name, false, path), DosStatus::kOk);
        }
        for (const bool atomic : {false, true}) {
            std::unique_ptr<DosOutputFile> file;
            if (dos.open_output(name, file, atomic) == DosStatus::kOk) {
                EXPECT_EQ(file->write("new"), DosStatus::kOk);
                EXPECT_EQ(file->close(), DosStatus::kOk);
            }
            expect_outside_unchanged(atomic ? "open_output, atomic" : "open_output");
            reset_inside();
        }
        dos.rename(name, "B:NEW.TXT");
        expect_outside_unchanged("rename from the name");
        reset_inside();
        dos.rename("B:IN.TXT", name);
        expect_outside_unchanged("rename to the name");
        reset_inside();
        dos.rename("B:DIR\\IN.TXT", name);
        expect_outside_unchanged("rename from a directory to the name");
        reset_inside();
        dos.remove(name);
        expect_outside_unchanged("remove");
    }
    EXPECT_EQ(read_host("/etc/passwd"), passwd_before);
}

// A name that climbs above the root lands in the root: written, renamed and
// removed there, and never beside it.
TEST_F(NameSafetyTest, ClimbingAboveTheRootStaysAtTheRoot) {
    Dos dos = make_dos();
    reset_inside();
    std::unique_ptr<DosOutputFile> file;
    ASSERT_EQ(dos.open_output("B:..\\..\\..\\TARGET.TXT", file), DosStatus::kOk);
    ASSERT_EQ(file->write("new"), DosStatus::kOk);
    ASSERT_EQ(file->close(false), DosStatus::kOk);
    EXPECT_EQ(read_host(root_ / "TARGET.TXT"), "new");
    EXPECT_EQ(dos.rename("\\..\\TARGET.TXT", "B:\\DIR\\..\\..\\X"), DosStatus::kOk);
    EXPECT_EQ(read_host(root_ / "X"), "new");
    EXPECT_EQ(dos.remove("B:DIR\\..\\..\\..\\X"), DosStatus::kOk);
    EXPECT_FALSE(fs::exists(root_ / "X"));
    expect_outside_unchanged("the climbs");
}

}  // namespace
}  // namespace zrk

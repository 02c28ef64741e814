/*
 * Runs the DOS file layer against real host directories and checks both the status that each call
 * returns and what is then on the disk. The fixture gives every test a scratch tree with a drive
 * directory and a current directory; make_dos maps the first as B:, and names without a drive
 * letter go to the second. The helpers write and read host files directly, so that an error in the
 * layer cannot hide itself, and host_tree shows leftovers. Output goes through open_output, writes
 * and close, and faults are injected by counting those operations in order.
 */
#include "dos/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "support/test_support.h"

namespace zrk {
namespace {

namespace fs = std::filesystem;

// Drive numbers as the Dos calls take them, counted from A as 0. make_dos maps B: alone, so A: and
// C: serve as drives that are not there unless a test sets up its own map.
constexpr int kA = 0;
constexpr int kB = 1;
constexpr int kC = 2;

// Binary mode keeps the bytes exactly as given, and an existing file is emptied first.
void write_host(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, so an expected empty text would not prove
// that the file exists.
std::string read_host(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every host name under a directory, hidden ones included, so that a stray
// temporary file or a file created in the wrong place shows.
std::set<std::string> host_tree(const fs::path& dir) {
    std::set<std::string> names;
    // Names are relative to the directory, with subdirectories included: a file KEEP.TXT in the
    // drive shows as drive/KEEP.TXT when the scratch root is listed.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        names.insert(fs::relative(entry.path(), dir).string());
    }
    return names;
}

// A scratch tree: drive B: in `drive`, the current directory in `cwd`, and a
// file beside them that no DOS name may reach.
class DosTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = test::temp_pattern("dos_test");
        // mkdtemp writes the unique name into the pattern itself, so the string must be writable
        // and holds the real path only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        drive_ = root_ / "drive";
        cwd_ = root_ / "cwd";
        fs::create_directories(drive_);
        fs::create_directories(cwd_);
        write_host(root_ / "SECRET.TXT", "outside");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Each call gives a new Dos, with its own fault counter, over the same host directories, so a
    // test can create a second one to stand for the next start. A capacity left out means that no
    // limit is set on the drive.
    Dos make_dos(bool read_only = false, std::optional<std::uint64_t> capacity = std::nullopt) {
        DriveMap map;
        map.set(kB, DriveConfig{drive_.string(), read_only, capacity});
        return Dos(std::move(map), cwd_.string());
    }

    fs::path root_;
    fs::path drive_;
    fs::path cwd_;
};

// No name reaches outside the drive: names that DOS cannot hold are refused by
// every operation, and ".." at the root stays at the root.
TEST_F(DosTest, NamesStayInsideTheDrive) {
    Dos dos = make_dos();
    // The absolute host path of the file outside. The slashes in it are enough to make it no DOS
    // name.
    const std::string absolute = (root_ / "SECRET.TXT").string();
    // Besides the slashes, the list has control characters (01 and 7F), a name part of ten
    // characters and a four-letter extension. ABCDEFGHIJ.TXT and SECRET.TEXT must be refused
    // rather than cut to a length that fits.
    const std::string refused[] = {
        absolute,           "B:" + absolute,    "B:../SECRET.TXT", "B:\\..\\cwd/X",
        "B:SECRET\x01.TXT", "B:ABCDEFGHIJ.TXT", "B:SECRET.TEXT",   "B:SE\x7F.TXT",
    };
    write_host(drive_ / "KEEP.TXT", "keep");
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> bytes;
        std::unique_ptr<DosOutputFile> file;
        std::vector<DirEntry> entries;
        std::string host;
        EXPECT_EQ(dos.read_file(name, bytes), DosStatus::kBadFileName);
        EXPECT_EQ(dos.open_output(name, file), DosStatus::kBadFileName);
        EXPECT_EQ(dos.open_output(name, file, true), DosStatus::kBadFileName);
        // The bad name is tried as the new name and then as the old one, because a check of one
        // side alone would let the other through. KEEP.TXT must survive under its name, which the
        // tree at the end confirms.
        EXPECT_EQ(dos.rename("B:KEEP.TXT", name), DosStatus::kBadFileName);
        EXPECT_EQ(dos.rename(name, "B:NEW.TXT"), DosStatus::kBadFileName);
        EXPECT_EQ(dos.remove(name), DosStatus::kBadFileName);
        EXPECT_EQ(dos.list(name, entries), DosStatus::kBadFileName);
        // find_first answers with a number instead of a DosStatus: 3 for a malformed name here, 18
        // further down when nothing matches.
        EXPECT_EQ(dos.find_first(name), 3);
        EXPECT_FALSE(dos.exists(name));
        EXPECT_EQ(dos.host_path(name, host, false), DosStatus::kBadFileName);
    }

    // Climbing above the root lands in the root, with or without a drive.
    for (const std::string& prefix : {std::string("B:"), std::string("")}) {
        // A name without a drive letter starts in the current directory, which acts as its own
        // root for the climb.
        const fs::path inside = prefix.empty() ? cwd_ : drive_;
        const std::string climb = prefix + "..\\..\\SECRET.TXT";
        SCOPED_TRACE(climb);
        std::vector<std::uint8_t> bytes;
        // SECRET.TXT does exist in the scratch root one level up, so "not found" shows that the
        // climb stopped inside. Once the same name has been written below, it is found there.
        EXPECT_EQ(dos.read_file(climb, bytes), DosStatus::kFileNotFound);
        EXPECT_FALSE(dos.exists(climb));
        EXPECT_EQ(dos.find_first(prefix + "..\\..\\SECRET.*"), 18);
        std::unique_ptr<DosOutputFile> file;
        ASSERT_EQ(dos.open_output(climb, file), DosStatus::kOk);
        ASSERT_EQ(file->write("new"), DosStatus::kOk);
        // close(false) leaves out the 1A end mark, so the file holds just the three bytes compared
        // next.
        ASSERT_EQ(file->close(false), DosStatus::kOk);
        EXPECT_EQ(read_host(inside / "SECRET.TXT"), "new");
        EXPECT_TRUE(dos.exists(climb));
        EXPECT_EQ(dos.rename(climb, prefix + "\\..\\MOVED.TXT"), DosStatus::kOk);
        EXPECT_TRUE(fs::exists(inside / "MOVED.TXT"));
        EXPECT_EQ(dos.remove(prefix + "..\\MOVED.TXT"), DosStatus::kOk);
        EXPECT_FALSE(fs::exists(inside / "MOVED.TXT"));
    }
    EXPECT_EQ(read_host(root_ / "SECRET.TXT"), "outside");
    // Covers the whole scratch root, so a file created in the wrong directory by one of the
    // refused or climbing names would show up here.
    EXPECT_EQ(host_tree(root_),
              (std::set<std::string>{"SECRET.TXT", "cwd", "drive", "drive/KEEP.TXT"}));
}

TEST_F(DosTest, HostNamesMatchWithoutCaseAndNewFilesAreUpperCase) {
    fs::create_directories(drive_ / "data");
    write_host(drive_ / "data" / "song.zrk", "old");
    // The two names differ in case alone, so the host file system must tell case apart; otherwise
    // the second write would replace the first file.
    write_host(drive_ / "Twin.zrk", "lower");
    write_host(drive_ / "TWIN.ZRK", "upper");
    write_host(drive_ / "long_filename.zrk", "x");
    write_host(drive_ / ".hidden", "x");
    Dos dos = make_dos();

    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(dos.read_file("b:\\DATA\\Song.Zrk", bytes), DosStatus::kOk);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
    // Of two host names with one DOS name, the upper-case one keeps it and
    // the other is reached by its short name.
    ASSERT_EQ(dos.read_file("B:twin.zrk", bytes), DosStatus::kOk);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "upper");
    ASSERT_EQ(dos.read_file("B:TWIN~1.ZRK", bytes), DosStatus::kOk);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "lower");
    EXPECT_EQ(dos.read_file("B:.HIDDEN", bytes), DosStatus::kBadFileName);

    std::unique_ptr<DosOutputFile> file;
    // The existing song.zrk is matched without regard to case and written in place. It keeps its
    // lower-case host name, and no second SONG.ZRK appears beside it.
    ASSERT_EQ(dos.open_output("B:\\data\\SONG.ZRK", file), DosStatus::kOk);
    ASSERT_EQ(file->write_line("new"), DosStatus::kOk);
    ASSERT_EQ(file->close(), DosStatus::kOk);
    // write_line ends the text with CR LF, and a plain close adds the 1A end mark.
    EXPECT_EQ(read_host(drive_ / "data" / "song.zrk"), "new\r\n\x1A");

    ASSERT_EQ(dos.open_output("b:data\\fresh.mdc", file), DosStatus::kOk);
    ASSERT_EQ(file->close(), DosStatus::kOk);
    // A file closed with nothing written still gets its end mark, so it is one byte long rather
    // than empty.
    EXPECT_EQ(read_host(drive_ / "data" / "FRESH.MDC"), "\x1A");
    EXPECT_EQ(dos.rename("B:DATA\\FRESH.MDC", "B:DATA\\other.mdc"), DosStatus::kOk);
    EXPECT_TRUE(fs::exists(drive_ / "data" / "OTHER.MDC"));

    std::vector<DirEntry> entries;
    ASSERT_EQ(dos.list("B:*.*", entries), DosStatus::kOk);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    // The hidden file is left out, the long name appears in its short form, and the root has no
    // "." or ".." entries.
    EXPECT_EQ(names, (std::vector<std::string>{"DATA", "LONG_F~1.ZRK", "TWIN.ZRK", "TWIN~1.ZRK"}));
}

TEST_F(DosTest, ListingOrderAndExistenceStatuses) {
    fs::create_directories(drive_ / "DATA" / "EMPTY");
    write_host(drive_ / "DATA" / "B.ZRK", "");
    write_host(drive_ / "DATA" / "A.ZRK", "");
    write_host(drive_ / "DATA" / "A-X.ZRK", "");
    write_host(drive_ / "DATA" / "NOTES.TXT", "");
    write_host(drive_ / "DATA" / ".Z.ZRK", "");
    // A link to nothing holds a name but is no entry.
    fs::create_symlink("nowhere", drive_ / "DATA" / "GONE.ZRK");
    Dos dos = make_dos();

    // Gives the names in the order in which list returns them, without sorting, because the order
    // is part of what is tested.
    auto names_of = [&](std::string_view pattern) {
        std::vector<DirEntry> entries;
        EXPECT_EQ(dos.list(pattern, entries), DosStatus::kOk) << pattern;
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(e.name);
        return names;
    };
    // A.ZRK comes before A-X.ZRK because the name part counts as filled up with blanks, and a
    // blank sorts before a hyphen. Comparing the plain strings would turn them round, since a
    // hyphen sorts before a dot. A subdirectory also lists "." and "..", ahead of the rest.
    EXPECT_EQ(names_of("B:\\DATA\\*.*"), (std::vector<std::string>{".", "..", "A.ZRK", "A-X.ZRK",
                                                                   "B.ZRK", "EMPTY", "NOTES.TXT"}));
    EXPECT_EQ(names_of("B:\\DATA\\*.ZRK"), (std::vector<std::string>{"A.ZRK", "A-X.ZRK", "B.ZRK"}));
    EXPECT_EQ(names_of("B:\\*.*"), (std::vector<std::string>{"DATA"}));

    std::string label;
    std::vector<DirEntry> entries;
    // The label is the resolved form of the pattern: upper case, with "data\..\data" reduced to
    // one DATA and a backslash after the drive.
    ASSERT_EQ(dos.list("b:data\\..\\data\\*.zrk", entries, &label), DosStatus::kOk);
    EXPECT_EQ(label, "B:\\DATA\\*.ZRK");

    // The numbers tell the failures apart: 18 when the directory exists but nothing in it matches,
    // 2 when the directory is missing or is a file, 3 for a malformed name and 21 for a drive that
    // is not mapped. G*.ZRK gives 18 because the only candidate is the link to nothing.
    struct Case {
        const char* pattern;
        int status;
    };
    const Case cases[] = {
        {"B:\\DATA\\*.ZRK", 0},
        {"B:\\DATA\\A.ZRK", 0},
        {"B:DATA", 0},
        {"B:\\DATA\\EMPTY\\*.*", 0},  // "." and ".." match
        {"B:\\DATA\\EMPTY\\*.ZRK", 18},
        {"B:\\DATA\\C.ZRK", 18},
        {"B:\\DATA\\G*.ZRK", 18},
        {"B:\\DATA\\.Z.ZRK", 3},
        {"B:\\NONE\\*.ZRK", 2},
        {"B:\\DATA\\A.ZRK\\*.*", 2},
        {"C:*.*", 21},
        {"B:A/B", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(dos.find_first(c.pattern), c.status) << c.pattern;
}

TEST_F(DosTest, CapacityCountsWholeClusters) {
    fs::create_directories(drive_ / "SUB");
    // A cluster is 1024 bytes, and a part of one counts as a whole. The files add up to 1 + 1 + 2
    // + 0 + 2 + 1 = 7 clusters.
    write_host(drive_ / "ONE.BIN", std::string(1, 'x'));              // 1 cluster
    write_host(drive_ / "FULL.BIN", std::string(1024, 'x'));          // 1
    write_host(drive_ / "OVER.BIN", std::string(1025, 'x'));          // 2
    write_host(drive_ / "EMPTY.BIN", "");                             // 0
    write_host(drive_ / "SUB" / "DEEP.BIN", std::string(2048, 'x'));  // 2
    write_host(drive_ / ".hidden", std::string(10, 'x'));  // 1, hidden files take space too
    // 13 whole clusters and a part of one: the part is no space.
    Dos dos = make_dos(false, 13 * 1024 + 1023);

    std::uint64_t free = 0;
    ASSERT_EQ(dos.free_clusters(kB, free), DosStatus::kOk);
    // 13 whole clusters less the 7 in use.
    EXPECT_EQ(free, 6u);

    // A new file may take exactly the 6 free clusters; the 1A at the close
    // would need a seventh, so the close reports a full disk and the bytes
    // already written stay.
    std::unique_ptr<DosOutputFile> file;
    ASSERT_EQ(dos.open_output("B:NEW.BIN", file), DosStatus::kOk);
    // 6143 bytes leave one byte of the sixth cluster. The next two would make 6145, over the 6144
    // that fit, and the write is refused as a whole: neither byte is stored.
    EXPECT_EQ(file->write(std::string(6 * 1024 - 1, 'y')), DosStatus::kOk);
    EXPECT_EQ(file->write("yy"), DosStatus::kDiskFull);
    EXPECT_EQ(file->write(""), DosStatus::kDiskFull);  // nothing more after a failure
    // The earlier failure is reported again at the close and no 1A is added, so the size stays at
    // 6143. A caller that checks the close alone still learns that the file is incomplete.
    EXPECT_EQ(file->close(), DosStatus::kDiskFull);
    EXPECT_EQ(fs::file_size(drive_ / "NEW.BIN"), 6u * 1024 - 1);
    ASSERT_EQ(dos.free_clusters(kB, free), DosStatus::kOk);
    EXPECT_EQ(free, 0u);

    // Replacing a file in place gives its clusters back first.
    ASSERT_EQ(dos.open_output("B:OVER.BIN", file), DosStatus::kOk);
    // No cluster is free at this point, so this works only because opening the file gave back its
    // own two. 2047 bytes and the 1A fill exactly those.
    EXPECT_EQ(file->write(std::string(2047, 'z')), DosStatus::kOk);
    EXPECT_EQ(file->close(), DosStatus::kOk);
    EXPECT_EQ(fs::file_size(drive_ / "OVER.BIN"), 2048u);

    // An atomic replacement needs room for the new file beside the old one.
    ASSERT_EQ(dos.open_output("B:ONE.BIN", file, true), DosStatus::kOk);
    // The old ONE.BIN keeps its cluster until the replacement is complete, so on the full drive
    // even one byte has no room and the old content stays.
    EXPECT_EQ(file->write("a"), DosStatus::kDiskFull);
    EXPECT_EQ(file->close(), DosStatus::kDiskFull);
    EXPECT_EQ(read_host(drive_ / "ONE.BIN"), "x");

    // Less than one cluster of capacity rounds down to none, so even the drive emptied below has
    // nothing free.
    Dos tiny = make_dos(false, 1023);
    fs::remove_all(drive_);
    fs::create_directories(drive_);
    ASSERT_EQ(tiny.free_clusters(kB, free), DosStatus::kOk);
    EXPECT_EQ(free, 0u);
    EXPECT_EQ(tiny.free_clusters(kC, free), DosStatus::kNotReady);
    Dos host_sized = make_dos();
    ASSERT_EQ(host_sized.free_clusters(kB, free), DosStatus::kOk);
    EXPECT_GT(free, 0u);
}

TEST_F(DosTest, ReadOnlyDriveRefusesEveryChange) {
    write_host(drive_ / "SONG.ZRK", "old");
    // The drive directory itself stays writable on the host, so the refusals come from the drive
    // setting and not from host permissions.
    Dos dos = make_dos(true);
    std::unique_ptr<DosOutputFile> file;
    EXPECT_EQ(dos.open_output("B:SONG.ZRK", file), DosStatus::kWriteProtected);
    EXPECT_EQ(dos.open_output("B:NEW.ZRK", file, true), DosStatus::kWriteProtected);
    EXPECT_EQ(dos.rename("B:SONG.ZRK", "B:SONG.$$$"), DosStatus::kWriteProtected);
    EXPECT_EQ(dos.remove("B:SONG.ZRK"), DosStatus::kWriteProtected);
    EXPECT_EQ(dos.probe_write("B:ZRKTEMPX.$$$"), DosStatus::kWriteProtected);
    std::vector<std::uint8_t> bytes;
    // The setting stops changes alone; reading goes on as usual.
    EXPECT_EQ(dos.read_file("B:SONG.ZRK", bytes), DosStatus::kOk);
    // A refused write must not leave an empty NEW.ZRK or a probe file behind.
    EXPECT_EQ(host_tree(drive_), (std::set<std::string>{"SONG.ZRK"}));
    EXPECT_EQ(read_host(drive_ / "SONG.ZRK"), "old");
}

// Each refusal that a drive setting may cause is kept with its drive, the
// last one counting, whichever call met it; what the host refuses for a
// reason of its own, and names of the current directory, are not.
TEST_F(DosTest, TheLastRefusalOfADriveSettingIsKeptByLetter) {
    write_host(drive_ / "SONG.ZRK", "old");
    DriveMap map;
    map.set(kB, DriveConfig{drive_.string(), true, std::nullopt});
    // C: is mapped, but its folder is never created. That makes it a different case from K:, which
    // has no mapping at all.
    map.set(kC, DriveConfig{(root_ / "gone").string(), false, std::nullopt});
    Dos dos(std::move(map), cwd_.string());
    using Reason = DriveRefusal::Reason;
    EXPECT_FALSE(dos.last_refusal().has_value());
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<DosOutputFile> file;
    // The status is ignored here, since the test is about the refusal that the call leaves behind.
    dos.read_file("K:SONG.ZRK", bytes);
    ASSERT_TRUE(dos.last_refusal().has_value());
    EXPECT_EQ(dos.last_refusal()->drive, 'K' - 'A');
    EXPECT_EQ(dos.last_refusal()->reason, Reason::kNotMapped);
    // The serial grows with a new refusal, so a caller can compare two of them to see whether a
    // call met a refusal of its own, even when drive and reason are the same as before.
    const unsigned long first = dos.last_refusal()->serial;
    EXPECT_EQ(dos.open_output("B:SONG.ZRK", file), DosStatus::kWriteProtected);
    EXPECT_EQ(dos.last_refusal()->drive, kB);
    EXPECT_EQ(dos.last_refusal()->reason, Reason::kReadOnly);
    EXPECT_GT(dos.last_refusal()->serial, first);
    // The status says only that the drive is not ready; the reason kept beside it tells a missing
    // folder from a letter without a mapping.
    EXPECT_EQ(dos.probe_write("C:ZRKTEMPX.$$$"), DosStatus::kNotReady);
    EXPECT_EQ(dos.last_refusal()->drive, kC);
    EXPECT_EQ(dos.last_refusal()->reason, Reason::kFolderMissing);
    // What the drives allow leaves the last refusal as it was.
    const DriveRefusal before = *dos.last_refusal();
    // Reading is allowed on the read-only B:, and a file missing from the current directory has
    // nothing to do with a drive setting, so neither call may raise the serial.
    EXPECT_EQ(dos.read_file("B:SONG.ZRK", bytes), DosStatus::kOk);
    EXPECT_EQ(dos.read_file("NONE.ZRK", bytes), DosStatus::kFileNotFound);
    EXPECT_EQ(dos.last_refusal()->serial, before.serial);
    // The drive-ready check names the letter it found not ready; Q: and
    // after are past the drives that the map can set.
    dos.note_drive_not_ready('K' - 'A');
    EXPECT_EQ(dos.last_refusal()->reason, Reason::kNotMapped);
    dos.note_drive_not_ready(kC);
    EXPECT_EQ(dos.last_refusal()->reason, Reason::kFolderMissing);
    // The map holds A: to P:, numbers 0 to 15, and Q: is 16. Its reason differs from that of K:,
    // which could be mapped.
    dos.note_drive_not_ready('Q' - 'A');
    EXPECT_EQ(dos.last_refusal()->reason, Reason::kNoSuchDrive);
}

TEST_F(DosTest, WriteProbe) {
    fs::create_directories(drive_ / "SUB");
    Dos dos = make_dos();
    EXPECT_EQ(dos.probe_write("B:ZRKTEMPX.$$$"), DosStatus::kOk);
    EXPECT_EQ(dos.probe_write("B:\\SUB\\ZRKTEMPX.$$$"), DosStatus::kOk);
    // The probe takes its own file away again, in the root as well as in SUB.
    EXPECT_EQ(host_tree(drive_), (std::set<std::string>{"SUB"}));
    // A missing directory on a working drive and a missing drive give different statuses.
    EXPECT_EQ(dos.probe_write("B:\\NONE\\ZRKTEMPX.$$$"), DosStatus::kPathNotFound);
    EXPECT_EQ(dos.probe_write("C:ZRKTEMPX.$$$"), DosStatus::kNotReady);
    if (::geteuid() != 0) {  // the superuser writes into any directory
        // With no write permission on the directory, the host refuses the probe, and this is
        // reported with the same status as a read-only drive setting.
        fs::permissions(drive_ / "SUB", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(dos.probe_write("B:\\SUB\\ZRKTEMPX.$$$"), DosStatus::kWriteProtected);
        fs::permissions(drive_ / "SUB", fs::perms::owner_all);
    }
}

TEST_F(DosTest, RenameNeverOverwrites) {
    write_host(drive_ / "SONG.ZRK", "song");
    write_host(drive_ / "other.zrk", "other");
    Dos dos = make_dos();
    // The target exists as other.zrk, so a clash is judged by the DOS name and not by the exact
    // host name.
    EXPECT_EQ(dos.rename("B:SONG.ZRK", "B:OTHER.ZRK"), DosStatus::kFileExists);
    // A file's own name in another case counts as taken too, so rename cannot be used to change
    // case.
    EXPECT_EQ(dos.rename("B:SONG.ZRK", "B:song.zrk"), DosStatus::kFileExists);
    EXPECT_EQ(dos.rename("B:MISSING.ZRK", "B:NEW.ZRK"), DosStatus::kFileNotFound);
    fs::create_directories(drive_ / "DIR.ZRK");
    // Directories are not renamed; one is treated as if no such file existed.
    EXPECT_EQ(dos.rename("B:DIR.ZRK", "B:DIR.$$$"), DosStatus::kFileNotFound);
    EXPECT_EQ(dos.rename("B:SONG.ZRK", "B:\\NONE\\SONG.ZRK"), DosStatus::kPathNotFound);
    // A new name without a drive letter takes the drive of the old name, not the current
    // directory.
    EXPECT_EQ(dos.rename("B:SONG.ZRK", "SONG.$$$"), DosStatus::kOk);  // stays on B:
    EXPECT_EQ(read_host(drive_ / "SONG.$$$"), "song");
    EXPECT_EQ(read_host(drive_ / "other.zrk"), "other");
    // The current directory is another disk here.
    EXPECT_EQ(dos.rename("B:SONG.$$$", "A:SONG.ZRK"), DosStatus::kNotReady);
    // A file of the current directory cannot be moved to a lettered drive, and here the new name
    // is what is refused.
    write_host(cwd_ / "HERE.TXT", "");
    EXPECT_EQ(dos.rename("HERE.TXT", "B:HERE.TXT"), DosStatus::kBadFileName);
    EXPECT_EQ(host_tree(drive_), (std::set<std::string>{"DIR.ZRK", "SONG.$$$", "other.zrk"}));
}

TEST_F(DosTest, AtomicReplaceKeepsTheOldFileOnFailure) {
    write_host(drive_ / "SONG.ZRK", "old");
    ::chmod((drive_ / "SONG.ZRK").c_str(), 0640);
    Dos dos = make_dos();

    // A fault at the first write, at the close, and a file dropped unclosed.
    for (long fail_at : {2L, 4L, 0L}) {
        SCOPED_TRACE(fail_at);
        // A new plan starts the count again for each pass: the open is operation 1, the writes are
        // 2 and 3 and the close is 4. With 0 nothing fails, and the pass tests the file that is
        // dropped unclosed.
        dos.faults() = FaultPlan{fail_at, 0};
        std::unique_ptr<DosOutputFile> file;
        ASSERT_EQ(dos.open_output("B:SONG.ZRK", file, true), DosStatus::kOk);
        const DosStatus first = file->write("new");
        const DosStatus second = file->write_line("er");
        // After a failed write the file stays failed: the next write reports the error too,
        // although the plan fails only operation 2.
        if (fail_at == 2) {
            EXPECT_EQ(first, DosStatus::kIoError);
            EXPECT_EQ(second, DosStatus::kIoError);
        }
        if (fail_at != 0) {
            EXPECT_EQ(file->close(), DosStatus::kIoError);
        }
        // Dropping the object without a successful close must throw the new content away. In the
        // pass with 0 this line alone ends the file, since close is not called.
        file.reset();
        EXPECT_EQ(read_host(drive_ / "SONG.ZRK"), "old");
        // The tree includes hidden names, so a temporary file left beside the old one would fail
        // this.
        EXPECT_EQ(host_tree(drive_), (std::set<std::string>{"SONG.ZRK"}));
    }

    dos.faults() = FaultPlan{};
    std::unique_ptr<DosOutputFile> file;
    ASSERT_EQ(dos.open_output("B:SONG.ZRK", file, true), DosStatus::kOk);
    ASSERT_EQ(file->write_line("new"), DosStatus::kOk);
    EXPECT_EQ(read_host(drive_ / "SONG.ZRK"), "old");  // not before the close
    ASSERT_EQ(file->close(), DosStatus::kOk);
    EXPECT_FALSE(file->is_open());
    EXPECT_EQ(read_host(drive_ / "SONG.ZRK"), "new\r\n\x1A");
    // The replacement takes over the mode 0640 given to the old file above, instead of the default
    // for a new one.
    EXPECT_EQ(fs::status(drive_ / "SONG.ZRK").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(host_tree(drive_), (std::set<std::string>{"SONG.ZRK"}));
}

// The journal of a set replaced together stays until the run has finished
// its writes, since only then are the renames on the disk; a run killed in
// between has left the new set, and the next start only removes the journal.
TEST_F(DosTest, ASetsJournalStaysUntilTheRunsWritesAreFinished) {
    const std::set<std::string> set_alone{"ZRKTEMP0.$$$", "ZRKTEMP1.$$$"};
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed before the finish" : "finished");
        write_host(cwd_ / "ZRKTEMP0.$$$", "old state");
        write_host(cwd_ / "ZRKTEMP1.$$$", "old notes");
        {
            // The inner block is the life of one run. Leaving it without finish_writes stands for
            // the kill.
            Dos dos = make_dos();
            ASSERT_EQ(dos.replace_together(
                          {{"ZRKTEMP0.$$$", "new state"}, {"ZRKTEMP1.$$$", "new notes"}}),
                      DosStatus::kOk);
            std::set<std::string> with_journal = set_alone;
            with_journal.insert(".zrk-replace.journal");
            // With the replacement done, the journal is still there under its hidden name. Only
            // finish_writes takes it away.
            EXPECT_EQ(host_tree(cwd_), with_journal);
            if (!killed) {
                dos.finish_writes();
                EXPECT_EQ(host_tree(cwd_), set_alone);
            }
        }
        // A second Dos over the same directory acts as the next start. Recovery runs in both
        // passes, so it must also leave a finished set alone when there is no journal.
        make_dos().recover_replacements();
        // The old texts must not come back: a journal found after a complete replacement is no
        // reason to undo it.
        EXPECT_EQ(read_host(cwd_ / "ZRKTEMP0.$$$"), "new state");
        EXPECT_EQ(read_host(cwd_ / "ZRKTEMP1.$$$"), "new notes");
        EXPECT_EQ(host_tree(cwd_), set_alone);
    }
}

// The operations counted by the fault plan, in order: create, write, write a
// line, flush, close, rename, delete. Failing each in turn fails exactly that
// one, and a failed operation changes nothing on the disk.
TEST_F(DosTest, FaultPlanFailsTheNthOperation) {
    constexpr long kOperations = 7;
    for (long fail_at = 0; fail_at <= kOperations; ++fail_at) {
        SCOPED_TRACE(fail_at);
        // Each pass starts from the same drive with C.TXT alone, so the results do not depend on
        // the pass before.
        fs::remove_all(drive_);
        fs::create_directories(drive_);
        write_host(drive_ / "C.TXT", "c");
        Dos dos = make_dos();
        dos.faults().fail_at_operation = fail_at;
        std::vector<DosStatus> statuses;
        std::unique_ptr<DosOutputFile> file;
        statuses.push_back(dos.open_output("B:A.TXT", file));
        // When the create fails there is no file object and the four file operations are skipped.
        // The list then holds three statuses instead of seven, with the failed create still first.
        if (file) {
            statuses.push_back(file->write("x"));
            statuses.push_back(file->write_line("y"));
            statuses.push_back(file->flush());
            statuses.push_back(file->close());
        }
        statuses.push_back(dos.rename("B:A.TXT", "B:B.TXT"));
        statuses.push_back(dos.remove("B:C.TXT"));

        if (fail_at == 0) {
            EXPECT_EQ(statuses, std::vector<DosStatus>(kOperations, DosStatus::kOk));
            EXPECT_EQ(dos.faults().operations_seen, kOperations);
            continue;
        }
        // Statuses are checked up to the failing operation and not after it, because later calls
        // may fail as a consequence, such as the rename when A.TXT was never created. Operation n
        // has index n - 1.
        for (long i = 0; i + 1 < fail_at; ++i) EXPECT_EQ(statuses[i], DosStatus::kOk) << i;
        EXPECT_EQ(statuses[static_cast<std::size_t>(fail_at - 1)], DosStatus::kIoError);
        if (fail_at == 1) {
            // Nothing was created, the rename found no A.TXT, and the delete of C.TXT still went
            // through, so the drive ends up empty.
            EXPECT_TRUE(host_tree(drive_).empty());
        }
        if (fail_at == 5) {
            // The failed close leaves the bytes written before it, and the later rename still
            // moves them to B.TXT.
            EXPECT_EQ(read_host(drive_ / "B.TXT"), "xy\r\n");  // closed without the 1A
        }
        if (fail_at == 6) {
            // The file keeps its old name, and the delete after the failed rename still removes
            // C.TXT.
            EXPECT_EQ(host_tree(drive_), (std::set<std::string>{"A.TXT"}));
        }
        if (fail_at == 7) {
            EXPECT_EQ(host_tree(drive_), (std::set<std::string>{"B.TXT", "C.TXT"}));
            EXPECT_EQ(read_host(drive_ / "B.TXT"), "xy\r\n\x1A");
        }
    }
}

TEST_F(DosTest, DriveMapFromEnvironment) {
    // The environment belongs to the whole process, so variables set outside the test or by an
    // earlier step would change the map. This removes all three variables for each of the sixteen
    // letters.
    auto clear = [] {
        for (char letter = 'A'; letter <= 'P'; ++letter) {
            const std::string key = std::string("ZRK_DRIVE_") + letter;
            ::unsetenv(key.c_str());
            ::unsetenv((key + "_READONLY").c_str());
            ::unsetenv((key + "_CAPACITY").c_str());
        }
    };
    clear();
    ::setenv("ZRK_DRIVE_B_READONLY", "yes", 1);
    std::string error;
    // No variable gives a drive a directory, so A: and B: both default to the working directory.
    // The read-only flag for B: does not count as a mapping: it applies to the default drive and
    // leaves A: writable.
    const std::optional<DriveMap> defaults = DriveMap::from_environment(cwd_.string(), error);
    ASSERT_TRUE(defaults.has_value()) << error;
    ASSERT_NE(defaults->find(kA), nullptr);
    ASSERT_NE(defaults->find(kB), nullptr);
    EXPECT_EQ(defaults->find(kA)->host_dir, cwd_.string());
    EXPECT_EQ(defaults->find(kB)->host_dir, cwd_.string());
    EXPECT_FALSE(defaults->find(kA)->read_only);
    EXPECT_TRUE(defaults->find(kB)->read_only);
    EXPECT_EQ(defaults->find(kC), nullptr);

    clear();
    ::setenv("ZRK_DRIVE_C", "sub/", 1);
    ::setenv("ZRK_DRIVE_C_CAPACITY", "4k", 1);
    ::setenv("ZRK_DRIVE_P", drive_.c_str(), 1);
    ::setenv("ZRK_DRIVE_P_READONLY", "off", 1);
    std::optional<DriveMap> map = DriveMap::from_environment(cwd_.string(), error);
    ASSERT_TRUE(map.has_value()) << error;
    // Mapping other letters switches the defaults off, so A: is gone here.
    EXPECT_EQ(map->find(kA), nullptr);
    ASSERT_NE(map->find(kC), nullptr);
    // A relative directory is taken from the working directory passed in, and the trailing slash
    // is dropped.
    EXPECT_EQ(map->find(kC)->host_dir, (cwd_ / "sub").string());
    // The suffix k multiplies by 1024: 4k is 4096 bytes.
    EXPECT_EQ(map->find(kC)->capacity_bytes, std::optional<std::uint64_t>(4096));
    ASSERT_NE(map->find(15), nullptr);
    EXPECT_EQ(map->find(15)->host_dir, drive_.string());
    EXPECT_FALSE(map->find(15)->capacity_bytes.has_value());
    EXPECT_FALSE(map->find(15)->read_only);

    // A value that means nothing stops the start, and the message names the
    // variable, also for a drive that is not mapped.
    for (const auto& [key, value] :
         {std::pair{"ZRK_DRIVE_P_CAPACITY", "lots"}, std::pair{"ZRK_DRIVE_K_READONLY", "maybe"}}) {
        ::setenv(key, value, 1);
        // Cleared so that the message of the previous pass cannot satisfy the check below.
        error.clear();
        EXPECT_FALSE(DriveMap::from_environment(cwd_.string(), error).has_value()) << key;
        // Searching backwards from position 0 can match only at the start, so the message must
        // begin with the variable and its value, as in "ZRK_DRIVE_P_CAPACITY=lots: ".
        EXPECT_EQ(error.rfind(std::string(key) + "=" + value + ": ", 0), 0u) << error;
        ::unsetenv(key);
    }
    clear();

    // A mapped drive whose directory is missing is not ready.
    const Dos dos(std::move(*map), cwd_.string());
    EXPECT_TRUE(dos.drive_ready(15));
    // C: points to cwd/sub, which no step here creates.
    EXPECT_FALSE(dos.drive_ready(kC));
    EXPECT_FALSE(dos.drive_ready(kA));
    // The device code of a mapped drive is 0x80 plus its number: P: is 15 and gives 0x8F. A drive
    // without a mapping gives 0.
    EXPECT_EQ(dos.device_code(15), 0x8F);
    EXPECT_EQ(dos.device_code(kA), 0);
    // The way back needs the mapping and not a ready drive: 0x82 gives C: although its folder is
    // missing. 0x80 would be A:, which is not mapped, so it gives -2, as 0 does.
    EXPECT_EQ(dos.drive_for_device_code(0x82), kC);
    EXPECT_EQ(dos.drive_for_device_code(0x80), -2);
    EXPECT_EQ(dos.drive_for_device_code(0), -2);
}

}  // namespace
}  // namespace zrk

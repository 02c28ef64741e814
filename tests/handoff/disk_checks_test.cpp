#include "handoff/disk_checks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace zrk {
namespace {

using test::TempDir;

// Drives: A: and B: writable, C: read-only, D: full, E: mapped to a missing
// directory; every other drive unmapped.
class DiskChecks : public ::testing::Test {
protected:
    DiskChecks() : machine(make_drives(), a.path()), s(machine) {
        machine.fill_device_code_table();
        std::string error;
        EXPECT_TRUE(machine.helper().load(helper::build_image(), error)) << error;
        s.DRIVE = "B:";
        test::write_text(b.file("SONG.ZRK"), "x");
        test::write_text(a.file("OTHER.ZRK"), "y");
        std::filesystem::create_directory(b.file("DATA"));
        test::write_text(d.file("FILL.BIN"), std::string(2048, 'z'));
    }

    DriveMap make_drives() {
        DriveMap map;
        map.set(0, {a.path(), false, std::nullopt});
        map.set(1, {b.path(), false, std::nullopt});
        map.set(2, {c.path(), true, std::nullopt});
        map.set(3, {d.path(), false, 2048});
        map.set(4, {a.path() + "/missing", false, std::nullopt});
        return map;
    }

    void check(const std::string& op) {
        s.OP = op;
        CheckDiskForWrite(s);
    }

    TempDir a, b, c, d;
    Machine machine;
    Session s;
};

TEST_F(DiskChecks, OutcomesOfTheWriteChecks) {
    struct Case {
        std::string op;
        int er;
    };
    const std::vector<Case> cases = {
        {"B:SONG.ZRK", 0},            // exists: the overwrite question follows
        {"B:song.zrk", 0},            // names match whatever the case
        {"B:NEW.ZRK", 53},            // a new file may be written
        {"SONG.ZRK", 0},              // no prefix: DRIVE's drive
        {"B:\\DATA\\NEW.ZRK", 53},
        {"B:\\NOPE\\NEW.ZRK", 76},    // path not found
        {"C:SONG.ZRK", 61},           // write protected
        {"D:SONG.ZRK", 68},           // full: stops before the write probe
        {"F:SONG.ZRK", 62},           // unmapped: not ready
        {"E:SONG.ZRK", 62},           // mapped to a directory that is not there
    };
    for (const auto& c : cases) {
        check(c.op);
        EXPECT_EQ(s.ER, c.er) << c.op;
    }
}

TEST_F(DiskChecks, NameWithAPrefixKeepsItAndANameWithoutGetsDrive) {
    check("B:SONG.ZRK");
    EXPECT_EQ(s.ER, 0);
    EXPECT_EQ(s.OPN, std::string("B:SONG.ZRK") + '\0');

    s.DRIVE = "A:";
    check("OTHER.ZRK");
    EXPECT_EQ(s.ER, 0);
    EXPECT_EQ(s.OPN, std::string("A:OTHER.ZRK") + '\0');
    EXPECT_EQ(machine.helper().peek(helper::kCellDriveNumber), 1);  // A: counts from 1 here
    EXPECT_EQ(machine.helper().peek_text(helper::kCellName), "A:OTHER.ZRK");
    // The probe leaves nothing behind.
    EXPECT_FALSE(test::file_exists(a.file("ZRKTEMPX.$$$")));
}

TEST_F(DiskChecks, ExistenceAndReadiness) {
    s.OPN = std::string("B:*.ZRK") + '\0';
    CheckFileExists(s);
    EXPECT_EQ(s.S, 0);
    s.OPN = std::string("B:*.MDC") + '\0';
    CheckFileExists(s);
    EXPECT_EQ(s.S, 18);
    s.OPN = std::string("B:\\NOPE\\*.*") + '\0';
    CheckFileExists(s);
    EXPECT_EQ(s.S, 2);

    for (const auto& [name, ready] : std::vector<std::pair<std::string, bool>>{
             {"A:X", true}, {"B:X", true}, {"F:X", false}, {"X", true}}) {
        s.OPN = name + '\0';
        CheckDriveReady(s);
        EXPECT_EQ(s.S == 0, ready) << name;
    }
}

TEST_F(DiskChecks, FreeSpaceAndItsRecheck) {
    s.OPN = "D:X";
    CheckFreeSpace(s);
    EXPECT_EQ(s.S, 0);
    s.OPN = "B:X";
    CheckFreeSpace(s);
    EXPECT_NE(s.S, 0);
    // The recheck uses the drive the last check named, not OPN.
    s.OPN = "D:X";
    RecheckFreeSpace(s);
    EXPECT_NE(s.S, 0);
    std::filesystem::remove(d.file("FILL.BIN"));
    s.OPN = "D:X";
    CheckFreeSpace(s);
    EXPECT_EQ(s.S, 2);  // two whole clusters free
}

TEST_F(DiskChecks, ALetterBelowAFallsBackToDrive) {
    // "@" is below "A" for the drive test, which counts A: from 0 ...
    s.OPN = std::string("@:X") + '\0';
    CheckDriveReady(s);
    EXPECT_EQ(s.OPN, "B:");
    EXPECT_EQ(s.DD, 1);
    EXPECT_EQ(s.S, 0);
    // ... but names the current drive for the free-space test, which counts
    // A: from 1; only a character below "@" falls back there.
    s.OPN = std::string("@:X") + '\0';
    CheckFreeSpace(s);
    EXPECT_EQ(s.DD, 0);
    s.OPN = std::string("1:X") + '\0';
    CheckFreeSpace(s);
    EXPECT_EQ(s.OPN, "B:");
    EXPECT_EQ(machine.helper().peek(helper::kCellDriveNumber), 2);
}

}  // namespace
}  // namespace zrk

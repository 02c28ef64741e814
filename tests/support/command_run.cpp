/*
 * Plays one command through the companion inside the test process. The constructor prepares a
 * working directory and two drives; run() writes the state out, builds a marked machine, attaches
 * a scripted host and starts the companion. read_back() and the dump checks then read files from
 * the working and dump directories, so they belong after run().
 */
#include "support/command_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "companion/run.h"
#include "handoff/handoff_files.h"

namespace zrk::test {

CommandRun::CommandRun(std::int16_t command_code) : code(command_code) {
    setup_work_dir(work.path());
    drives.set(0, DriveConfig{work.path(), false, std::nullopt});
    drives.set(1, DriveConfig{disk.path(), false, std::nullopt});
    in.DRIVE = "B:";
    in.EXT = "ZRK";
    in.MOUSEX = 320;
    in.MOUSEY = 200;
}

ProgramEnd CommandRun::run(const std::string& script, const HostMaker& make_host) {
    in.Q_W = code;
    write_handoff_files(in, work.path());
    machine = std::make_unique<Machine>(drives, work.path());
    machine->memory().write_u8(kHandOffByte, kStartMark);
    machine->fill_device_code_table();
    std::vector<ScriptAction> actions;
    std::string error;
    // ASSERT_TRUE needs a void function, so a bad script is only recorded as a failure here and
    // the run goes on.
    EXPECT_TRUE(parse_script(script, actions, error)) << error;
    host = make_host ? make_host(std::move(actions), dumps.path())
                     : std::make_unique<HeadlessHost>(std::move(actions), dumps.path());
    // The machine gets a plain pointer; the member keeps the host alive, and tests can look at it
    // after the run.
    machine->attach_host(host.get());
    return run_companion(*machine, work.file("MACHINE.RAM"));
}

void CommandRun::read_back() {
    std::string error;
    ASSERT_TRUE(ParseHandOffState(read_bytes(work.file(kStateFileName)), back, error)) << error;
    ASSERT_TRUE(ParseNoteListImage(read_bytes(work.file(kTrack0ImageName)), back.A, error))
        << error;
    ASSERT_TRUE(ParseNoteListImage(read_bytes(work.file(kTrack1ImageName)), back.B, error))
        << error;
}

std::vector<std::string> CommandRun::disk_entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(disk.path())) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string CommandRun::dump_row(const std::string& name, int row, const char* kind) const {
    std::istringstream text(read_text(dumps.file(name + kind)));
    std::string line;
    for (int r = 0; r <= row; ++r) std::getline(text, line);
    // Fixing the width at 80 lets callers cut out columns 25 or 28 even from a short or missing
    // row.
    line.resize(80, ' ');
    return line;
}

void CommandRun::expect_strip(const std::string& dump, const std::string& message) const {
    std::string strip = "   " + message;
    // The strip is 30 cells from column 25: three blanks, then up to 27 characters of message; a
    // longer one is cut.
    strip.resize(30, ' ');
    EXPECT_EQ(dump_row(dump, 15).substr(25, 30), strip) << dump;
    EXPECT_EQ(dump_row(dump, 15, ".attr").substr(25, 30), std::string(30, 'R')) << dump;
}

}  // namespace zrk::test

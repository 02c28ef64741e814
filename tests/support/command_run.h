// One in-process run of the companion for a command on a fresh working
// directory, which is drive A: and the current directory. Drive B: has a
// directory of its own, so that a capacity counts only the files on it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontends/headless.h"
#include "handoff/session.h"
#include "support/test_support.h"

namespace zrk::test {

// Script lines for the SAVE and MAKE dialogs: the field opens with "B:" and
// the cursor on its first character in insert mode.
inline const std::string kAfterDrive = "key RIGHT RIGHT\n";
inline const std::string kClickYes = "click 362 247\n";
inline const std::string kClickThird = "click 410 247\n";  // EXIT, or N O in the question
inline const std::string kNameSong = kAfterDrive + "type SONG\n" + kClickYes;

using HostMaker =
    std::function<std::unique_ptr<HeadlessHost>(std::vector<ScriptAction>, const std::string& dump_dir)>;

class CommandRun {
public:
    explicit CommandRun(std::int16_t command_code);

    // Hands the state of `in` over with the command code and runs the
    // companion with the script as its input.
    ProgramEnd run(const std::string& script, const HostMaker& make_host = {});
    // Reads the state and the note lists written back into `back`.
    void read_back();
    // The host names on drive B:, sorted.
    std::vector<std::string> disk_entries() const;
    // One row of a screen dump's text, or of its attribute letters; a dump
    // that was never written reads as a blank row.
    std::string dump_row(const std::string& name, int row, const char* kind = ".txt") const;
    // The message strip of row 15 shows the message in reverse and blink.
    void expect_strip(const std::string& dump, const std::string& message) const;
    // The 23 cells of the name field.
    std::string field(const std::string& dump) const { return dump_row(dump, 13).substr(28, 23); }

    std::int16_t code;
    TempDir work;
    TempDir disk;
    TempDir dumps;
    DriveMap drives;
    Machine scratch{DriveMap{}, "/tmp"};
    Session in{scratch};
    std::unique_ptr<Machine> machine;
    std::unique_ptr<HeadlessHost> host;
    Machine other{DriveMap{}, "/tmp"};
    Session back{other};
};

}  // namespace zrk::test

// A LOAD run of the companion, in-process, on a real working directory: the
// editor's state written into the hand-off files, the start mark set, a
// headless script as the user's input, and what came back afterwards (the
// hand-off files, the screen, the machine's memory). Shared by the tests of
// the load dialog, the directory browser and score loading.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "companion/run.h"
#include "frontends/headless.h"
#include "frontends/script.h"
#include "handoff/handoff_files.h"
#include "handoff/session.h"
#include "machine/listing.h"
#include "machine/machine.h"
#include "support/test_support.h"

namespace zrk::test {

// Pixel positions of the dialog's buttons, inside their boxes.
inline constexpr int kDirX = 218;
inline constexpr int kYesX = 362;
inline constexpr int kExitX = 410;
inline constexpr int kButtonY = 247;

inline std::string click_dir() {
    return "click " + std::to_string(kDirX) + " " + std::to_string(kButtonY) + "\n";
}
inline std::string click_yes() {
    return "click " + std::to_string(kYesX) + " " + std::to_string(kButtonY) + "\n";
}
inline std::string click_exit() {
    return "click " + std::to_string(kExitX) + " " + std::to_string(kButtonY) + "\n";
}

// Script lines that empty the 23-character name field: the cursor opens on
// the first position, and DEL there deletes under it.
inline std::string clear_field() {
    std::string line = "key";
    for (int i = 0; i < 23; ++i) line += " DEL";
    return line + "\n";
}

// Script lines that replace the field's text by `text`.
inline std::string replace_field(const std::string& text) {
    return clear_field() + "type " + text + "\n";
}

// The characters of `count` text cells from (col, row), as they stand.
inline std::string screen_cells(const Machine& m, int col, int row, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out.push_back(static_cast<char>(m.ReadCellChar(col + i, row)));
    return out;
}

inline std::string trimmed_right(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The "click X Y" line that picks the entry named `base` and `ext` from the
// listing of `pattern`, as the machine prints it from row 1 on (no entry
// named twice, the listing short enough not to scroll). An entry that is not
// listed fails the test and gives an empty line.
inline std::string click_entry(const Dos& dos, const std::string& pattern, const std::string& base,
                               const std::string& ext = "") {
    const std::vector<std::string> lines = format_directory_listing(dos, pattern);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        for (const int slot : {0, 40}) {
            std::string line = lines[i];
            line.resize(80, ' ');
            if (trimmed_right(line.substr(static_cast<std::size_t>(slot), 8)) == base &&
                trimmed_right(line.substr(static_cast<std::size_t>(slot) + 9, 3)) == ext) {
                const int row = static_cast<int>(i) + 1;
                return "click " + std::to_string(slot == 0 ? 20 : 340) + " " +
                       std::to_string(16 * row + 8) + "\n";
            }
        }
    }
    ADD_FAILURE() << base << "." << ext << " is not in the listing of " << pattern;
    return "";
}

// The state as it came back in the hand-off files.
struct HandedBack {
    Machine machine{DriveMap{}, "/tmp"};
    Session s{machine};
};

class LoadRun {
public:
    LoadRun() : machine(drives_on(dir.path()), dir.path()) { setup_work_dir(dir.path()); }

    // Writes the hand-off files of a LOAD with DRIVE "B:" and EXT "ZRK", after
    // `fill` has set the rest of the state.
    void hand_over(const std::function<void(Session&)>& fill = {}) {
        Machine scratch{DriveMap{}, "/tmp"};
        Session in{scratch};
        in.Q_W = 2;
        in.DRIVE = "B:";
        in.EXT = "ZRK";
        in.MOUSEX = 320;
        in.MOUSEY = 200;
        if (fill) fill(in);
        write_handoff_files(in, dir.path());
    }

    ProgramEnd run(const std::string& script) {
        machine.memory().write_u8(kHandOffByte, kStartMark);
        machine.fill_device_code_table();
        std::vector<ScriptAction> actions;
        std::string error;
        EXPECT_TRUE(parse_script(script, actions, error)) << error;
        action_count_ = actions.size();
        host = std::make_unique<HeadlessHost>(std::move(actions), dir.path());
        machine.attach_host(host.get());
        return run_companion(machine, dir.file("MACHINE.RAM"));
    }

    // True when the run ended waiting for input after the whole script was
    // used; a wait that never came true ends a run the same way, early.
    bool waits_after_script(const ProgramEnd& end) const {
        return end.kind == ProgramEnd::Kind::kNoMoreInput && host &&
               host->actions_done() == action_count_;
    }

    // The name field's text, trailing blanks removed.
    std::string field() const { return trimmed_right(screen_cells(machine, 28, 13, 23)); }
    std::string row(int r) const { return screen_cells(machine, 0, r, 80); }

    // The hand-off files written back, read as the editor reads them.
    std::unique_ptr<HandedBack> handed_back() const {
        auto back = std::make_unique<HandedBack>();
        std::string error;
        if (!ParseHandOffState(read_bytes(dir.file(kStateFileName)), back->s, error) ||
            !ParseNoteListImage(read_bytes(dir.file(kTrack0ImageName)), back->s.A, error) ||
            !ParseNoteListImage(read_bytes(dir.file(kTrack1ImageName)), back->s.B, error)) {
            ADD_FAILURE() << "the hand-off files cannot be read back: " << error;
        }
        return back;
    }

    std::vector<std::vector<std::uint8_t>> handoff_files() const {
        return {read_bytes(dir.file(kStateFileName)), read_bytes(dir.file(kTrack0ImageName)),
                read_bytes(dir.file(kTrack1ImageName))};
    }

    TempDir dir;
    Machine machine;
    std::unique_ptr<HeadlessHost> host;

private:
    std::size_t action_count_ = 0;
};

}  // namespace zrk::test

// What the window's title and the terminal's status lines say: the keys,
// where the pointer stands, and after a drive's refusal the setting that may
// help, by the variable's name.
#include "frontends/key_hints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/buttons.h"
#include "support/companion_fixture.h"

namespace zrk {
namespace {

using Reason = DriveRefusal::Reason;

TEST(KeyHints, EachRefusalNamesTheVariableThatMayHelp) {
    DriveMap map;
    map.set(2, DriveConfig{"/nowhere/songs", false, std::nullopt});
    const Dos dos(std::move(map), "/tmp");
    struct Case {
        DriveRefusal refusal;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {{'K' - 'A', Reason::kNotMapped, 1}, {"K:", "ZRK_DRIVE_K="}},
        {{1, Reason::kReadOnly, 1}, {"B:", "read-only", "ZRK_DRIVE_B_READONLY=0"}},
        {{2, Reason::kFolderMissing, 1}, {"C:", "/nowhere/songs", "ZRK_DRIVE_C"}},
        {{25, Reason::kNoSuchDrive, 1}, {"A: to P:"}},
    };
    for (const Case& c : cases) {
        const std::string hint = drive_refusal_hint(dos, c.refusal);
        for (const std::string& part : c.said)
            EXPECT_NE(hint.find(part), std::string::npos) << hint << " lacks " << part;
    }
}

class KeyHintsTest : public test::CompanionFixture {};

TEST_F(KeyHintsTest, TitleAndStatusLinesFollowThePointerAndTheLastRefusal) {
    OpenCommandDialog(s, "LOAD", DialogButtons::kDirYesExit, 386, 170);
    s.CTRL_LVL = kLevelYesExitDir;
    // Over nothing: the keys alone.
    EXPECT_EQ(window_title(machine),
              "zrkfile - Tab / Shift-Tab: pointer, F2 or Ctrl-Space: click, F11: full screen");
    EXPECT_EQ(terminal_status_lines(machine, 2),
              std::vector<std::string>{
                  "Tab / Shift-Tab: pointer, F2 or Ctrl-Space: click, Ctrl-Z: suspend"});
    EXPECT_TRUE(terminal_status_lines(machine, 0).empty());
    // On a button, by its label.
    machine.PointerMoveTo(218, 248);
    EXPECT_NE(window_title(machine).find(" - pointer on DIR - Tab"), std::string::npos)
        << window_title(machine);
    machine.PointerMoveTo(410, 248);
    EXPECT_EQ(terminal_status_lines(machine, 1).front().rfind("pointer on EXIT | Tab", 0), 0u);
    // After a refusal its hint comes first in the title, on a line of its
    // own where two fit, and before the rest where one does.
    machine.dos().note_drive_not_ready('K' - 'A');
    EXPECT_EQ(window_title(machine).rfind("zrkfile - K: is not mapped", 0), 0u)
        << window_title(machine);
    const std::vector<std::string> two = terminal_status_lines(machine, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].rfind("pointer on EXIT", 0), 0u);
    EXPECT_NE(two[1].find("ZRK_DRIVE_K"), std::string::npos);
    const std::vector<std::string> one = terminal_status_lines(machine, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].rfind("K: is not mapped", 0), 0u) << one[0];
    // A hidden pointer stands nowhere.
    machine.PointerHide();
    EXPECT_EQ(window_title(machine).find("pointer on"), std::string::npos);
}

}  // namespace
}  // namespace zrk

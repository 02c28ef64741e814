// The keys that work the machine's pointer: which places each screen offers,
// how the keys step through them, and that the dialogs take a key click as
// the mouse click it stands for.
#include "frontends/pointer_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/buttons.h"
#include "dialogs/edit_field.h"
#include "load/directory_browser.h"
#include "support/companion_fixture.h"

namespace zrk {
namespace {

class PointerKeysTest : public test::CompanionFixture {
protected:
    void open_dialog(DialogButtons buttons) {
        OpenCommandDialog(s, buttons == DialogButtons::kDirYesExit ? "LOAD" : "SAVE", buttons, 386,
                          170);
        s.CTRL_LVL = buttons == DialogButtons::kDirYesExit ? kLevelYesExitDir : kLevelYesExit;
        ButtonHover(s);  // the normal redraw that every poll of the field makes
    }
    void print(int col, int row, int code, std::string_view text) {
        machine.Locate(col, row);
        machine.SetTextAttr(code);
        machine.PrintText(text);
        machine.SetTextAttr(0);
    }
    // A listing as the browser shows it: the header in row 1, entries from
    // row 2 on, two a row, and the free-space line.
    void show_listing() {
        machine.ClearText();
        print(0, 1, 0, " Directory of B:\\");
        print(0, 2, 0, "SONG     ZRK      1234  26/12/20");
        print(40, 2, 0, "DATA         <DIR>     26/12/20");
        print(0, 3, 0, "..           <DIR>     26/12/20");
        print(0, 4, 0, "  1234567 bytes free");
    }
    std::vector<std::pair<int, int>> points() const {
        std::vector<std::pair<int, int>> out;
        for (const PointerTarget& t : pointer_targets(machine.text())) out.emplace_back(t.x, t.y);
        return out;
    }
    std::pair<int, int> after(PointerKey key) {
        apply_pointer_key(machine, latch, key);
        return {machine.pointer().x(), machine.pointer().y()};
    }
    ButtonLatch latch;
};

TEST_F(PointerKeysTest, EachScreenOffersThePlacesThatTakeAClick) {
    // Every button place is one that the dialogs' own hit tests take as that
    // button, in its label's cells.
    open_dialog(DialogButtons::kDirYesExit);
    const std::vector<PointerTarget> load = pointer_targets(machine.text());
    ASSERT_EQ(load.size(), 3u);
    EXPECT_TRUE(over_dir(load[0].x));
    EXPECT_TRUE(over_yes(load[1].x));
    EXPECT_TRUE(click_third(load[2].x));
    for (const PointerTarget& t : load) {
        EXPECT_TRUE(in_button_row(t.y));
        EXPECT_EQ(t.y / 16, kButtonRow);
        // The box is the whole click range and no more.
        EXPECT_TRUE(t.contains(t.left, t.y) && t.contains(t.right, t.y));
    }
    EXPECT_TRUE(over_dir(load[0].left) && over_dir(load[0].right) && !over_dir(load[0].left - 1) &&
                !over_dir(load[0].right + 1));
    EXPECT_TRUE(over_yes(load[1].left) && over_yes(load[1].right) && !over_yes(load[1].left - 1) &&
                !over_yes(load[1].right + 1));
    EXPECT_TRUE(click_third(load[2].left) && click_third(load[2].right) &&
                !click_third(load[2].left - 1) && !click_third(load[2].right + 1));
    EXPECT_EQ(machine.ReadCellChar(load[0].x / 8, kButtonRow), 'I');  // of DIR
    EXPECT_EQ(machine.ReadCellChar(load[1].x / 8, kButtonRow), 'E');  // of YES
    EXPECT_EQ(machine.ReadCellChar(load[2].x / 8, kButtonRow), 'X');  // of EXIT

    // SAVE and MAKE write DIR hidden: no place there.
    machine.ClearText();
    open_dialog(DialogButtons::kYesExit);
    EXPECT_EQ(points(),
              (std::vector<std::pair<int, int>>{{load[1].x, load[1].y}, {load[2].x, load[2].y}}));

    // The overwrite question's labels, a highlighted one among them.
    print(44, 15, 0, "YES   N O ");
    print(50, 15, 4, "N O");
    EXPECT_EQ(points().size(), 2u);

    // An error message over the button row leaves nothing to click.
    print(25, 15, 6, std::string(30, ' '));
    print(28, 15, 6, "Disk full.");
    EXPECT_TRUE(points().empty());

    // The listing: every slot that holds an entry, in reading order, with
    // the pointer put on the entry's name.
    show_listing();
    EXPECT_EQ(points(), (std::vector<std::pair<int, int>>{{8, 40}, {328, 40}, {8, 56}}));
    for (const PointerTarget& t : pointer_targets(machine.text())) {
        // The browser takes the slot by x below or from 320 and y / 16.
        EXPECT_EQ(t.left, t.x < 320 ? 0 : 320);
        EXPECT_EQ(t.right, t.left + 319);
    }
    // The no-data message alone on a cleared screen: nothing to step to (a
    // click anywhere goes on).
    machine.ClearText();
    print(0, 23, 0, "]]] No data file, please click mouse left button. [[[");
    EXPECT_TRUE(points().empty());
}

TEST_F(PointerKeysTest, TheKeysStepThroughThePlacesAndWrapRound) {
    open_dialog(DialogButtons::kDirYesExit);
    const std::vector<std::pair<int, int>> p = points();
    // From above the buttons: forward from the first, backward from the
    // last; from a place to the next, round at the ends.
    EXPECT_EQ(after(PointerKey::kNext), p[0]);
    EXPECT_EQ(after(PointerKey::kNext), p[1]);
    EXPECT_EQ(after(PointerKey::kNext), p[2]);
    EXPECT_EQ(after(PointerKey::kNext), p[0]);
    EXPECT_EQ(after(PointerKey::kPrevious), p[2]);
    machine.PointerMoveTo(386, 170);
    EXPECT_EQ(after(PointerKey::kPrevious), p[2]);
    // Between YES and the third button, where the overwrite question puts
    // the pointer: forward to the third, backward to YES.
    machine.PointerMoveTo(380, 240);
    EXPECT_EQ(after(PointerKey::kNext), p[2]);
    machine.PointerMoveTo(380, 240);
    EXPECT_EQ(after(PointerKey::kPrevious), p[1]);

    // In the listing the browser's start position is on the first entry.
    show_listing();
    machine.PointerMoveTo(8, 32);
    EXPECT_EQ(after(PointerKey::kNext), std::make_pair(328, 40));
    EXPECT_EQ(after(PointerKey::kNext), std::make_pair(8, 56));
    EXPECT_EQ(after(PointerKey::kNext), std::make_pair(8, 40));

    // Nothing to step to: the pointer stays.
    machine.ClearText();
    machine.PointerMoveTo(100, 100);
    EXPECT_EQ(after(PointerKey::kNext), std::make_pair(100, 100));

    // A click holds the left button for the program's two button reads.
    apply_pointer_key(machine, latch, PointerKey::kClick);
    EXPECT_TRUE(machine.pointer().button(1));
    latch.after_button_read(machine.pointer());
    latch.after_button_read(machine.pointer());
    EXPECT_FALSE(machine.pointer().button(1));
}

TEST_F(PointerKeysTest, TheFieldEndsWithTheButtonTheKeysClicked) {
    struct Case {
        DialogButtons buttons;
        int steps;  // Tab presses before the click
        int q;
    };
    const std::vector<Case> cases = {
        {DialogButtons::kDirYesExit, 1, kButtonDir},
        {DialogButtons::kDirYesExit, 2, kButtonYes},
        {DialogButtons::kDirYesExit, 3, kButtonThird},
        {DialogButtons::kYesExit, 1, kButtonYes},
        {DialogButtons::kYesExit, 2, kButtonThird},
        // Round past the last button to the first again.
        {DialogButtons::kYesExit, 3, kButtonYes},
    };
    for (const Case& c : cases) {
        // A fresh script first: the hook of the case before must not see
        // this case's polls.
        script("");
        machine.ClearText();
        open_dialog(c.buttons);
        // The click of the case before is still held: a field ends at once
        // on a button held down.
        latch = ButtonLatch{};
        machine.pointer().set_button(1, false);
        int keys_given = 0;
        host().on_poll = [&](Machine& m, InputRead what, long polls) {
            if (what == InputRead::kButton) latch.after_button_read(m.pointer());
            // The keys come some polls into the edit, one a poll.
            if (polls < 10 || keys_given > c.steps) return;
            apply_pointer_key(m, latch,
                              keys_given < c.steps ? PointerKey::kNext : PointerKey::kClick);
            ++keys_given;
        };
        s.ARG = "B:";
        s.X_LOC = kNameFieldColumn;
        s.Y_LOC = kNameFieldRow;
        s.L_LOC = kNameFieldLength;
        EditField(s);
        EXPECT_EQ(s.Q, c.q) << c.steps;
        // The program saw no key: the field's text is as it opened.
        EXPECT_EQ(s.BUF.substr(0, 3), "B: ");
    }
}

}  // namespace
}  // namespace zrk

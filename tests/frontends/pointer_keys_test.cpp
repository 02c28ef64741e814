// The keys that work the machine's pointer: which places each screen offers,
// how the keys step through them by way of a point over nothing, what the
// dialogs highlight after any run of them, and that the dialogs take a key
// click as the mouse click it stands for.
#include "frontends/pointer_keys.h"

#include <gtest/gtest.h>

#include <random>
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
    // Where a key puts the pointer, once the program has read it at the
    // jump's point over nothing and the jump has landed.
    std::pair<int, int> after(PointerKey key) {
        keys.apply(machine, latch, key);
        keys.after_button_read();
        keys.before_read(machine);
        return {machine.pointer().x(), machine.pointer().y()};
    }
    // Hooks the keys into the program's reads as the frontends do.
    void hook_keys(const std::function<void(Machine&, InputRead, long)>& on_poll) {
        host().on_poll = [this, on_poll](Machine& m, InputRead what, long polls) {
            keys.before_read(m);
            on_poll(m, what, polls);
        };
        host().after_poll = [this](Machine& m, InputRead what) {
            if (what != InputRead::kButton) return;
            latch.after_button_read(m.pointer());
            keys.after_button_read();
        };
    }
    ButtonLatch latch;
    PointerKeys keys;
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
    // the pointer put on the entry's name, then the first blank slot after
    // them (not the free-space line, whose first cell is blank too).
    show_listing();
    EXPECT_EQ(points(), (std::vector<std::pair<int, int>>{{8, 40}, {328, 40}, {8, 56}, {328, 56}}));
    for (const PointerTarget& t : pointer_targets(machine.text())) {
        // The browser takes the slot by x below or from 320 and y / 16.
        EXPECT_EQ(t.left, t.x < 320 ? 0 : 320);
        EXPECT_EQ(t.right, t.left + 319);
        EXPECT_EQ(t.blank, t.y == 56 && t.x == 328);
    }
    // A full last row: the blank place is beside the free-space line.
    print(40, 3, 0, "DEMO     ZRK        7  26/12/20");
    EXPECT_EQ(points().back(), std::make_pair(328, 72));
    EXPECT_TRUE(pointer_targets(machine.text()).back().blank);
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

    // In the listing the browser's start position is on the first entry;
    // the blank row after the entries is a stop of its own.
    show_listing();
    machine.PointerMoveTo(8, 32);
    EXPECT_EQ(after(PointerKey::kNext), std::make_pair(328, 40));
    EXPECT_EQ(after(PointerKey::kNext), std::make_pair(8, 56));
    EXPECT_EQ(after(PointerKey::kNext), std::make_pair(328, 56));
    EXPECT_EQ(after(PointerKey::kNext), std::make_pair(8, 40));
    EXPECT_EQ(after(PointerKey::kPrevious), std::make_pair(328, 56));

    // Nothing to step to: the pointer stays.
    machine.ClearText();
    machine.PointerMoveTo(100, 100);
    EXPECT_EQ(after(PointerKey::kNext), std::make_pair(100, 100));

    // A click holds the left button for the program's two button reads.
    keys.apply(machine, latch, PointerKey::kClick);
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
        keys = PointerKeys{};
        int keys_given = 0;
        hook_keys([&](Machine& m, InputRead, long polls) {
            // The keys come some polls into the edit, one a poll.
            if (polls < 10 || keys_given > c.steps) return;
            keys.apply(m, latch, keys_given < c.steps ? PointerKey::kNext : PointerKey::kClick);
            ++keys_given;
        });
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

TEST_F(PointerKeysTest, EveryJumpPassesOverNothingBeforeItLands) {
    // Over nothing by the program's own tests: in the button row, outside
    // the hover ranges of every button (the third one's reaches past its
    // click range); in the listing, above the entry rows.
    auto over_nothing = [](const PointerTarget& t) {
        if (t.blank || t.gap_y / 16 <= 1) return true;
        return !in_button_row(t.gap_y) ||
               (!over_dir(t.gap_x) && !over_yes(t.gap_x) && !hover_third(t.gap_x));
    };
    const std::vector<std::pair<std::string, std::function<void()>>> screens = {
        {"LOAD", [&] { open_dialog(DialogButtons::kDirYesExit); }},
        {"SAVE", [&] { open_dialog(DialogButtons::kYesExit); }},
        {"overwrite question",
         [&] {
             open_dialog(DialogButtons::kYesExit);
             print(44, 15, 0, "YES   N O ");
         }},
        {"listing", [&] { show_listing(); }},
    };
    for (const auto& [name, show] : screens) {
        machine.ClearText();
        show();
        const std::vector<PointerTarget> targets = pointer_targets(machine.text());
        ASSERT_FALSE(targets.empty()) << name;
        for (const PointerTarget& t : targets) {
            EXPECT_TRUE(over_nothing(t)) << name << ": the gap of " << t.x << "," << t.y;
            for (const PointerTarget& other : targets)
                EXPECT_FALSE(other.contains(t.gap_x, t.gap_y)) << name;
        }
        // The pointer waits at the gap through reads that are no button
        // read, and lands at the read after the program's button read.
        machine.PointerMoveTo(386, 170);
        keys = PointerKeys{};
        keys.apply(machine, latch, PointerKey::kNext);
        EXPECT_EQ(std::make_pair(machine.pointer().x(), machine.pointer().y()),
                  std::make_pair(targets[0].gap_x, targets[0].gap_y))
            << name;
        keys.before_read(machine);
        EXPECT_TRUE(keys.jumping()) << name;
        keys.after_button_read();
        keys.before_read(machine);
        EXPECT_FALSE(keys.jumping()) << name;
        EXPECT_EQ(std::make_pair(machine.pointer().x(), machine.pointer().y()),
                  std::make_pair(targets[0].x, targets[0].y))
            << name;
    }
    // A loop that reads only keys never looks at the pointer: the jump
    // lands after a few reads all the same.
    keys.apply(machine, latch, PointerKey::kNext);
    for (int i = 0; i < PointerKeys::kMostReadsAtGap; ++i) keys.before_read(machine);
    EXPECT_TRUE(keys.jumping());
    keys.before_read(machine);
    EXPECT_FALSE(keys.jumping());
    // A key that comes while a jump waits goes on from where it lands.
    open_dialog(DialogButtons::kDirYesExit);
    const std::vector<std::pair<int, int>> p = points();
    machine.PointerMoveTo(386, 170);
    keys = PointerKeys{};
    keys.apply(machine, latch, PointerKey::kNext);
    EXPECT_EQ(after(PointerKey::kNext), p[1]);
}

// After any run of Tab and Shift-Tab in every dialog and in the overwrite
// question, exactly the label under the pointer is highlighted, as after a
// mouse moved there: the program's own hover rules redraw the row, no
// frontend draws on it.
TEST_F(PointerKeysTest, AfterAnyTabsOnlyTheLabelUnderThePointerIsHighlighted) {
    struct Label {
        int column;
        std::string text;
    };
    struct Dialog {
        std::string name;
        std::function<void()> run;
        std::vector<Label> labels;
    };
    auto edit = [&](std::string_view title, DialogButtons buttons) {
        return [&, title, buttons] {
            OpenCommandDialog(s, title, buttons, 386, 170);
            s.CTRL_LVL = buttons == DialogButtons::kDirYesExit ? kLevelYesExitDir : kLevelYesExit;
            s.ARG = "B:";
            s.X_LOC = kNameFieldColumn;
            s.Y_LOC = kNameFieldRow;
            s.L_LOC = kNameFieldLength;
            EditField(s);
        };
    };
    const std::vector<Dialog> dialogs = {
        {"SAVE", edit("SAVE", DialogButtons::kYesExit), {{44, "YES"}, {50, "EXIT"}}},
        {"MAKE", edit("MAKE", DialogButtons::kYesExit), {{44, "YES"}, {50, "EXIT"}}},
        {"LOAD",
         edit("LOAD", DialogButtons::kDirYesExit),
         {{26, "DIR"}, {44, "YES"}, {50, "EXIT"}}},
        {"overwrite question",
         [&] {
             OpenCommandDialog(s, "SAVE", DialogButtons::kYesExit, 386, 170);
             AskOverwrite(s);
         },
         {{44, "YES"}, {50, "N O"}}},
    };
    // Three Tabs (where every label used to stay highlighted), then runs of
    // both keys in a random order.
    std::vector<PointerKey> sequence(3, PointerKey::kNext);
    std::mt19937 random(26);
    for (int i = 0; i < 40; ++i)
        sequence.push_back(random() % 2 == 0 ? PointerKey::kNext : PointerKey::kPrevious);

    for (const Dialog& dialog : dialogs) {
        script("");
        machine.ClearText();
        latch = ButtonLatch{};
        keys = PointerKeys{};
        machine.pointer().set_button(1, false);
        s.IND = "EXIT";
        std::size_t given = 0;
        int button_reads = 0;
        bool clicked = false;
        std::string failures;
        hook_keys([&](Machine& m, InputRead what, long) {
            // Each key once the program has looked at the pointer where
            // the one before landed, twice.
            if (what != InputRead::kButton || keys.jumping() || button_reads < 3 || clicked) return;
            const std::optional<std::string> under =
                pointer_place_name(m.text(), m.pointer().x(), m.pointer().y());
            for (const Label& label : dialog.labels) {
                const bool highlighted =
                    all_attrs(label.column, kButtonRow, static_cast<int>(label.text.size()),
                              test::kReverseAttr);
                if (highlighted != (under == label.text)) {
                    failures += " after " + std::to_string(given) + " keys " + label.text +
                                (highlighted ? " highlighted;" : " not highlighted;");
                }
            }
            button_reads = 0;
            if (given < sequence.size()) {
                keys.apply(m, latch, sequence[given++]);
            } else {
                keys.apply(m, latch, PointerKey::kClick);
                clicked = true;
            }
        });
        host().after_poll = [&, inner = host().after_poll](Machine& m, InputRead what) {
            inner(m, what);
            if (what == InputRead::kButton) ++button_reads;
        };
        dialog.run();
        EXPECT_TRUE(clicked) << dialog.name;
        EXPECT_EQ(failures, "") << dialog.name;
    }
}

}  // namespace
}  // namespace zrk

#include "dialogs/buttons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/companion_fixture.h"

namespace zrk {
namespace {

using test::kHiddenAttr;
using test::kNormalAttr;
using test::kReverseAttr;

class ButtonsTest : public test::CompanionFixture {
protected:
    // The button row as a normal redraw leaves it, then one hover at (x, y).
    void hover_at(int x, int y, int level) {
        s.CTRL_LVL = static_cast<std::int16_t>(level);
        machine.PointerMoveTo(0, 0);
        ButtonHover(s);
        machine.PointerMoveTo(x, y);
        ButtonHover(s);
    }
    bool lit(int col, int count) const { return all_attrs(col, kButtonRow, count, kReverseAttr); }
    // Box outline pixels of colour 7 at the corners and edge midpoints.
    bool box_drawn(int x1, int y1, int x2, int y2) const {
        const int mx = (x1 + x2) / 2;
        const int my = (y1 + y2) / 2;
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{
                 {x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}, {mx, y1}, {mx, y2}, {x1, my}, {x2, my}}) {
            if (pixel(x, y) != 7) return false;
        }
        return pixel(mx, my) == 0;
    }
};

enum class Lit { kNone, kDir, kYes, kThird };

struct HoverCase {
    int x, y, level;
    Lit lit;
    int xp;  // XP after the hover
};

TEST_F(ButtonsTest, HoverLightsTheLabelUnderThePointerInItsHoverRange) {
    const std::vector<HoverCase> cases = {
        {349, 245, -1, Lit::kNone, 349},
        {350, 245, -1, Lit::kYes, 350},
        {375, 239, -1, Lit::kYes, 375},
        {375, 256, -1, Lit::kYes, 375},
        {360, 238, -1, Lit::kNone, 0},
        {360, 257, -1, Lit::kNone, 0},
        {386, 245, -1, Lit::kNone, 386},
        {398, 245, -1, Lit::kThird, 398},
        // The third button lights up to the right edge of the EXIT box.
        {424, 245, -1, Lit::kThird, 424},
        {431, 245, -1, Lit::kThird, 431},
        {432, 245, -1, Lit::kNone, 432},
        {220, 245, -1, Lit::kNone, 220},
        {206, 245, -2, Lit::kDir, 206},
        {231, 245, -2, Lit::kDir, 231},
        {232, 245, -2, Lit::kNone, 232},
        {220, 300, -2, Lit::kNone, 0},
    };
    for (const HoverCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "pointer at " << c.x << "," << c.y << " level " << c.level);
        machine.ClearText();
        hover_at(c.x, c.y, c.level);
        EXPECT_EQ(s.XP, c.xp);
        EXPECT_EQ(s.YP, c.y);
        EXPECT_EQ(s.LFT, 0);
        EXPECT_EQ(cells(44, kButtonRow, 10), "YES   EXIT");
        EXPECT_EQ(lit(44, 3), c.lit == Lit::kYes);
        EXPECT_EQ(lit(50, 4), c.lit == Lit::kThird);
        EXPECT_EQ(lit(26, 3), c.lit == Lit::kDir);
        EXPECT_EQ(attr(47, kButtonRow), kNormalAttr);
        EXPECT_EQ(cells(26, kButtonRow, 3), "DIR");
        if (c.lit == Lit::kNone) {
            // Where DIR is not live its cells hold the label, hidden.
            EXPECT_TRUE(all_attrs(26, kButtonRow, 3, c.level == -2 ? kNormalAttr : kHiddenAttr));
            EXPECT_TRUE(all_attrs(44, kButtonRow, 10, kNormalAttr));
        }
        EXPECT_EQ(machine.text().current_attr(), kNormalAttr);
    }
}

TEST_F(ButtonsTest, LeavingTheRowReturnsEveryLabelToNormalAndTheButtonIsRead) {
    hover_at(360, 245, -1);
    ASSERT_TRUE(lit(44, 3));
    machine.pointer().set_button(1, true);
    machine.PointerMoveTo(360, 300);
    ButtonHover(s);
    EXPECT_EQ(s.LFT, 1);
    EXPECT_EQ(s.XP, 0);
    EXPECT_TRUE(all_attrs(44, kButtonRow, 10, kNormalAttr));

    // The second entry judges XP and YP as they are, without reading the pointer.
    s.XP = 410;
    s.YP = 250;
    ButtonHoverFromRowTest(s);
    EXPECT_TRUE(lit(50, 4));
    EXPECT_EQ(s.LFT, 1);
}

struct ConfirmCase {
    int x, y;
    bool down;
    int q;  // 7 when Q is left as it was
};

TEST_F(ButtonsTest, ConfirmPollAnswersByTheClickRangesWhateverTheHeight) {
    const std::vector<ConfirmCase> cases = {
        {350, 100, true, 255}, {375, 399, true, 255}, {398, 0, true, 254},  {423, 245, true, 254},
        {349, 245, true, 7},   {376, 245, true, 7},   {397, 245, true, 7},  {424, 245, true, 7},
        {431, 245, true, 7},   {360, 245, false, 7},  {410, 245, false, 7},
    };
    for (const ConfirmCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "pointer at " << c.x << "," << c.y << (c.down ? " down" : " up"));
        machine.ClearText();
        s.CTRL_LVL = -1;
        s.Q = 7;
        machine.PointerMoveTo(c.x, c.y);
        machine.pointer().set_button(1, c.down);
        ConfirmPoll(s);
        EXPECT_EQ(s.Q, c.q);
        EXPECT_EQ(s.XP, c.x);
        if (!c.down) {
            // Without a press the labels are redrawn as the hover would.
            EXPECT_EQ(lit(44, 3), c.x == 360);
            EXPECT_EQ(lit(50, 4), c.x == 410);
        } else {
            EXPECT_EQ(cells(44, kButtonRow, 3), "   ") << "no redraw on a press";
        }
    }
}

TEST_F(ButtonsTest, SaveAndMakeDialogsDrawYesAndExitWithTheNarrowEdgeErased) {
    // An earlier overwrite question left the N O box, whose right edge at
    // x 424 lies inside the EXIT box.
    machine.DrawBox(397, 239, 424, 256, 7);
    OpenCommandDialog(s, "MAKE", DialogButtons::kYesExit, 384, 170);
    EXPECT_EQ(cells(25, 9, 4), "MAKE");
    EXPECT_TRUE(all_attrs(25, 9, 4, kReverseAttr));
    EXPECT_EQ(attr(29, 9), kNormalAttr);
    EXPECT_EQ(cells(26, 12, 9), "FILE NAME");
    EXPECT_EQ(cells(26, 13, 27), "[" + std::string(25, ' ') + "]");
    EXPECT_TRUE(all_attrs(26, 12, 27, kNormalAttr));
    EXPECT_TRUE(all_attrs(26, 13, 27, kNormalAttr));
    EXPECT_EQ(cells(44, kButtonRow, 10), "YES   EXIT");
    EXPECT_EQ(cells(26, kButtonRow, 3), "   ");
    EXPECT_TRUE(box_drawn(349, 239, 376, 256));
    EXPECT_TRUE(box_drawn(397, 239, 432, 256));
    EXPECT_EQ(pixel(424, 239), 7);
    for (int y = 240; y <= 255; ++y) EXPECT_EQ(pixel(424, y), 0) << "y " << y;
    EXPECT_EQ(pixel(220, 239), 0) << "no DIR box";
    EXPECT_TRUE(machine.pointer().visible());
    EXPECT_EQ(machine.PointerX(), 384);
    EXPECT_EQ(machine.PointerY(), 170);
    EXPECT_EQ(machine.text().current_attr(), kNormalAttr);
}

TEST_F(ButtonsTest, LoadDialogDrawsDirYesAndExit) {
    OpenCommandDialog(s, "LOAD", DialogButtons::kDirYesExit, 386, 170);
    EXPECT_EQ(cells(25, 9, 4), "LOAD");
    EXPECT_TRUE(all_attrs(25, 9, 4, kReverseAttr));
    EXPECT_EQ(cells(26, kButtonRow, 3), "DIR");
    EXPECT_TRUE(all_attrs(26, kButtonRow, 3, kNormalAttr));
    EXPECT_EQ(cells(44, kButtonRow, 10), "YES   EXIT");
    EXPECT_TRUE(box_drawn(205, 239, 232, 256));
    EXPECT_TRUE(box_drawn(349, 239, 376, 256));
    EXPECT_TRUE(box_drawn(397, 239, 432, 256));
    EXPECT_EQ(pixel(424, 248), 0);
    EXPECT_TRUE(machine.pointer().visible());
    EXPECT_EQ(machine.PointerX(), 386);
    EXPECT_EQ(machine.PointerY(), 170);
}

class OverwriteTest : public ButtonsTest {
protected:
    void SetUp() override {
        OpenCommandDialog(s, "SAVE", DialogButtons::kYesExit, 386, 170);
        // The YES click that led to the question is still held.
        machine.PointerMoveTo(360, 245);
        machine.pointer().set_button(1, true);
    }
};

TEST_F(OverwriteTest, QuestionIsLaidOutCellByCellBeforeTheFirstPoll) {
    script("up\nclick 410 300");
    bool seen = false;
    host().on_poll = [&](Machine& m, InputRead, long) {
        if (seen) return;
        seen = true;
        EXPECT_EQ(m.PointerX(), 380);
        EXPECT_EQ(m.PointerY(), 240);
        EXPECT_EQ(m.beep_count(), 1);
        EXPECT_EQ(cells(25, 14, 30), "   File already exist.        ");
        EXPECT_TRUE(all_attrs(25, 14, 30, kReverseAttr));
        EXPECT_EQ(cells(31, 15, 10), "Overwrite?");
        EXPECT_EQ(cells(44, 15, 10), "YES   N O ");
        EXPECT_TRUE(all_attrs(31, 15, 23, kNormalAttr));
    };
    AskOverwrite(s);
    ASSERT_TRUE(seen);
    EXPECT_EQ(s.Q, kButtonThird);
    EXPECT_EQ(s.IND, "EXIT");
    EXPECT_EQ(s.CTRL_LVL, kLevelYesExit);
    EXPECT_EQ(machine.beep_count(), 1);
    // The narrow N O box, and nothing left of the EXIT box right of it.
    EXPECT_TRUE(box_drawn(349, 239, 376, 256));
    EXPECT_TRUE(box_drawn(397, 239, 424, 256));
    for (int x = 425; x <= 432; ++x) {
        EXPECT_EQ(pixel(x, 239), 0) << "x " << x;
        EXPECT_EQ(pixel(x, 256), 0) << "x " << x;
    }
    EXPECT_EQ(pixel(432, 248), 0);
    // While it was polled the third label read "N O"; the hover at rest
    // between the buttons redrew it so, leaving the cell after it blank.
    EXPECT_EQ(cells(44, 15, 10), "YES   N O ");
    EXPECT_EQ(attr(26, 15), kHiddenAttr);

    // The next normal redraw of the dialog shows EXIT again.
    machine.PointerMoveTo(300, 100);
    ButtonHover(s);
    EXPECT_EQ(cells(44, 15, 10), "YES   EXIT");
}

TEST_F(OverwriteTest, OnlyANewClickInAnAnswerRangeAnswers) {
    struct Answer {
        const char* script;
        int q;
    };
    const std::vector<Answer> cases = {
        {"up\nclick 360 100", kButtonYes},
        {"up\nclick 400 399", kButtonThird},
        // Clicks outside both click ranges, the wide EXIT edge among them.
        {"up\nclick 424 245\nclick 386 245\nclick 200 245\nclick 370 245", kButtonYes},
        // The right button does not answer.
        {"up\nmove 360 245\ndown right\nup right\nclick 420 245", kButtonThird},
    };
    for (const Answer& c : cases) {
        SCOPED_TRACE(c.script);
        SetUp();
        script(c.script);
        s.Q = 13;
        AskOverwrite(s);
        EXPECT_EQ(s.Q, c.q);
        EXPECT_EQ(s.IND, "EXIT");
    }
}

TEST_F(OverwriteTest, WaitsForTheHeldButtonBeforeAndAfterTheAnswer) {
    // Still held from the click that led here, and dragged over YES: not an
    // answer.
    script("move 360 100");
    EXPECT_TRUE(test::waits_for_more_input([&] { AskOverwrite(s); }));
    EXPECT_EQ(s.Q, 0);
    SetUp();
    script("move 360 100\nup\nclick 410 300");
    AskOverwrite(s);
    EXPECT_EQ(s.Q, kButtonThird);

    // Pressed on N O and held: answered, but not back until released, so the
    // EXIT of the dialog that opens again does not take the same press.
    SetUp();
    script("up\nmove 410 245\ndown");
    EXPECT_TRUE(test::waits_for_more_input([&] { AskOverwrite(s); }));
    EXPECT_EQ(s.Q, kButtonThird);

    SetUp();
    script("up\nmove 410 245\ndown\nup");
    AskOverwrite(s);
    EXPECT_EQ(s.Q, kButtonThird);
    EXPECT_FALSE(machine.pointer().button(1));
}

}  // namespace
}  // namespace zrk

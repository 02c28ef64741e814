/*
 * Drives EditField through whole edits with scripted keys and clicks, then compares the shared
 * state it leaves with what stands on the text screen. A test queues its input or hooks the poll
 * callback first, fills the field parameters through open_field, and calls EditField, which
 * returns only when a key or button ends the edit or the field is refused. Every script that opens
 * a field therefore needs an ending input, from the script itself or from the hook. The last tests
 * call SetCellAttribute and TrimRight directly, without running an edit.
 */
#include "dialogs/edit_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/buttons.h"
#include "support/companion_fixture.h"

namespace zrk {
namespace {

using test::kNormalAttr;
using test::kReverseAttr;

class EditFieldTest : public test::CompanionFixture {
protected:
    // Only fills the parameters in the shared state; nothing is drawn or polled until EditField(s)
    // is called. The level selects which buttons are live and whether cursor up and down end the
    // edit: -1 makes them end it, -2 ignores them and makes DIR live.
    void open_field(std::string arg, int col, int row, int length, int level) {
        s.ARG = std::move(arg);
        s.X_LOC = static_cast<std::int16_t>(col);
        s.Y_LOC = static_cast<std::int16_t>(row);
        s.L_LOC = static_cast<std::int16_t>(length);
        s.CTRL_LVL = static_cast<std::int16_t>(level);
    }
};

// Fills with blanks up to the length, but also cuts a longer text, since resize works both ways.
// The tests use it to turn a trimmed result back into the full run of cells on the screen: "AB"
// with length 5 becomes "AB" and three blanks.
std::string padded(std::string text, std::size_t length) {
    text.resize(length, ' ');
    return text;
}

// A small field, column 10 of row 5, five characters wide.
constexpr int kCol = 10;
constexpr int kRow = 5;
constexpr int kLen = 5;

// One edit from initial text to final state. The cursor position counts from 1: typing XY into a
// field of five moves it from 1 to 3, and typing five characters leaves it at 6, one past the last
// cell. The q column holds the code that ended the edit, so 13 stands for RETURN, 27 for ESC, 30
// and 31 for cursor up and down, and 253 to 255 for the buttons.
struct EditCase {
    const char* name;
    const char* arg;
    int level;
    const char* script;
    std::string buf;
    int q;
    int cursor;  // PS_KEYIN when the edit ended
};

// RETURN and ESC hand back the text without its trailing blanks, while button codes and cursor up
// or down hand back all five cells. That is why the same "AB" is expected as "AB" in some rows and
// as "AB" plus three blanks in others.
TEST_F(EditFieldTest, KeysEditTheFieldAndEndItAsTheKeyTableSays) {
    const std::vector<EditCase> cases = {
        {"initial text longer than the field is cut", "ABCDEFG", -1, "key RETURN", "ABCDE", 13, 1},
        {"padding blanks are trimmed by RETURN", "AB", -1, "key RETURN", "AB", 13, 1},
        {"RETURN on a field of blanks", "", -1, "key RETURN", "", 13, 1},
        {"ESC keeps the edit and ends like RETURN", "AB", -1, "type X\nkey ESC", "XAB", 27, 2},
        {"insert on a full field drops the last character", "ABCDE", -1, "type XY\nkey RETURN",
         "XYABC", 13, 3},
        {"overwrite replaces the character under the cursor", "ABCDE", -1,
         "key INS\ntype XY\nkey RETURN", "XYCDE", 13, 3},
        {"INS twice is insert mode again", "ABCDE", -1, "key INS INS\ntype X\nkey RETURN", "XABCD",
         13, 2},
        {"typing past the last position changes nothing", "", -1, "type ABCDEFG\nkey RETURN",
         "ABCDE", 13, 6},
        {"DEL past the last position changes nothing", "", -1, "type ABCDE\nkey DEL\nkey RETURN",
         "ABCDE", 13, 6},
        {"BS past the last position deletes the last character", "", -1,
         "type ABCDE\nkey BS\nkey RETURN", "ABCD", 13, 5},
        {"typing into the last position after moving right", "ABCD", -1,
         "key RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT\ntype X\nkey RETURN", "ABCDX", 13, 6},
        {"cursor right stops at the last character", "AB", -1,
         "key RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT\nkey DEL\ntype X\nkey RETURN", "AB  X", 13,
         6},
        {"cursor left stops at the first character", "AB", -1,
         "key RIGHT LEFT LEFT\ntype X\nkey RETURN", "XAB", 13, 2},
        {"BS at the first position deletes the first character", "ABC", -1, "key BS\nkey RETURN",
         "BC", 13, 1},
        {"BS at the first position keeps the cursor there", "ABC", -1, "key BS\ntype X\nkey RETURN",
         "XBC", 13, 2},
        {"BS in the middle deletes left of the cursor", "ABCDE", -1,
         "key RIGHT RIGHT\nkey BS\nkey RETURN", "ACDE", 13, 2},
        {"DEL deletes under the cursor and fills the end", "ABCDE", -1,
         "key RIGHT\nkey DEL\ntype X\nkey RETURN", "AXCDE", 13, 3},
        {"TAB and other control codes are ignored", "AB", -1, "key TAB 0 1 17 19\nkey RETURN", "AB",
         13, 1},
        {"code 253 is typed where DIR is not live", "AB", -1, "key 253\nkey RETURN",
         std::string(1, '\xFD') + "AB", 13, 2},
        {"code 254 ends like the third button, untrimmed", "AB", -1, "key 254", "AB   ", 254, 1},
        {"code 255 ends like YES, untrimmed", "AB", -2, "key RIGHT 255", "AB   ", 255, 2},
        {"code 253 ends like DIR where DIR is live", "AB", -2, "key 253", "AB   ", 253, 1},
        {"cursor up ends the edit untrimmed at level -1", "AB", -1, "key UP", "AB   ", 30, 1},
        {"cursor down ends the edit untrimmed at level -1", "AB", -1, "key RIGHT DOWN", "AB   ", 31,
         2},
        {"cursor up and down are ignored at level -2", "AB", -2, "key UP DOWN\nkey RETURN", "AB",
         13, 1},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one machine, so the screen is wiped first; otherwise text left by the
        // previous row could satisfy the cell checks.
        machine.ClearText();
        script(c.script);
        // Clears the code left by the previous row, so a matching value can only come from this
        // edit.
        s.Q = 0;
        open_field(c.arg, kCol, kRow, kLen, c.level);
        EditField(s);
        EXPECT_EQ(s.BUF, c.buf);
        EXPECT_EQ(s.Q, c.q);
        // Q_str carries the ending code as a single byte, also above 127: code 254 gives the one
        // byte FE hex, not the digits.
        EXPECT_EQ(s.Q_str, std::string(1, static_cast<char>(c.q)));
        EXPECT_EQ(s.PS_KEYIN, c.cursor);
        EXPECT_EQ(s.ER, 0);
        // The screen shows the last text edited, and neither the field nor
        // the cell after it carries a cursor.
        EXPECT_EQ(cells(kCol, kRow, kLen), padded(c.buf, kLen));
        // One cell more than the field is checked, because the cursor can stand in position 6 of a
        // five-character field and must be removed from there too.
        EXPECT_TRUE(all_attrs(kCol, kRow, kLen + 1, kNormalAttr));
    }
}

// A field is accepted while column plus length is at most 78: 55 + 23 and 77 + 1 pass, 56 + 23 and
// 78 + 1 are refused. A length of zero or less is refused at any column tried here.
TEST_F(EditFieldTest, FieldThatDoesNotFitIsRefusedBeforeAnythingIsDrawn) {
    struct Geometry {
        int col, length, er;
    };
    const std::vector<Geometry> cases = {
        {55, 23, 0}, {56, 23, 1}, {77, 1, 0}, {78, 1, 1}, {10, 0, 1}, {10, -3, 1},
    };
    for (const Geometry& g : cases) {
        SCOPED_TRACE(testing::Message() << "column " << g.col << " length " << g.length);
        machine.ClearText();
        // A refused field must return without input, so only the accepted rows get a RETURN to end
        // on.
        script(g.er == 0 ? "key RETURN" : "");
        // Keys typed before the call are dropped whether or not the field opens.
        machine.keyboard().push('Z');
        // Marker values for BUF and Q: a refused call must leave both exactly as they are.
        s.BUF = "before";
        s.Q = 99;
        open_field("AB", g.col, kRow, g.length, -1);
        EditField(s);
        EXPECT_EQ(s.ER, g.er);
        EXPECT_TRUE(machine.keyboard().empty());
        if (g.er == 1) {
            EXPECT_EQ(s.BUF, "before");
            EXPECT_EQ(s.Q, 99);
            // The whole row is compared, not just the field, so a partly drawn field at the right
            // edge would show up.
            EXPECT_EQ(cells(0, kRow, 80), std::string(80, ' '));
        } else {
            // The Z pushed before the call must not appear in the text; in the one-character field
            // the result is "A", the initial text cut to the length.
            EXPECT_EQ(s.BUF, std::string("AB").substr(0, static_cast<std::size_t>(g.length)));
            EXPECT_EQ(s.Q, 13);
        }
    }
}

struct ClickCase {
    int x, y, level;
    int q;  // 13 when the click is ignored and RETURN ends the edit
};

TEST_F(EditFieldTest, ClicksEndTheEditOnlyInsideTheLiveClickRanges) {
    const std::vector<ClickCase> cases = {
        // YES, strict bounds on both sides, and the button row's top and bottom.
        {349, 245, -1, 13},
        {350, 245, -1, 255},
        {375, 245, -1, 255},
        {376, 245, -1, 13},
        {360, 238, -1, 13},
        {360, 239, -1, 255},
        {360, 256, -1, 255},
        {360, 257, -1, 13},
        // Between YES and the third button.
        {386, 245, -1, 13},
        // The third button clicks up to 423 although it highlights up to 431.
        {397, 245, -1, 13},
        {398, 245, -1, 254},
        {423, 245, -1, 254},
        {424, 245, -1, 13},
        {431, 245, -1, 13},
        // DIR is live only at level -2.
        {206, 245, -1, 13},
        {231, 245, -1, 13},
        {205, 245, -2, 13},
        {206, 245, -2, 253},
        {231, 245, -2, 253},
        {232, 245, -2, 13},
        {220, 100, -2, 13},
        {360, 245, -2, 255},
        {410, 245, -2, 254},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "click at " << c.x << "," << c.y << " level " << c.level);
        machine.ClearText();
        // The RETURN behind the click tells the two outcomes apart: an accepted click ends the
        // edit first and leaves its button code in Q, an ignored one lets the RETURN through and
        // leaves 13.
        script("click " + std::to_string(c.x) + " " + std::to_string(c.y) + "\nkey RETURN");
        open_field("B:", kNameFieldColumn, kNameFieldRow, kNameFieldLength, c.level);
        EditField(s);
        EXPECT_EQ(s.Q, c.q);
        EXPECT_TRUE(all_attrs(kNameFieldColumn, kNameFieldRow, kNameFieldLength + 1, kNormalAttr));
        if (c.q == 13) {
            EXPECT_EQ(s.BUF, "B:");
            continue;
        }
        // A button leaves the text untrimmed, no key, and its label lit.
        EXPECT_EQ(s.BUF, padded("B:", kNameFieldLength));
        EXPECT_EQ(s.Q_str, "");
        // Label positions on the button row: DIR at column 26, YES at 44, EXIT at 50. EXIT is the
        // only one of four characters.
        const int label_col = c.q == kButtonDir ? 26 : c.q == kButtonYes ? 44 : 50;
        const int label_len = c.q == kButtonThird ? 4 : 3;
        EXPECT_TRUE(all_attrs(label_col, kButtonRow, label_len, kReverseAttr));
    }
}

TEST_F(EditFieldTest, PressIsJudgedWhereItWasMadeWhenItArrivesWithTheButtonRead) {
    // A frontend may move the pointer and press within the one poll of the
    // button; the press counts at its own position, not the one before.
    // The press is released at the poll after it, as a quick click is.
    int press_polls = 0;
    host().on_poll = [&](Machine& m, InputRead what, long) {
        // Stands before the press on purpose: the call that presses sets the counter to 1, and the
        // next poll of either kind raises it to 2 and releases. Later polls count on without
        // effect.
        if (press_polls > 0 && ++press_polls == 2) m.pointer().set_button(1, false);
        if (what != InputRead::kButton || press_polls > 0) return;
        m.pointer().move_to(360, 245);
        m.pointer().set_button(1, true);
        press_polls = 1;
    };
    open_field("B:", kNameFieldColumn, kNameFieldRow, kNameFieldLength, kLevelYesExit);
    EditField(s);
    EXPECT_EQ(s.Q, kButtonYes);
    // The pointer was moved only inside the button poll, so 360 here shows that the position was
    // read again after the press was seen.
    EXPECT_EQ(s.XP, 360);
}

// The two characters "B:" and the 21 typed ones fill all 23 cells, which puts the cursor at
// position 24. The field begins at column 28, so that position is column 28 + 23 = 51, the blank
// before the bracket.
TEST_F(EditFieldTest, CursorOfAFullDialogFieldStandsBeforeTheClosingBracket) {
    OpenCommandDialog(s, "SAVE", DialogButtons::kYesExit, 386, 170);
    script("key RIGHT RIGHT\ntype SONGSONGSONGSONGSONGS");
    std::uint8_t cursor_cell = 0;
    host().on_poll = [&](Machine& m, InputRead what, long) {
        // Waits until the field is full and no key is pending, then samples the cell during the
        // edit, because the cursor is gone once EditField returns. The script holds no RETURN, so
        // this hook also ends the edit.
        if (what != InputRead::kKey || s.PS_KEYIN != 24 || !m.keyboard().empty()) return;
        cursor_cell = m.ReadCellAttr(51, 13);
        m.keyboard().push(key::kReturn);
    };
    open_field("B:", kNameFieldColumn, kNameFieldRow, kNameFieldLength, kLevelYesExit);
    EditField(s);
    EXPECT_EQ(s.BUF, "B:SONGSONGSONGSONGSONGS");
    EXPECT_EQ(s.X_ATR, 51);
    EXPECT_EQ(s.Y_ATR, 13);
    // The cursor's attribute byte lies at A000:2000h + 2 x 51 + 160 x 13.
    EXPECT_EQ(s.ADR_ATR, 0x2000 + 102 + 2080);
    EXPECT_EQ(cursor_cell, kReverseAttr);
    EXPECT_EQ(cells(26, 13, 27), "[ B:SONGSONGSONGSONGSONGS ]");
    EXPECT_EQ(attr(51, 13), kNormalAttr);
}

// The cursor cell's look at each keyboard poll, as runs of (reverse, polls).
using Runs = std::vector<std::pair<bool, int>>;

// Equal hold_from and hold_until mean that the button is never held. The runs of each case add up
// to the 1100 recorded polls.
struct BlinkCase {
    const char* name;
    bool overwrite;
    int hold_from, hold_until;  // polls of the recording with the left button held off the buttons
    Runs runs;
};

// In the held case the button is down for polls 10 to 59 of the recording. Those 50 polls do not
// advance the blink count, so the first reversed run grows from 250 to 300 and everything after it
// shifts by 50.
TEST_F(EditFieldTest, CursorBlinksOnlyInOverwriteModeCountedInPolls) {
    const std::vector<BlinkCase> cases = {
        {"insert mode stays reversed", false, 0, 0, {{true, 1100}}},
        {"overwrite mode: 250 polls reversed, 100 normal",
         true,
         0,
         0,
         {{true, 250},
          {false, 100},
          {true, 250},
          {false, 100},
          {true, 250},
          {false, 100},
          {true, 50}}},
        {"a held click off the buttons holds the phase",
         true,
         10,
         60,
         {{true, 300}, {false, 100}, {true, 250}, {false, 100}, {true, 250}, {false, 100}}},
    };
    constexpr long kRecordFrom = 3;  // poll 1 drops waiting keys, poll 2 may switch the mode
    constexpr long kRecorded = 1100;
    for (const BlinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        machine.ClearText();
        script("");
        std::vector<std::uint8_t> seen;
        host().on_poll = [&](Machine& m, InputRead what, long polls) {
            if (what != InputRead::kKey) return;
            if (polls == 2 && c.overwrite) m.keyboard().push(key::kInsert);
            const long n = polls - kRecordFrom;
            if (n < 0) return;
            // The second condition keeps the cases with 0, 0 from pressing the button at the first
            // recorded poll.
            if (n == c.hold_from && c.hold_until > c.hold_from) {
                m.pointer().move_to(100, 100);
                m.pointer().set_button(1, true);
            }
            if (n == c.hold_until) m.pointer().set_button(1, false);
            if (n < kRecorded) {
                seen.push_back(m.ReadCellAttr(kCol, kRow));
            } else {
                // Once the recording is complete, RETURN is the only thing that ends this edit.
                m.keyboard().push(key::kReturn);
            }
        };
        open_field("", kCol, kRow, kLen, kLevelYesExit);
        EditField(s);
        Runs runs;
        for (const std::uint8_t a : seen) {
            // Only the reverse bit changes; the blink bit is never set.
            EXPECT_TRUE(a == kReverseAttr || a == kNormalAttr) << int{a};
            const bool reverse = a == kReverseAttr;
            // Folds equal neighbours into one run: 250 reversed samples followed by 100 normal
            // ones become {true, 250}, {false, 100}.
            if (runs.empty() || runs.back().first != reverse) {
                runs.emplace_back(reverse, 1);
            } else {
                ++runs.back().second;
            }
        }
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(s.Q, 13);
    }
}

struct CellCase {
    const char* name;
    int col, row;
    std::uint8_t before;
    std::int16_t operation, operand;
    std::uint8_t after;
};

// The operand is a mask on the attribute byte: 41h OR 4 gives 45h, E7h AND 253 drops bit value 2
// and gives E5h, A7h AND 249 drops 4 and 2 and gives A1h.
TEST_F(EditFieldTest, SetCellAttributeCombinesTheAttributeByteInTextMemory) {
    const std::vector<CellCase> cases = {
        {"OR sets reverse, colour and shown bits stay", 28, 13, 0x41, kCellOr, 4, 0x45},
        {"AND 253 clears blink only", 0, 0, 0xE7, kCellAnd, 253, 0xE5},
        {"AND 249 clears reverse and blink", 79, 24, 0xA7, kCellAnd, 249, 0xA1},
        {"another operation leaves the byte", 40, 10, 0xE1, 3, 4, 0xE1},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The attribute bytes lie 2000h above the characters in segment A000h.
        const std::uint32_t linear = 0xA0000 + 0x2000 + 2 * c.col + 160 * c.row;
        machine.memory().write_u8(linear, c.before);
        s.ADR_ATR = 0x2000 + 2 * c.col + 160 * c.row;
        s.CTRL_CMD = c.operation;
        s.ATR_DTA = c.operand;
        SetCellAttribute(s);
        EXPECT_EQ(machine.memory().read_u8(linear), c.after);
        EXPECT_EQ(machine.ReadCellAttr(c.col, c.row), c.after);
        // ATR_DTA goes in as the operand and comes back as the new attribute; with an operation
        // that is neither OR nor AND it keeps the operand.
        EXPECT_EQ(s.ATR_DTA, c.operation == 3 ? c.operand : c.after);
    }
}

// Only the blank itself is trimmed: a trailing tab stays, and so does a zero byte. The strings
// with a zero byte are built with an explicit length, since a plain literal would end at it.
TEST_F(EditFieldTest, TrimRightRemovesOnlyTrailingBlanks) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},           {"   ", ""},      {"B:SONG   ", "B:SONG"},
        {"  A B", "  A B"}, {"AB\t", "AB\t"}, {std::string("AB\0 ", 4), std::string("AB\0", 3)},
    };
    for (const auto& [work, trimmed] : cases) {
        s.WORK = work;
        TrimRight(s);
        EXPECT_EQ(s.WORK, trimmed);
    }
}

}  // namespace
}  // namespace zrk

/*
 * Checks how ShowDiskError reports the disk error code held in s.ER: the strip it draws, its beep,
 * what ends its wait and the state it leaves behind. The fixture prints button labels where the
 * strip will go, then each test sets s.ER, supplies input and calls the dialog. Input that runs
 * out stops a call in mid-wait, so the strip can be examined while it is still up. Screen, pointer
 * and beep count carry over between calls within a test.
 */
#include "dialogs/error_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/companion_fixture.h"

namespace zrk {
namespace {

using test::kNormalAttr;
using test::kReverseBlinkAttr;

// The strip spans columns 25 to 54, so it covers the labels printed at columns 44 to 53.
constexpr int kStripCol = 25;
constexpr int kStripRow = 15;
constexpr int kStripWidth = 30;

class ShowDiskErrorTest : public test::CompanionFixture {
protected:
    ShowDiskErrorTest() {
        // The dialog's button labels stand in the strip's row.
        machine.Locate(44, kStripRow);
        machine.PrintText("YES   EXIT");
        machine.PointerMoveTo(386, 170);
        machine.PointerShow();
    }

    // The strip as it stands: the message from column 28, blanks around it.
    static std::string strip_with(const std::string& message) {
        std::string strip = "   " + message;
        // Pads to the full width but would also cut: the longest message, "Backup file already
        // exists.", has 27 characters and just fills the 30 cells after the three blanks.
        strip.resize(kStripWidth, ' ');
        return strip;
    }
    bool strip_shown(const std::string& message) const {
        return cells(kStripCol, kStripRow, kStripWidth) == strip_with(message) &&
               all_attrs(kStripCol, kStripRow, kStripWidth, kReverseBlinkAttr);
    }
    // Blanks alone are not enough, since spaces left in reverse video would still show as a bar.
    // The labels underneath are not brought back.
    bool strip_erased() const {
        return cells(kStripCol, kStripRow, kStripWidth) == std::string(kStripWidth, ' ') &&
               all_attrs(kStripCol, kStripRow, kStripWidth, kNormalAttr);
    }
};

TEST_F(ShowDiskErrorTest, EveryCodeShowsItsMessageInTheStripUntilTheUserAnswers) {
    // Among these codes, those below 100 without a text of their own show the number padded to two
    // places, so 5 gives "( 5)". From 100 up only 255 has a text; the others leave a blank strip
    // that still beeps and waits.
    const std::vector<std::pair<int, std::string>> cases = {
        {53, "File not found."},
        {56, "Bad file name."},
        {58, "Backup file already exists."},
        {61, "File write protected."},
        {62, "Disk not ready."},
        {64, "Disk I/O error."},
        {68, "Disk full."},
        {70, "Bad drive specification."},
        {76, "Path not found."},
        {77, "Path not feature."},
        {255, "ZRK file format error."},
        {5, "Disk not available( 5)."},
        {0, "Disk not available( 0)."},
        {52, "Disk not available(52)."},
        {99, "Disk not available(99)."},
        {-7, "Disk not available(-7)."},
        {100, ""},
        {254, ""},
        {1000, ""},
    };
    for (const auto& [code, message] : cases) {
        SCOPED_TRACE(testing::Message() << "ER " << code);
        s.ER = static_cast<std::int16_t>(code);
        script("");
        // The count runs on through the cases, so only the difference is checked.
        const int beeps = machine.beep_count();
        // With nothing typed the strip stays up, the beep given.
        EXPECT_TRUE(test::waits_for_more_input([&] { ShowDiskError(s); }));
        EXPECT_TRUE(strip_shown(message));
        EXPECT_EQ(machine.beep_count(), beeps + 1);

        script("key 32");
        ShowDiskError(s);
        EXPECT_TRUE(strip_erased());
        EXPECT_EQ(s.ER, code);
        EXPECT_EQ(machine.text().current_attr(), kNormalAttr);
    }
}

TEST_F(ShowDiskErrorTest, ANewKeyOrLeftClickEndsTheWaitAndThePointerIsLeftAlone) {
    for (const char* answer : {"type x", "key RETURN", "click 360 245", "click 10 10"}) {
        SCOPED_TRACE(answer);
        s.ER = 62;
        script(answer);
        ShowDiskError(s);
        EXPECT_TRUE(strip_erased());
        EXPECT_TRUE(machine.keyboard().empty()) << "the key is dropped";
        EXPECT_TRUE(machine.pointer().visible());
        EXPECT_FALSE(machine.pointer().button(1));
    }
    // The last answer clicked at x 10, and the pointer has not been moved back.
    EXPECT_EQ(machine.PointerX(), 10);
}

TEST_F(ShowDiskErrorTest, TheRightButtonDoesNotCount) {
    s.ER = 68;
    script("down right\nup right\ndown right");
    EXPECT_TRUE(test::waits_for_more_input([&] { ShowDiskError(s); }));
    EXPECT_TRUE(strip_shown("Disk full."));
}

TEST_F(ShowDiskErrorTest, KeysTypedBeforeTheMessageAreDropped) {
    s.ER = 53;
    machine.keyboard().push('a');
    machine.keyboard().push(key::kReturn);
    EXPECT_TRUE(test::waits_for_more_input([&] { ShowDiskError(s); }));
    EXPECT_TRUE(strip_shown("File not found."));
    EXPECT_TRUE(machine.keyboard().empty());

    machine.keyboard().push('a');
    script("key 66");
    ShowDiskError(s);
    EXPECT_TRUE(strip_erased());
}

// A held button delays the beep, not the strip: the first call draws the message and stalls with
// no beep, and the second beeps once "up" arrives.
TEST_F(ShowDiskErrorTest, AButtonStillHeldIsReleasedBeforeTheBeepAndDoesNotCount) {
    s.ER = 76;
    // The click that caused the error is still held.
    machine.pointer().set_button(1, true);
    EXPECT_TRUE(test::waits_for_more_input([&] { ShowDiskError(s); }));
    EXPECT_EQ(machine.beep_count(), 0);
    EXPECT_TRUE(strip_shown("Path not found."));

    script("up");
    EXPECT_TRUE(test::waits_for_more_input([&] { ShowDiskError(s); }));
    EXPECT_EQ(machine.beep_count(), 1);
    EXPECT_TRUE(strip_shown("Path not found."));

    machine.pointer().set_button(1, true);
    script("up\nclick 300 100");
    ShowDiskError(s);
    EXPECT_TRUE(strip_erased());
}

TEST_F(ShowDiskErrorTest, TheDismissingPressIsReleasedBeforeReturning) {
    // The strip covers the button row, so a press on it is over a button of
    // the dialog that opens next.
    s.ER = 61;
    // At 8 by 16 pixels a cell, 410, 245 is column 51, row 15, inside EXIT.
    script("move 410 245\ndown");
    EXPECT_TRUE(test::waits_for_more_input([&] { ShowDiskError(s); }));
    EXPECT_TRUE(strip_erased());

    // The first script left the button down. Still held, it would use up the next script's "up" as
    // the release awaited before the beep, leaving no press to answer.
    machine.pointer().set_button(1, false);
    script("move 410 245\ndown\nup");
    ShowDiskError(s);
    EXPECT_FALSE(machine.pointer().button(1));
}

}  // namespace
}  // namespace zrk

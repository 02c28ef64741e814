#include "machine/text_screen.h"

#include <gtest/gtest.h>

namespace zrk {
namespace {

// Each row of a text screen filled with its own letter, in an attribute of
// its own, so that a moved row shows where it came from.
void fill_rows(TextScreen& screen) {
    for (int row = 0; row < kTextRows; ++row) {
        for (int col = 0; col < kTextColumns; ++col) {
            screen.set_char(col, row, static_cast<std::uint8_t>('A' + row));
            screen.set_attr(col, row, static_cast<std::uint8_t>(row));
        }
    }
}

TEST(TextScreenTest, ScrollMovesOnlyTheRowsOfItsWindow) {
    struct Case {
        int first_row;
        int rows;
    };
    // The whole screen, a window of four rows in the middle, and a window of
    // one row (which only blanks itself).
    for (const Case c : {Case{0, kTextRows}, Case{20, 4}, Case{12, 1}}) {
        SCOPED_TRACE(c.first_row);
        Memory memory;
        TextScreen screen(memory);
        fill_rows(screen);
        screen.set_scroll_window(c.first_row, c.rows);
        const int last = c.first_row + c.rows - 1;
        screen.locate(5, last);
        screen.new_line();
        EXPECT_EQ(screen.cursor_row(), last);
        EXPECT_EQ(screen.cursor_col(), 0);
        for (int row = 0; row < kTextRows; ++row) {
            int from = row;
            if (row >= c.first_row && row < last) from = row + 1;
            for (int col = 0; col < kTextColumns; col += kTextColumns - 1) {
                if (row == last) {
                    EXPECT_EQ(screen.char_at(col, row), ' ') << row;
                    EXPECT_EQ(screen.attr_at(col, row), attribute_for_code(0)) << row;
                } else {
                    EXPECT_EQ(screen.char_at(col, row), 'A' + from) << row;
                    EXPECT_EQ(screen.attr_at(col, row), from) << row;
                }
            }
        }
    }
}

TEST(TextScreenTest, PrintingPastTheWindowScrollsIt) {
    Memory memory;
    TextScreen screen(memory);
    screen.clear();
    screen.set_scroll_window(1, 3);
    screen.locate(0, 1);
    screen.print("one\r\ntwo\r\nthree\r\nfour");
    // "one" went off the top of the window; row 0 and row 4 stay blank.
    const char* expected[] = {"", "two", "three", "four", ""};
    for (int row = 0; row < 5; ++row) {
        std::string text;
        for (int col = 0; col < 5; ++col)
            text.push_back(static_cast<char>(screen.char_at(col, row)));
        EXPECT_EQ(text, (std::string(expected[row]) + "     ").substr(0, 5)) << row;
    }
}

}  // namespace
}  // namespace zrk

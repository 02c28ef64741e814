// The terminal frontend: its input parser, what it shows for the machine's
// screen, the pacing it shares with the window, and the whole program run
// in a real terminal (tmux) the way a user runs it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "frontends/pacing.h"
#include "frontends/terminal/terminal_cells.h"
#include "frontends/terminal/terminal_input_parser.h"
#include "handoff/handoff_files.h"
#include "support/test_support.h"

namespace zrk {
namespace {

using test::command_output;

using Kind = TerminalEvent::Kind;

TerminalEvent key(int code) {
    TerminalEvent e;
    e.kind = Kind::kKey;
    e.key = static_cast<std::uint8_t>(code);
    return e;
}

TerminalEvent pointer_key(PointerKey which) {
    TerminalEvent e;
    e.kind = Kind::kPointerKey;
    e.pointer_key = which;
    return e;
}

TerminalEvent mouse(Kind kind, int button, int col, int row) {
    TerminalEvent e;
    e.kind = kind;
    e.button = button;
    e.col = col;
    e.row = row;
    return e;
}

std::string describe(const std::vector<TerminalEvent>& events) {
    std::string out;
    for (const TerminalEvent& e : events) {
        out += e.kind == Kind::kKey ? "key " + std::to_string(e.key)
                                    : "mouse " + std::to_string(static_cast<int>(e.kind)) + " b" +
                                          std::to_string(e.button) + " " + std::to_string(e.col) +
                                          "," + std::to_string(e.row);
        out += "; ";
    }
    return out;
}

struct ParseCase {
    const char* what;
    std::string bytes;
    std::vector<TerminalEvent> events;
};

const std::vector<ParseCase>& parse_cases() {
    static const std::vector<ParseCase> cases = {
        {"printable", "aZ~", {key('a'), key('Z'), key('~')}},
        {"return as CR and as LF", "\r\n", {key(13), key(13)}},
        {"backspace as DEL and as BS", "\x7f\x08", {key(8), key(8)}},
        {"control codes as they are", "\x01\x1a", {key(1), key(26)}},
        {"Tab, Shift-Tab, Ctrl-Space and F2 work the pointer",
         std::string("\t\033[Z") + '\0' + "\033OQ\033[12~\033[1;2Q",
         {pointer_key(PointerKey::kNext), pointer_key(PointerKey::kPrevious),
          pointer_key(PointerKey::kClick), pointer_key(PointerKey::kClick),
          pointer_key(PointerKey::kClick), pointer_key(PointerKey::kClick)}},
        {"cursor keys", "\033[A\033[B\033[C\033[D", {key(30), key(31), key(28), key(29)}},
        {"cursor keys in application mode", "\033OA\033OD", {key(30), key(29)}},
        {"modified cursor key", "\033[1;5C", {key(28)}},
        {"insert and delete keys", "\033[2~\033[3~", {key(18), key(127)}},
        {"keys without a machine key", "\033[5~\033[15~\033OP\033[H", {}},
        {"left press and release",
         "\033[<0;45;16M\033[<0;45;16m",
         {mouse(Kind::kMousePress, 1, 44, 15), mouse(Kind::kMouseRelease, 1, 44, 15)}},
        {"right press", "\033[<2;1;1M", {mouse(Kind::kMousePress, 2, 0, 0)}},
        {"motion without and with a button",
         "\033[<35;80;25M\033[<32;10;5M",
         {mouse(Kind::kMouseMove, 0, 79, 24), mouse(Kind::kMouseMove, 0, 9, 4)}},
        {"middle button and wheel only move",
         "\033[<1;3;3M\033[<64;4;3M",
         {mouse(Kind::kMouseMove, 0, 2, 2), mouse(Kind::kMouseMove, 0, 3, 2)}},
        {"positions beyond the old report's reach",
         "\033[<0;300;120M",
         {mouse(Kind::kMousePress, 1, 299, 119)}},
        {"old fixed-length reports",
         "\033[M !!\033[M#\"#",
         {mouse(Kind::kMousePress, 1, 0, 0), mouse(Kind::kMouseRelease, 1, 1, 2)}},
        {"broken mouse reports are dropped", "\033[<0;45M\033[<0;0;5Mx", {key('x')}},
        {"half-width katakana", "\xef\xbd\xb1", {key(0xB1)}},
        {"full-width character as its Shift JIS pair", "\xe3\x81\x82", {key(0x82), key(0xA0)}},
        {"characters without Shift JIS are dropped", "\xc3\xa9\xf0\x9f\x98\x80z", {key('z')}},
        {"a broken character does not eat the next key", "\xe3\x81q", {key('q')}},
        {"ESC and a key: the escape key, then the key", "\033x", {key(27), key('x')}},
        {"keys around a sequence", "x\033[Ay", {key('x'), key(30), key('y')}},
        {"an over-long sequence is skipped whole",
         "\033[" + std::string(40, '1') + "Ab",
         {key('b')}},
    };
    return cases;
}

TEST(TerminalInputParser, SequencesGiveTheirEventsWhereverTheReadsSplitThem) {
    for (const ParseCase& c : parse_cases()) {
        for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
            TerminalInputParser parser;
            std::vector<TerminalEvent> events;
            parser.feed(c.bytes.substr(0, split), events);
            parser.feed(c.bytes.substr(split), events);
            EXPECT_EQ(events, c.events) << c.what << ", split at " << split << ": got "
                                        << describe(events) << " want " << describe(c.events);
            EXPECT_FALSE(parser.pending()) << c.what;
        }
    }
}

TEST(TerminalInputParser, WhatIsHeldWhenInputPausesIsTakenAsTyped) {
    struct HeldCase {
        std::string bytes;
        std::vector<TerminalEvent> events;
    };
    const std::vector<HeldCase> cases = {
        {"\033", {key(27)}},
        {"\033\033", {key(27), key(27)}},
        {"\033[", {key(27), key('[')}},
        {"\033O", {key(27), key('O')}},
        // Part of an old mouse report whose last byte would start a
        // character: nothing stays held.
        {"\033[M!\xd8", {key(27), key('['), key('M'), key('!')}},
        {"\xe3\x81", {}},
    };
    for (const HeldCase& c : cases) {
        TerminalInputParser parser;
        std::vector<TerminalEvent> events;
        parser.feed(c.bytes, events);
        EXPECT_TRUE(parser.pending());
        parser.flush(events);
        EXPECT_EQ(events, c.events) << describe(events);
        EXPECT_FALSE(parser.pending());
        // The parser starts afresh after a flush.
        events.clear();
        parser.feed("\033[A", events);
        EXPECT_EQ(events, std::vector<TerminalEvent>{key(30)});
    }
}

TEST(TerminalInputParser, RandomBytesGiveOnlyWellFormedEvents) {
    std::mt19937 random(1234);
    // Bytes weighted to the ones that start and carry sequences.
    const std::string alphabet = "\033[<;M m0123456789~ABCDOa\x7f\xe3\x81\x82\xef\xbd";
    TerminalInputParser parser;
    std::vector<TerminalEvent> events;
    for (int i = 0; i < 200000; ++i) {
        const bool from_alphabet = random() % 4 != 0;
        const auto byte = from_alphabet
                              ? static_cast<std::uint8_t>(alphabet[random() % alphabet.size()])
                              : static_cast<std::uint8_t>(random() % 256);
        parser.feed(byte, events);
        if (random() % 1000 == 0) parser.flush(events);
    }
    parser.flush(events);
    EXPECT_FALSE(parser.pending());
    EXPECT_FALSE(events.empty());
    for (const TerminalEvent& e : events) {
        if (e.kind == Kind::kKey || e.kind == Kind::kPointerKey) continue;
        EXPECT_GE(e.col, 0);
        EXPECT_GE(e.row, 0);
        if (e.kind == Kind::kMouseMove) {
            EXPECT_EQ(e.button, 0);
        } else {
            EXPECT_TRUE(e.button == 1 || e.button == 2) << e.button;
        }
    }
}

// --- What the terminal shows ---

class TerminalCellsTest : public ::testing::Test {
protected:
    void print(int col, int row, int code, std::string_view bytes) {
        m.Locate(col, row);
        m.SetTextAttr(code);
        m.PrintText(bytes);
        m.SetTextAttr(0);
    }
    const TerminalCell& cell(int col, int row) const {
        return cells[terminal_cell_index(col, row)];
    }
    void compose() { compose_terminal_cells(m, braille_layer(m.graphics()), cells); }

    Machine m{DriveMap{}, "/tmp"};
    std::vector<TerminalCell> cells;
};

TEST_F(TerminalCellsTest, TextKeepsItsAttributesAndPairsTakeTwoCells) {
    m.ClearText();
    print(0, 0, 0, "A");
    print(1, 0, 4, "R");
    print(2, 0, 2, "B");
    print(3, 0, 6, "X");
    print(4, 0, 1, "H");
    print(10, 0, 0, "\x82\xa0");  // a full-width character
    print(20, 0, 0, "\x82\xa0");  // the same with its second half hidden
    m.WriteCellAttr(21, 0, attribute_for_code(1));
    compose();

    EXPECT_EQ(cell(0, 0), (TerminalCell{U'A', 1, false, false}));
    EXPECT_EQ(cell(1, 0), (TerminalCell{U'R', 1, true, false}));
    EXPECT_EQ(cell(2, 0), (TerminalCell{U'B', 1, false, true}));
    EXPECT_EQ(cell(3, 0), (TerminalCell{U'X', 1, true, true}));
    EXPECT_EQ(cell(4, 0), (TerminalCell{U' ', 1, false, false}));
    EXPECT_EQ(cell(10, 0), (TerminalCell{U'あ', 2, false, false}));
    EXPECT_EQ(cell(11, 0).width, 0);
    EXPECT_EQ(cell(20, 0).code_point, U' ');
    EXPECT_EQ(cell(21, 0).code_point, U' ');
}

TEST_F(TerminalCellsTest, GraphicsShowAsBrailleWhereNoTextStands) {
    m.ClearText();
    m.ClearGraphics();
    // A line at y = 100 runs through dot row 1 of text row 6 (y 96-111).
    m.DrawLine(0, 100, 639, 100, 7);
    // A box edge at x = 8 is the left dot column of text column 1.
    m.DrawLine(8, 0, 8, 15, 7);
    print(5, 6, 0, "T");  // text covers the graphics
    print(6, 6, 4, " ");  // so does a reversed blank
    print(7, 6, 1, "H");  // a hidden cell shows them
    compose();

    EXPECT_EQ(cell(0, 6).code_point, U'\u2812');  // dots 2 and 5
    EXPECT_EQ(cell(5, 6).code_point, U'T');
    EXPECT_EQ(cell(6, 6), (TerminalCell{U' ', 1, true, false}));
    EXPECT_EQ(cell(7, 6).code_point, U'\u2812');
    EXPECT_EQ(cell(1, 0).code_point, U'\u2847');  // dots 1, 2, 3 and 7
    EXPECT_EQ(cell(0, 5).code_point, U' ');       // nothing lit: a blank

    // Graphics switched off show nothing.
    m.SetGraphicScreen(2, 2, 0, 7);
    compose();
    EXPECT_EQ(cell(0, 6).code_point, U' ');
}

TEST_F(TerminalCellsTest, ThePointerMarksTheCellUnderItsHotSpot) {
    m.ClearText();
    print(10, 3, 0, "\x82\xa0");
    print(30, 4, 4, "YES");
    m.PointerMoveTo(20, 40);
    compose();
    EXPECT_FALSE(cell(2, 2).pointer);  // hidden pointer
    m.PointerShow();
    compose();
    EXPECT_TRUE(cell(2, 2).pointer);
    EXPECT_FALSE(cell(2, 2).reverse);
    // On the second half of a wide character the whole character is marked.
    m.PointerMoveTo(11 * 8 + 3, 3 * 16 + 2);
    compose();
    EXPECT_TRUE(cell(10, 3).pointer);
    EXPECT_TRUE(cell(11, 3).pointer);
    EXPECT_FALSE(cell(2, 2).pointer);
    // On a reversed label the cell keeps its own attributes: the pointer
    // does not cancel the highlight.
    m.PointerMoveTo(31 * 8, 4 * 16);
    compose();
    EXPECT_EQ(cell(31, 4), (TerminalCell{U'E', 1, true, false, true}));
    EXPECT_EQ(cell(30, 4), (TerminalCell{U'Y', 1, true, false, false}));

    int x = 0;
    int y = 0;
    pixel_for_cell(44, 15, x, y);
    EXPECT_EQ(x, 356);
    EXPECT_EQ(y, 248);
    pixel_for_cell(99, 29, x, y);  // beyond the screen: its last cell
    EXPECT_EQ(x, 636);
    EXPECT_EQ(y, 392);
}

// --- Pacing shared by the interactive frontends ---

TEST(Pacing, PollsTakeTheirShareOfTimeInFewWaits) {
    // Time advances only by the waits the pacer asks for, as in a program
    // whose polls cost nothing.
    PollPacer pacer;
    auto now = PacingClock::time_point{} + std::chrono::hours(1);
    const auto start = now;
    int waits = 0;
    const int polls = 7000;  // ten blinks of the overwrite cursor
    for (int i = 0; i < polls; ++i) {
        const auto wait = pacer.on_idle_poll(now);
        if (wait > std::chrono::nanoseconds{0}) {
            ++waits;
            EXPECT_GE(wait, kShortestWait);
            now += wait;
        }
    }
    const double seconds = std::chrono::duration<double>(now - start).count();
    EXPECT_NEAR(seconds, 9.8, 0.05);
    EXPECT_LE(waits, polls * kPollBudget.count() / kShortestWait.count() + 1);

    // A program that was busy for a long time does not make up for it.
    now += std::chrono::seconds(5);
    const auto after_busy = now;
    for (int i = 0; i < 100; ++i) now += pacer.on_idle_poll(now);
    EXPECT_LE(now - after_busy, 100 * kPollBudget + kMostLag);

    // Waits that events keep cutting short do not add up to one long wait.
    for (int i = 0; i < 1000; ++i) {
        if (pacer.on_idle_poll(now) > std::chrono::nanoseconds{0})
            now += std::chrono::microseconds(100);
    }
    EXPECT_LE(pacer.on_idle_poll(now), kMostAhead);
}

TEST(Pacing, WhileTheUserIsAwayTheFrontendWakesOnlyToShowAChange) {
    // The overwrite cursor's rhythm: 500 polls shown, 200 hidden. Time
    // advances only by the waits, and a frontend shows the screen after
    // each wait, so a change is pending from the poll that made it to the
    // next wait.
    PollPacer pacer;
    auto now = PacingClock::time_point{} + std::chrono::hours(1);
    const auto start = now;
    int waits = 0;
    int polls = 0;
    for (int blink = 0; blink < 10; ++blink) {
        for (const int phase_polls : {500, 200}) {
            for (int i = 0; i < phase_polls; ++i) {
                const bool changed = i == phase_polls - 1;
                ++polls;
                const auto wait = pacer.on_idle_poll(now, changed);
                if (changed) {
                    // The change appears when its polls are due, not early
                    // (a new pacer counts from the most it lets a program
                    // lag behind).
                    ASSERT_GT(wait, std::chrono::nanoseconds{0});
                    EXPECT_EQ(now + wait, start - kMostLag + polls * kPollBudget);
                } else {
                    ASSERT_EQ(wait, std::chrono::nanoseconds{0}) << "poll " << polls;
                }
                if (wait > std::chrono::nanoseconds{0}) ++waits;
                now += wait;
            }
        }
    }
    EXPECT_EQ(waits, 20);

    // A screen that stays as it is costs one wait for each longest run
    // ahead, and the polls keep their share of time.
    const auto still = now;
    waits = 0;
    for (int i = 0; i < 7000; ++i) {
        const auto wait = pacer.on_idle_poll(now, false);
        if (wait > std::chrono::nanoseconds{0}) {
            ++waits;
            EXPECT_LE(wait, kLongestRunAhead);
            now += wait;
        }
    }
    // The last run ahead may still be owed.
    const double seconds = std::chrono::duration<double>(now - still).count();
    EXPECT_LE(seconds, 9.8 + 1e-9);
    EXPECT_GE(seconds, 9.8 - std::chrono::duration<double>(kLongestRunAhead).count());
    EXPECT_LE(waits, 10);

    // Input cuts a long wait short: once the user is back, the time the
    // polls ran ahead is not owed in one long wait.
    auto wait = std::chrono::nanoseconds{0};
    while (wait == std::chrono::nanoseconds{0}) wait = pacer.on_idle_poll(now, false);
    EXPECT_EQ(wait, kLongestRunAhead);
    now += std::chrono::milliseconds(10);
    EXPECT_LE(pacer.on_idle_poll(now), kMostAhead);
}

TEST(Pacing, AQuickClickIsHeldUntilTheProgramHasReadTheButtons) {
    Pointer pointer;
    ButtonLatch latch;
    latch.press(pointer, 1);
    latch.release(pointer, 1);  // both arrived before any read
    EXPECT_TRUE(pointer.button(1));
    // The release is held back: the reads meanwhile do not wait for the host.
    EXPECT_TRUE(latch.holding_release());
    latch.after_button_read(pointer);
    EXPECT_TRUE(pointer.button(1));
    latch.after_button_read(pointer);
    EXPECT_FALSE(pointer.button(1));
    EXPECT_FALSE(latch.holding_release());

    // A press the program has seen comes up as soon as it is released; one
    // still held is the user's, and nothing is held back.
    latch.press(pointer, 2);
    latch.after_button_read(pointer);
    latch.after_button_read(pointer);
    EXPECT_TRUE(pointer.button(2));
    EXPECT_FALSE(latch.holding_release());
    latch.release(pointer, 2);
    EXPECT_FALSE(pointer.button(2));
}

TEST(Pacing, TheScreenWatchSeesEveryKindOfChange) {
    Machine m(DriveMap{}, "/tmp");
    ScreenWatch watch;
    const auto now = PacingClock::now();
    EXPECT_TRUE(watch.look(m, now).any());  // the first look sees everything
    EXPECT_FALSE(watch.look(m, now).any());

    m.Locate(3, 3);
    m.PrintText("x");
    auto change = watch.look(m, now);
    EXPECT_TRUE(change.text);
    EXPECT_FALSE(change.graphics);
    m.WriteCellAttr(3, 3, attribute_for_code(4));
    EXPECT_TRUE(watch.look(m, now).text);

    m.FillBox(10, 10, 20, 20, 7);
    change = watch.look(m, now);
    EXPECT_TRUE(change.graphics);
    EXPECT_FALSE(change.text);

    m.PointerMoveTo(5, 5);
    EXPECT_FALSE(watch.look(m, now).any());  // a hidden pointer is not seen
    m.PointerShow();
    EXPECT_TRUE(watch.look(m, now).pointer);
    m.PointerMoveTo(6, 5);
    EXPECT_TRUE(watch.look(m, now).pointer);

    // The second page, drawn while shown, is seen at its next check.
    m.SetGraphicScreen(2, 0, 1, 23);
    EXPECT_TRUE(watch.look(m, now).graphics);
    m.FillBox(100, 100, 110, 110, 7);
    EXPECT_FALSE(watch.look(m, now).graphics);
    EXPECT_TRUE(watch.look(m, now + ScreenWatch::kSecondPageInterval).graphics);

    watch.forget();
    EXPECT_TRUE(watch.look(m, now).any());
}

// --- The program in a real terminal ---

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// A tmux server of its own, with one 100x30 session running a command in a
// working directory; the command's exit status is printed in the pane.
class TmuxRun {
public:
    // In a shell, the command is typed at the prompt of an interactive
    // shell with job control, as a user starts it.
    TmuxRun(const test::TempDir& dir, const std::string& companion_options, bool in_shell = false,
            const std::string& editor_command = "make --code 3",
            const std::string& environment = "")
        : socket_(dir.file("tmux" + std::to_string(++runs_) + ".sock")) {
        // The pane inherits the server's environment: no setting of the
        // caller's may change the drives or the memory file.
        for (char** e = environ; *e != nullptr;) {
            const std::string entry(*e);
            if (entry.rfind("ZRK_", 0) == 0) {
                ::unsetenv(entry.substr(0, entry.find('=')).c_str());
            } else {
                ++e;
            }
        }
        const std::string inner = "echo $$ > zrk.pid; exec env LANG=C.UTF-8 " + environment + " " +
                                  shell_quote(ZRK_EDITOR_BIN) + " " + editor_command + " -- " +
                                  companion_options;
        if (in_shell) {
            const std::string shell =
                "cd " + shell_quote(dir.path()) + " && PS1='$ ' exec bash --norc --noprofile -i";
            tmux("new-session -d -s zrk -x 100 -y 30 " + shell_quote(shell));
            type("sh -c " + shell_quote(inner) + "; echo ZRK-STATUS=$?\r");
            return;
        }
        const std::string command = "cd " + shell_quote(dir.path()) + " && sh -c " +
                                    shell_quote(inner) + "; echo ZRK-STATUS=$?; sleep 600";
        tmux("new-session -d -s zrk -x 100 -y 30 " + shell_quote(command));
    }
    ~TmuxRun() { tmux("kill-server"); }
    TmuxRun(const TmuxRun&) = delete;
    TmuxRun& operator=(const TmuxRun&) = delete;

    std::string tmux(const std::string& arguments) const {
        return command_output("tmux -S " + shell_quote(socket_) + " " + arguments + " 2>&1");
    }
    std::string screen() const { return tmux("capture-pane -p -t zrk"); }
    // The pane with the escape sequences of its attributes and colours.
    std::string styled_screen() const { return tmux("capture-pane -p -e -t zrk"); }
    std::string pane_flag(const std::string& name) const {
        return tmux("display -p -t zrk '#{" + name + "}'");
    }
    void type(const std::string& bytes) const { tmux("send-keys -t zrk -l " + shell_quote(bytes)); }

    // True once `done` says so, asked every 50 ms; false after the time is
    // up.
    bool wait_until(const std::function<bool()>& done, int seconds = 20) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // True once the text stands in the pane; false after the time is up.
    bool wait_for(const std::string& text, int seconds = 20) const {
        return wait_until([&] { return screen().find(text) != std::string::npos; }, seconds);
    }

private:
    // A server of its own for every run: one that is still going away must
    // not take the next run's session.
    static inline int runs_ = 0;
    std::string socket_;
};

class TerminalRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZRK_NEED_PROGRAM("tmux");
        test::setup_work_dir(dir.path());
    }
    // The demo score as SONG.ZRK, for the listing to show.
    void put_song_score() const {
        test::write_bytes(dir.file("SONG.ZRK"),
                          test::read_bytes(std::string(ZRK_TEST_DATA_DIR) + "/TWINKLE.ZRK"));
    }
    test::TempDir dir;
};

// SGR mouse reports for a cell counted from 1, as the terminal sends them.
std::string press(int col, int row) {
    return "\033[<0;" + std::to_string(col) + ";" + std::to_string(row) + "M";
}
std::string release(int col, int row) {
    return "\033[<0;" + std::to_string(col) + ";" + std::to_string(row) + "m";
}

// The colour number of yellow, the background of the pointer's cell.
constexpr int kYellow = 3;

// How a pane cell is drawn: the select-graphic-rendition state in force
// when its character was written.
struct CellStyle {
    bool bold = false;
    bool underline = false;
    bool reverse = false;
    int foreground = -1;  // -1 the terminal's own colour
    int background = -1;
    bool operator==(const CellStyle&) const = default;
};

// The style of every cell of one row of a styled capture.
std::vector<CellStyle> row_styles(const std::string& capture, int row) {
    std::size_t at = 0;
    for (int r = 0; r < row && at != std::string::npos; ++r) {
        at = capture.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    std::vector<CellStyle> cells;
    if (at == std::string::npos) return cells;
    CellStyle style;
    while (at < capture.size() && capture[at] != '\n') {
        if (capture[at] == '\033' && at + 1 < capture.size() && capture[at + 1] == '[') {
            const std::size_t end = capture.find_first_of("ABCDHJKm", at + 2);
            if (end == std::string::npos) break;
            if (capture[end] == 'm') {
                std::vector<int> numbers{0};
                for (std::size_t i = at + 2; i < end; ++i) {
                    if (capture[i] == ';') {
                        numbers.push_back(0);
                    } else {
                        numbers.back() = numbers.back() * 10 + (capture[i] - '0');
                    }
                }
                for (std::size_t i = 0; i < numbers.size(); ++i) {
                    const int n = numbers[i];
                    if (n == 0) style = CellStyle{};
                    if (n == 1) style.bold = true;
                    if (n == 22) style.bold = false;
                    if (n == 4) style.underline = true;
                    if (n == 24) style.underline = false;
                    if (n == 7) style.reverse = true;
                    if (n == 27) style.reverse = false;
                    if (n >= 30 && n <= 37) style.foreground = n - 30;
                    if (n == 39) style.foreground = -1;
                    if (n >= 40 && n <= 47) style.background = n - 40;
                    if (n == 49) style.background = -1;
                    if ((n == 38 || n == 48) && i + 2 < numbers.size() && numbers[i + 1] == 5) {
                        (n == 38 ? style.foreground : style.background) = numbers[i + 2];
                        i += 2;
                    }
                }
            }
            at = end + 1;
            continue;
        }
        // One cell for every character (the dialog rows hold no wide ones).
        if ((static_cast<unsigned char>(capture[at]) & 0xC0) != 0x80) cells.push_back(style);
        ++at;
    }
    return cells;
}

TEST_F(TerminalRunTest, ThePointerShowsOnAHighlightedLabel) {
    TmuxRun run(dir, "--frontend terminal");
    ASSERT_TRUE(run.wait_for("FILE NAME")) << run.screen();
    // The mouse on the E of YES (cell 45 of row 15): the label turns to
    // reverse video, and the pointer's cell must stand out from it and
    // from normal text.
    run.type("\033[<35;46;16M");
    std::vector<CellStyle> row;
    std::vector<CellStyle> normal_row;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        const std::string capture = run.styled_screen();
        row = row_styles(capture, 15);
        normal_row = row_styles(capture, 12);
        if (row.size() > 46 && row[44].reverse && row[46].reverse && row[45] != row[44]) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(row.size(), 46u) << run.styled_screen();
    ASSERT_GT(normal_row.size(), 26u);
    EXPECT_TRUE(row[44].reverse);
    EXPECT_EQ(row[46], row[44]);
    EXPECT_NE(row[45], row[44]) << run.styled_screen();
    EXPECT_NE(row[45], normal_row[26]);  // the F of FILE NAME
}

// True once the pane's flag (a tmux format variable) has the value; false
// after the time is up. The frontend switches the terminal's modes in
// writes of their own, which may come after the text they go with.
bool wait_for_flag(const TmuxRun& run, const std::string& name, const std::string& value,
                   int seconds = 10) {
    return run.wait_until([&] { return run.pane_flag(name) == value + "\n"; }, seconds);
}

TEST_F(TerminalRunTest, CtrlZSuspendsTheJobAndItComesBackWhole) {
    ZRK_NEED_PROGRAM("bash");
    TmuxRun run(dir, "--frontend terminal", true);
    ASSERT_TRUE(run.wait_for("[ B:")) << run.screen();
    run.tmux("send-keys -t zrk C-z");
    // The shell's prompt comes back, in a terminal given back as it was.
    ASSERT_TRUE(run.wait_for("Stopped", 10)) << run.screen();
    EXPECT_EQ(run.pane_flag("alternate_on"), "0\n");
    EXPECT_EQ(run.pane_flag("mouse_any_flag"), "0\n");
    run.type("fg\r");
    // The dialog is drawn again whole, and takes the mouse again (in a
    // write after the one that draws the screen).
    ASSERT_TRUE(run.wait_for("EXIT", 10)) << run.screen();
    ASSERT_TRUE(run.wait_for("FILE NAME", 10)) << run.screen();
    EXPECT_EQ(run.pane_flag("alternate_on"), "1\n");
    EXPECT_TRUE(wait_for_flag(run, "mouse_any_flag", "1")) << run.pane_flag("mouse_any_flag");
    // EXIT goes back to the editor, as in a run never suspended (the shell
    // went on to the status line when the job stopped).
    run.type(press(52, 16));
    run.type(release(52, 16));
    ASSERT_TRUE(run.wait_for("back from the file companion", 10)) << run.screen();
    EXPECT_EQ(run.pane_flag("mouse_any_flag"), "0\n");
}

// Tab, Shift-Tab and Ctrl-Space as tmux sends them.
void keys(const TmuxRun& run, const std::string& names) {
    run.tmux("send-keys -t zrk " + names);
}

// A click made during a beep is lost, as it would be on the machine, whose
// program does not look at the buttons meanwhile. Where the screen shows no
// sign of the beep's end, the click is given until the screen shows the text.
bool click_until(const TmuxRun& run, const std::string& click, const std::string& text) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        keys(run, click);
        if (run.wait_for(text, 2)) return true;
    }
    return false;
}

// True once the styled pane shows what `shows` looks for; false after the
// time is up.
bool wait_for_styles(const TmuxRun& run, const std::function<bool(const std::string&)>& shows,
                     int seconds = 20) {
    return run.wait_until([&] { return shows(run.styled_screen()); }, seconds);
}

// True once the pane's text shows what `shows` looks for; false after the
// time is up.
bool wait_for_screen(const TmuxRun& run, const std::function<bool(const std::string&)>& shows,
                     int seconds = 20) {
    return run.wait_until([&] { return shows(run.screen()); }, seconds);
}

// Cells first..last of a row (counted from 0) in reverse video: a label or
// a listing entry the program shows the pointer on, which it does only
// while it looks for a click there, past any wait for the release of the
// click before.
std::function<bool(const std::string&)> reversed(int row, int first, int last) {
    return [=](const std::string& capture) {
        const std::vector<CellStyle> cells = row_styles(capture, row);
        if (static_cast<int>(cells.size()) <= last) return false;
        for (int col = first; col <= last; ++col) {
            // The pointer's own cell is drawn in its colours.
            if (!cells[static_cast<std::size_t>(col)].reverse &&
                cells[static_cast<std::size_t>(col)].background != kYellow)
                return false;
        }
        return true;
    };
}
const auto dir_pointed = reversed(15, 26, 28);
const auto yes_pointed = reversed(15, 44, 46);
const auto exit_pointed = reversed(15, 50, 53);

// The pointer (black on yellow) anywhere on the screen.
bool pointer_shown(const std::string& capture) {
    for (int row = 0; row < kTextRows; ++row) {
        for (const CellStyle& cell : row_styles(capture, row)) {
            if (cell.background == kYellow) return true;
        }
    }
    return false;
}

// MAKE's overwrite question reached from the keyboard, SONG.MDC being there:
// the name typed, Tab to YES and Ctrl-Space.
::testing::AssertionResult question_reached_by_keys(const TmuxRun& run) {
    if (!run.wait_for("[ B:")) return ::testing::AssertionFailure() << run.screen();
    run.type("\033[C\033[CSONG");
    if (!run.wait_for("[ B:SONG")) return ::testing::AssertionFailure() << run.screen();
    keys(run, "Tab");
    if (!wait_for_styles(run, yes_pointed))
        return ::testing::AssertionFailure() << run.styled_screen();
    keys(run, "C-Space");
    if (!run.wait_for("N O")) return ::testing::AssertionFailure() << run.screen();
    return ::testing::AssertionSuccess();
}

// LOAD's listing opened from the keyboard, in a folder that holds SONG.ZRK:
// the first Tab goes to DIR and Ctrl-Space clicks it.
::testing::AssertionResult listing_opened_by_keys(const TmuxRun& run) {
    if (!run.wait_for("[ B:*.ZRK")) return ::testing::AssertionFailure() << run.screen();
    keys(run, "Tab");
    if (!wait_for_styles(run, dir_pointed))
        return ::testing::AssertionFailure() << run.styled_screen();
    keys(run, "C-Space");
    if (!run.wait_for("SONG     ZRK")) return ::testing::AssertionFailure() << run.screen();
    return ::testing::AssertionSuccess();
}

TEST_F(TerminalRunTest, EveryButtonAndTheOverwriteAnswerAreReachedFromTheKeyboard) {
    test::write_text(dir.file("SONG.MDC"), "an older file\r\n");
    TmuxRun run(dir, "--frontend terminal");
    // Tab takes the pointer from above the buttons to YES; Ctrl-Space
    // clicks it. The file is there: the question comes. Each click is made
    // once the program looks for it, and none may be lost.
    ASSERT_TRUE(question_reached_by_keys(run));
    // The question puts the pointer between its buttons: Shift-Tab goes to
    // YES, and F2 clicks as Ctrl-Space does.
    keys(run, "BTab");
    ASSERT_TRUE(wait_for_styles(run, yes_pointed)) << run.styled_screen();
    keys(run, "F2");
    ASSERT_TRUE(run.wait_for("ZRK-STATUS=0")) << run.screen();
    EXPECT_NE(run.screen().find("file written: SONG.MDC"), std::string::npos) << run.screen();
    EXPECT_NE(test::read_text(dir.file("SONG.MDC")), "an older file\r\n");
}

TEST_F(TerminalRunTest, TheListingAndTheNoDataPauseAreWorkedFromTheKeyboard) {
    put_song_score();
    {
        // DIR is the first button; the listing puts the pointer on its first
        // entry, so Ctrl-Space picks it, and YES (two Tabs on) loads it.
        TmuxRun run(dir, "--frontend terminal", false, "load");
        ASSERT_TRUE(listing_opened_by_keys(run));
        // The first entry, under the pointer, in reverse video.
        ASSERT_TRUE(wait_for_styles(run, reversed(2, 0, 2))) << run.styled_screen();
        keys(run, "C-Space");
        ASSERT_TRUE(run.wait_for("[ B:SONG.ZRK")) << run.screen();
        keys(run, "Tab Tab");
        ASSERT_TRUE(wait_for_styles(run, yes_pointed)) << run.styled_screen();
        keys(run, "C-Space");
        ASSERT_TRUE(run.wait_for("ZRK-STATUS=0")) << run.screen();
        EXPECT_EQ(run.screen().find("LAST: 0"), std::string::npos) << run.screen();
        EXPECT_NE(run.screen().find("bar 1:"), std::string::npos) << run.screen();
    }
    {
        // A pattern that finds nothing: the pause goes on at a key click,
        // and EXIT is the third button.
        TmuxRun run(dir, "--frontend terminal", false, "load --ext XYZ");
        ASSERT_TRUE(run.wait_for("[ B:*.XYZ")) << run.screen();
        keys(run, "Tab");
        ASSERT_TRUE(wait_for_styles(run, dir_pointed)) << run.styled_screen();
        keys(run, "C-Space");
        ASSERT_TRUE(run.wait_for("No data file")) << run.screen();
        ASSERT_TRUE(click_until(run, "C-Space", "[ B:*.XYZ")) << run.screen();
        keys(run, "BTab");
        ASSERT_TRUE(wait_for_styles(run, exit_pointed)) << run.styled_screen();
        keys(run, "C-Space");
        ASSERT_TRUE(run.wait_for("ZRK-STATUS=0")) << run.screen();
        EXPECT_NE(run.screen().find("LAST: 0"), std::string::npos) << run.screen();
    }
}

// Of the button row's labels (first column, last column), exactly the one
// named is shown under the pointer, and none of the others is reversed.
std::function<bool(const std::string&)> only_pointed(const std::vector<std::pair<int, int>>& labels,
                                                     std::size_t pointed) {
    return [=](const std::string& capture) {
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const bool on = reversed(15, labels[i].first, labels[i].second)(capture);
            const std::vector<CellStyle> cells = row_styles(capture, 15);
            bool any_reversed = false;
            for (int col = labels[i].first;
                 col <= labels[i].second && col < static_cast<int>(cells.size()); ++col)
                any_reversed = any_reversed || cells[static_cast<std::size_t>(col)].reverse;
            if (i == pointed ? !on : any_reversed) return false;
        }
        return true;
    };
}

// A row of the pane as text.
std::string pane_row(const std::string& screen, int row) {
    std::size_t at = 0;
    for (int r = 0; r < row && at != std::string::npos; ++r) {
        at = screen.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return {};
    return screen.substr(at, screen.find('\n', at) - at);
}

// True once the row of the pane (a status line under the screen) holds the
// text; false after the time is up.
bool wait_for_row(const TmuxRun& run, int row, const std::string& text, int seconds = 20) {
    return run.wait_until(
        [&] { return pane_row(run.screen(), row).find(text) != std::string::npos; }, seconds);
}

TEST_F(TerminalRunTest, AfterTabsOnlyTheLabelUnderThePointerIsHighlighted) {
    test::write_text(dir.file("SONG.MDC"), "an older file\r\n");
    {
        // LOAD: three Tabs go DIR, YES, EXIT and leave EXIT alone
        // highlighted; Shift-Tab goes back to YES. The status line under the
        // screen (the pane has 30 rows) says where the pointer stands.
        TmuxRun run(dir, "--frontend terminal", false, "load");
        ASSERT_TRUE(run.wait_for("[ B:*.ZRK")) << run.screen();
        const std::vector<std::pair<int, int>> labels = {{26, 28}, {44, 46}, {50, 53}};
        keys(run, "Tab Tab Tab");
        EXPECT_TRUE(wait_for_styles(run, only_pointed(labels, 2))) << run.styled_screen();
        EXPECT_TRUE(wait_for_row(run, kTextRows, "pointer on EXIT | Tab / Shift-Tab"))
            << run.screen();
        keys(run, "BTab");
        EXPECT_TRUE(wait_for_styles(run, only_pointed(labels, 1))) << run.styled_screen();
        keys(run, "BTab BTab");
        EXPECT_TRUE(wait_for_styles(run, only_pointed(labels, 2))) << run.styled_screen();
        keys(run, "C-Space");
        ASSERT_TRUE(run.wait_for("ZRK-STATUS=0")) << run.screen();
    }
    {
        // The overwrite question: YES and N O, from the pointer between them.
        TmuxRun run(dir, "--frontend terminal");
        ASSERT_TRUE(question_reached_by_keys(run));
        const std::vector<std::pair<int, int>> labels = {{44, 46}, {50, 52}};
        keys(run, "Tab");
        EXPECT_TRUE(wait_for_styles(run, only_pointed(labels, 1))) << run.styled_screen();
        keys(run, "Tab");
        EXPECT_TRUE(wait_for_styles(run, only_pointed(labels, 0))) << run.styled_screen();
        keys(run, "BTab");
        EXPECT_TRUE(wait_for_styles(run, only_pointed(labels, 1))) << run.styled_screen();
        EXPECT_TRUE(wait_for_row(run, kTextRows, "pointer on N O")) << run.screen();
        // N O leaves the file as it is and opens the dialog afresh; EXIT
        // (Shift-Tab from above the buttons) leaves it.
        keys(run, "C-Space");
        ASSERT_TRUE(wait_for_styles(run, [](const std::string& capture) {
            return capture.find("N O") == std::string::npos &&
                   capture.find("EXIT") != std::string::npos;
        })) << run.screen();
        keys(run, "BTab");
        ASSERT_TRUE(wait_for_styles(run, exit_pointed)) << run.styled_screen();
        keys(run, "C-Space");
        ASSERT_TRUE(run.wait_for("ZRK-STATUS=0")) << run.screen();
        EXPECT_EQ(test::read_text(dir.file("SONG.MDC")), "an older file\r\n");
    }
}

// The listing's blank row is a stop of the keys, and a click there goes back
// to the dialog without a pick, as the mouse's click on a blank row does.
TEST_F(TerminalRunTest, TheListingsBlankRowLeadsBackToTheDialog) {
    put_song_score();
    TmuxRun run(dir, "--frontend terminal", false, "load");
    ASSERT_TRUE(listing_opened_by_keys(run));
    ASSERT_TRUE(wait_for_row(run, kTextRows, "pointer on SONG.ZRK")) << run.screen();
    // The first entry is highlighted first, so that its highlight going
    // away below is the program's answer to the key.
    ASSERT_TRUE(wait_for_styles(run, reversed(2, 0, 2))) << run.styled_screen();
    // Back from the first entry: the blank row after the entries. The
    // status line says so at once; the program takes the highlight away
    // when it next looks at the pointer.
    keys(run, "BTab");
    ASSERT_TRUE(wait_for_row(run, kTextRows, "pointer on a blank row")) << run.screen();
    // Nothing on the 80x25 screen shows it: no entry is highlighted.
    EXPECT_TRUE(wait_for_styles(run, std::not_fn(reversed(2, 0, 2)))) << run.styled_screen();
    // A click there opens the dialog again, the listing gone.
    keys(run, "C-Space");
    ASSERT_TRUE(wait_for_screen(run, [](const std::string& screen) {
        return screen.find("[ B:*.ZRK") != std::string::npos &&
               screen.find("SONG     ZRK") == std::string::npos;
    })) << run.screen();
    keys(run, "BTab");
    ASSERT_TRUE(wait_for_styles(run, exit_pointed)) << run.styled_screen();
    keys(run, "C-Space");
    ASSERT_TRUE(run.wait_for("ZRK-STATUS=0")) << run.screen();
    EXPECT_NE(run.screen().find("LAST: 0"), std::string::npos) << run.screen();
}

// After a drive refused, the status line says which setting may help; the
// 80x25 screen shows the message as ever.
TEST_F(TerminalRunTest, TheStatusLineNamesTheDrivesSettingAfterARefusal) {
    struct Case {
        std::string environment;
        std::string name;
        std::string message;
        std::string hint;
    };
    const std::vector<Case> cases = {
        {"", "K:SONG", "Disk not ready.", "K: is not mapped: ZRK_DRIVE_K=FOLDER maps it"},
        {"ZRK_DRIVE_B_READONLY=1", "SONG", "File write protected.",
         "B: is read-only: ZRK_DRIVE_B_READONLY=0 makes it writable"},
    };
    for (const Case& c : cases) {
        TmuxRun run(dir, "--frontend terminal", false, "make --code 3", c.environment);
        ASSERT_TRUE(run.wait_for("[ B:")) << run.screen();
        run.type(c.name == "SONG" ? "\033[C\033[CSONG" : "\033[C\033[C\b\b" + c.name);
        ASSERT_TRUE(run.wait_for("[ " + std::string(c.name == "SONG" ? "B:SONG" : c.name)))
            << run.screen();
        keys(run, "Tab");
        ASSERT_TRUE(wait_for_styles(run, yes_pointed)) << run.styled_screen();
        keys(run, "C-Space");
        ASSERT_TRUE(run.wait_for(c.message)) << run.screen();
        EXPECT_TRUE(wait_for_row(run, kTextRows + 1, c.hint)) << run.screen();
        EXPECT_EQ(pane_row(run.screen(), kTextRows - 1).find("ZRK_"), std::string::npos);
    }
}

TEST_F(TerminalRunTest, MouseAndKeysWorkTheDialogsAndTheTerminalIsGivenBack) {
    const auto editor = test::read_bytes(dir.file("ZRK.EXE"));
    std::filesystem::remove(dir.file("ZRK.EXE"));
    TmuxRun run(dir, "--frontend terminal");
    // A capture may catch the terminal in the middle of a redraw, so every
    // screen is waited for rather than taken once.
    ASSERT_TRUE(run.wait_for("[ B:")) << run.screen();
    // The dialog frame and the button boxes are graphics: braille dots.
    EXPECT_TRUE(run.wait_for("\u2847")) << run.screen();
    EXPECT_EQ(run.pane_flag("mouse_any_flag"), "1\n");
    EXPECT_EQ(run.pane_flag("alternate_on"), "1\n");

    // Too small a terminal says so, and the screen comes back when it grows.
    run.tmux("resize-window -t zrk -x 70 -y 20");
    EXPECT_TRUE(run.wait_for("needs 80x25")) << run.screen();
    run.tmux("resize-window -t zrk -x 100 -y 30");
    EXPECT_TRUE(run.wait_for("[ B:")) << run.screen();

    // A click on EXIT (text cells 50-53 of row 15) leaves the dialog; the
    // editor's program file is missing, so the companion waits again.
    run.type(press(52, 16));
    run.type(release(52, 16));
    ASSERT_TRUE(run.wait_for("is not found.")) << run.screen();

    // With the file back, a typed key starts the editor. Keys typed while
    // the message beeps are dropped before the wait, as the program drops
    // waiting keys; the pointer (black on yellow) shows again after the
    // beep, and a key typed once it shows must be taken.
    test::write_bytes(dir.file("ZRK.EXE"), editor);
    ::chmod(dir.file("ZRK.EXE").c_str(), 0755);
    ASSERT_TRUE(wait_for_styles(run, pointer_shown)) << run.styled_screen();
    run.type("x");
    ASSERT_TRUE(run.wait_for("ZRK-STATUS=0")) << "the key was lost\n" << run.screen();
    EXPECT_NE(run.screen().find("back from the file companion"), std::string::npos) << run.screen();
    EXPECT_EQ(run.pane_flag("mouse_any_flag"), "0\n");
    EXPECT_EQ(run.pane_flag("alternate_on"), "0\n");
}

TEST_F(TerminalRunTest, EditingKeysReachTheField) {
    TmuxRun run(dir, "--frontend terminal");
    ASSERT_TRUE(run.wait_for("[ B:")) << run.screen();
    // The field opens with the cursor on its first character, in insert mode.
    run.type("SONG");
    ASSERT_TRUE(run.wait_for("[ SONGB: ")) << run.screen();
    // Cursor left and backspace remove the N; cursor left and the delete
    // key then remove the O.
    run.type("\033[D\x7f");
    ASSERT_TRUE(run.wait_for("[ SOGB: ")) << run.screen();
    run.type("\033[D\033[3~");
    ASSERT_TRUE(run.wait_for("[ SGB: ")) << run.screen();
    // A lone escape key ends the edit, and the dialog opens afresh.
    run.type("\033");
    ASSERT_TRUE(run.wait_for("[ B:   ")) << run.screen();
}

TEST_F(TerminalRunTest, HangingUpEndsTheRunWithoutWritingTheMachineMemory) {
    TmuxRun run(dir, "--frontend terminal");
    ASSERT_TRUE(run.wait_for("FILE NAME")) << run.screen();
    // As the editor stand-in handed over.
    const auto memory_before = test::read_bytes(dir.file("MACHINE.RAM"));
    const pid_t pid = std::stoi(test::read_text(dir.file("zrk.pid")));
    ::kill(pid, SIGHUP);
    ASSERT_TRUE(run.wait_for("ZRK-STATUS=4")) << run.screen();
    EXPECT_NE(run.screen().find("the terminal hung up; nothing was written"), std::string::npos)
        << run.screen();
    EXPECT_EQ(run.pane_flag("mouse_any_flag"), "0\n");
    EXPECT_EQ(test::read_bytes(dir.file("MACHINE.RAM")), memory_before);
    // The editor's start mark is still there, as the editor left it.
    EXPECT_EQ(memory_before[linear_address(kHandOffByte)], kStartMark);
}

TEST_F(TerminalRunTest, InterruptingGivesTheTerminalBack) {
    // Ctrl-C, which raw mode delivers as a byte, and the end signal.
    const std::vector<std::pair<std::function<void(const TmuxRun&)>, std::string>> ways = {
        {[](const TmuxRun& run) { run.tmux("send-keys -t zrk C-c"); }, "ZRK-STATUS=130"},
        {[this](const TmuxRun&) {
             ::kill(std::stoi(test::read_text(dir.file("zrk.pid"))), SIGTERM);
         },
         "ZRK-STATUS=143"},
    };
    for (const auto& [interrupt, status] : ways) {
        TmuxRun run(dir, "--frontend terminal");
        ASSERT_TRUE(run.wait_for("FILE NAME")) << run.screen();
        interrupt(run);
        ASSERT_TRUE(run.wait_for(status)) << run.screen();
        EXPECT_EQ(run.pane_flag("mouse_any_flag"), "0\n");
        EXPECT_EQ(run.pane_flag("alternate_on"), "0\n");
    }
}

// A terminal type curses does not know is no fault of the command line: a
// stop (2) that names the terminal and its type.
TEST_F(TerminalRunTest, AnUnknownTerminalTypeIsNamed) {
    // Curses keeps what it took for a terminal it could not set up to the
    // end of the process; a leak check at exit (sanitizer builds) must not
    // count it against the companion.
    test::write_text(dir.file("leaks.supp"), "leak:libtinfo.so\n");
    TmuxRun run(dir, "--frontend terminal", false, "make --code 3",
                "TERM=no-such-terminal LSAN_OPTIONS=suppressions=" + dir.file("leaks.supp"));
    ASSERT_TRUE(run.wait_for("ZRK-STATUS=2")) << run.screen();
    EXPECT_NE(run.screen().find("its type \"no-such-terminal\" (TERM) has no terminfo"),
              std::string::npos)
        << run.screen();
    EXPECT_NE(run.screen().find("zrkfile: cannot open the terminal /dev/"), std::string::npos)
        << run.screen();
}

}  // namespace
}  // namespace zrk

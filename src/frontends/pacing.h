// What the interactive frontends (window and terminal) share: input polls
// paced to real time, a cheap look at whether the screen changed, clicks held
// until the program has seen them, and host text turned into machine keys.
//
// The companion waits for the user by polling the keyboard and the pointer
// in loops and times its cursor blink by counting polls. A frontend that let
// those loops run freely would burn a core and blink the cursor too fast to
// see; one that slept on every poll would wake up too often. The pacer gives
// every poll the same share of real time and lets the frontend spend it in
// few, longer waits for host input.
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"

namespace zrk {

using PacingClock = std::chrono::steady_clock;

// How long one poll takes on average. The text field shows its overwrite
// cursor for 250 loop rounds and hides it for 100, two polls a round (a key
// read and a button read): 700 polls, so 1.4 ms a poll blinks it once a
// second, as on the machine.
inline constexpr std::chrono::microseconds kPollBudget{1400};
// The shortest wait worth a wakeup: the pacer lets polls run on until they
// owe at least this much time (eighteen polls), then waits once for all of
// it. Input ends a wait at once, so long waits cost no responsiveness, only
// evenness of the polls, which nobody can see at this scale; each wakeup of
// a frontend costs it tens of microseconds of the host's event handling.
inline constexpr std::chrono::microseconds kShortestWait{25200};
// Waits that end late (a busy host) are made up by shorter ones, but a
// program that was busy for longer than this does not catch up afterwards
// by running its polls unpaced.
inline constexpr std::chrono::milliseconds kMostLag{10};
// Waits that host events cut short leave their time owed; no more than this
// is carried over, so that a burst of events never makes one long wait that
// would stall the program (and its cursor) afterwards.
inline constexpr std::chrono::microseconds kMostAhead = kShortestWait + kPollBudget;

// While the user is away, a poll that finds the screen as the frontend last
// showed it does not wait: the program's polls run ahead of real time, by at
// most this much, and the time they owe is waited in one go when the
// program changes the screen (its cursor blinks) or the most is reached. A
// waiting dialog then wakes once for each change it shows, not every few
// polls, and every change still appears when its polls are due.
inline constexpr std::chrono::milliseconds kLongestRunAhead{1000};

// The program answers input at once, mostly by changing the screen: for
// this long after input a frontend looks at the screen more often and ends
// its waits in time for the next look.
inline constexpr std::chrono::milliseconds kActiveSpan{500};

// Each phase of blinking text, shown and hidden.
inline constexpr std::chrono::milliseconds kBlinkPhase{500};

// Whether blinking text is shown at that moment: phases count from the
// clock's epoch, so every redraw agrees on them.
bool blink_phase_on(PacingClock::time_point now);
// When the blink phase after the one at `now` begins.
PacingClock::time_point next_blink_change(PacingClock::time_point now);

// The real time of a pause of the original program's empty loop rounds
// (15,000 rounds are about 1.5 s). A pause always lasts long enough to be
// heard as a beep, since the program only pauses briefly to sound one.
std::chrono::milliseconds pause_duration(int loop_rounds);

class PollPacer {
public:
    // Called on every poll that found no input. Returns how long to wait
    // for host input now; zero means go on at once.
    std::chrono::nanoseconds on_idle_poll(PacingClock::time_point now);
    // The same, for a frontend whose user is away (no input for the active
    // span): unless `screen_changed` (the program changed the screen since
    // the frontend last showed it), the polls run ahead of real time, and
    // the wait asked for covers all the time they owe.
    std::chrono::nanoseconds on_idle_poll(PacingClock::time_point now, bool screen_changed);

private:
    // Moves the due time on by a poll, running at most `most_ahead` ahead of
    // real time, and returns the wait when it is at least `least_wait`.
    std::chrono::nanoseconds wait_after_poll(PacingClock::time_point now,
                                             std::chrono::nanoseconds most_ahead,
                                             std::chrono::nanoseconds least_wait);

    PacingClock::time_point due_{};
};

// Remembers the parts of the machine that make up the screen and says,
// when asked, which of them changed since the last look. A look compares
// about 100 KB of memory, far cheaper than rendering a frame.
class ScreenWatch {
public:
    struct Change {
        bool text = false;                 // characters or attributes
        std::bitset<kTextRows> text_rows;  // the rows in which they changed
        bool graphics = false;             // the shown page, its planes or the display switches
        bool pointer = false;              // position, visibility or shape
        // Whether the graphics are compared with the last look's on every
        // look: not while the second page is shown, which is compared on its
        // own schedule. Only then does a false `graphics` say that they are
        // as the last look saw them.
        bool graphics_each_look = true;
        bool any() const { return text || graphics || pointer; }
        // What a look that knows nothing of the screen before says.
        static Change everything() {
            Change change;
            change.text = change.graphics = change.pointer = true;
            change.text_rows.set();
            return change;
        }
    };

    // The second graphics page lives outside machine memory and can only be
    // read pixel by pixel, so while it is shown it is compared at most this
    // often; text and the first page are compared on every look.
    static constexpr std::chrono::milliseconds kSecondPageInterval{1000};

    Change look(const Machine& machine, PacingClock::time_point now);
    // Whether the text or the pointer differs from what the last look saw:
    // a comparison of some 8 KB, cheap enough for every poll. Graphics are
    // left to the looks.
    bool text_or_pointer_differs(const Machine& machine) const;
    // Makes the next look report everything as changed (a resized or newly
    // exposed host screen must be drawn whole).
    void forget() { seen_ = false; }

private:
    bool seen_ = false;
    std::vector<std::uint8_t> text_;
    std::vector<std::uint8_t> attributes_;
    std::vector<std::uint8_t> graphics_state_;
    std::array<std::vector<std::uint8_t>, kPlaneCount> first_page_;
    std::vector<std::uint8_t> second_page_;
    std::vector<std::uint8_t> scratch_;
    PacingClock::time_point second_page_checked_{};
    std::vector<std::uint8_t> pointer_;
};

// How long a frontend whose poll found no input may wait on the host. While
// the user is away (no input for the active span) the polls run ahead until
// the program changes what the screen shows, and the wait lasts until that
// change is due; while the user is active it also ends in time for the next
// look at the screen, `next_look`. A slice of zero or less means go on at
// once.
struct IdleWait {
    bool away = false;
    std::chrono::nanoseconds slice{0};
};
IdleWait plan_idle_wait(PollPacer& pacer, const ScreenWatch& watch, const Machine& machine,
                        PacingClock::time_point now, PacingClock::time_point last_input,
                        PacingClock::time_point next_look);

// True when some cell of the text screen shows blinking text, so that the
// picture differs between the blink phases.
bool screen_has_blinking_text(const TextScreen& text);

// Holds a button press that the host reported together with its release
// (a quick click, or press and release in one read of the terminal) until
// the program has read the buttons twice, once for each button it may ask
// about, so that no click is lost between two polls.
class ButtonLatch {
public:
    static constexpr int kReadsHeld = 2;

    void press(Pointer& pointer, int button);
    void release(Pointer& pointer, int button);
    // To be called after every button read of the program.
    void after_button_read(Pointer& pointer);
    // Whether a release that came is held back until the program has read
    // the press. The user let go before, so the reads meanwhile must not
    // wait for the host: on the machine they would find the button up at
    // once, and a program that waits for the release before it looks at its
    // input would otherwise still be waiting when the user goes on.
    bool holding_release() const { return release_waiting_[0] || release_waiting_[1]; }

private:
    std::array<int, 2> reads_since_press_{};
    std::array<bool, 2> release_waiting_{};
};

// The machine keys for UTF-8 text typed on the host: ASCII as is, other
// characters as their Shift JIS bytes (one byte for half-width katakana,
// two for the rest). Characters without a Shift JIS form are dropped, as the
// machine's keyboard could not type them.
std::vector<std::uint8_t> machine_keys_for_text(std::string_view utf8);

}  // namespace zrk

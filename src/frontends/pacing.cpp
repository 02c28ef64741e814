/*
 * Decides how long an idle program may sleep, what on the screen has to be redrawn, and how host
 * input reaches the machine. plan_idle_wait joins the first two: it asks PollPacer for a wait and,
 * when no input has come for a while, lets ScreenWatch say whether text or pointer differ from the
 * last look. ScreenWatch keeps copies of what it saw, and only look renews them. ButtonLatch
 * stretches short clicks until the program has read them, and machine_keys_for_text turns UTF-8
 * into the byte codes the keyboard takes.
 */
#include "frontends/pacing.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>

namespace zrk {

namespace {

// Roughly 0.1 ms a round, as the original program's empty loops ran.
inline constexpr int kLoopRoundsPerMs = 10;
// A beep shorter than this sounds like a click.
inline constexpr std::chrono::milliseconds kShortestPause{60};

inline constexpr std::size_t kTextBytes = static_cast<std::size_t>(2) * kTextColumns * kTextRows;

// Points straight into the machine's memory without copying, so the block a caller reads from here
// has to lie wholly inside it.
const std::uint8_t* memory_at(const Memory& memory, SegOff at) {
    return memory.data() + linear_address(at);
}

// The size is tested first: a copy not yet taken is empty, counts as different and is not read by
// memcmp.
bool same_bytes(const std::vector<std::uint8_t>& seen, const std::uint8_t* now,
                std::size_t size_bytes) {
    return seen.size() == size_bytes && std::memcmp(seen.data(), now, size_bytes) == 0;
}

// Keeps a copy of `size_bytes` bytes and says whether they changed since the
// copy was taken. Comparing in place costs no allocation on the usual look,
// when nothing changed.
bool refresh_copy(std::vector<std::uint8_t>& seen, const std::uint8_t* now,
                  std::size_t size_bytes) {
    if (same_bytes(seen, now, size_bytes)) return false;
    seen.assign(now, now + size_bytes);
    return true;
}

// The same for a block of text memory, row by row: the rows that changed.
std::bitset<kTextRows> refresh_rows(std::vector<std::uint8_t>& seen, const std::uint8_t* now) {
    std::bitset<kTextRows> rows;
    if (same_bytes(seen, now, kTextBytes)) return rows;
    // With no earlier copy there is nothing to compare row by row, so every row is reported as
    // changed.
    if (seen.size() != kTextBytes) {
        seen.assign(now, now + kTextBytes);
        return rows.set();
    }
    for (std::size_t row = 0; row < kTextRows; ++row) {
        std::uint8_t* seen_row = seen.data() + row * kTextRowBytes;
        const std::uint8_t* now_row = now + row * kTextRowBytes;
        if (std::memcmp(seen_row, now_row, kTextRowBytes) == 0) continue;
        std::memcpy(seen_row, now_row, kTextRowBytes);
        rows.set(row);
    }
    return rows;
}

using PointerState = std::array<std::uint8_t, 1 + 8 + 2 * kPointerRows>;

// Visibility, then place, hot spot and shape while shown.
PointerState pointer_state_of(const Pointer& pointer) {
    // A hidden pointer leaves all bytes zero, so moving or reshaping it while hidden is no change.
    PointerState state{};
    state[0] = static_cast<std::uint8_t>(pointer.visible());
    if (pointer.visible()) {
        const PointerShapeBits& shape = pointer.shape();
        auto at = state.begin() + 1;
        // These four values fill the 8 bytes after the flag, low byte first: an x of 300 is stored
        // as 44, 1. The shape bits take the remaining 2 * kPointerRows bytes.
        for (const int value : {pointer.x(), pointer.y(), shape.hot_x, shape.hot_y}) {
            *at++ = low_byte(static_cast<std::uint16_t>(value));
            *at++ = high_byte(static_cast<std::uint16_t>(value));
        }
        std::copy(shape.bits.begin(), shape.bits.end(), at);
    }
    return state;
}

}  // namespace

// Phases are counted from the clock's epoch, not from a start time, so all callers agree without
// shared state. At 2.5 phases the division gives 2, which is on; at 3.5 it gives 3, which is off.
bool blink_phase_on(PacingClock::time_point now) {
    const auto phases = now.time_since_epoch() / kBlinkPhase;
    return phases % 2 == 0;
}

// The result lies after `now` even on a boundary: both 2.5 and 2 phases give the start of phase 3.
PacingClock::time_point next_blink_change(PacingClock::time_point now) {
    const auto phases = now.time_since_epoch() / kBlinkPhase;
    return PacingClock::time_point{} +
           std::chrono::duration_cast<PacingClock::duration>(kBlinkPhase * (phases + 1));
}

// 1000 rounds give 100 ms; 300 rounds would give 30 ms and are raised to 60. Zero or fewer rounds
// give no pause, not the shortest one.
std::chrono::milliseconds pause_duration(int loop_rounds) {
    if (loop_rounds <= 0) return std::chrono::milliseconds{0};
    return std::max(kShortestPause, std::chrono::milliseconds{loop_rounds / kLoopRoundsPerMs});
}

// due_ is the time by which the polls so far should have been used up; each poll adds kPollBudget.
// The lower clamp limits how much lost time is caught up after a stall, and the upper one keeps
// due_ at most most_ahead past `now`. A wait too short to be worth it returns zero but stays in
// due_: if the budget were 1 and least_wait 5, four instant polls starting level would return 0
// and the fifth 5.
std::chrono::nanoseconds PollPacer::wait_after_poll(PacingClock::time_point now,
                                                    std::chrono::nanoseconds most_ahead,
                                                    std::chrono::nanoseconds least_wait) {
    due_ = std::clamp(due_, now - kMostLag, now + most_ahead - kPollBudget) + kPollBudget;
    const auto ahead = due_ - now;
    if (ahead < least_wait) return std::chrono::nanoseconds{0};
    return std::chrono::duration_cast<std::chrono::nanoseconds>(ahead);
}

std::chrono::nanoseconds PollPacer::on_idle_poll(PacingClock::time_point now) {
    return wait_after_poll(now, kMostAhead, kShortestWait);
}

// On an unchanged screen the least wait equals the most that due_ can run ahead, so the program
// polls on until that limit is reached and then sleeps once for the whole span. This relies on
// wait_after_poll accepting a wait exactly equal to least_wait. A changed screen brings the sleep
// forward to kShortestWait.
std::chrono::nanoseconds PollPacer::on_idle_poll(PacingClock::time_point now, bool screen_changed) {
    return wait_after_poll(now, kLongestRunAhead,
                           screen_changed ? std::chrono::nanoseconds{kShortestWait}
                                          : std::chrono::nanoseconds{kLongestRunAhead});
}

// The screen is compared only when the user is away, which spares that work during active use.
// While active, the slice is cut so that it does not run past next_look; if that time has already
// come, the slice is zero or negative.
IdleWait plan_idle_wait(PollPacer& pacer, const ScreenWatch& watch, const Machine& machine,
                        PacingClock::time_point now, PacingClock::time_point last_input,
                        PacingClock::time_point next_look) {
    IdleWait wait;
    wait.away = now - last_input >= kActiveSpan;
    wait.slice = wait.away ? pacer.on_idle_poll(now, watch.text_or_pointer_differs(machine))
                           : pacer.on_idle_poll(now);
    if (wait.slice > std::chrono::nanoseconds{0} && !wait.away) {
        wait.slice = std::min<std::chrono::nanoseconds>(wait.slice, next_look - now);
    }
    return wait;
}

// Reports what changed since the previous call and renews the copies as it goes, so a change is
// reported once and the caller has to act on it.
ScreenWatch::Change ScreenWatch::look(const Machine& machine, PacingClock::time_point now) {
    Change change;
    const Memory& memory = machine.memory();
    const Graphics& graphics = machine.graphics();
    const Pointer& pointer = machine.pointer();

    // Characters and attributes lie in two blocks of text memory.
    change.text_rows =
        refresh_rows(text_, memory_at(memory, SegOff{kTextSegment, 0})) |
        refresh_rows(attributes_, memory_at(memory, SegOff{kTextSegment, kTextAttributeOffset}));
    change.text = change.text_rows.any();

    const std::array<std::uint8_t, 3> state{static_cast<std::uint8_t>(graphics.shown()),
                                            static_cast<std::uint8_t>(graphics.shown_page()),
                                            static_cast<std::uint8_t>(graphics.shown_plane_mask())};
    const bool state_changed = refresh_copy(graphics_state_, state.data(), state.size());
    change.graphics = state_changed;
    if (graphics.shown() && graphics.shown_page() == 0) {
        // refresh_copy stands to the left of || so that it runs for every plane. In the other
        // order a change in one plane would skip the rest, and their stale copies would report a
        // change again at the next look.
        for (std::size_t plane = 0; plane < kPlaneSegments.size(); ++plane) {
            change.graphics = refresh_copy(first_page_[plane],
                                           memory_at(memory, SegOff{kPlaneSegments[plane], 0}),
                                           kPlaneUsedBytes) ||
                              change.graphics;
        }
    } else if (graphics.shown() && graphics.shown_page() == 1) {
        change.graphics_each_look = false;
        // Reading the second page pixel by pixel is slow, so it is done only once per
        // kSecondPageInterval, or at once on the first look and when the page, the plane mask or
        // the visibility changes. A drawing made in between is reported by a later look.
        if (!seen_ || state_changed || now - second_page_checked_ >= kSecondPageInterval) {
            second_page_checked_ = now;
            scratch_.resize(static_cast<std::size_t>(kScreenWidth) * kScreenHeight);
            std::size_t i = 0;
            for (int y = 0; y < kScreenHeight; ++y) {
                for (int x = 0; x < kScreenWidth; ++x) {
                    scratch_[i++] = static_cast<std::uint8_t>(graphics.pixel(1, x, y));
                }
            }
            change.graphics =
                refresh_copy(second_page_, scratch_.data(), scratch_.size()) || change.graphics;
        }
    }

    const PointerState pointer_state = pointer_state_of(pointer);
    change.pointer = refresh_copy(pointer_, pointer_state.data(), pointer_state.size());

    // The first look reports everything, but graphics_each_look tells how the shown page is
    // checked, not what changed, so it is carried over.
    if (!seen_) {
        const bool graphics_each_look = change.graphics_each_look;
        change = Change::everything();
        change.graphics_each_look = graphics_each_look;
    }
    seen_ = true;
    return change;
}

// Leaves the copies untouched, so the next look still reports whatever differs here. Graphics are
// not compared.
bool ScreenWatch::text_or_pointer_differs(const Machine& machine) const {
    if (!seen_) return true;
    const Memory& memory = machine.memory();
    const PointerState pointer_state = pointer_state_of(machine.pointer());
    return !same_bytes(text_, memory_at(memory, SegOff{kTextSegment, 0}), kTextBytes) ||
           !same_bytes(attributes_, memory_at(memory, SegOff{kTextSegment, kTextAttributeOffset}),
                       kTextBytes) ||
           !same_bytes(pointer_, pointer_state.data(), pointer_state.size());
}

bool screen_has_blinking_text(const TextScreen& text) {
    for (int row = 0; row < kTextRows; ++row) {
        for (int col = 0; col < kTextColumns; ++col) {
            const std::uint8_t a = text.attr_at(col, row);
            // A blink bit on an invisible cell does not count, as nothing would be seen to blink.
            if (attr::visible(a) && attr::blink(a)) return true;
        }
    }
    return false;
}

// A new press starts the count of reads afresh and cancels a release still held back, which would
// otherwise end this press too early.
void ButtonLatch::press(Pointer& pointer, int button) {
    if (button != 1 && button != 2) return;
    const auto i = static_cast<std::size_t>(button - 1);
    pointer.set_button(button, true);
    reads_since_press_[i] = 0;
    release_waiting_[i] = false;
}

// If the program has not yet read the button kReadsHeld times, the release is only noted and the
// button stays down; after_button_read carries it out later.
void ButtonLatch::release(Pointer& pointer, int button) {
    if (button != 1 && button != 2) return;
    const auto i = static_cast<std::size_t>(button - 1);
    if (pointer.button(button) && reads_since_press_[i] < kReadsHeld) {
        release_waiting_[i] = true;
        return;
    }
    pointer.set_button(button, false);
}

// Has to be called after the read, so that the read which completes the count still sees the
// button down. One call counts for both buttons if both are down, and the count stops at
// kReadsHeld.
void ButtonLatch::after_button_read(Pointer& pointer) {
    for (int button = 1; button <= 2; ++button) {
        const auto i = static_cast<std::size_t>(button - 1);
        if (!pointer.button(button)) continue;
        if (reads_since_press_[i] < kReadsHeld) ++reads_since_press_[i];
        if (release_waiting_[i] && reads_since_press_[i] >= kReadsHeld) {
            pointer.set_button(button, false);
            release_waiting_[i] = false;
        }
    }
}

namespace {

// One conversion state for the life of the program: keys are converted one
// character at a time, and opening a converter costs more than using it.
class ShiftJisEncoder {
public:
    ShiftJisEncoder() : cd_(open_converter()) {}
    ~ShiftJisEncoder() {
        if (cd_ != kNoConverter) iconv_close(cd_);
    }
    // A copy would close the same converter a second time.
    ShiftJisEncoder(const ShiftJisEncoder&) = delete;
    ShiftJisEncoder& operator=(const ShiftJisEncoder&) = delete;

    // Appends the bytes of one UTF-8 character; false when it has none.
    bool append(std::string_view character, std::vector<std::uint8_t>& out) {
        if (cd_ == kNoConverter) return false;
        char in[4] = {};
        std::memcpy(in, character.data(), std::min(character.size(), sizeof in));
        char bytes[8] = {};
        char* in_ptr = in;
        char* out_ptr = bytes;
        std::size_t in_left = std::min(character.size(), sizeof in);
        std::size_t out_left = sizeof bytes;
        // Returns the converter to its initial state, so that a character that failed earlier
        // cannot affect this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1) ||
            in_left != 0) {
            return false;
        }
        // The hiragana "a", E3 81 82 in UTF-8, becomes 82 A0, so produced is 2.
        const std::size_t produced = sizeof bytes - out_left;
        // The machine's text holds one- and two-byte characters only.
        if (produced == 0 || produced > 2) return false;
        for (std::size_t i = 0; i < produced; ++i)
            out.push_back(static_cast<std::uint8_t>(bytes[i]));
        return true;
    }

private:
    static inline const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

    // The vendor table first, since it holds the machine's own characters;
    // the plain standard one where the vendor table is missing.
    static iconv_t open_converter() {
        const iconv_t cd = iconv_open("CP932", "UTF-8");
        // If this fails as well, the result is kNoConverter and append refuses every character.
        return cd != kNoConverter ? cd : iconv_open("SHIFT_JIS", "UTF-8");
    }

    iconv_t cd_;
};

// The length of the UTF-8 character that starts with this byte, or 0 when
// no character starts with it.
std::size_t utf8_length(unsigned char lead) {
    // The bytes 80 to BF only continue a character, C0 and C1 would start overlong forms, and F5
    // and above lie beyond Unicode; all of these end at 0.
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::vector<std::uint8_t> machine_keys_for_text(std::string_view utf8) {
    static ShiftJisEncoder encoder;
    std::vector<std::uint8_t> keys;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = utf8_length(lead);
        // ASCII goes through unconverted, so it works without a converter and a backslash stays 5C
        // whatever the table says.
        if (length == 1) {
            keys.push_back(lead);
            ++i;
            continue;
        }
        if (length == 0 || i + length > utf8.size()) {
            // A stray byte is skipped alone, so the characters after it
            // still arrive.
            ++i;
            continue;
        }
        // The result is ignored on purpose: a character the machine lacks adds no keys and is
        // skipped whole. "A" followed by the hiragana "a" gives the keys 41 82 A0.
        encoder.append(utf8.substr(i, length), keys);
        i += length;
    }
    return keys;
}

}  // namespace zrk

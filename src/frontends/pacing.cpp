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

void copy_memory(const Memory& memory, SegOff from, std::size_t size_bytes,
                 std::vector<std::uint8_t>& out) {
    out.resize(size_bytes);
    memory.read_block(linear_address(from), out.data(), size_bytes);
}

// Replaces `seen` by `now` and says whether they differed.
bool replace_if_changed(std::vector<std::uint8_t>& seen, std::vector<std::uint8_t>& now) {
    if (seen == now) return false;
    seen.swap(now);
    return true;
}

}  // namespace

bool blink_phase_on(PacingClock::time_point now) {
    const auto phases = now.time_since_epoch() / kBlinkPhase;
    return phases % 2 == 0;
}

std::chrono::milliseconds pause_duration(int loop_rounds) {
    if (loop_rounds <= 0) return std::chrono::milliseconds{0};
    return std::max(kShortestPause, std::chrono::milliseconds{loop_rounds / kLoopRoundsPerMs});
}

std::chrono::nanoseconds PollPacer::on_idle_poll(PacingClock::time_point now) {
    due_ = std::max(due_, now - kMostLag) + kPollBudget;
    const auto ahead = due_ - now;
    if (ahead < kShortestWait) return std::chrono::nanoseconds{0};
    return std::chrono::duration_cast<std::chrono::nanoseconds>(ahead);
}

ScreenWatch::Change ScreenWatch::look(const Machine& machine, PacingClock::time_point now) {
    Change change;
    const Memory& memory = machine.memory();
    const Graphics& graphics = machine.graphics();
    const Pointer& pointer = machine.pointer();

    std::vector<std::uint8_t> text;
    copy_memory(memory, SegOff{kTextSegment, 0}, kTextBytes, text);
    std::vector<std::uint8_t> attributes;
    copy_memory(memory, SegOff{kTextSegment, kTextAttributeOffset}, kTextBytes, attributes);
    text.insert(text.end(), attributes.begin(), attributes.end());
    change.text = replace_if_changed(text_, text);

    std::vector<std::uint8_t> state{static_cast<std::uint8_t>(graphics.shown()),
                                    static_cast<std::uint8_t>(graphics.shown_page()),
                                    static_cast<std::uint8_t>(graphics.shown_plane_mask())};
    const bool state_changed = replace_if_changed(graphics_state_, state);
    change.graphics = state_changed;
    if (graphics.shown() && graphics.shown_page() == 0) {
        std::vector<std::uint8_t> planes;
        planes.reserve(static_cast<std::size_t>(kPlaneCount) * kPlaneUsedBytes);
        std::vector<std::uint8_t> plane;
        for (const std::uint16_t segment : kPlaneSegments) {
            copy_memory(memory, SegOff{segment, 0}, kPlaneUsedBytes, plane);
            planes.insert(planes.end(), plane.begin(), plane.end());
        }
        change.graphics = replace_if_changed(first_page_, planes) || change.graphics;
    } else if (graphics.shown() && graphics.shown_page() == 1 &&
               (!seen_ || state_changed || now - second_page_checked_ >= kSecondPageInterval)) {
        second_page_checked_ = now;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kScreenWidth) * kScreenHeight);
        std::size_t i = 0;
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) {
                pixels[i++] = static_cast<std::uint8_t>(graphics.pixel(1, x, y));
            }
        }
        change.graphics = replace_if_changed(second_page_, pixels) || change.graphics;
    }

    std::vector<std::uint8_t> pointer_state{static_cast<std::uint8_t>(pointer.visible())};
    if (pointer.visible()) {
        const PointerShapeBits& shape = pointer.shape();
        for (const int value : {pointer.x(), pointer.y(), shape.hot_x, shape.hot_y}) {
            pointer_state.push_back(static_cast<std::uint8_t>(value & 0xFF));
            pointer_state.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
        }
        pointer_state.insert(pointer_state.end(), shape.bits.begin(), shape.bits.end());
    }
    change.pointer = replace_if_changed(pointer_, pointer_state);

    if (!seen_) change = Change{true, true, true};
    seen_ = true;
    return change;
}

bool screen_has_blinking_text(const TextScreen& text) {
    for (int row = 0; row < kTextRows; ++row) {
        for (int col = 0; col < kTextColumns; ++col) {
            const std::uint8_t a = text.attr_at(col, row);
            if (attr::visible(a) && attr::blink(a)) return true;
        }
    }
    return false;
}

void ButtonLatch::press(Pointer& pointer, int button) {
    if (button != 1 && button != 2) return;
    const auto i = static_cast<std::size_t>(button - 1);
    pointer.set_button(button, true);
    reads_since_press_[i] = 0;
    release_waiting_[i] = false;
}

void ButtonLatch::release(Pointer& pointer, int button) {
    if (button != 1 && button != 2) return;
    const auto i = static_cast<std::size_t>(button - 1);
    if (pointer.button(button) && reads_since_press_[i] < kReadsHeld) {
        release_waiting_[i] = true;
        return;
    }
    pointer.set_button(button, false);
}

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
    ShiftJisEncoder() {
        cd_ = iconv_open("CP932", "UTF-8");
        if (cd_ == kNoConverter) cd_ = iconv_open("SHIFT_JIS", "UTF-8");
    }
    ~ShiftJisEncoder() {
        if (cd_ != kNoConverter) iconv_close(cd_);
    }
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
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1) ||
            in_left != 0) {
            return false;
        }
        const std::size_t produced = sizeof bytes - out_left;
        // The machine's text holds one- and two-byte characters only.
        if (produced == 0 || produced > 2) return false;
        for (std::size_t i = 0; i < produced; ++i) out.push_back(static_cast<std::uint8_t>(bytes[i]));
        return true;
    }

private:
    static inline const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
    iconv_t cd_;
};

// The length of the UTF-8 character that starts with this byte, or 0 when
// no character starts with it.
std::size_t utf8_length(unsigned char lead) {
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
        encoder.append(utf8.substr(i, length), keys);
        i += length;
    }
    return keys;
}

}  // namespace zrk

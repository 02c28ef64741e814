// Keyboard queue and two-button pointer as the machine holds them. The
// frontends feed them; the companion reads them through the machine.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace zrk {

// Key codes the machine's keyboard delivers for the keys that are not
// characters.
namespace key {
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kReturn = 13;
inline constexpr std::uint8_t kInsert = 18;
inline constexpr std::uint8_t kEscape = 27;
inline constexpr std::uint8_t kRight = 28;
inline constexpr std::uint8_t kLeft = 29;
inline constexpr std::uint8_t kUp = 30;
inline constexpr std::uint8_t kDown = 31;
inline constexpr std::uint8_t kDelete = 127;
}  // namespace key

// Codes come out in the order they were pushed, with no limit on how many wait. pop() on an empty
// queue returns nullopt, so a code of 0 remains a real key.
class Keyboard {
public:
    void push(std::uint8_t code) { queue_.push_back(code); }
    std::optional<std::uint8_t> pop() {
        if (queue_.empty()) return std::nullopt;
        const auto code = queue_.front();
        queue_.pop_front();
        return code;
    }
    bool empty() const { return queue_.empty(); }
    std::size_t size() const { return queue_.size(); }
    void clear() { queue_.clear(); }

private:
    std::deque<std::uint8_t> queue_;
};

inline constexpr int kPointerRows = 32;

// A shape 16 pixels wide and 32 rows high, one bit a pixel.
struct PointerShapeBits {
    int hot_x = 0;
    int hot_y = 0;
    std::array<std::uint8_t, 2 * kPointerRows> bits{};  // two bytes a row, MSB leftmost

    // Pixel (10, 3) is in byte 2 * 3 + 10 / 8 = 7, at bit 7 - 10 % 8 = 5. Positions outside the
    // shape count as clear, and the range test must come first because it guards the array index.
    bool pixel_set(int dx, int dy) const {
        if (dx < 0 || dx >= 16 || dy < 0 || dy >= kPointerRows) return false;
        const std::uint8_t b = bits[static_cast<std::size_t>(2 * dy + dx / 8)];
        return ((b >> (7 - dx % 8)) & 1) != 0;
    }
};

class Pointer {
public:
    // Leaves the pointer hidden until show() is called. Position, shape and buttons are kept, here
    // and in reset().
    void init() {
        visible_ = false;
        initialised_ = true;
    }
    void reset() {
        visible_ = false;
        initialised_ = false;
    }
    void set_shape(const PointerShapeBits& shape) { shape_ = shape; }
    const PointerShapeBits& shape() const { return shape_; }
    void show() { visible_ = true; }
    void hide() { visible_ = false; }
    bool visible() const { return visible_; }
    bool initialised() const { return initialised_; }

    // Positions stay on the screen.
    void move_to(int x, int y);
    int x() const { return x_; }
    int y() const { return y_; }

    // Buttons are numbered 1 and 2 and stored at indexes 0 and 1. Other numbers are ignored here
    // and read as not pressed in button().
    void set_button(int button, bool down) {
        if (button == 1 || button == 2) buttons_[static_cast<std::size_t>(button - 1)] = down;
    }
    bool button(int button) const {
        return (button == 1 || button == 2) && buttons_[static_cast<std::size_t>(button - 1)];
    }

private:
    PointerShapeBits shape_{};
    bool visible_ = false;
    bool initialised_ = false;
    int x_ = 0;
    int y_ = 0;
    std::array<bool, 2> buttons_{};
};

}  // namespace zrk

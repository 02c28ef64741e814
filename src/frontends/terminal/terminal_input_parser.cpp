#include "frontends/terminal/terminal_input_parser.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "frontends/pacing.h"
#include "machine/input.h"

namespace zrk {

namespace {

inline constexpr std::uint8_t kEsc = 0x1B;
// No sequence the parser knows is longer; anything longer is noise and is
// dropped rather than held for ever.
inline constexpr std::size_t kLongestSequence = 32;
// The fixed mouse report: ESC [ M and three bytes, each the value plus 32.
inline constexpr std::size_t kLegacyMouseLength = 6;
inline constexpr int kLegacyOffset = 32;

// Bits of the button byte of a mouse report.
inline constexpr int kButtonMask = 0x03;
inline constexpr int kMotionBit = 0x20;
inline constexpr int kWheelBit = 0x40;
inline constexpr int kLeftCode = 0;
inline constexpr int kRightCode = 2;
inline constexpr int kNoButtonCode = 3;

std::size_t utf8_sequence_length(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

TerminalEvent key_event(std::uint8_t code) {
    TerminalEvent e;
    e.kind = TerminalEvent::Kind::kKey;
    e.key = code;
    return e;
}

TerminalEvent pointer_key_event(PointerKey key) {
    TerminalEvent e;
    e.kind = TerminalEvent::Kind::kPointerKey;
    e.pointer_key = key;
    return e;
}

TerminalEvent mouse_event(TerminalEvent::Kind kind, int button, int col, int row) {
    TerminalEvent e;
    e.kind = kind;
    e.button = button;
    e.col = col;
    e.row = row;
    return e;
}

// The machine button of a report's button code: 1 left, 2 right, 0 none
// (the middle button, which the machine's mouse does not have).
int machine_button(int code) {
    if (code == kLeftCode) return 1;
    if (code == kRightCode) return 2;
    return 0;
}

bool arrow_key(std::uint8_t final_byte, std::uint8_t& code) {
    switch (final_byte) {
        case 'A':
            code = key::kUp;
            return true;
        case 'B':
            code = key::kDown;
            return true;
        case 'C':
            code = key::kRight;
            return true;
        case 'D':
            code = key::kLeft;
            return true;
        default:
            return false;
    }
}

// Reads the numbers of "n;n;n" (empty fields read as 0). False when a field
// holds anything but digits or there are more fields than room.
bool parse_numbers(std::string_view text, std::vector<int>& numbers, std::size_t most) {
    numbers.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string_view field = text.substr(start, end - start);
        int value = 0;
        if (!field.empty()) {
            const auto [ptr, ec] =
                std::from_chars(field.data(), field.data() + field.size(), value);
            if (ec != std::errc{} || ptr != field.data() + field.size()) return false;
        }
        numbers.push_back(value);
        if (numbers.size() > most) return false;
        if (end == text.size()) return true;
        start = end + 1;
    }
}

}  // namespace

void TerminalInputParser::reset() {
    state_ = State::kGround;
    held_.clear();
    utf8_length_ = 0;
}

void TerminalInputParser::ground_byte(std::uint8_t byte, std::vector<TerminalEvent>& out) {
    if (byte == kEsc) {
        state_ = State::kEscape;
        held_.assign(1, static_cast<char>(byte));
        return;
    }
    // Terminals send 127 or 8 for the backspace key; the machine's is 8.
    if (byte == 0x7F || byte == 0x08) {
        out.push_back(key_event(key::kBackspace));
        return;
    }
    // Tab and Ctrl-Space (a NUL byte) work the pointer; the dialogs read
    // neither code.
    if (byte == '\t') {
        out.push_back(pointer_key_event(PointerKey::kNext));
        return;
    }
    if (byte == 0) {
        out.push_back(pointer_key_event(PointerKey::kClick));
        return;
    }
    // Return arrives as CR; a line feed (pasted text, Ctrl-J) ends a line too.
    if (byte == '\n' || byte == '\r') {
        out.push_back(key_event(key::kReturn));
        return;
    }
    if (byte < 0x80) {
        out.push_back(key_event(byte));
        return;
    }
    const std::size_t length = utf8_sequence_length(byte);
    if (length == 0) return;  // a byte that starts no character
    state_ = State::kUtf8;
    held_.assign(1, static_cast<char>(byte));
    utf8_length_ = length;
}

void TerminalInputParser::feed(std::uint8_t byte, std::vector<TerminalEvent>& out) {
    switch (state_) {
        case State::kGround:
            ground_byte(byte, out);
            return;

        case State::kUtf8:
            if ((byte & 0xC0) != 0x80) {
                // A broken character is dropped; the byte starts afresh.
                reset();
                ground_byte(byte, out);
                return;
            }
            held_.push_back(static_cast<char>(byte));
            if (held_.size() == utf8_length_) {
                for (const std::uint8_t code : machine_keys_for_text(held_)) {
                    out.push_back(key_event(code));
                }
                reset();
            }
            return;

        case State::kEscape:
            if (byte == '[') {
                state_ = State::kCsi;
                held_.push_back(static_cast<char>(byte));
            } else if (byte == 'O') {
                state_ = State::kSs3;
                held_.push_back(static_cast<char>(byte));
            } else {
                // ESC and then another key (ESC typed twice, or Alt with a
                // key): the escape key, then that key on its own.
                out.push_back(key_event(key::kEscape));
                reset();
                ground_byte(byte, out);
            }
            return;

        case State::kSs3: {
            // The cursor keys in the terminal's application mode, the
            // keypad's enter key, and F2.
            std::uint8_t code = 0;
            if (arrow_key(byte, code)) {
                out.push_back(key_event(code));
            } else if (byte == 'M') {
                out.push_back(key_event(key::kReturn));
            } else if (byte == 'Q') {
                out.push_back(pointer_key_event(PointerKey::kClick));
            }
            reset();
            return;
        }

        case State::kCsi:
            held_.push_back(static_cast<char>(byte));
            if (byte == 'M' && held_.size() == 3) {
                state_ = State::kLegacyMouse;
                return;
            }
            if (byte >= 0x40 && byte <= 0x7E) {
                finish_csi(byte, out);
                reset();
                return;
            }
            if (byte < 0x20 || byte > 0x3F) {
                // Not a sequence after all: it is dropped, and a control
                // byte that cut it short is read on its own.
                reset();
                if (byte < 0x20) ground_byte(byte, out);
            } else if (held_.size() > kLongestSequence) {
                // Too long for any sequence this parser knows: the rest of
                // it is skipped, so that its digits do not arrive as keys.
                held_.clear();
                state_ = State::kSkipSequence;
            }
            return;

        case State::kSkipSequence:
            if (byte >= 0x40 && byte <= 0x7E) {
                reset();
            } else if (byte < 0x20 || byte > 0x7E) {
                reset();
                if (byte < 0x20) ground_byte(byte, out);
            }
            return;

        case State::kLegacyMouse:
            held_.push_back(static_cast<char>(byte));
            if (held_.size() == kLegacyMouseLength) {
                finish_legacy_mouse(out);
                reset();
            }
            return;
    }
}

void TerminalInputParser::flush(std::vector<TerminalEvent>& out) {
    if (state_ == State::kGround) return;
    if (state_ == State::kUtf8 || state_ == State::kSkipSequence) {
        reset();
        return;
    }
    // The escape key, and whatever was typed after it, as typed.
    const std::string held = held_;
    reset();
    out.push_back(key_event(key::kEscape));
    for (std::size_t i = 1; i < held.size(); ++i) {
        ground_byte(static_cast<std::uint8_t>(held[i]), out);
    }
    // A byte of a mouse report may start a character whose rest never came.
    if (state_ != State::kGround) reset();
}

void TerminalInputParser::finish_csi(std::uint8_t final_byte, std::vector<TerminalEvent>& out) {
    // held_ is ESC [ parameters final.
    const std::string_view parameters = std::string_view(held_).substr(2, held_.size() - 3);
    if (!parameters.empty() && parameters.front() == '<' &&
        (final_byte == 'M' || final_byte == 'm')) {
        std::vector<int> numbers;
        if (!parse_numbers(parameters.substr(1), numbers, 3) || numbers.size() != 3) return;
        const int code = numbers[0];
        // Reports count cells from 1; a 0 only comes from a broken report.
        if (numbers[1] < 1 || numbers[2] < 1) return;
        const int col = numbers[1] - 1;
        const int row = numbers[2] - 1;
        const int button = machine_button(code & kButtonMask);
        if ((code & (kMotionBit | kWheelBit)) != 0 || button == 0) {
            out.push_back(mouse_event(TerminalEvent::Kind::kMouseMove, 0, col, row));
        } else {
            out.push_back(mouse_event(final_byte == 'M' ? TerminalEvent::Kind::kMousePress
                                                        : TerminalEvent::Kind::kMouseRelease,
                                      button, col, row));
        }
        return;
    }
    std::uint8_t code = 0;
    if (arrow_key(final_byte, code)) {
        // Modified cursor keys ("ESC [ 1 ; 5 C") move the cursor too.
        out.push_back(key_event(code));
        return;
    }
    // Shift-Tab, and F2 with or without a modifier ("ESC [ 1 ; 2 Q").
    if (final_byte == 'Z') {
        out.push_back(pointer_key_event(PointerKey::kPrevious));
        return;
    }
    if (final_byte == 'Q') {
        out.push_back(pointer_key_event(PointerKey::kClick));
        return;
    }
    if (final_byte == '~') {
        std::vector<int> numbers;
        if (!parse_numbers(parameters, numbers, 2) || numbers.empty()) return;
        if (numbers[0] == 2) out.push_back(key_event(key::kInsert));
        if (numbers[0] == 3) out.push_back(key_event(key::kDelete));
        // F2 in the terminals that number it (rxvt and the Linux console).
        if (numbers[0] == 12) out.push_back(pointer_key_event(PointerKey::kClick));
    }
    // Every other key the terminal can send (function keys, home, end,
    // page keys) has no machine key in the companion's dialogs.
}

void TerminalInputParser::finish_legacy_mouse(std::vector<TerminalEvent>& out) {
    const int code = static_cast<std::uint8_t>(held_[3]) - kLegacyOffset;
    const int col = static_cast<std::uint8_t>(held_[4]) - kLegacyOffset - 1;
    const int row = static_cast<std::uint8_t>(held_[5]) - kLegacyOffset - 1;
    if (code < 0 || col < 0 || row < 0) return;
    if ((code & (kMotionBit | kWheelBit)) != 0) {
        out.push_back(mouse_event(TerminalEvent::Kind::kMouseMove, 0, col, row));
        return;
    }
    if ((code & kButtonMask) == kNoButtonCode) {
        // This form does not say which button came up: every button that
        // went down does.
        for (int button = 1; button <= 2; ++button) {
            if ((legacy_buttons_down_ & button) != 0) {
                out.push_back(mouse_event(TerminalEvent::Kind::kMouseRelease, button, col, row));
            }
        }
        if (legacy_buttons_down_ == 0) {
            out.push_back(mouse_event(TerminalEvent::Kind::kMouseMove, 0, col, row));
        }
        legacy_buttons_down_ = 0;
        return;
    }
    const int button = machine_button(code & kButtonMask);
    if (button == 0) {
        out.push_back(mouse_event(TerminalEvent::Kind::kMouseMove, 0, col, row));
        return;
    }
    legacy_buttons_down_ |= button;
    out.push_back(mouse_event(TerminalEvent::Kind::kMousePress, button, col, row));
}

}  // namespace zrk

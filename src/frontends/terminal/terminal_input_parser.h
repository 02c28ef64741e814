// Turns the bytes a terminal sends into machine keys and pointer events:
// typed characters (UTF-8, given to the machine in Shift JIS), the cursor,
// insert and delete keys as escape sequences, the keys that work the
// machine's pointer (Tab, Shift-Tab, Ctrl-Space, F2), and mouse reports in the SGR
// form ("ESC [ < b ; col ; row M" for a press or motion, "m" for a release)
// or the older fixed three-byte form. It sees one byte at a time, so a
// sequence split across reads parses exactly as a whole one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontends/pointer_keys.h"

namespace zrk {

struct TerminalEvent {
    enum class Kind { kKey, kMouseMove, kMousePress, kMouseRelease, kPointerKey };
    Kind kind = Kind::kKey;
    std::uint8_t key = 0;                        // kKey: the machine's key code
    PointerKey pointer_key = PointerKey::kNext;  // kPointerKey
    int button = 0;                              // kMousePress, kMouseRelease: 1 left, 2 right
    int col = 0;                                 // mouse events: the cell, counted from 0
    int row = 0;

    bool operator==(const TerminalEvent&) const = default;
};

class TerminalInputParser {
public:
    // A lone ESC is the escape key only when nothing follows it for this
    // long; the bytes of a sequence arrive together.
    static constexpr int kEscapeDelayMs = 25;

    // Feeds one byte and appends the events it completes.
    void feed(std::uint8_t byte, std::vector<TerminalEvent>& out);
    void feed(const std::string& bytes, std::vector<TerminalEvent>& out) {
        for (const char c : bytes) feed(static_cast<std::uint8_t>(c), out);
    }
    // Nothing came for the escape delay: what is held is taken as typed (a
    // lone ESC is the escape key, an unfinished sequence its bytes as keys).
    void flush(std::vector<TerminalEvent>& out);
    // True while bytes are held waiting for the rest of a sequence.
    bool pending() const { return state_ != State::kGround; }

private:
    enum class State { kGround, kEscape, kCsi, kSkipSequence, kSs3, kLegacyMouse, kUtf8 };

    void finish_csi(std::uint8_t final_byte, std::vector<TerminalEvent>& out);
    void finish_sgr_mouse(bool release, std::vector<TerminalEvent>& out);
    void finish_legacy_mouse(std::vector<TerminalEvent>& out);
    void ground_byte(std::uint8_t byte, std::vector<TerminalEvent>& out);
    void reset();

    State state_ = State::kGround;
    std::string held_;  // the bytes of the sequence or character so far
    std::size_t utf8_length_ = 0;
    int legacy_buttons_down_ = 0;
};

}  // namespace zrk

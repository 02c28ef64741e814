// The headless input script: one action a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zrk {

struct ScriptAction {
    enum class Kind { kType, kKey, kMove, kDown, kUp, kClick, kWait, kDump };
    Kind kind = Kind::kType;
    std::string text;                 // type: the bytes; wait: the text; dump: the name
    std::vector<std::uint8_t> keys;   // key
    int x = 0;
    int y = 0;
    int button = 1;                   // down, up: 1 left, 2 right
    int line = 0;                     // where it stands in the script
};

// Parses a script. False with "line N: reason" on the first bad line.
bool parse_script(std::string_view text, std::vector<ScriptAction>& out, std::string& error);

// The key names a script may use, with their machine key codes.
bool key_code_for_name(std::string_view name, std::uint8_t& code);

}  // namespace zrk

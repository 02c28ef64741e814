// Parses the input as a headless input script. A script that parses is
// written out again in the plain form of each action and must parse to the
// same actions; a script that does not names the line at fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/script.h"
#include "fuzz_check.h"

namespace {

using zrk::ScriptAction;

// One line of script for an action, ended by CR LF so that a text ending in
// a CR keeps it.
std::string line_of(const ScriptAction& a) {
    switch (a.kind) {
        case ScriptAction::Kind::kType:
            return "type " + a.text + "\r\n";
        case ScriptAction::Kind::kKey: {
            std::string line = "key";
            for (const std::uint8_t code : a.keys) line += " " + std::to_string(code);
            return line + "\r\n";
        }
        case ScriptAction::Kind::kMove:
            return "move " + std::to_string(a.x) + " " + std::to_string(a.y) + "\r\n";
        case ScriptAction::Kind::kClick:
            return "click " + std::to_string(a.x) + " " + std::to_string(a.y) + "\r\n";
        case ScriptAction::Kind::kDown:
            return std::string("down ") + (a.button == 2 ? "right" : "left") + "\r\n";
        case ScriptAction::Kind::kUp:
            return std::string("up ") + (a.button == 2 ? "right" : "left") + "\r\n";
        case ScriptAction::Kind::kWait:
            return "wait " + a.text + "\r\n";
        case ScriptAction::Kind::kDump:
            return "dump " + a.text + "\r\n";
    }
    return {};
}

bool same_action(const ScriptAction& a, const ScriptAction& b) {
    return a.kind == b.kind && a.text == b.text && a.keys == b.keys && a.x == b.x && a.y == b.y &&
           a.button == b.button;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ScriptAction> actions;
    std::string error;
    if (!zrk::parse_script(text, actions, error)) {
        ZRK_FUZZ_CHECK(error.rfind("line ", 0) == 0);
        return 0;
    }
    int previous_line = 0;
    std::string again;
    for (const ScriptAction& a : actions) {
        ZRK_FUZZ_CHECK(a.line > previous_line);
        previous_line = a.line;
        ZRK_FUZZ_CHECK(a.button == 1 || a.button == 2);
        ZRK_FUZZ_CHECK(a.x >= 0 && a.x <= 639 && a.y >= 0 && a.y <= 399);
        if (a.kind == ScriptAction::Kind::kKey) ZRK_FUZZ_CHECK(!a.keys.empty());
        if (a.kind == ScriptAction::Kind::kWait) ZRK_FUZZ_CHECK(!a.text.empty());
        if (a.kind == ScriptAction::Kind::kDump) {
            ZRK_FUZZ_CHECK(!a.text.empty() && a.text.find('/') == std::string::npos);
            ZRK_FUZZ_CHECK(a.text != "." && a.text != "..");
        }
        ZRK_FUZZ_CHECK(a.text.find('\n') == std::string::npos);
        again += line_of(a);
    }
    std::vector<ScriptAction> reparsed;
    ZRK_FUZZ_CHECK(zrk::parse_script(again, reparsed, error));
    ZRK_FUZZ_CHECK(reparsed.size() == actions.size());
    for (std::size_t i = 0; i < actions.size(); ++i)
        ZRK_FUZZ_CHECK(same_action(actions[i], reparsed[i]));
    return 0;
}

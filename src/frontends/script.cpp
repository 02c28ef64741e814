/*
 * Turns the text of an input script into a list of actions, or into one error message naming the
 * line that stopped it. Each line is cut into words, the first word picks the action, and the
 * words after it, or the raw rest of the line, fill its fields. Words and lines are views into the
 * caller's text, and only what an action keeps is copied, so the list outlives the script. Numbers
 * and key names go through small helpers that report failure by their return value, and the parser
 * adds the line number.
 */
#include "frontends/script.h"

#include <array>
#include <charconv>
#include <utility>

#include "machine/input.h"

namespace zrk {

namespace {

constexpr std::array<std::pair<std::string_view, std::uint8_t>, 10> kKeyNames{{
    {"RETURN", key::kReturn},
    {"ESC", key::kEscape},
    {"BS", key::kBackspace},
    {"TAB", key::kTab},
    {"DEL", key::kDelete},
    {"INS", key::kInsert},
    {"LEFT", key::kLeft},
    {"RIGHT", key::kRight},
    {"UP", key::kUp},
    {"DOWN", key::kDown},
}};

// Runs of blanks and tabs count as one separator, so no word is ever empty; a blank line gives an
// empty list.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// The whole word must be a decimal number from `lo` to `hi`: "12a", "+5" and a number too large
// for int are all refused, and `out` then keeps its old value.
bool parse_int(std::string_view word, int lo, int hi, int& out) {
    int value = 0;
    const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc{} || ptr != word.data() + word.size() || value < lo || value > hi)
        return false;
    out = value;
    return true;
}

}  // namespace

// Names match exactly, capitals included, and are tried before numbers. "ESC" is found in the
// table, "65" gives code 65, while "esc" and "256" fail and leave `code` alone.
bool key_code_for_name(std::string_view name, std::uint8_t& code) {
    for (const auto& [key_name, key_code] : kKeyNames) {
        if (name == key_name) {
            code = key_code;
            return true;
        }
    }
    int value = 0;
    if (!parse_int(name, 0, 255, value)) return false;
    code = static_cast<std::uint8_t>(value);
    return true;
}

// After a failure `out` still holds the actions of the lines before the bad one. `error` is
// written only on failure.
bool parse_script(std::string_view text, std::vector<ScriptAction>& out, std::string& error) {
    out.clear();
    int line_number = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_number;
        // With CRLF line ends the carriage return would otherwise stick to the last word, and
        // "RETURN\r" would match no key.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(line_number) + ": " + why;
            return false;
        };
        const auto words = words_of(line);
        // A '#' starts a comment only as the first non-blank character; further on it is an
        // ordinary part of the line.
        if (words.empty() || words[0].front() == '#') {
            if (end == text.size()) break;
            continue;
        }
        ScriptAction action;
        action.line = line_number;
        const std::string_view verb = words[0];
        // The rest of the line after the verb and one blank, as it stands.
        const std::size_t verb_at = line.find(verb);
        // Only one separator is dropped, so further blanks belong to the text: "type", two blanks
        // and "A" types a blank and then A.
        std::string_view rest = line.substr(verb_at + verb.size());
        if (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);

        if (verb == "type") {
            action.kind = ScriptAction::Kind::kType;
            action.text = std::string(rest);
        } else if (verb == "key") {
            action.kind = ScriptAction::Kind::kKey;
            if (words.size() < 2) return fail("key needs at least one key name or code");
            for (std::size_t i = 1; i < words.size(); ++i) {
                std::uint8_t code = 0;
                if (!key_code_for_name(words[i], code)) {
                    return fail("unknown key '" + std::string(words[i]) + "'");
                }
                action.keys.push_back(code);
            }
        } else if (verb == "move" || verb == "click") {
            action.kind = verb == "move" ? ScriptAction::Kind::kMove : ScriptAction::Kind::kClick;
            if (words.size() != 3 || !parse_int(words[1], 0, 639, action.x) ||
                !parse_int(words[2], 0, 399, action.y)) {
                return fail(std::string(verb) + " needs X (0-639) and Y (0-399)");
            }
        } else if (verb == "down" || verb == "up") {
            action.kind = verb == "down" ? ScriptAction::Kind::kDown : ScriptAction::Kind::kUp;
            if (words.size() > 2) return fail(std::string(verb) + " takes at most one button");
            // Without a button word the action keeps its default, the left button.
            if (words.size() == 2) {
                if (words[1] == "left") {
                    action.button = 1;
                } else if (words[1] == "right") {
                    action.button = 2;
                } else {
                    return fail("the button is left or right");
                }
            }
        } else if (verb == "wait") {
            action.kind = ScriptAction::Kind::kWait;
            if (rest.empty()) return fail("wait needs a text");
            action.text = std::string(rest);
        } else if (verb == "dump") {
            action.kind = ScriptAction::Kind::kDump;
            if (words.size() != 2) return fail("dump needs one name");
            action.text = std::string(words[1]);
            if (action.text.find('/') != std::string::npos || action.text == "." ||
                action.text == "..") {
                return fail("a dump name is a plain file name");
            }
        } else {
            return fail("unknown action '" + std::string(verb) + "'");
        }
        out.push_back(std::move(action));
        if (end == text.size()) break;
    }
    return true;
}

}  // namespace zrk

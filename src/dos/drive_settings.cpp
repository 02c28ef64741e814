/*
 * Turns the text of a setting into a switch value or a byte count. The two parsers share no state,
 * and each takes the text as a whole, so an empty text or one with blanks around the value gives
 * nothing.
 */
#include "dos/drive_settings.h"

#include <array>
#include <charconv>
#include <limits>
#include <utility>

namespace zrk {

namespace {

// Folds only `a`, and only its ASCII letters, so `b` must already be in lower case, as the
// spellings below are.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char ca = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (ca != b[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<bool> parse_switch_setting(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, bool>, 8> kSpellings{{
        {"1", true},
        {"yes", true},
        {"true", true},
        {"on", true},
        {"0", false},
        {"no", false},
        {"false", false},
        {"off", false},
    }};
    for (const auto& [spelling, value] : kSpellings) {
        if (equal_ignoring_case(text, spelling)) return value;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> parse_size_setting(std::string_view text) {
    unsigned shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
            case 'k':
            case 'K':
                shift = 10;
                break;
            case 'M':
                shift = 20;
                break;
            case 'G':
                shift = 30;
                break;
            default:
                break;
        }
        // Taken off before the digit check: "64K" leaves "64" with shift 10, while a bare "K"
        // leaves nothing and is refused.
        if (shift != 0) text.remove_suffix(1);
    }
    // Only digits: from_chars alone would take a sign or stop early.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    // Tested before shifting, which would silently drop the high bits: with G the largest number
    // accepted is 17179869183.
    if (number > (std::numeric_limits<std::uint64_t>::max() >> shift)) return std::nullopt;
    return number << shift;
}

}  // namespace zrk

// The spellings the drive settings accept, and the ones that stop the start.
#include "dos/drive_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zrk {
namespace {

// Case is ignored, but the whole text has to match a known word: "yes " with its trailing blank
// and "01" are refused, not trimmed or read as numbers.
TEST(DriveSettings, Switches) {
    // An empty optional means refused, which is different from a switch that is validly off, so
    // "0" expects false and "2" expects nullopt.
    const struct {
        const char* text;
        std::optional<bool> value;
    } cases[] = {
        {"1", true},
        {"yes", true},
        {"YES", true},
        {"True", true},
        {"on", true},
        {"oN", true},
        {"0", false},
        {"no", false},
        {"FALSE", false},
        {"Off", false},
        {"", std::nullopt},
        {"2", std::nullopt},
        {"y", std::nullopt},
        {"yes ", std::nullopt},
        {" 1", std::nullopt},
        {"01", std::nullopt},
        {"enabled", std::nullopt},
    };
    // The quotes in the failure message make an empty text or a stray blank visible.
    for (const auto& c : cases)
        EXPECT_EQ(parse_switch_setting(c.text), c.value) << '"' << c.text << '"';
}

// Suffixes are powers of 1024, so "10k" is 10 * 1024 = 10240. Both cases of K pass, yet "10m" is
// refused.
TEST(DriveSettings, Sizes) {
    // The G limit comes from 2^64 / 2^30 = 2^34 = 17179869184: one less still fits, while that
    // count itself gives exactly 2^64 and must be refused, not wrap to 0.
    const struct {
        const char* text;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"0", 0},
        {"4096", 4096},
        {"10k", 10240},
        {"10K", 10240},
        {"3M", 3u * 1024 * 1024},
        {"2G", 2ull * 1024 * 1024 * 1024},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615ull},
        {"17179869183G", 17179869183ull << 30},
        // Too large for 64 bits, with or without the suffix.
        {"18446744073709551616", std::nullopt},
        {"17179869184G", std::nullopt},
        {"", std::nullopt},
        {"k", std::nullopt},
        {"abc", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1.5M", std::nullopt},
        {"10m", std::nullopt},
        {"10kB", std::nullopt},
        {"10KK", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_size_setting(c.text), c.bytes) << '"' << c.text << '"';
}

}  // namespace
}  // namespace zrk

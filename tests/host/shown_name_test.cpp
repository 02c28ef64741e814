#include "host/shown_name.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace zrk::host {
namespace {

// The name back from a JSON value, by the rule json_name documents: a
// doubled backslash is one, \xHH is the byte HH.
std::string name_from_json_value(const std::string& value) {
    std::string name;
    for (std::size_t at = 0; at < value.size(); ++at) {
        if (value[at] != '\\') {
            name += value[at];
        } else if (value.compare(at, 2, "\\\\") == 0) {
            name += '\\';
            ++at;
        } else {
            EXPECT_EQ(value[at + 1], 'x') << value;
            name += static_cast<char>(std::stoi(value.substr(at + 2, 2), nullptr, 16));
            at += 3;
        }
    }
    return name;
}

TEST(ShownName, WhatATerminalWouldObeyIsShownAsEscapes) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"SONG.ZRK", "SONG.ZRK"},
        {"B:\\SCORES\\SONG.ZRK", "B:\\SCORES\\SONG.ZRK"},
        {"きらきら星.ZRK", "きらきら星.ZRK"},
        {"\x1b]0;pwned\x07.ZRK", "\\x1b]0;pwned\\x07.ZRK"},
        {"a\nb\rc\td\x7f", "a\\x0ab\\x0dc\\x09d\\x7f"},
        // C1 controls (CSI as one character), written byte by byte.
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"},
        // Bytes that are no UTF-8: a stray byte, an overlong form, a
        // surrogate, a sequence cut short, past U+10FFFF.
        {"\xff.ZRK", "\\xff.ZRK"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xe3\x81", "\\xe3\\x81"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        // Text that turns itself around.
        {"evil\xe2\x80\xaeKRZ.exe", "evil\\u202eKRZ.exe"},
        {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown_name(c.name), c.shown) << c.shown;
}

TEST(ShownName, JsonKeepsEveryNameApartAndGivesItsBytesBack) {
    // Names that a replacement character would make one, and names that
    // look like the escapes themselves.
    const std::string names[] = {"\xff.ZRK",       "\xfe.ZRK", "\xef\xbf\xbd.ZRK", "\\xff.ZRK",
                                 "\\\\xff.ZRK",    "a\\b",     "\"quoted\"",       "\x1b[31m",
                                 "\xc3\xbf.ZRK",   "\xe3\x81", "plain.ZRK",        "",
                                 "\xe2\x80\xae.x", "tab\there"};
    std::set<std::string> values;
    for (const std::string& name : names) {
        const std::string json = json_name(name);
        // Every reader takes it: it is valid JSON text and valid UTF-8.
        nlohmann::json parsed;
        ASSERT_NO_THROW(parsed = nlohmann::json::parse(json)) << json;
        const std::string value = parsed.get<std::string>();
        EXPECT_EQ(name_from_json_value(value), name) << json;
        values.insert(value);
        // Nothing in it for a terminal to obey.
        EXPECT_EQ(json.find('\x1b'), std::string::npos) << json;
    }
    EXPECT_EQ(values.size(), std::size(names));
}

}  // namespace
}  // namespace zrk::host

#include "score/item_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zrk {
namespace {

std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Reads the input as a sequence of items of the given kinds ('t' text, 'n'
// number text) and joins them with '|'.
std::string read_items(const std::string& input, const std::string& kinds) {
    const auto data = bytes(input);
    ItemReader reader(data);
    std::string joined;
    bool first = true;
    for (const char kind : kinds) {
        std::string item;
        const ItemStatus status =
            kind == 't' ? reader.read_text(item) : reader.read_number_text(item);
        if (status == ItemStatus::kEndOfFile) {
            joined += "<eof>";
            break;
        }
        if (!first) joined += '|';
        first = false;
        joined += item;
    }
    return joined;
}

struct ItemCase {
    const char* name;
    std::string input;
    std::string kinds;
    std::string expected;
};

TEST(ItemReader, FollowsTheItemRules) {
    const std::vector<ItemCase> cases = {
        {"numbers on lines", "1\r\n2\r\n", "nn", "1|2"},
        {"numbers separated by commas", "1,2,3\r\n", "nnn", "1|2|3"},
        {"blanks before items are skipped", "   7,  8\r\n", "nn", "7|8"},
        {"blank then comma is one separator", "7 ,8", "nn", "7|8"},
        {"blank then line end is one separator", "7  \r\n8", "nn", "7|8"},
        {"blank then another character starts the next item", "7 8", "nn", "7|8"},
        {"lf after cr is taken along", "1\r\n\n2", "nt", "1|\n2"},
        {"bare lf is an ordinary character", "1\n2\r\n", "n", "1\n2"},
        {"quoted text holds commas and cr", "\"a,b\rc\",d", "tt", "a,b\rc|d"},
        {"unquoted text ends at a comma", "ab,cd\r\n", "tt", "ab|cd"},
        {"text keeps inner blanks", "ZRK.EXE version A\r\n", "t", "ZRK.EXE version A"},
        {"empty quoted text", "\"\"\r\n\"ZRK\"\r\n", "tt", "|ZRK"},
        {"a 1A inside the file is a character", "h\r\n\x1A\r\n 3 \r\n", "ttn", "h|\x1A|3"},
        {"a last 1A is the end of the file", "5\r\n\x1A", "nn", "5<eof>"},
        {"an empty file has no item", "", "n", "<eof>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_items(c.input, c.kinds), c.expected) << c.name;
    }
}

TEST(ItemReader, CutsItemsAt255Characters) {
    const std::string input = std::string(300, 'x') + "\r\n";
    const auto data = bytes(input);
    ItemReader reader(data);
    std::string item;
    ASSERT_EQ(reader.read_text(item), ItemStatus::kOk);
    EXPECT_EQ(item.size(), 255u);
    ASSERT_EQ(reader.read_text(item), ItemStatus::kOk);
    EXPECT_EQ(item, std::string(45, 'x'));
}

TEST(ItemReader, AnItemOfExactly255CharactersTakesItsSeparator) {
    const std::string text(255, 't');
    const std::string number = std::string(254, '0') + "7";
    const std::vector<ItemCase> cases = {
        {"text before a line end", text + "\r\nnext\r\n", "tt", text + "|next"},
        {"text before a comma", text + ",next", "tt", text + "|next"},
        {"quoted text", "\"" + text + "\"\r\nnext", "tt", text + "|next"},
        {"number before a line end", number + "\r\n8\r\n", "nn", number + "|8"},
        {"number before a comma", number + ",8", "nn", number + "|8"},
        {"number before blanks and a comma", number + "  ,8", "nn", number + "|8"},
        {"number at the end of the file", number + "\x1A", "nn", number + "<eof>"},
        {"a 256th character is cut off as the next item", number + "7,8", "nnn", number + "|7|8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_items(c.input, c.kinds), c.expected) << c.name;
    }
}

TEST(ItemReader, ConvertsSixteenBitIntegers) {
    struct Case {
        std::string text;
        ItemStatus status;
        std::int16_t value;
    };
    const std::vector<Case> cases = {
        {"0", ItemStatus::kOk, 0},
        {"-1", ItemStatus::kOk, -1},
        {"32767", ItemStatus::kOk, 32767},
        {"-32768", ItemStatus::kOk, -32768},
        {"+5", ItemStatus::kOk, 5},
        {"32768", ItemStatus::kOutOfRange, 0},
        {"-32769", ItemStatus::kOutOfRange, 0},
        {"99999999999", ItemStatus::kOutOfRange, 0},
        {"1.5", ItemStatus::kNotANumber, 0},
        {"", ItemStatus::kNotANumber, 0},
        {"-", ItemStatus::kNotANumber, 0},
        {"12a", ItemStatus::kNotANumber, 0},
    };
    for (const auto& c : cases) {
        std::int16_t value = 0;
        EXPECT_EQ(parse_int16(c.text, value), c.status) << c.text;
        if (c.status == ItemStatus::kOk) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ItemReader, WritesPlainForms) {
    EXPECT_EQ(plain_number(0), "0");
    EXPECT_EQ(plain_number(-1), "-1");
    EXPECT_EQ(plain_single(65535.0f), "65535");
    float back = 0;
    ASSERT_EQ(parse_single(plain_single(1.25f), back), ItemStatus::kOk);
    EXPECT_EQ(back, 1.25f);
}

// Reads the input as 16-bit numbers, item after item, twice: with
// read_int16, and the general way (the number text, then parse_int16). Both
// must give the same status, value, position and item count at every item,
// also past a failure. Read in one pass, the input must give the values up
// to the first failure, that failure's status, and the position and count
// after it.
void expect_same_numbers(const std::vector<std::uint8_t>& data, const std::string& name) {
    ItemReader fast(data);
    ItemReader plain(data);
    ItemReader bulk(data);
    // Room that holds values of another reading already.
    std::vector<std::int16_t> bulk_values(data.size() % 7, -1);
    std::size_t bulk_count = 0;
    const ItemStatus bulk_status = bulk.read_int16_all(bulk_values, bulk_count);
    ASSERT_LE(bulk_count, bulk_values.size()) << name;
    bulk_values.resize(bulk_count);
    std::vector<std::int16_t> values;
    bool failed = false;
    for (int item = 0; item < 400; ++item) {
        std::int16_t got = -12345;
        std::int16_t want = -12345;
        const ItemStatus got_status = fast.read_int16(got);
        std::string text;
        ItemStatus want_status = plain.read_number_text(text);
        if (want_status == ItemStatus::kOk) want_status = parse_int16(text, want);
        ASSERT_EQ(got_status, want_status) << name << ", item " << item;
        ASSERT_EQ(got, want) << name << ", item " << item;
        ASSERT_EQ(fast.position(), plain.position()) << name << ", item " << item;
        ASSERT_EQ(fast.items_read(), plain.items_read()) << name << ", item " << item;
        if (!failed && got_status == ItemStatus::kOk) values.push_back(got);
        if (!failed && got_status != ItemStatus::kOk) {
            failed = true;
            ASSERT_EQ(bulk_status, got_status) << name;
            ASSERT_EQ(bulk_values, values) << name;
            ASSERT_EQ(bulk.position(), fast.position()) << name;
            ASSERT_EQ(bulk.items_read(), fast.items_read()) << name;
        }
        if (got_status == ItemStatus::kEndOfFile) return;
    }
}

TEST(ItemReader, SixteenBitItemsReadAsTheirTextsSay) {
    const std::vector<std::string> cases = {
        "1\r\n2\r\n",
        "0\r\n-0\r\n+0\r\n00000\r\n000000\r\n",
        "32767\r\n-32768\r\n32768\r\n-32769\r\n99999\r\n100000\r\n+32767\r\n+32768\r\n",
        "1,2,3\r\n-4,+5,",
        "7 ,8  \r\n9 x",
        "12\r13\r\n\n14\r\n",
        "1\n2\r\n",
        "1\x1A"
        "2\r\n\x1A"
        "3\r\n\x1A",
        "-\r\n+\r\n,\r\n\r\n-,5\r\n",
        "12a\r\n1.5\r\n\"7\"\r\n",
        std::string(300, '7') + "\r\n5\r\n",
        std::string(254, '0') + "7\r\n" + std::string(255, '0') + "7\r\n" + std::string(256, '0') +
            "7,",
        "-" + std::string(254, '1') + "\r\n",
        "5",
        "-5",
        "123456\r\n",
        "1234567",
        "12345678\r\n",
        "\xB0\xFF"
        "1\r\n9\x80\r\n",
    };
    for (const std::string& text : cases) {
        // Each case also from every later start, so that its items meet the
        // end of the data at every distance.
        for (std::size_t from = 0; from < text.size(); ++from) {
            const std::string part = text.substr(from);
            expect_same_numbers(bytes(part), part);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(ItemReader, SixteenBitItemsOfRandomBytes) {
    std::mt19937 random(4711);
    // Mostly what numbers are made of, now and then anything.
    const std::string common = "0123456789012345678901234567890123456789\r\r\r\n\n\n,,,   --+";
    for (int round = 0; round < 20000; ++round) {
        const int length = std::uniform_int_distribution<int>(0, 60)(random);
        std::vector<std::uint8_t> data;
        for (int i = 0; i < length; ++i) {
            const int kind = std::uniform_int_distribution<int>(0, 99)(random);
            if (kind < 95) {
                data.push_back(
                    static_cast<std::uint8_t>(common[std::uniform_int_distribution<std::size_t>(
                        0, common.size() - 1)(random)]));
            } else if (kind < 97) {
                data.push_back(0x1A);
            } else {
                data.push_back(static_cast<std::uint8_t>(random()));
            }
        }
        expect_same_numbers(data, "round " + std::to_string(round));
        if (::testing::Test::HasFailure()) return;
    }
}

// Runs of items the way score files hold them, one to three digits and CR
// LF, now and then broken by an item or a byte of another kind, so that
// every kind of break meets the reading of many items at once at every
// place.
TEST(ItemReader, SixteenBitItemsOfScoreLikeRuns) {
    std::mt19937 random(815);
    const std::vector<std::string> breaks = {"1234\r\n", "\r\n",     "7,",      "8 \r\n", " 9\r\n",
                                             "5\r",      "6\n",      "-3\r\n",  "+4\r\n", "12a\r\n",
                                             "\x1A",     "0000\r\n", "\xB9\r\n"};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Every tenth run is longer than the room the one-pass reading
        // starts with, so that it grows the room on the way.
        const int most_items = round % 10 == 0 ? 300 : 60;
        const int items = std::uniform_int_distribution<int>(0, most_items)(random);
        for (int i = 0; i < items; ++i) {
            if (std::uniform_int_distribution<int>(0, 29)(random) == 0) {
                text += breaks[std::uniform_int_distribution<std::size_t>(
                    0, breaks.size() - 1)(random)];
                continue;
            }
            const int digits = std::uniform_int_distribution<int>(1, 3)(random);
            for (int d = 0; d < digits; ++d)
                text += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(random));
            text += "\r\n";
        }
        expect_same_numbers(bytes(text), "round " + std::to_string(round));
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace zrk

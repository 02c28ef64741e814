/*
 * Cuts a byte buffer into items and turns their text into numbers, with one position that only
 * moves forward. A read skips blanks, counts the item, copies its characters and normally steps
 * over what ended it, ready for the next read. Number reads work in two stages, first the text and
 * then parse_int16 or parse_single, so a failed conversion still leaves the position past the
 * item's text. The plain_ functions go the other way, from value to text.
 */
#include "handoff/item_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zrk {

namespace {
constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kComma = 0x2C;
constexpr std::uint8_t kQuote = 0x22;
constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kLF = 0x0A;
constexpr std::uint8_t kEndOfFileMark = 0x1A;
constexpr std::size_t kMaxItemChars = 255;
}  // namespace

ItemReader::ItemReader(std::span<const std::uint8_t> bytes) : bytes_(bytes), end_(bytes.size()) {
    if (end_ > 0 && bytes_[end_ - 1] == kEndOfFileMark) --end_;
}

// Callers must have found a CR at pos_, since the first step is taken without a look.
void ItemReader::take_line_end() {
    ++pos_;  // the CR
    if (pos_ < end_ && bytes_[pos_] == kLF) ++pos_;
}

void ItemReader::skip_blanks() {
    while (pos_ < end_ && bytes_[pos_] == kBlank) ++pos_;
}

ItemStatus ItemReader::read_text(std::string& out) {
    out.clear();
    skip_blanks();
    if (at_end()) return ItemStatus::kEndOfFile;
    // Counted before the item is judged, so items_ also covers an item whose conversion then
    // fails.
    ++items_;
    if (bytes_[pos_] == kQuote) {
        ++pos_;
        while (pos_ < end_ && bytes_[pos_] != kQuote && out.size() < kMaxItemChars) {
            out.push_back(static_cast<char>(bytes_[pos_++]));
        }
        if (pos_ < end_ && bytes_[pos_] == kQuote) ++pos_;
        // What stands between the closing quote and the next separator does
        // not belong to the item.
        while (pos_ < end_ && bytes_[pos_] != kComma && bytes_[pos_] != kCR) ++pos_;
    } else {
        while (pos_ < end_ && bytes_[pos_] != kComma && bytes_[pos_] != kCR &&
               out.size() < kMaxItemChars) {
            out.push_back(static_cast<char>(bytes_[pos_++]));
        }
        // Only a run that goes on past the limit is cut; an item of exactly
        // 255 characters takes its comma or line end along like any other.
        if (pos_ < end_ && bytes_[pos_] != kComma && bytes_[pos_] != kCR) return ItemStatus::kOk;
    }
    if (pos_ < end_) {
        if (bytes_[pos_] == kComma) {
            ++pos_;
        } else if (bytes_[pos_] == kCR) {
            take_line_end();
        }
    }
    return ItemStatus::kOk;
}

ItemStatus ItemReader::read_number_text(std::string& out) {
    out.clear();
    skip_blanks();
    if (at_end()) return ItemStatus::kEndOfFile;
    ++items_;
    // Reads bytes_[pos_] unchecked, so pos_ < end_ has to be tested before each call.
    const auto ends_number = [this] {
        return bytes_[pos_] == kBlank || bytes_[pos_] == kComma || bytes_[pos_] == kCR;
    };
    while (pos_ < end_ && !ends_number() && out.size() < kMaxItemChars) {
        out.push_back(static_cast<char>(bytes_[pos_++]));
    }
    // A number of exactly 255 characters is whole and takes what ends it
    // along; only a longer run is cut, its 256th character starting the next
    // item.
    if (pos_ < end_ && !ends_number()) return ItemStatus::kOk;
    // An empty item, as between two commas, gets here with empty text and kOk; the parsers then
    // refuse it as kNotANumber.
    take_number_end();
    return ItemStatus::kOk;
}

void ItemReader::take_number_end() {
    if (pos_ >= end_) return;
    if (bytes_[pos_] == kBlank) {
        // With "12 ,7" the comma goes too and the next item is 7; with "12 7" the position stops
        // on the 7.
        skip_blanks();
        if (pos_ < end_ && bytes_[pos_] == kComma) {
            ++pos_;
        } else if (at_line_end()) {
            take_line_end();
        }
    } else if (bytes_[pos_] == kComma) {
        ++pos_;
    } else {
        take_line_end();
    }
}

ItemStatus parse_int16(const std::string& text, std::int16_t& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size()) return ItemStatus::kNotANumber;
    long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return ItemStatus::kNotANumber;
        value = value * 10 + (text[i] - '0');
        // Tested after every digit, so value never passes 327,689 however long the text is. 32768
        // is let through here because "-32768" needs it; without the minus the check after the
        // loop refuses it.
        if (value > 32768) return ItemStatus::kOutOfRange;
    }
    if (negative) value = -value;
    if (value < -32768 || value > 32767) return ItemStatus::kOutOfRange;
    out = static_cast<std::int16_t>(value);
    return ItemStatus::kOk;
}

ItemStatus parse_single(const std::string& text, float& out) {
    if (text.empty()) return ItemStatus::kNotANumber;
    // strtof alone would also take leading white space, hexadecimal, "inf" and "nan".
    for (const char c : text) {
        const bool allowed = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'E' ||
                             c == 'e';
        if (!allowed) return ItemStatus::kNotANumber;
    }
    // strtof leaves errno alone on success, so an old ERANGE would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // Text such as "1-2" passes the character test, but strtof stops after the 1.
    if (end != text.c_str() + text.size()) return ItemStatus::kNotANumber;
    if (errno == ERANGE || !std::isfinite(value)) return ItemStatus::kOutOfRange;
    out = value;
    return ItemStatus::kOk;
}

ItemStatus ItemReader::read_int16_general(std::int16_t& out) {
    std::string text;
    const ItemStatus status = read_number_text(text);
    if (status != ItemStatus::kOk) return status;
    return parse_int16(text, out);
}

ItemStatus ItemReader::read_single(float& out) {
    std::string text;
    const ItemStatus status = read_number_text(text);
    if (status != ItemStatus::kOk) return status;
    return parse_single(text, out);
}

std::string plain_number(long value) { return std::to_string(value); }

std::string plain_single(float value) {
    // NaN fails the first test and infinity the second, and the bound keeps the cast within even a
    // 32-bit long.
    if (std::nearbyint(value) == value && std::fabs(value) < 1e9f) {
        return plain_number(static_cast<long>(value));
    }
    char text[32];
    // Nine significant digits are enough to read the same float back.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

const char* item_status_text(ItemStatus status) {
    switch (status) {
        case ItemStatus::kOk:
            return "ok";
        case ItemStatus::kEndOfFile:
            return "an item is missing (the file ends early)";
        case ItemStatus::kNotANumber:
            return "an item is not a number";
        case ItemStatus::kOutOfRange:
            return "a number is outside the 16-bit range";
    }
    return "unknown";
}

}  // namespace zrk

#include "score/item_reader.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    take_number_end();
    return ItemStatus::kOk;
}

void ItemReader::take_number_end() {
    if (pos_ >= end_) return;
    if (bytes_[pos_] == kBlank) {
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
        if (value > 32768) return ItemStatus::kOutOfRange;
    }
    if (negative) value = -value;
    if (value < -32768 || value > 32767) return ItemStatus::kOutOfRange;
    out = static_cast<std::int16_t>(value);
    return ItemStatus::kOk;
}

ItemStatus parse_single(const std::string& text, float& out) {
    if (text.empty()) return ItemStatus::kNotANumber;
    for (const char c : text) {
        const bool allowed =
            (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'E' || c == 'e';
        if (!allowed) return ItemStatus::kNotANumber;
    }
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return ItemStatus::kNotANumber;
    if (errno == ERANGE || !std::isfinite(value)) return ItemStatus::kOutOfRange;
    out = value;
    return ItemStatus::kOk;
}

ItemStatus ItemReader::read_int16_wide(std::int16_t& out) {
    // The eight bytes from the start of the item hold all of a short plain
    // number and what ends it: a sign, at most five digits, CR LF. They are
    // looked at together; the next item starts where they say.
    constexpr std::size_t kRoom = 8;
    if (std::endian::native != std::endian::little || end_ - pos_ < kRoom)
        return read_int16_general(out);
    std::uint64_t word = 0;
    std::memcpy(&word, bytes_.data() + pos_, kRoom);
    const auto first = static_cast<std::uint8_t>(word);
    const bool negative = first == '-';
    const std::size_t sign = negative || first == '+' ? 1 : 0;
    // Without the sign; what is shifted in at the top is a 0, no digit.
    const std::uint64_t rest = word >> (8 * sign);
    // Digits become the values 0 to 9 of their bytes. A byte is no digit
    // when it is 10 or more (adding 0x76 sets its top bit) or has its top
    // bit set already; a carry out of such a byte only falsifies the
    // bytes after it, which do not count.
    const std::uint64_t values = rest ^ 0x3030303030303030u;
    const std::uint64_t no_digit = ((values + 0x7676767676767676u) | values) & 0x8080808080808080u;
    const auto digits = static_cast<std::size_t>(std::countr_zero(no_digit) / 8);
    constexpr std::size_t kMostDigits = 5;
    if (digits == 0 || digits > kMostDigits) return read_int16_general(out);
    // What ends the item (a blank is left to the general way), and the
    // byte after it.
    const auto end_byte = static_cast<std::uint8_t>(rest >> (8 * digits));
    const auto next_byte = static_cast<std::uint8_t>(rest >> (8 * digits + 8));
    std::size_t taken = 0;
    if (end_byte == '\r') {
        taken = next_byte == '\n' ? 2 : 1;
    } else if (end_byte == ',') {
        taken = 1;
    } else {
        return read_int16_general(out);
    }
    // The digits moved to the top bytes, zeros before them, read as eight
    // digits: pairs, then fours, then the whole.
    std::uint64_t v = values << (64 - 8 * digits);
    v = v * 10 + (v >> 8);
    v = ((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32)) +
         ((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32))) >>
        32;
    const auto value = static_cast<int>(v);
    if (value > 32767 && !(negative && value == 32768)) return read_int16_general(out);
    pos_ += sign + digits + taken;
    ++items_;
    out = static_cast<std::int16_t>(negative ? -value : value);
    return ItemStatus::kOk;
}

ItemStatus ItemReader::read_int16_all(std::vector<std::int16_t>& values, std::size_t& count) {
    // The values go straight into the vector's room, which is made larger
    // ahead of need, and the items are counted here: the loop then keeps
    // neither the vector's end nor the count in memory from item to item.
    constexpr std::size_t kRoomAhead = 64;
    count = 0;
    int counted = 0;
    std::size_t pos = pos_;
    for (;;) {
        if (values.size() < count + kRoomAhead) values.resize(2 * count + kRoomAhead);
        std::int16_t* const out = values.data();
        const std::size_t room_end = values.size();
        while (count < room_end && take_short_number(pos, out[count])) {
            ++count;
            ++counted;
        }
        if (count == room_end) continue;
        pos_ = pos;
        items_ += counted;
        counted = 0;
        if (const ItemStatus st = read_int16_wide(out[count]); st != ItemStatus::kOk) return st;
        ++count;
        pos = pos_;
    }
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

std::string plain_number(long value) {
    return std::to_string(value);
}

std::string plain_single(float value) {
    if (std::nearbyint(value) == value && std::fabs(value) < 1e9f) {
        return plain_number(static_cast<long>(value));
    }
    char text[32];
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

// Reads the companion's text files item by item: the hand-off state file and
// the score file share these rules.
//
//  - Blanks before an item are skipped.
//  - A line end is a CR; an LF directly after it is taken along with it.
//  - A text item ends at a comma or a line end; enclosed in double quotes it
//    may hold commas and CRs, and the quotes are not part of it.
//  - A number item ends at a blank, a comma or a line end. After a blank,
//    further blanks are skipped, then one comma or one line end is taken
//    along if it follows; any other character starts the next item.
//  - The byte 1A is the end of the file only as the file's last byte.
//  - An item holds at most 255 characters; a longer run is cut there and
//    its 256th character starts the next item. An item of exactly 255
//    characters is whole and takes its separator along.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace zrk {

// The most a text file of the system (the hand-off state, a score file) is
// read up to. With every item at the 255-character limit a score file holds
// about 9.2 MB and the state about 1.4 MB, so only a file that is no such
// file is refused.
inline constexpr std::uint64_t kTextFileMaxBytes = 16u * 1024 * 1024;

enum class ItemStatus {
    kOk,
    kEndOfFile,   // no item left
    kNotANumber,  // the item is not a whole number (or not a real, for singles)
    kOutOfRange,  // a whole number outside -32768 to 32767
};

class ItemReader {
public:
    explicit ItemReader(std::span<const std::uint8_t> bytes);

    ItemStatus read_text(std::string& out);
    ItemStatus read_number_text(std::string& out);
    // A number item as a 16-bit integer. Nearly every item of a score file
    // is a short plain number ended by a line end or a comma: such an item is
    // converted where it stands, without a text of it. Anything else (no
    // digits, more than five of them, a value outside the 16-bit range, any
    // other character before the end of the item, the last bytes of the
    // file) goes the general way from the same place, which gives the same
    // value, status and position for every input.
    ItemStatus read_int16(std::int16_t& out) {
        // The eight bytes from the start of the item hold all of such an item
        // and what ends it: a sign, at most five digits, CR LF. They are
        // looked at together; the next item starts where they say.
        constexpr std::size_t kRoom = 8;
        if (std::endian::native != std::endian::little || end_ - pos_ < kRoom)
            return read_int16_general(out);
        // Most items of a score file are one or two digits and CR LF: those
        // are taken with a look at four bytes.
        const std::uint8_t* const at = bytes_.data() + pos_;
        const unsigned first_digit = at[0] - unsigned{'0'};
        if (first_digit < 10) {
            if (at[1] == '\r' && at[2] == '\n') {
                pos_ += 3;
                ++items_;
                out = static_cast<std::int16_t>(first_digit);
                return ItemStatus::kOk;
            }
            const unsigned second_digit = at[1] - unsigned{'0'};
            if (second_digit < 10 && at[2] == '\r' && at[3] == '\n') {
                pos_ += 4;
                ++items_;
                out = static_cast<std::int16_t>(10 * first_digit + second_digit);
                return ItemStatus::kOk;
            }
        }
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
        const std::uint64_t no_digit =
            ((values + 0x7676767676767676u) | values) & 0x8080808080808080u;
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
    ItemStatus read_single(float& out);

    bool at_end() const { return pos_ >= end_; }
    std::size_t position() const { return pos_; }
    // How many items were read so far (for messages that name an item).
    int items_read() const { return items_; }

private:
    bool at_line_end() const { return pos_ < end_ && bytes_[pos_] == 0x0D; }
    void take_line_end();
    void skip_blanks();
    // Takes along what ends a whole number item at pos_: a comma, a line
    // end, or blanks with one comma or line end after them.
    void take_number_end();
    // read_int16 for any item: the number text, then its conversion.
    ItemStatus read_int16_general(std::int16_t& out);

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    int items_ = 0;
};

// Converts a number item: an optional sign and decimal digits.
ItemStatus parse_int16(const std::string& text, std::int16_t& out);
ItemStatus parse_single(const std::string& text, float& out);

// The plain form of a number: "-" before the digits when negative, no
// leading zeros, "0" for zero.
std::string plain_number(long value);
// A single-precision value in its text form: whole numbers as plain numbers.
std::string plain_single(float value);

const char* item_status_text(ItemStatus status);

}  // namespace zrk

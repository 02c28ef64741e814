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

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
        std::size_t pos = pos_;
        if (take_short_number(pos, out)) {
            pos_ = pos;
            ++items_;
            return ItemStatus::kOk;
        }
        return read_int16_wide(out);
    }
    // Reads the number items from here to the end of the file, as read_int16
    // would one after the other, into the first `count` values of `values`,
    // which it makes larger as it needs (what lies beyond them means
    // nothing). Stops at the first item that is not ok and returns its
    // status: kEndOfFile when every item to the end was a number. A reader
    // that then takes the values in its own order sees what reading them one
    // by one would have given, since an item is read the same wherever it
    // stands: this is where the reading of a large score spends its time.
    ItemStatus read_int16_all(std::vector<std::int16_t>& values, std::size_t& count);
    ItemStatus read_single(float& out);

    bool at_end() const { return pos_ >= end_; }
    std::size_t position() const { return pos_; }
    // How many items were read so far (for messages that name an item).
    int items_read() const { return items_; }

private:
    // Most items of a score file are one to three digits and CR LF (the
    // fields of the note lists, the tempo marks): those are taken with a look
    // at five bytes, which lie inside the file, so the look never reads
    // beyond it. The tests follow the bytes, so that the processor can go on
    // to the next item on its guess of the outcome. True, with the value and
    // `pos` moved past the item, for such an item.
    bool take_short_number(std::size_t& pos, std::int16_t& out) const {
        constexpr std::size_t kShortRoom = 5;
        if (end_ - pos < kShortRoom) return false;
        const std::uint8_t* const at = bytes_.data() + pos;
        const unsigned first_digit = at[0] - unsigned{'0'};
        if (first_digit >= 10) return false;
        if (at[1] == '\r' && at[2] == '\n') {
            pos += 3;
            out = static_cast<std::int16_t>(first_digit);
            return true;
        }
        const unsigned second_digit = at[1] - unsigned{'0'};
        if (second_digit >= 10) return false;
        if (at[2] == '\r' && at[3] == '\n') {
            pos += 4;
            out = static_cast<std::int16_t>(10 * first_digit + second_digit);
            return true;
        }
        const unsigned third_digit = at[2] - unsigned{'0'};
        if (third_digit < 10 && at[3] == '\r' && at[4] == '\n') {
            pos += 5;
            out = static_cast<std::int16_t>(100 * first_digit + 10 * second_digit + third_digit);
            return true;
        }
        return false;
    }
    bool at_line_end() const { return pos_ < end_ && bytes_[pos_] == 0x0D; }
    void take_line_end();
    void skip_blanks();
    // Takes along what ends a whole number item at pos_: a comma, a line
    // end, or blanks with one comma or line end after them.
    void take_number_end();
    // read_int16 for an item that is not one to three digits and CR LF: a
    // short plain number is converted where it stands, eight bytes at a
    // time; anything else goes the general way.
    ItemStatus read_int16_wide(std::int16_t& out);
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

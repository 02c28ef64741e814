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
//    its 256th character starts the next item.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zrk {

enum class ItemStatus {
    kOk,
    kEndOfFile,     // no item left
    kNotANumber,    // the item is not a whole number (or not a real, for singles)
    kOutOfRange,    // a whole number outside -32768 to 32767
};

class ItemReader {
public:
    explicit ItemReader(std::span<const std::uint8_t> bytes);

    ItemStatus read_text(std::string& out);
    ItemStatus read_number_text(std::string& out);
    ItemStatus read_int16(std::int16_t& out);
    ItemStatus read_single(float& out);

    bool at_end() const { return pos_ >= end_; }
    std::size_t position() const { return pos_; }
    // How many items were read so far (for messages that name an item).
    int items_read() const { return items_; }

private:
    bool at_line_end() const { return pos_ < end_ && bytes_[pos_] == 0x0D; }
    void take_line_end();
    void skip_blanks();
    // Takes along what ends a number item that stopped short of 255
    // characters at pos_: a comma, a line end, or blanks with one comma or
    // line end after them.
    void take_number_end();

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

// Reads the input item by item until the end, the kind of each item chosen
// by the bits of the input's first byte in turn. Every item read must move
// the reader on, stay within 255 characters and end where the item rules say.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_check.h"
#include "score/item_reader.h"

namespace {

using zrk::ItemReader;
using zrk::ItemStatus;

constexpr std::size_t kMaxItemChars = 255;

bool is_separator(char c) {
    return c == ' ' || c == ',' || c == '\r';
}

// A number item converts as its text says: the 16-bit range or a refusal,
// and an accepted value reads back from its plain form.
void check_int16(const std::string& text) {
    std::int16_t value = 0;
    const ItemStatus status = zrk::parse_int16(text, value);
    bool digits = !text.empty();
    std::size_t first = 0;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) first = 1;
    if (first == text.size()) digits = false;
    for (std::size_t i = first; i < text.size(); ++i)
        digits = digits && text[i] >= '0' && text[i] <= '9';
    // Text that is no number is refused (a long run of digits before the
    // stray character may be refused as out of range first).
    if (!digits) {
        ZRK_FUZZ_CHECK(status != ItemStatus::kOk);
        return;
    }
    ZRK_FUZZ_CHECK(status == ItemStatus::kOk || status == ItemStatus::kOutOfRange);
    if (status != ItemStatus::kOk) return;
    std::int16_t again = 0;
    ZRK_FUZZ_CHECK(zrk::parse_int16(zrk::plain_number(value), again) == ItemStatus::kOk);
    ZRK_FUZZ_CHECK(again == value);
}

void check_single(const std::string& text) {
    float value = 0;
    if (zrk::parse_single(text, value) != ItemStatus::kOk) return;
    float again = 0;
    ZRK_FUZZ_CHECK(zrk::parse_single(zrk::plain_single(value), again) == ItemStatus::kOk);
    ZRK_FUZZ_CHECK(again == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned kinds = data[0];
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    ItemReader reader(bytes);
    std::string text;
    for (unsigned item = 0;; ++item) {
        const std::size_t before = reader.position();
        ItemStatus status = ItemStatus::kOk;
        // Two bits an item: text, number text, 16-bit number, single.
        switch ((kinds >> (2 * (item % 4))) & 3u) {
            case 0:
                status = reader.read_text(text);
                break;
            case 1:
                status = reader.read_number_text(text);
                if (status == ItemStatus::kOk) {
                    for (const char c : text) ZRK_FUZZ_CHECK(!is_separator(c));
                    check_int16(text);
                    check_single(text);
                }
                break;
            case 2: {
                std::int16_t value = 0;
                status = reader.read_int16(value);
                break;
            }
            default: {
                float value = 0;
                status = reader.read_single(value);
                break;
            }
        }
        if (status == ItemStatus::kEndOfFile) {
            ZRK_FUZZ_CHECK(reader.at_end());
            break;
        }
        ZRK_FUZZ_CHECK(reader.position() > before);
        ZRK_FUZZ_CHECK(reader.position() <= bytes.size());
        ZRK_FUZZ_CHECK(text.size() <= kMaxItemChars);
        ZRK_FUZZ_CHECK(reader.items_read() == static_cast<int>(item) + 1);
    }
    return 0;
}

/*
 * Turns the session's globals into a text of comma-separated and one-per-line items and back, and
 * a note array into a binary image and back. The state text carries no names, so
 * FormatHandOffState and ParseHandOffState must go through the same items in the same order; an
 * item added to one has to be added at the same place in the other. Both formats close with the
 * byte 0x1A. Parsing fills the caller's objects directly and reports failure through a bool and a
 * message.
 */
#include "handoff/handoff_files.h"

#include "score/item_reader.h"

namespace zrk {

namespace {

constexpr char kLineEnd[] = "\r\n";

void add_line(std::string& out, const std::string& line) {
    out += line;
    out += kLineEnd;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Reads the items of the state file in order, remembering the first failure
// with the name of the item that caused it.
class StateReader {
public:
    explicit StateReader(std::span<const std::uint8_t> bytes) : reader_(bytes) {}

    // Once an item has failed, the later reads do nothing, so the first error is kept and the
    // caller can read a long list without testing each item.
    void number(const char* name, std::int16_t& out) {
        if (!ok()) return;
        const ItemStatus status = reader_.read_int16(out);
        if (status != ItemStatus::kOk) fail(name, status);
    }
    void single(const char* name, float& out) {
        if (!ok()) return;
        const ItemStatus status = reader_.read_single(out);
        if (status != ItemStatus::kOk) fail(name, status);
    }
    void text(const char* name, std::string& out) {
        if (!ok()) return;
        const ItemStatus status = reader_.read_text(out);
        if (status != ItemStatus::kOk) fail(name, status);
    }
    // An empty message stands for success, so a text given to fail_with must not be empty.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // For an item that was read well but holds a value out of range; an earlier failure is not
    // replaced.
    void fail_with(std::string message) {
        if (ok()) error_ = std::move(message);
    }

private:
    // The message counts items from 1, so a reader that has counted none yet is reported as item
    // 1.
    void fail(const char* name, ItemStatus status) {
        error_ = std::string("item ") +
                 std::to_string(reader_.items_read() == 0 ? 1 : reader_.items_read()) + " (" +
                 name + "): " + item_status_text(status);
    }

    ItemReader reader_;
    std::string error_;
};

}  // namespace

std::string FormatHandOffState(const Session& s) {
    std::string out;
    const auto join = [](std::initializer_list<std::string> items) {
        std::string line;
        for (const auto& item : items) {
            if (!line.empty()) line += ',';
            line += item;
        }
        return line;
    };
    const auto n = [](long v) { return plain_number(v); };
    add_line(out, join({n(s.KY_BAK), n(s.NUME_BAK), n(s.TRK), n(s.LAST), n(s.KTUNE), n(s.EDMODE),
                        n(s.LDF), n(s.SLUR), n(s.DFKY), n(s.SP), n(s.TP), plain_single(s.BASE),
                        plain_single(s.OFST), plain_single(s.KTUNEPTR)}));
    add_line(out, join({n(s.MOUSEX), n(s.MOUSEY), n(s.PFLG), n(s.CFLG), n(s.NFLG), n(s.XO), n(s.YO),
                        n(s.XN), n(s.YN), n(s.FA), n(s.FB), n(s.FC), n(s.POK)}));
    add_line(out, quoted(s.DRIVE));
    add_line(out, quoted(s.EXT));
    add_line(out, join({n(s.Q_W), n(s.REFRESH)}));
    // LAST fixes how many lines follow: with LAST = 2 there are 3 of NUME, 3 of KY and 81 of TEMPO
    // (steps 0 to 80).
    const int last = s.LAST;
    for (int b = 0; b <= last; ++b) add_line(out, n(s.NUME(b)));
    for (int b = 0; b <= last; ++b) add_line(out, n(s.KY(b)));
    for (int i = 0; i <= kStepsPerBar * last; ++i) add_line(out, n(s.TEMPO(i)));
    // The DOS end-of-file mark, with no line end after it.
    out += '\x1A';
    return out;
}

// Items go straight into the session as they are read: on false, those before the failing one have
// already replaced the old values.
bool ParseHandOffState(std::span<const std::uint8_t> bytes, Session& s, std::string& error) {
    StateReader r(bytes);
    r.number("KY.BAK", s.KY_BAK);
    r.number("NUME.BAK", s.NUME_BAK);
    r.number("TRK", s.TRK);
    r.number("LAST", s.LAST);
    r.number("KTUNE", s.KTUNE);
    r.number("EDMODE", s.EDMODE);
    r.number("LDF", s.LDF);
    r.number("SLUR", s.SLUR);
    r.number("DFKY", s.DFKY);
    r.number("SP", s.SP);
    r.number("TP", s.TP);
    r.single("BASE", s.BASE);
    r.single("OFST", s.OFST);
    r.single("KTUNEPTR", s.KTUNEPTR);
    r.number("MOUSEX", s.MOUSEX);
    r.number("MOUSEY", s.MOUSEY);
    r.number("PFLG", s.PFLG);
    r.number("CFLG", s.CFLG);
    r.number("NFLG", s.NFLG);
    r.number("XO", s.XO);
    r.number("YO", s.YO);
    r.number("XN", s.XN);
    r.number("YN", s.YN);
    r.number("FA", s.FA);
    r.number("FB", s.FB);
    r.number("FC", s.FC);
    r.number("POK", s.POK);
    r.text("DRIVE", s.DRIVE);
    r.text("EXT", s.EXT);
    r.number("Q.W", s.Q_W);
    r.number("REFRESH", s.REFRESH);
    // Must come before the loops below, since LAST bounds their indices into NUME, KY and TEMPO;
    // at 130 the last TEMPO index is 5200.
    if (r.ok() && (s.LAST < 0 || s.LAST > kMaxBars)) {
        r.fail_with("LAST is " + std::to_string(s.LAST) + ", outside 0 to 130");
    }
    const int last = r.ok() ? s.LAST : 0;
    for (int b = 0; r.ok() && b <= last; ++b) r.number("NUME", s.NUME(b));
    for (int b = 0; r.ok() && b <= last; ++b) r.number("KY", s.KY(b));
    for (int i = 0; r.ok() && i <= kStepsPerBar * last; ++i) r.number("TEMPO", s.TEMPO(i));
    if (!r.ok()) {
        error = r.error();
        return false;
    }
    return true;
}

std::vector<std::uint8_t> NoteListImage(const NoteArray& notes) {
    std::vector<std::uint8_t> out;
    out.reserve(kNoteListImageBytes + 1);
    for (const std::int16_t cell : notes.storage()) {
        // The unsigned copy keeps the bit pattern of negative cells: -2 becomes 0xFFFE and is
        // stored as FE FF.
        const auto word = static_cast<std::uint16_t>(cell);
        out.push_back(low_byte(word));
        out.push_back(high_byte(word));
    }
    out.push_back(0x1A);
    return out;
}

// A short image is accepted, and the cells it does not reach stay cleared. One that is too long is
// refused before the array is touched.
bool ParseNoteListImage(std::span<const std::uint8_t> bytes, NoteArray& notes, std::string& error) {
    std::size_t size = bytes.size();
    // Just one end mark is dropped, and only at the very end, so a full image of 25939 bytes with
    // its mark passes the size test; a 0x1A further in is data.
    if (size > 0 && bytes[size - 1] == 0x1A) --size;
    if (size > static_cast<std::size_t>(kNoteListImageBytes)) {
        error = "the note list image holds " + std::to_string(size) +
                " bytes, more than the 25938 of the array";
        return false;
    }
    notes.clear();
    auto& cells = notes.storage();
    // Each byte replaces one half of its cell and keeps the other: 34 12 gives 0x0034, then
    // 0x1234. With an odd size the last cell gets only its low byte.
    for (std::size_t i = 0; i < size; ++i) {
        auto& cell = cells[i / 2];
        auto word = static_cast<std::uint16_t>(cell);
        word = (i % 2 == 0) ? word_from_bytes(bytes[i], high_byte(word))
                            : word_from_bytes(low_byte(word), bytes[i]);
        cell = static_cast<std::int16_t>(word);
    }
    return true;
}

}  // namespace zrk

#include "score/score_file.h"

#include <utility>

#include "score/item_reader.h"

namespace zrk {

std::string score_file_too_large() {
    static_assert(kScoreFileMaxBytes % (1u << 20) == 0, "the limit is said in whole MiB");
    return "is larger than the " + std::to_string(kScoreFileMaxBytes >> 20) +
           " MiB a score file may hold";
}

std::string count_form(long value) {
    // Built piece by piece: "text" + std::string&& trips a false -Wrestrict
    // of GCC 12 in optimised builds.
    std::string out(1, value < 0 ? '-' : ' ');
    out += std::to_string(value < 0 ? -value : value);
    out += ' ';
    return out;
}

std::vector<std::string> ScoreFileHeaderLines(std::int16_t last) {
    return {kScoreHeaderLine, std::string(1, '\x1A'), count_form(last)};
}

namespace {

void add_note_list(std::vector<std::string>& lines, const NoteArray& notes, int bar) {
    // Entries are written whole; the list goes on while the entry just
    // written has a start step and is not the 32nd.
    for (int e = 1; e <= kNoteEntries; ++e) {
        for (int f = 0; f < kNoteFields; ++f) lines.push_back(plain_number(notes(bar, e, f)));
        if (notes(bar, e, 0) == 0) break;
    }
}

}  // namespace

std::vector<std::string> ScoreFileBarLines(const NoteArray& a, const NoteArray& b,
                                           const BoundedArray<kMaxBars>& nume,
                                           const BoundedArray<kMaxBars>& ky,
                                           const BoundedArray<kTempoCells - 1>& tempo, int bar) {
    std::vector<std::string> lines;
    add_note_list(lines, a, bar);
    add_note_list(lines, b, bar);
    lines.push_back(plain_number(nume(bar)));
    lines.push_back(plain_number(ky(bar)));
    for (int step = 1; step <= kStepsPerBar; ++step) {
        const std::int16_t mark = tempo(ScoreArrays::tempo_index(bar, step));
        if (mark != 0) {
            lines.push_back(plain_number(step));
            lines.push_back(plain_number(mark));
        }
    }
    lines.emplace_back("0");
    return lines;
}

std::string FormatScoreFile(const Score& score) {
    std::string out;
    const auto add = [&](const std::string& line) {
        out += line;
        out += "\r\n";
    };
    for (const auto& line : ScoreFileHeaderLines(score.LAST)) add(line);
    for (int bar = 1; bar <= score.LAST; ++bar) {
        for (const auto& line :
             ScoreFileBarLines(score.A, score.B, score.NUME, score.KY, score.TEMPO, bar)) {
            add(line);
        }
    }
    add(kScoreNoticeLine);
    out += '\x1A';
    return out;
}

namespace {

ScoreReadResult failure(ScoreReadStatus status, std::string detail) {
    return {status, std::move(detail)};
}

ScoreReadStatus status_of(ItemStatus item) {
    return item == ItemStatus::kEndOfFile ? ScoreReadStatus::kTruncated
                                          : ScoreReadStatus::kBadNumber;
}

// Gives a score the contents of a fresh one in the room it has: a reader
// called for file after file takes that room once.
void reset_score(Score& score) {
    score.LAST = 0;
    score.ScoreArrays::clear();
    score.header.clear();
    score.any_tempo_mark = false;
    score.last_tempo_mark = 0;
}

bool read_header_and_marker(ItemReader& reader, std::string& header) {
    std::string marker;
    return reader.read_text(header) == ItemStatus::kOk &&
           reader.read_text(marker) == ItemStatus::kOk && marker == "\x1A";
}

}  // namespace

bool HasScoreFileMarker(std::span<const std::uint8_t> bytes) {
    ItemReader reader(bytes);
    std::string header;
    return read_header_and_marker(reader, header);
}

ScoreReadResult ReadScoreFile(std::span<const std::uint8_t> bytes, Score& out) {
    ItemReader reader(bytes);
    std::string header;
    if (!read_header_and_marker(reader, header)) {
        return failure(ScoreReadStatus::kFormatError, "the marker line is missing");
    }
    std::int16_t count = 0;
    if (const ItemStatus st = reader.read_int16(count); st != ItemStatus::kOk) {
        return failure(status_of(st), "the bar count: " + std::string(item_status_text(st)));
    }
    if (count < 0) return failure(ScoreReadStatus::kNegativeCount, "the bar count is negative");

    reset_score(out);
    out.header = header;
    out.NUME(1) = 4;
    out.KY(1) = 0;
    out.TEMPO(1) = 120;
    out.LAST = count > kMaxBars ? static_cast<std::int16_t>(kMaxBars) : count;

    // Every item after the count is a number: they are read in one pass,
    // up to the first that is not, and then taken in the order of the bars.
    // The values are kept from file to file, so that their room is taken
    // once a thread. A score holds at most about 36,000 items before its
    // notice line; the room of a file with many times more is given back once
    // it is read, so that one odd file does not keep megabytes.
    thread_local std::vector<std::int16_t> values;
    struct GiveBackLargeRoom {
        explicit GiveBackLargeRoom(std::vector<std::int16_t>& room) : values(room) {}
        GiveBackLargeRoom(const GiveBackLargeRoom&) = delete;
        GiveBackLargeRoom& operator=(const GiveBackLargeRoom&) = delete;
        ~GiveBackLargeRoom() {
            constexpr std::size_t kKeptItems = std::size_t{1} << 18;
            if (values.size() > kKeptItems) std::vector<std::int16_t>().swap(values);
        }
        std::vector<std::int16_t>& values;
    } const give_back(values);
    std::size_t values_read = 0;
    const ItemStatus end_status = reader.read_int16_all(values, values_read);
    std::size_t next = 0;
    const auto take = [&](std::int16_t& item) {
        if (next == values_read) return end_status;
        item = values[next++];
        return ItemStatus::kOk;
    };

    for (int bar = 1; bar <= out.LAST; ++bar) {
        const auto where = [bar](const char* what) {
            return "bar " + std::to_string(bar) + ", " + what;
        };
        for (NoteArray* notes : {&out.A, &out.B}) {
            // The cells of the bar's entries, straight in the array's storage
            // (the bar is within bounds): this is where nearly all of a large
            // file goes.
            std::int16_t* const cells = notes->storage().data();
            for (int e = 1; e <= kNoteEntries; ++e) {
                // An entry whose three values were all read is taken whole,
                // and the end of the list is seen in its start step as read.
                if (values_read - next >= kNoteFields) {
                    const std::int16_t start = values[next];
                    cells[NoteArray::index(bar, e, 0)] = start;
                    cells[NoteArray::index(bar, e, 1)] = values[next + 1];
                    cells[NoteArray::index(bar, e, 2)] = values[next + 2];
                    next += kNoteFields;
                    if (start == 0) break;
                    continue;
                }
                for (int f = 0; f < kNoteFields; ++f) {
                    const ItemStatus st = take(cells[NoteArray::index(bar, e, f)]);
                    if (st != ItemStatus::kOk) {
                        return failure(status_of(st),
                                       where(notes == &out.A ? "track 0" : "track 1") +
                                           std::string(": ") + item_status_text(st));
                    }
                }
                if (cells[NoteArray::index(bar, e, 0)] == 0) break;
            }
        }
        for (auto* cell : {&out.NUME(bar), &out.KY(bar)}) {
            const ItemStatus st = take(*cell);
            if (st != ItemStatus::kOk) {
                return failure(status_of(st), where(cell == &out.NUME(bar) ? "beats" : "key") +
                                                  std::string(": ") + item_status_text(st));
            }
        }
        for (;;) {
            std::int16_t step = 0;
            ItemStatus st = take(step);
            if (st != ItemStatus::kOk)
                return failure(status_of(st), where("tempo step: ") + item_status_text(st));
            if (step == 0) break;
            if (step < 1 || step > kStepsPerBar) {
                return failure(
                    ScoreReadStatus::kBadTempoStep,
                    where("tempo mark at step ") + std::to_string(step) + ", outside 1 to 40");
            }
            std::int16_t mark = 0;
            st = take(mark);
            if (st != ItemStatus::kOk)
                return failure(status_of(st), where("tempo mark: ") + item_status_text(st));
            out.TEMPO(ScoreArrays::tempo_index(bar, step)) = mark;
            out.any_tempo_mark = true;
            out.last_tempo_mark = mark;
        }
    }
    return {};
}

}  // namespace zrk

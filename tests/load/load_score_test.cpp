// Loading a score: a file written as SAVE writes it comes back to the editor
// as the same score; a file or name that cannot be loaded is refused with its
// message and leaves the old score whole; and with the resident player
// present every bar read lands in the player's buffer.
#include "load/load_score.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "load/load_run.h"
#include "machine/helper.h"
#include "score/score_file.h"

namespace zrk {
namespace {

using test::click_exit;
using test::click_yes;
using test::replace_field;

// The resident player's bar buffer in these tests, as the editor stand-in
// installs it.
constexpr std::uint16_t kBufferSegment = 0x3000;
constexpr std::uint16_t kBufferOffset = 0x0100;
constexpr std::uint16_t kPlayerPointer = 0x2F00;
constexpr std::uint8_t kUntouched = 0xEE;
constexpr int kRecordBytes = 88;

using Record = std::array<std::uint8_t, kRecordBytes>;

std::uint32_t record_address(int bar) {
    return linear_address(kBufferSegment, kBufferOffset) +
           static_cast<std::uint32_t>((bar - 1) * kRecordBytes);
}

// Puts the player into memory and fills its buffer, one record past the
// last bar and a byte before the first included, with a byte no routine
// writes.
void install_player(Machine& m) {
    m.player().install({kBufferSegment, kBufferOffset, kPlayerPointer});
    for (std::uint32_t a = record_address(1) - 1; a < record_address(kMaxBars + 2); ++a)
        m.memory().write_u8(a, kUntouched);
}

Record read_record(const Machine& m, int bar) {
    Record r{};
    for (int i = 0; i < kRecordBytes; ++i)
        r[static_cast<std::size_t>(i)] =
            m.memory().read_u8(record_address(bar) + static_cast<std::uint32_t>(i));
    return r;
}

// A record as the player leaves a bar it was told to clear: no tempo, two
// zero bytes, a 5-beat bar of rests, its own line end.
Record cleared_record() {
    Record r{};
    r.fill('R');
    const char tempo[] = ";%M0";
    for (std::size_t i = 0; i < 4; ++i) r[i] = static_cast<std::uint8_t>(tempo[i]);
    r[4] = 0;
    r[5] = 0;
    r[86] = 0x0D;
    r[87] = 0x0A;
    return r;
}

void set_tempo_text(Record& r, const char* text) {
    for (std::size_t i = 0; i < 4; ++i) r[i] = static_cast<std::uint8_t>(text[i]);
}

// The step byte of step s (1-40) of a track: track 0 the even bytes from 6,
// track 1 the odd ones.
std::uint8_t& step_byte(Record& r, int track, int step) {
    return r[static_cast<std::size_t>(6 + 2 * (step - 1) + track)];
}

void add_note(NoteArray& notes, int bar, int entry, int start, int length, int pitch) {
    notes(bar, entry, 0) = static_cast<std::int16_t>(start);
    notes(bar, entry, 1) = static_cast<std::int16_t>(length);
    notes(bar, entry, 2) = static_cast<std::int16_t>(pitch);
}

// Lines of a score file, without their CR LF; the final 1A is left off.
std::vector<std::string> lines_of(const std::string& file) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < file.size();) {
        const std::size_t end = file.find("\r\n", at);
        if (end == std::string::npos) break;
        lines.push_back(file.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string file_of(const std::vector<std::string>& lines, bool end_mark = true) {
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    if (end_mark) out += '\x1A';
    return out;
}

// An old score in the editor, with something in every part of the arrays,
// bar 0 included, and editor values that a load resets.
void fill_old_score(Session& s) {
    s.LAST = 3;
    s.BAR = 2;
    s.TRK = 1;
    s.LDF = 0;
    s.KY_BAK = 5;
    s.NUME_BAK = 3;
    for (int b = 0; b <= kMaxBars; ++b) {
        s.NUME(b) = static_cast<std::int16_t>(b % 5 + 1);
        s.KY(b) = static_cast<std::int16_t>(b % 7 - 3);
        for (int e = 0; e <= kNoteEntries; ++e) {
            s.A(b, e, 0) = static_cast<std::int16_t>(e + 1);
            s.B(b, e, 2) = static_cast<std::int16_t>(-b);
        }
    }
    for (int i = 0; i < kTempoCells; ++i) s.TEMPO(i) = static_cast<std::int16_t>(i % 11);
}

// A score of four bars with every kind of value a score file carries.
Score rich_score() {
    Score sc;
    sc.LAST = 4;
    // Bar 1: no tempo mark at its first step; a closing entry that still
    // holds a length and a pitch; an empty list on track 1.
    sc.NUME(1) = 4;
    sc.KY(1) = 2;
    add_note(sc.A, 1, 1, 1, 8, 13);
    add_note(sc.A, 1, 2, 9, 4, 25);
    add_note(sc.A, 1, 3, 0, 7, 9);
    sc.TEMPO(Session::tempo_index(1, 17)) = 90;
    // Bar 2: 32 entries without a closing one; negative values.
    sc.NUME(2) = 5;
    sc.KY(2) = -3;
    for (int e = 1; e <= kNoteEntries; ++e) add_note(sc.A, 2, e, e, 1, e + 10);
    add_note(sc.B, 2, 1, 5, -2, -7);
    sc.TEMPO(Session::tempo_index(2, 1)) = 150;
    sc.TEMPO(Session::tempo_index(2, 40)) = 60;
    // Bar 3: nothing at all.
    sc.NUME(3) = 1;
    // Bar 4: the last marks of the file, read in step order.
    sc.NUME(4) = 3;
    sc.KY(4) = 7;
    add_note(sc.A, 4, 1, 1, 24, 72);
    add_note(sc.B, 4, 1, 2, 3, 1);
    sc.TEMPO(Session::tempo_index(4, 1)) = 1000;
    sc.TEMPO(Session::tempo_index(4, 9)) = 77;
    return sc;
}

// A session on a working directory, for the facts of a load that only the
// session holds: LoadScoreFile called as the dialog calls it.
class DirectLoad {
public:
    DirectLoad() : machine(test::drives_on(dir.path()), dir.path()), s(machine) {
        test::setup_work_dir(dir.path());
        std::string error;
        if (!machine.helper().load(helper::build_image(), error)) ADD_FAILURE() << error;
        machine.fill_device_code_table();
        s.MAX = kMaxBars;
        s.DRIVE = "B:";
        s.EXT = "ZRK";
        s.Q_W = 2;
        s.IND = "EXIT";
    }

    // True when the score went back to the editor; false when it was refused.
    bool load(const std::string& file_text) {
        test::write_text(dir.file("SONG.ZRK"), file_text);
        s.ARG = "B:SONG.ZRK";
        try {
            LoadScoreFile(s);
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
            return end.kind == ProgramEnd::Kind::kStartProgram;
        }
        return false;
    }

    test::TempDir dir;
    Machine machine;
    Session s;
};

TEST(LoadScore, AFileWrittenBySaveComesBackToTheEditorAsTheSameScore) {
    test::LoadRun run;
    const Score saved = rich_score();
    test::write_text(run.dir.file("SONG.ZRK"), FormatScoreFile(saved));
    run.hand_over(fill_old_score);
    const ProgramEnd end = run.run(replace_field("SONG") + click_yes());
    ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;

    const auto back = run.handed_back();
    const Session& b = back->s;
    EXPECT_EQ(b.LAST, 4);
    // Nothing of the old score is left, bar 0 and the entries after each
    // closing entry included.
    EXPECT_EQ(b.A, saved.A);
    EXPECT_EQ(b.B, saved.B);
    for (int bar = 0; bar <= 4; ++bar) {
        EXPECT_EQ(b.NUME(bar), saved.NUME(bar)) << bar;
        EXPECT_EQ(b.KY(bar), saved.KY(bar)) << bar;
    }
    for (int i = 0; i <= 4 * kStepsPerBar; ++i) {
        // Bar 1 had no mark at its first step: it comes back with 120.
        EXPECT_EQ(b.TEMPO(i), i == 1 ? 120 : saved.TEMPO(i)) << i;
    }
    EXPECT_EQ(b.TRK, 0);
    EXPECT_EQ(b.LDF, 1);
    EXPECT_EQ(b.KY_BAK, 0);
    EXPECT_EQ(b.NUME_BAK, 0);
    // Q.W holds the last tempo mark read.
    EXPECT_EQ(b.Q_W, 77);
    EXPECT_EQ(b.DRIVE, "B:");
    EXPECT_EQ(b.EXT, "ZRK");
}

TEST(LoadScore, ALoadLeavesTheCurrentBarAndTrackAtTheStart) {
    for (const int ktune : {0, 1}) {
        DirectLoad t;
        fill_old_score(t.s);
        t.s.KTUNE = static_cast<std::int16_t>(ktune);
        t.s.BASE = kBufferSegment;
        install_player(t.machine);
        ASSERT_TRUE(t.load(FormatScoreFile(rich_score()))) << ktune;
        EXPECT_EQ(t.s.BAR, 1) << ktune;
        EXPECT_EQ(t.s.TRK, 0) << ktune;
        EXPECT_EQ(t.s.LDF, 1) << ktune;
        EXPECT_EQ(t.s.KY_BAK, 0) << ktune;
        EXPECT_EQ(t.s.NUME_BAK, 0) << ktune;
        EXPECT_EQ(t.s.LAST, 4) << ktune;
    }
}

TEST(LoadScore, AFileOfNoBarsGivesAFreshScore) {
    DirectLoad t;
    fill_old_score(t.s);
    Score none;
    none.LAST = 0;
    ASSERT_TRUE(t.load(FormatScoreFile(none)));
    EXPECT_EQ(t.s.LAST, 0);
    BoundedArray<kMaxBars> nume;
    nume(1) = 4;
    BoundedArray<kTempoCells - 1> tempo;
    tempo(1) = 120;
    EXPECT_EQ(t.s.NUME, nume);
    EXPECT_EQ(t.s.KY, BoundedArray<kMaxBars>{});
    EXPECT_EQ(t.s.TEMPO, tempo);
    EXPECT_EQ(t.s.A, NoteArray{});
    EXPECT_EQ(t.s.B, NoteArray{});
    // No tempo mark was read: Q.W keeps the command code.
    EXPECT_EQ(t.s.Q_W, 2);
}

TEST(LoadScore, ACountAbove130LoadsBars1To130AndReadsNoFurther) {
    Score full;
    full.LAST = kMaxBars;
    for (int bar = 1; bar <= kMaxBars; ++bar) {
        full.NUME(bar) = static_cast<std::int16_t>(bar % 5 + 1);
        full.KY(bar) = static_cast<std::int16_t>(bar % 12 - 6);
        add_note(full.A, bar, 1, bar % 30 + 1, 2, bar % 72 + 1);
        add_note(full.B, bar, 1, 1, 1, 72 - bar % 72);
        full.TEMPO(Session::tempo_index(bar, bar % 40 + 1)) = static_cast<std::int16_t>(60 + bar);
    }
    // The count says 200; what follows bar 130 is not a score at all, and
    // would be refused if it were read.
    std::vector<std::string> lines = ScoreFileHeaderLines(200);
    for (int bar = 1; bar <= kMaxBars; ++bar) {
        for (const auto& line :
             ScoreFileBarLines(full.A, full.B, full.NUME, full.KY, full.TEMPO, bar)) {
            lines.push_back(line);
        }
    }
    lines.insert(lines.end(), {"not a number", "-", "99999"});

    DirectLoad t;
    fill_old_score(t.s);
    ASSERT_TRUE(t.load(file_of(lines)));
    EXPECT_EQ(t.s.LAST, kMaxBars);
    EXPECT_EQ(t.s.A, full.A);
    EXPECT_EQ(t.s.B, full.B);
    EXPECT_EQ(t.s.KY, full.KY);
    // Bar 1's mark stands at step 2, so step 1 keeps the default.
    BoundedArray<kTempoCells - 1> tempo = full.TEMPO;
    tempo(1) = 120;
    EXPECT_EQ(t.s.TEMPO, tempo);
    EXPECT_EQ(t.s.NUME, full.NUME);
    EXPECT_EQ(t.s.Q_W, 60 + kMaxBars);
}

TEST(LoadScore, ItemsAreReadTheSameHoweverTheLinesSplitThem) {
    // The writer's file, and the same items with another header (one
    // without a comma), an entry to a line, commas and blanks around
    // numbers.
    Score sc;
    sc.LAST = 2;
    sc.NUME(1) = 3;
    sc.KY(1) = -1;
    add_note(sc.A, 1, 1, 1, 8, 13);
    sc.TEMPO(Session::tempo_index(1, 5)) = 88;
    sc.NUME(2) = 4;
    add_note(sc.B, 2, 1, 17, 3, 40);
    const std::string other =
        "MY OWN SCORE 2\r\n\x1A\r\n 2 \r\n"
        "1,8,13\r\n0,0,0\r\n  0 , 0 ,0\r\n3\r\n-1\r\n5,88,0\r\n"
        "0,0,0\r\n17, 3, 40\r\n0 0 0\r\n4\r\n0\r\n0\r\n[anything]\r\n\x1A";
    DirectLoad by_writer;
    DirectLoad by_hand;
    ASSERT_TRUE(by_writer.load(FormatScoreFile(sc)));
    ASSERT_TRUE(by_hand.load(other));
    EXPECT_EQ(by_hand.s.LAST, 2);
    EXPECT_EQ(by_hand.s.A, by_writer.s.A);
    EXPECT_EQ(by_hand.s.B, by_writer.s.B);
    EXPECT_EQ(by_hand.s.NUME, by_writer.s.NUME);
    EXPECT_EQ(by_hand.s.KY, by_writer.s.KY);
    EXPECT_EQ(by_hand.s.TEMPO, by_writer.s.TEMPO);
    EXPECT_EQ(by_hand.s.A(1, 1, 2), 13);
    EXPECT_EQ(by_hand.s.TEMPO(5), 88);
}

struct RefusedCase {
    const char* name;
    std::string file;   // SONG.ZRK
    const char* typed;  // the name typed into the field
    const char* message;
};

TEST(LoadScore, ARefusedFileOrNameShowsItsMessageAndKeepsTheOldScoreWhole) {
    // Three bars of one note and one tempo mark each: bar 1 is lines 3-16,
    // its first note field line 3, its tempo step line 14.
    Score base;
    base.LAST = 3;
    for (int bar = 1; bar <= 3; ++bar) {
        base.NUME(bar) = 4;
        add_note(base.A, bar, 1, 1, 8, 13);
        base.TEMPO(Session::tempo_index(bar, 17)) = 90;
    }
    const std::string good = FormatScoreFile(base);
    const std::vector<std::string> lines = lines_of(good);
    ASSERT_EQ(lines[14], "17");
    const auto changed = [&](std::size_t at, const std::string& line) {
        auto copy = lines;
        copy[at] = line;
        return file_of(copy);
    };
    auto no_marker = lines;
    no_marker.erase(no_marker.begin() + 1);
    const std::vector<std::string> cut(lines.begin(), lines.begin() + 22);  // inside bar 2

    const char* format_error = "ZRK file format error.";
    const std::vector<RefusedCase> cases = {
        {"no marker line", file_of(no_marker), "SONG", format_error},
        {"a header with a comma", changed(0, "ZRK.EXE, version A"), "SONG", format_error},
        {"a file that ends inside bar 2", file_of(cut, false), "SONG", format_error},
        {"a file that ends inside bar 2 with its end mark", file_of(cut, true), "SONG",
         format_error},
        {"a note field that is no number", changed(3, "12x"), "SONG", format_error},
        {"a number beyond 16 bits", changed(4, "70000"), "SONG", format_error},
        {"a tempo mark at step 41", changed(14, "41"), "SONG", format_error},
        {"a tempo mark at a negative step", changed(14, "-1"), "SONG", format_error},
        {"a negative bar count", changed(2, "-3 "), "SONG", format_error},
        {"a name with * that matches", good, "SO*", "Bad drive specification."},
        {"a name with ? that matches", good, "SON?", "Bad drive specification."},
        {"a missing file", good, "NONE", "File not found."},
        {"a missing directory", good, "B:\\NODIR\\SONG", "Path not found."},
        {"a drive that is not mapped", good, "C:SONG", "Disk not ready."},
    };
    for (const auto& c : cases) {
        test::LoadRun run;
        test::write_text(run.dir.file("SONG.ZRK"), c.file);
        install_player(run.machine);
        run.hand_over([](Session& s) {
            fill_old_score(s);
            s.KTUNE = 1;
            s.BASE = kBufferSegment;
            s.KTUNEPTR = kPlayerPointer;  // what the player hands out anyway
        });
        const auto before = run.handoff_files();
        // After the message the dialog starts again with the default
        // pattern, the typed name dropped; EXIT then hands the state back.
        const ProgramEnd end = run.run(replace_field(c.typed) + click_yes() + "wait " + c.message +
                                       "\nkey RETURN\nwait [ B:*.ZRK\n" + click_exit());
        ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << c.name << ": " << end.message;
        EXPECT_EQ(run.machine.beep_count(), 1) << c.name;
        EXPECT_EQ(run.handoff_files(), before) << c.name;
        int touched = 0;
        for (std::uint32_t a = record_address(1) - 1; a < record_address(kMaxBars + 2); ++a) {
            touched += run.machine.memory().read_u8(a) != kUntouched;
        }
        EXPECT_EQ(touched, 0) << c.name << ": the player's buffer was changed";
    }
}

TEST(LoadScore, EveryBarReadIsHandedToThePlayerAfterEveryBarWasCleared) {
    // Bar 1: 4 beats, no mark at step 1 (120 by default), a note on track 0
    //        and a chord on track 1.
    // Bar 2: 5 beats, tempo 90; the last step of track 0, every step of
    //        track 1.
    // Bar 3: 2 beats, a mark only at step 5; nothing to play.
    // Bar 4: 1 beat, a tempo of four digits.
    Score sc;
    sc.LAST = 4;
    sc.NUME(1) = 4;
    add_note(sc.A, 1, 1, 1, 4, 13);
    add_note(sc.B, 1, 1, 9, 2, 1);
    add_note(sc.B, 1, 2, 9, 2, 25);
    sc.NUME(2) = 5;
    sc.TEMPO(Session::tempo_index(2, 1)) = 90;
    add_note(sc.A, 2, 1, 40, 1, 72);
    add_note(sc.B, 2, 1, 1, 40, 2);
    sc.NUME(3) = 2;
    sc.TEMPO(Session::tempo_index(3, 5)) = 200;
    sc.NUME(4) = 1;
    sc.TEMPO(Session::tempo_index(4, 1)) = 1000;

    // SP 0 takes a chord's highest pitch, SP 1 its lowest.
    for (const int sp : {0, 1}) {
        test::LoadRun run;
        test::write_text(run.dir.file("SONG.ZRK"), FormatScoreFile(sc));
        install_player(run.machine);
        run.hand_over([sp](Session& s) {
            fill_old_score(s);
            s.KTUNE = 1;
            s.BASE = kBufferSegment;
            s.SP = static_cast<std::int16_t>(sp);
        });
        const ProgramEnd end = run.run(replace_field("SONG") + click_yes());
        ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;

        Record bar1 = cleared_record();
        set_tempo_text(bar1, "T120");
        for (int step = 1; step <= 4; ++step) step_byte(bar1, 0, step) = 0xA0;  // pitch 13
        for (int step = 9; step <= 10; ++step)
            step_byte(bar1, 1, step) = sp == 0 ? 0xB0 : 0x90;  // 25 or 1
        bar1[70] = 0x0D;
        bar1[71] = 0x0A;

        Record bar2 = cleared_record();
        set_tempo_text(bar2, "T90 ");
        step_byte(bar2, 0, 40) = 0xEB;                                           // pitch 72
        for (int step = 1; step <= 40; ++step) step_byte(bar2, 1, step) = 0x91;  // pitch 2

        Record bar3 = cleared_record();  // a mark after step 1 is not handed over
        bar3[38] = 0x0D;
        bar3[39] = 0x0A;

        Record bar4 = cleared_record();
        set_tempo_text(bar4, "T100");
        bar4[22] = 0x0D;
        bar4[23] = 0x0A;

        // The record after the last bar ends the score.
        Record bar5 = cleared_record();
        bar5[6] = 0;

        EXPECT_EQ(read_record(run.machine, 1), bar1) << sp;
        EXPECT_EQ(read_record(run.machine, 2), bar2) << sp;
        EXPECT_EQ(read_record(run.machine, 3), bar3) << sp;
        EXPECT_EQ(read_record(run.machine, 4), bar4) << sp;
        EXPECT_EQ(read_record(run.machine, 5), bar5) << sp;
        for (int bar = 6; bar <= kMaxBars; ++bar)
            EXPECT_EQ(read_record(run.machine, bar), cleared_record()) << bar;
        Record past{};
        past.fill(kUntouched);
        EXPECT_EQ(read_record(run.machine, kMaxBars + 1), past);
        EXPECT_EQ(run.machine.memory().read_u8(record_address(1) - 1), kUntouched);

        const auto back = run.handed_back();
        EXPECT_EQ(back->s.TRK, 0);
        EXPECT_EQ(back->s.LDF, 1);
        EXPECT_EQ(back->s.A, sc.A);
        EXPECT_EQ(back->s.B, sc.B);
    }
}

TEST(LoadScore, TheEndOfScoreMarkFollowsTheLastBarOnlyWhileTheBufferHasRoom) {
    struct Case {
        int last;
        std::uint8_t byte6_of_next;  // byte 6 of record LAST + 1
    };
    // Record 131 lies past the buffer the player cleared.
    for (const Case c : {Case{128, 0}, Case{129, 'R'}, Case{130, kUntouched}}) {
        Score sc;
        sc.LAST = static_cast<std::int16_t>(c.last);
        for (int bar = 1; bar <= c.last; ++bar) sc.NUME(bar) = 4;
        DirectLoad t;
        install_player(t.machine);
        t.s.KTUNE = 1;
        t.s.BASE = kBufferSegment;
        ASSERT_TRUE(t.load(FormatScoreFile(sc))) << c.last;
        EXPECT_EQ(t.machine.memory().read_u8(record_address(c.last + 1) + 6), c.byte6_of_next)
            << c.last;
        // The last bar itself is a 4-beat bar of rests.
        Record last = cleared_record();
        last[70] = 0x0D;
        last[71] = 0x0A;
        EXPECT_EQ(read_record(t.machine, c.last), last) << c.last;
    }
}

}  // namespace
}  // namespace zrk

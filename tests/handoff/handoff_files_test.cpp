/*
 * Checks the two hand-off formats in memory: a session's state as text lines and its note array as
 * a byte image. State goes from Session fields through FormatHandOffState to text, and
 * ParseHandOffState reads the bytes back into a Session. LAST sets how much follows the fixed
 * items: LAST+1 entries of NUME, as many of KY, then 40*LAST+1 of TEMPO. Written files of both
 * kinds end in 1A.
 */
#include "handoff/handoff_files.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zrk {
namespace {

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Splits at CR LF and drops what follows the last pair, so the closing 1A of a state file does not
// count as a line.
std::vector<std::string> lines_of(const std::string& file) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < file.size()) {
        const auto end = file.find("\r\n", pos);
        if (end == std::string::npos) break;
        lines.push_back(file.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

class HandOffFiles : public ::testing::Test {
protected:
    Machine machine{DriveMap{}, "/tmp"};
    Session s{machine};
};

TEST_F(HandOffFiles, StateFileOfAnEmptyScore) {
    s.MOUSEX = 320;
    s.MOUSEY = 200;
    s.DRIVE = "B:";
    s.EXT = "ZRK";
    s.Q_W = 1;
    const std::string file = FormatHandOffState(s);
    // LAST is 0 here, yet NUME, KY and TEMPO still write their entry 0, which gives the last three
    // lines.
    EXPECT_EQ(file,
              "0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n"
              "320,200,0,0,0,0,0,0,0,0,0,0,0\r\n"
              "\"B:\"\r\n\"ZRK\"\r\n1,0\r\n0\r\n0\r\n0\r\n\x1A");
}

TEST_F(HandOffFiles, StateFileRoundTripsEveryItem) {
    s.KY_BAK = -3;
    s.NUME_BAK = 4;
    s.TRK = 1;
    s.LAST = 130;
    s.KTUNE = 1;
    s.EDMODE = -1;
    s.LDF = 7;
    s.SP = 2;
    s.TP = 1;
    // 65535 here and 40000 in KTUNEPTR lie above 32767, so these two items cannot pass through a
    // signed 16-bit number.
    s.BASE = 65535;
    s.OFST = 12;
    s.KTUNEPTR = 40000;
    s.MOUSEX = 639;
    s.POK = -32768;
    s.DRIVE = "";
    s.EXT = "";
    s.Q_W = 4;
    s.REFRESH = 32767;
    s.NUME(130) = 5;
    s.KY(0) = -2;
    s.TEMPO(5200) = 99;
    const std::string file = FormatHandOffState(s);
    const auto lines = lines_of(file);
    // Two number lines, DRIVE, EXT and the Q.W line make 5; 131 NUME, 131 KY and 5201 TEMPO lines
    // bring the total to 5468.
    ASSERT_EQ(lines.size(), 42u * 130 + 8);
    EXPECT_EQ(lines.back(), "99");
    EXPECT_EQ(lines[2], "\"\"");
    EXPECT_EQ(file.back(), '\x1A');

    Machine other{DriveMap{}, "/tmp"};
    Session back{other};
    std::string error;
    ASSERT_TRUE(ParseHandOffState(bytes(file), back, error)) << error;
    // Formatting the second session again compares every item the file holds, without a check per
    // field.
    EXPECT_EQ(FormatHandOffState(back), file);
    EXPECT_EQ(back.EDMODE, -1);
    EXPECT_EQ(back.KTUNEPTR, 40000.0f);
    EXPECT_EQ(back.DRIVE, "");
}

TEST_F(HandOffFiles, ReaderDoesNotDependOnLineEndsBetweenNumbers) {
    // The 27 numbers of lines 1 and 2, spread over lines differently.
    std::string file = "0,0,0,1,0,0,0,0,0,0,0,0,0\r\n0,5,6,0,0,0,0,0,0,0,0,0,0,0\r\n";
    file += "\"A:\"\r\n\"DAT\"\r\n3,0\r\n0\r\n4\r\n0\r\n9\r\n";
    // With LAST at 1, TEMPO has 40*1+1 = 41 entries, of which entry 1 gets 120.
    for (int i = 0; i <= 40; ++i) file += (i == 1 ? "120" : "0") + std::string("\r\n");
    file += '\x1A';
    std::string error;
    ASSERT_TRUE(ParseHandOffState(bytes(file), s, error)) << error;
    EXPECT_EQ(s.LAST, 1);
    EXPECT_EQ(s.MOUSEX, 5);
    EXPECT_EQ(s.MOUSEY, 6);
    EXPECT_EQ(s.NUME(1), 4);
    EXPECT_EQ(s.KY(1), 9);
    EXPECT_EQ(s.TEMPO(1), 120);
    EXPECT_EQ(s.EXT, "DAT");
}

TEST_F(HandOffFiles, ItemsOfExactly255CharactersAreWhole) {
    // KY.BAK with leading zeros to the item limit before its comma, DRIVE
    // quoted and EXT unquoted at the limit, Q.W at the limit before its line
    // end.
    const std::string zeros(252, '0');
    const std::string drive = "A:" + std::string(253, 'D');
    const std::string ext(255, 'E');
    std::string file = zeros + "003,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n0,0,0,0,0,0,0,0,0,0,0,0,0\r\n";
    file += "\"" + drive + "\"\r\n" + ext + "\r\n" + zeros + "002,0\r\n0\r\n0\r\n0\r\n\x1A";
    std::string error;
    ASSERT_TRUE(ParseHandOffState(bytes(file), s, error)) << error;
    EXPECT_EQ(s.KY_BAK, 3);
    // NUME.BAK and REFRESH come right after full-length items, so a separator left unread would
    // show up in them.
    EXPECT_EQ(s.NUME_BAK, 0);
    EXPECT_EQ(s.DRIVE, drive);
    EXPECT_EQ(s.EXT, ext);
    EXPECT_EQ(s.Q_W, 2);
    EXPECT_EQ(s.REFRESH, 0);
}

TEST_F(HandOffFiles, BadStateFilesAreRefusedWithTheItemNamed) {
    const std::string good_head = "0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n0,0,0,0,0,0,0,0,0,0,0,0,0\r\n\"B:\"\r\n\"ZRK\"\r\n";
    struct Case {
        const char* name;
        std::string file;
        const char* expect_in_error;
    };
    // Both LAST cases end before NUME, so the error can name LAST only if its range is checked
    // before the arrays are read.
    const std::vector<Case> cases = {
        {"missing item", good_head + "1,0\r\n0\r\n0\r\n\x1A", "TEMPO"},
        {"number beyond 16 bits", "0,0,0,0,40000,0,0,0,0,0,0,0,0,0\r\n", "KTUNE"},
        {"LAST above 130", "0,0,0,131,0,0,0,0,0,0,0,0,0,0\r\n0,0,0,0,0,0,0,0,0,0,0,0,0\r\n\"B:\"\r\n\"ZRK\"\r\n1,0\r\n",
         "LAST"},
        {"LAST negative", "0,0,0,-1,0,0,0,0,0,0,0,0,0,0\r\n0,0,0,0,0,0,0,0,0,0,0,0,0\r\n\"B:\"\r\n\"ZRK\"\r\n1,0\r\n",
         "LAST"},
        {"empty file", "", "KY.BAK"},
    };
    for (const auto& c : cases) {
        Machine m{DriveMap{}, "/tmp"};
        Session fresh{m};
        std::string error;
        EXPECT_FALSE(ParseHandOffState(bytes(c.file), fresh, error)) << c.name;
        EXPECT_NE(error.find(c.expect_in_error), std::string::npos) << c.name << ": " << error;
    }
}

TEST_F(HandOffFiles, NoteListImageLayout) {
    s.A(1, 1, 0) = 0x0102;
    s.A(1, 1, 2) = -2;
    s.A(130, 32, 2) = 0x7F01;
    const auto image = NoteListImage(s.A);
    // 131 * 33 * 3 values of two bytes make 25938, plus the 1A. The first index runs fastest:
    // A(1,1,2) starts at 2 * (1 + 131 * (1 + 33 * 2)) = 17556, low byte first, so -2 is stored as
    // FE FF.
    ASSERT_EQ(image.size(), 25939u);
    EXPECT_EQ(image[264], 0x02);
    EXPECT_EQ(image[265], 0x01);
    EXPECT_EQ(image[17556], 0xFE);
    EXPECT_EQ(image[17557], 0xFF);
    EXPECT_EQ(image[25936], 0x01);
    EXPECT_EQ(image[25937], 0x7F);
    EXPECT_EQ(image[25938], 0x1A);

    NoteArray back;
    std::string error;
    ASSERT_TRUE(ParseNoteListImage(image, back, error));
    EXPECT_EQ(back, s.A);
    // Without the final 1A the image reads the same.
    ASSERT_TRUE(ParseNoteListImage(std::span(image).first(25938), back, error));
    EXPECT_EQ(back, s.A);
    // A short image fills the front only.
    back(5, 5, 1) = 9;
    // 266 bytes end just after A(1,1,0), which starts at 264. The parser zeroes the rest, so both
    // the 9 and the -2 read earlier are gone.
    ASSERT_TRUE(ParseNoteListImage(std::span(image).first(266), back, error));
    EXPECT_EQ(back(1, 1, 0), 0x0102);
    EXPECT_EQ(back(5, 5, 1), 0);
    EXPECT_EQ(back(1, 1, 2), 0);
}

TEST_F(HandOffFiles, OverlongNoteListImagesAreRefused) {
    std::vector<std::uint8_t> image(25939, 0);  // no final 1A: one byte too many
    NoteArray notes;
    std::string error;
    EXPECT_FALSE(ParseNoteListImage(image, notes, error));
    // A final 1A is not counted as data, which still leaves 25939 bytes, one more than the array
    // holds.
    image.push_back(0x1A);
    EXPECT_FALSE(ParseNoteListImage(image, notes, error));
}

}  // namespace
}  // namespace zrk

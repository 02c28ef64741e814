#include "companion/startup.h"

#include <array>
#include <cstdio>

#include "dialogs/return_to_editor.h"
#include "handoff/handoff_files.h"
#include "load/load_dialog.h"
#include "make/make_command.h"
#include "score/item_reader.h"
#include "scorefile/save_command.h"

namespace zrk {

const char kStartEditorMessage[] =
    "\x82\x79\x82\x71\x82\x6a\x81\x44\x82\x64\x82\x77\x82\x64\x82\xf0\x8b\x4e\x93\xae\x82\xb5\x82"
    "\xc4"
    "\x82\xad\x82\xbe\x82\xb3\x82\xa2.";

namespace {

// Rows of the arrow pointer as 16-bit values, left pixel in the top bit.
constexpr std::array<std::uint16_t, kPointerRows> kPointerRowsBits{
    0x8000, 0x8000, 0xC000, 0xE000, 0xE000, 0xF000, 0xF800, 0xF800,  //
    0xFC00, 0xFE00, 0xFE00, 0xFF00, 0xF800, 0xF800, 0xDC00, 0x0C00,  //
    0x0C00, 0x0C00, 0x0600, 0x0600, 0x0600, 0x0000, 0x0000, 0x0000,  //
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000};

// The pattern as the 64 two-digit hexadecimal texts it is kept as.
std::array<std::string, 2 * kPointerRows> pointer_pattern_texts() {
    std::array<std::string, 2 * kPointerRows> texts;
    for (std::size_t row = 0; row < kPointerRowsBits.size(); ++row) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", high_byte(kPointerRowsBits[row]));
        texts[2 * row] = hex;
        std::snprintf(hex, sizeof hex, "%02X", low_byte(kPointerRowsBits[row]));
        texts[2 * row + 1] = hex;
    }
    return texts;
}

constexpr std::array<std::uint8_t, 2> kBandTile{0x22, 0x88};

// Each start-up file is read only up to the most it can hold: the note list
// images and the helper image their storage and a last byte 1A.
std::vector<std::uint8_t> read_or_stop(Session& s, const char* name, const char* what,
                                       std::uint64_t max_bytes) {
    return s.machine.ReadFileOrStop(name, what, max_bytes);
}

void read_editor_state(Session& s) {
    std::string error;
    const auto state = read_or_stop(s, kStateFileName, "hand-off state file", kTextFileMaxBytes);
    if (!ParseHandOffState(state, s, error)) {
        s.machine.Stop(std::string("the hand-off state file ") + kStateFileName +
                       " cannot be read: " + error);
    }
    const auto track0 =
        read_or_stop(s, kTrack0ImageName, "note list image", kNoteListImageBytes + 1);
    if (!ParseNoteListImage(track0, s.A, error)) {
        s.machine.Stop(std::string("the note list image ") + kTrack0ImageName +
                       " cannot be read: " + error);
    }
    const auto track1 =
        read_or_stop(s, kTrack1ImageName, "note list image", kNoteListImageBytes + 1);
    if (!ParseNoteListImage(track1, s.B, error)) {
        s.machine.Stop(std::string("the note list image ") + kTrack1ImageName +
                       " cannot be read: " + error);
    }
}

void load_helper(Session& s) {
    const auto image = read_or_stop(s, kHelperFileName, "helper image", kHelperAreaBytes + 1);
    std::string error;
    if (!s.machine.helper().load(image, error)) {
        s.machine.Stop(std::string("the helper image ") + kHelperFileName +
                       " cannot be used: " + error);
    }
}

}  // namespace

void InitPointer(Session& s) {
    s.P_str.clear();
    for (const std::string& hex : pointer_pattern_texts()) {
        s.P_str.push_back(static_cast<char>(std::stoi(hex, nullptr, 16)));
    }
    s.machine.PointerInit();
    std::array<std::uint8_t, 2 * kPointerRows> bits{};
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<std::uint8_t>(s.P_str[i]);
    s.machine.PointerShape(0, 0, bits);
}

void StartUp(Session& s) {
    Machine& m = s.machine;
    // The helper area, the bar event table and the player's buffer live at
    // fixed places of the machine's memory; nothing else needs reserving.
    m.SetGraphicScreen(2, 2, 0, 7);
    m.SetScrollWindow(0, 25);
    m.ClearText();

    if (m.Peek(kHandOffByte) != kStartMark) {
        m.PrintText(kStartEditorMessage, true);
        m.Pause(15000);
        ProgramEnd end;
        end.kind = ProgramEnd::Kind::kByHand;
        end.status = 1;
        throw end;
    }
    m.Poke(kHandOffByte, kRunningMark);

    s.MAX = kMaxBars;
    m.LoadPlaneImage(kPictureFileName);
    m.SetGraphicScreen(2, 2, 1, 7);
    m.ClearGraphics();
    m.SetGraphicScreen(2, 2, 0, 7);
    m.RollGraphics(-54, 0);
    m.FillBox(0, 0, 639, 49, 0);
    m.FillBox(0, 76, 639, 79, 0);
    m.FillBox(0, 80, 639, 399, 0);
    m.FillBox(316, 50, 639, 79, 0);
    m.DrawLine(0, 80, 639, 80, 7);
    m.DrawLine(0, 320, 639, 320, 7);
    m.DrawBox(192, 140, 442, 260, 7);
    m.PaintTiled(0, 81, kBandTile, 7);
    m.SetTextAttr(text_code::kBlinking);
    m.Locate(38, 14);
    m.PrintText("Wait a moment...");
    m.SetTextAttr(text_code::kNormal);
    m.SetGraphicScreen(2, 0, m.graphics().active_page(), 7);

    // Every array starts empty; the table in memory may hold an earlier
    // run's bytes.
    s.ScoreArrays::clear();
    s.MAT.clear();

    read_editor_state(s);
    load_helper(s);

    if (s.KTUNE == 1) {
        m.CallHelper(helper::kEntryPlayerStart);
        m.CallHelper(helper::kEntryPlayerPointer);
        // Taken as the unsigned 16-bit value the player hands out, so that a
        // high byte of 128 or more gives its true value instead of wrapping.
        s.KTUNEPTR =
            static_cast<float>(word_from_bytes(m.helper().peek(helper::kCellPlayerPointer),
                                               m.helper().peek(helper::kCellPlayerPointer + 1)));
    }
    DispatchCommand(s);
}

void DispatchCommand(Session& s) {
    InitPointer(s);
    s.machine.ClearText();
    s.IND = "EXIT";
    if (s.DRIVE.empty()) s.DRIVE = "B:";
    if (s.Q_W == 1) SaveCommand(s);
    if (s.Q_W == 2) LoadDialog(s);
    if (s.Q_W == 3) MakeCommand(s);
    // A code that names no command goes straight back to the editor.
    ReturnToEditor(s);
}

}  // namespace zrk

#include "make/player_transfer.h"

#include <cmath>
#include <string>

#include "handoff/bar_table.h"
#include "score/mdc_format.h"

namespace zrk {

namespace {

constexpr std::uint16_t kRecordStepArea = kPlayerStepAreaOffset;
constexpr int kBytesPerBeat = 16;  // 8 steps a beat, a byte of each voice a step
constexpr std::size_t kTempoTextBytes = 4;

// A real held as an address, rounded to the nearest whole number and taken
// as 16 bits, as the machine's byte services take it.
std::uint16_t as_16bit(double address) {
    return static_cast<std::uint16_t>(std::lround(address) & 0xFFFF);
}

// The record's first four bytes: "T" and the digits of the tempo mark at the
// bar's first step, filled with blanks or cut to four characters; ";%M0"
// when that step has no mark, even when an earlier bar's tempo is in force.
std::string tempo_text(std::int16_t tempo) {
    if (tempo <= 0) return kNoTempoText;
    std::string text = "T";
    text += mdc::digits(tempo);
    text += "  ";
    return text.substr(0, kTempoTextBytes);
}

}  // namespace

void TransferBarToPlayer(Session& s) {
    // Bar records are numbered 1 to 130; any other bar has none.
    if (s.BAR < 1 || s.BAR > kMaxBars) return;
    const std::int16_t saved_track = s.TRK;
    Helper& helper = s.machine.helper();
    const std::int16_t beats = s.NUME(s.BAR);

    // The cells hold bytes: SP, the step count and the bar number stay in
    // 0 to 255 for the scores the editor makes.
    helper.poke(helper::kCellChordSide, low_byte(static_cast<std::uint16_t>(s.SP)));
    helper.poke(helper::kCellStepCount, low_byte(static_cast<std::uint16_t>(8 * beats)));
    helper.poke(helper::kCellTransferBar, low_byte(static_cast<std::uint16_t>(s.BAR)));

    s.TRK = 0;
    BuildBarTable(s);
    // The routines read the table in place, so they are told where it lies.
    const SegOff table = BarTable::address();
    helper.poke(helper::kCellTableSegment, low_byte(table.segment));
    helper.poke(helper::kCellTableSegment + 1, high_byte(table.segment));
    helper.poke(helper::kCellTableOffset, low_byte(table.offset));
    helper.poke(helper::kCellTableOffset + 1, high_byte(table.offset));
    s.machine.CallHelper(helper::kEntryTransferTrack0);

    // The table is rebuilt at the same address, so the cells stay as they are.
    s.TRK = 1;
    BuildBarTable(s);
    s.machine.CallHelper(helper::kEntryTransferTrack1);
    s.TRK = saved_track;

    // The buffer start is 16-bit signed arithmetic: a helper value that
    // takes it past 32767 wraps, and the offset taken from the wrapped value
    // is again the one the helper meant.
    const std::uint16_t helper_value = helper.peek_word(helper::kCellBufferStart);
    s.BFADO = static_cast<float>(wrap16(helper_value + helper::kBarBufferBias));
    s.BFADR = s.BFADO + static_cast<float>((s.BAR - 1) * kPlayerRecordBytes);

    const std::string text = tempo_text(s.TEMPO(Session::tempo_index(s.BAR, 1)));
    const std::uint16_t segment = as_16bit(s.BASE);
    const auto poke_at = [&s, segment](double address, std::uint8_t value) {
        s.machine.Poke(SegOff{segment, as_16bit(address)}, value);
    };
    // A bar of fewer than 5 beats ends its step area early with CR LF; a
    // 5-beat bar fills the record, which ends in the player's own CR LF. A
    // negative bar length has no step area to end, and its CR LF would land
    // in the record before, so none is written.
    if (beats >= 0 && beats < 5) {
        const double line_end = s.BFADR + kBytesPerBeat * beats + kRecordStepArea;
        poke_at(line_end, 0x0D);
        poke_at(line_end + 1, 0x0A);
    }
    // The record after the last bar is marked as the end of the score.
    if (s.LAST < s.MAX - 1) {
        poke_at(s.BFADO + static_cast<double>(s.LAST) * kPlayerRecordBytes + kRecordStepArea, 0);
    }
    for (std::size_t i = 0; i < kTempoTextBytes; ++i) {
        poke_at(s.BFADR + static_cast<double>(i), static_cast<std::uint8_t>(text[i]));
    }
}

}  // namespace zrk

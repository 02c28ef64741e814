// Plain, cell-by-cell forms of the bar event table build and of the
// conversion, written the way the routines describe themselves step by step.
// The companion's own routines take shorter ways to the same results; the
// tests hold them against these.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "handoff/disk_checks.h"
#include "handoff/session.h"
#include "machine/machine.h"
#include "score/mdc_format.h"

namespace zrk::test {

// BuildBarTable one mark at a time: every cell cleared, then for each entry
// up to the first empty one, mark, step on, and stop at the bar's end or
// when the length is used up (the test after the mark). Marks outside the
// table are skipped, count included; a bar longer than the table stops at
// its end.
inline void reference_build_bar_table(Session& s) {
    for (int pitch = 0; pitch < kBarTablePitches; ++pitch) {
        for (int step = 0; step < kBarTableSteps; ++step) s.MAT.set(step, pitch, 0);
    }
    if (s.BAR < 0 || s.BAR > kMaxBars) return;
    const NoteArray& notes = s.TRK == 0 ? s.A : s.B;
    const int bar_end = 8 * static_cast<int>(s.NUME(s.BAR));
    for (int k = 1; k <= kNoteEntries; ++k) {
        const int start = notes(s.BAR, k, 0);
        if (start == 0) break;
        int remaining = notes(s.BAR, k, 1);
        const int pitch = notes(s.BAR, k, 2);
        int step = start;
        while (true) {
            if (step >= 1 && step <= kStepsPerBar && pitch >= 1 && pitch <= kPitches) {
                s.MAT.set(step, pitch, 1);
                s.MAT.set(step, 0, wrap16(s.MAT.get(step, 0) + 1));
            }
            ++step;
            --remaining;
            if (step > bar_end || remaining <= 0) break;
            if (step > kStepsPerBar) break;
        }
    }
}

inline int reference_steps_of_bar(const Session& s) {
    return std::clamp(8 * static_cast<int>(s.NMR), 0, kStepsPerBar);
}

// BuildVoiceString reading every cell it needs from the table.
inline void reference_build_voice_string(Session& s) {
    std::string& voice = s.TRK == 0 ? s.Q1 : s.Q2;
    if (voice.size() < static_cast<std::size_t>(kStepsPerBar)) voice.resize(kStepsPerBar, ' ');
    for (int step = 1; step <= reference_steps_of_bar(s); ++step) {
        if (s.MAT.get(step, 0) > 1) {
            if (s.FG_W == 1) {
                s.SP = wrap16(std::labs(1L - s.SP));
                s.FG_W = 0;
            } else {
                s.SP = s.SP_BAK;
                s.FG_W = 1;
            }
        }
        char byte = mdc::kRestByte;
        if (s.MAT.get(step, 0) != 0) {
            if (s.SP == 0) {
                for (int p = kPitches; p >= 1; --p) {
                    if (s.MAT.get(step, p) != 0) {
                        byte = mdc::step_byte(p);
                        break;
                    }
                }
            } else {
                for (int p = 1; p <= kPitches; ++p) {
                    if (s.MAT.get(step, p) != 0) {
                        byte = mdc::step_byte(p);
                        break;
                    }
                }
            }
        }
        voice[static_cast<std::size_t>(step - 1)] = byte;
    }
}

// ConvertBarsToMdc step by step, each piece of text made on its own.
inline bool reference_convert(Session& s) {
    s.NMR = s.NUME(1);
    s.BAR_BAK = s.BAR;
    s.TRK_BAK = s.TRK;
    s.SP_BAK = s.SP;
    s.TMP = 0;
    s.machine.WriteBytes(1,
                         mdc::initial_tempo_line(s.TEMPO(1)) + mdc::initial_bar_length_line(s.NMR));
    const int last = std::min<int>(s.LAST, kMaxBars);
    for (s.BAR = 1; s.BAR <= last; ++s.BAR) {
        s.machine.Locate(48, 15);
        s.machine.PrintFormatted("###%",
                                 static_cast<float>(s.BAR) / static_cast<float>(s.LAST) * 100.0f);
        RecheckFreeSpace(s);
        if (s.S == 0) {
            s.ER = 68;
            return false;
        }
        std::string out;
        if (s.NUME(s.BAR) != s.NMR) {
            s.NMR = s.NUME(s.BAR);
            out += mdc::bar_length_mark(s.NMR);
        }
        s.TRK = 0;
        reference_build_bar_table(s);
        s.Q1.assign(kStepsPerBar, ' ');
        s.Q2 = s.Q1;
        s.FG_W = 0;
        reference_build_voice_string(s);
        s.TRK = 1;
        reference_build_bar_table(s);
        s.SP = s.SP_BAK;
        s.FG_W = 0;
        reference_build_voice_string(s);
        s.SP = s.SP_BAK;
        for (int step = 1; step <= reference_steps_of_bar(s); ++step) {
            s.FG_W = 0;
            s.TMP_W = s.TEMPO(Session::tempo_index(s.BAR, step));
            if (s.TMP_W != s.TMP && s.TMP_W > 0) {
                out += mdc::tempo_line(s.TMP_W);
                s.FG_W = 1;
                s.TMP = s.TMP_W;
            }
            const auto at = static_cast<std::size_t>(step - 1);
            out += (s.TP == 0 ? s.Q1 : s.Q2)[at];
            out += (s.TP == 0 ? s.Q2 : s.Q1)[at];
        }
        if (s.FG_W == 0) out += mdc::kCrLf;
        out += mdc::bar_separator(s.BAR);
        s.machine.WriteBytes(1, out);
    }
    s.BAR = s.BAR_BAK;
    s.TRK = s.TRK_BAK;
    reference_build_bar_table(s);
    s.machine.WriteBytes(1, mdc::closing_block());
    return true;
}

// A note list entry of every kind a list can hold: mostly notes inside the
// bar, now and then a value far outside any bound.
inline std::int16_t random_value(std::mt19937& random, int low, int high) {
    std::uniform_int_distribution<int> pick(0, 99);
    const int kind = pick(random);
    if (kind < 85)
        return static_cast<std::int16_t>(std::uniform_int_distribution<int>(low, high)(random));
    if (kind < 95)
        return static_cast<std::int16_t>(
            std::uniform_int_distribution<int>(low - 10, high + 30)(random));
    const std::int16_t extremes[] = {-32768, -1, 0, 32767, 41, 73};
    return extremes[std::uniform_int_distribution<int>(0, 5)(random)];
}

// Fills the note list of (bar, track) with 0 to 32 random entries, ended by
// an empty entry when there is room, with leftovers behind it now and then.
inline void random_note_list(std::mt19937& random, Session& s, int track, int bar, bool chords) {
    NoteArray& notes = s.track_notes(track);
    const int entries = std::uniform_int_distribution<int>(0, kNoteEntries)(random);
    for (int k = 1; k <= kNoteEntries; ++k) {
        if (k <= entries) {
            std::int16_t start =
                chords
                    ? static_cast<std::int16_t>(std::uniform_int_distribution<int>(1, 40)(random))
                    : random_value(random, 1, 40);
            if (start == 0) start = 1;
            notes(bar, k, 0) = start;
            notes(bar, k, 1) =
                chords
                    ? static_cast<std::int16_t>(std::uniform_int_distribution<int>(1, 12)(random))
                    : random_value(random, 1, 16);
            notes(bar, k, 2) =
                chords
                    ? static_cast<std::int16_t>(std::uniform_int_distribution<int>(1, 72)(random))
                    : random_value(random, 1, 72);
        } else {
            const bool leftover =
                k > entries + 1 && std::uniform_int_distribution<int>(0, 3)(random) == 0;
            for (int f = 0; f < kNoteFields; ++f) {
                notes(bar, k, f) = leftover || (k == entries + 1 && f > 0)
                                       ? random_value(random, 1, 40)
                                       : std::int16_t{0};
            }
            if (k == entries + 1) notes(bar, k, 0) = 0;
        }
    }
}

inline std::int16_t random_beats(std::mt19937& random) {
    const std::int16_t beats[] = {4, 4, 4, 5, 5, 3, 2, 1, 0, 6, -1, 7, 32767, -32768};
    return beats[std::uniform_int_distribution<int>(0, 13)(random)];
}

}  // namespace zrk::test

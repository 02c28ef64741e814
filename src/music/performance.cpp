/*
 * Turns the step bytes of the two voices into tones timed in seconds, and answers questions about
 * the result. The conversion reads two tables, one of the first step of each bar and one of the
 * start second of each step, and walks each voice once, opening and closing tones where the byte
 * changes. The bar starts it stores, with the end of the piece as the last entry, are what the
 * search for a bar by time relies on. The check for unheard tones works on a finished performance
 * and uses that search to name the bar.
 */
#include "music/performance.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "music/musical_reading.h"

namespace zrk::music {

Performance perform(const StepStream& stream, int transpose_semitones) {
    Performance out;
    const std::vector<int> first_step = bar_first_steps(stream);
    const std::vector<double> start = step_start_seconds(tempo_marks_of_stream(stream));
    // The table of starts needs one entry past the last step: it is the length here, and the end
    // time of a tone that lasts to the end of the piece.
    out.length_s = start.back();
    out.bar_start_s.reserve(first_step.size());
    for (const int step : first_step)
        out.bar_start_s.push_back(start[static_cast<std::size_t>(step)]);

    for (int voice = 0; voice < 2; ++voice) {
        std::vector<Tone>& tones = out.voices[static_cast<std::size_t>(voice)];
        // The byte of the tone being held and the step it started at; a pitch
        // of 0 is a rest.
        int held_pitch = 0;
        // No byte equals -1, so the first step of a voice is always taken as a change; the pitch
        // of 0 keeps that first close from adding a tone.
        int held_byte = -1;
        std::size_t held_from = 0;
        std::size_t step = 0;
        const auto close_tone = [&](std::size_t end_step) {
            if (held_pitch != 0) {
                tones.push_back({start[held_from], start[end_step],
                                 midi_note_of_pitch(held_pitch, transpose_semitones)});
            }
        };
        for (const StepBar& bar : stream.bars) {
            const int steps = steps_of_bar(bar);
            for (int s = 0; s < steps; ++s, ++step) {
                const std::uint8_t byte = step_byte_at(bar, voice, s);
                // Bytes are compared, not pitches, so two different bytes of one pitch give two
                // tones that touch. The held state lives outside the loop over the bars, which
                // lets a tone cross a bar line.
                if (byte == held_byte) continue;
                close_tone(step);
                held_byte = byte;
                held_pitch = pitch_of_step_byte(byte);
                held_from = step;
            }
        }
        // No change of byte ends the last tone. The step count now equals the number of steps, the
        // index of the end entry.
        close_tone(step);
    }
    return out;
}

int bar_at(const Performance& performance, double time_s) {
    const std::vector<double>& starts = performance.bar_start_s;
    if (starts.size() < 2) return 0;
    // The last bar whose start is at or before the time.
    const auto after = std::upper_bound(starts.begin(), starts.end() - 1, time_s);
    // With starts 0, 2 and 4 the search covers only 0 and 2: time 2 gives bar 1, time 5 also gives
    // 1, and time -1 gives -1, which the clamp raises to 0.
    const auto bar = static_cast<int>(after - starts.begin()) - 1;
    return std::clamp(bar, 0, static_cast<int>(starts.size()) - 2);
}

std::vector<std::string> unheard_tones(const Performance& performance, int sample_rate_hz) {
    // At 22,050 samples a second the limit is 11,025 Hz; at 44,100 it stays at 20,000 Hz.
    const double highest_hz = std::min(kHighestHeardHz, sample_rate_hz / 2.0);
    struct Unheard {
        int count = 0;
        int first_bar = 0;
    };
    std::vector<std::string> lines;
    for (std::size_t voice = 0; voice < performance.voices.size(); ++voice) {
        // By MIDI note, in the order of the notes, each named once.
        std::map<int, Unheard> unheard;
        for (const Tone& tone : performance.voices[voice]) {
            const double hz = frequency_hz(tone.midi_note);
            if (hz >= kLowestHeardHz && hz <= highest_hz) continue;
            Unheard& u = unheard[tone.midi_note];
            // The tones come in time order, so the first one counted is the earliest. Bars are
            // named from 1.
            if (u.count++ == 0) u.first_bar = bar_at(performance, tone.start_s) + 1;
        }
        for (const auto& [note, u] : unheard) {
            const double hz = frequency_hz(note);
            char frequency[32];
            std::snprintf(frequency, sizeof frequency, hz < 100 ? "%.1f Hz" : "%.0f Hz", hz);
            // The reasons are tested in order: a tone neither too low nor above 20 kHz can only
            // have failed on the sample rate, as 15,000 Hz does at 22,050.
            lines.push_back("voice " + std::to_string(voice + 1) + ": " + note_name(note) +
                            " (MIDI " + std::to_string(note) + ", " + frequency + ") " +
                            (hz < kLowestHeardHz ? std::string("is below hearing")
                             : hz > kHighestHeardHz
                                 ? std::string("is above hearing")
                                 : "is above half the sample rate of " +
                                       std::to_string(sample_rate_hz) + ", which cannot carry it") +
                            ", " + std::to_string(u.count) + (u.count == 1 ? " time" : " times") +
                            " from bar " + std::to_string(u.first_bar));
        }
    }
    return lines;
}

}  // namespace zrk::music

// The MIDI import over files of 1,000 to 250,000 events, to show that its
// time grows in proportion to the events: half of them tempo events a tick
// apart in the tempo track, half note events in a second track, the shape
// that made a lookup of the tempo map an event cost its square.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "music/midi_import.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void append_32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void append_track(Bytes& file, const Bytes& events) {
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    append_32(file, static_cast<std::uint32_t>(events.size() + 4));
    file.insert(file.end(), events.begin(), events.end());
    file.insert(file.end(), {0x00, 0xFF, 0x2F, 0x00});
}

Bytes tempo_and_note_file(std::int64_t events) {
    Bytes tempos;
    Bytes notes;
    for (std::int64_t i = 0; i < events / 2; ++i) {
        const auto us = static_cast<std::uint32_t>(300'000 + i % 400'000);
        tempos.insert(tempos.end(),
                      {0x01, 0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16),
                       static_cast<std::uint8_t>(us >> 8), static_cast<std::uint8_t>(us)});
        notes.insert(notes.end(), {0x01, static_cast<std::uint8_t>(i % 2 == 0 ? 0x90 : 0x80),
                                   static_cast<std::uint8_t>(40 + (i / 2) % 40), 100});
    }
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96};
    append_track(file, tempos);
    append_track(file, notes);
    return file;
}

// The import as `zrkfile import --fit` makes it: every event read, every
// note placed, the score laid out.
void BM_MidiImport(benchmark::State& state) {
    const Bytes file = tempo_and_note_file(state.range(0));
    zrk::music::MidiImportOptions options;
    options.fit = true;
    for (auto _ : state) {
        zrk::Score score;
        benchmark::DoNotOptimize(zrk::music::import_midi(file, options, score));
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MidiImport)
    ->Arg(1'000)
    ->Arg(4'000)
    ->Arg(16'000)
    ->Arg(64'000)
    ->Arg(250'000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// 65,535 track chunks, the most a header announces, each empty.
void BM_MidiImportOfEmptyChunks(benchmark::State& state) {
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0xFF, 0xFF, 0, 96};
    for (int i = 0; i < 65535; ++i) file.insert(file.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    for (auto _ : state) {
        zrk::Score score;
        benchmark::DoNotOptimize(zrk::music::import_midi(file, {}, score));
    }
}
BENCHMARK(BM_MidiImportOfEmptyChunks)->Unit(benchmark::kMillisecond);

}  // namespace

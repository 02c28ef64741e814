// The MIDI import over files of 1,000 to 250,000 events, to show that its
// time grows in proportion to the events: half of them tempo events a tick
// apart in the tempo track, half note events in a second track, the shape
// that made a lookup of the tempo map an event cost its square.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "music/midi_import.h"
#include "support/midi_bytes.h"

namespace {

using zrk::test::Bytes;

// Half the events are tempo events, half note events.
Bytes tempo_and_note_file(std::int64_t events) {
    return zrk::test::tempo_and_note_events(events / 2);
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

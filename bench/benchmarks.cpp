// Benchmarks of the reader, the writer, the conversion and the hand-off files
// on the largest score.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "dos/host_drive.h"
#include "frontends/screen_redraw.h"
#include "frontends/screen_renderer.h"
#include "handoff/handoff_files.h"
#include "host/host_files.h"
#include "largest_score.h"
#include "machine/graphics.h"
#include "machine/machine.h"
#include "make/convert.h"
#include "music/musicxml_container.h"
#include "music/musicxml_export.h"
#include "music/musicxml_import.h"
#include "score/mdc_format.h"
#include "score/score_file.h"

namespace {

using namespace zrk;

std::vector<std::uint8_t> as_bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string bench_dir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/zrk-bench-XXXXXX";
        return std::string(::mkdtemp(pattern));
    }();
    return dir;
}

void fill(Session& s, const Score& score) {
    s.MAX = kMaxBars;
    PutScoreInSession(score, s);
}

void BM_ReadScoreFile(benchmark::State& state) {
    const auto bytes = as_bytes(FormatScoreFile(bench::largest_score()));
    Score score;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadScoreFile(bytes, score));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadScoreFile)->Unit(benchmark::kMillisecond);

void BM_FormatScoreFile(benchmark::State& state) {
    const Score score = bench::largest_score();
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string file = FormatScoreFile(score);
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_FormatScoreFile)->Unit(benchmark::kMillisecond);

// A new file for a benchmark's output, written through the DOS calls.
int new_output_file(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

// The conversion of the largest score into its .MDC file, the file written
// and closed as MAKE does.
void BM_ConvertBarsToMdc(benchmark::State& state) {
    Machine machine(DriveMap{}, bench_dir());
    Session s(machine);
    fill(s, bench::largest_score());
    const std::string path = bench_dir() + "/OUT.MDC";
    std::uint64_t size = 0;
    for (auto _ : state) {
        std::filesystem::remove(path);
        const int fd = new_output_file(path);
        std::unique_ptr<DosOutputFile> file;
        machine.dos().open_host_output(file_on_descriptor(fd, path), file);
        machine.AttachOutput(1, std::move(file));
        machine.helper().poke(helper::kCellDriveNumber, 0);
        machine.WriteBytes(1, mdc::header());
        benchmark::DoNotOptimize(ConvertBarsToMdc(s));
        machine.CloseFile(1);
        ::close(fd);
        size = std::filesystem::file_size(path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ConvertBarsToMdc)->Unit(benchmark::kMillisecond);

// Writing the same bytes to the same kind of file, without converting: what
// the conversion must cost less than.
void BM_WriteMdcFileOnly(benchmark::State& state) {
    Machine machine(DriveMap{}, bench_dir());
    Session s(machine);
    fill(s, bench::largest_score());
    const std::string path = bench_dir() + "/OUT.MDC";
    std::filesystem::remove(path);
    const int fd = new_output_file(path);
    std::unique_ptr<DosOutputFile> file;
    machine.dos().open_host_output(file_on_descriptor(fd, path), file);
    machine.AttachOutput(1, std::move(file));
    machine.WriteBytes(1, mdc::header());
    ConvertBarsToMdc(s);
    machine.CloseFile(1);
    ::close(fd);
    std::vector<std::uint8_t> bytes;
    std::string error;
    host::read_file(path, bytes, error);
    bytes.pop_back();  // the close adds the end mark again
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (auto _ : state) {
        std::filesystem::remove(path);
        const int out_fd = new_output_file(path);
        std::unique_ptr<DosOutputFile> out;
        machine.dos().open_host_output(file_on_descriptor(out_fd, path), out);
        out->write(text);
        out->close();
        ::close(out_fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_WriteMdcFileOnly)->Unit(benchmark::kMillisecond);

void BM_HandOffFiles(benchmark::State& state) {
    Machine machine(DriveMap{}, bench_dir());
    Session s(machine);
    fill(s, bench::largest_score());
    Machine other(DriveMap{}, bench_dir());
    Session back(other);
    for (auto _ : state) {
        const std::string text = FormatHandOffState(s);
        const auto a = NoteListImage(s.A);
        const auto b = NoteListImage(s.B);
        std::string error;
        ParseHandOffState(as_bytes(text), back, error);
        ParseNoteListImage(a, back.A, error);
        ParseNoteListImage(b, back.B, error);
        benchmark::DoNotOptimize(back.LAST);
    }
}
BENCHMARK(BM_HandOffFiles)->Unit(benchmark::kMillisecond);

// A busy screen: both graphics pages drawn over, every text cell holding a
// character in one of the attributes, the pointer shown.
void draw_busy_screen(Machine& machine) {
    for (int y = 0; y < kScreenHeight; y += 3)
        machine.graphics().draw_line(0, y, kScreenWidth - 1, y / 2, y % 8);
    machine.graphics().fill_box(100, 100, 300, 200, 5);
    static constexpr std::array<int, 4> kCodes{0, 2, 4, 6};
    for (int row = 0; row < kTextRows; ++row) {
        machine.Locate(0, row);
        machine.SetTextAttr(kCodes[static_cast<std::size_t>(row) % kCodes.size()]);
        std::string line;
        for (int col = 0; col < kTextColumns; ++col)
            line.push_back(static_cast<char>('!' + (row + col) % 90));
        machine.PrintText(line);
    }
    machine.SetTextAttr(0);
    machine.PointerMoveTo(320, 200);
    machine.PointerShow();
}

// A whole frame of the busy screen.
void BM_RenderFullFrame(benchmark::State& state) {
    Machine machine(DriveMap{}, bench_dir());
    draw_busy_screen(machine);
    const ScreenRenderer renderer;
    std::vector<std::uint32_t> frame;
    for (auto _ : state) {
        renderer.render(machine, true, frame);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_RenderFullFrame)->Unit(benchmark::kMicrosecond);

// A start's first frame: the font loaded from its folder into a new table,
// then one whole frame of the busy screen drawn with it.
void BM_LoadFontAndRenderFirstFrame(benchmark::State& state) {
    Machine machine(DriveMap{}, bench_dir());
    draw_busy_screen(machine);
    std::vector<std::uint32_t> frame;
    for (auto _ : state) {
        UnifontGlyphs font;
        font.load_directory(ZRK_UNIFONT_DIR);
        const ScreenRenderer renderer(font);
        renderer.render(machine, true, frame);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_LoadFontAndRenderFirstFrame)->Unit(benchmark::kMillisecond);

// The frame of the busy screen brought up to date after one cell changed, as
// the window does it: the screen compared with what the frame shows, and the
// one cell drawn again.
void BM_RenderOneChangedCell(benchmark::State& state) {
    Machine machine(DriveMap{}, bench_dir());
    draw_busy_screen(machine);
    const ScreenRenderer renderer;
    ScreenRedraw redraw(renderer);
    redraw.update(machine, true);
    std::uint8_t code = 'A';
    for (auto _ : state) {
        code = code == 'A' ? 'B' : 'A';
        machine.text().set_char(40, 12, code);
        benchmark::DoNotOptimize(redraw.update(machine, true).data());
    }
}
BENCHMARK(BM_RenderOneChangedCell)->Unit(benchmark::kMicrosecond);

// The same change as the window meets it: a look of its screen watch finds
// that the text changed, and the redraw compares the text only.
void BM_RenderOneChangedCellAfterALook(benchmark::State& state) {
    Machine machine(DriveMap{}, bench_dir());
    draw_busy_screen(machine);
    const ScreenRenderer renderer;
    ScreenRedraw redraw(renderer);
    ScreenWatch watch;
    const PacingClock::time_point now{};
    redraw.update(machine, true, watch.look(machine, now));
    std::uint8_t code = 'A';
    for (auto _ : state) {
        code = code == 'A' ? 'B' : 'A';
        machine.text().set_char(40, 12, code);
        benchmark::DoNotOptimize(redraw.update(machine, true, watch.look(machine, now)).data());
    }
}
BENCHMARK(BM_RenderOneChangedCellAfterALook)->Unit(benchmark::kMicrosecond);

// The fill of the start-up band around the dialog's frame, as the companion
// paints it: two rules across the screen, the frame between them, a two-row
// tile. The band is painted again on a fresh copy of the screen each time.
void BM_PaintTiledStartUpBand(benchmark::State& state) {
    Memory memory;
    Graphics graphics(memory);
    graphics.draw_line(0, 80, kScreenWidth - 1, 80, 7);
    graphics.draw_line(0, 320, kScreenWidth - 1, 320, 7);
    graphics.draw_box(192, 140, 442, 260, 7);
    std::vector<std::uint8_t> screen(kPlaneMemoryBytes);
    memory.read_block(linear_address(kPlaneSegments[0], 0), screen.data(), screen.size());
    static constexpr std::array<std::uint8_t, 2> kTile{0x22, 0x88};
    for (auto _ : state) {
        graphics.load_plane_image(screen);
        graphics.paint_tiled(0, 81, kTile, 7);
        benchmark::DoNotOptimize(memory.data());
    }
}
BENCHMARK(BM_PaintTiledStartUpBand)->Unit(benchmark::kMicrosecond);

}  // namespace

// MusicXML of the largest score: every bar full of chords on every step and
// a tempo mark at every step, exported with and without --exact, and read
// back (goal: each well under 0.1 s).
void BM_ExportMusicXmlLargest(benchmark::State& state) {
    const Score score = bench::largest_score();
    music::MusicXmlExportOptions options;
    options.title = "largest";
    options.exact = state.range(0) != 0;
    std::size_t size = 0;
    for (auto _ : state) {
        const music::MusicXmlExport xml = music::export_musicxml(score, options);
        size = xml.xml.size();
        benchmark::DoNotOptimize(xml.xml.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ExportMusicXmlLargest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ImportMusicXmlLargest(benchmark::State& state) {
    music::MusicXmlExportOptions options;
    options.exact = true;
    const std::string xml = music::export_musicxml(bench::largest_score(), options).xml;
    std::vector<std::uint8_t> bytes(xml.begin(), xml.end());
    if (state.range(0) != 0) {
        std::string error;
        music::pack_mxl(xml, bytes, error);
    }
    Score score;
    for (auto _ : state) {
        const music::MidiImport imported = music::import_musicxml(bytes, {}, score);
        if (!imported.ok) state.SkipWithError(imported.error.c_str());
        benchmark::DoNotOptimize(score.A.storage().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_ImportMusicXmlLargest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

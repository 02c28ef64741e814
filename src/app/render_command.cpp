// zrkfile render: scores and .MDC files as the sound the player makes (.wav,
// .flac, .ogg), as a piano roll (.png), or as a page to open in a browser
// (.html), with an index page when a folder of pages is made.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>

#include "app/music_tool.h"
#include "app/tool_commands.h"
#include "host/host_files.h"
#include "host/shown_name.h"
#include "host/tool_output.h"
#include "music/midi_export.h"
#include "music/music_facts.h"
#include "music/musicxml_container.h"
#include "music/musicxml_export.h"
#include "music/performance.h"
#include "music/piano_roll.h"
#include "music/score_page.h"
#include "music/square_synth.h"
#include "music/wav_writer.h"

namespace zrk {

namespace {

struct RenderOptions : MusicToolOptions, SoundToolOptions {
    std::string output;
    std::string format;  // "wav", "flac", "ogg" or "png"; empty: from -o
    std::string layout;  // "wrap" or "line"; empty: wrap
    bool force = false;
};

const std::vector<std::string> kRenderFormats = {"wav", "flac", "ogg", "png", "html"};

// The last part of a path.
std::string file_name_of(const std::string& path) {
    return host::split_path(path).name;
}

// The page of one input, with its files to download; false with `error`
// when it cannot be made.
bool page_of(const music::MusicInput& music, const std::string& input, int transpose, int first_bar,
             std::string& html, std::string& error) {
    const Score* score = music.score ? &*music.score : nullptr;
    music::ScorePageInput page;
    // The name as a person reads it: control bytes and bytes that are no
    // UTF-8 are written out, never put into the page as they are.
    page.title = host::is_standard_stream(input) ? std::string("standard input")
                                                 : host::shown_name(file_name_of(input));
    page.steps = &music.steps;
    page.score = score;
    page.transpose = transpose;
    page.first_bar = first_bar;
    page.facts = music::facts_text(page.title, music::facts_of(music.steps, score, transpose));
    const std::string stem = title_of(input);
    // The files as export writes them, named after the input, are made on
    // threads of their own while the roll is drawn: for a large score each
    // takes as long as the roll.
    std::future<std::optional<music::PageDownload>> midi_job;
    std::future<std::optional<music::PageDownload>> xml_job;
    if (score != nullptr) {
        midi_job = std::async(std::launch::async, [score, transpose, stem] {
            music::MidiExportOptions midi_options;
            midi_options.transpose_semitones = transpose;
            midi_options.title = stem;
            music::MidiExport midi = music::export_midi(*score, midi_options);
            std::optional<music::PageDownload> download;
            if (midi.error.empty()) {
                download =
                    music::PageDownload{"MIDI", stem + ".mid", "audio/midi", std::move(midi.bytes)};
            }
            return download;
        });
        // MusicXML in its compressed form: a large score's document is tens
        // of megabytes, its archive a hundredth of that.
        xml_job = std::async(std::launch::async, [score, transpose, stem] {
            music::MusicXmlExportOptions xml_options;
            xml_options.title = stem;
            xml_options.transpose_semitones = transpose;
            const music::MusicXmlExport xml = music::export_musicxml(*score, xml_options);
            std::optional<music::PageDownload> download;
            std::vector<std::uint8_t> archive;
            std::string pack_error;
            if (xml.error.empty() && music::pack_mxl(xml.xml, archive, pack_error)) {
                download =
                    music::PageDownload{"MusicXML", stem + ".mxl",
                                        "application/vnd.recordare.musicxml", std::move(archive)};
            }
            return download;
        });
    }
    std::string roll;
    const bool drawn = music::score_page_roll(page, roll, error);
    for (auto* job : {&midi_job, &xml_job}) {
        if (!job->valid()) continue;
        std::optional<music::PageDownload> download = job->get();
        if (download) page.downloads.push_back(std::move(*download));
    }
    if (!drawn) return false;
    page.roll_svg = std::move(roll);
    if (!music.mdc_text.empty()) {
        page.downloads.push_back(
            {".MDC", stem + ".MDC", "application/octet-stream", music.mdc_text});
    }
    return music::score_page_html(page, html, error);
}

// The small picture of an index entry: the roll of the piece's first bars.
std::vector<std::uint8_t> thumbnail_of(const music::MusicInput& music, int transpose,
                                       int first_bar) {
    constexpr int kThumbnailBars = 4;
    std::vector<std::uint8_t> png;
    if (music.steps.bars.empty()) return png;
    const int last = std::min<int>(kThumbnailBars, static_cast<int>(music.steps.bars.size())) - 1;
    const music::StepStream start = music::bars_of_stream(music.steps, 0, last);
    std::string error;
    if (!music::encode_piano_roll_png(start, music.score ? &*music.score : nullptr,
                                      {.transpose = transpose,
                                       .first_bar = first_bar,
                                       .arrangement = music::RollArrangement::kLine},
                                      png, error)) {
        png.clear();
    }
    return png;
}

// The kind of output: given by --format, else by the extension of the file
// -o names; a folder, standard output or no -o at all makes a .wav file.
bool choose_format(const RenderOptions& options, std::string& format, std::string& error) {
    const bool to_file = !options.output.empty() && !host::is_standard_stream(options.output) &&
                         !host::names_folder(options.output);
    const std::string from_name = to_file ? lower_extension(options.output) : "";
    if (to_file && std::find(kRenderFormats.begin(), kRenderFormats.end(), from_name) ==
                       kRenderFormats.end()) {
        error = "-o " + host::shown_name(options.output) +
                ": the output must end in .wav, .flac, .ogg, .png or .html";
        return false;
    }
    if (!options.format.empty() && to_file && options.format != from_name) {
        error = "--format " + host::shown_name(options.format) + " and -o " +
                host::shown_name(options.output) + " disagree";
        return false;
    }
    format = !options.format.empty() ? options.format : to_file ? from_name : "wav";
    const SoundToolOptions sound_defaults;
    const bool shapes_sound = options.mono || options.rate_hz != sound_defaults.rate_hz ||
                              options.gain_given() || options.width != sound_defaults.width;
    if (shapes_sound && !music::sound_file_kind(format)) {
        error = "--mono, --rate, --gain and --width are for sound (.wav, .flac, .ogg) output";
        return false;
    }
    if (!options.layout.empty() && format != "png") {
        error = "--layout is for a piano roll (.png)";
        return false;
    }
    return true;
}

// An output this large is announced before a byte of it is written: a score
// of a few kilobytes at a slow tempo renders to gigabytes.
constexpr std::uint64_t kAnnouncedOutputBytes = 1'000'000'000;
// A render that takes longer than this shows its progress on a terminal;
// ZRKFILE_PROGRESS_AFTER (seconds) sets another time.
constexpr double kProgressAfterSeconds = 1.0;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

double progress_after_seconds() {
    if (const char* text = std::getenv("ZRKFILE_PROGRESS_AFTER"); text != nullptr && *text) {
        char* end = nullptr;
        const double seconds = std::strtod(text, &end);
        if (end != text && *end == '\0' && seconds >= 0 && seconds <= 3600) return seconds;
    }
    return kProgressAfterSeconds;
}

// The progress of a long render, on one line of the terminal rewritten in
// place from the moment the render has taken longer than the time above;
// nothing when standard error is not a terminal.
class RenderProgress {
public:
    // `shown` false (-q) shows nothing.
    RenderProgress(std::string output, std::int64_t total_frames, double rate_hz, bool shown)
        : output_(std::move(output)),
          total_frames_(total_frames),
          rate_hz_(rate_hz),
          terminal_(shown && ::isatty(STDERR_FILENO) != 0),
          show_from_(std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(progress_after_seconds()))) {}

    void update(std::int64_t frames_done) {
        if (!terminal_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now < show_from_ || now < next_) return;
        next_ = now + kProgressInterval;
        show(frames_done);
    }
    // Ends a line that was shown: whole when the render was, else left
    // where it stopped, for the message that follows.
    void finish(bool whole) {
        if (!shown_) return;
        if (whole) show(total_frames_);
        std::cerr << "\n" << std::flush;
    }

private:
    void show(std::int64_t frames_done) {
        const auto percent = total_frames_ == 0 ? 100 : frames_done * 100 / total_frames_;
        std::cerr << "\rzrkfile: " << output_ << "  " << percent << "%  "
                  << music::clock_text(static_cast<double>(frames_done) / rate_hz_) << " / "
                  << music::clock_text(static_cast<double>(total_frames_) / rate_hz_) << "\x1b[K"
                  << std::flush;
        shown_ = true;
    }

    std::string output_;
    std::int64_t total_frames_;
    double rate_hz_;
    bool terminal_;
    std::chrono::steady_clock::time_point show_from_;
    std::chrono::steady_clock::time_point next_{};
    bool shown_ = false;
};

// Renders the sound of one input to `output`: refused when it is too long
// for the format; announced when a .wav file of it passes the size above,
// and refused when its folder lacks the room for it.
bool render_sound(const music::MusicInput& music, music::SynthOptions synth_options,
                  music::SoundFileKind kind, int transpose, const std::string& input,
                  const std::string& output, host::ToolOutputs& outputs,
                  const ToolMessages& messages, std::string& error,
                  std::vector<std::string>& notices) {
    const music::Performance performance = music::perform(music.steps, transpose);
    for (const std::string& line : music::unheard_tones(performance, synth_options.sample_rate_hz))
        messages.note(input, line);
    music::SquareSynth synth(performance, synth_options);
    if (!music::fits_in_sound_file(synth, kind, error)) return false;
    const double rate = synth.sample_rate_hz();
    if (kind == music::SoundFileKind::kWav) {
        // A .wav file's size is known to the byte before it is written.
        const std::uint64_t bytes = music::wav_file_bytes(synth.frame_count(), synth.channels());
        if (bytes > kAnnouncedOutputBytes) {
            messages.note(input, host::shown_output_name(output) + " will play " +
                                     music::hours_and_minutes(
                                         static_cast<double>(synth.frame_count()) / rate) +
                                     " and take " + host::byte_size_text(bytes));
        }
        if (!host::is_standard_stream(output) && !host::output_has_room(output, bytes, error))
            return false;
    }
    RenderProgress progress(host::shown_output_name(output), synth.frame_count(), rate,
                            !messages.quiet());
    const bool written = outputs.write(
        output,
        [&](int fd, std::string& fill_error) {
            return music::write_sound_file(
                fd, synth, kind, [&](std::int64_t frames) { progress.update(frames); }, fill_error);
        },
        error, notices);
    progress.finish(written);
    return written;
}

int run_render(const RenderOptions& options) {
    std::string format;
    std::string error;
    music::SynthOptions synth_options;
    music::BarRange bars;
    if (!choose_format(options, format, error)) {
        std::cerr << "zrkfile: " << error << "\n";
        return kToolBadCommandLine;
    }
    const std::optional<music::SoundFileKind> sound_kind = music::sound_file_kind(format);
    if (!check_sound_options(options, sound_kind ? music::encoding_overshoot_db(*sound_kind) : 0.0,
                             synth_options, bars, error)) {
        std::cerr << "zrkfile: " << error << "\n";
        return kToolBadCommandLine;
    }
    host::ToolOutputs outputs({.force = options.force});
    const ToolMessages messages(options.verbosity);
    // Pages made in a folder are listed by an index page there.
    const bool with_index = format == "html" && host::names_folder(options.output);
    std::vector<music::IndexEntry> index;
    const int status = for_each_planned_output(
        options.inputs, options.output, "." + format,
        [&](const std::string& input, const std::string& output) {
            const auto fail = [&](const std::string& why) {
                messages.failed(input, why);
                return false;
            };
            std::vector<std::string> notices;
            const auto say_notices = [&] {
                for (const std::string& notice : notices) messages.notice(notice);
                notices.clear();
            };
            // What a cut-short render of this output left goes first, so that
            // its room counts as free; an existing output is refused before
            // the render is worked out.
            outputs.sweep_leftovers(output, notices);
            say_notices();
            if (!host::output_may_be_written(output, options.force, error)) return fail(error);
            music::MusicInput music;
            int first_bar = 0;
            if (!read_music_tool_input(options, input, music) ||
                !keep_bars(bars, input, music, first_bar)) {
                return false;
            }
            bool written = false;
            if (with_index && file_name_of(output) == "index.html") {
                return fail("its page would be the folder's index.html; rename the input");
            }
            if (sound_kind) {
                written = render_sound(music, synth_options, *sound_kind, options.transpose, input,
                                       output, outputs, messages, error, notices);
            } else if (format == "html") {
                std::string page;
                written = page_of(music, input, options.transpose, first_bar, page, error) &&
                          outputs.write_bytes(output, page, error, notices);
                if (written && with_index) {
                    const Score* score = music.score ? &*music.score : nullptr;
                    index.push_back(
                        {host::shown_name(file_name_of(input)), file_name_of(output),
                         music::facts_text(host::shown_name(file_name_of(input)),
                                           music::facts_of(music.steps, score, options.transpose)),
                         thumbnail_of(music, options.transpose, first_bar)});
                }
            } else {
                std::vector<std::uint8_t> png;
                const music::PianoRollOptions roll = {
                    .transpose = options.transpose,
                    .first_bar = first_bar,
                    .arrangement = options.layout == "line" ? music::RollArrangement::kLine
                                                            : music::RollArrangement::kWrap};
                written =
                    music::encode_piano_roll_png(music.steps, music.score ? &*music.score : nullptr,
                                                 roll, png, error) &&
                    outputs.write_bytes(
                        output,
                        std::string_view(reinterpret_cast<const char*>(png.data()), png.size()),
                        error, notices);
            }
            say_notices();
            if (!written) {
                messages.write_failed(input, output, error);
                return false;
            }
            messages.done(input, output);
            return true;
        });
    if (with_index && !index.empty()) {
        std::string folder = options.output;
        if (folder.back() != '/') folder += '/';
        const std::string page = music::score_index_html(index);
        // The folder's index is made again by every run that adds pages.
        host::ToolOutputs index_output({.force = true});
        std::vector<std::string> notices;
        const bool written = index_output.write_bytes(folder + "index.html", page, error, notices);
        for (const std::string& notice : notices) messages.notice(notice);
        if (!written) {
            std::cerr << "zrkfile: " << error << "\n";
            return kToolFailed;
        }
    }
    return status;
}

}  // namespace

ToolCommand add_render_command(Command& app) {
    auto options = std::make_shared<RenderOptions>();
    Command cmd = app.subcommand("render", music_tool_description("render"));
    add_music_tool_options(cmd, *options);
    cmd.option("-o", options->output,
               "output .wav, .flac, .ogg, .png or .html file (one input), folder, or - for "
               "standard output (one input); default: beside each input, and standard output "
               "for -");
    cmd.option("--format", options->format,
               "wav, flac, ogg, png or html, for outputs beside the inputs, in a folder (html in "
               "a folder adds an index.html) or on standard output")
        .one_of(kRenderFormats);
    add_sound_options(cmd, *options);
    cmd.option("--layout", options->layout,
               "piano roll in rows (wrap, the default) or one timeline with a keyboard (line)")
        .one_of({"wrap", "line"});
    cmd.flag("--force", options->force, "replace an existing output");
    return {cmd, [options] { return run_render(*options); }};
}

}  // namespace zrk

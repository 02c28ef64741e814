/*
 * Builds web pages as strings: a score's page from its step stream, and an index that links to
 * such pages. score_page_roll lays out the roll and has a painter write it as SVG; score_page_html
 * sets that SVG among the controls, facts, download links and the player's JSON and script. The
 * layout is computed again for the JSON, so both must use the same options, or the bar positions
 * in the data no longer match the drawing. On refusal the caller's output string stays as it was.
 */
#include "music/score_page.h"

#include <cstdio>

#include "music/musical_reading.h"
#include "music/performance.h"
#include "music/score_page_assets.h"
#include "music/square_synth.h"

namespace zrk::music {

namespace {

// The buffer holds '#', six digits and the terminator and nothing more, so a channel has to fit
// two hex digits: 255, 0, 16 gives "#ff0010".
std::string colour_text(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

// Six decimals, then shortened: 1.5 goes from "1.500000" to "1.5", and 100 from "100.000000" to
// "100." and then "100". The decimal point stops the loop, so zeros in front of it are kept.
std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    // Trailing zeros say nothing and take room in a large piece.
    std::string out = text;
    while (out.size() > 1 && out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

// There is no default case, so a compiler that checks enum switches can point out a kind added
// later. The empty string is returned only for a value that matches no case.
const char* kind_class(RollNote::Kind kind) {
    switch (kind) {
        case RollNote::Kind::kVoice1:
            return "v1";
        case RollNote::Kind::kVoice2:
            return "v2";
        case RollNote::Kind::kBothVoices:
            return "both";
        case RollNote::Kind::kScoreTrack0:
            return "s0";
        case RollNote::Kind::kScoreTrack1:
            return "s1";
    }
    return "";
}

// The roll as SVG elements: boxes and frames as rectangles, texts in a
// monospaced font stretched to the width the layout gave them, and each note
// a rectangle that names its kind, bar, step, length and MIDI note.
class SvgPainter final : public RollPainter {
public:
    explicit SvgPainter(std::string& out) : out_(out) {}

    // Both corners belong to the box, hence the + 1: x1 = 10 and x2 = 19 cover ten pixels.
    void box(int x1, int y1, int x2, int y2, Rgb colour) override {
        out_ += "<rect x=\"" + std::to_string(x1) + "\" y=\"" + std::to_string(y1) + "\" width=\"" +
                std::to_string(x2 - x1 + 1) + "\" height=\"" + std::to_string(y2 - y1 + 1) +
                "\" fill=\"" + colour_text(colour) + "\"/>";
    }
    // A stroke is centred on its path. Moved in by half a pixel and one pixel narrower than a box,
    // a line one pixel wide covers the same pixels as box() with these corners: from 10 to 19 the
    // path runs from 10.5 to 19.5.
    void frame(int x1, int y1, int x2, int y2, Rgb colour) override {
        out_ += "<rect x=\"" + number_text(x1 + 0.5) + "\" y=\"" + number_text(y1 + 0.5) +
                "\" width=\"" + std::to_string(x2 - x1) + "\" height=\"" + std::to_string(y2 - y1) +
                "\" fill=\"none\" stroke=\"" + colour_text(colour) + "\"/>";
    }
    // SVG places text by its baseline, so y is moved down by 9 from the position the layout gives.
    void text(int x, int y, const std::string& text, Rgb colour) override {
        out_ += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y + 9) +
                "\" textLength=\"" + std::to_string(roll_text_width(text)) +
                "\" lengthAdjust=\"spacingAndGlyphs\" fill=\"" + colour_text(colour) + "\">" +
                html_escaped(text) + "</text>";
    }
    // Notes of the score's tracks are drawn as outlines with the geometry of frame(), the player's
    // voices as filled boxes with that of box(). An outline has no fill, so what was painted
    // beneath it still shows.
    void note(const RollNote& note) override {
        const bool outlined =
            note.kind == RollNote::Kind::kScoreTrack0 || note.kind == RollNote::Kind::kScoreTrack1;
        out_ += std::string("<rect class=\"note ") + kind_class(note.kind) + "\" data-bar=\"" +
                std::to_string(note.bar) + "\" data-step=\"" + std::to_string(note.step) +
                "\" data-steps=\"" + std::to_string(note.steps) + "\" data-note=\"" +
                std::to_string(note.midi_note) + "\" ";
        if (outlined) {
            out_ += "x=\"" + number_text(note.x1 + 0.5) + "\" y=\"" + number_text(note.y1 + 0.5) +
                    "\" width=\"" + std::to_string(note.x2 - note.x1) + "\" height=\"" +
                    std::to_string(note.y2 - note.y1) + "\" fill=\"none\" stroke=\"" +
                    colour_text(colour_of(note.kind)) + "\"/>";
        } else {
            out_ += "x=\"" + std::to_string(note.x1) + "\" y=\"" + std::to_string(note.y1) +
                    "\" width=\"" + std::to_string(note.x2 - note.x1 + 1) + "\" height=\"" +
                    std::to_string(note.y2 - note.y1 + 1) + "\" fill=\"" +
                    colour_text(colour_of(note.kind)) + "\"/>";
        }
    }

private:
    // Borrowed, not owned: the string must outlive the painter. score_page_roll opens the svg
    // element in it before painting and closes it afterwards.
    std::string& out_;
};

// What the page's player needs, as JSON: the tones of each voice (start,
// end, MIDI note), when each step and bar starts, and where the roll puts
// them.
std::string player_data(const ScorePageInput& input, const PianoRollLayout& layout) {
    const StepStream& steps = *input.steps;
    const Performance performance = perform(steps, input.transpose);
    // Ramp and level come from the constants that SquareSynth uses too, so a change to them
    // reaches the page's player as well as the rendered sound.
    std::string out =
        "{\"length\":" + number_text(performance.length_s) +
        ",\"ramp\":" + number_text(kRampSeconds) + ",\"level\":" + number_text(kVoiceLevel) +
        ",\"firstBar\":" + std::to_string(input.first_bar) +
        ",\"left\":" + std::to_string(PianoRollLayout::kLeftMarginPx) +
        ",\"stepWidth\":" + std::to_string(PianoRollLayout::kStepWidthPx) + ",\"voices\":[";
    // Gives two arrays of [start, end, note] triples, one for each voice. A voice without tones
    // still gives an empty array, so the second voice keeps its index.
    for (std::size_t v = 0; v < 2; ++v) {
        if (v > 0) out += ',';
        out += '[';
        bool first = true;
        for (const Tone& tone : performance.voices[v]) {
            if (!first) out += ',';
            first = false;
            out += '[' + number_text(tone.start_s) + ',' + number_text(tone.end_s) + ',' +
                   std::to_string(tone.midi_note) + ']';
        }
        out += ']';
    }
    out += "],\"stepStart\":[";
    const std::vector<double> start = step_start_seconds(tempo_marks_of_stream(steps));
    for (std::size_t i = 0; i < start.size(); ++i) {
        if (i > 0) out += ',';
        out += number_text(start[i]);
    }
    out += "],\"barStart\":[";
    for (std::size_t i = 0; i < performance.bar_start_s.size(); ++i) {
        if (i > 0) out += ',';
        out += number_text(performance.bar_start_s[i]);
    }
    // Pixel positions from the layout, not from the drawn SVG: they fit only a roll laid out from
    // the same steps, score and options.
    out += "],\"barX\":[";
    for (std::size_t i = 0; i < layout.bar_x.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(layout.bar_x[i]);
    }
    out += "]}";
    return out;
}

// Text inside a script element ends at "</": written "<\/" instead, which
// JSON and script read the same.
std::string script_safe(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the '<' is replaced here; the '/' is copied by the next round, so "</script>" comes
        // out as "<\/script>". The length test keeps a '<' at the very end from being read past.
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') {
            out += "<\\";
        } else {
            out += text[i];
        }
    }
    return out;
}

// The head of a page: no script, style, picture or sound may come from
// anywhere but the page itself.
std::string page_head(const std::string& title) {
    // Style and script stand in the page itself, which is why the policy allows inline ones, and
    // data: lets the index show its embedded pictures. With default-src 'none', a font, sound file
    // or request added later stays blocked until the policy names it.
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
           "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n"
           "<title>" +
           html_escaped(title) + "</title>\n<style>\n" + kScorePageStyle + "</style>\n</head>\n";
}

// A file name beside the page as a relative link: every byte but letters,
// digits and -._~ percent-encoded, so that a name with '#', '?', ':' or
// spaces still names its file.
std::string link_to(const std::string& file_name) {
    // "a b#.html" becomes "a%20b%23.html". A '/' is encoded too, so this takes a bare file name
    // and not a path. The result holds no character that needs HTML escaping.
    std::string out;
    for (const char c : file_name) {
        // Where char is signed, a byte above 127 would be negative and print as more than two hex
        // digits; as unsigned char, 0xC3 gives "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~') {
            out += c;
        } else {
            char text[4];
            std::snprintf(text, sizeof text, "%%%02X", byte);
            out += text;
        }
    }
    return out;
}

}  // namespace

// Takes three bytes at a time as 24 bits and writes them as four digits of six bits. A short last
// group counts its absent bytes as 0 and marks their digits with '='. The two bytes 77 and 97 give
// the digit values 19, 22 and 4 and one '=': "TWE=". Empty input gives an empty string.
std::string base64_of(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each group of three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t a = bytes[i];
        const std::uint32_t b = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        const std::uint32_t c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        const std::uint32_t triple = a << 16 | b << 8 | c;
        out += kDigits[triple >> 18 & 63];
        out += kDigits[triple >> 12 & 63];
        out += i + 1 < bytes.size() ? kDigits[triple >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[triple & 63] : '=';
    }
    return out;
}

// Works in a single pass, so the '&' of an entity just written is not escaped again. Text must go
// through it only once: a second call would turn "&lt;" into "&amp;lt;". Both kinds of quote are
// replaced, so the result fits attributes quoted either way.
std::string html_escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {

// The one source of layout options for the drawn roll and for the positions in the player's JSON.
// The playhead is drawn for row 0 only and the JSON carries no row, so an arrangement of several
// rows would need changes in both.
PianoRollOptions page_roll_options(const ScorePageInput& input) {
    return {.transpose = input.transpose,
            .first_bar = input.first_bar,
            .arrangement = RollArrangement::kLine};
}

}  // namespace

bool score_page_roll(const ScorePageInput& input, std::string& svg, std::string& error) {
    // The last entry of the bar starts serves as the number of steps in the stream. input.steps
    // must point to a stream, as it is dereferenced at once.
    const int steps = bar_first_steps(*input.steps).back();
    // Tested before any layout or drawing, so that an oversized stream costs little. Exactly
    // kMostPageSteps steps still pass.
    if (steps > kMostPageSteps) {
        error = "plays " + std::to_string(steps) + " steps, more than a page shows (" +
                std::to_string(kMostPageSteps) + "); --bars makes a page of some of them";
        return false;
    }
    const PianoRollOptions options = page_roll_options(input);
    const PianoRollLayout layout = lay_out_piano_roll(*input.steps, input.score, options);
    const std::string width = std::to_string(layout.width_px);
    const std::string height = std::to_string(layout.height_px);
    // SVG paints in document order, so the white background has to come first.
    std::string out = "<svg id=\"roll-svg\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width +
                      "\" height=\"" + height + "\" viewBox=\"0 0 " + width + " " + height +
                      "\" role=\"img\" aria-label=\"piano roll\"><rect width=\"" + width +
                      "\" height=\"" + height + "\" fill=\"#ffffff\"/>";
    SvgPainter painter(out);
    paint_piano_roll(layout, *input.steps, input.score, options, painter);
    // A layout without rows has no first row to ask for its top.
    const int grid_top = layout.rows > 0 ? layout.grid_top(0) : 0;
    // Added after the notes so that it lies on top of them. It starts at the left margin, where
    // the roll's time begins, and ignores the pointer, so a click on it reaches the roll beneath.
    out += "<line id=\"playhead\" x1=\"" + std::to_string(PianoRollLayout::kLeftMarginPx) +
           "\" x2=\"" + std::to_string(PianoRollLayout::kLeftMarginPx) + "\" y1=\"" +
           std::to_string(grid_top - 4) + "\" y2=\"" +
           std::to_string(grid_top + layout.grid_height()) +
           "\" stroke=\"#e00000\" stroke-width=\"2\" pointer-events=\"none\"/></svg>";
    svg = std::move(out);
    return true;
}

bool score_page_html(const ScorePageInput& input, std::string& page, std::string& error) {
    std::string roll;
    // A roll made beforehand skips both the drawing and the step limit, which score_page_roll
    // applied when it made it. If it refused then, it left the string empty, and the refusal comes
    // again here.
    if (input.roll_svg.empty() && !score_page_roll(input, roll, error)) return false;
    const std::string& svg = input.roll_svg.empty() ? roll : input.roll_svg;
    // Needed even when the roll is given, since that arrives as text without its positions. The
    // given roll must therefore come from this same input.
    const PianoRollLayout layout =
        lay_out_piano_roll(*input.steps, input.score, page_roll_options(input));
    std::string out = page_head(input.title);
    // Only a first estimate to save regrowth; downloads and tone data can take the string past it.
    out.reserve(svg.size() + 4096);
    out += "<body>\n<h1>" + html_escaped(input.title) + "</h1>\n";
    out +=
        "<div class=\"controls\"><button id=\"play\" type=\"button\">Play</button>"
        "<span id=\"where\"></span><span class=\"hint\">Space plays and pauses, Home goes back, "
        "a click on the roll plays from that bar.</span></div>\n";
    out += "<div class=\"roll\" id=\"roll\">";
    // Goes in as markup, without escaping, so it has to be the SVG that score_page_roll made.
    out += svg;
    out += "</div>\n";
    out += "<h2>Facts</h2>\n<pre class=\"facts\">" + html_escaped(input.facts) + "</pre>\n";
    if (!input.downloads.empty()) {
        out += "<h2>Files</h2>\n<p class=\"downloads\">";
        for (const PageDownload& download : input.downloads) {
            // The bytes travel in the link itself as base64, and the download attribute supplies
            // the file name that a data link lacks.
            out += "<a download=\"" + html_escaped(download.file_name) +
                   "\" href=\"data:" + download.media_type + ";base64," +
                   base64_of(download.bytes) + "\">" + html_escaped(download.label) + "</a>";
        }
        out += "</p>\n";
    }
    // The browser does not run a script element of type application/json. It stands before the
    // player's script, as do the controls and the roll, so these elements exist by the time that
    // script runs.
    out += "<script type=\"application/json\" id=\"score-data\">" +
           script_safe(player_data(input, layout)) + "</script>\n<script>\n" +
           script_safe(kScorePageScript) + "</script>\n</body>\n</html>\n";
    page = std::move(out);
    return true;
}

std::string score_index_html(const std::vector<IndexEntry>& entries) {
    std::string out = page_head("Scores");
    out += "<body>\n<h1>Scores</h1>\n<ul class=\"index\">\n";
    for (const IndexEntry& entry : entries) {
        // Already percent-encoded, so it goes into both links without html_escaped.
        const std::string link = link_to(entry.page_file);
        out += "<li><a href=\"" + link + "\">";
        if (!entry.picture_png.empty()) {
            out += "<img alt=\"the start of " + html_escaped(entry.title) +
                   "\" src=\"data:image/png;base64," + base64_of(entry.picture_png) + "\">";
        }
        out += "</a><div><a href=\"" + link + "\">" + html_escaped(entry.title) +
               "</a><pre class=\"facts\">" + html_escaped(entry.facts) + "</pre></div></li>\n";
    }
    out += "</ul>\n</body>\n</html>\n";
    return out;
}

}  // namespace zrk::music

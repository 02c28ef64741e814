// A score as one page for the browser: the piano roll as SVG, a player that
// sounds the two voices with Web Audio from the same tones as the rendered
// sound file, the score's facts and its files to download, all in the one
// file, so that it opens from the disk and can be sent on as it is. And an
// index page of several such pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music/piano_roll.h"
#include "score/score_file.h"
#include "score/step_stream.h"

namespace zrk::music {

// A file the page offers for download, carried in the page itself.
struct PageDownload {
    std::string label;      // the link's words: "MIDI"
    std::string file_name;  // the name it is saved under
    std::string media_type;
    std::vector<std::uint8_t> bytes;
};

struct ScorePageInput {
    std::string title;  // the input's file name
    const StepStream* steps = nullptr;
    const Score* score = nullptr;  // the score the steps came from, if any
    int transpose = 0;
    int first_bar = 0;  // of the whole piece, when the steps are some of its bars
    std::string facts;  // as `info` tells them
    std::vector<PageDownload> downloads;
    // The roll as score_page_roll makes it, when made beforehand; empty: the
    // page makes it.
    std::string roll_svg;
};

// The most steps a page shows: some twenty times the largest score, whose
// page is some 15 MB; a longer stream (a hand-made .MDC file) is refused
// rather than made into a page no browser opens.
inline constexpr int kMostPageSteps = 100'000;

// The roll of the page as SVG, the part of a page that takes longest: made
// on its own, it can be made while the files to download are. False with
// `error` for a stream of more than kMostPageSteps steps.
bool score_page_roll(const ScorePageInput& input, std::string& svg, std::string& error);

// The page, whole; no part of it refers to anything outside it. False with
// `error` for a stream of more than kMostPageSteps steps.
bool score_page_html(const ScorePageInput& input, std::string& page, std::string& error);

// One entry of an index page.
struct IndexEntry {
    std::string title;
    std::string page_file;  // the page's file name, beside the index
    std::string facts;
    std::vector<std::uint8_t> picture_png;  // a small picture of its start
};

std::string score_index_html(const std::vector<IndexEntry>& entries);

// `bytes` in base64, as data links carry them.
std::string base64_of(const std::vector<std::uint8_t>& bytes);

// Text made safe inside HTML elements and attribute values.
std::string html_escaped(const std::string& text);

}  // namespace zrk::music

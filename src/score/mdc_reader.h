// Reading an .MDC file back into what the player is given: the header, the
// initial tempo and bar-length lines, and for every bar its step pairs with
// the tempo lines between them, up to the closing block.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "score/step_stream.h"

namespace zrk::music {

// The most bars a file may hold: as many as a score has.
inline constexpr int kMaxMdcBars = 130;

// Reads the text the make command writes into `out`. Where a hand-edited
// file may differ it is read all the same: line breaks (CR LF or LF) may
// stand anywhere inside the step data of a bar, the bar separator may follow
// the last pair on its line, and the closing block and the final end-of-file
// byte may be missing. Anything else is refused with `error` naming the
// place, "line 7, byte 3: ...", lines and bytes counted from 1, and `out`
// is then left empty.
//
// Each bar keeps the bar length its mark names and the pairs as written: 8 a
// beat, or 40 for a bar longer than 5 beats (the conversion writes the first
// 40 steps only), or none at all (a score whose bar length was 0 or below;
// the text drops the sign). Consumers take a bar's steps from its voices.
bool read_mdc(std::span<const std::uint8_t> bytes, StepStream& out, std::string& error);

// Whether the bytes begin with the three header lines of an .MDC file.
bool has_mdc_header(std::span<const std::uint8_t> bytes);

}  // namespace zrk::music

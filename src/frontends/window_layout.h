// Where the machine's 640x400 screen stands in a window of any size: scaled by
// the largest whole number that fits, so every machine pixel is a square of
// host pixels, and centred, with black around it.
#pragma once

#include <algorithm>

#include "machine/machine.h"

namespace zrk {

struct WindowLayout {
    int scale = 1;
    int left = 0;  // window pixel of the screen's left edge
    int top = 0;
    bool operator==(const WindowLayout&) const = default;
};

// The largest whole scale at which the screen fits into width x height
// pixels; 1 when not even the screen's own size fits.
constexpr int largest_scale(int width, int height) {
    return std::max(1, std::min(width / kScreenWidth, height / kScreenHeight));
}

// The layout of the screen in a window of width x height pixels.
constexpr WindowLayout layout_for(int width, int height) {
    const int scale = largest_scale(width, height);
    return {scale, (width - kScreenWidth * scale) / 2, (height - kScreenHeight * scale) / 2};
}

}  // namespace zrk

// The start-up picture that `zrk-editor setup` writes as ZRK.DRW.
#pragma once

#include <cstdint>
#include <vector>

namespace zrk {

// Three planes of 32 KiB (blue, red, green) holding a small title that the
// start-up roll of 54 rows brings into the strip x 0-315, y 50-75.
std::vector<std::uint8_t> build_start_picture();

}  // namespace zrk

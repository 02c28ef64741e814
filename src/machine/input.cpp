/*
 * Clamps pointer positions to the screen: x to 0-639, y to 0-399.
 */
#include "machine/input.h"

#include <algorithm>

#include "machine/graphics.h"

namespace zrk {

void Pointer::move_to(int x, int y) {
    x_ = std::clamp(x, 0, kScreenWidth - 1);
    y_ = std::clamp(y, 0, kScreenHeight - 1);
}

}  // namespace zrk

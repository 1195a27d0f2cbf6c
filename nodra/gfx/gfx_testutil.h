// Values the package's tests share: the plain colours their recordings use
// and one millisecond in the canvas clock's nanoseconds.
#pragma once

#include <cstdint>

#include "nodra/gfx/geometry.h"

namespace nodra::gfx {

inline constexpr Color kRed{1, 0, 0, 1};
inline constexpr Color kBlue{0, 0, 1, 1};
inline constexpr Color kTint{0.2f, 0.3f, 0.4f, 1};
inline constexpr int64_t kMs = 1'000'000;

}  // namespace nodra::gfx

// For the renderer's tests and benchmarks: a frame over a caller's rectangles.
#pragma once

#include <span>

#include "nodra/internal/platform/platform.h"

namespace nodra::platform {

// A frame of `rectangles` (viewed, not copied) with the update `u`.
inline Frame FrameOf(std::span<const render::Rectangle> rectangles, render::Update u) {
  Frame f;
  f.Update = u;
  f.Rectangles = rectangles;
  return f;
}

}  // namespace nodra::platform

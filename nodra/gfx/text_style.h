// The text records that canvas text items carry: style, direction, alignment
// and monospace face. Plain values.
#pragma once

#include <cstdint>

#include "nodra/gfx/geometry.h"

namespace nodra::gfx {

// 0 automatic (the text's first strong character decides).
enum class TextDirection : uint8_t { kAuto = 0, kLeftToRight = 1, kRightToLeft = 2 };

// Start and end follow the resolved text direction.
enum class Alignment : uint8_t { kLeft = 0, kCenter = 1, kRight = 2, kStart = 3, kEnd = 4 };

// The monospace family of a text: 0 the default family, 1 the classic one;
// values from 2 index the process-wide registry of extra families.
enum class MonoFace : uint16_t { kDefault = 0, kClassic = 1 };

struct TextStyle {
  float Size = 0;    // font size, logical pixels
  float Weight = 0;  // relative: 0 regular, positive heavier, negative lighter
  bool Italic = false;
  gfx::Color Color;
  bool Mono = false;  // monospace cell text
  gfx::MonoFace MonoFace = gfx::MonoFace::kDefault;
  TextDirection Direction = TextDirection::kAuto;
  bool operator==(const TextStyle&) const = default;
};

}  // namespace nodra::gfx

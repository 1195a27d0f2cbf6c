// The records a canvas frame is made of: rectangles, triangles, shadows,
// images, texts with their monospace runs, native-view places and clip-stack
// entries.
//
// Units: logical pixels, except Image.Source (bitmap pixels). Every drawable
// record carries the layer, the clip snapshot and the paint-order number that
// were current when it was recorded:
//  - Layer: the top of the layer stack (0 when empty). Lower layers draw first;
//    within a layer the paint order decides.
//  - ClipOf/HasClip: HasClip false means unclipped (ClipOf all zero); HasClip
//    true with an all-zero ClipOf means the active clips do not overlap, so the
//    item is clipped away.
//  - Order: runs up from 1 in each frame over all lists together. Where two
//    lists hold the same number, rectangle < triangle < shadow < image < text.
//    Several triangles may share one number; they draw in list order.
//
// References held by records (bitmap pixels, textures, stroke coverage) are
// shared and immutable; the canvas lets go of them when its lists are trimmed.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "nodra/gfx/bitmap.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/text_style.h"

namespace nodra::gfx {

// A filled, optionally rounded rectangle (Radius 0 is square).
struct Rectangle {
  Rect Bounds;
  gfx::Color Color;
  float Radius = 0;
  uint16_t Layer = 0;
  Rect ClipOf;
  bool HasClip = false;
  uint32_t Order = 0;
};

// The uncut stroke triangle a piece was cut from, against which the renderer
// measures stroke coverage. Several pieces may share one.
struct StrokeCoverage {
  std::array<Point, 3> Points;
  uint8_t EdgeMask = 0;
};

// One triangle of tessellated geometry. When Shaded, Color is the colour at
// Points[0] and Shade the colours at Points[1] and Points[2]. EdgeMask: bit 1
// marks the edge P0-P1, 2 the edge P1-P2, 4 the edge P2-P0 as outline edges
// that the renderer anti-aliases (a clear bit is an inner edge shared with a
// neighbour); bit 8 marks a triangle of a stroke segment.
struct Triangle {
  std::array<Point, 3> Points;
  gfx::Color Color;
  std::array<gfx::Color, 2> Shade;
  bool Shaded = false;
  uint16_t Layer = 0;
  uint8_t EdgeMask = 0;
  std::shared_ptr<const StrokeCoverage> Coverage;  // usually none
  Rect ClipOf;
  bool HasClip = false;
  uint32_t Order = 0;
};

// Whether a triangle shows anything: a visible colour, or a visible shade.
inline bool visible(const Triangle& t) {
  return t.Color.Alpha > 0 || (t.Shaded && (t.Shade[0].Alpha > 0 || t.Shade[1].Alpha > 0));
}

struct ShadowStyle {
  float OffsetX = 0;
  float OffsetY = 0;
  float Blur = 0;    // blur radius
  float Spread = 0;  // growth of the box; negative shrinks

  // How far the shadow can reach beyond its box.
  float Extent() const {
    if (Blur <= 0) return 0;
    return Blur + std::max(Spread, 0.0f) + std::max(std::abs(OffsetX), std::abs(OffsetY));
  }
  bool operator==(const ShadowStyle&) const = default;
};

// A soft box shadow cast by Bounds.
struct Shadow {
  Rect Bounds;
  float Radius = 0;
  gfx::Color Color;
  ShadowStyle Style;
  uint16_t Layer = 0;
  Rect ClipOf;
  bool HasClip = false;
  uint32_t Order = 0;
};

// An elevation step of Canvas::Elevate: 1 to 4 are defined, 0 is none.
enum class ShadowLevel : uint8_t { kNone = 0, kLevel1 = 1, kLevel2 = 2, kLevel3 = 3, kLevel4 = 4 };

// A texture the platform made itself.
struct NativeTexture {
  uint64_t ID = 0;
  uintptr_t Handle = 0;  // the platform's texture handle
  int64_t Width = 0;
  int64_t Height = 0;
  uint32_t Version = 0;
};

// A bitmap or texture drawn into Bounds.
struct Image {
  gfx::Bitmap Bitmap;
  std::shared_ptr<const NativeTexture> Texture;  // none for bitmaps
  Rect Source;                                   // in bitmap pixels: the part of the bitmap drawn
  Rect Bounds;                                   // where it is drawn
  uint16_t Layer = 0;
  Rect ClipOf;
  bool HasClip = false;
  bool Backdrop = false;      // the window's backdrop
  float Radius = 0;           // corner radius of the drawn rectangle
  float Fade = 0;             // 0 draws fully, 1 faded out
  bool DevicePixels = false;  // one bitmap pixel to one device pixel
  uint32_t Order = 0;
};

// Recognises a label across frames; zero when Owner is 0.
struct TextIdentity {
  uint32_t Owner = 0;
  uint64_t Item = 0;
  bool IsZero() const { return Owner == 0; }
  bool operator==(const TextIdentity&) const = default;
};

// One laid-out text label.
struct Text {
  std::string Value;
  Rect Bounds;
  TextStyle Style;
  float CellWidth = 0;   // monospace cell width; 0 without monospace runs
  float Baseline = 0;    // baseline of monospace text
  int32_t RunFirst = 0;  // this text's slice of the canvas's runs
  int32_t RunCount = 0;
  TextIdentity Identity;
  // Corners of a warped text: top-left, top-right, bottom-left, bottom-right,
  // with one tint per corner; used when HasQuad.
  std::array<Point, 4> Quad;
  std::array<gfx::Color, 4> Tint;
  bool HasQuad = false;
  uint16_t Layer = 0;
  Rect ClipOf;
  bool HasClip = false;
  uint32_t Order = 0;
};

// A text's slot released by its frame list (FrameList::Release) lets go of
// its string's storage (a move from an empty string would keep it); the rest
// holds no resource and is assigned by its next taker.
inline void ReleaseSlot(Text& t) {
  if (t.Value.capacity() > std::string().capacity()) {
    std::string().swap(t.Value);
  } else {
    t.Value.clear();
  }
}

// A run of monospace text with one style.
struct TextRun {
  int32_t Column = 0;  // first cell
  int32_t Bytes = 0;   // length of the text in bytes
  int32_t Cells = 0;   // width in cells
  gfx::Color Color;
  float Weight = 0;
  bool Italic = false;
  bool Underline = false;
  bool Strike = false;
  bool Ligatures = false;
};

// Identity of a native child view; 0 is none.
using NativeViewID = uint32_t;

// A place reserved for a native child view (a web view). It has no order.
struct NativeView {
  NativeViewID ID = 0;
  Rect Bounds;
  uint16_t Layer = 0;
  Rect ClipOf;
  bool HasClip = false;
};

// An entry of the clip stack; Radius above 0 makes it a rounded clip.
struct Clip {
  Rect Bounds;
  float Radius = 0;
};

}  // namespace nodra::gfx

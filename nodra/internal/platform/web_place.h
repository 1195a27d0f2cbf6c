// The geometry of a web page laid over a native window's own drawing: the
// page window's rectangle in device pixels, the holes where the window draws
// above the page (so that drawing shows through), the cover rectangles that
// take the pointer over the page, and the plan of the page window's region
// (rounded top corners, holes cut out). The Windows backend places the page
// and cover windows from these (nodra/internal/platform/windows/web_place.cpp).
//
// Units: rectangles in logical pixels of the window's client area; device
// pixels are logical pixels times the window's scale, rounded half away from
// zero, so that adjacent rectangles share their edges.
//
// Allocation: every list is appended to a caller's vector, whose capacity is
// kept from call to call; once warm nothing here allocates.
//
// Threading: pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "nodra/gfx/geometry.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/internal/render/store.h"

namespace nodra::platform {

// Half away from zero: the whole part of v + 0.5 for v >= 0, minus the whole
// part of -v + 0.5 below 0.
float round(float v);
// [v]: v times the scale, rounded, as a signed 32-bit number.
int32_t devicePixel(float v, float scale);

// A rectangle in device pixels: left and top inside, right and bottom past
// the last pixel.
struct deviceRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool operator==(const deviceRect&) const = default;
};
// left [X], top [Y], right [X + W], bottom [Y + H].
deviceRect deviceRectOf(const gfx::Rect& r, float scale);

// The intersection of two rectangles, or the zero rectangle when they share
// no area.
gfx::Rect intersectRect(const gfx::Rect& a, const gfx::Rect& b);

// Merges r into list[start:]: the first entry that r touches or overlaps
// (meeting edges count) is removed and r grows to the bounding box of both,
// and the scan starts again; r is appended when it touches nothing. Entries
// from start on never touch one another, and every rectangle joined lies
// inside one of them. Entries before start are left alone.
std::vector<gfx::Rect>& joinRect(std::vector<gfx::Rect>& list, size_t start, gfx::Rect r);

// The holes of a view, appended to out (merged from its current length): the
// scene rectangles on a higher layer than the view that are not shadows and
// not fully transparent, then the text labels on a higher layer, each clipped
// to its own clip and to the view. The view's covers take no part.
std::vector<gfx::Rect>& NativeCuts(const NativeView& view,
                                   std::span<const render::Rectangle> rectangles,
                                   std::span<const TextLabel> labels, std::vector<gfx::Rect>& out);

// The view's cover rectangles clipped to the view, appended to out (merged
// from its current length).
std::vector<gfx::Rect>& NativeCovers(const NativeView& view, std::vector<gfx::Rect>& out);

// The region of a page window, in device pixels relative to the page window:
// the rectangle 0, 0, Width, Height; when Radius (D) is above 0 the union of
// Rounded (a rounded rectangle whose corner ellipse is 2D by 2D) and Square,
// which rounds the top corners only; then every hole subtracted in order.
struct pageRegionPlan {
  int32_t Width = 0, Height = 0;
  int32_t Radius = 0;
  deviceRect Rounded;  // 0, 0, Width + 1, Height + 1
  deviceRect Square;   // 0, min(D, Height - D), Width, Height
  std::vector<deviceRect> Holes;
};

// The plan for a view placed at `device`: the corner radius is the top radius
// capped at half the view's width and at its height (never below 0), and each
// hole (logical window coordinates) is taken relative to the view's origin.
void planPageRegion(const NativeView& view, float scale, float top_corner_radius,
                    const deviceRect& device, std::span<const gfx::Rect> holes,
                    pageRegionPlan& out);

}  // namespace nodra::platform

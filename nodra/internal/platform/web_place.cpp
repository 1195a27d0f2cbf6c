// Page placement geometry: device pixels, holes and covers merged into
// rectangles that do not touch, and the plan of a page window's region.
#include "nodra/internal/platform/web_place.h"

#include <algorithm>
#include <cmath>

namespace nodra::platform {
namespace {

// Turns logical rectangles into device pixels and gathers what lies over a page into lists of
// separate boxes. NativeCuts and NativeCovers clip each candidate to the view and pass what is
// left to joinRect, which merges from the length out had on entry. planPageRegion takes holes in
// window coordinates, shifts them to the view's origin and rounds them through devicePixel. An
// empty intersection is the zero rectangle, so width and height are tested before a result is
// used.
float placeRight(const gfx::Rect& r) { return r.X + r.Width; }
float placeBottom(const gfx::Rect& r) { return r.Y + r.Height; }

gfx::Rect placeRect(const scene::Rect& r) { return {r.X, r.Y, r.Width, r.Height}; }

// Whether a and b overlap or meet at an edge or a corner.
bool placeTouches(const gfx::Rect& a, const gfx::Rect& b) {
  return placeRight(a) >= b.X && a.X <= placeRight(b) && placeBottom(a) >= b.Y &&
         a.Y <= placeBottom(b);
}

gfx::Rect placeBox(const gfx::Rect& a, const gfx::Rect& b) {
  float left = std::min(a.X, b.X), top = std::min(a.Y, b.Y);
  float r = std::max(placeRight(a), placeRight(b)), btm = std::max(placeBottom(a), placeBottom(b));
  return {left, top, r - left, btm - top};
}

// Clips r to its own clip (when clipped) and to the view; false when nothing
// is left.
bool placeClip(gfx::Rect& r, bool clipped, const gfx::Rect& clip, const gfx::Rect& view) {
  if (clipped) r = intersectRect(r, clip);
  r = intersectRect(r, view);
  return r.Width > 0 && r.Height > 0;
}

}  // namespace

float round(float v) {
  if (v >= 0) return std::trunc(v + 0.5f);
  // Works on the magnitude and puts the sign back: -1.5 becomes -trunc(2.0), which is -2.
  // Not-a-number also comes this way and stays so for devicePixel to catch.
  return -std::trunc(-v + 0.5f);
}

int32_t devicePixel(float v, float scale) {
  float whole = round(v * scale);
  // Outside the 32-bit range (or not a number) the edge stays at the limit.
  if (!(whole > -2147483648.0f)) return whole != whole ? 0 : INT32_MIN;
  // The limit is 2 to the 31st, since a float cannot hold INT32_MAX exactly. Casting a value at or
  // past it would be undefined.
  if (whole >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(whole);
}

deviceRect deviceRectOf(const gfx::Rect& r, float scale) {
  // Right and bottom are rounded as sums, not as a rounded size added to a rounded origin. At
  // scale 1.25 a right edge at 10.3 gives 12.875 and so 13, as does a neighbour's left edge there.
  return {devicePixel(r.X, scale), devicePixel(r.Y, scale), devicePixel(placeRight(r), scale),
          devicePixel(placeBottom(r), scale)};
}

gfx::Rect intersectRect(const gfx::Rect& a, const gfx::Rect& b) {
  float left = std::max(a.X, b.X), top = std::max(a.Y, b.Y);
  float r = std::min(placeRight(a), placeRight(b)), btm = std::min(placeBottom(a), placeBottom(b));
  if (left >= r || top >= btm) return {};
  return {left, top, r - left, btm - top};
}

std::vector<gfx::Rect>& joinRect(std::vector<gfx::Rect>& list, size_t start, gfx::Rect r) {
  for (size_t i = start; i < list.size();) {
    if (!placeTouches(r, list[i])) {
      ++i;
      continue;
    }
    r = placeBox(r, list[i]);
    list.erase(list.begin() + static_cast<ptrdiff_t>(i));
    // r has grown, so entries already passed may now touch it. Each restart follows a removal, so
    // the loop ends.
    i = start;
  }
  list.push_back(r);
  return list;
}

std::vector<gfx::Rect>& NativeCuts(const NativeView& view,
                                   std::span<const render::Rectangle> rectangles,
                                   std::span<const TextLabel> labels, std::vector<gfx::Rect>& out) {
  const size_t start = out.size();
  for (const render::Rectangle& rect : rectangles) {
    // An alpha that is not a number fails the comparison and is skipped too.
    if (rect.Layer <= view.Layer || rect.Kind == scene::Kind::Shadow || !(rect.Color.Alpha > 0)) {
      continue;
    }
    gfx::Rect r = placeRect(rect.Bounds);
    if (placeClip(r, rect.Clipped, placeRect(rect.Clip), view.Bounds)) joinRect(out, start, r);
  }
  for (const TextLabel& label : labels) {
    if (label.Layer <= view.Layer) continue;
    gfx::Rect r{label.X, label.Y, label.Width, label.Height};
    // Uses the same start as the rectangles, so a label can merge with a hole they made.
    if (placeClip(r, label.Clipped, label.Clip, view.Bounds)) joinRect(out, start, r);
  }
  return out;
}

std::vector<gfx::Rect>& NativeCovers(const NativeView& view, std::vector<gfx::Rect>& out) {
  const size_t start = out.size();
  for (const gfx::Rect& cover : view.Covers) {
    gfx::Rect r = intersectRect(cover, view.Bounds);
    if (r.Width > 0 && r.Height > 0) joinRect(out, start, r);
  }
  return out;
}

void planPageRegion(const NativeView& view, float scale, float top_corner_radius,
                    const deviceRect& device, std::span<const gfx::Rect> holes,
                    pageRegionPlan& out) {
  out.Width = device.Width();
  out.Height = device.Height();
  float r =
      std::min({std::max(top_corner_radius, 0.0f), view.Bounds.Width / 2, view.Bounds.Height});
  out.Radius = std::max(devicePixel(r, scale), 0);
  out.Rounded = {0, 0, out.Width + 1, out.Height + 1};
  // Square has to cover the rounded bottom corners, which begin at Height - D. For Height 400, a D
  // of 16 puts its top at 16 and a D of 300 puts it at 100.
  out.Square = {0, std::min(out.Radius, out.Height - out.Radius), out.Width, out.Height};
  out.Holes.clear();
  const float x = view.Bounds.X, y = view.Bounds.Y;
  for (const gfx::Rect& h : holes) {
    // The origin is subtracted before scaling: a hole at 20 in a view at 10 lands at 20 for scale
    // 2.
    out.Holes.push_back({devicePixel(h.X - x, scale), devicePixel(h.Y - y, scale),
                         devicePixel(placeRight(h) - x, scale),
                         devicePixel(placeBottom(h) - y, scale)});
  }
}

}  // namespace nodra::platform

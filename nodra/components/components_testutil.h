// Test helper of the styled painters: what a canvas recorded, printed one
// operation a line in paint order, so that a test compares it with lines
// written from the painter's rules. Rectangles print their box, radius and
// colour; the triangles of one drawing call (outlines, icons, strokes) print
// as one line with their bounding box and colour; shadows their box, radius
// and colour; texts their value, box, size, weight and colour; hit regions
// their label, box, role and flags.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/hit.h"

namespace nodra::components::testing {

// A colour as #rrggbbaa, channels rounded to 1/255.
inline std::string Hex(gfx::Color c) {
  const auto b = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", b(c.Red), b(c.Green), b(c.Blue), b(c.Alpha));
}

inline std::string Box(gfx::Rect r) {
  const auto n = [](float v) { return std::abs(v) < 0.0005f ? 0.0f : v; };
  return fmt::format("{:g},{:g} {:g}x{:g}", std::round(n(r.X) * 1000) / 1000,
                     std::round(n(r.Y) * 1000) / 1000, std::round(n(r.Width) * 1000) / 1000,
                     std::round(n(r.Height) * 1000) / 1000);
}

// The lines of the operations below, as Ops prints them.
inline std::string Rect(gfx::Rect r, float radius, gfx::Color c) {
  return fmt::format("rect {} r{:g} {}", Box(r), radius, Hex(c));
}
inline std::string Tris(gfx::Rect bbox, gfx::Color c) {
  return fmt::format("tris {} {}", Box(bbox), Hex(c));
}
inline std::string Shadow(gfx::Rect r, float radius, gfx::Color c) {
  return fmt::format("shadow {} r{:g} {}", Box(r), radius, Hex(c));
}
inline std::string Text(std::string_view value, gfx::Rect r, float size, float weight,
                        gfx::Color c) {
  return fmt::format("text \"{}\" {} {:g}/{:g} {}", value, Box(r), size, weight, Hex(c));
}

// A label centred in box as the canvas records it: moved in by half the
// room its text leaves.
inline std::string Centred(gfx::Canvas& c, std::string_view value, gfx::Rect box, float size,
                           float weight, gfx::Color colour) {
  const float w = c.TextWidthWeight(value, size, weight);
  return Text(value, {box.X + (box.Width - w) / 2, box.Y, box.Width, box.Height}, size, weight,
              colour);
}

struct opLine {
  uint32_t order = 0;
  int kind = 0;  // the list: rectangles, triangles, shadows, texts
  std::string text;
};

// Every drawn operation since (and including) order `from`, one a line.
inline std::vector<std::string> Ops(const gfx::Canvas& c, uint32_t from = 0) {
  std::vector<opLine> lines;
  for (const gfx::Rectangle& r : c.Rectangles()) {
    if (r.Order >= from) lines.push_back({r.Order, 0, Rect(r.Bounds, r.Radius, r.Color)});
  }
  // The triangles of one call: a run of one colour with nothing of the other
  // lists drawn between them.
  std::vector<uint32_t> others;
  for (const gfx::Rectangle& r : c.Rectangles()) others.push_back(r.Order);
  for (const gfx::Shadow& s : c.Shadows()) others.push_back(s.Order);
  for (const gfx::Text& t : c.Texts()) others.push_back(t.Order);
  std::sort(others.begin(), others.end());
  const auto between = [&](uint32_t a, uint32_t b) {
    const auto it = std::upper_bound(others.begin(), others.end(), a);
    return it != others.end() && *it < b;
  };
  const std::span<const gfx::Triangle> tris = c.Triangles();
  for (size_t i = 0; i < tris.size();) {
    const gfx::Triangle& t = tris[i];
    float x0 = t.Points[0].X, y0 = t.Points[0].Y, x1 = x0, y1 = y0;
    size_t j = i;
    for (; j < tris.size() && tris[j].Color == t.Color &&
           (j == i || !between(tris[j - 1].Order, tris[j].Order));
         ++j) {
      for (const gfx::Point& p : tris[j].Points) {
        x0 = std::min(x0, p.X), y0 = std::min(y0, p.Y);
        x1 = std::max(x1, p.X), y1 = std::max(y1, p.Y);
      }
    }
    if (t.Order >= from) lines.push_back({t.Order, 1, Tris({x0, y0, x1 - x0, y1 - y0}, t.Color)});
    i = j;
  }
  for (const gfx::Shadow& s : c.Shadows()) {
    if (s.Order >= from) lines.push_back({s.Order, 2, Shadow(s.Bounds, s.Radius, s.Color)});
  }
  for (const gfx::Text& t : c.Texts()) {
    if (t.Order >= from) {
      lines.push_back(
          {t.Order, 3, Text(t.Value, t.Bounds, t.Style.Size, t.Style.Weight, t.Style.Color)});
    }
  }
  std::stable_sort(lines.begin(), lines.end(), [](const opLine& a, const opLine& b) {
    return a.order != b.order ? a.order < b.order : a.kind < b.kind;
  });
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (opLine& l : lines) out.push_back(std::move(l.text));
  return out;
}

// The boxes of the rectangles drawn in one colour, in recording order.
inline std::vector<gfx::Rect> RectsIn(const gfx::Canvas& c, gfx::Color colour) {
  std::vector<gfx::Rect> out;
  for (const gfx::Rectangle& r : c.Rectangles()) {
    if (r.Color == colour) out.push_back(r.Bounds);
  }
  return out;
}

// A hit region: label, box, role and the flags that are set.
inline std::string Hit(std::string_view label, gfx::Rect r, gfx::Role role,
                       std::string_view flags = "") {
  return fmt::format("hit \"{}\" {} {}{}{}", label, Box(r), gfx::String(role),
                     flags.empty() ? "" : " ", flags);
}

inline std::vector<std::string> Hits(const gfx::Canvas& c) {
  std::vector<std::string> out;
  for (const gfx::Hit& h : c.Hits()) {
    if (h.ID.IsZero()) continue;
    std::string flags;
    const auto flag = [&](bool on, std::string_view name) {
      if (!on) return;
      if (!flags.empty()) flags += ' ';
      flags += name;
    };
    flag(h.Disabled, "disabled");
    flag(h.Checked, "checked");
    flag(h.Selected, "selected");
    flag(h.Invalid, "invalid");
    flag(h.SkipTab, "skiptab");
    if (!h.Hint.empty()) flags += (flags.empty() ? "" : " ") + fmt::format("hint=\"{}\"", h.Hint);
    if (!h.Value.empty()) flags += (flags.empty() ? "" : " ") + fmt::format("value=\"{}\"", h.Value);
    out.push_back(Hit(h.Label, h.Bounds, h.Role, flags));
  }
  return out;
}

}  // namespace nodra::components::testing

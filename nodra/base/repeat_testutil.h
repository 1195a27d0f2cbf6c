// Test helper of the repeat tests (a subtree taken again from the canvas's
// slots, in a replay or a new pass): what one frame recorded, field by field
// where a stale record would differ, and the comparison of a frame painted
// with repeats against the same frame painted in full.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/gfx/canvas.h"

namespace nodra::base {

struct recordedFrame {
  struct rect {
    gfx::Rect bounds;
    gfx::Color colour;
    float radius;
    uint32_t order;
    uint16_t layer;
    bool operator==(const rect&) const = default;
  };
  struct text {
    std::string value;
    gfx::Rect bounds;
    gfx::Color colour;
    uint32_t order;
    bool operator==(const text&) const = default;
  };
  struct hit {
    gfx::ID id;
    gfx::Rect bounds;
    std::string label, hint;
    bool disabled, checked;
    bool operator==(const hit&) const = default;
  };
  struct image {
    uint64_t id;
    uint32_t version;
    gfx::Rect bounds;
    bool operator==(const image&) const = default;
  };
  struct triangle {
    std::array<gfx::Point, 3> points;
    gfx::Color colour;
    uint32_t order;
    bool operator==(const triangle&) const = default;
  };
  std::vector<rect> rects;
  std::vector<text> texts;
  std::vector<hit> hits;
  std::vector<image> images;
  std::vector<triangle> triangles;
};

inline recordedFrame RecordFrame(const gfx::Canvas& c) {
  recordedFrame s;
  for (const gfx::Rectangle& r : c.Rectangles()) {
    s.rects.push_back({r.Bounds, r.Color, r.Radius, r.Order, r.Layer});
  }
  for (const gfx::Text& t : c.Texts()) {
    s.texts.push_back({std::string(t.Value), t.Bounds, t.Style.Color, t.Order});
  }
  for (const gfx::Hit& h : c.Hits()) {
    s.hits.push_back(
        {h.ID, h.Bounds, std::string(h.Label), std::string(h.Hint), h.Disabled, h.Checked});
  }
  for (const gfx::Image& i : c.Images()) {
    s.images.push_back({i.Bitmap.ID, i.Bitmap.Version, i.Bounds});
  }
  for (const gfx::Triangle& t : c.TriangleRecords()) {
    s.triangles.push_back({t.Points, t.Color, t.Order});
  }
  return s;
}

// Whether the canvas shows text (in the colour, when one is given).
inline bool ShowsText(const gfx::Canvas& c, std::string_view text,
                      const gfx::Color* colour = nullptr) {
  for (const gfx::Text& t : c.Texts()) {
    if (t.Value == text && (colour == nullptr || t.Style.Color == *colour)) return true;
  }
  return false;
}

// Each list of got against want's.
inline void ExpectSameFrame(const recordedFrame& got, const recordedFrame& want) {
  EXPECT_EQ(got.rects, want.rects);
  EXPECT_EQ(got.texts, want.texts);
  EXPECT_EQ(got.hits, want.hits);
  EXPECT_EQ(got.images, want.images);
  EXPECT_EQ(got.triangles, want.triangles);
}

}  // namespace nodra::base

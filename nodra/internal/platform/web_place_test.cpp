// Page placement geometry: rounding to device pixels, merging holes and
// covers (the cases of the placement rules, and a property test against a
// naive merge), and the plan of the page window's region.
#include "nodra/internal/platform/web_place.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

namespace nodra::platform {
namespace {

using Rects = std::vector<gfx::Rect>;

// Feeds hand-worked rectangles, then random scenes, to the placement functions and compares exact
// results. key and sorted put box lists in one order, so that two merges which end with the same
// boxes in different places compare equal. modelMerge repeats the merging without calling
// joinRect, and the random test sets NativeCuts against it. Coordinates there are whole numbers
// small enough for floats to hold exactly, so equality needs no tolerance.
std::tuple<float, float, float, float> key(const gfx::Rect& r) {
  return {r.X, r.Y, r.Width, r.Height};
}
Rects sorted(Rects r) {
  std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return key(a) < key(b); });
  return r;
}

TEST(WebPlaceTest, RoundingIsHalfAwayFromZero) {
  struct Case {
    float v, scale;
    int32_t want;
  } cases[] = {
      {0.5f, 1, 1},
      {-0.5f, 1, -1},
      {1.5f, 1, 2},
      {-1.5f, 1, -2},
      {2.49f, 1, 2},
      {-2.49f, 1, -2},
      {0, 1.5f, 0},
      {10.3f, 1.5f, 15},
      {20.5f, 1.5f, 31},
      // Far outside the 32-bit range the edge stays at the limit.
      {1e20f, 1, INT32_MAX},
      {-1e20f, 1, INT32_MIN},
  };
  // Two rows worked by hand: 10.3 x 1.5 is 15.45 and gives 15, while 20.5 x 1.5 is 30.75 and gives
  // 31.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << " x " << c.scale);
    EXPECT_EQ(devicePixel(c.v, c.scale), c.want);
  }
  EXPECT_EQ(round(-0.5f), -1.0f);
  // Negative zero passes v >= 0 and so takes the first branch, where trunc(0.5) is 0.
  EXPECT_EQ(round(-0.0f), 0.0f);
}

TEST(WebPlaceTest, DeviceRectanglesShareTheirEdges) {
  deviceRect d = deviceRectOf({10.3f, 20.5f, 100, 50}, 1.5f);
  // Right is (10.3 + 100) x 1.5 = 165.45, so 165, and bottom is (20.5 + 50) x 1.5 = 105.75, so
  // 106.
  EXPECT_EQ(d, (deviceRect{15, 31, 165, 106}));
  EXPECT_EQ(d.Width(), 150);
  EXPECT_EQ(d.Height(), 75);
  // Two rectangles side by side at a scale that rounds both ways.
  deviceRect a = deviceRectOf({0, 0, 10.3f, 5}, 1.25f),
             b = deviceRectOf({10.3f, 0, 10.3f, 5}, 1.25f);
  // Both edges come from 10.3 x 1.25 = 12.875 and round to 13.
  EXPECT_EQ(a.Right, b.Left);
}

TEST(WebPlaceTest, JoinMergesWhatTouches) {
  struct Case {
    const char* name;
    Rects in;
    Rects want;
  } cases[] = {
      {"edges meet", {{0, 0, 10, 10}, {10, 0, 10, 10}}, {{0, 0, 20, 10}}},
      {"a gap of one", {{0, 0, 10, 10}, {11, 0, 10, 10}}, {{0, 0, 10, 10}, {11, 0, 10, 10}}},
      {"corners meet", {{0, 0, 10, 10}, {10, 10, 5, 5}}, {{0, 0, 15, 15}}},
      {"the third bridges", {{0, 0, 10, 10}, {20, 0, 10, 10}, {5, 2, 20, 2}}, {{0, 0, 30, 10}}},
      // The merged box reaches a rectangle that none of its parts touched.
      {"the box grows into another",
       {{0, 0, 4, 4}, {8, 8, 4, 4}, {0, 9, 2, 2}, {3, 3, 6, 6}},
       {{0, 0, 12, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rects out;
    // In the last row {3, 3, 6, 6} first takes in {0, 0, 4, 4} and spans 0 to 9 both ways. {8, 8,
    // 4, 4} then stretches it to 12, and {0, 9, 2, 2}, which touched none of the inputs, now falls
    // inside.
    for (const gfx::Rect& r : c.in) joinRect(out, 0, r);
    EXPECT_EQ(out, c.want);
  }
  // Entries before the start index are neither merged nor moved.
  Rects out{{0, 0, 10, 10}};
  // This box overlaps entry 0 but stays apart from it because the scan starts at 1. The next one
  // widens it to 5..16 by 4..15.
  joinRect(out, 1, {5, 5, 10, 10});
  joinRect(out, 1, {14, 4, 2, 2});
  EXPECT_EQ(out, (Rects{{0, 0, 10, 10}, {5, 4, 11, 11}}));
}

// The scene rectangle of a hole test.
render::Rectangle sceneRect(gfx::Rect b, uint16_t layer, float alpha = 1,
                            scene::Kind kind = scene::Kind::RoundedRectangle) {
  render::Rectangle r;
  r.Kind = kind;
  r.Bounds = {b.X, b.Y, b.Width, b.Height};
  r.Color = {1, 1, 1, alpha};
  r.Layer = layer;
  return r;
}

TEST(WebPlaceTest, HolesAreWhatDrawsAboveTheView) {
  // The view spans 100..300 by 100..200 on layer 2. Its cover at 110, 110 must add no hole in any
  // row below.
  NativeView view{7, {100, 100, 200, 100}, 2, {{110, 110, 10, 10}}};
  render::Rectangle clipped = sceneRect({90, 90, 50, 50}, 5);
  clipped.Clipped = true;
  // The clip ends at 120 and 130 and the view begins at 100, so 20 by 30 remains.
  clipped.Clip = {0, 0, 120, 130};
  TextLabel label;
  // Reaches x = 350, past the view's right edge at 300, so 50 of its 100 width is left.
  label.X = 250, label.Y = 150, label.Width = 100, label.Height = 20, label.Layer = 3;
  TextLabel low = label;
  low.Layer = 2;
  struct Case {
    const char* name;
    std::vector<render::Rectangle> rects;
    std::vector<TextLabel> labels;
    Rects want;
  } cases[] = {
      {"above the view, clipped to it", {sceneRect({90, 90, 50, 50}, 5)}, {}, {{100, 100, 40, 40}}},
      {"its own clip too", {clipped}, {}, {{100, 100, 20, 30}}},
      {"a shadow", {sceneRect({120, 120, 10, 10}, 5, 1, scene::Kind::Shadow)}, {}, {}},
      {"fully transparent", {sceneRect({120, 120, 10, 10}, 5, 0)}, {}, {}},
      {"on the view's layer", {sceneRect({120, 120, 10, 10}, 2)}, {}, {}},
      {"outside the view", {sceneRect({0, 0, 50, 50}, 5)}, {}, {}},
      {"a label above", {}, {label}, {{250, 150, 50, 20}}},
      {"a label on the view's layer", {}, {low}, {}},
      // Labels merge into the rectangles' holes.
      {"label and rectangle", {sceneRect({240, 140, 11, 10}, 4)}, {label}, {{240, 140, 60, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rects out{{-5, -5, 1, 1}};  // kept: the list is appended to
    // The mixed row joins 240..251 by 140..150 with 250..300 by 150..170: they meet at y = 150 and
    // become {240, 140, 60, 30}.
    NativeCuts(view, c.rects, c.labels, out);
    Rects want{{-5, -5, 1, 1}};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(out, want);
  }
}

TEST(WebPlaceTest, CoversAreClippedAndMerged) {
  NativeView view{
      1, {0, 0, 100, 100}, 0, {{-10, 0, 20, 10}, {10, 0, 10, 10}, {200, 0, 5, 5}, {50, 50, 0, 5}}};
  Rects out;
  // The first cover is cut to {0, 0, 10, 10} and meets the second at x = 10. The third lies
  // outside the view and the fourth has no width, so both are dropped.
  NativeCovers(view, out);
  EXPECT_EQ(out, (Rects{{0, 0, 20, 10}}));
}

// Naive merging: any two boxes that touch become one, until none do.
Rects modelMerge(Rects boxes) {
  // Spelled out again so that an error in the tested comparison is not shared by the model.
  auto touch = [](const gfx::Rect& a, const gfx::Rect& b) {
    return a.X + a.Width >= b.X && a.X <= b.X + b.Width && a.Y + a.Height >= b.Y &&
           a.Y <= b.Y + b.Height;
  };
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < boxes.size() && !merged; ++i) {
      // j runs from the back down to i + 1, and comparing before the decrement keeps the unsigned
      // index from wrapping. With j above i, the erase leaves boxes[i] in place.
      for (size_t j = boxes.size(); j-- > i + 1;) {
        if (!touch(boxes[i], boxes[j])) continue;
        float l = std::min(boxes[i].X, boxes[j].X), t = std::min(boxes[i].Y, boxes[j].Y);
        float r = std::max(boxes[i].X + boxes[i].Width, boxes[j].X + boxes[j].Width);
        float b = std::max(boxes[i].Y + boxes[i].Height, boxes[j].Y + boxes[j].Height);
        boxes[i] = {l, t, r - l, b - t};
        boxes.erase(boxes.begin() + ptrdiff_t(j));
        merged = true;
        break;
      }
    }
  }
  return boxes;
}

TEST(WebPlaceTest, MergedHolesMatchANaiveMergeOnRandomScenes) {
  // The fixed seed repeats the same scenes on each run of a build, so the round named in a failure
  // can be reproduced.
  std::mt19937 rng(94);
  auto pick = [&](int lo, int hi) {
    return float(std::uniform_int_distribution<int>(lo, hi)(rng));
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    NativeView view{1, {pick(0, 50), pick(0, 50), pick(50, 300), pick(50, 300)}, 3, {}};
    std::vector<render::Rectangle> rects;
    Rects inputs;
    int n = int(pick(0, 40));
    for (int i = 0; i < n; ++i) {
      gfx::Rect b{pick(-20, 320), pick(-20, 320), pick(0, 60), pick(0, 60)};
      auto layer = uint16_t(pick(1, 6));
      rects.push_back(sceneRect(b, layer));
      gfx::Rect in = intersectRect(b, view.Bounds);
      // Mirrors the layer and empty checks of NativeCuts. Clipping still goes through
      // intersectRect, so the model is independent for the merging alone.
      if (layer > 3 && in.Width > 0 && in.Height > 0) inputs.push_back(in);
    }
    Rects out;
    NativeCuts(view, rects, {}, out);
    for (const gfx::Rect& in : inputs) {
      int inside = 0;
      for (const gfx::Rect& o : out) {
        // Adds 0 or 1, counting the boxes that hold this input in full.
        inside += in.X >= o.X && in.Y >= o.Y && in.X + in.Width <= o.X + o.Width &&
                  in.Y + in.Height <= o.Y + o.Height;
      }
      EXPECT_GE(inside, 1);
    }
    for (size_t i = 0; i < out.size(); ++i) {
      for (size_t j = i + 1; j < out.size(); ++j) {
        const gfx::Rect &a = out[i], &b = out[j];
        EXPECT_FALSE(a.X + a.Width >= b.X && a.X <= b.X + b.Width && a.Y + a.Height >= b.Y &&
                     a.Y <= b.Y + b.Height)
            << i << " touches " << j;
      }
    }
    // Merging touching boxes ends in the same boxes whatever the order.
    EXPECT_EQ(sorted(out), sorted(modelMerge(inputs)));
  }
}

TEST(WebPlaceTest, TheRegionPlanRoundsTheTopCorners) {
  NativeView view{1, {10, 20, 300, 200}, 0, {}};
  deviceRect device = deviceRectOf(view.Bounds, 2);
  pageRegionPlan plan;
  Rects holes{{20, 30, 10, 5}, {300, 200, 10, 20}};
  planPageRegion(view, 2, 8, device, holes, plan);
  EXPECT_EQ(plan.Width, 600);
  EXPECT_EQ(plan.Height, 400);
  EXPECT_EQ(plan.Radius, 16);
  EXPECT_EQ(plan.Rounded, (deviceRect{0, 0, 601, 401}));
  EXPECT_EQ(plan.Square, (deviceRect{0, 16, 600, 400}));
  // The second hole starts at (300 - 10) x 2 = 580 and (200 - 20) x 2 = 360 and ends on the page's
  // far corner at 600, 400.
  EXPECT_EQ(plan.Holes, (std::vector<deviceRect>{{20, 20, 40, 30}, {580, 360, 600, 400}}));

  struct Case {
    float radius;
    int32_t d, squareTop;
  } cases[] = {
      {1000, 300, 100},  // capped at half the width, 150 logical
      {-3, 0, 0},        // square corners
      {0.2f, 0, 0},      // below half a device pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    // plan still holds the two holes from above, so the empty list has to clear them. A radius of
    // 1000 is capped to 150, or 300 device pixels, and Square starts at min(300, 400 - 300) = 100.
    planPageRegion(view, 2, c.radius, device, {}, plan);
    EXPECT_EQ(plan.Radius, c.d);
    EXPECT_EQ(plan.Square.Top, c.squareTop);
    EXPECT_TRUE(plan.Holes.empty());
  }
  // A short view caps the radius at its height.
  NativeView flat{1, {0, 0, 300, 10}, 0, {}};
  planPageRegion(flat, 1, 50, deviceRectOf(flat.Bounds, 1), {}, plan);
  // The candidates are 50, half the width at 150, and the height at 10, and the smallest wins.
  EXPECT_EQ(plan.Radius, 10);
  EXPECT_EQ(plan.Square.Top, 0);
}

}  // namespace
}  // namespace nodra::platform

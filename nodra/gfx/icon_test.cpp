/*
 * Checks how a canvas fits an icon to its box, transforms it as a whole or contour by contour, and
 * splits it into contours. The first tests compare plain numbers: snapped targets, the predicates
 * that tell whether a transform does anything, and the placement maths. The drawing tests record
 * through Draw, which gives each recording a canvas of its own, and compare the triangle lists.
 * ContourTriangles supplies the expected pieces, and the tests slice a whole drawing by their
 * sizes, so they depend on contours being recorded in the order of their commands.
 */
#include "nodra/gfx/icon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/gfx_testutil.h"
#include "nodra/gfx/icon_test.h"

namespace nodra::gfx {
namespace {

using testing::StrokedIcon;

// NaN compares unequal to everything, itself included. The predicate tests use it to pin down that
// a NaN rotation, scale or stretch counts as a change.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(IconFit, Targets) {
  struct Case {
    const char* name;
    float scale;  // 0: none set
    // 0 leaves the view square, as the equal sides of those targets show.
    float viewHeight;
    Rect box;
    std::optional<Rect> want;
  } cases[] = {
      // k = 0.5, centred: floor(8.5 - 6 + 0.5) = 3.
      {"17 x 12 at scale 1", 1, 0, {0, 0, 17, 12}, Rect{3, 0, 12, 12}},
      // 10.3 device pixels become 10; the height 13 * 10.3 / 24 scales by
      // 10 / 10.3 and keeps its fraction.
      {"10.3 pixels wide", 1, 13, {0, 0, 10.3f, 20}, Rect{0, 7, 10, 13.0f * 10 / 24}},
      // Unset scale snaps as 2: 20.6 device pixels round to 21.
      {"no scale", 0, 0, {0, 0, 10.3f, 10.3f}, Rect{0, 0, 10.5f, 10.5f}},
      {"empty box", 1, 0, {0, 0, 0, 10}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    if (c.scale > 0) canvas.SetPixelScale(c.scale);
    Icon icon = StrokedIcon(testing::Square());
    icon.ViewHeight = c.viewHeight;
    const std::optional<Rect> got = canvas.iconTarget(icon, c.box);
    // Stops the test on a mismatch. Past this line and the next, both optionals hold a value and
    // can be dereferenced.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_FLOAT_EQ(got->X, c.want->X);
    EXPECT_FLOAT_EQ(got->Width, c.want->Width);
    // A height such as 13 * 10 / 24, about 5.4167, keeps a fraction that may be reached by other
    // float steps, hence the tolerance.
    EXPECT_NEAR(got->Height, c.want->Height, 1e-5);
    // Y is compared for square views only; the row with a view height of 13 checks X, width and
    // height.
    if (c.viewHeight == 0) {
      EXPECT_FLOAT_EQ(got->Y, c.want->Y);
    }
  }
}

TEST(IconFit, DeviceSnapping) {
  struct Case {
    // The device column rounds to the nearest device pixel with halves going up, the halfUp column
    // up to the next half pixel. At scale 2, 1.25 is 2.5 device pixels: the first gives 3, which
    // is 1.5 units, while the second is already on a half and stays at 1.25.
    float scale, v, device, halfUp;
  } cases[] = {
      {2, 1.3f, 1.5f, 1.5f}, {2, 1.25f, 1.5f, 1.25f}, {2, 1.26f, 1.5f, 1.5f},
      {1, 2.49f, 2, 2.5f},   {1, 2.5f, 3, 2.5f},      {0, 1.3f, 1.5f, 1.5f},  // unset: 2
      {3, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.scale << " " << c.v);
    Canvas canvas;
    if (c.scale > 0) canvas.SetPixelScale(c.scale);
    EXPECT_FLOAT_EQ(canvas.snapToDevice(c.v), c.device);
    EXPECT_FLOAT_EQ(canvas.snapToHalfDeviceUp(c.v), c.halfUp);
  }
}

// geometry() holds when the points of the icon change, moves() also when only a clip does. A
// reveal strictly between 0 and 1, the box clip and a clip shape are therefore true for moves()
// alone.
TEST(IconTransform, Predicates) {
  const Point anchor{3, 4};
  const IconClip clip{{0, 0, 10, 10}, 2};
  const IconPart fade{.Contour = 0, .Fade = 0.5f};
  // Every effect is set to a value that changes nothing: scale 1, ScaleY 0 (which reads as unset),
  // a negative fade and a trim over the full length. The predicates must judge values, not whether
  // a field was filled in.
  const IconPart idle{.Contour = 0,
                      .Scale = 1,
                      .ScaleX = 1,
                      .ScaleY = 0,
                      .Anchor = &anchor,
                      .Fade = -1,
                      .Trim = {true, 0, 1}};
  const IconPart nanPart{.Contour = 0, .Rotate = kNaN};
  struct Case {
    const char* name;
    IconTransform t;
    bool geometry, moves;
  } cases[] = {
      {"none", {}, false, false},
      {"anchor only", {.Anchor = &anchor}, false, false},
      {"scale 1, ScaleY 0", {.Scale = 1, .ScaleY = 0}, false, false},
      {"rotation", {.Rotate = 0.1f}, true, true},
      {"NaN rotation", {.Rotate = kNaN}, true, true},
      {"NaN scale", {.Scale = kNaN}, true, true},
      {"ScaleY 2", {.ScaleY = 2}, true, true},
      {"offset", {.Offset = {0, 1}}, true, true},
      {"a fading part", {.Parts = std::span(&fade, 1)}, true, true},
      {"an idle part", {.Parts = std::span(&idle, 1)}, false, false},
      {"a NaN part", {.Parts = std::span(&nanPart, 1)}, true, true},
      {"reveal 0.5", {.Reveal = 0.5f}, false, true},
      {"reveal 1", {.Reveal = 1}, false, false},
      {"reveal 0", {.Reveal = 0}, false, false},
      {"clip to box", {.ClipToBox = true}, false, true},
      {"clip", {.Clip = &clip}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.t.geometry(), c.geometry);
    EXPECT_EQ(c.t.moves(), c.moves);
  }
  // Trim ends may come in either order, so 0.8 to 0.2 still trims. Ends at -1 and 3 cover the
  // whole contour and trim nothing, and an inactive trim is ignored whatever its ends.
  struct PartCase {
    const char* name;
    IconPart part;
    bool moves, trims;
  } parts[] = {
      {"idle", idle, false, false},
      {"trim 0.2..0.8", {.Trim = {true, 0.8f, 0.2f}}, true, true},
      {"inactive trim", {.Trim = {false, 0.2f, 0.8f}}, false, false},
      {"trim beyond both ends", {.Trim = {true, -1, 3}}, false, false},
      {"stretch", {.ScaleX = 2}, true, false},
      {"NaN stretch", {.ScaleY = kNaN}, true, false},
      {"fade", fade, true, false},
  };
  for (const PartCase& c : parts) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.part.moves(), c.moves);
    EXPECT_EQ(c.part.trims(), c.trims);
  }
  // The range comes back in ascending order and within 0 to 1: 0.8 and -2 give 0 and 0.8. A NaN
  // start reads as 0, and an end of 2 as 1.
  EXPECT_EQ((IconTrim{true, 0.8f, -2}.rangeValues()), (std::pair{0.0f, 0.8f}));
  EXPECT_EQ((IconTrim{true, kNaN, 2}.rangeValues()), (std::pair{0.0f, 1.0f}));
}

TEST(IconPlacement, Maths) {
  const auto near = [](Point a, Point b) {
    return std::abs(a.X - b.X) < 1e-4 && std::abs(a.Y - b.Y) < 1e-4;
  };
  // A quarter turn about (10, 10), then 2 to the right.
  const iconPlacement turn =
      iconPlacementAtSize({10, 10}, {2, 0}, float(std::numbers::pi / 2), 1, 1);
  // (20, 10) lies 10 to the right of the pivot. With y pointing down, a clockwise quarter turn
  // puts it 10 below, at (10, 20), and the shift makes that (12, 20).
  EXPECT_TRUE(near(turn.apply({20, 10}), {12, 20})) << "clockwise on screen";
  EXPECT_TRUE(near(turn.apply({10, 10}), {12, 10})) << "the pivot only moves by the shift";
  const iconPlacement scaled = iconPlacementAtSize({4, 4}, {}, 0, 2, 3);
  // (5, 5) is (1, 1) away from the pivot (4, 4); factors 2 and 3 make that (2, 3), hence (6, 7).
  EXPECT_TRUE(near(scaled.apply({5, 5}), {6, 7}));
  const iconPlacement stretch = stretchPlacementAt({5, 5}, 3, 0.5f);
  EXPECT_TRUE(near(stretch.apply({5, 5}), {5, 5}));
  // The distance (1, 2) from the pivot becomes (3, 1) under factors 3 and 0.5, hence (8, 6).
  EXPECT_TRUE(near(stretch.apply({6, 7}), {8, 6}));
  // after(p, q) applies p, then q, origins included.
  iconPlacement q = turn;
  q.origin = {100, 50};
  // The three points are not on one line, so two affine maps that agree on them agree everywhere.
  // A quarter turn and an uneven scale do not commute, so composing in the wrong order would show.
  for (const Point p : {Point{0, 0}, Point{3, -7}, Point{20, 10}}) {
    const Point both = after(scaled, q).apply(p);
    const Point step = q.apply(scaled.apply(p));
    EXPECT_TRUE(near(both, step)) << p.X << "," << p.Y;
    // A default placement has to act as the identity when composed.
    EXPECT_TRUE(near(after(iconPlacement{}, q).apply(p), q.apply(p)));
  }
  // Both parts name contour 1, so the lookup must return the first. A contour without a part gives
  // null, and a part with no scale set counts as scale 1.
  const IconPart parts[] = {{.Contour = 1, .Fade = 1}, {.Contour = 1, .Rotate = 1}};
  EXPECT_EQ(iconPartAt(parts, 1), &parts[0]);
  EXPECT_EQ(iconPartAt(parts, 0), nullptr);
  EXPECT_EQ(iconPartScale(parts[0]), 1);
}

// What one drawing call records.
struct Drawn {
  // Copied out of the canvas, which is gone once Draw returns.
  std::vector<Triangle> triangles;
  // The clip bounds left after the call; the flag tells whether a clip is still in force.
  std::pair<Rect, bool> clipAfter;
};

// A fresh canvas for each call keeps one recording from affecting the next. At the default scale
// of 2 a 24-unit box at whole coordinates needs no snapping, so one icon unit is one canvas unit.
Drawn Draw(const std::function<void(Canvas&)>& draw, float scale = 2) {
  Canvas canvas;
  canvas.Reset();
  canvas.SetPixelScale(scale);
  draw(canvas);
  return {{canvas.Triangles().begin(), canvas.Triangles().end()}, canvas.ClipBounds()};
}

TEST(DrawIconTransformed, WithoutEffectIsDrawIcon) {
  const Icon icon = StrokedIcon(testing::TwoContours());
  const Rect box{3, 5, 24, 24};
  const Drawn plain = Draw([&](Canvas& c) { c.DrawIcon(icon, box, kTint); });
  // SamePoints accepts two empty lists, so without this check the comparisons below could pass
  // with nothing drawn.
  ASSERT_FALSE(plain.triangles.empty());
  const Point anchor{1, 1};
  const IconPart idle{.Contour = 0, .Fade = -1};
  const IconTransform cases[] = {
      {.Anchor = &anchor}, {.Scale = 1, .ScaleY = 0},      {.Reveal = 0},
      {.Reveal = 1},       {.Parts = std::span(&idle, 1)},
  };
  for (const IconTransform& t : cases) {
    const Drawn got = Draw([&](Canvas& c) { c.DrawIconTransformed(icon, box, kTint, t); });
    // With a tolerance of 0 the points must be exactly equal: a transform without effect may not
    // add even a rounding error.
    EXPECT_TRUE(testing::SamePoints(got.triangles, plain.triangles, 0));
  }
  // Nothing at all for a tint that does not show or an icon without data.
  EXPECT_TRUE(Draw([&](Canvas& c) { c.DrawIcon(icon, box, {1, 1, 1, 0}); }).triangles.empty());
  Icon empty = icon;
  empty.Commands = {};
  EXPECT_TRUE(Draw([&](Canvas& c) { c.DrawIcon(empty, box, kTint); }).triangles.empty());
  empty = icon;
  empty.ViewBox = 0;
  EXPECT_TRUE(Draw([&](Canvas& c) { c.DrawIcon(empty, box, kTint); }).triangles.empty());
}

TEST(DrawIconTransformed, RevealAndBoxClips) {
  const Icon icon = StrokedIcon(testing::TwoContours());
  const Rect box{0, 0, 24, 24};  // the target at scale 2
  const IconClip nowhere{{0, 0, 0, 0}, 0};
  struct Case {
    const char* name;
    // Reveal uncovers the icon from its right edge, with the left edge of the clip snapped to a
    // device pixel. For 0.3 that edge is 24 * 0.7 = 16.8, or 33.6 device pixels at scale 2; it
    // rounds to 34, which is 17 units and leaves a width of 7.
    IconTransform t;
    bool drawn;
    std::optional<Rect> clip;  // the clip every triangle carries
  } cases[] = {
      // The right half shows: the edge at 12 is a whole device pixel.
      {"reveal 0.5", {.Reveal = 0.5f}, true, Rect{12, 0, 12, 24}},
      {"reveal 0.3", {.Reveal = 0.3f}, true, Rect{17, 0, 7, 24}},
      {"box", {.ClipToBox = true}, true, Rect{0, 0, 24, 24}},
      {"box and reveal", {.Reveal = 0.25f, .ClipToBox = true}, true, Rect{18, 0, 6, 24}},
      {"box, reveal and a clip without area",
       {.Reveal = 0.25f, .ClipToBox = true, .Clip = &nowhere},
       false,
       std::nullopt},
      {"rotated under box and reveal",
       {.Rotate = 0.3f, .Reveal = 0.5f, .ClipToBox = true},
       true,
       Rect{12, 0, 12, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Drawn got = Draw([&](Canvas& cv) { cv.DrawIconTransformed(icon, box, kTint, c.t); });
    EXPECT_FALSE(got.clipAfter.second) << "every clip pushed was popped";
    EXPECT_EQ(!got.triangles.empty(), c.drawn);
    // The rotated case expects the same upright rectangle as the plain reveal: the clip belongs to
    // the box and does not turn with the icon.
    for (const Triangle& t : got.triangles) {
      ASSERT_TRUE(t.HasClip);
      ASSERT_EQ(t.ClipOf, *c.clip);
    }
  }
  // A clip of the caller stays in force.
  Canvas canvas;
  canvas.Reset();
  canvas.Clip({0, 0, 100, 100});
  canvas.DrawIconTransformed(icon, box, kTint, {.Reveal = 0.5f, .ClipToBox = true});
  // Getting the wide rectangle back shows that the narrower clips were popped and the caller's own
  // was not.
  EXPECT_EQ(canvas.ClipBounds(), (std::pair{Rect{0, 0, 100, 100}, true}));
}

// The triangles of each contour drawn on its own at the same place.
std::vector<std::vector<Triangle>> ContourTriangles(const Icon& icon, Rect box,
                                                    Color tint = kTint) {
  std::vector<std::vector<Triangle>> out;
  // Serves only to split the icon; each contour is then recorded on a canvas of its own.
  Canvas canvas;
  for (const Icon& contour : canvas.appendContours(icon)) {
    out.push_back(Draw([&](Canvas& c) { c.DrawIcon(contour, box, tint); }).triangles);
  }
  return out;
}

TEST(DrawIconTransformed, Parts) {
  const Icon icon = StrokedIcon(testing::TwoContours());
  const Rect box{0, 0, 24, 24};
  const auto opaque = ContourTriangles(icon, box);
  ASSERT_EQ(opaque.size(), 2u);
  // Translucent strokes are built as other geometry.
  const auto half = ContourTriangles(icon, box, {kTint.Red, kTint.Green, kTint.Blue, 0.5f});
  const auto alphaOf = [](const std::vector<Triangle>& ts, size_t from, size_t n) {
    std::vector<float> a;
    for (size_t i = from; i < from + n; i++) a.push_back(ts[i].Color.Alpha);
    return a;
  };
  struct Case {
    const char* name;
    std::vector<IconPart> parts;
    bool first, second;  // which contours are drawn in place
    // The alpha expected of the second contour. It is 0 in the rows that hide the contour, where
    // no triangle is left to compare.
    float secondAlpha;
  } cases[] = {
      {"fade 1 hides", {{.Contour = 1, .Fade = 1}}, true, false, 0},
      {"fade 2 hides", {{.Contour = 1, .Fade = 2}}, true, false, 0},
      {"fade 0.5", {{.Contour = 1, .Fade = 0.5f}}, true, true, 0.5f},
      {"the first of two parts applies",
       {{.Contour = 1, .Fade = 1}, {.Contour = 1, .Fade = 0.5f}},
       true,
       false,
       0},
      {"a part of no contour", {{.Contour = 7, .Fade = 1}}, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IconTransform t{.Parts = c.parts};
    const Drawn got = Draw([&](Canvas& cv) { cv.DrawIconTransformed(icon, box, kTint, t); });
    const std::vector<std::vector<Triangle>> contours = {opaque[0],
                                                         c.secondAlpha < 1 ? half[1] : opaque[1]};
    const size_t want = (c.first ? contours[0].size() : 0) + (c.second ? contours[1].size() : 0);
    // Must stop the test on a mismatch, since first() and last() below may not ask for more
    // triangles than the list has.
    ASSERT_EQ(got.triangles.size(), want);
    const std::span<const Triangle> all(got.triangles);
    if (c.first) {
      EXPECT_TRUE(testing::SamePoints(all.first(contours[0].size()), contours[0]));
    }
    if (c.second) {
      EXPECT_TRUE(testing::SamePoints(all.last(contours[1].size()), contours[1]));
      for (float a : alphaOf(got.triangles, contours[0].size(), contours[1].size())) {
        EXPECT_FLOAT_EQ(a, c.secondAlpha);
      }
    }
  }
  // A whole-icon translation with a fade-only part: the faded contour stays
  // in place relative to the other.
  const IconPart faded{.Contour = 0, .Fade = 0.5f};
  const IconTransform moved{.Translate = {3, 1}};
  Canvas split;
  const auto pieces = split.appendContours(icon);
  const Icon first = pieces[0], second = pieces[1];
  std::vector<Triangle> want =
      Draw([&](Canvas& c) {
        c.DrawIconTransformed(first, box, {kTint.Red, kTint.Green, kTint.Blue, 0.5f}, moved);
      }).triangles;
  const auto rest = Draw([&](Canvas& c) { c.DrawIconTransformed(second, box, kTint, moved); });
  want.insert(want.end(), rest.triangles.begin(), rest.triangles.end());
  IconTransform both = moved;
  // Parts is a span over the local variable, which has to outlive the draw call that reads it.
  both.Parts = std::span(&faded, 1);
  const Drawn got = Draw([&](Canvas& c) { c.DrawIconTransformed(icon, box, kTint, both); });
  EXPECT_TRUE(testing::SamePoints(got.triangles, want));
  EXPECT_FLOAT_EQ(got.triangles.front().Color.Alpha, 0.5f);
  EXPECT_FLOAT_EQ(got.triangles.back().Color.Alpha, 1);
}

TEST(DrawIconTransformed, PartMotion) {
  const Icon icon = StrokedIcon(testing::TwoContours());
  const Rect box{0, 0, 24, 24};
  const auto contours = ContourTriangles(icon, box);
  // A half turn of the check mark about its own centre maps the bounds of
  // its drawn triangles onto themselves.
  const auto bounds = [](std::span<const Triangle> ts) {
    // Used as two corners, not as a position and size: Width holds the greatest x and Height the
    // greatest y. The start values are inside out, so the first point replaces all four.
    Rect r{1e9, 1e9, -1e9, -1e9};
    for (const Triangle& t : ts) {
      for (const Point& p : t.Points) {
        r.X = std::min(r.X, p.X), r.Y = std::min(r.Y, p.Y);
        r.Width = std::max(r.Width, p.X), r.Height = std::max(r.Height, p.Y);
      }
    }
    return r;
  };
  const IconPart turn{.Contour = 0, .Rotate = float(std::numbers::pi)};
  const Drawn turned = Draw(
      [&](Canvas& c) { c.DrawIconTransformed(icon, box, kTint, {.Parts = std::span(&turn, 1)}); });
  ASSERT_EQ(turned.triangles.size(), contours[0].size() + contours[1].size());
  const Rect a = bounds(contours[0]),
             b = bounds(std::span<const Triangle>(turned.triangles).first(contours[0].size()));
  // A half turn about a pivot that is off by some distance would shift the bounds by twice that
  // distance, so these edges reveal a wrong centre.
  EXPECT_NEAR(a.X, b.X, 1e-3);
  EXPECT_NEAR(a.Height, b.Height, 1e-3);
  EXPECT_TRUE(testing::SamePoints(
      std::span<const Triangle>(turned.triangles).last(contours[1].size()), contours[1]));
  // An offset in canvas units and a translation in icon units (2 canvas
  // units each at this size... 24 / 24 = 1).
  const IconPart shift{.Contour = 1, .Translate = {1, 0}, .Offset = {0, 2}};
  const Drawn shifted = Draw(
      [&](Canvas& c) { c.DrawIconTransformed(icon, box, kTint, {.Parts = std::span(&shift, 1)}); });
  // The check mark's triangles come first, so this index is the first triangle of the ring.
  const Triangle& first = shifted.triangles[contours[0].size()];
  EXPECT_NEAR(first.Points[0].X, contours[1][0].Points[0].X + 1, 1e-4);
  EXPECT_NEAR(first.Points[0].Y, contours[1][0].Points[0].Y + 2, 1e-4);
}

TEST(DrawIconTransformed, Trims) {
  const Icon icon = StrokedIcon(testing::TwoContours());
  const Rect box{0, 0, 24, 24};
  const auto draw = [&](const IconPart& part, const Icon& which) {
    return Draw([&](Canvas& c) {
      c.DrawIconTransformed(which, box, kTint, {.Parts = std::span(&part, 1)});
    });
  };
  const Drawn forward = draw({.Contour = 0, .Trim = {true, 0.2f, 0.8f}}, icon);
  const Drawn backward = draw({.Contour = 0, .Trim = {true, 0.8f, 0.2f}}, icon);
  EXPECT_TRUE(testing::SamePoints(forward.triangles, backward.triangles, 0));
  // The margin of 3 below is well within reach: the check mark is about 20.5 units long, a trim
  // from 0.2 to 0.8 takes 40 percent off, and about 8.2 units at width 2 come to an area of
  // roughly 16.
  const auto whole = Draw([&](Canvas& c) { c.DrawIcon(icon, box, kTint); });
  const auto ring = ContourTriangles(icon, box)[1];
  // The check mark is shorter, the ring the same.
  EXPECT_LT(testing::TotalArea(forward.triangles), testing::TotalArea(whole.triangles) - 3);
  EXPECT_TRUE(
      testing::SamePoints(std::span<const Triangle>(forward.triangles).last(ring.size()), ring));
  // Trimming a filled outline draws it untrimmed.
  Icon filled = icon;
  // Stroke 0 makes the outline a filled one, which has no stroke to shorten, so the trim must
  // leave the triangle count as it was.
  filled.Stroke = 0;
  const auto filledWhole = ContourTriangles(filled, box);
  const Drawn untrimmed = draw({.Contour = 0, .Trim = {true, 0.2f, 0.8f}}, filled);
  EXPECT_EQ(untrimmed.triangles.size(), filledWhole[0].size() + filledWhole[1].size());
}

TEST(AppendContours, Views) {
  // The leading line belongs to no contour, as no move came before it, and is dropped. The rest
  // splits at each move into lists of 2, 1 and 2 commands.
  const std::vector<PathCommand> cmds = {testing::Line(1, 1), testing::Move(0, 0),
                                         testing::Line(5, 0), testing::Move(0, 3),
                                         testing::Move(0, 4), testing::Line(2, 2)};
  Icon icon = StrokedIcon(cmds);
  const IconLayer layer{.Fill = {1, 0, 0, 1}};
  // Set so that the loop at the end can show that contours lose the layers but keep the stroke
  // settings.
  icon.Layers = std::span(&layer, 1);
  Canvas canvas;
  const auto contours = canvas.appendContours(icon);
  ASSERT_EQ(contours.size(), 3u);
  EXPECT_EQ(contours[0].Commands.data(), cmds.data() + 1) << "a view of the caller's list";
  EXPECT_EQ(contours[0].Commands.size(), 2u);
  // A move with nothing after it still counts as a contour, so the one behind it is number 2, not
  // 1.
  EXPECT_EQ(contours[1].Commands.size(), 1u);
  EXPECT_EQ(contours[2].Commands.size(), 2u);
  for (const Icon& c : contours) {
    EXPECT_TRUE(c.Layers.empty());
    EXPECT_EQ(c.Stroke, 2);
    EXPECT_EQ(c.Cap, StrokeCap::kRound);
  }
}

}  // namespace
}  // namespace nodra::gfx

/*
 * Drives a real Canvas through icon drawing and checks what its two caches keep: colour-free
 * triangle lists per icon key, and painted lists per key, tint, layer and clip. Most tests read a
 * running count of tessellations, which tells a cache hit from new work, and read the cache maps
 * through IconTestAccess. The later tests leave the counts aside and check the recorded triangles
 * themselves: their order numbers, layer colours, gradient shading and the coverage records of cut
 * strokes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/gfx_testutil.h"
#include "nodra/gfx/icon.h"
#include "nodra/gfx/icon_test.h"

namespace nodra::gfx {
namespace {

using testing::StrokedIcon;

class IconCacheTest : public ::testing::Test {
 protected:
  IconCacheTest() {
    canvas.Reset();
    canvas.SetPixelScale(1);
  }
  // Counts runs of tessellateIconInto since the canvas was made, so a paint miss that finds its
  // triangles cached leaves it unchanged.
  uint64_t tessellations() const { return IconTestAccess::tessellations(canvas); }
  std::span<const Triangle> since(size_t from) const { return canvas.Triangles().subspan(from); }
  Canvas canvas;
  // Keys hold the address of the command list, not its contents, so draws of this icon can share
  // entries.
  const Icon icon = StrokedIcon(testing::TwoContours());
};

TEST_F(IconCacheTest, PositionsShareOnePaintEntry) {
  canvas.DrawIcon(icon, {0, 0, 24, 24}, kTint);
  const size_t n = canvas.Triangles().size();
  // The origin is not part of the paint key, so this draw hits and the same list is recorded
  // again, shifted. Whole offsets at pixel scale 1 are not changed by rounding to device pixels.
  canvas.DrawIcon(icon, {30, 7, 24, 24}, kTint);
  ASSERT_EQ(canvas.Triangles().size(), 2 * n);
  for (size_t i = 0; i < n; i++) {
    const Triangle &a = canvas.Triangles()[i], &b = canvas.Triangles()[n + i];
    for (int k = 0; k < 3; k++) {
      ASSERT_FLOAT_EQ(b.Points[k].X, a.Points[k].X + 30);
      ASSERT_FLOAT_EQ(b.Points[k].Y, a.Points[k].Y + 7);
    }
    EXPECT_EQ(a.EdgeMask, b.EdgeMask);
  }
  EXPECT_EQ(IconTestAccess::paint(canvas).entries->size(), 1u);
  EXPECT_EQ(tessellations(), 1u);
  // Every recorded triangle has its own order number, in list order.
  for (size_t i = 0; i < canvas.Triangles().size(); i++) {
    EXPECT_EQ(canvas.Triangles()[i].Order, i + 1);
  }
}

// The counts are cumulative, so the steps depend on their order. Tint enters the tessellation key
// only as opaque or not, split at alpha 0.999: 0.5 and 0.3 share one entry, and 0.9995 shares the
// first. A box 24.2 wide rounds to floor(24.2 + 0.5) = 24, the fit size already cached.
TEST_F(IconCacheTest, WhatTessellatesAgain) {
  struct Step {
    const char* name;
    Rect box;
    Color tint;
    uint64_t tessellations;  // after the step
  } steps[] = {
      {"first", {0, 0, 24, 24}, kTint, 1},
      {"alpha 0.5: translucent", {0, 0, 24, 24}, {0.2f, 0.3f, 0.4f, 0.5f}, 2},
      {"alpha 0.3: re-coloured", {0, 0, 24, 24}, {0.2f, 0.3f, 0.4f, 0.3f}, 2},
      {"alpha 0.9995 counts as opaque", {0, 0, 24, 24}, {1, 0, 0, 0.9995f}, 2},
      {"new tint", {0, 0, 24, 24}, {1, 0, 0, 1}, 2},
      {"same width, other box", {5, 5, 24.2f, 30}, kTint, 2},
      {"new fit size", {0, 0, 20, 20}, kTint, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    canvas.DrawIcon(icon, s.box, s.tint);
    EXPECT_EQ(tessellations(), s.tessellations);
  }
  // A new pixel scale is another key.
  canvas.SetPixelScale(2);
  // The fit size is 24 as before, but the scale is a key field of its own. The twin drawn next
  // hits this entry, since the scale stays 2.
  canvas.DrawIcon(icon, {0, 0, 24, 24}, kTint);
  EXPECT_EQ(tessellations(), 4u);
  // Two icon records over the same lists share entries.
  Icon twin = StrokedIcon(testing::TwoContours());
  canvas.DrawIcon(twin, {0, 0, 24, 24}, kTint);
  EXPECT_EQ(tessellations(), 4u);
  // A copy of the commands at another address does not.
  const std::vector<PathCommand> copy = testing::TwoContours();
  canvas.DrawIcon(StrokedIcon(copy), {0, 0, 24, 24}, kTint);
  EXPECT_EQ(tessellations(), 5u);
}

TEST_F(IconCacheTest, TessellationCacheFlushesWhole) {
  const Icon square = StrokedIcon(testing::Square());
  // Each width is a fit size of its own, so this fills the cache to its limit without a flush.
  for (int w = 1; w <= 512; w++) canvas.DrawIcon(square, {0, 0, float(w), float(w)}, kTint);
  EXPECT_EQ(IconTestAccess::cached(canvas), 512u);
  // A hit on the entry for width 1, so it adds nothing to the count below: 512 widths and the
  // 513th make 513.
  const iconTriangleList held = canvas.iconTriangles(square, 1, kTint);
  canvas.DrawIcon(square, {0, 0, 513, 513}, kTint);
  EXPECT_EQ(IconTestAccess::cached(canvas), 1u) << "the 513th emptied the cache first";
  EXPECT_FALSE(held->empty()) << "a list in use outlives the flush";
  EXPECT_EQ(tessellations(), 513u);
}

TEST_F(IconCacheTest, PaintGenerations) {
  iconPaintCache& cache = IconTestAccess::paint(canvas);
  const Rect box{0, 0, 24, 24};
  // Steps of 1/2048 are exact in a float, so the tints are distinct paint keys. All are opaque and
  // so share one tessellation.
  const auto tint = [](int i) { return Color{float(i) / 2048, 0, 0, 1}; };
  canvas.DrawIcon(icon, box, kTint);  // A
  // A and 511 tints make 512 entries, which is full but not yet rotated: put rotates only when it
  // finds the map full on entry.
  for (int i = 1; i < 512; i++) canvas.DrawIcon(icon, box, tint(i));
  EXPECT_EQ(cache.entries->size(), 512u);
  canvas.DrawIcon(icon, box, tint(512));  // rotates: A is in the older generation
  EXPECT_EQ(cache.entries->size(), 1u);
  EXPECT_EQ(cache.previous->size(), 512u);
  const size_t before = canvas.Triangles().size();
  // get moves the entry out of the older generation and puts it into the newer one, hence 1 + 1 =
  // 2 and 512 - 1 = 511.
  canvas.DrawIcon(icon, box, kTint);  // A again: promoted
  EXPECT_EQ(cache.entries->size(), 2u);
  EXPECT_EQ(cache.previous->size(), 511u);
  EXPECT_EQ(canvas.Triangles()[before].Color, kTint);
  // 510 more tints fill the newer generation again: 2 + 510 = 512.
  for (int i = 513; i < 1023; i++) canvas.DrawIcon(icon, box, tint(i));
  EXPECT_EQ(cache.entries->size(), 512u);
  canvas.DrawIcon(icon, box, tint(1023));  // rotates again: A survives in previous
  // Must match field for field the key drawIconCached builds: fit 24, scale 1, layer 0 and no
  // clip.
  const iconPaintKey a{newIconKey(icon, 24, 1, kTint), kTint, 0, {}, false};
  EXPECT_TRUE(cache.previous->contains(a));
  EXPECT_EQ(tessellations(), 1u) << "only the paint step ran again";
}

TEST_F(IconCacheTest, RoundedClipLeavesTheTessellationWhole) {
  Canvas clean;
  clean.SetPixelScale(1);
  const iconTriangleList want = clean.iconTriangles(icon, 24, kTint);
  // Tessellation draws into a box at the origin, so a rounded clip still in force there would cut
  // the icon's corner triangles. The clip is not in the tessellation key, so the cut list would
  // then be served to unclipped draws too.
  canvas.ClipRounded({0, 0, 30, 30}, 10);  // a corner at the canvas origin
  canvas.DrawIcon(icon, {0, 0, 24, 24}, kTint);
  const iconTriangleList got = canvas.iconTriangles(icon, 24, kTint);
  ASSERT_EQ(got->size(), want->size());
  for (size_t i = 0; i < got->size(); i++) EXPECT_EQ((*got)[i].points, (*want)[i].points);
  // The drawn triangles are whole as well; they only carry the clip's rectangle for a later cut.
  ASSERT_EQ(canvas.Triangles().size(), want->size());
  for (const Triangle& t : canvas.Triangles()) {
    EXPECT_TRUE(t.HasClip);
    EXPECT_EQ(t.ClipOf, (Rect{0, 0, 30, 30}));
  }
}

TEST_F(IconCacheTest, TessellatingLeavesTheCanvasAsItWas) {
  canvas.Fill({0, 0, 5, 5}, kTint);
  canvas.AppendTriangle({.Points = {{{0, 0}, {1, 0}, {0, 1}}}, .Color = kTint});
  // Stroke 0 takes the fill branch of paintIconShapes. The scratch call draws into the frame's own
  // list and truncates it afterwards, while iconTriangles swaps in a separate list, so both ways
  // of restoring the canvas are covered.
  Icon filled = icon;
  filled.Stroke = 0;
  (void)canvas.iconTriangles(icon, 24, kTint);
  (void)canvas.tessellateIconScratch(filled, 24, kTint);
  EXPECT_EQ(canvas.Rectangles().size(), 1u);
  ASSERT_EQ(canvas.Triangles().size(), 1u);
  // The fill took order 1 and the appended triangle order 2, so the icon's first triangle gets 3.
  canvas.DrawIcon(icon, {0, 0, 24, 24}, kTint);
  EXPECT_EQ(canvas.Triangles()[1].Order, 3u) << "tessellation drew no order numbers";
}

TEST_F(IconCacheTest, Layers) {
  const std::vector<PathCommand> blob = {testing::Move(6, 6), testing::Line(18, 6),
                                         testing::Line(18, 18), testing::Line(6, 18),
                                         testing::Close()};
  static const LinearGradient ramp{{6, 0}, {18, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}};
  const IconLayer layers[] = {
      {.Fill = {1, 0, 0, 0}, .Commands = blob},           // invisible
      {.Fill = {0, 1, 0, 0.5f}, .Commands = blob},        // half green
      {.Fill = {}, .Gradient = &ramp, .Commands = blob},  // transparent to opaque
  };
  Icon layered = StrokedIcon(testing::Square());
  layered.Layers = layers;
  const Color tint{1, 1, 1, 0.8f};
  canvas.DrawIcon(layered, {0, 0, 24, 24}, tint);
  // Same key as the draw above, so this is the list that was painted. Layer -1 marks triangles of
  // the icon's own commands.
  const auto tris = canvas.iconTriangles(layered, 24, tint);
  size_t outline = 0, zero = 0, green = 0, ramped = 0;
  for (const iconTriangle& t : *tris) {
    outline += t.layer == -1;
    zero += t.layer == 0;
  }
  EXPECT_EQ(zero, 0u) << "a layer with zero alpha is not even tessellated";
  size_t i = 0;
  for (const Triangle& t : canvas.Triangles()) {
    // Painting keeps the source order and never drops outline triangles, so the first ones are the
    // outline, in the plain tint.
    if (i++ < outline) {
      EXPECT_EQ(t.Color, tint);
      continue;
    }
    if (t.Color.Green == 1) {
      green++;
      // The layer's alpha times the tint's: 0.5 * 0.8 = 0.4.
      EXPECT_FLOAT_EQ(t.Color.Alpha, 0.4f);
    } else {
      ramped++;
      EXPECT_EQ(t.Color.Blue, 1);
    }
  }
  EXPECT_GT(green, 0u);
  EXPECT_GT(ramped, 0u);
  // The gradient layer shades from transparent at x = 6 to 0.8 at x = 18.
  Color left, right;
  const auto all = canvas.Triangles().subspan(outline);
  // These points lie 0.5 / 12, about 0.04, and 11.5 / 12, about 0.96, along the ramp.
  ASSERT_TRUE(testing::ColourAt(all, {6.5f, 12}, left));
  ASSERT_TRUE(testing::ColourAt(all, {17.5f, 12}, right));
  EXPECT_LT(left.Alpha, right.Alpha);
}

TEST_F(IconCacheTest, ClipShapeCoverage) {
  // The left half of the icon, in icon units: stroke triangles crossing
  // x = 12 are cut and carry their uncut triangle; the others keep bit 8.
  const IconClip half{{0, 0, 12, 24}, 0};
  canvas.DrawIconTransformed(icon, {0, 0, 24, 24}, kTint, {.Clip = &half});
  ASSERT_FALSE(canvas.Triangles().empty());
  size_t cut = 0, whole = 0;
  const StrokeCoverage* last = nullptr;
  size_t shared = 0;
  for (const Triangle& t : canvas.Triangles()) {
    for (const Point& p : t.Points) ASSERT_LE(p.X, 12 + 1e-4);
    if (t.Coverage) {
      cut++;
      // Bit 8 is cleared on a cut piece, and the uncut triangle in its coverage record keeps it.
      EXPECT_EQ(t.EdgeMask & 8, 0);
      EXPECT_NE(t.Coverage->EdgeMask & 8, 0);
      // Pieces of one triangle are recorded one after another, so comparing with the previous
      // record is enough.
      if (t.Coverage.get() == last) shared++;
      last = t.Coverage.get();
      const float right =
          std::max({t.Coverage->Points[0].X, t.Coverage->Points[1].X, t.Coverage->Points[2].X});
      EXPECT_GT(right, 12) << "the uncut triangle reaches past the clip";
    } else if (t.EdgeMask & 8) {
      whole++;
    }
  }
  EXPECT_GT(cut, 0u);
  EXPECT_GT(whole, 0u);
  EXPECT_GT(shared, 0u) << "pieces of one triangle share one record";
}

TEST_F(IconCacheTest, ClippedGradientLayerKeepsItsShading) {
  // Pieces cut by a clip shape take their gradient parameters from the
  // weights of their points: the colours match the uncut drawing.
  static const std::vector<PathCommand> blob = {testing::Move(2, 2), testing::Line(22, 2),
                                                testing::Line(22, 22), testing::Line(2, 22),
                                                testing::Close()};
  static const LinearGradient ramp{{2, 2}, {22, 22}, {1, 0, 0, 1}, {0, 0, 1, 0.2f}};
  static const IconLayer layer{.Gradient = &ramp, .Commands = blob};
  Icon layered;
  layered.ViewBox = 24;
  layered.Layers = std::span(&layer, 1);
  const Rect box{0, 0, 48, 48};
  canvas.DrawIcon(layered, box, kTint);
  // Copied because the canvas is reset before the clipped drawing.
  const std::vector<Triangle> plain(canvas.Triangles().begin(), canvas.Triangles().end());
  canvas.Reset();
  static const IconClip diamond{{4, 4, 16, 16}, 8};  // a circle of radius 8 about the centre
  canvas.DrawIconTransformed(layered, box, kTint, {.Clip = &diamond});
  ASSERT_GT(canvas.Triangles().size(), plain.size());
  // The box doubles icon units, so the clip is a circle of radius 16 about (24, 24) and these
  // points lie inside it. The first is (12.5, 10.5) in icon units, 0.475 along the ramp.
  for (const Point p : {Point{25, 21}, Point{14, 20}, Point{30, 35}, Point{38, 24}}) {
    SCOPED_TRACE(::testing::Message() << p.X << "," << p.Y);
    Color want, got;
    ASSERT_TRUE(testing::ColourAt(plain, p, want));
    ASSERT_TRUE(testing::ColourAt(canvas.Triangles(), p, got));
    EXPECT_NEAR(got.Red, want.Red, 1e-4);
    EXPECT_NEAR(got.Blue, want.Blue, 1e-4);
    EXPECT_NEAR(got.Alpha, want.Alpha, 1e-4);
  }
  // (6, 6) is inside the blob, which spans 4 to 44 here, but about 25 from the circle's centre.
  Color outside;
  EXPECT_FALSE(testing::ColourAt(canvas.Triangles(), {6, 6}, outside)) << "cut away";
}

}  // namespace
}  // namespace nodra::gfx

/*
 * Drives a Canvas through its drawing calls and reads back the lists it records, to pin down the
 * rules for snapping, ordering, clipping, storage and text comparison. A frame starts with Reset,
 * which empties the clip and layer stacks and restarts the order numbers at 1; records then take
 * the clip, layer and number in force when they are drawn. Trim comes after recording and lets go
 * of what earlier frames left in the slots. The text tests also put BeginFrame and EndFrame around
 * the drawing, because they ask by frame epoch whether the texts are still those of an earlier
 * frame.
 */
#include "nodra/gfx/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nodra/gfx/gfx_testutil.h"

namespace nodra::gfx {
namespace {

// Compares field by field, so a failure names the side that is off; the tolerance absorbs float
// results such as 4/3 that have no exact value.
void ExpectRectNear(Rect got, Rect want) {
  EXPECT_NEAR(got.X, want.X, 1e-4);
  EXPECT_NEAR(got.Y, want.Y, 1e-4);
  EXPECT_NEAR(got.Width, want.Width, 1e-4);
  EXPECT_NEAR(got.Height, want.Height, 1e-4);
}

// The byte count is passed apart from the size and stride so that a case can ask for a buffer that
// is too short. Each call makes its own zeroed buffer with one owner, which lets the trim tests
// count owners.
Bitmap MakeBitmap(int width, int height, int stride, size_t bytes) {
  Bitmap b;
  b.Pix = std::make_shared<const std::vector<uint8_t>>(bytes);
  b.Width = width;
  b.Height = height;
  b.Stride = stride;
  return b;
}

// ---- snapping ----

TEST(SnapTest, Cases) {
  // kFill and kRounded read the box back from the recorded rectangle, while kSnapBox checks the
  // returned box and records nothing.
  enum class Op { kFill, kRounded, kSnapBox };
  struct Case {
    const char* name;
    Op op;
    float scale;
    Rect in;
    float radius;
    Rect want;
  };
  // Two cases by hand at scale 1.5. The fill {1, 1, 10, 10}: its left edge gives floor(1.5 + 0.5)
  // = 2 and its right edge floor(16.5 + 0.5) = 17 device pixels, so it starts at 2 / 1.5 = 4/3 and
  // is 15 / 1.5 = 10 wide. The rounded 0.2 box: its width gives floor(0.3 + 0.5) = 0, which is
  // raised to one device pixel, 2/3. A box with no area, or a scale of 0, comes back as it went
  // in.
  const Case cases[] = {
      // Thin widths (at most 2) snap like borders.
      {"fill thin width", Op::kFill, 2, {10.3f, 0, 0.5f, 20}, 0, {10.5f, 0, 0.5f, 20}},
      // Wider boxes snap both edges: 10.3 -> 10.5, 15.4 -> 15.5.
      {"fill edges", Op::kFill, 2, {10.3f, 0, 5.1f, 20}, 0, {10.5f, 0, 5.0f, 20}},
      {"fill thin below a pixel", Op::kFill, 2, {0, 0, 0.2f, 20}, 0, {0, 0, 0.5f, 20}},
      {"fill 1.5", Op::kFill, 1.5f, {1, 1, 10, 10}, 0, {4 / 3.0f, 4 / 3.0f, 10, 10}},
      {"rounded keeps a pixel",
       Op::kSnapBox,
       1.5f,
       {10, 10, 0.2f, 0.2f},
       4,
       {10, 10, 2 / 3.0f, 2 / 3.0f}},
      {"square collapses", Op::kSnapBox, 1.5f, {10, 10, 0.2f, 0.2f}, 0, {10, 10, 0, 0}},
      // SnapBox is never thin: a 1-wide square box snaps by its edges.
      {"snapbox not thin", Op::kSnapBox, 2, {10.3f, 0, 0.2f, 20}, 0, {10.5f, 0, 0, 20}},
      {"rounded fill", Op::kRounded, 2, {10.3f, 0.2f, 5.1f, 5.3f}, 3, {10.5f, 0, 5, 5.5f}},
      {"scale 0 fill", Op::kFill, 0, {10.3f, 0.1f, 0.5f, 20}, 0, {10.3f, 0.1f, 0.5f, 20}},
      {"scale 0 snapbox", Op::kSnapBox, 0, {10.3f, 0.1f, 0.2f, 0.2f}, 4, {10.3f, 0.1f, 0.2f, 0.2f}},
      {"empty box unchanged", Op::kFill, 2, {10.3f, 0.1f, 0, 20}, 0, {10.3f, 0.1f, 0, 20}},
      {"negative height unchanged", Op::kSnapBox, 2, {10.3f, 0.1f, 5, -1}, 0, {10.3f, 0.1f, 5, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    canvas.Reset();
    canvas.SetPixelScale(c.scale);
    Rect got;
    switch (c.op) {
      case Op::kFill:
        canvas.Fill(c.in, kRed);
        ASSERT_EQ(canvas.Rectangles().size(), 1u);
        got = canvas.Rectangles()[0].Bounds;
        break;
      case Op::kRounded:
        canvas.Rounded(c.in, c.radius, kRed);
        ASSERT_EQ(canvas.Rectangles().size(), 1u);
        got = canvas.Rectangles()[0].Bounds;
        // Only the box is snapped; the radius is recorded as given.
        EXPECT_EQ(canvas.Rectangles()[0].Radius, c.radius);
        break;
      case Op::kSnapBox:
        got = canvas.SnapBox(c.in, c.radius);
        break;
    }
    ExpectRectNear(got, c.want);
  }
}

TEST(SnapTest, FreeFunctions) {
  struct Case {
    // Edge and border are the results wanted from SnapEdge and SnapBorderWidth for the same value,
    // which part ways on small values: 0.1 at scale 2 is edge 0 but border 0.5.
    float value, scale, edge, border;
  };
  const Case cases[] = {
      {3, 0, 3, 3},                      // nothing snaps at scale 0
      {-1, 2, -1, 0},                    // a border of no width is 0
      {1.4f, 1.5f, 4 / 3.0f, 4 / 3.0f},  // floor(2.101) / 1.5
      {0.1f, 2, 0, 0.5f},                // a border is never below one device pixel
      {0.25f, 2, 0.5f, 0.5f},            // halves go up
      {1.9995f, 1, 2, 2},                // whole device pixels within 0.001 keep their count
      {1.0f / 3, 3, 1 / 3.0f, 1 / 3.0f},
  };
  // The border's allowance shows at 1.9995 and scale 1: floor(1.9995 + 0.001) = 2, where a bare
  // floor would give 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " at " << c.scale);
    EXPECT_NEAR(SnapEdge(c.value, c.scale), c.edge, 1e-5);
    EXPECT_NEAR(SnapBorderWidth(c.value, c.scale), c.border, 1e-5);
  }
}

// The snapping rules written out plainly, against which the canvas's own
// (vectorised) snapping is checked bit for bit.
float RefEdge(float v, float s) {
  // The product of two floats is exact in double, so the only roundings before the floor come from
  // adding 0.5. Halves go up on both sides of zero: -2.5 at scale 1 becomes -2, where std::round
  // would give -3. The division is done in float, which matters because results are compared bit
  // for bit.
  return static_cast<float>(std::floor(static_cast<double>(v) * s + 0.5)) / s;
}
float RefBorder(float w, float s) {
  // The 0.001 lets a width that scales to just under a whole count keep that count, and the
  // maximum with 1 keeps a thin line from vanishing.
  return static_cast<float>(std::max(std::floor(static_cast<double>(w) * s + 0.001), 1.0)) / s;
}
// Snaps one axis, giving start and length. The thin rule is tried first, so it also wins for
// rounded boxes.
std::pair<float, float> RefSpan(float p, float l, bool rounded, bool thin, float s) {
  if (thin && l <= 2) return {RefEdge(p, s), RefBorder(l, s)};
  // A rounded box snaps its length by itself, so its size doesn't depend on where it stands. At
  // scale 1, start 0.4 and length 3.2 give length 3 here but 4 by the square rule below, whose
  // edges land on 0 and 4.
  if (rounded) return {RefEdge(p, s), std::max(RefEdge(l, s), 1 / s)};
  float start = RefEdge(p, s);
  // Snapping the far edge rather than the length makes square boxes that share an edge still share
  // it afterwards. The sum p + l is rounded to float before RefEdge widens it, and that rounding
  // is part of the expected bits.
  return {start, RefEdge(p + l, s) - start};
}

// Stricter than ==, which takes 0 and minus zero as equal. Comparing the bytes relies on Rect
// having no padding.
bool SameBits(Rect a, Rect b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(SnapTest, MatchesThePlainRulesBitForBit) {
  // The fixed seed repeats the same boxes on each run with a given standard library, so the index
  // printed on failure is enough to find the box again.
  std::mt19937 rng(7);
  const float scales[] = {1, 1.25f, 1.5f, 1.75f, 2, 2.5f, 3, 0.75f, 1.1f};
  // Lengths from tiny fall on both sides of the thin limit of 2, and negative positions tell floor
  // from truncation.
  std::uniform_real_distribution<float> pos(-3000, 3000), len(0.01f, 40), tiny(0, 3);
  for (int i = 0; i < 20000; ++i) {
    float s = scales[i % std::size(scales)];
    // A braced list is evaluated left to right, so the draws from rng have a fixed order; as
    // function arguments they would not.
    Rect b{pos(rng), pos(rng), i % 3 ? len(rng) : tiny(rng), i % 5 ? len(rng) : tiny(rng)};
    if (i % 7 == 0) b.X = std::round(b.X * 2) / 2;  // halves, where rounding ties
    // Even the smallest scale, 0.75, gives 2.25e9, above the 32-bit signed maximum of about
    // 2.147e9. Floats are 256 apart here, so adding a width of up to 40 leaves the position
    // unchanged and a square box that isn't thin snaps to width 0.
    if (i % 11 == 0) b.X = 3e9f;                    // beyond 32-bit integers after scaling
    float radius = i % 2 ? 4.0f : 0.0f;
    // The drawing call applies the thin rule, and a radius of 0 passed to Rounded must snap just
    // as a square box does.
    auto [x, w] = RefSpan(b.X, b.Width, radius > 0, true, s);
    auto [y, h] = RefSpan(b.Y, b.Height, radius > 0, true, s);
    Canvas canvas;
    canvas.Reset();
    canvas.SetPixelScale(s);
    canvas.Rounded(b, radius, kRed);
    ASSERT_TRUE(SameBits(canvas.Rectangles()[0].Bounds, Rect{x, y, w, h}))
        << i << ": " << b.X << " " << b.Y << " " << b.Width << " " << b.Height << " at " << s;
    // SnapBox is checked on the same box with the thin rule off, so a short side may collapse to 0
    // when square but keeps one device pixel when rounded.
    auto [bx, bw] = RefSpan(b.X, b.Width, radius > 0, false, s);
    auto [by, bh] = RefSpan(b.Y, b.Height, radius > 0, false, s);
    ASSERT_TRUE(SameBits(canvas.SnapBox(b, radius), Rect{bx, by, bw, bh})) << i;
  }
}

TEST(SnapTest, PixelScaleReadsTwoWhileUnset) {
  Canvas canvas;
  EXPECT_EQ(canvas.PixelScale(), 2);
  canvas.SetPixelScale(-1);
  EXPECT_EQ(canvas.PixelScale(), 2);
  // Snapping sees the stored value: nothing snaps at -1.
  canvas.Reset();
  canvas.Fill({10.3f, 0, 5.1f, 20}, kRed);
  // At the scale of 2 that PixelScale reports, the left edge would have moved to 10.5. The
  // getter's fallback is therefore no guide to whether boxes will snap.
  EXPECT_EQ(canvas.Rectangles()[0].Bounds, (Rect{10.3f, 0, 5.1f, 20}));
  canvas.SetPixelScale(1.25f);
  EXPECT_EQ(canvas.PixelScale(), 1.25f);
}

// ---- order and recording ----

TEST(RecordTest, OrderRunsAcrossTheListsFromOne) {
  Canvas canvas;
  Bitmap bitmap = MakeBitmap(4, 4, 16, 64);
  // The second pass shows that Reset starts the numbers at 1 again and leaves no records of the
  // first pass in the lists.
  for (int frame = 0; frame < 2; ++frame) {
    canvas.Reset();
    canvas.Fill({0, 0, 10, 10}, kRed);                                             // 1
    canvas.Shadow({0, 0, 10, 10}, 2, {0, 1, 4, 0}, kBlue);                         // 2
    canvas.AppendTriangle({.Points = {{{0, 0}, {1, 0}, {0, 1}}}, .Color = kRed});  // 3
    canvas.DrawBitmap(bitmap, {0, 0, 4, 4});                                       // 4
    canvas.Rounded({0, 0, 10, 10}, 3, kBlue);                                      // 5
    canvas.NativeView(7, {0, 0, 5, 5});                                            // no number
    // Nothing of this triangle can be seen, yet it uses up number 6, so gaps in the numbers are
    // normal and must not be read as lost records.
    canvas.AppendTriangle({.Points = {{{0, 0}, {1, 0}, {0, 1}}}, .Color = {1, 1, 1, 0}});  // 6
    canvas.Fill({0, 0, 1, 1}, kRed);                                                       // 7
    ASSERT_EQ(canvas.Rectangles().size(), 3u);
    EXPECT_EQ(canvas.Rectangles()[0].Order, 1u);
    EXPECT_EQ(canvas.Shadows()[0].Order, 2u);
    ASSERT_EQ(canvas.Triangles().size(), 1u) << "the invisible triangle is dropped";
    EXPECT_EQ(canvas.Triangles()[0].Order, 3u);
    EXPECT_EQ(canvas.Images()[0].Order, 4u);
    EXPECT_EQ(canvas.Rectangles()[1].Order, 5u);
    EXPECT_EQ(canvas.Rectangles()[2].Order, 7u) << "the dropped triangle drew a number";
    ASSERT_EQ(canvas.NativeViews().size(), 1u);
  }
}

// Unlike the invisible triangle above, a bitmap that fails its checks leaves the counter alone, so
// the fill after it gets number 1.
TEST(RecordTest, ARejectedBitmapDrawsNoNumber) {
  struct Case {
    const char* name;
    Bitmap bitmap;
    Rect source;
    Rect bounds;
  };
  // A bitmap needs Stride * (Height - 1) + 4 * Width bytes: 16 * 3 + 16 = 64 for the 4 by 4 one,
  // so 63 is one short. With the huge stride the sum is 2^60 + 4, whose low 32 bits are just 4,
  // and a 32-bit sum would accept the 64 bytes. A source that starts at x = 4 only touches the
  // bitmap's right edge and counts as outside.
  const Case cases[] = {
      {"no width", MakeBitmap(0, 4, 16, 64), {0, 0, 4, 4}, {0, 0, 4, 4}},
      {"stride too small", MakeBitmap(4, 4, 15, 64), {0, 0, 4, 4}, {0, 0, 4, 4}},
      {"too few bytes", MakeBitmap(4, 4, 16, 63), {0, 0, 4, 4}, {0, 0, 4, 4}},
      {"no pixels", Bitmap{.Width = 1, .Height = 1, .Stride = 4}, {0, 0, 1, 1}, {0, 0, 4, 4}},
      {"empty bounds", MakeBitmap(4, 4, 16, 64), {0, 0, 4, 4}, {0, 0, 0, 4}},
      {"source outside", MakeBitmap(4, 4, 16, 64), {4, 0, 4, 4}, {0, 0, 4, 4}},
      {"source above", MakeBitmap(4, 4, 16, 64), {0, -8, 4, 4}, {0, 0, 4, 4}},
      // 4*W + Stride*(H-1) is far beyond 32 bits; it must not wrap into a small count.
      {"huge stride", MakeBitmap(1, 0x40000001, 0x40000000, 64), {0, 0, 1, 1}, {0, 0, 4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    canvas.Reset();
    canvas.DrawBitmapRegion(c.bitmap, c.source, c.bounds);
    canvas.Fill({0, 0, 1, 1}, kRed);
    EXPECT_TRUE(canvas.Images().empty());
    EXPECT_EQ(canvas.Rectangles()[0].Order, 1u);
  }
}

TEST(RecordTest, BitmapSourceIsClampedAndShadingRecorded) {
  Canvas canvas;
  canvas.Reset();
  Bitmap bitmap = MakeBitmap(4, 3, 20, 4 * 4 + 20 * 2);  // the last row needs only 4*Width
  // The source covers x from -2 to 8 and y from 1 to 11, which the 4 by 3 bitmap cuts to {0, 1, 4,
  // 2}. The bounds aren't cut along with it, so what remains of the source belongs to the whole
  // target box. A negative radius becomes 0, and the fade is held between 0 and 1.
  canvas.DrawBitmapShaded(bitmap, {-2, 1, 10, 10}, {5, 5, 8, 8}, -3, 1.5f);
  canvas.DrawBitmapShaded(bitmap, {0, 0, 1, 1}, {5, 5, 8, 8}, 2, -1);
  ASSERT_EQ(canvas.Images().size(), 2u);
  const Image& a = canvas.Images()[0];
  EXPECT_EQ(a.Source, (Rect{0, 1, 4, 2}));
  EXPECT_EQ(a.Bounds, (Rect{5, 5, 8, 8}));
  EXPECT_EQ(a.Radius, 0);
  EXPECT_EQ(a.Fade, 1);
  EXPECT_EQ(a.Bitmap.Pix, bitmap.Pix) << "the pixels are shared, not copied";
  EXPECT_FALSE(a.Texture);
  EXPECT_FALSE(a.Backdrop);
  EXPECT_FALSE(a.DevicePixels);
  EXPECT_EQ(canvas.Images()[1].Radius, 2);
  EXPECT_EQ(canvas.Images()[1].Fade, 0);
}

TEST(RecordTest, ShadowsAndElevation) {
  struct Case {
    const char* name;
    ShadowLevel level;
    float fade;
    // The alphas wanted, one for each recorded shadow in order; an empty list means that nothing
    // is recorded.
    std::vector<float> alphas;
  };
  // The fade multiplies the level's own alpha, so half of 0.1 gives 0.05, and a fade of 2 acts as
  // 1. A level of 5 yields no shadows, and neither does a fade of 0.
  const Case cases[] = {
      {"level 0", ShadowLevel::kNone, 1, {}},
      {"level 1", ShadowLevel::kLevel1, 1, {0.05f}},
      {"level 2", ShadowLevel::kLevel2, 1, {0.1f, 0.1f}},
      {"level 4", ShadowLevel::kLevel4, 1, {0.1f, 0.1f}},
      {"level 5", ShadowLevel{5}, 1, {}},
      {"fade above 1", ShadowLevel::kLevel2, 2, {0.1f, 0.1f}},
      {"half fade", ShadowLevel::kLevel2, 0.5f, {0.05f, 0.05f}},
      {"no fade", ShadowLevel::kLevel2, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    canvas.Reset();
    canvas.ElevateFaded(c.level, {0, 0, 20, 20}, 4, c.fade);
    // Stops here on a wrong count, since the loop below indexes the shadows by the expected list.
    ASSERT_EQ(canvas.Shadows().size(), c.alphas.size());
    for (size_t i = 0; i < c.alphas.size(); ++i) {
      EXPECT_NEAR(canvas.Shadows()[i].Color.Alpha, c.alphas[i], 1e-6);
      EXPECT_EQ(canvas.Shadows()[i].Color.Red, 0);
      EXPECT_EQ(canvas.Shadows()[i].Radius, 4);
    }
  }
  Canvas canvas;
  canvas.Reset();
  canvas.Elevate(ShadowLevel::kLevel3, {0, 0, 20, 20}, 4);
  ASSERT_EQ(canvas.Shadows().size(), 2u);
  EXPECT_EQ(canvas.Shadows()[0].Style, (ShadowStyle{0, 4, 6, -1}));
  EXPECT_EQ(canvas.Shadows()[1].Style, (ShadowStyle{0, 2, 4, -2}));
  // Degenerate shadows are never recorded.
  canvas.Shadow({0, 0, 20, 20}, 0, {0, 0, 0, 5}, kRed);
  canvas.Shadow({0, 0, 20, 20}, 0, {0, 0, 2, 0}, {1, 0, 0, 0});
  canvas.Shadow({0, 0, 0, 20}, 0, {0, 0, 2, 0}, kRed);
  // Still the two from Elevate. The three calls above fail for one reason each: a third style
  // value of 0, a colour with alpha 0, and a box without width.
  EXPECT_EQ(canvas.Shadows().size(), 2u);
}

// The extent is the third value, plus the fourth when it is positive, plus the larger of the first
// two taken without sign. So {1, 0, 2, -4} gives 2 + 0 + 1 = 3, the negative value not shrinking
// it. A third value of 0 gives 0 whatever the rest, in line with such shadows not being recorded.
TEST(RecordTest, ShadowExtent) {
  EXPECT_EQ((ShadowStyle{3, -5, 0, 4}.Extent()), 0);
  EXPECT_EQ((ShadowStyle{3, -5, 2, 4}.Extent()), 2 + 4 + 5);
  EXPECT_EQ((ShadowStyle{1, 0, 2, -4}.Extent()), 3);
}

TEST(RecordTest, RoundedBorder) {
  Canvas canvas;
  canvas.Reset();
  canvas.SetPixelScale(2);
  // The border is two filled rectangles: the outline colour over the whole box, then the fill
  // colour over the box inset by the snapped width. Their order matters, as the second has to
  // cover the middle of the first.
  canvas.RoundedBorder({0, 0, 20, 10}, 4, 1.2f, kRed, kBlue);
  ASSERT_EQ(canvas.Rectangles().size(), 2u);
  EXPECT_EQ(canvas.Rectangles()[0].Color, kRed);
  EXPECT_EQ(canvas.Rectangles()[0].Bounds, (Rect{0, 0, 20, 10}));
  // The width snaps to whole device pixels: floor(2.4 + 0.001) / 2 = 1.
  EXPECT_EQ(canvas.Rectangles()[1].Bounds, (Rect{1, 1, 18, 8}));
  // The inner radius is the outer one less the snapped width, 4 - 1 = 3, so both corners bend
  // around the same centre.
  EXPECT_EQ(canvas.Rectangles()[1].Radius, 3);
  EXPECT_EQ(canvas.Rectangles()[1].Color, kBlue);

  canvas.Reset();
  // Insetting by 3 on both sides leaves 6 - 2 * 3 = 0 of the width, so only the outline rectangle
  // remains.
  canvas.RoundedBorder({0, 0, 6, 20}, 2, 3, kRed, kBlue);
  ASSERT_EQ(canvas.Rectangles().size(), 1u) << "too narrow for a fill";
  EXPECT_EQ(canvas.Rectangles()[0].Color, kRed);

  canvas.Reset();
  // An invisible fill couldn't hide the outline colour beneath it, so the two-rectangle scheme
  // doesn't serve here and no rectangle is recorded.
  canvas.RoundedBorder({0, 0, 20, 20}, 2, 3, kRed, Color{});
  EXPECT_TRUE(canvas.Rectangles().empty()) << "an all-zero fill draws the outline ring only";
}

TEST(RecordTest, NativeViewsAndTriangles) {
  Canvas canvas;
  canvas.Reset();
  canvas.PushLayer(4);
  canvas.Clip({0, 0, 50, 50});
  // A view with ID 0 and a view without area are both ignored, which leaves the third call as the
  // only record.
  canvas.NativeView(0, {0, 0, 5, 5});
  canvas.NativeView(3, {0, 0, 0, 5});
  canvas.NativeView(3, {1, 2, 3, 4});
  ASSERT_EQ(canvas.NativeViews().size(), 1u);
  EXPECT_EQ(canvas.NativeViews()[0].ID, 3u);
  EXPECT_EQ(canvas.NativeViews()[0].Layer, 4);
  EXPECT_TRUE(canvas.NativeViews()[0].HasClip);

  auto coverage = std::make_shared<const StrokeCoverage>();
  // Layer and Order are set to values the canvas must overwrite, while EdgeMask and Coverage must
  // come through unchanged. The plain colour has alpha 0, so only the second shade colour, at 0.5,
  // makes the triangle visible.
  Triangle shaded{.Points = {{{0, 0}, {1, 0}, {0, 1}}},
                  .Color = {1, 0, 0, 0},
                  .Shade = {{{0, 0, 0, 0}, {0, 1, 0, 0.5f}}},
                  .Shaded = true,
                  .Layer = 99,
                  .EdgeMask = 7,
                  .Coverage = coverage,
                  .Order = 1234};
  canvas.AppendTriangle(shaded);
  ASSERT_EQ(canvas.Triangles().size(), 1u) << "a visible shade keeps it";
  const Triangle& t = canvas.Triangles()[0];
  EXPECT_EQ(t.Layer, 4);
  // The triangle gets number 1 although a native view was recorded before it, because views take
  // no order number.
  EXPECT_EQ(t.Order, 1u);
  EXPECT_EQ(t.EdgeMask, 7);
  EXPECT_EQ(t.Coverage, coverage);
  EXPECT_EQ(t.ClipOf, (Rect{0, 0, 50, 50}));
  // With the plain colour and both shade colours at alpha 0, nothing is left to see and the
  // triangle is dropped.
  shaded.Shade[1].Alpha = 0;
  canvas.AppendTriangle(shaded);
  EXPECT_EQ(canvas.Triangles().size(), 1u);
}

// ---- stacks ----

TEST(StackTest, Sequences) {
  enum class Op { kClip, kClipRounded, kUnclip, kOverlay, kPopOverlay, kLayer, kPopLayer, kFill };
  struct Step {
    Op op;
    Rect rect = {};
    uint16_t layer = 0;
  };
  // The flag tells two cases apart that share an empty rectangle: false means no clip is in force,
  // true with an empty clip means everything is clipped away.
  struct Want {
    bool has;
    Rect clip;
    uint16_t layer;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Want> fills;  // what each kFill recorded
  };
  // Chosen for easy intersections: a and b share {50, 50, 50, 50}, far touches neither, and r lies
  // inside a.
  const Rect a{0, 0, 100, 100}, b{50, 50, 100, 100}, far{200, 200, 10, 10}, r{10, 10, 20, 20};
  const Rect wide{-50, -50, 200, 200};  // the fill stays in its middle bands
  // An overlay clip works as a floor: Unclip removes clips pushed above it but not the overlay
  // itself, which only PopOverlayClip takes away, along with whatever was still pushed above it.
  // The clips below are hidden meanwhile, not lost, and apply again afterwards. Inside r, {20, 20,
  // 50, 50} is cut to {20, 20, 10, 10}, since r ends at 30.
  const Case cases[] = {
      {"unclipped", {{Op::kFill}}, {{false, {}, 0}}},
      {"intersection",
       {{Op::kClip, a}, {Op::kClip, b}, {Op::kFill}, {Op::kUnclip}, {Op::kFill}},
       {{true, {50, 50, 50, 50}, 0}, {true, a, 0}}},
      {"disjoint clips clip everything away",
       {{Op::kClip, a}, {Op::kClip, far}, {Op::kFill}},
       {{true, {}, 0}}},
      {"rounded clips act as their box away from the corners",
       {{Op::kClipRounded, wide}, {Op::kFill}},
       {{true, wide, 0}}},
      {"clips above a rounded one and below",
       {{Op::kClip, a},
        {Op::kClipRounded, wide},
        {Op::kClip, b},
        {Op::kFill},
        {Op::kUnclip},
        {Op::kFill},
        {Op::kUnclip},
        {Op::kClip, far},
        {Op::kFill}},
       {{true, {50, 50, 50, 50}, 0}, {true, a, 0}, {true, {}, 0}}},
      {"overlay replaces the clips below",
       {{Op::kClip, a},
        {Op::kOverlay, r},
        {Op::kFill},
        {Op::kUnclip},
        {Op::kFill},
        {Op::kPopOverlay},
        {Op::kFill}},
       {{true, r, 0}, {true, r, 0}, {true, a, 0}}},
      {"clips inside an overlay",
       {{Op::kClip, a},
        {Op::kOverlay, r},
        {Op::kClip, {20, 20, 50, 50}},
        {Op::kFill},
        {Op::kUnclip},
        {Op::kUnclip},
        {Op::kFill}},
       {{true, {20, 20, 10, 10}, 0}, {true, r, 0}}},
      {"popping an overlay drops the clips above it",
       {{Op::kOverlay, r}, {Op::kClip, a}, {Op::kClip, b}, {Op::kPopOverlay}, {Op::kFill}},
       {{false, {}, 0}}},
      {"empty pops do nothing",
       {{Op::kUnclip}, {Op::kPopOverlay}, {Op::kPopLayer}, {Op::kFill}},
       {{false, {}, 0}}},
      {"layers",
       {{Op::kLayer, {}, 3},
        {Op::kLayer, {}, 65535},
        {Op::kFill},
        {Op::kPopLayer},
        {Op::kFill},
        {Op::kPopLayer},
        {Op::kPopLayer},
        {Op::kFill}},
       {{false, {}, 65535}, {false, {}, 3}, {false, {}, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    canvas.Reset();
    std::vector<std::pair<Rect, bool>> bounds;
    for (const Step& s : c.steps) {
      switch (s.op) {
        case Op::kClip:
          canvas.Clip(s.rect);
          break;
        case Op::kClipRounded:
          canvas.ClipRounded(s.rect, 5);
          break;
        case Op::kUnclip:
          canvas.Unclip();
          break;
        case Op::kOverlay:
          canvas.PushOverlayClip(s.rect);
          break;
        case Op::kPopOverlay:
          canvas.PopOverlayClip();
          break;
        case Op::kLayer:
          canvas.PushLayer(s.layer);
          break;
        case Op::kPopLayer:
          canvas.PopLayer();
          break;
        case Op::kFill:
          // The fill is recorded even when the clip leaves nothing of it, so the number of
          // rectangles equals the number of kFill steps.
          canvas.Fill({0, 0, 5, 5}, kRed);
          // Read at once, because later steps change the stack; the entries thus line up with the
          // recorded fills and must agree with them.
          bounds.push_back(canvas.ClipBounds());
          break;
      }
    }
    ASSERT_EQ(canvas.Rectangles().size(), c.fills.size());
    for (size_t i = 0; i < c.fills.size(); ++i) {
      SCOPED_TRACE(i);
      const Rectangle& got = canvas.Rectangles()[i];
      EXPECT_EQ(got.HasClip, c.fills[i].has);
      EXPECT_EQ(got.ClipOf, c.fills[i].clip);
      EXPECT_EQ(got.Layer, c.fills[i].layer);
      EXPECT_EQ(bounds[i].first, c.fills[i].clip);
      EXPECT_EQ(bounds[i].second, c.fills[i].has);
    }
  }
}

// The layer and both clips are left pushed, so only Reset can have removed them before the second
// fill.
TEST(StackTest, ResetEmptiesTheStacks) {
  Canvas canvas;
  canvas.Reset();
  canvas.PushLayer(2);
  canvas.Clip({0, 0, 1, 1});
  canvas.PushOverlayClip({0, 0, 2, 2});
  canvas.Fill({0, 0, 1, 1}, kRed);
  canvas.Reset();
  canvas.Fill({0, 0, 1, 1}, kRed);
  ASSERT_EQ(canvas.Rectangles().size(), 1u);
  EXPECT_FALSE(canvas.Rectangles()[0].HasClip);
  EXPECT_EQ(canvas.Rectangles()[0].Layer, 0);
  EXPECT_EQ(canvas.Rectangles()[0].Order, 1u);
}

// ---- trim ----

class TrimTest : public testing::Test {
 protected:
  // Each bitmap has pixels of its own with bitmaps_ as their one owner, so a use count above 1
  // means that the canvas still holds them. The 4 bytes are just enough for one pixel, or the
  // canvas would reject the bitmap.
  TrimTest() {
    for (int i = 0; i < 50; ++i) bitmaps_.push_back(MakeBitmap(1, 1, 4, 4));
  }
  void Frame(int images) {
    // Records a frame but leaves out Trim, so that a test can look at the slots before and after
    // it.
    canvas_.Reset();
    for (int i = 0; i < images; ++i) canvas_.DrawBitmap(bitmaps_[i], {0, 0, 1, 1});
    canvas_.HitWithOptions(ID{Scope{2}, Name{1}}, {0, 0, 1, 1}, "a label long enough to allocate",
                           {.TextSelection = selection_});
  }
  // Indexes of the bitmaps whose pixels the canvas still holds.
  std::vector<int> Held() const {
    std::vector<int> held;
    for (int i = 0; i < 50; ++i)
      if (bitmaps_[i].Pix.use_count() > 1) held.push_back(i);
    return held;
  }
  static std::vector<int> Range(int from, int to) {
    // The end is left out, so Range(0, 0) is the empty list.
    std::vector<int> r;
    for (int i = from; i < to; ++i) r.push_back(i);
    return r;
  }
  Canvas canvas_;
  std::vector<Bitmap> bitmaps_;
  // The fixture holds one reference and each hit still kept by the canvas adds another, which
  // gives the counts of 2 and 3 in the tests.
  std::shared_ptr<const TextSelection> selection_ = std::make_shared<const TextSelection>();
};

TEST_F(TrimTest, ReleasesWhatEarlierFramesLeft) {
  Frame(50);
  canvas_.Trim();
  // Reset shortens the lists without clearing the slots. The ten new images reuse the first slots,
  // and slots 10 to 49 still refer to the pixels of the first frame.
  Frame(10);
  EXPECT_EQ(Held(), Range(0, 50)) << "the slots past the length hold on until Trim";
  canvas_.Trim();
  EXPECT_EQ(Held(), Range(0, 10));
  // One owner is the fixture, the other this frame's hit; the first frame's hit is no longer held.
  EXPECT_EQ(selection_.use_count(), 2);
  Frame(0);
  canvas_.Trim();
  EXPECT_EQ(Held(), Range(0, 0));
}

TEST_F(TrimTest, KeptFrameHoldsOneFrameMore) {
  // The previous frame has to stay readable, so Trim can release a frame's leftovers only one
  // frame later than in the test above.
  canvas_.KeepPrevious();
  Frame(50);
  canvas_.Trim();
  Frame(10);
  canvas_.Trim();
  EXPECT_EQ(Held(), Range(0, 50)) << "the previous frame is still readable";
  EXPECT_EQ(selection_.use_count(), 3);
  // Now both the current and the previous frame have ten images, so nothing needs the other forty
  // any more.
  Frame(10);
  canvas_.Trim();
  EXPECT_EQ(Held(), Range(0, 10));
  EXPECT_EQ(selection_.use_count(), 3) << "one hit in each of the two frames";
}

// One frame fills 10 000 rectangles and the next only 100; Trim should then give up the large
// storage instead of carrying it along.
TEST_F(TrimTest, ShrinksAfterAPeak) {
  Frame(0);
  for (int i = 0; i < 10000; ++i) canvas_.Fill({0, 0, 1, 1}, kRed);
  canvas_.Trim();
  Frame(0);
  for (int i = 0; i < 100; ++i) canvas_.Fill({0, 0, 1, 1}, kRed);
  // This pointer is only compared and must not be read after Trim, which may free the storage it
  // points into.
  const Rectangle* before = canvas_.Rectangles().data();
  canvas_.Trim();
  EXPECT_NE(canvas_.Rectangles().data(), before) << "moved to smaller storage";
  EXPECT_EQ(canvas_.Rectangles().size(), 100u);
  // The last record survives the move whole. Its number is 100 although Frame recorded a hit
  // first, so hits take no order number.
  EXPECT_EQ(canvas_.Rectangles()[99].Order, 100u);
}

// Tree never gives null in this sequence: the first call makes one, later calls return the same
// one, SetTree replaces it, and SetTree with null is ignored rather than clearing it.
TEST(CanvasTest, TreeIsMadeOnceAndKeptAgainstNone) {
  Canvas canvas;
  auto first = canvas.Tree();
  ASSERT_TRUE(first);
  EXPECT_EQ(canvas.Tree(), first);
  auto other = std::make_shared<Tree>();
  canvas.SetTree(other);
  EXPECT_EQ(canvas.Tree(), other);
  canvas.SetTree(nullptr);
  EXPECT_EQ(canvas.Tree(), other);
}

// ---- text change tracking ----

// One frame of the tracking tests.
void TrackedFrame(Canvas& c, const std::function<void(Canvas&)>& paint) {
  // Reset comes before BeginFrame, and the painting stays between BeginFrame and EndFrame; the
  // tests ask their questions after EndFrame.
  c.Reset();
  c.BeginFrame();
  paint(c);
  c.EndFrame();
}

// A frame, then a second one as each case draws it: the canvas answers
// "unchanged since the first" only when the second's texts are the first's,
// in a canvas of one set of lists and in one keeping the previous frame.
TEST(TextTrackingTest, UnchangedOnlyWhenEveryTextIsTheLastFramesOwn) {
  const TextStyle plain{.Size = 12, .Color = {0, 0, 0, 1}};
  // Makes a painter of three labels of which only the middle one varies. The inner lambda copies
  // its captures because it outlives this call; the text is a view, which is fine for the literals
  // passed here.
  const auto labels = [&](std::string_view second, Rect at, TextStyle style) {
    return [=](Canvas& c) {
      c.Label("one", {0, 0, 50, 20}, plain);
      c.Label(second, at, style);
      c.LabelCenter("three", {0, 40, 50, 20}, plain);
    };
  };
  const auto same = labels("two", {0, 20, 50, 20}, plain);
  TextStyle mono = plain;
  mono.Mono = true;
  TextStyle blue = plain;
  blue.Color = {0, 0, 1, 1};
  struct Case {
    const char* name;
    std::function<void(Canvas&)> first, second;
    bool unchanged;
  };
  // Order numbers are part of the comparison, so a rectangle drawn before the labels changes them
  // while one drawn after doesn't. Minus zero equals zero by value and still counts as a change.
  // The monospace and rewound cases draw equal texts and expect false: a false answer may be
  // overcautious, but a true one must be right.
  const Case cases[] = {
      {"the same labels", same, same, true},
      {"a rectangle after them changes colour",
       [&](Canvas& c) {
         same(c);
         c.Fill({0, 0, 9, 9}, kRed);
       },
       [&](Canvas& c) {
         same(c);
         c.Fill({0, 0, 9, 9}, kBlue);
       },
       true},
      {"a text changed in place", same, labels("TWO", {0, 20, 50, 20}, plain), false},
      {"a text one byte longer", same, labels("two!", {0, 20, 50, 20}, plain), false},
      {"a text moved", same, labels("two", {0, 21, 50, 20}, plain), false},
      {"a text's colour", same, labels("two", {0, 20, 50, 20}, blue), false},
      {"a text at minus zero", same, labels("two", {-0.0f, 20, 50, 20}, plain), false},
      {"a text's clip", same,
       [&](Canvas& c) {
         c.Clip({0, 0, 100, 100});
         same(c);
         c.Unclip();
       },
       false},
      {"a text in another layer", same,
       [&](Canvas& c) {
         c.PushLayer(2);
         same(c);
         c.PopLayer();
       },
       false},
      {"a rectangle before them (other order numbers)", same,
       [&](Canvas& c) {
         c.Fill({0, 0, 9, 9}, kRed);
         same(c);
       },
       false},
      {"the list shrunk", same,
       [&](Canvas& c) {
         c.Label("one", {0, 0, 50, 20}, plain);
       },
       false},
      {"the list grew", same,
       [&](Canvas& c) {
         same(c);
         c.Label("four", {0, 60, 50, 20}, plain);
       },
       false},
      {"a monospace text (its runs are not compared)", labels("two", {0, 20, 50, 20}, mono),
       labels("two", {0, 20, 50, 20}, mono), false},
      {"the same labels after a monospace frame", labels("two", {0, 20, 50, 20}, mono), same,
       false},
      {"the same labels, rewound and recorded again", same,
       [&](Canvas& c) {
         c.Label("one", {0, 0, 50, 20}, plain);
         const gfx::Mark mark = c.Mark();
         c.Label("two", {0, 20, 50, 20}, plain);
         ASSERT_TRUE(c.Rewind(mark));
         c.Label("two", {0, 20, 50, 20}, plain);
         c.LabelCenter("three", {0, 40, 50, 20}, plain);
       },
       false},
  };
  for (const bool keep : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (keep ? " (kept previous)" : ""));
      Canvas c;
      if (keep) c.KeepPrevious();
      TrackedFrame(c, same);  // something else in the slots first
      // Differs from the frames around it in the middle label. When the previous frame is kept,
      // the slots being written need not hold the last frame's texts, so old contents must not
      // pass for a match.
      TrackedFrame(c, labels("zero", {5, 5, 5, 5}, blue));
      TrackedFrame(c, k.first);
      // Taken before the second frame is drawn, since FrameEpoch names the latest frame.
      const uint32_t first = c.FrameEpoch();
      TrackedFrame(c, k.second);
      EXPECT_EQ(c.TextsUnchangedSince(first), k.unchanged);
      std::vector<std::string> values;
      // Copied out as strings, because the next frame records into the canvas's lists again.
      for (const Text& t : c.Texts()) values.push_back(t.Value);
      if (k.unchanged) {
        // A kept record is the whole record.
        TrackedFrame(c, k.second);
        // A third equal frame must still show full texts, even if the canvas skips rewriting what
        // it finds equal, and the answer must hold across two frames, not just one.
        ASSERT_EQ(c.Texts().size(), values.size());
        for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(c.Texts()[i].Value, values[i]);
        EXPECT_TRUE(c.TextsUnchangedSince(first));
      }
    }
  }
}

// Texts past a shorter frame's end are let go of by Trim (their strings
// only); a frame that grows into those slots again shows its own texts and
// counts as changed, whatever the slots held, in both kinds of canvas.
TEST(TextTrackingTest, SlotsReleasedByTrimShowTheirNewTexts) {
  const TextStyle plain{.Size = 12, .Color = {0, 0, 0, 1}};
  // Paints n numbered labels 20 apart. The prefix is only viewed and plain only referenced, so
  // both must outlive the painter.
  const auto texts = [&](int n, std::string_view prefix) {
    return [n, prefix, &plain](Canvas& cv) {
      for (int i = 0; i < n; ++i) {
        cv.Label(std::string(prefix) + std::to_string(i), {0, 20.0f * static_cast<float>(i), 50, 20},
                 plain);
      }
    };
  };
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept previous" : "one set of lists");
    Canvas c;
    if (keep) c.KeepPrevious();
    // Long enough not to fit inside the string object itself, so that Trim has separate storage to
    // release.
    const std::string longer = "a label long enough to hold its own storage ";
    for (int round = 0; round < 3; ++round) {
      TrackedFrame(c, texts(30, longer));
      c.Trim();
      TrackedFrame(c, texts(5, longer));
      c.Trim();
      // The second short frame is for the canvas that keeps its previous frame: only now are both
      // of its frames short, so that Trim can release the slots past the fifth.
      TrackedFrame(c, texts(5, longer));
      c.Trim();
      const uint32_t shorter = c.FrameEpoch();
      // The same labels again, and others, into the released slots.
      const std::string_view again = round == 0 ? std::string_view(longer) : "other ";
      // In round 0 these are the very texts, at the same places, that the slots held before Trim
      // took their strings. A match on the fields left behind would show labels without text, so
      // the slots must be written anew.
      TrackedFrame(c, texts(30, again));
      EXPECT_FALSE(c.TextsUnchangedSince(shorter));
      ASSERT_EQ(c.Texts().size(), 30u);
      for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(c.Texts()[static_cast<size_t>(i)].Value, std::string(again) + std::to_string(i));
        EXPECT_EQ(c.Texts()[static_cast<size_t>(i)].Bounds.Y, 20.0f * static_cast<float>(i));
      }
      c.Trim();
    }
  }
}

TEST(TextTrackingTest, EpochsAndRunsOfEqualFrames) {
  const TextStyle plain{.Size = 12, .Color = {0, 0, 0, 1}};
  Canvas c;
  // No frame has begun yet; 0 therefore stands for no frame, and asking about it below gives
  // false.
  EXPECT_EQ(c.FrameEpoch(), 0u);
  const auto frame = [&](std::string_view text) {
    TrackedFrame(c, [&](Canvas& cv) { cv.Label(text, {0, 0, 50, 20}, plain); });
    return c.FrameEpoch();
  };
  // The frames b, b2 and b3 draw the same text, so the answer is true since b and since b2. It is
  // false since a, whose text differs, and for an epoch that hasn't been reached.
  const uint32_t a = frame("a");
  const uint32_t b = frame("b");
  const uint32_t b2 = frame("b");
  const uint32_t b3 = frame("b");
  EXPECT_FALSE(c.TextsUnchangedSince(0)) << "no frame";
  EXPECT_FALSE(c.TextsUnchangedSince(a));
  EXPECT_TRUE(c.TextsUnchangedSince(b));
  EXPECT_TRUE(c.TextsUnchangedSince(b2));
  EXPECT_FALSE(c.TextsUnchangedSince(b3)) << "the frame itself may still be recording";
  EXPECT_FALSE(c.TextsUnchangedSince(b3 + 1));
  // Recording after the question changes the answer.
  c.Label("more", {0, 20, 50, 20}, plain);
  // The extra label went in after EndFrame and still counts, so an answer holds only until the
  // next recording call.
  EXPECT_FALSE(c.TextsUnchangedSince(b));
  // Texts moved by a presence's transform change the frame and the next.
  c.SetClock([] { return int64_t{0}; });
  // The clock stands still at 0, so the slide never gets past its start and the label stays
  // displaced in both sliding frames.
  const Presence slide{.Motion = {.Duration = 100'000'000, .Easing = Easing::kEaseLinear},
                       .SlideIn = {0, 8}};
  const auto sliding = [&](Canvas& cv) {
    cv.BeginPresence({Scope{4}, Index(1)}, 0, slide, {0, 0});
    cv.Label("b", {0, 0, 50, 20}, plain);
    cv.EndPresence();
  };
  frame("b");
  TrackedFrame(c, sliding);
  const uint32_t slid = c.FrameEpoch();
  EXPECT_NE(c.Texts()[0].Bounds.Y, 0) << "the presence moved the text";
  // Drawn at the same clock reading as the frame before, and yet expected to count as changed:
  // texts moved by a presence are not taken as equal.
  TrackedFrame(c, sliding);
  EXPECT_FALSE(c.TextsUnchangedSince(slid));
  const uint32_t plainAgain = frame("b");
  // Epochs go up by one per frame, so plainAgain - 1 is the second sliding frame. The plain frame
  // after it still counts as changed; only the next plain one matches its predecessor.
  EXPECT_FALSE(c.TextsUnchangedSince(plainAgain - 1));
  frame("b");
  EXPECT_TRUE(c.TextsUnchangedSince(plainAgain));
}

}  // namespace
}  // namespace nodra::gfx

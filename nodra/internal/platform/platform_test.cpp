/*
 * Checks three parts of the platform layer: how a Watermark is normalised, which window edge a
 * point resizes, and when a Frame counts as empty. The watermark tests change one field of a valid
 * value, or set several to their limits, and compare the message or the completed fields. EdgeAt
 * is tested twice, first at chosen boundary points of one window and then against edgeRules, a
 * plain restatement of its rules, over random windows. The tests share only constants and helpers,
 * so they can run in any order.
 */
#include "nodra/internal/platform/platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace nodra::platform {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The messages are compared as whole strings, so a change of wording in NormalizeWatermark has to
// be made here as well.
const char* kLineMsg =
    "watermark: text must be a bounded single line and family name at most 1024 bytes";
const char* kUtf8Msg = "watermark: text must be valid UTF-8 without NUL";
const char* kDimMsg = "watermark: dimensions must be finite and nonnegative";
const char* kFiniteMsg = "watermark: parameters must be finite";
const char* kColorMsg = "watermark: color components must be between 0 and 1";
const char* kWeightMsg =
    "watermark: font weight must be between gfx.WeightLight and gfx.WeightBold";
const char* kLimitMsg = "watermark: text or tile dimensions exceed limits";

// Leaves every field but the text at its default, so a refusal can come only from the text.
Watermark Text(std::string text) {
  Watermark w;
  w.Text = std::move(text);
  return w;
}

TEST(NormalizeWatermarkTest, RefusesWithExactMessages) {
  struct Case {
    const char* name;
    Watermark in;
    const char* want;
  };
  // Applies edit to a copy of an otherwise valid watermark, so that each case has a single reason
  // to be refused.
  auto with = [](auto edit) {
    Watermark w = Text("Draft");
    edit(w);
    return w;
  };
  // Several cases sit one step past a limit whose last good value is accepted by
  // CompletesDefaultsAndKeepsLimits: 16385 bytes of text against 16384, 1025 bytes of family
  // against 1024, size 4097 against 4096, weight -0.41 against -0.4. Strings holding a NUL are
  // built with an explicit length, since the plain constructor would stop at the NUL and the case
  // would test "a" or "x" instead.
  const Case cases[] = {
      {"line feed", Text("a\nb"), kLineMsg},
      {"carriage return", Text("a\rb"), kLineMsg},
      {"text too long", Text(std::string(16385, 'a')), kLineMsg},
      {"family too long", with([](Watermark& w) { w.FontFamily = std::string(1025, 'f'); }),
       kLineMsg},
      {"invalid UTF-8", Text("a\xff"), kUtf8Msg},
      {"NUL in text", Text(std::string("a\0b", 3)), kUtf8Msg},
      {"NUL in family", with([](Watermark& w) { w.FontFamily = std::string("x\0", 2); }), kUtf8Msg},
      {"negative size", with([](Watermark& w) { w.FontSize = -1; }), kDimMsg},
      {"infinite tile", with([](Watermark& w) { w.TileWidth = kInf; }), kDimMsg},
      {"NaN inset", with([](Watermark& w) { w.Insets.Left = kNaN; }), kDimMsg},
      {"NaN angle", with([](Watermark& w) { w.Angle = kNaN; }), kFiniteMsg},
      {"infinite colour", with([](Watermark& w) { w.Color.Red = INFINITY; }), kFiniteMsg},
      {"alpha above 1", with([](Watermark& w) { w.Color.Alpha = 1.5; }), kColorMsg},
      {"negative green", with([](Watermark& w) { w.Color.Green = -0.1; }), kColorMsg},
      {"weight above bold", with([](Watermark& w) { w.FontWeight = 0.5f; }), kWeightMsg},
      {"weight below light", with([](Watermark& w) { w.FontWeight = -0.41f; }), kWeightMsg},
      {"font too large", with([](Watermark& w) { w.FontSize = 4097; }), kLimitMsg},
      {"tile too tall", with([](Watermark& w) { w.TileHeight = 8193; }), kLimitMsg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = NormalizeWatermark(c.in);
    // This must be an ASSERT: the next line reads the error, which exists only when the watermark
    // was refused.
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

TEST(NormalizeWatermarkTest, CompletesDefaultsAndKeepsLimits) {
  // Only the text is set, so the colour, font size and tile size below all come from
  // NormalizeWatermark.
  auto got = NormalizeWatermark(Text("Draft"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Color, (Color{0.5, 0.5, 0.5, 0.12}));
  EXPECT_EQ(got->FontSize, 12);
  EXPECT_EQ(got->TileWidth, 240);
  EXPECT_EQ(got->TileHeight, 180);

  // Every value set here lies exactly on its limit and must pass unchanged. TileHeight is left out
  // on purpose: it still becomes 180 beside a given width of 8192, which shows that defaults are
  // filled in field by field.
  Watermark edge = Text(std::string(16384, 'a'));
  edge.FontFamily = std::string(1024, 'f');
  edge.FontSize = 4096;
  edge.TileWidth = 8192;
  edge.FontWeight = -0.4f;
  edge.Color = {0, 0, 0, 1};  // not all zero: kept
  got = NormalizeWatermark(edge);
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // good result.
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->Color, (Color{0, 0, 0, 1}));
  EXPECT_EQ(got->FontSize, 4096);
  EXPECT_EQ(got->TileWidth, 8192);
  EXPECT_EQ(got->TileHeight, 180);
}

// Without text the other fields are dropped, not merely ignored: the result equals a default
// Watermark even though family, size and colour were set.
TEST(NormalizeWatermarkTest, EmptyTextIsNoWatermark) {
  Watermark w;
  w.FontFamily = "Serif";
  w.FontSize = 30;
  w.Color = {1, 0, 0, 1};
  auto got = NormalizeWatermark(w);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, Watermark{});
}

TEST(EdgeAtTest, CornersEdgesAndCentre) {
  struct Case {
    float x, y;
    bool control, claimed;
    WindowEdge want;
  };
  // In this window the bands are x < 6, x >= 794, y < 6 and y >= 594, and the corners reach to 16
  // and start again at x 784 and y 584. Lower bounds belong to the band and upper bounds do not,
  // hence the pairs such as 5.99 and 6, or 793.99 and 794.
  const float w = 800, h = 600;
  const Case cases[] = {
      // The left band ends at 6 exactly.
      {5.99f, 300, false, false, WindowEdge::kLeft},
      {6, 300, false, false, WindowEdge::kNone},
      {794, 300, false, false, WindowEdge::kRight},
      {793.99f, 300, false, false, WindowEdge::kNone},
      {400, 594, false, false, WindowEdge::kBottom},
      {400, 593.99f, false, false, WindowEdge::kNone},
      {400, 5.99f, false, false, WindowEdge::kTop},
      {400, 300, false, false, WindowEdge::kNone},
      // Corners reach 16 along each edge.
      {2, 2, false, false, WindowEdge::kTopLeft},
      {15.99f, 2, false, false, WindowEdge::kTopLeft},
      {16, 2, false, false, WindowEdge::kTop},
      {2, 15.99f, false, false, WindowEdge::kTopLeft},
      {2, 16, false, false, WindowEdge::kLeft},
      {790, 3, false, false, WindowEdge::kTopRight},
      {790, 597, false, false, WindowEdge::kBottomRight},
      {797, 590, false, false, WindowEdge::kBottomRight},
      {10, 597, false, false, WindowEdge::kBottomLeft},
      // A control at the top keeps the top band from 6 to width - 6; the
      // corner columns still resize.
      {6, 2, true, false, WindowEdge::kNone},
      {400, 2, true, false, WindowEdge::kNone},
      {793.99f, 2, true, false, WindowEdge::kNone},
      {5.99f, 2, true, false, WindowEdge::kTopLeft},
      {2, 15.99f, true, false, WindowEdge::kTopLeft},
      {794, 2, true, false, WindowEdge::kTopRight},
      // A control alone leaves the side and bottom bands resizing.
      {2, 300, true, false, WindowEdge::kLeft},
      {400, 597, true, false, WindowEdge::kBottom},
      {10, 597, true, false, WindowEdge::kBottomLeft},
      // A control that claims the edge keeps the side and bottom bands; the
      // outer corner columns along the bottom still resize.
      {2, 300, true, true, WindowEdge::kNone},
      {797, 300, true, true, WindowEdge::kNone},
      {400, 597, true, true, WindowEdge::kNone},
      {10, 597, true, true, WindowEdge::kNone},
      {790, 597, true, true, WindowEdge::kNone},
      {2, 584, true, true, WindowEdge::kBottomLeft},
      {797, 597, true, true, WindowEdge::kBottomRight},
      {2, 2, true, true, WindowEdge::kTopLeft},
      // A claim without a control is no claim.
      {2, 300, false, true, WindowEdge::kLeft},
      {400, 597, false, true, WindowEdge::kBottom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") control " << c.control
                                    << " claimed " << c.claimed);
    EXPECT_EQ(EdgeAt(c.control, c.claimed, c.x, c.y, w, h), c.want);
  }
}

// The nine rules as written, first match wins, against EdgeAt over random
// points, window sizes (small ones included, where corners overlap) and
// flags.
WindowEdge edgeRules(bool control, bool claimed, float x, float y, float width, float height) {
  const float B = 6, C = 16;
  // A claim counts only together with a control, so claimed alone changes nothing.
  const bool both = control && claimed;
  // Each corner is an L of two strips. The strip along the side ignores the flags, while the strip
  // along the top gives way to a control: with one present, (5.99, 2) is still kTopLeft but (6, 2)
  // falls through to kNone. Left is tested before right and top before bottom, which decides
  // overlaps: in a window 10 wide, x = 5 lies in both side bands and counts as left.
  if ((x < B && y < C) || (y < B && x < C && !control)) return WindowEdge::kTopLeft;
  if ((x >= width - B && y < C) || (y < B && x >= width - C && !control)) {
    return WindowEdge::kTopRight;
  }
  // The strip along the bottom gives way only to a control that also claims the edge, unlike the
  // top, where a control is enough. So (10, 597) in the 800 x 600 window is kBottomLeft with a
  // control alone and kNone with a claim.
  if ((x < B && y >= height - C) || (y >= height - B && x < C && !both)) {
    return WindowEdge::kBottomLeft;
  }
  if ((x >= width - B && y >= height - C) || (y >= height - B && x >= width - C && !both)) {
    return WindowEdge::kBottomRight;
  }
  // The plain bands come after the corners, because a corner point also lies in a band and would
  // otherwise be reported as a side.
  if (x < B && !both) return WindowEdge::kLeft;
  if (x >= width - B && !both) return WindowEdge::kRight;
  if (y >= height - B && !both) return WindowEdge::kBottom;
  if (y < B && !control) return WindowEdge::kTop;
  return WindowEdge::kNone;
}

TEST(EdgeAtTest, MatchesTheNineRulesOnRandomPoints) {
  // The fixed seed gives the same points on every run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0, 1);
  for (int i = 0; i < 20000; ++i) {
    // Sizes run from 10 to 310. Below 32 the opposite corners overlap, and below 12 the opposite
    // bands do too.
    const float width = 10 + unit(rng) * 300, height = 10 + unit(rng) * 300;
    // Near the edges half of the time, where the rules differ.
    float x = unit(rng) * width, y = unit(rng) * height;
    // Odd rounds take turns at the four corners: i % 8 of 1 is top left, 3 top right, 5 bottom
    // left and 7 bottom right. The offset of up to 20 exceeds the corner reach of 16, so points
    // fall on both sides of that limit. In windows smaller than 20 the point may lie outside, and
    // both functions must agree there too.
    if (i % 2) {
      x = (i % 4 == 1) ? unit(rng) * 20 : width - unit(rng) * 20;
      y = (i % 8 < 4) ? unit(rng) * 20 : height - unit(rng) * 20;
    }
    // Independent bits also produce a claim without a control.
    const bool control = rng() & 1, claimed = rng() & 1;
    ASSERT_EQ(EdgeAt(control, claimed, x, y, width, height),
              edgeRules(control, claimed, x, y, width, height))
        << "(" << x << ", " << y << ") of " << width << " x " << height << " control " << control
        << " claimed " << claimed;
  }
}

TEST(FrameTest, EmptyTellsAbsentFromEmptyLists) {
  Frame f;
  EXPECT_TRUE(f.Empty());
  f.Accessibility.emplace();  // present and empty: the node list is now empty
  EXPECT_FALSE(f.Empty());
  Frame labels;
  // A pointer to an empty vector is enough to make the frame non-empty: what counts is that the
  // list is present, not its length.
  labels.TextLabels = std::make_shared<const std::vector<TextLabel>>();
  EXPECT_FALSE(labels.Empty());
}

}  // namespace
}  // namespace nodra::platform

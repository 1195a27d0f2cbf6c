// Overlay placement against a brute-force model, the pivot of each side, the
// presences, the panel and the wrapped paragraphs.
#include "nodra/components/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace nodra::components {
namespace {

// The placement rule written out independently: every candidate side is
// described by its axis and direction, both sides of the axis are tried, and
// the overflow is how much of the rectangle lies past the box edge it moves
// toward. Inputs are whole or half pixels, so float and double agree exactly.
struct Model {
  // The side the popup ended on, which differs from the side asked for after a flip.
  uint8_t side = 0;
  gfx::Rect rect;
};

// Works in a fixed order: cut the size to the box, choose the side, shrink to the room there when
// fit is set, place again, then push into the box. Since the side is chosen before the shrink, fit
// cannot influence a flip.
Model ModelPlace(uint8_t side, uint8_t align, bool fit, gfx::Rect a, double width, double height,
                 gfx::Rect b, double gap, double offset, double margin) {
  // The box edges may cross: bounds 10 wide with a margin of 12 put right 14 before left. The
  // widths taken from them are therefore floored at 0.
  const double left = b.X + margin, top = b.Y + margin;
  const double right = b.X + b.Width - margin, bottom = b.Y + b.Height - margin;
  // Cutting first means overflow is measured on the cut size. A 900 by 900 popup in a 400 by 300
  // window with margin 4 competes as 392 by 292.
  double w = std::min(width, std::max(right - left, 0.0));
  double h = std::min(height, std::max(bottom - top, 0.0));
  const auto vertical = [](uint8_t s) { return s == 0 || s == 1; };
  const auto forward = [](uint8_t s) { return s == 0 || s == 2; };  // toward larger coordinates
  const auto place = [&](uint8_t s, double w, double h) {
    const bool v = vertical(s);
    const double aMain = v ? a.Y : a.X, aMainLen = v ? a.Height : a.Width;
    const double aCross = v ? a.X : a.Y, aCrossLen = v ? a.Width : a.Height;
    const double len = v ? h : w, cross = v ? w : h;
    // Going backward, the popup's own length is subtracted too, so its far edge stays one gap from
    // the anchor: anchor at 200, gap 4 and height 50 give 146.
    const double main = forward(s) ? aMain + aMainLen + gap : aMain - gap - len;
    // Centred is the fallback for every alignment but 1 and 2. An anchor at 100 of length 20 with
    // a popup of 40 gives 100 + (20 - 40) / 2 = 90.
    double c = aCross + (aCrossLen - cross) / 2;
    if (align == 1) c = aCross;
    if (align == 2) c = aCross + aCrossLen - cross;
    // The offset has the same sign for every alignment and side: positive moves toward larger
    // coordinates, even with end alignment.
    c += offset;
    return v ? gfx::Rect{float(c), float(main), float(w), float(h)}
             : gfx::Rect{float(main), float(c), float(w), float(h)};
  };
  const auto overflow = [&](uint8_t s, gfx::Rect r) {
    const bool v = vertical(s);
    const double lo = v ? r.Y : r.X, hi = lo + (v ? r.Height : r.Width);
    const double boxLo = v ? top : left, boxHi = v ? bottom : right;
    // Just the edge facing away from the anchor counts. A popup lying before the near edge of the
    // box, because its anchor does, reports 0 and is left to the final clamp.
    return forward(s) ? std::max(hi - boxHi, 0.0) : std::max(boxLo - lo, 0.0);
  };
  // Flipping the lowest bit swaps 0 with 1 and 2 with 3, so the model holds for sides 0 to 3
  // alone.
  const uint8_t opposite = static_cast<uint8_t>(side ^ 1);
  const double asked = overflow(side, place(side, w, h));
  const double other = overflow(opposite, place(opposite, w, h));
  // The comparison is strict, so a tie keeps the side asked for: 18 over on both sides does not
  // flip.
  const uint8_t s = asked > 0 && other < asked ? opposite : side;
  if (fit) {
    // Room runs from the gap beyond the anchor to the box edge: 296 - (100 + 20 + 4) = 172. The
    // floor of 1 keeps a popup with no room from getting a zero or negative size.
    const double room = s == 0   ? bottom - (a.Y + a.Height + gap)
                        : s == 1 ? a.Y - gap - top
                        : s == 2 ? right - (a.X + a.Width + gap)
                                 : a.X - gap - left;
    (vertical(s) ? h : w) = std::min(vertical(s) ? h : w, std::max(room, 1.0));
  }
  // Placed anew because the origin above or left of the anchor depends on the length; reusing the
  // old origin would leave a shrunk popup away from its anchor.
  gfx::Rect r = place(s, w, h);
  // Kept in the box, the top-left edges winning.
  const double cw = std::min<double>(r.Width, std::max(right - left, 0.0));
  const double ch = std::min<double>(r.Height, std::max(bottom - top, 0.0));
  // The far edge is applied first and the near edge last, so left wins when the box edges cross.
  const double x = std::max(std::min<double>(r.X, right - cw), left);
  const double y = std::max(std::min<double>(r.Y, bottom - ch), top);
  return {s, {float(x), float(y), float(cw), float(ch)}};
}

TEST(PlaceOverlayTest, AgreesWithTheModelOnRandomCases) {
  // The fixed seed repeats the same cases on every run, but the distribution's algorithm is left
  // to the standard library, so another library may draw different ones.
  std::mt19937 rng(0x5eed);
  // Draws an integer from the doubled range and halves it: half(0, 10) yields 0, 0.5, 1 and so on
  // up to 10.
  const auto half = [&](int lo, int hi) {
    return static_cast<float>(std::uniform_int_distribution<int>(lo * 2, hi * 2)(rng)) / 2;
  };
  int flipped = 0, fitted = 0;
  for (int i = 0; i < 20000; ++i) {
    const uint8_t side = static_cast<uint8_t>(rng() % 4);
    // The value 3 is drawn on purpose of coverage: it names no alignment and must behave as
    // centred.
    const uint8_t align = static_cast<uint8_t>(rng() % 4);
    const bool fit = rng() % 2 == 0;
    const gfx::Rect bounds{half(-20, 20), half(-20, 20), half(0, 400), half(0, 300)};
    // Anchors reach beyond the bounds on all sides, so popups whose anchor is partly or wholly
    // outside are covered.
    const gfx::Rect anchor{half(-50, 420), half(-50, 320), half(0, 120), half(0, 60)};
    const float w = half(0, 450), h = half(0, 350);
    const float gap = half(0, 10), offset = half(-10, 10), margin = half(0, 12);
    SCOPED_TRACE(::testing::Message() << "case " << i);
    const OverlayPlace got =
        PlaceOverlay(side, align, fit, anchor, w, h, bounds, gap, offset, margin);
    const Model want = ModelPlace(side, align, fit, anchor, w, h, bounds, gap, offset, margin);
    ASSERT_EQ(got.Side, want.side);
    ASSERT_EQ(got.Rect, want.rect);
    flipped += got.Side != side;
    // Compares with the size already cut to the box, so a popup that is merely larger than the box
    // does not count as fitted. A negative box size makes the test false.
    fitted += fit && (got.Rect.Width < std::min(w, bounds.Width - 2 * margin) ||
                      got.Rect.Height < std::min(h, bounds.Height - 2 * margin));
    // Containment is checked just for a box whose edges have not crossed; otherwise the popup sits
    // at left and top, past right and bottom.
    const overlayBox box = overlayBoxOf(bounds, margin);
    if (box.right >= box.left && box.bottom >= box.top) {
      ASSERT_GE(got.Rect.X, box.left);
      ASSERT_GE(got.Rect.Y, box.top);
      ASSERT_LE(got.Rect.X + got.Rect.Width, box.right);
      ASSERT_LE(got.Rect.Y + got.Rect.Height, box.bottom);
    }
  }
  // The seed reaches both choices and the fitting.
  EXPECT_GT(flipped, 1000);
  EXPECT_GT(fitted, 1000);
}

TEST(PlaceOverlayTest, Cases) {
  // With the margin of 4 passed below, the box runs from 4 to 396 across and from 4 to 296 down.
  const gfx::Rect window{0, 0, 400, 300};
  struct Case {
    const char* name;
    uint8_t side, align;
    bool fit;
    gfx::Rect anchor;
    float w, h;
    OverlayPlace want;
  };
  // To trace one: "near the bottom" would span 274 to 334 below, 38 past 296, while above it
  // starts at 250 - 4 - 60 = 186 with no overflow, so it flips.
  const Case cases[] = {
      {"below with room",
       kSideBelow,
       kAlignStart,
       false,
       {50, 50, 80, 20},
       100,
       60,
       {kSideBelow, {50, 74, 100, 60}}},
      {"near the bottom, more room above",
       kSideBelow,
       kAlignStart,
       false,
       {50, 250, 80, 20},
       100,
       60,
       {kSideAbove, {50, 186, 100, 60}}},
      // 150 high: below passes 296 by 18, above passes 4 by 18 too.
      {"equal overflow stays below, clamped",
       kSideBelow,
       kAlignStart,
       false,
       {50, 140, 80, 20},
       100,
       150,
       {kSideBelow, {50, 146, 100, 150}}},
      {"larger than the box: shrunk to the top-left",
       kSideBelow,
       kAlignCenter,
       false,
       {150, 100, 80, 20},
       900,
       900,
       {kSideBelow, {4, 4, 392, 292}}},
      {"fit below: cut to the room",
       kSideBelow,
       kAlignStart,
       true,
       {10, 100, 80, 20},
       100,
       400,
       {kSideBelow, {10, 124, 100, 172}}},
      {"fit: flipped to the side with more room",
       kSideAbove,
       kAlignStart,
       true,
       {10, 2, 80, 20},
       100,
       400,
       {kSideBelow, {10, 26, 100, 270}}},
      {"right, flipped left at the edge",
       kSideRight,
       kAlignStart,
       false,
       {330, 40, 60, 20},
       100,
       50,
       {kSideLeft, {226, 40, 100, 50}}},
      {"end alignment",
       kSideAbove,
       kAlignEnd,
       false,
       {200, 200, 80, 20},
       100,
       50,
       {kSideAbove, {180, 146, 100, 50}}},
      {"centred beside",
       kSideLeft,
       kAlignCenter,
       false,
       {200, 100, 80, 20},
       100,
       40,
       {kSideLeft, {96, 90, 100, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlaceOverlay(c.side, c.align, c.fit, c.anchor, c.w, c.h, window, 4, 0, 4), c.want);
  }
  // No room on either side with fit: the height is 1, then clamped.
  const OverlayPlace none =
      PlaceOverlay(kSideBelow, kAlignStart, true, {10, 0, 80, 300}, 100, 50, window, 4, 0, 4);
  // Both sides overflow by 58, so the popup stays below, where the room is 296 - 304 = -8 and is
  // raised to 1.
  EXPECT_EQ(none.Rect.Height, 1);
}

TEST(PopupPivotTest, EachSideFacesTheAnchor) {
  // The popup spans 100 to 300 across and 100 to 180 down; the expected pivots lie on those edges.
  const gfx::Rect popup{100, 100, 200, 80};
  struct Case {
    uint8_t side;
    gfx::Rect anchor;
    gfx::Point want;
  };
  // An anchor at 120 and 40 wide has its centre at 140, which gives the first pivot's X. An anchor
  // of no size must not be clamped like a real one, or its X would be 100 instead of 200.
  const Case cases[] = {
      {kSideBelow, {120, 60, 40, 20}, {140, 100}},
      {kSideAbove, {120, 200, 40, 20}, {140, 180}},
      {kSideRight, {40, 110, 40, 20}, {100, 120}},
      {kSideLeft, {320, 110, 40, 20}, {300, 120}},
      {kSideBelow, {0, 0, 20, 20}, {100, 100}},  // the centre clamped into the popup
      {kSideAbove, {0, 0, 0, 0}, {200, 180}},    // no anchor: the middle of the edge
      {9, {0, 0, 0, 0}, {200, 100}},             // other sides count as below
  };
  for (const Case& c : cases) {
    // The cast makes the trace print a number; a uint8_t would be streamed as a character.
    SCOPED_TRACE(static_cast<int>(c.side));
    EXPECT_EQ(popupPivot(c.side, popup, c.anchor), c.want);
  }
}

TEST(PresenceTest, MakersFollowTheThemesTransition) {
  gfx::Theme theme = gfx::LightTheme();
  // Deliberately unlike kPopupDuration: the checks below then show that the theme's duration
  // switches motion on without setting its length.
  theme.Transition.Duration = 150'000'000;
  // Indexed by side. The fifth entry is for side 4, which has no constant and must slide like
  // below.
  const gfx::Point slides[] = {{0, -8}, {0, 8}, {-8, 0}, {8, 0}, {0, -8}};
  for (uint8_t side = 0; side < 5; ++side) {
    const gfx::Presence p = popupPresence(side, kPopupDuration, theme);
    EXPECT_EQ(p.SlideIn, slides[side]) << int(side);
    EXPECT_TRUE(p.Fade);
    EXPECT_EQ(p.Motion.Duration, kPopupDuration);
    EXPECT_EQ(p.Motion.Easing, gfx::Easing::kEaseSmooth);
    EXPECT_EQ(p.Scale, 0);
  }
  for (const gfx::Presence& p : {fadePresence(theme), scrimPresence(theme)}) {
    EXPECT_TRUE(p.Fade);
    EXPECT_EQ(p.SlideIn, gfx::Point{});
    EXPECT_EQ(p.Motion.Duration, kPopupDuration);
  }

  // A popover beside its anchor still slides vertically.
  const PopupEnter beside = PopupMotion({200, 100, 100, 50}, {100, 100, 50, 50}, theme);
  // The anchor's centre is at 125, above the popup's bottom at 150, so the side counts as below;
  // the pivot's X is 125 clamped to the popup's left edge, 200.
  EXPECT_EQ(beside.Presence.SlideIn, (gfx::Point{0, -8}));
  EXPECT_EQ(beside.Pivot, (gfx::Point{200, 100}));
  // Here the anchor's centre, 60, lies past the popup's bottom, 50, so the popup counts as above.
  const PopupEnter above = PopupMotion({100, 0, 100, 50}, {100, 50, 50, 20}, theme);
  EXPECT_EQ(above.Presence.SlideIn, (gfx::Point{0, 8}));
  EXPECT_EQ(above.Pivot, (gfx::Point{125, 50}));

  theme.Transition.Duration = 0;
  EXPECT_FALSE(popupPresence(kSideAbove, kPopupDuration, theme).moves());
  EXPECT_FALSE(fadePresence(theme).moves());
  EXPECT_FALSE(scrimPresence(theme).moves());
  EXPECT_FALSE(PopupMotion({100, 0, 100, 50}, {100, 50, 50, 20}, theme).Presence.moves());
}

TEST(OverlayKeyTest, FirstNonZeroScope) {
  // The first identity has index 0, so the test also shows that the scope alone decides.
  const gfx::ID a{gfx::Scope{5}, gfx::Index(0)}, b{gfx::Scope{6}, gfx::Index(1)};
  EXPECT_EQ(overlayKey({{}, a, b}), a);
  EXPECT_EQ(overlayKey({b, a}), b);
  EXPECT_TRUE(overlayKey({{}, {}}).IsZero());
}

TEST(PanelTest, ShadowOnlyWithALevelAndFillInsideTheBorder) {
  gfx::Canvas canvas;
  const gfx::Theme theme = gfx::LightTheme();
  paintPopupSurface(canvas, theme, gfx::ShadowLevel::kLevel3, {10, 10, 100, 50});
  EXPECT_FALSE(canvas.Shadows().empty());
  ASSERT_FALSE(canvas.Rectangles().empty());
  bool popover = false;
  // Looks through all rectangles, so the test does not depend on how many a panel records or in
  // which order.
  for (const gfx::Rectangle& r : canvas.Rectangles()) popover |= r.Color == theme.Popover;
  EXPECT_TRUE(popover);

  // Without the reset the first panel's shadows would still be there and the empty check would
  // fail.
  canvas.Reset();
  paintPanel(canvas, gfx::ShadowLevel::kNone, {10, 10, 100, 50}, theme.Popover, theme.Border, 4);
  EXPECT_TRUE(canvas.Shadows().empty());
  EXPECT_FALSE(canvas.Rectangles().empty());
  EXPECT_EQ(popupRecipe(theme).radius, theme.Metrics.RadiusPopup());
}

TEST(OverlayParagraphTest, WrapsIntoAtMostEightLines) {
  gfx::Canvas canvas;
  OverlayLines buffer;
  EXPECT_TRUE(overlayWrap(&canvas, buffer, "", 14, 0, 100).empty());
  const std::string text = "one two three four five six seven eight nine ten eleven twelve";
  // Views point into the shared buffer, so this one is checked before the next wrap reuses it.
  const auto one = overlayWrap(nullptr, buffer, text, 14, 0, 100);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], text);
  EXPECT_EQ(overlayWrap(&canvas, buffer, text, 14, 0, 0).size(), 1u);
  // Forty words fit eight lines only at five a line, far more than 60 pixels hold, so the cap is
  // reached.
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += "word ";
  const auto lines = overlayWrap(&canvas, buffer, longText, 14, 0, 60);
  EXPECT_EQ(lines.size(), kOverlayLines);

  // Counted after wrapping, so the difference is what the paragraph alone draws.
  const size_t before = canvas.Texts().size();
  const float height =
      overlayParagraph(canvas, lines, {.Size = 14}, true, 0, 0, 60, overlayLineHeight(14));
  // The line height is 14 + 7 = 21, so eight lines return 168.
  EXPECT_EQ(height, 8 * 21);
  ASSERT_EQ(canvas.Texts().size(), before + 8);
}

}  // namespace
}  // namespace nodra::components

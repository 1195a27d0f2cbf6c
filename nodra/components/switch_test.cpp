/*
 * Checks the switch's geometry, painting and hit regions against worked numbers. The geometry test
 * needs no frame, while the paint tests share a fixture whose fields describe the switch: a test
 * changes on_, rect_ or now_, calls Frame, and reads back what the canvas recorded. Time stands
 * still unless a test adds to now_, so tweens are stepped exactly. The canvas and id_ stay the
 * same across frames, and that is what lets one frame's animation carry on in the next.
 */
#include "nodra/components/switch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nodra/components/components_testutil.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {
namespace {

using testing::Hit;
using testing::Hits;
using testing::Rect;
using T = style::SwitchType;

constexpr gfx::Color kWhite{1, 1, 1, 1};
constexpr int64_t kMs = 1'000'000;

TEST(SwitchGeometryTest, TypesSizesAndScale) {
  struct Case {
    T type;
    bool small;
    float controlHeight;
    SwitchGeometry want;
  };
  // Wanted values are track width, track height, thumb and inset. The last row has s = 40 ÷ 32 =
  // 1.25, which makes 40, 24, 16 and 4 into 50, 30, 20 and 5.
  const Case cases[] = {
      {T::kDefault, false, 32, {40, 24, 16, 4}}, {T::kDefault, true, 32, {28, 16, 12, 2}},
      {T::kRounded, false, 32, {40, 24, 16, 4}}, {T::kRounded, true, 32, {28, 16, 12, 2}},
      {T::kSlim, false, 32, {36, 24, 20, 0}},    {T::kSlim, true, 32, {28, 16, 16, 0}},
      {T::kDefault, false, 40, {50, 30, 20, 5}},
  };
  for (const Case& c : cases) {
    // The box only carries the case's values into the failure message.
    SCOPED_TRACE(testing::Box({static_cast<float>(c.type), c.small ? 1.0f : 0.0f, c.controlHeight, 0}));
    gfx::Theme t = gfx::LightTheme();
    t.Metrics.ControlHeight = c.controlHeight;
    // With no canvas there is no text measuring, so the table's sizes come back unwidened.
    const Switch s = BeginSwitch(nullptr, t, {}, {}, false).Type(c.type).Small(c.small);
    EXPECT_EQ(s.switchGeometry(nullptr, c.controlHeight / 32), c.want);
    EXPECT_EQ(SwitchTrackExtent(nullptr, c.small, c.type, "", t),
              (gfx::Size{c.want.TrackWidth, c.want.TrackHeight}));
  }
  // The on text of a checked switch widens its track to (width + 34) × s.
  gfx::Canvas canvas;
  gfx::Theme t = gfx::LightTheme();
  t.Metrics.ControlHeight = 64;  // s = 2
  const float w = canvas.TextWidthWeight("Enabled", t.Metrics.FontSizeS, 0);
  EXPECT_EQ(SwitchTrackExtent(&canvas, false, T::kDefault, "Enabled", t).Width, (w + 34) * 2);
  // A short text leaves the minimum width, 40 × 2 = 80. This holds as long as "I" measures at most
  // 6.
  EXPECT_EQ(SwitchTrackExtent(&canvas, false, T::kDefault, "I", t).Width, 80);
}

class SwitchPaintTest : public ::testing::Test {
 protected:
  SwitchPaintTest() {
    // The clock reads now_ through this, so the fixture must outlive the canvas's use of it.
    canvas_.SetClock([this] { return now_; });
    theme_.Transition.Duration = 150 * kMs;  // the thumb takes 200 ms
  }
  // One frame painting the switch that `make` builds.
  template <class F>
  SwitchPainted Frame(F make) {
    canvas_.Reset();
    canvas_.BeginFrame();
    const SwitchPainted p = make(BeginSwitch(&canvas_, theme_, id_, rect_, on_)).Paint();
    canvas_.EndFrame();
    return p;
  }
  SwitchPainted Frame() {
    return Frame([](Switch s) { return s; });
  }
  // Finds the track by its exact bounds, so it gives null when no rectangle fills rect_, as with a
  // slim track's thin bar or an unpainted surface.
  const gfx::Rectangle* track() const {
    for (const gfx::Rectangle& r : canvas_.Rectangles()) {
      if (r.Bounds == rect_) return &r;
    }
    return nullptr;
  }

  gfx::Canvas canvas_;
  int64_t now_ = 1000 * kMs;
  gfx::Theme theme_ = gfx::LightTheme();
  gfx::ID id_ = gfx::Scope{9}.At(2);
  gfx::Rect rect_{10, 20, 40, 24};
  bool on_ = false;
};

TEST_F(SwitchPaintTest, AtRestOffAndOn) {
  SwitchPainted p = Frame([](Switch s) { return s.Label("Wi-Fi"); });
  // 14 is the rect's 10 plus the inset of 4, and 24 is 20 plus half of the 8 left over by a
  // 16-high thumb.
  EXPECT_EQ(p.Thumb, (gfx::Rect{14, 24, 16, 16}));
  const style::SwitchLook off = style::switchRecipe(theme_, {}, 0);
  ASSERT_NE(track(), nullptr);
  EXPECT_EQ(Rect(track()->Bounds, track()->Radius, track()->Color), Rect(rect_, 12, off.Track));
  // The default hit region grows the rect by 12 on the left and right and by 8 above and below: 10
  // - 12 = -2, 20 - 8 = 12, 40 + 24 = 64, 24 + 16 = 40.
  EXPECT_EQ(Hits(canvas_), (std::vector<std::string>{
                               Hit("Wi-Fi", {-2, 12, 64, 40}, gfx::Role::kSwitch)}));
  on_ = true;
  now_ += 1000 * kMs;
  // This frame only starts the thumb moving. The next comes a full second later, past the tween's
  // end, and finds it at 10 + 40 - 16 - 4 = 30.
  p = Frame();
  now_ += 1000 * kMs;
  p = Frame([](Switch s) { return s.HitBounds({0, 0, 100, 60}); });
  EXPECT_EQ(p.Thumb, (gfx::Rect{30, 24, 16, 16}));
  EXPECT_EQ(track()->Color, theme_.Primary);
  EXPECT_EQ(Hits(canvas_),
            (std::vector<std::string>{Hit("", {0, 0, 100, 60}, gfx::Role::kSwitch, "checked")}));
  // A hit bounds with a zero side counts as none.
  p = Frame([](Switch s) { return s.HitBounds({0, 0, 100, 0}); });
  EXPECT_EQ(Hits(canvas_)[0], Hit("", {-2, 12, 64, 40}, gfx::Role::kSwitch, "checked"));
}

TEST_F(SwitchPaintTest, ThumbAndTrackTweenTogether) {
  Frame();  // rests off
  on_ = true;
  Frame();  // starts toward on
  now_ += 100 * kMs;
  const SwitchPainted mid = Frame();
  // The thumb travels from 14 to 30, so its distance from 14 over 16 gives back the progress.
  const float p = (mid.Thumb.X - 14) / 16;
  EXPECT_GT(p, 0.05f);
  EXPECT_LT(p, 0.95f);
  const style::SwitchLook off = style::switchRecipe(theme_, {}, 0);
  // p is worked back from a float position, so the colours are compared through Hex rather than
  // float for float.
  EXPECT_EQ(testing::Hex(track()->Color), testing::Hex(off.Track.Mix(theme_.Primary, p)));
  // The even mix, by the recipe's rule.
  EXPECT_EQ(style::switchRecipe(theme_, {}, 0.5f).Track, off.Track.Mix(theme_.Primary, 0.5f));
  now_ += 200 * kMs;
  EXPECT_EQ(Frame().Thumb.X, 30);
}

TEST_F(SwitchPaintTest, ReducedMotionJumps) {
  canvas_.SetReduceMotion(true);
  Frame();
  on_ = true;
  // now_ has not moved since the off frame, so only a jump can reach 30 here.
  EXPECT_EQ(Frame().Thumb.X, 30);
  EXPECT_EQ(track()->Color, theme_.Primary);
}

TEST_F(SwitchPaintTest, ScaledThumbAndSlimTrack) {
  rect_ = {0, 0, 80, 48};  // 48 high at s = 1: thumb 32, inset 8
  EXPECT_EQ(Frame().Thumb, (gfx::Rect{8, 8, 32, 32}));
  rect_ = {0, 0, 28, 16};
  const SwitchPainted slim = Frame([](Switch s) { return s.Type(T::kSlim).Small(); });
  EXPECT_EQ(slim.Thumb, (gfx::Rect{0, 0, 16, 16}));
  const style::SwitchLook off = style::switchRecipe(theme_, {}, 0);
  // The bar is 6 high and centred in 16, which puts it at y = 5. The order matters too: the shadow
  // lies over the bar and under the thumb.
  EXPECT_EQ(testing::Ops(canvas_), (std::vector<std::string>{
                                       Rect({0, 5, 28, 6}, 3, off.Track),
                                       testing::Shadow({0, 0, 16, 16}, 8, {0, 0, 0, 0.3f}),
                                       Rect({0, 0, 16, 16}, 8, kWhite),
                                   }));
}

TEST_F(SwitchPaintTest, FocusRingAndUnpaintedSurface) {
  canvas_.SetInteraction({}, {}, id_, true);
  const SwitchPainted p = Frame([](Switch s) { return s.Type(T::kRounded); });
  const style::SwitchLook look = style::switchRecipe(theme_, {.FocusVisible = true}, 0);
  // The ring is 2 wide, so it starts 2 before the rect, is 4 larger each way, and has radius 4 + 2
  // = 6.
  EXPECT_EQ(testing::Ops(canvas_), (std::vector<std::string>{
                                       Rect({8, 18, 44, 28}, 6, look.Ring),
                                       Rect(rect_, 4, look.Track),
                                       Rect(p.Thumb, 2, kWhite),
                                   }));
  const gfx::Color thumb{0.2f, 0.3f, 0.4f, 1};
  Frame([&](Switch s) { return s.UnpaintedSurface().ThumbColor(thumb); });
  // With the track left to another painter and the thumb's colour given, one shape remains; its
  // radius is half of 16 because the type is back to the default.
  EXPECT_EQ(testing::Ops(canvas_), (std::vector<std::string>{Rect(p.Thumb, 8, thumb)}));
}

TEST_F(SwitchPaintTest, LoadingShowsASpinnerAndSkipsTab) {
  on_ = true;
  rect_ = {0, 0, 0, 0};  // the geometry's size
  const SwitchPainted p = Frame([](Switch s) { return s.Loading().Text("On", "Off"); });
  EXPECT_TRUE(p.Loading);
  // The switch is fully on in its first frame, so the off text is skipped rather than drawn out of
  // view.
  ASSERT_EQ(canvas_.Texts().size(), 1u);
  EXPECT_EQ(canvas_.Texts()[0].Value, "On");
  EXPECT_EQ(testing::Hex(canvas_.Texts()[0].Style.Color),
            testing::Hex(theme_.Primary.Mix(kWhite, 0.8f)));
  // The spinner: eight spokes in the 12-unit mark centred in the thumb.
  EXPECT_GE(canvas_.Triangles().size(), 8u);
  const float w = canvas_.TextWidthWeight("On", theme_.Metrics.FontSizeS, 0);
  // The same widening as the geometry's at s = 1.
  const float W = std::max(40.0f, w + 34);
  EXPECT_EQ(Hits(canvas_), (std::vector<std::string>{Hit("", {-12, -8, W + 24, 40},
                                                         gfx::Role::kSwitch, "checked skiptab")}));
  // The spinner asked for the next frame within 100 ms.
  const auto [delay, needed] = canvas_.NextFrame();
  EXPECT_TRUE(needed);
  EXPECT_LE(delay, 100 * kMs);
}

}  // namespace
}  // namespace nodra::components

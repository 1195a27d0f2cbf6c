#include "nodra/gfx/pose.h"

#include <gtest/gtest.h>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/gfx_testutil.h"

namespace nodra::gfx {
namespace {

const Motion kStandard{.Duration = 200 * kMs, .Easing = Easing::kEaseStandard};

// A canvas with a manual clock; every frame paints one widget.
class PoseTest : public ::testing::Test {
 protected:
  PoseTest() {
    canvas_.SetClock([this] { return clock_; });
  }

  void Frame(int64_t at, const std::function<void()>& paint) {
    clock_ = at;
    canvas_.Reset();
    canvas_.BeginFrame();
    paint();
    canvas_.EndFrame();
  }
  // One frame of a posed 10 x 10 box with a hit region; its drawn x.
  float PosedBox(int64_t at, const Pose& pose, const Motion& motion = kStandard) {
    Frame(at, [&] {
      canvas_.BeginPose(kWidget, 0, pose, motion, {});
      canvas_.Fill({0, 0, 10, 10}, kRed);
      canvas_.HitLabel(kButton, {0, 0, 10, 10}, "b", false);
      EXPECT_TRUE(canvas_.Posing());
      canvas_.EndPose();
      EXPECT_FALSE(canvas_.Posing());
    });
    EXPECT_EQ(canvas_.Hits()[0].Bounds.X, canvas_.Rectangles()[0].Bounds.X);
    return canvas_.Rectangles()[0].Bounds.X;
  }
  float GlidingBox(int64_t at, float x, const Motion& motion = kStandard) {
    Frame(at, [&] {
      canvas_.BeginGlide(kWidget, 0, {x, 0}, motion);
      canvas_.Fill({x, 0, 10, 10}, kRed);
      canvas_.EndPose();
    });
    return canvas_.Rectangles()[0].Bounds.X;
  }

  const ID kWidget{Scope{3}, Index(1)};
  const ID kButton{Scope{3}, Index(2)};
  Canvas canvas_;
  int64_t clock_ = 0;
};

TEST_F(PoseTest, AnOffsetAnimatesContentAndHits) {
  EXPECT_EQ(PosedBox(1000 * kMs, Pose{}), 0);
  // The frame of the change starts the animation: nothing moves yet.
  EXPECT_EQ(PosedBox(1016 * kMs, Pose{.Offset = {100, 0}}), 0);
  EXPECT_TRUE(canvas_.NextFrame().second);
  const float mid = PosedBox(1116 * kMs, Pose{.Offset = {100, 0}});
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 100);
  const auto [moved, ok] = canvas_.HitPresenceRect(0, {0, 0, 10, 10});
  EXPECT_TRUE(ok);
  EXPECT_EQ(moved.X, mid);
  EXPECT_EQ(PosedBox(1216 * kMs, Pose{.Offset = {100, 0}}), 100);
  EXPECT_FALSE(canvas_.NextFrame().second);
}

TEST_F(PoseTest, FadeHidesAndClamps) {
  const struct {
    float fade;
    float alpha;
  } cases[] = {{1, 0}, {1.5f, 0}, {0.25f, 0.75f}, {-1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fade);
    PosedBox(0, Pose{.Fade = c.fade}, Motion{});
    EXPECT_EQ(canvas_.Rectangles()[0].Color.Alpha, c.alpha);
  }
}

TEST_F(PoseTest, AGlideSlidesFromTheOldPlace) {
  EXPECT_EQ(GlidingBox(0, 0), 0);
  EXPECT_EQ(GlidingBox(16 * kMs, 50), 0);  // moved: still drawn at the old place
  const float mid = GlidingBox(116 * kMs, 50);
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 50);
  clock_ = 116 * kMs;
  canvas_.BeginFrame();
  const auto [shown, ok] = canvas_.GlideShown(kWidget);
  canvas_.BeginGlide(kWidget, 0, {50, 0}, kStandard);
  canvas_.EndPose();
  canvas_.EndFrame();
  EXPECT_TRUE(ok);
  EXPECT_EQ(shown.X, mid);
  // Moved again mid-glide: it goes on from where it is drawn.
  EXPECT_NEAR(GlidingBox(117 * kMs, 80), mid, 1);  // a millisecond later: no jump
  EXPECT_GT(GlidingBox(150 * kMs, 80), mid);
  EXPECT_EQ(GlidingBox(400 * kMs, 80), 80);
}

TEST_F(PoseTest, ReducedMotionAndZeroDurationJump) {
  for (const bool reduce : {true, false}) {
    SCOPED_TRACE(reduce);
    canvas_.SetReduceMotion(reduce);
    const Motion motion = reduce ? kStandard : Motion{};
    GlidingBox(0, 0, motion);
    EXPECT_EQ(GlidingBox(16 * kMs, 50, motion), 50);
    EXPECT_EQ(PosedBox(32 * kMs, Pose{.Offset = {20, 0}}, motion), 20);
    clock_ = 48 * kMs;
    canvas_.BeginFrame();
    EXPECT_EQ(canvas_.GlideShown(kWidget).second, !reduce);
    canvas_.EndFrame();
  }
}

TEST_F(PoseTest, EntriesNotPosedForAFrameAreForgotten) {
  GlidingBox(0, 0);
  Frame(16 * kMs, [] {});
  // Back after a frame away: drawn at the new place at once.
  EXPECT_EQ(GlidingBox(32 * kMs, 50), 50);
}

}  // namespace
}  // namespace nodra::gfx

/*
 * Checks how content recorded inside a pose comes out once the pose ends, and tests the
 * transform's arithmetic and the ordered triangle merge directly. Most tests paint inside Posed,
 * whose EndPose applies the transform, and then read the canvas's lists. TransformTestAccess adds
 * texts and images straight to the frame and exposes the size of the ring cache. Expected Order
 * values follow from the sequence of recording calls, so an added call shifts them. The ring test
 * keeps one canvas over several frames, because it relies on the cache surviving Reset.
 */
#include "nodra/gfx/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/gfx_testutil.h"

namespace nodra::gfx {

// Records what the public API of this branch cannot yet: texts and backdrop
// images, and a look at the ring cache.
struct TransformTestAccess {
  // Assigning a blank Text first gives the fields not set here their defaults, whatever the slot
  // from Next held before. The reference points into the frame's list.
  static Text& AddText(Canvas& c, Rect bounds) {
    Text& t = c.frame_.texts.Next();
    t = Text{};
    t.Value = "label";
    t.Bounds = bounds;
    t.Style.Color = {0, 0, 0, 1};
    t.Order = c.nextOrder();
    return t;
  }
  static Image& AddImage(Canvas& c, Rect bounds, bool backdrop) {
    Image& m = c.frame_.images.Next();
    m = Image{};
    m.Bounds = bounds;
    m.Backdrop = backdrop;
    m.Order = c.nextOrder();
    return m;
  }
  static size_t Rings(const Canvas& c) { return c.rings_.size(); }
};

namespace {

const ID kNone{};  // a zero ID: the pose applies at once, without animation

// The transform runs in EndPose, so the lists hold untransformed content while paint runs and must
// be read after this returns.
void Posed(Canvas& canvas, const Pose& pose, Point pivot, const std::function<void()>& paint) {
  canvas.BeginPose(kNone, 0, pose, {}, pivot);
  paint();
  canvas.EndPose();
}

// One transform is built up step by step, so later checks depend on the earlier fields: the turned
// rectangle is still scaled by 2 and moved by (1, 0).
TEST(PresenceTransform, MapsPointsAndRects) {
  presenceTransform t;
  t.pivot = {10, 10};
  t.scale = 2;
  t.offset = {1, 0};
  EXPECT_EQ(t.point({11, 12}), (Point{13, 14}));
  EXPECT_EQ(t.rect({10, 10, 4, 2}), (Rect{11, 10, 8, 4}));
  EXPECT_EQ(t.hitMotion().scale, 2);
  EXPECT_EQ(t.hitMotion().offset, (Point{-9, -10}));
  t.turn(0);
  EXPECT_FALSE(t.turned());
  t.turn(std::numbers::pi_v<float> / 2);
  EXPECT_TRUE(t.turned());
  // Turned: the rect grows to the bounds, centred keeps the scaled size.
  const Rect wide{10, 10, 4, 2};
  const Rect r = t.rect(wide), c = t.centred(wide);
  EXPECT_NEAR(r.Width, 4, 1e-4);
  EXPECT_NEAR(r.Height, 8, 1e-4);
  // Exact, unlike the two checks above, because centred takes its size from the scale alone and
  // never through sin and cos.
  EXPECT_EQ(c.Width, 8);
  EXPECT_EQ(c.Height, 4);
  presenceTransform zero;
  zero.scale = 0;
  EXPECT_EQ(zero.hitMotion().scale, 1);
}

TEST(Transform, IdentityChangesNothing) {
  Canvas canvas;
  canvas.Reset();
  canvas.HitLabel(ID{Scope{1}, Index(1)}, {0, 0, 10, 10}, "a", false);
  Posed(canvas, Pose{}, {5, 5}, [&] {
    canvas.Fill({0, 0, 10, 10}, kRed);
    canvas.HitLabel(ID{Scope{1}, Index(2)}, {0, 0, 10, 10}, "b", false);
    TransformTestAccess::AddText(canvas, {0, 0, 10, 10});
  });
  EXPECT_EQ(canvas.Rectangles()[0].Bounds, (Rect{0, 0, 10, 10}));
  EXPECT_EQ(canvas.Texts()[0].Bounds, (Rect{0, 0, 10, 10}));
  EXPECT_EQ(canvas.Hits()[1].Bounds, (Rect{0, 0, 10, 10}));
  // Hit 1 is the one painted inside the pose. An identity motion is not recorded, so the lookup
  // reports no motion instead of returning the same rectangle.
  EXPECT_FALSE(canvas.HitPresenceRect(1, {0, 0, 10, 10}).second);
}

TEST(Transform, QuarterTurnMakesFansAtTheSameOrder) {
  Canvas canvas;
  canvas.Reset();
  canvas.Fill({100, 100, 5, 5}, kBlue);  // before the marker: left alone
  Posed(canvas, Pose{.Rotate = std::numbers::pi_v<float> / 2}, {10, 10}, [&] {
    canvas.Fill({0, 0, 20, 10}, kRed);
    canvas.Fill({0, 0, 0, 10}, kRed);  // no area: dropped
    canvas.appendTriangleEdges(7, {0, 0}, {1, 0}, {0, 1}, kBlue);
  });
  ASSERT_EQ(canvas.Rectangles().size(), 1u);
  EXPECT_EQ(canvas.Rectangles()[0].Bounds, (Rect{100, 100, 5, 5}));
  const auto tris = canvas.Triangles();
  ASSERT_EQ(tris.size(), 5u);  // four fan triangles, then the later triangle
  for (size_t i = 0; i < 4; i++) {
    // The blue rectangle took order 1 and the red one 2. All four triangles of the fan inherit the
    // 2, which places them before the triangle painted later.
    EXPECT_EQ(tris[i].Order, 2u);
    EXPECT_EQ(tris[i].EdgeMask, 2);
    EXPECT_EQ(tris[i].Color, kRed);
    // The centre (10, 5) turned a quarter about (10, 10).
    EXPECT_NEAR(tris[i].Points[0].X, 15, 1e-5);
    EXPECT_NEAR(tris[i].Points[0].Y, 10, 1e-5);
  }
  EXPECT_NEAR(tris[0].Points[1].X, 20, 1e-5);  // the top-left corner (0, 0)
  EXPECT_NEAR(tris[0].Points[1].Y, 0, 1e-5);
  // The rectangle without area used up order 3 although it left no triangle.
  EXPECT_EQ(tris[4].Order, 4u);
}

TEST(Transform, TextsMoveOrWarp) {
  struct Case {
    const char* name;
    Pose pose;
    bool presence;  // a presence transition: texts keep their size
    Rect bounds;
    bool quad;
    std::array<Point, 4> corners;
  } cases[] = {
      {"moved by a half pixel rounds",
       {.Offset = {0.5f, 0.25f}},
       false,
       {11, 10, 20, 10},
       false,
       {}},
      {"pose scale warps",
       {.Scale = 0.5f},
       false,
       {5, 7.5f, 20, 10},
       true,
       {{{10, 10}, {20, 10}, {10, 15}, {20, 15}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    canvas.Reset();
    // The centre (20, 15) decides the bounds. Moved by (0.5, 0.25), the corner (10.5, 10.25)
    // rounds to (11, 10). At half scale the centre maps to (15, 12.5), and the unchanged size of
    // 20 × 10 around it starts at (5, 7.5), unrounded.
    Posed(canvas, c.pose, {10, 10}, [&] {
      TransformTestAccess::AddText(canvas, {10, 10, 20, 10});
    });
    const Text& t = canvas.Texts()[0];
    EXPECT_EQ(t.Bounds, c.bounds);
    EXPECT_EQ(t.HasQuad, c.quad);
    if (c.quad) {
      EXPECT_EQ(t.Quad, c.corners);
      for (const Color& tint : t.Tint) EXPECT_EQ(tint, (Color{1, 1, 1, 1}));
    }
  }
}

// The cases lie on both sides of the rule for a border: equal insets up to and including 2 become
// a ring, while a wider or uneven inset leaves two plain faded rectangles.
TEST(Transform, FadedBordersBecomeRings) {
  const Color fill{1, 1, 1, 1};
  struct Case {
    const char* name;
    std::function<void(Canvas&)> paint;
    bool ring;
  } cases[] = {
      {"inset 1",
       [&](Canvas& c) {
         c.RoundedBorder({0, 0, 40, 20}, 6, 1, kRed, fill);
       },
       true},
      {"inset 2",
       [&](Canvas& c) {
         c.RoundedBorder({0, 0, 40, 20}, 6, 2, kRed, fill);
       },
       true},
      {"inset 2.5",
       [&](Canvas& c) {
         c.Rounded({0, 0, 40, 20}, 6, kRed);
         // Equal on all sides, so the inset of 2.5 alone is what rules this pair out.
         c.Rounded({2.5f, 2.5f, 35, 15}, 3.5f, fill);
       },
       false},
      {"unequal insets",
       [&](Canvas& c) {
         c.Rounded({0, 0, 40, 20}, 6, kRed);
         c.Rounded({1, 2, 38, 16}, 5, fill);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    canvas.Reset();
    Posed(canvas, Pose{.Fade = 0.5f}, {}, [&] { c.paint(canvas); });
    // A ring replaces the backing's paint but not its slot, so the count is 2 in all four cases.
    ASSERT_EQ(canvas.Rectangles().size(), 2u);
    EXPECT_EQ(canvas.Rectangles()[0].Color, c.ring ? Color{} : (Color{1, 0, 0, 0.5f}));
    EXPECT_EQ(canvas.Triangles().empty(), !c.ring);
    for (const Triangle& t : canvas.Triangles()) {
      // Half alpha shows that the ring was built from the unfaded colour and then faded exactly
      // once.
      EXPECT_EQ(t.Color, (Color{1, 0, 0, 0.5f}));
      EXPECT_EQ(t.Order, 1u);  // the backing's
    }
  }
}

// The ring of every frame of a fade is the first frame's, smoothed edges
// included, and comes from the cache; a ring built while a rounded clip is in
// force is cut for that clip and cached apart.
TEST(Transform, RingCacheReplaysMasksAndKnowsTheClip) {
  const auto frame = [&](Canvas& canvas, bool clipped) {
    canvas.Reset();
    canvas.BeginPose(kNone, 0, Pose{.Fade = 0.5f}, {}, {});
    canvas.RoundedBorder({0, 0, 40, 20}, 6, 1, kRed, {1, 1, 1, 1});
    // A clip pushed after the border and before the pose ends is in force
    // when the ring is built.
    if (clipped) canvas.ClipRounded({0, 0, 40, 20}, 10);
    canvas.EndPose();
    if (clipped) canvas.Unclip();
    // Copied out, because the next frame resets the canvas that the triangles are read from.
    return std::vector<Triangle>(canvas.Triangles().begin(), canvas.Triangles().end());
  };
  Canvas canvas;
  const auto first = frame(canvas, false);
  ASSERT_FALSE(first.empty());
  // Without a triangle whose mask is not 0, the mask comparisons below would also pass for a cache
  // that lost the masks.
  int smoothed = 0;
  for (const Triangle& t : first) smoothed += t.EdgeMask != 0;
  EXPECT_GT(smoothed, 0);
  const auto second = frame(canvas, false);
  // Still one entry after two frames, so the second ring was a hit and not stored again.
  EXPECT_EQ(TransformTestAccess::Rings(canvas), 1u);
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); i++) {
    EXPECT_EQ(second[i].Points, first[i].Points) << i;
    EXPECT_EQ(second[i].EdgeMask, first[i].EdgeMask) << i;
  }
  const auto clipped = frame(canvas, true);
  EXPECT_EQ(TransformTestAccess::Rings(canvas), 2u);
  // A new canvas has an empty cache and must build the clipped ring itself, which makes it the
  // reference. The differing triangle count shows that the clip really cuts this ring, so a key
  // that ignored the clip would be noticed.
  Canvas fresh;
  const auto reference = frame(fresh, true);
  EXPECT_NE(clipped.size(), first.size());
  ASSERT_EQ(clipped.size(), reference.size());
  for (size_t i = 0; i < clipped.size(); i++) {
    EXPECT_EQ(clipped[i].Points, reference[i].Points);
    EXPECT_EQ(clipped[i].EdgeMask, reference[i].EdgeMask);
  }
  // And back without the clip: the first ring again, from the cache.
  const auto again = frame(canvas, false);
  EXPECT_EQ(TransformTestAccess::Rings(canvas), 2u);
  ASSERT_EQ(again.size(), first.size());
  for (size_t i = 0; i < first.size(); i++) EXPECT_EQ(again[i].EdgeMask, first[i].EdgeMask);
}

TEST(Transform, CoverageIsCopiedAndBackdropsStay) {
  Canvas canvas;
  canvas.Reset();
  auto shared = std::make_shared<const StrokeCoverage>(
      StrokeCoverage{.Points = {{{0, 0}, {10, 0}, {0, 10}}}, .EdgeMask = 7});
  Posed(canvas, Pose{.Offset = {5, 0}, .Fade = 0.5f}, {}, [&] {
    canvas.AppendTriangle(Triangle{.Points = {{{0, 0}, {10, 0}, {0, 10}}},
                                   .Color = kRed,
                                   .Shade = {kRed, kRed},
                                   .Shaded = true,
                                   .EdgeMask = 8,
                                   .Coverage = shared});
    TransformTestAccess::AddImage(canvas, {0, 0, 10, 10}, true);
    TransformTestAccess::AddImage(canvas, {0, 0, 10, 10}, false);
  });
  const Triangle& t = canvas.Triangles()[0];
  // The triangle must hold its own copy: mapping the shared record would move it for its other
  // holders too, and again with each further transform.
  EXPECT_NE(t.Coverage, shared);
  EXPECT_EQ(shared->Points[1], (Point{10, 0}));
  EXPECT_EQ(t.Coverage->Points[1], (Point{15, 0}));
  EXPECT_EQ(t.Points[1], (Point{15, 0}));
  EXPECT_EQ(t.Shade[1].Alpha, 0.5f);
  EXPECT_EQ(canvas.Images()[0].Bounds, (Rect{0, 0, 10, 10}));
  // The backdrop keeps both its place and its Fade of 0, while the plain image beside it gets 1 −
  // (1 − 0) · 0.5 = 0.5.
  EXPECT_EQ(canvas.Images()[0].Fade, 0);
  EXPECT_EQ(canvas.Images()[1].Bounds, (Rect{5, 0, 10, 10}));
  EXPECT_EQ(canvas.Images()[1].Fade, 0.5f);
}

TEST(Transform, NestedHitMotionsCompose) {
  Canvas canvas;
  canvas.Reset();
  const Mark start = canvas.Mark();
  canvas.BeginPose(kNone, 0, Pose{.Scale = 2}, {}, {});
  // The inner pose ends first, so x = 1 becomes 1 + 5 = 6 and then 6 · 2 = 12. Composed the other
  // way round it would be 1 · 2 + 5 = 7.
  canvas.BeginPose(kNone, 0, Pose{.Offset = {5, 0}}, {}, {});
  canvas.HitLabel(ID{Scope{1}, Index(1)}, {1, 1, 2, 2}, "a", false);
  canvas.EndPose();
  canvas.EndPose();
  canvas.EndPose();  // nothing open: nothing happens
  const auto [moved, ok] = canvas.HitPresenceRect(0, {1, 1, 2, 2});
  ASSERT_TRUE(ok);
  EXPECT_EQ(moved, (Rect{12, 2, 4, 4}));
  // The hit list itself was moved as well, and must agree with the motion applied to the recorded
  // rectangle.
  EXPECT_EQ(canvas.Hits()[0].Bounds, moved);
  EXPECT_FALSE(canvas.HitPresenceRect(0, {}).second);
  EXPECT_FALSE(canvas.HitPresenceRect(1, {1, 1, 2, 2}).second);
  // Rewinding past the hit forgets its motion.
  ASSERT_TRUE(canvas.Rewind(start));
  EXPECT_FALSE(canvas.HitPresenceRect(0, {1, 1, 2, 2}).second);
}

TEST(Transform, InsertTrianglesByOrderPutsNewOnesFirstOnTies) {
  Canvas canvas;
  canvas.Reset();
  for (int i = 0; i < 3; i++) canvas.AppendTriangle(Triangle{.Color = kRed});  // orders 1..3
  std::vector<Triangle> extra = {Triangle{.Color = kBlue, .Order = 2},
                                 Triangle{.Color = kBlue, .Order = 9}};
  // Starting at index 1 leaves the first triangle out of the merge. The new order 2 ties with a
  // listed one, and the 9 lies past the end of the list, so it is appended once the listed
  // triangles run out.
  canvas.insertTrianglesByOrder(1, extra);
  std::vector<std::pair<uint32_t, bool>> got;
  for (const Triangle& t : canvas.Triangles()) got.push_back({t.Order, t.Color == kBlue});
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, bool>>{
                     {1, false}, {2, true}, {2, false}, {3, false}, {9, true}}));
}

}  // namespace
}  // namespace nodra::gfx

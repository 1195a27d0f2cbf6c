/*
 * Checks the frame builder from both ends: hand-made primitive lists go straight into its private
 * steps, and real canvases are recorded, built and trimmed over many passes. A friend-style access
 * struct runs clipping or shape syncing alone and exposes the lists those steps leave behind. The
 * tests then compare kept shapes, scene node IDs, labels, upload flags and update ranges with
 * worked values. Where no fixed value fits, a second builder acts as the reference: one that never
 * saw the canvas, or one fed the same triangles written out one by one. A builder keeps its scene,
 * store and label slots from pass to pass, so the order of builds within a test is part of what it
 * checks.
 */
#include "nodra/internal/framebuild/builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "nodra/gfx/icon_test.h"
#include "nodra/gfx/textengine.h"

namespace nodra::framebuild {

// Reaches the builder's per-pass lists and lets a test feed hand-made
// primitives through a real pass.
struct BuilderTestAccess {
  // Enters the pass below the public Build(), so the lists need not come from a canvas and can
  // hold things a canvas might not record, such as NaN bounds or equal order numbers.
  static support::Result<platform::Frame> Build(Builder& b, const Primitives& in) {
    return b.build(in);
  }
  // Runs the culling step alone, with no scene or store work. It also remembers the text list it
  // was given, because the builder keeps only positions into that list; Texts() needs both.
  static void Clip(Builder& b, const Primitives& in) {
    b.applyClipping(in);
    clippedFrom = in.Texts;
  }
  // Stops a pass halfway: the scene is brought up to date and its changes are drained into the
  // list, but they are not applied to the store. The list is cleared first so that it holds just
  // this sync's changes. The store is then behind the scene, so a test that calls this uses the
  // builder no further.
  static void SyncOnly(Builder& b, const Primitives& in) {
    b.applyClipping(in);
    b.syncShapes();
    b.changes_.clear();
    b.graph_.DrainChanges(b.changes_);
  }
  // Replaces the store with an empty one while the scene and the shape IDs stay, which puts the
  // two out of step: changes then refer to nodes the store does not have.
  static Builder& EmptyStore(Builder& b) {
    b.renderer_ = render::Store{};
    return b;
  }
  // Sets the limit both in the builder's own field and in a new store. Since that store starts
  // empty, this also has the effect of EmptyStore: the next pass meets a store that knows none of
  // the scene's nodes.
  static void SetStoreLimit(Builder& b, int64_t limit) {
    b.store_limit_ = limit;
    b.renderer_ = render::Store::WithInstanceLimit(limit);
  }
  static const auto& Clipped(const Builder& b) { return b.clipped_; }
  static const auto& Paths(const Builder& b) { return b.clippedPaths_; }
  static const auto& Soft(const Builder& b) { return b.clippedSoft_; }
  static const auto& Images(const Builder& b) { return b.clippedImages_; }
  static const auto& ImageBefores(const Builder& b) { return b.clippedImageBefores_; }
  // The texts the last Clip kept (its primitives still alive).
  static std::vector<gfx::Text> Texts(const Builder& b) {
    std::vector<gfx::Text> out;
    // The builder's list holds indexes into the recorded texts, so each one is looked up in the
    // span that Clip saved.
    for (const uint32_t at : b.clippedTexts_) out.push_back(clippedFrom[at]);
    return out;
  }
  // One variable shared by all builders and tests, so it describes the latest Clip call alone. It
  // does not own the texts: the lists behind it must outlive the checks.
  static inline std::span<const gfx::Text> clippedFrom;
  static const auto& TextBefores(const Builder& b) { return b.clippedTextBefores_; }
  static std::vector<char> Order(const Builder& b) {
    std::vector<char> out;
    for (const auto& r : b.order_) out.push_back(r.run ? 'I' : r.triangle ? 'T' : r.shadow ? 'S' : 'R');
    return out;
  }
  static uint16_t LayerShift(const Builder& b) { return b.layerShift_; }
  // Returns a copy, so that the IDs of one pass can still be compared after the next pass has
  // changed the builder's list.
  static std::vector<scene::ID> ShapeIDs(const Builder& b) {
    return {b.shapeIDs_.begin(), b.shapeIDs_.end()};
  }
  static const std::vector<scene::Change>& Changes(const Builder& b) { return b.changes_; }
  static scene::Scene& Graph(Builder& b) { return b.graph_; }
  static cellReplaceMemo& Memo(Builder& b) { return b.cellReplace_; }
};

namespace {

using A = BuilderTestAccess;
constexpr gfx::Color kRed{1, 0, 0, 1};
constexpr gfx::Color kBlue{0, 0, 1, 1};

gfx::Bitmap MakeBitmap(int w, int h, uint64_t id = 1) {
  gfx::Bitmap b;
  // The rows are packed without padding, so the stride is w * 4. A 20 x 20 bitmap has a stride of
  // 80 and a buffer of 1600 bytes; the window lengths expected further down are computed from
  // that.
  b.Pix = std::make_shared<const std::vector<uint8_t>>(static_cast<size_t>(w * h * 4), 0x7f);
  b.Width = w, b.Height = h, b.Stride = w * 4, b.ID = id, b.Version = 1;
  return b;
}

// Hand-made primitive lists for one pass.
struct Lists {
  std::vector<gfx::Rectangle> rects;
  std::vector<gfx::Triangle> tris;
  std::vector<gfx::Shadow> shadows;
  std::vector<gfx::Image> images;
  std::vector<gfx::Text> texts;
  std::vector<gfx::TextRun> runs;
  // Stays 0 unless a test sets it. The culling cases that leave it at 0 expect the padding of
  // scale 2, which is 0.5 / 2 = 0.25.
  float scale = 0;
  uint32_t gen = 0;
  // The order number the next primitive takes, shared by all kinds, so calls to the helpers below
  // define the drawing order across rectangles, triangles, shadows, images and texts. Tests that
  // need equal orders overwrite Order afterwards.
  uint32_t next = 1;
  // Take the view after the last change to the lists, and keep the lists alive while anything
  // reads it: a later push may move a vector's elements.
  Primitives View() const {
    Primitives p;
    p.Rectangles = rects, p.Triangles = tris, p.Shadows = shadows, p.Images = images,
    p.Texts = texts, p.Runs = runs, p.PixelScale = scale, p.FontGeneration = gen;
    return p;
  }
  // The reference returned here, as by the other helpers, points into a vector. It holds until the
  // next primitive of the same kind is added, so callers finish with it before that.
  gfx::Rectangle& Rect(gfx::Rect b, gfx::Color c = kRed) {
    rects.push_back({.Bounds = b, .Color = c, .Order = next++});
    return rects.back();
  }
  gfx::Triangle& Tri(std::array<gfx::Point, 3> p, uint8_t mask = 0, gfx::Color c = kRed) {
    tris.push_back({.Points = p, .Color = c, .EdgeMask = mask, .Order = next++});
    return tris.back();
  }
  gfx::Shadow& Shadow(gfx::Rect b, gfx::ShadowStyle s) {
    shadows.push_back({.Bounds = b, .Color = kRed, .Style = s, .Order = next++});
    return shadows.back();
  }
  gfx::Image& Image(gfx::Rect bounds, gfx::Bitmap bm, gfx::Rect source) {
    images.push_back({.Bitmap = bm, .Source = source, .Bounds = bounds, .Order = next++});
    return images.back();
  }
  gfx::Text& Text(gfx::Rect b, std::string v = "text", float size = 12) {
    gfx::Text t;
    // A size of 0 passed here makes a text that the culling step drops, whatever its bounds are.
    t.Value = v, t.Bounds = b, t.Style.Size = size, t.Style.Color = kRed, t.Order = next++;
    texts.push_back(t);
    return texts.back();
  }
};

// Works on every primitive kind because they share these two fields. Both are needed: the
// rectangle alone has no effect without the flag. Nothing is cut here; the builder compares bounds
// and clip in its pass.
void ClipTo(auto& item, gfx::Rect clip) { item.ClipOf = clip, item.HasClip = true; }

// ---- rounding ----

TEST(RoundingTest, Cases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    // The two roundings agree for values from zero up and take halves upward, so 10.5 gives 11 and
    // -0.5 gives 0. Below zero they part: -1.5 becomes position -1, but pixel 0, since a pixel
    // value is clamped at zero. NaN gives 0, and values beyond the 32-bit range, such as 3e9 or
    // infinity, saturate instead of being converted.
    float v;
    int32_t pixel, position;
  } cases[] = {
      {10.4f, 10, 10},
      {10.5f, 11, 11},
      {-0.5f, 0, 0},
      {-1.5f, 0, -1},
      {0.49f, 0, 0},
      {nan, 0, 0},
      {inf, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
      {-inf, 0, std::numeric_limits<int32_t>::min()},
      {3e9f, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(RoundPixel(c.v), c.pixel);
    EXPECT_EQ(RoundPosition(c.v), c.position);
  }
  // The remainder is the value minus its rounded position, so it lies around zero and can be
  // negative: 10.4 - 10 = 0.4, 10.5 - 11 = -0.5 and -0.5 - 0 = -0.5. Adding it back to the rounded
  // position gives the original value.
  EXPECT_NEAR(RoundingRemainder(10.4f), 0.4f, 1e-5);
  EXPECT_FLOAT_EQ(RoundingRemainder(10.5f), -0.5f);
  EXPECT_FLOAT_EQ(RoundingRemainder(-0.5f), -0.5f);
  // With the flag set, each of the four fields goes through the pixel rounding: 10.5 to 11, -0.5
  // to 0, 20.4 to 20 and -3 to 0.
  auto [r, found] = RoundPresenceRect({10.5f, -0.5f, 20.4f, -3}, true);
  EXPECT_TRUE(found);
  EXPECT_EQ(r, (gfx::Rect{11, 0, 20, 0}));
  // Without the flag the rectangle comes back unrounded, and the second result repeats the flag.
  auto [kept, none] = RoundPresenceRect({1.2f, 1.2f, 1.2f, 1.2f}, false);
  EXPECT_FALSE(none);
  EXPECT_EQ(kept, (gfx::Rect{1.2f, 1.2f, 1.2f, 1.2f}));
}

// ---- culling ----

TEST(CullingTest, Cases) {
  const gfx::Bitmap bm100 = MakeBitmap(100, 100);
  // Each case fills a list, sends it through the culling step alone and inspects what was kept.
  // The cases sit close to the limits on purpose, so that a change from "less than" to "less or
  // equal" in the builder shows up.
  struct Case {
    const char* name;
    std::function<void(Lists&)> setup;
    std::function<void(const Builder&)> check;
  } cases[] = {
      {"touching the clip from outside is dropped",
       [](Lists& l) { ClipTo(l.Rect({0, 0, 10, 10}), {10, 0, 10, 10}); },
       [](const Builder& b) { EXPECT_TRUE(A::Clipped(b).empty()); }},
      {"overlapping keeps its clip",
       [](Lists& l) { ClipTo(l.Rect({0, 0, 10.01f, 10}), {10, 0, 10, 10}); },
       [](const Builder& b) {
         // The rectangle's right edge at 10.01 passes the clip's left edge at 10 by a hundredth,
         // which is enough. The case before it ends exactly at 10, and a shared edge does not
         // count as overlap.
         ASSERT_EQ(A::Clipped(b).size(), 1u);
         EXPECT_TRUE(A::Clipped(b)[0].HasClip);
       }},
      {"wholly inside loses its clip",
       [](Lists& l) { ClipTo(l.Rect({2, 2, 5, 5}), {0, 0, 10, 10}); },
       [](const Builder& b) {
         // The rectangle spans 2 to 7 inside a clip of 0 to 10, so the clip changes nothing and is
         // dropped from the kept copy.
         ASSERT_EQ(A::Clipped(b).size(), 1u);
         EXPECT_FALSE(A::Clipped(b)[0].HasClip);
       }},
      {"anti-aliased triangle within the 0.25 pad at scale 2 is kept",
       [](Lists& l) { ClipTo(l.Tri({{{0, 0}, {9.8f, 0}, {0, 5}}}, 7), {10, 0, 10, 10}); },
       [](const Builder& b) {
         // The points end at x = 9.8, short of the clip at 10, but antialiased edges draw a little
         // outside them. With the 0.25 pad the box ends at 10.05 and overlaps. An edge mask of 0
         // gives no pad, so the next case drops the same triangle.
         ASSERT_EQ(A::Paths(b).size(), 1u);
         EXPECT_TRUE(A::Paths(b)[0].HasClip);
       }},
      {"the same triangle without anti-aliased edges is dropped",
       [](Lists& l) { ClipTo(l.Tri({{{0, 0}, {9.8f, 0}, {0, 5}}}, 0), {10, 0, 10, 10}); },
       [](const Builder& b) { EXPECT_TRUE(A::Paths(b).empty()); }},
      {"the pad shrinks at scale 4 (0.125)",
       [](Lists& l) {
         // At scale 4 the pad is 0.5 / 4 = 0.125, so the box ends at 9.925 and no longer reaches
         // the clip at 10.
         l.scale = 4;
         ClipTo(l.Tri({{{0, 0}, {9.8f, 0}, {0, 5}}}, 7), {10, 0, 10, 10});
       },
       [](const Builder& b) { EXPECT_TRUE(A::Paths(b).empty()); }},
      {"a shadow whose blur reaches into the clip is kept",
       [](Lists& l) { ClipTo(l.Shadow({0, 0, 10, 10}, {0, 0, 4, 0}), {12, 0, 10, 10}); },
       [](const Builder& b) { EXPECT_EQ(A::Soft(b).size(), 1u); }},
      {"a shadow without blur stays outside",
       [](Lists& l) { ClipTo(l.Shadow({0, 0, 10, 10}, {3, 0, 0, 0}), {12, 0, 10, 10}); },
       [](const Builder& b) { EXPECT_TRUE(A::Soft(b).empty()); }},
      {"0.4 px text and image dropped, 0.5 px kept, size 0 dropped",
       [bm100](Lists& l) {
         // The limit for texts and images is half a pixel of width: 0.4 goes, 0.5 stays. The third
         // text is wide enough but has font size 0, so it goes for another reason.
         l.Text({0, 0, 0.4f, 10});
         l.Text({0, 0, 0.5f, 10});
         l.Text({0, 0, 10, 10}, "x", 0);
         l.Image({0, 0, 0.4f, 10}, bm100, {0, 0, 100, 100});
         l.Image({0, 0, 0.5f, 10}, bm100, {0, 0, 100, 100});
       },
       [](const Builder& b) {
         // Exactly one of the three texts may be left, and checking its width shows it is the 0.5
         // px one.
         ASSERT_EQ(A::Texts(b).size(), 1u);
         EXPECT_EQ(A::Texts(b)[0].Bounds.Width, 0.5f);
         ASSERT_EQ(A::Images(b).size(), 1u);
         EXPECT_EQ(A::Images(b)[0].Bounds.Width, 0.5f);
       }},
      {"a clipped text outside whose quad meets the clip is kept",
       [](Lists& l) {
         // Both texts have bounds of 0 to 10, far from the clip at 50 to 60. Only the second also
         // has a quad.
         auto& far = l.Text({0, 0, 10, 10});
         ClipTo(far, {50, 50, 10, 10});
         auto& quad = l.Text({0, 0, 10, 10});
         ClipTo(quad, {50, 50, 10, 10});
         quad.HasQuad = true;
         // The corners run top left, top right, bottom left, bottom right. Their box spans 40 to
         // 55 and meets the clip at 50, so for a text with a quad the quad decides visibility, not
         // Bounds.
         quad.Quad = {{{40, 40}, {55, 40}, {40, 55}, {55, 55}}};
       },
       [](const Builder& b) {
         ASSERT_EQ(A::Texts(b).size(), 1u);
         EXPECT_TRUE(A::Texts(b)[0].HasQuad);
       }},
      {"a clipped bitmap is cropped with its source scaled",
       [bm100](Lists& l) { ClipTo(l.Image({0, 0, 200, 200}, bm100, {0, 0, 100, 100}), {50, 50, 100, 100}); },
       [](const Builder& b) {
         ASSERT_EQ(A::Images(b).size(), 1u);
         // The bitmap is drawn at twice its size: 100 source pixels over 200 units. Cropping the
         // bounds to start at 50 with size 100 therefore moves the source to 25 with size 50. If
         // just one of the two were cropped, the picture would stretch or shift.
         EXPECT_EQ(A::Images(b)[0].Bounds, (gfx::Rect{50, 50, 100, 100}));
         EXPECT_EQ(A::Images(b)[0].Source, (gfx::Rect{25, 25, 50, 50}));
         EXPECT_TRUE(A::Images(b)[0].HasClip);
       }},
      {"a device-pixel bitmap crop snaps bounds and source",
       [bm100](Lists& l) {
         l.scale = 1;
         auto& im = l.Image({0, 0, 100, 100}, bm100, {0, 0, 100, 100});
         // The clip spans 10.3 to 60.5. The expected crop lies on whole pixels, 10 to 61, so its
         // size is 51, and as the picture is drawn one to one the source rectangle is the same.
         // The kept pixels then still match device pixels without resampling.
         ClipTo(im, {10.3f, 10.3f, 50.2f, 50.2f});
         im.DevicePixels = true;
       },
       [](const Builder& b) {
         ASSERT_EQ(A::Images(b).size(), 1u);
         EXPECT_EQ(A::Images(b)[0].Bounds, (gfx::Rect{10, 10, 51, 51}));
         EXPECT_EQ(A::Images(b)[0].Source, (gfx::Rect{10, 10, 51, 51}));
       }},
      {"a texture keeps its clip and does not shift layers",
       [bm100](Lists& l) {
         auto& im = l.Image({0, 0, 100, 100}, {}, {0, 0, 1, 1});
         // A texture, unlike a bitmap, is not cropped: its bounds stay whole and the clip travels
         // with it. The backdrop flag set below must not shift the layers either when the image is
         // a texture.
         im.Texture = std::make_shared<const gfx::NativeTexture>(gfx::NativeTexture{.ID = 3});
         im.Backdrop = true;
         ClipTo(im, {50, 50, 100, 100});
       },
       [](const Builder& b) {
         ASSERT_EQ(A::Images(b).size(), 1u);
         EXPECT_EQ(A::Images(b)[0].Bounds, (gfx::Rect{0, 0, 100, 100}));
         EXPECT_EQ(A::LayerShift(b), 0);
       }},
      {"a backdrop shifts layers and counts no shapes before it",
       [bm100](Lists& l) {
         // The rectangle is recorded before the backdrop, yet the backdrop must report 0 shapes
         // before it, as it lies beneath all of them. The ordinary image after it counts the
         // rectangle and reports 1. The backdrop also pushes the layers up by one.
         l.Rect({0, 0, 5, 5});
         l.Image({0, 0, 100, 100}, bm100, {0, 0, 100, 100}).Backdrop = true;
         l.Image({0, 0, 100, 100}, bm100, {0, 0, 100, 100});
       },
       [](const Builder& b) {
         EXPECT_EQ(A::LayerShift(b), 1);
         ASSERT_EQ(A::ImageBefores(b).size(), 2u);
         EXPECT_EQ(A::ImageBefores(b)[0], 0u);
         EXPECT_EQ(A::ImageBefores(b)[1], 1u);
       }},
      {"equal orders: rectangle, triangle, shadow, image, text",
       [bm100](Lists& l) {
         // The primitives are recorded in the reverse of the expected order, all with order 1, so
         // the result can only come from the ranking of kinds. The image then has 4 shapes before
         // it: two rectangles, the triangle and the shadow. The two rectangles differ in width so
         // that a swap between them would be seen.
         l.Text({0, 0, 10, 10}).Order = 1;
         l.Image({0, 0, 10, 10}, bm100, {0, 0, 10, 10}).Order = 1;
         l.Shadow({0, 0, 10, 10}, {0, 0, 2, 0}).Order = 1;
         l.Tri({{{0, 0}, {1, 0}, {0, 1}}}).Order = 1;
         l.Rect({0, 0, 1, 1}).Order = 1;
         l.Rect({0, 0, 2, 2}).Order = 1;
       },
       [](const Builder& b) {
         EXPECT_EQ(A::Order(b), (std::vector<char>{'R', 'R', 'T', 'S'}));
         EXPECT_EQ(A::Clipped(b)[1].Bounds.Width, 2) << "recorded sequence kept";
         EXPECT_EQ(A::ImageBefores(b)[0], 4u);
         ASSERT_EQ(A::Texts(b).size(), 1u);
       }},
      {"rectangles and texts alone: equal orders keep the rectangle first",
       [](Lists& l) {
         // With orders 1, 1, 2, 4 for the rectangles and 1, 3 for the texts, the first text
         // follows both rectangles of order 1 and counts 2. The second follows the one of order 2
         // as well and counts 3.
         l.Rect({0, 0, 1, 1}).Order = 1;
         l.Rect({0, 0, 2, 2}).Order = 1;
         l.Rect({0, 0, 3, 3}).Order = 2;
         l.Rect({0, 0, 4, 4}).Order = 4;
         l.Text({0, 0, 10, 10}).Order = 1;
         l.Text({0, 0, 10, 10}).Order = 3;
       },
       [](const Builder& b) {
         EXPECT_EQ(A::Order(b), (std::vector<char>{'R', 'R', 'R', 'R'}));
         ASSERT_EQ(A::TextBefores(b).size(), 2u);
         EXPECT_EQ(A::TextBefores(b)[0], 2u) << "after both rectangles of order 1";
         EXPECT_EQ(A::TextBefores(b)[1], 3u);
       }},
  };
  gfx::Canvas canvas;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lists and the builder are new for each case, so nothing carries over. The lists must
    // also live through check(), because the access struct reads the kept texts from them.
    Lists l;
    c.setup(l);
    Builder b(canvas);
    A::Clip(b, l.View());
    c.check(b);
  }
}

TEST(CullingTest, GeometryHelpers) {
  // The edges are rounded in device pixels, not the position and size: at scale 2 the span 0.3 to
  // 1.3 becomes 0.6 to 2.6, rounds to 1 to 3 and returns as 0.5 to 1.5, so the width stays 1.
  EXPECT_EQ(deviceBounds({0.3f, 0.3f, 1, 1}, 2), (gfx::Rect{0.5f, 0.5f, 1, 1}));
  // The smallest box around the corners: x runs 0 to 3 and y runs 2 to 5, which gives width 3 and
  // height 3.
  EXPECT_EQ(triangleBounds({1, 5}, {3, 2}, {0, 4}), (gfx::Rect{0, 2, 3, 3}));
  EXPECT_EQ(quadBounds({{{1, 1}, {4, 0}, {0, 3}, {2, 2}}}), (gfx::Rect{0, 0, 4, 3}));
  // The second rectangle starts exactly where the first ends, so there is no visible part.
  EXPECT_FALSE(intersectVisible({0, 0, 10, 10}, {10, 0, 5, 5}).first);
  EXPECT_EQ(intersectVisible({0, 0, 10, 10}, {5, 5, 10, 10}).second, (gfx::Rect{5, 5, 5, 5}));
}

// ---- diffing ----

// A shape list as letters: lower case a rectangle, upper case a triangle; the
// letter is the colour, the geometry is the same for all.
Lists Shapes(std::string_view letters) {
  Lists l;
  for (char ch : letters) {
    // Each letter gets its own colour between 0 and 25/32. Division by 32 is exact in float, so
    // equal letters compare equal and different ones do not. Upper and lower case share the colour
    // and differ in kind only.
    const float c = static_cast<float>(std::tolower(ch) - 'a') / 32;
    if (std::islower(ch)) {
      l.Rect({0, 0, 10, 10}, {c, 0, 0, 1});
    } else {
      l.Tri({{{0, 0}, {10, 0}, {0, 10}}}, 0, {c, 0, 0, 1});
    }
  }
  return l;
}

// Builds one shape list, then syncs the scene to a second one and reads from node IDs and scene
// changes how the builder got there. Kept nodes are the cheap path: inserting at the front of
// "abc" must reuse all three nodes and rewrite none, even though every shape moved by one place.
TEST(DiffingTest, SceneOperations) {
  struct Case {
    const char* name;
    std::string before, after;
    // Empties the store between the two lists. With 0 instances against 3 shape IDs the builder
    // may not rely on matching nodes: "zabc" then reuses the old IDs by position, rewrites all
    // three and appends one, where the same change in step would insert at the front.
    bool store_out_of_step;
    std::vector<int> ids;  // old position of each new ID, -1 for an inserted node
    // How many kept nodes get a change, and how many are deleted. When the first and last of ten
    // shapes change, there is no common start or end to match on, yet just 2 nodes may be
    // rewritten.
    int rewritten, removed;
  } cases[] = {
      {"append", "abc", "abcd", false, {0, 1, 2, -1}, 0, 0},
      {"drop the first", "abcd", "bcd", false, {1, 2, 3}, 0, 1},
      {"recolour the sixth of ten", "abcdefghij", "abcdezghij", false,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 0},
      {"rectangle becomes a triangle in place", "abc", "aBc", false, {0, 1, 2}, 1, 0},
      {"insert at the front", "abc", "zabc", false, {-1, 0, 1, 2}, 0, 0},
      {"first and last changed", "abcdefghij", "zbcdefghiy", false,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 2, 0},
      {"instance count differs from the shape IDs", "abc", "zabc", true, {0, 1, 2, -1}, 3, 0},
  };
  gfx::Canvas canvas;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b(canvas);
    Lists before = Shapes(c.before);
    ASSERT_TRUE(A::Build(b, before.View()));
    const auto old_ids = A::ShapeIDs(b);
    if (c.store_out_of_step) A::EmptyStore(b);
    Lists after = Shapes(c.after);
    A::SyncOnly(b, after.View());
    const auto ids = A::ShapeIDs(b);
    ASSERT_EQ(ids.size(), c.ids.size());
    std::vector<scene::ID> inserted;
    for (size_t i = 0; i < ids.size(); ++i) {
      // A kept node must carry the ID of the given old position; an inserted one must have an ID
      // that was not in the old list at all.
      if (c.ids[i] >= 0) {
        EXPECT_EQ(ids[i], old_ids[static_cast<size_t>(c.ids[i])]) << i;
      } else {
        EXPECT_EQ(std::count(old_ids.begin(), old_ids.end(), ids[i]), 0) << i;
        inserted.push_back(ids[i]);
      }
    }
    int rewritten = 0, removed = 0, new_nodes = 0;
    for (const auto& ch : A::Changes(b)) {
      // The root is not a shape, so its own change entry is left out of the counts.
      if (ch.ID == A::Graph(b).Root()) continue;
      if (ch.Operation == scene::Operation::Delete) {
        ++removed;
      } else if (std::count(inserted.begin(), inserted.end(), ch.ID)) {
        // Deletions have been sorted out above, so a change is either for a node found to be new
        // by the ID comparison or a rewrite of a kept one.
        ++new_nodes;
      } else {
        ++rewritten;
      }
    }
    EXPECT_EQ(rewritten, c.rewritten);
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(new_nodes, static_cast<int>(inserted.size()));
  }
}

TEST(DiffingTest, NaNGeometryNeverMatches) {
  gfx::Canvas canvas;
  Builder b(canvas);
  Lists l = Shapes("ab");
  // NaN is unequal even to itself, so this shape can never match by value between two passes over
  // the same list. The builder must then rewrite the node and still end with two shapes, not add
  // or lose one.
  l.rects[0].Bounds.X = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(A::Build(b, l.View()));
  auto again = A::Build(b, l.View());
  ASSERT_TRUE(again);
  // The node is rewritten each pass; the scene finds the bits unchanged or
  // not, but the pass still yields a consistent frame.
  EXPECT_EQ(again->Rectangles.size(), 2u);
  EXPECT_EQ(A::ShapeIDs(b).size(), 2u);
}

// ---- labels ----

struct LabelFixture : ::testing::Test {
  gfx::Canvas canvas;
  Builder b{canvas};
  // Runs a pass that must send labels: it fails if the content equals that of the last pass, so a
  // test that calls it repeatedly has to change something each time. The result refers to the
  // builder's own list, which the next build overwrites.
  const std::vector<platform::TextLabel>& BuildLabels(const Lists& l) {
    auto f = A::Build(b, l.View());
    EXPECT_TRUE(f);
    EXPECT_TRUE(f->TextLabels);
    return *b.Labels();
  }
};

TEST_F(LabelFixture, TextBoxRounding) {
  struct Case {
    float x;
    float want_x, want_origin;
  } cases[] = {{10.4f, 10, 0.4f}, {10.5f, 11, -0.5f}, {-0.5f, 0, -0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    Lists l;
    l.gen = 1;  // so that every pass is a label build
    l.Text({c.x, 2.25f, 20.4f, 10});
    const auto& labels = BuildLabels(l);
    // Position and size are rounded to whole pixels, and what the position lost is kept as the
    // text's origin inside the box: 10.4 becomes X = 10 with origin 0.4, and y = 2.25 becomes 2
    // with 0.25. The width of 20.4 is simply rounded to 20.
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].X, c.want_x);
    EXPECT_NEAR(labels[0].OriginX, c.want_origin, 1e-5);
    EXPECT_EQ(labels[0].Y, 2);
    EXPECT_EQ(labels[0].Width, 20);
    EXPECT_FLOAT_EQ(labels[0].OriginY, 0.25f);
    l.gen = 2;
  }
}

TEST_F(LabelFixture, MonospaceOverhangAndFontGeneration) {
  Lists l;
  l.gen = 7;
  // The two runs cover the ten letters as 4 + 6 cells, starting at columns 0 and 4.
  l.runs = {{.Column = 0, .Bytes = 4, .Cells = 4}, {.Column = 4, .Bytes = 6, .Cells = 6}};
  auto& mono = l.Text({100.3f, 0, 80, 16}, "abcdefghij");
  mono.Style.Mono = true, mono.CellWidth = 8, mono.RunFirst = 0, mono.RunCount = 2;
  // Copied from the monospaced text once its fields are set, so this label differs from the first
  // by its quad alone.
  gfx::Text quad = l.texts.back();
  quad.HasQuad = true, quad.Order = l.next++;
  quad.Quad = {{{100, 0}, {180, 0}, {100, 16}, {180, 16}}};
  l.texts.push_back(quad);
  // Has the same runs but is not monospaced, which separates the effect of runs from that of the
  // monospace flag.
  gfx::Text runs_only = l.texts.front();
  runs_only.Style.Mono = false, runs_only.Order = l.next++;
  l.texts.push_back(runs_only);
  l.Text({0, 0, 10, 10}, "plain");
  const auto& labels = BuildLabels(l);
  ASSERT_EQ(labels.size(), 4u);
  // A monospaced label is widened by one cell on each side so that glyphs reaching over the edge
  // are not cut: x goes from 100 to 100 - 8 = 92 and the width from 80 to 80 + 2 * 8 = 96. The
  // sub-pixel part, 0.3, is unaffected.
  EXPECT_EQ(labels[0].X, 92);
  EXPECT_EQ(labels[0].Width, 96);
  EXPECT_NEAR(labels[0].OriginX, 0.3f, 1e-4);
  ASSERT_EQ(labels[0].Runs.size(), 2u);
  // As the box now starts one cell earlier, the columns move up by one, from 0 and 4 to 1 and 5.
  // Without that the text would be drawn one cell too far left.
  EXPECT_EQ(labels[0].Runs[0].Column, 1);
  EXPECT_EQ(labels[0].Runs[1].Column, 5);
  // The font generation is recorded for plain text alone; monospaced labels and labels with runs
  // carry 0.
  EXPECT_EQ(labels[0].FontGeneration, 0u);
  EXPECT_EQ(labels[1].X, 100) << "a quad gets no overhang";
  EXPECT_EQ(labels[1].Width, 80);
  EXPECT_EQ(labels[1].Runs[0].Column, 0);
  EXPECT_EQ(labels[2].FontGeneration, 0u) << "text with runs";
  EXPECT_EQ(labels[3].FontGeneration, 7u) << "plain text";
}

TEST_F(LabelFixture, ClipOnlyWhenItCuts) {
  Lists l;
  l.gen = 1;
  ClipTo(l.Text({10, 10, 20, 10}), {0, 0, 100, 100});
  // The text ends at x = 30 and y = 20. The clip's right edge at 30 does not cut it, but the lower
  // edge at 19.99 does by a hundredth, so the label keeps its clip, unrounded. The first text lies
  // wholly inside its clip and carries an empty rectangle.
  ClipTo(l.Text({10, 10, 20, 10}), {0, 0, 30.0f, 19.99f});
  const auto& labels = BuildLabels(l);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_FALSE(labels[0].Clipped);
  EXPECT_EQ(labels[0].Clip, gfx::Rect{});
  EXPECT_TRUE(labels[1].Clipped);
  EXPECT_EQ(labels[1].Clip, (gfx::Rect{0, 0, 30.0f, 19.99f}));
}

TEST_F(LabelFixture, PixelWindowAndOrder) {
  Lists l;
  const gfx::Bitmap bm = MakeBitmap(20, 20);
  // The source spans 0.6 to 10.6, so the pixel window has to widen to 0 to 11 to hold every
  // touched pixel: 11 wide and 11 high.
  l.Image({0, 0, 10, 10}, bm, {0.6f, 0.6f, 10, 10});
  l.Text({0, 0, 10, 10});
  l.Image({0, 0, 10, 10}, bm, {30, 30, 5, 5});  // beyond the bitmap: no label
  l.Image({0, 0, 10, 10}, bm, {0, 0, 20, 20}).Backdrop = true;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  l.Image({0, 0, 10, 10}, bm, {nan, 0, 5, 5});  // no window, and no undefined conversion
  l.Image({0, 0, 10, 10}, bm, {-1e30f, 0, 2e30f, 5});
  const auto& labels = BuildLabels(l);
  // Six items are recorded and two give no label: the source beyond the bitmap and the one with
  // NaN. The backdrop moves to the front, and the rest stay in recorded order: the small window,
  // the text and the huge source.
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_EQ(labels[3].BitmapWidth, 20) << "a huge source saturates to the bitmap";
  EXPECT_EQ(labels[0].BitmapWidth, 20) << "the backdrop comes first";
  EXPECT_EQ(labels[0].Layer, 0);
  EXPECT_EQ(labels[0].ShapesBefore, 0u);
  EXPECT_EQ(labels[1].BitmapWidth, 11);
  EXPECT_EQ(labels[1].BitmapHeight, 11);
  EXPECT_EQ(labels[1].Bitmap.Offset, 0u);
  // The window is 11 rows high, but its last row ends with its last used pixel: 10 full rows of 80
  // bytes plus 11 * 4 = 44 bytes, 844 in all. Counting 11 full rows could run past the buffer for
  // a window at the bottom of a bitmap.
  EXPECT_EQ(labels[1].Bitmap.Length, size_t{10 * 80 + 44});
  EXPECT_EQ(labels[1].Bitmap.Pix, bm.Pix) << "a window of the image's buffer, not a copy";
  EXPECT_EQ(labels[1].Layer, 1) << "shifted by the backdrop";
  EXPECT_EQ(labels[2].Value, "text");
}

TEST_F(LabelFixture, UploadFlags) {
  // The flag tells whether a label's pixels must be sent, and it is decided per position in the
  // label list by comparing with what that position showed in the last pass. The builds below
  // depend on each other and must stay in this order.
  const gfx::Bitmap one = MakeBitmap(4, 4, 5);
  const gfx::Bitmap zero = MakeBitmap(4, 4, 0);
  Lists l;
  l.Image({0, 0, 4, 4}, one, {0, 0, 4, 4});
  l.Image({0, 0, 4, 4}, zero, {0, 0, 4, 4});
  auto labels = BuildLabels(l);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_TRUE(labels[0].BitmapUpload) << "a new position";
  EXPECT_TRUE(labels[1].BitmapUpload);
  // Moving the image makes the content count as changed, so labels are built again, while both
  // positions still show the bitmaps they showed before.
  l.images[0].Bounds.X = 1;  // new content, same bitmaps
  labels = BuildLabels(l);
  EXPECT_FALSE(labels[0].BitmapUpload);
  EXPECT_TRUE(labels[1].BitmapUpload) << "identity 0 always uploads";
  // A text now takes the first position, the image moves on.
  Lists m;
  // The text takes position 0 and pushes the first bitmap to position 1, where the label with
  // identity 0 was. The bitmap itself is unchanged, but at that position it is new.
  m.Text({0, 0, 10, 10});
  m.Image({0, 0, 4, 4}, one, {0, 0, 4, 4});
  labels = BuildLabels(m);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_TRUE(labels[1].BitmapUpload) << "the previous label there showed another bitmap";
  labels = BuildLabels(l);
  EXPECT_TRUE(labels[0].BitmapUpload) << "the previous label there was a text";

  // Marks every label that has a bitmap, whatever the comparison with the last pass said.
  b.MarkInitialBitmapUploads();
  const auto& marked = *b.Labels();
  EXPECT_TRUE(marked[0].BitmapUpload);
  EXPECT_TRUE(marked[1].BitmapUpload);
  // Neither a text nor a texture has pixels to send, so marking must leave both labels alone.
  Lists t;
  t.Text({0, 0, 10, 10});
  auto& tex = t.Image({0, 0, 4, 4}, {}, {0, 0, 1, 1});
  tex.Texture = std::make_shared<const gfx::NativeTexture>(gfx::NativeTexture{.ID = 9});
  BuildLabels(t);
  b.MarkInitialBitmapUploads();
  for (const auto& label : *b.Labels()) EXPECT_FALSE(label.BitmapUpload);
}

TEST_F(LabelFixture, OnlyBackdropsGiveOneLabelEach) {
  // With backdrops only, nothing is left for the ordinary order after them. Two labels are
  // expected, so a backdrop must not appear a second time as a normal image.
  Lists l;
  const gfx::Bitmap bm = MakeBitmap(4, 4);
  l.Image({0, 0, 4, 4}, bm, {0, 0, 4, 4}).Backdrop = true;
  l.Image({0, 0, 4, 4}, bm, {0, 0, 4, 4}).Backdrop = true;
  EXPECT_EQ(BuildLabels(l).size(), 2u);
}

// Every field of a label, for a label rebuilt in a slot an earlier label
// of another kind held.
void ExpectSameLabel(const platform::TextLabel& got, const platform::TextLabel& want) {
  EXPECT_EQ(got.Value, want.Value);
  EXPECT_EQ((gfx::Rect{got.X, got.Y, got.Width, got.Height}),
            (gfx::Rect{want.X, want.Y, want.Width, want.Height}));
  EXPECT_TRUE(got.Identity == want.Identity);
  EXPECT_EQ(got.OriginX, want.OriginX);
  EXPECT_EQ(got.OriginY, want.OriginY);
  EXPECT_EQ(got.FontSize, want.FontSize);
  EXPECT_EQ(got.Weight, want.Weight);
  EXPECT_EQ(got.Italic, want.Italic);
  EXPECT_EQ(got.Color, want.Color);
  EXPECT_EQ(got.Layer, want.Layer);
  EXPECT_EQ(got.ShapesBefore, want.ShapesBefore);
  EXPECT_EQ(got.Mono, want.Mono);
  EXPECT_EQ(got.MonoFace, want.MonoFace);
  EXPECT_EQ(got.CellWidth, want.CellWidth);
  EXPECT_EQ(got.Baseline, want.Baseline);
  // The count is asserted, not just expected, because the loop below indexes both lists up to it.
  ASSERT_EQ(got.Runs.size(), want.Runs.size());
  for (size_t i = 0; i < got.Runs.size(); ++i) {
    EXPECT_EQ(got.Runs[i].Column, want.Runs[i].Column);
    EXPECT_EQ(got.Runs[i].Bytes, want.Runs[i].Bytes);
    EXPECT_EQ(got.Runs[i].Cells, want.Runs[i].Cells);
  }
  EXPECT_EQ(got.FontGeneration, want.FontGeneration);
  EXPECT_EQ(got.Clip, want.Clip);
  EXPECT_EQ(got.Clipped, want.Clipped);
  EXPECT_EQ(got.Bitmap.Pix, want.Bitmap.Pix);
  EXPECT_EQ(got.Bitmap.Offset, want.Bitmap.Offset);
  EXPECT_EQ(got.Bitmap.Length, want.Bitmap.Length);
  EXPECT_EQ(got.BitmapWidth, want.BitmapWidth);
  EXPECT_EQ(got.BitmapHeight, want.BitmapHeight);
  EXPECT_EQ(got.BitmapStride, want.BitmapStride);
  // The upload flag is not among the compared fields. It depends on what the position showed in
  // the pass before, and a fresh builder has no such pass.
  EXPECT_EQ(got.BitmapID, want.BitmapID);
  EXPECT_EQ(got.BitmapVersion, want.BitmapVersion);
  EXPECT_EQ(got.ImageRadius, want.ImageRadius);
  EXPECT_EQ(got.ImageFade, want.ImageFade);
  EXPECT_EQ(got.TextureHandle, want.TextureHandle);
  EXPECT_EQ(got.TextureID, want.TextureID);
  EXPECT_EQ(got.TextureWidth, want.TextureWidth);
  EXPECT_EQ(got.TextureHeight, want.TextureHeight);
  EXPECT_EQ(got.TextureVersion, want.TextureVersion);
  EXPECT_EQ(got.HasQuad, want.HasQuad);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(got.Quad[k].X, want.Quad[k].X);
    EXPECT_EQ(got.Quad[k].Y, want.Quad[k].Y);
    EXPECT_EQ(got.Tint[k], want.Tint[k]);
  }
}

// A label slot keeps what its last label left until it is written again:
// each pass's labels are those a fresh builder makes of the same content,
// whichever kind of label held each slot the pass before.
TEST_F(LabelFixture, ReusedSlotsShowOnlyTheirNewLabel) {
  const gfx::Bitmap bm = MakeBitmap(8, 8, 3);
  // Four labels that together fill the fields a plain text does not use: runs, a cell width, a
  // quad with tints, a clip, a bitmap and a texture.
  Lists mixed;  // a mono text with runs, a clipped quad, an image, a texture
  mixed.gen = 4;
  mixed.runs = {{.Column = 0, .Bytes = 4, .Cells = 4}};
  auto& mono = mixed.Text({10.3f, 0, 40, 16}, "abcd");
  mono.Style.Mono = true, mono.CellWidth = 8, mono.RunFirst = 0, mono.RunCount = 1;
  auto& quad = mixed.Text({0, 20, 40, 16}, "warped");
  quad.HasQuad = true;
  quad.Quad = {{{0, 20}, {40, 18}, {0, 36}, {40, 38}}};
  quad.Tint = {kBlue, kRed, kBlue, kRed};
  ClipTo(quad, {0, 0, 30, 30});
  mixed.Image({0, 40, 8, 8}, bm, {0, 0, 8, 8});
  auto& tex = mixed.Image({0, 50, 4, 4}, {}, {0, 0, 1, 1});
  tex.Texture = std::make_shared<const gfx::NativeTexture>(gfx::NativeTexture{.ID = 9});
  // Four plain texts, as many as the mixed list has labels, so each slot changes from a special
  // label to a plain one. A field that is not reset would show here.
  Lists plain;  // plain texts in every slot
  plain.gen = 5;
  for (int i = 0; i < 4; ++i) plain.Text({1, 10 * static_cast<float>(i), 30, 10}, "plain");
  Lists again = mixed;  // the mono text's runs over the last pass's runs
  again.texts[0].Value = "abce";
  // The sequence covers both directions, special to plain and plain to special, and then special
  // over special. Each list differs from the one before it, as BuildLabels requires.
  for (const Lists* l : {&mixed, &plain, &mixed, &again}) {
    SCOPED_TRACE(l == &plain ? "plain after mixed" : l == &again ? "mixed after mixed" : "mixed");
    const auto& got = BuildLabels(*l);
    // The reference builder starts with empty slots, so nothing from an earlier label can be left
    // in its result.
    gfx::Canvas other;
    Builder fresh{other};
    ASSERT_TRUE(A::Build(fresh, l->View()));
    const auto& want = *fresh.Labels();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      ExpectSameLabel(got[i], want[i]);
    }
  }
}

// ---- content tracking ----

TEST(ContentTest, WhatCountsAsChanged) {
  const gfx::Bitmap bm = MakeBitmap(4, 4);
  // A list with one item of each tracked sort: a shape, a clipped text, a clipped texture and a
  // bitmap. The text at 10 to 30 lies wholly inside its clip.
  auto base = [&] {
    Lists l;
    l.Rect({0, 0, 5, 5});
    ClipTo(l.Text({10, 10, 20, 10}), {0, 0, 100, 100});
    auto& tex = l.Image({0, 0, 4, 4}, {}, {0, 0, 1, 1});
    tex.Texture = std::make_shared<const gfx::NativeTexture>(gfx::NativeTexture{.ID = 9});
    ClipTo(tex, {0, 0, 50, 50});
    l.Image({5, 5, 4, 4}, bm, {0, 0, 4, 4});
    return l;
  };
  // Builds the base list, changes one thing and builds again; the second frame carries labels just
  // when the content counts as changed. Clips are compared as recorded: narrowing the text's clip
  // from 100 to 99 cuts nothing, yet it counts. A shape's own geometry does not, unless culling it
  // alters the number of shapes before a text.
  struct Case {
    const char* name;
    std::function<void(Lists&)> change;
    bool changed;
  } cases[] = {
      {"nothing", [](Lists&) {}, false},
      {"text colour", [](Lists& l) { l.texts[0].Style.Color = kBlue; }, true},
      {"text clip", [](Lists& l) { l.texts[0].ClipOf.Width = 99; }, true},
      {"sub-pixel move", [](Lists& l) { l.texts[0].Bounds.X += 0.01f; }, true},
      {"shape geometry only", [](Lists& l) { l.rects[0].Bounds.Width = 6; }, false},
      {"shapes before a text", [](Lists& l) { l.rects[0].Bounds = {200, 200, 5, 5}; ClipTo(l.rects[0], {0, 0, 1, 1}); }, true},
      {"texture clip", [](Lists& l) { l.images[0].ClipOf.Width = 40; }, true},
      {"device pixels toggled", [](Lists& l) { l.images[1].DevicePixels = true; }, true},
      {"same ID and version over another buffer",
       [](Lists& l) { l.images[1].Bitmap.Pix = std::make_shared<const std::vector<uint8_t>>(64); },
       true},
      {"font generation", [](Lists& l) { l.gen = 3; }, true},
  };
  gfx::Canvas canvas;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b(canvas);
    Lists l = base();
    ASSERT_TRUE(A::Build(b, l.View()));
    c.change(l);
    auto f = A::Build(b, l.View());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->TextLabels != nullptr, c.changed);
  }
}

TEST(ContentTest, SameImageBitmap) {
  const gfx::Bitmap bm = MakeBitmap(4, 4, 8);
  gfx::Image a{.Bitmap = bm, .Source = {0, 0, 4, 4}};
  gfx::Image same = a;
  // Where an image is drawn has no part in whether its bitmap is the same.
  same.Bounds = {9, 9, 9, 9};
  gfx::Image other_buffer = a;
  other_buffer.Bitmap.Pix = std::make_shared<const std::vector<uint8_t>>(*bm.Pix);
  // The bytes are equal but sit in another buffer, so the two images do not count as the same.
  gfx::Image zero = a;
  // Identity 0 means that the bitmap cannot be recognised again, so such an image is not even the
  // same as itself. The upload test above relies on this.
  zero.Bitmap.ID = 0;
  gfx::Image tex = a;
  tex.Texture = std::make_shared<const gfx::NativeTexture>(gfx::NativeTexture{.ID = 1});
  gfx::Image tex2 = tex;
  // A second object with equal contents: two separately created handles for one texture must
  // compare equal.
  tex2.Texture = std::make_shared<const gfx::NativeTexture>(gfx::NativeTexture{.ID = 1});
  EXPECT_TRUE(SameImageBitmap(a, same));
  EXPECT_FALSE(SameImageBitmap(a, other_buffer));
  EXPECT_FALSE(SameImageBitmap(zero, zero));
  EXPECT_FALSE(SameImageBitmap(a, tex));
  EXPECT_TRUE(SameImageBitmap(tex, tex2)) << "textures compare by value";
}

TEST(ContentTest, RunsDigest) {
  EXPECT_EQ(runsDigest({}), 0xCBF29CE484222325ULL);
  std::vector<gfx::TextRun> runs{{.Column = 1, .Bytes = 2}};
  auto with = runs;
  // A change of style alone, with columns and bytes untouched, has to alter the digest; otherwise
  // labels and remembered replacements would go stale when a run gets underlined.
  with[0].Underline = true;
  EXPECT_NE(runsDigest(runs), runsDigest(with));
  EXPECT_EQ(runsDigest(runs), runsDigest(std::vector<gfx::TextRun>{{.Column = 1, .Bytes = 2}}));
}

TEST(MemoTest, RotationAndCollisions) {
  cellReplaceMemo memo;
  std::vector<gfx::TextRun> runs{{.Column = 0, .Bytes = 1, .Cells = 1}};
  auto entry = [&](std::string out) {
    // An entry holds the runs it was made from besides the replaced text and runs. The lookup
    // compares those runs too, so that two run lists with the same digest are not mixed up.
    return std::make_shared<const cellReplaceMemo::Entry>(cellReplaceMemo::Entry{runs, out, runs});
  };
  // Fills the current generation exactly to its limit of 256. The next store makes it the previous
  // generation and starts a new one, so old entries are dropped a generation at a time.
  for (int i = 0; i < 256; ++i) memo.store({std::to_string(i), 7}, entry("v"));
  EXPECT_EQ(memo.currentSize(), 256u);
  memo.store({"256", 7}, entry("v"));
  EXPECT_EQ(memo.currentSize(), 1u) << "the 257th rotates";
  EXPECT_EQ(memo.previousSize(), 256u);
  // Entry 5 is in the older generation. Finding it moves it over, so the sizes go from 1 and 256
  // to 2 and 255, and entries still in use survive the next rotation.
  ASSERT_TRUE(memo.find("5", 7, runs));
  EXPECT_EQ(memo.currentSize(), 2u) << "a hit in the older generation moves back";
  EXPECT_EQ(memo.previousSize(), 255u);
  auto other = runs;
  other[0].Italic = true;
  // Text and digest match here but the runs differ, which stands for a digest collision. It must
  // be a miss, or a text would show another one's styles.
  EXPECT_FALSE(memo.find("5", 7, other)) << "same digest, different runs";
  EXPECT_FALSE(memo.find("5", 8, runs));
  memo.reset();
  EXPECT_FALSE(memo.find("5", 7, runs));
}

TEST(MemoTest, TextWithoutSynthesizedCharactersIsNotStored) {
  gfx::Canvas canvas;
  Builder b(canvas);
  Lists l;
  l.gen = 1;
  l.runs = {{.Column = 0, .Bytes = 3, .Cells = 3}};
  auto& t = l.Text({0, 0, 30, 10}, "abc");
  t.Style.Mono = true, t.CellWidth = 10, t.RunCount = 1;
  ASSERT_TRUE(A::Build(b, l.View()));
  // None of the three letters is drawn as shapes, so there is no replacement worth remembering and
  // the memo stays empty.
  EXPECT_EQ(A::Memo(b).currentSize(), 0u);
}

// A synthesized character is drawn as shapes of the canvas's cell glyphs
// and reaches the label as a space; the replacement is remembered.
TEST(MemoTest, CellGlyphsBecomeShapesAndSpaces) {
  gfx::Canvas canvas;
  canvas.SetPixelScale(1);
  Builder b(canvas);
  Lists l;
  l.gen = 1;
  l.scale = 1;
  // The line character takes 3 bytes in UTF-8, so "a", the line and "b" are 1 + 3 + 1 = 5 bytes
  // over 3 cells. After the replacement by a space the run has 3 bytes, while the cell count
  // stays.
  l.runs = {{.Column = 0, .Bytes = 5, .Cells = 3, .Color = kBlue}};
  auto& t = l.Text({0, 0, 30, 16}, "a\u2502b");
  t.Style.Mono = true, t.CellWidth = 8, t.RunCount = 1;
  auto f = A::Build(b, l.View());
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->TextLabels);
  ASSERT_EQ(f->TextLabels->size(), 1u);
  EXPECT_EQ((*f->TextLabels)[0].Value, "a b");
  ASSERT_EQ((*f->TextLabels)[0].Runs.size(), 1u);
  EXPECT_EQ((*f->TextLabels)[0].Runs[0].Bytes, 3);
  EXPECT_EQ(A::Memo(b).currentSize(), 1u);
  // The light vertical of the second cell (its up and down arms, meeting in
  // the middle row), in the run's colour.
  ASSERT_EQ(A::Clipped(b).size(), 2u);
  // The second cell starts at x = 8 and the 1 px line sits 3 px into it. The upper arm covers rows
  // 0 to 7 and the lower one rows 7 to 15, so together they fill the cell's height of 16 and share
  // row 7, leaving no gap.
  EXPECT_EQ(A::Clipped(b)[0].Bounds, (gfx::Rect{8 + 3, 0, 1, 8}));
  EXPECT_EQ(A::Clipped(b)[1].Bounds, (gfx::Rect{8 + 3, 7, 1, 9}));
  for (const gfx::Rectangle& arm : A::Clipped(b)) {
    EXPECT_EQ(arm.Color, kBlue);
    // The shapes take the text's own order number. At equal orders a rectangle comes before a
    // text, so they are drawn just beneath the label they belong to.
    EXPECT_EQ(arm.Order, t.Order);
  }
}

// ---- the builder over a real canvas ----

class FontEngine : public gfx::FontFamilyAware {
 public:
  uint32_t generation = 1;
  float Width(std::string_view t, float size, float) override { return t.size() * size / 2; }
  float Caret(std::string_view, float, float, int64_t) override { return 0; }
  int64_t OffsetAt(std::string_view, float, float, float) override { return 0; }
  std::vector<gfx::TextSpan>& Selection(std::vector<gfx::TextSpan>& b, std::string_view, float,
                                        float, int64_t, int64_t) override {
    return b;
  }
  uint32_t FontGeneration() override { return generation; }
  void SetFontFamily(std::string_view) override {}
};

struct BuilderFixture : ::testing::Test {
  gfx::Canvas canvas;
  // Declared after the canvas because it is built from it; members are also destroyed in reverse,
  // so the builder goes first.
  Builder b = Builder::New(canvas);

  // Ten rectangles; shape i optionally under a clip.
  void Paint(int shapes = 10, int clipped = -1, float clip_w = 5, int blue = -1) {
    // Shapes are 10 wide and 20 apart, so they do not overlap and each is found by its index. The
    // default clip of width 5 cuts a shape in half, which means the clip is kept and not dropped
    // as useless. An index of -1 selects no shape.
    canvas.Reset();
    canvas.BeginFrame();
    for (int i = 0; i < shapes; ++i) {
      if (i == clipped) canvas.Clip({float(i * 20), 0, clip_w, 100});
      canvas.Fill({float(i * 20), 0, 10, 10}, i == blue ? kBlue : kRed);
      if (i == clipped) canvas.Unclip();
    }
    canvas.EndFrame();
  }
  platform::Frame Build() {
    auto f = b.Build();
    EXPECT_TRUE(f) << (f ? "" : f.error().Message());
    // A failed build is reported as a test failure and then yields an empty frame, so that the
    // caller's checks can go on without reading a missing value.
    return f ? *f : platform::Frame{};
  }
};

TEST_F(BuilderFixture, FirstBuildWithAndWithoutFontGeneration) {
  // Without a text engine the first pass has no content and no font generation, which is the state
  // a new builder starts from, so no labels are sent.
  Paint(0);
  EXPECT_FALSE(Build().TextLabels) << "empty content equals the initial content";
  gfx::Canvas other;
  other.SetTextEngine(std::make_shared<FontEngine>());
  Builder with = Builder::New(other);
  other.Reset();
  auto f = with.Build();
  ASSERT_TRUE(f);
  // The engine reports generation 1, which differs from the initial state. The labels are sent
  // although the list is empty: a null pointer means "unchanged", an empty list means "no labels".
  ASSERT_TRUE(f->TextLabels);
  EXPECT_TRUE(f->TextLabels->empty());
}

TEST_F(BuilderFixture, UpdatesAndStamps) {
  Paint();
  auto first = Build();
  EXPECT_EQ(first.Rectangles.size(), 10u);
  Paint();
  EXPECT_EQ(Build().Update, (render::Update{0, 0, false, false})) << "identical pass";
  EXPECT_FALSE(b.Build()->TextLabels);

  Paint(10, 3, 5);  // only shape 3's clip changes
  auto clip = Build();
  // The update names the first changed instance and how many follow. A changed clip must reach the
  // instance although the rectangle itself is the same, and no other instance may be touched.
  EXPECT_EQ(clip.Update, (render::Update{3, 1, false, false}));
  EXPECT_TRUE(clip.Rectangles[3].Clipped);
  EXPECT_EQ(clip.Rectangles[3].Clip, (scene::Rect{60, 0, 5, 100}));

  Paint(9, 3, 5);  // the last shape goes
  auto shrink = Build();
  EXPECT_TRUE(shrink.Update.Shrink);
  // After a removal at the end the range must reach the new length of 9, even though no remaining
  // shape changed.
  EXPECT_EQ(shrink.Update.First + shrink.Update.Count, 9);

  Paint(8, 1, 5);  // the last goes and shape 1 gains a clip, 3 loses it
  auto widened = Build();
  EXPECT_TRUE(widened.Update.Shrink);
  // One range has to cover everything: shape 1 gains a clip, shape 3 loses its clip and the end
  // moved. It starts at the lowest change and runs to the new end, 1 + 7 = 8, with the unchanged
  // shapes between included.
  EXPECT_EQ(widened.Update.First, 1);
  EXPECT_EQ(widened.Update.Count, 7);
}

TEST_F(BuilderFixture, FailedApplyRecoversByOneResync) {
  Paint();
  Build();
  A::EmptyStore(b);  // the store no longer knows the scene's nodes
  // Clips shape 2 and recolours shape 4, so there are changes to apply to nodes the emptied store
  // lacks. The builder must recover within this same Build by filling the store again from the
  // scene.
  Paint(10, 2, 5, 4);
  const int64_t before = b.Resyncs();
  auto f = Build();
  EXPECT_EQ(b.Resyncs(), before + 1);
  EXPECT_TRUE(f.Update.Rebuild || f.Update.Count == 10);
  ASSERT_EQ(f.Rectangles.size(), 10u);
  // The new clip must survive the recovery, not just the shapes themselves.
  EXPECT_TRUE(f.Rectangles[2].Clipped);
  Paint(10, 2, 5, 4);
  EXPECT_TRUE(Build().Update.Empty()) << "later passes diff as usual";
}

TEST_F(BuilderFixture, FailedResyncReturnsTheError) {
  Paint();
  Build();
  // Ten shapes cannot fit a limit of 3, so both applying the changes and the refill fail. Build
  // must then return the store's error and not try again without end.
  A::SetStoreLimit(b, 3);
  Paint(10, 2, 5, 4);
  auto f = b.Build();
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().Message().starts_with("render: ")) << f.error().Message();
}

TEST_F(BuilderFixture, TrimCompactsOnlyBelowAQuarter) {
  struct Case {
    // The slot count includes the root, so a peak of 4999 makes 5000 slots, whose quarter is 1250.
    // With 1000 live the scene is compacted; with exactly 1250 it is not. A scene of 4096 slots is
    // left alone even with 100 live, as it is too small to be worth the work.
    int peak, live;
    bool compacts;
  } cases[] = {{4999, 1000, true}, {4095, 100, false}, {4999, 1250, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peak);
    gfx::Canvas cv;
    Builder tb = Builder::New(cv);
    auto paint = [&](int n) {
      cv.Reset();
      for (int i = 0; i < n; ++i) cv.Fill({float(i), 0, 1, 1}, kRed);
    };
    paint(c.peak);  // slots = peak shapes + the root
    ASSERT_TRUE(tb.Build());
    // One less than the live count, because the root is a live slot as well.
    paint(c.live - 1);
    auto f = tb.Build();
    ASSERT_TRUE(f);
    // Copied before Trim, because the frame's rectangles are a view and not a copy of their own.
    // The comparison below shows that compaction leaves the view readable and unchanged.
    std::vector<render::Rectangle> seen(f->Rectangles.begin(), f->Rectangles.end());
    const int64_t before = tb.Resyncs();
    tb.Trim();
    EXPECT_EQ(tb.Resyncs() - before, c.compacts ? 1 : 0);
    // The frame still reads what it showed (under ASan a freed view fails).
    ASSERT_EQ(f->Rectangles.size(), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(f->Rectangles[i], seen[i]);
    paint(c.live - 1);
    auto next = tb.Build();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Rectangles.size(), seen.size());
  }
}

// An upload into an empty store larger than a busy frame's batch gives the
// batch's storage back; a smaller one keeps it for the frames after it. The
// frames after a given-back upload still apply their changes.
TEST_F(BuilderFixture, LargeFirstUploadGivesItsBatchBack) {
  struct Case {
    int shapes;
    bool kept;
  } cases[] = {{2000, false}, {100, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shapes);
    gfx::Canvas cv;
    Builder tb = Builder::New(cv);
    auto paint = [&](int n, int blue) {
      cv.Reset();
      for (int i = 0; i < n; ++i) cv.Fill({float(i), 0, 1, 1}, i == blue ? kBlue : kRed);
    };
    paint(c.shapes, -1);
    ASSERT_TRUE(tb.Build());
    // A capacity of 0 shows that the storage of the change list was released, not merely emptied.
    EXPECT_EQ(A::Changes(tb).capacity() > 0, c.kept);
    paint(c.shapes, 7);  // one shape changes colour
    auto f = tb.Build();
    ASSERT_TRUE(f);
    // After the batch was given back, a single recolouring must still arrive as a one-instance
    // update at index 7, and the shape beside it must keep its colour.
    EXPECT_EQ(f->Update, (render::Update{7, 1, false, false}));
    ASSERT_EQ(f->Rectangles.size(), static_cast<size_t>(c.shapes));
    EXPECT_EQ(f->Rectangles[7].Color, (scene::Color{0, 0, 1, 1}));
    EXPECT_EQ(f->Rectangles[8].Color, (scene::Color{1, 0, 0, 1}));
  }
}

TEST(ListHelpersTest, TrimCapacityAndReleaseTail) {
  struct Case {
    // A list is shrunk when it is large and less than a quarter full. 2047 of 8192 shrinks to
    // twice its length, 4094; 2048 is exactly a quarter and stays. A capacity of 4096 is left
    // alone however empty it is, and 10 of 5000 goes to a floor of 64 instead of 20.
    size_t capacity, length, want;
  } cases[] = {{8192, 2047, 4094}, {8192, 2048, 8192}, {4096, 1, 4096}, {5000, 10, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<int> v;
    // Reserving before the resize fixes the starting capacity that the case asks for.
    v.reserve(c.capacity);
    v.resize(c.length, 7);
    TrimCapacity(v);
    EXPECT_EQ(v.capacity(), c.want);
    EXPECT_EQ(v.size(), c.length);
    EXPECT_EQ(std::count(v.begin(), v.end(), 7), static_cast<long>(c.length));
  }
  gfx::FrameList<std::string> labels;
  for (int i = 0; i < 100; ++i) labels.Next() = "label " + std::to_string(i);
  // The second argument is the length seen at the last call, and the result is the one to pass
  // next time. Nothing was used before, so there is no tail to clear and the present length, 100,
  // comes back.
  int64_t tail = ReleaseTail(labels, 0);
  EXPECT_EQ(tail, 100);
  labels.Truncate(40);
  // The list went from 100 to 40, so slots 40 to 99 are cleared and their strings let go, while
  // the slots in use are not touched. The list's own capacity stays for later frames.
  tail = ReleaseTail(labels, tail);
  EXPECT_EQ(tail, 40);
  EXPECT_EQ(labels[39], "label 39");
  labels.Next();
  EXPECT_EQ(labels[40], "") << "slot 40 was cleared";
  EXPECT_EQ(labels.capacity() >= 100, true);
}

// ---- the backend's frame rules over a randomised session ----

// What the backend checks of every frame against the previous one.
void CheckFrame(const platform::Frame& f, const std::vector<render::Rectangle>& previous,
                const std::vector<platform::TextLabel>& labels) {
  const auto& u = f.Update;
  const int len = static_cast<int>(f.Rectangles.size());
  ASSERT_GE(u.First, 0);
  ASSERT_GE(u.Count, 0);
  ASSERT_LE(u.First + u.Count, len);
  if (!u.Rebuild) {
    const int prev = static_cast<int>(previous.size());
    if (len > prev) {
      // New instances must all lie in the range: it has to start no later than the old length and
      // reach the new end, or the backend would show slots that were never written.
      ASSERT_EQ(u.First + u.Count, len) << "growth is a suffix";
      ASSERT_LE(u.First, prev);
    } else if (len < prev) {
      ASSERT_TRUE(u.Shrink);
      ASSERT_EQ(u.First + u.Count, len) << "a shrink reaches the end";
    }
    // Every instance outside the range must equal the previous frame's, because the backend keeps
    // its old copy there. This catches an update that is too narrow.
    for (int i = 0; i < std::min(len, prev); ++i) {
      if (i >= u.First && i < u.First + u.Count) continue;
      ASSERT_EQ(f.Rectangles[static_cast<size_t>(i)], previous[static_cast<size_t>(i)])
          << "instance " << i << " changed outside the range";
    }
  }
  bool after_backdrops = false;
  uint32_t last = 0;
  for (const auto& l : labels) {
    // Counted in instances: an icon's record stands for its triangles.
    ASSERT_LE(l.ShapesBefore, static_cast<uint32_t>(render::InstanceCount(f.Rectangles)));
    // Leading labels with a bitmap on layer 0 and no shapes before them are taken as backdrops and
    // skipped. From the first other label on, the number of shapes before a label may not fall,
    // since labels are drawn between shapes in one forward walk.
    const bool backdrop = l.Layer == 0 && l.BitmapWidth > 0 && l.ShapesBefore == 0 && !after_backdrops;
    if (backdrop) continue;
    if (after_backdrops) {
      ASSERT_GE(l.ShapesBefore, last);
    }
    after_backdrops = true;
    last = l.ShapesBefore;
  }
}

TEST(SessionTest, RandomisedPassesKeepTheFrameRules) {
  // A fixed seed, with the raw numbers reduced by %, gives the same session on each run, so a
  // failure at a given pass can be repeated.
  std::mt19937 rng(24);
  gfx::Canvas canvas;
  Builder b = Builder::New(canvas);
  const gfx::Bitmap bm = MakeBitmap(8, 8, 4);
  std::vector<render::Rectangle> previous;
  std::vector<platform::TextLabel> labels;
  int n = 20;
  for (int pass = 0; pass < 500; ++pass) {
    SCOPED_TRACE(pass);
    // The count moves by -3 to 3 per pass and stays within 0 to 60, so growth, shrinking and an
    // empty canvas all occur.
    n = std::clamp(n + static_cast<int>(rng() % 7) - 3, 0, 60);
    canvas.Reset();
    canvas.BeginFrame();
    if (rng() % 5 == 0) canvas.PushLayer(static_cast<uint16_t>(rng() % 4));
    for (int i = 0; i < n; ++i) {
      // About one shape in three moves with the pass number while the others stay put, which
      // leaves unchanged stretches between changed ones for the diff to find.
      const float x = static_cast<float>((i * 7 + (rng() % 3 == 0 ? pass : 0)) % 300);
      const bool clip = rng() % 6 == 0;
      if (clip) canvas.Clip({x + static_cast<float>(rng() % 8), 0, 10, 100});
      switch (rng() % 5) {
        case 0: canvas.Rounded({x, 5, 10, 10}, 2, kRed); break;
        case 1: canvas.Fill({x, 5, 10, 10}, rng() % 2 ? kRed : kBlue); break;
        case 2: canvas.Shadow({x, 5, 10, 10}, 2, {0, 1, 3, 0}, kBlue); break;
        case 3:
          canvas.AppendTriangle({.Points = {{{x, 0}, {x + 5, 0}, {x, 5}}}, .Color = kRed, .EdgeMask = 7});
          break;
        default: canvas.Label("hi", {x, 20, 30, 12}, {.Size = 12, .Color = kRed}); break;
      }
      if (clip) canvas.Unclip();
    }
    if (rng() % 4 == 0) canvas.DrawBitmap(bm, {0, 0, 8, 8});
    canvas.EndFrame();
    auto f = b.Build();
    ASSERT_TRUE(f) << f.error().Message();
    // Labels are sent only when they changed, so the last ones received are kept. The check then
    // also tests that old labels still fit the new instances when the builder said nothing
    // changed.
    if (f->TextLabels) labels.assign(f->TextLabels->begin(), f->TextLabels->end());
    CheckFrame(*f, previous, labels);
    // A copy from before Trim, used twice: to check that trimming leaves the frame as it was, and
    // as the previous frame of the next pass.
    std::vector<render::Rectangle> shown(f->Rectangles.begin(), f->Rectangles.end());
    b.Trim();
    ASSERT_EQ(f->Rectangles.size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i) ASSERT_EQ(f->Rectangles[i], shown[i]);
    previous = std::move(shown);
  }
}

// ---- triangles held by reference ----

// An instance as drawn: everything but the scene node it comes from (the
// triangles of an icon node share its ID).
render::Rectangle Drawn(render::Rectangle r) {
  // IDs have to be blanked because an icon held whole shares one ID among its triangles, while
  // triangles recorded singly have one each. The pictures are the same and the IDs are not.
  r.ID = 0;
  return r;
}
// The instances of the records (an icon's record one per triangle), as drawn.
std::vector<render::Rectangle> Drawn(std::span<const render::Rectangle> list) {
  std::vector<render::Rectangle> out;
  for (const auto& record : list) {
    render::ForEachInstance(record, [&](const render::Rectangle& r) { out.push_back(Drawn(r)); });
  }
  return out;
}

// The triangle instances a renderer draws something of, as drawn, decided
// as the builder decides for a triangle recorded alone (its box, padded for
// an antialiased edge at the pixel scale): one its clip leaves nothing of
// is gone, and one wholly inside its clip carries none. A cut icon's
// instances all carry its clip; recorded one by one, its triangles carry it
// only where it cuts them: both draw this.
std::vector<render::Rectangle> Shown(std::span<const render::Rectangle> records, float scale) {
  std::vector<render::Rectangle> out;
  for (render::Rectangle r : Drawn(records)) {
    // Only clipped triangles need the decision again. Other kinds, and triangles without a clip,
    // pass through unchanged.
    if (r.Clipped && r.Kind == scene::Kind::Triangle) {
      const auto point = [&](int k) { return gfx::Point{r.Points[k].X, r.Points[k].Y}; };
      gfx::Rect box = triangleBounds(point(0), point(1), point(2));
      if (r.EdgeMask != 0) {
        // The same pad as in the culling cases: at the scale of 1.5 used by the callers it is 0.5
        // / 1.5, about a third of a unit on each side.
        const float pad = 0.5f / scale;
        box = {box.X - pad, box.Y - pad, box.Width + 2 * pad, box.Height + 2 * pad};
      }
      const auto v = clipVisibility(box, {r.Clip.X, r.Clip.Y, r.Clip.Width, r.Clip.Height});
      if (!v.visible) continue;
      if (!v.cuts) r.Clipped = false, r.Clip = {};
    }
    out.push_back(Drawn(r));
  }
  return out;
}

// A canvas's cached icons and rounded outlines are read by reference; the
// frame must be the one their triangles give when recorded one by one (the
// list read after every step writes every reference out). Each case is
// built, built again unchanged, then replaced by the next case's content.
TEST(TriangleRunsTest, BuildTheFrameOfTheTrianglesTheyStandFor) {
  const auto cases = gfx::testing::TriangleRunCases();
  for (size_t k = 0; k < cases.size(); k++) {
    SCOPED_TRACE(cases[k].name);
    gfx::Canvas lazy, eager;
    Builder by_reference = Builder::New(lazy), by_copy = Builder::New(eager);
    std::vector<render::Rectangle> previous;
    // The same case twice, then the next one, with the last wrapping round to the first. This
    // gives a first build, an unchanged pass and a replacement for each case.
    for (const size_t c : {k, k, (k + 1) % cases.size()}) {
      SCOPED_TRACE(cases[c].name);
      for (gfx::Canvas* canvas : {&lazy, &eager}) {
        canvas->Reset();
        canvas->SetPixelScale(1.5f);
        for (const auto& step : cases[c].steps) {
          step(*canvas);
          // Reading the list is done for its side effect: it turns the references into plain
          // triangles. It happens after every step, so later steps are recorded after written-out
          // triangles as well.
          if (canvas == &eager) (void)canvas->Triangles();
        }
      }
      // Noted before the build and compared after it. If building wrote the references out, the
      // two canvases would be alike and the comparison would prove nothing.
      const bool referenced = !lazy.TriangleRecords().Runs().empty();
      auto a = by_reference.Build();
      auto b = by_copy.Build();
      ASSERT_TRUE(a && b);
      // The builder read the references where they are.
      EXPECT_EQ(!lazy.TriangleRecords().Runs().empty(), referenced);
      CheckFrame(*a, previous, {});
      const auto shown = Shown(a->Rectangles, 1.5f), recorded = Shown(b->Rectangles, 1.5f);
      ASSERT_EQ(shown.size(), recorded.size());
      for (size_t i = 0; i < shown.size(); i++) {
        ASSERT_EQ(shown[i], recorded[i]) << "instance " << i;
      }
      previous.assign(a->Rectangles.begin(), a->Rectangles.end());
      by_reference.Trim();
      by_copy.Trim();
      lazy.Trim();
      eager.Trim();
    }
  }
}

// A cached icon is one unit (one scene node) while its clip leaves any of
// it, cut or not (a cut one's instances all carry the clip). Pass by pass
// the unit must draw what the same triangles recorded one by one draw, with
// an update that covers every change, as it moves, changes colour or layer,
// is cut by a clip, lies wholly inside or outside one, and goes away.
TEST(TriangleRunsTest, AnIconUnitUpdatesAsItsTriangles) {
  static const gfx::Icon stroked = gfx::testing::StrokedIcon(gfx::testing::TwoContours());
  static const gfx::Icon layered = gfx::testing::LayeredIcon();
  struct Pass {
    std::string name;
    std::function<void(gfx::Canvas&)> draw;
    int units;  // icons the builder must keep whole
  };
  const gfx::Color ink{0.1f, 0.1f, 0.1f, 1};
  // Three rows of icons in a list clipped to y 0..50, scrolled by dy.
  const auto rows = [&](float dy, gfx::Color tint) {
    return [&, dy, tint](gfx::Canvas& c) {
      c.Fill({0, 0, 200, 60}, {1, 1, 1, 1});
      c.Clip({0, 0, 200, 50});
      for (int r = 0; r < 3; ++r) {
        // The rows start at y = 4, 24 and 44, and icons are 18 high. At dy = 0 the third row spans
        // 44 to 62 and is cut by the clip at 50. At dy = -30 the first row spans -26 to -8 and is
        // gone, which leaves two rows of two icons, 4 units.
        const float y = 4 + 20.0f * r + dy;
        c.Fill({0, y, 200, 1}, ink);
        c.DrawIcon(stroked, {10, y, 18, 18}, tint);
        c.DrawIcon(layered, {40, y, 18, 18}, ink);
      }
      c.Unclip();
    };
  };
  const std::vector<Pass> passes = {
      // The pass that tessellates the icons first keeps the ones drawn before
      // that as units too.
      {"still", rows(0, ink), 6},
      {"unchanged", rows(0, ink), 6},
      {"scrolled by a pixel", rows(-1, ink), 6},
      {"recoloured", rows(-1, kRed), 6},
      {"scrolled under the clip's top", rows(-10, kRed), 6},
      {"the first row out of the clip", rows(-30, kRed), 4},
      {"back", rows(0, ink), 6},
      {"a cut icon grows back", rows(0.5f, ink), 6},
      {"one icon moved, the rest kept",
       [&](gfx::Canvas& c) {
         rows(0.5f, ink)(c);
         c.DrawIcon(stroked, {100, 10, 18, 18}, ink);
       },
       7},
      {"moved again",
       [&](gfx::Canvas& c) {
         rows(0.5f, ink)(c);
         c.DrawIcon(stroked, {120, 10, 18, 18}, ink);
       },
       7},
      {"on another layer",
       [&](gfx::Canvas& c) {
         rows(0.5f, ink)(c);
         c.PushLayer(3);
         c.DrawIcon(stroked, {120, 10, 18, 18}, ink);
         c.PopLayer();
       },
       7},
      {"gone", [](gfx::Canvas& c) { c.Fill({0, 0, 200, 60}, {1, 1, 1, 1}); }, 0},
  };
  gfx::Canvas lazy, eager;
  Builder by_unit = Builder::New(lazy), by_copy = Builder::New(eager);
  // Lives outside the loop, as do both builders, so each pass is checked as an update of the one
  // before it and the order of the passes matters.
  std::vector<render::Rectangle> previous;
  for (const Pass& pass : passes) {
    SCOPED_TRACE(pass.name);
    for (gfx::Canvas* canvas : {&lazy, &eager}) {
      canvas->Reset();
      canvas->SetPixelScale(1.5f);
      pass.draw(*canvas);
      if (canvas == &eager) (void)canvas->Triangles();
      canvas->EndFrame();
    }
    auto a = by_unit.Build();
    auto b = by_copy.Build();
    ASSERT_TRUE(a && b);
    const auto order = A::Order(by_unit);
    // An icon cut by the clip still counts as one unit; it loses that entry only when nothing of
    // it is visible.
    EXPECT_EQ(std::count(order.begin(), order.end(), 'I'), pass.units) << std::string(order.begin(), order.end());
    CheckFrame(*a, previous, {});
    const auto shown = Shown(a->Rectangles, 1.5f), recorded = Shown(b->Rectangles, 1.5f);
    ASSERT_EQ(shown.size(), recorded.size());
    for (size_t i = 0; i < shown.size(); i++) {
      ASSERT_EQ(shown[i], recorded[i]) << "instance " << i;
    }
    previous.assign(a->Rectangles.begin(), a->Rectangles.end());
    by_unit.Trim();
    by_copy.Trim();
  }
}

// Cell glyphs drawn while the builder reads the references (their paths go
// through the canvas's path code) leave the references as they are.
TEST(TriangleRunsTest, CellGlyphPathsBetweenReferences) {
  static const gfx::Icon icon = gfx::testing::StrokedIcon(gfx::testing::TwoContours());
  std::vector<render::Rectangle> frames[2];
  for (const bool eager : {false, true}) {
    gfx::Canvas canvas;
    canvas.SetPixelScale(1);
    Builder b(canvas);
    canvas.DrawIcon(icon, {0, 0, 16, 16}, kRed);
    canvas.AppendTriangle({});  // invisible: only draws the order number the text takes
    // Puts the text between the two icons, so its glyph shapes are added while the builder is
    // partway through the references.
    const uint32_t text_order = canvas.Mark().triangles + 1;
    canvas.DrawIcon(icon, {40, 0, 16, 16}, kBlue);
    if (eager) (void)canvas.Triangles();
    Primitives in = Primitives::Of(canvas);
    in.canvas = nullptr;
    const std::vector<gfx::TextRun> runs = {{.Column = 0, .Bytes = 6, .Cells = 2, .Color = kBlue}};
    gfx::Text text;
    // Two characters of 3 bytes each over two cells of width 8, matching the run of 6 bytes and 2
    // cells. They are drawn as paths, so they use the path code of the same canvas that holds the
    // references.
    text.Value = "\u256d\u2571", text.Bounds = {0, 20, 16, 16}, text.Style.Size = 12;
    text.Style.Mono = true, text.CellWidth = 8, text.RunCount = 1, text.Order = text_order;
    const std::vector<gfx::Text> texts = {text};
    in.Texts = texts;
    in.Runs = runs;
    const size_t held = canvas.TriangleRecords().Runs().size();
    auto f = A::Build(b, in);
    ASSERT_TRUE(f);
    EXPECT_EQ(canvas.TriangleRecords().Runs().size(), held);
    frames[eager] = Drawn(f->Rectangles);
  }
  // Two icons alone give 2 * 127 = 254 instances. More than that shows the glyphs really went
  // through the path code, without which the comparison below would say little.
  EXPECT_GT(frames[0].size(), 2 * 127u);  // the glyphs drew triangles of their own
  EXPECT_EQ(frames[0], frames[1]);
}

// A cached icon is one record of the frame, and a label after it counts its
// triangles among the instances before it, as it counts them recorded one by
// one.
TEST(TriangleRunsTest, AnIconIsOneRecordAndALabelCountsItsTriangles) {
  static const gfx::Icon icon = gfx::testing::StrokedIcon(gfx::testing::TwoContours());
  size_t records[2], instances[2];
  uint32_t before[2];
  for (const bool eager : {false, true}) {
    gfx::Canvas canvas;
    canvas.SetPixelScale(1);
    Builder b(canvas);
    canvas.Fill({0, 0, 100, 40}, kBlue);
    canvas.DrawIcon(icon, {0, 0, 16, 16}, kRed);
    if (eager) (void)canvas.Triangles();
    Primitives in = Primitives::Of(canvas);
    in.canvas = nullptr;
    gfx::Text text;
    text.Value = "after", text.Bounds = {0, 20, 40, 16}, text.Style.Size = 12;
    // An order number of 1048576 lies far beyond those of the recorded shapes, so the text follows
    // all of them.
    text.Order = uint32_t{1} << 20;
    const std::vector<gfx::Text> texts = {text};
    in.Texts = texts;
    auto f = A::Build(b, in);
    ASSERT_TRUE(f);
    ASSERT_EQ(b.Labels()->size(), 1u);
    records[eager] = f->Rectangles.size();
    instances[eager] = render::InstanceCount(f->Rectangles);
    before[eager] = (*b.Labels())[0].ShapesBefore;
  }
  EXPECT_EQ(records[0], 2u) << "the fill and the icon";
  EXPECT_GT(records[1], 2u);
  EXPECT_EQ(instances[0], instances[1]);
  // Without eager reading the frame has 2 records, but the label must not report 2. It counts
  // instances, each of the icon's triangles included, and so gives the same number as with the
  // triangles written out.
  EXPECT_EQ(before[0], instances[1]);
  EXPECT_EQ(before[1], instances[1]);
}

// The scene's icon node shows the canvas's painted list itself, not a copy,
// and the list lives as long as a node or the frame's records read it: the
// canvas that painted it, its caches and its runs may all be gone (under
// ASan, a read of freed triangles here fails the test).
TEST(TriangleRunsTest, AnIconNodeHoldsTheCanvasListPastTheCanvas) {
  static const gfx::Icon icon = gfx::testing::StrokedIcon(gfx::testing::TwoContours());
  gfx::Canvas host;
  auto b = std::make_unique<Builder>(host);
  // A canvas apart from the builder's own, so that it can be destroyed while the builder goes on.
  auto painter = std::make_unique<gfx::Canvas>();
  painter->SetPixelScale(1);
  painter->DrawIcon(icon, {4, 6, 16, 16}, kRed);
  ASSERT_EQ(painter->TriangleRecords().Runs().size(), 1u);
  // Held weakly, so that the test itself does not keep the list alive and expired() tells whether
  // the builder still does.
  std::weak_ptr<const gfx::PaintedIcon> list =
      painter->TriangleRecords().IconList(painter->TriangleRecords().Runs()[0]);
  const std::vector<gfx::PaintedTriangle> painted = list.lock()->Triangles;
  ASSERT_FALSE(painted.empty());
  Primitives in = Primitives::Of(*painter);
  in.canvas = nullptr;
  auto f = A::Build(*b, in);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->Rectangles.size(), 1u);
  const render::Rectangle& record = f->Rectangles[0];
  ASSERT_EQ(record.Kind, scene::Kind::Icon);
  // Comparing addresses shows that the record points to the canvas's own list; equal contents
  // would also be found in a copy.
  EXPECT_EQ(record.Painted, static_cast<const scene::Painted*>(list.lock().get()));
  const std::vector<render::Rectangle> drawn = Drawn(f->Rectangles);
  // The canvas goes with its paint and tessellation caches and its runs.
  in = {};
  painter.reset();
  EXPECT_FALSE(list.expired()) << "the scene's node still shows it";
  EXPECT_EQ(record.Painted->Triangles, painted);
  EXPECT_EQ(Drawn(f->Rectangles), drawn);
  // A pass without the icon removes the node; the builder's memo of the
  // list's extent holds it until the builder goes.
  gfx::Canvas empty;
  empty.Fill({0, 0, 10, 10}, kBlue);
  Primitives next = Primitives::Of(empty);
  next.canvas = nullptr;
  auto after = A::Build(*b, next);
  ASSERT_TRUE(after);
  EXPECT_EQ(render::InstanceCount(after->Rectangles), 1u);
  // The builder was the last owner, so the list must be freed with it. If it is not, something
  // else holds a reference and the memory would leak.
  b.reset();
  EXPECT_TRUE(list.expired());
}

// The labels and instances a builder that never saw the canvas before
// makes of it: what every pass must give, whatever the builder kept.
struct Fresh {
  std::vector<render::Rectangle> rectangles;
  std::vector<platform::TextLabel> labels;
};
Fresh FreshFrame(gfx::Canvas& canvas) {
  Builder fresh(canvas);
  auto f = fresh.Build();
  EXPECT_TRUE(f);
  Fresh out;
  if (!f) return out;
  out.rectangles = Drawn(f->Rectangles);
  // Read from the builder and not from the frame, whose label pointer is null when the content
  // equals a new builder's initial state. The copy is needed because the builder ends with this
  // function.
  out.labels.assign(fresh.Labels()->begin(), fresh.Labels()->end());
  return out;
}
void ExpectLabels(const std::vector<platform::TextLabel>& got,
                  const std::vector<platform::TextLabel>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].Value, want[i].Value);
    EXPECT_EQ(got[i].X, want[i].X);
    EXPECT_EQ(got[i].Y, want[i].Y);
    EXPECT_EQ(got[i].Color, want[i].Color);
    EXPECT_EQ(got[i].ShapesBefore, want[i].ShapesBefore);
    EXPECT_EQ(got[i].Clipped, want[i].Clipped);
    EXPECT_EQ(got[i].Clip, want[i].Clip);
    EXPECT_EQ(got[i].FontGeneration, want[i].FontGeneration);
  }
}

// Passes whose texts the canvas reports unchanged take the last pass's kept
// texts and label content over; each pass is checked against a fresh
// builder's frame of the same canvas, so a pass taking over texts that did
// change shows stale labels.
TEST(TextTrackingTest, EveryPassGivesTheFrameOfItsOwnTexts) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept previous" : "one set of lists");
    gfx::Canvas canvas;
    // Runs the whole sequence with both ways of storing the canvas's lists, as the report of
    // unchanged texts must be right with either.
    if (keep) canvas.KeepPrevious();
    auto engine = std::make_shared<FontEngine>();
    canvas.SetTextEngine(engine);
    Builder b(canvas);
    struct Look {
      gfx::Color fill = kRed;
      bool fillShown = true;  // the first fill's clip keeps it
      std::vector<std::string> texts = {"one", "two", "three"};
      int hidden = -1;  // the text its clip hides (its slot in the list still taken)
      int after = 0;    // fills after the texts
    };
    const auto draw = [&](const Look& look) {
      canvas.Reset();
      canvas.BeginFrame();
      // The second clip lies at 300, far from everything drawn, so whatever is recorded under it
      // is culled. The primitive is still recorded, which changes the number of visible shapes but
      // not the number recorded.
      canvas.Clip(look.fillShown ? gfx::Rect{0, 0, 400, 400} : gfx::Rect{300, 300, 1, 1});
      canvas.Fill({0, 0, 10, 10}, look.fill);
      canvas.Unclip();
      for (size_t i = 0; i < look.texts.size(); ++i) {
        const bool hide = static_cast<int>(i) == look.hidden;
        if (hide) canvas.Clip({300, 300, 1, 1});
        canvas.Label(look.texts[i], {0, 20 * static_cast<float>(i), 60, 16},
                     {.Size = 12, .Color = kBlue});
        if (hide) canvas.Unclip();
        // A fill after each label, shown even when its label is hidden, gives each text a
        // different number of shapes before it. A label matched with the wrong text is then seen
        // by its count.
        canvas.Fill({70, 20 * static_cast<float>(i), 10, 10}, kBlue);
      }
      for (int i = 0; i < look.after; ++i) canvas.Fill({0, 100, 10, 10}, kRed);
      canvas.EndFrame();
    };
    const auto pass = [&](const Look& look, bool expectLabels) {
      draw(look);
      auto f = b.Build();
      ASSERT_TRUE(f) << f.error().Message();
      EXPECT_EQ(f->TextLabels != nullptr, expectLabels);
      // Taken before the two Trim calls, from the same recording the builder just read, so both
      // results describe the same canvas state.
      const Fresh want = FreshFrame(canvas);
      EXPECT_EQ(Drawn(f->Rectangles), want.rectangles);
      ExpectLabels(*b.Labels(), want.labels);
      b.Trim();
      canvas.Trim();
    };
    Look look;
    pass(look, true);
    {
      SCOPED_TRACE("unchanged");
      pass(look, false);
    }
    {
      SCOPED_TRACE("a rectangle's colour changed");
      look.fill = kBlue;
      // The shape must be redrawn, but no label depends on its colour, so no labels are sent.
      pass(look, false);
    }
    {
      SCOPED_TRACE("a text changed in place, the same count");
      look.texts[1] = "TWO";
      pass(look, true);
      pass(look, false);
    }
    {
      // The kept texts are the first and the last: a pass taking them over
      // must place the last after the fills before it, not the hidden one's.
      SCOPED_TRACE("a text between two others hidden by its clip");
      // With "two" hidden, "three" still follows the first fill and the fills of the two texts
      // before it, 3 shapes. Taking the hidden text's place in the list would give 2.
      look.hidden = 1;
      pass(look, true);
      pass(look, false);
      look.fill = kRed;
      pass(look, false);
      look.hidden = -1;
      pass(look, true);
    }
    {
      SCOPED_TRACE("the list shrunk");
      look.texts.pop_back();
      pass(look, true);
      pass(look, false);
    }
    {
      SCOPED_TRACE("a shape before the texts culled: the same texts over fewer shapes");
      // The texts themselves are unchanged, but each now has one shape fewer before it, so "one"
      // goes from 1 to 0. The canvas's report alone is not enough to reuse the labels.
      look.fillShown = false;
      pass(look, true);
      look.fillShown = true;
      pass(look, true);
    }
    {
      SCOPED_TRACE("a new font generation");
      engine->generation = 2;
      pass(look, true);
      pass(look, false);
    }
    {
      SCOPED_TRACE("a failed pass, then its texts again");
      A::SetStoreLimit(b, 3);
      look.texts[0] = "ONE";
      // The canvas now holds 1 + 2 + 5 = 8 fills against a limit of 3, so the pass fails after the
      // new text was already recorded.
      look.after = 5;  // past the store's limit
      draw(look);
      ASSERT_FALSE(b.Build());
      A::SetStoreLimit(b, render::Store::kInstanceLimit);
      look.after = 0;
      // The texts equal those of the failed pass, so the canvas may see no change, but that pass
      // never delivered its labels. They must be sent now; the pass after it is quiet again.
      pass(look, true);
      pass(look, false);
    }
  }
}

}  // namespace
}  // namespace nodra::framebuild

// Triangles held by reference (cached icons, rounded outlines) read exactly
// like the triangles they stand for, recorded one by one.
#include "nodra/gfx/triangle_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/icon_test.h"

namespace nodra::gfx {
namespace {

using testing::SameTriangle;

// Records the steps; eager reads the list after every step, which writes
// every reference out at once.
void Record(Canvas& canvas, const testing::TriangleRunCase& c, bool eager) {
  canvas.Reset();
  canvas.SetPixelScale(1);
  for (const auto& step : c.steps) {
    step(canvas);
    if (eager) (void)canvas.Triangles();
  }
}

void ExpectSameTriangles(std::span<const Triangle> got, std::span<const Triangle> want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_TRUE(SameTriangle(got[i], want[i])) << "triangle " << i;
  }
}

TEST(TriangleRunsTest, ReadAsTheTrianglesTheyStandFor) {
  for (const auto& c : testing::TriangleRunCases()) {
    SCOPED_TRACE(c.name);
    Canvas lazy, eager;
    // Twice: the second pass draws from warm caches into reused storage.
    for (int pass = 0; pass < 2; pass++) {
      Record(lazy, c, false);
      Record(eager, c, true);
      EXPECT_EQ(lazy.TriangleRecords().size(), eager.Triangles().size());
      EXPECT_EQ(lazy.Mark().triangles, eager.Mark().triangles);
      ExpectSameTriangles(lazy.Triangles(), eager.Triangles());
      EXPECT_TRUE(lazy.TriangleRecords().Runs().empty());  // written out by reading
    }
  }
}

TEST(TriangleRunsTest, RecordingHoldsReferencesUntilRead) {
  Canvas canvas;
  canvas.SetPixelScale(1);
  const Icon icon = testing::StrokedIcon(testing::TwoContours());
  canvas.AppendTriangle({.Points = {{{0, 0}, {5, 0}, {0, 5}}}, .Color = {1, 0, 0, 1}});
  canvas.DrawIcon(icon, {0, 0, 16, 16}, {0, 0, 0, 1});
  canvas.RoundedOutline({0, 0, 100, 40}, 8, 1, {0, 0, 0, 1});
  canvas.AppendTriangle({.Points = {{{0, 0}, {5, 0}, {0, 5}}}, .Color = {1, 0, 0, 1}});
  const TriangleList& list = canvas.TriangleRecords();
  ASSERT_EQ(list.Runs().size(), 2u);
  EXPECT_EQ(list.Plain().size(), 2u);
  EXPECT_EQ(list.Runs()[0].at, 1u);
  EXPECT_EQ(list.Runs()[0].order, 2u);
  EXPECT_EQ(list.Runs()[1].at, 1u);
  EXPECT_EQ(list.Runs()[1].count, 64u);  // n = 7 at scale 1
  EXPECT_EQ(list.Runs()[1].order, list.Runs()[0].order + list.Runs()[0].count);
  EXPECT_EQ(list.size(), 2 + list.Runs()[0].count + 64);
  EXPECT_EQ(list.Plain()[1].Order, list.size());  // the last order number drawn
  // A trim keeps the references; the next reset lets them go.
  canvas.Trim();
  EXPECT_EQ(list.Runs().size(), 2u);
  canvas.Reset();
  EXPECT_TRUE(list.Runs().empty());
  EXPECT_EQ(list.size(), 0u);
}

// An icon tessellated for the first time draws into the list and takes its
// triangles out again: the runs recorded before it stay runs (the frame
// builder takes each as one unit), and the list still reads as drawn.
TEST(TriangleRunsTest, ATessellationAfterRunsLeavesThemRuns) {
  const Icon icon = testing::StrokedIcon(testing::TwoContours());
  const auto draw = [&](Canvas& canvas, bool eager) {
    canvas.SetPixelScale(1);
    canvas.AppendTriangle({.Points = {{{0, 0}, {5, 0}, {0, 5}}}, .Color = {1, 0, 0, 1}});
    canvas.DrawIcon(icon, {0, 0, 16, 16}, {0, 0, 0, 1});
    canvas.RoundedOutline({0, 0, 100, 40}, 8, 1, {0, 0, 0, 1});
    if (eager) (void)canvas.Triangles();
    canvas.DrawIcon(icon, {20, 0, 24, 24}, {0, 0, 0, 1});  // another size: tessellated now
  };
  Canvas lazy, eager;
  draw(lazy, false);
  draw(eager, true);
  const TriangleList& list = lazy.TriangleRecords();
  ASSERT_EQ(list.Runs().size(), 3u);
  EXPECT_EQ(list.Plain().size(), 1u);
  ExpectSameTriangles(lazy.Triangles(), eager.Triangles());
}

// The painted list a frame draws stays alive and unchanged when both cache
// generations and the tessellation cache let go of it.
TEST(TriangleRunsTest, ReferencedListOutlivesCacheFlushes) {
  const Icon icon = testing::StrokedIcon(testing::TwoContours());
  const auto record = [&](Canvas& canvas, bool eager) {
    canvas.Reset();
    canvas.SetPixelScale(1);
    canvas.DrawIcon(icon, {3, 3, 16, 16}, {0, 0, 0, 1});
    if (eager) (void)canvas.Triangles();
    // 2 x 512 more paint entries (new tints) and 513 more tessellations
    // (new fit sizes) flush every cache entry of the first icon.
    for (int i = 1; i <= 1100; i++) {
      canvas.PushLayer(uint16_t(i));
      canvas.DrawIcon(icon, {0, 100, 16, 16}, {0, 0, 0, 1});
      canvas.PopLayer();
    }
    for (int i = 1; i <= 520; i++)
      canvas.DrawIcon(icon, {0, 200, 16 + float(i), 200}, {0, 0, 0, 1});
  };
  Canvas lazy, eager;
  record(lazy, false);
  record(eager, true);
  EXPECT_EQ(IconTestAccess::paint(lazy).entries->count(
                iconPaintKey{newIconKey(icon, 16, 1, {0, 0, 0, 1}), {0, 0, 0, 1}, 0, {}, false}),
            0u);
  EXPECT_EQ(IconTestAccess::paint(lazy).previous->count(
                iconPaintKey{newIconKey(icon, 16, 1, {0, 0, 0, 1}), {0, 0, 0, 1}, 0, {}, false}),
            0u);
  ExpectSameTriangles(lazy.Triangles(), eager.Triangles());
}

// With the previous frame kept, its references stay readable through the
// next pass.
TEST(TriangleRunsTest, KeptFrameHoldsItsReferences) {
  Canvas canvas;
  canvas.KeepPrevious();
  canvas.Reset();
  canvas.SetPixelScale(1);
  const Icon icon = testing::StrokedIcon(testing::TwoContours());
  const Mark from = canvas.Mark();
  canvas.DrawIcon(icon, {0, 0, 16, 16}, {0, 0, 0, 1});
  canvas.RoundedOutline({0, 0, 100, 40}, 8, 1, {0, 0, 0, 1});
  const Mark to = canvas.Mark();
  EXPECT_GT(to.triangles, 64u);
  canvas.Reset();
  EXPECT_TRUE(canvas.Kept({from, to}));
}

// An icon drawn through one KeptIcon records what DrawIcon records, draw by
// draw, as the box moves (to fractional places too), changes size, and the
// tint, layer, clip, pixel scale and icon change between draws.
TEST(TriangleRunsTest, KeptIconsDrawAsDrawIcon) {
  static const Icon stroked = testing::StrokedIcon(testing::TwoContours());
  static const Icon layered = testing::LayeredIcon();
  const Color ink{0.1f, 0.1f, 0.1f, 1}, pale{0.1f, 0.1f, 0.1f, 0.5f};
  struct draw {
    std::string name;
    const Icon* icon;
    Rect box;
    Color tint;
    std::function<void(Canvas&)> before;
  };
  const auto none = [](Canvas&) {};
  const std::vector<draw> draws = {
      {"first", &stroked, {10, 10, 16, 16}, ink, none},
      {"moved", &stroked, {40, 10, 16, 16}, ink, none},
      {"a fractional place", &stroked, {40.3f, 17.75f, 16, 16}, ink, none},
      {"a taller box", &stroked, {40, 10, 16, 36}, ink, none},
      {"a shorter box", &stroked, {40, 10, 16, 12}, ink, none},
      {"a wider box", &stroked, {40, 10, 30, 12}, ink, none},
      {"another tint", &stroked, {40, 10, 16, 36}, pale, none},
      {"no alpha", &stroked, {40, 10, 16, 36}, {0, 0, 0, 0}, none},
      {"back", &stroked, {0, 0, 16, 16}, ink, none},
      {"a layer", &stroked, {0, 20, 16, 16}, ink, [](Canvas& c) { c.PushLayer(4); }},
      {"a clip", &stroked, {0, 40, 16, 16}, ink, [](Canvas& c) { c.Clip({0, 0, 33, 50}); }},
      {"another clip", &stroked, {0, 60, 16, 16}, ink, [](Canvas& c) { c.Clip({0, 0, 30, 70}); }},
      {"unclipped", &stroked, {0, 80, 16, 16}, ink, [](Canvas& c) { c.Unclip(); c.Unclip(); }},
      {"pixel scale 1.5", &stroked, {5, 80, 16, 16}, ink, [](Canvas& c) { c.SetPixelScale(1.5f); }},
      {"another icon", &layered, {5, 80, 16, 16}, ink, none},
      {"an empty box", &layered, {5, 80, 0, 16}, ink, none},
      {"again", &stroked, {7, 90, 16, 16}, ink, none},
  };
  Canvas plain, kept;
  Canvas::KeptIcon memory;
  for (int pass = 0; pass < 2; ++pass) {
    for (Canvas* c : {&plain, &kept}) {
      c->Reset();
      c->SetPixelScale(2);
    }
    for (const draw& d : draws) {
      SCOPED_TRACE(d.name);
      d.before(plain);
      d.before(kept);
      plain.DrawIcon(*d.icon, d.box, d.tint);
      kept.DrawIconKept(*d.icon, d.box, d.tint, memory);
      ExpectSameTriangles(kept.Triangles(), plain.Triangles());
    }
  }
}

}  // namespace
}  // namespace nodra::gfx

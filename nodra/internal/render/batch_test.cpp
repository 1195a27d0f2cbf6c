/*
 * Checks how records are grouped into batches and how clips become pixel scissors, using tables of
 * cases and one larger sort. Records are built with just a layer and a clip set, since grouping
 * looks at nothing else. Each grouping case runs through both overloads with the same expected
 * batches, so the two must agree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "nodra/internal/render/store.h"

namespace nodra::render {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

Rectangle At(uint16_t layer, bool clipped = false, scene::Rect clip = {}) {
  Rectangle r;
  r.Layer = layer;
  r.Clipped = clipped;
  r.Clip = clip;
  return r;
}

// Expected batches list layer, clipped, clip, first index and count. Layers 2,1,1,2,1 form runs
// starting at 0, 1, 3 and 4; ordering by layer gives starts 1, 4, 0, 3.
TEST(GroupBatchesTest, Runs) {
  const scene::Rect c1{0, 0, 10, 10};
  // Differs from c1 in height alone, so a single differing field must end a run.
  const scene::Rect c2{0, 0, 10, 11};
  const scene::Rect nan{kNaN, 0, 10, 10};
  struct Case {
    const char* name;
    std::vector<Rectangle> rects;
    std::vector<Batch> want;
  } cases[] = {
      {"empty", {}, {}},
      {"one run", {At(0), At(0), At(0)}, {{0, false, {}, 0, 3}}},
      {"alternating layers, the lower layer first in paint order",
       {At(2), At(1), At(1), At(2), At(1)},
       {{1, false, {}, 1, 2}, {1, false, {}, 4, 1}, {2, false, {}, 0, 1}, {2, false, {}, 3, 1}}},
      {"clip changes end a run; an unclipped record's clip is ignored",
       {At(0, true, c1), At(0, true, c1), At(0, true, c2), At(0, false, c1), At(0, false, c2)},
       {{0, true, c1, 0, 2}, {0, true, c2, 2, 1}, {0, false, {}, 3, 2}}},
      {"a NaN clip ends every run",
       {At(0, true, nan), At(0, true, nan)},
       {{0, true, nan, 0, 1}, {0, true, nan, 1, 1}}},
  };
  for (const Case& c : cases) for (bool keys : {false, true}) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(keys ? "over the keys" : "over the rectangles");
    std::vector<BatchKey> key_list;
    for (const Rectangle& r : c.rects) key_list.push_back({r.Layer, r.Clipped, r.Clip});
    std::vector<Batch> dest = {{9, true, c1, 5, 5}};  // stale content is dropped
    const auto& got = keys ? GroupBatches(dest, key_list) : GroupBatches(dest, c.rects);
    // The result must be the caller's own vector, not a copy.
    EXPECT_EQ(&got, &dest);
    // Stops here on a mismatch, because the loop indexes both lists by the same i.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].Layer, c.want[i].Layer);
      EXPECT_EQ(got[i].Clipped, c.want[i].Clipped);
      EXPECT_EQ(got[i].First, c.want[i].First);
      EXPECT_EQ(got[i].Count, c.want[i].Count);
      // NaN never compares equal, so a NaN clip is matched by its X being NaN and the full
      // comparison is skipped.
      EXPECT_EQ(std::isnan(got[i].Clip.X), std::isnan(c.want[i].Clip.X));
      if (!std::isnan(c.want[i].Clip.X)) {
        EXPECT_EQ(got[i].Clip, c.want[i].Clip);
      }
    }
  }
}

TEST(GroupBatchesTest, StableSortOfManyRuns) {
  // Enough runs for several merge rounds, with layers out of order.
  std::vector<Rectangle> rects;
  // The layers repeat as 0, 2, 4, 1, 3, so neighbours always differ and each record becomes a run.
  // The 1000 runs take ten merge rounds, with widths 1 to 512.
  for (int i = 0; i < 1000; ++i) rects.push_back(At(static_cast<uint16_t>((i * 7) % 5)));
  std::vector<Batch> dest;
  GroupBatches(dest, rects);
  ASSERT_EQ(dest.size(), rects.size());
  for (size_t i = 1; i < dest.size(); ++i) {
    ASSERT_LE(dest[i - 1].Layer, dest[i].Layer);
    if (dest[i - 1].Layer == dest[i].Layer) {
      // Within a layer the start indexes must rise strictly, which shows that the sort is stable.
      ASSERT_LT(dest[i - 1].First, dest[i].First);
    }
  }
}

// Expected scissors list left, top, right, bottom and Ok. A clip from -3 with width 10 ends at 7,
// and only its left edge is clamped, so 7 pixels remain. With a top of -inf and height 10 the
// bottom is still -inf; both clamp to 0 and Ok is false.
TEST(ScissorOfTest, Edges) {
  const float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    int width, height;
    scene::Rect clip;
    float scale;
    Scissor want;
  } cases[] = {
      {"inside", 100, 100, {10, 20, 30, 40}, 1, {10, 20, 40, 60, true}},
      {"outside the target", 100, 100, {200, 0, 10, 10}, 1, {100, 0, 100, 10, false}},
      {"10.25 at scale 2 ends at 21", 100, 100, {0, 0, 10.25f, 5}, 2, {0, 0, 21, 10, true}},
      {"-3 starts at 0", 100, 100, {-3, -3, 10, 10}, 1, {0, 0, 7, 7, true}},
      {"clamped to the target", 50, 40, {-10, -10, 1000, 1000}, 1.5f, {0, 0, 50, 40, true}},
      {"zero width", 100, 100, {10, 10, 0, 10}, 1, {10, 10, 10, 20, false}},
      {"infinite edges clamp", 100, 100, {0, -kInf, kInf, 10}, 1, {0, 0, 100, 0, false}},
      {"infinite size clamps", 100, 100, {5, 6, kInf, kInf}, 1, {5, 6, 100, 100, true}},
      {"-inf + inf is NaN", 100, 100, {-kInf, 0, kInf, 10}, 1, {}},
      {"NaN edge", 100, 100, {kNaN, 0, 10, 10}, 1, {}},
      // 0.7f * 5 is 3.4999999 exactly but 3.5 once rounded to single
      // precision, so the left edge rounds up to 4 (in double it would be 3).
      {"single-precision product", 100, 100, {0.7f, 0, 2, 1}, 5, {4, 0, 14, 5, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the edges too when Ok is false, so the clamped values of an empty scissor are part
    // of what callers can rely on.
    EXPECT_EQ(ScissorOf(c.width, c.height, c.clip, c.scale), c.want);
  }
}

}  // namespace
}  // namespace nodra::render

/*
 * Checks HitStandIn's caret and range answers against a slow reference and against small layouts
 * with known numbers. The random test gives the same clusters, levels and lines to HitStandIn::Lay
 * and to Model, then compares carets, hit boxes and range boxes. Model does its layout in the
 * constructor: it assigns clusters to lines, settles their levels, orders them visually and places
 * them from left to right, and Caret and Range then read those results. In each test Lay comes
 * before the queries, since they ask about the layout it was given.
 */
#include "nodra/internal/platform/textengine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace nodra::platform {
namespace {

// A plain model of the stand-in: visual order by recursive descent through
// the levels, positions by walking each line, ranges by marking visual slots.
struct Model {
  struct Line {
    std::vector<size_t> visual;  // logical cluster indexes, left to right
    float top = 0, height = 0;
  };
  std::vector<HitCluster> clusters;
  std::vector<uint8_t> levels;     // after the trailing white-space rule
  std::vector<uint32_t> position;  // first unit of each cluster
  std::vector<float> left;
  std::vector<size_t> line_of;
  std::vector<Line> lines;
  uint32_t units = 0;

  // Items at this level are kept as met, a stretch of higher levels is ordered one level deeper,
  // and from level 1 up the result is reversed. Levels 1 2 2 1 give 0 2 1 3 after the inner call
  // and 3 1 2 0 in the end, so the level 2 pair reads left to right again. No item may lie below
  // the level passed, or the loop would stop advancing; starting at 0 and recursing on higher
  // levels keeps to that.
  static void Order(const std::vector<size_t>& items, const std::vector<uint8_t>& lv, int level,
                    std::vector<size_t>& out) {
    std::vector<size_t> result;
    for (size_t k = 0; k < items.size();) {
      if (lv[items[k]] == level) {
        result.push_back(items[k++]);
        continue;
      }
      std::vector<size_t> run;
      while (k < items.size() && lv[items[k]] > level) run.push_back(items[k++]);
      Order(run, lv, level + 1, result);
    }
    if (level >= 1) std::reverse(result.begin(), result.end());
    out.insert(out.end(), result.begin(), result.end());
  }

  Model(const std::vector<HitCluster>& cs, std::vector<uint8_t> lv, const std::vector<HitLine>& ls,
        float box, HitAlign align, bool rtl)
      : clusters(cs), levels(std::move(lv)) {
    for (const HitCluster& c : cs) {
      position.push_back(units);
      units += c.Length;
    }
    left.assign(cs.size(), 0);
    line_of.assign(cs.size(), 0);
    uint32_t start = 0;
    float top = 0;
    size_t next = 0;
    for (size_t li = 0; li < ls.size(); ++li) {
      const bool last = li + 1 == ls.size();
      std::vector<size_t> members;
      // A cluster belongs to the line that holds its first unit. The last line takes whatever is
      // left, so no cluster stays unplaced.
      while (next < cs.size() && (last || position[next] < start + ls[li].Length)) {
        // Trailing white space takes the paragraph's level, 0 or 1. This has to happen before
        // Order reads the levels. In a first line with Length 6 and Trailing 2, clusters starting
        // at 4 or 5 are reset.
        if (position[next] >= start + ls[li].Length - ls[li].Trailing &&
            position[next] < start + ls[li].Length)
          levels[next] = rtl ? 1 : 0;
        line_of[next] = li;
        members.push_back(next++);
      }
      Line line;
      Order(members, levels, 0, line.visual);
      float width = 0;
      for (size_t i : members) width += cs[i].Width;
      float x = 0;
      if (align == HitAlign::kCenter) x = (box - width) / 2;
      if ((align == HitAlign::kTrailing && !rtl) || (align == HitAlign::kLeading && rtl))
        x = box - width;
      for (size_t i : line.visual) {
        left[i] = x;
        x += cs[i].Width;
      }
      line.top = top;
      line.height = ls[li].Height;
      top += ls[li].Height;
      start += ls[li].Length;
      lines.push_back(line);
    }
  }

  float Caret(size_t i, bool trailing) const {
    // The leading edge is the right one in a right-to-left cluster, and asking for the trailing
    // side swaps it. With left 10 and width 5, such a cluster answers 15 leading and 10 trailing.
    const bool right = clusters[i].RightToLeft != trailing;
    return right ? left[i] + clusters[i].Width : left[i];
  }

  std::vector<HitBox> Range(uint32_t from, uint32_t to) const {
    std::vector<HitBox> boxes;
    for (const Line& line : lines) {
      bool open = false;
      for (size_t i : line.visual) {
        // The range is half open and a partly covered cluster counts whole: one at 4 with Length 3
        // is selected by 6..7.
        const bool sel = position[i] < to && position[i] + clusters[i].Length > from;
        if (!sel) {
          open = false;
          continue;
        }
        // The test of open comes first because boxes may still be empty. As open restarts with
        // each line, no box spans two lines.
        if (!open || boxes.back().BidiLevel != levels[i]) {
          boxes.push_back({position[i], 0, left[i], line.top, 0, line.height, levels[i]});
          open = true;
        }
        HitBox& b = boxes.back();
        // The end is taken before Position moves, since Length is relative to it. A right-to-left
        // run meets unit 2 before unit 1: the box goes from 2 with Length 1 to 1 with Length 2.
        const uint32_t end = std::max(b.Position + b.Length, position[i] + clusters[i].Length);
        b.Position = std::min(b.Position, position[i]);
        b.Length = end - b.Position;
        b.Width += clusters[i].Width;
      }
    }
    return boxes;
  }
};

TEST(HitStandInTest, MatchesPlainModelOnRandomLayouts) {
  std::mt19937 rng(64);
  HitStandIn standin;  // reused: a warm stand-in must not keep old state
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const size_t n = std::uniform_int_distribution<size_t>(1, 24)(rng);
    std::vector<HitCluster> clusters(n);
    std::vector<uint8_t> levels(n);
    uint32_t units = 0;
    for (size_t i = 0; i < n; ++i) {
      levels[i] = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 3)(rng));
      clusters[i] = {static_cast<uint32_t>(std::uniform_int_distribution<int>(1, 3)(rng)),
                     static_cast<float>(std::uniform_int_distribution<int>(1, 20)(rng)),
                     (levels[i] & 1) != 0};
      units += clusters[i].Length;
    }
    // Lines cut at cluster starts, some with trailing white space.
    std::vector<HitLine> lines;
    const int cuts = std::uniform_int_distribution<int>(0, 3)(rng);
    std::vector<size_t> starts = {0};
    // A cut may fall on n, which makes a last line without clusters. Repeated cuts are removed
    // below, so no other line is empty.
    for (int c = 0; c < cuts; ++c)
      starts.push_back(std::uniform_int_distribution<size_t>(1, n)(rng));
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (size_t k = 0; k < starts.size(); ++k) {
      const size_t end = k + 1 < starts.size() ? starts[k + 1] : n;
      uint32_t len = 0;
      for (size_t i = starts[k]; i < end; ++i) len += clusters[i].Length;
      uint32_t trailing = 0;
      // An empty line must not take a trailing length from the cluster before it, which belongs to
      // the previous line.
      if (end > starts[k] && rng() % 2) trailing = clusters[end - 1].Length;
      // Heights differ from line to line (10, 11, 12, 13), so the tops 0, 10, 21, 33 show a
      // miscounted line.
      lines.push_back({len, trailing, 10.0f + static_cast<float>(k)});
    }
    const bool rtl = rng() % 2;
    const HitAlign align = static_cast<HitAlign>(rng() % 3);
    // Wider than the widest possible line, 24 clusters of 20 or 480, so aligned lines never start
    // left of 0.
    constexpr float kBox = 1000;

    standin.Lay(clusters, levels, lines, kBox, align, rtl);
    const Model model(clusters, levels, lines, kBox, align, rtl);

    for (size_t i = 0; i < n; ++i) {
      for (bool trailing : {false, true}) {
        HitBox box;
        // Any unit of the cluster hits the cluster.
        const uint32_t unit = model.position[i] + clusters[i].Length - 1;
        EXPECT_FLOAT_EQ(standin.Position(unit, trailing, box), model.Caret(i, trailing)) << i;
        EXPECT_EQ(box.Position, model.position[i]);
        EXPECT_EQ(box.Length, clusters[i].Length);
        EXPECT_FLOAT_EQ(box.Left, model.left[i]);
        EXPECT_FLOAT_EQ(box.Top, model.lines[model.line_of[i]].top);
        EXPECT_EQ(box.BidiLevel, model.levels[i]);
      }
    }
    HitBox end_box;
    // The position after all units sits at the trailing edge of the logically last cluster, which
    // need not be the rightmost one.
    EXPECT_FLOAT_EQ(standin.Position(units, false, end_box), model.Caret(n - 1, true));
    EXPECT_EQ(end_box.Position, units);
    EXPECT_EQ(end_box.Length, 0u);

    for (int q = 0; q < 20; ++q) {
      const uint32_t from = std::uniform_int_distribution<uint32_t>(0, units - 1)(rng);
      const uint32_t to = std::uniform_int_distribution<uint32_t>(from + 1, units)(rng);
      const std::vector<HitBox> want = model.Range(from, to);
      std::array<HitBox, 4> got{};
      const uint32_t count = standin.Range(from, to - from, got);
      ASSERT_EQ(count, want.size()) << from << ".." << to;
      // The count may exceed the four boxes offered, so just the written ones are compared; the
      // assertion above keeps want in bounds too.
      for (size_t b = 0; b < std::min<size_t>(count, got.size()); ++b) {
        EXPECT_EQ(got[b].Position, want[b].Position);
        EXPECT_EQ(got[b].Length, want[b].Length);
        EXPECT_FLOAT_EQ(got[b].Left, want[b].Left);
        EXPECT_FLOAT_EQ(got[b].Width, want[b].Width);
        EXPECT_FLOAT_EQ(got[b].Top, want[b].Top);
      }
    }
  }
}

// A right-to-left line read right to left and aligned to its trailing (left)
// edge: the caret before the first cluster is at the right end.
TEST(HitStandInTest, RightToLeftLineStartsAtItsRightEdge) {
  const std::vector<HitCluster> clusters = {{1, 5, true}, {1, 7, true}, {1, 3, true}};
  const std::vector<uint8_t> levels = {1, 1, 1};
  const std::vector<HitLine> lines = {{3, 0, 12}};
  HitStandIn s;
  s.Lay(clusters, levels, lines, 1048576, HitAlign::kTrailing, true);
  HitBox box;
  // From the left the clusters lie at 0..3 (the third), 3..10 and 10..15 (the first), so the
  // leading edges of the first two are 15 and 10.
  EXPECT_FLOAT_EQ(s.Position(0, false, box), 15);
  EXPECT_FLOAT_EQ(s.Position(1, false, box), 10);
  EXPECT_FLOAT_EQ(s.Position(2, true, box), 0);
  EXPECT_FLOAT_EQ(s.Position(3, false, box), 0);  // the end caret
  std::array<HitBox, 4> boxes{};
  ASSERT_EQ(s.Range(0, 3, boxes), 1u);
  EXPECT_FLOAT_EQ(boxes[0].Left, 0);
  EXPECT_FLOAT_EQ(boxes[0].Width, 15);
}

// Alternating directions make one box per visual run; beyond four the count
// is still the true one.
TEST(HitStandInTest, RangeCountsEveryRunButWritesAtMostTheBuffer) {
  std::vector<HitCluster> clusters;
  std::vector<uint8_t> levels;
  for (int i = 0; i < 10; ++i) {
    // pairs: L L R R L L R R ...; level runs alternate 0 and 1
    const bool rtl = (i / 2) % 2 == 1;
    clusters.push_back({1, 4, rtl});
    levels.push_back(rtl ? 1 : 0);
  }
  const std::vector<HitLine> lines = {{10, 0, 10}};
  HitStandIn s;
  s.Lay(clusters, levels, lines, 1000, HitAlign::kLeading, false);
  std::array<HitBox, 4> boxes{};
  // Units 1..8 cover the end of the first pair, three whole pairs and the
  // start of the last: every pair is its own visual run.
  EXPECT_EQ(s.Range(1, 8, boxes), 5u);
  // The written boxes start at 4, 8, 16 and 24; the fifth run, at 32, is counted without a box.
  for (size_t b = 1; b < boxes.size(); ++b) EXPECT_LT(boxes[b - 1].Left, boxes[b].Left);
  EXPECT_EQ(s.Range(0, 0, boxes), 0u);
}

TEST(HitStandInTest, EmptyLayoutAnswersTheLineStart) {
  HitStandIn s;
  s.Lay({}, {}, std::vector<HitLine>{{0, 0, 14}}, 1000, HitAlign::kLeading, false);
  HitBox box;
  EXPECT_EQ(s.Position(0, false, box), 0);
  EXPECT_FLOAT_EQ(box.Height, 14);
  std::array<HitBox, 4> boxes{};
  EXPECT_EQ(s.Range(0, 1, boxes), 0u);
}

}  // namespace
}  // namespace nodra::platform

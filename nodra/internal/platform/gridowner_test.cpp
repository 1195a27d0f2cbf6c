/*
 * Checks the column planner in two ways: tables of cases with results worked out by hand, and
 * random labels compared with a slower second implementation. The tables pin the rounding, the
 * clamping and the order in which ink takes columns. The random test also compares the spans with
 * the planner's own per-column list, so both views of the result must agree.
 */
#include "nodra/internal/platform/gridowner.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace nodra::platform {
namespace {

// Sets the three fields of a run that the planner reads; the others keep their defaults.
gfx::TextRun ownerRun(int column, int bytes, int cells) {
  gfx::TextRun r;
  r.Column = column;
  r.Bytes = bytes;
  r.Cells = cells;
  return r;
}

TEST(GridOwnerTest, ColumnsReached) {
  struct Case {
    const char* name;
    GridInk ink;
    int cells;
    int left, right;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The two sides are judged apart: a reach of 4 gives ceil(4.3333) = 5 even though the other side
  // is not a number. 3e38 is finite, so it passes the finite test and has to saturate before the
  // conversion to int.
  const Case cases[] = {
      {"inside", {0, 0}, 1, 0, 0},
      {"half a pixel", {0.5f, 0.5f}, 1, 1, 1},  // ceil(0.8333)
      {"one pixel", {1, 1}, 1, 2, 2},           // ceil(1.3333)
      {"two thirds", {2.0f / 3, 0}, 1, 2, 0},   // the float lies just above 2/3
      {"negative and infinite", {-3, inf}, 1, 0, 0},
      {"not a number", {std::nanf(""), 4}, 1, 0, 5},
      {"no cell", {5, 5}, 0, 0, 0},
      {"huge", {3e38f, 0}, 1, INT_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GridInk ink[] = {c.ink};
    const gfx::TextRun r = ownerRun(0, 1, c.cells);
    EXPECT_EQ(columnsReached(ink, 0, true, r), c.left);
    EXPECT_EQ(columnsReached(ink, 0, false, r), c.right);
    EXPECT_EQ(columnsReached(ink, 1, false, r), 0);  // beyond the ink list
    EXPECT_EQ(columnsReached(ink, -1, false, r), 0);
  }
}

TEST(GridOwnerTest, PlanCases) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<gfx::TextRun> runs;
    int columns;
    double cell;
    std::vector<GridInk> ink;
    std::vector<GridSpan> want;
  };
  // With cells 7.5 wide, column 1 starts at 7.5, which rounds to 8, and two cells end at 22.5,
  // which rounds to 23. Column -1 with two cells covers -10 to 10 and is cut to 0 to 10. In the
  // case of the taken spaces, the first run ends at 20 and its reach of 25 allows 26 columns, but
  // the x at column 40 ends the taking after 20 of them. In the case of negative bytes, the last
  // run goes left from 29 through the unowned columns and the space down to 10, where the first
  // run's cell stops it.
  const Case cases[] = {
      {"cell width 7.5", "ab", {ownerRun(1, 2, 2)}, 40, 7.5, {}, {{8, 23}}},
      {"ascii spaces stay owned", "a b", {ownerRun(0, 3, 3)}, 40, 10, {}, {{0, 30}}},
      {"clamped to the label",
       "ab",
       {ownerRun(-1, 1, 2), ownerRun(3, 1, 5)},
       40,
       10,
       {},
       {{0, 10}, {30, 40}}},
      {"reach half a pixel takes one column",
       "xy",
       {ownerRun(0, 1, 1), ownerRun(3, 1, 1)},
       40,
       10,
       {{0, 0.5f}, {0, 0}},
       {{0, 11}, {30, 40}}},
      {"reach one pixel takes two",
       "xy",
       {ownerRun(0, 1, 1), ownerRun(3, 1, 1)},
       40,
       10,
       {{0, 1}, {0, 0}},
       {{0, 12}, {30, 40}}},
      {"left reach",
       "xy",
       {ownerRun(0, 1, 1), ownerRun(3, 1, 1)},
       40,
       10,
       {{0, 0}, {1, 0}},
       {{0, 10}, {28, 40}}},
      // A one-byte-per-cell run of spaces gives its columns up; a letter
      // stops the taking.
      {"space neighbour taken",
       "\xe5\x89\xaa  x",
       {ownerRun(0, 3, 2), ownerRun(2, 3, 3)},
       60,
       10,
       {{0, 25}, {0, 0}},
       {{0, 40}, {40, 50}}},
      {"stops at another run's letter",
       "\xe5\x89\xaa"
       "xx",
       {ownerRun(0, 3, 2), ownerRun(2, 2, 2)},
       60,
       10,
       {{0, 25}, {0, 0}},
       {{0, 20}, {20, 40}}},
      // Columns 10 .. 19 belong to no run: run 0 reaches right over all of
      // them first, so run 1's left reach finds none blank.
      {"right side before left",
       "xy",
       {ownerRun(0, 1, 1), ownerRun(2, 1, 1)},
       40,
       10,
       {{0, 20}, {20, 0}},
       {{0, 20}, {20, 30}}},
      // Bytes -1: no bytes, so its space is not blanked, and the next run
      // reads from the same offset.
      {"negative bytes",
       " z",
       {ownerRun(0, -1, 1), ownerRun(1, 1, 1), ownerRun(3, 1, 1)},
       60,
       10,
       {{0, 0}, {0, 0}, {25, 0}},
       {{0, 10}, {0, 0}, {10, 40}}},
      {"space of a run without bytes is not blank",
       " z",
       {ownerRun(1, -1, 1), ownerRun(0, 1, 1), ownerRun(2, 1, 1)},
       60,
       10,
       {{0, 0}, {0, 20}, {20, 0}},
       {{10, 20}, {0, 10}, {20, 30}}},
      {"no cells owns nothing",
       "ab",
       {ownerRun(0, 1, 0), ownerRun(1, 1, 1)},
       40,
       10,
       {},
       {{0, 0}, {10, 20}}},
  };
  // One planner serves all the cases, so anything a Plan left behind in its lists would show in
  // the next case.
  GridOwner owner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::span<const GridSpan> got = owner.Plan(c.runs, c.text, c.columns, c.cell, c.ink);
    // The view is copied here because the next Plan overwrites the list behind it.
    EXPECT_EQ(std::vector<GridSpan>(got.begin(), got.end()), c.want);
  }
}

// A model written the long way: cell membership tested per column, taking
// by scanning, with 128-bit care for big numbers replaced by clamping.
std::vector<GridSpan> naivePlan(const std::vector<gfx::TextRun>& runs, const std::string& text,
                                int columns, double cell, const std::vector<GridInk>& ink) {
  const int n = std::max(columns, 0);
  std::vector<int> owner(size_t(n), -1);
  std::vector<bool> blank(size_t(n), true);
  std::vector<GridSpan> base(runs.size());
  // The result is at least lo, also for not-a-number, so a range whose end is computed with its
  // start as lo cannot be negative.
  auto col = [&](double v, long long lo) {
    double f = std::floor(v + 0.5);
    if (std::isnan(f) || f < double(lo)) return lo;
    return f > n ? (long long)n : (long long)f;
  };
  long long offset = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const auto& r = runs[i];
    long long nbytes = 0;
    long long start = offset;
    // The sum is made in 64 bits, so a run with INT_MAX bytes is refused here instead of
    // overflowing.
    if (r.Bytes >= 0 && offset + r.Bytes <= (long long)text.size()) {
      nbytes = r.Bytes;
      offset += r.Bytes;
    }
    if (r.Cells <= 0) continue;
    const double x0 = double(r.Column) * cell;
    const long long from = col(x0, 0), to = col(r.Cells * cell + x0, from);
    base[i] = {int(from), int(to)};
    for (long long c = 0; c < n; ++c) {
      if (c >= from && c < to) {
        owner[size_t(c)] = int(i);
        blank[size_t(c)] = false;
      }
    }
    if (nbytes != r.Cells) continue;
    for (long long l = 0; l < nbytes; ++l) {
      // The byte is read from start, the offset before this run, because offset has already moved
      // past the run's bytes.
      if (text[size_t(start + l)] != ' ') continue;
      const long long a = col(l * cell + x0, 0), b = col(l * cell + x0 + cell, a);
      for (long long c = a; c < b; ++c) blank[size_t(c)] = true;
    }
  }
  // The cast has no saturation, unlike columnsReached; the largest reach the random test makes is
  // about 28 pixels, which fits easily.
  auto reach = [&](size_t i, bool left) -> long long {
    if (i >= ink.size() || runs[i].Cells < 1) return 0;
    const double v = left ? ink[i].Left : ink[i].Right;
    return v > 0 && std::isfinite(v) ? (long long)std::ceil(v + 1.0 / 3) : 0;
  };
  if (!ink.empty()) {
    for (size_t i = 0; i < runs.size(); ++i) {
      for (long long k = 0, c = base[i].To; k < reach(i, false) && c < n; ++k, ++c) {
        if (!blank[size_t(c)]) break;
        owner[size_t(c)] = int(i);
        blank[size_t(c)] = false;
      }
    }
    // As in Plan, the right side of all runs is finished before the left side begins, and the left
    // side goes from the last run to the first. Another order would give contested columns to
    // other runs.
    for (size_t i = runs.size(); i-- > 0;) {
      for (long long k = 0, c = base[i].From - 1; k < reach(i, true) && c >= 0; ++k, --c) {
        if (!blank[size_t(c)]) break;
        owner[size_t(c)] = int(i);
        blank[size_t(c)] = false;
      }
    }
  }
  // Each run searches all the columns for its first and last, where Plan fills every span in a
  // single pass.
  std::vector<GridSpan> spans(runs.size());
  for (size_t r = 0; r < runs.size(); ++r) {
    int first = -1, last = -1;
    for (int c = 0; c < n; ++c) {
      if (owner[size_t(c)] == int(r)) {
        if (first < 0) first = c;
        last = c;
      }
    }
    if (first >= 0) spans[r] = {first, last + 1};
  }
  return spans;
}

TEST(GridOwnerTest, RandomRunsAgainstModel) {
  // The seed is fixed, so the iteration number in a failure message leads back to the same label
  // on the next run.
  std::mt19937 rng(75);
  auto pick = [&](std::initializer_list<int> v) {
    return *(v.begin() + std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng));
  };
  auto small = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  GridOwner owner;
  for (int iter = 0; iter < 2000; ++iter) {
    std::string text;
    const int len = small(0, 24);
    // The space is listed twice, so about half the bytes are spaces and blank columns inside runs
    // are common.
    for (int i = 0; i < len; ++i) text += pick({' ', 'a', '\xe5', ' '});
    // A width of 0 puts every cell at column 0 with no columns of its own, while 1 << 30 pushes
    // most positions far beyond the label.
    const double cell = double(pick({0, 1, 7, 8, 10, 1 << 30})) + (small(0, 1) ? 0.5 : 0);
    const int columns = pick({0, 1, 40, 130});
    std::vector<gfx::TextRun> runs;
    std::vector<GridInk> ink;
    const int count = small(0, 6);
    for (int i = 0; i < count; ++i) {
      // The extreme columns and cell counts test the clamping. Bytes of -1 or INT_MAX never fit a
      // text of at most 24 bytes, so such runs own cells but read no text.
      runs.push_back(ownerRun(pick({-3, 0, 1, 2, 5, 9, 14, INT_MAX - 8, INT_MIN}),
                              pick({-1, 0, 1, 2, 3, 4, INT_MAX}),
                              pick({0, 1, 2, 3, 4, -2, INT_MAX})));
      ink.push_back({float(pick({0, 0, 1, 3, 40})) * 0.7f, float(pick({0, 0, 1, 3, 40})) * 0.7f});
    }
    // About one label in four is planned without ink, which skips the taking altogether.
    if (small(0, 3) == 0) ink.clear();
    SCOPED_TRACE(testing::Message() << "iteration " << iter);
    const std::span<const GridSpan> got = owner.Plan(runs, text, columns, cell, ink);
    ASSERT_EQ(got.size(), runs.size());
    // Each span has to lie inside the label, and a span that is not empty must begin and end on
    // columns its run really owns.
    for (size_t r = 0; r < got.size(); ++r) {
      EXPECT_GE(got[r].From, 0);
      EXPECT_LE(got[r].To, columns);
      EXPECT_LE(got[r].From, got[r].To);
      if (got[r].To > got[r].From) {
        EXPECT_EQ(owner.owner[size_t(got[r].From)], int(r));
        EXPECT_EQ(owner.owner[size_t(got[r].To - 1)], int(r));
      }
    }
    // The other direction: no owned column may lie outside the span of its owner.
    for (int c = 0; c < columns; ++c) {
      const int r = owner.owner[size_t(c)];
      if (r < 0) continue;
      EXPECT_GE(c, got[size_t(r)].From);
      EXPECT_LT(c, got[size_t(r)].To);
    }
    EXPECT_EQ(std::vector<GridSpan>(got.begin(), got.end()),
              naivePlan(runs, text, columns, cell, ink));
  }
}

}  // namespace
}  // namespace nodra::platform

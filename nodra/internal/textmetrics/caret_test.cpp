#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "nodra/internal/bidi/bidi.h"
#include "nodra/internal/grapheme/grapheme.h"
#include "nodra/internal/textmetrics/textmetrics.h"

namespace nodra::textmetrics {
namespace {

using detail::Units;

constexpr float kSize = 16;

float ToSize(int64_t units) { return static_cast<float>(units) * kSize * 0x1p-11f; }

std::vector<int64_t> Boundaries(std::string_view s) {
  std::vector<int64_t> out{0};
  while (out.back() < static_cast<int64_t>(s.size())) out.push_back(grapheme::Next(s, out.back()));
  return out;
}

// Brute force: the clusters of each visual run laid out left to right (right
// to left inside an odd run), each with its own width.
struct Cell {
  int64_t start, end;   // byte range of the cluster
  int64_t left, right;  // x in units
  bool rtl;
};

std::vector<Cell> Layout(std::string_view s) {
  bidi::Resolver res;
  std::vector<bidi::Run> runs;
  const bidi::Paragraph p = res.Resolve(s, bidi::Direction::kAuto);
  const auto line = res.LineRuns(0, static_cast<int64_t>(s.size()), runs, p);
  const std::vector<int64_t> b = Boundaries(s);
  std::vector<Cell> cells;
  int64_t x = 0;
  for (const bidi::Run& r : line) {
    std::vector<Cell> in;
    for (size_t i = 0; i + 1 < b.size(); ++i) {
      if (b[i] >= r.Start && b[i] < r.End) {
        in.push_back({b[i], b[i + 1], 0, 0, (r.Level & 1) != 0});
      }
    }
    if (r.Level & 1) std::reverse(in.begin(), in.end());
    for (Cell& c : in) {
      const int64_t w = Units(s.substr(c.start, c.end - c.start), 0);
      c.left = x;
      c.right = x + w;
      x += w;
      cells.push_back(c);
    }
  }
  return cells;
}

// The x positions a caret at boundary o can take: the leading edge of the
// cluster starting there and the trailing edge of the one ending there.
std::vector<int64_t> EdgesAt(const std::vector<Cell>& cells, int64_t o) {
  std::vector<int64_t> xs;
  for (const Cell& c : cells) {
    if (c.start == o) xs.push_back(c.rtl ? c.right : c.left);
    if (c.end == o) xs.push_back(c.rtl ? c.left : c.right);
  }
  return xs;
}

const char* kBidiLines[] = {
    "abc שלום def",      "שלום abc 123 עולם",   "a\u05D0\u05B8b", "123 אבג 456",
    "x\u202Eabc\u202Cy", "עברית 😀 e\u0301 end", "(a [b] שלום) c", "אב",
};

TEST(Caret, OnBidiLinesSitsOnAClusterEdge) {
  for (const char* line : kBidiLines) {
    const std::string_view s(line);
    SCOPED_TRACE(line);
    const auto cells = Layout(s);
    for (int64_t o : Boundaries(s)) {
      const std::vector<int64_t> xs = EdgesAt(cells, o);
      ASSERT_FALSE(xs.empty());
      const float got = Caret(s, o, kSize, 0);
      const bool on_edge =
          std::any_of(xs.begin(), xs.end(), [&](int64_t x) { return ToSize(x) == got; });
      EXPECT_TRUE(on_edge) << "offset " << o << " x " << got;
      // Inside a run both edges coincide, so the caret is fixed.
      if (xs.size() == 2 && xs[0] == xs[1]) {
        EXPECT_EQ(got, ToSize(xs[0])) << "offset " << o;
      }
    }
  }
}

TEST(Caret, InsideAClusterSnapsToItsStart) {
  const std::string s = "xe\u0301y";
  EXPECT_EQ(Caret(s, 2, kSize, 0), Caret(s, 1, kSize, 0));
  EXPECT_EQ(Caret(s, 3, kSize, 0), Caret(s, 1, kSize, 0));
  EXPECT_EQ(Caret(s, 4, kSize, 0), Width("xe\u0301", kSize, 0));
  EXPECT_EQ(Caret(s, -3, kSize, 0), 0.0f);
  EXPECT_EQ(Caret(s, 99, kSize, 0), Width(s, kSize, 0));
  EXPECT_EQ(Caret("", 0, kSize, 0), 0.0f);
  // Inside a bidi cluster (Hebrew letter with a point).
  const std::string h = "\u05D0\u05B8\u05D1";
  EXPECT_EQ(Caret(h, 3, kSize, 0), Caret(h, 0, kSize, 0));
}

TEST(Caret, RightToLeftAndMixedLines) {
  const std::string hebrew = "שלום";
  const float all = Width(hebrew, kSize, 0);
  EXPECT_EQ(Caret(hebrew, 0, kSize, 0), all);
  EXPECT_EQ(Caret(hebrew, static_cast<int64_t>(hebrew.size()), kSize, 0), 0.0f);

  const std::string latin = "abc ";
  const std::string mixed = latin + hebrew;
  const float latin_w = Width(latin, kSize, 0);
  // The offset where the Hebrew starts belongs to the Latin run: its end.
  EXPECT_EQ(Caret(mixed, static_cast<int64_t>(latin.size()), kSize, 0), latin_w);
  // The end of the text belongs to the Hebrew run: its left edge.
  EXPECT_EQ(Caret(mixed, static_cast<int64_t>(mixed.size()), kSize, 0), latin_w);
  // One letter into the Hebrew: left of the Hebrew's right edge by that letter.
  EXPECT_EQ(Caret(mixed, static_cast<int64_t>(latin.size()) + 2, kSize, 0),
            latin_w + Width("לום", kSize, 0));
  // Heavier weights use the heavier table in the bidi path too.
  EXPECT_EQ(Caret(mixed, static_cast<int64_t>(latin.size()), kSize, 0.4f),
            Width(latin, kSize, 0.4f));
}

// Merges brute-force cells of [a, b) into touching intervals, left to right.
std::vector<Span> Expected(const std::vector<Cell>& cells, int64_t a, int64_t b) {
  std::vector<Span> out;
  for (const Cell& c : cells) {
    if (c.start < a || c.end > b) continue;
    const float x = ToSize(c.left);
    const float w = ToSize(c.right - c.left);
    if (!out.empty() && std::fabs(out.back().X + out.back().Width - x) < 0.001f) {
      out.back().Width += w;
    } else {
      out.push_back({x, w});
    }
  }
  return out;
}

TEST(Selection, OnBidiLinesCoversTheSelectedClusters) {
  for (const char* line : kBidiLines) {
    const std::string_view s(line);
    SCOPED_TRACE(line);
    const auto cells = Layout(s);
    const auto b = Boundaries(s);
    for (size_t i = 0; i < b.size(); ++i) {
      for (size_t j = i + 1; j < b.size(); ++j) {
        std::vector<Span> got;
        Selection(got, s, b[j], b[i], kSize, 0);  // reversed ends are ordered
        const std::vector<Span> want = Expected(cells, b[i], b[j]);
        ASSERT_EQ(got.size(), want.size()) << b[i] << ".." << b[j];
        for (size_t k = 0; k < got.size(); ++k) {
          EXPECT_EQ(got[k].X, want[k].X) << b[i] << ".." << b[j];
          EXPECT_NEAR(got[k].Width, want[k].Width, 1e-4) << b[i] << ".." << b[j];
        }
      }
    }
  }
}

TEST(Selection, PlainAndEdgeCases) {
  std::vector<Span> dst{{1, 2}};
  Selection(dst, "hello", 2, 2, kSize, 0);
  EXPECT_EQ(dst.size(), 1u);
  Selection(dst, "hello", -4, -1, kSize, 0);  // both clamp to 0
  EXPECT_EQ(dst.size(), 1u);

  dst.clear();
  Selection(dst, "hello world", 8, 2, kSize, 0);
  ASSERT_EQ(dst.size(), 1u);
  EXPECT_EQ(dst[0].X, Width("he", kSize, 0));
  EXPECT_EQ(dst[0].Width, Width("llo wo", kSize, 0));

  // Both ends inside one cluster: a span of width 0 at the cluster start.
  dst.clear();
  Selection(dst, "xe\u0301", 2, 3, kSize, 0);
  ASSERT_EQ(dst.size(), 1u);
  EXPECT_EQ(dst[0].X, Width("x", kSize, 0));
  EXPECT_EQ(dst[0].Width, 0.0f);

  // A mixed line: one span per visual run touched, merged when they touch.
  const std::string s = "abc שלום def";
  dst.clear();
  Selection(dst, s, 0, static_cast<int64_t>(s.size()), kSize, 0);
  ASSERT_EQ(dst.size(), 1u);
  EXPECT_EQ(dst[0].X, 0.0f);
  EXPECT_NEAR(dst[0].Width, Width(s, kSize, 0), 1e-4);
  // "c ש": the c, then the rightmost Hebrew letter, apart from each other.
  dst.clear();
  Selection(dst, s, 2, 6, kSize, 0);
  EXPECT_EQ(dst.size(), 2u);

  // A non-empty dst whose last span touches the first new one is extended.
  dst = {{0, Width("ab", kSize, 0)}};
  Selection(dst, s, 2, 3, kSize, 0);
  ASSERT_EQ(dst.size(), 1u);
  EXPECT_EQ(dst[0].Width, Width("abc", kSize, 0));
}

TEST(OffsetAt, BidiHitsTheNearestCaret) {
  for (const char* line : kBidiLines) {
    const std::string_view s(line);
    SCOPED_TRACE(line);
    for (int64_t o : Boundaries(s)) {
      const float x = Caret(s, o, kSize, 0);
      const int64_t hit = OffsetAt(s, kSize, 0, x);
      EXPECT_EQ(Caret(s, hit, kSize, 0), x) << "offset " << o;
      EXPECT_LE(hit, o) << "ties keep the earlier boundary";
    }
  }
}

TEST(OffsetAt, Ties) {
  // Hebrew only: carets at 4, 2 and 0 sit at 0, w(bet) and w(alef)+w(bet).
  const std::string h = "אב";
  const float bet = Width("ב", kSize, 0);
  EXPECT_EQ(OffsetAt(h, kSize, 0, bet / 2), 2);  // halfway between offsets 2 and 4
  EXPECT_EQ(OffsetAt(h, kSize, 0, bet / 2 + 0.01f), 2);
  EXPECT_EQ(OffsetAt(h, kSize, 0, bet / 2 - 0.01f), 4);
  EXPECT_EQ(OffsetAt(h, kSize, 0, -5), 4);  // the end of a right-to-left line is at x 0
  EXPECT_EQ(OffsetAt(h, kSize, 0, 500), 0);
  // The start of the Hebrew and the end of the text share one x: the
  // earlier offset wins.
  const std::string m = "abc אב";
  EXPECT_EQ(OffsetAt(m, kSize, 0, Width("abc ", kSize, 0)), 4);
  // Plain text, halfway between two carets: the lower offset.
  const float a = Width("a", kSize, 0), ab = Width("ab", kSize, 0);
  EXPECT_EQ(OffsetAt("abc", kSize, 0, (a + ab) / 2), 1);
  EXPECT_EQ(OffsetAt("abc", kSize, 0, (a + ab) / 2 + 0.01f), 2);
}

TEST(OffsetAt, PlainTextEnds) {
  EXPECT_EQ(OffsetAt("hello", kSize, 0, -1), 0);
  EXPECT_EQ(OffsetAt("hello", kSize, 0, 1000), 5);
  EXPECT_EQ(OffsetAt("", kSize, 0, 10), 0);
  // A trailing zero-width cluster is stepped back over.
  EXPECT_EQ(OffsetAt("ab\u200B", kSize, 0, 1000), 2);
  EXPECT_EQ(OffsetAt("ab\n\u200B", kSize, 0, 1000), 2);
  // Never inside a cluster.
  const std::string s = "e\u0301e\u0301";
  for (float x = 0; x < 30; x += 0.5f) {
    EXPECT_TRUE(grapheme::Boundary(s, OffsetAt(s, kSize, 0, x))) << x;
  }
}

TEST(NearestBoundary, BinarySearch) {
  const std::string s = "abcd";
  int calls = 0;
  auto prefix = [&](int64_t i) {
    ++calls;
    return 10.0f * static_cast<float>(i);
  };
  struct Case {
    float x;
    int64_t want;
  } cases[] = {{-1, 0}, {0, 0},  {4, 0},  {5, 0},  {6, 1},  {15, 1},
               {16, 2}, {30, 3}, {35, 3}, {36, 4}, {40, 4}, {99, 4}};
  for (const Case& c : cases) EXPECT_EQ(NearestBoundary(s, prefix, c.x), c.want) << c.x;
  EXPECT_EQ(NearestBoundary("", prefix, 5), 0);
  // Zero-width clusters before the choice are stepped back over.
  auto flat = [](int64_t i) { return i <= 2 ? 10.0f * static_cast<float>(i) : 20.0f; };
  EXPECT_EQ(NearestBoundary(s, flat, 20), 2);
  EXPECT_EQ(NearestBoundary(s, flat, 99), 2);
  // Clusters: boundaries of "ae\u0301b" are 0, 1, 4, 5.
  const std::string c = "ae\u0301b";
  auto per_byte = [](int64_t i) { return static_cast<float>(i); };
  for (float x = -1; x < 7; x += 0.25f) {
    const int64_t got = NearestBoundary(c, per_byte, x);
    EXPECT_TRUE(got == 0 || got == 1 || got == 4 || got == 5) << x;
  }
  EXPECT_EQ(NearestBoundary(c, per_byte, 2.5f), 1);  // halfway 1..4
  EXPECT_EQ(NearestBoundary(c, per_byte, 2.6f), 4);
  // Logarithmic calls on a long text.
  const std::string longer(4096, 'x');
  calls = 0;
  NearestBoundary(longer, prefix, 12345);
  EXPECT_LT(calls, 40);
}

TEST(Caret, ManyThreadsShareThePool) {
  const std::string s = "abc שלום def مرحبا 123";
  const float want = Caret(s, 6, kSize, 0);
  std::vector<Span> want_sel;
  Selection(want_sel, s, 2, 20, kSize, 0);
  std::vector<std::thread> threads;
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::vector<Span> sel;
        Selection(sel, s, 2, 20, kSize, 0);
        if (Caret(s, 6, kSize, 0) != want || sel != want_sel) ++bad[t];
        OffsetAt(s, kSize, 0, 30);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(bad[t], 0);
}

}  // namespace
}  // namespace nodra::textmetrics

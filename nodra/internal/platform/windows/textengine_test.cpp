// The text engine on Wine's DirectWrite with the machine's fonts standing in
// for the Windows families (scripts/wine-start): widths, carets, selections
// and cell metrics against HarfBuzz's shaping of the same font files (the
// hb-shape-expectations fixture), the errors, the cache and the font
// generation, the start-up failure and the canvas end to end.
#include "nodra/internal/platform/windows/textengine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "nodra/app/errors.h"
#include "nodra/app/textengine.h"
#include "nodra/gfx/canvas.h"
#include "nodra/internal/platform/windows/hbshape_testutil.h"

namespace nodra::windows {
namespace {

// A failed start puts its own message in the test log before NODRA_CHECK runs; the double
// dereference at the end needs a Result that holds a value.
textEngine& engine() {
  auto e = theTextEngine();
  if (!e) ADD_FAILURE() << e.error().Message();
  NODRA_CHECK(e.has_value(), "test: no text engine");
  return **e;
}

// ---- the set-up ----

TEST(TextEngineSetupTest, WindowsFamiliesHaveStandIns) {
  auto create = systemDLL(L"dwrite.dll").FindAs<createFactoryFunction>("DWriteCreateFactory");
  ASSERT_NE(create, nullptr);
  IUnknown* unknown = nullptr;
  // An isolated factory of its own keeps this check apart from the engine, so a missing font shows
  // up here by family name instead of as wrong widths in later tests.
  ASSERT_GE(create(DWRITE_FACTORY_TYPE_ISOLATED, __uuidof(IDWriteFactory), &unknown), 0);
  auto factory = ComPtr<IDWriteFactory>::Adopt(static_cast<IDWriteFactory*>(unknown));
  ComPtr<IDWriteFontCollection> fonts;
  ASSERT_GE(factory->GetSystemFontCollection(fonts.Put(), FALSE), 0);
  for (const wchar_t* family : {L"Segoe UI", L"Consolas", L"Courier New", L"Microsoft YaHei"}) {
    UINT32 index = 0;
    BOOL exists = FALSE;
    // The call also succeeds for a family that is not installed and says so only through exists,
    // so both results are checked.
    ASSERT_GE(fonts->FindFamilyName(family, &index, &exists), 0);
    EXPECT_TRUE(exists) << "font family "
                        << support::Utf16ToUtf8(reinterpret_cast<const char16_t*>(family))
                        << " is missing: scripts/wine-start sets the font replacements of the Wine "
                           "prefix (HKCU\\Software\\Wine\\Fonts\\Replacements) and "
                           "scripts/setup.sh installs the fonts";
  }
}

// ---- HarfBuzz's shaping ----

using hbshape::Glyph;
using hbshape::shaping;

// What a line should measure: its clusters' boxes laid piece after piece.
struct Expected {
  std::string text;
  bool rtl = false;
  double width = 0;
  // Left and right are in the unit of the size given to expect(). The first key has to be 0,
  // because caret() steps back from upper_bound without checking for begin().
  std::map<int, std::pair<double, double>> boxes;  // cluster start -> left, right
  double caret(int offset) const {                 // before the cluster holding offset
    if (offset >= static_cast<int>(text.size())) return rtl ? 0 : width;
    if (boxes.empty()) return 0;  // no shaping was read: expect() has failed already
    // The cluster holding an offset is the last one that starts at or before it. In "office" the
    // clusters start at 0, 1, 4 and 5, so offset 3 finds 4 and steps back to 1, the start of the
    // ligature.
    auto it = boxes.upper_bound(offset);
    --it;
    // The leading edge is the right one in right-to-left text, so carets there fall as offsets
    // rise.
    return rtl ? it->second.second : it->second.first;
  }
};

// Advances in the fixture are per em, so one shaping serves each size. The pen moves left to right
// for Hebrew too, which leaves the first letter with the right edge equal to the line width.
Expected expect(const std::string& name, const std::string& text, float size, bool rtl = false) {
  Expected e{text, rtl};
  const auto it = shaping().find(name);
  if (it == shaping().end()) {
    // The result returned here has no boxes and zero width; caret() copes with that, so a missing
    // fixture entry fails the test without a crash.
    ADD_FAILURE() << "no shaping for " << name;
    return e;
  }
  double x = 0;
  for (const std::vector<Glyph>& piece : it->second) {
    for (const Glyph& g : piece) {
      const double a = g.advance * size;
      // Glyphs of one cluster share one box that grows to cover them. If a base glyph spans 10 to
      // 18 and its mark has no advance, the mark is placed at 18 and the box stays 10 to 18.
      auto [box, fresh] = e.boxes.try_emplace(g.cluster, x, x + a);
      if (!fresh) {
        box->second.first = std::min(box->second.first, x);
        box->second.second = std::max(box->second.second, x + a);
      }
      x += a;
    }
  }
  e.width = x;
  return e;
}

struct Line {
  // The key under which the fixture stores this text's shaping; text has to be the string that was
  // shaped there.
  const char* name;
  const char* text;
  bool rtl;
};
// Each entry adds a different way for bytes, UTF-16 units and clusters to disagree. The
// supplementary line has 6 bytes but 4 units, as U+1D538 takes four bytes and a surrogate pair.
// The trailing line has a width only if the space at its end is counted.
const Line kLines[] = {
    {"latin", "Hello, kind mind", false},
    {"office", "office", false},   // "ffi" is one ligature
    {"mark", "ne\u0301n", false},  // e and its combining acute are one cluster
    {"chinese", "\u526a\u8d34\u677f\u5386\u53f2", false},
    {"mixed", "\u526a\u8d34 kind \u5386\u53f2", false},
    {"hebrew", "\u05e9\u05dc\u05d5\u05dd", true},
    {"trailing", "ab ", false},
    {"supplementary", "a\U0001D538b", false},
};
constexpr float kSizes[] = {12, 16, 21.5f};

// The allowance grows with the size because advances do: 0.01 at 16, 0.0075 at 12.
double tolerance(float size) { return 0.01 * size / 16; }

TEST(TextEngineShapingTest, WidthsAndCaretsMatchHarfBuzz) {
  textEngine& t = engine();
  for (const Line& line : kLines) {
    for (float size : kSizes) {
      SCOPED_TRACE(testing::Message() << line.name << " at " << size);
      const std::string text = line.text;
      const Expected e = expect(line.name, text, size, line.rtl);
      EXPECT_NEAR(t.Width(text, size, 0), e.width, tolerance(size));
      // The loop visits byte offsets, not characters, and includes the end. For the five
      // ideographs that is 0 to 15, and the three offsets within one ideograph must give the same
      // caret.
      for (int i = 0; i <= static_cast<int>(text.size()); ++i) {
        EXPECT_NEAR(t.Caret(text, size, 0, i), e.caret(i), tolerance(size)) << "offset " << i;
      }
    }
  }
  // Five ideographs are five ems.
  EXPECT_NEAR(t.Width("\u526a\u8d34\u677f\u5386\u53f2", 16, 0), 80, tolerance(16));
}

TEST(TextEngineShapingTest, RightToLeftCaretsStartAtTheRightEdge) {
  textEngine& t = engine();
  const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd";
  const float width = t.Width(hebrew, 16, 0);
  ASSERT_GT(width, 0);
  EXPECT_NEAR(t.Caret(hebrew, 16, 0, 0), width, tolerance(16));
  EXPECT_NEAR(t.Caret(hebrew, 16, 0, static_cast<int64_t>(hebrew.size())), 0, tolerance(16));
  // Each letter takes two bytes, so 2 and 4 begin the second and third letters, and the later one
  // lies further left.
  EXPECT_GT(t.Caret(hebrew, 16, 0, 2), t.Caret(hebrew, 16, 0, 4));
}

TEST(TextEngineShapingTest, Selections) {
  textEngine& t = engine();
  const std::string latin = "Hello, kind mind";
  const Expected e = expect("latin", latin, 16);
  std::vector<gfx::TextSpan> spans = {{-1, 1}};  // appended to, never replaced
  t.Selection(spans, latin, 16, 0, 2, 7);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0], (gfx::TextSpan{-1, 1}));
  EXPECT_NEAR(spans[1].X, e.caret(2), tolerance(16));
  EXPECT_NEAR(spans[1].X + spans[1].Width, e.caret(7), tolerance(16));

  std::vector<gfx::TextSpan> swapped;
  t.Selection(swapped, latin, 16, 0, 7, 2);
  ASSERT_EQ(swapped.size(), 1u);
  // Exact equality is right here: both calls read the same tables of the same line, and only the
  // order of the ends differs.
  EXPECT_EQ(swapped[0], spans[1]);

  std::vector<gfx::TextSpan> empty;
  // Equal ends inside a line give one span of zero width at the caret, not an empty list.
  t.Selection(empty, latin, 16, 0, 4, 4);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].Width, 0);
  EXPECT_NEAR(empty[0].X, e.caret(4), tolerance(16));

  // Ends inside the ligature "ffi" move to its start: [2, 3) is empty at
  // the ligature, [2, 4) all of it.
  const Expected office = expect("office", "office", 16);
  std::vector<gfx::TextSpan> lig;
  t.Selection(lig, "office", 16, 0, 2, 3);
  ASSERT_EQ(lig.size(), 1u);
  EXPECT_NEAR(lig[0].X, office.caret(1), tolerance(16));
  EXPECT_EQ(lig[0].Width, 0);
  lig.clear();
  // Only the first end moves: 2 goes back to 1, while 4 already begins the "c". The span therefore
  // covers the whole ligature.
  t.Selection(lig, "office", 16, 0, 2, 4);
  ASSERT_EQ(lig.size(), 1u);
  EXPECT_NEAR(lig[0].X, office.caret(1), tolerance(16));
  EXPECT_NEAR(lig[0].X + lig[0].Width, office.caret(4), tolerance(16));

  // "b", the space and the first Hebrew letter: the letter sits at the far
  // (right) end of its run, so the selection is two pieces, left to right.
  const std::string mixed = "ab \u05e9\u05dc\u05d5\u05dd cd";
  std::vector<gfx::TextSpan> two;
  // The letters begin at bytes 3, 5, 7 and 9, so [1, 5) holds "b", the space and the first letter.
  t.Selection(two, mixed, 16, 0, 1, 5);
  ASSERT_EQ(two.size(), 2u);
  // The gap between the pieces is the other three Hebrew letters, which are drawn to the left of
  // the first one and are not selected.
  EXPECT_LT(two[0].X + two[0].Width, two[1].X);
  EXPECT_NEAR(two[0].X, t.Caret(mixed, 16, 0, 1), tolerance(16));
  // Caret 2 is the left edge of the space, so ending more than one unit past it shows that the
  // space is covered. Caret 3 would not serve as the bound: it is at the far right of the Hebrew
  // run.
  EXPECT_GT(two[0].X + two[0].Width, t.Caret(mixed, 16, 0, 2) + 1);  // the space too
  // The letter's box: from the next letter's leading (right) edge to its own.
  EXPECT_NEAR(two[1].X, t.Caret(mixed, 16, 0, 5), tolerance(16));
  EXPECT_NEAR(two[1].X + two[1].Width, t.Caret(mixed, 16, 0, 3), tolerance(16));
}

TEST(TextEngineShapingTest, OffsetAtTakesTheNearestStop) {
  textEngine& t = engine();
  const std::string latin = "Hello, kind mind";
  const int n = static_cast<int>(latin.size());
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    // This line has one cluster per byte, so i and i + 1 are neighbouring stops. With stops at 10
    // and 18, x = 12 and x = 14 give i, and x = 16 gives i + 1.
    const float a = t.Caret(latin, 16, 0, i), b = t.Caret(latin, 16, 0, i + 1);
    EXPECT_EQ(t.OffsetAt(latin, 16, 0, a), i);
    EXPECT_EQ(t.OffsetAt(latin, 16, 0, a + (b - a) * 0.25f), i);
    EXPECT_EQ(t.OffsetAt(latin, 16, 0, (a + b) / 2), i);  // halfway: the earlier stop
    EXPECT_EQ(t.OffsetAt(latin, 16, 0, a + (b - a) * 0.75f), i + 1);
  }
  // Positions outside the line are clamped to its first or last stop.
  EXPECT_EQ(t.OffsetAt(latin, 16, 0, 1e6f), n);
  EXPECT_EQ(t.OffsetAt(latin, 16, 0, -50), 0);
  // Inside a ligature there is no stop.
  EXPECT_NE(t.OffsetAt("office", 16, 0, t.Caret("office", 16, 0, 1) + 1), 2);
}

// Every caret leads back to the first offset that has it, in either
// direction and across direction changes; far left and far right give the
// offsets whose carets are the line's edges.
TEST(TextEngineShapingTest, OffsetAtFindsTheFirstOffsetOfACaret) {
  textEngine& t = engine();
  for (const std::string line : {"Hello, kind mind", "office", "\u05e9\u05dc\u05d5\u05dd",
                                 "ab \u05e9\u05dc\u05d5\u05dd cd"}) {
    SCOPED_TRACE(line);
    const int n = static_cast<int>(line.size());
    std::vector<float> carets;
    for (int i = 0; i <= n; ++i) carets.push_back(t.Caret(line, 16, 0, i));
    for (int i = 0; i <= n; ++i) {
      SCOPED_TRACE(i);
      // Offsets inside a cluster repeat the caret of its start, so the expected answer is the
      // first equal entry. In "office" the carets of 2 and 3 both lead back to 1.
      const int first = static_cast<int>(std::find(carets.begin(), carets.end(), carets[i]) -
                                          carets.begin());
      EXPECT_EQ(t.OffsetAt(line, 16, 0, carets[i]), first);
    }
    const auto [lo, hi] = std::minmax_element(carets.begin(), carets.end());
    const float inf = std::numeric_limits<float>::infinity();
    // The carets are compared, not the offsets, because the left edge does not belong to offset 0
    // in each line: in the Hebrew one it is the caret of the end, and the right edge is that of
    // offset 0.
    EXPECT_EQ(t.Caret(line, 16, 0, t.OffsetAt(line, 16, 0, -inf)), *lo);
    EXPECT_EQ(t.Caret(line, 16, 0, t.OffsetAt(line, 16, 0, inf)), *hi);
  }
}

TEST(TextEngineShapingTest, MonoCellMatchesHarfBuzz) {
  textEngine& t = engine();
  struct Case {
    gfx::MonoFace face;
    const char* name;
  } cases[] = {{gfx::MonoFace::kDefault, "mono0"}, {gfx::MonoFace::kClassic, "mono1"}};
  for (const Case& c : cases) {
    for (float size : kSizes) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << size);
      const auto it = shaping().find(c.name);
      ASSERT_NE(it, shaping().end());
      // The indexes below rely on this glyph order: 0 gives the cell's advance, 1 and 2 give the
      // ink of the light and heavy rules.
      const std::vector<Glyph>& g = it->second.at(0);  // M, U+2502, U+2503
      ASSERT_EQ(g.size(), 3u);
      const gfx::MonoCellMetrics m = t.MonoCell(size, c.face);
      EXPECT_NEAR(m.Advance, g[0].advance * size, tolerance(size));
      EXPECT_GT(m.Ascent, 0);
      EXPECT_GT(m.Descent, 0);
      EXPECT_GE(m.LineGap, 0);
      EXPECT_NEAR(m.Rule, g[1].ink * size, tolerance(size));
      // A family without U+2503 has no heavy rule.
      EXPECT_NEAR(m.HeavyRule, g[2].id == 0 ? 0 : g[2].ink * size, tolerance(size));
    }
  }
  // A registered face whose family is not installed measures nothing.
  const gfx::MonoFace missing = gfx::RegisterMonoFamily({"No Such Mono Family", false, {}});
  // The face is registered without trouble; the missing family only shows when it is measured, as
  // zeros and not as an error.
  const gfx::MonoCellMetrics none = t.MonoCell(16, missing);
  EXPECT_EQ(none.Advance, 0);
  EXPECT_EQ(none.Rule, 0);
  EXPECT_EQ(none.HeavyRule, 0);
}

// ---- errors ----

TEST(TextEngineErrorsTest, InvalidSizes) {
  textEngine& t = engine();
  for (float size : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(size);
    // The measuring calls have no way to return an error, so a bad size gives zero; drawStyle
    // reports the same case as a failed status.
    EXPECT_EQ(t.Width("abc", size, 0), 0);
    EXPECT_EQ(t.Caret("abc", size, 0, 2), 0);
    EXPECT_EQ(t.OffsetAt("abc", size, 0, 5), 0);
    std::vector<gfx::TextSpan> spans = {{1, 2}};
    t.Selection(spans, "abc", size, 0, 0, 3);
    // A refused selection leaves the caller's spans as they were.
    EXPECT_EQ(spans, (std::vector<gfx::TextSpan>{{1, 2}}));
    const gfx::MonoCellMetrics m = t.MonoCell(size, gfx::MonoFace::kDefault);
    EXPECT_EQ(m.Advance, 0);
    bool drawn = false;
    auto s = t.drawStyle("abc", false, size, 0, [&](const shapedLine&) {
      drawn = true;
      return support::Ok();
    });
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), "windows: invalid font size");
    // The callback must not run when no line could be shaped.
    EXPECT_FALSE(drawn);
  }
  // An empty text measures as zero and has no span at all, unlike an empty selection inside a
  // line, which has one. Drawing it is an error.
  EXPECT_EQ(t.Width("", 16, 0), 0);
  std::vector<gfx::TextSpan> spans;
  t.Selection(spans, "", 16, 0, 0, 0);
  EXPECT_TRUE(spans.empty());
  auto s = t.drawStyle("", false, 16, 0, [](const shapedLine&) { return support::Ok(); });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "windows: empty line");
}

TEST(TextEngineErrorsTest, LineLimit) {
  textEngine& t = engine();
  std::string lines = "a";
  // The string starts with one line and each pass adds one, so 1,023 passes make 1,024 lines, the
  // largest count still accepted.
  for (int i = 1; i < 1024; ++i) lines += "\na";
  EXPECT_GT(t.Width(lines, 12, 0), 0);  // 1,024 lines
  lines += "\na";
  // One line too many voids the whole measurement; no partial width is returned.
  EXPECT_EQ(t.Width(lines, 12, 0), 0);  // 1,025
  auto s = t.drawStyle(lines, false, 12, 0, [](const shapedLine&) { return support::Ok(); });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "windows: text measurement exceeds line limit");
}

// ---- the cache and the font generation ----

TEST(TextEngineCacheTest, ForgetShapesAgainAndRaisesTheGeneration) {
  textEngine& t = engine();
  const std::string text = "forget me not";
  const float width = t.Width(text, 15, 0);
  // Read after the first Width, so the counts below hold whether or not an earlier test had
  // already shaped this line.
  const uint64_t shaped = t.shapings();
  EXPECT_EQ(t.Width(text, 15, 0), width);
  EXPECT_EQ(t.shapings(), shaped);  // cached
  // Two calls, but only the first shapes, which is why the counter rises by one.
  EXPECT_EQ(t.Width(text, 15, 0.4f), t.Width(text, 15, 0.4f));
  EXPECT_EQ(t.shapings(), shaped + 1);  // bold is a line of its own
  (void)t.WidthStyle(text, 15, 0, true);
  EXPECT_EQ(t.shapings(), shaped + 2);  // so is italic

  const uint32_t generation = t.FontGeneration();
  t.forget();
  EXPECT_EQ(t.FontGeneration(), generation + 1);
  EXPECT_EQ(t.Width(text, 15, 0), width);
  // The third shaping is the regular line alone, made again because forget() closed it; the bold
  // and italic ones are not asked for again.
  EXPECT_EQ(t.shapings(), shaped + 3);
}

TEST(TextEngineCacheTest, MeasuringWhileAnotherThreadForgets) {
  textEngine& t = engine();
  const std::string texts[] = {"one line", "\u526a\u8d34\u677f", "\u05e9\u05dc\u05d5\u05dd x",
                               "office hours"};
  float widths[4], carets[4];
  for (int i = 0; i < 4; ++i) {
    // Reference values are taken before any thread starts. Offset 3 falls inside a cluster in the
    // Hebrew and "office" texts and on a cluster start in the other two.
    widths[i] = t.Width(texts[i], 14, 0);
    carets[i] = t.Caret(texts[i], 14, 0, 3);
  }
  std::atomic<int> wrong{0};
  std::atomic<bool> done{false};
  {
    std::vector<std::jthread> threads;
    for (int k = 0; k < 4; ++k) {
      threads.emplace_back([&, k] {
        for (int r = 0; r < 60; ++r) {
          // The threads begin on different texts and move on each round, so in the same round they
          // ask for different lines.
          const int i = (k + r) % 4;
          // Compared exactly: a line shaped again after a forget must give the very same floats.
          if (t.Width(texts[i], 14, 0) != widths[i]) ++wrong;
          if (t.Caret(texts[i], 14, 0, 3) != carets[i]) ++wrong;
        }
      });
    }
    threads.emplace_back([&] {
      while (!done.load()) {
        t.forget();
        std::this_thread::yield();
      }
    });
    // Only the four measuring threads are joined here. The fifth loops until done is set, so
    // joining it first would hang; it ends after the store below and is joined when the vector is
    // destroyed.
    for (int k = 0; k < 4; ++k) threads[static_cast<size_t>(k)].join();
    done = true;
  }
  EXPECT_EQ(wrong.load(), 0);
}

TEST(TextEngineCacheTest, SettersForgetTheLines) {
  textEngine& t = engine();
  const std::string text = "settings";
  const float width = t.Width(text, 16, 0);
  uint32_t generation = t.FontGeneration();
  t.SetFontFamily("Liberation Mono");
  EXPECT_EQ(t.FontGeneration(), generation + 1);
  // Eight letters of 1229/2048 em at size 16 make about 76.8, a width that only the new family
  // gives; a line left over from the old family would fail here.
  EXPECT_NEAR(t.Width(text, 16, 0), 8 * 1229.0 / 2048 * 16,
              tolerance(16));  // cells of 1229/2048 em
  t.SetFontFamily("");
  EXPECT_EQ(t.Width(text, 16, 0), width);

  // Read again because SetFontFamily("") above raised it once more.
  generation = t.FontGeneration();
  t.SetFontWeights(700, 0);  // regular text drawn bold
  EXPECT_EQ(t.FontGeneration(), generation + 1);
  // A relative weight of 0.5 is bold, so regular text with its weight replaced by 700 must be as
  // wide.
  EXPECT_EQ(t.Width(text, 16, 0), t.Width(text, 16, 0.5f));
  t.SetFontWeights(0, 0);
  EXPECT_EQ(t.Width(text, 16, 0), width);
  t.SetMonoWeights(0, 0);
  // Three setter calls since the last reading: SetFontWeights twice and SetMonoWeights once.
  EXPECT_EQ(t.FontGeneration(), generation + 3);
}

TEST(TextEngineCacheTest, FittedMonoCaretsSnapToTheGrid) {
  textEngine& t = engine();
  // The old value must disappear: this call replaces the list, where Selection appends to its own.
  std::vector<float> carets = {42};
  t.FittedMonoCarets(carets, "ab\u526a", 16, 0, 10);
  // Two letters and a three-byte ideograph are 5 bytes, and the end has an entry too.
  ASSERT_EQ(carets.size(), 6u);
  const float raw[] = {t.Caret("ab\u526a", 16, 0, 0), t.Caret("ab\u526a", 16, 0, 1),
                       t.Caret("ab\u526a", 16, 0, 2), t.Caret("ab\u526a", 16, 0, 5)};
  // Each caret goes to the nearest multiple of the cell width: one at 24 would become 20, one at
  // 26 would become 30.
  EXPECT_EQ(carets[0], std::round(raw[0] / 10) * 10);
  EXPECT_EQ(carets[1], std::round(raw[1] / 10) * 10);
  EXPECT_EQ(carets[2], std::round(raw[2] / 10) * 10);
  EXPECT_EQ(carets[3], carets[2]);  // inside the ideograph
  EXPECT_EQ(carets[5], std::round(raw[3] / 10) * 10);
  for (float c : carets) EXPECT_EQ(std::fmod(c, 10.0f), 0);
  // A cell width of zero has no grid to snap to, so the list comes back empty.
  t.FittedMonoCarets(carets, "ab", 16, 0, 0);
  EXPECT_TRUE(carets.empty());
}

TEST(TextEngineCacheTest, RasterizeTextDrawsCoverage) {
  textEngine& t = engine();
  // Rows are 80 bytes apart but only 64 wide, and the fill value 7 shows whether the 16 bytes
  // after each row are touched.
  std::vector<uint8_t> coverage(80 * 20, 7);
  auto s = t.RasterizeText("Hi", 16, 0, coverage, 64, 20, 80);
  ASSERT_TRUE(s) << s.error().Message();
  int inked = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 64; ++x) inked += coverage[size_t(y) * 80 + size_t(x)] > 128;
    // Bytes beyond the width of a row are not the rasterizer's.
    for (int x = 64; x < 80; ++x) EXPECT_EQ(coverage[size_t(y) * 80 + size_t(x)], 7);
  }
  EXPECT_GT(inked, 10);
  // 21 rows of 80 bytes need 1,680 bytes, and the buffer has 1,600.
  auto small = t.RasterizeText("abc", 16, 0, coverage, 64, 21, 80);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().Message(), "windows: coverage buffer too small");
}

// Runs last among the engine's tests of this file: the private collection
// it makes is dropped again at its end.
TEST(TextEngineCacheTest, RegisterFontAddsToThePrivateCollection) {
  textEngine& t = engine();
  fontRegistryState& registry = fontRegistry();
  const uint32_t generation = registry.generation;
  const uint32_t engine_generation = t.FontGeneration();
  // A file that cannot be added must leave both the registry's generation and its collection
  // unchanged.
  auto bad = t.RegisterFont("Z:\\no\\such\\font.ttf");
  ASSERT_FALSE(bad);
  EXPECT_EQ(registry.generation, generation);
  EXPECT_EQ(registry.collection, nullptr);

  ASSERT_TRUE(
      t.RegisterFont("Z:\\usr\\share\\fonts\\truetype\\liberation2\\LiberationMono-Regular.ttf"))
      << "the font of fonts-liberation2";
  EXPECT_EQ(registry.generation, generation + 1);
  ASSERT_NE(registry.collection, nullptr);
  EXPECT_EQ(t.FontGeneration(), engine_generation + 1);
  UINT32 index = 0;
  BOOL exists = FALSE;
  ASSERT_GE(registry.collection->FindFamilyName(L"Liberation Mono", &index, &exists), 0);
  EXPECT_TRUE(exists);
  // The collection holds registered fonts only. The lookup succeeds here and reports the family as
  // absent.
  ASSERT_GE(registry.collection->FindFamilyName(L"DejaVu Sans", &index, &exists), 0);
  EXPECT_FALSE(exists);

  {
    std::unique_lock lock(registry.mu);
    // The registry holds a plain pointer, so its reference is released by hand and the pointer
    // cleared under the registry's lock, or later readers would find a stale one.
    registry.collection->Release();
    registry.collection = nullptr;
    registry.files.clear();
  }
  // Lines shaped while the private collection existed must not outlive it in the cache.
  t.forget();
}

// ---- start-up ----

HRESULT WINAPI failingFactory(DWRITE_FACTORY_TYPE, REFIID, IUnknown** out) {
  static std::atomic<int> calls{0};
  ++calls;
  *out = nullptr;
  // The two codes tell a kept failure from a new attempt: a second start would report 0x80070005
  // instead of 0x8007000e.
  return calls > 1 ? E_ACCESSDENIED : E_OUTOFMEMORY;  // only the first call may count
}

TEST(TextEngineStartTest, AFailedStartIsKept) {
  ASSERT_TRUE(theTextEngine());  // the engine the other tests use
  // The factory is replaced before the reset, so the next start is certain to meet the failing
  // one.
  replaceCreateFactory(failingFactory);
  resetTextEngineForTesting();
  // This call makes the one failing start; the calls after it only read the kept error.
  EXPECT_EQ(TextEngine(), nullptr);
  auto first = theTextEngine();
  auto second = theTextEngine();
  ASSERT_FALSE(first);
  ASSERT_FALSE(second);
  EXPECT_EQ(first.error().Message(), "windows: system call failed with HRESULT 0x8007000e");
  EXPECT_EQ(second.error().Message(), first.error().Message());
  auto provided = textEngineProvider();
  ASSERT_FALSE(provided);
  EXPECT_EQ(provided.error().Message(), first.error().Message());

  replaceCreateFactory(nullptr);
  // Putting the factory back is not enough: the failure is kept until the engine is reset.
  resetTextEngineForTesting();
  ASSERT_TRUE(theTextEngine());
  EXPECT_NE(TextEngine(), nullptr);
}

// ---- the canvas ----

TEST(TextEngineCanvasTest, CanvasMeasuresWithTheProvidersEngine) {
  // The previous provider is kept so that the last line of the test can put it back for other
  // tests.
  const app::TextEngineProvider before = app::SetTextEngineProvider(nullptr);
  app::installNativeTextEngine();
  auto provided = app::theTextEngine();
  ASSERT_TRUE(provided) << provided.error().Message();
  std::shared_ptr<gfx::TextEngine> engine = *provided;
  ASSERT_NE(engine, nullptr);
  gfx::Canvas canvas;
  canvas.SetTextEngine(engine);
  const std::string text = "\u526a\u8d34\u677f Clipboard";
  const float width = canvas.TextWidth(text, 16, 0);
  EXPECT_EQ(width, engine->Width(text, 16, 0));
  // Three ideographs of one em each are 48 at size 16; the rest is measured as a line of its own.
  EXPECT_NEAR(width, 48 + engine->Width(" Clipboard", 16, 0), tolerance(16));
  EXPECT_EQ(canvas.TextCaret(text, 4, 16, 0), engine->Caret(text, 16, 0, 3));  // mid-rune: back
  // At 100 px the cell of DejaVu Sans Mono (1.164 em) is not the reference
  // cell (1.18 em).
  const gfx::MonoCellMetrics m =
      gfx::EngineAs<gfx::MonoCellEngine>(engine.get())->MonoCell(100, gfx::MonoFace::kDefault);
  const gfx::Size cell = canvas.MonoCellSize(gfx::MonoFace::kDefault, 100);
  // The height is rounded up to a whole pixel: 116.4 plus 0.999 is cut to 117. The reference cell
  // would give 118, so the next check shows that the engine's own metrics were used.
  EXPECT_EQ(cell.Height, std::trunc(m.CellHeight() + 0.999f));
  EXPECT_NE(cell.Height, 118);
  app::SetTextEngineProvider(before);
}

}  // namespace
}  // namespace nodra::windows

/*
 * Tests wrapping, fitting and cutting, both through a Canvas and through the free functions below
 * it. Tables of cases pin down single rules, engines from the testing namespace count width calls
 * to show when a cache answers, and a randomized test checks that wrapped lines fit and give back
 * their text. Where no engine is set, expected widths are taken from the canvas itself, so the
 * cases hold whatever the advances are. Results that view the canvas's storage are mostly copied
 * into strings before the next call can overwrite them.
 */
#include "nodra/gfx/wrap.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/textengine_testing.h"
#include "nodra/internal/grapheme/grapheme.h"

namespace nodra::gfx {
namespace {

using Lines = std::vector<std::string>;

constexpr float kSize = 14;

// The table of wrapping cases runs on a canvas without an engine. Widths are
// given as the width of a sample text plus a little, so that the cases do
// not depend on the reference advances.
TEST(WrapLinesTest, Cases) {
  // Each row is run with an EllipsisCache and again without one, and must give the same lines both
  // ways. An empty fitsWidthOf stands for a width of 1, where every cluster is too wide and gets a
  // line of its own.
  struct Case {
    const char* name;
    std::string text;
    std::string fitsWidthOf;  // the width is that of this text, plus 0.5
    int64_t maxLines;
    Lines want;
    bool truncated;
  } cases[] = {
      {"empty text", "", "abc", 5, {}, false},
      {"no lines allowed", "abc", "abc", 0, {}, false},
      {"break at a space", "hello world", "hello wo", 5, {"hello", "world"}, false},
      {"spaces at the break are dropped",
       "hello    world",
       "hello   wo",
       5,
       {"hello", "world"},
       false},
      {"two paragraphs into one line",
       "first\nsecond",
       "first second line",
       1,
       {"first\u2026"},
       true},
      {"last line cut", "one two three four", "one two", 1, {"one t\u2026"}, true},
      {"CR LF", "a\r\nb", "abc", 5, {"a", "b"}, false},
      {"final line feed", "a\n", "abc", 5, {"a"}, false},
      {"empty paragraph", "a\n\nb", "abc", 5, {"a", "", "b"}, false},
      {"fits whole", "short", "short text", 5, {"short"}, false},
      {"a cluster wider than the width", "\u4e2d\u6587", "", 5, {"\u4e2d", "\u6587"}, false},
      {"break after a slash",
       "/usr/local/share/fonts",
       "/usr/local/sh",
       5,
       {"/usr/local/", "share/fonts"},
       false},
      {"break after an underscore",
       "some_long_identifier",
       "some_long_ide",
       5,
       {"some_long_", "identifier"},
       false},
      {"no break between a full stop and a digit",
       "abcdefgh.12345678",
       "abcdefgh.1234",
       5,
       {"abcdefgh.1234", "5678"},
       false},
      {"a closing parenthesis does not start a line",
       "abcdef_)ghijkl",
       "abcdef_)gh",
       5,
       {"abcdef_)gh", "ijkl"},
       false},
      {"hyphen-only prefix is no break", "--verbose", "--verb", 5, {"--verb", "ose"}, false},
  };
  Canvas c;
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The extra half pixel keeps the sample text itself clearly inside the width, so rounding
    // can't decide a case.
    const float width = tc.fitsWidthOf.empty() ? 1 : c.TextWidth(tc.fitsWidthOf, kSize, 0) + 0.5f;
    EllipsisCache cache;
    // Starts with the opposite of the expected value, so the check below fails if the wrap doesn't
    // write the flag, including on its early return.
    cache.truncated = !tc.truncated;
    EXPECT_EQ(c.WrapLinesCached(tc.text, kSize, 0, width, tc.maxLines, &cache), tc.want);
    EXPECT_EQ(cache.Truncated(), tc.truncated);
    EXPECT_EQ(c.WrapLines(tc.text, kSize, 0, width, tc.maxLines), tc.want) << "without a cache";
  }
  EXPECT_TRUE(c.WrapLines("abc", kSize, 0, 0, 5).empty()) << "width 0";
  EXPECT_TRUE(c.WrapLines("abc", kSize, 0, -4, 5).empty());
}

TEST(WrapLinesTest, StyleFormAppendsAndTheCacheRemembersTheCut) {
  Canvas c;
  auto engine = std::make_shared<testing::FullEngine>();
  c.SetTextEngine(engine);
  TextStyle style{.Size = kSize};
  EllipsisCache cache;
  // The entry already there must survive, which shows that the style form appends.
  Lines buffer{"kept"};
  c.WrapLinesStyle(buffer, "one two three four five", 1, &cache, 7 * 10, style);
  EXPECT_EQ(buffer, (Lines{"kept", "one two\u2026"}));
  EXPECT_TRUE(cache.Truncated());
  EXPECT_TRUE(cache.filled);
  // The first pass pays for finding the fit and for making the cut; the count is the yardstick for
  // the second pass.
  const int firstCalls = engine->widthCalls;
  buffer.clear();
  c.WrapLinesStyle(buffer, "one two three four five", 1, &cache, 7 * 10, style);
  EXPECT_EQ(buffer, (Lines{"one two\u2026"}));
  // The second pass still measures to learn that the line is too long, so its calls drop but
  // needn't reach zero.
  EXPECT_LT(engine->widthCalls - firstCalls, firstCalls) << "the cut comes from the cache";
  engine->generation++;
  buffer.clear();
  engine->advance = 3;
  c.WrapLinesStyle(buffer, "one two three four five", 1, &cache, 7 * 10, style);
  EXPECT_NE(buffer, (Lines{"one two\u2026"})) << "another generation is a miss";

  // Monospace fonts measure in cells.
  TextStyle mono{.Size = 10, .Mono = true};
  c.SetPixelScale(1);
  buffer.clear();
  // The width is 31. Four cells take 24 and fit, while all nine characters need 54, so the line
  // breaks at the space. No cache is needed because nothing is cut.
  c.WrapLinesStyle(buffer, "aaaa bbbb", 5, nullptr, 6 * 5 + 1, mono);  // cells of 6
  EXPECT_EQ(buffer, (Lines{"aaaa", "bbbb"}));
}

// The row form gives the same lines as the string form, as byte ranges of the
// text, and the cut last line as {-1, -1} with its text in the cache.
TEST(WrapLinesTest, RowFormMatchesTheStringForm) {
  Canvas c;
  c.SetTextEngine(std::make_shared<testing::PlainEngine>());
  struct Case {
    std::string text;
    int64_t maxLines;
    float width;
  };
  // The limit 1 << 20 is far above the number of lines these texts can give, so those cases are
  // never cut. The others cover a cut after several lines, a width of 0 and empty text.
  const Case cases[] = {
      {"one two three four five", 1 << 20, 7 * 9},
      {"one two three four five", 2, 7 * 9},
      {"a\r\nbb\n\ncc   dd", 1 << 20, 7 * 3},
      {"averyveryverylongword tail", 3, 7 * 5},
      {"no room", 5, 0},
      {"", 5, 50},
      {"lines\nto\ncut", 2, 70},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.text);
    TextStyle style{.Size = kSize};
    // Separate caches, so the row form can't pass by finding the cut that the string form left
    // behind.
    EllipsisCache lineCache, rowCache;
    Lines want{"before"};
    c.WrapLinesStyle(want, tc.text, tc.maxLines, &lineCache, tc.width, style);
    // Both outputs begin with one entry of their own, which keeps the indices of rows and lines in
    // step.
    std::vector<TextRow> rows{{7, 9}};
    c.WrapRowsStyle(rows, tc.text, tc.maxLines, &rowCache, tc.width, style);
    ASSERT_EQ(rows.size(), want.size());
    EXPECT_EQ(rows[0], (TextRow{7, 9})) << "appended after what was there";
    for (size_t k = 1; k < rows.size(); ++k) {
      // A negative start marks the cut line. It has no range to compare, so its text is taken from
      // the cache.
      if (rows[k].Start < 0) {
        EXPECT_EQ(k, rows.size() - 1) << "only the last row is cut";
        EXPECT_EQ(rowCache.result, want[k]);
        continue;
      }
      EXPECT_EQ(tc.text.substr(static_cast<size_t>(rows[k].Start),
                               static_cast<size_t>(rows[k].End - rows[k].Start)),
                want[k]);
    }
    EXPECT_EQ(rowCache.truncated, lineCache.truncated);
  }
}

TEST(WrapRowTest, Rows) {
  Canvas c;
  const float width = c.TextWidth("hello wo", kSize, 0);
  // Byte offsets for the rows below: "hello " is 0 to 6, "world" 6 to 11, the carriage return 11,
  // the line feed 12 and "end" 13 to 16.
  const std::string text = "hello world\r\nend";
  // The space at offset 5 belongs to the first row, so the row's end and the next start are both
  // 6.
  EXPECT_EQ(c.WrapRow(text, 0, kSize, width), (WrappedRow{0, 6, 6}));
  EXPECT_EQ(c.WrapRow(text, 6, kSize, width), (WrappedRow{6, 11, 13})) << "CR left out";
  EXPECT_EQ(c.WrapRow(text, 13, kSize, width), (WrappedRow{13, 16, -1}));
  // A start past the end is clamped to 16 and gives an empty last row.
  EXPECT_EQ(c.WrapRow(text, 99, kSize, width), (WrappedRow{16, 16, -1}));
  EXPECT_EQ(c.WrapRow(text, 0, kSize, 0), (WrappedRow{0, 11, 13})) << "no width: whole rows";
  EXPECT_EQ(c.WrapRow("a\n", 0, kSize, width), (WrappedRow{0, 1, 2}));
  // Starting just after a closing line feed gives one more empty row, which the line forms don't
  // produce.
  EXPECT_EQ(c.WrapRow("a\n", 2, kSize, width), (WrappedRow{2, 2, -1}));
  // The break falls inside the word after 3 bytes, so no spaces follow it and the next row starts
  // at once.
  EXPECT_EQ(c.WrapRow("word   ", 0, kSize, c.TextWidth("wor", kSize, 0)), (WrappedRow{0, 3, 3}));
  EXPECT_EQ(c.WrapRowEstimate(text, 0, kSize, width), (WrappedRow{0, 6, 6}));

  // The estimate never asks the engine.
  auto engine = std::make_shared<testing::PlainEngine>();
  c.SetTextEngine(engine);
  c.WrapRowEstimate(text, 0, kSize, width);
  EXPECT_EQ(engine->widthCalls, 0);
  c.WrapRow(text, 0, kSize, width);
  EXPECT_GT(engine->widthCalls, 0);
}

TEST(FitLineTest, Cases) {
  Canvas c;
  const std::string text = "The quick brown fox jumps over the lazy dog";
  const float full = c.TextWidth(text, kSize, 0);
  // A text exactly as wide as the limit counts as fitting and comes back unchanged.
  EXPECT_EQ(c.FitLine(text, kSize, 0, full), text);
  EXPECT_EQ(c.FitLine(text, kSize, 0, 0), "");
  EXPECT_EQ(c.FitLine(text, kSize, 0, -1), "");
  EXPECT_EQ(c.FitLine("", kSize, 0, 10), "");
  // Runs from a cut of little more than the last characters down to a width of 1, where the
  // ellipsis may stand alone.
  for (float width : {full - 1, full / 2, 30.0f, 9.0f, 1.0f}) {
    SCOPED_TRACE(width);
    const std::string cut(c.FitLine(text, kSize, 0, width));
    ASSERT_TRUE(cut.ends_with("\u2026"));
    // The ellipsis takes 3 bytes in UTF-8.
    const std::string head = cut.substr(0, cut.size() - 3);
    EXPECT_TRUE(text.starts_with(head));
    EXPECT_FALSE(head.ends_with(" ")) << "trailing spaces go";
    // A lone ellipsis may be wider than the width, so the width checks below apply only when some
    // text was kept.
    if (head.empty()) continue;  // "…" alone when nothing fits
    EXPECT_LE(c.TextWidth(cut, kSize, 0), width);
    const std::string middle(c.FitLineMiddle(text, kSize, 0, width));
    ASSERT_NE(middle.find("\u2026"), std::string::npos);
    EXPECT_LE(c.TextWidth(middle, kSize, 0), width);
    // Splits the middle cut at its ellipsis: the part before must open the text and the part after
    // must close it.
    const size_t at = middle.find("\u2026");
    EXPECT_TRUE(text.starts_with(middle.substr(0, at)));
    EXPECT_TRUE(text.ends_with(middle.substr(at + 3)));
  }
  // Long texts are cut without the cache.
  const std::string huge(2000, 'x');
  EXPECT_TRUE(std::string(c.FitLine(huge, kSize, 0, 100)).ends_with("\u2026"));
}

// The end cut always ends in "…", even when the whole text would fit.
TEST(EllipsizeTest, AlwaysEndsInTheEllipsis) {
  referenceMeasure m;
  const lineFont font{.size = kSize};
  // The old content must disappear, which shows that the cut replaces out and doesn't append to
  // it.
  std::string out = "left over";
  EXPECT_EQ(ellipsize(m, "ab", font, 1000, out), "ab\u2026");
  EXPECT_EQ(ellipsize(m, "ab", font, 1, out), "\u2026");
  EXPECT_EQ(ellipsize(m, "", font, 1000, out), "\u2026");
  EXPECT_EQ(ellipsizeMiddle(m, "abc", font, 1, out), "\u2026");
  const std::string flag = "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7";  // two flags
  // Each flag is a pair of four-byte code points, so the only boundary inside the 16 bytes is at
  // 8. One pixel less than the full width must drop the whole second flag and not half of it.
  const std::string cut = ellipsize(m, flag, font, m.widthIn(flag, font) - 1, out);
  EXPECT_EQ(cut, "\U0001F1E9\U0001F1EA\u2026") << "whole clusters only";
}

TEST(FitCacheTest, HashAndHits) {
  // Known values of 32-bit FNV-1a; hashing nothing returns the starting value, 2166136261.
  EXPECT_EQ(fnv1a(""), 0x811c9dc5u);
  EXPECT_EQ(fnv1a("a"), 0xe40c292cu);
  EXPECT_EQ(fnv1a("foobar"), 0xbf9cf968u);
  const lineFont font{.size = 14};
  EXPECT_NE(fitHash("abc", font, false, 10), fitHash("abc", font, true, 10));
  EXPECT_NE(fitHash("abc", font, false, 10), fitHash("abc", font, false, 11));

  Canvas c;
  auto engine = std::make_shared<testing::PlainEngine>();
  c.SetTextEngine(engine);
  const std::string text = "a label too long for its box";
  // The view is kept uncopied on purpose, because the test compares addresses.
  const std::string_view first = c.FitLine(text, kSize, 0, 50);
  const int calls = engine->widthCalls;
  const std::string_view again = c.FitLine(text, kSize, 0, 50);
  EXPECT_EQ(again.data(), first.data()) << "the same slot";
  // FitLine measures the whole text before it turns to the cache, and a hit measures nothing more.
  EXPECT_EQ(engine->widthCalls - calls, 1) << "only the full-width check";
}

TEST(BreakTest, TokenRulesAndClusterSteps) {
  struct Case {
    int32_t before, previous, current;
    bool breaks;
  } cases[] = {
      {'a', '/', 'b', true},     {'a', '_', 'b', true},     {'a', '?', 'q', true},
      {-1, '/', 'b', false},     {' ', '/', 'b', false},    {'-', '-', 'b', false},
      {'a', '/', ' ', false},    {'a', '/', '/', false},    {'a', '/', ')', false},
      {'a', '.', '5', false},    {'a', '.', 'x', true},     {'a', 'x', 'b', false},
      {'a', '=', 0x3002, false}, {'a', '&', 0x30FC, false}, {'a', '\\', 'b', true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(::testing::Message() << tc.before << " " << tc.previous << " " << tc.current);
    EXPECT_EQ(breaksInToken(tc.before, tc.previous, tc.current), tc.breaks);
  }
  // The pairs around 0x30FE and 0xFF70 check the edges: the last barred character and the one just
  // after it.
  struct Start {
    int32_t rune;
    bool barred;
  } starts[] = {{')', true},    {'a', false},    {0x3002, true}, {0x3042, false}, {0x30FB, true},
                {0x30FE, true}, {0x30FF, false}, {0x31F5, true}, {0xFF70, true},  {0xFF71, false}};
  for (const Start& tc : starts) {
    SCOPED_TRACE(tc.rune);
    EXPECT_EQ(noLineStart(tc.rune), tc.barred);
  }
  // The byte offsets are 0 for "e", 1 and 2 for the accent, 3 for "x" and 4 for the end, so the
  // cluster boundaries are 0, 3 and 4.
  const std::string s = "e\u0301x";  // a cluster of 3 bytes, then x
  EXPECT_EQ(clusterFloor(s, 2), 0);
  EXPECT_EQ(clusterFloor(s, 3), 3);
  // Positions outside the text are clamped: 99 becomes 4 here, and -2 becomes 0 below.
  EXPECT_EQ(clusterFloor(s, 99), 4);
  EXPECT_EQ(clusterCeil(s, 1), 3);
  EXPECT_EQ(clusterCeil(s, -2), 0);
  EXPECT_EQ(nextCluster(s, 0), 3);
  EXPECT_EQ(nextCluster(s, 4), 4);
  EXPECT_EQ(prevCluster(s, 4), 3);
  EXPECT_EQ(prevCluster(s, 3), 0);
  EXPECT_EQ(prevCluster(s, 0), 0);
  // Hangul syllables break between each other when no space does.
  EXPECT_EQ(breakPoint("\ud55c\uad6d\uc5b4", 7), 6);
  // With 11 bytes fitting, the cluster boundary is 10, where two syllables meet. The break after
  // the space at 7 is still preferred.
  EXPECT_EQ(breakPoint("\ud55c\uad6d \uc5b4\uc5b4", 11), 7) << "the space wins";
  EXPECT_EQ(breakPoint("abc", 0), 1) << "at least one cluster";
}

// For random texts and widths: every line fits unless it is one cluster,
// the lines with the dropped spaces and line feeds give back the text, and
// every cut is at a grapheme boundary.
TEST(WrapPropertyTest, LinesFitAndRebuildTheText) {
  // Mixes spaces, line feeds, scripts without spaces, clusters of several code points,
  // right-to-left text and tokens with and without break points, so that random joins produce
  // awkward neighbours.
  const char* pieces[] = {"word",
                          " ",
                          "  ",
                          "\n",
                          "\u6f22\u5b57",
                          "\ud55c\uad6d\uc5b4",
                          "e\u0301",
                          "\U0001F44D\U0001F3FD",
                          "\U0001F468\u200D\U0001F469\u200D\U0001F467",
                          "/usr/local_bin/",
                          "https://example.com/a?b=c&d=e",
                          "\u05e2\u05d1\u05e8\u05d9\u05ea",
                          "\u0645\u0631\u062d\u0628\u0627",
                          "-",
                          "\u3002",
                          "(x)",
                          "averyveryverylongtokenwithoutanybreakopportunityatall",
                          "1.5"};
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 rng(23);
  Canvas c;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Zero pieces are allowed, so empty text is covered too.
    const int n = std::uniform_int_distribution<int>(0, 30)(rng);
    for (int i = 0; i < n; ++i)
      text += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(rng)];
    const float width = std::uniform_real_distribution<float>(1, 300)(rng);
    SCOPED_TRACE(::testing::Message() << "text \"" << text << "\" width " << width);
    // The line limit is far out of reach for these texts, so no line is cut and the text can be
    // rebuilt in full.
    const Lines lines = c.WrapLines(text, kSize, 0, width, 1 << 20);
    size_t at = 0;
    for (const std::string& line : lines) {
      // A single cluster is exempt because it is placed even when it is wider than the width.
      if (!line.empty() && nextCluster(line, 0) != static_cast<int64_t>(line.size())) {
        EXPECT_LE(c.TextWidth(line, kSize, 0), width) << "line \"" << line << "\"";
      }
      // Skips only while the line doesn't match at this position, so spaces kept at the start of a
      // paragraph are compared and not skipped. An empty line matches anywhere and leaves the
      // position alone.
      while (text.compare(at, line.size(), line) != 0 && at < text.size() &&
             (text[at] == ' ' || text[at] == '\n'))
        ++at;
      // Fatal, because after a mismatch the position would mean nothing for the lines that follow.
      ASSERT_EQ(text.compare(at, line.size(), line), 0) << "line \"" << line << "\" at " << at;
      EXPECT_TRUE(grapheme::Boundary(text, static_cast<int64_t>(at)));
      at += line.size();
      EXPECT_TRUE(grapheme::Boundary(text, static_cast<int64_t>(at)));
    }
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) ++at;
    // Only dropped spaces and line feeds may remain, so no text is lost at the end.
    EXPECT_EQ(at, text.size());
  }
}

}  // namespace
}  // namespace nodra::gfx

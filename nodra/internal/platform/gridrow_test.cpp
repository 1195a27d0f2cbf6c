/*
 * Checks the code that turns a label's text runs into drawable pieces, lays those pieces out as
 * one row of characters on a pixel grid, and caches text objects. The early tests cover cutting a
 * label into pieces, the pixel columns a piece covers, blending glyph coverage, merging colour
 * spans and rounding advances. The row tests then build a GridRow from pieces made by rowPiece and
 * compare every character's origin with the position it gets when placed alone. The cache tests
 * use small integer keys to show when a store empties the cache and which parts of a key are
 * compared.
 */
#include "nodra/internal/platform/gridrow.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

namespace nodra::platform {
namespace {

// Bytes and cells are separate arguments so that a case can make them disagree, such as a run of
// zero or negative bytes that still takes a cell.
gfx::TextRun rowRun(int column, int bytes, int cells, gfx::Color color = {1, 1, 1, 1}) {
  gfx::TextRun r;
  r.Column = column;
  r.Bytes = bytes;
  r.Cells = cells;
  r.Color = color;
  return r;
}

TEST(GridPiecesTest, FromRuns) {
  TextLabel plain;
  plain.Value = "hello";
  plain.Weight = 0.4f;
  plain.Color = {0.25, 0.5, 1, 1};
  std::vector<GridPiece> pieces;
  // A label without runs becomes one piece over the whole text. Index -1 stands for "no run", the
  // span stays 0, and left is minus the 30 skipped pixels.
  GridPieces(pieces, 30, 8, plain);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].text, "hello");
  EXPECT_EQ(pieces[0].index, -1);
  EXPECT_EQ(pieces[0].left, -30);
  EXPECT_EQ(pieces[0].span, 0);
  EXPECT_EQ(pieces[0].weight, 0.4f);
  EXPECT_EQ(pieces[0].color.Green, 0.5f);

  struct Case {
    const char* name;
    std::vector<gfx::TextRun> runs;
    std::vector<std::string> texts;
    std::vector<int> indexes;
  };
  // The label's text has 5 bytes. A run of 0 bytes is passed over but still counts in the
  // numbering, hence index 2 for "cde". A negative or overlong run (2 + 4 > 5) ends the list, even
  // when a valid run follows it.
  const Case cases[] = {
      {"all", {rowRun(0, 2, 2), rowRun(2, 3, 3)}, {"ab", "cde"}, {0, 1}},
      {"bytes 0 skipped",
       {rowRun(0, 2, 2), rowRun(2, 0, 1), rowRun(3, 3, 3)},
       {"ab", "cde"},
       {0, 2}},
      {"negative bytes ends", {rowRun(0, 2, 2), rowRun(2, -1, 1), rowRun(3, 3, 3)}, {"ab"}, {0}},
      {"overlong ends", {rowRun(0, 2, 2), rowRun(2, 4, 4), rowRun(3, 1, 1)}, {"ab"}, {0}},
      {"huge bytes ends", {rowRun(0, INT_MAX, 2)}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextLabel l;
    l.Value = "abcde";
    l.Runs = c.runs;
    // The vector is reused across cases, so the size check below also shows that GridPieces
    // replaces earlier contents; the last case must leave it empty.
    GridPieces(pieces, 4, 7.5f, l);
    ASSERT_EQ(pieces.size(), c.texts.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].text, c.texts[i]);
      EXPECT_EQ(pieces[i].index, c.indexes[i]);
      const gfx::TextRun& r = c.runs[size_t(c.indexes[i])];
      // For the run at column 2 with 3 cells, left is 2 * 7.5 - 4 = 11 and span is 22.5. Neither
      // is rounded at this stage.
      EXPECT_EQ(pieces[i].left, float(r.Column) * 7.5f - 4);
      EXPECT_EQ(pieces[i].span, float(r.Cells) * 7.5f);
    }
  }
}

TEST(GridPiecesTest, BrightnessAndColumns) {
  EXPECT_TRUE(PieceBright({1, 1, 1, 1}));
  EXPECT_FALSE(PieceBright({0, 0, 0, 1}));
  EXPECT_FALSE(PieceBright({1, 0, 0, 1}));  // 0.299
  EXPECT_TRUE(PieceBright({0, 1, 0, 1}));   // 0.587

  GridPiece p;
  p.index = 1;
  p.left = -4.6f;
  p.span = 20;
  const GridSpan owned[] = {{0, 3}, {5, 9}};
  // Index 1 selects owned[1], and the piece's own left and span are ignored.
  EXPECT_EQ(ColumnsOf(owned, 50, false, p), (GridSpan{5, 9}));  // its owned span
  p.index = 2;
  // Index 2 is past the two owned spans, so the columns come from the geometry: both edges are
  // rounded by floor(x + 0.5), and the left one, -5, is clamped to 0.
  EXPECT_EQ(ColumnsOf(owned, 50, false, p), (GridSpan{0, 15}));  // floor(-4.1), floor(15.9)
  p.left = 40;
  // The right edge would be 60 and is clamped to the width of 50.
  EXPECT_EQ(ColumnsOf(owned, 50, false, p), (GridSpan{40, 50}));
  p.span = 0;
  p.index = -1;
  EXPECT_EQ(ColumnsOf({}, 50, true, p), (GridSpan{0, 50}));  // a label without runs
  // The same piece without the flag gets an empty span at its rounded left edge.
  EXPECT_EQ(ColumnsOf({}, 50, false, p), (GridSpan{40, 40}));
}

TEST(GridCoverageTest, ColumnsUniteCoverage) {
  // Bitmap 4 x 2; out 3 x 2.
  std::vector<uint8_t> bits(4 * 2 * 4);
  // The largest value is 31 * 8 = 248, so every byte of the bitmap is distinct and a wrong offset
  // shows up as a wrong value.
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(i * 8);
  const PixelView view{bits.data(), 4, 2, 16};
  std::vector<uint8_t> out(3 * 2 * 4, 0);
  out[4 + 0] = 100;  // pixel (1, 0) blue holds coverage already
  out[4 + 3] = 77;   // alpha is left alone
  // The columns are half open: 1 to 2 touches only column 1, in both rows.
  CoverageOfColumns(out, view, 3, 2, 1, 2, true);
  auto v = [&](int x, int y, int c) { return int(bits[size_t(y * 16 + x * 4 + c)]); };
  // Coverage unites as a + b - a * b / 255. Here a is 32 and b is 100, which gives 132 - 12 = 120;
  // a plain sum could pass 255.
  EXPECT_EQ(out[4 + 0], v(1, 0, 0) + 100 - v(1, 0, 0) * 100 / 255);
  EXPECT_EQ(out[4 + 1], v(1, 0, 1));
  EXPECT_EQ(out[4 + 3], 77);
  EXPECT_EQ(out[0], 0);      // column 0 untouched
  EXPECT_EQ(out[8 + 0], 0);  // column 2 untouched
  // The output has 12 bytes a row against 16 in the bitmap, so this is pixel (1, 1) red, read from
  // bitmap byte 22 (176).
  EXPECT_EQ(out[12 + 4 + 2], v(1, 1, 2));
  // Dark passes invert; twice into one column unites.
  std::vector<uint8_t> dark(3 * 2 * 4, 0);
  CoverageOfColumns(dark, view, 3, 2, 0, 1, false);
  EXPECT_EQ(dark[1], 255 - v(0, 0, 1));
  // A start of -5 is clamped to column 0, so the pass covers the same column as the one before.
  CoverageOfColumns(dark, view, 3, 2, -5, 1, false);
  const int once = 255 - v(0, 0, 1);
  // With once = 247 this is 494 - 239 = 255, which still fits a byte.
  EXPECT_EQ(dark[1], once + once - once * once / 255);
}

struct testSpan {
  int left = 0, right = 0;
  gfx::Color color;
};

TEST(GridCoverageTest, ColourSpansMerge) {
  const gfx::Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  std::vector<testSpan> spans;
  AddColorSpan(spans, 0, 10, red);
  AddColorSpan(spans, 10, 20, red);  // adjacent, same colour
  // Extending the last span must take the larger right end; assigning 8 would shrink it from 20.
  AddColorSpan(spans, 5, 8, red);    // inside: keeps the right end
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].right, 20);
  AddColorSpan(spans, 25, 30, red);  // a gap
  // The blue span touches the red one at 30, but a different colour starts a new span.
  AddColorSpan(spans, 30, 40, blue);
  AddColorSpan(spans, 40, 41, gfx::Color{0, 0, 1, 0.5f});  // alpha differs
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_EQ(spans[1].left, 25);
  EXPECT_EQ(spans[2].right, 40);
}

TEST(GridGdiTest, AdvancesAndEligibility) {
  std::vector<int32_t> adv;
  PieceAdvances(adv, 5, 0, 7.6f);
  // Each advance is the difference of two rounded origins, not a rounded 7.6. The origins 0, 8,
  // 15, 23, 30, 38 give 8, 7, 8, 7, 8, so the rounding error never adds up along the text.
  EXPECT_EQ(adv, (std::vector<int32_t>{8, 7, 8, 7, 8}));
  PieceAdvances(adv, 3, -30, 7.6f);  // origins -30, -22, -15, -7
  EXPECT_EQ(adv, (std::vector<int32_t>{8, 7, 8}));
  EXPECT_FALSE(CellAdvances(0.4f));
  // A cell must round to at least one pixel, so 0.5 is the smallest width accepted here.
  EXPECT_TRUE(CellAdvances(0.5f));
  EXPECT_FALSE(CellAdvances(-8));

  struct Case {
    const char* text;
    uint32_t weight;
    bool ligatures, want;
  };
  // Accepted text is non-empty, has bytes from 0x20 to 0x7e, weight 400 or 700, and no ligatures.
  // "~ " holds both ends of that byte range, while 0x7f lies just past it.
  const Case cases[] = {
      {"ls -la", 400, false, true},
      {"ls -la", 700, false, true},
      {"ls -la", 500, false, false},
      {"ls -la", 600, false, false},
      {"ls -la", 400, true, false},
      {"a\tb", 400, false, false},
      {"caf\xc3\xa9", 400, false, false},
      {"\x7f", 400, false, false},
      {"", 400, false, false},
      {"~ ", 400, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GdiDrawable(c.text, c.weight, c.ligatures), c.want);
  }
  EXPECT_EQ(GdiPixelHeight(0.4f), 0);
  EXPECT_EQ(GdiPixelHeight(0.5f), 1);
  EXPECT_EQ(GdiPixelHeight(13.6f), 14);
  EXPECT_EQ(GdiPixelHeight(std::nanf("")), 0);
  // Converting a float outside the integer's range is undefined in C++, so the height has to be
  // limited before the conversion.
  EXPECT_EQ(GdiPixelHeight(1e20f), INT32_MAX);
}

// A piece of a pass, as gridPieces and useGDI leave it.
GridPiece rowPiece(std::string_view text, int column, int cells, float cell, int skip,
                   const void* font) {
  GridPiece p;
  p.text = text;
  p.run = rowRun(column, int(text.size()), cells);
  // The product is taken in double and narrowed once. Column 4 with cell 7.6 and no skip gives
  // left 30.4, and 3 cells give span 22.8.
  p.left = float(double(column) * cell - skip);
  p.span = float(double(cells) * cell);
  p.font = font;
  return p;
}

// Where each character of the row lands: x plus the advances before it.
std::vector<int64_t> rowOrigins(const GridRow& row) {
  // Advances {8, 0, 0, 22, 8, 8, 0} from x = 0 give origins 0, 8, 8, 8, 30, 38, 46. The last
  // advance moves nothing.
  std::vector<int64_t> o;
  int64_t x = row.x;
  for (int32_t a : row.spacing) {
    o.push_back(x);
    x += a;
  }
  return o;
}

TEST(GridRowTest, OriginsMatchPieceByPiece) {
  const int font = 0;
  GridRow row;
  const std::string a = "ab", b = "xyz";
  const GridPiece p[] = {rowPiece(a, 0, 2, 7.6f, 0, &font), rowPiece(b, 4, 3, 7.6f, 0, &font)};
  const GridPiece* ps[] = {&p[0], &p[1]};
  ASSERT_TRUE(row.Build(ps, 7.6f, 200));
  EXPECT_EQ(std::u16string(row.text.begin(), row.text.end()), u"ab  xyz");
  // Origins 0, 8 | spare | 30, 38, 46: the spare cells advance 0 except the
  // one before the second piece.
  EXPECT_EQ(row.x, 0);
  EXPECT_EQ(row.spacing, (std::vector<int32_t>{8, 0, 0, 22, 8, 8, 0}));

  // The fixed seed repeats the same sequence on each run, so the iteration number in a failure
  // message is enough to find the case again.
  std::mt19937 rng(123);
  auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789 ";
  // Sized once for at most 5 pieces, so the strings keep their places while an iteration's pieces
  // are in use.
  std::vector<std::string> texts(8);
  for (int iter = 0; iter < 500; ++iter) {
    const float cell = float(rnd(5, 200)) / 10;
    const int skip = rnd(0, 3) == 0 ? rnd(0, 90) : 0;
    std::vector<GridPiece> pieces;
    int column = rnd(0, 12);
    const int count = rnd(1, 5);
    for (int i = 0; i < count; ++i) {
      texts[size_t(i)].clear();
      const int len = rnd(1, 6);
      for (int k = 0; k < len; ++k) texts[size_t(i)] += letters[size_t(rnd(0, 36))];
      // A piece may have up to two cells more than characters, and up to three empty columns may
      // follow it; the row has to fill both.
      const int cells = len + rnd(0, 2);
      pieces.push_back(rowPiece(texts[size_t(i)], column, cells, cell, skip, &font));
      column += cells + rnd(0, 3);
    }
    std::vector<const GridPiece*> ps;
    for (const GridPiece& q : pieces) ps.push_back(&q);
    SCOPED_TRACE(testing::Message() << "iteration " << iter << " cell " << cell);
    // The widest row ends at column 12 + 5 * 8 + 4 * 3 = 64, which is 1280 pixels at cell 20, so
    // the limit of 4000 never refuses one.
    ASSERT_TRUE(row.Build(ps, cell, 4000));
    const std::vector<int64_t> origins = rowOrigins(row);
    const int c0 = pieces[0].run.Column;
    for (const GridPiece& q : pieces) {
      for (size_t k = 0; k < q.text.size(); ++k) {
        // The row starts at the first piece's column and has one character per column, so a column
        // difference is an index into it.
        const size_t at = size_t(q.run.Column - c0) + k;
        ASSERT_LT(at, row.text.size());
        EXPECT_EQ(row.text[at], char16_t(q.text[k]));
        EXPECT_EQ(origins[at], CharacterOrigin(q.left, int64_t(k), cell)) << "char " << k;
      }
    }
  }
}

TEST(GridRowTest, Refusals) {
  // Both have the value 0; only their addresses differ, so fonts are compared by pointer.
  const int font = 0, bold = 0;
  const float cell = 8;
  struct Case {
    const char* name;
    std::vector<GridPiece> pieces;
    float cell = 8;
  };
  GridPiece underlined = rowPiece("ab", 0, 2, cell, 0, &font);
  underlined.run.Underline = true;
  GridPiece underlined2 = rowPiece("cd", 3, 2, cell, 0, &font);
  underlined2.run.Underline = true;
  const Case cases[] = {
      {"mixed fonts", {rowPiece("ab", 0, 2, cell, 0, &font), rowPiece("cd", 2, 2, cell, 0, &bold)}},
      {"empty text", {rowPiece("", 0, 2, cell, 0, &font)}},
      {"tab", {rowPiece("a\tb", 0, 3, cell, 0, &font)}},
      {"byte above 126", {rowPiece("caf\xc3\xa9", 0, 4, cell, 0, &font)}},
      {"negative column", {rowPiece("abc", -3, 3, cell, 0, &font)}},
      {"column near 2^31", {rowPiece("abcdefgh", INT_MAX - 8, 8, cell, 0, &font)}},
      {"bytes beyond its cells", {rowPiece("abcd", 0, 2, cell, 0, &font)}},
      {"overlapping",
       {rowPiece("abcd", 0, 4, cell, 0, &font), rowPiece("x", 2, 1, cell, 0, &font)}},
      {"out of order", {rowPiece("ab", 5, 2, cell, 0, &font), rowPiece("x", 0, 1, cell, 0, &font)}},
      {"underline over a gap", {underlined, underlined2}},
      {"cell width under one pixel", {rowPiece("ab", 0, 2, 0.4f, 0, &font)}, 0.4f},
      {"beyond the texture",
       {rowPiece("ab", 0, 2, cell, 0, &font), rowPiece("cd", 200, 2, cell, 0, &font)}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridRow row;
    std::vector<const GridPiece*> ps;
    for (const GridPiece& q : c.pieces) ps.push_back(&q);
    EXPECT_FALSE(row.Build(ps, c.cell, 400));
    // "beyond the texture" would need 202 characters and "column near 2^31" could ask for far
    // more, so the limits must be checked before the row is filled.
    EXPECT_LE(row.text.capacity(), 64u);  // no row was allocated
  }
  // Touching underlined pieces share one row.
  GridRow row;
  // Column and left describe the same place and must move together: column 2 at 8 pixels is 16.
  underlined2.run.Column = 2;
  underlined2.left = 16;
  const GridPiece* ps[] = {&underlined, &underlined2};
  EXPECT_TRUE(row.Build(ps, cell, 400));
}

TEST(GridRowTest, SkippedColumnsStartAtTheFirstOrigin) {
  // 30 pixel columns cut off at the left: the run at column 0 has left -30
  // and its characters keep their grid positions.
  const int font = 0;
  const std::string text = "0123456789";
  const GridPiece p = rowPiece(text, 0, 10, 7.6f, 30, &font);
  const GridPiece* ps[] = {&p};
  GridRow row;
  ASSERT_TRUE(row.Build(ps, 7.6f, 60));
  EXPECT_EQ(row.x, -30);
  const std::vector<int64_t> o = rowOrigins(row);
  // For k = 9 this is floor(-30 + 68.4 + 0.5) = 38.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(o[size_t(k)], int64_t(std::floor(-30 + k * 7.6 + 0.5)));
}

// The hash is the number itself, so keys with the same number differ only by family and text.
struct fixedKey {
  int a = 0;
  bool operator==(const fixedKey&) const = default;
  size_t Hash() const { return size_t(a); }
};

TEST(GridCacheTest, ResetRules) {
  using Cache = TextKeyCache<fixedKey, int>;
  // Formats: the 65th distinct entry empties the cache first.
  Cache formats;
  for (int i = 0; i < 64; ++i)
    formats.Store({{i}, "Consolas", ""}, i, kGridFormatEntries, kGridNoByteLimit);
  EXPECT_EQ(formats.size(), 64u);
  ASSERT_NE(formats.Find({{63}, "Consolas", ""}), nullptr);
  formats.Store({{64}, "Consolas", ""}, 64, kGridFormatEntries, kGridNoByteLimit);
  EXPECT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats.Find({{63}, "Consolas", ""}), nullptr);

  // Layouts: 4096 entries, then the 4097th empties; and 1 MiB of text.
  Cache layouts;
  std::string text;
  for (int i = 0; i < 4096; ++i) {
    text = std::to_string(i);
    layouts.Store({{0}, "f", text}, i, kGridLayoutEntries, kGridLayoutBytes);
  }
  EXPECT_EQ(layouts.size(), 4096u);
  layouts.Store({{1}, "f", "x"}, 0, kGridLayoutEntries, kGridLayoutBytes);
  // The 4096 number strings total 15274 bytes, so it was the entry limit that emptied the cache
  // here. bytes() is 1 because only the text counts, not the family "f".
  EXPECT_EQ(layouts.size(), 1u);
  EXPECT_EQ(layouts.bytes(), 1u);
  const std::string big(1048575, 'a');
  layouts.Store({{2}, "f", big}, 0, kGridLayoutEntries, kGridLayoutBytes);
  EXPECT_EQ(layouts.size(), 2u);  // exactly 1 MiB fits
  EXPECT_EQ(layouts.bytes(), 1048576u);
  layouts.Store({{3}, "f", "y"}, 0, kGridLayoutEntries, kGridLayoutBytes);
  // One byte more than 1 MiB empties the cache before the store, leaving just the new entry.
  EXPECT_EQ(layouts.size(), 1u);
  EXPECT_EQ(layouts.bytes(), 1u);

  // Ink: the 4097th entry empties the cache.
  Cache ink;
  for (int i = 0; i <= 4096; ++i) ink.Store({{i}, "", "t"}, i, kGridInkEntries, kGridNoByteLimit);
  EXPECT_EQ(ink.size(), 1u);
}

TEST(GridCacheTest, KeysCompareEveryPart) {
  TextKeyCache<fixedKey, int> c;
  c.Store({{1}, "Consolas", "abc"}, 1, 10, kGridNoByteLimit);
  c.Store({{2}, "Consolas", "abc"}, 2, 10, kGridNoByteLimit);
  c.Store({{1}, "Courier New", "abc"}, 3, 10, kGridNoByteLimit);
  c.Store({{1}, "Consolas", "abd"}, 4, 10, kGridNoByteLimit);
  // The family and text split differently are different keys.
  c.Store({{1}, "Consolasa", "bc"}, 5, 10, kGridNoByteLimit);
  // "Consolasa" + "bc" and "Consolas" + "abc" join to the same characters, so a key compared as
  // one joined string would lose an entry.
  EXPECT_EQ(c.size(), 5u);
  const std::string probe = "abc";  // a view of another buffer finds it
  ASSERT_NE(c.Find({{1}, "Consolas", probe}), nullptr);
  EXPECT_EQ(*c.Find({{1}, "Consolas", probe}), 1);
  EXPECT_EQ(*c.Find({{1}, "Consolasa", "bc"}), 5);
  EXPECT_EQ(c.Find({{3}, "Consolas", "abc"}), nullptr);
}

}  // namespace
}  // namespace nodra::platform

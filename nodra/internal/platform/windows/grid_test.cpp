// Grid text under Wine: real GDI fonts and ExtTextOutW, real Direct2D and
// DirectWrite layouts ("Consolas" stands for DejaVu Sans Mono in the
// prefix): the two roads against each other, the GDI choices, cell fitting
// and stretching, the LCD passes and column ownership, failures.
#include "nodra/internal/platform/windows/grid.h"

#include <dwrite_1.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "nodra/internal/platform/windows/textengine.h"

namespace nodra::windows {
namespace {

gfx::TextRun cellRun(int column, int bytes, int cells, gfx::Color color = {1, 1, 1, 1}) {
  gfx::TextRun r;
  r.Column = column;
  r.Bytes = bytes;
  r.Cells = cells;
  r.Color = color;
  return r;
}

// A monospace label whose runs cover value in order.
platform::TextLabel monoLabel(std::string value, std::vector<gfx::TextRun> runs, float cell = 8,
                              float size = 14) {
  platform::TextLabel l;
  l.Value = std::move(value);
  l.Mono = true;
  l.CellWidth = cell;
  l.FontSize = size;
  l.Height = 20;
  l.Width = 400;
  l.Color = {1, 1, 1, 1};
  l.Runs = std::move(runs);
  return l;
}

// One run covering the whole value, one byte per cell.
platform::TextLabel rowLabel(const std::string& value, gfx::Color color = {1, 1, 1, 1}) {
  return monoLabel(value, {cellRun(0, int(value.size()), int(value.size()), color)});
}

struct gridImage {
  int width = 0, height = 0;
  std::vector<uint8_t> px;
  int at(int x, int y, int c) const {
    return px[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)];
  }
  // Coverage of a column range: the sum of the green channel (LCD) or of
  // alpha (premultiplied).
  double sum(int from, int to, int c) const {
    double s = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = std::max(from, 0); x < std::min(to, width); ++x) s += at(x, y, c);
    }
    return s;
  }
  double centroid(int from, int to, int c) const {
    double s = 0, m = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = std::max(from, 0); x < std::min(to, width); ++x) {
        s += at(x, y, c);
        m += double(x) * at(x, y, c);
      }
    }
    return s > 0 ? m / s : -1;
  }
  // First and last inked column (at least `floor`), -1 when none.
  std::pair<int, int> inkColumns(int c, int floor = 32) const {
    int a = -1, b = -1;
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) {
        if (at(x, y, c) < floor) continue;
        if (a < 0) a = x;
        b = x;
        break;
      }
    }
    return {a, b};
  }
};

class GridTest : public testing::Test {
 protected:
  void SetUp() override {
    auto r = newDirectRasterizer();
    ASSERT_TRUE(r) << r.error().Message();
    r_ = std::move(*r);
  }

  gridImage draw(const platform::TextLabel& l, bool lcd_allowed, int width = 200, int height = 20,
                 int skip = 0) {
    std::span<const uint8_t> px;
    bool lcd = !lcd_allowed;
    auto s = r_->rasterize(width, height, lcd_allowed, skip, 1, l, px, lcd);
    EXPECT_TRUE(s) << s.error().Message();
    EXPECT_EQ(lcd, lcd_allowed);
    return {width, height, {px.begin(), px.end()}};
  }

  gridState& g() { return gridOf(*r_); }
  uint64_t gdiDraws() { return g().gdi ? g().gdi->wholeRows + g().gdi->singlePieces : 0; }

  std::unique_ptr<directRasterizer> r_;
};

TEST_F(GridTest, GdiRoadAgainstDirect2D) {
  const std::string rows[] = {"ls -la /usr/bin | grep x", "Hello, World! 0123456789"};
  for (const std::string& text : rows) {
    SCOPED_TRACE(text);
    r_->directOnly = false;
    const uint64_t before = gdiDraws();
    const gridImage gdi = draw(rowLabel(text), true);
    EXPECT_EQ(gdiDraws() - before, 1u) << "one GDI row";
    r_->directOnly = true;
    const gridImage direct = draw(rowLabel(text), true);
    EXPECT_EQ(gdiDraws() - before, 1u);
    // GDI's coverage is darker overall under Wine (a steeper gamma, the
    // same outlines), so each cell's share of its row is compared.
    const int n = int(text.size()) * 8;
    const double total_gdi = gdi.sum(0, n, 1), total_direct = direct.sum(0, n, 1);
    for (size_t k = 0; k < text.size(); ++k) {
      if (text[k] == ' ') continue;
      SCOPED_TRACE(testing::Message() << "cell " << k << " '" << text[k] << "'");
      const int from = int(k) * 8, to = from + 8;
      const double a = gdi.sum(from, to, 1) / total_gdi, b = direct.sum(from, to, 1) / total_direct;
      EXPECT_NEAR(a, b, 0.15 * std::max(a, b)) << "share of coverage";
      EXPECT_NEAR(gdi.centroid(from, to, 1), direct.centroid(from, to, 1), 1) << "centroid";
    }
  }
}

TEST_F(GridTest, GdiChoices) {
  struct Case {
    const char* name;
    std::string text;
    float weight;
    bool ligatures, gdi;
  };
  const Case cases[] = {
      {"regular", "abc", 0, false, true},     {"bold", "abc", 0.4f, false, true},
      {"medium", "abc", 0.15f, false, false}, {"ligatures", "abc", 0, true, false},
      {"tab", "a\tc", 0, false, false},       {"above 126", "caf\xc3\xa9", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::TextRun run = cellRun(0, int(c.text.size()), 4);
    run.Weight = c.weight;
    run.Ligatures = c.ligatures;
    platform::GridPieces(g().pieces, 0, 8, monoLabel(c.text, {run}));
    ASSERT_TRUE(useGDI(*r_, g().pieces, "Consolas", 100, 20, 14));
    EXPECT_EQ(g().pieces[0].font != nullptr, c.gdi);
  }
  gdiGridRasterizer& gdi = *g().gdi;
  // A name of 32 UTF-16 units leaves no room for the terminating zero.
  EXPECT_EQ(gdi.font(std::string(32, 'C'), -14, 400, false, false, false), nullptr);
  // A family GDI would replace by another face gets no font, once.
  const uint64_t made = gdi.fontCreations;
  EXPECT_EQ(gdi.font("No Such Mono Family", -14, 400, false, false, false), nullptr);
  EXPECT_EQ(gdi.font("No Such Mono Family", -14, 400, false, false, false), nullptr);
  EXPECT_EQ(gdi.fontCreations - made, 1u);
  // Below half a pixel GDI is not used at all.
  r_->close();
  SetUp();
  platform::GridPieces(g().pieces, 0, 8, rowLabel("abc"));
  ASSERT_TRUE(useGDI(*r_, g().pieces, "Consolas", 100, 20, 0.4f));
  EXPECT_EQ(g().gdi, nullptr);
}

// 30 pixel columns cut off at the left: each character keeps its place on
// the grid, floor(left + k × cell width + 0.5), on both roads.
TEST_F(GridTest, SkippedColumnsKeepTheGrid) {
  const std::string text(24, 'l');
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "Direct2D" : "GDI");
    r_->directOnly = direct;
    platform::TextLabel l = rowLabel(text);
    l.CellWidth = 7.6f;
    const gridImage whole = draw(l, true, 200);
    const gridImage cut = draw(l, true, 170, 20, 30);
    for (int k = 5; k < 22; ++k) {
      SCOPED_TRACE(testing::Message() << "character " << k);
      const int origin = int(std::floor(k * 7.6 + 0.5));
      const double a = whole.centroid(origin, origin + 7, 1);
      const double b = cut.centroid(origin - 30, origin - 30 + 7, 1);
      // GDI puts each character on its pixel; Wine's Direct2D lands the
      // fitted advances within a pixel of it.
      const double slack = direct ? 1.01 : 0.26;
      EXPECT_NEAR(a - origin, b - (origin - 30), slack);
      // Every "l" sits alike in its cell.
      EXPECT_NEAR(a - origin, whole.centroid(38, 45, 1) - 38, direct ? 1.01 : 0.51);
    }
  }
}

TEST_F(GridTest, CellFitting) {
  auto format = gridFormat(*r_, "Consolas", false, nullptr, 14, 0);
  ASSERT_TRUE(format) << format.error().Message();
  auto width = [](const gridLayout& l) {
    DWRITE_TEXT_METRICS m{};
    EXPECT_TRUE(SUCCEEDED(l.layout->GetMetrics(&m)));
    return m.widthIncludingTrailingWhitespace;
  };
  gfx::TextRun run = cellRun(0, 3, 3);
  run.Ligatures = true;
  auto natural = layoutGridRun(*r_, format->format, "abc", 8, run);
  ASSERT_TRUE(natural) << natural.error().Message();
  EXPECT_EQ(g().cache.typography.Get(), nullptr) << "ligatures are not fitted";
  EXPECT_GT(std::abs(width(*natural) - 24), 0.5f);
  run.Ligatures = false;
  auto fitted = layoutGridRun(*r_, format->format, "abc", 8, run);
  ASSERT_TRUE(fitted) << fitted.error().Message();
  EXPECT_NE(g().cache.typography.Get(), nullptr);
  EXPECT_NEAR(width(*fitted), 24, 0.01);
  EXPECT_EQ(fitted->metrics.widthIncludingTrailingWhitespace,
            natural->metrics.widthIncludingTrailingWhitespace)
      << "the stored metrics are the natural ones";
  for (const std::string text : {"a\tb", "caf\xc3\xa9"}) {
    SCOPED_TRACE(text);
    auto l = layoutGridRun(*r_, format->format, text, 8, cellRun(0, int(text.size()), 3));
    ASSERT_TRUE(l);
    EXPECT_NEAR(width(*l), l->metrics.widthIncludingTrailingWhitespace, 0.01) << "not fitted";
  }
  // Right-to-left text with ligatures reads right to left; without, it does
  // not go through bidi at all.
  const std::string hebrew = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d";
  run = cellRun(0, int(hebrew.size()), 4);
  run.Ligatures = true;
  auto rtl = layoutGridRun(*r_, format->format, hebrew, 8, run);
  ASSERT_TRUE(rtl);
  EXPECT_TRUE(rtl->bidi);
  EXPECT_EQ(rtl->layout->GetReadingDirection(), DWRITE_READING_DIRECTION_RIGHT_TO_LEFT);
  run.Ligatures = false;
  auto plain = layoutGridRun(*r_, format->format, hebrew, 8, run);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->bidi);
  EXPECT_EQ(plain->layout->GetReadingDirection(), DWRITE_READING_DIRECTION_LEFT_TO_RIGHT);
}

TEST_F(GridTest, LigatureRunsStretchAndSlant) {
  // The natural width of the text decides a cell width at which 3 cells are
  // 1.2 times as wide.
  auto format = gridFormat(*r_, "Consolas", false, nullptr, 14, 0);
  ASSERT_TRUE(format);
  gfx::TextRun run = cellRun(0, 3, 0);
  run.Ligatures = true;
  auto natural = layoutGridRun(*r_, format->format, "mmm", 8, run);
  ASSERT_TRUE(natural);
  const float w = natural->metrics.widthIncludingTrailingWhitespace;
  const float cell = w / 2.5f;
  run.Cells = 0;  // no span: drawn as laid out
  const gridImage plain = draw(monoLabel("mmm", {run}, cell), false);
  run.Cells = 3;
  const gridImage stretched = draw(monoLabel("mmm", {run}, cell), false);
  const auto [a0, a1] = plain.inkColumns(3);
  const auto [b0, b1] = stretched.inkColumns(3);
  ASSERT_GE(a0, 0);
  EXPECT_NEAR(b0, a0 * 1.2, 1.5);
  EXPECT_NEAR(double(b1 + 1 - b0), double(a1 + 1 - a0) * 1.2, 2) << "ink spans the 3 cells";

  // An italic right-to-left ligature run is drawn from an upright format.
  const std::string hebrew = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d";
  run = cellRun(0, int(hebrew.size()), 4);
  run.Ligatures = true;
  run.Italic = true;
  const gridImage slanted = draw(monoLabel(hebrew, {run}), false);
  EXPECT_GT(slanted.sum(0, 200, 3), 0);
  // Other tests of the program may have registered fonts or set weights.
  gridFormatKey upright{14, r_->engine->services().monoWeight(0), false, nullptr,
                        registryGeneration()};
  gridFormatKey italic = upright;
  italic.italic = true;
  EXPECT_NE(g().cache.formats.Find({upright, "Consolas", {}}), nullptr);
  EXPECT_EQ(g().cache.formats.Find({italic, "Consolas", {}}), nullptr);
}

TEST_F(GridTest, WideCharacterIsCentred) {
  const std::string text = "\xe5\x89\xaa";
  const gridImage px = draw(monoLabel(text, {cellRun(1, 3, 2)}, 10, 14), false);
  EXPECT_NEAR(px.centroid(0, 200, 3), 20, 1);
}

TEST_F(GridTest, LcdPassesPerRunColour) {
  r_->directOnly = true;
  const gfx::Color white{1, 1, 1, 1}, black{0, 0, 0, 1};
  const platform::TextLabel both =
      monoLabel("abcdef", {cellRun(0, 3, 3, white), cellRun(3, 3, 3, black)});
  const int before = r_->opaqueTarget() ? r_->opaqueTarget()->draws : 0;
  const gridImage px = draw(both, true, 60);
  EXPECT_EQ(r_->opaqueTarget()->draws - before, 2) << "a bright and a dark pass";
  const gridImage w =
      draw(monoLabel("abcdef", {cellRun(0, 3, 3, white), cellRun(3, 3, 3, white)}), true, 60);
  const gridImage b =
      draw(monoLabel("abcdef", {cellRun(0, 3, 3, black), cellRun(3, 3, 3, black)}), true, 60);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 60; ++x) {
      const gridImage& want = x < 24 ? w : b;
      for (int c = 0; c < 3; ++c) ASSERT_EQ(px.at(x, y, c), want.at(x, y, c)) << x << ", " << y;
      const int alpha =
          (77 * px.at(x, y, 2) + 151 * px.at(x, y, 1) + 28 * px.at(x, y, 0) + 128) >> 8;
      ASSERT_EQ(px.at(x, y, 3), alpha);
    }
  }
  EXPECT_GT(px.sum(0, 24, 1), 0);
  EXPECT_GT(px.sum(24, 48, 1), 0);
  draw(both, true, 60);
  const std::span<const colorSpan> spans = r_->colorSpans();
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].left, 0);
  EXPECT_EQ(spans[0].right, 24);
  EXPECT_EQ(spans[1].left, 24);
  EXPECT_EQ(spans[1].right, 48);
  EXPECT_EQ(spans[1].color, (d2dColor{0, 0, 0, 1}));
}

// A wide glyph in one cell overhangs: its run takes the blank columns beside
// it, measured once.
TEST_F(GridTest, OverhangTakesBlankColumns) {
  const std::string text = "\xe5\x89\xaa";
  const platform::TextLabel l = monoLabel(text, {cellRun(3, 3, 1)}, 8, 16);
  draw(l, true, 80);
  EXPECT_EQ(g().inkMeasured, 1u);
  const GridSpan owned = g().owner.spans[0];
  EXPECT_LT(owned.From, 24);
  EXPECT_GT(owned.To, 32);
  draw(l, true, 80);
  EXPECT_EQ(g().inkMeasured, 1u) << "the ink is cached";
}

TEST_F(GridTest, GrayscaleFailingPieceClearsThePixels) {
  g().failLayout = [](std::string_view text) { return text == "bad"; };
  const platform::TextLabel l =
      monoLabel("goodbadmore", {cellRun(0, 4, 4), cellRun(4, 3, 3), cellRun(7, 4, 4)});
  std::span<const uint8_t> px;
  bool lcd = true;
  const uint64_t made = g().cache.layoutsMade;
  auto s = r_->rasterize(120, 20, false, 0, 1, l, px, lcd);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message().rfind("windows: lay out grid text: ", 0), 0u)
      << s.error().Message();
  EXPECT_EQ(g().cache.layoutsMade - made, 2u) << "the other pieces still drew";
  for (uint8_t b : px) ASSERT_EQ(b, 0);
}

// Runs at column -3 and near 2^31 draw where the per-piece road puts them,
// without a row of their size.
TEST_F(GridTest, FarColumnsDrawPieceByPiece) {
  const std::string text = "abcdefgh";
  const gridImage shifted = draw(monoLabel(text, {cellRun(-3, 8, 8)}), true, 80);
  const gridImage plain = draw(monoLabel("defgh", {cellRun(0, 5, 5)}), true, 80);
  EXPECT_GT(g().gdi->singlePieces, 0u);
  for (int x = 0; x < 40; ++x) {
    for (int y = 0; y < 20; ++y)
      ASSERT_EQ(shifted.at(x, y, 1), plain.at(x, y, 1)) << x << ", " << y;
  }
  const gridImage distant = draw(monoLabel(text, {cellRun(INT_MAX - 8, 8, 8)}), true, 80);
  EXPECT_EQ(distant.sum(0, 80, 1), 0);
  EXPECT_LE(g().gdi->text.capacity(), 64u);
}

}  // namespace
}  // namespace nodra::windows

// The label rasterizer under Wine: real Direct2D DC targets over DIB sections
// and real DirectWrite text (DejaVu Sans standing in for Segoe UI): the pixel
// forms and their passes, the scratch sizes, the skipped columns, the errors.
#include "nodra/internal/platform/windows/rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "nodra/internal/platform/windows/hbshape_testutil.h"
#include "support/testutil/pgm.h"
namespace nodra::windows {
namespace {

platform::TextLabel textLabel(std::string value, platform::Color color = {1, 1, 1, 1}) {
  platform::TextLabel l;
  l.Value = std::move(value);
  l.Width = 120;
  l.Height = 24;
  l.FontSize = 16;
  l.Color = color;
  return l;
}

class RasterizerTest : public testing::Test {
 protected:
  void SetUp() override {
    auto r = newDirectRasterizer();
    ASSERT_TRUE(r) << r.error().Message();
    r_ = std::move(*r);
  }

  // Rasterises into a copy, so that a later call cannot change it.
  std::vector<uint8_t> draw(const platform::TextLabel& l, bool lcd_allowed, bool& lcd, int skip = 0,
                            int width = 120, int height = 24) {
    std::span<const uint8_t> px;
    auto s = r_->rasterize(width, height, lcd_allowed, skip, 1, l, px, lcd);
    EXPECT_TRUE(s) << s.error().Message();
    EXPECT_EQ(px.size(), size_t(width) * height * 4);
    return {px.begin(), px.end()};
  }

  std::unique_ptr<directRasterizer> r_;
};

int64_t channelSum(const std::vector<uint8_t>& px, int channel) {
  int64_t sum = 0;
  for (size_t i = size_t(channel); i < px.size(); i += 4) sum += px[i];
  return sum;
}

TEST_F(RasterizerTest, NothingToDrawGivesClearedPixels) {
  bool lcd = true;
  // A previous label leaves ink in the reused buffer.
  draw(textLabel("Settings"), false, lcd);
  for (const platform::TextLabel& l : {textLabel(""), textLabel("Settings", {1, 1, 1, 0})}) {
    SCOPED_TRACE(l.Value);
    const std::vector<uint8_t> px = draw(l, true, lcd);
    EXPECT_FALSE(lcd);
    EXPECT_EQ(channelSum(px, 0) + channelSum(px, 1) + channelSum(px, 2) + channelSum(px, 3), 0);
  }
}

TEST_F(RasterizerTest, InvalidFontSizes) {
  struct Case {
    const char* name;
    float size, scale;
  };
  const Case cases[] = {
      {"zero size", 0, 1},
      {"zero scale", 16, 0},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), 1},
      {"infinite", std::numeric_limits<float>::infinity(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TextLabel l = textLabel("abc");
    l.FontSize = c.size;
    std::span<const uint8_t> px;
    bool lcd = true;
    auto s = r_->rasterize(40, 20, true, 0, c.scale, l, px, lcd);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), "windows: invalid label font size");
    EXPECT_FALSE(lcd);
  }
}

TEST_F(RasterizerTest, GrayscaleIsPremultipliedColour) {
  bool lcd = true;
  const std::vector<uint8_t> px = draw(textLabel("Settings", {1, 0, 0, 1}), false, lcd);
  EXPECT_FALSE(lcd);
  int inked = 0;
  for (size_t i = 0; i < px.size(); i += 4) {
    EXPECT_EQ(px[i], 0);
    EXPECT_EQ(px[i + 1], 0);
    EXPECT_LE(std::abs(int(px[i + 2]) - int(px[i + 3])), 1) << "pixel " << i / 4;
    inked += px[i + 3] > 128;
  }
  EXPECT_GT(inked, 20);
}

// The LCD form: the passes each colour takes, and coverage in every channel
// with its luminance in alpha (Wine draws no subpixel text, so the channels
// agree).
TEST_F(RasterizerTest, LcdPassesByColour) {
  struct Case {
    const char* name;
    platform::Color color;
    int passes;
  };
  const Case cases[] = {
      {"white", {1, 1, 1, 1}, 1},
      {"black", {0, 0, 0, 1}, 1},
      {"red", {1, 0, 0, 1}, 2},
  };
  bool lcd = false;
  const std::vector<uint8_t> gray = draw(textLabel("Settings"), false, lcd);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = r_->opaqueTarget()->draws;
    const std::vector<uint8_t> px = draw(textLabel("Settings", c.color), true, lcd);
    EXPECT_TRUE(lcd);
    EXPECT_EQ(r_->opaqueTarget()->draws - before, c.passes);
    int64_t differences = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
      const int b = px[i], g = px[i + 1], r = px[i + 2];
      EXPECT_EQ(px[i + 3], (77 * r + 151 * g + 28 * b + 128) >> 8);
      differences += std::abs(r - b) + std::abs(r - g);
    }
    // Coverage, whatever the colour: the ink of the grayscale pass.
    EXPECT_NEAR(double(channelSum(px, 3)), double(channelSum(gray, 3)),
                0.1 * double(channelSum(gray, 3)));
    EXPECT_LT(differences, int64_t(px.size() / 4) * 2) << "channels drawn apart";
  }
}

TEST_F(RasterizerTest, ColourGlyphsNeverTakeTheLcdForm) {
  bool lcd = true;
  draw(textLabel("done \u2705"), true, lcd);
  EXPECT_FALSE(lcd);
  draw(textLabel("done"), true, lcd);
  EXPECT_TRUE(lcd);
}

TEST_F(RasterizerTest, SkipCutsColumnsOffTheLeft) {
  bool lcd = false;
  const std::vector<uint8_t> whole = draw(textLabel("Settings"), false, lcd, 0, 120);
  const std::vector<uint8_t> cut = draw(textLabel("Settings"), false, lcd, 10, 110);
  std::string a, b;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 110; ++x) {
      a += " .:-=+*#%@"[cut[(size_t(y) * 110 + size_t(x)) * 4 + 3] / 26];
      b += " .:-=+*#%@"[whole[(size_t(y) * 120 + size_t(x) + 10) * 4 + 3] / 26];
    }
    a += "\n";
    b += "\n";
  }
  EXPECT_EQ(a, b);
}

TEST_F(RasterizerTest, ScratchGrowsPerSideFromTheMinimum) {
  directTarget& t = *r_->translucentTarget();
  struct Step {
    int w, h;
    int want_w, want_h;
    bool rebinds;
  };
  const Step steps[] = {
      {100, 20, 256, 32, true}, {300, 10, 300, 32, true}, {200, 30, 300, 32, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
    const int before = t.bindings;
    auto b = t.bind(s.w, s.h);
    ASSERT_TRUE(b) << b.error().Message();
    EXPECT_EQ((*b)->Width, s.want_w);
    EXPECT_EQ((*b)->Height, s.want_h);
    EXPECT_EQ(t.width, s.want_w);
    EXPECT_EQ(t.bindings - before, s.rebinds ? 1 : 0);
  }
  r_->releaseScratch();
  EXPECT_EQ(t.width, 0);
  EXPECT_EQ(r_->outputCapacity(), 0u);
  bool lcd = false;
  const std::vector<uint8_t> again = draw(textLabel("Settings"), false, lcd);
  EXPECT_GT(channelSum(again, 3), 0) << "a released scratch is made again";
}

TEST_F(RasterizerTest, BatchTargetsAndFallbacks) {
  auto a = r_->batchTarget(true);
  auto b = r_->batchTarget(false);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*r_->batchTarget(true), *a);
  // No monospace face is registered: no face has a fallback, and nothing is
  // remembered for them.
  for (uint16_t f : {0, 1, 2, 9}) EXPECT_EQ(r_->fontFallback(gfx::MonoFace(f)), nullptr);
  EXPECT_EQ(r_->fallbackCount(), 0u);
  const std::string families[] = {"DejaVu Sans Mono"};
  EXPECT_NE(r_->buildFontFallback(families).Get(), nullptr);
}

// ---- Against Pango ----

using Gray = support::testutil::GrayImage;

struct Ink {
  int left = 0, top = 0, right = 0, bottom = 0;  // right, bottom exclusive
  double total = 0;
};

Ink inkOf(const Gray& g) {
  Ink ink{int(g.width), int(g.height), 0, 0, 0};
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const uint8_t c = g.At(x, y);
      ink.total += c;
      if (c < 32) continue;  // the faintest fringe differs between rasterisers
      ink.left = std::min(ink.left, x);
      ink.top = std::min(ink.top, y);
      ink.right = std::max(ink.right, x + 1);
      ink.bottom = std::max(ink.bottom, y + 1);
    }
  }
  return ink;
}

// The coverage of columns [from, to) of an image (clipped to it) and the
// centre of that coverage along x.
struct ColumnInk {
  double total = 0, centre = 0;
};
ColumnInk columnInk(const Gray& g, int from, int to) {
  ColumnInk c;
  double moment = 0;
  for (int x = std::max(from, 0); x < std::min(to, int(g.width)); ++x) {
    for (int y = 0; y < g.height; ++y) {
      c.total += g.At(x, y);
      moment += (x + 0.5) * g.At(x, y);
    }
  }
  if (c.total > 0) c.centre = moment / c.total;
  return c;
}

// Label pixels against Pango's drawing of the same font files: the ink box
// within a pixel per edge (the two are not placed at the same origin, so
// boxes are compared by size) and the total coverage within 4%; per glyph,
// in its box as HarfBuzz shapes the line, the centre of its coverage within a
// pixel and its coverage within 15%. Wine places glyphs on whole pixels, so
// single pixels differ widely. Grey text stays premultiplied: each colour
// byte is coverage × channel.
TEST_F(RasterizerTest, CoverageMatchesPango) {
  const auto dir = support::testutil::FixtureDir("KAVRI_PANGO_LABELS");
  ASSERT_TRUE(dir) << "KAVRI_PANGO_LABELS is not set: run the test through ctest, whose "
                      "pango-label-images fixture writes the images";
  struct Case {
    const char* name;
    const char* text;
    float scale;
    const char* shaped;  // the line's case in the shaping file
  };
  const Case cases[] = {
      {"settings-16", "Settings", 1, "label-settings"},
      {"settings-24", "Settings", 1.5, "label-settings"},
      {"chinese-16", "剪贴板历史", 1, "label-chinese"},
      {"chinese-24", "剪贴板历史", 1.5, "label-chinese"},
      {"mixed-16", "Copy 剪贴 History", 1, "label-mixed"},
      {"mixed-24", "Copy 剪贴 History", 1.5, "label-mixed"},
  };
  for (const Case& c : cases) {
    for (const double level : {1.0, 0.6}) {
      SCOPED_TRACE(testing::Message() << c.name << " at level " << level);
      const auto want = support::testutil::ReadPGM(*dir + "/" + c.name + ".pgm");
      const auto hinted = support::testutil::ReadPGM(*dir + "/" + c.name + "-hinted.pgm");
      ASSERT_TRUE(want && hinted) << "the images of " << c.name;
      platform::TextLabel l = textLabel(c.text, {level, level, level, 1});
      l.Width = float(want->width) / c.scale + 20;
      l.Height = 40;
      const int width = int(std::ceil(l.Width * c.scale)), height = int(std::ceil(40 * c.scale));
      std::span<const uint8_t> px;
      bool lcd = true;
      auto s = r_->rasterize(width, height, false, 0, c.scale, l, px, lcd);
      ASSERT_TRUE(s) << s.error().Message();
      Gray got{width, height, std::vector<uint8_t>(size_t(width) * size_t(height))};
      for (size_t i = 0; i < got.px.size(); ++i) {
        got.px[i] = px[i * 4 + 3];
        for (int ch = 0; ch < 3; ++ch) {
          ASSERT_LE(std::abs(int(px[i * 4 + size_t(ch)]) - int(std::lround(px[i * 4 + 3] * level))),
                    1)
              << "pixel " << i << " channel " << ch;
        }
      }
      const Ink a = inkOf(got), b = inkOf(*want);
      EXPECT_NEAR(a.right - a.left, b.right - b.left, 2) << "ink width";
      EXPECT_NEAR(a.bottom - a.top, b.bottom - b.top, 2) << "ink height";
      // Wine hints small sizes (at 16 px its Latin coverage is FreeType's
      // fully hinted one), so either drawing may be the nearer.
      const double h = inkOf(*hinted).total;
      EXPECT_TRUE(std::abs(a.total - b.total) <= 0.04 * b.total ||
                  std::abs(a.total - h) <= 0.04 * h)
          << "total coverage " << a.total << ", Pango " << b.total << " unhinted, " << h
          << " hinted";
      // Glyph by glyph. Each is judged in its cell: the line cut in the
      // middle of the gap (or overlap) between neighbouring boxes, so that a
      // glyph put on a whole pixel keeps its ink in its cell. The boxes are
      // Pango's (its pen starts at 0); ours are the same boxes moved by the
      // difference of the first glyph's centres, to the whole pixel. The two
      // lines start at different origins, so the centres are compared after
      // taking away the mean of their differences: each of our glyphs sits on
      // a whole pixel, up to half a pixel from Pango's, and so may the first.
      const auto shaped = hbshape::shaping().find(c.shaped);
      ASSERT_NE(shaped, hbshape::shaping().end()) << c.shaped;
      const double size = 16.0 * c.scale;
      std::vector<std::pair<double, double>> boxes;
      double pen = 0;
      for (const std::vector<hbshape::Glyph>& piece : shaped->second) {
        for (const hbshape::Glyph& g : piece) {
          const double left = pen + g.bearing * size;
          pen += g.advance * size;
          if (g.ink > 0) boxes.emplace_back(left, left + g.ink * size);  // not a space
        }
      }
      ASSERT_GE(boxes.size(), 5u);
      auto cell = [&](size_t k) {
        const double from = k == 0 ? boxes[k].first - 2 : (boxes[k - 1].second + boxes[k].first) / 2;
        const double to = k + 1 == boxes.size() ? boxes[k].second + 2
                                                : (boxes[k].second + boxes[k + 1].first) / 2;
        return std::pair<int, int>(int(std::lround(from)), int(std::lround(to)));
      };
      const auto [f0, t0] = cell(0);
      const int edge = a.left - b.left;
      const int dx = int(std::lround(columnInk(got, f0 + edge, t0 + edge).centre -
                                     columnInk(*want, f0, t0).centre));
      struct Judged {
        ColumnInk ours, theirs, hinted;
      };
      std::vector<Judged> judged;
      double shift = 0;
      for (size_t k = 0; k < boxes.size(); ++k) {
        const auto [x0, x1] = cell(k);
        judged.push_back({columnInk(got, x0 + dx, x1 + dx), columnInk(*want, x0, x1),
                          columnInk(*hinted, x0, x1)});
        shift += (judged.back().ours.centre - judged.back().theirs.centre) / double(boxes.size());
      }
      for (size_t k = 0; k < boxes.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "glyph " << k + 1 << ", box " << boxes[k].first << "…"
                                        << boxes[k].second);
        const auto& [ours, theirs, hinted_ink] = judged[k];
        ASSERT_GT(theirs.total, 0);
        EXPECT_NEAR(ours.centre - shift, theirs.centre, 1) << "centre of the glyph's coverage";
        EXPECT_TRUE(std::abs(ours.total - theirs.total) <= 0.15 * theirs.total ||
                    std::abs(ours.total - hinted_ink.total) <= 0.15 * hinted_ink.total)
            << "glyph coverage " << ours.total << ", Pango " << theirs.total << " unhinted, "
            << hinted_ink.total << " hinted";
      }
    }
  }
}

}  // namespace
}  // namespace nodra::windows

/*
 * Checks the tile steps on painted pictures whose results can be worked out by hand, and on
 * decoded icons. Paint builds an input from a function of x and y, Logo and Disc give the two
 * kinds that the code treats differently, opaque corners and transparent ones, and PixelOf reads
 * results back. Some tests compare a tile with what edgeCoverage or scale returns for the same
 * pixel. The last two depend on what the machine has installed, a command-line tool and an icon
 * theme, and skip themselves without it.
 */
#include "nodra/internal/iconshape/tile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/image/image.h"
#include "support/testutil/tempdir.h"

namespace nodra::iconshape {
namespace {

struct RGBA {
  uint8_t r, g, b, a;
};

// A straight w x h image painted by fn(x, y).
Image Paint(int w, int h, const std::function<RGBA(int, int)>& fn) {
  Image img;
  img.Width = w;
  img.Height = h;
  img.Pix.resize(size_t(w) * h * 4);
  // fn is called row by row from the top, left to right. A painter that carries state from call to
  // call, such as the random one further down, relies on this order.
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const RGBA c = fn(x, y);
      uint8_t* p = img.Pix.data() + (size_t(y) * w + x) * 4;
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
  }
  return img;
}

RGBA PixelOf(const Image& img, int x, int y) {
  // Width serves as the row length, which holds because an Image has no row padding.
  const uint8_t* p = img.Pix.data() + (size_t(y) * img.Width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// A black square of side s at (x0, y0) on white.
Image Logo(int side, int x0, int y0, int s) {
  return Paint(side, side, [=](int x, int y) {
    // The callers keep the square off pixel (0, 0), which markExtent takes as the background. With
    // that pixel black, the white ground would be measured as the mark.
    const bool in = x >= x0 && x < x0 + s && y >= y0 && y < y0 + s;
    return in ? RGBA{0, 0, 0, 255} : RGBA{255, 255, 255, 255};
  });
}

// An opaque disc on a transparent ground: artwork with a shape of its own.
Image Disc(int side) {
  return Paint(side, side, [=](int x, int y) {
    const double dx = x + 0.5 - side / 2.0, dy = y + 0.5 - side / 2.0;
    // The radius stays below half the side, so the corners are clear and Shaped holds: at side 48
    // it is 21.6, while a corner pixel's centre lies about 33 away.
    return std::hypot(dx, dy) < side * 0.45 ? RGBA{20, 120, 220, 255} : RGBA{0, 0, 0, 0};
  });
}

bool AllZero(const Image& img) {
  for (uint8_t v : img.Pix) {
    if (v != 0) return false;
  }
  return true;
}

TEST(Tile, Shapes) {
  // The clear corners make this shaped, and no alpha passes the threshold, so Mark copies it
  // whole. scale then meets an alpha sum of 0 everywhere and leaves its zeros.
  const Image clear = Paint(40, 40, [](int, int) { return RGBA{0, 0, 0, 0}; });
  for (int n : {1, 16, 33}) {
    SCOPED_TRACE(n);
    const Image t = TileMark(clear.View(), n);
    EXPECT_EQ(t.Width, n);
    EXPECT_EQ(t.Pix.size(), size_t(n) * n * 4);
    EXPECT_TRUE(AllZero(t)) << "transparent stays transparent";
  }

  // A uniform opaque image has no mark: scaled whole and masked.
  const Image flat = Paint(64, 64, [](int, int) { return RGBA{200, 30, 40, 255}; });
  // Each pixel equals the background taken from (0, 0), so the colour distance is 0 throughout.
  EXPECT_FALSE(markExtent(flat.View()).has_value());
  EXPECT_EQ(Mark(flat.View()).Width, 64);
  const Image t = TileMark(flat.View(), 32);
  const RGBA centre = PixelOf(t, 16, 16), corner = PixelOf(t, 0, 0);
  EXPECT_EQ(centre.r, 200);
  EXPECT_EQ(centre.a, 255);
  EXPECT_EQ(corner.a, 0) << "the corner lies outside the superellipse";
  int soft = 0;
  // Row 1 crosses the curve near both ends. In column 2, for instance, some of the 16 samples fall
  // inside and others outside, which gives an alpha between the extremes.
  for (int x = 0; x < 32; x++) soft += PixelOf(t, x, 1).a > 0 && PixelOf(t, x, 1).a < 255;
  EXPECT_GT(soft, 0) << "anti-aliased edge";
}

TEST(Tile, Crop) {
  struct Case {
    const char* name;
    int side, x0, y0, s;
    int wantSide;  // 0: left uncropped
    int wantLeft, wantTop;
  } cases[] = {
      // m = 40: d = 403 / 7 = 57, left = 30 + 20 - 28 = 22.
      {"centred logo", 100, 30, 30, 40, 57, 22, 22},
      // Pushed against the minimum corner: left = 2 + 20 - 28 < 0 -> 0.
      {"logo at the corner", 100, 2, 2, 40, 57, 0, 0},
      // Pushed against the far side: 58 + 20 - 28 = 50 > 100 - 57 = 43.
      {"logo at the far corner", 100, 58, 58, 40, 57, 43, 43},
      // m = 80: d = 114 is not below the image's side.
      {"nearly filling", 100, 10, 10, 80, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image img = Logo(c.side, c.x0, c.y0, c.s);
    const auto e = markExtent(img.View());
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->MinX, c.x0);
    EXPECT_EQ(e->MaxX, c.x0 + c.s);
    const Image m = Mark(img.View());
    // Without a crop Mark returns a copy of the whole image, so the bytes can be compared
    // directly.
    if (c.wantSide == 0) {
      EXPECT_EQ(m.Width, c.side);
      EXPECT_EQ(m.Pix, img.Pix);
      continue;
    }
    ASSERT_EQ(m.Width, c.wantSide);
    ASSERT_EQ(m.Height, c.wantSide);
    for (int y = 0; y < m.Height; y++) {
      for (int x = 0; x < m.Width; x++) {
        // The logo is black on white, so red alone tells whether the crop was taken from the
        // expected place.
        const RGBA want = PixelOf(img, c.wantLeft + x, c.wantTop + y), got = PixelOf(m, x, y);
        ASSERT_EQ(got.r, want.r) << x << "," << y;
      }
    }
  }
  // The mark covers about 70 % of the tile before masking.
  const Image t = TileMark(Logo(100, 30, 30, 40).View(), 57);
  int dark = 0;
  // The crop is already 57 wide, so nothing is resampled. Row 28 is the middle one, where the
  // outline reaches both sides; in a row with masked pixels their zero red would count as dark.
  // The mark gives 40 / 57 = 0.702.
  for (int x = 0; x < 57; x++) dark += PixelOf(t, x, 28).r < 128;
  EXPECT_NEAR(dark / 57.0, 0.7, 0.02);
}

TEST(Tile, MarkThreshold) {
  // A pixel belongs to the mark from a largest channel difference of 22 on.
  struct Case {
    uint8_t grey;
    bool mark;
  } cases[] = {{255 - 21, false}, {255 - 22, true}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.grey));
    const Image img = Paint(20, 20, [&](int x, int y) {
      // The difference is in red alone, so the limit holds for the largest channel difference, not
      // for an average. A difference of 21 becomes 24, which is not above the threshold, and 22
      // becomes 25.
      return x == 7 && y == 9 ? RGBA{c.grey, 255, 255, 255} : RGBA{255, 255, 255, 255};
    });
    const auto e = markExtent(img.View());
    ASSERT_EQ(e.has_value(), c.mark);
    if (c.mark) {
      EXPECT_EQ(e->MinX, 7);
      // The maximum is exclusive, so a mark of one pixel in row 9 ends at 10.
      EXPECT_EQ(e->MaxY, 10);
    }
  }
  // Corners with alpha 32 count as transparent, 33 do not.
  for (const auto& [alpha, shaped] : {std::pair{32, true}, std::pair{33, false}}) {
    const Image img = Paint(8, 8, [&](int x, int y) {
      const bool corner = (x == 0 || x == 7) && (y == 0 || y == 7);
      return corner ? RGBA{0, 0, 0, uint8_t(alpha)} : RGBA{9, 9, 9, 255};
    });
    EXPECT_EQ(Shaped(img.View()), shaped) << alpha;
  }
  // A default view has no size, so Shaped has to answer before it reads a corner.
  EXPECT_FALSE(Shaped(ImageView{}));
}

TEST(Tile, ShapedArtworkKeepsItsSilhouette) {
  const Image disc = Disc(48);
  ASSERT_TRUE(Shaped(disc.View()));
  // At its own size the box filter copies each pixel: no mask, alpha as is.
  const Image t = Tile(disc.View(), 48, 0.5f);
  // The factor of 0.5 has no effect on shaped artwork. If it were applied, the disc would fill 24
  // of the 48 pixels and the alphas would differ.
  for (int y = 0; y < 48; y++) {
    for (int x = 0; x < 48; x++) {
      const RGBA a = PixelOf(disc, x, y), b = PixelOf(t, x, y);
      ASSERT_EQ(a.a, b.a) << x << "," << y;
      // Colour is compared where there is some alpha, because scale writes no colour for a pixel
      // whose alpha sum is 0.
      if (a.a > 0) {
        ASSERT_EQ(a.b, b.b);
      }
    }
  }
}

TEST(Tile, EdgeCoverage) {
  const Image flat = Paint(16, 16, [](int, int) { return RGBA{1, 2, 3, 255}; });
  // Source and tile are both 16 wide and the source is opaque, so the tile's alpha is the coverage
  // itself: (e * 255 + 127) / 255 = e.
  const Image t = Tile(flat.View(), 16, 1);
  for (int y = 0; y < 16; y++) {
    for (int x = 0; x < 16; x++) {
      const int a = PixelOf(t, x, y).a;
      bool allowed = false;
      // With 16 samples there are 17 possible values, from 0 to 255.
      for (int k = 0; k <= 16; k++) allowed |= a == k * 255 / 16;
      ASSERT_TRUE(allowed) << a;
      const double u = (x + 0.5 - 8) / 8, v = (y + 0.5 - 8) / 8;
      if (std::abs(u) <= 0.8 && std::abs(v) <= 0.8) {
        ASSERT_EQ(a, 255);
      }
      EXPECT_EQ(a, edgeCoverage(x, y, 16));
    }
  }
  EXPECT_EQ(PixelOf(t, 0, 0).a, 0);
  // Even the sample nearest the centre, at 0.875, lies at |u| = 0.89 on both axes, and 2 * 0.89^5
  // is about 1.12, outside the curve.
  EXPECT_EQ(edgeCoverage(0, 0, 16), 0);
  EXPECT_EQ(pow5(-2), -32);
}

TEST(Tile, OutOfContractSizesStayInside) {
  const Image flat = Paint(30, 30, [](int, int) { return RGBA{50, 60, 70, 255}; });
  struct Case {
    const char* name;
    int n;
    float factor;
    int wantSide;
  } cases[] = {
      {"N 0", 0, 1, 0},
      {"N -1", -1, 1, 0},
      {"factor 2", 16, 2, 16},
      {"factor -3", 16, -3, 16},
      {"factor NaN", 16, std::nanf(""), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image t = Tile(flat.View(), c.n, c.factor);
    EXPECT_EQ(t.Width, c.wantSide);
    EXPECT_EQ(t.Height, c.wantSide);
    EXPECT_EQ(t.Pix.size(), size_t(c.wantSide) * c.wantSide * 4);
  }
  // A factor above 1 acts as 1; at or below 0 the artwork is one pixel.
  EXPECT_EQ(Tile(flat.View(), 16, 2).Pix, Tile(flat.View(), 16, 1).Pix);
  // The factor is clamped to 0, and the side of the artwork is then raised from 0 to 1.
  const Image tiny = Tile(flat.View(), 16, -3);
  int written = 0;
  // Starting at 3 in steps of 4 visits the alpha bytes. The single pixel lands at offset (16 - 1)
  // / 2 = 7 and has full coverage.
  for (int i = 3; i < int(tiny.Pix.size()); i += 4) written += tiny.Pix[i] != 0;
  EXPECT_EQ(written, 1);
  // Half the side, centred: (16 - 8) / 2 = 4.
  const Image half = Tile(flat.View(), 16, 0.5f);
  // The artwork covers columns 4 to 11, so column 3 is still outside it.
  EXPECT_EQ(PixelOf(half, 3, 8).a, 0);
  EXPECT_EQ(PixelOf(half, 8, 8).a, 255);
}

TEST(Tile, PremultipliedSources) {
  // The same pixels stored straight and premultiplied read alike.
  const Image straight = Paint(8, 8, [](int x, int y) {
    return RGBA{uint8_t(200), uint8_t(40 * (x % 2)), 100, uint8_t(y < 4 ? 255 : 128)};
  });
  Image pre = straight;
  pre.Premultiplied = true;
  for (size_t i = 0; i < pre.Pix.size(); i += 4) {
    // Alpha must stay as it is, since it scales the three colours and is the same in both forms.
    for (int c = 0; c < 3; c++) pre.Pix[i + c] = uint8_t(pre.Pix[i + c] * pre.Pix[i + 3] / 255);
  }
  const Pixel16 a = pixelAt(straight.View(), 1, 6), b = pixelAt(pre.View(), 1, 6);
  EXPECT_EQ(a.A, 128u * 257);
  EXPECT_EQ(a.R, 200u * 257 * 128 / 255);
  // The stored byte was already truncated to 100, so this reads 25700 where the straight source
  // gives 25800.
  EXPECT_EQ(b.R, uint32_t(200 * 128 / 255) * 257);
  const Image sa = scale(straight.View(), 4), sb = scale(pre.View(), 4);
  // The tolerance covers that truncation: 200 at alpha 128 returns as 199 from the premultiplied
  // copy.
  for (size_t i = 0; i < sa.Pix.size(); i++) EXPECT_NEAR(sa.Pix[i], sb.Pix[i], 2) << i;
  // Upscaling is bilinear: half way between two columns.
  const Image two = Paint(2, 1, [](int x, int) { return RGBA{uint8_t(x ? 200 : 100), 0, 0, 255}; });
  const Image up = scale(two.View(), 4);
  EXPECT_EQ(PixelOf(up, 0, 0).r, 100);
  // The centre of column 1 falls at 1.5 * 0.5 - 0.5 = 0.25 in the source, so the value is 100 +
  // 0.25 * 100. The outer columns have a neighbour beyond the edge, which repeats the edge pixel.
  EXPECT_EQ(PixelOf(up, 1, 0).r, 125);
  EXPECT_EQ(PixelOf(up, 3, 0).r, 200);
  // A view whose bytes are too few is empty.
  EXPECT_TRUE(
      (ImageView{4, 4, 16, std::span<const uint8_t>(straight.Pix).first(40), false}).Empty());
}

#ifndef _WIN32
// ImageMagick's box filter on opaque images downscaled by whole factors.
TEST(TilePeer, BoxFilterAgreesWithImageMagick) {
  if (std::system("convert -version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
  }
  const support::testutil::TempDir dir;
  uint32_t seed = 7;
  const Image src = Paint(96, 96, [&](int x, int y) {
    // A generator with a fixed start gives the same picture in each run; its 32-bit overflow wraps
    // by definition.
    seed = seed * 1664525 + 1013904223;
    // The top four bits add a noise of 0 to 15 to red, which stays at or below 205. Blue passes
    // 255 near the far corner and wraps, which adds abrupt steps to the gradient.
    return RGBA{uint8_t(x * 2 + (seed >> 28)), uint8_t(y * 2), uint8_t((x * y) >> 5), 255};
  });
  support::image::Image png{src.Width, src.Height, src.Pix};
  auto encoded = support::image::EncodePNG(png);
  ASSERT_TRUE(encoded.has_value());
  const std::string in = dir.File("in.png");
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before the command reads it.
  std::ofstream(in, std::ios::binary) << *encoded;
  // The sizes divide 96 by 2, 3, 4 and 8, so a box ends on a pixel border and covers the same
  // pixels in both programs.
  for (int n : {48, 32, 24, 12}) {
    SCOPED_TRACE(n);
    const std::string out = dir.File("out" + std::to_string(n) + ".png");
    // The output is forced to RGBA with 8 bits a channel, and the quotes keep a path with spaces
    // in one argument.
    const std::string cmd = "convert '" + in + "' -filter box -resize " + std::to_string(n) + "x" +
                            std::to_string(n) + " -depth 8 -define png:color-type=6 'PNG32:" + out +
                            "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    std::stringstream data;
    data << f.rdbuf();
    auto peer = support::image::Decode(data.str());
    ASSERT_TRUE(peer.has_value());
    ASSERT_EQ(peer->width, n);
    const Image ours = scale(src.View(), n);
    int worst = 0;
    for (size_t i = 0; i < ours.Pix.size(); i++) {
      worst = std::max(worst, std::abs(int(ours.Pix[i]) - int(peer->rgba[i])));
    }
    // A difference of one step leaves room for another way of rounding the average.
    EXPECT_LE(worst, 1);
  }
}
#endif

// Real artwork: icons of Debian's adwaita-icon-theme.
TEST(TileArtwork, AdwaitaIcons) {
  const std::filesystem::path root = "/usr/share/icons/Adwaita/512x512";
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const char* name :
       {"places/folder.png", "places/user-home.png", "places/network-server.png",
        "places/folder-music.png", "places/user-desktop.png", "places/folder-pictures.png",
        "mimetypes/x-office-document.png", "mimetypes/image-x-generic.png",
        "mimetypes/text-x-script.png", "places/user-bookmarks.png", "places/folder-remote.png",
        "places/network-workgroup.png"}) {
    // With an error code exists does not throw, and a failed lookup counts as not installed.
    if (std::filesystem::exists(root / name, ec)) files.push_back(root / name);
  }
  if (files.empty()) {
    GTEST_SKIP() << "the icons of adwaita-icon-theme are not installed in " << root;
  }
  // None of the icons means a skip, but a partial set is reported as a failure while those found
  // are still checked.
  EXPECT_EQ(files.size(), 12u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream f(file, std::ios::binary);
    std::stringstream data;
    data << f.rdbuf();
    auto decoded = support::image::Decode(data.str());
    ASSERT_TRUE(decoded.has_value());
    const ImageView view = ViewOf(*decoded);
    ASSERT_TRUE(Shaped(view)) << "the theme's icons have transparent corners";
    for (int n : {32, 64}) {
      // Shaped: the tile is the scaled artwork itself, corners transparent.
      const Image t = TileMark(view, n);
      // Repeats the chain without the mask step, so equal alphas show that TileMark applied none.
      const Image s = scale(Mark(view).View(), n);
      for (size_t i = 3; i < t.Pix.size(); i += 4) ASSERT_EQ(t.Pix[i], s.Pix[i]) << i / 4;
      EXPECT_EQ(PixelOf(t, 0, 0).a, 0);
      EXPECT_EQ(PixelOf(t, n - 1, n - 1).a, 0);
      // Flattened on white it has no shape of its own: the tile never leaves
      // the superellipse.
      Image flat = Paint(decoded->width, decoded->height, [&](int x, int y) {
        const uint8_t* p = decoded->rgba.data() + (size_t(y) * decoded->width + x) * 4;
        // Blends over white: alpha 0 gives 255, and black at alpha 128 gives 255 * 127 / 255 =
        // 127.
        const auto over = [&](uint8_t c) { return uint8_t((c * p[3] + 255 * (255 - p[3])) / 255); };
        return RGBA{over(p[0]), over(p[1]), over(p[2]), 255};
      });
      ASSERT_FALSE(Shaped(flat.View()));
      const Image masked = TileMark(flat.View(), n);
      for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
          // The mask can lower the alpha of the scaled artwork but not raise it, so the coverage
          // is an upper bound.
          ASSERT_LE(PixelOf(masked, x, y).a, edgeCoverage(x, y, n)) << x << "," << y;
        }
      }
      EXPECT_EQ(PixelOf(masked, n / 2, n / 2).a, 255);
    }
  }
}

}  // namespace
}  // namespace nodra::iconshape

/*
 * Checks the size rule, the pixels, the errors and the cache of thumbnails on real files in a
 * temporary directory. Test images are mostly PNGs encoded from a pixel function, written to the
 * directory and passed to Thumbnail by path; the checks then look at the bitmap and at the file in
 * ".thumbs". ExpectedCache works out that file's path without asking the module, so a change of
 * the key or the naming fails here. Some tests plant cache bytes themselves, which pins the
 * on-disk format as well. The decoding test needs KAVRI_SOURCE_DIR to point at the source tree.
 */
#include "internal/thumbs/thumbs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/crypto/crypto.h"
#include "support/image/image.h"
#include "support/testutil/tempdir.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace kavri::thumbs {
namespace {

namespace fs = std::filesystem;

using support::PathToUtf8;
using support::testutil::TempDir;

// The stream closes on return, so the data is in the file before the caller hands the path to
// Thumbnail.
void WriteBytes(const fs::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A file that cannot be opened gives an empty string, not a failure; callers check the size or the
// content.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An RGBA image whose pixel at (x, y) is given by f.
template <class F>
std::string MakePNG(int w, int h, F f) {
  // Straight RGBA, four bytes a pixel with no padding between rows; f has to return something with
  // four indexable channels.
  support::image::Image img;
  img.width = w;
  img.height = h;
  img.rgba.resize(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      auto px = f(x, y);
      for (int c = 0; c < 4; ++c) img.rgba[(static_cast<size_t>(y) * w + x) * 4 + c] = px[c];
    }
  }
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
  // string. After a failure the caller gets an empty file content.
  auto png = support::image::EncodePNG(img);
  EXPECT_TRUE(png.has_value());
  return png.value_or("");
}

std::string SolidPNG(int w, int h) {
  return MakePNG(w, h, [](int, int) { return std::array<uint8_t, 4>{10, 20, 30, 255}; });
}

// The cache file as this package lays it out, computed here independently.
fs::path ExpectedCache(const fs::path& image, int side) {
  const fs::path abs = fs::absolute(image).lexically_normal();
  const auto digest = support::crypto::Sha256(PathToUtf8(abs));
  // Sixteen digits and a terminating NUL. Each snprintf writes two digits and a NUL, which the
  // next one overwrites.
  char hex[17];
  for (int i = 0; i < 8; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return abs.parent_path() / ".thumbs" / (std::string(hex) + "-" + std::to_string(side) + ".png");
}

// Covers each branch: sizes below 1 are only raised (0 × 5 gives 1 × 5), sizes that fit stay, and
// the rest shrink. For 1000 × 1 in 320 the height becomes 0.32, truncates to 0 and is raised to 1.
TEST(FitWithinTest, SizeRule) {
  struct Case {
    int w, h, m, want_w, want_h;
  } cases[] = {
      {0, 5, 10, 1, 5},          {-3, 0, 10, 1, 1},          {640, 480, 320, 320, 240},
      {300, 200, 400, 300, 200}, {1000, 500, 320, 320, 160}, {100, 50, 320, 100, 50},
      {1, 1000, 320, 1, 320},    {1000, 1, 320, 320, 1},     {320, 320, 320, 320, 320},
      {999, 333, 100, 100, 33},  // 333 × 100/999 = 33.33 truncates
  };
  for (const Case& c : cases) {
    auto [w, h] = FitWithin(c.w, c.h, c.m);
    EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h << " in " << c.m;
    EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h << " in " << c.m;
  }
}

// GoogleTest builds a new fixture for each test, so tests share no images and no cache. Images
// made within one test share one ".thumbs" folder.
class ThumbsTest : public ::testing::Test {
 protected:
  fs::path Image(std::string_view name, std::string_view data) {
    fs::path p = dir_.path() / name;
    WriteBytes(p, data);
    return p;
  }
  TempDir dir_;
};

TEST_F(ThumbsTest, ScalesToTheSideAndNeverEnlarges) {
  struct Case {
    int w, h, side, want_w, want_h;
  } cases[] = {
      {1000, 500, 320, 320, 160}, {100, 50, 320, 100, 50},   {1, 1000, 320, 1, 320},
      {1000, 500, 0, 320, 160},   {1000, 500, -5, 320, 160}, {1000, 500, 64, 64, 32},
  };
  for (const Case& c : cases) {
    // The side is part of the name because three cases share both the size 1000 × 500 and the
    // effective side 320. Under one name, the later ones would be answered from the first one's
    // cache file.
    const fs::path p = Image(fmt::format("img-{}x{}-{}.png", c.w, c.h, c.side), SolidPNG(c.w, c.h));
    auto bm = Thumbnail(PathToUtf8(p), c.side);
    // The message is evaluated only when the assertion fails, so error() is not called on a result
    // that holds a bitmap.
    ASSERT_TRUE(bm.has_value()) << bm.error().Message();
    EXPECT_EQ(bm->Width, c.want_w);
    EXPECT_EQ(bm->Height, c.want_h);
    EXPECT_EQ(bm->Stride, 4 * c.want_w);
    EXPECT_EQ(bm->ID, 0u);
    EXPECT_EQ(bm->Version, 0u);
    ASSERT_TRUE(bm->Pix);
    EXPECT_EQ(bm->Pix->size(), static_cast<size_t>(4 * c.want_w * c.want_h));
    const int named = c.side <= 0 ? 320 : c.side;
    EXPECT_TRUE(fs::exists(ExpectedCache(p, named))) << "side " << c.side;
    // Thumbnail replaces the side before it forms the cache path, so no file is named after 0 or
    // -5.
    if (c.side <= 0) {
      EXPECT_FALSE(fs::exists(ExpectedCache(p, c.side)));
    }
  }
}

// Each source pixel carries its own column and row, so the output shows which
// source pixel every position sampled; alpha varies to show premultiplication.
TEST_F(ThumbsTest, NearestNeighbourIntoPremultipliedBGRA) {
  // The factor is 100 / 250 = 0.4, giving 100 × 40, so samples lie 2.5 source pixels apart.
  // Columns up to 249 and rows up to 99 still fit a byte.
  const int sw = 250, sh = 100;
  auto src = [](int x, int y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                  static_cast<uint8_t>(200),
                                  static_cast<uint8_t>(x % 2 == 0 ? 255 : 128)};
  };
  const fs::path p = Image("grid.png", MakePNG(sw, sh, src));
  auto bm = Thumbnail(PathToUtf8(p), 100);
  ASSERT_TRUE(bm.has_value()) << bm.error().Message();
  ASSERT_EQ(bm->Width, 100);
  ASSERT_EQ(bm->Height, 40);
  const auto& pix = *bm->Pix;
  for (int y = 0; y < bm->Height; ++y) {
    for (int x = 0; x < bm->Width; ++x) {
      // Output column 3 samples source column 250 × 3 / 100 = 7, rounded down. That column is odd,
      // so its alpha is 128.
      const int sx = sw * x / bm->Width, sy = sh * y / bm->Height;
      auto s = src(sx, sy);
      // Rounds to nearest: red 7 at alpha 128 gives (896 + 127) / 255 = 4. At alpha 255 the
      // formula returns c unchanged, so it also covers the branch that only swaps channels.
      auto pm = [&](uint8_t c) { return static_cast<uint8_t>((c * s[3] + 127) / 255); };
      const uint8_t* d = &pix[(static_cast<size_t>(y) * bm->Width + x) * 4];
      ASSERT_EQ(d[0], pm(s[2])) << x << "," << y;  // blue
      ASSERT_EQ(d[1], pm(s[1])) << x << "," << y;  // green
      ASSERT_EQ(d[2], pm(s[0])) << x << "," << y;  // red
      ASSERT_EQ(d[3], s[3]) << x << "," << y;
    }
  }
}

// The image is smaller than the side and opaque, so nothing is scaled or multiplied and the file's
// bytes can be written down by hand.
TEST_F(ThumbsTest, CacheFileLayout) {
  const fs::path p = Image("layout.png", MakePNG(3, 2, [](int x, int y) {
                             return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 50),
                                                           static_cast<uint8_t>(y * 90), 7, 255};
                           }));
  auto bm = Thumbnail(PathToUtf8(p), 320);
  ASSERT_TRUE(bm.has_value()) << bm.error().Message();
  const std::string file = ReadBytes(ExpectedCache(p, 320));
  ASSERT_EQ(file.size(), 16u + 4 * 3 * 2);
  // The length is passed because the literal contains NUL bytes; without it the string would end
  // after the first byte.
  EXPECT_EQ(file.substr(0, 16), std::string("\x03\0\0\0\x02\0\0\0\0\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(file.substr(16), std::string(bm->Pix->begin(), bm->Pix->end()));
  // The pixel at (1, 1): red 50, green 90, blue 7 as B, G, R, A.
  EXPECT_EQ(file.substr(16 + (3 + 1) * 4, 4), std::string("\x07\x5a\x32\xff", 4));
#ifndef _WIN32
  // The mode is 0644. The mask leaves out the setuid, setgid and sticky bits.
  EXPECT_EQ(fs::status(ExpectedCache(p, 320)).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
#endif
}

TEST_F(ThumbsTest, CacheIsReadBeforeTheImage) {
  const fs::path p = Image("cached.png", SolidPNG(40, 20));
  ASSERT_TRUE(Thumbnail(PathToUtf8(p), 320).has_value());
  // A planted cache file of another size shows that the second call reads it.
  WriteBytes(ExpectedCache(p, 320),
             std::string("\x01\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0\x11\x22\x33\x44", 20));
  // With the image gone, only the cache can answer. The cache path is made from the path's text,
  // so it can still be found.
  fs::remove(p);
  auto bm = Thumbnail(PathToUtf8(p), 320);
  ASSERT_TRUE(bm.has_value()) << bm.error().Message();
  EXPECT_EQ(bm->Width, 1);
  EXPECT_EQ(bm->Height, 1);
  EXPECT_EQ(bm->Stride, 4);
  // The planted bytes come back as they are: cached pixels are already premultiplied BGRA and are
  // not converted again.
  EXPECT_EQ(*bm->Pix, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));

  // Without the cache file, the call goes on to read the image, and the missing file surfaces as a
  // read error.
  RemoveCached(PathToUtf8(p));
  auto gone = Thumbnail(PathToUtf8(p), 320);
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().Message().starts_with("thumbs: read: open ")) << gone.error().Message();
}

TEST_F(ThumbsTest, BadCacheFilesAreRebuilt) {
  // ReadCache must refuse each of these. A 5 × 5 header over 4 pixel bytes claims 25 pixels where
  // there is 1, and the 24-byte file holds 2 where its header claims 1. In the all-zero file 0 × 0
  // matches the 0 pixel bytes, so only the check for empty sizes catches it.
  struct Case {
    const char* name;
    std::string cache;
  } cases[] = {
      {"15 bytes", std::string(15, '\0')},
      {"header larger than the file", std::string("\x05\0\0\0\x05\0\0\0\0\0\0\0\0\0\0\0abcd", 20)},
      {"header smaller than the file",
       std::string("\x01\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0abcdefgh", 24)},
      {"huge header", std::string("\xff\xff\xff\xff\xff\xff\xff\xff\0\0\0\0\0\0\0\0abcd", 20)},
      {"empty image", std::string(16, '\0')},
  };
  const fs::path p = Image("rebuild.png", SolidPNG(30, 10));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case runs before any thumbnail exists, and an ofstream does not create missing
    // folders.
    fs::create_directories(ExpectedCache(p, 320).parent_path());
    WriteBytes(ExpectedCache(p, 320), c.cache);
    auto bm = Thumbnail(PathToUtf8(p), 320);
    ASSERT_TRUE(bm.has_value()) << bm.error().Message();
    EXPECT_EQ(bm->Width, 30);
    EXPECT_EQ(bm->Height, 10);
    // 1216 bytes show that the bad file was replaced, not just passed over.
    EXPECT_EQ(ReadBytes(ExpectedCache(p, 320)).size(), 16u + 4 * 30 * 10);
  }
}

TEST_F(ThumbsTest, DecodesByContentThenByExtension) {
  const std::string png = SolidPNG(8, 4);
  const char* root = std::getenv("KAVRI_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "KAVRI_SOURCE_DIR is not set";
  // The GIF comes from the image module's test data, since the helpers here only make PNGs.
  const std::string gif = ReadBytes(fs::path(root) / "support/image/testdata/quad.gif");
  ASSERT_FALSE(gif.empty());
  // Content wins over a misleading name.
  for (auto [name, data] : {std::pair{"png-named.bmp", png}, std::pair{"gif-named.PNG", gif},
                            std::pair{"no-extension", png}}) {
    auto bm = Thumbnail(PathToUtf8(Image(name, data)), 320);
    EXPECT_TRUE(bm.has_value()) << name << ": " << bm.error().Message();
  }
  // "GIF" and "Bmp" also show that the extension's case is ignored. The last entry has its only
  // nearby dot in the folder name, which must not count as an extension.
  struct Failing {
    const char* name;
    bool unsupported;  // else the failure of the extension's decoder
  } failing[] = {
      {"junk.GIF", false}, {"junk.Bmp", false}, {"junk.webp", false}, {"junk.txt", true},
      {"junk.png", true},  {"junk", true},      {"dir.d/junk", true},
  };
  fs::create_directories(dir_.path() / "dir.d");
  for (const Failing& f : failing) {
    const std::string path = PathToUtf8(Image(f.name, "this is no image at all"));
    auto bm = Thumbnail(path, 320);
    ASSERT_FALSE(bm.has_value()) << f.name;
    const std::string prefix = "thumbs: decode " + path + ": ";
    EXPECT_TRUE(bm.error().Message().starts_with(prefix)) << bm.error().Message();
    if (f.unsupported) {
      EXPECT_EQ(bm.error().Message(), prefix + "unsupported image");
    } else {
      // The decoder's own error has to stay reachable through the wrapping, so callers can still
      // test for it.
      EXPECT_TRUE(support::Is(bm.error(), support::image::kErrUnknownFormat))
          << bm.error().Message();
    }
    // A failed decoding returns before the cache is written, so the next call tries the image
    // again.
    EXPECT_FALSE(fs::exists(ExpectedCache(path, 320))) << f.name;
  }
}

// A PNG header that declares 20000 × 20000 pixels: refused before any pixel
// memory is taken, whatever the extension says.
TEST_F(ThumbsTest, RefusesImagesAboveThePixelBound) {
  // The width and height start at byte 16 of a PNG, after the 8-byte signature and the header
  // chunk's length and type. 0x4e20 is 20000, big-endian. The chunk's checksum is not recomputed,
  // yet the size error is the one expected.
  std::string png = SolidPNG(1, 1);
  const char dims[8] = {0, 0, 0x4e, 0x20, 0, 0, 0x4e, 0x20};
  png.replace(16, 8, dims, 8);
  // The extension would otherwise choose the error: "huge.txt" would end as "unsupported image" if
  // the size error were not handled first.
  for (const char* name : {"huge.png", "huge.gif", "huge.txt"}) {
    auto bm = Thumbnail(PathToUtf8(Image(name, png)), 320);
    ASSERT_FALSE(bm.has_value()) << name;
    EXPECT_TRUE(support::Is(bm.error(), support::image::kErrTooLarge)) << bm.error().Message();
    EXPECT_TRUE(bm.error().Message().starts_with("thumbs: decode ")) << bm.error().Message();
  }
}

// RemoveCached builds the path with kDefaultSide only, so a thumbnail cached at another side
// outlives it.
TEST_F(ThumbsTest, RemoveCachedDropsOnlyThe320File) {
  const fs::path p = Image("sides.png", SolidPNG(500, 500));
  ASSERT_TRUE(Thumbnail(PathToUtf8(p), 320).has_value());
  ASSERT_TRUE(Thumbnail(PathToUtf8(p), 64).has_value());
  RemoveCached(PathToUtf8(p));
  EXPECT_FALSE(fs::exists(ExpectedCache(p, 320)));
  EXPECT_TRUE(fs::exists(ExpectedCache(p, 64)));
  RemoveCached(PathToUtf8(p));                        // already gone: ignored
  RemoveCached(PathToUtf8(dir_.path() / "nothing"));  // never cached: ignored
}

TEST_F(ThumbsTest, RelativeAndUncleanPathsShareTheCache) {
  const fs::path p = Image("same.png", SolidPNG(20, 20));
  // The folder has to exist: the cache key drops "sub/.." as text, but opening the image may walk
  // through the real directory.
  fs::create_directories(dir_.path() / "sub");
  ASSERT_TRUE(
      Thumbnail(PathToUtf8(dir_.path() / "." / "sub" / ".." / "same.png"), 320).has_value());
  EXPECT_TRUE(fs::exists(ExpectedCache(p, 320)));
}

}  // namespace
}  // namespace kavri::thumbs

/*
 * Tests the bitmap-to-PNG conversion mostly by decoding its output again and comparing pixels.
 * Fixture files are held against what other decoders make of them, while small blocks assembled by
 * DIB::bytes are held against pixels or error messages written out by hand. The limit tests use
 * sizes at and just past what is accepted. Because convert runs both the conversion and a PNG
 * decode, a pixel mismatch can arise in either step.
 */
#include "nodra/internal/platform/clipboard_dib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "nodra/internal/platform/clipboard_testutil.h"
#include "nodra/internal/platform/clipboardpng.h"
#include "nodra/internal/platform/platform.h"
#include "support/image/image.h"

namespace nodra::platform {
namespace {

// The RGBA pixels of DIBToPNG's output, decoded again.
support::Result<support::image::Image> convert(std::span<const uint8_t> dib) {
  auto png = DIBToPNG(dib);
  // The conversion's own error is passed on, so callers can print it. A PNG that fails to decode
  // is also recorded as a test failure here, whatever the caller then does with the result.
  if (!png) return support::Err(png.error());
  std::string_view view(reinterpret_cast<const char*>(png->data()), png->size());
  auto img = support::image::Decode(view);
  EXPECT_TRUE(img.has_value()) << "our PNG does not decode";
  return img;
}

// Files written by ImageMagick from testdata/clipboard/source.png, their
// 14-byte file header stripped as the clipboard holds them, against
// stb_image's decode of the whole file.
TEST(DIBToPNG, AgreesWithAnotherDecoderOnImageMagickFiles) {
  struct Case {
    const char* file;
    int tolerance;  // stb widens short channels by bit replication, we round
  };
  // Only the 5-6-5 file needs slack. A five-bit 3 becomes 24 by bit replication (3 << 3 | 3 >> 2)
  // and 25 by rounding. Four-bit channels agree exactly, since both ways amount to multiplying by
  // 17.
  const Case cases[] = {
      {"rgb24.bmp", 0},     {"pal8.bmp", 0},     {"pal4.bmp", 0},
      {"pal1.bmp", 0},      {"rgb565.bmp", 1},   {"argb4444.bmp", 0},
      {"argb32v5.bmp", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = ClipboardFixture(c.file);
    // subspan(14) below requires at least 14 bytes, so a missing or empty fixture has to stop the
    // test here.
    ASSERT_GT(file.size(), 14u);
    auto want = support::image::Decode(file);
    ASSERT_TRUE(want.has_value()) << want.error().Message();
    // The reference decode needs the file header, the conversion must not see it: the block starts
    // directly with the bitmap header.
    auto got = convert(AsBytes(file).subspan(14));
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    // Equal dimensions are asserted first, so that the byte loop compares the same pixel on both
    // sides and stays inside both buffers.
    ASSERT_EQ(got->width, want->width);
    ASSERT_EQ(got->height, want->height);
    for (size_t i = 0; i < got->rgba.size(); ++i) {
      ASSERT_LE(std::abs(int(got->rgba[i]) - int(want->rgba[i])), c.tolerance)
          << "byte " << i << " (pixel " << i / 4 << ", channel " << i % 4 << ")";
    }
  }
}

#ifndef _WIN32
// Pillow's RGBA decode of a fixture file (Debian's python3-pil); empty when
// Pillow refuses it.
std::string pillowRGBA(const std::string& name) {
  // Without the environment variable the path is relative to the current directory, which must
  // then be the source root.
  const char* root = std::getenv("KAVRI_SOURCE_DIR");
  const std::string path = std::string(root ? root : ".") +
                           "/nodra/internal/platform/testdata/clipboard/" + name;
  // The path reaches the script as an argument rather than as part of its text. Error output is
  // discarded, so a failed import or a refused file shows up as empty output.
  const std::string command =
      "/usr/bin/python3 -c 'import sys; from PIL import Image; "
      "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGBA\").tobytes())' '" +
      path + "' 2>/dev/null";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  // Appends by length, because raw pixels contain zero bytes. fread returns 0 at the end of the
  // stream, which ends the loop.
  for (size_t n; (n = fread(buf, 1, sizeof(buf), p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// The same files against Pillow's decoder (which has no 16-bit layout but
// 5-6-5 and 5-5-5 among the bit fields, so argb4444 stays with the test above).
TEST(DIBToPNG, AgreesWithPillowOnImageMagickFiles) {
  struct Case {
    const char* file;
    int tolerance;  // Pillow widens 5- and 6-bit channels by shifting, we round
  };
  // Shifting leaves the low bits at 0: a full five-bit 31 becomes 248 against our 255, a
  // difference of 7, and a full six-bit 63 becomes 252, a difference of 3. Hence 7 for the 5-6-5
  // file and exact agreement for the rest.
  const Case cases[] = {{"rgb24.bmp", 0}, {"pal8.bmp", 0},   {"pal4.bmp", 0},
                        {"pal1.bmp", 0},  {"rgb565.bmp", 7}, {"argb32v5.bmp", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string want = pillowRGBA(c.file);
    ASSERT_FALSE(want.empty()) << "no decode from Pillow (python3-pil missing?)";
    // The fixture string is a temporary that lives until the end of this statement. That is long
    // enough, as convert has finished reading the bytes by then.
    auto got = convert(AsBytes(ClipboardFixture(c.file)).subspan(14));
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    ASSERT_EQ(got->rgba.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      // char may be signed, so the byte goes through uint8_t first; otherwise 0xff could count as
      // -1.
      ASSERT_LE(std::abs(int(got->rgba[i]) - int(uint8_t(want[i]))), c.tolerance)
          << "byte " << i << " (pixel " << i / 4 << ", channel " << i % 4 << ")";
    }
  }
}
#endif

TEST(DIBToPNG, RefusesImageMagickFilesItCannotRead) {
  const std::string rle = ClipboardFixture("rle8.bmp");
  auto r = DIBToPNG(AsBytes(rle).subspan(14));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "clipboard bitmap is run-length encoded");
  // The block is longer than 40 bytes, so it gets past the first length check and is refused for
  // its header size, not as truncated.
  const std::string core = ClipboardFixture("core.bmp");  // 12-byte header
  r = DIBToPNG(AsBytes(core).subspan(14));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "clipboard bitmap header size 12 is unsupported");
}

// A bitmap block built field by field.
struct DIB {
  uint32_t headerSize = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint16_t planes = 1;
  uint16_t bits = 32;
  uint32_t compression = 0;
  // At 0 it cannot match the real pixel size, so DIBToPNG looks for the pixels right after the
  // header, masks and palette.
  uint32_t imageSize = 0;
  uint32_t colorsUsed = 0;
  // The header must be large enough for them: four masks end at byte 56. bytes() writes them by
  // index without growing the buffer.
  std::vector<uint32_t> headerMasks;  // written at offset 40 inside the header
  std::vector<uint32_t> after;        // words right after the header (masks, palette)
  std::vector<uint8_t> pixels;

  std::vector<uint8_t> bytes() const {
    // Starts as a zeroed header, so fields without a member read as 0. The fixed fields reach up
    // to byte 36, which headerSize must cover.
    std::vector<uint8_t> b(headerSize, 0);
    auto put = [&](size_t at, uint32_t v, int n) {
      // Writes the low byte first, as the bitmap format stores its numbers, whatever the byte
      // order of the machine.
      for (int k = 0; k < n; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    put(0, headerSize, 4);
    put(4, uint32_t(width), 4);
    // A negative height keeps its bit pattern: -2 is written as 0xfffffffe, and DIBToPNG reads it
    // back as a signed value.
    put(8, uint32_t(height), 4);
    put(12, planes, 2);
    put(14, bits, 2);
    put(16, compression, 4);
    put(20, imageSize, 4);
    put(32, colorsUsed, 4);
    for (size_t i = 0; i < headerMasks.size(); ++i) put(40 + 4 * i, headerMasks[i], 4);
    for (uint32_t w : after) {
      for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(w >> (8 * k)));
    }
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
  }
};

using RGBA = std::vector<uint8_t>;

TEST(DIBToPNG, Pixels) {
  struct Case {
    const char* name;
    DIB dib;
    RGBA want;  // rows top to bottom
  };
  // The pixel bytes form the word 0x40302010, so the masks pick red 0x30, green 0x20, blue 0x10
  // and alpha 0x40. A single alpha of 0x40 is neither 0 nor 255, which makes the PNG carry alpha.
  DIB v5{.headerSize = 124, .compression = 3,
         .headerMasks = {0xff0000, 0xff00, 0xff, 0xff000000}, .pixels = {0x10, 0x20, 0x30, 0x40}};
  DIB v5NoAlpha = v5;
  // The only pixel now has alpha 0, which counts as a bitmap written without alpha, so the result
  // is expected to be opaque.
  v5NoAlpha.pixels = {0x10, 0x20, 0x30, 0x00};
  // Masks that are not whole bytes, through the scaling path.
  DIB nibbles{.headerSize = 56, .compression = 3,
              .headerMasks = {0xf00, 0xf0, 0xf, 0xf000}, .pixels = {0x8f, 0x3c, 0, 0}};
  // The extra mask words a 124-byte header does not need, and an image size
  // that tells where the pixels are: read from the end.
  DIB extraWords{.headerSize = 124, .compression = 3, .imageSize = 4,
                 .headerMasks = {0xff0000, 0xff00, 0xff, 0},
                 .after = {0xff0000, 0xff00, 0xff},
                 .pixels = {0x01, 0x02, 0x03, 0x00}};
  // The nibbles pixel reads as 0x3c8f: red 0xc, green 0x8, blue 0xf and alpha 0x3, each scaled by
  // 255 / 15 = 17. Palette words are written as 0xRRGGBB, because their low byte comes first and
  // is blue. In the 1-bit case 0x40 is binary 01000000, so the three pixels use entries 0, 1 and
  // 0. The 16-bit word 0x4000 has 16 in its red field, which rounds to 132.
  const Case cases[] = {
      {"32-bit plain ignores the fourth byte",
       {.pixels = {0x10, 0x20, 0x30, 0x40}}, {0x30, 0x20, 0x10, 255}},
      // Rows of three: the first pixels go a word at a time, the last byte by
      // byte, for the usual masks and for others of whole bytes.
      {"32-bit plain, a row of three",
       {.width = 3, .pixels = {1, 2, 3, 0x40, 4, 5, 6, 0x40, 7, 8, 9, 0x40}},
       {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255}},
      {"red, green, blue masks, a row of three",
       {.width = 3, .compression = 3, .after = {0xff, 0xff00, 0xff0000},
        .pixels = {1, 2, 3, 0x40, 4, 5, 6, 0x40, 7, 8, 9, 0x40}},
       {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}},
      {"V5 with an alpha mask", v5, {0x30, 0x20, 0x10, 0x40}},
      {"alpha all zero is opaque", v5NoAlpha, {0x30, 0x20, 0x10, 255}},
      {"masks after a 40-byte header",
       {.compression = 3, .after = {0xff, 0xff00, 0xff0000}, .pixels = {1, 2, 3, 4}},
       {1, 2, 3, 255}},
      {"masks and alpha word after a 40-byte header",
       {.compression = 6, .after = {0xff, 0xff00, 0xff0000, 0xff000000}, .pixels = {1, 2, 3, 4}},
       {1, 2, 3, 4}},
      {"a 52-byte header has no alpha mask",
       {.headerSize = 52, .compression = 3, .headerMasks = {0xff0000, 0xff00, 0xff},
        .pixels = {1, 2, 3, 4}},
       {3, 2, 1, 255}},
      {"4-bit masks scaled", nibbles, {0xc * 17, 0x8 * 17, 0xf * 17, 0x3 * 17}},
      {"a zero mask reads as 0",
       {.headerSize = 56, .compression = 3, .headerMasks = {0, 0xff00, 0xff, 0},
        .pixels = {0x10, 0x20, 0x30, 0x40}},
       {0, 0x20, 0x10, 255}},
      {"pixels from the end", extraWords, {0x03, 0x02, 0x01, 255}},
      {"16-bit 0x7FFF is white", {.bits = 16, .pixels = {0xff, 0x7f, 0, 0}}, {255, 255, 255, 255}},
      {"16-bit five-bit 16 is 132", {.bits = 16, .pixels = {0x00, 0x40, 0, 0}}, {132, 0, 0, 255}},
      {"24-bit with padding",
       {.width = 2, .bits = 24, .pixels = {1, 2, 3, 4, 5, 6, 0xee, 0xee}},
       {3, 2, 1, 255, 6, 5, 4, 255}},
      {"4-bit colours-used 2, index 5 is black",
       {.width = 2, .bits = 4, .colorsUsed = 2, .after = {0x000000, 0x112233},
        .pixels = {0x15, 0, 0, 0}},
       {0x11, 0x22, 0x33, 255, 0, 0, 0, 255}},
      {"1-bit, high bit first",
       {.width = 3, .bits = 1, .after = {0xffffff, 0x0000ff}, .pixels = {0x40, 0, 0, 0}},
       {255, 255, 255, 255, 0, 0, 255, 255, 255, 255, 255, 255}},
      {"8-bit palette",
       {.bits = 8, .colorsUsed = 3, .after = {0, 0, 0xabcdef}, .pixels = {2, 0, 0, 0}},
       {0xab, 0xcd, 0xef, 255}},
      {"colours-used entries skipped for 24 bits",
       {.bits = 24, .colorsUsed = 1, .after = {0xdeadbeef}, .pixels = {1, 2, 3, 0}},
       {3, 2, 1, 255}},
      {"height +2 is bottom-up",
       {.height = 2, .bits = 24, .pixels = {1, 1, 1, 0, 2, 2, 2, 0}},
       {2, 2, 2, 255, 1, 1, 1, 255}},
      {"height -2 is top-down",
       {.height = -2, .bits = 24, .pixels = {1, 1, 1, 0, 2, 2, 2, 0}},
       {1, 1, 1, 255, 2, 2, 2, 255}},
  };
  for (const Case& c : cases) {
    auto img = convert(c.dib.bytes());
    ASSERT_TRUE(img.has_value()) << c.name << ": " << img.error().Message();
    // Comparing whole vectors also checks the pixel count, so a missing or surplus row fails as
    // well.
    EXPECT_EQ(img->rgba, c.want) << c.name;
  }
}

// DIBToPNG reports the first rule a block breaks, so the expected message depends on the order of
// its checks as well as on the block. Reordering them there can change which message a case gets.
TEST(DIBToPNG, Errors) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* want;
  };
  auto block = [](DIB d) { return d.bytes(); };
  // The full block has 44 bytes. Cut to 39, it is one byte short of the smallest accepted header.
  std::vector<uint8_t> short39 = block({.pixels = {1, 2, 3, 4}});
  short39.resize(39);
  // 100 bytes pass the 40-byte minimum but not the 124 that the header announces, so this reaches
  // the second length check.
  std::vector<uint8_t> cut124 = block({.headerSize = 124});
  cut124.resize(100);
  // The cases without pixels fail before any pixel is looked for. The cut-off cases miss by a
  // countable amount: three mask words where compression 6 needs four, three palette entries of
  // the four announced, one entry where 1 bit needs two, and 9 pixel bytes where 2 x 2 needs 16.
  const Case cases[] = {
      {"39 bytes", short39, "clipboard bitmap is truncated"},
      {"header 64", block({.headerSize = 64, .pixels = {1, 2, 3, 4}}),
       "clipboard bitmap header size 64 is unsupported"},
      {"shorter than its header", cut124, "clipboard bitmap is truncated"},
      {"two planes", block({.planes = 2, .pixels = {1, 2, 3, 4}}),
       "clipboard bitmap has invalid dimensions"},
      {"width 0", block({.width = 0}), "clipboard bitmap has invalid dimensions"},
      {"negative width", block({.width = -1}), "clipboard bitmap has invalid dimensions"},
      {"height 0", block({.height = 0}), "clipboard bitmap has invalid dimensions"},
      {"2 bits", block({.bits = 2, .pixels = {0, 0, 0, 0}}), "clipboard bitmap uses 2 bits per pixel"},
      {"RLE8", block({.bits = 8, .compression = 1}), "clipboard bitmap is run-length encoded"},
      {"RLE4", block({.bits = 4, .compression = 2}), "clipboard bitmap is run-length encoded"},
      {"24-bit masks", block({.bits = 24, .compression = 3}),
       "clipboard bitmap masks need 16 or 32 bits per pixel"},
      {"8-bit masks", block({.bits = 8, .compression = 6}),
       "clipboard bitmap masks need 16 or 32 bits per pixel"},
      {"compression 4", block({.compression = 4}), "clipboard bitmap compression 4 is unsupported"},
      {"masks cut off", block({.compression = 6, .after = {0xff, 0xff00, 0xff0000}}),
       "clipboard bitmap is truncated"},
      {"palette cut off", block({.bits = 8, .colorsUsed = 4, .after = {0, 0, 0}}),
       "clipboard bitmap is truncated"},
      {"full palette cut off", block({.bits = 1, .after = {0}}), "clipboard bitmap is truncated"},
      {"pixels cut off", block({.width = 2, .height = 2, .pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9}}),
       "clipboard bitmap pixels are truncated"},
  };
  for (const Case& c : cases) {
    auto r = DIBToPNG(c.bytes);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().Message(), c.want) << c.name;
  }
}

// Every image road keeps one limit: what is captured from a bitmap can be
// written back as PNG.
TEST(DIBToPNG, SizeLimits) {
  struct Case {
    int32_t width, height;
    bool taken;
  };
  // 8192 x 4096 is 33,554,432 pixels and still accepted; one more row is too many, whether the
  // height is positive or negative. The last two cases exceed the limit by one side alone.
  const Case cases[] = {{8192, 4096, true}, {8192, 4097, false}, {8192, -4097, false},
                        {1, 33'554'433, false}, {67'108'865, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // One bit per pixel keeps the accepted block small, about 4 MiB. Refused cases get no pixels
    // at all, which also shows that the limit is tested before the pixel length: otherwise they
    // would be reported as truncated.
    DIB d{.width = c.width, .height = c.height, .bits = 1, .after = {0, 0xffffff}};
    std::vector<uint8_t> b = d.bytes();
    // 8192 pixels take 1024 bytes, already a multiple of 4, so width / 8 is the full row size
    // without padding. The added zeros select palette entry 0.
    if (c.taken) b.resize(b.size() + size_t(c.width) / 8 * size_t(std::abs(c.height)));
    auto png = DIBToPNG(b);
    if (c.taken) {
      ASSERT_TRUE(png.has_value()) << png.error().Message();
      // The PNG made from the largest accepted bitmap must also pass the check on clipboard PNGs,
      // or a captured image could not be put back.
      EXPECT_TRUE(CheckClipboardPNG(*png).has_value());
    } else {
      ASSERT_FALSE(png.has_value());
      EXPECT_TRUE(support::Is(png.error(), kErrClipboardImageTooLarge)) << png.error().Message();
    }
  }
  // One byte past 128 MiB. The header size field reads 0 here, so the expected error also shows
  // that the length is tested before the header is read.
  std::vector<uint8_t> huge((size_t{128} << 20) + 1, 0);
  auto r = DIBToPNG(huge);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), kErrClipboardImageTooLarge));
}

}  // namespace
}  // namespace nodra::platform

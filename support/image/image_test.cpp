/*
 * Checks the image library from the outside: format detection, header reading, full and resized
 * decoding, and PNG encoding. Most tests load a small picture from testdata, run it through the
 * library and probe single pixels of the RGBA result. Others patch a real file's header or build a
 * broken file byte by byte, then check which error comes back. The helpers keep no state between
 * tests, and every result is asserted to hold a value before it is dereferenced.
 */
#include "support/image/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/image/fuzz.h"
#include "support/testutil/corpus.h"

namespace support::image {
namespace {

// Reads the whole file in binary mode, so no byte is translated. Without KAVRI_SOURCE_DIR the path
// is relative to the working directory. A missing file records a non-fatal failure and yields an
// empty string, so the calling test carries on and usually fails again further down.
std::string Fixture(const std::string& name) {
  const char* root = std::getenv("KAVRI_SOURCE_DIR");
  std::filesystem::path dir =
      root ? std::filesystem::path(root) / "support/image/testdata" : "support/image/testdata";
  std::ifstream in(dir / name, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The channels are widened to int so that a failed comparison prints numbers, not characters.
struct Rgba {
  int r, g, b, a;
};

// Rows are stored top to bottom at 4 bytes a pixel: (14, 10) in a 16 wide image starts at byte (10
// * 16 + 14) * 4 = 696. Nothing is bounds-checked, so the caller must know that x and y lie inside
// the image.
Rgba At(const Image& img, int x, int y) {
  const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// The fixtures are 16x12: red top left, green top right, blue bottom left and
// white (or, in quad.png, transparent) bottom right.
void ExpectQuad(const Image& img, int tolerance, bool transparent_corner) {
  // A fatal assertion here returns from this helper only; the calling test goes on with its next
  // case.
  ASSERT_EQ(img.width, 16);
  ASSERT_EQ(img.height, 12);
  // Guards the indexing in At, which trusts the buffer to match the dimensions.
  ASSERT_EQ(img.rgba.size(), 16u * 12 * 4);
  // The probes sit near the outer corners, away from the borders between quadrants where lossy
  // formats blend colours.
  struct Probe {
    int x, y;
    Rgba want;
  } probes[] = {
      {1, 1, {255, 0, 0, 255}},
      {14, 1, {0, 255, 0, 255}},
      {1, 10, {0, 0, 255, 255}},
      {14, 10, transparent_corner ? Rgba{0, 0, 0, 0} : Rgba{255, 255, 255, 255}},
  };
  for (const auto& p : probes) {
    Rgba got = At(img, p.x, p.y);
    EXPECT_NEAR(got.r, p.want.r, tolerance) << p.x << "," << p.y;
    EXPECT_NEAR(got.g, p.want.g, tolerance) << p.x << "," << p.y;
    EXPECT_NEAR(got.b, p.want.b, tolerance) << p.x << "," << p.y;
    // Alpha has to match exactly, even where the colours have some slack; only a transparent
    // corner under a non-zero tolerance is exempt.
    if (!(transparent_corner && p.want.a == 0 && tolerance > 0)) {
      EXPECT_EQ(got.a, p.want.a) << p.x << "," << p.y;
    }
  }
}

TEST(Image, DecodesEachFormatByContent) {
  struct Case {
    const char* file;
    Format format;
    // Largest difference allowed per colour channel: 0 where the format stores exact pixels, more
    // for the lossy files.
    int tolerance;
    bool transparent;
  } cases[] = {
      {"quad.png", Format::kPNG, 0, true},
      {"quad-opaque.png", Format::kPNG, 0, false},
      {"quad.jpg", Format::kJPEG, 12, false},
      {"quad.gif", Format::kGIF, 0, false},
      {"quad.bmp", Format::kBMP, 0, false},
      {"quad24.bmp", Format::kBMP, 0, false},
      {"quad-interlaced.png", Format::kPNG, 0, true},
      {"quad-16.png", Format::kPNG, 0, true},
      {"quad-palette.png", Format::kPNG, 0, true},
      {"quad-cmyk.jpg", Format::kJPEG, 16, false},
      {"quad-lossless.webp", Format::kWebP, 0, true},
      {"quad-lossy.webp", Format::kWebP, 12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string data = Fixture(c.file);
    EXPECT_EQ(DetectFormat(data), c.format);
    auto info = ReadInfo(data);
    // Fatal, because info is dereferenced next; it ends the whole test, so the remaining files are
    // not tried.
    ASSERT_TRUE(info.has_value()) << info.error().Message();
    EXPECT_EQ(info->width, 16);
    EXPECT_EQ(info->height, 12);
    auto img = Decode(data);
    ASSERT_TRUE(img.has_value()) << img.error().Message();
    ExpectQuad(*img, c.tolerance, c.transparent);
  }
}

TEST(Image, GifGivesItsFirstFrame) {
  auto img = Decode(Fixture("anim.gif"));
  ASSERT_TRUE(img.has_value()) << img.error().Message();
  ASSERT_EQ(img->width, 16);
  // Red 255 with blue 0 at this pixel identifies the expected frame.
  Rgba p = At(*img, 5, 5);
  EXPECT_EQ(p.r, 255);
  EXPECT_EQ(p.b, 0);
}

TEST(Image, UnknownAndDamagedData) {
  EXPECT_EQ(DetectFormat(""), Format::kUnknown);
  // Three letters are too short for a GIF signature, while two bytes are enough for BMP and three
  // for JPEG below.
  EXPECT_EQ(DetectFormat("GIF"), Format::kUnknown);
  EXPECT_EQ(DetectFormat("RIFF\x10\0\0\0WAVE"), Format::kUnknown);
  EXPECT_EQ(DetectFormat("BM"), Format::kBMP);
  EXPECT_EQ(DetectFormat("\xff\xd8\xff"), Format::kJPEG);

  // The explicit length keeps the embedded zero bytes, which a plain C string would end at.
  auto tiff = Decode(std::string("II*\0\x08\0\0\0", 8));
  ASSERT_FALSE(tiff.has_value());
  EXPECT_TRUE(Is(tiff.error(), kErrUnknownFormat));
  EXPECT_EQ(tiff.error().Message(), "image: unknown format");

  // A signature with nothing sensible behind it fails in the header reader.
  for (std::string bad :
       {std::string("\x89PNG\r\n\x1a\n", 8), std::string("\xff\xd8\xff\xe0"), std::string("GIF89a"),
        std::string("BMxx"), std::string("RIFF\x04\0\0\0WEBPVP8 ", 16)}) {
    auto r = Decode(bad);
    ASSERT_FALSE(r.has_value());
    // The signature was recognised, so the error must differ from the one for an unknown format.
    EXPECT_FALSE(Is(r.error(), kErrUnknownFormat));
    EXPECT_TRUE(r.error().Message().starts_with("image: ")) << r.error().Message();
  }

  // A truncated body fails in the decoder, not with a crash.
  std::string png = Fixture("quad.png");
  // The first half still holds the signature and the header, so the failure comes from reading
  // pixels. The view points into png, which therefore has to be a named string that outlives the
  // call.
  auto cut = Decode(std::string_view(png).substr(0, png.size() / 2));
  ASSERT_FALSE(cut.has_value());
  EXPECT_TRUE(cut.error().Message().starts_with("image: decode png: ")) << cut.error().Message();
}

// Overwrites four existing bytes, most significant first; s must already reach at + 4. 20000 is
// 0x4E20 and becomes 00 00 4E 20.
void PutBE32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
void PutBE16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v);
}
// Least significant byte first: 60000 is 0xEA60 and becomes 60 EA.
void PutLE16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
void PutLE32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// Real files with their declared dimensions raised above the bound: each is
// refused from the header, before the decoder would allocate gigabytes.
TEST(Image, RefusesHugeDeclaredDimensions) {
  std::string png = Fixture("quad.png");
  // The 8 byte signature, the chunk length and the chunk type come first, hence offset 16. The
  // chunk's CRC is left stale, so the size must be readable without a matching checksum.
  PutBE32(png, 16, 20000);  // IHDR width
  PutBE32(png, 20, 20000);  // IHDR height

  std::string gif = Fixture("quad.gif");
  // The width and height of the logical screen follow the 6 byte signature.
  PutLE16(gif, 6, 60000);
  PutLE16(gif, 8, 60000);

  std::string bmp = Fixture("quad24.bmp");
  // The 14 byte file header and the 4 byte size of the info header precede the width.
  PutLE32(bmp, 18, 30000);
  PutLE32(bmp, 22, 30000);

  std::string jpg = Fixture("quad.jpg");
  // Finds the baseline frame header. After the 2 byte marker come a 2 byte length and a 1 byte
  // precision, which puts the height at +5 and the width at +7.
  size_t sof = jpg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  PutBE16(jpg, sof + 5, 60000);  // height
  PutBE16(jpg, sof + 7, 60000);  // width

  // VP8L: 14 bits of width-1 and 14 bits of height-1 after the 0x2f signature.
  std::string webp = Fixture("quad-lossless.webp");
  // The offsets below hold only when the VP8L chunk comes directly after the 12 byte RIFF header:
  // tag at 12, size at 16, signature at 20, dimension bits from 21.
  ASSERT_EQ(webp.substr(12, 4), "VP8L");
  // The casts to uint8_t stop bytes above 0x7f from being sign-extended, and the top byte is made
  // unsigned before its shift so that it cannot reach the sign bit of an int.
  uint32_t bits = static_cast<uint8_t>(webp[21]) | static_cast<uint8_t>(webp[22]) << 8 |
                  static_cast<uint8_t>(webp[23]) << 16 |
                  static_cast<uint32_t>(static_cast<uint8_t>(webp[24])) << 24;
  // Keeps the top four bits and sets both 14 bit fields to 16383, which means 16384 x 16384, about
  // 268 million pixels.
  bits = (bits & ~0x0fffffffu) | 16383u | 16383u << 14;
  PutLE32(webp, 21, bits);

  struct Case {
    const char* name;
    std::string data;
    int width, height;
  } cases[] = {
      {"png", png, 20000, 20000},  {"gif", gif, 60000, 60000},   {"bmp", bmp, 30000, 30000},
      {"jpeg", jpg, 60000, 60000}, {"webp", webp, 16384, 16384},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reading the header still succeeds and reports the huge size; only Decode applies the limit.
    // 60000 x 60000 is 3.6 billion, more than a signed 32 bit int holds, so the check also needs
    // wider arithmetic.
    auto info = ReadInfo(c.data);
    ASSERT_TRUE(info.has_value()) << info.error().Message();
    EXPECT_EQ(info->width, c.width);
    EXPECT_EQ(info->height, c.height);
    auto r = Decode(c.data);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(Is(r.error(), kErrTooLarge));
    EXPECT_EQ(
        r.error().Message(),
        fmt::format("image: {}x{} is above the limit of 100000000 pixels", c.width, c.height));
  }
}

TEST(Image, EncodePNGRoundTrips) {
  Image img;
  img.width = 3;
  img.height = 2;
  // Each channel follows its own pattern, so swapped channels show up, and alpha runs from 100 to
  // 105, so dropped or premultiplied alpha does too. The last pixel is 200, 250, 5, 105.
  for (int i = 0; i < 6; ++i) {
    img.rgba.insert(img.rgba.end(), {static_cast<uint8_t>(i * 40), static_cast<uint8_t>(255 - i),
                                     static_cast<uint8_t>(i), static_cast<uint8_t>(100 + i)});
  }
  auto png = EncodePNG(img);
  ASSERT_TRUE(png.has_value()) << png.error().Message();
  EXPECT_EQ(DetectFormat(*png), Format::kPNG);
  auto back = Decode(*png);
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(back->width, 3);
  EXPECT_EQ(back->height, 2);
  EXPECT_EQ(back->rgba, img.rgba);

  // Every fixture survives a decode, encode, decode cycle unchanged.
  for (const char* f : {"quad.png", "quad.jpg", "quad.gif", "quad.bmp", "quad-lossy.webp"}) {
    SCOPED_TRACE(f);
    // The comparison is between two decodes, so lossy sources must match exactly as well: PNG adds
    // no loss of its own.
    auto a = Decode(Fixture(f));
    ASSERT_TRUE(a.has_value());
    auto enc = EncodePNG(*a);
    ASSERT_TRUE(enc.has_value());
    auto b = Decode(*enc);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(a->rgba, b->rgba);
  }
}

TEST(Image, EncodePNGRejectsBadImages) {
  EXPECT_FALSE(EncodePNG(Image{}).has_value());
  // A 2 x 2 image needs 16 bytes; this buffer is one short.
  Image short_buffer{2, 2, std::vector<uint8_t>(15)};
  auto r = EncodePNG(short_buffer);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "image: encode png: pixel buffer does not match the dimensions");
}


// ---------------------------------------------------------------- hostile inputs

uint32_t Crc32(std::string_view bytes) {
  // The CRC-32 that PNG uses, worked out bit by bit: it starts from all ones and is complemented
  // at the end.
  uint32_t c = 0xffffffffu;
  for (unsigned char b : bytes) {
    c ^= b;
    // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
  }
  return ~c;
}

std::string BE32(uint32_t v) {
  std::string s(4, '\0');
  PutBE32(s, 0, v);
  return s;
}

// A PNG chunk with its true CRC.
std::string Chunk(std::string_view type, std::string_view body) {
  // The CRC covers the type and the body but not the length, and the length counts the body alone.
  std::string typed = std::string(type) + std::string(body);
  return BE32(static_cast<uint32_t>(body.size())) + typed + BE32(Crc32(typed));
}

std::string PngSignature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

// IHDR of a 9x5, 8-bit RGBA, non-interlaced image.
std::string Ihdr9x5() {
  // The body is 4 + 4 + 5 = 13 bytes. The last five are bit depth 8, colour type 6, then zero for
  // compression, filter and interlacing; the explicit length keeps those zeros.
  return Chunk("IHDR", BE32(9) + BE32(5) + std::string("\x08\x06\x00\x00\x00", 5));
}

// SOI, one DHT whose 16 counts of 17 declare 272 codes (a table holds at most
// 256), SOF0 of a 1x1 grey image, EOI: 310 bytes.
std::string JpegOverfullHuffmanTable() {
  std::string j("\xff\xd8", 2);
  j += std::string("\xff\xc4\x01\x23\x00", 5);  // length 291, class 0, table 0
  j += std::string(16, '\x11');
  // All 272 symbols are present, and 2 + 1 + 16 + 272 gives the declared 291, so the segment is
  // complete and only its counts are wrong.
  j += std::string(272, '\x00');
  j += std::string("\xff\xc0\x00\x0b\x08\x00\x01\x00\x01\x01\x01\x11\x00", 13);
  j += std::string("\xff\xd9", 2);
  return j;
}

// Inputs that once crashed, overran a table or allocated gigabytes: each is
// now refused with an error of the format's decoder.
TEST(Image, RefusesHostileInputs) {
  struct Case {
    const char* name;
    std::string data;
    size_t size;  // 0: not checked
    const char* prefix;
  } cases[] = {
      // The IDAT length has its top bit set.
      {"idat-length-top-bit", PngSignature() + Ihdr9x5() + BE32(0x80000000u) + "IDAT", 0,
       "image: decode png: "},
      // A second IDAT declares about 1 GiB that is not there.
      {"second-idat-1gib",
       PngSignature() + Ihdr9x5() + Chunk("IDAT", "x") + BE32(0x40000000u) + "IDAT", 54,
       "image: decode png: "},
      {"overfull-huffman-table", JpegOverfullHuffmanTable(), 310, "image: decode jpeg: "},
      // A tEXt chunk declares 520 MB that are not there.
      {"text-chunk-declares-520mb", Fixture("fuzz/png_fuzz/text-chunk-declares-520mb"), 0,
       "image: decode png: "},
      // 309 bytes declaring 16 x 1048588 pixels.
      {"short-bmp", Fixture("fuzz/bmp_fuzz/short-file-declares-1m-rows"), 309,
       "image: decode bmp: pixel data is cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Pins the length of inputs whose exact bytes matter. The second IDAT case is 8 for the
    // signature, 25 for IHDR, 13 for the first IDAT and 8 for the bare chunk head, 54 in all.
    if (c.size != 0) {
      EXPECT_EQ(c.data.size(), c.size);
    }
    auto full = Decode(c.data);
    ASSERT_FALSE(full.has_value());
    EXPECT_TRUE(full.error().Message().starts_with(c.prefix)) << full.error().Message();
    // Asking for a tiny output must not get round the checks: both entry points have to give the
    // same message.
    auto fitted = DecodeNearest(c.data, [](int, int) { return Size{4, 4}; });
    ASSERT_FALSE(fitted.has_value());
    EXPECT_EQ(fitted.error().Message(), full.error().Message());
  }
}

// ---------------------------------------------------------------- DecodeNearest

// Without a reduction in the decoder, DecodeNearest is exactly the
// nearest-neighbour sampling of the full decode, whether it shrinks, keeps or
// enlarges.
TEST(Image, DecodeNearestSamplesTheFullDecode) {
  const char* files[] = {"quad.png",   "quad-interlaced.png", "quad-16.png", "quad-palette.png",
                         "quad.gif",   "quad.bmp",            "quad24.bmp",  "quad-lossless.webp",
                         "quad-lossy.webp"};
  // In turn: uneven shrinking, the same size, a single pixel, one row, and an enlargement that is
  // no whole multiple.
  const Size sizes[] = {{5, 3}, {16, 12}, {1, 1}, {16, 1}, {33, 25}};
  for (const char* f : files) {
    const std::string data = Fixture(f);
    auto full = Decode(data);
    ASSERT_TRUE(full.has_value()) << f;
    for (Size want : sizes) {
      SCOPED_TRACE(fmt::format("{} at {}x{}", f, want.width, want.height));
      int seen_w = 0, seen_h = 0;
      auto got = DecodeNearest(data, [&](int w, int h) {
        seen_w = w;
        seen_h = h;
        return want;
      });
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(seen_w, 16);
      EXPECT_EQ(seen_h, 12);
      ASSERT_EQ(got->width, want.width);
      ASSERT_EQ(got->height, want.height);
      ASSERT_EQ(got->rgba.size(), static_cast<size_t>(want.width) * want.height * 4);
      for (int y = 0; y < want.height; ++y) {
        for (int x = 0; x < want.width; ++x) {
          Rgba a = At(*got, x, y);
          // Integer division rounds down: at 5 wide, column 4 reads source column 16 * 4 / 5 = 12.
          // As x stays below the width, the result never passes 15.
          Rgba b = At(*full, 16 * x / want.width, 12 * y / want.height);
          ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << x << "," << y;
        }
      }
    }
  }
}

// JPEG is reduced in the DCT first: the colours of the quadrants survive, and
// `fit` still sees the full dimensions.
TEST(Image, DecodeNearestReducesJpegInTheDct) {
  for (const char* f : {"quad-320.jpg", "quad-320-progressive.jpg"}) {
    // The widths are an eighth, a quarter, a half, a twentieth and the whole of 320. An 8 x 8 DCT
    // block cannot shrink below one sample, so 16 wide needs further sampling afterwards.
    for (Size want : {Size{40, 30}, Size{80, 60}, Size{160, 120}, Size{16, 12}, Size{320, 240}}) {
      SCOPED_TRACE(fmt::format("{} at {}x{}", f, want.width, want.height));
      int seen_w = 0;
      auto got = DecodeNearest(Fixture(f), [&](int w, int) {
        seen_w = w;
        return want;
      });
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(seen_w, 320);
      ASSERT_EQ(got->width, want.width);
      ASSERT_EQ(got->height, want.height);
      const int w = want.width, h = want.height;
      // Probes lie an eighth of the way in from each edge, so they scale with the output: at 40 x
      // 30 they are (5, 3), (34, 3), (5, 26) and (34, 26).
      struct Probe {
        int x, y;
        Rgba want;
      } probes[] = {{w / 8, h / 8, {255, 0, 0, 255}},
                    {w - 1 - w / 8, h / 8, {0, 255, 0, 255}},
                    {w / 8, h - 1 - h / 8, {0, 0, 255, 255}},
                    {w - 1 - w / 8, h - 1 - h / 8, {255, 255, 255, 255}}};
      for (const auto& p : probes) {
        Rgba px = At(*got, p.x, p.y);
        EXPECT_NEAR(px.r, p.want.r, 12) << p.x << "," << p.y;
        EXPECT_NEAR(px.g, p.want.g, 12) << p.x << "," << p.y;
        EXPECT_NEAR(px.b, p.want.b, 12) << p.x << "," << p.y;
        EXPECT_EQ(px.a, 255);
      }
    }
  }
}

TEST(Image, DecodeNearestRefusesBadOutputSizes) {
  // Zero in either direction, negative, and 400 million pixels, four times the limit that Decode
  // reports. The callback's answer is thus checked like any other input.
  for (Size bad : {Size{0, 5}, Size{5, 0}, Size{-1, -1}, Size{20000, 20000}}) {
    for (const char* f : {"quad.png", "quad.jpg", "quad.gif"}) {
      SCOPED_TRACE(fmt::format("{} at {}x{}", f, bad.width, bad.height));
      auto got = DecodeNearest(Fixture(f), [&](int, int) { return bad; });
      ASSERT_FALSE(got.has_value());
      EXPECT_NE(got.error().Message().find("invalid output size"), std::string::npos)
          << got.error().Message();
    }
  }
}

// The fuzz targets' committed corpora (seeds and every input a fuzzer found)
// replayed through the targets' own body; under the sanitizer build a
// regression shows as a report here.
TEST(Image, ReplaysTheFuzzCorpora) {
  struct Target {
    const char* name;
    Format format;
  } targets[] = {{"png_fuzz", Format::kPNG},
                 {"jpeg_fuzz", Format::kJPEG},
                 {"gif_fuzz", Format::kGIF},
                 {"bmp_fuzz", Format::kBMP},
                 {"webp_fuzz", Format::kWebP}};
  for (const auto& t : targets) {
    const int inputs = testutil::ReplayCorpus(
        std::string("support/image/testdata/fuzz/") + t.name,
        [&](std::string_view bytes) { FuzzDecode(bytes, t.format); });
    // A wrong or empty directory would otherwise replay nothing and pass.
    EXPECT_GT(inputs, 0) << t.name;
  }
}

}  // namespace
}  // namespace support::image

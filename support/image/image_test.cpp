#include "support/image/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace support::image {
namespace {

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

struct Rgba {
  int r, g, b, a;
};

Rgba At(const Image& img, int x, int y) {
  const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// The fixtures are 16x12: red top left, green top right, blue bottom left and
// white (or, in quad.png, transparent) bottom right.
void ExpectQuad(const Image& img, int tolerance, bool transparent_corner) {
  ASSERT_EQ(img.width, 16);
  ASSERT_EQ(img.height, 12);
  ASSERT_EQ(img.rgba.size(), 16u * 12 * 4);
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
    if (!(transparent_corner && p.want.a == 0 && tolerance > 0)) {
      EXPECT_EQ(got.a, p.want.a) << p.x << "," << p.y;
    }
  }
}

TEST(Image, DecodesEachFormatByContent) {
  struct Case {
    const char* file;
    Format format;
    int tolerance;
    bool transparent;
  } cases[] = {
      {"quad.png", Format::kPNG, 0, true},
      {"quad-opaque.png", Format::kPNG, 0, false},
      {"quad.jpg", Format::kJPEG, 12, false},
      {"quad.gif", Format::kGIF, 0, false},
      {"quad.bmp", Format::kBMP, 0, false},
      {"quad24.bmp", Format::kBMP, 0, false},
      {"quad-lossless.webp", Format::kWebP, 0, true},
      {"quad-lossy.webp", Format::kWebP, 12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string data = Fixture(c.file);
    EXPECT_EQ(DetectFormat(data), c.format);
    auto info = ReadInfo(data);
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
  Rgba p = At(*img, 5, 5);
  EXPECT_EQ(p.r, 255);
  EXPECT_EQ(p.b, 0);
}

TEST(Image, UnknownAndDamagedData) {
  EXPECT_EQ(DetectFormat(""), Format::kUnknown);
  EXPECT_EQ(DetectFormat("GIF"), Format::kUnknown);
  EXPECT_EQ(DetectFormat("RIFF\x10\0\0\0WAVE"), Format::kUnknown);
  EXPECT_EQ(DetectFormat("BM"), Format::kBMP);
  EXPECT_EQ(DetectFormat("\xff\xd8\xff"), Format::kJPEG);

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
    EXPECT_FALSE(Is(r.error(), kErrUnknownFormat));
    EXPECT_TRUE(r.error().Message().starts_with("image: ")) << r.error().Message();
  }

  // A truncated body fails in the decoder, not with a crash.
  std::string png = Fixture("quad.png");
  auto cut = Decode(std::string_view(png).substr(0, png.size() / 2));
  ASSERT_FALSE(cut.has_value());
  EXPECT_TRUE(cut.error().Message().starts_with("image: decode png: ")) << cut.error().Message();
}

void PutBE32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
void PutBE16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v);
}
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
  PutBE32(png, 16, 20000);  // IHDR width
  PutBE32(png, 20, 20000);  // IHDR height

  std::string gif = Fixture("quad.gif");
  PutLE16(gif, 6, 60000);
  PutLE16(gif, 8, 60000);

  std::string bmp = Fixture("quad24.bmp");
  PutLE32(bmp, 18, 30000);
  PutLE32(bmp, 22, 30000);

  std::string jpg = Fixture("quad.jpg");
  size_t sof = jpg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  PutBE16(jpg, sof + 5, 60000);  // height
  PutBE16(jpg, sof + 7, 60000);  // width

  // VP8L: 14 bits of width-1 and 14 bits of height-1 after the 0x2f signature.
  std::string webp = Fixture("quad-lossless.webp");
  ASSERT_EQ(webp.substr(12, 4), "VP8L");
  uint32_t bits = static_cast<uint8_t>(webp[21]) | static_cast<uint8_t>(webp[22]) << 8 |
                  static_cast<uint8_t>(webp[23]) << 16 |
                  static_cast<uint32_t>(static_cast<uint8_t>(webp[24])) << 24;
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
  Image short_buffer{2, 2, std::vector<uint8_t>(15)};
  auto r = EncodePNG(short_buffer);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "image: encode png: pixel buffer does not match the dimensions");
}

}  // namespace
}  // namespace support::image

/*
 * Holds the clipboard PNG functions to independent readers: the header check to libpng, the
 * encoder to a decoder and pngcheck, the bitmap conversion to compositing by hand, and the direct
 * decoder to the libpng one. Two ways of making input run through it. Small files from stb are
 * damaged in place by a table of mutations for the header check, while Made and make build a file
 * from its filtered lines up for the two decoders. Damage to the header must be followed by a new
 * checksum when the test is about the damaged field itself, since a wrong checksum is refused on
 * its own account.
 */
#include "nodra/internal/platform/clipboardpng.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "nodra/internal/platform/clipboard_dib.h"
#include "nodra/internal/platform/clipboard_testutil.h"
#include "nodra/internal/platform/platform.h"
#include "support/image/image.h"
#include "support/testutil/tempdir.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace nodra::platform {
namespace {

// stb turns comp 1, 2, 3, 4 into colour types 0, 4, 2, 6, so the callers get the non-palette kinds
// of header without writing one by hand. The pixel values wrap modulo 256 and are the same on
// every run.
std::vector<uint8_t> encode(int w, int h, int comp) {
  std::vector<uint8_t> pixels(size_t(w) * h * comp);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        auto* b = static_cast<uint8_t*>(data);
        // Appending keeps the output right however many pieces the writer hands over.
        o->insert(o->end(), b, b + size);
      },
      &out, w, h, comp, pixels.data(), w * comp);
  return out;
}

// The checksum of the header chunk, written after its data.
uint32_t crc(const uint8_t* p, size_t n) {
  // The bitwise CRC-32 that PNG uses: register preset to ones, low bit first, and inverted at the
  // end. A PNG checksum covers the chunk's type and data but not its length, so callers pass a
  // range that starts at the type.
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xffffffffu;
}
// PNG integers are big-endian; each assignment keeps just the low 8 bits of the shifted value.
void put32(uint8_t* p, uint32_t v) {
  p[0] = v >> 24;
  p[1] = v >> 16;
  p[2] = v >> 8;
  p[3] = v;
}
// Offsets in the file: signature 0..7, IHDR length 8, type 12, data 16..28,
// checksum 29.
constexpr size_t kIHDRData = 16;
void fixChecksum(std::vector<uint8_t>& png) {
  // Covers the 4 type bytes at offset 12 and the 13 data bytes after them, 17 in all, and writes
  // the result at 16 + 13 = 29. It takes the header to have its regular length whatever the length
  // field says.
  put32(png.data() + kIHDRData + 13, crc(png.data() + 12, 4 + 13));
}

// What libpng's png_read_info makes of the bytes, with the user limits on
// width and height raised to the format's own, so that only the format
// decides.
struct LibpngVerdict {
  // Stays false when libpng jumps out with an error, because it is set after png_read_info has
  // returned.
  bool ok = false;
  std::string error;
  std::string warnings;  // png_check_IHDR names the field in a warning first
  uint32_t width = 0, height = 0;
};

// The read position over borrowed bytes; the vector must outlive the libpng reader that uses it.
struct Reader {
  const std::vector<uint8_t>* data;
  size_t at = 0;
};

// Both callbacks get the verdict through libpng's error pointer. The error one must not return to
// libpng, so it stores the text and then jumps; the warning one returns, so warnings pile up
// before a possible error.
LibpngVerdict libpngReadInfo(const std::vector<uint8_t>& data) {
  LibpngVerdict v;
  png_structp png = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, &v,
      [](png_structp p, png_const_charp msg) {
        static_cast<LibpngVerdict*>(png_get_error_ptr(p))->error = msg;
        png_longjmp(p, 1);
      },
      [](png_structp p, png_const_charp msg) {
        static_cast<LibpngVerdict*>(png_get_error_ptr(p))->warnings += std::string(msg) + "\n";
      });
  png_infop info = png_create_info_struct(png);
  Reader r{&data};
  png_set_read_fn(png, &r, [](png_structp p, png_bytep out, png_size_t n) {
    auto* rd = static_cast<Reader*>(png_get_io_ptr(p));
    // `at` never passes the size, so the subtraction cannot wrap. A short read is an error and not
    // a partial copy, which is how files cut off in the header fail here.
    if (rd->data->size() - rd->at < n) png_error(p, "Read Error");
    std::memcpy(out, rd->data->data() + rd->at, n);
    rd->at += n;
  });
  // Libpng's default limit is a million per side, which would refuse 33'554'432 x 1 although its
  // pixel count is exactly what the clipboard check still allows.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  // The first return is 0 and runs the body; an error inside png_read_info comes back here with a
  // nonzero value and skips it. Either way control reaches the destroy call below.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_read_info(png, info);
    v.ok = true;
    v.width = png_get_image_width(png, info);
    v.height = png_get_image_height(png, info);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return v;
}

// A width or height beyond 2^31 - 1 fails libpng's integer read; zero or
// out-of-range dimensions fail its header check, which names the field in a
// warning before the error.
bool dimensionError(const LibpngVerdict& v) {
  if (v.error == "PNG unsigned integer out of range") return true;
  // The same error text also covers a bad depth, colour type or method, so the warnings have to
  // tell whether a dimension was at fault.
  return v.error == "Invalid IHDR data" && (v.warnings.find("width") != std::string::npos ||
                                            v.warnings.find("height") != std::string::npos);
}

// A named change made in place to a copy of an encoded file; the name goes into the failure trace.
struct Mutation {
  std::string name;
  std::function<void(std::vector<uint8_t>&)> apply;
};

// The table has 1 + 8 + 24 + 64 + 9 + 5 + 5 = 116 entries. Each works on fixed header offsets, so
// it needs a file that starts with a signature and a regular 13-byte IHDR.
std::vector<Mutation> mutations() {
  std::vector<Mutation> m;
  m.push_back({"as written", [](auto&) {}});
  for (size_t i = 0; i < 8; ++i) {
    // Flipping a bit, unlike storing a constant, is sure to change the byte whatever it was.
    m.push_back({"signature byte " + std::to_string(i), [i](auto& p) { p[i] ^= 0x20; }});
  }
  // Sizes around both limits: 8192 x 4096 is exactly 33'554'432 pixels and passes, 8192 x 4097 and
  // 5793 x 5793 (33'558'849) are just above. 0x7fffffff is the largest side the format allows and
  // 0x80000000 the first it does not.
  struct Dim {
    uint32_t w, h;
  } dims[] = {{0, 5},          {5, 0},          {1, 1},          {8192, 4096},
              {8192, 4097},    {4096, 8193},    {33'554'432, 1}, {1, 33'554'433},
              {0x7fffffff, 1}, {0x80000000, 1}, {1, 0xffffffff}, {5793, 5793}};
  for (auto d : dims) {
    // Without the new checksum the same sizes must fail as a damaged header and not as too large,
    // which pins the order of the two checks.
    for (bool fix : {true, false}) {
      m.push_back({"size " + std::to_string(d.w) + "x" + std::to_string(d.h) +
                       (fix ? "" : " without checksum"),
                   [d, fix](auto& p) {
                     put32(p.data() + kIHDRData, d.w);
                     put32(p.data() + kIHDRData + 4, d.h);
                     if (fix) fixChecksum(p);
                   }});
    }
  }
  // All pairs of these depths and colour types, legal or not. Colour type 3 fails at every depth,
  // since the stb files carry no palette chunk before their image data.
  for (int depth : {0, 1, 2, 3, 4, 8, 16, 32}) {
    for (int color : {0, 1, 2, 3, 4, 5, 6, 7}) {
      m.push_back({"depth " + std::to_string(depth) + " color " + std::to_string(color),
                   [depth, color](auto& p) {
                     p[kIHDRData + 8] = static_cast<uint8_t>(depth);
                     p[kIHDRData + 9] = static_cast<uint8_t>(color);
                     fixChecksum(p);
                   }});
    }
  }
  // Interlace 1 is the one legal value among these nine, so that entry must be accepted; the check
  // reads no pixels, so it does not matter that the data is not interlaced.
  for (int at : {10, 11, 12}) {  // compression, filter, interlace
    for (int value : {1, 2, 255}) {
      m.push_back(
          {"byte " + std::to_string(at) + " = " + std::to_string(value), [at, value](auto& p) {
             p[kIHDRData + at] = static_cast<uint8_t>(value);
             fixChecksum(p);
           }});
    }
  }
  // Just the length field changes and no byte moves, so a reader that believes it looks for the
  // checksum one byte early or, in the next entry, one byte late.
  m.push_back({"header length 12", [](auto& p) { put32(p.data() + 8, 12); }});
  m.push_back({"header length 14", [](auto& p) { put32(p.data() + 8, 14); }});
  m.push_back({"header type ihdr", [](auto& p) { p[12] = 'i'; }});
  m.push_back({"header type IDAT", [](auto& p) { std::memcpy(p.data() + 12, "IDAT", 4); }});
  m.push_back({"checksum flipped", [](auto& p) { p[kIHDRData + 13] ^= 1; }});
  // The cuts fall after the signature, after the length field, after the width, before the last
  // data byte (offset 28) and before the last checksum byte (offset 32).
  for (size_t keep : {8, 12, 20, 28, 32}) {
    m.push_back({"cut to " + std::to_string(keep), [keep](auto& p) { p.resize(keep); }});
  }
  return m;
}

// Libpng's verdict picks the expected one: a header it reads must pass or be too large, and a
// header it refuses must give the kind of error that matches its reason.
TEST(CheckClipboardPNGTest, AgreesWithLibpng) {
  int checked = 0;
  for (int comp : {1, 2, 3, 4}) {
    const std::vector<uint8_t> original = encode(3, 2, comp);
    ASSERT_FALSE(original.empty());
    for (const auto& m : mutations()) {
      SCOPED_TRACE("comp " + std::to_string(comp) + ", " + m.name);
      std::vector<uint8_t> png = original;
      m.apply(png);
      support::Status ours = CheckClipboardPNG(png);
      LibpngVerdict theirs = libpngReadInfo(png);
      ++checked;
      if (theirs.ok) {
        // Both sides can be near 2^31, so the product needs 64 bits.
        const int64_t pixels = int64_t{theirs.width} * theirs.height;
        if (pixels <= kMaxClipboardImagePixels) {
          EXPECT_TRUE(ours.has_value()) << ours.error().Message();
        } else {
          ASSERT_FALSE(ours.has_value());
          EXPECT_TRUE(ours.error().SameAs(kErrClipboardImageTooLarge)) << ours.error().Message();
        }
        continue;
      }
      ASSERT_FALSE(ours.has_value()) << "libpng: " << theirs.error;
      const support::Error& e = ours.error();
      // The signature is compared first because a damaged one must give the bare error, whatever
      // else is wrong with the file.
      if (png.size() < 8 || std::memcmp(png.data(), original.data(), 8) != 0) {
        EXPECT_TRUE(e.SameAs(kErrClipboardImageNotPNG)) << e.Message();
      } else if (dimensionError(theirs)) {
        EXPECT_TRUE(e.SameAs(kErrClipboardImageTooLarge)) << e.Message() << " / " << theirs.error;
      } else {
        // Is without SameAs means the error wraps the not-a-PNG one and adds a cause, which sets a
        // broken header apart from a missing signature.
        EXPECT_TRUE(support::Is(e, kErrClipboardImageNotPNG) && !e.SameAs(kErrClipboardImageNotPNG))
            << e.Message() << " / " << theirs.error;
        EXPECT_TRUE(e.Message().starts_with("clipboard image is not a PNG: ")) << e.Message();
      }
    }
  }
  // 116 mutations times 4 channel counts make 464; the bound catches a table that has lost a large
  // part of its entries.
  EXPECT_GT(checked, 400);
}

TEST(CheckClipboardPNGTest, Outcomes) {
  std::vector<uint8_t> small = encode(2, 2, 4);
  // One byte above the limit behind a valid PNG start, so the size alone can be the reason for the
  // refusal.
  std::vector<uint8_t> huge(kMaxClipboardPNGBytes + 1, 0);
  std::copy(small.begin(), small.end(), huge.begin());
  std::vector<uint8_t> at_limit = small;
  at_limit.resize(kMaxClipboardPNGBytes);  // trailing bytes after IEND are not looked at
  std::vector<uint8_t> palette = small;
  // Depth 8 is legal for a palette image, so with the checksum renewed the absent PLTE chunk is
  // all that is left to complain about.
  palette[kIHDRData + 9] = 3;
  fixChecksum(palette);
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    std::string message;  // "" for no error
  } cases[] = {
      {"empty", {}, "clipboard holds no image"},
      {"above 32 MiB", huge, "clipboard image is too large"},
      {"32 MiB", at_limit, ""},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, "clipboard image is not a PNG"},
      {"signature only",
       {small.begin(), small.begin() + 8},
       "clipboard image is not a PNG: unexpected EOF"},
      {"palette without PLTE", palette,
       "clipboard image is not a PNG: png: invalid format: missing palette"},
      {"valid", small, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::Status s = CheckClipboardPNG(c.data);
    if (c.message.empty()) {
      EXPECT_TRUE(s.has_value()) << s.error().Message();
    } else {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().Message(), c.message);
    }
  }
  // The table compares texts; this one also pins the identity of the error, which callers can test
  // with SameAs.
  EXPECT_TRUE(CheckClipboardPNG({}).error().SameAs(kErrNoClipboardImage));
}

// A PNG with an IEND chunk and what may follow it on the clipboard.
std::vector<uint8_t> pngBytes(const std::string& name) {
  const std::string f = ClipboardFixture(name);
  return {f.begin(), f.end()};
}

TEST(TrimClipboardPNGTest, Cases) {
  const std::vector<uint8_t> png = pngBytes("source.png");
  ASSERT_GT(png.size(), 60u);
  std::vector<uint8_t> padded = png;
  padded.resize(png.size() + 4096, 0);
  // 8 bytes of signature, 25 of IHDR chunk (length 4, type 4, data 13, checksum 4) and 20 of what
  // follows.
  std::vector<uint8_t> cutIDAT(png.begin(), png.begin() + 8 + 25 + 20);  // inside IDAT
  // The fake chunk is 12 bytes long. In 32-bit arithmetic 0xffffffff + 12 wraps to 11, which would
  // seem to fit into those 12 bytes and make this a complete IEND.
  std::vector<uint8_t> nearWrap(png.begin(), png.begin() + 8 + 25);
  // A chunk claiming 2^32 - 1 bytes: its end does not fit in 32 bits.
  for (uint8_t b : std::initializer_list<uint8_t>{0xff, 0xff, 0xff, 0xff, 'I', 'E', 'N', 'D', 0, 0, 0, 0}) nearWrap.push_back(b);
  // An IEND chunk has no data and takes 12 bytes; the cut relies on the fixture ending right after
  // it.
  std::vector<uint8_t> noIEND(png.begin(), png.end() - 12);
  std::vector<uint8_t> notPNG = png;
  notPNG[1] = 'X';
  struct Case {
    const char* name;
    std::vector<uint8_t> in;
    size_t want;  // bytes kept; 0 for the error
    const char* err;
  };
  const Case cases[] = {
      {"exact", png, png.size(), nullptr},
      {"trailing zeros", padded, png.size(), nullptr},
      {"cut in IDAT", cutIDAT, 0, "clipboard PNG is truncated"},
      {"length near 2^32", nearWrap, 0, "clipboard PNG is truncated"},
      {"no IEND", noIEND, 0, "clipboard PNG is truncated"},
      {"signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8), 0,
       "clipboard PNG is truncated"},
      {"not a PNG", notPNG, 0, "clipboard image is not a PNG"},
      {"empty", {}, 0, "clipboard image is not a PNG"},
  };
  for (const Case& c : cases) {
    auto r = TrimClipboardPNG(c.in);
    if (c.err == nullptr) {
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().Message();
      EXPECT_EQ(r->size(), c.want) << c.name;
      // Equal pointers show that the result is a view of the caller's bytes and not a copy, so it
      // lives no longer than they do.
      EXPECT_EQ(r->data(), c.in.data()) << c.name;
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().Message(), c.err) << c.name;
    }
  }
}

support::image::Image decoded(std::span<const uint8_t> png) {
  auto img = support::image::Decode(
      std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  EXPECT_TRUE(img.has_value()) << img.error().Message();
  // A failed decode is recorded without ending the test, and the empty image returned then fails
  // the caller's comparison.
  return img ? *img : support::image::Image{};
}

TEST(EncodePNGTest, RoundTripsAndPassesTheClipboardCheck) {
  struct Case {
    const char* name;
    support::image::Image img;
    int colorType;  // of the header written
  };
  // The alphas of the translucent image are 0, 80, 160 and 240. Its first pixel is fully
  // transparent but has a colour, so the round trip also shows that colour under zero alpha is
  // kept.
  support::image::Image opaque{3, 2, {}}, translucent{2, 2, {}};
  for (int i = 0; i < 6; ++i) opaque.rgba.insert(opaque.rgba.end(), {uint8_t(i * 40), 7, 200, 255});
  for (int i = 0; i < 4; ++i) translucent.rgba.insert(translucent.rgba.end(), {1, 2, uint8_t(i), uint8_t(i * 80)});
  const Case cases[] = {{"opaque as RGB", opaque, 2}, {"alpha kept", translucent, 6}};
  for (const Case& c : cases) {
    auto png = platform::EncodePNG(c.img);
    ASSERT_TRUE(png.has_value()) << c.name;
    EXPECT_TRUE(CheckClipboardPNG(*png).has_value()) << c.name;
    // Offset 25 is the colour type, byte 9 of the header data: 2 for RGB, 6 for RGBA.
    EXPECT_EQ((*png)[25], c.colorType) << c.name;
    auto back = decoded(*png);
    EXPECT_EQ(back.width, c.img.width) << c.name;
    EXPECT_EQ(back.rgba, c.img.rgba) << c.name;
  }
  // No pixels at all, and a 2 x 2 image with 15 bytes where 2 * 2 * 4 = 16 are needed.
  for (const support::image::Image& bad :
       {support::image::Image{}, support::image::Image{2, 2, std::vector<uint8_t>(15)}}) {
    auto r = platform::EncodePNG(bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "clipboard image has no pixels");
  }
}

// Images whose compressed data spans several output slices: noise (with one
// in four pixels flat, so that rows differ in how well they pack) decodes to
// the same pixels, read through rows of scratch (RGB) and rows of the image's
// own (RGBA); plain noise whose file would pass 32 MiB is refused.
TEST(EncodePNGTest, LargeImagesRoundTripOrAreRefused) {
  // A linear congruential generator, the same on every run; its top byte is used because the low
  // bits repeat after short periods. `flat` sets pixels 0, 4, 8 and so on to 90, and `opaque` then
  // overrides every alpha byte.
  auto noise = [](int w, int h, bool opaque, bool flat) {
    support::image::Image img{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
    uint32_t seed = 7;
    for (size_t i = 0; i < img.rgba.size(); ++i) {
      seed = seed * 1664525 + 1013904223;
      img.rgba[i] = flat && (i / 4) % 4 == 0 ? 90 : uint8_t(seed >> 24);
      if (opaque && i % 4 == 3) img.rgba[i] = 255;
    }
    return img;
  };
  // The last image has 2900 * 2900 * 4 = 33'640'000 bytes of noise, just above the 33'554'432
  // allowed. Its 8'410'000 pixels are well within the pixel limit, so the refusal comes from the
  // size of the file.
  struct Case {
    const char* name;
    support::image::Image img;
    bool refused;
  } cases[] = {
      {"opaque", noise(600, 400, true, true), false},
      {"translucent", noise(400, 500, false, true), false},
      {"past 32 MiB", noise(2900, 2900, false, false), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto png = platform::EncodePNG(c.img);
    if (c.refused) {
      ASSERT_FALSE(png.has_value());
      EXPECT_TRUE(png.error().SameAs(kErrClipboardImageTooLarge)) << png.error().Message();
      continue;
    }
    ASSERT_TRUE(png.has_value()) << png.error().Message();
    // Three quarters of the bytes are noise that deflate cannot shrink: about 540'000 of the
    // opaque image's 720'000 RGB bytes and 600'000 of the translucent one's 800'000, both above
    // 524'288.
    EXPECT_GT(png->size(), size_t{512} << 10);
    EXPECT_TRUE(CheckClipboardPNG(*png).has_value());
    auto back = decoded(*png);
    EXPECT_EQ(back.height, c.img.height);
    EXPECT_TRUE(back.rgba == c.img.rgba);
  }
}

#ifndef _WIN32
// pngcheck (an independent reader of every chunk, its CRC and the zlib
// stream) accepts what the encoder writes, with and without alpha, from the
// RGBA encoder and from the bitmap rows.
TEST(EncodePNGTest, PngcheckAcceptsTheOutput) {
  // The shift takes the exit code out of the wait status that system returns on POSIX; a shell
  // that finds no such program exits with 127.
  ASSERT_EQ(std::system("pngcheck -h > /dev/null 2>&1") >> 8, 0)
      << "pngcheck is missing (scripts/debian-packages.txt)";
  support::image::Image photo{301, 67, {}}, translucent{64, 3, {}};
  // The full alpha takes the RGB road of the encoder, at an odd width of 301 pixels.
  for (int i = 0; i < photo.width * photo.height; ++i) {
    photo.rgba.insert(photo.rgba.end(), {uint8_t(i * 13), uint8_t(i / 7), uint8_t(i % 251), 255});
  }
  for (int i = 0; i < translucent.width * translucent.height; ++i) {
    translucent.rgba.insert(translucent.rgba.end(), {uint8_t(i), 9, 200, uint8_t(i * 3)});
  }
  // The results are kept whole so that a failure shows up under its case's name. The bitmap case
  // drops the 14-byte file header of a .bmp, since a clipboard bitmap begins at the info header.
  struct Case {
    const char* name;
    support::Result<std::vector<uint8_t>> png;
  } cases[] = {
      {"opaque", platform::EncodePNG(photo)},
      {"alpha", platform::EncodePNG(translucent)},
      {"one pixel", platform::EncodePNG(support::image::Image{1, 1, {1, 2, 3, 4}})},
      {"a bitmap", DIBToPNG(AsBytes(ClipboardFixture("argb32v5.bmp")).subspan(14))},
  };
  support::testutil::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.png.has_value()) << c.png.error().Message();
    const std::string file = dir.File(std::string(c.name) + ".png");
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before pngcheck opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.png->data()), std::streamsize(c.png->size()));
    // The quotes are needed because some case names contain a space.
    const std::string command = "pngcheck -q '" + file + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
}

#endif

// The block's pixel at (x, y) from the top: blue, green, red, 255.
std::array<uint8_t, 4> dibPixel(const std::vector<uint8_t>& dib, int w, int h, int x, int y) {
  // Rows run bottom-up after the 40-byte header, so the top row is the last one. In a 2 x 2 block
  // pixel (1, 0) lies at 40 + (1 * 2 + 1) * 4 = 52. Four bytes a pixel leave no row padding to
  // count.
  const size_t at = 40 + (size_t(h - 1 - y) * w + x) * 4;
  return {dib[at], dib[at + 1], dib[at + 2], dib[at + 3]};
}

uint8_t onWhite(uint8_t c, uint8_t a) {
  // Adding 127 before the division rounds to nearest. For c = 0 and a = 128 that is (255 * 127 +
  // 127) / 255 = 32512 / 255 = 127, and alpha 0 gives 255 for any colour.
  return a == 255 ? c : uint8_t((c * a + 255 * (255 - a) + 127) / 255);
}

// Files written by ImageMagick, against libpng's decode of each composited on
// white by hand.
TEST(PNGToDIBTest, ImageMagickFiles) {
  for (const char* name : {"source.png", "grey.png", "grey-trns.png", "rgba16.png",
                           "interlaced.png", "palette-trns.png"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> png = pngBytes(name);
    const support::image::Image want = decoded(png);
    auto dib = PNGToDIB(png);
    ASSERT_TRUE(dib.has_value()) << dib.error().Message();
    const int w = want.width, h = want.height;
    // Fatal, because the pixel loop below indexes the block by this size.
    ASSERT_EQ(dib->size(), 40 + size_t(w) * h * 4);
    std::vector<uint8_t> header(40, 0);
    auto le = [&](size_t at, uint32_t v) {
      for (int k = 0; k < 4; ++k) header[at + k] = uint8_t(v >> (8 * k));
    };
    // The height is positive, which in a DIB means bottom-up rows. Offset 12 holds two 16-bit
    // fields written as one number, 1 plane and 32 bits a pixel. The fields not set here,
    // compression among them, must be zero.
    le(0, 40), le(4, w), le(8, h), le(12, 1 | 32 << 16), le(20, w * h * 4), le(24, 2835), le(28, 2835);
    EXPECT_EQ(std::vector<uint8_t>(dib->begin(), dib->begin() + 40), header);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = want.rgba.data() + (size_t(y) * w + x) * 4;
        const std::array<uint8_t, 4> px = {onWhite(p[2], p[3]), onWhite(p[1], p[3]),
                                           onWhite(p[0], p[3]), 255};
        ASSERT_EQ(dibPixel(*dib, w, h, x, y), px) << x << "," << y;
      }
    }
  }
}

// Blue, green, red, 255 from the bottom row up: translucent pixels
// composited on white, and an opaque image (written as RGB, whose rows are
// final as decoded) in the same order.
TEST(PNGToDIBTest, PixelsInTheBlocksOrder) {
  using Pixel = std::array<uint8_t, 4>;
  // `want` is in blue, green, red order while the image is RGBA. The red pixel at alpha 128
  // becomes 127, 127, 255, and the one at alpha 0 turns white whatever its colour.
  struct Case {
    const char* name;
    support::image::Image img;
    std::vector<Pixel> want;  // rows top to bottom
  } cases[] = {
      {"translucent, on white",
       {3, 1, {255, 0, 0, 128, 9, 9, 9, 0, 10, 20, 30, 255}},
       {{127, 127, 255, 255}, {255, 255, 255, 255}, {30, 20, 10, 255}}},
      {"opaque",
       {2, 2, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
       {{3, 2, 1, 255}, {6, 5, 4, 255}, {9, 8, 7, 255}, {12, 11, 10, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto png = platform::EncodePNG(c.img);
    ASSERT_TRUE(png.has_value());
    auto dib = PNGToDIB(*png);
    ASSERT_TRUE(dib.has_value());
    for (int y = 0; y < c.img.height; ++y) {
      for (int x = 0; x < c.img.width; ++x) {
        EXPECT_EQ(dibPixel(*dib, c.img.width, c.img.height, x, y),
                  c.want[size_t(y) * size_t(c.img.width) + size_t(x)])
            << x << "," << y;
      }
    }
  }
}

TEST(PNGToDIBTest, Errors) {
  const std::vector<uint8_t> png = pngBytes("source.png");
  // Half the file keeps a valid header, so the failure has to come from the decoding and not from
  // the size check.
  std::vector<uint8_t> cut(png.begin(), png.begin() + png.size() / 2);
  auto r = PNGToDIB(cut);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("clipboard PNG cannot be decoded: ")) << r.error().Message();
  r = PNGToDIB({});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("clipboard PNG cannot be decoded: ")) << r.error().Message();
  // Header-only PNGs whose size alone is refused, before any pixel is read.
  struct Case {
    uint32_t w, h;
  };
  // 65536 x 65536 is 2^32, which is 0 in a 32-bit product and would then slip past the limit. The
  // other sizes are above it by their plain product.
  for (Case c : {Case{8192, 4097}, Case{67'108'865, 1}, Case{1, 67'108'865}, Case{65536, 65536}}) {
    std::vector<uint8_t> big = png;
    put32(big.data() + kIHDRData, c.w);
    put32(big.data() + kIHDRData + 4, c.h);
    // Needed so that the size, and not a damaged header, is what gets refused.
    fixChecksum(big);
    r = PNGToDIB(big);
    ASSERT_FALSE(r.has_value()) << c.w << "x" << c.h;
    EXPECT_TRUE(support::Is(r.error(), kErrClipboardImageTooLarge)) << r.error().Message();
  }
}


// A PNG made piece by piece, so that each part can be damaged: the filtered
// lines (random bytes behind each line's filter type, so every filter meets
// every value), their zlib stream, its IDAT chunks and the chunks around them.
struct Made {
  uint32_t w = 5, h = 4;
  uint8_t color = 2, depth = 8, interlace = 0;
  // Four rows use entries 0 to 3, so Paeth (4) is met with the default list only from a height of
  // 5 on.
  std::vector<uint8_t> filters = {0, 1, 2, 3, 4};  // line y uses filters[y % size]
  size_t extraLines = 0;    // lines beyond the image's in the stream
  size_t missingBytes = 0;  // taken off the end of the lines before compressing
  size_t idatSize = 0;      // bytes of stream per IDAT chunk (0: one chunk)
  int windowBits = 15;      // the deflate window the stream declares
  std::vector<uint8_t> afterStream;  // bytes after the stream, inside the last IDAT
  std::vector<std::pair<std::string, std::vector<uint8_t>>> before, after;  // around the IDATs
  // Runs before the stream is cut into chunks, so the chunk checksums match the damaged bytes and
  // the fault is visible to zlib alone.
  std::function<void(std::vector<uint8_t>&)> damageStream;  // applied to the zlib stream
  // Runs last, after the checksums are written, so nothing hides the damage from the chunk reader.
  std::function<void(std::vector<uint8_t>&)> damageFile;    // applied to the whole file
};

void appendChunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data) {
  uint8_t be[4];
  put32(be, uint32_t(data.size()));
  out.insert(out.end(), be, be + 4);
  // An offset and not a pointer, because the inserts that follow can move the buffer.
  const size_t at = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put32(be, crc(out.data() + at, out.size() - at));
  out.insert(out.end(), be, be + 4);
}

std::vector<uint8_t> make(const Made& m) {
  const size_t channels = m.color == 6 ? 4 : m.color == 2 ? 3 : m.color == 4 ? 2 : 1;
  // Rounded up to whole bytes: 5 RGB pixels take 15 bytes at depth 8 and 30 at depth 16.
  const size_t stride = (size_t(m.w) * channels * m.depth + 7) / 8;
  std::vector<uint8_t> lines;
  // Depends on the size alone, so a case has the same line bytes on every run.
  uint32_t seed = m.w * 7919 + m.h;
  for (size_t y = 0; y < m.h + m.extraLines; ++y) {
    lines.push_back(m.filters[y % m.filters.size()]);
    for (size_t i = 0; i < stride; ++i) {
      seed = seed * 1103515245 + 12345;
      lines.push_back(uint8_t(seed >> 23));
    }
  }
  lines.resize(lines.size() - m.missingBytes);
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, m.windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound holds the whole output, so the single deflate call below can finish the stream; the
  // vector is then cut to what was written.
  std::vector<uint8_t> stream(deflateBound(&z, uLong(lines.size())));
  z.next_in = lines.data();
  z.avail_in = uInt(lines.size());
  z.next_out = stream.data();
  z.avail_out = uInt(stream.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  stream.resize(z.total_out);
  deflateEnd(&z);
  if (m.damageStream) m.damageStream(stream);
  // Added after damageStream has run, so that `s.back()` there is the last byte of the stream's
  // own checksum and not one of these.
  stream.insert(stream.end(), m.afterStream.begin(), m.afterStream.end());

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  uint8_t ihdr[13] = {};
  put32(ihdr, m.w);
  put32(ihdr + 4, m.h);
  // Bytes 10 and 11, compression and filter method, stay 0, the value the format defines.
  ihdr[8] = m.depth, ihdr[9] = m.color, ihdr[12] = m.interlace;
  appendChunk(out, "IHDR", ihdr);
  for (const auto& [type, data] : m.before) appendChunk(out, type, data);
  // The step is never 0, which the loop needs in order to advance. With idatSize 50 a stream of
  // 130 bytes becomes chunks of 50, 50 and 30.
  const size_t step = m.idatSize == 0 ? std::max<size_t>(stream.size(), 1) : m.idatSize;
  for (size_t at = 0; at < stream.size(); at += step) {
    appendChunk(out, "IDAT", std::span(stream).subspan(at, std::min(step, stream.size() - at)));
  }
  for (const auto& [type, data] : m.after) appendChunk(out, type, data);
  appendChunk(out, "IEND", {});
  if (m.damageFile) m.damageFile(out);
  return out;
}

// The offset of the first chunk of the type in a made file.
size_t chunkAt(const std::vector<uint8_t>& png, std::string_view type) {
  // The offset returned is that of the length field, so the type is at +4 and the data at +8. The
  // 12 bytes of length, type and checksum must fit before they are read.
  for (size_t at = 8; at + 12 <= png.size();) {
    if (std::string_view(reinterpret_cast<const char*>(png.data() + at + 4), 4) == type) return at;
    at += 12 + (size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 |
                png[at + 3]);
  }
  // Records a failure but goes on, and the caller then damages the file from offset 0.
  ADD_FAILURE() << "no " << type;
  return 0;
}

// The direct decoder against libpng's road, file by file: it takes a file
// and gives libpng's bitmap byte for byte, leaves it to libpng, or refuses a
// stream whose checksum is wrong; and whether libpng takes the file.
TEST(PNGToDIBTest, DirectDecoderAgreesWithLibpng) {
  enum Direct { kTakes, kLeaves, kRefuses };
  struct Case {
    std::string name;
    Made made;
    Direct direct;
    bool libpngTakes;
  };
  std::vector<Case> cases;
  // Every filter alone and mixed, RGB and RGBA, odd widths, one row, one pixel.
  for (uint8_t color : {2, 6}) {
    const std::string kind = color == 2 ? "RGB " : "RGBA ";
    for (uint8_t f = 0; f < 5; ++f) {
      // Width 1 has no left neighbour in any row, and in each file the first row has none above
      // it; the filters must count both as zero.
      for (uint32_t w : {1u, 2u, 3u, 7u, 33u}) {
        Made m{.w = w, .h = 6, .color = color, .filters = {f}};
        cases.push_back({kind + "filter " + std::to_string(f) + " width " + std::to_string(w), m,
                         kTakes, true});
      }
    }
    cases.push_back({kind + "mixed filters, one row", Made{.w = 9, .h = 1, .color = color},
                     kTakes, true});
    cases.push_back({kind + "one pixel", Made{.w = 1, .h = 1, .color = color, .filters = {4}},
                     kTakes, true});
    // 61 RGB lines of 1 + 4099 * 3 bytes are 750'178 bytes, far more than deflate's 32 KiB window.
    cases.push_back({kind + "wide, many batches",
                     Made{.w = 4099, .h = 61, .color = color}, kTakes, true});
  }
  // How the stream is cut into chunks, and what stands around it.
  cases.push_back({"an IDAT a byte", Made{.w = 13, .h = 9, .idatSize = 1}, kTakes, true});
  cases.push_back({"IDATs of 7 bytes", Made{.w = 13, .h = 9, .color = 6, .idatSize = 7}, kTakes,
                   true});
  cases.push_back({"an empty IDAT among them",
                   Made{.w = 13, .h = 9, .idatSize = 50,
                        .damageFile =
                            [](auto& p) {
                              // The empty chunk goes in front of the first IDAT, so the decoder
                              // meets image data with no bytes before the stream has begun. Its
                              // last four bytes are the checksum over the type alone.
                              const size_t at = chunkAt(p, "IDAT");
                              const uint8_t empty[12] = {0, 0, 0, 0, 'I', 'D', 'A', 'T',
                                                         0x35, 0xaf, 0x06, 0x1e};
                              p.insert(p.begin() + std::ptrdiff_t(at), empty, empty + 12);
                            }},
                   kTakes, true});
  const std::vector<uint8_t> text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
  cases.push_back({"ancillary chunks before and after",
                   Made{.before = {{"gAMA", {0, 1, 0x86, 0xa0}}, {"tEXt", text}, {"prVt", {1, 2}}},
                        .after = {{"tEXt", text}}},
                   kTakes, true});
  // The text data is 10 bytes long, so 8 + 10 past the chunk's start is the first byte of its
  // checksum. Libpng only warns about that in an ancillary chunk and drops it.
  cases.push_back({"ancillary chunk with a bad checksum",
                   Made{.before = {{"tEXt", text}},
                        .damageFile = [](auto& p) { p[chunkAt(p, "tEXt") + 8 + 10] ^= 1; }},
                   kTakes, true});
  cases.push_back({"padding after IEND",
                   Made{.damageFile = [](auto& p) { p.resize(p.size() + 100, 0); }}, kTakes,
                   true});
  // Streams longer than the image: libpng drops the rest.
  cases.push_back({"stream runs long", Made{.w = 6, .h = 3, .extraLines = 5}, kTakes, true});
  cases.push_back({"bytes after the stream", Made{.afterStream = {1, 2, 3, 4, 5}}, kTakes, true});
  cases.push_back({"an IDAT after the stream",
                   Made{.after = {{"IDAT", {0x78, 0x9c, 0x03, 0x00}}}}, kTakes, true});
  cases.push_back({"an IDAT after another chunk", Made{.after = {{"tEXt", text}, {"IDAT", {1}}}},
                   kTakes, true});
  // Damage libpng refuses: the direct decoder leaves it the verdict.
  cases.push_back({"stream ends early", Made{.w = 6, .h = 3, .missingBytes = 4}, kLeaves, false});
  // Takes off the 4-byte Adler-32 and the last 2 bytes of the deflate data.
  cases.push_back({"stream cut (no end, no checksum)",
                   Made{.damageStream = [](auto& s) { s.resize(s.size() - 6); }}, kLeaves, false});
  // Of the 60 bytes lost, 12 are the IEND chunk and 4 the IDAT checksum, so 44 are missing from
  // the compressed data.
  cases.push_back({"file cut in the IDAT",
                   Made{.w = 40, .h = 9, .damageFile = [](auto& p) { p.resize(p.size() - 60); }},
                   kLeaves, false});
  cases.push_back({"file cut before IEND",
                   Made{.damageFile = [](auto& p) { p.resize(p.size() - 12); }}, kLeaves, false});
  // The byte before the IEND chunk is the last one of the preceding chunk's checksum, here that of
  // the IDAT.
  cases.push_back({"IDAT checksum",
                   Made{.damageFile = [](auto& p) { p[chunkAt(p, "IEND") - 1] ^= 1; }}, kLeaves,
                   false});
  cases.push_back({"checksum of an IDAT after the stream",
                   Made{.after = {{"IDAT", {1}}},
                        .damageFile = [](auto& p) { p[chunkAt(p, "IEND") - 1] ^= 1; }},
                   kLeaves, false});
  cases.push_back({"IHDR checksum", Made{.damageFile = [](auto& p) { p[kIHDRData + 13] ^= 1; }},
                   kLeaves, false});
  cases.push_back({"IEND checksum", Made{.damageFile = [](auto& p) { p.back() ^= 1; }}, kLeaves,
                   false});
  cases.push_back({"filter type 5", Made{.filters = {0, 5}}, kLeaves, false});
  // A capital first letter makes a chunk critical: a decoder that does not know it must refuse the
  // file, while the unknown prVt above may be skipped.
  cases.push_back({"unknown critical chunk", Made{.before = {{"CRIT", {1}}}}, kLeaves, false});
  cases.push_back({"chunk name not letters", Made{.before = {{"t3Xt", text}}}, kLeaves, false});
  // Bytes 2 and 3 follow the two-byte zlib header. The low three bits of 0xff announce a last
  // block of type 3, which deflate reserves, so inflating fails at once.
  cases.push_back({"corrupt deflate data",
                   Made{.w = 30, .h = 8, .damageStream = [](auto& s) { s[2] = 0xff, s[3] = 0xff; }},
                   kLeaves, false});
  // The two header bytes, read as one big-endian number, must be a multiple of 31; changing the
  // lowest bit breaks that.
  cases.push_back({"zlib header check",
                   Made{.damageStream = [](auto& s) { s[1] ^= 1; }}, kLeaves, false});
  // A wrong checksum of the stream: refused by both.
  cases.push_back({"stream checksum",
                   Made{.w = 30, .h = 8, .damageStream = [](auto& s) { s.back() ^= 1; }}, kRefuses,
                   false});
  // The fourth byte from the end is the first of the big-endian Adler-32, so the deflate data
  // itself stays intact.
  cases.push_back({"stream checksum, RGBA over IDATs",
                   Made{.w = 30, .h = 8, .color = 6, .idatSize = 64,
                        .damageStream = [](auto& s) { s[s.size() - 4] ^= 0x80; }},
                   kRefuses, false});
  // libpng checks the sum only while it still needs lines: after more lines
  // than the image has, it lets a wrong one pass; the direct decoder does not.
  cases.push_back({"stream checksum after lines beyond the image",
                   Made{.w = 6, .h = 3, .extraLines = 5,
                        .damageStream = [](auto& s) { s.back() ^= 1; }},
                   kRefuses, true});
  // Files outside the direct decoder's kind: libpng decodes them.
  cases.push_back({"transparent colour", Made{.before = {{"tRNS", {0, 1, 0, 2, 0, 3}}}}, kLeaves,
                   true});
  cases.push_back({"16-bit", Made{.depth = 16}, kLeaves, true});
  cases.push_back({"a stream declaring a 512-byte window",
                   Made{.w = 300, .h = 5, .windowBits = 9}, kLeaves, true});
  cases.push_back({"grey", Made{.color = 0}, kLeaves, true});
  // A single pixel falls into the first interlace pass and leaves the others empty, so the one
  // line that make writes is right for an interlaced file too.
  cases.push_back({"interlaced", Made{.w = 1, .h = 1, .interlace = 1, .filters = {0}}, kLeaves,
                   true});
  cases.push_back({"suggested palette", Made{.before = {{"PLTE", {1, 2, 3}}}}, kLeaves, true});
  // Chunks above libpng's allocation cap: libpng judges them.
  cases.push_back({"ancillary chunk above libpng's cap",
                   Made{.before = {{"prVt", std::vector<uint8_t>(8'000'001)}}}, kLeaves, true});
  cases.push_back({"IDAT above libpng's cap after the stream",
                   Made{.after = {{"IDAT", std::vector<uint8_t>(8'000'001)}}}, kLeaves, true});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> png = make(c.made);
    const auto direct = PNGToDIBDirect(png);
    const auto libpng = PNGToDIBLibpng(png);
    // Checked for every case, so a libpng that judges a file differently shows up here and not as
    // a fault of the direct decoder.
    EXPECT_EQ(libpng.has_value(), c.libpngTakes)
        << (libpng ? "" : libpng.error().Message());
    const auto whole = PNGToDIB(png);
    switch (c.direct) {
      case kTakes:
        // Two layers: the optional tells whether the direct decoder took the file at all, the
        // result inside whether it decoded it.
        ASSERT_TRUE(direct.has_value());
        ASSERT_TRUE(direct->has_value()) << direct->error().Message();
        ASSERT_TRUE(libpng.has_value()) << libpng.error().Message();
        EXPECT_TRUE(**direct == *libpng);
        break;
      case kLeaves:
        EXPECT_FALSE(direct.has_value()) << (direct->has_value() ? "taken" : "refused");
        // With the direct decoder out, PNGToDIB must end as the libpng road does, in success or
        // failure, and with the same bytes.
        ASSERT_EQ(whole.has_value(), libpng.has_value());
        if (whole) {
          EXPECT_TRUE(*whole == *libpng);
        }
        break;
      case kRefuses:
        ASSERT_TRUE(direct.has_value());
        ASSERT_FALSE(direct->has_value());
        EXPECT_EQ(direct->error().Message(),
                  "clipboard PNG cannot be decoded: IDAT: incorrect data check");
        // The direct refusal is final: PNGToDIB must not try libpng afterwards, which would accept
        // the case with lines beyond the image.
        ASSERT_FALSE(whole.has_value());
        EXPECT_EQ(whole.error().Message(), direct->error().Message());
        break;
    }
  }
}

}  // namespace
}  // namespace nodra::platform

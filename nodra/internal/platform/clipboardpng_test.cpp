#include "nodra/internal/platform/clipboardpng.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "nodra/internal/platform/platform.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace nodra::platform {
namespace {

std::vector<uint8_t> encode(int w, int h, int comp) {
  std::vector<uint8_t> pixels(size_t(w) * h * comp);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        auto* b = static_cast<uint8_t*>(data);
        o->insert(o->end(), b, b + size);
      },
      &out, w, h, comp, pixels.data(), w * comp);
  return out;
}

// The checksum of the header chunk, written after its data.
uint32_t crc(const uint8_t* p, size_t n) {
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xffffffffu;
}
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
  put32(png.data() + kIHDRData + 13, crc(png.data() + 12, 4 + 13));
}

// What libpng's png_read_info makes of the bytes, with the user limits on
// width and height raised to the format's own, so that only the format
// decides.
struct LibpngVerdict {
  bool ok = false;
  std::string error;
  std::string warnings;  // png_check_IHDR names the field in a warning first
  uint32_t width = 0, height = 0;
};

struct Reader {
  const std::vector<uint8_t>* data;
  size_t at = 0;
};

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
    if (rd->data->size() - rd->at < n) png_error(p, "Read Error");
    std::memcpy(out, rd->data->data() + rd->at, n);
    rd->at += n;
  });
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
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
  return v.error == "Invalid IHDR data" && (v.warnings.find("width") != std::string::npos ||
                                            v.warnings.find("height") != std::string::npos);
}

struct Mutation {
  std::string name;
  std::function<void(std::vector<uint8_t>&)> apply;
};

std::vector<Mutation> mutations() {
  std::vector<Mutation> m;
  m.push_back({"as written", [](auto&) {}});
  for (size_t i = 0; i < 8; ++i) {
    m.push_back({"signature byte " + std::to_string(i), [i](auto& p) { p[i] ^= 0x20; }});
  }
  struct Dim {
    uint32_t w, h;
  } dims[] = {{0, 5},          {5, 0},          {1, 1},          {8192, 4096},
              {8192, 4097},    {4096, 8193},    {33'554'432, 1}, {1, 33'554'433},
              {0x7fffffff, 1}, {0x80000000, 1}, {1, 0xffffffff}, {5793, 5793}};
  for (auto d : dims) {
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
  for (int at : {10, 11, 12}) {  // compression, filter, interlace
    for (int value : {1, 2, 255}) {
      m.push_back(
          {"byte " + std::to_string(at) + " = " + std::to_string(value), [at, value](auto& p) {
             p[kIHDRData + at] = static_cast<uint8_t>(value);
             fixChecksum(p);
           }});
    }
  }
  m.push_back({"header length 12", [](auto& p) { put32(p.data() + 8, 12); }});
  m.push_back({"header length 14", [](auto& p) { put32(p.data() + 8, 14); }});
  m.push_back({"header type ihdr", [](auto& p) { p[12] = 'i'; }});
  m.push_back({"header type IDAT", [](auto& p) { std::memcpy(p.data() + 12, "IDAT", 4); }});
  m.push_back({"checksum flipped", [](auto& p) { p[kIHDRData + 13] ^= 1; }});
  for (size_t keep : {8, 12, 20, 28, 32}) {
    m.push_back({"cut to " + std::to_string(keep), [keep](auto& p) { p.resize(keep); }});
  }
  return m;
}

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
      if (png.size() < 8 || std::memcmp(png.data(), original.data(), 8) != 0) {
        EXPECT_TRUE(e.SameAs(kErrClipboardImageNotPNG)) << e.Message();
      } else if (dimensionError(theirs)) {
        EXPECT_TRUE(e.SameAs(kErrClipboardImageTooLarge)) << e.Message() << " / " << theirs.error;
      } else {
        EXPECT_TRUE(support::Is(e, kErrClipboardImageNotPNG) && !e.SameAs(kErrClipboardImageNotPNG))
            << e.Message() << " / " << theirs.error;
        EXPECT_TRUE(e.Message().starts_with("clipboard image is not a PNG: ")) << e.Message();
      }
    }
  }
  EXPECT_GT(checked, 400);
}

TEST(CheckClipboardPNGTest, Outcomes) {
  std::vector<uint8_t> small = encode(2, 2, 4);
  std::vector<uint8_t> huge(kMaxClipboardPNGBytes + 1, 0);
  std::copy(small.begin(), small.end(), huge.begin());
  std::vector<uint8_t> at_limit = small;
  at_limit.resize(kMaxClipboardPNGBytes);  // trailing bytes after IEND are not looked at
  std::vector<uint8_t> palette = small;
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
  EXPECT_TRUE(CheckClipboardPNG({}).error().SameAs(kErrNoClipboardImage));
}

}  // namespace
}  // namespace nodra::platform

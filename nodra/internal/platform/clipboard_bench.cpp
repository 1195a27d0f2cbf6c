// The clipboard image conversions on a 3840 x 2160 screenshot-like and a
// 1920 x 1080 photo-like 32-bit bitmap: DIBToPNG against libpng at zlib
// level 1 with each filter setting (fed by the same bitmap-to-RGBA loop) and
// stb_image_write; PNGToDIB against libpng's decode to RGBA and stb_image.
// Reports output bytes and allocations per call.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "nodra/internal/platform/clipboard_dib.h"
#include "nodra/internal/platform/clipboardpng.h"
#include "support/bench/benchalloc.h"
#include "support/image/image.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace nodra::platform {
namespace {

// A 40-byte-header, 32-bit, bottom-up bitmap. The screenshot has flat panels,
// rules and short runs of "text"; the photo smooth gradients with grain.
std::vector<uint8_t> bitmap(int w, int h, bool photo) {
  // A 32-bit row is a multiple of 4 bytes, so no row padding is needed. The zero fill leaves
  // compression, image size and colours used at 0, which makes DIBToPNG take the plain 32-bit
  // masks and find the pixels at offset 40.
  std::vector<uint8_t> b(40 + size_t(w) * h * 4, 0);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
  put(0, 40), put(4, uint32_t(w)), put(8, uint32_t(h));
  b[12] = 1, b[14] = 32;
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.data() + 40 + (size_t(y) * w + x) * 4;
      // The multiplication wraps modulo 2^32, and the fixed starting seed gives the same pixels on
      // each run, so output sizes can be compared between runs.
      seed = seed * 1103515245 + 12345;
      if (photo) {
        // The top four bits give 0 to 15, so the grain runs from -8 to 7. One value serves all
        // three channels, and the clamp catches the edges: x = 0 with grain -8 would otherwise
        // wrap to 248.
        const int grain = int(seed >> 28) - 8;
        p[0] = uint8_t(std::clamp(x * 255 / w + grain, 0, 255));
        p[1] = uint8_t(std::clamp((x + y) * 255 / (w + h) + grain, 0, 255));
        p[2] = uint8_t(std::clamp(y * 255 / h + grain, 0, 255));
      } else {
        // Panels of 480 x 270 form a checkerboard, eight across and eight down on a 3840 x 2160
        // bitmap.
        const bool panel = (x / 480 + y / 270) % 2 == 0;
        // Glyph cells are 9 x 24 pixels with ink in the first 5 columns and 14 rows. The unsigned
        // product wraps, its top three bits give 0 to 7, and only cells below 5 are inked, which
        // leaves gaps between the runs.
        const bool text = (y % 24) < 14 && (x % 9) < 5 && ((x / 9 + y / 24) * 2654435761u >> 29) < 5;
        const uint8_t v = text ? 30 : panel ? 245 : 228;
        // Bytes are stored blue, green, red. Panels are an even 245, while the others have red
        // lowered from 228 to 216, so the three channels differ there.
        p[0] = v, p[1] = v, p[2] = uint8_t(text ? 30 : v - (panel ? 0 : 12));
        // The rules are drawn last and so cover any text or panel beneath them.
        if (y % 270 == 0 || x % 480 == 0) p[0] = 200, p[1] = 120, p[2] = 40;
      }
      // The fourth byte is unused in a plain 32-bit bitmap; without an alpha mask DIBToPNG writes
      // RGB and does not read it.
      p[3] = 0;
    }
  }
  return b;
}

const std::vector<uint8_t>& fixture(int which) {
  // Both bitmaps are built on the first call, whichever is asked for. Callers must therefore fetch
  // the fixture before their timed loop.
  static const std::vector<uint8_t> screenshot = bitmap(3840, 2160, false);
  static const std::vector<uint8_t> photo = bitmap(1920, 1080, true);
  return which == 0 ? screenshot : photo;
}

void label(benchmark::State& state) { state.SetLabel(state.range(0) == 0 ? "screenshot" : "photo"); }

// The bitmap-to-RGBA loop the library encoders are fed by.
support::image::Image toRGBA(const std::vector<uint8_t>& b) {
  support::image::Image img;
  std::memcpy(&img.width, b.data() + 4, 4);
  std::memcpy(&img.height, b.data() + 8, 4);
  img.rgba.resize(size_t(img.width) * img.height * 4);
  for (int y = 0; y < img.height; ++y) {
    // Stored rows run from the bottom up, so output row 0 comes from stored row height - 1. The 40
    // skips the header that bitmap() wrote.
    const uint8_t* src = b.data() + 40 + size_t(img.height - 1 - y) * img.width * 4;
    uint8_t* dst = img.rgba.data() + size_t(y) * img.width * 4;
    for (int x = 0; x < img.width; ++x, src += 4, dst += 4) {
      dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = 255;
    }
  }
  return img;
}

void BM_DIBToPNG(benchmark::State& state) {
  const auto& b = fixture(int(state.range(0)));
  size_t bytes = 0;
  // Read after the fixture exists, so that building the bitmaps is not counted as allocations of
  // the conversion.
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    auto png = DIBToPNG(b);
    bytes = png->size();
    benchmark::DoNotOptimize(png);
  }
  // kAvgIterations divides the difference by the iteration count and so gives allocations per
  // call. The byte count is a plain value, as each iteration encodes the same input.
  state.counters["allocs"] = benchmark::Counter(
      double(support::bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
  state.counters["bytes"] = double(bytes);
  label(state);
}
BENCHMARK(BM_DIBToPNG)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void writeCallback(png_structp png, png_bytep data, size_t n) {
  // The pointer is the one given to png_set_write_fn, so that vector must outlive the writing.
  // libpng delivers the file in pieces, which are appended in order.
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// libpng at level 1; range(1) is the filter set (PNG_FILTER_* flags).
void BM_LibpngLevel1(benchmark::State& state) {
  const auto& b = fixture(int(state.range(0)));
  const int filters = int(state.range(1));
  size_t bytes = 0;
  for (auto _ : state) {
    // The conversion stays inside the timed loop because DIBToPNG also starts from the bitmap;
    // timing the library on ready RGBA would not compare the same work.
    const support::image::Image img = toRGBA(b);
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, writeCallback, nullptr);
    png_set_compression_level(png, 1);
    // With a single flag each row gets that filter; with several, libpng chooses one per row. The
    // settings must be in place before the first row is written.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < img.height; ++y) {
      png_write_row(png, img.rgba.data() + size_t(y) * img.width * 4);
    }
    // The end of the compressed data and the closing chunk are written here, so the size of out is
    // complete only after this call.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = double(bytes);
  label(state);
}
// Two images times five filter settings give ten runs; the first argument picks the image, the
// second the filter flags.
BENCHMARK(BM_LibpngLevel1)
    ->ArgsProduct({{0, 1}, {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_PAETH,
                            PNG_ALL_FILTERS}})
    ->Unit(benchmark::kMillisecond);

void BM_STBWrite(benchmark::State& state) {
  const auto& b = fixture(int(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    const support::image::Image img = toRGBA(b);
    int len = 0;
    // The stride is in bytes, hence width * 4. The returned buffer belongs to the caller, and its
    // release is part of the timed work.
    unsigned char* png = stbi_write_png_to_mem(img.rgba.data(), img.width * 4, img.width,
                                               img.height, 4, &len);
    bytes = size_t(len);
    STBIW_FREE(png);
  }
  state.counters["bytes"] = double(bytes);
  label(state);
}
BENCHMARK(BM_STBWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The images as another program's PNG: libpng at its default level with
// adaptive filtering (every filter type in use), RGB.
std::vector<uint8_t> libpngAdaptive(const std::vector<uint8_t>& b) {
  const support::image::Image img = toRGBA(b);
  // Only one RGB row is held at a time; png_write_row is done with it on return, so the next row
  // can overwrite it.
  std::vector<uint8_t> out, rgb(size_t(img.width) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, writeCallback, nullptr);
  // No compression level is set here, unlike in BM_LibpngLevel1, which leaves libpng at its
  // default.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* src = img.rgba.data() + size_t(y) * img.width * 4;
    // Copies three of each four bytes, which drops the alpha that toRGBA set to 255.
    for (int x = 0; x < img.width; ++x) std::memcpy(rgb.data() + 3 * x, src + 4 * x, 3);
    png_write_row(png, rgb.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// 0, 1: the screenshot and photo as DIBToPNG writes them; 2, 3: as libpng
// writes them with adaptive filtering.
// Each is made when first asked for, so that a run of some leaves the
// allocator as the others would find it.
const std::vector<uint8_t>& encoded(int which) {
  // A static inside each case is initialised only when control reaches it, so asking for 2 does
  // not encode 0, 1 or 3. The raw bitmaps are still both built by fixture().
  switch (which) {
    case 0: {
      static const std::vector<uint8_t> png = *DIBToPNG(fixture(0));
      return png;
    }
    case 1: {
      static const std::vector<uint8_t> png = *DIBToPNG(fixture(1));
      return png;
    }
    case 2: {
      static const std::vector<uint8_t> png = libpngAdaptive(fixture(0));
      return png;
    }
    default: {
      static const std::vector<uint8_t> png = libpngAdaptive(fixture(1));
      return png;
    }
  }
}

void decodeLabel(benchmark::State& state) {
  const int which = int(state.range(0));
  state.SetLabel(std::string(which % 2 == 0 ? "screenshot" : "photo") +
                 (which >= 2 ? ", libpng adaptive" : ""));
}

void BM_PNGToDIB(benchmark::State& state) {
  const auto& png = encoded(int(state.range(0)));
  // Taken after encoded() has returned, so the first-use encoding stays out of the count.
  const long before = support::bench::allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(PNGToDIB(png));
  state.counters["allocs"] = benchmark::Counter(
      double(support::bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
  decodeLabel(state);
}
// DenseRange includes both ends, so this runs 0, 1, 2 and 3.
BENCHMARK(BM_PNGToDIB)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The libpng road alone, which PNGToDIB takes for the files the direct
// decoder leaves.
void BM_PNGToDIBLibpng(benchmark::State& state) {
  const auto& png = encoded(int(state.range(0)));
  const long before = support::bench::allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(PNGToDIBLibpng(png));
  state.counters["allocs"] = benchmark::Counter(
      double(support::bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
  decodeLabel(state);
}
BENCHMARK(BM_PNGToDIBLibpng)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_LibpngDecodeRGBA(benchmark::State& state) {
  const auto& png = encoded(int(state.range(0)));
  // The view borrows the bytes of a static vector, which stays alive for the whole run.
  const std::string_view view(reinterpret_cast<const char*>(png.data()), png.size());
  for (auto _ : state) benchmark::DoNotOptimize(support::image::Decode(view));
  decodeLabel(state);
}
BENCHMARK(BM_LibpngDecodeRGBA)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_STBDecode(benchmark::State& state) {
  const auto& png = encoded(int(state.range(0)));
  for (auto _ : state) {
    int w = 0, h = 0, n = 0;
    // The final 4 asks for RGBA output whatever the file holds; n receives the file's own channel
    // count. The buffer is freed in the loop, so its release is timed too.
    stbi_uc* px = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 4);
    benchmark::DoNotOptimize(px);
    stbi_image_free(px);
  }
  decodeLabel(state);
}
BENCHMARK(BM_STBDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nodra::platform

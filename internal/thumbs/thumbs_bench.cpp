// Thumbnails of big photos at side 320, beside libvips's vips_thumbnail on the
// same files in the same run. The inputs (12 and 48 megapixel JPEG, 48
// megapixel PNG: a smooth colour field with sensor-like noise) are written
// once to $TMPDIR/kavri-thumbs-bench and reused, so that a run under
// /usr/bin/time -v with one --benchmark_filter measures the peak memory of
// thumbnailing alone (compare `vipsthumbnail -s 320 <file>`).
//
// Run with --benchmark_repetitions and --benchmark_enable_random_interleaving
// and compare medians: the machine is shared.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <vips/vips.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "internal/thumbs/thumbs.h"

namespace {

namespace fs = std::filesystem;

// Row y of the synthetic photo, RGB.
void PhotoRow(int w, int h, int y, std::mt19937& rng, std::vector<uint8_t>& row) {
  // Each channel of each pixel draws one number from rng, so the picture depends on the order of
  // calls: the writers go from row 0 to h - 1 with one generator.
  std::uniform_int_distribution<int> noise(-6, 6);
  row.resize(static_cast<size_t>(w) * 3);
  for (int x = 0; x < w; ++x) {
    // Red ramps from left to right and green from top to bottom, while blue alternates between 78
    // and 178 in tiles of 97 × 89 pixels.
    const int base[3] = {255 * x / w, 255 * y / h, 128 + 100 * ((x / 97 + y / 89) % 2) - 50};
    for (int c = 0; c < 3; ++c) {
      // Without the clamp, noise at the ends of a ramp would wrap in the byte: 0 - 6 would become
      // 250.
      row[x * 3 + c] = static_cast<uint8_t>(std::clamp(base[c] + noise(rng), 0, 255));
    }
  }
}

// Rows are generated and compressed one at a time, so a 48 megapixel input is never held whole as
// raw pixels here.
void WriteJpeg(const fs::path& p, int w, int h) {
  FILE* f = std::fopen(p.c_str(), "wb");
  jpeg_compress_struct c{};
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  // The fixed seed gives the same noise each time; WritePng uses it too, so inputs of equal size
  // start from equal pixels in both formats.
  std::mt19937 rng(1);
  std::vector<uint8_t> row;
  for (int y = 0; y < h; ++y) {
    PhotoRow(w, h, y, rng, row);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  // Flushes the last compressed data into f, so it has to come before fclose.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

void WritePng(const fs::path& p, int w, int h) {
  FILE* f = std::fopen(p.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::mt19937 rng(1);
  std::vector<uint8_t> row;
  for (int y = 0; y < h; ++y) {
    PhotoRow(w, h, y, rng, row);
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// The size matters only while the file is being made. InputPath looks for the name alone, so a
// changed w or h needs a new name or an emptied folder.
struct Input {
  const char* name;
  int w, h;
  bool png;
};
constexpr Input kInputs[] = {
    {"12MP.jpg", 4000, 3000, false},
    {"48MP.jpg", 8000, 6000, false},
    {"48MP.png", 8000, 6000, true},
};

std::string InputPath(const Input& in) {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path dir = fs::path(tmp ? tmp : "/tmp") / "kavri-thumbs-bench";
  fs::create_directories(dir);
  const fs::path p = dir / in.name;
  if (!fs::exists(p)) {
    // An interrupted run leaves only the ".part" file, which the exists check ignores and the next
    // run overwrites.
    const fs::path part = dir / (std::string(in.name) + ".part");
    if (in.png) {
      WritePng(part, in.w, in.h);
    } else {
      WriteJpeg(part, in.w, in.h);
    }
    fs::rename(part, p);
  }
  return p.string();
}

// The cache file is dropped outside the timed part, or every iteration after the first would only
// measure reading it. The side must stay 320, the one RemoveCached deletes. The time includes
// writing the cache file.
void BM_Thumbnail(benchmark::State& state, const Input& in) {
  const std::string path = InputPath(in);
  for (auto _ : state) {
    state.PauseTiming();
    kavri::thumbs::RemoveCached(path);
    state.ResumeTiming();
    auto bm = kavri::thumbs::Thumbnail(path, 320);
    if (!bm) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError(bm.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(bm->Pix->data());
  }
  kavri::thumbs::RemoveCached(path);
}

void BM_VipsThumbnail(benchmark::State& state, const Input& in) {
  // Runs once, at the first libvips benchmark, so a run filtered to BM_Thumbnail never starts
  // libvips.
  static const bool started = [] {
    if (VIPS_INIT("thumbs_bench")) return false;
    vips_cache_set_max(0);  // every iteration decodes again
    return true;
  }();
  if (!started) {
    state.SkipWithError("vips_init failed");
    return;
  }
  const std::string path = InputPath(in);
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (vips_thumbnail(path.c_str(), &out, 320, nullptr) != 0) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
    size_t size = 0;
    // libvips computes lazily: vips_thumbnail mostly sets up the pipeline, and this call pulls the
    // pixels through it. The buffer and the image reference both belong to the caller.
    void* pix = vips_image_write_to_memory(out, &size);
    benchmark::DoNotOptimize(pix);
    g_free(pix);
    g_object_unref(out);
  }
}

// Registers during static initialization, before main runs the benchmarks. Real time is used
// because libvips works on several threads, whose work the main thread's CPU time would miss.
const bool registered = [] {
  for (const Input& in : kInputs) {
    benchmark::RegisterBenchmark((std::string("BM_Thumbnail/") + in.name).c_str(), BM_Thumbnail,
                                 in)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("BM_VipsThumbnail/") + in.name).c_str(),
                                 BM_VipsThumbnail, in)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace

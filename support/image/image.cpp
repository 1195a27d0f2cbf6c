#include "support/image/image.h"

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

// PNG and JPEG go to libpng and libjpeg-turbo, made and fuzzed for hostile
// input; stb reads only GIF and BMP, and writes PNG.
// stb is compiled into this file only, with internal linkage, so another
// package that embeds it cannot clash with these symbols.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace support::image {
namespace {

bool HasPrefix(std::string_view data, size_t at, std::string_view sig) {
  return data.size() >= at + sig.size() && data.substr(at, sig.size()) == sig;
}

const uint8_t* Bytes(std::string_view data) {
  return reinterpret_cast<const uint8_t*>(data.data());
}

uint32_t BE16(std::string_view d, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) << 8 | static_cast<uint8_t>(d[at + 1]);
}
uint32_t BE32(std::string_view d, size_t at) { return BE16(d, at) << 16 | BE16(d, at + 2); }
uint32_t LE16(std::string_view d, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8 | static_cast<uint8_t>(d[at]);
}
uint32_t LE32(std::string_view d, size_t at) { return LE16(d, at + 2) << 16 | LE16(d, at); }

using Dims = std::optional<std::pair<int64_t, int64_t>>;

// The IHDR chunk comes first: length, "IHDR", width, height (big-endian).
Dims PngDims(std::string_view d) {
  if (d.size() < 24 || d.substr(12, 4) != "IHDR") return std::nullopt;
  return {{BE32(d, 16), BE32(d, 20)}};
}

// The logical screen size follows the six-byte signature.
Dims GifDims(std::string_view d) {
  if (d.size() < 10) return std::nullopt;
  return {{LE16(d, 6), LE16(d, 8)}};
}

// BITMAPCOREHEADER (12 bytes) has 16-bit sizes; the later headers 32-bit
// signed ones, with a negative height for rows stored top down.
Dims BmpDims(std::string_view d) {
  if (d.size() < 18) return std::nullopt;
  uint32_t header = LE32(d, 14);
  if (header == 12) {
    if (d.size() < 22) return std::nullopt;
    return {{LE16(d, 18), LE16(d, 20)}};
  }
  if (d.size() < 26) return std::nullopt;
  int64_t w = static_cast<int32_t>(LE32(d, 18));
  int64_t h = static_cast<int32_t>(LE32(d, 22));
  return {{w, h < 0 ? -h : h}};
}

// Walks the markers up to the first start-of-frame segment.
Dims JpegDims(std::string_view d) {
  size_t i = 2;
  while (i < d.size()) {
    if (static_cast<uint8_t>(d[i]) != 0xff) return std::nullopt;
    while (i < d.size() && static_cast<uint8_t>(d[i]) == 0xff) ++i;  // fill bytes
    if (i >= d.size()) return std::nullopt;
    uint8_t marker = static_cast<uint8_t>(d[i++]);
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue;  // no length
    if (marker == 0xd9 || i + 2 > d.size()) return std::nullopt;
    uint32_t len = BE16(d, i);
    if (len < 2) return std::nullopt;
    bool sof =
        marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (sof) {
      if (i + 7 > d.size()) return std::nullopt;
      return {{BE16(d, i + 5), BE16(d, i + 3)}};
    }
    i += len;
  }
  return std::nullopt;
}

// Uncompressed BMP pixel rows must all be in the data: the decoder would
// otherwise fill a short file's missing rows with zeros, so a few bytes that
// declare a tall image would allocate it.
Status CheckBmpData(std::string_view d, int64_t w, int64_t h) {
  const uint32_t header = LE32(d, 14);
  uint32_t bpp = 0, compression = 0;
  if (header == 12) {
    if (d.size() < 26) return Err("image: decode bmp: damaged header");
    bpp = LE16(d, 24);
  } else {
    if (d.size() < 34) return Err("image: decode bmp: damaged header");
    bpp = LE16(d, 28);
    compression = LE32(d, 30);
  }
  if (compression != 0 && compression != 3 && compression != 6) return Ok();  // the decoder refuses
  const uint64_t start = std::max<uint64_t>(LE32(d, 10), 14 + uint64_t{header});
  const uint64_t row = (static_cast<uint64_t>(w) * bpp + 31) / 32 * 4;
  const uint64_t need = start + row * static_cast<uint64_t>(h);
  if (need > d.size()) return Err("image: decode bmp: pixel data is cut short");
  return Ok();
}

Status CheckBound(int width, int height) {
  if (width <= 0 || height <= 0) {
    return Err(Errorf("image: invalid dimensions {}x{}", width, height));
  }
  if (static_cast<int64_t>(width) * height > kMaxPixels) {
    return Err(WrapMessage(kErrTooLarge, fmt::format("image: {}x{} is above the limit of {} pixels",
                                                     width, height, kMaxPixels)));
  }
  return Ok();
}

}  // namespace

std::string_view FormatName(Format f) {
  switch (f) {
    case Format::kPNG:
      return "png";
    case Format::kJPEG:
      return "jpeg";
    case Format::kGIF:
      return "gif";
    case Format::kBMP:
      return "bmp";
    case Format::kWebP:
      return "webp";
    case Format::kUnknown:
      break;
  }
  return "unknown";
}

Format DetectFormat(std::string_view data) {
  if (HasPrefix(data, 0, "GIF8")) return Format::kGIF;
  if (HasPrefix(data, 0, "\x89PNG\r\n\x1a\n")) return Format::kPNG;
  if (HasPrefix(data, 0, "\xff\xd8\xff")) return Format::kJPEG;
  if (HasPrefix(data, 0, "RIFF") && HasPrefix(data, 8, "WEBP")) return Format::kWebP;
  if (HasPrefix(data, 0, "BM")) return Format::kBMP;
  return Format::kUnknown;
}

Result<Info> ReadInfo(std::string_view data) {
  Info info;
  info.format = DetectFormat(data);
  if (info.format == Format::kUnknown) return Err(kErrUnknownFormat);
  if (data.size() > static_cast<size_t>(INT_MAX)) return Err("image: data too long");
  std::optional<std::pair<int64_t, int64_t>> dims;
  switch (info.format) {
    case Format::kPNG:
      dims = PngDims(data);
      break;
    case Format::kGIF:
      dims = GifDims(data);
      break;
    case Format::kBMP:
      dims = BmpDims(data);
      break;
    case Format::kJPEG:
      dims = JpegDims(data);
      break;
    case Format::kWebP: {
      int w = 0, h = 0;
      if (WebPGetInfo(Bytes(data), data.size(), &w, &h)) dims = {{w, h}};
      break;
    }
    case Format::kUnknown:
      break;
  }
  if (!dims || dims->first <= 0 || dims->second <= 0 || dims->first > INT_MAX ||
      dims->second > INT_MAX) {
    return Err(Errorf("image: read header: damaged {} header", FormatName(info.format)));
  }
  info.width = static_cast<int>(dims->first);
  info.height = static_cast<int>(dims->second);
  return info;
}

namespace {

// Nearest-neighbour sampling of decoded rows into the output image, as rows
// arrive: the output pixel (x, y) is the source pixel (sw * x / w, sh * y / h),
// the product formed before the division. Only the rows some output row names
// are copied, so a decoder that streams rows never holds the whole source.
class RowSampler {
 public:
  RowSampler(int src_width, int src_height, Image& out)
      : sw_(src_width), sh_(src_height), out_(out), col_offset_(static_cast<size_t>(out.width)) {
    for (int x = 0; x < out.width; ++x) {
      col_offset_[x] = static_cast<size_t>(static_cast<int64_t>(sw_) * x / out.width) * 4;
    }
    identity_ = sw_ == out.width && sh_ == out.height;
  }

  // The next source row at or after which an output row still waits; sh_ when
  // every output row is filled.
  int NextWanted() const {
    if (next_y_ >= out_.height) return sh_;
    return static_cast<int>(static_cast<int64_t>(sh_) * next_y_ / out_.height);
  }

  // Source row `r` (sw_ RGBA pixels). Rows must come in order.
  void Row(int r, const uint8_t* src) {
    while (next_y_ < out_.height && NextWanted() == r) {
      uint8_t* dst = out_.rgba.data() + static_cast<size_t>(next_y_) * out_.width * 4;
      if (identity_) {
        std::memcpy(dst, src, static_cast<size_t>(sw_) * 4);
      } else {
        for (int x = 0; x < out_.width; ++x) std::memcpy(dst + x * 4, src + col_offset_[x], 4);
      }
      ++next_y_;
    }
  }

 private:
  int sw_, sh_;
  Image& out_;
  std::vector<size_t> col_offset_;
  bool identity_ = false;
  int next_y_ = 0;
};

bool OutputOk(Size s) {
  return s.width > 0 && s.height > 0 && static_cast<int64_t>(s.width) * s.height <= kMaxPixels;
}

// ---------------------------------------------------------------- PNG (libpng)

struct PngJob {
  std::string_view data;
  size_t pos = 0;
  Size (*fit)(const void*, int, int) = nullptr;
  const void* fit_ctx = nullptr;
  Image* out = nullptr;
  std::vector<uint8_t> rows;  // one row, or the whole image when interlaced
  std::optional<RowSampler> sampler;
  char error[200] = {};
  bool too_large = false;
  int width = 0, height = 0;
};

void PngError(png_structp png, png_const_charp msg) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->error, sizeof job->error, "%s", msg ? msg : "invalid data");
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep dst, size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (job->data.size() - job->pos < n) png_error(png, "unexpected end of data");
  std::memcpy(dst, job->data.data() + job->pos, n);
  job->pos += n;
}

// The data up to the first chunk that declares more bytes than follow it.
// libpng allocates a chunk's buffer from its declared length before reading
// it, so a few bytes declaring a gigabyte would cost a gigabyte; cut there,
// the decoder meets the end of the data instead.
std::string_view PngWithinData(std::string_view d) {
  size_t i = 8;
  while (d.size() - i >= 12) {
    const uint64_t len = BE32(d, i);
    if (len > d.size() - i - 12) return d.substr(0, i);
    if (d.substr(i + 4, 4) == "IEND") break;
    i += 12 + len;
  }
  return d;
}

// Ancillary chunks nothing here reads; skipped unread (no buffer, no inflating).
constexpr png_byte kPngIgnored[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0hIST\0pCAL\0sCAL\0tIME\0";

// Everything between setjmp and the end lives in `job` or is trivially
// destructible, so that libpng's longjmp skips no destructor.
bool RunPng(png_structp png, png_infop info, PngJob* job) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, job, PngRead);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_malloc_max(png, 8u << 20);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kPngIgnored,
                              static_cast<int>(sizeof kPngIgnored / 5));
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
  if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff ||
      static_cast<int64_t>(w) * h > kMaxPixels) {
    job->too_large = true;
    job->width = static_cast<int>(std::min<png_uint_32>(w, 0x7fffffff));
    job->height = static_cast<int>(std::min<png_uint_32>(h, 0x7fffffff));
    return false;
  }
  job->width = static_cast<int>(w);
  job->height = static_cast<int>(h);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);  // the high byte, as 16-bit samples scale to 8
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(color & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t row_bytes = static_cast<size_t>(w) * 4;
  if (png_get_rowbytes(png, info) != row_bytes) png_error(png, "unexpected row layout");

  const Size size = job->fit(job->fit_ctx, job->width, job->height);
  if (!OutputOk(size)) png_error(png, "invalid output size");
  job->out->width = size.width;
  job->out->height = size.height;
  job->out->rgba.resize(static_cast<size_t>(size.width) * size.height * 4);
  RowSampler& sampler = job->sampler.emplace(job->width, job->height, *job->out);
  if (passes == 1) {
    job->rows.resize(row_bytes);
    for (int r = 0; r < job->height; ++r) {
      png_read_row(png, job->rows.data(), nullptr);
      sampler.Row(r, job->rows.data());
    }
  } else {
    // Interlaced rows are complete only after the last pass.
    job->rows.resize(row_bytes * h);
    for (int pass = 0; pass < passes; ++pass) {
      for (int r = 0; r < job->height; ++r) {
        png_read_row(png, job->rows.data() + row_bytes * r, nullptr);
      }
    }
    for (int r = 0; r < job->height; ++r) sampler.Row(r, job->rows.data() + row_bytes * r);
  }
  return true;
}

Status DecodePng(std::string_view data, Size (*fit)(const void*, int, int), const void* fit_ctx,
                 Image& out) {
  PngJob job;
  job.data = PngWithinData(data);
  job.fit = fit;
  job.fit_ctx = fit_ctx;
  job.out = &out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, PngError, PngWarning);
  if (png == nullptr) return Err("image: decode png: out of memory");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Err("image: decode png: out of memory");
  }
  const bool ok = RunPng(png, info, &job);
  png_destroy_read_struct(&png, &info, nullptr);
  if (job.too_large) return CheckBound(job.width, job.height);
  if (!ok) return Err(Errorf("image: decode png: {}", job.error));
  return Ok();
}

// ---------------------------------------------------------------- JPEG (libjpeg-turbo)

// Progressive files with more scans than this are refused: each scan walks
// the whole coefficient buffer, so a file of tiny scans costs time without
// bound. Real encoders write at most a few dozen.
constexpr int kMaxJpegScans = 500;

struct JpegJob {
  jpeg_error_mgr err;
  jpeg_progress_mgr progress;
  jmp_buf jump;
  char error[JMSG_LENGTH_MAX] = {};
  bool too_large = false;
  int width = 0, height = 0;
  Size (*fit)(const void*, int, int) = nullptr;
  const void* fit_ctx = nullptr;
  Image* out = nullptr;
  std::vector<uint8_t> row;
  std::optional<RowSampler> sampler;
};

void JpegErrorExit(j_common_ptr cinfo) {
  auto* job = reinterpret_cast<JpegJob*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, job->error);
  std::longjmp(job->jump, 1);
}

void JpegOutputMessage(j_common_ptr) {}

void JpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxJpegScans) {
    auto* job = reinterpret_cast<JpegJob*>(cinfo->err);
    std::snprintf(job->error, sizeof job->error, "more than %d scans", kMaxJpegScans);
    std::longjmp(job->jump, 1);
  }
}

// 8-bit product as x * y / 255, rounded.
uint8_t Mul255(unsigned x, unsigned y) {
  const unsigned t = x * y + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// The largest DCT reduction (1/2, 1/4, 1/8) that still leaves at least the
// output size, so the final nearest-neighbour step never enlarges.
unsigned JpegDenominator(int w, int h, int want_w, int want_h) {
  for (unsigned d : {8u, 4u, 2u}) {
    const int64_t rw = (static_cast<int64_t>(w) + d - 1) / d;
    const int64_t rh = (static_cast<int64_t>(h) + d - 1) / d;
    if (rw >= want_w && rh >= want_h) return d;
  }
  return 1;
}

// As for PNG: nothing with a destructor lives in this frame.
bool RunJpeg(jpeg_decompress_struct* cinfo, JpegJob* job, std::string_view data, bool shrink) {
  if (setjmp(job->jump)) return false;
  jpeg_create_decompress(cinfo);
  cinfo->progress = &job->progress;
  jpeg_mem_src(cinfo, Bytes(data), static_cast<unsigned long>(data.size()));
  jpeg_read_header(cinfo, TRUE);
  const int64_t w = cinfo->image_width, h = cinfo->image_height;
  if (w <= 0 || h <= 0 || w * h > kMaxPixels) {
    job->too_large = true;
    job->width = static_cast<int>(w);
    job->height = static_cast<int>(h);
    return false;
  }
  job->width = static_cast<int>(w);
  job->height = static_cast<int>(h);
  const Size size = job->fit(job->fit_ctx, job->width, job->height);
  if (!OutputOk(size)) {
    std::snprintf(job->error, sizeof job->error, "invalid output size");
    return false;
  }
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  cinfo->scale_num = 1;
  cinfo->scale_denom = shrink ? JpegDenominator(job->width, job->height, size.width, size.height)
                              : 1;
  jpeg_start_decompress(cinfo);
  const int sw = static_cast<int>(cinfo->output_width);
  const int sh = static_cast<int>(cinfo->output_height);
  if (cinfo->output_components != 4 || sw <= 0 || sh <= 0) {
    std::snprintf(job->error, sizeof job->error, "unexpected output layout");
    return false;
  }
  job->out->width = size.width;
  job->out->height = size.height;
  job->out->rgba.resize(static_cast<size_t>(size.width) * size.height * 4);
  RowSampler& sampler = job->sampler.emplace(sw, sh, *job->out);
  job->row.resize(static_cast<size_t>(sw) * 4);
  JSAMPROW rows[1] = {job->row.data()};
  for (int r = 0; r < sh; ++r) {
    if (sampler.NextWanted() >= sh) break;  // every output row is filled
    if (jpeg_read_scanlines(cinfo, rows, 1) != 1) break;
    if (cmyk) {
      // Adobe writes CMYK inverted: each stored ink value is already the
      // share of light, so colour is ink times black.
      uint8_t* p = job->row.data();
      for (int x = 0; x < sw; ++x, p += 4) {
        const unsigned k = p[3];
        p[0] = Mul255(p[0], k);
        p[1] = Mul255(p[1], k);
        p[2] = Mul255(p[2], k);
        p[3] = 255;
      }
    }
    sampler.Row(r, job->row.data());
  }
  return true;
}

Status DecodeJpeg(std::string_view data, Size (*fit)(const void*, int, int), const void* fit_ctx,
                  bool shrink, Image& out) {
  JpegJob job;
  job.fit = fit;
  job.fit_ctx = fit_ctx;
  job.out = &out;
  jpeg_decompress_struct cinfo{};
  cinfo.err = jpeg_std_error(&job.err);
  job.err.error_exit = JpegErrorExit;
  job.err.output_message = JpegOutputMessage;
  job.progress.progress_monitor = JpegProgress;
  const bool ok = RunJpeg(&cinfo, &job, data, shrink);
  jpeg_destroy_decompress(&cinfo);
  if (job.too_large) return CheckBound(job.width, job.height);
  if (!ok) return Err(Errorf("image: decode jpeg: {}", job.error));
  return Ok();
}

// ---------------------------------------------------------------- GIF, BMP (stb), WebP

Status DecodeWhole(std::string_view data, Format format, Size (*fit)(const void*, int, int),
                   const void* fit_ctx, Image& out) {
  int w = 0, h = 0;
  uint8_t* pix = nullptr;
  void (*release)(void*) = nullptr;
  if (format == Format::kWebP) {
    pix = WebPDecodeRGBA(Bytes(data), data.size(), &w, &h);
    if (pix == nullptr) return Err("image: decode webp: invalid data");
    release = WebPFree;
  } else {
    int comp = 0;
    // The reason is per thread and outlives a call: clear it so that a
    // failure without one is not reported with an earlier, unrelated reason.
    stbi__g_failure_reason = nullptr;
    pix = stbi_load_from_memory(Bytes(data), static_cast<int>(data.size()), &w, &h, &comp, 4);
    if (pix == nullptr) {
      const char* reason = stbi_failure_reason();
      return Err(Errorf("image: decode {}: {}", FormatName(format),
                        reason != nullptr ? reason : "invalid data"));
    }
    release = stbi_image_free;
  }
  std::unique_ptr<uint8_t, void (*)(void*)> owned(pix, release);
  RETURN_IF_ERROR(CheckBound(w, h));
  const Size size = fit(fit_ctx, w, h);
  if (!OutputOk(size)) {
    return Err(Errorf("image: invalid output size {}x{}", size.width, size.height));
  }
  out.width = size.width;
  out.height = size.height;
  if (size.width == w && size.height == h) {
    out.rgba.assign(pix, pix + static_cast<size_t>(w) * h * 4);
    return Ok();
  }
  out.rgba.resize(static_cast<size_t>(size.width) * size.height * 4);
  RowSampler sampler(w, h, out);
  for (int r = 0; r < h; ++r) sampler.Row(r, pix + static_cast<size_t>(r) * w * 4);
  return Ok();
}

Size FullSize(const void*, int w, int h) { return {w, h}; }

Size CallFit(const void* ctx, int w, int h) {
  return (*static_cast<const std::function<Size(int, int)>*>(ctx))(w, h);
}

Result<Image> DecodeWith(std::string_view data, Size (*fit)(const void*, int, int),
                         const void* fit_ctx, bool shrink) {
  ASSIGN_OR_RETURN(Info info, ReadInfo(data));
  RETURN_IF_ERROR(CheckBound(info.width, info.height));
  Image img;
  switch (info.format) {
    case Format::kPNG:
      RETURN_IF_ERROR(DecodePng(data, fit, fit_ctx, img));
      break;
    case Format::kJPEG:
      RETURN_IF_ERROR(DecodeJpeg(data, fit, fit_ctx, shrink, img));
      break;
    case Format::kBMP:
      RETURN_IF_ERROR(CheckBmpData(data, info.width, info.height));
      RETURN_IF_ERROR(DecodeWhole(data, info.format, fit, fit_ctx, img));
      break;
    default:
      RETURN_IF_ERROR(DecodeWhole(data, info.format, fit, fit_ctx, img));
      break;
  }
  return img;
}

}  // namespace

Result<Image> Decode(std::string_view data) { return DecodeWith(data, FullSize, nullptr, false); }

Result<Image> DecodeNearest(std::string_view data, const std::function<Size(int, int)>& fit) {
  return DecodeWith(data, CallFit, &fit, true);
}

Result<std::string> EncodePNG(const Image& img) {
  if (img.width <= 0 || img.height <= 0) return Err("image: encode png: empty image");
  if (img.rgba.size() != static_cast<size_t>(img.width) * img.height * 4) {
    return Err("image: encode png: pixel buffer does not match the dimensions");
  }
  if (static_cast<int64_t>(img.width) * 4 > INT_MAX)
    return Err("image: encode png: image too wide");
  std::string out;
  auto sink = [](void* ctx, void* bytes, int size) {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(bytes), size);
  };
  if (!stbi_write_png_to_func(sink, &out, img.width, img.height, 4, img.rgba.data(),
                              img.width * 4)) {
    return Err("image: encode png: encoder failed");
  }
  return out;
}

}  // namespace support::image

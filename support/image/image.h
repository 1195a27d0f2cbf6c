// Image decoding by content and PNG encoding.
//
// Decode() looks at the first bytes to tell PNG, JPEG, GIF, BMP and WebP apart
// (the file name or a declared type is never consulted), reads the declared
// dimensions from the header and refuses an image above kMaxPixels before any
// pixel memory is allocated. A GIF decodes to its first frame. Pixels come back
// as 8-bit RGBA, rows from top to bottom, with no padding between rows.
//
// All functions are pure and may run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/errors.h"

namespace support::image {

// The largest image Decode() accepts, in pixels (width times height).
inline constexpr int64_t kMaxPixels = 100'000'000;

// The data is none of the encodings this package reads.
inline const Error kErrUnknownFormat = New("image: unknown format");
// The declared dimensions are above kMaxPixels; the wrapping error names them.
inline const Error kErrTooLarge = New("image: too large");

enum class Format { kUnknown, kPNG, kJPEG, kGIF, kBMP, kWebP };

// The encoding named by the data's signature (the same signatures as the
// attachment extensions: "GIF8", the PNG signature, FF D8 FF, RIFF....WEBP, "BM").
Format DetectFormat(std::string_view data);

struct Info {
  Format format = Format::kUnknown;
  int width = 0;
  int height = 0;
};

// The format and declared dimensions, read from the header only. Fails with
// kErrUnknownFormat for an unrecognised signature and with a "image: read
// header: ..." error for a damaged header.
Result<Info> ReadInfo(std::string_view data);

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

// Decodes PNG, JPEG, GIF (first frame), BMP or WebP. PNG and JPEG data are
// read by libpng and libjpeg-turbo, GIF and BMP by stb_image once the header's
// dimensions passed the bound.
// Errors: kErrUnknownFormat,
// kErrTooLarge (wrapped: "image: 20000x20000 is above the limit of 100000000
// pixels"), or "image: decode <format>: <reason>".
Result<Image> Decode(std::string_view data);

struct Size {
  int width = 0;
  int height = 0;
};

// Decodes and scales by nearest neighbour in one pass, for thumbnails: `fit`
// gets the image's dimensions (already checked against kMaxPixels) and gives
// the output size; the output pixel (x, y) is the source pixel at column
// W * x / w and row H * y / h (products before the division). PNG rows stream
// through one row buffer (interlaced files excepted); JPEG is first reduced by
// 1/2, 1/4 or 1/8 in the DCT, as far as still leaves at least the output size,
// and W and H are then the reduced dimensions. Errors as for Decode(), and
// "image: invalid output size" when `fit` gives an empty or oversized image.
Result<Image> DecodeNearest(std::string_view data, const std::function<Size(int, int)>& fit);

// Encodes RGBA pixels as PNG with the encoder's default settings. Fails for an
// empty image or a pixel buffer of the wrong size.
Result<std::string> EncodePNG(const Image& img);

std::string_view FormatName(Format f);

}  // namespace support::image

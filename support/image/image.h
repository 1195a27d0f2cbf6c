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

// Decodes PNG, JPEG, GIF (first frame), BMP or WebP. Errors: kErrUnknownFormat,
// kErrTooLarge (wrapped: "image: 20000x20000 is above the limit of 100000000
// pixels"), or "image: decode <format>: <reason>".
Result<Image> Decode(std::string_view data);

// Encodes RGBA pixels as PNG with the encoder's default settings. Fails for an
// empty image or a pixel buffer of the wrong size.
Result<std::string> EncodePNG(const Image& img);

std::string_view FormatName(Format f);

}  // namespace support::image

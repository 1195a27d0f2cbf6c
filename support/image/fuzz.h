// The body of the decoders' fuzz targets (png_fuzz.cpp and its siblings),
// shared with the test that replays their committed corpora.
//
// One input runs through Decode(), EncodePNG() of what decoded, and
// DecodeNearest() at a thumbnail's size and at a tiny fixed size. Inputs of
// another format than the target's are ignored, so that each target's corpus
// stays on its own decoder, and so are headers declaring more than 4 million
// pixels but no more than the bound: a few bytes may rightly make a decoder
// fill hundreds of megabytes of background, which only slows the fuzzer down
// (the bound itself is still tried). A result that breaks its own size
// contract aborts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "support/errors.h"
#include "support/image/image.h"

namespace support::image {

inline void FuzzDecode(std::string_view data, Format format) {
  if (DetectFormat(data) != format) return;
  if (const Result<Info> info = ReadInfo(data)) {
    const int64_t pixels = int64_t{info->width} * info->height;
    if (pixels > int64_t{1} << 22 && pixels <= kMaxPixels) return;
  }
  auto check = [](const Result<Image>& img) {
    if (!img) return;
    NODRA_CHECK(img->width > 0 && img->height > 0 &&
                    img->rgba.size() == static_cast<size_t>(img->width) * img->height * 4,
                "image: fuzz: {}x{} image with {} bytes", img->width, img->height,
                img->rgba.size());
  };
  const Result<Image> full = Decode(data);
  check(full);
  if (full && static_cast<int64_t>(full->width) * full->height <= 1 << 20) {
    (void)EncodePNG(*full);
  }
  check(DecodeNearest(data, [](int w, int h) {
    const int longest = std::max(w, h);
    if (longest <= 320) return Size{w, h};
    return Size{std::max(1, static_cast<int>(int64_t{w} * 320 / longest)),
                std::max(1, static_cast<int>(int64_t{h} * 320 / longest))};
  }));
  check(DecodeNearest(data, [](int, int) { return Size{3, 2}; }));
}

}  // namespace support::image

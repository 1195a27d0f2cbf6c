// The portable check of PNG bytes bound for (or read from) the clipboard:
// the signature, the header chunk and the size limits, without decoding any
// pixels. Pure function; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "support/errors.h"

namespace nodra::platform {

// The most PNG bytes the clipboard takes (32 MiB).
inline constexpr size_t kMaxClipboardPNGBytes = size_t{32} << 20;
// The most pixels (width x height) of a clipboard image.
inline constexpr int64_t kMaxClipboardImagePixels = 33'554'432;

// The bytes do not start with the PNG signature; an unreadable header wraps
// it as "clipboard image is not a PNG: <cause>".
inline const support::Error kErrClipboardImageNotPNG = support::New("clipboard image is not a PNG");

// Checks, in order: empty (kErrNoClipboardImage); more than 32 MiB
// (kErrClipboardImageTooLarge); the signature (kErrClipboardImageNotPNG);
// the header chunk, and for a palette image a palette before the image data
// ("clipboard image is not a PNG: <cause>"); a width and height that are not
// both positive or whose product exceeds kMaxClipboardImagePixels
// (kErrClipboardImageTooLarge).
support::Status CheckClipboardPNG(std::span<const uint8_t> data);

}  // namespace nodra::platform

// The portable PNG side of the clipboard: the check of PNG bytes bound for (or
// read from) the clipboard, the trimming of a "PNG" block to its IEND chunk,
// the encoder of clipboard images, and PNG to a 32-bit CF_DIB bitmap. Pure
// functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "support/errors.h"
#include "support/image/image.h"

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

// The bytes up to and including the IEND chunk (a clipboard block is often
// padded with zeros). Errors: "clipboard image is not a PNG" without the
// signature, "clipboard PNG is truncated" when no whole IEND chunk is found.
support::Result<std::span<const uint8_t>> TrimClipboardPNG(std::span<const uint8_t> data);

// (Call it as platform::EncodePNG: support::image has its own, found by
// argument lookup.)
// The RGBA image as PNG at zlib's fastest level; an image with no pixel below
// full alpha is written as RGB. A result above kMaxClipboardPNGBytes gives
// kErrClipboardImageTooLarge; an empty image or a pixel buffer of the wrong
// size "clipboard image has no pixels".
support::Result<std::vector<uint8_t>> EncodePNG(const support::image::Image& img);

// The rows of an image being encoded, asked for top to bottom.
class PNGRows {
 public:
  virtual ~PNGRows() = default;
  // Image row y as 8-bit RGB, or RGBA when the image has alpha: either
  // `scratch` (room for one row) filled, or a row of the source's own. The
  // encoder reads a row again while it asks for the next one (scratch comes
  // from two buffers in turn), so a row of the source's own must stay as it
  // is until then.
  virtual const uint8_t* Row(size_t y, uint8_t* scratch) = 0;
};

// EncodePNG's encoder fed row by row: width x height pixels (both
// positive), RGB or RGBA as `alpha` says. The only allocations of its own are
// the output (room for the worst case up to kMaxClipboardPNGBytes is reserved
// at once, so its capacity can exceed its size) and one block of row scratch;
// zlib's deflate state comes from the C allocator.
support::Result<std::vector<uint8_t>> EncodePNGRows(size_t width, size_t height, bool alpha,
                                                    PNGRows& rows);

// The PNG decoded into a CF_DIB block: a 40-byte header and bottom-up rows
// of blue, green, red, 255, each pixel composited on white. Errors: "clipboard
// PNG cannot be decoded: <cause>", "clipboard PNG has no pixels",
// kErrClipboardImageTooLarge (checked from the header, before the block is
// allocated). The common files (what screenshots and most programs write) go
// through PNGToDIBDirect, the rest through libpng; the result is the same.
// Allocations: the block and one buffer (a few lines on the direct road, the
// row pointers on libpng's), besides the decoders' own state from the C
// allocator.
support::Result<std::vector<uint8_t>> PNGToDIB(std::span<const uint8_t> png);

// The two decoders PNGToDIB chooses between, for the tests that hold them to
// each other. The direct one takes the common files (8-bit RGB or RGBA, not
// interlaced, no transparent colour, chunks in their plain order and intact)
// and gives std::nullopt for any other, including every file libpng
// refuses; the one error of its own is a wrong checksum of the compressed
// stream ("clipboard PNG cannot be decoded: IDAT: incorrect data check"),
// which it checks even where libpng checks it only on the way (libpng refuses
// it when its last lines carry it, and lets it pass in the data after them).
// The libpng one takes every file.
std::optional<support::Result<std::vector<uint8_t>>> PNGToDIBDirect(std::span<const uint8_t> png);
support::Result<std::vector<uint8_t>> PNGToDIBLibpng(std::span<const uint8_t> png);

}  // namespace nodra::platform

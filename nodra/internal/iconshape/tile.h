// The window-icon tile: an application's square icon bitmap shaped into the
// tile the platform hands to the system as title-bar and taskbar icon.
//
// TileMark cuts the artwork's mark out of a plain background with a fixed
// margin (Mark), scales it to the icon size and, unless the artwork carries
// its own shape (transparent corners), masks it with a superellipse of
// exponent 5 with anti-aliased edges (Tile).
//
// Pixels: an ImageView reads 8-bit RGBA, straight or premultiplied, with a
// stride in bytes; its bounds run from (0, 0) inclusive to (Width, Height)
// exclusive. Measuring reads the premultiplied 16-bit value of a pixel
// (pixelAt). Tiles are N x N straight (non-premultiplied) RGBA with their
// origin at (0, 0); what is not written is all zero.
//
// Threading: pure functions on values, any thread. A view borrows its bytes:
// they must outlive it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "support/image/image.h"

namespace nodra::iconshape {

// A borrowed raster of 8-bit RGBA. A view whose bytes are too few for its
// size has empty bounds.
struct ImageView {
  int Width = 0;
  int Height = 0;
  int64_t Stride = 0;  // bytes from one row to the next
  std::span<const uint8_t> Pix;
  bool Premultiplied = false;

  bool Empty() const;
};

// An owned raster of 8-bit RGBA without row padding.
struct Image {
  int Width = 0;
  int Height = 0;
  bool Premultiplied = false;
  std::vector<uint8_t> Pix;  // Width * Height * 4 bytes

  ImageView View() const;
};

// A decoded image (straight RGBA) as a view; valid while img lives.
ImageView ViewOf(const support::image::Image& img);

// Premultiplied 16-bit RGBA.
struct Pixel16 {
  uint32_t R = 0, G = 0, B = 0, A = 0;
};
Pixel16 pixelAt(const ImageView& img, int x, int y);

// The tile of side n: Tile(Mark(image), n, 1).
Image TileMark(const ImageView& image, int n);
// A square crop around the artwork's mark, filling about 70 % of its side,
// or a copy of the image when there is nothing to crop.
Image Mark(const ImageView& image);
// The n x n tile; factor is the part of n that artwork without a shape of its
// own fills. n below 0 counts as 0 (an empty tile) and the factor is clamped
// to 0 ... 1.
Image Tile(const ImageView& image, int n, float factor);
// Whether the four corner pixels are transparent (8-bit alpha at most 32).
bool Shaped(const ImageView& image);

// The steps, for the tests.
struct Extent {
  int MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;  // max exclusive
};
std::optional<Extent> markExtent(const ImageView& image);
// The largest colour difference of two pixels, in 8 bits.
uint32_t distance(Pixel16 a, Pixel16 b);
// A colour difference raised by 15 % and capped at 255.
uint32_t markAlpha(uint32_t d);
// The coverage (0 ... 255) of pixel (x, y) of a square of side n by the
// superellipse |u|^5 + |v|^5 <= 1, from 4 x 4 samples.
int edgeCoverage(int x, int y, int n);
double pow5(double v);
// The image scaled to n x n, straight RGBA: a box filter when the horizontal
// ratio is at least 1, else bilinear.
Image scale(const ImageView& image, int n);

}  // namespace nodra::iconshape

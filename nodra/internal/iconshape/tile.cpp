/*
 * Finds what stands out from the top-left pixel of a bitmap, copies a square around it, resamples
 * that square and fades its outer pixels along a rounded outline. Transparent corners change this
 * twice: markExtent then measures alpha instead of colour, and Tile then skips both the factor and
 * the fading. Tile tests the picture it receives, so within TileMark it judges the crop, not the
 * source. The pixel readers check no bounds, so their callers rule out an empty view first.
 */
#include "nodra/internal/iconshape/tile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace nodra::iconshape {
namespace {

// A pixel of the mark is stronger than this (8 bits).
constexpr uint32_t kMarkThreshold = 24;
// A corner at or below this 8-bit alpha counts as transparent.
constexpr uint32_t kShapedAlpha = 32;

const uint8_t* at(const ImageView& img, int x, int y) {
  return img.Pix.data() + int64_t(y) * img.Stride + int64_t(x) * 4;
}

// pixelAt, inlined into the loops over every pixel.
[[gnu::always_inline]] inline Pixel16 read16(const ImageView& img, int x, int y) {
  const uint8_t* p = at(img, x, y);
  if (img.Premultiplied) return {p[0] * 257u, p[1] * 257u, p[2] * 257u, p[3] * 257u};
  const uint32_t a = p[3];
  // Multiplying before dividing keeps the low bits: 200 at alpha 128 gives 200 * 257 * 128 / 255 =
  // 25800.
  return {p[0] * 257u * a / 255, p[1] * 257u * a / 255, p[2] * 257u * a / 255, a * 257};
}

[[gnu::always_inline]] inline uint32_t distance8(Pixel16 a, Pixel16 b) {
  const auto d = [](uint32_t u, uint32_t v) { return (u > v ? u - v : v - u) >> 8; };
  return std::max({d(a.R, b.R), d(a.G, b.G), d(a.B, b.B)});
}

// The pixel as straight 8-bit RGBA.
std::array<uint32_t, 4> straightAt(const ImageView& img, int x, int y) {
  if (!img.Premultiplied) {
    const uint8_t* p = at(img, x, y);
    return {p[0], p[1], p[2], p[3]};
  }
  const Pixel16 q = read16(img, x, y);
  if (q.A == 0) return {0, 0, 0, 0};
  // The largest product, 65535 * 65535, still fits in 32 bits. Truncation can lose a step: a
  // straight 200 at alpha 128, stored premultiplied as 100, comes back as 199.
  return {(q.R * 65535 / q.A) >> 8, (q.G * 65535 / q.A) >> 8, (q.B * 65535 / q.A) >> 8, q.A >> 8};
}

Image blank(int w, int h) {
  Image out;
  out.Width = w;
  out.Height = h;
  out.Pix.assign(size_t(w) * size_t(h) * 4, 0);
  return out;
}

}  // namespace

bool ImageView::Empty() const {
  if (Width <= 0 || Height <= 0 || Stride < int64_t(Width) * 4) return true;
  // The last row needs no padding after its pixels: width 4, height 3 and stride 20 take 20 * 2 +
  // 16 = 56 bytes, not 60.
  return int64_t(Pix.size()) < Stride * (Height - 1) + int64_t(Width) * 4;
}

ImageView Image::View() const { return {Width, Height, int64_t(Width) * 4, Pix, Premultiplied}; }

ImageView ViewOf(const support::image::Image& img) {
  return {img.width, img.height, int64_t(img.width) * 4, img.rgba, false};
}

Pixel16 pixelAt(const ImageView& img, int x, int y) { return read16(img, x, y); }

bool Shaped(const ImageView& image) {
  if (image.Empty()) return false;
  const int x1 = image.Width - 1, y1 = image.Height - 1;
  for (const auto& [x, y] :
       {std::pair{0, 0}, std::pair{x1, 0}, std::pair{0, y1}, std::pair{x1, y1}}) {
    if ((pixelAt(image, x, y).A >> 8) > kShapedAlpha) return false;
  }
  return true;
}

uint32_t distance(Pixel16 a, Pixel16 b) { return distance8(a, b); }

// The division truncates: 21 gives 24, which markExtent still rejects, and 22 gives 25, which it
// accepts. From 222 on the result is 255.
uint32_t markAlpha(uint32_t d) { return std::min<uint32_t>(d * 115 / 100, 255); }

std::optional<Extent> markExtent(const ImageView& image) {
  if (image.Empty()) return std::nullopt;
  const bool shaped = Shaped(image);
  const Pixel16 background = pixelAt(image, 0, 0);
  bool any = false;
  // Starts inverted, so the first pixel of the mark sets all four sides.
  Extent e{image.Width, image.Height, 0, 0};
  for (int y = 0; y < image.Height; y++) {
    for (int x = 0; x < image.Width; x++) {
      const Pixel16 p = read16(image, x, y);
      const uint32_t v = shaped ? p.A >> 8 : markAlpha(distance8(p, background));
      if (v <= kMarkThreshold) continue;
      any = true;
      e.MinX = std::min(e.MinX, x);
      e.MinY = std::min(e.MinY, y);
      e.MaxX = std::max(e.MaxX, x + 1);
      e.MaxY = std::max(e.MaxY, y + 1);
    }
  }
  if (!any) return std::nullopt;
  return e;
}

Image Mark(const ImageView& image) {
  const auto copy = [&](int left, int top, int w, int h) {
    Image out = blank(w, h);
    out.Premultiplied = image.Premultiplied;
    for (int y = 0; y < h; y++) {
      std::copy_n(at(image, left, top + y), size_t(w) * 4, out.Pix.data() + size_t(y) * w * 4);
    }
    return out;
  };
  if (image.Empty()) return blank(0, 0);
  const std::optional<Extent> e = markExtent(image);
  if (!e) return copy(0, 0, image.Width, image.Height);
  const int w = e->MaxX - e->MinX, h = e->MaxY - e->MinY;
  const int m = std::max(w, h);
  // 10/7 of the mark's longer side, rounded to nearest: 100 gives 1003 / 7 = 143.
  const int d = (10 * m + 3) / 7;
  if (d >= image.Width || d >= image.Height) return copy(0, 0, image.Width, image.Height);
  // The test above leaves image.Width - d positive, so the clamp yields a start from which d
  // columns fit. A mark near a border therefore ends up off centre in the crop.
  const int left = std::min(std::max(e->MinX + w / 2 - d / 2, 0), image.Width - d);
  const int top = std::min(std::max(e->MinY + h / 2 - d / 2, 0), image.Height - d);
  return copy(left, top, d, d);
}

double pow5(double v) { return v * v * v * v * v; }

int edgeCoverage(int x, int y, int n) {
  const double h = n / 2.0;
  const auto norm = [h](double p) { return (p - h) / h; };
  // At 0.8 on both axes the sum is 2 * 0.8^5, about 0.66, well inside the curve, so such a pixel
  // counts as full without sampling.
  if (std::abs(norm(x + 0.5)) <= 0.8 && std::abs(norm(y + 0.5)) <= 0.8) return 255;
  int count = 0;
  for (int j = 0; j < 4; j++) {
    for (int i = 0; i < 4; i++) {
      const double u = std::abs(norm(x + (i + 0.5) * 0.25));
      const double v = std::abs(norm(y + (j + 0.5) * 0.25));
      if (pow5(u) + pow5(v) <= 1) count++;
    }
  }
  return count * 255 / 16;
}

Image scale(const ImageView& image, int n) {
  Image out = blank(n, n);
  if (n <= 0 || image.Empty()) return out;
  const int W = image.Width, H = image.Height;
  const double sx = double(W) / n, sy = double(H) / n;
  double sr = 0, sg = 0, sb = 0, sa = 0, sw = 0;
  const auto sample = [&](int px, int py, double weight) {
    const auto p = straightAt(image, std::clamp(px, 0, W - 1), std::clamp(py, 0, H - 1));
    // Colour is weighted by alpha, so a fully transparent pixel adds none of its hidden colour to
    // the result.
    sr += weight * double(p[0] * p[3]);
    sg += weight * double(p[1] * p[3]);
    sb += weight * double(p[2] * p[3]);
    sa += weight * double(p[3]);
    sw += weight;
  };
  const bool box = sx >= 1;
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) {
      sr = sg = sb = sa = sw = 0;
      if (box) {
        // Weights of 1: whole sums, exact in the doubles below.
        const int x0 = int(j * sx), x1 = std::max(int((j + 1) * sx), x0 + 1);
        // At least one row is read even when the picture is enlarged vertically, since sx alone
        // selects the box filter. Boxes span whole pixels: 100 reduced to 32 has boxes of 3 or 4.
        const int y0 = int(i * sy), y1 = std::max(int((i + 1) * sy), y0 + 1);
        uint64_t r = 0, g = 0, b = 0, a = 0, count = 0;
        for (int y = y0; y < y1; y++) {
          const int py = std::min(y, H - 1);
          for (int x = x0; x < x1; x++) {
            const auto p = straightAt(image, std::min(x, W - 1), py);
            r += p[0] * p[3];
            g += p[1] * p[3];
            b += p[2] * p[3];
            a += p[3];
          }
          count += uint64_t(x1 - x0);
        }
        sr = double(r), sg = double(g), sb = double(b), sa = double(a), sw = double(count);
      } else {
        // Pixel centres are aligned: from 2 columns to 4, j = 0 gives fx = -0.25. floor makes that
        // column -1 with tx = 0.75, and the clamp in sample turns both neighbours into column 0.
        const double fx = (j + 0.5) * sx - 0.5, fy = (i + 0.5) * sy - 0.5;
        const double x0 = std::floor(fx), y0 = std::floor(fy);
        const double tx = fx - x0, ty = fy - y0;
        const int ix = int(x0), iy = int(y0);
        sample(ix, iy, (1 - tx) * (1 - ty));
        sample(ix + 1, iy, tx * (1 - ty));
        sample(ix, iy + 1, (1 - tx) * ty);
        sample(ix + 1, iy + 1, tx * ty);
      }
      if (sa == 0) continue;
      uint8_t* p = out.Pix.data() + (size_t(i) * n + j) * 4;
      // Colour is divided by the alpha sum, alpha by the weight sum: an opaque 200 averaged with a
      // transparent pixel gives colour 200 at alpha 128.
      p[0] = uint8_t(std::min(sr / sa + 0.5, 255.0));
      p[1] = uint8_t(std::min(sg / sa + 0.5, 255.0));
      p[2] = uint8_t(std::min(sb / sa + 0.5, 255.0));
      p[3] = uint8_t(std::min(sa / sw + 0.5, 255.0));
    }
  }
  return out;
}

Image Tile(const ImageView& image, int n, float factor) {
  // Outside the contract a factor above 1 or a negative size would put the
  // scaled artwork outside the tile: the size is at least 0, the factor
  // within 0 ... 1 (a NaN as 0), and only pixels inside the tile are written.
  n = std::max(n, 0);
  Image out = blank(n, n);
  if (n == 0 || image.Empty()) return out;
  const bool shaped = Shaped(image);
  // fmax returns the other operand for a NaN, which std::clamp would let through to lround.
  const float f = std::fmin(std::fmax(factor, 0.0f), 1.0f);
  const int inner = shaped ? n : std::max(int(std::lround(double(n) * f)), 1);
  const Image scaled = scale(image, inner);
  const int offset = (n - inner) / 2;
  for (int y = 0; y < inner; y++) {
    for (int x = 0; x < inner; x++) {
      const int tx = offset + x, ty = offset + y;
      if (tx < 0 || ty < 0 || tx >= n || ty >= n) continue;
      // Coverage is taken over the scaled square, not the tile, so a smaller factor shrinks the
      // outline too.
      const int e = shaped ? 255 : edgeCoverage(x, y, inner);
      if (e == 0) continue;
      const uint8_t* s = scaled.Pix.data() + (size_t(y) * inner + x) * 4;
      uint8_t* d = out.Pix.data() + (size_t(ty) * n + tx) * 4;
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      // Only alpha takes the coverage, as the colour is straight. Adding 127 rounds to nearest,
      // and e = 255 leaves alpha unchanged.
      d[3] = uint8_t((e * s[3] + 127) / 255);
    }
  }
  return out;
}

// The cropped Image is a temporary that lives until the full expression ends, so its view stays
// valid throughout Tile.
Image TileMark(const ImageView& image, int n) { return Tile(Mark(image).View(), n, 1); }

}  // namespace nodra::iconshape

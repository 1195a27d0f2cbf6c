/*
 * Turns icon pixels into premultiplied BGRA, scales them, and sorts paths by whether the file
 * system may be asked about them. iconHasAlpha picks between two treatments: premultiplyIcon for
 * an icon with alpha, applyIconMask for one without. The pixel functions trust the caller's width
 * and height to match the buffer.
 */
#include "nodra/internal/platform/file_icon.h"

#include <algorithm>

namespace nodra::platform {

bool iconHasAlpha(std::span<const uint8_t> bgra) {
  for (size_t i = 3; i < bgra.size(); i += 4) {
    if (bgra[i] != 0) return true;
  }
  return false;
}

void premultiplyIcon(std::span<uint8_t> bgra) {
  // The bound i + 3 leaves an incomplete last pixel untouched.
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
    const unsigned a = bgra[i + 3];
    bgra[i] = uint8_t(bgra[i] * a / 255);
    bgra[i + 1] = uint8_t(bgra[i + 1] * a / 255);
    bgra[i + 2] = uint8_t(bgra[i + 2] * a / 255);
  }
}

void applyIconMask(std::span<uint8_t> bgra, int width, int height, std::span<const uint8_t> mask) {
  const size_t stride = fileIconMaskStride(width);
  // A mask too short for all rows counts as no mask, so no row is read past its end.
  const bool masked = !mask.empty() && mask.size() >= stride * size_t(height);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = bgra.data() + size_t(y) * size_t(width) * 4;
    const uint8_t* row = masked ? mask.data() + size_t(y) * stride : nullptr;
    for (int x = 0; x < width; ++x, p += 4) {
      // For x = 10 this reads byte 1 and shifts by 5, the third bit from the left.
      if (row && (row[x / 8] >> (7 - x % 8)) & 1) {
        p[0] = p[1] = p[2] = p[3] = 0;
      } else {
        p[3] = 255;
      }
    }
  }
}

std::vector<uint8_t> scaleIconNearest(std::span<const uint8_t> bgra, int width, int height,
                                      int size) {
  std::vector<uint8_t> out(size_t(size) * size_t(size) * 4);
  uint8_t* d = out.data();
  for (int j = 0; j < size; ++j) {
    // The product is taken in 64 bits so that it cannot overflow an int. From 48 rows to 32,
    // target row 3 takes 48 x 3 / 32 = 4.
    const uint8_t* row = bgra.data() + size_t(int64_t(height) * j / size) * size_t(width) * 4;
    for (int k = 0; k < size; ++k, d += 4) {
      std::copy_n(row + size_t(int64_t(width) * k / size) * 4, 4, d);
    }
  }
  return out;
}

namespace {
bool separator(char c) { return c == '\\' || c == '/'; }
// Gives the letter in upper case, or 0 for any other character, so it also serves as the test for
// a drive letter.
char driveLetter(char c) {
  if (c >= 'a' && c <= 'z') return char(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' ? c : 0;
}
}  // namespace

FileIconLookup fileIconLookup(std::string_view path) {
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
    // "\\?\X:\" is a local drive path written without Win32's parsing; every
    // other form of two separators reaches a host, a device or a volume by
    // name.
    if (path.size() >= 7 && path.substr(0, 4) == R"(\\?\)" && driveLetter(path[4]) &&
        path[5] == ':' && path[6] == '\\') {
      return {false, driveLetter(path[4])};
    }
    return {true, 0};
  }
  // This prefix starts with a single separator, so the branch above does not catch it.
  if (path.substr(0, 4) == R"(\??\)") return {true, 0};
  if (path.size() >= 2 && driveLetter(path[0]) && path[1] == ':') {
    return {false, driveLetter(path[0])};
  }
  // Relative paths and paths rooted without a drive end here, with no drive to check.
  return {false, 0};
}

}  // namespace nodra::platform

// For the icon tests: the bitmaps of an icon handle read back through
// GetIconInfo and GetDIBits.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace nodra::windows {

// The bitmaps of an icon handle: colour pixels (BGRA) and mask bits (rows of
// 32-bit words), both top-down.
struct iconBits {
  int width = 0, height = 0;
  std::vector<uint8_t> colour, mask;
};

inline iconBits readIcon(HICON icon) {
  iconBits out;
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return out;
  BITMAP bm{};
  GetObjectW(info.hbmColor, sizeof(bm), &bm);
  out.width = bm.bmWidth;
  out.height = bm.bmHeight;
  HDC dc = GetDC(nullptr);
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[2];
  } bi{};
  bi.h.biSize = sizeof(BITMAPINFOHEADER);
  bi.h.biWidth = out.width;
  bi.h.biHeight = -out.height;
  bi.h.biPlanes = 1;
  bi.h.biBitCount = 32;
  out.colour.resize(size_t(out.width) * out.height * 4);
  GetDIBits(dc, info.hbmColor, 0, out.height, out.colour.data(), reinterpret_cast<BITMAPINFO*>(&bi),
            DIB_RGB_COLORS);
  bi.h.biBitCount = 1;
  out.mask.resize(size_t((out.width + 31) / 32) * 4 * out.height);
  GetDIBits(dc, info.hbmMask, 0, out.height, out.mask.data(), reinterpret_cast<BITMAPINFO*>(&bi),
            DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return out;
}

inline bool maskBit(const iconBits& b, int x, int y) {
  const size_t stride = size_t((b.width + 31) / 32) * 4;
  return (b.mask[y * stride + x / 8] >> (7 - x % 8)) & 1;
}

}  // namespace nodra::windows

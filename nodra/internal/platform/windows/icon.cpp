/*
 * Builds icon handles from square RGBA pixels: the bytes are checked, copied into a 32-bit colour
 * bitmap, paired with a one-bit mask and joined into an icon. The bitmaps and the screen context
 * sit in a holder that releases them on success and failure alike, so the icon alone outlives the
 * call. Status icons are first resampled to the small-icon size and then take the same path.
 */
#include "nodra/internal/platform/windows/icon.h"

#include <algorithm>
#include <vector>

#include "nodra/internal/platform/icon.h"
#include "nodra/internal/platform/windows/syscall.h"

namespace nodra::windows {
namespace {

// Handles released on every way out of newIconHandle.
struct iconParts {
  HDC screen = nullptr;
  HBITMAP color = nullptr;
  HBITMAP mask = nullptr;
  // Null members are skipped, since a failure can come before the later ones are made.
  ~iconParts() {
    if (mask) DeleteObject(mask);
    if (color) DeleteObject(color);
    if (screen) ReleaseDC(nullptr, screen);
  }
};

}  // namespace

BITMAPV4HEADER topDownBGRAHeader(int64_t width, int64_t height) {
  BITMAPV4HEADER header{};
  header.bV4Size = sizeof(header);
  header.bV4Width = LONG(width);
  header.bV4Height = -LONG(height);  // rows top to bottom
  header.bV4Planes = 1;
  header.bV4BitCount = 32;
  header.bV4V4Compression = BI_BITFIELDS;
  // The masks apply to little-endian 32-bit words, so red at 0x00FF0000 is the third byte in
  // memory and blue the first.
  header.bV4RedMask = 0x00FF0000;
  header.bV4GreenMask = 0x0000FF00;
  header.bV4BlueMask = 0x000000FF;
  header.bV4AlphaMask = 0xFF000000;
  static_assert(sizeof(BITMAPV4HEADER) == 108);
  return header;
}

support::Result<HICON> newIconHandle(int64_t n, std::span<const uint8_t> rgba, bool) {
  // No bitmap is that large; the bound keeps the byte count from overflowing.
  constexpr int64_t kLargestSide = 1 << 16;
  // The side is checked before it is multiplied; at 65536 the count is 2^34 bytes. Surplus pixels
  // are accepted.
  if (n < 1 || n > kLargestSide || rgba.size() < size_t(n) * size_t(n) * 4) {
    return support::Err(windowsCallError("create the icon bitmap"));
  }
  BITMAPV4HEADER header = topDownBGRAHeader(n, n);

  iconParts parts;
  parts.screen = GetDC(nullptr);
  void* bits = nullptr;
  // Cleared so that a failure that sets no code does not report an older error.
  SetLastError(0);
  parts.color = CreateDIBSection(parts.screen, reinterpret_cast<const BITMAPINFO*>(&header),
                                 DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!parts.color || !bits) {
    return support::Err(windowsCallError("create the icon bitmap", GetLastError()));
  }
  const size_t bytes = size_t(n) * size_t(n) * 4;
  platform::fillIconPixels(std::span<uint8_t>(static_cast<uint8_t*>(bits), bytes),
                           rgba.first(bytes));
  GdiFlush();

  const std::vector<uint8_t> mask = platform::iconMask(n, rgba);
  SetLastError(0);
  // CreateBitmap reads one-bit rows padded to 16 bits, so a side of 17 needs 4 bytes a row from
  // the mask.
  parts.mask = CreateBitmap(int(n), int(n), 1, 1, mask.data());
  if (!parts.mask) return support::Err(windowsCallError("create the icon mask", GetLastError()));

  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = parts.mask;
  info.hbmColor = parts.color;
  SetLastError(0);
  // The icon keeps copies of both bitmaps.
  HICON icon = CreateIconIndirect(&info);
  if (!icon) return support::Err(windowsCallError("create the icon", GetLastError()));
  return icon;
}

support::Result<HICON> newStatusHandle(const platform::StatusIcon& icon) {
  // GetSystemMetrics returns 0 on failure; the floor still gives a usable side.
  const int side = std::max(16, GetSystemMetrics(SM_CXSMICON));
  const platform::StatusIcon scaled = icon.Scaled(side);
  return newIconHandle(scaled.Size, scaled.RGBA, scaled.Template);
}

}  // namespace nodra::windows

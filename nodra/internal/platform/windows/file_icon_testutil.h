// For the file-icon tests and benchmark: the shell's icon of a path read the
// plain way (SHGetFileInfoW, GetIconInfo, GetObjectW, GetDIBits of the colour
// bitmap), with nothing converted.
//
// Threading: any thread; the caller's thread needs a COM apartment.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <vector>

namespace nodra::windows {

struct rawShellIcon {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;  // top-down rows as the colour bitmap holds them
};

inline rawShellIcon readShellIcon(const wchar_t* path, DWORD attributes, UINT flags) {
  rawShellIcon out;
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(path, attributes, &info, sizeof(info), flags | SHGFI_ICON) || !info.hIcon) {
    return out;
  }
  ICONINFO ii{};
  if (GetIconInfo(info.hIcon, &ii)) {
    BITMAP bm{};
    if (ii.hbmColor && GetObjectW(ii.hbmColor, sizeof(bm), &bm)) {
      BITMAPINFO bi{};
      bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      bi.bmiHeader.biWidth = bm.bmWidth;
      bi.bmiHeader.biHeight = -bm.bmHeight;
      bi.bmiHeader.biPlanes = 1;
      bi.bmiHeader.biBitCount = 32;
      out.bgra.resize(size_t(bm.bmWidth) * size_t(bm.bmHeight) * 4);
      HDC dc = GetDC(nullptr);
      out.ok = GetDIBits(dc, ii.hbmColor, 0, UINT(bm.bmHeight), out.bgra.data(), &bi,
                         DIB_RGB_COLORS) != 0;
      ReleaseDC(nullptr, dc);
      out.width = bm.bmWidth;
      out.height = bm.bmHeight;
    }
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    if (ii.hbmMask) DeleteObject(ii.hbmMask);
  }
  DestroyIcon(info.hIcon);
  return out;
}

}  // namespace nodra::windows

#include "nodra/internal/platform/windows/file_icon.h"

#include <shellapi.h>

#include <array>
#include <atomic>
#include <chrono>
#include <utility>

#include "nodra/internal/platform/file_icon.h"
#include "nodra/internal/platform/windows/sta.h"
#include "nodra/internal/platform/windows/utf16.h"

namespace nodra::windows {

namespace procs {
Procedure<FileAttributesFunc> GetFileAttributesW{L"kernel32.dll", "GetFileAttributesW"};
Procedure<DriveTypeFunc> GetDriveTypeW{L"kernel32.dll", "GetDriveTypeW"};
}  // namespace procs

namespace {

static_assert(sizeof(SHFILEINFOW) == 696);

// Everything one request takes from the system, released on every way out.
struct shellIcon {
  HICON icon = nullptr;
  ICONINFO info{};
  HDC screen = nullptr;
  ~shellIcon() {
    if (screen) ReleaseDC(nullptr, screen);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (icon) DestroyIcon(icon);
  }
};

// How long a drive's type is trusted. Asking costs milliseconds on some
// systems (a round trip to the mount manager), which a list asking for the
// icon of every row cannot pay per row; a drive letter changes its type only
// when the user maps or unmaps a network drive.
constexpr std::chrono::milliseconds kDriveTypeLife{2000};

// The type of drive letter A + i and when it was asked, packed as
// (milliseconds since startInstant() + 1) << 8 | type; 0 when never asked.
std::array<std::atomic<uint64_t>, 26> g_drive_types{};

UINT driveType(char letter) {
  std::atomic<uint64_t>& slot = g_drive_types[size_t(letter - 'A')];
  const uint64_t now =
      uint64_t((std::chrono::steady_clock::now() - startInstant()) / std::chrono::milliseconds(1)) +
      1;
  const uint64_t known = slot.load(std::memory_order_relaxed);
  if (known != 0 && now - (known >> 8) < uint64_t(kDriveTypeLife.count())) {
    return UINT(known & 0xFF);
  }
  const wchar_t root[] = {wchar_t(letter), L':', L'\\', L'\0'};
  const UINT type = procs::GetDriveTypeW.Get()(root);
  slot.store(now << 8 | (type & 0xFF), std::memory_order_relaxed);
  return type;
}

}  // namespace

void forgetDriveTypes() {
  for (std::atomic<uint64_t>& slot : g_drive_types) slot.store(0, std::memory_order_relaxed);
}

namespace {

// Whether the path may be looked up in the file system and is there.
bool existsLocally(std::string_view path, const std::wstring& wide) {
  const platform::FileIconLookup rule = platform::fileIconLookup(path);
  if (rule.NameOnly) return false;
  if (rule.Drive != 0 && driveType(rule.Drive) == DRIVE_REMOTE) return false;
  return procs::GetFileAttributesW.Get()(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The colour bits of a width x height bitmap, top-down, 32 bits a pixel.
BITMAPINFO colourHeader(int width, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

// The mask bits: one bit a pixel, with its two colour entries.
struct monoBitmapInfo {
  BITMAPINFOHEADER header;
  RGBQUAD colours[2];
};

}  // namespace

support::Result<std::vector<uint8_t>> FileIconBGRA(std::string_view path, int size) {
  if (size < 1 || size > platform::kMaxFileIconSide) {
    return support::Err(support::Errorf("windows: file icon size {} is outside 1..512", size));
  }
  ASSIGN_OR_RETURN(std::wstring wide, utf16z(path), "windows: file icon path");
  UINT flags = SHGFI_ICON;
  DWORD attributes = 0;
  if (!existsLocally(path, wide)) {
    flags |= SHGFI_USEFILEATTRIBUTES;
    attributes = FILE_ATTRIBUTE_NORMAL;
  }
  if (size <= 16) flags |= SHGFI_SMALLICON;

  shellIcon s;
  RETURN_IF_ERROR(withSTA([&]() -> support::Status {
    SHFILEINFOW info{};
    SetLastError(0);
    const DWORD_PTR got = SHGetFileInfoW(wide.c_str(), attributes, &info, sizeof(info), flags);
    s.icon = info.hIcon;
    if (got == 0 || !info.hIcon) {
      return support::Err(windowsCallError("read the file icon", GetLastError()));
    }
    return support::Ok();
  }));

  SetLastError(0);
  if (!GetIconInfo(s.icon, &s.info)) {
    return support::Err(windowsCallError("read the file icon mask", GetLastError()));
  }
  if (!s.info.hbmColor) return support::Err("windows: file icon has no color bitmap");
  BITMAP bm{};
  SetLastError(0);
  if (GetObjectW(s.info.hbmColor, sizeof(bm), &bm) == 0 || bm.bmWidth <= 0 || bm.bmHeight <= 0) {
    return support::Err(windowsCallError("measure the file icon", GetLastError()));
  }
  const int w = bm.bmWidth, h = bm.bmHeight;
  s.screen = GetDC(nullptr);
  if (!s.screen) return support::Err("windows: no screen device context for the file icon");

  // An icon of the asked size is read straight into the result.
  std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
  BITMAPINFO bi = colourHeader(w, h);
  SetLastError(0);
  if (GetDIBits(s.screen, s.info.hbmColor, 0, UINT(h), pixels.data(), &bi, DIB_RGB_COLORS) == 0) {
    return support::Err(windowsCallError("read the file icon pixels", GetLastError()));
  }
  if (platform::iconHasAlpha(pixels)) {
    platform::premultiplyIcon(pixels);
  } else {
    std::vector<uint8_t> mask;
    if (s.info.hbmMask) {
      mask.resize(platform::fileIconMaskStride(w) * size_t(h));
      monoBitmapInfo mi{};
      mi.header = bi.bmiHeader;
      mi.header.biBitCount = 1;
      SetLastError(0);
      if (GetDIBits(s.screen, s.info.hbmMask, 0, UINT(h), mask.data(),
                    reinterpret_cast<BITMAPINFO*>(&mi), DIB_RGB_COLORS) == 0) {
        return support::Err(windowsCallError("read the file icon mask", GetLastError()));
      }
    }
    platform::applyIconMask(pixels, w, h, mask);
  }
  if (w == size && h == size) return pixels;
  return platform::scaleIconNearest(pixels, w, h, size);
}

}  // namespace nodra::windows

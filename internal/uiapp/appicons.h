// Kavri's embedded icons, as PNG bytes (program data): the window icon, 256
// pixels a side, and the tray icon, 32 pixels. Both are 8-bit RGBA, made by
// tools/appicons/gen_icons.py, which writes the window icon's pixels once more
// as runs: a window's opening takes them so, without a PNG decoder's pass over
// a quarter of a megabyte of pixels.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kavri::uiapp {

inline constexpr int kWindowIconSide = 256;

std::string_view windowIconPNG();
std::string_view trayIconPNG();
// The window icon's pixels as windowIconPNG decodes them (straight-alpha
// RGBA, rows top down), as runs of equal pixels in row order: each run is
// its length << 8 | its colour's index in the palette.
std::span<const unsigned char[4]> windowIconPalette();
std::span<const uint32_t> windowIconRuns();

}  // namespace kavri::uiapp

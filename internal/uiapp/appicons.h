// Kavri's embedded icons, as PNG bytes (program data): the window icon, 256
// pixels a side, and the tray icon, 32 pixels. Both are 8-bit RGBA, made by
// tools/appicons/gen_icons.py.
#pragma once

#include <string_view>

namespace kavri::uiapp {

std::string_view windowIconPNG();
std::string_view trayIconPNG();

}  // namespace kavri::uiapp

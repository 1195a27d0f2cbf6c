/*
 * Checks that an icon is a complete square RGBA image and makes its tile mark at a requested size.
 */
#include "nodra/internal/platform/windowicon.h"

#include "nodra/internal/iconshape/tile.h"

namespace nodra::platform {

bool UsableIcon(const WindowIcon& icon) {
  return icon.Size >= 1 && icon.Size <= 1024 &&
         icon.RGBA.size() == size_t(icon.Size) * size_t(icon.Size) * 4;
}

WindowIcon TileMark(const WindowIcon& icon, int n) {
  // An empty icon is the answer both to an unusable source and to a size below 1.
  if (!UsableIcon(icon) || n <= 0) return {};
  const int side = int(icon.Size);
  const iconshape::ImageView view{side, side, int64_t(side) * 4, icon.RGBA, false};
  iconshape::Image tile = iconshape::TileMark(view, n);
  WindowIcon out;
  out.Size = n;
  out.RGBA = std::move(tile.Pix);
  return out;
}

}  // namespace nodra::platform

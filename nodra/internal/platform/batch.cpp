/*
 * Packs rectangles left to right in rows within a fixed area, and picks the colours for drawing
 * text into it.
 */
#include "nodra/internal/platform/batch.h"

#include <algorithm>

namespace nodra::platform {

// Predicts the row that place would use without changing anything. Ask it first, because place
// does not check the height.
bool batchPack::full(int w, int h) const {
  const int top = x <= 0 || x + w <= kBatchWidth ? y : y + rowHeight;
  return top + h > kBatchHeight;
}

std::pair<int, int> batchPack::place(int w, int h) {
  // An item wider than the area stays in a row that is still empty, as wrapping would not help.
  if (x > 0 && x + w > kBatchWidth) {
    x = 0;
    y += rowHeight;
    rowHeight = 0;
  }
  const std::pair<int, int> at{x, y};
  x += w;
  rowHeight = std::max(rowHeight, h);
  width = std::max(width, x);
  height = std::max(height, y + h);
  return at;
}

batchForm batchColors(bool lcd_allowed, std::string_view text, const Color& color) {
  batchForm f;
  f.lcd = lcd_allowed && !ColorGlyphs(text);
  if (!f.lcd) {
    f.added = true;
    f.translucent = true;
    f.foreground = {float(color.Red), float(color.Green), float(color.Blue), float(color.Alpha)};
    return f;
  }
  // Exactly 0.5 counts as dark. A mixed colour such as pure red matches neither branch and keeps
  // the defaults of batchForm apart from lcd.
  const bool blue = color.Blue > 0.5, green = color.Green > 0.5, red = color.Red > 0.5;
  if (blue && green && red) {
    f.added = true;
    f.drawLight = true;
    f.background = {0, 0, 0, 1};
    f.foreground = {1, 1, 1, 1};
  } else if (!blue && !green && !red) {
    f.added = true;
    f.background = {1, 1, 1, 1};
    f.foreground = {0, 0, 0, 1};
  }
  return f;
}

}  // namespace nodra::platform

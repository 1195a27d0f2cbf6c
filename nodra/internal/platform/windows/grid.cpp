// Grid labels: monospace text and text with coloured runs, drawn run by run
// on a cell grid. Until the grid road is built a grid label gives its cleared
// pixels in the premultiplied form.
#include "nodra/internal/platform/windows/rasterizer.h"

namespace nodra::windows {

support::Status rasterizeGrid(directRasterizer&, int, int, bool, int, float,
                              const platform::TextLabel&, std::span<uint8_t>, bool& lcd) {
  lcd = false;
  return support::Ok();
}

}  // namespace nodra::windows

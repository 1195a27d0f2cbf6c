// libFuzzer target of the bitmap-to-PNG conversion (make fuzz): whatever the
// block, no read outside it, and a PNG that comes out passes the clipboard's
// own check.
#include <cstddef>
#include <cstdint>
#include <span>

#include "nodra/internal/platform/clipboard_dib.h"
#include "nodra/internal/platform/clipboardpng.h"
#include "support/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto png = nodra::platform::DIBToPNG(std::span<const uint8_t>(data, size));
  if (png) {
    NODRA_CHECK(nodra::platform::CheckClipboardPNG(*png).has_value(),
                "clipboard fuzz: DIBToPNG wrote a PNG the clipboard refuses");
  }
  return 0;
}

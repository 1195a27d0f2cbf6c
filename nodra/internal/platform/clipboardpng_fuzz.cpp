// libFuzzer target of the clipboard PNG trimming and decoding (make fuzz).
#include <cstddef>
#include <cstdint>
#include <span>

#include "nodra/internal/platform/clipboardpng.h"
#include "support/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> in(data, size);
  auto trimmed = nodra::platform::TrimClipboardPNG(in);
  if (trimmed) {
    NODRA_CHECK(trimmed->data() == data && trimmed->size() >= 20 && trimmed->size() <= size,
                "clipboard fuzz: trimmed PNG is not a prefix of its input");
    if (nodra::platform::CheckClipboardPNG(*trimmed)) (void)nodra::platform::PNGToDIB(*trimmed);
  }
  return 0;
}

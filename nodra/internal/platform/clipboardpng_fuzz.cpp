// libFuzzer target of the clipboard PNG trimming and decoding (make fuzz);
// the body is FuzzTrimClipboardPNG (clipboard_fuzz.h).
#include <cstddef>
#include <cstdint>

#include "nodra/internal/platform/clipboard_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nodra::platform::FuzzTrimClipboardPNG({data, size});
  return 0;
}

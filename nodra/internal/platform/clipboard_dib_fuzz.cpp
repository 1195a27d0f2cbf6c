// libFuzzer target of the bitmap-to-PNG conversion (make fuzz); the body is
// FuzzDIBToPNG (clipboard_fuzz.h).
#include <cstddef>
#include <cstdint>

#include "nodra/internal/platform/clipboard_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nodra::platform::FuzzDIBToPNG({data, size});
  return 0;
}

// libFuzzer target of the DROPFILES reader (make fuzz); the body is
// FuzzFilesFromDropFiles (clipboard_fuzz.h).
#include <cstddef>
#include <cstdint>

#include "nodra/internal/platform/clipboard_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nodra::platform::FuzzFilesFromDropFiles({data, size});
  return 0;
}

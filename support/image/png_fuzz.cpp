// libFuzzer target of the PNG decoder (make fuzz).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/image/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  support::image::FuzzDecode(std::string_view(reinterpret_cast<const char*>(data), size),
                             support::image::Format::kPNG);
  return 0;
}

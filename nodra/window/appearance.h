// Appearance: the light or dark look the system asks for.
#pragma once

#include <cstdint>

namespace nodra::window {

enum class Appearance : uint8_t {
  kUnknown = 0,
  kLight = 1,
  kDark = 2,
};

}  // namespace nodra::window

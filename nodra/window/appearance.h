// Appearance: the light or dark look the system asks for.
#pragma once

#include <cstdint>
#include <string_view>

namespace nodra::window {

enum class Appearance : uint8_t {
  kUnknown = 0,
  kLight = 1,
  kDark = 2,
};

// "unknown", "light" or "dark"; any other value is "unknown".
constexpr std::string_view String(Appearance a) {
  switch (a) {
    case Appearance::kLight:
      return "light";
    case Appearance::kDark:
      return "dark";
    default:
      return "unknown";
  }
}

}  // namespace nodra::window

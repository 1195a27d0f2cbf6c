/*
 * Turns relative weights, monospace faces, text and label sizes into plain values for DirectWrite
 * text. The functions do not call one another; nativeFontWeight's result can serve as
 * chosenWeight's native argument.
 */
#include "nodra/internal/platform/textservices.h"

#include <cmath>

#include "nodra/gfx/textengine.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/internal/textmetrics/textmetrics.h"
#include "support/unicode/decode.h"
#include "support/unicode/unicode.h"

namespace nodra::platform {

// The first match wins, so the order of the tests matters: 0.25 fails 0.35 and gives 600.
// Not-a-number fails every comparison and reaches 400.
uint32_t nativeFontWeight(float weight) {
  if (weight >= 0.35f) return 700;
  if (weight >= 0.2f) return 600;
  if (weight >= 0.1f) return 500;
  if (weight <= -0.2f) return 300;
  return 400;
}

uint32_t chosenWeight(uint32_t main, uint32_t bold, uint32_t native) {
  if (native <= 500 && main != 0) return main;
  if (native >= 600 && bold != 0) return bold;
  return native;
}

std::string_view monoFamily(gfx::MonoFace face) {
  if (static_cast<uint16_t>(face) >= 2) {
    // An empty name falls through, so a nameless classic entry still gets Courier New.
    if (std::string_view name = gfx::MonoFamilyName(face); !name.empty()) return name;
  }
  if (gfx::MonoIsClassic(face)) return "Courier New";
  return "Consolas";
}

bool isSingleCharacter(std::string_view text) {
  using support::unicode::Category;
  int counted = 0;
  for (size_t i = 0; i < text.size();) {
    const auto r = support::unicode::DecodeAt(text, i);
    i += static_cast<size_t>(r.len);
    const char32_t rune = r.rune < 0 ? U'\uFFFD' : static_cast<char32_t>(r.rune);
    // The first rune counts whatever its category, so a lone mark is one character.
    if (counted > 0) {
      const Category c = support::unicode::GeneralCategory(rune);
      if (c == Category::kMn || c == Category::kMe || c == Category::kCf) continue;
    }
    if (++counted > 1) return false;
  }
  return counted == 1;
}

int TextBaseline(int height, float scale, const TextLabel& label) {
  if (label.Baseline > 0 && label.FontSize > 0) {
    // Halves round away from zero: 6.25 at scale 2 is 12.5 and gives 13.
    return static_cast<int>(std::round(static_cast<double>(label.Baseline) * scale));
  }
  const float size = label.FontSize * scale;  // a 32-bit product, as labels are drawn
  return textmetrics::LabelBaseline(height, size);
}

}  // namespace nodra::platform

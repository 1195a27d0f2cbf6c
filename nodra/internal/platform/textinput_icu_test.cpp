// Start/end alignment against ICU's first-strong base direction, on random
// multi-paragraph strings. The alphabet (Latin, Hebrew and Arabic letters,
// digits, spaces and the seven paragraph breaks) has the same bidi classes
// in every Unicode version ICU may carry, so no code point needs skipping.
#include <unicode/ubidi.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "nodra/internal/platform/textinput.h"
#include "support/utf.h"

namespace nodra::platform {
namespace {

TEST(ResolveTextAlignmentICU, AgreesWithTheFirstStrongDirectionOfTheCaretsParagraph) {
  const std::vector<char32_t> alphabet = {
      U'a',     U'Z',     U'q',     0x05D0,   0x05E9,   0x05EA,   0x0627,   0x0644,
      0x064A,   U'0',     U'7',     0x0660,   U' ',     U'.',     U'-',     0x000A,
      0x000B,   0x000C,   0x000D,   0x0085,   0x2028,   0x2029};
  auto isBreak = [](char32_t r) {
    return (r >= 0x0A && r <= 0x0D) || r == 0x85 || r == 0x2028 || r == 0x2029;
  };
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 24);
  for (int n = 0; n < 10000; ++n) {
    std::u32string runes;
    for (int i = length(rng); i > 0; --i) runes.push_back(alphabet[pick(rng)]);
    std::string value;
    for (char32_t r : runes) support::AppendRune(value, r);
    for (int64_t caret = 0; caret <= static_cast<int64_t>(runes.size()); ++caret) {
      // The paragraph: after the last break before the caret, up to the
      // first break at or after it.
      size_t start = 0, end = runes.size();
      for (size_t i = 0; i < runes.size(); ++i) {
        if (!isBreak(runes[i])) continue;
        if (static_cast<int64_t>(i) < caret) {
          start = i + 1;
        } else {
          end = i;
          break;
        }
      }
      std::string paragraph;
      for (size_t i = start; i < end; ++i) support::AppendRune(paragraph, runes[i]);
      std::u16string units = support::Utf8ToUtf16(paragraph);
      UBiDiDirection d = ubidi_getBaseDirection(units.data(), static_cast<int32_t>(units.size()));
      const bool rtl = d == UBIDI_RTL;
      SCOPED_TRACE(testing::Message() << "string " << n << " caret " << caret);
      ASSERT_EQ(ResolveTextAlignment(gfx::Alignment::kStart, value, caret),
                rtl ? gfx::Alignment::kRight : gfx::Alignment::kLeft);
      ASSERT_EQ(ResolveTextAlignment(gfx::Alignment::kEnd, value, caret),
                rtl ? gfx::Alignment::kLeft : gfx::Alignment::kRight);
    }
  }
}

}  // namespace
}  // namespace nodra::platform

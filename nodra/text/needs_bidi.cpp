// The two cheap tests of whether text needs bidirectional treatment, over the
// bidi classes of the character property table.
#include "nodra/internal/uniprops/uniprops.h"
#include "nodra/text/store.h"

namespace nodra::text {

// The two ranges answered first hold no character of the classes below, so most Latin and CJK text
// skips the table. Explicit direction controls count even where no right-to-left letter is
// present.
bool NeedsBidiRune(char32_t r) {
  if (r < 0x580 || (r >= 0x3000 && r <= 0xAFFF)) return false;
  using uniprops::BidiClass;
  switch (uniprops::Bidi(static_cast<int32_t>(r))) {
    case BidiClass::kR:
    case BidiClass::kAL:
    case BidiClass::kAN:
    case BidiClass::kLRE:
    case BidiClass::kLRO:
    case BidiClass::kRLE:
    case BidiClass::kRLO:
    case BidiClass::kPDF:
    case BidiClass::kLRI:
    case BidiClass::kRLI:
    case BidiClass::kFSI:
    case BidiClass::kPDI:
      return true;
    default:
      return false;
  }
}

bool NeedsBidi(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      i++;
      continue;
    }
    auto cont = [&](size_t k) {
      return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
    };
    // Lead bytes C2 to D5 encode U+0080 to U+057F, and E3 to EA below encode U+3000 to U+AFFF: the
    // ranges NeedsBidiRune rejects outright. The bounds must change together. A sequence cut short
    // falls through to the decoder.
    if (c >= 0xC2 && c <= 0xD5 && cont(i + 1)) {
      i += 2;
      continue;
    }
    if (c >= 0xE3 && c <= 0xEA && cont(i + 1) && cont(i + 2)) {
      i += 3;
      continue;
    }
    support::DecodedRune d = support::DecodeRune(s.substr(i));
    if (NeedsBidiRune(d.rune)) return true;
    i += d.size;
  }
  return false;
}

}  // namespace nodra::text

/*
 * Answers character-class questions and does case mapping, folding and trimming by looking code
 * points up in the tables of tables.h, with arithmetic shortcuts for ASCII. The string functions
 * step through UTF-8 with the decoders of decode.h, whose rune -1 becomes U+FFFD of length 1 here;
 * a real U+FFFD has length 3, and that is how the two are told apart. The class predicates test a
 * range of categories, so they depend on the order of the Category enumerators. The range lookups
 * are binary searches and need sorted tables.
 */
#include "support/unicode/unicode.h"

#include <algorithm>
#include <span>

#include "support/unicode/decode.h"
#include "support/unicode/tables.h"

namespace support::unicode {

namespace {

using tables::DeltaRange;

// A decoded code point; an invalid byte is {U+FFFD, 1}, as the other text
// functions of the support library read it.
struct DecodedRune {
  char32_t rune;
  size_t size;
};
constexpr char32_t kRuneError = 0xFFFD;
constexpr char32_t kMaxRune = 0x10FFFF;

DecodedRune Decoded(RuneAt r) {
  if (r.rune < 0) return {kRuneError, 1};
  return {static_cast<char32_t>(r.rune), static_cast<size_t>(r.len)};
}

// Both subtractions are unsigned, so a category below lo wraps to a huge number and one comparison
// checks both ends: kCn (0) against kLu (1) wraps and gives false.
constexpr bool InRange(Category c, Category lo, Category hi) {
  return static_cast<unsigned>(c) - static_cast<unsigned>(lo) <=
         static_cast<unsigned>(hi) - static_cast<unsigned>(lo);
}

// r + delta of the range holding r, or r when no range holds it.
template <int N>
char32_t MapDelta(const DeltaRange (&ranges)[N], char32_t r) {
  // Finds the first range that starts after r, so the one before it is the only range that can
  // hold r. This needs ranges sorted by lo that do not overlap.
  const DeltaRange* it = std::upper_bound(ranges, ranges + N, r,
                                          [](char32_t v, const DeltaRange& d) { return v < d.lo; });
  if (it == ranges) return r;
  --it;
  // A stride above 1 skips code points: in a range from 0x100 with stride 2 and delta 1, 0x102
  // becomes 0x103, while 0x101 leaves remainder 1 and stays itself.
  if (r > it->hi || (r - it->lo) % it->stride != 0) return r;
  return static_cast<char32_t>(static_cast<int32_t>(r) + it->delta);
}

// The next code point of s at i and its length; an invalid byte is
// {kRuneError, 1}.
DecodedRune At(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  return Decoded(DecodeAt(s, i));
}

}  // namespace

Category GeneralCategory(char32_t r) {
  // Larger values have to leave here, before r is used as an index.
  if (r > kMaxRune) return Category::kCn;
  // The high bits of r choose a block number in stage 1; the low bits then choose the entry inside
  // that block of stage 2.
  const unsigned block = tables::kCategoryStage1[r >> tables::kCategoryShift];
  return static_cast<Category>(tables::kCategoryStage2[(block << tables::kCategoryShift) +
                                                       (r & ((1u << tables::kCategoryShift) - 1))]);
}

bool IsWhiteSpace(char32_t r) {
  if (r < 0x80) return r == ' ' || (r >= '\t' && r <= '\r');
  return std::binary_search(tables::kWhiteSpace, tables::kWhiteSpace + tables::kWhiteSpaceSize, r);
}

bool IsHan(char32_t r) {
  if (r < tables::kHan[0].lo) return false;
  // The first range whose end is at or after r.
  const auto* it =
      std::lower_bound(tables::kHan, tables::kHan + tables::kHanSize, r,
                       [](const tables::RuneRange& g, char32_t v) { return g.hi < v; });
  // The search looked only at range ends, so r may still lie in the gap before the range found.
  return it != tables::kHan + tables::kHanSize && it->lo <= r;
}

bool IsLetter(char32_t r) {
  // Setting bit 0x20 folds upper case onto lower case. '@' becomes 0x60 and wraps when 0x61 is
  // taken off; '[' becomes 0x7B and gives 26, just outside.
  if (r < 0x80) return (r | 0x20) - 'a' < 26;
  return InRange(GeneralCategory(r), Category::kLu, Category::kLo);
}

bool IsMark(char32_t r) { return InRange(GeneralCategory(r), Category::kMn, Category::kMe); }
bool IsNumber(char32_t r) { return InRange(GeneralCategory(r), Category::kNd, Category::kNo); }
bool IsPunct(char32_t r) { return InRange(GeneralCategory(r), Category::kPc, Category::kPo); }
bool IsSymbol(char32_t r) { return InRange(GeneralCategory(r), Category::kSm, Category::kSo); }
bool IsSpaceSeparator(char32_t r) { return GeneralCategory(r) == Category::kZs; }
bool IsControl(char32_t r) { return r < 0x20 || (r >= 0x7f && r < 0xa0); }

bool IsGraphic(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7f;
  // kZs directly follows the symbols, so the range takes in space separators and stops before kZl
  // and kZp.
  return InRange(GeneralCategory(r), Category::kLu, Category::kZs);
}

bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7f;
  return InRange(GeneralCategory(r), Category::kLu, Category::kSo);
}

namespace {

// s with every ASCII byte mapped by `ascii` and every other code point
// replaced by what `append` writes for it; invalid bytes are copied unchanged.
template <class Ascii, class Append>
std::string MapRunes(std::string_view s, Ascii ascii, Append append) {
  std::string out;
  // Only a starting size: U+0130, two bytes, lowers to three.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(ascii(b)));
      ++i;
      continue;
    }
    const DecodedRune d = Decoded(DecodeAt(s, i));
    if (d.rune == kRuneError && d.size == 1) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    append(out, d.rune);
    i += d.size;
  }
  return out;
}

}  // namespace

char32_t ToLowerRune(char32_t r) {
  if (r < 0x80) return r - 'A' < 26 ? r + 32 : r;
  return MapDelta(tables::kLower, r);
}

int LowerPreimages(char32_t lower, std::span<char32_t> out) {
  int found = 0;
  // Counts past the end of out without writing there, so a short span still yields the full
  // number.
  auto add = [&](char32_t r) {
    if (found < static_cast<int>(out.size())) out[found] = r;
    ++found;
  };
  if (ToLowerRune(lower) == lower) add(lower);
  // Runs the table backwards: each range offers one candidate, lower - delta, which must pass the
  // bounds and stride test of MapDelta. 'K' is found for 'k' only through the table, since the
  // ASCII shortcut plays no part here.
  for (const DeltaRange& d : tables::kLower) {
    const int64_t r = static_cast<int64_t>(lower) - d.delta;
    if (r >= d.lo && r <= d.hi && (r - d.lo) % d.stride == 0) add(static_cast<char32_t>(r));
  }
  return found;
}

std::string ToLower(std::string_view s) {
  // b - 'A' is an int, so without the cast to unsigned the bytes below 'A' would be negative and
  // pass the test.
  return MapRunes(
      s, [](unsigned char b) { return static_cast<unsigned>(b - 'A') < 26u ? b + 32 : b; },
      [](std::string& out, char32_t r) {
        const tables::SpecialLower* sp = std::lower_bound(
            tables::kSpecialLower, tables::kSpecialLower + tables::kSpecialLowerSize, r,
            [](const tables::SpecialLower& e, char32_t v) { return e.from < v; });
        if (sp != tables::kSpecialLower + tables::kSpecialLowerSize && sp->from == r) {
          for (int k = 0; k < sp->len; ++k) AppendRune(out, sp->to[k]);
        } else {
          AppendRune(out, MapDelta(tables::kLower, r));
        }
      });
}

char32_t ToUpperRune(char32_t r) {
  if (r < 0x80) return r - 'a' < 26 ? r - 32 : r;
  return MapDelta(tables::kUpper, r);
}

std::string ToUpper(std::string_view s) {
  return MapRunes(
      s, [](unsigned char b) { return static_cast<unsigned>(b - 'a') < 26u ? b - 32 : b; },
      [](std::string& out, char32_t r) { AppendRune(out, MapDelta(tables::kUpper, r)); });
}

char32_t SimpleFold(char32_t r) {
  if (r < 0x80) return r - 'A' < 26 ? r + 32 : r;
  return MapDelta(tables::kFold, r);
}

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // The offsets move separately because letters that fold together can differ in length: 'k' has
    // one byte, the Kelvin sign three.
    const DecodedRune x = At(a, i);
    const DecodedRune y = At(b, j);
    i += x.size;
    j += y.size;
    if (x.rune == y.rune) continue;
    if (SimpleFold(x.rune) != SimpleFold(y.rune)) return false;
  }
  return i == a.size() && j == b.size();
}

std::string_view TrimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    const DecodedRune d = At(s, start);
    if (d.size == 1 && d.rune == kRuneError) break;
    if (!IsWhiteSpace(d.rune)) break;
    start += d.size;
  }
  size_t end = s.size();
  while (end > start) {
    const DecodedRune d = Decoded(DecodeBefore(s.substr(start, end - start), end - start));
    if (d.size == 1 && d.rune == kRuneError) break;
    if (!IsWhiteSpace(d.rune)) break;
    end -= d.size;
  }
  return s.substr(start, end - start);
}

bool IsBlank(std::string_view s) { return TrimSpace(s).empty(); }

}  // namespace support::unicode

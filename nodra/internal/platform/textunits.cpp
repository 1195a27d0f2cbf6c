#include "nodra/internal/platform/textunits.h"

#include <algorithm>
#include <utility>

#include "support/unicode/unicode.h"

namespace nodra::platform {

namespace uni = support::unicode;

namespace {

constexpr char32_t kJoiner = 0x200D;

bool isRegional(char32_t r) { return r >= 0x1F1E6 && r <= 0x1F1FF; }

int lengthOf(TextView text) { return static_cast<int>(text.size()); }

int clampTo(TextView text, int p) { return std::clamp(p, 0, lengthOf(text)); }

// The clamped positions, lower first.
std::pair<int, int> ordered(TextView text, int a, int b) {
  a = clampTo(text, a);
  b = clampTo(text, b);
  return a <= b ? std::pair{a, b} : std::pair{b, a};
}

uint8_t normalUnit(uint8_t unit) { return unit > kTextUnitWhole ? kTextUnitCluster : unit; }

// Lower case for the comparisons of TextFind, ASCII inline.
inline char32_t lowerOf(char32_t r) {
  if (r < 0x80) return r - U'A' < 26u ? r + 32 : r;
  return uni::ToLowerRune(r);
}

int lineStart(TextView text, int p) {
  for (int i = p; i > 0; --i) {
    if (text[i - 1] == U'\n') return i;
  }
  return 0;
}

int lineEnd(TextView text, int p) {
  const int n = lengthOf(text);
  for (int i = p; i < n; ++i) {
    if (text[i] == U'\n') return i + 1;
  }
  return n;
}

}  // namespace

namespace textunits {

int classOf(char32_t r) {
  if (r == U'\n' || r == U'\r') return 1;
  if (r < 0x80) {
    if (r == U' ' || (r >= U'\t' && r <= U'\r')) return 0;
    if ((r | 0x20) - U'a' < 26u || r - U'0' < 10u || r == U'_') return 2;
    return 3;
  }
  // Every White_Space character is a separator or a control, so the category
  // decides which of the two lookups is needed.
  const uni::Category c = uni::GeneralCategory(r);
  if (c >= uni::Category::kZs && c <= uni::Category::kCc) return uni::IsWhiteSpace(r) ? 0 : 3;
  if (uni::IsHan(r)) return 4;
  if ((c >= uni::Category::kLu && c <= uni::Category::kMe) || c == uni::Category::kNd) return 2;
  return 3;
}

bool isCombining(char32_t r) {
  if (r < 0x300) return false;
  if (r == kJoiner) return true;
  const uni::Category c = uni::GeneralCategory(r);
  return c >= uni::Category::kMn && c <= uni::Category::kMe;
}

// A boundary lies before i unless the character at i is combining or the one
// before it is a joiner; between two regional indicators it lies after each
// pair of the run. A regional indicator right after a joiner belongs to the
// joiner's cluster, so it does not count in its run: otherwise the pairs seen
// from the end of the run would not be the pairs clusterEnd makes.
int clusterStart(TextView text, int i) {
  const int n = lengthOf(text);
  if (i >= n) return n;
  while (i > 0) {
    if (isCombining(text[i]) || text[i - 1] == kJoiner) {
      --i;
      continue;
    }
    if (isRegional(text[i]) && isRegional(text[i - 1])) {
      int k = i - 1;
      while (k > 0 && isRegional(text[k - 1])) --k;
      int run = i - k;
      if (k > 0 && text[k - 1] == kJoiner) --run;
      return run % 2 == 1 ? i - 1 : i;
    }
    return i;
  }
  return 0;
}

// The mirror of clusterStart: j goes on while the character at j is
// combining or the one before it is a joiner. Taking every joiner's next
// character this way also covers a joiner that starts the text, and a joiner
// that follows a joiner.
int clusterEnd(TextView text, int i) {
  const int n = lengthOf(text);
  if (i >= n) return n;
  int j = i + 1;
  if (j < n && isRegional(text[i]) && isRegional(text[j])) j = i + 2;
  while (j < n && (isCombining(text[j]) || text[j - 1] == kJoiner)) ++j;
  return j;
}

int wordStart(TextView text, int i) {
  const int n = lengthOf(text);
  if (i >= n) return n;
  while (i > 0 && classOf(text[i]) == 0 && classOf(text[i - 1]) == 0) --i;
  if (classOf(text[i]) == 0) {
    if (i == 0) return 0;
    if (classOf(text[i - 1]) == 1) return i;
    --i;
  }
  const int c = classOf(text[i]);
  if (c == 1 || c == 4) return i;
  while (i > 0 && classOf(text[i - 1]) == c) --i;
  return i;
}

// Spaces after a Han character join its unit, as after the other classes, so
// that the unit found from one of those spaces (whose start is the Han
// character) reaches past it.
int wordEnd(TextView text, int i) {
  const int n = lengthOf(text);
  if (i >= n) return n;
  const int c = classOf(text[i]);
  int j = i + 1;
  if (c == 1) return j;
  if (c == 2 || c == 3) {
    while (j < n && classOf(text[j]) == c) ++j;
  }
  while (j < n && classOf(text[j]) == 0) ++j;
  return j;
}

}  // namespace textunits

int TextUnitStart(TextView text, int position, uint8_t unit) {
  const int p = clampTo(text, position);
  switch (normalUnit(unit)) {
    case kTextUnitWord:
      return textunits::wordStart(text, p);
    case kTextUnitLine:
    case kTextUnitParagraph:
      return lineStart(text, p);
    case kTextUnitWhole:
      return 0;
    default:
      return textunits::clusterStart(text, p);
  }
}

int TextUnitEnd(TextView text, int position, uint8_t unit) {
  const int p = clampTo(text, position);
  switch (normalUnit(unit)) {
    case kTextUnitWord:
      return textunits::wordEnd(text, textunits::wordStart(text, p));
    case kTextUnitLine:
    case kTextUnitParagraph:
      return lineEnd(text, p);
    case kTextUnitWhole:
      return lengthOf(text);
    default:
      return textunits::clusterEnd(text, textunits::clusterStart(text, p));
  }
}

TextBoundary TextNextBoundary(TextView text, int position, uint8_t unit, int count) {
  const int n = lengthOf(text);
  TextBoundary b{clampTo(text, position), 0};
  for (; count > 0 && b.position < n; --count, ++b.moves) {
    b.position = TextUnitEnd(text, b.position, unit);
  }
  for (; count < 0 && b.position > 0; ++count, --b.moves) {
    int s = TextUnitStart(text, b.position, unit);
    if (s >= b.position) s = TextUnitStart(text, b.position - 1, unit);
    b.position = s;
  }
  return b;
}

TextSpan TextExpand(TextView text, int start, int end, uint8_t unit) {
  const auto [lo, hi] = ordered(text, start, end);
  const int s = TextUnitStart(text, lo, unit);
  int e = TextUnitEnd(text, s, unit);
  if (hi > lo) e = std::max(e, TextUnitEnd(text, hi - 1, unit));
  return {s, e};
}

TextSpanMove TextMoveSpan(TextView text, int start, int end, uint8_t unit, int count) {
  const TextSpan span = TextExpand(text, start, end, unit);
  if (count == 0 || text.empty()) return {span.start, span.end, 0};
  const int n = lengthOf(text);
  int s = span.start;
  int moves = 0;
  for (; count > 0; --count) {
    const int next = TextUnitEnd(text, s, unit);
    if (next >= n) break;
    s = next;
    ++moves;
  }
  for (; count < 0 && s > 0; ++count, --moves) s = TextUnitStart(text, s - 1, unit);
  return {s, TextUnitEnd(text, s, unit), moves};
}

TextSpanMove TextMoveEndpoint(TextView text, int start, int end, bool moveEnd, uint8_t unit,
                              int count) {
  const auto [lo, hi] = ordered(text, start, end);
  if (moveEnd) {
    const TextBoundary b = TextNextBoundary(text, hi, unit, count);
    return {std::min(lo, b.position), b.position, b.moves};
  }
  const TextBoundary b = TextNextBoundary(text, lo, unit, count);
  return {b.position, std::max(hi, b.position), b.moves};
}

TextMatch TextFind(TextView text, TextView pattern, int from, bool backward, bool ignoreCase) {
  const int n = lengthOf(text);
  const int m = static_cast<int>(pattern.size());
  if (m == 0 || m > n) return {};
  const int f = clampTo(text, from);
  // The first character is checked alone: most starts fail there. Case-blind,
  // the characters that lower to the pattern's first lower-cased are found
  // once, so that the scan compares code points and looks nothing up.
  const char32_t first = pattern[0];
  char32_t firsts[4];
  int firstCount = 1;
  firsts[0] = first;
  if (ignoreCase) {
    firstCount = uni::LowerPreimages(lowerOf(first), firsts);
    if (firstCount > 4) firstCount = 0;  // a first character checked by lowering
  }
  // The unused slots repeat the first, so that four compares always do.
  for (int k = std::max(firstCount, 1); k < 4; ++k) firsts[k] = firsts[0];
  const char32_t* t = text.data();
  auto isFirst = [&](char32_t c) -> bool {
    if (firstCount == 0) return lowerOf(c) == lowerOf(first);
    return (c == firsts[0]) | (c == firsts[1]) | (c == firsts[2]) | (c == firsts[3]);
  };
  // Four starts at a time are skipped while none of them can begin a match.
  auto noneFirst = [&](int i) -> bool {
    return firstCount != 0 &&
           !(isFirst(t[i]) | isFirst(t[i + 1]) | isFirst(t[i + 2]) | isFirst(t[i + 3]));
  };
  auto matchesAt = [&](int i) {
    if (!isFirst(t[i])) return false;
    for (int k = 1; k < m; ++k) {
      const char32_t a = t[i + k];
      const char32_t b = pattern[k];
      if (a != b && (!ignoreCase || lowerOf(a) != lowerOf(b))) return false;
    }
    return true;
  };
  if (!backward) {
    const int last = n - m;
    for (int i = f; i <= last; ++i) {
      while (i + 3 <= last && noneFirst(i)) i += 4;
      if (i > last) break;
      if (matchesAt(i)) return {i, i + m, true};
    }
    return {};
  }
  for (int i = std::min(n - m, f - m); i >= 0; --i) {
    while (i >= 3 && noneFirst(i - 3)) i -= 4;
    if (i < 0) break;
    if (matchesAt(i)) return {i, i + m, true};
  }
  return {};
}

}  // namespace nodra::platform

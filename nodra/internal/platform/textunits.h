// Text-unit navigation for the accessibility text ranges: clusters, words,
// lines, paragraphs and the whole text of one element, held as code points.
// Every position is a code-point index; every position argument is clamped to
// 0..text.size() first. Pure functions: no state, no allocation, any thread.
//
// Clusters are grapheme-like: a base with its marks (Mn, Mc, Me) and
// U+200D joiners (a joiner always takes the character after it), and
// regional indicators in pairs. A word unit is a run of one class (word
// characters, or other characters) with the spaces that follow it; each line
// break character is a unit of its own, and so is each Han character with
// the spaces after it. Lines and paragraphs both end after U+000A.
#pragma once

#include <cstdint>
#include <span>

namespace nodra::platform {

// Unit codes; 5 and above read as a cluster.
inline constexpr uint8_t kTextUnitCluster = 0;
inline constexpr uint8_t kTextUnitWord = 1;
inline constexpr uint8_t kTextUnitLine = 2;
inline constexpr uint8_t kTextUnitParagraph = 3;
inline constexpr uint8_t kTextUnitWhole = 4;

using TextView = std::span<const char32_t>;

// A position reached by moving over boundaries, and the signed moves made.
struct TextBoundary {
  int position = 0;
  int moves = 0;
  bool operator==(const TextBoundary&) const = default;
};

// A span [start, end) and the signed number of units or boundaries moved.
struct TextSpanMove {
  int start = 0;
  int end = 0;
  int moves = 0;
  bool operator==(const TextSpanMove&) const = default;
};

struct TextSpan {
  int start = 0;
  int end = 0;
  bool operator==(const TextSpan&) const = default;
};

struct TextMatch {
  int start = 0;
  int end = 0;
  bool found = false;
  bool operator==(const TextMatch&) const = default;
};

// The start of the unit that contains position.
int TextUnitStart(TextView text, int position, uint8_t unit);
// The end of the unit that contains position; the length at or past the end.
int TextUnitEnd(TextView text, int position, uint8_t unit);
// Moves over count unit boundaries, forwards when count is positive.
TextBoundary TextNextBoundary(TextView text, int position, uint8_t unit, int count);
// The smallest span of whole units that covers [start, end) (either order).
TextSpan TextExpand(TextView text, int start, int end, uint8_t unit);
// The span expanded to whole units and moved by count units; a span is never
// moved to begin at the end of the text.
TextSpanMove TextMoveSpan(TextView text, int start, int end, uint8_t unit, int count);
// Moves one endpoint by count boundaries; an endpoint moved past the other
// drags it along.
TextSpanMove TextMoveEndpoint(TextView text, int start, int end, bool moveEnd, uint8_t unit,
                              int count);
// The first match of pattern at or after from, or (backward) the last one
// that ends at or before from. ignoreCase compares simple lower-case
// mappings. An empty pattern finds nothing.
TextMatch TextFind(TextView text, TextView pattern, int from, bool backward, bool ignoreCase);

// The building blocks of the units, exposed for their tests.
namespace textunits {
// Word classes: 0 space, 1 line break, 2 word, 3 other, 4 ideograph.
int classOf(char32_t r);
// Marks (Mn, Mc, Me) and U+200D.
bool isCombining(char32_t r);
int clusterStart(TextView text, int i);
int clusterEnd(TextView text, int i);
int wordStart(TextView text, int i);
int wordEnd(TextView text, int i);
}  // namespace textunits

}  // namespace nodra::platform

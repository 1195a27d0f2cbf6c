// Word and line units of plain strings (double- and triple-click selection,
// selection-unit spans) and the single-line fold of text.
//
// Word units are maximal runs of whole grapheme clusters of one word class:
// space (White_Space), word (letters, numbers, low line) or other. A cluster
// takes the class of its first rune. Lines end at a line feed, which belongs
// to the line it ends. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nodra/text/editor.h"

namespace nodra::text {

// Word class of a rune: 0 space, 1 word, 2 other.
int WordClass(char32_t r);

// text folded to one line: runs of line breaks become one space (none at either
// end), tabs become spaces, other control characters are dropped.
std::string SingleLine(std::string_view text);

// Rune indexes of the word unit around rune i (clamped to the last rune).
Range WordRange(std::string_view text, int64_t i);
// Rune indexes of the line around rune i, its line feed included.
Range LineRange(std::string_view text, int64_t i);
// Byte offsets of the word unit around byte offset b.
Span WordSpan(std::string_view text, int64_t b);
// Byte offsets of the line around byte offset b, its line feed included.
Span LineSpan(std::string_view text, int64_t b);

}  // namespace nodra::text

// Pure text functions behind the Windows input-method support: the cell
// layout of marked text in a terminal field, the reconversion context an
// input method is given for the selection, the target clause of a
// composition from its per-unit attributes, and the decoding of character
// messages (UTF-16 units, surrogate pairs included) into text.
//
// Indexes are rune (code-point) indexes unless named UTF-16; invalid UTF-8
// bytes read as U+FFFD, one rune each. Everything here is stateless and may
// be called from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/gfx/primitives.h"

namespace nodra::platform {

// Monospace cells of a rune: 0 for a combining mark, 2 for an East Asian
// wide character, 1 for every other one (control characters included).
int TerminalPreeditCells(char32_t r);
// The cells of the first n runes of text (0 for n <= 0; all runes when n
// exceeds their number).
int TerminalPreeditColumn(std::string_view text, int64_t n);
// Whether the first rune of text is a combining mark (false when empty).
bool startsWithMark(std::string_view text);
// Appends the runs of text to runs (callers pass it emptied, keeping its
// capacity) and returns it: printable ASCII not followed by a mark grows
// one simple run; every other character forms a cluster run with the marks
// that follow it, as wide as its first character. The runs cover text in
// order without gaps, coloured with the given colour.
std::vector<gfx::TextRun>& TerminalPreeditRuns(std::vector<gfx::TextRun>& runs,
                                               std::string_view text, float red, float green,
                                               float blue, float alpha);

// The text an input method is handed to reconvert the selection [start,
// end) of value: the lines holding the selection (only U+000A separates
// them), trimmed rune by rune from the longer side until it fits in limit
// UTF-16 units. Ok is false for an empty selection and for one that alone
// exceeds the limit.
struct ReconvertContextResult {
  std::u16string Units;
  int64_t Offset = 0;  // UTF-16 units before the selection within Units
  int64_t Length = 0;  // UTF-16 units of the selection
  bool Ok = false;
};
ReconvertContextResult ReconvertContext(std::string_view value, int64_t start, int64_t end,
                                        int64_t limit);

// The target clause of a composition: the first run of runes of text whose
// attribute (one byte per UTF-16 unit; 1 or 3 mark the target) is set, as a
// rune range; a supplementary character is judged by its first unit and
// positions past the attributes are not in the target.
struct CompositionTargetResult {
  int64_t Start = 0;
  int64_t End = 0;
  bool Found = false;
  bool operator==(const CompositionTargetResult&) const = default;
};
CompositionTargetResult CompositionTarget(std::span<const uint8_t> attributes,
                                          std::string_view text);

// One character message: control units (below 0x20, and 0x7F) give no text
// and keep pending; a high surrogate becomes pending; a low surrogate after
// a pending high one gives the pair's character, a lone one U+FFFD; any
// other unit gives its character and drops a pending high surrogate.
struct DecodedUTF16Character {
  std::string Text;
  uint16_t Pending = 0;
  bool Ok = false;
};
DecodedUTF16Character decodeUTF16Character(uint16_t pending, uint16_t unit);

}  // namespace nodra::platform

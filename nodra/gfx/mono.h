// Monospace cells and runs: how many cells a code point or a text takes on
// the grid of monospace text, the byte scanners behind the ASCII fast path,
// and the cutting of a monospace label's text into runs that each start at a
// known column.
//
// A grapheme cluster takes one or two cells whatever advance the font would
// give it: 1 for every code point up to U+007F (controls included), 0 for a
// combining mark, 2 for an East Asian wide or fullwidth character, else 1.
//
// Positions are byte offsets. Everything here is a pure function of its
// arguments (any thread); appendMonoRuns only appends to the list it is given.
#pragma once

#include <cstdint>
#include <string_view>

#include "nodra/gfx/frame_list.h"
#include "nodra/gfx/primitives.h"

namespace nodra::gfx {

// Cells of one code point.
int32_t monoCells(int32_t rune);
// Cells of a text: ASCII bytes one each, other code points by monoCells, an
// invalid byte one cell (it stands for U+FFFD).
int64_t monoTextCells(std::string_view text);
// The first index from i holding a byte at or above 0x80, or the length.
int64_t asciiEnd(std::string_view text, int64_t i);
// The first index from i whose byte lies outside 0x20..0x7E, or the length.
int64_t printableASCIIEnd(std::string_view text, int64_t i);
// Whether a combining mark starts at byte i (never an ASCII byte, never at
// the end).
bool markAt(std::string_view text, int64_t i);
// Appends the runs of a monospace label's text, with colour, weight and
// italic from style, and returns true. Text that needs bidirectional
// handling or holds invalid UTF-8 outside printable ASCII is refused: the
// list is cut back to its length before the call and false returned.
// ligatures is set for faces of the registry only.
bool appendMonoRuns(FrameList<TextRun>& runs, std::string_view text, const TextStyle& style,
                    bool ligatures);

}  // namespace nodra::gfx

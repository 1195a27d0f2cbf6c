/*
 * Walks UTF-8 text rune by rune to measure and split marked text into cells, to cut the context
 * for a reconversion and to find a composition's target, and turns single UTF-16 units into UTF-8.
 * The layout functions share one width rule, TerminalPreeditCells, so the cells of the runs add up
 * to the column of the whole text. The functions for input methods count in runes and UTF-16 units
 * side by side, with utf16Length as the link between them.
 */
#include "nodra/internal/platform/preedit.h"

#include <algorithm>

#include "nodra/internal/uniprops/uniprops.h"
#include "support/utf.h"

namespace nodra::platform {

namespace {

bool isMark(char32_t r) { return uniprops::Mark(static_cast<int32_t>(r)); }

int64_t utf16Length(char32_t r) { return r >= 0x10000 ? 2 : 1; }

bool isHighSurrogate(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

int TerminalPreeditCells(char32_t r) {
  // Marks are tested first, so a rune that is both a mark and wide takes no cell.
  if (isMark(r)) return 0;
  if (uniprops::Wide(static_cast<int32_t>(r))) return 2;
  return 1;
}

int TerminalPreeditColumn(std::string_view text, int64_t n) {
  int column = 0;
  for (int64_t i = 0; i < n && !text.empty(); ++i) {
    const auto d = support::DecodeRune(text);
    column += TerminalPreeditCells(d.rune);
    text.remove_prefix(d.size);
  }
  return column;
}

bool startsWithMark(std::string_view text) {
  return !text.empty() && isMark(support::DecodeRune(text).rune);
}

std::vector<gfx::TextRun>& TerminalPreeditRuns(std::vector<gfx::TextRun>& runs,
                                               std::string_view text, float red, float green,
                                               float blue, float alpha) {
  const gfx::Color color{red, green, blue, alpha};
  int32_t column = 0;
  // Starts false so that a run already in the caller's vector is never extended.
  bool last_simple = false;
  size_t i = 0;
  while (i < text.size()) {
    const auto d = support::DecodeRune(text.substr(i));
    const bool ascii = d.rune >= 0x20 && d.rune <= 0x7E;
    // An ASCII character is one byte, so i + 1 is the next rune. In "xa", U+0301, "y" the x is a
    // simple run, a and its mark form a cluster of 3 bytes in 1 cell, and y starts a new run at
    // column 2.
    if (ascii && !startsWithMark(text.substr(i + 1))) {
      if (last_simple) {
        ++runs.back().Bytes;
        ++runs.back().Cells;
      } else {
        gfx::TextRun run;
        run.Column = column;
        run.Bytes = 1;
        run.Cells = 1;
        run.Color = color;
        runs.push_back(run);
        last_simple = true;
      }
      ++column;
      ++i;
      continue;
    }
    // The first rune is taken whatever it is, so text that begins with a mark still moves forward,
    // as a cluster of zero cells.
    size_t end = i + d.size;
    while (end < text.size()) {
      const auto m = support::DecodeRune(text.substr(end));
      if (!isMark(m.rune)) break;
      end += m.size;
    }
    gfx::TextRun run;
    run.Column = column;
    run.Bytes = static_cast<int32_t>(end - i);
    run.Cells = TerminalPreeditCells(d.rune);
    run.Color = color;
    runs.push_back(run);
    column += run.Cells;
    last_simple = false;
    i = end;
  }
  return runs;
}

ReconvertContextResult ReconvertContext(std::string_view value, int64_t start, int64_t end,
                                        int64_t limit) {
  std::vector<char32_t> runes;
  runes.reserve(value.size());
  while (!value.empty()) {
    const auto d = support::DecodeRune(value);
    runes.push_back(d.rune);
    value.remove_prefix(d.size);
  }
  const auto n = static_cast<int64_t>(runes.size());
  // Clamps start to [0, n] and then end to [start, n], so a reversed range becomes empty and is
  // refused below.
  start = std::max<int64_t>(0, std::min(start, n));
  end = std::max(std::min(end, n), start);
  if (start == end) return {};
  // prefix[i]: UTF-16 units of the first i runes.
  std::vector<int64_t> prefix(runes.size() + 1, 0);
  for (int64_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + utf16Length(runes[i]);
  auto units = [&](int64_t a, int64_t b) { return prefix[b] - prefix[a]; };
  // The trimming loop relies on this check: it never cuts into the selection, so it can end only
  // if the selection itself fits.
  if (units(start, end) > limit) return {};
  int64_t first = start;
  while (first > 0 && runes[first - 1] != U'\n') --first;
  int64_t last = end;
  while (last < n && runes[last] != U'\n') ++last;
  // For "abcdefgh" with selection [6, 7) and limit 3, the sides hold 6 and 1 units. The front
  // loses five runes, leaving "fgh" with offset 1. On a tie the front is cut.
  while (units(first, last) > limit) {
    const int64_t before = units(first, start);
    const int64_t after = units(end, last);
    if (after > before || (first == start && last > end)) {
      --last;
    } else {
      ++first;
    }
  }
  ReconvertContextResult out;
  out.Units.reserve(units(first, last));
  for (int64_t i = first; i < last; ++i) {
    const char32_t r = runes[i];
    if (r >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: the top bits 0x3D give 0xD83D and the low ten bits 0x200
      // give 0xDE00.
      out.Units.push_back(static_cast<char16_t>(0xD800 + ((r - 0x10000) >> 10)));
      out.Units.push_back(static_cast<char16_t>(0xDC00 + ((r - 0x10000) & 0x3FF)));
    } else {
      out.Units.push_back(static_cast<char16_t>(r));
    }
  }
  out.Offset = units(first, start);
  out.Length = units(start, end);
  out.Ok = true;
  return out;
}

CompositionTargetResult CompositionTarget(std::span<const uint8_t> attributes,
                                          std::string_view text) {
  CompositionTargetResult out;
  // p counts UTF-16 units to index attributes, while i counts runes for the result. An emoji moves
  // p by 2 and i by 1.
  size_t p = 0;
  int64_t i = 0;
  while (!text.empty()) {
    const auto d = support::DecodeRune(text);
    const bool target = p < attributes.size() && (attributes[p] == 1 || attributes[p] == 3);
    if (target && !out.Found) {
      out = {i, i + 1, true};
    } else if (target && out.End == i) {
      out.End = i + 1;
    } else if (!target && out.Found) {
      // Stops at the first gap, so a later target clause is not joined to this one.
      break;
    }
    p += static_cast<size_t>(utf16Length(d.rune));
    text.remove_prefix(d.size);
    ++i;
  }
  return out;
}

// Keeps no state: the caller must pass the returned Pending in with the next unit.
DecodedUTF16Character decodeUTF16Character(uint16_t pending, uint16_t unit) {
  DecodedUTF16Character out;
  if (unit < 0x20 || unit == 0x7F) {
    out.Pending = pending;
    return out;
  }
  if (isHighSurrogate(unit)) {
    out.Pending = unit;
    return out;
  }
  // Pending stays 0 from here on, so a high surrogate is used up by its pair or dropped by any
  // other character.
  char32_t r = unit;
  if (isLowSurrogate(unit)) {
    r = isHighSurrogate(pending)
            ? 0x10000 + ((static_cast<char32_t>(pending) - 0xD800) << 10) + (unit - 0xDC00)
            : support::kRuneError;
  }
  support::AppendRune(out.Text, r);
  out.Ok = true;
  return out;
}

}  // namespace nodra::platform

// Word and line commands of the editor, and the word and line units of plain
// strings. Movement by words and lines is logical (rune order).
#include "nodra/text/editing.h"

#include <algorithm>

#include "nodra/internal/grapheme/grapheme.h"
#include "nodra/text/utf8.h"
#include "support/unicode/unicode.h"

namespace nodra::text {
namespace {

// The rune that begins at byte a of s (U+FFFD for an invalid byte).
char32_t RuneAt(std::string_view s, int64_t a) { return support::DecodeRune(s.substr(a)).rune; }

// Wider than the lone line feed that ends a line in LineSpanAt. Vertical tab and form feed are not
// in it, so the fold drops them as controls.
bool IsLineBreak(char32_t r) {
  return r == '\n' || r == '\r' || r == 0x85 || r == 0x2028 || r == 0x2029;
}

bool IsControl(char32_t r) { return r <= 0x1F || (r >= 0x7F && r <= 0x9F); }

std::string SingleLineFold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool piece_open = false;  // the current piece has a rune
  bool wrote_piece = false;
  size_t i = 0;
  while (i < text.size()) {
    support::DecodedRune d = support::DecodeRune(text.substr(i));
    i += d.size;
    if (IsLineBreak(d.rune)) {
      piece_open = false;
      continue;
    }
    if (!piece_open) {
      // The space waits until another piece begins, so "\na\r\n\nb\n" gives "a b" with nothing for
      // the breaks at either end.
      if (wrote_piece) out.push_back(' ');
      piece_open = true;
      wrote_piece = true;
    }
    if (d.rune == '\t') {
      out.push_back(' ');
    } else if (!IsControl(d.rune)) {
      support::AppendRune(out, d.rune);
    }
  }
  return out;
}

// Byte offset and found flag of the rune start at or before b.
std::pair<int64_t, bool> RuneStart(std::string_view text, int64_t b) {
  if (text.empty()) return {0, false};
  b = std::clamp<int64_t>(b, 0, static_cast<int64_t>(text.size()) - 1);
  // A UTF-8 rune has at most three continuation bytes, so its lead byte is no further back than
  // that.
  for (int64_t k = 0; k <= 3 && b - k >= 0; k++) {
    int64_t j = b - k;
    if (IsContinuation(text[j])) continue;
    support::DecodedRune d = support::DecodeRune(text.substr(j));
    // The lead must reach as far as b. In "a\x80" with b = 1 the rune at 0 ends before b, so the
    // stray byte counts as a rune of its own.
    if (j + static_cast<int64_t>(d.size) > b) return {j, true};
    break;
  }
  return {b, true};
}

// Byte offset of rune i (clamped to the last rune) and the clamped index.
std::pair<int64_t, int64_t> LastRuneAt(std::string_view text, int64_t i) {
  auto total = static_cast<int64_t>(support::RuneCount(text));
  // Needs text with at least one rune, since an empty one would make the upper bound -1; RangeOf
  // returns early for that.
  i = std::clamp<int64_t>(i, 0, total - 1);
  return {ByteOffsetOf(text, i), i};
}

// Expects a to be a rune start inside non-empty text. It first backs up to the start of the
// cluster, then grows both ways a whole cluster at a time, comparing only first runes, so a
// combining mark never splits a word. In "ab, c", a = 1 gives {0, 2}.
Span WordSpanAt(std::string_view text, int64_t a) {
  auto len = static_cast<int64_t>(text.size());
  while (a > 0 && !grapheme::Boundary(text, a)) {
    a -= static_cast<int64_t>(support::DecodeLastRune(text.substr(0, a)).size);
  }
  int c = WordClass(RuneAt(text, a));
  int64_t e = grapheme::Next(text, a);
  while (a > 0) {
    int64_t p = grapheme::Prev(text, a);
    if (WordClass(RuneAt(text, p)) != c) break;
    a = p;
  }
  while (e < len) {
    if (WordClass(RuneAt(text, e)) != c) break;
    e = grapheme::Next(text, e);
  }
  return {a, e};
}

Span LineSpanAt(std::string_view text, int64_t a) {
  // The search starts before a, so a feed at a itself ends its own line: in "ab\ncd", a = 2 gives
  // {0, 3} and a = 3 gives {3, 5}.
  size_t before = a > 0 ? text.rfind('\n', a - 1) : std::string_view::npos;
  int64_t start = before == std::string_view::npos ? 0 : static_cast<int64_t>(before) + 1;
  size_t after = text.find('\n', a);
  int64_t end = after == std::string_view::npos ? static_cast<int64_t>(text.size())
                                                : static_cast<int64_t>(after) + 1;
  return {start, end};
}

// Finds the span in bytes, then counts the runes on each side of a to turn it into rune indexes.
// For the word in "é bc" with i = 3, a is 4 and the span {3, 5}, so one rune on each side gives
// {2, 4}.
Range RangeOf(std::string_view text, int64_t i, Span (*span_at)(std::string_view, int64_t)) {
  if (text.empty()) return {0, 0};
  auto [a, k] = LastRuneAt(text, i);
  Span s = span_at(text, a);
  auto before = static_cast<int64_t>(support::RuneCount(text.substr(s.Start, a - s.Start)));
  auto after = static_cast<int64_t>(support::RuneCount(text.substr(a, s.End - a)));
  return {k - before, k + after};
}

}  // namespace

int WordClass(char32_t r) {
  if (r < 0x80) {
    if (r == ' ' || (r >= 0x09 && r <= 0x0D)) return 0;
    if ((r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '_')
      return 1;
    return 2;
  }
  if (support::unicode::IsWhiteSpace(r)) return 0;
  if (support::unicode::IsLetter(r) || support::unicode::IsNumber(r)) return 1;
  return 2;
}

std::string SingleLine(std::string_view text) {
  for (size_t i = 0; i < text.size(); i++) {
    auto c = static_cast<unsigned char>(text[i]);
    // These byte patterns must cover whatever SingleLineFold would change: ASCII controls, U+0080
    // to U+009F as C2 80 to C2 9F, and U+2028 and U+2029 as E2 80 A8 and E2 80 A9. A new rune in
    // IsLineBreak or IsControl needs a pattern here, or text holding only that rune is returned
    // unfolded.
    bool fold =
        c < 0x20 || c == 0x7F ||
        (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9F) ||
        (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
          static_cast<unsigned char>(text[i + 2]) == 0xA9));
    if (fold) return SingleLineFold(text);
  }
  return std::string(text);
}

Range WordRange(std::string_view text, int64_t i) { return RangeOf(text, i, WordSpanAt); }
Range LineRange(std::string_view text, int64_t i) { return RangeOf(text, i, LineSpanAt); }

Span WordSpan(std::string_view text, int64_t b) {
  auto [a, ok] = RuneStart(text, b);
  if (!ok) return {0, 0};
  return WordSpanAt(text, a);
}

Span LineSpan(std::string_view text, int64_t b) {
  auto [a, ok] = RuneStart(text, b);
  if (!ok) return {0, 0};
  return LineSpanAt(text, a);
}

// ---- editor commands -----------------------------------------------------------

int64_t Editor::WordBoundary(bool forward) {
  int64_t p = caret_;
  int64_t n = runes_.Len();
  if (forward) {
    if (p < n) {
      // Passes the run under the caret and then the space after it, so from 0 in "ab  cd" the
      // caret lands on 4, the start of the next word.
      int c = WordClass(runes_.At(p));
      while (p < n && WordClass(runes_.At(p)) == c) p = runes_.Next(p);
      while (p < n && WordClass(runes_.At(p)) == 0) p = runes_.Next(p);
    }
    return p;
  }
  // Backward takes the space first and then one run, so from 4 in "ab  cd" it reaches 0.
  while (p > 0) {
    int64_t q = runes_.Prev(p);
    if (WordClass(runes_.At(q)) != 0) break;
    p = q;
  }
  if (p > 0) {
    int c = WordClass(runes_.At(runes_.Prev(p)));
    while (p > 0) {
      int64_t q = runes_.Prev(p);
      if (WordClass(runes_.At(q)) != c) break;
      p = q;
    }
  }
  return p;
}

void Editor::MoveWord(bool forward, bool extend) { MoveTo(WordBoundary(forward), extend); }

void Editor::DeleteWord(bool forward) {
  BreakUndoGroup();
  // With secondary selections still present, DeleteBackward below would try MultiDelete before the
  // main selection.
  ClearSecondary();
  if (anchor_ != caret_ || composing_) {
    DeleteBackward();
    BreakUndoGroup();
    return;
  }
  int64_t b = WordBoundary(forward);
  Range r{std::min(b, caret_), std::max(b, caret_)};
  EditorSelection before = SelectionState();
  TextChange change = ReplaceRunes(r, {}, false);
  Collapse(r.Start);
  Record(change.start, std::move(change.removed), std::move(change.inserted), EditKind::kStructural,
         before, SelectionState());
}

// The bounds tests come first so that neither At call reads outside the text; both ends of the
// text give false.
bool Editor::InsideCRLF(int64_t i) {
  return i > 0 && i < runes_.Len() && runes_.At(i - 1) == '\r' && runes_.At(i) == '\n';
}

int64_t Editor::LineBoundary(bool end) {
  if (!end) return runes_.LineStart(caret_);
  int64_t r = runes_.LineEnd(caret_);
  // The return of a CRLF belongs to the break, not the line: when LineEnd stops at the feed, index
  // 3 of "ab\r\ncd", the result is 2. A return that ends the whole text has no feed after it and
  // stays in the line.
  if (r > 0 && r < runes_.Len() && runes_.At(r - 1) == '\r') return r - 1;
  return r;
}

void Editor::MoveLineBoundary(bool end, bool extend) {
  // An anchor between the return and the feed would leave half a break in the selection, so it
  // moves ahead of the return once the caret has moved. Without extend, MoveTo collapses the
  // selection and the anchor needs no correction.
  bool fix_anchor = extend && InsideCRLF(anchor_);
  MoveTo(LineBoundary(end), extend);
  if (fix_anchor) anchor_--;
}

void Editor::DeleteToLineBoundary(bool end) {
  BreakUndoGroup();
  ClearSecondary();
  // Taken before the caret can step out of a CRLF below, so the history entry holds the selection
  // the command started with.
  EditorSelection before = SelectionState();
  if (anchor_ != caret_ || composing_) {
    DeleteBackward();
    BreakUndoGroup();
    return;
  }
  if (InsideCRLF(caret_)) Collapse(runes_.Prev(caret_));
  int64_t b = LineBoundary(end);
  Range r{std::min(b, caret_), std::max(b, caret_)};
  EditKind kind = EditKind::kStructural;
  // The caret is already at the boundary, so the command deletes one step across it instead, which
  // joins the two lines. The kind then matches the single deletion it amounts to.
  if (r.Start == r.End) {
    if (!end && caret_ > 0) {
      r = {runes_.Prev(caret_), caret_};
      kind = EditKind::kBackspace;
    } else if (end && caret_ < runes_.Len()) {
      r = {caret_, runes_.Next(caret_)};
      kind = EditKind::kDeleteForward;
    }
  }
  // Still empty at the very start or end of the text, where nothing is replaced or recorded.
  if (r.Start != r.End) {
    TextChange change = ReplaceRunes(r, {}, false);
    Collapse(r.Start);
    Record(change.start, std::move(change.removed), std::move(change.inserted), kind, before,
           SelectionState());
  }
  BreakUndoGroup();
}

}  // namespace nodra::text

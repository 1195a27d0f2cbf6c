// The typing commands Type, NewLine, Tab and Backspace: plain paths, and the
// code-mode paths with auto-indent, soft tabs, indentation of selected lines and
// bracket and quote pairing.
#include <algorithm>

#include "nodra/text/conceal.h"
#include "nodra/text/editing.h"
#include "nodra/text/editor.h"
#include "nodra/text/utf8.h"

namespace nodra::text {
namespace {

// The result is 1 to 16 for any setting: 0 and -3 give 4, 40 gives 16. Callers take remainders by
// it, so it must not become zero.
int64_t TabWidthOf(const CodeOptions& o) {
  if (o.TabWidth < 1) return 4;
  if (o.TabWidth > 16) return 16;
  return o.TabWidth;
}

// The parentheses matter in the soft tab case: they ask for a count of spaces, where braces would
// list two runes.
RuneList UnitOf(const CodeOptions& o) {
  if (o.HardTabs) return RuneList{U'\t'};
  return RuneList(TabWidthOf(o), U' ');
}

// The closer of a rune that opens a pair, or 0.
char32_t PairCloser(char32_t r) {
  // A quote is its own closer, so a non-zero result does not tell an opening quote from a closing
  // one.
  switch (r) {
    case '(':
      return ')';
    case '[':
      return ']';
    case '{':
      return '}';
    case '"':
    case '\'':
    case '`':
      return r;
    default:
      return 0;
  }
}

bool IsQuote(char32_t r) { return r == '"' || r == '\'' || r == '`'; }

bool IsCloserOrQuote(char32_t r) { return r == ')' || r == ']' || r == '}' || IsQuote(r); }

bool IsIndentRune(char32_t r) { return r == ' ' || r == '\t'; }

}  // namespace

// Options are kept as given, even with a tab width out of range; TabWidthOf limits it at each use.
void Editor::SetCode(const CodeOptions& options) {
  code_ = options;
  code_set_ = true;
}

void Editor::Type(std::string_view text) {
  if (code_set_) {
    TypeCode(text);
  } else {
    Insert(text);
  }
}

void Editor::NewLine() {
  if (code_set_) {
    InsertNewlineCode();
  } else {
    Insert("\n");
  }
}

void Editor::Tab() {
  if (code_set_) {
    InsertTabCode();
  } else {
    Insert("\t");
  }
}

void Editor::Backspace() {
  if (code_set_) {
    DeleteBackwardCode();
  } else {
    DeleteBackward();
  }
}

// Replaces r and records the edit as one structural history entry. The old selection must be read
// before the text changes. The new anchor and caret are positions in the changed text, so they are
// clamped only after the replacement.
void Editor::EditBlock(Range r, RuneList runes, int64_t anchor, int64_t caret) {
  EditorSelection before = SelectionState();
  TextChange change = ReplaceRunes(r, runes, false);
  ZeroAll(runes);
  ClearSecondary();
  anchor_ = Clamp(anchor);
  caret_ = Clamp(caret);
  EndComposition();
  Record(change.start, std::move(change.removed), std::move(change.inserted), EditKind::kStructural,
         before, SelectionState());
}

// Gives the first index in [from, limit) that holds neither space nor tab, or limit when the
// stretch is blank or empty.
int64_t Editor::IndentEnd(int64_t from, int64_t limit) {
  for (int64_t i = from; i < limit; i++) {
    if (!IsIndentRune(runes_.At(i))) return i;
  }
  return limit;
}

// Searches backwards from pos - 1 down to limit itself, skipping spaces and tabs. The flag is
// false when nothing else was found, and the rune is then 0.
std::pair<char32_t, bool> Editor::PreviousCodeRune(int64_t pos, int64_t limit) {
  for (int64_t i = pos - 1; i >= limit && i >= 0; i--) {
    char32_t r = runes_.At(i);
    if (!IsIndentRune(r)) return {r, true};
  }
  return {0, false};
}

// Counts cells, not runes, from the line start. A tab runs to the next multiple of width: at
// column 2 with width 4 it adds 2. The width must not be zero.
int64_t Editor::Column(int64_t pos, int64_t width) {
  int64_t col = 0;
  for (int64_t i = runes_.LineStart(pos); i < pos; i++) {
    char32_t r = runes_.At(i);
    if (r == '\t') {
      col += width - col % width;
    } else {
      col += CellWidth(r);
    }
  }
  return col;
}

// The rune after p must be a tab, a line feed, one of kBefore or the end of the text. A quote is
// also refused after itself, a backslash or a word rune, which keeps the apostrophe in "it's"
// single.
bool Editor::MayPair(char32_t r, int64_t p) {
  if (p < runes_.Len()) {
    char32_t next = runes_.At(p);
    static constexpr std::u32string_view kBefore = U";:.,=}])> ";
    if (next != '\t' && next != '\n' && kBefore.find(next) == std::u32string_view::npos) {
      return false;
    }
  }
  if (IsQuote(r) && p > 0) {
    char32_t prev = runes_.At(p - 1);
    if (prev == r || prev == '\\' || WordClass(prev) == 1) return false;
  }
  return true;
}

// The order of the cases counts: wrap a selection, step over a closer, insert a pair, then plain
// typing. Input that is not exactly one rune, a composition or several selections skip the pairing
// altogether.
void Editor::TypeCode(std::string_view text) {
  RuneList runes = ToRunes(text);
  if (!code_.AutoClose || composing_ || runes.size() != 1 || SelectionCount() != 1) {
    ZeroAll(runes);
    Insert(text);
    return;
  }
  char32_t r = runes[0];
  ZeroAll(runes);
  auto [lo, hi] = Selection();
  char32_t closer = PairCloser(r);
  // Wrapping moves both ends by one so that the same text stays selected: "abc" at 0 to 3 becomes
  // "[abc]" at 1 to 4. The anchor ends up at the lower end whichever way the selection ran.
  if (closer != 0 && lo != hi) {
    RuneList block{r};
    runes_.AppendSlice(block, lo, hi);
    block.push_back(closer);
    EditBlock({lo, hi}, std::move(block), lo + 1, hi + 1);
    return;
  }
  // This must come before pairing and plain typing, or a closer typed in front of the same closer
  // would be inserted a second time.
  if (lo == hi && IsCloserOrQuote(r) && caret_ < runes_.Len() && runes_.At(caret_) == r) {
    MoveTo(caret_ + 1, false);
    return;
  }
  if (closer != 0 && lo == hi && MayPair(r, caret_)) {
    EditBlock({lo, lo}, RuneList{r, closer}, lo + 1, lo + 1);
    return;
  }
  Insert(text);
}

void Editor::InsertNewlineCode() {
  if (composing_ || !code_.AutoIndent) {
    Insert("\n");
    return;
  }
  auto [lo, hi] = Selection();
  // The indent is read only up to the selection start, so a caret within the leading blanks copies
  // just the part to its left.
  int64_t s = runes_.LineStart(lo);
  int64_t e = IndentEnd(s, lo);
  RuneList indent = runes_.Slice(s, e);
  auto [prev, found] = PreviousCodeRune(lo, s);
  RuneList after = ToRunes(code_.IndentAfter);
  bool opens = found && std::find(after.begin(), after.end(), prev) != after.end();
  // The closer needs a line of its own only if it stands directly behind the selection. A colon
  // can open an indent but has no closer.
  bool between = opens && hi < runes_.Len() && (prev == '(' || prev == '[' || prev == '{') &&
                 runes_.At(hi) == PairCloser(prev);
  RuneList inserted{U'\n'};
  inserted.insert(inserted.end(), indent.begin(), indent.end());
  if (opens) {
    RuneList unit = UnitOf(code_);
    inserted.insert(inserted.end(), unit.begin(), unit.end());
  }
  // Taken before the closer's line is added, so the caret lands on the middle line. For "{}" with
  // the caret at 1 and four spaces, the offset is 5 and the caret goes to 6.
  auto caret_offset = static_cast<int64_t>(inserted.size());
  if (between) {
    inserted.push_back(U'\n');
    inserted.insert(inserted.end(), indent.begin(), indent.end());
  }
  Range r{lo, hi};
  // With nothing but blanks left of the caret, the edit starts at the line start. The blanks move
  // down to the new line and the old one is left without them.
  if (lo == hi && e == lo) r.Start = s;
  EditBlock(r, std::move(inserted), r.Start + caret_offset, r.Start + caret_offset);
}

void Editor::InsertTabCode() {
  if (composing_) {
    Insert("\t");
    return;
  }
  auto [lo, hi] = Selection();
  if (lo != hi) {
    // Only a selection that contains a line feed indents lines; one within a line is replaced like
    // typed text.
    for (int64_t i = lo; i < hi; i++) {
      if (runes_.At(i) == '\n') {
        IndentLines();
        return;
      }
    }
  }
  if (code_.HardTabs) {
    Insert("\t");
    return;
  }
  int64_t w = TabWidthOf(code_);
  // Inserts 1 to w spaces: column 5 with width 4 needs 3, and a column already on a stop gets the
  // full 4. The column is that of the selection start, since the selection is replaced.
  Insert(std::string(w - Column(lo, w) % w, ' '));
}

std::pair<int64_t, int64_t> Editor::SelectedLines() {
  auto [lo, hi] = Selection();
  int64_t start = runes_.LineStart(lo);
  // A selection that ends just after a line feed does not take in the next line. In "ab\ncd", 0 to
  // 3 covers the first line only.
  if (lo != hi && hi > 0 && runes_.At(hi - 1) == '\n') hi--;
  return {start, runes_.LineEnd(hi)};
}

void Editor::IndentLines() {
  auto [start, end] = SelectedLines();
  RuneList unit = UnitOf(code_);
  auto unit_len = static_cast<int64_t>(unit.size());

  // old_start is a position in the text, new_start one in the rebuilt block. delta is the number
  // of runes added at offset, zero for an empty line.
  struct LineChange {
    int64_t old_start;
    int64_t new_start;
    int64_t offset;
    int64_t delta;
  };
  std::vector<LineChange> lines;
  RuneList result;
  int64_t b = start;
  while (true) {
    int64_t c = runes_.LineEnd(b);
    LineChange lc{b, static_cast<int64_t>(result.size()), 0, 0};
    if (c > b) {
      result.insert(result.end(), unit.begin(), unit.end());
      lc.delta = unit_len;
    }
    runes_.AppendSlice(result, b, c);
    lines.push_back(lc);
    if (c >= end) break;
    result.push_back(U'\n');
    b = c + 1;
  }
  int64_t growth = static_cast<int64_t>(result.size()) - (end - start);
  bool selected = anchor_ != caret_;
  // Carries a position over to the new text. Past the block it moves by the whole growth; within
  // it, by the change of its own line. The lower end of a selection stays in front of an indent
  // added at that spot, so the selection includes it.
  auto map = [&](int64_t p, bool lower) {
    if (p > end) return p + growth;
    if (p < start) return p;
    size_t k = 0;
    while (k + 1 < lines.size() && lines[k + 1].old_start <= p) k++;
    const LineChange& lc = lines[k];
    int64_t d = p - lc.old_start;
    if (lc.delta > 0) {
      if (lc.offset < d || (lc.offset == d && !(lower && selected))) d += lc.delta;
    } else if (lc.delta < 0 && lc.offset < d) {
      d = std::max(d + lc.delta, lc.offset);
    }
    return start + lc.new_start + d;
  };
  int64_t anchor = map(anchor_, anchor_ < caret_);
  int64_t caret = map(caret_, caret_ < anchor_);
  EditBlock({start, end}, std::move(result), anchor, caret);
}

void Editor::DeleteBackwardCode() {
  // The caret test must precede the read of the rune before the caret, which does not exist at 0.
  if (composing_ || !secondary_.empty() || anchor_ != caret_ || caret_ == 0) {
    DeleteBackward();
    return;
  }
  char32_t p = runes_.At(caret_ - 1);
  if (code_.AutoClose && caret_ < runes_.Len() && PairCloser(p) != 0 &&
      runes_.At(caret_) == PairCloser(p)) {
    EditorSelection before = SelectionState();
    TextChange change = ReplaceRunes({caret_ - 1, caret_ + 1}, {}, false);
    Collapse(change.start);
    Record(change.start, std::move(change.removed), std::move(change.inserted),
           EditKind::kStructural, before, SelectionState());
    return;
  }
  if (code_.AutoIndent && !code_.HardTabs && p == ' ') {
    int64_t s = runes_.LineStart(caret_);
    int64_t n = caret_ - s;
    for (int64_t i = s; i < caret_; i++) {
      if (runes_.At(i) != ' ') {
        DeleteBackward();
        return;
      }
    }
    int64_t w = TabWidthOf(code_);
    // Goes back to the previous tab stop: with width 4, six spaces lose 2 and eight lose 4. A
    // remainder of zero stands for a full step.
    int64_t k = n % w == 0 ? w : n % w;
    int64_t m = std::min(n, k);
    EditorSelection before = SelectionState();
    TextChange change = ReplaceRunes({caret_ - m, caret_}, {}, false);
    Collapse(change.start);
    // Recorded as a backspace, not as structural, so that repeated steps merge into one undo
    // entry.
    Record(change.start, std::move(change.removed), std::move(change.inserted),
           EditKind::kBackspace, before, SelectionState());
    return;
  }
  DeleteBackward();
}

}  // namespace nodra::text

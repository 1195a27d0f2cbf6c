// The row table of a multi-line field: lazy wrapping, the vertical scroll
// that follows the caret, and caret movement by rows and pages.

#include <algorithm>
#include <cmath>

#include "nodra/base/field.h"
#include "nodra/text/conceal.h"
#include "support/utf.h"

namespace nodra::base {
namespace {

// i clamped to text and moved back to the start of the rune it falls in.
// Decoding from the text's start passes every byte that is not a
// continuation byte (an invalid byte is a rune of one), so it starts at the
// last such byte at or before i instead.
int64_t runeFloor(std::string_view text, int64_t i) {
  i = std::clamp<int64_t>(i, 0, static_cast<int64_t>(text.size()));
  int64_t at = i;
  while (at > 0 && at < static_cast<int64_t>(text.size()) &&
         (static_cast<unsigned char>(text[static_cast<size_t>(at)]) & 0xC0) == 0x80)
    --at;
  while (at < i) {
    const auto size = static_cast<int64_t>(support::DecodeRune(text.substr(at)).size);
    if (at + size > i) break;
    at += size;
  }
  return at;
}

}  // namespace

std::pair<int, bool> TextareaMovementForKey(gfx::Key key, gfx::Modifiers modifiers) {
  using gfx::Key;
  using gfx::Modifiers;
  const bool extend = gfx::Has(modifiers, Modifiers::kShift);
  const bool super = gfx::Has(modifiers, Modifiers::kWindows);
  const bool control = gfx::Has(modifiers, Modifiers::kControl);
  struct row {
    Key key;
    bool super, control;
    int movement;
  };
  // In order: the first matching row decides.
  static constexpr row kRows[] = {
      {Key::kUp, true, false, kMoveTextStart},    {Key::kDown, true, false, kMoveTextEnd},
      {Key::kUp, false, false, kMoveRowUp},       {Key::kDown, false, false, kMoveRowDown},
      {Key::kLeft, true, false, kMoveRowStart},   {Key::kRight, true, false, kMoveRowEnd},
      {Key::kHome, false, true, kMoveTextStart},  {Key::kEnd, false, true, kMoveTextEnd},
      {Key::kHome, false, false, kMoveRowStart},  {Key::kEnd, false, false, kMoveRowEnd},
      {Key::kPageUp, false, false, kMovePageUp},  {Key::kPageDown, false, false, kMovePageDown},
  };
  for (const row& r : kRows) {
    if (r.key != key || (r.super && !super) || (r.control && !control)) continue;
    return {r.movement, extend};
  }
  return {kMoveNone, false};
}

// ---- TextRows ----

void TextRows::shift(size_t at, int64_t delta) {
  if (delta == 0) return;
  at = std::min(at, rows_.size());
  if (shift_ == 0) from_ = at;
  // The rows between the pending shift's start and at take what they are
  // owed (or give back what they are not), and the shift starts at at.
  for (size_t i = at; i < from_; ++i) {
    rows_[i].Start -= shift_;
    rows_[i].End -= shift_;
  }
  for (size_t i = from_; i < at; ++i) {
    rows_[i].Start += shift_;
    rows_[i].End += shift_;
  }
  from_ = at;
  shift_ += delta;
}

void TextRows::settle(size_t at) {
  at = std::min(at, rows_.size());
  if (shift_ == 0 || from_ >= at) return;
  for (size_t i = from_; i < at; ++i) {
    rows_[i].Start += shift_;
    rows_[i].End += shift_;
  }
  from_ = at;
}

void TextRows::replace(size_t first, size_t end, const std::vector<gfx::TextRow>& rows) {
  settle(end);
  const size_t kept = std::min(rows.size(), end - first);
  std::copy(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(kept),
            rows_.begin() + static_cast<std::ptrdiff_t>(first));
  const auto at = static_cast<std::ptrdiff_t>(first + kept);
  if (rows.size() > kept) {
    rows_.insert(rows_.begin() + at, rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end());
  } else {
    rows_.erase(rows_.begin() + at, rows_.begin() + static_cast<std::ptrdiff_t>(end));
  }
  // The rows after keep their pending shift at their new places.
  if (shift_ != 0) from_ = from_ + rows.size() - (end - first);
  if (from_ > rows_.size()) from_ = rows_.size();
}

void TextareaLayout::Conceal(bool on) {
  if (on == concealed_.on) return;
  concealed_ = {};
  concealed_.on = on;
  fitted_ = false;
}

std::string_view TextareaLayout::rows(std::string_view value, uint64_t revision) {
  if (!concealed_.on) return value;
  if (concealed_.valid && revision != 0 && revision == concealed_.revision)
    return concealed_.bullets;
  if (!concealed_.valid || concealed_.value != value) {
    concealed_.value.assign(value);
    concealed_.bullets = text::Bullets(value);
    concealed_.valid = true;
  }
  concealed_.revision = revision;
  return concealed_.bullets;
}

int64_t TextareaLayout::rowOffset(int64_t offset) const {
  return concealed_.on ? text::BulletOffset(concealed_.value, offset) : offset;
}

int64_t TextareaLayout::textOffset(int64_t offset) const {
  return concealed_.on ? text::ValueOffset(concealed_.value, offset) : offset;
}

void TextareaLayout::Lend(text::Editor* editor) {
  if (editor == lent_) return;
  // Rows over a text that is no longer reachable are dropped with it.
  if (borrowed_) {
    borrowed_ = false;
    fitted_ = false;
    revision_ = 0;
    Rows.clear();
    exact_.clear();
    estimated_ = 0;
    length_ = 0;
  }
  lent_ = editor;
}

std::string_view TextareaLayout::text() const {
  if (!borrowed_) return own_;
  return lent_ != nullptr ? lent_->String() : std::string_view();
}

bool TextareaLayout::stale() const {
  return borrowed_ && (lent_ == nullptr || lent_->Revision() != revision_);
}

void TextareaLayout::refit() {
  if (!stale() || lent_ == nullptr || canvas_ == nullptr) return;
  const std::string_view value = lent_->String();
  Fit(*canvas_, value, wrap_, size_, width_, lent_->Revision(), lent_->LastDelta());
}

// ---- reading the display text ----

int64_t TextareaLayout::source::size() const {
  return editor != nullptr ? editor->ByteCount() : static_cast<int64_t>(whole.size());
}

std::string_view TextareaLayout::source::bytes(int64_t from, int64_t to) const {
  if (editor != nullptr) return editor->View(from, to);
  const auto len = static_cast<int64_t>(whole.size());
  from = std::clamp<int64_t>(from, 0, len);
  to = std::clamp<int64_t>(to, from, len);
  return whole.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

int64_t TextareaLayout::source::newlineFrom(int64_t at) const {
  const int64_t len = size();
  // Growing steps: a paragraph of prose is read in one or two.
  for (int64_t step = 256; at < len; step *= 2) {
    const std::string_view v = bytes(at, at + step);
    const size_t lf = v.find('\n');
    if (lf != std::string_view::npos) return at + static_cast<int64_t>(lf);
    at += static_cast<int64_t>(v.size());
  }
  return -1;
}

int64_t TextareaLayout::source::paragraphBefore(int64_t at) const {
  at = std::clamp<int64_t>(at, 0, size());
  for (int64_t step = 256; at > 0; step *= 2) {
    const int64_t from = std::max<int64_t>(at - step, 0);
    const std::string_view v = bytes(from, at);
    const size_t lf = v.rfind('\n');
    if (lf != std::string_view::npos) return from + static_cast<int64_t>(lf) + 1;
    at = from;
  }
  return 0;
}

TextareaLayout::source TextareaLayout::current() const {
  if (!borrowed_) return {.whole = own_};
  return {.editor = lent_};
}

gfx::WrappedRow TextareaLayout::wrapAt(const source& t, int64_t at, bool exact) const {
  const float width = wrapWidth();
  if (t.editor == nullptr) {
    return exact ? canvas_->WrapRow(t.whole, at, size_, width)
                 : canvas_->WrapRowEstimate(t.whole, at, size_, width);
  }
  // A row reads no further than its paragraph's newline: the bytes from at
  // through it (or the end) wrap as the whole text would. The newline found
  // for a paragraph's first row serves its later rows too.
  const uint64_t revision = t.editor->Revision();
  if (revision != newline_.revision || at < newline_.from ||
      (newline_.at >= 0 && at > newline_.at)) {
    newline_ = {.revision = revision, .from = at, .at = t.newlineFrom(at)};
  }
  const std::string_view v = t.bytes(at, newline_.at < 0 ? t.size() : newline_.at + 1);
  gfx::WrappedRow w = exact ? canvas_->WrapRow(v, 0, size_, width)
                            : canvas_->WrapRowEstimate(v, 0, size_, width);
  w.Start += at;
  w.End += at;
  if (w.Next >= 0) w.Next += at;
  return w;
}

// ---- fitting ----

bool TextareaLayout::keeps(gfx::Canvas& canvas, bool wrap, float size, float width) {
  const bool same = fitted_ && canvas_ == &canvas && canvas.FontGeneration() == fonts_ &&
                    wrap == wrap_ && size == size_ && width == width_;
  canvas_ = &canvas;
  return same;
}

void TextareaLayout::Fit(gfx::Canvas& canvas, std::string_view value, bool wrap, float size,
                         float width, uint64_t revision, const text::TextDelta& delta) {
  const bool same = keeps(canvas, wrap, size, width);
  // The text of the revision fitted last is the one the rows hold.
  if (same && revision != 0 && revision == revision_) return;
  const std::string_view display = rows(value, revision);
  // The lent editor's own text, at the revision given: read from there.
  const bool borrow = !concealed_.on && revision != 0 && lent_ != nullptr &&
                      lent_->Revision() == revision && lent_->String().data() == value.data() &&
                      lent_->String().size() == value.size();
  // What changed since the revision fitted last (in value bytes: of no use
  // while concealed): the delta given, else the lent editor's account of
  // its latest reads.
  text::TextDelta d = delta;
  if (borrow && revision_ != 0 && !(d.From == revision_ && d.To == revision))
    d = lent_->DeltaSince(revision_);
  fit({.whole = display}, borrow, same, wrap, size, width, revision, d);
}

void TextareaLayout::Fit(gfx::Canvas& canvas, text::Editor& editor, bool wrap, float size,
                         float width) {
  if (&editor != lent_ || concealed_.on || !borrowed_) {
    // Bullets are made from the whole value, and a first fit (or one over a
    // text of our own) reads it whole anyway.
    Fit(canvas, editor.String(), wrap, size, width, editor.Revision(), editor.LastDelta());
    return;
  }
  const bool same = keeps(canvas, wrap, size, width);
  const uint64_t revision = editor.Revision();
  if (same && revision == revision_) return;
  // Brings the editor's copy of its text, and with it its delta, up to date.
  (void)editor.View(0, 0);
  text::TextDelta d = editor.LastDelta();
  if (revision_ != 0 && !(d.From == revision_ && d.To == revision)) d = editor.DeltaSince(revision_);
  fit({.editor = &editor}, true, same, wrap, size, width, revision, d);
}

void TextareaLayout::fit(const source& t, bool borrow, bool same, bool wrap, float size,
                         float width, uint64_t revision, const text::TextDelta& d) {
  const int64_t new_len = t.size();
  int64_t p = -1, s = -1;
  if (same && revision != 0 && revision_ != 0 && !concealed_.on && d.From == revision_ &&
      d.To == revision) {
    const int64_t most = std::min(length_, new_len);
    p = std::clamp<int64_t>(d.Prefix, 0, most);
    s = std::clamp<int64_t>(d.Suffix, 0, most - p);
  } else if (same && !borrowed_ && t.editor == nullptr) {
    p = static_cast<int64_t>(CommonPrefix(own_, t.whole));
    s = static_cast<int64_t>(CommonSuffix(std::string_view(own_).substr(static_cast<size_t>(p)),
                                          t.whole.substr(static_cast<size_t>(p))));
  } else {
    // The old text is gone with the lent editor's change: nothing to
    // compare it with.
    same = false;
  }
  // A text of our own is kept only while not borrowing; a borrowed one
  // cannot take the place of our own without a full fit.
  if (borrowed_ && !borrow) same = false;
  revision_ = revision;
  if (same && p + s == length_ && length_ == new_len) {
    if (borrow && !borrowed_) std::string().swap(own_);
    borrowed_ = borrow;
    return;
  }
  size_ = size;
  width_ = width;
  wrap_ = wrap;
  if (same) {
    rewrap(t, p, s);
    // Only the changed middle moves into the kept copy.
    if (!borrow) {
      own_.replace(static_cast<size_t>(p), static_cast<size_t>(length_ - s - p),
                   t.bytes(p, new_len - s));
    }
  } else {
    Rows.clear();
    exact_.clear();
    estimated_ = 0;
    if (!borrow) own_.assign(t.bytes(0, new_len));
    estimate(t, 0, new_len + 1);
    // The table takes the rows' storage whole; the scratch keeps none.
    Rows.rows_.swap(fresh_);
    exact_.swap(freshExact_);
    fresh_.clear();
    freshExact_.clear();
  }
  if (borrow) std::string().swap(own_);
  borrowed_ = borrow;
  length_ = new_len;
  fitted_ = true;
  fonts_ = canvas_->FontGeneration();
}

void TextareaLayout::estimate(const source& text, int64_t from, int64_t to) {
  const float width = wrapWidth();
  while (from >= 0 && from < to) {
    const gfx::WrappedRow w = wrapAt(text, from, false);
    fresh_.push_back({w.Start, w.End});
    freshExact_.push_back(width <= 0 ? 1 : 0);
    if (width > 0) ++estimated_;
    from = w.Next;
  }
}

void TextareaLayout::rewrap(const source& text, int64_t p, int64_t s) {
  // The old text is not read: its first p bytes and last s bytes are the
  // new text's.
  const int64_t old_len = length_;
  const int64_t new_len = text.size();
  if (rewrapRows(text, p, s)) return;

  const int64_t paragraph = text.paragraphBefore(p);
  // The first newline of the unchanged tail, in the new text and the old.
  const int64_t new_lf = text.newlineFrom(new_len - s);
  const int64_t old_lf = new_lf < 0 ? -1 : new_lf - new_len + old_len;
  const int64_t bound = old_lf < 0 ? old_len + 1 : old_lf + 1;

  // The first row starting at or after at.
  const auto starts_at = [this](int64_t at) {
    size_t lo = 0, hi = Rows.size();
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (Rows[mid].Start < at) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  };
  const size_t lo = starts_at(paragraph);
  const size_t hi = bound > old_len ? Rows.size() : starts_at(bound);

  const int64_t to = old_lf < 0 ? new_len + 1 : new_lf + 1;
  estimate(text, paragraph, to);
  const size_t added = fresh_.size();
  splice(lo, hi);
  Rows.shift(lo + added, new_len - old_len);
}

bool TextareaLayout::rewrapRows(const source& text, int64_t p, int64_t s) {
  // Larger changes are estimated and wrapped when they come into view.
  constexpr int64_t kMostBytes = 4096;
  constexpr size_t kMostRows = 64;
  // How far the break rules look across a row start.
  constexpr int64_t kContext = 8;
  const float width = wrapWidth();
  const int64_t old_len = length_;
  const int64_t new_len = text.size();
  if (!(width > 0) || Rows.empty() || new_len - s - p > kMostBytes) return false;
  // From the row before the change's (which may take in what the change
  // shortened), and back over rows too short to hold the rules' context.
  auto r = static_cast<size_t>(rowAt(p));
  if (r > 0 && softWrapped(r - 1)) --r;
  while (r > 0 && softWrapped(r - 1) && Rows[r].Start + kContext > p) --r;
  // The rows up to there must be the measured ones: the row's start is then
  // where the real wrap puts it.
  for (size_t i = r;; --i) {
    if (exact_[i] == 0) return false;
    if (startsParagraph(i)) break;
  }
  const int64_t delta = new_len - old_len;
  const int64_t unchanged = new_len - s;  // the first byte of the unchanged tail
  const size_t tail = Rows.size();
  size_t old = r;  // the first old row not known to start before the wanted one
  size_t end = tail;
  int64_t at = Rows[r].Start;
  for (;;) {
    if (fresh_.size() >= kMostRows) {
      fresh_.clear();
      freshExact_.clear();
      return false;
    }
    const gfx::WrappedRow w = wrapAt(text, at, true);
    fresh_.push_back({w.Start, w.End});
    freshExact_.push_back(1);
    if (w.Next < 0) break;
    at = w.Next;
    if (at < unchanged) continue;
    // A row starting in the unchanged tail where a measured old row
    // started: it and every row after it are the old ones, moved.
    const int64_t want = at - delta;
    while (old < tail && Rows[old].Start < want) ++old;
    if (old < tail && Rows[old].Start == want && exact_[old] != 0) {
      end = old;
      break;
    }
  }
  const size_t added = fresh_.size();
  splice(r, end);
  Rows.shift(r + added, delta);
  return true;
}

void TextareaLayout::splice(size_t first, size_t end) {
  for (size_t i = first; i < end; ++i) {
    if (exact_[i] == 0) --estimated_;
  }
  Rows.replace(first, end, fresh_);
  // As many flags as they replace (realizing rows whose estimate held):
  // copied over them, without moving the flags after them.
  const size_t kept = std::min(freshExact_.size(), end - first);
  std::copy(freshExact_.begin(), freshExact_.begin() + static_cast<std::ptrdiff_t>(kept),
            exact_.begin() + static_cast<std::ptrdiff_t>(first));
  const auto at = exact_.begin() + static_cast<std::ptrdiff_t>(first + kept);
  if (freshExact_.size() > kept) {
    exact_.insert(at, freshExact_.begin() + static_cast<std::ptrdiff_t>(kept), freshExact_.end());
  } else {
    exact_.erase(at, exact_.begin() + static_cast<std::ptrdiff_t>(end));
  }
  fresh_.clear();
  freshExact_.clear();
}

bool TextareaLayout::softWrapped(size_t r) const {
  return r + 1 < Rows.size() && Rows.joined(r);
}

bool TextareaLayout::startsParagraph(size_t r) const { return r == 0 || !softWrapped(r - 1); }

bool TextareaLayout::realize(int64_t from, int64_t to) {
  if (estimated_ == 0 || Rows.empty() || stale()) return false;
  const auto last = static_cast<int64_t>(Rows.size()) - 1;
  from = std::max<int64_t>(from, 0);
  to = std::min(to, last);
  if (to < from) return false;
  while (from > 0 && !startsParagraph(static_cast<size_t>(from))) --from;
  while (to < last && !startsParagraph(static_cast<size_t>(to) + 1)) ++to;
  bool all = true;
  for (int64_t i = from; i <= to && all; ++i) all = exact_[i] != 0;
  if (all) return false;

  int64_t anchor = 0;
  float remainder = 0;
  if (LineHeight > 0) {
    const int64_t top = std::min(static_cast<int64_t>(std::trunc(Scroll / LineHeight)), last);
    anchor = Rows[std::max<int64_t>(top, 0)].Start;
    remainder = Scroll - static_cast<float>(top) * LineHeight;
  }

  const source shownText = current();
  for (auto r = static_cast<size_t>(from); r <= static_cast<size_t>(to);) {
    size_t end = r;
    bool exact = exact_[r] != 0;
    while (softWrapped(end)) {
      ++end;
      exact = exact && exact_[end] != 0;
    }
    if (exact) {
      for (size_t i = r; i <= end; ++i) {
        fresh_.push_back(Rows[i]);
        freshExact_.push_back(1);
      }
    } else {
      int64_t at = Rows[r].Start;
      for (;;) {
        const gfx::WrappedRow w = wrapAt(shownText, at, true);
        fresh_.push_back({w.Start, w.End});
        freshExact_.push_back(1);
        if (w.Next < 0 || w.Next != w.End) break;
        at = w.Next;
      }
    }
    r = end + 1;
  }
  splice(static_cast<size_t>(from), static_cast<size_t>(to) + 1);

  if (LineHeight > 0) Scroll = static_cast<float>(rowAt(anchor)) * LineHeight + remainder;
  if (FollowedValid) followed_row_ = RowOf(followed_);
  return true;
}

void TextareaLayout::realizeUpTo(int64_t n) {
  if (n < 0) n = static_cast<int64_t>(Rows.size());
  while (realize(0, n)) {
  }
}

float TextareaLayout::ContentHeightUpTo(gfx::Canvas& canvas, std::string_view value, bool no_wrap,
                                        int64_t limit, float box_width, const gfx::Theme& theme,
                                        uint64_t revision, const text::TextDelta& delta) {
  const float size = theme.Metrics.FontSizeM;
  const float width = std::max(box_width - 2 * theme.Metrics.TextInsetX(), 0.0f);
  Fit(canvas, value, !no_wrap, size, width, revision, delta);
  realizeUpTo(limit);
  return std::max(static_cast<float>(Rows.size()) * (size + 7) + 16, 64.0f);
}

float TextareaLayout::ContentHeightUpTo(gfx::Canvas& canvas, text::Editor& editor, bool no_wrap,
                                        int64_t limit, float box_width, const gfx::Theme& theme) {
  const float size = theme.Metrics.FontSizeM;
  const float width = std::max(box_width - 2 * theme.Metrics.TextInsetX(), 0.0f);
  Fit(canvas, editor, !no_wrap, size, width);
  realizeUpTo(limit);
  return std::max(static_cast<float>(Rows.size()) * (size + 7) + 16, 64.0f);
}

int64_t TextareaLayout::rowAt(int64_t offset) const {
  // The last row starting at or before offset.
  size_t lo = 0, hi = Rows.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (offset < Rows[mid].Start) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo == 0 ? 0 : static_cast<int64_t>(lo) - 1;
}

int64_t TextareaLayout::RowOf(int64_t offset) const {
  const int64_t r = rowAt(offset);
  if (Upstream && offset == UpstreamCaret && r > 0 && offset == Rows[r - 1].End &&
      offset == Rows[r].Start)
    return r - 1;
  return r;
}

std::string_view TextareaLayout::shown(size_t r) const {
  const gfx::TextRow row = Rows[r];
  std::string_view s = current().bytes(row.Start, row.End);
  if (softWrapped(r)) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  }
  return s;
}

std::pair<int64_t, bool> TextareaLayout::rowEnd(size_t r) const {
  if (!softWrapped(r)) return {Rows[r].End, false};
  const int64_t end = Rows[r].Start + static_cast<int64_t>(shown(r).size());
  return {end, end == Rows[r].End};
}

// Rows start at the content's left edge: the painter draws them start
// aligned, left to right.
float TextareaLayout::columnOf(size_t r, int64_t offset) const {
  const std::string_view s = shown(r);
  const int64_t i = runeFloor(s, offset - Rows[r].Start);
  return canvas_->TextCaret(s, i, size_, 0);
}

std::pair<int64_t, bool> TextareaLayout::offsetInRow(size_t r, float x) const {
  const std::string_view s = shown(r);
  const int64_t i = runeFloor(s, canvas_->TextOffsetAt(s, size_, 0, x));
  const int64_t at = Rows[r].Start + i;
  return {at, softWrapped(r) && at == Rows[r].End};
}

void TextareaLayout::clampScroll() {
  const float most = static_cast<float>(Rows.size()) * LineHeight - Content.Height;
  Scroll = std::max(std::min(Scroll, most), 0.0f);
}

void TextareaLayout::Follow(int64_t offset, int64_t row) {
  if (!FollowedValid || offset != followed_ || row != followed_row_) {
    const float y = static_cast<float>(row) * LineHeight;
    if (Scroll > y) {
      Scroll = y;
    } else if (y + LineHeight > Scroll + Content.Height) {
      Scroll = y + LineHeight - Content.Height;
    }
  }
  followed_ = offset;
  followed_row_ = row;
  FollowedValid = true;
  clampScroll();
}

void TextareaLayout::Show(int64_t caret) {
  const int64_t d = rowOffset(caret);
  const bool reset = !(FollowedValid && followed_ == d && followed_row_ == RowOf(d));
  for (;;) {
    Follow(d, RowOf(d));
    if (LineHeight <= 0) return;
    const auto from = static_cast<int64_t>(std::trunc(Scroll / LineHeight));
    const auto to = static_cast<int64_t>(std::trunc((Scroll + Content.Height) / LineHeight));
    if (!realize(from, to)) return;
    if (reset) FollowedValid = false;
  }
}

int64_t TextareaLayout::Move(std::string_view value, int64_t caret, int movement,
                             uint64_t revision) {
  caret = runeFloor(value, caret);
  if (movement == kMoveTextStart) return 0;
  if (movement == kMoveTextEnd) return static_cast<int64_t>(value.size());
  if (!Painted || canvas_ == nullptr) return caret;
  Fit(*canvas_, value, wrap_, size_, width_, revision);
  return moveFitted(caret, movement);
}

int64_t TextareaLayout::Move(text::Editor& editor, int64_t caret, int movement) {
  if (&editor != lent_ || concealed_.on || !borrowed_)
    return Move(editor.String(), caret, movement, editor.Revision());
  const int64_t len = editor.ByteCount();
  caret = std::clamp<int64_t>(caret, 0, len);
  // The editor's text is valid UTF-8: a rune starts at most three bytes back.
  const int64_t from = std::max<int64_t>(caret - 4, 0);
  caret = from + runeFloor(editor.View(from, std::min(caret + 4, len)), caret - from);
  if (movement == kMoveTextStart) return 0;
  if (movement == kMoveTextEnd) return len;
  if (!Painted || canvas_ == nullptr) return caret;
  Fit(*canvas_, editor, wrap_, size_, width_);
  return moveFitted(caret, movement);
}

int64_t TextareaLayout::moveFitted(int64_t caret, int movement) {
  const int64_t d = rowOffset(caret);
  const int64_t r = RowOf(d);
  switch (movement) {
    case kMoveRowStart:
      Upstream = false;
      UpstreamCaret = Rows[r].Start;
      goal_active_ = false;
      return textOffset(Rows[r].Start);
    case kMoveRowEnd: {
      const auto [end, upstream] = rowEnd(static_cast<size_t>(r));
      Upstream = upstream;
      UpstreamCaret = end;
      goal_active_ = false;
      return textOffset(end);
    }
    case kMoveRowUp:
    case kMoveRowDown:
    case kMovePageUp:
    case kMovePageDown:
      break;
    default:
      return caret;
  }
  int64_t step = 1;
  if (movement == kMovePageUp || movement == kMovePageDown) {
    const auto page = LineHeight > 0 ? static_cast<int64_t>(std::trunc(Content.Height / LineHeight))
                                     : 0;
    step = std::max<int64_t>(page - 1, 1);
  }
  if (!goal_active_ || d != goal_caret_) goal_ = columnOf(static_cast<size_t>(r), d);
  const int64_t target = movement == kMoveRowUp || movement == kMovePageUp ? r - step : r + step;
  int64_t result = 0;
  bool upstream = false;
  if (target < 0) {
    result = 0;
  } else if (target >= static_cast<int64_t>(Rows.size())) {
    result = length_;
  } else {
    std::tie(result, upstream) = offsetInRow(static_cast<size_t>(target), goal_);
  }
  Upstream = upstream;
  UpstreamCaret = result;
  goal_caret_ = result;
  goal_active_ = true;
  return textOffset(result);
}

int64_t TextareaLayout::rowUnder(float y) const {
  if (y < Content.Y - Scroll || LineHeight <= 0) return 0;
  const auto row = static_cast<int64_t>(std::trunc((y - Content.Y + Scroll) / LineHeight));
  return std::min(row, static_cast<int64_t>(Rows.size()) - 1);
}

std::pair<int64_t, bool> TextareaLayout::OffsetAt(float x, float y) {
  refit();
  if (!Painted || !fitted_ || Rows.empty() || canvas_ == nullptr || stale()) return {0, false};
  const auto [offset, upstream] = offsetInRow(static_cast<size_t>(rowUnder(y)), x - Content.X);
  Upstream = upstream;
  UpstreamCaret = offset;
  return {textOffset(offset), true};
}

std::pair<int64_t, bool> TextareaLayout::OffsetAt(gfx::Point p) const {
  if (!Painted || !fitted_ || Rows.empty() || canvas_ == nullptr || stale()) return {0, false};
  return {textOffset(offsetInRow(static_cast<size_t>(rowUnder(p.Y)), p.X - Content.X).first),
          true};
}

void TextareaLayout::ScrollBy(float delta) {
  if (!Painted) return;
  Scroll += delta;
  clampScroll();
}

bool TextareaLayout::Wheel(const gfx::ScrollEvent& event) {
  if (!Painted) return false;
  if (event.X < Content.X || event.Y < Content.Y || event.X >= Content.X + Content.Width ||
      event.Y >= Content.Y + Content.Height)
    return false;
  float delta = event.Pages != 0 ? event.StepYIn(1, Content.Height) : event.DeltaY;
  if (!event.Precise && delta != 0 && delta > -24 && delta < 24) delta = delta < 0 ? -24 : 24;
  const float before = Scroll;
  ScrollBy(delta);
  return Scroll != before;
}

}  // namespace nodra::base

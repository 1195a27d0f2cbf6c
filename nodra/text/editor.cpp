#include "nodra/text/editor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "nodra/text/utf8.h"

namespace nodra::text {
namespace {

bool HasUndoBoundary(std::string_view text) {
  return text.find_first_of("\n\r\t") != std::string_view::npos;
}

std::atomic<uint64_t> revisions{0};

}  // namespace

uint64_t NewRevision() { return revisions.fetch_add(1, std::memory_order_relaxed) + 1; }

Editor::Editor(std::string_view text, StoreOptions options) : store_options_(options) {
  Start(text);
}

Editor NewEditor(std::string_view text, StoreOptions options) { return Editor(text, options); }

// Loads text into a zero editor.
void Editor::Start(std::string_view text) {
  auto [store, valid] = RuneStore::New(text, store_options_);
  runes_ = std::move(store);
  // The string is made from the store when first asked for: an editor that is
  // never asked holds the text once, not twice.
  (void)valid;
  text_valid_ = false;
  text_base_ = false;
  revision_ = NewRevision();
  delta_ = {};
  anchor_ = caret_ = runes_.Len();
}

std::pair<int64_t, int64_t> Editor::Selection() const {
  return {std::min(anchor_, caret_), std::max(anchor_, caret_)};
}

Range Editor::OrderedSelection() const {
  return {std::min(anchor_, caret_), std::max(anchor_, caret_)};
}

int64_t Editor::Clamp(int64_t i) const { return std::clamp<int64_t>(i, 0, runes_.Len()); }

std::string_view Editor::String() {
  SettleComposition();
  if (!text_valid_) {
    RebuildText(true);
  } else {
    CloseGap();
  }
  return {text_.data(), text_.size()};
}

std::string_view Editor::View(int64_t from, int64_t to) {
  SettleComposition();
  if (!text_valid_) RebuildText(false);
  const int64_t len = TextLength();
  from = std::clamp<int64_t>(from, 0, len);
  to = std::clamp<int64_t>(to, from, len);
  // A view across the gap moves it to the view's nearer end.
  if (gap_len_ > 0 && from < gap_ && gap_ < to) MoveGap(to - gap_ <= gap_ - from ? to : from);
  const int64_t at = gap_len_ > 0 && from >= gap_ ? from + gap_len_ : from;
  return {text_.data() + at, static_cast<size_t>(to - from)};
}

void Editor::SettleComposition() {
  if (composing_) return;
  ReleaseCompositionHistory();
  if (!composition_original_.empty()) ZeroAll(composition_original_);
  if (!composition_base_.empty()) ZeroAll(composition_base_);
  composition_base_valid_ = false;
}

void Editor::Collapse(int64_t i) {
  anchor_ = caret_ = i;
  ClearSecondary();
}

void Editor::EndComposition() {
  composing_ = false;
  ReleaseCompositionHistory();
}

void Editor::Restrict(std::function<bool(char32_t)> accept, int64_t limit) {
  // Switching tentative composition off has nothing to do: no such state exists.
  accept_ = std::move(accept);
  max_runes_ = limit;
}

// ---- the central replace step --------------------------------------------------

TextChange Editor::ReplaceRunes(Range r, std::span<const char32_t> runes, bool overwrite) {
  // Filtered in place, so that every rune of a reused buffer is written over.
  RuneList kept = TakeSpare(spare_inserted_, runes.size());
  kept.assign(runes.begin(), runes.end());
  if (accept_) std::erase_if(kept, [this](char32_t c) { return !accept_(c); });
  return ReplaceKept(r, std::move(kept), overwrite, nullptr);
}

TextChange Editor::ReplaceText(Range r, std::string_view text, bool overwrite) {
  bool valid;
  RuneList kept = ToRunes(text, valid, TakeSpare(spare_inserted_, text.size()));
  if (accept_) {
    // Filtered in place: the list keeps its buffer, which zeroes itself when freed.
    size_t n = kept.size();
    std::erase_if(kept, [this](char32_t c) { return !accept_(c); });
    valid = valid && kept.size() == n;
  }
  return ReplaceKept(r, std::move(kept), overwrite, valid ? &text : nullptr);
}

TextChange Editor::ReplaceKept(Range r, RuneList kept, bool overwrite,
                               const std::string_view* utf8) {
  int64_t n = runes_.Len();
  int64_t start = std::clamp<int64_t>(r.Start, 0, n);
  int64_t end = std::clamp<int64_t>(r.End, 0, n);
  if (start > end) std::swap(start, end);
  if (overwrite && !kept.empty()) {
    if (max_runes_ > 0 && n >= max_runes_ && start >= n) start = n - 1;
    end = std::min<int64_t>(start + static_cast<int64_t>(kept.size()), n);
  }
  last_replace_start_ = start;
  if (max_runes_ > 0) {
    int64_t room = std::max<int64_t>(0, max_runes_ - (n - (end - start)));
    if (static_cast<int64_t>(kept.size()) > room) {
      kept.resize(room);
      utf8 = nullptr;
    }
  }
  TextChange change;
  change.start = start;
  change.removed = TakeSpare(spare_removed_, static_cast<size_t>(end - start));
  runes_.SliceInto(change.removed, start, end);
  SpliceText(start, end);
  if (utf8 != nullptr) {
    runes_.ReplaceUTF8(start, end, *utf8);
  } else {
    runes_.Replace(start, end, kept);
  }
  change.inserted = std::move(kept);
  return change;
}

void Editor::ReplaceExact(int64_t start, int64_t count, std::span<const char32_t> runes) {
  int64_t n = runes_.Len();
  start = std::clamp<int64_t>(start, 0, n);
  int64_t end = std::clamp<int64_t>(start + count, start, n);
  SpliceText(start, end);
  runes_.Replace(start, end, runes);
  last_replace_start_ = start;
}

RuneList Editor::TakeSpare(RuneList& own, size_t n) {
  RuneList out;
  // Nothing to hold: the spares stay for an edit that has text.
  if (n == 0) return out;
  // The other spare serves when it fits and this one does not: an insertion
  // undone by a deletion (a field brought back to its value) gives up an
  // inserted list and then needs a removed one.
  RuneList& other = &own == &spare_removed_ ? spare_inserted_ : spare_removed_;
  const auto fits = [n](const RuneList& l) { return l.capacity() >= n && l.capacity() <= 2 * n; };
  RuneList& spare = !fits(own) && fits(other) ? other : own;
  size_t capacity = spare.capacity();
  if (capacity == 0) return out;
  if (capacity >= n && capacity <= 2 * n) {
    out.swap(spare);
    // The caller writes its n runes over the old text; the rest of it goes
    // now. The n slots are not zeroed first: each is written over anyway.
    SecureZero(out.data() + n, (capacity - n) * sizeof(char32_t));
    out.resize(n);
  } else {
    // Too small, or so large that the entry would hold it mostly empty: it is
    // released (and zeroed) instead.
    RuneList().swap(spare);
  }
  return out;
}

// ---- the cached string -------------------------------------------------------

void Editor::SpliceText(int64_t a, int64_t b) {
  // Every change of the store passes here first.
  revision_ = NewRevision();
  if (!text_valid_ && !text_base_) return;
  int64_t pa = runes_.ByteOffset(a);
  int64_t pb = runes_.ByteOffset(b);
  int64_t total = runes_.Bytes();
  if (text_valid_) {
    keep_prefix_bytes_ = pa;
    keep_suffix_bytes_ = total - pb;
    text_valid_ = false;
    text_base_ = true;
  } else {
    keep_prefix_bytes_ = std::min(keep_prefix_bytes_, pa);
    keep_suffix_bytes_ = std::min(keep_suffix_bytes_, total - pb);
  }
}

void Editor::RebuildText(bool flat) {
  if (text_base_) {
    // Keep the prefix and suffix in place and copy only the changed middle out
    // of the store.
    const int64_t p = keep_prefix_bytes_, s = keep_suffix_bytes_;
    const int64_t removed = TextLength() - p - s;
    const int64_t added = runes_.Bytes() - p - s;
    if (flat && gap_len_ == 0) {
      // Already one string: the tail moves once, inside the string.
      text_.replace(static_cast<size_t>(p), static_cast<size_t>(removed),
                    static_cast<size_t>(added), '\0');
      runes_.CopyBytes(text_.data() + p, p, p + added);
    } else {
      // The gap goes to the middle, takes in the old middle, and gives the
      // new one its room; it stays after the new middle, where typing goes on.
      MoveGap(p);
      gap_len_ += removed;
      if (gap_len_ < added) GrowGap(added);
      runes_.CopyBytes(text_.data() + p, p, p + added);
      gap_ = p + added;
      gap_len_ -= added;
      if (flat) CloseGap();
    }
    delta_ = {.From = text_revision_, .To = revision_, .Prefix = p, .Suffix = s};
  } else {
    TextString fresh = runes_.String();
    ZeroAll(text_);
    text_.swap(fresh);
    gap_ = static_cast<int64_t>(text_.size());
    gap_len_ = 0;
    delta_ = {.To = revision_};
  }
  deltas_[deltas_next_++ % kDeltas] = delta_;
  text_revision_ = revision_;
  text_valid_ = true;
  text_base_ = false;
}

void Editor::MoveGap(int64_t at) {
  if (gap_len_ > 0 && at < gap_) {
    std::memmove(text_.data() + at + gap_len_, text_.data() + at, static_cast<size_t>(gap_ - at));
  } else if (gap_len_ > 0 && at > gap_) {
    std::memmove(text_.data() + gap_, text_.data() + gap_ + gap_len_,
                 static_cast<size_t>(at - gap_));
  }
  gap_ = at;
}

void Editor::GrowGap(int64_t n) {
  // A gap of a sixteenth of the text: typing on grows it again only after as
  // many bytes, so its copies cost a few bytes an edit.
  const int64_t want = std::max<int64_t>({n, TextLength() / 16, 256});
  const auto tail = static_cast<size_t>(static_cast<int64_t>(text_.size()) - gap_ - gap_len_);
  text_.resize(text_.size() + static_cast<size_t>(want - gap_len_));
  std::memmove(text_.data() + gap_ + want, text_.data() + gap_ + gap_len_, tail);
  gap_len_ = want;
}

void Editor::CloseGap() {
  if (gap_len_ == 0) return;
  const int64_t len = TextLength();
  MoveGap(len);
  text_.resize(static_cast<size_t>(len));
  gap_len_ = 0;
}

TextDelta Editor::DeltaSince(uint64_t from) const {
  if (from == 0) return {};
  TextDelta out{.To = text_revision_,
                .Prefix = std::numeric_limits<int64_t>::max(),
                .Suffix = std::numeric_limits<int64_t>::max()};
  uint64_t to = text_revision_;
  for (size_t k = 0; k < kDeltas && k < deltas_next_; ++k) {
    const TextDelta& d = deltas_[(deltas_next_ - 1 - k) % kDeltas];
    if (d.From == 0 || d.To != to) return {};
    out.Prefix = std::min(out.Prefix, d.Prefix);
    out.Suffix = std::min(out.Suffix, d.Suffix);
    if (d.From == from) {
      out.From = from;
      return out;
    }
    to = d.From;
  }
  return {};
}

// ---- selection and editing ---------------------------------------------------

void Editor::SetSelection(int64_t anchor, int64_t caret) {
  SealTentativeHistory();
  anchor = Clamp(anchor);
  caret = Clamp(caret);
  if (anchor != anchor_ || caret != caret_ || composing_) BreakUndoGroup();
  anchor_ = anchor;
  caret_ = caret;
  ClearSecondary();
  EndComposition();
}

void Editor::MoveTo(int64_t index, bool extend) {
  SealTentativeHistory();
  BreakUndoGroup();
  index = Clamp(index);
  if (extend) {
    caret_ = index;
  } else {
    Collapse(index);
  }
  ClearSecondary();
  EndComposition();
}

void Editor::Insert(std::string_view text) {
  if (!secondary_.empty() && MultiInsert(text)) return;
  bool was_composing = composing_;
  Range target;
  if (composing_) {
    SealTentativeHistory();
    target = composition_;
  } else {
    target = OrderedSelection();
  }
  bool overwrite = overwrite_ && !composing_ && target.Start == target.End;
  EditorSelection before = SelectionState();
  TextChange change = ReplaceText(target, text, overwrite);
  int64_t caret = last_replace_start_ + static_cast<int64_t>(change.inserted.size());
  Collapse(caret);
  EndComposition();
  EditKind kind;
  if (was_composing) {
    kind = EditKind::kComposition;
  } else if (overwrite || target.Start != target.End || HasUndoBoundary(text)) {
    kind = EditKind::kStructural;
  } else {
    kind = EditKind::kTyping;
  }
  Record(change.start, std::move(change.removed), std::move(change.inserted), kind, before,
         {caret, caret});
}

void Editor::Paste(std::string_view text) {
  SealTentativeHistory();
  BreakUndoGroup();
  Insert(text);
  BreakUndoGroup();
}

bool Editor::DeleteSelectionOrComposition() {
  Range r = composing_ ? composition_ : OrderedSelection();
  if (r.Start == r.End) return false;
  EditorSelection before = SelectionState();
  TextChange change = ReplaceRunes(r, {}, false);
  Collapse(change.start);
  EndComposition();
  Record(change.start, std::move(change.removed), std::move(change.inserted), EditKind::kStructural,
         before, SelectionState());
  return true;
}

bool Editor::DeleteBackward() {
  SealTentativeHistory();
  if (!secondary_.empty() && MultiDelete(false)) return true;
  if (DeleteSelectionOrComposition()) return true;
  EndComposition();
  if (caret_ == 0) {
    if (OnDeleteAtEdge) OnDeleteAtEdge(false);
    return false;
  }
  int64_t start = runes_.Prev(caret_);
  EditorSelection before = SelectionState();
  TextChange change = ReplaceRunes({start, caret_}, {}, false);
  Collapse(start);
  Record(change.start, std::move(change.removed), std::move(change.inserted), EditKind::kBackspace,
         before, SelectionState());
  return true;
}

bool Editor::DeleteForward() {
  SealTentativeHistory();
  if (!secondary_.empty() && MultiDelete(true)) return true;
  if (DeleteSelectionOrComposition()) return true;
  EndComposition();
  if (caret_ == runes_.Len()) {
    if (OnDeleteAtEdge) OnDeleteAtEdge(true);
    return false;
  }
  int64_t end = runes_.Next(caret_);
  EditorSelection before = SelectionState();
  TextChange change = ReplaceRunes({caret_, end}, {}, false);
  Record(change.start, std::move(change.removed), std::move(change.inserted),
         EditKind::kDeleteForward, before, SelectionState());
  return true;
}

}  // namespace nodra::text

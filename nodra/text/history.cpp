// The undo history: recording, merging, limits, undo and redo.
//
// No edit journal is ever attached in this system, so the journal hooks of the
// history (edit ring, line contexts, history journal, line-feed labels, save
// point) have nothing to do and are left out; the history behaves as it would
// with none attached.
#include <algorithm>

#include "nodra/text/editor.h"

namespace nodra::text {

// ---- HistoryList ----

namespace {
// The primitives a free slot keeps room for; a larger list is let go.
constexpr size_t kKeptPrimitives = 8;
}  // namespace

HistoryList::HistoryList(const HistoryList& o) {
  slots_.reserve(o.count_);
  for (const HistoryEdit& e : o) slots_.push_back(e);
  count_ = o.count_;
}

HistoryList& HistoryList::operator=(const HistoryList& o) {
  if (this != &o) {
    HistoryList copy(o);
    swap(copy);
  }
  return *this;
}

void HistoryList::grow() {
  // Doubling, but a full history (its cap and the one entry over it that
  // the trim takes off) fits exactly: its edits then go round every slot.
  constexpr auto kFull = static_cast<size_t>(kHistoryMaxEntries) + 1;
  size_t n = std::max<size_t>(4, 2 * slots_.size());
  if (slots_.size() < kFull) n = std::min(n, kFull);
  std::vector<HistoryEdit> slots;
  slots.resize(n);
  // The free slots keep their storage too: they follow the entries.
  for (size_t i = 0; i < slots_.size(); i++) slots[i] = std::move(slots_[slot(i)]);
  slots_.swap(slots);
  head_ = 0;
}

HistoryEdit& HistoryList::push_slot() {
  if (count_ == slots_.size()) grow();
  HistoryEdit& e = slots_[slot(count_)];
  count_++;
  e.start = 0;
  e.before = {};
  e.after = {};
  e.kind = EditKind::kNone;
  e.primitives.clear();
  return e;
}

void HistoryList::vacate(HistoryEdit& e) {
  RuneList().swap(e.removed);
  RuneList().swap(e.inserted);
  if (e.primitives.capacity() > kKeptPrimitives) std::vector<Edit>().swap(e.primitives);
}

void HistoryList::pop_front(size_t n) {
  n = std::min(n, count_);
  for (size_t i = 0; i < n; i++) vacate(slots_[slot(i)]);
  if (!slots_.empty()) head_ = slot(n);
  count_ -= n;
}

void HistoryList::truncate(size_t n) {
  for (size_t i = n; i < count_; i++) vacate(slots_[slot(i)]);
  count_ = std::min(n, count_);
}

void HistoryList::clear() {
  slots_.clear();
  slots_.shrink_to_fit();
  head_ = 0;
  count_ = 0;
}

void HistoryList::swap(HistoryList& o) noexcept {
  slots_.swap(o.slots_);
  std::swap(head_, o.head_);
  std::swap(count_, o.count_);
}

// ---- Editor ----

int64_t Editor::HistoryUnitRunes(const HistoryEdit& e) {
  return static_cast<int64_t>(e.removed.size() + e.inserted.size() + 6 * e.primitives.size());
}

void Editor::Record(int64_t start, RuneList removed, RuneList inserted, EditKind kind,
                    EditorSelection before, EditorSelection after) {
  RecordWithPrimitives(start, std::move(removed), std::move(inserted), kind, before, after, {});
}

void Editor::RecordWithPrimitives(int64_t start, RuneList removed, RuneList inserted, EditKind kind,
                                  EditorSelection before, EditorSelection after,
                                  std::span<const Edit> primitives) {
  // A change that altered nothing is dropped: no entry, no trim, no change of
  // the coalescing kind.
  if (removed == inserted) return;
  if (history_index_ < static_cast<int64_t>(history_.size())) DiscardRedo();
  if (primitives.empty() && Merge(start, removed, inserted, kind, before, after)) {
    // The lists the entry took in (or gave up) stay for the next edit's
    // (TakeSpare): typing on allocates nothing per character.
    if (spare_inserted_.capacity() == 0) spare_inserted_.swap(inserted);
    if (spare_removed_.capacity() == 0) spare_removed_.swap(removed);
    TrimHistory();
    return;
  }
  // The entry takes the next slot of the ring, whose primitives list keeps
  // the storage of the entry that left it.
  HistoryEdit& e = history_.push_slot();
  e.start = start;
  e.removed = std::move(removed);
  e.inserted = std::move(inserted);
  e.before = before;
  e.after = after;
  e.kind = kind;
  e.primitives.assign(primitives.begin(), primitives.end());
  history_runes_ += HistoryUnitRunes(e);
  history_index_ = static_cast<int64_t>(history_.size());
  coalescing_ = kind == EditKind::kStructural ? EditKind::kNone : kind;
  TrimHistory();
}

bool Editor::Merge(int64_t start, RuneList& removed, RuneList& inserted, EditKind kind,
                   EditorSelection before, EditorSelection after) {
  if (kind != coalescing_) return false;
  if (history_index_ == 0 || history_index_ != static_cast<int64_t>(history_.size())) return false;
  HistoryEdit& n = history_.back();
  if (n.kind != kind || !(n.after == before)) return false;
  auto removed_count = static_cast<int64_t>(removed.size());
  auto inserted_count = static_cast<int64_t>(inserted.size());
  switch (kind) {
    case EditKind::kTyping:
      if (!n.removed.empty() || !removed.empty() ||
          start != n.start + static_cast<int64_t>(n.inserted.size()))
        return false;
      n.inserted.insert(n.inserted.end(), inserted.begin(), inserted.end());
      history_runes_ += inserted_count;
      break;
    case EditKind::kBackspace:
      if (!n.inserted.empty() || !inserted.empty() || start + removed_count != n.start)
        return false;
      removed.insert(removed.end(), n.removed.begin(), n.removed.end());
      n.removed.swap(removed);
      n.start = start;
      history_runes_ += removed_count;
      break;
    case EditKind::kDeleteForward:
      if (!n.inserted.empty() || !inserted.empty() || start != n.start) return false;
      n.removed.insert(n.removed.end(), removed.begin(), removed.end());
      history_runes_ += removed_count;
      break;
    case EditKind::kComposition:
      if (start != n.start || removed_count != static_cast<int64_t>(n.inserted.size()))
        return false;
      history_runes_ += inserted_count - static_cast<int64_t>(n.inserted.size());
      n.inserted.swap(inserted);
      break;
    default:
      return false;
  }
  n.after = after;
  return true;
}

void Editor::DiscardRedo() {
  for (auto i = static_cast<size_t>(history_index_); i < history_.size(); i++) {
    history_runes_ -= HistoryUnitRunes(history_[i]);
  }
  history_.truncate(static_cast<size_t>(history_index_));
}

void Editor::TrimHistory() {
  auto n = static_cast<int64_t>(history_.size());
  int64_t dropped = 0;
  while (n - dropped >= 2 && (n - dropped > kHistoryMaxEntries || HistoryCost() > kHistoryBudget)) {
    history_runes_ -= HistoryUnitRunes(history_[dropped]);
    dropped++;
  }
  if (n - dropped == 1 && HistoryCost() > kHistorySingleLimit) {
    ClearHistoryEntries(false);
    return;
  }
  if (dropped > 0) {
    // The oldest entry's buffers are reused by the next edit; any other spare
    // is released (and zeroed) by the assignment.
    spare_removed_ = std::move(history_.front().removed);
    spare_inserted_ = std::move(history_.front().inserted);
    history_.pop_front(static_cast<size_t>(dropped));
    history_index_ = std::max<int64_t>(0, history_index_ - dropped);
  }
}

void Editor::ClearHistoryEntries(bool full) {
  history_.clear();
  RuneList().swap(spare_removed_);
  RuneList().swap(spare_inserted_);
  history_index_ = 0;
  history_runes_ = 0;
  coalescing_ = EditKind::kNone;
}

void Editor::ClearHistory() {
  ClearHistoryEntries(true);
  composition_history_index_ = 0;
  composition_history_runes_ = 0;
  composition_coalescing_ = EditKind::kNone;
  ReleaseCompositionHistory();
}

void Editor::RestoreSelection(EditorSelection s) {
  anchor_ = Clamp(s.anchor);
  caret_ = Clamp(s.caret);
  ClearSecondary();
  EndComposition();
}

bool Editor::Undo() {
  if (history_index_ == 0) return false;
  history_index_--;
  const HistoryEdit& e = history_[history_index_];
  ReplaceExact(e.start, static_cast<int64_t>(e.inserted.size()), e.removed);
  RestoreSelection(e.before);
  BreakUndoGroup();
  return true;
}

bool Editor::Redo() {
  if (history_index_ == static_cast<int64_t>(history_.size())) return false;
  const HistoryEdit& e = history_[history_index_];
  ReplaceExact(e.start, static_cast<int64_t>(e.removed.size()), e.inserted);
  RestoreSelection(e.after);
  history_index_++;
  BreakUndoGroup();
  return true;
}

}  // namespace nodra::text

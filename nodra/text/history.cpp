// The undo history: recording, merging, limits, undo and redo.
//
// No edit journal is ever attached in this system, so the journal hooks of the
// history (edit ring, line contexts, history journal, line-feed labels, save
// point) have nothing to do and are left out; the history behaves as it would
// with none attached.
#include <algorithm>

#include "nodra/text/editor.h"

namespace nodra::text {

int64_t Editor::HistoryUnitRunes(const HistoryEdit& e) {
  return static_cast<int64_t>(e.removed.size() + e.inserted.size() + 6 * e.primitives.size());
}

void Editor::Record(int64_t start, RuneList removed, RuneList inserted, EditKind kind,
                    EditorSelection before, EditorSelection after) {
  RecordWithPrimitives(start, std::move(removed), std::move(inserted), kind, before, after, {});
}

void Editor::RecordWithPrimitives(int64_t start, RuneList removed, RuneList inserted, EditKind kind,
                                  EditorSelection before, EditorSelection after,
                                  std::vector<Edit> primitives) {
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
  HistoryEdit e;
  e.start = start;
  e.removed = std::move(removed);
  e.inserted = std::move(inserted);
  e.before = before;
  e.after = after;
  e.kind = kind;
  e.primitives = std::move(primitives);
  AppendHistory(std::move(e));
}

void Editor::AppendHistory(HistoryEdit entry) {
  EditKind kind = entry.kind;
  history_runes_ += HistoryUnitRunes(entry);
  history_.push_back(std::move(entry));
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
  history_.erase(history_.begin() + history_index_, history_.end());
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
    history_.erase(history_.begin(), history_.begin() + dropped);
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

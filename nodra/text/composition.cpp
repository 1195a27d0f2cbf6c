// Input-method marked text: set, commit and cancel.
//
// The first SetMarkedText of a composition saves the runes it replaced, the
// selection and a copy of the undo history; every later call replaces the
// previous marked runes and merges into the composition's one history entry.
// CancelComposition puts all of it back. The tentative composition model has
// no state in this system, so its hooks do nothing and ApplyComposition
// declines every event.
#include <algorithm>

#include "nodra/text/editor.h"
#include "nodra/text/utf8.h"

namespace nodra::text {
namespace {

void ZeroAndClearEntries(HistoryList& list) {
  for (HistoryEdit& e : list) {
    ZeroAll(e.removed);
    ZeroAll(e.inserted);
  }
  list.clear();
}

}  // namespace

void Editor::ReleaseCompositionHistory() {
  if (!composing_) legacy_composition_ = false;
  if (composition_history_held_) {
    composition_history_held_ = false;
    ZeroAndClearEntries(composition_history_);
    composition_history_index_ = 0;
    composition_history_runes_ = 0;
    composition_coalescing_ = EditKind::kNone;
  }
}

void Editor::SetMarkedText(std::string_view text, Range selected) {
  SealTentativeHistory();
  bool was_composing = composing_;
  EditorSelection before = SelectionState();
  Range target = composing_ ? composition_ : OrderedSelection();
  RuneList runes = ToRunes(text);
  TextChange change = ReplaceRunes(target, runes, false);
  ZeroAll(runes);
  int64_t start = change.start;
  if (!was_composing) {
    ClearSecondary();
    ZeroAll(composition_original_);
    composition_original_ = change.removed;
    if (!composition_base_.empty()) ZeroAll(composition_base_);
    composition_base_valid_ = false;
    composition_anchor_ = before.anchor;
    composition_caret_ = before.caret;
    ReleaseCompositionHistory();
    composition_history_ = history_;
    composition_history_index_ = history_index_;
    composition_history_runes_ = history_runes_;
    composition_coalescing_ = coalescing_;
    composition_history_held_ = true;
    legacy_composition_ = true;
  }
  auto n = static_cast<int64_t>(change.inserted.size());
  if (n > 0 || text.empty()) {
    composition_ = {start, start + n};
    composing_ = true;
    int64_t lo = std::clamp<int64_t>(selected.Start, 0, n);
    int64_t hi = std::clamp<int64_t>(selected.End, 0, n);
    if (lo > hi) std::swap(lo, hi);
    anchor_ = start + lo;
    caret_ = start + hi;
    Record(start, std::move(change.removed), std::move(change.inserted), EditKind::kComposition,
           before, SelectionState());
    return;
  }
  Collapse(start);
  composing_ = false;
  Record(start, std::move(change.removed), std::move(change.inserted), EditKind::kComposition,
         before, SelectionState());
  ReleaseCompositionHistory();
}

void Editor::Unmark() {
  SealTentativeHistory();
  composing_ = false;
  ReleaseCompositionHistory();
  BreakUndoGroup();
}

bool Editor::CancelComposition() {
  if (!composing_) return false;
  if (!legacy_composition_) return false;
  ReplaceExact(composition_.Start, composition_.End - composition_.Start, composition_original_);
  anchor_ = Clamp(composition_anchor_);
  caret_ = Clamp(composition_caret_);
  composing_ = false;
  legacy_composition_ = false;
  composition_ = {0, 0};
  ZeroAll(composition_original_);
  if (!composition_base_.empty()) ZeroAll(composition_base_);
  composition_base_valid_ = false;
  for (HistoryEdit& e : history_) {
    ZeroAll(e.removed);
    ZeroAll(e.inserted);
  }
  history_.swap(composition_history_);
  composition_history_.clear();
  history_index_ = composition_history_index_;
  history_runes_ = composition_history_runes_;
  coalescing_ = composition_coalescing_;
  composition_history_index_ = 0;
  composition_history_runes_ = 0;
  composition_coalescing_ = EditKind::kNone;
  composition_history_held_ = false;
  return true;
}

bool Editor::ApplyComposition(const CompositionEvent& event) { return false; }

}  // namespace nodra::text

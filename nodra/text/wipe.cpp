// Wipe: erase the text from every buffer the editor holds, then reset it.
#include "nodra/text/editor.h"

namespace nodra::text {
namespace {

void ZeroEntries(HistoryList& list) {
  for (HistoryEdit& e : list) {
    ZeroAll(e.removed);
    ZeroAll(e.inserted);
  }
}

}  // namespace

void Editor::Wipe() {
  ZeroEntries(history_);
  ZeroEntries(composition_history_);
  ZeroAll(spare_removed_);
  ZeroAll(spare_inserted_);
  ZeroAll(batch_runes_);
  ZeroAll(batch_text_);
  ZeroAll(batch_current_);
  ZeroAll(composition_original_);
  for (RollbackPiece& piece : rollback_.pieces) ZeroAll(piece.removed);
  runes_.ZeroBuffers();
  // The cached string, the tentative base and the visual step's line copy hold
  // the text too; a small string lives inside the editor object itself.
  ZeroAll(text_);
  ZeroAll(composition_base_);
  ZeroAll(visual_line_);
  wipeVisualScratch();

  Editor fresh(std::string_view{}, store_options_);
  fresh.OnDeleteAtEdge = std::move(OnDeleteAtEdge);
  fresh.accept_ = std::move(accept_);
  fresh.max_runes_ = max_runes_;
  fresh.overwrite_ = overwrite_;
  fresh.code_ = code_;
  fresh.code_set_ = code_set_;
  *this = std::move(fresh);
}

void Editor::ForEachTextBufferForTest(const std::function<void(const void*, size_t)>& f) const {
  f(this, sizeof(*this));
  auto runes = [&f](const RuneList& v) { f(v.data(), v.capacity() * sizeof(char32_t)); };
  auto bytes = [&f](const TextString& s) { f(s.data(), s.capacity() + 1); };
  for (const StoreLeaf& leaf : runes_.LeavesForTest()) f(leaf.text.data(), leaf.text.capacity());
  f(runes_.ScratchForTest().data(), runes_.ScratchForTest().capacity());
  for (const HistoryEdit& e : history_) {
    runes(e.removed);
    runes(e.inserted);
  }
  for (const HistoryEdit& e : composition_history_) {
    runes(e.removed);
    runes(e.inserted);
  }
  runes(spare_removed_);
  runes(spare_inserted_);
  runes(batch_runes_);
  runes(batch_text_);
  runes(batch_current_);
  runes(composition_original_);
  for (const RollbackPiece& piece : rollback_.pieces) runes(piece.removed);
  bytes(text_);
  bytes(composition_base_);
  bytes(visual_line_);
}

}  // namespace nodra::text

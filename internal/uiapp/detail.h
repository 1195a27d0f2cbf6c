// The detail pane of the history window's split view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/store/store.h"

namespace nodra::base {
class Ctx;
}

namespace kavri::uiapp {

// The pane's state, held by the history model as its Detail. The history
// page points Selected at the list's selected row; the note draft and the tag
// input are reset only when that moves to another entry, so an unsaved draft
// survives list reloads.
struct DetailModel {
  std::optional<store::Entry> Selected;  // none: the pane shows its empty state
  std::string NoteDraft;
  std::string TagInput;
  int64_t noteID = 0;  // the entry NoteDraft was taken from

  // Declares the pane for one pass of the history page.
  void DetailPane(nodra::base::Ctx& ctx);
};

}  // namespace kavri::uiapp

// The note window: the user writes or edits the note of one history entry.
// The model only edits the text and calls back; the shell stores the note
// (OnSave) and closes the window (Close). It is not reloaded while the window
// is open, so a note changed elsewhere meanwhile is overwritten by Confirm.
//
// Keys while the text area has the focus: Ctrl+Enter does what Confirm does,
// Escape what Cancel does.
//
// Threading: user-interface thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/store/store.h"

namespace nodra::base {
class Ctx;
}  // namespace nodra::base

namespace kavri::uiapp {

struct NoteModel {
  std::shared_ptr<store::Store> Store;  // held for the caller; the page does not use it
  store::Entry Entry;                   // a copy of the entry whose note is edited
  std::string Text;                     // the note being edited; starts as the entry's note
  std::function<void(std::string_view text)> OnSave;
  std::function<void()> Close;  // set by the shell once the window has opened

  // The window's declare function.
  void Page(nodra::base::Ctx& ctx);
  // Confirm: OnSave with Text, then Close. Cancel: Close; the text is dropped.
  void confirm();
  void cancel();
};

}  // namespace kavri::uiapp

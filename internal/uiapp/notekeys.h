// The keys of the note editors (the detail pane's and the note window's):
// Ctrl+Enter saves as Confirm does and Escape cancels, while the editor's
// text area has the focus. Every other key goes on to the text area itself.
// User-interface thread only, inside a page's pass.
#pragma once

#include <cstddef>
#include <utility>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/gfx/hit.h"
#include "nodra/gfx/input.h"

namespace kavri::uiapp {

enum class NoteKey { kNone, kSave, kCancel };

// What a key-down means to a note editor: Ctrl+Enter saves, a plain Escape
// cancels, anything else (releases included) is none of its business.
inline NoteKey NoteKeyOf(const nodra::gfx::KeyEvent& e) {
  using nodra::gfx::Key;
  using nodra::gfx::Modifiers;
  if (e.Release) return NoteKey::kNone;
  if (e.Key == Key::kEnter && e.Modifiers == Modifiers::kControl) return NoteKey::kSave;
  if (e.Key == Key::kEscape && e.Modifiers == Modifiers::kNone) return NoteKey::kCancel;
  return NoteKey::kNone;
}

// The page's shortcut route for the note keys: a window that offers key-down
// chords before its fields see them (the Windows backend offers Ctrl+Enter
// so) hands them to the text-field control registered for the focused
// element; a key that control leaves goes on as before.
inline std::pair<nodra::gfx::EventResult, bool> noteShortcut(nodra::base::Page& p,
                                                             const nodra::gfx::KeyEvent& e) {
  if (NoteKeyOf(e) == NoteKey::kNone) return {{}, false};
  const nodra::base::pageControl* c = p.controlOf(e.Target);
  if (c == nullptr || c->Role != nodra::gfx::Role::kTextField || !c->Key) return {{}, false};
  nodra::gfx::EventResult r = c->Key(e);
  const bool taken = r.Handled;
  return {std::move(r), taken};
}

// Registers the note keys for the text area `area` of this pass: handle(key)
// runs for a save or cancel key. handle is a small callable (a lambda that
// captures one pointer), so that registering allocates nothing pass after
// pass.
template <class F>
void RouteNoteKeys(nodra::base::Ctx& ctx, nodra::base::Box area, F handle) {
  nodra::base::Page* page = ctx.page;
  if (page == nullptr) return;
  if (!page->shortcutRoute) page->shortcutRoute = noteShortcut;
  nodra::base::pageControl c;
  c.ID = ctx.f->At(area.GetI()).ID;
  c.Role = nodra::gfx::Role::kTextField;
  c.Key = [page, handle](const nodra::gfx::KeyEvent& e) -> nodra::gfx::EventResult {
    if (const NoteKey k = NoteKeyOf(e); k != NoteKey::kNone) {
      handle(k);
      return {.Handled = true, .Repaint = true};
    }
    // The area's own keys (caret movement), as the page routes them.
    for (size_t i = 0; i < page->fields.size(); ++i) {
      if (page->fields[i].ID == e.Target && page->areaKey) return page->areaKey(*page, e, i);
    }
    return {};
  };
  page->controls.push_back(std::move(c));
}

}  // namespace kavri::uiapp

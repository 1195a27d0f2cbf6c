// The window painter's text modules: native text-input synchronisation and
// text events (textinput.cpp), the text geometry and the native text edit
// menu (textmenu.cpp), and caret placement by the pointer (caret.cpp). Each
// operation works on one Painter's fields; installTextHooks puts the ones
// the painter calls into its hook slots.
//
// Units: logical pixels; offsets and indexes are code-point indexes into the
// field's value unless byte offsets are named.
//
// Threading: user-interface thread only. Nothing returned keeps a view into
// the painter past the call, except textGeometry, which holds the canvas and
// must not outlive the painter's canvas.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "nodra/app/painter_internal.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/hit.h"
#include "nodra/internal/platform/textinput.h"
#include "nodra/window/textinput.h"
#include "support/errors.h"

namespace nodra::app {

// Fills the text-input, text-menu and caret slots of the painter's hooks.
void installTextHooks(painterHooks& hooks);

// ---- Text-input synchronisation (textinput.cpp) ----

// The focused text hit as the provider is asked about it, its text
// placement (or null) and the hit's index (-1 without one).
struct focusedField {
  window::TextInputContext context;
  std::shared_ptr<const gfx::TextPlacement> placement;
  int64_t hit = -1;
};
focusedField focusedTextField(Painter& w);

// At publication: (changed, the new description or none to turn text input
// off).
std::pair<bool, std::shared_ptr<const platform::TextInput>> syncTextInput(Painter& w);
// Ends the active editor's tentative composition and its undo group.
void settleTextInput(Painter& w);
std::pair<bool, std::shared_ptr<const platform::TextInput>> disableTextInput(Painter& w);
// The backend's text event applied to the active field; its new state.
support::Result<platform::TextState> applyTextEvent(Painter& w, const platform::TextEvent& event);
// The same after a trace line with the text reason.
support::Result<platform::TextState> tracedTextEvent(Painter& w, const platform::TextEvent& event);
// The copy and cut hooks handed to the backend.
std::string copyTextHook(Painter& w);
bool canCutHook(Painter& w);
// Equal in every field but CopyText, CanCut and OnEvent.
bool samePlatformTextInput(const platform::TextInput& a, const platform::TextInput& b);
// Whether the focused text field is read-only (false without one).
bool readOnlyTextFocused(Painter& w);

// ---- Text geometry and the text edit menu (textmenu.cpp) ----

// Maps a pointer position to a code-point index of the focused field.
struct textGeometry {
  gfx::Canvas* canvas = nullptr;
  std::shared_ptr<const gfx::TextPlacement> placement;
  gfx::Rect bounds;  // the text rectangle
  float fontSize = 0, fontWeight = 0;
  gfx::Alignment alignment = gfx::Alignment::kLeft;
  float scroll = 0;
  std::string value;
  std::string display;  // the value, or one bullet per code point of a secure field

  // (code-point index into value, ok).
  std::pair<int64_t, bool> IndexAt(float x, float y) const;
  // The x where the display text starts.
  float origin() const;
};
std::optional<textGeometry> focusedTextGeometry(Painter& w);

// An unhandled pointer event's offer to the menu: a frame when it took it.
std::optional<support::Result<platform::Frame>> requestTextMenu(
    Painter& w, const platform::PointerEvent& event);
// The backend's TakeTextMenu: the pending menu, once.
std::optional<platform::TextMenuRequest> takeTextMenu(const std::shared_ptr<Painter>& w);
std::vector<platform::TextMenuItem> textMenuItems(Painter& w);
support::Result<platform::Frame> performTextMenu(Painter& w, platform::TextMenuCommand command);
// A clipboard action on the active field through reader and writer.
support::Status clipboardEdit(Painter& w, platform::ClipboardAction action,
                              const platform::ClipboardReader& reader,
                              const platform::ClipboardWriter& writer);

// ---- Caret placement (caret.cpp) ----

bool placeCaret(Painter& w, const platform::PointerEvent& event, bool focusMoved);
bool selectWordAt(Painter& w, float x, float y);
bool applySelection(Painter& w, window::TextInput& field, const window::TextEvent& event);
// The selection of a drag by whole words (unit 2) or lines (unit 3).
std::pair<int64_t, int64_t> placeUnitSelection(std::string_view value, int64_t offset, int unit,
                                               int64_t unitStart, int64_t unitEnd);
// Whether the code points start..end of value are all white space.
bool rangeIsSpace(std::string_view value, int64_t start, int64_t end);

}  // namespace nodra::app

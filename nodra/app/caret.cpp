// Caret placement by the pointer: an unhandled press in the focused text
// field places the caret, a drag extends the selection, double presses
// select words and triple presses lines (a drag then extends by whole units).
#include <algorithm>

#include "nodra/app/textfield_internal.h"
#include "nodra/internal/interaction/interaction.h"
#include "nodra/text/editing.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace nodra::app {

namespace {

// Unit 3 means lines and any other value words; callers pass 2 for words.
text::Range unitAround(std::string_view value, int64_t offset, int unit) {
  return unit == 3 ? text::LineRange(value, offset) : text::WordRange(value, offset);
}

window::TextEvent selectEvent(int64_t start, int64_t end) {
  window::TextEvent e;
  e.Kind = platform::TextEventKind::kSelect;
  e.Selection = {start, end};
  return e;
}

// With an editor, State is only a copy and must be brought up to date before its value is read.
// Without one, State already holds the last answer of OnEvent.
void refresh(window::TextInput& field) {
  if (field.Editor) window::TextStateInto(*field.Editor, field.State, field.StateRevision);
}

}  // namespace

// start and end count runes while pos counts bytes, so the text is decoded from its beginning. In
// "a  b" the range 1 to 3 covers both spaces and gives true. An empty range gives true as well.
bool rangeIsSpace(std::string_view value, int64_t start, int64_t end) {
  size_t pos = 0;
  for (int64_t i = 0; pos < value.size() && i < end; ++i) {
    auto d = support::DecodeRune(value.substr(pos));
    if (i >= start && !support::unicode::IsWhiteSpace(d.rune)) return false;
    pos += d.size;
  }
  return true;
}

// Keeps the pressed unit selected and grows by whole units towards the pointer. With "two" pressed
// in "one two three" (4 to 7), dragging to offset 9 gives 4 to 13, dragging to 1 gives 0 to 7, and
// staying inside gives 4 to 7.
std::pair<int64_t, int64_t> placeUnitSelection(std::string_view value, int64_t offset, int unit,
                                               int64_t unitStart, int64_t unitEnd) {
  text::Range under = unitAround(value, offset, unit);
  if (offset < unitStart) return {under.Start, unitEnd};
  if (offset <= unitEnd) return {unitStart, unitEnd};
  return {unitStart, under.End};
}

// The editor takes precedence; OnEvent is asked only without one, and an empty answer leaves the
// field as it was. False means that nothing was applied.
bool applySelection(Painter& w, window::TextInput& field, const window::TextEvent& event) {
  (void)w;
  if (field.Editor) {
    event.Apply(*field.Editor);
    refresh(field);
    return true;
  }
  if (field.OnEvent) {
    auto answered = field.OnEvent(event);
    if (!answered) return false;
    field.State = std::move(*answered);
    field.StateRevision = 0;
    return true;
  }
  return false;
}

bool selectWordAt(Painter& w, float x, float y) {
  focusedField f = focusedTextField(w);
  if (f.context.ReadOnly || !w.textInput) return false;
  auto g = focusedTextGeometry(w);
  if (!g) return false;
  auto [offset, ok] = g->IndexAt(x, y);
  if (!ok) return false;
  std::shared_ptr<window::TextInput> field = w.textInput(f.context);
  if (!field) return false;
  refresh(*field);
  const std::string& value = field->State.Value;
  text::Range word = text::WordRange(value, offset);
  // Secure text and white space get a bare caret at the offset instead of a word selection.
  if (f.context.Secure || rangeIsSpace(value, word.Start, word.End)) {
    return applySelection(w, *field, selectEvent(offset, offset));
  }
  return applySelection(w, *field, selectEvent(word.Start, word.End));
}

// A press stores the anchor and unit in the painter, and the moves and the release that follow
// read them back. True means that a selection was applied.
bool placeCaret(Painter& w, const platform::PointerEvent& event, bool focusMoved) {
  // 1-4: which events take part.
  const bool touch = event.Device == gfx::PointerDevice::kTouch;
  switch (event.Kind) {
    case gfx::PointerEventKind::kDown: {
      // Cleared first, so a press that is turned down below cannot leave an earlier drag running.
      w.placing = false;
      const gfx::ID focused = w.focus->Focused();
      // The press must land on the field that already has the focus, so focus and hover have to be
      // updated before this call.
      if (focused.IsZero() || w.pointer->Hovered() != focused) return false;
      if (touch && event.Button == gfx::PointerButton::kSecondary) {
        return selectWordAt(w, event.X, event.Y);
      }
      if (event.Button != gfx::PointerButton::kNone &&
          event.Button != gfx::PointerButton::kPrimary) {
        return false;
      }
      break;
    }
    case gfx::PointerEventKind::kMove:
      if (!w.placing) return false;
      break;
    case gfx::PointerEventKind::kUp:
      if (!w.placing) return false;
      // Cleared before the steps that can fail, so the release ends the drag in any case.
      w.placing = false;
      break;
    default:
      return false;
  }
  const bool down = event.Kind == gfx::PointerEventKind::kDown;
  const bool dragging = event.Kind != gfx::PointerEventKind::kDown;

  // 5-6: whether the window places this field's caret.
  focusedField f = focusedTextField(w);
  const bool cells = f.context.Terminal || f.context.TypeAhead;
  // A writable field with a text input is required throughout. A press also needs one of the
  // listed reasons, while a move or release passes through dragging, since placing was already
  // checked above.
  const bool places = !f.context.ReadOnly && w.textInput &&
                      (f.placement != nullptr || (f.context.HideNativeOverlays && !cells) ||
                       touch || (down && focusMoved && !f.placement && !cells) || dragging);
  if (!places) {
    w.placing = false;
    return false;
  }

  // 7-8: the offset and the field.
  auto g = focusedTextGeometry(w);
  if (!g) return false;
  auto [offset, ok] = g->IndexAt(event.X, event.Y);
  if (!ok) return false;
  std::shared_ptr<window::TextInput> field = w.textInput(f.context);
  if (!field) return false;
  refresh(*field);
  const std::string& value = field->State.Value;

  // 9-10: the selection.
  int64_t start = offset, end = offset;
  if (down) {
    // Set only after geometry and field were found, so a press that failed earlier starts no drag.
    w.placing = true;
    w.placeAnchor = offset;
    w.placeUnit = 0;
    w.placeUnitRange = {};
    if (event.ClickCount > 2) {
      w.placeUnit = 3;
      w.placeUnitRange = text::LineRange(value, offset);
    } else if (event.ClickCount == 2) {
      text::Range word = text::WordRange(value, offset);
      // A double press on white space leaves the unit at 0 and acts like a single press: a caret
      // now, and a drag by single offsets.
      if (!rangeIsSpace(value, word.Start, word.End)) {
        w.placeUnit = 2;
        w.placeUnitRange = word;
      }
    }
    if (w.placeUnit != 0) {
      w.placeAnchor = w.placeUnitRange.Start;
      start = w.placeUnitRange.Start;
      end = w.placeUnitRange.End;
    }
  } else {
    if (w.placeUnit != 0) {
      std::tie(start, end) = placeUnitSelection(value, offset, w.placeUnit, w.placeUnitRange.Start,
                                                w.placeUnitRange.End);
    } else {
      // The anchor stays first even when the pointer moves backwards: anchor 5 and offset 2 give 5
      // to 2.
      start = w.placeAnchor;
      end = offset;
    }
    if (event.Kind == gfx::PointerEventKind::kUp) w.placeUnit = 0;
  }

  // 11.
  return applySelection(w, *field, selectEvent(start, end));
}

}  // namespace nodra::app

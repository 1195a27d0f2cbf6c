// The text geometry of the focused field (a pointer position to a code-point
// index) and the native text edit menu: the pending press that asks for it,
// its items, and its four commands through the clipboard.
#include <algorithm>
#include <utility>

#include "nodra/app/textfield_internal.h"
#include "nodra/internal/frametrace/trace.h"
#include "nodra/internal/interaction/interaction.h"
#include "support/log.h"
#include "support/utf.h"

namespace nodra::app {

namespace {

// The number of code points of s before byte offset b (clamped to s).
int64_t runesBefore(std::string_view s, int64_t b) {
  // The count runs over the prefix: in "né!" offset 3 covers "né" and gives 2, while a negative
  // offset gives 0 and one past the end gives the length in code points.
  b = std::clamp<int64_t>(b, 0, static_cast<int64_t>(s.size()));
  return static_cast<int64_t>(support::RuneCount(s.substr(0, static_cast<size_t>(b))));
}

// Shared by origin and IndexAt, so that the start of the text and the offsets within it are
// measured with the same size and weight.
gfx::TextStyle styleOf(const textGeometry& g) {
  gfx::TextStyle style;
  style.Size = g.fontSize;
  style.Weight = g.fontWeight;
  return style;
}

}  // namespace

// The x where the first glyph would start before clipping. Scrolling moves it left: bounds.X 10
// with scroll 30 gives -20, so a pointer at x 10 is 30 into the text.
float textGeometry::origin() const {
  // Left-aligned text starts at the rectangle's edge; the others are placed
  // as the canvas places a label.
  if (alignment == gfx::Alignment::kLeft) return bounds.X - scroll;
  auto [shown, x] = canvas->LabelOrigin(display, styleOf(*this), alignment, bounds);
  return x - scroll;
}

// A placement answers from both coordinates and can refuse; callers must then ignore the 0 in the
// pair. Without one the text is taken as a single line, so y is not read and the result always
// counts as found.
std::pair<int64_t, bool> textGeometry::IndexAt(float x, float y) const {
  if (placement) {
    auto [offset, ok] = placement->OffsetAt({x, y});
    if (!ok) return {0, false};
    return {runesBefore(value, offset), true};
  }
  int64_t offset = canvas->TextOffsetAtStyle(display, styleOf(*this), x - origin());
  // The offset belongs to display, not value. In a secure field the two differ in bytes but have
  // one bullet per code point, so the index fits both: offset 6 in the bullets is index 2.
  return {runesBefore(display, offset), true};
}

// Asks for the field again on each call and, unlike syncTextInput, does not turn read-only fields
// away. The editor's text is preferred because State is only a copy refreshed from it.
std::optional<textGeometry> focusedTextGeometry(Painter& w) {
  focusedField f = focusedTextField(w);
  if (f.context.ID.IsZero() || !w.textInput) return std::nullopt;
  std::shared_ptr<window::TextInput> field = w.textInput(f.context);
  if (!field) return std::nullopt;
  textGeometry g;
  g.value = field->Editor ? std::string(field->Editor->String()) : field->State.Value;
  const window::TextInputContext& c = f.context;
  // A placement carries its own geometry; without one, IndexAt needs a real rectangle and font
  // size. The negated test also refuses NaN.
  if (!f.placement && !(c.TextBounds.Width > 0 && c.TextBounds.Height > 0 && c.FontSize > 0)) {
    return std::nullopt;
  }
  if (c.Secure) {
    size_t n = support::RuneCount(g.value);
    // U+2022 takes three bytes in UTF-8, so four code points reserve 12 bytes.
    g.display.reserve(n * 3);
    for (size_t i = 0; i < n; ++i) g.display += "\u2022";
  } else {
    g.display = g.value;
  }
  // A borrowed pointer: the geometry must not be used once the painter's canvas is gone.
  g.canvas = w.canvas.get();
  g.placement = std::move(f.placement);
  g.bounds = c.TextBounds;
  g.fontSize = c.FontSize;
  g.fontWeight = c.FontWeight;
  g.alignment = c.Alignment;
  g.scroll = c.TextScroll;
  return g;
}

// Only records the press and repaints; takeTextMenu builds the menu later. An empty optional means
// the press did not ask for a menu, which includes a press on a text field that is not yet
// focused.
std::optional<support::Result<platform::Frame>> requestTextMenu(
    Painter& w, const platform::PointerEvent& event) {
  const gfx::ID hovered = w.pointer->Hovered();
  if (!w.textMenuNative || event.Kind != gfx::PointerEventKind::kDown ||
      event.Button != gfx::PointerButton::kSecondary ||
      event.Device == gfx::PointerDevice::kTouch ||
      w.pointer->HoveredRole() != gfx::Role::kTextField || hovered.IsZero() ||
      hovered != w.focus->Focused()) {
    return std::nullopt;
  }
  w.textMenuAt = pointToMenu{event.X, event.Y, hovered};
  return w.repaintAfterInput(kReasonPointer);
}

std::optional<platform::TextMenuRequest> takeTextMenu(const std::shared_ptr<Painter>& p) {
  Painter& w = *p;
  // Taken out before the checks, so a press that fails them is dropped and cannot open a menu on a
  // later call.
  std::optional<pointToMenu> at = std::exchange(w.textMenuAt, std::nullopt);
  // Focus or the description may have changed since the press, so both must still name the field
  // that was pressed.
  if (!at || !w.textEnabled || !w.nativeText || w.nativeText->Terminal ||
      w.nativeText->Target != at->target || at->target != w.focus->Focused()) {
    return std::nullopt;
  }
  platform::TextMenuRequest r;
  r.Items = textMenuItems(w);
  r.X = at->x;
  r.Y = at->y;
  // The request can outlive the painter; a weak pointer avoids keeping it alive, and a late
  // command then yields an empty frame.
  std::weak_ptr<Painter> weak = p;
  r.Perform = [weak](platform::TextMenuCommand command) -> support::Result<platform::Frame> {
    auto self = weak.lock();
    if (!self) return platform::Frame{};
    return performTextMenu(*self, command);
  };
  return r;
}

// The last value of each item is true when it is disabled. With a bare caret, such as selection 4
// to 4, Cut and Copy are disabled and Paste stays available unless a composition is running.
std::vector<platform::TextMenuItem> textMenuItems(Painter& w) {
  gfx::TextMenuLabels labels =
      w.textMenu ? w.textMenu->WithDefaults() : gfx::TextMenuLabels{}.WithDefaults();
  platform::TextInput none;
  const platform::TextInput& in = w.nativeText ? *w.nativeText : none;
  const bool composing = in.State.Composing;
  platform::TextState copy = in.ClipboardState(platform::ClipboardAction::kCopy);
  const bool canCopy = copy.Selection.Start != copy.Selection.End && !in.Secure && !composing;
  const bool canCutNow = canCopy && in.CutAllowed();
  using C = platform::TextMenuCommand;
  return {
      {C::kCut, labels.Cut, !canCutNow},
      {C::kCopy, labels.Copy, !canCopy},
      {C::kPaste, labels.Paste, composing},
      {C::kSeparator, "", false},
      {C::kSelectAll, labels.SelectAll, composing || in.State.Value.empty()},
  };
}

namespace {

// clipboardEdit, telling a clipboard failure (clipboardFailed set) from an
// error of the text-event entry.
support::Status clipboardEditStep(Painter& w, platform::ClipboardAction action,
                                  const platform::ClipboardReader& reader,
                                  const platform::ClipboardWriter& writer, bool& clipboardFailed) {
  // Cleared first, so that every return except the clipboard's own failure reads as not being one.
  clipboardFailed = false;
  if (!w.nativeText) return {};
  // This reference is valid only until applyTextEvent, which replaces w.nativeText; do not read it
  // after that call.
  const platform::TextInput& in = *w.nativeText;
  // A refused cut ends as a success before the reader or writer is used.
  if (action == platform::ClipboardAction::kCut && !in.CutAllowed()) return {};
  platform::TextState state = in.ClipboardState(action);
  auto made = platform::TextClipboardEvent(in.Secure, action, reader, writer, state);
  if (!made) {
    clipboardFailed = true;
    return support::Err(made.error());
  }
  if (!made->second) return {};
  // Takes the same path as the backend's events, so single-line folding, the paste hook and the
  // epoch check apply here too.
  auto applied = applyTextEvent(w, made->first);
  if (!applied) return support::Err(applied.error());
  return {};
}

}  // namespace

// For callers that treat a clipboard failure like any other error; the flag is dropped.
support::Status clipboardEdit(Painter& w, platform::ClipboardAction action,
                              const platform::ClipboardReader& reader,
                              const platform::ClipboardWriter& writer) {
  bool clipboardFailed = false;
  return clipboardEditStep(w, action, reader, writer, clipboardFailed);
}

support::Result<platform::Frame> performTextMenu(Painter& w, platform::TextMenuCommand command) {
  if (w.trace) w.trace->Event(frametrace::Reason::Menu, "text");
  // Both lambdas hold w by reference, which is enough because they are used only during this call.
  platform::ClipboardReader reader = [&w] { return w.readClipboardText(); };
  platform::ClipboardWriter writer = [&w](const std::string& t) { return w.writeClipboardText(t); };
  support::Status st;
  bool clipboardFailed = false;
  switch (command) {
    case platform::TextMenuCommand::kCut:
      st = clipboardEditStep(w, platform::ClipboardAction::kCut, reader, writer, clipboardFailed);
      break;
    case platform::TextMenuCommand::kCopy:
      st = clipboardEditStep(w, platform::ClipboardAction::kCopy, reader, writer, clipboardFailed);
      break;
    case platform::TextMenuCommand::kPaste:
      st = clipboardEditStep(w, platform::ClipboardAction::kPaste, reader, writer, clipboardFailed);
      break;
    case platform::TextMenuCommand::kSelectAll: {
      platform::TextEvent all;
      all.Kind = platform::TextEventKind::kCommand;
      all.Command = platform::kTextCommandSelectAll;
      // No clipboard is involved, so clipboardFailed stays false and an error here is passed on to
      // the caller.
      if (auto applied = applyTextEvent(w, all); !applied) st = support::Err(applied.error());
      break;
    }
    default:
      return platform::Frame{};
  }
  if (!st) {
    // A busy or missing clipboard must not close the window (a handler
    // error would): the command ends with the field unchanged and the
    // failure goes to the log. The text entry's errors pass on.
    if (clipboardFailed) {
      support::Logf("app: text menu: {}", st.error().Message());
      return platform::Frame{};
    }
    return support::Err(st.error());
  }
  // Also reached when a step had nothing to do, such as a refused cut.
  return w.repaint(platform::kReasonMenu);
}

}  // namespace nodra::app

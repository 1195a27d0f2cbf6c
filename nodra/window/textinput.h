// The application side of native text input: the description a text field
// gives of itself (TextInput), the context the window's text-input provider
// is asked with (TextInputContext), the events the backend sends the field
// (TextEvent) and the state every event is answered with (TextState).
//
// Every index is a code-point index into the field's Value, except the
// UTF-16 replacement an input method reports.
//
// Threading: user-interface thread only. The provider answers a field the
// window keeps while it is focused; its Editor is the field's own and must
// outlive the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "nodra/gfx/geometry.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/text_style.h"
#include "nodra/text/ranges.h"
#include "support/errors.h"

namespace nodra::text {
class Editor;
}  // namespace nodra::text

namespace nodra::platform {
// The backend's records, converted below (nodra/internal/platform/textinput.h).
enum class TextEventKind : uint8_t;
struct TextState;
struct TextEvent;
}  // namespace nodra::platform

namespace nodra::window {

struct TextRange {
  int64_t Start = 0;
  int64_t End = 0;
  bool operator==(const TextRange&) const = default;
};

struct TextState {
  bool SelectionReversed = false;  // the caret sits at the start of a non-empty selection
  std::string Value;
  TextRange Selection;  // Start <= End
  TextRange Composition;
  bool Composing = false;
  bool TentativeComposition = false;
  // Asks the backend to redraw the field although the state may be unchanged.
  bool Redraw = false;
  text::CompositionIdentity CompositionIdentity;  // zero without a tentative composition

  // The same state with Redraw false.
  TextState WithoutRedraw() const {
    TextState s = *this;
    s.Redraw = false;
    return s;
  }
  bool operator==(const TextState&) const = default;
};

// The kinds and commands are those of the backend's records
// (platform::TextEventKind, platform::kTextCommand...).
struct TextEvent {
  platform::TextEventKind Kind{};  // none
  bool Rectangular = false;
  std::string Text;
  TextRange Selection;
  TextRange MarkedSelection;
  TextRange Replacement;
  bool HasReplacement = false;
  uint8_t Command = 0;
  text::CompositionPhase CompositionPhase{};
  text::UTF16Range ReplacementUTF16;
  bool HasReplacementUTF16 = false;

  // Converts the event to the backend's form and applies it to the editor
  // (platform::Apply); always true.
  bool Apply(text::Editor& editor) const;
};

// The focused field's description. A field has an Editor, an OnEvent or
// both (the Editor wins).
struct TextInput {
  gfx::Rect Bounds;                // all zero: the canvas supplies it
  float FontSize = 0, Weight = 0;  // 0: the canvas supplies it
  gfx::Color Color;                // all zero: the canvas supplies it
  gfx::MonoFace MonoFace = gfx::MonoFace::kDefault;
  gfx::Alignment Alignment = gfx::Alignment::kLeft;  // 0: the canvas supplies it
  bool CopyOverride = false;  // copy and cut take CopyText instead of the selection
  bool CopyRectangular = false;
  std::function<std::string()> CopyText;
  std::function<bool()> CanCut;  // none means allowed
  bool AltSendsEscape = false, KeyReleases = false, DisableIME = false, NavigationKeys = false;
  text::Editor* Editor = nullptr;  // the field's own; the window edits it
  TextState State;                 // refreshed from Editor when there is one
  std::function<support::Result<TextState>(const TextEvent&)> OnEvent;
  bool HideNativeOverlays = false;
  std::function<bool(const std::string&)> Paste;  // true: the paste was handled
  // The revision of the Editor's text that State.Value holds (0: none), so
  // that a refresh takes only what changed since. Whoever writes
  // State.Value otherwise sets it to 0.
  uint64_t StateRevision = 0;
};

// What the provider is asked with: the focused text hit and its text record.
struct TextInputContext {
  gfx::ID ID;
  gfx::Rect Bounds;
  uint16_t Layer = 0;
  bool Multiline = false, ReadOnly = false, Secure = false, NavigationKeys = false;
  bool Terminal = false, TypeAhead = false;
  gfx::Rect TextBounds;
  float FontSize = 0, FontWeight = 0;
  gfx::Color TextColor;
  gfx::Alignment Alignment = gfx::Alignment::kLeft;
  float TextScroll = 0;
  bool HideNativeOverlays = false;
};

// The focused field that takes text in this context, or null when none does.
using TextInputProvider = std::function<std::shared_ptr<TextInput>(const TextInputContext&)>;

// The editor's state as the contract reports it (Redraw false).
TextState TextStateOf(text::Editor& editor);
// The same written over into, reusing its text's storage.
void TextStateInto(text::Editor& editor, TextState& into);
// The same for a state whose Value holds the editor's text of revision
// `revision` (0: unknown): Value takes only what changed since (the whole
// text when the editor cannot say), nothing when the revision is the
// editor's, and revision becomes the editor's.
void TextStateInto(text::Editor& editor, TextState& into, uint64_t& revision);

// The state in the backend's form; the composition identity is kept only
// while the composition is tentative.
platform::TextState platformTextState(const TextState& s);
// The backend's state in the application's form, field by field.
TextState windowTextState(const platform::TextState& s);
// The event in the backend's form, field by field.
platform::TextEvent platformTextEvent(const TextEvent& e);
// The backend's event in the application's form, field by field.
TextEvent windowTextEvent(const platform::TextEvent& e);

}  // namespace nodra::window

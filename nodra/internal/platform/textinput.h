// The backend side of native text input: the description of the focused text
// field (TextInput), the events the backend sends it (TextEvent), the state
// each event is answered with (TextState), the per-frame update and the
// native text edit menu.
//
// Every index here is a code-point index into the field's Value, except the
// UTF-16 replacement an input method reports. The window painter fills these
// records and answers the events; the backend only reads them.
//
// Threading: user-interface thread only; a TextInput shared with the backend
// through a frame or the window's Config is not changed while the backend
// holds it (the painter hands over a fresh one instead).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nodra/app/records.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/text_style.h"
#include "nodra/text/ranges.h"
#include "support/errors.h"

namespace nodra::text {
class Editor;
}  // namespace nodra::text

namespace nodra::platform {

struct Frame;
struct KeyEvent;

// Colour with 64-bit channels, 0 to 1, straight alpha (nodra/app/records.h).
using app::Color;

struct TextState {
  bool SelectionReversed = false;  // the caret sits at the start of a non-empty selection
  std::string Value;
  text::Range Selection;
  text::Range Composition;
  bool Composing = false;
  bool TentativeComposition = false;
  bool Redraw = false;
  text::CompositionIdentity CompositionIdentity;
  // Optional, so that a receiver keeping a copy of Value can take the change
  // alone: the revision of Value (an editor's Revision(), or a
  // text::NewRevision() of the sender's own for a text it keeps; 0 when
  // unknown) and how Value differs from the value of revision
  // ValueDelta.From (ValueDelta.To equal to ValueRevision; the editor's
  // LastDelta()). A receiver holding another value, or a sender with no
  // revision, takes Value whole. They are trusted, as the editor's are: a
  // delta that misstates the change leaves the receiver another text. Two
  // states with the same content are equal whatever these say.
  uint64_t ValueRevision = 0;
  text::TextDelta ValueDelta;
  bool operator==(const TextState& o) const {
    return SelectionReversed == o.SelectionReversed && Value == o.Value &&
           Selection == o.Selection && Composition == o.Composition && Composing == o.Composing &&
           TentativeComposition == o.TentativeComposition && Redraw == o.Redraw &&
           CompositionIdentity == o.CompositionIdentity;
  }
};

// What a text event does.
enum class TextEventKind : uint8_t {
  kNone = 0,
  kType = 1,
  kSetMarked = 2,
  kUnmark = 3,
  kCommand = 4,
  kSelect = 5,
  kPaste = 6,
  kPasteEmpty = 7,
  kCancelComposition = 8,
};

struct TextEvent {
  TextEventKind Kind = TextEventKind::kNone;
  bool Rectangular = false;
  std::string Text;
  text::Range Selection;
  text::Range MarkedSelection;
  text::Range Replacement;
  bool HasReplacement = false;
  uint8_t Command = 0;  // editing command of a kCommand event (1 delete backward, ...)
  text::CompositionPhase CompositionPhase{};
  text::UTF16Range ReplacementUTF16;
  bool HasReplacementUTF16 = false;

  // Applies the event to the editor: a tentative composition's phase goes
  // to the editor's composition entry; otherwise the replacement range is
  // selected first (keeping a reversed selection's direction) unless the
  // event types over the active composition, then the kind runs. Kinds 0,
  // 7 and unknown ones and commands 0 and above 28 change nothing. Always
  // true.
  bool Apply(text::Editor& editor) const;
};

// Editing commands of a kCommand event.
inline constexpr uint8_t kTextCommandBackspace = 1;
inline constexpr uint8_t kTextCommandDeleteForward = 2;
inline constexpr uint8_t kTextCommandLeft = 3;
inline constexpr uint8_t kTextCommandRight = 4;
inline constexpr uint8_t kTextCommandLeftExtend = 5;
inline constexpr uint8_t kTextCommandRightExtend = 6;
inline constexpr uint8_t kTextCommandNewLine = 7;
inline constexpr uint8_t kTextCommandTab = 8;
inline constexpr uint8_t kTextCommandShiftNewLine = 9;
inline constexpr uint8_t kTextCommandUndo = 10;
inline constexpr uint8_t kTextCommandRedo = 11;
inline constexpr uint8_t kTextCommandSelectAll = 12;
inline constexpr uint8_t kTextCommandLineStart = 13;
inline constexpr uint8_t kTextCommandLineEnd = 14;
inline constexpr uint8_t kTextCommandLineStartExtend = 15;
inline constexpr uint8_t kTextCommandLineEndExtend = 16;
inline constexpr uint8_t kTextCommandTextStart = 17;
inline constexpr uint8_t kTextCommandTextEnd = 18;
inline constexpr uint8_t kTextCommandTextStartExtend = 19;
inline constexpr uint8_t kTextCommandTextEndExtend = 20;
inline constexpr uint8_t kTextCommandWordLeft = 21;
inline constexpr uint8_t kTextCommandWordRight = 22;
inline constexpr uint8_t kTextCommandWordLeftExtend = 23;
inline constexpr uint8_t kTextCommandWordRightExtend = 24;
inline constexpr uint8_t kTextCommandDeleteWordBackward = 25;
inline constexpr uint8_t kTextCommandDeleteWordForward = 26;
inline constexpr uint8_t kTextCommandDeleteToLineStart = 27;
inline constexpr uint8_t kTextCommandDeleteToLineEnd = 28;

// A clipboard action: the lower-case letter of copy, cut or paste.
enum class ClipboardAction : uint8_t {
  kCopy = 'c',
  kCut = 'x',
  kPaste = 'v',
};

// A handler's answered state, lent rather than copied: the handler keeps it,
// unchanged, until it is called again or destroyed. The caller reads it
// before it calls out anywhere (and keeps the handler alive meanwhile), so
// that a keystroke in a long text copies no whole value on the way.
using LentTextState = std::reference_wrapper<const TextState>;
// Edits a field that has no editor of its own: the answered state or an error.
using TextHandler = std::function<support::Result<LentTextState>(const TextEvent&)>;

// The focused text field as the backend sees it.
struct TextInput {
  gfx::ID Target;
  float X = 0, Y = 0, Width = 0, Height = 0;  // logical pixels
  float FontSize = 0, Weight = 0;
  uint32_t FontGeneration = 0;
  gfx::Alignment Alignment = gfx::Alignment::kLeft;  // resolved: left, centre or right
  uint16_t Layer = 0;
  bool Multiline = false, Secure = false, Terminal = false;
  gfx::MonoFace MonoFace = gfx::MonoFace::kDefault;
  bool CopyOverride = false, CopyRectangular = false;
  std::function<std::string()> CopyText;
  std::function<bool()> CanCut;  // none means allowed
  float CellWidth = 0, Baseline = 0;
  bool AltSendsEscape = false, KeyReleases = false, DisableIME = false, NavigationKeys = false;
  bool Placed = false;  // the caret rectangle is valid
  float CaretX = 0, CaretY = 0, CaretWidth = 0, CaretHeight = 0;
  platform::Color Color;
  TextState State;
  TextHandler OnEvent;
  bool HideNativeOverlays = false;
  bool PointerPlacement = false;

  // The state copy and cut take: with CopyOverride on a field that is not
  // Secure, CopyText's answer (empty without one) wholly selected and every
  // other field zero; otherwise State unchanged.
  TextState ClipboardState(ClipboardAction action) const;
  // The same with state in place of State: for a record whose state is held
  // elsewhere (the text overlay's copy of the focused input leaves the text
  // to the overlay's own state).
  TextState ClipboardState(ClipboardAction action, const TextState& state) const;
  // False for a Secure field and while composing; else CanCut's answer,
  // true without one.
  bool CutAllowed() const;
};

// In every frame. Not changed: the backend keeps what it has; changed with an
// input: it takes the new description; changed without one: text input ends.
struct TextInputUpdate {
  bool Changed = false;
  std::shared_ptr<const TextInput> Input;
};

enum class TextMenuCommand : uint8_t {
  kSeparator = 0,
  kCut = 1,
  kCopy = 2,
  kPaste = 3,
  kSelectAll = 4,
};

struct TextMenuItem {
  TextMenuCommand Command = TextMenuCommand::kSeparator;
  std::string Title;
  bool Disabled = false;
};

struct TextMenuRequest {
  std::vector<TextMenuItem> Items;
  float X = 0, Y = 0;  // the press position, window logical pixels
  std::function<support::Result<Frame>(TextMenuCommand)> Perform;
};

// The editing command a focused field makes of a key chord (only Key,
// Modifiers and Text are read; the logo key counts as Control): undo and
// redo on Z and Y, select all on A, word moves and word deletion with
// Control, line and document ends on Home and End. None for every other
// chord, plain arrows included.
std::optional<uint8_t> TextEditingCommand(const KeyEvent& key);
// The clipboard action of a key chord: Control (or the logo key) with C, V
// or X, or with Insert for copy; Shift with Insert for paste and with Delete
// for cut. None for every other chord.
std::optional<ClipboardAction> TextClipboardAction(const KeyEvent& key);

// The clipboard's text, or the reader's error.
using ClipboardReader = std::function<support::Result<std::string>()>;
// Puts the text on the clipboard.
using ClipboardWriter = std::function<support::Status(const std::string&)>;

// The event a clipboard action of a field makes: (event, whether to apply
// it) or the clipboard's error. Paste reads the clipboard: text gives a
// kPaste event, no text a kPasteEmpty one. Copy and cut of a field that is
// not secure write the selected code points of state when the selection is
// not empty; cut then answers a kPaste event of empty text (deleting the
// selection), copy nothing to apply.
support::Result<std::pair<TextEvent, bool>> TextClipboardEvent(bool secure, ClipboardAction action,
                                                               const ClipboardReader& reader,
                                                               const ClipboardWriter& writer,
                                                               const TextState& state);

// Start and end alignment resolved against the direction of the paragraph
// of value holding the caret (a code-point index; a break at the caret
// belongs to the paragraph before it): start is right for a right-to-left
// paragraph, end the reverse. Centre and right stay; left and unknown
// values answer left.
gfx::Alignment ResolveTextAlignment(gfx::Alignment alignment, std::string_view value,
                                    int64_t caret);

}  // namespace nodra::platform

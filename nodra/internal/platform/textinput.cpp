// The text-field contract on the backend's side: applying a text event to an
// editor, the clipboard view of a field, the clipboard event of an action and
// start/end alignment.
#include "nodra/internal/platform/textinput.h"

#include <algorithm>

#include "nodra/internal/bidi/bidi.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/text/editor.h"
#include "support/utf.h"

namespace nodra::platform {

namespace {

// Whether a type or mark event replaces exactly the editor's marked text.
bool actsOnActiveComposition(const TextEvent& e, text::Editor& editor) {
  // Apply uses this to leave the selection alone when an input method types over its own marked
  // text. Other kinds, or a replacement differing from the composition, have their range selected
  // first.
  if (e.Kind != TextEventKind::kType && e.Kind != TextEventKind::kSetMarked) return false;
  auto [composition, composing] = editor.Composition();
  return composing && e.Replacement == composition;
}

// In the move calls the last flag extends the selection. For line and word calls with two flags,
// the first chooses the direction: false towards the start, true towards the end.
void runCommand(uint8_t command, text::Editor& editor) {
  switch (command) {
    case kTextCommandBackspace:
      editor.Backspace();
      break;
    case kTextCommandDeleteForward:
      editor.DeleteForward();
      break;
    case kTextCommandLeft:
      editor.MoveLeft(false);
      break;
    case kTextCommandRight:
      editor.MoveRight(false);
      break;
    case kTextCommandLeftExtend:
      editor.MoveLeft(true);
      break;
    case kTextCommandRightExtend:
      editor.MoveRight(true);
      break;
    case kTextCommandNewLine:
    case kTextCommandShiftNewLine:
      editor.NewLine();
      break;
    case kTextCommandTab:
      editor.Tab();
      break;
    case kTextCommandUndo:
      editor.Undo();
      break;
    case kTextCommandRedo:
      editor.Redo();
      break;
    case kTextCommandSelectAll:
      editor.SetSelection(0, editor.RuneCount());
      break;
    case kTextCommandLineStart:
      editor.MoveLineBoundary(false, false);
      break;
    case kTextCommandLineEnd:
      editor.MoveLineBoundary(true, false);
      break;
    case kTextCommandLineStartExtend:
      editor.MoveLineBoundary(false, true);
      break;
    case kTextCommandLineEndExtend:
      editor.MoveLineBoundary(true, true);
      break;
    case kTextCommandTextStart:
      editor.MoveTo(0, false);
      break;
    case kTextCommandTextEnd:
      editor.MoveTo(editor.RuneCount(), false);
      break;
    case kTextCommandTextStartExtend:
      editor.MoveTo(0, true);
      break;
    case kTextCommandTextEndExtend:
      editor.MoveTo(editor.RuneCount(), true);
      break;
    case kTextCommandWordLeft:
      editor.MoveWord(false, false);
      break;
    case kTextCommandWordRight:
      editor.MoveWord(true, false);
      break;
    case kTextCommandWordLeftExtend:
      editor.MoveWord(false, true);
      break;
    case kTextCommandWordRightExtend:
      editor.MoveWord(true, true);
      break;
    case kTextCommandDeleteWordBackward:
      editor.DeleteWord(false);
      break;
    case kTextCommandDeleteWordForward:
      editor.DeleteWord(true);
      break;
    case kTextCommandDeleteToLineStart:
      editor.DeleteToLineBoundary(false);
      break;
    case kTextCommandDeleteToLineEnd:
      editor.DeleteToLineBoundary(true);
      break;
    default:
      break;
  }
}

// The single ASCII letter of a key's text, lower-cased; 0 otherwise.
char asciiLetter(std::string_view text) {
  // The size is in bytes, so a letter outside ASCII, being longer in UTF-8, gives 0 like an empty
  // text. The 0 matches none of the letters the callers compare with.
  if (text.size() != 1) return 0;
  char c = text[0];
  if (c >= 'A' && c <= 'Z') return char(c - 'A' + 'a');
  return c >= 'a' && c <= 'z' ? c : 0;
}

// Each break counts alone, so a carriage return followed by a line feed makes two breaks with an
// empty paragraph between them.
bool isParagraphBreak(char32_t r) {
  return (r >= 0x0A && r <= 0x0D) || r == 0x85 || r == 0x2028 || r == 0x2029;
}

}  // namespace

bool TextEvent::Apply(text::Editor& editor) const {
  // Needs both a tentative composition in the editor and the feature enabled. This path returns
  // early: the editor gets the replacement ranges, UTF-16 included, and neither the selection step
  // nor the switch on Kind runs. The path below reads just the code-point Replacement.
  if (CompositionPhase != 0 && editor.HasTentativeComposition() &&
      editor.TentativeCompositionEnabled()) {
    text::CompositionEvent c;
    c.Phase = CompositionPhase;
    c.Text = Text;
    c.Selected = MarkedSelection;
    c.Replacement = Replacement;
    c.HasReplacement = HasReplacement;
    c.ReplacementUTF16 = ReplacementUTF16;
    c.HasReplacementUTF16 = HasReplacementUTF16;
    return editor.ApplyComposition(c);
  }
  if (HasReplacement && !actsOnActiveComposition(*this, editor)) {
    auto [a, b] = editor.Selection();
    int64_t caret = editor.Caret();
    // The two ends are put in order so that they can be compared with Replacement; the caret is
    // read separately because ordering loses the direction.
    text::Range current{std::min(a, b), std::max(a, b)};
    // Selecting the same range forwards would move the caret to its end. For a selection 2..5 with
    // the caret at 2, the ends are passed as 5, 2 to keep it there. An empty range has no
    // direction to keep.
    if (Replacement == current && current.Start < current.End && caret == current.Start) {
      editor.SetSelection(Replacement.End, Replacement.Start);
    } else {
      editor.SetSelection(Replacement.Start, Replacement.End);
    }
  }
  switch (Kind) {
    case TextEventKind::kType:
      editor.Type(Text);
      break;
    case TextEventKind::kSetMarked:
      editor.SetMarkedText(Text, MarkedSelection);
      break;
    case TextEventKind::kUnmark:
      editor.Unmark();
      break;
    case TextEventKind::kCommand:
      runCommand(Command, editor);
      break;
    case TextEventKind::kSelect:
      editor.SetSelection(Selection.Start, Selection.End);
      break;
    case TextEventKind::kPaste:
      editor.Paste(Text);
      break;
    case TextEventKind::kCancelComposition:
      editor.CancelComposition();
      break;
    default:
      break;
  }
  return true;
}

TextState TextInput::ClipboardState(ClipboardAction action) const {
  return ClipboardState(action, State);
}

TextState TextInput::ClipboardState(ClipboardAction action, const TextState& state) const {
  // A Secure field falls through to the given state, so CopyText is not called for it. Paste does
  // the same, as the override concerns text going out.
  if ((action == ClipboardAction::kCopy || action == ClipboardAction::kCut) && CopyOverride &&
      !Secure) {
    TextState s;
    if (CopyText) s.Value = CopyText();
    // Selections count code points, not bytes: a value of three code points in four bytes is
    // selected as 0..3. An empty value gives 0..0, which TextClipboardEvent treats as nothing to
    // copy, so the clipboard is not written.
    s.Selection = {0, static_cast<int64_t>(support::RuneCount(s.Value))};
    return s;
  }
  return state;
}

bool TextInput::CutAllowed() const {
  // Tested first, so CanCut is not asked about a secure or composing field.
  if (Secure || State.Composing) return false;
  return CanCut ? CanCut() : true;
}

std::optional<uint8_t> TextEditingCommand(const KeyEvent& key) {
  const auto mods = static_cast<uint8_t>(key.Modifiers);
  const bool shift = (mods & 1) != 0, control = (mods & 2) != 0, alt = (mods & 4) != 0;
  const char letter = asciiLetter(key.Text);
  // Masking drops Shift and Alt, which are tested separately. The comparison with 2 or 8 then
  // accepts one of the two keys but not both together, which would give 10.
  const uint8_t command_keys = mods & 0x0A;  // Control and the logo key
  if ((command_keys == 2 || command_keys == 8) && !alt) {
    // Undo and redo go by the key's text rather than its Key code, so they follow the letter the
    // keyboard layout produces. Shift turns Z into redo, while Y with Shift gives no command.
    if (letter == 'y' && !shift) return kTextCommandRedo;
    if (letter == 'z') return shift ? kTextCommandRedo : kTextCommandUndo;
  }
  // Compares the whole modifier value, so adding Shift or Alt to this chord stops it from
  // selecting all.
  if ((mods == 2 || mods == 8) && letter == 'a') return kTextCommandSelectAll;
  // Values 0 to 3 remain, the combinations of Shift and Control. The keys below therefore give no
  // command with Alt or the logo key held.
  if (mods >= 4) return std::nullopt;
  switch (key.Key) {
    case gfx::Key::kLeft:
      if (!control) return std::nullopt;
      return shift ? kTextCommandWordLeftExtend : kTextCommandWordLeft;
    case gfx::Key::kRight:
      if (!control) return std::nullopt;
      return shift ? kTextCommandWordRightExtend : kTextCommandWordRight;
    case gfx::Key::kHome:
      if (control) return shift ? kTextCommandTextStartExtend : kTextCommandTextStart;
      return shift ? kTextCommandLineStartExtend : kTextCommandLineStart;
    case gfx::Key::kEnd:
      if (control) return shift ? kTextCommandTextEndExtend : kTextCommandTextEnd;
      return shift ? kTextCommandLineEndExtend : kTextCommandLineEnd;
    case gfx::Key::kBackspace:
      // Shift is not looked at for the two deletions, so Control with Shift deletes a word as
      // well.
      if (!control) return std::nullopt;
      return kTextCommandDeleteWordBackward;
    case gfx::Key::kDelete:
      if (!control) return std::nullopt;
      return kTextCommandDeleteWordForward;
    default:
      return std::nullopt;
  }
}

std::optional<ClipboardAction> TextClipboardAction(const KeyEvent& key) {
  const auto mods = static_cast<uint8_t>(key.Modifiers);
  // An exact match: Control with Shift and C has the value 3 and is no clipboard action.
  if (mods == 2 || mods == 8) {
    switch (asciiLetter(key.Text)) {
      case 'c':
        return ClipboardAction::kCopy;
      case 'v':
        return ClipboardAction::kPaste;
      case 'x':
        return ClipboardAction::kCut;
      default:
        break;
    }
    if (key.Key == gfx::Key::kInsert) return ClipboardAction::kCopy;
    return std::nullopt;
  }
  if (mods == 1) {
    if (key.Key == gfx::Key::kInsert) return ClipboardAction::kPaste;
    if (key.Key == gfx::Key::kDelete) return ClipboardAction::kCut;
  }
  return std::nullopt;
}

support::Result<std::pair<TextEvent, bool>> TextClipboardEvent(bool secure, ClipboardAction action,
                                                               const ClipboardReader& reader,
                                                               const ClipboardWriter& writer,
                                                               const TextState& state) {
  std::pair<TextEvent, bool> none{TextEvent{}, false};
  if (action == ClipboardAction::kPaste) {
    // Without a reader the clipboard counts as empty, which leads to kPasteEmpty and not to an
    // error.
    auto text = reader ? reader() : support::Result<std::string>(std::string());
    if (!text) return support::Err(text.error());
    TextEvent e;
    if (text->empty()) {
      e.Kind = TextEventKind::kPasteEmpty;
    } else {
      e.Kind = TextEventKind::kPaste;
      e.Text = std::move(*text);
    }
    return std::pair{std::move(e), true};
  }
  // Stands after the paste branch, so a secure field can still be pasted into while its text is
  // kept from the writer.
  if ((action != ClipboardAction::kCopy && action != ClipboardAction::kCut) || secure) return none;
  // A negative start is clamped, so -3..2 copies 0..2. An end before the start is raised to the
  // start, which makes the selection empty.
  int64_t start = std::max<int64_t>(state.Selection.Start, 0);
  int64_t end = std::max(state.Selection.Start, state.Selection.End);
  if (end <= start) return none;
  // The code points start..end of the value, as bytes.
  std::string_view v = state.Value;
  // Both offsets begin at the end of the value, so a selection reaching past it is cut short: 1..9
  // in a two-letter text takes the second letter.
  size_t pos = 0, from = v.size(), to = v.size();
  // Runs up to and including the end of the value, so that an index equal to the code-point count
  // is still matched; the break then comes before decoding an empty rest. If the second of three
  // characters takes two bytes, selection 1..2 becomes bytes 1..3.
  for (int64_t i = 0; pos <= v.size(); ++i) {
    if (i == start) from = pos;
    if (i == end) {
      to = pos;
      break;
    }
    if (pos == v.size()) break;
    pos += support::DecodeRune(v.substr(pos)).size;
  }
  if (to <= from) return none;
  // Writing comes before the cut's event is made, so when the clipboard fails the caller gets the
  // error and no event that would delete the text.
  if (writer) {
    if (auto st = writer(std::string(v.substr(from, to - from))); !st) {
      return support::Err(st.error());
    }
  }
  if (action == ClipboardAction::kCopy) return none;
  // Text stays empty: applied as a paste, it replaces the selection with nothing.
  TextEvent e;
  e.Kind = TextEventKind::kPaste;
  return std::pair{std::move(e), true};
}

gfx::Alignment ResolveTextAlignment(gfx::Alignment alignment, std::string_view value,
                                    int64_t caret) {
  if (alignment == gfx::Alignment::kCenter || alignment == gfx::Alignment::kRight) {
    return alignment;
  }
  if (alignment != gfx::Alignment::kStart && alignment != gfx::Alignment::kEnd) {
    return gfx::Alignment::kLeft;
  }
  size_t start = 0, end = value.size();
  size_t pos = 0;
  // Counts code points in i, to compare with caret, and bytes in pos, to slice the value. A break
  // before the caret moves the start past itself; the first one at or after the caret ends the
  // search. In "ab", a line feed and "cd", caret 2 picks "ab" and caret 3 picks "cd".
  for (int64_t i = 0; pos < value.size(); ++i) {
    auto d = support::DecodeRune(value.substr(pos));
    if (isParagraphBreak(d.rune)) {
      if (i < caret) {
        start = pos + d.size;
      } else {
        end = pos;
        break;
      }
    }
    pos += d.size;
  }
  // Any answer other than right to left is treated as left to right, so start then means left.
  bool rtl = bidi::BaseDirection(value.substr(start, end - start)) == bidi::Direction::kRightToLeft;
  if (alignment == gfx::Alignment::kStart)
    return rtl ? gfx::Alignment::kRight : gfx::Alignment::kLeft;
  return rtl ? gfx::Alignment::kLeft : gfx::Alignment::kRight;
}

}  // namespace nodra::platform

// The application form of the text-field contract: conversions to and from
// the backend's records and the text state of an editor.
#include "nodra/window/textinput.h"
#include "nodra/internal/platform/textinput.h"
#include "nodra/text/editor.h"

#include <algorithm>

namespace nodra::window {

namespace {

text::Range toRange(TextRange r) { return {r.Start, r.End}; }
TextRange toTextRange(text::Range r) { return {r.Start, r.End}; }

}  // namespace

platform::TextState platformTextState(const TextState& s) {
  platform::TextState p;
  p.SelectionReversed = s.SelectionReversed;
  p.Value = s.Value;
  p.Selection = toRange(s.Selection);
  p.Composition = toRange(s.Composition);
  p.Composing = s.Composing;
  p.TentativeComposition = s.TentativeComposition;
  p.Redraw = s.Redraw;
  // With the flag false the record keeps its default identity, so an identity left over in s does
  // not reach the backend; windowTextState copies it without this test.
  if (s.TentativeComposition) p.CompositionIdentity = s.CompositionIdentity;
  return p;
}

TextState windowTextState(const platform::TextState& p) {
  TextState s;
  s.SelectionReversed = p.SelectionReversed;
  s.Value = p.Value;
  s.Selection = toTextRange(p.Selection);
  s.Composition = toTextRange(p.Composition);
  s.Composing = p.Composing;
  s.TentativeComposition = p.TentativeComposition;
  s.Redraw = p.Redraw;
  s.CompositionIdentity = p.CompositionIdentity;
  return s;
}

// The converters list the fields by hand, so a field added to the structures is silently lost
// until it is added in both directions.
platform::TextEvent platformTextEvent(const TextEvent& e) {
  platform::TextEvent p;
  p.Kind = e.Kind;
  p.Rectangular = e.Rectangular;
  p.Text = e.Text;
  p.Selection = toRange(e.Selection);
  p.MarkedSelection = toRange(e.MarkedSelection);
  p.Replacement = toRange(e.Replacement);
  p.HasReplacement = e.HasReplacement;
  p.Command = e.Command;
  p.CompositionPhase = e.CompositionPhase;
  p.ReplacementUTF16 = e.ReplacementUTF16;
  p.HasReplacementUTF16 = e.HasReplacementUTF16;
  return p;
}

TextEvent windowTextEvent(const platform::TextEvent& p) {
  TextEvent e;
  e.Kind = p.Kind;
  e.Rectangular = p.Rectangular;
  e.Text = p.Text;
  e.Selection = toTextRange(p.Selection);
  e.MarkedSelection = toTextRange(p.MarkedSelection);
  e.Replacement = toTextRange(p.Replacement);
  e.HasReplacement = p.HasReplacement;
  e.Command = p.Command;
  e.CompositionPhase = p.CompositionPhase;
  e.ReplacementUTF16 = p.ReplacementUTF16;
  e.HasReplacementUTF16 = p.HasReplacementUTF16;
  return e;
}

bool TextEvent::Apply(text::Editor& editor) const { return platformTextEvent(*this).Apply(editor); }

namespace {

// Everything of the state but its Value.
void selectionInto(text::Editor& editor, TextState& s) {
  int64_t anchor = editor.Anchor(), caret = editor.Caret();
  auto [composition, composing] = editor.Composition();
  // Anchor 3 and caret 1 give {1, 3}, reversed; anchor and caret both at 2 give an empty
  // selection, which is not reversed although the caret is at its start.
  s.Selection = {std::min(anchor, caret), std::max(anchor, caret)};
  s.SelectionReversed = s.Selection.Start < s.Selection.End && caret == s.Selection.Start;
  s.Composition = toTextRange(composition);
  s.Composing = composing;
  s.Redraw = false;
  s.TentativeComposition = editor.HasTentativeComposition() && editor.TentativeCompositionEnabled();
  // s may be reused from an earlier refresh, so an old identity has to be cleared here, not merely
  // left unset.
  s.CompositionIdentity =
      s.TentativeComposition ? editor.TentativeCompositionIdentity() : text::CompositionIdentity{};
}

}  // namespace

void TextStateInto(text::Editor& editor, TextState& s) {
  s.Value.assign(editor.String());
  selectionInto(editor, s);
}

void TextStateInto(text::Editor& editor, TextState& s, uint64_t& revision) {
  const uint64_t now = editor.Revision();
  if (revision == 0 || revision != now) {
    // Brings the editor's copy, and its account of what changed, up to date
    // without making the text one string.
    (void)editor.View(0, 0);
    const text::TextDelta d = revision != 0 ? editor.DeltaSince(revision) : text::TextDelta{};
    const auto old_len = static_cast<int64_t>(s.Value.size());
    const int64_t new_len = editor.ByteCount();
    // The delta is used only when it spans exactly from the held revision to the current one and
    // its kept ends fit both texts without overlapping. With revision 0 the first two tests cannot
    // both hold, so the whole text is copied. The content of Value itself is not checked against
    // the revision.
    if (d.From != 0 && d.From == revision && d.To == now && d.Prefix >= 0 && d.Suffix >= 0 &&
        d.Prefix + d.Suffix <= std::min(old_len, new_len)) {
      // Offsets here are bytes, unlike the code-point selection. Going from abcd to abXYd with
      // Prefix 2 and Suffix 1, the one byte at 2 is replaced by View(2, 4), which is XY.
      s.Value.replace(static_cast<size_t>(d.Prefix), static_cast<size_t>(old_len - d.Prefix - d.Suffix),
                      editor.View(d.Prefix, new_len - d.Suffix));
    } else {
      s.Value.assign(editor.String());
    }
    revision = now;
  }
  // Outside the revision test, so that the selection and composition are refreshed even when the
  // text is unchanged.
  selectionInto(editor, s);
}

TextState TextStateOf(text::Editor& editor) {
  TextState s;
  TextStateInto(editor, s);
  return s;
}

}  // namespace nodra::window

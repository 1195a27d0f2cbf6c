// Native text-input synchronisation: after every paint the focused text field
// is described to the backend, and the backend's text events are applied to
// the field and answered with its new state. textEpoch orders the two
// directions: an answer computed while a newer description was made does not
// overwrite it, and copy and cut hooks that outlive their field answer
// nothing.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "nodra/app/textfield_internal.h"
#include "nodra/internal/framebuild/builder.h"
#include "nodra/internal/frametrace/trace.h"
#include "nodra/internal/input/input.h"
#include "nodra/internal/interaction/interaction.h"
#include "nodra/text/editing.h"

namespace nodra::app {

namespace {

support::Error noActiveHandler() {
  return support::New("app: native text event without an active handler");
}

bool isZeroRect(const gfx::Rect& r) { return r == gfx::Rect{}; }
bool isZeroColor(const gfx::Color& c) { return c == gfx::Color{}; }

gfx::Rect roundedRect(const gfx::Rect& r) {
  return {static_cast<float>(framebuild::RoundPosition(r.X)),
          static_cast<float>(framebuild::RoundPosition(r.Y)),
          static_cast<float>(framebuild::RoundPixel(r.Width)),
          static_cast<float>(framebuild::RoundPixel(r.Height))};
}

// The animated rectangle of the hit, rounded, when a presence animation runs
// for it; the rectangle as given otherwise.
gfx::Rect animated(const gfx::Canvas& canvas, int64_t hit, const gfx::Rect& r) {
  if (hit < 0) return r;
  auto [moved, found] = canvas.HitPresenceRect(hit, r);
  if (!found) return r;
  return roundedRect(moved);
}

// The state as handed to the backend (identity only while tentative, no
// redraw request), written over out reusing its text's storage.
// s.Value is the editor's text (when there is an editor). A record that
// already holds that revision's text keeps it, and one holding an earlier
// revision's takes the change alone: no copy of a long text per frame.
void copyHandedOut(const window::TextState& s, text::Editor* editor, platform::TextState& out) {
  out.SelectionReversed = s.SelectionReversed;
  const uint64_t revision = editor != nullptr ? editor->Revision() : 0;
  if (revision == 0 || out.ValueRevision != revision) {
    const text::TextDelta d =
        revision != 0 && out.ValueRevision != 0 ? editor->DeltaSince(out.ValueRevision) : text::TextDelta{};
    const auto had = static_cast<int64_t>(out.Value.size());
    const auto now = static_cast<int64_t>(s.Value.size());
    if (d.From != 0 && d.From == out.ValueRevision && d.To == revision && d.Prefix >= 0 &&
        d.Suffix >= 0 && d.Prefix + d.Suffix <= std::min(had, now)) {
      out.Value.replace(static_cast<size_t>(d.Prefix), static_cast<size_t>(had - d.Prefix - d.Suffix),
                        std::string_view(s.Value).substr(static_cast<size_t>(d.Prefix),
                                                         static_cast<size_t>(now - d.Prefix - d.Suffix)));
    } else {
      out.Value.assign(s.Value);
    }
  }
  out.Selection = {s.Selection.Start, s.Selection.End};
  out.Composition = {s.Composition.Start, s.Composition.End};
  out.Composing = s.Composing;
  out.TentativeComposition = s.TentativeComposition;
  out.Redraw = false;
  out.CompositionIdentity =
      s.TentativeComposition ? s.CompositionIdentity : text::CompositionIdentity{};
}

// a == b, without comparing two values of the same editor revision: the
// revision names the text (revisions are unique), so only the rest is read.
bool sameHandedState(const platform::TextState& a, const platform::TextState& b) {
  if (a.ValueRevision == 0 || a.ValueRevision != b.ValueRevision) return a == b;
  return a.SelectionReversed == b.SelectionReversed && a.Selection == b.Selection &&
         a.Composition == b.Composition && a.Composing == b.Composing &&
         a.TentativeComposition == b.TentativeComposition && a.Redraw == b.Redraw &&
         a.CompositionIdentity == b.CompositionIdentity;
}

}  // namespace

focusedField focusedTextField(Painter& w) {
  focusedField f;
  auto [hit, index, ok] = interaction::TextInputHit(*w.canvas, w.focus->Focused());
  if (!ok) return f;
  window::TextInputContext& c = f.context;
  c.ID = hit.ID;
  c.Bounds = hit.Bounds;
  c.Layer = hit.Layer;
  c.Multiline = hit.Multiline;
  c.ReadOnly = hit.ReadOnly;
  c.Secure = hit.Secure;
  c.NavigationKeys = hit.NavigationKeys;
  c.Terminal = hit.Role == gfx::Role::kTerminal;
  c.TypeAhead = hit.TypeAhead && !c.Terminal;
  c.HideNativeOverlays = hit.HideNativeOverlays;
  if (hit.Text > 0) {
    if (auto [t, has] = w.canvas->HitText(hit.Text); has) {
      c.TextBounds = t.Bounds;
      c.FontSize = t.Size;
      c.FontWeight = t.Weight;
      c.TextColor = t.Color;
      c.Alignment = t.Alignment;
      c.TextScroll = t.Scroll;
      f.placement = t.Placement;
    }
  }
  f.hit = index;
  return f;
}

void settleTextInput(Painter& w) {
  text::Editor* editor = w.activeEditor;
  w.activeEditor = nullptr;
  if (!editor || !w.textEnabled) return;
  if (editor->TentativeCompositionActive()) {
    bool terminal = w.nativeText && w.nativeText->Terminal;
    text::CompositionEvent end;
    end.Phase = terminal ? text::kCompositionCancel : text::kCompositionCommit;
    editor->ApplyComposition(end);
    if (!terminal && w.nativeText && w.nativeText->Secure) editor->ClearHistory();
  }
  editor->BreakUndoGroup();
}

std::pair<bool, std::shared_ptr<const platform::TextInput>> disableTextInput(Painter& w) {
  settleTextInput(w);
  if (w.keys->Len() > 0) w.keys->NoteTarget(gfx::ID{}, false);
  w.activeText.reset();
  if (!w.textEnabled) return {false, nullptr};
  ++w.textEpoch;
  w.textEnabled = false;
  return {true, nullptr};
}

std::pair<bool, std::shared_ptr<const platform::TextInput>> syncTextInput(Painter& w) {
  // 1-3: frozen while a menu takes the keys; the field asked for.
  if (w.captureMenuKeys && w.captureMenuKeys()) return {false, nullptr};
  if (!w.textInput) return disableTextInput(w);
  focusedField f = focusedTextField(w);
  const window::TextInputContext& ctx = f.context;
  std::shared_ptr<window::TextInput> field;
  if (!ctx.ID.IsZero() && !ctx.ReadOnly) field = w.textInput(ctx);

  // 4-5: a new field settles the old one; the state comes from the editor.
  if (w.activeEditor && w.textEnabled && field &&
      (field->Editor != w.activeEditor || (w.nativeText && ctx.ID != w.nativeText->Target))) {
    settleTextInput(w);
  } else if (w.activeEditor && w.textEnabled && !field) {
    settleTextInput(w);
  }
  if (field && field->Editor) {
    window::TextStateInto(*field->Editor, field->State, field->StateRevision);
  }

  // 6-7: held keys go to this field only when it is a terminal wanting
  // releases.
  if (w.keys->Len() > 0) w.keys->NoteTarget(ctx.ID, field && ctx.Terminal && field->KeyReleases);
  if (!field) return disableTextInput(w);

  // 8: the cut hook, once.
  if (field->CanCut && !w.canCut) {
    std::weak_ptr<Painter> weak = w.self;
    w.canCut = [weak] {
      auto self = weak.lock();
      return self ? canCutHook(*self) : true;
    };
  }

  // 9-11: rectangle, font and colour.
  gfx::Rect rect = field->Bounds;
  if (isZeroRect(rect)) {
    rect = ctx.TextBounds.Width > 0 && ctx.TextBounds.Height > 0 ? ctx.TextBounds : ctx.Bounds;
  }
  rect = animated(*w.canvas, f.hit, rect);
  float size = field->FontSize != 0 ? field->FontSize : ctx.FontSize;
  if (!(size > 0) || std::isinf(size)) size = 14;
  float weight = field->Weight != 0 ? field->Weight : ctx.FontWeight;
  gfx::Color color = isZeroColor(field->Color) ? ctx.TextColor : field->Color;
  gfx::Alignment alignment =
      field->Alignment != gfx::Alignment::kLeft ? field->Alignment : ctx.Alignment;
  if (!(rect.Width > 0) || !(rect.Height > 0) || framebuild::RoundPixel(rect.Width) == 0 ||
      framebuild::RoundPixel(rect.Height) == 0) {
    return disableTextInput(w);
  }

  // 12-15: cells, placement, alignment, fonts and layer.
  const bool cells = ctx.Terminal || ctx.TypeAhead;
  float cellWidth = 0, baseline = 0;
  if (cells) {
    cellWidth = w.canvas->MonoCellSize(field->MonoFace, size).Width;
    baseline = w.canvas->MonoBaseline(field->MonoFace, size, rect.Height);
  }
  const bool caretGeometry = f.placement != nullptr;
  const bool pointerPlacement = caretGeometry || (ctx.HideNativeOverlays && !cells);
  gfx::Alignment handed = gfx::Alignment::kLeft;
  if (!cells && !caretGeometry) {
    handed =
        platform::ResolveTextAlignment(alignment, field->State.Value, field->State.Selection.End);
  }
  uint16_t layer = w.frame->PlatformLayer(ctx.Layer);

  // 16: the description.
  // Built into a reused record and copied out only when it differs from
  // the one the backend has, so an unchanged field costs no allocation.
  // The callbacks are filled on the copy (the comparison skips them).
  static thread_local platform::TextInput scratch;
  platform::TextInput* in = &scratch;
  in->Target = ctx.ID;
  in->X = rect.X;
  in->Y = rect.Y;
  in->Width = rect.Width;
  in->Height = rect.Height;
  in->FontSize = size;
  in->Weight = weight;
  in->FontGeneration = w.canvas->FontGeneration();
  in->Alignment = handed;
  in->Layer = layer;
  in->Multiline = ctx.Multiline;
  in->Secure = ctx.Secure;
  in->Terminal = cells;
  in->AltSendsEscape = field->AltSendsEscape;
  in->DisableIME = field->DisableIME;
  in->MonoFace = field->MonoFace;
  in->CopyOverride = field->CopyOverride;
  in->CopyRectangular = field->CopyRectangular;
  in->KeyReleases = ctx.Terminal && field->KeyReleases;
  in->NavigationKeys = field->NavigationKeys || ctx.NavigationKeys;
  in->HideNativeOverlays = field->HideNativeOverlays || ctx.HideNativeOverlays;
  in->CellWidth = cellWidth;
  in->Baseline = baseline;
  in->PointerPlacement = pointerPlacement;
  in->Color = {color.Red, color.Green, color.Blue, color.Alpha};
  // The editor's text is the state's (synchronised above): its revision lets
  // the backend take the next answer's change alone.
  copyHandedOut(field->State, field->Editor, in->State);
  in->State.ValueRevision = field->Editor ? field->Editor->Revision() : 0;
  in->State.ValueDelta = {};
  in->Placed = false;
  in->CaretX = in->CaretY = in->CaretWidth = in->CaretHeight = 0;
  if (caretGeometry) {
    in->Placed = true;
    if (auto [caret, has] = f.placement->CaretBounds(); has) {
      caret = animated(*w.canvas, f.hit, caret);
      in->CaretX = caret.X;
      in->CaretY = caret.Y;
      in->CaretWidth = caret.Width;
      in->CaretHeight = caret.Height;
    }
  }

  // 17-19: the active field, the epoch and the answer.
  text::Editor* previousEditor = w.activeEditor;
  w.activeText = field;
  w.activeEditor = field->Editor;
  const platform::TextInput* old = w.nativeText.get();
  if (!w.textEnabled || !old || field->Editor != previousEditor || old->Target != in->Target ||
      old->Multiline != in->Multiline || old->Secure != in->Secure ||
      old->Terminal != in->Terminal || old->Placed != in->Placed ||
      old->PointerPlacement != in->PointerPlacement || old->DisableIME != in->DisableIME ||
      !sameHandedState(old->State, in->State)) {
    ++w.textEpoch;
  }
  if (w.textEnabled && old && samePlatformTextInput(*old, *in)) return {false, nullptr};
  auto made = std::make_shared<platform::TextInput>(*in);
  made->CopyText = w.clipboardText;
  made->CanCut = w.canCut;
  made->OnEvent = w.onTextEvent;
  w.nativeText = std::move(made);
  w.textEnabled = true;
  return {true, w.nativeText};
}

support::Result<platform::TextState> applyTextEvent(Painter& w, const platform::TextEvent& event) {
  // 1-2: the handler.
  w.tap->Cancel();
  std::shared_ptr<window::TextInput> field = w.activeText;
  if (!field) return support::Err(noActiveHandler());
  text::Editor* editor = w.activeEditor ? w.activeEditor : field->Editor;
  if (!editor && !field->OnEvent) return support::Err(noActiveHandler());

  // 3-4: the epoch and the field's form of the event.
  const uint64_t epoch = w.textEpoch;
  window::TextEvent e = window::windowTextEvent(event);
  bool composing = false;
  if (e.CompositionPhase != 0) {
    composing = editor ? editor->TentativeCompositionEnabled() : field->State.TentativeComposition;
  }
  const platform::TextState current = w.nativeText ? w.nativeText->State : platform::TextState{};
  const bool multiline = w.nativeText && w.nativeText->Multiline;
  const bool terminal = w.nativeText && w.nativeText->Terminal;
  const bool secure = w.nativeText && w.nativeText->Secure;

  // 5: a single-line field takes typed and pasted text on one line.
  const bool typedOrPasted =
      e.Kind == platform::TextEventKind::kType || e.Kind == platform::TextEventKind::kPaste;
  if (!multiline && !terminal && typedOrPasted && !e.Text.empty()) {
    std::string folded = text::SingleLine(e.Text);
    if (folded != e.Text) {
      e.Text = std::move(folded);
      e.Rectangular = false;
    }
    if (e.Text.empty() && !composing) return current;
  }

  // 6: the paste hook.
  if (field->Paste && !composing &&
      (e.Kind == platform::TextEventKind::kPasteEmpty ||
       (e.Kind == platform::TextEventKind::kPaste && !e.Text.empty()))) {
    if (field->Paste(e.Text)) {
      platform::TextState answer = current;
      answer.Redraw = true;
      return answer;
    }
  }

  // 7: new lines do nothing in a single-line field.
  if (!multiline && !terminal && !composing && e.Kind == platform::TextEventKind::kCommand &&
      (e.Command == platform::kTextCommandNewLine ||
       e.Command == platform::kTextCommandShiftNewLine)) {
    return current;
  }

  // 8: the edit.
  window::TextState next;
  if (editor) {
    std::string before = secure ? std::string(editor->String()) : std::string();
    e.Apply(*editor);
    if (secure && !editor->TentativeCompositionActive() && editor->String() != before) {
      editor->ClearHistory();
    }
    next = window::TextStateOf(*editor);
  } else {
    auto answered = field->OnEvent(e);
    if (!answered) return support::Err(answered.error());
    next = std::move(*answered);
  }

  // 9: a newer description wins.
  if (w.textEpoch != epoch) {
    platform::TextState answer;
    if (w.activeText && w.nativeText) answer = w.nativeText->State;
    answer.Redraw = true;
    return answer;
  }
  ++w.textEpoch;
  platform::TextState answer = window::platformTextState(next);
  if (editor) {
    // The editor's revision and delta let the backend take the change alone.
    answer.ValueRevision = editor->Revision();
    if (const text::TextDelta d = editor->LastDelta(); d.To == answer.ValueRevision) {
      answer.ValueDelta = d;
    }
  }
  next.Redraw = false;
  field->State = std::move(next);
  field->StateRevision = editor ? editor->Revision() : 0;
  if (w.nativeText) {
    auto updated = std::make_shared<platform::TextInput>(*w.nativeText);
    updated->State = answer;
    updated->State.Redraw = false;
    w.nativeText = std::move(updated);
  }
  return answer;
}

support::Result<platform::TextState> tracedTextEvent(Painter& w, const platform::TextEvent& event) {
  if (w.trace) {
    w.trace->Event(frametrace::Reason::Text, "text");
    w.trace->Note(frametrace::Reason::Text);
  }
  return applyTextEvent(w, event);
}

std::string copyTextHook(Painter& w) {
  std::shared_ptr<window::TextInput> field = w.activeText;
  if (!field || !field->CopyText) return {};
  const uint64_t epoch = w.textEpoch;
  const bool override_ = w.nativeText && w.nativeText->CopyOverride;
  const bool rectangular = w.nativeText && w.nativeText->CopyRectangular;
  std::string text = field->CopyText();
  const bool overrideNow = w.nativeText && w.nativeText->CopyOverride;
  const bool rectangularNow = w.nativeText && w.nativeText->CopyRectangular;
  if (w.activeText != field || w.textEpoch != epoch || overrideNow != override_ ||
      rectangularNow != rectangular) {
    return {};
  }
  return text;
}

bool canCutHook(Painter& w) {
  std::shared_ptr<window::TextInput> field = w.activeText;
  if (!field || !field->CanCut) return true;
  const uint64_t epoch = w.textEpoch;
  const platform::TextState noted = w.nativeText ? w.nativeText->State : platform::TextState{};
  const bool yes = field->CanCut();
  if (!yes || w.activeText != field || w.textEpoch != epoch) return false;
  const platform::TextState now = w.nativeText ? w.nativeText->State : platform::TextState{};
  if (now != noted) return false;
  return field->State.Value == noted.Value &&
         field->State.Selection.Start == noted.Selection.Start &&
         field->State.Selection.End == noted.Selection.End;
}

bool samePlatformTextInput(const platform::TextInput& a, const platform::TextInput& b) {
  return a.Target == b.Target && a.X == b.X && a.Y == b.Y && a.Width == b.Width &&
         a.Height == b.Height && a.FontSize == b.FontSize && a.Weight == b.Weight &&
         a.FontGeneration == b.FontGeneration && a.Alignment == b.Alignment && a.Layer == b.Layer &&
         a.Multiline == b.Multiline && a.Secure == b.Secure && a.Terminal == b.Terminal &&
         a.MonoFace == b.MonoFace && a.CopyOverride == b.CopyOverride &&
         a.CopyRectangular == b.CopyRectangular && a.CellWidth == b.CellWidth &&
         a.Baseline == b.Baseline && a.AltSendsEscape == b.AltSendsEscape &&
         a.KeyReleases == b.KeyReleases && a.DisableIME == b.DisableIME &&
         a.NavigationKeys == b.NavigationKeys && a.Placed == b.Placed && a.CaretX == b.CaretX &&
         a.CaretY == b.CaretY && a.CaretWidth == b.CaretWidth && a.CaretHeight == b.CaretHeight &&
         a.Color == b.Color && sameHandedState(a.State, b.State) &&
         a.HideNativeOverlays == b.HideNativeOverlays &&
         a.PointerPlacement == b.PointerPlacement;
}

bool readOnlyTextFocused(Painter& w) {
  focusedField f = focusedTextField(w);
  return !f.context.ID.IsZero() && f.context.ReadOnly;
}

void installTextHooks(painterHooks& hooks) {
  hooks.applyTextEvent = &applyTextEvent;
  hooks.copyText = &copyTextHook;
  hooks.syncTextInput = &syncTextInput;
  hooks.requestTextMenu = &requestTextMenu;
  hooks.placeCaret = &placeCaret;
}

}  // namespace nodra::app

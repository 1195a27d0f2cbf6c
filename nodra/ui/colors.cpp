/*
 * Paints color swatches and the color picker, and installs both as paint hooks. A picker pass
 * handles a trigger click first, then fills an options record from the state and look, paints the
 * trigger and any open panel, and last reads clicks on the panel's buttons. The picker state
 * carries the draft and the open flag from pass to pass, so a button that closes the panel does so
 * after this pass has painted it.
 */
#include <string_view>

#include "nodra/base/paint.h"
#include "nodra/components/color.h"
#include "nodra/ui/colors_internal.h"

namespace nodra::ui {

namespace {

// The trap scope's name in the parts' scope.
constexpr int64_t kTrapName = 8;

// The result views text or fallback without copying, so both must outlive it.
std::string_view orDefault(const std::string& text, std::string_view fallback) {
  return text.empty() ? fallback : std::string_view(text);
}

// The options one pass paints from; kept from pass to pass so that their
// strings keep their storage.
components::ColorPickerOptions& optionsScratch() {
  // One record serves every call on the thread, so a field that is not assigned again keeps its
  // value from an earlier pass.
  thread_local components::ColorPickerOptions options;
  return options;
}

}  // namespace

// While closed, only the trigger gets an ID. The parts take names 0 to 7, and kTrapName, 8, stays
// clear of them.
base::ColorPickerIDs ids(gfx::ID trigger, gfx::Scope parts, bool open) {
  base::ColorPickerIDs i;
  i.Trigger = trigger;
  if (!open || parts.IsZero()) return i;
  i.Saturation = parts.At(0);
  i.Hue = parts.At(1);
  i.Alpha = parts.At(2);
  i.Hex = parts.At(3);
  i.Clear = parts.At(4);
  i.Cancel = parts.At(5);
  i.Apply = parts.At(6);
  i.Dismiss = parts.At(7);
  return i;
}

void openPanel(base::ColorPickerState& state) {
  if (state.target == nullptr) return;
  gfx::Color from = *state.target;
  // A fully transparent target starts from the default draft. With showAlpha off, a target alpha
  // of 0.4 opens as 1.
  if (from.Alpha != 0) {
    if (!state.showAlpha) from.Alpha = 1;
  } else {
    from = kPickerDefaultDraft;
  }
  state.SetDraftValue(state.draft.WithColor(from));
  state.open = true;
}

void paintColorPickerPanel(base::ColorPickerState& s, const PickerTrigger& trigger, base::Frame& f,
                           gfx::ID triggerID, const PickerLook& look) {
  gfx::Canvas* c = trigger.Canvas;
  if (c == nullptr || s.target == nullptr) return;
  const gfx::Scope parts =
      triggerID.IsZero() ? gfx::Scope{} : c->Tree()->Sub(triggerID.scope, triggerID.name);

  // A click on the trigger toggles, and nothing else happens in its pass.
  if (c->Clicked(triggerID)) {
    if (s.open) {
      s.ClosePanel();
    } else {
      openPanel(s);
    }
    return;
  }
  // One-shot: the flag is cleared once focus is requested. A pass with a trigger click returns
  // earlier and leaves it set.
  if (s.restoreFocus) {
    c->RequestFocus(triggerID);
    s.restoreFocus = false;
  }

  static const base::ColorPickerLabels kNoLabels;
  const base::ColorPickerLabels& labels = look.Labels != nullptr ? *look.Labels : kNoLabels;
  components::ColorPickerOptions& o = optionsScratch();
  o.IDs = ids(triggerID, parts, s.open);
  o.Labels.Color.assign(labels.Color.empty() ? look.Label : std::string_view(labels.Color));
  o.Labels.Saturation.assign(labels.Saturation);
  o.Labels.Hue.assign(labels.Hue);
  o.Labels.Alpha.assign(labels.Alpha);
  o.Labels.Hex.assign(labels.Hex);
  o.Labels.Clear.assign(labels.Clear);
  o.Labels.Cancel.assign(labels.Cancel);
  o.Labels.Apply.assign(labels.Apply);
  o.Labels.InvalidColor.assign(labels.InvalidColor);
  // Open, the trigger shows the draft; closed, it shows the target's color.
  o.Value = s.open ? s.draft : s.draft.WithColor(*s.target);
  // A closed picker with a transparent target counts as empty whatever the look says.
  o.Empty = s.open || s.target->Alpha != 0 ? look.Empty : true;
  o.Open = s.open;
  o.Disabled = false;
  o.ShowAlpha = s.showAlpha;
  o.Live = s.live;
  o.Round = look.Round;
  o.Icon = look.Icon;
  o.Window = f.bounds;
  o.Layer = s.layer;
  // Cleared on each pass because the record persists; only an open, invalid panel sets it again
  // below.
  o.Error = {};
  o.SaturationValue = s.Summary;
  if (s.open) {
    // A live panel stays in the surrounding focus scope; otherwise it gets a scope of its own.
    o.TrapScope = s.live ? c->FocusScope() : parts.At(kTrapName);
    base::InputSnapshot& hex = o.Hex;
    hex.ID = o.IDs.Hex;
    hex.Label.assign(orDefault(labels.Hex, "Hex color"));
    hex.Value.assign(s.hexEditor.String());
    hex.Placeholder.assign("#3B82F6");
    hex.Invalid = s.invalid;
    hex.Focused = false;
    if (s.invalid) o.Error = orDefault(labels.InvalidColor, "Invalid color");
  }

  const components::ColorPicker picker =
      components::BeginColorPicker(c, trigger.Theme, trigger.Bounds, o);
  picker.PaintTrigger();
  if (s.open) s.layout = picker.PaintPanel();

  if (!s.open) return;
  if (c->Clicked(o.IDs.Dismiss) || c->Clicked(o.IDs.Cancel)) {
    s.ClosePanel();
  } else if (c->Clicked(o.IDs.Clear)) {
    *s.target = {0, 0, 0, 0};
    // Clear writes the target directly instead of going through ApplyDraft, so it sets the flag
    // here.
    s.applied = true;
    s.ClosePanel();
  } else if (c->Clicked(o.IDs.Apply)) {
    s.ApplyDraft();
  }
}

void paintSwatch(base::Frame& f, base::Node& node, gfx::Rect rect) {
  const base::extraRare& e = f.RareOf(node);
  // Disabling also removes the swatch from the tab order, whatever swatchSkipTab says.
  const bool disabled = (node.Flags & base::kFlagDisabled) != 0;
  components::BeginColorSwatch(f.Surface, f.Palette, node.ID, rect, e.swatchValue)
      .Label(f.TextOf(node).Label)
      .Selected(e.swatchChosen)
      .TabStop(!disabled && !e.swatchSkipTab)
      .Disabled(disabled)
      .Flush(e.swatchFlush)
      .Paint();
}

void installColorHooks() {
  base::PaintSwatchHook = paintSwatch;
  // The page runtime's look record carries nothing yet: the built-in look.
  base::PaintColorPickerHook = [](base::Frame& f, base::Node& node) {
    base::ColorPickerState* state = f.RareOf(node).picker;
    if (state == nullptr) return;
    paintColorPickerPanel(*state, {f.Surface, f.Palette, node.Rect}, f, node.ID, {});
  };
}

}  // namespace nodra::ui

// The installed colour painters: the swatch painter the page runtime hands
// each swatch node to, and the colour picker's painter, which draws the
// trigger chip and, while the state is open, its panel, and acts on the
// pass's clicks (the trigger toggles; Dismiss and Cancel close; Clear
// empties the target; OK applies the draft).
//
// Threading: user-interface thread only, inside a window's pass.
#pragma once

#include <string_view>

#include "nodra/base/color.h"
#include "nodra/base/frame.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/icon.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/theme.h"

namespace nodra::ui {

// One swatch node in rect: the body of PaintSwatchHook.
void paintSwatch(base::Frame& f, base::Node& node, gfx::Rect rect);
// Where the picker's trigger is drawn.
struct PickerTrigger {
  gfx::Canvas* Canvas = nullptr;
  gfx::Theme Theme;
  gfx::Rect Bounds;
};
// How a picker looks; Label names the chip when the labels leave it empty.
// Views must outlive the paint.
struct PickerLook {
  std::string_view Label;
  bool Round = false;
  gfx::Icon Icon;
  bool Empty = false;
  const base::ColorPickerLabels* Labels = nullptr;
};

// The colour a picker opens on when its target is transparent.
inline constexpr gfx::Color kPickerDefaultDraft{0.231f, 0.51f, 0.965f, 1};

// The picker's identities: the trigger's, and while open names 0 to 7 of
// the parts' scope (Saturation, Hue, Alpha, Hex, Clear, Cancel, Apply,
// Dismiss).
base::ColorPickerIDs ids(gfx::ID trigger, gfx::Scope parts, bool open);
// Opens the panel on the target's colour (its alpha only when shown), or on
// kPickerDefaultDraft when the target is transparent.
void openPanel(base::ColorPickerState& state);
// One picker of a bound state: the body of PaintColorPickerHook. The parts'
// scope is the one the trigger's identity opens.
void paintColorPickerPanel(base::ColorPickerState& state, const PickerTrigger& trigger,
                           base::Frame& f, gfx::ID triggerID, const PickerLook& look);
// Fills PaintSwatchHook and PaintColorPickerHook.
void installColorHooks();

}  // namespace nodra::ui

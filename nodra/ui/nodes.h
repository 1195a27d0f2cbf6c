// The bridge between the page runtime's node arena and the styled painters:
// the measurers and painters installed for the styled node kinds, the look
// hooks with their lookup order, the surface rectangle of switches and
// checkboxes and the text baseline of button-like controls.
//
// A measurer writes the node's preferred size (the frame's Work Pref) and
// nothing else; a painter ignores the rectangle it is given and paints the
// node's laid-out Rect. Shared measuring terms: b is the border width (0
// with the no-border flag), the paddings are the sums of the node's opposite
// sides, a line is the node's LineH when positive, else its font size plus 7.
//
// Threading: user-interface thread, inside the layout and paint passes of
// one frame. Nothing here allocates: declaration records and the theme are
// copied by value.
#pragma once

#include <concepts>
#include <utility>

#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/interaction.h"
#include "nodra/gfx/theme.h"
#include "nodra/style/style.h"

namespace nodra::ui {

// ---- Measurers ----

// Kind 8: (2b + horizontal padding, line + 2b + vertical padding); a text
// field (the runtime paints its surface) takes its width from layout alone
// and at least ControlHeight of height.
void measureInputNode(base::Frame& f, base::Node& node);
// Kind 9: (0, ControlHeight); 64 high when the group is multi-line.
void measureInputGroupNode(base::Frame& f, base::Node& node);
// Kind 10: a text area; a text field at least 64 high, and with a line
// limit and a laid-out width as high as its rows up to the limit.
void measureTextareaNode(base::Frame& f, base::Node& node);
// Kind 11: 8 plus each option's label width (FontSizeM, weight 0.15) + 28,
// ControlHeight high.
void measureSegmentedNode(base::Frame& f, base::Node& node);
// Kind 14: MeasureWidget of the frame (the select measurer hook).
void measureWidgetNode(base::Frame& f, base::Node& node);
// Kind 17: the declared thickness (8 when not positive) across the parent's
// main axis: (0, t) in a column, (t, 0) in a row or without a parent.
void measureSplitterNode(base::Frame& f, base::Node& node);

// ---- Painters ----

// The painters of kinds 8, 9 and 10 hand the node's declaration, adjusted
// by the node, to the family's content painter, which the installer binds:
//   input       content(canvas, Rect, content rectangle, theme, InputSnapshot)
//   input group content(canvas, Rect, theme, InputGroupSnapshot)
//   text area   content(canvas, Rect, content rectangle, theme, TextareaSnapshot)
// A declaration the node adjusts is copied into a scratch record kept per
// thread, so a warm paint allocates nothing; one it leaves as it is (the
// common case) is handed over in place.

// The input's declaration as the node paints it: disabled by the node's
// flag (no caret when disabled or read-only), its end alignment, font size,
// weight, colour and monospace face.
void adjustInput(const base::Frame& f, const base::Node& node, base::InputSnapshot& s);
// Whether adjustInput could change s: when not, the painter reads the
// declaration itself rather than a copy.
bool inputAdjusts(const base::Frame& f, const base::Node& node, const base::InputSnapshot& s);

// Kind 8: an input with field addons goes to the frame's addons step
// instead of the content painter.
template <class Content>
void paintInputControl(base::Frame& f, base::Node& node, const Content& content) {
  static thread_local base::InputSnapshot adjusted;
  const base::Widgets& w = base::WidgetsOf(f);
  const base::InputSnapshot& declared = w.inputs[static_cast<size_t>(f.TextOf(node).Aux)];
  const base::InputSnapshot* shown = &declared;
  if (inputAdjusts(f, node, declared)) {
    adjusted = declared;
    adjustInput(f, node, adjusted);
    shown = &adjusted;
  }
  const base::InputSnapshot& s = *shown;
  if (const int32_t addons = f.RareOf(node).addons; addons != 0 && f.PaintAddonsFn) {
    f.PaintAddonsFn(f, node, s, &f.addons[static_cast<size_t>(addons - 1)]);
    return;
  }
  content(*f.Surface, node.Rect, f.ContentRect(node), f.Palette, s);
}

// Kind 9.
template <class Content>
void paintInputGroupControl(base::Frame& f, base::Node& node, const Content& content) {
  const base::Widgets& w = base::WidgetsOf(f);
  content(*f.Surface, node.Rect, f.Palette, w.groups[static_cast<size_t>(f.TextOf(node).Aux)]);
}

// Kind 10's step before its content painter: a wrapping area (a line limit
// and a layout) whose width changed since the layout's last box width asks
// the page for one more pass, then takes the node's width, so that its
// measured height settles on the second pass.
void settleTextareaWidth(base::Frame& f, base::Node& node);
// The text area's declaration as the node paints it: disabled by the
// node's flag (no caret when disabled or read-only), its font size and
// weight.
void adjustTextarea(const base::Frame& f, const base::Node& node, base::TextareaSnapshot& s);

// Kind 10: in the frame's theme with the node's colour as foreground when
// it sets one.
template <class Content>
void paintTextareaControl(base::Frame& f, base::Node& node, const Content& content) {
  static thread_local base::TextareaSnapshot s;
  const base::Widgets& w = base::WidgetsOf(f);
  s = w.textareas[static_cast<size_t>(f.TextOf(node).Aux)];
  adjustTextarea(f, node, s);
  settleTextareaWidth(f, node);
  gfx::Theme theme = f.Palette;
  if ((node.Flags & base::kFlagColorSet) != 0) theme.Foreground = f.TextOf(node).Color;
  content(*f.Surface, node.Rect, f.ContentRect(node), theme, s);
}
// The kind painters of 8, 9 and 10 bound to the styled content painters:
// PaintInputContent, PaintInputGroup and PaintTextareaContent.
void paintInputNode(base::Frame& f, base::Node& node, gfx::Rect rect);
void paintInputGroupNode(base::Frame& f, base::Node& node, gfx::Rect rect);
void paintTextareaNode(base::Frame& f, base::Node& node, gfx::Rect rect);
// The addons hook: an input's start slot, its text between the slots and
// its end slot, disabled with the node or the declaration. The runtime
// paints the field's surface.
void paintAddons(base::Frame& f, base::Node& node, const base::InputSnapshot& s,
                 base::FieldAddons* addons);
// Kind 14: PaintWidget of the frame (the select painter hook).
void paintWidgetControl(base::Frame& f, base::Node& node, gfx::Rect rect);
// Kind 17: PaintSplitter of the frame.
void paintSplitterControl(base::Frame& f, base::Node& node, gfx::Rect rect);

// ---- Looks ----
//
// Each look is the element's own recipe when it has one (buttons), else the
// page's Styles entry, else the built-in recipe, called with the theme, the
// node's variant (buttons and badges) and the state; the result comes back
// unchanged. The built-in recipe is the caller's: the installer binds the
// family's own.

template <class Builtin>
requires std::invocable<const Builtin&, const gfx::Theme&, style::Variant, gfx::State>
    style::ButtonLook frameButtonLook(base::Frame& f, base::Node& node, const gfx::Theme& theme,
                                      gfx::State state, const Builtin& builtin) {
  const style::Variant variant = f.TextOf(node).Variant;
  if (const base::ButtonRecipe& own = f.RichOf(node).buttonRecipe) {
    return own(theme, variant, state);
  }
  if (f.styles != nullptr && f.styles->Button) return f.styles->Button(theme, variant, state);
  return builtin(theme, variant, state);
}

// The radius of frameButtonLook's look at rest: the element's or the page's
// recipe asked with the zero state, else the built-in recipe's radius
// (builtinRadius), without working out a whole look for it.
template <class BuiltinRadius>
requires std::invocable<const BuiltinRadius&, const gfx::Theme&>
float frameButtonRadius(base::Frame& f, base::Node& node, const gfx::Theme& theme,
                        const BuiltinRadius& builtinRadius) {
  const style::Variant variant = f.TextOf(node).Variant;
  if (const base::ButtonRecipe& own = f.RichOf(node).buttonRecipe) {
    return own(theme, variant, {}).Radius;
  }
  if (f.styles != nullptr && f.styles->Button) return f.styles->Button(theme, variant, {}).Radius;
  return builtinRadius(theme);
}

template <class Builtin>
requires std::invocable<const Builtin&, const gfx::Theme&, style::Variant, gfx::State>
    style::ButtonLook frameBadgeLook(base::Frame& f, base::Node& node, const gfx::Theme& theme,
                                     gfx::State state, const Builtin& builtin) {
  const style::Variant variant = f.TextOf(node).Variant;
  if (f.styles != nullptr && f.styles->Badge) return f.styles->Badge(theme, variant, state);
  return builtin(theme, variant, state);
}

template <class Builtin>
requires std::invocable<const Builtin&, const gfx::Theme&, gfx::State, float> style::SwitchLook
frameSwitchLook(base::Frame& f, base::Node&, const gfx::Theme& theme, float progress,
                gfx::State state, const Builtin& builtin) {
  if (f.styles != nullptr && f.styles->Switch) return f.styles->Switch(theme, state, progress);
  return builtin(theme, state, progress);
}

template <class Builtin>
requires std::invocable<const Builtin&, const gfx::Theme&, gfx::State> style::TextEntryLook
frameTextEntryLook(base::Frame& f, const gfx::Theme& theme, gfx::State state,
                   const Builtin& builtin) {
  if (f.styles != nullptr && f.styles->TextEntry) return f.styles->TextEntry(theme, state);
  return builtin(theme, state);
}

// ---- Surfaces and baselines ----

// Where the runtime paints the surface of a node it paints itself: the
// checkbox and switch surfaces for checkboxes and switches, the node's Rect
// for every other kind.
gfx::Rect controlSurfaceRect(base::Frame& f, base::Node& node);
// A box 14 x ControlHeight / 32 (or the fixed size requests), centred
// vertically; at the node's left edge when it has caption text, else
// centred.
gfx::Rect checkboxSurfaceRect(base::Frame& f, base::Node& node);
// The y offset from the node's top of a button-like control's text
// baseline: floor(row x 0.5 + s x font x 0.378 + 0.000001) / s, with s the
// canvas pixel scale (2 when not positive) and row = ceil(height x s).
float controlBaseline(base::Frame& f, base::Node& node);

}  // namespace nodra::ui

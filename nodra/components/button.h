// Buttons: the built-in look, the surface (shadow, ring, fill and border),
// the content (label, icon or spinner, underline) and the stand-alone Button
// value that paints a whole button with its hit region.
//
// Painters keep no state: every call takes the canvas, the theme by value or
// reference and the values to draw, and records onto the canvas. A null
// canvas or an empty rectangle draws nothing. Views returned by a painter
// point into its arguments and live as long as they do.
//
// Units: logical pixels. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/icon.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/interaction.h"
#include "nodra/gfx/theme.h"
#include "nodra/style/style.h"

namespace nodra::components {

// An element's own button look: theme, variant and state to look.
using ButtonRecipeFn =
    std::function<style::ButtonLook(const gfx::Theme&, style::Variant, gfx::State)>;

// Draws a spinner instead of a button's icon: canvas, theme, phase 0-7, and
// the square (x, y, width, height) in a colour.
using SpinnerPainter = void (*)(gfx::Canvas&, const gfx::Theme&, uint8_t phase, float x, float y,
                                float width, float height, gfx::Color colour);

// What the content painter draws. Label views the caller's text.
struct ButtonContent {
  std::string_view Label;
  gfx::Icon Icon;
  gfx::IconTransform IconTransform;
  float FontSize = 0;
  float Weight = 0;
  gfx::Color Color;
  float Gap = 0;     // between icon and label
  float Height = 0;  // the control height that sizes the icon
  bool IconOnly = false;
  bool Underline = false;
  SpinnerPainter Spinner = nullptr;  // drawn instead of the icon when set
  uint8_t Phase = 0;
  const gfx::Theme* Theme = nullptr;  // handed to the spinner; must be set with one
  // The label's width at FontSize and Weight when the caller measured it
  // already (the canvas's TextWidthWeight), so that it is not measured
  // again; negative: measured here.
  float LabelWidth = -1;
};

// Whether an icon draws anything: it has path commands or layers.
inline bool HasIcon(const gfx::Icon& icon) {
  return !icon.Commands.empty() || !icon.Layers.empty();
}

// The built-in recipe: buttonRecipe of style.
style::ButtonLook ButtonRecipe(const gfx::Theme& theme, style::Variant variant, gfx::State state);

// Shadow, ring, then the filled (and bordered) surface of a look.
void PaintButtonSurface(gfx::Canvas* canvas, gfx::Rect rect, const gfx::Theme& theme,
                        const style::ButtonLook& look);

// A bordered rounded box: on a translucent window background a fill and then
// an outline; otherwise one bordered box whose border and fill are composited
// over the background.
void paintBorderedWidth(gfx::Canvas& canvas, gfx::Rect rect, float radius, float width,
                        gfx::Color border, gfx::Color fill, const gfx::Theme& theme);

// The icon (or spinner) and label centred together in rect. Answers the
// label when the content is icon-only (it is not drawn: it serves as the
// accessible hint), else the empty view.
std::string_view PaintButtonContent(gfx::Canvas* canvas, gfx::Rect rect,
                                    const ButtonContent& content);

// A label centred in rect; underlined by a 1-pixel bar as wide as the text
// (at most the rectangle) at 0.6 font sizes below the middle. width is the
// text's width at size and weight when the caller has it (negative:
// measured here).
void paintButtonLabel(gfx::Canvas& canvas, std::string_view text, gfx::Rect rect, float size,
                      float weight, gfx::Color colour, bool underline, float width = -1);

// A whole button painted by itself (the colour picker's buttons). A zero ID
// records no hit region.
struct Button {
  gfx::Canvas* Canvas = nullptr;
  gfx::Theme Theme;
  gfx::ID ID;
  gfx::Rect Rect;
  bool Hovered = false, Pressed = false, FocusVisible = false, Invalid = false;
  style::Size Size = style::Size::kDefault;
  gfx::Icon Icon;
  gfx::IconTransform IconTransform;
  float Height = 0;    // above 0: replaces the size's height
  float FontSize = 0;  // above 0: replaces the size's font
  bool Disabled = false;
  ButtonRecipeFn Recipe;  // replaces the built-in look when set

  // The button's box: icon-only, height, padding and font. Without a height
  // of its own a text button is at least its font plus 7 high.
  style::ButtonBox geometry() const;
  // Paints the button with its label in a variant; answers the canvas and
  // the ID it painted with.
  std::pair<gfx::Canvas*, gfx::ID> paint(std::string_view label, style::Variant variant) const;
};

}  // namespace nodra::components

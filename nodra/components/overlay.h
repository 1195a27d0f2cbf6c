// The overlay toolkit every floating surface shares (menus and their
// submenus, dialogs, popovers, tooltips, the select list): where an overlay
// goes beside its anchor, the point it grows from, how it enters, the
// standard popup panel, the identity it animates under and short wrapped
// paragraphs.
//
// Sides: 0 below the anchor, 1 above, 2 to the right (after), 3 to the left
// (before). Alignment along the anchor's edge: 1 start (left edge for sides 0
// and 1, top edge for 2 and 3), 2 end, anything else centred. These numbers
// are this toolkit's own, not the page runtime's Align.
//
// Everything here is a function of its arguments plus drawing calls on the
// canvas; nothing keeps state. Units: logical pixels; durations nanoseconds.
// Threading: user-interface thread only (the canvas's).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/presence.h"
#include "nodra/gfx/primitives.h"
#include "nodra/gfx/text_style.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {

inline constexpr uint8_t kSideBelow = 0;
inline constexpr uint8_t kSideAbove = 1;
inline constexpr uint8_t kSideRight = 2;
inline constexpr uint8_t kSideLeft = 3;

inline constexpr uint8_t kAlignStart = 1;
inline constexpr uint8_t kAlignEnd = 2;
inline constexpr uint8_t kAlignCenter = 0;

// The enter motion of menus and popovers.
inline constexpr int64_t kPopupDuration = 100'000'000;

// Where PlaceOverlay put an overlay: the side it ended on (callers slide and
// pivot from it) and its rectangle.
struct OverlayPlace {
  uint8_t Side = kSideBelow;
  gfx::Rect Rect;
  bool operator==(const OverlayPlace&) const = default;
};

// The overlay beside its anchor: the side asked for (or its opposite when
// that overflows the bounds less), shrunk to the room there when fit is set,
// and finally kept inside bounds by margin.
OverlayPlace PlaceOverlay(uint8_t side, uint8_t align, bool fit, gfx::Rect anchor, float width,
                          float height, gfx::Rect bounds, float gap, float alignOffset,
                          float margin);

// The allowed box of PlaceOverlay: bounds inset by margin on every side
// (its right and bottom edges may lie before its left and top).
struct overlayBox {
  float left = 0, top = 0, right = 0, bottom = 0;
};
overlayBox overlayBoxOf(gfx::Rect bounds, float margin);
// The rectangle on one side of the anchor, unchecked.
gfx::Rect overlayBeside(uint8_t side, uint8_t align, gfx::Rect anchor, float width, float height,
                        float gap, float alignOffset);
// A size cut to the box.
gfx::Size overlayClamp(float width, float height, const overlayBox& box);
// How far r passes the box edge facing away from the anchor on that side.
float overlayOverflow(uint8_t side, gfx::Rect r, const overlayBox& box);
// 0 and 1 swap, 2 and 3 swap; other values stay.
uint8_t overlayOpposite(uint8_t side);

// The point a popup on that side of its anchor grows from: on the popup's
// edge facing the anchor, across from the anchor's centre (the middle of that
// edge for an anchor of no size).
gfx::Point popupPivot(uint8_t side, gfx::Rect popup, gfx::Rect anchor);

// The enter of a popup the page runtime laid out: above or below its anchor
// only (a popup beside its anchor still slides vertically).
struct PopupEnter {
  gfx::Presence Presence;
  gfx::Point Pivot;
};
PopupEnter PopupMotion(gfx::Rect popup, gfx::Rect anchor, const gfx::Theme& theme);
// 1 (above) when the anchor's vertical centre is at or below the popup's
// bottom, else 0.
uint8_t popupSideOf(gfx::Rect popup, gfx::Rect anchor);

// Presences; each is the zero presence (no animation) while the theme's
// Transition.Duration is 0 or less.
// A fade with an 8 px slide from the anchor's direction.
gfx::Presence popupPresence(uint8_t side, int64_t duration, const gfx::Theme& theme);
// A 100 ms fade alone; scrimPresence is the same for a dialog's scrim.
gfx::Presence fadePresence(const gfx::Theme& theme);
gfx::Presence scrimPresence(const gfx::Theme& theme);

// The first identity (in the order given) with a non-zero scope, else zero.
gfx::ID overlayKey(std::initializer_list<gfx::ID> ids);

// The look of a floating panel.
struct panelLook {
  gfx::Color fill, border;
  float radius = 0;
  gfx::ShadowLevel shadow = gfx::ShadowLevel::kNone;
};

// One panel: the elevation shadow of the level at full strength (none for
// level 0), then the fill inside a 1 px border.
void paintPanel(gfx::Canvas& canvas, gfx::ShadowLevel shadow, gfx::Rect rect, gfx::Color fill,
                gfx::Color border, float radius);
// The standard popup look: Popover inside Border at RadiusPopup (no shadow;
// the caller gives the elevation).
panelLook popupRecipe(const gfx::Theme& theme);
void paintPopupSurface(gfx::Canvas& canvas, const gfx::Theme& theme, gfx::ShadowLevel shadow,
                       gfx::Rect rect);

// Paragraphs of dialogs and popovers.
inline constexpr size_t kOverlayLines = 8;
using OverlayLines = std::array<std::string, kOverlayLines>;
// The text wrapped to width at size and weight into at most 8 lines, held
// in the caller's buffer (the view lives as long as it does and its next
// use). Empty text: no lines; no canvas or a width of 0 or less: one line.
std::span<const std::string> overlayWrap(gfx::Canvas* canvas, OverlayLines& buffer,
                                         std::string_view text, float size, float weight,
                                         float width);
// Draws line i at y + i × lineHeight; returns lines × lineHeight.
float overlayParagraph(gfx::Canvas& canvas, std::span<const std::string> lines,
                       const gfx::TextStyle& style, bool centred, float x, float y, float width,
                       float lineHeight);
// A text line's height at a size: size + 7.
inline float overlayLineHeight(float size) { return size + 7; }

}  // namespace nodra::components

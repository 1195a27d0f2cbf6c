// The modal dialog: a centred panel over a dimmed window, with a title, an
// optional wrapped description, an optional close button in the top-right
// corner, a body and a footer row for buttons. Dialog owns the geometry
// (layout) and the painting around the caller's content (Begin, End); it
// keeps nothing between passes itself: the fades live in the canvas's
// presence records under the dialog's presence identity (slot 0 the scrim,
// slot 1 the panel), the trap, escape target and initial focus are set each
// pass, and what its caller keeps for it from pass to pass (a DialogWrap, a
// DialogPainted) is only taken while it holds what the dialog would make.
//
// Units: logical pixels. Threading: user-interface thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "nodra/base/frame.h"
#include "nodra/components/overlay.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/kept.h"
#include "nodra/gfx/presence.h"
#include "nodra/gfx/theme.h"
#include "nodra/style/style.h"

namespace nodra::components {

inline constexpr float kDialogWidth = 448;
inline constexpr float kDialogHeight = 192;
// What a dialog keeps clear of the window's edges, in both directions.
inline constexpr float kDialogInset = 32;

// The rectangles of the last layout, in window coordinates.
struct DialogLayout {
  gfx::Rect Panel, Header, Body, Footer, Close;
  bool operator==(const DialogLayout&) const = default;
};

// A description as wrapped earlier (by the framer's layout in this pass or
// an earlier one), for a layout to take in place of wrapping it again while
// it holds the same text at the same width and size, measured alike: the
// wrap is long code that the passes around it push out of the caches.
struct DialogWrap {
  const gfx::Canvas* canvas = nullptr;
  std::string text;  // what was wrapped
  float width = -1;  // at what width
  float size = 0;    // in what font size
  // The canvas's text measure then: its engine, font generation and scale.
  const gfx::TextEngine* engine = nullptr;
  uint32_t fonts = 0;
  float scale = 0;
  size_t count = 0;
  OverlayLines lines;
};

// What the chrome reads of the theme (the scrim, the panel, title,
// description and close button).
struct DialogLook {
  gfx::Color Backdrop, Popover, Border, Foreground, Muted, Accent, AccentForeground;
  float RadiusSurface = 0, RadiusControl = 0, FontSize = 0, PadSurface = 0, ControlHeight = 0;
  float TitleSize = 0, TitleHeight = 0, TitleGap = 0;
};

// What Begin paints from besides the title and the description, compared
// as bytes: no padding between the fields.
struct DialogPaintKey {
  const gfx::Canvas* canvas = nullptr;
  const gfx::TextEngine* engine = nullptr;  // the canvas's text measure
  gfx::Rect bounds;
  DialogLayout laidOut;
  DialogLook look;
  gfx::ID dismiss, close;
  uint32_t fonts = 0;
  float scale = 0;
  uint32_t flags = 0;  // 1 disabled, 2 without the close button
  uint32_t spare = 0;  // up to the record's alignment, so that no byte is padding
};
static_assert(sizeof(DialogPaintKey) == 2 * sizeof(void*) + sizeof(gfx::Rect) +
                                            sizeof(DialogLayout) + sizeof(DialogLook) +
                                            2 * sizeof(gfx::ID) + 4 * sizeof(uint32_t));

// What Begin painted in an earlier pass, kept by its caller from pass to
// pass, for Begin to take again (Canvas::RepeatPainted) while it would
// paint the same: the scrim's fill inside its presence, the dismiss
// region, and the panel with its title, description, close button and
// regions inside the panel's presence; and what those were painted from.
struct DialogPainted {
  gfx::PaintStamp scrimFrom, scrimTo, dismissFrom, dismissTo, panelFrom, panelTo;
  DialogPaintKey key;
  std::string title, description;
  uint32_t taken = 0;  // pieces taken again so far (tests read it)
};

struct Dialog {
  gfx::Canvas* Canvas = nullptr;
  // Lent by BeginDialog for the pass (a copy is several hundred bytes a pass);
  // none: the zero theme.
  const gfx::Theme* Theme = nullptr;
  gfx::Rect Bounds;  // the area the dialog covers, normally the window
  uint16_t Layer = 0;
  gfx::ID Scope;                // focus scope, trapped at End; zero for none
  gfx::ID DismissID;            // the scrim's region, first escape target
  gfx::ID CloseID;              // the close button's region; zero: no region
  gfx::ID InitialFocusID;       // focused when the dialog opens
  float Width = 0, Height = 0;  // 0 or less: 448 and (without HasBody) 192
  bool HasBody = false;         // the height follows header, body and footer
  float BodyHeight = 0;
  style::Size ButtonSize = style::Size::kDefault;  // the footer's buttons
  base::DialogHeader Header;
  bool disabled = false;
  bool noClose = false;
  DialogLayout laidOut;
  // A wrap layout may take when it holds the same text at the same width
  // and size on the same canvas, measured alike; null: layout wraps.
  const DialogWrap* Wrapped = nullptr;
  // Where Begin keeps what it painted for the next pass to take again;
  // null: it paints every piece.
  DialogPainted* Painted = nullptr;

  Dialog Disabled() const;
  Dialog WithoutCloseButton() const;

  // Paints the scrim, the panel, the title, the description and the close
  // button, and computes the layout; the caller then paints the body and
  // footer and calls End.
  void Begin(std::string_view title, std::string_view description);
  void End();
  const DialogLayout& Layout() const { return laidOut; }

  // Fills laidOut; answers the wrapped description (at most 8 lines, held in
  // buffer).
  std::span<const std::string> layout(std::string_view description, OverlayLines& buffer);
  // The same, taking the wrap w holds when it may (see Wrapped), else
  // wrapping into w for a later layout to take.
  std::span<const std::string> layoutInto(std::string_view description, DialogWrap& w);
  // The centred panel of that width for a header of that height.
  gfx::Rect contentBounds(float panelWidth, float headerHeight) const;
  void paintClose(gfx::Rect box);
  // PadSurface + GapItem: the panel's padding.
  float pad() const;
  float footerHeight() const;

 private:
  const gfx::Theme& theme_() const;
  bool open() const;
  // Whether w holds the description wrapped at that width as this dialog
  // would wrap it.
  bool holds(const DialogWrap& w, std::string_view description, float wrapAt) const;
  // What Begin would paint from now, besides the title and description.
  DialogPaintKey paintKey() const;
  void paintPanel_(std::string_view title, std::span<const std::string> lines);
  bool pushedScope_ = false;
};

// A dialog over bounds, on the canvas, in the theme, which it is lent: the
// theme outlives the dialog (a temporary one is refused).
Dialog BeginDialog(gfx::Canvas* canvas, const gfx::Theme& theme, gfx::Rect bounds);
Dialog BeginDialog(gfx::Canvas* canvas, gfx::Theme&& theme, gfx::Rect bounds) = delete;

// The cross icon of that size centred in box.
void paintCross(gfx::Canvas& canvas, gfx::Rect box, float size, gfx::Color colour);
// The dialog's initial focus: the ring shows at once only when the target
// is an enabled button of the current focus scope.
void setDialogInitialFocus(gfx::Canvas& canvas, gfx::ID id);
// The dimmed backdrop a dialog draws over its bounds: black at 0.5 in a
// dark theme, 0.4 in a light one (fading in under the dialog's presence
// slot 0).
// The dimmed backdrop over bounds: black at 0.5 in a dark theme, 0.4 in a
// light one, fading in under key's slot 0.
void beginScrim(gfx::Canvas& canvas, gfx::ID key, const gfx::Presence& presence, gfx::Rect bounds,
                const gfx::Theme& theme);
gfx::Color overlayBackdrop(const gfx::Theme& theme);
// The close button's hover square in its box.
gfx::Rect closeFillBounds(gfx::Rect box, const gfx::Metrics& m);

}  // namespace nodra::components

// Small marks shared by several controls: the loading spinner, key caps (the
// shortcut keys at the right of menu rows), the check mark and the sized
// chevron.
//
// Painters keep no state; the spinner's eight spoke icons and the check mark
// are made once per process and only read afterwards. A null canvas or an
// empty rectangle draws nothing. Units: logical pixels. User-interface
// thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/icon.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {

// What a spinner drew: its square, the phase modulo 8 and its accessible
// name "Loading"; all zero and an empty name when nothing was drawn.
struct SpinnerPainted {
  gfx::Rect Square;
  uint8_t Phase = 0;
  std::string_view Name;
};

// Eight spokes clockwise from the top in a square of min(16, width, height)
// centred in rect, stroked size ÷ 8 wide in the theme's Foreground; the spoke
// at the phase is opaque and each one behind it 10% fainter.
SpinnerPainted PaintSpinner(gfx::Canvas* canvas, uint8_t phase, gfx::Rect rect,
                            const gfx::Theme& theme);
// The same spinner in a colour of the caller's: painters that tint it (a
// button's or a switch's) pass the tint rather than a copy of the theme.
SpinnerPainted PaintSpinner(gfx::Canvas* canvas, uint8_t phase, gfx::Rect rect,
                            gfx::Color colour);

// The spoke icons (16 × 16 view box, one straight stroke each), in order.
std::span<const gfx::Icon, 8> spinnerSpokePaths();

// A key cap at rect's corner: a given width or height above 0 is used, else
// the cap is 9 + FontSizeS high and at least that wide, 8 wider than its
// text. Answers the cap's rectangle.
gfx::Rect Kbd(gfx::Canvas* canvas, std::string_view text, gfx::Rect rect, const gfx::Theme& theme);

// Key caps added left to right, 4 apart.
struct KbdGroup {
  gfx::Canvas* Canvas = nullptr;
  gfx::Theme Theme;
  float X = 0, Y = 0;  // where the next cap goes
  float Height = 0;

  void Add(std::string_view text);
};
KbdGroup BeginKbdGroup(gfx::Canvas* canvas, const gfx::Theme& theme, float x, float y,
                       float height);

// The key caps of a menu row: a font one below FontSizeS (at least 10), caps
// 6 higher than it. menuKeysWidth is their width with the gaps.
gfx::Theme menuKbdTheme(const gfx::Theme& theme);
float menuKbdHeight(const gfx::Theme& theme);
float menuKeysWidth(gfx::Canvas* canvas, std::span<const std::string> keys,
                    const gfx::Theme& theme);
// The same, keeping the widths of the first caps' texts in `widths` (as many
// as it holds, the rest 0) for paintMenuKeys, so that a row measures each
// cap once.
float menuKeysWidth(gfx::Canvas* canvas, std::span<const std::string> keys, const gfx::Theme& theme,
                    std::span<float> widths);
// The caps vertically centred in rect from its left edge; disabled caps at
// half alpha.
void paintMenuKeys(gfx::Canvas* canvas, std::span<const std::string> keys, bool disabled,
                   gfx::Rect rect, const gfx::Theme& theme);
// The same with the text widths menuKeysWidth kept (a cap past them is
// measured).
void paintMenuKeys(gfx::Canvas* canvas, std::span<const std::string> keys, bool disabled,
                   gfx::Rect rect, const gfx::Theme& theme, std::span<const float> widths);

// The check mark icon (view box 24, stroke 2, round caps and joins).
const gfx::Icon& checkIcon();
// The check mark, or a given chevron icon, in a square of side size centred
// in rect.
void paintCheck(gfx::Canvas* canvas, gfx::Rect rect, float size, gfx::Color colour);
void paintChevronSized(gfx::Canvas* canvas, const gfx::Icon& chevron, gfx::Rect rect, float size,
                       gfx::Color colour);

}  // namespace nodra::components

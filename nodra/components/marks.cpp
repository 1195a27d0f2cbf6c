/*
 * Draws spinners, key caps, check marks and chevrons on a canvas lent by the caller. Spinners and
 * check marks use icons that are built on first use and then shared. Key caps all end in paintCap,
 * which is handed the label's width so that a label need not be measured twice. For a menu row,
 * menuKeysWidth measures the caps for layout and can keep the text widths, and paintMenuKeys then
 * draws from them, so the two must agree on font, padding and gaps.
 */
#include "nodra/components/marks.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "nodra/components/internal.h"

namespace nodra::components {
namespace {

constexpr float kDiagonal = 0.7071f;  // 1 / sqrt(2) as a float

// Each icon refers to the commands beside it and does not own them, so a copy of this struct would
// still point into the original. That is why spokes() hands out a reference to one static set.
struct spokeSet {
  std::array<std::array<gfx::PathCommand, 2>, 8> commands;
  std::array<gfx::Icon, 8> icons;
};

const spokeSet& spokes() {
  static std::once_flag once;
  static spokeSet set;
  std::call_once(once, [] {
    // Clockwise from the top, with y growing downwards. PaintSpinner's fading relies on this
    // order.
    constexpr std::array<gfx::Point, 8> kDirections{{{0, -1},
                                                     {kDiagonal, -kDiagonal},
                                                     {1, 0},
                                                     {kDiagonal, kDiagonal},
                                                     {0, 1},
                                                     {-kDiagonal, kDiagonal},
                                                     {-1, 0},
                                                     {-kDiagonal, -kDiagonal}}};
    for (size_t i = 0; i < 8; ++i) {
      const gfx::Point d = kDirections[i];
      // Each spoke runs from 4 to 7 units out from the centre (8, 8): the top one goes from (8, 4)
      // to (8, 1). Its round cap adds half the stroke, 1 unit, and so just reaches the edge of the
      // view box.
      set.commands[i][0] = {gfx::PathCommandKind::kMove, {8 + 4 * d.X, 8 + 4 * d.Y}, {}, {}};
      set.commands[i][1] = {gfx::PathCommandKind::kLine, {8 + 7 * d.X, 8 + 7 * d.Y}, {}, {}};
      gfx::Icon& icon = set.icons[i];
      icon.ViewBox = 16;
      icon.Stroke = 2;
      icon.Cap = gfx::StrokeCap::kRound;
      icon.Commands = set.commands[i];
    }
  });
  return set;
}

// An open path in a 24-unit box, from the upper right down to the corner and up to the left. It
// has static storage because checkIcon() keeps referring to it.
constexpr std::array<gfx::PathCommand, 3> kCheckPath{{
    {gfx::PathCommandKind::kMove, {20, 6.5f}, {}, {}},
    {gfx::PathCommandKind::kLine, {9, 17.5f}, {}, {}},
    {gfx::PathCommandKind::kLine, {4, 12.5f}, {}, {}},
}};

// Used for both measuring and drawing a label; with different weights the centring worked out from
// the measured width would be off.
constexpr float kKbdWeight = 0.15f;

gfx::Rect centredSquare(gfx::Rect rect, float size) {
  return {rect.X + (rect.Width - size) / 2, rect.Y + (rect.Height - size) / 2, size, size};
}

}  // namespace

std::span<const gfx::Icon, 8> spinnerSpokePaths() { return spokes().icons; }

SpinnerPainted PaintSpinner(gfx::Canvas* canvas, uint8_t phase, gfx::Rect rect,
                            const gfx::Theme& theme) {
  return PaintSpinner(canvas, phase, rect, theme.Foreground);
}

SpinnerPainted PaintSpinner(gfx::Canvas* canvas, uint8_t phase, gfx::Rect rect,
                            gfx::Color colour) {
  if (canvas == nullptr || rect.Width <= 0 || rect.Height <= 0) return {};
  const float size = std::min({16.0f, rect.Width, rect.Height});
  const gfx::Rect square = centredSquare(rect, size);
  const std::span<const gfx::Icon, 8> icons = spinnerSpokePaths();
  for (uint8_t i = 0; i < 8; ++i) {
    gfx::Color c = colour;
    // The mask turns the distance behind the phase into 0 to 7, even when phase - i is negative.
    // At phase 2, spoke 2 keeps its full alpha, spoke 1 gets 0.9, and spoke 3 gives -1 & 7 = 7 and
    // is the faintest at 0.3. Multiplying keeps a translucent colour translucent.
    c.Alpha *= 1 - static_cast<float>((phase - i) & 7) * 0.1f;
    canvas->DrawIcon(icons[i], square, c);
  }
  return {square, static_cast<uint8_t>(phase & 7), "Loading"};
}

namespace {

// What a key cap reads of its theme.
struct capLook {
  // Kbd and paintMenuKeys fill these by position, so swapping two of the colours would still
  // compile and draw wrongly.
  float font = 0, radius = 0;
  gfx::Color border, fill, text;
};

// textWidth: the text's width at the look's font, measured once by the
// caller; the label is centred in the cap as LabelAligned centres it, from
// that width.
gfx::Rect paintCap(gfx::Canvas* canvas, std::string_view text, gfx::Rect rect, const capLook& look,
                   float textWidth) {
  const float h = rect.Height > 0 ? rect.Height : 9 + look.font;
  // Never narrower than high by default: at font 12 the cap is 21 high, so a text 7 wide gets a
  // square 21 and one 30 wide gets 38.
  const float w = rect.Width > 0 ? rect.Width : std::max(h, 8 + textWidth);
  const gfx::Rect cap{rect.X, rect.Y, w, h};
  canvas->RoundedBorder(cap, look.radius, 1, look.border, look.fill);
  gfx::TextStyle style;
  style.Size = look.font;
  style.Weight = kKbdWeight;
  style.Color = look.text;
  // Left-aligned at an offset already worked out, which centres the label. The offset stops at 0,
  // so a text wider than a given cap starts at the cap's left edge instead of before it.
  canvas->LabelAligned(text, style, gfx::Alignment::kLeft,
                       {cap.X + std::max((w - textWidth) * 0.5f, 0.0f), cap.Y, w, h});
  return cap;
}

}  // namespace

gfx::Rect Kbd(gfx::Canvas* canvas, std::string_view text, gfx::Rect rect, const gfx::Theme& theme) {
  if (canvas == nullptr) return {};
  const float font = theme.Metrics.FontSizeS;
  return paintCap(
      canvas, text, rect,
      {font, 0.75f * theme.Metrics.RadiusControl, theme.Border, theme.Muted, theme.MutedForeground},
      canvas->TextWidthWeight(text, font, kKbdWeight));
}

// A width of 0 lets the cap size itself. X ends 4 past the last cap, so a caller using it as the
// right edge has to take off that gap.
void KbdGroup::Add(std::string_view text) {
  const gfx::Rect cap = Kbd(Canvas, text, {X, Y, 0, Height}, Theme);
  X += cap.Width + 4;
}

KbdGroup BeginKbdGroup(gfx::Canvas* canvas, const gfx::Theme& theme, float x, float y,
                       float height) {
  // The theme is copied into the group, while the canvas is only pointed to and must outlive it.
  return {canvas, theme, x, y, height};
}

gfx::Theme menuKbdTheme(const gfx::Theme& theme) {
  gfx::Theme t = theme;
  t.Metrics.FontSizeS = std::max(10.0f, theme.Metrics.FontSizeS - 1);
  return t;
}

float menuKbdHeight(const gfx::Theme& theme) {
  // The font rule here is repeated in menuKbdTheme, menuKeysWidth and paintMenuKeys, and all four
  // have to change together. FontSizeS 12 gives font 11 and height 17.
  return 6 + std::max(10.0f, theme.Metrics.FontSizeS - 1);
}

float menuKeysWidth(gfx::Canvas* canvas, std::span<const std::string> keys,
                    const gfx::Theme& theme) {
  return menuKeysWidth(canvas, keys, theme, {});
}

float menuKeysWidth(gfx::Canvas* canvas, std::span<const std::string> keys, const gfx::Theme& theme,
                    std::span<float> widths) {
  // Cleared before the early return, so that a reused buffer cannot carry over widths from another
  // row.
  std::fill(widths.begin(), widths.end(), 0.0f);
  if (canvas == nullptr || keys.empty()) return 0;
  const float font = std::max(10.0f, theme.Metrics.FontSizeS - 1);
  const float h = menuKbdHeight(theme);
  // Keys are known not to be empty here; otherwise the unsigned size() - 1 would wrap round to a
  // huge number.
  float w = 4 * static_cast<float>(keys.size() - 1);
  for (size_t i = 0; i < keys.size(); ++i) {
    const float text = canvas->TextWidthWeight(keys[i], font, kKbdWeight);
    if (i < widths.size()) widths[i] = text;
    // The same width rule as in paintCap. With caps 17 high, texts 7 and 30 wide give 17 + 38 plus
    // one gap of 4, 59 in all.
    w += std::max(h, 8 + text);
  }
  return w;
}

void paintMenuKeys(gfx::Canvas* canvas, std::span<const std::string> keys, bool disabled,
                   gfx::Rect rect, const gfx::Theme& theme) {
  paintMenuKeys(canvas, keys, disabled, rect, theme, {});
}

void paintMenuKeys(gfx::Canvas* canvas, std::span<const std::string> keys, bool disabled,
                   gfx::Rect rect, const gfx::Theme& theme, std::span<const float> widths) {
  if (canvas == nullptr || keys.empty()) return;
  // A KbdGroup of menuKbdTheme's caps, without copying the theme twice a row.
  capLook look{std::max(10.0f, theme.Metrics.FontSizeS - 1), 0.75f * theme.Metrics.RadiusControl,
               theme.Border, theme.Muted, theme.MutedForeground};
  // The border keeps its full alpha; fill and text alone are faded.
  if (disabled) {
    look.fill = detail::HalfAlpha(look.fill);
    look.text = detail::HalfAlpha(look.text);
  }
  const float h = menuKbdHeight(theme);
  float x = rect.X;
  const float y = rect.Y + (rect.Height - h) / 2;
  for (size_t i = 0; i < keys.size(); ++i) {
    const float text =
        i < widths.size() ? widths[i] : canvas->TextWidthWeight(keys[i], look.font, kKbdWeight);
    x += paintCap(canvas, keys[i], {x, y, 0, h}, look, text).Width + 4;
  }
}

const gfx::Icon& checkIcon() {
  static const gfx::Icon icon{24,         0, 2, gfx::StrokeCap::kRound, gfx::StrokeJoin::kRound,
                              kCheckPath, {}};
  return icon;
}

void paintCheck(gfx::Canvas* canvas, gfx::Rect rect, float size, gfx::Color colour) {
  paintChevronSized(canvas, checkIcon(), rect, size, colour);
}

void paintChevronSized(gfx::Canvas* canvas, const gfx::Icon& chevron, gfx::Rect rect, float size,
                       gfx::Color colour) {
  if (canvas == nullptr || size <= 0) return;
  // The size is not limited to rect, unlike the spinner's: 16 in a rect 12 wide overhangs by 2 on
  // each side.
  canvas->DrawIcon(chevron, centredSquare(rect, size), colour);
}

}  // namespace nodra::components

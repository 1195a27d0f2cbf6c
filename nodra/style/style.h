// The styled controls' vocabulary that the page runtime stores and passes
// on: control variants, sizes and statuses, the look records the look
// functions return, the option records of segmented controls, pagination
// bars and tables, and the geometry of the built-in controls.
//
// Units: logical pixels; durations are nanoseconds. All plain values, safe on
// any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "nodra/gfx/geometry.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/interaction.h"
#include "nodra/gfx/motion.h"
#include "nodra/gfx/primitives.h"
#include "nodra/gfx/text_style.h"
#include "nodra/gfx/theme.h"

namespace nodra::gfx {
class Canvas;
}  // namespace nodra::gfx

namespace nodra::style {

// A control's variant; any value above 6 reads as the default.
enum class Variant : uint8_t {
  kDefault = 0,
  kDestructive = 1,
  kOutline = 2,
  kSecondary = 3,
  kGhost = 4,
  kLink = 5,
  kDestructiveOutline = 6,
};

// A control's size: 0 default, 1 extra small, 2 small, 3 large; 4 to 7 the
// same sizes with a square box (icon-only buttons). Any value above 7 reads
// as the default.
enum class Size : uint8_t {
  kDefault = 0,
  kExtraSmall = 1,
  kSmall = 2,
  kLarge = 3,
  kSquare = 4,
  kSquareExtraSmall = 5,
  kSquareSmall = 6,
  kSquareLarge = 7,
};

// A control's validation status; 0 none.
enum class Status : uint8_t { kNone = 0 };

// How a switch shows: 0 a pill track with the thumb inside; 1 a
// rounded-rectangle track and thumb with small radii; 2 a slim track (6 units
// high) under a larger thumb that overhangs it, with a drop shadow.
enum class SwitchType : uint8_t { kDefault = 0, kRounded = 1, kSlim = 2 };

struct ButtonLook {
  gfx::Color Background, Foreground, Border;
  bool Filled = false, Bordered = false, Underlined = false;
  float Radius = 0;
  gfx::ShadowLevel Shadow = gfx::ShadowLevel::kNone;
  gfx::Color Ring;
  float RingWidth = 0, RingRadius = 0;
  bool RingOutline = false;
  bool operator==(const ButtonLook&) const = default;
};

struct TextEntryLook {
  gfx::Color Fill, Border;
  float BorderWidth = 0, Radius = 0;
  gfx::ShadowLevel Shadow = gfx::ShadowLevel::kNone;
  bool operator==(const TextEntryLook&) const = default;
};

// The text of a single-line field as its painter draws it.
struct InputTextStyle {
  float Size = 0, Weight = 0;
  gfx::Color Color;
  bool Mono = false;
  gfx::MonoFace MonoFace = gfx::MonoFace::kDefault;

  // The style drawn in a theme: a size of 0 or less is the theme's
  // FontSizeM, a weight of 0 or less regular (never lighter), the all-zero
  // colour the theme's Foreground; upright, direction automatic.
  gfx::TextStyle TextStyle(const gfx::Theme& theme) const {
    return {.Size = Size > 0 ? Size : theme.Metrics.FontSizeM,
            .Weight = Weight > 0 ? Weight : 0,
            .Color = Color == gfx::Color{} ? theme.Foreground : Color,
            .Mono = Mono,
            .MonoFace = MonoFace};
  }
  bool operator==(const InputTextStyle&) const = default;
};

struct CheckboxLook {
  gfx::Color Fill, Border, Mark;
  float Radius = 0, BorderWidth = 0;
  gfx::ShadowLevel Shadow = gfx::ShadowLevel::kNone;
  gfx::Color Ring;
  float RingWidth = 0, RingRadius = 0;
  bool operator==(const CheckboxLook&) const = default;
};

struct SwitchLook {
  gfx::Color Track, Thumb, Border;
  bool Bordered = false;
  gfx::Color Ring;
  float RingWidth = 0;
  gfx::ShadowLevel Shadow = gfx::ShadowLevel::kNone;
  bool operator==(const SwitchLook&) const = default;
};

// One option of a segmented control.
struct SegmentOption {
  gfx::ID ID;
  std::string Label;
  bool Disabled = false;
};

// One item of a pagination bar.
struct PaginationItem {
  gfx::ID ID;
  std::string Label;
  uint8_t Kind = 0;
  bool Current = false;
  bool Disabled = false;
};

// One table column; a width of 0 or less takes what is left of the row.
// Alignment 0 is the start; other values centre or end the cells. The
// insets keep room at the start and end of a start-aligned cell.
struct TableColumn {
  float Width = 0;
  std::string Title;
  uint8_t Alignment = 0;
  bool Sortable = false, Filterable = false, Filtered = false;
  float Inset = 0, EndInset = 0;
};

// What a menu's own row painter gets of one row (a group label, a separator
// or an item). The views and pointers are valid for the call only.
struct MenuItemPaint {
  gfx::Canvas* Canvas = nullptr;
  const gfx::Theme* Theme = nullptr;
  gfx::Rect Bounds;
  std::string_view Label, Mnemonic, Description, Shortcut;
  bool Checked = false, Selected = false, Expanded = false, Disabled = false, Active = false,
       Destructive = false, Separator = false, GroupLabel = false;
  gfx::Color Foreground;
};

// ---- Geometry ----

// The controls are never lower than this.
inline constexpr float kMinControlHeight = 20;

struct ButtonBox {
  bool Square = false;
  float Height = 0;
  float PadX = 0;
  float FontSize = 0;
  bool operator==(const ButtonBox&) const = default;
};

// A button of a size: the default height with padding 14, 8 lower with
// padding 8 and the small font (extra small), 4 lower (small), 4 higher
// (large); sizes 4 to 7 are 0 to 3 in a square box, the extra small one with
// the small font and the full padding.
inline ButtonBox ButtonGeometry(Size size, const gfx::Metrics& m) {
  const auto s = static_cast<uint8_t>(size);
  const uint8_t base = s >= 4 && s <= 7 ? static_cast<uint8_t>(s - 4) : (s <= 3 ? s : 0);
  ButtonBox b{s >= 4 && s <= 7, m.ControlHeight, 14, m.FontSizeM};
  switch (base) {
    case 1:
      b.Height = m.ControlHeight - 8;
      b.PadX = s == 1 ? 8 : 14;
      b.FontSize = m.FontSizeS;
      break;
    case 2:
      b.Height = m.ControlHeight - 4;
      break;
    case 3:
      b.Height = m.ControlHeight + 4;
      break;
    default:
      break;
  }
  b.Height = std::max(b.Height, kMinControlHeight);
  return b;
}

// The icon of a button of a height: 16 from 24 up, 8 less than the height
// below, none from 8 down.
inline float ButtonIconExtent(float height) { return std::max(0.0f, std::min(16.0f, height - 8)); }

struct TextBox {
  float Height = 0;
  float FontSize = 0;
  bool operator==(const TextBox&) const = default;
};

// A toggle: 4 lower when small, 4 higher when large; the body font.
inline TextBox ToggleGeometry(Size size, const gfx::Metrics& m) {
  float h = m.ControlHeight;
  if (size == Size::kSmall) h -= 4;
  if (size == Size::kLarge) h += 4;
  return {std::max(h, kMinControlHeight), m.FontSizeM};
}

// A select: 8 lower with the small font when extra small, 4 lower when small.
inline TextBox SelectGeometry(Size size, const gfx::Metrics& m) {
  float h = m.ControlHeight;
  if (size == Size::kExtraSmall) h -= 8;
  if (size == Size::kSmall) h -= 4;
  return {std::max(h, kMinControlHeight), size == Size::kExtraSmall ? m.FontSizeS : m.FontSizeM};
}

// The text insets of a select's trigger: the chevron takes the right side.
inline gfx::Insets SelectContentInsets(const gfx::Metrics& m) {
  const float inset = m.TextInsetX();
  return {0, inset - 2 + 6 + 16, 0, inset};
}

// A select wide enough for content: both insets and 6 more, that is
// content + 2 × TextInsetX + 26.
inline float SelectDefaultWidth(const gfx::Metrics& m, float content) {
  const gfx::Insets in = SelectContentInsets(m);
  return content + in.Left + in.Right + 6;
}

struct BadgeBox {
  float Height = 0;
  float PadX = 0;
  float FontSize = 0;
  bool operator==(const BadgeBox&) const = default;
};

// A badge in units of ControlHeight / 32: 20 high, padded 9 on each side.
inline BadgeBox BadgeGeometry(const gfx::Metrics& m) {
  const float unit = m.ControlHeight / 32;
  return {20 * unit, 9 * unit, m.FontSizeS};
}

// The switch thumb's motion: 200 ms scaled by the theme's transition against
// 150 ms, emphasised; none when the theme has no transition.
inline gfx::Motion MotionFor(const gfx::Theme& theme) {
  const int64_t d = theme.Transition.Duration;
  if (d <= 0) return {};
  gfx::Motion m;
  m.Duration = static_cast<int64_t>(200'000'000.0 * (static_cast<double>(d) / 150'000'000.0));
  m.Easing = gfx::Easing::kEaseEmphasized;
  return m;
}

// ---- Recipes (recipes.cpp) ----

// A theme counts as dark when its background's red is below 0.5.
inline bool IsDark(const gfx::Theme& theme) { return theme.Background.Red < 0.5f; }

// The colours and flags of a button's variant at rest, hovered or pressed
// (pressed wins over hovered).
struct ButtonStyle {
  gfx::Color Background, Foreground, Border;
  bool Filled = false, Bordered = false, Underlined = false;
  bool operator==(const ButtonStyle&) const = default;
};
ButtonStyle buttonStyleFor(const gfx::Theme& theme, Variant variant, bool hovered, bool pressed);

// The focus or error ring of a button and the border that goes with it.
struct ButtonRing {
  gfx::Color Ring, Border;
  bool operator==(const ButtonRing&) const = default;
};
ButtonRing buttonRing(const gfx::Theme& theme, Variant variant, bool invalid);

// The built-in look of a button in a state: hover and press are ignored when
// disabled, the outline variant casts shadow 1, focus or an error draws the
// ring, and a disabled button has its colours at half alpha.
ButtonLook buttonRecipe(const gfx::Theme& theme, Variant variant, gfx::State state);
// The corner radius of buttonRecipe's look, in every variant and state.
inline float buttonRadius(const gfx::Theme& theme) { return theme.Metrics.RadiusControl; }

// The built-in look of a switch whose thumb is on by p (0 off .. 1 on).
SwitchLook switchRecipe(const gfx::Theme& theme, gfx::State state, float p);

}  // namespace nodra::style

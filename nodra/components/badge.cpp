/*
 * Turns a badge variant and a theme into the colours and flags a surface painter reads, and maps
 * control variants onto badge variants. A caller holding a control variant goes through
 * badgeVariant first and hands the result to BadgeRecipe.
 */
#include "nodra/components/badge.h"

#include "nodra/components/components.h"

namespace nodra::components {

style::ButtonLook BadgeRecipe(BadgeVariant variant, const gfx::Theme& theme) {
  style::ButtonLook look;
  look.Radius = 10 * Unit(theme.Metrics.ControlHeight);
  look.Filled = true;
  switch (variant) {
    case BadgeVariant::kSecondary:
      look.Background = theme.Secondary;
      look.Foreground = theme.SecondaryForeground;
      break;
    case BadgeVariant::kDestructive:
      look.Background = theme.Danger;
      // Overwrites the alpha copied from Danger, so the tint is 0.2 or 0.1 whatever alpha the
      // theme gives; the text below keeps the theme's own Danger.
      look.Background.Alpha = style::IsDark(theme) ? 0.2f : 0.1f;
      look.Foreground = theme.Danger;
      break;
    case BadgeVariant::kOutline:
      look.Background = theme.Background;
      // PaintButtonSurface draws a border only when Filled is also set, so the outline keeps the
      // flag and makes its fill fully transparent instead.
      look.Background.Alpha = 0;
      look.Foreground = theme.Foreground;
      look.Border = theme.Border;
      look.Bordered = true;
      break;
    case BadgeVariant::kGhost:
      look.Filled = false;
      look.Foreground = theme.Foreground;
      break;
    case BadgeVariant::kLink:
      look.Filled = false;
      look.Foreground = theme.Primary;
      break;
    default:
      look.Background = theme.Primary;
      look.Foreground = theme.PrimaryForeground;
      break;
  }
  return look;
}

BadgeVariant badgeVariant(style::Variant variant) {
  switch (variant) {
    case style::Variant::kDestructive:
    case style::Variant::kDestructiveOutline:
      return BadgeVariant::kDestructive;
    case style::Variant::kOutline:
      return BadgeVariant::kOutline;
    case style::Variant::kSecondary:
      return BadgeVariant::kSecondary;
    case style::Variant::kGhost:
      return BadgeVariant::kGhost;
    case style::Variant::kLink:
      return BadgeVariant::kLink;
    default:
      return BadgeVariant::kDefault;
  }
}

}  // namespace nodra::components

// Badges: a short label on a tinted pill (tag chips). The page runtime paints
// a badge node's surface from the look BadgeRecipe makes; the node's content
// painter lives with the node functions of ui.
//
// Plain functions of their arguments, any thread.
#pragma once

#include <cstdint>

#include "nodra/gfx/theme.h"
#include "nodra/style/style.h"

namespace nodra::components {

// The badge variants: 0 default, 1 secondary, 2 destructive, 3 outline,
// 4 ghost, 5 link; any other value reads as 0.
enum class BadgeVariant : uint8_t {
  kDefault = 0,
  kSecondary = 1,
  kDestructive = 2,
  kOutline = 3,
  kGhost = 4,
  kLink = 5,
};

// The look of a badge: radius 10 × ControlHeight ÷ 32, no ring, no shadow.
style::ButtonLook BadgeRecipe(BadgeVariant variant, const gfx::Theme& theme);

// The badge variant a control variant shows as: destructive and destructive
// outline → destructive, outline → outline, secondary → secondary, ghost and
// link as they are, everything else the default.
BadgeVariant badgeVariant(style::Variant variant);

}  // namespace nodra::components

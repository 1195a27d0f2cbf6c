#include "nodra/components/color.h"

#include <algorithm>
#include <array>

#include "nodra/components/internal.h"
#include "nodra/gfx/hit.h"
#include "nodra/gfx/path.h"

namespace nodra::components {
namespace {

constexpr std::array<gfx::PathCommand, 2> kNonePath{{
    {gfx::PathCommandKind::kMove, {6, 18}, {}, {}},
    {gfx::PathCommandKind::kLine, {18, 6}, {}, {}},
}};

gfx::Rect inset(gfx::Rect r, float d) {
  return {r.X + d, r.Y + d, std::max(r.Width - 2 * d, 0.0f), std::max(r.Height - 2 * d, 0.0f)};
}

void disc(gfx::Canvas& canvas, gfx::Rect r, gfx::Color colour) {
  canvas.Rounded(r, r.Width / 2, colour);
}

}  // namespace

const gfx::Icon& SwatchNoneIcon() {
  static const gfx::Icon icon = [] {
    gfx::Icon i;
    i.ViewBox = 24;
    i.Stroke = 1.5f;
    i.Cap = gfx::StrokeCap::kRound;
    i.Commands = kNonePath;
    return i;
  }();
  return icon;
}

ColorSwatch BeginColorSwatch(gfx::Canvas* canvas, const gfx::Theme& theme, gfx::ID id,
                             gfx::Rect bounds, gfx::Color colour) {
  ColorSwatch s;
  s.canvas_ = canvas;
  s.theme_ = theme;
  s.id_ = id;
  s.bounds_ = bounds;
  s.colour_ = colour;
  return s;
}

void ColorSwatch::Paint() const {
  if (canvas_ == nullptr) return;
  const float size = std::min(bounds_.Width, bounds_.Height);
  if (!(size > 10)) return;
  const gfx::Rect chip{bounds_.X + (bounds_.Width - size) / 2,
                       bounds_.Y + (bounds_.Height - size) / 2, size, size};
  const bool named = !id_.IsZero();
  const auto dim = [&](gfx::Color c) {
    if (disabled_) c.Alpha *= kSwatchDisabledAlpha;
    return c;
  };

  gfx::Color ring = selected_ ? theme_.Foreground : theme_.Input;
  if (!disabled_ && named && (canvas_->Hovered() == id_ || canvas_->FocusVisible() == id_)) {
    ring = theme_.Ring;
  }
  disc(*canvas_, chip, dim(ring));

  const bool none = colour_.Alpha == 0;
  gfx::Rect colourDisc = inset(chip, 1);
  if (!flush_) {
    disc(*canvas_, inset(chip, 2), theme_.Background);
    colourDisc = inset(chip, 5);
  }
  disc(*canvas_, colourDisc, dim(none ? theme_.Muted : colour_));
  if (none) canvas_->DrawIcon(SwatchNoneIcon(), colourDisc, theme_.MutedForeground);

  if (!named) return;
  gfx::HitOptions& o = detail::HitScratch();
  o.Role = gfx::Role::kRadio;
  o.Checked = o.Selected = selected_;
  o.Disabled = disabled_;
  o.SkipTab = skipTab_;
  canvas_->HitWithOptions(id_, bounds_, label_, o);
}

}  // namespace nodra::components

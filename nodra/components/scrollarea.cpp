/*
 * Lays out a scroll area's bars and paints their thumbs. BeginScrollArea copies three theme
 * colours and the sizes into a value, Geometry hands that value's fields to
 * base::LayoutScrollArea, and EndContent passes the resulting tracks and thumbs to paintScrollbar.
 * Painting changes the canvas but not the value, so the bars' look follows from the stored fields
 * and the canvas's current interaction.
 */
#include "nodra/components/scrollarea.h"

#include <algorithm>
#include <cmath>

#include "nodra/base/scroll.h"
#include "nodra/components/internal.h"
#include "nodra/gfx/hit.h"

namespace nodra::components {

ScrollArea BeginScrollArea(gfx::Canvas* canvas, const gfx::Theme& theme, gfx::Rect bounds,
                           float contentWidth, float contentHeight) {
  ScrollArea a;
  a.canvas_ = canvas;
  a.border_ = theme.Border;
  a.muted_ = theme.MutedForeground;
  a.ring_ = theme.Ring;
  a.bounds_ = bounds;
  a.contentWidth_ = contentWidth;
  a.contentHeight_ = contentHeight;
  return a;
}

float ScrollArea::barSize() const {
  // NaN, infinite, zero and negative sizes all become 0 here and take the mode's default, so -3 in
  // hover mode gives 6.
  const float size = std::isfinite(size_) && size_ > 0 ? size_ : 0;
  if (size > 0) return size;
  return hover_ ? 6 : 10;
}

base::ScrollAreaGeometry ScrollArea::Geometry() const {
  return base::LayoutScrollArea(reserve_, bounds_, contentWidth_, contentHeight_, offsetX_,
                                offsetY_, barSize(), leadingWidth_);
}

base::ScrollAreaGeometry ScrollArea::EndContent() const {
  const base::ScrollAreaGeometry g = Geometry();
  if (canvas_ == nullptr) return g;
  paintScrollbar(vertical_.id, vertical_.label, vertical_.value, g.VerticalTrack, g.VerticalThumb);
  paintScrollbar(horizontal_.id, horizontal_.label, horizontal_.value, g.HorizontalTrack,
                 g.HorizontalThumb);
  return g;
}

void ScrollArea::paintScrollbar(gfx::ID id, std::string_view label, std::string_view value,
                                gfx::Rect track, gfx::Rect thumb) const {
  if (canvas_ == nullptr || (id.IsZero() && label.empty())) return;
  if (hover_ && !shown_) return;
  // Written as a negated test so that a NaN extent is rejected too, as is the empty track of an
  // axis that fits.
  if (!(track.Width > 0 && track.Height > 0 && thumb.Width > 0 && thumb.Height > 0)) return;

  gfx::Color colour = border_;
  // A zero identity must not match a canvas on which nothing is hovered, pressed or focused.
  const bool named = !id.IsZero();
  if (!disabled_ && named && (canvas_->Hovered() == id || canvas_->Pressed() == id)) {
    colour = muted_;
    colour.Alpha *= kScrollThumbHoverAlpha;
  }
  if (disabled_) colour = detail::HalfAlpha(colour);

  const float radius = std::min(thumb.Width, thumb.Height) / 2;
  // The halo goes down first so that the thumb covers its middle. Growing the radius by the same 2
  // keeps the two pills concentric.
  if (!disabled_ && named && canvas_->FocusVisible() == id) {
    canvas_->Rounded(detail::Grown(thumb, 2), radius + 2, detail::HalfAlpha(ring_));
  }
  canvas_->Rounded(thumb, radius, colour);

  if (!named) return;
  gfx::HitOptions& o = detail::HitScratch();
  o.Role = gfx::Role::kSeparator;
  o.Value.assign(value);
  o.Disabled = disabled_;
  o.SkipFocus = true;
  o.TakesEdge = true;
  canvas_->HitWithOptions(id, track, label, o);
}

}  // namespace nodra::components

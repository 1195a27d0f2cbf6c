/*
 * Places an overlay beside its anchor and supplies what a popup needs once placed: enter motion,
 * panel painting and wrapped text. PlaceOverlay limits the size to the bounds less a margin, tries
 * the asked side, may flip to the opposite one, may shrink to the room left there, and clamps
 * last. The motion helpers need none of that state: PopupMotion reads the side back from the
 * finished popup and anchor rectangles. Apart from overlayWrap's thread-local scratch, nothing
 * here is kept between calls.
 */
#include "nodra/components/overlay.h"

#include <algorithm>
#include <vector>

#include "nodra/gfx/wrap.h"

namespace nodra::components {

namespace {

// The steps of PlaceOverlay, inline: placement runs for every overlay of
// every pass, and the exported forms below only wrap these.

inline overlayBox placeBox(gfx::Rect b, float margin) {
  // A margin above half the bounds gives a box whose right lies left of its left; placeSize then
  // yields 0 and placeClamp settles on the left or top edge.
  return {b.X + margin, b.Y + margin, b.X + b.Width - margin, b.Y + b.Height - margin};
}

// Nothing is limited to the bounds here, so the result may lie outside them. alignOffset moves the
// overlay along the anchor's edge, gap away from it. An unknown align centres, and an unknown side
// is placed as kSideRight.
inline gfx::Rect placeBeside(uint8_t side, uint8_t align, gfx::Rect a, float w, float h, float gap,
                             float alignOffset) {
  gfx::Rect r{0, 0, w, h};
  if (side == kSideBelow || side == kSideAbove) {
    r.X = align == kAlignStart ? a.X
          : align == kAlignEnd ? a.X + a.Width - w
                               : a.X + (a.Width - w) * 0.5f;
    r.X += alignOffset;
    r.Y = side == kSideAbove ? a.Y - h - gap : a.Y + a.Height + gap;
  } else {
    r.Y = align == kAlignStart ? a.Y
          : align == kAlignEnd ? a.Y + a.Height - h
                               : a.Y + (a.Height - h) * 0.5f;
    r.Y += alignOffset;
    r.X = side == kSideLeft ? a.X - w - gap : a.X + a.Width + gap;
  }
  return r;
}

inline gfx::Size placeSize(float width, float height, const overlayBox& box) {
  return {std::min(width, std::max(box.right - box.left, 0.0f)),
          std::min(height, std::max(box.bottom - box.top, 0.0f))};
}

// Measures only the edge the overlay grows towards; spilling along the anchor's edge is left to
// the final clamp. An unknown side reports 0 and therefore never flips.
inline float placeOverflow(uint8_t side, gfx::Rect r, const overlayBox& box) {
  switch (side) {
    case kSideBelow:
      return std::max(r.Y + r.Height - box.bottom, 0.0f);
    case kSideAbove:
      return std::max(box.top - r.Y, 0.0f);
    case kSideRight:
      return std::max(r.X + r.Width - box.right, 0.0f);
    case kSideLeft:
      return std::max(box.left - r.X, 0.0f);
    default:
      return 0;
  }
}

inline uint8_t placeOpposite(uint8_t side) {
  switch (side) {
    case kSideBelow:
      return kSideAbove;
    case kSideAbove:
      return kSideBelow;
    case kSideRight:
      return kSideLeft;
    case kSideLeft:
      return kSideRight;
    default:
      return side;
  }
}

// OverlayClamp of the page runtime on the box already worked out: the size
// cut to the box, the position moved into it, the top-left edges winning.
inline gfx::Rect placeClamp(gfx::Rect r, const overlayBox& box) {
  // The size must be cut first: the position's upper limit depends on it. In a box from 4 to 396,
  // a 150 wide overlay at X 380 moves to 396 - 150 = 246.
  const gfx::Size size = placeSize(r.Width, r.Height, box);
  return {std::max(std::min(r.X, box.right - size.Width), box.left),
          std::max(std::min(r.Y, box.bottom - size.Height), box.top), size.Width, size.Height};
}

}  // namespace

overlayBox overlayBoxOf(gfx::Rect bounds, float margin) { return placeBox(bounds, margin); }
gfx::Rect overlayBeside(uint8_t side, uint8_t align, gfx::Rect anchor, float width, float height,
                        float gap, float alignOffset) {
  return placeBeside(side, align, anchor, width, height, gap, alignOffset);
}
gfx::Size overlayClamp(float width, float height, const overlayBox& box) {
  return placeSize(width, height, box);
}
float overlayOverflow(uint8_t side, gfx::Rect r, const overlayBox& box) {
  return placeOverflow(side, r, box);
}
uint8_t overlayOpposite(uint8_t side) { return placeOpposite(side); }

OverlayPlace PlaceOverlay(uint8_t side, uint8_t align, bool fit, gfx::Rect anchor, float width,
                          float height, gfx::Rect bounds, float gap, float alignOffset,
                          float margin) {
  const overlayBox box = placeBox(bounds, margin);
  gfx::Size size = placeSize(width, height, box);
  gfx::Rect r = placeBeside(side, align, anchor, size.Width, size.Height, gap, alignOffset);
  // With a box from 4 to 296, an anchor at Y 250 of height 30 and gap 4, a 100 high overlay below
  // spans 284 to 384 and overflows by 88. Above it starts at 146, overflows by 0, and so flips.
  if (const float over = placeOverflow(side, r, box); over > 0) {
    const uint8_t other = placeOpposite(side);
    const gfx::Rect flipped =
        placeBeside(other, align, anchor, size.Width, size.Height, gap, alignOffset);
    // Strictly less: when both sides overflow equally, the asked side stays.
    if (placeOverflow(other, flipped, box) < over) {
      side = other;
      r = flipped;
    }
  }
  // Without fit, an overlay too large for its side is pushed back over the anchor by the clamp.
  // With fit it shrinks instead: anchor bottom 130, gap 4 and box bottom 296 leave a height of
  // 162. The floor of 1 keeps the limit positive when the anchor leaves no room.
  if (fit) {
    const gfx::Rect& a = anchor;
    switch (side) {
      case kSideBelow:
        size.Height = std::min(size.Height, std::max(box.bottom - (a.Y + a.Height + gap), 1.0f));
        break;
      case kSideAbove:
        size.Height = std::min(size.Height, std::max(a.Y - gap - box.top, 1.0f));
        break;
      case kSideRight:
        size.Width = std::min(size.Width, std::max(box.right - (a.X + a.Width + gap), 1.0f));
        break;
      case kSideLeft:
        size.Width = std::min(size.Width, std::max(a.X - gap - box.left, 1.0f));
        break;
      default:
        break;
    }
    // Placed again because above and left the origin depends on the size just reduced; the old one
    // would leave a hole between overlay and anchor.
    r = placeBeside(side, align, anchor, size.Width, size.Height, gap, alignOffset);
  }
  // The clamp can still move the rectangle, but the side returned is the one chosen before it.
  return {side, placeClamp(r, box)};
}

// The point lies on the popup's edge facing the anchor, level with the anchor's centre but kept
// within the popup. For a popup below spanning X 100 to 300, an anchor centred at 110 gives 110
// and one centred at 50 gives 100. An anchor without any extent gives the middle of the edge.
gfx::Point popupPivot(uint8_t side, gfx::Rect p, gfx::Rect a) {
  float px = p.X + p.Width * 0.5f, py = p.Y + p.Height * 0.5f;
  if (a.Width > 0 || a.Height > 0) {
    // Written as max(min(..)) rather than std::clamp: a popup of negative
    // size must not make the bounds cross.
    px = std::max(std::min(a.X + a.Width * 0.5f, p.X + p.Width), p.X);
    py = std::max(std::min(a.Y + a.Height * 0.5f, p.Y + p.Height), p.Y);
  }
  switch (side) {
    case kSideAbove:
      return {px, p.Y + p.Height};
    case kSideRight:
      return {p.X, py};
    case kSideLeft:
      return {p.X + p.Width, py};
    default:
      return {px, p.Y};
  }
}

namespace {

bool motionOn(const gfx::Theme& theme) { return theme.Transition.Duration > 0; }

gfx::Presence popupFade(int64_t duration, gfx::Point slide) {
  gfx::Presence p;
  p.Motion.Duration = duration;
  p.Motion.Easing = gfx::Easing::kEaseSmooth;
  p.Fade = true;
  p.SlideIn = slide;
  return p;
}

// The offset points from the popup towards its anchor: a popup below gets -8 in Y, one to the
// right -8 in X.
gfx::Point popupSlide(uint8_t side) {
  switch (side) {
    case kSideAbove:
      return {0, 8};
    case kSideRight:
      return {-8, 0};
    case kSideLeft:
      return {8, 0};
    default:
      return {0, -8};
  }
}

}  // namespace

// Tells only above from below, so a popup beside its anchor usually counts as below. Comparing the
// anchor's centre lets a popup above overlap the anchor's upper half: with its bottom at 120, an
// anchor centred at 125 still means above.
uint8_t popupSideOf(gfx::Rect popup, gfx::Rect anchor) {
  return anchor.Y + anchor.Height * 0.5f >= popup.Y + popup.Height ? kSideAbove : kSideBelow;
}

PopupEnter PopupMotion(gfx::Rect popup, gfx::Rect anchor, const gfx::Theme& theme) {
  const uint8_t side = popupSideOf(popup, anchor);
  return {popupPresence(side, kPopupDuration, theme), popupPivot(side, popup, anchor)};
}

// The theme's transition duration acts only as a switch here; the length comes from the caller. At
// 0 or less the default Presence is returned.
gfx::Presence popupPresence(uint8_t side, int64_t duration, const gfx::Theme& theme) {
  if (!motionOn(theme)) return {};
  return popupFade(duration, popupSlide(side));
}

gfx::Presence fadePresence(const gfx::Theme& theme) {
  if (!motionOn(theme)) return {};
  return popupFade(kPopupDuration, {});
}

gfx::Presence scrimPresence(const gfx::Theme& theme) { return fadePresence(theme); }

// The order of the list is the priority: the first ID with a non-zero scope wins, and the zero ID
// comes back when there is none.
gfx::ID overlayKey(std::initializer_list<gfx::ID> ids) {
  for (const gfx::ID& id : ids) {
    if (!id.scope.IsZero()) return id;
  }
  return {};
}

void paintPanel(gfx::Canvas& canvas, gfx::ShadowLevel shadow, gfx::Rect rect, gfx::Color fill,
                gfx::Color border, float radius) {
  // The shadow goes first so that the panel's fill is drawn over it.
  if (shadow != gfx::ShadowLevel::kNone) canvas.ElevateFaded(shadow, rect, radius, 1);
  canvas.RoundedBorder(rect, radius, 1, border, fill);
}

panelLook popupRecipe(const gfx::Theme& theme) {
  return {theme.Popover, theme.Border, theme.Metrics.RadiusPopup(), gfx::ShadowLevel::kNone};
}

// The shadow is the caller's choice; the recipe's own kNone is not used here.
void paintPopupSurface(gfx::Canvas& canvas, const gfx::Theme& theme, gfx::ShadowLevel shadow,
                       gfx::Rect rect) {
  const panelLook look = popupRecipe(theme);
  paintPanel(canvas, shadow, rect, look.fill, look.border, look.radius);
}

// The returned span views the caller's buffer, so it holds only until that buffer is changed or
// destroyed. Without a canvas or a positive width the whole text comes back as one line, since
// nothing can be measured.
std::span<const std::string> overlayWrap(gfx::Canvas* canvas, OverlayLines& buffer,
                                         std::string_view text, float size, float weight,
                                         float width) {
  if (text.empty()) return {};
  if (canvas == nullptr || width <= 0) {
    buffer[0].assign(text);
    return {buffer.data(), 1};
  }
  // The rows come as byte ranges of the text (a cut last row is the memo's
  // line) and are copied into the caller's strings, which keep their
  // storage from pass to pass: a warm wrap allocates nothing.
  thread_local std::vector<gfx::TextRow> rows;
  // Outlives the call like rows, but its text is copied out below, so a later wrap on this thread
  // cannot change lines already returned.
  thread_local gfx::EllipsisCache cut;
  rows.clear();
  gfx::TextStyle style;
  style.Size = size;
  style.Weight = weight;
  canvas->WrapRowsStyle(rows, text, static_cast<int64_t>(kOverlayLines), &cut, width, style);
  // The buffer has kOverlayLines strings; the limit keeps the loop inside it.
  const size_t n = std::min(rows.size(), kOverlayLines);
  for (size_t i = 0; i < n; ++i) {
    const gfx::TextRow r = rows[i];
    // A negative Start marks the cut last row, whose text is not a range of the input and is taken
    // from the cache.
    if (r.Start < 0) {
      buffer[i].assign(cut.result);
    } else {
      buffer[i].assign(
          text.substr(static_cast<size_t>(r.Start), static_cast<size_t>(r.End - r.Start)));
    }
  }
  return {buffer.data(), n};
}

// Returns the height used so that the caller can go on below it: three lines of height 20 start at
// y, y + 20 and y + 40 and return 60; no lines return 0.
float overlayParagraph(gfx::Canvas& canvas, std::span<const std::string> lines,
                       const gfx::TextStyle& style, bool centred, float x, float y, float width,
                       float lineHeight) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const gfx::Rect box{x, y + static_cast<float>(i) * lineHeight, width, lineHeight};
    if (centred) {
      canvas.LabelCenter(lines[i], box, style);
    } else {
      canvas.Label(lines[i], box, style);
    }
  }
  return static_cast<float>(lines.size()) * lineHeight;
}

}  // namespace nodra::components

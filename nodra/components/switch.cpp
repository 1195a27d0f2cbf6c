/*
 * Draws an on/off switch from a Switch value and records its hit region. Paint turns the theme's
 * control height into the unit s, takes its sizes from geometryFor, and gets a progress p from 0
 * (off) to 1 (on). That one number drives the look, the thumb's place, the sliding texts and the
 * mark's colour, so they stay in step. Shapes go down from back to front (ring, track, texts,
 * thumb, mark), because later ones cover earlier ones. SwitchTrackExtent uses the same geometry
 * for callers that need the size before painting.
 */
#include "nodra/components/switch.h"

#include <algorithm>

#include "nodra/components/button.h"
#include "nodra/components/components.h"
#include "nodra/components/internal.h"
#include "nodra/components/marks.h"
#include "nodra/gfx/hit.h"

namespace nodra::components {
namespace {

constexpr int64_t kSpinnerStep = 100'000'000;  // ns
constexpr gfx::Color kWhite{1, 1, 1, 1};

}  // namespace

uint8_t SpinnerPhase(gfx::Canvas& canvas, bool visible) {
  if (canvas.ReduceMotion()) return 0;
  if (visible) canvas.RequestFrameIn(kSpinnerStep);
  const int64_t now = canvas.Now();
  // At now = 1,250,000,000 ns the division gives 12 and the phase is 4. The phase comes from the
  // clock alone, so spinners that read the same time turn together.
  return static_cast<uint8_t>((now / kSpinnerStep) % 8);
}

// A null canvas is accepted: focus stays false, Paint returns an empty result, and switchGeometry
// still works.
Switch BeginSwitch(gfx::Canvas* canvas, const gfx::Theme& theme, gfx::ID id, gfx::Rect rect,
                   bool checked) {
  Switch s;
  s.canvas_ = canvas;
  s.theme_ = &theme;
  s.id_ = id;
  s.rect_ = rect;
  s.checked_ = checked;
  // The switch's own state (StateOf), which a repeat of its painting checks.
  s.focusVisible_ = canvas != nullptr && !id.IsZero() && canvas->StateOf(id).FocusVisible;
  return s;
}

namespace {

// The geometry table in units of s, the track widened for the text shown.
SwitchGeometry geometryFor(gfx::Canvas* canvas, bool small, style::SwitchType type,
                           std::string_view text, float fontSize, float s) {
  SwitchGeometry g;
  if (type == style::SwitchType::kSlim) {
    // A slim thumb has no inset, so at rest it touches the end of the track.
    g = small ? SwitchGeometry{28, 16, 16, 0} : SwitchGeometry{36, 24, 20, 0};
  } else {
    g = small ? SwitchGeometry{28, 16, 12, 2} : SwitchGeometry{40, 24, 16, 4};
  }
  g = {g.TrackWidth * s, g.TrackHeight * s, g.Thumb * s, g.Inset * s};
  if (canvas != nullptr && !text.empty()) {
    const float w = canvas->TextWidthWeight(text, fontSize, 0);
    // With s = 1 and the 40-wide track, a text 20 wide gives 54 and widens it, while one 5 wide
    // gives 39 and leaves 40. The height never changes here.
    g.TrackWidth = std::max(g.TrackWidth, (w + 34) * s);
  }
  return g;
}

}  // namespace

// The text is picked by checked_, not by the animated progress, so with texts of unequal width the
// measured track changes at once while the thumb is still moving.
SwitchGeometry Switch::switchGeometry(gfx::Canvas* canvas, float s) const {
  return geometryFor(canvas, small_, type_, checked_ ? texts_[0] : texts_[1],
                     theme_->Metrics.FontSizeS, s);
}

gfx::Size SwitchTrackExtent(gfx::Canvas* canvas, bool small, style::SwitchType type,
                            std::string_view text, const gfx::Theme& theme) {
  const SwitchGeometry g = geometryFor(canvas, small, type, text, theme.Metrics.FontSizeS,
                                       Unit(theme.Metrics.ControlHeight));
  return {g.TrackWidth, g.TrackHeight};
}

void Switch::paintTexts(gfx::Rect box, float radius, float p, float s) const {
  // Both texts can be partly outside the track while they slide, so they are clipped to its shape
  // until the Unclip at the end.
  canvas_->ClipRounded(box, std::max(0.0f, radius));
  gfx::TextStyle style;
  style.Size = theme_->Metrics.FontSizeS;
  const float W = box.Width;
  if (p > 0.001f && !texts_[0].empty()) {
    // The on text slides in from the left: with W = 40 and s = 1 its offset is -40 at p = 0, -16
    // at p = 0.5 and 8 at p = 1.
    const float u = p >= 1 ? 8 * s : (W + 8 * s) * p - W;
    style.Color = loading_ && !disabled_ ? theme_->Primary.Mix(kWhite, 0.8f) : kWhite;
    canvas_->LabelAligned(texts_[0], style, gfx::Alignment::kStart, {box.X + u, box.Y, W, box.Height});
  }
  if (p < 0.999f && !texts_[1].empty()) {
    // The off text leaves to the right: with W = 40 and s = 1 it goes from 26 through 33 to 40,
    // the track's edge.
    const float u = p <= 0 ? 26 * s : p >= 1 ? W : 26 * s + (W - 26 * s) * p;
    style.Color = kWhite;
    canvas_->LabelAligned(texts_[1], style, gfx::Alignment::kStart,
                          {box.X + u, box.Y, std::max(0.0f, W - u), box.Height});
  }
  canvas_->Unclip();
}

void Switch::paintThumbMark(gfx::Rect thumb, float p, float s) const {
  const gfx::Icon& icon = checked_ ? icons_[0] : icons_[1];
  // The icon follows checked_ and swaps at once, while its colour below fades with p. A loading
  // switch goes on without an icon because the spinner takes its place.
  if (!HasIcon(icon) && !loading_) return;
  const gfx::Color faint = theme_->Primary.Mix(theme_->Background, 0.55f);
  const gfx::Color colour = disabled_  ? theme_->Muted.Mix(faint, p)
                            : loading_ ? theme_->Input.Mix(faint, p)
                                       : theme_->Input.Mix(theme_->Primary, p);
  const float m = small_ && type_ != style::SwitchType::kSlim ? 8 * s : 12 * s;
  const gfx::Rect mark{thumb.X + (thumb.Width - m) / 2, thumb.Y + (thumb.Height - m) / 2, m, m};
  if (loading_) {
    // SpinnerPhase also asks for the next frame, which keeps a loading switch turning without
    // other input.
    PaintSpinner(canvas_, SpinnerPhase(*canvas_), mark, colour);
    return;
  }
  canvas_->DrawIcon(icon, mark, colour);
}

SwitchPainted Switch::Paint() const {
  if (canvas_ == nullptr) return {};
  const float s = Unit(theme_->Metrics.ControlHeight);
  const SwitchGeometry g = switchGeometry(canvas_, s);
  const float x = rect_.X, y = rect_.Y;
  const float W = rect_.Width > 0 ? rect_.Width : g.TrackWidth;
  const float H = rect_.Height > 0 ? rect_.Height : g.TrackHeight;
  float thumb = g.Thumb, inset = g.Inset;
  // A rect of another height scales thumb and inset by the ratio: 48 high against 24 turns 16 and
  // 4 into 32 and 8. The second test keeps a zero height out of the division.
  if (g.TrackHeight != H && g.TrackHeight > 0) {
    thumb *= H / g.TrackHeight;
    inset *= H / g.TrackHeight;
  }
  // Loading borrows the disabled look, but the hit region below reports the two apart.
  const bool busy = disabled_ || loading_;
  const float p = progressSet_ ? progress_
                               : canvas_->Animate(id_, kSwitchSlot, checked_ ? 1 : 0,
                                                  style::MotionFor(*theme_));
  const bool rounded = type_ == style::SwitchType::kRounded;
  const bool slim = type_ == style::SwitchType::kSlim;
  // A track the runtime painted and a thumb of a given colour leave
  // nothing of the look to draw (a slim switch's track and thumb ring are
  // still this painter's).
  style::SwitchLook look;
  if (slim || !unpainted_ || !thumbColorSet_) {
    gfx::State state;
    state.FocusVisible = focusVisible_;
    state.Disabled = busy;
    state.Invalid = invalid_;
    look = recipe_ != nullptr ? (*recipe_)(*theme_, state, p) : style::switchRecipe(*theme_, state, p);
  }

  const float r = rounded ? (small_ ? 2 * s : 4 * s) : H / 2;
  const gfx::Rect box{x, y, W, H};
  if (slim) {
    canvas_->Rounded({x, y + (H - 6 * s) / 2, W, 6 * s}, 3 * s, look.Track);
  } else if (!unpainted_) {
    // The ring is a larger filled shape that the track then covers, leaving a border RingWidth
    // wide. Its radius grows by the same amount to keep the corners parallel.
    if (look.RingWidth > 0) canvas_->Rounded(detail::Grown(box, look.RingWidth), r + look.RingWidth, look.Ring);
    canvas_->Rounded(box, r, look.Track);
  }

  const gfx::Color thumbColour = thumbColorSet_ ? thumbColor_ : look.Thumb;
  const float from = x + inset, to = x + W - thumb - inset;
  // The ends are taken as they are, so a resting thumb has no interpolation error: for x = 10, W =
  // 40, thumb 16 and inset 4 they are 14 and 30.
  const float tx = p <= 0 ? from : p >= 1 ? to : from + (to - from) * p;
  const gfx::Rect thumbRect{tx, y + (H - thumb) / 2, thumb, thumb};
  const float thumbRadius = rounded ? (small_ ? s : 2 * s) : thumb / 2;

  if (!texts_[0].empty() || !texts_[1].empty()) paintTexts(box, r, p, s);
  if (slim) {
    canvas_->Shadow(thumbRect, thumbRadius, {0, 1, 3, 0}, {0, 0, 0, 0.3f});
    if (look.RingWidth > 0) {
      canvas_->Rounded(detail::Grown(thumbRect, look.RingWidth), thumbRadius + look.RingWidth, look.Ring);
    }
  }
  canvas_->Rounded(thumbRect, thumbRadius, thumbColour);
  paintThumbMark(thumbRect, p, s);

  // A switch with a zero ID is drawn but records no hit region.
  if (!id_.IsZero()) {
    const gfx::Rect hit = hitBounds_.Width > 0 && hitBounds_.Height > 0
                              ? hitBounds_
                              : gfx::Rect{x - 12, y - 8, W + 24, H + 16};
    gfx::HitBrief brief;
    brief.Role = gfx::Role::kSwitch;
    brief.Set(gfx::HitBrief::kDisabled, disabled_);
    brief.Set(gfx::HitBrief::kChecked, checked_);
    brief.Set(gfx::HitBrief::kInvalid, invalid_);
    brief.Set(gfx::HitBrief::kSkipTab, loading_);
    canvas_->HitWithBrief(id_, hit, label_, brief);
  }
  return {canvas_, id_, loading_, thumbRect};
}

}  // namespace nodra::components

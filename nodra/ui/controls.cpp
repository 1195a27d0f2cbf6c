#include <algorithm>
#include <span>
#include <string_view>

#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/components/button.h"
#include "nodra/components/components.h"
#include "nodra/components/marks.h"
#include "nodra/components/segmented.h"
#include "nodra/components/switch.h"
#include "nodra/style/style.h"
#include "nodra/ui/controls_internal.h"

namespace nodra::ui {
namespace {

float controlWeight(const base::nodeText& t) { return t.WeightSet || t.Weight != 0 ? t.Weight : 0.15f; }

bool controlHasIcon(const base::Frame& f, const base::Node& n) {
  return components::HasIcon(f.RichOf(n).icon);
}

// The space an icon or spinner takes beside a label in a control of height h.
float iconRoom(const base::Frame& f, const base::Node& n, float h, std::string_view label) {
  if (!controlHasIcon(f, n) && !f.TextOf(n).Loading) return 0;
  return style::ButtonIconExtent(h) + (label.empty() ? 0 : f.FlexOf(n).Gap);
}

// The clip that holds content too wide for its box, pushed while in scope.
class contentClip {
 public:
  contentClip(gfx::Canvas* canvas, gfx::Rect box, float needed)
      : canvas_(box.Width > 0 && box.Width < needed ? canvas : nullptr) {
    if (canvas_ != nullptr) canvas_->Clip(box);
  }
  ~contentClip() {
    if (canvas_ != nullptr) canvas_->Unclip();
  }
  contentClip(const contentClip&) = delete;
  contentClip& operator=(const contentClip&) = delete;

 private:
  gfx::Canvas* canvas_;
};

// The label width a measurer took, kept on the node's work record for its
// painter when it came from the pass's canvas (a frame without one measures
// by the reference metrics, which the canvas need not agree with).
void keepLabelWidth(const base::Frame& f, base::nodeWork& w, float width) {
  if (width < 0 || f.Surface == nullptr) return;
  w.Natural = width;
  w.LabelMeasured = true;
}

// The label width the node's measurer kept this pass, else the label
// measured now.
float labelWidthOf(base::Frame& f, const base::Node& n, std::string_view label, float size,
                   float weight) {
  const base::nodeWork& w = f.WorkOf(f.IndexOf(n));
  return w.LabelMeasured ? w.Natural : controlTextWidth(f, label, size, weight);
}

// measureButton, with the label's width (when it was measured) in *label.
gfx::Size measureButtonLabel(base::Frame& f, base::Node& n, float* label) {
  const base::nodeText& t = f.TextOf(n);
  // The page's metrics: a theme of the button's own changes only its font
  // sizes (then its own font size is the font) and its radius.
  const style::ButtonBox box = style::ButtonGeometry(t.ButtonSize, f.Palette.Metrics);
  const float font = t.FontSize > 0 ? t.FontSize : box.FontSize;
  const float h = n.Size[1].Kind == base::DimKind::kPixels ? n.Size[1].Value : box.Height;
  if (static_cast<uint8_t>(t.ButtonSize) > 3) return {h, h};
  const base::nodeFlex& x = f.FlexOf(n);
  const float b = (n.Flags & base::kFlagBorderless) ? 0 : x.BorderWidth;
  *label = controlTextWidth(f, t.Label, font, controlWeight(t));
  float w = 2 * b + x.Pad[1] + x.Pad[3] + *label;
  w += iconRoom(f, n, h, t.Label);
  const float lineH = f.RareOf(n).LineH > 0 ? f.RareOf(n).LineH : font + 7;
  return {w, std::max(h, 2 * b + x.Pad[0] + x.Pad[2] + lineH)};
}


}  // namespace

float controlBorder(const base::Frame& f, const base::Node& n) {
  return (n.Flags & base::kFlagBorderless) ? 0 : f.FlexOf(n).BorderWidth;
}

float controlTextWidth(const base::Frame& f, std::string_view text, float size, float weight) {
  return components::LabelWidth(f.Surface, text, size, weight);
}

// ---- The entries of the kind tables ----

void measureButtonNode(base::Frame& f, base::Node& n) {
  float label = -1;
  const gfx::Size s = measureButtonLabel(f, n, &label);
  base::nodeWork& w = f.WorkOf(f.IndexOf(n));
  w.Pref = {s.Width, s.Height};
  keepLabelWidth(f, w, label);
}
void paintButtonControl(base::Frame& f, base::Node& n, gfx::Rect) { paintButton(f, n); }
void paintBadgeControl(base::Frame& f, base::Node& n, gfx::Rect) { paintBadge(f, n); }
void paintSwitchControl(base::Frame& f, base::Node& n, gfx::Rect) { paintSwitch(f, n); }

void paintSegmentedControl(base::Frame& f, base::Node& n, gfx::Rect) {
  const base::Widgets& w = base::WidgetsOf(f);
  const base::segmented& decl = w.segmented[static_cast<size_t>(f.TextOf(n).Aux)];
  components::SegmentedControl c =
      components::BeginSegmentedControl(f.Surface, n.Rect, w.Options(decl), decl.selected, f.Palette);
  if (n.Flags & base::kFlagDisabled) c = c.Disabled();
  // The widths the measurer took this pass.
  const auto start = static_cast<size_t>(std::max(decl.start, 0));
  const auto count = static_cast<size_t>(std::max(decl.count, 0));
  if (start + count <= w.choiceWidths.size()) {
    c.SetLabelWidths(std::span<const float>(w.choiceWidths).subspan(start, count));
  }
  c.Paint();
}

// ---- Buttons ----

gfx::Size measureButton(base::Frame& f, base::Node& n) {
  float label = -1;
  return measureButtonLabel(f, n, &label);
}

namespace {

// The content rectangle c widened evenly into the padding as far as the
// node reaches on both sides.
gfx::Rect widenedContent(const base::Node& n, gfx::Rect c) {
  const float centre = c.X + c.Width / 2;
  const float half = std::max(0.0f, std::min(centre - n.Rect.X, n.Rect.X + n.Rect.Width - centre));
  return {centre - half, c.Y, 2 * half, c.Height};
}

}  // namespace

uint8_t buttonSpinnerPhase(base::Frame& f, const base::Node& n) {
  if (!f.TextOf(n).Loading || f.Surface == nullptr) return 0;
  return components::SpinnerPhase(*f.Surface, f.Visible(n));
}

void paintButtonSpinner(gfx::Canvas& canvas, const gfx::Theme&, uint8_t phase, float x, float y,
                        float width, float height, gfx::Color colour) {
  components::PaintSpinner(&canvas, phase, {x, y, width, height}, colour);
}

namespace {

// A button's icon or spinner beside its label (or alone), through
// PaintButtonContent; kept out of paintButton, whose common case is a label
// alone.
[[gnu::noinline]] void paintButtonIconContent(base::Frame& f, base::Node& n, const base::nodeText& t,
                                              const base::extraRich& rich, bool iconOnly,
                                              float fontSize, float weight, float labelWidth,
                                              gfx::Rect content) {
  // Built in one go: the icon and its transform are copied once, not
  // defaulted first.
  const components::ButtonContent c{.Label = t.Label,
                                    .Icon = rich.icon,
                                    .IconTransform = rich.iconTransform,
                                    .FontSize = fontSize,
                                    .Weight = weight,
                                    .Color = t.Color,
                                    .Gap = f.FlexOf(n).Gap,
                                    .Height = n.Rect.Height,
                                    .IconOnly = iconOnly,
                                    .Underline = f.buttonPainted.Underlined,
                                    .Spinner = t.Loading ? paintButtonSpinner : nullptr,
                                    .Phase = buttonSpinnerPhase(f, n),
                                    .Theme = &f.Palette.Theme(),
                                    .LabelWidth = labelWidth};
  components::PaintButtonContent(f.Surface, widenedContent(n, content), c);
}

}  // namespace

void paintButton(base::Frame& f, base::Node& n) {
  if ((n.Flags & base::kFlagChildren) || f.Surface == nullptr) return;
  const base::nodeText& t = f.TextOf(n);
  const style::ButtonBox box = style::ButtonGeometry(t.ButtonSize, f.Palette.Metrics);
  const float fontSize = t.FontSize > 0 ? t.FontSize : box.FontSize;
  const float weight = controlWeight(t);
  const float labelWidth = box.Square ? -1 : labelWidthOf(f, n, t.Label, fontSize, weight);
  const base::extraRich& rich = f.RichOf(n);
  // A label alone: nothing beside it takes room (iconRoom is 0).
  const bool labelOnly = !components::HasIcon(rich.icon) && !t.Loading;
  const float needed =
      (labelWidth < 0 ? controlTextWidth(f, t.Label, fontSize, weight) : labelWidth) +
      (labelOnly ? 0 : iconRoom(f, n, n.Rect.Height, t.Label));
  const gfx::Rect content = f.ContentRect(n);
  const contentClip clip(f.Surface, content, needed);
  if (!labelOnly) {
    paintButtonIconContent(f, n, t, rich, box.Square, fontSize, weight, labelWidth, content);
    return;
  }
  // Most buttons: the label drawn as PaintButtonContent draws a label alone,
  // without the content record (an icon and its transform) in between.
  const gfx::Rect r = widenedContent(n, content);
  if (r.Width > 0) {
    components::paintButtonLabel(*f.Surface, t.Label, r, fontSize, weight, t.Color,
                                 f.buttonPainted.Underlined, labelWidth);
  }
}

// ---- Badges ----

void measureBadgeNode(base::Frame& f, base::Node& n) {
  // The page's metrics, as for buttons (measureButtonLabel).
  const gfx::Metrics& m = f.Palette.Metrics;
  const base::nodeText& t = f.TextOf(n);
  const float h = n.Size[1].Kind == base::DimKind::kPixels ? n.Size[1].Value
                                                           : 20 * components::Unit(m.ControlHeight);
  const float font = t.FontSize > 0 ? t.FontSize : m.FontSizeS;
  const std::string_view text = t.Text.empty() ? t.Label : t.Text;
  const base::nodeFlex& x = f.FlexOf(n);
  const float b = controlBorder(f, n);
  const float lineH = f.RareOf(n).LineH > 0 ? f.RareOf(n).LineH : font + 7;
  const float label = controlTextWidth(f, text, font, controlWeight(t));
  base::nodeWork& w = f.WorkOf(f.IndexOf(n));
  w.Pref = {label + 2 * b + x.Pad[1] + x.Pad[3], std::max(h, 2 * b + x.Pad[0] + x.Pad[2] + lineH)};
  // The painter draws the label: the width is its own when the text
  // measured is the label.
  if (text == t.Label) keepLabelWidth(f, w, label);
}

void paintBadge(base::Frame& f, base::Node& n) {
  if ((n.Flags & base::kFlagChildren) || f.Surface == nullptr) return;
  const base::nodeText& t = f.TextOf(n);
  components::ButtonContent c;
  c.Label = t.Label;
  c.FontSize = t.FontSize > 0 ? t.FontSize : f.Palette.Metrics.FontSizeS;
  c.Weight = controlWeight(t);
  c.Color = t.Color;
  c.LabelWidth = labelWidthOf(f, n, t.Label, c.FontSize, c.Weight);
  const gfx::Rect content = f.ContentRect(n);
  const contentClip clip(f.Surface, content, c.LabelWidth);
  components::PaintButtonContent(f.Surface, widenedContent(n, content), c);
}

// ---- Switches ----

gfx::Size switchTrackExtent(base::Frame& f, const base::Node& n) {
  const base::extraRich& rich = f.RichOf(n);
  const bool on = (n.Flags & base::kFlagOn) != 0;
  return components::SwitchTrackExtent(f.Surface, (n.Flags & base::kFlagSmall) != 0,
                                       f.RareOf(n).switchKind, rich.switchTexts[on ? 0 : 1],
                                       f.Palette);
}

float captionWidth(base::Frame& f, const base::Node& n) {
  const base::nodeText& t = f.TextOf(n);
  if (t.Text.empty()) return 0;
  return controlTextWidth(f, t.Text, t.FontSize > 0 ? t.FontSize : f.Palette.Metrics.FontSizeM,
                   controlWeight(t));
}

void measureSwitchNode(base::Frame& f, base::Node& n) {
  const gfx::Size track = switchTrackExtent(f, n);
  std::array<float, 2>& pref = f.WorkOf(f.IndexOf(n)).Pref;
  pref = {track.Width + 24, track.Height + 16};
  if (!f.TextOf(n).Text.empty()) pref[0] = track.Width + 8 + captionWidth(f, n);
}

gfx::Rect switchSurfaceRect(base::Frame& f, const base::Node& n) {
  const gfx::Size track = switchTrackExtent(f, n);
  const auto stretches = [](base::DimKind k) {
    return k == base::DimKind::kFill || k == base::DimKind::kPercent;
  };
  const gfx::Rect& r = n.Rect;
  const bool caption = !f.TextOf(n).Text.empty();
  const float w = n.Size[0].Kind == base::DimKind::kPixels ? n.Size[0].Value
                  : stretches(n.Size[0].Kind) ? std::max(0.0f, r.Width - captionWidth(f, n) - 8)
                                              : track.Width;
  const float h = n.Size[1].Kind == base::DimKind::kPixels ? n.Size[1].Value
                  : stretches(n.Size[1].Kind)                ? r.Height
                                                             : track.Height;
  return {caption ? r.X : r.X + (r.Width - w) / 2, r.Y + (r.Height - h) / 2, w, h};
}

void paintSwitch(base::Frame& f, base::Node& n) {
  const uint32_t flags = n.Flags;
  const bool runtimeSurface = (flags & base::kFlagThemed) != 0;
  // The page runtime asked the surface hook for this switch's surface just
  // before painting it (controlSurfaceRect): taken as it was worked out.
  const bool hooked = runtimeSurface && f.switchSurfaceOf == f.IndexOf(n);
  const gfx::Rect surface = hooked ? f.switchSurface : switchSurfaceRect(f, n);
  f.switchSurfaceOf = -1;
  if (!f.TextOf(n).Text.empty() && !runtimeSurface) {
    const base::ControlView view = base::ViewOf(f, n);
    f.PaintCaptionView(surface, &view);
  }
  const base::extraRich& rich = f.RichOf(n);
  const base::nodeText& t = f.TextOf(n);
  const components::SwitchRecipeFn* recipe =
      rich.switchRecipe                         ? &rich.switchRecipe
      : f.styles != nullptr && f.styles->Switch ? &f.styles->Switch
                                                : nullptr;
  // Begun in place and set through the chain, which works on s itself: the
  // switch, a large record, is not copied out of the chain.
  components::Switch s =
      components::BeginSwitch(f.Surface, f.Palette, n.ID, surface, (flags & base::kFlagOn) != 0);
  std::move(s)
      .Type(f.RareOf(n).switchKind)
      .Text(rich.switchTexts[0], rich.switchTexts[1])
      .Icons(rich.switchIcons[0], rich.switchIcons[1])
      .HitBounds(f.RareOf(n).hitExact ? n.Rect : gfx::Rect{})
      .UnpaintedSurface(runtimeSurface)
      .Recipe(recipe)
      .Small((flags & base::kFlagSmall) != 0)
      .Invalid((flags & base::kFlagInvalid) != 0)
      .Label(t.Label)
      .Disabled(runtimeSurface ? f.Disabled(n) : (flags & base::kFlagDisabled) != 0)
      .Loading(t.Loading);
  if (runtimeSurface) {
    std::move(s).ThumbColor(f.switchPainted.Thumb);
    // The look pass animated the thumb's slot this frame already.
    if (!n.ID.IsZero()) std::move(s).Progress(f.switchProgress);
  }
  s.Paint();
}

}  // namespace nodra::ui

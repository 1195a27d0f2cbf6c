/*
 * Turns colour values and picker options into canvas drawing, hit regions and layout rectangles. A
 * swatch is filled in by BeginColorSwatch and its chained setters, then draws discs from the
 * outside in. A picker draws its trigger and, while open, a popover whose rows are placed by a
 * running y that must add up to the body height from colorPickerHeights. Nothing here changes the
 * colour: the regions and the returned base::ColorPickerLayout tell the caller where each part
 * lies. Controls with a zero identity are still drawn but record no region here.
 */
#include "nodra/components/color.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "nodra/components/button.h"
#include "nodra/components/input.h"
#include "nodra/components/internal.h"
#include "nodra/components/overlay.h"
#include "nodra/components/popover.h"
#include "nodra/gfx/hit.h"
#include "nodra/gfx/path.h"

namespace nodra::components {
namespace {

// Runs from lower left to upper right in the 24-unit box that SwatchNoneIcon sets as ViewBox; the
// two must change together.
constexpr std::array<gfx::PathCommand, 2> kNonePath{{
    {gfx::PathCommandKind::kMove, {6, 18}, {}, {}},
    {gfx::PathCommandKind::kLine, {18, 6}, {}, {}},
}};

// Sizes stop at 0 but the origin still moves by d: an 8-wide rectangle inset by 5 starts 5 further
// right with width 0.
gfx::Rect inset(gfx::Rect r, float d) {
  return {r.X + d, r.Y + d, std::max(r.Width - 2 * d, 0.0f), std::max(r.Height - 2 * d, 0.0f)};
}

// The radius comes from the width alone, so r has to be square to give a circle.
void disc(gfx::Canvas& canvas, gfx::Rect r, gfx::Color colour) {
  canvas.Rounded(r, r.Width / 2, colour);
}

constexpr gfx::Color kPickerWhite{1, 1, 1, 1};
constexpr gfx::Color kBlack{0, 0, 0, 1};
constexpr float kBar = 16;         // hue and opacity bars' height
constexpr float kSquareMax = 160;  // the square's largest height
constexpr float kPanelWidth = 280;
constexpr float kPanelGap = 6;

gfx::Color scaled(gfx::Color c, float alpha) {
  c.Alpha *= alpha;
  return c;
}

// The pure colour of a hue in degrees.
gfx::Color pureHue(float hue) { return base::ColorPickerValue{hue, 1, 1, 1}.Color(); }

// A slider region over rect.
void sliderRegion(gfx::Canvas& canvas, gfx::ID id, gfx::Rect rect, std::string_view label,
                  std::string_view value, double now, double max) {
  // Min is 0 and Step is 1, so now and max must be in whole-step units: callers turn a saturation
  // of 0.75 into 75 of 100, while hue passes its degrees against 360.
  if (id.IsZero()) return;
  gfx::HitOptions& o = detail::HitScratch();
  o.Role = gfx::Role::kSlider;
  o.Value.assign(value);
  o.Range = {.Now = now, .Min = 0, .Max = max, .Step = 1, .Set = true};
  canvas.HitWithOptions(id, rect, label, o);
}

}  // namespace

const gfx::Icon& SwatchNoneIcon() {
  // Built once, on the first call; later calls return the same object, so the reference stays good
  // for the whole run.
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
  // The theme is copied but the canvas is kept as a pointer, so the canvas must live until Paint.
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
  // An unflushed colour disc is inset 5 on both sides, so at 10 nothing would be left of it. The
  // negated test also turns away a NaN size.
  if (!(size > 10)) return;
  // Centring splits the spare room evenly: bounds 40 by 28 at x 10 give a 28 chip starting at 10 +
  // 12 / 2 = 16.
  const gfx::Rect chip{bounds_.X + (bounds_.Width - size) / 2,
                       bounds_.Y + (bounds_.Height - size) / 2, size, size};
  const bool named = !id_.IsZero();
  // Applied to the ring and the colour disc only; the Background gap between them keeps its full
  // alpha.
  const auto dim = [&](gfx::Color c) {
    if (disabled_) c.Alpha *= kSwatchDisabledAlpha;
    return c;
  };

  gfx::Color ring = selected_ ? theme_.Foreground : theme_.Input;
  // Hover and visible focus win over the selected ring, and a disabled swatch shows neither.
  // Without the named test, a zero id_ could equal the zero identity of a canvas with nothing
  // hovered or focused.
  if (!disabled_ && named && (canvas_->Hovered() == id_ || canvas_->FocusVisible() == id_)) {
    ring = theme_.Ring;
  }
  disc(*canvas_, chip, dim(ring));

  // Only an alpha of exactly 0 counts as none; a nearly clear colour is drawn as it is.
  const bool none = colour_.Alpha == 0;
  // Each disc covers the middle of the one before, so the order of drawing makes the ring. A 28
  // chip leaves a 2-pixel ring round a 24 gap and an 18 colour disc; flush leaves a 1-pixel ring
  // round a 26 colour disc.
  gfx::Rect colourDisc = inset(chip, 1);
  if (!flush_) {
    disc(*canvas_, inset(chip, 2), theme_.Background);
    colourDisc = inset(chip, 5);
  }
  disc(*canvas_, colourDisc, dim(none ? theme_.Muted : colour_));
  if (none) canvas_->DrawIcon(SwatchNoneIcon(), colourDisc, theme_.MutedForeground);

  if (!named) return;
  // The region takes all of bounds_, not just the chip, so the spare room beside a centred chip
  // also responds. A disabled swatch keeps its region and is marked disabled there.
  gfx::HitOptions& o = detail::HitScratch();
  o.Role = gfx::Role::kRadio;
  o.Checked = o.Selected = selected_;
  o.Disabled = disabled_;
  o.SkipTab = skipTab_;
  canvas_->HitWithOptions(id_, bounds_, label_, o);
}

// ---- The picker ----

void pickerChecker(gfx::Canvas& canvas, gfx::Rect rect, const gfx::Theme& theme) {
  // Only the Muted half of the cells is filled over this base, starting with the top left one.
  // Cells are cut at the right and bottom edges: a 22-wide area has columns of 8, 8 and 6.
  canvas.Fill(rect, theme.Background);
  constexpr float kCell = 8;
  int row = 0;
  for (float y = rect.Y; y < rect.Y + rect.Height; y += kCell, ++row) {
    int column = 0;
    const float h = std::min(kCell, rect.Y + rect.Height - y);
    for (float x = rect.X; x < rect.X + rect.Width; x += kCell, ++column) {
      if ((row & 1) != (column & 1)) continue;
      canvas.Fill({x, y, std::min(kCell, rect.X + rect.Width - x), h}, theme.Muted);
    }
  }
}

void pickerHandle(gfx::Canvas& canvas, gfx::Point centre, const gfx::Theme& theme) {
  // The centre isn't held inside the square: at saturation 0 half of the handle reaches past the
  // left edge, where paintPanel's clip to the body applies.
  canvas.Rounded({centre.X - 6, centre.Y - 6, 12, 12}, 6, theme.Foreground);
  canvas.Rounded({centre.X - 4, centre.Y - 4, 8, 8}, 4, kPickerWhite);
}

void pickerBarHandle(gfx::Canvas& canvas, bool focused, gfx::Rect bar, float fraction,
                     const gfx::Theme& theme) {
  // std::clamp would let a NaN through, so it is replaced by 0 first. The handle is centred on its
  // fraction: on a 248-wide bar, 1 puts its left edge at 245 and 3 of its 6 pixels past the end.
  const float f = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0f, 1.0f);
  const float x = bar.X + f * bar.Width - 3;
  // The ring's rectangle is 2 larger on each side, exactly the ring's thickness, so it frames the
  // handle without covering it.
  if (focused) pickerFocusRing(canvas, {x - 2, bar.Y - 2, 10, bar.Height + 4}, theme);
  paintBorderedWidth(canvas, {x, bar.Y, 6, bar.Height}, 2, 1, theme.Foreground, kPickerWhite,
                     theme);
}

void pickerFocusRing(gfx::Canvas& canvas, gfx::Rect r, const gfx::Theme& theme) {
  // The thickness is capped at half of each side so that opposite edges never overlap: a 3-wide
  // rectangle gets 1.5. The side strips below start under the top strip and stop above the bottom
  // one, so a translucent Ring isn't blended twice at the corners.
  const float across = std::max(std::min({2.0f, r.Width / 2, r.Height / 2}), 0.0f);
  if (across <= 0) return;
  canvas.Fill({r.X, r.Y, r.Width, across}, theme.Ring);
  canvas.Fill({r.X, r.Y + r.Height - across, r.Width, across}, theme.Ring);
  canvas.Fill({r.X, r.Y + across, across, r.Height - 2 * across}, theme.Ring);
  canvas.Fill({r.X + r.Width - across, r.Y + across, across, r.Height - 2 * across}, theme.Ring);
}

// The two sweeps together give each point its colour: the first mixes white with the hue by
// saturation, and the second lays black over it with alpha 1 − brightness. At brightness 0.25 the
// black has alpha 0.75 and a quarter of the colour remains. The black must come second, and its
// clear stop at the top leaves the first sweep unchanged.
void pickerSquare(gfx::Canvas& canvas, gfx::Rect rect, float hue) {
  const gfx::GradientStop across[] = {{0, kPickerWhite}, {1, pureHue(hue)}};
  const gfx::GradientStop down[] = {{0, {0, 0, 0, 0}}, {1, kBlack}};
  canvas.FillGradient(across, rect, 0, 90);
  canvas.FillGradient(down, rect, 0, 180);
}

// One gradient from hue 0 to 360 would run from red to red. Between multiples of 60 degrees only
// one channel changes, and linearly, so two stops per band are exact; band 2 goes from green at
// 120 to cyan at 180.
void pickerHueBar(gfx::Canvas& canvas, gfx::Rect rect) {
  for (int i = 0; i < 6; ++i) {
    const gfx::GradientStop band[] = {{0, pureHue(60.0f * static_cast<float>(i))},
                                       {1, pureHue(60.0f * static_cast<float>(i + 1))}};
    canvas.FillGradient(
        band,
        {rect.X + rect.Width * static_cast<float>(i) / 6, rect.Y, rect.Width / 6, rect.Height}, 0,
        90);
  }
}

// Must count the same rows and gaps that paintPanel lays out, or the body would be too short or
// too tall. With ControlHeight 32 and GapItem 8, the hex field, the buttons, the hue bar and three
// gaps take 64 + 24 + 16 = 104.
ColorPickerHeights colorPickerHeights(const gfx::Theme& theme, const ColorPickerOptions& o) {
  const gfx::Metrics& m = theme.Metrics;
  const float error = o.Error.empty() ? 0 : m.FontSizeS + 6 + m.GapItem;
  const float alpha = o.ShowAlpha ? kBar + m.GapItem : 0;
  float fixed = 2 * m.ControlHeight + 3 * m.GapItem + kBar + error + alpha;
  // Drops the button row and the gap above it: 104 becomes 64.
  if (o.Live) fixed -= m.ControlHeight + m.GapItem;
  const float header = m.FontSizeM + 7 + 3 * m.PadSurface + 16;
  // Only the square gives way when the window is low. A 300 window with 104 fixed and an 85 header
  // leaves 111; a 150 window would leave less than nothing, so the square gets 0 and the fixed
  // rows keep their height.
  const float square = std::clamp(o.Window.Height - fixed - header, 0.0f, kSquareMax);
  return {fixed, square, fixed + square};
}

ColorPicker BeginColorPicker(gfx::Canvas* canvas, const gfx::Theme& theme, gfx::Rect bounds,
                             const ColorPickerOptions& options) {
  ColorPicker p;
  p.canvas_ = canvas;
  p.theme_ = theme;
  p.bounds_ = bounds;
  p.options_ = &options;
  return p;
}

base::ColorPickerLayout ColorPicker::Paint() const {
  if (canvas_ == nullptr) return {};
  if (!panelOnly_) paintTrigger();
  // The trigger is drawn before the panel. Trigger-only painting returns an empty layout even
  // while the picker is open.
  return triggerOnly_ ? base::ColorPickerLayout{} : paintPanel();
}

void ColorPicker::PaintTrigger() const {
  // The flag is set on a copy, so this picker can still draw both parts later, and the null canvas
  // test stays in Paint alone.
  ColorPicker p = *this;
  p.triggerOnly_ = true;
  p.Paint();
}

base::ColorPickerLayout ColorPicker::PaintPanel() const {
  ColorPicker p = *this;
  p.panelOnly_ = true;
  return p.Paint();
}

void ColorPicker::paintTrigger() const {
  if (!(bounds_.Width > 0 && bounds_.Height > 0)) return;
  gfx::Canvas& c = *canvas_;
  const ColorPickerOptions& o = *options_;
  const gfx::Metrics& m = theme_.Metrics;
  base::ColorPickerValue v = o.Value.Normalized();
  // Without an opacity bar the chip shows the colour as opaque, whatever alpha the value carries.
  if (!o.ShowAlpha) v.Alpha = 1;
  const gfx::Color colour = v.Color();
  const gfx::ID id = o.IDs.Trigger;
  const bool named = !id.IsZero();
  const bool focusVisible = named && c.FocusVisible() == id;
  const std::string_view label = text(o.Labels.Color, "Choose color");

  const float radius = o.Round ? std::min(bounds_.Width, bounds_.Height) / 2 : m.RadiusControl;
  if (o.Round) {
    // Later lines override earlier ones: hover or focus replaces the base ring colour, then
    // disabling fades whichever was picked.
    gfx::Color ring = o.Empty && !o.Open ? theme_.Input : theme_.Foreground;
    if (named && (c.Hovered() == id || focusVisible)) ring = theme_.Ring;
    if (o.Disabled) ring = scaled(ring, kSwatchDisabledAlpha);
    c.Rounded(bounds_, radius, ring);
    c.Rounded(inset(bounds_, 2), std::max(radius - 2, 0.0f), theme_.Background);
  } else {
    paintBorderedWidth(c, bounds_, radius, 1, theme_.Border, theme_.Background, theme_);
  }

  const gfx::Rect area = inset(bounds_, 5);
  const float areaRadius = std::min(area.Width, area.Height) / 2;
  // The base goes under the colour so that a translucent one lets it show through; an empty chip
  // shows the base alone.
  if (o.Round) {
    c.Rounded(area, areaRadius, theme_.Muted);
  } else {
    pickerChecker(c, area, theme_);
  }
  const bool icon = HasIcon(o.Icon);
  if (!o.Empty) {
    if (o.Round) {
      c.Rounded(area, areaRadius, colour);
    } else {
      c.Fill(area, colour);
    }
  } else if (!icon) {
    c.LabelCenter("\u00d7", bounds_, {.Size = m.FontSizeM, .Color = theme_.MutedForeground});
  }
  if (icon) {
    // Picks an icon tint that stands out: pure green weighs 0.7152 and gets black, pure red weighs
    // 0.2126 and gets white. Alpha plays no part. An empty chip draws no colour, so its icon takes
    // Foreground instead.
    const float luminance = 0.2126f * colour.Red + 0.7152f * colour.Green + 0.0722f * colour.Blue;
    const gfx::Color tint = o.Empty ? theme_.Foreground : luminance > 0.5f ? kBlack : kPickerWhite;
    c.DrawIcon(
        o.Icon,
        {bounds_.X + (bounds_.Width - 16) / 2, bounds_.Y + (bounds_.Height - 16) / 2, 16, 16},
        tint);
  }
  // Drawn after the colour and icon so that it veils both.
  if (o.Disabled) {
    gfx::Color cover = theme_.Background;
    cover.Alpha = 0.55f;
    c.Rounded(bounds_, radius, cover);
  }
  if (focusVisible && !o.Disabled) {
    if (o.Round) {
      c.RoundedOutline(bounds_, radius, 2, theme_.Ring);
    } else {
      pickerFocusRing(c, bounds_, theme_);
    }
  }
  if (!named) return;
  gfx::HitOptions& h = detail::HitScratch();
  h.Role = gfx::Role::kButton;
  h.Hint.assign(label);
  h.Disabled = o.Disabled;
  h.Expanded = o.Open;
  c.HitWithOptions(id, bounds_, label, h);
}

base::ColorPickerLayout ColorPicker::paintPanel() const {
  const ColorPickerOptions& o = *options_;
  // Has to come before the first push below, since an early return after it would leave the clips
  // unbalanced. The caller gets a layout of empty rectangles.
  if (!o.Open || o.Disabled || !(o.Window.Width > 0 && o.Window.Height > 0)) return {};
  gfx::Canvas& c = *canvas_;
  const gfx::Metrics& m = theme_.Metrics;
  const ColorPickerHeights heights = colorPickerHeights(theme_, o);
  const gfx::ID focusVisible = c.FocusVisible();
  c.PushOverlayClip(o.Window);

  // The trigger's bounds are the anchor. The fields must be set before Begin, which works out the
  // rectangles from them.
  Popover panel = BeginPopover(&c, theme_, o.Window, bounds_);
  panel.Layer = o.Layer;
  panel.Scope = o.TrapScope;
  panel.DismissID = o.IDs.Dismiss;
  panel.DismissOnAnchor = true;
  // With live changes a press outside is let through to what lies there; otherwise the panel takes
  // it.
  panel.ConsumeOutsidePress = !o.Live;
  panel.Align = kAlignEnd;
  panel.Offset = kPanelGap;
  panel.Width = kPanelWidth;
  panel.BodyHeight = heights.Body;
  panel.Instant = o.Live;
  panel.InitialFocusID = o.IDs.Saturation;
  const PopoverRects rects = panel.Begin(text(o.Labels.Color, "Choose color"), "");
  if (!o.Live) c.TrapFocus(o.TrapScope);
  c.Clip(rects.Body);
  const float x = rects.Body.X, width = rects.Body.Width;
  float y = rects.Body.Y;
  base::ColorPickerLayout layout;
  layout.Content = rects.Body;
  layout.IDs = o.IDs;
  layout.ShowAlpha = o.ShowAlpha;
  const base::ColorPickerValue v = o.Value.Normalized();

  const gfx::Rect square{x, y, width, heights.Square};
  pickerSquare(c, square, v.Hue);
  // Brightness grows upwards while y grows downwards, hence 1 − v.Brightness. Saturation 0.75 and
  // brightness 0.5 in a 248 by 160 square put the handle at (186, 80).
  pickerHandle(c, {x + width * v.Saturation, y + (1 - v.Brightness) * square.Height}, theme_);
  // A region has a single range, which here carries saturation; brightness can reach the region
  // only through the SaturationValue text.
  sliderRegion(c, o.IDs.Saturation, square, text(o.Labels.Saturation, "Saturation and brightness"),
               o.SaturationValue, 100.0 * v.Saturation, 100);
  if (!o.IDs.Saturation.IsZero() && focusVisible == o.IDs.Saturation) {
    pickerFocusRing(c, square, theme_);
  }
  layout.SaturationArea = square;
  y += square.Height + m.GapItem;

  const gfx::Rect hue{x, y, width, kBar};
  pickerHueBar(c, hue);
  pickerBarHandle(c, !o.IDs.Hue.IsZero() && focusVisible == o.IDs.Hue, hue, v.Hue / 360, theme_);
  sliderRegion(c, o.IDs.Hue, hue, text(o.Labels.Hue, "Hue"), o.HueValue, v.Hue, 360);
  layout.HueStrip = hue;
  y += kBar + m.GapItem;

  if (o.ShowAlpha) {
    const gfx::Rect bar{x, y, width, kBar};
    // Both stops share the same red, green and blue, so only the alpha changes along the bar;
    // fading from clear black could darken the middle.
    gfx::Color clear = v.Color(), solid = clear;
    clear.Alpha = 0;
    solid.Alpha = 1;
    const gfx::GradientStop fade[] = {{0, clear}, {1, solid}};
    pickerChecker(c, bar, theme_);
    c.FillGradient(fade, bar, 0, 90);
    pickerBarHandle(c, !o.IDs.Alpha.IsZero() && focusVisible == o.IDs.Alpha, bar, v.Alpha, theme_);
    sliderRegion(c, o.IDs.Alpha, bar, text(o.Labels.Alpha, "Opacity"), o.AlphaValue,
                 100.0 * v.Alpha, 100);
    layout.AlphaStrip = bar;
    y += kBar + m.GapItem;
  }

  const gfx::Rect hex{x, y, width, m.ControlHeight};
  PaintInput(&c, hex, theme_, o.Hex);
  layout.HexEntry = hex;
  // No gap is added here: the error and button rows each add their own above them, so the body
  // ends at its last row.
  y += m.ControlHeight;
  if (!o.Error.empty()) {
    y += m.GapItem;
    c.LabelAligned(o.Error, {.Size = m.FontSizeS, .Color = theme_.Danger}, gfx::Alignment::kStart,
                   {x, y, width, m.FontSizeS + 6});
    y += m.FontSizeS + 6;
  }

  if (!o.Live) {
    y += m.GapItem;
    // Three equal buttons and two gaps fill the row: (248 − 16) / 3 is about 77.3.
    const float w = std::max((width - 2 * m.GapItem) / 3, 0.0f);
    // Only OK can be disabled, while the hex text is invalid; Clear and Cancel stay usable.
    const struct {
      gfx::ID id;
      std::string_view label;
      style::Variant variant;
      bool disabled;
    } buttons[] = {
        {o.IDs.Clear, text(o.Labels.Clear, "Clear"), style::Variant::kGhost, false},
        {o.IDs.Cancel, text(o.Labels.Cancel, "Cancel"), style::Variant::kOutline, false},
        {o.IDs.Apply, text(o.Labels.Apply, "OK"), style::Variant::kDefault, o.Hex.Invalid},
    };
    float bx = x;
    for (const auto& b : buttons) {
      Button button;
      button.Canvas = &c;
      button.Theme = theme_;
      button.ID = b.id;
      button.Rect = {bx, y, w, m.ControlHeight};
      button.Height = m.ControlHeight;
      // As in the swatch, a zero identity must not match an idle canvas.
      button.Hovered = !b.id.IsZero() && c.Hovered() == b.id;
      button.Pressed = !b.id.IsZero() && c.Pressed() == b.id;
      button.FocusVisible = !b.id.IsZero() && focusVisible == b.id;
      button.Disabled = b.disabled;
      button.paint(b.label, b.variant);
      bx += w + m.GapItem;
    }
  }

  // Undone in the reverse order of the setup: the body clip, the popover, then the overlay clip.
  c.Unclip();
  panel.End();
  c.PopOverlayClip();
  return layout;
}

}  // namespace nodra::components

// Colour swatches, the picker's draft handling and the colour conversions.
#include "nodra/base/color.h"

#include <algorithm>
#include <cmath>

#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "support/unicode/unicode.h"

namespace nodra::base {

namespace {

constexpr uint8_t kNameSwatch = 24;

// NaN needs its own test: it fails each comparison, so std::min would return it and it would reach
// the integer casts further down.
float unit(float v) { return std::isnan(v) || v < 0 ? 0 : std::min(v, 1.0f); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Hue is clamped rather than wrapped, so 360 stays 360 and 400 becomes 360; NaN and negatives
// become 0.
ColorPickerValue ColorPickerValue::Normalized() const {
  ColorPickerValue v;
  v.Hue = std::isnan(Hue) || Hue < 0 ? 0 : std::min(Hue, 360.0f);
  v.Saturation = unit(Saturation);
  v.Brightness = unit(Brightness);
  v.Alpha = unit(Alpha);
  return v;
}

gfx::Color ColorPickerValue::Color() const {
  const ColorPickerValue v = Normalized();
  const float h = v.Hue / 60;
  const float whole = std::floor(h);
  // Hue 360 gives whole = 6, which the remainder folds back to sector 0 with f = 0, the same red
  // as hue 0.
  const int sector = static_cast<int>(whole) % 6;
  const float f = h - whole;
  const float s = v.Saturation, b = v.Brightness;
  // For hue 90 at full saturation and brightness, h is 1.5, so sector 1 with f = 0.5 gives q = 0.5
  // and p = 0: the colour {0.5, 1, 0}.
  const float p = b * (1 - s), q = b * (1 - s * f), t = b * (1 - s * (1 - f));
  gfx::Color c;
  switch (sector) {
    case 0:
      c = {b, t, p, 0};
      break;
    case 1:
      c = {q, b, p, 0};
      break;
    case 2:
      c = {p, b, t, 0};
      break;
    case 3:
      c = {p, q, b, 0};
      break;
    case 4:
      c = {t, p, b, 0};
      break;
    default:
      c = {b, p, q, 0};
      break;
  }
  c.Alpha = v.Alpha;
  return c;
}

// Starts from the current value because some colours don't determine every part: a grey keeps the
// old hue, and black keeps the old saturation as well.
ColorPickerValue ColorPickerValue::WithColor(gfx::Color colour) const {
  ColorPickerValue v = Normalized();
  const float r = unit(colour.Red), g = unit(colour.Green), b = unit(colour.Blue);
  const float hi = std::max({r, g, b}), lo = std::min({r, g, b});
  const float delta = hi - lo;
  v.Brightness = hi;
  if (hi > 0) v.Saturation = delta / hi;
  if (delta > 0) {
    float hue;
    if (hi == r) {
      hue = 60 * (g - b) / delta;
    } else if (hi == g) {
      hue = 60 * (2 + (b - r) / delta);
    } else {
      hue = 60 * (4 + (r - g) / delta);
    }
    // Only the red case goes below zero, when blue exceeds green: {1, 0, 0.5} gives -30, stored as
    // 330.
    if (hue < 0) hue += 360;
    v.Hue = hue;
  }
  v.Alpha = unit(colour.Alpha);
  return v;
}

void ColorPickerValue::AppendHex(std::string& buffer, bool alpha) const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const gfx::Color c = Color();
  buffer.push_back('#');
  const float channels[] = {c.Red, c.Green, c.Blue, c.Alpha};
  for (int k = 0; k < (alpha ? 4 : 3); ++k) {
    // Color() has clamped the channels to 0..1, so rounding stays within a byte: 0.5 becomes 128,
    // written as 80.
    const int byte = static_cast<int>(channels[k] * 255 + 0.5f);
    buffer.push_back(kDigits[(byte >> 4) & 15]);
    buffer.push_back(kDigits[byte & 15]);
  }
}

std::pair<gfx::Color, bool> ParseColorHex(std::string_view text, bool alpha) {
  text = support::unicode::TrimSpace(text);
  if (text.empty() || text[0] != '#') return {{}, false};
  const std::string_view digits = text.substr(1);
  const size_t n = digits.size();
  const bool shortForm = n == 3 || (alpha && n == 4);
  const bool longForm = n == 6 || (alpha && n == 8);
  if (!shortForm && !longForm) return {{}, false};
  // Alpha starts opaque for the forms that carry no alpha digits.
  int channels[4] = {0, 0, 0, 255};
  const size_t width = shortForm ? 1 : 2;
  for (size_t k = 0; k < n / width; ++k) {
    const int hi = hexDigit(digits[k * width]);
    // In the short form width is 1, so hi and lo read the same digit: 8 becomes 8 * 16 + 8 = 136,
    // as 88 would.
    const int lo = hexDigit(digits[k * width + width - 1]);
    if (hi < 0 || lo < 0) return {{}, false};
    channels[k] = hi * 16 + lo;
  }
  return {{channels[0] / 255.0f, channels[1] / 255.0f, channels[2] / 255.0f, channels[3] / 255.0f},
          true};
}

std::string Summary(const ColorPickerValue& v) {
  return std::to_string(static_cast<int>(v.Saturation * 100 + 0.5f)) + "% / " +
         std::to_string(static_cast<int>(v.Brightness * 100 + 0.5f)) + "%";
}

// ---- The picker's draft ----

void ColorPickerState::SetDraftValue(const ColorPickerValue& v) {
  draft = v;
  std::string hex;
  v.AppendHex(hex, showAlpha);
  // An editor that already shows this text is left alone, keeping its other state.
  if (hexEditor.String() != hex) {
    hexEditor = text::Editor();
    hexEditor.Insert(hex);
  }
  // Recording the text as seen stops syncHex from parsing it back and replacing the exact draft
  // with one rounded to bytes.
  seen = std::move(hex);
  invalid = false;
  Summary = base::Summary(v);
  // Runs after invalid is cleared, since commitLive does nothing while it is set.
  commitLive();
}

void ColorPickerState::syncHex() {
  const std::string_view text = hexEditor.String();
  if (text == seen) return;
  // Recorded before parsing, so text that fails is parsed once and invalid stands until the text
  // changes; the draft keeps its last good colour.
  seen.assign(text);
  const auto [colour, ok] = ParseColorHex(seen, showAlpha);
  invalid = !ok;
  if (!ok) return;
  draft = draft.WithColor(colour);
  Summary = base::Summary(draft);
  commitLive();
}

void ColorPickerState::ApplyDraft() {
  // Takes in hex typed since the last sync; if it doesn't parse, the panel stays open and the
  // target is untouched.
  syncHex();
  if (invalid || target == nullptr) return;
  *target = draft.Color();
  applied = true;
  open = false;
  restoreFocus = true;
}

void ColorPickerState::commitLive() {
  if (!live || !open || invalid || target == nullptr) return;
  const gfx::Color c = draft.Color();
  // An equal colour returns early, so applied is raised only for a real change.
  if (c == *target) return;
  *target = c;
  applied = true;
}

// Leaves the target as it is, so colours already committed live remain.
void ColorPickerState::ClosePanel() {
  open = false;
  restoreFocus = true;
}

// ---- Swatches ----

Box colorSwatch(Ctx& ctx, gfx::ID id, bool chosen, std::string_view label, gfx::Color colour) {
  Frame& f = *ctx.f;
  const Box b = f.Slot().Width(28).Height(28).Shrink(0);
  f.At(b.GetI()).ID = id;
  b.Label(label);
  extraRare& e = f.RareAt(b.GetI());
  e.swatch = true;
  e.swatchValue = colour;
  e.swatchChosen = chosen;
  // The painter is held by the frame, not the node, so each swatch assigns the same captureless
  // function and its node arrives as an argument.
  f.paintSwatchFn = [](Frame& frame, Node& node, gfx::Rect r) { frame.paintSwatch(node, r); };
  b.Check();
  return b;
}

Box ColorSwatch(Ctx& ctx, bool chosen, std::string_view label, gfx::Color colour) {
  return colorSwatch(ctx, ctx.page->ControlID(kNameSwatch), chosen, label, colour);
}

}  // namespace nodra::base

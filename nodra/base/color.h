// Colour swatches, the colour picker's state and draft handling, and the
// conversions between hue-saturation-brightness, colours and hexadecimal
// text. The picker's panel (painting, pointer and keys) is installed by the
// user-interface layer; nothing here opens it. User-interface thread only.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/identity.h"
#include "nodra/text/editor.h"

namespace nodra::base {

class Ctx;

// A colour as hue (degrees, 0..360), saturation, brightness and alpha
// (0..1 once normalised).
struct ColorPickerValue {
  float Hue = 0, Saturation = 0, Brightness = 0, Alpha = 0;

  // Negative or NaN channels become 0; hue at most 360, the rest at most 1.
  ColorPickerValue Normalized() const;
  gfx::Color Color() const;
  // This value moved to colour, keeping what the colour cannot tell: black
  // keeps the saturation, greys keep the hue.
  ColorPickerValue WithColor(gfx::Color colour) const;
  // Appends "#RRGGBB" (with alpha "#RRGGBBAA"), upper case.
  void AppendHex(std::string& buffer, bool alpha) const;
};

// "#RGB" or "#RRGGBB" (with alpha also "#RGBA", "#RRGGBBAA"), surrounding
// white space ignored; the zero colour and false when the text is not one.
std::pair<gfx::Color, bool> ParseColorHex(std::string_view text, bool alpha);

// "S% / B%" of the value's saturation and brightness, rounded.
std::string Summary(const ColorPickerValue& v);

// The identities of the panel's parts.
struct ColorPickerIDs {
  gfx::ID Trigger, Dismiss, Saturation, Hue, Alpha, Hex, Clear, Cancel, Apply;
};
// The picker's texts; an empty one takes the painter's default.
struct ColorPickerLabels {
  std::string Color, Saturation, Hue, Alpha, Hex, Clear, Cancel, Apply, InvalidColor;
};
// The panel's rectangles, identities and switches of the latest pass.
struct ColorPickerLayout {
  gfx::Rect Content, SaturationArea, HueStrip, AlphaStrip, HexEntry;
  ColorPickerIDs IDs;
  bool Disabled = false, ShowAlpha = false;
};

// A colour picker's state, owned by the application. target must be set
// before the state is used.
struct ColorPickerState {
  bool open = false;
  bool restoreFocus = false;
  bool applied = false;  // the target was written since the flag was cleared
  bool showAlpha = false;
  bool live = false;  // valid draft changes go to the target at once
  ColorPickerValue draft;
  text::Editor hexEditor;
  std::string seen;  // the hex text last taken in
  std::string Summary;
  bool invalid = false;  // the hex text does not parse
  ColorPickerLayout layout;
  uint16_t layer = 0;
  gfx::Color* target = nullptr;
  bool Bound = false;

  // Replaces the draft (the panel's area and strips, and opening).
  void SetDraftValue(const ColorPickerValue& v);
  // Takes an edited hex text into the draft.
  void syncHex();
  // Confirms: writes the draft to the target and closes. An invalid hex
  // text, or no target, leaves the panel open and nothing written.
  void ApplyDraft();
  // In live mode, writes the draft when it differs from the target.
  void commitLive();
  // Closes the panel without writing.
  void ClosePanel();
};

// A 28 x 28 swatch showing colour, marked when chosen.
Box ColorSwatch(Ctx& ctx, bool chosen, std::string_view label, gfx::Color colour);
Box colorSwatch(Ctx& ctx, gfx::ID id, bool chosen, std::string_view label, gfx::Color colour);

}  // namespace nodra::base

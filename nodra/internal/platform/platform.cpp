/*
 * Validates and completes watermark settings, and maps a point in a window to the edge it would
 * resize. Both functions depend on their arguments alone and share no state. NormalizeWatermark
 * rejects bad input before filling in defaults, while EdgeAt tries corners before sides and
 * returns the first match.
 */
#include "nodra/internal/platform/platform.h"

#include <cmath>

#include "support/utf.h"

namespace nodra::platform {

namespace {

constexpr size_t kMaxWatermarkText = 16384;
constexpr size_t kMaxWatermarkFamily = 1024;
constexpr float kMaxWatermarkFontSize = 4096;
constexpr float kMaxWatermarkTile = 8192;
// gfx.WeightLight and gfx.WeightBold: the relative weights a watermark may use.
constexpr float kWeightLight = -0.4f;
constexpr float kWeightBold = 0.4f;

// The finite check is needed besides the comparison, since positive infinity is also >= 0.
bool FiniteNonNegative(float v) { return std::isfinite(v) && v >= 0; }
bool InUnit(double v) { return v >= 0 && v <= 1; }

}  // namespace

support::Result<Watermark> NormalizeWatermark(const Watermark& in) {
  // Sizes count bytes, so text with multi-byte characters reaches the limit with fewer characters.
  if (in.Text.size() > kMaxWatermarkText || in.Text.find_first_of("\r\n") != std::string::npos ||
      in.FontFamily.size() > kMaxWatermarkFamily) {
    return support::Err(
        "watermark: text must be a bounded single line and family name at most 1024 bytes");
  }
  if (!support::ValidUTF8(in.Text) || !support::ValidUTF8(in.FontFamily) ||
      in.Text.find('\0') != std::string::npos || in.FontFamily.find('\0') != std::string::npos) {
    return support::Err("watermark: text must be valid UTF-8 without NUL");
  }
  // Zero passes here because for the font and tile sizes it asks for the default set below.
  for (float v : {in.FontSize, in.TileWidth, in.TileHeight, in.Insets.Top, in.Insets.Right,
                  in.Insets.Bottom, in.Insets.Left}) {
    if (!FiniteNonNegative(v))
      return support::Err("watermark: dimensions must be finite and nonnegative");
  }
  const Color& c = in.Color;
  if (!std::isfinite(in.Angle) || !std::isfinite(in.FontWeight) || !std::isfinite(c.Red) ||
      !std::isfinite(c.Green) || !std::isfinite(c.Blue) || !std::isfinite(c.Alpha)) {
    return support::Err("watermark: parameters must be finite");
  }
  if (!InUnit(c.Red) || !InUnit(c.Green) || !InUnit(c.Blue) || !InUnit(c.Alpha)) {
    return support::Err("watermark: color components must be between 0 and 1");
  }
  if (in.FontWeight < kWeightLight || in.FontWeight > kWeightBold) {
    return support::Err(
        "watermark: font weight must be between gfx.WeightLight and gfx.WeightBold");
  }
  // Comes after the checks above, so an invalid color is an error even without text, but before
  // the upper size limits, which empty text therefore never meets.
  if (in.Text.empty()) return Watermark{};
  Watermark out = in;
  // Only a color equal to the default-constructed one in every component is replaced.
  if (out.Color == Color{}) out.Color = Color{0.5, 0.5, 0.5, 0.12};
  if (out.FontSize == 0) out.FontSize = 12;
  if (out.TileWidth == 0) out.TileWidth = 240;
  if (out.TileHeight == 0) out.TileHeight = 180;
  // The defaults lie well inside these limits, so only the caller's own sizes can fail: a font
  // size of 4096 passes, 4097 does not.
  if (out.FontSize > kMaxWatermarkFontSize || out.TileWidth > kMaxWatermarkTile ||
      out.TileHeight > kMaxWatermarkTile) {
    return support::Err("watermark: text or tile dimensions exceed limits");
  }
  return out;
}

WindowEdge EdgeAt(bool control, bool claimed, float x, float y, float width, float height) {
  constexpr float kBand = 6;
  constexpr float kReach = 16;
  const bool both = control && claimed;
  // In a window 800 wide, left covers x below 6 and right starts at 794. Negative coordinates also
  // count as left or top.
  const bool left = x < kBand, right = x >= width - kBand;
  const bool top = y < kBand, bottom = y >= height - kBand;
  const bool near_left = x < kReach, near_right = x >= width - kReach;
  const bool near_top = y < kReach, near_bottom = y >= height - kReach;
  // The outer column of every corner always resizes; the rows along the top
  // belong to a control, those along the bottom to a control that claims
  // the edge.
  if ((left && near_top) || (top && near_left && !control)) return WindowEdge::kTopLeft;
  // At 3 from the top and 10 from the right, a control keeps the point and the result is kNone;
  // without one it is this corner.
  if ((right && near_top) || (top && near_right && !control)) return WindowEdge::kTopRight;
  if ((left && near_bottom) || (bottom && near_left && !both)) return WindowEdge::kBottomLeft;
  if ((right && near_bottom) || (bottom && near_right && !both)) return WindowEdge::kBottomRight;
  // Reached only outside the corners, so a claiming control keeps the point here, while one that
  // does not claim still yields the edge.
  if (left && !both) return WindowEdge::kLeft;
  if (right && !both) return WindowEdge::kRight;
  if (bottom && !both) return WindowEdge::kBottom;
  if (top && !control) return WindowEdge::kTop;
  return WindowEdge::kNone;
}

}  // namespace nodra::platform

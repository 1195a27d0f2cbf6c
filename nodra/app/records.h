// The value records the application runtime hands to and takes from the
// platform layer unchanged: a window's icon, colours, look and watermark, the
// monitors it spans, a native fault, a promised clipboard file and the reason
// bits of a wake. They are defined here, with the runtime that callers use;
// the platform layer names the same records (platform::Color is app::Color),
// so a value passes between the two without a conversion.
//
// Units: logical pixels unless a field says screen pixels or pixels; colour
// channels are 0 to 1.
//
// Threading: plain values, copied freely.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nodra/gfx/geometry.h"

namespace nodra::app {

// Bits naming why a redraw was asked for.
using Reason = uint32_t;

// Colour with 64-bit channels, 0 to 1, straight alpha.
struct Color {
  double Red = 0;
  double Green = 0;
  double Blue = 0;
  double Alpha = 0;
  bool operator==(const Color&) const = default;
};

enum class WindowMode : uint8_t {
  kFramed = 0,
  kBorderlessPopup = 1,
  kCustomFrame = 2,  // the app draws the frame; the client area is the whole window
  kPanel = 3,        // topmost tool popup placed against the anchor
  kClickThroughOverlay = 4,
  kNotification = 5,
};

enum class BackdropKind : uint8_t {
  kNone = 0,
  kMainWindow = 1,
  kTransientWindow = 2,  // acrylic
  kTabbedWindow = 3,
};

struct BackdropStyle {
  BackdropKind Kind = BackdropKind::kNone;
  bool Dark = false;
  bool operator==(const BackdropStyle&) const = default;
};

struct WindowIcon {
  int64_t Size = 0;           // pixels a side
  std::vector<uint8_t> RGBA;  // Size * Size * 4, unpremultiplied rows
  std::string ResourcePath;   // absolute path of an icon file
};

struct Watermark {
  std::string Text;
  std::string FontFamily;
  app::Color Color;
  float FontSize = 0;
  float FontWeight = 0;
  float Angle = 0;
  float TileWidth = 0;
  float TileHeight = 0;
  gfx::Insets Insets;
  bool operator==(const Watermark&) const = default;
};

// Screen pixels.
struct ScreenRect {
  float X = 0, Y = 0, Width = 0, Height = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct Monitor {
  int64_t X = 0, Y = 0, Width = 0, Height = 0;  // pixels
  float Scale = 0;
  bool Primary = false;
  bool operator==(const Monitor&) const = default;
};

// A failure caught in native callback code.
struct Fault {
  std::string Where;
  std::string Message;
  std::vector<uint8_t> Stack;
};

// A file offered on the clipboard whose content is made only when a reader
// asks for it. Its providers come with drag and clipboard promises; a holder
// only keeps and drops them.
struct FilePromise {
  std::string Name;
};

}  // namespace nodra::app

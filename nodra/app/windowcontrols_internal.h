// The caption buttons of a window with a custom-drawn frame: minimize,
// maximize (restore while maximized) and close, drawn by the runtime over the
// right end of the title-bar strip after the page has painted. They record
// ordinary hit regions (role button, never focused, so Tab never reaches
// them) in the top paint layer, inside the trapped focus scope when a modal
// traps focus, so that pointer dispatch hovers, presses and clicks them like
// any control; a click runs the backend's window action.
//
// Geometry: three 46 px cells flush right (from width - 138), the title-bar
// height tall; each glyph is a 10 x 10 px icon at x + 18 in its cell,
// centred vertically. Units are logical pixels.
//
// Threading: user-interface thread only, like the painter that owns them.
// The window actions are filled by the backend and read when a button runs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "nodra/app/config.h"
#include "nodra/app/painter_internal.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/path.h"

namespace nodra::app {

inline constexpr float kCaptionButtonWidth = 46;
inline constexpr float kCaptionGlyphSize = 10;
inline constexpr float kCaptionGlyphInset = 18;
// Above everything the page draws.
inline constexpr uint16_t kCaptionLayer = 65535;
inline constexpr const char* kCaptionFeature = "nodra.window-controls";

// The caption glyphs in their 10-unit view box, stroked 1 unit wide.
enum class captionGlyph : uint8_t { kMinimize, kMaximize, kRestore, kClose };
std::span<const gfx::PathCommand> glyphPath(captionGlyph glyph);
// The glyph of button index 0 to 2.
captionGlyph glyphOf(int index, bool maximized);

class drawnWindowControls final : public windowControls {
 public:
  // A height of 0 or less is the default strip.
  drawnWindowControls(std::function<WindowControlsStyle()> style, Color clear, float height);

  void paint(gfx::Canvas& canvas, float width, float height) override;
  int control(gfx::ID id) const override;
  // 0 Minimize, 1 ToggleMaximize, 2 RequestClose; an absent action does
  // nothing.
  void activate(gfx::ID id) override;
  // The actions' Maximized; false without it.
  bool maximized() const override;
  void setActions(std::shared_ptr<platform::WindowActions> actions) override;

  // Makes the three IDs in the tree's feature scope, once per tree.
  void identify(const std::shared_ptr<gfx::Tree>& tree);
  const std::array<gfx::ID, 3>& ids() const { return ids_; }
  float height() const { return height_; }

 private:
  std::function<WindowControlsStyle()> style_;
  Color clear_;
  float height_ = kDefaultTitlebarStrip;
  uint8_t theme_ = 0;  // square cells
  std::shared_ptr<platform::WindowActions> actions_;
  std::shared_ptr<gfx::Tree> tree_;
  std::array<gfx::ID, 3> ids_{};
};

// The painter's maker of title-bar controls.
std::unique_ptr<windowControls> makeWindowControls(std::function<WindowControlsStyle()> style,
                                                   Color clear, float height);

}  // namespace nodra::app

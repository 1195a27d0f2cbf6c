// Title-bar caption buttons: their style defaults, glyphs, painting, regions
// and actions.
#include "nodra/app/windowcontrols_internal.h"

#include <utility>

#include "nodra/gfx/hit.h"
#include "nodra/gfx/icon.h"

namespace nodra::app {

namespace {

using gfx::PathCommand;
using gfx::PathCommandKind;

constexpr PathCommand M(float x, float y) { return {PathCommandKind::kMove, {x, y}, {}, {}}; }
constexpr PathCommand L(float x, float y) { return {PathCommandKind::kLine, {x, y}, {}, {}}; }
constexpr PathCommand Z() { return {PathCommandKind::kClose, {}, {}, {}}; }

constexpr PathCommand kMinimizePath[] = {M(0, 5), L(10, 5)};
// The corners sit half a unit inside the view box, so the 1-unit stroke reaches its border
// exactly: 0.5 - 0.5 = 0 and 9.5 + 0.5 = 10.
constexpr PathCommand kMaximizePath[] = {M(0.5, 0.5), L(9.5, 0.5), L(9.5, 9.5), L(0.5, 9.5), Z()};
// Two subpaths: an open outline of the rear window, which leaves out the part hidden by the front
// one, then the front window as a closed 7 x 7 square.
constexpr PathCommand kRestorePath[] = {
    M(2.5, 2.5), L(2.5, 0.5), L(9.5, 0.5), L(9.5, 7.5), L(7.5, 7.5),
    M(0.5, 2.5), L(7.5, 2.5), L(7.5, 9.5), L(0.5, 9.5), Z(),
};
constexpr PathCommand kClosePath[] = {M(0, 0), L(10, 10), M(10, 0), L(0, 10)};

// Means "not set" in a style. Alpha counts as well, so a colour with red 0.5 and alpha 0 is kept
// as given, while transparent black is replaced by the default.
bool zero(const gfx::Color& c) { return c.Red == 0 && c.Green == 0 && c.Blue == 0 && c.Alpha == 0; }

gfx::Icon iconOf(captionGlyph glyph) {
  gfx::Icon icon;
  // The view box equals the size of the box paint draws into, so one path unit is one logical
  // pixel and the stroke is 1 px wide.
  icon.ViewBox = kCaptionGlyphSize;
  icon.Stroke = 1;
  icon.Commands = glyphPath(glyph);
  return icon;
}

}  // namespace

// Fills only the unset fields of a copy. The weighted brightness of the clear colour picks the
// grey: green 0.75 gives 0.7152 * 0.75 = 0.536, light, so dark glyphs (0.1); red 0.9 gives 0.191,
// dark, so light glyphs (0.95).
WindowControlsStyle WindowControlsStyle::withDefaults(double red, double green, double blue) const {
  const bool dark = 0.2126 * red + 0.7152 * green + 0.0722 * blue < 0.5;
  const float s = dark ? 0.95f : 0.1f;
  WindowControlsStyle out = *this;
  if (zero(out.Foreground)) out.Foreground = {s, s, s, 1};
  if (zero(out.Hover)) out.Hover = {s, s, s, 0.1f};
  if (zero(out.Pressed)) out.Pressed = {s, s, s, 0.18f};
  // The close colours are fixed and do not follow the clear colour.
  if (zero(out.Close)) out.Close = {0.77f, 0.17f, 0.11f, 1};
  if (zero(out.CloseForeground)) out.CloseForeground = {1, 1, 1, 1};
  if (out.Minimize.empty()) out.Minimize = "Minimize";
  if (out.Maximize.empty()) out.Maximize = "Maximize";
  if (out.Restore.empty()) out.Restore = "Restore";
  if (out.CloseName.empty()) out.CloseName = "Close";
  return out;
}

std::span<const gfx::PathCommand> glyphPath(captionGlyph glyph) {
  switch (glyph) {
    case captionGlyph::kMinimize:
      return kMinimizePath;
    case captionGlyph::kMaximize:
      return kMaximizePath;
    case captionGlyph::kRestore:
      return kRestorePath;
    case captionGlyph::kClose:
      return kClosePath;
  }
  // Reached only by a value outside the enumeration; the empty span then has no commands to draw.
  return {};
}

captionGlyph glyphOf(int index, bool maximized) {
  switch (index) {
    case 0:
      return captionGlyph::kMinimize;
    case 1:
      return maximized ? captionGlyph::kRestore : captionGlyph::kMaximize;
    default:
      return captionGlyph::kClose;
  }
}

drawnWindowControls::drawnWindowControls(std::function<WindowControlsStyle()> style, Color clear,
                                         float height)
    : style_(std::move(style)),
      clear_(clear),
      height_(height > 0 ? height : kDefaultTitlebarStrip) {}

void drawnWindowControls::identify(const std::shared_ptr<gfx::Tree>& tree) {
  // Without a tree the earlier IDs stay. Holding tree_ as a shared pointer also keeps the old tree
  // alive, so a new one cannot reuse its address and be mistaken for it.
  if (!tree || tree == tree_) return;
  const gfx::Scope scope = tree->Feature(kCaptionFeature);
  ids_ = {gfx::ID{scope, tree->Name("minimize")}, gfx::ID{scope, tree->Name("maximize")},
          gfx::ID{scope, tree->Name("close")}};
  tree_ = tree;
}

// The style is asked for again on each pass, so a change shows without rebuilding the controls.
// The height argument is ignored: cells use height_ from the constructor.
void drawnWindowControls::paint(gfx::Canvas& canvas, float width, float) {
  // 1-3.
  const WindowControlsStyle s = (style_ ? style_() : WindowControlsStyle{})
                                    .withDefaults(clear_.Red, clear_.Green, clear_.Blue);
  const bool max = maximized();
  // Must come before the loop, which compares and records ids_.
  identify(canvas.Tree());

  // 4: the top layer, inside a trapped scope so that a modal leaves the
  // buttons usable. Reading the hover marks a running declaration volatile.
  canvas.PushLayer(kCaptionLayer);
  const gfx::ID trapped = canvas.TrappedFocusScope();
  if (!trapped.IsZero()) canvas.PushFocusScope(trapped);
  const gfx::ID hovered = canvas.Hovered();
  const gfx::ID pressed = canvas.Pressed();

  // 5.
  gfx::HitOptions options;
  options.Role = gfx::Role::kButton;
  options.SkipFocus = true;
  for (int i = 0; i < 3; ++i) {
    const gfx::ID id = ids_[size_t(i)];
    // Counts cells back from the right edge: at width 400 they start at 262, 308 and 354.
    const float x = width - float(3 - i) * kCaptionButtonWidth;
    const gfx::Rect cell{x, 0, kCaptionButtonWidth, height_};
    const std::string& label = i == 0   ? s.Minimize
                               : i == 1 ? (max ? s.Restore : s.Maximize)
                                        : s.CloseName;
    const bool isPressed = id == pressed, isHovered = id == hovered;
    gfx::Color glyph = s.Foreground;
    gfx::Color background;
    bool filled = false;
    // Close is tested first so that it never takes the general colours, and pressed goes before
    // hovered because a held button can be both.
    if (i == 2 && (isPressed || isHovered)) {
      background = s.Close;
      // Pressing scales whatever alpha the style has: 1 becomes 0.8, 0.5 becomes 0.4.
      if (isPressed) background.Alpha *= 0.8f;
      glyph = s.CloseForeground;
      filled = true;
    } else if (isPressed) {
      background = s.Pressed;
      filled = true;
    } else if (isHovered) {
      background = s.Hover;
      filled = true;
    }
    if (filled) canvas.Fill(cell, background);
    // Centres the glyph vertically; a 28 px strip puts it at y = 9.
    const gfx::Rect box{x + kCaptionGlyphInset, (height_ - kCaptionGlyphSize) / 2,
                        kCaptionGlyphSize, kCaptionGlyphSize};
    canvas.DrawIcon(iconOf(glyphOf(i, max)), box, glyph);
    // The whole cell reacts to the pointer, not just the glyph.
    canvas.HitWithOptions(id, cell, label, options);
  }

  // 6.
  if (!trapped.IsZero()) canvas.PopFocusScope();
  // Undoes PushLayer after the focus scope is popped, in reverse order of the pushes.
  canvas.PopLayer();
}

int drawnWindowControls::control(gfx::ID id) const {
  // Before identify has run, ids_ holds default IDs, and a zero ID would otherwise match button 0.
  if (id.IsZero()) return -1;
  for (int i = 0; i < 3; ++i) {
    if (ids_[size_t(i)] == id) return i;
  }
  return -1;
}

void drawnWindowControls::activate(gfx::ID id) {
  if (!actions_) return;
  // An ID that is not a caption button gives -1 and falls to the default case.
  switch (control(id)) {
    case 0:
      if (actions_->Minimize) actions_->Minimize();
      break;
    case 1:
      if (actions_->ToggleMaximize) actions_->ToggleMaximize();
      break;
    case 2:
      if (actions_->RequestClose) actions_->RequestClose();
      break;
    default:
      break;
  }
}

bool drawnWindowControls::maximized() const {
  // Asked afresh on each call, so label and glyph follow the window's current state.
  return actions_ && actions_->Maximized && actions_->Maximized();
}

void drawnWindowControls::setActions(std::shared_ptr<platform::WindowActions> actions) {
  actions_ = std::move(actions);
}

std::unique_ptr<windowControls> makeWindowControls(std::function<WindowControlsStyle()> style,
                                                   Color clear, float height) {
  return std::make_unique<drawnWindowControls>(std::move(style), clear, height);
}

void installWindowControls() { thePainterHooks().makeWindowControls = &makeWindowControls; }

}  // namespace nodra::app

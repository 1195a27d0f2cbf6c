// The switch: an on/off control with an animated thumb, optional on and off
// texts inside the track and an icon or spinner inside the thumb.
//
// BeginSwitch makes a Switch value; each value method returns a changed
// copy; Paint draws it and records its hit region. The thumb's position is
// the canvas's animation slot 0 of the switch's identity, so a switch
// declared with the same identity animates between passes. The theme given to
// BeginSwitch, the views given to the value methods (label, texts) and the
// recipe are viewed, not copied: they must outlive Paint.
//
// Units: logical pixels; the switch's unit s is ControlHeight ÷ 32 of its
// theme. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/icon.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/interaction.h"
#include "nodra/gfx/theme.h"
#include "nodra/style/style.h"

namespace nodra::components {

// An element's own switch look: theme, state and on-progress to look.
using SwitchRecipeFn = std::function<style::SwitchLook(const gfx::Theme&, gfx::State, float)>;

// The canvas's animation slot of a switch's thumb.
inline constexpr uint8_t kSwitchSlot = 0;

struct SwitchGeometry {
  float TrackWidth = 0, TrackHeight = 0, Thumb = 0, Inset = 0;
  bool operator==(const SwitchGeometry&) const = default;
};

struct SwitchPainted {
  gfx::Canvas* Canvas = nullptr;
  gfx::ID ID;
  bool Loading = false;
  gfx::Rect Thumb;
};

class Switch {
 public:
  // Each method has two forms: on a named switch it returns a changed copy;
  // on a temporary (a chain from BeginSwitch) it changes the temporary and
  // hands it on, so a chain copies nothing.
  Switch Label(std::string_view label) const& { return Switch(*this).Label(label); }
  Switch&& Label(std::string_view label) && {
    label_ = label;
    return std::move(*this);
  }
  // Used for the hit region when both sides are positive.
  Switch HitBounds(gfx::Rect bounds) const& { return Switch(*this).HitBounds(bounds); }
  Switch&& HitBounds(gfx::Rect bounds) && {
    hitBounds_ = bounds;
    return std::move(*this);
  }
  // The page runtime painted the track.
  Switch UnpaintedSurface(bool unpainted = true) const& {
    return Switch(*this).UnpaintedSurface(unpainted);
  }
  Switch&& UnpaintedSurface(bool unpainted = true) && {
    unpainted_ = unpainted;
    return std::move(*this);
  }
  // The thumb's progress toward on (0 to 1) when the caller has animated
  // the switch's slot already this frame (the page runtime's look pass
  // has); otherwise Paint animates it.
  Switch Progress(float progress) const& { return Switch(*this).Progress(progress); }
  Switch&& Progress(float progress) && {
    progress_ = progress;
    progressSet_ = true;
    return std::move(*this);
  }
  Switch ThumbColor(gfx::Color colour) const& { return Switch(*this).ThumbColor(colour); }
  Switch&& ThumbColor(gfx::Color colour) && {
    thumbColor_ = colour;
    thumbColorSet_ = true;
    return std::move(*this);
  }
  Switch Invalid(bool invalid = true) const& { return Switch(*this).Invalid(invalid); }
  Switch&& Invalid(bool invalid = true) && {
    invalid_ = invalid;
    return std::move(*this);
  }
  Switch Small(bool small = true) const& { return Switch(*this).Small(small); }
  Switch&& Small(bool small = true) && {
    small_ = small;
    return std::move(*this);
  }
  Switch Disabled(bool disabled = true) const& { return Switch(*this).Disabled(disabled); }
  Switch&& Disabled(bool disabled = true) && {
    disabled_ = disabled;
    return std::move(*this);
  }
  Switch Loading(bool loading = true) const& { return Switch(*this).Loading(loading); }
  Switch&& Loading(bool loading = true) && {
    loading_ = loading;
    return std::move(*this);
  }
  Switch Type(style::SwitchType type) const& { return Switch(*this).Type(type); }
  Switch&& Type(style::SwitchType type) && {
    type_ = type;
    return std::move(*this);
  }
  Switch Text(std::string_view on, std::string_view off) const& {
    return Switch(*this).Text(on, off);
  }
  Switch&& Text(std::string_view on, std::string_view off) && {
    texts_ = {on, off};
    return std::move(*this);
  }
  Switch Icons(const gfx::Icon& on, const gfx::Icon& off) const& {
    return Switch(*this).Icons(on, off);
  }
  Switch&& Icons(const gfx::Icon& on, const gfx::Icon& off) && {
    icons_ = {on, off};
    return std::move(*this);
  }
  // Replaces the built-in look; null for none. The function must outlive
  // Paint.
  Switch Recipe(const SwitchRecipeFn* recipe) const& { return Switch(*this).Recipe(recipe); }
  Switch&& Recipe(const SwitchRecipeFn* recipe) && {
    recipe_ = recipe != nullptr && *recipe ? recipe : nullptr;
    return std::move(*this);
  }

  // Track width and height, thumb size and inset for unit s; with a canvas
  // the track widens to hold the text it shows ((text width + 34) × s).
  SwitchGeometry switchGeometry(gfx::Canvas* canvas, float s) const;
  SwitchPainted Paint() const;

  bool FocusVisible() const { return focusVisible_; }

 private:
  friend Switch BeginSwitch(gfx::Canvas*, const gfx::Theme&, gfx::ID, gfx::Rect, bool);
  void paintTexts(gfx::Rect box, float radius, float p, float s) const;
  void paintThumbMark(gfx::Rect thumb, float p, float s) const;

  // The theme of a switch not begun by BeginSwitch.
  static inline const gfx::Theme kNoTheme{};

  gfx::Canvas* canvas_ = nullptr;
  const gfx::Theme* theme_ = &kNoTheme;
  gfx::ID id_;
  gfx::Rect rect_;
  bool checked_ = false;
  bool focusVisible_ = false;
  std::string_view label_;
  gfx::Rect hitBounds_;
  bool unpainted_ = false;
  gfx::Color thumbColor_;
  bool thumbColorSet_ = false;
  float progress_ = 0;
  bool progressSet_ = false;
  bool invalid_ = false, small_ = false, disabled_ = false, loading_ = false;
  style::SwitchType type_ = style::SwitchType::kDefault;
  std::array<std::string_view, 2> texts_;
  std::array<gfx::Icon, 2> icons_;
  const SwitchRecipeFn* recipe_ = nullptr;
};

// A switch over rect; focus visible when the ID is not zero and the canvas
// shows focus on it.
Switch BeginSwitch(gfx::Canvas* canvas, const gfx::Theme& theme, gfx::ID id, gfx::Rect rect,
                   bool checked);

// The track of a checked switch whose on text is text.
gfx::Size SwitchTrackExtent(gfx::Canvas* canvas, bool small, style::SwitchType type,
                            std::string_view text, const gfx::Theme& theme);

// The spinner's phase for a painter: floor(now ÷ 100 ms) mod 8, with a frame
// asked within 100 ms while the spinner is visible; 0 when the canvas reduces
// motion (and no frame is asked).
uint8_t SpinnerPhase(gfx::Canvas& canvas, bool visible = true);

}  // namespace nodra::components

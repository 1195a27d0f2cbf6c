// Interaction and focus records of the canvas: a click's details, the
// interaction flags of one element, the labels of the text context menu and
// the snapshot that suspends event delivery.
//
// The state these describe lives on the Canvas (canvas.h, "interaction and
// focus"): the window runtime copies its real interaction state into the
// canvas before every paint, painters query it during the pass, and the
// runtime reads the declared focus structure back afterwards. All of these are
// plain values.
#pragma once

#include <cstdint>
#include <string>

#include "nodra/gfx/identity.h"
#include "nodra/gfx/input.h"

namespace nodra::gfx {

// The modifiers and click count of a click delivered by an event pass.
struct ClickInfo {
  gfx::Modifiers Modifiers = gfx::Modifiers::kNone;
  int64_t Clicks = 0;

  // A positive, even click count.
  bool DoubleClick() const { return Clicks > 0 && Clicks % 2 == 0; }
  bool operator==(const ClickInfo&) const = default;
};

// The interaction flags of one element. Canvas::StateOf fills the first four;
// callers fill the rest.
struct State {
  bool Hovered = false;
  bool Pressed = false;
  bool Focused = false;
  bool FocusVisible = false;
  bool Disabled = false;
  bool ReadOnly = false;
  bool Invalid = false;
  bool Warning = false;
  bool Checked = false;
  bool Mixed = false;
  bool Selected = false;
  bool Open = false;
  bool operator==(const State&) const = default;
};

// Labels of the text fields' context menu.
struct TextMenuLabels {
  std::string Cut;
  std::string Copy;
  std::string Paste;
  std::string SelectAll;

  // A copy with every empty label replaced by "Cut", "Copy", "Paste" and
  // "Select All".
  TextMenuLabels WithDefaults() const;
  bool operator==(const TextMenuLabels&) const = default;
};

// What Canvas::SuspendDelivery takes away and ResumeDelivery puts back: the
// click of an event pass and the event of a pointer pass.
struct DeliverySnapshot {
  ID clicked;
  gfx::ClickInfo clickInfo;
  bool eventPass = false;
  PointerEvent pointer;
  bool hasPointer = false;
};

// What Canvas::PointerPass gives: the pass's event, whether a painter
// consumed it, and whether a pointer pass is running.
struct PointerPassState {
  PointerEvent Event;
  bool Consumed = false;
  bool Running = false;
};

// The interaction state a kept pass depends on (Canvas::Interaction).
struct InteractionKey {
  ID Pressed;
  ID Focused;
  bool FocusVisible = false;
  bool operator==(const InteractionKey&) const = default;
};

}  // namespace nodra::gfx

// The node functions of the button, badge and switch kinds (3, 21 and 5):
// the measurers and content painters the installers put into the page
// runtime's tables, and the steps they share with the baseline and surface
// hooks. The page runtime paints the surface of these nodes from their look;
// these paint what lies on it.
//
// Called by the page runtime during layout and paint, on the user-interface
// thread; they keep nothing between calls and allocate nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "nodra/base/frame.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/theme.h"

namespace nodra::ui {

// ---- The entries of the kind tables ----

void measureButtonNode(base::Frame& f, base::Node& node);
void paintButtonControl(base::Frame& f, base::Node& node, gfx::Rect rect);
void paintBadgeControl(base::Frame& f, base::Node& node, gfx::Rect rect);
void paintSwitchControl(base::Frame& f, base::Node& node, gfx::Rect rect);
// Kind 11: the segmented control of the node's declaration, disabled with
// the node.
void paintSegmentedControl(base::Frame& f, base::Node& node, gfx::Rect rect);

// ---- Shared by the measurers ----

// The node's border width as layout counts it: none on a borderless node.
float controlBorder(const base::Frame& f, const base::Node& node);
// A label's width through the frame's canvas, or the reference metrics for a
// frame without one; 0 for an empty label.
float controlTextWidth(const base::Frame& f, std::string_view text, float size, float weight);

// ---- Buttons (kind 3) ----

// The preferred size of a button node: a square of the size's height for
// icon-only sizes, else its label, padding, border and icon or spinner.
gfx::Size measureButton(base::Frame& f, base::Node& node);
// The label and icon (or spinner) of a button node; nothing for a node whose
// children are its content.
void paintButton(base::Frame& f, base::Node& node);
// The spinner phase of a loading button, asking the next frame within 100 ms
// while the node shows; 0 when not loading or with reduced motion.
uint8_t buttonSpinnerPhase(base::Frame& f, const base::Node& node);
// The spinner of a loading button, in the button's text colour.
void paintButtonSpinner(gfx::Canvas& canvas, const gfx::Theme& theme, uint8_t phase, float x,
                        float y, float width, float height, gfx::Color colour);

// ---- Badges (kind 21) ----

void measureBadgeNode(base::Frame& f, base::Node& node);
void paintBadge(base::Frame& f, base::Node& node);

// ---- Switches (kind 5) ----

// The track of a switch node with the text it shows.
gfx::Size switchTrackExtent(base::Frame& f, const base::Node& node);
// The track padded 12 and 8 for its hit area, or the track with 8 and the
// caption beside it.
void measureSwitchNode(base::Frame& f, base::Node& node);
// The width of a switch node's caption; 0 without one.
float captionWidth(base::Frame& f, const base::Node& node);
// Where a switch node's track lies in its rectangle.
gfx::Rect switchSurfaceRect(base::Frame& f, const base::Node& node);
// The caption (unless the runtime paints the surface), then the switch with
// its thumb and hit region. Reads the node's side records in place.
void paintSwitch(base::Frame& f, base::Node& node);

}  // namespace nodra::ui

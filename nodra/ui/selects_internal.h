// The installed select hooks: the painter and measurer of a select node
// (kind 14) and the trigger look the page runtime paints the trigger's
// surface with. They read the node's select declaration and its state in
// the page runtime and keep nothing between passes; the rows' rectangles
// go to the frame's row list, where the declaration says they start.
//
// Threading: user-interface thread only, inside a window's pass.
#pragma once

#include "nodra/base/frame.h"
#include "nodra/gfx/interaction.h"
#include "nodra/gfx/theme.h"

namespace nodra::ui {

// The trigger and, when the declaration has a popup node, the list with
// the shown window of rows (and the scroll actions when not every row
// shows). A node whose surface the runtime does not paint draws nothing
// visible: only its regions, focus and presence records.
void paintSelect(base::Frame& f, base::Node& node);
// The node's preferred size: the widest option's label in its text style,
// plus the glyph column when the options have icons, plus the insets.
void measureSelect(base::Frame& f, base::Node& node);
// The page's Select style when it sets one, else the built-in recipe.
base::SelectLook frameSelectLook(base::Frame& f, base::Node& node, const gfx::Theme& theme,
                                 bool placeholder, gfx::State state);

}  // namespace nodra::ui

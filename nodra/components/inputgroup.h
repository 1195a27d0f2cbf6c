// Input groups and field addons: the slots before and after a field's text
// (text, a button, boxed text, an icon, a spinner) and, for a group, a slot
// above and below the text row; their layout around the text, their
// painting, and the text between them through the single-line painter or,
// multi-line, the text area's row painter.
//
// Slot kinds: 0 none (no room, nothing drawn), 1 text (and every value from
// 6), 2 button, 3 boxed text, 4 icon, 5 spinner. Button sizes: 0 extra
// small, 1 small, 2 square extra small, 3 square small (ControlHeight high).
// Units: logical pixels. The painters keep no state.
//
// Threading: user-interface thread, inside a paint pass.
#pragma once

#include "nodra/base/frame.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {

struct InputGroupRects {
  gfx::Rect Bounds, Control, InlineStart, InlineEnd, BlockStart, BlockEnd;
};
struct InputAddonsRects {
  gfx::Rect Start, End, Content;
};

// A whole group: surface, slots, text and hit region. Its height is at
// least ControlHeight (64 multi-line) plus 32 per block slot. Without a
// canvas or with no size only Bounds is set.
InputGroupRects PaintInputGroup(gfx::Canvas* canvas, gfx::Rect bounds, const gfx::Theme& theme,
                                const base::InputGroupSnapshot& s);
// The two inline slots of a single-line field and its text rectangle.
InputAddonsRects InputAddonsLayout(gfx::Canvas* canvas, gfx::Rect bounds, const gfx::Theme& theme,
                                   const base::InputGroupSlot& start,
                                   const base::InputGroupSlot& end);
// One inline slot of a field with addons.
void PaintInputAddon(gfx::Canvas& canvas, const gfx::Theme& theme, const base::InputGroupSlot& slot,
                     gfx::Rect rect, bool startSide, bool groupDisabled);

// ---- Steps ----

// Kind 0 is none; 6 and above read as text.
inline uint8_t inputGroupKind(const base::InputGroupSlot& slot) {
  return slot.Kind >= 6 ? 1 : slot.Kind;
}
// The content of a slot for the height available.
gfx::Size inputGroupContentSize(gfx::Canvas* canvas, const gfx::Theme& theme,
                                const base::InputGroupSlot& slot, float available);
gfx::Size inputGroupButtonSize(gfx::Canvas* canvas, const gfx::Theme& theme,
                               const base::InputGroupSlot& slot, float available);
// 0 for none; the slot's Width when above 0; else its content and the
// kind's outer inset (5 button, 7 boxed text, 9 the others).
float inputGroupInlineWidth(gfx::Canvas* canvas, const gfx::Theme& theme,
                            const base::InputGroupSlot& slot, float height);
// The text rectangle of a control: inset 6 beside a slot, else TextInsetX;
// 8 at top and bottom when multi-line.
gfx::Rect inputGroupContent(const gfx::Theme& theme, bool multiline, bool hasStart, bool hasEnd,
                            gfx::Rect control);
void inputGroupPaintSlot(gfx::Canvas& canvas, const gfx::Theme& theme,
                         const base::InputGroupSlot& slot, bool block, bool startSide,
                         bool groupDisabled, gfx::Rect rect);
void inputGroupPaintButton(gfx::Canvas& canvas, const gfx::Theme& theme,
                           const base::InputGroupSlot& slot, bool disabled, gfx::Rect rect);
// The text between the slots; answers the scroll offset used.
float inputGroupPaintControl(gfx::Canvas& canvas, const gfx::Theme& theme, bool focused,
                             gfx::Rect text, const base::InputGroupSnapshot& s);

}  // namespace nodra::components

#include "nodra/base/paint.h"
#include "nodra/components/color.h"
#include "nodra/ui/colors_internal.h"

namespace nodra::ui {

void paintSwatch(base::Frame& f, base::Node& node, gfx::Rect rect) {
  const base::Extra& e = f.ExtraOf(node);
  const bool disabled = (node.Flags & base::kFlagDisabled) != 0;
  components::BeginColorSwatch(f.Surface, f.Palette, node.ID, rect, e.swatchValue)
      .Label(f.TextOf(node).Label)
      .Selected(e.swatchChosen)
      .TabStop(!disabled && !e.swatchSkipTab)
      .Disabled(disabled)
      .Flush(e.swatchFlush)
      .Paint();
}

void installColorHooks() { base::PaintSwatchHook = paintSwatch; }

}  // namespace nodra::ui

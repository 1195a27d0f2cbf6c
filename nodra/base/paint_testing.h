// For tests only: empties every slot of paint.h, so that a test of an empty
// slot does not depend on which tests ran before it in the process.
#pragma once

#include "nodra/base/paint.h"

namespace nodra::base {

inline void ResetControlSlots() {
  for (auto& p : ControlPainters) p = nullptr;
  for (auto& m : ControlMeasurers) m = nullptr;
  ClipboardTextHook = nullptr;
  SetClipboardTextHook = nullptr;
  PaintSwatchHook = nullptr;
  PaintColorPickerHook = nullptr;
  PaintAddonsHook = nullptr;
  PaintScrollbarsHook = nullptr;
  PaintTooltipHook = nullptr;
  PaintTabsHook = nullptr;
  PaintSelectHook = nullptr;
  MeasureSelectHook = nullptr;
  PaintDialogHook = nullptr;
  PaintAlertDialogHook = nullptr;
  PaintTableRowsHook = nullptr;
  PaintTableHeaderHook = nullptr;
  PaintTableScrollbarsHook = nullptr;
  PaintMenuHook = nullptr;
  MenuSizeHook = nullptr;
  MenuRowExtentHook = nullptr;
  TextEntryLookHook = nullptr;
  ButtonLookHook = nullptr;
  ButtonRadiusHook = nullptr;
  BadgeLookHook = nullptr;
  ToggleLookHook = nullptr;
  TabsLookHook = nullptr;
  SelectLookHook = nullptr;
  CheckboxLookHook = nullptr;
  SwitchLookHook = nullptr;
  ControlSurfaceHook = nullptr;
  SliderHook = nullptr;
  DialogFrameHook = nullptr;
  PopoverFrameHook = nullptr;
  ControlBaselineHook = nullptr;
  ++detail::measurerGeneration;  // the measurers were stored around SetControlMeasurer
}

// Installs painters and measurers that do nothing for the given kinds, for
// tests whose passes declare controls without looking at them.
inline void InstallQuietControls(std::initializer_list<Kind> kinds) {
  for (const Kind k : kinds) {
    SetControlPainter(k, [](Frame&, Node&, gfx::Rect) {});
    SetControlMeasurer(k, [](Frame&, Node&) {});
  }
}

}  // namespace nodra::base

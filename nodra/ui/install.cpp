// The installers: each fills the page runtime's hooks and kind entries of
// one control family, once per process, the first time a constructor of the
// family runs. A family's entries are filled here as its painters, measurers
// and recipes come in; an entry whose function does not exist yet is left
// empty, never filled with a stand-in.
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>

#include "nodra/app/services.h"
#include "nodra/base/paint.h"
#include "nodra/components/badge.h"
#include "nodra/components/button.h"
#include "nodra/components/input.h"
#include "nodra/ui/controls_internal.h"
#include "nodra/ui/install_internal.h"
#include "nodra/ui/menus_internal.h"
#include "nodra/ui/nodes.h"
#include "nodra/ui/overlays_internal.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {

std::function<float(base::Frame&, base::Node&)> ControlBaseline = controlBaseline;

namespace {

using base::Kind;

std::function<void(std::string_view)> recorder;  // set before any installer runs

// Every installer body starts here (std::call_once: callers that come while
// a body runs wait for it).
void ran(std::string_view installer) {
  if (recorder) recorder(installer);
}

std::once_flag tooltipOnce, buttonOnce, badgeOnce, switchOnce, segmentedOnce, textEntryOnce,
    splitterOnce, fieldOnce, selectOnce, menuOnce, dialogOnce, popoverOnce, colorOnce, scrollOnce,
    editMenuOnce;

}  // namespace

void recordInstallers(std::function<void(std::string_view)> record) {
  recorder = std::move(record);
}

void useTooltip() {
  std::call_once(tooltipOnce, [] {
    ran("useTooltip");
    // PaintTooltipHook comes with the tooltip painter.
  });
}

void fillButton() {
  base::SetControlPainter(Kind::kButton, paintButtonControl);
  base::SetControlMeasurer(Kind::kButton, measureButtonNode);
  base::ButtonLookHook = [](base::Frame& f, base::Node& n, const gfx::Theme& theme,
                            gfx::State state) {
    return frameButtonLook(f, n, theme, state, components::ButtonRecipe);
  };
  base::ControlBaselineHook = ControlBaseline;
}

void useButton() {
  std::call_once(buttonOnce, [] {
    ran("useButton");
    fillButton();
  });
}

void fillBadge() {
  base::SetControlPainter(Kind::kBadge, paintBadgeControl);
  base::SetControlMeasurer(Kind::kBadge, measureBadgeNode);
  base::BadgeLookHook = [](base::Frame& f, base::Node& n, const gfx::Theme& theme,
                           gfx::State state) {
    return frameBadgeLook(f, n, theme, state,
                          [](const gfx::Theme& t, style::Variant v, gfx::State) {
                            return components::BadgeRecipe(components::badgeVariant(v), t);
                          });
  };
  base::ControlBaselineHook = ControlBaseline;
}

void useBadge() {
  std::call_once(badgeOnce, [] {
    ran("useBadge");
    fillBadge();
  });
}

void fillSwitch() {
  base::SetControlPainter(Kind::kSwitch, paintSwitchControl);
  base::SetControlMeasurer(Kind::kSwitch, measureSwitchNode);
  base::SwitchLookHook = [](base::Frame& f, base::Node& n, const gfx::Theme& theme,
                            float progress, gfx::State state) {
    return frameSwitchLook(f, n, theme, progress, state, style::switchRecipe);
  };
  base::ControlSurfaceHook = controlSurfaceRect;
}

void useSwitch() {
  std::call_once(switchOnce, [] {
    ran("useSwitch");
    fillSwitch();
  });
}

void fillSegmented() {
  base::SetControlPainter(Kind::kSegmented, paintSegmentedControl);
  base::SetControlMeasurer(Kind::kSegmented, measureSegmentedNode);
}

void useSegmented() {
  std::call_once(segmentedOnce, [] {
    ran("useSegmented");
    fillSegmented();
  });
}

void useTextEntry() {
  std::call_once(textEntryOnce, [] {
    ran("useTextEntry");
    base::SetControlPainter(Kind::kInput, paintInputNode);
    base::SetControlPainter(Kind::kInputGroup, paintInputGroupNode);
    base::SetControlPainter(Kind::kTextarea, paintTextareaNode);
    base::SetControlMeasurer(Kind::kInput, measureInputNode);
    base::SetControlMeasurer(Kind::kInputGroup, measureInputGroupNode);
    base::SetControlMeasurer(Kind::kTextarea, measureTextareaNode);
  });
}

void useSplitter() {
  std::call_once(splitterOnce, [] {
    ran("useSplitter");
    base::SetControlPainter(Kind::kSplitter, paintSplitterControl);
    base::SetControlMeasurer(Kind::kSplitter, measureSplitterNode);
  });
}

void useField() {
  useTextEntry();
  std::call_once(fieldOnce, [] {
    ran("useField");
    base::TextEntryLookHook = [](base::Frame& f, const gfx::Theme& theme, gfx::State state) {
      return frameTextEntryLook(f, theme, state, components::TextEntryRecipe);
    };
    base::PaintAddonsHook = paintAddons;
  });
}

void useSelect() {
  std::call_once(selectOnce, [] {
    ran("useSelect");
    // SelectLookHook, PaintSelectHook and MeasureSelectHook come with the
    // select's painter and look; the kind's entries reach them through the
    // frame.
    base::SetControlPainter(Kind::kSelect, paintWidgetControl);
    base::SetControlMeasurer(Kind::kSelect, measureWidgetNode);
  });
}

void useMenu() {
  std::call_once(menuOnce, [] {
    ran("useMenu");
    installMenuHooks();
  });
}

void useDialog() {
  std::call_once(dialogOnce, [] {
    ran("useDialog");
    installDialogHooks();
  });
}

void usePopover() {
  std::call_once(popoverOnce, [] {
    ran("usePopover");
    installPopoverHooks();
  });
}

void useColor() {
  std::call_once(colorOnce, [] {
    ran("useColor");
    // PaintSwatchHook and PaintColorPickerHook come with the swatch and
    // picker painters.
  });
}

void useScroll() {
  std::call_once(scrollOnce, [] {
    ran("useScroll");
    // PaintScrollbarsHook comes with the scrollbar painter.
  });
}

void useEditMenu() {
  useMenu();
  std::call_once(editMenuOnce, [] {
    ran("useEditMenu");
    base::ClipboardTextHook = app::ClipboardText;
    base::SetClipboardTextHook = app::SetClipboardText;
  });
}

// ---- Constructors with a body ----

Box Badge(Ctx& ctx, std::string_view s) {
  NODRA_CHECK(ctx.page != nullptr && ctx.f != nullptr, "ui: Badge is for a page");
  useBadge();
  return ctx.f->Badge(s);
}

gfx::ID ID(Ctx& ctx) { return ctx.page->ControlID(14); }

}  // namespace nodra::ui

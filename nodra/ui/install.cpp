// The installers: each fills the page runtime's hooks and kind entries of
// one control family, once per process, the first time a constructor of the
// family runs. A family's entries are filled here as its painters, measurers
// and recipes come in; an entry whose function does not exist yet is left
// empty, never filled with a stand-in.
#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>

#include "nodra/app/services.h"
#include "nodra/base/paint.h"
#include "nodra/components/badge.h"
#include "nodra/components/button.h"
#include "nodra/components/input.h"
#include "nodra/ui/colors_internal.h"
#include "nodra/ui/controls_internal.h"
#include "nodra/ui/install_internal.h"
#include "nodra/ui/menus_internal.h"
#include "nodra/ui/nodes.h"
#include "nodra/ui/overlays_internal.h"
#include "nodra/ui/scrollbars_internal.h"
#include "nodra/ui/selects_internal.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {

std::function<float(base::Frame&, base::Node&)> ControlBaseline = controlBaseline;

namespace {

using base::Kind;

std::function<void(std::string_view)> recorder;  // set before any installer runs

// Whether an installer ran: every constructor asks, every pass, so the
// answer after the first run is one load, not a call_once.
struct installFlag {
  std::once_flag flag;
  std::atomic<bool> done{false};
};

// An installer's body, once per process, told to the recorder as it starts
// (std::call_once: callers that come while a body runs wait for it).
template <class Body>
[[gnu::noinline]] void runOnce(installFlag& f, std::string_view installer, Body body) {
  std::call_once(f.flag, [&] {
    if (recorder) recorder(installer);
    body();
  });
  f.done.store(true, std::memory_order_release);
}
template <class Body>
inline void once(installFlag& f, std::string_view installer, Body body) {
  if (!f.done.load(std::memory_order_acquire)) runOnce(f, installer, std::move(body));
}

// A kind's two entries.
void setKind(Kind kind, base::ControlPainter paint, base::ControlMeasurer measure) {
  base::SetControlPainter(kind, std::move(paint));
  base::SetControlMeasurer(kind, std::move(measure));
}

installFlag tooltipOnce, buttonOnce, badgeOnce, switchOnce, segmentedOnce, textEntryOnce,
    splitterOnce, fieldOnce, selectOnce, menuOnce, dialogOnce, popoverOnce, colorOnce, scrollOnce,
    editMenuOnce;

}  // namespace

void recordInstallers(std::function<void(std::string_view)> record) {
  recorder = std::move(record);
}

void useTooltip() {
  once(tooltipOnce, "useTooltip", installTooltipHooks);
}

void fillButton() {
  setKind(Kind::kButton, paintButtonControl, measureButtonNode);
  base::ButtonLookHook = [](base::Frame& f, base::Node& n, const gfx::Theme& theme,
                            gfx::State state) {
    return frameButtonLook(f, n, theme, state, components::ButtonRecipe);
  };
  base::ButtonRadiusHook = [](base::Frame& f, base::Node& n, const gfx::Theme& theme) {
    return frameButtonRadius(f, n, theme, style::buttonRadius);
  };
  base::ControlBaselineHook = ControlBaseline;
}

void useButton() { once(buttonOnce, "useButton", fillButton); }

void fillBadge() {
  setKind(Kind::kBadge, paintBadgeControl, measureBadgeNode);
  base::BadgeLookHook = [](base::Frame& f, base::Node& n, const gfx::Theme& theme,
                           gfx::State state) {
    return frameBadgeLook(f, n, theme, state,
                          [](const gfx::Theme& t, style::Variant v, gfx::State) {
                            return components::BadgeRecipe(components::badgeVariant(v), t);
                          });
  };
  base::ControlBaselineHook = ControlBaseline;
}

void useBadge() { once(badgeOnce, "useBadge", fillBadge); }

void fillSwitch() {
  setKind(Kind::kSwitch, paintSwitchControl, measureSwitchNode);
  base::SwitchLookHook = [](base::Frame& f, base::Node& n, const gfx::Theme& theme,
                            float progress, gfx::State state) {
    return frameSwitchLook(f, n, theme, progress, state, style::switchRecipe);
  };
  base::ControlSurfaceHook = controlSurfaceRect;
  // controlSurfaceRect gives any other kind its rectangle.
  base::ControlSurfaceKinds = 1u << static_cast<uint32_t>(Kind::kCheckbox) |
                              1u << static_cast<uint32_t>(Kind::kSwitch);
}

void useSwitch() { once(switchOnce, "useSwitch", fillSwitch); }

void fillSegmented() {
  setKind(Kind::kSegmented, paintSegmentedControl, measureSegmentedNode);
}

void useSegmented() { once(segmentedOnce, "useSegmented", fillSegmented); }

void fillTextEntry() {
  setKind(Kind::kInput, paintInputNode, measureInputNode);
  setKind(Kind::kInputGroup, paintInputGroupNode, measureInputGroupNode);
  setKind(Kind::kTextarea, paintTextareaNode, measureTextareaNode);
}

void useTextEntry() { once(textEntryOnce, "useTextEntry", fillTextEntry); }

void useSplitter() {
  once(splitterOnce, "useSplitter", [] {
    setKind(Kind::kSplitter, paintSplitterControl, measureSplitterNode);
  });
}

namespace {

void fillFieldHooks() {
  base::TextEntryLookHook = [](base::Frame& f, const gfx::Theme& theme, gfx::State state) {
    return frameTextEntryLook(f, theme, state, components::TextEntryRecipe);
  };
  base::PaintAddonsHook = paintAddons;
}

}  // namespace

void fillField() {
  fillTextEntry();
  fillFieldHooks();
}

void useField() {
  useTextEntry();
  once(fieldOnce, "useField", fillFieldHooks);
}

void fillSelect() {
  // The kind's entries reach the select hooks through the frame.
  setKind(Kind::kSelect, paintWidgetControl, measureWidgetNode);
  base::PaintSelectHook = paintSelect;
  base::MeasureSelectHook = measureSelect;
  base::SelectLookHook = frameSelectLook;
}

void useSelect() { once(selectOnce, "useSelect", fillSelect); }

void useMenu() { once(menuOnce, "useMenu", installMenuHooks); }

void useDialog() { once(dialogOnce, "useDialog", installDialogHooks); }

void usePopover() { once(popoverOnce, "usePopover", installPopoverHooks); }

void useColor() { once(colorOnce, "useColor", installColorHooks); }

void useScroll() { once(scrollOnce, "useScroll", installScrollHooks); }

void useEditMenu() {
  useMenu();
  once(editMenuOnce, "useEditMenu", [] {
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

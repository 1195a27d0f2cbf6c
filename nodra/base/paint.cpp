// The control painter and measurer tables, the hooks and the frame's
// accessors of them.
#include "nodra/base/paint.h"

#include <fmt/format.h>

#include <utility>

namespace nodra::base {

std::array<ControlPainter, kKinds> ControlPainters;
std::array<ControlMeasurer, kKinds> ControlMeasurers;

std::function<support::Result<std::string>()> ClipboardTextHook;
std::function<support::Status(std::string_view)> SetClipboardTextHook;
std::function<void(Frame&, Node&, gfx::Rect)> PaintSwatchHook;
std::function<void(Frame&, Node&)> PaintColorPickerHook;
std::function<void(Frame&, Node&, InputSnapshot, FieldAddons*)> PaintAddonsHook;
std::function<void(Frame&, Node&, ScrollState*)> PaintScrollbarsHook;
std::function<void(Frame&)> PaintTooltipHook;
std::function<void(Frame&, Node&)> PaintTabsHook;
std::function<void(Frame&, Node&)> PaintSelectHook;
std::function<void(Frame&, Node&)> MeasureSelectHook;
std::function<void(Frame&, Node&)> PaintDialogHook;
std::function<void(Frame&, Node&)> PaintAlertDialogHook;
std::function<void(Frame&, const TableDecl&, int32_t, int32_t, const gfx::Mark&,
                   const tableGeometry&)>
    PaintTableRowsHook;
std::function<void(Frame&, const TableDecl&, const tableGeometry&)> PaintTableHeaderHook;
std::function<void(Frame&, const TableDecl&, gfx::Rect, gfx::Rect, gfx::Size, gfx::Point, float)>
    PaintTableScrollbarsHook;
std::function<void(MenuItems*, gfx::Canvas&, const gfx::Theme&, uint16_t, gfx::Rect)> PaintMenuHook;
std::function<gfx::Size(MenuItems*)> MenuSizeHook;
std::function<float(MenuItems*, int64_t)> MenuRowExtentHook;
std::function<style::TextEntryLook(Frame&, const gfx::Theme&, gfx::State)> TextEntryLookHook;
std::function<style::ButtonLook(Frame&, Node&, const gfx::Theme&, gfx::State)> ButtonLookHook;
std::function<style::ButtonLook(Frame&, Node&, const gfx::Theme&, gfx::State)> BadgeLookHook;
std::function<style::ButtonLook(Frame&, Node&, const gfx::Theme&, gfx::State)> ToggleLookHook;
std::function<style::ButtonLook(Frame&, Node&, const gfx::Theme&, gfx::State)> TabsLookHook;
std::function<SelectLook(Frame&, Node&, const gfx::Theme&, bool, gfx::State)> SelectLookHook;
std::function<style::CheckboxLook(Frame&, Node&, const gfx::Theme&, gfx::State)> CheckboxLookHook;
std::function<style::SwitchLook(Frame&, Node&, const gfx::Theme&, float, gfx::State)>
    SwitchLookHook;
std::function<gfx::Rect(Frame&, Node&)> ControlSurfaceHook;
std::function<void(Frame&, Node&, SliderState*, gfx::Canvas&)> SliderHook;
std::function<base::Box(Frame&, const DialogSpec&)> DialogFrameHook;
std::function<base::Box(Frame&, base::Box, const PopoverSpec&)> PopoverFrameHook;
std::function<float(Frame&, Node&)> ControlBaselineHook;

void SetControlPainter(Kind kind, ControlPainter painter) {
  ControlPainters[static_cast<size_t>(kind)] = std::move(painter);
}

void SetControlMeasurer(Kind kind, ControlMeasurer measurer) {
  ControlMeasurers[static_cast<size_t>(kind)] = std::move(measurer);
}

std::string missingControlText(Kind kind, std::string_view what) {
  std::string_view name = KindName(kind);
  if (name.empty()) name = "Control";
  return fmt::format(
      "ui: a {} has no {} installed: a host that drives package base directly must call "
      "ui.InstallPainters(); a page that declares controls through ui.* functions installs each "
      "kind as it is declared",
      name, what);
}

namespace {

// The kinds the page runtime paints and measures itself.
bool engineKind(Kind kind) {
  switch (kind) {
    case Kind::kContainer:
    case Kind::kText:
    case Kind::kSpacer:
    case Kind::kIcon:
    case Kind::kSlot:
    case Kind::kImage:
      return true;
    default:
      return false;
  }
}

template <class Slot>
const Slot* required(const std::array<Slot, kKinds>& table, Kind kind, std::string_view what) {
  const auto i = static_cast<size_t>(kind);
  if (i >= kKinds || engineKind(kind)) return i < kKinds && table[i] ? &table[i] : nullptr;
  NODRA_CHECK(static_cast<bool>(table[i]), "{}", missingControlText(kind, what));
  return &table[i];
}

}  // namespace

const ControlPainter* detail::missingPainter(Kind kind) {
  return required(ControlPainters, kind, "painter");
}

const ControlMeasurer* detail::missingMeasurer(Kind kind) {
  return required(ControlMeasurers, kind, "measurer");
}

// ---- The frame's accessors ----

void Frame::paintDialog(Node& node) {
  if (PaintDialogHook) PaintDialogHook(*this, node);
}
void Frame::paintAlertDialog(Node& node) {
  if (PaintAlertDialogHook) PaintAlertDialogHook(*this, node);
}
void Frame::paintTableRows(const TableDecl& table, int32_t first, int32_t end,
                           const gfx::Mark& mark, const tableGeometry& body) {
  if (PaintTableRowsHook) PaintTableRowsHook(*this, table, first, end, mark, body);
}
void Frame::paintTableHeaderRow(const TableDecl& table, const tableGeometry& header) {
  if (PaintTableHeaderHook) PaintTableHeaderHook(*this, table, header);
}
void Frame::paintTableScrollbars(const TableDecl& table, gfx::Rect area, gfx::Rect body,
                                 gfx::Size content, gfx::Point offset, float frozen) {
  if (PaintTableScrollbarsHook) {
    PaintTableScrollbarsHook(*this, table, area, body, content, offset, frozen);
  }
}
void Frame::paintTabs(Node& node) {
  if (PaintTabsHook) PaintTabsHook(*this, node);
}
void Frame::paintSelect(Node& node) {
  if (PaintSelectHook) PaintSelectHook(*this, node);
}
void Frame::measureSelect(Node& node) {
  if (MeasureSelectHook) MeasureSelectHook(*this, node);
}
void Frame::paintScrollbars(Node& node, ScrollState* state) {
  if (PaintScrollbarsHook) PaintScrollbarsHook(*this, node, state);
}
void Frame::paintTooltip() {
  if (PaintTooltipHook) PaintTooltipHook(*this);
}
void Frame::paintAddons(Node& node, InputSnapshot snapshot, FieldAddons* addons) {
  if (PaintAddonsHook) PaintAddonsHook(*this, node, snapshot, addons);
}
void Frame::paintSwatch(Node& node, gfx::Rect rect) {
  if (PaintSwatchHook) PaintSwatchHook(*this, node, rect);
}
style::ButtonLook Frame::buttonLook(Node& node, gfx::State state) {
  return ButtonLookHook ? ButtonLookHook(*this, node, Palette, state) : style::ButtonLook{};
}
style::ButtonLook Frame::tabsLook(Node& node, gfx::State state) {
  return TabsLookHook ? TabsLookHook(*this, node, Palette, state) : style::ButtonLook{};
}
style::ButtonLook Frame::toggleLook(Node& node, gfx::State state) {
  return ToggleLookHook ? ToggleLookHook(*this, node, Palette, state) : style::ButtonLook{};
}
style::ButtonLook Frame::badgeLook(Node& node, gfx::State state) {
  return BadgeLookHook ? BadgeLookHook(*this, node, Palette, state) : style::ButtonLook{};
}
style::TextEntryLook Frame::TextEntryLook(gfx::State state) {
  return TextEntryLookHook ? TextEntryLookHook(*this, Palette, state) : style::TextEntryLook{};
}
base::Box Frame::Dialog(const DialogSpec& dialog) {
  return DialogFrameHook ? DialogFrameHook(*this, dialog) : base::Box{};
}
base::Box Frame::Popover(base::Box anchor, const PopoverSpec& popover) {
  return PopoverFrameHook ? PopoverFrameHook(*this, anchor, popover) : base::Box{};
}

}  // namespace nodra::base

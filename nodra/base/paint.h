// The slots through which the page runtime reaches the styled controls: two
// tables of 24 entries indexed by node kind (the control painters and
// measurers) and thirty-one single hooks, one per concern. The styled
// controls fill a slot the first time an element of its family is declared;
// until then it is empty, and every reader has a defined behaviour for an
// empty slot, except the two tables: a control kind whose painter or
// measurer is missing stops the program.
//
// Threading: the slots are process-wide, written by the installers and read
// by the passes, all on the user-interface thread; they are never cleared.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/interaction.h"
#include "nodra/gfx/theme.h"
#include "nodra/style/style.h"
#include "support/errors.h"

namespace nodra::base {

// Records of the controls that the hooks pass; their fields come with the
// controls that declare them.
struct MenuItems;
struct SliderState;
// Where a table's rows or header are painted (table.cpp), in window
// coordinates: the content's left edge (scrolled, or the table's own left
// for the frozen strip) and width, the top and height of the painted rows
// (of the header: its top, and the table's height), the row and header
// heights, the width the body shows, the frozen columns' width, the body
// rectangle and the painted scroll offsets.
struct tableGeometry {
  float Left = 0, Top = 0, Width = 0, Height = 0;
  float RowHeight = 0, HeaderHeight = 0;
  float VisibleWidth = 0;
  float Frozen = 0;
  bool FrozenStrip = false;  // this call paints the frozen columns, unscrolled
  gfx::Rect Body;
  gfx::Point Offset;
};

// A painter draws the whole control onto the frame's canvas, its hit regions
// included; a measurer writes the node's preferred size (Pref).
using ControlPainter = std::function<void(Frame&, Node&, gfx::Rect)>;
using ControlMeasurer = std::function<void(Frame&, Node&)>;

extern std::array<ControlPainter, kKinds> ControlPainters;
extern std::array<ControlMeasurer, kKinds> ControlMeasurers;

// Store into the kind's entry, replacing any earlier one. Kinds below 24.
// A button's, badge's or switch's measurer reads only what its node declares
// (node, flex and text records, side record), the frame's theme and the
// canvas's text metrics: a frame takes its measure of the last pass again
// while all of that is the same (Frame::measure), and a new measurer counts
// as a change only when stored through SetControlMeasurer.
void SetControlPainter(Kind kind, ControlPainter painter);
void SetControlMeasurer(Kind kind, ControlMeasurer measurer);
namespace detail {
// Moved by every SetControlMeasurer.
inline uint32_t measurerGeneration = 0;
}  // namespace detail

// The entry for a node's kind: null for the kinds the page runtime paints
// and measures itself (Container, Text, Spacer, Icon, Slot, Image) and for
// kinds of 24 or more; for any other kind a missing entry stops the program.
// Every node of every pass asks, so the answer for a filled entry or a kind
// the runtime handles itself is inline; only a missing entry goes out of line.
const ControlPainter* painterFor(Kind kind);
const ControlMeasurer* measurerFor(Kind kind);
namespace detail {
// kEngineKinds (frame.h): the kinds painted and measured by the page runtime.
const ControlPainter* missingPainter(Kind kind);
const ControlMeasurer* missingMeasurer(Kind kind);
}  // namespace detail
inline const ControlPainter* painterFor(Kind kind) {
  const auto i = static_cast<size_t>(kind);
  if (i < kKinds && (ControlPainters[i] || (detail::kEngineKinds >> i & 1) != 0)) {
    return ControlPainters[i] ? &ControlPainters[i] : nullptr;
  }
  return detail::missingPainter(kind);
}
inline const ControlMeasurer* measurerFor(Kind kind) {
  const auto i = static_cast<size_t>(kind);
  if (i < kKinds && (ControlMeasurers[i] || (detail::kEngineKinds >> i & 1) != 0)) {
    return ControlMeasurers[i] ? &ControlMeasurers[i] : nullptr;
  }
  return detail::missingMeasurer(kind);
}

// ---- The hooks ----

extern std::function<support::Result<std::string>()> ClipboardTextHook;
extern std::function<support::Status(std::string_view)> SetClipboardTextHook;
extern std::function<void(Frame&, Node&, gfx::Rect)> PaintSwatchHook;
extern std::function<void(Frame&, Node&)> PaintColorPickerHook;
extern std::function<void(Frame&, Node&, const InputSnapshot&, FieldAddons*)> PaintAddonsHook;
extern std::function<void(Frame&, Node&, ScrollState*)> PaintScrollbarsHook;
extern std::function<void(Frame&)> PaintTooltipHook;
extern std::function<void(Frame&, Node&)> PaintTabsHook;
extern std::function<void(Frame&, Node&)> PaintSelectHook;
extern std::function<void(Frame&, Node&)> MeasureSelectHook;
extern std::function<void(Frame&, Node&)> PaintDialogHook;
extern std::function<void(Frame&, Node&)> PaintAlertDialogHook;
extern std::function<void(Frame&, const TableDecl&, int32_t first, int32_t end, const gfx::Mark&,
                          const tableGeometry&)>
    PaintTableRowsHook;
extern std::function<void(Frame&, const TableDecl&, const tableGeometry&)> PaintTableHeaderHook;
extern std::function<void(Frame&, const TableDecl&, gfx::Rect table, gfx::Rect body,
                          gfx::Size content, gfx::Point offset, float frozen)>
    PaintTableScrollbarsHook;
extern std::function<void(MenuItems*, gfx::Canvas&, const gfx::Theme&, uint16_t layer, gfx::Rect)>
    PaintMenuHook;
extern std::function<gfx::Size(MenuItems*)> MenuSizeHook;
extern std::function<float(MenuItems*, int64_t row)> MenuRowExtentHook;
extern std::function<style::TextEntryLook(Frame&, const gfx::Theme&, gfx::State)> TextEntryLookHook;
extern std::function<style::ButtonLook(Frame&, Node&, const gfx::Theme&, gfx::State)>
    ButtonLookHook;
// The corner radius of a button's look at rest (ButtonLookHook's with the
// zero state), which the geometry pass needs before any state is read;
// without it the geometry pass takes it from ButtonLookHook.
extern std::function<float(Frame&, Node&, const gfx::Theme&)> ButtonRadiusHook;
extern std::function<style::ButtonLook(Frame&, Node&, const gfx::Theme&, gfx::State)> BadgeLookHook;
extern std::function<style::ButtonLook(Frame&, Node&, const gfx::Theme&, gfx::State)>
    ToggleLookHook;
extern std::function<style::ButtonLook(Frame&, Node&, const gfx::Theme&, gfx::State)> TabsLookHook;
extern std::function<SelectLook(Frame&, Node&, const gfx::Theme&, bool placeholder, gfx::State)>
    SelectLookHook;
extern std::function<style::CheckboxLook(Frame&, Node&, const gfx::Theme&, gfx::State)>
    CheckboxLookHook;
extern std::function<style::SwitchLook(Frame&, Node&, const gfx::Theme&, float on, gfx::State)>
    SwitchLookHook;
extern std::function<gfx::Rect(Frame&, Node&)> ControlSurfaceHook;
// The kinds whose surface ControlSurfaceHook may make other than the node's
// rectangle, one bit a kind (1 << Kind): a themed node of another kind is
// painted on its rectangle without asking the hook. Every kind by default;
// an installer that sets the hook sets its kinds beside it.
extern uint32_t ControlSurfaceKinds;
extern std::function<void(Frame&, Node&, SliderState*, gfx::Canvas&)> SliderHook;
extern std::function<base::Box(Frame&, const DialogSpec&)> DialogFrameHook;
extern std::function<base::Box(Frame&, base::Box anchor, const PopoverSpec&)> PopoverFrameHook;
extern std::function<float(Frame&, Node&)> ControlBaselineHook;

// ---- Node views ----

// A flat copy of a node and the parts of its side record that a control
// painter reads, so that it can paint from one value. Disabled is the node's
// own flag (its ancestors are not asked).
struct ControlView {
  base::Kind Kind = base::Kind::kContainer;
  gfx::Rect Rect;
  int32_t Aux = 0;
  gfx::ID ID;
  std::string_view Label;  // views into the frame, valid until the next Begin
  std::string_view Text;
  float FontSize = 0;
  float Weight = 0;
  style::Variant Variant = style::Variant::kDefault;
  style::Size ButtonSize = style::Size::kDefault;
  uint32_t Flags = 0;
  gfx::HitOptions Hit;
  bool Interactive = false;
  bool HitExact = false;
  bool Disabled = false;
  gfx::Color Color;
  bool ColorSet = false;
  gfx::Icon Icon;
  base::SwitchRecipe SwitchRecipe;
  style::SwitchType SwitchKind = style::SwitchType::kDefault;
  std::array<std::string, 2> SwitchTexts;
  std::array<gfx::Icon, 2> SwitchIcons;
};

ControlView ViewOf(const Frame& f, const Node& node);

// Motion channels node painting opens for an element's identity.
inline constexpr uint8_t kGlideSlot = 0, kPoseSlot = 1, kPresenceSlot = 200;

// The stop text for a control kind without a painter or measurer.
std::string missingControlText(Kind kind, std::string_view what);

}  // namespace nodra::base

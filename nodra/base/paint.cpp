// The control painter and measurer tables, the hooks and the frame's
// accessors of them; node painting (culling, the fixed order in which one
// node and its subtree are painted, text nodes, ellipsis tooltips), node
// views, captions and draw hooks.
#include "nodra/base/paint.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "nodra/base/frame_internal.h"
#include "nodra/base/page.h"
#include "nodra/base/selecttext.h"
#include "nodra/internal/bidi/bidi.h"

namespace nodra::base {

std::array<ControlPainter, kKinds> ControlPainters;
std::array<ControlMeasurer, kKinds> ControlMeasurers;

std::function<support::Result<std::string>()> ClipboardTextHook;
std::function<support::Status(std::string_view)> SetClipboardTextHook;
std::function<void(Frame&, Node&, gfx::Rect)> PaintSwatchHook;
std::function<void(Frame&, Node&)> PaintColorPickerHook;
std::function<void(Frame&, Node&, const InputSnapshot&, FieldAddons*)> PaintAddonsHook;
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
std::function<float(Frame&, Node&, const gfx::Theme&)> ButtonRadiusHook;
std::function<style::ButtonLook(Frame&, Node&, const gfx::Theme&, gfx::State)> BadgeLookHook;
std::function<style::ButtonLook(Frame&, Node&, const gfx::Theme&, gfx::State)> ToggleLookHook;
std::function<style::ButtonLook(Frame&, Node&, const gfx::Theme&, gfx::State)> TabsLookHook;
std::function<SelectLook(Frame&, Node&, const gfx::Theme&, bool, gfx::State)> SelectLookHook;
std::function<style::CheckboxLook(Frame&, Node&, const gfx::Theme&, gfx::State)> CheckboxLookHook;
std::function<style::SwitchLook(Frame&, Node&, const gfx::Theme&, float, gfx::State)>
    SwitchLookHook;
std::function<gfx::Rect(Frame&, Node&)> ControlSurfaceHook;
uint32_t ControlSurfaceKinds = ~uint32_t{0};
std::function<void(Frame&, Node&, SliderState*, gfx::Canvas&)> SliderHook;
std::function<base::Box(Frame&, const DialogSpec&)> DialogFrameHook;
std::function<base::Box(Frame&, base::Box, const PopoverSpec&)> PopoverFrameHook;
std::function<float(Frame&, Node&)> ControlBaselineHook;

void SetControlPainter(Kind kind, ControlPainter painter) {
  ControlPainters[static_cast<size_t>(kind)] = std::move(painter);
  // A new pass takes subtrees again only while the hooks are the same.
  ++detail::measurerGeneration;
}

void SetControlMeasurer(Kind kind, ControlMeasurer measurer) {
  ControlMeasurers[static_cast<size_t>(kind)] = std::move(measurer);
  ++detail::measurerGeneration;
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

// The node after n's subtree in a walk of root's: the next sibling of n or
// of its nearest ancestor below root that has one, -1 past the end. Inline,
// so that a walk keeps its lists in registers.
[[gnu::always_inline]] inline int32_t afterSubtree(const gfx::FrameList<Node>& nodes, int32_t n,
                                                   int32_t root) {
  while (n != root && nodes[static_cast<size_t>(n)].Next == -1) {
    n = nodes[static_cast<size_t>(n)].Parent;
  }
  return n == root ? -1 : nodes[static_cast<size_t>(n)].Next;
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
void Frame::paintAddons(Node& node, const InputSnapshot& snapshot, FieldAddons* addons) {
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

// ---- Node painting ----

namespace {

// Runs fn when it goes out of scope, when armed: the on-exit actions of a
// node's painting, undone last registered first on every way out.
template <class F>
class onExit {
 public:
  onExit(bool armed, F fn) : fn_(std::move(fn)), armed_(armed) {}
  ~onExit() {
    if (armed_) fn_();
  }
  onExit(const onExit&) = delete;
  onExit& operator=(const onExit&) = delete;
  // The action ran on the normal way; it is not run again.
  void disarm() { armed_ = false; }

 private:
  F fn_;
  bool armed_;
};

constexpr float kCullMargin = 32;

bool buttonLike(Kind k) {
  return k == Kind::kButton || k == Kind::kSelect || k == Kind::kBadge || k == Kind::kToggle;
}

bool hasScope(gfx::ID id) { return !id.IsZero(); }

gfx::Color faded(gfx::Color c, float opacity) {
  c.Alpha *= opacity;
  return c;
}

gfx::Point centre(gfx::Rect r) { return {r.X + r.Width * 0.5f, r.Y + r.Height * 0.5f}; }

}  // namespace

void Frame::prepareCull() {
  const size_t n = Nodes.size();
  if (cull.capacity() < n) cull.reserve(std::max(n, 2 * cull.capacity()));
  // Every node follows its parent in the arena, so one backward walk meets
  // a node after everything below it: what its children carried up is
  // merged with its own ink, and the whole is carried to its parent. Until
  // a node is met, its entry holds the edges (left, top, right, bottom) of
  // what its children carried, if any (carried); min and max of edges give
  // the same box in any order.
  // A subtree declared and laid out as in the last pass (kPaintedAsLast,
  // set by preparePainted) has the entries the last walk left it (made of
  // its nodes' rectangles and plain records alone): its root's entry is
  // carried up as it stands and the nodes below it are not met. The walk
  // leaves every entry it made with carried false.
  const bool keepLast = passRepeats && !repeatOff && cull.size() == n && keptMarks.size() == n;
  const uint8_t* const marks = keepLast ? keptMarks.data() : nullptr;
  if (keepLast) {
    for (size_t i = 0; i < n; ++i) {
      if (!(marks[i] & kPaintedAsLast)) cull[i].keep = false;
    }
  } else {
    cull.assign(n, cullEntry{});
  }
  for (const int32_t p : Floats) {
    if (p >= 0 && static_cast<size_t>(p) < n) cull[static_cast<size_t>(p)].keep = true;
  }
  constexpr uint32_t kSurfaces = kFlagDialog | kFlagAlertDialog | kFlagPopover | kFlagDrawer;
  for (size_t i = n; i-- > 0;) {
    const Node& node = Nodes[i];
    if (marks != nullptr) {
      const int32_t parent = node.Parent;
      if (i > 0 && parent >= 0 && (marks[parent] & kPaintedAsLast)) continue;
      if (marks[i] & kPaintedAsLast) {
        carryCull(i);
        continue;
      }
    }
    const gfx::Rect& r = node.Rect;
    cullEntry& box = cull[i];
    float margin = kCullMargin;
    bool keep = node.Kind == Kind::kTable || (node.Flags & kSurfaces) != 0;
    if (node.Ext != 0) {  // else the zero record: no outsets, nothing that keeps it
      const base::Extra& e = ExtraOf(node);
      const extraRare& x = RareOf(e);
      margin += *std::max_element(x.hitOut.begin(), x.hitOut.end());
      const extraRich& rich = RichOf(node);
      keep = keep || x.memo != 0 || x.nativeView != 0 || rich.presenced || rich.posed ||
             rich.glided || x.textArea != 0 || x.focusGroup != 0 || e.scrollState != nullptr ||
             !x.FocusScope.IsZero() || x.Band != 0;
    }
    gfx::Rect ink{r.X - margin, r.Y - margin, r.Width + 2 * margin, r.Height + 2 * margin};
    if (box.carried) {
      const gfx::Rect& edges = box.ink;
      const float left = std::min(ink.X, edges.X), top = std::min(ink.Y, edges.Y);
      const float right = std::max(ink.X + ink.Width, edges.Width);
      const float bottom = std::max(ink.Y + ink.Height, edges.Height);
      ink = {left, top, right - left, bottom - top};
    }
    box.ink = ink;
    box.keep = box.keep || keep;
    box.carried = false;
    carryCull(i);
  }
}

// Carries node i's finished entry into its parent's.
void Frame::carryCull(size_t i) {
  const int32_t parent = Nodes[i].Parent;
  if (i == 0 || parent < 0) return;
  const cullEntry& box = cull[i];
  cullEntry& up = cull[static_cast<size_t>(parent)];
  up.keep = up.keep || box.keep;
  gfx::Rect ink = box.ink;
  const Node& p = Nodes[static_cast<size_t>(parent)];
  if (p.Flags & kFlagClip) ink = gfx::intersectCanvasRect(ink, p.Rect);
  if (!(ink.Width > 0 && ink.Height > 0)) return;
  const float right = ink.X + ink.Width, bottom = ink.Y + ink.Height;
  if (!up.carried) {
    up.ink = {ink.X, ink.Y, right, bottom};
    up.carried = true;
  } else {
    up.ink = {std::min(up.ink.X, ink.X), std::min(up.ink.Y, ink.Y), std::max(up.ink.Width, right),
              std::max(up.ink.Height, bottom)};
  }
}

bool Frame::culled(int32_t i) const {
  if (noCull > 0 || area != nullptr || i < 0 || static_cast<size_t>(i) >= cull.size() ||
      Surface == nullptr) {
    return false;
  }
  const cullEntry& box = cull[static_cast<size_t>(i)];
  if (box.keep) return false;
  const auto [clip, clipped] = Surface->ClipBounds();
  if (!clipped || Surface->Posing()) return false;
  const gfx::Rect& ink = box.ink;
  const bool overlaps = clip.X + clip.Width > ink.X && ink.X + ink.Width > clip.X &&
                        clip.Y + clip.Height > ink.Y && ink.Y + ink.Height > clip.Y;
  return !overlaps;
}

void Frame::PaintChild(int32_t i) {
  if (RareOf(At(i)).ellipsisTip != 0) {
    paintWithEllipsisTip(i);
  } else {
    paintElement(i);
  }
}

namespace {

// The state of an ellipsis code for a subtree inside the state outer.
ellipsisState under(uint8_t code, ellipsisState outer) {
  const uint8_t mode = code & 3, side = static_cast<uint8_t>(code >> 2);
  return {mode != 0 ? mode == 1 : outer.on, side != 0 ? side : outer.side};
}

}  // namespace

void Frame::paintWithEllipsisTip(int32_t i) {
  const ellipsisState in = under(RareOf(At(i)).ellipsisTip, ellipsis);
  const ellipsisState before = setEllipsis(in.on, in.side);
  onExit back(true, [&] { setEllipsis(before.on, before.side); });
  paintElement(i);
}

ellipsisState Frame::setEllipsis(bool on, uint8_t side) {
  const ellipsisState before = ellipsis;
  if ((before.on == on && before.side == side) || page == nullptr || Surface == nullptr) {
    return before;
  }
  ellipsis = {on, side};
  if (before.on != on) Surface->SetHoverHintOwner(on ? page->RootScope() : gfx::Scope{});
  if (before.side != side) Surface->SetHoverHintSide(side);
  return before;
}

ellipsisState Frame::ellipsisAt(int32_t i) const {
  uint8_t mode = 0, side = 0;
  const size_t n = Nodes.size();
  int32_t at = i;
  for (size_t steps = 0; steps < n && at >= 0 && static_cast<size_t>(at) < n; ++steps) {
    const Node& node = Nodes[static_cast<size_t>(at)];
    const uint8_t code = RareOf(node).ellipsisTip;
    if (mode == 0) mode = code & 3;
    if (side == 0) side = static_cast<uint8_t>(code >> 2);
    if (mode != 0 && side != 0) break;
    if (node.Parent >= 0) {
      at = node.Parent;
    } else {
      at = FlexOf(node).AnchorRef >= 1 ? FlexOf(node).AnchorRef - 1 : popupParent(at);
    }
  }
  const bool pageOn = page != nullptr && page->GetConfig().EllipsisTooltips;
  return under(static_cast<uint8_t>(side * 4 + mode), {pageOn, 0});
}

int32_t Frame::popupParent(int32_t popup) const {
  const auto it = std::lower_bound(popupFrom.begin(), popupFrom.end(), popup,
                                   [](const popupFromEntry& e, int32_t p) { return e.popup < p; });
  return it != popupFrom.end() && it->popup == popup ? it->from : -1;
}

void Frame::ellipsisFor(int32_t popup) {
  const ellipsisState s = ellipsisAt(popup);
  setEllipsis(s.on, s.side);
}

void Frame::restoreHoverHints(gfx::Scope owner, uint8_t side) {
  if (Surface == nullptr) return;
  Surface->SetHoverHintOwner(owner);
  Surface->SetHoverHintSide(side);
}

bool Frame::Disabled(const Node& node) const {
  if (node.Flags & kFlagDisabled) return true;
  for (int32_t p = node.Parent; p >= 0; p = Nodes[static_cast<size_t>(p)].Parent) {
    if (Nodes[static_cast<size_t>(p)].Flags & kFlagDisabled) return true;
  }
  return false;
}

namespace {

// Whether a node's painting leaves nothing behind but canvas records and
// reads nothing but the canvas, the node and what it inherits: a node
// without a side record or with a plain one (plainExtra: no focus scope,
// band, text area, motion, memo, scroll area, focus group, draw hook or
// native view) of a kind painted by
// the runtime or a control painter that only records, not a surface, with no
// sticky or absolute children, outside a text area. A subtree of such nodes
// may be repeated (repeatSubtree).
//
// The styled controls among those kinds read their state through StateOf
// and their motion through Animate at rest and Blink (a focused field's
// caret) only, and rule out on the canvas what a repeat could not
// reproduce: a switch's thumb on its way (a moving Animate), an open
// select (its list's presence). A select, a
// segmented choice and a field also read their record among the frame's
// widgets (WidgetsOf: the options and the choice, the field's value and
// its scroll), which a replay keeps as it was.
bool repeatable(const Node& node, const base::Extra* own, const extraRare* rare,
                const TextSelectionState* area) {
  constexpr uint32_t kSurfaces = kFlagDialog | kFlagAlertDialog | kFlagPopover | kFlagDrawer;
  constexpr auto bit = [](Kind k) { return uint32_t{1} << static_cast<uint32_t>(k); };
  constexpr uint32_t kKindsRepeated =
      bit(Kind::kContainer) | bit(Kind::kText) | bit(Kind::kSpacer) | bit(Kind::kIcon) |
      bit(Kind::kImage) | bit(Kind::kButton) | bit(Kind::kBadge) | bit(Kind::kToggle) |
      bit(Kind::kSwitch) | bit(Kind::kCheckbox) | bit(Kind::kSegmented) | bit(Kind::kSelect) |
      bit(Kind::kInput);
  static_assert(kKinds <= 32);
  return (own == nullptr || plainExtra(*own, *rare)) && area == nullptr && (node.Flags & kSurfaces) == 0 &&
         (node.OutOfFlow & (kOutSticky | kOutHasAbsolute)) == 0 &&
         (kKindsRepeated & bit(node.Kind)) != 0;
}

}  // namespace

void Frame::preparePainted() {
  repeated = repeatedAlone = repeatedMoved = 0;
  passMoves = false;
  impure = 0;
  const size_t count = Nodes.size();
  if (reusing) {
    // Another canvas, or other nodes, paint every subtree afresh.
    if (paintedOn != Surface || paintedAt.size() != count) {
      paintedAt.assign(count, -1);
      paintedUsed = 0;  // the entries are written again, not made again
      paintedOn = Surface;
    }
    return;
  }
  // A new pass takes again what it declared and laid out as the last pass
  // did, on the same canvas with the same key of the kept measures (theme,
  // scale, text measure, hooks), its stamps kept by node index.
  paintPaletteLast = paintPalette;
  paintPalette = Palette.Generation();
  // A pass observer may place nodes by hand (tests do); a pass whose layout
  // did not run has no marks of its own.
  passRepeats = keptMeasured && keptValid && paintedOn == Surface && keptMarks.size() == count &&
                paintedUsed <= 2 * count + 64 && !thePassObserver();
  // The stores below are this pass's by index from here on.
  paintedPass = keptMeasured ? keptPass : 0;
  if (!passRepeats) {
    paintedAt.assign(count, -1);
    paintedUsed = 0;
    paintedOn = Surface;
    // The rectangles only for a page whose next pass may take subtrees
    // again (one small enough to keep its measures).
    paintedRects.clear();
    if (keptMeasured) {
      paintedRects.resize(count);
      for (size_t k = 0; k < count; ++k) paintedRects[k] = Nodes[k].Rect;
    }
    return;
  }
  paintedAt.resize(count, -1);
  if (paintedRects.size() < count) paintedRects.resize(count, gfx::Rect{-1, -1, -1, -1});
  // Children follow their parents in the arena: one backward walk meets a
  // node after everything below it has carried its changes up.
  // The rectangles compare as bits (a zero of the other sign only paints
  // again).
  static_assert(sizeof(gfx::Rect) == 2 * sizeof(uint64_t));
  uint8_t* const marks = keptMarks.data();
  gfx::Rect* const rects = paintedRects.data();
  const Node* const nodes = Nodes.begin();
  // Only a pass that scrolled a list or carried rows has subtrees that
  // moved as they stood.
  passMoves = carried != 0 || rowsScrolled;
  if (passMoves) return markMoved();
  for (size_t k = count; k-- > 0;) {
    const Node& n = nodes[k];
    uint64_t was[2], now[2];
    std::memcpy(was, &rects[k], sizeof was);
    std::memcpy(now, &n.Rect, sizeof now);
    rects[k] = n.Rect;
    const bool placed = ((was[0] ^ now[0]) | (was[1] ^ now[1])) == 0;
    if (placed && (marks[k] & (kDeclaredAsLast | kChangedBelow)) == kDeclaredAsLast) {
      marks[k] |= kPaintedAsLast;
    } else if (k > 0 && static_cast<size_t>(n.Parent) < count) {
      marks[n.Parent] |= kChangedBelow;
    }
  }
}

namespace {

// movedMarks: the subtree is laid out as in the last paint, moved by
// movedBy; a child's offset stands in movedBy (a parent's own is worked
// out after its children's); a child's differs or is none.
constexpr uint8_t kMovedAsLast = 1, kMoveSet = 2, kMoveBroken = 4;

}  // namespace

// preparePainted's walk for a pass that carried rows: besides the subtrees
// placed as in the last paint, those whose every node was declared as then
// and moved by the same offset, with its size.
void Frame::markMoved() {
  const size_t count = Nodes.size();
  uint8_t* const marks = keptMarks.data();
  gfx::Rect* const rects = paintedRects.data();
  const Node* const nodes = Nodes.begin();
  movedMarks.assign(count, 0);
  if (movedBy.size() < count) movedBy.resize(count);
  uint8_t* const moves = movedMarks.data();
  gfx::Point* const by = movedBy.data();
  // Only list rows move so: the walk looks for them over each list's run
  // of recorded rows (all nodes when those runs are not apart and in order).
  std::vector<std::array<int32_t, 2>>& runs = movedRuns;
  runs.clear();
  for (size_t r = 0; r < rowsNow.size();) {
    size_t e = r;
    while (e < rowsNow.size() && rowsNow[e].list == rowsNow[r].list) ++e;
    const keptRow& last = rowsNow[e - 1];
    const std::array<int32_t, 2> run{rowsNow[r].at[0], last.at[0] + last.count[0]};
    if ((!runs.empty() && run[0] < runs.back()[1]) || run[0] > run[1] ||
        static_cast<size_t>(run[1]) > count) {
      runs.assign(1, {0, static_cast<int32_t>(count)});
      break;
    }
    runs.push_back(run);
    r = e;
  }
  size_t g = runs.size();  // the run at or below k, one past the last
  for (size_t k = count; k-- > 0;) {
    const Node& n = nodes[k];
    const gfx::Rect was = rects[k];
    rects[k] = n.Rect;
    uint64_t a[2], b[2];
    std::memcpy(a, &was, sizeof a);
    std::memcpy(b, &n.Rect, sizeof b);
    const bool placed = ((a[0] ^ b[0]) | (a[1] ^ b[1])) == 0;
    const bool parented = k > 0 && static_cast<size_t>(n.Parent) < count;
    if (placed && (marks[k] & (kDeclaredAsLast | kChangedBelow)) == kDeclaredAsLast) {
      marks[k] |= kPaintedAsLast;
    } else if (parented) {
      marks[n.Parent] |= kChangedBelow;
    }
    while (g > 0 && static_cast<int32_t>(k) < runs[g - 1][0]) --g;
    if (g == 0 || static_cast<int32_t>(k) >= runs[g - 1][1]) continue;
    // The same size (as bits), every node below moved by the same offset,
    // which moves this one's corner to exactly where it stands.
    const gfx::Point d{n.Rect.X - was.X, n.Rect.Y - was.Y};
    const uint8_t m = moves[k];
    const bool ok = (marks[k] & kDeclaredAsLast) && !(m & kMoveBroken) && a[1] == b[1] &&
                    was.X + d.X == n.Rect.X && was.Y + d.Y == n.Rect.Y &&
                    (!(m & kMoveSet) || (by[k].X == d.X && by[k].Y == d.Y));
    moves[k] = ok ? kMovedAsLast : 0;
    by[k] = d;
    if (!parented) continue;
    uint8_t& up = moves[n.Parent];
    if (!ok) {
      up |= kMoveBroken;
    } else if (!(up & kMoveSet)) {
      up |= kMoveSet;
      by[n.Parent] = d;
    } else if (!(by[n.Parent].X == d.X && by[n.Parent].Y == d.Y)) {
      up |= kMoveBroken;
    }
  }
}

// A subtree that moved as it stood (markMoved) is taken again from the
// last paint's records moved with it, when nothing decided differently
// which of them were made: its culling box, kept clear of the clip in force
// before and after the move, culls nothing below it either time (a row
// that enters or leaves the clip, even partly, is painted anew). The
// offset is whole pixels, so that each record moved lands on the bits a
// new painting would give it.
bool Frame::repeatMoved(int32_t i, paintedSubtree& p) {
  gfx::Canvas& c = *Surface;
  const auto at = static_cast<size_t>(i);
  const gfx::Point d = movedBy[at];
  if (d.X != std::trunc(d.X) || d.Y != std::trunc(d.Y) || std::abs(d.X) > 1e6f ||
      std::abs(d.Y) > 1e6f) {
    return false;
  }
  if (noCull == 0) {
    if (at >= cull.size()) return false;
    const auto [clip, clipped] = c.ClipBounds();
    if (clipped) {
      // Every node's rectangle inside the clip (the box is theirs grown by
      // the culling margin at least): each node's box meets the clip, and
      // a clip of the subtree's own lies inside it, so that what it culls
      // moves with it. Along an axis it does not move on, the subtree
      // meets the same clip alike.
      const gfx::Rect& ink = cull[at].ink;
      const auto inside = [](float at, float size, float lo, float span) {
        return at + kCullMargin > lo && at + size - kCullMargin < lo + span;
      };
      if ((d.X != 0 && (!inside(ink.X, ink.Width, clip.X, clip.Width) ||
                        !inside(ink.X - d.X, ink.Width, clip.X, clip.Width))) ||
          (d.Y != 0 && (!inside(ink.Y, ink.Height, clip.Y, clip.Height) ||
                        !inside(ink.Y - d.Y, ink.Height, clip.Y, clip.Height)))) {
        return false;
      }
    }
  }
  movedFrom = p.from;
  return c.RepeatPaintedMoved(p.from, p.to, d);
}

// refreshPainted for a subtree taken again moved (repeatMoved): the stamps
// inside it that were the last frame's move with its records.
void Frame::movePainted(int32_t root, const gfx::PaintStamp& was, const gfx::PaintStamp& now,
                        gfx::Point by) {
  int32_t n = Nodes[static_cast<size_t>(root)].First;
  while (n != -1) {
    const Node& node = Nodes[static_cast<size_t>(n)];
    if (const int32_t slot = paintedAt[static_cast<size_t>(n)]; slot >= 0) {
      paintedSubtree& p = painted[static_cast<size_t>(slot)];
      if (p.from.mark.epoch == was.mark.epoch) {
        gfx::Canvas::MoveStamp(was, now, by, p.from);
        gfx::Canvas::MoveStamp(was, now, by, p.to);
        if (p.passPalette) p.palette = paintPalette;
      }
    }
    if (node.First != -1) {
      n = node.First;
      continue;
    }
    n = afterSubtree(Nodes, n, root);
  }
}

// Whether node i lies inside a disabled element (a repeated painting
// marked its regions by it).
bool Frame::disabledAbove(int32_t i) const {
  for (int32_t p = Nodes[static_cast<size_t>(i)].Parent; p >= 0;
       p = Nodes[static_cast<size_t>(p)].Parent) {
    if (Nodes[static_cast<size_t>(p)].Flags & kFlagDisabled) return true;
  }
  return false;
}

// A subtree painted in the last frame is taken again from the canvas's
// slots when the canvas finds nothing it read changed (RepeatPainted) and it
// inherits from the frame what it inherited then; otherwise it is painted
// and its stamps kept for the next frame.
void Frame::paintSubtree(int32_t i) {
  gfx::Canvas& c = *Surface;
  const size_t at = static_cast<size_t>(i);
  const int32_t slot = paintedAt[at];
  const bool again =
      reusing || (passRepeats && (keptMarks[at] & kPaintedAsLast) && area == nullptr);
  if (again && !repeatOff && slot >= 0) {
    paintedSubtree& p = painted[static_cast<size_t>(slot)];
    // A replay's palette is the one of its pass; a new pass's is another
    // generation of an equal theme.
    const bool palette = p.palette == Palette.Generation() ||
                         (!reusing && p.passPalette && p.palette == paintPaletteLast &&
                          Palette.Generation() == paintPalette);
    if (p.ok && p.opacity == Opacity && p.hasInherited == hasInherited &&
        (!hasInherited || p.inherited == inherited) && palette && p.noCull == noCull &&
        p.ellipsis.on == ellipsis.on && p.ellipsis.side == ellipsis.side &&
        p.from.mark.epoch + 1 == c.FrameEpoch() && (reusing || p.disabled == disabledAbove(i))) {
      const uint32_t was = p.from.mark.epoch;
      if (c.RepeatPainted(p.from, p.to)) {
        ++repeated;
        if (Nodes[at].First == -1) ++repeatedAlone;
        if (p.passPalette) p.palette = paintPalette;
        refreshPainted(i, was, p.from.mark.epoch);
        return;
      }
    }
  } else if (passMoves && !repeatOff && slot >= 0 && area == nullptr &&
             (movedMarks[at] & kMovedAsLast)) {
    paintedSubtree& p = painted[static_cast<size_t>(slot)];
    const bool palette = p.palette == Palette.Generation() ||
                         (p.passPalette && p.palette == paintPaletteLast &&
                          Palette.Generation() == paintPalette);
    if (p.ok && p.opacity == Opacity && p.hasInherited == hasInherited &&
        (!hasInherited || p.inherited == inherited) && palette && p.noCull == noCull &&
        p.ellipsis.on == ellipsis.on && p.ellipsis.side == ellipsis.side &&
        p.from.mark.epoch + 1 == c.FrameEpoch() && p.disabled == disabledAbove(i) &&
        repeatMoved(i, p)) {
      ++repeated;
      ++repeatedMoved;
      if (p.passPalette) p.palette = paintPalette;
      // The subtrees inside stand where their records were taken to.
      movePainted(i, movedFrom, p.from, movedBy[at]);
      return;
    }
  }
  // The entry is written in place: it is large, and a new pass writes one
  // for every subtree.
  if (slot < 0) {
    if (paintedUsed == painted.size()) painted.emplace_back();
    paintedAt[at] = static_cast<int32_t>(paintedUsed++);
  }
  const size_t entry = static_cast<size_t>(paintedAt[at]);
  {
    paintedSubtree& rec = painted[entry];
    rec.opacity = Opacity;
    rec.hasInherited = hasInherited;
    rec.inherited = inherited;
    rec.palette = Palette.Generation();
    rec.passPalette = rec.palette == paintPalette;
    rec.disabled = disabledAbove(i);
    rec.noCull = noCull;
    rec.ellipsis = ellipsis;
    rec.ok = false;
    rec.from = c.Stamp();
  }
  const bool outside = area == nullptr;
  const uint32_t impureBefore = impure;
  // Painting appends entries for the subtrees inside: `rec` is found again.
  if (Nodes[at].Ext != 0) {
    paintNode<true>(i);
  } else {
    paintNode<false>(i);
  }
  paintedSubtree& rec = painted[entry];
  rec.to = c.StampAfter(rec.from);
  rec.ok = outside && impure == impureBefore;
}

// The subtrees inside one taken again stand as they were too: their stamps
// of the last frame (`was`) become this frame's, so that the next frame may
// take them again on their own. Stamps older than the last frame (a subtree
// culled then) stay as they are.
void Frame::refreshPainted(int32_t root, uint32_t was, uint32_t now) {
  // A walk of its own, not forSubtree: a replay of a large page runs it
  // over most nodes, and this loop keeps the lists in registers (the
  // visitor's cost some 12 instructions a node more).
  int32_t n = Nodes[static_cast<size_t>(root)].First;
  while (n != -1) {
    const Node& node = Nodes[static_cast<size_t>(n)];
    // Subtrees and controls painted on their own have entries.
    if (const int32_t slot = paintedAt[static_cast<size_t>(n)]; slot >= 0) {
      paintedSubtree& p = painted[static_cast<size_t>(slot)];
      if (p.from.mark.epoch == was) {
        p.from.mark.epoch = p.to.mark.epoch = now;
        if (p.passPalette) p.palette = paintPalette;
      }
    }
    if (node.First != -1) {
      n = node.First;
      continue;
    }
    n = afterSubtree(Nodes, n, root);
  }
}

namespace {

// A node most of a page is made of: a box or a text without a side record,
// recipe, identity-bound part (region, tooltip), clip, surface, sticky or
// absolute part, outside a text area. paintPlain paints it as paintNode
// would, without the steps that do nothing for it.
bool plainNode(const Node& node, const TextSelectionState* area) {
  constexpr uint32_t kSteps = kFlagDialog | kFlagAlertDialog | kFlagDrawer | kFlagPopover |
                              kFlagThemed | kFlagHit | kFlagTooltip | kFlagClip;
  return area == nullptr && node.Ext == 0 && (node.Flags & kSteps) == 0 &&
         (node.OutOfFlow & (kOutSticky | kOutHasAbsolute)) == 0 &&
         (node.Kind == Kind::kContainer || node.Kind == Kind::kText);
}

// The rare steps of paintNode, out of line so that the steps every node
// takes sit in fewer instruction-cache lines.

// Surfaces painted elsewhere: dialogs, drawers, popovers.
[[gnu::cold, gnu::noinline]] void paintElsewhere(Frame& f, int32_t i, Node& node) {
  if (node.Flags & kFlagDialog) return f.paintDialog(node);
  if (node.Flags & kFlagAlertDialog) return f.paintAlertDialog(node);
  if (node.Flags & kFlagDrawer) {
    if (f.paintDrawerFn) f.paintDrawerFn(f, node);
    return;
  }
  if (f.paintPopoverFn) f.paintPopoverFn(f, i, node);
}

// A translucent node's palette, faded; the one it found goes on the stack.
[[gnu::cold, gnu::noinline]] void pushFadedPalette(Frame& f, float opacity) {
  // Kept on a stack of the frame: a theme is large, and most nodes keep
  // the palette they found.
  if (f.scratch.palettes.empty()) f.scratch.unfadedGeneration = f.Palette.Generation();
  f.scratch.palettes.push_back(f.Palette);
  f.Palette = f.Palette.WithOpacity(opacity);
}

// The colours of the look that painters read from the frame fade like
// the look: they were worked out from the unfaded palette.
[[gnu::cold, gnu::noinline]] void fadePaintedLooks(Frame& f, const Node& node) {
  if (node.Kind == Kind::kSwitch) {
    f.switchPainted.Track = faded(f.switchPainted.Track, f.Opacity);
    f.switchPainted.Thumb = faded(f.switchPainted.Thumb, f.Opacity);
    f.switchPainted.Border = faded(f.switchPainted.Border, f.Opacity);
    f.switchPainted.Ring = faded(f.switchPainted.Ring, f.Opacity);
  } else if (node.Kind == Kind::kSelect) {
    f.selectForeground = faded(f.selectForeground, f.Opacity);
    f.selectChevron = faded(f.selectChevron, f.Opacity);
  }
}

// The content of a node with a theme of its own, painted under it.
[[gnu::cold, gnu::noinline]] void paintControlOwnTheme(Frame& f, Node& node) {
  gfx::Theme own = f.OwnTheme(node);
  f.Palette.Swap(own);
  onExit back(true, [&] { f.Palette.Swap(own); });
  f.paintControl(node, node.Rect);
}

}  // namespace

void Frame::paintPlain(int32_t i) {
  // resolve() of a node without a recipe or a side record (the zero record
  // has no border colour, ring, shadow, fade or state looks).
  const Node& node = Nodes[static_cast<size_t>(i)];
  const gfx::Color colourBefore = TextOf(node).Color;
  // Most have neither fill nor border: nothing to paint then.
  const nodeFlex& flex = FlexOf(node);
  if (Surface != nullptr && (flex.Background.Alpha > 0 || flex.BorderWidth > 0)) {
    resolved look;
    look.background = flex.Background;
    look.borderWidth = flex.BorderWidth;
    paintFill(Nodes[static_cast<size_t>(i)], node.Rect, look);
  }
  // The content, in the node's colour or the one it inherits.
  const gfx::Color colour =
      faded(hasInherited && !(node.Flags & kFlagColorSet) && node.Kind == Kind::kText ? inherited
                                                                                      : colourBefore,
            Opacity);
  if (colour != colourBefore) TextAt(i).Color = colour;
  paintControl(Nodes[static_cast<size_t>(i)], Nodes[static_cast<size_t>(i)].Rect);
  if (const int32_t t = Nodes[static_cast<size_t>(i)].Txt; t != 0) {
    Texts[static_cast<size_t>(t)].Color = colourBefore;
  }
  paintChildren(i);
}

void Frame::paintFill(Node& node, gfx::Rect surface, const resolved& look) {
  // Shadow, fill, gradient, border.
  gfx::Canvas* const canvas = Surface;
  const float radius = TextOf(node).Radius;
  const int32_t gradient = RareOf(node).gradient;
  const gfx::Color background = faded(look.background, Opacity);
  const gfx::Color border = faded(look.border, Opacity);
  if (look.shadow != gfx::ShadowLevel::kNone) {
    canvas->ElevateFaded(look.shadow, surface, radius, Opacity);
  }
  if (look.borderWidth > 0 && !look.dashed && !look.separateBorder && gradient == 0 &&
      Opacity >= 1 && background.Alpha >= 1) {
    canvas->RoundedBorder(surface, radius, look.borderWidth, border, background);
    return;
  }
  if (background.Alpha > 0) {
    if (radius > 0) {
      canvas->Rounded(surface, radius, background);
    } else {
      canvas->Fill(node.Rect, background);
    }
  }
  if (gradient != 0) paintGradient(node, ExtraOf(node));
  if (look.borderWidth > 0) {
    if (look.dashed) {
      canvas->DashedRoundedOutline(surface, radius, look.borderWidth, border);
    } else {
      canvas->RoundedOutline(surface, radius, look.borderWidth, border);
    }
  }
}

void Frame::paintChildren(int32_t i) {
  gfx::Canvas* const canvas = Surface;
  int stickyClips = 0;
  for (int32_t c = Nodes[static_cast<size_t>(i)].First; c != -1;
       c = Nodes[static_cast<size_t>(c)].Next) {
    PaintChild(c);
    const Node& child = Nodes[static_cast<size_t>(c)];
    if ((child.OutOfFlow & kOutSticky) && canvas != nullptr &&
        std::find(scratch.stuck.begin(), scratch.stuck.end(), c) != scratch.stuck.end()) {
      const Node& parent = Nodes[static_cast<size_t>(i)];
      const float edge = child.Rect.Y + child.Rect.Height + RareOf(child).Margin[2];
      const float bottom = parent.Rect.Y + parent.Rect.Height;
      canvas->ClipRounded({parent.Rect.X, edge, parent.Rect.Width, std::max(0.0f, bottom - edge)},
                          0);
      ++stickyClips;
    }
  }
  for (; stickyClips > 0; --stickyClips) canvas->Unclip();
}

void Frame::paintElement(int32_t i) {
  if (culled(i)) return;
  // Subtrees may be taken again; so may the controls whose painters cost
  // more than the stamps around them, in a replay or while a new pass
  // finds them as the last one declared them (a control declared anew
  // each pass pays for no stamps).
  constexpr auto bit = [](Kind k) { return uint32_t{1} << static_cast<uint32_t>(k); };
  constexpr uint32_t kAlone = bit(Kind::kButton) | bit(Kind::kBadge) | bit(Kind::kToggle) |
                              bit(Kind::kSwitch) | bit(Kind::kCheckbox);
  const Node& node = Nodes[static_cast<size_t>(i)];
  const auto at = static_cast<size_t>(i);
  if (Surface != nullptr && at < paintedAt.size() &&
      (node.First != -1 ||
       ((kAlone >> static_cast<uint32_t>(node.Kind) & 1) &&
        (reusing || (passRepeats && (keptMarks[at] & kPaintedAsLast)))))) {
    return paintSubtree(i);
  }
  if (Nodes[static_cast<size_t>(i)].Ext != 0) {
    paintNode<true>(i);
  } else {
    paintNode<false>(i);
  }
}

template <bool Own>
void Frame::paintNode(int32_t i) {
  Node& node = Nodes[static_cast<size_t>(i)];
  if constexpr (!Own) {
    if (plainNode(node, area)) return paintPlain(i);
  }
  // A node without a side record reads the zero record: as a constant, the
  // steps it would skip are left out of this instance altogether.
  static constexpr base::Extra kNoSideRecord{};
  const base::Extra& extra = Own ? ExtraOf(node) : kNoSideRecord;
  const extraRare& rare = Own ? RareOf(extra) : kNoRare;
  const extraRich& rich = RichOf(node);
  // The side records read again after each call out: a painter may add
  // records, and the lists may move when they grow.
  const auto ex = [this, i]() -> const base::Extra& {
    if constexpr (!Own) return kNoSideRecord;
    return ExtraOf(Nodes[static_cast<size_t>(i)]);
  };
  const auto rx = [this, i]() -> const extraRich& { return RichOf(Nodes[static_cast<size_t>(i)]); };
  const auto rex = [this, i]() -> const extraRare& {
    if constexpr (!Own) return kNoRare;
    return RareOf(Nodes[static_cast<size_t>(i)]);
  };
  gfx::Canvas* const canvas = Surface;
  // Most nodes have no side record: the steps that read one are skipped.
  constexpr bool own = Own;
  if (!repeatable(node, own ? &extra : nullptr, &rare, area)) ++impure;

  // Focus scope and band.
  const bool scoped = own && canvas != nullptr && !rare.FocusScope.IsZero();
  if (scoped) canvas->PushFocusScope(rare.FocusScope);
  onExit popScope(scoped, [canvas] { canvas->PopFocusScope(); });
  const bool banded = own && canvas != nullptr && rare.Band != 0;
  if (banded) canvas->PushLayer(rare.Band);
  onExit popBand(banded, [canvas] { canvas->PopLayer(); });

  // Selectable text areas.
  TextSelectionState* const areaBefore = area;
  const int32_t skipBefore = areaSkip;
  const bool ownArea = own && !textAreas.empty() && rare.textArea != 0 &&
                       static_cast<size_t>(rare.textArea) <= textAreas.size();
  if (ownArea) {
    area = textAreas[static_cast<size_t>(rare.textArea - 1)];
    areaSkip = 0;
    beginTextArea(*this, *area);
  }
  onExit endArea(ownArea, [&, areaBefore, skipBefore] {
    endTextArea(*this, *area);
    area = areaBefore;
    areaSkip = skipBefore;
  });
  const bool skips = !ownArea && area != nullptr &&
                     (((node.Flags & kFlagHit) && ((node.Flags & kFlagNoFocus) ||
                                                   HitBriefOf(node).Role != gfx::Role::kGroup)) ||
                      rare.unselectable);
  if (skips) ++areaSkip;
  onExit unskip(skips, [&] { --areaSkip; });

  // Surfaces painted elsewhere.
  if (node.Flags & (kFlagDialog | kFlagAlertDialog | kFlagDrawer | kFlagPopover)) [[unlikely]] {
    return paintElsewhere(*this, i, node);
  }

  // Presence, pose and glide, keyed by the node's identity or its
  // glide identity.
  const gfx::ID motionID = hasScope(node.ID) ? node.ID : rich.glideID;
  const bool moving = own && canvas != nullptr && hasScope(motionID);
  const bool present = moving && rich.presenced;
  if (present) canvas->BeginPresence(motionID, kPresenceSlot, rich.presence, centre(node.Rect));
  onExit endPresence(present, [canvas] { canvas->EndPresence(); });
  const bool posed = moving && rich.posed;
  if (posed) {
    canvas->BeginPose(motionID, kPoseSlot, rich.pose, rich.poseMotion, centre(node.Rect));
  }
  onExit endPose(posed, [canvas] { canvas->EndPose(); });
  const bool glided = moving && rich.glided;
  if (glided) {
    canvas->BeginGlide(motionID, kGlideSlot,
                       {node.Rect.X + rich.glideScroll.X, node.Rect.Y + rich.glideScroll.Y},
                       rich.glide);
  }
  onExit endGlide(glided, [canvas] { canvas->EndPose(); });
  const bool held = glided && rich.glideHeld;
  if (held) canvas->ClipRounded({node.Rect.X, node.Rect.Y, node.Rect.Width, rich.glideHold}, 0);
  onExit unhold(held, [canvas] { canvas->Unclip(); });

  // A memoised subtree may be copied from the previous pass.
  const bool memo = own && rare.memo != 0 && memoFn && area == nullptr;
  if (memo && memoFn(*this, i, true)) return;
  if (memo) ++noCull;
  onExit leaveMemo(memo, [this, i] {
    --noCull;
    memoFn(*this, i, false);
  });

  // Surface, pill switches, the scroll area's focus scope.
  gfx::Rect surface = node.Rect;
  if ((node.Flags & kFlagThemed) &&
      (ControlSurfaceKinds >> static_cast<uint32_t>(node.Kind) & 1) != 0 && ControlSurfaceHook) {
    const gfx::Rect s = ControlSurfaceHook(*this, node);
    if (s.Width > 0 && s.Height > 0) surface = s;
  }
  // A themed switch is a pill: the radius is half its surface's height.
  if (node.Kind == Kind::kSwitch && (node.Flags & kFlagThemed) && !(node.Flags & kFlagRadiusSet)) {
    TextAt(i).Radius = surface.Height > 0 ? surface.Height * 0.5f : switchRadius(node);
  }
  if (own && ex().scrollState != nullptr && canvas != nullptr) {
    ex().scrollState->scope = canvas->FocusScope();
  }

  // The look, the colour handed to the children, opacity.
  const resolved look = resolve(node, ex());
  const bool inherits = buttonLike(node.Kind) && (node.Flags & kFlagChildren);
  const gfx::Color inheritedBefore = inherited;
  const bool hadInherited = hasInherited;
  if (inherits) {
    inherited = look.color;
    hasInherited = true;
  }
  onExit uninherit(inherits, [&, inheritedBefore, hadInherited] {
    inherited = inheritedBefore;
    hasInherited = hadInherited;
  });
  const float opacityBefore = Opacity;
  Opacity = look.opacity * Opacity;
  const bool translucent = look.opacity < 1;
  if (translucent) [[unlikely]] pushFadedPalette(*this, look.opacity);
  if (Opacity < 1 && (node.Flags & kFlagThemed)) [[unlikely]] fadePaintedLooks(*this, node);

  // Caption, ring, clip.
  if ((node.Flags & kFlagThemed) && (node.Kind == Kind::kCheckbox || node.Kind == Kind::kSwitch) &&
      !TextOf(node).Text.empty() && captionFn) {
    captionFn(*this, node, surface);
  }
  if (canvas != nullptr && look.ringWidth > 0) paintRing(look, surface, TextOf(node).Radius);
  const bool clips = canvas != nullptr && (node.Flags & kFlagClip);
  if (clips) canvas->ClipRounded(node.Rect, std::max(TextOf(node).Radius, 0.0f));
  onExit unclip(clips, [canvas] { canvas->Unclip(); });

  const bool interactive = (node.Flags & kFlagHit) && hasScope(node.ID);
  if (canvas != nullptr) {
    // Most regions and boxes have nothing to fill.
    if (look.shadow != gfx::ShadowLevel::kNone || look.background.Alpha > 0 ||
        look.borderWidth > 0 || rex().gradient != 0) {
      paintFill(node, surface, look);
    }
    // Window drag region, native view.
    if (rex().moves) canvas->MoveRegion(node.Rect);
    if (rex().nativeView != 0) canvas->NativeView(rex().nativeView, node.Rect);
  }

  // Marks, before the node's own region and children are recorded.
  std::optional<gfx::Mark> groupMark;
  const std::string_view tip = canvas != nullptr ? TooltipOf(node) : std::string_view{};
  // Where the hits stood is all the hint needs: a full mark is many more
  // loads for every element with a tooltip.
  const uint32_t hintFrom = tip.empty() ? 0 : static_cast<uint32_t>(canvas->Hits().size());
  // The element's regions are recorded with its tooltip as their hint, so
  // that one recorded again as it was last pass is no change to report.
  const bool hints = !tip.empty() && hasScope(node.ID);
  std::pair<gfx::ID, std::string_view> hintBefore;
  if (hints) hintBefore = canvas->HintRegionsOf(node.ID, tip);
  onExit unhint(
      hints, [canvas, &hintBefore] { canvas->HintRegionsOf(hintBefore.first, hintBefore.second); });
  if (own && canvas != nullptr && rex().focusGroup != 0) groupMark = canvas->Mark();

  // The hit region of the kinds whose painters record none.
  const bool ownRegion = node.Kind == Kind::kButton || node.Kind == Kind::kBadge ||
                         node.Kind == Kind::kToggle || node.Kind == Kind::kContainer ||
                         node.Kind == Kind::kText || node.Kind == Kind::kSlot;
  if (canvas != nullptr && interactive && !(own && rex().swatch) && ownRegion) {
    const gfx::Rect& r = node.Rect;
    const auto& out = rex().hitOut;  // top, right, bottom, left
    const gfx::Rect hit{r.X - out[3], r.Y - out[0], r.Width + out[1] + out[3],
                        r.Height + out[0] + out[2]};
    if (node.Flags & kFlagNoFocus) {
      const std::string_view label = node.Kind == Kind::kText && TextOf(node).Label.empty()
                                         ? TextOf(node).Text
                                         : TextOf(node).Label;
      canvas->HitLabel(node.ID, hit, label, (node.Flags & kFlagDisabled) != 0);
    } else {
      const base::Extra& held = ex();
      if (held.hitBrief || held.rich == 0) {
        // Options of the brief's fields only (or none): no HitOptions is
        // made or copied.
        gfx::HitBrief brief = held.hitBrief ? held.hit : gfx::HitBrief{};
        if (node.Kind != Kind::kContainer && node.Kind != Kind::kText && node.Kind != Kind::kSlot &&
            brief.Role == gfx::Role::kRegion) {
          brief.Role = gfx::Role::kButton;
        }
        const std::string_view hint =
            node.Kind == Kind::kButton && static_cast<uint8_t>(TextOf(node).ButtonSize) >= 4
                ? TextOf(node).Label.view()
                : std::string_view{};
        if (node.Kind == Kind::kToggle) {
          if (node.Flags & kFlagOn)
            brief.Flags |= gfx::HitBrief::kChecked | gfx::HitBrief::kSelected;
          if (node.Flags & kFlagInvalid) brief.Flags |= gfx::HitBrief::kInvalid;
        }
        if (!brief.Has(gfx::HitBrief::kDisabled) && Disabled(node)) {
          brief.Flags |= gfx::HitBrief::kDisabled;
        }
        canvas->HitWithBrief(node.ID, hit, TextOf(node).Label, brief, hint);
      } else {
        gfx::HitOptions& options = hitScratch;
        options = rx().hit;  // copy-assigned: the scratch's strings keep their storage
        if (node.Kind != Kind::kContainer && node.Kind != Kind::kText && node.Kind != Kind::kSlot &&
            options.Role == gfx::Role::kRegion) {
          options.Role = gfx::Role::kButton;
        }
        if (node.Kind == Kind::kButton && options.Hint.empty() &&
            static_cast<uint8_t>(TextOf(node).ButtonSize) >= 4) {
          options.Hint.assign(TextOf(node).Label);
        }
        if (node.Kind == Kind::kToggle) {
          if (node.Flags & kFlagOn) options.Checked = options.Selected = true;
          if (node.Flags & kFlagInvalid) options.Invalid = true;
        }
        if (!options.Disabled) options.Disabled = Disabled(node);
        canvas->HitWithOptions(node.ID, hit, TextOf(node).Label, options);
      }
    }
  }

  // The element's own overflow tooltip.
  if (own && canvas != nullptr && page != nullptr && !rx().overflowTip.empty()) {
    canvas->HoverHint(page->RootScope(), rx().overflowTip, node.Rect, node.ID);
  }

  // The content, in the look's colour and the node's own theme.
  {
    // A node without a text record that is painted in no colour keeps
    // sharing the zero record.
    const gfx::Color colour = faded(look.color, Opacity);
    const gfx::Color colourBefore = TextOf(node).Color;
    if (colour != colourBefore) TextAt(i).Color = colour;
    if (HasOwnTheme(*this, node)) [[unlikely]] {
      paintControlOwnTheme(*this, node);
    } else {
      paintControl(node, node.Rect);
    }
    if (const int32_t t = Nodes[static_cast<size_t>(i)].Txt; t != 0) {
      Texts[static_cast<size_t>(t)].Color = colourBefore;
    }
  }
  Node& self = Nodes[static_cast<size_t>(i)];

  // The children of a button-like control, inside its content box.
  const bool contentClip = canvas != nullptr && inherits;
  std::optional<gfx::Mark> kidsMark;
  if (contentClip) {
    if (Disabled(self)) {
      kidsMark = canvas->Mark();
    }
    canvas->ClipRounded(ContentRect(self), 0);
  }
  onExit popContent(contentClip, [canvas] { canvas->Unclip(); });

  // Under hook, children, absolutes, over hook.
  const int32_t draws = own ? ex().Draws : 0;
  if (draws != 0 && Draws[static_cast<size_t>(draws - 1)].under) {
    runDraw(self, Draws[static_cast<size_t>(draws - 1)].under);
  }
  paintChildren(i);
  if (Nodes[static_cast<size_t>(i)].OutOfFlow & kOutHasAbsolute) {
    for (size_t k = 0; k < scratch.abs.size(); ++k) {
      const int32_t a = scratch.abs[k];
      if (Nodes[static_cast<size_t>(a)].Parent == i) PaintChild(a);
    }
  }
  if (draws != 0 && Draws[static_cast<size_t>(draws - 1)].over) {
    runDraw(Nodes[static_cast<size_t>(i)], Draws[static_cast<size_t>(draws - 1)].over);
  }
  Node& after = Nodes[static_cast<size_t>(i)];

  // The content clip; a disabled control's children take no input.
  if (contentClip) {
    canvas->Unclip();
    popContent.disarm();
    if (kidsMark) canvas->DisableHitsSince(*kidsMark);
  }

  if (own && canvas != nullptr) {
    // Scrollbars over the content.
    if (ex().scrollState != nullptr && ex().scrollState->bars && paintBarsFn) {
      paintBarsFn(*this, after, ex().scrollState);
    }
    // Focus groups.
    if (rex().focusGroup == 4) {
      canvas->DialogFooter(*groupMark);
    } else if (rex().focusGroup != 0 && groupFn) {
      groupFn(*this, i, rex().focusGroup, *groupMark);
    }
  }
  // The tooltip is the accessible hint of the node's own region.
  if (!tip.empty() && hasScope(after.ID)) canvas->HintSinceHits(hintFrom, after.ID, tip);

  // Opacity and palette; the rest unwinds on the way out.
  Opacity = opacityBefore;
  if (translucent) {
    Palette = scratch.palettes.back();
    scratch.palettes.pop_back();
  }
}

void Frame::paintControl(Node& node, gfx::Rect r) {
  const auto kind = static_cast<size_t>(node.Kind);
  switch (node.Kind) {
    case Kind::kText:
      return paintText(node);
    case Kind::kIcon: {
      if (Surface == nullptr) return;
      const nodeWork& w = WorkOf(IndexOf(node));
      Surface->DrawIconTransformed(IconOf(node), {r.X, r.Y, w.Pref[0], w.Pref[1]},
                                   TextOf(node).Color, RichOf(node).iconTransform);
      return;
    }
    case Kind::kSlot: {
      const extraRare& e = RareOf(node);
      if (e.swatch && paintSwatchFn) paintSwatchFn(*this, node, r);
      if (RareOf(node).picker != nullptr && paintPickerFn) paintPickerFn(*this, node);
      return;
    }
    case Kind::kImage: {
      if (Surface == nullptr || TextOf(node).Aux < 0 ||
          static_cast<size_t>(TextOf(node).Aux) >= Images.size()) {
        return;
      }
      const gfx::Bitmap& b = Images[static_cast<size_t>(TextOf(node).Aux)];
      Surface->DrawBitmapShaded(b,
                                {0, 0, static_cast<float>(b.Width), static_cast<float>(b.Height)},
                                r, TextOf(node).Radius, 1 - Opacity);
      return;
    }
    default:
      break;
  }
  if (kind >= kKinds) return;
  if (const ControlPainter* p = painterFor(node.Kind)) (*p)(*this, node, r);
}

namespace {

// The box inside a node's padding and border.
gfx::Rect insetBox(const Frame& f, const Node& node) {
  const nodeFlex& x = f.FlexOf(node);
  const float border = (node.Flags & kFlagBorderless) ? 0 : x.BorderWidth;
  const float top = x.Pad[0] + border, right = x.Pad[1] + border;
  const float bottom = x.Pad[2] + border, left = x.Pad[3] + border;
  return {node.Rect.X + left, node.Rect.Y + top, std::max(0.0f, node.Rect.Width - left - right),
          std::max(0.0f, node.Rect.Height - top - bottom)};
}

}  // namespace

void Frame::paintText(Node& node) {
  if (TextOf(node).Text.empty() || Surface == nullptr) return;
  const auto i = static_cast<int32_t>(&node - Nodes.begin());
  const extraRare& e = RareOf(node);
  const gfx::Rect content = insetBox(*this, node);
  gfx::TextStyle style;
  style.Size = TextOf(node).FontSize;
  style.Weight = TextOf(node).Weight;
  style.Italic = (TextOf(node).TextDecor & 1) != 0;
  style.Color = TextOf(node).Color;
  style.Mono = (node.Flags & kFlagMono) != 0;
  style.MonoFace = e.Face;
  style.Direction = static_cast<gfx::TextDirection>(e.TextDirection);
  const gfx::Alignment alignment = (node.Flags & kFlagTextCenter) ? gfx::Alignment::kCenter
                                   : e.TextEnd                    ? gfx::Alignment::kEnd
                                                                  : gfx::Alignment::kStart;
  const bool strike = (TextOf(node).TextDecor & 2) != 0;
  const nodeWork& w = WorkOf(i);

  if (node.Flags & kFlagWrap) {
    if (e.TextDirection == 0) {
      style.Direction = bidi::BaseDirection(TextOf(node).Text) == bidi::Direction::kRightToLeft
                            ? gfx::TextDirection::kRightToLeft
                            : gfx::TextDirection::kLeftToRight;
    }
    const float lineH = e.LineH > 0 ? e.LineH : TextOf(node).FontSize + 7;
    const int32_t first = std::max(w.LineFirst, 0);
    const int32_t count =
        std::clamp(w.LineCount, 0, std::max(0, static_cast<int32_t>(Lines.size()) - first));
    // Inside a text area the lines are recorded and the selection painted
    // under them.
    if (area != nullptr && areaSkip == 0) {
      beginSelectableText(*this, i, style, alignment, content);
      for (int32_t k = 0; k < count; ++k) {
        addSelectableLine(*this, i, Lines[static_cast<size_t>(first + k)], k == count - 1,
                          content.X, content.Y + static_cast<float>(k) * lineH, content.Width,
                          lineH);
      }
      paintSelection(*this);
    }
    for (int32_t k = 0; k < count; ++k) {
      const std::string_view line = Lines[static_cast<size_t>(first + k)];
      const gfx::Rect box{content.X, content.Y + static_cast<float>(k) * lineH, content.Width,
                          lineH};
      paintLabel(node, line, style, alignment, box);
      if (strike) paintStrike(line, style, alignment, box);
    }
    const extraRich& after = RichOf(Nodes[static_cast<size_t>(i)]);
    if ((TextOf(node).TextDecor & 4) && ellipsis.on && after.overflowTip.empty() &&
        page != nullptr) {
      Surface->HoverHint(page->RootScope(), TextOf(node).Text,
                         {content.X, content.Y, content.Width,
                          std::min(content.Height, static_cast<float>(count) * lineH)});
    }
    return;
  }

  const float lineH =
      std::max(0.0f, w.Pref[1] - (FlexOf(node).Pad[0] + FlexOf(node).Pad[2]) -
                         2 * ((node.Flags & kFlagBorderless) ? 0 : FlexOf(node).BorderWidth));
  const float y = content.Y + std::max(0.0f, (content.Height - lineH) * 0.5f);
  const bool clips = content.Width < w.Natural;
  if (clips) Surface->ClipRounded(content, 0);
  onExit unclip(clips, [this] { Surface->Unclip(); });
  const gfx::Rect box{content.X, y, content.Width, lineH};
  if (area != nullptr && areaSkip == 0) {
    beginSelectableText(*this, i, style, alignment, content);
    addSelectableLine(*this, i, TextOf(node).Text, true, box.X, box.Y, box.Width, box.Height);
    paintSelection(*this);
  }
  paintLabel(node, TextOf(node).Text, style, alignment, box);
  if (strike) paintStrike(TextOf(node).Text, style, alignment, box);
}

void Frame::paintLabel(Node& node, std::string_view text, const gfx::TextStyle& style,
                       gfx::Alignment alignment, gfx::Rect box) {
  if (RareOf(node).highlight != 0 && paintHighlightFn) {
    paintHighlightFn(*this, node, text, box, style, alignment);
    return;
  }
  if (Surface != nullptr) Surface->LabelAligned(text, style, alignment, box);
}

void Frame::paintStrike(std::string_view text, const gfx::TextStyle& style,
                        gfx::Alignment alignment, gfx::Rect box) {
  if (text.empty() || Surface == nullptr) return;
  const float x = Surface->placeLabel(text, style, alignment, box).second;
  const float w = Surface->TextWidthStyle(text, style);
  Surface->Fill({x, box.Y + box.Height * 0.5f, w, 1}, style.Color);
}

// ---- Node views, captions and draw hooks ----

ControlView ViewOf(const Frame& f, const Node& node) {
  const base::Extra& e = f.ExtraOf(node);
  const nodeText& t = f.TextOf(node);
  const extraRich& r = f.RichOf(node);
  ControlView v;
  v.Kind = node.Kind;
  v.Rect = node.Rect;
  v.Aux = t.Aux;
  v.ID = node.ID;
  v.Label = t.Label;
  v.Text = t.Text;
  v.FontSize = t.FontSize;
  v.Weight = t.Weight;
  v.Variant = t.Variant;
  v.ButtonSize = t.ButtonSize;
  v.Flags = node.Flags;
  f.HitOptionsOf(node, v.Hit);
  v.Interactive = (node.Flags & kFlagHit) != 0;
  v.HitExact = f.RareOf(e).hitExact;
  v.Disabled = (node.Flags & kFlagDisabled) != 0;
  v.Color = t.Color;
  v.ColorSet = (node.Flags & kFlagColorSet) != 0;
  v.Icon = f.IconOf(node);
  v.SwitchRecipe = r.switchRecipe;
  v.SwitchKind = f.RareOf(e).switchKind;
  v.SwitchTexts = r.switchTexts;
  v.SwitchIcons = r.switchIcons;
  return v;
}

namespace {

// What a caption paints from, out of a node or a view.
struct captionSource {
  gfx::Rect rect;  // the whole control
  gfx::ID id;
  std::string_view text;
  float fontSize = 0, weight = 0;
  gfx::Color colour;
  bool colourSet = false, disabled = false;
};

void paintCaptionFrom(Frame& f, gfx::Rect r, const captionSource& c) {
  if (f.Surface == nullptr) return;
  const float size = c.fontSize > 0 ? c.fontSize : f.Palette.Metrics.FontSizeM;
  const float lineH = size + 7;
  const float x = r.X + r.Width + 8;
  const float width = std::max(0.0f, c.rect.X + c.rect.Width - x);
  const float y = c.rect.Y + (c.rect.Height - lineH) * 0.5f;
  // The colour given is faded already, and so is the palette.
  gfx::Color colour = c.colourSet ? c.colour : f.Palette.Foreground;
  if (c.disabled) colour.Alpha *= 0.5f;
  gfx::TextStyle style;
  style.Size = size;
  style.Weight = c.weight;
  style.Color = colour;
  const gfx::Rect box{x, y, width, lineH};
  f.Surface->LabelAligned(c.text, style, gfx::Alignment::kStart, box);
  if (hasScope(c.id)) f.Surface->HitLabel(c.id, box, c.text, c.disabled);
}

}  // namespace

void paintCaption(Frame& f, Node& node, gfx::Rect r) {
  captionSource c;
  c.rect = node.Rect;
  c.id = node.ID;
  const nodeText& t = f.TextOf(node);
  c.text = t.Text;
  c.fontSize = t.FontSize;
  c.weight = t.WeightSet || t.Weight != 0 ? t.Weight : 0.15f;
  // Painted before the content, which fades the node's colour.
  c.colour = faded(t.Color, f.Opacity);
  c.colourSet = (node.Flags & kFlagColorSet) != 0;
  c.disabled = (node.Flags & kFlagThemed) ? f.Disabled(node) : (node.Flags & kFlagDisabled) != 0;
  paintCaptionFrom(f, r, c);
}

void Frame::PaintCaptionView(gfx::Rect r, const ControlView* view) {
  if (view == nullptr) return;
  captionSource c;
  c.rect = view->Rect;
  c.id = view->ID;
  c.text = view->Text;
  c.fontSize = view->FontSize;
  c.weight = view->Weight > 0 ? view->Weight : 0.15f;
  c.colour = view->Color;
  c.colourSet = view->ColorSet;
  c.disabled = view->Disabled;
  paintCaptionFrom(*this, r, c);
}

drawHooks* Box::hooks() const {
  Check();
  base::Extra& e = f_->Extra(i_);
  if (e.Draws == 0) {
    // A reused slot may still hold an earlier pass's callables: emptied,
    // their buffers kept.
    drawHooks& slot = f_->Draws.Next();
    slot.under.reset();
    slot.over.reset();
    e.Draws = static_cast<int32_t>(f_->Draws.size());
  }
  return &f_->Draws[static_cast<size_t>(e.Draws - 1)];
}

gfx::State Frame::StateOf(const Node& node) {
  gfx::State s;
  if (Surface != nullptr && hasScope(node.ID)) {
    const gfx::State c = Surface->StateOf(node.ID);
    s.Hovered = c.Hovered;
    s.Pressed = c.Pressed;
    s.Focused = c.Focused;
    s.FocusVisible = c.FocusVisible;
  }
  s.Disabled = (node.Flags & kFlagDisabled) != 0;
  s.Checked = (node.Flags & kFlagOn) != 0;
  s.Selected = (node.Flags & kFlagSelected) != 0;
  s.Open = (node.Flags & kFlagOpen) != 0;
  return s;
}

void Frame::runDraw(Node& node, const drawCallback& fn) {
  drawContext.Canvas = Surface;
  drawContext.Theme = &Palette.Theme();
  drawContext.Rect = node.Rect;
  drawContext.State = StateOf(node);
  drawContext.Opacity = Opacity;
  drawContext.Label = TextOf(node).Label;
  drawContext.Frame = this;
  drawContext.Node = &node;
  fn(&drawContext);
}

}  // namespace nodra::base

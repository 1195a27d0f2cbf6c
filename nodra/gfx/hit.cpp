// Recording hit regions and reading them back.
#include "nodra/gfx/hit.h"

#include <array>
#include <utility>

#include "nodra/gfx/canvas.h"

namespace nodra::gfx {

namespace {

constexpr std::array<std::string_view, 24> kRoleNames = {
    "",         "button",   "link",    "checkbox",  "radio",       "tab",
    "menuitem", "combobox", "switch",  "textfield", "slider",      "terminal",
    "group",    "menu",     "menubar", "listbox",   "option",      "grid",
    "gridcell", "heading",  "status",  "separator", "progressbar", "columnheader",
};

// The next hit slot, emptied. Copying an empty string into a string keeps
// the storage it has, so labels and values of earlier frames cost nothing.
gfx::Hit& reuseSlot(FrameList<gfx::Hit>& hits) {
  static const gfx::Hit kEmpty;
  gfx::Hit& h = hits.Next();
  h = kEmpty;
  return h;
}

// The set and description fields that hits and containers both take.
void takeSetFields(gfx::Hit& h, const gfx::HitOptions& o) {
  h.Description.assign(o.Description);
  h.Level = o.Level;
  h.PosInSet = o.PosInSet;
  h.SetSize = o.SetSize;
  h.Live = o.Live;
  h.Range = o.Range;
}

}  // namespace

std::string_view String(Role role) {
  auto i = static_cast<size_t>(role);
  if (i == 0 || i >= kRoleNames.size()) return "region";
  return kRoleNames[i];
}

bool HitOptions::IsZero() const {
  return Role == gfx::Role::kRegion && Cursor == PointerCursor::kArrow && !CursorImage &&
         !CursorImageAt && Value.empty() && !TextSelection && Hint.empty() && !Disabled &&
         !FocusableWhenDisabled && !SecondaryWhenDisabled && !Checked && !Mixed && !Selected &&
         !MultiSelectable && Sort == SortDirection::kNone && !Expanded && !Expandable &&
         !Multiline && !ReadOnly && !Invalid && !Secure && Description.empty() && Level == 0 &&
         PosInSet == 0 && SetSize == 0 && Live == LiveRegion::kOff && Range == ValueRange{} &&
         !SkipFocus && !SkipTab && !Backdrop && !TakesEdge && !PassSecondary && !PassPrimary &&
         !label && !Presentational && !Autofocus && TextBounds == Rect{} && TextSize == 0 &&
         TextWeight == 0 && TextColor == Color{} && TextAlignment == Alignment::kLeft &&
         TextScroll == 0 && !HideNativeOverlays && !NavigationKeys && !TypeAhead && !Placement;
}

bool Canvas::SwapHits(FrameList<gfx::Hit>& other, int64_t& otherMark) {
  if (previous_.keep) return false;
  frame_.hits.swap(other);
  std::swap(tails_.hits, otherMark);
  return true;
}

gfx::ID Canvas::innermostScope() const {
  return focusScopes_.empty() ? gfx::ID{} : focusScopes_.back();
}

void Canvas::HitWithOptions(ID id, Rect bounds, std::string_view label, const gfx::HitOptions& o) {
  gfx::Hit* slot = openRegion(bounds, /*keepEmptyUnclipped=*/true);
  if (slot == nullptr) return;
  gfx::Hit& h = *slot;
  const bool focusable =
      !(o.Disabled && !o.FocusableWhenDisabled) && !o.SkipFocus && !o.Presentational;

  int32_t text = 0;
  if (o.TextBounds != Rect{} || o.TextSize != 0 || o.TextWeight != 0 || o.TextColor != Color{} ||
      o.TextAlignment != Alignment::kLeft || o.TextScroll != 0 || o.Placement) {
    frame_.hitTexts.Next() = gfx::HitText{.Bounds = o.TextBounds,
                                          .Size = o.TextSize,
                                          .Weight = o.TextWeight,
                                          .Color = o.TextColor,
                                          .Alignment = o.TextAlignment,
                                          .Placement = o.Placement,
                                          .Scroll = o.TextScroll};
    text = static_cast<int32_t>(frame_.hitTexts.size());
  }
  int32_t cursorAt = 0;
  if (o.CursorImageAt) {
    frame_.cursorImageAts.Next() = o.CursorImageAt;
    hasCursorImageAt_ = true;
    cursorAt = static_cast<int32_t>(frame_.cursorImageAts.size());
  }

  h.ID = id;
  h.Label.assign(label);
  if (!o.Secure) h.Value.assign(o.Value);
  h.Hint.assign(o.Hint);
  h.Role = o.Role == gfx::Role::kRegion ? gfx::Role::kButton : o.Role;
  h.Cursor = o.Cursor;
  h.CursorImageAt = cursorAt;
  h.CursorImage = o.CursorImage;
  if (!o.Secure) h.TextSelection = o.TextSelection;
  h.Disabled = o.Disabled;
  h.FocusableDisabled = o.Disabled && o.FocusableWhenDisabled;
  h.SecondaryWhenDisabled = o.Disabled && o.SecondaryWhenDisabled;
  h.Checked = o.Checked;
  h.Mixed = o.Mixed;
  h.Selected = o.Selected;
  h.Sort = o.Sort;
  h.Expanded = o.Expanded;
  h.Expandable = o.Expandable || o.Expanded;
  h.Multiline = o.Multiline;
  h.ReadOnly = o.ReadOnly;
  h.Invalid = o.Invalid;
  h.Secure = o.Secure;
  takeSetFields(h, o);
  h.Focusable = focusable;
  h.SkipTab = focusable && o.SkipTab;
  h.Autofocus = focusable && o.Autofocus;
  h.IsLabel = o.label;
  h.Presentational = o.Presentational;
  h.Backdrop = o.Backdrop;
  h.TakesEdge = o.TakesEdge;
  h.PassSecondary = o.Backdrop && o.PassSecondary;
  h.PassPrimary = o.Backdrop && o.PassPrimary;
  h.HideNativeOverlays = o.HideNativeOverlays;
  h.NavigationKeys = o.NavigationKeys;
  h.TypeAhead = o.TypeAhead;
  h.Text = text;
}

void Canvas::HitLabel(ID id, Rect bounds, std::string_view label, bool disabled) {
  if (id.IsZero()) return;
  HitWithOptions(
      id, bounds, label,
      gfx::HitOptions{
          .Role = gfx::Role::kButton, .Disabled = disabled, .SkipFocus = true, .label = true});
}

void Canvas::ContainerWithOptions(gfx::Role role, std::string_view label, Rect bounds,
                                  const gfx::HitOptions& o) {
  if (role == gfx::Role::kRegion) return;
  gfx::Hit* h = openRegion(bounds, /*keepEmptyUnclipped=*/false);
  if (h == nullptr) return;
  h->Label.assign(label);
  h->Role = role;
  h->Container = true;
  h->MultiSelectable = o.MultiSelectable;
  takeSetFields(*h, o);
}

void Canvas::Container(gfx::Role role, std::string_view label, Rect bounds) {
  ContainerWithOptions(role, label, bounds, gfx::HitOptions{});
}

gfx::Hit* Canvas::openRegion(Rect bounds, bool keepEmptyUnclipped) {
  auto [has, clip] = clipSnapshot();
  if (has) bounds = intersectCanvasRect(bounds, clip);
  if ((has || !keepEmptyUnclipped) && !(bounds.Width > 0 && bounds.Height > 0)) return nullptr;
  gfx::Hit& h = reuseSlot(frame_.hits);
  h.Bounds = bounds;
  h.Scope = innermostScope();
  h.Layer = currentLayer();
  return &h;
}

void Canvas::recordRegion(Rect bounds, bool block, bool surface, bool moves) {
  gfx::Hit* h = openRegion(bounds, /*keepEmptyUnclipped=*/false);
  if (h == nullptr) return;
  h->Block = block;
  h->BlockSurface = surface;
  h->MovesWindow = moves;
}

void Canvas::Block(Rect bounds) { recordRegion(bounds, true, false, false); }

void Canvas::BlockSurface(Rect bounds) { recordRegion(bounds, true, true, false); }

void Canvas::MoveRegion(Rect bounds) { recordRegion(bounds, false, false, true); }

std::pair<gfx::HitText, bool> Canvas::HitText(int32_t index) const {
  if (index < 1 || static_cast<size_t>(index) > frame_.hitTexts.size()) return {{}, false};
  return {frame_.hitTexts[index - 1], true};
}

const gfx::CursorImageFunc& Canvas::CursorImageAt(int32_t index) const {
  static const gfx::CursorImageFunc kNone;
  if (index < 1 || static_cast<size_t>(index) > frame_.cursorImageAts.size()) return kNone;
  return frame_.cursorImageAts[index - 1];
}

}  // namespace nodra::gfx

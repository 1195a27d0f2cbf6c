/*
 * Paints and measures a select node from its declaration, and picks the look of its trigger.
 * Measuring writes a preferred size to the node's work record, which painting reads back for an
 * unthemed trigger of automatic height. Painting gathers the trigger's options first and draws the
 * list only when the declaration has a popup node. Identities are names in the declaration's
 * scope: with n options the rows are 0 to n - 1, the dismiss region n + 1, the list n + 2 and the
 * scroll actions n + 3 and n + 4, so a change to these numbers has to reach whatever handles the
 * clicks.
 */
#include <algorithm>
#include <cstddef>
#include <string_view>

#include "nodra/base/page.h"
#include "nodra/base/select.h"
#include "nodra/components/select.h"
#include "nodra/style/style.h"
#include "nodra/ui/selects_internal.h"

namespace nodra::ui {

namespace {

using base::Frame;
using base::Node;

bool flagged(const Node& node, uint32_t flag) { return (node.Flags & flag) != 0; }

// Aux of the node's text record must be an index into the frame's select declarations, so pass
// select nodes only.
base::SelectDecl& selectDeclOf(Frame& f, const Node& node) {
  return base::WidgetsOf(f).selects[static_cast<size_t>(f.TextOf(node).Aux)];
}

// 0 default, 1 small, 2 extra small, as BeginSelect numbers them.
uint8_t selectSizeOf(const Frame& f, const Node& node) {
  // Extra small is tested first and so wins over the small flag when a node has both.
  if (f.TextOf(node).ButtonSize == style::Size::kExtraSmall) return 2;
  return flagged(node, base::kFlagSmall) ? 1 : 0;
}

float selectWeight(const Frame& f, const Node& node) {
  const base::nodeText& t = f.TextOf(node);
  return t.WeightSet || t.Weight != 0 ? t.Weight : 0;
}

// The glyph of an option: its icon, when the declaration has icons.
components::SelectGlyph optionGlyph(const base::SelectDecl& d, int row) {
  components::SelectGlyph g;
  // A row need not be an option: a negative result, or an option past the end of the icons, leaves
  // the glyph at its default.
  const int option = d.OptionAt(row);
  if (option >= 0 && static_cast<size_t>(option) < d.icons.size()) {
    g.Icon = d.icons[static_cast<size_t>(option)];
  }
  return g;
}

// The same for the trigger's chosen option, out of line: most selects have
// no icons, and the icon's copy is long beside the trigger's other steps.
[[gnu::noinline]] components::SelectGlyph chosenGlyph(const base::SelectDecl& d, int row) {
  return optionGlyph(d, row);
}

void paintOpenSelect(Frame& f, Node& node, base::SelectDecl& d,
                     const components::SelectOptions& o, float height);

}  // namespace

void paintSelect(Frame& f, Node& node) {
  base::SelectDecl& d = selectDeclOf(f, node);
  const base::nodeText& t = f.TextOf(node);
  const int n = static_cast<int>(d.labels.size());
  const bool themed = flagged(node, base::kFlagThemed);
  const bool fixed = node.Size[1].Kind != base::DimKind::kAuto;
  // An unthemed select of automatic height is drawn at its measured height, even when layout gave
  // the node another one.
  const float height = fixed || themed ? node.Rect.Height : f.WorkOf(f.IndexOf(node)).Pref[1];

  components::SelectOptions o;
  o.ID = d.TriggerID();
  o.Label = t.Label.empty() ? t.Text : t.Label;
  // A selection outside the labels leaves Value unset, and the trigger then shows the placeholder.
  if (d.selected >= 0 && d.selected < n) {
    o.Value = d.labels[static_cast<size_t>(d.selected)];
    if (!d.icons.empty()) [[unlikely]] o.Glyph = chosenGlyph(d, d.selected);
  }
  o.Placeholder = t.Text;
  o.Hint = d.hint;
  o.Disabled = themed ? f.Disabled(node) : flagged(node, base::kFlagDisabled);
  o.Invalid = flagged(node, base::kFlagInvalid);
  o.Size = selectSizeOf(f, node);
  o.Layer = d.layer;
  o.ListID = d.scope.At(n + 2);
  o.DismissID = d.scope.At(n + 1);
  o.Window = f.Bounds();
  if (!themed) {
    o.Bare = true;
  } else {
    // The runtime paints a themed trigger's surface, so only the content is drawn here. The
    // frame's selectForeground and selectChevron must already hold this node's look; a colour set
    // on the node replaces the first but not the chevron's.
    o.ContentOnly = true;
    o.ChildContent = flagged(node, base::kFlagChildren);
    o.ContentRect = f.ContentRect(node);
    if (t.FontSize > 0) o.FontSize = t.FontSize;
    o.Weight = selectWeight(f, node);
    o.Foreground = flagged(node, base::kFlagColorSet) ? t.Color : f.selectForeground;
    o.Chevron = f.selectChevron;
    o.HasForeground = o.HasChevron = true;
  }
  if (d.popup >= 0) {
    const gfx::Rect popup = f.At(d.popup).Rect;
    o.Open = true;
    // The list is never narrower than its trigger: a popup laid out 144 wide under a trigger of
    // 320 gets 320.
    o.ListBounds = {popup.X, popup.Y, std::max(popup.Width, node.Rect.Width), popup.Height};
  }

  if (d.popup < 0) [[likely]] {
    components::PaintSelectTrigger(f.Surface, node.Rect.X, node.Rect.Y, node.Rect.Width, height,
                                   f.Palette, o);
    return;
  }
  paintOpenSelect(f, node, d, o, height);
}

namespace {

// The trigger of an open select and its list. Out of line: most selects of
// a pass are closed, and the list's steps are long.
[[gnu::noinline]] void paintOpenSelect(Frame& f, Node& node, base::SelectDecl& d,
                                       const components::SelectOptions& o, float height) {
  const int n = static_cast<int>(d.labels.size());
  components::Select s = components::BeginSelect(f.Surface, node.Rect.X, node.Rect.Y,
                                                 node.Rect.Width, height, f.Palette, o);
  // The bounds the list was really given go back to the popup node; an empty result leaves the
  // laid-out rectangle alone.
  if (const gfx::Rect list = s.ContentBounds(); list.Width > 0) f.At(d.popup).Rect = list;

  const int first = d.state != nullptr ? d.state->First : 0;
  const bool scrolls = n > d.Visible;
  if (scrolls) s.AddScrollUp(d.scope.At(n + 3), first == 0);
  // Rectangles for the shown rows only: the rows outside read as zero.
  gfx::FrameList<gfx::Rect>& rows = base::WidgetsOf(f).rows;
  // With 5 options, 3 visible and first at 3, from is 3 and to is 5, so two rows are drawn. A
  // first past the end gives an empty window, never a negative count.
  const int from = std::clamp(first, 0, n), to = std::clamp(first + d.Visible, from, n);
  // The start is the list's size before the loop appends, so this must come before the first
  // Next(), and the loop must append exactly to - from rectangles.
  d.SetRects(static_cast<int32_t>(rows.size()), from, to - from);
  for (int i = from; i < to; ++i) {
    components::SelectItem item;
    item.ID = d.scope.At(i);
    item.Label = d.labels[static_cast<size_t>(i)];
    item.Selected = i == d.selected;
    item.Disabled = base::SelectDecl::OptionDisabled(d.disabled, i);
    item.Heading = d.IsHeading(i);
    item.Glyph = optionGlyph(d, i);
    rows.Next() = s.AddItem(item);
  }
  if (scrolls) s.AddScrollDown(d.scope.At(n + 4), first + d.Visible >= n);
  s.End();
}

}  // namespace

void measureSelect(Frame& f, Node& node) {
  base::SelectDecl& d = selectDeclOf(f, node);
  const base::nodeText& t = f.TextOf(node);
  const gfx::Metrics& m = f.Palette.Metrics;
  const style::TextBox geometry =
      style::SelectGeometry(components::SelectGeometrySize(selectSizeOf(f, node)), m);
  const float size = t.FontSize > 0 ? t.FontSize : geometry.FontSize;
  const float weight = selectWeight(f, node);
  float widest = 0;
  // WidestOption is given no weight, so it serves only text of weight 0 at the theme's FontSizeM;
  // other styles measure each label on every call.
  if (weight == 0 && size == m.FontSizeM && d.state != nullptr) {
    widest = d.state->WidestOption(f.Surface, d.labels, size);
  } else if (f.Surface != nullptr) {
    for (std::string_view label : d.labels) {
      widest = std::max(widest, f.Surface->TextWidth(label, size, weight));
    }
  }
  if (!d.icons.empty()) widest += 24;
  // Only a height in pixels replaces the geometry's. A width set on the node is not looked at
  // here.
  const float height =
      node.Size[1].Kind == base::DimKind::kPixels ? node.Size[1].Value : geometry.Height;
  f.WorkOf(f.IndexOf(node)).Pref = {style::SelectDefaultWidth(m, widest), height};
}

base::SelectLook frameSelectLook(Frame& f, Node&, const gfx::Theme& theme, bool placeholder,
                                 gfx::State state) {
  // Both the styles pointer and its Select function may be empty. A page's look replaces the
  // recipe's whole result, and both take state before placeholder, the reverse of this function's
  // order.
  if (f.styles != nullptr && f.styles->Select) return f.styles->Select(theme, state, placeholder);
  return components::SelectRecipe(theme, state, placeholder);
}

}  // namespace nodra::ui

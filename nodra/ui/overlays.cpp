/*
 * Puts modal dialogs and popovers into a frame in two steps: a framer builds popup nodes for
 * layout and appends a declaration to the frame's widgets, and a painter later draws from that
 * declaration at the rectangles layout chose. The node's Aux holds the declaration's index, which
 * is how the painter finds it. Framing has to come before painting in a pass, and for dialogs on
 * the same thread, since their wrapped text and painted result sit in thread-local slots.
 */
#include <algorithm>
#include <vector>

#include "nodra/base/paint.h"
#include "nodra/components/dialog.h"
#include "nodra/components/popover.h"
#include "nodra/ui/overlays_internal.h"

namespace nodra::ui {

namespace {

using base::Align;

// Shared by framer and painter so that both work from the same settings. Sizes are left to the
// caller: the framer sets the asked ones, the painter the placed ones.
components::Dialog dialogOf(base::Frame& f, gfx::Rect bounds, const base::DialogDecl& d) {
  const base::DialogSpec& s = d.asked;
  components::Dialog dialog = components::BeginDialog(f.Surface, f.Palette, bounds);
  dialog.Layer = d.layer;
  dialog.Scope = s.Scope;
  dialog.DismissID = s.DismissID;
  dialog.CloseID = s.CloseID;
  dialog.InitialFocusID = s.InitialFocusID;
  dialog.Header = s.Header;
  dialog.noClose = s.NoClose;
  return dialog;
}

// What a dialog slot keeps from pass to pass: the description the framer
// wrapped, for the painter to take (the framer rewrites it when it no
// longer holds, before the painter reads it), and what the painter painted,
// for the next pass to take again.
struct dialogKept {
  components::DialogWrap wrap;
  components::DialogPainted painted;
};
// Growing the vector moves its entries, so a returned reference holds only until a call with a
// larger slot.
dialogKept& keptOf(size_t slot) {
  thread_local std::vector<dialogKept> kept;
  if (slot >= kept.size()) kept.resize(slot + 1);
  return kept[slot];
}

}  // namespace

base::Box frameDialog(base::Frame& f, const base::DialogSpec& asked) {
  base::Widgets& w = base::WidgetsOf(f);
  const gfx::Metrics& m = f.Palette.Metrics;
  // The declaration goes straight into its slot: assigning over the slot's
  // strings keeps their storage from pass to pass.
  const auto at = static_cast<int32_t>(w.dialogs.size());
  base::DialogDecl& decl = w.dialogs.Next();
  decl.asked = asked;
  // A reused slot may still hold node indexes of an earlier pass; the parts are set again below.
  decl.header = decl.body = decl.footer = 0;
  // An explicit layer wins. Otherwise the dialog goes above what is current: w.layer 0 gives 12,
  // w.layer 12 gives 14.
  decl.layer = asked.Layer != 0 ? asked.Layer
               : w.layer < 10   ? 12
                                : static_cast<uint16_t>(w.layer + 2);
  const float width = asked.Width > 0 ? asked.Width : components::kDialogWidth;
  const gfx::Rect window = f.Bounds();

  components::Dialog dialog = dialogOf(f, window, decl);
  dialog.Width = width;
  dialog.HasBody = true;
  dialog.BodyHeight = asked.BodyHeight;
  dialog.layoutInto(asked.Description, keptOf(static_cast<size_t>(at)).wrap);
  const components::DialogLayout& l = dialog.Layout();
  // The component's own layout supplies the spacing, so the nodes line up with what it paints. A
  // header at Y 20, 40 high, with the body at Y 76 gives a headerGap of 16.
  const float pad = l.Header.X - l.Panel.X;
  const float headerGap = l.Body.Y - (l.Header.Y + l.Header.Height);
  const float footerGap = l.Footer.Y - (l.Body.Y + l.Body.Height);

  const base::Box popup = f.Popup().At(0, 0).Fill();
  const int32_t root = popup.GetI();
  f.At(root).Dir = base::Direction::kStack;
  f.At(root).Flags |= base::kFlagDialog;
  f.TextAt(root).Aux = at;
  popup.Children([&] {
    const base::Box panel = f.Column().Width(width).Self(Align::kCenter).Pad(pad);
    // Caps the panel in small windows: the default 448 becomes 268 in a window 300 wide. The floor
    // of 1 keeps the limit positive in tiny ones.
    f.Extra(panel.GetI()).MaxS = {std::max(window.Width - components::kDialogInset, 1.0f),
                                  std::max(window.Height - components::kDialogInset, 1.0f)};
    // Height wins over BodyHeight; with neither, no height is fixed here and the content decides,
    // up to MaxS.
    if (asked.Height > 0) {
      panel.Height(asked.Height);
    } else if (asked.BodyHeight > 0) {
      panel.Height(l.Panel.Height);
    }
    panel.Children([&] {
      decl.SetHeader(f.Column().Height(l.Header.Height).GetI());
      decl.SetBody(
          f.Column().Grow(1).Shrink(1).MarginTop(headerGap).MarginBottom(footerGap).GetI());
      decl.SetFooter(f.Row()
                         .Height(l.Footer.Height)
                         .Gap(m.GapItem)
                         .Justify(Align::kEnd)
                         .Items(Align::kCenter)
                         .GetI());
    });
  });
  return popup;
}

void paintDialog(base::Frame& f, base::Node& node) {
  base::Widgets& w = base::WidgetsOf(f);
  const auto aux = static_cast<size_t>(f.TextOf(node).Aux);
  // Also rejects a negative Aux, which turns into a huge size_t.
  if (aux >= w.dialogs.size()) return;
  const base::DialogDecl& d = w.dialogs[aux];
  components::Dialog dialog = dialogOf(f, node.Rect, d);
  dialogKept& kept = keptOf(aux);
  dialog.Wrapped = &kept.wrap;
  dialog.Painted = &kept.painted;
  // The panel is the popup's first child. Its placed size replaces the asked one, because layout
  // may have capped it.
  if (node.First != -1) {
    const gfx::Rect panel = f.At(node.First).Rect;
    dialog.Width = panel.Width;
    dialog.Height = panel.Height;
  }
  // Disabled is flag 0x8 of the popup node or of an ancestor; a colour set
  // on the node (0x100) has nothing to do with it.
  dialog.disabled = (node.Flags & base::kFlagDisabled) != 0 || f.Disabled(node);
  dialog.Begin(d.asked.Title, d.asked.Description);
  const uint16_t saved = w.layer;
  w.layer = d.layer;
  for (int32_t c = node.First; c != -1; c = f.At(c).Next) f.PaintChild(c);
  w.layer = saved;
  dialog.End();
}

void installDialogHooks() {
  base::DialogFrameHook = frameDialog;
  base::PaintDialogHook = paintDialog;
}

base::Box framePopover(base::Frame& f, base::Box anchor, const base::PopoverSpec& asked) {
  base::Widgets& w = base::WidgetsOf(f);
  const gfx::Metrics& m = f.Palette.Metrics;
  components::panelLook look = components::PopoverRecipe(f.Palette);
  if (asked.Radius > 0) look.radius = asked.Radius;
  // Zero stands for the default gap, so a gap of exactly 0 cannot be asked for, while a negative
  // Offset passes through.
  const float gap = asked.Offset != 0 ? asked.Offset : components::kPopoverGap;
  const float width = asked.Width > 0 ? asked.Width : components::kPopoverWidth;
  const Align align = asked.Align == Align::kDefault ? Align::kCenter : asked.Align;

  base::Box popup = f.Popup();
  switch (asked.Side) {
    case 1:
      popup.AboveBox(anchor, align, gap);
      break;
    case 2:
      popup.BesideBox(anchor, align, gap);
      break;
    case 3:
      popup.BesideLeftBox(anchor, align, gap);
      break;
    default:
      popup.BelowBox(anchor, align, gap);
      break;
  }
  const int32_t i = popup.GetI();
  popup.Width(width)
      .Pad(asked.Padding > 0 ? asked.Padding : m.PadSurface)
      .Gap(m.GapItem)
      .Background(look.fill)
      .Border(1, look.border)
      .Radius(look.radius)
      .Shadow(look.shadow);
  base::extraRare& e = f.RareAt(i);
  e.PlaceShift = asked.AlignOffset;
  const float margin = asked.Margin > 0 ? asked.Margin : components::kPopoverMargin;
  const gfx::Rect b = f.Bounds();
  e.within = b.Inset(margin);
  f.At(i).Flags |= base::kFlagPopover;
  // Taken before the push_back below, so it is the index of the entry about to be added.
  f.TextAt(i).Aux = static_cast<int32_t>(w.popovers.size());
  // Two above the highest of w.layer, the frame's popupLayer and 10: with both at 0 that is 12,
  // with w.layer at 12 it is 14.
  const uint16_t layer =
      static_cast<uint16_t>(std::max<int>(std::max<int>(w.layer, 10), f.popupLayer) + 2);
  // The anchor is kept as a node index, since its final rectangle is only known once layout has
  // run.
  w.popovers.push_back({.asked = asked, .Anchor = anchor.GetI(), .layer = layer});
  f.SetPaintPopoverFn(paintPopover);
  return popup;
}

void paintPopover(base::Frame& f, int32_t i, base::Node& node) {
  base::Widgets& w = base::WidgetsOf(f);
  const auto aux = static_cast<size_t>(f.TextOf(node).Aux);
  gfx::Canvas* canvas = f.Surface;
  if (aux >= w.popovers.size() || canvas == nullptr) return;
  const base::PopoverDecl& d = w.popovers[aux];
  const base::PopoverSpec& s = d.asked;
  gfx::Canvas& c = *canvas;
  c.PushLayer(d.layer);
  c.PushFocusScope(s.Scope);
  c.ReturnFocus(s.Scope);
  // The ask is remembered, so later passes of the same opening do not pull the focus back after
  // the user has moved on.
  if (!s.InitialFocusID.IsZero()) {
    const base::popoverFocusAsk ask = base::PopoverFocusAskFor(d);
    if (!w.PopoverAsked(ask)) {
      c.RequestFocus(s.InitialFocusID);
      w.SetPopoverFocus(ask);
    }
  }
  const gfx::Rect anchor = f.At(d.Anchor).Rect;
  // Recorded before Block, so the panel lies over these regions. A null anchor leaves out the
  // anchor's own region, but the window's remains.
  if (!s.DismissID.IsZero()) {
    components::popoverDismissRegions(c, s.DismissID, f.Bounds(), s.ConsumeOutsidePress,
                                      s.KeepOpenOnAnchor ? nullptr : &anchor);
  }
  const gfx::Rect rect = node.Rect;
  c.Block(rect);
  const uint16_t saved = w.layer;
  w.layer = d.layer;
  // The mark sends the node here; without it the frame paints it as itself.
  f.At(i).Flags &= ~base::kFlagPopover;
  if (!s.Instant) {
    const components::PopupEnter enter = components::PopupMotion(rect, anchor, f.Palette);
    c.BeginPresence(s.Scope, 0, enter.Presence, enter.Pivot);
  }
  // This is the same node, so with the flag still set the call would come back here without end.
  f.PaintChild(i);
  if (!s.Instant) c.EndPresence();
  f.At(i).Flags |= base::kFlagPopover;
  w.layer = saved;
  if (!s.DismissID.IsZero()) c.SetEscapeTarget(s.DismissID);
  c.PopFocusScope();
  c.PopLayer();
}

// Only the framer is hooked here; it hands paintPopover to each frame in which it places a
// popover.
void installPopoverHooks() { base::PopoverFrameHook = framePopover; }

}  // namespace nodra::ui

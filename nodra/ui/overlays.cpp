#include <algorithm>

#include "nodra/base/paint.h"
#include "nodra/components/dialog.h"
#include "nodra/ui/overlays_internal.h"

namespace nodra::ui {

namespace {

using base::Align;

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

}  // namespace

base::Box frameDialog(base::Frame& f, const base::DialogSpec& asked) {
  base::Widgets& w = base::WidgetsOf(f);
  const gfx::Metrics& m = f.Palette.Metrics;
  base::DialogDecl decl{.asked = asked};
  decl.layer = asked.Layer != 0 ? asked.Layer : w.layer < 10 ? 12 : static_cast<uint16_t>(w.layer + 2);
  const float width = asked.Width > 0 ? asked.Width : components::kDialogWidth;
  const gfx::Rect window = f.Bounds();

  components::Dialog dialog = dialogOf(f, window, decl);
  dialog.Width = width;
  dialog.HasBody = true;
  dialog.BodyHeight = asked.BodyHeight;
  thread_local components::OverlayLines lines;
  dialog.layout(asked.Description, lines);
  const components::DialogLayout& l = dialog.Layout();
  const float pad = l.Header.X - l.Panel.X;
  const float headerGap = l.Body.Y - (l.Header.Y + l.Header.Height);
  const float footerGap = l.Footer.Y - (l.Body.Y + l.Body.Height);

  const base::Box popup = f.Popup().At(0, 0).Fill();
  const int32_t root = popup.GetI();
  f.At(root).Dir = base::Direction::kStack;
  f.At(root).Flags |= base::kFlagDialog;
  f.TextAt(root).Aux = static_cast<int32_t>(w.dialogs.size());
  popup.Children([&] {
    const base::Box panel = f.Column().Width(width).Self(Align::kCenter).Pad(pad);
    f.Extra(panel.GetI()).MaxS = {std::max(window.Width - components::kDialogInset, 1.0f),
                                  std::max(window.Height - components::kDialogInset, 1.0f)};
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
  w.dialogs.push_back(decl);
  return popup;
}

void paintDialog(base::Frame& f, base::Node& node) {
  base::Widgets& w = base::WidgetsOf(f);
  const auto aux = static_cast<size_t>(f.TextOf(node).Aux);
  if (aux >= w.dialogs.size()) return;
  const base::DialogDecl& d = w.dialogs[aux];
  components::Dialog dialog = dialogOf(f, node.Rect, d);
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

}  // namespace nodra::ui

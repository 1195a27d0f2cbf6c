// Popups: the placement of a popup root on one axis; popovers and modal
// dialogs bound to an open flag, their parts and dismissal; a dialog's first
// focused control; the wheel route of overlays.
#include <algorithm>

#include "nodra/base/menu.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "support/errors.h"

namespace nodra::base {

namespace {

// Name kinds of bound overlays.
constexpr uint8_t kNamePopover = 6;
constexpr uint8_t kNameModal = 7;

constexpr const char* kModalTitle =
    "ui: Modal needs a title: it is the dialog's name for assistive technology";

// A zero id is never clicked, so a popover declared with NoDismiss and no DismissID cannot be
// dismissed through here. Clicks are asked about only while the canvas reports an event pass.
bool popupClickedOn(gfx::Canvas& canvas, gfx::ID id) {
  return !id.IsZero() && canvas.EventPass() && canvas.Clicked(id);
}

}  // namespace

// ---- Records ----

popoverFocusAsk PopoverFocusAskFor(const PopoverSpec& asked) {
  return {asked.Scope, asked.InitialFocusID};
}

bool Widgets::PopoverAsked(const popoverFocusAsk& ask) const {
  return std::find(popoverFocus.begin(), popoverFocus.end(), ask) != popoverFocus.end();
}
// Asks are compared whole, and an equal one is dropped, so declaring the same popover again adds
// no second entry.
void Widgets::SetPopoverFocus(const popoverFocusAsk& ask) {
  if (!PopoverAsked(ask)) popoverFocus.push_back(ask);
}

// Sizes of zero or below count as not given. The title height is worked out after the title size
// because it builds on it: with FontSizeM 14 an empty header gets size 16 and height 17, and one
// that gives only size 20 gets height 21.
DialogHeader DialogHeader::Resolve(const gfx::Metrics& m) const {
  DialogHeader h = *this;
  if (h.TitleSize <= 0) h.TitleSize = m.FontSizeM + 2;
  if (h.TitleHeight <= 0) h.TitleHeight = h.TitleSize + 1;
  if (h.TitleGap <= 0) h.TitleGap = m.GapItem;
  return h;
}

// Reads the fields as they stand, so call it on a resolved header. Without description lines the
// gap is left out too. With TitleHeight 17, TitleGap 8 and FontSizeM 14, two lines give 17 + 8 + 2
// x 21 = 67.
float DialogHeader::Height(int lines, const gfx::Metrics& m) const {
  if (lines < 1) return TitleHeight;
  return TitleHeight + TitleGap + static_cast<float>(lines) * (m.FontSizeM + 7);
}

// ---- Placement ----

void Frame::placePopup(int32_t popup, Axis axis) {
  // Writes only the position and size of the given axis, so a popup needs one call per axis. A
  // node used as anchor must already have its rectangle on that axis.
  Node& n = At(popup);
  const base::Extra& e = ExtraOf(n);
  const extraRare& er = RareOf(e);
  const gfx::Rect area = er.within.Width > 0 && er.within.Height > 0 ? er.within : bounds;
  const bool x = axis == Axis::kX;
  const int a = x ? 0 : 1;
  const float start = x ? area.X : area.Y;
  // A negative extent becomes 0, because the clamp of the size below needs an upper bound no
  // smaller than its lower one.
  const float extent = std::max(x ? area.Width : area.Height, 0.0f);

  float size = 0;
  const Dimension d = n.Size[static_cast<size_t>(a)];
  switch (d.Kind) {
    case DimKind::kPixels:
      size = d.Value;
      break;
    case DimKind::kFill:
      size = extent;
      break;
    case DimKind::kPercent:
      size = d.Value * extent / 100;
      break;
    default:
      // Other kinds take the preferred size, which must have been measured for this axis before.
      size = WorkOf(popup).Pref[static_cast<size_t>(a)];
      break;
  }
  // The order decides which limit wins: the minimum beats the maximum, and the area beats both. A
  // preferred 300 with maximum 200, minimum 240 and extent 220 goes to 200, 240 and then 220. A
  // maximum of 0 means none.
  if (e.MaxS[static_cast<size_t>(a)] > 0) size = std::min(size, e.MaxS[static_cast<size_t>(a)]);
  const nodeFlex& flex = FlexOf(n);
  size = std::max(size, flex.MinS[static_cast<size_t>(a)]);
  size = std::clamp(size, 0.0f, extent);

  // AnchorRef is the node's index plus one, so 0 means that no node is the anchor and the stored
  // rectangle is used.
  const gfx::Rect anchor = flex.AnchorRef > 0 ? At(flex.AnchorRef - 1).Rect : er.Anchor;
  const float a0 = x ? anchor.X : anchor.Y;
  const float a1 = a0 + (x ? anchor.Width : anchor.Height);
  const placement p = flex.Place;
  const bool vertical = p == placement::kBelow || p == placement::kAbove;
  const bool sideways = p == placement::kBeside || p == placement::kBesideLeft;
  // A placement that is neither vertical nor sideways keeps the anchor's start, without gap,
  // alignment or shift.
  float pos = a0;
  if ((vertical && !x) || (sideways && x)) {
    const float gap = er.PlaceGap;
    const float after = a1 + gap, before = a0 - gap - size;
    const float roomAfter = start + extent - (a1 + gap), roomBefore = (a0 - gap) - start;
    // The asked side is kept if the popup fits there or the other side has no more room. In an
    // area from 0 to 600, with the anchor at 500 to 530, gap 4 and size 100, below has 66 left and
    // above has 496, so the popup flips to 500 - 4 - 100 = 396.
    if (p == placement::kBelow || p == placement::kBeside) {
      pos = roomAfter >= size || roomAfter >= roomBefore ? after : before;
    } else {
      pos = roomBefore >= size || roomBefore >= roomAfter ? before : after;
    }
  } else if (vertical || sideways) {
    // On the cross axis the popup lines up with the anchor's start, centre or end. Centring a size
    // of 200 on an anchor from 100 to 140 gives 100 + (40 - 200) / 2 = 20.
    if (flex.PlaceAlign == Align::kCenter) {
      pos = a0 + (a1 - a0 - size) * 0.5f;
    } else if (flex.PlaceAlign == Align::kEnd) {
      pos = a1 - size;
    }
    pos += er.PlaceShift;
  }
  // Keeps the popup inside the area, after the shift as well. When neither side has enough room
  // this can push it over its anchor.
  pos = std::max(std::min(pos, start + extent - size), start);
  if (x) {
    n.Rect.X = pos;
    n.Rect.Width = size;
  } else {
    n.Rect.Y = pos;
    n.Rect.Height = size;
  }
}

// ---- Parts, focus and dismissal ----

gfx::ID Frame::FirstControl(int32_t node) {
  if (node < 0 || static_cast<size_t>(node) >= Nodes.size()) return {};
  for (int32_t c = At(node).First; c != -1; c = At(c).Next) {
    const Node& child = At(c);
    // Skips the whole subtree, so a control inside a disabled container is not found even if it is
    // not flagged itself.
    if (child.Flags & kFlagDisabled) continue;
    if (!child.ID.IsZero()) {
      bool control = false;
      switch (child.Kind) {
        case Kind::kContainer:
          // A container counts only if it takes hits and has not opted out of focus; otherwise the
          // search still goes on inside it.
          control = (child.Flags & kFlagHit) && !(child.Flags & kFlagNoFocus);
          break;
        case Kind::kButton:
        case Kind::kCheckbox:
        case Kind::kSwitch:
        case Kind::kInput:
        case Kind::kTextarea:
        case Kind::kSlider:
        case Kind::kSplitButton:
        case Kind::kToggle:
          control = true;
          break;
        default:
          break;
      }
      if (control) return child.ID;
    }
    if (const gfx::ID below = FirstControl(c); !below.IsZero()) return below;
  }
  return {};
}

// Tries the body, then the footer, then falls back to the close id. A part index of 0 counts as no
// part.
void Frame::focusFirstControlOf(DialogDecl& dialog) {
  gfx::ID id = dialog.body > 0 ? FirstControl(dialog.body) : gfx::ID{};
  if (id.IsZero() && dialog.footer > 0) id = FirstControl(dialog.footer);
  if (id.IsZero()) id = dialog.asked.CloseID;
  dialog.asked.InitialFocusID = id;
}

void Frame::focusFirstControl(base::Box dialog) {
  dialog.Check();
  const Node& n = At(dialog.GetI());
  Widgets& w = WidgetsOf(*this);
  const auto aux = static_cast<size_t>(TextOf(n).Aux);
  if (!(n.Flags & kFlagDialog) || aux >= w.dialogs.size()) return;
  focusFirstControlOf(w.dialogs[aux]);
}

// Walks the parts' children, so it has to run after they are declared. Dialogs that already have
// an initial focus keep it.
void Frame::resolveDialogFocus() {
  Widgets& w = WidgetsOf(*this);
  for (DialogDecl& d : w.dialogs) {
    if (d.asked.InitialFocusID.scope.IsZero()) focusFirstControlOf(d);
  }
}

namespace {

// Footer buttons without a minimum width and with an automatic width get
// the footer minimum.
void popupMinFooterWidths(Frame& f, int32_t node) {
  // Looks at buttons at any depth, not just direct children of the footer.
  for (int32_t c = f.At(node).First; c != -1; c = f.At(c).Next) {
    Node& n = f.At(c);
    if (n.Kind == Kind::kButton && f.FlexOf(n).MinS[0] == 0 && n.Size[0].Kind == DimKind::kAuto) {
      f.FlexAt(c).MinS[0] = minFooterButtons;
    }
    popupMinFooterWidths(f, c);
  }
}

}  // namespace

// Part 0 is the header, 1 the body and anything else the footer. For a box that is not a dialog it
// returns without running fn.
base::Box Frame::dialogPart(base::Box dialog, int part, const std::function<void()>& fn) {
  dialog.Check();
  const Node& n = At(dialog.GetI());
  Widgets& w = WidgetsOf(*this);
  const auto aux = static_cast<size_t>(TextOf(n).Aux);
  if (!(n.Flags & kFlagDialog) || aux >= w.dialogs.size()) return dialog;
  const DialogDecl& d = w.dialogs[aux];
  const int32_t node = part == 0 ? d.header : part == 1 ? d.body : d.footer;
  // What fn declares belongs to the dialog's layer. The old value is put back afterwards, so parts
  // of nested overlays can each set their own.
  const uint16_t saved = w.layer;
  w.layer = d.layer;
  if (part == 2) RareAt(node).focusGroup = 4;
  Box(node).Children([&] {
    if (fn) fn();
  });
  // Has to follow fn, since the footer's buttons exist only once it has run.
  if (part == 2) popupMinFooterWidths(*this, node);
  w.layer = saved;
  return dialog;
}

base::Box Box::Body(const std::function<void()>& fn) const {
  Check();
  return f_->dialogPart(*this, 1, fn);
}
base::Box Box::Footer(const std::function<void()>& fn) const {
  Check();
  return f_->dialogPart(*this, 2, fn);
}

bool Box::Dismissed() const {
  Check();
  gfx::Canvas* canvas = f_->Surface;
  if (canvas == nullptr) return false;
  // Asked for before anything can return, so that clicks are listened for whatever kind of box
  // this is.
  canvas->ListenForClicks();
  const Node& n = f_->At(i_);
  Widgets& w = WidgetsOf(*f_);
  // Aux indexes the popovers or the dialogs depending on the node's flag, so the flag has to be
  // tested before the index is used.
  const auto aux = static_cast<size_t>(f_->TextOf(n).Aux);
  if (n.Flags & kFlagPopover) {
    return aux < w.popovers.size() && popupClickedOn(*canvas, w.popovers[aux].asked.DismissID);
  }
  if (n.Flags & kFlagDialog) {
    if (aux >= w.dialogs.size()) return false;
    const DialogSpec& s = w.dialogs[aux].asked;
    return popupClickedOn(*canvas, s.DismissID) || popupClickedOn(*canvas, s.CloseID);
  }
  // Drawers come with their own declaration.
  return false;
}

void Frame::popoverHeader(const PopoverSpec& asked) {
  const float padding = asked.Padding > 0 ? asked.Padding : Palette.Metrics.PadSurface;
  // The item gap is taken off the margin: padding 16 with GapItem 8 leaves a margin of 8.
  Column().FillWidth().Gap(4).MarginBottom(padding - Palette.Metrics.GapItem).Children([&] {
    if (!asked.Title.empty())
      Text(asked.Title).Weight(asked.TitleWeight != 0 ? asked.TitleWeight : 0.15f);
    if (!asked.Description.empty()) Paragraph(asked.Description, 0).Color(Palette.MutedForeground);
  });
}

void Frame::popoverPart(base::Box surface, const PopoverSpec& asked,
                        const std::function<void()>& fn) {
  surface.Check();
  Widgets& w = WidgetsOf(*this);
  const Node& n = At(surface.GetI());
  const auto aux = static_cast<size_t>(TextOf(n).Aux);
  const uint16_t saved = w.layer;
  // Unlike dialogPart, a surface that is not a popover still gets its content, in the current
  // layer.
  if ((n.Flags & kFlagPopover) && aux < w.popovers.size()) w.layer = w.popovers[aux].layer;
  surface.Children([&] {
    if (!asked.Title.empty() || !asked.Description.empty()) popoverHeader(asked);
    if (fn) fn();
  });
  w.layer = saved;
}

// ---- Popovers and modal dialogs ----

bool Popover(Ctx& ctx, Box anchor, bool* open, const std::function<void()>& content,
             PopoverSpec asked) {
  Page& page = *ctx.page;
  // Comes before the early return, so the call is checked while the popover is closed too.
  page.ForbidInMemo("Popover");
  if (open == nullptr || !*open || !PopoverFrameHook) return false;
  page.MarkOverlay();
  const gfx::Scope scope = page.BoundScope(kNamePopover, open);
  // Ids the caller gave are kept; only missing ones are taken from the bound scope.
  if (asked.Scope.IsZero()) asked.Scope = scope.At(0);
  if (asked.DismissID.IsZero() && !asked.NoDismiss) asked.DismissID = scope.At(1);
  Frame& f = *ctx.f;
  const Box surface = f.Popover(anchor, asked);
  surface.Check();
  page.SetScope(surface.GetI(), scope);
  f.popoverPart(surface, asked, content);
  // Tested after the content is declared, so the dismissing pass still contains it. The flag is
  // cleared here, and true is returned for that pass only, as the next call finds the flag down.
  if (surface.Dismissed()) {
    *open = false;
    return true;
  }
  return false;
}

bool Modal(Ctx& ctx, bool* open, std::string_view title, std::string_view description, float width,
           float height, bool noClose, gfx::ID initialFocus, const std::function<void()>& body,
           const std::function<void()>& footer) {
  Page& page = *ctx.page;
  page.ForbidInMemo("Modal");
  if (open == nullptr || !*open) return false;
  // Checked only while open, so a closed modal may pass an empty title.
  NODRA_CHECK(!title.empty(), "{}", kModalTitle);
  page.MarkOverlay();
  const gfx::Scope scope = page.BoundScope(kNameModal, open);
  // The request is built in this thread's one record, made zero by
  // copy-assignment so that its strings keep their storage: a description
  // longer than a string's own buffer costs no allocation per pass. The
  // framer copies it into the pass's dialog slot before anything below can
  // declare another dialog.
  static const DialogSpec zero;
  thread_local DialogSpec asked;
  asked = zero;
  asked.Title.assign(title);
  asked.Description.assign(description);
  asked.Width = width;
  asked.Height = height;
  asked.NoClose = noClose;
  asked.Scope = scope.At(0);
  asked.DismissID = scope.At(1);
  asked.CloseID = scope.At(2);
  asked.InitialFocusID = initialFocus;
  Frame& f = *ctx.f;
  const Box surface = f.Dialog(asked);
  surface.Check();
  Widgets& w = WidgetsOf(f);
  const Node& n = f.At(surface.GetI());
  const auto aux = static_cast<size_t>(f.TextOf(n).Aux);
  if ((n.Flags & kFlagDialog) && aux < w.dialogs.size()) {
    const DialogDecl& d = w.dialogs[aux];
    // The footer names its elements in a scope of its own: counted from 0
    // in the dialog's scope like the body's, its first button would take
    // the identity of the body's first button.
    if (d.body > 0) page.SetScope(d.body, scope);
    if (d.footer > 0) {
      page.SetScope(d.footer,
                    page.IdentityTree()->Sub(scope, page.IdentityTree()->Name("~footer")));
    }
  }
  if (body) f.dialogPart(surface, 1, body);
  if (footer) f.dialogPart(surface, 2, footer);
  // Needs both parts declared. With no control in the body and an enabled button in the footer,
  // that button gets the focus.
  if (initialFocus.scope.IsZero()) f.focusFirstControl(surface);
  if (surface.Dismissed()) {
    *open = false;
    return true;
  }
  return false;
}

// ---- Wheel over overlays ----

std::pair<gfx::EventResult, bool> Page::OverlayWheel(const gfx::ScrollEvent& event) {
  // Menus come first, but an answer they did not handle is dropped and the combos are asked.
  if (!menus.empty()) {
    if (auto answer = MenuWheel(event); answer.second && answer.first.Handled) return answer;
  }
  if (!combos.empty()) return ComboWheel(event);
  return {{}, false};
}

std::pair<gfx::EventResult, bool> Page::ComboWheel(const gfx::ScrollEvent& event) {
  for (const comboEntry& c : combos) {
    // The first open combo whose scope holds the event's target takes it.
    if (c.state == nullptr || c.scope.IsZero() || !event.Target.In(c.scope).second ||
        !c.state->Open) {
      continue;
    }
    gfx::EventResult r;
    // Handled even when the combo's Wheel returns false, which only leaves out the repaint.
    r.Handled = true;
    r.Repaint = c.state->Wheel(event);
    return {r, true};
  }
  return {{}, false};
}

}  // namespace nodra::base

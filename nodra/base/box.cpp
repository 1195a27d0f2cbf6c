// The declaration interface: the setters and queries of Box, the element
// constructors of Frame and the declarers that give elements identities.
#include "nodra/base/box.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/gfx/wrap.h"
#include "support/errors.h"

namespace nodra::base {

namespace {

constexpr const char* kAutoFocusInMemo =
    "ui: AutoFocus in a Memo: a copied part is not declared, so it would take the focus again "
    "when it is; declare it outside the Memo";
constexpr const char* kAutoFocusNoID =
    "ui: AutoFocus needs an element with an identity: a control, or a container given Hit "
    "before AutoFocus";

// Name kinds of the declarers here.
constexpr uint8_t kNameContainer = 0;
constexpr uint8_t kNameButton = 1;
constexpr uint8_t kNameSwitch = 3;
constexpr uint8_t kNameSplitter = 12;

}  // namespace

// ---- Handle ----

void Box::Check() const { NODRA_CHECK(Valid(), "{}", kStaleBox); }
void Box::checkCopy(Box b) {
  b.Check();
  std::abort();  // not reached: b is not valid
}

// Validity is tested inline and Check is called only on failure, so the common path stays short.
// The reference points into the frame's node list and holds as long as no node is added. Setters
// may keep it while they make text or side records, because those live in lists of their own.
Node& Box::node() const {
  if (!Valid()) [[unlikely]]
    Check();  // stops the program
  return f_->At(i_);
}

// ---- Setters ----

Box Box::Size(float w, float h) const { return Width(w).Height(h); }
Box Box::FillWidth() const {
  node().Size[0] = {DimKind::kFill, 0};
  return *this;
}
Box Box::FillHeight() const {
  node().Size[1] = {DimKind::kFill, 0};
  return *this;
}
Box Box::Fill() const {
  Node& n = node();
  n.Size[0] = n.Size[1] = {DimKind::kFill, 0};
  return *this;
}
// The limit lives in a side record, not in the node, so node() is called here for its validity
// check alone and its result is dropped. The other setters that open with a bare node() do the
// same: a stale box has to stop the program before the frame's records are touched.
Box Box::MaxWidth(float w) const {
  node();
  f_->Extra(i_).MaxS[0] = w;
  return *this;
}
Box Box::MaxHeight(float h) const {
  node();
  f_->Extra(i_).MaxS[1] = h;
  return *this;
}
Box Box::MinWidth(float w) const {
  node();
  f_->FlexAt(i_).MinS[0] = w;
  return *this;
}
// The flag records that a value was given, so Grow(0) can be told from a box on which Grow was
// never called. Shrink keeps the same rule with its own flag.
Box Box::Grow(float g) const {
  node().Flags |= kFlagGrowSet;
  f_->FlexAt(i_).Grow = g;
  return *this;
}
Box Box::Shrink(float s) const {
  node().Flags |= kFlagShrinkSet;
  f_->FlexAt(i_).Shrink = s;
  return *this;
}
// Margin is indexed like Pad, clockwise from the top: 0 top, 1 right, 2 bottom, 3 left. This is
// why MarginBottom writes index 2.
Box Box::MarginTop(float v) const {
  node();
  f_->RareAt(i_).Margin[0] = v;
  return *this;
}
Box Box::MarginBottom(float v) const {
  node();
  f_->RareAt(i_).Margin[2] = v;
  return *this;
}
Box Box::Gap(float v) const {
  node();
  f_->FlexAt(i_).Gap = v;
  return *this;
}
Box Box::Items(Align a) const {
  node();
  f_->FlexAt(i_).Items = a;
  return *this;
}
Box Box::Justify(Align a) const {
  node();
  f_->FlexAt(i_).Justify = a;
  return *this;
}
Box Box::Self(Align a) const {
  node();
  f_->FlexAt(i_).Self = a;
  return *this;
}
// The two halves go to different records: the width to the flex record, the colour to the rare
// one. The flag marks the pair as set, so whoever reads a border has to look in both places.
Box Box::Border(float width, gfx::Color colour) const {
  node().Flags |= kFlagBorderSet;
  f_->FlexAt(i_).BorderWidth = width;
  f_->RareAt(i_).border = colour;
  return *this;
}
// A size of zero or less is stored but leaves FontSet false, which withdraws a size set earlier in
// the declaration. A select also has its list sized anew, since that depends on the font, so the
// call must come after the new size is in the text record.
Box Box::FontSize(float size) const {
  Node& n = node();
  nodeText& t = f_->TextAtNode(n);
  t.FontSize = size;
  t.FontSet = size > 0;
  if (n.Kind == Kind::kSelect) f_->sizeSelectList(i_);
  return *this;
}
Box Box::Bold() const { return Weight(0.23f); }
// WeightSet makes an explicit weight of 0 count as a choice. measureTabs relies on it: Weight(0)
// measures with 0, while tabs without a weight use 0.15.
Box Box::Weight(float w) const {
  nodeText& t = f_->TextAtNode(node());
  t.Weight = w;
  t.WeightSet = true;
  return *this;
}
// The palette is read before Color can check the box, so a box without a frame is given an empty
// colour here and is then stopped by the check in Color instead of by a null access.
Box Box::Muted() const { return Color(f_ != nullptr ? f_->Palette.MutedForeground : gfx::Color{}); }
Box Box::Color(gfx::Color c) const {
  Node& n = node();
  n.Flags |= kFlagColorSet;
  f_->TextAtNode(n).Color = c;
  return *this;
}
Box Box::Background(gfx::Color c) const {
  node().Flags |= kFlagBackgroundSet;
  f_->FlexAt(i_).Background = c;
  return *this;
}
Box Box::Radius(float r) const {
  Node& n = node();
  n.Flags |= kFlagRadiusSet;
  f_->TextAtNode(n).Radius = r;
  return *this;
}
// All four edges are marked as set, so this overrides an earlier PadX. In the other order the two
// combine: Pad(8).PadX(12) leaves 8, 12, 8, 12 for top, right, bottom, left.
Box Box::Pad(float v) const {
  Node& n = node();
  n.PadSet = kPadTop | kPadRight | kPadBottom | kPadLeft;
  n.Flags |= kFlagPadSet;
  f_->FlexAt(i_).Pad = {v, v, v, v};
  return *this;
}
// The edge bits are added to those already set, so the top and bottom keep what they had: a value
// from Pad, or the unset state in which a measurer uses its own default, as measureTabs does with
// 3.
Box Box::PadX(float v) const {
  Node& n = node();
  n.PadSet |= kPadRight | kPadLeft;
  n.Flags |= kFlagPadSet;
  nodeFlex& x = f_->FlexAt(i_);
  x.Pad[1] = x.Pad[3] = v;
  return *this;
}
Box Box::Shadow(gfx::ShadowLevel level) const {
  node().Flags |= kFlagShadowSet;
  f_->RareAt(i_).shadow = level;
  return *this;
}
// One line at most, with the same wrap flag that Paragraph sets. The flag is needed with the
// limit, since MaxLines describes wrapped text.
Box Box::Ellipsis() const {
  Node& n = node();
  n.Flags |= kFlagWrap;
  f_->TextAtNode(n).MaxLines = 1;
  return *this;
}
Box Box::Destructive() const {
  f_->TextAtNode(node()).Variant = style::Variant::kDestructive;
  return *this;
}
Box Box::Outline() const {
  f_->TextAtNode(node()).Variant = style::Variant::kOutline;
  return *this;
}
Box Box::Ghost() const {
  f_->TextAtNode(node()).Variant = style::Variant::kGhost;
  return *this;
}
Box Box::Label(std::string_view s) const {
  Node& n = node();
  const std::string_view copy = f_->Intern(s);  // the arena: no node moves
  f_->TextAtNode(n).Label = copy;
  return *this;
}
namespace {

// Makes record txt of f the shared hit text, labelled copy.
void shareHitText(Frame& f, int32_t txt, std::string_view copy) {
  f.sharedHitText = txt;
  f.sharedHolders = 1;
  f.sharedHitLen = static_cast<uint32_t>(copy.size());
  // The subtraction is unsigned, so one comparison covers both ends: lengths 1 to 16 give 0 to 15
  // and are packed, 17 gives 16 and is not, and an empty label wraps round to a huge number and is
  // not packed either. Unpacked labels leave both words zero.
  const auto [w0, w1] = copy.size() - 1 < 16 ? detail::labelWords(copy.data(), copy.size())
                                             : std::pair<uint64_t, uint64_t>{};
  f.sharedHitWords[0] = w0;
  f.sharedHitWords[1] = w1;
}

}  // namespace

// Expects a valid box whose node has no text record yet, since Txt is overwritten without a look
// at its old value. If either the arena or the record list lacks room, nothing has been changed
// and hitSlow starts from the beginning.
Box Box::hitOwn(Frame* f, int32_t i, Node& n, gfx::ID id, std::string_view label) {
  // The rest of Hit's common case (a label that fits the arena's block, a
  // record the list has storage for) makes no call, so it saves no
  // registers: the node makes a record of its own, which the next such Hit
  // may share. Everything else is hitSlow.
  const Box b(f, i, f->gen);
  if (label.size() <= f->strings.Room()) {
    if (nodeText* t = f->Texts.TryNext()) {
      static constexpr nodeText kNoText{};
      if (n.Size.kinds == 0) f->unsizedHit = true;  // End's check reads it
      n.ID = id;
      n.Flags = (n.Flags & ~kFlagNoFocus) | kFlagHit;
      // TryNext has already counted the new record, so its index is the size less one. The slot
      // may still hold a record of an earlier pass, hence the reset that follows before the label
      // is stored.
      n.Txt = static_cast<int32_t>(f->Texts.size() - 1);
      *t = kNoText;
      t->Label = f->strings.CopyInRoom(label);
      t->shared = true;
      shareHitText(*f, n.Txt, t->Label.view());
      return b;
    }
  }
  return hitSlow(f, i, b.gen_, id, label);
}

// Takes the handle in parts and rebuilds it, so validity is checked here again and callers need
// not have done so. It handles what hitOwn leaves out: a node that already has a text record, a
// label that needs new storage, and a splitter.
Box Box::hitSlow(Frame* from, int32_t i, uint32_t gen, gfx::ID id, std::string_view label) {
  const Box b(from, i, gen);
  if (!b.Valid()) [[unlikely]]
    b.Check();  // stops the program
  Frame& f = *b.f_;
  Node& n = f.At(b.i_);
  if (n.Size.kinds == 0) f.unsizedHit = true;  // End's check reads it
  n.ID = id;
  n.Flags = (n.Flags & ~kFlagNoFocus) | kFlagHit;
  const std::string_view copy = f.Intern(label);
  // The node's text record may be made (or unshared) here; that grows
  // Texts, not Nodes. One made here for the label alone may be shared, as
  // in Hit.
  const bool made = n.Txt == 0;
  nodeText& t = f.TextAtNode(n);
  t.Label = copy;
  if (made && !copy.empty() && n.Kind != Kind::kSplitter) {
    t.shared = true;
    shareHitText(f, n.Txt, copy);
  }
  // A splitter's state object keeps the identity too, so a Hit that changes the node's ID must
  // pass the new one on, or the two would disagree.
  if (n.Kind == Kind::kSplitter) [[unlikely]]
    f.splitterHit(b.i_, id);
  return b;
}
// Options are kept in one of two places: a compact brief in the extra record, or the full options
// in the rich record. hitBrief says which one counts, so each path that stores options also sets
// or clears it, and the last HitWith on a node wins.
Box Box::HitWith(gfx::ID id, std::string_view label, const gfx::HitOptions& options) const {
  Check();
  const Node& n = node();
  if (options.Brief()) [[likely]] {
    // Options that set no more than a plain Hit records need no side
    // record: the zero options, and a container's region marked a button
    // (the canvas records a container's plain region as a button), unless
    // an earlier HitWith of the pass left options that these replace.
    const gfx::HitBrief brief = options.BriefPart();
    // This reference is used for the test alone. The path below asks for the record again through
    // Extra, which may make one for this node, and writes to that.
    const base::Extra& held = f_->ExtraOf(n);
    // For example, a button role and nothing else on a container goes to plain Hit, while the same
    // role on a text node needs the brief. Options held from an earlier HitWith also rule out the
    // short way, as plain Hit would leave them in force.
    if ((brief.Role == gfx::Role::kRegion ||
         (brief.Role == gfx::Role::kButton && n.Kind == Kind::kContainer)) &&
        brief == gfx::HitBrief{.Role = brief.Role} && !held.hitBrief && held.rich == 0) {
      return Hit(id, label);
    }
    // The rest in the node's brief, which the rich record's options (if
    // any) then no longer stand for.
    base::Extra& e = f_->Extra(i_);
    e.hit = brief;
    e.hitBrief = true;
    return Hit(id, label);
  }
  f_->RichAt(i_).hit = options;  // into the kept record: its strings' storage is reused
  f_->Extra(i_).hitBrief = false;
  return Hit(id, label);
}

// Makes this box the parent of the nodes added next and returns the previous parent, which the
// caller has to hand to closeChildren. Nested calls unwind like a stack. Without the matching
// close, later siblings would become children of this box.
int32_t Box::openChildren() const {
  Node& n = node();
  n.Flags |= kFlagChildren;
  return std::exchange(f_->Parent, i_);
}
void Box::closeChildren(int32_t saved) const { f_->Parent = saved; }

Box Box::Tooltip(std::string_view text) const {
  // A page of many elements sets many tooltips, each mostly once, in node
  // order, the same texts pass after pass: the next slot of the list holds
  // this very text from the last pass, and taking it back is a compare and
  // a few stores, with no call. Anything else takes the full path.
  Frame* f = f_;
  if (f != nullptr && f->gen == gen_ && f->tooltips) [[likely]] {
    const size_t at = static_cast<size_t>(i_);
    const size_t k = f->Tips.size();
    if (at < f->Nodes.size() && k < f->Tips.Slots()) [[likely]] {
      Node& n = f->Nodes[at];
      tooltipDecl& t = f->Tips[k];
      // The text comparison comes last because it costs the most. The test on the previous tip's
      // node keeps the list in ascending node order, so this path never has to clear TipsSorted.
      // An element that already has a tooltip is refused, as it must reuse its own slot.
      if (!n.ID.IsZero() && !(n.Flags & kFlagTooltip) && (k == 0 || f->Tips[k - 1].Node < i_) &&
          t.Holds(text)) [[likely]] {
        n.Flags |= kFlagTooltip;
        f->Tips.Regain(k + 1);
        // A slot counts as unmoved only if the last pass used it for this same node with no side
        // chosen. Slots at or past tipsLast hold leftovers of older passes, so a matching text
        // there proves nothing about the last one.
        if (k >= f->tipsLast || t.Node != i_ || t.Side != 0) f->tipsMoved = true;
        t.Node = i_;
        t.Side = 0;
        return *this;
      }
    }
  }
  return tooltipFull(text);
}

Box Box::tooltipFull(std::string_view text) const {
  if (!Valid()) [[unlikely]]
    Check();  // stops the program
  Frame& f = *f_;
  Node& n = f.At(i_);
  NODRA_CHECK(!n.ID.IsZero(),
              "ui: Tooltip needs an element with an identity: a control, or a container given Hit");
  // A second Tooltip on the same element replaces the text in the slot it already has, so an
  // element never owns two tips.
  if (n.Flags & kFlagTooltip) {
    f.SetTipText(f.TipAt(i_), text);
  } else {
    n.Flags |= kFlagTooltip;
    // Tips are usually added in node order. If node 9 got its tip first and node 7 comes now, the
    // list is out of order and the flag says so.
    if (!f.Tips.empty() && f.Tips.back().Node > i_) f.TipsSorted = false;
    // The slot's text of the last pass is mostly this one: compared, and
    // copied only when it differs.
    const size_t k = f.Tips.size();
    tooltipDecl& t = f.Tips.Next();
    // The comparison must run before the slot is overwritten below, since the slot still holds the
    // tip of the last pass.
    if (k >= f.tipsLast || t.Node != i_ || t.Side != 0 || !t.Holds(text)) f.tipsMoved = true;
    t.Node = i_;
    t.Side = 0;
    f.SetTipText(t, text);
  }
  // The first tooltip turns the feature on for the frame. Until then the short path in Tooltip is
  // closed, so this full path is sure to run once and install the paint function, unless one is
  // already there.
  if (!f.tooltips) {
    f.tooltips = true;
    if (!f.paintTooltipFn) f.paintTooltipFn = [](Frame& fr) { fr.paintTooltip(); };
  }
  return *this;
}

Box Box::TooltipSide(uint8_t side) const {
  Check();
  // Sides 0 to 3 are stored as 1 to 4, because 0 means that no side was chosen. A larger argument
  // counts as 3, so 7 is stored as 4. Call it after Tooltip, which writes 0 into the slot it
  // takes.
  f_->TipAt(i_).Side = static_cast<uint8_t>(std::min<uint8_t>(side, 3) + 1);
  f_->TipSides = true;
  return *this;
}

Box Box::At(float x, float y) const {
  node();
  f_->FlexAt(i_).Place = placement::kAt;
  f_->RareAt(i_).Anchor = {x, y, 0, 0};
  return *this;
}
Box Box::place(uint8_t p, Align align, float gap) const {
  node();
  nodeFlex& x = f_->FlexAt(i_);
  x.Place = static_cast<placement>(p);
  x.PlaceAlign = align;
  extraRare& e = f_->RareAt(i_);
  // Clears a position left by an earlier At on the same box, so that the placement just chosen
  // does not start from old coordinates.
  e.Anchor = {};
  e.PlaceGap = gap;
  return *this;
}
Box Box::Below(Align align, float gap) const {
  return place(static_cast<uint8_t>(placement::kBelow), align, gap);
}
Box Box::Above(Align align, float gap) const {
  return place(static_cast<uint8_t>(placement::kAbove), align, gap);
}
Box Box::Beside(Align align, float gap) const {
  return place(static_cast<uint8_t>(placement::kBeside), align, gap);
}
Box Box::BesideLeft(Align align, float gap) const {
  return place(static_cast<uint8_t>(placement::kBesideLeft), align, gap);
}
Box Box::placeBy(Box anchor, uint8_t p, Align align, float gap) const {
  anchor.Check();
  place(p, align, gap);
  // Stored one higher than the node index, so that 0 can mean no anchor box while node 0 can still
  // be named: an anchor at index 4 is kept as 5.
  f_->FlexAt(i_).AnchorRef = anchor.i_ + 1;
  return *this;
}
Box Box::BelowBox(Box anchor, Align align, float gap) const {
  return placeBy(anchor, static_cast<uint8_t>(placement::kBelow), align, gap);
}
Box Box::AboveBox(Box anchor, Align align, float gap) const {
  return placeBy(anchor, static_cast<uint8_t>(placement::kAbove), align, gap);
}
Box Box::BesideBox(Box anchor, Align align, float gap) const {
  return placeBy(anchor, static_cast<uint8_t>(placement::kBeside), align, gap);
}
Box Box::BesideLeftBox(Box anchor, Align align, float gap) const {
  return placeBy(anchor, static_cast<uint8_t>(placement::kBesideLeft), align, gap);
}

Box Box::AutoFocus() const {
  // A box without a frame passes this test on purpose; node() on the next line then stops the
  // program with the message for a stale box.
  NODRA_CHECK(f_ == nullptr || f_->memoDepth <= 0, "{}", kAutoFocusInMemo);
  const Node& n = node();
  NODRA_CHECK(!n.ID.IsZero(), "{}", kAutoFocusNoID);
  gfx::Canvas* canvas = f_->Surface;
  if (canvas == nullptr) return *this;
  canvas->RequestFocus(n.ID);
  // The window grants an autofocus after the pass, which would then paint
  // everything again to show a caret. When nothing holds the focus the grant
  // is all but certain: a text field takes it now and its record (filled as
  // unfocused when it was declared) shows it focused.
  if (n.Kind == Kind::kInput && canvas->Focused().IsZero() && !canvas->EventPass() &&
      !canvas->HasPointerEvent()) {
    // Aux is the index InputBase gave the snapshot in the list of inputs. The ID is compared as
    // well, because a later Hit can have changed the node's identity while the snapshot kept the
    // old one; in that case the window's own grant has to do.
    InputSnapshot& s = WidgetsOf(*f_).inputs[static_cast<size_t>(f_->TextAt(i_).Aux)];
    if (s.ID == n.ID && !s.Disabled && canvas->GrantFocus(n.ID)) {
      canvas->ListenForClicks();
      s.Focused = true;
      // A caret is shown for an empty selection only, and not in a read-only field, which can hold
      // the focus but takes no typing.
      s.ShowCaret = s.SelectionStart == s.SelectionEnd && !s.ReadOnly;
    }
  }
  return *this;
}

// ---- Queries ----

bool Box::Clicked() const {
  node();
  // A control bound to a value is settled before its click is asked about. BindOf gives 0 for a
  // node without a bind, which goes straight to the test.
  if (f_->settleFn && f_->BindOf(i_) != 0) f_->settleFn(*f_, i_);
  return clickedUnsettled(*f_, i_);
}

bool clickedUnsettled(Frame& f, int32_t i) {
  const Node& self = f.At(i);
  gfx::Canvas* canvas = f.Surface;
  if (canvas == nullptr || (self.Flags & kFlagUnclickable) || f.TextOf(self).Loading) {
    return false;
  }
  // Registered on ordinary passes too, before the test for an event pass: the canvas has to know
  // that somebody wants clicks before one arrives. Moving this below the return would leave the
  // page deaf to the first click.
  canvas->ListenForClicks();
  if (!canvas->EventPass() || self.ID.IsZero() || !canvas->Clicked(self.ID)) return false;
  // Being disabled is inherited, so the walk starts at the element itself and goes up to the root.
  // One disabled ancestor is enough to drop the click.
  for (int32_t p = i; p >= 0; p = f.At(p).Parent) {
    if (f.At(p).Flags & kFlagDisabled) return false;
  }
  return true;
}

// A bound control reports what settling its bind found. A slider has a state object in place of a
// bind and is settled here. Other kinds answer false.
bool Box::Changed() const {
  Node& n = node();
  if (f_->BindOf(i_) != 0) {
    if (!f_->settleFn) return false;
    const bindDecl* b = f_->settleFn(*f_, i_);
    return b != nullptr && b->changed;
  }
  if (n.Kind == Kind::kSlider) {
    f_->SettleSlider(n);
    Widgets& w = WidgetsOf(*f_);
    const auto aux = static_cast<size_t>(f_->TextOf(n).Aux);
    return aux < w.sliders.size() && w.sliders[aux].changed;
  }
  return false;
}

std::tuple<gfx::Modifiers, int64_t, bool> Box::clickInfo() const {
  // A box without a frame or a canvas answers that there was no click, before node() could stop
  // the program.
  if (f_ == nullptr || f_->Surface == nullptr) return {gfx::Modifiers::kNone, 0, false};
  const Node& n = node();
  gfx::Canvas& canvas = *f_->Surface;
  const auto [info, inPass] = canvas.ClickInfo();  // marks the canvas as listening
  if (!inPass || n.ID.IsZero() || !canvas.Clicked(n.ID)) return {gfx::Modifiers::kNone, 0, false};
  return {info.Modifiers, info.Clicks, true};
}

bool Box::DoubleClicked() const {
  const auto [modifiers, clicks, ok] = clickInfo();
  // Every second click of a run counts: 2 and 4 do, 1 and 3 do not, so four quick clicks make two
  // double clicks.
  return ok && clicks > 0 && clicks % 2 == 0;
}

// Finds which part of a composite control was clicked, by trying the parts' IDs in order and
// returning the first match. The alert dialog is recognised by its flag and is tested before the
// switch on the kind, because there Aux indexes the list of dialogs.
std::pair<gfx::ID, bool> Box::Chosen() const {
  Check();
  gfx::Canvas* canvas = f_->Surface;
  if (canvas == nullptr) return {{}, false};
  const Node& n = f_->At(i_);
  // Parts without an identity are skipped, since a zero ID names nothing. As in clickedUnsettled,
  // the interest in clicks is registered even outside an event pass.
  const auto ask = [&](gfx::ID candidate) {
    if (candidate.IsZero()) return false;
    canvas->ListenForClicks();
    return canvas->EventPass() && canvas->Clicked(candidate);
  };
  Widgets& w = WidgetsOf(*f_);
  const auto aux = static_cast<size_t>(f_->TextOf(n).Aux);
  if (n.Flags & kFlagAlertDialog) {
    if (aux < w.alertDialogs.size()) {
      for (const gfx::ID id : {w.alertDialogs[aux].ActionID, w.alertDialogs[aux].CancelID}) {
        if (ask(id)) return {id, true};
      }
    }
    return {{}, false};
  }
  switch (n.Kind) {
    case Kind::kSegmented:
      if (aux < w.segmented.size()) {
        for (const SegmentOption& o : w.Options(w.segmented[aux])) {
          if (ask(o.ID)) return {o.ID, true};
        }
      }
      break;
    case Kind::kSplitButton:
      if (aux < w.splitButtons.size()) {
        for (const gfx::ID id : {w.splitButtons[aux].primary, w.splitButtons[aux].menu}) {
          if (ask(id)) return {id, true};
        }
      }
      break;
    case Kind::kPagination:
      if (aux < w.paginations.size()) {
        const PaginationDecl& d = w.paginations[aux];
        // All paginations of the pass share one item list, and this one owns count entries from
        // start: start 5 and count 3 means items 5, 6 and 7.
        for (int32_t k = 0; k < d.count; ++k) {
          const auto at = static_cast<size_t>(d.start + k);
          if (at >= w.PaginationItems.size()) break;
          if (ask(w.PaginationItems[at].ID)) return {w.PaginationItems[at].ID, true};
        }
      }
      break;
    default:
      break;
  }
  return {{}, false};
}

std::pair<int64_t, bool> Box::ChosenIndex() const {
  Check();
  const Node& n = f_->At(i_);
  if (n.Kind != Kind::kSegmented) return {0, false};
  const auto [id, ok] = Chosen();
  if (!ok) return {0, false};
  const Widgets& w = WidgetsOf(*f_);
  const auto options = w.Options(w.segmented[static_cast<size_t>(f_->TextOf(n).Aux)]);
  // Should two options carry the same ID, the earlier index is returned, as the click cannot tell
  // them apart.
  for (size_t k = 0; k < options.size(); ++k) {
    if (options[k].ID == id) return {static_cast<int64_t>(k), true};
  }
  return {0, false};
}

// ---- Element constructors of Frame ----

Box Frame::Row() { return Box(Add(Kind::kContainer, Direction::kRow)); }
Box Frame::Column() { return Box(Add(Kind::kContainer)); }
Box Frame::Grid(float minColumn) {
  const int32_t i = Add(Kind::kContainer);
  Nodes[static_cast<size_t>(i)].Dir = Direction::kGrid;
  // A column is at least one pixel wide, so a zero or negative argument cannot leave the layout
  // with a meaningless column width.
  FlexAt(i).GridMin = std::max(minColumn, 1.0f);
  return Box(i);
}
Box Frame::Scroll(float offset) {
  const int32_t i = Add(Kind::kContainer);
  Nodes[static_cast<size_t>(i)].Flags |= kFlagClip | kFlagScroll;
  // Zero and negative offsets are not stored, so an area at its top needs no flex record for this.
  if (offset > 0) FlexAt(i).Scroll = offset;
  return Box(i);
}
Box Frame::Text(std::string_view s) {
  const int32_t i = Add(Kind::kText);
  Nodes[static_cast<size_t>(i)].Flx = kTextFlex;
  nodeText& t = TextAt(i);
  t.Text = Intern(s);
  t.FontSize = Palette.Metrics.FontSizeM;
  t.Color = Palette.Foreground;
  return Box(i);
}
// A limit below 1 means no limit and becomes the largest 32-bit value, as does a limit too large
// for the field. The text node itself is made by Text; the wrap flag is what turns it into a
// paragraph.
Box Frame::Paragraph(std::string_view s, int64_t maxLines) {
  const base::Box b = Text(s);
  b.Check();
  Nodes[static_cast<size_t>(b.GetI())].Flags |= kFlagWrap;
  TextAt(b.GetI()).MaxLines =
      maxLines < 1 || maxLines > 2147483647 ? 2147483647 : static_cast<int32_t>(maxLines);
  return b;
}
Box Frame::Divider() {
  const int32_t from = Parent;
  const int32_t i = Add(Kind::kContainer);
  FlexAt(i).Background = Palette.Border;
  Node& n = Nodes[static_cast<size_t>(i)];
  const bool across = from >= 0 && (Nodes[static_cast<size_t>(from)].Dir == Direction::kRow ||
                                    Nodes[static_cast<size_t>(from)].Dir == Direction::kFlow);
  // The line is one pixel thick across the parent's direction. In a row or flow that is the width,
  // giving an upright line; in a column, or with no parent, it is the height.
  n.Size[across ? 0 : 1] = {DimKind::kPixels, 1};
  return Box(i);
}
Box Frame::Icon(const gfx::Icon& icon) {
  const int32_t i = Add(Kind::kIcon);
  nodeText& t = TextAt(i);
  t.Color = Palette.Foreground;
  // The index is taken before the push, so it is that of the icon about to be appended. Image, the
  // inputs and the segments link node and data in the same way.
  t.Aux = static_cast<int32_t>(IconList.size());
  IconList.push_back(icon);
  return Box(i);
}
Box Frame::Image(const gfx::Bitmap& bitmap) {
  const int32_t i = Add(Kind::kImage);
  TextAt(i).Aux = static_cast<int32_t>(Images.size());
  Images.push_back(bitmap);
  return Box(i);
}
Box Frame::Button(gfx::ID id, std::string_view label) {
  const int32_t i = Add(Kind::kButton);
  Node& n = Nodes[static_cast<size_t>(i)];
  n.ID = id;
  n.Flags |= kFlagHit | kFlagThemed;
  n.Dir = Direction::kRow;
  n.Flx = kButtonFlex;
  TextAt(i).Label = Intern(label);
  return Box(i);
}
namespace {

// Frame::Switch's node, inline for the bound declarer.
[[gnu::always_inline]] inline int32_t switchNode(Frame& f, gfx::ID id, bool on) {
  const int32_t i = f.Add(Kind::kSwitch);
  Node& n = f.Nodes[static_cast<size_t>(i)];
  n.ID = id;
  n.Flags |= (on ? kFlagOn : 0) | kFlagHit | kFlagThemed;
  return i;
}

}  // namespace

Box Frame::Switch(gfx::ID id, bool on) { return Box(switchNode(*this, id, on)); }

namespace {

// The node and bind of a bound switch in a frame with room for both
// (addRoom, a slot of Binds): no call, so no saved registers.
[[gnu::noinline]] Box boundSwitch(Frame& f, gfx::ID id, bool* value) {
  const int32_t i = f.addIn(Kind::kSwitch);
  Node& n = f.Nodes[static_cast<size_t>(i)];
  n.ID = id;
  // Flags are assigned whole here, where switchNode adds to those Add has set. The caller must
  // have secured room for the node and the bind, because neither step here grows its list.
  n.Flags = (*value ? kFlagOn : 0) | kFlagHit | kFlagThemed;
  ++f.plainNodes;  // nothing for End's walk: a switch has no recipe
  const size_t b = f.Binds.size();
  f.Binds.RegainChecked(b + 1);
  // The slot is taken back from an earlier pass, so the whole bind is assigned; fields not named
  // return to their defaults and nothing old survives.
  f.Binds[b] = {.flag = value, .node = i};
  return Box(&f, i, f.gen);
}

// Switch past its bound shortcut.
[[gnu::noinline]] Box switchNamed(Ctx& ctx, bool* value, std::string_view caption) {
  Frame& f = *ctx.f;
  const gfx::ID id = ctx.page->boundID(kNameSwitch, value);
  const Box b = f.Switch(id, *value);
  ++f.plainNodes;  // nothing for End's walk: a switch has no recipe
  if (!caption.empty()) {
    b.Check();
    const Node& n = f.At(b.GetI());
    if (n.Kind == Kind::kCheckbox || n.Kind == Kind::kSwitch) {
      nodeText& t = f.TextAt(b.GetI());
      t.Text = f.Intern(caption);
      f.captionFn = paintCaption;
      // The caption also serves as the label of the hit region, unless the switch already has one.
      if (t.Label.empty()) t.Label = t.Text;
    }
  }
  // Once this is set, later switches of the frame may take the short path in Switch, which
  // requires it. The first bound switch therefore comes through here, unless another declarer has
  // set it.
  if (!f.settleFn) f.settleFn = settleAt;  // every declarer of binds sets this one
  f.Binds.push_back({.flag = value, .node = b.GetI()});
  return b;
}

}  // namespace
Box Frame::Slot() { return Box(Add(Kind::kSlot)); }
Box Frame::Badge(std::string_view s) {
  const int32_t i = Add(Kind::kBadge);
  Node& n = Nodes[static_cast<size_t>(i)];
  n.Flags |= kFlagThemed;
  n.Dir = Direction::kRow;
  n.Flx = kBadgeFlex;
  nodeText& t = TextAt(i);
  t.Text = t.Label = Intern(s);
  return Box(i);
}

// Copies the new identity into the state object behind the splitter. A node whose index is out of
// range, or whose split has no state, is passed over.
void Frame::splitterHit(int32_t i, gfx::ID id) {
  const auto aux = static_cast<size_t>(TextOf(At(i)).Aux);
  Widgets& w = WidgetsOf(*this);
  if (aux < w.splits.size() && w.splits[aux].state != nullptr) w.splits[aux].state->ID = id;
}

// ---- Declarers ----

namespace {

// Row past its keyed shortcut: kept out of Row, whose common path then
// needs no saved registers.
[[gnu::noinline]] Box rowNamed(Ctx& ctx) {
  const Box b = ctx.f->Row();
  return ctx.page->container(*ctx.f, b.GetI(), b.GetGen());
}

}  // namespace

Box Row(Ctx& ctx) {
  // A box without a frame is the signal that the shortcut did not apply; then no row has been
  // returned yet and rowNamed makes one the long way.
  if (const Box k = ctx.page->keyedContainer(*ctx.f, Direction::kRow); k.GetF() != nullptr)
      [[likely]]
    return k;
  return rowNamed(ctx);
}
Box Column(Ctx& ctx) {
  const Box b = ctx.f->Column();
  return ctx.page->container(*ctx.f, b.GetI(), b.GetGen());
}
Box Grid(Ctx& ctx, float minColumn) {
  const Box b = ctx.f->Grid(minColumn);
  return ctx.page->container(*ctx.f, b.GetI(), b.GetGen());
}
Box Scroll(Ctx& ctx) {
  // The order matters: the identity is worked out first because ScrollArea needs it to make the
  // node, and SetNode can tie the name to the node only once the node has an index.
  ctx.page->ForbidInMemo("Scroll");
  const nameResult n = ctx.page->Name(kNameContainer);
  const gfx::ID id = ctx.page->ID(n.node, n.scope, n.name);
  const Box b = ctx.f->ScrollArea(id);
  ctx.page->SetNode(b.GetI(), n.node, n.scope, n.name);
  return b;
}
Box Button(Ctx& ctx, std::string_view label) {
  const gfx::ID id = ctx.page->ControlID(kNameButton);
  const Box b = ctx.f->Button(id, label);
  ctx.page->Guard(b, id, label);
  return b;
}
// Both ways give the same switch: the node starts from *value, and the pointer is kept in the
// bind. The value must therefore outlive the frame's use of its binds. A caption or a lack of room
// leads to switchNamed.
Box Switch(Ctx& ctx, bool* value, std::string_view caption) {
  Frame& f = *ctx.f;
  gfx::ID id;
  // Most switches of a pass stand where they stood, uncaptioned, after
  // another bind of the pass: their binding from the hint, their node and
  // bind in place.
  if (caption.empty() && f.settleFn && f.Binds.size() < f.Binds.Slots() && f.addRoom() &&
      ctx.page->boundFast(kNameSwitch, value, id)) [[likely]] {
    return boundSwitch(f, id, value);
  }
  return switchNamed(ctx, value, caption);
}
Box Splitter(Ctx& ctx, SplitterState* state) {
  // Key handling is installed on the page when its first splitter is declared, so pages without
  // one carry no route for it. keyRoute is the common entry and may already be there for another
  // control, hence its separate test.
  ctx.page->addSplitter(state);
  if (!ctx.page->splitRoute) {
    ctx.page->splitRoute = [](Page& p, const gfx::KeyEvent& e) { return p.splitKey(e); };
    if (!ctx.page->keyRoute) {
      ctx.page->keyRoute = [](Page& p, const gfx::KeyEvent& e) { return p.RouteKey(e); };
    }
  }
  const gfx::ID id = ctx.page->boundID(kNameSplitter, state);
  return ctx.f->Splitter(id, state);
}

// ---- Composite controls ----

namespace {

// Copies options into the pass's option storage; (start, count).
std::pair<int32_t, int32_t> storeOptions(Widgets& w, std::span<const SegmentOption> options) {
  const auto start = static_cast<int32_t>(w.choices.size());
  for (const SegmentOption& o : options) {
    SegmentOption& slot = w.choices.Next();
    slot.ID = o.ID;
    // The slot mostly holds this label from the last pass: compared, not
    // copied again.
    if (slot.Label != o.Label) slot.Label.assign(o.Label);
    slot.Disabled = o.Disabled;
  }
  return {start, static_cast<int32_t>(options.size())};
}

Box segmentedOf(Frame& f, int32_t start, int32_t count, gfx::ID selected) {
  const int32_t i = f.Add(Kind::kSegmented);
  Widgets& w = WidgetsOf(f);
  // Aux must be read off before the push that follows, so that it names the entry being added. The
  // options stay in the shared list and are found again by start and count.
  f.TextAt(i).Aux = static_cast<int32_t>(w.segmented.size());
  w.segmented.push_back({start, count, selected});
  // A frame can be driven without a page. Its segments are still declared and painted, but there
  // is nobody to route arrow keys to them.
  if (Page* page = f.page; page != nullptr) {
    page->rovers.push_back({&f, i, false});
    if (!page->roveRoute) {
      page->keyRoute = [](Page& p, const gfx::KeyEvent& e) { return p.RouteKey(e); };
      page->roveRoute = [](Page& p, const gfx::KeyEvent& e) { return p.RoveKey(e); };
    }
  }
  return f.Box(i);
}

template <class Labels>
Box choiceOf(Frame& f, gfx::Scope scope, const Labels& labels, int64_t chosen) {
  Widgets& w = WidgetsOf(f);
  const auto start = static_cast<int32_t>(w.choices.size());
  int64_t k = 0;
  for (const auto& label : labels) {
    SegmentOption& o = w.choices.Next();
    // The ID follows from the position: the third label gets scope.At(2). Reordering the labels
    // between passes therefore moves the identities with the places, not with the texts.
    o.ID = scope.At(k++);
    if (std::string_view(o.Label) != std::string_view(label)) o.Label.assign(label);
    o.Disabled = false;
  }
  // An index outside the labels selects nothing. With three labels, -1 and 3 both give the zero
  // ID, which marks no option.
  const gfx::ID selected = chosen >= 0 && chosen < k ? scope.At(chosen) : gfx::ID{};
  return segmentedOf(f, start, static_cast<int32_t>(k), selected);
}

}  // namespace

Box Frame::InputBase(const InputSnapshot& snapshot) {
  const int32_t i = Add(Kind::kInput);
  Widgets& w = WidgetsOf(*this);
  Node& n = At(i);
  TextAt(i).Aux = static_cast<int32_t>(w.inputs.size());
  n.ID = snapshot.ID;
  w.inputs.push_back(snapshot);
  return Box(i);
}

Box Frame::TextareaBase(const TextareaSnapshot& snapshot) {
  const int32_t i = Add(Kind::kTextarea);
  Widgets& w = WidgetsOf(*this);
  Node& n = At(i);
  TextAt(i).Aux = static_cast<int32_t>(w.textareas.size());
  n.ID = snapshot.ID;
  w.textareas.push_back(snapshot);
  return Box(i);
}

Box Frame::Segmented(std::span<const SegmentOption> options, gfx::ID selected) {
  const auto [start, count] = storeOptions(WidgetsOf(*this), options);
  return segmentedOf(*this, start, count, selected);
}

Box Frame::Choice(gfx::Scope scope, std::span<const std::string> labels, int64_t chosen) {
  return choiceOf(*this, scope, labels, chosen);
}
Box Frame::Choice(gfx::Scope scope, std::span<const std::string_view> labels, int64_t chosen) {
  return choiceOf(*this, scope, labels, chosen);
}
Box Frame::Choice(gfx::Scope scope, std::initializer_list<std::string_view> labels,
                  int64_t chosen) {
  return choiceOf(*this, scope, labels, chosen);
}

// Covers the three kinds whose measuring lives in Frame itself; other kinds and a null node are
// left untouched. PaintWidget has to list the same kinds, or a control would be measured and not
// drawn.
void Frame::MeasureWidget(Node* node) {
  if (node == nullptr) return;
  switch (node->Kind) {
    case Kind::kTable:
      measureTable(*node);
      break;
    case Kind::kTabs:
      measureTabs(*node);
      break;
    case Kind::kSelect:
      measureSelect(*node);
      break;
    default:
      break;
  }
}

void Frame::PaintWidget(Node* node) {
  if (node == nullptr) return;
  switch (node->Kind) {
    case Kind::kTable:
      paintTable(*node);
      break;
    case Kind::kTabs:
      paintTabs(*node);
      break;
    case Kind::kSelect:
      paintSelect(*node);
      break;
    default:
      break;
  }
}

uint16_t Frame::WidgetLayer() { return WidgetsOf(*this).layer; }

// ---- Tabs and segments ----

namespace {

template <class Option>
bool usableOption(const Option& o) {
  return !o.ID.IsZero() && !o.Disabled;
}

// Only the sign of step matters: positive goes forward, anything else back. With A, B disabled and
// C, going forward from A skips B and gives C; going back from A wraps round to C as well.
template <class Option>
gfx::ID nextEnabled(gfx::ID current, std::span<const Option> options, int step) {
  const auto n = static_cast<int64_t>(options.size());
  if (n == 0) return current;
  int64_t at = -1;
  for (int64_t i = 0; i < n; ++i) {
    if (options[static_cast<size_t>(i)].ID == current) {
      at = i;
      break;
    }
  }
  // When the current ID is not among the options, the search starts from the end the step comes
  // from: the first usable option going forward, the last going back.
  if (at < 0) {
    for (int64_t k = 0; k < n; ++k) {
      const Option& o = options[static_cast<size_t>(step > 0 ? k : n - 1 - k)];
      if (usableOption(o)) return o.ID;
    }
    return current;
  }
  // Counting up to n brings the search back to the start, so a single usable option yields itself.
  // If nothing is usable, current comes back unchanged.
  for (int64_t k = 1; k <= n; ++k) {
    // The remainder of a negative number is negative or zero in C++, so n is added and the
    // remainder taken again. Going back one from index 0 of 3: -1 % 3 is -1, plus 3 is 2, the last
    // option.
    const int64_t i = ((at + (step > 0 ? k : -k)) % n + n) % n;
    if (usableOption(options[static_cast<size_t>(i)])) return options[static_cast<size_t>(i)].ID;
  }
  return current;
}

template <class Option>
gfx::ID firstEnabled(gfx::ID current, std::span<const Option> options, bool last) {
  const size_t n = options.size();
  for (size_t k = 0; k < n; ++k) {
    const Option& o = options[last ? n - 1 - k : k];
    if (usableOption(o)) return o.ID;
  }
  return current;
}

// The step of a key in a strip: +1, -1 or 0 (not a step in this
// orientation).
int stepOf(gfx::Key key, bool vertical, uint8_t direction) {
  const bool rtl = direction == 2;
  switch (key) {
    case gfx::Key::kLeft:
      return vertical ? 0 : (rtl ? 1 : -1);
    case gfx::Key::kRight:
      return vertical ? 0 : (rtl ? -1 : 1);
    case gfx::Key::kUp:
      return vertical ? -1 : 0;
    case gfx::Key::kDown:
      return vertical ? 1 : 0;
    default:
      return 0;
  }
}

// The second value says whether the key belongs to the strip, not whether the selection moved.
// Home on the first option returns the same ID with true, so callers have to compare IDs to detect
// a change.
template <class Option>
std::pair<gfx::ID, bool> stripKey(gfx::ID current, std::span<const Option> options, bool vertical,
                                  uint8_t direction, gfx::Key key) {
  if (key == gfx::Key::kHome) return {firstEnabled(current, options, false), true};
  if (key == gfx::Key::kEnd) return {firstEnabled(current, options, true), true};
  const int step = stepOf(key, vertical, direction);
  if (step == 0) return {current, false};
  return {nextEnabled(current, options, step), true};
}

}  // namespace

gfx::ID nextEnabledTab(gfx::ID current, std::span<const TabOption> options, int step) {
  return nextEnabled(current, options, step);
}
gfx::ID nextEnabledSegment(gfx::ID current, std::span<const SegmentOption> options, int step) {
  return nextEnabled(current, options, step);
}

std::pair<gfx::ID, bool> TabsKeyDown(gfx::ID current, std::span<const TabOption> options,
                                     bool vertical, uint8_t direction, gfx::Key key) {
  return stripKey(current, options, vertical, direction, key);
}

std::pair<gfx::ID, bool> SegmentedControlKeyDown(gfx::ID current,
                                                 std::span<const SegmentOption> options,
                                                 uint8_t direction, gfx::Key key) {
  return stripKey(current, options, false, direction, key);
}

// Tab IDs come from the scope of the declaration, so the canvas can answer with the index in that
// scope and no list of IDs is searched.
std::pair<int64_t, bool> Box::TabClicked() const {
  const Node& n = node();
  gfx::Canvas* canvas = f_->Surface;
  if (n.Kind != Kind::kTabs || canvas == nullptr) return {0, false};
  canvas->ListenForClicks();
  Widgets& w = WidgetsOf(*f_);
  const auto aux = static_cast<size_t>(f_->TextOf(n).Aux);
  if (aux >= w.tabs.size() || !canvas->EventPass()) return {0, false};
  return canvas->ClickedIn(w.tabs[aux].scope);
}

void Frame::measureTabs(Node& node) {
  Widgets& w = WidgetsOf(*this);
  const nodeText& text = TextOf(node);
  const nodeFlex& flex = FlexOf(node);
  const auto aux = static_cast<size_t>(text.Aux);
  if (aux >= w.tabs.size()) return;
  const TabsDecl& d = w.tabs[aux];
  const float size = text.FontSize > 0 ? text.FontSize : Palette.Metrics.FontSizeM;
  const float weight = text.WeightSet || text.Weight != 0 ? text.Weight : 0.15f;
  // An edge set through Pad or PadX is used as given, even when it is 0; an edge left alone gets
  // 3.
  const auto pad = [&](uint8_t bit, int edge) {
    return (node.PadSet & bit) ? flex.Pad[edge] : 3.0f;
  };
  const float top = pad(kPadTop, 0), right = pad(kPadRight, 1), bottom = pad(kPadBottom, 2),
              left = pad(kPadLeft, 3);
  float widest = 0;
  for (size_t k = 0; k < d.labels.size(); ++k) {
    float text = 0;
    if (Surface != nullptr) {
      text = Surface->TextWidthWeight(d.labels[k], size, weight);
    } else {
      // Without a canvas the text is measured by the reference measurer with the same size and
      // weight, so a frame can be laid out with nothing to draw on.
      gfx::TextStyle style;
      style.Size = size;
      style.Weight = weight;
      text = gfx::referenceMeasure{}.widthIn(d.labels[k], gfx::lineFontOf(style));
    }
    float content = text;
    if (d.icon) {
      const gfx::Icon icon = d.icon(static_cast<int>(k));
      if (!icon.Commands.empty() || !icon.Layers.empty()) {
        // An icon takes a square of the font size and a gap of 6 before the text: at size 14 with
        // a text of 30 the content is 50 wide, or 14 when only the icon shows. An empty icon adds
        // nothing and the text width stands.
        content = d.iconOnly ? size : 6 + size + text;
      }
    }
    widest = std::max(widest, content);
  }
  const auto n = static_cast<float>(d.labels.size());
  const float gap = flex.Gap != 0 ? flex.Gap : (d.line ? 4.0f : 0.0f);
  const float gaps = gap * std::max(n - 1, 0.0f);
  nodeWork& work = WorkOf(static_cast<int32_t>(&node - Nodes.begin()));
  if (!d.vertical) {
    // Tabs are equally wide, sized by the widest. Three tabs with a widest content of 40 and
    // default padding need 3 + 3 + 58 * 3 = 180 by 36. In the line style the default gap of 4 adds
    // 8 to the width and 5 goes to the height: 188 by 41.
    work.Pref = {left + right + gaps + (widest + 18) * n,
                 top + bottom + 30 + (d.line ? 5.0f : 0.0f)};
  } else {
    // The same three tabs stacked are 3 + 3 + 40 + 18 = 64 wide and 3 + 3 + 30 * 3 = 96 high. The
    // gaps now add to the height.
    work.Pref = {left + right + widest + 18 + (d.line ? 6.0f : 0.0f), top + bottom + gaps + 30 * n};
  }
}

// ---- Sliders ----

float SliderState::fit(float value) const {
  // An empty or reversed range has one answer, min. The return also keeps clamp from being called
  // with its bounds the wrong way round, which is undefined.
  if (min >= max) return min;
  value = std::clamp(value, min, max);
  if (step > 0) {
    // Rounds to the nearest step counted from min. With 0 to 10 in steps of 4, 9 gives k = 2 and
    // the value 8; 10 gives k = 3 and 12, which is cut back to 10. The maximum can thus be reached
    // even when it lies off the steps.
    const float k = std::floor(0.5f + (value - min) / step);
    value = std::min(min + k * step, max);
  }
  return value;
}

void Frame::SettleSlider(Node& node) {
  Widgets& w = WidgetsOf(*this);
  const auto aux = static_cast<size_t>(TextOf(node).Aux);
  if (node.Kind != Kind::kSlider || aux >= w.sliders.size()) return;
  SliderDecl& d = w.sliders[aux];
  // Settling happens once per declaration. Later calls, such as a second Changed on the same box,
  // leave the recorded result alone; running again would find moved already cleared and lose the
  // change.
  if (d.settled || d.state == nullptr) return;
  d.settled = true;
  SliderState& s = *d.state;
  const float before = s.Value;
  s.Value = s.fit(s.Value);
  // A move recorded in the state since the last settling becomes this declaration's change, and
  // moved is cleared below so that it is reported once.
  d.changed = s.moved;
  s.off = (node.Flags & kFlagDisabled) != 0;
  s.moved = false;
  if (Surface == nullptr) return;
  // A slider disabled in the middle of a drag lets go of it, and returns before it asks for
  // pointer events.
  if (node.Flags & kFlagDisabled) {
    s.dragging = false;
    return;
  }
  Surface->ListenForPointer();
  if (const auto [event, on] = Surface->PointerOn(node.ID); on && SliderHook) {
    SliderHook(*this, node, &s, *Surface);
    if (s.Value != before) d.changed = true;
  }
}

// ---- Table cells and overlay clamping ----

std::vector<gfx::Rect>& TableCellBounds(std::span<const style::TableColumn> columns,
                                        std::vector<gfx::Rect>& out, gfx::Rect row) {
  float x = row.X;
  float left = row.Width;
  for (size_t k = 0; k < columns.size(); ++k) {
    float width = columns[k].Width;
    // A column without a width takes all that is left. In a row of 300 with columns of 100 and 0,
    // the second gets 200; with 100 and 250 the second is cut to 200.
    if (width <= 0 || (k + 1 == columns.size() && width > left)) width = left;
    width = std::min(width, left);
    if (width <= 0) break;
    out.push_back({x, row.Y, width, row.Height});
    x += width;
    left -= width;
  }
  return out;
}

// Shrinks the rectangle to the bounds less the margin m on all sides, then moves it inside. Bounds
// from 0 to 800 with m = 8 leave 8 to 792, so a rectangle of width 200 at 700 moves to 592. The
// left and top edges are applied last and win when space is short.
gfx::Rect OverlayClamp(gfx::Rect r, gfx::Rect b, float m) {
  const float left = b.X + m, top = b.Y + m;
  const float right = b.X + b.Width - m, bottom = b.Y + b.Height - m;
  const float w = std::min(r.Width, std::max(right - left, 0.0f));
  const float h = std::min(r.Height, std::max(bottom - top, 0.0f));
  return {std::max(std::min(r.X, right - w), left), std::max(std::min(r.Y, bottom - h), top), w, h};
}

}  // namespace nodra::base

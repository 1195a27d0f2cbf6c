// The node arena: the start of a pass, appending nodes, the fixed order of the
// end of a pass, its paint driver and the trimming of the lists.
#include "nodra/base/frame.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "nodra/base/box.h"
#include "nodra/base/frame_internal.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "support/errors.h"

namespace nodra::base {

const std::array<std::string_view, kKinds> kKindNames = {
    "Container", "Text",  "Spacer",      "Button",     "Checkbox", "Switch",
    "Icon",      "Slot",  "Input",       "InputGroup", "Textarea", "Segmented",
    "Table",     "Tabs",  "Select",      "Progress",   "Spinner",  "Splitter",
    "Slider",    "Image", "SplitButton", "Badge",      "Toggle",   "Pagination",
};

std::string_view KindName(Kind kind) {
  const auto i = static_cast<size_t>(kind);
  return i < kKindNames.size() ? kKindNames[i] : std::string_view{};
}

passObserver& thePassObserver() {
  static passObserver observer;
  return observer;
}

passStubs& thePassStubs() {
  static passStubs stubs;
  return stubs;
}

namespace {

constexpr const char* kAddAfterEnd =
    "ui: an element was declared after the page was laid out (in a Draw callback, or after "
    "End): declare elements in the build function";

// Tells a test which step End runs, when one listens.
void observe(const Frame& f, std::string_view step, int32_t node, Axis axis) {
  if (const passObserver& o = thePassObserver(); o) o(f, step, node, axis);
}

// Zeroes the slots between the length and the length after the previous pass.
template <class T>
void releaseTail(gfx::FrameList<T>& list, size_t& tail) {
  if (list.size() < tail) list.Release(list.size(), tail);
  tail = list.size();
}
template <class T>
void releaseTail(std::vector<T>& list, size_t& tail) {
  tail = list.size();  // a vector keeps nothing past its length
}

const gfx::HoverHint kNoHoverHint{};

// Makes a reused rich slot zero again. Copying from a kept empty record
// keeps the storage of the slot's strings (the hit options' above all) and
// is cheaper than building and moving a temporary of the record's size.
void clearRich(extraRich& slot) {
  static const extraRich empty{};
  slot = empty;
}

// The shared flex defaults, at the indexes below kOwnFlex.
constexpr nodeFlex kTextFlexDefault{.Shrink = 1};
constexpr nodeFlex kButtonFlexDefault{.Gap = 8, .Items = Align::kCenter, .Justify = Align::kCenter};
constexpr nodeFlex kBadgeFlexDefault{.Items = Align::kCenter, .Justify = Align::kCenter};

}  // namespace

// ---- Text arena ----

std::string_view TextArena::copyNewBlock(std::string_view text) {
  if (text.empty()) return {};
  const size_t n = text.size();
  if (n > room_) {
    size_t next = blocks_.empty() ? 0 : current_ + 1;
    while (next < blocks_.size() && blocks_[next].size < n) ++next;
    if (next == blocks_.size()) {
      const size_t size = std::max(kBlock, n);
      blocks_.push_back({std::unique_ptr<char[]>(new char[size]), size});
    }
    current_ = next;
    at_ = blocks_[current_].bytes.get();
    room_ = blocks_[current_].size;
  }
  char* at = at_;
  std::memcpy(at, text.data(), n);
  at_ += n;
  room_ -= n;
  return {at, n};
}

void TextArena::Reset() {
  current_ = 0;
  at_ = blocks_.empty() ? nullptr : blocks_[0].bytes.get();
  room_ = blocks_.empty() ? 0 : blocks_[0].size;
}

size_t TextArena::Capacity() const {
  size_t total = 0;
  for (const block& b : blocks_) total += b.size;
  return total;
}

void TextArena::Trim() {
  if (blocks_.empty()) return;
  const size_t total = Capacity();
  if (total <= 65536) return;
  size_t live = 0;
  for (size_t i = 0; i <= current_; ++i) live += blocks_[i].size;
  if (4 * live < total) blocks_.resize(current_ + 1);
}

// ---- Widgets ----

namespace {

// Overwrites the bytes of a string before its length goes to zero; its
// storage stays for the next text.
void zeroText(std::string& s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

template <class Snapshot>
void wipeSecure(gfx::FrameList<Snapshot>& list) {
  for (Snapshot& s : list) {
    if (!s.Secure) continue;
    zeroText(s.Value);
    zeroText(s.DisplayValue);
  }
}

}  // namespace

Widgets::~Widgets() { wipeSecrets(); }

void Widgets::wipeSecrets() {
  wipeSecure(inputs);
  wipeSecure(groups);
  wipeSecure(textareas);
}

void Widgets::reset() {
  wipeSecrets();
  tables.clear();
  tabs.clear();
  selects.clear();
  dialogs.clear();
  alertDialogs.clear();
  inputs.clear();
  groups.clear();
  textareas.clear();
  segmented.clear();
  choices.clear();
  choiceWidths.clear();
  paginations.clear();
  PaginationItems.clear();
  TabOptions.clear();
  popovers.clear();
  drawers.clear();
  splits.clear();
  sliders.clear();
  rows.clear();
  layer = 0;
}

Widgets& WidgetsOf(Frame& f) {
  if (!f.controls) f.controls = std::make_unique<Widgets>();
  return *f.controls;
}

void resetControls(Frame& f) {
  Widgets& w = WidgetsOf(f);
  // A popover's focus ask stands while that popover is still declared.
  size_t kept = 0;
  for (size_t i = 0; i < w.popoverFocus.size(); ++i) {
    const popoverFocusAsk ask = w.popoverFocus[i];
    const bool declared =
        std::any_of(w.popovers.begin(), w.popovers.end(),
                    [&](const PopoverDecl& p) { return PopoverFocusAskFor(p) == ask; });
    if (declared) w.popoverFocus[kept++] = ask;
  }
  w.popoverFocus.Truncate(kept);
  w.reset();
}

void trimControls(Frame& f) {
  Widgets& w = WidgetsOf(f);
  trimFlexCapacity(w.tables);
  trimFlexCapacity(w.tabs);
  trimFlexCapacity(w.selects);
  trimFlexCapacity(w.rows);
  trimFlexCapacity(w.dialogs);
  trimFlexCapacity(w.popovers);
  trimFlexCapacity(w.popoverFocus);
  trimFlexCapacity(w.splits);
  trimFlexCapacity(w.sliders);
  trimFlexCapacity(w.cells);
  trimFlexCapacity(w.rects);
  trimFlexCapacity(w.inputs);
  trimFlexCapacity(w.groups);
  trimFlexCapacity(w.textareas);
  trimFlexCapacity(w.segmented);
  trimFlexCapacity(w.choices);
}

// ---- View ----

Frame* View::Begin(gfx::Canvas* canvas, float x, float y, float w, float h, gfx::Theme theme) {
  if (!Frame) Frame = std::make_unique<base::Frame>();
  if (Frame->gen == 0xFFFFFFFFu) {
    // The generation would wrap: a fresh frame takes over the lists and
    // stores, and the old one stays behind at generation 0, where no handle
    // of it can validate.
    std::unique_ptr<base::Frame> fresh(new base::Frame(std::move(*Frame)));
    Frame->gen = 0;
    fresh->gen = 0;
    retired_.push_back(std::move(Frame));
    Frame = std::move(fresh);
  }
  ++Frame->gen;
  Frame->begin(canvas, {x, y, w, h}, theme);
  return Frame.get();
}

// ---- Frame ----

void Frame::begin(gfx::Canvas* canvas, gfx::Rect area_, const gfx::Theme& theme) {
  Surface = canvas;
  Palette = theme;
  bounds = area_;
  done = false;
  nameStaleAfter = UINT32_MAX;
  Nodes.clear();
  Lines.clear();
  textAreas.clear();
  area = nullptr;
  areaSkip = 0;
  highlights.clear();
  Images.clear();
  addons.clear();
  resetBinds();
  Floats.clear();
  popupFrom.clear();
  hidden.clear();
  States.clear();
  StateMores.clear();
  StateMores.Next() = stateMore{};
  Gradients.clear();
  Stops.clear();
  Draws.clear();
  scratch.reset();
  strings.Reset();
  Exts.clear();
  Exts.Next() = base::Extra{};
  Rares.clear();
  Rares.Next() = extraRare{};
  Flexes.clear();
  Flexes.Next() = nodeFlex{};
  Flexes.Next() = kTextFlexDefault;
  Flexes.Next() = kButtonFlexDefault;
  Flexes.Next() = kBadgeFlexDefault;
  for (int32_t k = 0; k < kSharedFlexSlots; ++k) Flexes.Next() = nodeFlex{};
  paddedFlexCount = 0;
  Texts.clear();
  Texts.Next() = nodeText{};
  sharedHitText = 0;
  sharedHolders = 0;
  plainNodes = 0;
  unsizedHit = false;
  Riches.clear();
  clearRich(Riches.Next());
  IconList.clear();
  IconList.emplace_back();  // index 0: none
  ellipsisSet = false;
  Opacity = 1;
  popupLayer = 0;
  memoDepth = 0;
  page = nullptr;
  tooltips = false;
  keptMeasured = false;
  rowsNow.clear();
  rowsScrolled = false;
  compactTips();
  tipsLast = Tips.size();
  tipsMoved = false;
  Tips.clear();
  TipsSorted = true;
  tipNext = 0;
  TipSides = false;
  nativeMark = canvas != nullptr ? canvas->NativeViews().size() : 0;
  resetControls(*this);
  Scrolls.begin();
  Parent = -1;
  const int32_t r = Add(Kind::kContainer);
  Node& root = Nodes[static_cast<size_t>(r)];
  root.Dir = Direction::kColumn;
  root.Size = {Dimension{DimKind::kPixels, area_.Width}, Dimension{DimKind::kPixels, area_.Height}};
  Parent = r;
}

void Frame::growLasts() {
  // To the arena's slots at once, so that a pass grows it at most once.
  lasts.resize(std::max(Nodes.Slots(), Nodes.size()));
}

void Frame::addAfterEnd() const {
  NODRA_CHECK(false, "{}", kAddAfterEnd);
  std::abort();
}

void Frame::dropStaleName(int32_t n) {
  // A pending name survives the adding of one node, not two.
  if (namePending != nullptr && *namePending && *namePendingAt < static_cast<uint32_t>(n) &&
      page != nullptr && page->ctx.f == this && page->ctx.nextAt < static_cast<uint32_t>(n)) {
    page->ctx.nextSet = false;
  }
  nameStaleAfter = UINT32_MAX;
}

void Frame::outside(int32_t i) const {
  NODRA_CHECK(false, "ui: node {} is outside the {} nodes of the pass", i, Nodes.size());
}

base::Box Frame::Box(int32_t i) { return base::Box(this, i, gen); }

void Frame::RequestRelayout() {
  if (page != nullptr) page->RequestRetry();
}

float Frame::InputLine(const Node& node) const {
  const float line = RareOf(node).LineH;
  if (line > 0) return line;
  float size = TextOf(node).FontSize;
  if (size <= 0 && controls) {
    const auto aux = static_cast<size_t>(TextOf(node).Aux);
    if (aux < controls->inputs.size()) size = controls->inputs[aux].Text.Size;
  }
  if (size <= 0) size = Palette.Metrics.FontSizeM;
  return size + 7;
}

base::Box Frame::Popup() {
  const int32_t from = Parent;
  Parent = -1;
  const int32_t i = Add(Kind::kContainer);
  Parent = from;
  Floats.push_back(i);
  popupFrom.push_back({i, from});
  return Box(i);
}

int32_t Frame::newExtra(Node& n) {
  n.Ext = static_cast<int32_t>(Exts.size());
  // Copied from a constant, as in newText.
  static constexpr base::Extra kNoExtra{};
  Exts.Next() = kNoExtra;
  return n.Ext;
}

int32_t Frame::unshareText(Node& n) {
  if (n.Txt == sharedHitText && sharedHolders <= 1) {
    // Its only holder: the record becomes its own, and no later Hit takes it.
    Texts[static_cast<size_t>(n.Txt)].shared = false;
    sharedHitText = 0;
    return n.Txt;
  }
  if (n.Txt == sharedHitText) --sharedHolders;
  nodeText own = Texts[static_cast<size_t>(n.Txt)];  // copied: Next may move the list
  own.shared = false;
  n.Txt = static_cast<int32_t>(Texts.size());
  Texts.Next() = own;
  return n.Txt;
}

int32_t Frame::newFlex(Node& n) {
  const nodeFlex from = Flexes[static_cast<size_t>(n.Flx)];
  n.Flx = static_cast<int32_t>(Flexes.size());
  Flexes.Next() = from;
  return n.Flx;
}

extraRare& Frame::RareAt(int32_t i) {
  base::Extra& e = Extra(i);
  if (e.rare == 0) {
    e.rare = static_cast<int32_t>(Rares.size());
    Rares.Next() = kNoRare;  // copied from a constant, as in newExtra
  }
  return Rares[static_cast<size_t>(e.rare)];
}

extraRich& Frame::RichAt(int32_t i) {
  base::Extra& e = Extra(i);
  if (e.rich == 0) {
    e.rich = static_cast<int32_t>(Riches.size());
    clearRich(Riches.Next());
  }
  return Riches[static_cast<size_t>(e.rich)];
}

void Frame::HitOptionsOf(const Node& node, gfx::HitOptions& into) const {
  const base::Extra& e = ExtraOf(node);
  if (e.hitBrief) {
    into.Clear();
    e.hit.Into(into);
  } else {
    // Copy-assigned: into's strings keep their storage.
    into = Riches[static_cast<size_t>(e.rich)].hit;
  }
}

void Frame::setTipTextSlow(tooltipDecl& t, std::string_view text) {
  t.Text = tipBytes.Copy(text);
  tipCopied += text.size();
}

// Starts the tooltip arena afresh once the texts copied into it since it
// last did (texts that changed from pass to pass) reach 16 KiB and twice
// what the entries of the last pass hold; every entry's text is emptied
// first, so that none is taken for the bytes that come after it.
void Frame::compactTips() {
  if (tipCopied < 16 * 1024) return;
  size_t held = 0;
  for (const tooltipDecl& t : Tips) held += t.Text.size();
  if (tipCopied < 2 * held) return;
  for (size_t k = 0; k < Tips.Slots(); ++k) Tips[k].Text = {};
  tipBytes.Reset();
  tipBytes.Trim();
  tipCopied = 0;
}

tooltipDecl& Frame::TipAt(int32_t i) {
  tipsMoved = true;
  Node& n = At(i);
  if (n.Flags & kFlagTooltip) {
    // Set again: mostly the entry just made.
    for (size_t k = Tips.size(); k-- > 0;) {
      if (Tips[k].Node == i) return Tips[k];
    }
  }
  n.Flags |= kFlagTooltip;
  if (!Tips.empty() && Tips.back().Node > i) TipsSorted = false;
  // The slot keeps its bytes for the text set next.
  tooltipDecl& t = Tips.Next();
  t.Node = i;
  t.Text = {};
  t.Side = 0;
  return t;
}

const tooltipDecl* Frame::TipOf(const Node& node) const {
  if (!(node.Flags & kFlagTooltip)) return nullptr;
  const int32_t i = IndexOf(node);
  if (TipsSorted) {
    // Paint meets the entries mostly in their order: the one after the last
    // found first.
    if (tipNext < Tips.size() && Tips[tipNext].Node == i) return &Tips[tipNext++];
    const tooltipDecl* at = std::lower_bound(
        Tips.begin(), Tips.end(), i, [](const tooltipDecl& t, int32_t n) { return t.Node < n; });
    if (at == Tips.end() || at->Node != i) return nullptr;
    tipNext = static_cast<size_t>(at - Tips.begin()) + 1;
    return at;
  }
  for (const tooltipDecl& t : Tips) {
    if (t.Node == i) return &t;
  }
  return nullptr;
}

bool Frame::DeclaresTooltip(gfx::ID id) const {
  if (id.IsZero()) return false;
  for (const tooltipDecl& t : Tips) {
    if (!t.Text.empty() && Nodes[static_cast<size_t>(t.Node)].ID == id) return true;
  }
  return false;
}

uint8_t Frame::TooltipSideOf(gfx::ID id) const {
  uint8_t side = 2;
  // Most pages set no side: nothing to look through.
  if (!TipSides) return side;
  // The first such element in node order, as the entries may not be.
  int32_t first = -1;
  for (const tooltipDecl& t : Tips) {
    if (t.Side == 0 || Nodes[static_cast<size_t>(t.Node)].ID != id) continue;
    if (first < 0 || t.Node < first) {
      first = t.Node;
      side = static_cast<uint8_t>(t.Side - 1);
    }
  }
  return side;
}

nodeWork& Frame::growWork(int32_t i) {
  At(i);
  const auto at = static_cast<size_t>(i);
  if (Work.size() <= at) Work.resize(std::max(at + 1, Nodes.size()));
  return Work[at];
}

gfx::State Frame::stateWithin(int32_t node) {
  gfx::State s;
  if (Surface == nullptr) return s;
  // Asked element by element, so that a painting that read them can be
  // taken again while none of them changes its state (the canvas logs
  // each read; StateOf marks a declaring pass volatile as Hovered does).
  forSubtree(*this, node, [&](int32_t, const Node& n) {
    if (n.ID.IsZero()) return;
    const gfx::State c = Surface->StateOf(n.ID);
    s.Hovered |= c.Hovered;
    s.Pressed |= c.Pressed;
    s.Focused |= c.Focused;
    s.FocusVisible |= c.FocusVisible;
  });
  return s;
}

bool Frame::Visible(const Node& node) const {
  gfx::Rect r = gfx::intersectCanvasRect(node.Rect, bounds);
  for (int32_t p = node.Parent; p >= 0 && r.Width > 0 && r.Height > 0;
       p = Nodes[static_cast<size_t>(p)].Parent) {
    const Node& a = Nodes[static_cast<size_t>(p)];
    if (a.Flags & kFlagClip) r = gfx::intersectCanvasRect(r, a.Rect);
  }
  return r.Width > 0 && r.Height > 0;
}

void Frame::End() {
  if (done) return;
  if (settleFn && !Binds.empty()) settleFn(*this, -1);
  done = true;
  // Keyed rows past End take Add's stop (keyedContainer).
  if (page != nullptr) page->keyRun.parent = INT32_MIN;
  if (hidden.empty()) {
    // Nothing to detach: the checks and the recipes share one walk of the
    // nodes, which a page of rows and switches alone does not need
    // (plainNodes).
    if (plainNodes + 1 != Nodes.size() || unsizedHit ||
        (Nodes[0].Flags & (kFlagHit | kFlagThemed)) != 0) {
      checkHitsAndApplyRecipes();
    }
  } else {
    checkHits();
    detachHidden();
    applyRecipes();
  }
  resolveTables();
  resolveDialogFocus();

  const passStubs& stubs = thePassStubs();
  if (!stubs.layout) {
    // The horizontal axis for the whole window, then the vertical one.
    observe(*this, "measure", -1, Axis::kX);
    measure(Axis::kX);
    // A pass observer may place nodes by hand (tests do).
    placedAsLast = 0;
    solveKeptOn = keptMeasured && keptValid && solvedPass != 0 && solvedPass + 1 == keptPass &&
                  keptMarks.size() == Nodes.size() && !thePassObserver();
    Nodes[0].Rect.X = bounds.X;
    Nodes[0].Rect.Width = bounds.Width;
    observe(*this, "solve", 0, Axis::kX);
    solve(0, Axis::kX);
    const auto popupsOn = [&](Axis axis) {
      for (size_t k = 0; k < Floats.size(); ++k) {
        const int32_t p = Floats[k];
        observe(*this, "place", p, axis);
        placePopup(p, axis);
        observe(*this, "solve", p, axis);
        solve(p, axis);
      }
    };
    popupsOn(Axis::kX);
    observe(*this, "measure", -1, Axis::kY);
    measure(Axis::kY);
    Nodes[0].Rect.Y = bounds.Y;
    Nodes[0].Rect.Height = bounds.Height;
    observe(*this, "solve", 0, Axis::kY);
    solve(0, Axis::kY);
    if (shiftedX) {
      popupsOn(Axis::kX);
      shiftedX = false;
    }
    placeSticky(false);
    popupsOn(Axis::kY);
    placeSticky(true);
    solveKeptOn = false;
    // What the next layout may take again (a page small enough to keep its
    // measures).
    if (keptMeasured) {
      solvedRects.resize(Nodes.size());
      for (size_t k = 0; k < Nodes.size(); ++k) solvedRects[k] = Nodes[k].Rect;
      solvedPass = keptPass;
    } else {
      solvedPass = 0;
    }
  }

  reportScrolls();
  sweepScrolls();
  reportSplitters();
  if (page != nullptr) holdGlidedRows();
  if (!stubs.paint) paint();
  trim();
}

void Frame::sweepScrolls() { Scrolls.sweep(); }

namespace {

// Puts the canvas's hover-hint owner and side back on every way out of a
// frame's paint.
class hoverHintGuard {
 public:
  hoverHintGuard(Frame& f, gfx::Canvas& c)
      : frame_(f), owner_(c.HoverHintOwner()), side_(c.HoverHintSide()) {
    f.restoreHoverHints({}, 0);
  }
  ~hoverHintGuard() { frame_.restoreHoverHints(owner_, side_); }
  hoverHintGuard(const hoverHintGuard&) = delete;
  hoverHintGuard& operator=(const hoverHintGuard&) = delete;

 private:
  Frame& frame_;
  gfx::Scope owner_;
  uint8_t side_;
};

}  // namespace

void Frame::paint() {
  std::optional<hoverHintGuard> guard;
  if (page != nullptr) {
    if (Surface != nullptr) guard.emplace(*this, *Surface);
    ellipsis = {};
    setEllipsis(page->config_.EllipsisTooltips, 0);
  }
  observe(*this, "paint", 0, Axis::kX);
  // The marks of what is painted as in the last pass first: the culling
  // entries of those subtrees stand.
  preparePainted();
  if (!reusing) prepareCull();
  PaintChild(0);

  // Popups paint above the native views this pass placed.
  if (Surface != nullptr) {
    const auto views = Surface->NativeViews();
    if (views.size() > nativeMark) {
      uint16_t top = 0;
      for (size_t i = nativeMark; i < views.size(); ++i) top = std::max(top, views[i].Layer);
      if (top >= popupLayer) popupLayer = static_cast<uint16_t>(top + 1);
    }
  }
  const bool pushed = popupLayer != 0 && Surface != nullptr;
  if (pushed) Surface->PushLayer(popupLayer);
  for (size_t k = 0; k < Floats.size(); ++k) {
    const int32_t p = Floats[k];
    if (ellipsisSet) ellipsisFor(p);
    observe(*this, "paint", p, Axis::kX);
    PaintChild(p);
  }
  ellipsis = {};
  if (pushed) Surface->PopLayer();

  if (page != nullptr) {
    if (page->pointerIn && Surface != nullptr) {
      page->hoverText = Surface->HoverHintAt(page->root, page->pointer);
    } else {
      page->hoverText = kNoHoverHint;
    }
  }
  if (tooltips || page != nullptr) {
    if (PaintTooltipHook) PaintTooltipHook(*this);
  } else if (paintTooltipFn) {
    tooltip.reset();
  }
}

void Frame::trim() {
  if (Wraps.size() > wrapCursor) Wraps.resize(wrapCursor);
  if (Ellipses.size() > wrapCursor) Ellipses.resize(wrapCursor);
  // Texts whose measure was kept took no entry: the entries are kept up to
  // the pass's count of texts, for the passes that measure them again.
  if (Measures.size() > std::max(measureCursor, measureTexts)) {
    Measures.resize(std::max(measureCursor, measureTexts));
  }

  releaseTail(Nodes, tails.Nodes);
  releaseTail(Riches, tails.Riches);
  releaseTail(Images, tails.Images);
  releaseTail(Lines, tails.Lines);
  releaseTail(addons, tails.addons);
  releaseTail(States, tails.States);
  releaseTail(Stops, tails.Stops);
  releaseTail(Draws, tails.Draws);

  if (!fitted) {
    // The first pass grew the node lists one slot at a time; the next
    // passes of a steady page need as many again.
    fitted = true;
    Nodes.FitSlots();
    Exts.FitSlots();
    Rares.FitSlots();
    States.FitSlots();
    StateMores.FitSlots();
    Flexes.FitSlots();
    Texts.FitSlots();
  }
  trimFlexCapacity(layoutCtx.children);
  trimFlexCapacity(Nodes);
  if (Work.size() > Nodes.size()) Work.resize(Nodes.size());  // it follows the nodes
  trimFlexCapacity(Work);
  if (lasts.size() > Nodes.size()) lasts.resize(Nodes.size());  // so do the last children
  trimFlexCapacity(lasts);
  trimFlexCapacity(Images);
  trimFlexCapacity(Exts);
  trimFlexCapacity(Rares);
  trimFlexCapacity(StateMores);
  trimFlexCapacity(Flexes);
  trimFlexCapacity(Texts);
  trimFlexCapacity(Riches);
  trimFlexCapacity(Draws);
  trimFlexCapacity(Binds);
  trimFlexCapacity(Floats);
  trimFlexCapacity(popupFrom);
  trimFlexCapacity(hidden);
  trimFlexCapacity(Lines);
  trimControls(*this);
  trimFlexCapacity(scratch.abs);
  trimFlexCapacity(scratch.sticky);
  trimFlexCapacity(scratch.stuck);
  trimFlexCapacity(scratch.rows);
  trimFlexCapacity(scratch.rowAt);
  trimFlexCapacity(scratch.cells);
  strings.Trim();
}

void textView::tooLong() {
  NODRA_CHECK(false, "ui: a text of 4 GiB or more cannot be shown");
  std::abort();
}

void Frame::noteBinds() {
  // In locals: a store to the flag may otherwise be read as changing the
  // list.
  const size_t n = Binds.size();
  const bindDecl* const b = Binds.begin();
  int32_t last = bindsSeen == 0 ? -1 : b[bindsSeen - 1].node;
  bool ascend = bindsAscend;
  for (size_t k = bindsSeen; k < n; ++k) {
    if (b[k].node <= last) ascend = false;
    last = b[k].node;
  }
  bindsSeen = n;
  bindsAscend = ascend;
}

std::span<const std::pair<int32_t, int32_t>> Frame::boundNodes() {
  if (bindIndexFor != Binds.size()) {
    bindIndex.clear();
    for (size_t k = 0; k < Binds.size(); ++k) {
      if (Binds[k].node >= 0) bindIndex.emplace_back(Binds[k].node, static_cast<int32_t>(k) + 1);
    }
    // By node, then by bind: the last of a node's binds is the one it keeps.
    std::sort(bindIndex.begin(), bindIndex.end());
    size_t kept = 0;
    for (size_t k = 0; k < bindIndex.size(); ++k) {
      if (k + 1 < bindIndex.size() && bindIndex[k + 1].first == bindIndex[k].first) continue;
      bindIndex[kept++] = bindIndex[k];
    }
    bindIndex.resize(kept);
    bindIndexFor = Binds.size();
  }
  return bindIndex;
}

int32_t Frame::bindOfUnordered(int32_t node) {
  const auto nodes = boundNodes();
  const auto it =
      std::lower_bound(nodes.begin(), nodes.end(), node,
                       [](const std::pair<int32_t, int32_t>& e, int32_t v) { return e.first < v; });
  return it != nodes.end() && it->first == node ? it->second : 0;
}

namespace {
// Whether the check of a hit node needs its side records: a container with
// no children, no size and not placed out of flow.
inline bool hitMayBeEmpty(const Node& n) {
  // Sized rows (the most common hit containers) fail the first test: both
  // axes auto is a zero kinds byte.
  static_assert(static_cast<int>(DimKind::kAuto) == 0);
  return n.Size.kinds == 0 && n.Kind == Kind::kContainer && (n.Flags & kFlagHit) &&
         !(n.Flags & kFlagChildren) && n.First == -1 && n.OutOfFlow == 0;
}
}  // namespace

void Frame::checkHits() {
  for (const Node& n : Nodes) {
    if (hitMayBeEmpty(n)) [[unlikely]]
      checkHit(n);
  }
}

void Frame::checkHit(const Node& n) const {
  if (!hitMayBeEmpty(n)) return;
  const nodeFlex& flex = FlexOf(n);
  if (flex.Background.Alpha > 0 || flex.BorderWidth > 0 || flex.MinS[0] != 0 || flex.MinS[1] != 0) {
    return;
  }
  NODRA_CHECK(false,
              "ui: a Row, Column or Stack given Hit({}) has no Children and no size, background "
              "or border, so it is empty: declare what it shows with Children(func() {{ ... }}) "
              "before Clicked(), e.g. f.Row().Hit(id, name).Children(func() {{ f.Text(name) "
              "}}).Clicked()",
              TextOf(n).Label);
}

void Frame::checkHitsAndApplyRecipes() {
  // A node's check reads what its recipe may change (its minimum, border):
  // the check comes first, as in the separate walks. A recipe changes no
  // other node the checks read (a button's only sets its texts' fonts).
  // No node is added past End (done is set), so the list stays where it is.
  // Most hit nodes are sized rows, which take one test of their size; a
  // switch has no recipe (applyRecipe). Most nodes need nothing: the loop is
  // unrolled so that they take their two tests alone.
  Node* const end = Nodes.end();
#pragma GCC unroll 4
  for (Node* p = Nodes.begin(); p != end; ++p) {
    Node& n = *p;
    if (!(n.Flags & (kFlagHit | kFlagThemed))) continue;
    if (n.Size.kinds == 0 && hitMayBeEmpty(n)) [[unlikely]]
      checkHit(n);
    if ((n.Flags & kFlagThemed) && n.Kind != Kind::kSwitch) applyRecipe(n);
  }
}

void Frame::detachHidden() {
  for (const int32_t i : hidden) {
    Node& n = At(i);
    if (n.Ext == 0 || !RareOf(n).hidden) continue;
    if (n.Parent < 0) {
      if (auto it = std::find(Floats.begin(), Floats.end(), i); it != Floats.end())
        Floats.erase(it);
      continue;
    }
    Node& parent = Nodes[static_cast<size_t>(n.Parent)];
    int32_t before = -1;
    for (int32_t c = parent.First; c != -1 && c != i; c = Nodes[static_cast<size_t>(c)].Next)
      before = c;
    if (before == -1) {
      if (parent.First != i) continue;  // not linked
      parent.First = n.Next;
    } else {
      Nodes[static_cast<size_t>(before)].Next = n.Next;
    }
    if (LastChild(n.Parent) == i) setLastChild(n.Parent, before);
    n.Next = -1;
  }
}

}  // namespace nodra::base

fmt::format_context::iterator fmt::formatter<nodra::base::textView>::format(
    const nodra::base::textView& t, fmt::format_context& ctx) const {
  return fmt::formatter<std::string_view>::format(t.view(), ctx);
}

// Box: the value handle of one declared element, valid until the next Begin
// of its frame. It owns nothing; copying it is free. Constructors of Frame
// and the declarers below append a node and return its Box, through which
// the element is configured by chained setters and asked, in the same pass,
// whether the user clicked it.
//
// Every setter and query first checks the handle (its frame is set and still
// at the handle's generation) and stops the program when it fails; setters
// return the same Box so that calls chain. Texts given to setters are copied
// into the frame, so the caller's strings need not outlive the call.
//
// Threading: user-interface thread only, like its frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "nodra/base/frame.h"
#include "nodra/gfx/bitmap.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/hit.h"
#include "nodra/gfx/icon.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/input.h"
#include "nodra/gfx/motion.h"
#include "nodra/gfx/primitives.h"

namespace nodra::base {

class Frame;
class Ctx;
struct Node;
struct SplitterState;
struct stateLooks;
struct stateMore;
struct Look;
struct drawHooks;
enum class Align : uint8_t;

class Box {
 public:
  Box() = default;
  Box(Frame* f, int32_t i, uint32_t gen) : f_(f), i_(i), gen_(gen) {}

  Frame* GetF() const { return f_; }
  int32_t GetI() const { return i_; }
  uint32_t GetGen() const { return gen_; }

  // The handle names a node of its frame's current pass.
  bool Valid() const;
  // Stops the program when the handle is not valid.
  void Check() const;

  // ---- Setters ----

  Box Width(float w) const;
  Box Height(float h) const;
  Box Size(float w, float h) const;
  Box FillWidth() const;
  Box FillHeight() const;
  Box Fill() const;
  Box MaxWidth(float w) const;  // 0: no maximum
  Box MaxHeight(float h) const;
  Box MinWidth(float w) const;
  Box Grow(float g) const;
  Box Shrink(float s) const;
  Box MarginTop(float v) const;
  Box MarginBottom(float v) const;
  Box Gap(float v) const;
  Box Items(Align a) const;
  Box Justify(Align a) const;
  Box Self(Align a) const;
  Box Border(float width, gfx::Color colour) const;
  Box FontSize(float size) const;
  Box Bold() const;
  Box Weight(float w) const;
  Box Muted() const;
  Box Color(gfx::Color c) const;
  Box Background(gfx::Color c) const;
  Box Radius(float r) const;
  Box Pad(float v) const;
  Box PadX(float v) const;
  Box Shadow(gfx::ShadowLevel level) const;
  // One line, cut with an ellipsis.
  Box Ellipsis() const;
  Box Destructive() const;
  Box Outline() const;
  Box Ghost() const;
  // The accessible name.
  Box Label(std::string_view s) const;
  // A hit target with an identity and an accessible name.
  Box Hit(gfx::ID id, std::string_view label) const;
  Box HitWith(gfx::ID id, std::string_view label, const gfx::HitOptions& options) const;
  // Declares the element's children: every node the callback adds is linked
  // under this one.
  template <class F>
  Box Children(F&& declare) const {
    const int32_t saved = openChildren();
    std::forward<F>(declare)();
    closeChildren(saved);
    return *this;
  }
  // Popup placement at a point or against the anchor rectangle.
  Box At(float x, float y) const;
  Box Below(Align align, float gap) const;
  Box Above(Align align, float gap) const;
  Box Beside(Align align, float gap) const;
  Box BesideLeft(Align align, float gap) const;
  // The same against another element of this pass.
  Box BelowBox(Box anchor, Align align, float gap) const;
  Box AboveBox(Box anchor, Align align, float gap) const;
  Box BesideBox(Box anchor, Align align, float gap) const;
  Box BesideLeftBox(Box anchor, Align align, float gap) const;
  // Takes the element out of its container's flow, to be placed against the
  // container's border edges by the offsets below (ignored on a root).
  Box Absolute() const;
  // The offsets from the container's edges; they count only with Absolute.
  Box Top(float v) const;
  Box Right(float v) const;
  Box Left(float v) const;
  // Asks the canvas to focus this element. A text field that asks while
  // nothing is focused paints as focused in this very pass (the window paints
  // again only when it settles on another focus).
  Box AutoFocus() const;
  // The hint the tooltip painter shows over the element, which must have an
  // identity; TooltipSide: 0 above, 1 right, 2 below (the default), 3 left.
  Box Tooltip(std::string_view text) const;
  Box TooltipSide(uint8_t side) const;
  // The addon slots of a text field's Input node, made on first use.
  FieldAddons& Addons() const;
  // Masks a text field or text area (its painters show bullets, the window
  // keeps its text off the clipboard and out of the undo history).
  Box Secure() const;
  // A scroll area's scrollbars stay visible (nothing on another element).
  Box AlwaysScrollbars() const;
  // A splitter's least first and second pane sizes, each at least 0
  // (nothing on another element).
  Box Mins(float first, float second) const;

  // ---- Looks and draw hooks ----

  // The element's state looks, made on first use; valid for this pass.
  stateLooks* States() const;
  stateMore* MoreStates() const;  // made on first use
  // The look while the pointer is over the element, while it is pressed,
  // while it has the focus and the canvas shows focus, and while it has the
  // focus at all.
  Box Hover(const Look& look) const;
  Box Press(const Look& look) const;
  Box Focus(const Look& look) const;
  Box Focused(const Look& look) const;
  // The state looks follow another element's state (that element or
  // anything inside it).
  Box Follow(Box other) const;
  // Fades between the state looks with the motion.
  Box Animate(const gfx::Motion& motion) const;
  // Animates changes of the element's position with the motion; the shift is
  // added to the position (a list's scroll compensation).
  Box Glide(const gfx::Motion& motion, float shiftX, float shiftY) const;
  // The element's draw hooks, made on first use; valid until the frame's
  // hook list grows again.
  drawHooks* hooks() const;
  // Called with a drawing context under the element's children, and over
  // them: fn(DrawContext*). Callers include frame.h, where the hook record
  // is complete (H only defers the lookup to the call).
  template <class F, class H = drawHooks>
  Box Draw(F&& fn) const {
    static_cast<H*>(hooks())->under.Set(std::forward<F>(fn));
    return *this;
  }
  template <class F, class H = drawHooks>
  Box DrawOver(F&& fn) const {
    static_cast<H*>(hooks())->over.Set(std::forward<F>(fn));
    return *this;
  }

  // ---- Queries ----

  // The user clicked this element in the current event pass (never while it
  // or an ancestor is disabled, it is loading or unclickable).
  bool Clicked() const;
  // A click with a positive, even click count.
  bool DoubleClicked() const;
  // The element's bound value changed in this pass (settling it first); false
  // for an element without a bind.
  bool Changed() const;
  // (modifiers, clicks, true) for this element's click of the event pass.
  std::tuple<gfx::Modifiers, int64_t, bool> clickInfo() const;
  // The part of a composite control clicked in this event pass.
  std::pair<gfx::ID, bool> Chosen() const;
  // On a Segmented node: the position of the chosen option.
  std::pair<int64_t, bool> ChosenIndex() const;
  // The option a Select node picked in this pass (select.cpp); computed once.
  std::pair<int64_t, bool> Picked() const;
  // On a tab strip: the index of the tab clicked in this pass.
  std::pair<int64_t, bool> TabClicked() const;
  // On a popover, dialog or drawer surface: this pass delivers a click on
  // its dismiss (or, for dialogs and drawers, close) target.
  bool Dismissed() const;
  // Declares fn into a dialog's body or footer part.
  Box Body(const std::function<void()>& fn) const;
  Box Footer(const std::function<void()>& fn) const;

 private:
  // The node after the handle check.
  Node& node() const;
  int32_t openChildren() const;
  void closeChildren(int32_t saved) const;
  Box place(uint8_t placement, Align align, float gap) const;
  Box placeBy(Box anchor, uint8_t placement, Align align, float gap) const;
  // Hit's steps past a shared label for node n of a valid handle, without
  // a text record, given a label of 1 to 16 bytes: a record of its own,
  // else the rest (hitSlow).
  // Both take the handle's fields by value (hitOwn's generation is the
  // frame's), so that Hit's inline part keeps them in registers.
  [[gnu::noinline]] static Box hitOwn(Frame* f, int32_t i, Node& n, gfx::ID id,
                                      std::string_view label);
  [[gnu::noinline]] static Box hitSlow(Frame* f, int32_t i, uint32_t gen, gfx::ID id,
                                       std::string_view label);
  // Check for the inline setters, given an invalid handle: by value, so
  // that their Box stays in registers, and known not to return, so that
  // what they read of the frame holds past it.
  [[noreturn, gnu::cold, gnu::noinline]] static void checkCopy(Box b);
  // Tooltip's steps past its common case (a slot holding the text).
  [[gnu::noinline]] Box tooltipFull(std::string_view text) const;

  Frame* f_ = nullptr;
  int32_t i_ = 0;
  uint32_t gen_ = 0;
};

// The text of a failed handle check.
inline constexpr const char* kStaleBox =
    "ui: a Box is used after its paint; a Box is valid until the next Begin: keep a gfx.ID or "
    "the *ui.Page's name across paints";

// ---- Tab, segment, table and overlay helpers ----

// A writing direction of 2 is right to left. Keys: Left and Right move in a
// horizontal strip (swapped right to left), Up and Down in a vertical one,
// Home and End to the first and last usable option. (identity, handled).
std::pair<gfx::ID, bool> TabsKeyDown(gfx::ID current, std::span<const TabOption> options,
                                     bool vertical, uint8_t direction, gfx::Key key);
std::pair<gfx::ID, bool> SegmentedControlKeyDown(gfx::ID current,
                                                 std::span<const SegmentOption> options,
                                                 uint8_t direction, gfx::Key key);
// The next usable option (a non-zero identity, not disabled) from current
// in the step's direction (+1 or -1), wrapping; current when none.
gfx::ID nextEnabledTab(gfx::ID current, std::span<const TabOption> options, int step);
gfx::ID nextEnabledSegment(gfx::ID current, std::span<const SegmentOption> options, int step);
// One rectangle per laid-out column, appended to out.
std::vector<gfx::Rect>& TableCellBounds(std::span<const style::TableColumn> columns,
                                        std::vector<gfx::Rect>& out, gfx::Rect row);
// r moved and cut to lie inside bounds inset by margin; the top-left edges
// win when it cannot fit.
gfx::Rect OverlayClamp(gfx::Rect r, gfx::Rect bounds, float margin);

// Inline: every declared element checks its handle, and most rows set a
// size.
inline bool Box::Valid() const { return f_ != nullptr && f_->gen == gen_; }
inline Box Box::Width(float w) const {
  if (!Valid()) [[unlikely]]
    checkCopy(*this);  // stops the program
  f_->At(i_).Size[0] = {DimKind::kPixels, w};
  return *this;
}
inline Box Box::Height(float h) const {
  if (!Valid()) [[unlikely]]
    checkCopy(*this);  // stops the program
  f_->At(i_).Size[1] = {DimKind::kPixels, h};
  return *this;
}

namespace detail {

// The n bytes (1 to 16) at p as two words of the widest size that fits,
// the second ending where they end: two texts of one length are the same
// when their words are (Frame::sharedHitWords).
template <class W>
[[gnu::always_inline]] inline std::pair<uint64_t, uint64_t> endWords(const char* p, size_t n) {
  W w0, w1;
  std::memcpy(&w0, p, sizeof(W));
  std::memcpy(&w1, p + n - sizeof(W), sizeof(W));
  return {w0, w1};
}
[[gnu::always_inline]] inline std::pair<uint64_t, uint64_t> labelWords(const char* p, size_t n) {
  if (n >= 8) return endWords<uint64_t>(p, n);
  if (n >= 4) return endWords<uint32_t>(p, n);
  if (n >= 2) return endWords<uint16_t>(p, n);
  return {static_cast<unsigned char>(*p), 0};
}

}  // namespace detail

// Inline: most rows of a list are given Hit with one label, and share the
// text record the first of them made (Frame::sharedHitText); the rest is
// hitOwn.
inline Box Box::Hit(gfx::ID id, std::string_view label) const {
  Frame* const f = f_;
  if (f != nullptr && f->gen == gen_ && static_cast<size_t>(i_) < f->Nodes.size()) [[likely]] {
    Node& n = f->Nodes[static_cast<size_t>(i_)];
    if (n.Txt == 0 && n.Kind != Kind::kSplitter && label.size() - 1 < 16) [[likely]] {
      const int32_t shared = f->sharedHitText;
      if (shared != 0 && f->sharedHitLen == label.size()) [[likely]] {
        const auto [w0, w1] = detail::labelWords(label.data(), label.size());
        if (w0 == f->sharedHitWords[0] && w1 == f->sharedHitWords[1]) [[likely]] {
          if (n.Size.kinds == 0) f->unsizedHit = true;  // End's check reads it
          n.ID = id;
          n.Flags = (n.Flags & ~kFlagNoFocus) | kFlagHit;
          n.Txt = shared;
          ++f->sharedHolders;
          return *this;
        }
      }
      return hitOwn(f, i_, n, id, label);
    }
  }
  return hitSlow(f_, i_, gen_, id, label);
}

// ---- Declarers that give elements their identities ----

Box Row(Ctx& ctx);
Box Column(Ctx& ctx);
Box Grid(Ctx& ctx, float minColumn);
Box Scroll(Ctx& ctx);
Box Button(Ctx& ctx, std::string_view label);
// A switch bound to the application's bool: its identity follows the bool.
Box Switch(Ctx& ctx, bool* value, std::string_view caption);
Box Splitter(Ctx& ctx, SplitterState* state);

}  // namespace nodra::base

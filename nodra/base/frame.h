// The node arena of one window's page: every element a pass declares becomes
// one Node in a flat list owned by a Frame; the pass then lays the nodes out,
// paints them onto the window's canvas and keeps the lists for the next pass.
//
// A pass is Begin of View, Add (through the declarers) while the declare
// function runs, then End: binds, checks, layout on the horizontal axis, then
// the vertical one, reports, paint and trim, in that fixed order. Add works
// only while the pass is open (until End); the nodes stay readable until the
// next Begin.
//
// Units: logical pixels as 32-bit floats. Edge arrays of four are top, right,
// bottom, left; pairs are (horizontal, vertical); a maximum of 0 means none.
//
// Threading: a frame, its lists and its Widgets belong to the window's
// user-interface thread; nothing is locked.
//
// Lifetimes: node indexes, Box handles and every view into the frame (the
// Text and Label of a node, Lines, the lists themselves) are valid until the
// next Begin of the same frame. The lists may grow during a pass, so hold
// indexes, not pointers or references, across an Add. The storage of every
// list is kept from pass to pass: a warm pass allocates nothing.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nodra/base/palette.h"
#include "nodra/gfx/bitmap.h"
#include "nodra/gfx/frame_list.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/hit.h"
#include "nodra/gfx/icon.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/interaction.h"
#include "nodra/gfx/kept.h"
#include "nodra/gfx/motion.h"
#include "nodra/gfx/outline.h"
#include "nodra/gfx/pose.h"
#include "nodra/gfx/presence.h"
#include "nodra/gfx/primitives.h"
#include "nodra/gfx/text_style.h"
#include "nodra/gfx/textengine.h"
#include "nodra/gfx/theme.h"
#include "nodra/gfx/wrap.h"
#include "nodra/style/style.h"
#include "nodra/text/editor.h"
#include "support/format.h"

namespace nodra::gfx {
class Canvas;
}  // namespace nodra::gfx

namespace nodra::base {

class Box;
class Frame;
class Page;
class Ctx;

// ---- Small enumerations ----

// Element kinds; KindName gives the name the painter and measurer messages
// print.
enum class Kind : uint8_t {
  kContainer = 0,
  kText = 1,
  kSpacer = 2,
  kButton = 3,
  kCheckbox = 4,
  kSwitch = 5,
  kIcon = 6,
  kSlot = 7,
  kInput = 8,
  kInputGroup = 9,
  kTextarea = 10,
  kSegmented = 11,
  kTable = 12,
  kTabs = 13,
  kSelect = 14,
  kProgress = 15,
  kSpinner = 16,
  kSplitter = 17,
  kSlider = 18,
  kImage = 19,
  kSplitButton = 20,
  kBadge = 21,
  kToggle = 22,
  kPagination = 23,
};
inline constexpr size_t kKinds = 24;
// "Container" ... "Pagination", indexed by kind.
extern const std::array<std::string_view, kKinds> kKindNames;
// The kind's name; "" for a value outside the table.
std::string_view KindName(Kind kind);

// How a container places its children. Rows and flows have a horizontal main
// axis, every other direction a vertical one.
enum class Direction : uint8_t {
  kColumn = 0,  // top to bottom: the default of every container and the root
  kRow = 1,     // left to right
  kStack = 2,   // overlaid; measures the largest child on both axes
  kGrid = 3,    // columns of at least GridMin
  kCustom = 4,  // the element's own Layout
  kFlow = 5,    // left to right, wrapping onto new lines
};

enum class Align : uint8_t {
  kDefault = 0,  // Self: take the container's Items
  kStart = 1,
  kCenter = 2,
  kEnd = 3,
  kBaseline = 4,
  kStretch = 5,
  kBetween = 6,  // Justify only: free space spread between the children
};

enum class DimKind : uint8_t {
  kAuto = 0,     // size from content
  kPixels = 1,   // Value pixels
  kFill = 2,     // the space the container gives
  kPercent = 3,  // Value percent of the space the container gives
};

struct Dimension {
  DimKind Kind = DimKind::kAuto;
  float Value = 0;
  bool operator==(const Dimension&) const = default;
};

// Popup placement against its anchor.
enum class placement : uint8_t {
  kNone = 0,
  kAt = 1,
  kBelow = 2,
  kAbove = 3,
  kBeside = 4,
  kBesideLeft = 5,
};

// OutOfFlow bits of absolute placement.
inline constexpr uint8_t kOutAbsolute = 0x1;
inline constexpr uint8_t kOutHasAbsolute = 0x2;
inline constexpr uint8_t kOutTop = 0x4;
inline constexpr uint8_t kOutRight = 0x8;
inline constexpr uint8_t kOutBottom = 0x10;
inline constexpr uint8_t kOutLeft = 0x20;

// Node flag bits.
inline constexpr uint32_t kFlagClip = 0x1;        // clips its descendants to its rectangle
inline constexpr uint32_t kFlagMono = 0x2;        // text in the monospace face Face
inline constexpr uint32_t kFlagTextCenter = 0x4;  // text centred in its box
inline constexpr uint32_t kFlagDisabled = 0x8;    // the element and all below it
inline constexpr uint32_t kFlagOn = 0x10;         // switch or check is on
inline constexpr uint32_t kFlagSmall = 0x20;      // switch of the small extent
inline constexpr uint32_t kFlagGrowSet = 0x40;
inline constexpr uint32_t kFlagShrinkSet = 0x80;
inline constexpr uint32_t kFlagColorSet = 0x100;
inline constexpr uint32_t kFlagHit = 0x200;     // hit target with an identity
inline constexpr uint32_t kFlagWrap = 0x400;    // text wraps, at most MaxLines
inline constexpr uint32_t kFlagScroll = 0x800;  // scrolls its content by Scroll
inline constexpr uint32_t kFlagBasisSet = 0x1000;
inline constexpr uint32_t kFlagBorderless = 0x2000;  // layout counts the border as 0
inline constexpr uint32_t kFlagDialog = 0x4000;
inline constexpr uint32_t kFlagAlertDialog = 0x8000;  // Aux: the alert dialog
inline constexpr uint32_t kFlagChildren = 0x10000;    // Children was called
inline constexpr uint32_t kFlagRadiusSet = 0x20000;
inline constexpr uint32_t kFlagThemed = 0x40000;  // look from its recipe
inline constexpr uint32_t kFlagBackgroundSet = 0x80000;
inline constexpr uint32_t kFlagBorderSet = 0x100000;
inline constexpr uint32_t kFlagShadowSet = 0x200000;
inline constexpr uint32_t kFlagPadSet = 0x400000;  // PadSet tells the sides
inline constexpr uint32_t kFlagSelected = 0x800000;
inline constexpr uint32_t kFlagOpen = 0x1000000;
inline constexpr uint32_t kFlagUnclickable = 0x2000000;  // never reports clicks
inline constexpr uint32_t kFlagPopover = 0x4000000;      // Aux: the popover
inline constexpr uint32_t kFlagDrawer = 0x8000000;       // Aux: the drawer
inline constexpr uint32_t kFlagNoFocus = 0x10000000;     // not a focusable control
inline constexpr uint32_t kFlagMixed = 0x20000000;       // indeterminate check
inline constexpr uint32_t kFlagInvalid = 0x40000000;     // shows a validation error
inline constexpr uint32_t kFlagTooltip = 0x80000000;     // has an entry in Frame::Tips

// TextDecor bits.
inline constexpr uint8_t kDecorItalic = 1;
inline constexpr uint8_t kDecorStruck = 2;
inline constexpr uint8_t kDecorCut = 4;  // a wrapped text cut short at its line limit

// OutOfFlow bit of an element kept at the top of its scroll area.
inline constexpr uint8_t kOutSticky = 0x80;

// PadSet sides.
inline constexpr uint8_t kPadTop = 1, kPadRight = 2, kPadBottom = 4, kPadLeft = 8;

// Marks of a node in a pass (Frame::keptMarks) that paint reads: the node
// is declared as in the last pass (its bytes up to the rectangle, its text
// and flex records, its tooltip; set by the measure), and, set by paint's
// preparation, something below it is not or was laid out elsewhere, or
// the whole subtree is declared and laid out as in the last pass.
inline constexpr uint8_t kDeclaredAsLast = 16;
inline constexpr uint8_t kChangedBelow = 32;
inline constexpr uint8_t kPaintedAsLast = 64;

// ---- The node ----

// A node's declared width and height in 9 bytes: the two kinds in one byte
// (2 bits an axis), the values after it. Size[axis] reads as a Dimension
// (its Kind and Value are read-only there) and is assigned one.
struct [[gnu::packed]] nodeSize {
  uint8_t kinds = 0;
  float values[2] = {0, 0};

  // One axis of a node's size, as the expression n.Size[axis] uses it: Kind
  // and Value are its value when made (read them right away); assigning a
  // Dimension writes the axis; the conversion and == read the axis as it is.
  class axisRef {
   public:
    const DimKind Kind;
    const float Value;
    axisRef& operator=(Dimension d) {
      size_.set(axis_, d);
      return *this;
    }
    // a = b = d: b's axis as it is now, written to a's.
    axisRef& operator=(const axisRef& other) { return *this = Dimension(other); }
    operator Dimension() const {  // NOLINT: reads as a Dimension
      return static_cast<const nodeSize&>(size_)[axis_];
    }
    friend bool operator==(const axisRef& a, const Dimension& b) { return Dimension(a) == b; }

   private:
    friend struct nodeSize;
    axisRef(nodeSize& s, size_t axis)
        : Kind(s.kind(axis)), Value(s.values[axis]), size_(s), axis_(axis) {}
    nodeSize& size_;
    size_t axis_;
  };

  constexpr DimKind kind(size_t axis) const {
    return static_cast<DimKind>(kinds >> (2 * axis) & 3);
  }
  constexpr Dimension operator[](size_t axis) const { return {kind(axis), values[axis]}; }
  axisRef operator[](size_t axis) { return axisRef(*this, axis); }
  constexpr void set(size_t axis, Dimension d) {
    const unsigned shift = 2 * static_cast<unsigned>(axis);
    const unsigned kind = (static_cast<unsigned>(d.Kind) & 3u) << shift;
    kinds = static_cast<uint8_t>((kinds & ~(3u << shift)) | kind);
    values[axis] = d.Value;
  }
  constexpr nodeSize& operator=(const std::array<Dimension, 2>& both) {
    set(0, both[0]);
    set(1, both[1]);
    return *this;
  }
};
static_assert(sizeof(nodeSize) == 9);

// The record of one element, kept to what a pass appends for every element
// and what every walk of the pass (the checks, both axes of layout, culling,
// paint) reads: kind, flags, links, identity, declared size and the laid-out
// rectangle. The declared values live in side records that a node has only
// once a declaration sets one of them, each read through the frame (which
// answers a shared all-zero record when the node has none):
//   FlexOf    how it sits in its container: minimum size, grow and shrink,
//             padding, gap, border width, alignment, popup placement
//   TextOf    what it shows: text, label, font, colours, radius, variant
//   ExtraOf   what few elements set (margins, maximum size, grid spans,
//             rings, motions, scroll state, hooks...)
// Tooltips are in a list of the pass (Frame::Tips) and binds in Binds (by
// node, Frame::BindOf), not in a side record.
// Layout's working values live in Frame::Work, by node index.
//
// The node is one cache line: its fields are packed so that the walks read
// one line a node, and what only declaring needs is kept beside the arena
// (the last child, Frame::LastChild).
struct alignas(64) Node {
  base::Kind Kind = base::Kind::kContainer;
  Direction Dir : 4 = Direction::kColumn;
  uint8_t PadSet : 4 = 0;  // kPadTop ... kPadLeft
  uint8_t OutOfFlow = 0;
  nodeSize Size;  // declared width and height; Size[axis] reads as a Dimension
  uint32_t Flags = 0;
  int32_t Parent = 0, First = -1, Next = -1;  // node indexes; -1 none
  int32_t Ext = 0;                            // index into Exts; 0 none
  int32_t Flx = 0;  // index into Flexes; 0 none, below kOwnFlex a shared default
  int32_t Txt = 0;  // index into TextRecs; 0 none
  gfx::ID ID;
  gfx::Rect Rect;  // the laid-out rectangle
};
static_assert(sizeof(Node) == 64);

// The node every Add starts from: all zero but the child and sibling links.
inline constexpr Node kTemplateNode{};

// How a node sits in its container and spaces its children.
struct nodeFlex {
  std::array<float, 2> MinS{};
  float Grow = 0, Shrink = 0;
  std::array<float, 4> Pad{};
  float Gap = 0;
  float BorderWidth = 0;
  Align Items = Align::kDefault, Self = Align::kDefault, Justify = Align::kDefault;
  placement Place = placement::kNone;
  Align PlaceAlign = Align::kDefault;
  float Scroll = 0;
  float GridMin = 0;
  int32_t AnchorRef = 0;  // anchor node + 1; 0 none
  gfx::Color Background;  // the box's fill; transparent: none
};

// The flex records every frame starts with, shared read-only by the nodes
// that have not changed them: the zero record, a text's (it shrinks) and a
// button's or badge's (its content centred, a button's 8 apart). The first
// setter gives the node a record of its own, copied from its default.
// The kSharedFlexSlots indexes from kPaddedFlex are filled during a pass with
// a default given a side padding by the recipes (Frame::sharePadded), so
// that the buttons of one size share one record instead of a copy each.
inline constexpr int32_t kTextFlex = 1, kButtonFlex = 2, kBadgeFlex = 3, kPaddedFlex = 4;
inline constexpr int32_t kSharedFlexSlots = 4, kOwnFlex = kPaddedFlex + kSharedFlexSlots;

// A view of a node's text in 12 bytes, not a std::string_view's 16: the
// pointer and a 32-bit length, packed. It reads as a std::string_view (to
// which it converts) and is assigned one; a text of 4 GiB or more does not
// fit and stops the program.
struct [[gnu::packed]] textView {
  const char* ptr = nullptr;
  uint32_t len = 0;

  constexpr textView() = default;
  textView(std::string_view s) { *this = s; }  // NOLINT: reads as a view
  textView& operator=(std::string_view s) {
    if (s.size() > UINT32_MAX) [[unlikely]]
      tooLong();
    ptr = s.data();
    len = static_cast<uint32_t>(s.size());
    return *this;
  }
  std::string_view view() const { return {ptr, len}; }
  operator std::string_view() const { return view(); }  // NOLINT: reads as a view
  const char* data() const { return ptr; }
  size_t size() const { return len; }
  size_t length() const { return len; }
  bool empty() const { return len == 0; }
  const char* begin() const { return ptr; }
  const char* end() const { return ptr + len; }
  char operator[](size_t i) const { return ptr[i]; }
  char front() const { return ptr[0]; }
  char back() const { return ptr[len - 1]; }
  std::string_view substr(size_t at, size_t n = std::string_view::npos) const {
    return view().substr(at, n);
  }
  size_t find(std::string_view s, size_t at = 0) const { return view().find(s, at); }
  size_t find(char c, size_t at = 0) const { return view().find(c, at); }
  bool starts_with(std::string_view s) const { return view().starts_with(s); }
  bool ends_with(std::string_view s) const { return view().ends_with(s); }
  friend bool operator==(const textView& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const textView& a, const textView& b) { return a.view() == b.view(); }
  friend bool operator==(const textView& a, const char* b) { return a.view() == b; }
  [[noreturn]] static void tooLong();
};
static_assert(sizeof(textView) == 12);

// What a node shows, in one cache line: the views packed, the flags in
// bits. The background is a box decoration, with the border width in the
// node's flex record (Frame::BackgroundOf).
struct alignas(64) nodeText {
  textView Text;   // in the frame's text arena
  textView Label;  // in the frame's text arena
  float FontSize = 0, Weight = 0;
  gfx::Color Color;  // text or foreground colour
  float Radius = 0;
  int32_t MaxLines = 0;
  int32_t Aux = 0;
  uint8_t TextDecor : 3 = 0;  // 1 italic, 2 struck through, 4 cut short
  bool FontSet : 1 = false, WeightSet : 1 = false;
  bool Loading : 1 = false;
  // Made by Box::Hit for a node given a label alone, and shared by the
  // nodes given Hit with the same label after it: TextAt gives a node that
  // writes to it a copy of its own first (unless it is the only one).
  bool shared : 1 = false;
  style::Variant Variant = style::Variant::kDefault;
  style::Size ButtonSize = style::Size::kDefault;
  style::Status Status = style::Status::kNone;
};
static_assert(sizeof(nodeText) == 64);

// Whether a control is styled with a theme of its own (its own font size or
// radius): never for containers, texts, spacers, icons, slots and images;
// for inputs and text areas with a font size; else with a font size or a
// radius set. Inline below Frame: layout and painting ask it several times
// for every control.
bool HasOwnTheme(const Frame& f, const Node& node);
namespace detail {
// Bit k: kind k is painted and measured by the page runtime.
inline constexpr uint32_t kEngineKinds = 1u << 0 | 1u << 1 | 1u << 2 | 1u << 6 | 1u << 7 | 1u << 19;
}  // namespace detail

// The working values layout keeps per node. The measure step writes each
// before anything reads it, so a pass does not reset them.
struct nodeWork {
  std::array<float, 2> Pref{}, Raw{};  // preferred and raw measured size
  float GrowNow = 0, ShrinkNow = 0, Base = 0, Want = 0, Bounded = 0;
  float Baseline = 0;                    // the first baseline
  float Natural = 0;                     // natural size of a control; a button's or badge's
                                         // label width when LabelMeasured
  float Content = 0;                     // content extent of a scroll container
  int32_t LineFirst = 0, LineCount = 0;  // the node's lines in Lines
  uint16_t Col = 0, Row = 0;             // grid cell, or the line in a flow
  bool Frozen = false;                   // frozen flex item
  // Natural holds the label width the measurer took through the pass's
  // canvas, for the painter to use instead of measuring again.
  bool LabelMeasured = false;
};

// ---- Side records ----

class LayoutContext;

// A custom container's own layout. Each call is made during the layout of a
// pass and may use its context only during the call.
class Layout {
 public:
  virtual ~Layout() = default;
  // The width and height the container's content asks for, insets excluded.
  virtual float MeasureWidth(LayoutContext& ctx) = 0;
  virtual float MeasureHeight(LayoutContext& ctx) = 0;
  // Place the children inside room (on X: its X and Width count; on Y all
  // four). The children start at room's start, sized to what they asked.
  virtual void PlaceWidth(LayoutContext& ctx, gfx::Rect room) = 0;
  virtual void PlaceHeight(LayoutContext& ctx, gfx::Rect room) = 0;
};

struct ScrollState;
struct ColorPickerState;
struct ColorPickerLook {};
using OverflowWrap = uint8_t;  // 1: wrapping text breaks anywhere
using FocusAxis = uint8_t;
// An element's own look functions: a button's from its theme, variant and
// state; a switch's from its theme, state and on-progress (0 off .. 1 on).
using ButtonRecipe =
    std::function<style::ButtonLook(const gfx::Theme&, style::Variant, gfx::State)>;
using SwitchRecipe = std::function<style::SwitchLook(const gfx::Theme&, gfx::State, float on)>;

// The data of a node that most nodes do not need; all zero when made. It
// holds plain values only, so that making one zero is a copy of its bytes;
// what owns storage (strings, callbacks, shared records) and the motions are
// in the node's extraRich (Frame::RichOf), which only nodes that set one of
// those have. Most side records carry state looks, a maximum size or hit
// options and nothing else: the values fewer elements set are in the
// node's extraRare (Frame::RareOf), made on the first write of one.
struct Extra {
  std::array<float, 2> MaxS{};  // maximum size per axis; 0 none
  int32_t States = 0;           // index + 1 into States
  int32_t Draws = 0;            // index + 1 into Draws
  int32_t rich = 0;             // index into Riches; 0 none
  int32_t rare = 0;             // index into Rares; 0 none
  ScrollState* scrollState = nullptr;
  // The node's hit options when its last HitWith set the brief's fields
  // only (hitBrief); else they are its rich record's (Frame::HitOptionsOf).
  gfx::HitBrief hit;
  bool hitBrief = false;
};
static_assert(std::is_trivially_copyable_v<Extra>);
static_assert(sizeof(Extra) <= 56);

// The declared values of a node that few elements set (Frame::RareAt,
// Frame::RareOf); all zero when made, plain values only.
struct extraRare {
  std::array<float, 4> Margin{};     // top, right, bottom, left
  uint8_t ColSpan = 0, RowSpan = 0;  // grid spans; 0 counts as 1
  float LineH = 0;
  gfx::MonoFace Face = gfx::MonoFace::kDefault;
  uint8_t TextDirection = 0;
  bool TextEnd = false;
  bool Circle = false, Pie = false;
  float Concealed = 0;
  uint8_t Segments = 0;
  float Basis = 0;
  gfx::Rect Anchor;  // anchor rectangle or point of a popup
  float PlaceGap = 0, PlaceShift = 0;
  uint16_t Band = 0;  // not 0: never culled
  gfx::ID FocusScope;

  style::SwitchType switchKind = style::SwitchType::kDefault;
  gfx::Color border;
  gfx::ShadowLevel shadow = gfx::ShadowLevel::kNone;
  gfx::Color ring;
  float ringWidth = 0;
  bool borderDashed = false;
  float fade = 0;
  int32_t gradient = 0;  // index into Gradients
  std::array<float, 2> maxPct{};
  OverflowWrap overflowWrap = 0;
  std::array<float, 4> hitOut{};
  bool hitExact = false;
  std::array<float, 4> edges{};
  gfx::Rect within;
  bool moves = false;
  bool contained = false;
  bool hidden = false;  // detach at the end of the pass
  bool scrollManual = false;
  gfx::NativeViewID nativeView = 0;
  int32_t memo = 0;
  uint8_t ellipsisTip = 0;
  int32_t addons = 0;
  FocusAxis focusGroup = 0;
  int32_t highlight = 0;
  int32_t textArea = 0;
  bool unselectable = false;
  bool swatchFlush = false, swatchSkipTab = false, swatch = false;
  gfx::Color swatchValue;
  bool swatchChosen = false;
  ColorPickerState* picker = nullptr;
  ColorPickerLook pickerLook;
};
static_assert(std::is_trivially_copyable_v<extraRare>);
// What a node without a rare record reads: layout and paint ask most nodes
// for their margins, line height and text direction, and most have none, so
// the answer costs no look-up of the side record.
inline constexpr extraRare kNoRare{};

// A side record whose values are all its own: it names no record of
// another list (rich, gradient, draw hooks, addons, highlight, text area,
// memo, picker) and no state outside the pass (scroll state), and paints
// nothing but records (no focus scope, band, focus group, native view,
// swatch, ellipsis tooltip). Its bytes, its rare record's and its state
// looks are all that declare it. A dialog's footer group (4) only marks the
// regions recorded inside it (Canvas::DialogFooter), which a repeat takes
// back as marked.
inline bool plainRare(const extraRare& e) {
  return e.gradient == 0 && e.addons == 0 && e.highlight == 0 && e.textArea == 0 && e.memo == 0 &&
         e.picker == nullptr && e.FocusScope.IsZero() && e.Band == 0 &&
         (e.focusGroup == 0 || e.focusGroup == 4) && e.nativeView == 0 && !e.swatch &&
         e.ellipsisTip == 0 && !e.hidden;
}
inline bool plainExtra(const Extra& e, const extraRare& rare) {
  return e.rich == 0 && e.Draws == 0 && e.scrollState == nullptr && (e.rare == 0 || plainRare(rare));
}

// The side data of a node that owns storage or opens a motion. A reused slot
// is made zero by assignment from a kept zero record, so its strings and the
// hit options keep their storage.
struct extraRich {
  gfx::HitOptions hit;
  gfx::Icon icon;
  gfx::IconTransform iconTransform;
  ButtonRecipe buttonRecipe;
  SwitchRecipe switchRecipe;
  std::array<std::string, 2> switchTexts;
  std::array<gfx::Icon, 2> switchIcons;
  std::string overflowTip;
  std::function<void()> focusOrder;
  std::shared_ptr<base::Layout> layout;
  gfx::Motion glide;
  bool glided = false;
  gfx::Point glideScroll;
  float glideHold = 0;
  bool glideHeld = false;
  gfx::Presence presence;
  bool presenced = false;
  gfx::Pose pose;
  gfx::Motion poseMotion;
  bool posed = false;
  gfx::ID glideID;
};

// Whether the n bytes at p and q are equal, inline: 16 bytes at a time
// (the last block overlapping the one before it), 8, 4 or 1 at a time
// below 16. Tooltip texts are mostly a sentence.
inline bool sameTipBytes(const char* p, const char* q, size_t n) {
#if defined(__SSE2__)
  if (n >= 16) {
    const auto block = [p, q](size_t at) {
      return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + at)));
    };
    __m128i all = block(n - 16);
    for (size_t k = 0; k + 16 < n; k += 16) all = _mm_and_si128(all, block(k));
    return _mm_movemask_epi8(all) == 0xffff;
  }
#endif
  const auto word = [](const char* at) {
    uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  };
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    if (word(p + k) != word(q + k)) return false;
  }
  for (; k < n; ++k) {
    if (p[k] != q[k]) return false;
  }
  return true;
}

// A tooltip of the pass (Box::Tooltip, Box::TooltipSide): the node, its
// text in the frame's text arena (empty: none) and its side + 1 (0: not
// set). Many elements of a page carry one, so it costs a node no side
// record.
struct tooltipDecl {
  int32_t Node = 0;
  // In the frame's tooltip arena (Frame::tipBytes), which keeps its bytes
  // from pass to pass: a page declares the same tooltips in the same order
  // each pass, so the text set again in an entry is mostly the one it held,
  // compared and not copied.
  std::string_view Text;
  uint8_t Side = 0;

  // Whether the entry's text is this one.
  bool Holds(std::string_view text) const {
    const size_t n = text.size();
    return n == Text.size() && sameTipBytes(Text.data(), text.data(), n);
  }
};

// ---- Composite-control declarations ----

// What a table shows: the cells of a source of rows under a header of
// column titles (table.h declares tables and keeps their state).
struct TableSource {
  std::function<std::string(int row, int column)> Cell;
  std::function<int()> Len;  // the row count
};
struct TableSpec {
  gfx::Scope Rows;    // row i is (Rows, i)
  gfx::Scope Header;  // the header cells' scope
  std::vector<style::TableColumn> Columns;
  bool FitHeadings = false;  // widen fixed columns to fit their titles
  TableSource Source;
  bool Checkboxes = false;  // a leading check-box column when a Selection is bound
  std::string SelectAllLabel, SelectRowLabel, FilterLabel;
  float RowHeight = 0;    // row and header height; 0: the theme's
  float FontSize = 0;     // 0: the theme's
  float CellPadding = 0;  // horizontal; 0: the theme's
  bool Striped = false;
  int FrozenColumns = 0;  // leading user columns that do not scroll sideways
  gfx::ID Scrollbar, HorizontalScrollbar;
  std::string ScrollbarLabel, HorizontalScrollbarLabel;
  float ScrollbarSize = 0;
  float ScrollbarGutter = 0;  // room kept beside the content for a bar
  bool HideHoverScrollbars = false;
};
struct TableState;
// A table of the pass; a Table node's Aux indexes Widgets::tables. asked's
// Columns is the working list (the lead column, fitted and shared widths);
// userColumns the columns as declared.
struct TableDecl {
  TableSpec asked;
  TableState* state = nullptr;
  int rows = 0;
  int lead = 0;  // 1: a leading check-box column
  std::vector<style::TableColumn> userColumns;
  bool even = false;                // every user column is automatic: they share the width
  std::vector<std::string> titles;  // one per column, the lead column's included
  float fontSize = 0;
  gfx::Color foreground;
  bool hasForeground = false;

  float rowHeight(const gfx::Metrics& m) const {
    return asked.RowHeight > 0 ? asked.RowHeight : m.ControlHeight + 4;
  }
  bool hasHeader() const {
    return std::any_of(asked.Columns.begin(), asked.Columns.end(),
                       [](const style::TableColumn& c) { return !c.Title.empty(); });
  }
  float headerHeight(const gfx::Metrics& m) const {
    if (!hasHeader()) return 0;
    return asked.RowHeight > 0 ? asked.RowHeight : m.ControlHeight + 8;
  }
};

// One tab of a strip. An option whose identity has scope 0 is never chosen
// by navigation.
struct TabOption {
  gfx::ID ID;
  std::string Label;
  bool Disabled = false;
  gfx::Icon Icon;
  bool IconOnly = false;
};
// A tab strip of the pass; the tabs are named (scope, index).
struct TabsDecl {
  gfx::Scope scope;
  std::vector<std::string> labels;
  std::function<gfx::Icon(int)> icon;  // may be empty
  int selected = 0;
  bool line = false;  // underlined
  bool vertical = false;
  bool iconOnly = false;
};
struct SelectState;
// A select of the pass; a Select node's Aux indexes Widgets::selects.
struct SelectDecl {
  gfx::Scope scope;
  SelectState* state = nullptr;
  std::span<const std::string_view> labels;  // rows shown
  std::span<const gfx::Icon> icons;          // per option; none from Select
  std::span<const uint8_t> disabled;         // 1: disabled row
  std::string_view hint;
  int selected = 0;
  gfx::Canvas* Surface = nullptr;
  int32_t popup = -1;  // node of the open list; -1 closed
  int Visible = 0;
  uint16_t layer = 0;
  // The painter's row rectangles in Widgets::rows, one for each shown row
  // from rectsFirst on; -1 none. RowRect reads them.
  int32_t rects = -1;
  int rectsFirst = 0, rectsCount = 0;
  bool grouped = false;
  std::span<const int> rowOption;
  std::span<const uint8_t> optDisabled;
  bool asked = false;
  int pick = 0;
  bool picked = false;

  // The state's trigger identity, else (scope, number of rows).
  gfx::ID TriggerID() const;
  // The option a row shows: the row itself unless grouped, else through
  // rowOption (-1 for a heading or a row outside the list).
  int OptionAt(int row) const;
  // A grouped row that shows no option.
  bool IsHeading(int row) const { return grouped && OptionAt(row) < 0; }
  // The row's flag in a disabled list; false outside it.
  static bool OptionDisabled(std::span<const uint8_t> disabled, int row) {
    return row >= 0 && static_cast<size_t>(row) < disabled.size() &&
           disabled[static_cast<size_t>(row)] != 0;
  }
  // The painter's rectangles start at start in Widgets::rows and stand for
  // count rows from first on.
  void SetRects(int32_t start, int first, int count) {
    rects = start;
    rectsFirst = first;
    rectsCount = count;
  }
  // The painted rectangle of a row in rows (Widgets::rows); zero for a row
  // the painter did not show.
  gfx::Rect RowRect(std::span<const gfx::Rect> rows, int row) const;
};

// The title block of a dialog; zero fields take the theme's defaults
// (Resolve).
struct DialogHeader {
  float TitleSize = 0, TitleHeight = 0, TitleGap = 0;

  // Title size FontSizeM + 2, title height size + 1, gap GapItem, each only
  // where the field is 0 or less.
  DialogHeader Resolve(const gfx::Metrics& m) const;
  // The title height, plus the gap and the lines of a description.
  float Height(int lines, const gfx::Metrics& m) const;
};
// What a modal dialog asks of the dialog framer.
struct DialogSpec {
  std::string Title, Description;
  float Width = 0, Height = 0, BodyHeight = 0;
  uint16_t Layer = 0;
  gfx::ID Scope;
  gfx::ID DismissID;       // a click on it dismisses the dialog
  gfx::ID CloseID;         // the close button, which dismisses it too
  gfx::ID InitialFocusID;  // focused when the dialog opens
  bool NoClose = false;
  DialogHeader Header;
};
// A dialog of the pass: its DialogSpec, the node indexes of its header, body and
// footer parts (the framer records them), and the layer its parts are
// declared at.
struct DialogDecl {
  DialogSpec asked;
  int32_t header = 0, body = 0, footer = 0;
  uint16_t layer = 0;

  void SetHeader(int32_t node) { header = node; }
  void SetBody(int32_t node) { body = node; }
  void SetFooter(int32_t node) { footer = node; }
};
struct AlertDialogDecl {
  gfx::ID ActionID, CancelID;
};
struct PaginationDecl {
  int32_t start = 0, count = 0;  // into PaginationItems
};
using style::PaginationItem;
struct drawerState {};
// What a popover asks of the popover framer. Zero fields take defaults:
// Side 0 below (1 above, 2 right, 3 left), Align 0 centred, Offset 4, Width
// 288, Margin 8, TitleWeight 0.15, Padding the theme's surface padding.
struct PopoverSpec {
  gfx::ID Scope, DismissID, InitialFocusID;
  uint8_t Side = 0;
  base::Align Align = base::Align::kDefault;
  float Offset = 0, AlignOffset = 0;
  std::string Title, Description;
  float TitleWeight = 0, Width = 0, Padding = 0, Margin = 0;
  bool Instant = false;
  float Radius = 0;
  bool NoDismiss = false;  // no dismiss target
  bool ConsumeOutsidePress = false;
  bool KeepOpenOnAnchor = false;
};
// A popover of the pass: its PopoverSpec, its anchor node and its layer.
struct PopoverDecl {
  PopoverSpec asked;
  int32_t Anchor = 0;
  uint16_t layer = 0;
};
// A request to move the focus into a popover: the popover's scope and the
// identity to focus.
struct popoverFocusAsk {
  gfx::ID scope;
  gfx::ID ID;
  bool operator==(const popoverFocusAsk&) const = default;
};
popoverFocusAsk PopoverFocusAskFor(const PopoverSpec& asked);
inline popoverFocusAsk PopoverFocusAskFor(const PopoverDecl& d) {
  return PopoverFocusAskFor(d.asked);
}
// The application's state of one splitter, kept across passes; the zero
// value is valid. Pos is the first pane's size along the axis in logical
// pixels; an application moves the splitter by writing Pos (or Ratio).
struct SplitterState {
  float StepFraction = 0;  // key step as a share of the movable span; <= 0: 16 px
  float Pos = 0;           // size of the first pane
  float Ratio = 0;         // above 0: the first pane's share of the panes' space
  gfx::ID ID;              // the bar's identity, refreshed at every declaration
  float preferred = 0;     // the position last chosen by the user, keys or application
  float applied = 0;       // the position the last layout or report used
  bool hasPreferred = false;
  bool dragging = false;
  float startPointer = 0, startPos = 0;  // where the drag began
  float lo = 0, hi = 0;                  // allowed positions, from the last layout or drag
  float Span = 0;                        // extent that Ratio is measured against
  float thickness = 0;                   // the bar's extent along the axis; <= 0 counts as 8
  bool bounded = false;                  // lo and hi come from a space the panes divide: hi caps

  // Keys while the bar has the focus: arrows step, Home and End go to the
  // limits (splitter.cpp).
  gfx::EventResult Key(const gfx::KeyEvent& e);
  // p clamped into [lo, hi] (hi first, so the first pane's minimum wins).
  float limit(float p) const;
  // Brings Ratio in step with Pos; a zero Ratio stays zero.
  void keepRatio();
  // Takes an application-set Pos as the preferred position.
  void adopt();
};
// One splitter of a pass (Widgets::splits; the node's Aux is its index).
struct SplitDecl {
  SplitterState* state = nullptr;
  int32_t First = -1;                   // the first pane's node; -1 none
  float minFirst = 48, maxFirst = 0;    // first pane's limits; max <= 0: none
  float minSecond = 48, maxSecond = 0;  // second pane's (the bar's Next)
  float thickness = 0;                  // least hit extent across the axis; below 8 counts as 8
  int32_t node = -1;                    // the bar's node
};
struct SplitButtonDecl {
  gfx::ID primary, menu;
};
// The application's state of one slider. The value is settled once per pass
// (SettleSlider): clamped to [min, max] and moved onto the step.
struct SliderState {
  float Value = 0;
  gfx::ID ID;
  float min = 0, max = 0, step = 0;
  gfx::Rect area;
  bool dragging = false;
  float grab = 0;
  bool off = false;    // disabled when last settled
  bool moved = false;  // moved since the last settle
  std::string Text;
  float textOf = 0;

  // The value clamped and stepped.
  float fit(float value) const;
};
struct SliderMark {
  float Value = 0;
  std::string Label;
};
struct SliderDecl {
  std::vector<SliderMark> marks;
  SliderState* state = nullptr;
  bool settled = false;
  bool changed = false;
};
// What a text field's painters draw from (field.h builds them). Offsets are
// UTF-8 byte offsets into Value; Blink, Scroll and Layout point at the
// field's own records and live as long as the field.
struct CaretBlink;
struct InputScroll;
class TextareaLayout;
struct InputSnapshot {
  gfx::ID ID;
  std::string Label;
  gfx::Alignment Alignment = gfx::Alignment::kLeft;
  std::string Value;
  std::string DisplayValue;  // shown instead of Value when not empty
  std::string Placeholder;
  std::string Hint;
  bool Disabled = false, ReadOnly = false, Invalid = false, Warning = false, Secure = false,
       Focused = false, PlatformEditing = false, HideEditorText = true, NavigationKeys = false,
       ShowCaret = false;
  int64_t Caret = 0, SelectionStart = 0, SelectionEnd = 0;
  std::vector<text::Span> SelectionRanges;  // every selection, when there are several
  int64_t CompositionStart = 0, CompositionEnd = 0;
  style::InputTextStyle Text;
  CaretBlink* Blink = nullptr;
  InputScroll* Scroll = nullptr;
};
// One end of a field's addon row: Kind 1 text (what the fields set), 2
// button, 3 framed label, 4 icon, 5 spinner.
struct InputGroupSlot {
  uint8_t Kind = 0;
  gfx::ID ID;
  gfx::Icon Icon;
  gfx::IconTransform IconTransform;
  std::string Text;
  std::string Label;
  std::string Hint;
  float Width = 0;
  bool Disabled = false;
  bool Separated = false;
  uint8_t ButtonSize = 0;
  uint8_t Phase = 0;
};
// An input group: a text control (single-line, or multi-line without a
// row layout) between two inline slots, with a slot above and below.
struct InputGroupSnapshot {
  gfx::ID ID;
  std::string Label;
  std::string Value;
  std::string DisplayValue;
  std::string Placeholder;
  std::string Hint;
  bool Disabled = false, ReadOnly = false, Invalid = false, Warning = false, Secure = false,
       Focused = false;
  bool Multiline = false;  // the group's text control is a text area
  bool NativeEditing = false, HideEditorText = false, NavigationKeys = false, ShowCaret = false;
  int64_t Caret = 0, SelectionStart = 0, SelectionEnd = 0;
  int64_t CompositionStart = 0, CompositionEnd = 0;
  CaretBlink* Blink = nullptr;
  InputScroll* Scroll = nullptr;
  InputGroupSlot InlineStart, InlineEnd, BlockStart, BlockEnd;
};
struct TextareaSnapshot {
  std::function<void(gfx::Canvas&, std::string_view, gfx::Rect, const gfx::TextStyle&)> PaintLine;
  gfx::ID ID;
  std::string Label;
  std::string Value;
  std::string DisplayValue;
  std::string Placeholder;
  std::string Hint;
  bool Disabled = false, ReadOnly = false, Invalid = false, Secure = false, Warning = false,
       Focused = false, NativeEditing = false, ShowCaret = false, HideEditorText = true,
       NoWrap = false;
  float TextSize = 0, TextWeight = 0, InsetTop = 0, InsetBottom = 0, InsetRight = 0;
  std::string Count;  // the counter text; empty: no counter
  TextareaLayout* Layout = nullptr;
  // The same layout as the hit region's text placement (the field's own,
  // shared, made once); null leaves the region without one.
  std::shared_ptr<const gfx::TextPlacement> Placement;
  int64_t Caret = 0, SelectionStart = 0, SelectionEnd = 0;
  std::vector<text::Span> SelectionRanges;
  int64_t CompositionStart = 0, CompositionEnd = 0;
  CaretBlink* Blink = nullptr;
  // The editor of a field, whose text stands in place of Value: a field
  // lends its editor instead of copying the text, and the layout and the hit
  // region compare its revision instead of the text. Read through ValueText,
  // so a change the application makes later in the pass is seen. The
  // editor must outlive the frame, as the field's Blink must (a kept frame
  // is painted again).
  text::Editor* Source = nullptr;

  // The value: the editor's text when there is one, else Value.
  std::string_view ValueText() const { return Source != nullptr ? Source->String() : Value; }
  // The value's revision (text::Editor::Revision), 0 without an editor.
  uint64_t ValueRevision() const { return Source != nullptr ? Source->Revision() : 0; }
  // DisplayValue when set and not Secure, else the value.
  std::string_view LayoutText() const {
    return !DisplayValue.empty() && !Secure ? std::string_view(DisplayValue) : ValueText();
  }
  // The revision of LayoutText (0: none) and how it differs from an earlier
  // one's.
  uint64_t LayoutRevision() const { return !DisplayValue.empty() && !Secure ? 0 : ValueRevision(); }
  text::TextDelta LayoutDelta() const {
    return LayoutRevision() != 0 ? Source->LastDelta() : text::TextDelta{};
  }
  // The editor whose text LayoutText is, null when it is no editor's: a
  // painter fits it with TextareaLayout::Fit(canvas, editor, ...), which reads
  // no more of it than the rows it wraps.
  text::Editor* LayoutEditor() const { return LayoutRevision() != 0 ? Source : nullptr; }
  // InsetBottom (at least 0) plus a counter row when there is a counter.
  float BottomInset(const gfx::Theme& theme) const {
    return std::max(InsetBottom, 0.0f) + (Count.empty() ? 0 : theme.Metrics.FontSizeM + 7);
  }
};
using style::SegmentOption;
// A segmented control of the pass: its options are the count entries of
// Widgets::choices from start.
struct segmented {
  int32_t start = 0, count = 0;
  gfx::ID selected;
};

// The composite controls declared in a pass, one list per kind; a composite
// node's Aux indexes the list of its kind.
struct Widgets {
  gfx::FrameList<TableDecl> tables;
  gfx::FrameList<TabsDecl> tabs;
  gfx::FrameList<SelectDecl> selects;
  gfx::FrameList<DialogDecl> dialogs;
  gfx::FrameList<AlertDialogDecl> alertDialogs;
  gfx::FrameList<PaginationDecl> paginations;
  gfx::FrameList<PaginationItem> PaginationItems;
  gfx::FrameList<TabOption> TabOptions;
  gfx::FrameList<drawerState> drawers;
  gfx::FrameList<PopoverDecl> popovers;
  gfx::FrameList<popoverFocusAsk> popoverFocus;
  gfx::FrameList<SplitDecl> splits;
  gfx::FrameList<SplitButtonDecl> splitButtons;  // nothing fills it
  gfx::FrameList<SliderDecl> sliders;
  gfx::FrameList<std::string> cells;  // the table painter's own scratch
  std::vector<gfx::Rect> rects;       // the table painter's own scratch
  gfx::FrameList<gfx::Rect> rows;
  uint16_t layer = 0;  // canvas layer of the composite controls being declared
  gfx::FrameList<InputSnapshot> inputs;
  gfx::FrameList<InputGroupSnapshot> groups;
  gfx::FrameList<TextareaSnapshot> textareas;
  gfx::FrameList<base::segmented> segmented;
  gfx::FrameList<SegmentOption> choices;  // the options of every segmented control
  // The label width of each of choices that its control's measurer took
  // through the pass's canvas, for the painter; negative: not measured.
  std::vector<float> choiceWidths;
  // The label widths the segmented measurer took in earlier passes, by
  // option slot: taken again while the slot holds the same label and the
  // canvas measures with the same engine, font generation and size (an
  // unchanged page measures no segment again). Kept across passes.
  struct keptChoiceWidth {
    std::string label;
    float width = -1;  // negative: none
  };
  std::vector<keptChoiceWidth> choiceKept;
  const void* choiceKeptEngine = nullptr;
  uint32_t choiceKeptGeneration = 0;
  float choiceKeptSize = -1;

  // The options of a segmented control of this pass.
  std::span<const SegmentOption> Options(const base::segmented& s) const {
    return {choices.begin() + s.start, static_cast<size_t>(s.count)};
  }
  // Whether popoverFocus holds an equal ask.
  bool PopoverAsked(const popoverFocusAsk& ask) const;
  // Stores the ask (once).
  void SetPopoverFocus(const popoverFocusAsk& ask);

  Widgets() = default;
  Widgets(const Widgets&) = delete;
  Widgets& operator=(const Widgets&) = delete;
  ~Widgets();

  // Empties the per-pass lists (not splitButtons, cells or rects) and sets
  // layer to 0. The text of every secure field's snapshot is zeroed first:
  // a slot past the next pass's length keeps its strings until it is
  // reused, and one reused for a shorter text keeps the old bytes past it.
  void reset();
  // Zeroes the text of the secure fields' snapshots of the pass.
  void wipeSecrets();
};

// ---- Per-pass text ----

// The bytes of a pass's texts, in blocks that never move, so that a view
// into them stays good while the arena grows. Reset keeps the blocks for the
// next pass.
class TextArena {
 public:
  // A copy of text in the arena, valid until the next Reset. Inline while
  // the current block has room: most elements copy a label or a text.
  std::string_view Copy(std::string_view text) {
    const size_t n = text.size();
    if (n != 0 && n <= room_) return CopyInRoom(text);
    return copyNewBlock(text);
  }
  // The bytes left in the current block: a text of 1 to Room() bytes may
  // be copied with CopyInRoom, which makes no call for up to 16.
  size_t Room() const { return room_; }
  std::string_view CopyInRoom(std::string_view text) {
    const size_t n = text.size();
    {
      char* at = at_;
      const char* from = text.data();
      // Most labels are short: copied in place of a call, as two words
      // that overlap in the middle (or the first, middle and last bytes).
      if (n <= 16) {
        if (n >= 8) {
          copyWord<uint64_t>(at, from, n);
        } else if (n >= 4) {
          copyWord<uint32_t>(at, from, n);
        } else {
          at[0] = from[0];
          at[n / 2] = from[n / 2];
          at[n - 1] = from[n - 1];
        }
      } else {
        std::memcpy(at, from, n);
      }
      at_ += n;
      room_ -= n;
      return {at, n};
    }
  }
  void Reset();
  // After a peak: gives back the blocks this pass did not reach when the
  // arena holds over 64 KiB and four times what the pass used.
  void Trim();
  // Bytes the blocks hold room for.
  size_t Capacity() const;

 private:
  static constexpr size_t kBlock = 4096;
  std::string_view copyNewBlock(std::string_view text);
  // n bytes (one to two Words) from `from` to `at`: the first and the last
  // Word.
  template <class Word>
  static void copyWord(char* at, const char* from, size_t n) {
    Word first, last;
    std::memcpy(&first, from, sizeof(Word));
    std::memcpy(&last, from + n - sizeof(Word), sizeof(Word));
    std::memcpy(at, &first, sizeof(Word));
    std::memcpy(at + n - sizeof(Word), &last, sizeof(Word));
  }
  struct block {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
  };
  std::vector<block> blocks_;
  size_t current_ = 0;     // the block being filled
  char* at_ = nullptr;     // its first free byte; null while there is no block
  size_t room_ = 0;        // the free bytes from at_ on
};

// ---- Frame records ----

struct Styles;
// The addons of one Input node (its side record's addons, 1-based).
struct FieldAddons {
  InputGroupSlot start, end;
  InputGroupSlot& GetStart() { return start; }
  InputGroupSlot& GetEnd() { return end; }
};

// What the select look hook gives: the trigger's look, its text colour and
// its chevron colour.
struct SelectLook {
  style::TextEntryLook Trigger;
  gfx::Color Text;
  gfx::Color Chevron;
};

// A partial look: the fields whose bit is in `set` replace (or blend into)
// the element's resolved look. Each setter returns a changed copy.
struct Look {
  static constexpr uint8_t kBackground = 1, kBorder = 2, kDashed = 4, kColor = 8, kRing = 16,
                           kShadow = 32, kOpacity = 64;
  uint8_t set = 0;
  gfx::Color lookBackground, lookBorder, lookColor, lookRing;
  float lookRingWidth = 0;
  float lookOpacity = 0;
  gfx::ShadowLevel lookShadow = gfx::ShadowLevel::kNone;
  bool lookDashed = false;

  Look Background(gfx::Color c) const;
  Look Border(gfx::Color c) const;
  Look Color(gfx::Color c) const;
  Look Dashed(bool dashed) const;
  Look Opacity(float opacity) const;
  Look Ring(gfx::Color c, float width) const;
  Look Shadow(gfx::ShadowLevel level) const;
};

// The looks an element takes in its interaction states, declared anew each
// pass (Frame::States, indexed by Extra::States - 1). Most elements declare
// a hover look alone: the other three are in a record of their own
// (Frame::StateMores at `more`, made on the first of them set).
struct stateLooks {
  Look hover;          // the pointer is over it
  int32_t follow = 0;  // not 0: node index + 1 whose subtree's state counts
  int32_t more = 0;    // index into StateMores; 0 none
  gfx::Motion motion;
  bool animated = false;  // fade between looks with motion
};
struct stateMore {
  Look pressed;  // it is pressed
  Look focus;    // it has the focus while the canvas shows focus
  Look Focused;  // it has the focus, shown or not
};

// The look of one node for one paint: its own values, the control defaults
// of its theme, then its state looks.
struct resolved {
  gfx::Color background, border, color, ring;
  float ringWidth = 0;
  float opacity = 1;
  gfx::ShadowLevel shadow = gfx::ShadowLevel::kNone;
  bool dashed = false;
  float borderWidth = 0;
  bool separateBorder = false;  // stroke the border on its own, not merged with the fill
  bool ringUnder = false;       // the ring may be a filled shape under an opaque control
  float ringOutlineWidth = 0;   // above 0: the ring is an outline of this width
  float ringRadius = 0;         // above 0: the ring's corner radius

  // Blends a state look in by weight t (0..1).
  void apply(const Look& look, float t);
};

struct DrawContext;
struct ControlView;
// A draw hook's callable, kept in a slot whose storage outlives the
// callable: assigning a callable that fits the slot's buffer constructs it
// there, so a warm pass declaring the same hooks allocates nothing.
// Assigning an empty slot (as the frame lists do to release a slot) destroys
// the callable and keeps the buffer.
class drawCallback {
 public:
  drawCallback() = default;
  drawCallback(drawCallback&& other) noexcept { swap(other); }
  drawCallback& operator=(drawCallback&& other) noexcept {
    if (other.call_ == nullptr) {
      reset();
    } else {
      reset();
      swap(other);
    }
    return *this;
  }
  drawCallback(const drawCallback&) = delete;
  drawCallback& operator=(const drawCallback&) = delete;
  ~drawCallback() { reset(); }

  template <class F>
  void Set(F&& fn) {
    using T = std::decay_t<F>;
    static_assert(alignof(T) <= alignof(std::max_align_t));
    reset();
    if (capacity_ < sizeof(T)) {
      buffer_.reset(new std::max_align_t[(sizeof(T) + sizeof(std::max_align_t) - 1) /
                                         sizeof(std::max_align_t)]);
      capacity_ = sizeof(T);
    }
    ::new (static_cast<void*>(buffer_.get())) T(std::forward<F>(fn));
    call_ = [](void* p, DrawContext* c) { (*static_cast<T*>(p))(c); };
    destroy_ = [](void* p) { static_cast<T*>(p)->~T(); };
  }
  void reset() {
    if (destroy_ != nullptr) destroy_(buffer_.get());
    call_ = nullptr;
    destroy_ = nullptr;
  }
  explicit operator bool() const { return call_ != nullptr; }
  void operator()(DrawContext* c) const { call_(buffer_.get(), c); }

 private:
  void swap(drawCallback& o) noexcept {
    std::swap(buffer_, o.buffer_);
    std::swap(capacity_, o.capacity_);
    std::swap(call_, o.call_);
    std::swap(destroy_, o.destroy_);
  }
  std::unique_ptr<std::max_align_t[]> buffer_;
  size_t capacity_ = 0;
  void (*call_)(void*, DrawContext*) = nullptr;
  void (*destroy_)(void*) = nullptr;
};

// The draw hooks of one element: called under and over its children.
struct drawHooks {
  drawCallback under, over;
};
struct cullEntry {
  gfx::Rect ink;
  bool keep = false;
  bool carried = false;  // while prepareCull works: ink holds its children's edges
};
struct ellipsisState {
  bool on = false;
  uint8_t side = 0;
};
// How one subtree was painted in the last frame: the canvas's stamps around
// it and what it inherited from the frame, for a replay to take its records
// again instead of painting it (paint.cpp, repeatSubtree). `ok` when every
// node in it is one whose painting leaves nothing but records behind.
// A row of a virtualised list as a pass declared it: its list and key, and
// where its nodes and each kind of record it made start, with how many
// (Frame::rowSpans). A row declared again under the same key with as many of
// each only moved: the next pass carries the kept state of its nodes and
// records to its new indexes (Frame::carryMovedRows).
inline constexpr size_t kRowSpans = 7;  // nodes, exts, flexes, texts, icons, images, states
// Rows of fewer nodes are not recorded: they are measured again rather than
// carried (moving a row's kept state costs about as much as measuring one
// or two plain nodes).
inline constexpr int32_t kCarriedRowNodes = 4;
struct keptRow {
  const void* list = nullptr;
  int32_t key = 0;
  std::array<int32_t, kRowSpans> at{}, count{};
};

struct paintedSubtree {
  gfx::PaintStamp from, to;
  float opacity = 1;
  gfx::Color inherited;
  uint64_t palette = 0;
  int32_t noCull = 0;
  ellipsisState ellipsis;
  bool hasInherited = false;
  bool ok = false;
  // Painted under the pass's own palette (one generation a pass), and
  // inside a disabled element: what a new pass compares instead.
  bool passPalette = false;
  bool disabled = false;
};
struct bindDecl {
  bool* flag = nullptr;
  int* index = nullptr;
  void* field = nullptr;  // the bound text field
  bool settled = false;
  bool changed = false;
  int32_t node = -1;  // the bound node
};
struct popupFromEntry {
  int32_t popup = 0;
  int32_t from = 0;
};
// What a draw hook is called with. The frame keeps one and refills it for
// every call: a callback must not keep the pointer past its call.
struct DrawContext {
  gfx::Canvas* Canvas = nullptr;
  // The theme in force (faded or own). Its colours are faded by Opacity
  // already; Opacity is for the hook's own colours.
  const gfx::Theme* Theme = nullptr;
  gfx::Rect Rect;
  gfx::State State;
  float Opacity = 1;
  std::string_view Label;
  base::Frame* Frame = nullptr;
  base::Node* Node = nullptr;
};
// What a custom Layout sees of its container: the children by position.
// Width and Height answer a child's preferred size; the setters write its
// laid-out rectangle.
class LayoutContext {
 public:
  enum Phase : uint8_t { kMeasureWidth = 0, kPlaceWidth = 1, kMeasureHeight = 2, kPlaceHeight = 3 };

  base::Frame& Frame() const { return *frame; }
  int Count() const { return static_cast<int>(children.size()); }
  float Width(int k) const;
  float Height(int k) const;
  void SetWidth(int k, float w);
  void SetHeight(int k, float h);
  void SetX(int k, float x);
  void SetY(int k, float y);
  // The container's inner width: the room on X, the solved inner width on
  // Y; 0 while measuring the width.
  float ContentWidth() const { return width; }
  // The node index of child k.
  int32_t child(int k) const { return children[must(k)]; }
  // k itself; a position outside the children stops the program.
  size_t must(int k) const;

  // Prepares the context for a container and a phase.
  void begin(base::Frame& f, int32_t node, Phase p);

  base::Frame* frame = nullptr;
  std::vector<int32_t> children;
  std::vector<float> beforeX;
  float width = 0;
  Phase phase = kMeasureWidth;
};
// A gradient fill of the pass: its angle in degrees and its stops in Stops.
struct GradientFill {
  float angle = 0;
  int32_t First = 0;  // index of the first stop
  int32_t count = 0;
};
struct highlightSpan {};
struct TextSelectionState;  // selecttext.h
// One wrapped text of a pass, kept for the text at the same position in the
// next pass: the text it was wrapped from (its own copy), the font, width
// and limit, and the rows as byte ranges of the text; the row {-1, -1} is
// the cut last line, whose text is the result of the entry's ellipsis cache.
struct WrapEntry {
  std::string Text;
  float Size = 0, Weight = 0;
  bool mono = false, italic = false;
  gfx::MonoFace Face = gfx::MonoFace::kDefault;
  float width = 0;
  int32_t MaxLines = 0;
  std::vector<gfx::TextRow> Rows;
  bool filled = false, truncated = false;
  // What measured the rows: the canvas (null: none), its engine and its
  // font generation.
  const gfx::Canvas* canvas = nullptr;
  const gfx::TextEngine* engine = nullptr;
  uint32_t fonts = 0;
};

// A single-line text's measured width (and a monospace text's line height),
// kept by position for the next pass, under what measured it.
struct measureEntry {
  std::string Text;
  float Size = 0, Weight = 0;
  bool mono = false, italic = false;
  gfx::MonoFace Face = gfx::MonoFace::kDefault;
  uint32_t epoch = 0;  // the frame's measure epoch it was measured in; 0 none
  float width = 0, line = 0;
};

// A node as the last measure met it, for the next pass to keep: what
// measure reads of its declaration (the node before its rectangle, its flex
// and text records; the texts copied, the views' storage is the pass's) and
// what the two axes made of it. Kept by node index (Frame::keptMeasures).
struct alignas(64) keptMeasureEntry {
  static constexpr size_t kNodeBytes = 48;  // Node up to its rectangle
  static constexpr size_t kTextBytes = 40;  // nodeText past its two views
  // What every pass reads, in the first two cache lines: the node, the
  // horizontal step's answers, the text record's plain values and the
  // vertical step's answers (both preferred sizes come from the horizontal
  // step: a leaf is sized on both axes there).
  uint32_t passX = 0, passY = 0;  // the measure passes that wrote it; 0 none
  std::array<unsigned char, kNodeBytes> node{};
  float rawX = 0, natural = 0;
  std::array<unsigned char, kTextBytes> text{};
  std::array<float, 2> pref{};
  float prefY = 0, rawY = 0, baseline = 0;
  bool labelMeasured = false;
  // The texts, read for a node with a text record; the flex record, for one
  // with a record of its own or a padded one.
  std::string Text, Label;
  nodeFlex flex;
  // The measure pass whose declaration the entry holds (a node with a side
  // record keeps no measure, but paint compares its declaration); 0 none.
  uint32_t passDecl = 0;
};
static_assert(offsetof(keptMeasureEntry, Text) == 128);
static_assert(offsetof(Node, Rect) == keptMeasureEntry::kNodeBytes);
static_assert(offsetof(nodeText, FontSize) == 24);  // the views, then plain values

// What measured a pass's texts: a change of any starts a new measure epoch.
struct textMeasurer {
  const gfx::Canvas* canvas = nullptr;
  const gfx::TextEngine* engine = nullptr;
  uint32_t fonts = 0;
};

// The lengths of the released lists after the previous pass.
struct frameTails {
  size_t Nodes = 0, Exts = 0, Riches = 0, Images = 0, Lines = 0, addons = 0, States = 0, Stops = 0,
         Wraps = 0, Ellipses = 0, Draws = 0;
};

// A shared padded flex slot of a pass: the default it copies and the right
// and left padding it was given (compared by their bits).
struct paddedFlex {
  int32_t from = 0;
  uint32_t right = 0, left = 0;
};

// The canvas's baseline offset of the last text measured in a pass (a size
// below 0: none yet).
struct baselineMemo {
  float size = -1, row = -1;
  float offset = 0;
};

struct frameScratch {
  std::vector<gfx::Theme> theme;
  // The palettes saved while translucent elements paint.
  std::vector<gfx::Theme> palettes;
  // The generation of palettes[0] while it was the palette.
  uint64_t unfadedGeneration = 0;
  std::vector<int32_t> abs;  // absolutely placed nodes
  std::vector<int32_t> sticky;
  std::vector<int32_t> stuck;
  std::vector<float> rows;     // row heights of the grid being solved
  std::vector<float> rowAt;    // top offset of each row
  std::vector<uint8_t> cells;  // occupancy of the grid being placed

  // Empties the lists of placed nodes at the start of a pass.
  void reset() {
    abs.clear();
    sticky.clear();
    stuck.clear();
  }
};

struct ScrollAreaGeometry;

// The kept state of one scroll area, in the frame's scroll store by the
// area's identity (Frame::Scrolls). Offsets, pull, paging and dragging,
// detached, toEnd and barsAlways persist from pass to pass; the per-pass
// options (follow, sideways, bars, barSize, minContentWidth, the scrollbar
// identities, labels and values) are reset by every ScrollArea and must be
// set again after it. Logical pixels; times in nanoseconds of the canvas
// clock. A state stays at one address while its area is declared.
struct ScrollState {
  gfx::ID scope;                   // focus scope the area was last painted in
  float Offset = 0;                // vertical offset, 0 to Max
  float Content = 0;               // content height, insets excluded
  float Viewport = 0;              // inner height
  float OffsetX = 0;               // horizontal offset, 0 to MaxX
  float ContentWidth = 0;          // content width (the viewport's unless sideways)
  float ViewportWidth = 0;         // inner width
  float pull = 0;                  // touch overscroll: positive past the end
  bool touching = false;           // a touch pan is in progress
  std::optional<int64_t> pullAt;   // time of the last relaxation step
  gfx::ID ID;                      // the area's identity
  float grab = 0;                  // pointer distance from the thumb's start when a drag began
  int8_t track = 0;                // paging along a track: 1 toward the end, -1 toward the start
  gfx::ID trackBar;                // the scrollbar being paged
  std::optional<int64_t> trackAt;  // time of the last page step
  int trackPages = 0;              // page steps of the current paging
  float trackSeen = 0;             // last pointer position along the paged bar
  bool follow = false;             // shows the end while the content grows
  bool detached = false;           // the user scrolled away from the end
  bool toEnd = false;              // one-shot: show the end at the next layout
  bool sideways = false;           // also scrolls horizontally
  bool bars = false;               // scrollbars asked for in this pass
  bool barsAlways = false;         // scrollbars stay visible
  bool dragging = false;           // a thumb drag is in progress
  float barSize = 0;               // bar thickness; 0: the page's
  float minContentWidth = 0;
  float barOffset = 0, barOffsetX = 0;  // offsets at which the painter last lit the bars
  int64_t barSince = 0;                 // when the bars were last lit
  bool barLit = false, barSeen = false;
  gfx::ID verticalID, horizontalID;  // 0: the painter derives them from ID
  std::string verticalLabel, horizontalLabel;
  std::string verticalValue, horizontalValue;

  float Max() const { return std::max(Content - Viewport, 0.0f); }
  float MaxX() const { return std::max(ContentWidth - ViewportWidth, 0.0f); }
  bool AtEnd() const { return Offset >= Max() - 0.5f; }
  // The area must show its end.
  bool pinned() const { return toEnd || (follow && !detached); }
  // A thumb drag or track paging is in progress.
  bool Dragging() const { return dragging || track != 0; }
  // The rubber-band displacement of pull, with its sign.
  float overscroll() const;
  // After the user moved Offset: a following area detaches unless at its end.
  void settle() {
    if (follow) detached = !AtEnd();
  }
  void ScrollTo(float y) {
    toEnd = false;
    Offset = std::max(y, 0.0f);
    settle();
  }
  void ScrollToX(float x) { OffsetX = std::max(x, 0.0f); }
  void endTrack() {
    track = 0;
    trackBar = {};
    trackAt.reset();
    trackPages = 0;
    trackSeen = 0;
  }

  // Wheel and touch scrolling (scroll.cpp). Wheel drops any pull and moves
  // both offsets by the event's steps; a touch phase goes to touchScroll.
  gfx::EventResult Wheel(const gfx::ScrollEvent& e);
  // The (horizontal, vertical) steps of an event for this area.
  std::pair<float, float> wheelSteps(const gfx::ScrollEvent& e) const;
  gfx::EventResult touchScroll(const gfx::ScrollEvent& e);
  // One relaxation step of pull after layout; asks canvas for frames while
  // it has work. Without a clock (or canvas) the pull is dropped.
  void relax(gfx::Canvas* canvas);
  // One paging step toward pos along a bar (see Frame::DragScrollbar).
  void pageToward(gfx::Canvas* canvas, bool vertical, float pos, const ScrollAreaGeometry& g);
};

// A coarse wheel step below 24 in magnitude is raised to 24 with its sign.
float wheelStep(float step);

// The geometry of a scroll area's bars (LayoutScrollArea, scroll.h), as the
// bar painter and the thumb drag read it. Rectangles in window coordinates.
struct ScrollAreaGeometry {
  gfx::Rect Area;      // the area, finite, sizes at least 0
  gfx::Rect Viewport;  // the area less the room reserved for bars
  gfx::Rect Content;   // the content box, moved by the offsets
  gfx::Rect VerticalTrack, VerticalThumb, HorizontalTrack, HorizontalThumb;
  gfx::Rect Corner;  // where both bars meet; zero unless both show
  float OffsetX = 0, OffsetY = 0;
  float MaxOffsetX = 0, MaxOffsetY = 0;

  // The scroll offset that puts the thumb's leading edge at a position: 0
  // above the track or on a track too short for its thumb, the largest offset
  // below it.
  float VerticalOffsetForThumb(float y) const;
  float HorizontalOffsetForThumb(float x) const;
};

// The hover dwell of a control: whether the pointer rested on one target
// long enough. Times in nanoseconds of the canvas clock.
struct HoverIntent {
  gfx::ID Target;
  int64_t since = 0;

  // (target, 0) once the pointer rested delay on it; else (none, the time
  // left). A zero target clears the intent.
  std::pair<gfx::ID, int64_t> Rest(gfx::ID target, int64_t now, int64_t delay);
  void Reset();
};
struct scrollSlot {
  ScrollState state;
  uint32_t seen = 0;  // Scrolls.epoch of the pass that last declared it
};
// Scroll states kept across passes, by identity. Each slot is its own
// allocation, so a state keeps its address while the map rehashes; cleared
// slots wait in free for the next new identity.
struct scrollStore {
  std::unordered_map<gfx::ID, std::unique_ptr<scrollSlot>> slots;
  std::vector<std::unique_ptr<scrollSlot>> free;
  uint32_t epoch = 0;

  // Node indexes of the pass's scroll areas, in arena order.
  std::vector<int32_t> areas;
  // An area of the pass relaxes its overscroll or pages along a track: the
  // frames it asks for must run the pass again, not replay it.
  bool busy = false;

  // Opens a pass: epoch + 1, no areas yet.
  void begin() {
    ++epoch;
    areas.clear();
    busy = false;
  }
  // The slot of id, made (from free when it can) when absent.
  scrollSlot& get(gfx::ID id);
  // Forgets every slot the pass of epoch did not declare.
  void sweep();
};

// The limits of a splitter's first pane (Frame::splitLimits): bounded when
// they come from a space the two panes divide, so that hi caps too.
struct splitRange {
  float lo = 0, hi = 0, span = 0;
  bool bounded = false;
};

// The record of the table painter.
struct tableGeometry;

// ---- The frame ----

// Axis of a layout step: 0 horizontal, 1 vertical.
enum class Axis : uint8_t { kX = 0, kY = 1 };

class Frame {
 public:
  Frame() = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Appends a template node of the kind under Parent and returns its index.
  // Stops the program once End has run.
  int32_t Add(base::Kind kind);
  // Add with the node's direction set as it is made (a row's).
  int32_t Add(base::Kind kind, Direction dir);
  // Whether Add would take none of its rare steps (the stop after End, a
  // stale name, growing the list or the last children) for a node under
  // Parent, which is not a root: then addIn may add it.
  bool addRoom() const {
    const size_t n = Nodes.size();
    return !done && nameStaleAfter >= n && n < Nodes.Slots() && Parent >= 0 &&
           static_cast<size_t>(Parent) < lasts.size();
  }
  // Add for a frame with addRoom, without its checks.
  int32_t addIn(base::Kind kind);
  // Links node i as the last child of node p, whose lasts entry exists.
  [[gnu::always_inline]] void linkLast(size_t p, int32_t i);
  // Add's rare steps, out of line: the stop after End, and a pending name
  // that has outlived the node it was meant for.
  [[noreturn]] void addAfterEnd() const;
  void dropStaleName(int32_t n);
  // Ends the pass; nothing the second time.
  void End();
  // Whether any part of the node's rectangle lies inside the frame's bounds
  // and inside every clipping ancestor.
  bool Visible(const Node& node) const;
  // The node's side records for writing: Extra and RichAt make the record
  // zero on first use, FlexAt copies the node's shared default, TextAt
  // starts from zero. A node outside the list stops the program.
  base::Extra& Extra(int32_t i) {
    Node& n = At(i);
    return Exts[static_cast<size_t>(n.Ext != 0 ? n.Ext : newExtra(n))];
  }
  nodeFlex& FlexAt(int32_t i) {
    Node& n = At(i);
    return Flexes[static_cast<size_t>(n.Flx >= kOwnFlex ? n.Flx : newFlex(n))];
  }
  nodeText& TextAt(int32_t i) { return TextAtNode(At(i)); }
  // TextAt of a node of the list that the caller has checked already.
  nodeText& TextAtNode(Node& n) {
    if (n.Txt == 0) return Texts[static_cast<size_t>(newText(n))];
    nodeText& t = Texts[static_cast<size_t>(n.Txt)];
    if (t.shared) [[unlikely]]
      return Texts[static_cast<size_t>(unshareText(n))];
    return t;
  }
  extraRich& RichAt(int32_t i);
  extraRare& RareAt(int32_t i);
  nodeFlex& FlexAt(const Node& node) { return FlexAt(IndexOf(node)); }
  nodeText& TextAt(const Node& node) { return TextAt(IndexOf(node)); }
  // The node's side records for reading: the all-zero record (or the shared
  // default) when it has none of its own.
  const base::Extra& ExtraOf(const Node& node) const { return Exts[static_cast<size_t>(node.Ext)]; }
  // The node's fill (its flex record's).
  const gfx::Color& BackgroundOf(const Node& node) const { return FlexOf(node).Background; }
  const nodeFlex& FlexOf(const Node& node) const { return Flexes[static_cast<size_t>(node.Flx)]; }
  const nodeText& TextOf(const Node& node) const { return Texts[static_cast<size_t>(node.Txt)]; }
  const extraRich& RichOf(const Node& node) const {
    return Riches[static_cast<size_t>(ExtraOf(node).rich)];
  }
  const extraRare& RareOf(const Node& node) const {
    return node.Ext == 0 ? kNoRare : RareOf(ExtraOf(node));
  }
  const extraRare& RareOf(const base::Extra& e) const {
    return e.rare == 0 ? kNoRare : Rares[static_cast<size_t>(e.rare)];
  }
  // Whether the node's side record is plain (plainExtra).
  bool PlainExtra(const base::Extra& e) const { return plainExtra(e, RareOf(e)); }
  // The node's hit options (Box::HitWith), from its brief or its rich
  // record: all of them into a record, or the brief's fields only.
  void HitOptionsOf(const Node& node, gfx::HitOptions& into) const;
  gfx::HitBrief HitBriefOf(const Node& node) const {
    const base::Extra& e = ExtraOf(node);
    return e.hitBrief ? e.hit : Riches[static_cast<size_t>(e.rich)].hit.BriefPart();
  }
  // Give node n a record of its own and answer its index.
  int32_t newExtra(Node& n);
  int32_t newFlex(Node& n);
  int32_t newText(Node& n);
  // Gives node n a copy of the shared text record it holds, or the record
  // itself when n is its only holder; its index.
  [[gnu::noinline]] int32_t unshareText(Node& n);
  // The index of a node of this frame's list.
  int32_t IndexOf(const Node& node) const { return static_cast<int32_t>(&node - Nodes.begin()); }
  // Layout's working values of node i; the list grows to reach it. A node
  // outside the list stops the program (At).
  nodeWork& WorkOf(int32_t i) {
    const auto at = static_cast<size_t>(i);
    if (at < Nodes.size() && at < Work.size()) [[likely]]
      return Work[at];
    return growWork(i);
  }
  nodeWork& growWork(int32_t i);

  gfx::Canvas* Canvas() const { return Surface; }
  gfx::Rect Bounds() const { return bounds; }
  // The handle of node i in this pass.
  base::Box Box(int32_t i);
  // Node i; an index outside the list stops the program.
  Node& At(int32_t i) {
    if (static_cast<size_t>(i) >= Nodes.size()) [[unlikely]]
      outside(i);
    return Nodes[static_cast<size_t>(i)];
  }
  [[noreturn]] void outside(int32_t i) const;
  // The frame's own copy of a text, valid until the next Begin.
  std::string_view Intern(std::string_view text) { return strings.Copy(text); }

  // Element constructors: each appends one node and returns its handle.
  base::Box Row();
  base::Box Column();
  // Columns of at least max(minColumn, 1).
  base::Box Grid(float minColumn);
  // A clipping container scrolled by max(offset, 0).
  base::Box Scroll(float offset);
  // A Container root outside the tree, laid out and painted after the main
  // tree; its placement is the caller's.
  base::Box Popup();
  base::Box Text(std::string_view s);
  // Wrapping text of at most maxLines lines; below 1: no limit.
  base::Box Paragraph(std::string_view s, int64_t maxLines);
  // A one-pixel line across its row or down its column.
  base::Box Divider();
  base::Box Icon(const gfx::Icon& icon);
  base::Box Image(const gfx::Bitmap& bitmap);
  base::Box Button(gfx::ID id, std::string_view label);
  base::Box Switch(gfx::ID id, bool on);
  // An empty node a painter fills.
  base::Box Slot();
  base::Box Badge(std::string_view s);
  base::Box ScrollArea(gfx::ID id);
  base::Box Splitter(gfx::ID id, SplitterState* state);
  void splitterHit(int32_t node, gfx::ID id);
  void sizeSelectList(int32_t node);
  // A select node over labels (select.cpp); Select adds the themed row look.
  base::Box SelectBase(gfx::Scope scope, SelectState* state,
                       std::span<const std::string_view> labels, int selected);
  base::Box Select(gfx::Scope scope, SelectState* state, std::span<const std::string_view> labels,
                   int selected);
  // Installs the popover painter (the popover framer calls it).
  void SetPaintPopoverFn(std::function<void(Frame&, int32_t, Node&)> fn) {
    paintPopoverFn = std::move(fn);
  }

  // The styled controls' hooks as the page runtime reads them: each calls
  // its hook when one is installed and otherwise does nothing or answers a
  // zero look (paint.cpp).
  void paintDialog(Node& node);
  void paintAlertDialog(Node& node);
  void paintTableRows(const TableDecl& table, int32_t first, int32_t end, const gfx::Mark& mark,
                      const tableGeometry& body);
  void paintTableHeaderRow(const TableDecl& table, const tableGeometry& header);
  void paintTableScrollbars(const TableDecl& table, gfx::Rect area, gfx::Rect body,
                            gfx::Size content, gfx::Point offset, float frozen);
  void paintTabs(Node& node);
  void paintSelect(Node& node);
  void measureSelect(Node& node);
  void paintScrollbars(Node& node, ScrollState* state);
  void paintTooltip();
  void paintAddons(Node& node, const InputSnapshot& snapshot, FieldAddons* addons);
  void paintSwatch(Node& node, gfx::Rect rect);
  style::ButtonLook buttonLook(Node& node, gfx::State state);
  style::ButtonLook tabsLook(Node& node, gfx::State state);
  style::ButtonLook toggleLook(Node& node, gfx::State state);
  style::ButtonLook badgeLook(Node& node, gfx::State state);
  style::TextEntryLook TextEntryLook(gfx::State state);
  base::Box Dialog(const DialogSpec& dialog);
  base::Box Popover(base::Box anchor, const PopoverSpec& popover);

  // ---- Composite controls (box.cpp) and overlays (popup.cpp) ----

  // A single-line input or a text area described by its snapshot.
  base::Box InputBase(const InputSnapshot& snapshot);
  base::Box TextareaBase(const TextareaSnapshot& snapshot);
  // A segmented control; the options are copied into the pass's storage.
  base::Box Segmented(std::span<const SegmentOption> options, gfx::ID selected);
  // A segmented control of labels named (scope, k); chosen outside the
  // labels selects nothing.
  base::Box Choice(gfx::Scope scope, std::span<const std::string> labels, int64_t chosen);
  base::Box Choice(gfx::Scope scope, std::span<const std::string_view> labels, int64_t chosen);
  base::Box Choice(gfx::Scope scope, std::initializer_list<std::string_view> labels,
                   int64_t chosen);
  // The entry points the installed measurer and painter of tables, tab
  // strips and selects call.
  void MeasureWidget(Node* node);
  void PaintWidget(Node* node);
  // Asks the page for one more pass (its retry flag), for a measure that
  // depends on what this pass's paint settled; nothing without a page.
  void RequestRelayout();
  // The line height of an input node: its LineH when positive, else its font
  // size plus 7, the font size being the node's own when positive, else the
  // text size of its declaration (InputSnapshot at Aux), else FontSizeM.
  float InputLine(const Node& node) const;
  void measureTabs(Node& node);
  void measureTable(Node& node);
  void paintTable(Node& node);
  // Settles a slider's value once per pass.
  void SettleSlider(Node& node);
  // The layer of the overlay whose parts are being declared; 0 outside one.
  uint16_t WidgetLayer();
  // The first focusable control below node; zero when none.
  gfx::ID FirstControl(int32_t node);
  void focusFirstControl(base::Box dialog);
  void focusFirstControlOf(DialogDecl& dialog);
  // Declares fn into part 0 (header), 1 (body) or 2 (footer) of a dialog.
  base::Box dialogPart(base::Box dialog, int part, const std::function<void()>& fn);
  void popoverPart(base::Box surface, const PopoverSpec& asked, const std::function<void()>& fn);
  void popoverHeader(const PopoverSpec& asked);

  // The interaction flags of the subtree of node: hovered, pressed, focused
  // and focus-visible when any element in it is. Reading it while declaring
  // marks the pass as not replayable.
  gfx::State stateWithin(int32_t node);

  // Steps of End, in the order End runs them.
  void checkHits();
  void detachHidden();
  void applyRecipes();
  // The first and the third in one walk, when there is nothing to detach.
  void checkHitsAndApplyRecipes();
  // One node's check and recipe (a themed node's).
  void checkHit(const Node& n) const;
  void applyRecipe(Node& n);
  void resolveTables();
  void resolveDialogFocus();
  void measure(Axis axis);
  template <bool Keep>
  void measureNodes(Axis axis);
  template <bool Keep>
  void measureWalk(Axis axis);
  void prepareKeptMeasures();
  void carryMovedRows();
  // Where each kind of record of a row starts now (keptRow's spans).
  std::array<int32_t, kRowSpans> rowSpans() const {
    const auto n = [](size_t v) { return static_cast<int32_t>(v); };
    return {n(Nodes.size()),    n(Exts.size()),   n(Flexes.size()), n(Texts.size()),
            n(IconList.size()), n(Images.size()), n(States.size())};
  }
  // A list's row begins with the next node (openRow answers where each
  // kind of record stands) and ends at closeRow, after everything its
  // declaration gave its nodes; a row of kCarriedRowNodes or more is
  // recorded (a row holding rows is recorded after them).
  std::array<int32_t, kRowSpans> openRow() const { return rowSpans(); }
  void closeRow(const void* list, int32_t key, const std::array<int32_t, kRowSpans>& at) {
    if (static_cast<int32_t>(Nodes.size()) - at[0] < kCarriedRowNodes) return;
    keptRow& r = rowsNow.emplace_back();
    r.list = list;
    r.key = key;
    r.at = at;
    const std::array<int32_t, kRowSpans> end = rowSpans();
    for (size_t k = 0; k < kRowSpans; ++k) r.count[k] = end[k] - at[k];
  }
  void solve(int32_t node, Axis axis);
  // Places the subtree below node on axis as the last layout placed it,
  // when it may (solvedRects): false leaves it to solve.
  bool solveAsLast(int32_t node, Axis axis);
  void placePopup(int32_t popup, Axis axis);
  void placeSticky(bool popups);

  // Steps of layout (layout.cpp). Nodes by index; the run of siblings from
  // first up to stop (-1: the end of the list).
  void measureLeaf(int32_t node);
  void measureLeafIn(int32_t node);
  void measureContainer(int32_t node, Axis axis);
  void measureBaseline(int32_t node);
  float childBaseline(int32_t parent, int32_t child);
  void solveAcross(int32_t parent, int32_t first, int32_t stop, Axis axis, float start,
                   float available);
  void solveFlow(int32_t parent, int32_t first, int32_t stop, Axis axis, float start,
                 float available);
  float crossSize(int32_t node, Axis axis, Align a, float space, float maximum);
  float maxOn(int32_t node, Axis axis, float available);
  // Moves every descendant of node by delta, not node itself.
  void shiftSubtree(int32_t node, Axis axis, float delta);
  void solveAbsolute(int32_t container, Axis axis);
  void placeSplitRatios(int32_t node, Axis axis, float available);
  void breakLines(int32_t flow, float available);
  void solveFlowLines(int32_t flow, Axis axis, float start, float available);
  void measureFlowLines(int32_t flow);
  int32_t placeGrid(int32_t grid, int32_t columns);
  int32_t gridRows(int32_t grid);
  void measureGrid(int32_t grid, Axis axis);
  void solveGrid(int32_t grid, Axis axis, float start, float available);
  void measureCustom(int32_t node, Axis axis);
  void solveCustom(int32_t node, Axis axis, float start, float available);
  // Appends the lines of wrapping text node to Lines.
  void wrapText(int32_t node);
  void reportScrolls();
  // Forgets the scroll states this pass did not declare.
  void sweepScrolls();

  // ---- Scroll areas (scroll.cpp) ----

  // Offers a wheel or touch event to the areas under its point, innermost
  // first, within the tree of root (-1: any root): the first that can move
  // in the event's direction takes it, so a nested area at its limit passes
  // it on. While the canvas traps focus only areas painted in the trap
  // count. Answers the result and whether the search stopped at an area that
  // scrolls by its own means (Extra::scrollManual).
  std::pair<gfx::EventResult, bool> wheelArea(int32_t root, const gfx::ScrollEvent& e);
  // The topmost panel root (dialog, alert dialog, popover, drawer) whose
  // rectangle holds the point (right and bottom exclusive); -1 when none.
  int32_t wheelPanel(float x, float y) const;
  // The pointer on one shown bar of state's area, called by the bar painter
  // once per bar per pass with the pass's geometry: a press on the thumb
  // drags it at the grabbed distance, a press on the track pages toward the
  // pointer until the thumb reaches it or the bar is released.
  void DragScrollbar(ScrollState* state, gfx::ID bar, bool vertical, const ScrollAreaGeometry& g);

  // ---- Splitters (splitter.cpp) ----

  // The limits of a splitter node's first pane from the laid-out panes.
  splitRange splitLimits(int32_t node) const;
  // The splitter painter's step: the drag of the bar by the pointer, the
  // bar itself, and its hit region.
  void PaintSplitter(Node& node);
  void reportSplitters();
  void holdGlidedRows();
  void paint();
  void trim();
  // Steps of paint.
  void prepareCull();
  void carryCull(size_t i);
  void PaintChild(int32_t node);
  void ellipsisFor(int32_t popup);

  // ---- Node painting (paint.cpp) ----

  // Whether node i and its subtree lie wholly outside the current clip and
  // may be skipped.
  bool culled(int32_t i) const;
  void paintWithEllipsisTip(int32_t i);
  // Paints node i and its subtree: focus scope and layer, text area,
  // motions, the look (shadow, fill, gradient, border, ring), regions, the
  // content by kind, draw hooks and children, scrollbars and focus groups.
  // Everything pushed on the canvas or the frame is undone on every way out.
  void paintElement(int32_t i);
  void paintSubtree(int32_t i);
  void markMoved();
  bool repeatMoved(int32_t i, paintedSubtree& p);
  void movePainted(int32_t root, const gfx::PaintStamp& was, const gfx::PaintStamp& now,
                   gfx::Point by);
  void preparePainted();
  bool disabledAbove(int32_t i) const;
  void refreshPainted(int32_t root, uint32_t was, uint32_t now);
  // paintElement's steps for a node with (Own) or without a side record of
  // its own when its painting starts: without one, the steps that read the
  // record's features are left out when compiled.
  template <bool Own>
  void paintNode(int32_t i);
  // paintNode of a plain box or text (paint.cpp's plainNode), and the steps
  // it shares with paintNode: the look's shadow, fill, gradient and border,
  // and the children in order with the clips below stuck ones.
  void paintPlain(int32_t i);
  void paintFill(Node& node, gfx::Rect surface, const resolved& look);
  void paintChildren(int32_t i);
  // The content of a node by kind, in rectangle r.
  void paintControl(Node& node, gfx::Rect r);
  void paintText(Node& node);
  void paintLabel(Node& node, std::string_view text, const gfx::TextStyle& style,
                  gfx::Alignment alignment, gfx::Rect box);
  void paintStrike(std::string_view text, const gfx::TextStyle& style, gfx::Alignment alignment,
                   gfx::Rect box);
  // Sets the ellipsis-tooltip state; answers the previous one.
  ellipsisState setEllipsis(bool on, uint8_t side);
  // The ellipsis-tooltip state in force at node i (for a popup root).
  ellipsisState ellipsisAt(int32_t i) const;
  // The node a popup root was declared under; -1 for one that is not.
  int32_t popupParent(int32_t popup) const;
  void restoreHoverHints(gfx::Scope owner, uint8_t side);
  // The node or one of its ancestors is disabled.
  bool Disabled(const Node& node) const;
  // The interaction state of a node: the canvas's states of its identity and
  // the states its flags carry.
  gfx::State StateOf(const Node& node);
  // Fills the frame's draw context for node and calls fn with it.
  void runDraw(Node& node, const drawCallback& fn);
  void PaintCaptionView(gfx::Rect r, const ControlView* view);

  // ---- Recipes and looks (recipe.cpp) ----

  // The theme a control is styled with: the frame's (as it was outside the
  // translucent elements being painted), or the node's own copied into the
  // frame's scratch theme (valid until the next call).
  const gfx::Theme* RecipeTheme(const Node& node);
  gfx::Theme OwnTheme(const Node& node) const;
  // The palette outside the translucent elements being painted, and its
  // generation: what controls' looks are worked out from.
  const gfx::Theme& unfadedPalette() const;
  uint64_t unfadedGeneration() const;
  void applyButtonRecipe(Node& node);
  // The radius of a themed switch without one of its own on a surface with
  // no height: half the switch's height, the theme's when it has none of its
  // own (paint gives one on a surface half the surface's height).
  float switchRadius(const Node& n);
  // Points a node that still shares a default flex record at a shared copy
  // of it with padding right and left on its sides; false when every slot
  // of the pass holds another one (the caller then gives it its own).
  bool sharePadded(Node& node, float right, float left);
  void buttonTextDefaults(const Node& node, float size, float weight, float lineHeight);
  void themedDefaults(Node& node, const base::Extra& extra, resolved& look);
  void themedButtonDefaults(Node& node, const base::Extra& extra, resolved& look,
                            const style::ButtonLook& button, const gfx::Theme& theme);
  // The rectangle inside a node's border and padding.
  gfx::Rect ContentRect(const Node& node) const;
  // The look of a node for this paint.
  resolved resolve(Node& node, const base::Extra& extra);
  void paintRing(const resolved& look, gfx::Rect r, float radius);
  void paintGradient(const Node& node, const base::Extra& extra);

  gfx::Canvas* Surface = nullptr;
  // Read as a theme; assigning a whole theme is the one way to change it,
  // and moves its generation (palette.h).
  ThemeSlot Palette;
  // The hit options of the node being painted (rich options only; brief
  // ones go to the canvas as they are).
  gfx::HitOptions hitScratch;
  const Styles* styles = nullptr;
  style::ButtonLook buttonPainted;
  gfx::Color selectForeground, selectChevron;
  style::CheckboxLook checkboxPainted;
  style::SwitchLook switchPainted;
  float switchProgress = 0;  // the thumb's progress switchPainted was worked out at
  // The surface the switch hook of the ui package worked out for the switch
  // at node index switchSurfaceOf just before its painter runs, taken (and
  // cleared to -1) by that painter so that it is not worked out twice.
  gfx::Rect switchSurface;
  int32_t switchSurfaceOf = -1;
  gfx::Color inherited;
  bool hasInherited = false;
  gfx::FrameList<Node> Nodes;
  // The last child of each node that has one, by node index (read only
  // while its First is not -1): declaring appends through it, and no walk
  // reads it, so it is not in the node.
  std::vector<int32_t> lasts;
  int32_t LastChild(int32_t i) const {
    const Node& n = Nodes[static_cast<size_t>(i)];
    return n.First == -1 ? -1 : lasts[static_cast<size_t>(i)];
  }
  void setLastChild(int32_t i, int32_t last) {
    if (last != -1) lasts[static_cast<size_t>(i)] = last;
  }
  void growLasts();
  std::vector<nodeWork> Work;  // by node index; layout fills it
  gfx::FrameList<FieldAddons> addons;
  gfx::FrameList<gfx::Bitmap> Images;
  gfx::FrameList<base::Extra> Exts;
  gfx::FrameList<nodeFlex> Flexes;
  gfx::FrameList<nodeText> Texts;
  gfx::FrameList<extraRich> Riches;
  gfx::FrameList<extraRare> Rares;
  // The icons of the pass's icon nodes (Frame::Icon): a node's is at its
  // text record's Aux (from 1), so that an icon takes no rich record. An
  // icon node without one has its rich record's icon.
  std::vector<gfx::Icon> IconList;
  const gfx::Icon& IconOf(const Node& node) const {
    if (node.Kind == Kind::kIcon) {
      const int32_t at = TextOf(node).Aux;
      if (at > 0 && static_cast<size_t>(at) < IconList.size()) {
        return IconList[static_cast<size_t>(at)];
      }
    }
    return RichOf(node).icon;
  }
  std::vector<int32_t> Floats;
  std::vector<popupFromEntry> popupFrom;
  std::vector<int32_t> hidden;
  gfx::FrameList<stateLooks> States;
  gfx::FrameList<stateMore> StateMores;  // index 0: the zero record
  gfx::FrameList<drawHooks> Draws;
  int memoDepth = 0;
  std::vector<cullEntry> cull;
  int32_t noCull = 0;
  bool reusing = false;
  // The subtrees of the last paint (paintedSubtree), by node: the index of
  // node i's entry in `painted`, or -1; made again by every new pass's paint.
  std::vector<int32_t> paintedAt;
  std::vector<paintedSubtree> painted;
  size_t paintedUsed = 0;  // the entries of `painted` in use
  const gfx::Canvas* paintedOn = nullptr;  // the canvas they were painted on
  // A new pass takes again the subtrees declared and laid out as in the
  // last pass (kPaintedAsLast among keptMarks): each node's rectangle of
  // the last paint, and the palette generation each paint began with.
  std::vector<gfx::Rect> paintedRects;
  // Every node's rectangle as the last layout left it, by node index, for a
  // subtree declared throughout as in that pass and placed where it was
  // then, whose nodes solve would place as they were (solveAsLast);
  // solvedPass is the kept measures' pass of that layout, 0 none.
  std::vector<gfx::Rect> solvedRects;
  uint32_t solvedPass = 0;
  bool solveKeptOn = false;  // this layout may place subtrees as the last one did
  uint32_t placedAsLast = 0;  // subtrees this layout placed so (tests read it)
  uint64_t paintPalette = 0, paintPaletteLast = 0;
  bool passRepeats = false;  // this paint is a new pass's that may take subtrees again
  uint32_t impure = 0;      // nodes painted whose subtrees may not be repeated
  uint32_t repeated = 0;    // subtrees this paint took again (tests read it)
  uint32_t repeatedAlone = 0;  // of those, controls without children
  uint32_t repeatedMoved = 0;  // of those, subtrees taken again where they moved to
  // A pass that carried rows (carryMovedRows) also finds the subtrees laid
  // out as in the last paint but moved, each node by the same offset: node
  // i's subtree is one when movedMarks[i] holds kMovedAsLast, moved by
  // movedBy[i]; its records may be taken again moved by that much
  // (paintSubtree). Kept for their storage.
  std::vector<uint8_t> movedMarks;
  std::vector<gfx::Point> movedBy;
  std::vector<std::array<int32_t, 2>> movedRuns;  // markMoved's runs of rows, kept for their storage
  bool passMoves = false;
  gfx::PaintStamp movedFrom;  // repeatMoved's subtree's stamp before it moved
  bool repeatOff = false;   // paint every subtree (tests compare with it)
  Page* page = nullptr;
  // The page's "a name is pending for the next node" flag while the page
  // runs a pass of this frame; null otherwise (Add reads it).
  const bool* namePending = nullptr;
  // The node count the pending name was set at, beside namePending: a name
  // pending for the node being added is not stale, and costs Add no call.
  const uint32_t* namePendingAt = nullptr;
  // The node count a pending name was set at while one is pending, else
  // the largest count: Add compares it alone (Ctx::pend sets it, and every
  // step that takes or drops the pending name clears it).
  uint32_t nameStaleAfter = UINT32_MAX;
  bool tooltips = false;
  std::shared_ptr<void> tooltip;
  // The tooltip painter's one value slot, kept from pass to pass.
  const std::shared_ptr<void>& GetTooltip() const { return tooltip; }
  void SetTooltipValue(std::shared_ptr<void> value) { tooltip = std::move(value); }
  // The side (0 above, 1 right, 2 below, 3 left) of the first element with
  // that identity whose side is set; else 2.
  uint8_t TooltipSideOf(gfx::ID id) const;
  // The tooltip texts and sides of the pass, one entry per node that set
  // either (kFlagTooltip marks it), in the order they were first set; valid
  // until the next pass begins. TipsSorted: by node index.
  gfx::FrameList<tooltipDecl> Tips;
  // The bytes of the entries' texts, kept from pass to pass (Begin starts
  // it afresh, every entry's text emptied, once the texts copied since
  // outgrow what the entries hold); tipCopied: the bytes copied since.
  TextArena tipBytes;
  size_t tipCopied = 0;
  // Whether every tooltip of this pass is its element's of the last pass
  // (text and side, the same element in the same entry); the entries of
  // the last pass. A new pass takes no element with a tooltip again from
  // the canvas while it is false.
  bool tipsMoved = true;
  size_t tipsLast = 0;
  // Sets the entry's text: compared with the one it held, copied into
  // tipBytes only when it differs.
  void SetTipText(tooltipDecl& t, std::string_view text) {
    if (!t.Holds(text)) setTipTextSlow(t, text);
  }
  void setTipTextSlow(tooltipDecl& t, std::string_view text);
  void compactTips();
  bool TipsSorted = true;
  mutable size_t tipNext = 0;  // where TipOf looks first
  bool TipSides = false;       // an entry of the pass has its side set
  // Node i's entry, made on first use.
  tooltipDecl& TipAt(int32_t i);
  // The node's entry; null when it has none.
  const tooltipDecl* TipOf(const Node& node) const;
  // The node's tooltip text; empty when it has none.
  std::string_view TooltipOf(const Node& node) const {
    if (!(node.Flags & kFlagTooltip)) return {};
    // Paint meets the entries mostly in their order: the one after the
    // last found, without a call.
    if (TipsSorted && tipNext < Tips.size() && Tips[tipNext].Node == IndexOf(node))
      return Tips[tipNext++].Text;
    const tooltipDecl* t = TipOf(node);
    return t != nullptr ? t->Text : std::string_view{};
  }
  // Whether an element of that identity was declared with a tooltip text.
  bool DeclaresTooltip(gfx::ID id) const;
  DrawContext drawContext;
  Ctx* pickerCtx = nullptr;
  std::vector<GradientFill> Gradients;
  gfx::FrameList<gfx::GradientStop> Stops;
  std::vector<gfx::GradientStop> paintStops;
  float Opacity = 1;
  ellipsisState ellipsis;
  bool ellipsisSet = false;
  uint16_t popupLayer = 0;
  size_t nativeMark = 0;
  // The pass's binds, each naming its node. A node's bind is the last one
  // naming it (BindOf): the declarers bind the node they have just made,
  // so the list mostly ascends by node and is searched as it is; else
  // through bindIndex, a copy sorted by node made when first asked.
  gfx::FrameList<bindDecl> Binds;
  // Index + 1 into Binds of the node's bind; 0 none.
  int32_t BindOf(int32_t node) {
    if (Binds.empty()) return 0;
    if (bindsSeen != Binds.size()) noteBinds();
    if (!bindsAscend) return bindOfUnordered(node);
    // Mostly asked of a node just declared: at or past the last bound one.
    if (const int32_t last = Binds.back().node; node >= last) {
      return node == last ? static_cast<int32_t>(Binds.size()) : 0;
    }
    const auto it = std::lower_bound(Binds.begin(), Binds.end(), node,
                                     [](const bindDecl& b, int32_t v) { return b.node < v; });
    return it != Binds.end() && it->node == node ? static_cast<int32_t>(it - Binds.begin()) + 1 : 0;
  }
  // The bound nodes in ascending order, each with its bind (index + 1).
  std::span<const std::pair<int32_t, int32_t>> boundNodes();
  void noteBinds();
  int32_t bindOfUnordered(int32_t node);
  void resetBinds() {
    Binds.clear();
    bindsSeen = 0;
    bindsAscend = true;
    bindIndexFor = 0;
    bindIndex.clear();
  }
  size_t bindsSeen = 0;     // the entries of Binds noteBinds has looked at
  bool bindsAscend = true;  // those ascend strictly by node
  size_t bindIndexFor = 0;  // the length of Binds bindIndex was made for; 0 none
  std::vector<std::pair<int32_t, int32_t>> bindIndex;  // (node, bind), one per node
  std::function<void(Frame&, int32_t, Node&)> paintPopoverFn;
  std::function<void(Frame&, int32_t, FocusAxis, const gfx::Mark&)> groupFn;
  std::function<void(Frame&, Node&)> paintDrawerFn;
  std::function<void(Frame&, Node&, const InputSnapshot&, FieldAddons*)> PaintAddonsFn;
  std::function<void(Frame&)> paintTooltipFn;
  std::function<void(Frame&, Node&, ScrollState*)> paintBarsFn;
  std::function<void(Frame&, Node&, gfx::Rect)> paintSwatchFn;
  std::function<void(Frame&, Node&)> paintPickerFn;
  std::function<bindDecl*(Frame&, int32_t)> settleFn;  // -1: every bind
  std::function<void(Frame&, Node&, gfx::Rect)> captionFn;
  std::function<bool(Frame&, int32_t, bool)> memoFn;
  std::vector<std::string_view> Lines;  // views into the text arena
  std::vector<highlightSpan> highlights;
  std::function<void(Frame&, Node&, std::string_view, gfx::Rect, const gfx::TextStyle&,
                     gfx::Alignment)>
      paintHighlightFn;
  // Selectable text areas of the pass (selecttext.h): an Extra's textArea
  // is an index + 1 into textAreas; area is the one being painted.
  std::vector<TextSelectionState*> textAreas;
  TextSelectionState* area = nullptr;
  int32_t areaSkip = 0;
  int64_t lineAt = 0;  // where the next line of the text being recorded is searched
  std::vector<gfx::TextSpan> selectionSpans;
  std::unique_ptr<Widgets> controls;  // made on first use (WidgetsOf)
  // The wrap cache, by position; entries never move while a pass runs
  // (Lines view their texts).
  std::deque<gfx::EllipsisCache> Ellipses;
  std::deque<WrapEntry> Wraps;
  size_t wrapCursor = 0;
  uint32_t wrapFonts = 0;  // the canvas's font generation, read once a pass
  const gfx::TextEngine* wrapEngine = nullptr;  // and its engine
  // The measure cache of single-line texts, by position (measureLeafIn).
  std::vector<measureEntry> Measures;
  size_t measureCursor = 0;
  size_t measureTexts = 0;  // the pass's texts, measured or kept: Measures' bound
  textMeasurer measuredBy;
  uint32_t measureEpoch = 0;
  frameTails tails;
  frameScratch scratch;
  LayoutContext layoutCtx;
  baselineMemo lastBaseline;
  // The measures of the last pass by node, and this pass's marks of each
  // node (kept, or a child whose measure is not the last pass's), under
  // what every measure depends on besides the declaration (keptMeasureKey).
  std::vector<keptMeasureEntry> keptMeasures;
  // Node i's entry is keptMeasures[keptSlots[i]], so that a row's entries
  // move to its new indexes as their slots (carryMovedRows); the same for
  // the side records and state looks below. Each is a permutation.
  std::vector<int32_t> keptSlots, keptExtSlots, keptStateSlots;
  // The plain side records and their state looks as the measures that
  // last declared them differently kept them, by index (a node's indexes
  // are part of its compared bytes).
  std::vector<base::Extra> keptExts;
  // The rare records of the side records kept so, by their own index (a
  // side record's index of its rare record is part of its compared bytes).
  std::vector<extraRare> keptRares;
  std::vector<stateMore> keptMores;  // the same for the state looks' other looks
  std::vector<stateLooks> keptStates;
  // The icons and pictures of the last measure, by index (a node's index
  // is part of its text record): what an icon's or image's paint reads.
  struct keptPicture {
    const void* pixels = nullptr;
    int width = 0, height = 0, stride = 0;
    uint64_t id = 0;
    uint32_t version = 0;
    bool operator==(const keptPicture&) const = default;
  };
  std::vector<gfx::Icon> keptIcons;
  std::vector<keptPicture> keptPictures;
  std::vector<uint8_t> keptMarks;
  // The list rows of this pass, and of the pass the kept measures are of.
  std::vector<keptRow> rowsNow, rowsLast;
  // The kept measures' pass of the last paint's pass (paintedRects,
  // paintedAt and cull are by its node indexes); 0 none.
  uint32_t paintedPass = 0;
  uint32_t carried = 0;  // nodes whose kept state moved with their row this pass (tests read it)
  bool rowsScrolled = false;  // a list laid out its rows at another scroll offset this pass
  // carryMovedRows's scratch, kept for its storage.
  struct {
    std::vector<int32_t> from, match;
    std::vector<uint8_t> taken;
    std::vector<std::array<int32_t, 4>> regions;
    std::vector<gfx::Rect> rects;
    std::vector<int32_t> slots;
    std::vector<cullEntry> cull;
    std::vector<gfx::Icon> icons;
    std::vector<keptPicture> pictures;
  } carry;
  uint32_t keptPass = 0;
  bool keptValid = false;  // this pass's key is the last pass's
  bool keptOn = false;     // this pass keeps measures (a page small enough)
  bool keptMeasured = false;  // this pass measured with keptOn (its keptMarks are its own)
  keptMeasureEntry keptScratch;  // what a pass that keeps none reads instead
  struct {
    gfx::Theme theme;
    float scale = 0;
    uint32_t epoch = 0;
    uint32_t measurers = 0;
    const gfx::Canvas* canvas = nullptr;
    float (*baselineHook)(Frame&, Node&) = nullptr;
    bool sameHook = false;  // this pass's hook is the last pass's
    bool set = false;
  } keptKey;
  std::array<paddedFlex, kSharedFlexSlots> paddedFlexes{};
  int32_t paddedFlexCount = 0;
  // The shared text record Hit made last for a node without one (0 none,
  // or once TextAt gave it to its only holder): a node without a text
  // record given Hit with the same label shares it instead of making its
  // own (most rows of a list are given one label). sharedHolders counts
  // its nodes.
  int32_t sharedHitText = 0;
  uint32_t sharedHolders = 0;
  // What End's walk of the hit checks and recipes (checkHitsAndApplyRecipes)
  // needs to know to leave it out: the nodes with nothing for it, made by
  // the page's rows, columns and grids (Page::container), its keyed rows
  // whose records wait (Page::keyedMake) and its switches (no declarer
  // themes the containers; a switch has no recipe), and whether Hit was
  // given to a node without a size, which the check reads. The walk is
  // left out when every node but the root is such a node and the root
  // asks for nothing. A frame without a page counts none.
  uint32_t plainNodes = 0;
  bool unsizedHit = false;
  // Its label's length and words as detail::labelWords (box.h) gives them,
  // set with sharedHitText: Hit compares a label with them in place.
  uint32_t sharedHitLen = 0;
  uint64_t sharedHitWords[2] = {0, 0};
  scrollStore Scrolls;
  int32_t Parent = -1;
  gfx::Rect bounds;
  uint32_t gen = 0;
  bool shiftedX = false;
  bool done = false;
  bool fitted = false;  // the first pass's node lists have their storage fitted (trim)
  TextArena strings;
  // The themed looks of the pass under the palette's generation
  // (themedDefaults, applyRecipes). The look hooks are functions of
  // the theme, the node's variant and the state, so a look is kept by those;
  // a node with a recipe or a theme of its own is always asked.
  struct themedLooks {
    LookCache<style::ButtonLook, 32> button;  // buttons, badges, toggles, tabs
    LookCache<style::SwitchLook, 16> toggle;  // switches
    LookCache<style::CheckboxLook, 16> checkbox;
    LookCache<SelectLook, 16> select;
    LookCache<style::TextEntryLook, 16> entry;
  } looks;

 private:
  friend class View;
  // Takes every list and store of the other frame (generation wrap).
  Frame(Frame&&) = default;
  void begin(gfx::Canvas* canvas, gfx::Rect area, const gfx::Theme& theme);
};

// The window's frame holder: one Frame, replaced only when its generation
// would wrap.
class View {
 public:
  // Starts a pass: the frame of this pass, its root node 0 the size of the
  // bounds. The canvas may be null.
  base::Frame* Begin(gfx::Canvas* canvas, float x, float y, float w, float h, gfx::Theme theme);

  std::unique_ptr<base::Frame> Frame;

 private:
  // Frames replaced at a generation wrap stay alive at generation 0, so that
  // their handles fail their check instead of reaching freed memory.
  std::vector<std::unique_ptr<base::Frame>> retired_;
};

// The caption painter of switches and checks, and the settling of binds;
// until those are in, they do nothing.
void paintCaption(Frame& f, Node& node, gfx::Rect rect);
bindDecl* settleAt(Frame& f, int32_t bind);
// Box::Clicked of node i without settling its bind first: what the bind's
// settling asks.
bool clickedUnsettled(Frame& f, int32_t i);

// The frame's composite-control lists, made empty on first use.
Widgets& WidgetsOf(Frame& f);
// The Widgets steps of Begin and of trim.
void resetControls(Frame& f);
void trimControls(Frame& f);

// The capacity rule of the arena's lists: storage above 4096 elements or
// 64 KiB, and above four times the length, moves to storage of max(64,
// 2 x length) when that halves it at least.
template <class T>
void trimFlexCapacity(std::vector<T>& v) {
  const size_t c = v.capacity();
  if (c <= 4096 && c * sizeof(T) <= 65536) return;
  if (4 * v.size() >= c) return;
  const size_t target = std::max<size_t>(64, 2 * v.size());
  if (c < 2 * target) return;
  std::vector<T> fresh;
  fresh.reserve(target);
  for (auto& e : v) fresh.push_back(std::move(e));
  v.swap(fresh);
}
template <class T>
void trimFlexCapacity(gfx::FrameList<T>& list) {
  list.ShrinkFlexCapacity();
}

inline bool HasOwnTheme(const Frame& f, const Node& node) {
  // The kinds the page runtime paints itself are drawn in the page's theme.
  const auto kind = static_cast<size_t>(node.Kind);
  if (kind < kKinds && (detail::kEngineKinds >> kind & 1) != 0) return false;
  const float size = f.TextOf(node).FontSize;
  if (node.Kind == Kind::kInput || node.Kind == Kind::kTextarea) return size > 0;
  return size > 0 || (node.Flags & kFlagRadiusSet) != 0;
}

// Declaring is the hot path of a pass: Add stays inline, its rare steps out
// of line.
inline int32_t Frame::Add(base::Kind kind) { return Add(kind, kTemplateNode.Dir); }

inline int32_t Frame::Add(base::Kind kind, Direction dir) {
  if (done) [[unlikely]] addAfterEnd();
  const auto n = static_cast<int32_t>(Nodes.size());
  if (nameStaleAfter < static_cast<uint32_t>(n)) [[unlikely]]
    dropStaleName(n);
  Node& node = Nodes.Next();
  node = kTemplateNode;
  node.Kind = kind;
  node.Dir = dir;  // with the template's other bits, before the stores below
  node.Parent = Parent;
  if (Parent >= 0) {
    const auto p = static_cast<size_t>(Parent);
    if (p >= lasts.size()) [[unlikely]]
      growLasts();
    linkLast(p, n);
  }
  return n;
}

inline int32_t Frame::addIn(base::Kind kind) {
  const size_t n = Nodes.size();
  const auto i = static_cast<int32_t>(n);
  const auto p = static_cast<size_t>(Parent);
  Nodes.RegainChecked(n + 1);
  Node& node = Nodes[n];
  node = kTemplateNode;
  node.Kind = kind;
  node.Parent = Parent;
  linkLast(p, i);
  return i;
}

// lasts[p] counts only once p has a first child.
inline void Frame::linkLast(size_t p, int32_t i) {
  Node& parent = Nodes[p];
  if (parent.First == -1) {
    parent.First = i;
  } else {
    Nodes[static_cast<size_t>(lasts[p])].Next = i;
  }
  lasts[p] = i;
}

// Inline: most elements with a label or a text make their record here.
inline int32_t Frame::newText(Node& n) {
  n.Txt = static_cast<int32_t>(Texts.size());
  // Copied from a constant: assigning a temporary builds it first.
  static constexpr nodeText kNoText{};
  Texts.Next() = kNoText;
  return n.Txt;
}

}  // namespace nodra::base

// A node's text formats as the text.
template <>
struct fmt::formatter<nodra::base::textView> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(const nodra::base::textView& t,
                                       fmt::format_context& ctx) const;
};

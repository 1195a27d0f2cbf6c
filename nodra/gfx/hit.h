// Hit regions and accessibility records: what a painter records next to its
// drawing for every element that can be pointed at, focused, read by
// assistive tools or that stops the pointer.
//
// The canvas keeps the regions of a frame in paint order (Canvas::Hits) with
// two side lists that the regions index 1-based: text geometry of editable
// regions (HitText) and position-dependent cursor callbacks (CursorImageFunc).
// The window runtime reads them after the pass and before the next Reset.
//
// References in these records (cursor images, selections, placements,
// callbacks) are shared; the canvas lets go of them when it trims its lists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nodra/gfx/cursor.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/text_style.h"

namespace nodra::gfx {

// Accessibility role. Values from 24 up are valid and read as "region".
enum class Role : uint8_t {
  kRegion = 0,
  kButton = 1,
  kLink = 2,
  kCheckbox = 3,
  kRadio = 4,
  kTab = 5,
  kMenuItem = 6,
  kCombobox = 7,
  kSwitch = 8,
  kTextField = 9,
  kSlider = 10,
  kTerminal = 11,
  kGroup = 12,
  kMenu = 13,
  kMenuBar = 14,
  kListbox = 15,
  kOption = 16,
  kGrid = 17,
  kGridCell = 18,
  kHeading = 19,
  kStatus = 20,
  kSeparator = 21,
  kProgressBar = 22,
  kColumnHeader = 23,
};

// The role's text, as the accessibility layer names it ("button"); 0 and
// every value from 24 read "region".
std::string_view String(Role role);

struct ValueRange {
  double Now = 0;
  double Min = 0;
  double Max = 0;
  double Step = 0;
  bool Set = false;  // the range is meaningful
  bool operator==(const ValueRange&) const = default;
};

// Selected text exposed to assistive tools; owned by the painter that made it.
struct TextSelection {
  std::string Text;
  std::vector<Rect> Bounds;  // the rectangles the selection covers
};

// Live-region politeness, handed on as its number.
enum class LiveRegion : uint8_t { kOff = 0, kPolite = 1, kAssertive = 2 };

// Sort state of a column header.
enum class SortDirection : uint8_t { kNone = 0, kAscending = 1, kDescending = 2 };

// Pointer shape over a region; values above kCustomImage mean the default.
enum class PointerCursor : uint8_t {
  kArrow = 0,
  kText = 1,
  kHand = 2,
  kCrosshair = 3,
  kWait = 4,
  kResizeLeftRight = 5,
  kResizeUpDown = 6,
  kResizeDiagonalDown = 7,  // top-left to bottom-right
  kResizeDiagonalUp = 8,    // top-right to bottom-left
  kNotAllowed = 9,
  kGrabbing = 10,
  kPlatform = 11,     // a cursor that the platform backend makes itself
  kCustomImage = 12,  // the region's CursorImage or its CursorImageAt result
};

// Picks a cursor image for a pointer position (logical pixels, window
// coordinates); null for none.
using CursorImageFunc = std::function<std::shared_ptr<const CursorImage>(Point)>;

// Caret and offset geometry that an editable region may supply.
class TextPlacement {
 public:
  virtual ~TextPlacement() = default;
  // The caret box, or false when there is none.
  virtual std::pair<Rect, bool> CaretBounds() const = 0;
  // The UTF-8 byte offset at a point, or false.
  virtual std::pair<int64_t, bool> OffsetAt(Point p) const = 0;
};

struct HitBrief;

// What a caller passes to Canvas::HitWithOptions. All fields zero is the
// plain region (a focusable button).
struct HitOptions {
  gfx::Role Role = gfx::Role::kRegion;
  PointerCursor Cursor = PointerCursor::kArrow;
  std::shared_ptr<const gfx::CursorImage> CursorImage;
  CursorImageFunc CursorImageAt;
  std::string Value;
  // A value lent for the call in place of Value (which then stays empty),
  // under a revision that names its text (text::Editor::Revision): a region
  // recorded again over a slot that holds the same revision keeps the slot's
  // value without reading or comparing the text. 0: none.
  std::string_view LentValue;
  uint64_t ValueRevision = 0;
  std::shared_ptr<const gfx::TextSelection> TextSelection;
  std::string Hint;
  bool Disabled = false;
  bool FocusableWhenDisabled = false;
  bool SecondaryWhenDisabled = false;
  bool Checked = false;
  bool Mixed = false;
  bool Selected = false;
  bool MultiSelectable = false;
  SortDirection Sort = SortDirection::kNone;
  bool Expanded = false;
  bool Expandable = false;
  bool Multiline = false;
  bool ReadOnly = false;
  bool Invalid = false;
  bool Secure = false;
  std::string Description;
  uint8_t Level = 0;  // heading level
  int32_t PosInSet = 0;
  int32_t SetSize = 0;
  LiveRegion Live = LiveRegion::kOff;
  ValueRange Range;
  bool SkipFocus = false;
  bool SkipTab = false;
  bool Backdrop = false;
  bool TakesEdge = false;
  bool PassSecondary = false;
  bool PassPrimary = false;
  bool label = false;  // set only by Canvas::HitLabel
  bool Presentational = false;
  bool Autofocus = false;
  Rect TextBounds;
  float TextSize = 0;
  float TextWeight = 0;
  Color TextColor;
  Alignment TextAlignment = Alignment::kLeft;
  float TextScroll = 0;
  bool HideNativeOverlays = false;
  bool NavigationKeys = false;
  bool TypeAhead = false;
  std::shared_ptr<const TextPlacement> Placement;

  // True when every field holds its zero value.
  bool IsZero() const;
  // True when every field but Role holds its zero value.
  bool IsPlain() const;
  // Gives every field its zero value in place: the strings keep their
  // storage, and the shared records and the callback are let go. Cheaper
  // than assigning a zero record, which copies each string, shared record
  // and callback.
  void Clear();

  // True when nothing is set outside what a HitBrief holds (the texts,
  // shared records, callback, range, lent value and text geometry are zero).
  bool Brief() const;
  // The fields of these options that a HitBrief holds, whatever else is set.
  HitBrief BriefPart() const;
};

// The options most regions set (a role, a state or two, a cursor, a place
// in a set), as plain values in 16 bytes: what a list row or an action
// button declares is kept and handed to the canvas as one small copy, not as
// a HitOptions (Canvas::HitWithBrief). Each flag is the HitOptions field of
// the same name.
struct HitBrief {
  enum : uint32_t {
    kDisabled = 1u << 0,
    kFocusableWhenDisabled = 1u << 1,
    kSecondaryWhenDisabled = 1u << 2,
    kChecked = 1u << 3,
    kMixed = 1u << 4,
    kSelected = 1u << 5,
    kMultiSelectable = 1u << 6,
    kExpanded = 1u << 7,
    kExpandable = 1u << 8,
    kMultiline = 1u << 9,
    kReadOnly = 1u << 10,
    kInvalid = 1u << 11,
    kSecure = 1u << 12,
    kSkipFocus = 1u << 13,
    kSkipTab = 1u << 14,
    kBackdrop = 1u << 15,
    kTakesEdge = 1u << 16,
    kPassSecondary = 1u << 17,
    kPassPrimary = 1u << 18,
    kLabel = 1u << 19,
    kPresentational = 1u << 20,
    kAutofocus = 1u << 21,
    kHideNativeOverlays = 1u << 22,
    kNavigationKeys = 1u << 23,
    kTypeAhead = 1u << 24,
  };
  gfx::Role Role = gfx::Role::kRegion;
  PointerCursor Cursor = PointerCursor::kArrow;
  SortDirection Sort = SortDirection::kNone;
  uint8_t Level = 0;
  uint32_t Flags = 0;
  int32_t PosInSet = 0;
  int32_t SetSize = 0;
  LiveRegion Live = LiveRegion::kOff;

  bool Has(uint32_t flag) const { return (Flags & flag) != 0; }
  void Set(uint32_t flag, bool on) { Flags = on ? Flags | flag : Flags & ~flag; }
  // Writes these fields into options and leaves its other fields alone.
  void Into(HitOptions& options) const;
  bool operator==(const HitBrief&) const = default;
};

// One recorded region. The fields that make a focus region (and their
// neighbours the focus synchronisation reads) come first, in the order of
// input::Region, so that a walk over a frame's hits for focus touches the
// first cache lines of each record only; the accessibility texts and states
// follow.
struct Hit {
  gfx::ID ID;     // zero for containers, blocks and move regions
  Rect Bounds;    // cut to the clip active when recorded
  gfx::ID Scope;  // innermost focus scope when recorded; zero outside any
  bool Focusable = false;
  bool Disabled = false;
  bool FocusableDisabled = false;      // disabled but still focusable
  bool SecondaryWhenDisabled = false;  // disabled but takes the secondary button
  gfx::Role Role = gfx::Role::kRegion;
  bool SkipTab = false;        // focusable but left out of Tab order
  bool Block = false;          // stops pointer input to what lies below
  bool BlockSurface = false;   // a blocking region that is also a surface
  bool IsLabel = false;        // caption of another element
  bool Backdrop = false;       // backdrop of a popup or dialog
  bool MovesWindow = false;    // dragging it moves the window
  bool TakesEdge = false;      // takes input on the window's resize edge
  bool PassSecondary = false;  // a backdrop lets that button through
  bool PassPrimary = false;
  uint16_t Layer = 0;
  gfx::ID DialogFooter;  // group of a dialog's footer buttons; zero when none
  bool Autofocus = false;
  bool Container = false;  // accessibility grouping only; never a target
  bool Presentational = false;
  PointerCursor Cursor = PointerCursor::kArrow;
  int32_t CursorImageAt = 0;  // 1-based index into the cursor callbacks; 0 none
  std::string Label;          // accessible name
  std::string Value;          // accessible value; empty for secure regions
  std::string Hint;           // accessible help text
  std::string Description;
  std::shared_ptr<const gfx::CursorImage> CursorImage;
  std::shared_ptr<const gfx::TextSelection> TextSelection;  // none when secure
  ValueRange Range;
  bool Checked = false;
  bool Mixed = false;
  bool Selected = false;
  bool MultiSelectable = false;
  SortDirection Sort = SortDirection::kNone;
  bool Expanded = false;
  bool Expandable = false;
  bool Multiline = false;
  bool ReadOnly = false;
  bool Invalid = false;
  bool Secure = false;
  uint8_t Level = 0;
  LiveRegion Live = LiveRegion::kOff;
  bool HideNativeOverlays = false;
  bool NavigationKeys = false;
  bool TypeAhead = false;
  int32_t PosInSet = 0;
  int32_t SetSize = 0;
  int32_t Text = 0;  // 1-based index of the region's HitText; 0 none
  // The revision Value was lent under (HitOptions::ValueRevision); 0: none.
  // Hits with the same non-zero revision hold the same Value.
  uint64_t ValueRevision = 0;
};

// Makes to equal to from, as copy assignment does; to's strings keep their
// storage, and short texts are copied inline (a published list takes the
// hits that changed one by one).
void AssignHit(Hit& to, const Hit& from);
// Exchanges two hits, each string and shared record keeping its storage
// (what std::swap does through three moves of the whole record, in a
// fraction of the work: a moved painting swaps its hits into place).
void ExchangeHits(Hit& a, Hit& b) noexcept;

// Whether two hits hold the same bytes: numbers compared as their bytes (so
// 0 and -0 differ and a NaN equals the same NaN), texts by their contents,
// shared records by the pointer. A hit recorded again equal in this sense
// leaves its slot untouched (Canvas::HitChangesSinceAcknowledged).
bool SameBits(const Hit& a, const Hit& b);
// Whether two hits are equal in every field, numbers compared as numbers
// (0 equals -0, a NaN equals nothing), texts by their contents, shared
// records by the pointer.
bool SameValues(const Hit& a, const Hit& b);

// Empties a hit kept for reuse past its list's length: every field takes
// its zero value and every shared record is let go, but each string keeps
// its storage when it is at most kKeptSlotText bytes, so that a list that
// shrinks and grows back frame after frame (a filter being typed) records
// its short names again without allocating. Longer storage is freed.
inline constexpr size_t kKeptSlotText = 64;
void ReleaseHitSlot(Hit& h);

// Which hit slots of a canvas changed since its last AcknowledgeHits: bit
// i % 64 of Words[i / 64] for slot i, and every slot from `From` on.
struct HitChanges {
  std::span<const uint64_t> Words;
  size_t From = 0;

  bool Changed(size_t i) const {
    return i >= From || (i / 64 < Words.size() && ((Words[i / 64] >> (i % 64)) & 1) != 0);
  }
};

// Text geometry of an editable region.
struct HitText {
  Rect Bounds;
  float Size = 0;
  float Weight = 0;
  gfx::Color Color;
  gfx::Alignment Alignment = gfx::Alignment::kLeft;
  std::shared_ptr<const TextPlacement> Placement;
  float Scroll = 0;  // horizontal text scroll
};

// A tooltip text for a region (recorded by the interaction code).
struct HoverHint {
  gfx::Scope Owner;  // which tooltip painter shows it
  Rect Bounds;       // clipped
  std::string Text;
  uint8_t Side = 0;  // 0 the painter's default, else the popup side plus one
  gfx::ID target;    // the element the hint describes
  uint16_t layer = 0;
  gfx::ID scope;       // innermost focus scope
  uint32_t hitAt = 0;  // number of hits recorded before it

  // Owner, bounds (exactly), text, layer, scope and target are equal; side
  // and hitAt are not compared (interaction.cpp). The tooltip painter keeps
  // an open tooltip while the same hint is found again.
  bool SameText(const HoverHint& other) const;
};

}  // namespace nodra::gfx

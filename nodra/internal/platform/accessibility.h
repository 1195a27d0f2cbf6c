// AccessibilityNode: one element of a window's flat accessibility list, in
// the order the canvas recorded its hits. The window painter builds the list;
// the UI Automation provider matches nodes by ID (nodes whose ID has scope 0
// by their position).
//
// Plain values. A list handed over in a frame is the painter's own: it stays
// valid until the painter's next publication, so the backend copies what it
// keeps while it applies the frame.
//
// IsChosen, Operable and Patterns are the node-level rules the UI Automation
// provider reads; the painter never uses them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "nodra/gfx/hit.h"
#include "nodra/gfx/identity.h"

namespace nodra::platform {

// The platform's numbering of node roles.
enum class AccessibilityRole : uint8_t {
  kNone = 0,
  kWindow = 1,
  kGroup = 2,
  kButton = 3,
  kText = 4,
  kTextField = 5,
  kCheckBox = 6,
  kSlider = 7,
  kImage = 8,
  kLink = 9,
  kRadioButton = 10,
  kTab = 11,
  kMenuItem = 12,
  kComboBox = 13,
  kSwitch = 14,
  kMenu = 15,
  kMenuBar = 16,
  kList = 17,
  kListItem = 18,
  kGrid = 19,
  kGridCell = 20,
  kHeading = 21,
  kStatus = 22,
  kSeparator = 23,
  kProgressBar = 24,
  kColumnHeader = 25,
};

// The control patterns a node offers, by kind; a kind's bit in
// AccessibilityPatterns is 1 shifted left by the kind.
enum class AccessibilityPatternKind : uint8_t {
  kInvoke = 0,
  kToggle = 1,
  kValue = 2,
  kRangeValue = 3,
  kSelectionItem = 4,
  kSelection = 5,
  kExpandCollapse = 6,
  kText = 7,
};

// A set of pattern kinds.
struct AccessibilityPatterns {
  uint8_t Bits = 0;

  static constexpr AccessibilityPatterns Of(AccessibilityPatternKind kind) {
    return {static_cast<uint8_t>(1u << static_cast<unsigned>(kind))};
  }
  constexpr AccessibilityPatterns With(AccessibilityPatternKind kind) const {
    return {static_cast<uint8_t>(Bits | Of(kind).Bits)};
  }
  // Every wanted bit is present.
  constexpr bool Has(AccessibilityPatterns wanted) const {
    return (Bits & wanted.Bits) == wanted.Bits;
  }
  constexpr bool Has(AccessibilityPatternKind kind) const { return Has(Of(kind)); }
  bool operator==(const AccessibilityPatterns&) const = default;
};

// A text selection in code points.
struct AccessibilitySelection {
  int32_t Start = 0;
  int32_t End = 0;
  bool Valid = false;
  bool operator==(const AccessibilitySelection&) const = default;
};

struct AccessibilityNode {
  gfx::ID ID;
  AccessibilityRole Role = AccessibilityRole::kNone;
  float X = 0, Y = 0, Width = 0, Height = 0;  // logical window pixels
  std::string Label;
  std::string Value;
  std::string Hint;
  bool Focused = false;
  bool Disabled = false;
  bool Checked = false;
  bool Mixed = false;
  bool Selected = false;
  bool Expanded = false;
  bool Multiline = false;
  bool ReadOnly = false;
  bool MultiSelectable = false;
  gfx::SortDirection Sort = gfx::SortDirection::kNone;
  bool Invalid = false;
  bool Secure = false;
  bool Focusable = false;
  bool Expandable = false;
  std::string Description;
  uint8_t Level = 0;
  int32_t PosInSet = 0;
  int32_t SetSize = 0;
  gfx::LiveRegion Live = gfx::LiveRegion::kOff;
  gfx::ValueRange Range;
  AccessibilitySelection Selection;
  std::shared_ptr<const gfx::TextSelection> TextSelection;  // a terminal's selected text

  // Selected, or a radio button that is checked.
  bool IsChosen() const { return Selected || (Role == AccessibilityRole::kRadioButton && Checked); }
  // The element has an identity and is not disabled.
  bool Operable() const { return !ID.IsZero() && !Disabled; }
  // The patterns of the node's role, plus ExpandCollapse when it is
  // expandable.
  AccessibilityPatterns Patterns() const;

  // Field by field, strings by content, TextSelection by identity.
  bool operator==(const AccessibilityNode&) const = default;
};

inline AccessibilityPatterns AccessibilityNode::Patterns() const {
  using K = AccessibilityPatternKind;
  using R = AccessibilityRole;
  AccessibilityPatterns p;
  switch (Role) {
    case R::kButton:
    case R::kLink:
    case R::kMenuItem:
    case R::kColumnHeader:
      p = p.With(K::kInvoke);
      break;
    case R::kTextField:
      p = p.With(K::kValue).With(K::kText);
      break;
    case R::kCheckBox:
    case R::kSwitch:
      p = p.With(K::kToggle);
      break;
    case R::kSlider:
      p = p.With(K::kValue);
      if (Range.Set) p = p.With(K::kRangeValue);
      break;
    case R::kRadioButton:
    case R::kTab:
    case R::kListItem:
      p = p.With(K::kSelectionItem);
      break;
    case R::kComboBox:
      p = p.With(K::kValue).With(K::kExpandCollapse);
      break;
    case R::kList:
      p = p.With(K::kSelection);
      break;
    case R::kGridCell:
      p = p.With(K::kInvoke).With(K::kSelectionItem);
      break;
    case R::kProgressBar:
      if (Range.Set) p = p.With(K::kRangeValue);
      break;
    default:
      break;
  }
  if (Expandable) p = p.With(K::kExpandCollapse);
  return p;
}

// What differs between two nodes, one bit per field group
// (accessibility_tree.cpp). Strings compare by content, numbers as numbers
// (a NaN always differs), TextSelection by its pointer; the identity,
// Multiline, Focusable and Expandable are not compared.
namespace accessibilityDiff {
inline constexpr uint32_t kLabel = 0x1;
inline constexpr uint32_t kRole = 0x2;
inline constexpr uint32_t kFocused = 0x4;
inline constexpr uint32_t kDisabled = 0x8;
inline constexpr uint32_t kValue = 0x10;
inline constexpr uint32_t kHint = 0x20;
inline constexpr uint32_t kDescription = 0x40;
inline constexpr uint32_t kReadOnly = 0x80;
inline constexpr uint32_t kSecure = 0x100;
inline constexpr uint32_t kExpanded = 0x200;
inline constexpr uint32_t kSelected = 0x400;
inline constexpr uint32_t kChecked = 0x800;  // Checked or Mixed
inline constexpr uint32_t kRange = 0x1000;
inline constexpr uint32_t kLevel = 0x2000;
inline constexpr uint32_t kPosition = 0x4000;  // PosInSet or SetSize
inline constexpr uint32_t kLive = 0x8000;
inline constexpr uint32_t kSelection = 0x10000;  // Selection or the TextSelection pointer
inline constexpr uint32_t kBounds = 0x20000;
inline constexpr uint32_t kInvalid = 0x40000;
inline constexpr uint32_t kSort = 0x80000;
inline constexpr uint32_t kMultiSelectable = 0x100000;
}  // namespace accessibilityDiff

uint32_t DiffAccessibility(const AccessibilityNode& old_node, const AccessibilityNode& new_node);

// The index of the selection container (menu, menu bar, list box or grid)
// of node i: the nearest earlier node of those roles whose rectangle holds
// node i's centre; -1 when none, or when i is outside the list.
int64_t AccessibilityContainer(std::span<const AccessibilityNode> nodes, int64_t i);

}  // namespace nodra::platform

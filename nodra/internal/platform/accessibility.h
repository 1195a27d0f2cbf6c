// AccessibilityNode: one element of a window's flat accessibility list, in
// the order the canvas recorded its hits. The window painter builds the list;
// the UI Automation provider matches nodes by ID (nodes whose ID has scope 0
// by their position).
//
// Plain values; a list handed over in a frame belongs to the backend once the
// frame is applied.
#pragma once

#include <cstdint>
#include <memory>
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
};

}  // namespace nodra::platform

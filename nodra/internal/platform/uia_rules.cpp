/*
 * Answers what a UI Automation client may do with or read from one accessibility node, keeping no
 * state between calls and never changing the node. The offer and check functions turn the node's
 * role, flags and identity into a yes or no or an HRESULT, leaving the action itself to the
 * caller. The text functions work on decoded code points, so spans and caret positions are indices
 * into those, not bytes. A Secure node is emptied in textCodePoints and textSelectionOf, and
 * textVisible reads the record through the latter, so it follows the same rule.
 */
#include "nodra/internal/platform/uia_rules.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "nodra/internal/platform/accessibility_tree.h"
#include "support/unicode/decode.h"
#include "support/utf.h"

namespace nodra::platform {

namespace {

using K = AccessibilityPatternKind;
using R = AccessibilityRole;

// Pattern identifiers by kind.
constexpr int32_t kPatternIDs[] = {10000, 10015, 10002, 10003, 10010, 10001, 10005, 10014};

bool editableRole(R role) { return role == R::kTextField || role == R::kComboBox; }

}  // namespace

std::optional<AccessibilityPatternKind> patternKindForID(int32_t patternID) {
  // The index in the table is the kind's own value, so the table must keep the order of the
  // enumerators.
  for (size_t k = 0; k < std::size(kPatternIDs); ++k) {
    if (kPatternIDs[k] == patternID) return static_cast<AccessibilityPatternKind>(k);
  }
  return std::nullopt;
}

int32_t patternIDOf(AccessibilityPatternKind kind) {
  // The mask keeps the index inside the eight entries whatever value was cast to the kind.
  return kPatternIDs[static_cast<size_t>(kind) & 7];
}

bool offers(AccessibilityPatternKind kind, const AccessibilityNode& node, bool actionable) {
  if (!node.Patterns().Has(kind)) return false;
  switch (kind) {
    case K::kValue:
    case K::kSelection:
    case K::kText:
      return true;
    case K::kRangeValue:
      // A progress bar's range only shows state, so it is offered without an identity; a slider's
      // falls through to the test for acting patterns.
      if (node.Role == R::kProgressBar) return true;
      [[fallthrough]];
    default:
      return actionable && !node.ID.IsZero();
  }
}

int32_t actCheck(const AccessibilityNode& node) {
  // Identity is tested before Disabled, so a node that is both anonymous and disabled answers
  // kNotSupported.
  if (node.ID.IsZero()) return uiaResult::kNotSupported;
  if (node.Disabled) return uiaResult::kElementNotEnabled;
  return uiaResult::kOK;
}

int32_t valueSetCheck(const AccessibilityNode& node) {
  if (!editableRole(node.Role) || node.ReadOnly || node.Disabled) return uiaResult::kAccessDenied;
  return uiaResult::kOK;
}

int32_t rangeSetCheck(const AccessibilityNode& node, double value) {
  if (!node.Range.Set || node.Role == R::kProgressBar) return uiaResult::kNotSupported;
  // NaN compares false with both bounds and would pass as in range without its own test.
  if (std::isnan(value) || value < node.Range.Min || value > node.Range.Max) {
    return uiaResult::kInvalidArg;
  }
  return uiaResult::kOK;
}

bool rangeReadOnly(const AccessibilityNode& node) {
  return node.Role == R::kProgressBar || node.Disabled;
}

double rangeLargeChange(const gfx::ValueRange& range) {
  return std::max((range.Max - range.Min) / 10, range.Step);
}

double rangeSmallChange(const gfx::ValueRange& range) { return range.Step > 0 ? range.Step : 1; }

int32_t selectionRemoveResult(const AccessibilityNode& node) {
  return node.IsChosen() ? uiaResult::kInvalidOperation : uiaResult::kOK;
}

std::string utf16Pointer(const char16_t* s) {
  if (s == nullptr) return {};
  // The limit is tested before s[n] is read, so no unit at or past it is touched.
  size_t n = 0;
  while (n < kUtf16PointerLimit && s[n] != 0) ++n;
  return support::Utf16ToUtf8(std::u16string_view(s, n));
}

uint8_t textUnitFor(int32_t uiaUnit) {
  switch (uiaUnit) {
    case 0:
      return kTextUnitCluster;
    case 2:
      return kTextUnitWord;
    case 3:
      return kTextUnitLine;
    case 4:
      return kTextUnitParagraph;
    default:
      return kTextUnitWhole;
  }
}

void decodeCodePoints(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    const support::unicode::RuneAt r = support::unicode::DecodeAt(s, i);
    out.push_back(r.rune < 0 ? U'\uFFFD' : static_cast<char32_t>(r.rune));
    // The loop ends only if len is above 0, for an invalid byte too.
    i += static_cast<size_t>(r.len);
  }
}

void textCodePoints(const AccessibilityNode& node, std::vector<char32_t>& out) {
  // Cleared before the Secure test, so text left in out by an earlier call does not survive.
  out.clear();
  if (node.Secure) return;
  decodeCodePoints(node.Value, out);
}

std::shared_ptr<const gfx::TextSelection> textSelectionOf(const AccessibilityNode& node) {
  if (node.Secure) return nullptr;
  return node.TextSelection;
}

bool textVisible(const AccessibilityNode& node) {
  const std::shared_ptr<const gfx::TextSelection> selection = textSelectionOf(node);
  // Null stands for both a missing record and a Secure node; either counts as visible.
  if (!selection) return true;
  gfx::Rect clipped;
  for (const gfx::Rect& row : selection->Bounds) {
    if (clipSelectionRow(row, node, clipped)) return true;
  }
  return false;
}

bool rangeIsSelection(const AccessibilityNode& node, int64_t start, int64_t end) {
  if (!node.Selection.Valid || start >= end) return false;
  // A selection may run backwards, with Start above End, while a range is stored in order.
  const int64_t lo = std::min(node.Selection.Start, node.Selection.End);
  const int64_t hi = std::max(node.Selection.Start, node.Selection.End);
  return start == lo && end == hi;
}

TextSpan selectionSpan(const AccessibilityNode& node, int length) {
  if (!node.Selection.Valid) return {length, length};
  // Each end is clamped before ordering: -2 and 40 in a text of 4 give 0 and 4. The length must
  // not be negative.
  const int a = std::clamp(node.Selection.Start, 0, length);
  const int b = std::clamp(node.Selection.End, 0, length);
  return {std::min(a, b), std::max(a, b)};
}

int caretPosition(const AccessibilityNode& node, int length) {
  return selectionSpan(node, length).end;
}

std::string rangeText(TextView text, int maxLength) {
  std::string out;
  int64_t units = 0;
  for (const char32_t r : text) {
    // Code points from 0x10000 up take a surrogate pair. Counting before appending means a limit
    // of 1 stops at an emoji with nothing written.
    units += r >= 0x10000 ? 2 : 1;
    if (maxLength >= 0 && units > maxLength) break;
    support::unicode::AppendRune(out, r);
  }
  return out;
}

TextSpan moveEndpointTo(int start, int end, int endpoint, int p) {
  // Moving the end of [2, 5) to 1 gives [1, 1): the start is pulled along, so the span never
  // inverts.
  if (endpoint == 1) return {std::min(start, p), p};
  return {p, std::max(end, p)};
}

int compareSign(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace nodra::platform

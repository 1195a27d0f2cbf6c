// The decisions of the UI Automation control patterns that read only a node:
// which node offers which pattern, the answers of the range pattern, the
// checks in front of every request that queues an action, and the reading of
// a client's UTF-16 string. The Windows pattern objects call these; the
// results are HRESULT values, kept here as plain 32-bit numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "nodra/internal/platform/accessibility.h"

namespace nodra::platform {

namespace uiaResult {
inline constexpr int32_t kOK = 0;
inline constexpr int32_t kElementNotEnabled = static_cast<int32_t>(0x80040200);
inline constexpr int32_t kElementNotAvailable = static_cast<int32_t>(0x80040201);
inline constexpr int32_t kNotSupported = static_cast<int32_t>(0x80040204);
inline constexpr int32_t kInvalidOperation = static_cast<int32_t>(0x80131509);
inline constexpr int32_t kPointer = static_cast<int32_t>(0x80004003);
inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
inline constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005);
inline constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000E);
inline constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057);
}  // namespace uiaResult

// Action values of the requests the patterns queue.
namespace uiaAction {
inline constexpr uint8_t kPress = 1;
inline constexpr uint8_t kFocus = 2;
inline constexpr uint8_t kSetNumber = 5;
inline constexpr uint8_t kSetText = 6;
inline constexpr uint8_t kSelectText = 7;
}  // namespace uiaAction

// The kind of a pattern identifier (10000 Invoke ... 10014 Text), if any.
std::optional<AccessibilityPatternKind> patternKindForID(int32_t patternID);
// The pattern identifier of a kind.
int32_t patternIDOf(AccessibilityPatternKind kind);

// Whether the node offers the pattern. Value, Selection and Text (and the
// range of a progress bar) only show state and are always offered when the
// role has them; the patterns that act need a window that takes actions
// (actionable) and a node with an identity.
bool offers(AccessibilityPatternKind kind, const AccessibilityNode& node, bool actionable);

// The check in front of queueing an action for the node: a zero identity
// answers NotSupported, a disabled node ElementNotEnabled, else OK.
int32_t actCheck(const AccessibilityNode& node);
// Value SetValue: only text fields and combo boxes that are neither read-only
// nor disabled take a text; the rest answer AccessDenied.
int32_t valueSetCheck(const AccessibilityNode& node);
// RangeValue SetValue: NotSupported without a range or on a progress bar;
// InvalidArg for NaN or a value outside the bounds (the bounds themselves
// are taken).
int32_t rangeSetCheck(const AccessibilityNode& node, double value);
// RangeValue IsReadOnly: a progress bar always, else a disabled node.
bool rangeReadOnly(const AccessibilityNode& node);
// The larger of a tenth of the span and the step.
double rangeLargeChange(const gfx::ValueRange& range);
// The step when it is above 0, else 1.
double rangeSmallChange(const gfx::ValueRange& range);
// SelectionItem RemoveFromSelection: a chosen item cannot be taken out of
// its selection (InvalidOperation); else OK, with nothing queued.
int32_t selectionRemoveResult(const AccessibilityNode& node);

// The longest client string read: 4,194,304 UTF-16 units (8 MiB).
inline constexpr size_t kUtf16PointerLimit = size_t{4} << 20;
// A client's NUL-terminated UTF-16 string as UTF-8: null reads as empty,
// reading stops at kUtf16PointerLimit units, unpaired surrogates become
// U+FFFD.
std::string utf16Pointer(const char16_t* s);

}  // namespace nodra::platform

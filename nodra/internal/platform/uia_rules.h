// The decisions of the UI Automation control patterns that read only a node:
// which node offers which pattern, the answers of the range pattern, the
// checks in front of every request that queues an action, and the reading of
// a client's UTF-16 string. The Windows pattern objects call these; the
// results are HRESULT values, kept here as plain 32-bit numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/internal/platform/accessibility.h"
#include "nodra/internal/platform/textunits.h"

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

// Text ranges.

// The text unit of a UI Automation TextUnit: Character 0, Word 2, Line 3 and
// Paragraph 4 map to cluster, word, line and paragraph; every other value
// (Format, Page, Document, unknown) to the whole text.
uint8_t textUnitFor(int32_t uiaUnit);

// The code points of UTF-8 text (an invalid byte reads as U+FFFD), written
// over out.
void decodeCodePoints(std::string_view text, std::vector<char32_t>& out);
// The code points a text range spans: the node's Value, decoded (an invalid
// byte reads as U+FFFD), written over out. A Secure node
// answers none, whatever its Value holds, so that no range, search or
// rectangle of a password field reaches a client.
void textCodePoints(const AccessibilityNode& node, std::vector<char32_t>& out);
// The TextSelection record a range of the node carries; none for a Secure
// node.
std::shared_ptr<const gfx::TextSelection> textSelectionOf(const AccessibilityNode& node);

// The span of the node's selection, ordered and clamped to 0..length, or the
// empty span at the end when there is none (the text pattern's GetSelection).
TextSpan selectionSpan(const AccessibilityNode& node, int length);
// The caret: the larger end of a valid selection, clamped, else the length
// (RangeFromPoint).
int caretPosition(const AccessibilityNode& node, int length);

// GetVisibleRanges: the text shows when the node has no TextSelection record
// or a row of the record overlaps the node's rectangle with a positive width
// and height (a record without rows hides it).
bool textVisible(const AccessibilityNode& node);
// GetBoundingRectangles of a range holding the node's TextSelection record:
// the record's rectangles are the range's only when the node's selection is
// valid and the stored start, below the stored end, and the end equal the
// selection's ordered ends exactly (no clamping).
bool rangeIsSelection(const AccessibilityNode& node, int64_t start, int64_t end);

// GetText: the code points of text as UTF-8, stopping before the first one
// that would take the UTF-16 length past maxLength (a pair is never split);
// a negative maxLength takes them all.
std::string rangeText(TextView text, int maxLength);

// MoveEndpointByRange: the endpoint (1 the end, else the start) of [start,
// end) set to p; the other one follows when p passes it.
TextSpan moveEndpointTo(int start, int end, int endpoint, int p);
// CompareEndpoints: -1, 0 or 1 by the sign of a - b.
int compareSign(int64_t a, int64_t b);

}  // namespace nodra::platform

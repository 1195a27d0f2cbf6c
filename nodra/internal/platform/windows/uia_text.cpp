// The Text pattern and its text ranges: the registry that keeps ranges alive
// while clients hold them, a range's state taken from its owner's node, and
// the handlers of ITextProvider and ITextRangeProvider. Units, moves and
// searches are the portable text units (textunits.h); the answers that read
// only a node are the portable rules (uia_rules.h).
#include <windows.h>
// After windows.h (a unity batch may begin with this file).
#include <oleauto.h>

#include <algorithm>
#include <unordered_map>

#include "nodra/internal/platform/windows/uia_patterns.h"

namespace nodra::windows {

namespace {

using platform::TextView;
namespace uiaAction = platform::uiaAction;

// ---- The registry ----

struct rangeRegistry {
  // Guards the map alone. The positions of a range are under that range's own mu, and the
  // reference count is atomic.
  std::mutex mu;
  // Holds the owning pointer of each range whose reference count has not reached zero. Clients
  // hold raw interface pointers, so this entry is what keeps the object alive between calls.
  std::unordered_map<uintptr_t, std::shared_ptr<uiaTextRange>> ranges;
};

rangeRegistry& rangeTable() {
  static rangeRegistry* r = new rangeRegistry;  // outlives late releases at exit
  return *r;
}

// The address serves as a plain number for lookup and is not dereferenced, so a pointer that is
// stale or belongs to another implementation can be looked up.
uintptr_t keyOf(const void* address) { return reinterpret_cast<uintptr_t>(address); }

// Compares in 64 bits and narrows afterwards, so a large stored position cannot wrap. With length
// 5, -3 gives 0 and 12 gives 5.
int clampTo(int64_t position, size_t length) {
  return static_cast<int>(std::clamp<int64_t>(position, 0, static_cast<int64_t>(length)));
}

// Reads the owner's node afresh and fits the stored positions to the text it has now, because the
// text may have become shorter since they were stored. With five code points, start 7 and end 3
// clamp to 5 and 3 and come out as the span 3 to 5.
rangeState stateOf(uiaProvider* owner, const std::shared_ptr<const gfx::TextSelection>& selection,
                   int64_t start, int64_t end) {
  rangeState s;
  auto [node, present] = owner->snapshot();
  platform::textCodePoints(node, s.text);
  const int a = clampTo(start, s.text.size());
  const int b = clampTo(end, s.text.size());
  s.start = std::min(a, b);
  s.end = std::max(a, b);
  // The shared pointers are compared by identity: a range made for one selection record stops
  // being live once the node carries another record, even one with equal contents. For a range
  // made without a record, the node must still have none.
  s.live = present && platform::textSelectionOf(node) == selection;
  // Moved last, since the text and the selection test above still read the node.
  s.node = std::move(node);
  return s;
}

// The view borrows the text inside s, so s must outlive it. The subspan is in bounds because
// stateOf has clamped and ordered both ends.
TextView spanOf(const rangeState& s) {
  return TextView(s.text).subspan(static_cast<size_t>(s.start),
                                  static_cast<size_t>(s.end - s.start));
}

// A safe array holding one range, which hands its reference to the array.
HRESULT oneRangeArray(uiaTextRange* range, SAFEARRAY** out) {
  IUnknown* const items[1] = {range};
  if (!unknownArrayData(items, out)) {
    // On failure nobody else will ever see this range, so its reference is dropped here. Otherwise
    // its registry entry, and the reference it holds on the owner, would stay for good.
    range->Release();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// ---- ITextProvider ----

HRESULT uiaTextGetSelection(const uiaTextPattern* pattern, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The text comes back as code points, so the lengths and positions given to ranges count code
  // points, not UTF-16 units.
  textTarget t = textNode(pattern);
  if (FAILED(t.hr)) return t.hr;
  // There is one selection per element, so the answer is an array of exactly one range. It carries
  // the node's current selection record, which later decides whether the range is still live.
  const platform::TextSpan span = platform::selectionSpan(t.node, static_cast<int>(t.text.size()));
  return oneRangeArray(
      newTextRange(t.provider, span.start, span.end, platform::textSelectionOf(t.node)), out);
}

HRESULT uiaTextGetVisibleRanges(const uiaTextPattern* pattern, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  textTarget t = textNode(pattern);
  if (FAILED(t.hr)) return t.hr;
  // An element that is not visible answers an empty array with success. Otherwise one range covers
  // the whole text, with no attempt to cut it down to a scrolled part.
  if (!platform::textVisible(t.node)) {
    return unknownArrayData({}, out) ? S_OK : E_OUTOFMEMORY;
  }
  return oneRangeArray(newTextRange(t.provider, 0, static_cast<int64_t>(t.text.size()),
                                    platform::textSelectionOf(t.node)),
                       out);
}

// The range [start(len), end(len)) of the element's text.
template <class Span>
HRESULT textRangeOut(const uiaTextPattern* pattern, ITextRangeProvider** out, Span span) {
  // The checks shared by the calls that return a single range: the out pointer is cleared before
  // anything can fail, so a caller never reads a stale pointer after an error.
  if (!out) return E_POINTER;
  *out = nullptr;
  textTarget t = textNode(pattern);
  if (FAILED(t.hr)) return t.hr;
  // The callback picks the span from the node and its text length, both taken from the same
  // reading, so the two agree.
  const platform::TextSpan s = span(t.node, static_cast<int>(t.text.size()));
  *out = newTextRange(t.provider, s.start, s.end, platform::textSelectionOf(t.node));
  return S_OK;
}

// Ignores the node: the span runs from 0 to the length, which for an empty text is the empty span
// 0 to 0.
platform::TextSpan wholeText(const platform::AccessibilityNode&, int length) { return {0, length}; }

// The child argument is ignored, and the answer is the whole text whichever element is passed.
HRESULT uiaTextRangeFromChild(const uiaTextPattern* pattern, IRawElementProviderSimple*,
                              ITextRangeProvider** out) {
  return textRangeOut(pattern, out, wholeText);
}

// The point is not used for a hit test. The answer is an empty range at the caret, with both ends
// on the same position.
HRESULT uiaTextRangeFromPoint(const uiaTextPattern* pattern, UiaPoint, ITextRangeProvider** out) {
  return textRangeOut(pattern, out, [](const platform::AccessibilityNode& node, int length) {
    const int caret = platform::caretPosition(node, length);
    return platform::TextSpan{caret, caret};
  });
}

HRESULT uiaTextGetDocumentRange(const uiaTextPattern* pattern, ITextRangeProvider** out) {
  return textRangeOut(pattern, out, wholeText);
}

HRESULT uiaTextGetSupportedSelection(const uiaTextPattern* pattern, SupportedTextSelection* out) {
  if (!out) return E_POINTER;
  *out = SupportedTextSelection_None;
  // Only the element's presence matters here, so patternNode is enough and the text is not
  // decoded. On failure the out value stays None.
  patternTarget t = patternNode(pattern);
  if (FAILED(t.hr)) return t.hr;
  *out = SupportedTextSelection_Single;
  return S_OK;
}

// ---- ITextRangeProvider ----

HRESULT uiaTextRangeQueryInterface(const void* address, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // A range that has already left the registry answers E_NOINTERFACE, the same as an unknown
  // interface.
  std::shared_ptr<uiaTextRange> self = rangeAt(address);
  if (!self) return E_NOINTERFACE;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, __uuidof(ITextRangeProvider))) {
    return E_NOINTERFACE;
  }
  // The count goes up before the pointer is handed out, and the caller owes one Release for it.
  self->References.fetch_add(1);
  *out = static_cast<ITextRangeProvider*>(self.get());
  return S_OK;
}

uint32_t uiaTextRangeAddReference(const void* address) {
  std::shared_ptr<uiaTextRange> self = rangeAt(address);
  if (!self) return 0;
  // fetch_add returns the old count, so one is added to answer the new one.
  return self->References.fetch_add(1) + 1;
}

uint32_t uiaTextRangeRelease(const void* address) {
  std::shared_ptr<uiaTextRange> self = rangeAt(address);
  if (!self) return 0;
  // A compare-and-swap loop instead of a plain decrement, so the count cannot drop below zero: a
  // surplus Release sees 0 and leaves. When the exchange fails, n is reloaded with the current
  // count and the test runs again.
  uint32_t n = self->References.load();
  for (;;) {
    if (n == 0) return 0;
    if (self->References.compare_exchange_weak(n, n - 1)) break;
  }
  if (n - 1 != 0) return n - 1;
  rangeRegistry& r = rangeTable();
  // Declared outside the lock's scope, like self, so the destructor, which calls into the owner,
  // does not run under the registry's mutex. Once the entry is gone, later calls with this address
  // find nothing.
  std::shared_ptr<uiaTextRange> leaving;
  {
    std::scoped_lock lock(r.mu);
    auto it = r.ranges.find(keyOf(address));
    if (it != r.ranges.end()) {
      leaving = std::move(it->second);
      r.ranges.erase(it);
    }
  }
  // Freed, and the owner's reference given up, once no method holds it.
  return 0;
}

HRESULT uiaRangeClone(const void* address, ITextRangeProvider** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::shared_ptr<uiaTextRange> self = rangeAt(address);
  if (!self) return E_INVALIDARG;
  // Copies the stored positions as they are, without clamping and without asking whether the range
  // is live. Cloning a stale range therefore succeeds, and the clone reports its staleness when it
  // is used.
  auto [start, end] = self->positions();
  *out = newTextRange(self->Owner, start, end, self->Selection);
  return S_OK;
}

HRESULT uiaRangeCompare(const void* address, ITextRangeProvider* range, BOOL* out) {
  std::shared_ptr<uiaTextRange> self = rangeAt(address);
  if (!self) return E_INVALIDARG;
  bool same = false;
  std::shared_ptr<uiaTextRange> other = rangeAt(range);
  // A range that is not in the registry, or one from another provider, counts as different and is
  // not an error.
  if (other && other->Owner == self->Owner) {
    // Each state is taken under its own range's lock and the lock is let go before the next, so
    // comparing a range with itself cannot block. The clamped ends are compared: over five code
    // points, stored spans 0 to 9 and 0 to 12 both read 0 to 5 and are equal.
    const rangeState a = self->state();
    const rangeState b = other->state();
    same = a.live && b.live && a.start == b.start && a.end == b.end;
  }
  return writeBool(out, same);
}

// Anything other than End is treated as Start.
int endpointOf(const rangeState& s, TextPatternRangeEndpoint endpoint) {
  return endpoint == TextPatternRangeEndpoint_End ? s.end : s.start;
}

HRESULT uiaRangeCompareEndpoints(const void* address, TextPatternRangeEndpoint endpoint,
                                 ITextRangeProvider* target,
                                 TextPatternRangeEndpoint targetEndpoint, int* out) {
  std::shared_ptr<uiaTextRange> self = rangeAt(address);
  std::shared_ptr<uiaTextRange> other = rangeAt(target);
  if (!self || !other) return E_INVALIDARG;
  // Both sides must be live, since a position from a stale range says nothing about the present
  // text.
  const rangeState a = self->state();
  if (!a.live) return kUiaElementNotAvailable;
  const rangeState b = other->state();
  if (!b.live) return kUiaElementNotAvailable;
  return writeInt(out,
                  platform::compareSign(endpointOf(a, endpoint), endpointOf(b, targetEndpoint)));
}

HRESULT uiaRangeExpandToEnclosingUnit(const void* address, TextUnit unit) {
  std::shared_ptr<uiaTextRange> self = rangeAt(address);
  if (!self) return E_INVALIDARG;
  // Held from the reading to the storing, so a move on another thread cannot fall between them and
  // be overwritten. stateLocked is used because the mutex is already taken.
  std::scoped_lock lock(self->mu);
  const rangeState s = self->stateLocked();
  if (!s.live) return kUiaElementNotAvailable;
  const platform::TextSpan span =
      platform::TextExpand(s.text, s.start, s.end, platform::textUnitFor(unit));
  self->Start = span.start;
  self->End = span.end;
  return S_OK;
}

HRESULT uiaRangeFindAttribute(const void* address, ITextRangeProvider** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // No search is made. A known range answers success with a null result, which tells the client
  // that nothing matched.
  if (!rangeAt(address)) return E_INVALIDARG;
  return S_OK;
}

HRESULT uiaRangeFindText(const void* address, BSTR text, BOOL backward, BOOL ignoreCase,
                         ITextRangeProvider** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::shared_ptr<uiaTextRange> self = rangeAt(address);
  if (!self) return E_INVALIDARG;
  const rangeState s = self->state();
  if (!s.live) return kUiaElementNotAvailable;
  std::vector<char32_t> pattern;
  platform::decodeCodePoints(utf16Pointer(text), pattern);
  // The search sees only the range's own text, so a match cannot reach beyond its ends.
  const TextView within = spanOf(s);
  // A backward search starts at the end of the span, a forward one at 0.
  const platform::TextMatch m =
      platform::TextFind(within, pattern, backward ? static_cast<int>(within.size()) : 0,
                         backward != FALSE, ignoreCase != FALSE);
  // Match positions are relative to the span, so the range's start is added back: a match at 3 to
  // 5 in a range starting at 10 becomes 13 to 15. Without a match the out pointer stays null and
  // the call still succeeds.
  if (m.found) {
    *out = newTextRange(self->Owner, s.start + m.start, s.start + m.end, self->Selection);
  }
  return S_OK;
}

HRESULT uiaRangeGetAttributeValue(const void* address, TEXTATTRIBUTEID attribute, VARIANT* out) {
  if (!out) return E_POINTER;
  // Set to VT_EMPTY before any other failure can return, so the caller can clear the variant
  // whatever the result.
  VariantInit(out);
  std::shared_ptr<uiaTextRange> self = rangeAt(address);
  if (!self) return E_INVALIDARG;
  const rangeState s = self->state();
  if (!s.live) return kUiaElementNotAvailable;
  constexpr TEXTATTRIBUTEID kIsReadOnlyAttribute = 40015;
  if (attribute == kIsReadOnlyAttribute) {
    out->vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so the constants are used and not a converted bool.
    out->boolVal = platform::valueReadOnly(s.node) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Every other attribute is answered with UI Automation's reserved object for "not supported". If
  // the function cannot be found or fails, the variant stays VT_EMPTY and the call still succeeds.
  if (auto reserved = uiaProcs::UiaGetReservedNotSupportedValue.Find()) {
    IUnknown* value = nullptr;
    if (SUCCEEDED(reserved(&value)) && value) {
      out->vt = VT_UNKNOWN;
      // The reference goes to the caller inside the variant, so it is not released here.
      out->punkVal = value;
    }
  }
  return S_OK;
}

HRESULT uiaRangeGetBoundingRectangles(const void* address, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::shared_ptr<uiaTextRange> self = rangeAt(address);
  if (!self) return E_INVALIDARG;
  int64_t start = 0, end = 0;
  rangeState s;
  {
    // One lock covers the stored positions and the state, so both describe the same moment. The
    // stored positions are kept apart because the selection test below takes them unclamped.
    std::scoped_lock lock(self->mu);
    start = self->Start;
    end = self->End;
    s = self->stateLocked();
  }
  if (!s.live) return kUiaElementNotAvailable;
  std::vector<double> rectangles;
  uiaTree& tree = *self->Owner->Tree;
  // Without a selection record the range gets the bounds of the whole element as one rectangle of
  // four numbers, however short the range is.
  if (!self->Selection) {
    const platform::screenRect r = tree.providerBounds(*self->Owner, s.node);
    rectangles = {r.left, r.top, r.width, r.height};
  } else if (platform::rangeIsSelection(s.node, start, end)) {
    rectangles = tree.selectionRectangles(s.node);
  }
  return doubleArrayData(rectangles, out) ? S_OK : E_OUTOFMEMORY;
}

HRESULT uiaRangeGetEnclosingElement(const void* address, IRawElementProviderSimple** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::shared_ptr<uiaTextRange> self = rangeAt(address);
  if (!self) return E_INVALIDARG;
  // Taken for the caller, who must release it. The range's own reference keeps the owner alive up
  // to this point, and a stale range can still name its element.
  self->Owner->addReference();
  *out = self->Owner->simplePointer();
  return S_OK;
}

HRESULT uiaRangeGetText(const void* address, int maxLength, BSTR* out) {
  std::shared_ptr<uiaTextRange> self = rangeAt(address);
  if (!self) return E_INVALIDARG;
  const rangeState s = self->state();
  if (!s.live) return kUiaElementNotAvailable;
  const std::string text = platform::rangeText(spanOf(s), maxLength);
  return writeString(out, text);
}

// Move and MoveEndpointByUnit: stores the moved span, then answers the moves
// made (the out pointer is looked at last).
template <class F>
HRESULT moveRange(const void* address, int* out, F move) {
  std::shared_ptr<uiaTextRange> self = rangeAt(address);
  if (!self) return E_INVALIDARG;
  platform::TextSpanMove m;
  {
    // Covers reading, moving and storing as one step, so two moves at once are applied one after
    // the other. The callback gets clamped positions, and a range that is not live keeps its
    // stored ones.
    std::scoped_lock lock(self->mu);
    const rangeState s = self->stateLocked();
    if (!s.live) return kUiaElementNotAvailable;
    m = move(s);
    self->Start = m.start;
    self->End = m.end;
  }
  return writeInt(out, m.moves);
}

HRESULT uiaRangeMove(const void* address, TextUnit unit, int count, int* out) {
  return moveRange(address, out, [&](const rangeState& s) {
    return platform::TextMoveSpan(s.text, s.start, s.end, platform::textUnitFor(unit), count);
  });
}

HRESULT uiaRangeMoveEndpointByUnit(const void* address, TextPatternRangeEndpoint endpoint,
                                   TextUnit unit, int count, int* out) {
  return moveRange(address, out, [&](const rangeState& s) {
    // The boolean chooses the endpoint to move: true for the end, false for the start.
    return platform::TextMoveEndpoint(s.text, s.start, s.end,
                                      endpoint == TextPatternRangeEndpoint_End,
                                      platform::textUnitFor(unit), count);
  });
}

HRESULT uiaRangeMoveEndpointByRange(const void* address, TextPatternRangeEndpoint endpoint,
                                    ITextRangeProvider* target,
                                    TextPatternRangeEndpoint targetEndpoint) {
  std::shared_ptr<uiaTextRange> self = rangeAt(address);
  std::shared_ptr<uiaTextRange> other = rangeAt(target);
  // Positions count within one provider's text, so an endpoint can only be taken from a range with
  // the same owner.
  if (!self || !other || other->Owner != self->Owner) return E_INVALIDARG;
  // The target's position first: the two ranges' mutexes are never held
  // together.
  const rangeState t = other->state();
  if (!t.live) return kUiaElementNotAvailable;
  const int p = endpointOf(t, targetEndpoint);
  std::scoped_lock lock(self->mu);
  const rangeState s = self->stateLocked();
  if (!s.live) return kUiaElementNotAvailable;
  const platform::TextSpan span = platform::moveEndpointTo(s.start, s.end, endpoint, p);
  self->Start = span.start;
  self->End = span.end;
  return S_OK;
}

HRESULT uiaRangeSelect(const void* address) {
  std::shared_ptr<uiaTextRange> self = rangeAt(address);
  if (!self) return E_INVALIDARG;
  // A selection that the node's own record describes (a terminal's) is not
  // set from here.
  if (self->Selection) return kUiaNotSupported;
  const rangeState s = self->state();
  if (!s.live) return kUiaElementNotAvailable;
  // Called without the range's mutex. It passes on the node that the positions were clamped
  // against, together with those positions.
  return self->Owner->act(uiaAction::kSelectText, {}, s.start, s.end, 0, s.node);
}

HRESULT uiaRangeNotSupported(const void* address) {
  // An unknown range is reported first, so E_INVALIDARG wins over "not supported".
  if (!rangeAt(address)) return E_INVALIDARG;
  return kUiaNotSupported;
}

HRESULT uiaRangeScrollIntoView(const void* address) {
  // Nothing is scrolled; a known range simply answers success.
  if (!rangeAt(address)) return E_INVALIDARG;
  return S_OK;
}

HRESULT uiaRangeGetChildren(const void* address, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!rangeAt(address)) return E_INVALIDARG;
  // Text has no embedded elements here, so the answer is an empty array and not a null pointer.
  return unknownArrayData({}, out) ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// ---- The registry and the range's state ----

void initializeTextRangeTable() { (void)rangeTable(); }

// The owner's reference is taken for the whole life of the range, so Owner can be used by any
// method without a check. The destructor gives it back.
uiaTextRange::uiaTextRange(uiaProvider* owner, int64_t start, int64_t end,
                           std::shared_ptr<const gfx::TextSelection> selection)
    : Owner(owner), Start(start), End(end), Selection(std::move(selection)) {
  Owner->addReference();
}

uiaTextRange::~uiaTextRange() { Owner->release(); }

uiaTextRange* newTextRange(uiaProvider* owner, int64_t start, int64_t end,
                           std::shared_ptr<const gfx::TextSelection> selection) {
  auto range = std::make_shared<uiaTextRange>(owner, start, end, std::move(selection));
  // Read before the shared pointer is moved into the map, which leaves range empty. From then on
  // the registry entry alone keeps the returned raw pointer valid.
  uiaTextRange* raw = range.get();
  rangeRegistry& r = rangeTable();
  std::scoped_lock lock(r.mu);
  // The key is the interface address, while the entries below look themselves up by their own
  // this. The two must stay the same address, so the interface has to remain at the start of the
  // object. An address cannot collide with an older entry, because an entry is erased before its
  // object is freed.
  r.ranges.emplace(keyOf(static_cast<ITextRangeProvider*>(raw)), std::move(range));
  return raw;
}

// Returns a shared copy, which keeps the range alive for the whole call even if another thread
// makes the last Release meanwhile. Null, released and foreign addresses give an empty pointer.
std::shared_ptr<uiaTextRange> rangeAt(const void* address) {
  if (!address) return nullptr;
  rangeRegistry& r = rangeTable();
  std::scoped_lock lock(r.mu);
  auto it = r.ranges.find(keyOf(address));
  return it == r.ranges.end() ? nullptr : it->second;
}

// Counts registry entries. A range whose last reference is gone no longer counts, even while a
// running call still holds the object.
size_t uiaLiveRanges() {
  rangeRegistry& r = rangeTable();
  std::scoped_lock lock(r.mu);
  return r.ranges.size();
}

// Both ends are read under one lock, so a pair is never half from before a move and half from
// after it.
std::pair<int64_t, int64_t> uiaTextRange::positions() {
  std::scoped_lock lock(mu);
  return {Start, End};
}

// Copies the positions and lets the mutex go before the owner is asked for its node. Callers that
// will store new positions need stateLocked instead, with the mutex held throughout.
rangeState uiaTextRange::state() {
  auto [start, end] = positions();
  return stateOf(Owner, Selection, start, end);
}

// The caller must hold mu, because Start and End are read here without locking.
rangeState uiaTextRange::stateLocked() const { return stateOf(Owner, Selection, Start, End); }

textTarget textNode(const patternBinding* pattern) {
  textTarget t;
  patternTarget p = patternNode(pattern);
  t.hr = p.hr;
  // On failure only hr is filled in, so callers must test it before using the provider, node or
  // text.
  if (FAILED(p.hr)) return t;
  t.provider = p.provider;
  // Decoded before the node is moved out on the next line.
  platform::textCodePoints(p.node, t.text);
  t.node = std::move(p.node);
  return t;
}

// ---- The Text pattern's entries ----

HRESULT uiaTextPattern::GetSelection(SAFEARRAY** out) {
  return callbackFor([&] { return uiaTextGetSelection(this, out); });
}

HRESULT uiaTextPattern::GetVisibleRanges(SAFEARRAY** out) {
  return callbackFor([&] { return uiaTextGetVisibleRanges(this, out); });
}

HRESULT uiaTextPattern::RangeFromChild(IRawElementProviderSimple* child, ITextRangeProvider** out) {
  return callbackFor([&] { return uiaTextRangeFromChild(this, child, out); });
}

HRESULT uiaTextPattern::RangeFromPoint(UiaPoint point, ITextRangeProvider** out) {
  return callbackFor([&] { return uiaTextRangeFromPoint(this, point, out); });
}

HRESULT uiaTextPattern::get_DocumentRange(ITextRangeProvider** out) {
  return callbackFor([&] { return uiaTextGetDocumentRange(this, out); });
}

HRESULT uiaTextPattern::get_SupportedTextSelection(SupportedTextSelection* out) {
  return callbackFor([&] { return uiaTextGetSupportedSelection(this, out); });
}

// ---- The range's entries: each finds its range through the registry ----

HRESULT uiaTextRange::QueryInterface(REFIID iid, void** out) {
  // The lambda captures its arguments by reference, so it must finish before this entry returns.
  // The same holds for the entries below.
  return callbackFor([&] { return uiaTextRangeQueryInterface(this, iid, out); });
}

// Neither count can fail: they run unguarded.
ULONG uiaTextRange::AddRef() { return uiaTextRangeAddReference(this); }
ULONG uiaTextRange::Release() { return uiaTextRangeRelease(this); }

HRESULT uiaTextRange::Clone(ITextRangeProvider** out) {
  return callbackFor([&] { return uiaRangeClone(this, out); });
}

HRESULT uiaTextRange::Compare(ITextRangeProvider* range, BOOL* out) {
  return callbackFor([&] { return uiaRangeCompare(this, range, out); });
}

HRESULT uiaTextRange::CompareEndpoints(TextPatternRangeEndpoint endpoint,
                                       ITextRangeProvider* target,
                                       TextPatternRangeEndpoint targetEndpoint, int* out) {
  return callbackFor(
      [&] { return uiaRangeCompareEndpoints(this, endpoint, target, targetEndpoint, out); });
}

HRESULT uiaTextRange::ExpandToEnclosingUnit(TextUnit unit) {
  return callbackFor([&] { return uiaRangeExpandToEnclosingUnit(this, unit); });
}

// The attribute, value and direction are dropped, since the handler gives the same answer for all
// of them.
HRESULT uiaTextRange::FindAttribute(TEXTATTRIBUTEID, VARIANT, BOOL, ITextRangeProvider** out) {
  return callbackFor([&] { return uiaRangeFindAttribute(this, out); });
}

HRESULT uiaTextRange::FindText(BSTR text, BOOL backward, BOOL ignoreCase,
                               ITextRangeProvider** out) {
  return callbackFor([&] { return uiaRangeFindText(this, text, backward, ignoreCase, out); });
}

HRESULT uiaTextRange::GetAttributeValue(TEXTATTRIBUTEID attribute, VARIANT* out) {
  return callbackFor([&] { return uiaRangeGetAttributeValue(this, attribute, out); });
}

HRESULT uiaTextRange::GetBoundingRectangles(SAFEARRAY** out) {
  return callbackFor([&] { return uiaRangeGetBoundingRectangles(this, out); });
}

HRESULT uiaTextRange::GetEnclosingElement(IRawElementProviderSimple** out) {
  return callbackFor([&] { return uiaRangeGetEnclosingElement(this, out); });
}

HRESULT uiaTextRange::GetText(int maxLength, BSTR* out) {
  return callbackFor([&] { return uiaRangeGetText(this, maxLength, out); });
}

HRESULT uiaTextRange::Move(TextUnit unit, int count, int* out) {
  return callbackFor([&] { return uiaRangeMove(this, unit, count, out); });
}

HRESULT uiaTextRange::MoveEndpointByUnit(TextPatternRangeEndpoint endpoint, TextUnit unit,
                                         int count, int* out) {
  return callbackFor([&] { return uiaRangeMoveEndpointByUnit(this, endpoint, unit, count, out); });
}

HRESULT uiaTextRange::MoveEndpointByRange(TextPatternRangeEndpoint endpoint,
                                          ITextRangeProvider* target,
                                          TextPatternRangeEndpoint targetEndpoint) {
  return callbackFor(
      [&] { return uiaRangeMoveEndpointByRange(this, endpoint, target, targetEndpoint); });
}

HRESULT uiaTextRange::Select() {
  return callbackFor([&] { return uiaRangeSelect(this); });
}

// Only a single selection is supported, so adding to it and removing from it share one refusing
// handler.
HRESULT uiaTextRange::AddToSelection() {
  return callbackFor([&] { return uiaRangeNotSupported(this); });
}

HRESULT uiaTextRange::RemoveFromSelection() {
  return callbackFor([&] { return uiaRangeNotSupported(this); });
}

HRESULT uiaTextRange::ScrollIntoView(BOOL) {
  return callbackFor([&] { return uiaRangeScrollIntoView(this); });
}

HRESULT uiaTextRange::GetChildren(SAFEARRAY** out) {
  return callbackFor([&] { return uiaRangeGetChildren(this, out); });
}

}  // namespace nodra::windows

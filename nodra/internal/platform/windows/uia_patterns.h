// The control patterns of an element provider (Invoke, Toggle, Value,
// RangeValue, SelectionItem, Selection, ExpandCollapse and Text) and the
// text ranges of the Text pattern.
//
// A pattern interface is a small header {the interface, its provider}; its
// IUnknown entries forward to the provider's, so every pattern shares the
// provider's count and identity and reaches its other interfaces. Which node
// offers which pattern, and every answer that reads only the node, are the
// portable rules (uia_rules.h). Nothing changes inside a call: a request that
// changes something is queued for the user-interface thread (uiaTree::
// enqueue) and shows in a later frame.
//
// A text range spans the Value of its owner's node in code points. Its
// positions are stored as given and clamped to the current text at every use;
// a range goes stale (UIA_E_ELEMENTNOTAVAILABLE) once its owner left the tree
// or a later frame gave the node another TextSelection record. A Secure
// node's ranges are always empty and carry no selection record.
//
// Threading: any thread. Pattern methods read the node through the tree's
// read lock and never wait for the user-interface thread. Each range has a
// mutex around its positions, held for the whole of a method that reads and
// stores them (the tree's read lock may be taken inside it; two ranges'
// mutexes are never held together). The range registry has its own mutex,
// never held while a range's mutex is taken.
//
// Lifetimes: a range holds a reference on its owner from newTextRange until
// it is freed; the registry keeps it alive while its count is above 0, and a
// method in flight holds it through rangeAt.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/internal/platform/uia_rules.h"
#include "nodra/internal/platform/windows/uia.h"

namespace nodra::windows {

// The fault site of every provider, pattern and range method.
inline constexpr const char* kUiaSite = "UI Automation provider";

// Runs one method body: a failure escaping it is reported under kUiaSite and
// answered E_FAIL.
template <class F>
HRESULT callbackFor(F&& body) {
  try {
    return body();
  } catch (...) {
    guardFault(kUiaSite, std::current_exception());
    return E_FAIL;
  }
}

// The kind of one of the eight pattern interfaces' identifiers, if any.
std::optional<platform::AccessibilityPatternKind> patternKindForIID(REFIID iid);

// Once per process, before the first root provider (initializeUIACallbacks):
// the process-wide state of the patterns and text ranges.
void initializePatternTables();
void initializeTextRangeTable();

// Output writers; E_POINTER for a null out pointer. writeString answers
// E_OUTOFMEMORY when the BSTR is not made (a text holding NUL included).
HRESULT writeBool(BOOL* out, bool value);
HRESULT writeInt(int* out, int32_t value);
HRESULT writeDouble(double* out, double value);
HRESULT writeString(BSTR* out, std::string_view text);
// A client's NUL-terminated UTF-16 string as UTF-8 (platform::utf16Pointer).
inline std::string utf16Pointer(const wchar_t* s) {
  return platform::utf16Pointer(reinterpret_cast<const char16_t*>(s));
}

// The provider behind a pattern header.
struct patternBinding {
  uiaProvider* Provider = nullptr;
};

template <class I>
class patternHeader : public I, public patternBinding {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return Provider->QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Provider->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return Provider->Release(); }
};

// What a pattern method starts from: the provider and a snapshot of its node,
// or UIA_E_ELEMENTNOTAVAILABLE (with an empty node) when the element is gone.
struct patternTarget {
  uiaProvider* provider = nullptr;
  platform::AccessibilityNode node;
  HRESULT hr = kUiaElementNotAvailable;
};
patternTarget patternNode(const patternBinding* header);

class uiaInvokePattern final : public patternHeader<IInvokeProvider> {
 public:
  HRESULT STDMETHODCALLTYPE Invoke() override;
};

class uiaTogglePattern final : public patternHeader<IToggleProvider> {
 public:
  HRESULT STDMETHODCALLTYPE Toggle() override;
  HRESULT STDMETHODCALLTYPE get_ToggleState(ToggleState* out) override;
};

class uiaValuePattern final : public patternHeader<IValueProvider> {
 public:
  HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override;
};

class uiaRangeValuePattern final : public patternHeader<IRangeValueProvider> {
 public:
  HRESULT STDMETHODCALLTYPE SetValue(double value) override;
  HRESULT STDMETHODCALLTYPE get_Value(double* out) override;
  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE get_Maximum(double* out) override;
  HRESULT STDMETHODCALLTYPE get_Minimum(double* out) override;
  HRESULT STDMETHODCALLTYPE get_LargeChange(double* out) override;
  HRESULT STDMETHODCALLTYPE get_SmallChange(double* out) override;
};

class uiaSelectionItemPattern final : public patternHeader<ISelectionItemProvider> {
 public:
  HRESULT STDMETHODCALLTYPE Select() override;
  HRESULT STDMETHODCALLTYPE AddToSelection() override;
  HRESULT STDMETHODCALLTYPE RemoveFromSelection() override;
  HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** out) override;
};

class uiaSelectionPattern final : public patternHeader<ISelectionProvider> {
 public:
  HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE get_CanSelectMultiple(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE get_IsSelectionRequired(BOOL* out) override;
};

class uiaExpandCollapsePattern final : public patternHeader<IExpandCollapseProvider> {
 public:
  HRESULT STDMETHODCALLTYPE Expand() override;
  HRESULT STDMETHODCALLTYPE Collapse() override;
  HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(ExpandCollapseState* out) override;
};

// The Text pattern; its methods are uia_text.cpp.
class uiaTextPattern final : public patternHeader<ITextProvider> {
 public:
  HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE RangeFromChild(IRawElementProviderSimple* child,
                                           ITextRangeProvider** out) override;
  HRESULT STDMETHODCALLTYPE RangeFromPoint(UiaPoint point, ITextRangeProvider** out) override;
  HRESULT STDMETHODCALLTYPE get_DocumentRange(ITextRangeProvider** out) override;
  HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(SupportedTextSelection* out) override;
};

// The eight headers of one provider, in kind order.
struct uiaPatterns {
  explicit uiaPatterns(uiaProvider* provider);
  // Header k as its interface pointer.
  IUnknown* at(platform::AccessibilityPatternKind kind);

  uiaInvokePattern invoke;
  uiaTogglePattern toggle;
  uiaValuePattern value;
  uiaRangeValuePattern rangeValue;
  uiaSelectionItemPattern selectionItem;
  uiaSelectionPattern selection;
  uiaExpandCollapsePattern expandCollapse;
  uiaTextPattern text;
};

// ---- Text ranges (uia_text.cpp) ----

// A range's state at the start of a method: its owner's node, the node's
// text as code points, the stored positions clamped to it and ordered, and
// whether the range is live (the element is in its tree and the node's
// TextSelection record is the one the range holds).
struct rangeState {
  platform::AccessibilityNode node;
  std::vector<char32_t> text;
  int start = 0;
  int end = 0;
  bool live = false;
};

class uiaTextRange final : public ITextRangeProvider {
 public:
  uiaTextRange(uiaProvider* owner, int64_t start, int64_t end,
               std::shared_ptr<const gfx::TextSelection> selection);
  // Gives up the owner's reference.
  ~uiaTextRange();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Clone(ITextRangeProvider** out) override;
  HRESULT STDMETHODCALLTYPE Compare(ITextRangeProvider* range, BOOL* out) override;
  HRESULT STDMETHODCALLTYPE CompareEndpoints(TextPatternRangeEndpoint endpoint,
                                             ITextRangeProvider* target,
                                             TextPatternRangeEndpoint targetEndpoint,
                                             int* out) override;
  HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(TextUnit unit) override;
  HRESULT STDMETHODCALLTYPE FindAttribute(TEXTATTRIBUTEID attribute, VARIANT value, BOOL backward,
                                          ITextRangeProvider** out) override;
  HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignoreCase,
                                     ITextRangeProvider** out) override;
  HRESULT STDMETHODCALLTYPE GetAttributeValue(TEXTATTRIBUTEID attribute, VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE GetEnclosingElement(IRawElementProviderSimple** out) override;
  HRESULT STDMETHODCALLTYPE GetText(int maxLength, BSTR* out) override;
  HRESULT STDMETHODCALLTYPE Move(TextUnit unit, int count, int* out) override;
  HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(TextPatternRangeEndpoint endpoint, TextUnit unit,
                                               int count, int* out) override;
  HRESULT STDMETHODCALLTYPE MoveEndpointByRange(TextPatternRangeEndpoint endpoint,
                                                ITextRangeProvider* target,
                                                TextPatternRangeEndpoint targetEndpoint) override;
  HRESULT STDMETHODCALLTYPE Select() override;
  HRESULT STDMETHODCALLTYPE AddToSelection() override;
  HRESULT STDMETHODCALLTYPE RemoveFromSelection() override;
  HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL alignToTop) override;
  HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY** out) override;

  // The state, with the positions read under mu.
  rangeState state();
  // The same; the caller holds mu.
  rangeState stateLocked() const;
  // The stored positions, read under mu.
  std::pair<int64_t, int64_t> positions();

  // The element whose node's Value the range spans; held (one reference)
  // until the range is freed.
  uiaProvider* const Owner;
  // Code-point positions, stored as given; under mu.
  int64_t Start = 0;
  int64_t End = 0;
  // The node's selection record when the range was made (none for a Secure
  // node); compared by identity only, and holding it keeps its address from
  // reuse.
  const std::shared_ptr<const gfx::TextSelection> Selection;
  std::atomic<uint32_t> References{1};
  std::mutex mu;
};

// Makes a range with one reference (the caller's) and enters it in the
// registry; adds a reference to the owner.
uiaTextRange* newTextRange(uiaProvider* owner, int64_t start, int64_t end,
                           std::shared_ptr<const gfx::TextSelection> selection);
// The registered range at an address; none for null and for an address that
// is not a live range of this process (a client's pointer is looked up,
// never cast).
std::shared_ptr<uiaTextRange> rangeAt(const void* address);
// Tests only: the ranges alive in the process.
size_t uiaLiveRanges();

// What a Text pattern method starts from: the provider, its node and the
// node's text as code points (none for a Secure node), or
// UIA_E_ELEMENTNOTAVAILABLE when the element is gone.
struct textTarget {
  uiaProvider* provider = nullptr;
  platform::AccessibilityNode node;
  std::vector<char32_t> text;
  HRESULT hr = kUiaElementNotAvailable;
};
textTarget textNode(const patternBinding* pattern);

}  // namespace nodra::windows

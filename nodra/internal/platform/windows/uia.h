// A window's UI Automation tree and its element providers: one root that
// stands for the window and one element per accessibility node, in list
// order, every element a child of the root. The tree keeps an element's
// provider from frame to frame while its node keeps its identity (the
// portable accessibilityCore matches the lists), raises what changed, and
// queues the actions clients ask for until the user-interface thread runs
// them (wmAppAccessibility).
//
// Units: node geometry is logical window pixels; everything handed to UI
// Automation is screen physical pixels.
//
// Threading and locks:
// - The user-interface thread calls initialize, update, setScale,
//   returnRawProvider, close and runAccessibility (of the window record).
// - UI Automation calls provider methods on any thread; they read the tree
//   under the read lock of `mu` (snapshot, navigation, geometry) and queue
//   actions with enqueue. The writers (initialize, engagement, update,
//   setScale, close) take the write lock.
// - `jobMu` guards `jobs` only and is never taken while `mu` is held.
// - No UI Automation function, message posting or handler runs while either
//   lock is held; only ClientToScreen and GetWindowRect run under `mu`.
//
// Lifetimes: the window record and every provider hold the tree by
// shared_ptr, so a call after the window is gone finds the tree closed. A
// provider is made with one reference, the tree's; close and the departure
// of its node give that reference up. The process-wide registry owns every
// provider until its count reaches 0, and frees it then.
//
// The control patterns and text ranges a provider hands out are
// uia_patterns.h.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "nodra/internal/platform/accessibility_tree.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/windows/uia_api.h"
#include "support/errors.h"

namespace nodra::windows {

struct windowState;
struct uiaTree;
struct uiaPatterns;

// One element provider: the window root or one node. IUnknown identity is
// the IRawElementProviderSimple base; all interfaces share one count.
class uiaProvider final : public IRawElementProviderSimple,
                          public IRawElementProviderFragment,
                          public IRawElementProviderFragmentRoot {
 public:
  uiaProvider(std::shared_ptr<uiaTree> tree, int64_t index, int32_t runtime, bool root);
  ~uiaProvider();

  // IUnknown, shared by the three interfaces.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IRawElementProviderSimple.
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override;
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override;
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override;

  // IRawElementProviderFragment.
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                     IRawElementProviderFragment** out) override;
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override;
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE SetFocus() override;
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override;

  // IRawElementProviderFragmentRoot (handed out by the root only).
  HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y,
                                                     IRawElementProviderFragment** out) override;
  HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override;

  // The count after adding one.
  uint32_t addReference();
  // The count after giving one up; at 0 the provider leaves the registry and
  // is freed. Releasing at 0 does nothing.
  uint32_t release();

  IRawElementProviderSimple* simplePointer() { return this; }
  IRawElementProviderFragment* fragmentPointer() { return this; }
  IRawElementProviderFragmentRoot* fragmentRootPointer() { return this; }

  // A copy of the node while the element is in its tree's current list.
  std::pair<platform::AccessibilityNode, bool> snapshot() const;

  // ---- Control patterns (uia_patterns.cpp) ----

  // Whether the element offers the pattern now: never the root nor an
  // element that left its tree.
  bool supports(platform::AccessibilityPatternKind kind) const;
  // Whether the node offers the pattern, with the tree's actionable flag
  // read under the read lock.
  bool offers(platform::AccessibilityPatternKind kind, const platform::AccessibilityNode& node) const;
  // The pattern's interface, the same pointer for every request (the
  // headers are made on the first and published with one compare-and-swap).
  // No reference is added.
  IUnknown* patternPointer(platform::AccessibilityPatternKind kind);
  // Queues a request for the node (the snapshot the calling method took):
  // UIA_E_NOTSUPPORTED for a zero identity, UIA_E_ELEMENTNOTENABLED for a
  // disabled node, else the queue's answer.
  HRESULT act(uint8_t action, std::string text, int32_t start, int32_t end, double number,
              const platform::AccessibilityNode& node);
  // act with the press action.
  HRESULT press(const platform::AccessibilityNode& node);

  const std::shared_ptr<uiaTree> Tree;
  const bool Root;
  std::atomic<uint32_t> References{1};
  // Index, RuntimeID and Node, written under the tree's write lock.
  platform::accessibilitySlot slot;
  // The eight pattern headers, made on first request; freed with the
  // provider.
  std::atomic<uiaPatterns*> Patterns{nullptr};
};

// Enters a new provider in the process-wide registry, which owns it until
// its count reaches 0.
uiaProvider* registerProvider(std::unique_ptr<uiaProvider> p);

// The provider behind one of its interface pointers (identity casts of this
// process's providers; null stays null).
uiaProvider* providerFromInterface(IRawElementProviderSimple* p);
uiaProvider* providerFromInterface(IRawElementProviderFragment* p);

// Whether UI Automation is on (NODRA_ACCESSIBILITY is not exactly "0"); read
// every time a window opens.
bool initializeUIACallbacks();

// Tests only: the ProviderOptions answered (0x22 unless a test changes it)
// and the number of providers alive in the process.
extern std::atomic<int> uiaProviderOptions;
size_t uiaLiveProviders();

// A string as VT_BSTR; false for a string holding NUL or a failed
// allocation (an empty string is a null BSTR and counts as a value).
bool stringVariant(std::string_view text, VARIANT* out);
// A property value as a VARIANT; false when it has none.
bool toVariant(const platform::propertyValue& v, VARIANT* out);
// VariantClear, leaving VT_EMPTY.
void clearVariant(VARIANT* v);
// Whether [address, address + size) lies in committed, writable memory.
bool writableMemory(const void* address, size_t size);
// One-dimensional safe arrays (lower bound 0); false when not made.
bool integerArrayData(std::span<const int32_t> values, SAFEARRAY** out);
bool doubleArrayData(std::span<const double> values, SAFEARRAY** out);
bool unknownArrayData(std::span<IUnknown* const> values, SAFEARRAY** out);

struct uiaTree : std::enable_shared_from_this<uiaTree>, private platform::accessibilityCore::owner {
  // Enables the tree for the window (unless UI Automation is off) with the
  // first node list; makes only the root. Never fails.
  support::Status initialize(windowState& s, std::span<const platform::AccessibilityNode> first);
  // A frame's complete node list. Never fails.
  support::Status update(std::span<const platform::AccessibilityNode> nodes);
  void setScale(float scale);
  // WM_GETOBJECT: (result, handled).
  std::pair<LRESULT, bool> returnRawProvider(HWND hwnd, WPARAM wparam, LPARAM lparam);
  void close();

  // Any thread: queues an action for the user-interface thread.
  HRESULT enqueue(gfx::ID node, platform::AccessibilityAction action, std::string text,
                  int32_t start, int32_t end, double number);
  std::vector<platform::AccessibilityRequest> takeJobs();

  void engageLocked();
  uiaProvider* newProviderLocked(int64_t index, bool root);
  void disconnect(uiaProvider* p);
  void raisePropertyChange(const platform::accessibilityPropertyChange& change);

  // Geometry (screen physical pixels).
  POINT clientOrigin() const;
  platform::screenRect boundsLocked(const platform::AccessibilityNode& node) const;
  // The same from a client origin taken once (a walk over the children).
  platform::screenRect boundsLocked(const platform::AccessibilityNode& node, POINT origin) const;
  platform::screenRect providerBounds(const uiaProvider& p,
                                      const platform::AccessibilityNode& node);
  // Four doubles per selection row clipped to the node.
  std::vector<double> selectionRectangles(const platform::AccessibilityNode& node);

  // Readers, under the read lock.
  uiaProvider* childLocked(int64_t index) const;
  void nodesLocked(std::vector<platform::AccessibilityNode>& out) const { core.nodesLocked(out); }

  mutable std::shared_mutex mu;
  HWND window = nullptr;
  std::string title;
  float scale = 1;
  bool closed = false;
  bool supported = false;
  bool actionable = false;
  int32_t nextRuntime = 0;
  uiaProvider* root = nullptr;
  platform::accessibilityCore core;

  std::mutex jobMu;
  std::vector<platform::AccessibilityRequest> jobs;

 private:
  platform::accessibilitySlot* newSlotLocked(int64_t index) override;
  // The providers to give up after the lock is released (update's scratch).
  std::vector<uiaProvider*> gone_;
};

std::shared_ptr<uiaTree> newUiaTree();

}  // namespace nodra::windows

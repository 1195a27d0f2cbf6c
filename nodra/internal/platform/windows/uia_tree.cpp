// The UI Automation tree of a window: enabling, engagement on the first
// client, matching each frame's node list, raising what changed once the
// lock is released, the action queue and the geometry of elements.
#include <windows.h>
// After windows.h (a unity batch may begin with this file).
#include <oleauto.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "nodra/internal/platform/windows/uia.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

namespace uiaProcs {
// Serves a window's elements to UI Automation through functions looked up by name, so a missing
// entry point skips that call instead of stopping the program. Until the first root request
// engages the tree, updates only replace the stored node list; after that they compute differences
// and raise them. State is guarded by mu and the action queue by jobMu, and the two are not held
// together. Calls into UI Automation are made with mu released. Actions travel the other way:
// enqueue stores a request and posts a message, and runAccessibility hands the batch to the
// handler.
constexpr const wchar_t* kCore = L"uiautomationcore.dll";
Procedure<ReturnRawElementProviderFunc> UiaReturnRawElementProvider{kCore,
                                                                    "UiaReturnRawElementProvider"};
Procedure<HostProviderFromHwndFunc> UiaHostProviderFromHwnd{kCore, "UiaHostProviderFromHwnd"};
Procedure<RaisePropertyChangedFunc> UiaRaiseAutomationPropertyChangedEvent{
    kCore, "UiaRaiseAutomationPropertyChangedEvent"};
Procedure<RaiseEventFunc> UiaRaiseAutomationEvent{kCore, "UiaRaiseAutomationEvent"};
Procedure<RaiseStructureChangedFunc> UiaRaiseStructureChangedEvent{kCore,
                                                                   "UiaRaiseStructureChangedEvent"};
Procedure<ClientsAreListeningFunc> UiaClientsAreListening{kCore, "UiaClientsAreListening"};
Procedure<DisconnectProviderFunc> UiaDisconnectProvider{kCore, "UiaDisconnectProvider"};
Procedure<ReservedValueFunc> UiaGetReservedNotSupportedValue{kCore,
                                                             "UiaGetReservedNotSupportedValue"};
}  // namespace uiaProcs

// The tree has to live in a shared_ptr, because newProviderLocked calls shared_from_this.
std::shared_ptr<uiaTree> newUiaTree() { return std::make_shared<uiaTree>(); }

// Without the UI Automation callbacks this still reports success, and the window simply has no
// tree. Only the root provider is made here; the nodes are just stored.
support::Status uiaTree::initialize(windowState& s,
                                    std::span<const platform::AccessibilityNode> first) {
  if (!initializeUIACallbacks()) return support::Ok();
  std::unique_lock lock(mu);
  if (closed) return support::Ok();
  window = s.window.load();
  title = s.config.Title;
  scale = s.scale;
  supported = true;
  actionable = static_cast<bool>(s.config.OnAccessibility);
  nextRuntime = 1;
  root = newProviderLocked(-1, true);
  core.setLatest(first);
  return support::Ok();
}

// The counter is raised before use, so after initialize sets it to 1 the root gets runtime
// identifier 2 and the next provider 3. Identifiers are not reused while the tree lives. The
// caller holds mu exclusively.
uiaProvider* uiaTree::newProviderLocked(int64_t index, bool is_root) {
  ++nextRuntime;
  return registerProvider(
      std::make_unique<uiaProvider>(shared_from_this(), index, nextRuntime, is_root));
}

// The slot is a member of the provider, so the returned pointer is valid only as long as that
// provider is.
platform::accessibilitySlot* uiaTree::newSlotLocked(int64_t index) {
  return &newProviderLocked(index, false)->slot;
}

void uiaTree::engageLocked() {
  if (core.engaged()) return;
  core.engageLocked(*this);
}

// Null for an index outside the current list, including the root's own -1. The caller holds mu, at
// least shared.
uiaProvider* uiaTree::childLocked(int64_t index) const {
  auto children = core.children();
  if (index < 0 || index >= static_cast<int64_t>(children.size())) return nullptr;
  return static_cast<uiaProvider*>(children[static_cast<size_t>(index)]->handle);
}

// A false second value means the message was not answered, and the window procedure should go on
// to its default handling.
std::pair<LRESULT, bool> uiaTree::returnRawProvider(HWND hwnd, WPARAM wparam, LPARAM lparam) {
  // Only the low 32 bits count: an lparam of 0x00000000FFFFFFE7 must still compare as -25 in a
  // 64-bit process.
  if (static_cast<LONG>(static_cast<uint32_t>(lparam)) != kUiaRootObjectId) return {0, false};
  auto give = uiaProcs::UiaReturnRawElementProvider.Find();
  if (!give) return {0, false};
  uiaProvider* r = nullptr;
  {
    std::unique_lock lock(mu);
    if (closed || !root) return {0, false};
    engageLocked();
    r = root;
    // Held across the call, so that a close on a re-entered message cannot
    // free the root under it.
    r->addReference();
  }
  LRESULT result = give(hwnd, wparam, lparam, r->simplePointer());
  r->release();
  return {result, true};
}

support::Status uiaTree::update(std::span<const platform::AccessibilityNode> nodes) {
  std::unique_lock lock(mu);
  if (closed || !supported) return support::Ok();
  if (!core.engaged()) {
    core.setLatest(nodes);
    return support::Ok();
  }
  // The differences are collected under the lock and raised after it, since a client may answer an
  // event by calling back into methods that take mu.
  platform::accessibilityUpdate u = core.update(*this, nodes);
  gone_.clear();
  for (platform::accessibilitySlot* s : u.gone)
    gone_.push_back(static_cast<uiaProvider*>(s->handle));
  // The extra reference keeps the root alive through the raising, even if close drops the tree's
  // own meanwhile.
  uiaProvider* r = root;
  if (r) r->addReference();
  lock.unlock();
  // Only this thread writes the tree, so the collected records stay put
  // while they are raised.
  auto listening = uiaProcs::UiaClientsAreListening.Find();
  // When the listening check cannot be found, the events are raised anyway.
  if (!listening || listening()) {
    for (const auto& change : u.changes) raisePropertyChange(change);
    if (auto raise = uiaProcs::UiaRaiseAutomationEvent.Find()) {
      for (const auto& e : u.events) {
        raise(static_cast<uiaProvider*>(e.slot->handle)->simplePointer(), e.event);
      }
    }
    if (u.changed && r) {
      if (auto structure = uiaProcs::UiaRaiseStructureChangedEvent.Find()) {
        // One event on the root stands for the whole list, so no runtime identifiers are passed.
        structure(r->simplePointer(), kStructureChangeChildrenInvalidated, nullptr, 0);
      }
    }
  }
  if (r) r->release();
  // Removed providers are let go last.
  for (uiaProvider* p : gone_) disconnect(p);
  gone_.clear();
  return support::Ok();
}

void uiaTree::raisePropertyChange(const platform::accessibilityPropertyChange& change) {
  auto raise = uiaProcs::UiaRaiseAutomationPropertyChangedEvent.Find();
  if (!raise) return;
  VARIANT before, after;
  VariantInit(&before);
  VariantInit(&after);
  const bool has_before =
      toVariant(platform::propertyVariant(change.property, change.oldNode), &before);
  const bool has_after =
      toVariant(platform::propertyVariant(change.property, change.newNode), &after);
  // Raised only when both values convert. The variants are passed by value and stay owned here, so
  // both are cleared on either path.
  if (has_before && has_after) {
    raise(static_cast<uiaProvider*>(change.slot->handle)->simplePointer(), change.property, before,
          after);
  }
  clearVariant(&before);
  clearVariant(&after);
}

// Uses up one reference that the caller gives away; p must not be used afterwards. The release
// follows the call so that the pointer is valid during it.
void uiaTree::disconnect(uiaProvider* p) {
  if (!p) return;
  if (auto cut = uiaProcs::UiaDisconnectProvider.Find()) cut(p->simplePointer());
  p->release();
}

void uiaTree::setScale(float s) {
  std::unique_lock lock(mu);
  scale = s;
}

// Takes the handles out under the lock and works on the local copies after it. A second call, or
// one re-entered from the calls below, sees closed and returns.
void uiaTree::close() {
  HWND hwnd = nullptr;
  uiaProvider* r = nullptr;
  std::vector<platform::accessibilitySlot*> children;
  {
    std::unique_lock lock(mu);
    if (closed) return;
    closed = true;
    hwnd = std::exchange(window, nullptr);
    r = std::exchange(root, nullptr);
    children = core.closeLocked();
  }
  if (hwnd) {
    // A null provider with zero parameters tells UI Automation to drop what it holds for this
    // window.
    if (auto give = uiaProcs::UiaReturnRawElementProvider.Find()) give(hwnd, 0, 0, nullptr);
  }
  disconnect(r);
  for (platform::accessibilitySlot* s : children) disconnect(static_cast<uiaProvider*>(s->handle));
}

// ---- Actions ----

HRESULT uiaTree::enqueue(gfx::ID node, platform::AccessibilityAction action, std::string text,
                         int32_t start, int32_t end, double number) {
  // The handle is copied under the lock, since close may clear the member at any time.
  HWND hwnd = nullptr;
  {
    std::shared_lock lock(mu);
    if (closed || !window) return kUiaElementNotAvailable;
    if (!actionable) return kUiaNotSupported;
    hwnd = window;
  }
  {
    // Queued before the message is posted, so that the handler finds the request when it runs.
    std::scoped_lock lock(jobMu);
    jobs.push_back(
        platform::AccessibilityRequest{node, action, number, std::move(text), start, end});
  }
  PostMessageW(hwnd, wmAppAccessibility, 0, 0);
  return S_OK;
}

// Empties the queue in one step. With three requests queued, the first message takes all three and
// the other two find nothing.
std::vector<platform::AccessibilityRequest> uiaTree::takeJobs() {
  std::scoped_lock lock(jobMu);
  return std::exchange(jobs, {});
}

void windowState::runAccessibility() {
  // Taken before the handler is checked, so requests do not pile up when there is none. No lock is
  // held while the handler runs.
  std::vector<platform::AccessibilityRequest> batch = accessibility->takeJobs();
  if (!config.OnAccessibility) return;
  const platform::PublishFunc apply = [this](const platform::Frame& frame) -> support::Status {
    (void)frameWithTextAndCancel(frame, false, nullptr);
    if (err) return support::Err(*err);
    return support::Ok();
  };
  for (const platform::AccessibilityRequest& request : batch) {
    support::Result<bool> handled = config.OnAccessibility(request, apply);
    if (!handled) {
      // The first error ends the batch, and the requests after it are dropped.
      fail(handled.error());
      return;
    }
  }
}

// ---- Geometry ----

POINT uiaTree::clientOrigin() const {
  POINT p{0, 0};
  ClientToScreen(window, &p);
  return p;
}

platform::screenRect uiaTree::boundsLocked(const platform::AccessibilityNode& n) const {
  return boundsLocked(n, clientOrigin());
}

// Takes the origin as a parameter so that a caller with many rectangles asks Windows for it once.
// The caller holds mu, because scale is read.
platform::screenRect uiaTree::boundsLocked(const platform::AccessibilityNode& n, POINT o) const {
  return platform::screenRectLocked(o.x, o.y, scale, n.X, n.Y, n.Width, n.Height);
}

platform::screenRect uiaTree::providerBounds(const uiaProvider& p,
                                             const platform::AccessibilityNode& node) {
  std::shared_lock lock(mu);
  if (closed) return {};
  // The root covers the whole window with its frame, already in screen pixels, so scale is not
  // applied. Edges 100 and 500 give a width of 400.
  if (p.Root) {
    RECT r;
    if (!GetWindowRect(window, &r)) return {};
    return {double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)};
  }
  return boundsLocked(node);
}

// Four numbers per visible row: left, top, width, height. Three rows with one clipped away give
// eight numbers.
std::vector<double> uiaTree::selectionRectangles(const platform::AccessibilityNode& node) {
  std::vector<double> out;
  std::shared_lock lock(mu);
  if (closed || !node.TextSelection || node.TextSelection->Bounds.empty()) return out;
  POINT o = clientOrigin();
  for (const gfx::Rect& row : node.TextSelection->Bounds) {
    gfx::Rect clipped;
    if (!platform::clipSelectionRow(row, node, clipped)) continue;
    platform::screenRect r = platform::screenRectLocked(o.x, o.y, scale, clipped.X, clipped.Y,
                                                        clipped.Width, clipped.Height);
    out.insert(out.end(), {r.left, r.top, r.width, r.height});
  }
  return out;
}

// ---- Safe arrays and variants ----

namespace {

template <class T>
bool arrayData(VARTYPE type, std::span<const T> values, SAFEARRAY** out) {
  *out = nullptr;
  SAFEARRAY* a = SafeArrayCreateVector(type, 0, static_cast<ULONG>(values.size()));
  if (!a) return false;
  // An empty list still yields an array, of length zero, not null.
  if (values.empty()) {
    *out = a;
    return true;
  }
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(a, &data))) {
    // Wrapping the array in a variant lets clearVariant destroy it.
    VARIANT holder;
    VariantInit(&holder);
    holder.vt = static_cast<VARTYPE>(VT_ARRAY | type);
    holder.parray = a;
    clearVariant(&holder);
    return false;
  }
  // A plain copy that adds no references. For interface pointers the array releases each one when
  // destroyed, so the caller's references pass to it on success and stay with the caller on
  // failure.
  std::copy(values.begin(), values.end(), static_cast<T*>(data));
  SafeArrayUnaccessData(a);
  *out = a;
  return true;
}

}  // namespace

bool integerArrayData(std::span<const int32_t> values, SAFEARRAY** out) {
  return arrayData<int32_t>(VT_I4, values, out);
}

bool doubleArrayData(std::span<const double> values, SAFEARRAY** out) {
  return arrayData<double>(VT_R8, values, out);
}

bool unknownArrayData(std::span<IUnknown* const> values, SAFEARRAY** out) {
  return arrayData<IUnknown*>(VT_UNKNOWN, values, out);
}

void clearVariant(VARIANT* v) {
  VariantClear(v);
  // Set even if VariantClear fails, so the variant always ends up empty.
  v->vt = VT_EMPTY;
}

}  // namespace nodra::windows

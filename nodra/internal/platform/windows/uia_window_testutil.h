// For the UI Automation tests: a plain window whose procedure makes the
// window layer's calls (WM_GETOBJECT, wmAppAccessibility) with a bare window
// record (no renderer), the nodes the tests build, recorders put into the
// flat API's table, and the small helpers the test files share.
//
// Threading: the window lives on the thread that makes it; its messages are
// pumped there (pump, pumpUntil). The recorders may be called on any thread.
#pragma once

#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>
#include <oleauto.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nodra/internal/platform/windows/uia.h"
#include "nodra/internal/platform/windows/uia_testutil.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows::uiatest {

using platform::AccessibilityNode;
using R = platform::AccessibilityRole;

inline gfx::ID id(uint32_t name) { return gfx::ID{gfx::Scope{1}, gfx::Name{name}}; }

inline AccessibilityNode at(uint32_t name, R role, std::string label, float x = 0, float y = 0,
                            float w = 10, float h = 10) {
  AccessibilityNode n;
  n.ID = id(name);
  n.Role = role;
  n.Label = std::move(label);
  n.X = x, n.Y = y, n.Width = w, n.Height = h;
  return n;
}

// A Secure field that a careless producer left its text in.
inline AccessibilityNode secretField(uint32_t name) {
  AccessibilityNode n = at(name, R::kTextField, "Password", 0, 300, 100, 20);
  n.Secure = true;
  n.Value = "hunter2";
  n.Selection = {0, 7, true};
  n.TextSelection = std::make_shared<const gfx::TextSelection>(
      gfx::TextSelection{"hunter2", {gfx::Rect{0, 300, 50, 20}}});
  return n;
}

// ---- The plain window ----

struct plainWindow;
LRESULT CALLBACK plainProc(HWND h, UINT msg, WPARAM w, LPARAM l);

inline constexpr int kClientX = 120, kClientY = 80;

struct plainWindow {
  explicit plainWindow(platform::Config config) {
    static const ATOM cls = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = plainProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"NodraUiaTestWindow";
      return RegisterClassExW(&wc);
    }();
    (void)cls;
    state = std::make_shared<windowState>(nullptr, std::move(config));
    RECT r{kClientX, kClientY, kClientX + 400, kClientY + 400};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    hwnd = CreateWindowExW(0, L"NodraUiaTestWindow", L"uia", WS_OVERLAPPEDWINDOW, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(hwnd, nullptr) << "CreateWindowExW failed: " << GetLastError();
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    state->window.store(hwnd);
    tree = state->accessibility;
  }
  ~plainWindow() {
    tree->close();
    state->window.store(nullptr);
    DestroyWindow(hwnd);
    pump();
  }
  // Initializes the tree with the configuration's nodes.
  void initialize() { (void)tree->initialize(*state, state->config.Accessibility); }
  // Engages the tree as a client's first request would, without handing the
  // root to UI Automation.
  void engage() {
    std::unique_lock lock(tree->mu);
    tree->engageLocked();
  }
  static void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  uiaProvider* child(size_t i);

  HWND hwnd = nullptr;
  std::shared_ptr<windowState> state;
  std::shared_ptr<uiaTree> tree;
  int closeAsked = 0;
};

inline uiaProvider* childOf(uiaTree& tree, size_t i) {
  std::shared_lock lock(tree.mu);
  return tree.childLocked(static_cast<int64_t>(i));
}
inline uiaProvider* plainWindow::child(size_t i) { return childOf(*tree, i); }

inline LRESULT CALLBACK plainProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* pw = reinterpret_cast<plainWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (pw) {
    switch (msg) {
      case WM_GETOBJECT: {
        auto [result, handled] = pw->tree->returnRawProvider(h, w, l);
        if (handled) return result;
        break;
      }
      case wmAppAccessibility:
        pw->state->runAccessibility();
        return 0;
      case wmAppClose:
        ++pw->closeAsked;
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(h, msg, w, l);
}

inline platform::Config configWith(std::vector<AccessibilityNode> nodes) {
  platform::Config c;
  c.Title = "Kavri-test";
  c.Accessibility = std::move(nodes);
  return c;
}

// Runs fn on a second thread and waits for it.
template <class F>
void onOtherThread(F fn) {
  std::thread t(fn);
  t.join();
}

inline std::string property(IRawElementProviderSimple* p, PROPERTYID id,
                            HRESULT* hr_out = nullptr) {
  VARIANT v;
  v.vt = VT_I4;  // cleared by the call
  HRESULT hr = p->GetPropertyValue(id, &v);
  if (hr_out) *hr_out = hr;
  std::string s = FAILED(hr) ? "fail" : variantText(v);
  VariantClear(&v);
  return s;
}

inline int32_t runtimeOf(IRawElementProviderSimple* p) {
  return p ? providerFromInterface(p)->slot.RuntimeID : 0;
}
inline int32_t runtimeOf(IRawElementProviderFragment* p) {
  return p ? providerFromInterface(p)->slot.RuntimeID : 0;
}

// ---- Recorders in the flat API's table ----

inline std::mutex recordMu;
inline std::vector<std::string> recorded;
inline std::atomic<bool> listening{true};

inline void record(std::string line) {
  std::scoped_lock lock(recordMu);
  recorded.push_back(std::move(line));
}

inline BOOL WINAPI recordListening() { return listening.load() ? TRUE : FALSE; }
inline HRESULT WINAPI recordProperty(IRawElementProviderSimple* p, PROPERTYID id, VARIANT a,
                                     VARIANT b) {
  record("property " + std::to_string(runtimeOf(p)) + " " + std::to_string(id) + " " +
         variantText(a) + " > " + variantText(b));
  return S_OK;
}
inline HRESULT WINAPI recordEvent(IRawElementProviderSimple* p, EVENTID id) {
  record("event " + std::to_string(runtimeOf(p)) + " " + std::to_string(id));
  return S_OK;
}
inline HRESULT WINAPI recordStructure(IRawElementProviderSimple* p, int kind, int* ids, int n) {
  record("structure " + std::to_string(runtimeOf(p)) + " " + std::to_string(kind) + " " +
         (ids ? "ids" : "none") + " " + std::to_string(n));
  return S_OK;
}
inline HRESULT WINAPI recordDisconnect(IRawElementProviderSimple* p) {
  record("disconnect " + std::to_string(runtimeOf(p)));
  return S_OK;
}
// What the recorder of UiaReturnRawElementProvider answers.
inline constexpr LRESULT kReturnedProvider = 0x5eed;
inline LRESULT WINAPI recordReturn(HWND, WPARAM w, LPARAM l, IRawElementProviderSimple* p) {
  record("return " + std::to_string(w) + " " + std::to_string(l) + " " +
         std::to_string(runtimeOf(p)));
  return kReturnedProvider;
}

// Puts the recorders in for the life of the value.
struct recorders {
  recorders() {
    recorded.clear();
    listening = true;
    ReplaceProcedure(uiaProcs::UiaClientsAreListening, &recordListening);
    ReplaceProcedure(uiaProcs::UiaRaiseAutomationPropertyChangedEvent, &recordProperty);
    ReplaceProcedure(uiaProcs::UiaRaiseAutomationEvent, &recordEvent);
    ReplaceProcedure(uiaProcs::UiaRaiseStructureChangedEvent, &recordStructure);
    ReplaceProcedure(uiaProcs::UiaDisconnectProvider, &recordDisconnect);
    ReplaceProcedure(uiaProcs::UiaReturnRawElementProvider, &recordReturn);
  }
  ~recorders() {
    ReplaceProcedure<uiaProcs::ClientsAreListeningFunc>(uiaProcs::UiaClientsAreListening, nullptr);
    ReplaceProcedure<uiaProcs::RaisePropertyChangedFunc>(
        uiaProcs::UiaRaiseAutomationPropertyChangedEvent, nullptr);
    ReplaceProcedure<uiaProcs::RaiseEventFunc>(uiaProcs::UiaRaiseAutomationEvent, nullptr);
    ReplaceProcedure<uiaProcs::RaiseStructureChangedFunc>(uiaProcs::UiaRaiseStructureChangedEvent,
                                                          nullptr);
    ReplaceProcedure<uiaProcs::DisconnectProviderFunc>(uiaProcs::UiaDisconnectProvider, nullptr);
    ReplaceProcedure<uiaProcs::ReturnRawElementProviderFunc>(uiaProcs::UiaReturnRawElementProvider,
                                                             nullptr);
  }
  std::vector<std::string> take() {
    std::scoped_lock lock(recordMu);
    return std::exchange(recorded, {});
  }
};

// Pumps the thread's messages until cond holds or the bound passes.
template <class Cond>
bool pumpUntil(Cond cond, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    plainWindow::pump();
  }
  return true;
}

// ---- A client's calls ----

// Calls method `slot` of an interface as a client does: through the
// interface's method table, with the interface pointer first and the
// arguments as the published method takes them. The slot numbers below are
// written from the published method order, so a call also checks the
// declared layout.
template <class Ret = HRESULT, class... A>
Ret slotCall(void* iface, int slot, A... args) {
  using F = Ret(STDMETHODCALLTYPE*)(void*, A...);
  return (*static_cast<F* const*>(iface))[slot](iface, args...);
}

namespace slots {
inline constexpr int kQueryInterface = 0, kAddRef = 1, kRelease = 2;
inline constexpr int kGetPatternProvider = 4;  // IRawElementProviderSimple
namespace invoke {
inline constexpr int kInvoke = 3;
}
namespace toggle {
inline constexpr int kToggle = 3, kToggleState = 4;
}
namespace value {
inline constexpr int kSetValue = 3, kValue = 4, kIsReadOnly = 5;
}
namespace range {
inline constexpr int kSetValue = 3, kValue = 4, kIsReadOnly = 5, kMaximum = 6, kMinimum = 7,
                     kLargeChange = 8, kSmallChange = 9;
}
namespace item {
inline constexpr int kSelect = 3, kAddToSelection = 4, kRemoveFromSelection = 5, kIsSelected = 6,
                     kSelectionContainer = 7;
}
namespace selection {
inline constexpr int kGetSelection = 3, kCanSelectMultiple = 4, kIsSelectionRequired = 5;
}
namespace expand {
inline constexpr int kExpand = 3, kCollapse = 4, kState = 5;
}
namespace text {
inline constexpr int kGetSelection = 3, kGetVisibleRanges = 4, kRangeFromChild = 5,
                     kRangeFromPoint = 6, kDocumentRange = 7, kSupportedTextSelection = 8;
}
namespace textRange {
inline constexpr int kClone = 3, kCompare = 4, kCompareEndpoints = 5, kExpandToEnclosingUnit = 6,
                     kFindAttribute = 7, kFindText = 8, kGetAttributeValue = 9,
                     kGetBoundingRectangles = 10, kGetEnclosingElement = 11, kGetText = 12,
                     kMove = 13, kMoveEndpointByUnit = 14, kMoveEndpointByRange = 15, kSelect = 16,
                     kAddToSelection = 17, kRemoveFromSelection = 18, kScrollIntoView = 19,
                     kGetChildren = 20;
}
}  // namespace slots

// GetPatternProvider through the simple interface's slot: the pattern
// interface (with its reference) or null.
inline IUnknown* patternOf(uiaProvider* p, int patternID) {
  IUnknown* out = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(slotCall(p->simplePointer(), slots::kGetPatternProvider, patternID, &out), S_OK);
  return out;
}

// A pattern interface of an element, with its reference; released with the
// value.
struct heldPattern {
  heldPattern(uiaProvider* provider, int patternID) : p(patternOf(provider, patternID)) {}
  ~heldPattern() {
    if (p) p->Release();
  }
  heldPattern(const heldPattern&) = delete;
  heldPattern& operator=(const heldPattern&) = delete;
  IUnknown* p;
};

// A BSTR as UTF-8, freed.
inline std::string takeString(BSTR b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = b;
  std::string s = variantText(v);
  SysFreeString(b);
  return s;
}

// The elements of a one-dimensional safe array of `type`, then the array
// destroyed (null gives none). Interface pointers come with a reference of
// their own.
template <class T>
std::vector<T> takeArray(SAFEARRAY* a, VARTYPE type) {
  std::vector<T> out;
  if (!a) return out;
  VARTYPE held = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(a, &held), S_OK);
  EXPECT_EQ(held, type);
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(a, 1, &lo);
  SafeArrayGetUBound(a, 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    T v{};
    EXPECT_EQ(SafeArrayGetElement(a, &i, &v), S_OK);
    out.push_back(v);
  }
  SafeArrayDestroy(a);
  return out;
}
inline std::vector<IUnknown*> takeUnknowns(SAFEARRAY* a) {
  return takeArray<IUnknown*>(a, VT_UNKNOWN);
}
inline std::vector<double> takeDoubles(SAFEARRAY* a) { return takeArray<double>(a, VT_R8); }

// A configuration whose accessibility handler takes every request, so that
// the tree is actionable.
inline platform::Config actingConfig(std::vector<AccessibilityNode> nodes) {
  platform::Config c = configWith(std::move(nodes));
  c.OnAccessibility = [](const platform::AccessibilityRequest&, const platform::PublishFunc&) {
    return support::Result<bool>(true);
  };
  return c;
}

// The requests queued on the tree, taken, one line each: node name, action,
// number, [text], start, end.
inline std::vector<std::string> takeQueued(uiaTree& tree) {
  std::vector<std::string> lines;
  for (const platform::AccessibilityRequest& r : tree.takeJobs()) {
    lines.push_back(std::to_string(r.Node.name.value) + " " +
                    std::to_string(static_cast<int>(r.Action)) + " " + std::to_string(r.Number) +
                    " [" + r.Text + "] " + std::to_string(r.Start) + " " + std::to_string(r.End));
  }
  return lines;
}

}  // namespace nodra::windows::uiatest

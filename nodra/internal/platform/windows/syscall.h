// The calling layer of the Windows backend: an owning COM pointer, HRESULTs
// and system error codes as errors, and system libraries loaded by full path
// from the system directory with their procedures bound by name.
//
// Errors: "windows: system call failed with HRESULT 0x887a0005" (hresult),
// "windows: <step> failed" or "windows: <step>: <system message>"
// (windowsCallError).
//
// Threading: ComPtr is a plain value. systemDLL may be called from any thread;
// a library is loaded once and kept for the life of the process, so the
// procedures it hands out stay valid.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <uxtheme.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "support/errors.h"

namespace nodra::windows {

// Holds one reference on a COM interface and releases it when it goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller owns.
  static ComPtr Adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  // Adds a reference of its own.
  static ComPtr Share(T* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Releases the interface (when held) and clears the pointer.
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // For out parameters: releases what is held and answers the slot.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  // QueryInterface for U; empty when the object does not offer it.
  template <class U>
  ComPtr<U> As() const {
    ComPtr<U> u;
    if (p_) p_->QueryInterface(__uuidof(U), u.PutVoid());
    return u;
  }

 private:
  T* p_ = nullptr;
};

// A negative HRESULT as "windows: system call failed with HRESULT %#x"; any
// other value (S_FALSE, wait codes) is success.
support::Status hresult(HRESULT hr);
support::Error hresultError(HRESULT hr);

// "windows: <step> failed" when code is 0, else "windows: <step>: <message>"
// wrapping the system's message for the code.
support::Error windowsCallError(std::string_view step, DWORD code = 0);

// The system's message for an error code, without its line break; "system
// error <code>" when the system has none.
std::string systemMessage(DWORD code);

// A system library loaded by full path on first use.
class SystemDLL {
 public:
  explicit SystemDLL(const wchar_t* name) : name_(name) {}
  // The procedure, or null when the library or the procedure is missing.
  FARPROC Find(const char* procedure);
  bool Has(const char* procedure) { return Find(procedure) != nullptr; }
  // The procedure as a function pointer of its real type, or null.
  template <class F>
  F FindAs(const char* procedure) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(Find(procedure)));
  }

 private:
  const wchar_t* name_;
  INIT_ONCE once_ = INIT_ONCE_STATIC_INIT;  // its context is the module
};

// The process-wide library of that file name in the system directory. Stops
// the program with "windows: cannot resolve system directory" when the
// directory cannot be had. `name` must outlive the process (a literal).
SystemDLL& systemDLL(const wchar_t* name);

// ---- The window core's part of the calling layer ----
//
// Procedures: libraries the loader always maps (kernel32, user32, gdi32,
// imm32, ole32, oleaut32, shell32, shlwapi, advapi32) are linked through
// their import libraries for what every supported Windows has. A procedure a
// Windows version may lack, and every procedure of any other library, is a
// Procedure entry: resolved by name from the library in the system
// directory on first use, probed with Find before a caller relies on it, and
// replaceable by tests. Calling an absent procedure through Get stops the
// program.

// A procedure of a system library, resolved once; F is its function pointer
// type.
template <class F>
class Procedure {
 public:
  constexpr Procedure(const wchar_t* library, const char* name) : library_(library), name_(name) {}
  Procedure(const Procedure&) = delete;
  Procedure& operator=(const Procedure&) = delete;

  // The procedure (a test's replacement first), or null when the library or
  // the export is missing.
  F Find() {
    if (void* r = replaced_.load(std::memory_order_acquire)) return reinterpret_cast<F>(r);
    void* p = resolved_.load(std::memory_order_acquire);
    if (!p) {
      p = reinterpret_cast<void*>(systemDLL(library_).Find(name_));
      if (p) resolved_.store(p, std::memory_order_release);
    }
    return reinterpret_cast<F>(p);
  }
  bool Has() { return Find() != nullptr; }
  // The procedure; stops the program when it is absent (unprobed use).
  F Get() {
    F f = Find();
    NODRA_CHECK(f != nullptr, "windows: procedure {} is missing", name_);
    return f;
  }
  const char* name() const { return name_; }

 private:
  template <class G>
  friend G ReplaceProcedure(Procedure<G>& entry, G replacement);
  const wchar_t* library_;
  const char* name_;
  std::atomic<void*> resolved_{nullptr};
  std::atomic<void*> replaced_{nullptr};
};

// Tests only: makes Find and Get answer `replacement` (null restores the
// system's); returns the replacement it displaces.
template <class G>
G ReplaceProcedure(Procedure<G>& entry, G replacement) {
  return reinterpret_cast<G>(
      entry.replaced_.exchange(reinterpret_cast<void*>(replacement), std::memory_order_acq_rel));
}

// The probed and replaceable procedures of the window core.
namespace procs {
using TimePeriodFunc = UINT(WINAPI*)(UINT);
using DpiForWindowFunc = UINT(WINAPI*)(HWND);
using AdjustForDpiFunc = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using DpiAwarenessFunc = BOOL(WINAPI*)(HANDLE);
using DpiForMonitorFunc = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using AppIDFunc = HRESULT(WINAPI*)(const wchar_t*);
using PowerCreateFunc = HANDLE(WINAPI*)(REASON_CONTEXT*);
using PowerRequestFunc = BOOL(WINAPI*)(HANDLE, POWER_REQUEST_TYPE);
using CloseHandleFunc = BOOL(WINAPI*)(HANDLE);
using SystemParametersFunc = BOOL(WINAPI*)(UINT, UINT, void*, UINT);
extern Procedure<TimePeriodFunc> timeBeginPeriod;  // winmm
// The wheel's and the look's settings; the tests replace it.
extern Procedure<SystemParametersFunc> SystemParametersInfoW;  // user32, probed
extern Procedure<TimePeriodFunc> timeEndPeriod;
extern Procedure<DpiForWindowFunc> GetDpiForWindow;  // user32, probed
extern Procedure<AdjustForDpiFunc> AdjustWindowRectExForDpi;
extern Procedure<DpiAwarenessFunc> SetProcessDpiAwarenessContext;
extern Procedure<DpiForMonitorFunc> GetDpiForMonitor;                 // shcore, probed
extern Procedure<AppIDFunc> SetCurrentProcessExplicitAppUserModelID;  // shell32
extern Procedure<PowerCreateFunc> PowerCreateRequest;                 // kernel32
extern Procedure<PowerRequestFunc> PowerSetRequest;
extern Procedure<PowerRequestFunc> PowerClearRequest;
extern Procedure<CloseHandleFunc> CloseHandle;
// The custom frame's.
using MetricsForDpiFunc = int(WINAPI*)(int, UINT);
using AppBarFunc = UINT_PTR(WINAPI*)(DWORD, APPBARDATA*);
using ExtendFrameFunc = HRESULT(WINAPI*)(HWND, const MARGINS*);
extern Procedure<MetricsForDpiFunc> GetSystemMetricsForDpi;      // user32, probed
extern Procedure<AppBarFunc> SHAppBarMessage;                    // shell32
extern Procedure<ExtendFrameFunc> DwmExtendFrameIntoClientArea;  // dwmapi, probed
}  // namespace procs

// Copies text into a fixed UTF-16 field of a system record: cut to the
// field's capacity less one, never between the two units of a pair, and
// NUL-terminated; units after the NUL keep what they held. A capacity of 0
// is left alone; the text ends at its first NUL.
void copyUTF16(std::span<wchar_t> field, std::string_view text);
template <size_t N>
void copyUTF16(wchar_t (&field)[N], std::string_view text) {
  copyUTF16(std::span<wchar_t>(field, N), text);
}

// The clean-up of every guarded callback: reports the failure being handled
// to the fault reporter under `site`.
void guardFault(const char* site, std::exception_ptr failure);

namespace internal {
template <class Sig, class F>
struct GuardedThunk;
template <class R, class... A, class F>
struct GuardedThunk<R(A...), F> {
  static inline const char* site = nullptr;
  static R WINAPI call(A... args) {
    try {
      return F{}(args...);
    } catch (...) {
      guardFault(site, std::current_exception());
      return R(E_FAIL);
    }
  }
};
}  // namespace internal

// A function pointer of signature Sig (word arguments, a word or HRESULT
// result) that system code may call: it runs f, and a failure escaping f is
// reported once under `site` and answered with E_FAIL (0x80004005). f is a
// lambda without captures; each lambda makes its own pointer, once, and the
// first site given for it stays.
template <class Sig, class F>
auto guarded(const char* site, F) -> decltype(&internal::GuardedThunk<Sig, F>::call) {
  static const bool once = (internal::GuardedThunk<Sig, F>::site = site, true);
  (void)once;
  return &internal::GuardedThunk<Sig, F>::call;
}

// The process's start, the origin of the monotonic stamps of panel
// deactivation and tray clicks.
std::chrono::steady_clock::time_point startInstant();

// The 1 x 1 invisible cursor, made once; a failure is "windows: create
// hidden cursor failed" (or with the system's message).
support::Result<HCURSOR> hiddenCursor();

// A click-through overlay window needs a composition swap chain: without one
// opening it fails with this error, which wraps
// platform::kErrTransparentDragPreviewUnsupported ("...: windows has no
// compositor for it").
const support::Error& errNoCompositor();

// ---- End of the window core's part ----

}  // namespace nodra::windows

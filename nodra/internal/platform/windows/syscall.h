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

}  // namespace nodra::windows

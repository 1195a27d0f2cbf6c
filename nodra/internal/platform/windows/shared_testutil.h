// For the shared-texture tests and benchmarks: a keyed mutex of the test's
// own, since Wine gives shared textures none (their opener is replaced by one
// that makes a plain texture on the renderer's device with this mutex).
#pragma once

#include <dxgi.h>
#include <windows.h>

#include "nodra/internal/platform/windows/shared.h"

namespace nodra::windows {

// A keyed mutex that answers what it is told and counts its calls; a call
// after its last reference went counts as misuse.
class scriptedMutex final : public IDXGIKeyedMutex {
 public:
  HRESULT answer = S_OK;  // of the next AcquireSync calls
  int acquires = 0, releases = 0, misuse = 0;
  bool closed = false;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (id == __uuidof(IUnknown) || id == __uuidof(IDXGIKeyedMutex)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    if (--refs_ == 0) closed = true;  // the test owns the object
    return refs_;
  }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParent(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AcquireSync(UINT64 key, DWORD millis) override {
    if (closed || key != 0 || millis != kSharedAcquireMillis) ++misuse;
    ++acquires;
    return answer;
  }
  HRESULT STDMETHODCALLTYPE ReleaseSync(UINT64 key) override {
    if (closed || key != 0) ++misuse;
    ++releases;
    return S_OK;
  }

 private:
  ULONG refs_ = 1;
};

}  // namespace nodra::windows

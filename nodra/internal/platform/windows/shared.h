// Shared textures: textures another producer renders, opened on the window's
// device from their NT handle, held under their keyed mutex (key 0) while a
// draw reads them, and closed when retired, stale or idle.
//
// Threading: the renderer's user-interface thread only.
#pragma once

#include <windows.h>

#include <d3d11_1.h>
#include <dxgi.h>

#include <cstdint>
#include <functional>

#include "nodra/internal/platform/windows/syscall.h"

namespace nodra::windows {

// One opened texture, owned by the renderer's map of shared textures.
struct sharedTexture {
  uint64_t id = 0;
  uintptr_t handle = 0;
  int64_t width = 0, height = 0;
  ComPtr<ID3D11ShaderResourceView> view;  // holds the texture
  ComPtr<IDXGIKeyedMutex> mutex;
  uint64_t frame = 0;    // the draw that last acquired it
  int64_t lastUsed = 0;  // Unix milliseconds of that acquisition; 0 before

  void close() {
    view.Reset();
    mutex.Reset();
  }
};

// What opening a shared handle gives: the texture, its keyed mutex and the
// result of the call that failed (S_OK when both are there).
struct sharedOpening {
  ComPtr<ID3D11Texture2D> texture;
  ComPtr<IDXGIKeyedMutex> mutex;
  HRESULT hr = S_OK;
};

// Opens the texture of a shared NT handle on device (the system's opener:
// OpenSharedResource1, then the texture's IDXGIKeyedMutex).
using SharedOpener = std::function<sharedOpening(ID3D11Device1* device, uintptr_t handle)>;
sharedOpening openSharedHandle(ID3D11Device1* device, uintptr_t handle);

// The longest wait for a keyed mutex, and when an open texture is closed:
// more than this many draws, or milliseconds, since it was last acquired.
inline constexpr DWORD kSharedAcquireMillis = 100;
inline constexpr uint64_t kSharedIdleDraws = 240;
inline constexpr int64_t kSharedIdleMillis = 5000;

}  // namespace nodra::windows

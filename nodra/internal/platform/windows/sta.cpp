#include "nodra/internal/platform/windows/sta.h"

#include <objbase.h>

#include "nodra/internal/platform/windows/syscall.h"

namespace nodra::windows {

support::Status enterSTA() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (hr == S_OK || hr == S_FALSE) return support::Ok();
  // RPC_E_CHANGED_MODE (the thread is in the multithreaded apartment) is a
  // failure like any other: nothing may run in an apartment it is not in.
  return support::Err(support::Wrap(hresultError(hr), "windows: initialize COM apartment"));
}

void leaveSTA() { CoUninitialize(); }

}  // namespace nodra::windows

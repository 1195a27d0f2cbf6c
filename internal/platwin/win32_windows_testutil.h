// For the Windows build's tests: waits that run the calling thread's
// messages, and a window of the test process that records the keys it
// receives (the target of a paste keystroke).
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <vector>

namespace kavri::platwin::wintest {

// Runs this thread's messages.
inline void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Waits, running this thread's messages, until cond holds or the limit
// passes.
inline bool WaitFor(const std::function<bool()>& cond,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
  while (!cond()) {
    if (GetTickCount64() > deadline) return false;
    Pump();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

// A window of the test process itself, recording the keys it receives on
// the thread that made it.
class OwnWindow {
 public:
  struct Key {
    UINT message;
    WPARAM vk;
    bool operator==(const Key&) const = default;
  };

  OwnWindow() {
    static const ATOM cls = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = &OwnWindow::Proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"PlatwinTestOwnWindow";
      return RegisterClassW(&wc);
    }();
    EXPECT_NE(cls, 0);
    window_ = CreateWindowExW(0, L"PlatwinTestOwnWindow", L"platwin test", WS_OVERLAPPEDWINDOW, 100,
                              100, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(window_, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(window_, SW_SHOW);
  }
  ~OwnWindow() { DestroyWindow(window_); }
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;

  HWND hwnd() const { return window_; }

  bool MakeForeground() {
    return WaitFor([&] {
      if (GetForegroundWindow() != window_) SetForegroundWindow(window_);
      SetFocus(window_);
      return GetForegroundWindow() == window_ && GetFocus() == window_;
    });
  }

  std::vector<Key> keys;

 private:
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<OwnWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (self && (m == WM_KEYDOWN || m == WM_KEYUP)) self->keys.push_back({m, wp});
    return DefWindowProcW(w, m, wp, lp);
  }
  HWND window_ = nullptr;
};

}  // namespace kavri::platwin::wintest

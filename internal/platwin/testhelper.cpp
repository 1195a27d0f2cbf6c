// Helper process of the platwin tests, built as "kavri.exe" beside the test.
//
//   kavri.exe <ready event> <quit event> <class> <title> [options...]
//
// Creates a top-level window of the given class and title, then, per option:
//   clip       takes the clipboard (it becomes the owner) with a line of text
//   holdclip   opens the clipboard and keeps it open
//   fg         brings the window to the foreground
//   minimized  shows it minimised; hidden: does not show it
//   popup      also creates an owned window of the same class and title
// It signals the ready event when done and runs its message loop until the
// quit event is set (or 60 s have passed, so it never outlives a broken test).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcW(window, message, w, l);
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool TakeClipboard(HWND window) {
  for (int i = 0; i < 100; i++) {
    if (OpenClipboard(window)) {
      EmptyClipboard();
      const wchar_t text[] = L"platwin helper";
      HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, sizeof(text));
      if (mem != nullptr) {
        std::memcpy(GlobalLock(mem), text, sizeof(text));
        GlobalUnlock(mem);
        if (SetClipboardData(CF_UNICODETEXT, mem) == nullptr) GlobalFree(mem);
      }
      CloseClipboard();
      return true;
    }
    Sleep(20);
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: kavri.exe <ready> <quit> <class> <title> [options]\n");
    return 2;
  }
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]);
  HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
  if (ready == nullptr || quit == nullptr) {
    std::fprintf(stderr, "kavri.exe (test helper): cannot open the events\n");
    return 2;
  }
  bool clip = false, holdclip = false, fg = false, minimized = false, hidden = false, popup = false;
  for (int i = 5; i < argc; i++) {
    std::wstring o = argv[i];
    clip |= o == L"clip";
    holdclip |= o == L"holdclip";
    fg |= o == L"fg";
    minimized |= o == L"minimized";
    hidden |= o == L"hidden";
    popup |= o == L"popup";
  }

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = argv[3];
  if (RegisterClassW(&wc) == 0) {
    std::fprintf(stderr, "kavri.exe (test helper): RegisterClassW failed: %lu\n", GetLastError());
    return 2;
  }
  HWND window = CreateWindowExW(0, argv[3], argv[4], WS_OVERLAPPEDWINDOW, 40, 40, 320, 200, nullptr,
                                nullptr, instance, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "kavri.exe (test helper): CreateWindowExW failed: %lu\n", GetLastError());
    return 2;
  }
  if (popup) {
    CreateWindowExW(0, argv[3], argv[4], WS_POPUP | WS_VISIBLE, 60, 60, 100, 50, window, nullptr,
                    instance, nullptr);
  }
  if (!hidden) ShowWindow(window, minimized ? SW_SHOWMINIMIZED : SW_SHOW);
  Pump();
  if (fg) {
    SetForegroundWindow(window);
    for (int i = 0; i < 250 && GetForegroundWindow() != window; i++) {
      Pump();
      Sleep(20);
    }
  }
  if (clip && !TakeClipboard(window)) {
    std::fprintf(stderr, "kavri.exe (test helper): cannot open the clipboard\n");
    return 2;
  }
  if (holdclip && !OpenClipboard(window)) {
    std::fprintf(stderr, "kavri.exe (test helper): cannot open the clipboard\n");
    return 2;
  }
  SetEvent(ready);

  const ULONGLONG deadline = GetTickCount64() + 60000;
  while (GetTickCount64() < deadline) {
    DWORD r = MsgWaitForMultipleObjects(1, &quit, FALSE, 100, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    Pump();
  }
  if (holdclip) CloseClipboard();
  DestroyWindow(window);
  CloseHandle(ready);
  CloseHandle(quit);
  return 0;
}

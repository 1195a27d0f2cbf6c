// The drag source of the file-drop tests: a small window that starts one
// OLE drag a press, each with the next mode of its command line, and writes
// what happened to a log the test reads.
//
//   drag_helper.exe <log> <x> <y> <mode>...
//
// Modes: "files" (a file list, copy, move or link allowed), "move" (a file
// list, move only), "text" (text only). The log gets "ready", then for each
// drag "start <mode>" and "<mode> <DoDragDrop result in hex> <effect>"; the
// helper ends after its last drag.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nodra/internal/platform/windows/drop_testutil.h"

namespace {

using nodra::windows::droptest::dataObject;
using nodra::windows::droptest::dropSource;
using nodra::windows::droptest::offer;

FILE* g_log = nullptr;
std::vector<std::wstring> g_modes;
size_t g_next = 0;

void logLine(const std::wstring& line) {
  fwprintf(g_log, L"%ls\n", line.c_str());
  fflush(g_log);
}

void drag() {
  if (g_next >= g_modes.size()) return;
  std::wstring mode = g_modes[g_next++];
  offer o = mode == L"text" ? offer::text : offer::files;
  DWORD allowed =
      mode == L"move" ? DROPEFFECT_MOVE : DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  auto* data = new dataObject(o, nodra::windows::droptest::helperPaths());
  auto* source = new dropSource;
  logLine(L"start " + mode);
  DWORD effect = DROPEFFECT_NONE;
  HRESULT hr = DoDragDrop(data, source, allowed, &effect);
  data->Release();
  source->Release();
  wchar_t line[128];
  swprintf(line, 128, L"%ls %#lx %lu", mode.c_str(), static_cast<unsigned long>(hr),
           static_cast<unsigned long>(effect));
  logLine(line);
  if (g_next >= g_modes.size()) PostQuitMessage(0);
}

LRESULT CALLBACK helperProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_LBUTTONDOWN:
      drag();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) return 2;
  g_log = _wfopen(argv[1], L"w");
  if (!g_log) return 3;
  int x = _wtoi(argv[2]), y = _wtoi(argv[3]);
  for (int i = 4; i < argc; ++i) g_modes.emplace_back(argv[i]);
  if (FAILED(OleInitialize(nullptr))) return 4;

  WNDCLASSW c{};
  c.lpfnWndProc = helperProc;
  c.hInstance = GetModuleHandleW(nullptr);
  c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  c.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  c.lpszClassName = L"NodraDragHelper";
  RegisterClassW(&c);
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, c.lpszClassName, L"drag helper", WS_POPUP | WS_VISIBLE,
                              x, y, 120, 120, nullptr, nullptr, c.hInstance, nullptr);
  if (!hwnd) return 5;
  UpdateWindow(hwnd);
  logLine(L"ready");

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  DestroyWindow(hwnd);
  OleUninitialize();
  fclose(g_log);
  return 0;
}

// For the web page tests under Wine: the stand-in runtime (webview2_standin/)
// installed once for the program under a temporary root and named by the
// stable channel's registry value in HKEY_CURRENT_USER (32-bit view), both
// removed at the end; its control surface and log; bounded message pumps.
//
// Threading: the test's thread, which is the pages' user-interface thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "nodra/internal/platform/web.h"
#include "nodra/internal/platform/windows/webview2_standin/standin.h"
#include "support/errors.h"

namespace nodra::windows {

namespace fs = std::filesystem;

inline constexpr wchar_t kStableKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr char kVersion[] = "120.0.2210.91";

inline fs::path programFolder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

// The stand-in installed under "<root>\<version>\EBWebView\x64\" and named
// by the registry for the whole program (web_test.cpp makes it a GoogleTest
// environment; the benchmarks call install and remove themselves).
struct standinRuntime {
  static inline fs::path root;
  static inline const standin::control* control = nullptr;

  static fs::path install(const std::string& version) {
    fs::path dir = root / version / "EBWebView" / "x64";
    fs::create_directories(dir);
    std::error_code ec;
    fs::copy_file(programFolder() / "EmbeddedBrowserWebView.dll",
                  dir / "EmbeddedBrowserWebView.dll", fs::copy_options::overwrite_existing, ec);
    return dir / "EmbeddedBrowserWebView.dll";
  }

  // Names the install folder `version` under the root (made with the
  // stand-in when missing) as the stable channel's runtime.
  static bool pointTo(const std::string& version) {
    install(version);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kStableKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    std::wstring value = (root / version).wstring();
    LSTATUS set =
        RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
  }

  // Installs the stand-in, names it in the registry and loads its control
  // surface; the error says which step failed.
  static support::Status setUp() {
    root = fs::temp_directory_path() / "nodra-webview-standin";
    fs::path dll = install(kVersion);
    if (!pointTo(kVersion)) return support::Err("the stand-in's registry value was not set");
    HMODULE module = LoadLibraryW(dll.wstring().c_str());
    if (!module) return support::Err("the stand-in did not load from " + dll.string());
    auto get = reinterpret_cast<standin::controlFunc>(
        reinterpret_cast<void*>(GetProcAddress(module, standin::kControlExport)));
    if (!get) return support::Err("the stand-in has no control export");
    control = get();
    return support::Ok();
  }
  // The registry value goes; the loaded library stays until the process
  // ends (the next run overwrites it).
  static void tearDown() { RegDeleteKeyExW(HKEY_CURRENT_USER, kStableKey, KEY_WOW64_32KEY, 0); }
};

inline const standin::control& control() { return *standinRuntime::control; }
inline std::string standinLog() { return control().log(); }

inline bool pumpUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(left.count()), QS_ALLINPUT);
  }
}

// Dispatches what is queued now, without waiting.
inline void pumpPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

inline size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One environment delivery.
struct delivery {
  uintptr_t object = 0;
  std::optional<support::Error> failed;
  int calls = 0;
  platform::webEnvironmentReady ready() {
    return [this](uintptr_t o, const std::optional<support::Error>& f) {
      object = o;
      failed = f;
      calls++;
    };
  }
};

}  // namespace nodra::windows

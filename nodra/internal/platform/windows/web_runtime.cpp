// The WebView2 runtime: its install in the registry, its browser library
// and entry point, the shared environments it starts, and the one handler
// object of every completion and event.
#include <windows.h>

#include <memory>
#include <mutex>
#include <vector>

#include "nodra/internal/platform/windows/utf16.h"
#include "nodra/internal/platform/windows/web.h"
#include "nodra/internal/platform/windows/window.h"
#include "support/utf.h"

namespace nodra::windows {
namespace {

// The release channels, tried in this order: stable, beta, dev, canary.
constexpr const wchar_t* kWebViewChannels[] = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};
constexpr wchar_t kWebViewClientState[] = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\";

// Every handler ever made (user-interface thread).
std::vector<std::unique_ptr<comHandler>>& handlerList() {
  // Allocated once and not deleted, so process exit destroys no handler that the runtime may still
  // point to.
  static auto* list = new std::vector<std::unique_ptr<comHandler>>();
  return *list;
}

// Builds the function table that becomes the first word of each comHandler: QueryInterface, AddRef
// and Release at 0 to 2, Invoke at 3. Invoke takes its two arguments as plain pointer-sized words,
// so one table can stand behind handler interfaces whose argument types differ.
const void* const* handlerTable() {
  static const void* table[4];
  static std::once_flag once;
  std::call_once(once, [] {
    table[0] = reinterpret_cast<const void*>(guarded<HRESULT(comHandler*, const GUID*, void**)>(
        "web handler QueryInterface", [](comHandler* self, const GUID* iid, void** out) {
          // Without a place for the result there is nothing to clear. A null iid is read as first
          // word 0, matches none of the refused ids and gets the object itself.
          if (!out) return E_POINTER;
          // IMarshal, IAgileObject and INoMarshal, by their first word.
          uint32_t first = iid ? iid->Data1 : 0;
          // IMarshal has methods beyond this table's four entries, and a yes to IAgileObject would
          // promise that calls from any thread are fine. Other ids, IUnknown included, get the
          // same object back.
          if (first == 0x00000003 || first == 0x94EA2B94 || first == 0xECC8691B) {
            *out = nullptr;
            return E_NOINTERFACE;
          }
          *out = self;
          return S_OK;
        }));
    // The count stays at 1 whatever the runtime does, because handlerList owns the object and
    // nothing removes it from there.
    table[1] = reinterpret_cast<const void*>(
        guarded<ULONG(comHandler*)>("web handler AddRef", [](comHandler*) -> ULONG { return 1; }));
    table[2] = reinterpret_cast<const void*>(
        guarded<ULONG(comHandler*)>("web handler Release", [](comHandler*) -> ULONG { return 1; }));
    table[3] = reinterpret_cast<const void*>(guarded<HRESULT(comHandler*, uintptr_t, uintptr_t)>(
        "web handler Invoke", [](comHandler* self, uintptr_t a, uintptr_t b) {
          // A handler without a function reports success. Otherwise the returned word is cut to an
          // HRESULT, so uintptr_t(S_FALSE) reaches the caller as S_FALSE.
          return self->invoke ? static_cast<HRESULT>(self->invoke(a, b)) : S_OK;
        }));
  });
  return table;
}

// A path that is empty or cannot be converted counts as missing. A directory counts as existing,
// since just the presence of attributes is tested.
bool fileExists(const std::string& path) {
  std::wstring w = wide(path);
  return !w.empty() && GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string joinPath(std::string_view a, std::string_view b) {
  // Trailing separators go first so that exactly one backslash joins the parts: "C:\x\" and "b"
  // give "C:\x\b".
  std::string out(a);
  while (!out.empty() && (out.back() == '\\' || out.back() == '/')) out.pop_back();
  out += '\\';
  out += b;
  return out;
}

// `what` is the verb of the message, "start" or "create". The cast to unsigned prints the usual
// form, so E_FAIL reads 0x80004005 and not a negative number.
support::Error hresultText(const char* what, HRESULT hr) {
  return support::Errorf("windows: {} the WebView2 environment: HRESULT {:#x}", what,
                         static_cast<uint32_t>(hr));
}

// Begins the creation of an environment; every failure, at once or in the
// runtime's completion, goes through finish.
void startEnvironment(const std::shared_ptr<platform::webEnvironment>& environment,
                      const std::string& folder) {
  platform::webEnvironments& registry = processEnvironments();
  // Runs in the middle of the caller's withEnvironment, so pages can get their error before that
  // call returns.
  auto fail = [&](support::Error err) { registry.finish(environment, 0, std::move(err)); };
  support::Result<webViewRuntime> runtime = webViewInstall();
  if (!runtime.has_value()) return fail(runtime.error());
  std::wstring library = wide(runtime->library);
  // The module is not unloaded again: the environment and its later callbacks run code from it.
  HMODULE module = library.empty() ? nullptr : LoadLibraryW(library.c_str());
  if (!module) {
    return fail(support::Wrap(systemError(GetLastError()), "windows: load the WebView2 runtime"));
  }
  auto entry = reinterpret_cast<webView2EntryFunc>(
      reinterpret_cast<void*>(GetProcAddress(module, kWebView2EntryPoint)));
  if (!entry) {
    return fail(support::Wrap(systemError(GetLastError()),
                              "windows: the WebView2 runtime lacks its entry point"));
  }
  // Each proxy slot has its own data folder, because browsers sharing one folder must run with the
  // same arguments.
  std::string data =
      environment->proxy.empty() ? folder : platform::proxyFolder(folder, environment->slot);
  support::Result<std::wstring> data_wide = utf16z(data);
  // The folder is converted before the variable is touched, so this return has nothing to put
  // back.
  if (!data_wide.has_value()) return fail(data_wide.error());

  std::pair<std::string, bool> saved;
  if (!environment->proxy.empty()) {
    // The flag remembers whether the variable existed, so that an absent one is removed again
    // afterwards and not left behind as empty.
    saved = processVariable(kBrowserArgumentsVariable);
    std::string args =
        platform::proxyBrowserArguments(saved.second ? saved.first : "", environment->proxy);
    support::Status set = setProcessVariable(kBrowserArgumentsVariable, args, true);
    if (!set.has_value()) return fail(set.error());
  }
  // The shared pointer is captured by value, since the completion can come long after this
  // function has returned.
  comHandler* done = newHandler([environment](uintptr_t result, uintptr_t object) -> uintptr_t {
    HRESULT hr = static_cast<HRESULT>(result);
    auto* created = reinterpret_cast<ICoreWebView2Environment*>(object);
    if (SUCCEEDED(hr) && created) {
      // The runtime only lends the pointer for this call. The reference taken here is the one the
      // registry's release function gives back, so it must come before finish.
      created->AddRef();
      processEnvironments().finish(environment, object, std::nullopt);
    } else {
      processEnvironments().finish(environment, 0, hresultText("create", hr));
    }
    return S_OK;
  });
  HRESULT hr = entry(1, 0, data_wide->c_str(), nullptr,
                     handlerAs<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(done));
  if (!environment->proxy.empty()) {
    // Put back what the process had, on every path; a failure here leaves
    // only the proxy's own arguments behind for the next start to replace.
    (void)setProcessVariable(kBrowserArgumentsVariable, saved.first, saved.second);
  }
  // Tested after the variable is restored, so a refused start leaves the process environment as it
  // was.
  if (FAILED(hr)) return fail(hresultText("start", hr));
}

}  // namespace

// Failure and empty input both give an empty string, so callers test for empty. Text with a NUL
// inside, such as "a\0b", is a failure.
std::wstring wide(std::string_view text) {
  support::Result<std::wstring> w = utf16z(text);
  return w.has_value() ? std::move(*w) : std::wstring();
}

// Takes over a string allocated by COM: it is freed here and must not be used by the caller
// afterwards. Null gives "".
std::string wideString(wchar_t* text) {
  if (!text) return {};
  size_t n = wcslen(text);
  std::string out = support::Utf16ToUtf8(std::u16string_view(reinterpret_cast<char16_t*>(text), n));
  CoTaskMemFree(text);
  return out;
}

// Call it on the user-interface thread, as the list has no lock. The returned pointer stays valid
// for the life of the process, even when the vector grows, because the vector holds pointers and
// not the objects.
comHandler* newHandler(handlerInvoke invoke) {
  auto handler = std::make_unique<comHandler>(comHandler{handlerTable(), std::move(invoke)});
  comHandler* raw = handler.get();
  handlerList().push_back(std::move(handler));
  return raw;
}

// The flag is false when the key or value is missing, has another type or cannot be read.
std::pair<std::string, bool> registryString(HKEY root, const std::wstring& key,
                                            const std::wstring& value) {
  HKEY opened = nullptr;
  // The flag selects the 32-bit view of the registry even in a 64-bit process; a writer has to use
  // the same view to be seen here.
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS) {
    return {"", false};
  }
  std::pair<std::string, bool> out{"", false};
  DWORD type = 0, size = 0;
  // This first call has no buffer and just asks for the type and the size in bytes.
  if (RegQueryValueExW(opened, value.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_SZ && size >= 2) {
    // The registry need not store a terminator, so one extra unit is kept for it. "C:\x" stored
    // with its NUL is 10 bytes: the buffer gets 6 units, is cut to 5 by the bytes read, then to 4
    // at the NUL.
    std::wstring buffer(size / 2 + 1, L'\0');
    DWORD got = size;
    if (RegQueryValueExW(opened, value.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(buffer.data()), &got) == ERROR_SUCCESS &&
        type == REG_SZ) {
      buffer.resize(std::min<size_t>(buffer.size(), got / 2));
      buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
      out = {support::Utf16ToUtf8(std::u16string_view(
                 reinterpret_cast<const char16_t*>(buffer.data()), buffer.size())),
             true};
    }
  }
  RegCloseKey(opened);
  return out;
}

support::Result<webViewRuntime> webViewInstall(const registryReader& read,
                                               std::string_view architecture) {
  std::string_view arch = platform::webViewArchitectureFolder(architecture);
  if (arch.empty()) {
    return support::Err(support::Errorf("windows: WebView2 does not run on {}", architecture));
  }
  // Both roots are tried for one channel before the next channel, so a stable install of the user
  // wins over a machine-wide beta.
  for (const wchar_t* channel : kWebViewChannels) {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      auto [folder, ok] = read(root, std::wstring(kWebViewClientState) + channel, L"EBWebView");
      if (!ok || folder.empty()) continue;
      std::string library =
          joinPath(joinPath(joinPath(folder, "EBWebView"), arch), "EmbeddedBrowserWebView.dll");
      // A value left behind by a removed install does not end the search; the next root or channel
      // is tried.
      if (!fileExists(library)) continue;
      return webViewRuntime{library, platform::installVersionFromFolder(folder).first};
    }
  }
  return support::Err(kErrWebViewNotInstalled);
}

// Asks for the lockfile with no sharing, which fails with a sharing violation while another handle
// is open. Any other failure, such as a missing file, means not held. The probe's own handle is
// closed at once so it blocks nobody.
bool browserHolds(const std::string& folder) {
  std::wstring path = wide(joinPath(joinPath(folder, "EBWebView"), "lockfile"));
  if (path.empty()) return false;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(file);
  return false;
}

support::Status setProcessVariable(std::string_view name, std::string_view value, bool set) {
  std::wstring n = wide(name);
  std::wstring v = wide(value);
  // Null removes the variable and `value` is then ignored, while an empty value with `set` true
  // keeps the variable as an empty one.
  if (!SetEnvironmentVariableW(n.c_str(), set ? v.c_str() : nullptr)) {
    DWORD code = GetLastError();
    // Removing a variable that is not there is not a failure.
    if (!set && code == ERROR_ENVVAR_NOT_FOUND) return support::Ok();
    return support::Err(support::Wrap(systemError(code), fmt::format("windows: set {}", name)));
  }
  return support::Ok();
}

std::pair<std::string, bool> processVariable(std::string_view name) {
  std::wstring n = wide(name);
  std::wstring buffer(256, L'\0');
  for (;;) {
    // A result of 0 stands for both an absent and an empty variable. Clearing the last error first
    // keeps an older code from deciding which it was.
    SetLastError(ERROR_SUCCESS);
    DWORD got = GetEnvironmentVariableW(n.c_str(), buffer.data(), DWORD(buffer.size()));
    if (got == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return {"", false};
      return {"", true};
    }
    // On success the length leaves out the terminator; when the buffer is too small it includes
    // it. A value of 300 characters first returns 301, the buffer grows to 301, and the second
    // pass returns 300, which fits. The loop also covers a value that grows in between.
    if (got < buffer.size()) {
      buffer.resize(got);
      return {support::Utf16ToUtf8(std::u16string_view(
                  reinterpret_cast<const char16_t*>(buffer.data()), buffer.size())),
              true};
    }
    buffer.resize(got);
  }
}

// Joins the registry to this platform: how to start an environment, how to drop its reference and
// how to tell that a folder is in use. It is not deleted, so no COM object is released during
// process exit.
platform::webEnvironments& processEnvironments() {
  static auto* registry = new platform::webEnvironments(
      startEnvironment, [](uintptr_t object) { reinterpret_cast<IUnknown*>(object)->Release(); },
      browserHolds);
  return *registry;
}

support::Result<std::shared_ptr<platform::webEnvironment>> withEnvironment(
    const std::string& folder, const std::string& proxy, platform::webEnvironmentReady ready) {
  return processEnvironments().withEnvironment(folder, proxy, std::move(ready));
}

}  // namespace nodra::windows

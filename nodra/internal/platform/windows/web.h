// Web pages on the WebView2 runtime: finding the installed runtime and
// starting its shared browser environments (web_runtime.cpp), the handler
// object every completion and event goes through, serving the application
// scheme to a page (web_scheme.cpp) and taking over its downloads
// (web_download.cpp). The page host opens pages on top of these; the
// portable rules are nodra/internal/platform/web.h.
//
// Ownership: the page host holds each page (windowsWeb) by shared_ptr;
// handlers and posted work reach it through weak_ptr and hold the page's
// environment by shared_ptr. Handler objects and the runtime's library are
// kept for the life of the process.
//
// Threading: everything belongs to the user-interface thread, except the
// answer function handed to ServeAsync, which any thread may call: it only
// touches the held-answer map under its lock and posts wmAppWebAnswer to the
// page window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/web.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "nodra/internal/platform/windows/webview2.h"
#include "support/errors.h"

namespace nodra::windows {

// One hosted page, with the fields that the runtime, scheme and download
// handling read; the page host owns it.
struct windowsWeb : std::enable_shared_from_this<windowsWeb> {
  uint32_t id = 0;
  platform::WebViewConfig config;                         // the page request, copied when it opened
  HWND window = nullptr;                                  // the page window; 0 after release
  std::shared_ptr<platform::webEnvironment> environment;  // null after release
  ComPtr<ICoreWebView2> view;                             // empty until created and after release
  bool closed = false;                                    // set once, never cleared
};

// ---- Strings of the runtime ----

// A NUL-terminated UTF-16 copy; a text holding a NUL gives the empty string.
std::wstring wide(std::string_view text);
// The text of a runtime-allocated string, freed with CoTaskMemFree; null
// gives "".
std::string wideString(wchar_t* text);

// ---- Handler objects ----

using handlerInvoke = std::function<uintptr_t(uintptr_t first, uintptr_t second)>;

// The one COM object type of every completion and event handler: IUnknown's
// three methods and Invoke, whose two arguments go to `invoke` and whose
// result is what it answers. QueryInterface refuses only IMarshal,
// IAgileObject and INoMarshal; AddRef and Release answer 1 and count
// nothing, as every handler is kept for the life of the process.
struct comHandler {
  const void* const* vtbl;
  handlerInvoke invoke;
};
// A new handler, kept in the process-wide list.
comHandler* newHandler(handlerInvoke invoke);
// The handler as the interface a method of the runtime takes.
template <class Handler>
Handler* handlerAs(comHandler* handler) {
  return reinterpret_cast<Handler*>(handler);
}

// ---- Finding the runtime ----

// A string value read from the registry (32-bit view), and whether it was.
using registryReader = std::function<std::pair<std::string, bool>(
    HKEY root, const std::wstring& key, const std::wstring& value)>;
// REG_SZ values only; any failure gives not-read.
std::pair<std::string, bool> registryString(HKEY root, const std::wstring& key,
                                            const std::wstring& value);

inline const support::Error kErrWebViewNotInstalled =
    support::New("the WebView2 runtime is not installed");

struct webViewRuntime {
  std::string library;  // full path of EmbeddedBrowserWebView.dll
  std::string version;  // the install folder's name when it is a version, else ""
};
// The release channels (stable, beta, dev, canary), each in
// HKEY_LOCAL_MACHINE then HKEY_CURRENT_USER; the first whose library exists.
support::Result<webViewRuntime> webViewInstall(const registryReader& read = registryString,
                                               std::string_view architecture = "amd64");

// Whether a running browser holds the user-data folder (its
// EBWebView\lockfile opened exclusively).
bool browserHolds(const std::string& folder);
// Sets (or, with set false, removes) a process environment variable;
// "windows: set <name>: <cause>".
support::Status setProcessVariable(std::string_view name, std::string_view value, bool set);
// A process environment variable and whether it is set.
std::pair<std::string, bool> processVariable(std::string_view name);

inline constexpr char kBrowserArgumentsVariable[] = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// ---- Shared environments ----

// The process's environments, started through the runtime's entry point
// (the browser-arguments variable set for a proxy only during that call).
platform::webEnvironments& processEnvironments();
// processEnvironments().withEnvironment.
support::Result<std::shared_ptr<platform::webEnvironment>> withEnvironment(
    const std::string& folder, const std::string& proxy, platform::webEnvironmentReady ready);

// ---- The application scheme ----

// Answers one request of the page's view for its scheme: at once through
// Respond or Serve, or later through ServeAsync (hold). A request outside the
// scheme is left to the view; a path that must not reach the application is
// answered 404.
void serve(windowsWeb& page, ICoreWebView2Environment* environment,
           ICoreWebView2WebResourceRequestedEventArgs* args);
// Hands a framed answer to the view.
void answer(windowsWeb& page, ICoreWebView2Environment* environment,
            ICoreWebView2WebResourceRequestedEventArgs* args, const platform::WebAnswer& framed);
// Takes the request's deferral and asks ServeAsync; `origin` is the default
// Access-Control-Allow-Origin of the answer.
void hold(windowsWeb& page, ICoreWebView2WebResourceRequestedEventArgs* args,
          const std::string& path, std::string origin);
// wmAppWebAnswer: delivers the held answer `number` when its page is open.
void answerSchemeRequest(uintptr_t number);
// Drops every held answer of the page (their deferrals released unanswered).
void releaseAnswers(windowsWeb& page);
// For tests: the number of held answers.
size_t heldAnswers();

// ---- Downloads ----

// Registers downloadStarting for the view's DownloadStarting events; without
// ICoreWebView2_4 a level-2 "web" "download" event says downloads stay the
// view's.
void addDownloadHandler(const std::shared_ptr<windowsWeb>& page);
// Takes one download over: refused, into the Downloads folder, or through a
// temporary file beside the chosen destination.
void downloadStarting(windowsWeb& page, ICoreWebView2DownloadStartingEventArgs* args);
// The user's known Downloads folder, else platform::DownloadsFolder().
std::string downloadsFolder();

}  // namespace nodra::windows

// Web pages on the WebView2 runtime: the page record (windowsWeb; its host
// is web_host.h), finding the installed runtime and starting its shared
// browser environments (web_runtime.cpp), the handler object every
// completion and event goes through, serving the application scheme to a
// page (web_scheme.cpp) and taking over its downloads (web_download.cpp).
// The portable rules are nodra/internal/platform/web.h, web_place.h and
// web_policy.h.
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
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/web.h"
#include "nodra/internal/platform/web_place.h"
#include "nodra/internal/platform/web_policy.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "nodra/internal/platform/windows/webview2.h"
#include "support/errors.h"

namespace nodra::windows {

struct webHost;
struct comHandler;

// One hosted page: a child window of its framework window with a WebView2
// controller and view inside it (web_host.cpp), placed over the native view
// the window's frame reserves for it (web_place.cpp), reporting its events to
// the configuration's callbacks (web_events.cpp). The page host owns it; the
// application holds it as its WebView. After Close, fail or the window's
// end it is closed for good: every action is dropped and every question
// answered as for a page without a view.
struct windowsWeb final : platform::WebView, std::enable_shared_from_this<windowsWeb> {
  webHost* host = nullptr;  // valid while the page is not closed
  uint32_t id = 0;
  platform::WebViewConfig config;                         // the page request, copied when it opened
  HWND window = nullptr;                                  // the page window; 0 after release
  std::shared_ptr<platform::webEnvironment> environment;  // null after release
  ComPtr<ICoreWebView2Controller> controller;             // empty until created and after release
  ComPtr<ICoreWebView2> view;                             // empty until created and after release
  // Actions made before the view existed, in call order.
  std::vector<std::function<void(windowsWeb&)>> queued;
  bool closed = false;  // set once, never cleared
  // What placement last applied (web_place.cpp).
  platform::deviceRect device;
  std::vector<gfx::Rect> cutsSet;
  bool shown = false;
  std::vector<HWND> covers;  // in rectangle order; 0 where a cover could not be made
  std::vector<gfx::Rect> coverSet;
  std::optional<support::Error> failure;  // what ended the page while it was starting
  bool returned = false;                  // handed to the caller of open
  platform::webNavigationState navigation;
  // Cancel functions of pending requests; Close runs each once.
  std::vector<std::function<void()>> cancelCookies;

  // ---- platform::WebView ----
  void Back() override;
  bool CanGoBack() override;
  bool CanGoForward() override;
  void Close() override;
  void Eval(const std::string& script) override;
  void Focus() override;
  void Forward() override;
  bool IsLoading() override { return navigation.loading; }
  void Load(const std::string& url) override;
  void LoadHTML(const std::string& html, const std::string& base_url) override;
  void PostMessage(const std::string& message) override;
  platform::WebProcessFailure ProcessFailure() override { return navigation.processFailure; }
  void Reload() override;
  std::string Title() override { return documentTitle(); }

  // ---- Starting and ending (web_host.cpp) ----

  // The environment's creation ended (at once or later).
  void environmentReady(uintptr_t object, const std::optional<support::Error>& failed);
  void createController(uintptr_t environment_object);
  support::Status createOptionsController(ICoreWebView2Environment* environment,
                                          comHandler* handler, const std::string& profile,
                                          bool in_private);
  // The controller's creation ended.
  void controllerCreated(HRESULT result, ICoreWebView2Controller* created,
                         uintptr_t environment_object);
  // Once, when the view exists: handlers, the bridge, the scheme, the first
  // content, the queued actions and the first layout.
  void attach(uintptr_t environment_object);
  support::Status applyUserAgentSuffix();
  // Runs an action now when the view exists, keeps it for attach before,
  // drops it once closed.
  void runOrQueue(std::function<void(windowsWeb&)> action);
  // Ends a page that failed to start.
  void fail(const support::Error& err);
  // Gives up the controller, view, covers, page window and environment.
  void release();

  // ---- Events (web_events.cpp) ----

  void messageReceived(ICoreWebView2WebMessageReceivedEventArgs* args);
  void navigationStarting(ICoreWebView2NavigationStartingEventArgs* args, bool main_frame);
  void contentLoading();
  void navigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args);
  void processFailed(ICoreWebView2ProcessFailedEventArgs* args);
  void newWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args);
  // Delivers one WebLoad to OnLoad.
  void loaded(platform::WebLoadPhase phase, const std::string& address, platform::WebLoadError code,
              const std::string& description);
  // The view's current address and document title; empty without a view.
  std::string sourceAddress();
  std::string documentTitle();
  // An address as the application sees it (its own scheme's form).
  std::string appAddress(const std::string& address) const;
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

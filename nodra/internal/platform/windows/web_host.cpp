// Pages from open to release: the page window, the environment it joins, the
// controller with or without a profile, the work done once the view exists
// (handlers, the script bridge, the user-agent suffix, the application
// scheme, the first content and the actions queued until then), and closing.
#include "nodra/internal/platform/windows/web_host.h"

#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "nodra/internal/diag/diag.h"
#include "nodra/internal/platform/faults.h"
#include "nodra/internal/platform/windows/window.h"
#include "support/format.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::windows {

namespace procs {
Procedure<SetWindowPosFunc> SetWindowPos{L"user32.dll", "SetWindowPos"};
Procedure<ShowWindowFunc> ShowWindow{L"user32.dll", "ShowWindow"};
Procedure<SetWindowRgnFunc> SetWindowRgn{L"user32.dll", "SetWindowRgn"};
}  // namespace procs

namespace {

// kWebBridgeScript and kWebBridgeMainFrameScript, made from web_bridge.js.
#include "web_bridge.inc"

// Used twice: open() compares versions before anything is made, and createOptionsController()
// falls back on it when the needed interface is missing.
constexpr char kOlderRuntime[] =
    "a page in a storage partition or an ephemeral page needs WebView2 Runtime 101 (SDK "
    "1.0.1210.39) or newer";

// ErrWebUnavailable at the front of a longer text.
support::Error unavailable(std::string_view why) {
  return support::WrapMessage(platform::kErrWebUnavailable,
                              fmt::format("{}: {}", platform::kErrWebUnavailable.Message(), why));
}

// HRESULT is signed, so the cast is what makes a failure print in its usual form: 0x80004005
// rather than -0x7fffbffb.
support::Error hostFailure(std::string_view step, HRESULT hr) {
  return support::Errorf("windows: {}: HRESULT {:#x}", step, static_cast<uint32_t>(hr));
}

// A failure of a page after open returned: one line on standard error.
void writeFailure(const support::Error& err) {
  std::string line = fmt::format("windows: {}\n", err.Message());
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// The class is registered once per process, with the instance of the first caller. The result is
// not looked at here; if registration failed, CreateWindowExW in open() fails and reports the
// error.
void registerHostClass(HINSTANCE instance) {
  static std::once_flag once;
  std::call_once(once, [instance] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = webHostProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kWebHostClass;
    RegisterClassExW(&wc);
  });
}

// A handler of one of the page's events: runs `step` with the page while it
// is open.
template <class Args, class Step>
comHandler* pageHandler(const std::weak_ptr<windowsWeb>& weak, Step step) {
  // The weak reference avoids a ring from page to view to handler. Once locked, the page stays
  // alive until the step returns, even if an application callback closes it meanwhile. An event
  // for a closed page is dropped, and the runtime gets S_OK either way.
  return newHandler([weak, step](uintptr_t, uintptr_t args) -> uintptr_t {
    std::shared_ptr<windowsWeb> page = weak.lock();
    if (page && !page->closed) step(*page, reinterpret_cast<Args*>(args));
    return S_OK;
  });
}

}  // namespace

// ---- Opening ----

support::Result<std::shared_ptr<platform::WebView>> webHost::open(
    const platform::WebViewConfig& config) {
  // The refusals come first, while there is nothing to undo. After them the order is window, page,
  // entry in pages, then the environment, and each later failure has to take back what was made
  // before it.
  HWND parent = state.window.load();
  if (!parent) return support::Err(platform::kErrWebUnavailable);
  if (pages.contains(config.ID)) {
    return support::Err(
        support::Errorf("windows: a web view with id {} is already open", config.ID));
  }
  // The proxy text reaches the browser's command line: checked before
  // anything is made.
  RETURN_IF_ERROR(platform::checkWebViewProxy(config.Proxy));
  support::Result<webViewRuntime> runtime = webViewInstall();
  if (!runtime) return support::Err(unavailable(runtime.error().Message()));
  // Only pages that need a named or private profile are held to the newer runtime. An empty or
  // unreadable version passes here; createOptionsController() still finds out when it asks for the
  // interface.
  if ((config.Ephemeral || !config.Partition.empty()) && !runtime->version.empty()) {
    auto [version, ok] = platform::parseWebViewVersion(runtime->version);
    if (ok && platform::webViewVersionLess(version, platform::kWebViewPartitionVersion)) {
      return support::Err(
          unavailable(fmt::format("{}, and the runtime is {}", kOlderRuntime, runtime->version)));
    }
  }
  HINSTANCE instance = state.application ? state.application->instance : GetModuleHandleW(nullptr);
  registerHostClass(instance);
  // Made without WS_VISIBLE and one pixel in size, as there is nothing to show yet. attach() asks
  // the host for a layout once the view exists.
  HWND window = CreateWindowExW(0, kWebHostClass, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                0, 0, 1, 1, parent, nullptr, instance, nullptr);
  if (!window) {
    return support::Err(
        support::Wrap(systemError(GetLastError()), "windows: create the page window"));
  }
  auto page = std::make_shared<windowsWeb>();
  page->host = this;
  page->id = config.ID;
  page->config = config;
  page->window = window;
  // Entered before the join, because the join may call back before it returns: attach() and fail()
  // then already find the page under its id, and a second open with the same id is refused.
  pages[config.ID] = page;

  std::weak_ptr<windowsWeb> weak = page;
  // The callback holds the page weakly, so a page closed while the environment is still starting
  // is not kept alive by the wait.
  support::Result<std::shared_ptr<platform::webEnvironment>> joined =
      withEnvironment(userDataFolder(state.config.Class), config.Proxy,
                      [weak](uintptr_t object, const std::optional<support::Error>& failed) {
                        if (std::shared_ptr<windowsWeb> p = weak.lock()) {
                          p->environmentReady(object, failed);
                        }
                      });
  // The environment member is still null here, so release() destroys the window but leaves no
  // environment.
  if (!joined) {
    page->closed = true;
    pages.erase(config.ID);
    page->release();
    return support::Err(joined.error());
  }
  // fail() ran before the environment member was set, so its release() could not leave the
  // environment. That is made up for here, and the error goes to the caller.
  if (page->failure) {
    // Started and failed inside the join: the page is gone already.
    (*joined)->leave();
    return support::Err(*page->failure);
  }
  page->environment = std::move(*joined);
  // From here on no caller is waiting for a result, so fail() writes its error out instead of
  // leaving it for open() to return.
  page->returned = true;
  return std::shared_ptr<platform::WebView>(page);
}

// A failed environment does not go through fail(): the page keeps its id and window, and actions
// made on it stay in the queue. On success this leads on to createController(),
// controllerCreated() and attach().
void windowsWeb::environmentReady(uintptr_t object, const std::optional<support::Error>& failed) {
  if (closed) return;
  if (failed) {
    diag::Report(2, "web", "environment", "the WebView2 environment could not be created",
                 {{"error", diag::Value::OfText(failed->Message())}});
    writeFailure(*failed);
    return;  // open, without a view
  }
  if (object != 0) createController(object);
}

void windowsWeb::createController(uintptr_t environment_object) {
  auto* environment = reinterpret_cast<ICoreWebView2Environment*>(environment_object);
  std::weak_ptr<windowsWeb> weak = weak_from_this();
  // Creation finishes later, so the page may be gone by then. A controller that arrives for no
  // page is closed here, as nothing else would do it. The environment travels as a bare address,
  // and this capture adds no reference to it.
  comHandler* done =
      newHandler([weak, environment_object](uintptr_t result, uintptr_t made) -> uintptr_t {
        auto* created = reinterpret_cast<ICoreWebView2Controller*>(made);
        if (std::shared_ptr<windowsWeb> page = weak.lock()) {
          page->controllerCreated(static_cast<HRESULT>(result), created, environment_object);
        } else if (created) {
          created->Close();  // nobody holds the page any more
        }
        return S_OK;
      });
  platform::webProfile profile = platform::controllerProfile(config);
  // A named profile can be set only through controller options, which need a newer interface. The
  // other pages take the plain call, which also works on older runtimes.
  if (profile.named) {
    if (support::Status s =
            createOptionsController(environment, done, profile.name, profile.inPrivate);
        !s) {
      fail(s.error());
    }
    return;
  }
  environment->CreateCoreWebView2Controller(
      window, handlerAs<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(done));
}

support::Status windowsWeb::createOptionsController(ICoreWebView2Environment* environment,
                                                    comHandler* handler, const std::string& profile,
                                                    bool in_private) {
  // As() gives null when the runtime lacks the interface, which is the reliable test for its age.
  // An error returned from this method reaches fail() in createController() and ends the page.
  ComPtr<ICoreWebView2Environment10> environment10 =
      ComPtr<ICoreWebView2Environment>::Share(environment).As<ICoreWebView2Environment10>();
  if (!environment10) return support::Err(unavailable(kOlderRuntime));
  ComPtr<ICoreWebView2ControllerOptions> options;
  HRESULT hr = environment10->CreateCoreWebView2ControllerOptions(options.Put());
  if (FAILED(hr) || !options) {
    return support::Err(hostFailure("make the WebView2 controller options", hr));
  }
  // The profile name and the private mode are read when the controller is created, so both must be
  // set on the options before the last call.
  std::wstring name = wide(profile);
  hr = options->put_ProfileName(name.c_str());
  if (FAILED(hr)) {
    return support::Err(support::Errorf("windows: name the WebView2 profile {}: HRESULT {:#x}",
                                        support::Quote(profile), static_cast<uint32_t>(hr)));
  }
  if (in_private) {
    hr = options->put_IsInPrivateModeEnabled(TRUE);
    if (FAILED(hr)) return support::Err(hostFailure("turn on WebView2 InPrivate mode", hr));
  }
  hr = environment10->CreateCoreWebView2ControllerWithOptions(
      window, options.Get(),
      handlerAs<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler));
  if (FAILED(hr)) {
    return support::Err(
        support::Errorf("windows: create the WebView2 controller in profile {}: HRESULT {:#x}",
                        support::Quote(profile), static_cast<uint32_t>(hr)));
  }
  return support::Ok();
}

void windowsWeb::controllerCreated(HRESULT result, ICoreWebView2Controller* created,
                                   uintptr_t environment_object) {
  // Close() may have run while the controller was being made, with something else still holding
  // the page. release() is already over then, so the new controller has to be closed here.
  if (closed) {
    if (created) created->Close();
    return;
  }
  // A page that gets no view ends here rather than staying open for good.
  if (FAILED(result)) return fail(hostFailure("create the WebView2 controller", result));
  if (!created) return fail(support::New("windows: the WebView2 runtime gave no controller"));
  controller = ComPtr<ICoreWebView2Controller>::Share(created);
  // The controller is stored before the view is asked for, so that if this fails, release() inside
  // fail() closes it.
  if (FAILED(controller->get_CoreWebView2(view.Put())) || !view) {
    return fail(support::New("windows: the WebView2 controller gave no view"));
  }
  attach(environment_object);
}

// ---- Attaching ----

void windowsWeb::attach(uintptr_t environment_object) {
  // Comes before any content, so the first request already carries the suffix. If it fails, the
  // page ends before a handler is registered.
  if (support::Status s = applyUserAgentSuffix(); !s) return fail(s.error());
  std::weak_ptr<windowsWeb> weak = weak_from_this();
  // One token is overwritten by each registration and then dropped: these handlers are not removed
  // one by one but stay as long as the view.
  EventRegistrationToken token{};
  view->add_WebMessageReceived(
      handlerAs<ICoreWebView2WebMessageReceivedEventHandler>(
          pageHandler<ICoreWebView2WebMessageReceivedEventArgs>(
              weak, [](windowsWeb& p, auto* args) { p.messageReceived(args); })),
      &token);
  view->add_NavigationStarting(
      handlerAs<ICoreWebView2NavigationStartingEventHandler>(
          pageHandler<ICoreWebView2NavigationStartingEventArgs>(
              weak, [](windowsWeb& p, auto* args) { p.navigationStarting(args, true); })),
      &token);
  // Frames share navigationStarting() with the top document; the false is what tells the policy
  // and the load reports that this is not the main frame.
  view->add_FrameNavigationStarting(
      handlerAs<ICoreWebView2NavigationStartingEventHandler>(
          pageHandler<ICoreWebView2NavigationStartingEventArgs>(
              weak, [](windowsWeb& p, auto* args) { p.navigationStarting(args, false); })),
      &token);
  view->add_NewWindowRequested(
      handlerAs<ICoreWebView2NewWindowRequestedEventHandler>(
          pageHandler<ICoreWebView2NewWindowRequestedEventArgs>(
              weak, [](windowsWeb& p, auto* args) { p.newWindowRequested(args); })),
      &token);
  addDownloadHandler(shared_from_this());
  view->add_ContentLoading(handlerAs<ICoreWebView2ContentLoadingEventHandler>(
                               pageHandler<ICoreWebView2ContentLoadingEventArgs>(
                                   weak, [](windowsWeb& p, auto*) { p.contentLoading(); })),
                           &token);
  view->add_NavigationCompleted(
      handlerAs<ICoreWebView2NavigationCompletedEventHandler>(
          pageHandler<ICoreWebView2NavigationCompletedEventArgs>(
              weak, [](windowsWeb& p, auto* args) { p.navigationCompleted(args); })),
      &token);
  view->add_ProcessFailed(handlerAs<ICoreWebView2ProcessFailedEventHandler>(
                              pageHandler<ICoreWebView2ProcessFailedEventArgs>(
                                  weak, [](windowsWeb& p, auto* args) { p.processFailed(args); })),
                          &token);

  std::wstring bridge =
      wide(config.BridgeMainFrameOnly ? kWebBridgeMainFrameScript : kWebBridgeScript);
  // The script runs only in documents created after this call, so it must stay ahead of the first
  // content below.
  view->AddScriptToExecuteOnDocumentCreated(bridge.c_str(), nullptr);

  if (config.Scheme && !config.Scheme->Name.empty()) {
    // The handler uses the environment by its bare address, so it also carries the page's
    // reference to the shared environment rather than rely on the page still having one.
    std::shared_ptr<platform::webEnvironment> joined = environment;
    view->add_WebResourceRequested(
        handlerAs<ICoreWebView2WebResourceRequestedEventHandler>(
            pageHandler<ICoreWebView2WebResourceRequestedEventArgs>(
                weak,
                [joined, environment_object](windowsWeb& p, auto* args) {
                  serve(p, reinterpret_cast<ICoreWebView2Environment*>(environment_object), args);
                })),
        &token);
    std::wstring filter =
        wide(fmt::format("https://*.{}{}/*", config.Scheme->Name, platform::kWebSchemeSuffix));
    view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }

  // HTML wins when both are set, and with neither the view stays blank. The view exists by now, so
  // these calls run at once instead of joining the queue.
  if (!config.HTML.empty()) {
    LoadHTML(config.HTML, config.BaseURL);
  } else if (!config.URL.empty()) {
    Load(config.URL);
  }
  // After the first content: a Load made before the view existed wins.
  std::vector<std::function<void(windowsWeb&)>> waiting = std::move(queued);
  // The queue is emptied before its actions run, in the order they were made. Clearing is needed
  // because a moved-from vector has no promised content.
  queued.clear();
  for (auto& action : waiting) {
    // An action can lead to application code that closes the page, and release() then resets the
    // view. The test before each action keeps the rest from using a null pointer.
    if (closed || !view) return;
    action(*this);
  }
  if (host && !closed) host->layout(*this, true);
}

support::Status windowsWeb::applyUserAgentSuffix() {
  if (config.UserAgentSuffix.empty()) return support::Ok();
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT hr = view->get_Settings(settings.Put());
  if (FAILED(hr) || !settings) return support::Err(hostFailure("get WebView2 settings", hr));
  ComPtr<ICoreWebView2Settings2> settings2 = settings.As<ICoreWebView2Settings2>();
  if (!settings2)
    return support::Err(unavailable("a user agent suffix needs ICoreWebView2Settings2"));
  wchar_t* agent = nullptr;
  hr = settings2->get_UserAgent(&agent);
  if (FAILED(hr) || !agent) {
    // On success wideString() below takes the text and frees it, so only this failing path has to
    // free it by hand.
    if (agent) CoTaskMemFree(agent);
    return support::Err(hostFailure("read WebView2 user agent", hr));
  }
  // The runtime's own agent stays in front: "Mozilla/5.0 (...)" with the suffix "Shop/2" becomes
  // "Mozilla/5.0 (...) Shop/2".
  std::wstring next = wide(wideString(agent) + " " + config.UserAgentSuffix);
  hr = settings2->put_UserAgent(next.c_str());
  if (FAILED(hr)) return support::Err(hostFailure("set WebView2 user agent", hr));
  return support::Ok();
}

// ---- Actions ----

void windowsWeb::runOrQueue(std::function<void(windowsWeb&)> action) {
  // A closed page drops the action, a page with a view runs it at once, and one still waiting
  // keeps it for attach(). An action may therefore rely on view being set, but must own the data
  // it uses.
  if (closed) return;
  if (view) {
    action(*this);
    return;
  }
  queued.push_back(std::move(action));
}

void windowsWeb::Load(const std::string& url) {
  // Mapped now: a queued load goes where the scheme pointed when it was made.
  std::wstring address =
      wide(config.Scheme ? platform::mapWebSchemeAddress(config.Scheme->Name, url) : url);
  runOrQueue([address](windowsWeb& p) { p.view->Navigate(address.c_str()); });
}

void windowsWeb::LoadHTML(const std::string& html, const std::string&) {
  std::wstring text = wide(html);
  runOrQueue([text](windowsWeb& p) { p.view->NavigateToString(text.c_str()); });
}

void windowsWeb::Back() {
  runOrQueue([](windowsWeb& p) { p.view->GoBack(); });
}

void windowsWeb::Forward() {
  runOrQueue([](windowsWeb& p) { p.view->GoForward(); });
}

void windowsWeb::Reload() {
  runOrQueue([](windowsWeb& p) { p.view->Reload(); });
}

void windowsWeb::Eval(const std::string& script) {
  // Converted before queuing and captured by value, since the caller's string may be gone when the
  // action runs.
  std::wstring text = wide(script);
  runOrQueue([text](windowsWeb& p) { p.view->ExecuteScript(text.c_str(), nullptr); });
}

void windowsWeb::PostMessage(const std::string& message) {
  std::wstring text = wide(message);
  runOrQueue([text](windowsWeb& p) { p.view->PostWebMessageAsString(text.c_str()); });
}

void windowsWeb::Focus() {
  runOrQueue([](windowsWeb& p) {
    if (p.controller) p.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  });
}

bool windowsWeb::CanGoBack() {
  BOOL can = FALSE;
  // False also stands for a page without a view and for a failed call, so a caller cannot tell
  // these from an empty history.
  return view && SUCCEEDED(view->get_CanGoBack(&can)) && can;
}

bool windowsWeb::CanGoForward() {
  BOOL can = FALSE;
  return view && SUCCEEDED(view->get_CanGoForward(&can)) && can;
}

// ---- Ending ----

void windowsWeb::Close() {
  // Setting closed before anything else makes a nested Close(), from a cancel callback for
  // instance, return at once, and it stops pageHandler() from passing on further events.
  if (closed) return;
  closed = true;
  navigation.closed();
  // Moved out before the calls, so a callback that changes cancelCookies does not disturb the
  // loop.
  std::vector<std::function<void()>> cancels = std::move(cancelCookies);
  cancelCookies.clear();
  for (auto& cancel : cancels) {
    if (cancel) cancel();
  }
  // The host's reference may be the last one.
  std::shared_ptr<windowsWeb> keep = shared_from_this();
  if (host) {
    // The entry is compared by pointer as well as by id, so that a different page opened under the
    // same id is not removed.
    auto it = host->pages.find(id);
    if (it != host->pages.end() && it->second.get() == this) host->pages.erase(it);
  }
  release();
}

// Ends a page that could not get a usable view. The error is stored first: while open() is still
// running it is read from failure, and afterwards it goes to standard error. The local reference
// keeps the page alive once the host's entry is erased.
void windowsWeb::fail(const support::Error& err) {
  failure = err;
  closed = true;
  std::shared_ptr<windowsWeb> keep = shared_from_this();
  if (host) {
    auto it = host->pages.find(id);
    if (it != host->pages.end() && it->second.get() == this) host->pages.erase(it);
  }
  release();
  if (returned) writeFailure(err);
}

// The controller is closed before its references are dropped and before its parent window is
// destroyed; the environment is left last, once nothing here uses it. Handles and pointers are
// cleared as they go, so a second call skips them. DestroyWindow works only on the thread that
// made the window.
void windowsWeb::release() {
  releaseAnswers(*this);
  if (controller) controller->Close();
  view.Reset();
  controller.Reset();
  for (HWND cover : covers) {
    if (cover) DestroyWindow(cover);
  }
  covers.clear();
  if (window) {
    DestroyWindow(window);
    window = nullptr;
  }
  if (environment) {
    environment->leave();
    environment = nullptr;
  }
}

void webHost::closeAll() {
  // The pages are moved out first, so nothing release() sets off can change the map during the
  // loop, and the local map keeps each page alive until its release is over.
  std::map<uint32_t, std::shared_ptr<windowsWeb>> all = std::move(pages);
  pages.clear();
  for (auto& [id, page] : all) {
    page->closed = true;
    page->release();
  }
}

LRESULT CALLBACK webHostProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != wmAppWebAnswer) return DefWindowProcW(hwnd, msg, wparam, lparam);
  // An exception must not leave a window procedure, because the frames above it belong to the
  // system. It is reported here, and the message counts as handled.
  try {
    answerSchemeRequest(wparam);
  } catch (...) {
    platform::ReportFault("web page window procedure", std::current_exception());
  }
  return 0;
}

std::string userDataFolder(std::string_view class_name) {
  wchar_t* known = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known);
  std::string base = wideString(known);  // freed on every path
  if (FAILED(hr) || base.empty()) {
    std::error_code ec;
    base = support::PathToUtf8(std::filesystem::temp_directory_path(ec));
  }
  std::wstring executable(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, executable.data(), DWORD(executable.size()));
  // GetModuleFileNameW returns 0 on failure and the full buffer size when the path was cut off.
  // Both give an empty string, so a cut path never names the folder: 40 keeps 40 characters, 32768
  // keeps none.
  executable.resize(n < executable.size() ? n : 0);
  std::string folder = platform::webUserDataFolder(
      base, class_name,
      support::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(executable.data()),
                                               executable.size())));
  (void)platform::makeDownloadFolder(folder);  // a failure shows when the runtime starts
  return folder;
}

}  // namespace nodra::windows

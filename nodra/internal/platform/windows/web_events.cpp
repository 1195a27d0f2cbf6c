// A page's events turned into its configuration's callbacks: messages from
// the page's documents, the navigation policy and the load reports, process
// failures and new-window requests (whose addresses may open outside).
#include <windows.h>

#include "nodra/internal/platform/windows/shell.h"
#include "nodra/internal/platform/windows/web.h"

namespace nodra::windows {
namespace {

// A text the runtime hands out through an out pointer; "" when the call
// fails (whatever it gave is freed).
template <class Call>
std::string runtimeText(Call call) {
  wchar_t* text = nullptr;
  HRESULT hr = call(&text);
  std::string out = wideString(text);
  return SUCCEEDED(hr) ? out : std::string();
}

}  // namespace

std::string windowsWeb::appAddress(const std::string& address) const {
  if (!config.Scheme) return address;
  return platform::appWebSchemeAddress(config.Scheme->Name, address);
}

std::string windowsWeb::sourceAddress() {
  if (!view) return {};
  return runtimeText([&](wchar_t** out) { return view->get_Source(out); });
}

std::string windowsWeb::documentTitle() {
  if (!view) return {};
  return runtimeText([&](wchar_t** out) { return view->get_DocumentTitle(out); });
}

void windowsWeb::messageReceived(ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (!args) return;
  // Every document of the view runs the bridge, frames of other origins and
  // pages navigated to included: only the top document's origin (on the
  // scheme's virtual hosts, for a page with a scheme) reaches the host.
  std::string source = runtimeText([&](wchar_t** out) { return args->get_Source(out); });
  if (!platform::webMessageAllowed(source, sourceAddress(),
                                   config.Scheme ? config.Scheme->Name : std::string())) {
    return;
  }
  wchar_t* text = nullptr;
  HRESULT hr = args->TryGetWebMessageAsString(&text);
  std::string message = wideString(text);
  if (hr != S_OK) return;  // not posted as a string
  if (config.OnMessage) config.OnMessage(message);
}

void windowsWeb::navigationStarting(ICoreWebView2NavigationStartingEventArgs* args,
                                    bool main_frame) {
  if (!args) return;
  std::string address = runtimeText([&](wchar_t** out) { return args->get_Uri(out); });
  bool allowed = true;
  if (config.Navigate) {
    BOOL user = FALSE, redirected = FALSE;
    args->get_IsUserInitiated(&user);
    args->get_IsRedirected(&redirected);
    allowed = config.Navigate(
        platform::WebNavigation{appAddress(address), main_frame, user && !redirected});
  }
  if (!allowed) args->put_Cancel(TRUE);
  if (navigation.started(main_frame, allowed)) {
    loaded(platform::WebLoadPhase::kStarted, address, platform::WebLoadError::kNone, "");
  }
}

void windowsWeb::contentLoading() {
  loaded(platform::WebLoadPhase::kContentLoading, sourceAddress(), platform::WebLoadError::kNone,
         "");
}

void windowsWeb::navigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
  if (!navigation.completed()) return;  // the end of a refused navigation
  platform::WebLoadError code = platform::WebLoadError::kNone;
  BOOL success = TRUE;
  if (args && SUCCEEDED(args->get_IsSuccess(&success)) && !success) {
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    args->get_WebErrorStatus(&status);
    code = platform::webLoadErrorOf(status);
  }
  loaded(platform::WebLoadPhase::kFinished, sourceAddress(), code, "");
}

void windowsWeb::processFailed(ICoreWebView2ProcessFailedEventArgs* args) {
  if (closed || !args) return;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  if (FAILED(args->get_ProcessFailedKind(&kind))) return;
  int32_t reason = platform::kNoProcessFailureReason;
  ComPtr<ICoreWebView2ProcessFailedEventArgs2> args2;
  if (args->QueryInterface(__uuidof(ICoreWebView2ProcessFailedEventArgs2), args2.PutVoid()) ==
          S_OK &&
      args2) {
    COREWEBVIEW2_PROCESS_FAILED_REASON r = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
    if (SUCCEEDED(args2->get_Reason(&r))) reason = r;
  }
  args2.Reset();
  std::optional<platform::WebProcessFailure> failure = platform::webProcessFailureOf(kind, reason);
  if (!failure) return;
  navigation.failed(*failure);
  if (config.OnProcessFailed) config.OnProcessFailed(*failure);
}

void windowsWeb::newWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args) {
  if (!args) return;
  std::string address = appAddress(runtimeText([&](wchar_t** out) { return args->get_Uri(out); }));
  args->put_Handled(TRUE);  // never a second window of the runtime's own
  if (!config.NewWindow || !config.NewWindow(address) || !platform::OpenableURL(address)) return;
  (void)OpenURL(platform::encodeExternalURL(address));
}

void windowsWeb::loaded(platform::WebLoadPhase phase, const std::string& address,
                        platform::WebLoadError code, const std::string& description) {
  if (closed || !config.OnLoad) return;
  platform::WebLoad load;
  load.Phase = phase;
  load.URL = appAddress(address);
  load.Title = documentTitle();  // read now: at the start it may be the last document's
  load.Code = code;
  load.Description = description;
  config.OnLoad(load);
}

}  // namespace nodra::windows

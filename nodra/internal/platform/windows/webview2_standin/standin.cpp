// The stand-in WebView2 runtime of the tests (standin.h): the environment
// entry point, the environment with its controllers (with and without
// options), views with their settings, events and downloads, resource
// requests with their deferrals and responses, each call written to the log.
#include "nodra/internal/platform/windows/webview2_standin/standin.h"

#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nodra::windows::standin {
namespace {

// Every call appends one line here through note(), so the text is also the order in which things
// happened. It grows until clearLog() empties it.
std::string logText;
// Holds the text that logNow() hands out. Because it is separate from logText, later calls that
// log do not move or change a string the test is still reading.
std::string logCopy;
int environmentCount = 0;
int environmentAlive = 0;
// The entry point uses up this result and nextCompletion together on one call: the first is its
// return value, the second is what the handler gets later.
HRESULT nextEntry = S_OK;
HRESULT nextCompletion = S_OK;
// While set, new completions are parked in waiting and controllersWaiting instead of being posted.
bool holding = false;
HWND postWindow = nullptr;
HINSTANCE module = nullptr;
// Messages from WM_APP upwards are free for an application's own use, so these two cannot clash
// with system messages. Their LPARAM carries a heap pointer that postProc takes over.
constexpr UINT kComplete = WM_APP + 1;
constexpr UINT kControllerComplete = WM_APP + 2;
// Bit set of features to hide. It is read at the moment of each QueryInterface or controller
// delivery, so a change also affects objects that already exist.
int leftOut = 0;
int controllerCount = 0;
int viewCount = 0;
// One-shot failures by name. The keys are the strings given to failureOf(), and "controller" is
// one that stands for a completion result and not for a method.
std::map<std::string, HRESULT> failing;

// The failure the test asked for the next call of `method`, else S_OK.
HRESULT failureOf(const char* method) {
  auto it = failing.find(method);
  if (it == failing.end()) return S_OK;
  HRESULT hr = it->second;
  // Erasing makes the failure hit once: after failCall("get_Settings", E_FAIL) the first
  // get_Settings fails and the second succeeds. A name that is never called stays armed.
  failing.erase(it);
  return hr;
}

std::string hex(HRESULT hr) {
  char text[16];
  // Eight padded digits plus the terminator need 9 of the 16 characters, so E_FAIL becomes
  // 0x80004005 and S_OK becomes 0x00000000.
  wsprintfA(text, "%08lx", static_cast<unsigned long>(hr));
  return std::string("0x") + text;
}

std::string utf8(const wchar_t* w) {
  // Null gets its own text, so the log can tell a null argument from an empty string.
  if (!w) return "(null)";
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  // With a length of -1 the count includes the terminator, which the string must not hold as a
  // character: L"abc" gives n = 4 and a string of 3.
  std::string out(n > 0 ? n - 1 : 0, '\0');
  // Runs only for n > 1, since an empty string gives n = 1 and has nothing to convert. The
  // terminator written last falls on the string's own null.
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

void note(const std::string& line) {
  logText += line;
  logText += '\n';
}

// Out strings in COM are freed by the caller with CoTaskMemFree, so they have to come from
// CoTaskMemAlloc. The size counts one extra wchar_t for the terminator, and null comes back when
// the allocation fails.
wchar_t* taskCopy(const std::wstring& s) {
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  if (out) memcpy(out, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
  return out;
}

// Reference counting and QueryInterface for one interface (and its bases
// named in Also).
template <class I, class... Also>
struct object : I {
  // A new object already carries the reference of whoever called new, and that reference has to be
  // released or handed on. The count is a plain integer, so references must be taken and dropped
  // on one thread.
  LONG refs = 1;
  virtual ~object() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(I) || ((iid == __uuidof(Also)) || ...)) {
      *out = static_cast<I*>(this);
      // A successful query hands out a new reference, which the caller must release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object may be gone after the delete, when refs can
    // no longer be read.
    LONG left = --refs;
    if (left == 0) delete this;
    return ULONG(left);
  }
};

// Carries no state, because CreateWebResourceResponse writes status, headers and body to the log
// when it makes one.
struct response final : object<ICoreWebView2WebResourceResponse> {};

// Collects the settings for one controller. They show up in the log only when
// CreateCoreWebView2ControllerWithOptions reads them.
struct options final : object<ICoreWebView2ControllerOptions> {
  std::string profile;
  bool inPrivate = false;
  HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR name) override {
    // An injected failure returns before the field is written, so the former profile stays in
    // place.
    if (HRESULT hr = failureOf("put_ProfileName"); FAILED(hr)) return hr;
    profile = utf8(name);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL enabled) override {
    if (HRESULT hr = failureOf("put_IsInPrivateModeEnabled"); FAILED(hr)) return hr;
    inPrivate = enabled != FALSE;
    return S_OK;
  }
};

bool ensureWindow();
void queueController(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);

// Gives ICoreWebView2Environment10 unless it is left out.
struct environment final : object<ICoreWebView2Environment10, ICoreWebView2Environment> {
  // Numbers start at 1 and are not reused, which leaves 0 free to mean "no environment" in the
  // completion line.
  int number = ++environmentCount;
  // Raised here and lowered in the destructor, so environmentsAlive() shows whether the code under
  // test has released what it was given.
  environment() { ++environmentAlive; }
  ~environment() override {
    --environmentAlive;
    note("environment " + std::to_string(number) + " released");
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // Hides the newer interface while the older one still answers, as a runtime without it would.
    // The out pointer is cleared because COM callers expect null on failure.
    if (iid == __uuidof(ICoreWebView2Environment10) && (leftOut & kNoEnvironment10)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return object::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // Logged before the arguments are checked, so a refused call is visible as well.
    note("controller create");
    if (!parent || !handler) return E_INVALIDARG;
    // The handler is not called from here. It runs later from postProc, once the thread that owns
    // the window pumps messages.
    queueController(handler);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** out) override {
    // The out pointer is null whenever the call fails, and on success the caller owns the single
    // reference.
    HRESULT hr = failureOf("CreateCoreWebView2ControllerOptions");
    *out = SUCCEEDED(hr) ? new options() : nullptr;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND parent, ICoreWebView2ControllerOptions* given,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // An injected failure returns before the log line, so such a call leaves no "controller
    // create" entry.
    if (HRESULT hr = failureOf("CreateCoreWebView2ControllerWithOptions"); FAILED(hr)) return hr;
    // The cast is unchecked: given must be an object made by CreateCoreWebView2ControllerOptions,
    // since its fields are read directly on the next line.
    auto* o = static_cast<options*>(given);
    note("controller create profile=" + o->profile + " inprivate=" + (o->inPrivate ? "1" : "0"));
    if (!parent || !handler) return E_INVALIDARG;
    queueController(handler);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    std::string body;
    if (content) {
      LARGE_INTEGER zero{};
      // Reading moves the stream position and a stream just written stands at its end, so it is
      // rewound first; otherwise the logged body could come out short or empty.
      content->Seek(zero, STREAM_SEEK_SET, nullptr);
      char buf[4096];
      ULONG got = 0;
      while (SUCCEEDED(content->Read(buf, sizeof buf, &got)) && got > 0) body.append(buf, got);
    }
    std::string h = utf8(headers);
    // Line breaks between headers would split the log entry, so each pair becomes a bar: "A:
    // 1\r\nB: 2" is logged as "A: 1|B: 2". The loop ends because the replacement adds no new line
    // break.
    for (size_t at; (at = h.find("\r\n")) != std::string::npos;) h.replace(at, 2, "|");
    note("response status=" + std::to_string(status) + " reason=" + utf8(reason) + " headers=" + h +
         " body=" + body);
    *out = new response();
    return S_OK;
  }
};

struct headers final : object<ICoreWebView2HttpRequestHeaders> {
  std::wstring origin;
  // Keeps a missing Origin apart from one that is present but empty.
  bool hasOrigin = false;
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    *value = nullptr;
    // Header names do not depend on case, so "origin" matches as well. Any other name gets the
    // not-found error and a null value.
    if (hasOrigin && lstrcmpiW(name, L"Origin") == 0) {
      *value = taskCopy(origin);
      return S_OK;
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
};

struct request final : object<ICoreWebView2WebResourceRequest> {
  std::wstring uri;
  // The request owns the first reference. get_Headers adds one for its caller, so the headers can
  // outlive the request.
  headers* head = new headers();
  ~request() override { head->Release(); }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = taskCopy(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override {
    head->AddRef();
    *out = head;
    return S_OK;
  }
};

struct deferral final : object<ICoreWebView2Deferral> {
  // Completing and releasing are logged separately, so a test can check that both happened and in
  // which order.
  ~deferral() override { note("deferral released"); }
  HRESULT STDMETHODCALLTYPE Complete() override {
    note("deferral complete");
    return S_OK;
  }
};

struct requestArgs final : object<ICoreWebView2WebResourceRequestedEventArgs> {
  // Owned like the headers inside the request: one reference for these arguments and one more for
  // each get_Request caller.
  request* req = new request();
  ~requestArgs() override { req->Release(); }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    req->AddRef();
    *out = req;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse*) override {
    note("put_Response");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    note("deferral taken");
    *out = new deferral();
    return S_OK;
  }
};

struct operation final : object<ICoreWebView2DownloadOperation> {
  std::wstring uri;
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  int64_t nextToken = 0;
  // Each entry holds a reference to its handler, dropped by remove_StateChanged or by the
  // destructor.
  std::map<int64_t, ICoreWebView2StateChangedEventHandler*> handlers;
  ~operation() override {
    for (auto& [token, h] : handlers) h->Release();
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    handler->AddRef();
    // Tokens count up from 1 and are not reused after a removal, so 0 is no valid token and an old
    // token cannot hit a newer handler.
    token->value = ++nextToken;
    handlers[token->value] = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
    // Logged before the lookup, so an attempt with an unknown token appears in the log although it
    // returns E_INVALIDARG.
    note("remove_StateChanged");
    auto it = handlers.find(token.value);
    if (it == handlers.end()) return E_INVALIDARG;
    it->second->Release();
    handlers.erase(it);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = taskCopy(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* out) override {
    *out = state;
    return S_OK;
  }
};

struct downloadArgs final : object<ICoreWebView2DownloadStartingEventArgs> {
  // Stays null when the test asks for a download without an operation. get_DownloadOperation then
  // still returns S_OK, with a null result that the caller has to handle.
  operation* op = nullptr;
  std::wstring path;
  ~downloadArgs() override {
    if (op) op->Release();
  }
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
    if (op) op->AddRef();
    *out = op;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    if (cancel) note("download cancel");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
    *out = taskCopy(path);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR p) override {
    // A null path is stored as empty, since a wstring cannot be built from null, while the log
    // line keeps the difference as "(null)".
    path = p ? p : L"";
    note("download path=" + utf8(p));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    if (handled) note("download handled");
    return S_OK;
  }
};

// The arguments of the page events the test fires.
struct navigationArgs final : object<ICoreWebView2NavigationStartingEventArgs> {
  std::wstring uri;
  BOOL user = FALSE, redirected = FALSE, cancelled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = taskCopy(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = user;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override {
    *out = redirected;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    if (cancel) note("navigation cancel");
    // The last call wins: put_Cancel(FALSE) after put_Cancel(TRUE) lets the navigation go on,
    // though the log keeps the earlier cancel line.
    cancelled = cancel;
    return S_OK;
  }
};

struct completedArgs final : object<ICoreWebView2NavigationCompletedEventArgs> {
  BOOL success = TRUE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
    *out = success;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
    *out = status;
    return S_OK;
  }
};

struct contentArgs final : object<ICoreWebView2ContentLoadingEventArgs> {};

// Gives ICoreWebView2ProcessFailedEventArgs2 only when it has a reason.
struct failedArgs final
    : object<ICoreWebView2ProcessFailedEventArgs2, ICoreWebView2ProcessFailedEventArgs> {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  COREWEBVIEW2_PROCESS_FAILED_REASON reason{};
  bool withReason = false;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // The refusal hangs on this object's own flag and not on leftOut, so one test can fire events
    // with and without a reason.
    if (iid == __uuidof(ICoreWebView2ProcessFailedEventArgs2) && !withReason) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return object::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    *out = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* out) override {
    *out = reason;
    return S_OK;
  }
};

struct newWindowArgs final : object<ICoreWebView2NewWindowRequestedEventArgs> {
  std::wstring uri;
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = taskCopy(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL h) override {
    if (h) note("new window handled");
    handled = h;
    return S_OK;
  }
};

struct messageArgs final : object<ICoreWebView2WebMessageReceivedEventArgs> {
  std::wstring source, message;
  // When false, the message plays the part of one that is not a string: TryGetWebMessageAsString
  // fails and gives null.
  bool asString = true;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = taskCopy(source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    if (!asString) {
      *out = nullptr;
      return E_INVALIDARG;
    }
    *out = taskCopy(message);
    return S_OK;
  }
};

// Settings with a user agent; ICoreWebView2Settings2 left out on request.
struct settings final : object<ICoreWebView2Settings2, ICoreWebView2Settings> {
  // Copied from the view that creates the settings, so the user agent line in the log names that
  // view.
  int number = 0;
  std::wstring agent = L"Mozilla/5.0 NodraStandin";
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(ICoreWebView2Settings2) && (leftOut & kNoSettings2)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return object::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* out) override {
    HRESULT hr = failureOf("get_UserAgent");
    *out = SUCCEEDED(hr) ? taskCopy(agent) : nullptr;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR a) override {
    if (HRESULT hr = failureOf("put_UserAgent"); FAILED(hr)) return hr;
    // A null agent is stored as an empty string but logged as "(null)".
    agent = a ? a : L"";
    note("view " + std::to_string(number) + " user agent " + utf8(a));
    return S_OK;
  }
};

// A view; QueryInterface gives ICoreWebView2_4 only when it has downloads.
struct view final : object<ICoreWebView2_4> {
  int number = ++viewCount;
  bool withDownloads = false;
  std::wstring source = L"about:blank", title;
  // Download handlers are kept apart from the map below and registered without a log line. As
  // there, each one is held by a reference.
  std::vector<ICoreWebView2DownloadStartingEventHandler*> downloads;
  // Handlers of different types share one map as IUnknown, so the event name alone tells which
  // type to cast back to.
  std::map<std::string, std::vector<IUnknown*>> handlers;  // by event
  settings* config = nullptr;
  ~view() override {
    for (auto* h : downloads) h->Release();
    for (auto& [event, list] : handlers) {
      for (IUnknown* h : list) h->Release();
    }
    if (config) config->Release();
  }
  void say(const std::string& what) { note("view " + std::to_string(number) + " " + what); }
  template <class Handler>
  HRESULT add(const char* event, Handler* handler, EventRegistrationToken* token) {
    // The template pairs an event name with a handler type. The same pair must be used in fire(),
    // which casts back without a check.
    say(std::string("add ") + event);
    handler->AddRef();
    auto& list = handlers[event];
    list.push_back(handler);
    // The token is the handler's position counted from 1 within its own event, so the first
    // handlers of two events both get 1.
    token->value = int64_t(list.size());
    return S_OK;
  }
  // Calls every handler of the event with the arguments.
  template <class Handler, class Args>
  void fire(const char* event, Args* args) {
    auto list = handlers[event];  // a handler may close the page
    for (IUnknown* h : list) {
      // Keeps the handler alive for its own call, even if it makes the view drop the reference
      // held in the map.
      h->AddRef();
      static_cast<Handler*>(h)->Invoke(this, args);
      h->Release();
    }
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(ICoreWebView2_4) && !withDownloads) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // Answered here because the base class knows only IUnknown and ICoreWebView2_4, and a view
    // without downloads must still be usable as a plain ICoreWebView2.
    if (iid == __uuidof(ICoreWebView2)) {
      *out = static_cast<ICoreWebView2*>(this);
      AddRef();
      return S_OK;
    }
    return object::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    if (HRESULT hr = failureOf("get_Settings"); FAILED(hr)) {
      *out = nullptr;
      return hr;
    }
    // Made on first use and then kept, so a user agent set through one get_Settings result is seen
    // through the next.
    if (!config) {
      config = new settings();
      config->number = number;
    }
    // The view keeps its own reference until it is destroyed, and the caller gets a second one.
    config->AddRef();
    *out = config;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = taskCopy(source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    say("navigate " + utf8(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    say("html " + utf8(html));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return add("NavigationStarting", h, t);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* t) override {
    return add("ContentLoading", h, t);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return add("NavigationCompleted", h, t);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* t) override {
    return add("FrameNavigationStarting", h, t);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return add("ProcessFailed", h, t);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
    std::string text = utf8(script);
    // Only the first line of a script goes into the log, which keeps entries to one line. Without
    // a newline find() gives npos and the whole text is taken.
    say("script " + text.substr(0, text.find('\n')));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler*) override {
    // Only the script is recorded. It does not run, and the completion handler is not called.
    say("eval " + utf8(script));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    say("reload");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override {
    say("post " + utf8(message));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return add("WebMessageReceived", h, t);
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* out) override {
    *out = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* out) override {
    *out = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoBack() override {
    say("back");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoForward() override {
    say("forward");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return add("NewWindowRequested", h, t);
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* out) override {
    *out = taskCopy(title);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* t) override {
    return add("WebResourceRequested", h, t);
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    say("filter " + utf8(uri) + " context=" + std::to_string(int(context)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override {
    handler->AddRef();
    downloads.push_back(handler);
    token->value = int64_t(downloads.size());
    return S_OK;
  }
};

struct controller final : object<ICoreWebView2Controller> {
  int number = ++controllerCount;
  // The controller owns the view's first reference and drops it in its destructor, not in Close(),
  // which only logs.
  view* page = nullptr;  // none when the runtime gives no view
  ~controller() override {
    if (page) page->Release();
  }
  void say(const std::string& what) { note("controller " + std::to_string(number) + " " + what); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    say(std::string("visible=") + (visible ? "1" : "0"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    say("bounds=" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
        std::to_string(r.right) + "," + std::to_string(r.bottom));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    say("focus");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    say("close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    if (page) page->AddRef();
    *out = page;
    return S_OK;
  }
};

// A controller completion waiting for its message.
struct controllerPending {
  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler;
  HRESULT result;
};
std::vector<controllerPending*> controllersWaiting;

void postController(controllerPending* p) {
  PostMessageW(postWindow, kControllerComplete, 0, reinterpret_cast<LPARAM>(p));
}

void deliverController(controllerPending* p) {
  controller* made = nullptr;
  // A failed result makes no controller, so its handler gets null and the log shows number 0. Real
  // controllers count from 1.
  if (SUCCEEDED(p->result)) {
    made = new controller();
    if (!(leftOut & kNoView)) {
      made->page = new view();
      made->page->withDownloads = true;
    }
  }
  // Written before the handler runs, so whatever the handler logs comes after its completion line.
  note("controller " + std::to_string(made ? made->number : 0) + " complete hr=" + hex(p->result));
  p->handler->Invoke(p->result, made);
  // If the handler kept no reference, the controller and its view are destroyed here.
  if (made) made->Release();  // the handler took its own reference
  p->handler->Release();
  delete p;
}

// The environment counterpart of controllerPending: one handler reference and the result chosen at
// the time of the call, both used up in postProc.
struct pending {
  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler;
  HRESULT result;
};
std::vector<pending*> waiting;

// Runs completions on the thread that created the window, when that thread dispatches messages. A
// test therefore has to pump messages before it sees one.
LRESULT CALLBACK postProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kControllerComplete) {
    deliverController(reinterpret_cast<controllerPending*>(lparam));
    return 0;
  }
  // Creating the window already sends messages through here. They need the default handling,
  // because WM_NCCREATE answered with 0 would make CreateWindowExW fail.
  if (msg != kComplete) return DefWindowProcW(hwnd, msg, wparam, lparam);
  auto* p = reinterpret_cast<pending*>(lparam);
  // The environment is made on delivery and not at the call, so held requests are not counted as
  // alive and numbers follow the order of delivery.
  environment* made = SUCCEEDED(p->result) ? new environment() : nullptr;
  char hr[16];
  wsprintfA(hr, "%08lx", static_cast<unsigned long>(p->result));
  note("complete " + std::to_string(made ? made->number : 0) + " hr=0x" + hr);
  p->handler->Invoke(p->result, made);
  if (made) made->Release();  // the handler took its own reference
  p->handler->Release();
  delete p;
  return 0;
}

// Posting instead of calling keeps completions asynchronous: the entry point has returned before
// its handler runs.
void post(pending* p) { PostMessageW(postWindow, kComplete, 0, reinterpret_cast<LPARAM>(p)); }

bool ensureWindow() {
  // The window is made once and reused, so the thread of the first call is the one that receives
  // the completions.
  if (postWindow) return true;
  WNDCLASSEXW wc{sizeof(wc)};
  wc.lpfnWndProc = postProc;
  wc.hInstance = module;
  wc.lpszClassName = L"NodraWebView2Standin";
  RegisterClassExW(&wc);
  // A message-only window is never shown and gets no broadcasts. It exists just to receive the
  // posted completions.
  postWindow = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               module, nullptr);
  return postWindow != nullptr;
}

void queueController(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  ensureWindow();
  // The caller may release its handler as soon as the create call returns, so the pending record
  // needs its own reference.
  handler->AddRef();
  // The failure is taken when the request is queued, not when it is delivered. With two held
  // requests and one failCall("controller", ...) made before them, the first one fails.
  auto* p = new controllerPending{handler, failureOf("controller")};
  if (holding) {
    controllersWaiting.push_back(p);
  } else {
    postController(p);
  }
}

// The pointer stays valid until the next logNow(), which overwrites the copy. clearLog() does not
// touch it.
const char* logNow() {
  logCopy = logText;
  return logCopy.c_str();
}
void clearLog() { logText.clear(); }
void failNextCreation(HRESULT entry, HRESULT completion) {
  nextEntry = entry;
  nextCompletion = completion;
}
void holdCompletions(BOOL hold) {
  holding = hold != FALSE;
  // Turning the hold on only affects requests made from then on. Messages already posted are still
  // delivered.
  if (holding) return;
  // Environments are posted before controllers, each group in the order of its requests. Posting
  // only queues them, so no handler can change these lists during the loops.
  for (pending* p : waiting) post(p);
  waiting.clear();
  for (controllerPending* p : controllersWaiting) postController(p);
  controllersWaiting.clear();
}
int environmentsAlive() { return environmentAlive; }

// The caller owns the returned arguments and must release them. A null origin means the request
// has no Origin header, while an empty one gives an empty header.
ICoreWebView2WebResourceRequestedEventArgs* makeRequest(const wchar_t* uri, const wchar_t* origin) {
  auto* args = new requestArgs();
  args->req->uri = uri ? uri : L"";
  if (origin) {
    args->req->head->origin = origin;
    args->req->head->hasOrigin = true;
  }
  return args;
}

ICoreWebView2* makeView(BOOL withDownloads) {
  auto* v = new view();
  v->withDownloads = withDownloads != FALSE;
  return static_cast<ICoreWebView2*>(v);
}

ICoreWebView2DownloadStartingEventArgs* fireDownload(ICoreWebView2* target, const wchar_t* uri,
                                                     const wchar_t* proposed, BOOL noOperation) {
  // The cast goes to the full view even when downloads are switched off, since that flag only
  // changes what QueryInterface answers. The target must be a view made by this runtime.
  auto* v = static_cast<view*>(static_cast<ICoreWebView2_4*>(target));
  auto* args = new downloadArgs();
  if (!noOperation) {
    args->op = new operation();
    args->op->uri = uri ? uri : L"";
  }
  args->path = proposed ? proposed : L"";
  for (auto* h : v->downloads) h->Invoke(target, args);
  // Returned with the caller's reference, so the test can read the path the handlers chose and
  // later drive the operation through setDownloadState().
  return args;
}

void setDownloadState(ICoreWebView2DownloadStartingEventArgs* a,
                      COREWEBVIEW2_DOWNLOAD_STATE state) {
  auto* args = static_cast<downloadArgs*>(a);
  // Arguments fired without an operation have no state to change, so nothing is logged or called.
  if (!args->op) return;
  args->op->state = state;
  // The handler count is taken before the calls, so a test can see whether handlers from an
  // earlier state change were removed.
  note("download handlers=" + std::to_string(args->op->handlers.size()) +
       " state=" + std::to_string(int(state)));
  // A copy: a handler may remove itself.
  auto handlers = args->op->handlers;
  for (auto& [token, h] : handlers) {
    // The copied map holds bare pointers. When a handler removes itself, the operation drops its
    // reference, and this one keeps the handler alive until Invoke returns.
    h->AddRef();
    h->Invoke(args->op, nullptr);
    h->Release();
  }
}

// Asking again for the same name replaces the earlier result, as the map holds one failure per
// name.
void failCall(const char* method, HRESULT hr) { failing[method ? method : ""] = hr; }
void leaveOut(int features) { leftOut = features; }

// Undoes the conversion makeView() does, step by step down the inheritance chain. Nothing is
// checked, so only views of this runtime may be passed.
view* viewOf(ICoreWebView2* v) { return static_cast<view*>(static_cast<ICoreWebView2_4*>(v)); }

void setDocument(ICoreWebView2* v, const wchar_t* source, const wchar_t* title) {
  viewOf(v)->source = source ? source : L"";
  viewOf(v)->title = title ? title : L"";
}

BOOL fireNavigationStarting(ICoreWebView2* v, const wchar_t* uri, BOOL user, BOOL redirected,
                            BOOL mainFrame) {
  auto* args = new navigationArgs();
  args->uri = uri ? uri : L"";
  args->user = user;
  args->redirected = redirected;
  viewOf(v)->fire<ICoreWebView2NavigationStartingEventHandler>(
      mainFrame ? "NavigationStarting" : "FrameNavigationStarting", args);
  // Read before Release(), which may delete the arguments.
  BOOL cancelled = args->cancelled;
  args->Release();
  return cancelled;
}

void fireContentLoading(ICoreWebView2* v) {
  auto* args = new contentArgs();
  viewOf(v)->fire<ICoreWebView2ContentLoadingEventHandler>("ContentLoading", args);
  args->Release();
}

void fireNavigationCompleted(ICoreWebView2* v, BOOL success, int status, BOOL noArguments) {
  if (noArguments) {
    // The cast gives the null a type, from which the template works out the argument type; a bare
    // nullptr would not compile here.
    viewOf(v)->fire<ICoreWebView2NavigationCompletedEventHandler>(
        "NavigationCompleted", static_cast<ICoreWebView2NavigationCompletedEventArgs*>(nullptr));
    return;
  }
  auto* args = new completedArgs();
  args->success = success;
  args->status = COREWEBVIEW2_WEB_ERROR_STATUS(status);
  viewOf(v)->fire<ICoreWebView2NavigationCompletedEventHandler>("NavigationCompleted", args);
  args->Release();
}

void fireProcessFailed(ICoreWebView2* v, int kind, int reason, BOOL withReason) {
  auto* args = new failedArgs();
  args->kind = COREWEBVIEW2_PROCESS_FAILED_KIND(kind);
  args->reason = COREWEBVIEW2_PROCESS_FAILED_REASON(reason);
  args->withReason = withReason != FALSE;
  // Handlers expect the base interface, so the arguments are passed as that. A handler reaches the
  // reason only through QueryInterface, which checks withReason.
  viewOf(v)->fire<ICoreWebView2ProcessFailedEventHandler>(
      "ProcessFailed", static_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
  args->Release();
}

BOOL fireNewWindow(ICoreWebView2* v, const wchar_t* uri) {
  auto* args = new newWindowArgs();
  args->uri = uri ? uri : L"";
  viewOf(v)->fire<ICoreWebView2NewWindowRequestedEventHandler>("NewWindowRequested", args);
  // As with cancelled navigations, the answer must be taken before the arguments are released.
  BOOL handled = args->handled;
  args->Release();
  return handled;
}

void fireWebMessage(ICoreWebView2* v, const wchar_t* source, const wchar_t* message,
                    BOOL asString) {
  auto* args = new messageArgs();
  args->source = source ? source : L"";
  args->message = message ? message : L"";
  args->asString = asString != FALSE;
  viewOf(v)->fire<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived", args);
  args->Release();
}

ICoreWebView2WebResourceRequestedEventArgs* fireResourceRequest(ICoreWebView2* v,
                                                                const wchar_t* uri) {
  // Unlike the other events fired here, the arguments are not released but returned, so a deferred
  // answer can still use them. The caller must release them.
  ICoreWebView2WebResourceRequestedEventArgs* args = makeRequest(uri, nullptr);
  viewOf(v)->fire<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested", args);
  return args;
}

// The entries are matched by position, so their order must follow the control struct. The compiler
// does not catch every mix-up: holdCompletions and leaveOut have the same type, as BOOL is an int.
const control kControl{logNow,
                       clearLog,
                       failNextCreation,
                       holdCompletions,
                       environmentsAlive,
                       makeRequest,
                       makeView,
                       fireDownload,
                       setDownloadState,
                       failCall,
                       leaveOut,
                       setDocument,
                       fireNavigationStarting,
                       fireContentLoading,
                       fireNavigationCompleted,
                       fireProcessFailed,
                       fireNewWindow,
                       fireWebMessage,
                       fireResourceRequest};

}  // namespace
}  // namespace nodra::windows::standin

using namespace nodra::windows;

extern "C" __declspec(dllexport) HRESULT WINAPI CreateWebViewEnvironmentWithOptionsInternal(
    uintptr_t first, uintptr_t second, LPCWSTR folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  namespace s = nodra::windows::standin;
  wchar_t args[4096];
  DWORD got = GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", args, 4096);
  // Logged before any failure is returned, so refused calls show up too. A variable that is set
  // but empty also gives a length of 0 and reads as "(unset)".
  s::note("create a=" + std::to_string(first) + " b=" + std::to_string(second) +
          " folder=" + s::utf8(folder) + " args=" + (got ? s::utf8(args) : "(unset)") +
          " options=" + (options ? "set" : "null"));
  // Both results are reset on every call, even one that fails at once: after
  // failNextCreation(E_FAIL, E_ABORT) this call returns E_FAIL, and the next one succeeds with its
  // completion as well.
  HRESULT entry = std::exchange(s::nextEntry, S_OK);
  HRESULT completion = std::exchange(s::nextCompletion, S_OK);
  // The handler is neither kept nor called on this path, so the caller learns of the failure from
  // the return value alone.
  if (FAILED(entry)) return entry;
  if (!handler || !s::ensureWindow()) return E_FAIL;
  // Released in postProc after the handler has run, so the caller may drop its own reference as
  // soon as this returns.
  handler->AddRef();
  auto* p = new s::pending{handler, completion};
  if (s::holding) {
    s::waiting.push_back(p);
  } else {
    s::post(p);
  }
  return S_OK;
}

// Gives the test the table that steers this DLL. The table is a constant with static lifetime, so
// the pointer holds for as long as the DLL is loaded.
extern "C" __declspec(dllexport) const standin::control* WINAPI NodraWebView2Standin() {
  return &standin::kControl;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  // ensureWindow() registers its window class and creates its window with this handle. The loader
  // runs this before an export can be called, so it is set in time.
  if (reason == DLL_PROCESS_ATTACH) nodra::windows::standin::module = instance;
  return TRUE;
}

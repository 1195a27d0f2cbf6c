// The stand-in WebView2 runtime of the tests (standin.h): the environment
// entry point, the environment, resource requests with their deferrals and
// responses, and views with downloads, each call written to the log.
#include "nodra/internal/platform/windows/webview2_standin/standin.h"

#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nodra::windows::standin {
namespace {

std::string logText;
std::string logCopy;
int environmentCount = 0;
int environmentAlive = 0;
HRESULT nextEntry = S_OK;
HRESULT nextCompletion = S_OK;
bool holding = false;
HWND postWindow = nullptr;
HINSTANCE module = nullptr;
constexpr UINT kComplete = WM_APP + 1;

std::string utf8(const wchar_t* w) {
  if (!w) return "(null)";
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

void note(const std::string& line) {
  logText += line;
  logText += '\n';
}

wchar_t* taskCopy(const std::wstring& s) {
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  if (out) memcpy(out, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
  return out;
}

// Reference counting and QueryInterface for one interface (and its bases
// named in Also).
template <class I, class... Also>
struct object : I {
  LONG refs = 1;
  virtual ~object() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(I) || ((iid == __uuidof(Also)) || ...)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = --refs;
    if (left == 0) delete this;
    return ULONG(left);
  }
};

struct response final : object<ICoreWebView2WebResourceResponse> {};

struct environment final : object<ICoreWebView2Environment> {
  int number = ++environmentCount;
  environment() { ++environmentAlive; }
  ~environment() override {
    --environmentAlive;
    note("environment " + std::to_string(number) + " released");
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    std::string body;
    if (content) {
      LARGE_INTEGER zero{};
      content->Seek(zero, STREAM_SEEK_SET, nullptr);
      char buf[4096];
      ULONG got = 0;
      while (SUCCEEDED(content->Read(buf, sizeof buf, &got)) && got > 0) body.append(buf, got);
    }
    std::string h = utf8(headers);
    for (size_t at; (at = h.find("\r\n")) != std::string::npos;) h.replace(at, 2, "|");
    note("response status=" + std::to_string(status) + " reason=" + utf8(reason) + " headers=" + h +
         " body=" + body);
    *out = new response();
    return S_OK;
  }
};

struct headers final : object<ICoreWebView2HttpRequestHeaders> {
  std::wstring origin;
  bool hasOrigin = false;
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    *value = nullptr;
    if (hasOrigin && lstrcmpiW(name, L"Origin") == 0) {
      *value = taskCopy(origin);
      return S_OK;
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
};

struct request final : object<ICoreWebView2WebResourceRequest> {
  std::wstring uri;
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
  ~deferral() override { note("deferral released"); }
  HRESULT STDMETHODCALLTYPE Complete() override {
    note("deferral complete");
    return S_OK;
  }
};

struct requestArgs final : object<ICoreWebView2WebResourceRequestedEventArgs> {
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
  std::map<int64_t, ICoreWebView2StateChangedEventHandler*> handlers;
  ~operation() override {
    for (auto& [token, h] : handlers) h->Release();
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    handler->AddRef();
    token->value = ++nextToken;
    handlers[token->value] = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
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
    path = p ? p : L"";
    note("download path=" + utf8(p));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    if (handled) note("download handled");
    return S_OK;
  }
};

// A view; QueryInterface gives ICoreWebView2_4 only when it has downloads.
struct view final : object<ICoreWebView2_4> {
  bool withDownloads = false;
  std::vector<ICoreWebView2DownloadStartingEventHandler*> downloads;
  ~view() override {
    for (auto* h : downloads) h->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(ICoreWebView2_4) && !withDownloads) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    if (iid == __uuidof(ICoreWebView2)) {
      *out = static_cast<ICoreWebView2*>(this);
      AddRef();
      return S_OK;
    }
    return object::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override {
    handler->AddRef();
    downloads.push_back(handler);
    token->value = int64_t(downloads.size());
    return S_OK;
  }
};

struct pending {
  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler;
  HRESULT result;
};
std::vector<pending*> waiting;

LRESULT CALLBACK postProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != kComplete) return DefWindowProcW(hwnd, msg, wparam, lparam);
  auto* p = reinterpret_cast<pending*>(lparam);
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

void post(pending* p) { PostMessageW(postWindow, kComplete, 0, reinterpret_cast<LPARAM>(p)); }

bool ensureWindow() {
  if (postWindow) return true;
  WNDCLASSEXW wc{sizeof(wc)};
  wc.lpfnWndProc = postProc;
  wc.hInstance = module;
  wc.lpszClassName = L"NodraWebView2Standin";
  RegisterClassExW(&wc);
  postWindow = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               module, nullptr);
  return postWindow != nullptr;
}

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
  if (holding) return;
  for (pending* p : waiting) post(p);
  waiting.clear();
}
int environmentsAlive() { return environmentAlive; }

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
  auto* v = static_cast<view*>(static_cast<ICoreWebView2_4*>(target));
  auto* args = new downloadArgs();
  if (!noOperation) {
    args->op = new operation();
    args->op->uri = uri ? uri : L"";
  }
  args->path = proposed ? proposed : L"";
  for (auto* h : v->downloads) h->Invoke(target, args);
  return args;
}

void setDownloadState(ICoreWebView2DownloadStartingEventArgs* a,
                      COREWEBVIEW2_DOWNLOAD_STATE state) {
  auto* args = static_cast<downloadArgs*>(a);
  if (!args->op) return;
  args->op->state = state;
  note("download handlers=" + std::to_string(args->op->handlers.size()) +
       " state=" + std::to_string(int(state)));
  // A copy: a handler may remove itself.
  auto handlers = args->op->handlers;
  for (auto& [token, h] : handlers) {
    h->AddRef();
    h->Invoke(args->op, nullptr);
    h->Release();
  }
}

const control kControl{logNow,      clearLog, failNextCreation, holdCompletions, environmentsAlive,
                       makeRequest, makeView, fireDownload,     setDownloadState};

}  // namespace
}  // namespace nodra::windows::standin

using namespace nodra::windows;

extern "C" __declspec(dllexport) HRESULT WINAPI CreateWebViewEnvironmentWithOptionsInternal(
    uintptr_t first, uintptr_t second, LPCWSTR folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  namespace s = nodra::windows::standin;
  wchar_t args[4096];
  DWORD got = GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", args, 4096);
  s::note("create a=" + std::to_string(first) + " b=" + std::to_string(second) +
          " folder=" + s::utf8(folder) + " args=" + (got ? s::utf8(args) : "(unset)") +
          " options=" + (options ? "set" : "null"));
  HRESULT entry = std::exchange(s::nextEntry, S_OK);
  HRESULT completion = std::exchange(s::nextCompletion, S_OK);
  if (FAILED(entry)) return entry;
  if (!handler || !s::ensureWindow()) return E_FAIL;
  handler->AddRef();
  auto* p = new s::pending{handler, completion};
  if (s::holding) {
    s::waiting.push_back(p);
  } else {
    s::post(p);
  }
  return S_OK;
}

extern "C" __declspec(dllexport) const standin::control* WINAPI NodraWebView2Standin() {
  return &standin::kControl;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) nodra::windows::standin::module = instance;
  return TRUE;
}

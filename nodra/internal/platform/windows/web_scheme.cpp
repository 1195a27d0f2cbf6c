// Serving the application scheme to a page's view: answers at once, and
// answers held until the application gives them from another thread.
#include <windows.h>
// After windows.h.
#include <shlwapi.h>

#include <map>
#include <mutex>
#include <vector>

#include "nodra/internal/platform/windows/web.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {
namespace {

// One request answered later.
struct webAnswer {
  // Weak, so a request that waits does not keep a closed page alive; answerSchemeRequest has to
  // lock it first.
  std::weak_ptr<windowsWeb> page;
  const windowsWeb* owner = nullptr;  // identity only, for releaseAnswers
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
  ComPtr<ICoreWebView2Deferral> deferral;
  platform::WebResponse response;
  // Set by the first answer; later ones for the same number are ignored.
  bool answered = false;
  std::string origin;  // the default Access-Control-Allow-Origin
};

// The held answers by number (from 1 for the process). `mu` guards the map,
// the counter and each answer's response and answered flag; the COM pointers
// are only moved under it and released outside it, on the user-interface
// thread.
struct heldAnswerMap {
  std::mutex mu;
  // Raised before use and not reused, so a late message or answer cannot hit a newer request. Its
  // type fits the WPARAM that carries it.
  uintptr_t counter = 0;
  std::map<uintptr_t, webAnswer> answers;
};

heldAnswerMap& held() {
  // Not deleted, so an application thread that answers during process exit still finds a live
  // mutex.
  static auto* map = new heldAnswerMap();
  return *map;
}

// The request's Origin header, "" when it has none.
std::string requestOrigin(ICoreWebView2WebResourceRequest* request) {
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  if (FAILED(request->get_Headers(headers.Put())) || !headers) return {};
  wchar_t* value = nullptr;
  if (FAILED(headers->GetHeader(L"Origin", &value))) {
    if (value) CoTaskMemFree(value);
    return {};
  }
  return wideString(value);
}

}  // namespace

// Each plain return before an answer leaves the request to the view. Otherwise the request is
// refused with 404, held for ServeAsync or answered here through Serve.
void serve(windowsWeb& page, ICoreWebView2Environment* environment,
           ICoreWebView2WebResourceRequestedEventArgs* args) {
  const platform::WebScheme* scheme = page.config.Scheme.get();
  if (!scheme || !args) return;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.Put())) || !request) return;
  wchar_t* uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) {
    if (uri) CoTaskMemFree(uri);
    return;
  }
  std::string address = wideString(uri);
  auto [path, belongs] = platform::webSchemeResourcePath(scheme->Name, address);
  if (!belongs) return;
  // Copied into a string within this statement, while the header's temporary text still exists.
  std::string origin(platform::webSchemeOrigin(scheme->Name, requestOrigin(request.Get())));
  request.Reset();
  // Stands before both ways of serving, so the application is not asked for a refused path such as
  // "%2e%2e%2fsecret".
  if (!platform::webSchemePathAllowed(path)) {
    answer(page, environment, args, platform::AnswerWebResponse(404, "", {}, {}, false, origin));
    return;
  }
  // ServeAsync goes first when the scheme has both functions.
  if (scheme->ServeAsync) {
    hold(page, args, path, std::move(origin));
    return;
  }
  // Content that was not found is still framed with its own body, so the application can supply
  // its 404 page.
  platform::ServedWebContent served = platform::ServeWebScheme(scheme, path);
  answer(page, environment, args,
         platform::AnswerWebResponse(served.Response.Status, std::move(served.Response.MIME),
                                     std::move(served.Response.Headers),
                                     std::move(served.Response.Data), served.Found, origin));
}

void answer(windowsWeb&, ICoreWebView2Environment* environment,
            ICoreWebView2WebResourceRequestedEventArgs* args, const platform::WebAnswer& framed) {
  if (!environment || !args) return;
  // The stream copies the bytes, so `framed` need not outlive the call. It comes back with one
  // reference, which Adopt takes over.
  ComPtr<IStream> stream = ComPtr<IStream>::Adopt(SHCreateMemStream(
      framed.Data.empty() ? nullptr : framed.Data.data(), static_cast<UINT>(framed.Data.size())));
  if (!stream) return;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  std::wstring reason = wide(framed.Reason);
  std::wstring headers = wide(framed.HeaderBlock());
  HRESULT hr =
      environment->CreateWebResourceResponse(stream.Get(), static_cast<int>(framed.Status),
                                             reason.c_str(), headers.c_str(), response.Put());
  // If no response could be made, the event arguments stay without one.
  if (SUCCEEDED(hr) && response) args->put_Response(response.Get());
}

void hold(windowsWeb& page, ICoreWebView2WebResourceRequestedEventArgs* args,
          const std::string& path, std::string origin) {
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.Put())) || !deferral) return;  // left to the view
  heldAnswerMap& map = held();
  uintptr_t number = 0;
  {
    // The entry is complete and the lock released before ServeAsync runs. The application may
    // answer inside that call, and the callback locks the same mutex, which cannot be taken twice
    // by one thread.
    std::scoped_lock lock(map.mu);
    number = ++map.counter;
    webAnswer& a = map.answers[number];
    a.page = page.weak_from_this();
    a.owner = &page;
    // Kept beyond the event, because the response is put on these arguments later.
    a.args = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::Share(args);
    a.deferral = std::move(deferral);
    a.origin = std::move(origin);
  }
  // The callback gets just the number and the window handle, so it touches no page from a foreign
  // thread.
  HWND window = page.window;
  page.config.Scheme->ServeAsync(platform::WebRequest{path},
                                 [number, window](platform::WebResponse response) {
                                   heldAnswerMap& m = held();
                                   {
                                     std::scoped_lock lock(m.mu);
                                     auto it = m.answers.find(number);
                                     // Covers a second answer and one that comes after
                                     // releaseAnswers dropped the entry.
                                     if (it == m.answers.end() || it->second.answered) return;
                                     it->second.response = std::move(response);
                                     it->second.answered = true;
                                   }
                                   // The post moves the work to the window's thread, where the
                                   // WebView2 objects must be used.
                                   if (window) PostMessageW(window, wmAppWebAnswer, number, 0);
                                 });
}

void answerSchemeRequest(uintptr_t number) {
  webAnswer a;
  {
    heldAnswerMap& map = held();
    std::scoped_lock lock(map.mu);
    auto it = map.answers.find(number);
    if (it == map.answers.end() || !it->second.answered) return;
    // The entry leaves the map under the lock, but the COM calls below and the release of its
    // pointers at return happen without it.
    a = std::move(it->second);
    map.answers.erase(it);
  }
  std::shared_ptr<windowsWeb> page = a.page.lock();
  // If the page is gone, closed or without an environment, `a` just goes out of scope and the
  // deferral is released without being completed.
  if (page && !page->closed && page->environment && page->environment->object != 0) {
    auto* environment = reinterpret_cast<ICoreWebView2Environment*>(page->environment->object);
    answer(*page, environment, a.args.Get(),
           platform::AnswerWebResponse(a.response.Status, std::move(a.response.MIME),
                                       std::move(a.response.Headers), std::move(a.response.Data),
                                       true, a.origin));
    // Must follow the answer: on completion the view takes the response that the arguments hold by
    // then.
    a.deferral->Complete();
  }
}

// Call it on the user-interface thread, where the COM pointers may be released. Answers that come
// later find no entry and do nothing.
void releaseAnswers(windowsWeb& page) {
  std::vector<webAnswer> dropped;
  {
    heldAnswerMap& map = held();
    std::scoped_lock lock(map.mu);
    for (auto it = map.answers.begin(); it != map.answers.end();) {
      if (it->second.owner == &page) {
        dropped.push_back(std::move(it->second));
        it = map.answers.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Released here, outside the lock, without completing.
  dropped.clear();
}

// Counts answers already given but not yet delivered as well as those still awaited.
size_t heldAnswers() {
  std::scoped_lock lock(held().mu);
  return held().answers.size();
}

}  // namespace nodra::windows

// Downloads of a page taken over from its view: the view shows nothing of
// its own; the application decides, and the file goes under a free name into
// the Downloads folder or through a temporary file to a chosen destination.
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <memory>

#include "nodra/internal/diag/diag.h"
#include "nodra/internal/platform/windows/web.h"

namespace nodra::windows {
namespace {

// What the state handler of a download with a chosen destination shares.
struct downloadCompletion {
  // Written by add_StateChanged only after the handler has captured this struct, so the handler
  // must read the token through the shared struct; a copy taken at capture time would still hold
  // zero.
  EventRegistrationToken token{};
  std::atomic<uint32_t> once{0};  // set by the first ending
  std::string temporary;
  std::string destination;
};

// The exchange succeeds only while once is 0, so the first caller gets true and a later one gets
// false. That keeps a second final state from deleting or moving the file again.
bool takeOnce(downloadCompletion& c) {
  uint32_t expected = 0;
  return c.once.compare_exchange_strong(expected, 1);
}

// The last element of a Windows or POSIX path.
std::string lastElement(const std::string& path) {
  // Both separators count, so "C:\Users\a\report.pdf" and "/home/a/report.pdf" each give
  // "report.pdf". A path that ends in a separator gives an empty string.
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the state from the operation, since the handler is passed none. A failed read or a
// download still in progress returns without touching once, so a later call can still settle it.
void downloadStateChanged(downloadCompletion& c, ICoreWebView2DownloadOperation* operation) {
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  if (!operation || FAILED(operation->get_State(&state))) return;
  if (state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) {
    if (!takeOnce(c)) return;
    std::wstring temporary = wide(c.temporary);
    if (!temporary.empty()) DeleteFileW(temporary.c_str());
    operation->remove_StateChanged(c.token);
  } else if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
    if (!takeOnce(c)) return;
    // The once flag is already taken here, so the move is tried a single time; a failure is only
    // reported, and the handler is removed all the same.
    support::Status moved = platform::CommitDownloadDestination(c.temporary, c.destination);
    if (!moved.has_value()) {
      diag::Report(3, "web", "download", "the finished download could not be moved into place",
                   {{"error", diag::Value::OfText(moved.error().Message())}});
    }
    operation->remove_StateChanged(c.token);
  }
}

}  // namespace

// The handler holds the page weakly, because a strong reference would form a ring from page to
// view to handler and back. The environment is held strongly, for as long as the handler lives.
void addDownloadHandler(const std::shared_ptr<windowsWeb>& page) {
  if (!page || !page->view) return;
  ComPtr<ICoreWebView2_4> view4 = page->view.As<ICoreWebView2_4>();
  if (!view4) {
    diag::Report(2, "web", "download",
                 "the WebView2 runtime cannot report downloads (ICoreWebView2_4 is missing); "
                 "Download cannot refuse them",
                 {});
    return;
  }
  std::weak_ptr<windowsWeb> weak = page;
  std::shared_ptr<platform::webEnvironment> environment = page->environment;
  comHandler* handler = newHandler([weak, environment](uintptr_t, uintptr_t args) -> uintptr_t {
    if (std::shared_ptr<windowsWeb> p = weak.lock()) {
      downloadStarting(*p, reinterpret_cast<ICoreWebView2DownloadStartingEventArgs*>(args));
    }
    return S_OK;
  });
  EventRegistrationToken token{};
  view4->add_DownloadStarting(handlerAs<ICoreWebView2DownloadStartingEventHandler>(handler),
                              &token);
}

// Everything is settled before returning, as no deferral is taken: first the policy, then the
// name, then the place. Each refusal after the null check sets Cancel and leaves at once.
void downloadStarting(windowsWeb& page, ICoreWebView2DownloadStartingEventArgs* args) {
  if (!args) return;
  ComPtr<ICoreWebView2DownloadOperation> operation;
  if (FAILED(args->get_DownloadOperation(operation.Put())) || !operation) {
    args->put_Cancel(TRUE);
    return;
  }
  wchar_t* uri = nullptr;
  std::string address = SUCCEEDED(operation->get_Uri(&uri)) ? wideString(uri) : std::string();
  if (page.config.Scheme)
    address = platform::appWebSchemeAddress(page.config.Scheme->Name, address);
  // Set ahead of the policy check, so that the runtime's own download display stays away for a
  // refused download too.
  args->put_Handled(TRUE);
  if (!platform::AllowDownload(address, page.config)) {
    args->put_Cancel(TRUE);
    return;
  }
  wchar_t* proposed = nullptr;
  // Just the file name of the runtime's proposal is kept, because the folder is chosen below. If
  // the call fails the suggestion is empty, and DownloadFileName has the address to go by.
  std::string suggested =
      SUCCEEDED(args->get_ResultFilePath(&proposed)) ? lastElement(wideString(proposed)) : "";
  std::string name = platform::DownloadFileName(suggested, address);

  std::string path;
  if (page.config.DownloadDestination) {
    platform::downloadDestination d =
        platform::PrepareDownloadDestination(page.config.DownloadDestination(address, name));
    if (!d.ok) {
      args->put_Cancel(TRUE);
      return;
    }
    auto completion = std::make_shared<downloadCompletion>();
    completion->temporary = d.temporary;
    completion->destination = d.destination;
    comHandler* handler = newHandler([completion](uintptr_t sender, uintptr_t) -> uintptr_t {
      downloadStateChanged(*completion, reinterpret_cast<ICoreWebView2DownloadOperation*>(sender));
      return S_OK;
    });
    // Registered before the temporary path is handed over. Without this handler nothing would move
    // the finished file to its destination, so a failed registration cancels the download.
    if (FAILED(operation->add_StateChanged(
            handlerAs<ICoreWebView2StateChangedEventHandler>(handler), &completion->token))) {
      args->put_Cancel(TRUE);
      return;
    }
    path = d.temporary;
  } else {
    std::string folder = downloadsFolder();
    if (!platform::makeDownloadFolder(folder).has_value()) {
      args->put_Cancel(TRUE);
      return;
    }
    path = platform::FreeDownloadPath(folder, name);
  }
  std::wstring w = wide(path);
  args->put_ResultFilePath(w.c_str());
}

std::string downloadsFolder() {
  wchar_t* known = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &known);
  std::string folder = wideString(known);  // freed on every path
  if (SUCCEEDED(hr) && !folder.empty()) return folder;
  return platform::DownloadsFolder();
}

}  // namespace nodra::windows

// For tests only: the control surface of the stand-in WebView2 runtime, a
// browser library of our own ("EmbeddedBrowserWebView.dll") that exports the
// runtime's environment entry point and implements the interfaces of
// webview2.h the way the backend uses them, recording every call in a log.
// Nothing in it browses: it is there so that the backend's side of the
// runtime (the entry call and its completion, resource answers, downloads)
// runs for real under Wine, where no runtime exists.
//
// The test reaches it through the export "NodraWebView2Standin", which
// answers the table below. Completions of the entry point are posted to a
// message-only window of the calling thread (never run inside the call), so
// the test pumps its messages to receive them.
//
// Log lines (one per call, "\n" after each):
//   create folder=<folder> args=<variable or "(unset)"> options=<null|set>
//   complete <environment number> hr=<hex>
//   response status=<n> reason=<text> headers=<lines joined by "|"> body=<text>
//   put_Response
//   deferral taken | deferral complete | deferral released
//   environment <number> released
//   download cancel | download handled | download path=<path>
//   download handlers=<n> state=<state>
//   remove_StateChanged
//
// Threading: one thread (the test's user-interface thread).
#pragma once

#include <windows.h>

#include "nodra/internal/platform/windows/webview2.h"

namespace nodra::windows::standin {

struct control {
  // The log so far (valid until the next call) and its reset.
  const char* (*log)();
  void (*clearLog)();
  // The next entry call fails with `entry` (when failed) or completes with
  // `completion` (an error HRESULT delivers no environment).
  void (*failNextCreation)(HRESULT entry, HRESULT completion);
  // While held, completions wait; releasing posts every waiting one.
  void (*holdCompletions)(BOOL hold);
  // The environments made and released so far.
  int (*environmentsAlive)();
  // A resource request of the given address and Origin header (null: none);
  // the caller owns one reference.
  ICoreWebView2WebResourceRequestedEventArgs* (*makeRequest)(const wchar_t* uri,
                                                             const wchar_t* origin);
  // A view, with or without ICoreWebView2_4; the caller owns one reference.
  ICoreWebView2* (*makeView)(BOOL withDownloads);
  // Fires DownloadStarting on the view's registered handlers with a new
  // operation (none when `noOperation`) of the address and the view's
  // proposed path; answers the arguments (one reference for the caller).
  ICoreWebView2DownloadStartingEventArgs* (*fireDownload)(ICoreWebView2* view, const wchar_t* uri,
                                                          const wchar_t* proposedPath,
                                                          BOOL noOperation);
  // Sets the state of the download of those arguments and fires its
  // StateChanged handlers.
  void (*setDownloadState)(ICoreWebView2DownloadStartingEventArgs* args,
                           COREWEBVIEW2_DOWNLOAD_STATE state);
};

using controlFunc = const control*(WINAPI*)();
inline constexpr char kControlExport[] = "NodraWebView2Standin";

}  // namespace nodra::windows::standin

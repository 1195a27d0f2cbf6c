// For tests only: the control surface of the stand-in WebView2 runtime, a
// browser library of our own ("EmbeddedBrowserWebView.dll") that exports the
// runtime's environment entry point and implements the interfaces of
// webview2.h the way the backend uses them, recording every call in a log.
// Nothing in it browses: it is there so that the backend's side of the
// runtime (the entry call and its completion, controllers and their views,
// resource answers, downloads, the page events the test fires) runs for real
// under Wine, where no runtime exists.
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
// and of pages (controllers and their views, numbered from 1 for the run):
//   controller create | controller create profile=<name> inprivate=<0|1>
//   controller <n> complete hr=<hex> | controller <n> visible=<0|1>
//   controller <n> bounds=<left>,<top>,<right>,<bottom> | controller <n> focus
//   controller <n> close
//   view <n> add <event> (NavigationStarting, FrameNavigationStarting,
//     ContentLoading, NavigationCompleted, ProcessFailed, NewWindowRequested,
//     WebMessageReceived, WebResourceRequested)
//   view <n> script <its first line> | view <n> filter <uri> context=<n>
//   view <n> navigate <uri> | view <n> html <text> | view <n> eval <script>
//   view <n> post <message> | view <n> reload | view <n> back | view <n> forward
//   view <n> user agent <text>
//   navigation cancel | new window handled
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
  // While held, completions of environments and controllers wait;
  // releasing posts every waiting one.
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

  // ---- Pages ----

  // The next call of the named method (or "controller": the next
  // controller completion) answers hr instead.
  void (*failCall)(const char* method, HRESULT hr);
  // Interfaces left out from now on (a runtime older than the backend).
  void (*leaveOut)(int features);
  // The address and title a view reports.
  void (*setDocument)(ICoreWebView2* view, const wchar_t* source, const wchar_t* title);
  // Fires NavigationStarting (main frame) or FrameNavigationStarting on the
  // view's handlers; answers whether one of them cancelled it.
  BOOL(*fireNavigationStarting)
  (ICoreWebView2* view, const wchar_t* uri, BOOL userInitiated, BOOL redirected, BOOL mainFrame);
  void (*fireContentLoading)(ICoreWebView2* view);
  // NavigationCompleted with the outcome, or with no arguments at all.
  void (*fireNavigationCompleted)(ICoreWebView2* view, BOOL success, int webErrorStatus,
                                  BOOL noArguments);
  // ProcessFailed of a kind, with the reason interface or without it.
  void (*fireProcessFailed)(ICoreWebView2* view, int kind, int reason, BOOL withReason);
  // NewWindowRequested; answers whether a handler marked it handled.
  BOOL (*fireNewWindow)(ICoreWebView2* view, const wchar_t* uri);
  // WebMessageReceived from a document at `source`, posted as a string or
  // as another value.
  void (*fireWebMessage)(ICoreWebView2* view, const wchar_t* source, const wchar_t* message,
                         BOOL asString);
  // WebResourceRequested on the view's handlers with a new request of the
  // address; answers the arguments (one reference for the caller).
  ICoreWebView2WebResourceRequestedEventArgs* (*fireResourceRequest)(ICoreWebView2* view,
                                                                     const wchar_t* uri);
};

// leaveOut features.
inline constexpr int kNoEnvironment10 = 1;  // no controller options
inline constexpr int kNoSettings2 = 2;      // no user agent
inline constexpr int kNoView = 4;           // a controller without a view

using controlFunc = const control*(WINAPI*)();
inline constexpr char kControlExport[] = "NodraWebView2Standin";

}  // namespace nodra::windows::standin

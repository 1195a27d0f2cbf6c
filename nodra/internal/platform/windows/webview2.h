// The WebView2 runtime's COM interfaces as the backend calls them. The
// toolchain has no header of its own for them, so each interface is declared
// here under its published name and identifier, with its methods in their
// published slot order: a method the backend does not call is a placeholder
// slot (answering E_NOTIMPL when an implementation leaves it alone), named
// after the method it stands for. kWebView2Slots lists the slot of every
// called method; the tests check the declarations against it.
//
// Also declared: the entry point of the runtime's browser library, the
// download states and the event registration token.
//
// Threading: the runtime's objects belong to the user-interface thread.
#pragma once

#include <windows.h>
// After windows.h.
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

namespace nodra::windows {

// The token of an event registration.
struct EventRegistrationToken {
  int64_t value;
};

enum COREWEBVIEW2_DOWNLOAD_STATE : int32_t {
  COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS = 0,
  COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED = 1,
  COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED = 2,
};

#define NODRA_WEBVIEW2_PLACEHOLDER(name) \
  virtual HRESULT STDMETHODCALLTYPE name() { return E_NOTIMPL; }

struct ICoreWebView2;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2DownloadOperation;

// Every completion and event handler has Invoke right after IUnknown; the
// backend's one handler object (comHandler) serves them all.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result,
                                           ICoreWebView2Environment* environment) = 0;
};

struct ICoreWebView2HttpRequestHeaders : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(GetHeaders)
  NODRA_WEBVIEW2_PLACEHOLDER(Contains)
  NODRA_WEBVIEW2_PLACEHOLDER(SetHeader)
  NODRA_WEBVIEW2_PLACEHOLDER(RemoveHeader)
  NODRA_WEBVIEW2_PLACEHOLDER(GetIterator)
};

struct ICoreWebView2WebResourceRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(put_Uri)
  NODRA_WEBVIEW2_PLACEHOLDER(get_Method)
  NODRA_WEBVIEW2_PLACEHOLDER(put_Method)
  NODRA_WEBVIEW2_PLACEHOLDER(get_Content)
  NODRA_WEBVIEW2_PLACEHOLDER(put_Content)
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

struct ICoreWebView2WebResourceResponse : IUnknown {
  NODRA_WEBVIEW2_PLACEHOLDER(get_Content)
  NODRA_WEBVIEW2_PLACEHOLDER(put_Content)
  NODRA_WEBVIEW2_PLACEHOLDER(get_Headers)
  NODRA_WEBVIEW2_PLACEHOLDER(get_StatusCode)
  NODRA_WEBVIEW2_PLACEHOLDER(put_StatusCode)
  NODRA_WEBVIEW2_PLACEHOLDER(get_ReasonPhrase)
  NODRA_WEBVIEW2_PLACEHOLDER(put_ReasonPhrase)
};

struct ICoreWebView2Deferral : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_Response)
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_ResourceContext)
};

struct ICoreWebView2Environment : IUnknown {
  NODRA_WEBVIEW2_PLACEHOLDER(CreateCoreWebView2Controller)
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_BrowserVersionString)
  NODRA_WEBVIEW2_PLACEHOLDER(add_NewBrowserVersionAvailable)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_NewBrowserVersionAvailable)
};

// Receives (ICoreWebView2DownloadOperation* sender, IUnknown* args).
struct ICoreWebView2StateChangedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender,
                                           IUnknown* args) = 0;
};

struct ICoreWebView2DownloadOperation : IUnknown {
  NODRA_WEBVIEW2_PLACEHOLDER(add_BytesReceivedChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_BytesReceivedChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(add_EstimatedEndTimeChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_EstimatedEndTimeChanged)
  virtual HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                                     EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_ContentDisposition)
  NODRA_WEBVIEW2_PLACEHOLDER(get_MimeType)
  NODRA_WEBVIEW2_PLACEHOLDER(get_TotalBytesToReceive)
  NODRA_WEBVIEW2_PLACEHOLDER(get_BytesReceived)
  NODRA_WEBVIEW2_PLACEHOLDER(get_EstimatedEndTime)
  NODRA_WEBVIEW2_PLACEHOLDER(get_ResultFilePath)
  virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_InterruptReason)
  NODRA_WEBVIEW2_PLACEHOLDER(Cancel)
  NODRA_WEBVIEW2_PLACEHOLDER(Pause)
  NODRA_WEBVIEW2_PLACEHOLDER(Resume)
  NODRA_WEBVIEW2_PLACEHOLDER(get_CanResume)
};

struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE
  get_DownloadOperation(ICoreWebView2DownloadOperation** operation) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_Cancel)
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_Handled)
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(GetDeferral)
};

// Receives (ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs*).
struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2DownloadStartingEventArgs* args) = 0;
};

// Receives (ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs*).
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// The view: its own methods (slots 3 to 60) are not called yet.
struct ICoreWebView2 : IUnknown {
  NODRA_WEBVIEW2_PLACEHOLDER(get_Settings)
  NODRA_WEBVIEW2_PLACEHOLDER(get_Source)
  NODRA_WEBVIEW2_PLACEHOLDER(Navigate)
  NODRA_WEBVIEW2_PLACEHOLDER(NavigateToString)
  NODRA_WEBVIEW2_PLACEHOLDER(add_NavigationStarting)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_NavigationStarting)
  NODRA_WEBVIEW2_PLACEHOLDER(add_ContentLoading)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_ContentLoading)
  NODRA_WEBVIEW2_PLACEHOLDER(add_SourceChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_SourceChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(add_HistoryChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_HistoryChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(add_NavigationCompleted)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_NavigationCompleted)
  NODRA_WEBVIEW2_PLACEHOLDER(add_FrameNavigationStarting)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_FrameNavigationStarting)
  NODRA_WEBVIEW2_PLACEHOLDER(add_FrameNavigationCompleted)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_FrameNavigationCompleted)
  NODRA_WEBVIEW2_PLACEHOLDER(add_ScriptDialogOpening)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_ScriptDialogOpening)
  NODRA_WEBVIEW2_PLACEHOLDER(add_PermissionRequested)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_PermissionRequested)
  NODRA_WEBVIEW2_PLACEHOLDER(add_ProcessFailed)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_ProcessFailed)
  NODRA_WEBVIEW2_PLACEHOLDER(AddScriptToExecuteOnDocumentCreated)
  NODRA_WEBVIEW2_PLACEHOLDER(RemoveScriptToExecuteOnDocumentCreated)
  NODRA_WEBVIEW2_PLACEHOLDER(ExecuteScript)
  NODRA_WEBVIEW2_PLACEHOLDER(CapturePreview)
  NODRA_WEBVIEW2_PLACEHOLDER(Reload)
  NODRA_WEBVIEW2_PLACEHOLDER(PostWebMessageAsJson)
  NODRA_WEBVIEW2_PLACEHOLDER(PostWebMessageAsString)
  NODRA_WEBVIEW2_PLACEHOLDER(add_WebMessageReceived)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_WebMessageReceived)
  NODRA_WEBVIEW2_PLACEHOLDER(CallDevToolsProtocolMethod)
  NODRA_WEBVIEW2_PLACEHOLDER(get_BrowserProcessId)
  NODRA_WEBVIEW2_PLACEHOLDER(get_CanGoBack)
  NODRA_WEBVIEW2_PLACEHOLDER(get_CanGoForward)
  NODRA_WEBVIEW2_PLACEHOLDER(GoBack)
  NODRA_WEBVIEW2_PLACEHOLDER(GoForward)
  NODRA_WEBVIEW2_PLACEHOLDER(GetDevToolsProtocolEventReceiver)
  NODRA_WEBVIEW2_PLACEHOLDER(Stop)
  NODRA_WEBVIEW2_PLACEHOLDER(add_NewWindowRequested)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_NewWindowRequested)
  NODRA_WEBVIEW2_PLACEHOLDER(add_DocumentTitleChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_DocumentTitleChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(get_DocumentTitle)
  NODRA_WEBVIEW2_PLACEHOLDER(AddHostObjectToScript)
  NODRA_WEBVIEW2_PLACEHOLDER(RemoveHostObjectFromScript)
  NODRA_WEBVIEW2_PLACEHOLDER(OpenDevToolsWindow)
  NODRA_WEBVIEW2_PLACEHOLDER(add_ContainsFullScreenElementChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_ContainsFullScreenElementChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(get_ContainsFullScreenElement)
  NODRA_WEBVIEW2_PLACEHOLDER(add_WebResourceRequested)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_WebResourceRequested)
  NODRA_WEBVIEW2_PLACEHOLDER(AddWebResourceRequestedFilter)
  NODRA_WEBVIEW2_PLACEHOLDER(RemoveWebResourceRequestedFilter)
  NODRA_WEBVIEW2_PLACEHOLDER(add_WindowCloseRequested)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_WindowCloseRequested)
};

// ICoreWebView2_2 and _3 (slots 61 to 72) come before the downloads of _4.
struct ICoreWebView2_4 : ICoreWebView2 {
  NODRA_WEBVIEW2_PLACEHOLDER(add_WebResourceResponseReceived)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_WebResourceResponseReceived)
  NODRA_WEBVIEW2_PLACEHOLDER(NavigateWithWebResourceRequest)
  NODRA_WEBVIEW2_PLACEHOLDER(add_DOMContentLoaded)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_DOMContentLoaded)
  NODRA_WEBVIEW2_PLACEHOLDER(get_CookieManager)
  NODRA_WEBVIEW2_PLACEHOLDER(get_Environment)
  NODRA_WEBVIEW2_PLACEHOLDER(TrySuspend)
  NODRA_WEBVIEW2_PLACEHOLDER(Resume)
  NODRA_WEBVIEW2_PLACEHOLDER(get_IsSuspended)
  NODRA_WEBVIEW2_PLACEHOLDER(SetVirtualHostNameToFolderMapping)
  NODRA_WEBVIEW2_PLACEHOLDER(ClearVirtualHostNameToFolderMapping)
  NODRA_WEBVIEW2_PLACEHOLDER(add_FrameCreated)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_FrameCreated)
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(
      ICoreWebView2DownloadStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(remove_DownloadStarting)
};

#undef NODRA_WEBVIEW2_PLACEHOLDER

// The slot of every method the backend calls (IUnknown's are 0 to 2).
struct webView2Slot {
  const char* interfaceName;
  const char* method;
  int slot;
};
inline constexpr webView2Slot kWebView2Slots[] = {
    {"ICoreWebView2Environment", "CreateWebResourceResponse", 4},
    {"ICoreWebView2WebResourceRequestedEventArgs", "get_Request", 3},
    {"ICoreWebView2WebResourceRequestedEventArgs", "put_Response", 5},
    {"ICoreWebView2WebResourceRequestedEventArgs", "GetDeferral", 6},
    {"ICoreWebView2WebResourceRequest", "get_Uri", 3},
    {"ICoreWebView2WebResourceRequest", "get_Headers", 9},
    {"ICoreWebView2HttpRequestHeaders", "GetHeader", 3},
    {"ICoreWebView2Deferral", "Complete", 3},
    {"ICoreWebView2_4", "add_DownloadStarting", 75},
    {"ICoreWebView2DownloadStartingEventArgs", "get_DownloadOperation", 3},
    {"ICoreWebView2DownloadStartingEventArgs", "put_Cancel", 5},
    {"ICoreWebView2DownloadStartingEventArgs", "get_ResultFilePath", 6},
    {"ICoreWebView2DownloadStartingEventArgs", "put_ResultFilePath", 7},
    {"ICoreWebView2DownloadStartingEventArgs", "put_Handled", 9},
    {"ICoreWebView2DownloadOperation", "add_StateChanged", 7},
    {"ICoreWebView2DownloadOperation", "remove_StateChanged", 8},
    {"ICoreWebView2DownloadOperation", "get_Uri", 9},
    {"ICoreWebView2DownloadOperation", "get_State", 16},
    {"handler", "Invoke", 3},
};

// The runtime's environment-creation entry point in its browser library:
// (1, 0, user-data folder, options or null, completion handler).
inline constexpr char kWebView2EntryPoint[] = "CreateWebViewEnvironmentWithOptionsInternal";
using webView2EntryFunc =
    HRESULT(STDMETHODCALLTYPE*)(uintptr_t, uintptr_t, LPCWSTR, IUnknown*,
                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

}  // namespace nodra::windows

// The interface identifiers, for __uuidof (QueryInterface and ComPtr::As).
__CRT_UUID_DECL(nodra::windows::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2HttpRequestHeaders, 0xe86cac0e, 0x5523, 0x465c, 0xb5,
                0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2WebResourceRequest, 0x97055cd4, 0x512c, 0x4264, 0x8b,
                0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2WebResourceResponse, 0xaafcc94f, 0xfa27, 0x48fd, 0x97,
                0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2Deferral, 0xc10e7f7b, 0xb585, 0x46f0, 0xa6, 0x23, 0x8b,
                0xef, 0xbf, 0x3e, 0x4e, 0xe0)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2WebResourceRequestedEventArgs, 0x453e667f, 0x12c7,
                0x49d4, 0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2Environment, 0xb96d755e, 0x0319, 0x4e92, 0xa2, 0x96,
                0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2StateChangedEventHandler, 0x81336594, 0x7ede, 0x4ba9,
                0xbf, 0x71, 0xac, 0xf0, 0xa9, 0x5b, 0x58, 0xdd)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2DownloadOperation, 0x3d6b6cf2, 0xafe1, 0x44c7, 0xa9,
                0x95, 0xc6, 0x51, 0x17, 0x71, 0x43, 0x36)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2DownloadStartingEventArgs, 0xe99bbe21, 0x43e9, 0x4544,
                0xa7, 0x32, 0x28, 0x27, 0x64, 0xea, 0xfa, 0x60)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2DownloadStartingEventHandler, 0xefedc989, 0xc396,
                0x41ca, 0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2WebResourceRequestedEventHandler, 0xab00b74c, 0x15f1,
                0x4646, 0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2, 0x76eceacb, 0x0462, 0x4d94, 0xac, 0x83, 0x42, 0x3a,
                0x67, 0x93, 0x77, 0x5e)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2_4, 0x20d02d59, 0x6df2, 0x42dc, 0xbd, 0x06, 0xf9, 0x8a,
                0x69, 0x4b, 0x13, 0x02)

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
  // Each add_ method fills this through its token out-parameter, and remove_StateChanged takes the
  // struct back by value. Its size is therefore part of the call's binary layout: keep it a single
  // 64-bit field. The number is opaque to the caller, which stores it and hands it back unchanged.
  int64_t value;
};

// The fixed int32_t base makes the enum exactly four bytes, the width that get_State writes
// through its pointer. INTERRUPTED and COMPLETED both mean the transfer has stopped, so code
// waiting for the end of a download has to test for both and not for COMPLETED alone.
enum COREWEBVIEW2_DOWNLOAD_STATE : int32_t {
  COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS = 0,
  COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED = 1,
  COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED = 2,
};

// The failure of a navigation (NavigationCompleted).
enum COREWEBVIEW2_WEB_ERROR_STATUS : int32_t {
  COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
  COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
};

// Which process failed and why (ProcessFailed).
enum COREWEBVIEW2_PROCESS_FAILED_KIND : int32_t {
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
};
// Reached through get_Reason on the second version of the event arguments; the first version
// reports the kind alone, so code needs a fallback for when no reason can be read.
enum COREWEBVIEW2_PROCESS_FAILED_REASON : int32_t {
  COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED = 0,
  COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE = 1,
  COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED = 2,
  COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED = 3,
  COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED = 4,
  COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY = 5,
};

// Passed to the controller's MoveFocus. Although one value is named, the type must stay 32 bits
// wide, since it is a by-value argument of a COM call.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int32_t {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
};

// The resource filter takes this beside its URI pattern. ALL leaves the kind of resource
// unrestricted, so the pattern alone decides which requests raise the event.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int32_t {
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
};

// Expands to a virtual method that takes up one vtable slot. It has no parameters, whatever the
// published method takes, so it must not be called as it stands: to use one, replace it in the
// same position with the full signature and add its row to kWebView2Slots. In a derived interface
// the name must also differ from the inherited placeholders, because an equal name and empty
// parameter list would override the base slot instead of adding a new one, moving the later
// methods up by one.
#define NODRA_WEBVIEW2_PLACEHOLDER(name) \
  virtual HRESULT STDMETHODCALLTYPE name() { return E_NOTIMPL; }

// The interfaces refer to each other in a circle: a completion handler names the controller, the
// controller returns the view, and event handlers receive the view as sender. Pointers to
// incomplete types are enough for those signatures, so these declarations break the circle without
// disturbing the order below.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2DownloadOperation;

// Every completion and event handler has Invoke right after IUnknown; the
// backend's one handler object (comHandler) serves them all.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // The environment is delivered here and not as a return value of the entry point. Check result
  // before using the pointer. By COM rules the pointer is borrowed for the call, so an
  // implementation that keeps the environment must AddRef it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result,
                                           ICoreWebView2Environment* environment) = 0;
};

// Obtained from a request's get_Headers. The lookup by name is declared in full; the five methods
// after it are trailing placeholders that keep the interface at its full length, slots 4 to 8.
struct ICoreWebView2HttpRequestHeaders : IUnknown {
  // The value comes back as a string allocated by the runtime, which the caller frees with
  // CoTaskMemFree. A header that is absent is reported through the HRESULT, so test that before
  // reading the value.
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(GetHeaders)
  NODRA_WEBVIEW2_PLACEHOLDER(Contains)
  NODRA_WEBVIEW2_PLACEHOLDER(SetHeader)
  NODRA_WEBVIEW2_PLACEHOLDER(RemoveHeader)
  NODRA_WEBVIEW2_PLACEHOLDER(GetIterator)
};

// Describes one intercepted request. The five placeholders between the two real methods are what
// put get_Headers at slot 9: get_Uri is 3 and the skipped ones take 4 to 8.
struct ICoreWebView2WebResourceRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(put_Uri)
  NODRA_WEBVIEW2_PLACEHOLDER(get_Method)
  NODRA_WEBVIEW2_PLACEHOLDER(put_Method)
  NODRA_WEBVIEW2_PLACEHOLDER(get_Content)
  NODRA_WEBVIEW2_PLACEHOLDER(put_Content)
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

// Consists of placeholders because the caller treats the response as a handle: the environment's
// CreateWebResourceResponse sets its status, headers and body at creation, and put_Response passes
// it on. Nothing needs to be read or changed in between.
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
  // Ends the wait begun by GetDeferral. The response has to be set before this call, because the
  // runtime goes on with the request as soon as it is made. A deferral that is not completed
  // leaves the request pending.
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// Carries one request through interception: read it with get_Request, build an answer with the
// environment, and hand that over with put_Response. Leaving the response unset lets the request
// proceed as it normally would.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_Response)
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  // Needed when the answer is not ready by the time Invoke returns. Take the deferral inside
  // Invoke, keep a reference to it and to these arguments, and later call put_Response followed by
  // Complete.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_ResourceContext)
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  // Receives the outcome of both ways of creating a controller, with or without options. As with
  // the environment, result comes first, and the controller needs its own reference to outlive the
  // call.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};

// The factory for views and responses. Its methods fill slots 3 to 7, and
// ICoreWebView2Environment10 continues the numbering from 8, so a method added or dropped here
// would shift that whole interface.
struct ICoreWebView2Environment : IUnknown {
  // Returns before the controller exists; the handler gets it later on the same thread, which must
  // keep dispatching messages for that to happen. The parent window may be gone by then, so the
  // handler has to allow for that.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // Builds a response from a body stream, a status with its reason phrase, and the headers as one
  // string with a line break between entries. It belongs to the environment and not to the view,
  // so a request handler needs access to the environment as well as to its sender.
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_BrowserVersionString)
  NODRA_WEBVIEW2_PLACEHOLDER(add_NewBrowserVersionAvailable)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_NewBrowserVersionAvailable)
};

// The profile and private mode of a controller (ICoreWebView2Environment10).
struct ICoreWebView2ControllerOptions : IUnknown {
  NODRA_WEBVIEW2_PLACEHOLDER(get_ProfileName)
  virtual HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR name) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_IsInPrivateModeEnabled)
  virtual HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL enabled) = 0;
};

// ICoreWebView2Environment2 to 9 (slots 8 to 19) come before the controller
// options of 10.
struct ICoreWebView2Environment10 : ICoreWebView2Environment {
  NODRA_WEBVIEW2_PLACEHOLDER(CreateWebResourceRequest)
  NODRA_WEBVIEW2_PLACEHOLDER(CreateCoreWebView2CompositionController)
  NODRA_WEBVIEW2_PLACEHOLDER(CreateCoreWebView2PointerInfo)
  NODRA_WEBVIEW2_PLACEHOLDER(GetAutomationProviderForWindow)
  NODRA_WEBVIEW2_PLACEHOLDER(add_BrowserProcessExited)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_BrowserProcessExited)
  NODRA_WEBVIEW2_PLACEHOLDER(CreatePrintSettings)
  NODRA_WEBVIEW2_PLACEHOLDER(get_UserDataFolder)
  NODRA_WEBVIEW2_PLACEHOLDER(add_ProcessInfosChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_ProcessInfosChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(GetProcessInfos)
  NODRA_WEBVIEW2_PLACEHOLDER(CreateContextMenuItem)
  virtual HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) = 0;
  // Takes the handler type of the plain creation call, so both paths can end in the same
  // completion code. The placeholder after it is slot 22, which closes the interface.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND parent, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(CreateCoreWebView2CompositionControllerWithOptions)
};

// The controller: shows, sizes, focuses and closes its view.
struct ICoreWebView2Controller : IUnknown {
  NODRA_WEBVIEW2_PLACEHOLDER(get_IsVisible)
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_Bounds)
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_ZoomFactor)
  NODRA_WEBVIEW2_PLACEHOLDER(put_ZoomFactor)
  NODRA_WEBVIEW2_PLACEHOLDER(add_ZoomFactorChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_ZoomFactorChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(SetBoundsAndZoomFactor)
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(add_MoveFocusRequested)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_MoveFocusRequested)
  NODRA_WEBVIEW2_PLACEHOLDER(add_GotFocus)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_GotFocus)
  NODRA_WEBVIEW2_PLACEHOLDER(add_LostFocus)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_LostFocus)
  NODRA_WEBVIEW2_PLACEHOLDER(add_AcceleratorKeyPressed)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_AcceleratorKeyPressed)
  NODRA_WEBVIEW2_PLACEHOLDER(get_ParentWindow)
  NODRA_WEBVIEW2_PLACEHOLDER(put_ParentWindow)
  NODRA_WEBVIEW2_PLACEHOLDER(NotifyParentWindowPositionChanged)
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Returns a new reference to the view, which the caller releases. The view depends on its
  // controller, so keep the controller for as long as the page is in use.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) = 0;
};

// A view's settings; the user agent comes with ICoreWebView2Settings2.
struct ICoreWebView2Settings : IUnknown {
  NODRA_WEBVIEW2_PLACEHOLDER(get_IsScriptEnabled)
  NODRA_WEBVIEW2_PLACEHOLDER(put_IsScriptEnabled)
  NODRA_WEBVIEW2_PLACEHOLDER(get_IsWebMessageEnabled)
  NODRA_WEBVIEW2_PLACEHOLDER(put_IsWebMessageEnabled)
  NODRA_WEBVIEW2_PLACEHOLDER(get_AreDefaultScriptDialogsEnabled)
  NODRA_WEBVIEW2_PLACEHOLDER(put_AreDefaultScriptDialogsEnabled)
  NODRA_WEBVIEW2_PLACEHOLDER(get_IsStatusBarEnabled)
  NODRA_WEBVIEW2_PLACEHOLDER(put_IsStatusBarEnabled)
  NODRA_WEBVIEW2_PLACEHOLDER(get_AreDevToolsEnabled)
  NODRA_WEBVIEW2_PLACEHOLDER(put_AreDevToolsEnabled)
  NODRA_WEBVIEW2_PLACEHOLDER(get_AreDefaultContextMenusEnabled)
  NODRA_WEBVIEW2_PLACEHOLDER(put_AreDefaultContextMenusEnabled)
  NODRA_WEBVIEW2_PLACEHOLDER(get_AreHostObjectsAllowed)
  NODRA_WEBVIEW2_PLACEHOLDER(put_AreHostObjectsAllowed)
  NODRA_WEBVIEW2_PLACEHOLDER(get_IsZoomControlEnabled)
  NODRA_WEBVIEW2_PLACEHOLDER(put_IsZoomControlEnabled)
  NODRA_WEBVIEW2_PLACEHOLDER(get_IsBuiltInErrorPageEnabled)
  NODRA_WEBVIEW2_PLACEHOLDER(put_IsBuiltInErrorPageEnabled)
};
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  // Useful for extending the default agent instead of replacing it: read the string, append to it,
  // write it back with put_UserAgent and free the one returned here. The view's get_Settings
  // yields the base interface, so this one has to be queried for first.
  virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* agent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR agent) = 0;
};

// ---- Page events: their arguments and handlers ----

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) = 0;
  // A redirect raises the event again for the new address, so an address check made on the first
  // event does not cover the target. This flag tells such a repeat from a fresh navigation.
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_RequestHeaders)
  NODRA_WEBVIEW2_PLACEHOLDER(get_Cancel)
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_NavigationId)
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  // Read this before get_WebErrorStatus, whose value describes a failure. The out-parameter is a
  // four-byte BOOL; a C++ bool variable in its place would be overwritten past its end.
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_NavigationId)
};

// Has no callable method, because the arrival of the event is itself the information: content has
// begun to load for the navigation that started earlier.
struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
  NODRA_WEBVIEW2_PLACEHOLDER(get_IsErrorPage)
  NODRA_WEBVIEW2_PLACEHOLDER(get_NavigationId)
};

// The event delivers this first version even when the runtime object also supports the second. It
// gives the kind of process that failed, which decides whether the page can be reloaded or the
// view has to be created anew.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE
  get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;
};
// Obtained by QueryInterface from the event's arguments. Its count goes on from the base:
// get_ProcessFailedKind is slot 3, so get_Reason is 4. When the query fails, the kind is still
// available from the base interface.
struct ICoreWebView2ProcessFailedEventArgs2 : ICoreWebView2ProcessFailedEventArgs {
  virtual HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_ExitCode)
  NODRA_WEBVIEW2_PLACEHOLDER(get_ProcessDescription)
  NODRA_WEBVIEW2_PLACEHOLDER(get_FrameInfosForFailedProcess)
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(put_NewWindow)
  NODRA_WEBVIEW2_PLACEHOLDER(get_NewWindow)
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_Handled)
  NODRA_WEBVIEW2_PLACEHOLDER(get_IsUserInitiated)
  NODRA_WEBVIEW2_PLACEHOLDER(GetDeferral)
  NODRA_WEBVIEW2_PLACEHOLDER(get_WindowFeatures)
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // The address of the document that posted the message. A page can navigate between messages, so
  // a receiver that accepts certain origins has to check this on each message and not once per
  // view.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_WebMessageAsJson)
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) = 0;
};

// Each receives (ICoreWebView2* sender, its arguments).
#define NODRA_WEBVIEW2_EVENT_HANDLER(name, args)                                          \
  struct name : IUnknown {                                                                \
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, args* arguments) = 0; \
  };
// Every expansion yields a separate struct with the same shape: Invoke in slot 3, taking two
// pointers. The macro body already ends in a semicolon, so none follows here. Frame navigations
// are registered with this same handler type, so Invoke cannot tell a frame from the main page by
// its signature; the two registrations need distinguishable handlers.
NODRA_WEBVIEW2_EVENT_HANDLER(ICoreWebView2NavigationStartingEventHandler,
                             ICoreWebView2NavigationStartingEventArgs)
NODRA_WEBVIEW2_EVENT_HANDLER(ICoreWebView2NavigationCompletedEventHandler,
                             ICoreWebView2NavigationCompletedEventArgs)
NODRA_WEBVIEW2_EVENT_HANDLER(ICoreWebView2ContentLoadingEventHandler,
                             ICoreWebView2ContentLoadingEventArgs)
NODRA_WEBVIEW2_EVENT_HANDLER(ICoreWebView2ProcessFailedEventHandler,
                             ICoreWebView2ProcessFailedEventArgs)
NODRA_WEBVIEW2_EVENT_HANDLER(ICoreWebView2NewWindowRequestedEventHandler,
                             ICoreWebView2NewWindowRequestedEventArgs)
NODRA_WEBVIEW2_EVENT_HANDLER(ICoreWebView2WebMessageReceivedEventHandler,
                             ICoreWebView2WebMessageReceivedEventArgs)
#undef NODRA_WEBVIEW2_EVENT_HANDLER

// Completions the backend passes no handler for.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  // The id names the registered script for a later removal. RemoveScriptToExecuteOnDocumentCreated
  // is a placeholder here, so nothing in these declarations consumes it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  // The script's result arrives as JSON text, so a string result is still quoted and escaped and
  // has to be parsed before use.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR json) = 0;
};

// Receives (ICoreWebView2DownloadOperation* sender, IUnknown* args).
struct ICoreWebView2StateChangedEventHandler : IUnknown {
  // The second argument carries no data, which is why it is a bare IUnknown. The new state is read
  // from sender with get_State; the event says that it changed, not what it became.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender,
                                           IUnknown* args) = 0;
};

// Outlives the event that introduced it: the starting event hands it out, and progress is then
// followed through it. Keep a reference while the state handler is registered, and drop both once
// the state is final.
struct ICoreWebView2DownloadOperation : IUnknown {
  NODRA_WEBVIEW2_PLACEHOLDER(add_BytesReceivedChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_BytesReceivedChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(add_EstimatedEndTimeChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_EstimatedEndTimeChanged)
  virtual HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                                     EventRegistrationToken* token) = 0;
  // Takes the token filled in by add_StateChanged. Handler and download can hold references to
  // each other, so unregistering is also what breaks that cycle and lets both be freed.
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

// Presents a download before it is under way, when its target can still be changed or the download
// refused. GetDeferral is a placeholder, so with these declarations the choice is made inside
// Invoke.
struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE
  get_DownloadOperation(ICoreWebView2DownloadOperation** operation) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(get_Cancel)
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  // Gives the path the runtime proposes, as a string the caller frees. A handler can keep its file
  // name and change the folder through put_ResultFilePath, which must be given a full path.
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
  // Raised for requests that match a filter added beforehand. With no filter registered the
  // handler stays silent, even though add_WebResourceRequested succeeded.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// The view (slots 3 to 60).
struct ICoreWebView2 : IUnknown {
  // Returns the base settings interface with a reference the caller releases. The object is live:
  // a change made through it affects the view without being written back, and settings that matter
  // to a page should be made before navigating to it.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Starts loading and returns at once, so success here means that the navigation was accepted,
  // not that the page loaded. Register the event handlers first, or the early events of this
  // navigation are missed. The outcome comes with NavigationCompleted.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(remove_NavigationStarting)
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(
      ICoreWebView2ContentLoadingEventHandler* handler, EventRegistrationToken* token) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(remove_ContentLoading)
  NODRA_WEBVIEW2_PLACEHOLDER(add_SourceChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_SourceChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(add_HistoryChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_HistoryChanged)
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(remove_NavigationCompleted)
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(remove_FrameNavigationStarting)
  NODRA_WEBVIEW2_PLACEHOLDER(add_FrameNavigationCompleted)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_FrameNavigationCompleted)
  NODRA_WEBVIEW2_PLACEHOLDER(add_ScriptDialogOpening)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_ScriptDialogOpening)
  NODRA_WEBVIEW2_PLACEHOLDER(add_PermissionRequested)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_PermissionRequested)
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
      ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(remove_ProcessFailed)
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(RemoveScriptToExecuteOnDocumentCreated)
  virtual HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(CapturePreview)
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(PostWebMessageAsJson)
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(remove_WebMessageReceived)
  NODRA_WEBVIEW2_PLACEHOLDER(CallDevToolsProtocolMethod)
  NODRA_WEBVIEW2_PLACEHOLDER(get_BrowserProcessId)
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(GetDevToolsProtocolEventReceiver)
  NODRA_WEBVIEW2_PLACEHOLDER(Stop)
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(remove_NewWindowRequested)
  NODRA_WEBVIEW2_PLACEHOLDER(add_DocumentTitleChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_DocumentTitleChanged)
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(AddHostObjectToScript)
  NODRA_WEBVIEW2_PLACEHOLDER(RemoveHostObjectFromScript)
  NODRA_WEBVIEW2_PLACEHOLDER(OpenDevToolsWindow)
  NODRA_WEBVIEW2_PLACEHOLDER(add_ContainsFullScreenElementChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(remove_ContainsFullScreenElementChanged)
  NODRA_WEBVIEW2_PLACEHOLDER(get_ContainsFullScreenElement)
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  NODRA_WEBVIEW2_PLACEHOLDER(remove_WebResourceRequested)
  virtual HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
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
  // A zero-based index into the vtable, counted through the base interfaces. The byte offset is
  // the index times the pointer size: slot 75 lies at 600 with 8-byte pointers and at 300 with
  // 4-byte ones.
  int slot;
};
// Rows are in no numeric order, so a lookup has to scan by name. A derived method is listed under
// the interface that introduces it, with the inherited slots counted in: ICoreWebView2Settings2
// starts at 21 after 3 to 20. The final row, "handler", is not an interface name but stands for
// the handler structs, whose Invoke is the first method after IUnknown. Change a row together with
// its declaration; altering one to fit a misplaced method would hide the error the table is there
// to expose.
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
    {"ICoreWebView2Environment", "CreateCoreWebView2Controller", 3},
    {"ICoreWebView2Environment10", "CreateCoreWebView2ControllerOptions", 20},
    {"ICoreWebView2Environment10", "CreateCoreWebView2ControllerWithOptions", 21},
    {"ICoreWebView2ControllerOptions", "put_ProfileName", 4},
    {"ICoreWebView2ControllerOptions", "put_IsInPrivateModeEnabled", 6},
    {"ICoreWebView2Controller", "put_IsVisible", 4},
    {"ICoreWebView2Controller", "put_Bounds", 6},
    {"ICoreWebView2Controller", "MoveFocus", 12},
    {"ICoreWebView2Controller", "Close", 24},
    {"ICoreWebView2Controller", "get_CoreWebView2", 25},
    {"ICoreWebView2Settings2", "get_UserAgent", 21},
    {"ICoreWebView2Settings2", "put_UserAgent", 22},
    {"ICoreWebView2", "get_Settings", 3},
    {"ICoreWebView2", "get_Source", 4},
    {"ICoreWebView2", "Navigate", 5},
    {"ICoreWebView2", "NavigateToString", 6},
    {"ICoreWebView2", "add_NavigationStarting", 7},
    {"ICoreWebView2", "add_ContentLoading", 9},
    {"ICoreWebView2", "add_NavigationCompleted", 15},
    {"ICoreWebView2", "add_FrameNavigationStarting", 17},
    {"ICoreWebView2", "add_ProcessFailed", 25},
    {"ICoreWebView2", "AddScriptToExecuteOnDocumentCreated", 27},
    {"ICoreWebView2", "ExecuteScript", 29},
    {"ICoreWebView2", "Reload", 31},
    {"ICoreWebView2", "PostWebMessageAsString", 33},
    {"ICoreWebView2", "add_WebMessageReceived", 34},
    {"ICoreWebView2", "get_CanGoBack", 38},
    {"ICoreWebView2", "get_CanGoForward", 39},
    {"ICoreWebView2", "GoBack", 40},
    {"ICoreWebView2", "GoForward", 41},
    {"ICoreWebView2", "add_NewWindowRequested", 44},
    {"ICoreWebView2", "get_DocumentTitle", 48},
    {"ICoreWebView2", "add_WebResourceRequested", 55},
    {"ICoreWebView2", "AddWebResourceRequestedFilter", 57},
    {"ICoreWebView2NavigationStartingEventArgs", "get_Uri", 3},
    {"ICoreWebView2NavigationStartingEventArgs", "get_IsUserInitiated", 4},
    {"ICoreWebView2NavigationStartingEventArgs", "get_IsRedirected", 5},
    {"ICoreWebView2NavigationStartingEventArgs", "put_Cancel", 8},
    {"ICoreWebView2NavigationCompletedEventArgs", "get_IsSuccess", 3},
    {"ICoreWebView2NavigationCompletedEventArgs", "get_WebErrorStatus", 4},
    {"ICoreWebView2ProcessFailedEventArgs", "get_ProcessFailedKind", 3},
    {"ICoreWebView2ProcessFailedEventArgs2", "get_Reason", 4},
    {"ICoreWebView2NewWindowRequestedEventArgs", "get_Uri", 3},
    {"ICoreWebView2NewWindowRequestedEventArgs", "put_Handled", 6},
    {"ICoreWebView2WebMessageReceivedEventArgs", "get_Source", 3},
    {"ICoreWebView2WebMessageReceivedEventArgs", "TryGetWebMessageAsString", 5},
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
__CRT_UUID_DECL(nodra::windows::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                0x6c4819f3, 0xc9b7, 0x4260, 0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2ControllerOptions, 0x12aae616, 0x8ccb, 0x44ec, 0xbc,
                0xb3, 0xeb, 0x18, 0x31, 0x88, 0x16, 0x35)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2Environment10, 0xee0eb9df, 0x6f12, 0x46ce, 0xb5, 0x3f,
                0x3f, 0x47, 0xb9, 0xc9, 0x28, 0xe0)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2Controller, 0x4d00c0d1, 0x9434, 0x4eb6, 0x80, 0x78,
                0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2Settings, 0xe562e4f0, 0xd7fa, 0x43ac, 0x8d, 0x71, 0xc0,
                0x51, 0x50, 0x49, 0x9f, 0x00)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2Settings2, 0xee9a0f68, 0xf46c, 0x4e32, 0xac, 0x23,
                0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2NavigationStartingEventArgs, 0x5b495469, 0xe119,
                0x438a, 0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2NavigationCompletedEventArgs, 0x30d68b7d, 0x20d9,
                0x4752, 0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2ContentLoadingEventArgs, 0x0c8a1275, 0x9b6b, 0x4901,
                0x87, 0xad, 0x70, 0xdf, 0x25, 0xba, 0xfa, 0x6e)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2ProcessFailedEventArgs, 0x8155a9a4, 0x1474, 0x4a86,
                0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2ProcessFailedEventArgs2, 0x4dab9422, 0x46fa, 0x4c3e,
                0xa5, 0xd2, 0x41, 0xd2, 0x07, 0x1d, 0x36, 0x80)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2NewWindowRequestedEventArgs, 0x34acb11c, 0xfc37,
                0x4418, 0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2WebMessageReceivedEventArgs, 0x0f99a40c, 0xe962,
                0x4207, 0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2NavigationStartingEventHandler, 0x9adbe429, 0xf36d,
                0x432b, 0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2NavigationCompletedEventHandler, 0xd33a35bf, 0x1c49,
                0x4f98, 0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2ContentLoadingEventHandler, 0x364471e7, 0xf2be, 0x4910,
                0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2ProcessFailedEventHandler, 0x79e0aea4, 0x990b, 0x42d9,
                0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2NewWindowRequestedEventHandler, 0xd4c185fe, 0xc81c,
                0x4989, 0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2WebMessageReceivedEventHandler, 0x57213f19, 0x00e6,
                0x49fa, 0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                0xb99369f3, 0x9b11, 0x47b5, 0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17)
__CRT_UUID_DECL(nodra::windows::ICoreWebView2ExecuteScriptCompletedHandler, 0x49511172, 0xcc67,
                0x4bca, 0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc)

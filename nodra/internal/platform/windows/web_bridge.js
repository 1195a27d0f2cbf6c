// The script bridge of hosted pages, run in every document before the
// document's own scripts (the build embeds this file, web_bridge.cmake). It
// installs window.nodra, a read-only, non-enumerable, non-configurable
// property holding:
//   onmessage        null until the page assigns a function;
//   postMessage(x)   sends String(x) to the host: through a WebKit script
//                    message handler named "nodra" when there is one (the
//                    framework's WebKit hosts), else through
//                    window.chrome.webview (WebView2), else nowhere;
//   deliver(text)    calls onmessage with {data: text} when it is a function
//                    (the page's end of messages from the host).
// A document that has window.nodra already keeps it.
//
// The main-frame variant is the bridge placed inside the wrapper at the end
// of this file, at its marker line: it does nothing in a document whose
// window is not the top window. The comments above the bridge stay out of
// both.

(function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "nodra")) return;
  var bridge = {
    onmessage: null,
    postMessage: function (message) {
      var text = String(message);
      var webkit = window.webkit;
      if (webkit && webkit.messageHandlers && webkit.messageHandlers.nodra) {
        webkit.messageHandlers.nodra.postMessage(text);
        return;
      }
      var chrome = window.chrome;
      if (chrome && chrome.webview) chrome.webview.postMessage(text);
    },
    deliver: function (text) {
      if (typeof bridge.onmessage === "function") bridge.onmessage({ data: text });
    },
  };
  Object.defineProperty(window, "nodra", {
    value: bridge,
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();

//! main-frame wrapper
if (window.top === window) {
  /* bridge */
}

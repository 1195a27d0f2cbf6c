// The script bridge (web_bridge.js) under Node's vm, in fake windows: the
// property's descriptor, a second run, what postMessage sends and through
// which channel, the main-frame variant inside a frame, and deliver. Run by
// ctest in the native build: node web_bridge_test.js <web_bridge.js>.
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const vm = require("node:vm");

// The file cut as the build cuts it (web_bridge.cmake).
const text = fs.readFileSync(process.argv[2], "utf8");
const start = text.indexOf("\n(function");
const cut = text.indexOf("\n//! main-frame wrapper\n");
assert.ok(start >= 0 && cut > start, "the bridge and its wrapper");
const bridge = text.slice(start, cut).trim();
const mainFrame = text.slice(cut + "\n//! main-frame wrapper\n".length).replace("/* bridge */", bridge);

// A window whose chrome.webview and WebKit handler record what they get.
function fakeWindow({ webview = true, webkit = false, top = null } = {}) {
  const sent = { webview: [], webkit: [] };
  const context = vm.createContext({});
  vm.runInContext("var window = globalThis;", context);
  if (webview) context.chrome = { webview: { postMessage: (m) => sent.webview.push(m) } };
  if (webkit) context.webkit = { messageHandlers: { nodra: { postMessage: (m) => sent.webkit.push(m) } } };
  vm.runInContext(top === null ? "window.top = window;" : "window.top = {};", context);
  return { context, sent, run: (code) => vm.runInContext(code, context) };
}

const cases = {
  "window.nodra is read-only, not enumerable and not configurable"() {
    const w = fakeWindow();
    w.run(bridge);
    const d = w.run("Object.getOwnPropertyDescriptor(window, 'nodra')");
    assert.equal(d.writable, false);
    assert.equal(d.enumerable, false);
    assert.equal(d.configurable, false);
    assert.equal(w.run("Object.keys(window).includes('nodra')"), false);
    assert.equal(w.run("window.nodra.onmessage"), null);
    w.run("window.nodra = 1");  // sloppy mode: ignored
    assert.equal(w.run("typeof window.nodra"), "object");
    // The context's own TypeError, not this realm's.
    const typeError = (e) => e.name === "TypeError";
    assert.throws(() => w.run("'use strict'; window.nodra = 1"), typeError);
    assert.throws(() => w.run("Object.defineProperty(window, 'nodra', {value: 2})"), typeError);
  },
  "a second run changes nothing"() {
    const w = fakeWindow();
    w.run(bridge);
    w.run("var first = window.nodra; first.onmessage = function () {};");
    w.run(bridge);
    assert.equal(w.run("window.nodra === first"), true);
    assert.equal(w.run("typeof window.nodra.onmessage"), "function");
  },
  "postMessage sends its argument as a string"() {
    const w = fakeWindow();
    w.run(bridge);
    w.run("window.nodra.postMessage(42); window.nodra.postMessage({a: 1}); window.nodra.postMessage('x')");
    assert.deepEqual(w.sent.webview, ["42", "[object Object]", "x"]);
    assert.equal(typeof w.sent.webview[0], "string");
  },
  "the WebKit handler wins over WebView2"() {
    const w = fakeWindow({ webkit: true });
    w.run(bridge);
    w.run("window.nodra.postMessage('hello')");
    assert.deepEqual(w.sent.webkit, ["hello"]);
    assert.deepEqual(w.sent.webview, []);
  },
  "without a channel the message is dropped"() {
    const w = fakeWindow({ webview: false });
    w.run(bridge);
    w.run("window.nodra.postMessage('lost')");
    assert.deepEqual(w.sent, { webview: [], webkit: [] });
  },
  "the main-frame variant installs nothing in a frame"() {
    const frame = fakeWindow({ top: "another" });
    frame.run(mainFrame);
    assert.equal(frame.run("typeof window.nodra"), "undefined");
    const top = fakeWindow();
    top.run(mainFrame);
    assert.equal(top.run("typeof window.nodra.postMessage"), "function");
    // The plain bridge runs in frames too.
    const plain = fakeWindow({ top: "another" });
    plain.run(bridge);
    assert.equal(plain.run("typeof window.nodra"), "object");
  },
  "deliver hands the text to onmessage"() {
    const w = fakeWindow();
    w.run(bridge);
    w.run("window.nodra.deliver('ignored')");  // no handler yet: nothing happens
    w.run("var got = []; window.nodra.onmessage = function (e) { got.push(e.data); };");
    w.run("window.nodra.deliver('from host')");
    assert.equal(w.run("JSON.stringify(got)"), '["from host"]');
    w.run("window.nodra.onmessage = 'not a function'; window.nodra.deliver('x')");
    assert.equal(w.run("JSON.stringify(got)"), '["from host"]');
  },
};

let failed = 0;
for (const [name, run] of Object.entries(cases)) {
  try {
    run();
    console.log(`ok   ${name}`);
  } catch (e) {
    failed++;
    console.log(`FAIL ${name}\n${e.stack}`);
  }
}
process.exit(failed ? 1 : 0);

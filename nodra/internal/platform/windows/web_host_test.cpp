// The page host against the stand-in runtime (web_testutil.h), on real
// windows under Wine: opening and its refusals, profiles and controller
// options, what attaching registers and loads, the queue, closing and the
// start failures; the page events and the navigation policy; placement of
// the page windows (regions read back from the system) and their covers,
// which hand the pointer on; and a framework window of the window core
// hosting a page. Every wait is bounded (5 s).
#include "nodra/internal/platform/windows/web_host.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "nodra/internal/diag/diag.h"
#include "nodra/internal/platform/windows/shell.h"
#include "nodra/internal/platform/windows/web_testutil.h"
#include "nodra/internal/platform/windows/window.h"
#include "nodra/internal/platform/windows/window_testutil.h"
#include "support/format.h"
#include "support/utf.h"

namespace nodra::windows {
namespace {

using platform::WebViewConfig;

// The log without the numbers of controllers and views ("view 3 navigate"
// reads "view navigate"): they count for the whole program.
std::string pageLog() {
  // The log is copied character by character, and the number after either word is skipped. For
  // "view 3 navigate" the copy reaches "view " at i = 4, j stops at the space at 6, i becomes 6,
  // and copying resumes at "navigate".
  std::string log = standinLog(), out;
  for (size_t i = 0; i < log.size(); ++i) {
    out += log[i];
    for (std::string_view word : {"view ", "controller "}) {
      // The word has to begin a line of the output, so the same word inside an address or a script
      // keeps the number that follows it.
      if (out.ends_with(word) &&
          (out.size() == word.size() || out[out.size() - word.size() - 1] == '\n')) {
        size_t j = i + 1;
        while (j < log.size() && log[j] >= '0' && log[j] <= '9') ++j;
        // A number is dropped when it has at least one digit and a space after it. That space goes
        // with it, since the one before the number is already copied; "controller create" has no
        // digits and passes unchanged.
        if (j > i + 1 && j < log.size() && log[j] == ' ') i = j;
      }
    }
  }
  return out;
}

// The lines of the log since it was last cleared that contain `what`.
std::vector<std::string> linesWith(const std::string& what) {
  std::vector<std::string> out;
  std::string log = pageLog();
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    // A last line without a newline still counts. Its end becomes the log's size, and the step
    // past it then ends the loop.
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    if (line.find(what) != std::string::npos) out.push_back(line);
    at = end + 1;
  }
  return out;
}

// Whether the log holds these lines in this order (others between them).
::testing::AssertionResult logInOrder(const std::vector<std::string>& lines) {
  std::string log = pageLog();
  size_t at = 0;
  for (const std::string& line : lines) {
    // The newline in the search ties the expected text to the end of a log line but not to its
    // start, so a longer line that ends in this text matches too. For a script of several lines it
    // is the first one that is compared.
    size_t found = log.find(line + "\n", at);
    if (found == std::string::npos) {
      return ::testing::AssertionFailure() << "no \"" << line << "\" in order in:\n" << log;
    }
    // The next search starts behind the line just found, so a line expected twice has to be logged
    // twice.
    at = found + line.size() + 1;
  }
  return ::testing::AssertionSuccess();
}

// Counts placement's window and region calls (and makes them).
struct placementCalls {
  static inline int calls = 0;
  static BOOL WINAPI setWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
    ++calls;
    return ::SetWindowPos(h, after, x, y, cx, cy, flags);
  }
  static BOOL WINAPI showWindow(HWND h, int show) {
    ++calls;
    return ::ShowWindow(h, show);
  }
  // After a successful SetWindowRgn the system owns the region, so this wrapper must neither
  // delete it nor use it again.
  static int WINAPI setWindowRgn(HWND h, HRGN region, BOOL redraw) {
    ++calls;
    return ::SetWindowRgn(h, region, redraw);
  }
};

// The addresses handed to the system's opener.
std::vector<std::string> opened;
HINSTANCE WINAPI recordOpen(HWND, const wchar_t*, const wchar_t* file, const wchar_t*,
                            const wchar_t*, INT) {
  // The cast is valid because wchar_t is a 16-bit UTF-16 unit on Windows; the address is kept as
  // UTF-8 so that tests can compare it with plain strings.
  opened.push_back(
      support::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(file))));
  // ShellExecuteW reports success with a value above 32, so the caller takes 42 as an address that
  // was opened.
  return reinterpret_cast<HINSTANCE>(42);
}

// A top-level window standing in for a framework window: it records the
// pointer messages that reach it.
struct frameWindow {
  // Static because a window procedure has no object to reach; SetUp empties it after making the
  // window, so messages of an earlier test or of creation do not count.
  static inline std::vector<MSG> received;
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // The range covers moves, buttons and the wheel. Each message is kept with its raw parameters,
    // so a test can check the coordinates it carried.
    if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) {
      MSG m{};
      m.hwnd = hwnd;
      m.message = msg;
      m.wParam = wparam;
      m.lParam = lparam;
      received.push_back(m);
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  static HWND make() {
    // The static initialiser registers the class at the first call alone; a second registration of
    // the same name would fail.
    static const ATOM atom = [] {
      WNDCLASSEXW wc{sizeof(wc)};
      wc.lpfnWndProc = proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      wc.lpszClassName = L"NodraWebTestFrame";
      return RegisterClassExW(&wc);
    }();
    (void)atom;
    // A popup without border or caption: its client area starts at the window's own corner, and it
    // is visible because child windows of a hidden parent do not count as visible.
    return CreateWindowExW(0, L"NodraWebTestFrame", L"web host", WS_POPUP | WS_VISIBLE, 60, 50, 900,
                           700, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
};

// A page host on a stand-in framework window, its record made the way the
// window core makes it.
struct HostTest : ::testing::Test {
  static inline windowsApplication* app = nullptr;  // one for the program

  void SetUp() override {
    // The log and the left-out interfaces belong to the whole program, so each test starts by
    // resetting what an earlier one, perhaps ended early by an assertion, left behind.
    control().clearLog();
    control().leaveOut(0);
    if (!app) {
      app = new windowsApplication(L"NodraWebHostTest", GetModuleHandleW(nullptr),
                                   GetCurrentThreadId());
    }
    parent = frameWindow::make();
    ASSERT_NE(parent, nullptr);
    frameWindow::received.clear();
    platform::Config cfg;
    cfg.Class = "NodraWebTest";
    state = std::make_shared<windowState>(app, cfg);
    // The host opens pages in the window stored here; while it is null, open answers that web
    // pages are unavailable.
    state->window.store(parent);
    host = std::make_unique<webHost>(*state);
  }
  void TearDown() override {
    // Pages are closed while the parent window and the state still exist. The host's destructor
    // calls closeAll again, so a second call with no pages left must do nothing.
    host->closeAll();
    host.reset();
    state->window.store(nullptr);
    DestroyWindow(parent);
    // Messages still queued by the closing are handled here, so they do not run in the middle of
    // the next test.
    pumpPending();
  }

  // Opens a page; empty when open failed.
  std::shared_ptr<windowsWeb> open(const WebViewConfig& c) {
    support::Result<std::shared_ptr<platform::WebView>> r = host->open(c);
    // The streamed text is evaluated when the expectation fails, so error() is not called on a
    // result that holds a page.
    EXPECT_TRUE(r.has_value()) << r.error().Message();
    return r ? std::dynamic_pointer_cast<windowsWeb>(*r) : nullptr;
  }
  // Opens a page and waits for its view.
  std::shared_ptr<windowsWeb> openWithView(const WebViewConfig& c) {
    std::shared_ptr<windowsWeb> page = open(c);
    if (page) {
      // Waiting for closed as well ends the wait at once when the start fails, instead of running
      // into the time limit. The page returned may therefore be null or lack a view, and callers
      // check both.
      EXPECT_TRUE(pumpUntil([&] { return page->view || page->closed; }));
    }
    return page;
  }
  static WebViewConfig page(uint32_t id) {
    WebViewConfig c;
    c.ID = id;
    return c;
  }
  // The number of child windows of the frame (the page windows).
  int pageWindows() const {
    // Cover windows do not enter this count: they are top-level windows owned by the frame, not
    // its children.
    int n = 0;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++n;
    return n;
  }

  HWND parent = nullptr;
  // Declared before host, because the host holds a reference to this state and members are
  // destroyed in reverse order.
  std::shared_ptr<windowState> state;
  std::unique_ptr<webHost> host;
};

// ---- Opening ----

TEST_F(HostTest, OpeningIsRefusedBeforeAnythingIsMade) {
  // The direct environment of the class exists from here on.
  std::shared_ptr<windowsWeb> first = openWithView(page(7));
  ASSERT_TRUE(first && first->view);

  support::Result<std::shared_ptr<platform::WebView>> again = host->open(page(7));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Message(), "windows: a web view with id 7 is already open");
  // The refused second open must not replace the entry of the first page or close it.
  EXPECT_EQ(host->pages.at(7), first);
  EXPECT_FALSE(first->closed);

  WebViewConfig proxied = page(8);
  // The quote in the value makes the whole proxy invalid. The refusal comes before a child window
  // is made, so the count below is still page 7's one.
  proxied.Proxy = "1.2.3.4:1080\" --remote-debugging-port=9";
  support::Result<std::shared_ptr<platform::WebView>> refused = host->open(proxied);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(),
            "windows: invalid web view proxy \"1.2.3.4:1080\\\" --remote-debugging-port=9\"");
  EXPECT_EQ(pageWindows(), 1);

  // The window is taken out for one call and put back before the assertions, so a failing one
  // cannot leave the state without it. Here the plain error is expected; the later refusals add a
  // reason to it and are matched with support::Is.
  HWND window = state->window.exchange(nullptr);
  support::Result<std::shared_ptr<platform::WebView>> windowless = host->open(page(9));
  state->window.store(window);
  ASSERT_FALSE(windowless.has_value());
  EXPECT_TRUE(windowless.error().SameAs(platform::kErrWebUnavailable));

  // Runtime versions: pages in a partition and ephemeral pages need 101.
  struct Case {
    // The last field is the expected outcome. Version 100 refuses a partition and an ephemeral
    // page but opens a plain one, 101 opens both at once, and a folder name that is no version
    // number does not count as too old.
    std::string folder;
    bool partition, ephemeral, opens;
  } cases[] = {
      {"100.0.1185.36", true, false, false},  {"100.0.1185.36", false, true, false},
      {"100.0.1185.36", false, false, true},  {"101.0.1210.39", true, true, true},
      {"a-nightly-build", true, false, true},
  };
  uint32_t id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    ASSERT_TRUE(standinRuntime::pointTo(c.folder));
    // Each case takes a fresh id, so the refusal of duplicate ids cannot hide the answer being
    // tested.
    WebViewConfig p = page(id++);
    if (c.partition) p.Partition = "work";
    p.Ephemeral = c.ephemeral;
    support::Result<std::shared_ptr<platform::WebView>> r = host->open(p);
    EXPECT_EQ(r.has_value(), c.opens);
    if (!r.has_value()) {
      EXPECT_TRUE(support::Is(r.error(), platform::kErrWebUnavailable));
      EXPECT_EQ(r.error().Message(),
                "platform: this window cannot host web pages: a page in a storage partition or an "
                "ephemeral page needs WebView2 Runtime 101 (SDK 1.0.1210.39) or newer, and the "
                "runtime is 100.0.1185.36");
    } else {
      (*r)->Close();
    }
  }
  ASSERT_TRUE(standinRuntime::pointTo(kVersion));
  EXPECT_EQ(pageWindows(), 1);

  // Without this key the runtime is not found. The key is written again right after the open and
  // before the expectations on its result, so that later tests find the runtime even if one of
  // those fails.
  RegDeleteKeyExW(HKEY_CURRENT_USER, kStableKey, KEY_WOW64_32KEY, 0);
  support::Result<std::shared_ptr<platform::WebView>> none = host->open(page(30));
  ASSERT_TRUE(standinRuntime::pointTo(kVersion));
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(support::Is(none.error(), platform::kErrWebUnavailable));
  EXPECT_EQ(none.error().Message(),
            "platform: this window cannot host web pages: the WebView2 runtime is not installed");
}

TEST_F(HostTest, ProfilesOfPartitionsAndEphemeralPages) {
  WebViewConfig plain = page(1), ephemeral = page(2), another = page(3), partition = page(4),
                both = page(5);
  ephemeral.Ephemeral = another.Ephemeral = both.Ephemeral = true;
  partition.Partition = both.Partition = "work";
  std::vector<std::shared_ptr<windowsWeb>> pages;
  // Each page is waited for before the next is opened, so the creation lines stand in the order of
  // this list and can be checked by index.
  for (const WebViewConfig& c : {plain, ephemeral, another, partition, both}) {
    pages.push_back(openWithView(c));
  }
  std::vector<std::string> created = linesWith("controller create");
  ASSERT_EQ(created.size(), 5u) << standinLog();
  EXPECT_EQ(created[0], "controller create");
  // nodra-ephemeral-<process>-<n>, n counting up in the process.
  std::string prefix =
      fmt::format("controller create profile=nodra-ephemeral-{}-", GetCurrentProcessId());
  ASSERT_TRUE(created[1].starts_with(prefix) && created[1].ends_with(" inprivate=1")) << created[1];
  ASSERT_TRUE(created[2].starts_with(prefix) && created[2].ends_with(" inprivate=1")) << created[2];
  // stoi reads the digits after the prefix and stops at the space before "inprivate". Two
  // ephemeral pages must get different profile names, here with neighbouring numbers.
  int n1 = std::stoi(created[1].substr(prefix.size())),
      n2 = std::stoi(created[2].substr(prefix.size()));
  EXPECT_EQ(n2, n1 + 1);
  EXPECT_EQ(created[3], "controller create profile=work inprivate=0");
  // A page with both settings keeps the partition's profile name and adds private mode, so no
  // generated name is used for it.
  EXPECT_EQ(created[4], "controller create profile=work inprivate=1");
  for (auto& p : pages) EXPECT_TRUE(p && p->view);
}

TEST_F(HostTest, AStartFailureInsideOpenIsAnsweredAndLeavesNothing) {
  ASSERT_TRUE(openWithView(page(1)));  // the environment exists: the join calls back at once
  struct Case {
    // The call to fail, or empty when the case fails through a left-out interface instead.
    const char* method;
    int leftOut;
    std::string want;
  } cases[] = {
      {"", standin::kNoEnvironment10,
       "platform: this window cannot host web pages: a page in a storage partition or an ephemeral "
       "page needs WebView2 Runtime 101 (SDK 1.0.1210.39) or newer"},
      {"CreateCoreWebView2ControllerOptions", 0,
       "windows: make the WebView2 controller options: HRESULT 0x80004005"},
      {"put_ProfileName", 0, "windows: name the WebView2 profile \"work\": HRESULT 0x80004005"},
      {"put_IsInPrivateModeEnabled", 0,
       "windows: turn on WebView2 InPrivate mode: HRESULT 0x80004005"},
      {"CreateCoreWebView2ControllerWithOptions", 0,
       "windows: create the WebView2 controller in profile \"work\": HRESULT 0x80004005"},
  };
  std::shared_ptr<platform::webEnvironment> environment = host->pages.at(1)->environment;
  // The environment counts the pages that joined it. A page whose start fails must leave it again,
  // or the count would stay too high after each case.
  const int64_t joined = environment->pages;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    control().leaveOut(c.leftOut);
    if (*c.method) control().failCall(c.method, E_FAIL);
    WebViewConfig p = page(2);
    p.Partition = "work";
    // Private mode is set together with a partition so that the start passes through each step the
    // table fails: the options, the profile name, the private mode and the creation.
    p.Ephemeral = true;
    ::testing::internal::CaptureStderr();
    support::Result<std::shared_ptr<platform::WebView>> r = host->open(p);
    std::string written = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.want);
    // A failure that happens inside open is its answer and must not be printed as well; failures
    // that come after open has returned go to standard error.
    EXPECT_EQ(written, "");
    EXPECT_FALSE(host->pages.contains(2));
    EXPECT_EQ(pageWindows(), 1);
    EXPECT_EQ(environment->pages, joined);
    // Brings the left-out interface back, so that the next case fails at its own step.
    control().leaveOut(0);
  }
}

// ---- Attaching, the queue and closing ----

TEST_F(HostTest, AttachingRegistersTheHandlersAndLoadsAfterTheFirstContent) {
  auto scheme = std::make_shared<platform::WebScheme>();
  scheme->Name = "app";
  // The third value is true just for "index.html", the path that the request at the end of the
  // test asks for.
  scheme->Serve = [](const std::string& path) {
    return platform::WebContent{"text/html", {'o', 'k'}, path == "index.html"};
  };
  WebViewConfig c = page(1);
  c.URL = "app://assets/index.html";
  c.Scheme = scheme;
  c.UserAgentSuffix = "Nodra/1";
  // With completions held, open returns a page that has no view yet, which lets the calls below
  // run into the queue.
  control().holdCompletions(TRUE);
  std::shared_ptr<windowsWeb> p = open(c);
  ASSERT_TRUE(p);
  // Before the view: every action waits, mapped to the scheme's https form now.
  p->Load("app://assets/later.html");
  p->Eval("1 + 1");
  p->PostMessage("hello");
  p->Back();
  p->Reload();
  p->Focus();
  // Questions cannot wait in the queue: without a view they are answered at once, with false or an
  // empty text.
  EXPECT_FALSE(p->CanGoBack());
  EXPECT_EQ(p->Title(), "");
  control().holdCompletions(FALSE);
  ASSERT_TRUE(pumpUntil([&] { return bool(p->view); }));
  // The order matters. Handlers, script and resource filter have to be in place before the first
  // navigate, or the first page would load without them. The configured address goes first and the
  // queued calls follow in the order they were made.
  EXPECT_TRUE(logInOrder({
      "view user agent Mozilla/5.0 NodraStandin Nodra/1",
      "view add WebMessageReceived",
      "view add NavigationStarting",
      "view add FrameNavigationStarting",
      "view add NewWindowRequested",
      "view add ContentLoading",
      "view add NavigationCompleted",
      "view add ProcessFailed",
      "view script (function () {",
      "view add WebResourceRequested",
      "view filter https://*.app.nodra.invalid/* context=0",
      "view navigate https://mfzxgzluom.app.nodra.invalid/index.html",
      "view navigate https://mfzxgzluom.app.nodra.invalid/later.html",
      "view eval 1 + 1",
      "view post hello",
      "view back",
      "view reload",
  }));
  // Focus is checked apart from the ordered list: exactly one line mentions it, wherever it stands
  // in the log.
  EXPECT_EQ(linesWith("focus").size(), 1u);
  // The same question gave false before the view existed, so a true answer shows that it now
  // reaches the view.
  EXPECT_TRUE(p->CanGoBack());
  EXPECT_FALSE(p->CanGoForward());
  // The scheme is served through the registered handler.
  control().clearLog();
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::Adopt(control().fireResourceRequest(
      p->view.Get(), L"https://mfzxgzluom.app.nodra.invalid/index.html"));
  EXPECT_EQ(linesWith("response status=200").size(), 1u) << standinLog();

  // The second Close must be harmless. The test's own shared_ptr keeps the page alive after the
  // host has dropped it, so the calls that follow are still valid.
  p->Close();
  p->Close();
  // Cleared after closing, so an empty log proves that a closed page neither forwards Load and
  // Reload nor queues them for a view.
  control().clearLog();
  p->Load("https://example.org/");
  p->Reload();
  EXPECT_EQ(standinLog(), "");
  EXPECT_TRUE(p->closed);
  EXPECT_FALSE(host->pages.contains(1));
  EXPECT_EQ(pageWindows(), 0);
}

TEST_F(HostTest, TheBridgeVariantTheDocumentAndAPlainUserAgent) {
  WebViewConfig c = page(1);
  // When both are set, the document wins over the address, which is why no navigation may be
  // logged below.
  c.HTML = "<p>hi</p>";
  c.URL = "https://not-loaded.example/";
  c.BridgeMainFrameOnly = true;
  std::shared_ptr<windowsWeb> p = openWithView(c);
  ASSERT_TRUE(p && p->view);
  EXPECT_TRUE(logInOrder({"view script if (window.top === window) {", "view html <p>hi</p>"}));
  // The search is case-sensitive, and the registration lines say "NavigationStarting", so they do
  // not match here.
  EXPECT_TRUE(linesWith("navigate").empty());
  EXPECT_TRUE(linesWith("user agent").empty());
  EXPECT_TRUE(linesWith("WebResourceRequested").empty());
  EXPECT_TRUE(linesWith("filter").empty());
}

TEST_F(HostTest, CloseBeforeTheControllerArrives) {
  control().holdCompletions(TRUE);
  std::shared_ptr<windowsWeb> p = open(page(1));
  ASSERT_TRUE(p);
  // Kept in a local because closing clears the page's own handle.
  HWND window = p->window;
  p->Close();
  EXPECT_FALSE(IsWindow(window));
  control().holdCompletions(FALSE);
  // The controller arrives for a page that is already closed. It must be closed on arrival, or it
  // would outlive its page; no handler is registered on it and the page gets no view.
  ASSERT_TRUE(pumpUntil([] { return !linesWith("close").empty(); }));
  std::vector<std::string> done = linesWith("controller ");
  ASSERT_EQ(done.size(), 3u) << standinLog();
  EXPECT_EQ(done[0], "controller create");
  EXPECT_TRUE(done[1].ends_with(" complete hr=0x00000000")) << done[1];
  EXPECT_TRUE(done[2].ends_with(" close")) << done[2];
  EXPECT_TRUE(linesWith(" add ").empty());
  EXPECT_FALSE(p->view);
}

TEST_F(HostTest, StartFailuresAfterOpenEndThePageOnStandardError) {
  struct Case {
    const char* name;
    // Runs right before the page is opened and sets up the one failure of its case.
    std::function<void()> arrange;
    WebViewConfig config;
    std::string want;
  } cases[] = {
      {"the controller fails", [] { control().failCall("controller", E_ACCESSDENIED); }, page(1),
       "windows: windows: create the WebView2 controller: HRESULT 0x80070005\n"},
      {"a controller without a view", [] { control().leaveOut(standin::kNoView); }, page(2),
       "windows: windows: the WebView2 controller gave no view\n"},
      {"a suffix without the user agent", [] { control().leaveOut(standin::kNoSettings2); },
       [] {
         WebViewConfig c = page(3);
         c.UserAgentSuffix = "x";
         return c;
       }(),
       "windows: platform: this window cannot host web pages: a user agent suffix needs "
       "ICoreWebView2Settings2\n"},
      {"reading the user agent fails", [] { control().failCall("get_UserAgent", E_FAIL); },
       [] {
         WebViewConfig c = page(4);
         c.UserAgentSuffix = "x";
         return c;
       }(),
       "windows: windows: read WebView2 user agent: HRESULT 0x80004005\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    ::testing::internal::CaptureStderr();
    std::shared_ptr<windowsWeb> p = open(c.config);
    ASSERT_TRUE(p);
    // The outcome is stored and the capture ended before the assertion, since leaving the test
    // early would keep standard error captured.
    bool ended = pumpUntil([&] { return p->closed; });
    std::string written = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(written, c.want);
    // The caller already holds the page when the start fails, so the error is kept in the page;
    // the host drops the page, its window and its controller.
    ASSERT_TRUE(p->failure);
    EXPECT_FALSE(host->pages.contains(c.config.ID));
    EXPECT_EQ(pageWindows(), 0);
    EXPECT_FALSE(p->controller);
    control().leaveOut(0);
  }
}

TEST_F(HostTest, AFailedEnvironmentLeavesThePageOpenWithoutAView) {
  // Declared before the handler's installation, which refers to it, and therefore destroyed after
  // it.
  std::vector<diag::Event> reported;
  diag::Installation events =
      diag::InstallHandler([&](const diag::Event& e) { reported.push_back(e); });
  // A class name that no other test here uses, so no environment made earlier for the class can be
  // joined.
  state->config.Class = "NodraWebTestFailing";
  // Two results: the creation call itself succeeds and its completion reports the failure, the
  // 0x80070005 in the text below. That is why open still returns a page.
  control().failNextCreation(S_OK, E_ACCESSDENIED);
  ::testing::internal::CaptureStderr();
  std::shared_ptr<windowsWeb> p = open(page(1));
  ASSERT_TRUE(p);
  bool reportedNow = pumpUntil([&] { return !reported.empty(); });
  std::string written = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reportedNow);
  EXPECT_EQ(written, "windows: windows: create the WebView2 environment: HRESULT 0x80070005\n");
  EXPECT_EQ(reported[0].Level, 2);
  EXPECT_EQ(reported[0].Subsystem, "web");
  EXPECT_EQ(reported[0].Code, "environment");
  EXPECT_EQ(reported[0].Message, "the WebView2 environment could not be created");
  ASSERT_EQ(reported[0].Attrs.size(), 1u);
  EXPECT_EQ(reported[0].Attrs[0].Key, "error");
  // Unlike a failed controller, a failed environment does not end the page: it stays in the host
  // without a view until it is closed, and actions stay in its queue.
  EXPECT_FALSE(p->closed);
  EXPECT_TRUE(host->pages.contains(1));
  p->Load("https://example.org/");  // keeps waiting for a view that never comes
  EXPECT_EQ(p->queued.size(), 1u);
  p->Close();
  EXPECT_EQ(pageWindows(), 0);
}

// ---- Page events ----

struct EventTest : HostTest {
  void SetUp() override {
    HostTest::SetUp();
    config = page(1);
    config.OnLoad = [this](const platform::WebLoad& l) {
      loads.push_back(fmt::format("{} {} {} {}", int(l.Phase), l.URL, l.Title, int(l.Code)));
    };
    config.OnProcessFailed = [this](platform::WebProcessFailure f) { failures.push_back(f); };
    config.OnMessage = [this](const std::string& m) { messages.push_back(m); };
  }
  // Kept out of SetUp so that a test can first add a policy or a scheme to the configuration the
  // page is opened with.
  void start() {
    p = openWithView(config);
    ASSERT_TRUE(p && p->view);
    // A borrowed pointer, valid as long as the page p holds its view.
    v = p->view.Get();
  }
  // The main frame's navigation: start, content, completion.
  void navigate(const wchar_t* uri, bool success = true, int status = 0) {
    // The three flags are user gesture, redirect and main frame.
    control().fireNavigationStarting(v, uri, TRUE, FALSE, TRUE);
    // The document changes between start and content, as in a real load, so the start still
    // reports the title of the page being left.
    control().setDocument(v, uri, L"Title");
    control().fireContentLoading(v);
    control().fireNavigationCompleted(v, success, status, FALSE);
  }
  WebViewConfig config;
  std::shared_ptr<windowsWeb> p;
  ICoreWebView2* v = nullptr;
  std::vector<std::string> loads;
  std::vector<platform::WebProcessFailure> failures;
  std::vector<std::string> messages;
  std::vector<platform::WebNavigation> asked;
};

TEST_F(EventTest, WithoutAPolicyEveryLoadReportsItsThreePhases) {
  start();
  control().setDocument(v, L"https://old.example/", L"Old");
  navigate(L"https://example.org/");
  EXPECT_EQ(loads, (std::vector<std::string>{"0 https://example.org/ Old 0",
                                             "1 https://example.org/ Title 0",
                                             "2 https://example.org/ Title 0"}));
  EXPECT_FALSE(p->IsLoading());
  // Failed loads carry their code; completion without arguments is a success.
  struct Case {
    // Pairs of the completion's status and the code expected in the load's last event; a failed
    // load with status 13 must end with code 4.
    int status;
    int want;
  } cases[] = {{13, 4}, {5, 8}, {7, 3}, {16, 1}};
  for (const Case& c : cases) {
    loads.clear();
    navigate(L"https://unreachable.example/", false, c.status);
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_EQ(loads[2], fmt::format("2 https://unreachable.example/ Title {}", c.want));
  }
  loads.clear();
  control().fireNavigationStarting(v, L"https://a.example/", FALSE, FALSE, TRUE);
  EXPECT_TRUE(p->IsLoading());
  // The last flag delivers the completion without arguments, so neither the failure nor status 13
  // can be read and the code is 0.
  control().fireNavigationCompleted(v, FALSE, 13, TRUE);
  // No document was set for this navigation, so the end still carries the former address: it is
  // taken from the view's document, not from the start event.
  EXPECT_EQ(loads.back(), "2 https://unreachable.example/ Title 0");
  EXPECT_FALSE(p->IsLoading());
}

TEST_F(EventTest, ThePolicyRefusesAndSeesUserGestures) {
  // The policy refers to this variable, so changing it alters the answer for the navigations that
  // follow.
  bool allow = false;
  config.Navigate = [&](const platform::WebNavigation& n) {
    asked.push_back(n);
    return allow;
  };
  start();
  // A refused main-frame navigation: cancelled, neither start nor end reported.
  EXPECT_TRUE(control().fireNavigationStarting(v, L"https://no.example/", TRUE, FALSE, TRUE));
  EXPECT_FALSE(p->IsLoading());
  // A cancelled navigation still completes. Its start was not reported, so its end must be
  // swallowed as well, or the application would see an end without a start.
  control().fireNavigationCompleted(v, FALSE, 14, FALSE);
  EXPECT_TRUE(loads.empty());
  // The next allowed one reports normally; a redirect is no user gesture.
  allow = true;
  EXPECT_FALSE(control().fireNavigationStarting(v, L"https://yes.example/", TRUE, FALSE, TRUE));
  EXPECT_TRUE(p->IsLoading());
  EXPECT_FALSE(control().fireNavigationStarting(v, L"https://yes.example/moved", TRUE, TRUE, TRUE));
  // A refused frame is cancelled and leaves the main frame loading.
  allow = false;
  EXPECT_TRUE(control().fireNavigationStarting(v, L"https://ads.example/", TRUE, FALSE, FALSE));
  EXPECT_TRUE(p->IsLoading());
  control().fireNavigationCompleted(v, TRUE, 0, FALSE);
  EXPECT_FALSE(p->IsLoading());
  // The policy is asked for the refused page, the allowed one, its redirect and the frame. The
  // redirect comes with the gesture flag set and must still reach the policy as no user gesture.
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_TRUE(asked[0].MainFrame && asked[0].UserGesture);
  EXPECT_TRUE(asked[1].UserGesture);
  EXPECT_FALSE(asked[2].UserGesture);
  EXPECT_EQ(asked[2].URL, "https://yes.example/moved");
  EXPECT_FALSE(asked[3].MainFrame);
  // Two starts, because the redirect reports one of its own, and a single end. The refused
  // navigations add nothing, and no content event was fired.
  ASSERT_EQ(loads.size(), 3u) << fmt::format("{}", fmt::join(loads, "; "));
  EXPECT_TRUE(loads[0].starts_with("0 https://yes.example/ "));
  EXPECT_TRUE(loads[1].starts_with("0 https://yes.example/moved "));
  EXPECT_TRUE(loads[2].starts_with("2 "));
}

TEST_F(EventTest, AddressesOfAPageWithASchemeAreInItsForm) {
  auto scheme = std::make_shared<platform::WebScheme>();
  scheme->Name = "app";
  config.Scheme = scheme;
  config.Navigate = [&](const platform::WebNavigation& n) {
    asked.push_back(n);
    return true;
  };
  start();
  // The view works with the mapped https address; policy and load events must both get it back in
  // the scheme's form.
  navigate(L"https://mfzxgzluom.app.nodra.invalid/index.html");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].URL, "app://assets/index.html");
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[2], "2 app://assets/index.html Title 0");
}

TEST_F(EventTest, ProcessFailures) {
  start();
  using F = platform::WebProcessFailure;
  struct Case {
    // The reason counts when the event carries one: kind 1 with reason 3 is a crash, but without
    // withReason the same pair is an unknown failure.
    int kind, reason;
    BOOL withReason;
    std::optional<F> want;
  } cases[] = {
      {1, 3, TRUE, F::kCrashed},          {1, 3, FALSE, F::kUnknown},
      {0, 0, FALSE, F::kHostProcessGone}, {2, 0, TRUE, F::kUnresponsive},
      {1, 5, TRUE, F::kKilled},           {6, 3, TRUE, std::nullopt},  // the GPU process
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << "/" << c.reason << "/" << c.withReason);
    failures.clear();
    // A load is started before each failure, so that the failure can be seen to end it. The
    // ignored kind leaves the load running until the completion at the end of the loop.
    control().fireNavigationStarting(v, L"https://example.org/", TRUE, FALSE, TRUE);
    control().fireProcessFailed(v, c.kind, c.reason, c.withReason);
    if (c.want) {
      EXPECT_EQ(failures, std::vector<F>{*c.want});
      EXPECT_EQ(p->ProcessFailure(), *c.want);
      EXPECT_FALSE(p->IsLoading());
    } else {
      EXPECT_TRUE(failures.empty());
      EXPECT_TRUE(p->IsLoading());
    }
    control().fireNavigationCompleted(v, TRUE, 0, FALSE);
  }
  control().fireNavigationStarting(v, L"https://example.org/", TRUE, FALSE, TRUE);
  // The next navigation of the main frame clears the stored failure.
  EXPECT_EQ(p->ProcessFailure(), F::kNone);
}

TEST_F(EventTest, NewWindowsOpenOnlyWhatIsSafeOutside) {
  // Addresses that pass are recorded instead of being opened on the machine that runs the test.
  auto old = ReplaceProcedure(procs::ShellExecuteW, &recordOpen);
  start();
  // No callback: handled (no second window) and nothing opened.
  EXPECT_TRUE(control().fireNewWindow(v, L"https://example.org/"));
  EXPECT_TRUE(opened.empty());
  std::vector<std::string> offered;
  // Set on the page's own configuration after an event without a callback, so the callback has to
  // be looked up at each event.
  p->config.NewWindow = [&](const std::string& url) {
    offered.push_back(url);
    return url.find("refuse") == std::string::npos;
  };
  for (const wchar_t* uri :
       {L"mailto:someone@example.org", L"ftp://example.org/file", L"HTTPS://EXAMPLE.ORG/Page",
        L"https://x/\r\nfoo", L"https://example.org/refuse", L"https://example.org/a b"}) {
    EXPECT_TRUE(control().fireNewWindow(v, uri));
  }
  ReplaceProcedure(procs::ShellExecuteW, old);
  // The callback is asked about all six addresses, also those that are refused for their scheme or
  // their line break; its consent alone does not open an address.
  EXPECT_EQ(offered.size(), 6u);
  // The ftp address, the one with a line break and the one the callback refused are missing. The
  // upper-case address passes unchanged, and "a b" is handed on as "a%20b".
  EXPECT_EQ(opened,
            (std::vector<std::string>{"mailto:someone@example.org", "HTTPS://EXAMPLE.ORG/Page",
                                      "https://example.org/a%20b"}));
  // The list belongs to the whole program, so it is left empty for other tests.
  opened.clear();
}

TEST_F(EventTest, OnlyTheTopDocumentsOriginMessagesTheHost) {
  start();
  control().setDocument(v, L"https://example.org/app", L"");
  // Of these three messages one arrives: the second is not a string and the third comes from
  // another origin than the top document.
  control().fireWebMessage(v, L"https://example.org/app", L"42", TRUE);
  control().fireWebMessage(v, L"https://example.org/app", L"{\"a\":1}", FALSE);  // not a string
  control().fireWebMessage(v, L"https://frame.example.net/", L"from a frame", TRUE);
  EXPECT_EQ(messages, std::vector<std::string>{"42"});
  // A page with a scheme hears only its virtual hosts, also once it has
  // navigated elsewhere.
  auto scheme = std::make_shared<platform::WebScheme>();
  scheme->Name = "app";
  p->config.Scheme = scheme;
  messages.clear();
  control().setDocument(v, L"https://mfzxgzluom.app.nodra.invalid/", L"");
  // Origins are compared, not whole addresses: the document ends in "/" and the message's source
  // in "/x", yet it is delivered.
  control().fireWebMessage(v, L"https://mfzxgzluom.app.nodra.invalid/x", L"mine", TRUE);
  control().setDocument(v, L"https://example.org/", L"");
  // Source and top document agree here, but with a scheme set that is not enough: the origin must
  // also be one of the scheme's hosts.
  control().fireWebMessage(v, L"https://example.org/", L"elsewhere", TRUE);
  EXPECT_EQ(messages, std::vector<std::string>{"mine"});
}

// ---- Placement ----

struct PlaceTest : HostTest {
  void SetUp() override {
    HostTest::SetUp();
    placementCalls::calls = 0;
    // Keeps the procedures that were in place, in the order of the tuple's types, which TearDown
    // relies on when it puts them back.
    saved = {ReplaceProcedure(procs::SetWindowPos, &placementCalls::setWindowPos),
             ReplaceProcedure(procs::ShowWindow, &placementCalls::showWindow),
             ReplaceProcedure(procs::SetWindowRgn, &placementCalls::setWindowRgn)};
  }
  // The real calls return before the base class closes the pages, so that closing is neither
  // counted nor routed through the wrappers.
  void TearDown() override {
    ReplaceProcedure(procs::SetWindowPos, std::get<0>(saved));
    ReplaceProcedure(procs::ShowWindow, std::get<1>(saved));
    ReplaceProcedure(procs::SetWindowRgn, std::get<2>(saved));
    HostTest::TearDown();
  }
  // The window's scene (its first frame's rectangles and labels).
  void scene(std::vector<render::Rectangle> rects, std::vector<platform::TextLabel> labels) {
    state->config.Rectangles = std::move(rects);
    state->config.TextLabels =
        std::make_shared<const std::vector<platform::TextLabel>>(std::move(labels));
    ASSERT_TRUE(state->text.initializeText({}).has_value());
  }
  // The page window's place in the frame's client area.
  RECT placed(HWND w) const {
    RECT r{};
    GetWindowRect(w, &r);
    // A RECT is two POINTs in memory, so both corners are mapped from screen to client coordinates
    // in one call.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  static bool visible(HWND w) { return IsWindowVisible(w) != FALSE; }
  std::tuple<procs::SetWindowPosFunc, procs::ShowWindowFunc, procs::SetWindowRgnFunc> saved;
};

// The Windows headers define no comparison for RECT. This one is visible in this namespace but
// would not be found from inside EXPECT_EQ, so the tests write EXPECT_TRUE(a == b), with
// parentheses around a braced RECT because of its commas.
bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(PlaceTest, APageSitsOnItsViewWithRoundedTopCornersAndHoles) {
  state->scale = 2;
  render::Rectangle above;
  above.Kind = scene::Kind::RoundedRectangle;
  above.Bounds = {50, 60, 20, 10};
  above.Color = {1, 0, 0, 1};
  // The layer decides: 5 is above the view's layer 2, so this rectangle cuts a hole. The shadow
  // copied from it has the same layer but must not cut one.
  above.Layer = 5;
  render::Rectangle shadow = above;
  shadow.Kind = scene::Kind::Shadow;
  shadow.Bounds = {200, 150, 20, 20};
  scene({above, shadow}, {});
  WebViewConfig c = page(1);
  c.TopCornerRadius = 8;
  std::shared_ptr<windowsWeb> p = openWithView(c);
  ASSERT_TRUE(p && p->view);
  control().clearLog();
  host->frame(std::vector<platform::NativeView>{{1, {10, 20, 300, 200}, 2, {}}});
  EXPECT_TRUE(visible(p->window));
  // Logical 10, 20, 300, 200 at scale 2: left 20, top 40, right 20 + 600, bottom 40 + 400.
  EXPECT_TRUE(placed(p->window) == (RECT{20, 40, 620, 440}));
  // The controller's bounds are relative to the page window, so they start at 0, 0 and carry just
  // the size.
  EXPECT_EQ(pageLog(), "controller visible=1\ncontroller bounds=0,0,600,400\n");

  // The region read back: the union of the rounded rectangle 0, 0, 601, 401
  // (corners 32) and the rectangle 0, 16, 600, 400, less the hole.
  HRGN got = CreateRectRgn(0, 0, 0, 0);
  // GetWindowRgn copies into a region that must already exist, so an empty one is made first. The
  // copy belongs to the test; the window's own region stays with the system.
  ASSERT_NE(GetWindowRgn(p->window, got), ERROR);
  // The radius 8 at scale 2 is 16 device pixels; the call takes the full width and height of the
  // corner ellipse, hence 32.
  HRGN want = CreateRoundRectRgn(0, 0, 601, 401, 32, 32);
  // Starts below the rounded part, at 16, and so fills the bottom corners that the rounded
  // rectangle would cut off as well.
  HRGN square = CreateRectRgn(0, 16, 600, 400);
  HRGN hole = CreateRectRgn(80, 80, 120, 100);  // (50, 60, 20, 10) - (10, 20), times 2
  CombineRgn(want, want, square, RGN_OR);
  CombineRgn(want, want, hole, RGN_DIFF);
  EXPECT_TRUE(EqualRgn(got, want));
  // The first call, without a buffer, returns the size in bytes that the second one needs.
  DWORD size = GetRegionData(got, 0, nullptr);
  std::vector<char> data(size);
  ASSERT_EQ(GetRegionData(got, size, reinterpret_cast<RGNDATA*>(data.data())), size);
  const RECT bounds = reinterpret_cast<RGNDATA*>(data.data())->rdh.rcBound;
  EXPECT_TRUE(bounds == (RECT{0, 0, 600, 400}));
  EXPECT_FALSE(PtInRegion(got, 0, 0));  // rounded
  EXPECT_TRUE(PtInRegion(got, 300, 0));
  EXPECT_TRUE(PtInRegion(got, 0, 399));    // square at the bottom
  EXPECT_FALSE(PtInRegion(got, 90, 90));   // the hole
  // The shadow's place in the page is (200, 150) - (10, 20), times 2, so it covers 380, 260 to
  // 420, 300 and contains this point.
  EXPECT_TRUE(PtInRegion(got, 390, 270));  // under the shadow: no hole
  for (HRGN r : {got, want, square, hole}) DeleteObject(r);
}

TEST_F(PlaceTest, FramesMoveHideAndShowThePage) {
  std::shared_ptr<windowsWeb> p = openWithView(page(1));
  ASSERT_TRUE(p && p->view);
  using Views = std::vector<platform::NativeView>;
  // The values of a view are its page's id, its bounds, its layer and the rectangles to cover; the
  // latter are in client coordinates, not relative to the view.
  const Views at{{1, {10, 10, 200, 100}, 0, {{20, 20, 30, 30}}}};
  host->frame(at);
  ASSERT_TRUE(visible(p->window));
  ASSERT_EQ(p->covers.size(), 1u);
  EXPECT_TRUE(visible(p->covers[0]));

  // Two identical frames: the second touches no window, region or controller.
  control().clearLog();
  placementCalls::calls = 0;
  host->frame(at);
  // A missing list and an empty one differ: nullopt keeps the views of the last frame, while an
  // empty list says that no page has a view and hides them.
  host->frame(std::nullopt);  // no list: unchanged
  EXPECT_EQ(placementCalls::calls, 0);
  EXPECT_EQ(standinLog(), "");

  // An empty list hides the page and its covers.
  host->frame(Views{});
  EXPECT_FALSE(visible(p->window));
  EXPECT_FALSE(visible(p->covers[0]));
  EXPECT_EQ(pageLog(), "controller visible=0\n");
  EXPECT_FALSE(p->shown);
  // Back at the same place, with the same holes and covers: shown again, covers too.
  control().clearLog();
  // The place equals the last one, so a comparison of positions alone would skip the page. Being
  // hidden has to count as a change for the window, the controller and the covers.
  host->frame(at);
  EXPECT_TRUE(visible(p->window));
  EXPECT_TRUE(visible(p->covers[0]));
  EXPECT_EQ(pageLog(), "controller visible=1\ncontroller bounds=0,0,200,100\n");
  // Moved: placed anew.
  host->frame(Views{{1, {40, 10, 200, 100}, 0, {{50, 20, 30, 30}}}});
  EXPECT_TRUE(placed(p->window) == (RECT{40, 10, 240, 110}));
  // A view for another page leaves this one hidden.
  host->frame(Views{{2, {10, 10, 200, 100}, 0, {}}});
  EXPECT_FALSE(visible(p->window));
  // A size change lays out with force.
  host->frame(Views{{1, {40, 10, 200, 100}, 0, {}}});
  control().clearLog();
  // Nothing changed since the last frame, and an ordinary layout would log nothing; force makes
  // the controller calls anyway.
  host->layoutAll();
  EXPECT_EQ(pageLog(), "controller visible=1\ncontroller bounds=0,0,200,100\n");
}

TEST_F(PlaceTest, CoversAreReusedAndFollowTheWindow) {
  std::shared_ptr<windowsWeb> p = openWithView(page(1));
  ASSERT_TRUE(p && p->view);
  using Views = std::vector<platform::NativeView>;
  const std::vector<gfx::Rect> three{{10, 10, 20, 20}, {100, 10, 20, 20}, {200, 10, 20, 20}};
  host->frame(Views{{1, {0, 0, 400, 300}, 0, three}});
  ASSERT_EQ(p->covers.size(), 3u);
  // A copy of the handles, to prove later that the same windows are used again rather than made
  // anew.
  std::vector<HWND> made = p->covers;
  POINT origin{0, 0};
  ClientToScreen(parent, &origin);
  for (size_t i = 0; i < 3; ++i) {
    HWND cover = made[i];
    EXPECT_TRUE(visible(cover));
    // Being owned by the frame keeps a cover above it, and so above the page windows, which are
    // the frame's children.
    EXPECT_EQ(GetWindow(cover, GW_OWNER), parent);
    LONG_PTR ex = GetWindowLongPtrW(cover, GWL_EXSTYLE);
    EXPECT_EQ(ex & (WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW),
              WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW);
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(cover, nullptr, &alpha, &flags));
    // An alpha of 1 is practically invisible yet still takes the pointer; at 0 the system would
    // let the mouse through to the page beneath.
    EXPECT_EQ(alpha, 1);
    EXPECT_EQ(flags, DWORD(LWA_ALPHA));
    RECT r{};
    GetWindowRect(cover, &r);
    EXPECT_TRUE(r == (RECT{origin.x + LONG(three[i].X), origin.y + 10,
                           origin.x + LONG(three[i].X) + 20, origin.y + 30}));
  }
  // One rectangle: the first cover moves, the others hide; three again:
  // the same windows, shown.
  host->frame(Views{{1, {0, 0, 400, 300}, 0, {{300, 200, 40, 40}}}});
  EXPECT_EQ(p->covers, made);
  EXPECT_TRUE(visible(made[0]));
  EXPECT_FALSE(visible(made[1]));
  EXPECT_FALSE(visible(made[2]));
  host->frame(Views{{1, {0, 0, 400, 300}, 0, three}});
  EXPECT_EQ(p->covers, made);
  for (HWND cover : made) EXPECT_TRUE(visible(cover));

  // The window moves: the covers follow although no frame came.
  SetWindowPos(parent, nullptr, 160, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Called by hand because the plain window of this fixture does not tell the host that it moved.
  host->moved();
  origin = POINT{0, 0};
  ClientToScreen(parent, &origin);
  RECT r{};
  GetWindowRect(made[1], &r);
  // The second rectangle starts at 100, 10 in the client area, so its cover stands at that
  // distance from the window's new corner.
  EXPECT_EQ(r.left, origin.x + 100);
  EXPECT_EQ(r.top, origin.y + 10);

  // Closing the page destroys its covers.
  p->Close();
  for (HWND cover : made) EXPECT_FALSE(IsWindow(cover));
}

TEST_F(PlaceTest, CoversHandThePointerToTheWindow) {
  std::shared_ptr<windowsWeb> p = openWithView(page(1));
  ASSERT_TRUE(p && p->view);
  host->frame(std::vector<platform::NativeView>{{1, {0, 0, 400, 300}, 0, {{100, 50, 60, 40}}}});
  ASSERT_EQ(p->covers.size(), 1u);
  HWND cover = p->covers[0];
  RECT r{};
  GetWindowRect(cover, &r);
  POINT at{r.left + 20, r.top + 10};
  ASSERT_TRUE(SetCursorPos(at.x, at.y));
  // The system has to see the cover under the cursor before the clicks are sent, or they could go
  // to another window.
  ASSERT_TRUE(pumpUntil([&] {
    POINT now{};
    GetCursorPos(&now);
    return WindowFromPoint(now) == cover;
  }));
  EXPECT_TRUE(host->pointerOverCover());
  // Moving the cursor onto the cover has already sent messages on; they are dropped before the
  // clicks.
  frameWindow::received.clear();
  INPUT clicks[2] = {};
  clicks[0].type = clicks[1].type = INPUT_MOUSE;
  clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ASSERT_EQ(SendInput(2, clicks, sizeof(INPUT)), 2u);
  auto buttons = [] {
    std::vector<MSG> out;
    for (const MSG& m : frameWindow::received) {
      if (m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONUP) out.push_back(m);
    }
    return out;
  };
  ASSERT_TRUE(pumpUntil([&] { return buttons().size() >= 2; }));
  std::vector<MSG> got = buttons();
  EXPECT_EQ(got[0].message, UINT(WM_LBUTTONDOWN));
  EXPECT_EQ(got[1].message, UINT(WM_LBUTTONUP));
  // The click is at 20, 10 within the cover. The frame must receive it as 120, 60, its own client
  // coordinates, because the cover stands at 100, 50.
  POINT client = at;
  ScreenToClient(parent, &client);
  for (const MSG& m : got) {
    EXPECT_EQ(GET_X_LPARAM(m.lParam), client.x);
    EXPECT_EQ(GET_Y_LPARAM(m.lParam), client.y);
  }
  // A wheel turn goes on unchanged (it carries screen coordinates).
  frameWindow::received.clear();
  SendMessageW(cover, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(at.x, at.y));
  // Handles anything still queued, so that the count of one also shows that the wheel turn was not
  // passed on twice.
  pumpPending();
  ASSERT_EQ(frameWindow::received.size(), 1u);
  EXPECT_EQ(frameWindow::received[0].message, UINT(WM_MOUSEWHEEL));
  EXPECT_EQ(frameWindow::received[0].wParam, MAKEWPARAM(0, WHEEL_DELTA));
  EXPECT_EQ(frameWindow::received[0].lParam, MAKELPARAM(at.x, at.y));
  // Away from the cover the pointer is not over one.
  SetCursorPos(r.right + 50, r.bottom + 50);
  ASSERT_TRUE(pumpUntil([&] { return !host->pointerOverCover(); }));
}

// ---- A framework window hosting a page ----

// Wine 8 deadlocks in its X11 driver when a child window of a Direct3D
// window is moved, sized or shaped with a redraw (the calls above, on a
// plain window, are made for real): here the page window's placement and
// region are recorded, not made.
struct pageWindowCalls {
  static inline std::vector<RECT> placed;
  static inline int regions = 0;
  // The class name tells page windows from the rest, so the frame and the covers are still placed
  // for real.
  static bool isPage(HWND h) {
    wchar_t name[64] = {};
    GetClassNameW(h, name, 64);
    return wcscmp(name, kWebHostClass) == 0;
  }
  static BOOL WINAPI setWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
    if (!isPage(h)) return ::SetWindowPos(h, after, x, y, cx, cy, flags);
    placed.push_back(RECT{x, y, x + cx, y + cy});
    return TRUE;
  }
  static int WINAPI setWindowRgn(HWND h, HRGN region, BOOL redraw) {
    if (!isPage(h)) return ::SetWindowRgn(h, region, redraw);
    ++regions;
    // The real call would hand the region to the system; here nobody else takes it, so it must be
    // deleted or each placement would leak one.
    DeleteObject(region);
    return 1;
  }
};

TEST(WebWindowTest, AFrameworkWindowHostsAPage) {
  control().clearLog();
  // Replaced before the backend runs, since the first placement already happens inside the run.
  auto savedPos = ReplaceProcedure(procs::SetWindowPos, &pageWindowCalls::setWindowPos);
  auto savedRgn = ReplaceProcedure(procs::SetWindowRgn, &pageWindowCalls::setWindowRgn);
  std::vector<platform::PointerEvent> pointer;
  // The view, page and web host are declared outside the run, so they can be examined after the
  // window and its host are gone.
  std::shared_ptr<platform::WebView> view;
  std::shared_ptr<windowsWeb> page;
  auto web = std::make_shared<platform::WebHost>();
  float pageScale = 1;
  support::Status run = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c;
    c.Title = "web page";
    c.Class = "NodraWebTest";
    c.Width = 480;
    c.Height = 320;
    c.HasOrigin = true;
    c.Origin = {40, 40};
    c.Web = web;
    c.NativeViews = {{1, {20, 20, 300, 200}, 0, {{40, 40, 50, 30}}}};
    c.OnPointer = [&](const platform::PointerEvent& e) -> support::Result<platform::Frame> {
      pointer.push_back(e);
      return platform::Frame{};
    };
    bool readied = false;
    web->Ready = [&] {
      readied = true;
      WebViewConfig p;
      p.ID = 1;
      auto opened = web->Open(p);
      EXPECT_TRUE(opened.has_value()) << opened.error().Message();
      if (opened) view = *opened;
    };
    ASSIGN_OR_RETURN(std::shared_ptr<platform::Window> w, app.OpenWindow(c));
    std::shared_ptr<windowState> s = static_cast<nativeWindow&>(*w).state();
    HWND hwnd = s->window.load();
    EXPECT_FALSE(readied);  // posted, never inside OpenWindow
    EXPECT_TRUE(pumpUntil([&] { return readied; }));
    page = std::dynamic_pointer_cast<windowsWeb>(view);
    EXPECT_TRUE(page);
    // Leaves the run after the failed expectation instead of using a null page below.
    if (!page) return support::Ok();
    // The first native views place the page once it is attached.
    EXPECT_TRUE(pumpUntil([&] { return page->shown; }));
    EXPECT_EQ(page->covers.size(), 1u);
    // A frame's views move it.
    platform::Frame f;
    f.NativeViews =
        std::vector<platform::NativeView>{{1, {30, 20, 300, 200}, 0, {{40, 40, 50, 30}}}};
    EXPECT_TRUE(s->applyHandlerFrame(f).has_value());
    // Kept outside the run as well, because the final checks need the scale when the window no
    // longer exists.
    const float sc = pageScale = s->scale;
    EXPECT_EQ(page->device.Left, platform::devicePixel(30, sc));

    // The window moves: its covers follow through WM_MOVE.
    HWND cover = page->covers.empty() ? nullptr : page->covers[0];
    RECT before{}, after{};
    GetWindowRect(cover, &before);
    SetWindowPos(hwnd, nullptr, 140, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(pumpUntil([&] {
      GetWindowRect(cover, &after);
      return after.left != before.left;
    }));
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    // The frame moved the view from 20 to 30 but left its cover rectangle at 40, so the cover
    // depends on the window's corner alone.
    EXPECT_EQ(after.left, origin.x + platform::devicePixel(40, sc));

    // A click on the cover reaches the page of the window at the same point.
    POINT at{after.left + 5, after.top + 5};
    SetCursorPos(at.x, at.y);
    EXPECT_TRUE(pumpUntil([&] { return s->web->pointerOverCover(); }));
    // Drops the events of the cursor's move; further moves may still come, which is why just
    // presses and releases are counted.
    pointer.clear();
    INPUT clicks[2] = {};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, clicks, sizeof(INPUT));
    auto pressed = [&] {
      return std::count_if(pointer.begin(), pointer.end(), [](const platform::PointerEvent& e) {
        return e.Kind == gfx::PointerEventKind::kDown || e.Kind == gfx::PointerEventKind::kUp;
      });
    };
    EXPECT_TRUE(pumpUntil([&] { return pressed() >= 2; }));
    for (const platform::PointerEvent& e : pointer) {
      if (e.Kind != gfx::PointerEventKind::kDown && e.Kind != gfx::PointerEventKind::kUp) continue;
      // The event's position is the client offset in device pixels divided by the scale: at scale
      // 2, a point 90 pixels from the corner is reported as 45.
      EXPECT_EQ(e.X, float(at.x - origin.x) / sc);
      EXPECT_EQ(e.Y, float(at.y - origin.y) / sc);
    }
    w->Close();
    return support::Ok();
  });
  ReplaceProcedure(procs::SetWindowPos, savedPos);
  ReplaceProcedure(procs::SetWindowRgn, savedRgn);
  ASSERT_TRUE(run.has_value()) << run.error().Message();
  // Placed at the first views once attached, then at the frame's.
  const float sc = pageScale;
  ASSERT_GE(pageWindowCalls::placed.size(), 2u);
  // The far edges are rounded on their own, 20 + 300 = 320 and 20 + 200 = 220, so the width passed
  // must be the difference of two rounded edges. At scale 1.25 the page runs from 25 to 400.
  EXPECT_TRUE(pageWindowCalls::placed.front() ==
              (RECT{platform::devicePixel(20, sc), platform::devicePixel(20, sc),
                    platform::devicePixel(320, sc), platform::devicePixel(220, sc)}));
  EXPECT_TRUE(pageWindowCalls::placed.back() ==
              (RECT{platform::devicePixel(30, sc), platform::devicePixel(20, sc),
                    platform::devicePixel(330, sc), platform::devicePixel(220, sc)}));
  // Each placement of the page window comes with exactly one region.
  EXPECT_EQ(pageWindowCalls::regions, int(pageWindowCalls::placed.size()));
  // The window's end closed the page and its controller.
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->closed);
  EXPECT_FALSE(page->window);
  EXPECT_FALSE(page->CanGoBack());
  EXPECT_FALSE(linesWith("close").empty()) << standinLog();
  // The application's web object outlives the window; an Open after the end must be answered with
  // the plain unavailable error, not reach the host that is gone.
  auto after = web->Open(WebViewConfig{});
  ASSERT_FALSE(after.has_value());
  EXPECT_TRUE(after.error().SameAs(platform::kErrWebUnavailable));
}

}  // namespace
}  // namespace nodra::windows

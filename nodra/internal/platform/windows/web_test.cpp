// Web pages against the stand-in runtime (webview2_standin/): the runtime
// found through the registry and started through its entry point, shared
// environments, the application scheme's answers and the downloads. The
// stand-in is installed once for the program under a temporary root, with
// the stable channel's value in HKEY_CURRENT_USER (32-bit view), both
// removed at the end. Every wait is bounded (5 s).
#include "nodra/internal/platform/windows/web.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "nodra/internal/diag/diag.h"
#include "nodra/internal/platform/windows/web_testutil.h"
#include "nodra/internal/platform/windows/window.h"
#include "support/testutil/tempdir.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::windows {
namespace {

// The stand-in for the whole program.
struct standinInstall : ::testing::Environment {
  void SetUp() override {
    // The assertion is fatal, so googletest does not go on to run tests against a runtime that is
    // not there.
    support::Status s = standinRuntime::setUp();
    ASSERT_TRUE(s.has_value()) << s.error().Message();
  }
  void TearDown() override { standinRuntime::tearDown(); }
};
// Registered while statics are initialized, before the tests start. Googletest owns the object and
// deletes it.
const auto* const kInstall = ::testing::AddGlobalTestEnvironment(new standinInstall);

struct WebTest : ::testing::Test {
  // The log belongs to the whole program, so each test starts by dropping the lines of the one
  // before.
  void SetUp() override { control().clearLog(); }
  // Environments are shared by folder for the life of the process, so a test takes folders of its
  // own to get a new creation.
  support::testutil::TempDir temp;
  std::string folder(std::string_view name) { return temp.File(name); }
};

// ---- Declarations and small pieces ----

template <class M>
int slotOf(M method) {
  // A pointer to a member function is two words here, and for a virtual one the first encodes its
  // place in the table. With 8-byte pointers a value of 25 gives (25 - 1) / 8 = slot 3.
  struct {
    uintptr_t ptr, adj;
  } raw;
  // Stops the build where member pointers have another size and the decoding below would read the
  // wrong bytes.
  static_assert(sizeof(method) == sizeof(raw));
  memcpy(&raw, &method, sizeof raw);
  return int((raw.ptr - 1) / sizeof(void*));  // a virtual member: 1 + its byte offset
}

// Calls go by position in the function table, so a method declared in the wrong place would run a
// different function of the runtime. The rows are compared with kWebView2Slots one by one, so both
// lists must keep the same order.
TEST(WebDeclarationsTest, EveryCalledMethodSitsInItsSlot) {
  struct {
    const char* interfaceName;
    const char* method;
    int slot;
  } declared[] = {
#define NODRA_SLOT(i, m) {#i, #m, slotOf(&i::m)}
      NODRA_SLOT(ICoreWebView2Environment, CreateWebResourceResponse),
      NODRA_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request),
      NODRA_SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response),
      NODRA_SLOT(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral),
      NODRA_SLOT(ICoreWebView2WebResourceRequest, get_Uri),
      NODRA_SLOT(ICoreWebView2WebResourceRequest, get_Headers),
      NODRA_SLOT(ICoreWebView2HttpRequestHeaders, GetHeader),
      NODRA_SLOT(ICoreWebView2Deferral, Complete),
      NODRA_SLOT(ICoreWebView2_4, add_DownloadStarting),
      NODRA_SLOT(ICoreWebView2DownloadStartingEventArgs, get_DownloadOperation),
      NODRA_SLOT(ICoreWebView2DownloadStartingEventArgs, put_Cancel),
      NODRA_SLOT(ICoreWebView2DownloadStartingEventArgs, get_ResultFilePath),
      NODRA_SLOT(ICoreWebView2DownloadStartingEventArgs, put_ResultFilePath),
      NODRA_SLOT(ICoreWebView2DownloadStartingEventArgs, put_Handled),
      NODRA_SLOT(ICoreWebView2DownloadOperation, add_StateChanged),
      NODRA_SLOT(ICoreWebView2DownloadOperation, remove_StateChanged),
      NODRA_SLOT(ICoreWebView2DownloadOperation, get_Uri),
      NODRA_SLOT(ICoreWebView2DownloadOperation, get_State),
      NODRA_SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller),
      NODRA_SLOT(ICoreWebView2Environment10, CreateCoreWebView2ControllerOptions),
      NODRA_SLOT(ICoreWebView2Environment10, CreateCoreWebView2ControllerWithOptions),
      NODRA_SLOT(ICoreWebView2ControllerOptions, put_ProfileName),
      NODRA_SLOT(ICoreWebView2ControllerOptions, put_IsInPrivateModeEnabled),
      NODRA_SLOT(ICoreWebView2Controller, put_IsVisible),
      NODRA_SLOT(ICoreWebView2Controller, put_Bounds),
      NODRA_SLOT(ICoreWebView2Controller, MoveFocus),
      NODRA_SLOT(ICoreWebView2Controller, Close),
      NODRA_SLOT(ICoreWebView2Controller, get_CoreWebView2),
      NODRA_SLOT(ICoreWebView2Settings2, get_UserAgent),
      NODRA_SLOT(ICoreWebView2Settings2, put_UserAgent),
      NODRA_SLOT(ICoreWebView2, get_Settings),
      NODRA_SLOT(ICoreWebView2, get_Source),
      NODRA_SLOT(ICoreWebView2, Navigate),
      NODRA_SLOT(ICoreWebView2, NavigateToString),
      NODRA_SLOT(ICoreWebView2, add_NavigationStarting),
      NODRA_SLOT(ICoreWebView2, add_ContentLoading),
      NODRA_SLOT(ICoreWebView2, add_NavigationCompleted),
      NODRA_SLOT(ICoreWebView2, add_FrameNavigationStarting),
      NODRA_SLOT(ICoreWebView2, add_ProcessFailed),
      NODRA_SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated),
      NODRA_SLOT(ICoreWebView2, ExecuteScript),
      NODRA_SLOT(ICoreWebView2, Reload),
      NODRA_SLOT(ICoreWebView2, PostWebMessageAsString),
      NODRA_SLOT(ICoreWebView2, add_WebMessageReceived),
      NODRA_SLOT(ICoreWebView2, get_CanGoBack),
      NODRA_SLOT(ICoreWebView2, get_CanGoForward),
      NODRA_SLOT(ICoreWebView2, GoBack),
      NODRA_SLOT(ICoreWebView2, GoForward),
      NODRA_SLOT(ICoreWebView2, add_NewWindowRequested),
      NODRA_SLOT(ICoreWebView2, get_DocumentTitle),
      NODRA_SLOT(ICoreWebView2, add_WebResourceRequested),
      NODRA_SLOT(ICoreWebView2, AddWebResourceRequestedFilter),
      NODRA_SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri),
      NODRA_SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated),
      NODRA_SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected),
      NODRA_SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel),
      NODRA_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess),
      NODRA_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus),
      NODRA_SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind),
      NODRA_SLOT(ICoreWebView2ProcessFailedEventArgs2, get_Reason),
      NODRA_SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri),
      NODRA_SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled),
      NODRA_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source),
      NODRA_SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString),
      {"handler", "Invoke",
       slotOf(&ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::Invoke)},
#undef NODRA_SLOT
  };
  // Fatal on a mismatch, because the loop uses one index for both arrays.
  ASSERT_EQ(std::size(declared), std::size(kWebView2Slots));
  for (size_t i = 0; i < std::size(declared); ++i) {
    EXPECT_STREQ(declared[i].interfaceName, kWebView2Slots[i].interfaceName);
    EXPECT_STREQ(declared[i].method, kWebView2Slots[i].method);
    EXPECT_EQ(declared[i].slot, kWebView2Slots[i].slot) << declared[i].method;
  }
  // The other handlers put Invoke in the same slot.
  EXPECT_EQ(slotOf(&ICoreWebView2DownloadStartingEventHandler::Invoke), 3);
  // IUnknown's three methods take slots 0 to 2, so the next is 3, where handlerTable has its
  // Invoke.
  EXPECT_EQ(slotOf(&ICoreWebView2StateChangedEventHandler::Invoke), 3);
  EXPECT_EQ(slotOf(&ICoreWebView2WebResourceRequestedEventHandler::Invoke), 3);
  EXPECT_EQ(slotOf(&ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::Invoke), 3);
  EXPECT_EQ(slotOf(&ICoreWebView2NavigationStartingEventHandler::Invoke), 3);
  EXPECT_EQ(slotOf(&ICoreWebView2WebMessageReceivedEventHandler::Invoke), 3);
  // This method and the two below are not among the called ones above. Their slots show that
  // nothing declared before them was left out, since each gap would lower the number by one.
  EXPECT_EQ(slotOf(&ICoreWebView2Environment10::CreateCoreWebView2CompositionControllerWithOptions),
            22);
  EXPECT_EQ(slotOf(&ICoreWebView2ProcessFailedEventArgs2::get_FrameInfosForFailedProcess), 7);
  EXPECT_EQ(slotOf(&ICoreWebView2::remove_WindowCloseRequested), 60);
}

TEST_F(WebTest, HandlersStringsVariablesAndLocks) {
  std::vector<std::pair<uintptr_t, uintptr_t>> calls;
  // Returns S_FALSE and not S_OK, so the test can tell a passed-on result from the default of a
  // handler without a function.
  comHandler* h = newHandler([&](uintptr_t a, uintptr_t b) -> uintptr_t {
    calls.push_back({a, b});
    return uintptr_t(S_FALSE);
  });
  // Works because the first word of a comHandler points to its function table, as in a COM object.
  auto* unknown = reinterpret_cast<IUnknown*>(h);
  // Full ids as COM sends them, although the handler looks at just the first field of each.
  const GUID refused[] = {
      {0x00000003, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}},
      {0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}},
      {0xECC8691B, 0xC1DB, 0x4DC0, {0x85, 0x5E, 0x65, 0xF6, 0xC5, 0x51, 0xAF, 0x49}}};
  for (const GUID& iid : refused) {
    // Starts out non-null, so the null seen afterwards proves that the refusal cleared it.
    void* out = h;
    EXPECT_EQ(unknown->QueryInterface(iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  void* out = nullptr;
  // An id that is not refused gets the very same object back, whatever interface it names.
  EXPECT_EQ(unknown->QueryInterface(__uuidof(ICoreWebView2StateChangedEventHandler), &out), S_OK);
  EXPECT_EQ(out, h);
  // Both report 1, as the count plays no part in the handler's life.
  EXPECT_EQ(unknown->AddRef(), 1u);
  EXPECT_EQ(unknown->Release(), 1u);
  // The arguments are small numbers dressed as pointers. They are passed on and not followed, and
  // come out as 7 and 9.
  EXPECT_EQ(
      handlerAs<ICoreWebView2StateChangedEventHandler>(h)->Invoke(
          reinterpret_cast<ICoreWebView2DownloadOperation*>(7), reinterpret_cast<IUnknown*>(9)),
      S_FALSE);
  EXPECT_EQ(calls, (std::vector<std::pair<uintptr_t, uintptr_t>>{{7, 9}}));

  // The two UTF-8 bytes of the accented letter become one UTF-16 unit.
  EXPECT_EQ(wide("caf\xc3\xa9"), L"caf\u00e9");
  // The length is given because the text would otherwise end at its NUL. With the NUL inside, the
  // conversion fails and wide returns an empty string.
  EXPECT_EQ(wide(std::string("a\0b", 3)), L"");
  EXPECT_EQ(wideString(nullptr), "");
  // Has to come from this allocator, since wideString frees it with CoTaskMemFree. Eight units
  // leave room for four letters and the terminator.
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(8 * sizeof(wchar_t)));
  wcscpy(copy, L"t\u00e9xt");
  EXPECT_EQ(wideString(copy), "t\xc3\xa9xt");

  ASSERT_TRUE(setProcessVariable("NODRA_WEB_TEST", "v 1", true).has_value());
  EXPECT_EQ(processVariable("NODRA_WEB_TEST"), (std::pair<std::string, bool>{"v 1", true}));
  // With the flag false the variable is removed, so the next read must report it absent and not
  // empty.
  ASSERT_TRUE(setProcessVariable("NODRA_WEB_TEST", "", false).has_value());
  EXPECT_FALSE(processVariable("NODRA_WEB_TEST").second);

  // A running browser holds its folder's lockfile exclusively (error 32).
  std::string data = folder("held");
  fs::create_directories(fs::path(support::PathFromUtf8(data)) / "EBWebView");
  // The open fails here too, but not with a sharing violation, so the folder counts as free.
  EXPECT_FALSE(browserHolds(data));  // no lockfile
  std::wstring lock = (support::PathFromUtf8(data) / "EBWebView" / "lockfile").wstring();
  // The share mode of 0 plays the running browser: no second handle can be opened while this one
  // is.
  HANDLE file = CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(browserHolds(data));
  CloseHandle(file);
  // Once the handle is closed the file itself remains, which shows that the lock matters and not
  // the file's presence.
  EXPECT_FALSE(browserHolds(data));
}

// ---- Finding the runtime ----

TEST_F(WebTest, ChannelsAndRootsInOrderOverAReader) {
  // A second install with another version, so that a wrong choice shows in the version found.
  fs::path beta = standinRuntime::root / "119.0.2151.58";
  standinRuntime::install("119.0.2151.58");
  // A folder that exists but holds no library, as a removed install would leave it.
  fs::path missing = standinRuntime::root / "no-library";
  fs::create_directories(missing);
  std::vector<std::string> reads;
  auto reader = [&](HKEY root, const std::wstring& key,
                    const std::wstring& value) -> std::pair<std::string, bool> {
    // The channel id is the last part of the registry key, so the path class can split it off.
    std::string channel = support::PathToUtf8(fs::path(key).filename());
    std::string where = root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU";
    reads.push_back(where + " " + channel);
    EXPECT_EQ(value, L"EBWebView");
    if (channel == "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}" && where == "HKLM") {
      return {support::PathToUtf8(missing), true};  // no library there: skipped
    }
    if (channel == "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}" && where == "HKCU") {
      return {support::PathToUtf8(standinRuntime::root / kVersion), true};
    }
    // Must not be reached. If the search went through all channels of one root first, this beta
    // would be found before the user's stable install.
    if (channel == "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}" && where == "HKLM") {
      return {support::PathToUtf8(beta), true};
    }
    return {"", false};
  };
  support::Result<webViewRuntime> found = webViewInstall(reader);
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_EQ(found->version, kVersion);
  EXPECT_EQ(fs::path(support::PathFromUtf8(found->library)),
            standinRuntime::root / kVersion / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
  // Exactly two reads: the first has no library, the second fits, and the search ends there.
  EXPECT_EQ(reads, (std::vector<std::string>{"HKLM {F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
                                             "HKCU {F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"}));

  reads.clear();
  // Finds nothing anywhere, which forces the search through its whole list.
  auto none = [&](HKEY, const std::wstring&, const std::wstring&) {
    reads.push_back("read");
    return std::pair<std::string, bool>{"", false};
  };
  support::Result<webViewRuntime> absent = webViewInstall(none);
  ASSERT_FALSE(absent.has_value());
  EXPECT_TRUE(absent.error().SameAs(kErrWebViewNotInstalled));
  EXPECT_EQ(reads.size(), 8u);  // four channels, two roots each
  // The architecture is tested before the registry, so the error names it and does not claim that
  // the runtime is not installed.
  support::Result<webViewRuntime> other = webViewInstall(none, "riscv64");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().Message(), "windows: WebView2 does not run on riscv64");
}

// Goes through the registry itself and not a reader made for the test, down to the value that the
// program-wide setup wrote.
TEST_F(WebTest, TheRealRegistryFindsTheInstall) {
  support::Result<webViewRuntime> found = webViewInstall();
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_EQ(found->version, kVersion);
  EXPECT_EQ(
      registryString(HKEY_CURRENT_USER, kStableKey, L"EBWebView"),
      (std::pair<std::string, bool>{support::PathToUtf8(standinRuntime::root / kVersion), true}));
  EXPECT_FALSE(registryString(HKEY_CURRENT_USER, kStableKey, L"absent").second);
  EXPECT_FALSE(registryString(HKEY_CURRENT_USER, L"Software\\Nodra\\NoSuchKey", L"x").second);
  // Only REG_SZ is read.
  HKEY key = nullptr;
  // Opened in the same 32-bit view that registryString reads. In another view the value would
  // merely be absent and the last check would pass for the wrong reason.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kStableKey, 0, KEY_WRITE | KEY_WOW64_32KEY, &key),
            ERROR_SUCCESS);
  DWORD number = 7;
  // Four bytes are enough for the size test in registryString, so it is the type that gets this
  // value refused.
  RegSetValueExW(key, L"number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
  RegCloseKey(key);
  EXPECT_FALSE(registryString(HKEY_CURRENT_USER, kStableKey, L"number").second);
}

// ---- Environments ----

TEST_F(WebTest, TwoPagesShareOneCreation) {
  delivery a, b, c;
  std::string data = folder("shared");
  auto first = withEnvironment(data, "", a.ready());
  // Same folder and no proxy while the first creation is still pending, so this page joins it.
  auto second = withEnvironment(data, "", b.ready());
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(*first, *second);
  // The completion comes through the message loop, so nobody has been told before messages are
  // pumped.
  EXPECT_EQ(a.calls + b.calls, 0);  // never inside the call
  ASSERT_TRUE(pumpUntil([&] { return a.calls == 1 && b.calls == 1; }));
  EXPECT_NE(a.object, 0u);
  EXPECT_EQ(a.object, b.object);
  EXPECT_FALSE(a.failed);
  std::string log = standinLog();
  // One line in the log means that the entry point was called once for both pages.
  EXPECT_EQ(count(log, "create "), 1u) << log;
  // Without a proxy the arguments variable is not touched, so the runtime saw it unset.
  EXPECT_NE(log.find("create a=1 b=0 folder=" + data + " args=(unset) options=null"),
            std::string::npos)
      << log;
  // The environment exists by now, so this page is told inside the call and no pumping is needed.
  auto third = withEnvironment(data, "", c.ready());
  EXPECT_EQ(c.calls, 1);  // at once
  EXPECT_EQ(c.object, a.object);
}

TEST_F(WebTest, AProxySetsTheVariableOnlyDuringTheEntryCall) {
  std::string data = folder("proxied");
  // Proxy1 is held by a running browser.
  fs::path held = support::PathFromUtf8(platform::proxyFolder(data, 1)) / "EBWebView";
  fs::create_directories(held);
  // Opened without sharing, so browserHolds says yes for the first proxy folder.
  HANDLE lock = CreateFileW((held / "lockfile").wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);

  ASSERT_TRUE(setProcessVariable(kBrowserArgumentsVariable, "", false).has_value());
  delivery a, b;
  auto p = withEnvironment(data, "127.0.0.1:1080", a.ready());
  ASSERT_TRUE(p.has_value());
  // Slot 1 is held by the lockfile above, which leaves 2 as the first free one.
  EXPECT_EQ((*p)->slot, 2);
  // Read after the call, while the log below shows what the runtime saw during it. Together they
  // prove that the variable was set for the entry call alone.
  EXPECT_FALSE(processVariable(kBrowserArgumentsVariable).second);  // unset again
  std::string log = standinLog();
  EXPECT_NE(log.find("folder=" + platform::proxyFolder(data, 2) + " args=" +
                     platform::proxyBrowserArguments("", "127.0.0.1:1080") + " options=null"),
            std::string::npos)
      << log;

  ASSERT_TRUE(setProcessVariable(kBrowserArgumentsVariable, "--existing", true).has_value());
  auto q = withEnvironment(data, "[::1]:1081", b.ready());
  ASSERT_TRUE(q.has_value());
  // Slot 1 is still locked and 2 belongs to the first proxy, so a different proxy gets 3.
  EXPECT_EQ((*q)->slot, 3);
  // The earlier value is back without the proxy's part, although the runtime was given both.
  EXPECT_EQ(processVariable(kBrowserArgumentsVariable),
            (std::pair<std::string, bool>{"--existing", true}));
  log = standinLog();
  EXPECT_NE(log.find("args=--existing --proxy-server=socks5://[::1]:1081 "), std::string::npos)
      << log;
  // Removed so that later tests in this process start without it.
  ASSERT_TRUE(setProcessVariable(kBrowserArgumentsVariable, "", false).has_value());
  // Both creations finish before the pages leave; leaving during a creation has a test of its own.
  ASSERT_TRUE(pumpUntil([&] { return a.calls == 1 && b.calls == 1; }));
  (*p)->leave();
  (*q)->leave();
  CloseHandle(lock);

  delivery c;
  // A proxy text that would add a further browser argument is refused through the return value.
  // Nothing is started, so the ready function is not called.
  auto refused = withEnvironment(data, "1.2.3.4:1080\" --remote-debugging-port=9", c.ready());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(c.calls, 0);
}

TEST_F(WebTest, FailuresReachEveryPageOfTheEnvironment) {
  delivery a, b, c;
  // The first code is the result of the entry call itself, the second the one its completion would
  // deliver.
  control().failNextCreation(E_FAIL, S_OK);
  auto started = withEnvironment(folder("refused"), "", a.ready());
  // startEnvironment reports the refused start on the spot, so no messages need pumping.
  EXPECT_EQ(a.calls, 1);  // before withEnvironment returned
  ASSERT_TRUE(a.failed);
  EXPECT_EQ(a.failed->Message(), "windows: start the WebView2 environment: HRESULT 0x80004005");

  // Here the entry call succeeds and the completion brings the failure, so the message says
  // "create" where the first one said "start".
  control().failNextCreation(S_OK, E_ACCESSDENIED);
  auto failed = withEnvironment(folder("failed"), "", b.ready());
  ASSERT_TRUE(pumpUntil([&] { return b.calls == 1; }));
  ASSERT_TRUE(b.failed);
  EXPECT_EQ(b.failed->Message(), "windows: create the WebView2 environment: HRESULT 0x80070005");
  // The same folder again: the stored failure is handed out at once and no new creation is tried.
  withEnvironment(folder("failed"), "", c.ready()).value();
  EXPECT_EQ(c.calls, 1);
  ASSERT_TRUE(c.failed);
  EXPECT_TRUE(c.failed->SameAs(*b.failed));
  // One creation for each of the two folders; the third page added none.
  EXPECT_EQ(count(standinLog(), "create "), 2u);
}

TEST_F(WebTest, ALateEnvironmentOfALeftProxyIsReleased) {
  // Environments of earlier tests may still be alive in the process-wide registry, so the end is
  // compared with this count and not with zero.
  int alive = control().environmentsAlive();
  // Holds the completion back so that the page is sure to leave while its environment is still
  // being created.
  control().holdCompletions(TRUE);
  delivery a;
  auto p = withEnvironment(folder("late"), "127.0.0.1:1080", a.ready());
  ASSERT_TRUE(p.has_value());
  (*p)->leave();
  control().holdCompletions(FALSE);
  ASSERT_TRUE(pumpUntil([&] { return a.calls == 1; }));
  // The page is still told, but with no object, as its environment was given up.
  EXPECT_EQ(a.object, 0u);
  // The count is back at the start, so the reference taken in the completion was returned.
  EXPECT_EQ(control().environmentsAlive(), alive);
  EXPECT_EQ(count(standinLog(), " released"), 1u) << standinLog();
}

// ---- The application scheme ----

// A page on a created environment, with a page window that delivers held
// answers as the page host's window procedure does.
struct SchemeTest : WebTest {
  static LRESULT CALLBACK pageProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == wmAppWebAnswer) {
      // The number that hold posted arrives as wparam, and this runs on the test's own thread
      // while it pumps messages.
      answerSchemeRequest(wparam);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  void SetUp() override {
    WebTest::SetUp();
    WNDCLASSEXW wc{sizeof(wc)};
    wc.lpfnWndProc = pageProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"NodraWebTestPage";
    // Repeated for each test of the fixture. Once the class exists the call fails and the first
    // registration stays in use, so the result is not looked at.
    RegisterClassExW(&wc);
    page = std::make_shared<windowsWeb>();
    // A message-only window: it is not shown, yet receives posted messages, which is what the held
    // answers need.
    page->window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   wc.hInstance, nullptr);
    ASSERT_NE(page->window, nullptr);
    delivery d;
    auto e = withEnvironment(folder("scheme"), "", d.ready());
    ASSERT_TRUE(e.has_value());
    page->environment = *e;
    ASSERT_TRUE(pumpUntil([&] { return d.calls == 1; }));
    environment = reinterpret_cast<ICoreWebView2Environment*>(d.object);
    scheme->Name = "app";
    page->config.Scheme = scheme;
    // Drops the lines of the creation, so that the tests can compare the whole log.
    control().clearLog();
  }
  void TearDown() override {
    // The held answers live in a map of the whole process. What a test leaves there would be
    // counted by the next one, and it has to go while the page's address is still its own.
    releaseAnswers(*page);
    DestroyWindow(page->window);
  }
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> request(const std::string& uri,
                                                             const wchar_t* origin = nullptr) {
    return ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::Adopt(
        control().makeRequest(wide(uri).c_str(), origin));
  }
  std::shared_ptr<platform::WebScheme> scheme = std::make_shared<platform::WebScheme>();
  std::shared_ptr<windowsWeb> page;
  ICoreWebView2Environment* environment = nullptr;
};

const std::string kIndex = "https://mfzxgzluom.app.nodra.invalid/index.html";

TEST_F(SchemeTest, AnsweredAtOnce) {
  std::vector<std::string> served;
  // Has content for both paths but calls just index.html found, to separate the body from the
  // status.
  scheme->Serve = [&](const std::string& path) {
    served.push_back(path);
    return platform::WebContent{"text/html", {'<', 'p', '>'}, path == "index.html"};
  };
  // The Origin sent equals the page's own, so the answer names it in Access-Control-Allow-Origin.
  serve(*page, environment, request(kIndex, L"https://mfzxgzluom.app.nodra.invalid").Get());
  serve(*page, environment, request("https://mfzxgzluom.app.nodra.invalid/gone.html").Get());
  serve(*page, environment, request("https://example.org/index.html").Get());
  // The address on example.org is missing here: serve left it to the view without asking the
  // application.
  EXPECT_EQ(served, (std::vector<std::string>{"index.html", "gone.html"}));
  // Compared as a whole, so extra answers would show. The second request had no Origin and gets no
  // origin header; it is a 404, yet carries the three bytes the application gave.
  EXPECT_EQ(standinLog(),
            "response status=200 reason=OK headers=Access-Control-Allow-Origin: "
            "https://mfzxgzluom.app.nodra.invalid|Content-Length: 3|Content-Type: text/html|Vary: "
            "Origin body=<p>\n"
            "put_Response\n"
            "response status=404 reason=Not Found headers=Content-Length: 3|Content-Type: "
            "text/html body=<p>\n"
            "put_Response\n");

  // Paths that must not reach the application: 404 without asking it.
  served.clear();
  control().clearLog();
  // In encoded form: a step to the parent folder, a backslash, a NUL and a path with a drive
  // letter.
  for (std::string path : {"%2e%2e%2fsecret", "a%5cb", "%00", "C:%5cx"}) {
    serve(*page, environment, request("https://mfzxgzluom.app.nodra.invalid/" + path).Get());
  }
  EXPECT_TRUE(served.empty());
  // An empty plain-text body marks these as serve's own 404, unlike the one above with the
  // application's content. There must be one for each path.
  EXPECT_EQ(count(standinLog(),
                  "response status=404 reason=Not Found headers=Content-Length: "
                  "0|Content-Type: text/plain body=\n"),
            4u)
      << standinLog();
  // A foreign origin gets no default origin header.
  control().clearLog();
  serve(*page, environment, request(kIndex, L"https://example.org").Get());
  EXPECT_EQ(standinLog().find("Access-Control"), std::string::npos) << standinLog();
}

TEST_F(SchemeTest, HeldAnswersArriveOnceFromAnyThread) {
  std::vector<platform::WebAnswerFunc> answers;
  // Keeps the answer functions, so the test decides when and on which thread each request is
  // answered.
  scheme->ServeAsync = [&](const platform::WebRequest& r, platform::WebAnswerFunc answer) {
    EXPECT_EQ(r.Path, "index.html");
    answers.push_back(std::move(answer));
  };
  serve(*page, environment, request(kIndex).Get());
  ASSERT_EQ(answers.size(), 1u);
  // serve has returned with the request still open, held under its number.
  EXPECT_EQ(heldAnswers(), 1u);
  // The worker thread just stores the response and posts the number. The second call finds the
  // entry already answered, so "two" is dropped.
  std::thread([&] {
    answers[0](platform::WebResponse{0, "text/plain", {}, {'o', 'n', 'e'}});
    answers[0](platform::WebResponse{0, "text/plain", {}, {'t', 'w', 'o'}});
  }).join();
  // Pumping delivers the message to pageProc, and answerSchemeRequest then takes the entry out of
  // the map.
  ASSERT_TRUE(pumpUntil([&] { return heldAnswers() == 0; }));
  std::string log = standinLog();
  EXPECT_EQ(count(log, "response "), 1u) << log;
  // The order matters: the response is put before the deferral is completed, and the deferral is
  // released last.
  EXPECT_NE(log.find("body=one\nput_Response\ndeferral complete\ndeferral released\n"),
            std::string::npos)
      << log;

  // Released before the answer: the deferral goes unanswered, the later
  // answer is ignored.
  control().clearLog();
  serve(*page, environment, request(kIndex).Get());
  releaseAnswers(*page);
  EXPECT_EQ(heldAnswers(), 0u);
  // Its number is no longer in the map, so nothing is stored or posted.
  answers[1](platform::WebResponse{200, "text/plain", {}, {}});
  // Gives a wrongly posted message the chance to be handled before the log is checked.
  pumpPending();
  // Taken and released with no completion between them, and no response made.
  EXPECT_EQ(standinLog(), "deferral taken\ndeferral released\n");

  // A page that closed while the answer travelled: nothing is answered.
  control().clearLog();
  serve(*page, environment, request(kIndex).Get());
  answers[2](platform::WebResponse{200, "text/plain", {}, {}});
  // Set after the answer was posted but before it is delivered. The entry still leaves the map, so
  // nothing stays held for the closed page.
  page->closed = true;
  ASSERT_TRUE(pumpUntil([&] { return heldAnswers() == 0; }));
  EXPECT_EQ(standinLog(), "deferral taken\ndeferral released\n");
}

// ---- Downloads ----

struct DownloadTest : WebTest {
  void SetUp() override {
    WebTest::SetUp();
    page = std::make_shared<windowsWeb>();
    // TRUE gives a view that offers the downloads interface; a test below passes FALSE for one
    // without it.
    page->view = ComPtr<ICoreWebView2>::Adopt(control().makeView(TRUE));
    addDownloadHandler(page);
    events = diag::InstallHandler([this](const diag::Event& e) { reported.push_back(e); });
  }
  // Clears the log first, so that resultPath finds the path of this download. The returned
  // arguments are what setDownloadState needs later to finish it.
  ComPtr<ICoreWebView2DownloadStartingEventArgs> fire(const std::string& uri,
                                                      const std::string& proposed) {
    control().clearLog();
    return ComPtr<ICoreWebView2DownloadStartingEventArgs>::Adopt(
        control().fireDownload(page->view.Get(), wide(uri).c_str(), wide(proposed).c_str(), FALSE));
  }
  // The path put_ResultFilePath set, from the log.
  static std::string resultPath() {
    std::string log = standinLog();
    size_t at = log.find("download path=");
    if (at == std::string::npos) return {};
    size_t end = log.find('\n', at);
    // 14 is the length of "download path=". For a line "download path=C:\a" at position 0 the
    // newline is at 18, and 18 - 14 leaves the four characters of the path.
    return log.substr(at + 14, end - at - 14);
  }
  static void write(const std::string& path, std::string_view content) {
    // Binary, so that the bytes are written and compared without line-end changes.
    std::ofstream(support::PathFromUtf8(path), std::ios::binary) << content;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(support::PathFromUtf8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::shared_ptr<windowsWeb> page;
  std::vector<diag::Event> reported;
  // Declared after `reported` and so destroyed before it, while the vector that the handler
  // appends to still exists.
  diag::Installation events;
};

TEST_F(DownloadTest, NoneAllowedAndNoOperation) {
  // The page has no download function, and without one a download is refused: marked as handled,
  // so the view shows nothing of its own, and cancelled.
  fire("https://example.org/f.zip", "C:\\x\\f.zip");
  EXPECT_EQ(standinLog(), "download handled\ndownload cancel\n");
  control().clearLog();
  ComPtr<ICoreWebView2DownloadStartingEventArgs>::Adopt(
      control().fireDownload(page->view.Get(), L"https://example.org/f.zip", L"", TRUE));
  // Without a download operation there is no address to ask about, so it is just cancelled.
  EXPECT_EQ(standinLog(), "download cancel\n");
}

TEST_F(DownloadTest, WithoutTheDownloadsInterfaceTheViewKeepsThem) {
  auto old = std::make_shared<windowsWeb>();
  old->view = ComPtr<ICoreWebView2>::Adopt(control().makeView(FALSE));
  addDownloadHandler(old);
  // The page works on without its download handler, and the one sign of it is this event.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].Level, 2);
  EXPECT_EQ(reported[0].Subsystem, "web");
  EXPECT_EQ(reported[0].Code, "download");
}

TEST_F(DownloadTest, IntoTheDownloadsFolderUnderAFreeName) {
  std::vector<std::string> asked;
  // Allows each download and notes the address that the application is shown.
  page->config.Download = [&](const std::string& url) {
    asked.push_back(url);
    return true;
  };
  auto s = std::make_shared<platform::WebScheme>();
  // Names the scheme, so that an address on its internal host can be turned back into the
  // application's own form.
  s->Name = "app";
  page->config.Scheme = s;
  std::string downloads = downloadsFolder();
  ASSERT_TRUE(platform::makeDownloadFolder(downloads).has_value());
  // This is the user's real downloads folder, so the process id keeps the name apart from other
  // files and from runs at the same time.
  std::string name = "nodra-web-test-" + std::to_string(GetCurrentProcessId());
  std::string taken = support::PathToUtf8(support::PathFromUtf8(downloads) / (name + ".zip"));
  // Occupies the proposed name, which forces the search for a free one.
  write(taken, "x");
  fire("https://mfzxgzluom.app.nodra.invalid/dl/" + name + ".zip",
       "C:\\proposed\\" + name + ".zip");
  EXPECT_EQ(asked, std::vector<std::string>{"app://assets/dl/" + name + ".zip"});
  // The number goes before the extension: "name.zip" is taken, so the result is "name (1).zip".
  EXPECT_EQ(fs::path(support::PathFromUtf8(resultPath())),
            support::PathFromUtf8(downloads) / (name + " (1).zip"));
  // A device name gets its "_".
  fire("https://example.org/x", "C:\\proposed\\con.txt");
  EXPECT_EQ(fs::path(support::PathFromUtf8(resultPath())),
            support::PathFromUtf8(downloads) / "_con.txt");
  fs::remove(support::PathFromUtf8(taken));
}

TEST_F(DownloadTest, AChosenDestinationCompletesOrIsInterrupted) {
  std::string dest = folder("chosen/out.bin");
  std::vector<std::string> asked;
  // Returns `dest` by reference to the local, so a later assignment changes where the next
  // download goes.
  page->config.DownloadDestination = [&](const std::string& url, const std::string& name) {
    asked.push_back(url + " " + name);
    return dest;
  };
  fs::create_directories(support::PathFromUtf8(folder("chosen")));
  // An older file at the destination, which a completed download has to replace.
  write(dest, "old");

  // No file name is proposed, so it comes from the address: the last part, without "?x" and with
  // "%20" turned into a space. The address itself is passed on unchanged.
  auto args = fire("https://example.org/files/report%202024.pdf?x", "");
  EXPECT_EQ(asked, std::vector<std::string>{
                       "https://example.org/files/report%202024.pdf?x report 2024.pdf"});
  // The view is sent to a temporary name, so the destination keeps its old content until the
  // download has completed.
  std::string temporary = resultPath();
  EXPECT_TRUE(fs::path(support::PathFromUtf8(temporary))
                  .filename()
                  .string()
                  .starts_with(".out.bin.nodra-download-"))
      << temporary;
  // The test writes the file itself, in the place of the browser.
  write(temporary, "new");
  control().clearLog();
  control().setDownloadState(args.Get(), COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
  EXPECT_EQ(read(dest), "new");  // replaced
  EXPECT_FALSE(fs::exists(support::PathFromUtf8(temporary)));
  // One handler was listening when the state changed, and it removed itself once the download was
  // settled.
  EXPECT_EQ(standinLog(), "download handlers=1 state=2\nremove_StateChanged\n");
  control().clearLog();
  // A repeated completion meets no handler, so the finished file is not moved a second time.
  control().setDownloadState(args.Get(), COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
  EXPECT_EQ(standinLog(), "download handlers=0 state=2\n");

  // Interrupted: the partial file goes, the destination stays.
  args = fire("https://example.org/b.bin", "C:\\x\\b.bin");
  temporary = resultPath();
  write(temporary, "part");
  control().setDownloadState(args.Get(), COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED);
  // A completion after the interruption must change nothing, as the download was already settled.
  control().setDownloadState(args.Get(), COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
  EXPECT_FALSE(fs::exists(support::PathFromUtf8(temporary)));
  // Still the content of the first download, not "part".
  EXPECT_EQ(read(dest), "new");
  // An interrupted download is not an error of the program, so no event is raised.
  EXPECT_TRUE(reported.empty());

  // A relative destination cancels.
  dest = "relative\\out.bin";
  fire("https://example.org/c.bin", "");
  EXPECT_NE(standinLog().find("download cancel"), std::string::npos) << standinLog();
}

TEST_F(DownloadTest, AFinishedFileThatCannotBeMovedIsDeletedAndReported) {
  std::string dest = folder("locked.bin");
  page->config.DownloadDestination = [&](const std::string&, const std::string&) { return dest; };
  write(dest, "kept");
  auto args = fire("https://example.org/locked.bin", "");
  std::string temporary = resultPath();
  write(temporary, "new");
  // Opened without sharing, so the destination cannot be replaced when the download completes.
  HANDLE exclusive =
      CreateFileW(support::PathFromUtf8(dest).wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  control().setDownloadState(args.Get(), COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
  // Closed before the checks, as reading the destination below would otherwise fail as well.
  CloseHandle(exclusive);
  EXPECT_FALSE(fs::exists(support::PathFromUtf8(temporary)));
  // The failed move left the old file whole, and the new content is given up with the temporary
  // file.
  EXPECT_EQ(read(dest), "kept");
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].Level, 3);
  EXPECT_EQ(reported[0].Subsystem, "web");
  EXPECT_EQ(reported[0].Code, "download");
  EXPECT_EQ(reported[0].Message, "the finished download could not be moved into place");
  ASSERT_EQ(reported[0].Attrs.size(), 1u);
  EXPECT_EQ(reported[0].Attrs[0].Key, "error");
  // The attribute carries the cause from the system, and its first word names the step that
  // failed.
  EXPECT_TRUE(reported[0].Attrs[0].Value.Text.starts_with("rename "))
      << reported[0].Attrs[0].Value.Text;
}

}  // namespace
}  // namespace nodra::windows

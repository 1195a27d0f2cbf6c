// Kavri from start to quit under Wine, as one process: the entry function
// runs on this test's main thread (its run on the headless driver's loop) over
// a fresh profile whose database points MQTT at the test broker and sync at
// the WebDAV test server, with the real Windows services of platwin, while a
// second thread plays the user and checks what each step did. Afterwards: no
// thread of the shell left, the runtime's leak counters at 0, the store
// closed, the start-up log as the program writes it, and no secret in the log
// or the data folder.
//
// The driver answers the program's credential calls from its own table, so
// the three secrets are put into Wine's Credential Manager through the
// Windows backend and handed to the driver from there. In the Credential
// Manager they stand under a service name of this run's own: other test
// programs of the same Wine prefix use the product's.
//
// Every wait is bounded. What the user thread touches of the App it touches
// on the user-interface thread (App's poster), from lambdas that capture only
// the player and copies.
#include <gtest/gtest.h>
#include <windows.h>
// After <windows.h>, whose types it uses.
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cmd/kavri/entry.h"
#include "internal/e2e/e2e.h"
#include "internal/i18n/i18n.h"
#include "internal/mqttsvc/client.h"
#include "internal/mqttsvc/testutil.h"
#include "internal/platwin/win32_windows_testutil.h"
#include "internal/store/store.h"
#include "internal/syncsvc/engine.h"
#include "internal/uiapp/app.h"
#include "internal/uiapp/settings.h"
#include "internal/webdav/webdav.h"
#include "nodra/app/driver.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/internal/platform/timer.h"
#include "nodra/internal/platform/windows/desktop.h"
#include "nodra/leaks/leaks.h"
#include "support/base64/base64.h"
#include "support/clock.h"
#include "support/format.h"
#include "support/http/testserver.h"
#include "support/netstream/testbroker.h"
#include "support/testutil/tempdir.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace kavri::endtoend {
namespace {

namespace fs = std::filesystem;
namespace ts = support::http::testserver;
using namespace std::chrono_literals;
using nodra::app::GlobalShortcut;
using nodra::gfx::Modifiers;
using nodra::platform::HeadlessWindow;
using platwin::wintest::OwnWindow;
using platwin::wintest::WaitFor;
using support::netstream::testing::BrokerInfo;
using support::netstream::testing::TestBroker;
using uiapp::App;

std::wstring Wide(std::string_view s) {
  std::u16string u = support::Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

void SetProcessEnv(const char* name, const std::string& value) {
  ASSERT_EQ(_wputenv_s(Wide(name).c_str(), Wide(value).c_str()), 0) << name;
}

// The threads of this process, through Toolhelp.
int ThreadCount() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 te{};
  te.dwSize = sizeof(te);
  int n = 0;
  const DWORD pid = GetCurrentProcessId();
  for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
    if (te.th32OwnerProcessID == pid) ++n;
  }
  CloseHandle(snap);
  return n;
}

// This process's threads other than the caller, as text: each one's
// identifier, start address and the module and offset that address lies in
// (the C runtime's threads all start in its wrapper in msvcrt.dll).
std::string OtherThreads() {
  using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<QueryThread>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE || !query) return "?";
  THREADENTRY32 te{};
  te.dwSize = sizeof(te);
  std::string out;
  for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
    if (te.th32OwnerProcessID != GetCurrentProcessId() || te.th32ThreadID == GetCurrentThreadId()) {
      continue;
    }
    void* start = nullptr;
    if (HANDLE t = OpenThread(THREAD_QUERY_INFORMATION, FALSE, te.th32ThreadID)) {
      constexpr int kStartAddress = 9;  // ThreadQuerySetWin32StartAddress
      query(t, kStartAddress, &start, sizeof(start), nullptr);
      CloseHandle(t);
    }
    HMODULE module = nullptr;
    wchar_t name[MAX_PATH] = L"?";
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(start), &module)) {
      GetModuleFileNameW(module, name, MAX_PATH);
    }
    out +=
        fmt::format(" {:x}:{:#x} ({}+{:#x})", te.th32ThreadID, reinterpret_cast<uintptr_t>(start),
                    support::Utf16ToUtf8(reinterpret_cast<const char16_t*>(name)),
                    reinterpret_cast<uintptr_t>(start) - reinterpret_cast<uintptr_t>(module));
  }
  CloseHandle(snap);
  return out;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "kve1:" and the sealed JSON of an MQTT clipboard text, as a device with the
// same key sends it.
std::string SealedText(const std::string& key_text, const std::string& msg, const std::string& id) {
  auto keys = e2e::Parse(key_text);
  EXPECT_NE(keys, nullptr);
  if (!keys) return {};
  std::string json =
      fmt::format(R"({{"msg":"{}","timestamp":{},"id":"{}"}})", msg, support::NowMillis(), id);
  return "kve1:" +
         support::base64::Encode(keys->Seal(e2e::Kind::kMQTT, json), support::base64::kStdEncoding);
}

// What the player learns of the world; read on the main thread once the run
// has returned.
struct World {
  fs::path profile;  // USERPROFILE
  fs::path data;     // APPDATA\kavri
  BrokerInfo broker;
  ts::Servers dav;
  std::string topic;
  std::string base_path;
  std::string e2e_key;
  std::vector<std::string> seeded;  // the seeded rows' texts, newest first
};

// The user: drives the running program from a thread of its own.
class Player {
 public:
  Player(nodra::app::Driver& driver, const World& world) : driver_(driver), world_(world) {}

  // BeforeBoot: the App and the client options of its MQTT wiring (the test
  // broker's CA).
  void Booting(App& a) {
    mqttsvc::Options o;
    o.ca_file = world_.broker.ca_file;
    a.mqttOptions = o;
    std::atomic_store(&posts_, a.posts());
    app_.store(&a);
  }

  void Play() {
    Steps();
    Quit();
  }

 private:
  // Says on standard error how far the run has come (the seconds since the
  // player was made), so that a slow or stuck step shows in the output.
  void step(std::string_view what) {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    std::fprintf(stderr, "%6.2f s  %.*s\n", s, static_cast<int>(what.size()), what.data());
  }

  // Runs f on the user-interface thread and waits for it; false when it was
  // not run within the bound. The App's poster (kept here: it outlives the
  // App) drops work once the App has stopped, so f never meets a gone App.
  bool ui(std::function<void()> f) {
    std::shared_ptr<uiapp::poster> posts = std::atomic_load(&posts_);
    if (!posts) return false;
    auto done = std::make_shared<std::atomic<bool>>(false);
    if (!posts->postToApplication([f = std::move(f), done] {
          f();
          done->store(true);
        })) {
      return false;
    }
    return WaitFor([&] { return done->load(); });
  }
  // Waits until cond, asked on the user-interface thread, holds.
  bool uiWait(std::function<bool(App&)> cond) {
    return WaitFor([&] {
      auto held = std::make_shared<std::atomic<bool>>(false);
      App* a = app_.load();
      return ui([a, cond, held] { held->store(cond(*a)); }) && held->load();
    });
  }
  // The App's state, read on the user-interface thread.
  template <class R>
  std::optional<R> read(std::function<R(App&)> get) {
    auto slot = std::make_shared<std::optional<R>>();
    App* a = app_.load();
    if (!ui([a, get, slot] { *slot = get(*a); })) return std::nullopt;
    return *slot;
  }
  // Selects a tray row by its identity (user-interface thread).
  static void trayRow(App& a, std::string_view id) {
    for (auto& row : a.trayMenu()) {
      if (row.ID == id && row.OnSelect) row.OnSelect();
    }
  }
  std::shared_ptr<HeadlessWindow> titled(const std::string& title) {
    for (auto& w : driver_.backend().Windows()) {
      if (w->config().Title == title) return w;
    }
    return nullptr;
  }
  static std::vector<std::string> labels(const HeadlessWindow& w) {
    std::vector<std::string> out;
    if (w.Labels()) {
      for (const auto& l : *w.Labels()) out.push_back(l.Value);
    }
    return out;
  }
  // The first page of the history, newest first (user-interface thread).
  static std::vector<store::Entry> entries(App& a) {
    auto page = a.Store->List({});
    return page ? page->entries : std::vector<store::Entry>{};
  }
  std::optional<store::Entry> row(const std::string& content) {
    auto all = read<std::vector<store::Entry>>([](App& a) { return entries(a); });
    if (!all) return std::nullopt;
    for (auto& e : *all) {
      if (e.Content == content) return e;
    }
    return std::nullopt;
  }
  std::vector<std::string> contents() {
    std::vector<std::string> out;
    auto all = read<std::vector<store::Entry>>([](App& a) { return entries(a); });
    if (all) {
      for (auto& e : *all) out.push_back(e.Content);
    }
    return out;
  }
  bool mainHidden() {
    return read<bool>([](App& a) { return a.window && a.window->Hidden(); }).value_or(false);
  }
  bool mainShown() {
    return read<bool>([](App& a) { return a.window && !a.window->Hidden(); }).value_or(false);
  }

  void copy(const std::string& text, size_t rows) {
    driver_.SetClipboardText(text);
    EXPECT_TRUE(uiWait([text, rows](App& a) {
      auto e = entries(a);
      return e.size() == rows && e[0].Content == text && !a.main.Entries.empty() &&
             a.main.Entries[0].Content == text;
    })) << text;
  }

  void Steps() {
    ASSERT_TRUE(WaitFor([&] { return app_.load() != nullptr; })) << "the program did not boot";

    step("booted");
    // The main window, its page listing the seeded rows, and the tray item.
    const std::string title = "Kavri 0.2.0";
    ASSERT_TRUE(uiWait([this, title](App& a) {
      auto w = titled(title);
      if (!w || !a.window || driver_.backend().StatusItems().size() != 1) return false;
      auto shown = labels(*w);
      return std::ranges::all_of(world_.seeded, [&](const std::string& s) {
        return std::ranges::find(shown, s) != shown.end();
      });
    })) << "main window with the seeded rows, and the tray";
    EXPECT_TRUE(mainShown());

    step("main window and tray");
    // Copies: "alpha" twice merges into one row, "beta" is the newest.
    const size_t seeded = world_.seeded.size();
    copy("alpha", seeded + 1);
    auto first = row("alpha");
    ASSERT_TRUE(first);
    // A second capture in the same millisecond could not tell itself apart.
    ASSERT_TRUE(WaitFor([&] { return support::NowMillis() > first->Timestamp; }));
    driver_.SetClipboardText("alpha");
    EXPECT_TRUE(WaitFor([&] {
      auto again = row("alpha");
      return again && again->Timestamp > first->Timestamp;
    })) << "the second copy of alpha merged";
    copy("beta", seeded + 2);
    std::vector<std::string> want{"beta", "alpha"};
    want.insert(want.end(), world_.seeded.begin(), world_.seeded.end());
    EXPECT_EQ(contents(), want);

    step("copies captured");
    // Alt+2 over a window of the test: "alpha" goes back on the clipboard
    // without a capture, the window gets Ctrl+V, the main window hides.
    auto before = row("alpha");
    ASSERT_TRUE(before);
    {
      OwnWindow target;
      ASSERT_TRUE(target.MakeForeground());
      ASSERT_TRUE(driver_.PressGlobalShortcut({.Modifiers = Modifiers::kAlt, .Key = "2"}));
      using K = OwnWindow::Key;
      const std::vector<K> ctrl_v{
          {WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'V'}, {WM_KEYUP, 'V'}, {WM_KEYUP, VK_CONTROL}};
      EXPECT_TRUE(WaitFor([&] { return target.keys.size() >= ctrl_v.size(); }));
      EXPECT_EQ(target.keys, ctrl_v);
    }
    EXPECT_TRUE(WaitFor([&] { return mainHidden(); })) << "hidden after the paste";
    EXPECT_EQ(driver_.ClipboardText(), "alpha");
    auto pasted = row("alpha");
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->UseCount, before->UseCount + 1);
    EXPECT_EQ(pasted->Timestamp, before->Timestamp);
    alpha_captured_at_ = before->Timestamp;

    step("quick paste done");
    // A text from another device through the broker.
    mqttsvc::testing::Recorder heard;
    auto peer = mqttsvc::Client::New(
        mqttsvc::testing::ConfigFor(world_.broker, /*tls=*/false, ts::UniqueName("peer")));
    ASSERT_TRUE(peer) << peer.error().Message();
    heard.Attach(**peer);
    std::jthread peer_run([c = peer->get()] { c->Run(); });
    EXPECT_TRUE(heard.WaitStatus(true));
    const std::string remote = "from another device";
    auto st = (*peer)->Publish(world_.topic, SealedText(world_.e2e_key, remote, "e2e-1"), 1,
                               /*retain=*/true);
    EXPECT_TRUE(st) << st.error().Message();
    EXPECT_TRUE(uiWait([remote](App& a) {
      auto e = entries(a);
      return !e.empty() && e[0].Content == remote && e[0].SourceApp == "mqtt";
    })) << "the broker's text became a row";
    (void)(*peer)->Close();
    peer_run = {};
    peer->reset();

    step("the broker's text is a row");
    // The tray's "sync now": a run reaches the WebDAV server.
    auto last_sync = read<int64_t>([](App& a) {
      auto e = a.Sync.load();
      return e ? e->Status().LastSyncAt : int64_t{-1};
    });
    ASSERT_TRUE(last_sync);
    ASSERT_GE(*last_sync, 0) << "no sync engine";
    ASSERT_TRUE(ui([this] { trayRow(*app_.load(), "sync_now"); }));
    const int64_t was = *last_sync;
    EXPECT_TRUE(uiWait([was](App& a) {
      auto e = a.Sync.load();
      return e && e->Status().LastSyncAt > was;
    })) << "a sync run after the tray's request";
    auto status = read<std::string>([](App& a) {
      auto e = a.Sync.load();
      return e ? e->Status().State + " " + e->Status().LastError : std::string("none");
    });
    EXPECT_EQ(status.value_or(""), "idle ") << "the run went well (state and last error)";
    auto seen = ts::FaultLog(world_.dav, world_.base_path);
    ASSERT_TRUE(seen) << seen.error().Message();
    EXPECT_TRUE(std::ranges::any_of(*seen, [](const std::string& l) {
      return l.starts_with("PUT");
    })) << "the run wrote to the server";

    step("sync run done");
    // Settings: the tray opens the window; the open hotkey recorded as
    // Ctrl+Alt+K through the window's key handler and saved.
    ASSERT_TRUE(ui([this] { trayRow(*app_.load(), "settings"); }));
    const std::string settings_title(i18n::T("settings"));
    ASSERT_TRUE(uiWait([this, settings_title](App& a) {
      return a.settingsWindow != nullptr && titled(settings_title) != nullptr;
    })) << "the settings window";
    struct Wiring {
      uint64_t generation = 0;
      std::weak_ptr<mqttsvc::Client> client;
    };
    auto wired = read<Wiring>([](App& a) {
      return Wiring{a.syncGeneration(), std::weak_ptr<mqttsvc::Client>(a.MQTT.load())};
    });
    ASSERT_TRUE(wired);
    ASSERT_FALSE(wired->client.expired()) << "an MQTT client";
    auto recorded = read<std::string>([this, settings_title](App& a) {
      a.settingsModel->recordingHotkey = "open";
      nodra::platform::KeyEvent k;
      k.Modifiers = Modifiers::kControl | Modifiers::kAlt;
      k.Text = "k";
      auto w = titled(settings_title);
      if (w) w->CallKey(k);
      return a.settings->OpenHotkey;
    });
    EXPECT_EQ(recorded.value_or(""), "Ctrl+Alt+K");
    EXPECT_FALSE(driver_.PressGlobalShortcut({.Modifiers = Modifiers::kAlt, .Key = "C"}))
        << "Alt+C unbound";
    ASSERT_TRUE(mainHidden());
    const GlobalShortcut ctrl_alt_k{.Modifiers = Modifiers::kControl | Modifiers::kAlt, .Key = "K"};
    EXPECT_TRUE(driver_.PressGlobalShortcut(ctrl_alt_k));
    EXPECT_TRUE(WaitFor([&] { return mainShown(); })) << "Ctrl+Alt+K showed the main window";
    EXPECT_TRUE(driver_.PressGlobalShortcut(ctrl_alt_k));
    EXPECT_TRUE(WaitFor([&] { return mainHidden(); })) << "and hid it again";
    auto rewired = read<Wiring>([](App& a) {
      return Wiring{a.syncGeneration(), std::weak_ptr<mqttsvc::Client>(a.MQTT.load())};
    });
    ASSERT_TRUE(rewired);
    // The save changed no setting of sync or MQTT: both stay as they were.
    EXPECT_EQ(rewired->generation, wired->generation) << "the same engine";
    EXPECT_FALSE(rewired->client.expired());
    EXPECT_FALSE(rewired->client.owner_before(wired->client) ||
                 wired->client.owner_before(rewired->client))
        << "the same MQTT client";
    EXPECT_TRUE(uiWait([](App& a) {
      auto e = a.Sync.load();
      auto c = a.MQTT.load();
      return e && c && c->Connected();
    })) << "the client stays connected";

    step("hotkey changed, network kept");
    // Nothing captured the paste's own write.
    auto alpha = row("alpha");
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->Timestamp, alpha_captured_at_);
  }

  // The tray's "quit" (also after a failed step, so that the run returns);
  // should the App no longer take work, the backend is told to quit.
  void Quit() {
    step("quit");
    if (ui([this] { trayRow(*app_.load(), "quit"); })) return;
    ADD_FAILURE() << "the tray's quit did not run";
    driver_.backend().Quit();
  }

  nodra::app::Driver& driver_;
  const World& world_;
  std::atomic<App*> app_{nullptr};
  std::shared_ptr<uiapp::poster> posts_;  // set once, atomically
  int64_t alpha_captured_at_ = 0;
  std::chrono::steady_clock::time_point t0_ = std::chrono::steady_clock::now();
};

TEST(EndToEnd, KavriFromStartToQuit) {
  const auto started = std::chrono::steady_clock::now();
  const auto say = [&](const char* what) {
    std::fprintf(stderr, "%6.2f s  %s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                 what);
  };
  support::testutil::TempDir root;
  World world;
  world.profile = root.path() / "profile";
  const fs::path roaming = world.profile / "AppData" / "Roaming";
  world.data = roaming / "kavri";
  fs::create_directories(world.data);  // the log's folder
  SetProcessEnv("USERPROFILE", support::PathToUtf8(world.profile));
  SetProcessEnv("APPDATA", support::PathToUtf8(roaming));

  // The peers: the broker of the ctest fixture and the WebDAV test servers.
  std::string broker_error;
  auto broker = TestBroker::Start(&broker_error);
  ASSERT_NE(broker, nullptr) << broker_error;
  world.broker = broker->Info();
  auto dav = ts::Get();
  ASSERT_TRUE(dav) << dav.error().Message();
  world.dav = *dav;
  world.topic = ts::UniqueName("kavri/e2e");
  world.base_path = ts::UniqueName("e2e");
  {
    auto made = webdav::NewClient(world.dav.proxy_url, world.dav.user, world.dav.pass, "");
    auto st = made->EnsureCollections({world.base_path});
    ASSERT_TRUE(st) << st.error().Message();
  }
  say("servers");
  world.e2e_key = e2e::Generate();

  say("key");
  // The database: quick paste on Alt, MQTT and WebDAV, two older rows.
  {
    auto opened = store::Open(support::PathToUtf8(world.data / "kavri.db"));
    ASSERT_TRUE(opened) << opened.error().Message();
    std::shared_ptr<store::Store> db = std::move(*opened);
    auto s = uiapp::LoadSettings(*db);
    s->QuickPasteModifier = "alt";
    s->MqttEnabled = true;
    s->MqttServer = "localhost";  // the test certificate's name
    s->MqttPort = world.broker.tls_port;
    s->MqttUser = world.broker.user;
    s->MqttTopic = world.topic;
    s->CloudSyncEnabled = true;
    s->CloudSyncURL = world.dav.proxy_url;
    s->CloudSyncUser = world.dav.user;
    s->CloudSyncBasePath = world.base_path;
    s->Save(*db);
    world.seeded = {"seeded two", "seeded one"};
    for (int i = 0; i < 2; ++i) {
      store::Entry e;
      e.ContentType = "text";
      e.Content = e.Preview = world.seeded[1 - i];
      e.Timestamp = e.CreatedAt = e.SortAt = support::NowMillis() - 3'600'000 + i * 1000;
      auto id = db->Insert(e);
      ASSERT_TRUE(id) << id.error().Message();
    }
    ASSERT_TRUE(db->Close());
  }

  say("database");
  // The three secrets in Wine's Credential Manager.
  const std::vector<std::pair<std::string, std::string>> secrets{
      {"webdav_password", world.dav.pass},
      {"mqtt_password", world.broker.pass},
      {"e2e_key", world.e2e_key}};
  auto credentials = nodra::windows::NewDesktopServices();
  ASSERT_NE(credentials, nullptr);
  const std::string service = fmt::format("kavri-endtoend-{}", GetCurrentProcessId());
  struct Forget {
    std::shared_ptr<nodra::platform::DesktopServices> store;
    const std::string& service;
    const std::vector<std::pair<std::string, std::string>>& secrets;
    ~Forget() {
      for (const auto& [account, value] : secrets) (void)store->DeleteSecret(service, account);
    }
  } forget{credentials, service, secrets};
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  for (const auto& [account, value] : secrets) {
    auto st = credentials->StoreSecret(service, account, bytes(value));
    ASSERT_TRUE(st) << account << ": " << st.error().Message();
  }

  say("credentials");
  nodra::app::Driver driver;
  auto installed = nodra::app::InstallDriver(driver);
  // The driver answers the program's credential calls: from what the
  // Credential Manager holds.
  for (const auto& [account, value] : secrets) {
    auto held = credentials->LoadSecret(service, account);
    ASSERT_TRUE(held) << account << ": " << held.error().Message();
    EXPECT_EQ(*held, bytes(value)) << account;
    ASSERT_TRUE(driver.StoreSecret("kavri", account, *held));
  }

  // The runtime's timer service has a thread for the life of the process
  // (the windows' frame pacing runs on it): started here, it is part of the
  // count the run must come back to.
  (void)nodra::platform::Timers::System();
  say("set up; the entry function runs");
  const int threads_before = ThreadCount();
  ASSERT_GT(threads_before, 0);
  Player player(driver, world);
  int status = -1;
  {
    std::jthread user([&] { player.Play(); });
    kavri::entry::EntryOptions options;
    options.Home = support::PathToUtf8(world.profile);
    options.Run = [&](uiapp::Options o) {
      o.BeforeBoot = [&](App& a) { player.Booting(a); };
      return uiapp::Run(std::move(o));
    };
    status = kavri::entry::Entry(options);
  }
  EXPECT_EQ(status, 0);
  say("the entry function returned");

  // No thread of the shell is left; the runtime's counters are back at 0.
  EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= threads_before; }))
      << ThreadCount() << " threads, " << threads_before
      << " before the start; the others started at" << OtherThreads();
  say("the threads have ended");
  installed.reset();
  for (const nodra::leaks::Counter* c : nodra::leaks::All()) {
    if (c->Name() == "app drivers") continue;  // the driver itself, still here
    EXPECT_EQ(c->Live(), 0) << c->Name();
  }

  // The store was closed after every task: its log file is gone, and nothing
  // reported a closed database.
  EXPECT_FALSE(fs::exists(world.data / "kavri.db-wal"));
  const std::string log = ReadFile(world.data / "kavri-startup.log");
  EXPECT_EQ(log.find("database is closed"), std::string::npos) << log;
  // Every line of the log starts with the date and the time.
  std::vector<std::string> lines;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    constexpr size_t kStamp = std::string_view("2006/01/02 15:04:05 ").size();
    lines.push_back(line.size() >= kStamp ? line.substr(kStamp) : line);
    at = end + 1;
  }
  ASSERT_FALSE(lines.empty());
  const std::string log_path = support::PathToUtf8(world.data / "kavri-startup.log");
  EXPECT_EQ(lines.front(), "=== kavri 0.2.0 starting, log at " + log_path + " ===") << log;
  EXPECT_NE(log.find("kavri: single-instance check: first=true"), std::string::npos) << log;
  EXPECT_NE(log.find("kavri: first instance; data dir " + support::PathToUtf8(world.data)),
            std::string::npos)
      << log;
  EXPECT_EQ(lines.back(), "=== kavri exited cleanly ===") << log;
  EXPECT_TRUE(log.ends_with("\n"));

  // No secret in the log or in any file of the data folder.
  std::vector<std::pair<std::string, std::string>> files{{"kavri-startup.log", log}};
  for (const auto& f : fs::recursive_directory_iterator(world.data)) {
    if (f.is_regular_file()) {
      files.emplace_back(support::PathToUtf8(f.path()), ReadFile(f.path()));
    }
  }
  for (const auto& [account, value] : secrets) {
    for (const auto& [name, content] : files) {
      EXPECT_EQ(content.find(value), std::string::npos) << account << " in " << name;
    }
  }

  for (const auto& [account, value] : secrets) (void)driver.DeleteSecret("kavri", account);
}

}  // namespace
}  // namespace kavri::endtoend

// The application-object tests' fixture: an App as Run builds it, on the
// headless driver, with recording Windows services, a log sink, and a
// recovery poll whose route never leaves the machine.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/i18n/i18n.h"
#include "internal/store/store.h"
#include "internal/uiapp/app.h"
#include "nodra/app/driver.h"
#include "nodra/internal/platform/accessibility.h"
#include "nodra/internal/platform/headless.h"
#include "support/log.h"
#include "support/testutil/handover.h"
#include "support/testutil/tempdir.h"

namespace kavri::uiapp::testing {

namespace fs = std::filesystem;
using nodra::app::Driver;
using nodra::gfx::Modifiers;
using store::Entry;

// Hand-overs between threads: bounded, and safe from the Windows build's
// lost wake-ups (support/testutil/handover.h).
using support::testutil::Gate;

// ---- Recording services ----

struct Recorder {
  std::mutex mu;
  std::vector<std::string> pastes;  // "ctrl" per paste keystroke
  bool paste_fails = false;
  std::vector<std::string> calls() {
    std::scoped_lock lock(mu);
    return pastes;
  }
};

class RecordingForeground final : public platwin::ForegroundApp {
 public:
  std::function<void()> on_source;  // runs on the watcher's task
  platwin::AppSource Source() override {
    if (on_source) on_source();
    return {.Name = "notepad.exe", .Path = "C:\\Windows\\notepad.exe", .OK = true};
  }
};

class RecordingPaste final : public platwin::PasteInput {
 public:
  explicit RecordingPaste(Recorder& r) : r_(r) {}
  support::Status Paste(bool ctrl) override {
    std::scoped_lock lock(r_.mu);
    r_.pastes.push_back(ctrl ? "ctrl+v" : "v");
    if (r_.paste_fails) return support::Err("target refused the keystroke");
    return support::Ok();
  }

 private:
  Recorder& r_;
};

// Reads the HTML of the driver's clipboard, as the Windows reader reads the
// system's "HTML Format".
class DriverHTML final : public platwin::ClipboardHTMLReader {
 public:
  explicit DriverHTML(Driver& d) : d_(d) {}
  std::atomic<int> reads{0};
  platwin::ClipboardHTML ReadHTML() override {
    ++reads;
    std::string html = d_.Clipboard().html;
    return {.HTML = html, .Found = !html.empty()};
  }

 private:
  Driver& d_;
};

// Waits, running the posted work, until the condition holds (bounded).
template <class F>
bool WaitFor(Driver& d, F cond) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    d.RunUntilIdle();
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// What every App test stands on: a log sink, a store in a temporary folder
// whose texts are English, the headless driver, and the slot of the App that
// the test's own app() fills (from newApp).
class AppFixture : public ::testing::Test {
 protected:
  AppFixture() : installed_(nodra::app::InstallDriver(driver_)) {}

  void SetUp() override {
    support::SetLogOutput([this](std::string_view line) {
      std::scoped_lock lock(log_mu_);
      log_ += line;
    });
    auto opened = store::Open((dir_.path() / "kavri.db").string());
    ASSERT_TRUE(opened) << opened.error().Message();
    db_ = std::shared_ptr<store::Store>(std::move(*opened));
    setting("app.language", "en");
  }

  void TearDown() override {
    a_.reset();
    (void)db_->Close();
    support::SetLogOutput({});
    i18n::Set(i18n::kZh);
  }

  void setting(const std::string& key, const std::string& value) {
    ASSERT_TRUE(db_->SettingSet(key, value));
  }

  // A new App on the store, with its data folder and capture pipeline.
  App& newApp() {
    a_ = std::make_unique<App>();
    a_->Store = db_;
    a_->DataDir = dir_.path().string();
    a_->Pipeline = std::make_shared<clipops::Pipeline>(db_, a_->DataDir);
    return *a_;
  }

  std::string log() {
    std::scoped_lock lock(log_mu_);
    return log_;
  }

  support::testutil::TempDir dir_;
  Driver driver_;
  nodra::app::DriverInstallation installed_;
  std::shared_ptr<store::Store> db_;
  std::unique_ptr<App> a_;
  std::mutex log_mu_;
  std::string log_;
};

class AppTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    if (HasFatalFailure()) return;
    // The credential table is the process's: start without secrets.
    ASSERT_TRUE(Secrets{}.SaveSecrets());
  }

  // The App as Run builds it, with the recording services.
  App& app() {
    if (!a_) {
      newApp();
      a_->Plat = {.Foreground = foreground_,
                  .Paste = std::make_shared<RecordingPaste>(rec_),
                  .Mover = nullptr,
                  .HTML = html_};
      a_->soundHook = [this](int n) { sounds_.push_back(n); };
      a_->recovery = std::make_unique<RecoveryDetector>();
      a_->recovery->route = [this] { return route_; };
    }
    return *a_;
  }

  support::Status boot(Options o = {.Version = "0.2.0"}) {
    App& a = app();
    return driver_.Start([&](nodra::app::Application& running) { return a.start(running, o); });
  }
  void bootOK(Options o = {.Version = "0.2.0"}) {
    auto st = boot(o);
    ASSERT_TRUE(st) << st.error().Message();
  }

  int64_t add(const std::string& content, int i, bool pinned = false,
              std::vector<std::string> tags = {}) {
    Entry e;
    e.ContentType = "text";
    e.Content = e.Preview = content;
    e.Timestamp = e.CreatedAt = e.SortAt = 1709978400000 + int64_t{i} * 1000;
    e.IsPinned = pinned;
    e.Tags = std::move(tags);
    auto id = db_->Insert(e);
    EXPECT_TRUE(id) << id.error().Message();
    return id.value_or(0);
  }

  std::vector<std::string> contents() {
    auto page = db_->List({});
    std::vector<std::string> out;
    if (page) {
      for (auto& e : page->entries) out.push_back(e.Content);
    }
    return out;
  }

  // The model's first page holds `n` entries after the capture reports.
  bool waitEntries(size_t n) {
    return WaitFor(driver_, [&] { return app().main.Entries.size() == n; });
  }

  bool press(Modifiers mods, const std::string& key) {
    bool pressed = driver_.PressGlobalShortcut({.Modifiers = mods, .Key = key});
    driver_.RunUntilIdle();
    return pressed;
  }

  // Waits until the work posted through the App's poster so far has run (a
  // marker posted after it runs after it).
  void settle() {
    bool ran = false;
    ASSERT_TRUE(app().posts()->post([&] { ran = true; }));
    ASSERT_TRUE(WaitFor(driver_, [&] { return ran; }));
  }

  std::shared_ptr<nodra::platform::HeadlessWindow> mainWindow() {
    auto opened = driver_.backend().Opened();
    return opened.empty() ? nullptr : opened.back();
  }

  std::shared_ptr<RecordingForeground> foreground_ = std::make_shared<RecordingForeground>();
  Recorder rec_;
  std::shared_ptr<DriverHTML> html_ = std::make_shared<DriverHTML>(driver_);
  std::vector<int> sounds_;
  std::string route_ = "192.0.2.10";  // the recovery poll's route identity
};

// The App as Run builds it, quit at the end, with what the tests of the
// shell's windows look at: the windows by title and their passes.
class ShellFixture : public AppTest {
 protected:
  using HeadlessWindow = nodra::platform::HeadlessWindow;

  void TearDown() override {
    if (a_ && a_->app) a_->quit();
    driver_.RunUntilIdle();
    AppTest::TearDown();
  }

  std::shared_ptr<HeadlessWindow> main() { return driver_.backend().Opened().front(); }
  // The live windows titled title.
  std::vector<std::shared_ptr<HeadlessWindow>> titled(std::string_view title) {
    std::vector<std::shared_ptr<HeadlessWindow>> out;
    for (auto& w : driver_.backend().Windows()) {
      if (w->config().Title == title) out.push_back(w);
    }
    return out;
  }
  // Two passes (the second shows what the first's clicks changed), unless
  // the window closed.
  void redraw(HeadlessWindow& w) {
    for (int pass = 0; pass < 2 && !w.Closed(); ++pass) {
      ASSERT_TRUE(w.CallRedraw());
      driver_.RunUntilIdle();
    }
  }
  // The texts the window's last frame drew.
  static std::vector<std::string> texts(const HeadlessWindow& w) {
    std::vector<std::string> out;
    if (w.Labels()) {
      for (const auto& l : *w.Labels()) out.push_back(l.Value);
    }
    return out;
  }
};

// An AppTest whose tests drive the shell's windows: found by title, painted,
// read (texts, accessible elements) and clicked; the App is quit at the end.
class ShellWindowTest : public ShellFixture {
 protected:
  // The live window titled title, or null.
  std::shared_ptr<nodra::platform::HeadlessWindow> window(std::string_view title) {
    for (auto& w : driver_.backend().Windows()) {
      if (w->config().Title == title) return w;
    }
    return nullptr;
  }
  int windows(std::string_view title) {
    int n = 0;
    for (auto& w : driver_.backend().Windows()) n += w->config().Title == title;
    return n;
  }
  // Tall enough for every row of the settings page, without scrolling.
  static void tall(nodra::platform::HeadlessWindow& w) {
    ASSERT_TRUE(w.CallResize({.Width = 640, .Height = 6000, .Scale = 1}));
  }
  // One pass, without running the posted work first.
  static void paint(nodra::platform::HeadlessWindow& w) { ASSERT_TRUE(w.CallRedraw()); }
  // The posted work, then one pass.
  void redraw(nodra::platform::HeadlessWindow& w) {
    driver_.RunUntilIdle();
    if (!w.Closed()) paint(w);
  }
  static bool shows(const nodra::platform::HeadlessWindow& w, std::string_view text) {
    if (!w.Labels()) return false;
    for (const auto& l : *w.Labels()) {
      if (l.Value == text) return true;
    }
    return false;
  }
  static const nodra::platform::AccessibilityNode* node(const nodra::platform::HeadlessWindow& w,
                                                        std::string_view label) {
    for (const auto& a : w.Accessibility()) {
      if (a.Label == label) return &a;
    }
    return nullptr;
  }
  // A click in the middle of the labelled element, the posted work (what
  // the click queued after its pass), then one pass.
  void click(nodra::platform::HeadlessWindow& w, std::string_view label) {
    const nodra::platform::AccessibilityNode* n = node(w, label);
    ASSERT_NE(n, nullptr) << "no element " << label;
    const nodra::gfx::Point p{n->X + n->Width / 2, n->Y + n->Height / 2};
    for (auto kind : {nodra::gfx::PointerEventKind::kMove, nodra::gfx::PointerEventKind::kDown,
                      nodra::gfx::PointerEventKind::kUp}) {
      nodra::platform::PointerEvent e;
      e.Kind = kind;
      e.X = p.X;
      e.Y = p.Y;
      e.Button = kind == nodra::gfx::PointerEventKind::kMove ? nodra::gfx::PointerButton::kNone
                                                             : nodra::gfx::PointerButton::kPrimary;
      e.ClickCount = 1;
      ASSERT_TRUE(w.CallPointer(e));
    }
    redraw(w);
  }
};

}  // namespace kavri::uiapp::testing

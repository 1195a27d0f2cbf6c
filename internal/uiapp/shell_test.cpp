// The shell's secondary windows and callbacks on the App as Run builds it,
// on the headless driver over a real store: the tag manager and settings
// window exist once, notes open one window each, a failed open is logged and
// retried, the main window comes back when a secondary one closes (unless it
// is gone), the detail pane's and the row menu's store actions, and which of
// them wake the sync engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/mqttsvc/client.h"
#include "internal/mqttsvc/testutil.h"
#include "internal/syncsvc/engine.h"
#include "internal/uiapp/app.h"
#include "internal/uiapp/app_testutil.h"
#include "nodra/base/input_testutil.h"
#include "nodra/internal/platform/accessibility.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/internal/platform/waker.h"
#include "support/utf.h"

namespace kavri::uiapp {
namespace {

using namespace testing;
using nodra::gfx::Key;
using nodra::gfx::PointerButton;
using nodra::gfx::PointerEventKind;
using nodra::platform::AccessibilityNode;
using nodra::platform::HeadlessWindow;

class ShellTest : public ShellFixture {
 protected:
  void trayRow(std::string_view id) {
    for (auto& row : app().trayMenu()) {
      if (row.ID == id) row.OnSelect();
    }
    driver_.RunUntilIdle();
  }
  static const AccessibilityNode* node(const HeadlessWindow& w, std::string_view label) {
    for (const AccessibilityNode& a : w.Accessibility()) {
      if (a.Label == label) return &a;
    }
    return nullptr;
  }
  void click(HeadlessWindow& w, const AccessibilityNode* n,
             PointerButton button = PointerButton::kPrimary) {
    ASSERT_NE(n, nullptr);
    const nodra::gfx::Point p{n->X + 20, n->Y + n->Height / 2};
    nodra::base::SendPointer(w, PointerEventKind::kMove, p);
    nodra::base::SendPointer(w, PointerEventKind::kDown, p, button);
    nodra::base::SendPointer(w, PointerEventKind::kUp, p, button);
    driver_.RunUntilIdle();
    redraw(w);
  }
  // An invalidator that counts the repaints asked of it (unpaced: every
  // request calls the wake function).
  static std::shared_ptr<nodra::app::Invalidator> counting(std::atomic<int>& n) {
    auto waker = std::make_shared<nodra::platform::Waker>();
    waker->SetSpacing(0);
    waker->Bind([&n] { ++n; });
    return std::make_shared<nodra::app::Invalidator>(waker);
  }
  Entry stored(int64_t id) {
    auto e = db_->Get(id);
    EXPECT_TRUE(e) << e.error().Message();
    return e ? *e : Entry{};
  }
};

// ---- Windows ----

TEST_F(ShellTest, EachSecondaryWindowOpensOnceAndASecondRequestShowsIt) {
  add("tagged", 1, false, {"work"});
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  struct Case {
    std::string row, title;
    int64_t width, height;
    std::shared_ptr<nodra::app::Window> App::*field;
  };
  const Case cases[] = {
      {"tags", "Tag Manager", 560, 480, &App::tagWindow},
      {"settings", "Settings", 640, 720, &App::settingsWindow},
      {"emoji", "Stickers", 560, 480, &App::emojiWindow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    trayRow(c.row);
    auto opened = titled(c.title);
    ASSERT_EQ(opened.size(), 1u);
    HeadlessWindow& w = *opened[0];
    EXPECT_EQ(w.config().Width, c.width);
    EXPECT_EQ(w.config().Height, c.height);
    EXPECT_EQ(w.config().MinWidth, 0);
    EXPECT_EQ(w.config().WindowMode, nodra::app::WindowMode::kFramed);
    EXPECT_EQ(w.config().Icon.Size, 256);
    EXPECT_NE(app().*c.field, nullptr);
    (app().*c.field)->Hide();
    driver_.RunUntilIdle();
    trayRow(c.row);
    EXPECT_EQ(titled(c.title).size(), 1u) << "no second window";
    EXPECT_FALSE((app().*c.field)->Hidden());
  }

  // The tag manager keeps what it showed: a tag added meanwhile is not
  // listed, since the request only shows the window.
  HeadlessWindow& tags = *titled("Tag Manager")[0];
  redraw(tags);
  auto shown = texts(tags);
  EXPECT_NE(std::ranges::find(shown, "work"), shown.end());
  add("another", 2, false, {"home"});
  trayRow("tags");
  redraw(tags);
  shown = texts(tags);
  EXPECT_EQ(std::ranges::find(shown, "home"), shown.end());
}

TEST_F(ShellTest, ClosingASecondaryWindowShowsTheHiddenMainWindowAndForgetsIt) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  struct Case {
    std::string title;
    std::function<void()> open;
    std::function<bool()> forgotten;
  };
  const Case cases[] = {
      {"Settings", [&] { app().openSettings(); },
       [&] { return !app().settingsWindow && !app().settingsInvalid; }},
      {"Tag Manager", [&] { app().openTagManager(); }, [&] { return !app().tagWindow; }},
      {"Stickers", [&] { app().openEmojiPanel(); },
       [&] { return !app().emojiWindow && !app().emojiModel; }},
      {"Edit Note", [&] { app().openNoteFor({.ID = 1}); }, [] { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    c.open();
    ASSERT_EQ(titled(c.title).size(), 1u);
    EXPECT_EQ(c.title == "Settings", app().settingsInvalid != nullptr);
    app().hideMain();
    driver_.RunUntilIdle();
    ASSERT_TRUE(app().window->Hidden());
    titled(c.title)[0]->RequestClose();
    driver_.RunUntilIdle();
    EXPECT_TRUE(titled(c.title).empty());
    EXPECT_FALSE(app().window->Hidden());
    EXPECT_TRUE(c.forgotten());
  }
  // Forgotten, it opens anew.
  app().openSettings();
  EXPECT_EQ(titled("Settings").size(), 1u);
}

TEST_F(ShellTest, TwoNotesAreTwoWindowsEachSavingItsOwnEntry) {
  int64_t one = add("one", 1);
  int64_t two = add("two", 2);
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  app().openNoteFor(stored(one));
  app().openNoteFor(stored(two));
  auto notes = titled("Edit Note");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0]->config().Width, 480);
  EXPECT_EQ(notes[0]->config().Height, 320);
  // The second window's Confirm stores its text and closes only it.
  HeadlessWindow& second = *notes[1];
  redraw(second);
  const AccessibilityNode* area = nullptr;
  for (const AccessibilityNode& a : second.Accessibility()) {
    if (a.Multiline) area = &a;
  }
  click(second, area);
  nodra::platform::KeyEvent ctrl_enter;
  ctrl_enter.Key = Key::kEnter;
  ctrl_enter.Modifiers = Modifiers::kControl;
  ASSERT_TRUE(second.CallKey(ctrl_enter));
  driver_.RunUntilIdle();
  EXPECT_TRUE(second.Closed());
  EXPECT_FALSE(notes[0]->Closed());
  EXPECT_EQ(stored(two).Note, "");
  EXPECT_EQ(stored(one).Note, "");
  // A note of the same entry again is another window.
  app().openNoteFor(stored(one));
  EXPECT_EQ(titled("Edit Note").size(), 2u);
}

TEST_F(ShellTest, AFailedOpenIsLoggedAndTheNextRequestTriesAgain) {
  add("entry", 1);
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  struct Case {
    std::string title, log;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"Tag Manager", "kavri: tag manager: no window today\n", [&] { app().openTagManager(); }},
      {"Settings", "kavri: settings window: no window today\n", [&] { app().openSettings(); }},
      {"Stickers", "kavri: emoji panel: no window today\n", [&] { app().openEmojiPanel(); }},
      {"Edit Note", "kavri: note window: no window today\n",
       [&] { app().openNoteFor(app().main.Entries[0]); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    int refusals = 1;
    app().openWindowHook = [&](std::string_view) -> support::Status {
      if (refusals-- > 0) return support::Err("no window today");
      return support::Ok();
    };
    c.open();
    EXPECT_TRUE(titled(c.title).empty());
    EXPECT_NE(log().find(c.log), std::string::npos) << log();
    EXPECT_FALSE(app().tagWindow || app().settingsWindow || app().settingsInvalid ||
                 app().emojiWindow);
    c.open();
    EXPECT_EQ(titled(c.title).size(), 1u);
    titled(c.title)[0]->Close();
    driver_.RunUntilIdle();
  }
}

TEST_F(ShellTest, AClosedMainWindowStaysClosed) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  app().window->Close();
  driver_.RunUntilIdle();
  ASSERT_EQ(app().window, nullptr);
  const size_t opened = driver_.backend().Opened().size();
  app().toggleMain();
  app().hideMain();
  app().openSettings();
  titled("Settings")[0]->RequestClose();
  driver_.RunUntilIdle();
  EXPECT_EQ(app().window, nullptr);
  EXPECT_EQ(driver_.backend().Opened().size(), opened + 1) << "only the settings window opened";
  EXPECT_TRUE(driver_.backend().Windows().empty());
}

// ---- Settings keys ----

TEST_F(ShellTest, WhileRecordingTheSettingsWindowTakesTheKey) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  app().openSettings();
  HeadlessWindow& w = *titled("Settings")[0];
  redraw(w);
  std::atomic<int> repaints{0};
  app().settingsInvalid = counting(repaints);
  nodra::platform::KeyEvent e;
  e.Key = Key::kNone;
  e.Modifiers = Modifiers::kControl | Modifiers::kAlt;
  e.Text = "k";

  // Not recording: the key is not the recording's.
  ASSERT_TRUE(w.CallKey(e));
  EXPECT_EQ(app().settings->OpenHotkey, "Alt+C");
  EXPECT_EQ(repaints.load(), 0);

  app().settingsModel->recordingHotkey = "open";
  ASSERT_TRUE(w.CallKey(e));
  EXPECT_TRUE(app().settingsModel->recordingHotkey.empty());
  EXPECT_EQ(app().settings->OpenHotkey, "Ctrl+Alt+K") << "saved and reloaded";
  EXPECT_GT(repaints.load(), 0) << "invalidated";
  // The saved key is the open hotkey now.
  EXPECT_FALSE(driver_.PressGlobalShortcut({.Modifiers = Modifiers::kAlt, .Key = "C"}));
  ASSERT_TRUE(press(Modifiers::kControl | Modifiers::kAlt, "K"));
  EXPECT_TRUE(app().window->Hidden());

  // Recording started by a click, the focus on that row's button: the
  // chord still reaches the recording. (Tall enough to show every row.)
  ASSERT_TRUE(w.CallResize({640, 5200}));
  redraw(w);
  click(w, node(w, "Record"));
  const std::string recording = app().settingsModel->recordingHotkey;
  ASSERT_FALSE(recording.empty());
  e.Modifiers = Modifiers::kControl | Modifiers::kShift;
  e.Text = "j";
  ASSERT_TRUE(w.CallKey(e));
  EXPECT_TRUE(app().settingsModel->recordingHotkey.empty());
  EXPECT_EQ(*app().settingsModel->hotkeyField(recording)->field, "Ctrl+Shift+J");
}

TEST_F(ShellTest, TheSettingsModelGetsTheShellsCallbacks) {
  add("plain one", 1);
  add("plain two", 2);
  add("pinned", 3, true);
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  app().openSettings();
  SettingsModel& m = *app().settingsModel;
  EXPECT_EQ(m.DataDir, dir_.path().string());
  ASSERT_TRUE(m.OpenDataFolder);
  m.OpenDataFolder();
#ifdef _WIN32
  // The file manager opens on the data folder, its database selected.
  EXPECT_EQ(Driver::RevealedPath(),
            std::optional<std::string>((dir_.path() / "kavri.db").string()));
#endif
  ASSERT_TRUE(m.ClearHistory);
  EXPECT_EQ(m.ClearHistory(), 2);
  EXPECT_EQ(app().main.Entries.size(), 1u) << "the first page reloaded";
  ASSERT_TRUE(m.ImportReport && m.TransferReport && m.TransferWarn);
  EXPECT_FALSE(m.ImportReport());
  app().transferReport = xfer::Report{3, 1, 0};
  app().transferWarn = "disk full";
  EXPECT_EQ(m.TransferReport()->Transferred, 3);
  EXPECT_EQ(m.TransferWarn(), "disk full");
  EXPECT_TRUE(m.OpenAbout && m.ExportData && m.PickImportFile && m.ImportData && m.OpenImport &&
              m.TransferBusy && m.ImportBusy);
}

// ---- Typing in the settings window ----

// The settings window on an App whose engine and client point where nothing
// listens (so that both exist and neither connects): its fields are focused
// by a click and typed into a keystroke at a time, as the user types.
class SettingsTypingTest : public ShellTest {
 protected:
  static constexpr const char* kURL = "http://127.0.0.1:9/dav/";

  void SetUp() override {
    ShellTest::SetUp();
    if (HasFatalFailure()) return;
    setting("cloud_sync_enabled", "true");
    setting("cloud_sync_webdav_url", kURL);
    setting("mqtt_enabled", "true");
    setting("mqtt_server", "127.0.0.1");
    setting("mqtt_port", "1");
    setting("mqtt_topic", "kavri/typing");
    app().mqttOptions = mqttsvc::testing::FastOptions();
    bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
    ASSERT_NE(app().Sync.load(), nullptr);
    ASSERT_NE(app().MQTT.load(), nullptr);
    app().openSettings();
    auto opened = titled("Settings");
    ASSERT_EQ(opened.size(), 1u);
    win_ = opened[0];
    // Tall enough to show every row without scrolling.
    ASSERT_TRUE(win_->CallResize({.Width = 640, .Height = 6000, .Scale = 1}));
    pass();
  }

  void pass() {
    driver_.RunUntilIdle();
    ASSERT_TRUE(win_->CallRedraw());
  }
  // A click in the middle of the labelled field, then a pass.
  void focus(std::string_view label) {
    const AccessibilityNode* field = nullptr;
    for (const auto& n : win_->Accessibility()) {
      if (n.Label == label) field = &n;
    }
    ASSERT_NE(field, nullptr) << "no field " << label;
    for (auto kind : {PointerEventKind::kMove, PointerEventKind::kDown, PointerEventKind::kUp}) {
      nodra::platform::PointerEvent e;
      e.Kind = kind;
      e.X = field->X + field->Width / 2;
      e.Y = field->Y + field->Height / 2;
      e.Button = kind == PointerEventKind::kMove ? PointerButton::kNone : PointerButton::kPrimary;
      e.ClickCount = 1;
      ASSERT_TRUE(win_->CallPointer(e));
    }
    pass();
    ASSERT_TRUE(win_->TextInput() && win_->TextInput()->OnEvent) << "not focused: " << label;
    value_ = win_->TextInput()->State.Value;
  }
  // One keystroke into the focused field: text replaces `replace` runes
  // before the end (0: typed at the end); no pass after it.
  // The text is the one the field answered the last event with, as a
  // backend keeps it.
  void key(const std::string& text, int64_t replace = 0) {
    const auto runes = static_cast<int64_t>(support::RuneCount(value_));
    nodra::platform::TextEvent e;
    e.Kind = nodra::platform::TextEventKind::kType;
    e.Text = text;
    e.HasReplacement = true;
    e.Replacement = {runes - replace, runes};
    auto answered = win_->TextInput()->OnEvent(e);
    ASSERT_TRUE(answered.has_value());
    value_ = answered->get().Value;
  }
  std::string stored(const std::string& key) {
    auto v = db_->SettingGet(key);
    return v && *v ? **v : std::string();
  }

  std::shared_ptr<HeadlessWindow> win_;
  std::string value_;  // the focused field's text
};

// Each keystroke in the URL saves the record, but neither the engine nor the
// client (whose router's scope is the URL) is built again for a half-typed
// address, and no secret is read: the network is rebuilt once, for the URL
// the last keystroke left, when the typing has rested.
TEST_F(SettingsTypingTest, TheURLIsSavedPerKeystrokeAndTheNetworkRebuiltOnceItSettles) {
  App& a = app();
  focus("WebDAV URL");
  const auto engine = a.Sync.load();
  const auto client = a.MQTT.load();
  const uint64_t generation = a.syncGeneration();
  const int64_t secrets = Driver::SecretCalls();
  std::string url = kURL;
  for (const char* c : {"x", "y", "z"}) {
    key(c);
    pass();
    url += c;
    EXPECT_EQ(stored("cloud_sync_webdav_url"), url) << "saved by the keystroke's pass";
    EXPECT_EQ(a.settings->CloudSyncURL, url);
    EXPECT_EQ(a.Sync.load(), engine);
    EXPECT_EQ(a.syncGeneration(), generation);
    EXPECT_EQ(a.MQTT.load(), client);
    EXPECT_TRUE(a.networkSettling());
    // Less than the rest since the last keystroke: still waiting.
    driver_.Advance(App::kNetworkSettleNanos / 2);
    driver_.RunUntilIdle();
    EXPECT_EQ(a.Sync.load(), engine);
  }
  EXPECT_EQ(Driver::SecretCalls(), secrets) << "no credential read while typing";

  driver_.Advance(App::kNetworkSettleNanos);
  driver_.RunUntilIdle();
  EXPECT_FALSE(a.networkSettling());
  const auto rebuilt = a.Sync.load();
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_NE(rebuilt, engine);
  EXPECT_EQ(rebuilt->config().URL, url);
  ASSERT_NE(a.MQTT.load(), nullptr);
  EXPECT_NE(a.MQTT.load(), client) << "the router's scope is the new URL's";
  ASSERT_NE(a.mqttH.load(), nullptr);

  // Nothing more happens while nothing is typed.
  const auto settled = a.MQTT.load();
  driver_.Advance(App::kNetworkSettleNanos * 4);
  driver_.RunUntilIdle();
  EXPECT_EQ(a.Sync.load(), rebuilt);
  EXPECT_EQ(a.MQTT.load(), settled);
}

// An edit that turns a running half off stops it at once: emptying the URL
// ends the engine, emptying the server the client; typing one back waits
// for the rest again.
TEST_F(SettingsTypingTest, EmptyingTheURLOrTheServerStopsItsHalfAtOnce) {
  App& a = app();
  focus("WebDAV URL");
  key("", static_cast<int64_t>(std::string_view(kURL).size()));
  pass();
  EXPECT_EQ(stored("cloud_sync_webdav_url"), "");
  EXPECT_EQ(a.Sync.load(), nullptr);
  EXPECT_FALSE(a.networkSettling());
  ASSERT_NE(a.MQTT.load(), nullptr);

  key("h");
  pass();
  EXPECT_EQ(a.Sync.load(), nullptr) << "no engine for a half-typed URL";
  EXPECT_TRUE(a.networkSettling());

  focus("Server");
  key("", 9);  // "127.0.0.1"
  pass();
  EXPECT_EQ(stored("mqtt_server"), "");
  EXPECT_EQ(a.MQTT.load(), nullptr);
  EXPECT_EQ(a.mqttH.load(), nullptr);
  EXPECT_FALSE(a.networkSettling()) << "the rebuild at once took the URL along";
  const auto engine = a.Sync.load();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->config().URL, "h");
}

// A quit right after a keystroke (the tray's Quit, an update's restart):
// the keystroke's pass has saved it, and the rebuild that waits for the
// typing to rest never runs after the stop.
TEST_F(SettingsTypingTest, AQuitRightAfterAKeystrokeKeepsItAndBuildsNothing) {
  App& a = app();
  focus("WebDAV URL");
  key("a");
  pass();
  key("b");
  pass();
  ASSERT_TRUE(a.networkSettling());
  a.quit();
  EXPECT_EQ(stored("cloud_sync_webdav_url"), std::string(kURL) + "ab");
  EXPECT_EQ(LoadSettings(*db_)->CloudSyncURL, std::string(kURL) + "ab");
  EXPECT_FALSE(a.networkSettling());
  driver_.Advance(App::kNetworkSettleNanos * 2);
  driver_.RunUntilIdle();
  EXPECT_EQ(a.Sync.load(), nullptr) << "nothing built after the stop";
  EXPECT_EQ(a.MQTT.load(), nullptr);
}

// ---- The detail pane and the row menu ----

class ShellSyncTest : public ShellTest {
 protected:
  // Sync switched on towards a port where nothing listens: the engine
  // exists, and the runs its wakes start fail at once.
  void bootWithEngine() {
    setting("cloud_sync_enabled", "true");
    setting("cloud_sync_webdav_url", "http://127.0.0.1:9/dav/");
    bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
    ASSERT_NE(app().Sync.load(), nullptr);
  }
  int64_t wakes() { return app().Sync.load()->Wakes(); }
};

TEST_F(ShellSyncTest, TheDetailPanesNoteAndTagsWakeTheEngineTheNoteWindowDoesNot) {
  int64_t id = add("entry", 1, false, {"a"});
  bootWithEngine();
  DetailModel& d = app().main.Detail;
  ASSERT_TRUE(d.SaveNote && d.SetTags && d.Copy && d.TogglePin && d.Delete && d.Open && d.Reveal &&
              d.Sticker);
  const int64_t before = wakes();

  d.SaveNote(stored(id), "from the pane");
  EXPECT_EQ(stored(id).Note, "from the pane");
  EXPECT_EQ(wakes(), before + 1);
  EXPECT_EQ(app().main.Entries[0].Note, "from the pane") << "reloaded";

  const std::vector<std::string> tags = {"a", "b"};
  d.SetTags(stored(id), tags);
  EXPECT_EQ(stored(id).Tags, tags);
  EXPECT_EQ(wakes(), before + 2);

  app().openNoteFor(stored(id));
  HeadlessWindow& note = *titled("Edit Note")[0];
  redraw(note);
  click(note, node(note, "Confirm"));
  EXPECT_TRUE(note.Closed());
  EXPECT_EQ(stored(id).Note, "from the pane") << "the note as the window showed it";
  EXPECT_EQ(wakes(), before + 2) << "the note window's save does not wake";
}

TEST_F(ShellTest, TheDetailPanesCopyNoticeSaysWhetherItWorked) {
  int64_t id = add("entry", 1);
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  DetailModel& d = app().main.Detail;
  d.Copy(stored(id));
  EXPECT_EQ(driver_.ClipboardText(), "entry");
  d.Copy({.ID = id, .ContentType = "text", .Content = std::string("nul\0inside", 10)});
  EXPECT_EQ(driver_.Notifications(),
            (std::vector<nodra::app::Notification>{{"Kavri", "Copied"}, {"Kavri", "Copy failed"}}));
  EXPECT_EQ(stored(id).UseCount, 1) << "only the copy that worked counts";
}

TEST_F(ShellSyncTest, TheRowMenuTogglesTagsInTheStoresOrder) {
  add("other", 1, false, {"home"});
  int64_t id = add("entry", 2, false, {"work", "zeta"});
  bootWithEngine();
  HeadlessWindow& w = *main();
  struct Case {
    std::string clicked;
    std::vector<std::string> held;  // the entry's tags as the list holds them
    std::vector<std::string> stored;
  };
  const Case cases[] = {
      // Every occurrence goes.
      {"work", {"work", "zeta", "work"}, {"zeta"}},
      // A tag the entry lacks is added.
      {"home", {"zeta"}, {"home", "zeta"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clicked);
    redraw(w);
    ASSERT_EQ(app().main.Entries[0].ID, id);
    app().main.Entries[0].Tags = c.held;
    click(w, node(w, "entry"), PointerButton::kSecondary);
    // The rows: the store's tags in its order, checked where the entry holds
    // them, then the tag manager.
    std::vector<std::string> rows;
    for (const AccessibilityNode& a : w.Accessibility()) {
      if (a.Role == nodra::platform::AccessibilityRole::kMenuItem) {
        rows.push_back(a.Label + (a.Checked ? " [x]" : ""));
      }
    }
    std::vector<std::string> want = {"Edit Note"};
    const auto infos = db_->TagInfo();
    ASSERT_TRUE(infos);
    for (const store::TagInfo& t : *infos) {
      const bool held = std::ranges::find(c.held, t.Name) != c.held.end();
      want.push_back(t.Name + (held ? " [x]" : ""));
    }
    want.push_back("Tag Manager");
    EXPECT_EQ(rows, want);
    const int64_t before = wakes();
    click(w, node(w, c.clicked));
    std::vector<std::string> tags = stored(id).Tags;
    std::ranges::sort(tags);
    EXPECT_EQ(tags, c.stored);
    EXPECT_EQ(wakes(), before + 1);
    EXPECT_EQ(app().main.Entries[0].Tags, stored(id).Tags) << "reloaded";
  }
  redraw(w);
  click(w, node(w, "entry"), PointerButton::kSecondary);
  click(w, node(w, "Tag Manager"));
  EXPECT_EQ(titled("Tag Manager").size(), 1u);
}

TEST_F(ShellTest, ARowMenuWhoseTagsCannotBeReadStillOffersTheTagManager) {
  add("entry", 1, false, {"work"});
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  auto closed = store::Open((dir_.path() / "closed.db").string());
  ASSERT_TRUE(closed);
  std::shared_ptr<store::Store> broken = std::move(*closed);
  ASSERT_TRUE(broken->Close());
  app().Store = broken;  // the menu reads the tags through the App's store
  HeadlessWindow& w = *main();
  redraw(w);
  click(w, node(w, "entry"), PointerButton::kSecondary);
  EXPECT_EQ(node(w, "work"), nullptr);
  click(w, node(w, "Tag Manager"));
  EXPECT_EQ(titled("Tag Manager").size(), 1u);
  app().Store = db_;
}

// ---- Edge docking and the wide layout ----

TEST(EdgeTuck, ThePushedEdge) {
  using E = dockEdge;
  const nodra::app::Monitor primary{0, 0, 1920, 1080, 1, true};
  const nodra::app::Monitor second{1920, 0, 1280, 1024, 1, false};
  struct Case {
    const char* name;
    nodra::gfx::Rect frame;
    nodra::app::Monitor monitor;
    E edge;
  };
  const Case cases[] = {
      {"within the margin of the left edge", {10, 100, 600, 400}, primary, E::kLeft},
      {"just beyond it", {10.5f, 100, 600, 400}, primary, E::kNone},
      {"past the left edge", {-200, 100, 600, 400}, primary, E::kLeft},
      {"right", {1310, 100, 600, 400}, primary, E::kRight},
      {"almost wholly above the top", {500, -390, 600, 400}, primary, E::kTop},
      {"only partly above", {500, -300, 600, 400}, primary, E::kNone},
      {"as wide as the monitor", {0, 100, 1920, 400}, primary, E::kNone},
      {"top before left", {0, -395, 600, 400}, primary, E::kTop},
      {"left of a monitor further right", {1925, 100, 600, 400}, second, E::kLeft},
      {"in the middle", {600, 300, 600, 400}, primary, E::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(edgeTuck(c.frame, c.monitor, kDockMargin), c.edge);
  }
}

class DockTest : public ShellTest {
 protected:
  // The main window's frame moves: the backend's frame and its report.
  void move(nodra::gfx::Rect r) {
    main()->SetFrame(r);
    main()->config().OnFrameChange(r);
    driver_.RunUntilIdle();
  }
};

TEST_F(DockTest, TheCurrentMonitorHoldsTheFramesCentre) {
  using nodra::app::Monitor;
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  const Monitor left{0, 0, 1920, 1080, 1, false};
  const Monitor primary{1920, 0, 1280, 1024, 1, true};
  struct Case {
    const char* name;
    support::Result<std::vector<Monitor>> monitors;
    nodra::gfx::Rect frame;
    std::optional<Monitor> want;
  };
  const Case cases[] = {
      {"centre on the first", std::vector<Monitor>{left, primary}, {100, 100, 600, 400}, left},
      {"centre on the second", std::vector<Monitor>{left, primary}, {1800, 100, 600, 400}, primary},
      {"right edge exclusive", std::vector<Monitor>{left, primary}, {1620, 100, 600, 400}, primary},
      {"outside all: the primary",
       std::vector<Monitor>{left, primary},
       {100, 2000, 600, 400},
       primary},
      {"no primary: the first", std::vector<Monitor>{left}, {100, 2000, 600, 400}, left},
      {"none listed", std::vector<Monitor>{}, {100, 100, 600, 400}, std::nullopt},
      {"the list fails", support::Err("no monitors"), {100, 100, 600, 400}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    main()->SetMonitors(c.monitors);
    main()->SetFrame(c.frame);
    EXPECT_EQ(app().currentMonitor(*app().window), c.want);
  }
  EXPECT_EQ(app().frameCenter(), (nodra::gfx::Point{400, 300}));
}

TEST_F(DockTest, TheWideFlagFollowsTheWidthAndRepaints) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  struct Step {
    float width;
    bool wide;
  };
  std::atomic<int> repaints{0};
  app().invalid = counting(repaints);
  for (const Step& s : {Step{600, true}, Step{500, false}, Step{550, true}, Step{700, true}}) {
    SCOPED_TRACE(s.width);
    const int before = repaints.load();
    const bool flipped = app().main.WindowWide != s.wide;
    move({100, 100, s.width, 400});
    EXPECT_EQ(app().main.WindowWide, s.wide);
    EXPECT_EQ(repaints.load() - before, flipped ? 1 : 0);
  }
  // Docking off: a frame at the edge changes only the flag.
  move({0, 100, 400, 400});
  EXPECT_FALSE(app().main.WindowWide);
  EXPECT_FALSE(app().window->Hidden());
  EXPECT_EQ(app().docked, dockEdge::kNone);
}

TEST_F(DockTest, DockingHidesAtAnEdgeAndShowsWhenMovedAway) {
  setting("app.edge_docking", "true");
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  nodra::app::Window& w = *app().window;
  move({1315, 100, 600, 400});
  EXPECT_TRUE(w.Hidden());
  EXPECT_EQ(app().docked, dockEdge::kRight);
  move({600, 100, 600, 400});
  EXPECT_FALSE(w.Hidden());
  EXPECT_EQ(app().docked, dockEdge::kNone);

  // Maximized or minimized, it never docks.
  main()->NativeMaximize(true);
  move({0, 0, 1920, 1080});
  move({0, 100, 600, 400});
  EXPECT_FALSE(w.Hidden());
  main()->NativeMaximize(false);
  main()->NativeMinimize(true);
  move({0, 100, 600, 400});
  EXPECT_EQ(app().docked, dockEdge::kNone);
  main()->NativeMinimize(false);

  // Hidden by the hotkey, it is not docked; a frame change with no edge
  // shows it again.
  ASSERT_TRUE(press(Modifiers::kAlt, "C"));
  ASSERT_TRUE(w.Hidden());
  EXPECT_EQ(app().docked, dockEdge::kNone);
  move({600, 120, 600, 400});
  EXPECT_FALSE(w.Hidden());
}

}  // namespace
}  // namespace kavri::uiapp

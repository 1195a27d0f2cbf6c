#include "internal/uiapp/app.h"

#include <gtest/gtest.h>

#include "internal/uiapp/app_testutil.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/i18n/i18n.h"
#include "internal/store/store.h"
#include "internal/uiapp/appicons.h"
#include "internal/uiapp/links.h"
#include "nodra/app/appearance.h"
#include "nodra/app/driver.h"
#include "nodra/app/services.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/internal/platform/waker.h"
#include "support/clock.h"
#include "support/image/image.h"
#include "support/log.h"
#include "support/testutil/env.h"
#include "support/testutil/tempdir.h"

namespace kavri::uiapp {
namespace {

using namespace testing;

// ---- Run ----

TEST_F(AppTest, RunStoreThatCannotOpen) {
  fs::path blocker = dir_.path() / "not-a-folder";
  std::ofstream(blocker) << "x";
  auto st = uiapp::Run({.DataDir = blocker.string(), .FirstInstance = true});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("kavri: open store: ")) << st.error().Message();
  EXPECT_EQ(driver_.application(), nullptr);
}

TEST_F(AppTest, RunSecondInstanceStartsNothing) {
  fs::path data = dir_.path() / "second";
  auto st = uiapp::Run({.DataDir = data.string(), .Version = "0.2.0", .FirstInstance = false});
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_TRUE(driver_.backend().Opened().empty());
  EXPECT_TRUE(driver_.backend().StatusItems().empty());
  EXPECT_NE(log().find("kavri: another instance is running; waking it and exiting"),
            std::string::npos);
  EXPECT_EQ(log().find("first instance"), std::string::npos);
  EXPECT_EQ(log().find("single-instance check"), std::string::npos)
      << "a given answer is not logged";
}

using support::testutil::SetEnv;

TEST(DataDirs, AppDataElsewhere) {
  const char* keep = std::getenv("APPDATA");
  std::string kept = keep ? keep : "";
  support::testutil::TempDir appdata;
  SetEnv("APPDATA", appdata.path().string());
  EXPECT_EQ(fs::path(userDataDir().value()), appdata.path() / "kavri");
  SetEnv("APPDATA", "");
  auto home = homeDir();
  ASSERT_TRUE(home);
  EXPECT_EQ(fs::path(userDataDir().value()), fs::path(*home) / "AppData" / "Roaming" / "kavri");
  SetEnv("APPDATA", kept);
}

// ---- Boot ----

TEST_F(AppTest, MainWindowTitles) {
  struct Case {
    std::string version, title;
  };
  for (const Case& c : {Case{"0.2.0", "Kavri 0.2.0"}, Case{"", "Kavri devel"}}) {
    SCOPED_TRACE(c.version);
    a_.reset();
    bootOK({.Version = c.version});
    auto w = mainWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->config().Title, c.title);
    EXPECT_EQ(w->config().Width, 760);
    EXPECT_EQ(w->config().Height, 520);
    EXPECT_EQ(w->config().Icon.Size, 256);
    app().quit();
    driver_.RunUntilIdle();
  }
}

// The history is loaded before the window opens: the frame of the opening,
// before any redraw, already shows the newest entry.
TEST_F(AppTest, OpeningFrameShowsTheFirstPage) {
  add("older entry", 1);
  add("newest entry", 2);
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  auto w = mainWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Redraws(), 0);
  ASSERT_TRUE(w->Labels());
  bool shown = false;
  for (const auto& l : *w->Labels()) shown = shown || l.Value == "newest entry";
  EXPECT_TRUE(shown);
}

// A first page the store cannot give (its history table is gone) leaves the
// list empty, as a failed reload leaves it as it was: the start goes on, the
// window opens, and a later reload fills the list.
TEST_F(AppTest, FirstPageTheStoreFailsOpensAnEmptyList) {
  add("kept entry", 1);
  ASSERT_TRUE(db_->db().Exec("ALTER TABLE clipboard_history RENAME TO history_away"));
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  auto w = mainWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->Closed());
  EXPECT_TRUE(app().main.Entries.empty());
  EXPECT_EQ(app().main.Total, 0);
  ASSERT_TRUE(db_->db().Exec("ALTER TABLE history_away RENAME TO clipboard_history"));
  app().main.Refresh();
  ASSERT_EQ(app().main.Entries.size(), 1u);
  EXPECT_EQ(app().main.Entries[0].Content, "kept entry");
}

TEST_F(AppTest, CloseRequestOnlyHides) {
  bootOK({.NoTray = true, .Version = "0.2.0"});
  EXPECT_TRUE(driver_.backend().StatusItems().empty());
  auto w = mainWindow();
  w->RequestClose();
  driver_.RunUntilIdle();
  EXPECT_FALSE(w->Closed());
  EXPECT_TRUE(app().window->Hidden());
  // The open hotkey brings it back.
  ASSERT_TRUE(press(Modifiers::kAlt, "C"));
  EXPECT_FALSE(app().window->Hidden());
}

TEST_F(AppTest, ThemeFollowsTheSystemOnlyOnAuto) {
  for (const char* name : {"dark", "auto", "no such theme"}) {
    SCOPED_TRACE(name);
    a_.reset();
    setting("app.theme", name);
    auto light = nodra::app::HoldAppearance(nodra::window::Appearance::kLight);
    nodra::app::appearanceMaybeChanged();
    bootOK();
    std::shared_ptr<nodra::gfx::Theme> theme = app().theme;
    bool dark = std::string(name) == "dark";
    EXPECT_EQ(theme->Background,
              (dark ? nodra::gfx::DarkTheme() : nodra::gfx::LightTheme()).Background);
    auto now_dark = nodra::app::HoldAppearance(nodra::window::Appearance::kDark);
    nodra::app::appearanceMaybeChanged();
    EXPECT_EQ(app().theme, theme) << "changed in place";
    EXPECT_EQ(theme->Background, nodra::gfx::DarkTheme().Background);
    now_dark.reset();
    light.reset();
    app().quit();
    driver_.RunUntilIdle();
  }
}

TEST_F(AppTest, StartupCaptureAndItsSkip) {
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip);
    a_.reset();
    std::string text = skip ? "present, skipped" : "present at start";
    driver_.SetClipboardText(text);
    bootOK({.NoStartupCapture = skip, .Version = "0.2.0"});
    if (!skip) {
      ASSERT_TRUE(waitEntries(1));
      EXPECT_EQ(app().main.Entries[0].Content, text);
    }
    std::string next = skip ? "next copy" : "second copy";
    driver_.SetClipboardText(next);
    ASSERT_TRUE(WaitFor(driver_, [&] {
      return !app().main.Entries.empty() && app().main.Entries[0].Content == next;
    }));
    // The skipped start content is not in the history.
    std::vector<std::string> want = {"second copy", "present at start"};
    if (skip) want.insert(want.begin(), "next copy");
    EXPECT_EQ(contents(), want);
    app().quit();
    driver_.RunUntilIdle();
  }
}

TEST_F(AppTest, UndecodableTrayIconEndsTheStart) {
  // The embedded icons decode.
  EXPECT_EQ(app().trayIcon().Size, 32);
  EXPECT_EQ(app().trayIcon().RGBA.size(), 32u * 32 * 4);
  EXPECT_EQ(App::windowIcon().Size, 256);
  // The window icon's pixels, expanded from their runs, are the PNG's.
  auto png = support::image::Decode(windowIconPNG());
  ASSERT_TRUE(png);
  EXPECT_EQ(App::windowIcon().RGBA, png->rgba);
  app().trayPNG = "\x89PNG but not really";
  auto st = boot();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "kavri: tray: app: status icon size must be between 1 and 1024 pixels, got 0");
}

// A failed start leaves no task running on a closed store: the capture the
// watcher had started when the clipboard listener was refused finishes
// before the store closes.
TEST_F(AppTest, FailedStartStopsTheWatcherBeforeTheStoreCloses) {
  driver_.SetClipboardText("captured while the start fails");
  testing::Gate entered, release;
  foreground_->on_source = [&] {
    entered.open();
    EXPECT_TRUE(release.wait());
  };
  std::jthread releaser;
  App& a = app();
  a.clipboardChangeHook = [&](std::function<void()> cb) -> support::Status {
    if (!cb) return support::Ok();
    EXPECT_TRUE(entered.wait());
    releaser = std::jthread([&] { release.open(); });
    return support::Err("no clipboard listener");
  };
  auto st = a.runApplication({.Version = "0.2.0"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "kavri: clipboard listener: no clipboard listener");
  ASSERT_TRUE(db_->Close());
  releaser = {};
  a_.reset();

  auto reopened = store::Open((dir_.path() / "kavri.db").string());
  ASSERT_TRUE(reopened);
  db_ = std::shared_ptr<store::Store>(std::move(*reopened));
  EXPECT_EQ(contents(), std::vector<std::string>{"captured while the start fails"});
  EXPECT_EQ(log().find("closed"), std::string::npos) << log();
}

// ---- Clipboard hooks ----

TEST_F(AppTest, ReadingsByContentAndSwitches) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  App& a = app();
  using K = clipwatch::ClipKind;
  const std::string png_path = (dir_.path() / "a.png").string();
  struct Case {
    const char* name;
    std::function<void()> put;
    bool files, rich;
    K kind;
    std::string text, html;
    size_t files_count;
  };
  std::vector<uint8_t> png;
  {
    // A 1x1 PNG from the encoder.
    support::image::Image img{1, 1, {1, 2, 3, 255}};
    auto bytes = support::image::EncodePNG(img);
    ASSERT_TRUE(bytes);
    png.assign(bytes->begin(), bytes->end());
  }
  const Case cases[] = {
      {"files, file capture on", [&] { driver_.SetClipboardFiles(std::vector<std::string>{"C:\\a.txt"}); },
       true, false, K::kFiles, "", "", 1},
      {"files, file capture off", [&] { driver_.SetClipboardFiles(std::vector<std::string>{"C:\\a.txt"}); },
       false, false, K::kText, "a.txt", "", 0},
      {"image", [&] { driver_.SetClipboardImage(png); }, true, true, K::kImage, "", "", 0},
      {"html, rich on", [&] { driver_.SetClipboardHTML("<b>x</b>", "x"); }, true, true, K::kHTML,
       "x", "<b>x</b>", 0},
      {"html, rich off", [&] { driver_.SetClipboardHTML("<b>x</b>", "x"); }, true, false,
       K::kText, "x", "", 0},
      {"blank html", [&] { driver_.SetClipboardHTML(" \n ", "plain"); }, true, true, K::kText,
       "plain", "", 0},
      {"blank text", [&] { driver_.SetClipboardText("  \t\n"); }, true, true, K::kText, "", "", 0},
      {"text", [&] { driver_.SetClipboardText(" padded "); }, true, true, K::kText, " padded ",
       "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = std::make_shared<Settings>(*a.settings);
    rec->CaptureFiles = c.files;
    rec->CaptureRichText = c.rich;
    a.setSettings(rec);
    c.put();
    clipwatch::ClipState s = a.readClipboard();
    EXPECT_EQ(s.Kind, c.kind);
    EXPECT_EQ(s.Text, c.text);
    EXPECT_EQ(s.HTML, c.html);
    EXPECT_EQ(s.Files.size(), c.files_count);
    EXPECT_EQ(s.ImageBytes.empty(), c.kind != K::kImage);
    if (c.kind == K::kImage) {
      EXPECT_EQ(s.ImagesExt, "png");
    }
  }
}

TEST_F(AppTest, WritersMarkTheirOwnChangeAndFailedWritesTakeItBack) {
  setting("app.capture_rich_text", "true");  // each reading asks the HTML reader
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  // A write of ours: read and dropped (the mark is set before the write, so
  // the capture its change starts sees it).
  ASSERT_TRUE(clipops::WriteClipboard({.ContentType = "text", .Content = "ours"}, false));
  EXPECT_EQ(driver_.ClipboardText(), "ours");
  ASSERT_TRUE(WaitFor(driver_, [&] { return html_->reads.load() == 1; }));
  driver_.SetClipboardText("theirs");
  ASSERT_TRUE(waitEntries(1));
  EXPECT_EQ(contents(), std::vector<std::string>{"theirs"});

  // A write the framework refuses changes nothing, and the user's next copy
  // is still captured.
  auto failed = clipops::WriteClipboard(
      {.ContentType = "text", .Content = std::string("nul\0inside", 10)}, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "clipops: write text: app: clipboard text contains NUL");
  driver_.SetClipboardText("the next copy");
  ASSERT_TRUE(waitEntries(2));
  EXPECT_EQ(app().main.Entries[0].Content, "the next copy");
}

TEST_F(AppTest, CaptureWithTheMainWindowClosedReportsThroughTheQueue) {
  setting("app.sound_enabled", "true");
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  app().window->Close();
  driver_.RunUntilIdle();
  ASSERT_EQ(app().window, nullptr);
  driver_.SetClipboardText("while closed");
  ASSERT_TRUE(waitEntries(1));
  EXPECT_EQ(sounds_, std::vector<int>{0}) << "the copy sound";
}

// A hidden window repaints no more: its report still reaches the model.
TEST_F(AppTest, CaptureWhileTheMainWindowIsHidden) {
  setting("app.sound_enabled", "true");
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  app().hideMain();
  driver_.RunUntilIdle();
  driver_.SetClipboardText("while hidden");
  ASSERT_TRUE(waitEntries(1));
  EXPECT_EQ(sounds_, std::vector<int>{0});
}

// A blank reading (the start on an empty clipboard) stores nothing and
// reports nothing: the one copy sound is the later copy's.
TEST_F(AppTest, BlankReadingReportsNothing) {
  setting("app.sound_enabled", "true");
  std::atomic<int> readings{0};  // the watcher asks for the source of each
  foreground_->on_source = [&] { ++readings; };
  bootOK({.Version = "0.2.0"});
  ASSERT_TRUE(WaitFor(driver_, [&] { return readings.load() == 1; }));
  driver_.SetClipboardText("after the start");
  ASSERT_TRUE(waitEntries(1));
  EXPECT_EQ(sounds_, std::vector<int>{0});
}

// The report does not wait for the window's next repaint: with repaints held
// back for an hour, the copy still reaches the model, and no repaint has run.
TEST_F(AppTest, CaptureReportDoesNotWaitForARepaint) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  app().invalid->Waker()->SetSpacing(int64_t{3600} * 1'000'000'000);
  app().invalidate();  // the first repaint goes through; every later one is held
  driver_.RunUntilIdle();
  const auto& w = *driver_.backend().Opened().front();
  const int redraws = w.Redraws();
  ASSERT_GT(redraws, 0);
  driver_.SetClipboardText("not held back");
  ASSERT_TRUE(waitEntries(1));
  EXPECT_EQ(contents(), std::vector<std::string>{"not held back"});
  EXPECT_EQ(w.Redraws(), redraws);
}

// The report puts the copy on the page first: the model's change notice
// (which asks for the repaint) and the copy sound both come once the page
// holds the copy.
TEST_F(AppTest, CaptureReportReloadsBeforeItsNoticeAndSound) {
  setting("app.sound_enabled", "true");
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  std::vector<std::string> seen;  // the first row as each of the two saw it
  auto front = [&] { return app().main.Entries.empty() ? "" : app().main.Entries[0].Content; };
  auto notice = app().main.OnChange;
  app().main.OnChange = [&] {
    seen.push_back("notice: " + front());
    notice();
  };
  app().soundHook = [&](int) { seen.push_back("sound: " + front()); };
  driver_.SetClipboardText("the copy");
  ASSERT_TRUE(waitEntries(1));
  settle();
  EXPECT_EQ(seen, (std::vector<std::string>{"notice: the copy", "sound: the copy"}));
}

// A copy the page takes from its report is checked against the store soon
// after: a row another writer added meanwhile comes in with a second notice,
// and a page the check finds as the store lists it asks for no repaint.
TEST_F(AppTest, ACopyTakenFromItsReportIsCheckedAgainstTheStore) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  int notices = 0;
  auto notice = app().main.OnChange;
  app().main.OnChange = [&] {
    ++notices;
    notice();
  };
  add("written by another", 1);  // older than the copy: listed under it
  driver_.SetClipboardText("the copy");
  ASSERT_TRUE(waitEntries(1));
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(app().main.Entries[0].Content, "the copy");
  driver_.Advance(App::kCaptureCheckNanos - 1);
  EXPECT_EQ(app().main.Entries.size(), 1u) << "checked before its time";
  driver_.Advance(1);
  ASSERT_EQ(app().main.Entries.size(), 2u);
  EXPECT_EQ(notices, 2) << "the copy's, then the check's";
  EXPECT_EQ(app().main.Entries[0].Content, "the copy");
  EXPECT_EQ(app().main.Total, 2);

  driver_.SetClipboardText("the next copy");
  ASSERT_TRUE(waitEntries(3));
  EXPECT_EQ(notices, 3);
  driver_.Advance(App::kCaptureCheckNanos);
  EXPECT_EQ(notices, 3) << "the check found nothing to change";
  EXPECT_EQ(app().main.Total, 3);
}

// The same text copied again is a new copy (merged into its row, with the
// new capture time), also where the system's change counter never moves
// because the clipboard is the driver's.
TEST_F(AppTest, TheSameTextCopiedAgainIsCapturedAgain) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  driver_.SetClipboardText("again");
  ASSERT_TRUE(waitEntries(1));
  const int64_t first = app().main.Entries[0].Timestamp;
  ASSERT_TRUE(WaitFor(driver_, [&] { return support::NowMillis() > first; }));
  driver_.SetClipboardText("again");
  EXPECT_TRUE(WaitFor(driver_, [&] {
    return !app().main.Entries.empty() && app().main.Entries[0].Timestamp > first;
  }));
  EXPECT_EQ(contents(), std::vector<std::string>{"again"});
}

// ---- Hotkeys ----

TEST(ParseHotkey, Texts) {
  using M = Modifiers;
  struct Case {
    std::string text;
    M mods;
    std::string key, err;
  };
  const Case cases[] = {
      {"ctrl+shift+K", M::kControl | M::kShift, "k", ""},
      {"Control-Shift-k", M::kControl | M::kShift, "k", ""},
      {"Shift+Ctrl+K", M::kControl | M::kShift, "k", ""},
      {"Alt++C", M::kAlt, "c", ""},
      {"Alt-C", M::kAlt, "c", ""},
      {"option+cmd+win+F5", M::kAlt | M::kWindows, "f5", ""},
      {"Alt+Alt+1", M::kAlt, "1", ""},
      {"K", M::kNone, "k", ""},
      {"", M::kNone, "", "empty hotkey"},
      {"+-+", M::kNone, "", "empty hotkey"},
      {"Hyper+K", M::kNone, "", "unknown modifier \"Hyper\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parseHotkey(c.text);
    if (!c.err.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->first, c.mods);
    EXPECT_EQ(got->second, c.key);
  }
}

TEST_F(AppTest, HotkeyFailuresAreLoggedAndTheRestRegister) {
  setting("app.hotkey", "Hyper+K");
  setting("app.search_hotkey", "K");
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  std::string l = log();
  EXPECT_NE(l.find("kavri: hotkey \"Hyper+K\": unknown modifier \"Hyper\""), std::string::npos) << l;
  EXPECT_NE(l.find("kavri: register search: app: global shortcut requires valid modifiers"),
            std::string::npos)
      << l;
  EXPECT_EQ(app().hotkeys.size(), 2u) << "the sequential and plain-paste hotkeys";
  EXPECT_EQ(l.find("register plain"), std::string::npos);
  // A hotkey cleared in the settings window (the record, not the store: a
  // stored empty text keeps the default).
  app().settings->PlainPasteHotkey = "";
  app().onSettingsSaved();
  EXPECT_NE(log().find("kavri: hotkey \"\": empty hotkey"), std::string::npos) << log();
}

TEST_F(AppTest, QuickPasteByDigit) {
  setting("app.quick_paste_modifier", "alt");
  for (int i = 0; i < 5; ++i) add("entry " + std::to_string(i), i);
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  ASSERT_EQ(app().main.Entries.size(), 5u);
  ASSERT_TRUE(press(Modifiers::kAlt, "1"));
  EXPECT_EQ(driver_.ClipboardText(), "entry 4");
  EXPECT_EQ(rec_.calls(), std::vector<std::string>{"ctrl+v"}) << "sent although AutoPaste is off";
  EXPECT_TRUE(app().window->Hidden());
  ASSERT_TRUE(press(Modifiers::kAlt, "7"));  // five loaded: nothing
  EXPECT_EQ(rec_.calls().size(), 1u);
  ASSERT_TRUE(press(Modifiers::kAlt, "0"));  // the tenth: none either
  EXPECT_EQ(rec_.calls().size(), 1u);
  ASSERT_TRUE(press(Modifiers::kAlt, "5"));
  EXPECT_EQ(driver_.ClipboardText(), "entry 0");
}

TEST_F(AppTest, QuickPasteTenthEntry) {
  setting("app.quick_paste_modifier", "ctrl");
  for (int i = 0; i < 10; ++i) add("entry " + std::to_string(i), i);
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  ASSERT_TRUE(press(Modifiers::kControl, "0"));
  EXPECT_EQ(driver_.ClipboardText(), "entry 0");
}

// The keystroke by command and settings; sent before the window hides.
TEST_F(AppTest, PasteKeystrokeBySettings) {
  struct Case {
    bool auto_paste, copy_only;
    bool row, quick, plain;  // keystroke sent by the row's paste, quick paste, plain paste
  };
  const Case cases[] = {
      {false, false, false, true, false},
      {true, false, true, true, true},
      {true, true, false, false, true},
      {false, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "auto " << c.auto_paste << " copy-only " << c.copy_only);
    a_.reset();
    setting("app.auto_paste", c.auto_paste ? "true" : "false");
    setting("app.click_copy_only", c.copy_only ? "true" : "false");
    setting("app.quick_paste_modifier", "alt");
    if (contents().empty()) add("only", 1);
    bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
    App& a = app();
    auto count = [&] { return rec_.calls().size(); };
    size_t before = count();
    ASSERT_TRUE(a.main.Paste(a.main.Entries[0]));
    EXPECT_EQ(count() - before, c.row ? 1u : 0u);
    before = count();
    a.window->Show();
    ASSERT_TRUE(press(Modifiers::kAlt, "1"));
    EXPECT_EQ(count() - before, c.quick ? 1u : 0u);
    before = count();
    a.window->Show();
    ASSERT_TRUE(press(Modifiers::kAlt | Modifiers::kShift, "V"));
    EXPECT_EQ(count() - before, c.plain ? 1u : 0u);
    EXPECT_TRUE(a.window->Hidden());
    a.quit();
    driver_.RunUntilIdle();
  }
}

TEST_F(AppTest, KeystrokeGoesBeforeTheWindowHides) {
  setting("app.quick_paste_modifier", "alt");
  add("one", 1);
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  std::vector<bool> hidden_at_keystroke;
  class Probe final : public platwin::PasteInput {
   public:
    Probe(App& a, std::vector<bool>& out) : a_(a), out_(out) {}
    support::Status Paste(bool) override {
      out_.push_back(a_.window->Hidden());
      return support::Ok();
    }
    App& a_;
    std::vector<bool>& out_;
  };
  app().Plat.Paste = std::make_shared<Probe>(app(), hidden_at_keystroke);
  ASSERT_TRUE(press(Modifiers::kAlt, "1"));
  EXPECT_EQ(hidden_at_keystroke, std::vector<bool>{false});
  EXPECT_TRUE(app().window->Hidden());
}

TEST_F(AppTest, SequentialPaste) {
  setting("app.sequential_mode", "true");
  setting("app.capture_rich_text", "true");  // each reading asks the HTML reader
  add("first", 3);
  int64_t second = add("second", 2);
  add("third", 1);
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  // Each paste records its use at a later time than the one before: two
  // pastes in one millisecond would tie in the recency order the refill reads.
  // The model's clock does that for the model; the paste records the use by
  // the wall clock, so each press waits for the millisecond after the last.
  app().main.now = [t = int64_t(1'800'000'000'000)]() mutable { return t += 1000; };
  int64_t lastPaste = 0;
  // Each paste's own change is read (and dropped) before the next press.
  auto paste = [&] {
    while (support::NowMillis() <= lastPaste) std::this_thread::yield();
    int reads = html_->reads.load();
    ASSERT_TRUE(press(Modifiers::kAlt, "V"));
    lastPaste = support::NowMillis();
    ASSERT_TRUE(WaitFor(driver_, [&] { return html_->reads.load() == reads + 1; }));
  };
  paste();
  EXPECT_EQ(driver_.ClipboardText(), "first");
  ASSERT_TRUE(db_->Delete(second));
  paste();
  EXPECT_EQ(driver_.ClipboardText(), "third") << "the deleted entry is skipped";
  // The queue ran out: the next press refills it from the loaded list, where
  // each paste's recorded use moved the entry to the top.
  paste();
  EXPECT_EQ(driver_.ClipboardText(), "third");
  paste();
  EXPECT_EQ(driver_.ClipboardText(), "first");
  EXPECT_EQ(rec_.calls().size(), 4u);
  // None of the pastes was captured as a new copy.
  EXPECT_EQ(contents(), (std::vector<std::string>{"first", "third"}));
}

TEST_F(AppTest, SequentialModeOffIsPlainPaste) {
  Entry rich;
  rich.ContentType = "rich_text";
  rich.Content = rich.Preview = "bold";
  rich.HTMLContent = "<b>bold</b>";
  rich.SortAt = rich.CreatedAt = rich.Timestamp = 1709978400000;
  ASSERT_TRUE(db_->Insert(rich));
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  ASSERT_TRUE(press(Modifiers::kAlt, "V"));
  auto clip = driver_.Clipboard();
  EXPECT_EQ(clip.text, "bold");
  EXPECT_EQ(clip.html, "") << "plain";
  EXPECT_TRUE(rec_.calls().empty()) << "AutoPaste is off";
}

TEST_F(AppTest, FailedQuickPasteSkipsTheAfterPastePolicy) {
  setting("app.quick_paste_modifier", "alt");
  setting("app.delete_after_paste", "true");
  add("keep me", 1);
  add("pasted", 2);
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  rec_.paste_fails = true;
  ASSERT_TRUE(press(Modifiers::kAlt, "1"));
  EXPECT_EQ(contents(), (std::vector<std::string>{"pasted", "keep me"}));
  EXPECT_TRUE(app().window->Hidden()) << "hidden either way";
  rec_.paste_fails = false;
  ASSERT_TRUE(press(Modifiers::kAlt, "1"));
  EXPECT_EQ(contents(), std::vector<std::string>{"keep me"});
}

// ---- Tray ----

TEST_F(AppTest, TrayRowsInBothLanguages) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  ASSERT_EQ(driver_.backend().StatusItems().size(), 1u);
  struct Case {
    i18n::Locale lang;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {i18n::kEn,
       {"Open Kavri", "Stickers", "Tag Manager", "Settings…", "Sync now", "Pause Recording",
        "Clear History", "", "Check for Updates…", "Help", "About", "", "Quit Kavri"}},
      {i18n::kZh,
       {"打开 Kavri", "表情包", "标签管理", "设置…", "立即同步", "暂停记录", "清空记录", "",
        "检查更新…", "使用帮助", "关于", "", "退出 Kavri"}},
  };
  for (const Case& c : cases) {
    i18n::Set(c.lang);
    std::vector<std::string> titles;
    for (auto& row : app().trayMenu()) titles.push_back(row.Separator ? "" : row.Title);
    EXPECT_EQ(titles, c.titles);
  }
  auto rows = app().trayMenu();
  EXPECT_TRUE(rows[4].Disabled) << "no sync engine";
  EXPECT_EQ(rows[4].ID, "sync_now");
  rows[9].OnSelect();
  EXPECT_EQ(driver_.OpenedURL(), std::optional<std::string>(kHelpURL));
}

TEST_F(AppTest, PausedCopiesAreLost) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  auto pause = [&] {
    for (auto& row : app().trayMenu()) {
      if (row.ID == "pause") row.OnSelect();
    }
  };
  pause();
  EXPECT_TRUE(app().trayMenu()[5].Checked);
  driver_.SetClipboardText("while paused");
  driver_.RunUntilIdle();
  pause();
  EXPECT_FALSE(app().trayMenu()[5].Checked);
  driver_.SetClipboardText("after the pause");
  ASSERT_TRUE(waitEntries(1));
  EXPECT_EQ(contents(), std::vector<std::string>{"after the pause"});
}

TEST_F(AppTest, ClearFromTray) {
  add("pinned", 1, true);
  add("tagged", 2, false, {"work"});
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  app().clearFromTray();
  EXPECT_TRUE(driver_.Notifications().empty());
  add("plain one", 3);
  add("plain two", 4);
  app().main.loadPage(0);
  app().clearFromTray();
  EXPECT_EQ(driver_.Notifications(),
            (std::vector<nodra::app::Notification>{{"Clear History", "2"}}));
  EXPECT_EQ(contents().size(), 2u);
}

// ---- Settings saved, quit ----

TEST_F(AppTest, SavedOpenHotkeyReplacesTheOldOne) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  App& a = app();
  a.settings->OpenHotkey = "Ctrl+Shift+K";
  a.settings->MaxHistory = 2;
  a.settings->Save(*db_);
  a.onSettingsSaved();
  EXPECT_FALSE(driver_.PressGlobalShortcut({.Modifiers = Modifiers::kAlt, .Key = "C"}));
  ASSERT_TRUE(press(Modifiers::kControl | Modifiers::kShift, "K"));
  EXPECT_TRUE(a.window->Hidden());
  EXPECT_EQ(a.Pipeline->Options().MaxHistory, 2);
  for (const char* t : {"one", "two", "three"}) {
    driver_.SetClipboardText(t);
    ASSERT_TRUE(WaitFor(driver_, [&] { return !contents().empty() && contents()[0] == t; }));
  }
  EXPECT_TRUE(WaitFor(driver_, [&] { return contents().size() == 2; }));
  EXPECT_EQ(contents(), (std::vector<std::string>{"three", "two"}));
}

// A save with the same hotkeys keeps them; one that failed to register (the
// key was taken) is tried again by the next save.
TEST_F(AppTest, SaveTriesAgainAHotkeyThatDidNotRegister) {
  bool taken_pressed = false;
  auto taken = nodra::app::RegisterGlobalShortcut({.Modifiers = Modifiers::kAlt, .Key = "C"},
                                                  [&] { taken_pressed = true; });
  ASSERT_TRUE(taken) << taken.error().Message();
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  App& a = app();
  ASSERT_TRUE(press(Modifiers::kAlt, "C"));
  EXPECT_TRUE(taken_pressed);
  EXPECT_FALSE(a.window->Hidden()) << "the open hotkey is another program's";
  (*taken)();
  a.onSettingsSaved();
  ASSERT_TRUE(press(Modifiers::kAlt, "C"));
  EXPECT_TRUE(a.window->Hidden());
  a.onSettingsSaved();
  ASSERT_TRUE(press(Modifiers::kAlt, "C"));
  EXPECT_FALSE(a.window->Hidden());
  ASSERT_TRUE(press(Modifiers::kAlt, "V")) << "the sequential paste";
}

TEST_F(AppTest, QuitTwiceIsHarmless) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  App& a = app();
  for (auto& row : a.trayMenu()) {
    if (row.ID == "quit") row.OnSelect();
  }
  EXPECT_EQ(a.app, nullptr);
  EXPECT_FALSE(driver_.PressGlobalShortcut({.Modifiers = Modifiers::kAlt, .Key = "C"}));
  driver_.RunUntilIdle();
  EXPECT_TRUE(driver_.backend().Windows().empty());
  a.quit();
  driver_.SetClipboardText("after the quit");
  driver_.RunUntilIdle();
  EXPECT_TRUE(contents().empty());
}

// ---- The settings model ----

TEST_F(AppTest, BootMakesTheSettingsModelAndEverySaveRebasesIt) {
  bootOK();
  ASSERT_TRUE(app().settingsModel);
  SettingsModel& m = *app().settingsModel;
  EXPECT_EQ(m.Store, app().settings);
  EXPECT_EQ(m.syncStatusLine(), "Disabled");  // no engine without a WebDAV URL
  const std::shared_ptr<Settings> before = app().settings;
  m.Store->Dedup = false;
  m.Store->MaxHistory = 0;
  m.persist();
  EXPECT_NE(app().settings, before);
  EXPECT_EQ(m.Store, app().settings);
  EXPECT_FALSE(app().settings->Dedup);
  EXPECT_EQ(app().settings->MaxHistory, 0);
  EXPECT_FALSE(app().Pipeline->Options().Dedup);
  EXPECT_EQ(app().Pipeline->Options().MaxHistory, 0);
  auto dedup = m.declared.find("dedup");
  ASSERT_NE(dedup, m.declared.end());
  EXPECT_FALSE(dedup->second);
}

}  // namespace
}  // namespace kavri::uiapp

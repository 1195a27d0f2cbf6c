// The settings page in a window of the headless driver over a real store
// (settingspage_testutil.h).
#include "internal/uiapp/settingspage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/clipops/pipeline.h"
#include "internal/e2e/e2e.h"
#include "internal/i18n/i18n.h"
#include "internal/store/store.h"
#include "internal/uiapp/settingspage_testutil.h"
#include "nodra/app/driver.h"
#include "nodra/app/secrets.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/internal/platform/textinput.h"
#include "nodra/ui/ui.h"
#include "support/testutil/tempdir.h"

namespace kavri::uiapp {
namespace {

using nodra::app::Driver;
using nodra::gfx::Key;
using nodra::gfx::KeyEvent;
using nodra::gfx::Modifiers;
using nodra::platform::AccessibilityNode;

using testing::SettingsPageTest;

// ---- Change detection ----

TEST_F(SettingsPageTest, ASwitchClickSavesOnceOnThePassAfterIt) {
  Open();
  ASSERT_TRUE(record_->Dedup);
  // Click delivers the pointer events and runs no pass, so nothing is saved yet. The Redraw that
  // follows is the pass in which the page finds the change and calls OnSave.
  Click("Merge Duplicates");
  EXPECT_EQ(saves_, 0);
  Redraw();
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(get("app.deduplication"), "false");
  EXPECT_FALSE(record_->Dedup);
  // The fixture's OnSave has replaced the record and rebased the model, so two more passes find no
  // difference. A count above 1 here would mean a pass takes an already saved change for a new
  // one.
  Redraw();
  Redraw();
  EXPECT_EQ(saves_, 1);
}

TEST_F(SettingsPageTest, ChangesFoundInOnePassSaveOnce) {
  Open();
  // The fields are written straight into the shared record, with no click, so the save can only
  // come from the pass comparing the record with what it was. Three differences found together
  // still make one save.
  record_->Dedup = false;
  record_->AutoPaste = true;
  record_->EdgeDocking = true;
  Redraw();
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(get("app.deduplication"), "false");
  EXPECT_EQ(get("app.auto_paste"), "true");
  EXPECT_EQ(get("app.edge_docking"), "true");
}

TEST_F(SettingsPageTest, ASaveKeepsWhatAnotherWriterStoredMeanwhile) {
  Open();
  // A settings snapshot of another device lands in the table.
  set("app.theme", "dark");
  set("cloud_sync_interval_sec", "900");
  // The record was loaded in Open, before the two writes above, and still holds the earlier theme
  // and interval. The save has to write just what changed on the page; writing the whole record
  // would put the old values back over "dark" and "900".
  Click("Paste Sound");
  Redraw();
  ASSERT_EQ(saves_, 1);
  EXPECT_EQ(get("app.sound_paste_enabled"), "false");
  EXPECT_EQ(get("app.theme"), "dark");
  EXPECT_EQ(get("cloud_sync_interval_sec"), "900");
}

TEST_F(SettingsPageTest, AHistoryLimitOfZeroIsStoredReadBackAndReachesThePipeline) {
  // The pipeline gets the limit as the shell re-applies settings, from the
  // record the page saved, before the reload.
  auto pipeline = std::make_shared<clipops::Pipeline>(db_, dir_.path().string());
  // The fill function runs after the fixture has set its own OnSave, so this one replaces it and
  // has to count, reload and rebase by itself. The limit is taken from record_ before LoadSettings
  // replaces it, which shows that the saved record already carries it.
  Open([&](SettingsModel& m) {
    m.OnSave = [&] {
      ++saves_;
      // The options are copied, changed in one field and set as a whole, so the pipeline's other
      // options keep their values.
      clipops::PipelineOptions o = pipeline->Options();
      o.MaxHistory = record_->MaxHistory;
      pipeline->SetOptions(o);
      record_ = LoadSettings(*db_);
      m.Store = record_;
      m.Rebase();
    };
  });
  // Zero has to survive as a value of its own: "0" in the table, 0 in the reloaded record and in
  // the pipeline, and "0" in the field, at no point replaced by a default or taken for an empty
  // field.
  Enter("History limit", "0");
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(get("app.max_history"), "0");
  EXPECT_EQ(record_->MaxHistory, 0);
  EXPECT_EQ(pipeline->Options().MaxHistory, 0);
  Redraw();
  const AccessibilityNode* field = Node("History limit");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->Value, "0");
  // A reopened window shows it too.
  EXPECT_EQ(LoadSettings(*db_)->MaxHistory, 0);
}

TEST_F(SettingsPageTest, NumberFieldsClampAndIgnoreTextsWithoutANumber) {
  struct Case {
    const char* text;
    std::optional<std::string> stored;  // none: nothing saved
  };
  // Leading blanks are skipped and text after the digits is ignored, so "  42abc" gives 42.
  // Results are held within 5 and 3600, even for a number too large for 64 bits. The order
  // matters: each number has to differ from the one stored before it, or no save would follow.
  // "-7" becomes 5 and counts as a change because 42 was stored just before.
  const Case cases[] = {
      {"2", "5"},
      {"", std::nullopt},
      {"  42abc", "42"},
      {"-7", "5"},
      {"99999999999999999999", "3600"},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int before = saves_;
    Enter("Incremental Sync Interval (sec)", c.text);
    if (c.stored) {
      EXPECT_EQ(saves_, before + 1);
      EXPECT_EQ(get("cloud_sync_interval_sec"), c.stored);
      // After the save the field shows the stored number instead of the typed text, so "2" turns
      // into "5" on screen.
      Redraw();
      EXPECT_EQ(Node("Incremental Sync Interval (sec)")->Value, *c.stored);
    } else {
      // A text without a number leaves the stored value alone; it is not read as 0 and clamped to
      // 5.
      EXPECT_EQ(saves_, before);
    }
  }
  // The port and the snapshot interval have their own bounds.
  Enter("Port", "70000");
  EXPECT_EQ(get("mqtt_port"), "65535");
  Enter("Incremental Sync Interval (sec)", "1");
  EXPECT_EQ(get("cloud_sync_interval_sec"), "5");
}

TEST_F(SettingsPageTest, TheVolumeShowsInPercentAndSavesAFraction) {
  set("app.sound_volume", "0.335");
  Open();
  const AccessibilityNode* field = Node("Volume Control");
  ASSERT_NE(field, nullptr);
  // 0.335 is 33.5 percent and shows rounded to 34. The rounding is for display: the single save
  // counted below comes from typing 50, so opening the page has not written 0.34 back.
  EXPECT_EQ(field->Value, "34");
  Enter("Volume Control", "50");
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(get("app.sound_volume"), "0.5");
}

TEST_F(SettingsPageTest, AKindSwitchedOnGoesLastAndRulesAreStoredWithoutBlanks) {
  Open();
  ASSERT_EQ(record_->PrivacyKinds,
            (std::vector<std::string>{"phone", "idcard", "email", "secret"}));
  // The stored list keeps the order in which kinds were switched on. "url" is appended after
  // "secret", and taking "phone" out below closes the gap without sorting the rest.
  Click("Link / URL");
  Redraw();
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(get("app.privacy_protection_kinds"), "phone,idcard,email,secret,url");
  Click("Phone");
  Redraw();
  EXPECT_EQ(get("app.privacy_protection_kinds"), "idcard,email,secret,url");

  const int before = saves_;
  // The text is split into lines, each line is trimmed and empty ones are dropped. The six lines
  // here, among them an empty one, one of three blanks and one starting with a tab, leave "a\d+"
  // and "b+", joined by a single line break in the table.
  Enter("Custom Rules", "\n  a\\d+  \n\n\tb+\n   \n");
  EXPECT_EQ(saves_, before + 1);
  EXPECT_EQ(get("app.privacy_protection_custom_rules"), "a\\d+\nb+");
  EXPECT_EQ(record_->PrivacyCustomRules, (std::vector<std::string>{"a\\d+", "b+"}));
}

// The interface may speak another language than the record holds (the
// shell sets it at the start): a pick of the record's language keeps the
// interface's. Rows are the options' labels: 简体中文, English, 繁體中文.
TEST_F(SettingsPageTest, PickingALanguageByClicks) {
  Open();
  i18n::Set(i18n::kZh);
  Redraw();
  // The two selects are found by ID because their labels are translated: the language select reads
  // "語言" once Traditional Chinese is picked, and a lookup by its earlier label would then fail.
  const nodra::gfx::ID language = nodra::gfx::Scope{1}.At(kLanguageSelectName);
  const nodra::gfx::ID theme = nodra::gfx::Scope{1}.At(kThemeSelectName);
  ASSERT_NE(NodeOf(language), nullptr);
  ASSERT_NE(NodeOf(theme), nullptr);
  EXPECT_EQ(NodeOf(language)->Value, "English");
  EXPECT_EQ(NodeOf(theme)->Value, "自动");

  // While the list is open, its rows are all the window exposes.
  ClickNode(language);
  Redraw();
  // With the list open the trigger has no node, so the click on "English" below can only reach the
  // row and not the trigger, whose value is "English" as well.
  ASSERT_EQ(NodeOf(language), nullptr);
  ASSERT_NE(Node("简体中文"), nullptr);
  Click("English");
  Redraw();
  ASSERT_NE(NodeOf(language), nullptr);
  EXPECT_EQ(Node("简体中文"), nullptr);
  EXPECT_EQ(saves_, 0);
  EXPECT_EQ(i18n::Current(), i18n::kZh);

  ClickNode(language);
  Redraw();
  Click("繁體中文");
  Redraw();  // the pass that takes the pick saves
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(get("app.language"), "tw");
  EXPECT_EQ(i18n::Current(), i18n::kTw);
  // The page speaks the new language, the theme's option labels among it.
  EXPECT_TRUE(Shows("常規設定"));
  EXPECT_EQ(NodeOf(language)->Label, "語言");
  EXPECT_EQ(NodeOf(language)->Value, "繁體中文");
  EXPECT_EQ(NodeOf(theme)->Value, "自動");
  Redraw();
  EXPECT_EQ(saves_, 1);
}

// Each step starts on the closed trigger with the focus (a click opens the
// list, Escape closes it again) and presses its keys.
TEST_F(SettingsPageTest, PickingByKeys) {
  Open();
  i18n::Set(i18n::kZh);  // as above: English is the record's, not the interface's
  Redraw();
  const nodra::gfx::ID language = nodra::gfx::Scope{1}.At(kLanguageSelectName);
  const nodra::gfx::ID theme = nodra::gfx::Scope{1}.At(kThemeSelectName);
  // The steps build on each other and cannot be reordered: each starts from the selection and the
  // language the one before it left.
  struct Step {
    const char* what;
    nodra::gfx::ID select;
    std::optional<std::string> stored;  // under app.language or app.theme
    // The running total of saves after the step, not the step's own count. It stays the same where
    // a pick repeats the current value or Escape drops the move.
    int saves;
    i18n::Locale speaks;
    std::vector<Key> keys;
  };
  // Down on a closed trigger opens the list at the current option, and a second Down moves one
  // further: from English, the second of three rows, to 繁體中文, the third. Up opens the list at its
  // last row, so Up and Enter lead from "light" straight to "dark".
  const Step steps[] = {
      {"the language already set", language, "en", 0, i18n::kZh, {Key::kEnter, Key::kEnter}},
      {"a theme further down", theme, "light", 1, i18n::kZh, {Key::kDown, Key::kDown, Key::kEnter}},
      {"the theme already set", theme, "light", 1, i18n::kZh, {Key::kSpace, Key::kSpace}},
      {"moved, then escaped", theme, "light", 1, i18n::kZh, {Key::kDown, Key::kUp, Key::kEscape}},
      {"the last theme", theme, "dark", 2, i18n::kZh, {Key::kUp, Key::kEnter}},
      {"another language", language, "tw", 3, i18n::kTw, {Key::kDown, Key::kDown, Key::kEnter}},
  };
  // No theme is stored at the start, so the automatic theme the page shows is the record's
  // default. The first theme pick is what creates the key.
  EXPECT_EQ(get("app.theme"), std::nullopt);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ClickNode(s.select);
    Redraw();
    Press(Key::kEscape);
    ASSERT_NE(NodeOf(s.select), nullptr);
    ASSERT_FALSE(NodeOf(s.select)->Expanded);
    ASSERT_TRUE(NodeOf(s.select)->Focused);
    for (Key k : s.keys) Press(k);
    ASSERT_NE(NodeOf(s.select), nullptr);  // the list is closed
    EXPECT_EQ(saves_, s.saves);
    EXPECT_EQ(get(s.select == language ? "app.language" : "app.theme"), s.stored);
    EXPECT_EQ(i18n::Current(), s.speaks);
  }
  EXPECT_EQ(record_->Theme, "dark");
}

// ---- Hotkeys ----

TEST(KeyEventToHotkeyTest, NamesTheModifiersAndTheKey) {
  struct Case {
    const char* name;
    KeyEvent event;
    const char* want;
  };
  const auto ev = [](Key key, Modifiers m, std::string text = "") {
    KeyEvent e;
    e.Key = key;
    e.Modifiers = m;
    e.Text = std::move(text);
    return e;
  };
  // The modifiers come out in the fixed order Ctrl, Alt, Shift, Super, whatever the order of the
  // flags. A key with a name of its own uses that name; otherwise the event's text counts if it is
  // exactly one character, in upper case. "é" is two bytes in UTF-8 but one character and gives
  // "É", while "ab" or no text gives an empty string, meaning no hotkey.
  const Case cases[] = {
      {"ctrl shift v", ev(Key::kNone, Modifiers::kControl | Modifiers::kShift, "v"),
       "Ctrl+Shift+V"},
      {"alt f5", ev(Key::kF5, Modifiers::kAlt), "Alt+F5"},
      {"f1", ev(Key::kF1, Modifiers::kNone), "F1"},
      {"f12", ev(Key::kF12, Modifiers::kControl), "Ctrl+F12"},
      {"f13 without text", ev(Key::kNone, Modifiers::kAlt), ""},
      {"f13 with one character", ev(Key::kNone, Modifiers::kAlt, "é"), "Alt+É"},
      {"two characters", ev(Key::kNone, Modifiers::kAlt, "ab"), ""},
      {"space", ev(Key::kSpace, Modifiers::kControl, " "), "Ctrl+Space"},
      {"enter", ev(Key::kEnter, Modifiers::kShift), "Shift+Enter"},
      {"escape", ev(Key::kEscape, Modifiers::kNone), "Escape"},
      {"tab", ev(Key::kTab, Modifiers::kAlt), "Alt+Tab"},
      {"all four",
       ev(Key::kNone,
          Modifiers::kWindows | Modifiers::kShift | Modifiers::kAlt | Modifiers::kControl, "k"),
       "Ctrl+Alt+Shift+Super+K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SettingsModel::keyEventToHotkey(c.event), c.want);
  }
}

TEST_F(SettingsPageTest, RecordingAHotkey) {
  set("app.hotkey", "ctrl+shift+v");
  Open();
  const auto key = [](Key k, Modifiers m, std::string text) {
    KeyEvent e;
    e.Key = k;
    e.Modifiers = m;
    e.Text = std::move(text);
    return e;
  };
  // The result tells whether the recording took the key, not whether a hotkey was stored. No
  // recording is running yet, so even a valid Ctrl+K is left to others.
  EXPECT_FALSE(model_->recordHotkey(key(Key::kNone, Modifiers::kControl, "k")));

  // The search row's Record button, then keys without a modifier.
  std::vector<const AccessibilityNode*> records;
  for (const AccessibilityNode& n : win_->Accessibility()) {
    if (n.Label == "Record") records.push_back(&n);
  }
  // Node finds the first or the last element of a label, so the second of the four Record buttons
  // has to be collected by hand. The check on the size also guards the index below.
  ASSERT_EQ(records.size(), 4u);
  ClickAt(records[1]->X + 4, records[1]->Y + 4);
  Redraw();
  ASSERT_EQ(model_->recordingHotkey, "search");
  EXPECT_TRUE(Shows("Search Hotkey: Press the new shortcut…"));
  EXPECT_TRUE(model_->recordHotkey(key(Key::kNone, Modifiers::kNone, "v")));
  // Escape without a modifier is swallowed like the plain "v" and does not cancel: the recording
  // is still on the search row afterwards.
  EXPECT_TRUE(model_->recordHotkey(key(Key::kEscape, Modifiers::kNone, "")));
  EXPECT_EQ(model_->recordingHotkey, "search");

  // Taken by the open hotkey, in another letter case.
  EXPECT_TRUE(model_->recordHotkey(key(Key::kNone, Modifiers::kControl | Modifiers::kShift, "v")));
  // The pressed keys form "Ctrl+Shift+V" while the open hotkey is stored as "ctrl+shift+v", and
  // the two count as equal. A conflict ends the recording, marks the row that asked for the keys
  // and leaves the record's old hotkey in place, so there is nothing to save.
  EXPECT_EQ(model_->recordingHotkey, "");
  EXPECT_EQ(model_->hotkeyConflict, "search");
  EXPECT_EQ(record_->SearchHotkey, "Alt+F");
  EXPECT_EQ(saves_, 0);
  Redraw();
  EXPECT_TRUE(Shows("Search Hotkey: Alt+F  (Shortcut already taken)"));

  // Another row's Record button moves the recording; a free combination is
  // stored and saved at once.
  model_->recordingHotkey = "search";
  Click("Record");  // the first row's
  Redraw();
  EXPECT_EQ(model_->recordingHotkey, "open");
  EXPECT_EQ(model_->hotkeyConflict, "");
  // No Redraw stands between this call and the save count: recordHotkey reaches OnSave by itself,
  // unlike the switches, whose change waits for the next pass.
  EXPECT_TRUE(model_->recordHotkey(key(Key::kF5, Modifiers::kAlt, "")));
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(get("app.hotkey"), "Alt+F5");
  EXPECT_EQ(model_->recordingHotkey, "");
}

// ---- Clear dialog ----

TEST_F(SettingsPageTest, TheClearDialogReportsOnlyWhatItDeleted) {
  int64_t deletes = 0;
  int calls = 0;
  // Both locals are captured by reference, so each step below sets the number the callback
  // returns, and calls shows whether the dialog ran it.
  Open([&](SettingsModel& m) {
    m.ClearHistory = [&] {
      ++calls;
      return deletes;
    };
  });
  Click("Clear History");
  Redraw();
  ASSERT_TRUE(model_->ConfirmClear);
  ASSERT_NE(Node("Cancel"), nullptr);
  Click("Cancel");
  Redraw();
  EXPECT_FALSE(model_->ConfirmClear);
  EXPECT_EQ(calls, 0);

  // Deleting 3 entries reports 3. The second run deletes none and leaves the earlier report
  // standing, so "Clear History: 3" is expected again and not a report of 0.
  const struct {
    int64_t deleted;
    const char* report;
  } steps[] = {{3, "Clear History: 3"}, {0, "Clear History: 3"}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.deleted);
    deletes = s.deleted;
    Click("Clear History");
    Redraw();
    Click("Clear");
    Redraw();
    EXPECT_FALSE(model_->ConfirmClear);
    EXPECT_EQ(model_->ClearReport, s.report);
    Redraw();
    EXPECT_TRUE(Shows(s.report));
  }
  // Cancel made no call, and the run that deleted nothing still made one.
  EXPECT_EQ(calls, 2);
}

// ---- Data rows ----

TEST_F(SettingsPageTest, DataButtonsRunAfterThePassWithThePasswordOfTheClick) {
  std::vector<std::string> calls;
  // The callbacks append to one list, so the comparison at the end checks the order of the calls
  // and the password handed over as well as their number.
  Open([&](SettingsModel& m) {
    m.ExportData = [&](const std::string& password) { calls.push_back("export " + password); };
    m.OpenAbout = [&] { calls.push_back("about"); };
    m.TransferReport = [] { return std::optional<xfer::Report>(xfer::Report{12, 3, 0}); };
    m.TransferWarn = [] { return std::string("2 entries were too large"); };
  });
  // Unset callbacks hide their buttons.
  EXPECT_EQ(Node("Import data"), nullptr);
  EXPECT_EQ(Node("Open data folder"), nullptr);
  EXPECT_EQ(Node("Clear History"), nullptr);
  EXPECT_TRUE(Shows("Exported 12 / excluded 3"));
  EXPECT_TRUE(Shows("2 entries were too large"));

  Enter("Password", "first password", /*last=*/true);  // not the privacy kind
  Click("Export data");
  // The click's pass queued the export; the password is the one of the click.
  model_->TransferPasswordDraft = "changed later";
  // The queued export runs here, outside a pass, and receives "first password" although the draft
  // already reads "changed later".
  driver_.RunUntilIdle();
  Redraw();
  Click("About");
  driver_.RunUntilIdle();
  Redraw();
  EXPECT_EQ(calls, (std::vector<std::string>{"export first password", "about"}));
  // The transfer password is no setting: neither typing it nor pressing the buttons makes the page
  // save the record.
  EXPECT_EQ(saves_, 0);
}

// The captions made from the callbacks' reports follow each change of a
// report and of the language, on the next pass.
TEST_F(SettingsPageTest, ReportCaptionsFollowTheirReportsAndTheLanguage) {
  syncStatusView status{"idle", 0, "", 2, 3, 1};
  imps::Report imported;
  imported.Scanned = 5;
  imported.Imported = 4;
  imported.Duplicates = 1;
  xfer::Report transferred{12, 3, 0};
  // The callbacks return the locals above as they are at the time of the call. A step changes a
  // local without telling the page, so a new caption can only come from the next pass asking
  // again.
  Open([&](SettingsModel& m) {
    m.SyncStatus = [&] { return status; };
    m.ImportReport = [&] { return std::optional<imps::Report>(imported); };
    m.TransferReport = [&] { return std::optional<xfer::Report>(transferred); };
  });
  std::vector<std::string> shown;
  // Checks that the three current captions are shown and that captions from earlier calls are
  // gone. It collects every line it has expected in shown, so an outdated caption is caught even
  // several steps later.
  const auto expectCurrent = [&] {
    const std::vector<std::string> lines = {model_->syncStatusLine(),
                                            SettingsModel::importReportLine(imported),
                                            SettingsModel::transferReportLine(transferred)};
    for (const std::string& line : lines) EXPECT_TRUE(Shows(line)) << line;
    for (const std::string& line : shown) {
      // A line seen earlier may be current again and must then not be expected to vanish. In
      // "status again" the status caption returns to the very text the "language" step had shown.
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) {
        EXPECT_FALSE(Shows(line)) << line;
      }
    }
    shown.insert(shown.end(), lines.begin(), lines.end());
  };
  expectCurrent();
  Redraw();
  expectCurrent();
  struct step {
    const char* name;
    std::function<void()> change;
  };
  const step steps[] = {
      {"counts",
       [&] {
         status.Uploaded = 7;
         imported.Imported = 5;
         transferred.Excluded = 4;
       }},
      {"state",
       [&] {
         status = {"error", 0, "offline", 0, 0, 0};
         imported.Source = "CopyQ";
       }},
      {"time",
       [&] {
         status = {"idle", 1709978400000, "", 0, 0, 0};
         transferred.Transferred = 1;
       }},
      {"language", [&] { i18n::Set(i18n::kTw); }},
      {"no status", [&] { model_->SyncStatus = nullptr; }},
      {"status again", [&] { model_->SyncStatus = [&] { return status; }; }},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.name);
    s.change();
    Redraw();
    expectCurrent();
  }
  EXPECT_EQ(saves_, 0);
}

// ---- Sync section ----

TEST_F(SettingsPageTest, SwitchingWebDAVOnSavesOnceOnTheNextPass) {
  Open();
  Click("Enable WebDAV sync");
  EXPECT_EQ(saves_, 0);
  Redraw();
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(get("cloud_sync_enabled"), "true");
  Redraw();
  EXPECT_EQ(saves_, 1);
}

TEST_F(SettingsPageTest, ContentSwitchesKeepTheEmojiFlag) {
  set("cloud_sync_content_prefs", R"({"text":true,"image":true,"file_path":true,"emoji":false})");
  Open();
  // The four flags share one JSON value, so switching Images off rewrites all of them. Emoji
  // starts as false here, so a rewrite that fell back to true would show in the comparison.
  Click("Images");
  Redraw();
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(get("cloud_sync_content_prefs"),
            R"({"text":true,"image":false,"file_path":true,"emoji":false})");
}

TEST_F(SettingsPageTest, TextFieldsSaveWhatWasTyped) {
  Open();
  Enter("WebDAV URL", "https://dav.example.com/files/me/");
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(get("cloud_sync_webdav_url"), "https://dav.example.com/files/me/");
  // The field keeps its identity over the new record: the focus stays.
  const AccessibilityNode* field = Node("WebDAV URL");
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->Focused);
  Redraw();
  EXPECT_EQ(saves_, 1);
}

// Typing a keystroke at a time with one pass each: every pass saves and the
// save replaces the record, yet each keystroke lands after the one before,
// in the same field, and is saved by its own pass.
TEST_F(SettingsPageTest, EveryKeystrokeIsKeptOverTheRecordsItsSavesMake) {
  Open();
  Click("WebDAV URL");
  Redraw();
  // The click gives the field the focus, and the pass after it provides the window's text input.
  // Both the input and its handler are checked because the loop calls through them.
  ASSERT_TRUE(win_->TextInput() && win_->TextInput()->OnEvent);
  std::string value = win_->TextInput()->State.Value, want = value;
  for (const char* c : {"h", "t", "t", "p"}) {
    // An empty range at the end of the value inserts without replacing: with "ht" in the field,
    // the next "t" goes in at 2. Ranges count characters, as in Enter, and the byte size matches
    // that as long as the text is ASCII.
    const auto end = static_cast<int64_t>(value.size());
    nodra::platform::TextEvent e;
    e.Kind = nodra::platform::TextEventKind::kType;
    e.Text = c;
    e.HasReplacement = true;
    e.Replacement = {end, end};
    auto answered = win_->TextInput()->OnEvent(e);
    ASSERT_TRUE(answered.has_value());
    // The next range is computed from the answer to this event, not from the window's state read
    // anew. If a pass lost a keystroke, the table would no longer match want.
    value = answered->get().Value;  // as a backend keeps it
    Redraw();
    want += c;
    EXPECT_EQ(get("cloud_sync_webdav_url"), want);
  }
  EXPECT_EQ(saves_, 4);
  EXPECT_EQ(model_->Store->CloudSyncURL, "http");
}

TEST_F(SettingsPageTest, PasswordsGoToTheCredentialStore) {
  // The extra parentheses keep the macro from splitting the braced list at its commas. The order
  // is WebDAV password, MQTT password, end-to-end key.
  ASSERT_TRUE((Secrets{"old dav", "old mqtt", ""}.SaveSecrets()));
  Open();
  EXPECT_EQ(model_->webdavPassDraft, "old dav");
  const AccessibilityNode* field = Node("WebDAV Password");
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->Secure);
  // The draft holds the stored password, but the secure field's node carries an empty value, so
  // the password cannot be read from the accessibility tree.
  EXPECT_EQ(field->Value, "");

  Enter("Password (Optional)", "broker pass");
  EXPECT_EQ(secret("mqtt_password"), "broker pass");
  EXPECT_EQ(secret("webdav_password"), "old dav");
  EXPECT_EQ(saves_, 1);

  // An empty password removes the entry from the credential store instead of storing an empty
  // text, so loading it fails afterwards. It counts as a save like any other change.
  Enter("WebDAV Password", "");
  EXPECT_FALSE(nodra::app::LoadSecret("kavri", "webdav_password"));
  EXPECT_EQ(saves_, 2);
  // No secret enters the settings table.
  EXPECT_EQ(get("webdav_password"), std::nullopt);
}

TEST_F(SettingsPageTest, APasswordTheStoreRefusesStaysTypedWithTheReenterCaption) {
  ASSERT_TRUE((Secrets{"old dav", "", ""}.SaveSecrets()));
  Open();
  const std::string big(2049, 'p');
  Enter("WebDAV Password", big);
  // The credential store refuses a password of this length. The draft keeps what was typed and the
  // old password stays stored, so a refused save loses neither.
  EXPECT_EQ(model_->webdavPassDraft, big);
  EXPECT_EQ(secret("webdav_password"), "old dav");
  Redraw();
  const std::string_view caption = i18n::T("secret_reenter_hint");
  EXPECT_TRUE(Shows(caption));
  Enter("WebDAV Password", "short");
  EXPECT_EQ(secret("webdav_password"), "short");
  Redraw();
  // The caption goes away once a password is accepted.
  EXPECT_FALSE(Shows(caption));
}

TEST_F(SettingsPageTest, TheEndToEndKey) {
  Open();
  // Confirm with blanks does nothing; a text that is not a key says so.
  Enter("Key", "   ");
  Click("Confirm");
  Redraw();
  EXPECT_EQ(model_->e2eError, "");
  EXPECT_EQ(saves_, 0);
  Enter("Key", "not a key");
  Click("Confirm");
  Redraw();
  EXPECT_EQ(model_->e2eError, "That isn't a valid key.");
  Redraw();
  EXPECT_TRUE(Shows("That isn't a valid key."));
  EXPECT_EQ(secret("e2e_key"), "");

  // Generate alone stores nothing.
  Click("Generate key");
  Redraw();
  // At this point the generated key exists in the draft alone. Neither the credential store nor
  // the settings table has a trace of it until Confirm.
  const std::string generated = model_->e2eDraft;
  ASSERT_EQ(generated.size(), 43u);
  EXPECT_EQ(secret("e2e_key"), "");
  EXPECT_EQ(get("e2e_key_fingerprint"), std::nullopt);

  // Confirm stores it, shows its fingerprint and empties the field.
  Click("Confirm");
  Redraw();
  EXPECT_EQ(secret("e2e_key"), generated);
  // The fingerprint is computed here from the key's text, independently of the page. The settings
  // table receives this fingerprint, while the key itself goes to the credential store.
  const std::string fingerprint = e2e::Parse(generated)->Fingerprint();
  EXPECT_EQ(get("e2e_key_fingerprint"), fingerprint);
  EXPECT_EQ(model_->e2eDraft, "");
  EXPECT_EQ(model_->e2eError, "");
  EXPECT_EQ(model_->storedKey(), generated);
  // The whole sequence makes one save: blanks, an invalid text and generating a key make none.
  EXPECT_EQ(saves_, 1);
  Redraw();
  EXPECT_TRUE(Shows("Key fingerprint: " + fingerprint));
}

TEST_F(SettingsPageTest, TheMaskedKeyIsInNoNodeUntilRevealed) {
  Open();
  Click("Generate key");
  Redraw();
  const std::string key = model_->e2eDraft;
  ASSERT_FALSE(key.empty());
  // Looks for the key inside the value and the label of each node, then for a drawn text equal to
  // it, so both the accessibility tree and the visible page are covered.
  const auto carried = [&] {
    for (const AccessibilityNode& n : win_->Accessibility()) {
      if (n.Value.find(key) != std::string::npos || n.Label.find(key) != std::string::npos) {
        return true;
      }
    }
    return Shows(key);
  };
  EXPECT_FALSE(carried());
  Click("Key");
  Redraw();
  ASSERT_TRUE(win_->TextInput());
  EXPECT_TRUE(win_->TextInput()->Secure);

  Click("Show");
  Redraw();
  Redraw();
  EXPECT_TRUE(model_->e2eRevealed);
  EXPECT_TRUE(carried());
  ASSERT_NE(Node("Hide"), nullptr);
  Click("Hide");
  Redraw();
  Redraw();
  // Checked again after the key has been visible, since hiding it must also take it out of the
  // nodes that carried it a moment ago.
  EXPECT_FALSE(carried());
}

TEST_F(SettingsPageTest, AnUnchangedPassReadsNoSecret) {
  ASSERT_TRUE((Secrets{"dav", "mqtt", "key"}.SaveSecrets()));
  Open();
  EXPECT_EQ(model_->storedKey(), "key");
  // The store changes behind the section's back: the section keeps what it
  // read until the window opens again.
  ASSERT_TRUE((Secrets{"dav", "mqtt", "other"}.SaveSecrets()));
  // The counter belongs to the Driver class and not to one window, so the test compares it with
  // its value at this point instead of with 0.
  const int64_t calls = Driver::SecretCalls();
  Redraw();
  Redraw();
  EXPECT_EQ(Driver::SecretCalls(), calls);
  EXPECT_EQ(model_->storedKey(), "key");
  // Opened makes the model drop the secrets it has read. Without this call storedKey would go on
  // returning "key", as the check above shows.
  model_->Opened();
  Redraw();
  EXPECT_EQ(model_->storedKey(), "other");
}

TEST(SyncStatusLineTest, Forms) {
  struct Case {
    const char* name;
    std::optional<syncStatusView> status;  // none: no callback
    std::string want;
  };
  // The language is global and this test has no fixture to set it, so it chooses English itself
  // and puts Chinese back at the end, as the fixture's TearDown does.
  i18n::Set(i18n::kEn);
  const int64_t at = 1709978400000;
  // The upload and download counts show even when they are 0, the skipped count just when there is
  // one, and a time of 0 leaves out "Last synced". A missing callback reads as disabled, while a
  // state the line does not know gives an empty text.
  const Case cases[] = {
      {"idle, never synced", syncStatusView{"idle", 0, "", 2, 3, 1}, "Up to date ↑2 ↓3 ⚠1"},
      {"idle, nothing skipped", syncStatusView{"idle", 0, "", 0, 12, 0}, "Up to date ↑0 ↓12"},
      {"idle with a time", syncStatusView{"idle", at, "", 1, 0, 0},
       "Up to date · Last synced: " + formatTimeMS(at) + " ↑1 ↓0"},
      {"error", syncStatusView{"error", 0, "webdav: 401", 0, 0, 0}, "Sync failed: webdav: 401"},
      {"syncing", syncStatusView{"syncing"}, "Syncing"},
      {"disabled", syncStatusView{"disabled"}, "Disabled"},
      {"no callback", std::nullopt, "Disabled"},
      {"unknown", syncStatusView{"paused"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsModel m;
    if (c.status) m.SyncStatus = [s = *c.status] { return s; };
    EXPECT_EQ(m.syncStatusLine(), c.want);
  }
  i18n::Set(i18n::kZh);
}

TEST(SettingsLabelsTest, ReportsAndValues) {
  i18n::Set(i18n::kEn);
  imps::Report r;
  r.Source = "Ditto";
  r.Scanned = 10;
  r.Imported = 7;
  r.Duplicates = 2;
  r.Unsupported = 1;
  // Each warning is put on a line of its own below the summary. The failed count is not set here
  // and still appears, as 0.
  r.Warnings = {"lID 4: busy", "lID 9: full"};
  EXPECT_EQ(SettingsModel::importReportLine(r),
            "Ditto: scanned 10, imported 7, skipped 2 duplicates, 1 unsupported, 0 failed.\n"
            "lID 4: busy\nlID 9: full");
  EXPECT_EQ(SettingsModel::transferReportLine({.Transferred = 12, .Excluded = 3}),
            "Exported 12 / excluded 3");
  EXPECT_EQ(SettingsModel::quickPasteModifierLabel("option"), "Alt");
  EXPECT_EQ(SettingsModel::quickPasteModifierLabel("command"), "Win");
  // Unknown values fall back in different ways: a modifier to "Disabled", a theme to "Automatic",
  // and a language to its own code, so "fr" stays "fr".
  EXPECT_EQ(SettingsModel::quickPasteModifierLabel("hyper"), "Disabled");
  EXPECT_EQ(SettingsModel::themeLabel("sepia"), "Automatic");
  EXPECT_EQ(SettingsModel::languageLabel("fr"), "fr");
  i18n::Set(i18n::kZh);
}

}  // namespace
}  // namespace kavri::uiapp

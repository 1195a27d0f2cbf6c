// The data transfers on the App as Run builds it, on the headless driver over
// a real store, with real archives and real Ditto databases (SQLite files) in
// a temporary folder whose Ditto's known places stand in for the system's.
// Dialog answers are queued on the driver; the settings window shows the
// reports and the running transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/store/db.h"
#include "internal/uiapp/app.h"
#include "internal/uiapp/app_testutil.h"
#include "internal/xfer/xfer.h"
#include "nodra/app/errors.h"
#include "support/testutil/env.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace kavri::uiapp {
namespace {

using namespace testing;
using nodra::platform::HeadlessWindow;

constexpr std::string_view kPassword = "correct horse battery";

std::string U8(const fs::path& p) { return support::PathToUtf8(p); }

// A Ditto database of Ditto's older layout (Main alone, texts in mText) with
// rows "clip 1" to "clip <rows>".
void makeDitto(const fs::path& file, int rows) {
  fs::create_directories(file.parent_path());
  store::DBConfig c;
  c.source = U8(file);
  c.max_open = 1;
  auto db = store::DB::Open(c);
  ASSERT_TRUE(db) << db.error().Message();
  const std::string_view sql[] = {
      "CREATE TABLE Main(lID INTEGER PRIMARY KEY AUTOINCREMENT, lDate INTEGER, mText TEXT, "
      "lShortCut INTEGER, lDontAutoDelete INTEGER, CRC INTEGER, bIsGroup INTEGER, "
      "lParentID INTEGER, QuickPasteText TEXT)",
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
      "INSERT INTO Main (lID, lDate, mText, bIsGroup) SELECT i, 1700000000 + i, 'clip ' || i, 0 "
      "FROM n",
  };
  ASSERT_TRUE((*db)->Exec(sql[0]));
  ASSERT_TRUE((*db)->Exec(sql[1], {store::Arg(int64_t{rows})}));
  ASSERT_TRUE((*db)->Close());
}

class TransferTest : public ShellWindowTest {
 protected:
  void SetUp() override {
    ShellWindowTest::SetUp();
    if (HasFatalFailure()) return;
    // Ditto's known places, all in one folder of the test (empty so far).
    env_.emplace(std::initializer_list<const char*>{"APPDATA", "LOCALAPPDATA", "ProgramFiles",
                                                    "ProgramFiles(x86)", "ChocolateyInstall"},
                 U8(known()));
  }
  void TearDown() override {
    ShellWindowTest::TearDown();
    env_.reset();
  }

  fs::path known() { return dir_.path() / "known"; }
  fs::path knownDitto() { return known() / "Ditto" / "Ditto.db"; }

  HeadlessWindow& settings() {
    if (!window("Settings")) app().openSettings();
    auto w = window("Settings");
    EXPECT_NE(w, nullptr);
    tall(*w);
    return *w;
  }
  bool finished() {
    return WaitFor(driver_, [&] { return !app().transferBusy(); });
  }
  // The settings page's caption that starts with prefix, or "".
  static std::string captionStarting(const HeadlessWindow& w, std::string_view prefix) {
    if (!w.Labels()) return "";
    for (const auto& l : *w.Labels()) {
      if (l.Value.starts_with(prefix)) return l.Value;
    }
    return "";
  }
  // The last open dialog asked for one file with the title and one filter.
  void expectOneFileAsked(std::string_view title, std::string_view filter,
                          std::string_view pattern) {
    ASSERT_TRUE(driver_.LastOpenFilesRequest());
    const nodra::app::OpenFileOptions asked = *driver_.LastOpenFilesRequest();
    EXPECT_EQ(asked.Title, title);
    EXPECT_FALSE(asked.AllowMultiple);
    ASSERT_EQ(asked.Filters.size(), 1u);
    EXPECT_EQ(asked.Filters[0].Name, filter);
    EXPECT_EQ(asked.Filters[0].Pattern, pattern);
  }
  bool disabled(const HeadlessWindow& w, std::string_view label) {
    const nodra::platform::AccessibilityNode* n = node(w, label);
    EXPECT_NE(n, nullptr) << label;
    return n != nullptr && n->Disabled;
  }

  std::optional<support::testutil::ScopedEnv> env_;
};

TEST_F(TransferTest, AnExportRunsOffTheThreadHoldingTheMachineAwake) {
  for (int i = 1; i <= 3; ++i) add("entry " + std::to_string(i), i);
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  HeadlessWindow& w = settings();
  paint(w);
  ASSERT_FALSE(disabled(w, "Export data"));
  const fs::path archive = dir_.path() / "out.kavrifr";
  const fs::path second = dir_.path() / "second.kavrifr";
  ASSERT_TRUE(driver_.QueueSaveFile({.path = U8(archive)}));
  ASSERT_TRUE(driver_.QueueSaveFile({.path = U8(second)}));

  app().settingsModel->TransferPasswordDraft = std::string(kPassword);
  click(w, "Export data");  // runs the export after the pass
  ASSERT_TRUE(driver_.LastSaveFileRequest());
  const nodra::app::SaveFileOptions asked = *driver_.LastSaveFileRequest();
  EXPECT_EQ(asked.Title, "Export data");
  EXPECT_EQ(asked.SuggestedName, "kavri-transfer.kavrifr");
  EXPECT_EQ(asked.DefaultExtension, "kavrifr");
  ASSERT_EQ(asked.Filters.size(), 1u);
  EXPECT_EQ(asked.Filters[0].Name, "KAVRIFR");
  EXPECT_EQ(asked.Filters[0].Pattern, "*.kavrifr");

  // The export runs (its key derivation alone takes a while); until its
  // outcome is taken in on this thread, the page says so and starts nothing.
  ASSERT_TRUE(app().transferBusy());
  EXPECT_FALSE(app().importBusy());
  EXPECT_EQ(driver_.SleepHolds("transfer"), 1);
  paint(w);
  EXPECT_TRUE(shows(w, "A transfer is already running."));
  EXPECT_TRUE(disabled(w, "Export data"));
  EXPECT_TRUE(disabled(w, "Import data"));
  EXPECT_TRUE(disabled(w, "Migrate from another clipboard"));
  app().exportData("another long password");
  app().pickImportFile(std::string(kPassword));
  app().openImport();

  ASSERT_TRUE(finished());
  EXPECT_EQ(driver_.SleepHolds("transfer"), 0);
  ASSERT_TRUE(app().transferReport);
  EXPECT_EQ(app().transferReport->Transferred, 3);
  EXPECT_EQ(app().transferReport->Excluded, 0);
  EXPECT_EQ(app().transferWarn, "");
  EXPECT_FALSE(driver_.LastOpenFilesRequest()) << "the busy imports opened no dialog";
  paint(w);
  EXPECT_TRUE(shows(w, "Exported 3 / excluded 0"));
  EXPECT_FALSE(shows(w, "A transfer is already running."));
  EXPECT_FALSE(disabled(w, "Export data"));
  EXPECT_TRUE(fs::exists(archive));
  // The busy request took no dialog answer: the next export gets it.
  EXPECT_FALSE(fs::exists(second));
  app().exportData(std::string(kPassword));
  ASSERT_TRUE(finished());
  EXPECT_TRUE(fs::exists(second));
}

TEST_F(TransferTest, FailuresReportZerosAndTheErrorCancelledDialogsKeepTheReports) {
  for (int i = 1; i <= 3; ++i) add("entry " + std::to_string(i), i);
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  HeadlessWindow& w = settings();

  // No password: no dialog at all.
  app().exportData("");
  EXPECT_FALSE(driver_.LastSaveFileRequest());

  const fs::path archive = dir_.path() / "out.kavrifr";
  ASSERT_TRUE(driver_.QueueSaveFile({.path = U8(archive)}));
  app().exportData(std::string(kPassword));
  ASSERT_TRUE(finished());
  ASSERT_EQ(app().transferReport->Transferred, 3);

  // A folder that cannot be written: its name is taken by a file.
  std::ofstream(dir_.path() / "taken") << "a file";
  ASSERT_TRUE(driver_.QueueSaveFile({.path = U8(dir_.path() / "taken" / "out.kavrifr")}));
  app().exportData(std::string(kPassword));
  ASSERT_TRUE(finished());
  ASSERT_TRUE(app().transferReport);
  EXPECT_EQ(app().transferReport->Transferred, 0);
  EXPECT_EQ(app().transferReport->Excluded, 0);
  const std::string exportError = app().transferWarn;
  EXPECT_NE(exportError, "");
  paint(w);
  EXPECT_TRUE(shows(w, "Exported 0 / excluded 0"));
  EXPECT_TRUE(shows(w, exportError));

  // The wrong password: nothing imported, the archive's error shown.
  const std::vector<std::string> before = contents();
  ASSERT_TRUE(driver_.QueueOpenFiles({U8(archive)}));
  app().pickImportFile("not the password at all");
  expectOneFileAsked("Import data", "KAVRIFR", "*.kavrifr");
  ASSERT_TRUE(finished());
  EXPECT_EQ(app().transferReport->Transferred, 0);
  EXPECT_EQ(app().transferReport->Excluded, 0);
  EXPECT_NE(app().transferWarn.find(xfer::kErrWrongPassword.Message()), std::string::npos)
      << app().transferWarn;
  EXPECT_EQ(contents(), before);

  // Cancelled or failed dialogs leave both reports as they were.
  app().importReport = imps::Report{.Source = "earlier", .Scanned = 7};
  const xfer::Report transferBefore = *app().transferReport;
  const std::string warnBefore = app().transferWarn;
  ASSERT_TRUE(driver_.QueueSaveFile({.err = nodra::app::kErrOperationCanceled}));
  app().exportData(std::string(kPassword));
  ASSERT_TRUE(driver_.QueueOpenFiles({}, nodra::app::kErrOperationCanceled));
  app().pickImportFile(std::string(kPassword));
  ASSERT_TRUE(driver_.QueueOpenFiles({}));
  app().openImport();  // no Ditto in the known places: the dialog asks
  app().openImport();  // no answer queued: the dialog fails
  EXPECT_FALSE(app().transferBusy());
  EXPECT_EQ(app().transferReport->Transferred, transferBefore.Transferred);
  EXPECT_EQ(app().transferWarn, warnBefore);
  EXPECT_EQ(app().importReport->Source, "earlier");
  EXPECT_EQ(app().importReport->Scanned, 7);

  // An archive path or a password left empty imports nothing.
  app().importData("", std::string(kPassword));
  app().importData(U8(archive), "");
  EXPECT_FALSE(app().transferBusy());

  // The right password brings the deleted entries back.
  for (const auto& e : app().main.Entries) ASSERT_TRUE(db_->Delete(e.ID));
  app().importData(U8(archive), std::string(kPassword));
  ASSERT_TRUE(finished());
  EXPECT_EQ(app().transferReport->Transferred, 3);
  EXPECT_EQ(app().transferWarn, "");
  EXPECT_EQ(contents().size(), 3u);
  EXPECT_EQ(app().main.Entries.size(), 3u) << "the history reloaded";
}

TEST_F(TransferTest, DittoInAKnownPlaceImportsAtOnceOtherwiseTheDialogAsks) {
  makeDitto(knownDitto(), 3);
  ASSERT_FALSE(HasFatalFailure());
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  HeadlessWindow& w = settings();

  app().openImport();
  EXPECT_FALSE(driver_.LastOpenFilesRequest()) << "found without a dialog";
  EXPECT_TRUE(app().importBusy());
  EXPECT_EQ(driver_.SleepHolds("transfer"), 0) << "only archives hold the machine awake";
  ASSERT_TRUE(finished());
  ASSERT_TRUE(app().importReport);
  EXPECT_EQ(app().importReport->Source, "Ditto");
  EXPECT_EQ(app().importReport->Scanned, 3);
  EXPECT_EQ(app().importReport->Imported, 3);
  EXPECT_EQ(app().main.Entries.size(), 3u) << "the history reloaded";
  paint(w);
  EXPECT_TRUE(shows(w,
                    "Ditto: scanned 3, imported 3, skipped 0 duplicates, 0 unsupported, 0 "
                    "failed."));

  // None in the known places: the dialog asks, and a file that is no Ditto
  // database is reported under its path.
  fs::remove_all(known());
  const fs::path other = dir_.path() / "notes.db";
  std::ofstream(other) << "not a database";
  ASSERT_TRUE(driver_.QueueOpenFiles({U8(other)}));
  app().openImport();
  expectOneFileAsked("Choose a clipboard database", "Clipboard database", "*.db");
  EXPECT_FALSE(app().transferBusy());
  ASSERT_TRUE(app().importReport);
  EXPECT_EQ(app().importReport->Source, U8(other));
  EXPECT_EQ(app().importReport->Warnings,
            std::vector<std::string>{"Not found automatically · choose manually"});
  paint(w);
  EXPECT_TRUE(shows(w, U8(other) +
                           ": scanned 0, imported 0, skipped 0 duplicates, 0 unsupported, 0 "
                           "failed.\nNot found automatically · choose manually"));
}

TEST_F(TransferTest, ALargeDittoImportLeavesTheSettingsPagePaintingWithItsProgress) {
  constexpr int kRows = 20000;
  makeDitto(knownDitto(), kRows);
  ASSERT_FALSE(HasFatalFailure());
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  HeadlessWindow& w = settings();
  paint(w);
  click(w, "Migrate from another clipboard");  // the import starts after the pass
  ASSERT_TRUE(app().importBusy());

  // While the task imports, this thread paints the page: the progress
  // caption with the latest counts the task handed over.
  std::vector<int> scanned;
  int passes = 0;
  bool titled = false, locked = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (app().transferBusy() && std::chrono::steady_clock::now() < deadline) {
    driver_.RunUntilIdle();
    if (!app().transferBusy()) break;
    paint(w);
    ++passes;
    titled = titled || shows(w, "Importing…");
    locked = locked && disabled(w, "Migrate from another clipboard") && disabled(w, "Export data");
    const std::string line = captionStarting(w, "Ditto: scanned ");
    if (!line.empty()) {
      const int n = std::stoi(line.substr(std::string_view("Ditto: scanned ").size()));
      if (scanned.empty() || scanned.back() != n) scanned.push_back(n);
    }
    // A second request while it runs does nothing.
    if (passes == 2) {
      app().openImport();
      app().exportData(std::string(kPassword));
    }
  }
  ASSERT_FALSE(app().transferBusy()) << "the import did not end";
  EXPECT_GE(passes, 2);
  EXPECT_TRUE(titled);
  EXPECT_TRUE(locked);
  ASSERT_GE(scanned.size(), 2u) << "the counts grow while it runs";
  EXPECT_TRUE(std::is_sorted(scanned.begin(), scanned.end()));
  EXPECT_LT(scanned.front(), kRows);
  EXPECT_FALSE(driver_.LastSaveFileRequest()) << "the export asked while busy opened no dialog";

  ASSERT_TRUE(app().importReport);
  EXPECT_EQ(app().importReport->Scanned, kRows);
  EXPECT_EQ(app().importReport->Imported, kRows);
  EXPECT_EQ(app().importReport->Duplicates, 0) << "imported once";
  paint(w);
  EXPECT_FALSE(shows(w, "Importing…"));
  EXPECT_TRUE(shows(w,
                    "Ditto: scanned 20000, imported 20000, skipped 0 duplicates, 0 "
                    "unsupported, 0 failed."));
  EXPECT_FALSE(disabled(w, "Migrate from another clipboard"));
}

TEST_F(TransferTest, QuittingDuringAnExportWaitsForItThenTheStoreCloses) {
  for (int i = 1; i <= 3; ++i) add("entry " + std::to_string(i), i);
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  const fs::path archive = dir_.path() / "out.kavrifr";
  ASSERT_TRUE(driver_.QueueSaveFile({.path = U8(archive)}));
  app().exportData(std::string(kPassword));
  ASSERT_TRUE(app().transferBusy());
  app().quit();
  driver_.RunUntilIdle();
  // The export had finished: a whole archive, the hold given back, and the
  // store closes cleanly.
  EXPECT_EQ(driver_.SleepHolds("transfer"), 0);
  auto closed = db_->Close();
  EXPECT_TRUE(closed) << closed.error().Message();
  support::testutil::TempDir other;
  auto fresh = store::Open(U8(other.path() / "kavri.db"));
  ASSERT_TRUE(fresh) << fresh.error().Message();
  const xfer::ImportResult back = xfer::ImportXfer(**fresh, U8(archive), kPassword, false);
  EXPECT_FALSE(back.error) << back.error->Message();
  EXPECT_EQ(back.imported, 3);
  EXPECT_TRUE((*fresh)->Close());
}

}  // namespace
}  // namespace kavri::uiapp

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "internal/imps/imps.h"
#include "internal/store/bulk.h"
#include "internal/store/db.h"
#include "support/crypto/crypto.h"
#include "support/format.h"
#include "support/testutil/env.h"
#include "support/testutil/tempdir.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace kavri::imps {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string U8(const fs::path& p) { return support::PathToUtf8(p); }
fs::path FromU8(std::string_view s) { return support::PathFromUtf8(s); }

using support::testutil::TempDir;

using support::testutil::SetEnv;

int64_t FileMillis(const fs::path& p) {
  auto t = std::chrono::file_clock::to_sys(fs::last_write_time(p));
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::string Utf16Blob(std::string_view utf8) {
  std::u16string u = support::Utf8ToUtf16(utf8);
  std::string out;
  for (char16_t c : u) {
    out.push_back(static_cast<char>(c & 0xff));
    out.push_back(static_cast<char>(c >> 8));
  }
  out.append(2, '\0');
  return out;
}

// The schemas Ditto writes: the old nine-column Main alone, or the newer Main
// with the Data and Types tables (and their indexes).
constexpr std::string_view kOldMain =
    "CREATE TABLE Main(lID INTEGER PRIMARY KEY AUTOINCREMENT, lDate INTEGER, mText TEXT, "
    "lShortCut INTEGER, lDontAutoDelete INTEGER, CRC INTEGER, bIsGroup INTEGER, "
    "lParentID INTEGER, QuickPasteText TEXT)";
constexpr std::string_view kFullSchema[] = {
    "CREATE TABLE Main(lID INTEGER PRIMARY KEY AUTOINCREMENT, lDate INTEGER, mText TEXT, "
    "lShortCut INTEGER, lDontAutoDelete INTEGER, CRC INTEGER, bIsGroup INTEGER, "
    "lParentID INTEGER, QuickPasteText TEXT, clipOrder REAL, clipGroupOrder REAL, "
    "globalShortCut INTEGER, lastPasteDate INTEGER, stickyClipOrder REAL, "
    "stickyClipGroupOrder REAL, MoveToGroupShortCut INTEGER, GlobalMoveToGroupShortCut INTEGER)",
    "CREATE TABLE Data(lID INTEGER PRIMARY KEY AUTOINCREMENT, lParentID INTEGER, "
    "strClipBoardFormat TEXT, ooData BLOB)",
    "CREATE TABLE Types(lID INTEGER PRIMARY KEY AUTOINCREMENT, TypeText TEXT)",
    "CREATE INDEX Main_Date on Main(lDate DESC)",
    "CREATE INDEX Data_ParentID on Data(lParentID DESC)",
};

// A writable connection to a fixture database.
class Fixture {
 public:
  explicit Fixture(const fs::path& file) {
    fs::create_directories(file.parent_path());
    store::DBConfig c;
    c.source = U8(file);
    c.max_open = 1;
    auto db = store::DB::Open(c);
    EXPECT_TRUE(db.has_value());
    db_ = std::move(*db);
  }
  ~Fixture() { (void)db_->Close(); }
  void Exec(std::string_view sql, std::initializer_list<store::Arg> args = {}) {
    auto r = db_->Exec(sql, args);
    ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().Message();
  }
  // A Main row (lDate NULL when date is nullopt).
  void Main(int64_t id, std::optional<int64_t> date, std::string_view text, bool keep = false,
            bool group = false) {
    Exec("INSERT INTO Main (lID, lDate, mText, lDontAutoDelete, bIsGroup) VALUES (?, ?, ?, ?, ?)",
         {id, date ? store::Arg(*date) : store::Arg(nullptr), text, keep ? 1 : 0, group ? 1 : 0});
  }
  void Data(int64_t parent, std::string_view format, std::string_view blob) {
    auto r = db_->Exec("INSERT INTO Data (lParentID, strClipBoardFormat, ooData) VALUES (?, ?, ?)",
                       {parent, format, store::Arg::Blob(blob)});
    ASSERT_TRUE(r.has_value()) << r.error().Message();
  }
  store::DB& db() { return *db_; }

 private:
  std::unique_ptr<store::DB> db_;
};

class DittoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Open(U8(dir_.path() / "kavri.db"));
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    store_ = std::move(*s);
  }
  void TearDown() override { EXPECT_TRUE(store_->Close().has_value()); }

  fs::path Ditto(std::string_view name = "Ditto.db") { return dir_.path() / "ditto" / name; }

  ImportResult Run(const fs::path& db, std::vector<Report>* progress = nullptr) {
    Progress cb = nullptr;
    if (progress) cb = [progress](Report r) { progress->push_back(std::move(r)); };
    return Import(*store_, U8(dir_.path()), U8(db), cb);
  }

  // Makes every insert of a text starting with "bad" fail with "refused".
  void RefuseBadTexts() {
    auto trigger = store_->db().Exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON clipboard_history WHEN NEW.content LIKE 'bad%' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_TRUE(trigger.has_value());
  }

  // Every entry, oldest first.
  std::vector<store::Entry> Entries() {
    store::ListQuery q;
    q.Limit = 100000;
    auto page = store_->List(q);
    EXPECT_TRUE(page.has_value());
    std::vector<store::Entry> all = page ? page->entries : std::vector<store::Entry>{};
    std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.ID < b.ID; });
    return all;
  }

  void Existing(std::string text) {
    store::Entry e;
    e.ContentType = "text";
    e.Content = std::move(text);
    e.Timestamp = e.CreatedAt = e.SortAt = 1;
    ASSERT_TRUE(store_->Insert(e).has_value());
  }

  TempDir dir_;
  std::unique_ptr<store::Store> store_;
};

TEST_F(DittoTest, OldMainOnlyImportsTheTextColumn) {
  const std::string long_text(800, 'x');
  {
    Fixture f(Ditto());
    f.Exec(kOldMain);
    f.Main(1, 1'600'000'000, long_text);
    f.Main(2, 1'600'000'001, "line one\r\nline two\rlone");
    f.Main(3, 1'600'000'002, " \r\n\t\n ");
    f.Main(4, 1'600'000'003, "say \"hi\" it's 'quoted'", /*keep=*/true);
    f.Main(5, std::nullopt, "no date");
    f.Main(6, 1'600'000'005, "中文剪贴板 日本語");
    f.Main(7, 1'600'000'006, "already here");
    f.Main(8, 0, "zero date");
    f.Main(10, 1'600'000'009, "https://example.com/a?b=1");
    f.Main(11, 1'600'000'010, "中文剪贴板 日本語");  // repeats lID 6
    f.Exec("INSERT INTO Main (lID, lDate, mText) VALUES (-1, 5, 'negative id')");
  }
  Existing("already here");
  const int64_t file_time = FileMillis(Ditto());

  ImportResult r = Run(Ditto());
  ASSERT_FALSE(r.Error) << r.Error->Message();
  EXPECT_EQ(r.Report.Source, "Ditto");
  EXPECT_EQ(r.Report.Scanned, 10);
  EXPECT_EQ(r.Report.Imported, 7);
  EXPECT_EQ(r.Report.Duplicates, 2);
  EXPECT_EQ(r.Report.Unsupported, 1);
  EXPECT_EQ(r.Report.Failed, 0);

  auto all = Entries();
  ASSERT_EQ(all.size(), 8u);
  struct Want {
    std::string content, type;
    int64_t at;
    bool pinned;
  } want[] = {
      {long_text, "text", 1'600'000'000'000, false},
      {"line one\nline two\rlone", "text", 1'600'000'001'000, false},
      {"say \"hi\" it's 'quoted'", "text", 1'600'000'003'000, true},
      {"no date", "text", file_time - 6, false},  // largest lID 11, lID 5
      {"中文剪贴板 日本語", "text", 1'600'000'005'000, false},
      {"zero date", "text", file_time - 3, false},
      {"https://example.com/a?b=1", "url", 1'600'000'009'000, false},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    const store::Entry& e = all[i + 1];
    EXPECT_EQ(e.Content, want[i].content) << i;
    EXPECT_EQ(e.ContentType, want[i].type) << i;
    EXPECT_EQ(e.Timestamp, want[i].at) << i;
    EXPECT_EQ(e.CreatedAt, want[i].at) << i;
    EXPECT_EQ(e.SortAt, want[i].at) << i;
    EXPECT_EQ(e.IsPinned, want[i].pinned) << i;
    EXPECT_FALSE(e.Preview.empty()) << i;
    EXPECT_EQ(e.SourceApp, "") << i;
    // The text hash, as capture stores it: a second import finds the row
    // through the hash index, and deleting it leaves a tombstone.
    EXPECT_EQ(e.ContentHash, store::CalcTextHash(e.Content)) << i;
  }

  // The same database again: nothing new.
  ImportResult again = Run(Ditto());
  ASSERT_FALSE(again.Error);
  EXPECT_EQ(again.Report.Imported, 0);
  EXPECT_EQ(again.Report.Duplicates, 9);
  EXPECT_EQ(again.Report.Unsupported, 1);
  EXPECT_EQ(Entries().size(), 8u);
}

TEST_F(DittoTest, DataTableGivesTheWholeTextAndSkipsGroupsImagesAndFiles) {
  const std::string long_text = std::string(700, 'y') + " end";
  const std::string png_bytes("\x89PNG\r\n\x1a\n", 8);
  {
    Fixture f(Ditto());
    for (auto sql : kFullSchema) f.Exec(sql);
    // 1: a long text whose description is cut at 500 characters.
    f.Main(1, 1'700'000'000, long_text.substr(0, 500));
    f.Data(1, "CF_TEXT", long_text + std::string(1, '\0'));
    f.Data(1, "CF_UNICODETEXT", Utf16Blob(long_text));
    // 2: a group row.
    f.Main(2, 1'700'000'001, "My group", false, /*group=*/true);
    // 3: an image: its description is the format's name.
    f.Main(3, 1'700'000'002, "CF_DIB");
    f.Data(3, "CF_DIB", std::string(40, '\x01'));
    f.Data(3, "PNG", png_bytes);
    // 4: a file drop.
    f.Main(4, 1'700'000'003, "Copied File - a.txt - C:\\a.txt");
    f.Data(4, "CF_HDROP", std::string(30, '\x02'));
    // 5: CR LF, CJK and a character beyond the BMP, NULL date, kept.
    f.Main(5, std::nullopt, "desc", /*keep=*/true);
    f.Data(5, "HTML Format", "Version:0.9");
    f.Data(5, "CF_UNICODETEXT", Utf16Blob("中文\r\n第二行 😀"));
    // 6: only ANSI text, in Windows-1252.
    f.Main(6, 1'700'000'005, "price");
    f.Data(6, "CF_TEXT", std::string("price \x80 5\0", 10));
    // 7: a duplicate of an existing entry, whose description differs.
    f.Main(7, 1'700'000'006, "something else");
    f.Data(7, "CF_UNICODETEXT", Utf16Blob("already here"));
    // 8: a blank text.
    f.Main(8, 1'700'000'007, "   ");
    f.Data(8, "CF_UNICODETEXT", Utf16Blob(" \t "));
    // 9: text whose data stops at the terminating NUL.
    f.Main(9, 1'700'000'008, "x");
    f.Data(9, "CF_UNICODETEXT", Utf16Blob("before") + Utf16Blob("after"));
  }
  Existing("already here");
  const int64_t file_time = FileMillis(Ditto());

  ImportResult r = Run(Ditto());
  ASSERT_FALSE(r.Error) << r.Error->Message();
  EXPECT_EQ(r.Report.Scanned, 8);  // the group row is not read
  EXPECT_EQ(r.Report.Imported, 4);
  EXPECT_EQ(r.Report.Duplicates, 1);
  EXPECT_EQ(r.Report.Unsupported, 3);  // image, file drop, blank
  auto all = Entries();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[1].Content, long_text);
  EXPECT_EQ(all[1].Timestamp, 1'700'000'000'000);
  EXPECT_EQ(all[2].Content, "中文\n第二行 😀");
  EXPECT_EQ(all[2].Timestamp, file_time - 4);  // largest lID 9
  EXPECT_TRUE(all[2].IsPinned);
  EXPECT_EQ(all[3].Content, "price € 5");
  EXPECT_EQ(all[4].Content, "before");
  for (const auto& e : all) {
    EXPECT_THAT(e.Content, ::testing::Not(HasSubstr("My group")));
    EXPECT_THAT(e.Content, ::testing::Not(HasSubstr("CF_DIB")));
    EXPECT_THAT(e.Content, ::testing::Not(HasSubstr("Copied File")));
  }
}

TEST_F(DittoTest, PagesAndProgress) {
  struct Case {
    int rows;
    std::vector<int> scanned_at_progress;
  } cases[] = {
      {600, {250, 500, 600}},
      {500, {250, 500}},
      {0, {}},
  };
  for (const Case& c : cases) {
    const fs::path db = Ditto(fmt::format("pages{}.db", c.rows));
    {
      Fixture f(db);
      f.Exec(kOldMain);
      f.Exec(
          "WITH RECURSIVE n(i) AS (SELECT 1 WHERE ? > 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
          "INSERT INTO Main (lID, lDate, mText) SELECT i, 1000 + i, ? || i FROM n",
          {c.rows, c.rows, fmt::format("{} rows, text ", c.rows)});
    }
    std::vector<Report> progress;
    ImportResult r = Run(db, &progress);
    ASSERT_FALSE(r.Error) << r.Error->Message();
    std::vector<int> scanned;
    for (const Report& p : progress) scanned.push_back(p.Scanned);
    EXPECT_EQ(scanned, c.scanned_at_progress) << c.rows << " rows";
    EXPECT_EQ(r.Report.Imported, c.rows);
    if (!progress.empty()) {
      EXPECT_EQ(progress.back(), r.Report);
    }
  }
}

TEST_F(DittoTest, FailedInsertsAreCountedAndListed) {
  RefuseBadTexts();
  {
    Fixture f(Ditto());
    f.Exec(kOldMain);
    f.Main(3, 10, "bad one");
    f.Main(4, 11, "good");
    f.Main(9, 12, "bad two");
  }
  ImportResult r = Run(Ditto());
  ASSERT_FALSE(r.Error) << r.Error->Message();
  EXPECT_EQ(r.Report.Imported, 1);
  EXPECT_EQ(r.Report.Failed, 2);
  EXPECT_THAT(r.Report.Warnings,
              ElementsAre("lID 3: store: insert: refused", "lID 9: store: insert: refused"));
}

// A page with a failed insert is taken row by row; the texts it inserts that
// way are still found as duplicates on later pages (the importer's rows carry
// no content hash, so only the full comparison finds them).
TEST_F(DittoTest, RowsOfAFailedPageAreFoundOnLaterPages) {
  RefuseBadTexts();
  {
    Fixture f(Ditto());
    f.Exec(kOldMain);
    f.Main(1, 10, "bad one");
    f.Main(2, 11, "again");
    f.Exec(
        "WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO Main (lID, lDate, mText) SELECT i, 100 + i, 'filler ' || i FROM n",
        {kPageSize});
    f.Main(kPageSize + 1, 1000, "again");
    f.Main(kPageSize + 2, 1001, "after");
  }
  ImportResult r = Run(Ditto());
  ASSERT_FALSE(r.Error) << r.Error->Message();
  EXPECT_EQ(r.Report.Scanned, kPageSize + 2);
  EXPECT_EQ(r.Report.Imported, kPageSize);
  EXPECT_EQ(r.Report.Duplicates, 1);
  EXPECT_EQ(r.Report.Failed, 1);
  EXPECT_THAT(r.Report.Warnings, ElementsAre("lID 1: store: insert: refused"));
  EXPECT_EQ(Entries().size(), static_cast<size_t>(kPageSize));
}

// Pages share a transaction: one that fails on a later page takes the rows
// of the earlier pages of that transaction with it, and they are brought in
// again one by one, each counted once.
TEST_F(DittoTest, AFailedPageRedoesTheEarlierPagesOfItsTransaction) {
  RefuseBadTexts();
  const int rows = 2 * kPageSize + 100;
  {
    Fixture f(Ditto());
    f.Exec(kOldMain);
    f.Exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO Main (lID, lDate, mText) SELECT i, 100 + i, "
        "CASE WHEN i = ? THEN 'bad ' ELSE 'row ' END || i FROM n",
        {rows, 2 * kPageSize + 20});
  }
  std::vector<Report> progress;
  ImportResult r = Run(Ditto(), &progress);
  ASSERT_FALSE(r.Error) << r.Error->Message();
  EXPECT_EQ(r.Report.Scanned, rows);
  EXPECT_EQ(r.Report.Imported, rows - 1);
  EXPECT_EQ(r.Report.Duplicates, 0);
  EXPECT_EQ(r.Report.Failed, 1);
  EXPECT_THAT(r.Report.Warnings,
              ElementsAre(fmt::format("lID {}: store: insert: refused", 2 * kPageSize + 20)));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), r.Report);
  EXPECT_EQ(Entries().size(), static_cast<size_t>(rows - 1));
}

// A transaction ends at store::kBulkCommitRows rows at the latest (or
// earlier, at its time bound): at every progress report, fewer rows than
// that are waiting for their commit; another connection sees the rest.
TEST_F(DittoTest, ATransactionHoldsAtMostTheBulkBoundOfRows) {
  const int rows = static_cast<int>(store::kBulkCommitRows) + 3 * kPageSize;
  {
    Fixture f(Ditto());
    f.Exec(kOldMain);
    f.Exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO Main (lID, lDate, mText) SELECT i, 100 + i, 'row ' || i FROM n",
        {rows});
  }
  int reports = 0;
  Progress cb = [&](const Report& p) {
    ++reports;
    const int64_t committed =
        store_->db().QueryInt("SELECT COUNT(*) FROM clipboard_history").value_or(-1);
    EXPECT_GE(committed, 0);
    EXPECT_LT(p.Scanned - committed, store::kBulkCommitRows) << "at " << p.Scanned;
  };
  ImportResult r = Import(*store_, U8(dir_.path()), U8(Ditto()), cb);
  ASSERT_FALSE(r.Error) << r.Error->Message();
  EXPECT_EQ(r.Report.Imported, rows);
  EXPECT_EQ(reports, rows / kPageSize);
}

// A re-import brings back the rows deleted since the first, each with the
// preview the first gave it: one deleted before the import began, and one
// deleted while the import was under way, after its row was read (the
// history still held its text then, and the import took it for a duplicate
// until its lookup found nothing). The rest are duplicates.
TEST_F(DittoTest, AReimportGivesTheRowsItBringsBackTheirPreviews) {
  const int rows = 2 * kPageSize;
  {
    Fixture f(Ditto());
    f.Exec(kOldMain);
    // Texts of several lines, whose preview is not their content.
    f.Exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO Main (lID, lDate, mText) SELECT i, 100 + i, "
        "'  first line ' || i || char(13, 10) || char(13, 10) || '   second  line' FROM n",
        {rows});
  }
  ImportResult first = Run(Ditto());
  ASSERT_FALSE(first.Error) << first.Error->Message();
  ASSERT_EQ(first.Report.Imported, rows);
  std::map<std::string, std::string> previews;  // content -> preview
  for (const store::Entry& e : Entries()) {
    EXPECT_NE(e.Preview, e.Content);
    previews[e.Content] = e.Preview;
  }
  auto id_of = [&](int ditto_id) -> int64_t {
    const std::string text = fmt::format("  first line {}\n\n   second  line", ditto_id);
    for (const store::Entry& e : Entries()) {
      if (e.Content == text) return e.ID;
    }
    ADD_FAILURE() << "no row holds " << text;
    return 0;
  };
  ASSERT_TRUE(store_->Delete(id_of(rows)).has_value());  // before: on the last page
  const int64_t during = id_of(7);                     // on the first page
  bool deleted = false;
  Progress cb = [&](const Report&) {
    if (!std::exchange(deleted, true)) EXPECT_TRUE(store_->Delete(during).has_value());
  };
  ImportResult again = Import(*store_, U8(dir_.path()), U8(Ditto()), cb);
  ASSERT_FALSE(again.Error) << again.Error->Message();
  EXPECT_TRUE(deleted);
  EXPECT_EQ(again.Report.Imported, 2);
  EXPECT_EQ(again.Report.Duplicates, rows - 2);
  const std::vector<store::Entry> all = Entries();
  ASSERT_EQ(all.size(), static_cast<size_t>(rows));
  for (const store::Entry& e : all) EXPECT_EQ(e.Preview, previews[e.Content]) << e.Content;
}

// The search index's build takes the rows of each committed transaction
// while the import goes on preparing the next (it is started at every
// commit, not when the import ends), and the index ends up exact.
TEST_F(DittoTest, TheSearchIndexTakesCommittedRowsWhileTheImportGoesOn) {
  const int rows = static_cast<int>(store::kBulkCommitRows) + 2 * kPageSize;
  {
    Fixture f(Ditto());
    f.Exec(kOldMain);
    f.Exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO Main (lID, lDate, mText) SELECT i, 100 + i, "
        "'row ' || i || CASE WHEN i % 5 = 0 THEN ' needle' ELSE '' END FROM n",
        {rows});
  }
  bool looked = false;
  bool indexed_meanwhile = false;
  // On a single processor the build waits for the import's end instead.
  const bool beside = store_->BuildsBesideBulkWriters();
  Progress cb = [&](const Report& p) {
    if (looked || p.Scanned < store::kBulkCommitRows) return;
    looked = true;
    if (!beside) return;
    // The first transaction is committed; nothing else is open. The build
    // has it within moments: the bound is only there so that a build that
    // never comes fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (store_->SearchIndexComplete().value_or(false)) {
        indexed_meanwhile = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  ImportResult r = Import(*store_, U8(dir_.path()), U8(Ditto()), cb);
  ASSERT_FALSE(r.Error) << r.Error->Message();
  EXPECT_EQ(r.Report.Imported, rows);
  EXPECT_EQ(indexed_meanwhile, beside);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!store_->SearchIndexComplete().value_or(false) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(store_->SearchIndexComplete().value_or(false));
  EXPECT_TRUE(store_->db()
                  .Exec("INSERT INTO clipboard_search (clipboard_search) VALUES ('integrity-check')")
                  .has_value());
  store::ListQuery q;
  q.Query = "needle";
  q.Limit = 1;
  auto page = store_->List(q);
  ASSERT_TRUE(page.has_value()) << page.error().Message();
  EXPECT_EQ(page->total, rows / 5);
}

TEST_F(DittoTest, RefusedDatabases) {
  const fs::path no_date = Ditto("nodate.db");
  const fs::path no_main = Ditto("nomain.db");
  const fs::path no_text = Ditto("notext.db");
  const fs::path not_db = Ditto("notdb.db");
  {
    Fixture f(no_date);
    f.Exec("CREATE TABLE main(LID INTEGER PRIMARY KEY, MTEXT TEXT)");  // names in any case
    f.Exec("INSERT INTO main VALUES (1, 'x')");
  }
  {
    Fixture f(no_main);
    f.Exec("CREATE TABLE Other(lID INTEGER)");
  }
  {
    Fixture f(no_text);
    f.Exec("CREATE TABLE Main(lID INTEGER, lDate INTEGER)");
  }
  { std::ofstream(not_db) << "this is not a database, only some text that is long enough"; }
  const fs::path missing = Ditto("missing.db");

  EXPECT_TRUE(CanImport(U8(no_date)));
  for (const fs::path& p : {no_main, no_text, not_db, missing, dir_.path()}) {
    EXPECT_FALSE(CanImport(U8(p))) << p;
  }

  struct Case {
    fs::path db;
    std::string message_start;
  } cases[] = {
      {no_date, "imps: read Main: "},
      {no_main, fmt::format("imps: {} has no Main table", U8(no_main))},
      {not_db, fmt::format("imps: {} has no Main table", U8(not_db))},
      {missing, fmt::format("imps: open {}: ", U8(missing))},
  };
  for (const Case& c : cases) {
    ImportResult r = Run(c.db);
    ASSERT_TRUE(r.Error) << c.db;
    EXPECT_TRUE(r.Error->Message().starts_with(c.message_start)) << r.Error->Message();
    EXPECT_EQ(r.Report.Scanned, 0);
  }
  EXPECT_FALSE(fs::exists(missing));  // opened read-only: never created
}

// A file-address reading of the path would stop at "#" or "?" and open the
// decoy beside it (or decode "%41" to "A").
TEST_F(DittoTest, PathsAreFileNamesNotAddresses) {
#ifdef _WIN32
  const std::string odd = "dit#to %41x";
#else
  const std::string odd = "dit#to?x=1 %41x";
#endif
  const fs::path real = dir_.path() / FromU8(odd) / "Ditto.db";
  const fs::path decoy = dir_.path() / "dit";
  {
    Fixture f(real);
    f.Exec(kOldMain);
    f.Main(1, 100, "from the real file");
  }
  {
    Fixture f(decoy);
    f.Exec(kOldMain);
    f.Main(1, 100, "from the decoy");
  }
  const std::string before = [&] {
    std::ifstream in(real, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_TRUE(CanImport(U8(real)));
  ImportResult r = Run(real);
  ASSERT_FALSE(r.Error) << r.Error->Message();
  auto all = Entries();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Content, "from the real file");
  std::ifstream in(real, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);  // never written

  const fs::path nested = dir_.path() / "n#st" / "Ditto" / "Ditto.db";
  {
    Fixture f(nested);
    f.Exec(kOldMain);
  }
  auto found = DiscoverSources(std::vector<std::string>{U8(dir_.path() / "n#st")});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Path, U8(nested));
}

class DiscoverTest : public DittoTest {
 protected:
  static constexpr const char* kVars[] = {"APPDATA", "LOCALAPPDATA", "ProgramFiles",
                                          "ProgramFiles(x86)", "ChocolateyInstall"};
  void SetUp() override {
    DittoTest::SetUp();
    for (const char* v : kVars) {
      const char* old = std::getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
      SetEnv(v, "");
    }
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) SetEnv(name, value.value_or(""));
    DittoTest::TearDown();
  }
  void MakeDitto(const fs::path& p, int64_t age_seconds) {
    {
      Fixture f(p);
      f.Exec(kOldMain);
    }
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(DiscoverTest, KnownLocationsFromTheEnvironment) {
  const fs::path root = dir_.path() / "env";
  SetEnv("APPDATA", U8(root / "roaming"));
  SetEnv("LOCALAPPDATA", U8(root / "local"));
  SetEnv("ProgramFiles", U8(root / "pf"));
  SetEnv("ProgramFiles(x86)", U8(root / "pf86"));
  SetEnv("ChocolateyInstall", U8(root / "choco"));
  const fs::path roaming = root / "roaming" / "Ditto" / "Ditto.db";
  const fs::path store_app = root / "local" / "Ditto_WindowsApp" / "Ditto.db";
  const fs::path choco_app = root / "local" / "Ditto_ChocolateyApp" / "Ditto.db";
  const fs::path choco = root / "choco" / "lib" / "ditto" / "tools" / "Ditto.db";
  MakeDitto(roaming, 300);
  MakeDitto(store_app, 100);
  MakeDitto(choco, 200);
  // Not sources: a file that is no database, and a folder of that name.
  fs::create_directories(choco_app.parent_path());
  std::ofstream(choco_app) << "not a database";
  fs::create_directories(root / "pf" / "Ditto" / "Ditto.db");

  auto found = DiscoverSources({});
  std::vector<std::string> paths;
  for (const Source& s : found) {
    EXPECT_EQ(s.Name, "Ditto");
    paths.push_back(s.Path);
  }
  EXPECT_THAT(paths, ElementsAre(U8(store_app), U8(choco), U8(roaming)));
  ASSERT_EQ(found.size(), 3u);
  EXPECT_GT(found[0].ModifiedAt, found[1].ModifiedAt);
  EXPECT_EQ(found[2].ModifiedAt, FileMillis(roaming));

  // Unset and empty variables give no candidates.
  SetEnv("LOCALAPPDATA", "");
  SetEnv("ChocolateyInstall", "");
  found = DiscoverSources({});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Path, U8(roaming));
}

TEST_F(DiscoverTest, FoldersGivenAndPathsThatDifferInCase) {
  const fs::path a = dir_.path() / "users" / "Alice";
  MakeDitto(a / "Ditto" / "Ditto.db", 50);
  MakeDitto(dir_.path() / "users" / "bob" / "Ditto" / "Ditto.db", 10);
  SetEnv("APPDATA", U8(a));  // ignored when folders are given
  const std::vector<std::string> folders = {U8(a), U8(dir_.path() / "users" / "ALICE"),
                                            U8(dir_.path() / "users" / "bob"),
                                            U8(dir_.path() / "users" / "nobody")};
  auto found = DiscoverSources(folders);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Path, U8(dir_.path() / "users" / "bob" / "Ditto" / "Ditto.db"));
  EXPECT_EQ(found[1].Path, U8(a / "Ditto" / "Ditto.db"));
}

}  // namespace
}  // namespace kavri::imps

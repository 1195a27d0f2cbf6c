/*
 * Checks how opening a store brings a database file from whatever schema it has to the newest one,
 * step 22, and what it leaves alone on the way. Most tests follow one path: build a file by hand
 * through a raw pool, close that pool, call Open on the same path, then compare what SQLite
 * reports with literal lists. The raw pool runs no steps of its own, so a test decides which steps
 * count as applied and what else stands in the file. Other tests cover files and directories that
 * cannot be used, the in-memory form, and the parser for ADD COLUMN statements. A new schema step
 * changes the expected count of 22 and, with it, the lists of the finished schema.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/store/internal.h"
#include "internal/store/store.h"
#include "internal/store/testutil.h"

namespace kavri::store {
namespace {

using testing::MustExec;
using testing::Strings;
using testing::TempDir;

// A raw pool on a database file, for building old schemas by hand.
std::unique_ptr<DB> RawDB(const std::string& path) {
  DBConfig c;
  // With a single connection, the statements of a test run one after another on the same SQLite
  // handle. A result left open would hold that connection, so close it before running the next
  // statement.
  c.source = path;
  c.max_open = 1;
  c.max_idle = 1;
  auto db = DB::Open(c);
  EXPECT_TRUE(db.has_value());
  return std::move(*db);
}

// Applies the schema steps 1..last and records them with a fixed time.
void BuildSchemaUpTo(DB& db, int last) {
  // There is no IF NOT EXISTS here, so the database must be new: on a file that already has this
  // table the statement fails.
  MustExec(db,
           "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, "
           "applied_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");
  const auto steps = detail::migrations();
  // Step numbers start at 1 and the list at 0, so step 15 is steps[14]. `last` must not exceed the
  // number of steps, and 0 gives a database with an empty record.
  for (int v = 1; v <= last; ++v) {
    for (std::string_view stmt : steps[v - 1]) MustExec(db, stmt);
    // The fixed time marks the rows written here. A test can count them after Open and so tell
    // steps applied by hand from steps applied by Open.
    MustExec(
        db, "INSERT INTO schema_migrations (version, applied_at) VALUES (?, '2001-02-03 04:05:06')",
        {v});
  }
}

// The sorted result can be compared with OneToN directly, and its last element is the highest
// recorded version.
std::vector<int64_t> Versions(Querier& q) {
  std::vector<int64_t> out;
  auto rows = q.Query("SELECT version FROM schema_migrations ORDER BY version");
  // A failed query is reported and gives an empty list, as the loop tests `rows` first. An error
  // while stepping ends the loop like the end of the rows, so it shows as a list that is too
  // short.
  EXPECT_TRUE(rows.has_value());
  while (rows && rows->Next().value_or(false)) out.push_back(rows->Int64(0));
  return out;
}

// The record expected after steps 1 to n with no gap: 3 gives {1, 2, 3}, and 0 gives an empty
// list.
std::vector<int64_t> OneToN(int n) {
  std::vector<int64_t> v;
  for (int i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

// Columns as "name|type|notnull|default|pk" from PRAGMA table_info.
std::vector<std::string> Columns(Querier& q, std::string_view table) {
  return Strings(q, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)",
                 {table});
}

// Key columns of an index with their direction, and whether it is partial.
std::string IndexShape(Querier& q, std::string_view table, std::string_view index) {
  std::string shape;
  for (const std::string& c : Strings(q,
                                      "SELECT name || CASE WHEN \"desc\" THEN ' DESC' ELSE '' END "
                                      "FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno",
                                      {index})) {
    if (!shape.empty()) shape += ", ";
    shape += c;
  }
  // Partiality is reported per table, not per index, which is why the caller passes both names.
  // For the hotkey index the key part is "item_hotkey" and the result "item_hotkey (partial)".
  for (const std::string& p :
       Strings(q, "SELECT partial FROM pragma_index_list(?) WHERE name = ?", {table, index})) {
    if (p == "1") shape += " (partial)";
  }
  return shape;
}

TEST(Schema, FinishedSchemaMatchesTheTables) {
  // Declared before the store, so it is destroyed after it. The other tests on files keep the same
  // order.
  TempDir dir;
  auto store = Open(dir.File("kavri.db"));
  ASSERT_TRUE(store.has_value()) << store.error().Message();
  DB& db = (*store)->db();

  // The whole list is compared, so an unexpected extra object fails as well as a missing one.
  // SQLite's own objects, such as the automatic indexes behind primary keys, are left out by their
  // name prefix. The insert triggers belong in the list because an empty history leaves the index
  // build nothing to do, and they are dropped only while a gap is open.
  EXPECT_EQ(Strings(db,
                    "SELECT type, name, tbl_name FROM sqlite_master "
                    "WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name"),
            (std::vector<std::string>{
                "index|idx_clipboard_history_item_hotkey|clipboard_history",
                "index|idx_clipboard_history_last_used_at|clipboard_history",
                "index|idx_clipboard_history_list_order|clipboard_history",
                "index|idx_clipboard_history_pinned_order_time|clipboard_history",
                "index|idx_clipboard_history_recent|clipboard_history",
                "index|idx_clipboard_history_sort_order|clipboard_history",
                "index|idx_clipboard_history_timestamp|clipboard_history",
                "index|idx_clipboard_history_type_hash|clipboard_history",
                "index|idx_clipboard_history_type_list_order|clipboard_history",
                "index|idx_clipboard_history_type_sort_order|clipboard_history",
                "index|idx_cloud_sync_tombstones_deleted_at|cloud_sync_tombstones",
                "index|idx_entry_tags_entry|entry_tags",
                "index|idx_entry_tags_tag|entry_tags",
                "table|clipboard_history|clipboard_history",
                // The search index (FTS5 keeps its data in three shadow
                // tables) and the state of its build.
                "table|clipboard_search|clipboard_search",
                "table|clipboard_search_config|clipboard_search_config",
                "table|clipboard_search_data|clipboard_search_data",
                "table|clipboard_search_idx|clipboard_search_idx",
                "table|clipboard_search_state|clipboard_search_state",
                // The word index beside it, alike.
                "table|clipboard_words|clipboard_words",
                "table|clipboard_words_config|clipboard_words_config",
                "table|clipboard_words_data|clipboard_words_data",
                "table|clipboard_words_idx|clipboard_words_idx",
                "table|clipboard_words_state|clipboard_words_state",
                "table|cloud_sync_local_index|cloud_sync_local_index",
                "table|cloud_sync_tombstones|cloud_sync_tombstones",
                "table|entry_tags|entry_tags",
                "table|saved_tags|saved_tags",
                "table|schema_migrations|schema_migrations",
                "table|settings|settings",
                "trigger|clipboard_search_delete|clipboard_history",
                "trigger|clipboard_search_insert|clipboard_history",
                "trigger|clipboard_search_update|clipboard_history",
                "trigger|clipboard_words_delete|clipboard_history",
                "trigger|clipboard_words_insert|clipboard_history",
                "trigger|clipboard_words_update|clipboard_history",
            }));

  // The columns come in table order, and ADD COLUMN appends, so this order also reflects the order
  // of the steps. Columns that are NOT NULL and were added later need a default that is not NULL,
  // or SQLite refuses the statement.
  EXPECT_EQ(Columns(db, "clipboard_history"), (std::vector<std::string>{
                                                  "id|INTEGER|0|NULL|1",
                                                  "content_type|TEXT|1|NULL|0",
                                                  "content|TEXT|1|NULL|0",
                                                  "source_app|TEXT|1|NULL|0",
                                                  "timestamp|INTEGER|1|NULL|0",
                                                  "preview|TEXT|1|NULL|0",
                                                  "is_pinned|INTEGER|1|0|0",
                                                  "tags|TEXT|1|'[]'|0",
                                                  "use_count|INTEGER|1|0|0",
                                                  "pinned_order|INTEGER|1|0|0",
                                                  "content_hash|INTEGER|1|0|0",
                                                  "html_content|TEXT|0|NULL|0",
                                                  "is_external|INTEGER|1|0|0",
                                                  "source_app_path|TEXT|0|NULL|0",
                                                  "note|TEXT|1|''|0",
                                                  "item_hotkey|TEXT|1|''|0",
                                                  "item_hotkey_global|INTEGER|1|0|0",
                                                  "last_used_at|INTEGER|1|0|0",
                                                  "move_to_group_hotkey|TEXT|1|''|0",
                                                  "move_to_group_hotkey_global|INTEGER|1|0|0",
                                                  "created_at|INTEGER|1|0|0",
                                                  "sort_at|INTEGER|1|0|0",
                                                  "tags_updated_at|INTEGER|1|0|0",
                                              }));
  // The key spans both columns: places 1 and 2 mean that one entry can have many tags, but the
  // same tag once.
  EXPECT_EQ(Columns(db, "entry_tags"),
            (std::vector<std::string>{"entry_id|INTEGER|1|NULL|1", "tag|TEXT|1|NULL|2"}));
  // In an ordinary SQLite table a TEXT primary key does not imply NOT NULL, hence the 0 in the
  // third field of `name`.
  EXPECT_EQ(Columns(db, "saved_tags"),
            (std::vector<std::string>{"name|TEXT|0|NULL|1", "color|TEXT|0|NULL|0"}));
  EXPECT_EQ(Columns(db, "settings"),
            (std::vector<std::string>{"key|TEXT|0|NULL|1", "value|TEXT|1|NULL|0"}));
  EXPECT_EQ(Columns(db, "cloud_sync_tombstones"),
            (std::vector<std::string>{"content_type|TEXT|1|NULL|1", "content_hash|INTEGER|1|NULL|2",
                                      "deleted_at|INTEGER|1|NULL|0"}));
  EXPECT_EQ(Columns(db, "cloud_sync_local_index"),
            (std::vector<std::string>{"sync_key|TEXT|0|NULL|1", "digest|TEXT|1|NULL|0"}));
  EXPECT_EQ(Columns(db, "schema_migrations"),
            (std::vector<std::string>{"version|INTEGER|0|NULL|1",
                                      "applied_at|TIMESTAMP|0|CURRENT_TIMESTAMP|0"}));

  struct IndexCase {
    const char* table;
    const char* index;
    const char* shape;
  };
  // The thirteen indexes from the list above, now with their key columns. The directions are part
  // of the check: an index on is_pinned DESC, sort_at DESC, id DESC gives rows in that order
  // without a sort.
  const IndexCase indexes[] = {
      {"clipboard_history", "idx_clipboard_history_pinned_order_time",
       "is_pinned, pinned_order, timestamp"},
      {"clipboard_history", "idx_clipboard_history_type_hash", "content_type, content_hash"},
      {"clipboard_history", "idx_clipboard_history_timestamp", "timestamp"},
      {"clipboard_history", "idx_clipboard_history_list_order",
       "is_pinned DESC, pinned_order DESC, timestamp DESC, id DESC"},
      {"clipboard_history", "idx_clipboard_history_type_list_order",
       "content_type, is_pinned DESC, pinned_order DESC, timestamp DESC, id DESC"},
      {"clipboard_history", "idx_clipboard_history_last_used_at", "last_used_at DESC"},
      {"clipboard_history", "idx_clipboard_history_item_hotkey", "item_hotkey (partial)"},
      {"clipboard_history", "idx_clipboard_history_sort_order",
       "is_pinned DESC, sort_at DESC, id DESC"},
      {"clipboard_history", "idx_clipboard_history_type_sort_order",
       "content_type, is_pinned DESC, sort_at DESC, id DESC"},
      {"clipboard_history", "idx_clipboard_history_recent", "sort_at DESC, id DESC"},
      {"entry_tags", "idx_entry_tags_tag", "tag"},
      {"entry_tags", "idx_entry_tags_entry", "entry_id"},
      {"cloud_sync_tombstones", "idx_cloud_sync_tombstones_deleted_at", "deleted_at"},
  };
  for (const IndexCase& c : indexes) {
    EXPECT_EQ(IndexShape(db, c.table, c.index), c.shape) << c.index;
  }
  // IndexShape tells that the index is partial but not on what condition, so the condition is
  // looked for in the stored CREATE text. If the index is missing, at(0) throws and the test fails
  // there.
  EXPECT_EQ(Strings(db,
                    "SELECT sql FROM sqlite_master WHERE name = "
                    "'idx_clipboard_history_item_hotkey'")
                    .at(0)
                    .find("WHERE item_hotkey <> ''") != std::string::npos,
            true);

  // Every step is recorded, with SQLite's UTC date and time text.
  EXPECT_EQ(Versions(db), OneToN(22));
  for (const std::string& at : Strings(db, "SELECT applied_at FROM schema_migrations")) {
    // A text such as "2001-02-03 04:05:06" has 19 characters, with '-' at index 4 and the space at
    // 10. The length is asserted first so that both indexes are in range.
    ASSERT_EQ(at.size(), 19u) << at;
    EXPECT_EQ(at[4], '-');
    EXPECT_EQ(at[10], ' ');
  }
  // The steps seed two tags without a color. The default collation compares bytes, so the ASCII
  // name sorts before the one whose UTF-8 bytes start above 0x7F.
  EXPECT_EQ(Strings(db, "SELECT name, color FROM saved_tags ORDER BY name"),
            (std::vector<std::string>{"sensitive|NULL", "\u5bc6\u7801|NULL"}));
  EXPECT_EQ(Strings(db, "SELECT key, value FROM settings"),
            (std::vector<std::string>{"cloud_sync_content_prefs|"
                                      "{\"text\":true,\"image\":true,\"file_path\":true,"
                                      "\"emoji\":true}"}));
  // WAL mode is stored in the database file, while the three settings after it belong to a
  // connection. Reading them through the store's pool shows that Open configures the connections
  // it hands out.
  EXPECT_EQ(Strings(db, "PRAGMA journal_mode"), (std::vector<std::string>{"wal"}));
  EXPECT_EQ(Strings(db, "PRAGMA foreign_keys"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Strings(db, "PRAGMA busy_timeout"), (std::vector<std::string>{"5000"}));
  // 256 MiB: 256 * 1024 * 1024 = 268435456.
  EXPECT_EQ(Strings(db, "PRAGMA mmap_size"), (std::vector<std::string>{"268435456"}));
  EXPECT_TRUE((*store)->Close().has_value());
}

TEST(Schema, DatabaseAtStep15ContinuesTo22KeepingRows) {
  TempDir dir;
  const std::string path = dir.File("kavri.db");
  {
    auto db = RawDB(path);
    BuildSchemaUpTo(*db, 15);
    // The three times differ on purpose: 100, 90 and 110. If Open ran step 14's copy over this row
    // or mixed up the columns, the checks below would see a wrong number.
    MustExec(*db,
             "INSERT INTO clipboard_history (id, content_type, content, source_app, timestamp, "
             "preview, created_at, sort_at, note) VALUES (7, 'text', 'kept', 'app', 100, 'kept', "
             "90, 110, 'a note')");
    // The tag is written to entry_tags alone, and the row's own `tags` column keeps its default
    // '[]'. The tag that Get returns below therefore comes from this table.
    MustExec(*db, "INSERT INTO entry_tags (entry_id, tag) VALUES (7, 'work')");
    MustExec(*db, "INSERT INTO settings (key, value) VALUES ('app.theme', 'dark')");
    // The raw pool is closed before Open works on the same file, so the two never hold it at once.
    ASSERT_TRUE(db->Close().has_value());
  }
  auto store = Open(path);
  ASSERT_TRUE(store.has_value()) << store.error().Message();
  DB& db = (*store)->db();
  EXPECT_EQ(Versions(db), OneToN(22));
  // Steps 1..15 were not applied again; 16..22 are new.
  EXPECT_EQ(Strings(db,
                    "SELECT COUNT(*) FROM schema_migrations WHERE applied_at = "
                    "'2001-02-03 04:05:06'"),
            (std::vector<std::string>{"15"}));
  // A recorded number does not show that a step's statements ran, so an object of the finished
  // schema is looked up too.
  EXPECT_EQ(Strings(db,
                    "SELECT name FROM sqlite_master WHERE name = "
                    "'idx_clipboard_history_recent'"),
            (std::vector<std::string>{"idx_clipboard_history_recent"}));
  auto e = (*store)->Get(7);
  ASSERT_TRUE(e.has_value()) << e.error().Message();
  EXPECT_EQ(e->Content, "kept");
  EXPECT_EQ(e->CreatedAt, 90);
  EXPECT_EQ(e->SortAt, 110);
  EXPECT_EQ(e->Note, "a note");
  EXPECT_EQ(e->Tags, (std::vector<std::string>{"work"}));
  auto theme = (*store)->SettingGet("app.theme");
  ASSERT_TRUE(theme.has_value());
  EXPECT_EQ(*theme, std::optional<std::string>("dark"));
}

TEST(Schema, DatabaseAboveTheNewestStepOpensUnchanged) {
  TempDir dir;
  const std::string path = dir.File("kavri.db");
  {
    // The first Open builds the complete schema. The file is then altered by hand to look as if a
    // step 23 had been applied.
    auto s = Open(path);
    ASSERT_TRUE(s.has_value());
    ASSERT_TRUE((*s)->Close().has_value());
  }
  std::vector<std::string> before;
  {
    auto db = RawDB(path);
    MustExec(*db, "INSERT INTO schema_migrations (version) VALUES (23)");
    // Something a rerun of steps would bring back.
    MustExec(*db, "DROP INDEX idx_clipboard_history_recent");
    // The seeded tags are rows, which sqlite_master does not show. They need the separate count
    // below to reveal a step that ran again.
    MustExec(*db, "DELETE FROM saved_tags");
    // Taken after the changes by hand and with the SQL text, so the comparison below also notices
    // an object that was dropped and made again with another definition.
    before = Strings(*db, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
    ASSERT_TRUE(db->Close().has_value());
  }
  auto s = Open(path);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  DB& db = (*s)->db();
  EXPECT_EQ(Strings(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name"), before);
  EXPECT_EQ(Strings(db, "SELECT COUNT(*) FROM saved_tags"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(Versions(db).back(), 23);
}

// SQLite has no IF NOT EXISTS for ADD COLUMN, so adding `note` a second time would fail as a
// duplicate. Open has to get past that statement and still record all 22 steps.
TEST(Schema, ColumnOfAnUnrecordedStepIsSkipped) {
  TempDir dir;
  const std::string path = dir.File("kavri.db");
  {
    auto db = RawDB(path);
    BuildSchemaUpTo(*db, 10);
    MustExec(*db, "ALTER TABLE clipboard_history ADD COLUMN note TEXT NOT NULL DEFAULT ''");
    ASSERT_TRUE(db->Close().has_value());
  }
  auto s = Open(path);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  EXPECT_EQ(Versions((*s)->db()), OneToN(22));
}

TEST(Schema, Step14CopiesTimestampWhereEitherTimeIsZero) {
  TempDir dir;
  const std::string path = dir.File("kavri.db");
  {
    auto db = RawDB(path);
    BuildSchemaUpTo(*db, 13);
    // Inserted before the two time columns exist, so the ALTER statements below give this row 0 in
    // both.
    MustExec(*db,
             "INSERT INTO clipboard_history (id, content_type, content, source_app, timestamp, "
             "preview) VALUES (1, 'text', 'a', '', 500, 'a')");
    // The columns of step 14 already exist (its number was never recorded):
    // one row has only a creation time, the other both times.
    MustExec(*db, "ALTER TABLE clipboard_history ADD COLUMN created_at INTEGER NOT NULL DEFAULT 0");
    MustExec(*db, "ALTER TABLE clipboard_history ADD COLUMN sort_at INTEGER NOT NULL DEFAULT 0");
    // Row 2 has 7 and 0, row 3 has 8 and 9, so one zero and no zero are both covered.
    MustExec(*db,
             "INSERT INTO clipboard_history (id, content_type, content, source_app, timestamp, "
             "preview, created_at, sort_at) VALUES (2, 'text', 'b', '', 600, 'b', 7, 0), "
             "(3, 'text', 'c', '', 700, 'c', 8, 9)");
    ASSERT_TRUE(db->Close().has_value());
  }
  auto s = Open(path);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  // One zero is enough to replace both times: row 2 loses its 7 and gets 600 twice, as row 1 gets
  // 500 twice. Row 3 has no zero and keeps 8 and 9.
  EXPECT_EQ(
      Strings((*s)->db(), "SELECT id, created_at, sort_at FROM clipboard_history ORDER BY id"),
      (std::vector<std::string>{"1|500|500", "2|600|600", "3|8|9"}));
}

TEST(Schema, ExistingContentPrefsKeepsItsValue) {
  TempDir dir;
  const std::string path = dir.File("kavri.db");
  {
    auto db = RawDB(path);
    BuildSchemaUpTo(*db, 9);
    // The key is the table's primary key, so this plain INSERT works only because steps 1 to 9 do
    // not write it. The value differs from the seeded one, so overwriting it would show.
    MustExec(*db,
             "INSERT INTO settings (key, value) VALUES ('cloud_sync_content_prefs', "
             "'{\"text\":false}')");
    ASSERT_TRUE(db->Close().has_value());
  }
  auto s = Open(path);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  auto v = (*s)->SettingGet("cloud_sync_content_prefs");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, std::optional<std::string>("{\"text\":false}"));
}

TEST(Schema, FailingStepStopsWithItsNumberAndKeepsEarlierSteps) {
  TempDir dir;
  const std::string path = dir.File("kavri.db");
  {
    auto db = RawDB(path);
    BuildSchemaUpTo(*db, 5);
    // A view where step 6 expects its table: the table statement is skipped
    // (IF NOT EXISTS) and the index on it fails.
    MustExec(*db, "CREATE VIEW entry_tags AS SELECT 1 AS entry_id, 'x' AS tag");
    ASSERT_TRUE(db->Close().has_value());
  }
  auto s = Open(path);
  ASSERT_FALSE(s.has_value());
  // The part after the step's number is SQLite's own error text, so this line depends on SQLite's
  // wording.
  EXPECT_EQ(s.error().Message(), "store: migration 6: views may not be indexed");
  auto db = RawDB(path);
  // Step 6 is not recorded although its first statement passed, and the five steps before it stay
  // recorded.
  EXPECT_EQ(Versions(*db), OneToN(5));
}

TEST(Schema, FileThatIsNoDatabase) {
  TempDir dir;
  const std::string path = dir.File("kavri.db");
  {
    // The path is UTF-8 text. On Windows a filesystem path built from plain chars is read in the
    // system's code page, hence the conversion.
    std::ofstream f(detail::PathFromUtf8(path), std::ios::binary);
    // The content must not be empty, because SQLite takes an empty file for a new database. These
    // bytes lack the header that a database file starts with.
    f << std::string(4096, 'x');
  }
  auto s = Open(path);
  ASSERT_FALSE(s.has_value());
  // SQLite reads the file at the first statement that needs it and not on opening, so the error
  // names the schema_migrations step.
  EXPECT_EQ(s.error().Message(), "store: schema_migrations: file is not a database");
}

TEST(Schema, OpenCreatesTheDataDirectory) {
  TempDir dir;
  // Neither `data` nor `nested` exists yet. SQLite creates a missing file but no directories.
  const std::string path = dir.File("data/nested/kavri.db");
  auto s = Open(path);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  EXPECT_TRUE(std::filesystem::is_regular_file(detail::PathFromUtf8(path)));
  ASSERT_TRUE((*s)->Close().has_value());
}

TEST(Schema, DataDirectoryThatCannotBeCreated) {
  TempDir dir;
  {
    // A regular file stands where the directory should be. This fails for any user, while a
    // directory without write permission would not stop root.
    std::ofstream f(dir.path() / "file");
    f << "x";
  }
  auto s = Open(dir.File("file/kavri.db"));
  ASSERT_FALSE(s.has_value());
  // Only the start is compared, since the path and the system's error text after it vary.
  EXPECT_TRUE(s.error().Message().starts_with("store: create data dir: mkdir "))
      << s.error().Message();
}

TEST(Schema, PathWithoutDirectoryOpensInTheWorkingDirectory) {
  TempDir dir;
  const auto old = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is restored below for the tests that
  // follow.
  std::filesystem::current_path(dir.path());
  {
    auto s = Open("kavri.db");
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    ASSERT_TRUE((*s)->Close().has_value());
  }
  // Restored before the directory goes away: Windows does not remove a directory that is some
  // process's current one.
  std::filesystem::current_path(old);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "kavri.db"));
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    // The path has an empty parent, and no directory may be made from it.
    EXPECT_FALSE(e.is_directory()) << e.path();
    ++entries;
  }
  // Other files may stand beside the database, so their exact number is left open.
  EXPECT_GE(entries, 1u);
}

TEST(Schema, InMemoryDatabasesArePrivateAndSharedByThePool) {
  auto a = Open("");
  auto b = Open("");
  ASSERT_TRUE(a.has_value()) << a.error().Message();
  ASSERT_TRUE(b.has_value()) << b.error().Message();
  EXPECT_EQ(Versions((*a)->db()), OneToN(22));

  Entry e;
  e.ContentType = "text";
  e.Content = "only in a";
  // The row goes into `a` alone. The count of 1 there and of 0 in `b` further down show that two
  // stores opened with an empty path share nothing.
  ASSERT_TRUE((*a)->Insert(e).has_value());

  // Hold one connection with an open cursor; the next statements take other
  // connections of the pool and still see the same database.
  auto held = (*a)->db().Query("SELECT id FROM clipboard_history");
  ASSERT_TRUE(held.has_value());
  ASSERT_TRUE(held->Next().value_or(false));
  // Plain in-memory SQLite databases belong to one connection each. A second connection with a
  // database of its own would not find the table, so a count of 1 shows that the pool shares one.
  auto n = (*a)->db().QueryInt("SELECT COUNT(*) FROM clipboard_history");
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  EXPECT_EQ(*n, 1);
  // Confirms that the count really ran on a second connection; otherwise the check above would
  // prove nothing about sharing.
  EXPECT_GE((*a)->db().OpenConnections(), 2);
  // Gives the connection back to the pool before the store is closed below.
  held->Close();

  auto m = (*b)->db().QueryInt("SELECT COUNT(*) FROM clipboard_history");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, 0);
  // No file settings on the in-memory form.
  EXPECT_EQ(Strings((*a)->db(), "PRAGMA journal_mode"), (std::vector<std::string>{"memory"}));
  EXPECT_EQ(Strings((*a)->db(), "PRAGMA busy_timeout"), (std::vector<std::string>{"0"}));

  ASSERT_TRUE((*a)->Close().has_value());
  auto after = (*a)->Get(1);
  ASSERT_FALSE(after.has_value());
  // The error is recognised through the "store: get: " prefix that wraps it, so callers can test
  // for the closed database without comparing text.
  EXPECT_TRUE(support::Is(after.error(), kErrDatabaseClosed));
  EXPECT_EQ(after.error().Message(), "store: get: sql: database is closed");
}

TEST(Schema, AddedColumnRecognisesAddColumnStatements) {
  struct Case {
    const char* stmt;
    bool ok;
    const char* table;
    const char* column;
  };
  // The cases fix the limits of the match. Leading white space, letter case and parentheses around
  // the column name do not matter, and white space may repeat after the table name. Two spaces
  // between ALTER and TABLE are not recognised, nor is ADD without COLUMN, though SQLite accepts
  // both.
  const Case cases[] = {
      {"ALTER TABLE clipboard_history ADD COLUMN note TEXT NOT NULL DEFAULT ''", true,
       "clipboard_history", "note"},
      {"  \n alter table t add column c INTEGER\t", true, "t", "c"},
      {"ALTER TABLE t  ADD\tcolumn  ((c(  INTEGER", true, "t", "c"},
      {"ALTER TABLE t ADD COLUMN c", true, "t", "c"},
      {"ALTER TABLE t ADD COLUMN", false, "", ""},
      {"ALTER TABLE t RENAME COLUMN a TO b", false, "", ""},
      {"ALTER  TABLE t ADD COLUMN c INTEGER", false, "", ""},
      {"CREATE TABLE t (c INTEGER)", false, "", ""},
      {"ALTER TABLE t ADD c INTEGER", false, "", ""},
  };
  for (const Case& c : cases) {
    const detail::AddedColumn got = detail::addedColumn(c.stmt);
    EXPECT_EQ(got.ok, c.ok) << c.stmt;
    // The names are compared only for a recognised statement; for the others the empty strings in
    // the table are placeholders.
    if (c.ok) {
      EXPECT_EQ(got.table, c.table) << c.stmt;
      EXPECT_EQ(got.column, c.column) << c.stmt;
    }
  }
}

}  // namespace
}  // namespace kavri::store

/*
 * Exercises a store's settings, its sync tombstones and its local sync index through the public
 * calls, then the error texts that the store puts around SQLite's own. Three aliases of one
 * fixture give the tests separate suite names, and GoogleTest constructs a new fixture for each
 * test. Within a test the steps build on one another: the later expectations count on the rows
 * written earlier. The last test opens its own in-memory store, because it destroys the tables it
 * runs against.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "internal/store/store.h"
#include "internal/store/testutil.h"

namespace kavri::store {
namespace {

using ::testing::ElementsAre;
using testing::StoreTest;

using Settings = StoreTest;
using Tombstones = StoreTest;
using LocalIndex = StoreTest;

TEST_F(Settings, GetSetAndAll) {
  auto all = store_->SettingsAll();
  ASSERT_TRUE(all.has_value());
  // The one row of a store nobody has written to is the migration's seed; a further seeded key
  // would change this count and the one below.
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->begin()->first, "cloud_sync_content_prefs");

  // An unknown key is a success holding nullopt, so callers can tell it from a failed read.
  auto missing = store_->SettingGet("never");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, std::nullopt);

  // A stored empty string must come back as a value, not as the nullopt of a missing key.
  ASSERT_TRUE(store_->SettingSet("empty", "").has_value());
  auto empty = store_->SettingGet("empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, std::optional<std::string>(""));

  ASSERT_TRUE(store_->SettingSet("app.theme", "light").has_value());
  ASSERT_TRUE(store_->SettingSet("app.theme", "dark").has_value());
  auto theme = store_->SettingGet("app.theme");
  ASSERT_TRUE(theme.has_value());
  EXPECT_EQ(*theme, std::optional<std::string>("dark"));
  // The map is a copy taken at the call, so it is read again to see the writes. Three rows are the
  // seed, "empty" and "app.theme"; setting the theme twice replaced its row.
  all = store_->SettingsAll();
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 3u);
  EXPECT_EQ(all->at("app.theme"), "dark");
}

TEST_F(Tombstones, UpsertKeepsTheLaterTime) {
  ASSERT_TRUE(store_->RecordTombstone("text", 7, 2000).has_value());
  // An older time arriving late must not move the tombstone back: 2000 stays after 1000, and 3000
  // below replaces it.
  ASSERT_TRUE(store_->RecordTombstone("text", 7, 1000).has_value());
  EXPECT_THAT(store_->TombstonesSince(0).value(), ElementsAre(Tombstone{"text", 7, 2000}));
  ASSERT_TRUE(store_->RecordTombstone("text", 7, 3000).has_value());
  // Another type with the same hash is another tombstone.
  ASSERT_TRUE(store_->RecordTombstone("image", 7, 2500).has_value());
  // Order follows the deletion time, not the order of recording: 2500 comes before 3000.
  EXPECT_THAT(store_->TombstonesSince(0).value(),
              ElementsAre(Tombstone{"image", 7, 2500}, Tombstone{"text", 7, 3000}));
  // The lower bound is inclusive, so 3000 still finds the tombstone of 3000 and 3001 finds none.
  EXPECT_THAT(store_->TombstonesSince(3000).value(), ElementsAre(Tombstone{"text", 7, 3000}));
  EXPECT_THAT(store_->TombstonesSince(3001).value(), ElementsAre());
}

TEST_F(Tombstones, Purge) {
  ASSERT_TRUE(store_->RecordTombstone("text", 1, 1000).has_value());
  ASSERT_TRUE(store_->RecordTombstone("text", 2, 2000).has_value());
  ASSERT_TRUE(store_->RecordTombstone("text", 3, 3000).has_value());
  ASSERT_TRUE(store_->RecordTombstone("text", -4, 4000).has_value());

  // Newer than the given time: kept; equal: removed.
  ASSERT_TRUE(store_->PurgeTombstone("text", 3, 2999).has_value());
  ASSERT_TRUE(store_->PurgeTombstone("text", -4, 4000).has_value());
  // Type and hash together pick the tombstone, so a type that does not match removes nothing and
  // still succeeds. Of the four only hash -4 is gone.
  ASSERT_TRUE(store_->PurgeTombstone("image", 3, 9999).has_value());
  EXPECT_EQ(store_->TombstonesSince(0).value().size(), 3u);

  auto n = store_->PurgeTombstones(2000);  // strictly older only
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 1);
  EXPECT_THAT(store_->TombstonesSince(0).value(),
              ElementsAre(Tombstone{"text", 2, 2000}, Tombstone{"text", 3, 3000}));
}

TEST_F(LocalIndex, ReplaceAsAWhole) {
  auto empty = store_->LocalSyncIndex();
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  const std::map<std::string, std::string> first = {{"text:1", "11"}, {"image:2", "22"}};
  ASSERT_TRUE(store_->ReplaceLocalSyncIndex(first).has_value());
  EXPECT_EQ(store_->LocalSyncIndex().value(), first);
  const std::map<std::string, std::string> second = {{"text:3", "33"}};
  // The second map shares no key with the first, so a replace that merely merged would leave three
  // entries here.
  ASSERT_TRUE(store_->ReplaceLocalSyncIndex(second).has_value());
  EXPECT_EQ(store_->LocalSyncIndex().value(), second);
  ASSERT_TRUE(store_->ReplaceLocalSyncIndex({}).has_value());
  EXPECT_TRUE(store_->LocalSyncIndex().value().empty());
}

TEST_F(LocalIndex, FailedReplaceKeepsThePreviousIndex) {
  const std::map<std::string, std::string> first = {{"k", "v"}};
  ASSERT_TRUE(store_->ReplaceLocalSyncIndex(first).has_value());
  // A trigger makes one insert of the replacement fail half-way.
  ASSERT_TRUE(store_->db()
                  .Exec("CREATE TRIGGER refuse BEFORE INSERT ON cloud_sync_local_index "
                        "WHEN NEW.sync_key = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .has_value());
  // The map orders "a" before "bad", so a replace that walks it has already written "a" when the
  // trigger fires. ABORT undoes only the failing statement; the old index returns only if the
  // whole transaction is rolled back.
  const std::map<std::string, std::string> second = {{"a", "1"}, {"bad", "2"}};
  auto s = store_->ReplaceLocalSyncIndex(second);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(), "store: replace local sync index: refused");
  EXPECT_EQ(store_->LocalSyncIndex().value(), first);
}

// Drops the value and keeps the error, so that Insert's result fits the status column of the table
// below.
template <class T>
support::Status AsStatus(const support::Result<T>& r) {
  if (r) return support::Ok();
  return support::Err(r.error());
}

TEST(StoreErrors, TextsOfFailedStatements) {
  // A database whose tables are gone shows the wrapping texts.
  auto s = Open("");
  ASSERT_TRUE(s.has_value());
  Store& st = **s;
  // Dropped after Open, since Open creates the schema.
  for (const char* t : {"clipboard_history", "cloud_sync_tombstones", "cloud_sync_local_index"}) {
    ASSERT_TRUE(st.db().Exec(fmt::format("DROP TABLE {}", t)).has_value());
  }
  struct Case {
    support::Status status;
    const char* want;
  };
  Entry e;
  // Every call runs while the array is initialized, in the order written, before the first check.
  const Case cases[] = {
      {AsStatus(st.Insert(e)), "store: insert: no such table: clipboard_history"},
      {st.Update(e), "store: update: no such table: clipboard_history"},
      {st.Delete(1), "store: delete lookup: no such table: clipboard_history"},
      {st.SetPinned(1, true, 1), "store: set pinned: no such table: clipboard_history"},
      {st.BumpUse(1, 1), "store: bump use: no such table: clipboard_history"},
      {st.TouchSortAt(1, 1), "store: touch sort: no such table: clipboard_history"},
      {st.TouchUse(1, 1), "store: touch use: no such table: clipboard_history"},
      {st.SetNote(1, "n"), "store: set note: no such table: clipboard_history"},
      {st.RecordTombstone("text", 1, 1),
       "store: record tombstone: no such table: cloud_sync_tombstones"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.status.has_value()) << c.want;
    EXPECT_EQ(c.status.error().Message(), c.want);
  }
  auto since = st.TombstonesSince(0);
  ASSERT_FALSE(since.has_value());
  EXPECT_EQ(since.error().Message(),
            "store: tombstones since: no such table: cloud_sync_tombstones");
  auto index = st.LocalSyncIndex();
  ASSERT_FALSE(index.has_value());
  EXPECT_EQ(index.error().Message(),
            "store: local sync index: no such table: cloud_sync_local_index");
  auto list = st.List({});
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().Message(), "store: list: no such table: clipboard_history");
  // FindByContent counts a failed lookup as no duplicate.
  auto found = st.FindByContent("x", "text");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, 0);
  // The limit must be above 0, as TrimTo does nothing otherwise and would report no error. The
  // failure arrives in the result's error field beside the count of rows already deleted.
  TrimResult trim = st.TrimTo(1);
  ASSERT_TRUE(trim.error.has_value());
  EXPECT_EQ(trim.deleted, 0);
}

}  // namespace
}  // namespace kavri::store

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "internal/stablehash/stablehash.h"
#include "internal/store/internal.h"
#include "internal/store/store.h"
#include "internal/store/testutil.h"

namespace kavri::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::StoreTest;

std::vector<int64_t> Ids(const ListPage& page) {
  std::vector<int64_t> ids;
  for (const Entry& e : page.entries) ids.push_back(e.ID);
  return ids;
}

class EntriesTest : public StoreTest {
 protected:
  // A store of its own in `dir`, for one case of a table; null on failure.
  static std::unique_ptr<Store> OpenIn(const testing::TempDir& dir) {
    auto s = Open(dir.File("kavri.db"));
    EXPECT_TRUE(s.has_value()) << s.error().Message();
    return s.has_value() ? std::move(*s) : nullptr;
  }

  ListPage MustList(const ListQuery& q) {
    auto page = store_->List(q);
    EXPECT_TRUE(page.has_value()) << page.error().Message();
    return page.value_or(ListPage{});
  }

  std::vector<Tombstone> Tombstones() {
    auto t = store_->TombstonesSince(0);
    EXPECT_TRUE(t.has_value());
    return t.value_or(std::vector<Tombstone>{});
  }

  // Inserts n rows in one transaction straight through SQL: "row i" at sort
  // time i + 1, ids 1..n.
  void BulkInsert(int n) {
    auto tx = store_->db().Begin();
    ASSERT_TRUE(tx.has_value());
    for (int i = 0; i < n; ++i) {
      const std::string content = "row " + std::to_string(i);
      auto r = tx->Exec(
          "INSERT INTO clipboard_history (content_type, content, source_app, timestamp, "
          "preview, created_at, sort_at, content_hash) VALUES ('text', ?, 'bulk', ?, ?, ?, ?, ?)",
          {content, i + 1, content, i + 1, i + 1, CalcTextHash(content)});
      ASSERT_TRUE(r.has_value()) << r.error().Message();
    }
    ASSERT_TRUE(tx->Commit().has_value());
  }
};

TEST_F(EntriesTest, InsertAndGetRoundTripEveryField) {
  Entry e = FullEntry();
  const int64_t id = MustInsert(e);
  ASSERT_GT(id, 0);
  auto got = store_->Get(id);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  Entry want = e;
  want.ID = id;
  want.ImageHash = 0;
  EXPECT_EQ(*got, want);

  // Absent optional texts read back absent, empty ones empty.
  Entry plain = TextEntry("plain", 10);
  plain.HTMLContent = "";
  const int64_t id2 = MustInsert(plain);
  auto got2 = store_->Get(id2);
  ASSERT_TRUE(got2.has_value());
  EXPECT_EQ(got2->HTMLContent, std::optional<std::string>(""));
  EXPECT_EQ(got2->SourceAppPath, std::nullopt);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM clipboard_history WHERE source_app_path IS NULL"), 1);
}

TEST_F(EntriesTest, InsertWithTagsStampsTheTagTime) {
  Entry e = TextEntry("tagged", 10);
  e.Tags = {"a", " "};
  e.TagsUpdatedAt = 5;
  const int64_t before = detail::nowMillis();
  const int64_t id = MustInsert(e);
  const int64_t after = detail::nowMillis();
  auto got = store_->Get(id);
  ASSERT_TRUE(got.has_value());
  EXPECT_THAT(got->Tags, ElementsAre("a"));
  EXPECT_EQ(got->TagsUpdatedAt % 1000, 0);
  EXPECT_GE(got->TagsUpdatedAt, before - 1000);
  EXPECT_LE(got->TagsUpdatedAt, after);
  auto col = store_->db().QueryRow("SELECT tags FROM clipboard_history WHERE id = ?", {id});
  ASSERT_TRUE(col.has_value());
  EXPECT_EQ(col->Text(0), "[\"a\",\" \"]");
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM entry_tags"), 1);
}

// A failed tag write takes the row with it: no entry is left without its
// tag rows (a "sensitive" one would pass the tag filter).
TEST_F(EntriesTest, InsertWhoseTagsFailLeavesNoRow) {
  auto trigger = store_->db().Exec(
      "CREATE TRIGGER refuse_tag BEFORE INSERT ON entry_tags WHEN NEW.tag = 'sensitive' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  ASSERT_TRUE(trigger.has_value()) << trigger.error().Message();
  Entry e = TextEntry("secret", 10);
  e.Tags = {"sensitive"};
  auto id = store_->Insert(e);
  ASSERT_FALSE(id.has_value());
  EXPECT_NE(id.error().Message().find("refused by test"), std::string::npos)
      << id.error().Message();
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM clipboard_history"), 0);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM entry_tags"), 0);
  // Other tags still go in, row and tags together.
  e.Tags = {"work"};
  const int64_t ok = MustInsert(e);
  ListQuery q;
  q.Tag = "work";
  EXPECT_THAT(Ids(MustList(q)), ElementsAre(ok));
}

TEST_F(EntriesTest, UpdateRewritesTheRowAndItsTags) {
  Entry e = TextEntry("first", 10);
  e.Tags = {"old"};
  const int64_t id = MustInsert(e);
  Entry changed = FullEntry();
  changed.ID = id;
  changed.Tags = {"z", "a", "\t", "a"};
  changed.TagsUpdatedAt = 777;
  ASSERT_TRUE(store_->Update(changed).has_value());
  auto got = store_->Get(id);
  ASSERT_TRUE(got.has_value());
  EXPECT_THAT(got->Tags, ElementsAre("a", "z"));
  EXPECT_EQ(got->TagsUpdatedAt, 777);
  EXPECT_EQ(got->Content, changed.Content);
  EXPECT_EQ(got->HTMLContent, changed.HTMLContent);
  EXPECT_EQ(got->PinnedOrder, 99);
  auto col = store_->db().QueryRow("SELECT tags FROM clipboard_history WHERE id = ?", {id});
  ASSERT_TRUE(col.has_value());
  EXPECT_EQ(col->Text(0), "[\"z\",\"a\",\"\\t\",\"a\"]");
}

// An update of a row that is not there (never was, or another task deleted it
// after the caller read it) fails and writes nothing: a merge into a vanished
// row must not pass for a stored entry.
TEST_F(EntriesTest, UpdateOfAMissingRowFailsAndWritesNothing) {
  struct Case {
    const char* name;
    bool insert_first;  // insert the row, then delete it before the update
  };
  const Case cases[] = {{"never there", false}, {"deleted after it was read", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entry e = TextEntry("gone", 10);
    e.ID = 4242;
    if (c.insert_first) {
      e.ID = MustInsert(e);
      ASSERT_TRUE(store_->Delete(e.ID).has_value());
    }
    e.Tags = {"work"};
    e.SortAt = 99;
    auto r = store_->Update(e);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(support::Is(r.error(), kErrNotFound));
    EXPECT_EQ(r.error().Message(), "store: update: store: entry not found");
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM clipboard_history"), 0);
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM entry_tags"), 0);
  }
}

TEST_F(EntriesTest, DeleteLeavesTombstonesKeepingTheLaterTime) {
  Entry a = TextEntry("same", 10);
  a.Tags = {"t"};
  const int64_t id1 = MustInsert(a);
  const int64_t id2 = MustInsert(TextEntry("same", 20));
  Entry file = TextEntry("C:\\file.txt", 30);
  file.ContentType = "file";
  file.ContentHash = 0;
  const int64_t id3 = MustInsert(file);

  const int64_t t0 = detail::nowMillis();
  ASSERT_TRUE(store_->Delete(id1).has_value());
  auto first = Tombstones();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].ContentType, "text");
  EXPECT_EQ(first[0].ContentHash, CalcTextHash("same"));
  EXPECT_GE(first[0].DeletedAt, t0);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM entry_tags"), 0);

  // Let the clock move on before the second deletion of the same content.
  while (detail::nowMillis() <= first[0].DeletedAt) std::this_thread::yield();
  ASSERT_TRUE(store_->Delete(id2).has_value());
  auto second = Tombstones();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_GT(second[0].DeletedAt, first[0].DeletedAt);

  ASSERT_TRUE(store_->Delete(id3).has_value());  // hash 0: no tombstone
  EXPECT_EQ(Tombstones().size(), 1u);
  ASSERT_TRUE(store_->Delete(12345).has_value());  // missing id
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM clipboard_history"), 0);
}

TEST_F(EntriesTest, GetOfAMissingId) {
  auto got = store_->Get(5);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(support::Is(got.error(), kErrNotFound));
  EXPECT_EQ(got.error().Message(), "store: entry not found");
}

TEST_F(EntriesTest, ListOrderPinnedFirstThenNewest) {
  const int64_t old_pinned = MustInsert(TextEntry("old pinned", 100));
  const int64_t newer_pinned = MustInsert(TextEntry("newer pinned", 50));
  const int64_t newest = MustInsert(TextEntry("newest", 1000));
  const int64_t tie_low = MustInsert(TextEntry("tie low", 500));
  const int64_t tie_high = MustInsert(TextEntry("tie high", 500));
  const int64_t oldest = MustInsert(TextEntry("oldest", 10));
  // Pinned before the newest row was captured, still first.
  ASSERT_TRUE(store_->SetPinned(old_pinned, true, 200).has_value());
  ASSERT_TRUE(store_->SetPinned(newer_pinned, true, 300).has_value());

  ListPage page = MustList({});
  EXPECT_EQ(page.total, 6);
  EXPECT_THAT(Ids(page), ElementsAre(newer_pinned, old_pinned, newest, tie_high, tie_low, oldest));
  EXPECT_TRUE(page.entries[0].IsPinned);

  // Pages across the pinned/unpinned boundary.
  struct Case {
    int64_t offset, limit;
    std::vector<int64_t> want;
  };
  const Case cases[] = {
      {0, 1, {newer_pinned}},
      {1, 2, {old_pinned, newest}},
      {2, 2, {newest, tie_high}},
      {5, 10, {oldest}},
      {6, 10, {}},
      {100, 10, {}},
      {-3, 1, {newer_pinned}},
  };
  for (const Case& c : cases) {
    ListQuery q;
    q.Offset = c.offset;
    q.Limit = c.limit;
    ListPage p = MustList(q);
    EXPECT_EQ(p.total, 6) << c.offset;
    EXPECT_EQ(Ids(p), c.want) << "offset " << c.offset << " limit " << c.limit;
  }
}

TEST_F(EntriesTest, ListOrdersOddPinnedValuesLikeTheGeneralOrder) {
  // Rows written by other tools may hold other values than 0 and 1.
  const int64_t a = MustInsert(TextEntry("a", 10));
  const int64_t b = MustInsert(TextEntry("b", 20));
  const int64_t c = MustInsert(TextEntry("c", 30));
  const int64_t d = MustInsert(TextEntry("d", 40));
  ASSERT_TRUE(
      store_->db()
          .Exec("UPDATE clipboard_history SET is_pinned = 2, pinned_order = 1 WHERE id = ?", {a})
          .has_value());
  ASSERT_TRUE(
      store_->db()
          .Exec("UPDATE clipboard_history SET is_pinned = -1, pinned_order = 5 WHERE id = ?", {b})
          .has_value());
  ASSERT_TRUE(store_->SetPinned(c, true, 9).has_value());
  ListPage page = MustList({});
  EXPECT_THAT(Ids(page), ElementsAre(a, c, d, b));
  struct Case {
    int64_t offset, limit;
    std::vector<int64_t> want;
  };
  const Case cases[] = {
      {2, 2, {d, b}}, {3, 1, {b}}, {3, 5, {b}}, {4, 1, {}}, {1, 1, {c}}, {0, 4, {a, c, d, b}},
  };
  for (const Case& k : cases) {
    ListQuery q;
    q.Offset = k.offset;
    q.Limit = k.limit;
    ListPage p = MustList(q);
    EXPECT_EQ(Ids(p), k.want) << "offset " << k.offset << " limit " << k.limit;
    EXPECT_EQ(p.total, 4) << "offset " << k.offset << " limit " << k.limit;
  }
}

// A search lists its matches in the same order and pages as the plain
// listing, also when other tools left values of other types in the sort
// columns.
TEST_F(EntriesTest, SearchPagesFollowTheListingOrder) {
  std::vector<int64_t> ids;
  for (int i = 0; i < 12; ++i)
    ids.push_back(MustInsert(TextEntry("item " + std::to_string(i), 100 + i / 3)));
  ASSERT_TRUE(store_->SetPinned(ids[2], true, 50).has_value());
  ASSERT_TRUE(store_->SetPinned(ids[7], true, 60).has_value());
  ASSERT_TRUE(store_->SetPinned(ids[9], true, 60).has_value());
  MustInsert(TextEntry("unrelated", 500));

  auto compare = [&](const char* label) {
    for (int64_t offset : {0, 1, 2, 3, 5, 11, 12, 13}) {
      for (int64_t limit : {1, 2, 4, 100}) {
        ListQuery plain;
        plain.Offset = offset;
        plain.Limit = limit;
        std::vector<int64_t> want;
        for (int64_t id : Ids(MustList(ListQuery{.Limit = 1000}))) {
          if (id != ids.back() + 1) want.push_back(id);  // without "unrelated"
        }
        want.erase(want.begin(), want.begin() + std::min<size_t>(offset, want.size()));
        if (want.size() > static_cast<size_t>(limit)) want.resize(limit);
        ListQuery search = plain;
        search.Query = "ITEM";
        ListPage page = MustList(search);
        EXPECT_EQ(Ids(page), want) << label << " offset " << offset << " limit " << limit;
        EXPECT_EQ(page.total, 12) << label;
      }
    }
  };
  compare("integers");
  ASSERT_TRUE(store_->db()
                  .Exec("UPDATE clipboard_history SET sort_at = 'later' WHERE id = ?", {ids[4]})
                  .has_value());
  ASSERT_TRUE(store_->db()
                  .Exec("UPDATE clipboard_history SET is_pinned = -3 WHERE id = ?", {ids[5]})
                  .has_value());
  compare("other types");
}

TEST_F(EntriesTest, ListDefaultLimitIs100) {
  BulkInsert(150);
  ListQuery q;
  q.Limit = 0;
  ListPage page = MustList(q);
  EXPECT_EQ(page.total, 150);
  ASSERT_EQ(page.entries.size(), 100u);
  EXPECT_EQ(page.entries.front().Content, "row 149");
  q.Limit = -5;
  EXPECT_EQ(MustList(q).entries.size(), 100u);
}

TEST_F(EntriesTest, ListSearchTreatsWildcardsLiterally) {
  struct Row {
    const char* content;
    const char* preview;
  };
  const Row rows[] = {
      {"100% sure", "p1"},          // 1
      {"1000 sure", "p2"},          // 2: would match "0%" as a wildcard
      {"snake_case", "p3"},         // 3
      {"snakeXcase", "p4"},         // 4: would match "_" as a wildcard
      {"back\\slash", "p5"},        // 5
      {"plain", "UPPER Case"},      // 6: found through the preview
      {"\xc3\x89t\xc3\xa9", "p7"},  // 7: "Été"
  };
  std::vector<int64_t> ids;
  for (size_t i = 0; i < std::size(rows); ++i) {
    Entry e = TextEntry(rows[i].content, 10 + static_cast<int64_t>(i));
    e.Preview = rows[i].preview;
    ids.push_back(MustInsert(e));
  }
  struct Case {
    std::string query;
    std::vector<int64_t> want;  // newest first
  };
  const Case cases[] = {
      {"0%", {ids[0]}},          {"0% s", {ids[0]}},
      {"e_c", {ids[2]}},         {"_", {ids[2]}},
      {"\\", {ids[4]}},          {"k\\s", {ids[4]}},
      {"upper case", {ids[5]}},  {"SNAKE", {ids[3], ids[2]}},
      {"\xc3\xa9t\xc3\xa9", {}},  // "été" does not find "Été": only ASCII folds
      {"t\xc3\xa9", {ids[6]}},   {"%", {ids[0]}},
      {"nothing like it", {}},
  };
  for (const Case& c : cases) {
    ListQuery q;
    q.Query = c.query;
    ListPage page = MustList(q);
    EXPECT_EQ(Ids(page), c.want) << c.query;
    EXPECT_EQ(page.total, static_cast<int64_t>(c.want.size())) << c.query;
  }
}

TEST_F(EntriesTest, ListFilters) {
  Entry code = TextEntry("int main()", 10);
  code.ContentType = "code";
  const int64_t code_id = MustInsert(code);
  Entry noted = TextEntry("with note", 20);
  noted.Note = "n";
  const int64_t noted_id = MustInsert(noted);
  Entry tagged = TextEntry("tagged", 30);
  tagged.Tags = {"Work"};
  const int64_t tagged_id = MustInsert(tagged);
  // sort_at 0: Since compares the creation time instead.
  Entry unsorted = TextEntry("unsorted", 0);
  unsorted.CreatedAt = 25;
  const int64_t unsorted_id = MustInsert(unsorted);

  struct Case {
    const char* name;
    ListQuery q;
    std::vector<int64_t> want;
  };
  ListQuery by_type;
  by_type.ContentType = "code";
  ListQuery by_tag;
  by_tag.Tag = "Work";
  ListQuery by_tag_case;
  by_tag_case.Tag = "work";
  ListQuery notes;
  notes.NotesOnly = true;
  ListQuery since;
  since.Since = 20;
  ListQuery since_created;
  since_created.Since = 25;
  ListQuery combined;
  combined.Since = 15;
  combined.Query = "with";
  const Case cases[] = {
      {"type", by_type, {code_id}},
      {"tag", by_tag, {tagged_id}},
      {"tag is case-sensitive", by_tag_case, {}},
      {"notes", notes, {noted_id}},
      {"since", since, {tagged_id, noted_id, unsorted_id}},
      {"since created", since_created, {tagged_id, unsorted_id}},
      {"combined", combined, {noted_id}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListPage page = MustList(c.q);
    std::vector<int64_t> got = Ids(page);
    std::vector<int64_t> want = c.want;
    // "since" mixes a row of sort time 0 in; compare as sets there.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(page.total, static_cast<int64_t>(c.want.size()));
  }
  ListPage tagged_page = MustList(by_tag);
  ASSERT_EQ(tagged_page.entries.size(), 1u);
  EXPECT_THAT(tagged_page.entries[0].Tags, ElementsAre("Work"));
}

TEST_F(EntriesTest, ListingBeyondTheParameterLimitCarriesTags) {
  // Every entry of the page has its tags looked up: more entries than
  // bound parameters, every third tagged.
  constexpr int kRows = testing::kMoreThanBoundParameters;
  BulkInsert(kRows);
  {
    auto tx = store_->db().Begin();
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(tx->Exec("INSERT INTO entry_tags (entry_id, tag) SELECT id, 'bulk' FROM "
                         "clipboard_history WHERE id % 3 = 0")
                    .has_value());
    ASSERT_TRUE(tx->Exec("INSERT INTO entry_tags (entry_id, tag) VALUES (3, 'alpha')").has_value());
    ASSERT_TRUE(tx->Commit().has_value());
  }
  ListQuery q;
  q.Limit = 1 << 20;
  ListPage page = MustList(q);
  EXPECT_EQ(page.total, kRows);
  ASSERT_EQ(page.entries.size(), static_cast<size_t>(kRows));
  int tagged = 0;
  for (const Entry& e : page.entries) {
    if (e.ID % 3 == 0) {
      ++tagged;
      if (e.ID == 3) {
        EXPECT_THAT(e.Tags, ElementsAre("alpha", "bulk"));
      } else {
        EXPECT_THAT(e.Tags, ElementsAre("bulk")) << e.ID;
      }
    } else {
      EXPECT_THAT(e.Tags, IsEmpty()) << e.ID;
    }
  }
  EXPECT_EQ(tagged, kRows / 3);
  EXPECT_EQ(page.entries.front().ID, kRows);
  EXPECT_EQ(page.entries.back().ID, 1);
}

TEST_F(EntriesTest, UseAndOrderUpdates) {
  const int64_t id = MustInsert(TextEntry("x", 10));
  ASSERT_TRUE(store_->BumpUse(id, 500).has_value());
  auto e = store_->Get(id);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->UseCount, 1);
  EXPECT_EQ(e->LastUsedAt, 500);
  EXPECT_EQ(e->SortAt, 500);
  ASSERT_TRUE(store_->TouchUse(id, 600).has_value());
  ASSERT_TRUE(store_->TouchSortAt(id, 700).has_value());
  ASSERT_TRUE(store_->SetNote(id, "a note").has_value());
  ASSERT_TRUE(store_->SetPinned(id, true, 42).has_value());
  e = store_->Get(id);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->UseCount, 2);
  EXPECT_EQ(e->LastUsedAt, 600);
  EXPECT_EQ(e->SortAt, 700);
  EXPECT_EQ(e->Note, "a note");
  EXPECT_TRUE(e->IsPinned);
  EXPECT_EQ(e->PinnedOrder, 42);
  ASSERT_TRUE(store_->SetPinned(id, false, 0).has_value());
  EXPECT_FALSE(store_->Get(id)->IsPinned);
  // None of them checks that the row exists.
  EXPECT_TRUE(store_->BumpUse(999, 1).has_value());
  EXPECT_TRUE(store_->SetNote(999, "n").has_value());
}

TEST_F(EntriesTest, UseCountBeyond32BitsFailsTheRead) {
  const int64_t id = MustInsert(TextEntry("x", 10));
  ASSERT_TRUE(store_->db()
                  .Exec("UPDATE clipboard_history SET use_count = 4294967296 WHERE id = ?", {id})
                  .has_value());
  EXPECT_FALSE(store_->Get(id).has_value());
}

TEST_F(EntriesTest, TrimToKeepsPinnedAndTaggedRows) {
  struct Case {
    const char* name;
    int pinned;  // the first `pinned` rows (oldest) are pinned
    int tagged;  // the next `tagged` rows are tagged
    int64_t limit;
    int64_t want_deleted;
    std::vector<int> kept;  // indexes 0..4 of the rows that stay
  };
  const Case cases[] = {
      {"five plain rows", 0, 0, 3, 2, {2, 3, 4}},
      {"three pinned", 3, 0, 3, 2, {0, 1, 2}},
      {"all pinned", 5, 0, 3, 0, {0, 1, 2, 3, 4}},
      {"two pinned two tagged", 2, 2, 1, 1, {0, 1, 2, 3}},
      {"under the limit", 0, 0, 5, 0, {0, 1, 2, 3, 4}},
      {"limit 0", 0, 0, 0, 0, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::unique_ptr<Store> own = OpenIn(dir);
    ASSERT_TRUE(own);
    Store& st = *own;
    std::vector<int64_t> ids;
    for (int i = 0; i < 5; ++i) {
      Entry e = TextEntry("row " + std::to_string(i), 100 + i);
      if (i >= c.pinned && i < c.pinned + c.tagged) e.Tags = {"keep"};
      auto id = st.Insert(e);
      ASSERT_TRUE(id.has_value());
      ids.push_back(*id);
      if (i < c.pinned) {
        ASSERT_TRUE(st.SetPinned(*id, true, 1).has_value());
      }
    }
    TrimResult r = st.TrimTo(c.limit);
    EXPECT_FALSE(r.error.has_value());
    EXPECT_EQ(r.deleted, c.want_deleted);
    std::vector<int64_t> want;
    for (int k : c.kept) want.push_back(ids[k]);
    ListQuery q;
    q.Limit = 100;
    auto page = st.List(q);
    ASSERT_TRUE(page.has_value());
    std::vector<int64_t> got = Ids(*page);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    auto tomb = st.TombstonesSince(0);
    ASSERT_TRUE(tomb.has_value());
    EXPECT_EQ(static_cast<int64_t>(tomb->size()), c.want_deleted);
  }
}

// A row chosen for trimming and then pinned or tagged before its deletion
// stays.
TEST_F(EntriesTest, TrimKeepsRowsPinnedOrTaggedAfterTheyWereChosen) {
  BulkInsert(6);  // ids 1..6, oldest first
  std::vector<int64_t> chosen;
  StoreTestPeer::SetTrimChosenHook(*store_, [&](std::span<const int64_t> ids) {
    chosen.assign(ids.begin(), ids.end());
    ASSERT_TRUE(store_->SetPinned(1, true, 5).has_value());
    const std::vector<std::string> tags = {"keep"};
    ASSERT_TRUE(store_->SetTags(3, tags).has_value());
    ASSERT_TRUE(store_->Delete(2).has_value());
  });
  TrimResult r = store_->TrimTo(2);
  EXPECT_FALSE(r.error.has_value());
  EXPECT_THAT(chosen, ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(r.deleted, 1);  // only row 4 was still trimmable
  ListQuery q;
  std::vector<int64_t> left = Ids(MustList(q));
  std::sort(left.begin(), left.end());
  EXPECT_THAT(left, ElementsAre(1, 3, 5, 6));
}

// A row chosen for trimming whose sort time then moves (a capture merged into
// it, a paste reused it) is no longer among the oldest and stays; a change
// that leaves the sort time alone does not save it.
TEST_F(EntriesTest, TrimKeepsRowsWhoseSortTimeMovedAfterTheyWereChosen) {
  struct Case {
    const char* name;
    std::function<support::Status(Store&, int64_t id)> change;
    bool kept;
  };
  const Case cases[] = {
      {"merged by a capture",
       [](Store& st, int64_t id) -> support::Status {
         auto e = st.Get(id);
         if (!e) return support::Err(e.error());
         e->SortAt = e->Timestamp = 1000;
         e->UseCount++;
         return st.Update(*e);
       },
       true},
      {"reused", [](Store& st, int64_t id) { return st.BumpUse(id, 1000); }, true},
      {"sort time touched", [](Store& st, int64_t id) { return st.TouchSortAt(id, 1000); }, true},
      {"note set", [](Store& st, int64_t id) { return st.SetNote(id, "n"); }, false},
      {"used without moving", [](Store& st, int64_t id) { return st.TouchUse(id, 1000); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::unique_ptr<Store> own = OpenIn(dir);
    ASSERT_TRUE(own);
    Store& st = *own;
    std::vector<int64_t> ids;
    for (int i = 0; i < 4; ++i)
      ids.push_back(st.Insert(TextEntry("row " + std::to_string(i), 10 + i)).value());
    StoreTestPeer::SetTrimChosenHook(st, [&](std::span<const int64_t> chosen) {
      ASSERT_THAT(std::vector<int64_t>(chosen.begin(), chosen.end()), ElementsAre(ids[0], ids[1]));
      ASSERT_TRUE(c.change(st, ids[0]).has_value());
    });
    TrimResult r = st.TrimTo(2);
    EXPECT_FALSE(r.error.has_value());
    EXPECT_EQ(r.deleted, c.kept ? 1 : 2);
    EXPECT_EQ(st.Get(ids[0]).has_value(), c.kept);
    EXPECT_FALSE(st.Get(ids[1]).has_value());
  }
}

// Rows pinned or tagged while a trim runs must survive it. How often the two
// threads interleave depends on scheduling; the check holds for any order.
TEST_F(EntriesTest, TrimNeverRemovesRowsPinnedOrTaggedMeanwhile) {
  constexpr int kRows = 1200;
  BulkInsert(kRows);
  std::set<int64_t> protected_ids;
  std::atomic<bool> start{false};
  std::thread protector([&] {
    while (!start.load()) std::this_thread::yield();
    // Rows the trim has chosen but not reached yet: it deletes oldest first,
    // this goes from the newest of them down to meet it.
    for (int64_t id = kRows - 11; id >= 1; id -= 2) {
      bool ok = false;
      if (id % 4 == 1) {
        ok = store_->SetPinned(id, true, id).has_value();
      } else {
        const std::vector<std::string> tags = {"mine"};
        ok = store_->SetTags(id, tags).has_value();
      }
      // A row that the trim already deleted cannot be protected any more.
      if (ok && CountRows("SELECT COUNT(*) FROM clipboard_history WHERE id = " +
                          std::to_string(id)) == 1) {
        protected_ids.insert(id);
      }
    }
  });
  start = true;
  TrimResult r = store_->TrimTo(10);
  protector.join();
  EXPECT_FALSE(r.error.has_value()) << r.error->Message();
  EXPECT_GT(r.deleted, 0);
  for (int64_t id : protected_ids) {
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM clipboard_history WHERE id = " + std::to_string(id)),
              1)
        << "row " << id << " was pinned or tagged but trimmed";
  }
  // Tagging a row the trim had already deleted left no tag rows behind.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM entry_tags WHERE entry_id NOT IN "
                      "(SELECT id FROM clipboard_history)"),
            0);
}

TEST_F(EntriesTest, FindTextCandidates) {
  const int64_t text = MustInsert(TextEntry("hello\nworld", 10));
  Entry url = TextEntry("hello\nworld", 30);
  url.ContentType = "url";
  const int64_t url_id = MustInsert(url);
  Entry image = TextEntry("hello\nworld", 40);
  image.ContentType = "image";
  MustInsert(image);  // not a text kind
  Entry by_content = TextEntry("hello\r\nworld", 20);
  by_content.ContentHash = 0;  // found through its content only
  const int64_t content_id = MustInsert(by_content);

  auto ids = store_->FindTextCandidates("hello\r\nworld");
  ASSERT_TRUE(ids.has_value());
  EXPECT_THAT(*ids, ElementsAre(url_id, content_id, text));
  auto none = store_->FindTextCandidates("absent");
  ASSERT_TRUE(none.has_value());
  EXPECT_THAT(*none, IsEmpty());
}

TEST_F(EntriesTest, FindTextCandidatesByEveryStoredHash) {
  // Rows holding the text are found whichever hash their writer stored: the
  // text hash, none (0), or the 32-bit sync hash of older sync versions.
  const std::string text = "hello\r\nworld";
  // 32-bit FNV-1a of "hello\nworld".
  constexpr int64_t kSyncHash = 0xa2cdf7f9;
  ASSERT_EQ(detail::LegacySyncHash(text), kSyncHash);
  ASSERT_EQ(detail::LegacySyncHash("hello\rworld"), kSyncHash);

  struct Row {
    const char* type;
    std::string content;
    int64_t hash;
    int64_t sort_at;
    bool found;
  } rows[] = {
      {"text", "hello\nworld", CalcTextHash(text), 50, true},  // other line ends, same hash
      {"code", text, 0, 40, true},
      {"rich_text", text, kSyncHash, 30, true},
      {"url", "hello\nworld", kSyncHash, 60, false},  // sync hash, other content
      {"text", "other", 0, 70, false},
      {"file", text, 0, 80, false},                  // not a text kind
      {"text", text, CalcTextHash(text), 30, true},  // ties with the rich_text row
  };
  std::vector<std::pair<int64_t, int64_t>> want;  // (sort_at, id)
  for (const Row& r : rows) {
    Entry e = TextEntry(r.content, r.sort_at);
    e.ContentType = r.type;
    e.ContentHash = r.hash;
    const int64_t id = MustInsert(e);
    if (r.found) want.emplace_back(r.sort_at, id);
  }
  std::sort(want.rbegin(), want.rend());
  std::vector<int64_t> want_ids;
  for (const auto& [at, id] : want) want_ids.push_back(id);

  auto ids = store_->FindTextCandidates(text);
  ASSERT_TRUE(ids.has_value()) << ids.error().Message();
  EXPECT_EQ(*ids, want_ids);
}

TEST_F(EntriesTest, FindTextCandidatesReadsOnlyIndexedRows) {
  for (int i = 0; i < 50; ++i) MustInsert(TextEntry("row " + std::to_string(i), i));
  auto plan = store_->db().Query(
      std::string("EXPLAIN QUERY PLAN ") + std::string(detail::FindTextCandidatesQuery()),
      {int64_t{1}, int64_t{2}, std::string("row 1")});
  ASSERT_TRUE(plan.has_value()) << plan.error().Message();
  std::vector<std::string> details;
  for (;;) {
    auto more = plan->Next();
    ASSERT_TRUE(more.has_value()) << more.error().Message();
    if (!*more) break;
    details.push_back(plan->Text(3));
  }
  // Every read of the table goes through the (type, hash) index with both
  // columns bound: no scan, no walk of a whole type in another index, and no
  // temporary table.
  int reads = 0;
  for (const std::string& d : details) {
    EXPECT_EQ(d.find("TEMP"), std::string::npos) << d;
    if (!d.starts_with("SCAN ") && !d.starts_with("SEARCH ")) continue;
    ++reads;
    EXPECT_EQ(d,
              "SEARCH clipboard_history USING INDEX idx_clipboard_history_type_hash "
              "(content_type=? AND content_hash=?)");
  }
  EXPECT_EQ(reads, 12) << ::testing::PrintToString(details);
}

TEST_F(EntriesTest, FindByContentStaysWithinImagesForImages) {
  auto written = WriteAttachment(detail::PathToUtf8(dir_.path()), "PNGDATA", "png");
  ASSERT_TRUE(written.has_value());
  const std::string path = *written;
  // A text entry whose content happens to be the image's path.
  const int64_t text_id = MustInsert(TextEntry(path, 10));
  auto none = store_->FindByContent(path, "image");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, 0) << "an image must not merge into a text entry";
  EXPECT_EQ(store_->FindByContent(path, "text").value_or(-1), text_id);

  // Found by the hash of the file's bytes.
  Entry hashed;
  hashed.ContentType = "image";
  hashed.Content = "elsewhere";
  hashed.ContentHash = static_cast<int64_t>(stablehash::Bytes("PNGDATA"));
  const int64_t hashed_id = MustInsert(hashed);
  EXPECT_EQ(store_->FindByContent(path, "image").value_or(-1), hashed_id);

  // Found by its path among image rows.
  ASSERT_TRUE(store_->Delete(hashed_id).has_value());
  Entry by_path;
  by_path.ContentType = "image";
  by_path.Content = path;
  by_path.ContentHash = 77;
  const int64_t path_id = MustInsert(by_path);
  EXPECT_EQ(store_->FindByContent(path, "image").value_or(-1), path_id);

  // The attachment file is gone: the fallback compares the path, again among
  // image rows only.
  std::filesystem::remove(detail::PathFromUtf8(path));
  EXPECT_EQ(store_->FindByContent(path, "image").value_or(-1), path_id);
  ASSERT_TRUE(store_->Delete(path_id).has_value());
  EXPECT_EQ(store_->FindByContent(path, "image").value_or(-1), 0);

  // Other kinds: same type and (text hash or content).
  Entry file;
  file.ContentType = "file";
  file.Content = "C:\\a.txt";
  const int64_t file_id = MustInsert(file);
  EXPECT_EQ(store_->FindByContent("C:\\a.txt", "file").value_or(-1), file_id);
  EXPECT_EQ(store_->FindByContent("C:\\a.txt", "video").value_or(-1), 0);
}

TEST_F(EntriesTest, FourThreadsInsertAndListAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 150;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        Entry e =
            TextEntry("thread " + std::to_string(t) + " item " + std::to_string(i), t * 1000 + i);
        if (i % 10 == 0) e.Tags = {"t" + std::to_string(t)};
        if (!store_->Insert(e).has_value()) ++failures;
        ListQuery q;
        q.Limit = 20;
        if (i % 3 == 0) q.Query = "item";
        auto page = store_->List(q);
        if (!page.has_value()) {
          ++failures;
          ADD_FAILURE() << page.error().Message();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM clipboard_history"), kThreads * kPerThread);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM entry_tags"), kThreads * kPerThread / 10);
  EXPECT_LE(store_->db().OpenConnections(), 4);
  auto check = store_->db().QueryRow("PRAGMA integrity_check");
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->Text(0), "ok");
}

}  // namespace
}  // namespace kavri::store

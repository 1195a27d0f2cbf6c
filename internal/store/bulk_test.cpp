#include "internal/store/bulk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/store/internal.h"
#include "internal/store/searchindex.h"
#include "internal/store/testutil.h"
#include "support/format.h"

namespace kavri::store {
namespace {

using ::testing::HasSubstr;
using testing::StoreTest;

class BulkTest : public StoreTest {
 protected:
  TextImport MustStart() {
    auto bulk = TextImport::Start(*store_);
    EXPECT_TRUE(bulk.has_value()) << bulk.error().Message();
    return std::move(bulk.value());
  }

  Tx MustBegin() {
    auto tx = store_->db().Begin();
    EXPECT_TRUE(tx.has_value()) << tx.error().Message();
    return std::move(tx.value());
  }

  // A text of the given kind as the importers write it: no content hash.
  static Entry Imported(std::string content, int64_t at, std::string type = "text") {
    Entry e = TextEntry(std::move(content), at);
    e.ContentType = std::move(type);
    e.ContentHash = 0;
    return e;
  }

  // The entry's tag rows, in name order, and its tags column.
  std::vector<std::string> TagRows(int64_t id) {
    std::vector<std::string> out;
    auto rows =
        store_->db().Query("SELECT tag FROM entry_tags WHERE entry_id = ? ORDER BY tag", {id});
    EXPECT_TRUE(rows.has_value());
    while (rows && rows->Next().value_or(false)) out.push_back(rows->Text(0));
    return out;
  }
  std::string TagsColumn(int64_t id) {
    auto r = store_->db().QueryRow("SELECT tags FROM clipboard_history WHERE id = ?", {id});
    EXPECT_TRUE(r.has_value());
    return r ? r->Text(0) : "";
  }
};

// Rows of the text kinds that carry no hash (older rows and earlier imports)
// get their text hash once; other kinds and rows with a hash keep theirs.
// Deleting such a row then leaves a tombstone for sync to carry.
TEST_F(BulkTest, FillTextHashesSetsOnlyMissingTextHashes) {
  struct Case {
    std::string type;
    std::string content;
    int64_t stored;  // content_hash before
    int64_t want;    // content_hash after
  };
  const Case cases[] = {
      {"text", "old text", 0, CalcTextHash("old text")},
      {"code", "int x;", 0, CalcTextHash("int x;")},
      {"url", "https://example.com/", 0, CalcTextHash("https://example.com/")},
      {"rich_text", "rich", 0, CalcTextHash("rich")},
      {"text", "legacy sync row", 777, 777},
      {"file", "C:\\a.txt", 0, 0},
      {"image", "C:\\a.png", 0, 0},
  };
  std::vector<int64_t> ids;
  for (const Case& c : cases) ids.push_back(MustInsert(Imported(c.content, 1, c.type)));
  for (size_t i = 0; i < ids.size(); ++i) {
    ASSERT_TRUE(store_->db()
                    .Exec("UPDATE clipboard_history SET content_hash = ? WHERE id = ?",
                          {cases[i].stored, ids[i]})
                    .has_value());
  }
  // More than one page.
  std::vector<Entry> bulk;
  for (int i = 0; i < 1200; ++i) bulk.push_back(Imported("bulk " + std::to_string(i), 2));
  testing::MustInsertAll(*store_, bulk);

  auto filled = FillTextHashes(*store_);
  ASSERT_TRUE(filled.has_value()) << filled.error().Message();
  EXPECT_EQ(*filled, 4 + 1200);
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(cases[i].content);
    auto e = store_->Get(ids[i]);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->ContentHash, cases[i].want);
  }
  EXPECT_EQ(FillTextHashes(*store_).value_or(-1), 0);

  ASSERT_TRUE(store_->Delete(ids[0]).has_value());
  auto tombs = store_->TombstonesSince(0);
  ASSERT_TRUE(tombs.has_value());
  ASSERT_EQ(tombs->size(), 1u);
  EXPECT_EQ((*tombs)[0].ContentHash, CalcTextHash("old text"));
}

// Find gives what FindByContent gives for every text kind: a match by the
// text hash (the store's own hash, or a colliding one), a match by the
// content under any other stored hash, and nothing across types. Each
// question matches at most one row, so the ids can be compared.
TEST_F(BulkTest, FindAgreesWithFindByContent) {
  MustInsert(TextEntry("hashed", 1));   // the text hash
  MustInsert(Imported("unhashed", 2));  // 0, as imports store it
  Entry legacy = TextEntry("legacy", 3);
  legacy.ContentHash = detail::LegacySyncHash("legacy");  // an old sync row
  MustInsert(legacy);
  Entry odd = TextEntry("odd hash", 4);
  odd.ContentHash = 12345;  // a hash no writer here stores
  MustInsert(odd);
  Entry collides = TextEntry("another text", 5);
  collides.ContentHash = CalcTextHash("collision");
  MustInsert(collides);
  MustInsert(Imported("x\ny", 6));  // the text hash of "x\r\ny" too
  MustInsert(Imported("int f();", 7, "code"));
  Entry hashed_url = TextEntry("https://example.com", 8);
  hashed_url.ContentType = "url";
  MustInsert(hashed_url);
  Entry url = Imported("https://k.example", 9, "url");
  MustInsert(url);
  Entry rich = Imported("<b>bold</b>", 10, "rich_text");
  rich.HTMLContent = "<b>bold</b>";
  MustInsert(rich);

  TextImport bulk = MustStart();
  const std::vector<std::pair<std::string, std::string>> questions = {
      {"hashed", "text"},           {"unhashed", "text"},
      {"legacy", "text"},           {"odd hash", "text"},
      {"collision", "text"},        {"another text", "text"},
      {"x\r\ny", "text"},           {"x\ny", "text"},
      {"int f();", "code"},         {"int f();", "text"},
      {"hashed", "code"},           {"unhashed", "url"},
      {"https://k.example", "url"}, {"https://example.com", "url"},
      {"<b>bold</b>", "rich_text"}, {"<b>bold</b>", "text"},
      {"missing", "text"},          {"", "text"},
  };
  int found = 0;
  Tx tx = MustBegin();
  for (const auto& [content, type] : questions) {
    auto want = store_->FindByContent(content, type);
    ASSERT_TRUE(want.has_value());
    auto got = bulk.Find(tx, content, type);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, *want) << type << " " << ::testing::PrintToString(content);
    found += *want != 0;
  }
  // The questions cover both answers. Start gave the unhashed rows their
  // text hash, so "x\r\ny" finds the row of "x\ny" as it finds a captured one.
  EXPECT_EQ(found, 12);
  ASSERT_TRUE(tx.Commit().has_value());
}

// The text-hash probe is one search of the (content_type, content_hash)
// index; a scan there would make every import quadratic.
TEST_F(BulkTest, HashProbeUsesTheTypeHashIndex) {
  auto plan = store_->db().QueryRow(
      std::string("EXPLAIN QUERY PLAN ") + std::string(detail::kFindByTypeAndHashSQL),
      {std::string_view("text"), int64_t{1}});
  ASSERT_TRUE(plan.has_value()) << plan.error().Message();
  EXPECT_THAT(plan->Text(3), HasSubstr("INDEX idx_clipboard_history_type_hash "
                                       "(content_type=? AND content_hash=?)"));
}

TEST_F(BulkTest, FindRefusesOtherKinds) {
  TextImport bulk = MustStart();
  Tx tx = MustBegin();
  for (const char* type : {"image", "file", "video", ""}) {
    auto got = bulk.Find(tx, "/tmp/a.png", type);
    ASSERT_FALSE(got.has_value()) << type;
    EXPECT_THAT(got.error().Message(), HasSubstr("not a text kind"));
  }
}

// Entries inserted in bulk read back exactly as those of Insert: every field,
// the tag rows (none for a blank tag), the tags column and the tag stamp.
TEST_F(BulkTest, InsertWritesWhatStoreInsertWrites) {
  Entry full = FullEntry();
  full.Tags = {"work", " ", "a \"quoted\" tag", "work"};
  full.TagsUpdatedAt = 5;  // replaced by the stamp, as the entry has tags
  Entry untagged = TextEntry("plain", 10);
  untagged.TagsUpdatedAt = 7;  // kept: no tags, no stamp
  untagged.HTMLContent = "";

  for (const Entry& e : {full, untagged}) {
    const int64_t before = detail::nowMillis();
    const int64_t by_store = MustInsert(e);
    TextImport bulk = MustStart();
    Tx tx = MustBegin();
    auto by_bulk = bulk.Insert(tx, e);
    ASSERT_TRUE(by_bulk.has_value()) << by_bulk.error().Message();
    ASSERT_TRUE(tx.Commit().has_value());
    const int64_t after = detail::nowMillis();

    auto want = store_->Get(by_store);
    auto got = store_->Get(*by_bulk);
    ASSERT_TRUE(want.has_value() && got.has_value());
    EXPECT_NE(got->ID, want->ID);
    EXPECT_EQ(got->ID, *by_bulk);
    if (e.Tags.empty()) {
      EXPECT_EQ(got->TagsUpdatedAt, 7);
    } else {
      // The database's current second, times 1000, for both.
      for (const Entry* r : {&*got, &*want}) {
        EXPECT_EQ(r->TagsUpdatedAt % 1000, 0);
        EXPECT_GE(r->TagsUpdatedAt, before - 1000);
        EXPECT_LE(r->TagsUpdatedAt, after);
      }
      got->TagsUpdatedAt = want->TagsUpdatedAt;
    }
    got->ID = want->ID;
    EXPECT_EQ(*got, *want) << e.Content;
    EXPECT_EQ(TagRows(*by_bulk), TagRows(by_store));
    EXPECT_EQ(TagsColumn(*by_bulk), TagsColumn(by_store));
  }
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM entry_tags"), 4);
}

// A text inserted earlier in the same transaction is found, under the hash 0
// the importers store (through the filter and the full comparison) and under
// its text hash, but not as another type.
TEST_F(BulkTest, FindSeesRowsInsertedEarlierInTheTransaction) {
  TextImport bulk = MustStart();
  Tx tx = MustBegin();
  auto first = bulk.Insert(tx, Imported("same", 1));
  ASSERT_TRUE(first.has_value());
  auto hashed = bulk.Insert(tx, TextEntry("hashed", 2));
  ASSERT_TRUE(hashed.has_value());
  EXPECT_EQ(bulk.Find(tx, "same", "text").value_or(-1), *first);
  EXPECT_EQ(bulk.Find(tx, "hashed", "text").value_or(-1), *hashed);
  EXPECT_EQ(bulk.Find(tx, "same", "code").value_or(-1), 0);
  ASSERT_TRUE(tx.Commit().has_value());
  EXPECT_EQ(store_->FindByContent("same", "text").value_or(-1), *first);
}

// A row Store::Insert wrote after Start is found once it is entered.
TEST_F(BulkTest, InsertedEntersRowsWrittenByTheStore) {
  TextImport bulk = MustStart();
  const Entry e = Imported("by the store", 1);
  const int64_t id = MustInsert(e);
  bulk.Inserted(e);
  Tx tx = MustBegin();
  EXPECT_EQ(bulk.Find(tx, "by the store", "text").value_or(-1), id);
}

// A statement that fails half-way through a page leaves nothing of the page,
// neither rows nor tag rows, and the texts it had entered are not found.
TEST_F(BulkTest, FailedPageLeavesNothing) {
  auto trigger = store_->db().Exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON clipboard_history WHEN NEW.content = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  ASSERT_TRUE(trigger.has_value()) << trigger.error().Message();
  MustInsert(TextEntry("held", 1));
  TextImport bulk = MustStart();
  {
    Tx tx = MustBegin();
    Entry tagged = Imported("first", 2);
    tagged.Tags = {"t"};
    ASSERT_TRUE(bulk.Insert(tx, tagged).has_value());
    ASSERT_TRUE(bulk.Insert(tx, Imported("second", 3)).has_value());
    auto failed = bulk.Insert(tx, Imported("boom", 4));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().Message(), "store: insert: refused by test");
  }  // rolled back
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM clipboard_history"), 1);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM entry_tags"), 0);
  Tx tx = MustBegin();
  EXPECT_EQ(bulk.Find(tx, "first", "text").value_or(-1), 0);
  EXPECT_EQ(bulk.Find(tx, "second", "text").value_or(-1), 0);
  EXPECT_NE(bulk.Find(tx, "held", "text").value_or(0), 0);
}

// A bulk transaction reads and sets the search index's state for its first
// row only. Whatever the build did between two transactions (here: closed
// the gap and made its insert trigger again), every row is found with the
// exact totals, before the build took the rows and after; a row written
// under a transaction's number whose state the build has changed since is
// indexed by the trigger.
TEST_F(BulkTest, RowsOfBulkTransactionsAreFoundWhateverTheBuildDidBetween) {
  TextImport bulk = MustStart();
  BulkTx batch(store_->db());
  int written = 0;
  uint64_t last = 0;  // the serial of the last transaction
  auto write = [&](int rows) {
    auto tx = batch.Get();
    ASSERT_TRUE(tx.has_value()) << tx.error().Message();
    last = batch.serial();
    for (int i = 0; i < rows; ++i) {
      ++written;
      auto id =
          bulk.Insert(**tx, Imported(fmt::format("bulk row {}", written), written), batch.serial());
      ASSERT_TRUE(id.has_value()) << id.error().Message();
    }
    EXPECT_FALSE(batch.Wrote(rows));
    ASSERT_TRUE(batch.Commit().has_value());
  };
  auto build = [&] {
    for (int step = 0; step < 100; ++step) {
      auto done = detail::BuildSearchIndexStep(store_->db(), 1000);
      ASSERT_TRUE(done.has_value()) << done.error().Message();
      if (*done) return;
    }
    FAIL() << "the build never finished";
  };
  auto expect_found = [&](std::string_view when) {
    for (std::string_view text : {"bulk row", "ulk", "row 1"}) {
      ListQuery q;
      q.Query = std::string(text);
      auto page = store_->List(q);
      ASSERT_TRUE(page.has_value()) << page.error().Message();
      const int want = text == "row 1" ? 1 : written;
      EXPECT_EQ(page->total, want) << text << " " << when;
    }
  };
  write(3);
  EXPECT_EQ(batch.serial(), 0u);
  expect_found("with the first transaction's rows left to the build");
  build();
  expect_found("built");
  write(2);
  EXPECT_EQ(last, 2u);
  EXPECT_FALSE(store_->SearchIndexComplete().value_or(true)) << "the rows were left to the build";
  expect_found("with the second transaction's rows left to the build");
  build();
  {
    Tx tx = MustBegin();
    ++written;
    ASSERT_TRUE(bulk.Insert(tx, Imported("bulk row stale", written), last).has_value());
    ASSERT_TRUE(tx.Commit().has_value());
  }
  EXPECT_TRUE(store_->SearchIndexComplete().value_or(false));
  expect_found("a row under a stale number");
}

// A bulk transaction is due at kBulkCommitRows rows.
TEST_F(BulkTest, BulkTransactionIsDueAtItsBoundOfRows) {
  BulkTx batch(store_->db());
  EXPECT_FALSE(batch.Wrote(1)) << "nothing is open";
  ASSERT_TRUE(batch.Get().has_value());
  EXPECT_TRUE(batch.open());
  EXPECT_FALSE(batch.Wrote(kBulkCommitRows - 1));
  EXPECT_TRUE(batch.Wrote(1));
  ASSERT_TRUE(batch.Commit().has_value());
  EXPECT_FALSE(batch.open());
  ASSERT_TRUE(batch.Get().has_value());
  EXPECT_FALSE(batch.Wrote(kBulkCommitRows - 1)) << "a new transaction counts afresh";
  batch.Rollback();
  EXPECT_FALSE(batch.open());
}

}  // namespace
}  // namespace kavri::store

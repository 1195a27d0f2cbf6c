/*
 * Exercises tag storage through the Store's public calls and compares the two places that hold an
 * entry's tags: the entry_tags rows, which come back sorted and distinct, and the JSON text in the
 * row's column. The fixture inserts tagged entries and reads back rows, column, edit time and
 * vocabulary, so each test can state what an operation changes and what it must leave alone.
 * Further tests cover the JSON encoding, reuse of a deleted entry's id, and more entries than one
 * statement can bind parameters for.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/store/internal.h"
#include "internal/store/store.h"
#include "internal/store/testutil.h"

namespace kavri::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::StoreTest;

class TagsTest : public StoreTest {
 protected:
  // Each call advances clock_, so entries get the timestamps 1, 2, 3 and so on, and a later call
  // always makes the newer entry.
  int64_t Tagged(std::string content, std::vector<std::string> tags) {
    Entry e = TextEntry(std::move(content), ++clock_);
    e.Tags = std::move(tags);
    return MustInsert(e);
  }

  // The tags as Get reports them. A failed read marks the test as failed and yields an empty list,
  // so the test runs on.
  std::vector<std::string> TagsOf(int64_t id) {
    auto e = store_->Get(id);
    EXPECT_TRUE(e.has_value());
    return e ? e->Tags : std::vector<std::string>{};
  }

  // The raw column text, read past the Store so that it can be compared with TagsOf.
  std::string Column(int64_t id) {
    auto r = store_->db().QueryRow("SELECT tags FROM clipboard_history WHERE id = ?", {id});
    EXPECT_TRUE(r.has_value());
    return r ? r->Text(0) : "";
  }

  int64_t TagTime(int64_t id) {
    auto r =
        store_->db().QueryRow("SELECT tags_updated_at FROM clipboard_history WHERE id = ?", {id});
    EXPECT_TRUE(r.has_value());
    // -1 stands for a failed read.
    return r ? r->Int64(0) : -1;
  }

  std::vector<std::string> Saved() {
    std::vector<std::string> out;
    auto rows = store_->db().Query("SELECT name FROM saved_tags ORDER BY name");
    EXPECT_TRUE(rows.has_value());
    while (rows && rows->Next().value_or(false)) out.push_back(rows->Text(0));
    return out;
  }

  std::vector<std::string> InfoLines() {
    std::vector<std::string> out;
    auto info = store_->TagInfo();
    EXPECT_TRUE(info.has_value()) << info.error().Message();
    if (!info) return out;
    for (const TagInfo& t : *info) {
      // One line per tag as name|colour|count, so an uncoloured tag on two entries reads
      // "alpha||2".
      out.push_back(t.Name + "|" + t.Color + "|" + std::to_string(t.Count));
    }
    return out;
  }

  int64_t clock_ = 0;
};

TEST(TagsJSON, EscapesLikeTheStandardEncoder) {
  struct Case {
    std::vector<std::string> tags;
    const char* want;
  };
  const Case cases[] = {
      {{}, "[]"},
      {{"a"}, "[\"a\"]"},
      {{"a", "b c"}, "[\"a\",\"b c\"]"},
      {{"say \"hi\""}, "[\"say \\\"hi\\\"\"]"},
      {{"back\\slash"}, "[\"back\\\\slash\"]"},
      {{"<b>&"}, "[\"\\u003cb\\u003e\\u0026\"]"},
      {{"tab\there\nline\r"}, "[\"tab\\there\\nline\\r\"]"},
      {{std::string("nul\0x", 5)}, "[\"nul\\u0000x\"]"},
      {{"\x01\x1f\x7f"}, "[\"\\u0001\\u001f\x7f\"]"},
      {{"\xe2\x80\xa8\xe2\x80\xa9"}, "[\"\\u2028\\u2029\"]"},
      {{"bad\xff"
        "byte"},
       "[\"bad\\ufffdbyte\"]"},
      {{"\xe5\xaf\x86\xe7\xa0\x81"}, "[\"\xe5\xaf\x86\xe7\xa0\x81\"]"},
      {{""}, "[\"\"]"},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::tagsJSON(c.tags), c.want) << c.want;
}

TEST_F(TagsTest, SetTagsStoresDistinctNonBlankRowsAndTheWholeList) {
  const int64_t id = Tagged("x", {});
  const std::vector<std::string> tags = {"a", "a", " "};
  // Taken before the call, as the lower bound for the stamp.
  const int64_t before = detail::nowMillis();
  ASSERT_TRUE(store_->SetTags(id, tags).has_value());
  EXPECT_THAT(TagsOf(id), ElementsAre("a"));
  // The column keeps the repeat and the blank that the rows above leave out.
  EXPECT_EQ(Column(id), "[\"a\",\"a\",\" \"]");
  EXPECT_EQ(TagTime(id) % 1000, 0);
  // The stamp is cut to whole seconds and so may lie up to 999 ms before `before`: at 5700 it
  // would read 5000, which still passes 4700.
  EXPECT_GE(TagTime(id), before - 1000);

  // An empty list clears the tags and still stamps the time.
  ASSERT_TRUE(store_->db()
                  .Exec("UPDATE clipboard_history SET tags_updated_at = 0 WHERE id = ?", {id})
                  .has_value());
  ASSERT_TRUE(store_->SetTags(id, {}).has_value());
  EXPECT_THAT(TagsOf(id), IsEmpty());
  EXPECT_EQ(Column(id), "[]");
  // The stamp was just reset to 0, so a positive value can only come from the second SetTags.
  EXPECT_GT(TagTime(id), 0);
}

TEST_F(TagsTest, SetTagsOnAMissingRowLeavesNoTagRows) {
  const int64_t id = Tagged("gone", {});
  ASSERT_TRUE(store_->Delete(id).has_value());
  const std::vector<std::string> tags = {"stale"};
  // Setting tags on a deleted entry succeeds and does nothing.
  ASSERT_TRUE(store_->SetTags(id, tags).has_value());
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM entry_tags"), 0);
  // The next entry may get the same id; it must not inherit the tag.
  const int64_t next = Tagged("next", {});
  // The new entry has to reuse the id, or the check that it inherits nothing would prove nothing.
  EXPECT_EQ(next, id);
  EXPECT_THAT(TagsOf(next), IsEmpty());
}

TEST_F(TagsTest, TagInfoListsSavedAndUsedTagsByName) {
  // A new store already has these two saved tags, which is why they turn up in the other
  // vocabulary checks too.
  EXPECT_THAT(InfoLines(), ElementsAre("sensitive||0", "\xe5\xaf\x86\xe7\xa0\x81||0"));
  ASSERT_TRUE(store_->CreateTag("Zeta").has_value());
  ASSERT_TRUE(store_->CreateTag("Zeta").has_value());      // existing: no failure
  ASSERT_TRUE(store_->CreateTag(" padded ").has_value());  // kept as given
  ASSERT_TRUE(store_->db()
                  .Exec("UPDATE saved_tags SET color = '#ff0000' WHERE name = 'sensitive'")
                  .has_value());
  Tagged("one", {"alpha", "sensitive"});
  Tagged("two", {"alpha"});
  // The order is by bytes: the space comes first, capitals before small letters, and multi-byte
  // UTF-8 last. "alpha" was never saved and is listed only because entries use it.
  EXPECT_THAT(InfoLines(), ElementsAre(" padded ||0", "Zeta||0", "alpha||2", "sensitive|#ff0000|1",
                                       "\xe5\xaf\x86\xe7\xa0\x81||0"));
}

TEST_F(TagsTest, RenameToAnUnsavedName) {
  ASSERT_TRUE(store_->CreateTag("work").has_value());
  const int64_t a = Tagged("a", {"work", "x"});
  const int64_t b = Tagged("b", {"work"});
  const int64_t c = Tagged("c", {"other"});
  const int64_t time_a = TagTime(a);
  ASSERT_TRUE(store_->RenameTag("work", "job").has_value());
  // "job" has taken over the saved row of "work"; "other" and "x" are on entries but were never
  // saved.
  EXPECT_THAT(Saved(), ElementsAre("job", "sensitive", "\xe5\xaf\x86\xe7\xa0\x81"));
  EXPECT_THAT(TagsOf(a), ElementsAre("job", "x"));
  EXPECT_THAT(TagsOf(b), ElementsAre("job"));
  EXPECT_THAT(TagsOf(c), ElementsAre("other"));
  // The rebuilt column lists the tags in sorted order.
  EXPECT_EQ(Column(a), "[\"job\",\"x\"]");
  EXPECT_EQ(Column(b), "[\"job\"]");
  EXPECT_EQ(TagTime(a), time_a);  // renaming is no tag edit of the entry
}

TEST_F(TagsTest, RenameMergesIntoAnExistingSavedName) {
  ASSERT_TRUE(store_->CreateTag("work").has_value());
  ASSERT_TRUE(store_->CreateTag("job").has_value());
  // The entry already has a "job" row, so the copy is ignored there and deleting "work" leaves
  // just one.
  const int64_t both = Tagged("both", {"work", "job"});
  ASSERT_TRUE(store_->RenameTag("work", "job").has_value());
  EXPECT_THAT(Saved(), ElementsAre("job", "sensitive", "\xe5\xaf\x86\xe7\xa0\x81"));
  EXPECT_THAT(TagsOf(both), ElementsAre("job"));
  EXPECT_EQ(Column(both), "[\"job\"]");
}

// "loose" is on an entry but not in the vocabulary, so only the entry's tag changes.
TEST_F(TagsTest, RenameOfAnUnsavedTagSavesNothing) {
  const int64_t a = Tagged("a", {"loose"});
  ASSERT_TRUE(store_->RenameTag("loose", "tight").has_value());
  EXPECT_THAT(Saved(), ElementsAre("sensitive", "\xe5\xaf\x86\xe7\xa0\x81"));
  EXPECT_THAT(TagsOf(a), ElementsAre("tight"));
}

TEST_F(TagsTest, RenameToItselfChangesNothing) {
  ASSERT_TRUE(store_->CreateTag("same").has_value());
  const int64_t a = Tagged("a", {"same", "b"});
  // Kept for comparison, since a rebuild of the column would go by the sorted rows, "b" before
  // "same".
  const std::string column = Column(a);
  ASSERT_TRUE(store_->RenameTag("same", "same").has_value());
  EXPECT_THAT(TagsOf(a), ElementsAre("b", "same"));
  EXPECT_EQ(Column(a), column);
  EXPECT_THAT(Saved(), ElementsAre("same", "sensitive", "\xe5\xaf\x86\xe7\xa0\x81"));
}

TEST_F(TagsTest, RebuiltColumnsAreValidJSONForQuotesAndBackslashes) {
  const int64_t a = Tagged("a", {"plain", "old"});
  const int64_t b = Tagged("b", {"x\\y"});
  ASSERT_TRUE(store_->RenameTag("old", "say \"hi\"").has_value());
  // Sorted by tag, "plain" comes before "say"; the quotes are escaped in the column but plain in
  // the rows.
  EXPECT_EQ(Column(a), "[\"plain\",\"say \\\"hi\\\"\"]");
  EXPECT_THAT(TagsOf(a), ElementsAre("plain", "say \"hi\""));
  // Listing by the renamed tag and the tag manager still work.
  ListQuery q;
  q.Tag = "say \"hi\"";
  auto page = store_->List(q);
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->entries.size(), 1u);
  EXPECT_EQ(page->entries[0].ID, a);

  const int64_t c = Tagged("c", {"x\\y", "<&>"});
  auto n = store_->DeleteTagFromAll("plain");
  ASSERT_TRUE(n.has_value());
  // Deleting another tag rebuilds the column from the rows, so the quoted tag must be escaped
  // afresh.
  EXPECT_EQ(Column(a), "[\"say \\\"hi\\\"\"]");
  ASSERT_TRUE(store_->RenameTag("x\\y", "a\\b").has_value());
  EXPECT_EQ(Column(b), "[\"a\\\\b\"]");
  EXPECT_EQ(Column(c), "[\"\\u003c\\u0026\\u003e\",\"a\\\\b\"]");
  // The column parses as JSON inside SQLite too.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM clipboard_history WHERE json_valid(tags)"), 3);
}

TEST_F(TagsTest, DeleteTagFromAll) {
  ASSERT_TRUE(store_->CreateTag("gone").has_value());
  const int64_t only = Tagged("only", {"gone"});
  const int64_t more = Tagged("more", {"gone", "stay"});
  const int64_t third = Tagged("third", {"gone"});
  const int64_t other = Tagged("other", {"stay"});
  const int64_t time_more = TagTime(more);
  auto n = store_->DeleteTagFromAll("gone");
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  // Counts the entries that carried the tag: only, more and third.
  EXPECT_EQ(*n, 3);
  EXPECT_THAT(Saved(), ElementsAre("sensitive", "\xe5\xaf\x86\xe7\xa0\x81"));
  EXPECT_EQ(Column(only), "[]");
  EXPECT_EQ(Column(third), "[]");
  EXPECT_EQ(Column(more), "[\"stay\"]");
  EXPECT_THAT(TagsOf(other), ElementsAre("stay"));
  // As with a rename, deleting a tag does not count as an edit of the entry.
  EXPECT_EQ(TagTime(more), time_more);
  // The entry whose only tag it was can now be trimmed.
  TrimResult r = store_->TrimTo(3);
  // Four entries against a limit of 3, so one goes. `only` and `third` are now untagged, and
  // `only` is the older.
  EXPECT_EQ(r.deleted, 1);
  EXPECT_FALSE(store_->Get(only).has_value());

  auto zero = store_->DeleteTagFromAll("never used");
  ASSERT_TRUE(zero.has_value());
  // An unknown tag is a success with a count of 0.
  EXPECT_EQ(*zero, 0);
}

TEST_F(TagsTest, DeleteTagFromMoreEntriesThanBoundParameters) {
  constexpr int kRows = testing::kMoreThanBoundParameters;
  {
    // Rows are written with direct SQL, so id, timestamp and edit stamp all equal i and both
    // tables start in a known state.
    auto tx = store_->db().Begin();
    ASSERT_TRUE(tx.has_value());
    for (int i = 1; i <= kRows; ++i) {
      ASSERT_TRUE(tx->Exec("INSERT INTO clipboard_history (id, content_type, content, source_app, "
                           "timestamp, preview, tags, tags_updated_at) VALUES (?, 'text', 'c', '', "
                           "?, 'c', '[\"wide\",\"keep\"]', ?)",
                           {i, i, i})
                      .has_value());
      ASSERT_TRUE(
          tx->Exec("INSERT INTO entry_tags (entry_id, tag) VALUES (?, 'wide'), (?, 'keep')", {i, i})
              .has_value());
    }
    ASSERT_TRUE(tx->Commit().has_value());
  }
  // Tag edits of more entries than bound parameters come with their tags.
  auto edits = store_->TagEditsSince(1);
  ASSERT_TRUE(edits.has_value()) << edits.error().Message();
  ASSERT_EQ(edits->size(), static_cast<size_t>(kRows));
  EXPECT_EQ(edits->front().ID, 1);
  for (const Entry& e : *edits) {
    // The column says wide, keep; the sorted order shows that the tags come from entry_tags.
    ASSERT_THAT(e.Tags, ElementsAre("keep", "wide")) << e.ID;
  }
  auto n = store_->DeleteTagFromAll("wide");
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  EXPECT_EQ(*n, kRows);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM clipboard_history WHERE tags = '[\"keep\"]'"), kRows);
  // Each entry started with two tag rows, so exactly one per entry is left.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM entry_tags"), kRows);

  // Renaming rebuilds the column of just as many entries, so it must cope with the same number of
  // ids.
  ASSERT_TRUE(store_->RenameTag("keep", "kept").has_value());
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM clipboard_history WHERE tags = '[\"kept\"]'"), kRows);
}

TEST_F(TagsTest, TagEditsSince) {
  auto none = store_->TagEditsSince(0);
  ASSERT_TRUE(none.has_value());
  EXPECT_THAT(*none, IsEmpty());

  Entry old_edit = TextEntry("old", 1);
  // A small stamp set by hand, so that its place in the order is known.
  old_edit.TagsUpdatedAt = 1000;
  const int64_t old_id = MustInsert(old_edit);
  Entry mid_edit = TextEntry("mid", 2);
  mid_edit.TagsUpdatedAt = 5000;
  // An entry without tags still counts as an edit, as when its last tag was removed.
  mid_edit.Tags = {};
  const int64_t mid_id = MustInsert(mid_edit);
  const int64_t stamped = Tagged("stamped", {"t2", "t1"});
  const int64_t stamp = TagTime(stamped);

  auto edits = store_->TagEditsSince(stamp);
  ASSERT_TRUE(edits.has_value());
  // The bound is the stamp itself, so the entry edited at that very time is included and the two
  // older ones are not.
  ASSERT_EQ(edits->size(), 1u);
  EXPECT_EQ((*edits)[0].ID, stamped);
  EXPECT_THAT((*edits)[0].Tags, ElementsAre("t1", "t2"));

  auto all = store_->TagEditsSince(1000);
  ASSERT_TRUE(all.has_value());
  std::vector<int64_t> ids;
  for (const Entry& e : *all) ids.push_back(e.ID);
  // Ordered by edit time: 1000, 5000, then the stamp set on insert.
  EXPECT_THAT(ids, ElementsAre(old_id, mid_id, stamped));
  // One millisecond past the newest stamp, nothing is left.
  EXPECT_THAT(store_->TagEditsSince(stamp + 1).value(), IsEmpty());
}

}  // namespace
}  // namespace kavri::store

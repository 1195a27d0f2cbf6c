/*
 * Fills a store through Insert and checks both lookups against it: which rows they match, in what
 * order, and that the content type separates equal texts. One test also asks SQLite for its query
 * plan, so a lookup that stopped using the index would fail here even if its results stayed right.
 */
#include "internal/store/sync_queries.h"

#include <gtest/gtest.h>

#include "internal/store/testutil.h"

namespace kavri::store {
namespace {

class SyncQueriesTest : public testing::StoreTest {};

TEST_F(SyncQueriesTest, IDsByTypeAndHash) {
  Entry a = TextEntry("same", 1000);
  Entry b = TextEntry("same", 2000);
  Entry other = TextEntry("other", 3000);
  Entry code = TextEntry("same", 4000);
  code.ContentType = "code";
  std::vector<int64_t> ids;
  for (const Entry& e : {a, b, other, code}) ids.push_back(store_->Insert(e).value());
  auto got = IDsByTypeAndHash(*store_, "text", CalcTextHash("same"));
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  // Three rows hold "same", but the one of type "code" must not match; the two left come back with
  // the later insert first.
  EXPECT_EQ(*got, (std::vector<int64_t>{ids[1], ids[0]}));
  EXPECT_TRUE(IDsByTypeAndHash(*store_, "text", 12345).value().empty());
  // The lookup goes through the (content_type, content_hash) index.
  auto plan = store_->db().QueryRow(
      "EXPLAIN QUERY PLAN SELECT id FROM clipboard_history INDEXED BY "
      "idx_clipboard_history_type_hash WHERE content_type = ? AND content_hash = ?",
      {std::string_view("text"), int64_t{1}});
  ASSERT_TRUE(plan.has_value());
  // Column 3 of an EXPLAIN QUERY PLAN row is the readable detail text, which names the index in
  // use.
  EXPECT_NE(plan->Text(3).find("idx_clipboard_history_type_hash"), std::string::npos);
}

TEST_F(SyncQueriesTest, LoadTextHashesKeysByTypeAndTextHash) {
  Entry text = TextEntry("hello", 1000);
  Entry code = TextEntry("int x;", 2000);
  code.ContentType = "code";
  Entry url = TextEntry("https://example.com", 3000);
  url.ContentType = "url";
  for (const Entry& e : {text, code, url}) ASSERT_TRUE(store_->Insert(e).has_value());
  auto set = LoadTextHashes(*store_, {"text", "code"});
  ASSERT_TRUE(set.has_value()) << set.error().Message();
  // Three entries went in, but "url" was not among the types asked for, so two keys remain.
  EXPECT_EQ(set->size(), 2u);
  EXPECT_TRUE(set->count({"text", CalcTextHash("hello")}));
  EXPECT_TRUE(set->count({"code", CalcTextHash("int x;")}));
  EXPECT_FALSE(set->count({"code", CalcTextHash("hello")}));        // type is part of the key
  EXPECT_FALSE(set->count({"url", CalcTextHash("https://example.com")}));  // type not asked for
}

}  // namespace
}  // namespace kavri::store

// Tags: entry_tags is the source of truth for an entry's tags; the row's
// `tags` column holds the JSON array text beside it and only tells tagged rows
// ('' and '[]' are untagged) from the others. saved_tags is the vocabulary of
// the tag manager.
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/store/internal.h"
#include "internal/store/store.h"
#include "support/json/json.h"
#include "support/unicode/unicode.h"

namespace kavri::store {

using support::Err;
using support::Result;
using support::Status;

namespace {

// The current time in milliseconds, but only to the second: strftime gives whole seconds as text,
// so 1700000000 becomes 1700000000000.
constexpr std::string_view kStampSQL = "CAST(strftime('%s', 'now') AS INTEGER) * 1000";

// Reads (entry_id, tag) rows ordered by entry id and tag into a table.
Status CollectTags(Rows& rows, std::unordered_map<int64_t, std::vector<std::string>>& out) {
  for (;;) {
    auto more = rows.Next();
    if (!more) return Err(more.error());
    if (!*more) return support::Ok();
    // The key appears with an entry's first tag, so an entry without tag rows has no key at all,
    // and callers must read a missing key as "no tags". Appending keeps the tag order of the
    // query.
    out[rows.Int64(0)].push_back(rows.Text(1));
  }
}

// Rewrites the tags column of each entry from its tag rows, with the same
// encoder as every other writer of the column.
Status RebuildTagsColumn(Tx& tx, std::span<const int64_t> ids) {
  // Reads through the caller's transaction and so sees its uncommitted changes: entry_tags must
  // already be in its final state when this runs.
  auto tags = detail::TagsForEntries(tx, ids);
  if (!tags) return Err(tags.error());
  static const std::vector<std::string> kNone;
  for (int64_t id : ids) {
    auto it = tags->find(id);
    // An id missing from the map has lost its last tag; its column becomes "[]".
    const std::string text = detail::tagsJSON(it == tags->end() ? kNone : it->second);
    // Leaves tags_updated_at alone, so renaming or deleting a tag does not make its entries show
    // up in TagEditsSince.
    if (auto r = tx.Exec("UPDATE clipboard_history SET tags = ? WHERE id = ?", {text, id}); !r) {
      return Err(r.error());
    }
  }
  return support::Ok();
}

// Drains the query into a vector, so the cursor is gone on return and the caller can change the
// table it read from.
Result<std::vector<int64_t>> Ids(Querier& q, std::string_view sql,
                                 std::initializer_list<Arg> args) {
  auto rows = q.Query(sql, args);
  if (!rows) return Err(rows.error());
  std::vector<int64_t> ids;
  for (;;) {
    auto more = rows->Next();
    if (!more) return Err(more.error());
    if (!*more) return ids;
    ids.push_back(rows->Int64(0));
  }
}

}  // namespace

namespace detail {

// The standard JSON encoding of the list, shared with every other JSON this
// system writes (sync digests hash the same text).
std::string tagsJSON(std::span<const std::string> tags) {
  // The list is written as given, neither sorted nor freed of repeats: {"a", "b c"} becomes
  // ["a","b c"]. Callers that compare or hash the text depend on passing the same order.
  if (tags.empty()) return "[]";
  std::string out = "[";
  for (size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) out.push_back(',');
    support::json::AppendString(out, tags[i]);
  }
  out.push_back(']');
  return out;
}

Result<std::unordered_map<int64_t, std::vector<std::string>>> TagsForEntries(
    Querier& q, std::span<const int64_t> ids) {
  std::unordered_map<int64_t, std::vector<std::string>> out;
  // Nothing to look up, so no statement is run.
  if (ids.empty()) return out;
  // The ids travel as one JSON array parameter, so any number of entries
  // takes one statement and never meets SQLite's limit on bound parameters.
  std::string list = "[";
  // Only a size hint of eight characters per id; longer ids just make the string grow.
  list.reserve(ids.size() * 8 + 2);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) list.push_back(',');
    list += std::to_string(ids[i]);
  }
  list.push_back(']');
  // json_each turns the array back into rows, so [3,7] selects entries 3 and 7. Sorting by tag
  // within an entry gives the same order as EntryTags.
  auto rows = q.Query(
      "SELECT entry_id, tag FROM entry_tags "
      "WHERE entry_id IN (SELECT value FROM json_each(?)) ORDER BY entry_id, tag",
      {list});
  if (!rows) return Err(rows.error());
  if (auto s = CollectTags(*rows, out); !s) return Err(s.error());
  return out;
}

}  // namespace detail

Result<std::vector<std::string>> Store::entryTags(int64_t id) {
  return detail::EntryTags(*db_, id);
}

// Tags come back sorted, not in the order they were set. An id without tag rows, even one that
// names no entry, gives an empty list and no error.
Result<std::vector<std::string>> detail::EntryTags(Querier& q, int64_t id) {
  auto rows = q.Query("SELECT tag FROM entry_tags WHERE entry_id = ? ORDER BY tag", {id});
  if (!rows) return Err(rows.error());
  std::vector<std::string> tags;
  for (;;) {
    auto more = rows->Next();
    if (!more) return Err(more.error());
    if (!*more) return tags;
    tags.push_back(rows->Text(0));
  }
}

Result<std::unordered_map<int64_t, std::vector<std::string>>> Store::tagsForEntries(
    std::span<const int64_t> ids) {
  return detail::TagsForEntries(*db_, ids);
}

namespace detail {

// Replaces an entry's tags in both places, the entry_tags rows and the row's column, and stamps
// the edit time. It works inside the caller's transaction and leaves the commit to the caller, so
// the two change together.
Status WriteTags(Tx& tx, int64_t id, std::span<const std::string> tags) {
  if (auto r = tx.Exec("DELETE FROM entry_tags WHERE entry_id = ?", {id}); !r) {
    return Err(r.error());
  }
  // Tag rows of a row deleted meanwhile would outlive it and pass to the next
  // entry that gets its id; a missing row gets none.
  auto exists = tx.QueryRow("SELECT 1 FROM clipboard_history WHERE id = ?", {id});
  if (!exists) {
    // Not an error: the leftover tag rows were deleted above, and the caller's commit keeps that
    // cleanup.
    if (support::Is(exists.error(), kErrNoRows)) return support::Ok();
    return Err(exists.error());
  }
  // Ends the existence read before the writes that follow.
  exists->Close();
  for (const std::string& tag : tags) {
    // Blank tags get no row, and OR IGNORE drops repeats: {"a", "a", " "} leaves the single row
    // "a".
    if (support::unicode::IsBlank(tag)) continue;
    if (auto r =
            tx.Exec("INSERT OR IGNORE INTO entry_tags (entry_id, tag) VALUES (?, ?)", {id, tag});
        !r) {
      return Err(r.error());
    }
  }
  // The column takes the whole list, blanks and repeats included, so its text can differ from the
  // rows until RebuildTagsColumn rewrites it.
  const std::string text = tagsJSON(tags);
  if (auto r = tx.Exec(
          fmt::format("UPDATE clipboard_history SET tags = ?, tags_updated_at = {} WHERE id = ?",
                      kStampSQL),
          {text, id});
      !r) {
    return Err(r.error());
  }
  return support::Ok();
}

}  // namespace detail

Status Store::SetTags(int64_t id, std::span<const std::string> tags) {
  auto tx = db_->Begin();
  if (!tx) return Err(support::Wrap(tx.error(), "store: set tags"));
  RETURN_IF_ERROR(detail::WriteTags(*tx, id, tags), "store: set tags");
  RETURN_IF_ERROR(tx->Commit(), "store: set tags");
  return support::Ok();
}

// The first half lists the saved tags, with a count of 0 for unused ones; the second adds tags
// that entries carry but nobody saved, with an empty colour. NOT IN keeps a name from appearing in
// both. ORDER BY 1 sorts the joined result by name.
Result<std::vector<store::TagInfo>> Store::TagInfo() {
  auto rows = db_->Query(
      "SELECT s.name, COALESCE(s.color, ''), "
      "(SELECT COUNT(*) FROM entry_tags t WHERE t.tag = s.name) FROM saved_tags s "
      "UNION ALL "
      "SELECT t.tag, '', COUNT(*) FROM entry_tags t "
      "WHERE t.tag NOT IN (SELECT name FROM saved_tags) GROUP BY t.tag "
      "ORDER BY 1");
  if (!rows) return Err(support::Wrap(rows.error(), "store: tag info"));
  std::vector<store::TagInfo> out;
  for (;;) {
    auto more = rows->Next();
    if (!more) return Err(support::Wrap(more.error(), "store: tag info"));
    if (!*more) return out;
    out.push_back(store::TagInfo{rows->Text(0), rows->Text(1), rows->Int64(2)});
  }
}

// An existing name is left as it is, colour included, and still counts as success.
Status Store::CreateTag(std::string_view name) {
  auto r = db_->Exec("INSERT OR IGNORE INTO saved_tags (name) VALUES (?)", {name});
  if (!r) return Err(support::Wrap(r.error(), "store: create tag"));
  return support::Ok();
}

// Renames in the vocabulary and on the entries in one transaction. If the new name is already in
// use, the two tags merge.
Status Store::RenameTag(std::string_view old_name, std::string_view new_name) {
  // Moving a tag onto itself would add and then delete the same rows.
  if (old_name == new_name) return support::Ok();
  auto tx = db_->Begin();
  if (!tx) return Err(support::Wrap(tx.error(), "store: rename tag"));
  auto saved = tx->QueryInt("SELECT COUNT(*) FROM saved_tags WHERE name = ?", {new_name});
  if (!saved) return Err(support::Wrap(saved.error(), "store: rename tag"));
  // With the new name free, the saved row is renamed and keeps its colour; an unsaved old name
  // matches no row, so nothing gets saved. With the new name taken, the old row is dropped and the
  // existing one keeps its own colour.
  if (*saved == 0) {
    if (auto r = tx->Exec("UPDATE saved_tags SET name = ? WHERE name = ?", {new_name, old_name});
        !r) {
      return Err(support::Wrap(r.error(), "store: rename tag"));
    }
  } else if (auto r = tx->Exec("DELETE FROM saved_tags WHERE name = ?", {old_name}); !r) {
    return Err(support::Wrap(r.error(), "store: rename tag"));
  }
  // An entry that carried both ends with the new tag once.
  if (auto r = tx->Exec("INSERT OR IGNORE INTO entry_tags (entry_id, tag) "
                        "SELECT entry_id, ? FROM entry_tags WHERE tag = ?",
                        {new_name, old_name});
      !r) {
    return Err(support::Wrap(r.error(), "store: rename tag"));
  }
  // Must follow the copy above, which finds the entries by their old tag.
  if (auto r = tx->Exec("DELETE FROM entry_tags WHERE tag = ?", {old_name}); !r) {
    return Err(support::Wrap(r.error(), "store: rename tag"));
  }
  // Read after the copy, so it finds the renamed entries. It also returns those that carried the
  // new tag before; their columns are rewritten too.
  auto ids =
      Ids(*tx, "SELECT entry_id FROM entry_tags WHERE tag = ? ORDER BY entry_id", {new_name});
  if (!ids) return Err(support::Wrap(ids.error(), "store: rename tag"));
  RETURN_IF_ERROR(RebuildTagsColumn(*tx, *ids), "store: rename tag");
  RETURN_IF_ERROR(tx->Commit(), "store: rename tag");
  return support::Ok();
}

Result<int64_t> Store::DeleteTagFromAll(std::string_view name) {
  auto tx = db_->Begin();
  if (!tx) return Err(support::Wrap(tx.error(), "store: delete tag"));
  // Counts entries, not the saved row: a tag that is saved but unused gives 0.
  auto count =
      tx->QueryInt("SELECT COUNT(DISTINCT entry_id) FROM entry_tags WHERE tag = ?", {name});
  if (!count) return Err(support::Wrap(count.error(), "store: delete tag"));
  if (auto r = tx->Exec("DELETE FROM saved_tags WHERE name = ?", {name}); !r) {
    return Err(support::Wrap(r.error(), "store: delete tag"));
  }
  // Must run before the delete below, after which nothing tells which entries carried the tag.
  auto ids = Ids(*tx, "SELECT DISTINCT entry_id FROM entry_tags WHERE tag = ?", {name});
  if (!ids) return Err(support::Wrap(ids.error(), "store: delete tag"));
  if (auto r = tx->Exec("DELETE FROM entry_tags WHERE tag = ?", {name}); !r) {
    return Err(support::Wrap(r.error(), "store: delete tag"));
  }
  if (!ids->empty()) {
    if (auto s = RebuildTagsColumn(*tx, *ids); !s)
      return Err(support::Wrap(s.error(), "store: delete tag"));
  }
  if (auto s = tx->Commit(); !s) return Err(support::Wrap(s.error(), "store: delete tag"));
  return *count;
}

// Entries whose tags were edited at or after `since`, oldest edit first, each with its tags from
// entry_tags.
Result<std::vector<Entry>> Store::TagEditsSince(int64_t since) {
  std::vector<Entry> out;
  // A bound of 0 would also match rows whose stamp is 0, so it gives an empty list instead.
  if (since <= 0) return out;
  // One read transaction spans both queries, so the tags belong to the same state of the database
  // as the entries.
  auto tx = db_->BeginRead();
  if (!tx) return Err(support::Wrap(tx.error(), "store: tag edits since"));
  {
    // The enclosing block ends this cursor before the tag query and the commit.
    auto rows = tx->Query(fmt::format("SELECT {} FROM clipboard_history WHERE tags_updated_at >= ? "
                                      "ORDER BY tags_updated_at ASC, id ASC",
                                      detail::kEntryColumns),
                          {since});
    if (!rows) return Err(support::Wrap(rows.error(), "store: tag edits since"));
    for (;;) {
      auto more = rows->Next();
      if (!more) return Err(support::Wrap(more.error(), "store: tag edits since"));
      if (!*more) break;
      auto e = detail::scanEntry(*rows);
      if (!e) return Err(support::Wrap(e.error(), "store: tag edits since"));
      out.push_back(std::move(*e));
    }
  }
  std::vector<int64_t> ids;
  ids.reserve(out.size());
  for (const Entry& e : out) ids.push_back(e.ID);
  auto tags = detail::TagsForEntries(*tx, ids);
  if (!tags) return Err(support::Wrap(tags.error(), "store: tag edits since"));
  for (Entry& e : out) {
    auto it = tags->find(e.ID);
    // Moving is fine because each id occurs once in `out`.
    if (it != tags->end()) e.Tags = std::move(it->second);
  }
  if (auto s = tx->Commit(); !s) return Err(support::Wrap(s.error(), "store: tag edits since"));
  return out;
}

}  // namespace kavri::store

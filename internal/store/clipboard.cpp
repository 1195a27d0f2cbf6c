// History entries: writing, reading, listing, searching, reordering and
// trimming the rows of clipboard_history.
#include <algorithm>
#include <string>
#include <vector>

#include "internal/store/internal.h"
#include "internal/store/store.h"
#include "support/unicode/unicode.h"

namespace kavri::store {

using support::Err;
using support::Result;
using support::Status;

namespace {

// The columns Insert and Update write, in the order EntryArgs binds them.
constexpr std::string_view kInsertSQL =
    "INSERT INTO clipboard_history (content_type, content, html_content, source_app, "
    "source_app_path, timestamp, preview, is_pinned, content_hash, tags, note, use_count, "
    "item_hotkey, item_hotkey_global, last_used_at, created_at, sort_at, move_to_group_hotkey, "
    "move_to_group_hotkey_global, is_external, pinned_order, tags_updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr std::string_view kUpdateSQL =
    "UPDATE clipboard_history SET content_type = ?, content = ?, html_content = ?, "
    "source_app = ?, source_app_path = ?, timestamp = ?, preview = ?, is_pinned = ?, "
    "content_hash = ?, tags = ?, note = ?, use_count = ?, item_hotkey = ?, "
    "item_hotkey_global = ?, last_used_at = ?, created_at = ?, sort_at = ?, "
    "move_to_group_hotkey = ?, move_to_group_hotkey_global = ?, is_external = ?, "
    "pinned_order = ?, tags_updated_at = ? WHERE id = ?";

// The tombstone upsert: a tombstone's time only moves forward.
constexpr std::string_view kTombstoneSQL =
    "INSERT INTO cloud_sync_tombstones (content_type, content_hash, deleted_at) "
    "VALUES (?, ?, ?) ON CONFLICT (content_type, content_hash) "
    "DO UPDATE SET deleted_at = MAX(deleted_at, excluded.deleted_at)";

// The listing order of pinned rows (and of any other non-zero is_pinned): the
// general order, whose first term keeps them above unpinned rows.
constexpr std::string_view kGeneralOrder =
    " ORDER BY is_pinned DESC, "
    "CASE WHEN is_pinned <> 0 THEN pinned_order ELSE sort_at END DESC, "
    "sort_at DESC, id DESC";
// The same order restricted to unpinned rows, which the index
// idx_clipboard_history_sort_order (or ..._type_sort_order) delivers directly.
constexpr std::string_view kUnpinnedOrder = " ORDER BY sort_at DESC, id DESC";

std::vector<Arg> EntryArgs(const Entry& e, const std::string& tags_json) {
  return {e.ContentType,
          e.Content,
          e.HTMLContent,
          e.SourceApp,
          e.SourceAppPath,
          e.Timestamp,
          e.Preview,
          e.IsPinned,
          e.ContentHash,
          tags_json,
          e.Note,
          e.UseCount,
          e.ItemHotkey,
          e.ItemHotkeyGlobal,
          e.LastUsedAt,
          e.CreatedAt,
          e.SortAt,
          e.MoveToGroupHotkey,
          e.MoveToGroupHotkeyGlobal,
          e.IsExternal,
          e.PinnedOrder,
          e.TagsUpdatedAt};
}

// Escapes the LIKE wildcards and the escape character itself.
std::string EscapeLike(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('%');
  for (char c : s) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

// The WHERE clause of a ListQuery and its parameters. Not movable: the
// parameters view `pattern_` and the query's texts.
class ListFilter {
 public:
  explicit ListFilter(const ListQuery& q) {
    where_ = " WHERE 1=1";
    if (!q.Query.empty()) {
      pattern_ = EscapeLike(q.Query);
      where_ += " AND (preview LIKE ? ESCAPE '\\' OR content LIKE ? ESCAPE '\\')";
      args_.emplace_back(pattern_);
      args_.emplace_back(pattern_);
    }
    if (!q.ContentType.empty()) {
      where_ += " AND content_type=?";
      args_.emplace_back(q.ContentType);
    }
    if (!q.Tag.empty()) {
      where_ += " AND id IN (SELECT entry_id FROM entry_tags WHERE tag=?)";
      args_.emplace_back(q.Tag);
    }
    if (q.NotesOnly) where_ += " AND note <> ''";
    if (q.Since > 0) {
      where_ += " AND (CASE WHEN sort_at > 0 THEN sort_at ELSE created_at END) >= ?";
      args_.emplace_back(q.Since);
    }
  }
  ListFilter(const ListFilter&) = delete;
  ListFilter& operator=(const ListFilter&) = delete;

  const std::string& where() const { return where_; }
  // The parameters followed by `extra`.
  std::vector<Arg> args(std::initializer_list<Arg> extra = {}) const {
    std::vector<Arg> a = args_;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }

 private:
  std::string where_;
  std::string pattern_;
  std::vector<Arg> args_;
};

Result<int64_t> Count(Querier& q, const std::string& sql, const std::vector<Arg>& args) {
  auto rows = q.QueryRow(sql, args);
  if (!rows) return Err(rows.error());
  return rows->Int64(0);
}

// Appends the rows of a query over the entry columns.
Status ScanAll(Querier& q, const std::string& sql, const std::vector<Arg>& args,
               std::vector<Entry>& out) {
  auto rows = q.Query(sql, args);
  if (!rows) return Err(rows.error());
  for (;;) {
    auto more = rows->Next();
    if (!more) return Err(more.error());
    if (!*more) return support::Ok();
    auto e = detail::scanEntry(*rows);
    if (!e) return Err(e.error());
    out.push_back(std::move(*e));
  }
}

}  // namespace

Result<int64_t> Store::Insert(const Entry& e) {
  const std::string tags_json = detail::tagsJSON(e.Tags);
  const std::vector<Arg> args = EntryArgs(e, tags_json);
  auto r = db_->Exec(kInsertSQL, args);
  if (!r) return Err(support::Wrap(r.error(), "store: insert"));
  const int64_t id = r->last_insert_id;
  if (!e.Tags.empty()) {
    if (auto s = SetTags(id, e.Tags); !s) return Err(s.error());
  }
  return id;
}

Status Store::Update(const Entry& e) {
  auto tx = db_->Begin();
  if (!tx) return Err(tx.error());
  const std::string tags_json = detail::tagsJSON(e.Tags);
  std::vector<Arg> args = EntryArgs(e, tags_json);
  args.emplace_back(e.ID);
  auto updated = tx->Exec(kUpdateSQL, args);
  if (!updated) return Err(support::Wrap(updated.error(), "store: update"));
  if (auto r = tx->Exec("DELETE FROM entry_tags WHERE entry_id = ?", {e.ID}); !r) {
    return Err(r.error());
  }
  // No tag rows for a row that does not exist (they would pass to the next
  // entry that gets its id).
  if (updated->rows_affected == 0) return tx->Commit();
  for (const std::string& tag : e.Tags) {
    if (support::unicode::IsBlank(tag)) continue;
    if (auto r =
            tx->Exec("INSERT OR IGNORE INTO entry_tags (entry_id, tag) VALUES (?, ?)", {e.ID, tag});
        !r) {
      return Err(r.error());
    }
  }
  return tx->Commit();
}

Result<bool> Store::deleteRow(int64_t id, bool only_if_trimmable) {
  // Trimming re-checks its condition inside the deleting transaction, so a
  // row pinned or tagged after it was chosen is kept.
  const std::string_view cond =
      only_if_trimmable ? " AND is_pinned = 0 AND (tags = '' OR tags = '[]')" : "";
  auto tx = db_->Begin();
  if (!tx) return Err(tx.error());

  // entryHashTx: the row's type and hash; no row gives "" and 0.
  std::string type;
  int64_t hash = 0;
  {
    auto rows = tx->QueryRow(
        fmt::format("SELECT content_type, content_hash FROM clipboard_history WHERE id = ?{}",
                    cond),
        {id});
    if (rows) {
      type = rows->Text(0);
      hash = rows->Int64(1);
    } else if (support::Is(rows.error(), kErrNoRows)) {
      if (only_if_trimmable) return false;  // gone, pinned or tagged: keep it
    } else {
      return Err(support::Wrap(rows.error(), "store: delete lookup"));
    }
  }
  auto del = tx->Exec(fmt::format("DELETE FROM clipboard_history WHERE id = ?{}", cond), {id});
  if (!del) return Err(support::Wrap(del.error(), "store: delete"));
  if (only_if_trimmable && del->rows_affected == 0) return false;
  if (hash != 0 && !type.empty()) {
    if (auto r = tx->Exec(kTombstoneSQL, {type, hash, detail::nowMillis()}); !r) {
      return Err(r.error());
    }
  }
  if (auto r = tx->Exec("DELETE FROM entry_tags WHERE entry_id = ?", {id}); !r) {
    return Err(r.error());
  }
  if (auto s = tx->Commit(); !s) return Err(s.error());
  return del->rows_affected > 0;
}

Status Store::Delete(int64_t id) {
  auto r = deleteRow(id, /*only_if_trimmable=*/false);
  if (!r) return Err(r.error());
  return support::Ok();
}

Result<Entry> Store::Get(int64_t id) {
  Entry e;
  {
    auto rows = db_->QueryRow(
        fmt::format("SELECT {} FROM clipboard_history WHERE id = ?", detail::kEntryColumns), {id});
    if (!rows) {
      if (support::Is(rows.error(), kErrNoRows)) return Err(kErrNotFound);
      return Err(rows.error());
    }
    auto scanned = detail::scanEntry(*rows);
    if (!scanned) return Err(scanned.error());
    e = std::move(*scanned);
  }  // the connection goes back before the next statement takes one
  auto tags = entryTags(id);
  if (!tags) return Err(tags.error());
  e.Tags = std::move(*tags);
  return e;
}

Result<ListPage> Store::List(const ListQuery& q) {
  const ListFilter filter(q);
  const int64_t limit = q.Limit <= 0 ? 100 : q.Limit;
  const int64_t offset = std::max<int64_t>(q.Offset, 0);
  const std::string& where = filter.where();

  // One snapshot for the counts, the page and its tags.
  auto tx = db_->BeginRead();
  if (!tx) return Err(tx.error());

  ListPage page;
  auto total = Count(*tx, "SELECT COUNT(*) FROM clipboard_history" + where, filter.args());
  if (!total) return Err(total.error());
  page.total = *total;

  // The order puts rows with is_pinned above 0 first, then is_pinned = 0,
  // then anything below 0. Reading the three groups apart lets the large
  // unpinned group come straight from its index instead of sorting the whole
  // table for every page.
  if (page.total > 0 && offset < page.total) {
    auto above = Count(*tx, "SELECT COUNT(*) FROM clipboard_history" + where + " AND is_pinned > 0",
                       filter.args());
    if (!above) return Err(above.error());
    auto below = Count(*tx, "SELECT COUNT(*) FROM clipboard_history" + where + " AND is_pinned < 0",
                       filter.args());
    if (!below) return Err(below.error());
    const int64_t zero = page.total - *above - *below;

    struct Group {
      std::string_view cond;
      std::string_view order;
      int64_t count;
    };
    const Group groups[] = {
        {" AND is_pinned > 0", kGeneralOrder, *above},
        {" AND is_pinned = 0", kUnpinnedOrder, zero},
        {" AND is_pinned < 0", kGeneralOrder, *below},
    };
    const std::string select =
        fmt::format("SELECT {} FROM clipboard_history{}", detail::kEntryColumns, where);
    int64_t skip = offset;
    int64_t want = limit;
    for (const Group& g : groups) {
      if (want <= 0) break;
      if (skip >= g.count) {
        skip -= g.count;
        continue;
      }
      const int64_t take = std::min(want, g.count - skip);
      const std::string sql = fmt::format("{}{}{} LIMIT ? OFFSET ?", select, g.cond, g.order);
      const size_t before = page.entries.size();
      if (auto s = ScanAll(*tx, sql, filter.args({take, skip}), page.entries); !s) {
        return Err(s.error());
      }
      want -= static_cast<int64_t>(page.entries.size() - before);
      skip = 0;
    }
  }

  std::vector<int64_t> ids;
  ids.reserve(page.entries.size());
  for (const Entry& e : page.entries) ids.push_back(e.ID);
  auto tags = detail::TagsForEntries(*tx, ids);
  if (!tags) return Err(tags.error());
  for (Entry& e : page.entries) {
    auto it = tags->find(e.ID);
    if (it != tags->end()) e.Tags = std::move(it->second);
  }
  if (auto s = tx->Commit(); !s) return Err(s.error());
  return page;
}

Status Store::SetPinned(int64_t id, bool pinned, int64_t order) {
  auto r = db_->Exec("UPDATE clipboard_history SET is_pinned = ?, pinned_order = ? WHERE id = ?",
                     {pinned, order, id});
  if (!r) return Err(support::Wrap(r.error(), "store: set pinned"));
  return support::Ok();
}

Status Store::BumpUse(int64_t id, int64_t at) {
  auto r = db_->Exec(
      "UPDATE clipboard_history SET use_count = use_count + 1, last_used_at = ?, sort_at = ? "
      "WHERE id = ?",
      {at, at, id});
  if (!r) return Err(support::Wrap(r.error(), "store: bump use"));
  return support::Ok();
}

Status Store::TouchSortAt(int64_t id, int64_t at) {
  auto r = db_->Exec("UPDATE clipboard_history SET sort_at = ? WHERE id = ?", {at, id});
  if (!r) return Err(support::Wrap(r.error(), "store: touch sort"));
  return support::Ok();
}

Status Store::TouchUse(int64_t id, int64_t at) {
  auto r = db_->Exec(
      "UPDATE clipboard_history SET use_count = use_count + 1, last_used_at = ? WHERE id = ?",
      {at, id});
  if (!r) return Err(support::Wrap(r.error(), "store: touch use"));
  return support::Ok();
}

Status Store::SetNote(int64_t id, std::string_view note) {
  auto r = db_->Exec("UPDATE clipboard_history SET note = ? WHERE id = ?", {note, id});
  if (!r) return Err(support::Wrap(r.error(), "store: set note"));
  return support::Ok();
}

TrimResult Store::TrimTo(int64_t limit) {
  TrimResult result;
  if (limit <= 0) return result;
  auto count = db_->QueryInt("SELECT COUNT(*) FROM clipboard_history");
  if (!count) {
    result.error = count.error();
    return result;
  }
  if (*count <= limit) return result;

  std::vector<int64_t> ids;
  {
    auto rows = db_->Query(
        "SELECT id FROM clipboard_history WHERE is_pinned = 0 AND (tags = '' OR tags = '[]') "
        "ORDER BY sort_at ASC, id ASC LIMIT ?",
        {*count - limit});
    if (!rows) {
      result.error = rows.error();
      return result;
    }
    for (;;) {
      auto more = rows->Next();
      if (!more) {
        result.error = more.error();
        return result;
      }
      if (!*more) break;
      ids.push_back(rows->Int64(0));
    }
  }
  if (trim_chosen_for_test_) trim_chosen_for_test_(ids);
  for (int64_t id : ids) {
    auto deleted = deleteRow(id, /*only_if_trimmable=*/true);
    if (!deleted) {
      result.error = deleted.error();
      return result;
    }
    if (*deleted) ++result.deleted;
  }
  return result;
}

Result<std::vector<int64_t>> Store::FindTextCandidates(std::string_view text) {
  const int64_t hash = CalcTextHash(text);
  auto rows = db_->Query(
      "SELECT id FROM clipboard_history "
      "WHERE content_type IN ('text', 'code', 'url', 'rich_text') "
      "AND (content_hash = ? OR content = ?) "
      "ORDER BY sort_at DESC, id DESC",
      {hash, text});
  if (!rows) return Err(rows.error());
  std::vector<int64_t> ids;
  for (;;) {
    auto more = rows->Next();
    if (!more) return Err(more.error());
    if (!*more) return ids;
    ids.push_back(rows->Int64(0));
  }
}

Result<int64_t> Store::FindByContent(std::string_view content, std::string_view content_type) {
  Result<Rows> rows = Err(kErrNoRows);
  std::optional<int64_t> image_hash;
  if (content_type == "image") image_hash = ImageHashOf(content);
  if (image_hash) {
    // Both alternatives stay within image rows, so an image never merges
    // into an entry of another type that happens to hold the same path.
    rows = db_->QueryRow(
        "SELECT id FROM clipboard_history "
        "WHERE content_type = 'image' AND (content_hash = ? OR content = ?) LIMIT 1",
        {*image_hash, content});
  } else {
    rows = db_->QueryRow(
        "SELECT id FROM clipboard_history "
        "WHERE content_type = ? AND (content_hash = ? OR content = ?) LIMIT 1",
        {content_type, CalcTextHash(content), content});
  }
  if (!rows) return 0;  // no row, or a failed lookup: no duplicate
  return rows->Int64(0);
}

}  // namespace kavri::store

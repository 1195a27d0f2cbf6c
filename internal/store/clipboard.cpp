// History entries: writing, reading, listing, searching, reordering and
// trimming the rows of clipboard_history.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "internal/store/internal.h"
#include "internal/store/searchindex.h"
#include "internal/store/store.h"
#include "support/format.h"
#include "support/log.h"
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

// The WHERE clause of a ListQuery and its parameters. With `index` the search
// text is looked up in the search index, and matched with LIKE as well unless
// the index's rows are exactly LIKE's. With `gap` as well (the index is
// being built), the rows it does not cover yet are read besides and matched
// with LIKE. With `words` instead (a one-word text alone, both indexes
// complete, whose word rows the caller knows to be all of its matches) the
// rows are the word index's, and no LIKE is asked. Not movable: the
// parameters view `match_`, the query's texts and the plan's match
// expression.
class ListFilter {
  static constexpr std::string_view kAllRows = " WHERE 1=1";
  static constexpr std::string_view kHistory = " FROM clipboard_history";

 public:
  explicit ListFilter(const ListQuery& q, const detail::IndexedSearch* index = nullptr,
                      std::optional<detail::IndexGap> gap = std::nullopt, bool words = false) {
    where_ = kAllRows;
    if (!q.Query.empty()) {
      const bool other_filters =
          !q.ContentType.empty() || !q.Tag.empty() || q.NotesOnly || q.Since > 0;
      if (index != nullptr && words) {
        from_ =
            " FROM (SELECT rowid AS kavri_candidate FROM clipboard_words "
            "WHERE clipboard_words MATCH ?) CROSS JOIN clipboard_history ON id = kavri_candidate";
        args_.emplace_back(index->word);
        return;
      }
      if (index != nullptr && !gap && !other_filters) {
        // The index's rows, in rowid order, joined to the history's rows
        // straight: no list of them is built first, and the rows are read
        // in the order of the history's tree. With another filter SQLite
        // may rather walk that filter's index and look each row up in the
        // list (a rare type beside a common term).
        candidates_ =
            "SELECT rowid AS kavri_candidate FROM clipboard_search WHERE clipboard_search MATCH ?";
        args_.emplace_back(index->match);
      } else if (index != nullptr && !other_filters) {
        // The same with the rows of the gap after the index's own outside
        // it (the two never share a row), handed on one by one: a list of
        // them all (IN) would be built and then looked up for every row,
        // about a fifth more for a phrase with 5,000 rows in the gap.
        candidates_ =
            "SELECT rowid AS kavri_candidate FROM clipboard_search "
            "WHERE clipboard_search MATCH ? AND (rowid <= ? OR rowid > ?) "
            "UNION ALL SELECT id FROM clipboard_history WHERE id > ? AND id <= ?";
        args_.emplace_back(index->match);
        args_.emplace_back(gap->built);
        args_.emplace_back(gap->bound);
        args_.emplace_back(gap->built);
        args_.emplace_back(gap->bound);
      } else if (index != nullptr && !gap) {
        where_ += " AND id IN (SELECT rowid FROM clipboard_search WHERE clipboard_search MATCH ?)";
        args_.emplace_back(index->match);
      } else if (index != nullptr) {
        where_ +=
            " AND id IN (SELECT rowid FROM clipboard_search WHERE clipboard_search MATCH ? "
            "UNION ALL SELECT id FROM clipboard_history WHERE id > ? AND id <= ?)";
        args_.emplace_back(index->match);
        args_.emplace_back(gap->built);
        args_.emplace_back(gap->bound);
      }
      if (!candidates_.empty()) {
        from_ = fmt::format(" FROM ({}) CROSS JOIN clipboard_history ON id = kavri_candidate",
                            candidates_);
        from_args_ = args_.size();
      }
      if (index == nullptr || !index->exact || gap) {
        match_ = detail::MatchText(q.Query);
        // An exact index leaves only the rows of the gap to LIKE.
        where_ += index != nullptr && index->exact ? " AND (id <= ? OR id > ? OR " + match_.sql + ")"
                                                   : " AND " + match_.sql;
        if (index != nullptr && index->exact) {
          args_.emplace_back(gap->built);
          args_.emplace_back(gap->bound);
        }
        args_.emplace_back(match_.arg);
        args_.emplace_back(match_.arg);
      }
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

  // " FROM ..." of the rows the filter reads, for the columns of
  // clipboard_history.
  const std::string& from() const { return from_; }
  const std::string& where() const { return where_; }
  // Whether the filter passes every row: it reads the history alone (not
  // joined to a search's candidates) with no condition.
  bool passesAll() const { return from_ == kHistory && where_ == kAllRows; }
  // The parameters followed by `extra`.
  std::vector<Arg> args(std::initializer_list<Arg> extra = {}) const {
    std::vector<Arg> a = args_;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  // For a filter that joins the trigram index's rows straight (no other
  // filters): the query of those rows (and the gap's) in rowid order, one
  // column, with its parameters; empty for the other forms.
  const std::string& candidates() const { return candidates_; }
  std::vector<Arg> candidateArgs() const {
    return std::vector<Arg>(args_.begin(), args_.begin() + static_cast<std::ptrdiff_t>(from_args_));
  }
  // The filter over the candidates of a list instead (a JSON array of ids,
  // as json_each reads it): " FROM ..." and its parameters, `list` first.
  static constexpr std::string_view kListedFrom =
      " FROM (SELECT value AS kavri_candidate FROM json_each(?)) "
      "CROSS JOIN clipboard_history ON id = kavri_candidate";
  std::vector<Arg> listedArgs(std::string_view list) const {
    std::vector<Arg> a;
    a.reserve(args_.size() - from_args_ + 1);
    a.emplace_back(list);
    a.insert(a.end(), args_.begin() + static_cast<std::ptrdiff_t>(from_args_), args_.end());
    return a;
  }

 private:
  std::string from_{kHistory};
  std::string where_;
  detail::TextCondition match_;
  std::vector<Arg> args_;
  std::string candidates_;
  size_t from_args_ = 0;  // the parameters of from_ (candidates_'s), first in args_
};

// Whether the query filters on nothing but its search text.
bool OnlySearchText(const ListQuery& q) {
  return q.ContentType.empty() && q.Tag.empty() && !q.NotesOnly && q.Since <= 0;
}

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

namespace detail {

Result<int64_t> InsertEntry(Querier& q, const Entry& e) {
  const std::string tags_json = tagsJSON(e.Tags);
  const std::vector<Arg> args = EntryArgs(e, tags_json);
  auto r = q.Exec(kInsertSQL, args);
  if (!r) return Err(support::Wrap(r.error(), "store: insert"));
  return r->last_insert_id;
}

}  // namespace detail

// The row and its tag rows are one transaction: a failed tag write leaves no
// row behind that the tag filter would miss (a "sensitive" entry without its
// tag rows would show up and travel). A capture on its own is indexed by the
// index's triggers within its own transaction: the build would take it in a
// transaction of its own a moment later (another commit, and the index's
// insert triggers dropped and made again), at several times the cost of the
// triggers. A burst of captures is the build's, which takes them in one step
// and one segment of the index, where each capture would write a segment
// of its own.
Result<int64_t> Store::Insert(const Entry& e) {
  const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  const int64_t gather =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(detail::kSearchIndexGather)
          .count();
  const bool burst = now - last_capture_.exchange(now, std::memory_order_relaxed) < gather;
  bool deferred = false;
  auto id = insertRow(e, /*bulk=*/burst, deferred);
  if (id && deferred) BuildSearchIndexSoon();
  return id;
}

Result<int64_t> Store::InsertBulk(const Entry& e) {
  bool deferred = false;
  return insertRow(e, /*bulk=*/true, deferred);
}

Result<int64_t> Store::insertRow(const Entry& e, bool bulk, bool& deferred) {
  if (e.Tags.empty() && !search_index_) return detail::InsertEntry(*db_, e);
  auto tx = db_->Begin();
  if (!tx) return Err(support::Wrap(tx.error(), "store: insert"));
  if (search_index_) {
    auto d = bulk ? detail::DeferIndexing(*tx) : detail::IndexingDeferred(*tx);
    if (!d) return Err(support::Wrap(d.error(), "store: insert"));
    deferred = *d;
  }
  auto id = detail::InsertEntry(*tx, e);
  if (!id) return id;
  if (!e.Tags.empty()) {
    if (auto s = detail::WriteTags(*tx, *id, e.Tags); !s) return Err(s.error());
  }
  if (auto s = tx->Commit(); !s) return Err(support::Wrap(s.error(), "store: insert"));
  return id;
}

namespace {

// The body of Update inside `tx`: the row and its tag rows. A row that is gone
// is kErrNotFound, with nothing written.
Status WriteEntry(Tx& tx, const Entry& e) {
  const std::string tags_json = detail::tagsJSON(e.Tags);
  std::vector<Arg> args = EntryArgs(e, tags_json);
  args.emplace_back(e.ID);
  auto updated = tx.Exec(kUpdateSQL, args);
  if (!updated) return Err(updated.error());
  // A row that is gone (deleted by another task after the caller read it) is
  // no success: the caller's change would be lost without a word. Nothing is
  // written, and no tag rows are made that would pass to the next entry that
  // gets its id.
  if (updated->rows_affected == 0) return Err(kErrNotFound);
  if (auto r = tx.Exec("DELETE FROM entry_tags WHERE entry_id = ?", {e.ID}); !r) {
    return Err(r.error());
  }
  for (const std::string& tag : e.Tags) {
    if (support::unicode::IsBlank(tag)) continue;
    if (auto r =
            tx.Exec("INSERT OR IGNORE INTO entry_tags (entry_id, tag) VALUES (?, ?)", {e.ID, tag});
        !r) {
      return Err(r.error());
    }
  }
  return support::Ok();
}

}  // namespace

Status Store::Update(const Entry& e) {
  auto tx = db_->Begin();
  if (!tx) return Err(support::Wrap(tx.error(), "store: update"));
  RETURN_IF_ERROR(WriteEntry(*tx, e), "store: update");
  RETURN_IF_ERROR(tx->Commit(), "store: update");
  return support::Ok();
}

Result<bool> Store::Modify(int64_t id, const std::function<bool(Entry&)>& change) {
  auto tx = db_->Begin();
  if (!tx) return Err(support::Wrap(tx.error(), "store: modify"));
  Entry e;
  {
    auto rows = tx->QueryRow(
        fmt::format("SELECT {} FROM clipboard_history WHERE id = ?", detail::kEntryColumns), {id});
    if (!rows) {
      if (support::Is(rows.error(), kErrNoRows)) {
        return Err(support::Wrap(kErrNotFound, "store: modify"));
      }
      return Err(support::Wrap(rows.error(), "store: modify"));
    }
    auto scanned = detail::scanEntry(*rows);
    if (!scanned) return Err(support::Wrap(scanned.error(), "store: modify"));
    e = std::move(*scanned);
  }
  auto tags = detail::EntryTags(*tx, id);
  if (!tags) return Err(support::Wrap(tags.error(), "store: modify"));
  e.Tags = std::move(*tags);
  if (!change(e)) return false;  // the transaction rolls back
  e.ID = id;
  RETURN_IF_ERROR(WriteEntry(*tx, e), "store: modify");
  RETURN_IF_ERROR(tx->Commit(), "store: modify");
  return true;
}

Result<bool> Store::deleteRow(int64_t id, bool trimming, std::optional<int64_t> sort_at) {
  // Trimming re-checks its choice inside the deleting statements: a row
  // pinned or tagged after it was chosen is kept, and so is one whose sort
  // time moved (a capture merged into it, or it was reused), which is no
  // longer among the oldest.
  std::string cond;
  std::vector<Arg> args = {id};
  if (trimming) {
    cond = " AND is_pinned = 0 AND (tags = '' OR tags = '[]')";
    if (sort_at) {
      cond += " AND sort_at = ?";
      args.emplace_back(*sort_at);
    }
  }
  auto tx = db_->Begin();
  if (!tx) return Err(support::Wrap(tx.error(), "store: delete"));

  // entryHashTx: the row's type and hash; no row gives "" and 0.
  std::string type;
  int64_t hash = 0;
  {
    auto rows = tx->QueryRow(
        fmt::format("SELECT content_type, content_hash FROM clipboard_history WHERE id = ?{}",
                    cond),
        args);
    if (rows) {
      type = rows->Text(0);
      hash = rows->Int64(1);
    } else if (support::Is(rows.error(), kErrNoRows)) {
      if (trimming) return false;  // gone, pinned, tagged or moved up: keep it
    } else {
      return Err(support::Wrap(rows.error(), "store: delete lookup"));
    }
  }
  auto del = tx->Exec(fmt::format("DELETE FROM clipboard_history WHERE id = ?{}", cond), args);
  if (!del) return Err(support::Wrap(del.error(), "store: delete"));
  if (trimming && del->rows_affected == 0) return false;
  if (hash != 0 && !type.empty()) {
    if (auto r = tx->Exec(kTombstoneSQL, {type, hash, detail::nowMillis()}); !r) {
      return Err(support::Wrap(r.error(), "store: delete"));
    }
  }
  if (auto r = tx->Exec("DELETE FROM entry_tags WHERE entry_id = ?", {id}); !r) {
    return Err(support::Wrap(r.error(), "store: delete"));
  }
  if (auto s = tx->Commit(); !s) return Err(support::Wrap(s.error(), "store: delete"));
  return del->rows_affected > 0;
}

Status Store::Delete(int64_t id) {
  auto r = deleteRow(id, /*trimming=*/false, std::nullopt);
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
      return Err(support::Wrap(rows.error(), "store: get"));
    }
    auto scanned = detail::scanEntry(*rows);
    if (!scanned) return Err(support::Wrap(scanned.error(), "store: get"));
    e = std::move(*scanned);
  }  // the connection goes back before the next statement takes one
  auto tags = entryTags(id);
  if (!tags) return Err(support::Wrap(tags.error(), "store: get"));
  e.Tags = std::move(*tags);
  return e;
}

namespace {

// The listing order over sort keys, for rows whose keys are all integers.
struct SortKey {
  int64_t id;
  int64_t pinned;
  int64_t order;  // pinned_order for pinned rows, else sort_at
  int64_t sort_at;
  bool operator<(const SortKey& o) const {  // "comes first"
    if (pinned != o.pinned) return pinned > o.pinned;
    if (order != o.order) return order > o.order;
    if (sort_at != o.sort_at) return sort_at > o.sort_at;
    return id > o.id;
  }
};

// Reads the rows of `ids` and appends them to `out` in that order.
Status ReadByIds(Querier& q, std::span<const int64_t> ids, std::vector<Entry>& out) {
  if (ids.empty()) return support::Ok();
  std::string list = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) list.push_back(',');
    list += std::to_string(ids[i]);
  }
  list.push_back(']');
  std::vector<Entry> rows;
  rows.reserve(ids.size());
  out.reserve(out.size() + ids.size());
  if (auto s = ScanAll(q,
                       fmt::format("SELECT {} FROM clipboard_history WHERE id IN "
                                   "(SELECT value FROM json_each(?))",
                                   detail::kEntryColumns),
                       {Arg(list)}, rows);
      !s) {
    return s;
  }
  std::unordered_map<int64_t, size_t> at;
  at.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) at.emplace(rows[i].ID, i);
  for (int64_t id : ids) {
    auto it = at.find(id);
    if (it != at.end()) out.push_back(std::move(rows[it->second]));
  }
  return support::Ok();
}

// Appends the sort keys of the rows of `sql` (id, is_pinned, pinned_order,
// sort_at). Gives false when a key is not an integer, which only rows
// written by other tools can have.
Result<bool> CollectKeys(Querier& q, const std::string& sql, std::span<const Arg> args,
                         std::vector<SortKey>& keys) {
  auto rows = q.Query(sql, args);
  if (!rows) return Err(rows.error());
  for (;;) {
    auto more = rows->Next();
    if (!more) return Err(more.error());
    if (!*more) return true;
    if (!rows->IsInteger(1) || !rows->IsInteger(2) || !rows->IsInteger(3)) return false;
    const int64_t pinned = rows->Int64(1);
    const int64_t sort_at = rows->Int64(3);
    keys.push_back(
        SortKey{rows->Int64(0), pinned, pinned != 0 ? rows->Int64(2) : sort_at, sort_at});
  }
}

// The page and the total from the sort keys of every match.
Status PageFromKeys(Querier& q, std::vector<SortKey>& keys, int64_t offset, int64_t limit,
                    ListPage& page) {
  page.total = static_cast<int64_t>(keys.size());
  const size_t begin = static_cast<size_t>(std::min<int64_t>(offset, page.total));
  const size_t end = static_cast<size_t>(std::min<int64_t>(page.total - begin, limit)) + begin;
  std::partial_sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(end), keys.end());
  std::vector<int64_t> ids;
  ids.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) ids.push_back(keys[i].id);
  return ReadByIds(q, ids, page.entries);
}

std::string KeysQuery(const ListFilter& filter) {
  return "SELECT id, is_pinned, pinned_order, sort_at" + filter.from() + filter.where();
}

// The page of a search from the sort keys of every match. Gives false (and
// changes nothing) when a key is not an integer; the caller then lets SQLite
// order the rows.
Result<bool> SearchPage(Querier& q, const ListFilter& filter, int64_t offset, int64_t limit,
                        ListPage& page) {
  std::vector<SortKey> keys;
  const std::vector<Arg> args = filter.args();
  auto regular = CollectKeys(q, KeysQuery(filter), args, keys);
  if (!regular || !*regular) return regular;
  if (auto s = PageFromKeys(q, keys, offset, limit, page); !s) return Err(s.error());
  return true;
}

// SearchPage over the candidates of the trigram index, shared with helper
// threads once they are many. The caller steps the index's candidates alone
// (FTS5's merge of its lists, about a quarter of the work) and hands them on
// in batches of kSearchBatch ids; reading a batch's rows and checking their
// text (the rest) is done by whoever takes it: up to `helpers` threads, each
// on a reading transaction of its own on a connection the pool has free at
// once (none free: fewer helpers), and the caller once it has stepped the
// last candidate. The helpers start with the first full batch: a search with
// fewer candidates stays on the caller's thread. The keys of all batches give
// the page and the total as SearchPage's do.
//
// Every batch must be read in the caller's snapshot. The caller read the
// database's data version (DB::DataVersion, which moves on every commit of
// anybody) before its transaction's first read, and once every helper has
// begun its own it reads the version again: the same value means no commit
// came in between, so every transaction sees the same state. Otherwise the
// helpers stop and the caller reads their batches again in its own
// transaction, as a search on one thread would have.
struct SplitSearch {
  DB* db = nullptr;
  std::optional<int64_t> version;  // the data version before the caller's first read
  int helpers = 0;                 // threads beside the caller's at most
  // Tests: helpers from the first batch, however small, and waited for; and
  // what each helper runs before it begins its transaction.
  bool at_once = false;
  std::function<void()> helper_starts;
};

// Candidates of a batch: their rows cost about a millisecond, far more than
// starting a thread or a batch's own statement.
constexpr size_t kSearchBatch = 1024;
constexpr size_t kSmallSearchBatch = 8;  // for SplitSearch::at_once

struct SearchBatch {
  std::string list;  // the candidates' ids as a JSON array
  std::vector<SortKey> keys;
  bool done = false;
  bool helped = false;     // read on a helper's transaction
  bool irregular = false;  // a key that is not an integer
};

// The batches of a split search: filled by the caller, taken by whoever
// comes (guarded by mu; a batch taken is its taker's until the threads are
// joined).
struct SearchBatches {
  std::mutex mu;
  std::condition_variable_any cv;
  std::deque<SearchBatch> batches;  // their addresses stay as more come
  size_t taken = 0;
  bool last = false;  // the caller has stepped the last candidate

  void Add(std::string list) {
    {
      std::scoped_lock lock(mu);
      batches.push_back(SearchBatch{.list = std::move(list)});
    }
    cv.notify_one();
  }
  void Close() {
    {
      std::scoped_lock lock(mu);
      last = true;
    }
    cv.notify_all();
  }
  // The next batch nobody took; null when none is left. With `wait` it waits
  // for one while more may come, else it gives null at once.
  SearchBatch* Take(bool wait, const std::stop_token& stop = {}) {
    std::unique_lock lock(mu);
    if (wait) {
      cv.wait(lock, stop, [&] { return taken < batches.size() || last; });
    }
    if (stop.stop_requested() || taken == batches.size()) return nullptr;
    return &batches[taken++];
  }
};

// The threads of a split search: asked to stop and joined when it ends,
// however it ends, before what they use goes.
struct SearchHelpers {
  std::vector<std::jthread> threads;
  ~SearchHelpers() {
    for (std::jthread& t : threads) t.request_stop();
  }
};

Result<bool> SplitSearchPage(Tx& tx, const ListFilter& filter, const SplitSearch& split,
                             int64_t offset, int64_t limit, ListPage& page) {
  const std::string sql = "SELECT id, is_pinned, pinned_order, sort_at" +
                          std::string(ListFilter::kListedFrom) + filter.where();
  auto read = [&](Querier& q, SearchBatch& batch) -> Status {
    const std::vector<Arg> args = filter.listedArgs(batch.list);
    auto regular = CollectKeys(q, sql, args, batch.keys);
    if (!regular) return Err(regular.error());
    batch.irregular = !*regular;
    batch.done = true;
    return support::Ok();
  };
  SearchBatches work;
  std::atomic<size_t> started{0};  // helpers that began their transaction or gave up
  // For waiting on `started` (tests, at_once): not std::atomic::wait, whose
  // fallback where there is no futex (mingw's libstdc++ 12) reads the value
  // before it takes its lock, so a notify in between is lost and the caller
  // waits for good (it did under Wine).
  std::mutex started_mu;
  std::condition_variable started_cv;
  auto help = [&](std::stop_token stop) {
    if (split.helper_starts) split.helper_starts();
    auto htx = split.db->TryBeginRead();
    // The first read fixes the transaction's snapshot.
    const bool ready = htx && *htx && (*htx)->Exec("SELECT 1 FROM sqlite_master LIMIT 1");
    {
      std::scoped_lock lock(started_mu);
      started.fetch_add(1, std::memory_order_acq_rel);
    }
    started_cv.notify_all();
    if (!ready) return;
    while (SearchBatch* batch = work.Take(/*wait=*/true, stop)) {
      batch->helped = true;
      if (auto s = read(**htx, *batch); !s) {
        batch->keys.clear();  // the caller reads it again
        return;
      }
    }
  };

  SearchHelpers helpers;  // after what the helpers use: joined before it goes
  bool asked = split.helpers <= 0 || !split.version;  // for helpers (once)
  bool checked = false;  // the helpers' snapshots were compared with the caller's
  bool same = false;
  auto check = [&] {
    checked = true;
    auto now = split.db->DataVersion();
    same = now && split.version && *now == *split.version;
    if (!same) {
      for (std::jthread& t : helpers.threads) t.request_stop();
    }
  };
  const size_t batch_size = split.at_once ? kSmallSearchBatch : kSearchBatch;
  {
    auto rows = tx.Query(filter.candidates(), filter.candidateArgs());
    if (!rows) return Err(rows.error());
    std::string list;
    size_t in_list = 0;
    for (;;) {
      auto more = rows->Next();
      if (!more) return Err(more.error());
      if (*more) {
        char digits[24];
        digits[0] = in_list == 0 ? '[' : ',';
        const auto end = std::to_chars(digits + 1, digits + sizeof(digits), rows->Int64(0)).ptr;
        list.append(digits, end);
        if (++in_list < batch_size) continue;
      }
      if (in_list > 0) {
        list.push_back(']');
        work.Add(std::move(list));
        list.clear();
        in_list = 0;
      }
      if (!asked && *more) {
        asked = true;
        try {
          for (int i = 0; i < split.helpers; ++i) helpers.threads.emplace_back(help);
        } catch (const std::system_error&) {
          // No thread to be had: the ones that started help, else the
          // caller reads every batch.
        }
        // Tests: the helpers are in the search before its candidates end.
        if (split.at_once) {
          std::unique_lock lock(started_mu);
          started_cv.wait(lock, [&] { return started.load() >= helpers.threads.size(); });
        }
      }
      if (!checked && !helpers.threads.empty() &&
          started.load(std::memory_order_acquire) == helpers.threads.size()) {
        check();
      }
      if (!*more) break;
    }
  }
  work.Close();
  while (SearchBatch* batch = work.Take(/*wait=*/false)) {
    if (auto s = read(tx, *batch); !s) return Err(s.error());
  }
  const bool helped = !helpers.threads.empty();
  for (std::jthread& t : helpers.threads) t.join();
  if (helped && !checked) check();
  // Batches a helper left, or read on a snapshot other than the caller's.
  size_t total = 0;
  for (SearchBatch& batch : work.batches) {
    if (!batch.done || (batch.helped && !same)) {
      batch.keys.clear();
      if (auto s = read(tx, batch); !s) return Err(s.error());
    }
    if (batch.irregular) return false;
    total += batch.keys.size();
  }
  std::vector<SortKey> keys;
  keys.reserve(total);
  for (const SearchBatch& batch : work.batches) {
    keys.insert(keys.end(), batch.keys.begin(), batch.keys.end());
  }
  if (auto s = PageFromKeys(tx, keys, offset, limit, page); !s) return Err(s.error());
  return true;
}

// Gives the page's entries their tags and ends the reading transaction.
Result<ListPage> FinishPage(Tx& tx, ListPage& page) {
  std::vector<int64_t> ids;
  ids.reserve(page.entries.size());
  for (const Entry& e : page.entries) ids.push_back(e.ID);
  auto tags = detail::TagsForEntries(tx, ids);
  if (!tags) return Err(support::Wrap(tags.error(), "store: list"));
  for (Entry& e : page.entries) {
    auto it = tags->find(e.ID);
    if (it != tags->end()) e.Tags = std::move(it->second);
  }
  if (auto s = tx.Commit(); !s) return Err(support::Wrap(s.error(), "store: list"));
  return std::move(page);
}

}  // namespace

namespace {

// The listing order over the whole filter, group by group. The order puts
// rows with is_pinned above 0 first, then is_pinned = 0, then anything below
// 0. Reading the three groups apart lets the large unpinned group come
// straight from its index instead of sorting the whole table for every page,
// and a page of a filter that many rows pass ends after a short walk. The two
// small groups are counted first (through the is_pinned indexes); the
// unpinned group's size is known without a count whenever its page comes back
// short. `known_total`, when given, is the number of rows the filter passes.
Status WalkGroups(Tx& tx, const ListFilter& filter, int64_t offset, int64_t limit,
                  std::optional<int64_t> known_total, ListPage& page) {
  const std::string where = filter.from() + filter.where();
  const std::string count_sql = "SELECT COUNT(*)" + where;
  const std::string select = fmt::format("SELECT {}{}", detail::kEntryColumns, where);
  auto above = Count(tx, count_sql + " AND is_pinned > 0", filter.args());
  if (!above) return Err(support::Wrap(above.error(), "store: list"));
  auto below = Count(tx, count_sql + " AND is_pinned < 0", filter.args());
  if (!below) return Err(support::Wrap(below.error(), "store: list"));
  std::optional<int64_t> zero;  // size of the unpinned group, once known
  std::optional<int64_t> total = known_total;
  if (total) zero = *total - *above - *below;
  auto full_count = [&]() -> Status {
    if (!total) {
      // With no WHERE at all SQLite counts the table from its pages instead
      // of stepping through every row (about 20 times faster).
      auto n = filter.passesAll() ? Count(tx, "SELECT COUNT(*) FROM clipboard_history", {})
                                  : Count(tx, count_sql, filter.args());
      if (!n) return Err(n.error());
      total = *n;
      zero = *total - *above - *below;
    }
    return support::Ok();
  };
  auto fetch = [&](std::string_view cond, std::string_view order, int64_t take,
                   int64_t skip) -> Result<int64_t> {
    const size_t before = page.entries.size();
    const std::string sql = fmt::format("{}{}{} LIMIT ? OFFSET ?", select, cond, order);
    if (auto s = ScanAll(tx, sql, filter.args({take, skip}), page.entries); !s) {
      return Err(support::Wrap(s.error(), "store: list"));
    }
    return static_cast<int64_t>(page.entries.size() - before);
  };

  int64_t skip = offset;
  int64_t want = limit;
  // Pinned rows.
  if (skip < *above) {
    auto got = fetch(" AND is_pinned > 0", kGeneralOrder, std::min(want, *above - skip), skip);
    if (!got) return Err(support::Wrap(got.error(), "store: list"));
    want -= *got;
    skip = 0;
  } else {
    skip -= *above;
  }
  // Unpinned rows. A large page (an export, a sync snapshot) is counted
  // first so that its entries are allocated once.
  if (want > 1000) {
    if (auto st = full_count(); !st) return Err(support::Wrap(st.error(), "store: list"));
    page.entries.reserve(page.entries.size() +
                         static_cast<size_t>(std::clamp<int64_t>(*zero - skip, 0, want)));
  }
  if (want > 0) {
    auto got = fetch(" AND is_pinned = 0", kUnpinnedOrder, want, skip);
    if (!got) return Err(support::Wrap(got.error(), "store: list"));
    if (*got < want && (*got > 0 || skip == 0)) zero = skip + *got;  // the group ended here
    want -= *got;
  }
  // Rows with a negative is_pinned, written by other tools only.
  if (want > 0 && *below > 0) {
    if (!zero) {
      if (auto s = full_count(); !s) return Err(support::Wrap(s.error(), "store: list"));
    }
    const int64_t skip_below = std::max<int64_t>(0, offset - *above - *zero);
    if (skip_below < *below) {
      auto got = fetch(" AND is_pinned < 0", kGeneralOrder, want, skip_below);
      if (!got) return Err(support::Wrap(got.error(), "store: list"));
    }
  }
  if (zero) {
    page.total = *above + *zero + *below;
  } else {
    if (auto s = full_count(); !s) return Err(support::Wrap(s.error(), "store: list"));
    page.total = *total;
  }
  return support::Ok();
}

// A search through the index (complete, and the text long enough for it).
// The page and the total take the cheaper of two roads:
//   - when the matches are many and their number is known without reading
//     them all, the page walks the listing order with LIKE and stops once it
//     is full, a few hundred rows for a common term. The number is the
//     trigram index's count when its rows are exactly LIKE's; for a text
//     that is one word, the word index's count when it agrees with the
//     trigram index's (the one a subset of the matches, the other a
//     superset), else that count plus the rows of the difference that LIKE
//     matches;
//   - otherwise (or with other filters, which the indexes know nothing of)
//     the sort keys of the rows the trigram index gives, checked with LIKE,
//     give the total and the page in one pass (without other filters, and
//     with helpers to be had, shared with them: SplitSearchPage); for a text
//     that is one word whose word rows are as many as the trigram index's,
//     the sort keys of the word rows, without LIKE.
// A count of no candidates at all is the answer itself: no match.
//
// While the trigram index is being built (its gap), its rows are exactly
// LIKE's only outside the gap: the count adds LIKE's over the gap, and the
// second road reads the index's candidates and every row of the gap. The
// word index is used only when both are complete.
Status IndexedSearchPage(Tx& tx, const ListQuery& q, const detail::IndexedSearch& plan,
                         const detail::IndexState& state, const SplitSearch& split, int64_t offset,
                         int64_t limit, ListPage& page) {
  // Without a count from the indexes the total needs every candidate read
  // with LIKE, which the second road does once for the page as well.
  if (OnlySearchText(q) && (plan.exact || (!plan.word.empty() && state.complete()))) {
    auto candidates = Count(
        tx, "SELECT COUNT(*) FROM clipboard_search WHERE clipboard_search MATCH ?", {plan.match});
    if (!candidates) return Err(support::Wrap(candidates.error(), "store: list"));
    if (const auto& gap = state.trigram_gap; gap && plan.exact) {
      // The index's count outside its gap (rows of the gap it may still hold
      // are not its answer) and LIKE's inside it.
      const detail::TextCondition match = detail::MatchText(q.Query);
      auto in_gap =
          Count(tx,
                "SELECT (SELECT COUNT(*) FROM clipboard_history WHERE id > ? AND id <= ? AND " +
                    match.sql +
                    ") - (SELECT COUNT(*) FROM clipboard_search WHERE clipboard_search MATCH ? "
                    "AND rowid > ? AND rowid <= ?)",
                {gap->built, gap->bound, match.arg, match.arg, plan.match, gap->built, gap->bound});
      if (!in_gap) return Err(support::Wrap(in_gap.error(), "store: list"));
      *candidates += *in_gap;
    }
    // The candidates hold every match (exactly, or as a superset with the
    // word road): with none the page is empty, and the index is not asked
    // again for the page (a text that matches nothing as it is typed).
    if (*candidates == 0) {
      page.total = 0;
      return support::Ok();
    }
    // The span of ids stands for the number of rows: two probes of the
    // rowid tree (MIN and MAX in one SELECT would read every row).
    auto span = Count(tx,
                      "SELECT COALESCE((SELECT MAX(id) FROM clipboard_history) - "
                      "(SELECT MIN(id) FROM clipboard_history) + 1, 0)",
                      {});
    if (!span) return Err(support::Wrap(span.error(), "store: list"));
    // Rows a walk reads is about (offset + limit) * rows / matches; the other
    // road reads every row the index gives.
    auto dense = [&](int64_t matches) {
      const double m = static_cast<double>(matches);
      return matches > 0 &&
             static_cast<double>(offset + limit) * static_cast<double>(*span) <= m * m;
    };
    std::optional<int64_t> total;
    if (plan.exact) {
      total = *candidates;
    } else if (!plan.word.empty() && dense(*candidates)) {
      auto words = Count(tx, "SELECT COUNT(*) FROM clipboard_words WHERE clipboard_words MATCH ?",
                         {plan.word});
      if (!words) return Err(support::Wrap(words.error(), "store: list"));
      if (*words == *candidates) {
        total = *words;
      } else if (2 * *words >= *candidates) {
        // Only the rows outside the word's own are read.
        const detail::TextCondition match = detail::MatchText(q.Query);
        auto rest = Count(tx,
                          "SELECT COUNT(*) FROM clipboard_history WHERE id IN "
                          "(SELECT rowid FROM clipboard_search WHERE clipboard_search MATCH ?) "
                          "AND id NOT IN "
                          "(SELECT rowid FROM clipboard_words WHERE clipboard_words MATCH ?) "
                          "AND " + match.sql,
                          {plan.match, plan.word, match.arg, match.arg});
        if (!rest) return Err(support::Wrap(rest.error(), "store: list"));
        total = *words + *rest;
      }
    }
    if (total && dense(*total)) {
      const ListFilter like(q);
      return WalkGroups(tx, like, offset, limit, total, page);
    }
    // Few matches: the page comes from the sort keys of all of them. For a
    // text that is one word, when the word index gives as many rows as the
    // trigram index, its rows are the matches (the one set a subset of
    // them, the other a superset), read from its short list of the word
    // rather than by asking the trigram index again and matching each of
    // its candidates with LIKE.
    if (!plan.exact && !plan.word.empty() && !dense(*candidates)) {
      auto words = Count(tx, "SELECT COUNT(*) FROM clipboard_words WHERE clipboard_words MATCH ?",
                         {plan.word});
      if (!words) return Err(support::Wrap(words.error(), "store: list"));
      if (*words == *candidates) {
        const ListFilter by_word(q, &plan, std::nullopt, /*words=*/true);
        auto done = SearchPage(tx, by_word, offset, limit, page);
        if (!done) return Err(support::Wrap(done.error(), "store: list"));
        if (*done) return support::Ok();
        return WalkGroups(tx, by_word, offset, limit, *words, page);
      }
    }
  }
  // Made only here: the roads above that end the search need none of it.
  const ListFilter narrowed(q, &plan, state.trigram_gap);
  if (split.db != nullptr && !narrowed.candidates().empty()) {
    auto done = SplitSearchPage(tx, narrowed, split, offset, limit, page);
    if (!done) return Err(support::Wrap(done.error(), "store: list"));
    if (*done) return support::Ok();
    return WalkGroups(tx, narrowed, offset, limit, std::nullopt, page);
  }
  auto done = SearchPage(tx, narrowed, offset, limit, page);
  if (!done) return Err(support::Wrap(done.error(), "store: list"));
  if (*done) return support::Ok();
  return WalkGroups(tx, narrowed, offset, limit, std::nullopt, page);
}

}  // namespace

Result<ListPage> Store::List(const ListQuery& q) {
  const int64_t limit = q.Limit <= 0 ? 100 : q.Limit;
  const int64_t offset = std::max<int64_t>(q.Offset, 0);
  const detail::IndexedSearch plan =
      q.Query.empty() ? detail::IndexedSearch{} : detail::PlanIndexedSearch(q.Query);

  // A search through the index may share its work with helper threads
  // (SplitSearchPage), which needs the data version from before the
  // snapshot's first read. On one processor, or in memory, it stays on
  // this thread.
  SplitSearch split;
  if (plan.usable && search_index_ && search_helpers_ >= 0) {
    split.helpers = split_helpers_for_test_ >= 0 ? split_helpers_for_test_ : search_helpers_;
    split.at_once = split_helpers_for_test_ >= 0;
    split.helper_starts = split_helper_starts_for_test_;
    if (split.helpers > 0) {
      split.db = db_.get();
      if (auto v = db_->DataVersion(); v) split.version = *v;
    }
  }

  // One snapshot for the counts, the page and its tags.
  auto tx = db_->BeginRead();
  if (!tx) return Err(support::Wrap(tx.error(), "store: list"));
  ListPage page;

  if (!q.Query.empty()) {
    if (plan.usable && search_index_) {
      auto state = detail::ReadIndexState(*tx);
      if (!state) return Err(support::Wrap(state.error(), "store: list"));
      if (state->trigrams_usable) {
        auto s = IndexedSearchPage(*tx, q, plan, *state, split, offset, limit, page);
        if (s) return FinishPage(*tx, page);
        if (support::Is(s.error(), kErrDatabaseClosed)) return Err(s.error());
        // A damaged index costs the speed of the search, never its answer:
        // this one reads every row, and the index is checked and built anew
        // in the background.
        support::Logf("{} (searching without the index)", s.error().Message());
        runSearchIndexTask(/*repair=*/true);
        (void)tx->Rollback();
        tx = db_->BeginRead();
        if (!tx) return Err(support::Wrap(tx.error(), "store: list"));
        page = ListPage{};
      }
    }
    // Without the index a search has to read every row (LIKE uses no
    // index): one pass collects the sort keys of all matches, which gives the
    // total and the page at once, and only the page's rows are read in full.
    const ListFilter filter(q);
    auto done = SearchPage(*tx, filter, offset, limit, page);
    if (!done) return Err(support::Wrap(done.error(), "store: list"));
    if (*done) return FinishPage(*tx, page);
    if (auto s = WalkGroups(*tx, filter, offset, limit, std::nullopt, page); !s) {
      return Err(s.error());
    }
    return FinishPage(*tx, page);
  }
  const ListFilter filter(q);
  if (auto s = WalkGroups(*tx, filter, offset, limit, std::nullopt, page); !s) {
    return Err(s.error());
  }
  return FinishPage(*tx, page);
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
    result.error = support::Wrap(count.error(), "store: trim");
    return result;
  }
  if (*count <= limit) return result;

  std::vector<int64_t> ids;
  // Each chosen row's sort time when it was chosen; none when it is not an
  // integer (rows another tool wrote), which only pin and tags re-check.
  std::vector<std::optional<int64_t>> sort_ats;
  {
    // The count is taken again in the choosing statement: rows deleted by
    // another task since the count above would otherwise make the trim take
    // rows that were never beyond the limit. (A negative LIMIT means none.)
    auto rows = db_->Query(
        "SELECT id, sort_at FROM clipboard_history WHERE is_pinned = 0 AND "
        "(tags = '' OR tags = '[]') ORDER BY sort_at ASC, id ASC "
        "LIMIT MAX(0, (SELECT COUNT(*) FROM clipboard_history) - ?)",
        {limit});
    if (!rows) {
      result.error = support::Wrap(rows.error(), "store: trim");
      return result;
    }
    for (;;) {
      auto more = rows->Next();
      if (!more) {
        result.error = support::Wrap(more.error(), "store: trim");
        return result;
      }
      if (!*more) break;
      ids.push_back(rows->Int64(0));
      sort_ats.push_back(rows->IsInteger(1) ? std::optional<int64_t>(rows->Int64(1))
                                            : std::nullopt);
    }
  }
  if (trim_chosen_for_test_) trim_chosen_for_test_(ids);
  for (size_t i = 0; i < ids.size(); ++i) {
    auto deleted = deleteRow(ids[i], /*trimming=*/true, sort_ats[i]);
    if (!deleted) {
      result.error = deleted.error();  // already "store: delete..."
      return result;
    }
    if (*deleted) ++result.deleted;
  }
  return result;
}

namespace detail {

std::string_view FindTextCandidatesQuery() {
  static const std::string query = [] {
    std::string q;
    for (const char* type : {"text", "code", "url", "rich_text"}) {
      for (const char* hash : {"content_hash = ?1", "content_hash = 0 AND content = ?3",
                               "content_hash = ?2 AND content = ?3"}) {
        if (!q.empty()) q += " UNION ALL ";
        q += fmt::format(
            "SELECT id, sort_at FROM clipboard_history WHERE content_type = '{}' AND {}", type,
            hash);
      }
    }
    return q;
  }();
  return query;
}

}  // namespace detail

Result<std::vector<int64_t>> Store::FindTextCandidates(std::string_view text) {
  const int64_t hash = CalcTextHash(text);
  auto rows =
      db_->Query(detail::FindTextCandidatesQuery(), {hash, detail::LegacySyncHash(text), text});
  if (!rows) return Err(support::Wrap(rows.error(), "store: find text candidates"));
  std::vector<std::pair<int64_t, int64_t>> found;  // (sort_at, id)
  for (;;) {
    auto more = rows->Next();
    if (!more) return Err(support::Wrap(more.error(), "store: find text candidates"));
    if (!*more) break;
    found.emplace_back(rows->Int64(1), rows->Int64(0));
  }
  // Newest first by sort_at, then id; a row found twice is adjacent.
  std::sort(found.begin(), found.end(), std::greater<>());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<int64_t> ids;
  ids.reserve(found.size());
  for (const auto& [sort_at, id] : found) ids.push_back(id);
  return ids;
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
    rows = db_->QueryRow(detail::kFindByContentSQL, {content_type, CalcTextHash(content), content});
  }
  if (!rows) return 0;  // no row, or a failed lookup: no duplicate
  return rows->Int64(0);
}

}  // namespace kavri::store

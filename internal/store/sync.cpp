// Sync bookkeeping: deletion tombstones and the local sync index.
#include <map>
#include <string>
#include <vector>

#include "internal/store/internal.h"
#include "internal/store/store.h"

namespace kavri::store {

using support::Err;
using support::Result;
using support::Status;

// Keeps one row per (content_type, content_hash), and its time only moves forward: recording 500
// over a stored 900 leaves 900, recording 1200 makes it 1200. The conflict clause needs a unique
// index on exactly these two columns.
Status Store::RecordTombstone(std::string_view content_type, int64_t content_hash,
                              int64_t deleted_at) {
  auto r = db_->Exec(
      "INSERT INTO cloud_sync_tombstones (content_type, content_hash, deleted_at) "
      "VALUES (?, ?, ?) ON CONFLICT (content_type, content_hash) "
      "DO UPDATE SET deleted_at = MAX(deleted_at, excluded.deleted_at)",
      {content_type, content_hash, deleted_at});
  if (!r) return Err(support::Wrap(r.error(), "store: record tombstone"));
  return support::Ok();
}

// Oldest first, with an inclusive bound: a tombstone stamped exactly `since` is returned.
Result<std::vector<Tombstone>> Store::TombstonesSince(int64_t since) {
  auto rows = db_->Query(
      "SELECT content_type, content_hash, deleted_at FROM cloud_sync_tombstones "
      "WHERE deleted_at >= ? ORDER BY deleted_at ASC",
      {since});
  if (!rows) return Err(support::Wrap(rows.error(), "store: tombstones since"));
  std::vector<Tombstone> out;
  for (;;) {
    auto more = rows->Next();
    // A failure midway drops the rows gathered so far, so a caller never takes a partial list for
    // the whole one.
    if (!more) return Err(support::Wrap(more.error(), "store: tombstones since"));
    if (!*more) return out;
    out.push_back(Tombstone{rows->Text(0), rows->Int64(1), rows->Int64(2)});
  }
}

// Deletes the tombstone only if it is no newer than `at`: with 1000, one stamped 1000 goes and one
// stamped 1001 stays. Finding nothing to delete is still success.
Status Store::PurgeTombstone(std::string_view content_type, int64_t content_hash, int64_t at) {
  auto r = db_->Exec(
      "DELETE FROM cloud_sync_tombstones "
      "WHERE content_type = ? AND content_hash = ? AND deleted_at <= ?",
      {content_type, content_hash, at});
  if (!r) return Err(support::Wrap(r.error(), "store: purge tombstone"));
  return support::Ok();
}

// The bound is strict here, unlike in PurgeTombstone: a row stamped exactly `before` stays.
// Returns how many rows went.
Result<int64_t> Store::PurgeTombstones(int64_t before) {
  auto r = db_->Exec("DELETE FROM cloud_sync_tombstones WHERE deleted_at < ?", {before});
  if (!r) return Err(support::Wrap(r.error(), "store: purge tombstones"));
  return r->rows_affected;
}

Result<std::map<std::string, std::string>> Store::LocalSyncIndex() {
  auto rows = db_->Query("SELECT sync_key, digest FROM cloud_sync_local_index");
  if (!rows) return Err(support::Wrap(rows.error(), "store: local sync index"));
  std::map<std::string, std::string> out;
  for (;;) {
    auto more = rows->Next();
    if (!more) return Err(support::Wrap(more.error(), "store: local sync index"));
    if (!*more) return out;
    out[rows->Text(0)] = rows->Text(1);
  }
}

// The delete and the inserts share one transaction, so the old index gives way to the new one as a
// whole. An empty map just clears the table.
Status Store::ReplaceLocalSyncIndex(const std::map<std::string, std::string>& index) {
  auto tx = db_->Begin();
  if (!tx) return Err(support::Wrap(tx.error(), "store: replace local sync index"));
  if (auto r = tx->Exec("DELETE FROM cloud_sync_local_index"); !r)
    return Err(support::Wrap(r.error(), "store: replace local sync index"));
  for (const auto& [key, digest] : index) {
    if (auto r = tx->Exec("INSERT INTO cloud_sync_local_index (sync_key, digest) VALUES (?, ?)",
                          {key, digest});
        !r) {
      return Err(support::Wrap(r.error(), "store: replace local sync index"));
    }
  }
  // Has to come last: each early return above leaves without committing.
  RETURN_IF_ERROR(tx->Commit(), "store: replace local sync index");
  return support::Ok();
}

}  // namespace kavri::store

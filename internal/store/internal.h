// Helpers shared by the store's sources and its tests; not for other packages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/store/db.h"
#include "internal/store/store.h"
#include "support/errors.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace kavri::store::detail {

// The entry columns in the fixed order scanEntry reads them.
inline constexpr std::string_view kEntryColumns =
    "id, content_type, content, html_content, source_app, source_app_path, timestamp, preview, "
    "is_pinned, content_hash, tags, note, use_count, item_hotkey, item_hotkey_global, "
    "last_used_at, created_at, sort_at, move_to_group_hotkey, move_to_group_hotkey_global, "
    "is_external, pinned_order, tags_updated_at";

// The duplicate lookup of FindTextCandidates: the text-kind rows whose
// content_hash is the text hash of the text (?1) or whose content is the
// text (?3), newest first by sort_at, then id.
//
// No index holds content, so "content = ?" alone reads every text row. A row
// whose content is the text is missed by the hash branch only when its stored
// hash is not CalcTextHash of its content, and the hash each writer stores is
// one of three:
//   - CalcTextHash of the content: the capture pipeline, and the sync engine
//     for every text kind;
//   - 0: rows from before content_hash existed (the column came with
//     DEFAULT 0), Ditto import and transfer archives (they leave it unset);
//   - the 32-bit sync content hash of the content (?2, LegacySyncHash): rows
//     that earlier versions of the sync engine inserted with the item's hash.
// So the content branch looks only at rows holding 0 or the sync hash, which
// the (content_type, content_hash) index finds directly. Content is never
// changed without the hash following it (a merge rewrites both), so no row
// holds a stale hash of another text. What this misses is only a text row
// holding the text under some fourth hash (a peer's item that carried neither
// hash); no writer here stores one.
// The statement is one equality probe of that index per text kind and hash
// value, joined with UNION ALL, each giving (id, sort_at); the caller orders
// the rows newest first and drops the repeat of a row that two probes found
// (a 0 or sync hash equal to the text hash). Spelt this way it needs no
// temporary table: an IN list, an ORDER BY or a UNION in SQLite each open one
// per run, which costs more than all twelve probes together.
std::string_view FindTextCandidatesQuery();

// The lookup of Store::FindByContent for every type but images: a row of the
// type (?1) whose content_hash is CalcTextHash of the content (?2) or whose
// content is the content (?3). No index holds content, so this reads every
// row of the type.
inline constexpr std::string_view kFindByContentSQL =
    "SELECT id FROM clipboard_history "
    "WHERE content_type = ? AND (content_hash = ? OR content = ?) LIMIT 1";

// Its hash half alone: a row of the type (?1) whose content_hash is ?2, one
// probe of the index on (content_type, content_hash).
inline constexpr std::string_view kFindByTypeAndHashSQL =
    "SELECT id FROM clipboard_history WHERE content_type = ? AND content_hash = ? LIMIT 1";

// The insert of Store::Insert on any connection or transaction: every column
// from the entry (ID and ImageHash ignored), the tags column holding
// tagsJSON(e.Tags), no tag rows. Gives the new row id; errors begin
// "store: insert".
support::Result<int64_t> InsertEntry(Querier& q, const Entry& e);

// The body of Store::SetTags inside the caller's transaction: replaces the
// entry's tag rows (blank tags get none), writes the tags column and stamps
// tags_updated_at with the database's current second times 1000. A missing
// row is no failure and gets no tag rows.
support::Status WriteTags(Tx& tx, int64_t id, std::span<const std::string> tags);

// The sync content hash of a text kind: 32-bit FNV-1a over the text with CR LF
// and then every other CR turned into LF, 0 given as 1. Rows that earlier sync
// versions inserted carry it as their content_hash.
int64_t LegacySyncHash(std::string_view text);

// Reads the current row of a query over kEntryColumns. Tags stay empty (the
// tags column is dropped; callers fill Tags from entry_tags). Fails when
// use_count does not fit 32 bits.
support::Result<Entry> scanEntry(const Rows& rows);

// The current wall-clock time in Unix milliseconds.
int64_t nowMillis();

// The tags-column text of a tag list: "[]" when empty, else the compact JSON
// array of the strings in order.
std::string tagsJSON(std::span<const std::string> tags);

// entryTags on any connection or transaction: the entry's tags in byte order.
support::Result<std::vector<std::string>> EntryTags(Querier& q, int64_t id);

// tagsForEntries on any connection or transaction: the tags of many entries
// in one statement, sorted per entry; ids without tags have no item.
support::Result<std::unordered_map<int64_t, std::vector<std::string>>> TagsForEntries(
    Querier& q, std::span<const int64_t> ids);

// What execIfNewColumn recognises: "ALTER TABLE <table> ADD COLUMN <column> ...".
struct AddedColumn {
  std::string table;
  std::string column;
  bool ok = false;
};
AddedColumn addedColumn(std::string_view stmt);

// The migration steps, in order; step i + 1 is kMigrations[i]. Empty steps are
// recorded only.
std::span<const std::span<const std::string_view>> migrations();

// UTF-8 text to a path and back, on every platform.
using support::PathFromUtf8;
using support::PathToUtf8;

// Creates the directory and any missing parents with the given permission
// bits (POSIX; on Windows the bits are not used).
support::Status MkdirAll(const std::filesystem::path& dir, unsigned mode);

}  // namespace kavri::store::detail

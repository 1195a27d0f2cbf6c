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

namespace kavri::store::detail {

// The entry columns in the fixed order scanEntry reads them.
inline constexpr std::string_view kEntryColumns =
    "id, content_type, content, html_content, source_app, source_app_path, timestamp, preview, "
    "is_pinned, content_hash, tags, note, use_count, item_hotkey, item_hotkey_global, "
    "last_used_at, created_at, sort_at, move_to_group_hotkey, move_to_group_hotkey_global, "
    "is_external, pinned_order, tags_updated_at";

// Reads the current row of a query over kEntryColumns. Tags stay empty (the
// tags column is dropped; callers fill Tags from entry_tags). Fails when
// use_count does not fit 32 bits.
support::Result<Entry> scanEntry(const Rows& rows);

// The current wall-clock time in Unix milliseconds.
int64_t nowMillis();

// The tags-column text of a tag list: "[]" when empty, else the compact JSON
// array of the strings in order.
std::string tagsJSON(std::span<const std::string> tags);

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
std::filesystem::path PathFromUtf8(std::string_view s);
std::string PathToUtf8(const std::filesystem::path& p);

// Creates the directory and any missing parents with the given permission
// bits (POSIX; on Windows the bits are not used).
support::Status MkdirAll(const std::filesystem::path& dir, unsigned mode);

}  // namespace kavri::store::detail

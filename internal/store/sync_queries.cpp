/*
 * Reads clipboard_history through the Store's database handle, either to find row ids by type and
 * hash or to build an in-memory set of text hashes. Both functions drain their cursor row by row
 * and give up on the first error instead of returning a partial result.
 */
#include "internal/store/sync_queries.h"

namespace kavri::store {

support::Result<std::vector<int64_t>> IDsByTypeAndHash(Store& s, std::string_view content_type,
                                                       int64_t hash) {
  // INDEXED BY makes SQLite refuse the statement when it cannot use that index, rather than
  // quietly scan the table.
  auto rows = s.db().Query(
      "SELECT id FROM clipboard_history INDEXED BY idx_clipboard_history_type_hash "
      "WHERE content_type = ? AND content_hash = ? ORDER BY id DESC",
      {content_type, hash});
  if (!rows) return support::Err(support::Wrap(rows.error(), "store: ids by type and hash"));
  std::vector<int64_t> ids;
  for (;;) {
    auto more = rows->Next();
    if (!more) return support::Err(support::Wrap(more.error(), "store: ids by type and hash"));
    if (!*more) return ids;
    ids.push_back(rows->Int64(0));
  }
}

support::Result<TextSet> LoadTextHashes(Store& s,
                                        std::initializer_list<std::string_view> types) {
  TextSet set;
  for (std::string_view type : types) {
    auto rows = s.db().Query("SELECT content FROM clipboard_history WHERE content_type = ?", {type});
    if (!rows) return support::Err(support::Wrap(rows.error(), "store: load text hashes"));
    for (;;) {
      auto more = rows->Next();
      if (!more) return support::Err(support::Wrap(more.error(), "store: load text hashes"));
      // Ends only this type's rows; the loop goes on with the next type.
      if (!*more) break;
      // The hash is computed from the content, not read from the content_hash column. Equal texts
      // of one type collapse into one key.
      set.emplace(std::string(type), CalcTextHash(rows->TextView(0)));
    }
  }
  return set;
}

}  // namespace kavri::store

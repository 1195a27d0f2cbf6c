// The bulk import of text entries that the Ditto importer and the transfer
// archive importer share: the question of Store::FindByContent and the writes
// of Store::Insert, run inside the caller's transaction so that a page of
// entries costs one commit (a commit per entry bounds an import to the disk's
// flush rate).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "internal/store/db.h"
#include "internal/store/store.h"
#include "internal/store/sync_queries.h"
#include "support/errors.h"

namespace kavri::store {

// The text kinds: "text", "code", "url" and "rich_text".
bool IsTextKind(std::string_view content_type);

// Gives every row of a text kind whose content_hash is 0 (rows from before the
// column existed, and imports of earlier versions, which left it unset) the
// text hash of its content. Such rows are then found by the hash index like
// every other, and their deletion leaves a tombstone that sync can carry. The
// rows are found through the index on (content_type, content_hash); once all
// are set this costs four probes. The pages of 500 rows are written in bulk
// transactions (BulkTx). Gives the number of rows set; on a failure, the
// pages committed before it stay set.
support::Result<int64_t> FillTextHashes(Store& s);

// How long a bulk import keeps one write transaction open: until it holds
// kBulkCommitRows rows or has been open kBulkCommitTime, whichever comes
// first. Each commit costs a flush of the disk (a few milliseconds, more than
// a page of rows takes to write), so a transaction over several pages makes
// an import several times faster than a commit per page. The bounds keep what
// a crash can take to the rows of one transaction (an import can be run
// again: what it already brought in is recognised as duplicates) and how long
// another writer (a capture) waits for its turn to about one transaction.
inline constexpr int64_t kBulkCommitRows = 5000;
inline constexpr std::chrono::milliseconds kBulkCommitTime{250};

// The write transaction of a bulk import, kept open across its pages and
// committed when due. Not thread-safe: one per import, used from one thread.
// While it is open, the importer's thread must not write through the Store's
// own methods (they would wait for this transaction's turn).
class BulkTx {
 public:
  explicit BulkTx(DB& db) : db_(&db) {}

  // The open transaction; begun when none is.
  support::Result<Tx*> Get();
  // Counts `rows` more rows written into the open transaction. Gives true
  // when the transaction is due for its commit.
  bool Wrote(int64_t rows);
  // Commits the open transaction, if one is (its rows are kept only on
  // success; a failed commit leaves nothing of them).
  support::Status Commit();
  // Rolls the open transaction back, if one is.
  void Rollback();
  bool open() const { return tx_.has_value(); }
  // A number of the open transaction, different for each one this BulkTx
  // began (from 1); 0 when none is open.
  uint64_t serial() const { return tx_ ? serial_ : 0; }

 private:
  DB* db_;
  std::optional<Tx> tx_;
  uint64_t serial_ = 0;
  int64_t rows_ = 0;
  std::chrono::steady_clock::time_point began_;
};

// One import into the history. It keeps a TextSet of the history's texts (of
// the text kinds) that tells for certain when no row holds a text, so that
// Find compares whole contents, an unindexed read of every row of the type,
// only when a row may really hold the text.
//
// The filter holds the texts of the rows present at Start and of every row
// entered through Insert or Inserted since. A row that another writer adds
// meanwhile is still found when it carries its text hash, as the capture
// pipeline and the sync engine store it; only a row added meanwhile under
// another hash (by a second import at the same time) can be missed.
//
// Not thread-safe: one per import, used from one thread. It holds no
// connection; the caller begins, commits or rolls back each transaction.
class TextImport {
 public:
  // Gives the history's hash-0 text rows their hash (FillTextHashes) and
  // reads the history's texts into the filter. Fails when they cannot be
  // read; the caller then takes every entry through the Store's own
  // FindByContent and Insert.
  static support::Result<TextImport> Start(Store& s);

  TextImport(TextImport&& other) noexcept
      : store_(std::exchange(other.store_, nullptr)),
        texts_(std::move(other.texts_)),
        build_(std::exchange(other.build_, false)),
        unbuilt_(std::exchange(other.unbuilt_, false)),
        deferred_in_(other.deferred_in_) {}
  TextImport& operator=(TextImport&&) = delete;
  // Starts the search index's build for the rows left to it, so that it
  // runs after the import instead of taking turns with its pages.
  ~TextImport();

  // What Store::FindByContent(content, content_type) gives for a text kind,
  // read on `tx` (a transaction, so that rows inserted earlier in it count,
  // or the Store's DB): the id of a row of that type whose content_hash is
  // CalcTextHash(content) or whose content is `content`, 0 for none (which
  // row, when several match, is not specified). Unlike FindByContent a failed
  // lookup is an error, and so is a content type that is not a text kind.
  support::Result<int64_t> Find(Querier& tx, std::string_view content,
                                std::string_view content_type) const;

  // Store::Insert inside `tx`: the row as Insert writes it (ID and ImageHash
  // ignored) and, when the entry has tags, its tag rows, tags column and tag
  // stamp as SetTags writes them. Gives the new row id and enters the text in
  // the filter. The row is left to the search index's background build
  // (detail::DeferIndexing) rather than its triggers where the index's state
  // allows; the build starts when the import ends. A rolled-back transaction leaves the text in the
  // filter, which then only costs Find one needless full comparison.
  //
  // With `serial` (BulkTx::serial of `tx`), the index's state is read and
  // changed for the first row of each transaction only: nothing else writes
  // while the transaction is open, so the state it left holds for every
  // later row of the same transaction. (A row the build does not take is
  // indexed by the triggers, so the state is never wrong for a row, at worst
  // slower.)
  support::Result<int64_t> Insert(Tx& tx, const Entry& e, uint64_t serial = 0);

  // Whether a row of the history may hold a text of the type whose text hash
  // is `hash` (CalcTextHash): false for certain when none does, as Find
  // would tell. For work an importer spends only on new rows.
  bool MayHold(std::string_view content_type, int64_t hash) const;

  // Enters in the filter the text of an entry inserted otherwise (through
  // Store::Insert) since Start, so that Find keeps finding it.
  void Inserted(const Entry& e);

  // For the caller after each commit of its rows: starts the search index's
  // build at once (Store::BuildSearchIndexNow) when rows were left to it
  // since the last call, so that the build takes them while the caller
  // reads and prepares its next rows outside a transaction; on a single
  // processor (Store::BuildsBesideBulkWriters) it does nothing, and the
  // build starts when the import ends.
  void Committed();

 private:
  TextImport(Store& store, TextSet texts) : store_(&store), texts_(std::move(texts)) {}

  Store* store_;              // null once moved from
  TextSet texts_;             // (content type, CalcTextHash of the content)
  bool build_ = false;        // rows were left to the search index's build
  bool unbuilt_ = false;      // ... since the last Committed
  uint64_t deferred_in_ = 0;  // the BulkTx serial whose state DeferIndexing set
};

}  // namespace kavri::store

#include "internal/store/bulk.h"

#include <string>
#include <utility>
#include <vector>

#include "internal/store/internal.h"
#include "internal/store/searchindex.h"
#include "support/format.h"

namespace kavri::store {

using support::Err;
using support::Result;

bool IsTextKind(std::string_view content_type) {
  return content_type == "text" || content_type == "code" || content_type == "url" ||
         content_type == "rich_text";
}

Result<int64_t> FillTextHashes(Store& s) {
  constexpr size_t kPage = 500;
  int64_t filled = 0;
  int64_t after = 0;  // ids up to here are done
  // Pages of a bulk transaction (BulkTx): a page is read and written in the
  // same transaction, so a row changed by another writer meanwhile cannot get
  // the hash of its old content.
  BulkTx batch(s.db());
  for (;;) {
    auto tx = batch.Get();
    if (!tx) return Err(support::Wrap(tx.error(), "store: fill text hashes"));
    std::vector<std::pair<int64_t, int64_t>> page;  // id, hash
    {
      auto rows = (*tx)->Query(
          "SELECT id, content FROM clipboard_history WHERE content_hash = 0 AND content_type IN "
          "('text', 'code', 'url', 'rich_text') AND id > ? ORDER BY id LIMIT ?",
          {after, static_cast<int64_t>(kPage)});
      if (!rows) return Err(support::Wrap(rows.error(), "store: fill text hashes"));
      for (;;) {
        auto more = rows->Next();
        if (!more) return Err(support::Wrap(more.error(), "store: fill text hashes"));
        if (!*more) break;
        page.emplace_back(rows->Int64(0), CalcTextHash(rows->TextView(1)));
      }
    }
    for (const auto& [id, hash] : page) {
      // A text whose hash is 0 itself keeps 0; the next page starts after
      // it.
      after = id;
      if (auto r =
              (*tx)->Exec("UPDATE clipboard_history SET content_hash = ? WHERE id = ?", {hash, id});
          !r) {
        return Err(support::Wrap(r.error(), "store: fill text hashes"));
      }
    }
    const bool last = page.size() < kPage;
    if (batch.Wrote(static_cast<int64_t>(page.size())) || last) {
      if (auto c = batch.Commit(); !c)
        return Err(support::Wrap(c.error(), "store: fill text hashes"));
    }
    filled += static_cast<int64_t>(page.size());
    if (last) return filled;
  }
}

Result<Tx*> BulkTx::Get() {
  if (!tx_) {
    auto tx = db_->Begin();
    if (!tx) return Err(support::Wrap(tx.error(), "store: bulk transaction"));
    tx_.emplace(std::move(*tx));
    ++serial_;
    rows_ = 0;
    began_ = std::chrono::steady_clock::now();
  }
  return &*tx_;
}

bool BulkTx::Wrote(int64_t rows) {
  rows_ += rows;
  return tx_ &&
         (rows_ >= kBulkCommitRows || std::chrono::steady_clock::now() - began_ >= kBulkCommitTime);
}

support::Status BulkTx::Commit() {
  if (!tx_) return support::Ok();
  std::optional<Tx> tx = std::move(tx_);
  tx_.reset();
  RETURN_IF_ERROR(tx->Commit(), "store: bulk commit");
  return support::Ok();
}

void BulkTx::Rollback() {
  if (!tx_) return;
  (void)tx_->Rollback();
  tx_.reset();
}

Result<TextImport> TextImport::Start(Store& s) {
  if (auto filled = FillTextHashes(s); !filled) return Err(filled.error());
  auto texts = LoadTextHashes(s, {"text", "code", "url", "rich_text"});
  if (!texts) return Err(texts.error());  // already "store: load text hashes..."
  return TextImport(s, std::move(*texts));
}

Result<int64_t> TextImport::Find(Querier& tx, std::string_view content,
                                 std::string_view content_type) const {
  if (!IsTextKind(content_type)) {
    return Err(support::Errorf("store: bulk find: {} is not a text kind", content_type));
  }
  const int64_t hash = CalcTextHash(content);
  // FindByContent's first alternative, a row of the type holding the text
  // hash, is one probe of the (content_type, content_hash) index.
  {
    auto by_hash = tx.QueryRow(detail::kFindByTypeAndHashSQL, {content_type, hash});
    if (by_hash) return by_hash->Int64(0);
    if (!support::Is(by_hash.error(), kErrNoRows)) {
      return Err(support::Wrap(by_hash.error(), "store: bulk find"));
    }
  }
  // What is left is a row whose content is the text under another stored
  // hash (0 for the importers' rows and the oldest ones). Such a row's text
  // hash is in the filter; when the filter does not have it, no row holds the
  // text and the full comparison, which reads every row of the type, is not
  // needed. Otherwise it is FindByContent's own statement.
  if (!texts_.contains({std::string(content_type), hash})) return 0;
  auto found = tx.QueryRow(detail::kFindByContentSQL, {content_type, hash, content});
  if (found) return found->Int64(0);
  if (support::Is(found.error(), kErrNoRows)) return 0;
  return Err(support::Wrap(found.error(), "store: bulk find"));
}

Result<int64_t> TextImport::Insert(Tx& tx, const Entry& e, uint64_t serial) {
  bool deferred = false;
  if (store_->SearchIndexOn() && (serial == 0 || serial != deferred_in_)) {
    ASSIGN_OR_RETURN(deferred, detail::DeferIndexing(tx), "store: bulk insert");
    deferred_in_ = serial;
  }
  auto id = detail::InsertEntry(tx, e);
  if (!id) return id;
  if (!e.Tags.empty()) {
    RETURN_IF_ERROR(detail::WriteTags(tx, *id, e.Tags), "store: bulk insert tags");
  }
  Inserted(e);
  build_ = build_ || deferred;
  unbuilt_ = unbuilt_ || deferred;
  return id;
}

TextImport::~TextImport() {
  if (store_ != nullptr && build_) store_->BuildSearchIndexNow();
}

void TextImport::Committed() {
  if (store_ != nullptr && store_->BuildsBesideBulkWriters() && std::exchange(unbuilt_, false)) {
    store_->BuildSearchIndexNow();
  }
}

bool TextImport::MayHold(std::string_view content_type, int64_t hash) const {
  return texts_.contains({std::string(content_type), hash});
}

void TextImport::Inserted(const Entry& e) {
  if (IsTextKind(e.ContentType)) texts_.emplace(e.ContentType, CalcTextHash(e.Content));
}

}  // namespace kavri::store

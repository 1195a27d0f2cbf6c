#include "internal/xfer/xfer.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <system_error>
#include <vector>

#include "internal/store/bulk.h"
#include "support/crypto/crypto.h"
#include "support/format.h"
#include "support/fs/fs.h"
#include "support/json/json.h"
#include "support/utf.h"

namespace kavri::xfer {
namespace {

namespace json = support::json;
using support::Err;
using support::Result;
using support::Status;

using store::IsTextKind;

Result<std::string> PasswordKey(std::string_view password, std::string_view salt) {
  if (password.size() < kMinPassword || password.size() > kMaxPassword) {
    return Err(kErrPasswordLength);
  }
  return support::crypto::Pbkdf2HmacSha256(password, salt, kIterations,
                                           support::crypto::kAes256KeySize);
}

// --- The JSON document -------------------------------------------------------

// One entry record, keys in this order, some left out when empty.
void WriteRecord(json::Writer& w, const store::Entry& e) {
  w.BeginObject();
  w.Member("content_type", e.ContentType);
  w.Member("content", e.Content);
  if (e.HTMLContent) w.Member("html_content", *e.HTMLContent);
  w.Member("source_app", e.SourceApp);
  if (e.SourceAppPath) w.Member("source_app_path", *e.SourceAppPath);
  w.Member("timestamp", e.Timestamp);
  if (e.CreatedAt != 0) w.Member("created_at", e.CreatedAt);
  if (e.LastUsedAt != 0) w.Member("last_used_at", e.LastUsedAt);
  if (e.SortAt != 0) w.Member("sort_at", e.SortAt);
  w.Member("preview", e.Preview);
  w.Member("is_pinned", e.IsPinned);
  if (!e.Tags.empty()) w.Member("tags", e.Tags);
  if (!e.Note.empty()) w.Member("note", e.Note);
  if (e.UseCount != 0) w.Member("use_count", e.UseCount);
  if (e.IsExternal) w.Member("is_external", e.IsExternal);
  if (e.PinnedOrder != 0) w.Member("pinned_order", e.PinnedOrder);
  w.EndObject();
}

// Reads one record into a fresh entry; unknown keys are skipped and keys match
// without regard to case.
Status ReadRecord(json::Value& v, store::Entry& e) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> Status {
    if (json::KeyIs(key, "content_type")) return json::Read(value, e.ContentType);
    if (json::KeyIs(key, "content")) return json::Read(value, e.Content);
    if (json::KeyIs(key, "html_content")) return json::Read(value, e.HTMLContent);
    if (json::KeyIs(key, "source_app")) return json::Read(value, e.SourceApp);
    if (json::KeyIs(key, "source_app_path")) return json::Read(value, e.SourceAppPath);
    if (json::KeyIs(key, "timestamp")) return json::Read(value, e.Timestamp);
    if (json::KeyIs(key, "created_at")) return json::Read(value, e.CreatedAt);
    if (json::KeyIs(key, "last_used_at")) return json::Read(value, e.LastUsedAt);
    if (json::KeyIs(key, "sort_at")) return json::Read(value, e.SortAt);
    if (json::KeyIs(key, "preview")) return json::Read(value, e.Preview);
    if (json::KeyIs(key, "is_pinned")) return json::Read(value, e.IsPinned);
    if (json::KeyIs(key, "tags")) return json::Read(value, e.Tags);
    if (json::KeyIs(key, "note")) return json::Read(value, e.Note);
    if (json::KeyIs(key, "use_count")) return json::Read(value, e.UseCount);
    if (json::KeyIs(key, "is_external")) return json::Read(value, e.IsExternal);
    if (json::KeyIs(key, "pinned_order")) return json::Read(value, e.PinnedOrder);
    return support::Ok();
  });
}

Status ReadArchive(json::Value& v, std::vector<store::Entry>& entries) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> Status {
    if (json::KeyIs(key, "entries")) {
      entries.clear();
      return json::ReadArray(value, [&](json::Value& element) {
        entries.emplace_back();
        return ReadRecord(element, entries.back());
      });
    }
    return support::Ok();  // "excluded" and anything else: ignored
  });
}

// --- Files -------------------------------------------------------------------

// The whole archive file. A file longer than any archive is refused before it
// is read, so a wrong pick in the file dialog cannot fill the memory.
Result<std::string> ReadArchiveFile(std::string_view path) {
  auto data = support::fs::ReadRegularFile(path, kMaxArchiveSize);
  if (!data && support::Is(data.error(), support::fs::kErrFileTooLarge))
    return Err(kErrInvalidSize);
  return data;
}

// --- Inserting ------------------------------------------------------------------

// What the records of an import came to.
struct Counts {
  int imported = 0;
  int skipped = 0;
  int failed = 0;
  std::optional<support::Error> first_failure;
};

// Inserts the page inside the bulk transaction `tx` (BulkTx::serial `serial`) through the store's
// bulk lookup and insert (FindByContent's answer and Insert's writes; a commit for many pages
// instead of one per entry), adding what it came to to `counts`. Gives false, with `counts`
// unchanged, when any statement fails: the caller then rolls the transaction back and takes its
// entries one by one, which counts each failure as it happens.
bool ImportPageInto(store::Tx& tx, uint64_t serial, std::span<const store::Entry* const> page,
                    store::TextImport& bulk, Counts& counts) {
  Counts counted;
  for (const store::Entry* e : page) {
    auto held = bulk.Find(tx, e->Content, e->ContentType);
    if (!held) return false;
    if (*held != 0) {
      ++counted.skipped;
      continue;
    }
    if (!bulk.Insert(tx, *e, serial)) return false;
    ++counted.imported;
  }
  counts.imported += counted.imported;
  counts.skipped += counted.skipped;
  return true;
}

// One entry through the store's own lookup and insert. An entry it inserts is
// entered in `bulk` (when there is one), so later pages still find its text.
void ImportOne(store::Store& history, const store::Entry& e, store::TextImport* bulk,
               Counts& counts) {
  if (history.FindByContent(e.Content, e.ContentType).value_or(0) != 0) {
    ++counts.skipped;
    return;
  }
  if (auto id = history.Insert(e); id) {
    ++counts.imported;
    if (bulk) bulk->Inserted(e);
  } else {
    ++counts.failed;
    if (!counts.first_failure) counts.first_failure = id.error();
  }
}

}  // namespace

Result<std::string> Seal(std::string_view document, std::string_view password) {
  if (document.size() > kMaxDocumentSize) return Err(kErrTooLarge);
  std::string header(kMagic);
  header.push_back(static_cast<char>(kVersion));
  header += support::crypto::RandomBytes(16);
  header += support::crypto::RandomBytes(support::crypto::kGcmNonceSize);
  ASSIGN_OR_RETURN(std::string key, PasswordKey(password, std::string_view(header).substr(8, 16)));
  ASSIGN_OR_RETURN(
      std::string sealed,
      support::crypto::AesGcmSeal(key, std::string_view(header).substr(24, 12), document, header));
  std::string out;
  out.reserve(header.size() + sealed.size());
  out += header;
  out += sealed;
  return out;
}

Result<std::string> Unseal(std::string_view archive, std::string_view password) {
  if (archive.size() < kMinArchiveSize || archive.size() > kMaxArchiveSize) {
    return Err(kErrInvalidSize);
  }
  if (archive.substr(0, 7) != kMagic || static_cast<uint8_t>(archive[7]) != kVersion) {
    return Err(kErrFormat);
  }
  ASSIGN_OR_RETURN(std::string key, PasswordKey(password, archive.substr(8, 16)));
  auto plain = support::crypto::AesGcmOpen(key, archive.substr(24, 12), archive.substr(kHeaderSize),
                                           archive.substr(0, kHeaderSize));
  if (!plain) return Err(kErrWrongPassword);
  return std::move(*plain);
}

ExportResult Export(store::Store& history, std::string_view path, std::string_view password) {
  ExportResult result;
  store::ListQuery q;
  q.Offset = 0;
  q.Limit = kExportListLimit;
  auto page = history.List(q);
  if (!page) {
    result.error = page.error();
    return result;
  }

  std::string document;
  json::Writer w(document);
  w.BeginObject();
  w.Key("entries");
  w.BeginArray();
  for (const store::Entry& e : page->entries) {
    if (e.IsExternal || !IsTextKind(e.ContentType) || result.written >= kMaxExportEntries) {
      ++result.excluded;
      continue;
    }
    WriteRecord(w, e);
    ++result.written;
  }
  page->entries.clear();
  page->entries.shrink_to_fit();
  w.EndArray();
  w.Member("excluded", 0);
  w.EndObject();
  if (Status s = w.status(); !s) {
    result.error = support::Wrap(s.error(), "xfer: encode document");
    return result;
  }

  auto archive = Seal(document, password);
  if (!archive) {
    result.error = archive.error();
    return result;
  }
  document.clear();
  document.shrink_to_fit();
  if (Status s = support::fs::WriteFileAtomic(path, *archive); !s) {
    result.error = support::Wrap(s.error(), "xfer: write archive");
  }
  return result;
}

ImportResult ImportXfer(store::Store& history, std::string_view path, std::string_view password,
                        bool /*flag*/) {
  ImportResult result;
  auto archive = ReadArchiveFile(path);
  if (!archive) {
    // The size check's own text stands as it is; the file system's gains the step.
    result.error = support::Is(archive.error(), kErrInvalidSize)
                       ? archive.error()
                       : support::Wrap(archive.error(), "xfer: read archive");
    return result;
  }
  auto document = Unseal(*archive, password);
  if (!document) {
    result.error = document.error();
    return result;
  }
  archive->clear();
  archive->shrink_to_fit();

  std::vector<store::Entry> entries;
  if (Status s =
          json::Decode(*document, [&](json::Value& root) { return ReadArchive(root, entries); });
      !s) {
    result.error = support::Wrap(s.error(), "xfer: read document");
    return result;
  }
  document->clear();
  document->shrink_to_fit();

  Counts counts;
  std::vector<const store::Entry*> wanted;
  wanted.reserve(entries.size());
  for (store::Entry& e : entries) {
    // An archive carries text only. Anything else was not written by an
    // export, and an external entry would point the history at a file of the
    // archive author's choosing.
    if (!IsTextKind(e.ContentType)) {
      ++counts.skipped;
      continue;
    }
    e.IsExternal = false;
    // The text hash, as capture stores it (the archive carries none): a later
    // import finds the row through the hash index.
    e.ContentHash = store::CalcTextHash(e.Content);
    if (e.CreatedAt == 0) e.CreatedAt = e.Timestamp;
    if (e.SortAt == 0) e.SortAt = e.Timestamp;
    wanted.push_back(&e);
  }

  // Without the texts of the history, every entry goes through the store.
  auto started = store::TextImport::Start(history);
  store::TextImport* bulk = started ? &*started : nullptr;
  const std::span<const store::Entry* const> all(wanted);
  // Pages go in bulk transactions of several pages each (store::BulkTx); one
  // that fails (a statement or its commit) leaves nothing, and its entries,
  // from `held` on, are then taken one by one. The search index's build
  // starts when the import ends (TextImport's destructor), not at each
  // commit as the Ditto importer starts it: the archive is read whole before
  // the first transaction, so between two of them there is nothing the build
  // could overlap, and it would only take turns with them (measured: no
  // gain beyond the noise of BM_Import50k).
  store::BulkTx batch(history.db());
  size_t held = 0;
  Counts pending;  // what the entries of the open transaction came to
  auto redo = [&](size_t upto) {
    pending = Counts{};
    for (const store::Entry* e : all.subspan(held, upto - held))
      ImportOne(history, *e, bulk, counts);
    held = upto;
  };
  auto finish = [&](size_t upto) {
    if (!batch.Commit()) return redo(upto);
    counts.imported += pending.imported;
    counts.skipped += pending.skipped;
    pending = Counts{};
    held = upto;
  };
  for (size_t at = 0; at < all.size(); at += kImportPageSize) {
    const auto page = all.subspan(at, std::min<size_t>(kImportPageSize, all.size() - at));
    const size_t upto = at + page.size();
    if (!bulk) {
      for (const store::Entry* e : page) ImportOne(history, *e, bulk, counts);
      held = upto;
      continue;
    }
    auto tx = batch.Get();
    if (!tx || !ImportPageInto(**tx, batch.serial(), page, *bulk, pending)) {
      batch.Rollback();
      redo(upto);
    } else if (batch.Wrote(static_cast<int64_t>(page.size())) || upto == all.size()) {
      finish(upto);
    }
  }
  result.imported = counts.imported;
  result.skipped = counts.skipped;
  result.failed = counts.failed;
  if (const auto& first = counts.first_failure) {
    result.error =
        support::WrapMessage(*first, fmt::format("xfer: {} of {} entries could not be inserted: {}",
                                                 result.failed, entries.size(), first->Message()));
  }
  return result;
}

}  // namespace kavri::xfer

// Applying remote items and deletions to the local history.
//
// Two hash domains meet here: the store keys its rows and tombstones by its
// own content hash (CalcTextHash for text kinds, the image-bytes hash for
// images), while items travel with the sync hash (32-bit FNV-1a). A row or a
// tombstone is therefore matched by every hash it can be known by: its stored
// value, the store hash of its content and the sync hash of its content.
// Entries inserted from sync store the store hash, like captured ones, so
// that a deletion's hash finds them through the (content_type, content_hash)
// index whichever device deleted them.
#include <algorithm>
#include <filesystem>
#include <span>

#include "internal/store/sync_queries.h"
#include "internal/syncsvc/engine.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace kavri::syncsvc {

namespace {

namespace fs = std::filesystem;

bool IsSyncContentType(std::string_view t) {
  return t == "url" || t == "code" || t == "file" || t == "text" || t == "image" || t == "video" ||
         t == "rich_text" || t == "emoji_sync";
}

bool IsBlank(std::string_view s) { return support::unicode::TrimSpace(s).empty(); }

// The hash in the name of an attachment file this device wrote into `dir`
// ("img_<hex>.<ext>", the hex being the image bytes' hash), read from the name
// alone; 0 when the path is anything else.
int64_t OwnAttachmentHash(std::string_view path, std::string_view dir) {
  if (path.find('\0') != std::string_view::npos) return 0;
  const fs::path p = support::PathFromUtf8(path).lexically_normal();
  if (p.parent_path() != support::PathFromUtf8(dir).lexically_normal()) return 0;
  const std::string name = support::PathToUtf8(p.filename());
  if (!name.starts_with("img_")) return 0;
  const size_t dot = name.find('.', 4);
  if (dot == std::string::npos || dot == 4 || dot - 4 > 16) return 0;
  uint64_t h = 0;
  for (char c : std::string_view(name).substr(4, dot - 4)) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return 0;
    h = h << 4 | static_cast<uint64_t>(d);
  }
  return static_cast<int64_t>(h);
}

}  // namespace

// What an item's content is, as far as files go. An image item from another
// device holds a data address or, once its blob is fetched, the path of an
// attachment this device wrote; any other path names a file of that device's
// (or whatever the peer chose) and is never opened.
Engine::ContentKind Engine::KindOf(const Item& item) const {
  if (item.ContentType != "image") return ContentKind::kText;
  const std::string_view t = support::unicode::TrimSpace(item.Content);
  if (t.starts_with("data:")) return ContentKind::kImageData;
  if (OwnAttachmentHash(t, AttachmentDir()) != 0) return ContentKind::kOwnAttachment;
  return ContentKind::kForeignPath;
}

std::string Engine::AttachmentDir() const {
  return support::PathToUtf8(support::PathFromUtf8(cfg_.DataDir) / "attachments");
}

// The store's own hash of a content; 0 when there is none. Our attachments
// are known by their names; a foreign path has none.
int64_t Engine::StoreHashOf(const Item& item) const {
  switch (KindOf(item)) {
    case ContentKind::kText:
      return IsHashableType(item.ContentType) ? store::CalcTextHash(item.Content) : 0;
    case ContentKind::kImageData:
      return store::ImageHashOf(item.Content).value_or(0);
    case ContentKind::kOwnAttachment:
      return OwnAttachmentHash(support::unicode::TrimSpace(item.Content), AttachmentDir());
    case ContentKind::kForeignPath:
      return 0;
  }
  return 0;
}

// The sync hash of a content; a foreign path has none.
int64_t Engine::SyncHashOf(const Item& item) const {
  if (KindOf(item) == ContentKind::kForeignPath) return 0;
  return ComputeSyncContentHash(item.ContentType, item.Content);
}

// Every hash a live item's content can be known by, 0s left out.
std::vector<int64_t> Engine::KnownHashes(const Item& item, int64_t hash) const {
  std::vector<int64_t> out;
  for (int64_t h : {hash, SyncHashOf(item), StoreHashOf(item)}) {
    if (h != 0 && std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
  }
  return out;
}

// The local entry holding the item's content, 0 for none. An item naming a
// foreign path is matched by its hashes alone. A text is looked up as
// FindByContent would, through the history's texts (store::TextImport): its
// text hash is one probe of the hash index, and the comparison of whole
// contents, which reads every row of the type, runs only when a row may
// really hold the text under another hash. (FindByContent itself reads the
// rows of the type for every text the history does not hold, so a batch of
// new texts took time growing with its size times the history's.)
support::Result<int64_t> Engine::FindLocal(const Item& item, std::span<const int64_t> hashes) {
  if (KindOf(item) != ContentKind::kForeignPath) {
    if (store::IsTextKind(item.ContentType) && !texts_) {
      if (auto started = store::TextImport::Start(*cfg_.Store); started) {
        texts_.emplace(std::move(*started));
      }
    }
    if (store::IsTextKind(item.ContentType) && texts_) {
      return texts_->Find(cfg_.Store->db(), item.Content, item.ContentType);
    }
    return cfg_.Store->FindByContent(item.Content, item.ContentType);
  }
  for (int64_t h : hashes) {
    ASSIGN_OR_RETURN(std::vector<int64_t> ids,
                     store::IDsByTypeAndHash(*cfg_.Store, item.ContentType, h));
    if (!ids.empty()) return ids.front();
  }
  return int64_t{0};
}

namespace {

int64_t EntryTS(const store::Entry& e) { return e.SortAt != 0 ? e.SortAt : e.Timestamp; }

bool SameTags(const std::vector<std::string>& entry, const std::vector<std::string>& item) {
  if (entry.size() != item.size()) return false;
  for (const auto& t : entry) {
    if (std::find(item.begin(), item.end(), t) == item.end()) return false;
  }
  return true;
}

// The first `n` code points of s (an invalid byte counts as one).
std::string FirstCodePoints(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; ++count) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 1;
    if (i + len > s.size()) len = 1;
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        len = 1;
        break;
      }
    }
    i += len;
  }
  return std::string(s.substr(0, i));
}

}  // namespace

std::map<TombKey, int64_t> Engine::LoadTombIndex() {
  std::map<TombKey, int64_t> out;
  auto tombs = cfg_.Store->TombstonesSince(0);
  if (!tombs) return out;
  for (const auto& t : *tombs) out[{t.ContentType, t.ContentHash}] = t.DeletedAt;
  return out;
}

int64_t Engine::TombstoneDeletedAt(std::string_view content_type, int64_t hash) {
  if (tomb_index_) {
    auto it = tomb_index_->find({std::string(content_type), hash});
    return it == tomb_index_->end() ? 0 : it->second;
  }
  auto tombs = cfg_.Store->TombstonesSince(0);
  if (!tombs) return 0;
  for (const auto& t : *tombs) {
    if (t.ContentType == content_type && t.ContentHash == hash) return t.DeletedAt;
  }
  return 0;
}

int64_t Engine::DeleteMatching(std::string_view content_type, int64_t hash, int64_t deleted_at) {
  auto ids = store::IDsByTypeAndHash(*cfg_.Store, content_type, hash);
  if (!ids) return 0;
  int64_t deleted = 0;
  for (int64_t id : *ids) {
    auto e = cfg_.Store->Get(id);
    if (!e) continue;
    if (EntryTS(*e) > deleted_at || HasSensitiveTag(e->Tags)) continue;
    if (cfg_.Store->Delete(id)) ++deleted;
  }
  return deleted;
}

bool Engine::UpdateFromSync(int64_t id, int64_t t, const Item& item, bool keep_content) {
  if (before_update_for_test_) before_update_for_test_(id);
  // The merge is decided on the row as it stands and written in the same
  // transaction, so a pin, tag or note the user sets meanwhile is never
  // written back over.
  auto written = cfg_.Store->Modify(id, [&](store::Entry& e) {
    if (!keep_content) return MergeItem(e, t, item);
    Item merged = item;
    merged.Content = e.Content;
    return MergeItem(e, t, merged);
  });
  return written.has_value() && *written;
}

bool Engine::MergeItem(store::Entry& e, int64_t t, const Item& item) const {
  if (HasSensitiveTag(e.Tags)) return false;
  bool changed = false;
  if (item.HTMLContent && e.HTMLContent != item.HTMLContent) {
    e.HTMLContent = item.HTMLContent;
    changed = true;
  }
  if (e.Content != item.Content) {
    e.Content = item.Content;
    changed = true;
  }
  if (!item.Preview.empty() && e.Preview != item.Preview) {
    e.Preview = item.Preview;
    changed = true;
  }
  if (!item.SourceApp.empty() && e.SourceApp != item.SourceApp) {
    e.SourceApp = item.SourceApp;
    changed = true;
  }
  if (t >= EntryTS(e) && e.IsPinned != item.IsPinned) {
    e.IsPinned = item.IsPinned;
    e.PinnedOrder = item.PinnedOrder;
    changed = true;
  }
  if (item.UseCount > e.UseCount) {
    e.UseCount = item.UseCount;
    changed = true;
  }
  if (!item.Tags.empty() && !SameTags(e.Tags, item.Tags)) {
    e.Tags = item.Tags;
    e.TagsUpdatedAt = std::max(t, item.TagsUpdatedAt);
    changed = true;
  }
  if (EntryTS(e) < t) {
    e.Timestamp = t;
    e.SortAt = t;
    changed = true;
  }
  if (item.LastUsedAt > e.LastUsedAt) {
    e.LastUsedAt = item.LastUsedAt;
    changed = true;
  }
  if (item.CreatedAt > 0 && (e.CreatedAt == 0 || e.CreatedAt > item.CreatedAt)) {
    e.CreatedAt = item.CreatedAt;
    changed = true;
  }
  if (!changed) return false;
  // Rows that an earlier version inserted with the sync hash move to the
  // store's hash as they are rewritten.
  if (const int64_t h = StoreHashOf(item); h != 0) e.ContentHash = h;
  return true;
}

int64_t Engine::ApplyRemoteChanges(const std::vector<Item>& items, const ContentPrefs& prefs) {
  tomb_index_ = LoadTombIndex();
  texts_.reset();
  // The lookups' texts hold for this batch only: other writers go on after it.
  struct Forget {
    std::optional<store::TextImport>& texts;
    ~Forget() { texts.reset(); }
  } forget{texts_};
  int64_t count = 0;
  bool inserted = false;
  for (const Item& item : items) {
    if (!IsSyncContentType(item.ContentType)) continue;
    if (HasSensitiveTag(item.Tags) || !prefs.Includes(item.ContentType)) continue;
    int64_t sort_time = item.SortAt > 0 ? item.SortAt : item.Timestamp > 0 ? item.Timestamp : Now();

    if (item.DeletedAt > 0) {
      const int64_t hash = item.ContentHash;
      if (hash == 0) continue;
      const int64_t at = std::max(item.DeletedAt, sort_time);
      if (!cfg_.Store->RecordTombstone(item.ContentType, hash, at)) continue;
      count += DeleteMatching(item.ContentType, hash, at);
      continue;
    }

    if (IsBlank(item.Content)) continue;
    const int64_t hash = item.ContentHash != 0 ? item.ContentHash : SyncHashOf(item);
    const std::vector<int64_t> hashes = KnownHashes(item, hash);
    int64_t tomb = 0;
    for (int64_t h : hashes) tomb = std::max(tomb, TombstoneDeletedAt(item.ContentType, h));
    if (tomb != 0 && tomb >= sort_time) continue;

    auto found = FindLocal(item, hashes);
    if (!found) continue;
    auto purge = [&] {
      for (int64_t h : hashes) (void)cfg_.Store->PurgeTombstone(item.ContentType, h, sort_time);
    };
    if (KindOf(item) == ContentKind::kForeignPath) {
      // Known here by its hash: the entry takes the item's other fields and
      // keeps its own content. Unknown: nothing here can vouch for the file,
      // so no entry is made that would have us open it later.
      if (*found == 0) continue;
      if (UpdateFromSync(*found, sort_time, item, /*keep_content=*/true)) ++count;
      purge();
      continue;
    }
    if (*found != 0) {
      if (UpdateFromSync(*found, sort_time, item)) ++count;
      // The row may hold the item's content now, under a hash of its own.
      if (texts_)
        texts_->Inserted(store::Entry{.ContentType = item.ContentType, .Content = item.Content});
      purge();
      continue;
    }
    store::Entry e;
    e.ContentType = item.ContentType;
    e.Content = item.Content;
    e.HTMLContent = item.HTMLContent;
    e.SourceApp = item.SourceApp;
    e.Timestamp = sort_time;
    e.SortAt = sort_time;
    e.CreatedAt = item.CreatedAt > 0 ? item.CreatedAt : sort_time;
    e.LastUsedAt = item.LastUsedAt;
    e.Preview = item.Preview;
    if (IsBlank(e.Preview)) {
      e.Preview =
          item.ContentType == "image" ? "[Image Content]" : FirstCodePoints(item.Content, 200);
    }
    e.IsPinned = item.IsPinned;
    e.PinnedOrder = item.PinnedOrder;
    e.Tags = item.Tags;
    e.UseCount = item.UseCount;
    e.IsExternal =
        item.ContentType == "image" || item.ContentType == "file" || item.ContentType == "video";
    const int64_t store_hash = StoreHashOf(item);
    e.ContentHash = store_hash != 0 ? store_hash : hash;
    e.TagsUpdatedAt = item.TagsUpdatedAt;
    if (!cfg_.Store->InsertBulk(e)) continue;
    if (texts_) texts_->Inserted(e);
    inserted = true;
    purge();
    ++count;
  }
  // The new rows were left to the search index's build: it starts at once,
  // without waiting for more rows to gather (the batch is all there is).
  if (inserted) cfg_.Store->BuildSearchIndexNow();
  return count;
}

}  // namespace kavri::syncsvc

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

#include "internal/store/sync_queries.h"
#include "internal/syncsvc/engine.h"
#include "support/unicode/unicode.h"

namespace kavri::syncsvc {

namespace {

bool IsNetworkPath(std::string_view p) {
  return p.size() >= 2 && (p[0] == '/' || p[0] == '\\') && (p[1] == '/' || p[1] == '\\');
}

bool IsSyncContentType(std::string_view t) {
  return t == "url" || t == "code" || t == "file" || t == "text" || t == "image" || t == "video" ||
         t == "rich_text" || t == "emoji_sync";
}

bool IsBlank(std::string_view s) { return support::unicode::TrimSpace(s).empty(); }

// The store's own hash of a content; 0 when there is none. Never opens a
// network path.
int64_t StoreHashOf(std::string_view content_type, std::string_view content) {
  if (content_type == "image") {
    const std::string_view t = support::unicode::TrimSpace(content);
    if (IsNetworkPath(t)) return 0;
    return store::ImageHashOf(content).value_or(0);
  }
  if (!IsHashableType(content_type)) return 0;
  return store::CalcTextHash(content);
}

// The sync hash of a content, without opening a network path.
int64_t SyncHashOf(std::string_view content_type, std::string_view content) {
  if (content_type == "image" && IsNetworkPath(support::unicode::TrimSpace(content))) return 0;
  return ComputeSyncContentHash(content_type, content);
}

// Every hash a live item's content can be known by, 0s left out.
std::vector<int64_t> KnownHashes(const Item& item, int64_t hash) {
  std::vector<int64_t> out;
  for (int64_t h : {hash, SyncHashOf(item.ContentType, item.Content),
                    StoreHashOf(item.ContentType, item.Content)}) {
    if (h != 0 && std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
  }
  return out;
}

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

bool Engine::UpdateFromSync(int64_t id, int64_t t, const Item& item) {
  auto got = cfg_.Store->Get(id);
  if (!got) return false;
  store::Entry e = std::move(*got);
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
  if (const int64_t h = StoreHashOf(e.ContentType, e.Content); h != 0) e.ContentHash = h;
  return cfg_.Store->Update(e).has_value();
}

int64_t Engine::ApplyRemoteChanges(const std::vector<Item>& items, const ContentPrefs& prefs) {
  tomb_index_ = LoadTombIndex();
  int64_t count = 0;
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
    // A remote image is a local attachment by now (or a data address); a path
    // of another device's is never opened.
    if (item.ContentType == "image" && IsNetworkPath(support::unicode::TrimSpace(item.Content)))
      continue;
    const int64_t hash =
        item.ContentHash != 0 ? item.ContentHash : SyncHashOf(item.ContentType, item.Content);
    const std::vector<int64_t> hashes = KnownHashes(item, hash);
    int64_t tomb = 0;
    for (int64_t h : hashes) tomb = std::max(tomb, TombstoneDeletedAt(item.ContentType, h));
    if (tomb != 0 && tomb >= sort_time) continue;

    auto found = cfg_.Store->FindByContent(item.Content, item.ContentType);
    if (!found) continue;
    auto purge = [&] {
      for (int64_t h : hashes) (void)cfg_.Store->PurgeTombstone(item.ContentType, h, sort_time);
    };
    if (*found != 0) {
      if (UpdateFromSync(*found, sort_time, item)) ++count;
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
    const int64_t store_hash = StoreHashOf(item.ContentType, item.Content);
    e.ContentHash = store_hash != 0 ? store_hash : hash;
    e.TagsUpdatedAt = item.TagsUpdatedAt;
    if (!cfg_.Store->Insert(e)) continue;
    purge();
    ++count;
  }
  return count;
}

}  // namespace kavri::syncsvc

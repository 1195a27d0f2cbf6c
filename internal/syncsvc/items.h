// Sync items: the record in which one history entry or one deletion travels
// through the sync space, and the pure functions around it (content hashes,
// sync keys, change digests, collapsing, picking changes, and inlining the
// local images of rich HTML).
//
// Everything here runs on the sync engine's task and keeps no state; reading
// local image files is the only outside work.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/store/store.h"
#include "support/errors.h"
#include "support/json/json.h"

namespace kavri::syncsvc {

// One entry or deletion in a device snapshot or a change batch. JSON keys and
// the rules for leaving a field out are in ItemToJSON.
struct Item {
  std::string ContentType;
  std::string Content;
  int64_t ContentHash = 0;
  int64_t DeletedAt = 0;  // > 0: a deletion
  std::optional<std::string> HTMLContent;
  std::string ContentBlobHash;
  std::string HTMLBlobHash;
  std::string SourceApp;
  int64_t Timestamp = 0;
  int64_t CreatedAt = 0;
  int64_t LastUsedAt = 0;
  int64_t SortAt = 0;
  std::string Preview;
  bool IsPinned = false;
  std::vector<std::string> Tags;
  int32_t UseCount = 0;
  int64_t PinnedOrder = 0;
  int64_t TagsUpdatedAt = 0;

  friend bool operator==(const Item&, const Item&) = default;
};

// The user's per-kind sync switches.
struct ContentPrefs {
  bool Text = false;
  bool Image = false;
  bool FilePath = false;
  bool Emoji = false;

  // url, code, text, rich_text: Text; image: Image; file, video: FilePath;
  // emoji_sync: Emoji; any other type never travels.
  bool Includes(std::string_view content_type) const;
};

inline constexpr int64_t kMaxSyncedImageFile = 20971520;  // 20 MiB
inline constexpr int64_t kMaxInlinedImage = 8388608;      // 8 MiB

// The host of the companion application's local asset addresses: rich-image
// markers that point there are left alone.
inline constexpr std::string_view kRichAssetHost = "asset.localhost";

// ---- JSON ----

// Compact JSON in field order; content_type, content, source_app, timestamp
// and preview are always written, html_content when present, every other field
// only when not zero or empty. Write and Read make lists of items and records
// holding items work with support::json.
void Write(support::json::Writer& w, const Item& item);
// Reads one item: unknown keys ignored, keys matched without regard to letter
// case, missing keys left as they are (html_content absent in a fresh Item).
support::Status Read(support::json::Value& v, Item& item);

std::string ItemToJSON(const Item& item);
support::Result<Item> ItemFromJSON(std::string_view json);

// ---- building items ----

// The entries that travel, as normalised items with their sync content hash,
// in the order of the entries.
std::vector<Item> EntriesToItems(const std::vector<store::Entry>& entries,
                                 const ContentPrefs& prefs);
// The item ready to leave the device, or nothing when it must not be synced
// (an image file that is missing, empty or above 20 MiB).
std::optional<Item> NormalizeItem(Item item);
// One of "sensitive", "密码", "password" under simple case folding.
bool HasSensitiveTag(const std::vector<std::string>& tags);

// ---- hashes, keys and digests ----

// url, code, file, text, image, video, rich_text.
bool IsHashableType(std::string_view content_type);
// 32-bit FNV-1a of the content (line ends made LF; for images the picture's
// bytes), 1 to 4294967295; 0 for a type that is not hashable.
int64_t ComputeSyncContentHash(std::string_view content_type, std::string_view content);
// The hash that names an item.
int64_t ResolvedContentHash(const Item& item);
// "<content type>:<hash>", or empty when the item has no usable hash.
std::string SyncKeyFor(const Item& item);
// Changes whenever anything that travels changes (blob names aside).
std::string SyncDigestFor(const Item& item);

// ---- lists ----

// Per sync key the item with the greatest Timestamp (the later one among
// equals); items without a key are left out.
std::map<std::string, Item> CollapseBySyncKey(const std::vector<Item>& items);

struct LocalIncremental {
  std::vector<Item> Changed;  // oldest first
  std::map<std::string, Item> Collapsed;
};
// The items whose digest differs from the one in the local sync index
// (sync key to digest).
LocalIncremental CollectLocalIncremental(const std::vector<Item>& items,
                                         const std::map<std::string, std::string>& index);
// The items whose sync key is not in `keys` (items without a key are kept).
std::vector<Item> WithoutSyncKeys(const std::vector<Item>& items,
                                  const std::set<std::string>& keys);

// ---- data addresses ----

// Standard base64 with padding, else URL-safe with padding (whose error is
// returned when both fail).
support::Result<std::string> DecodeBase64Any(std::string_view text);
// Standard base64 with padding.
std::string EncodeBase64(std::string_view data);
// "png", "jpeg", "gif" or "webp" by the first bytes; "png" otherwise.
std::string ImageMime(std::string_view data);
// For data beginning "data:", the text after the first comma (or everything
// after "data:" without a comma).
std::optional<std::string_view> DataURLPayload(std::string_view data);

// Inlines local images of rich HTML (the companion application's rich-image
// marker and <img src=...>) as data addresses. Only absolute local paths whose
// file carries a PNG, JPEG, GIF or WebP signature and holds 1 byte to 8 MiB are
// read; network paths ("//host/share", "\\host\share"), relative paths and
// other files leave the reference unchanged.
std::string RewriteRichHTMLResources(std::string_view html);
// "data:image/<subtype>;base64,..." of an image file of 1 to `limit` bytes
// whose bytes carry an image signature, or empty.
std::string ToDataURLFromPath(const std::string& path, int64_t limit);

}  // namespace kavri::syncsvc

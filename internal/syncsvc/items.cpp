#include "internal/syncsvc/items.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "support/base64/base64.h"
#include "support/format.h"
#include "support/fs/fs.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace kavri::syncsvc {
namespace {

namespace fs = std::filesystem;
namespace b64 = support::base64;
namespace json = support::json;

constexpr std::string_view kRichImageMarker = "<!--KAVRI_RICH_IMAGE:";

std::string TagsJSON(const std::vector<std::string>& tags) {
  support::json::Writer w;
  Write(w, tags);
  return w.Take();
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// ---- files

using support::fs::IsNetworkPath;

// "/..." (not a network path) or a drive path "X:\..." / "X:/...".
bool IsLocalAbsolutePath(std::string_view p) {
  if (p.find('\0') != std::string_view::npos) return false;
  if (!p.empty() && p[0] == '/') return !IsNetworkPath(p);
  return p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
         p[1] == ':' && (p[2] == '\\' || p[2] == '/');
}

// Size of a regular local file; nothing for network paths, missing files and
// anything that is not a regular file.
std::optional<int64_t> LocalFileSize(std::string_view path) {
  if (path.empty() || IsNetworkPath(path) || path.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::error_code ec;
  const fs::path p = support::PathFromUtf8(path);
  if (!fs::is_regular_file(p, ec) || ec) return std::nullopt;
  const auto size = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return static_cast<int64_t>(size);
}

// Whether anything exists at a local (not network) path.
bool LocalPathExists(std::string_view path) {
  if (path.empty() || IsNetworkPath(path) || path.find('\0') != std::string_view::npos)
    return false;
  std::error_code ec;
  return fs::exists(support::PathFromUtf8(path), ec) && !ec;
}

// The whole file, when it is a regular local file of at most `limit` bytes.
std::optional<std::string> ReadLocalFile(std::string_view path, uint64_t limit) {
  if (path.empty() || IsNetworkPath(path) || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  auto data = support::fs::ReadRegularFile(path, limit);
  if (!data) return std::nullopt;
  return std::move(*data);
}

bool HasImageSignature(std::string_view d) {
  if (d.size() >= 8 && d.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return true;
  if (d.size() >= 3 && d.substr(0, 3) == "\xFF\xD8\xFF") return true;
  if (d.size() >= 6 && (d.substr(0, 6) == "GIF87a" || d.substr(0, 6) == "GIF89a")) return true;
  if (d.size() >= 12 && d.substr(0, 4) == "RIFF" && d.substr(8, 4) == "WEBP") return true;
  return false;
}

std::string NormalizeText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

uint32_t Fnv1a32(std::string_view data) {
  uint32_t h = 2166136261u;
  for (unsigned char c : data) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string RichHTMLResourcePathToDataURL(std::string_view value) {
  std::string_view v = support::unicode::TrimSpace(value);
  if (v.empty()) return {};
  for (std::string_view p : {"data:", "http://", "https://", "//", "asset:", "tauri:", "blob:"})
    if (v.starts_with(p)) return {};
  if (v.starts_with("file://")) v.remove_prefix(7);
  if (v.size() >= 3 && v[0] == '/' && v[2] == ':') v.remove_prefix(1);
  v = v.substr(0, std::min(v.find('?'), v.find('#')));
  const std::string path = PercentDecode(v);
  const bool spec_local =
      (!path.empty() && path[0] == '/') ||
      (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/'));
  if (!spec_local || !IsLocalAbsolutePath(path)) return {};
  return ToDataURLFromPath(path, kMaxInlinedImage);
}

std::string RewriteImgSrc(std::string_view tag) {
  size_t at = std::string_view::npos;
  for (size_t i = 0; i + 4 <= tag.size(); ++i) {
    if (EqualFoldASCII(tag.substr(i, 4), "src=")) {
      at = i;
      break;
    }
  }
  if (at == std::string_view::npos) return std::string(tag);
  const size_t value_at = at + 4;
  if (value_at >= tag.size()) return std::string(tag);
  char quote = '"';
  size_t start = value_at;
  if (tag[value_at] == '"' || tag[value_at] == '\'') {
    quote = tag[value_at];
    start = value_at + 1;
  }
  const size_t close = tag.find(quote, start);
  if (close == std::string_view::npos) return std::string(tag);
  const std::string data = RichHTMLResourcePathToDataURL(tag.substr(start, close - start));
  if (data.empty()) return std::string(tag);
  std::string out(tag.substr(0, value_at));
  out.push_back(quote);
  out += data;
  out.append(tag.substr(close));
  return out;
}

std::string RewriteImgSrcs(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  size_t pos = 0;
  while (true) {
    const size_t img = html.find("<img", pos);
    if (img == std::string_view::npos) break;
    const size_t gt = html.find('>', img);
    if (gt == std::string_view::npos) break;
    out.append(html.substr(pos, img - pos));
    out += RewriteImgSrc(html.substr(img, gt + 1 - img));
    pos = gt + 1;
  }
  out.append(html.substr(pos));
  return out;
}

std::string RewriteRichFallbackPayload(std::string_view html) {
  const size_t marker = html.rfind(kRichImageMarker);
  if (marker == std::string_view::npos) return std::string(html);
  const size_t body = marker + kRichImageMarker.size();
  const size_t end = html.find("-->", body);
  if (end == std::string_view::npos) return std::string(html);
  const std::string_view payload = support::unicode::TrimSpace(html.substr(body, end - body));
  if (payload.empty() || payload.starts_with("data:image/")) return std::string(html);
  for (std::string_view scheme : {"http://", "https://"})
    if (payload.starts_with(fmt::format("{}{}/", scheme, kRichAssetHost))) return std::string(html);
  // The payload names a file: only an absolute local one is read.
  if (!IsLocalAbsolutePath(payload)) return std::string(html);
  const std::string data = ToDataURLFromPath(std::string(payload), kMaxInlinedImage);
  if (data.empty()) return std::string(html);
  std::string out(html.substr(0, body));
  out += data;
  out.append(html.substr(end));
  return out;
}

}  // namespace

// ---- JSON ----

void Write(json::Writer& w, const Item& it) {
  w.BeginObject();
  w.Member("content_type", it.ContentType);
  w.Member("content", it.Content);
  if (it.ContentHash != 0) w.Member("content_hash", it.ContentHash);
  if (it.DeletedAt != 0) w.Member("deleted_at", it.DeletedAt);
  if (it.HTMLContent) w.Member("html_content", *it.HTMLContent);
  if (!it.ContentBlobHash.empty()) w.Member("content_blob_hash", it.ContentBlobHash);
  if (!it.HTMLBlobHash.empty()) w.Member("html_blob_hash", it.HTMLBlobHash);
  w.Member("source_app", it.SourceApp);
  w.Member("timestamp", it.Timestamp);
  if (it.CreatedAt != 0) w.Member("created_at", it.CreatedAt);
  if (it.LastUsedAt != 0) w.Member("last_used_at", it.LastUsedAt);
  if (it.SortAt != 0) w.Member("sort_at", it.SortAt);
  w.Member("preview", it.Preview);
  if (it.IsPinned) w.Member("is_pinned", it.IsPinned);
  if (!it.Tags.empty()) w.Member("tags", it.Tags);
  if (it.UseCount != 0) w.Member("use_count", it.UseCount);
  if (it.PinnedOrder != 0) w.Member("pinned_order", it.PinnedOrder);
  if (it.TagsUpdatedAt != 0) w.Member("tags_updated_at", it.TagsUpdatedAt);
  w.EndObject();
}

support::Status Read(json::Value& v, Item& it) {
  return json::ReadObject(v, [&](std::string_view k, json::Value& value) -> support::Status {
    if (json::KeyIs(k, "content_type")) return json::Read(value, it.ContentType);
    if (json::KeyIs(k, "content")) return json::Read(value, it.Content);
    if (json::KeyIs(k, "content_hash")) return json::Read(value, it.ContentHash);
    if (json::KeyIs(k, "deleted_at")) return json::Read(value, it.DeletedAt);
    if (json::KeyIs(k, "html_content")) return json::Read(value, it.HTMLContent);
    if (json::KeyIs(k, "content_blob_hash")) return json::Read(value, it.ContentBlobHash);
    if (json::KeyIs(k, "html_blob_hash")) return json::Read(value, it.HTMLBlobHash);
    if (json::KeyIs(k, "source_app")) return json::Read(value, it.SourceApp);
    if (json::KeyIs(k, "timestamp")) return json::Read(value, it.Timestamp);
    if (json::KeyIs(k, "created_at")) return json::Read(value, it.CreatedAt);
    if (json::KeyIs(k, "last_used_at")) return json::Read(value, it.LastUsedAt);
    if (json::KeyIs(k, "sort_at")) return json::Read(value, it.SortAt);
    if (json::KeyIs(k, "preview")) return json::Read(value, it.Preview);
    if (json::KeyIs(k, "is_pinned")) return json::Read(value, it.IsPinned);
    if (json::KeyIs(k, "tags")) return json::Read(value, it.Tags);
    if (json::KeyIs(k, "use_count")) return json::Read(value, it.UseCount);
    if (json::KeyIs(k, "pinned_order")) return json::Read(value, it.PinnedOrder);
    if (json::KeyIs(k, "tags_updated_at")) return json::Read(value, it.TagsUpdatedAt);
    return support::Ok();
  });
}

std::string ItemToJSON(const Item& item) {
  json::Writer w;
  Write(w, item);
  return w.Take();
}

support::Result<Item> ItemFromJSON(std::string_view text) {
  Item it;
  RETURN_IF_ERROR(json::Unmarshal(text, it), "syncsvc: decode item");
  return it;
}

// ---- building items ----

bool ContentPrefs::Includes(std::string_view t) const {
  if (t == "url" || t == "code" || t == "text" || t == "rich_text") return Text;
  if (t == "image") return Image;
  if (t == "file" || t == "video") return FilePath;
  if (t == "emoji_sync") return Emoji;
  return false;
}

bool HasSensitiveTag(const std::vector<std::string>& tags) {
  for (const std::string& t : tags)
    for (std::string_view s : {"sensitive", "密码", "password"})
      if (support::unicode::EqualFold(t, s)) return true;
  return false;
}

std::vector<Item> EntriesToItems(const std::vector<store::Entry>& entries,
                                 const ContentPrefs& prefs) {
  std::vector<Item> out;
  for (const store::Entry& e : entries) {
    if (!prefs.Includes(e.ContentType) || HasSensitiveTag(e.Tags)) continue;
    Item it;
    it.ContentType = e.ContentType;
    it.Content = e.Content;
    it.HTMLContent = e.HTMLContent;
    it.SourceApp = e.SourceApp;
    it.Timestamp = e.Timestamp;
    it.CreatedAt = e.CreatedAt;
    it.LastUsedAt = e.LastUsedAt;
    it.SortAt = e.SortAt;
    it.Preview = e.Preview;
    it.IsPinned = e.IsPinned;
    it.Tags = e.Tags;
    it.UseCount = e.UseCount;
    it.PinnedOrder = e.PinnedOrder;
    it.TagsUpdatedAt = e.TagsUpdatedAt;
    std::optional<Item> n = NormalizeItem(std::move(it));
    if (!n) continue;
    n->ContentHash = ComputeSyncContentHash(n->ContentType, n->Content);
    out.push_back(std::move(*n));
  }
  return out;
}

std::optional<Item> NormalizeItem(Item it) {
  if (it.CreatedAt < 1) it.CreatedAt = it.Timestamp;
  if (it.SortAt < 1) it.SortAt = it.Timestamp;
  if (it.DeletedAt > 0) return it;
  if (it.ContentType == "rich_text" && it.HTMLContent)
    it.HTMLContent = RewriteRichHTMLResources(*it.HTMLContent);
  if (it.ContentType == "image" && !it.Content.starts_with("data:image/")) {
    const std::optional<int64_t> size = LocalFileSize(it.Content);
    if (!size || *size <= 0 || *size > kMaxSyncedImageFile) return std::nullopt;
  }
  return it;
}

// ---- hashes, keys and digests ----

bool IsHashableType(std::string_view t) {
  return t == "url" || t == "code" || t == "file" || t == "text" || t == "image" || t == "video" ||
         t == "rich_text";
}

int64_t ComputeSyncContentHash(std::string_view type, std::string_view content) {
  if (!IsHashableType(type)) return 0;
  std::string bytes;
  if (type == "image") {
    const std::string_view t = support::unicode::TrimSpace(content);
    const size_t comma = t.find(',');
    if (!t.starts_with("data:") && LocalPathExists(t)) {
      std::optional<std::string> file = ReadLocalFile(t, store::kMaxImageHashBytes);
      bytes = file ? std::move(*file) : std::string(t);
    } else if (comma != std::string_view::npos) {
      std::string payload;
      for (char c : t.substr(comma + 1))
        if (c != '\r' && c != '\n') payload.push_back(c);
      auto decoded = DecodeBase64Any(payload);
      bytes = decoded.has_value() ? std::move(*decoded) : std::string(t);
    } else {
      bytes = std::string(t);
    }
  } else {
    bytes = NormalizeText(content);
  }
  const uint32_t h = Fnv1a32(bytes);
  return h == 0 ? 1 : static_cast<int64_t>(h);
}

int64_t ResolvedContentHash(const Item& it) {
  if (it.ContentType == "image" && !it.Content.empty() && !it.Content.starts_with("data:") &&
      it.ContentHash != 0)
    return it.ContentHash;
  if (it.DeletedAt == 0 && !it.Content.empty())
    return ComputeSyncContentHash(it.ContentType, it.Content);
  if (it.ContentHash != 0) return it.ContentHash;
  return ComputeSyncContentHash(it.ContentType, it.Content);
}

std::string SyncKeyFor(const Item& it) {
  const int64_t h = ResolvedContentHash(it);
  if (h == 0) return {};
  return fmt::format("{}:{}", it.ContentType, h);
}

std::string SyncDigestFor(const Item& it) {
  const std::string text = fmt::format(
      "{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", ResolvedContentHash(it), it.Timestamp, it.CreatedAt,
      it.LastUsedAt, it.SortAt, it.DeletedAt, it.IsPinned ? "true" : "false", it.PinnedOrder,
      it.UseCount, it.HTMLContent ? store::CalcTextHash(*it.HTMLContent) : 0,
      store::CalcTextHash(it.Preview), store::CalcTextHash(it.SourceApp),
      store::CalcTextHash(TagsJSON(it.Tags)));
  return fmt::format("{}", store::CalcTextHash(text));
}

// ---- lists ----

std::map<std::string, Item> CollapseBySyncKey(const std::vector<Item>& items) {
  std::map<std::string, Item> out;
  for (const Item& it : items) {
    std::string key = SyncKeyFor(it);
    if (key.empty()) continue;
    auto found = out.find(key);
    if (found == out.end())
      out.emplace(std::move(key), it);
    else if (it.Timestamp >= found->second.Timestamp)
      found->second = it;
  }
  return out;
}

LocalIncremental CollectLocalIncremental(const std::vector<Item>& items,
                                         const std::map<std::string, std::string>& index) {
  LocalIncremental r;
  r.Collapsed = CollapseBySyncKey(items);
  for (const auto& [key, it] : r.Collapsed) {
    auto known = index.find(key);
    if (known == index.end() || known->second != SyncDigestFor(it)) r.Changed.push_back(it);
  }
  std::stable_sort(r.Changed.begin(), r.Changed.end(),
                   [](const Item& a, const Item& b) { return a.Timestamp < b.Timestamp; });
  return r;
}

std::vector<Item> WithoutSyncKeys(const std::vector<Item>& items,
                                  const std::set<std::string>& keys) {
  if (keys.empty()) return items;
  std::vector<Item> out;
  for (const Item& it : items) {
    const std::string key = SyncKeyFor(it);
    if (key.empty() || !keys.contains(key)) out.push_back(it);
  }
  return out;
}

// ---- data addresses ----

support::Result<std::string> DecodeBase64Any(std::string_view text) {
  auto std_decoded = b64::Decode(text, b64::kStdEncoding);
  if (std_decoded.has_value()) return std_decoded;
  return b64::Decode(text, b64::kURLEncoding);
}

std::string EncodeBase64(std::string_view data) { return b64::Encode(data, b64::kStdEncoding); }

std::string ImageMime(std::string_view d) {
  if (d.size() >= 4 && d.substr(0, 4) == "\x89PNG") return "png";
  if (d.size() >= 3 && d.substr(0, 2) == "\xFF\xD8") return "jpeg";
  if (d.size() >= 4 && d.substr(0, 3) == "GIF") return "gif";
  if (d.size() >= 12 && d.substr(8, 4) == "WEBP") return "webp";
  return "png";
}

std::optional<std::string_view> DataURLPayload(std::string_view data) {
  if (!data.starts_with("data:")) return std::nullopt;
  const size_t comma = data.find(',');
  if (comma == std::string_view::npos) return data.substr(5);
  return data.substr(comma + 1);
}

std::string RewriteRichHTMLResources(std::string_view html) {
  return RewriteImgSrcs(RewriteRichFallbackPayload(html));
}

std::string ToDataURLFromPath(const std::string& path, int64_t limit) {
  if (limit < 0) return {};
  if (!IsLocalAbsolutePath(path)) return {};
  const std::optional<std::string> data = ReadLocalFile(path, limit);
  if (!data || data->empty() || !HasImageSignature(*data)) return {};
  return "data:image/" + ImageMime(*data) + ";base64," + EncodeBase64(*data);
}

}  // namespace kavri::syncsvc

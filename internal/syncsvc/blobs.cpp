// Blobs: images and long texts travel as content-addressed files under
// "blobs", written once per path as far as the upload cache knows.
#include <filesystem>

#include "internal/syncsvc/engine.h"
#include "support/base64/base64.h"
#include "support/format.h"
#include "support/fs/fs.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace kavri::syncsvc {

using support::Err;

namespace {

// An image entry's file, when it is a regular local file of at most the
// largest image that travels.
support::Result<std::string> ReadImageFile(std::string_view path) {
  if (path.empty() || support::fs::IsNetworkPath(path) || path.find('\0') != std::string_view::npos) {
    return Err("not a local file");
  }
  return support::fs::ReadRegularFile(path, static_cast<uint64_t>(kMaxSyncedImageFile));
}

}  // namespace

// A blob that opened with this device's key is on the server under the name
// this device would give the same bytes: it need not be written again.
void Engine::RememberBlob(const std::string& path) {
  if (blob_cache_.emplace(path, Now()).second) blob_cache_dirty_ = true;
}

void Engine::FlushBlobCache() {
  if (!blob_cache_dirty_) return;
  blob_cache_dirty_ = false;
  SaveBlobCache();
}

std::string Engine::BlobName(std::string_view data) const {
  if (cfg_.E2E) return cfg_.E2E->BlobName(data);
  return Sha256Hex(data);
}

support::Status Engine::PutBlobIfAbsent(const std::string& path, std::string_view data) {
  if (blob_cache_.contains(path)) return support::Ok();
  // blobs/<prefix>/<file>: make the prefix collection once per run.
  const std::string prefix = path.substr(0, path.rfind('/'));
  if (!blob_prefixes_.contains(prefix)) {
    RETURN_IF_ERROR(client_->EnsureCollections({prefix}));
    blob_prefixes_.insert(prefix);
  }
  RETURN_IF_ERROR(client_->PutType(path, Seal(data, e2e::Kind::kBlob), "application/octet-stream"));
  blob_cache_[path] = Now();
  blob_cache_dirty_ = true;  // saved once per PushBlobs
  return support::Ok();
}

support::Status Engine::UploadItemBlobs(Item& item) {
  if (item.DeletedAt > 0) return support::Ok();
  if (item.ContentType == "image") {
    std::string url;
    if (item.Content.size() >= 11 && item.Content.starts_with("data:image/")) {
      url = item.Content;
    } else {
      auto data = ReadImageFile(item.Content);
      if (!data) return Err(support::Errorf("image path unreadable: {}", item.Content));
      url = "data:image/" + ImageMime(*data) + ";base64," + EncodeBase64(*data);
    }
    if (!url.empty()) {
      const std::string name = BlobName(url);
      RETURN_IF_ERROR(PutBlobIfAbsent(webdav::BlobRelPath("image", name), url));
      item.ContentBlobHash = name;
      item.Content.clear();
    }
    return support::Ok();
  }
  if (static_cast<int64_t>(item.Content.size()) > kContentBlobThreshold) {
    const std::string name = BlobName(item.Content);
    RETURN_IF_ERROR(PutBlobIfAbsent(webdav::BlobRelPath("content", name), item.Content));
    item.ContentBlobHash = name;
    item.Content.clear();
  }
  if (item.HTMLContent && static_cast<int64_t>(item.HTMLContent->size()) > kHTMLBlobThreshold) {
    const std::string name = BlobName(*item.HTMLContent);
    RETURN_IF_ERROR(PutBlobIfAbsent(webdav::BlobRelPath("html", name), *item.HTMLContent));
    item.HTMLBlobHash = name;
    item.HTMLContent.reset();
  }
  return support::Ok();
}

std::set<std::string> Engine::PushBlobs(std::vector<Item>& items) {
  std::set<std::string> failed;
  size_t kept = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    std::string key = SyncKeyFor(items[i]);
    if (!UploadItemBlobs(items[i])) {
      failed.insert(std::move(key));
      continue;
    }
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
  }
  items.resize(kept);
  FlushBlobCache();
  return failed;
}

support::Status Engine::HydrateItemBlobs(Item& item) {
  if (!item.ContentBlobHash.empty()) {
    // The name came from another device and ends up in a request path.
    if (!webdav::ValidBlobName(item.ContentBlobHash)) {
      return Err(support::Errorf("blob name invalid: {}", support::Quote(item.ContentBlobHash)));
    }
    const bool image = item.ContentType == "image";
    const std::string path = webdav::BlobRelPath(image ? "image" : "content", item.ContentBlobHash);
    ASSIGN_OR_RETURN(auto data, client_->GetFound(path));
    if (!data) return Err(support::Errorf("blob missing: {}", path));
    auto plain = Open(e2e::Kind::kBlob, *data);
    if (!plain) return Err(support::Errorf("blob unreadable with this key: {}", path));
    RememberBlob(path);
    if (image) {
      std::string bytes;
      if (auto payload = DataURLPayload(*plain)) {
        auto decoded = support::base64::Decode(*payload, support::base64::kStdEncoding);
        if (!decoded) decoded = support::base64::Decode(*payload, support::base64::kURLEncoding);
        bytes = decoded ? std::move(*decoded) : *plain;
      } else {
        bytes = *plain;
      }
      const std::string dir =
          support::PathToUtf8(support::PathFromUtf8(cfg_.DataDir) / "attachments");
      // Named as capture names the same bytes, so one image is one file.
      std::string ext = store::ImageExtensionFromMagic(bytes);
      if (ext.empty()) ext = "png";
      auto file = store::WriteAttachment(dir, bytes, ext);
      item.Content = file ? std::move(*file) : std::move(*plain);
    } else {
      item.Content = std::move(*plain);
    }
  }
  if (!item.HTMLBlobHash.empty()) {
    if (!webdav::ValidBlobName(item.HTMLBlobHash)) {
      return Err(support::Errorf("blob name invalid: {}", support::Quote(item.HTMLBlobHash)));
    }
    const std::string path = webdav::BlobRelPath("html", item.HTMLBlobHash);
    ASSIGN_OR_RETURN(auto data, client_->GetFound(path));
    if (!data) return Err(support::Errorf("blob missing: {}", path));
    auto plain = Open(e2e::Kind::kBlob, *data);
    if (!plain) return Err(support::Errorf("html blob unreadable with this key: {}", path));
    RememberBlob(path);
    item.HTMLContent = std::move(*plain);
  }
  return support::Ok();
}

}  // namespace kavri::syncsvc

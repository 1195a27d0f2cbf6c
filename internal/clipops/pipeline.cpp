#include "internal/clipops/pipeline.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "internal/clipops/classify.h"
#include "internal/stablehash/stablehash.h"
#include "support/fs/fs.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace kavri::clipops {
namespace {

namespace fs = std::filesystem;
using store::Entry;

bool emptyCapture(const CaptureInput& in) {
  switch (in.Kind) {
    case ClipKind::kImage:
      return in.ImageBytes.empty();
    case ClipKind::kFiles:
      return in.Files.empty();
    default:
      return support::unicode::IsBlank(in.Text) && support::unicode::IsBlank(in.HTML);
  }
}

// The text from the last "." of the path, lower-cased; none when that dot
// comes before the last path separator.
std::string PathExtension(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "";
  size_t sep = path.find_last_of("\\/");
  if (sep != std::string_view::npos && dot < sep) return "";
  return support::unicode::ToLower(path.substr(dot));
}

std::string ContentTypeOfFiles(const std::vector<std::string>& files) {
  if (files.size() != 1) return "file";
  std::string ext = PathExtension(files[0]);
  for (std::string_view v : {".mp4", ".mkv", ".mov", ".wmv", ".avi", ".flv", ".webm"}) {
    if (ext == v) return "video";
  }
  for (std::string_view v : {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".webp"}) {
    if (ext == v) return "image";
  }
  return "file";
}

std::string normaliseImageExt(std::string_view ext) {
  std::string e = support::unicode::ToLower(support::unicode::TrimSpace(ext));
  if (e == "bmp" || e == "gif" || e == "jpg" || e == "webp") return e;
  if (e == "jpeg") return "jpg";
  return "png";
}

bool containsTag(const std::vector<std::string>& tags, std::string_view tag) {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// Reads a whole regular file of 1 to kMaxImageFileBytes bytes; nullopt
// otherwise (a device or a FIFO is refused without reading).
std::optional<std::string> ReadImageFile(std::string_view path) {
  auto data = support::fs::ReadRegularFile(path, static_cast<uint64_t>(kMaxImageFileBytes));
  if (!data || data->empty()) return std::nullopt;
  return std::move(*data);
}

// The content hash stored with the row: the image bytes' hash for images, the
// text hash for the text kinds, none (0) for files and videos.
int64_t clipTextHash(const Entry& e) {
  if (e.ContentType == "image") return e.ImageHash;
  if (IsTextType(e.ContentType)) return store::CalcTextHash(e.Content);
  return e.ContentHash;
}

bool duplicateContentMatches(std::string_view content, std::string_view type,
                             const std::optional<std::string>& html, const Entry& other) {
  if (type != other.ContentType && !(IsTextType(type) && IsTextType(other.ContentType))) {
    return false;
  }
  if (NormalizeLineEndings(content) != NormalizeLineEndings(other.Content)) return false;
  if (type != "rich_text" || other.ContentType != "rich_text") return true;
  if (!html && !other.HTMLContent) return true;
  if (!html || !other.HTMLContent) return false;
  return NormalizeLineEndings(*html) == NormalizeLineEndings(*other.HTMLContent);
}

void Merge(Entry& e, const Entry& stored) {
  if (e.ContentType != "rich_text" && stored.ContentType == "rich_text") {
    e.ContentType = "rich_text";
    e.HTMLContent = stored.HTMLContent;
  }
  e.ID = stored.ID;
  e.CreatedAt = stored.CreatedAt;
  e.LastUsedAt = stored.LastUsedAt;
  e.IsPinned = stored.IsPinned;
  e.PinnedOrder = stored.PinnedOrder;
  e.Note = stored.Note;
  e.ItemHotkey = stored.ItemHotkey;
  e.ItemHotkeyGlobal = stored.ItemHotkeyGlobal;
  e.MoveToGroupHotkey = stored.MoveToGroupHotkey;
  e.MoveToGroupHotkeyGlobal = stored.MoveToGroupHotkeyGlobal;
  e.TagsUpdatedAt = stored.TagsUpdatedAt;
  e.UseCount = stored.UseCount + 1;
  std::vector<std::string> tags = stored.Tags;
  for (const std::string& t : e.Tags) {
    if (!containsTag(tags, t)) tags.push_back(t);
  }
  e.Tags = std::move(tags);
}

}  // namespace

bool IsTextType(std::string_view t) {
  return t == "url" || t == "code" || t == "text" || t == "rich_text";
}

Pipeline::Pipeline(std::shared_ptr<store::Store> store, std::string data_dir)
    : store_(std::move(store)), data_dir_(std::move(data_dir)) {}

void Pipeline::SetOptions(PipelineOptions options) {
  std::scoped_lock lock(mu_);
  options_ = std::move(options);
}

PipelineOptions Pipeline::Options() const {
  std::scoped_lock lock(mu_);
  return options_;
}

std::vector<Entry> Pipeline::SessionEntries() const {
  std::scoped_lock lock(mu_);
  return {session_.begin(), session_.end()};
}

support::Result<CaptureResult> Pipeline::Capture(CaptureInput in) {
  std::scoped_lock lock(mu_);
  if (emptyCapture(in)) return CaptureResult{};
  Entry reading = discover(in);
  RETURN_IF_ERROR(transform(in, reading));
  // The store is shared: another task (the trim of another capture, a user's
  // delete, a remote deletion applied by sync) may delete the equal row
  // between the lookup and the merge's rewrite. The merge then wrote nothing,
  // so the lookup is made once more, and when the match vanishes again the
  // reading is stored as a new entry. Either way the copy is in the history.
  constexpr int kLookups = 2;
  for (int lookup = 0;; ++lookup) {
    Entry e = reading;
    bool duplicate = false;
    if (lookup < kLookups) {
      auto found = dedup(e);
      if (!found) {
        if (support::Is(found.error(), store::kErrNotFound)) continue;  // gone before it was read
        return support::Err(support::Wrap(found.error(), "clipops: find duplicate"));
      }
      duplicate = *found;
      if (duplicate && merge_found_for_test_) merge_found_for_test_(e);
    }
    auto saved = persist(e, duplicate, reading);
    if (saved) return CaptureResult{std::move(e), duplicate};
    if (duplicate && support::Is(saved.error(), store::kErrNotFound)) continue;
    return support::Err(support::Wrap(saved.error(), "clipops: save entry"));
  }
}

Entry Pipeline::discover(const CaptureInput& in) const {
  Entry e;
  switch (in.Kind) {
    case ClipKind::kHTML:
      e.ContentType = "rich_text";
      e.Content = NormalizeLineEndings(in.Text);
      e.HTMLContent = in.HTML;
      break;
    case ClipKind::kImage:
      e.ContentType = "image";
      break;
    case ClipKind::kFiles:
      for (size_t i = 0; i < in.Files.size(); ++i) {
        if (i > 0) e.Content += '\n';
        e.Content += in.Files[i];
      }
      e.ContentType = ContentTypeOfFiles(in.Files);
      break;
    default:
      e.Content = in.Text;
      e.ContentType = DetectContentType(in.Text);
      break;
  }
  e.Preview = BuildEntryPreview(e.ContentType, e.Content, e.HTMLContent);
  bool file_like = e.ContentType == "file" || e.ContentType == "video" || e.ContentType == "image";
  e.IsExternal = file_like && !e.Content.starts_with("data:");
  e.SourceApp = in.SourceApp;
  if (!in.SourceAppPath.empty()) e.SourceAppPath = in.SourceAppPath;
  e.Timestamp = e.CreatedAt = e.SortAt = in.CapturedAt;
  return e;
}

support::Status Pipeline::transform(const CaptureInput& in, Entry& e) const {
  e.Content = NormalizeLineEndings(e.Content);
  fs::path root = support::PathFromUtf8(data_dir_);
  std::string dir = support::PathToUtf8(options_.Persistent ? root / "attachments"
                                                            : root / "session" / "attachments");

  if (in.Kind == ClipKind::kImage && !in.ImageBytes.empty()) {
    std::string ext = store::ImageExtensionFromMagic(in.ImageBytes);
    if (ext.empty()) ext = normaliseImageExt(in.ImagesExt);
    // A failed write ends the capture: an image entry without its bytes could
    // never be shown or pasted, and later captures would merge into it.
    ASSIGN_OR_RETURN(std::string path, store::WriteAttachment(dir, in.ImageBytes, ext),
                     "clipops: write image attachment");
    e.Content = std::move(path);
    e.IsExternal = true;
    e.ImageHash = static_cast<int64_t>(stablehash::Bytes(in.ImageBytes));
    return support::Ok();
  }

  if (in.Kind == ClipKind::kFiles && e.ContentType == "image" && !e.Content.starts_with(dir)) {
    // Any failure leaves the entry pointing at the user's file.
    if (std::optional<std::string> data = ReadImageFile(e.Content)) {
      std::string ext = PathExtension(e.Content);
      auto path = store::WriteAttachment(dir, *data, normaliseImageExt(ext.substr(1)));
      if (path.has_value()) {
        e.Content = std::move(*path);
        e.IsExternal = true;
        e.ImageHash = static_cast<int64_t>(stablehash::Bytes(*data));
      }
    }
  }

  if (options_.Privacy.Enabled && IsTextType(e.ContentType) &&
      ContainsSensitiveInfo(e.Content, options_.Privacy) && !containsTag(e.Tags, "sensitive")) {
    e.Tags.push_back("sensitive");
  }
  return support::Ok();
}

bool Pipeline::matchSession(Entry& e) const {
  for (auto it = session_.rbegin(); it != session_.rend(); ++it) {
    if (duplicateContentMatches(e.Content, e.ContentType, e.HTMLContent, *it)) {
      e.ID = it->ID;
      return true;
    }
  }
  return false;
}

support::Result<bool> Pipeline::dedup(Entry& e) {
  if (!options_.Dedup) return false;
  if (!options_.Persistent && matchSession(e)) return true;

  std::optional<Entry> stored;
  if (IsTextType(e.ContentType)) {
    ASSIGN_OR_RETURN(std::vector<int64_t> ids, store_->FindTextCandidates(e.Content));
    for (int64_t id : ids) {
      auto candidate = store_->Get(id);
      if (!candidate.has_value()) continue;
      if (duplicateContentMatches(e.Content, e.ContentType, e.HTMLContent, *candidate)) {
        stored = std::move(*candidate);
        break;
      }
    }
  } else {
    auto id = store_->FindByContent(e.Content, e.ContentType);
    if (id.has_value() && *id != 0) {
      ASSIGN_OR_RETURN(Entry found, store_->Get(*id));
      stored = std::move(found);
    }
  }
  if (!stored) return false;
  Merge(e, *stored);
  return true;
}

int64_t Pipeline::nextSessionID() { return --session_seq_; }

void Pipeline::trim() {
  if (options_.MaxHistory > 0) (void)store_->TrimTo(options_.MaxHistory);
}

support::Status Pipeline::persist(Entry& e, bool duplicate, const Entry& reading) {
  if (options_.Persistent) {
    if (duplicate) {
      // The merge is made again from the row as it stands when it is
      // written, in one transaction: a pin, tag, note or hotkey that the user
      // (or sync) set since the lookup stays, and the use count counts every
      // copy. A row that no longer holds this content is looked for again.
      Entry merged;
      ASSIGN_OR_RETURN(const bool written, store_->Modify(e.ID, [&](Entry& row) {
        if (!duplicateContentMatches(reading.Content, reading.ContentType, reading.HTMLContent,
                                     row)) {
          return false;
        }
        merged = reading;
        Merge(merged, row);
        merged.ContentHash = clipTextHash(merged);
        row = merged;
        return true;
      }));
      if (!written) return support::Err(store::kErrNotFound);
      e = std::move(merged);
      return support::Ok();
    }
    e.ContentHash = clipTextHash(e);
    ASSIGN_OR_RETURN(e.ID, store_->Insert(e));
    trim();
    return support::Ok();
  }

  if (duplicate && e.ID < 0) {
    auto it = std::find_if(session_.begin(), session_.end(),
                           [&](const Entry& s) { return s.ID == e.ID; });
    if (it != session_.end()) {
      Entry merged = e;
      merged.ID = it->ID;
      merged.CreatedAt = it->CreatedAt;
      merged.LastUsedAt = it->LastUsedAt;
      merged.IsPinned = it->IsPinned;
      merged.PinnedOrder = it->PinnedOrder;
      merged.UseCount = it->UseCount + 1;
      *it = merged;
      e = std::move(merged);
      return support::Ok();
    }
  }
  e.ID = nextSessionID();
  session_.push_back(e);
  if (session_.size() > kMaxSessionEntries) session_.pop_front();
  return support::Ok();
}

}  // namespace kavri::clipops

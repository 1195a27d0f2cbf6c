// The file behind a history entry: opening it, showing it in its folder,
// watching its folder while the entry is selected, so that its thumbnail
// follows the file, and reading the start of a text file for its preview.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "internal/thumbs/thumbs.h"
#include "internal/uiapp/app.h"
#include "internal/uiapp/detail.h"
#include "nodra/app/files.h"
#include "support/fs/fs.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace kavri::uiapp {

namespace {

// The first line of the content of a file, image or video entry; empty for
// every other type.
std::string entryPath(const store::Entry& e) {
  if (e.ContentType != "file" && e.ContentType != "image" && e.ContentType != "video") return "";
  return e.Content.substr(0, e.Content.find('\n'));
}

std::string folderOf(const std::string& path) {
  return support::PathToUtf8(support::PathFromUtf8(path).parent_path());
}

// The length of the bytes without a last character the cut left unfinished:
// a lead byte in the last three bytes whose sequence runs past the end is
// dropped with what follows it. Anything else is left for the validation.
size_t completeLength(std::string_view b) {
  for (size_t back = 1; back <= 3 && back <= b.size(); ++back) {
    const auto c = static_cast<unsigned char>(b[b.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? b.size() - back : b.size();
  }
  return b.size();
}

}  // namespace

support::Result<TextFilePreview> ReadTextFilePreview(std::string_view path) {
  if (support::fs::IsNetworkPath(path)) {
    return support::Err(support::Errorf("preview {}: network path", path));
  }
  // One byte past the preview tells a longer file; nothing further is read.
  ASSIGN_OR_RETURN(std::string bytes, support::fs::ReadRegularFilePrefix(path, kPreviewBytes + 1));
  TextFilePreview p;
  p.Truncated = bytes.size() > kPreviewBytes;
  if (p.Truncated) {
    bytes.resize(kPreviewBytes);
    bytes.resize(completeLength(bytes));
  }
  if (!support::ValidUTF8(bytes)) return support::Err(previewError);
  p.Text = std::move(bytes);
  return p;
}

support::Status App::OpenEntry(const store::Entry& e) {
  if (entryPath(e).empty()) return support::Ok();
  if (OpenEntryWith) return OpenEntryWith(e);
  return nodra::app::OpenPath(entryPath(e));
}

support::Status App::RevealEntry(const store::Entry& e) {
  std::string path = entryPath(e);
  if (path.empty()) return support::Ok();
  return nodra::app::RevealPath(path);
}

void App::WatchEntryFile(int64_t id, const std::string& path, std::function<void()> change) {
  if (auto at = watches.find(id); at != watches.end()) {
    if (watchPaths[id] == path) return;
    (void)at->second->Close();
    watches.erase(at);
    watchPaths.erase(id);
  }
  auto watch = nodra::app::WatchDirectory(folderOf(path), std::move(change));
  if (!watch) return;  // an unwatchable folder leaves the entry unwatched
  watches[id] = std::make_shared<nodra::app::DirectoryWatch>(std::move(*watch));
  watchPaths[id] = path;
  watchedID = id;
}

void App::UnwatchEntryFile(int64_t id) {
  if (auto at = watches.find(id); at != watches.end()) {
    (void)at->second->Close();
    watches.erase(at);
  }
  watchPaths.erase(id);
  if (watchedID == id) watchedID = 0;
}

void App::selectionChanged(const store::Entry& e) {
  std::string path = entryPath(e);
  // A path that may name another host (an entry from another device) is not
  // watched: watching its folder would connect to that host with the user's
  // credentials, unasked.
  if (path.empty() || support::fs::IsNetworkPath(path)) {
    if (watchedID != 0) UnwatchEntryFile(watchedID);
    UnwatchEntryFile(e.ID);
    watchedID = 0;
    return;
  }
  if (watchedID != 0 && watchedID != e.ID) UnwatchEntryFile(watchedID);
  const int64_t id = e.ID;
  // The watch calls this on its own task: it only posts.
  std::shared_ptr<poster> p = posts_;
  WatchEntryFile(id, path, [p, id, this] {
    p->post([this, id] {
      auto at = watches.find(id);
      if (at == watches.end()) return;
      (void)at->second->Changes();  // empties the list and re-arms the wake
      thumbs::RemoveCached(watchPaths[id]);
      main.InvalidateLead(id);
      main.loadPage(0);
      invalidate();
    });
  });
}

}  // namespace kavri::uiapp

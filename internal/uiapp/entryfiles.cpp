// The file behind a history entry: opening it, showing it in its folder, and
// watching its folder while the entry is selected, so that its thumbnail
// follows the file.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "internal/thumbs/thumbs.h"
#include "internal/uiapp/app.h"
#include "nodra/app/files.h"
#include "support/utf.h"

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

}  // namespace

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
  if (path.empty()) {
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

/*
 * Wraps a filewatch watch in a movable owner and turns its results into the app's types and
 * errors. WatchDirectory opens the watch, and DirectoryWatch forwards Close and Changes to it. An
 * object that owns no watch closes successfully and reports no changes.
 */
#include "nodra/app/watch.h"

#include <utility>

#include "nodra/app/errors.h"
#include "nodra/internal/filewatch/watch.h"

namespace nodra::app {

DirectoryWatch::DirectoryWatch() = default;
DirectoryWatch::DirectoryWatch(std::unique_ptr<filewatch::Watch> watch)
    : watch_(std::move(watch)) {}
DirectoryWatch::DirectoryWatch(DirectoryWatch&&) noexcept = default;

DirectoryWatch& DirectoryWatch::operator=(DirectoryWatch&& other) noexcept {
  // Without this check a self-move would close the very watch it should keep.
  if (this != &other) {
    (void)Close();
    watch_ = std::move(other.watch_);
  }
  return *this;
}

DirectoryWatch::~DirectoryWatch() { (void)Close(); }

support::Status DirectoryWatch::Close() { return watch_ ? watch_->Close() : support::Ok(); }

void DirectoryWatch::Changes(DirectoryChanges& out) {
  // Lends the caller's vector to Drain, so its capacity is reused from call to call.
  filewatch::Changes taken{std::move(out.Names), false};
  if (watch_) {
    watch_->Drain(taken);
  } else {
    // The lent vector still holds the caller's previous names, which must not pass for new
    // changes.
    taken.Names.clear();
  }
  out.Names = std::move(taken.Names);
  out.Resync = taken.Resync;
}

DirectoryChanges DirectoryWatch::Changes() {
  DirectoryChanges out;
  Changes(out);
  return out;
}

support::Result<DirectoryWatch> WatchDirectory(std::string_view path, std::function<void()> wake) {
  if (!wake) return support::Err("app: WatchDirectory needs a wake function");
  auto w = filewatch::openWatch(path, false, nullptr, std::move(wake));
  if (!w) {
    if (support::Is(w.error(), filewatch::kErrUnsupported)) return support::Err(kErrUnsupported);
    return support::Err(std::move(w).error());
  }
  return DirectoryWatch(std::move(*w));
}

}  // namespace nodra::app

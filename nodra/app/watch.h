// Watching a directory for changes: the app entry over the filewatch
// package. The watch covers the directory itself (no subdirectories) and
// keeps a de-duplicated list of the changed names (relative, "/"
// separators, at most 1024; beyond that, or when changes were lost or the
// directory was moved, deleted or replaced, one resync mark instead).
//
// The wake function runs on the watch's own task, never on the
// user-interface thread, once each time the list turns from empty to
// non-empty; it must not block and must not call Close: post to the
// user-interface thread and read the list there with Changes, which empties
// it and re-arms the wake function.
//
// Threading: Changes and Close may be called from any thread except the
// watch task; Close waits for the task to end and may be called more than
// once. The destructor closes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/errors.h"

namespace nodra::filewatch {
class Watch;
}  // namespace nodra::filewatch

namespace nodra::app {

// What Changes takes: the changed names in arrival order, and whether names
// were lost so that the directory must be rescanned (then Names is empty).
struct DirectoryChanges {
  std::vector<std::string> Names;
  bool Resync = false;
};

class DirectoryWatch {
 public:
  DirectoryWatch();
  explicit DirectoryWatch(std::unique_ptr<filewatch::Watch> watch);
  DirectoryWatch(DirectoryWatch&&) noexcept;
  // Closes the watch held before.
  DirectoryWatch& operator=(DirectoryWatch&& other) noexcept;
  ~DirectoryWatch();

  // Stops the watch; later calls do nothing.
  support::Status Close();

  // Takes the changed names and the resync mark and empties the list. The
  // second form reuses the capacity of out.
  DirectoryChanges Changes();
  void Changes(DirectoryChanges& out);

 private:
  std::unique_ptr<filewatch::Watch> watch_;
};

// Watches the directory at path. Errors: "app: WatchDirectory needs a wake
// function"; kErrUnsupported where directories cannot be watched; the
// watch's open failure unchanged ("filewatch: CreateFile <path>: ...").
support::Result<DirectoryWatch> WatchDirectory(std::string_view path, std::function<void()> wake);

}  // namespace nodra::app

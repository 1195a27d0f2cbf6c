// Directory watching: per watch, a de-duplicated queue of the names that
// changed in a directory and a wake function called when the queue turns
// from quiet to busy. A backend task per watch reads the directory's change
// records from the system and posts them here. When names are lost (more
// than kMaxNames distinct names before the reader looks, a malformed record,
// the system dropping changes, the watched directory moved, deleted or
// replaced, any failure of the task) the queue is replaced by one resync mark
// that tells the reader to rescan the directory.
//
// Names are paths relative to the watched directory with "/" as separator.
//
// Quiet and busy: the queue is quiet when it holds no names and no resync
// mark. The wake function runs once per quiet-to-busy transition, on the
// thread that posted (the watch task), never under the watch's lock; it must
// not block and must not call Close (post to the user-interface thread
// instead). Drain takes the names and the mark together and makes the queue
// quiet again, which re-arms the wake function.
//
// Threading: post, postResync, Drain and Close may be called from any thread;
// Close not from the watch task itself (it waits for that task to end; the
// backend stops the program on that misuse). mu_
// guards the queue, the mark, closed_ and back_; the skip function and the
// wake function run outside it. After Close, posts are dropped and the wake
// function is not called again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/errors.h"

namespace nodra::filewatch {

// What openWatch answers in a build without a directory backend.
inline const support::Error kErrUnsupported =
    support::New("filewatch: directory watching is not supported on this platform");

// The queue's bound: one more distinct name turns it into a resync mark.
inline constexpr size_t kMaxNames = 1024;

// Called on the quiet-to-busy transition, on the posting thread.
using WakeFunc = std::function<void()>;
// Asked about each "/"-separated component of a posted name; true drops the
// name. Runs on the posting thread, outside the watch's lock.
using SkipFunc = std::function<bool(std::string_view component)>;

// What a watch's reading side takes: the names in arrival order, and whether
// names were lost so that the directory must be rescanned. With Resync set,
// Names is empty.
struct Changes {
  std::vector<std::string> Names;
  bool Resync = false;
};

// The system side of a watch: its task and handles.
class backend {
 public:
  virtual ~backend() = default;
  // Stops the task, waits for it to end and releases its handles. Once only;
  // never from the task itself.
  virtual void close() = 0;
};

class Watch {
 public:
  // A watch with no backend (openWatch adds one). wake must be set.
  Watch(WakeFunc wake, bool tree, SkipFunc skip);
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  // Closes the watch.
  ~Watch();

  // Stops the watch: drops the queue and closes the backend, waiting for its
  // task to end. Later calls do nothing.
  support::Status Close();

  // Takes the queued names in arrival order and the resync mark, and leaves
  // the queue quiet. The second form reuses the capacity of out.
  Changes Drain();
  void Drain(Changes& out);

  // Queues one changed name (the backend task calls these).
  void post(std::string_view name);
  // Replaces the queue by the resync mark.
  void postResync();

  // Whether subdirectories are watched.
  bool tree() const { return tree_; }

 private:
  friend support::Result<std::unique_ptr<Watch>> openWatch(std::string_view, bool, SkipFunc,
                                                           WakeFunc);

  // Where one queued name lies in arena_.
  struct Name {
    uint32_t offset;
    uint32_t size;
    size_t hash;
  };
  static constexpr size_t kSlots = 2 * kMaxNames;  // power of two, load <= 1/2

  std::string_view nameAt(uint32_t i) const {
    return std::string_view(arena_).substr(names_[i].offset, names_[i].size);
  }
  // The slot of name in seen_: its entry, or the empty slot it would take.
  size_t slotOf(std::string_view name, size_t hash) const;
  void clearLocked();

  const WakeFunc wake_;
  std::unique_ptr<backend> back_;  // guarded by mu_
  const bool tree_;
  const SkipFunc skip_;
  mutable std::mutex mu_;
  // Guarded by mu_. The list of queued names: their bytes back to back in
  // arena_ and their places in names_ (arrival order); seen_ indexes them
  // by hash (index + 1, 0 for an empty slot). All three keep their capacity
  // when cleared, so a warm queue allocates nothing.
  std::string arena_;
  std::vector<Name> names_;
  std::vector<uint32_t> seen_;
  bool resync_ = false;
  bool closed_ = false;
};

// Opens a watch of the directory at path: the subtree too when tree is set,
// without the names that skip refuses. Errors: "filewatch: a wake function
// is required", kErrUnsupported without a directory backend, or the
// backend's open failure; then nothing of the watch remains.
support::Result<std::unique_ptr<Watch>> openWatch(std::string_view path, bool tree, SkipFunc skip,
                                                  WakeFunc wake);

// Posts the names of the change records in buf (the first bytes of the read
// buffer that the system filled), laid out one after another as:
//   offset 0, 4 bytes: next record's offset from this one, 0 for the last
//   offset 4, 4 bytes: action (1 added, 2 removed, 3 modified, 4 old name of
//                      a move, 5 new name of a move)
//   offset 8, 4 bytes: name length in bytes
//   offset 12: the name, UTF-16 little-endian, "\" separators, no terminator
// (unsigned little-endian integers). Names are posted with "/" separators;
// other actions and empty names are skipped. An odd name length or a name
// running past the buffer posts a resync and ends the parse. Reads nothing
// outside buf.
void parseNotifications(Watch& w, std::span<const uint8_t> buf);

}  // namespace nodra::filewatch

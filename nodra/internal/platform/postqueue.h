// PostQueue: the backend application's queue of callbacks posted from any
// thread to the user-interface thread.
//
// Post appends under the queue's lock and then sends at most one wake per
// batch: the first poster that finds no wake on its way calls the wake
// function (which posts a message to the user-interface thread and answers
// whether that worked). A failed wake lets the next Post try again; the
// callback stays queued either way. Drain, on the user-interface thread,
// first clears the wake flag and then runs every queued callback in posting
// order, unlocked, one at a time; callbacks posted meanwhile (a callback that
// posts again included) run after the ones already queued.
//
// Storage: two vectors, the one posters append to and the one being run, are
// swapped by Drain; both keep their capacity, so a warm queue allocates
// nothing for callbacks that fit std::function's inline storage.
//
// Threading: Post from any thread; Drain on the user-interface thread only
// (it may be re-entered by a callback that runs a nested message loop). The
// lock is never held while a callback or the wake function runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace nodra::platform {

class PostQueue {
 public:
  // Posts a message that will make the user-interface thread call Drain;
  // true when it was sent.
  using WakeFunc = std::function<bool()>;

  explicit PostQueue(WakeFunc wake) : wake_(std::move(wake)) {}
  PostQueue(const PostQueue&) = delete;
  PostQueue& operator=(const PostQueue&) = delete;

  // Queues fn (ignored when empty) and wakes the user-interface thread
  // unless a wake is already on its way.
  void Post(std::function<void()> fn);
  // Runs every queued callback in order, and those posted while it runs.
  void Drain();
  // Whether a wake is on its way and not yet taken.
  bool WakePending() const { return wake_pending_.load(std::memory_order_acquire); }

 private:
  WakeFunc wake_;
  std::mutex mu_;
  std::vector<std::function<void()>> posts_;  // under mu_
  // User-interface thread only: the batch being run and the next to run.
  std::vector<std::function<void()>> running_;
  size_t next_ = 0;
  std::atomic<bool> wake_pending_{false};
};

}  // namespace nodra::platform

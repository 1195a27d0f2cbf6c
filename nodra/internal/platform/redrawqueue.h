// RedrawQueue: a window's coalescer of cross-thread redraw requests, one
// 32-bit word.
//
// post(poster) hands a request to the poster (which posts the window's redraw
// message and answers whether that worked) only when no request is already
// outstanding; a request made while one is outstanding only marks "again".
// A failed hand-over is retried when someone asked again meanwhile, and
// otherwise dropped, so the next request starts afresh. take(), on the
// user-interface thread just before the redraw runs, resets the word, so a
// request made during the redraw posts once more.
//
// Word values: 0 idle, 1 running (a hand-over is in progress or its message
// is outstanding), 3 running and asked again. Only take() stores 0 for a
// handed-over request.
//
// Threading: post from any thread, lock-free (one compare-and-swap while a
// request is outstanding); take on the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace nodra::platform {

class RedrawQueue {
 public:
  static constexpr uint32_t kRunning = 1;
  static constexpr uint32_t kAgain = 2;

  // Hands the request to `poster` (bool()) or folds it into the outstanding
  // one; returns when the request is handed over, folded or dropped.
  template <class Poster>
  void post(Poster&& poster) {
    uint32_t word = state_.load(std::memory_order_acquire);
    for (;;) {
      if (word & kRunning) {
        if (word & kAgain) return;
        if (state_.compare_exchange_weak(word, word | kAgain, std::memory_order_acq_rel)) return;
        continue;
      }
      if (state_.compare_exchange_weak(word, kRunning, std::memory_order_acq_rel)) break;
    }
    for (;;) {
      if (poster()) return;
      word = state_.load(std::memory_order_acquire);
      if (word & kAgain) {
        // Someone asked again while the hand-over failed: try once more.
        state_.compare_exchange_strong(word, kRunning, std::memory_order_acq_rel);
        continue;
      }
      uint32_t running = kRunning;
      if (state_.compare_exchange_strong(running, 0, std::memory_order_acq_rel)) return;
    }
  }

  // The redraw runs now (user-interface thread): the word goes back to idle.
  void take() { state_.exchange(0, std::memory_order_acq_rel); }

  uint32_t word() const { return state_.load(std::memory_order_acquire); }

 private:
  std::atomic<uint32_t> state_{0};
};

}  // namespace nodra::platform

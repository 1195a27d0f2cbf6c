// A thread-safe pool of reusable objects (scratch buffers that are costly to
// grow). Get hands out a pooled object or a new, default-made one; Put gives
// it back for the next Get. Any thread may call at any time.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace support {

template <typename T>
class Pool {
 public:
  std::unique_ptr<T> Get() {
    {
      std::scoped_lock lock(mu_);
      if (!free_.empty()) {
        std::unique_ptr<T> p = std::move(free_.back());
        free_.pop_back();
        return p;
      }
    }
    return std::make_unique<T>();
  }

  void Put(std::unique_ptr<T> p) {
    if (!p) return;
    std::scoped_lock lock(mu_);
    free_.push_back(std::move(p));
  }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<T>> free_;
};

}  // namespace support

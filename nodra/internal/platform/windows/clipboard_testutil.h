// For the clipboard tests under Wine: a bounded wait for a condition.
#pragma once

#include <chrono>
#include <thread>

namespace nodra::windows::clipboardtest {

// Waits up to `limit` for cond, checking every few milliseconds; whether it
// came true.
template <class Cond>
bool waitFor(Cond cond, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace nodra::windows::clipboardtest

// Work that needs a single-threaded COM apartment (the shell's file icons,
// file dialogs, the reveal in the file manager) runs on the calling thread
// inside one: withSTA enters the apartment, runs the function and leaves.
//
// Errors: "windows: initialize COM apartment: windows: system call failed
// with HRESULT 0x80010106" when the thread cannot enter a single-threaded
// apartment (it is in the multithreaded one); the function then does not run.
//
// Threading: any thread; each call enters and leaves its own apartment, so
// calls on several threads do not interfere. On a thread already in a
// single-threaded apartment (the user-interface thread) the entry is counted
// and balanced, and the function runs in that apartment.
#pragma once

#include <windows.h>

#include <type_traits>

#include "support/errors.h"

namespace nodra::windows {

// CoInitializeEx for a single-threaded apartment; success (S_OK or S_FALSE)
// must be balanced by leaveSTA.
support::Status enterSTA();
void leaveSTA();

// Runs fn (answering a support::Status or support::Result) inside the
// apartment and answers what it answered, or the apartment's error.
template <class F>
auto withSTA(F&& fn) -> std::invoke_result_t<F&> {
  if (support::Status entered = enterSTA(); !entered) return support::Err(entered.error());
  struct leave {
    ~leave() { leaveSTA(); }
  } guard;
  return fn();
}

}  // namespace nodra::windows

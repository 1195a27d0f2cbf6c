// Clipboard change watching over clipboard format listeners.
#include "nodra/internal/platform/windows/clipboard_watch.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "nodra/internal/platform/windows/syscall.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

namespace {

// GetClipboardSequenceNumber is a WINAPI function returning DWORD, so its address is not a
// clipboardSequenceSource; this wrapper is.
uint32_t systemSequence() { return GetClipboardSequenceNumber(); }

// A notifier works on its own share, so replacing the callback on another thread cannot destroy
// the function while it runs.
std::atomic<std::shared_ptr<const std::function<void()>>> change_callback;
std::atomic<uint32_t> last_sequence{0};
std::atomic<clipboardSequenceSource> sequence_source{&systemSequence};

std::mutex listeners_mu;
std::set<HWND> listeners;  // guarded by listeners_mu

uint32_t currentSequence() { return sequence_source.load()(); }

}  // namespace

clipboardSequenceSource setClipboardSequenceSource(clipboardSequenceSource source) {
  return sequence_source.exchange(source ? source : &systemSequence);
}

bool clipboardListening(HWND window) {
  std::scoped_lock lock(listeners_mu);
  return listeners.contains(window);
}

support::Status OnClipboardChange(std::function<void()> callback) {
  if (!callback) {
    change_callback.store(nullptr);
    std::set<HWND> gone;
    {
      std::scoped_lock lock(listeners_mu);
      // The handles are moved out so that the system calls below run without the lock.
      gone.swap(listeners);
    }
    for (HWND h : gone) RemoveClipboardFormatListener(h);
    return support::Ok();
  }
  // Stored before the callback is published: with 7 stored here, a late notice of change 7 is
  // dropped and change 8 is reported.
  last_sequence.store(currentSequence());
  // Must precede the walk, since listenToClipboard does nothing while no callback is set.
  change_callback.store(std::make_shared<const std::function<void()>>(std::move(callback)));
  std::optional<support::Error> first;
  for (const std::shared_ptr<windowState>& s : allWindowStates()) {
    support::Status ok = listenToClipboard(s->window.load());
    if (!ok && !first) first = ok.error();
  }
  if (first) return support::Err(*first);
  return support::Ok();
}

support::Status listenToClipboard(HWND window) {
  if (!change_callback.load() || !window) return support::Ok();
  {
    std::scoped_lock lock(listeners_mu);
    // Inserting first claims the window, so a second caller does not register it again; a refusal
    // below undoes the claim and a later call can retry.
    if (!listeners.insert(window).second) return support::Ok();
  }
  if (AddClipboardFormatListener(window)) return support::Ok();
  DWORD code = GetLastError();
  {
    std::scoped_lock lock(listeners_mu);
    listeners.erase(window);
  }
  return support::Err(windowsCallError("listen for clipboard changes", code));
}

void forgetClipboardListener(HWND window) {
  bool was = false;
  {
    std::scoped_lock lock(listeners_mu);
    was = listeners.erase(window) > 0;
  }
  if (was) RemoveClipboardFormatListener(window);
}

void notifyClipboardChange() {
  std::shared_ptr<const std::function<void()>> callback = change_callback.load();
  if (!callback) return;
  if (uint32_t seq = currentSequence(); seq != 0) {
    // Two windows report change 8 after 7: the first exchange returns 7 and goes on, the second
    // returns 8 and stops.
    if (last_sequence.exchange(seq) == seq) return;
  }
  (*callback)();
}

}  // namespace nodra::windows

// The video registry: what the renderer and the video engines share.
//
// The renderer tells the registry the identifier (LUID) of the adapter it
// draws with, asks whether a shared texture was retired by its producer, and
// reports a texture it cannot open, which fails the engine that produces it
// and wakes that engine's window.
//
// Locking: the adapter identifier, the engine map and the retired set are
// guarded by one reader-writer lock (readers: IsSharedTextureRetired,
// ReportSharedTextureError; writers: SetRendererAdapterLUID and the
// registrations). An engine's fields are guarded by its own `mutex`, always
// taken after the registry's lock is released. Wake callbacks run outside
// both, so a callback may call back into the registry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "support/errors.h"

namespace nodra::media {

// The state of an engine that has failed for good.
inline constexpr uint8_t kStateFailed = 4;

// The part of a video engine the registry uses.
struct mediaEngine {
  std::mutex mutex;
  uint8_t state = 0;                     // kStateFailed: failed
  std::optional<support::Error> failure;
  bool closed = false;
  std::function<void()> wake;            // wakes the window showing the video

  // Calls `wake`, when set, outside the engine's mutex.
  void wakeWindow();
};

// The renderer's adapter identifier.
struct AdapterLUID {
  uint32_t low = 0;
  int32_t high = 0;
  bool known = false;
};

void SetRendererAdapterLUID(uint32_t low, int32_t high);
AdapterLUID RendererAdapterLUID();

// Whether the producer retired the texture; never for identifier 0.
bool IsSharedTextureRetired(uint64_t id);

// The renderer could not open the texture id: its engine, when one is
// registered and neither closed nor failed, fails with "video: renderer could
// not open shared texture: <err>" and its window is woken.
void ReportSharedTextureError(uint64_t id, const support::Error& err);

// For tests (there is no engine in this build that registers itself): maps a
// texture identifier to an engine, retires an identifier, and forgets every
// engine, retirement and the adapter identifier.
void RegisterEngineForTest(uint64_t id, std::shared_ptr<mediaEngine> engine);
void RetireSharedTextureForTest(uint64_t id);
void ResetRegistryForTest();

}  // namespace nodra::media

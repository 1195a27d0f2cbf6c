/*
 * Keeps one process-wide record of the renderer's adapter, the engines by texture identifier and
 * the retired identifiers. A failure report finds the engine under the registry's lock, marks it
 * failed under the engine's own mutex, then wakes its window with neither held. An engine that is
 * closed or already failed is left as it is.
 */
#include "nodra/internal/media/registry.h"

#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

namespace nodra::media {

namespace {

struct registry {
  std::shared_mutex mu;
  AdapterLUID adapter;
  std::unordered_map<uint64_t, std::shared_ptr<mediaEngine>> engines;
  std::unordered_set<uint64_t> retired;
};

registry& reg() {
  static registry* r = new registry();  // lives to the end of the process
  return *r;
}

}  // namespace

void mediaEngine::wakeWindow() {
  std::function<void()> w;
  {
    std::scoped_lock lock(mutex);
    // Copying the callback lets it run after the mutex is released; called under the lock, a
    // callback that locks this engine would deadlock.
    w = wake;
  }
  if (w) w();
}

void SetRendererAdapterLUID(uint32_t low, int32_t high) {
  registry& r = reg();
  std::unique_lock lock(r.mu);
  r.adapter = AdapterLUID{low, high, true};
}

AdapterLUID RendererAdapterLUID() {
  registry& r = reg();
  std::shared_lock lock(r.mu);
  return r.adapter;
}

bool IsSharedTextureRetired(uint64_t id) {
  if (id == 0) return false;
  registry& r = reg();
  std::shared_lock lock(r.mu);
  return r.retired.contains(id);
}

void ReportSharedTextureError(uint64_t id, const support::Error& err) {
  if (id == 0 || err.Message().empty()) return;
  std::shared_ptr<mediaEngine> engine;
  {
    registry& r = reg();
    std::shared_lock lock(r.mu);
    auto it = r.engines.find(id);
    if (it == r.engines.end()) return;
    // The copied pointer keeps the engine alive once the lock is gone, even if the map entry is
    // replaced or cleared meanwhile.
    engine = it->second;
  }
  if (!engine) return;
  {
    std::scoped_lock lock(engine->mutex);
    if (engine->closed || engine->state == kStateFailed) return;
    engine->state = kStateFailed;
    engine->failure = support::Wrap(err, "video: renderer could not open shared texture");
  }
  engine->wakeWindow();
}

void RegisterEngineForTest(uint64_t id, std::shared_ptr<mediaEngine> engine) {
  registry& r = reg();
  std::unique_lock lock(r.mu);
  r.engines[id] = std::move(engine);
}

void RetireSharedTextureForTest(uint64_t id) {
  registry& r = reg();
  std::unique_lock lock(r.mu);
  r.retired.insert(id);
}

void ResetRegistryForTest() {
  registry& r = reg();
  std::unique_lock lock(r.mu);
  r.adapter = AdapterLUID{};
  r.engines.clear();
  r.retired.clear();
}

}  // namespace nodra::media

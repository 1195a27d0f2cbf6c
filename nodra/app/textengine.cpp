/*
 * Keeps one provider and the result of its last call in a single locked slot. The first
 * theTextEngine call fills the result and later calls copy it, error or not, until
 * SetTextEngineProvider swaps the provider and clears it.
 */
#include "nodra/app/textengine.h"

#include <mutex>
#include <optional>

#include "nodra/app/errors.h"

namespace nodra::app {

namespace {
struct EngineSlot {
  std::mutex mu;
  TextEngineProvider provider;
  std::optional<support::Result<std::shared_ptr<gfx::TextEngine>>> made;
};
EngineSlot& slot() {
  // Not deleted, so a call during static destruction still finds a live mutex.
  static auto* s = new EngineSlot;
  return *s;
}
}  // namespace

TextEngineProvider SetTextEngineProvider(TextEngineProvider provider) {
  auto& s = slot();
  std::scoped_lock lock(s.mu);
  std::swap(s.provider, provider);
  s.made.reset();
  return provider;
}

support::Result<std::shared_ptr<gfx::TextEngine>> theTextEngine() {
  auto& s = slot();
  std::scoped_lock lock(s.mu);
  if (!s.made) {
    if (s.provider) {
      // Runs with the lock held, so a provider that calls back into either function would
      // deadlock.
      s.made = s.provider();
    } else {
      s.made = support::Result<std::shared_ptr<gfx::TextEngine>>(support::Err(kErrUnsupported));
    }
  }
  return *s.made;
}

}  // namespace nodra::app

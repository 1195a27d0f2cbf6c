// The cell metrics arithmetic and the monospace family registry.
#include "nodra/gfx/textengine.h"

#include <cmath>
#include <deque>
#include <mutex>
#include <span>

namespace nodra::gfx {

float MonoCellMetrics::CellHeight() const { return std::round(Line()); }

float MonoCellMetrics::CellBaseline() const {
  // The cast on the first term makes the whole sum run in double; ascent 10.5, descent 3.25 and
  // gap 1 give 14.75, and h is 15.
  const double line = static_cast<double>(Ascent) + Descent + LineGap;
  const double h = std::round(line);
  const double below = static_cast<double>(Descent) + static_cast<double>(LineGap) / 2;
  return static_cast<float>(h - std::round(below - (h - line) / 2));
}

namespace {

struct registry {
  std::mutex mu;
  std::deque<MonoFamily> entries;  // a deque: entries never move
};

registry& families() {
  // Built on first use, so a registration made while other globals are being constructed finds it
  // ready.
  static registry r;
  return r;
}

// The entry of face, or null.
const MonoFamily* entryOf(gfx::MonoFace face) {
  const auto n = static_cast<uint16_t>(face);
  if (n < 2) return nullptr;
  registry& r = families();
  std::scoped_lock lock(r.mu);
  if (n - 2u >= r.entries.size()) return nullptr;
  // Face 5 is entries[3]. The pointer stays good after the lock is released: push_back on a deque
  // keeps references to its elements valid, and no entry is changed or removed once added.
  return &r.entries[n - 2u];
}

}  // namespace

gfx::MonoFace RegisterMonoFamily(MonoFamily family) {
  registry& r = families();
  std::scoped_lock lock(r.mu);
  r.entries.push_back(std::move(family));
  // Read after the push and under the same lock, so the first entry gets 1 + 1 = 2, the inverse of
  // the n - 2 in entryOf.
  return static_cast<gfx::MonoFace>(r.entries.size() + 1);
}

bool MonoRegistered(gfx::MonoFace face) { return entryOf(face) != nullptr; }

std::string_view MonoFamilyName(gfx::MonoFace face) {
  const MonoFamily* e = entryOf(face);
  return e ? std::string_view(e->Name) : std::string_view();
}

bool MonoIsClassic(gfx::MonoFace face) {
  // Face 1 has no entry, so the lookup below would answer false for it.
  if (face == gfx::MonoFace::kClassic) return true;
  const MonoFamily* e = entryOf(face);
  return e != nullptr && e->Classic;
}

std::span<const std::string> MonoFallbacks(gfx::MonoFace face) {
  const MonoFamily* e = entryOf(face);
  return e ? std::span<const std::string>(e->Fallbacks) : std::span<const std::string>();
}

}  // namespace nodra::gfx

// Invalidator: how a page asks its window for a repaint. Implemented by the
// runtime's per-window invalidator; Invalidate may be called from any thread.
#pragma once

namespace nodra::window {

class Invalidator {
 public:
  virtual ~Invalidator() = default;
  virtual void Invalidate() = 0;
};

}  // namespace nodra::window

// For the accessibility tree's tests and benchmarks: an owner whose slots
// the caller keeps, numbered as a window numbers its providers (the root is
// 2, elements from 3).
//
// Threading: one thread.
#pragma once

#include <memory>
#include <vector>

#include "nodra/internal/platform/accessibility_tree.h"

namespace nodra::platform {

struct testSlots final : accessibilityCore::owner {
  accessibilitySlot* newSlotLocked(int64_t index) override {
    auto& s = slots.emplace_back(std::make_unique<accessibilitySlot>());
    s->Index = index;
    s->RuntimeID = ++next;
    return s.get();
  }
  std::vector<std::unique_ptr<accessibilitySlot>> slots;
  int32_t next = 2;
};

}  // namespace nodra::platform

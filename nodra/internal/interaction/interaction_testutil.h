// Test helper of the package's tests: the ID whose scope and name are both n.
#pragma once

#include <cstdint>

#include "nodra/gfx/identity.h"

namespace nodra::interaction {

inline gfx::ID Id(uint32_t n) { return gfx::ID{gfx::Scope{n}, gfx::Name{n}}; }

}  // namespace nodra::interaction

// Lookups the sync engine needs beyond the Store's own operations.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/store/store.h"
#include "support/errors.h"

namespace kavri::store {

// The ids of the rows of that content type whose stored content hash is
// `hash`, through the index on (content_type, content_hash); newest first.
support::Result<std::vector<int64_t>> IDsByTypeAndHash(Store& s, std::string_view content_type,
                                                       int64_t hash);

}  // namespace kavri::store

// Lookups the sync engine and the importers need beyond the Store's own operations.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/store/store.h"
#include "support/errors.h"

namespace kavri::store {

// The ids of the rows of that content type whose stored content hash is
// `hash`, through the index on (content_type, content_hash); newest first.
support::Result<std::vector<int64_t>> IDsByTypeAndHash(Store& s, std::string_view content_type,
                                                       int64_t hash);

// The history's texts as (content type, CalcTextHash of the content): a filter
// that tells for certain when no row holds a text, so an importer asks the
// store's FindByContent (which compares whole contents, an unindexed read of
// the history) only when a row may really hold it.
struct TextKeyHash {
  size_t operator()(const std::pair<std::string, int64_t>& k) const {
    return std::hash<std::string>()(k.first) ^ static_cast<size_t>(k.second);
  }
};
using TextSet = std::unordered_set<std::pair<std::string, int64_t>, TextKeyHash>;

// Reads the texts of the given content types into a TextSet.
support::Result<TextSet> LoadTextHashes(Store& s, std::initializer_list<std::string_view> types);

}  // namespace kavri::store

/*
 * Holds the current language as one atomic index, which Set moves and T uses to pick a column of
 * the key's row.
 */
#include "internal/i18n/i18n.h"

#include <atomic>

#include "internal/i18n/tables.h"

namespace kavri::i18n {

namespace {

// Index into kTexts: 0 zh, 1 en, 2 tw.
std::atomic<int> current{0};

// Must keep the order of kTexts: Set stores a position found here, and T applies it there.
constexpr Locale kLocales[] = {kZh, kEn, kTw};
constexpr std::string_view Row::*kTexts[] = {&Row::zh, &Row::en, &Row::tw};

}  // namespace

void Set(std::string_view locale) {
  for (int i = 0; i < 3; ++i) {
    if (locale == kLocales[i]) {
      current.store(i, std::memory_order_relaxed);
      return;
    }
  }
}

Locale Current() { return kLocales[current.load(std::memory_order_relaxed)]; }

std::string_view T(std::string_view key) {
  // Read once, so a concurrent Set cannot change the language in mid-lookup.
  const int locale = current.load(std::memory_order_relaxed);
  const Row* row = internal::Find(key);
  if (row == nullptr) return key;
  if (std::string_view text = row->*kTexts[locale]; !text.empty()) return text;
  if (!row->zh.empty()) return row->zh;
  return key;
}

std::span<const Row> Rows() { return internal::kRows; }

}  // namespace kavri::i18n

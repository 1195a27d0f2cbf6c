#include "nodra/internal/platform/menu.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <functional>
#include <string_view>

namespace nodra::platform {
namespace {

size_t CountRows(const std::vector<MenuItem>& items) {
  size_t n = items.size();
  for (const MenuItem& item : items) n += CountRows(item.Submenu);
  return n;
}

// Counts rows with the same parent and token. The parent's final key is part
// of a row's base key, so the base key alone names (parent, token). A slot
// holds the index of the first row with that base key, whose key is the base
// itself, and how many rows have had it so far. Open addressing in one block
// sized for every row; the block is kept per thread between numberings, so a
// menu opened again costs no allocation and no fresh pages for it.
class DuplicateCounter {
 public:
  explicit DuplicateCounter(size_t rows) : mask_(std::bit_ceil(rows * 2 + 2) - 1), slots_(Block()) {
    if (slots_.size() < mask_ + 1) slots_.resize(mask_ + 1);
    std::fill_n(slots_.begin(), mask_ + 1, Slot{});
  }

  uint32_t Count(const std::vector<MenuEntry>& entries, std::string_view base, uint32_t index) {
    size_t at = std::hash<std::string_view>{}(base) & mask_;
    for (;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.count == 0) {
        slot = {index, 1};
        return 1;
      }
      if (entries[slot.first].Key == base) return ++slot.count;
    }
  }

 private:
  struct Slot {
    uint32_t first = 0;
    uint32_t count = 0;
  };
  static std::vector<Slot>& Block() {
    thread_local std::vector<Slot> block;
    return block;
  }
  size_t mask_;
  std::vector<Slot>& slots_;
};

// Decimal digits of n, written at the end of out.
void AppendNumber(std::string& out, size_t n) {
  char digits[24];
  char* p = digits + sizeof digits;
  do {
    *--p = char('0' + n % 10);
    n /= 10;
  } while (n != 0);
  out.append(p, digits + sizeof digits);
}

// `out` is reserved for every row up front, so it never reallocates and the
// parent's key can be read in place while its children are appended. `base`
// is one scratch buffer for every row's key before its duplicate suffix.
void AppendRows(const std::vector<MenuItem>& items, std::string_view parent_key, std::vector<MenuEntry>& out,
                DuplicateCounter& counter, std::string& base) {
  for (const MenuItem& item : items) {
    const size_t index = out.size();
    MenuEntry& entry = out.emplace_back();
    entry.ID = int64_t(index) + 1;
    entry.Title = item.Title;
    const char kind = !item.ID.empty() ? 'i' : item.Separator ? 's' : 't';
    const std::string_view rest = kind == 'i' ? std::string_view(item.ID)
                                  : kind == 't' ? std::string_view(item.Title)
                                                : std::string_view();
    base.assign(parent_key);
    base.push_back('/');
    AppendNumber(base, rest.size() + 1);
    base.push_back(':');
    base.push_back(kind);
    base.append(rest);
    const uint32_t n = counter.Count(out, base, uint32_t(index));
    if (n == 1) {
      entry.Key = base;
    } else {
      base.push_back('#');
      AppendNumber(base, n);
      entry.Key = base;
    }
    if (item.Separator) {
      entry.Separator = true;
      continue;
    }
    entry.Disabled = item.Disabled;
    entry.Checked = item.Checked;
    entry.OnSelect = item.OnSelect;
    entry.Children = int64_t(item.Submenu.size());
    if (!item.Submenu.empty()) AppendRows(item.Submenu, entry.Key, out, counter, base);
  }
}

}  // namespace

std::vector<MenuEntry> NumberMenu(const std::vector<MenuItem>& items) {
  std::vector<MenuEntry> out;
  const size_t rows = CountRows(items);
  out.reserve(rows);
  DuplicateCounter counter(rows);
  std::string base;
  AppendRows(items, std::string_view(), out, counter, base);
  return out;
}

int64_t SubtreeSize(const std::vector<MenuEntry>& entries, int64_t index) {
  if (index < 0 || index >= int64_t(entries.size())) return 0;
  int64_t pending = entries[size_t(index)].Children;
  int64_t below = 0;
  for (size_t i = size_t(index) + 1; pending > 0 && i < entries.size(); ++i) {
    --pending;
    ++below;
    pending += entries[i].Children;
  }
  return below;
}

int64_t TopLevel(const std::vector<MenuEntry>& entries) {
  int64_t top = 0;
  for (int64_t i = 0; i < int64_t(entries.size()); i += 1 + SubtreeSize(entries, i)) ++top;
  return top;
}

void Select(const std::vector<MenuEntry>& entries, int64_t id) {
  if (id < 1 || id > int64_t(entries.size())) return;
  const MenuEntry& entry = entries[size_t(id) - 1];
  if (entry.Separator || entry.Disabled || entry.Children > 0 || !entry.OnSelect) return;
  entry.OnSelect();
}

}  // namespace nodra::platform

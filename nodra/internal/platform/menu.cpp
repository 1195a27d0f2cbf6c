#include "nodra/internal/platform/menu.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <functional>
#include <string_view>

namespace nodra::platform {
namespace {

// Slots of one sibling group's table: a power of two at least twice the
// group's size, so probes stay short.
size_t GroupSlots(size_t siblings) { return std::bit_ceil(siblings * 2); }

struct TreeSize {
  size_t rows = 0;
  size_t slots = 0;  // the most slots the open groups on one path hold at once
};

// Every row of the tree (separators' submenus included, for the reserve) and
// the deepest stack of sibling tables the numbering will hold.
TreeSize Measure(const std::vector<MenuItem>& items) {
  TreeSize size{items.size(), 0};
  size_t deepest = 0;
  for (const MenuItem& item : items) {
    const TreeSize below = Measure(item.Submenu);
    size.rows += below.rows;
    if (!item.Separator) deepest = std::max(deepest, below.slots);
  }
  size.slots = items.empty() ? 0 : GroupSlots(items.size()) + deepest;
  return size;
}

// Counts the siblings of one parent that share a token. Each group of
// siblings gets a small open-addressing table on one stack of slots, taken
// when the group starts and given back when it ends; a slot holds the index
// of the first row with that token (whose key ends in the token itself) and
// how many rows have had it so far. The block is kept per thread between
// numberings, so a menu opened again costs no allocation for it.
class DuplicateCounter {
 public:
  explicit DuplicateCounter(size_t slots) : slots_(Block()) {
    if (slots_.size() < slots) slots_.resize(slots);
  }

  // A table for a group of `siblings` rows; returns its start for Count.
  size_t Open(size_t siblings) {
    const size_t at = top_, n = GroupSlots(siblings);
    std::fill_n(slots_.begin() + ptrdiff_t(at), n, Slot{});
    top_ += n;
    return at;
  }
  void Close(size_t siblings) { top_ -= GroupSlots(siblings); }

  // The occurrence number (1 for the first) of this token in the group whose
  // table starts at `table`; the keys of the group's rows end in their
  // tokens after `prefix` bytes.
  uint32_t Count(size_t table, size_t siblings, const std::vector<MenuEntry>& entries, std::string_view token,
                 size_t prefix, uint32_t index) {
    const size_t mask = GroupSlots(siblings) - 1;
    size_t at = std::hash<std::string_view>{}(token) & mask;
    for (;; at = (at + 1) & mask) {
      Slot& slot = slots_[table + at];
      if (slot.count == 0) {
        slot = {index, 1};
        return 1;
      }
      if (std::string_view(entries[slot.first].Key).substr(prefix) == token) return ++slot.count;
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
  std::vector<Slot>& slots_;
  size_t top_ = 0;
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
  if (items.empty()) return;
  const size_t table = counter.Open(items.size());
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
    const uint32_t n = counter.Count(table, items.size(), out, std::string_view(base).substr(parent_key.size()),
                                     parent_key.size(), uint32_t(index));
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
  counter.Close(items.size());
}

}  // namespace

std::vector<MenuEntry> NumberMenu(const std::vector<MenuItem>& items) {
  std::vector<MenuEntry> out;
  const TreeSize size = Measure(items);
  out.reserve(size.rows);
  DuplicateCounter counter(size.slots);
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

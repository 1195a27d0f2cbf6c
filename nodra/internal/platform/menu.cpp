#include "nodra/internal/platform/menu.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace nodra::platform {
namespace {

// Slots of one sibling group's table: a power of two at least twice the
// group's size, so probes stay short.
size_t GroupSlots(size_t siblings) { return std::bit_ceil(siblings * 2); }

struct TreeSize {
  size_t rows = 0;
  size_t slots = 0;      // the most slots the open groups on one path hold at once
  size_t key_bytes = 0;  // room for every listed row's key
};

size_t Digits(size_t n) {
  size_t d = 1;
  for (; n >= 10; n /= 10) ++d;
  return d;
}

std::string_view TokenText(const MenuItem& item) {
  if (!item.ID.empty()) return item.ID;
  if (item.Separator) return {};
  return item.Title;
}

// Adds to `size` every row of the tree (separators' submenus included, for
// the reserve) and room for the keys of the listed rows under a parent key of
// `parent_key` bytes (each counted with the longest suffix its group could
// give it); returns the deepest stack of sibling tables the numbering will
// hold for these rows.
size_t Measure(const std::vector<MenuItem>& items, size_t parent_key, bool listed, TreeSize& size) {
  if (items.empty()) return 0;
  size.rows += items.size();
  const size_t suffix = items.size() > 1 ? 1 + Digits(items.size()) : 0;
  size_t deepest = 0;
  for (const MenuItem& item : items) {
    size_t key = 0;
    if (listed) {
      const size_t rest = TokenText(item).size();
      key = parent_key + 1 + Digits(rest + 1) + 2 + rest + suffix;
      size.key_bytes += key;
    }
    if (!item.Submenu.empty()) {
      const size_t below = Measure(item.Submenu, key, listed && !item.Separator, size);
      if (!item.Separator) deepest = std::max(deepest, below);
    }
  }
  return GroupSlots(items.size()) + deepest;
}

// A row's token, the part of its key after the parent's: the kind ('i' for
// an ID, 's' for a separator, 't' for a title) and the text that follows it,
// which views the row's own strings.
struct Token {
  char kind;
  std::string_view rest;
};

Token TokenOf(const MenuItem& item) {
  return {!item.ID.empty() ? 'i' : item.Separator ? 's' : 't', TokenText(item)};
}

bool operator==(const Token& a, const Token& b) { return a.kind == b.kind && a.rest == b.rest; }

uint64_t Load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

uint64_t Load4(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A hash of every byte of the token, eight at a time (the tail read as the
// last eight bytes; a shorter text as its first and last four bytes, or its
// first, middle and last byte, which cover it), one multiply a word; a table
// takes its slot from the top bits, which every input bit reaches. Tokens are
// short, and a general string hash cost more than the rest of a row's work.
uint64_t HashToken(const Token& t) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const char* p = t.rest.data();
  size_t n = t.rest.size();
  uint64_t h = ((uint64_t(uint8_t(t.kind)) << 56) ^ n) * kMul;
  if (n >= 8) {
    const uint64_t last = Load8(p + n - 8);
    for (; n > 8; n -= 8, p += 8) h = (h ^ Load8(p)) * kMul;
    return (h ^ last) * kMul;
  }
  uint64_t v = 0;
  if (n >= 4) {
    v = Load4(p) | Load4(p + n - 4) << 32;
  } else if (n > 0) {
    v = uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[n / 2])) << 8 | uint64_t(uint8_t(p[n - 1])) << 16;
  }
  return (h ^ v) * kMul;
}

// Counts the siblings of one parent that share a token. Each group of
// siblings gets a small open-addressing table on one stack of slots, taken
// when the group starts and given back when it ends; a slot holds the index
// (in the group) of the first row with that token, how many rows have had it
// so far, and the stamp of the table that filled it. The block is kept per
// thread between numberings, so a menu opened again costs no allocation for
// it.
class DuplicateCounter {
 public:
  explicit DuplicateCounter(size_t slots) : block_(Block()) {
    if (block_.slots.size() < slots) block_.slots.resize(slots);
  }

  // A table for a group of `siblings` rows. Its slots are empty when their
  // stamp is not the table's: a new stamp for each table (64 bits: never
  // used twice) spares clearing it.
  struct Table {
    size_t start;
    uint32_t shift;  // 64 - log2(slots)
    uint64_t stamp;
  };
  Table Open(size_t siblings) {
    const size_t n = GroupSlots(siblings);
    const Table table{top_, uint32_t(64 - std::countr_zero(n)), ++block_.stamp};
    top_ += n;
    return table;
  }
  void Close(size_t siblings) { top_ -= GroupSlots(siblings); }

  // The occurrence number (1 for the first) of the token of row `index` of
  // `group`, whose table this is.
  uint32_t Count(const Table& table, const std::vector<MenuItem>& group, uint32_t index, const Token& token) {
    const size_t mask = (size_t(1) << (64 - table.shift)) - 1;
    for (size_t at = HashToken(token) >> table.shift;; at = (at + 1) & mask) {
      Slot& slot = block_.slots[table.start + at];
      if (slot.stamp != table.stamp) {
        slot = {index, 1, table.stamp};
        return 1;
      }
      if (TokenOf(group[slot.first]) == token) return ++slot.count;
    }
  }

 private:
  struct Slot {
    uint32_t first = 0;
    uint32_t count = 0;
    uint64_t stamp = 0;
  };
  struct ThreadBlock {
    std::vector<Slot> slots;
    uint64_t stamp = 0;
  };
  static ThreadBlock& Block() {
    thread_local ThreadBlock block;
    return block;
  }
  ThreadBlock& block_;
  size_t top_ = 0;
};

// Copies n bytes; keys and tokens are mostly short, and a call of the
// library's copy for each cost as much as the rest of writing the key.
void CopyBytes(char* out, const char* in, size_t n) {
  if (n > 32) {
    std::memcpy(out, in, n);
  } else if (n > 16) {
    char head[16], tail[16];
    std::memcpy(head, in, 16);
    std::memcpy(tail, in + n - 16, 16);
    std::memcpy(out, head, 16);
    std::memcpy(out + n - 16, tail, 16);
  } else if (n >= 8) {
    const uint64_t head = Load8(in), tail = Load8(in + n - 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + n - 8, &tail, 8);
  } else if (n >= 4) {
    const uint32_t head = uint32_t(Load4(in)), tail = uint32_t(Load4(in + n - 4));
    std::memcpy(out, &head, 4);
    std::memcpy(out + n - 4, &tail, 4);
  } else if (n > 0) {
    out[0] = in[0];
    out[n / 2] = in[n / 2];
    out[n - 1] = in[n - 1];
  }
}

// Writes the decimal digits of n so that they end just before `end`;
// returns where they start.
char* PutNumber(char* end, size_t n) {
  do {
    *--end = char('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return end;
}

// Writes a row's key at `out` (room for it was measured): the parent's key,
// "/", the token's length, ":", the token and, for the n-th (n >= 2) sibling
// with that token, "#n". Returns the key, which views `out`.
std::string_view WriteKey(char* out, std::string_view parent, const Token& token, uint32_t n) {
  const size_t length = token.rest.size() + 1;
  char* p = out;
  CopyBytes(p, parent.data(), parent.size());
  p += parent.size();
  *p++ = '/';
  p += Digits(length);
  PutNumber(p, length);
  *p++ = ':';
  *p++ = token.kind;
  CopyBytes(p, token.rest.data(), token.rest.size());
  p += token.rest.size();
  if (n > 1) {
    *p++ = '#';
    p += Digits(n);
    PutNumber(p, n);
  }
  return {out, size_t(p - out)};
}

// `out` is reserved for every row up front, so it never reallocates; the keys
// go one after another into the key text at `text`, and a parent's key is
// read there while its children's are written after it.
void AppendRows(const std::vector<MenuItem>& items, std::string_view parent_key, std::vector<MenuEntry>& out,
                DuplicateCounter& counter, char*& text) {
  if (items.empty()) return;
  const DuplicateCounter::Table table = counter.Open(items.size());
  for (uint32_t index = 0; index < items.size(); ++index) {
    const MenuItem& item = items[index];
    const Token token = TokenOf(item);
    const std::string_view key = WriteKey(text, parent_key, token, counter.Count(table, items, index, token));
    text += key.size();
    const int64_t id = int64_t(out.size()) + 1;
    // Made in place, field by field, rather than cleared and then filled.
    if (item.Separator) {
      out.emplace_back(id, key, item.Title, true, false, false, 0, nullptr);
      continue;
    }
    out.emplace_back(id, key, item.Title, false, item.Disabled, item.Checked, int64_t(item.Submenu.size()),
                     item.OnSelect);
    if (!item.Submenu.empty()) AppendRows(item.Submenu, key, out, counter, text);
  }
  counter.Close(items.size());
}

}  // namespace

MenuList NumberMenu(const std::vector<MenuItem>& items) {
  MenuList list;
  TreeSize size;
  size.slots = Measure(items, 0, true, size);
  list.Entries.reserve(size.rows);
  if (size.key_bytes > 0) list.KeyText = std::make_unique_for_overwrite<char[]>(size.key_bytes);
  DuplicateCounter counter(size.slots);
  char* text = list.KeyText.get();
  AppendRows(items, std::string_view(), list.Entries, counter, text);
  return list;
}

int64_t SubtreeSize(std::span<const MenuEntry> entries, int64_t index) {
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

int64_t TopLevel(std::span<const MenuEntry> entries) {
  int64_t top = 0;
  for (int64_t i = 0; i < int64_t(entries.size()); i += 1 + SubtreeSize(entries, i)) ++top;
  return top;
}

void Select(std::span<const MenuEntry> entries, int64_t id) {
  if (id < 1 || id > int64_t(entries.size())) return;
  const MenuEntry& entry = entries[size_t(id) - 1];
  if (entry.Separator || entry.Disabled || entry.Children > 0 || !entry.OnSelect) return;
  entry.OnSelect();
}

}  // namespace nodra::platform

// The tray menu's tree flattened into the list that native menus are built
// from: every row gets a stable key and a command identifier (its 1-based
// position in the list), and a chosen identifier is mapped back to its row.
//
// The list is the tree in pre-order: a row is followed by its first child and
// that child's whole subtree, then its second child, and so on.
//
// A row's key is its parent's key (empty at the top), then "/", the token's
// length in bytes, ":" and the token: "i" + ID when the row has an ID, else
// "s" for a separator, else "t" + title. The n-th sibling (n >= 2) with the
// same token gets "#n" appended. Separators keep key and title but lose their
// flags, children and callback; their submenus are not listed.
//
// Keys view the key text of the list that NumberMenu made (one block for all
// of them, so a row costs no allocation of its own): a key is valid while
// that list lives, and moving the list keeps it valid.
//
// Threading: pure functions; any thread. Select runs the callback on the
// caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/internal/platform/platform.h"

namespace nodra::platform {

struct MenuEntry {
  int64_t ID = 0;
  std::string_view Key;  // in the list's key text
  std::string Title;
  bool Separator = false;
  bool Disabled = false;
  bool Checked = false;
  int64_t Children = 0;  // direct children, listed right after the row
  std::function<void()> OnSelect;
};

// The numbered rows and the text their keys view. Move-only: a copy of the
// rows alone still views this list's key text.
struct MenuList {
  std::vector<MenuEntry> Entries;
  std::unique_ptr<char[]> KeyText;
};

// The tree in pre-order with keys and identifiers 1, 2, 3, ...
MenuList NumberMenu(const std::vector<MenuItem>& items);

// The number of rows below the row at index (0-based), at every depth; 0 for
// an index outside the list.
int64_t SubtreeSize(std::span<const MenuEntry> entries, int64_t index);

// The number of top-level rows.
int64_t TopLevel(std::span<const MenuEntry> entries);

// Runs OnSelect of the row with this identifier when the identifier is in
// 1 .. entries.size() and the row is a plain enabled leaf with a callback;
// otherwise does nothing (0 is the dismissed menu).
void Select(std::span<const MenuEntry> entries, int64_t id);

}  // namespace nodra::platform

// The native popup menus: the tray item's menu built from its tree of rows,
// and the text field's Cut / Copy / Paste / Select All menu. Both run modally
// in return-command mode, so the chosen row is known when the call returns.
#include <string>

#include "nodra/internal/platform/windows/status.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "support/utf.h"

namespace nodra::windows {

// A menu reads a single & as the mark of an access key, so each is doubled: "Cut & Paste" becomes
// "Cut && Paste". NULs are dropped because AppendMenuW stops at the first one. Neither byte occurs
// inside a multi-byte UTF-8 sequence, so going byte by byte splits no character.
std::wstring menuTitle(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text) {
    if (c == '\0') continue;
    if (c == '&') cleaned.push_back('&');
    cleaned.push_back(c);
  }
  std::u16string units = support::Utf8ToUtf16(cleaned);
  return std::wstring(units.begin(), units.end());
}

// Rows lie flat, each parent directly before its subtree, and count covers this level only. The
// recursion shares cursor: for A with two children, then B and C, then D, a count of 2 takes A,
// lets the inner call consume B and C, and goes on with D.
void buildMenu(HMENU menu, std::span<const platform::MenuEntry> entries, size_t& cursor, int64_t count) {
  for (int64_t i = 0; i < count && cursor < entries.size(); ++i) {
    const platform::MenuEntry& row = entries[cursor++];
    if (row.Separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING;
    if (row.Disabled) flags |= MF_GRAYED;
    if (row.Checked) flags |= MF_CHECKED;
    const std::wstring text = menuTitle(row.Title);
    if (row.Children == 0) {
      AppendMenuW(menu, flags, UINT_PTR(row.ID), text.c_str());
      continue;
    }
    // cursor is already past this row, hence the - 1 below for its index.
    HMENU sub = CreatePopupMenu();
    if (!sub) {
      // Skip the rows the submenu would have held.
      cursor += size_t(platform::SubtreeSize(entries, int64_t(cursor) - 1));
      continue;
    }
    buildMenu(sub, entries, cursor, row.Children);
    // Once attached, the submenu belongs to its parent and goes with the parent's DestroyMenu.
    AppendMenuW(menu, flags | MF_POPUP, UINT_PTR(sub), text.c_str());
  }
}

void allowDarkMenus() {
  static std::once_flag once;
  std::call_once(once, [] {
    using AllowFunc = int(WINAPI*)(int);
    using FlushFunc = void(WINAPI*)();
    SystemDLL& uxtheme = systemDLL(L"uxtheme.dll");
    // Looked up by ordinal, not by name; if either is absent, neither is called.
    auto allow = uxtheme.FindAs<AllowFunc>(MAKEINTRESOURCEA(135));
    auto flush = uxtheme.FindAs<FlushFunc>(MAKEINTRESOURCEA(136));
    if (!allow || !flush) return;
    allow(1);
    flush();
  });
}

void statusItem::popMenu(HWND w, const platform::ScreenRect& at) {
  if (!menu) return;
  const platform::MenuList list = platform::NumberMenu(menu());
  const std::vector<platform::MenuEntry>& entries = list.Entries;
  if (entries.empty()) return;
  allowDarkMenus();
  HMENU popup = CreatePopupMenu();
  if (!popup) return;
  size_t cursor = 0;
  buildMenu(popup, entries, cursor, platform::TopLevel(entries));
  // Without the foreground window a click outside would not close the menu; the WM_NULL posted
  // afterwards completes that workaround.
  SetForegroundWindow(w);
  const UINT flags = TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | TPM_NONOTIFY | TPM_RETURNCMD;  // 0x1A2
  const int chosen =
      int(TrackPopupMenuEx(popup, flags, int(at.X + at.Width / 2), int(at.Y), w, nullptr));
  PostMessageW(w, WM_NULL, 0, 0);
  // chosen is 0 when the menu was dismissed, and otherwise an ID from this same numbered list.
  platform::Select(entries, chosen);
  DestroyMenu(popup);
}

// Returns the chosen command, or 0 for none; 0 marks separators, so no selectable row uses it.
uint8_t popTextMenu(HWND w, const std::vector<platform::TextMenuItem>& items, int x, int y) {
  if (items.empty()) return 0;
  allowDarkMenus();
  HMENU popup = CreatePopupMenu();
  if (!popup) return 0;
  for (const platform::TextMenuItem& item : items) {
    const uint8_t command = uint8_t(item.Command);
    if (command == 0) {
      AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    // The tab puts the shortcut in the menu's right-hand column; it is only text here.
    const char* accelerator = command == 1   ? "\tCtrl+X"
                              : command == 2 ? "\tCtrl+C"
                              : command == 3 ? "\tCtrl+V"
                              : command == 4 ? "\tCtrl+A"
                                             : "";
    const std::wstring text = menuTitle(item.Title + accelerator);
    AppendMenuW(popup, MF_STRING | (item.Disabled ? MF_GRAYED : 0), command, text.c_str());
  }
  SetForegroundWindow(w);
  const UINT flags = TPM_RIGHTBUTTON | TPM_NONOTIFY | TPM_RETURNCMD;  // 0x182
  // With TPM_RETURNCMD this BOOL carries the row's ID, not just true or false.
  const BOOL chosen = TrackPopupMenuEx(popup, flags, x, y, w, nullptr);
  PostMessageW(w, WM_NULL, 0, 0);
  DestroyMenu(popup);
  return uint8_t(chosen & 0xFF);
}

void windowState::showTextMenu(HWND hwnd, int x, int y) {
  if (!config.TakeTextMenu) return;
  // The local request keeps Items and Perform alive through the modal menu.
  std::optional<platform::TextMenuRequest> request = config.TakeTextMenu();
  if (!request || !request->Perform) return;
  ReleaseCapture();
  const uint8_t command = popTextMenu(hwnd, request->Items, x, y);
  if (command == 0) return;
  (void)frameWithTextAndCancel(request->Perform(platform::TextMenuCommand(command)), false,
                               &cancelComposition);
}

}  // namespace nodra::windows

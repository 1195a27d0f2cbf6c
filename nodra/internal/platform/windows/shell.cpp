/*
 * Turns UTF-8 requests into calls on the Windows shell, the cursor functions and two user
 * settings, and reports failures as Status or Result. Revealing a path splits it with the
 * volume-aware pathDirectory, then builds item lists and opens the folder inside one apartment.
 * Setting a cursor first resolves the shape to a handle, stores it in the current window's record
 * and then posts a message, so the window's thread finds the new cursor when the message arrives.
 * The two settings readers have no error path: a missing function or failed read gives the default
 * answer.
 */
#include "nodra/internal/platform/windows/shell.h"

#include <array>
#include <memory>
#include <vector>

#include "nodra/internal/platform/windows/cursors.h"
#include "nodra/internal/platform/windows/sta.h"
#include "nodra/internal/platform/windows/system.h"
#include "nodra/internal/platform/windows/utf16.h"
#include "nodra/internal/platform/windows/window.h"
#include "support/format.h"

namespace nodra::windows {

namespace procs {
Procedure<OpenFolderFunc> SHOpenFolderAndSelectItems{L"shell32.dll", "SHOpenFolderAndSelectItems"};
Procedure<ItemFromPathFunc> ILCreateFromPathW{L"shell32.dll", "ILCreateFromPathW"};
Procedure<RegGetValueFunc> RegGetValueW{L"advapi32.dll", "RegGetValueW"};
Procedure<ShellExecuteFunc> ShellExecuteW{L"shell32.dll", "ShellExecuteW"};
}  // namespace procs

namespace {

// Item lists come from the shell's allocator and must go back through ILFree; unique_ptr skips the
// call for a null list.
struct shellItemListFree {
  void operator()(ITEMIDLIST* list) const { ILFree(list); }
};
using shellItemList = std::unique_ptr<ITEMIDLIST, shellItemListFree>;

bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

// The length of the volume a path starts with: "C:", "\\server\share",
// "\\?\C:" or "\\?\UNC\server\share" (and the same after "\\.\"); 0 for
// none.
size_t volumeLength(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':') return 2;
  // Exactly two leading separators are wanted; a third one in a row means no server name follows,
  // so there is no volume.
  if (p.size() < 3 || !isPathSeparator(p[0]) || !isPathSeparator(p[1]) || isPathSeparator(p[2]))
    return 0;
  // The elements after the two leading separators that belong to the volume.
  size_t i = 2;
  int elements = 2;
  // After a "\\?\" or "\\.\" prefix the volume is a single element, such as "C:", starting at
  // index 4.
  if ((p[2] == '?' || p[2] == '.') && p.size() > 3 && isPathSeparator(p[3])) {
    i = 4;
    elements = 1;
    const std::string_view rest = p.substr(4);
    // UNC must be a whole element: "\\?\UNC\srv\share" takes three elements (UNC, server, share),
    // while "\\?\UNCX\a" keeps one.
    if (rest.size() >= 3 && (rest[0] == 'U' || rest[0] == 'u') &&
        (rest[1] == 'N' || rest[1] == 'n') && (rest[2] == 'C' || rest[2] == 'c') &&
        (rest.size() == 3 || isPathSeparator(rest[3]))) {
      elements = 3;
    }
  }
  // For "\\srv\share\f.txt" the first round stops at 5 and steps to 6, the second stops at 11, so
  // the volume is 11 characters long and leaves out the separator after it.
  for (int e = 0; e < elements && i <= p.size(); ++e) {
    while (i < p.size() && !isPathSeparator(p[i])) ++i;
    if (e + 1 < elements) ++i;
  }
  // A path that ends early can push i one past the end: "\\srv" is 5 characters but leaves i at 6.
  return std::min(i, p.size());
}

// The cursors of shapes 0 to 9.
constexpr std::array<WORD, 10> kStandardCursors = {
    0x7F00,  // IDC_ARROW
    0x7F01,  // IDC_IBEAM
    0x7F89,  // IDC_HAND
    0x7F03,  // IDC_CROSS
    0x7F02,  // IDC_WAIT
    0x7F84,  // IDC_SIZEWE
    0x7F85,  // IDC_SIZENS
    0x7F82,  // IDC_SIZENWSE
    0x7F83,  // IDC_SIZENESW
    0x7F88,  // IDC_NO
};

// MessageBeep's type of sounds 0 to 4.
constexpr std::array<UINT, 5> kSoundTypes = {MB_OK, MB_ICONINFORMATION, MB_ICONWARNING,
                                             MB_ICONERROR, MB_ICONQUESTION};

// These two continue the numbering after the table's 0 to 9, so they have to be handled before any
// check against the table's size.
constexpr uint8_t kGrabbingShape = 10;
constexpr uint8_t kHiddenShape = 11;

// The record of the window that last received a message while it still
// exists, so that another thread may use it.
std::shared_ptr<windowState> currentWindowState() {
  // The raw pointer is only compared with the live records and not dereferenced, since its window
  // may be gone by now.
  windowState* current = currentWindow.load();
  if (!current) return nullptr;
  for (std::shared_ptr<windowState>& s : allWindowStates()) {
    if (s.get() == current) return std::move(s);
  }
  return nullptr;
}

}  // namespace

support::Status OpenURL(std::string_view target) {
  ASSIGN_OR_RETURN(std::wstring wide, utf16z(target));
  // The HINSTANCE returned here is not a module handle but a number, where values above 32 mean
  // success.
  const auto code = reinterpret_cast<INT_PTR>(procs::ShellExecuteW.Get()(
      activeOwnerWindow(), L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (code <= 32) {
    return support::Err(windowsCallError(fmt::format("open external URL (code {})", code)));
  }
  return support::Ok();
}

std::string pathDirectory(std::string_view path) {
  const size_t volume = volumeLength(path);
  const size_t last = path.find_last_of("\\/");
  // A last separator inside the volume means there is nothing below the root: in "\\srv\share" it
  // is at 5, before the volume's end at 11. A path without separators also comes back whole.
  if (last == std::string_view::npos || last < volume) return std::string(path);
  // Repeated separators collapse, so "C:\a\\b" gives "C:\a". For "C:\a.txt" end stops at the
  // volume's 2 and becomes 3, which gives "C:\".
  size_t end = last;
  while (end > volume && isPathSeparator(path[end - 1])) --end;
  // The root keeps its separator.
  if (end == volume) end = last + 1;
  return std::string(path.substr(0, end));
}

support::Status RevealPath(std::string_view path) {
  ASSIGN_OR_RETURN(std::wstring wide, utf16z(path));
  const std::string directory = pathDirectory(path);
  ASSIGN_OR_RETURN(std::wstring wide_directory, utf16z(directory));
  // Both texts are converted before this point, so a bad one fails without entering the apartment.
  // The item lists are freed when the lambda returns, still inside it.
  return withSTA([&]() -> support::Status {
    const procs::OpenFolderFunc open_folder = procs::SHOpenFolderAndSelectItems.Get();
    const procs::ItemFromPathFunc item_from_path = procs::ILCreateFromPathW.Get();
    shellItemList item(item_from_path(wide.c_str()));
    if (!item) return support::Err(windowsCallError("find item to reveal"));
    // Only a volume root is its own directory here, so there is no child to name and the count is
    // zero.
    if (directory == path) {
      RETURN_IF_ERROR(hresult(open_folder(item.get(), 0, nullptr, 0)), "windows: reveal volume");
      return support::Ok();
    }
    shellItemList folder(item_from_path(wide_directory.c_str()));
    if (!folder) return support::Err(windowsCallError("find containing folder"));
    // The child points into item's memory and is not freed on its own; item has to stay alive
    // until open_folder returns.
    PCUITEMID_CHILD child = ILFindLastID(item.get());
    if (!child) {
      return support::Err(
          support::Errorf("windows: no item to select in {}", support::Quote(directory)));
    }
    RETURN_IF_ERROR(hresult(open_folder(folder.get(), 1, &child, 0)), "windows: reveal item");
    return support::Ok();
  });
}

support::Status PlaySystemSound(uint8_t sound) {
  if (sound >= kSoundTypes.size()) {
    return support::Err(support::Errorf("windows: invalid system sound {}", sound));
  }
  // Clearing the thread's last error keeps an older, unrelated code out of the message if the call
  // fails without setting one.
  SetLastError(0);
  if (!messageBeep(kSoundTypes[sound])) {
    return support::Err(windowsCallError("play system sound", GetLastError()));
  }
  return support::Ok();
}

support::Result<HCURSOR> cursorHandle(uint8_t shape) {
  if (shape == kHiddenShape) return hiddenCursor();
  if (shape == kGrabbingShape) {
    // The drawn closed hand, kept by its cache until closeAll.
    ASSIGN_OR_RETURN(sharedCursor hand, grabbingCursorHandle());
    return hand.get();
  }
  if (shape >= kStandardCursors.size()) {
    return support::Err(support::Errorf("windows: invalid cursor {}", shape));
  }
  SetLastError(0);
  HCURSOR cursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(kStandardCursors[shape]));
  if (!cursor) return support::Err(windowsCallError("load cursor", GetLastError()));
  return cursor;
}

support::Status SetCursorShape(uint8_t shape) {
  // The window holds a share of the closed hand, so a closeAll that lets
  // the cache's share go cannot destroy the cursor the window still shows;
  // the system's cursors and the hidden one live for the whole run.
  sharedCursor cursor;
  if (shape == kGrabbingShape) {
    ASSIGN_OR_RETURN(cursor, grabbingCursorHandle());
  } else {
    ASSIGN_OR_RETURN(HCURSOR handle, cursorHandle(shape));
    cursor = systemCursor(handle);
  }
  // The window is looked up only after the shape was resolved, so an invalid shape is reported as
  // such even when no window is running.
  const std::shared_ptr<windowState> s = currentWindowState();
  HWND hwnd = s ? s->window.load() : nullptr;
  if (!hwnd) return support::Err("windows: cursor requires a running window");
  // Stored before the message is posted, because the message carries no cursor itself.
  s->cursor.store(cursor);
  SetLastError(0);
  if (!PostMessageW(hwnd, wmAppSetCursor, 0, 0)) {
    return support::Err(windowsCallError("apply cursor", GetLastError()));
  }
  return support::Ok();
}

bool ReduceMotion() {
  const procs::SystemParametersFunc get = procs::SystemParametersInfoW.Find();
  if (!get) return false;
  BOOL animations = TRUE;
  // A failed query gives false, the same answer as animations being on.
  return get(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0) && !animations;
}

darkAppearance DarkAppearance() {
  const procs::RegGetValueFunc get = procs::RegGetValueW.Find();
  if (!get) return {};
  DWORD light = 1;
  DWORD size = sizeof(light);
  // The type filter makes a value of any other type fail, so a text "0" counts as unread and not
  // as dark.
  if (get(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme, RRF_RT_REG_DWORD, nullptr, &light,
          &size) != ERROR_SUCCESS) {
    return {};
  }
  return {.dark = light == 0, .read = true};
}

}  // namespace nodra::windows

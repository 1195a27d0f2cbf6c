// The small shell services: opening an address or a file with its default
// handler, revealing a path in the file manager, the system sounds, the
// standard cursors of the current window, and two user settings (reduced
// motion, the apps' dark theme).
//
// The runtime checks every argument first (addresses, absolute existing
// paths, sound numbers); these functions refuse only what reaches them out
// of range: "windows: invalid system sound %d" (5 and above), "windows:
// invalid cursor %d" (any shape but 0 to 11).
//
// Errors: "windows: open external URL (code 2) failed" (ShellExecuteW's
// answer of 32 or less), "windows: find item to reveal failed", "windows:
// find containing folder failed", "windows: reveal volume: <HRESULT error>",
// "windows: reveal item: <HRESULT error>", "windows: cursor requires a
// running window", and the failed calls as "windows: <step> failed" or
// "windows: <step>: <system message>" (steps "play system sound", "load
// cursor", "apply cursor", "create hidden cursor"). A text holding a NUL is
// kErrTextHoldsNul ("invalid argument"). The settings readers never fail.
//
// Threading: any thread. RevealPath runs inside a single-threaded COM
// apartment on the calling thread; SetCursorShape stores the handle
// atomically in the current window's record and posts wmAppSetCursor, which
// the window's own thread applies. The standard cursors are shared system
// cursors, never destroyed; the hidden one is made once per process.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "nodra/internal/platform/windows/syscall.h"
#include "support/errors.h"

namespace nodra::windows {

namespace procs {
using OpenFolderFunc = HRESULT(WINAPI*)(PCIDLIST_ABSOLUTE, UINT, PCUITEMID_CHILD_ARRAY, DWORD);
using ItemFromPathFunc = PIDLIST_ABSOLUTE(WINAPI*)(const wchar_t*);
using RegGetValueFunc = LSTATUS(WINAPI*)(HKEY, const wchar_t*, const wchar_t*, DWORD, DWORD*, void*,
                                         DWORD*);
// The reveal itself and the lookup of its items; the tests replace them to
// see what the reveal is handed and to lose a folder.
extern Procedure<OpenFolderFunc> SHOpenFolderAndSelectItems;  // shell32
extern Procedure<ItemFromPathFunc> ILCreateFromPathW;         // shell32
extern Procedure<RegGetValueFunc> RegGetValueW;               // advapi32, probed
using ShellExecuteFunc = HINSTANCE(WINAPI*)(HWND, const wchar_t*, const wchar_t*, const wchar_t*,
                                            const wchar_t*, INT);
// The opening of addresses; the web page tests replace it to see what is
// opened.
extern Procedure<ShellExecuteFunc> ShellExecuteW;  // shell32
}  // namespace procs

// Runs the shell's "open" verb on an address or a path (shown normally,
// owned by the current window).
support::Status OpenURL(std::string_view target);

// Opens the folder that holds the cleaned absolute path with the item
// selected; a volume root is opened itself.
support::Status RevealPath(std::string_view path);

// The folder of a cleaned absolute path: everything before its last
// separator, keeping the separator of a volume's root ("C:\a" gives "C:\");
// a volume root gives itself.
std::string pathDirectory(std::string_view path);

// MessageBeep of sound 0 to 4: default, information, warning, error,
// question. The beep goes through messageBeep (window.h), which tests
// replace.
support::Status PlaySystemSound(uint8_t sound);

// The cursor of a shape: 0 arrow, 1 I-beam, 2 hand, 3 crosshair, 4 wait, 5
// to 8 the four resize arrows (west-east, north-south, north-west to
// south-east, north-east to south-west), 9 not allowed, 10 the grabbing hand,
// 11 hidden (1 x 1, fully transparent).
support::Result<HCURSOR> cursorHandle(uint8_t shape);
// Shows the shape's cursor over the client area of the window that last
// received a message.
support::Status SetCursorShape(uint8_t shape);

// Whether the system asks for reduced motion (client-area animation off);
// false when that cannot be read.
bool ReduceMotion();

// Whether apps should use the dark theme ("AppsUseLightTheme" 0 under the
// user's Personalize key), and whether the setting was read at all.
struct darkAppearance {
  bool dark = false;
  bool read = false;
  bool operator==(const darkAppearance&) const = default;
};
darkAppearance DarkAppearance();

// Where DarkAppearance (and the backdrop's transparency setting) reads.
inline constexpr const wchar_t* kPersonalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr const wchar_t* kAppsUseLightTheme = L"AppsUseLightTheme";

}  // namespace nodra::windows

// A window's small and big system icons and its taskbar identity (the
// AppUserModel properties of its property store). The window steps are
// members of windowState (icons.cpp).
//
// Threading: the user-interface thread.
#pragma once

#include <propsys.h>
#include <windows.h>

#include <string_view>

#include "nodra/internal/platform/windows/syscall.h"
#include "support/errors.h"

namespace nodra::windows {

namespace procs {
using PropertyStoreFunc = HRESULT(WINAPI*)(HWND, REFIID, void**);
extern Procedure<PropertyStoreFunc> SHGetPropertyStoreForWindow;  // shell32
}  // namespace procs

// The AppUserModel property set's ids the taskbar reads.
inline constexpr DWORD kRelaunchIconProperty = 3;
inline constexpr DWORD kAppIDProperty = 5;
// {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}
inline constexpr GUID kAppUserModelFormat = {
    0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}};

// Writes text as a VT_LPWSTR value of property `id` of the AppUserModel set.
support::Status setStringProperty(IPropertyStore* store, DWORD id, std::string_view text);

}  // namespace nodra::windows

// The shell's icon of a file path as square premultiplied BGRA pixels.
//
// A path is looked up in the file system (GetFileAttributesW) only when it is
// local: a network or device path (two leading separators, "\??\") or one on
// a network drive is asked by its name alone, as a missing file is, so that
// painting a list of paths from other devices never connects to a host the
// path names. A drive's type is asked at most every two seconds. The lookups
// are replaceable procedures, for tests.
//
// Errors: "windows: file icon size %d is outside 1..512"; "windows: file icon
// path: text contains NUL"; the shell's and GDI's refusals as "windows:
// <step> failed" or "windows: <step>: <system message>" with the steps "read
// the file icon", "read the file icon mask", "measure the file icon", "read
// the file icon pixels"; "windows: file icon has no color bitmap"; "windows:
// no screen device context for the file icon"; the apartment's error of
// sta.h.
//
// Threading: no state; any thread. The shell is asked inside a
// single-threaded COM apartment entered on the calling thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "nodra/internal/platform/windows/syscall.h"
#include "support/errors.h"

namespace nodra::windows {

namespace procs {
using FileAttributesFunc = DWORD(WINAPI*)(const wchar_t*);
using DriveTypeFunc = UINT(WINAPI*)(const wchar_t*);
extern Procedure<FileAttributesFunc> GetFileAttributesW;  // kernel32
extern Procedure<DriveTypeFunc> GetDriveTypeW;            // kernel32
}  // namespace procs

// Tests only: forgets the drive types FileIconBGRA remembers (each for two
// seconds after asking GetDriveTypeW).
void forgetDriveTypes();

// size x size pixels, rows top to bottom, blue, green, red, alpha with the
// colours premultiplied; size is 1 to 512 (16 and below use the small icon).
support::Result<std::vector<uint8_t>> FileIconBGRA(std::string_view path, int size);

}  // namespace nodra::windows

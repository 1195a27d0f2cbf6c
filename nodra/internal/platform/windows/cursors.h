// Custom cursors of the Windows backend: cursor images made into Windows
// cursors for the window under the pointer at its display scale, and the
// closed hand the framework draws itself.
//
// Ownership: a made cursor is a sharedCursor (window.h). The window whose
// `cursor` names it and the process-wide cache (the cursor made last and the
// one before it) each hold a share, so a handle is destroyed only when no
// window shows it and the cache has moved past it.
//
// Threading: any thread; the cache and the closed hand each have their own
// lock, currentWindow is read atomically, and a cursor reaches its window
// through the posted wmAppSetCursor, which the user-interface thread handles.
#pragma once

#include <windows.h>

#include "nodra/gfx/cursor.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "nodra/internal/platform/windows/window.h"
#include "support/errors.h"

namespace nodra::windows {

namespace procs {
using DestroyIconFunc = BOOL(WINAPI*)(HICON);
// Destroys made cursors; tests replace it to watch which handles go.
extern Procedure<DestroyIconFunc> DestroyIcon;  // user32
}  // namespace procs

// Makes (or reuses) the cursor of `image` for the current window and posts
// it there. Errors: "windows: cursor requires a running window", the steps
// of newCursorHandle, and "windows: apply cursor ..." when the post fails.
support::Status SetCursorImage(const gfx::CursorImage& image);

// A cursor of the image rescaled to `scale`, from a top-down 32-bit colour
// bitmap and a 1-bit mask. Errors: "windows: create the cursor bitmap ...",
// "... the cursor mask ..." and "... the cursor ..."; nothing made is kept.
support::Result<HCURSOR> newCursorHandle(const gfx::CursorImage& image, float scale);

// Advances the cache: the cursor made before the last is let go, the last
// becomes the retired one and `handle` the last, made from `image` at
// `scale`. Called with the cache lock held (SetCursorImage).
void retireCustomCursor(sharedCursor handle, const gfx::CursorImage& image, float scale);

// The closed hand (16 x 16 device pixels at every scale, hotspot 6, 3),
// made on the first call and kept; a failure is kept too and answered
// again without another attempt until closeGrabbingCursor.
support::Result<sharedCursor> grabbingCursorHandle();
// Lets the closed hand go and forgets the attempt (closeAll).
void closeGrabbingCursor();
// Empties the cache (closeAll and the run's end), so that its cursors go
// with the last window that shows them.
void forgetCustomCursors();

}  // namespace nodra::windows

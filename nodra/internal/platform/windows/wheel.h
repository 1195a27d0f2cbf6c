// Wheel and touch input of the Windows backend (wheel.cpp, touch.cpp): the
// system's wheel settings and the probed pointer procedures. The window
// record's wheelEvent, pageExtent and touchPointer (window.h) turn the
// messages into the platform's events.
//
// Threading: user-interface thread, but the procedure entries, which tests
// may replace from any thread before the messages they serve arrive.
#pragma once

#include <windows.h>

#include "nodra/internal/platform/wheel.h"
#include "nodra/internal/platform/windows/syscall.h"

namespace nodra::windows {

namespace procs {
using PointerTypeFunc = BOOL(WINAPI*)(UINT32, POINTER_INPUT_TYPE*);
using PointerInfoFunc = BOOL(WINAPI*)(UINT32, POINTER_INFO*);
extern Procedure<PointerTypeFunc> GetPointerType;  // user32, probed
extern Procedure<PointerInfoFunc> GetPointerInfo;  // user32, probed
}  // namespace procs

// Lines a vertical and characters a horizontal wheel notch: 3 for a query
// that fails, 3 for both without SystemParametersInfoW. Read when a window
// opens and on WM_SETTINGCHANGE.
platform::wheelSettings readWheelSettings();

}  // namespace nodra::windows

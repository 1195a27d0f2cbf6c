// Live removal and restoration of a framed window's native frame, and the
// window-management and monitor calls that fullscreen, frame changes,
// placement, the minimum size and the custom frame make through replaceable
// pointers (tests swap them to make a call fail or misbehave, or to fake
// monitors this display does not have).
//
// A requester on any thread stores a decorationRequest in the window's
// windowDecoration under `mu` (requestDecoration) and posts wmAppDecoration;
// the user-interface thread runs the change (applyDecoration) outside the
// lock and calls the request's `done` once with the outcome, also outside
// the lock. A request replaced before it ran is completed at once with
// kErrDecorationSuperseded; one still waiting when the window is destroyed is
// completed by the destroy path with kErrDecorationWindowClosed.
//
// Threading: `mu` guards `closed` and `pending`; `changing`, `removed` and
// `style` belong to the user-interface thread. The call pointers are set by
// tests before the windows they affect act, and read on the user-interface
// thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "support/errors.h"

namespace nodra::windows {

struct windowState;

// The frame bits of a window style: caption, system menu, sizing frame,
// minimise and maximise boxes; the mask keeps every other bit.
inline constexpr uint32_t kFrameStyleBits = 0x00CF0000;
inline constexpr uint32_t kKeepNonFrameBits = 0xFF30FFFF;

inline const support::Error kErrDecorationNotPreserved =
    support::New("windows: decoration change did not preserve the window");
inline const support::Error kErrDecorationWindowClosed =
    support::New("windows: window closed before its decoration change completed");
inline const support::Error kErrDecorationSuperseded =
    support::New("windows: decoration request superseded");
inline const support::Error kErrLiveDecorationsUnsupported =
    support::New("platform: live window decorations are unsupported");

struct decorationRequest {
  bool decorated = true;  // true asks for the frame, false for none
  // Called once with the outcome of the change.
  std::function<void(const support::Status&)> done;
};

struct windowDecoration {
  std::mutex mu;
  bool closed = false;                         // under mu
  std::shared_ptr<decorationRequest> pending;  // under mu
  bool changing = false;                       // a change is running
  bool removed = false;                        // the frame is removed
  uint32_t style = 0;                          // frame bits saved by the last successful removal

  // Marks the record closed and hands back the waiting request, if any.
  std::shared_ptr<decorationRequest> close();
};

// Asks the window for its frame (decorated) or none; `done` runs exactly
// once, on the user-interface thread or at once on the calling thread when
// the request is refused or superseded. Any thread.
void requestDecoration(windowState& s, bool decorated,
                       std::function<void(const support::Status&)> done);

// Joins errors into one whose text lists each message on its own line; Is
// finds every one of them.
support::Error joinErrors(const support::Error& first, const support::Error& second);

struct rect32 {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const rect32&) const = default;
};

support::Result<uint32_t> readDecorationStyle(HWND h, int index);
// The client rectangle in screen coordinates; false when it cannot be read.
bool decorationClientRect(HWND h, rect32& out);
support::Result<rect32> decorationOuterRect(HWND h, const rect32& client, uint32_t style,
                                            uint32_t ex_style);
support::Status positionDecorationFrame(HWND h, const rect32& r);

// The thread's last system error wrapped with prefix.
support::Error lastSystemError(std::string_view prefix);

// The calls fullscreen, frame changes, placement, the minimum size and the
// custom frame make; tests replace them.
namespace calls {
extern int(WINAPI* getSystemMetrics)(int index);
extern HMONITOR(WINAPI* monitorFromPoint)(POINT point, DWORD flags);
extern HMONITOR(WINAPI* monitorFromWindow)(HWND h, DWORD flags);
extern BOOL(WINAPI* getMonitorInfoW)(HMONITOR monitor, MONITORINFO* info);
extern BOOL(WINAPI* setWindowPos)(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags);
extern BOOL(WINAPI* getWindowPlacement)(HWND h, WINDOWPLACEMENT* placement);
extern BOOL(WINAPI* setWindowPlacement)(HWND h, const WINDOWPLACEMENT* placement);
extern LONG(WINAPI* setWindowLongW)(HWND h, int index, LONG value);
}  // namespace calls

}  // namespace nodra::windows

// The page host of a framework window: opens WebView2 pages as child windows
// of the window (web_host.cpp), keeps each over the native view the window's
// frames reserve for it, with rounded top corners, holes where the window
// draws above it and cover windows that take the pointer there
// (web_place.cpp). The window core makes one for every window whose
// configuration has a web host, binds the host's Open to open, hands it every
// frame's native views once the window is ready, lays every page out after a
// client-size change, tells it when the window moves and asks it about the
// pointer when it leaves; the window's destruction closes every page.
//
// Units: native views are logical pixels of the client area; page and cover
// windows are placed in device pixels (logical pixels times the window's
// scale, rounded half away from zero; covers in screen coordinates).
//
// Ownership: the host holds each open page by shared_ptr (pages); open hands
// one out; handlers reach a page through weak_ptr.
//
// Threading: the user-interface thread only; no locks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/web_place.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "nodra/internal/platform/windows/web.h"
#include "support/errors.h"

namespace nodra::windows {

struct windowState;

struct webHost {
  explicit webHost(windowState& owner) : state(owner) {}
  ~webHost() { closeAll(); }
  webHost(const webHost&) = delete;
  webHost& operator=(const webHost&) = delete;

  // The configuration's Web.Open: a new page, or why this window cannot host
  // it. The environment's callback may run before it returns; a start
  // failure then ends the page and is answered.
  support::Result<std::shared_ptr<platform::WebView>> open(const platform::WebViewConfig& config);
  // The window is going: every page is closed and released (pending cancel
  // functions are not run).
  void closeAll();

  // ---- Placement (web_place.cpp) ----

  // Takes a frame's native views (none: unchanged) and lays every page out.
  void frame(const std::optional<std::vector<platform::NativeView>>& views);
  // Places one page over its view (force: even when nothing changed).
  void layout(windowsWeb& page, bool force);
  void layoutCovers(windowsWeb& page, const platform::NativeView& view);
  // A new hidden cover window, or 0.
  HWND newCover();
  // The cursor is over a cover window of a page of this host.
  bool pointerOverCover();
  // After a client-size change: every page laid out with force.
  void layoutAll();
  // After the window moved: the covers (placed in screen coordinates) follow.
  void moved();

  windowState& state;
  std::map<uint32_t, std::shared_ptr<windowsWeb>> pages;
  std::vector<platform::NativeView> rects;  // the latest native views
  std::vector<gfx::Rect> cuts;              // scratch of every layout
  platform::pageRegionPlan region;          // scratch of the page windows' regions
};

// The page windows' procedure ("NodraWebHost"): held scheme answers arrive as
// wmAppWebAnswer.
LRESULT CALLBACK webHostProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The cover windows' procedure ("NodraWebCover"): pointer messages go on to
// the framework window in its client coordinates.
LRESULT CALLBACK coverProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The pages' user-data folder of a window class (the local application-data
// folder, else the temporary one; created when missing, private to the user).
std::string userDataFolder(std::string_view class_name);

inline constexpr wchar_t kWebHostClass[] = L"NodraWebHost";
inline constexpr wchar_t kWebCoverClass[] = L"NodraWebCover";

// The window calls of placement; the tests replace them to count them.
namespace procs {
using SetWindowPosFunc = BOOL(WINAPI*)(HWND, HWND, int, int, int, int, UINT);
using ShowWindowFunc = BOOL(WINAPI*)(HWND, int);
using SetWindowRgnFunc = int(WINAPI*)(HWND, HRGN, BOOL);
extern Procedure<SetWindowPosFunc> SetWindowPos;  // user32
extern Procedure<ShowWindowFunc> ShowWindow;      // user32
extern Procedure<SetWindowRgnFunc> SetWindowRgn;  // user32
}  // namespace procs

}  // namespace nodra::windows

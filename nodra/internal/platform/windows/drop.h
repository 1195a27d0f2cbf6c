// File drops onto framework windows (drop.cpp): the OLE drop target each
// window with OnFileDrop registers, the shell's WM_DROPFILES for elevated
// processes and windows whose registration failed, the paths of a drop
// handle, and the slot of an outgoing drag of promised files.
//
// Lifetime of a drop target: the window record owns it (one reference, held
// in `drop`) from RegisterDragDrop to RevokeDragDrop in the destroy path.
// Revocation clears its `state`, so any later call answers E_FAIL, and gives
// up the window's reference; the last Release, the window's or OLE's, frees
// it, never while OLE still holds it.
//
// Threading: user-interface thread only (OLE calls a target on the thread
// that registered it); the gesture's flags are atomic.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <ole2.h>
#include <shellapi.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/windows/syscall.h"

namespace nodra::windows {

struct windowState;
struct dropTarget;

// The IDropTarget method table, in slot order.
struct dropTargetTable {
  HRESULT(WINAPI* QueryInterface)(dropTarget* self, REFIID iid, void** out);
  ULONG(WINAPI* AddRef)(dropTarget* self);
  ULONG(WINAPI* Release)(dropTarget* self);
  HRESULT(WINAPI* DragEnter)
  (dropTarget* self, IDataObject* data, DWORD keys, POINTL at, DWORD* effect);
  HRESULT(WINAPI* DragOver)(dropTarget* self, DWORD keys, POINTL at, DWORD* effect);
  HRESULT(WINAPI* DragLeave)(dropTarget* self);
  HRESULT(WINAPI* Drop)(dropTarget* self, IDataObject* data, DWORD keys, POINTL at, DWORD* effect);
};

// A COM object: the table comes first.
struct dropTarget {
  const dropTargetTable* table = nullptr;
  std::atomic<uint32_t> refs{1};
  windowState* state = nullptr;  // null once revoked
  bool hasFiles = false;         // the current drag carries a file list
  bool accepts = false;          // the page accepted it at the last report

  IDropTarget* asInterface() { return reinterpret_cast<IDropTarget*>(this); }
  // The window's position of a screen point in window units; (0, 0)
  // without a window.
  std::pair<float, float> point(POINTL screen) const;
  // Reports a drag phase to OnFileDrop and keeps its acceptance.
  void step(gfx::FileDropPhase phase, std::vector<std::string> paths, float x, float y);
};

// The shared method table, built once.
const dropTargetTable& dropTargetMethods();

// Whether the process token is elevated; false when it cannot be read.
bool elevated();
// What acceptFiles asks; tests replace it (Wine's token counts as elevated).
extern bool (*processElevated)();

// At most 4096 paths of a drop handle, skipping entries without a length or
// longer than 32768 units; none for a null handle.
std::vector<std::string> droppedPaths(HDROP drop);
// The file list of a data object (CF_HDROP in global memory); none when it
// has none or it cannot be read.
std::vector<std::string> filesOf(IDataObject* data);
bool containsFiles(IDataObject* data);

// An outgoing drag whose files are produced on demand. Nothing here starts
// one; cancel stops one that has not been released.
struct filePromiseGesture {
  HWND owner = nullptr;
  DWORD thread = 0;  // the thread that runs the drag loop
  std::atomic<bool> dropped{false};
  std::atomic<bool> released{false};
  std::atomic<bool> canceled{false};
  void cancel();
};

}  // namespace nodra::windows

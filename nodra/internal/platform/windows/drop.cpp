// File drop: the OLE drop target of a window with OnFileDrop and its drag
// reports, the shell's WM_DROPFILES where OLE is not used, the paths of a
// drop handle, and the end of OLE.
#include "nodra/internal/platform/windows/drop.h"

#include <algorithm>

#include "nodra/internal/platform/windows/window.h"
#include "support/utf.h"

namespace nodra::windows {

namespace {

// A drop with more files than this is cut to the first 4096 rather than refused.
constexpr UINT kMaxDroppedFiles = 4096;
// Counted in UTF-16 units without the terminator; a longer path is skipped whole, not truncated.
constexpr UINT kMaxDroppedPathUnits = 32768;
constexpr UINT kCopyGlobalData = 0x0049;  // WM_COPYGLOBALDATA

using MessageFilterFunc = BOOL(WINAPI*)(HWND, UINT, DWORD, CHANGEFILTERSTRUCT*);
// Looked up by name at run time; acceptDropMessages tests the result and goes on without the
// filter change when it is absent.
Procedure<MessageFilterFunc> changeWindowMessageFilterEx{L"user32.dll",
                                                         "ChangeWindowMessageFilterEx"};

// Shared by containsFiles and filesOf, so the format tested during the drag is the one fetched at
// the drop. The index -1 means all of the content.
FORMATETC fileListFormat() {
  return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// The effect a drag is answered with: copy, else link, else move, as the
// source allows, when it carries files the page accepts; else none.
DWORD dropEffectAnswer(DWORD allowed, bool files, bool accepts) {
  if (!files || !accepts) return DROPEFFECT_NONE;
  if (allowed & DROPEFFECT_COPY) return DROPEFFECT_COPY;
  if (allowed & DROPEFFECT_LINK) return DROPEFFECT_LINK;
  // Move comes last because a source may delete its originals after one. A source allowing link
  // and move is answered with link; only a move-only source gets move.
  if (allowed & DROPEFFECT_MOVE) return DROPEFFECT_MOVE;
  return DROPEFFECT_NONE;
}

// Hands a drop event to OnFileDrop and applies its frame and error; answers
// the acceptance (false on error).
bool deliverFileDrop(windowState& s, const platform::FileDropEvent& e) {
  // Runs the handler synchronously, so a drag waits for the page's answer before its effect is
  // reported.
  support::Result<platform::FileDropResult> r = s.config.OnFileDrop(e);
  if (!r) {
    (void)s.applyHandlerFrame(support::Err(r.error()));
    return false;
  }
  bool accepted = r->Accepted;
  (void)s.applyHandlerFrame(std::move(r->Frame));
  return accepted;
}

// A call on a target that is missing or revoked.
bool targetUnusable(const dropTarget* t) { return t == nullptr || t->state == nullptr; }

// COM's contract: a successful query adds a reference the caller must release, and a failed one
// leaves null in out.
HRESULT targetQueryInterface(dropTarget* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (self && (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget))) {
    *out = self;
    self->refs.fetch_add(1);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG targetAddRef(dropTarget* self) { return self ? self->refs.fetch_add(1) + 1 : 0; }

ULONG targetRelease(dropTarget* self) {
  if (!self) return 0;
  // The exchange reloads n when another thread changed the count, and the n > 0 test keeps an
  // extra release from wrapping the unsigned count.
  uint32_t n = self->refs.load();
  while (n > 0 && !self->refs.compare_exchange_weak(n, n - 1)) {
  }
  // After a successful exchange n still holds the old count: 2 gives 1 left, 1 gives 0. At 0 the
  // object is deleted only if state is already null.
  uint32_t left = n > 0 ? n - 1 : 0;
  // The window's own reference is the last to count until revocation.
  if (left == 0 && self->state == nullptr) delete self;
  return left;
}

HRESULT targetDragEnter(dropTarget* self, IDataObject* data, DWORD, POINTL at, DWORD* effect) {
  if (targetUnusable(self)) return E_FAIL;
  // Remembered for the whole drag, because DragOver is not handed the data object.
  self->hasFiles = containsFiles(data);
  // Cleared first, since step can return without asking the page and would otherwise leave the
  // previous drag's answer standing.
  self->accepts = false;
  if (self->hasFiles) {
    auto [x, y] = self->point(at);
    self->step(gfx::FileDropPhase::kOver, {}, x, y);
  }
  // effect works both ways: it arrives as the mask of effects the source allows and leaves as the
  // single one chosen.
  if (effect) *effect = dropEffectAnswer(*effect, self->hasFiles, self->accepts);
  return S_OK;
}

HRESULT targetDragOver(dropTarget* self, DWORD, POINTL at, DWORD* effect) {
  if (targetUnusable(self)) return E_FAIL;
  // The page is asked again at each report, so acceptance may change with the position inside the
  // window.
  if (self->hasFiles) {
    auto [x, y] = self->point(at);
    self->step(gfx::FileDropPhase::kOver, {}, x, y);
  }
  if (effect) *effect = dropEffectAnswer(*effect, self->hasFiles, self->accepts);
  return S_OK;
}

HRESULT targetDragLeave(dropTarget* self) {
  if (targetUnusable(self)) return E_FAIL;
  if (self->hasFiles) self->step(gfx::FileDropPhase::kLeave, {}, 0, 0);
  self->hasFiles = false;
  // Cleared after the step, which stores the handler's reply to the leave event in accepts.
  self->accepts = false;
  return S_OK;
}

HRESULT targetDrop(dropTarget* self, IDataObject* data, DWORD, POINTL at, DWORD* effect) {
  if (targetUnusable(self)) return E_FAIL;
  // The allowed mask is saved before effect is overwritten with none, so a drop that delivers no
  // paths reports that nothing was taken.
  DWORD allowed = effect ? *effect : DROPEFFECT_NONE;
  if (effect) *effect = DROPEFFECT_NONE;
  if (self->hasFiles || containsFiles(data)) {
    self->hasFiles = false;
    std::vector<std::string> paths = filesOf(data);
    if (!paths.empty()) {
      auto [x, y] = self->point(at);
      self->step(gfx::FileDropPhase::kDrop, std::move(paths), x, y);
      if (effect) *effect = dropEffectAnswer(allowed, true, self->accepts);
    } else {
      // The page may have seen over events already; without paths to drop, a leave lets it end its
      // hover state.
      self->step(gfx::FileDropPhase::kLeave, {}, 0, 0);
    }
  }
  self->accepts = false;
  return S_OK;
}

}  // namespace

// Entries must stay in IDropTarget's method order, as OLE calls them by slot. The static is built
// once and outlives the targets pointing to it.
const dropTargetTable& dropTargetMethods() {
  static const dropTargetTable table{
      guarded<HRESULT(dropTarget*, REFIID, void**)>("drag and drop: QueryInterface",
                                                    [](dropTarget* self, REFIID iid, void** out) {
                                                      return targetQueryInterface(self, iid, out);
                                                    }),
      guarded<ULONG(dropTarget*)>("drag and drop: AddRef",
                                  [](dropTarget* self) { return targetAddRef(self); }),
      guarded<ULONG(dropTarget*)>("drag and drop: Release",
                                  [](dropTarget* self) { return targetRelease(self); }),
      guarded<HRESULT(dropTarget*, IDataObject*, DWORD, POINTL, DWORD*)>(
          "drag and drop: DragEnter",
          [](dropTarget* self, IDataObject* data, DWORD keys, POINTL at, DWORD* effect) {
            return targetDragEnter(self, data, keys, at, effect);
          }),
      guarded<HRESULT(dropTarget*, DWORD, POINTL, DWORD*)>(
          "drag and drop: DragOver",
          [](dropTarget* self, DWORD keys, POINTL at, DWORD* effect) {
            return targetDragOver(self, keys, at, effect);
          }),
      guarded<HRESULT(dropTarget*)>("drag and drop: DragLeave",
                                    [](dropTarget* self) { return targetDragLeave(self); }),
      guarded<HRESULT(dropTarget*, IDataObject*, DWORD, POINTL, DWORD*)>(
          "drag and drop: Drop",
          [](dropTarget* self, IDataObject* data, DWORD keys, POINTL at, DWORD* effect) {
            return targetDrop(self, data, keys, at, effect);
          }),
  };
  return table;
}

// Turns screen pixels into the window's unscaled client units: a client position of 300 pixels at
// scale 1.5 becomes 200. Without a window the answer is the origin.
std::pair<float, float> dropTarget::point(POINTL screen) const {
  HWND hwnd = state ? state->window.load() : nullptr;
  if (!hwnd) return {0, 0};
  POINT p{screen.x, screen.y};
  ScreenToClient(hwnd, &p);
  float sc = state->scale > 0 ? state->scale : 1;
  return {float(p.x) / sc, float(p.y) / sc};
}

void dropTarget::step(gfx::FileDropPhase phase, std::vector<std::string> paths, float x, float y) {
  // An early return here leaves accepts unchanged; otherwise the handler's reply replaces it.
  if (!state || !state->window.load() || !state->config.OnFileDrop) return;
  platform::FileDropEvent e;
  e.Phase = phase;
  e.X = x;
  e.Y = y;
  e.Paths = std::move(paths);
  accepts = deliverFileDrop(*state, e);
}

// A failure to open or query the token counts as not elevated.
bool elevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION value{};
  DWORD size = 0;
  BOOL ok = GetTokenInformation(token, TokenElevation, &value, sizeof(value), &size);
  CloseHandle(token);
  return ok && value.TokenIsElevated != 0;
}

// acceptFiles calls through this pointer, so the elevation answer can be replaced.
bool (*processElevated)() = &elevated;

std::vector<std::string> droppedPaths(HDROP handle) {
  std::vector<std::string> paths;
  if (!handle) return paths;
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  UINT count = std::min(DragQueryFileW(handle, 0xFFFFFFFF, nullptr, 0), kMaxDroppedFiles);
  std::u16string buffer;
  for (UINT i = 0; i < count; ++i) {
    UINT length = DragQueryFileW(handle, i, nullptr, 0);
    if (length == 0 || length > kMaxDroppedPathUnits) continue;
    // The length excludes the terminator, but the copy needs room for it: an 8-unit path takes a
    // 9-unit buffer, and the view below keeps only the 8.
    buffer.resize(length + 1);
    UINT got = DragQueryFileW(handle, i, reinterpret_cast<wchar_t*>(buffer.data()), length + 1);
    if (got == 0) continue;
    paths.push_back(
        support::Utf16ToUtf8(std::u16string_view(buffer.data(), std::min(got, length))));
  }
  return paths;
}

bool containsFiles(IDataObject* data) {
  if (!data) return false;
  FORMATETC format = fileListFormat();
  // Compared with S_OK exactly, because S_FALSE would also pass a SUCCEEDED test.
  return data->QueryGetData(&format) == S_OK;
}

std::vector<std::string> filesOf(IDataObject* data) {
  if (!data) return {};
  FORMATETC format = fileListFormat();
  STGMEDIUM medium{};
  std::vector<std::string> paths;
  if (SUCCEEDED(data->GetData(&format, &medium)) && medium.tymed == TYMED_HGLOBAL &&
      medium.hGlobal) {
    paths = droppedPaths(static_cast<HDROP>(medium.hGlobal));
  }
  // Runs on all outcomes: a medium of another type still has to be freed, and the zeroed one has
  // nothing to free. The paths are already copied out.
  ReleaseStgMedium(&medium);
  return paths;
}

// ---- The window's choice ----

void windowState::acceptFiles() {
  if (!config.OnFileDrop) return;
  // An elevated process skips OLE, since Windows blocks drags into it from less privileged
  // programs; a failed registration takes the same fallback.
  if (processElevated() || !registerDropTarget()) acceptDropMessages();
}

bool windowState::registerDropTarget() {
  if (!application->oleReady) {
    if (FAILED(OleInitialize(nullptr))) return false;
    // Set once per application, so later windows do not initialise again and closeOLE makes one
    // matching call, even if the registration below fails.
    application->oleReady = true;
  }
  auto* target = new dropTarget;
  target->table = &dropTargetMethods();
  target->state = this;
  if (FAILED(RegisterDragDrop(window.load(), target->asInterface()))) {
    // state must be null before the release, or targetRelease would keep the object at count zero.
    target->state = nullptr;
    targetRelease(target);
    return false;
  }
  drop = target;
  return true;
}

void windowState::acceptDropMessages() {
  HWND hwnd = window.load();
  if (auto allow = changeWindowMessageFilterEx.Find()) {
    // These messages are let through for this window only; otherwise the system drops them when
    // they come from a less privileged sender.
    for (UINT msg : {UINT(WM_DROPFILES), UINT(kCopyGlobalData), UINT(WM_COPYDATA)}) {
      allow(hwnd, msg, MSGFLT_ALLOW, nullptr);
    }
  }
  DragAcceptFiles(hwnd, TRUE);
}

void windowState::revokeDropTarget() {
  // The exchange makes a second call do nothing.
  dropTarget* target = std::exchange(drop, nullptr);
  if (!target) return;
  // Cleared before revoking, so a late call gets E_FAIL and the last release can delete the
  // target. The destroy path calls this while the window handle is still stored, which
  // RevokeDragDrop needs.
  target->state = nullptr;
  if (HWND hwnd = window.load()) RevokeDragDrop(hwnd);
  targetRelease(target);
}

void windowState::handleDropFiles(HDROP handle) {
  // Frees the shell's drop handle on each return path, including the early ones below.
  struct finish {
    HDROP h;
    ~finish() { DragFinish(h); }
  } finish_drop{handle};
  if (!config.OnFileDrop) return;
  POINT at{};
  // This point is already in client coordinates, so only the scale is divided out: 150 pixels at
  // 1.25 become 120.
  DragQueryPoint(handle, &at);
  std::vector<std::string> paths = droppedPaths(handle);
  if (paths.empty()) return;
  float sc = scale > 0 ? scale : 1;
  platform::FileDropEvent e;
  e.Phase = gfx::FileDropPhase::kDrop;
  e.X = float(at.x) / sc;
  e.Y = float(at.y) / sc;
  e.Paths = std::move(paths);
  (void)deliverFileDrop(*this, e);  // the shell's drop is not asked for acceptance
}

// ---- The end of OLE and the outgoing gesture ----

void windowsApplication::closeOLE() {
  // Released before OLE shuts down, as COM objects must not be used after OleUninitialize.
  taskbar.Reset();
  if (oleReady) {
    OleUninitialize();
    oleReady = false;
  }
}

void filePromiseGesture::cancel() {
  if (released.load()) return;
  // Stored before the post, so a thread woken by the message finds the flag already set. After
  // release neither happens.
  canceled.store(true);
  PostThreadMessageW(thread, WM_MOUSEMOVE, 0, 0);
}

}  // namespace nodra::windows

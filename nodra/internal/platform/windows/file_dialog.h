// The shell's common item dialogs: choose one or several existing files to
// open, or where to save one (optionally with a checkbox of our own in the
// save dialog).
//
// Each request runs synchronously on the calling thread inside a
// single-threaded COM apartment (withSTA), owned by the window that last
// received a message (else by none), and leaves nothing behind: every
// dialog, item, array and string is released before it returns. The user
// cancelling is an answer (Cancelled), never an error.
//
// Errors: each COM step wraps its HRESULT ("windows: show open file dialog:
// windows: system call failed with HRESULT 0x80004005"); "windows: open file
// result count %d exceeds limit" above 1024 results; "windows: file system
// path exceeds limit" for a path over 0x100000 UTF-16 units; a text holding a
// NUL is kErrTextHoldsNul unchanged ("invalid argument"), before the dialog
// shows; the apartment's error of sta.h.
//
// Threading: any thread. The dialog is modal and runs a nested message loop
// on the calling thread; on the user-interface thread window messages keep
// being dispatched meanwhile.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shobjidl.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/internal/platform/desktop.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "support/errors.h"

namespace nodra::windows {

using platform::DialogFilter;

// The option bits added to the dialog's own: FOS_NOCHANGEDIR,
// FOS_FORCEFILESYSTEM, FOS_PATHMUSTEXIST and FOS_FILEMUSTEXIST to open, plus
// FOS_ALLOWMULTISELECT for several files; FOS_OVERWRITEPROMPT,
// FOS_NOCHANGEDIR, FOS_FORCEFILESYSTEM and FOS_PATHMUSTEXIST to save.
inline constexpr FILEOPENDIALOGOPTIONS kOpenOneOptions = 0x1848;
inline constexpr FILEOPENDIALOGOPTIONS kOpenSeveralOptions = 0x1A48;
inline constexpr FILEOPENDIALOGOPTIONS kSaveOptions = 0x84A;
// HRESULT_FROM_WIN32(ERROR_CANCELLED): the user closed the dialog.
inline constexpr HRESULT kDialogCancelled = HRESULT(0x800704C7);
inline constexpr size_t kMaxOpenResults = 1024;
inline constexpr int kMaxShellPathUnits = 0x100000;
// The save dialog's checkbox among the dialog's custom controls.
inline constexpr DWORD kSaveCheckboxID = 100;

// CLSID_FileOpenDialog and CLSID_FileSaveDialog.
inline constexpr CLSID kFileOpenDialogClass = {
    0xDC1C5A9C, 0xE88A, 0x4DDE, {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};
inline constexpr CLSID kFileSaveDialogClass = {
    0xC0B4E2F3, 0xBA21, 0x4773, {0x8D, 0xBA, 0x33, 0x5E, 0xC9, 0x46, 0xEB, 0x8B}};

// The open dialog: one existing file, or several when `multiple`; the paths
// in the dialog's order.
support::Result<platform::OpenDialogResult> OpenFiles(std::string_view title,
                                                      std::span<const DialogFilter> filters,
                                                      bool multiple);

// The save dialog, which asks before overwriting. An empty checkbox label
// shows no checkbox (Checked is then false); the default extension is added
// by the shell to a typed name without one.
support::Result<platform::SaveDialogResult> saveFile(std::string_view title,
                                                     std::string_view suggested_name,
                                                     std::string_view default_extension,
                                                     std::span<const DialogFilter> filters,
                                                     std::string_view checkbox_label, bool checked);

// ---- The steps, for the tests ----

// One filter as the shell takes it: {Name, Pattern}, pointers to
// NUL-terminated UTF-16 texts.
using dialogFilter = COMDLG_FILTERSPEC;
// The filters of one request and the texts they point into. The records
// stay valid while the value lives, moves included (the texts' buffers do
// not move with the vector).
struct dialogFilterList {
  std::vector<std::wstring> texts;  // name, pattern, name, pattern, ...
  std::vector<dialogFilter> specs;
};
support::Result<dialogFilterList> dialogFilters(std::span<const DialogFilter> filters);

// CoCreateInstance of an in-process dialog.
template <class T>
support::Result<ComPtr<T>> createFileDialog(const CLSID& cls) {
  ComPtr<T> dialog;
  RETURN_IF_ERROR(
      hresult(CoCreateInstance(cls, nullptr, CLSCTX_INPROC_SERVER, __uuidof(T), dialog.PutVoid())),
      "windows: create file dialog");
  return dialog;
}

// ORs `options` onto the dialog's own options, sets a non-empty title and
// the filters (when there are any; the dialog starts on the first). No
// folder, type index or client identifier is set.
support::Status configureFileDialog(IFileDialog* dialog, std::string_view title,
                                    std::span<const DialogFilter> filters,
                                    FILEOPENDIALOGOPTIONS options);

// The paths of an open dialog's results (several files); at most 1024.
support::Result<std::vector<std::string>> dialogResults(IFileOpenDialog* dialog);

// The file-system path of a shell item, at most 0x100000 UTF-16 units.
support::Result<std::string> shellItemPath(IShellItem* item);

// Adds the checkbox (control 100) to a save dialog; "&" in the label shows
// as itself.
support::Result<ComPtr<IFileDialogCustomize>> addSaveDialogCheckbox(IFileDialog* dialog,
                                                                    std::string_view label,
                                                                    bool checked);
support::Result<bool> saveDialogCheckboxState(IFileDialogCustomize* customize);

}  // namespace nodra::windows

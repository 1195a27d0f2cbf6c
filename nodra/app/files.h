// File services of the runtime: the open and save dialogs, opening an
// address or a document with the system's handler, showing a path in the
// file manager, a file's shell icon, and the file references a window's
// file-drop handler receives.
//
// Like every service (services.h) each operation checks its arguments, then
// hands the request to an installed headless driver, and only without one
// calls the backend's desktop services; with no backend installed the
// answer is kErrUnsupported. Paths are UTF-8. "Absolute" follows the Windows
// rules on every build (isAbsoluteWindowsPath).
//
// Threading: every function may be called from any thread. The dialogs, the
// reveal and the icon block the caller until the system returns (the backend
// runs them in a COM apartment on the calling thread). A FileRef is
// immutable; any thread may read it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nodra/app/driver.h"
#include "nodra/gfx/bitmap.h"
#include "nodra/gfx/input.h"
#include "support/errors.h"

namespace nodra::app {

// The largest FileIcon size in pixels.
inline constexpr int kMaxFileIconSize = 512;

// ---- Dialogs (FileFilter, OpenFileOptions, SaveFileOptions: driver.h) ----

// The chosen paths; kErrOperationCanceled when the user cancels.
support::Result<std::vector<std::string>> OpenFiles(const OpenFileOptions& options);
// The chosen path; kErrOperationCanceled when the user cancels.
support::Result<std::string> SaveFile(const SaveFileOptions& options);

// ---- The shell ----

// Opens an http, https or mailto address with the system's handler. Bytes
// outside the URL character set are percent-encoded first, so only a
// well-formed address reaches the handler's command line.
support::Status OpenURL(std::string_view url);
// Opens a regular local file with the system's handler; file types the
// system would run are refused with kErrWouldRun.
support::Status OpenPath(std::string_view path);
// Shows the path selected in the file manager.
support::Status RevealPath(std::string_view path);
// The shell icon of the path (by its type when it does not exist), size x
// size premultiplied BGRA pixels, size 1..512.
support::Result<gfx::Bitmap> FileIcon(std::string_view path, int size);

// ---- File references ----

// The platform file reference of a local file: its path and what a status
// query (following links) reported.
class nativeFileRef final : public gfx::FileDropFile {
 public:
  struct Info {
    std::string name;  // base name
    int64_t size = 0;
    bool dir = false;
  };
  nativeFileRef(std::string path, Info info) : path_(std::move(path)), info_(std::move(info)) {}

  bool IsDir() const override { return info_.dir; }
  // "" (the type is not known from a local path).
  std::string MIME() const override { return ""; }
  std::string Name() const override { return info_.name; }
  int64_t Size() const override { return info_.size; }
  // Reads from the file now, on the calling thread, and hands the bytes to
  // done before returning; a failed open or read is handed to done.
  support::Status Read(int64_t offset, int64_t count, ReadDone done) override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  Info info_;
};

// The reference of the file at path, or null when its status cannot be
// read; the flag tells whether it exists.
std::pair<std::shared_ptr<nativeFileRef>, bool> nativeFileRefFromPath(std::string_view path);

// A value wrapper around one platform file reference, usable as a drop
// file. A default FileRef holds none and answers "", 0 and false.
class FileRef final : public gfx::FileDropFile {
 public:
  FileRef() = default;
  explicit FileRef(std::shared_ptr<gfx::FileDropFile> ref) : ref_(std::move(ref)) {}

  std::string Name() const override { return ref_ ? ref_->Name() : ""; }
  int64_t Size() const override { return ref_ ? ref_->Size() : 0; }
  bool IsDir() const override { return ref_ && ref_->IsDir(); }
  std::string MIME() const override { return ref_ ? ref_->MIME() : ""; }
  support::Status Read(int64_t offset, int64_t count, ReadDone done) override;
  // The local path, when the reference is a local file; "" otherwise.
  std::string Path() const;
  // The whole content: Size() bytes from offset 0.
  support::Result<std::vector<uint8_t>> ReadAll() const;

 private:
  std::shared_ptr<gfx::FileDropFile> ref_;
};

// One drop file for each dropped path that still exists, in order.
std::vector<std::shared_ptr<gfx::FileDropFile>> fileDropFilesFromPaths(
    std::span<const std::string> paths);

// ---- Path rules (Windows rules on every build) ----

// A drive letter followed by a separator ("C:\", "c:/"), or a UNC or device
// path (two separators and a name: "\\server\share", "\\?\C:\x").
bool isAbsoluteWindowsPath(std::string_view path);
// The lexical clean of an absolute path: separators become "\", repeated
// separators and "." elements go, ".." removes the element before it (never
// the volume). Device and literal paths ("\\.\", "\\?\") stay as they are.
std::string cleanWindowsPath(std::string_view path);

// The filter checks both dialogs share.
support::Status validateFileFilters(std::span<const FileFilter> filters);

}  // namespace nodra::app

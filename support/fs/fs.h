// Reading and writing whole files named by users and peers.
//
// ReadRegularFile is the one way to read a file whose path came from outside
// (a history row, a clipboard file list, a peer's item): it opens regular files
// only, so a device ("/dev/zero", "CON"), a FIFO, a socket or a directory is
// refused at once instead of reading forever or blocking, and it refuses a
// file above the caller's size limit before reading any of it. WriteFileAtomic
// writes through a temporary file beside the destination and a rename, so a
// reader sees either the old file or the whole new one, never a part.
//
// Paths are UTF-8 text (support::PathFromUtf8). Sizes are bytes. Both functions
// may be called from any thread; neither keeps state beyond a counter that
// keeps temporary names apart.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/errors.h"

namespace support::fs {

// The path names something that is not a regular file (a directory, a device,
// a FIFO, a socket).
inline const Error kErrNotRegularFile = New("not a regular file");
// The file is larger than the caller's limit; nothing was read.
inline const Error kErrFileTooLarge = New("file too large");

// The whole content of the regular file at path, at most max_bytes long.
// Errors read "open <path>: <system's text>" (a missing file, no permission)
// or "read <path>: <cause>", the cause being kErrNotRegularFile,
// kErrFileTooLarge ("file too large: N bytes, limit M") or the system's text.
Result<std::string> ReadRegularFile(std::string_view path, uint64_t max_bytes);

// The first max_bytes bytes of the regular file at path (all of it when it is
// shorter): the same checks and errors as ReadRegularFile, but a longer file
// is cut instead of refused, and nothing past max_bytes is read, however
// large the file. Ask for one byte more than you keep to tell a longer file.
Result<std::string> ReadRegularFilePrefix(std::string_view path, uint64_t max_bytes);

// Replaces the file at path with the concatenation of parts: writes a
// temporary file in the same folder (permission 0644 on POSIX, whatever the
// umask), flushes it to the disk, and renames it over path. On failure the
// temporary file is removed and the old file, if any, is left as it was.
// Errors read "write <path>: <cause>" or "rename <temp> <path>: <cause>".
Status WriteFileAtomic(std::string_view path, std::span<const std::string_view> parts);
Status WriteFileAtomic(std::string_view path, std::string_view bytes);

// A new directory, private to the user (0700 on POSIX), in the system's
// temporary folder: prefix followed by a random ending. It is created
// exclusively: a name that exists already is never reused, another ending is
// tried. Errors read "mkdtemp <folder>/<prefix>*: <cause>".
Result<std::string> MakeTempDir(std::string_view prefix);

// "//host/share", "\\host\share" and the mixed forms: opening one makes
// Windows connect to that host with the user's credentials, so paths that came
// from elsewhere are tested with this before anything touches them.
inline bool IsNetworkPath(std::string_view p) {
  return p.size() >= 2 && (p[0] == '/' || p[0] == '\\') && (p[1] == '/' || p[1] == '\\');
}

}  // namespace support::fs

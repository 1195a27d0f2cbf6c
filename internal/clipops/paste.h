// Write-back and paste: putting an entry back on the system clipboard in the
// richest form it has (or as plain text), recording the use, and sending the
// paste keystroke; and sequential paste, one queued entry per request.
//
// The four clipboard writers are process-wide function values that the shell
// installs once during start-up with WireClipboard (each of its writers first
// marks the change as the program's own with the watcher's MarkOwnWrite).
// Until then each writer does nothing and reports success. The writers are
// guarded by a mutex of their own and copied out for each call, so a writer
// runs without any lock held. Everything else runs on the caller's thread
// (the user-interface thread in the shell).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platwin/platform.h"
#include "internal/store/store.h"
#include "support/errors.h"

namespace kavri::clipops {

using TextWriter = std::function<support::Status(std::string_view text)>;
using HTMLWriter = std::function<support::Status(std::string_view html, std::string_view text)>;
using ImageWriter = std::function<support::Status(std::string_view png)>;
using FilesWriter = std::function<support::Status(std::span<const std::string> paths)>;

// Installs each writer that is present (non-empty); an absent one keeps the
// writer it would replace.
void WireClipboard(TextWriter text, HTMLWriter html, ImageWriter image, FilesWriter files);

// The installed writers.
support::Status WriteText(std::string_view text);
support::Status WriteHTML(std::string_view html, std::string_view text);
support::Status WriteImage(std::string_view png);
support::Status WriteFiles(std::span<const std::string> paths);

// Writes the entry by its content type through the installed writers: an
// image as PNG (its attachment file or the payload of a data address,
// transcoded when it is not PNG), files and videos as a file list, rich text
// with its HTML unless `plain`, everything else as text.
// Errors: "clipops: read image attachment: %w", "clipops: transcode image
// attachment: %w", "clipops: empty file list", or the writer's own.
support::Status WriteClipboard(const store::Entry& entry, bool plain);

// Writes the entry (as plain text when `plain`), records one use with
// BumpUse, and, when `paste` is set and the platform has a paste-input
// service, sends Control+V. A failed step leaves the later ones undone.
support::Status Paste(const platwin::Platform& platform, store::Store& store,
                      const store::Entry& entry, bool plain, bool paste);

// The identifiers still to paste, first one next.
struct SeqQueue {
  std::vector<int64_t> IDs;

  size_t Len() const { return IDs.size(); }
  // Removes and gives the first identifier; the queue must not be empty.
  int64_t Next();
};

// Shares the history store with the capture pipeline and the sync engine, so
// a paster kept by the shell keeps its store alive; Store must be set.
struct SeqPaster {
  std::shared_ptr<store::Store> Store;
  platwin::Platform Plat;
  bool Plain = false;             // write entries as plain text
  std::function<void()> MarkOwn;  // may be empty; the watcher's MarkOwnWrite

  // Pastes the next entry of the queue that still loads; entries deleted
  // since the queue was filled are skipped. False when the queue ran empty or
  // the paste failed (its identifier stays consumed).
  bool PasteNext(SeqQueue& queue);
};

// Lines of the text, each trimmed, blank ones dropped, in order.
std::vector<std::string> splitPaths(std::string_view text);

// Decodes PNG, JPEG, GIF (first frame), BMP or WebP and encodes it as PNG.
support::Result<std::string> toPNG(std::string_view data);

}  // namespace kavri::clipops

/*
 * Puts a stored entry back on the clipboard, counts the use and sends the paste keystroke. Control
 * runs from PasteNext, which takes an entry off a queue, through Paste to writeClipboard, which
 * picks a form by content type and calls one of the four Write functions. Those fetch their
 * function value from one process-wide set, filled by WireClipboard and guarded by its own mutex.
 * Images come from a file or a data address and are turned into PNG where needed. A failing step
 * returns at once, so the write, the use and the keystroke happen strictly in that order.
 */
#include "internal/clipops/paste.h"

#include "internal/clipops/pipeline.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "support/base64/base64.h"
#include "support/clock.h"
#include "support/fs/fs.h"
#include "support/image/image.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace kavri::clipops {
namespace {

// The mutex guards the four function values, not the calls made through them; a value that was
// never installed is empty.
struct Writers {
  std::mutex mu;
  TextWriter text;
  HTMLWriter html;
  ImageWriter image;
  FilesWriter files;
};

Writers& InstalledWriters() {
  static Writers* w = new Writers;  // never destroyed: usable during exit
  return *w;
}

// Copies the function value under the lock, since WireClipboard may replace it from another
// thread; the lock is gone before the caller runs the copy.
template <class F>
F Installed(F Writers::*member) {
  Writers& w = InstalledWriters();
  std::scoped_lock lock(w.mu);
  return w.*member;
}

int64_t nowMillis() { return support::NowMillis(); }

// Compares the first four bytes of the signature and asks for its full length of eight.
bool isPNG(std::string_view data) { return data.size() >= 8 && data.starts_with("\x89PNG"); }

// The bytes of a data address ("data:<type>[;base64],<payload>"): the payload
// after the first comma, line breaks removed, as standard base64.
support::Result<std::string> decodeDataAddress(std::string_view content) {
  // The type before the comma is not consulted; writeClipboard judges the decoded bytes
  // themselves.
  size_t comma = content.find(',');
  if (comma == std::string_view::npos) return support::Err("data address without payload");
  std::string payload;
  for (char c : content.substr(comma + 1)) {
    if (c != '\r' && c != '\n') payload += c;
  }
  if (payload.empty()) return support::Err("data address without payload");
  return support::base64::Decode(payload);
}

// An attachment is at most as large as capture copies; sync writes none
// larger either (its downloads stop at the same size).
support::Result<std::string> readFile(std::string_view path) {
  return support::fs::ReadRegularFile(path, static_cast<uint64_t>(kMaxImageFileBytes));
}

// The image an "image" entry's content names: its attachment file, or the
// payload of a data address (sync keeps an image inline when it cannot write
// the attachment).
support::Result<std::string> imageBytes(std::string_view content) {
  std::string_view c = support::unicode::TrimSpace(content);
  // The trimmed copy serves data addresses; a file path is passed on exactly as stored.
  if (c.starts_with("data:")) return decodeDataAddress(c);
  return readFile(content);
}

support::Status writeClipboard(bool plain, const store::Entry& entry) {
  const std::string& type = entry.ContentType;
  if (type == "image") {
    ASSIGN_OR_RETURN(std::string data, imageBytes(entry.Content), "clipops: read image attachment");
    // PNG bytes pass unchanged. Other bytes are decoded and encoded anew, and a failure there
    // returns before the clipboard is touched.
    if (!isPNG(data)) {
      ASSIGN_OR_RETURN(data, toPNG(data), "clipops: transcode image attachment");
    }
    RETURN_IF_ERROR(WriteImage(data), "clipops: write image");
    return support::Ok();
  }
  if (type == "file" || type == "video") {
    std::vector<std::string> paths = splitPaths(entry.Content);
    if (paths.empty()) return support::Err("clipops: empty file list");
    RETURN_IF_ERROR(WriteFiles(paths), "clipops: write files");
    return support::Ok();
  }
  // Rich text without stored HTML falls through to the text writer, as do other types even when
  // they carry HTML.
  bool preserveRichFormat = type == "rich_text" && !plain && entry.HTMLContent.has_value();
  if (preserveRichFormat) {
    RETURN_IF_ERROR(WriteHTML(*entry.HTMLContent, entry.Content), "clipops: write html");
    return support::Ok();
  }
  RETURN_IF_ERROR(WriteText(entry.Content), "clipops: write text");
  return support::Ok();
}

}  // namespace

void WireClipboard(TextWriter text, HTMLWriter html, ImageWriter image, FilesWriter files) {
  Writers& w = InstalledWriters();
  std::scoped_lock lock(w.mu);
  if (text) w.text = std::move(text);
  if (html) w.html = std::move(html);
  if (image) w.image = std::move(image);
  if (files) w.files = std::move(files);
}

support::Status WriteText(std::string_view text) {
  TextWriter f = Installed(&Writers::text);
  // Calling an empty std::function would throw, so a writer not yet installed counts as success.
  return f ? f(text) : support::Ok();
}

support::Status WriteHTML(std::string_view html, std::string_view text) {
  HTMLWriter f = Installed(&Writers::html);
  return f ? f(html, text) : support::Ok();
}

support::Status WriteImage(std::string_view png) {
  ImageWriter f = Installed(&Writers::image);
  return f ? f(png) : support::Ok();
}

support::Status WriteFiles(std::span<const std::string> paths) {
  FilesWriter f = Installed(&Writers::files);
  return f ? f(paths) : support::Ok();
}

support::Status WriteClipboard(const store::Entry& entry, bool plain) {
  return writeClipboard(plain, entry);
}

support::Status Paste(const platwin::Platform& platform, store::Store& store,
                      const store::Entry& entry, bool plain, bool paste) {
  // The write comes first so that a failed one records no use, and the keystroke last so that it
  // finds the new content in place.
  RETURN_IF_ERROR(writeClipboard(plain, entry));
  RETURN_IF_ERROR(store.BumpUse(entry.ID, nowMillis()));
  if (paste && platform.Paste)
    RETURN_IF_ERROR(platform.Paste->Paste(true), "clipops: paste keystroke");
  return support::Ok();
}

int64_t SeqQueue::Next() {
  SUPPORT_CHECK(!IDs.empty(), "clipops: Next on an empty SeqQueue");
  // Erasing the front moves the rest down: {5, 9, 7} gives 5 and leaves {9, 7}.
  int64_t id = IDs.front();
  IDs.erase(IDs.begin());
  return id;
}

bool SeqPaster::PasteNext(SeqQueue& queue) {
  while (queue.Len() > 0) {
    // The identifier leaves the queue before the entry is loaded, so each pass shortens the queue
    // and the loop must end.
    int64_t id = queue.Next();
    auto entry = Store->Get(id);
    if (!entry.has_value()) continue;  // deleted since the queue was filled
    if (!Paste(Plat, *Store, *entry, Plain, true).has_value()) return false;
    if (MarkOwn) MarkOwn();
    return true;
  }
  return false;
}

std::vector<std::string> splitPaths(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    size_t lf = text.find('\n');
    // Without a line feed, lf is npos and substr takes the whole rest. For " a \n\nb" lf is 3,
    // then 0, then npos: "a" is kept, the blank dropped, "b" kept.
    std::string_view part = support::unicode::TrimSpace(text.substr(0, lf));
    if (!part.empty()) out.emplace_back(part);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

support::Result<std::string> toPNG(std::string_view data) {
  ASSIGN_OR_RETURN(support::image::Image img, support::image::Decode(data));
  return support::image::EncodePNG(img);
}

}  // namespace kavri::clipops

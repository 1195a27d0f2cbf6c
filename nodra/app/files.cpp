/*
 * Checks and carries out requests for file dialogs, the system shell and file contents. Dialog,
 * address, open and reveal requests are checked first, then go to a headless driver if there is
 * one and otherwise to the desktop backend; FileIcon asks the backend directly. Path checks run
 * from the text to the file system: NUL and absolute form come before lstatPath. Dropped paths
 * become nativeFileRef objects wrapped in FileRef, which keep the name and size seen at that time
 * but read the content from the path later.
 */
#include "nodra/app/files.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "nodra/app/internal.h"
#include "nodra/internal/platform/web_policy.h"
#include "support/format.h"
#include "support/utf.h"
#include "support/utf_path.h"

#ifdef _WIN32
#include <io.h>
#endif

namespace nodra::app {
namespace {

namespace stdfs = std::filesystem;

bool isSep(char c) { return c == '\\' || c == '/'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Changes only ASCII letters, so the bytes of a multi-byte UTF-8 character pass through untouched
// and the result does not depend on the locale.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The last element of a path by the Windows rules (either separator).
std::string_view baseName(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// What a status query that does not follow a final link reports.
enum class FileKind { kRegular, kDirectory, kOther };  // kOther: link, device, pipe...

#ifdef _WIN32
constexpr unsigned kAttributeReparsePoint = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT

// A wildcard would make the directory search below match another file.
bool hasWildcard(std::string_view p) { return p.find_first_of("*?") != std::string_view::npos; }
#endif

// The status of path without following a final symbolic link. On Windows a
// reparse point (a symbolic link, a junction, anything the file system
// redirects) is reported as kOther, like a link.
support::Result<FileKind> lstatPath(std::string_view path) {
  const stdfs::path p = support::PathFromUtf8(path);
#ifdef _WIN32
  auto fail = [&](int err) {
    return support::Err(
        support::Errorf("lstat {}: {}", path, std::generic_category().message(err)));
  };
  if (hasWildcard(path)) return fail(EINVAL);
  // The directory entry's attributes tell a reparse point apart, before
  // anything follows it (a dangling link is still an entry). The root of a
  // volume has no entry to search for.
  std::wstring w = p.native();
  while (w.size() > 3 && (w.back() == L'\\' || w.back() == L'/')) w.pop_back();
  // A drive root such as "C:\" keeps its separator in the loop above, which stops at three
  // characters, and skips the search. A longer path loses its trailing separators because the
  // search does not match a name that ends in one.
  const bool root = w.size() <= 3 && w.size() >= 2 && w[1] == L':';
  if (!root) {
    struct _wfinddata64_t fd {};
    intptr_t h = _wfindfirst64(w.c_str(), &fd);
    if (h != -1) {
      _findclose(h);
      // This must be decided before _wstat64, which follows links and would report the target's
      // kind. A failed search is not an error here: the status call below then supplies the error
      // code.
      if (fd.attrib & kAttributeReparsePoint) return FileKind::kOther;
    }
  }
  struct _stat64 st {};
  if (_wstat64(p.c_str(), &st) != 0) return fail(errno);
  if ((st.st_mode & _S_IFMT) == _S_IFREG) return FileKind::kRegular;
  if ((st.st_mode & _S_IFMT) == _S_IFDIR) return FileKind::kDirectory;
  return FileKind::kOther;
#else
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) {
    return support::Err(
        support::Errorf("lstat {}: {}", path, std::generic_category().message(errno)));
  }
  if (S_ISREG(st.st_mode)) return FileKind::kRegular;
  if (S_ISDIR(st.st_mode)) return FileKind::kDirectory;
  return FileKind::kOther;
#endif
}

// A colon other than the drive designator's (the second character, or the
// one right after a "\\?\" prefix) names an alternate data stream.
bool hasStreamColon(std::string_view path) {
  // In "C:\a.txt:s" the colon at index 1 is the drive's and the one at index 8 names a stream, so
  // the answer is true. In "\\?\C:\x" the drive's colon sits at index 5, after the four-character
  // prefix and the letter.
  size_t drive = path.starts_with("\\\\?\\") ? 5 : 1;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == ':' && i != drive) return true;
  }
  return false;
}

support::Error notAbsolute(std::string_view path) {
  return support::Errorf("app: {} is not an absolute path", support::Quote(path));
}

std::vector<platform::DialogFilter> dialogFilters(std::span<const FileFilter> filters) {
  std::vector<platform::DialogFilter> out;
  out.reserve(filters.size());
  for (const auto& f : filters) out.push_back({f.Name, f.Pattern});
  return out;
}

}  // namespace

// ---- Path rules ----

bool isAbsoluteWindowsPath(std::string_view p) {
  // "C:x" fails because its third character is no separator: it depends on the drive's current
  // directory. "\x" fails both tests, as it names no volume.
  if (p.size() >= 3 && isAsciiLetter(p[0]) && p[1] == ':' && isSep(p[2])) return true;
  return p.size() >= 3 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2]);
}

// Splits the path into a volume prefix and its elements, resolves the elements on a stack and
// joins them again. For "c:/a//b/../d" the prefix is "c:\", the empty element is skipped, ".."
// pops b, and the result is "c:\a\d". The file system is never asked, so links play no part.
std::string cleanWindowsPath(std::string_view path) {
  // Windows takes what follows "\\?\" literally, so removing "." or ".." there could name a
  // different file.
  if (path.starts_with("\\\\.\\") || path.starts_with("\\\\?\\")) return std::string(path);
  std::string p(path);
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  // The volume: a drive letter, or "\\server\share".
  std::string prefix;
  // From here on, rest and the elements in comps are views into p, so p must not change until the
  // result is joined.
  std::string_view rest = p;
  if (rest.size() >= 2 && rest[1] == ':') {
    prefix = rest.substr(0, 2);
    rest.remove_prefix(2);
  } else if (rest.size() >= 3 && rest.starts_with("\\\\") && rest[2] != '\\') {
    size_t server_end = rest.find('\\', 2);
    // Server and share together form the volume, which keeps ".." from removing the share:
    // "\\srv\share\..\x" becomes "\\srv\share\x".
    if (server_end != std::string_view::npos && server_end + 1 < rest.size() &&
        rest[server_end + 1] != '\\') {
      size_t share_end = rest.find('\\', server_end + 1);
      if (share_end == std::string_view::npos) share_end = rest.size();
      prefix = rest.substr(0, share_end);
      rest.remove_prefix(share_end);
    }
  }
  if (rest.starts_with('\\')) {
    prefix += '\\';
    while (rest.starts_with('\\')) rest.remove_prefix(1);
  }
  std::vector<std::string_view> comps;
  while (!rest.empty()) {
    size_t cut = rest.find('\\');
    std::string_view c = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // A ".." that was kept must not be popped by the next one, or the two would cancel out.
      // "C:..\..\a" has no root after the drive, so both stay.
      if (!comps.empty() && comps.back() != "..") {
        comps.pop_back();
        continue;
      }
      if (comps.empty() && prefix.ends_with('\\')) continue;  // nothing above the root
    }
    comps.push_back(c);
  }
  std::string out = prefix;
  for (size_t i = 0; i < comps.size(); ++i) {
    if (i > 0) out += '\\';
    out += comps[i];
  }
  // A relative path whose elements all cancel, such as "x\..", would otherwise end up as an empty
  // string.
  if (out.empty()) out = ".";
  return out;
}

// Stops at the first bad filter and names it by its index, counted from 0. An empty list is valid.
support::Status validateFileFilters(std::span<const FileFilter> filters) {
  for (size_t i = 0; i < filters.size(); ++i) {
    const auto& f = filters[i];
    if (f.Name.empty() || f.Pattern.empty()) {
      return support::Err(support::Errorf("app: file filter {} requires name and pattern", i));
    }
    if (hasNUL(f.Name) || hasNUL(f.Pattern)) {
      return support::Err(support::Errorf("app: file filter {} contains NUL", i));
    }
  }
  return support::Ok();
}

// ---- Dialogs ----

support::Result<std::vector<std::string>> OpenFiles(const OpenFileOptions& options) {
  // The filters are checked before a driver is chosen, so a headless run refuses the same filters
  // as a native one.
  RETURN_IF_ERROR(validateFileFilters(options.Filters));
  if (Driver* d = headlessDriver()) return d->OpenFiles(options);
  ASSIGN_OR_RETURN(auto desktop, desktopBackend());
  auto filters = dialogFilters(options.Filters);
  ASSIGN_OR_RETURN(platform::OpenDialogResult r,
                   desktop->OpenFiles(options.Title, filters, options.AllowMultiple));
  if (r.Cancelled) return support::Err(kErrOperationCanceled);
  return std::move(r.Paths);
}

support::Result<std::string> SaveFile(const SaveFileOptions& options) {
  RETURN_IF_ERROR(validateFileFilters(options.Filters));
  if (Driver* d = headlessDriver()) return d->SaveFile(options);
  ASSIGN_OR_RETURN(auto desktop, desktopBackend());
  auto filters = dialogFilters(options.Filters);
  ASSIGN_OR_RETURN(platform::SaveDialogResult r,
                   desktop->SaveFile(options.Title, options.SuggestedName, options.DefaultExtension,
                                     filters, /*checkbox_label=*/"",
                                     /*checked=*/false));
  // The backend reports cancelling as a successful result with a flag; callers get an error
  // instead, so they never mistake it for a chosen path.
  if (r.Cancelled) return support::Err(kErrOperationCanceled);
  return std::move(r.Path);
}

// ---- The shell ----

support::Status OpenURL(std::string_view url) {
  std::string lower(url);
  for (char& c : lower) c = asciiLower(c);
  if (!lower.starts_with("https://") && !lower.starts_with("http://") &&
      !lower.starts_with("mailto:")) {
    return support::Err("app: external URL must use http, https, or mailto");
  }
  if (hasNUL(url)) return support::Err("app: external URL contains NUL");
  for (char c : url) {
    // Without the cast, bytes of 0x80 and above would be negative where char is signed and would
    // count as control characters. With it, non-ASCII text gets through to the encoder.
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7f) {
      return support::Err("app: external URL contains a control character");
    }
  }
  // Encoding happens before the choice of target, so a driver receives the same text as the
  // backend.
  std::string encoded = platform::encodeExternalURL(url);
  if (Driver* d = headlessDriver()) {
    d->OpenURL(encoded);
    return support::Ok();
  }
  ASSIGN_OR_RETURN(auto desktop, desktopBackend());
  return desktop->OpenURL(encoded);
}

support::Status OpenPath(std::string_view path) {
  if (hasNUL(path)) return support::Err("app: path contains NUL");
  if (!isAbsoluteWindowsPath(path)) return support::Err(notAbsolute(path));
  // A stream name is refused before anything asks the file system about it.
  auto notRegular = [&] {
    return support::Err(support::Errorf("app: {} is not a regular file", support::Quote(path)));
  };
  if (hasStreamColon(path)) return notRegular();
  // A final link is not followed and comes back as kOther, so it is refused here. The extension
  // test below would otherwise judge the link's name while the target's type decides what happens.
  ASSIGN_OR_RETURN(FileKind kind, lstatPath(path));
  if (kind != FileKind::kRegular) return notRegular();
  // Windows drops trailing dots and spaces from the last element when it
  // opens it, so "setup.exe. " runs setup.exe.
  std::string_view base = baseName(path);
  std::string_view stem = base;
  while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.remove_suffix(1);
  std::string lower(stem);
  for (char& c : lower) c = asciiLower(c);
  // The Windows list applies on every build, in line with the Windows path rules used above. The
  // comparison uses the trimmed lower-case name, while the error shows the name as given.
  for (const std::string& ext : packageStartup().executableExtensions.at("windows")) {
    if (lower.ends_with(ext)) {
      return support::Err(
          support::WrapMessage(kErrWouldRun, kErrWouldRun.Message() + ": " + std::string(base)));
    }
  }
  if (Driver* d = headlessDriver()) {
    d->OpenPath(std::string(path));
    return support::Ok();
  }
  ASSIGN_OR_RETURN(auto desktop, desktopBackend());
  // The backend's call is used directly, because the OpenURL function above would refuse a path
  // for lacking an accepted scheme. The path goes out exactly as the caller wrote it.
  return desktop->OpenURL(path);
}

support::Status RevealPath(std::string_view path) {
  if (hasNUL(path)) return support::Err("app: reveal path contains NUL");
  if (!isAbsoluteWindowsPath(path)) return support::Err(notAbsolute(path));
  std::string cleaned = cleanWindowsPath(path);
  // Only success matters and the kind is ignored: directories and links can be revealed, while a
  // path that does not exist returns the error.
  RETURN_IF_ERROR(lstatPath(cleaned));
  if (Driver* d = headlessDriver()) {
    d->RevealPath(cleaned);
    return support::Ok();
  }
  // Reached when no driver is installed; a headless run must stop here rather than go on to the
  // real desktop.
  if (headlessMode()) return support::Err(revealNeedsDriverError());
  ASSIGN_OR_RETURN(auto desktop, desktopBackend());
  return desktop->RevealPath(cleaned);
}

support::Result<gfx::Bitmap> FileIcon(std::string_view path, int size) {
  if (hasNUL(path)) return support::Err("app: file icon path contains NUL");
  if (!isAbsoluteWindowsPath(path)) {
    return support::Err(
        support::Errorf("app: file icon path {} is not absolute", support::Quote(path)));
  }
  if (size < 1 || size > kMaxFileIconSize) {
    return support::Err(
        support::Errorf("app: file icon size {} is outside 1..{}", size, kMaxFileIconSize));
  }
  ASSIGN_OR_RETURN(auto desktop, desktopBackend());
  ASSIGN_OR_RETURN(std::vector<uint8_t> pixels, desktop->FileIconBGRA(path, size));
  // Four bytes per pixel without row padding: size 32 needs 32 * 32 * 4 = 4096 bytes and has a
  // stride of 128. A buffer of another length would not match the width, height and stride set
  // below.
  const size_t want = size_t(size) * size_t(size) * 4;
  NODRA_CHECK(pixels.size() == want, "app: file icon has {} bytes, want {}", pixels.size(), want);
  gfx::Bitmap b;
  b.Pix = std::make_shared<const std::vector<uint8_t>>(std::move(pixels));
  b.Width = size;
  b.Height = size;
  b.Stride = 4 * size;
  b.ID = 0;
  b.Version = 0;
  return b;
}

// ---- File references ----

support::Status nativeFileRef::Read(int64_t offset, int64_t count, ReadDone done) {
  // Bad arguments are returned directly and done is not called. Open and read failures go the
  // other way: done receives the error and Read returns Ok, so a caller must check both.
  if (offset < 0 || count < 0) {
    return support::Err(support::Errorf("app: read {}: offset {} and count {} must not be negative",
                                        path_, offset, count));
  }
  std::ifstream in(support::PathFromUtf8(path_), std::ios::binary);
  if (!in) {
    if (done) done({}, support::Err(support::Errorf("open {}: cannot open the file", path_)));
    return support::Ok();
  }
  in.seekg(offset);
  // At most what the file held when it was looked at, so a huge count does
  // not become a huge buffer.
  const int64_t left = std::max<int64_t>(0, info_.size - offset);
  // With a recorded size of 10, offset 8 and count 100 give a 2-byte buffer; offset 20 gives an
  // empty one, since left is held at 0. Bytes added after the size was recorded are not read.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min(count, left)));
  in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
  buf.resize(static_cast<size_t>(in.gcount()));
  // A file that has become shorter sets the end-of-file and fail bits but not bad, so the bytes
  // that were read are still delivered as a success.
  if (in.bad()) {
    if (done) done({}, support::Err(support::Errorf("read {}: read failed", path_)));
    return support::Ok();
  }
  if (done) done(buf, support::Ok());
  return support::Ok();
}

std::pair<std::shared_ptr<nativeFileRef>, bool> nativeFileRefFromPath(std::string_view path) {
  std::error_code ec;
  const stdfs::path p = support::PathFromUtf8(path);
  // Unlike lstatPath this follows links, so a dropped link takes its target's kind and size, and a
  // dangling one counts as missing.
  stdfs::file_status st = stdfs::status(p, ec);
  if (ec || !stdfs::exists(st)) return {nullptr, false};
  nativeFileRef::Info info;
  info.name = support::PathToUtf8(p.filename());
  info.dir = stdfs::is_directory(st);
  if (stdfs::is_regular_file(st)) {
    auto n = stdfs::file_size(p, ec);
    // When the size cannot be read the reference is still made, but with size 0, so its reads
    // deliver no bytes.
    info.size = ec ? 0 : static_cast<int64_t>(n);
  }
  return {std::make_shared<nativeFileRef>(std::string(path), std::move(info)), true};
}

support::Status FileRef::Read(int64_t offset, int64_t count, ReadDone done) {
  if (!ref_) return support::Err("app: the file reference is empty");
  return ref_->Read(offset, count, std::move(done));
}

std::string FileRef::Path() const {
  // The cast also yields null for an empty reference, so no separate test is needed.
  if (auto* n = dynamic_cast<const nativeFileRef*>(ref_.get())) return n->path();
  return "";
}

support::Result<std::vector<uint8_t>> FileRef::ReadAll() const {
  if (!ref_) return support::Err("app: the file reference is empty");
  std::vector<uint8_t> out;
  std::optional<support::Status> result;
  RETURN_IF_ERROR(
      ref_->Read(0, ref_->Size(), [&](std::span<const uint8_t> bytes, support::Status s) {
        out.assign(bytes.begin(), bytes.end());
        result = std::move(s);
      }));
  // result is set only inside the callback, so it tells a read that delivered nothing from one
  // that delivered an empty file. The status handed to done is checked separately after this.
  if (!result) return support::Err("app: the file reference did not finish reading");
  RETURN_IF_ERROR(*result);
  return out;
}

std::vector<std::shared_ptr<gfx::FileDropFile>> fileDropFilesFromPaths(
    std::span<const std::string> paths) {
  std::vector<std::shared_ptr<gfx::FileDropFile>> files;
  for (const std::string& p : paths) {
    auto [ref, ok] = nativeFileRefFromPath(p);
    // A path that vanished after the drop is left out without an error, so the list may be shorter
    // than paths and the indexes need not match.
    if (!ok) continue;
    files.push_back(std::make_shared<FileRef>(std::move(ref)));
  }
  return files;
}

}  // namespace nodra::app

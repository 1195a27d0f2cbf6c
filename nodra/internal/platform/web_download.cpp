// Downloads of hosted pages: whether one may happen, its file name, a free
// name in the Downloads folder, and a chosen destination written through a
// temporary file beside it.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "nodra/internal/platform/web.h"
#include "support/format.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::platform {
namespace {

namespace fs = std::filesystem;

// Numbers the temporary files of the process, from 1.
std::atomic<uint64_t> downloadSequence{0};

// Digits are tested first, then bit 0x20 folds upper case into lower: 'F' (0x46) becomes 'f'
// (0x66) and gives 15. Anything else gives -1, which unescapePath takes as "not an escape".
int downloadHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  char l = char(c | 0x20);
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  return -1;
}

// The names Windows keeps for devices, whatever the extension; "¹²³" are
// the superscript digits Windows also takes for COM and LPT.
constexpr std::string_view kDownloadDeviceNames[] = {
    "CON",       "PRN",       "AUX",       "NUL",       "COM1",      "COM2",
    "COM3",      "COM4",      "COM5",      "COM6",      "COM7",      "COM8",
    "COM9",      "LPT1",      "LPT2",      "LPT3",      "LPT4",      "LPT5",
    "LPT6",      "LPT7",      "LPT8",      "LPT9",      "COM\u00b9", "COM\u00b2",
    "COM\u00b3", "LPT\u00b9", "LPT\u00b2", "LPT\u00b3", "CONIN$",    "CONOUT$",
};

// Compares the whole base without regard to ASCII case, so "con" matches and "CONSOLE" does not.
// Bytes outside a-z stay as they are, which keeps the UTF-8 superscript digits comparable.
bool downloadDeviceName(std::string_view base) {
  std::string upper(base);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  }
  for (std::string_view d : kDownloadDeviceNames) {
    if (upper == d) return true;
  }
  return false;
}

bool downloadSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Whether the entry exists; false when it is missing or cannot be read.
bool downloadEntryExists(const fs::path& p) {
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling symbolic link still counts as a
  // taken name.
  fs::file_status st = fs::symlink_status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

}  // namespace

// The Download callback has the last word when it is set. Without one, a download may happen only
// if a DownloadDestination callback is there to choose where it goes.
bool AllowDownload(const std::string& address, const WebViewConfig& config) {
  if (config.Download) return config.Download(address);
  return static_cast<bool>(config.DownloadDestination);
}

// Each source is cleaned before it is judged empty, so a suggestion such as ". . " falls through
// to the address, and an address without a usable last element falls through to "download". The
// result is never empty.
std::string DownloadFileName(std::string_view suggested, std::string_view address) {
  std::string name = cleanDownloadName(suggested);
  if (name.empty()) name = cleanDownloadName(downloadPath(address));
  if (name.empty()) name = "download";
  return name;
}

std::string downloadPath(std::string_view address) {
  // The scheme goes first; otherwise the slashes of "://" would be taken for the start of the
  // path.
  if (size_t scheme = address.find("://"); scheme != std::string_view::npos) {
    address.remove_prefix(scheme + 3);
  }
  size_t slash = address.find('/');
  if (slash == std::string_view::npos) return {};
  std::string_view path = address.substr(slash + 1);
  // The query and fragment are cut before the last slash is looked for, so "files/a.pdf?x=b/c"
  // gives "a.pdf" and not "c".
  path = path.substr(0, path.find_first_of("?#"));
  if (size_t last = path.rfind('/'); last != std::string_view::npos) path.remove_prefix(last + 1);
  // Unescaping comes last, so an escaped slash does not split the path here. The result may
  // therefore contain '/', which cleanDownloadName deals with afterwards.
  return unescapePath(path);
}

// Decodes in a single pass: "%2541" becomes "%41" and is not decoded again. A '+' stays a plus
// sign, and malformed escapes are copied unchanged.
std::string unescapePath(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must lie inside the text, so the "%4" at the end of "b%4" is kept literally.
    if (text[i] == '%' && i + 2 < text.size() && downloadHex(text[i + 1]) >= 0 &&
        downloadHex(text[i + 2]) >= 0) {
      // The first digit is the high half of the byte: "%2F" gives 2 << 4 | 15 = 47, a '/'.
      out += char(downloadHex(text[i + 1]) << 4 | downloadHex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Reduces any text to one path element without control characters, reserved punctuation, or spaces
// and dots at its ends. An empty result means nothing usable was left, and DownloadFileName then
// tries its next source.
std::string cleanDownloadName(std::string_view name) {
  std::string s(name);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  while (!s.empty() && s.back() == '/') s.pop_back();
  // The lone dot stands for "no name" and is trimmed away below, so "" and "/" both end as an
  // empty result.
  if (s.empty()) s = ".";
  if (size_t slash = s.rfind('/'); slash != std::string::npos) s.erase(0, slash + 1);

  std::string clean;
  clean.reserve(s.size());
  for (char c : s) {
    // The unsigned value matters: where char is signed, UTF-8 bytes from 0x80 up would be negative
    // and be dropped as control characters.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    switch (c) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '/':
      case '\\':
      case '|':
      case '?':
      case '*':
        clean += '_';
        break;
      default:
        clean += c;
    }
  }
  size_t first = clean.find_first_not_of(" .");
  if (first == std::string::npos) return {};
  size_t last = clean.find_last_not_of(" .");
  clean = clean.substr(first, last - first + 1);
  // Checked after trimming, on the part before the first dot, because an extension does not free a
  // device name: "lpt9.tar.gz" has the base "lpt9" and becomes "_lpt9.tar.gz".
  if (downloadDeviceName(std::string_view(clean).substr(0, clean.find('.')))) clean.insert(0, "_");
  return clean;
}

std::string DownloadsFolder() {
#ifdef _WIN32
  const char* home = std::getenv("USERPROFILE");
#else
  const char* home = std::getenv("HOME");
#endif
  // An empty variable counts as unset. The fallback is the temporary folder itself, with no
  // "Downloads" below it.
  if (home && *home) return support::PathToUtf8(support::PathFromUtf8(home) / "Downloads");
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  return support::PathToUtf8(temp);
}

// Walks up from the folder to the first existing ancestor, noting what is missing, then creates
// the missing folders from the outermost inwards. Folders that already existed keep their
// permissions.
support::Status makeDownloadFolder(const std::string& folder) {
  fs::path p = support::PathFromUtf8(folder);
  std::vector<fs::path> missing;
  for (fs::path at = p; !at.empty() && !downloadEntryExists(at); at = at.parent_path()) {
    missing.push_back(at);
    // A root is its own parent, so without this stop a missing root would keep the loop running
    // forever.
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    std::error_code ec;
    // A false result without an error means the folder already exists, for instance because
    // another process made it in the meantime; that is no failure.
    if (!fs::create_directory(*it, ec) && ec) {
      return support::Err(support::Errorf("mkdir {}: {}", support::PathToUtf8(*it), ec.message()));
    }
    // A failure to set the permissions is not reported; ec is not read again.
    fs::permissions(*it, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  std::error_code ec;
  // Catches a path that exists as something other than a folder, in which case the loops above had
  // nothing to create.
  if (!fs::is_directory(p, ec)) {
    return support::Err(support::Errorf("mkdir {}: not a folder", folder));
  }
  return support::Ok();
}

// Tries the plain name, then "name (1).ext", "name (2).ext" and so on. Only the last extension is
// split off, so "a.tar.gz" becomes "a.tar (1).gz". Nothing is created, so the name is not
// reserved.
std::string FreeDownloadPath(const std::string& folder, const std::string& name) {
  fs::path dir = support::PathFromUtf8(folder);
  fs::path first = dir / support::PathFromUtf8(name);
  if (!downloadEntryExists(first)) return support::PathToUtf8(first);
  size_t dot = name.rfind('.');
  size_t sep = name.find_last_of("/\\");
  // A dot before the last separator belongs to a folder: in "v1.2/readme" the dot is at 2 and the
  // separator at 4, so there is no extension.
  if (dot != std::string::npos && sep != std::string::npos && dot < sep) dot = std::string::npos;
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  for (int64_t n = 1;; ++n) {
    fs::path candidate = dir / support::PathFromUtf8(fmt::format("{} ({}){}", stem, n, ext));
    if (!downloadEntryExists(candidate)) return support::PathToUtf8(candidate);
  }
}

// Refuses with a result whose ok is false, or creates the missing parent folders and picks a
// temporary name. Neither file is created here; CommitDownloadDestination later moves the
// temporary one into place.
downloadDestination PrepareDownloadDestination(std::string_view path) {
  while (!path.empty() && downloadSpace(path.front())) path.remove_prefix(1);
  while (!path.empty() && downloadSpace(path.back())) path.remove_suffix(1);
  // Tested on the raw text, since a trailing separator names a folder even if that folder does not
  // exist yet.
  if (path.empty() || path.back() == '/' || path.back() == '\\') return {};
  fs::path p = support::PathFromUtf8(path);
  if (!p.is_absolute()) return {};
  p = p.lexically_normal();
  std::error_code ec;
  if (fs::is_directory(p, ec)) return {};
  std::string last = support::PathToUtf8(p.filename());
  if (last.empty() || last == "." || last == "\\" || last == "..") return {};
  fs::path dir = p.parent_path();
  if (!makeDownloadFolder(support::PathToUtf8(dir)).has_value()) return {};

  // A free temporary name; the search ends at the first entry that cannot
  // be read (other than a missing one) or after 10,000 taken names.
  for (int tries = 0; tries < 10000; ++tries) {
    // fetch_add returns the old value, hence the + 1. Relaxed order is enough because only the
    // uniqueness of the number matters.
    uint64_t n = downloadSequence.fetch_add(1, std::memory_order_relaxed) + 1;
    // The temporary file sits in the destination's own folder so that the final rename need not
    // cross file systems. The process number keeps concurrent processes apart, the sequence number
    // the downloads within one.
    fs::path temporary = dir / support::PathFromUtf8(fmt::format(".{}.nodra-download-{}-{}.tmp",
                                                                 last, webProcessID(), n));
    std::error_code sec;
    fs::file_status st = fs::symlink_status(temporary, sec);
    // The type is looked at before the error code, because a missing entry may set the code too,
    // and missing is the wanted outcome here.
    if (st.type() == fs::file_type::not_found) {
      return {support::PathToUtf8(p), support::PathToUtf8(temporary), true};
    }
    if (sec) return {};
  }
  return {};
}

// Moves the finished file over the destination, replacing an existing file. If that fails, the
// temporary file is deleted, so the call cannot be repeated with the same file.
support::Status CommitDownloadDestination(const std::string& temporary,
                                          const std::string& destination) {
  if (temporary.empty() || destination.empty()) {
    return support::Err("download: no temporary file or no destination");
  }
  std::error_code ec;
  fs::rename(support::PathFromUtf8(temporary), support::PathFromUtf8(destination), ec);
  if (!ec) return support::Ok();
  // A second error code keeps the rename's own error intact for the message below.
  std::error_code rec;
  fs::remove(support::PathFromUtf8(temporary), rec);
  return support::Err(support::Errorf("rename {} {}: {}", temporary, destination, ec.message()));
}

}  // namespace nodra::platform

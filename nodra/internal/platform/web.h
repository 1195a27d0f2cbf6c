// The portable halves of web pages in native windows: finding the web view
// runtime's version and the browser arguments of a proxy, the registry of
// shared browser environments (web_environment.cpp); the application scheme's
// addresses, serving and the framing of its answers (web_scheme.cpp); and the
// naming and placing of downloads (web_download.cpp). The Windows backend
// (nodra/internal/platform/windows) binds them to the runtime.
//
// Addresses: an application-scheme address name://host/path is served to the
// page as https://<base32 of host>.name.nodra.invalid/path; base32 is the
// standard alphabet in lower case without padding, cut into labels of 63
// characters, "0" for an empty host.
//
// Threading: everything is pure except the environment registry (one
// user-interface thread; no locks) and the download files (any thread; the
// temporary-name counter is atomic).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nodra/internal/platform/platform.h"
#include "support/errors.h"

namespace nodra::platform {

// ---- Runtime versions and proxies (web_environment.cpp) ----

using webViewVersion = std::array<int64_t, 4>;

// Up to four non-negative decimal numbers separated by "." (surrounding white
// space trimmed; missing parts 0, parts after the fourth ignored); false when
// the text is no version.
std::pair<webViewVersion, bool> parseWebViewVersion(std::string_view text);
// The last element of a folder path when it is a version.
std::pair<std::string, bool> installVersionFromFolder(std::string_view folder);
// Part by part from the first; the first unequal part decides.
bool webViewVersionLess(const webViewVersion& a, const webViewVersion& b);
// Pages in a storage partition and ephemeral pages need at least this.
inline constexpr webViewVersion kWebViewPartitionVersion{101, 0, 1210, 39};

// The runtime's folder name of an architecture ("amd64" "x64", "arm64"
// "arm64", "386" "x86"); empty for any other.
std::string_view webViewArchitectureFolder(std::string_view architecture);

// What a page's proxy text may be: "", "direct", or host:port with a DNS
// name, an IPv4 address or a bracketed IPv6 address and a port of 1 to 65535.
// Anything else (a quote or a space would add browser arguments of its own)
// is "windows: invalid web view proxy %q".
support::Status checkWebViewProxy(std::string_view proxy);
// The proxy text before its last colon, square brackets trimmed.
std::string proxyHost(std::string_view proxy);
// The browser arguments of a proxy ("--no-proxy-server" for "direct"),
// after the existing ones (trimmed) when there are any.
std::string proxyBrowserArguments(std::string_view existing, std::string_view proxy);
// The folder of proxy environment `number` (1, 2, ...): folder/ProxyN.
std::string proxyFolder(std::string_view folder, int64_t number);

// ---- Shared browser environments (web_environment.cpp) ----

class webEnvironments;

// Receives the environment object (0 on failure) and the failure.
using webEnvironmentReady =
    std::function<void(uintptr_t object, const std::optional<support::Error>& failed)>;

// One browser environment shared by the pages of one user-data folder and
// proxy. It goes from new to starting (callbacks waiting) to created (object
// set) or failed (failure kept for every later page).
struct webEnvironment : std::enable_shared_from_this<webEnvironment> {
  std::string key;       // folder, NUL, proxy
  std::string proxy;     // empty for the direct environment of a folder
  int64_t slot = 0;      // proxy folder number (1 or more) of a proxy environment
  int64_t pages = 0;     // pages that joined and have not left
  uintptr_t object = 0;  // the runtime's environment (one reference), else 0
  std::optional<support::Error> failed;
  bool started = false;
  std::vector<webEnvironmentReady> waiting;
  webEnvironments* registry = nullptr;  // the registry that made it

  // Delivers the callback at once when the environment is created or failed,
  // else queues it, starting the creation the first time.
  void join(const std::string& folder, webEnvironmentReady ready);
  // One page less; a proxy environment left by its last page leaves the
  // registry and releases its object.
  void leave();
};

// The process's environments by key (the backend keeps one; tests their own).
// A direct environment stays for the rest of the process; a proxy one leaves
// with its last page. Its hooks:
//   start(environment, folder): begins the creation (the runtime's entry
//     point) for the given user-data folder and ends, at once or later, with
//     finish();
//   release(object): gives up the environment's reference;
//   holds(folder): a running browser holds that user-data folder.
class webEnvironments {
 public:
  using StartFunc = std::function<void(const std::shared_ptr<webEnvironment>&, const std::string&)>;
  using ReleaseFunc = std::function<void(uintptr_t)>;
  using HoldsFunc = std::function<bool(const std::string&)>;

  webEnvironments(StartFunc start, ReleaseFunc release, HoldsFunc holds)
      : start_(std::move(start)), release_(std::move(release)), holds_(std::move(holds)) {}

  // Finds or makes the environment of the folder and proxy (checked with
  // checkWebViewProxy first), counts one more page, joins it and returns it.
  // `ready` runs exactly once: at once when the environment is created or
  // failed (also when starting it fails), else when the creation finishes.
  support::Result<std::shared_ptr<webEnvironment>> withEnvironment(const std::string& folder,
                                                                   const std::string& proxy,
                                                                   webEnvironmentReady ready);
  // The creation's end: stores the object (released at once when a proxy
  // environment has no pages left) and the failure and calls the waiting
  // callbacks in order.
  void finish(const std::shared_ptr<webEnvironment>& environment, uintptr_t object,
              std::optional<support::Error> failed);
  // The smallest proxy folder number of the folder that no registered
  // environment holds and no running browser holds.
  int64_t freeProxySlot(const std::string& folder);

  // For tests: the registered environment of a key, or null.
  std::shared_ptr<webEnvironment> find(const std::string& key) const;

 private:
  friend struct webEnvironment;
  StartFunc start_;
  ReleaseFunc release_;
  HoldsFunc holds_;
  std::map<std::string, std::shared_ptr<webEnvironment>> environments_;
};

// ---- Pages: profiles and data folders (web_environment.cpp) ----

// This process's id: the number in ephemeral profile names and in the
// temporary names of downloads.
int64_t webProcessID();

// The runtime profile of a page: a page in a storage partition runs in the
// profile of that name, an ephemeral one in private (InPrivate) mode, in a
// profile of its own when it names no partition; a page with neither uses
// the environment's default profile (named false: no controller options).
struct webProfile {
  std::string name;
  bool inPrivate = false;
  bool named = false;
  bool operator==(const webProfile&) const = default;
};
// Ephemeral pages without a partition are named "nodra-ephemeral-<process
// id>-<n>", n counting from 1 for the process (never reused).
webProfile controllerProfile(const WebViewConfig& config);
// The same with the given process id and counter (incremented before use).
webProfile controllerProfile(const WebViewConfig& config, int64_t process,
                             std::atomic<uint64_t>& counter);

// The user-data folder of the pages of a window class: base/name/WebView2,
// where name is the class, or without one the executable's file name less
// its extension (left out when the executable is unknown).
std::string webUserDataFolder(std::string_view base, std::string_view class_name,
                              std::string_view executable);

// ---- The application scheme (web_scheme.cpp) ----

// The fixed end of every virtual host: ".<name>" then this.
inline constexpr std::string_view kWebSchemeSuffix = ".nodra.invalid";

// An address split by RFC 3986's generic syntax. Every view points into the
// parsed text, except `path`, which may point into `decodedStorage`.
struct webAddress {
  std::string_view text;
  std::string_view scheme;    // as written; compare with schemeIs
  bool opaque = false;        // no "//" after the scheme: no authority
  std::string_view userinfo;  // before "@" (without it); hasUserinfo tells
  bool hasUserinfo = false;
  std::string_view host;  // the host as written, brackets kept
  std::string_view port;  // after ":" (may be empty); hasPort tells
  bool hasPort = false;
  std::string_view rawPath;  // as written (for opaque: the whole rest)
  std::string_view query;    // after "?"; hasQuery tells
  bool hasQuery = false;
  std::string_view fragment;  // after "#"; hasFragment tells
  bool hasFragment = false;
  std::string_view path;  // rawPath percent-decoded
  std::string decodedStorage;

  // Whether the scheme equals `lower` (lower case) in any letter case.
  bool schemeIs(std::string_view lower) const;
  // host[:port] as written.
  std::string_view hostPort() const;
};

// Splits an address: scheme ALPHA *(ALPHA / DIGIT / "+" / "-" / "."), then
// ":"; control characters, space, invalid percent escapes, or a port that is
// not decimal fail. The views of `out` point into `text`.
bool parseWebAddress(std::string_view text, webAddress& out);

// The virtual host of a scheme address's host (host[:port], as given).
std::string webSchemeHost(std::string_view name, std::string_view host);
// The https form of an address of the scheme `name` (letter case aside), or
// the address unchanged.
std::string mapWebSchemeAddress(std::string_view name, std::string_view address);
// The scheme form of an https address on a virtual host of `name` in
// canonical form, or the address unchanged.
std::string appWebSchemeAddress(std::string_view name, std::string_view address);
// The decoded path (without its leading "/") of an address of the scheme,
// https form or not, and whether the address belongs to the scheme.
std::pair<std::string, bool> webSchemeResourcePath(std::string_view name, std::string_view address);
// Whether a decoded path may reach the application: no ".." element, no
// backslash or NUL, and no element that starts with a drive ("C:").
bool webSchemePathAllowed(std::string_view path);
// The request's Origin when it is a virtual host of the scheme (the default
// Access-Control-Allow-Origin of its answers), else empty.
std::string_view webSchemeOrigin(std::string_view name, std::string_view origin);

// What ServeWebScheme gives.
struct ServedWebContent {
  WebResponse Response;
  bool Found = false;
};
// Respond when set, else Serve (status 0, no headers); with neither, or no
// scheme, all zero and not found.
ServedWebContent ServeWebScheme(const WebScheme* scheme, const std::string& path);

// The framed answer of a request.
struct WebAnswer {
  int64_t Status = 0;
  std::string_view Reason;         // from the status table (static), empty if not in it
  std::string ContentType;         // the final "Content-Type", empty when removed
  std::vector<WebHeader> Headers;  // sorted by name
  std::vector<uint8_t> Data;

  // "Name: Value" lines joined by CR LF, no line end after the last.
  std::string HeaderBlock() const;
};

// Frames an answer: status 0 becomes 200 (found) or 404, one outside 100 to
// 999 500; no MIME type gives "text/plain" (404) or
// "application/octet-stream"; 204 and 304 send no body. Defaults:
// "Content-Type", "Content-Length" and, when `origin` is not empty,
// "Access-Control-Allow-Origin" origin with "Vary" "Origin". The response's
// headers with a valid name (canonical form) and a value without CR, LF or
// NUL set a header (an empty value removes it); others are dropped.
WebAnswer AnswerWebResponse(int64_t status, std::string mime,
                            std::map<std::string, std::string> headers, std::vector<uint8_t> body,
                            bool found, std::string_view origin = {});
// The canonical header name (letters upper case at the start and after "-",
// lower case elsewhere), or empty for a name that is not an HTTP token.
std::string headerName(std::string_view name);
// The reason phrase of a status, empty for one not in the table.
std::string_view webStatusText(int64_t status);

// ---- Downloads (web_download.cpp) ----

bool AllowDownload(const std::string& address, const WebViewConfig& config);
// The file name of a download; never empty.
std::string DownloadFileName(std::string_view suggested, std::string_view address);
// The unescaped last element of an address's path.
std::string downloadPath(std::string_view address);
// Percent escapes decoded; a "%" without two hex digits stays.
std::string unescapePath(std::string_view text);
// A safe file name, or empty.
std::string cleanDownloadName(std::string_view name);
// The home folder's "Downloads", else the temporary folder.
std::string DownloadsFolder();
// The folder and its missing parents (each made private to the user).
support::Status makeDownloadFolder(const std::string& folder);
// folder/name, else "stem (N).ext" for the first N from 1 that is free.
std::string FreeDownloadPath(const std::string& folder, const std::string& name);

struct downloadDestination {
  std::string destination;  // cleaned
  std::string temporary;    // ".<name>.nodra-download-<pid>-<n>.tmp" beside it
  bool ok = false;
};
// Checks a chosen destination, makes its folder and picks a free temporary
// name beside it (at most 10,000 candidates; any error other than not-found
// while looking refuses).
downloadDestination PrepareDownloadDestination(std::string_view path);
// Moves the finished file into place, replacing what is there; on failure
// the temporary file is deleted and the error answered.
support::Status CommitDownloadDestination(const std::string& temporary,
                                          const std::string& destination);

}  // namespace nodra::platform

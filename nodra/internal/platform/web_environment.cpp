// Runtime versions, proxy texts and the registry of shared browser
// environments.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "nodra/internal/platform/web.h"
#include "support/format.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::platform {
namespace {

bool envSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the caller's text, which must outlive it.
std::string_view envTrim(std::string_view s) {
  while (!s.empty() && envSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && envSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool envDigit(char c) { return c >= '0' && c <= '9'; }
bool envHex(char c) { return envDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Bit 0x20 folds upper case into lower, so one range covers both; only ASCII letters pass.
bool envAlnum(char c) { return envDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// A DNS name: labels of 1 to 63 letters, digits and hyphens, neither end a
// hyphen, 253 characters at most (an IPv4 address passes too).
bool envDnsName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  size_t start = 0;
  // The <= gives a trailing dot one more round with an empty label: for "a." start is 2, equal to
  // the size, and the name is refused. After the last label start is size + 1, which ends the
  // loop.
  while (start <= host.size()) {
    size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) dot = host.size();
    std::string_view label = host.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      if (!envAlnum(c) && c != '-') return false;
    }
    start = dot + 1;
  }
  return true;
}

// Takes exactly four decimal parts of 0 to 255. Leading zeros are refused, so "0" passes and "01"
// does not. At most three digits per part keep v at 999 or below.
bool envIPv4(std::string_view s) {
  int parts = 0;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    int v = 0;
    for (char c : part) {
      if (!envDigit(c)) return false;
      v = v * 10 + (c - '0');
    }
    if (v > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// RFC 4291's text form: eight groups of 1 to 4 hex digits, one "::" for a
// run of zero groups, an IPv4 address for the last two.
bool envIPv6(std::string_view s) {
  if (s.empty()) return false;
  size_t gap = s.find("::");
  // Searching from gap + 1 finds overlapping pairs too, so ":::" is refused along with two
  // separate gaps.
  if (gap != std::string_view::npos && s.find("::", gap + 1) != std::string_view::npos) {
    return false;
  }
  // Checks one side of the gap and adds its groups to count. An empty side is fine, as in "::1".
  // Only the side that ends the address, marked by last, may close with an IPv4 part.
  auto groups = [](std::string_view part, bool last, int& count) {
    if (part.empty()) return true;
    size_t start = 0;
    while (true) {
      size_t colon = part.find(':', start);
      std::string_view g =
          part.substr(start, colon == std::string_view::npos ? part.npos : colon - start);
      if (last && colon == std::string_view::npos && g.find('.') != std::string_view::npos) {
        if (!envIPv4(g)) return false;
        count += 2;
        return true;
      }
      if (g.empty() || g.size() > 4) return false;
      for (char c : g) {
        if (!envHex(c)) return false;
      }
      ++count;
      if (colon == std::string_view::npos) return true;
      start = colon + 1;
    }
  };
  int count = 0;
  // Without a gap nothing can be filled in, so all eight groups must be written out.
  if (gap == std::string_view::npos) return groups(s, true, count) && count == 8;
  if (!groups(s.substr(0, gap), false, count)) return false;
  if (!groups(s.substr(gap + 2), true, count)) return false;
  // The gap has to stand for at least one group, so eight written groups beside a "::" are too
  // many.
  return count <= 7;
}

// The NUL between the parts keeps different pairs apart, such as "a" with "bc" and "ab" with "c".
// freeProxySlot relies on the same layout to find the entries of a folder by prefix.
std::string envKey(std::string_view folder, std::string_view proxy) {
  std::string key(folder);
  key += '\0';
  key += proxy;
  return key;
}

}  // namespace

// Reads up to four dotted numbers; parts left out stay 0, so "120.1" gives 120, 1, 0, 0. On
// failure the second value is false and the version is all zeros, never half filled.
std::pair<webViewVersion, bool> parseWebViewVersion(std::string_view text) {
  webViewVersion v{};
  text = envTrim(text);
  if (text.empty()) return {v, false};
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t dot = text.find('.', start);
    std::string_view part =
        text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    // A decimal integer with an optional sign; negative ones are no version.
    if (!part.empty() && part[0] == '+') part.remove_prefix(1);
    int64_t n = 0;
    // from_chars accepts no plus sign, hence its removal above, and it stops quietly at the first
    // foreign character. Comparing end with the end of the part is what refuses "91beta"; a number
    // too large for 64 bits is reported through ec.
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || n < 0) {
      return {webViewVersion{}, false};
    }
    v[i] = n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return {v, true};
}

// Takes the last element of the path, after trailing separators, and returns it as written if it
// parses as a version: a folder ending in "\120.0.1\" gives "120.0.1".
std::pair<std::string, bool> installVersionFromFolder(std::string_view folder) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
    folder.remove_suffix(1);
  size_t slash = folder.find_last_of("\\/");
  std::string_view last = slash == std::string_view::npos ? folder : folder.substr(slash + 1);
  if (!parseWebViewVersion(last).second) return {"", false};
  return {std::string(last), true};
}

// The first differing part decides, compared as numbers, so 1.9 comes before 1.10. Equal versions
// give false, as a strict ordering requires.
bool webViewVersionLess(const webViewVersion& a, const webViewVersion& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

// An architecture not listed gives an empty view, which callers must treat as "no folder".
std::string_view webViewArchitectureFolder(std::string_view architecture) {
  if (architecture == "amd64") return "x64";
  if (architecture == "arm64") return "arm64";
  if (architecture == "386") return "x86";
  return {};
}

// Accepts an empty text, "direct", or host:port with a port of 1 to 65535. The host is a DNS name,
// an IPv4 address, or an IPv6 address in brackets.
support::Status checkWebViewProxy(std::string_view proxy) {
  if (proxy.empty() || proxy == "direct") return support::Ok();
  auto refuse = [&] {
    return support::Err(
        support::Errorf("windows: invalid web view proxy {}", support::Quote(proxy)));
  };
  // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:1080"
  // splits into "[::1]" and "1080".
  size_t colon = proxy.rfind(':');
  if (colon == std::string_view::npos) return refuse();
  std::string_view host = proxy.substr(0, colon), port = proxy.substr(colon + 1);
  // Five digits at most keep the sum below at 99999 or less, so the int cannot overflow before the
  // range check.
  if (port.empty() || port.size() > 5) return refuse();
  int p = 0;
  for (char c : port) {
    if (!envDigit(c)) return refuse();
    p = p * 10 + (c - '0');
  }
  if (p < 1 || p > 65535) return refuse();
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    // Only the bracketed form gets here. An IPv6 address without brackets goes to envDnsName,
    // which refuses its colons.
    if (!envIPv6(host.substr(1, host.size() - 2))) return refuse();
  } else if (!envDnsName(host)) {
    return refuse();
  }
  return support::Ok();
}

// Drops the port and the brackets, so "[::1]:1080" gives "::1". A text without a colon is taken as
// the host alone.
std::string proxyHost(std::string_view proxy) {
  size_t colon = proxy.rfind(':');
  std::string_view host = colon == std::string_view::npos ? proxy : proxy.substr(0, colon);
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  return std::string(host);
}

// Expects "direct" or a host:port that passed checkWebViewProxy, since the text goes into the
// command line unquoted. Existing arguments are kept and come first.
std::string proxyBrowserArguments(std::string_view existing, std::string_view proxy) {
  std::string args;
  if (proxy == "direct") {
    args = "--no-proxy-server";
  } else {
    // Besides naming the SOCKS5 proxy, the switches send loopback addresses through it too, make
    // local name lookups fail for every host but the proxy's own, and keep WebRTC from using UDP
    // outside the proxy.
    args = fmt::format(
        "--proxy-server=socks5://{} --proxy-bypass-list=<-loopback> \"--host-resolver-rules=MAP * "
        "~NOTFOUND , EXCLUDE {}\" --force-webrtc-ip-handling-policy=disable_non_proxied_udp",
        proxy, proxyHost(proxy));
  }
  existing = envTrim(existing);
  if (existing.empty()) return args;
  return fmt::format("{} {}", existing, args);
}

std::string proxyFolder(std::string_view folder, int64_t number) {
  return support::PathToUtf8(support::PathFromUtf8(folder) / fmt::format("Proxy{}", number));
}

// ---- The registry ----

support::Result<std::shared_ptr<webEnvironment>> webEnvironments::withEnvironment(
    const std::string& folder, const std::string& proxy, webEnvironmentReady ready) {
  // Checked before the map is touched, so a refused proxy leaves no entry behind.
  RETURN_IF_ERROR(checkWebViewProxy(proxy));
  std::string key = envKey(folder, proxy);
  // Indexing inserts an empty pointer for a new key, and that entry is already in the map when
  // freeProxySlot walks it below; this is why the walk tests for null.
  std::shared_ptr<webEnvironment>& slot = environments_[key];
  if (!slot) {
    auto made = std::make_shared<webEnvironment>();
    made->key = key;
    made->proxy = proxy;
    made->registry = this;
    if (!proxy.empty()) made->slot = freeProxySlot(folder);
    slot = made;
  }
  // A copy of its own, because join may run callbacks that remove the entry, and the reference
  // into the map would then dangle.
  std::shared_ptr<webEnvironment> environment = slot;
  // Counted before join: if the start completes at once, finish must see a page, or it would
  // release a proxied object straight away.
  environment->pages++;
  environment->join(folder, std::move(ready));
  return environment;
}

// Finds the lowest number from 1 that no registered environment of this folder uses and whose
// folder holds_, if set, does not report as held. With 1 and 3 taken the answer is 2, provided
// holds_ does not claim it.
int64_t webEnvironments::freeProxySlot(const std::string& folder) {
  std::string prefix = folder;
  prefix += '\0';
  std::set<int64_t> taken;
  for (const auto& [key, environment] : environments_) {
    if (key.starts_with(prefix) && environment && environment->slot > 0) {
      taken.insert(environment->slot);
    }
  }
  for (int64_t n = 1;; ++n) {
    if (taken.contains(n)) continue;
    if (holds_ && holds_(proxyFolder(folder, n))) continue;
    return n;
  }
}

std::shared_ptr<webEnvironment> webEnvironments::find(const std::string& key) const {
  auto it = environments_.find(key);
  return it == environments_.end() ? nullptr : it->second;
}

void webEnvironments::finish(const std::shared_ptr<webEnvironment>& environment, uintptr_t object,
                             std::optional<support::Error> failed) {
  // The last page of a proxied environment may have left while it was still starting. leave had no
  // object to release then, so it is released here and the waiting callbacks receive 0.
  if (object != 0 && !environment->proxy.empty() && environment->pages <= 0) {
    if (release_) release_(object);
    object = 0;
  }
  // The outcome is stored before any callback runs, so a join made from within one is answered at
  // once if there is an object or an error.
  environment->object = object;
  environment->failed = std::move(failed);
  // The list is moved out first, since a callback may join again and change waiting during the
  // loop.
  std::vector<webEnvironmentReady> waiting = std::move(environment->waiting);
  environment->waiting.clear();
  for (webEnvironmentReady& ready : waiting) {
    if (ready) ready(environment->object, environment->failed);
  }
}

// Answers immediately when the outcome is known, a stored failure included. Otherwise the callback
// waits for finish, and only the first caller triggers the start.
void webEnvironment::join(const std::string& folder, webEnvironmentReady ready) {
  if (object != 0 || failed) {
    if (ready) ready(object, failed);
    return;
  }
  waiting.push_back(std::move(ready));
  if (started) return;
  // Set before start_ is called, so that a join arriving during that call only queues up and does
  // not start a second time.
  started = true;
  registry->start_(shared_from_this(), folder);
}

// Each call balances one withEnvironment. An environment without a proxy stays registered after
// its last page; a proxied one is removed and its object released, which also frees its slot
// number.
void webEnvironment::leave() {
  pages--;
  if (proxy.empty() || pages > 0) return;
  // Kept alive to the end: the registry may hold the last reference.
  std::shared_ptr<webEnvironment> self = shared_from_this();
  auto it = registry->environments_.find(key);
  // The entry is erased only if it is still this environment, as another may have been registered
  // under the same key since.
  if (it != registry->environments_.end() && it->second == self) registry->environments_.erase(it);
  if (object != 0) {
    uintptr_t o = object;
    // Cleared before the release callback runs, so that code called from there no longer finds the
    // object and cannot release it twice.
    object = 0;
    if (registry->release_) registry->release_(o);
  }
}

// ---- Pages ----

namespace {

// Names the ephemeral profiles of the process, from 1.
std::atomic<uint64_t> ephemeralProfiles{0};

}  // namespace

int64_t webProcessID() {
#ifdef _WIN32
  return _getpid();
#else
  return ::getpid();
#endif
}

webProfile controllerProfile(const WebViewConfig& config) {
  return controllerProfile(config, webProcessID(), ephemeralProfiles);
}

// A named partition wins, and its Ephemeral flag is passed along. With neither a partition nor
// Ephemeral the default profile is returned. Only the unnamed ephemeral case draws a number,
// giving names like "nodra-ephemeral-4242-1".
webProfile controllerProfile(const WebViewConfig& config, int64_t process,
                             std::atomic<uint64_t>& counter) {
  if (!config.Partition.empty()) return {config.Partition, config.Ephemeral, true};
  if (!config.Ephemeral) return {};
  uint64_t n = ++counter;
  return {fmt::format("nodra-ephemeral-{}-{}", process, n), true, true};
}

// Builds base/name/WebView2. The name is the class name or, if that is empty, the executable's
// file name without its last extension: "C:\Apps\my.app.exe" gives "my.app". If both are empty,
// WebView2 lies directly in base.
std::string webUserDataFolder(std::string_view base, std::string_view class_name,
                              std::string_view executable) {
  std::string name(class_name);
  if (name.empty()) {
    size_t slash = executable.find_last_of("\\/");
    std::string_view file =
        slash == std::string_view::npos ? executable : executable.substr(slash + 1);
    if (size_t dot = file.rfind('.'); dot != std::string_view::npos) file = file.substr(0, dot);
    name = file;
  }
  std::filesystem::path folder = support::PathFromUtf8(base);
  if (!name.empty()) folder /= support::PathFromUtf8(name);
  folder /= "WebView2";
  return support::PathToUtf8(folder);
}

}  // namespace nodra::platform

// The application scheme: the address splitter, the virtual hosts in both
// directions, serving one path and the framing of the answer.
#include <algorithm>
#include <array>
#include <charconv>

#include "nodra/internal/platform/web.h"
#include "support/base64/base64.h"

namespace nodra::platform {
namespace {

constexpr std::pair<int64_t, std::string_view> kSchemeStatusTexts[] = {
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {204, "No Content"},
    {206, "Partial Content"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {416, "Range Not Satisfiable"},
    {500, "Internal Server Error"},
    {503, "Service Unavailable"},
};

// DNS limits a label to 63 bytes, so a longer base32 text is split by dots. Writing and reading
// share this value and must agree on it.
constexpr size_t kSchemeLabel = 63;

// Setting bit 0x20 maps a capital to its small letter, and no character other than a letter lands
// between 'a' and 'z'.
bool schemeAlpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool schemeDigit(char c) { return c >= '0' && c <= '9'; }
int schemeHex(char c) {
  if (schemeDigit(c)) return c - '0';
  char l = char(c | 0x20);
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  return -1;
}
// The range test comes first because setting the bit would change other characters too, such as
// '[' into '{'.
char schemeLower(char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; }

bool schemeEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (schemeLower(a[i]) != schemeLower(b[i])) return false;
  }
  return true;
}

// Every "%" of s starts a valid escape.
bool schemeEscapesValid(std::string_view s) {
  // Goes on behind the two digits of an escape. As those were found inside the text, i + 3 is at
  // most its length.
  for (size_t i = s.find('%'); i != std::string_view::npos; i = s.find('%', i + 3)) {
    if (i + 2 >= s.size() || schemeHex(s[i + 1]) < 0 || schemeHex(s[i + 2]) < 0) return false;
  }
  return true;
}

// RFC 3986's unreserved and sub-delims characters, and "%" of an escape.
constexpr std::array<bool, 256> kSchemeHostChars = [] {
  std::array<bool, 256> t{};
  // In ASCII the capital lies 32 below its small letter, so one pass marks both.
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 32] = true;
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (char c : std::string_view("-._~!$&'()*+,;=%")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();
// The cast keeps bytes from 0x80 up as indexes 128 to 255; a signed char would give a negative
// index.
bool schemeHostChar(char c) { return kSchemeHostChars[static_cast<unsigned char>(c)]; }

bool schemeHostValid(std::string_view host) {
  // A bracketed host such as "[::1]" is checked by its characters only, not as a well-formed IPv6
  // address, and its "%" need not start an escape. A lone "[" fails on its length. An empty host
  // passes this function.
  if (!host.empty() && host.front() == '[') {
    if (host.size() < 2 || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2)) {
      if (!(schemeHex(c) >= 0 || c == ':' || c == '.' || c == '%' || schemeAlpha(c) ||
            schemeDigit(c) || c == '-' || c == '_' || c == '~')) {
        return false;
      }
    }
    return true;
  }
  for (char c : host) {
    if (!schemeHostChar(c)) return false;
  }
  return schemeEscapesValid(host);
}

// Decodes the escapes of an already checked text into out.
void schemeUnescape(std::string& out, std::string_view s) {
  out.clear();
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // Reads two characters ahead without a bound, which is why the text must have passed
      // schemeEscapesValid. "%41" gives 4 << 4 | 1, the letter "A".
      out += char(schemeHex(s[i + 1]) << 4 | schemeHex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
}

// Appends the address's parts after its host: path, query, fragment.
void schemeAppendTail(std::string& out, const webAddress& a) {
  out += a.rawPath;
  if (a.hasQuery) {
    out += '?';
    out += a.query;
  }
  if (a.hasFragment) {
    out += '#';
    out += a.fragment;
  }
}

// Has to count the same parts as schemeAppendTail writes; the callers use it to reserve their
// result in one go.
size_t schemeTailSize(const webAddress& a) {
  return a.rawPath.size() + (a.hasQuery ? 1 + a.query.size() : 0) +
         (a.hasFragment ? 1 + a.fragment.size() : 0);
}

// The host that a virtual host of `name` stands for, when `host` is one in
// canonical form.
bool decodeVirtualHost(std::string_view name, std::string_view host, std::string& decoded) {
  if (name.empty()) return false;
  // The length of what follows the encoded host: a dot, the name and the suffix. A host no longer
  // than this has nothing in front to decode.
  size_t end = name.size() + 1 + kWebSchemeSuffix.size();
  if (host.size() <= end) return false;
  std::string_view tail = host.substr(host.size() - end);
  if (tail[0] != '.' || tail.substr(1, name.size()) != name ||
      tail.substr(1 + name.size()) != kWebSchemeSuffix) {
    return false;
  }
  std::string_view encoded = host.substr(0, host.size() - end);
  // webSchemeHost writes "0" for an empty host. The digit is not in the base32 alphabet, so it
  // cannot be mistaken for an encoded host.
  if (encoded == "0") {
    decoded.clear();
    return true;
  }
  // Canonical form: schemeLower-case base32 cut into labels of exactly 63, the last
  // 1 to 63, so the dots are where they must be and nowhere else.
  // The labels without their dots, upper-cased for the decoder; on the
  // stack for hosts of up to 256 characters.
  char stack[256];
  // Declared outside the branch because `plain` may point into it until the decoder has run.
  std::string heap;
  char* plain = stack;
  if (encoded.size() > sizeof stack) {
    heap.resize(encoded.size());
    plain = heap.data();
  }
  size_t n = 0;
  for (size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    // Every 64th character must be a dot, at index 63, 127 and so on. A dot that ends the text is
    // refused, so 63 characters stand without one.
    bool dot_here = (i + 1) % (kSchemeLabel + 1) == 0;
    if (dot_here) {
      if (c != '.' || i + 1 == encoded.size()) return false;
      continue;
    }
    // Capitals are refused although the decoder would get them in upper case anyway: accepting
    // them would give one host several spellings.
    if (c == '.' || (c >= 'A' && c <= 'Z')) return false;
    plain[n++] = c >= 'a' && c <= 'z' ? char(c - 32) : c;
  }
  if (!support::base64::DecodeBase32To(decoded, std::string_view(plain, n))) return false;
  // The decoder is strict (no padding, zero unused bits), so the encoding of
  // the decoded bytes is the text itself; an empty result was written "".
  return !decoded.empty();
}

}  // namespace

// ---- Addresses ----

bool webAddress::schemeIs(std::string_view lower_name) const {
  return schemeEqualFold(scheme, lower_name);
}

std::string_view webAddress::hostPort() const {
  if (!hasPort) return host;
  // Host and port are views into the same text with just the colon between them, so one view can
  // span both: "example.org:8080" is 11 + 1 + 4 characters. This holds for an address filled by
  // parseWebAddress.
  return std::string_view(host.data(), host.size() + 1 + port.size());
}

bool parseWebAddress(std::string_view text, webAddress& out) {
  // Starts from an empty address, so nothing of an earlier parse remains. After a false return the
  // fields may be partly filled and must not be used.
  out = webAddress{};
  out.text = text;
  bool control = false;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    control |= (u < 0x20) | (u == 0x7f);
  }
  if (control) return false;
  size_t colon = text.find(':');
  // The scheme needs at least one character and must begin with a letter; a relative path without
  // a colon ends here too.
  if (colon == std::string_view::npos || colon == 0 || !schemeAlpha(text[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!(schemeAlpha(c) || schemeDigit(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  out.scheme = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);
  // The fragment is cut off before the query is looked for, since it may hold a "?" itself: in
  // "a#b?c" the fragment is "b?c" and there is no query.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    out.fragment = rest.substr(hash + 1);
    out.hasFragment = true;
    rest = rest.substr(0, hash);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    out.query = rest.substr(q + 1);
    out.hasQuery = true;
    rest = rest.substr(0, q);
  }
  // Without "//" there is no authority, so everything up to the query is the path. This covers
  // "mailto:x" as well as "x:/path".
  if (!rest.starts_with("//")) {
    out.opaque = true;
    out.rawPath = rest;
  } else {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    out.rawPath = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The last "@" ends the userinfo. An earlier one is left inside it and refused by the loop
    // below, as "@" is not among the host characters.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      out.userinfo = authority.substr(0, at);
      out.hasUserinfo = true;
      authority = authority.substr(at + 1);
      for (char c : out.userinfo) {
        if (!schemeHostChar(c) && c != ':') return false;
      }
      if (!schemeEscapesValid(out.userinfo)) return false;
    }
    size_t port_colon = std::string_view::npos;
    // Brackets go first because an IPv6 host holds colons of its own: in "[::1]:80" the bracket
    // closes at index 4 and the port's colon is at 5. Only a colon may follow the bracket.
    if (!authority.empty() && authority[0] == '[') {
      size_t close = authority.find(']');
      if (close == std::string_view::npos) return false;
      if (close + 1 < authority.size()) {
        if (authority[close + 1] != ':') return false;
        port_colon = close + 1;
      }
    } else {
      // The first colon starts the port, so a second one ends up in it and fails the digit test.
      // "host:" is accepted with hasPort set and an empty port.
      port_colon = authority.find(':');
    }
    if (port_colon != std::string_view::npos) {
      out.host = authority.substr(0, port_colon);
      out.port = authority.substr(port_colon + 1);
      out.hasPort = true;
      for (char c : out.port) {
        if (!schemeDigit(c)) return false;
      }
    } else {
      out.host = authority;
    }
    if (!schemeHostValid(out.host)) return false;
  }
  // Only the path's escapes are checked, because only the path is decoded; query and fragment stay
  // as written.
  if (!schemeEscapesValid(out.rawPath)) return false;
  if (out.rawPath.find('%') == std::string_view::npos) {
    out.path = out.rawPath;
  } else {
    // Decoding can add separators, as "%2F" becomes "/". Rules about path elements therefore have
    // to look at the decoded path.
    schemeUnescape(out.decodedStorage, out.rawPath);
    out.path = out.decodedStorage;
  }
  return true;
}

std::string webSchemeHost(std::string_view name, std::string_view host) {
  std::string out;
  // Base32 puts 5 bits in a character, rounded up: 6 bytes give (48 + 4) / 5 = 10 characters. A
  // dot follows each full label that has more text behind it, so 63 characters need none and 64
  // need one.
  size_t encoded = (host.size() * 8 + 4) / 5;
  size_t dots = encoded == 0 ? 0 : (encoded - 1) / kSchemeLabel;
  out.reserve(std::max<size_t>(encoded + dots, 1) + 1 + name.size() + kWebSchemeSuffix.size());
  if (host.empty()) {
    out += '0';
  } else {
    support::base64::AppendBase32(out, host);
    // At this point `out` holds the encoded text alone, so the name and suffix are not touched.
    for (char& c : out) c = schemeLower(c);
    // Dots after every 63 characters, moved in from the end in place.
    out.resize(encoded + dots);
    // Runs from the end so that no character is overwritten before it has moved. With 64
    // characters, index 63 moves to 64 and the dot takes its place at 63.
    for (size_t i = encoded; i-- > 0;) {
      size_t to = i + i / kSchemeLabel;
      out[to] = out[i];
      if (i % kSchemeLabel == 0 && i > 0) out[to - 1] = '.';
    }
  }
  out += '.';
  out += name;
  out += kWebSchemeSuffix;
  return out;
}

std::string mapWebSchemeAddress(std::string_view name, std::string_view address) {
  webAddress a;
  // Whatever is not an address of this scheme with an authority comes back unchanged, so callers
  // can pass any address through.
  if (name.empty() || !parseWebAddress(address, a) || a.opaque ||
      !schemeEqualFold(a.scheme, name)) {
    return std::string(address);
  }
  // The port is encoded along with the host, which leaves the virtual host without a port of its
  // own. Lower case first, so that "Assets" and "assets" share one origin.
  std::string host(a.hostPort());
  for (char& c : host) c = schemeLower(c);
  std::string virtual_host = webSchemeHost(name, host);
  std::string out;
  out.reserve(8 + a.userinfo.size() + 1 + virtual_host.size() + schemeTailSize(a));
  out += "https://";
  if (a.hasUserinfo) {
    out += a.userinfo;
    out += '@';
  }
  out += virtual_host;
  schemeAppendTail(out, a);
  return out;
}

std::string appWebSchemeAddress(std::string_view name, std::string_view address) {
  webAddress a;
  std::string decoded;
  // The port is part of what must match, so a virtual host with ":443" written behind it does not
  // end in the suffix and comes back unchanged.
  if (name.empty() || !parseWebAddress(address, a) || a.opaque || !a.schemeIs("https") ||
      !decodeVirtualHost(name, a.hostPort(), decoded)) {
    return std::string(address);
  }
  std::string out;
  out.reserve(name.size() + 3 + a.userinfo.size() + 1 + decoded.size() + schemeTailSize(a));
  out += name;
  out += "://";
  if (a.hasUserinfo) {
    out += a.userinfo;
    out += '@';
  }
  out += decoded;
  schemeAppendTail(out, a);
  return out;
}

namespace {

// A valid scheme name in lower case: what a parsed scheme must equal.
bool schemeNameLower(std::string_view name) {
  if (name.empty() || !schemeAlpha(name[0])) return false;
  for (char c : name) {
    if (!(schemeAlpha(c) || schemeDigit(c) || c == '+' || c == '-' || c == '.') ||
        (c >= 'A' && c <= 'Z')) {
      return false;
    }
  }
  return true;
}

// A decoded host that parses back as itself, host then an optional
// decimal port, so that the rebuilt address keeps the same path.
bool schemePlainHost(std::string_view host) {
  // A decoded host can hold any bytes. A "/" or "@" in it would move the borders of the rebuilt
  // address, so such hosts fail here and webSchemeResourcePath parses the rebuilt address instead.
  // Bracketed hosts take that way too.
  size_t colon = host.find(':');
  std::string_view name = host.substr(0, colon);
  if (!schemeHostValid(name) || (!name.empty() && name[0] == '[')) return false;
  if (colon == std::string_view::npos) return true;
  for (char c : host.substr(colon + 1)) {
    if (!schemeDigit(c)) return false;
  }
  return true;
}

}  // namespace

std::pair<std::string, bool> webSchemeResourcePath(std::string_view name,
                                                   std::string_view address) {
  if (name.empty()) return {"", false};
  // The https form of a plain host maps back to name://host/<the same raw
  // path>, so its path is taken from this parse; anything else is mapped back
  // and parsed again.
  webAddress a;
  std::string decoded;
  if (schemeNameLower(name) && parseWebAddress(address, a) && !a.opaque && a.schemeIs("https") &&
      decodeVirtualHost(name, a.hostPort(), decoded) && schemePlainHost(decoded)) {
    std::string_view path = a.path;
    // One slash goes, as served paths are relative: "/index.html" becomes "index.html" and "//x"
    // becomes "/x".
    if (path.starts_with('/')) path.remove_prefix(1);
    return {std::string(path), true};
  }
  std::string mapped = appWebSchemeAddress(name, address);
  if (!parseWebAddress(mapped, a) || a.opaque || a.scheme.size() != name.size()) return {"", false};
  // A parsed scheme counts in lower case: a name with capitals never matches.
  for (size_t i = 0; i < name.size(); ++i) {
    if (schemeLower(a.scheme[i]) != name[i]) return {"", false};
  }
  std::string_view path = a.path;
  if (path.starts_with('/')) path.remove_prefix(1);
  return {std::string(path), true};
}

bool webSchemePathAllowed(std::string_view path) {
  // Windows takes a backslash as a separator, so it could hide a ".." from the split at "/" below.
  // A NUL would end the name early in calls that take C strings.
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) {
    return false;
  }
  size_t start = 0;
  // Runs once more at start == size, so the last element is looked at even when it is empty. Then
  // start becomes size + 1 and the loop ends.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view element = path.substr(start, slash - start);
    // Only an element that is exactly ".." is refused; "a..b" is an ordinary name.
    if (element == "..") return false;
    // A letter and a colon begin a drive on Windows, and joining such a path to a folder can leave
    // the folder behind. This holds for each element, not just the first.
    if (element.size() >= 2 && schemeAlpha(element[0]) && element[1] == ':') return false;
    start = slash + 1;
  }
  return true;
}

std::string_view webSchemeOrigin(std::string_view name, std::string_view origin) {
  webAddress a;
  std::string decoded;
  // Only the bare origin counts: even a single "/" after the host is a path and gives an empty
  // answer. The result views the caller's text and lives no longer than it.
  if (!parseWebAddress(origin, a) || a.opaque || !a.schemeIs("https") || a.hasUserinfo ||
      !a.rawPath.empty() || a.hasQuery || a.hasFragment ||
      !decodeVirtualHost(name, a.hostPort(), decoded)) {
    return {};
  }
  return origin;
}

// ---- Serving and framing ----

ServedWebContent ServeWebScheme(const WebScheme* scheme, const std::string& path) {
  if (!scheme) return {};
  // Respond goes before Serve when a scheme has both, and Serve is then not called.
  if (scheme->Respond) {
    auto [response, found] = scheme->Respond(WebRequest{path});
    return {std::move(response), found};
  }
  if (scheme->Serve) {
    WebContent content = scheme->Serve(path);
    // Serve yields a type, data and whether it was found; the other fields of the response keep
    // their defaults.
    ServedWebContent out;
    out.Response.MIME = std::move(content.MIME);
    out.Response.Data = std::move(content.Data);
    out.Found = content.Found;
    return out;
  }
  return {};
}

namespace {

// The canonical form of a header name in place; false when it is no token.
bool canonicalizeHeaderName(std::string& name) {
  if (name.empty()) return false;
  // True at the start and after each "-", so "x-content-TYPE" becomes "X-Content-Type". On false
  // the name may be partly rewritten, so callers drop it.
  bool upper = true;
  for (char& c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return false;
    switch (c) {
      case '"':
      case '(':
      case ')':
      case ',':
      case '/':
      case ':':
      case ';':
      case '<':
      case '=':
      case '>':
      case '?':
      case '@':
      case '[':
      case ']':
      case '\\':
      case '{':
      case '}':
        return false;
      default:
        break;
    }
    if (schemeAlpha(c)) c = upper ? char(c & ~0x20) : char(c | 0x20);
    upper = c == '-';
  }
  return true;
}

bool schemePlainValue(std::string_view value) {
  // The length of 3 makes the NUL part of the search set. A line break inside a value would end
  // its line in HeaderBlock and start another header.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

std::string headerName(std::string_view name) {
  std::string out(name);
  if (!canonicalizeHeaderName(out)) return {};
  return out;
}

std::string_view webStatusText(int64_t status) {
  for (const auto& [code, text] : kSchemeStatusTexts) {
    if (code == status) return text;
  }
  return {};
}

WebAnswer AnswerWebResponse(int64_t status, std::string mime,
                            std::map<std::string, std::string> headers, std::vector<uint8_t> body,
                            bool found, std::string_view origin) {
  WebAnswer out;
  // Zero leaves the choice to `found`. It is replaced before the range test, which would otherwise
  // turn it into 500.
  if (status == 0) status = found ? 200 : 404;
  if (status < 100 || status > 999) status = 500;
  out.Status = status;
  out.Reason = webStatusText(status);
  if (mime.empty()) mime = status == 404 ? "text/plain" : "application/octet-stream";
  // A 204 or 304 answer has no body. This stands before the length is written, so their
  // Content-Length is "0".
  if (status != 204 && status != 304) out.Data = std::move(body);

  char length[24];
  // to_chars writes no terminating NUL, so `end` marks the length. A 64-bit size has at most 20
  // digits, which fit into 24 characters.
  auto [end, ec] = std::to_chars(length, length + sizeof length, out.Data.size());
  (void)ec;
  out.Headers.reserve(4 + headers.size());
  if (!origin.empty()) {
    out.Headers.push_back({"Access-Control-Allow-Origin", std::string(origin)});
    out.Headers.push_back({"Vary", "Origin"});
  }
  out.Headers.push_back({"Content-Type", std::move(mime)});
  out.Headers.push_back({"Content-Length", std::string(length, end)});

  while (!headers.empty()) {
    // The keys of a map are const; extracting the node makes the name writable, so it can be
    // rewritten and moved without a copy.
    auto node = headers.extract(headers.begin());
    std::string& name = node.key();
    std::string& value = node.mapped();
    // A bad name or value costs only its own header, not the answer.
    if (!canonicalizeHeaderName(name) || !schemePlainValue(value)) continue;
    // Compared after canonicalizing, so "content-type" replaces the default Content-Type. If the
    // map holds both spellings, the small one comes later in byte order and wins.
    auto it = std::find_if(out.Headers.begin(), out.Headers.end(),
                           [&](const WebHeader& h) { return h.Name == name; });
    // An empty value takes a header away, including the defaults set above.
    if (value.empty()) {
      if (it != out.Headers.end()) out.Headers.erase(it);
    } else if (it != out.Headers.end()) {
      it->Value = std::move(value);
    } else {
      out.Headers.push_back({std::move(name), std::move(value)});
    }
  }
  // Names are unique by now, so the order is the same for the same headers.
  std::sort(out.Headers.begin(), out.Headers.end(),
            [](const WebHeader& a, const WebHeader& b) { return a.Name < b.Name; });
  // Read after the merge because a header of the application may have replaced or removed the
  // default; without one, ContentType is not set.
  for (const WebHeader& h : out.Headers) {
    if (h.Name == "Content-Type") out.ContentType = h.Value;
  }
  return out;
}

std::string WebAnswer::HeaderBlock() const {
  size_t size = 0;
  // Counts ": " and a line break for each header. One break is not written, so the reservation is
  // slightly larger than the text.
  for (const WebHeader& h : Headers) size += h.Name.size() + 2 + h.Value.size() + 2;
  std::string out;
  out.reserve(size);
  for (const WebHeader& h : Headers) {
    // The break goes between headers only, so the block does not end in one.
    if (!out.empty()) out += "\r\n";
    out += h.Name;
    out += ": ";
    out += h.Value;
  }
  return out;
}

}  // namespace nodra::platform

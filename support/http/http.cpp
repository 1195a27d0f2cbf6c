/*
 * Runs HTTP requests through one reused libcurl handle per Client, and splits, joins and resolves
 * URLs with curl's URL parser. Do turns the Request into handle options; during the transfer curl
 * calls OnHeader, OnWrite and OnProgress, the first two filling the Response through a Transfer on
 * Do's stack. Flags left there let Do tell a body cut at its limit, which counts as success, from
 * a cancel or a failure. The handle outlives each call, so Do resets it before use and detaches
 * borrowed request data afterwards. The URL functions need no Client.
 */
#include "support/http/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace support::http {
namespace {

// curl's global setup must run before handles are made; every Client constructor comes here, and
// call_once makes concurrent first constructions wait for it.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view TrimSpaceASCII(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// State of one transfer, reached from curl's callbacks.
struct Transfer {
  const Request* request = nullptr;
  Response* response = nullptr;
  bool cut = false;            // stopped on purpose at max_body
  bool callback_stop = false;  // on_body or on_headers returned false
  int64_t received = 0;
};

// Returning a count other than len makes curl end the transfer. With max_body 10, 8 bytes received
// and a chunk of 5, 2 bytes are delivered, received becomes 10 and the transfer is cut; a body of
// exactly 10 bytes is not cut. A negative max_body sets no limit.
size_t OnWrite(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  std::string_view chunk(data, len);
  bool cut = false;
  if (t->request->max_body >= 0 && t->received + static_cast<int64_t>(len) > t->request->max_body) {
    chunk = chunk.substr(0, static_cast<size_t>(t->request->max_body - t->received));
    cut = true;
  }
  t->received += static_cast<int64_t>(chunk.size());
  if (t->request->on_body) {
    // Checked before the cut is recorded, so a callback that refuses the last allowed piece counts
    // as a cancel, not as a truncated success.
    if (!chunk.empty() && !t->request->on_body(chunk)) {
      t->callback_stop = true;
      return 0;
    }
  } else {
    t->response->body.append(chunk);
  }
  if (cut) {
    t->cut = true;
    t->response->truncated = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  return len;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    // A new status line (after 100 Continue or a redirect): start over.
    t->response->headers.clear();
    std::string_view rest = line.substr(std::min(line.find(' '), line.size()));
    rest = TrimSpaceASCII(rest);
    t->response->status_text = std::string(rest);
    int code = 0;
    for (size_t i = 0; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i)
      code = code * 10 + (rest[i] - '0');
    t->response->status = code;
    // A status line with a bare number, as HTTP/2 gives, gets its phrase from the table: 404
    // becomes "404 Not Found".
    if (rest.size() <= 3) {
      std::string_view reason = ReasonPhrase(code);
      if (!reason.empty()) t->response->status_text = fmt::format("{} {}", code, reason);
    }
    return len;
  }
  // 1xx answers are kept from on_headers; the answer to a followed redirect does reach it, as its
  // status is above 200.
  if (TrimSpaceASCII(line).empty()) {
    // The end of one answer's headers.
    if (t->request->on_headers && t->response->status >= 200 &&
        !t->request->on_headers(*t->response)) {
      t->callback_stop = true;
      return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    return len;
  }
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->response->headers.push_back({std::string(TrimSpaceASCII(line.substr(0, colon))),
                                    std::string(TrimSpaceASCII(line.substr(colon + 1)))});
  }
  return len;
}

// A non-zero return makes curl abort, which Do reports as kErrCanceled. curl calls this also while
// no data arrives, so a stalled transfer can be stopped.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->request->stop.stop_requested()) return 1;
  return t->request->on_poll && !t->request->on_poll() ? 1 : 0;
}

// CURLOPT_NOPROXY replaces curl's own reading of these variables, so their value has to be added
// here. The first one that is set and not empty is used, lowercase name first.
std::string NoProxyList() {
  // Loopback never goes through a proxy named in the environment.
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') {
      list += ",";
      list += v;
      break;
    }
  }
  return list;
}

struct SlistCloser {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// The handle is created by the first Do and lives until the Client is destroyed, so later requests
// can reuse open connections.
struct Client::Impl {
  CURL* easy = nullptr;
};

Client::Client() : impl_(std::make_unique<Impl>()) { GlobalInit(); }

Client::~Client() {
  if (impl_->easy != nullptr) curl_easy_cleanup(impl_->easy);
}

// Gives the first match in arrival order. The view points into this Response, so it must not
// outlive it; nullopt tells a missing header from one with no value.
std::optional<std::string_view> Response::HeaderValue(std::string_view name) const {
  for (const Header& h : headers)
    if (EqualFoldASCII(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

support::Result<Response> Client::Do(const Request& req) {
  // Held for the whole transfer: the handle serves one request at a time. A stop requested while
  // waiting for the lock is seen by the check that follows.
  std::scoped_lock lock(mu_);
  if (req.stop.stop_requested()) return support::Err(kErrCanceled);
  if (impl_->easy == nullptr) {
    impl_->easy = curl_easy_init();
    if (impl_->easy == nullptr) return support::Err("http: cannot create a transfer");
  } else {
    curl_easy_reset(impl_->easy);  // keeps the connection cache
  }
  CURL* c = impl_->easy;

  Response resp;
  Transfer t;
  t.request = &req;
  t.response = &resp;
  char errbuf[CURL_ERROR_SIZE] = {0};

  const std::string no_proxy = NoProxyList();
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps a server from redirecting the client to another scheme such as file.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOPROXY, no_proxy.c_str());
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  if (!req.ca_file.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, req.ca_file.c_str());
    // A CA made for a test publishes no revocation list.
    curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
  } else {
#ifdef _WIN32
    // Schannel: an unreachable revocation server is not a certificate failure.
    curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
  }
  if (req.max_redirects > 0) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(req.max_redirects));
  }
  if (req.timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));

  // HEAD needs NOBODY: with the method name alone curl would wait for a body that does not come.
  // The other branch also covers GET with a body, because setting POSTFIELDS turns the request
  // into a POST and the custom name restores GET.
  if (req.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (req.method != "GET" || req.body.has_value()) {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (req.body.has_value()) {
    // The explicit size lets a body contain NUL bytes, which would otherwise end it. curl keeps
    // the pointer and does not copy, so req.body must stay unchanged until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body->empty() ? "" : req.body->data());
  }

  std::unique_ptr<curl_slist, SlistCloser> headers;
  // curl_slist_append returns the list's head, the same pointer for a non-empty list, so the old
  // one is released before reset; otherwise reset would free the list just stored. On failure it
  // returns null and the list so far stays owned.
  auto add_header = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next != nullptr) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  bool has_content_type = false;
  for (const Header& h : req.headers) {
    if (EqualFoldASCII(h.name, "Content-Type")) has_content_type = true;
    // curl reads "Name:" as a request to drop the header; the form "Name;" sends it with no value.
    add_header(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  if (req.body.has_value() && !has_content_type) add_header("Content-Type:");
  // Stops curl from announcing a large body with Expect: 100-continue and pausing for the server's
  // reply.
  add_header("Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  if (req.user.has_value() || req.password.has_value()) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_USERNAME, req.user.value_or("").c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, req.password.value_or("").c_str());
  }

  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // A proxy's answer to CONNECT is not an answer of the server.
  if (req.on_headers) curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  // curl calls the progress callback only with NOPROGRESS off; without this line neither stop nor
  // on_poll would be looked at during the transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  const CURLcode rc = curl_easy_perform(c);
  // Nothing of the request (its body or the password) is kept past here.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_PASSWORD, nullptr);
  // errbuf is on this stack frame while the handle lives on, so curl must let go of it.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);

  // A write error with t.cut set is the deliberate stop at max_body and counts as success, with
  // resp.truncated telling the caller. A write error with neither flag set falls through to the
  // general error at the end.
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.cut)) {
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (code != 0) resp.status = static_cast<int>(code);
    if (resp.status_text.empty()) {
      std::string_view reason = ReasonPhrase(resp.status);
      resp.status_text = reason.empty() ? fmt::format("{}", resp.status)
                                        : fmt::format("{} {}", resp.status, reason);
    }
    return resp;
  }
  const std::string what = fmt::format("http: {} {}", req.method, RedactURL(req.url));
  if (rc == CURLE_ABORTED_BY_CALLBACK || (rc == CURLE_WRITE_ERROR && t.callback_stop))
    return support::Err(support::Wrap(kErrCanceled, what));
  if (rc == CURLE_OPERATION_TIMEDOUT) return support::Err(support::Wrap(kErrTimeout, what));
  std::string reason = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(rc);
  if (rc == CURLE_PEER_FAILED_VERIFICATION)
    return support::Err(support::WrapMessage(kErrCertificate, fmt::format("{}: {}", what, reason)));
  return support::Err(fmt::format("{}: {}", what, reason));
}

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 423:
      return "Locked";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 507:
      return "Insufficient Storage";
    default:
      return "";
  }
}

std::string RedactURL(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const size_t host_start = scheme + 3;
  // Bounding the search to the authority leaves an '@' in a path or query alone. The last '@'
  // inside it splits, so "u:p@q@host" becomes "host".
  size_t host_end = url.find_first_of("/?#", host_start);
  if (host_end == std::string_view::npos) host_end = url.size();
  const size_t at = url.substr(host_start, host_end - host_start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, host_start)) + std::string(url.substr(host_start + at + 1));
}

namespace {

struct UrlCloser {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCloser>;

support::Error UrlError(std::string_view text, CURLUcode rc) {
  return support::Errorf("parse {}: {}", support::Quote(text), curl_url_strerror(rc));
}

// One part, or nullopt when the URL has none.
support::Result<std::optional<std::string>> UrlPart(CURLU* u, CURLUPart part, unsigned flags,
                                                    std::string_view text) {
  // curl allocates the text, so it is copied and then released with curl_free. Parts a URL may
  // lack give nullopt; a missing scheme is not in the list and is an error.
  char* value = nullptr;
  const CURLUcode rc = curl_url_get(u, part, &value, flags);
  if (rc == CURLUE_NO_USER || rc == CURLUE_NO_PASSWORD || rc == CURLUE_NO_HOST ||
      rc == CURLUE_NO_PORT || rc == CURLUE_NO_QUERY || rc == CURLUE_NO_FRAGMENT)
    return std::optional<std::string>();
  if (rc != CURLUE_OK) return support::Err(UrlError(text, rc));
  std::optional<std::string> out(value);
  curl_free(value);
  return out;
}

constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME;

bool IsSchemeText(std::string_view s) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (s.empty() || !alpha(s[0])) return false;
  for (char c : s)
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  return true;
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

support::Result<URL> ParseURL(std::string_view text) {
  URL out;
  // curl reads "https:///x" and "https:/x" as the host "x"; the host is only
  // what stands between "//" and the next '/', so these have none.
  if (const size_t colon = text.find(':');
      colon != std::string_view::npos && colon > 0 && IsSchemeText(text.substr(0, colon))) {
    std::string_view rest = text.substr(colon + 1);
    // This branch takes URLs without an authority as well: "mailto:a?b#c" gives scheme mailto,
    // path a, query b, fragment c and no host.
    if (!rest.starts_with("//") || rest.starts_with("///")) {
      out.scheme = ToLowerASCII(text.substr(0, colon));
      if (rest.starts_with("//")) rest.remove_prefix(2);  // an empty authority
      // The fragment is split off first because a '?' after '#' belongs to the fragment.
      const size_t hash = rest.find('#');
      if (hash != std::string_view::npos) {
        out.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
      }
      const size_t question = rest.find('?');
      if (question != std::string_view::npos) {
        out.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
      }
      out.path = out.raw_path = std::string(rest);
      return out;
    }
  }
  UrlHandle u(curl_url());
  if (!u) return support::Err("http: cannot create a URL handle");
  const std::string owned(text);
  // c_str() would end at the NUL and curl would parse just the part before it.
  if (owned.find('\0') != std::string::npos)
    return support::Err(UrlError(text, CURLUE_MALFORMED_INPUT));
  // The path as written: "." and ".." segments are not resolved.
  if (CURLUcode rc =
          curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), kParseFlags | CURLU_PATH_AS_IS);
      rc != CURLUE_OK)
    return support::Err(UrlError(text, rc));
  ASSIGN_OR_RETURN(std::optional<std::string> scheme, UrlPart(u.get(), CURLUPART_SCHEME, 0, text));
  out.scheme = ToLowerASCII(scheme.value_or(""));
  ASSIGN_OR_RETURN(std::optional<std::string> user, UrlPart(u.get(), CURLUPART_USER, 0, text));
  ASSIGN_OR_RETURN(out.password, UrlPart(u.get(), CURLUPART_PASSWORD, 0, text));
  out.has_user = user.has_value() || out.password.has_value();
  out.user = user.value_or("");
  ASSIGN_OR_RETURN(std::optional<std::string> host, UrlPart(u.get(), CURLUPART_HOST, 0, text));
  out.host = host.value_or("");
  // No default port is filled in: a URL without one leaves port empty, and JoinURL then writes
  // none.
  ASSIGN_OR_RETURN(std::optional<std::string> port, UrlPart(u.get(), CURLUPART_PORT, 0, text));
  out.port = port.value_or("");
  ASSIGN_OR_RETURN(std::optional<std::string> raw_path, UrlPart(u.get(), CURLUPART_PATH, 0, text));
  out.raw_path = raw_path.value_or("/");
  // "/a%20b" gives path "/a b" while raw_path keeps "/a%20b". curl refuses a path that decodes to
  // bytes below 32, so such a URL fails to parse.
  ASSIGN_OR_RETURN(std::optional<std::string> path,
                   UrlPart(u.get(), CURLUPART_PATH, CURLU_URLDECODE, text));
  out.path = path.value_or("/");
  ASSIGN_OR_RETURN(out.query, UrlPart(u.get(), CURLUPART_QUERY, 0, text));
  ASSIGN_OR_RETURN(out.fragment, UrlPart(u.get(), CURLUPART_FRAGMENT, 0, text));
  return out;
}

// Builds from raw_path, so percent-escapes survive ParseURL followed by JoinURL; a change made to
// url.path alone has no effect on the result.
support::Result<std::string> JoinURL(const URL& url) {
  UrlHandle u(curl_url());
  if (!u) return support::Err("http: cannot create a URL handle");
  auto set = [&](CURLUPart part, const std::string& value) -> support::Status {
    if (CURLUcode rc = curl_url_set(u.get(), part, value.c_str(), kParseFlags | CURLU_PATH_AS_IS);
        rc != CURLUE_OK)
      return support::Err(support::Errorf("http: join URL: {}", curl_url_strerror(rc)));
    return support::Ok();
  };
  RETURN_IF_ERROR(set(CURLUPART_SCHEME, url.scheme));
  if (url.has_user) RETURN_IF_ERROR(set(CURLUPART_USER, url.user));
  if (url.password) RETURN_IF_ERROR(set(CURLUPART_PASSWORD, *url.password));
  RETURN_IF_ERROR(set(CURLUPART_HOST, url.host));
  if (!url.port.empty()) RETURN_IF_ERROR(set(CURLUPART_PORT, url.port));
  RETURN_IF_ERROR(set(CURLUPART_PATH, url.raw_path));
  if (url.query) RETURN_IF_ERROR(set(CURLUPART_QUERY, *url.query));
  if (url.fragment) RETURN_IF_ERROR(set(CURLUPART_FRAGMENT, *url.fragment));
  char* text = nullptr;
  if (CURLUcode rc = curl_url_get(u.get(), CURLUPART_URL, &text, 0); rc != CURLUE_OK)
    return support::Err(support::Errorf("http: join URL: {}", curl_url_strerror(rc)));
  std::string out(text);
  curl_free(text);
  return out;
}

// Setting a second URL on the same handle makes curl resolve it against the first. From a base
// path "/a/b" the reference "../c" gives "/c"; an absolute reference replaces the base. Without
// CURLU_PATH_AS_IS, dot segments are resolved here, unlike in ParseURL.
support::Result<std::string> ResolveURL(std::string_view base, std::string_view reference) {
  UrlHandle u(curl_url());
  if (!u) return support::Err("http: cannot create a URL handle");
  const std::string b(base), r(reference);
  // The base must be absolute: with nothing set yet, curl has no URL to resolve it against.
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, b.c_str(), kParseFlags); rc != CURLUE_OK)
    return support::Err(UrlError(base, rc));
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, r.c_str(), kParseFlags); rc != CURLUE_OK)
    return support::Err(UrlError(reference, rc));
  char* text = nullptr;
  if (CURLUcode rc = curl_url_get(u.get(), CURLUPART_URL, &text, 0); rc != CURLUE_OK)
    return support::Err(UrlError(reference, rc));
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace support::http

// The feed client: New, Check, the redirect rule and the fetch of the feed
// and its signature.
#include "nodra/update/client.h"

#include <string>
#include <utility>

#include "nodra/update/update_internal.h"
#include "support/base64/base64.h"
#include "support/clock.h"
#include "support/crypto/crypto.h"
#include "support/format.h"
#include "support/http/http.h"
#include "support/json/json.h"
#include "support/unicode/unicode.h"

namespace nodra::update {
namespace http = support::http;
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kSignatureSize = 64;

// A status outside this list, such as 300 or 304, is not followed; Send hands it back as an answer
// and Fetch refuses it for not being 200.
bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Takes two digits a byte, in either case: "4F" gives 4 << 4 | 15, which is 79. The odd-length
// test comes first so that s[i + 1] stays inside the text. Empty text decodes to an empty string,
// which ParsePublicKey then refuses by its size.
support::Result<std::string> DecodeHex(std::string_view s) {
  if (s.size() % 2 != 0) return support::Err("encoding/hex: odd length hex string");
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size() / 2);
  for (size_t i = 0; i < s.size(); i += 2) {
    const int hi = nibble(s[i]), lo = nibble(s[i + 1]);
    if (hi < 0 || lo < 0) return support::Err("encoding/hex: invalid byte");
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

// Keeps kErrBadSignature as the wrapped error, so support::Is still matches it while the message
// tells what was wrong with the signature document.
support::Error BadSignature(std::string_view detail) {
  return support::WrapMessage(kErrBadSignature,
                              fmt::format("{}: {}", kErrBadSignature.Message(), detail));
}

}  // namespace

const support::Error kErrContextCanceled = support::New("context canceled");

const ClientConfig& ConfigOf(const Client& c) { return *c.config_; }

// The config is shared between copies of a Client, so this changes a copy of it and swaps the
// pointer; clients copied earlier keep their stall time. The swap takes no lock, so it must come
// before other threads use c.
void SetStall(Client& c, std::chrono::milliseconds stall) {
  auto copy = std::make_shared<ClientConfig>(*c.config_);
  copy->stall = stall;
  c.config_ = std::move(copy);
}

HTTPClient HTTPSOnly(const HTTPClient& client) {
  HTTPClient out = client;
  // The caller's rule is captured before out.redirect is replaced, and the scheme test runs ahead
  // of it, so a caller's rule can refuse more redirects but cannot allow one to plain http. The
  // limit of 10 applies just when the caller gave no rule.
  out.redirect = [inner = client.redirect](const std::string& target,
                                           const std::vector<std::string>& via) -> support::Status {
    support::Result<http::URL> u = http::ParseURL(target);
    if (!u || u->scheme != "https")
      return support::Err(support::WrapMessage(
          kErrNotHTTPS, fmt::format("{}: redirected to {}", kErrNotHTTPS.Message(), target)));
    if (inner) return inner(target, via);
    if (via.size() >= 10) return support::Err("stopped after 10 redirects");
    return support::Ok();
  };
  return out;
}

// Follows redirects in its own loop, one request a round, so that client.redirect judges each
// target before it is requested. The answer carries the last URL, which Fetch needs for its scheme
// test.
support::Result<Answer> Send(std::stop_token stop, const HTTPClient& client, std::string url,
                             http::Request req) {
  http::Client conn;
  std::vector<std::string> via;
  // Taken out once, because each round puts its own callback into req.on_headers.
  auto on_headers = std::move(req.on_headers);
  for (;;) {
    req.method = "GET";
    req.url = url;
    req.stop = stop;
    req.timeout = client.timeout;
    req.ca_file = client.ca_file;
    req.max_redirects = 0;
    bool replaced = false;
    // From the second round on, the header added in the first is still in req, so it is found and
    // set again instead of being added twice.
    for (http::Header& h : req.headers) {
      if (h.name == "User-Agent") {
        h.value = kUserAgent;
        replaced = true;
      }
    }
    if (!replaced) req.headers.push_back({"User-Agent", kUserAgent});
    // Fresh in each round; a value left from the last hop would make the final answer look like
    // another redirect.
    std::optional<std::string> location;
    req.on_headers = [&](const http::Response& r) {
      if (IsRedirect(r.status)) {
        if (std::optional<std::string_view> loc = r.HeaderValue("Location")) {
          location = std::string(*loc);
          return false;  // the body of a redirect is not wanted
        }
      }
      return on_headers ? on_headers(r) : true;
    };
    support::Result<http::Response> r = conn.Do(req);
    // Looked at before r, because the callback stopped the transfer on purpose and the outcome of
    // Do does not matter then. A relative Location is resolved against the URL just requested.
    if (location) {
      support::Result<std::string> target = http::ResolveURL(url, *location);
      if (!target) return support::Err(target.error());
      // The current URL goes in before the rule runs, so via.size() is the number of requests
      // made. At the tenth redirect it is 10 and the chain stops without an eleventh request.
      via.push_back(url);
      const support::Status ok =
          client.redirect
              ? client.redirect(*target, via)
              : (via.size() >= 10 ? support::Status(support::Err("stopped after 10 redirects"))
                                  : support::Ok());
      if (!ok)
        return support::Err(support::WrapMessage(
            ok.error(), fmt::format("Get {}: {}", support::Quote(*target), ok.error().Message())));
      url = std::move(*target);
      continue;
    }
    if (!r) return support::Err(r.error());
    return Answer{std::move(*r), std::move(url)};
  }
}

support::Result<std::string> Fetch(std::stop_token stop, const HTTPClient& client,
                                   std::string_view url, int64_t limit) {
  RETURN_IF_ERROR(CheckHTTPS(url));
  http::Request req;
  // One byte above the limit lets a body of exactly limit bytes through uncut, while a longer one
  // shows itself by its size or the truncated flag.
  req.max_body = limit + 1;
  bool headers_seen = false;
  // Send does not pass on the headers of a redirect it follows, so a refused redirect gets the
  // plain "update" prefix, and "reading" marks a failure after the final headers came.
  req.on_headers = [&](const http::Response&) {
    headers_seen = true;
    return true;
  };
  support::Result<Answer> a = Send(stop, client, std::string(url), std::move(req));
  if (!a) {
    if (headers_seen)
      return support::Err(support::Wrap(a.error(), fmt::format("update: reading {}", url)));
    return support::Err(support::Wrap(a.error(), "update"));
  }
  // Tests the scheme of the final URL here too, so the rule holds even for a client whose redirect
  // function did not come from HTTPSOnly.
  if (support::Result<http::URL> final_url = http::ParseURL(a->url);
      !final_url || final_url->scheme != "https")
    return support::Err(support::WrapMessage(
        kErrNotHTTPS, fmt::format("{}: {} redirected to {}", kErrNotHTTPS.Message(), url, a->url)));
  // Tested before the size, so a long error page is reported by its status and not as too large.
  if (a->response.status != 200)
    return support::Err(support::Errorf("update: {}: {}", url, a->response.status_text));
  if (a->response.truncated || static_cast<int64_t>(a->response.body.size()) > limit)
    return support::Err(
        support::WrapMessage(kErrTooLarge, fmt::format("{}: {}", kErrTooLarge.Message(), url)));
  return std::move(a->response.body);
}

support::Result<std::string> SignatureURLFor(std::string_view url) {
  ASSIGN_OR_RETURN(http::URL u, http::ParseURL(url));
  // Added to the path and not to the whole text, so a query stays behind it: feed.json?ch=1
  // becomes feed.json.sig?ch=1.
  u.raw_path += ".sig";
  return http::JoinURL(u);
}

// A signature of 64 bytes is 88 characters of base64 with padding and 86 without; the padded form
// is tried first. The length is tested here so that the error can name it.
support::Result<std::string> DecodeSignature(std::string_view text) {
  const std::string_view trimmed = support::unicode::TrimSpace(text);
  if (trimmed.empty()) return support::Err(BadSignature("signature is empty"));
  support::Result<std::string> sig =
      support::base64::Decode(trimmed, support::base64::kStdEncoding);
  if (!sig) sig = support::base64::Decode(trimmed, support::base64::kRawStdEncoding);
  if (!sig) return support::Err(BadSignature("signature is not base64"));
  if (sig->size() != kSignatureSize)
    return support::Err(
        BadSignature(fmt::format("signature is {} bytes, want {}", sig->size(), kSignatureSize)));
  return std::move(*sig);
}

// One matching key is enough, and an empty list verifies nothing; New refuses such a list.
bool VerifyAny(const std::vector<std::string>& keys, std::string_view message,
               std::string_view signature) {
  for (const std::string& key : keys)
    if (support::crypto::Ed25519Verify(key, message, signature)) return true;
  return false;
}

support::Result<Client> New(std::string_view feed_url, const std::vector<std::string>& keys,
                            std::string_view app, std::string_view channel,
                            std::string_view current, std::optional<HTTPClient> http_client,
                            int64_t max_asset, std::function<int64_t()> now) {
  RETURN_IF_ERROR(CheckHTTPS(feed_url));
  if (keys.empty()) return support::Err("update: no public keys");
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].size() != kKeySize)
      return support::Err(support::Errorf("update: public key {} is {} bytes, want {}", i,
                                          keys[i].size(), kKeySize));
  }
  // Just a test; the text itself is stored. Since it parses here, an error from Compare in Check
  // can be blamed on the feed's version.
  RETURN_IF_ERROR(ParseVersion(current));
  auto config = std::make_shared<ClientConfig>();
  config->feed_url = std::string(feed_url);
  config->keys = keys;
  config->app = std::string(app);
  config->channel = std::string(channel);
  config->current = std::string(current);
  if (http_client) {
    // A caller's client serves both kinds of request with its own timeout; kFeedTimeout applies
    // just when none was given.
    config->feed_http = HTTPSOnly(*http_client);
    config->asset_http = HTTPSOnly(*http_client);
  } else {
    HTTPClient feed;
    feed.timeout = kFeedTimeout;
    config->feed_http = HTTPSOnly(feed);
    config->asset_http = HTTPSOnly(HTTPClient{});
  }
  ASSIGN_OR_RETURN(config->signature_url, SignatureURLFor(feed_url), "update");
  config->max_asset = max_asset > 0 ? max_asset : kDefaultMaxAsset;
  config->now =
      now ? std::move(now) : std::function<int64_t()>([] { return support::NowMillis(); });
  return Client(std::move(config));
}

// The order matters: the signature is proved over the raw body before the JSON reader sees it, and
// expiry, application, channel and version are judged on a validated feed.
support::Result<std::optional<Feed>> Client::Check(std::stop_token stop) const {
  const ClientConfig& c = *config_;
  ASSIGN_OR_RETURN(std::string body, Fetch(stop, c.feed_http, c.feed_url, c.max_manifest));
  ASSIGN_OR_RETURN(std::string sig_text, Fetch(stop, c.feed_http, c.signature_url, kMaxSignature));
  ASSIGN_OR_RETURN(std::string sig, DecodeSignature(sig_text));
  if (!VerifyAny(c.keys, body, sig)) return support::Err(kErrBadSignature);
  Feed feed;
  if (support::Status s = support::json::Unmarshal(body, feed); !s)
    return support::Err(support::WrapMessage(
        kErrInvalidFeed, fmt::format("{}: {}", kErrInvalidFeed.Message(), s.error())));
  RETURN_IF_ERROR(feed.Validate());
  // The moment of expiry itself already counts as expired.
  if (feed.Expires && c.now() >= *feed.Expires)
    return support::Err(support::WrapMessage(
        kErrFeedExpired, fmt::format("{} (expired {})", kErrFeedExpired.Message(),
                                     support::FormatRFC3339(*feed.Expires))));
  if (!c.app.empty() && feed.App != c.app)
    return support::Err(support::WrapMessage(
        kErrInvalidFeed, fmt::format("{}: feed is for {}, not {}", kErrInvalidFeed.Message(),
                                     support::Quote(feed.App), support::Quote(c.app))));
  if (!c.channel.empty() && feed.Channel != c.channel)
    return support::Err(support::WrapMessage(
        kErrInvalidFeed, fmt::format("{}: feed channel is {}, not {}", kErrInvalidFeed.Message(),
                                     support::Quote(feed.Channel), support::Quote(c.channel))));
  support::Result<int> order = Compare(feed.Latest.Version, c.current);
  if (!order)
    return support::Err(support::WrapMessage(
        kErrInvalidFeed,
        fmt::format("{}: latest version: {}", kErrInvalidFeed.Message(), order.error())));
  // An equal or older release is a success without a feed, not an error.
  if (*order > 0) return std::optional<Feed>(std::move(feed));
  return std::optional<Feed>();
}

support::Result<std::string> ParsePublicKey(std::string_view text) {
  const std::string_view t = support::unicode::TrimSpace(text);
  // The length decides between the forms: 64 hexadecimal digits are also valid base64, but decode
  // to 48 bytes, so the loop goes on to DecodeHex. The unary plus turns the lambdas into function
  // pointers, giving the list one element type.
  for (auto decode : {+[](std::string_view s) {
                        return support::base64::Decode(s, support::base64::kStdEncoding);
                      },
                      +[](std::string_view s) {
                        return support::base64::Decode(s, support::base64::kRawStdEncoding);
                      },
                      +[](std::string_view s) { return DecodeHex(s); }}) {
    support::Result<std::string> key = decode(t);
    if (key && key->size() == kKeySize) return std::move(*key);
  }
  const support::Error inner =
      support::Errorf("must be base64 or hexadecimal of {} bytes", kKeySize);
  return support::Err(support::Wrap(inner, "update: public key"));
}

}  // namespace nodra::update

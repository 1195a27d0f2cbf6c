/*
 * Routes incoming MQTT messages and builds and checks the change notices devices send each other.
 * Message first compares the topic with the one NotificationTopic derives: a match goes through
 * NoticeReceiver::Accept to the notice sink. Other topics under the sync prefix end there, and the
 * rest are opened if sealed, reduced to their text by extractMessageText, checked against the last
 * retained digest and handed to ingest. EncodeNotice and WebDAVScope are the sending side: devices
 * must compute identical topics and scopes, so the normalising steps before each hash act as a
 * wire format.
 */
#include "internal/mqttsvc/handler.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "support/clock.h"
#include "support/crypto/crypto.h"
#include "support/json/json.h"
#include "support/unicode/unicode.h"

namespace kavri::mqttsvc {

namespace json = support::json;

namespace {

// Shared by NotificationTopic, which builds on it, and Message, which drops what else lies under
// it.
constexpr std::string_view kSyncPrefix = "kavri-sync/";
constexpr std::string_view kNoticeKind = "webdav_changed";

// One member value of a clipboard message object, as far as the text
// extraction looks at it.
struct MessageValue {
  // Tells which of the fields below holds the value; for null, object and array none does.
  json::Kind kind = json::Kind::kNull;
  std::string text;
  double number = 0;
  bool flag = false;
};

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Checks length and shape only, in either letter case; the version and variant bits set by
// NewEventID are not required.
bool ValidEventID(std::string_view id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const bool dash_here = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_here ? id[i] != '-' : !IsHexDigit(id[i])) return false;
  }
  return true;
}

// A random UUID of version 4, cut from 32 hex digits into groups of 8, 4, 4, 4 and 12, the shape
// ValidEventID demands.
std::string NewEventID() {
  std::string b = support::crypto::RandomBytes(16);
  // The high four bits become the version: 0xAB turns into 0x4B.
  b[6] = static_cast<char>((static_cast<uint8_t>(b[6]) & 0x0F) | 0x40);
  // The top two bits become the variant 10: 0xFF turns into 0xBF.
  b[8] = static_cast<char>((static_cast<uint8_t>(b[8]) & 0x3F) | 0x80);
  const std::string hex = support::crypto::HexLower(b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

// The percent-encoded form of a URL path: bytes that may stand in a path as
// they are stay; every other byte becomes %XX.
std::string EscapedPath(std::string_view path) {
  // "%" is kept, so a path that is already escaped is not escaped twice: "%20" stays "%20".
  static constexpr std::string_view kKeep = "-._~!$&'()*+,;=:@/%[]";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    // Unsigned, because a negative char would give a negative index into kHex after the shift.
    // Byte 0xC3 becomes "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        kKeep.find(ch) != std::string_view::npos) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// The result is a view into the caller's bytes, so it must not outlive them.
std::string_view TrimChar(std::string_view s, char c, bool leading, bool trailing) {
  while (leading && !s.empty() && s.front() == c) s.remove_prefix(1);
  while (trailing && !s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

// The part of a sealed-looking payload without an opener: "kve1:" and more.
bool LooksSealed(std::string_view payload) {
  const std::string_view t = support::unicode::TrimSpace(payload);
  // The length test comes first and makes reading t[4] valid.
  return t.size() > 4 && t[4] == ':' && t.substr(0, 4) == "kve1";
}

// Lets a plain function serve as an Opener. NewHandler creates it only for a non-empty function,
// so the call always has a target.
class OpenMqttAdapter final : public Opener {
 public:
  explicit OpenMqttAdapter(OpenFunc fn) : fn_(std::move(fn)) {}
  OpenResult OpenMqttText(std::string_view text, int64_t now_ms) override {
    return fn_(text, now_ms);
  }

 private:
  OpenFunc fn_;
};

}  // namespace

// Found by the JSON package through the record type.
// Reads the notice: keys without regard to case, null leaves a field unset, a
// value of another type fails the whole reading.
support::Status Read(json::Value& v, Notice& n) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    if (json::KeyIs(key, "v")) return json::Read(value, n.V);
    if (json::KeyIs(key, "kind")) return json::Read(value, n.Kind);
    if (json::KeyIs(key, "scope")) return json::Read(value, n.Scope);
    if (json::KeyIs(key, "device_id")) return json::Read(value, n.DeviceID);
    if (json::KeyIs(key, "event_id")) return json::Read(value, n.EventID);
    // An unknown key counts as success, so additional members do not make this callback refuse a
    // notice.
    return support::Ok();
  });
}

void Write(json::Writer& w, const Notice& n) {
  w.BeginObject();
  w.Member("v", n.V);
  w.Member("kind", n.Kind);
  w.Member("scope", n.Scope);
  w.Member("device_id", n.DeviceID);
  w.Member("event_id", n.EventID);
  w.EndObject();
}

// Topics, scopes and retained digests all pass through here; another letter case or length would
// stop devices from matching each other and stored digests from being recognised.
std::string sha256Hex(std::string_view data) {
  return support::crypto::HexLower(support::crypto::Sha256(data));
}

std::string NotificationTopic(std::string_view user_topic) {
  std::string_view t = support::unicode::TrimSpace(user_topic);
  // Only trailing slashes go: "home/clip/" and "home/clip" share a notice topic, while
  // "/home/clip" has another.
  t = TrimChar(t, '/', false, true);
  return fmt::format("{}v1/{}/changed", kSyncPrefix, sha256Hex(t));
}

std::optional<std::string> WebDAVScope(std::string_view webdav_url, std::string_view user,
                                       std::string_view base_path) {
  const std::string url(support::unicode::TrimSpace(webdav_url));
  if (url.empty()) return std::nullopt;
  // Frees the handle on every return path below.
  struct UrlHandle {
    CURLU* h = curl_url();
    ~UrlHandle() { curl_url_cleanup(h); }
  } u;
  // CURLU_PATH_AS_IS keeps "." and ".." segments as written, so they remain part of the scope.
  if (u.h == nullptr ||
      curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
    return std::nullopt;
  }
  auto part = [&](CURLUPart which) -> std::string {
    char* s = nullptr;
    // A missing part, such as a port the URL does not name, reads as empty and is no error.
    if (curl_url_get(u.h, which, &s, 0) != CURLUE_OK || s == nullptr) return "";
    std::string out(s);
    curl_free(s);
    return out;
  };
  const std::string scheme = support::unicode::ToLower(part(CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string host = part(CURLUPART_HOST);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  host = support::unicode::ToLower(host);
  const std::string port = part(CURLUPART_PORT);
  std::string canonical = scheme + "://" + host;
  // A default port written out must give the same scope as one left out.
  if (!port.empty() && !(scheme == "http" && port == "80") &&
      !(scheme == "https" && port == "443")) {
    canonical += ":" + port;
  }
  // Trimming makes a bare host with and without "/" equal. The view refers to a temporary string
  // that lives until the end of this statement, and the append copies it in time.
  canonical += TrimChar(EscapedPath(part(CURLUPART_PATH)), '/', false, true);
  const std::string_view trimmed_user = support::unicode::TrimSpace(user);
  const std::string_view base = TrimChar(support::unicode::TrimSpace(base_path), '/', true, true);
  return sha256Hex(fmt::format("{}\n{}\n{}", canonical, trimmed_user, base));
}

// Scope and device identifier are taken unchecked; an empty device identifier or one over
// kMaxDeviceIDSize is refused by the receiver. Each call makes a new event identifier, so encoding
// twice yields two separate notices.
support::Result<std::string> EncodeNotice(std::string_view scope, std::string_view device_id) {
  const Notice n{1, std::string(kNoticeKind), std::string(scope), std::string(device_id),
                 NewEventID()};
  ASSIGN_OR_RETURN(std::string text, json::Marshal(n), "mqtt: encode notice");
  return text;
}

bool NoticeReceiver::Accept(std::string_view payload, bool retained,
                            std::string_view expected_scope, std::string_view own_device) {
  // The size limit is applied before any parsing.
  if (retained || payload.size() > kMaxNoticeSize) return false;
  Notice n;
  if (!json::Unmarshal(payload, n)) return false;
  if (n.V != 1 || n.Kind != kNoticeKind) return false;
  if (n.Scope != expected_scope) return false;
  // A device's own notices come back when it subscribes to the topic it publishes on, and must not
  // wake it.
  if (n.DeviceID.empty() || n.DeviceID.size() > kMaxDeviceIDSize || n.DeviceID == own_device) {
    return false;
  }
  if (!ValidEventID(n.EventID)) return false;
  // Lookup and insertion share one lock, so two calls with the same event identifier cannot both
  // succeed. Rejected notices never reach this point and take no room in the list.
  std::scoped_lock lock(mu_);
  for (const auto& id : recent_) {
    if (id == n.EventID) return false;
  }
  // At 256 entries the oldest makes way; its identifier would then count as new again.
  if (recent_.size() >= kRecentNotices) recent_.pop_front();
  recent_.push_back(std::move(n.EventID));
  return true;
}

std::string formatNumber(double v) {
  // Integers in the int64 range: [-2^63, 2^63).
  if (std::isfinite(v) && v == std::trunc(v) && v >= -9223372036854775808.0 &&
      v < 9223372036854775808.0) {
    return fmt::format("{}", static_cast<int64_t>(v));
  }
  char buf[64];
  // The shortest scientific form supplies the decimal exponent: 123.25 gives "1.2325e+02", so
  // exponent 2 and the fixed form "123.25" below. 1234567.5 has exponent 6 and stays
  // "1.2345675e+06".
  auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, sci.ptr);
  const auto e = s.find('e');
  if (e == std::string::npos) return s;  // inf or nan
  const int exp = std::atoi(s.c_str() + e + 1);
  if (exp < -4 || exp >= 6) return s;  // "1.5e+06", "1e-05"
  auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

std::string extractMessageText(std::string_view text) {
  // The order is the priority, whatever the order in the message: {"text":"a","msg":"b"} yields
  // "b". Keys match with exact case, unlike those of a notice.
  static constexpr std::string_view kKeys[] = {"msg", "content", "body", "text", "message"};
  const std::string_view t = support::unicode::TrimSpace(text);
  if (t.empty() || t.front() != '{') return std::string(t);
  std::optional<MessageValue> found[std::size(kKeys)];
  auto read = json::Decode(t, [&](json::Value& root) {
    return json::ReadObject(root, [&](std::string_view key, json::Value& value) -> support::Status {
      const auto* at = std::find(std::begin(kKeys), std::end(kKeys), key);
      if (at == std::end(kKeys)) return support::Ok();
      ASSIGN_OR_RETURN(json::Kind kind, json::KindOf(value));
      MessageValue m{kind};  // a repeated key counts with its last value
      switch (kind) {
        case json::Kind::kString:
          RETURN_IF_ERROR(json::Read(value, m.text));
          break;
        case json::Kind::kNumber:
          RETURN_IF_ERROR(json::Read(value, m.number));
          break;
        case json::Kind::kBool:
          RETURN_IF_ERROR(json::Read(value, m.flag));
          break;
        default:
          RETURN_IF_ERROR(json::Skip(value));
      }
      found[at - std::begin(kKeys)] = std::move(m);
      return support::Ok();
    });
  });
  if (!read) return std::string(t);  // not an object, or not JSON
  // An empty string is a usable value and ends the search: {"msg":"","text":"a"} yields "". A null
  // moves on to the next key.
  for (const auto& m : found) {
    if (!m) continue;
    switch (m->kind) {
      case json::Kind::kString:
        return m->text;
      case json::Kind::kNumber:
        return formatNumber(m->number);
      case json::Kind::kBool:
        return m->flag ? "true" : "false";
      default:
        break;  // null, object, array: the next key
    }
  }
  // An object without a usable key is itself the text, braces included.
  return std::string(t);
}

std::unique_ptr<Handler> NewHandler(std::string own_device, std::string user_topic,
                                    IngestFunc ingest, NoticeSinkFunc notice_sink,
                                    PersistDigestFunc persist_digest, OpenFunc opener,
                                    NowFunc now) {
  // The constructor is private and open to this friend only, which std::make_unique is not. The
  // fields are set without the lock, as no other task can know the handler yet.
  auto h = std::unique_ptr<Handler>(new Handler());
  h->own_device_ = std::move(own_device);
  h->own_topic_ = std::move(user_topic);
  h->ingest_ = std::move(ingest);
  h->notice_sink_ = std::move(notice_sink);
  h->persist_digest_ = std::move(persist_digest);
  if (opener) h->e2e_ = std::make_unique<OpenMqttAdapter>(std::move(opener));
  h->now_func_ = now ? std::move(now) : NowFunc([] { return support::NowMillis(); });
  return h;
}

void Handler::SetOwnTopic(std::string topic) {
  std::scoped_lock lock(mu_);
  own_topic_ = std::move(topic);
}

void Handler::SetScope(std::string scope) {
  std::scoped_lock lock(mu_);
  scope_ = std::move(scope);
}

// Given the digest last passed to persist_digest_, this lets a retained message delivered again
// after a restart be recognised.
void Handler::SetRetainedDigest(std::string digest) {
  std::scoped_lock lock(mu_);
  last_retained_ = std::move(digest);
}

std::string Handler::RetainedDigest() const {
  std::scoped_lock lock(mu_);
  return last_retained_;
}

void Handler::Message(std::string_view topic, std::string_view payload, bool retained) {
  std::string own_topic, scope;
  {
    // Copies are taken so that hashing, parsing and the callbacks run without the lock.
    std::scoped_lock lock(mu_);
    own_topic = own_topic_;
    scope = scope_;
  }
  // Must come before the prefix test below, which this topic also meets.
  if (topic == NotificationTopic(own_topic)) {
    if (notice_.Accept(payload, retained, scope, own_device_) && notice_sink_) notice_sink_();
    return;
  }
  if (topic.size() >= kSyncPrefix.size() && topic.substr(0, kSyncPrefix.size()) == kSyncPrefix) {
    return;
  }

  std::string text;
  if (e2e_) {
    OpenResult opened = e2e_->OpenMqttText(payload, now_func_());
    if (opened.Code != Rejector::kAccepted) return;
    text = std::move(opened.Plaintext);
  } else {
    if (LooksSealed(payload)) return;  // sealed, and no key to open it here
    text = std::string(payload);
  }
  std::string capture = extractMessageText(text);

  if (retained) {
    // Taken over the payload as received, not the extracted text. A message the opener refused has
    // already returned and leaves the digest unchanged.
    const std::string digest = sha256Hex(payload);
    bool seen;
    {
      // Comparing and replacing happen under one lock. Only the latest digest is kept, so the
      // retained sequence A, B, A delivers A twice.
      std::scoped_lock lock(mu_);
      seen = last_retained_ == digest;
      last_retained_ = digest;
    }
    if (seen) return;  // taken before
    if (persist_digest_) persist_digest_(digest);
  }
  // A blank text would replace what the user has on the clipboard with nothing.
  if (support::unicode::IsBlank(capture)) return;
  if (ingest_) ingest_(capture);
}

}  // namespace kavri::mqttsvc

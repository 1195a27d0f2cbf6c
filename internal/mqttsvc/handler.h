// The router installed as the MQTT client's message callback, and the change
// notices that wake the other devices of one sync space.
//
// Two kinds of traffic arrive: clipboard texts on the user's topic (plain, or
// sealed with the end-to-end key), handed to `ingest`; and change notices on
// the notice topic derived from the user's topic, which call `noticeSink` when
// they come from another device of the same sync space. Every other topic under
// "kavri-sync/" is ignored. Dropped texts and rejected notices are dropped
// silently.
//
// Locking: `mu_` guards own_topic_, scope_ and last_retained_ and is held only
// while they are read or written, never while a callback runs. The receiver's
// lock is held only inside Accept. `Message` runs on the MQTT read task, one
// message at a time; the setters may be called from any task.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/errors.h"

namespace kavri::mqttsvc {

// The outcome of opening one sealed text. The numbers are those of the
// end-to-end opener's result codes; every value but kAccepted drops the text.
enum class Rejector : uint8_t {
  kAccepted = 0,
  kNotSealed = 1,
  kCannotOpen = 2,
  kOutsideWindow = 3,
  kIDMissingOrSeen = 4,
};

struct OpenResult {
  std::string Plaintext;  // a JSON object, with kAccepted only
  Rejector Code = Rejector::kNotSealed;
};

// Opens sealed MQTT texts with the end-to-end keys.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual OpenResult OpenMqttText(std::string_view text, int64_t now_ms) = 0;
};

using OpenFunc = std::function<OpenResult(std::string_view text, int64_t now_ms)>;
using IngestFunc = std::function<void(const std::string& text)>;
using NoticeSinkFunc = std::function<void()>;
using PersistDigestFunc = std::function<void(const std::string& digest)>;
using NowFunc = std::function<int64_t()>;

// The change notice, one compact JSON object in this key order.
struct Notice {
  int64_t V = 0;         // "v": 1
  std::string Kind;      // "kind": "webdav_changed"
  std::string Scope;     // "scope": 64 lower-case hexadecimal digits
  std::string DeviceID;  // "device_id": 1 to 128 bytes
  std::string EventID;   // "event_id": 8-4-4-4-12 hexadecimal digits
};

inline constexpr size_t kMaxNoticeSize = 1024;
inline constexpr size_t kMaxDeviceIDSize = 128;
inline constexpr size_t kRecentNotices = 256;

// Remembers the event identifiers of the accepted notices (the last 256).
class NoticeReceiver {
 public:
  // Whether the payload is a new, valid notice from another device of the
  // same sync space; remembers it when so.
  bool Accept(std::string_view payload, bool retained, std::string_view expected_scope,
              std::string_view own_device);

 private:
  std::mutex mu_;
  std::deque<std::string> recent_;  // oldest first
};

// The notice topic of a user topic: "kavri-sync/v1/" + SHA-256 hex of the topic
// without surrounding white space and trailing "/" + "/changed".
std::string NotificationTopic(std::string_view user_topic);

// The scope naming one sync space, or nothing when the URL is empty, does not
// parse or is not http or https.
std::optional<std::string> WebDAVScope(std::string_view webdav_url, std::string_view user,
                                       std::string_view base_path);

// The JSON of a new notice for this scope and device, with a fresh event
// identifier.
support::Result<std::string> EncodeNotice(std::string_view scope, std::string_view device_id);

// The text a clipboard message carries: the trimmed text, or the value of its
// first usable key among "msg", "content", "body", "text" and "message" when
// it is a JSON object.
std::string extractMessageText(std::string_view text);

// A JSON number as text: integers in the signed 64-bit range in decimal, other
// numbers in the shortest form that reads back, with an exponent when the
// decimal exponent is below -4 or at least 6.
std::string formatNumber(double v);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

class Handler {
 public:
  void SetOwnTopic(std::string topic);
  void SetScope(std::string scope);
  void SetRetainedDigest(std::string digest);
  std::string RetainedDigest() const;

  // Routes one message as the client delivers it.
  void Message(std::string_view topic, std::string_view payload, bool retained);

 private:
  friend std::unique_ptr<Handler> NewHandler(std::string, std::string, IngestFunc, NoticeSinkFunc,
                                             PersistDigestFunc, OpenFunc, NowFunc);
  Handler() = default;

  mutable std::mutex mu_;
  NoticeReceiver notice_;
  IngestFunc ingest_;
  NoticeSinkFunc notice_sink_;
  PersistDigestFunc persist_digest_;
  std::string own_device_;
  std::string own_topic_;  // guarded by mu_
  std::string scope_;      // guarded by mu_
  std::unique_ptr<Opener> e2e_;
  NowFunc now_func_;
  std::string last_retained_;  // guarded by mu_
};

// A handler for this device and user topic. With `opener` sealed texts are
// opened with it and only sealed texts are taken; without one they are
// dropped. Without `now` the wall clock is used.
std::unique_ptr<Handler> NewHandler(std::string own_device, std::string user_topic,
                                    IngestFunc ingest, NoticeSinkFunc notice_sink,
                                    PersistDigestFunc persist_digest, OpenFunc opener = nullptr,
                                    NowFunc now = nullptr);

}  // namespace kavri::mqttsvc

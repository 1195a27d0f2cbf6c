/*
 * Derives three working keys from one master key, then uses them to seal and open AES-256-GCM
 * envelopes, to name blobs by a keyed hash and to admit sealed MQTT texts. Parse turns key text
 * into bytes and hands them to FromMaster, which fills a Keys object. Seal draws a nonce and
 * passes it to SealWithNonce; Open reverses the result, with the kind choosing both key and
 * associated data. OpenMqttText builds on Open and ends by recording the message identifier, the
 * one state that changes during a Keys object's life.
 */
#include "internal/e2e/e2e.h"

#include <algorithm>

#include "support/base64/base64.h"
#include "support/crypto/crypto.h"
#include "support/errors.h"
#include "support/format.h"
#include "support/json/json.h"
#include "support/unicode/unicode.h"

namespace kavri::e2e {
namespace {

namespace crypto = support::crypto;
namespace b64 = support::base64;
namespace json = support::json;

std::string_view View(const std::array<uint8_t, 32>& a) {
  return {reinterpret_cast<const char*>(a.data()), a.size()};
}

std::array<uint8_t, 32> Subkey(const MasterKey& master, std::string_view label) {
  crypto::Digest d = crypto::HmacSha256(View(master), label);
  std::array<uint8_t, 32> out{};
  std::copy(d.begin(), d.end(), out.begin());
  return out;
}

// The writes go through a volatile pointer so that the compiler keeps them even when the array is
// about to go out of scope.
void Wipe(std::array<uint8_t, 32>& a) {
  volatile uint8_t* p = a.data();
  for (size_t i = 0; i < a.size(); ++i) p[i] = 0;
}

// The plaintext of a sealed MQTT text: a JSON object read like every record
// here (unknown keys ignored, key names matched without regard to case, a
// missing or null key left at zero). False when it is not such an object or a
// field has the wrong type.
struct MqttHeader {
  int64_t timestamp = 0;
  std::string id;
};

bool ReadMqttHeader(std::string_view text, MqttHeader& out) {
  support::Status s = json::Decode(text, [&](json::Value& root) {
    return json::ReadObject(root, [&](std::string_view k, json::Value& v) -> support::Status {
      if (json::KeyIs(k, "timestamp")) return json::Read(v, out.timestamp);
      if (json::KeyIs(k, "id")) return json::Read(v, out.id);
      return support::Ok();
    });
  });
  // On false, out may already hold one of the fields, so it must be used only after true.
  return s.has_value();
}

}  // namespace

std::string_view AAD(Kind kind) {
  switch (kind) {
    case Kind::kMQTT:
      return kAADMQTT;
    case Kind::kDeviceSnapshot:
      return kAADDeviceSnapshot;
    case Kind::kOpsBatch:
      return kAADOpsBatch;
    case Kind::kSettings:
      return kAADSettings;
    case Kind::kBlob:
      return kAADBlob;
    default:
      return {};
  }
}

Keys::~Keys() {
  Wipe(master_);
  Wipe(mqtt_key_);
  Wipe(webdav_key_);
  Wipe(blob_name_key_);
}

std::shared_ptr<Keys> FromMaster(const MasterKey& master) {
  // The constructor is private and open to this function as a friend, which std::make_shared would
  // not be.
  std::shared_ptr<Keys> k(new Keys());
  k->master_ = master;
  const crypto::Digest sum = crypto::Sha256(View(master));
  // For the master key 00 01 ... 1f the digest starts 63 0D CD 29, giving "630D-CD29".
  k->fingerprint_ = fmt::format("{:02X}{:02X}-{:02X}{:02X}", sum[0], sum[1], sum[2], sum[3]);
  k->mqtt_key_ = Subkey(master, kLabelMQTT);
  k->webdav_key_ = Subkey(master, kLabelWebDAV);
  k->blob_name_key_ = Subkey(master, kLabelBlobName);
  return k;
}

std::shared_ptr<Keys> Parse(std::string_view key_text) {
  // Trimming comes first so that padding followed by a line break, as in "=\n", is at the end and
  // can be removed.
  std::string_view t = support::unicode::TrimSpace(key_text);
  while (!t.empty() && t.back() == '=') t.remove_suffix(1);
  std::string s;
  s.reserve(t.size());
  for (char c : t) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    // Mapping the two standard characters to the URL-safe ones lets a single decoder accept both
    // alphabets.
    if (c == '+') c = '-';
    if (c == '/') c = '_';
    s.push_back(c);
  }
  auto raw = b64::Decode(s, b64::kRawURLEncoding);
  // 43 characters carry 258 bits, enough for 32 bytes; 42 carry 252 and give only 31, which is
  // refused here.
  if (!raw.has_value() || raw->size() != kMasterKeySize) return nullptr;
  MasterKey m{};
  std::copy(raw->begin(), raw->end(), reinterpret_cast<char*>(m.data()));
  std::fill(raw->begin(), raw->end(), '\0');
  auto keys = FromMaster(m);
  Wipe(m);
  return keys;
}

std::string Generate() {
  std::string raw = crypto::RandomBytes(kMasterKeySize);
  std::string text = b64::Encode(raw, b64::kRawURLEncoding);
  std::fill(raw.begin(), raw.end(), '\0');
  return text;
}

// Only the magic is examined: the bare text "KVE1" passes, although Open needs at least 32 bytes.
bool IsSealed(std::string_view data) { return data.size() >= 4 && data.starts_with(kMagic); }

// All kinds but kMQTT share one key, values outside the enum included, so among them only the
// associated data keeps envelopes apart.
const std::array<uint8_t, 32>& Keys::KeyFor(Kind kind) const {
  return kind == Kind::kMQTT ? mqtt_key_ : webdav_key_;
}

std::string Keys::Seal(Kind kind, std::string_view plaintext) const {
  const std::string nonce = crypto::RandomBytes(kNonceSize);
  return SealWithNonce(kind, plaintext, nonce);
}

// A nonce must not repeat under the same key, because AES-GCM loses its protection then. An
// 11-byte plaintext gives 4 + 12 + 11 + 16 = 43 bytes.
std::string Keys::SealWithNonce(Kind kind, std::string_view plaintext,
                                std::string_view nonce) const {
  SUPPORT_CHECK(nonce.size() == kNonceSize, "e2e: AES-GCM does not fail");
  auto sealed = crypto::AesGcmSeal(View(KeyFor(kind)), nonce, plaintext, AAD(kind));
  SUPPORT_CHECK(sealed.has_value(), "e2e: AES-256 with a 32-byte key does not fail");
  std::string out;
  out.reserve(kMagic.size() + nonce.size() + sealed->size());
  out.append(kMagic);
  out.append(nonce);
  out.append(*sealed);
  return out;
}

std::optional<std::string> Keys::Open(Kind kind, std::string_view envelope) const {
  // The minimum length keeps both substr calls below in range; an envelope of exactly 32 bytes
  // holds an empty plaintext.
  if (envelope.size() < kEnvelopeOverhead || !envelope.starts_with(kMagic)) return std::nullopt;
  auto plain = crypto::AesGcmOpen(View(KeyFor(kind)), envelope.substr(4, kNonceSize),
                                  envelope.substr(4 + kNonceSize), AAD(kind));
  if (!plain.has_value()) return std::nullopt;
  return std::move(*plain);
}

std::string Keys::BlobName(std::string_view content) const {
  return crypto::HexLower(crypto::AsBytes(crypto::HmacSha256(View(blob_name_key_), content)));
}

// Search and append share one lock, so two threads cannot both accept the same identifier. A
// repeat is refused without moving it to the back, so it still ages from its first arrival.
bool Keys::RememberID(const std::string& id) {
  std::scoped_lock lock(mu_);
  if (std::find(seen_.begin(), seen_.end(), id) != seen_.end()) return false;
  if (seen_.size() >= kSeenIDs) seen_.pop_front();
  seen_.push_back(id);
  return true;
}

MqttOpenResult Keys::OpenMqttText(std::string_view text, int64_t now_ms) {
  std::string_view t = support::unicode::TrimSpace(text);
  if (!t.starts_with(kMqttPrefix)) return {{}, MqttCode::kNotSealed};
  t.remove_prefix(kMqttPrefix.size());
  // Line breaks inside the base64 are ignored, as senders' decoders do.
  std::string b;
  b.reserve(t.size());
  for (char c : t)
    if (c != '\r' && c != '\n') b.push_back(c);
  auto envelope = b64::Decode(b, b64::kStdEncoding);
  if (!envelope.has_value()) return {{}, MqttCode::kCannotOpen};
  std::optional<std::string> plain = Open(Kind::kMQTT, *envelope);
  if (!plain.has_value()) return {{}, MqttCode::kCannotOpen};
  MqttHeader header;
  if (!ReadMqttHeader(*plain, header)) return {{}, MqttCode::kCannotOpen};
  // The distance in unsigned arithmetic, which cannot overflow.
  const uint64_t ts = static_cast<uint64_t>(header.timestamp), now = static_cast<uint64_t>(now_ms);
  // Subtracting the smaller from the larger gives the true distance: a timestamp 600001 ms before
  // now gives 600001, just over the limit. A missing timestamp stays 0 and is measured the same
  // way.
  const uint64_t distance = header.timestamp > now_ms ? ts - now : now - ts;
  const bool outside = distance > static_cast<uint64_t>(kMqttWindowMs);
  if (outside) return {{}, MqttCode::kOutsideWindow};
  // This check comes last so that texts rejected earlier take no place in the memory, and the
  // empty test comes first so that an empty identifier is not stored.
  if (header.id.empty() || !RememberID(header.id)) return {{}, MqttCode::kIDMissingOrSeen};
  return {std::move(*plain), MqttCode::kAccepted};
}

}  // namespace kavri::e2e

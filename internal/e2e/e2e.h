// End-to-end encryption of the sync space and of MQTT clipboard texts.
//
// One 32-byte master key (shared between devices as a 43-character key text)
// gives three working keys; every file written to the WebDAV server except the
// head and every sealed MQTT text is an envelope:
//
//   "KVE1" | 12-byte nonce | AES-256-GCM ciphertext | 16-byte tag
//
// The kind of data selects the working key and the associated data and is not
// stored in the envelope, so an envelope sealed for one kind never opens as
// another.
//
// Locking: everything in Keys is fixed at construction and read without a
// lock, except the memory of seen MQTT message identifiers, which is guarded
// by mu_ (held only for the search and the append).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kavri::e2e {

// What an envelope holds. It picks the working key and the associated data
// and is never written into the envelope.
enum class Kind : int {
  kMQTT = 0,
  kDeviceSnapshot = 1,
  kOpsBatch = 2,
  kSettings = 3,
  kBlob = 4,
};

// ---------------------------------------------------------------------------
// Part of the sync format: every device that shares a key uses exactly these
// texts. Changing any of them makes every existing envelope unreadable and
// splits devices; they can never change.
//
// Labels of the working keys (HMAC-SHA-256 of the master key over the label).
inline constexpr std::string_view kLabelMQTT = "kavri-e2e-mqtt-v1";           // 17 bytes
inline constexpr std::string_view kLabelWebDAV = "kavri-e2e-webdav-v1";       // 19 bytes
inline constexpr std::string_view kLabelBlobName = "kavri-e2e-blob-name-v1";  // 22 bytes
// Associated data of AES-GCM per kind (kinds not listed use none).
inline constexpr std::string_view kAADMQTT = "kavri.e2e.mqtt.v1";                // 17 bytes
inline constexpr std::string_view kAADDeviceSnapshot = "kavri.e2e.snapshot.v1";  // 21 bytes
inline constexpr std::string_view kAADOpsBatch = "kavri.e2e.ops.v1";             // 16 bytes
inline constexpr std::string_view kAADSettings = "kavri.e2e.settings.v1";        // 21 bytes
inline constexpr std::string_view kAADBlob = "kavri.e2e.blob.v1";                // 17 bytes
// The envelope's magic and the prefix of a sealed MQTT text.
inline constexpr std::string_view kMagic = "KVE1";
inline constexpr std::string_view kMqttPrefix = "kve1:";
// ---------------------------------------------------------------------------

inline constexpr size_t kMasterKeySize = 32;
inline constexpr size_t kNonceSize = 12;
inline constexpr size_t kEnvelopeOverhead = 32;   // magic + nonce + tag
inline constexpr int64_t kMqttWindowMs = 600000;  // ten minutes either way
inline constexpr size_t kSeenIDs = 512;

using MasterKey = std::array<uint8_t, kMasterKeySize>;

// Result codes of OpenMqttText. The MQTT handler's Rejector has the same
// numbers; the shell hands one to the other.
enum class MqttCode : uint8_t {
  kAccepted = 0,
  kNotSealed = 1,
  kCannotOpen = 2,
  kOutsideWindow = 3,
  kIDMissingOrSeen = 4,
};

struct MqttOpenResult {
  std::string Plaintext;  // the JSON text, only with MqttCode::kAccepted
  MqttCode Code = MqttCode::kNotSealed;
};

// The associated data of a kind ("" for kinds not in use).
std::string_view AAD(Kind kind);

class Keys {
 public:
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;
  ~Keys();

  const std::string& Fingerprint() const { return fingerprint_; }

  // Seals with a fresh random nonce.
  std::string Seal(Kind kind, std::string_view plaintext) const;
  // Seals with the given nonce, which must be 12 bytes.
  std::string SealWithNonce(Kind kind, std::string_view plaintext, std::string_view nonce) const;
  // The plaintext, or nothing when the data is not an envelope of this kind
  // sealed with this key (no other reason is given).
  std::optional<std::string> Open(Kind kind, std::string_view envelope) const;

  // HMAC-SHA-256 under the blob-name key, as 64 lower-case hexadecimal digits.
  std::string BlobName(std::string_view content) const;

  // Opens a sealed MQTT text ("kve1:" + standard base64 of a kind-0 envelope
  // holding a JSON object with "timestamp" and "id"); see MqttCode.
  MqttOpenResult OpenMqttText(std::string_view text, int64_t now_ms);

 private:
  friend std::shared_ptr<Keys> FromMaster(const MasterKey& master);
  Keys() = default;

  const std::array<uint8_t, 32>& KeyFor(Kind kind) const;
  bool RememberID(const std::string& id);

  MasterKey master_{};
  std::array<uint8_t, 32> mqtt_key_{};
  std::array<uint8_t, 32> webdav_key_{};
  std::array<uint8_t, 32> blob_name_key_{};
  std::string fingerprint_;

  std::mutex mu_;
  std::deque<std::string> seen_;  // guarded by mu_; oldest first
};

// Keys of a master key; never fails.
std::shared_ptr<Keys> FromMaster(const MasterKey& master);
// Keys of a key text (URL-safe or standard base64 of 32 bytes, padding, blanks
// and line breaks allowed), or nullptr when the text is not a key.
std::shared_ptr<Keys> Parse(std::string_view key_text);
// A new random key text: 43 characters of URL-safe base64 without padding.
std::string Generate();

// At least 4 bytes beginning with the magic.
bool IsSealed(std::string_view data);

}  // namespace kavri::e2e

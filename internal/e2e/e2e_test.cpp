/*
 * Checks the key, envelope and MQTT code against fixed vectors, round trips, refusals and an
 * independent Python decryption. The fixed-vector tests use a counting master key and a set nonce
 * so that their output is reproducible; most others start from Generate and Parse. The MQTT tests
 * share a fixture that builds sealed texts and passes a constant time to OpenMqttText. Because
 * accepted identifiers are remembered by the Keys object, the order of messages within those tests
 * is part of what they check.
 */
#include "internal/e2e/e2e.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "support/base64/base64.h"
#include "support/crypto/crypto.h"
#include "support/format.h"
#include "support/testutil/tempdir.h"

namespace kavri::e2e {
namespace {

namespace b64 = support::base64;

// The bytes are 00 01 ... 1f. The fixed vectors and the literal key text in GenerateAndParse both
// depend on this exact sequence.
MasterKey CountingMaster() {
  MasterKey m{};
  for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(i);
  return m;
}

std::string Hex(std::string_view s) { return support::crypto::HexLower(s); }

// Bytes 100 to 111 are 64 to 6f in hexadecimal, which makes the nonce easy to spot after the magic
// 4b564531 in the expected envelopes.
std::string Nonce() {
  std::string n;
  for (int i = 100; i < 112; ++i) n.push_back(static_cast<char>(i));
  return n;
}

// The texts below are part of the sync format; these lengths and values must
// never change.
TEST(Constants, LabelsAndAssociatedDataAreFixed) {
  EXPECT_EQ(kLabelMQTT, "kavri-e2e-mqtt-v1");
  EXPECT_EQ(kLabelWebDAV, "kavri-e2e-webdav-v1");
  EXPECT_EQ(kLabelBlobName, "kavri-e2e-blob-name-v1");
  EXPECT_EQ(kLabelMQTT.size(), 17u);
  EXPECT_EQ(kLabelWebDAV.size(), 19u);
  EXPECT_EQ(kLabelBlobName.size(), 22u);
  // The last two rows lie outside the enum and reach the default branch of AAD. Casting -1 is well
  // defined because Kind has int as its fixed underlying type.
  struct Case {
    Kind kind;
    std::string_view want;
  } cases[] = {{Kind::kMQTT, "kavri.e2e.mqtt.v1"},
               {Kind::kDeviceSnapshot, "kavri.e2e.snapshot.v1"},
               {Kind::kOpsBatch, "kavri.e2e.ops.v1"},
               {Kind::kSettings, "kavri.e2e.settings.v1"},
               {Kind::kBlob, "kavri.e2e.blob.v1"},
               {static_cast<Kind>(5), ""},
               {static_cast<Kind>(-1), ""}};
  // Matched to the cases by position, so a row added above needs its length at the same index
  // here.
  const size_t lengths[] = {17, 21, 16, 21, 17, 0, 0};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(AAD(cases[i].kind), cases[i].want) << static_cast<int>(cases[i].kind);
    EXPECT_EQ(AAD(cases[i].kind).size(), lengths[i]) << static_cast<int>(cases[i].kind);
  }
}

// Fixed vectors, computed independently (Python's hmac and cryptography) for
// the master key 00 01 02 ... 1f.
TEST(Keys, FixedVectors) {
  auto keys = FromMaster(CountingMaster());
  EXPECT_EQ(keys->Fingerprint(), "630D-CD29");
  EXPECT_EQ(keys->BlobName("abc"),
            "c27c14272c8847589d12c9393ffe388202677dfea72ebb411f2590b4fec19e03");
  // Indexed by the kind's number; each is 43 bytes long. Entries 1 to 5 share the ciphertext
  // 1140cb4a3dbf4f89492780 because key, nonce and plaintext are the same, and differ only in the
  // last 16 bytes, the tag, which also covers the associated data. Entry 0 differs in the
  // ciphertext too, since it has its own key.
  const char* envelopes[] = {
      "4b5645316465666768696a6b6c6d6e6f97d6c874162c3b7a7daa3242b69a94f6b4c82296d2d4b2d6887252",
      "4b5645316465666768696a6b6c6d6e6f1140cb4a3dbf4f894927801d8d35f977c73c65d9928a6d6895f7bf",
      "4b5645316465666768696a6b6c6d6e6f1140cb4a3dbf4f89492780a306067bbc30412e790c7c2ea6bc3832",
      "4b5645316465666768696a6b6c6d6e6f1140cb4a3dbf4f894927805d75dbcf96a512b646e9c4e18aa46561",
      "4b5645316465666768696a6b6c6d6e6f1140cb4a3dbf4f89492780a40478d5b1d74e7cb6f93f8ff5db6b76",
      "4b5645316465666768696a6b6c6d6e6f1140cb4a3dbf4f89492780b2ac31357f95aea7874fa7854873db41",
  };
  // Kind 5 is none of the five: it seals with the sync key and no associated data.
  for (int k = 0; k < 6; ++k) {
    const Kind kind = static_cast<Kind>(k);
    const std::string env = keys->SealWithNonce(kind, "hello, sync", Nonce());
    EXPECT_EQ(Hex(env), envelopes[k]) << "kind " << k;
    EXPECT_EQ(keys->Open(kind, env), "hello, sync");
  }
}

TEST(Keys, GenerateAndParse) {
  const std::string text = Generate();
  ASSERT_EQ(text.size(), 43u);
  for (char c : text)
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
  auto keys = Parse(text);
  ASSERT_NE(keys, nullptr);
  EXPECT_NE(Generate(), text);

  // The URL-safe base64 of the counting master, 43 characters without padding.
  const std::string fixed = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
  const std::string want = FromMaster(CountingMaster())->Fingerprint();
  // A master with bytes that need '-' and '_' in the URL-safe alphabet.
  MasterKey odd{};
  odd.fill(0xfb);
  // Three bytes fb fb fb split into the six-bit values 62, 63, 47 and 59, which read "-_v7" here
  // and "+/v7" in the standard alphabet. The standard form also ends in padding, so that row tests
  // both conversions in Parse.
  const std::string odd_url = b64::Encode(std::string(32, '\xfb'), b64::kRawURLEncoding);
  const std::string odd_std = b64::Encode(std::string(32, '\xfb'), b64::kStdEncoding);
  const std::string odd_fp = FromMaster(odd)->Fingerprint();
  // The master key cannot be read back from Keys, so the fingerprint stands for it: every accepted
  // spelling of one key must give the same fingerprint.
  struct Case {
    std::string text;
    std::string fingerprint;  // empty: refused
  } cases[] = {
      {fixed, want},
      {fixed + "=", want},
      {"  " + fixed + "=\n", want},
      {fixed.substr(0, 10) + "\n" + fixed.substr(10, 10) + " \t" + fixed.substr(20) + "\r\n", want},
      {odd_url, odd_fp},
      {odd_std, odd_fp},
      {fixed.substr(0, 42), ""},                                      // 31 bytes
      {b64::Encode(std::string(33, 'x'), b64::kRawURLEncoding), ""},  // 44 characters, 33 bytes
      {"", ""},
      {fixed.substr(0, 20) + "*" + fixed.substr(21), ""},
  };
  for (const Case& c : cases) {
    auto k = Parse(c.text);
    if (c.fingerprint.empty()) {
      EXPECT_EQ(k, nullptr) << support::Quote(c.text);
    } else {
      // A fatal assertion, because the next line dereferences the pointer.
      ASSERT_NE(k, nullptr) << support::Quote(c.text);
      EXPECT_EQ(k->Fingerprint(), c.fingerprint) << support::Quote(c.text);
    }
  }
}

TEST(Keys, FingerprintIsNineUpperCaseCharacters) {
  for (int i = 0; i < 20; ++i) {
    const std::string fp = Parse(Generate())->Fingerprint();
    ASSERT_EQ(fp.size(), 9u);
    EXPECT_EQ(fp[4], '-');
    for (size_t j = 0; j < fp.size(); ++j) {
      // Index 4 is the hyphen between the two groups of four digits, already checked above.
      if (j == 4) continue;
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(fp[j])) || (fp[j] >= 'A' && fp[j] <= 'F'))
          << fp;
    }
  }
}

TEST(Envelope, SealAndOpen) {
  auto keys = Parse(Generate());
  auto other = Parse(Generate());

  // With no plaintext only the overhead remains, 4 + 12 + 16 = 32 bytes. Cutting off one byte
  // below makes Open stop at its length check.
  const std::string empty = keys->Seal(Kind::kBlob, "");
  EXPECT_EQ(empty.size(), 32u);
  EXPECT_TRUE(IsSealed(empty));
  EXPECT_EQ(keys->Open(Kind::kBlob, empty), "");
  EXPECT_FALSE(keys->Open(Kind::kBlob, empty.substr(0, 31)).has_value());

  const std::string plain = "{\"device_id\":\"a\"}";
  const std::string a = keys->Seal(Kind::kDeviceSnapshot, plain);
  const std::string b = keys->Seal(Kind::kDeviceSnapshot, plain);
  EXPECT_EQ(a.size(), plain.size() + 32);
  EXPECT_NE(a, b);  // fresh nonces
  EXPECT_EQ(keys->Open(Kind::kDeviceSnapshot, a), plain);
  EXPECT_EQ(keys->Open(Kind::kDeviceSnapshot, b), plain);
  // Snapshots and operation batches use the same key, so this refusal comes from the associated
  // data alone. For kMQTT on the next line the key differs as well.
  EXPECT_FALSE(keys->Open(Kind::kOpsBatch, a).has_value());
  EXPECT_FALSE(keys->Open(Kind::kMQTT, a).has_value());
  EXPECT_FALSE(other->Open(Kind::kDeviceSnapshot, a).has_value());

  std::string wrong_magic = a;
  // Turns "KVE1" into "KVE2" and leaves nonce, ciphertext and tag intact, so the magic comparison
  // is what refuses it.
  wrong_magic[3] = '2';
  EXPECT_FALSE(keys->Open(Kind::kDeviceSnapshot, wrong_magic).has_value());
  std::string altered = a;
  // The last byte belongs to the tag; one flipped bit there is enough to fail authentication.
  altered.back() ^= 0x40;
  EXPECT_FALSE(keys->Open(Kind::kDeviceSnapshot, altered).has_value());
}

TEST(Envelope, IsSealed) {
  EXPECT_TRUE(IsSealed("KVE1"));
  EXPECT_TRUE(IsSealed("KVE1 and more"));
  EXPECT_FALSE(IsSealed("KVE"));
  // The comparison is case-sensitive, and the lower-case form is the start of the MQTT text
  // prefix, not of an envelope.
  EXPECT_FALSE(IsSealed("kve1...."));
  EXPECT_FALSE(IsSealed("{\"a\":1}"));
}

TEST(Envelope, BlobNamesAreKeyed) {
  auto a = Parse(Generate());
  auto b = Parse(Generate());
  // The name depends on content and key only, with no random part, so equal content under one key
  // gets the same name each time.
  const std::string name = a->BlobName("content");
  EXPECT_EQ(name.size(), 64u);
  EXPECT_EQ(name, a->BlobName("content"));
  EXPECT_NE(name, a->BlobName("content2"));
  EXPECT_NE(name, b->BlobName("content"));
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Python's cryptography opens what this package seals, with keys derived
// from the master key on its own.
TEST(Envelope, OpensWithPythonCryptography) {
#ifdef _WIN32
  GTEST_SKIP() << "needs the native Python";
#else
  const char* py = std::getenv("KAVRI_PYTHON3");
  // An unset and an empty variable both fall back to the system interpreter.
  const std::string python = py != nullptr && *py != '\0' ? py : "/usr/bin/python3";
  const std::string probe = fmt::format("'{}' -c 'import cryptography' >/dev/null 2>&1", python);
  // The probe fails both when the interpreter cannot be run and when it lacks the module; either
  // way the test is skipped.
  if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "python3-cryptography not installed";

  const std::string master = support::crypto::RandomBytes(32);
  MasterKey m{};
  std::copy(master.begin(), master.end(), reinterpret_cast<char*>(m.data()));
  auto keys = FromMaster(m);
  // Random bytes may include zeros and line breaks, which is why plaintexts and envelopes cross to
  // the script and back as hexadecimal, one per line.
  const std::string plain = support::crypto::RandomBytes(1000) + "end";

  namespace fs = std::filesystem;
  // A folder of this process's own: two test runs at once must not read
  // each other's envelopes.
  const support::testutil::TempDir temp;
  const fs::path& dir = temp.path();
  const fs::path script = dir / "open.py";
  // The script derives the key with its own HMAC, takes bytes 4 to 15 as the nonce and passes
  // everything from byte 16 on, tag included, to decrypt. The stream is a temporary, so the file
  // is closed at the end of this statement.
  std::ofstream(script) << R"(import sys, hmac, hashlib
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
master = bytes.fromhex(sys.argv[1])
labels = {0: b"kavri-e2e-mqtt-v1"}
aads = [b"kavri.e2e.mqtt.v1", b"kavri.e2e.snapshot.v1", b"kavri.e2e.ops.v1",
        b"kavri.e2e.settings.v1", b"kavri.e2e.blob.v1"]
for line in sys.stdin:
    kind, env = line.split()
    kind = int(kind)
    env = bytes.fromhex(env)
    assert env[:4] == b"KVE1"
    label = b"kavri-e2e-mqtt-v1" if kind == 0 else b"kavri-e2e-webdav-v1"
    key = hmac.new(master, label, hashlib.sha256).digest()
    print(AESGCM(key).decrypt(env[4:16], env[16:], aads[kind]).hex())
)";
  {
    // The enclosing block closes this stream, and so flushes it, before the command below reads
    // the file.
    std::ofstream in(dir / "in.txt");
    // Stops at the five named kinds, because the script's list of associated data has one entry
    // for each of them.
    for (int k = 0; k < 5; ++k) {
      in << k << " " << Hex(keys->Seal(static_cast<Kind>(k), plain)) << "\n";
    }
  }
  const std::string cmd =
      fmt::format("'{}' '{}' {} < '{}' > '{}'", python, script.string(), Hex(master),
                  (dir / "in.txt").string(), (dir / "out.txt").string());
  // A failed assertion or decryption in the script ends it with a nonzero status, which is caught
  // here before any output is compared.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream out(dir / "out.txt");
  std::string line;
  int n = 0;
  while (std::getline(out, line)) {
    EXPECT_EQ(line, Hex(plain)) << "kind " << n;
    ++n;
  }
  // Without this count, missing output lines would go unnoticed, since the loop compares only the
  // lines it finds.
  EXPECT_EQ(n, 5);
#endif
}

// GoogleTest builds a new fixture for each test, so keys_ starts every test with a new random key
// and an empty memory of identifiers.
class MqttTest : public ::testing::Test {
 protected:
  static constexpr int64_t kNow = 1'700'000'000'000;
  // Without a second argument the fixture's own key seals the text; passing another Keys object
  // produces a text that keys_ cannot open.
  std::string Sealed(std::string_view json, Keys* with = nullptr) {
    Keys* k = with != nullptr ? with : keys_.get();
    return "kve1:" + b64::Encode(k->Seal(Kind::kMQTT, json), b64::kStdEncoding);
  }
  std::string Message(int64_t ts, std::string_view id) {
    // Doubled braces are fmt's escape for literal ones. For kNow and "m-1" this gives
    // {"timestamp":1700000000000,"id":"m-1","text":"hi"}; the header reader ignores "text".
    return fmt::format("{{\"timestamp\":{},\"id\":\"{}\",\"text\":\"hi\"}}", ts, id);
  }
  std::shared_ptr<Keys> keys_ = Parse(Generate());
};

TEST_F(MqttTest, Codes) {
  auto other = Parse(Generate());
  const std::string ok = Message(kNow, "m-1");
  // The rows run in order against one Keys object. "m-1" is accepted once, in the row with
  // surrounding blanks, and refused in the last row; the earlier rows carrying it fail before it
  // is recorded. A timestamp of the wrong type cannot be opened, whereas a missing one reads as 0
  // and falls outside the window.
  struct Case {
    std::string text;
    MqttCode code;
  } cases[] = {
      {"plain clipboard text", MqttCode::kNotSealed},
      {"KVE1:" + Sealed(ok).substr(5), MqttCode::kNotSealed},
      {"kve1:not base64!", MqttCode::kCannotOpen},
      {"kve1:" + b64::Encode(keys_->Seal(Kind::kBlob, ok)), MqttCode::kCannotOpen},  // wrong kind
      {Sealed(ok, other.get()), MqttCode::kCannotOpen},                              // wrong key
      {Sealed("not json"), MqttCode::kCannotOpen},
      {Sealed("[1,2]"), MqttCode::kCannotOpen},
      {Sealed(R"({"timestamp":"1700000000000","id":"x"})"), MqttCode::kCannotOpen},
      {Sealed(R"({"timestamp":1.5,"id":"x"})"), MqttCode::kCannotOpen},
      {Sealed(Message(kNow - 600000, "edge-before")), MqttCode::kAccepted},
      {Sealed(Message(kNow + 600000, "edge-after")), MqttCode::kAccepted},
      {Sealed(Message(kNow - 600001, "late")), MqttCode::kOutsideWindow},
      {Sealed(Message(kNow + 600001, "early")), MqttCode::kOutsideWindow},
      {Sealed(R"({"id":"no-time"})"), MqttCode::kOutsideWindow},
      {Sealed(R"({"timestamp":-9223372036854775808,"id":"min"})"), MqttCode::kOutsideWindow},
      {Sealed(fmt::format(R"({{"timestamp":{}}})", kNow)), MqttCode::kIDMissingOrSeen},
      {Sealed(fmt::format(R"({{"timestamp":{},"id":""}})", kNow)), MqttCode::kIDMissingOrSeen},
      {Sealed(fmt::format(R"({{"TimeStamp":{},"ID":"cased"}})", kNow)), MqttCode::kAccepted},
      {"  \n" + Sealed(ok) + "\r\n", MqttCode::kAccepted},
      {Sealed(ok), MqttCode::kIDMissingOrSeen},  // the same identifier again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MqttOpenResult r = keys_->OpenMqttText(c.text, kNow);
    EXPECT_EQ(r.Code, c.code);
    if (c.code == MqttCode::kAccepted)
      EXPECT_FALSE(r.Plaintext.empty());
    else
      EXPECT_TRUE(r.Plaintext.empty());
  }
}

TEST_F(MqttTest, AcceptedTextGivesThePlaintext) {
  const std::string json = Message(kNow, "abc");
  MqttOpenResult r = keys_->OpenMqttText(Sealed(json), kNow);
  EXPECT_EQ(r.Code, MqttCode::kAccepted);
  // The whole JSON text comes back unchanged, including the "text" member that the header reader
  // skips.
  EXPECT_EQ(r.Plaintext, json);
}

TEST_F(MqttTest, ReplayMemoryHolds512Identifiers) {
  ASSERT_EQ(keys_->OpenMqttText(Sealed(Message(kNow, "first")), kNow).Code, MqttCode::kAccepted);
  // "first" plus id-0 to id-510 fill the memory to exactly 512 entries, with nothing dropped yet.
  for (int i = 0; i < 511; ++i)
    ASSERT_EQ(keys_->OpenMqttText(Sealed(Message(kNow, fmt::format("id-{}", i))), kNow).Code,
              MqttCode::kAccepted);
  // 512 remembered: "first" is still among them.
  EXPECT_EQ(keys_->OpenMqttText(Sealed(Message(kNow, "first")), kNow).Code,
            MqttCode::kIDMissingOrSeen);
  // The refused repeat above did not renew "first", so it is still the oldest entry and this new
  // identifier pushes it out.
  ASSERT_EQ(keys_->OpenMqttText(Sealed(Message(kNow, "id-511")), kNow).Code, MqttCode::kAccepted);
  // After 512 further distinct identifiers the first has been forgotten.
  EXPECT_EQ(keys_->OpenMqttText(Sealed(Message(kNow, "first")), kNow).Code, MqttCode::kAccepted);
  // Accepting "first" again pushed out id-0, the oldest by then, so id-0 counts as new here and in
  // turn pushes out id-1.
  EXPECT_EQ(keys_->OpenMqttText(Sealed(Message(kNow, "id-0")), kNow).Code, MqttCode::kAccepted);
  // A recent identifier is still remembered, which shows that entries leave from the old end.
  EXPECT_EQ(keys_->OpenMqttText(Sealed(Message(kNow, "id-511")), kNow).Code,
            MqttCode::kIDMissingOrSeen);
}

TEST_F(MqttTest, EachKeysValueHasItsOwnMemory) {
  const std::string text = Generate();
  // Both objects derive the same keys from one text, so a message sealed by a also opens in b, but
  // each has its own list of seen identifiers. A repeat is therefore detected only by the object
  // that accepted the message before.
  auto a = Parse(text), b = Parse(text);
  const std::string sealed = Sealed(Message(kNow, "shared"), a.get());
  EXPECT_EQ(a->OpenMqttText(sealed, kNow).Code, MqttCode::kAccepted);
  EXPECT_EQ(b->OpenMqttText(sealed, kNow).Code, MqttCode::kAccepted);
  EXPECT_EQ(a->OpenMqttText(sealed, kNow).Code, MqttCode::kIDMissingOrSeen);
}

}  // namespace
}  // namespace kavri::e2e

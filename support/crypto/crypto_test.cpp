/*
 * Runs the crypto functions on published inputs and on inputs changed in one place, and compares
 * the results with expected bytes. Table entries are hex text: Unhex turns them into raw bytes for
 * the call, and HexLower turns the result back so that a failure prints readable digits. For
 * AES-GCM and Ed25519 the good case is run first and its data is then altered, so a refusal can be
 * traced to the alteration. The tests share no state and can run in any order.
 */
#include "support/crypto/crypto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace support::crypto {
namespace {

// Reads two digits per step, so "af82" becomes the two bytes 0xaf and 0x82. The bound i + 1 < size
// keeps substr on full pairs: an odd last digit is dropped, and empty text gives an empty string.
// std::stoi throws when a pair does not start with a number, which fails the test that passed it.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

TEST(Sha256, PublishedVectors) {
  EXPECT_EQ(HexLower(AsBytes(Sha256(""))),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(HexLower(AsBytes(Sha256("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Pieces of any size give the one-shot digest; Sum leaves the stream open and
// Reset starts it over.
TEST(Sha256Stream, PiecesSumAndReset) {
  std::string data;
  // The i / 13 term keeps the pattern from repeating every 256 bytes: index 0 gives 0, while index
  // 256 gives 1792 + 19, which is 19 modulo 256. A block that was hashed twice or skipped would
  // therefore change the digest.
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<char>(i * 7 + i / 13));
  Sha256Stream s;
  EXPECT_EQ(s.Sum(), Sha256(""));
  size_t at = 0;
  // The sizes sit around SHA-256's 64-byte block. After the empty write the running totals are 1,
  // 64, 128, 193, 1193 and 5000, so the stream is tested with a block just begun, exactly filled,
  // and spilling one byte into the next.
  for (size_t piece : {0u, 1u, 63u, 64u, 65u, 1000u, 3807u}) {
    s.Write(std::string_view(data).substr(at, piece));
    at += piece;
    // Taking the digest after each piece also proves that Sum does not close the stream, because
    // the next round writes to the same object and must still match.
    EXPECT_EQ(s.Sum(), Sha256(std::string_view(data).substr(0, at))) << at;
  }
  // The pieces must add up to the whole buffer. Anyone who changes one size has to adjust another.
  ASSERT_EQ(at, data.size());
  s.Reset();
  s.Write("abc");
  EXPECT_EQ(HexLower(AsBytes(s.Sum())),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The keys cover both sides of the 64-byte HMAC block: 20 and 4 bytes are padded with zeros, while
// 131 bytes are first hashed down to 32.
TEST(HmacSha256, Rfc4231Vectors) {
  struct Case {
    std::string key, data;
    const char* want;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Case& c : cases) EXPECT_EQ(HexLower(AsBytes(HmacSha256(c.key, c.data))), c.want);
  // An empty key is valid HMAC; it pads to the same block as one zero byte.
  EXPECT_EQ(HmacSha256("", "m"), HmacSha256(std::string(1, '\0'), "m"));
}

// The 64-byte case needs two 32-byte HMAC outputs joined together, so it covers the block counter
// as well. The others need one output and vary the iteration count, where 1 means no further
// rounds are XORed in.
TEST(Pbkdf2HmacSha256, PublishedVectors) {
  struct Case {
    std::string password, salt;
    uint32_t iterations;
    size_t len;
    const char* want;
  } cases[] = {
      {"password", "salt", 1, 32,
       "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"password", "salt", 2, 32,
       "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
      {"password", "salt", 4096, 32,
       "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
      {"passwd", "salt", 1, 64,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
  };
  for (const Case& c : cases) {
    auto got = Pbkdf2HmacSha256(c.password, c.salt, c.iterations, c.len);
    // ASSERT, not EXPECT, because reading *got from a failed result would be undefined.
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(HexLower(*got), c.want) << c.password << " " << c.iterations;
  }
  // Zero iterations and a zero length must come back as errors, not as an empty or unstretched
  // key.
  EXPECT_FALSE(Pbkdf2HmacSha256("p", "s", 0, 32).has_value());
  EXPECT_FALSE(Pbkdf2HmacSha256("p", "s", 1, 0).has_value());
}

// The AES-256 cases of the GCM submission's test vectors (cases 13 to 16).
TEST(AesGcm, PublishedVectors) {
  struct Case {
    const char *key, *nonce, *plain, *aad, *cipher, *tag;
  } cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "000000000000000000000000", "00000000000000000000000000000000", "",
       "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
       "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
       "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
       "",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
       "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
       "b094dac5d93471bdec1a502270e3cc6c"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
       "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
       "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
       "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
       "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
       "76fc6ece0f4e1768cddf8853bb2d551b"},
  };
  // The third case has 64 bytes of plaintext, four full AES blocks. The fourth has 60, so its last
  // block is partial, and it adds 20 bytes of associated data.
  for (const Case& c : cases) {
    const std::string key = Unhex(c.key), nonce = Unhex(c.nonce), aad = Unhex(c.aad);
    auto sealed = AesGcmSeal(key, nonce, Unhex(c.plain), aad);
    ASSERT_TRUE(sealed.has_value()) << sealed.error().Message();
    // Seal appends the tag to the ciphertext, so the expected text is the two table columns
    // joined. With no plaintext the result is the 16-byte tag alone.
    EXPECT_EQ(HexLower(*sealed), std::string(c.cipher) + c.tag);
    auto opened = AesGcmOpen(key, nonce, *sealed, aad);
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    EXPECT_EQ(*opened, Unhex(c.plain));
  }
}

TEST(AesGcm, OpenRejectsEveryChange) {
  const std::string key(32, 'k'), nonce(12, 'n');
  auto sealed = AesGcmSeal(key, nonce, "secret message", "aad");
  ASSERT_TRUE(sealed.has_value());
  // The 14-byte message seals to 30 bytes: indexes 0 to 13 are ciphertext and 14 to 29 are the
  // tag, so a flipped bit in either part must be caught.
  for (size_t i = 0; i < sealed->size(); ++i) {
    std::string bad = *sealed;
    bad[i] ^= 1;
    auto r = AesGcmOpen(key, nonce, bad, "aad");
    ASSERT_FALSE(r.has_value()) << "byte " << i;
    // Matches the sentinel itself, so an error for some other reason, such as a bad size, would
    // not pass here.
    EXPECT_TRUE(Is(r.error(), kErrAuthentication));
  }
  // From here on one argument differs per call: the associated data, the nonce, the key, then the
  // sealed bytes.
  EXPECT_FALSE(AesGcmOpen(key, nonce, *sealed, "aaD").has_value());
  EXPECT_FALSE(AesGcmOpen(key, std::string(12, 'm'), *sealed, "aad").has_value());
  EXPECT_FALSE(AesGcmOpen(std::string(32, 'j'), nonce, *sealed, "aad").has_value());
  // Fifteen bytes cannot hold a 16-byte tag, so the input must be refused without computing a
  // negative ciphertext length.
  EXPECT_FALSE(AesGcmOpen(key, nonce, sealed->substr(0, 15), "aad").has_value());
  // Dropping the first byte keeps the tag whole but leaves 13 bytes of ciphertext.
  EXPECT_FALSE(AesGcmOpen(key, nonce, sealed->substr(1), "aad").has_value());
}

TEST(AesGcm, RejectsWrongKeyAndNonceSizes) {
  // Sixteen bytes is a valid AES-128 key, and GCM as such allows other nonce lengths, so these two
  // calls check the narrower sizes that this interface promises.
  EXPECT_FALSE(AesGcmSeal(std::string(16, 'k'), std::string(12, 'n'), "x", "").has_value());
  EXPECT_FALSE(AesGcmSeal(std::string(32, 'k'), std::string(16, 'n'), "x", "").has_value());
  EXPECT_FALSE(
      AesGcmOpen(std::string(31, 'k'), std::string(12, 'n'), std::string(16, 0), "").has_value());
}

// The set keeps one copy of equal strings, so a size of 8 means that all draws differed. A chance
// repeat among eight 128-bit values is negligible.
TEST(Random, FillsAndDiffers) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) seen.insert(RandomBytes(16));
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_EQ(RandomBytes(0), "");
  EXPECT_EQ(RandomBytes(33).size(), 33u);
}

// RFC 8032, section 7.1, tests 1 to 3.
TEST(Ed25519Verify, Rfc8032Vectors) {
  struct Case {
    const char *key, *message, *signature;
  } cases[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf"
       "9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f"
       "11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984"
       "dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const Case& c : cases) {
    const std::string key = Unhex(c.key), msg = Unhex(c.message), sig = Unhex(c.signature);
    EXPECT_TRUE(Ed25519Verify(key, msg, sig)) << c.key;
    std::string bad_sig = sig;
    // Byte 10 lies in the first 32 bytes of the signature, the encoded point R.
    bad_sig[10] ^= 1;
    EXPECT_FALSE(Ed25519Verify(key, msg, bad_sig));
    EXPECT_FALSE(Ed25519Verify(key, msg + "x", sig));
    // A 63-byte signature and a 31-byte key must give false, since the function has no error
    // result to report a bad length.
    EXPECT_FALSE(Ed25519Verify(key, msg, sig.substr(1)));
    EXPECT_FALSE(Ed25519Verify(key.substr(1), msg, sig));
  }
  // Another key's signature.
  EXPECT_FALSE(Ed25519Verify(Unhex(cases[1].key), "", Unhex(cases[0].signature)));
}

// A message longer than libgcrypt's S-expressions hold (65,535 bytes per
// value), signed by openssl (`pkeyutl -sign -rawin`, a throwaway key).
TEST(Ed25519Verify, LongMessage) {
  std::string msg(100000, '\0');
  // The signature below was made over exactly these bytes, so a change to the formula or the
  // length needs a new signature.
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<char>((i * 7 + i / 13) % 256);
  const std::string key = Unhex("e1534a1eaa3fee9870934720570cc953f2bbb9bc4ddd88fa545caff7cebea989");
  const std::string sig = Unhex(
      "7cce277eeadfb225ba9e46d431ca217b494f8d13a076d82daf702eccfa8cfc54c3e60ec747db094b4176aa500f08"
      "34425c7f8fb9c5a01c522e8c49e57b023206");
  EXPECT_TRUE(Ed25519Verify(key, msg, sig));
  // Index 70000 lies past 65,535. If the message were cut at that limit, this change would go
  // unseen and the signature would still verify.
  msg[70000] ^= 1;
  EXPECT_FALSE(Ed25519Verify(key, msg, sig));
  // S at or above the group order is refused, as is a key off the curve.
  std::string high = sig;
  std::fill(high.begin() + 32, high.end(), '\xff');
  EXPECT_FALSE(Ed25519Verify(key, msg, high));
  EXPECT_FALSE(Ed25519Verify(std::string(31, '\0') + "\x02", msg, sig));
}

// Checks the answers only, not the timing. A shorter string that is a prefix of the other must
// still compare unequal.
TEST(ConstantTimeEqual, ComparesBytes) {
  EXPECT_TRUE(ConstantTimeEqual("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "ab"));
  EXPECT_TRUE(ConstantTimeEqual("", ""));
}

}  // namespace
}  // namespace support::crypto

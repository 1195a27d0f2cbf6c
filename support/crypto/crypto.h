// Cryptographic primitives over libgcrypt: SHA-256, HMAC-SHA-256,
// PBKDF2-HMAC-SHA-256, AES-256-GCM and the secure random source.
//
// Byte strings are std::string / std::string_view holding raw bytes (not
// text). libgcrypt is initialised once, on first use, from any thread.
// Every function here is thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/errors.h"

// libgcrypt's digest handle, kept opaque here.
struct gcry_md_handle;

namespace support::crypto {

inline constexpr size_t kSha256Size = 32;
inline constexpr size_t kAes256KeySize = 32;
inline constexpr size_t kGcmNonceSize = 12;
inline constexpr size_t kGcmTagSize = 16;

using Digest = std::array<uint8_t, kSha256Size>;

// The authentication tag did not match: wrong key, wrong associated data, or
// changed bytes. Open gives no other reason.
inline const support::Error kErrAuthentication =
    support::New("crypto: message authentication failed");

// Initialises libgcrypt (version check, secure memory, initialization
// finished). Called by every function below; exposed for callers that use
// libgcrypt directly.
void EnsureInitialized();

Digest Sha256(std::string_view data);

// SHA-256 over data given piece by piece (libgcrypt's message digest). One
// object per stream; not for two threads at once.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void Write(std::string_view data);
  // Forgets everything written, as if new.
  void Reset();
  // The digest of everything written so far; writing may go on after it.
  Digest Sum() const;

 private:
  ::gcry_md_handle* md_ = nullptr;
};
Digest HmacSha256(std::string_view key, std::string_view message);

// Lower-case hexadecimal of any bytes.
std::string HexLower(std::span<const uint8_t> bytes);
inline std::string HexLower(std::string_view bytes) {
  return HexLower(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}
inline std::string_view AsBytes(const Digest& d) {
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

// PBKDF2 with HMAC-SHA-256. Fails on zero iterations or an empty output length.
support::Result<std::string> Pbkdf2HmacSha256(std::string_view password, std::string_view salt,
                                              uint32_t iterations, size_t key_len);

// AES-256-GCM with a 12-byte nonce and a 16-byte tag. Seal returns the
// ciphertext followed by the tag (plaintext.size() + 16 bytes). Fails only on a
// key that is not 32 bytes or a nonce that is not 12 bytes.
support::Result<std::string> AesGcmSeal(std::string_view key, std::string_view nonce,
                                        std::string_view plaintext, std::string_view aad);
// Open takes the ciphertext followed by the tag; kErrAuthentication when the
// tag does not match (or the input is shorter than a tag).
support::Result<std::string> AesGcmOpen(std::string_view key, std::string_view nonce,
                                        std::string_view sealed, std::string_view aad);

// Fills `out` from the strong random source. libgcrypt aborts the process when
// its entropy source fails, so this cannot return failure.
void RandomBytes(std::span<uint8_t> out);
std::string RandomBytes(size_t n);

// Ed25519 (RFC 8032, pure): true when `signature` (64 bytes) is a valid
// signature of `message` under `public_key` (32 bytes). Any malformed input
// is simply not valid.
bool Ed25519Verify(std::string_view public_key, std::string_view message,
                   std::string_view signature);

// Comparison whose time depends only on the lengths.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace support::crypto

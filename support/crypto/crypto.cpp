/*
 * Wraps libgcrypt for hashing, HMAC, key derivation, AES-256-GCM, random bytes and Ed25519
 * verification. Work with the library starts with EnsureInitialized, called directly or through
 * NewGcm or a Sha256Stream constructor. Most handles sit in unique_ptr types with matching
 * closers, so early returns release them. Failures of key derivation and AES-GCM come back as a
 * Result, calls not expected to fail are guarded by SUPPORT_CHECK, and Ed25519Verify answers false
 * for any failure it detects.
 */
#include "support/crypto/crypto.h"

#include <gcrypt.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace support::crypto {
namespace {

// libgcrypt's minimum; Debian 12 ships 1.10.
constexpr const char* kMinVersion = "1.8.0";

// libgcrypt's handle types are themselves pointers, so the unique_ptr is declared on the
// pointed-to type and this closer passes the handle back to the library.
struct CipherCloser {
  void operator()(gcry_cipher_hd_t h) const { gcry_cipher_close(h); }
};
using CipherHandle = std::unique_ptr<std::remove_pointer_t<gcry_cipher_hd_t>, CipherCloser>;

// gcry_md_read returns a pointer into the handle's own memory, so an MdHandle must live until the
// digest has been copied or converted.
struct MdCloser {
  void operator()(gcry_md_hd_t h) const { gcry_md_close(h); }
};
using MdHandle = std::unique_ptr<std::remove_pointer_t<gcry_md_hd_t>, MdCloser>;

support::Error GcryError(std::string_view what, gcry_error_t err) {
  return support::Errorf("crypto: {}: {}", what, gcry_strerror(err));
}

// Shared start of AesGcmSeal and AesGcmOpen: checks both sizes, then opens a cipher with key and
// nonce set, ready for associated data. The nonce comes from the caller, and GCM requires that it
// is not used twice for encryption under one key.
support::Result<CipherHandle> NewGcm(std::string_view key, std::string_view nonce) {
  if (key.size() != kAes256KeySize) return support::Err("crypto: AES-256 needs a 32-byte key");
  if (nonce.size() != kGcmNonceSize) return support::Err("crypto: AES-GCM needs a 12-byte nonce");
  EnsureInitialized();
  gcry_cipher_hd_t raw = nullptr;
  gcry_error_t err = gcry_cipher_open(&raw, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0);
  if (err) return support::Err(GcryError("cipher open", err));
  // Takes ownership right after the open, so the error returns below close the cipher.
  CipherHandle h(raw);
  if ((err = gcry_cipher_setkey(h.get(), key.data(), key.size())))
    return support::Err(GcryError("set key", err));
  if ((err = gcry_cipher_setiv(h.get(), nonce.data(), nonce.size())))
    return support::Err(GcryError("set nonce", err));
  return h;
}

}  // namespace

// Can be called from any thread and any number of times: call_once runs the setup once and makes
// concurrent callers wait until it is done.
void EnsureInitialized() {
  static std::once_flag once;
  std::call_once(once, [] {
    // If the host program has already finished initialising libgcrypt, its settings are kept and
    // nothing below runs.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return;  // someone else did it
    // The version check also initialises the library internally, so it has to come before the
    // settings below.
    SUPPORT_CHECK(gcry_check_version(kMinVersion) != nullptr, "crypto: libgcrypt is too old");
    // Secure memory holds libgcrypt's own key schedules; where it cannot be
    // locked (no privilege) libgcrypt falls back quietly instead of warning.
    gcry_control(GCRYCTL_SUSPEND_SECMEM_WARN);
    gcry_control(GCRYCTL_INIT_SECMEM, 65536, 0);
    gcry_control(GCRYCTL_DISABLE_SECMEM_WARN);
    gcry_control(GCRYCTL_RESUME_SECMEM_WARN);
    // Has to be last: it declares the setup complete, and the secure memory pool must be
    // configured before that.
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

Digest Sha256(std::string_view data) {
  EnsureInitialized();
  Digest out{};
  gcry_md_hash_buffer(GCRY_MD_SHA256, out.data(), data.data(), data.size());
  return out;
}

Sha256Stream::Sha256Stream() {
  EnsureInitialized();
  gcry_md_hd_t raw = nullptr;
  const gcry_error_t err = gcry_md_open(&raw, GCRY_MD_SHA256, 0);
  SUPPORT_CHECK(!err, "crypto: SHA-256 does not fail to open");
  // The stream keeps the raw handle for its whole life; the destructor closes it.
  md_ = raw;
}

Sha256Stream::~Sha256Stream() { gcry_md_close(md_); }

void Sha256Stream::Write(std::string_view data) {
  if (!data.empty()) gcry_md_write(md_, data.data(), data.size());
}

// Returns to the state of a freshly opened hash, so one handle can serve several messages.
void Sha256Stream::Reset() { gcry_md_reset(md_); }

// Gives the digest of everything written since construction or the last Reset. It can be called
// repeatedly, with more writes in between.
Digest Sha256Stream::Sum() const {
  // Reading finalises a handle: read a copy, so that writing can go on.
  gcry_md_hd_t copy = nullptr;
  const gcry_error_t err = gcry_md_copy(&copy, md_);
  SUPPORT_CHECK(!err, "crypto: copying a SHA-256 state does not fail");
  MdHandle h(copy);
  const unsigned char* d = gcry_md_read(h.get(), GCRY_MD_SHA256);
  Digest out{};
  // Copies the bytes out while h is alive, since d points into the handle that h closes on return.
  std::copy(d, d + kSha256Size, out.begin());
  return out;
}

Digest HmacSha256(std::string_view key, std::string_view message) {
  EnsureInitialized();
  gcry_md_hd_t raw = nullptr;
  // The flag makes the handle compute HMAC instead of a plain hash; the key must then be set
  // before the first write.
  gcry_error_t err = gcry_md_open(&raw, GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC);
  SUPPORT_CHECK(!err, "crypto: HMAC-SHA-256 does not fail to open");
  MdHandle h(raw);
  // An empty key is valid HMAC (zero-padded block); libgcrypt wants a non-null
  // pointer.
  static const char kEmpty = 0;
  err = gcry_md_setkey(h.get(), key.empty() ? &kEmpty : key.data(), key.size());
  SUPPORT_CHECK(!err, "crypto: HMAC-SHA-256 accepts any key");
  gcry_md_write(h.get(), message.data(), message.size());
  const unsigned char* d = gcry_md_read(h.get(), GCRY_MD_SHA256);
  Digest out{};
  std::copy(d, d + kSha256Size, out.begin());
  return out;
}

std::string HexLower(std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // High half first: 0xa7 gives 10 and 7, so "a7".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

support::Result<std::string> Pbkdf2HmacSha256(std::string_view password, std::string_view salt,
                                              uint32_t iterations, size_t key_len) {
  // A zero count or length is refused here with its own message, before the library is involved.
  if (iterations == 0) return support::Err("crypto: PBKDF2 needs at least one iteration");
  if (key_len == 0) return support::Err("crypto: PBKDF2 needs a key length");
  EnsureInitialized();
  // Sized up front because the library writes the key_len raw bytes straight into it.
  std::string out(key_len, '\0');
  // An empty view may hold a null pointer, so empty passwords and salts are passed as this address
  // with length 0.
  static const char kEmpty = 0;
  gcry_error_t err =
      gcry_kdf_derive(password.empty() ? &kEmpty : password.data(), password.size(),
                      GCRY_KDF_PBKDF2, GCRY_MD_SHA256, salt.empty() ? &kEmpty : salt.data(),
                      salt.size(), iterations, key_len, out.data());
  if (err) return support::Err(GcryError("PBKDF2", err));
  return out;
}

support::Result<std::string> AesGcmSeal(std::string_view key, std::string_view nonce,
                                        std::string_view plaintext, std::string_view aad) {
  // The order is fixed by GCM: associated data first, then the text, then the tag, which covers
  // both. The result is the ciphertext, as long as the plaintext, followed by kGcmTagSize bytes of
  // tag.
  ASSIGN_OR_RETURN(CipherHandle h, NewGcm(key, nonce));
  gcry_error_t err = 0;
  if (!aad.empty() && (err = gcry_cipher_authenticate(h.get(), aad.data(), aad.size())))
    return support::Err(GcryError("associated data", err));
  std::string out(plaintext.size() + kGcmTagSize, '\0');
  // Announces that the next encrypt call carries the last of the data, so the whole text must go
  // in one call.
  if ((err = gcry_cipher_final(h.get()))) return support::Err(GcryError("final", err));
  if (!plaintext.empty() && (err = gcry_cipher_encrypt(h.get(), out.data(), plaintext.size(),
                                                       plaintext.data(), plaintext.size())))
    return support::Err(GcryError("encrypt", err));
  // An empty plaintext still goes through one encrypt call, so the message is completed the same
  // way; the result is then just the tag.
  if (plaintext.empty() && (err = gcry_cipher_encrypt(h.get(), out.data(), 0, nullptr, 0)))
    return support::Err(GcryError("encrypt", err));
  if ((err = gcry_cipher_gettag(h.get(), out.data() + plaintext.size(), kGcmTagSize)))
    return support::Err(GcryError("tag", err));
  return out;
}

support::Result<std::string> AesGcmOpen(std::string_view key, std::string_view nonce,
                                        std::string_view sealed, std::string_view aad) {
  ASSIGN_OR_RETURN(CipherHandle h, NewGcm(key, nonce));
  // Too short to hold a tag, so it gets the same error as a failed tag check. A wrong key or nonce
  // size was already reported by NewGcm.
  if (sealed.size() < kGcmTagSize) return support::Err(kErrAuthentication);
  const size_t n = sealed.size() - kGcmTagSize;
  gcry_error_t err = 0;
  if (!aad.empty() && (err = gcry_cipher_authenticate(h.get(), aad.data(), aad.size())))
    return support::Err(GcryError("associated data", err));
  std::string out(n, '\0');
  if ((err = gcry_cipher_final(h.get()))) return support::Err(GcryError("final", err));
  // Decrypting does not check anything yet: until the tag has been compared, out holds unverified
  // bytes and must not leave this function.
  err = gcry_cipher_decrypt(h.get(), n ? out.data() : nullptr, n, n ? sealed.data() : nullptr, n);
  if (err) return support::Err(GcryError("decrypt", err));
  // Compares the tag computed from associated data and ciphertext with the one stored after the
  // first n bytes.
  err = gcry_cipher_checktag(h.get(), sealed.data() + n, kGcmTagSize);
  if (err) {
    // Never hand out unauthenticated plaintext.
    std::fill(out.begin(), out.end(), '\0');
    return support::Err(kErrAuthentication);
  }
  return out;
}

void RandomBytes(std::span<uint8_t> out) {
  if (out.empty()) return;
  EnsureInitialized();
  gcry_randomize(out.data(), out.size(), GCRY_STRONG_RANDOM);
}

// Same source as the span overload, returned as raw bytes in a string; n = 0 gives an empty
// string.
std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  RandomBytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size()));
  return out;
}

namespace {

// This closer and the two after it let Ed25519Verify return false at any step without releasing
// numbers, points or the curve context by hand.
struct MpiCloser {
  void operator()(gcry_mpi_t m) const { gcry_mpi_release(m); }
};
using Mpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, MpiCloser>;
struct PointCloser {
  void operator()(gcry_mpi_point_t p) const { gcry_mpi_point_release(p); }
};
using Point = std::unique_ptr<std::remove_pointer_t<gcry_mpi_point_t>, PointCloser>;
struct CtxCloser {
  void operator()(gcry_ctx_t c) const { gcry_ctx_release(c); }
};
using Ctx = std::unique_ptr<std::remove_pointer_t<gcry_ctx_t>, CtxCloser>;

// A little-endian number of `n` bytes.
Mpi FromLittleEndian(const unsigned char* bytes, size_t n) {
  // Holds the bytes in reverse, as the scan expects the most significant first: 01 02 becomes 02
  // 01, which is 513. The buffer limits n to 64; the calls here pass 32 and 64.
  unsigned char be[64];
  for (size_t i = 0; i < n; ++i) be[i] = bytes[n - 1 - i];
  gcry_mpi_t m = nullptr;
  if (gcry_mpi_scan(&m, GCRYMPI_FMT_USG, be, n, nullptr) != 0) return nullptr;
  return Mpi(m);
}

}  // namespace

// RFC 8032 section 5.1.7, computed with libgcrypt's curve arithmetic rather
// than gcry_pk_verify: libgcrypt's S-expressions hold at most 65,535 bytes
// per value, and a longer message given to gcry_pk_verify aborts the process.
// Here the message only passes through SHA-512, so any length verifies.
bool Ed25519Verify(std::string_view public_key, std::string_view message,
                   std::string_view signature) {
  // The signature is R, an encoded point, in the first 32 bytes and the number S in the last 32.
  if (public_key.size() != 32 || signature.size() != 64) return false;
  EnsureInitialized();
  const auto* sig = reinterpret_cast<const unsigned char*>(signature.data());

  gcry_ctx_t raw_ctx = nullptr;
  if (gcry_mpi_ec_new(&raw_ctx, nullptr, "Ed25519") != 0) return false;
  Ctx ctx(raw_ctx);
  // The public key A: decoding checks that it is a point of the curve.
  Mpi q(gcry_mpi_set_opaque_copy(nullptr, public_key.data(), 256));
  // The key was wrapped as an opaque value of 256 bits, not bytes; setting it as "q" hands it to
  // the curve context for decoding.
  if (!q || gcry_mpi_ec_set_mpi("q", q.get(), ctx.get()) != 0) return false;
  // The final argument 1 asks for copies, which the owning types may then release independently of
  // the context.
  Point a(gcry_mpi_ec_get_point("q", ctx.get(), 1));
  Point g(gcry_mpi_ec_get_point("g", ctx.get(), 1));
  Mpi n(gcry_mpi_ec_get_mpi("n", ctx.get(), 1));
  Mpi p(gcry_mpi_ec_get_mpi("p", ctx.get(), 1));
  if (!a || !g || !n || !p || !gcry_mpi_ec_curve_point(a.get(), ctx.get())) return false;

  // S must be below the group order.
  Mpi s = FromLittleEndian(sig + 32, 32);
  // Without this bound S + n would pass as well, because n times the base point is the neutral
  // element, and one message would have several valid signatures.
  if (!s || gcry_mpi_cmp(s.get(), n.get()) >= 0) return false;

  // k = SHA-512(R || A || M) mod n.
  gcry_md_hd_t raw_md = nullptr;
  if (gcry_md_open(&raw_md, GCRY_MD_SHA512, 0) != 0) return false;
  MdHandle md(raw_md);
  // Only the R half is hashed. The order of the three writes is part of the scheme, and any change
  // would give another k.
  gcry_md_write(md.get(), sig, 32);
  gcry_md_write(md.get(), public_key.data(), public_key.size());
  if (!message.empty()) gcry_md_write(md.get(), message.data(), message.size());
  Mpi k = FromLittleEndian(gcry_md_read(md.get(), GCRY_MD_SHA512), 64);
  if (!k) return false;
  // Brings the 512-bit hash value below the group order before it is used as a multiplier.
  gcry_mpi_mod(k.get(), k.get(), n.get());

  // [S]B - [k]A must encode to R.
  Point sb(gcry_mpi_point_new(0)), ka(gcry_mpi_point_new(0)), r(gcry_mpi_point_new(0));
  gcry_mpi_ec_mul(sb.get(), s.get(), g.get(), ctx.get());
  gcry_mpi_ec_mul(ka.get(), k.get(), a.get(), ctx.get());
  Mpi x(gcry_mpi_new(0)), y(gcry_mpi_new(0));
  // The library may hold points in projective form, so x and y have to be extracted before x can
  // be negated.
  if (gcry_mpi_ec_get_affine(x.get(), y.get(), ka.get(), ctx.get()) != 0) return false;
  // Computes p - x modulo p, so x = 0 stays 0; y is unchanged by the negation.
  gcry_mpi_subm(x.get(), p.get(), x.get(), p.get());  // the negation on an Edwards curve
  Mpi one(gcry_mpi_set_ui(nullptr, 1));
  // With z = 1 the affine pair is a valid projective point again.
  Point minus_ka(gcry_mpi_point_set(nullptr, x.get(), y.get(), one.get()));
  gcry_mpi_ec_add(r.get(), sb.get(), minus_ka.get(), ctx.get());
  if (gcry_mpi_ec_get_affine(x.get(), y.get(), r.get(), ctx.get()) != 0) return false;

  unsigned char be[32] = {0};
  size_t written = 0;
  // The output is big-endian without leading zero bytes, so written can be less than 32 for a
  // small y.
  if (gcry_mpi_print(GCRYMPI_FMT_USG, be, sizeof(be), &written, y.get()) != 0 || written > 32)
    return false;
  unsigned char encoded[32] = {0};
  // Reverses into little-endian order, leaving the missing high bytes zero. With written = 31,
  // encoded[0] is be[30] and encoded[31] stays 0.
  for (size_t i = 0; i < written; ++i) encoded[i] = be[written - 1 - i];
  // An encoded point is y with the lowest bit of x in the top bit. That bit is free because y is
  // below 2^255.
  if (gcry_mpi_test_bit(x.get(), 0)) encoded[31] |= 0x80;
  // R is compared as bytes and not decoded, so only the exact encoding computed above is accepted.
  return std::equal(encoded, encoded + 32, sig);
}

// Collects the differences of all bytes and looks at them only at the end, so the running time
// does not depend on where the inputs differ. Unequal lengths return at once, so the length itself
// is not hidden.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // A set bit in diff stays set: 'a' ^ 'c' is 2, and later equal bytes cannot clear it.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace support::crypto

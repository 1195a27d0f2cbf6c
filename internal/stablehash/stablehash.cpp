/*
 * Computes the stable hash of a message framed either by its length or by an end byte. Bytes and
 * Text each drive a fresh Hasher: write gathers the input into 64-bit words, block mixes each word
 * into the four state words, and finish adds the leftover bytes and the length before the final
 * rounds.
 */
#include "internal/stablehash/stablehash.h"

#include <cstring>

#include "internal/stablehash/hasher.h"

namespace kavri::stablehash {
namespace detail {
namespace {

inline uint64_t Rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline uint64_t Load64LE(const unsigned char* p) {
  return uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24 |
         uint64_t{p[4]} << 32 | uint64_t{p[5]} << 40 | uint64_t{p[6]} << 48 | uint64_t{p[7]} << 56;
}

}  // namespace

void round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = Rotl(v1, 13);
  v1 ^= v0;
  v0 = Rotl(v0, 32);
  v2 += v3;
  v3 = Rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = Rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = Rotl(v1, 17);
  v1 ^= v2;
  v2 = Rotl(v2, 32);
}

Hasher::Hasher()
    : v0_(0x736f6d6570736575ULL),
      v1_(0x646f72616e646f6dULL),
      v2_(0x6c7967656e657261ULL),
      v3_(0x7465646279746573ULL) {}

void Hasher::block(uint64_t m) {
  v3_ ^= m;
  round(v0_, v1_, v2_, v3_);  // one compression round (SipHash-1-x)
  v0_ ^= m;
}

void Hasher::write(std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  length_ += n;
  // Complete a pending partial block first.
  while (ntail_ != 0 && n != 0) {
    tail_ |= uint64_t{*p} << (8 * ntail_);
    ++p;
    --n;
    if (++ntail_ == 8) {
      block(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
  // Either tail_ is empty here or no input is left, so whole words can go straight to block.
  for (; n >= 8; p += 8, n -= 8) block(Load64LE(p));
  for (; n != 0; ++p, --n) tail_ |= uint64_t{*p} << (8 * ntail_++);
}

uint64_t Hasher::finish() {
  // At most seven bytes are pending, so the top byte is free for the length; 300 bytes written
  // give 300 & 0xff = 44.
  const uint64_t b = (length_ & 0xff) << 56 | tail_;
  block(b);
  v2_ ^= 0xff;
  for (int i = 0; i < 3; ++i) round(v0_, v1_, v2_, v3_);
  return v0_ ^ v1_ ^ v2_ ^ v3_;
}

}  // namespace detail

uint64_t Bytes(std::string_view data) {
  unsigned char len[8];
  const uint64_t n = data.size();
  for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(n >> (8 * i));
  detail::Hasher h;
  h.write(std::string_view(reinterpret_cast<const char*>(len), sizeof len));
  h.write(data);
  return h.finish();
}

uint64_t Text(std::string_view text) {
  detail::Hasher h;
  h.write(text);
  // 0xFF does not occur in UTF-8, so the end mark cannot be mistaken for text.
  h.write("\xff");
  return h.finish();
}

}  // namespace kavri::stablehash

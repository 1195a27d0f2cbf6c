// The streaming SipHash-1-3 state behind Bytes and Text. Private to this
// package; only its own tests include it.
#pragma once

#include <cstdint>
#include <string_view>

namespace kavri::stablehash::detail {

// One SipHash compression round over the four state words.
void round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3);

// Keyed with k0 = k1 = 0. Writes may come in pieces of any length; the result
// depends only on the concatenated bytes.
class Hasher {
 public:
  Hasher();
  void write(std::string_view data);
  // Pads the final block with the total length modulo 256 in its top byte and
  // runs the three finalisation rounds. The hasher must not be used after it.
  uint64_t finish();

 private:
  void block(uint64_t m);

  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;    // pending bytes, packed little-endian
  unsigned ntail_ = 0;   // how many bytes tail_ holds (0..7)
  uint64_t length_ = 0;  // total bytes written
};

}  // namespace kavri::stablehash::detail

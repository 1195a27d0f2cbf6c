// Stable 64-bit content hash: SipHash-1-3 under the all-zero key.
//
// The values must be identical in every process, on every run and on every
// device: duplicate merging, deletion tombstones, sync keys and attachment file
// names all compare them. Never change the message layout below.
//
//   Bytes(data): the byte count as 8 bytes little-endian, then the bytes.
//   Text(text):  the UTF-8 bytes of the text, then one byte 0xFF.
//
// Both functions are pure and may run on any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace kavri::stablehash {

// Hash of a byte string (images, attachment names).
uint64_t Bytes(std::string_view data);

// Hash of a text (entry content; the store's CalcTextHash normalises line ends
// first).
uint64_t Text(std::string_view text);

}  // namespace kavri::stablehash

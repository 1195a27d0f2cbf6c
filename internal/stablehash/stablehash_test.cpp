/*
 * Pins the hash to fixed values, so that a change to the message layout or the rounds fails here.
 * Short literals, patterned messages of chosen lengths and non-ASCII texts go through Bytes and
 * Text, while the last test drives Hasher directly to show that splitting the input does not
 * matter.
 */
#include "internal/stablehash/stablehash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "internal/stablehash/hasher.h"

namespace kavri::stablehash {
namespace {

TEST(StableHash, WorkedValues) {
  EXPECT_EQ(Text("abc"), 0xef09e0f4895a251dULL);
  // The same 64 bits read as signed: the top bit of 0xef... is set, so the value is negative.
  EXPECT_EQ(static_cast<int64_t>(Text("abc")), -1222198482973350627LL);
  EXPECT_EQ(Bytes("abc"), 0x4aa3e4b34416e6c9ULL);
  EXPECT_EQ(Text(""), 0x30406ea523c53defULL);
  EXPECT_EQ(Bytes(""), 0xbd60acb658c79e45ULL);
  EXPECT_EQ(Text("a\nb"), 0x3f6f0735e841332dULL);
  EXPECT_NE(Text("abc"), Bytes("abc"));
}

// Bytes i of a test message of length n.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // The factor 7 is odd, so the pattern runs through all 256 byte values before it repeats, and a
  // misplaced byte changes the message.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) % 256);
  return s;
}

// Reference values from an independent SipHash-1-3 implementation (CPython's
// hash of bytes with the hash seed 0, whose key is all zero), over the exact
// messages Bytes and Text build.
TEST(StableHash, ReferenceVectorsByLength) {
  struct Case {
    size_t n;
    uint64_t bytes;
    uint64_t text;
  };
  // The lengths sit around word and length-byte boundaries. Text adds one byte, so n = 7 fills
  // exactly one word and leaves the tail empty, and n = 255 makes 256 bytes in all, whose length
  // byte is 0. Bytes adds eight, so its tail holds n % 8 bytes.
  const Case cases[] = {
      {1, 0x23a5d0f36a07c6bcULL, 0x2949ea95f1d5658cULL},
      {2, 0x39873e319c27c6dbULL, 0x946733d09d0a63acULL},
      {3, 0xd6f0ef27c51d7279ULL, 0xd99b7ea7cd1eb4f4ULL},
      {4, 0xe6e6ba147a4d0394ULL, 0x5a018decdd60d0c0ULL},
      {5, 0x681379918a0030bbULL, 0x03db499a0cceb368ULL},
      {6, 0x4f4736c4a0779871ULL, 0xd0a9cafd3df141faULL},
      {7, 0x636b3d6b23ca760dULL, 0x259513d55d54fdafULL},
      {8, 0xc373d44296668994ULL, 0x5ca1f98d2cbb29b2ULL},
      {9, 0xccea4947a663269eULL, 0xa0ca1a106d5b1f97ULL},
      {15, 0x957054871aeb6c30ULL, 0xfab0a9cbc2cc2bc1ULL},
      {16, 0x8e18182e353f911fULL, 0x0aa021b16195baffULL},
      {17, 0xee2c91e8ab7f0f06ULL, 0xe23959c1024b9545ULL},
      {31, 0x8ebdbf88b09d3ccfULL, 0xa527b1d3107252deULL},
      {63, 0x0314c63a3cef3808ULL, 0xff1e5a87f0a14797ULL},
      {64, 0x3632d1fef250bbb1ULL, 0x35cafb32870636eaULL},
      {255, 0x1ccac4489b9536b3ULL, 0xdd2a0be2dd775aa8ULL},
      {256, 0xe784ca3298107a1dULL, 0x0e7251435c120c33ULL},
      {1000, 0xcbcbf746d8ab607cULL, 0x6a72c0b64631bc74ULL},
      {4099, 0x9587f5082338242bULL, 0xc54a410f43ae0f4cULL},
  };
  for (const Case& c : cases) {
    const std::string msg = Pattern(c.n);
    EXPECT_EQ(Bytes(msg), c.bytes) << "length " << c.n;
    EXPECT_EQ(Text(msg), c.text) << "length " << c.n;
  }
}

TEST(StableHash, ReferenceVectorsText) {
  struct Case {
    const char* text;
    uint64_t bytes;
    uint64_t text_hash;
  };
  const Case cases[] = {
      {"hello, world", 0x3c1078b65b8830c3ULL, 0x0a4a0ded23c74ad8ULL},
      {"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8", 0x4613c338223d95f0ULL,
       0x33efa42a7c4e4867ULL},
      {"a\nb\nc", 0x7acdb0dc02eee4f8ULL, 0x0b54ce090ca51aebULL},
      {"\U0001f600 emoji", 0x99fd293d264fc6f3ULL, 0x3bad48437e15955bULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Bytes(c.text), c.bytes);
    EXPECT_EQ(Text(c.text), c.text_hash);
  }
}

// The result depends only on the concatenated bytes, however they are split.
TEST(StableHash, WritesInPiecesMatchOneWrite) {
  const std::string msg = Pattern(300);
  detail::Hasher whole;
  whole.write(msg);
  const uint64_t want = whole.finish();

  // Covers an empty first or last piece, and splits within, at and just past a word boundary.
  for (size_t first : {0, 1, 3, 7, 8, 9, 12, 64, 299, 300}) {
    detail::Hasher h;
    h.write(std::string_view(msg).substr(0, first));
    h.write(std::string_view(msg).substr(first));
    EXPECT_EQ(h.finish(), want) << "split at " << first;
  }
  {
    // 3 then 9 bytes against 12 at once.
    detail::Hasher a;
    a.write(msg.substr(0, 3));
    // Five of the nine bytes complete the pending word, and the other four become the new tail.
    a.write(msg.substr(3, 9));
    detail::Hasher b;
    b.write(msg.substr(0, 12));
    EXPECT_EQ(a.finish(), b.finish());
  }
  detail::Hasher bytewise;
  // One byte at a time, every word is built in tail_ and the whole-word loop of write is not used.
  for (char c : msg) bytewise.write(std::string_view(&c, 1));
  EXPECT_EQ(bytewise.finish(), want);
}

}  // namespace
}  // namespace kavri::stablehash

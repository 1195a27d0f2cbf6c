#include "support/base64/base64.h"

#include <gtest/gtest.h>

namespace support::base64 {
namespace {

TEST(Base64, EncodesTheRfcVectors) {
  struct Case {
    std::string in, std, raw;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.in), c.std);
    EXPECT_EQ(Encode(c.in, kRawStdEncoding), c.raw);
    auto d = Decode(c.std);
    ASSERT_TRUE(d.has_value()) << c.std;
    EXPECT_EQ(*d, c.in);
    auto r = Decode(c.raw, kRawStdEncoding);
    ASSERT_TRUE(r.has_value()) << c.raw;
    EXPECT_EQ(*r, c.in);
  }
}

TEST(Base64, AlphabetsDiffer) {
  std::string bytes("\xfb\xff\xbf", 3);
  EXPECT_EQ(Encode(bytes), "+/+/");
  EXPECT_EQ(Encode(bytes, kURLEncoding), "-_-_");
  EXPECT_EQ(Encode(std::string("\xfb\xff", 2), kRawURLEncoding), "-_8");
  EXPECT_EQ(*Decode("-_-_", kURLEncoding), bytes);
  EXPECT_FALSE(Decode("-_-_").has_value());
  EXPECT_FALSE(Decode("+/+/", kURLEncoding).has_value());

  // Every byte value survives a round trip in each encoding.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (Encoding e : {kStdEncoding, kURLEncoding, kRawStdEncoding, kRawURLEncoding}) {
    for (size_t len : {size_t{254}, size_t{255}, size_t{256}}) {
      std::string part = all.substr(0, len);
      auto back = Decode(Encode(part, e), e);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(*back, part);
    }
  }
}

TEST(Base64, StrictDecodingRejects) {
  struct Case {
    std::string text;
    Encoding enc;
    size_t at;
  } cases[] = {
      {"Zm9v\nYmFy", kStdEncoding, 4},                             // line breaks are not skipped
      {"Zm9v YmFy", kStdEncoding, 4},  {"Zg=", kStdEncoding, 3},   // short padding
      {"Zg", kStdEncoding, 2},                                     // missing padding
      {"Zg==", kRawStdEncoding, 2},                                // padding where none belongs
      {"Zh==", kStdEncoding, 1},                                   // non-zero unused bits
      {"Zm9=", kStdEncoding, 2},       {"Z", kRawStdEncoding, 0},  // one character is never a byte
      {"Zm9vY", kRawStdEncoding, 4},   {"=Zm9", kStdEncoding, 0}, {"Zm=v", kStdEncoding, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = Decode(c.text, c.enc);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(Is(r.error(), kErrCorrupt));
    EXPECT_EQ(r.error().Message(), fmt::format("base64: illegal data at input byte {}", c.at));
  }
}

// RFC 4648 section 10, with the padding left off.
TEST(Base32, EncodesTheRfcVectors) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"f", "MY"},
      {"fo", "MZXQ"},
      {"foo", "MZXW6"},
      {"foob", "MZXW6YQ"},
      {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base32Encode(c.in), c.out);
    auto d = Base32Decode(c.out);
    ASSERT_TRUE(d.has_value()) << c.out;
    EXPECT_EQ(*d, c.in);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t len = 250; len <= 256; ++len) {
    std::string part = all.substr(256 - len);
    auto back = Base32Decode(Base32Encode(part));
    ASSERT_TRUE(back.has_value()) << len;
    EXPECT_EQ(*back, part);
  }
  std::string out = "x";
  AppendBase32(out, "foobar");
  EXPECT_EQ(out, "xMZXW6YTBOI");
}

TEST(Base32, StrictDecodingRejects) {
  struct Case {
    std::string text;
    size_t at;
  } cases[] = {
      {"mzxw6", 0},       // lower case is not the alphabet
      {"MZXW6===", 5},    // no padding
      {"MZXW1", 4},       // 1 is not a digit of the alphabet
      {"M", 0},           // one character encodes no byte
      {"MZX", 2},         // nor do three
      {"MZXW6Y", 5},      // nor six
      {"MZ", 1},          // unused bits must be zero ("MY" is canonical)
      {"MZXW6YTBOJ", 9},  // the same at the end of a longer text
  };
  for (const auto& c : cases) {
    auto d = Base32Decode(c.text);
    ASSERT_FALSE(d.has_value()) << c.text;
    EXPECT_TRUE(Is(d.error(), kErrCorrupt32));
    EXPECT_EQ(d.error().Message(), fmt::format("base32: illegal data at input byte {}", c.at))
        << c.text;
    std::string out = "kept?";
    EXPECT_FALSE(DecodeBase32To(out, c.text));
  }
}

}  // namespace
}  // namespace support::base64

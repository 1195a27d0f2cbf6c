/*
 * Encodes and decodes base64, in the standard or the URL alphabet, and unpadded base32. Decoding
 * looks each character up in a 256-entry table built at compile time and collects the values in a
 * small bit buffer that gives out a byte once eight bits are there. It is strict: illegal
 * characters, impossible lengths, wrong padding and non-zero leftover bits fail, and the Result
 * forms report an offset in the input.
 */
#include "support/base64/base64.h"

#include <array>

namespace support::base64 {
namespace {

constexpr std::string_view kStdAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURLAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using Table = std::array<int8_t, 256>;

constexpr Table MakeTable(std::string_view alphabet) {
  Table t{};
  // Zero is the value of 'A', so bytes outside the alphabet need -1 to stand apart.
  for (auto& v : t) v = -1;
  for (size_t i = 0; i < alphabet.size(); ++i) t[static_cast<uint8_t>(alphabet[i])] = int8_t(i);
  return t;
}

constexpr Table kStdTable = MakeTable(kStdAlphabet);
constexpr Table kURLTable = MakeTable(kURLAlphabet);

std::unexpected<Error> Corrupt(size_t at) {
  return Err(WrapMessage(kErrCorrupt, fmt::format("base64: illegal data at input byte {}", at)));
}

}  // namespace

std::string Encode(std::string_view data, Encoding enc) {
  std::string_view a = enc.url ? kURLAlphabet : kStdAlphabet;
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  // Goes through uint8_t first, since a signed char holding 0x80 or more would spread its sign bit
  // over the whole word.
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(data[k])); };
  for (; i + 3 <= data.size(); i += 3) {
    // Man is 0x4D616E, which splits into 19, 22, 5 and 46 and gives TWFu.
    uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
    out += a[v >> 6 & 63];
    out += a[v & 63];
  }
  // One byte left over fills two characters, the second ending in four zero bits; two bytes fill
  // three, ending in two. Decode insists on these zeros.
  size_t rest = data.size() - i;
  if (rest == 1) {
    uint32_t v = byte(i) << 16;
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
    if (enc.padding) out += "==";
  } else if (rest == 2) {
    uint32_t v = byte(i) << 16 | byte(i + 1) << 8;
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
    out += a[v >> 6 & 63];
    if (enc.padding) out += '=';
  }
  return out;
}

Result<std::string> Decode(std::string_view text, Encoding enc) {
  const Table& t = enc.url ? kURLTable : kStdTable;
  size_t n = text.size();
  std::string out;
  out.reserve(n / 4 * 3 + 3);
  uint32_t acc = 0;
  int bits = 0;
  size_t count = 0;  // alphabet characters read
  bool padded = false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c == '=') {
      // Padding can only complete a group of two or three characters, with two or one '=', and
      // must end the text. TQ= fails at offset 3, where the second '=' is missing, and TQ==A at
      // offset 4.
      size_t q = count % 4;
      if (!enc.padding || q < 2) return Corrupt(i);
      size_t need = 4 - q;
      for (size_t k = 0; k < need; ++k) {
        if (i + k >= n) return Corrupt(n);
        if (text[i + k] != '=') return Corrupt(i + k);
      }
      if (i + need != n) return Corrupt(i + need);
      padded = true;
      break;
    }
    int8_t v = t[static_cast<uint8_t>(c)];
    if (v < 0) return Corrupt(i);
    acc = (acc << 6 | static_cast<uint32_t>(v)) & 0xffffff;
    bits += 6;
    ++count;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xff);
    }
  }
  if (!padded) {
    if (count % 4 == 1) return Corrupt(n - 1);
    if (enc.padding && count % 4 != 0) return Corrupt(n);
  }
  // The bits left over must be zero (strict decoding).
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return Corrupt(count - 1);
  return out;
}

namespace {

constexpr std::string_view kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr Table kBase32Table = MakeTable(kBase32Alphabet);

// The offset of the first illegal byte of a base32 text, or npos.
size_t DecodeBase32Into(std::string& out, std::string_view text) {
  size_t n = text.size();
  // 1, 3 and 6 characters past a full group encode no whole byte count.
  size_t tail = n % 8;
  // Tested before the scan, so the last offset is reported even if an earlier byte is illegal.
  if (tail == 1 || tail == 3 || tail == 6) return n - 1;
  size_t start = out.size();
  // Rounded down, this is exactly the number of bytes the loop writes: 7 characters are 35 bits,
  // so 4 bytes.
  out.resize(start + n * 5 / 8);
  char* to = out.data() + start;
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < n; ++i) {
    int8_t v = kBase32Table[static_cast<uint8_t>(text[i])];
    if (v < 0) {
      out.resize(start);
      return i;
    }
    acc = (acc << 5 | static_cast<uint32_t>(v)) & 0xfff;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      *to++ = static_cast<char>(acc >> bits & 0xff);
    }
  }
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return n - 1;
  return std::string_view::npos;
}

}  // namespace

void AppendBase32(std::string& out, std::string_view data) {
  out.reserve(out.size() + (data.size() * 8 + 4) / 5);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : data) {
    acc = (acc << 8 | static_cast<uint8_t>(c)) & 0xfff;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += kBase32Alphabet[acc >> bits & 31];
    }
  }
  // The last bits are moved to the top of a 5-bit value: the byte 0xFF gives 31, then its
  // remaining 111 becomes 11100, or 28, so the text is 74.
  if (bits > 0) out += kBase32Alphabet[acc << (5 - bits) & 31];
}

std::string Base32Encode(std::string_view data) {
  std::string out;
  AppendBase32(out, data);
  return out;
}

// On false, out is not a result to use: it can still hold decoded bytes when the leftover bits
// were wrong.
bool DecodeBase32To(std::string& out, std::string_view text) {
  out.clear();
  return DecodeBase32Into(out, text) == std::string_view::npos;
}

Result<std::string> Base32Decode(std::string_view text) {
  std::string out;
  size_t at = DecodeBase32Into(out, text);
  if (at != std::string_view::npos) {
    return Err(
        WrapMessage(kErrCorrupt32, fmt::format("base32: illegal data at input byte {}", at)));
  }
  return out;
}

}  // namespace support::base64

/*
 * Turns a value into its bulleted display form and converts byte offsets between the two. All
 * three functions share one width rule, three display bytes for a rune but one for a carriage
 * return or line feed, and must change together.
 */
#include "nodra/text/conceal.h"

#include <algorithm>

#include "nodra/text/utf8.h"
#include "support/utf.h"

namespace nodra::text {
namespace {

constexpr std::string_view kBullet = "\xE2\x80\xA2";

}  // namespace

std::string Bullets(std::string_view value) {
  std::string out;
  if (value.empty()) return out;
  size_t room = value.size();
  for (size_t i = 0; i < value.size();) {
    support::DecodedRune d = support::DecodeRune(value.substr(i));
    // Swaps the rune's own size for the bullet's three bytes: "é\n" starts at 3 and gains 1 for
    // the é, giving 4.
    if (d.rune != '\r' && d.rune != '\n') room += 3 - d.size;
    i += d.size;
  }
  out.reserve(room);
  for (size_t i = 0; i < value.size();) {
    support::DecodedRune d = support::DecodeRune(value.substr(i));
    if (d.rune == '\r' || d.rune == '\n') {
      out.push_back(static_cast<char>(d.rune));
    } else {
      out.append(kBullet);
    }
    i += d.size;
  }
  return out;
}

int64_t BulletOffset(std::string_view value, int64_t o) {
  if (o < 1) return 0;
  auto len = static_cast<int64_t>(value.size());
  if (o >= len) {
    o = len;
  } else {
    while (o > 0 && IsContinuation(value[o])) o--;
  }
  int64_t runes = 0;
  int64_t feeds = 0;
  int64_t returns = 0;
  for (int64_t i = 0; i < o;) {
    support::DecodedRune d = support::DecodeRune(value.substr(i));
    runes++;
    if (d.rune == '\n') feeds++;
    if (d.rune == '\r') returns++;
    i += static_cast<int64_t>(d.size);
  }
  // For the end of "é\na", three runes and one feed give 9 - 2 = 7.
  return 3 * runes - 2 * feeds - 2 * returns;
}

int64_t ValueOffset(std::string_view value, int64_t d) {
  int64_t p = 0;
  auto len = static_cast<int64_t>(value.size());
  while (d > 0 && p < len) {
    support::DecodedRune r = support::DecodeRune(value.substr(p));
    int64_t w = r.rune == '\r' || r.rune == '\n' ? 1 : 3;
    // Stops before a bullet that d covers only in part: in "éa", d = 5 passes the é with 2 left
    // and returns 2.
    if (d < w) break;
    d -= w;
    p += static_cast<int64_t>(r.size);
  }
  return p;
}

}  // namespace nodra::text

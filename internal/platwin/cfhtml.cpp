/*
 * Gets HTML out of a clipboard block by trying three sources in turn: the byte offsets in the
 * header, the fragment markers, and finally whatever is left once the header lines are dropped.
 * Keys and markers are searched in a UTF-8 copy, but offsets are applied to the raw bytes, because
 * they count the data as stored. An unusable range comes back as an empty string, which sends
 * ParseCFHTML on to the next source. ClipboardBlockData shares the UTF-16 detection and is meant
 * to run first, so that padding after the terminator is not parsed as text.
 */
#include "internal/platwin/cfhtml.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace kavri::platwin {
namespace {

constexpr std::string_view kStartMarker = "<!--StartFragment-->";
constexpr std::string_view kEndMarker = "<!--EndFragment-->";

bool detectUTF16LE(std::string_view b) {
  if (b.size() >= 2 && static_cast<uint8_t>(b[0]) == 0xFF && static_cast<uint8_t>(b[1]) == 0xFE) {
    return true;
  }
  // Without a byte-order mark, two leading ASCII characters give it away: "Ve" is stored as 'V',
  // 0, 'e', 0.
  return b.size() >= 4 && b[1] == '\0' && b[3] == '\0';
}

std::string decodeUTF16LE(std::string_view b) {
  if (b.size() >= 2 && static_cast<uint8_t>(b[0]) == 0xFF && static_cast<uint8_t>(b[1]) == 0xFE) {
    b.remove_prefix(2);
  }
  // The division drops an odd last byte.
  std::u16string units(b.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); i++) {
    // The casts to uint8_t matter where char is signed: a byte such as 0xFC would otherwise be
    // sign-extended and spoil the high half.
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(b[2 * i]) |
                                     (static_cast<uint8_t>(b[2 * i + 1]) << 8));
  }
  return support::Utf16ToUtf8(units);
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The number after the first occurrence of key: the run of ASCII digits,
// spaces, tabs, CR and LF that follows it, trimmed; none when that is not a
// decimal number ("-1" ends the run at once, so it has no value either).
std::optional<int64_t> offset(std::string_view text, std::string_view key) {
  size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  size_t begin = at + key.size(), end = begin;
  while (end < text.size() && (IsAsciiDigit(text[end]) || text[end] == ' ' || text[end] == '\t' ||
                               text[end] == '\r' || text[end] == '\n')) {
    end++;
  }
  std::string_view run = support::unicode::TrimSpace(text.substr(begin, end - begin));
  if (run.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : run) {
    // Only whitespace inside the digits gets here, as in "1 2".
    if (!IsAsciiDigit(c)) return std::nullopt;
    // Checked before multiplying, so value cannot overflow: after 922337203685477580 a 7 still
    // fits and gives INT64_MAX, while an 8 is refused.
    if (value > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The text between two byte offsets of the raw data (start below end).
std::string sliceOffset(std::string_view raw, bool utf16, int64_t start, int64_t end) {
  if (start < 0 || end > static_cast<int64_t>(raw.size())) return "";
  std::string_view part = raw.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  if (!utf16) return std::string(part);
  if (end % 2 != 0) return "";
  return decodeUTF16LE(part);
}

bool IsTagNameChar(char32_t r) {
  return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '-' ||
         r == '_' || r == ':';
}

// Whether the characters before the first space or ">" look like the rest of
// a tag whose "<" was cut off.
bool isTagNamePrefix(std::string_view name) {
  bool first = true;
  while (!name.empty()) {
    support::DecodedRune d = support::DecodeRune(name);
    name.remove_prefix(d.size);
    // A first character outside the set means yes, a later one means no: "/div" passes, "a.b" does
    // not.
    if (!IsTagNameChar(d.rune)) return first;  // "/div>", "!--x": repaired at once
    first = false;
  }
  return true;
}

// The text with a missing leading "<" restored.
std::string repairHTMLFragment(std::string text) {
  std::string_view t = support::unicode::TrimSpace(text);
  if (t.empty() || t.front() == '<') return text;
  size_t stop = t.find_first_of(" >");
  // The text is trimmed, so a stop at 0 can only be ">", with no name before it.
  if (stop == std::string_view::npos || stop == 0) return text;
  if (!isTagNamePrefix(t.substr(0, stop))) return text;
  // For "span>a" the stop is 4 and "span" passes, giving "<span>a". The "<" goes before the
  // untrimmed text, so leading spaces end up after it.
  return "<" + text;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

// The text after its "Key:value" header lines, trimmed.
std::string DropHeader(std::string_view text) {
  static constexpr std::string_view kHeaderKeys[] = {
      "version:", "starthtml:", "endhtml:", "startfragment:", "endfragment:", "sourceurl:"};
  std::string kept;
  bool keeping = false;
  size_t pos = 0;
  // The bound includes text.size() so that the last line is handled too, even when empty; pos then
  // becomes size + 1 and ends the loop.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    if (!keeping) {
      std::string_view trimmed = support::unicode::TrimSpace(line);
      if (trimmed.empty()) continue;
      std::string lower = support::unicode::ToLower(trimmed);
      bool header = false;
      for (std::string_view key : kHeaderKeys) header = header || StartsWith(lower, key);
      if (header) continue;
      // From the first content line on, everything is kept, even lines that look like header keys.
      keeping = true;
    } else {
      kept.push_back('\n');
    }
    kept.append(line);
  }
  return std::string(support::unicode::TrimSpace(kept));
}

}  // namespace

CFHTMLResult ParseCFHTML(std::string_view data) {
  if (data.empty()) return {};
  const bool utf16 = detectUTF16LE(data);
  const std::string text = utf16 ? decodeUTF16LE(data) : std::string(data);

  std::optional<int64_t> start_html = offset(text, "StartHTML:");
  std::optional<int64_t> end_html = offset(text, "EndHTML:");
  std::optional<int64_t> start_fragment = offset(text, "StartFragment:");
  std::optional<int64_t> end_fragment = offset(text, "EndFragment:");

  std::optional<int64_t> start, end;
  bool fragment = false;
  // The document range wins when both its offsets are readable. If it then proves unusable, the
  // fragment offsets are not tried and the markers come next.
  if (start_html && end_html) {
    start = start_html;
    end = end_html;
  } else if (start_fragment && end_fragment) {
    start = start_fragment;
    end = end_fragment;
    fragment = true;
  }
  // sliceOffset relies on start being below end for its unsigned length.
  if (start && end && *start < *end) {
    std::string html = sliceOffset(data, utf16, *start, *end);
    if (!html.empty()) {
      return {fragment ? repairHTMLFragment(std::move(html)) : std::move(html), true};
    }
  }

  if (size_t s = text.find(kStartMarker); s != std::string::npos) {
    size_t from = s + kStartMarker.size();
    if (size_t e = text.find(kEndMarker, from); e != std::string::npos) {
      // Markers with nothing between them still count as found, unlike an empty offset range.
      return {repairHTMLFragment(text.substr(from, e - from)), true};
    }
  }

  if (text.find("Version:") != std::string::npos) {
    std::string rest = DropHeader(text);
    if (!rest.empty()) return {repairHTMLFragment(std::move(rest)), true};
  }
  return {};
}

std::string_view ClipboardBlockData(std::string_view block) {
  if (detectUTF16LE(block)) {
    // Steps by whole units: in "a" plus terminator, the bytes 'a', 0, 0, 0, a bytewise search
    // would match at 1 and cut off the high byte of "a".
    for (size_t i = 0; i + 1 < block.size(); i += 2) {
      if (block[i] == '\0' && block[i + 1] == '\0') return block.substr(0, i);
    }
    return block;
  }
  size_t nul = block.find('\0');
  return nul == std::string_view::npos ? block : block.substr(0, nul);
}

}  // namespace kavri::platwin

// The version grammar (major.minor.patch, an optional pre-release after '-',
// optional build metadata after '+', one optional leading 'v') and its order.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/update/feed.h"
#include "nodra/update/update_internal.h"
#include "support/format.h"

namespace nodra::update {
namespace {

bool IsIdentByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty parts are kept: "" gives one empty part, "1..3" gives three, and a trailing separator adds
// an empty last one, which is how callers notice missing pieces. The parts are views into the text
// behind s and own nothing.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// Checks the identifiers of a pre-release ("pre-release") or of build
// metadata ("build metadata").
support::Status CheckIdentifiers(std::string_view list, std::string_view what, bool numeric_rule,
                                 std::vector<std::string>* out) {
  for (std::string_view id : Split(list, '.')) {
    if (id.empty()) return support::Err(support::Errorf("empty {} identifier", what));
    for (char c : id) {
      if (!IsIdentByte(c))
        return support::Err(support::Errorf("{} identifier {} has {}", what, support::Quote(id),
                                            QuoteByte(static_cast<unsigned char>(c))));
    }
    // A lone "0" passes the size test and "0a" passes because it is not all digits; "01" fails.
    // With leading zeros ruled out, CompareIdentifiers can order digit strings by their length.
    if (numeric_rule && id.size() > 1 && id[0] == '0' && AllDigits(id))
      return support::Err(
          support::Errorf("{} identifier {} has a leading zero", what, support::Quote(id)));
    // Copied into strings, so a parsed Version does not depend on the input text staying alive.
    if (out != nullptr) out->emplace_back(id);
  }
  return support::Ok();
}

support::Result<uint64_t> ParseNumber(std::string_view part) {
  // Must come first: AllDigits is true for an empty string, which would otherwise parse as 0.
  if (part.empty()) return support::Err("empty version number");
  if (part.size() > 1 && part[0] == '0')
    return support::Err(
        support::Errorf("version number {} has a leading zero", support::Quote(part)));
  if (!AllDigits(part))
    return support::Err(
        support::Errorf("version number {} is not made of digits", support::Quote(part)));
  uint64_t value = 0;
  for (char c : part) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With value
    // 1844674407370955161, a digit 5 puts the limit at 1844674407370955161 and passes, while a
    // digit 6 lowers it to 1844674407370955160 and fails.
    if (value > (UINT64_MAX - digit) / 10) {
      const support::Error range = support::New("value out of range");
      return support::Err(support::WrapMessage(
          range, fmt::format("version number {}: {}", support::Quote(part), range.Message())));
    }
    value = value * 10 + digit;
  }
  return value;
}

// "update: %q: %w" with the whole input text.
support::Error InText(std::string_view text, const support::Error& cause) {
  return support::WrapMessage(cause,
                              fmt::format("update: {}: {}", support::Quote(text), cause.Message()));
}

// Digit-only identifiers rank below the others. Two of them compare by length and then by bytes,
// with no conversion, so a run of digits too long for uint64_t still orders: "9" is below "10",
// and "10" below "11".
int CompareIdentifiers(std::string_view a, std::string_view b) {
  const bool an = AllDigits(a), bn = AllDigits(b);
  if (an != bn) return an ? -1 : 1;
  if (an && a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

support::Result<Version> ParseVersion(std::string_view text) {
  std::string_view s = text;
  // Just one 'v' goes; in "vv1.2.3" the second ends up in the major number and fails there.
  if (s.starts_with('v')) s.remove_prefix(1);
  if (s.empty())
    return support::Err(support::Errorf("update: {} is not a version", support::Quote(text)));
  // Metadata is cut off before the '-' search because it may itself hold a '-': in "1.2.3+x-1" the
  // dash belongs to the metadata, not to a pre-release. It is checked but not stored, so it cannot
  // affect the order.
  if (const size_t plus = s.find('+'); plus != std::string_view::npos) {
    if (support::Status st = CheckIdentifiers(s.substr(plus + 1), "build metadata", false, nullptr);
        !st)
      return support::Err(InText(text, st.error()));
    s = s.substr(0, plus);
  }
  Version v;
  // The first '-' ends the numbers; later ones stay in the identifiers, so "1.2.3-rc-1" has the
  // single identifier "rc-1".
  if (const size_t dash = s.find('-'); dash != std::string_view::npos) {
    if (support::Status st = CheckIdentifiers(s.substr(dash + 1), "pre-release", true, &v.pre); !st)
      return support::Err(InText(text, st.error()));
    s = s.substr(0, dash);
  }
  const std::vector<std::string_view> parts = Split(s, '.');
  if (parts.size() != 3)
    return support::Err(
        support::Errorf("update: {} is not a major.minor.patch version", support::Quote(text)));
  uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < 3; ++i) {
    support::Result<uint64_t> n = ParseNumber(parts[i]);
    if (!n) return support::Err(InText(text, n.error()));
    *fields[i] = *n;
  }
  return v;
}

int CompareVersions(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release is above every pre-release of its numbers.
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return 0;
    return a.pre.empty() ? 1 : -1;
  }
  // The first differing identifier decides; when the shared ones are equal, the longer list is
  // higher, so alpha is below alpha.1.
  const size_t n = std::min(a.pre.size(), b.pre.size());
  for (size_t i = 0; i < n; ++i) {
    if (int c = CompareIdentifiers(a.pre[i], b.pre[i]); c != 0) return c;
  }
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

support::Result<int> Compare(std::string_view a, std::string_view b) {
  ASSIGN_OR_RETURN(Version va, ParseVersion(a));
  ASSIGN_OR_RETURN(Version vb, ParseVersion(b));
  return CompareVersions(va, vb);
}

}  // namespace nodra::update

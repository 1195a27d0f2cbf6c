// support/utf.h against the system's own conversions (MultiByteToWideChar and
// WideCharToMultiByte with CP_UTF8), so that the two agree wherever the text
// is valid and differ only where our documented rule differs on purpose.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>

#include "support/format.h"
#include "support/utf.h"

namespace {

std::u16string SystemToUtf16(std::string_view s, DWORD flags = 0, bool* ok = nullptr) {
  if (ok) *ok = true;
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) {
    if (ok) *ok = false;
    return {};
  }
  std::u16string out(static_cast<size_t>(n), u'\0');
  int m = MultiByteToWideChar(CP_UTF8, flags, s.data(), static_cast<int>(s.size()),
                              reinterpret_cast<wchar_t*>(out.data()), n);
  EXPECT_EQ(m, n);
  return out;
}

std::string SystemToUtf8(std::u16string_view s) {
  if (s.empty()) return {};
  const auto* w = reinterpret_cast<const wchar_t*>(s.data());
  int n =
      WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  EXPECT_GT(n, 0);
  std::string out(static_cast<size_t>(n), '\0');
  int m = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(s.size()), out.data(), n, nullptr,
                              nullptr);
  EXPECT_EQ(m, n);
  return out;
}

// Runs of U+FFFD as one: the system replaces a truncated sequence by one
// U+FFFD, ours replaces each of its bytes.
std::u16string CollapseReplacements(std::u16string_view s) {
  std::u16string out;
  for (char16_t c : s) {
    if (c == u'\xFFFD' && !out.empty() && out.back() == u'\xFFFD') continue;
    out.push_back(c);
  }
  return out;
}

std::string Hex(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += fmt::format("{:04x} ", static_cast<unsigned>(c));
  return out;
}

struct Utf8Case {
  const char* name;
  std::string_view in;
  std::u16string_view ours;  // what Utf8ToUtf16 gives
  bool system_same;          // the system gives exactly the same units
};

const Utf8Case kUtf8Cases[] = {
    {"empty", "", u"", true},
    {"ascii", "Kavri 1.0\r\n", u"Kavri 1.0\r\n", true},
    {"two_byte", "gr\xC3\xBC\xC3\x9F", u"gr\u00FC\u00DF", true},
    {"three_byte", "\xE5\xAF\x86\xE7\xA0\x81", u"\u5BC6\u7801", true},
    {"supplementary", "a\xF0\x9F\x98\x80z", u"a\U0001F600z", true},
    {"max_code_point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
    {"nul_inside", std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3), true},
    {"lone_continuation",
     "a\x80"
     "b",
     u"a\uFFFDb", true},
    {"two_continuations", "\x80\xBF", u"\uFFFD\uFFFD", true},
    {"byte_ff", "\xFF", u"\uFFFD", true},
    {"overlong_slash", "\xC0\xAF", u"\uFFFD\uFFFD", true},
    {"five_byte_form", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", true},
    {"lead_at_end", "x\xC2", u"x\uFFFD", true},
    // Our rule (one U+FFFD per invalid byte) against the system's one U+FFFD
    // per truncated sequence: the same valid text around it either way.
    {"truncated_three_byte",
     "\xE2\x82"
     "A",
     u"\uFFFD\uFFFDA", false},
    {"truncated_four_byte", "\xF0\x9F\x98", u"\uFFFD\uFFFD\uFFFD", false},
    {"surrogate_encoded", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
    {"above_max", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
    {"overlong_three_byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},
};

class Utf8ToUtf16VersusSystem : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16VersusSystem, Converts) {
  const Utf8Case& c = GetParam();
  std::u16string ours = support::Utf8ToUtf16(c.in);
  std::u16string sys = SystemToUtf16(c.in);
  EXPECT_EQ(ours, c.ours) << Hex(ours);
  if (c.system_same) {
    EXPECT_EQ(ours, sys) << "ours " << Hex(ours) << "system " << Hex(sys);
  } else {
    EXPECT_NE(ours, sys) << "the system now replaces byte by byte: " << Hex(sys);
    EXPECT_EQ(CollapseReplacements(ours), CollapseReplacements(sys))
        << "ours " << Hex(ours) << "system " << Hex(sys);
  }
  // The system's strict mode refuses exactly what ValidUTF8 refuses.
  bool strict_ok = false;
  SystemToUtf16(c.in, MB_ERR_INVALID_CHARS, &strict_ok);
  EXPECT_EQ(support::ValidUTF8(c.in), strict_ok);
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8ToUtf16VersusSystem, testing::ValuesIn(kUtf8Cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct Utf16Case {
  const char* name;
  std::u16string_view in;
  std::string_view ours;
};

const Utf16Case kUtf16Cases[] = {
    {"empty", u"", ""},
    {"ascii", u"abc", "abc"},
    {"bmp", u"\u00E9\u5BC6\uFFFD", "\xC3\xA9\xE5\xAF\x86\xEF\xBF\xBD"},
    {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"lone_high", u"\xD800", "\xEF\xBF\xBD"},
    {"lone_low_inside",
     u"a\xDC00"
     u"b",
     "a\xEF\xBF\xBD"
     "b"},
    {"high_then_high", u"\xDBFF\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"reversed_pair", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"high_at_end", u"x\xD83D", "x\xEF\xBF\xBD"},
};

class Utf16ToUtf8VersusSystem : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16ToUtf8VersusSystem, Converts) {
  const Utf16Case& c = GetParam();
  EXPECT_EQ(support::Utf16ToUtf8(c.in), c.ours);
  EXPECT_EQ(support::Utf16ToUtf8(c.in), SystemToUtf8(c.in));
}

INSTANTIATE_TEST_SUITE_P(Table, Utf16ToUtf8VersusSystem, testing::ValuesIn(kUtf16Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every plane, both lengths of each UTF-8 form: one text of many code points,
// converted both ways by both sides.
TEST(UtfVersusSystem, CodePointsAcrossAllPlanesAgree) {
  std::string text;
  for (char32_t r = 1; r <= support::kMaxRune; r += (r < 0x800 ? 7 : 331)) {
    if (r >= 0xD800 && r <= 0xDFFF) continue;
    support::AppendRune(text, r);
  }
  for (char32_t r : {U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFF', U'\x10000', U'\x10FFFF'}) {
    support::AppendRune(text, r);
  }
  std::u16string ours = support::Utf8ToUtf16(text);
  ASSERT_EQ(ours, SystemToUtf16(text));
  EXPECT_EQ(support::Utf16ToUtf8(ours), SystemToUtf8(ours));
  EXPECT_EQ(support::Utf16ToUtf8(ours), text);
}

}  // namespace

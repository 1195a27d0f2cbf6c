#include "internal/platwin/cfhtml.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/format.h"
#include "support/utf.h"

namespace kavri::platwin {
namespace {

using namespace std::string_literals;

// UTF-16LE bytes of UTF-8 text, optionally with a byte-order mark.
std::string Utf16Bytes(std::string_view utf8, bool bom) {
  std::string out = bom ? "\xFF\xFE"s : ""s;
  for (char16_t u : support::Utf8ToUtf16(utf8)) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// A well-formed block as a careful program writes it: fixed-width offsets
// that count bytes of the data as stored (UTF-16 bytes for UTF-16 data).
struct Block {
  std::string data;
  std::string document;  // StartHTML..EndHTML
  std::string fragment;  // StartFragment..EndFragment
};

Block MakeBlock(std::string_view fragment, bool utf16 = false, bool bom = false) {
  const std::string before = "<html><body>\r\n<!--StartFragment-->";
  const std::string after = "<!--EndFragment-->\r\n</body></html>";
  auto header = [](int64_t sh, int64_t eh, int64_t sf, int64_t ef) {
    return fmt::format(
        "Version:0.9\r\nStartHTML:{:010}\r\nEndHTML:{:010}\r\nStartFragment:{:010}\r\n"
        "EndFragment:{:010}\r\nSourceURL:https://example.com/a\r\n",
        sh, eh, sf, ef);
  };
  auto size = [&](std::string_view s) -> int64_t {
    return utf16 ? static_cast<int64_t>(support::Utf8ToUtf16(s).size()) * 2
                 : static_cast<int64_t>(s.size());
  };
  const int64_t base = (utf16 && bom) ? 2 : 0;
  const int64_t h = size(header(0, 0, 0, 0));
  const int64_t sh = base + h;
  const int64_t sf = sh + size(before);
  const int64_t ef = sf + size(fragment);
  const int64_t eh = ef + size(after);
  std::string text = header(sh, eh, sf, ef) + before + std::string(fragment) + after;
  Block b;
  b.data = utf16 ? Utf16Bytes(text, bom) : text;
  b.document = before + std::string(fragment) + after;
  b.fragment = std::string(fragment);
  return b;
}

struct Case {
  const char* name;
  std::string data;
  std::string html;
  bool found;
};

std::string Utf8Header(std::string_view offsets) {
  return "Version:0.9\r\n" + std::string(offsets) + "\r\n";
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  {
    Block b = MakeBlock("<b>bold</b> text");
    cases.push_back({"utf8_all_offsets_give_whole_document", b.data, b.document, true});
  }
  {
    // StartHTML/EndHTML of -1 have no value: the fragment offsets are used,
    // and the fragment gets its cut-off "<" back.
    std::string head =
        "Version:1.0\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:00000000\r\n"
        "EndFragment:00000000\r\n";
    std::string body = "<html>span>a</span></html>";
    size_t sf = head.size() + 6, ef = sf + 13;
    std::string data = fmt::format(
                           "Version:1.0\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:{:08}"
                           "\r\nEndFragment:{:08}\r\n",
                           sf, ef) +
                       body;
    cases.push_back(
        {"minus_one_html_offsets_use_fragment_and_repair", data, "<span>a</span>", true});
  }
  {
    std::string head = "Version:0.9\r\nStartFragment:0000\r\nEndFragment:0000\r\n";
    std::string body = "xx<i>frag</i>yy";
    size_t sf = head.size() + 2, ef = sf + 11;
    std::string data =
        fmt::format("Version:0.9\r\nStartFragment:{:04}\r\nEndFragment:{:04}\r\n", sf, ef) + body;
    cases.push_back({"only_fragment_offsets", data, "<i>frag</i>", true});
  }
  {
    // The document range is given as it stands: only fragments are repaired.
    std::string body = "li>item</li>";
    std::string head = "StartHTML:000\r\nEndHTML:000\r\n";
    std::string data = fmt::format("StartHTML:{:03}\r\nEndHTML:{:03}\r\n", head.size(),
                                   head.size() + body.size()) +
                       body;
    cases.push_back({"document_range_is_not_repaired", data, body, true});
  }
  cases.push_back({"offsets_beyond_end_fall_back_to_markers",
                   Utf8Header("StartHTML:900\r\nEndHTML:1000") +
                       "<html><!--StartFragment-->td>cell</td><!--EndFragment--></html>",
                   "<td>cell</td>", true});
  cases.push_back(
      {"start_not_below_end_falls_back_to_markers",
       Utf8Header("StartHTML:40\r\nEndHTML:40") + "<!--StartFragment--><u>x</u><!--EndFragment-->",
       "<u>x</u>", true});
  cases.push_back({"empty_between_markers_is_found",
                   Utf8Header("") + "<html><!--StartFragment--><!--EndFragment--></html>", "",
                   true});
  // An end marker only before the start marker does not count; the header
  // fallback gives the rest as it stands.
  cases.push_back({"end_marker_before_start_marker_is_ignored",
                   "Version:0.9\r\n<!--EndFragment-->x<!--StartFragment-->\r\n",
                   "<!--EndFragment-->x<!--StartFragment-->", true});
  cases.push_back({"version_header_dropped_and_rest_trimmed",
                   "Version:0.9\r\nStartHTML:99999\r\nEndHTML:100000\r\n\r\n"
                   "  sourceurl:file:///x\r\n   <p>one</p>\r\n<p>two</p>  \r\n\r\n",
                   "<p>one</p>\r\n<p>two</p>", true});
  cases.push_back({"header_keys_after_content_are_kept", "Version:0.9\n<div>a</div>\nVersion:2\n",
                   "<div>a</div>\nVersion:2", true});
  cases.push_back(
      {"header_fallback_repairs", "Version:0.9\r\ndiv>text</div>", "<div>text</div>", true});
  cases.push_back({"header_only_gives_nothing",
                   "Version:0.9\r\nStartHTML:-1\r\nEndHTML:-1\r\n  \r\n", "", false});
  cases.push_back({"version_key_is_case_sensitive", "version:0.9\r\n<p>x</p>", "", false});
  cases.push_back({"plain_text_gives_nothing", "just some text", "", false});
  cases.push_back({"empty_data_gives_nothing", "", "", false});
  {
    // Offsets with spaces around the digits are read; a space inside the
    // digits makes the offset unreadable, so the other range is used.
    std::string body = "<a>1</a>";
    std::string head =
        "StartHTML:  00 \r\nEndHTML: 1 2\r\nStartFragment: 0000\r\nEndFragment:0000\r\n";
    size_t sf = head.size();
    std::string data =
        fmt::format(
            "StartHTML:  00 \r\nEndHTML: 1 2\r\nStartFragment: {:04}\r\nEndFragment:{:04}\r\n", sf,
            sf + body.size()) +
        body;
    cases.push_back({"space_inside_digits_has_no_value", data, body, true});
  }
  {
    Block b = MakeBlock("<p>gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80</p>", /*utf16=*/true, /*bom=*/true);
    cases.push_back({"utf16_with_bom_offsets_in_utf16_bytes", b.data, b.document, true});
  }
  {
    Block b = MakeBlock("<p>\xE5\xAF\x86</p>", /*utf16=*/true, /*bom=*/false);
    cases.push_back({"utf16_without_bom_detected_by_zero_bytes", b.data, b.document, true});
  }
  {
    // An odd end offset in UTF-16 data gives an empty range: the markers are
    // used instead.
    std::string text =
        "Version:0.9\r\nStartFragment:0000000002\r\nEndFragment:0000000031\r\n"
        "<!--StartFragment-->b>x</b><!--EndFragment-->";
    cases.push_back(
        {"utf16_odd_end_falls_back_to_markers", Utf16Bytes(text, true), "<b>x</b>", true});
  }
  {
    // An unpaired surrogate and an odd last byte.
    std::string data =
        Utf16Bytes("Version:0.9\r\n<p>", false) + "\x00\xD8"s + Utf16Bytes("</p>", false) + "\x41"s;
    cases.push_back({"utf16_unpaired_surrogate_and_odd_byte", data, "<p>\xEF\xBF\xBD</p>", true});
  }
  return cases;
}

class ParseCFHTMLTest : public testing::TestWithParam<Case> {};

TEST_P(ParseCFHTMLTest, Parses) {
  const Case& c = GetParam();
  CFHTMLResult r = ParseCFHTML(c.data);
  EXPECT_EQ(r.Found, c.found);
  EXPECT_EQ(r.HTML, c.html);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseCFHTMLTest, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The repair rules, through fragments between the markers.
struct RepairCase {
  std::string fragment;
  std::string want;
};

class RepairTest : public testing::TestWithParam<RepairCase> {};

TEST_P(RepairTest, Repairs) {
  const RepairCase& c = GetParam();
  CFHTMLResult r =
      ParseCFHTML("Version:0.9\r\n<!--StartFragment-->" + c.fragment + "<!--EndFragment-->");
  EXPECT_TRUE(r.Found);
  EXPECT_EQ(r.HTML, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RepairTest,
    testing::Values(RepairCase{"/div>", "</div>"},              // first char not a tag-name char
                    RepairCase{"!--note-->x", "<!--note-->x"},  // likewise
                    RepairCase{"span>a</span>", "<span>a</span>"},
                    RepairCase{"a b", "<a b"},  // all tag-name chars
                    RepairCase{"h1 class=t>x</h1>", "<h1 class=t>x</h1>"},
                    RepairCase{"my-el:x_1>y", "<my-el:x_1>y"},
                    RepairCase{"  td>c</td>", "<  td>c</td>"},  // leading space stays after "<"
                    RepairCase{"\xC3\xA9t\xC3\xA9 x", "<\xC3\xA9t\xC3\xA9 x"},  // non-ASCII first
                    RepairCase{"Hello, world", "Hello, world"},  // later non-tag char
                    RepairCase{"a.b c", "a.b c"},
                    RepairCase{"<p>x</p>", "<p>x</p>"},  // already starts with "<"
                    RepairCase{"  <p>x</p>", "  <p>x</p>"},
                    RepairCase{">x", ">x"},        // stop char first
                    RepairCase{"word", "word"},    // no space or ">"
                    RepairCase{"a\tb", "a\tb"},    // a tab is not the stop char
                    RepairCase{" \r\n", " \r\n"},  // blank
                    RepairCase{"", ""}));

struct BlockCase {
  const char* name;
  std::string block;
  std::string data;
};

class ClipboardBlockDataTest : public testing::TestWithParam<BlockCase> {};

TEST_P(ClipboardBlockDataTest, CutsAtTerminator) {
  EXPECT_EQ(ClipboardBlockData(GetParam().block), GetParam().data);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClipboardBlockDataTest,
    testing::Values(BlockCase{"utf8_padding", "Version:0.9\r\n<p>\0\0\0\0\0\0\0"s,
                              "Version:0.9\r\n<p>"},
                    BlockCase{"utf8_junk_after_terminator", "<p>x</p>\0\x13\x37junk"s, "<p>x</p>"},
                    BlockCase{"utf8_unterminated", "<p>x</p>", "<p>x</p>"},
                    // The zero high byte of the last UTF-16 character is kept.
                    BlockCase{"utf16_padding", Utf16Bytes("<a>", true) + "\0\0\0\0\0\0"s,
                              Utf16Bytes("<a>", true)},
                    BlockCase{"utf16_no_bom_padding", Utf16Bytes("Version:1", false) + "\0\0\0"s,
                              Utf16Bytes("Version:1", false)},
                    BlockCase{"utf16_unterminated_odd", Utf16Bytes("ab", true) + "c",
                              Utf16Bytes("ab", true) + "c"},
                    BlockCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Clipboard memory is often larger than the block in it: the padding must not
// reach the parser as text, whatever path the parser takes.
TEST(ClipboardBlockData, PaddingNeverReachesTheHTML) {
  const std::string padding(13, '\0');
  struct {
    std::string block;
    std::string want;
  } cases[] = {
      {"Version:0.9\r\n<p>header fallback</p>" + padding, "<p>header fallback</p>"},
      {Utf16Bytes("Version:0.9\r\n<p>utf-16</p>", true) + padding, "<p>utf-16</p>"},
      {MakeBlock("<b>x</b>").data + padding, MakeBlock("<b>x</b>").document},
  };
  for (const auto& c : cases) {
    CFHTMLResult r = ParseCFHTML(ClipboardBlockData(c.block));
    EXPECT_TRUE(r.Found);
    EXPECT_EQ(r.HTML, c.want);
    EXPECT_EQ(r.HTML.find('\0'), std::string::npos);
  }
}

}  // namespace
}  // namespace kavri::platwin

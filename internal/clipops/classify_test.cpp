/*
 * Pins the text classification and preview functions with tables of inputs and exact results, and
 * does the same for the helpers of richpreview.h that judge GIF sources, tabular HTML and
 * spreadsheet programs. Each table is walked by a loop that prints the input on a mismatch, so one
 * failing row does not hide the rest. Many rows sit on a boundary, such as 500 against 501
 * characters or a score of 1 against 2, so changing a threshold or the order of the rules should
 * show up here.
 */
#include "internal/clipops/classify.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/clipops/richpreview.h"

namespace kavri::clipops {
namespace {

TEST(NormalizeLineEndings, TurnsCRLFAndCRIntoLF) {
  // The five line ends are, in order, a pair, a lone CR, a lone LF, a pair and a lone CR; each
  // gives exactly one LF.
  EXPECT_EQ(NormalizeLineEndings("a\r\nb\rc\n\r\n\r"), "a\nb\nc\n\n\n");
  EXPECT_EQ(NormalizeLineEndings("\r\r\n"), "\n\n");
  EXPECT_EQ(NormalizeLineEndings(""), "");
}

TEST(DetectContentType, Table) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"www.example.com", "url"},
      {"  www.example.com/x \n", "url"},  // trimmed first
      {"WWW.EXAMPLE.COM", "text"},        // capitals fail the first rule; score 0
      {"https://example.com/a?b=c", "url"},
      {"git+ssh://host/x", "url"},
      {"a.b-c+d://x", "url"},
      {"see https://example.com", "text"},  // a space before "://"
      {"://x", "text"},                     // "://" at position 0
      {"http_s://x", "text"},               // "_" is not a scheme character
      {"https://x; let y", "url"},          // the rest is not examined
      {"\xc3\xa9://x", "text"},             // a non-ASCII scheme
      {"let x = 1;", "code"},
      {"a;b", "text"},
      {"{\"a\":1}", "code"},  // JSON object by the last rule (score 1 for the braces)
      {" {\"a\": 1} ", "code"},
      {"{a:1}", "text"},     // no double quote
      {"{\"a\"}", "text"},   // no colon
      {"<b>x</b>", "code"},  // "</" with ">" scores 2
      {"x </ y", "text"},    // "</" without ">" scores 0
      {"return x", "text"},  // one marker
      {"return x;", "code"},
      {"#include <stdio.h>\nint main() { return 0; }", "code"},
      {"x => y, if (z)", "code"},
      {"function", "text"},  // the trailing blank belongs to the marker
      {"class Foo { }", "code"},
      {"hello world", "text"},
      {"", "text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetectContentType(c.text), c.want) << testing::PrintToString(c.text);
  }
}

TEST(BuildEntryPreview, Table) {
  // 600 is over the limit and 500 is exactly on it, so the first is cut to 497 characters plus the
  // dots and the second comes back unchanged.
  std::string six_hundred(600, 'x');
  std::string five_hundred(500, 'y');
  std::string cjk;
  // 501 characters take 1503 bytes. The expected cut holds 497 whole characters, 1491 bytes, so
  // counting bytes or splitting a character would fail the row.
  for (int i = 0; i < 501; ++i) cjk += "\xe4\xb8\xad";  // U+4E2D, three bytes each
  std::string cjk_cut;
  for (int i = 0; i < 497; ++i) cjk_cut += "\xe4\xb8\xad";
  cjk_cut += "...";

  // The rows cover each route through BuildEntryPreview. For the text row with a clipboard header,
  // the three header lines go and the blank line collapses, but the tags stay, because only rich
  // text has them stripped. In "a < b > c" the part "< b >" counts as a tag and leaves "a c".
  struct Case {
    std::string type;
    std::string content;
    std::optional<std::string> html;
    std::string want;
  } cases[] = {
      {"image", "C:\\a\\img_1.png", std::nullopt, "[Image Content]"},
      {"text", " a", std::nullopt, "\u00b7a"},
      {"text", "a\tb", std::nullopt, "a b"},
      {"text", "   ", std::nullopt, "\u00b7\u00b7\u00b7"},
      {"text", "a\t\n", std::nullopt, "a\u2192\n"},  // line ends stay in the visible form
      {"text", "a\r\n\r\nb", std::nullopt, "a b"},
      {"code", "x\u00a0", std::nullopt, "x\u00a0"},        // NBSP is white space at the end
      {"text", "a \u3000 b", std::nullopt, "a \u3000 b"},  // \s is ASCII: U+3000 survives
      {"text", six_hundred, std::nullopt, std::string(497, 'x') + "..."},
      {"text", five_hundred, std::nullopt, five_hundred},
      {"text", cjk, std::nullopt, cjk_cut},
      {"file", "C:\\a.txt\nC:\\b.txt", std::nullopt, "C:\\a.txt C:\\b.txt"},
      {"file", " C:\\a.txt", std::nullopt, "C:\\a.txt"},  // no visible form for files
      {"video", "D:\\m.mp4", std::nullopt, "D:\\m.mp4"},
      {"text", "Version:0.9\nStartHTML:1\nStartFragment:2\n<b>x</b>\n\nEnd", std::nullopt,
       "<b>x</b> End"},
      {"rich_text", "Hello", std::string("<b>other</b>"), "Hello"},
      {"rich_text", "", std::string("<p>Hi &amp; bye</p>"), "Hi & bye"},
      {"rich_text", "", std::nullopt, "[Rich Text Content]"},
      {"rich_text", "  ", std::nullopt, "\u00b7\u00b7"},
      {"rich_text", "<b>x</b>", std::nullopt, "x"},  // tags stripped differ from the text
      {"rich_text", "a < b > c", std::nullopt, "a c"},
      {"rich_text", "a > b < c", std::nullopt, "[Rich Text Content]"},  // nothing to strip
      {"rich_text", " lead", std::string("<p>x</p>"), "\u00b7lead"},
      {"rich_text", "a\n\nb", std::nullopt, "a b"},
      {"rich_text", "", std::string("<img src=x>"), "[Rich Text Content]"},
  };
  for (const auto& c : cases) {
    // The optional string turns into an optional view of the string held in the case, which
    // outlives the call.
    EXPECT_EQ(BuildEntryPreview(c.type, c.content, c.html), c.want)
        << c.type << " " << testing::PrintToString(c.content);
  }
}

TEST(BuildEntryPreview, InvalidBytesBecomeReplacementCharactersWhenRebuilt) {
  // The leading blank selects the visible form, which decodes and rebuilds each character and so
  // replaces the invalid byte.
  EXPECT_EQ(BuildEntryPreview("text", " \xff", std::nullopt), "\u00b7\ufffd");
  // With no blank at the edge and no cut, the text is not rebuilt and the byte survives. The
  // literals are split because "\xffb" would be read as one longer hex escape.
  EXPECT_EQ(BuildEntryPreview("text",
                              "a\xff"
                              "b",
                              std::nullopt),
            "a\xff"
            "b");
  // One invalid byte and 599 letters count as 600 characters, so the cut keeps the replacement
  // character and 496 letters, 497 in all.
  std::string prefix = "\xff" + std::string(599, 'a');
  EXPECT_EQ(BuildEntryPreview("text", prefix, std::nullopt),
            "\ufffd" + std::string(496, 'a') + "...");
}

TEST(VisibleWhitespacePreview, MarksTabsAndSpacesOnly) {
  EXPECT_EQ(VisibleWhitespacePreview("\ta b\n"), "\u2192a\u00b7b\n");
  EXPECT_EQ(VisibleWhitespacePreview(""), "");
}

// The indented row shows that header keys are matched after trimming and without regard to case,
// while the first body line keeps its own indent and its final line end. Text lacking
// "startfragment:" comes back whole even when its first line looks like a header.
TEST(NormalizeClipboardPlainText, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Version:0.9\r\nStartHTML:1\r\nStartFragment:2\r\n<b>x</b>\r\n\r\nEnd", "<b>x</b>\n\nEnd"},
      {"version:1\nstartfragment:", ""},             // only header lines
      {"Version:0.9\nhello", "Version:0.9\nhello"},  // no "startfragment:"
      {"  VERSION:1\n  SourceURL:x\n\n  StartFragment:9\n  body\n", "  body\n"},
      {"plain\r\ntext", "plain\ntext"},
      {"version:", "version:"},  // not longer than 7 bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeClipboardPlainText(c.in), c.want) << testing::PrintToString(c.in);
  }
}

// The same "<i>t</i>" appears with useful HTML, with none and with HTML that yields no text, which
// walks the order of the fallbacks. The clipboard-header row has neither HTML nor angle brackets,
// so it ends at the sanitising step with its header lines still in place.
TEST(DeriveRichTextContent, Table) {
  struct Case {
    std::string text;
    std::optional<std::string> html;
    std::string want;
  } cases[] = {
      {"Hello\r\nthere", std::string("<p>x</p>"), "Hello\nthere"},
      {"", std::string("<p>Hi</p>"), "Hi"},
      {"<i>t</i>", std::string("<p>h</p>"), "h"},
      {"<i>t</i>", std::nullopt, "t"},
      {"<i>t</i>", std::string("<br>"), "t"},  // empty HTML text falls back to the text
      {"  <>  ", std::nullopt, "<>"},          // nothing left: the sanitised text
      {"Version:1.0\nStartFragment:0\nbody", std::nullopt, "Version:1.0\nStartFragment:0\nbody"},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeriveRichTextContent(c.text, c.html), c.want) << testing::PrintToString(c.text);
  }
}

// Entity names are matched exactly, so numeric forms other than "&#39;" pass through as written.
// The escaped "<b>" survives because tags are removed before decoding.
TEST(ExtractPlainTextFromHTMLish, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"<p>Hi &amp; bye</p>", "Hi & bye"},
      {"&amp;lt;", "&lt;"},  // one pass: decoded text is not scanned again
      {"&nbsp;a&nbsp;&nbsp;b&nbsp;", "a b"},
      {"&lt;b&gt; &quot;q&quot; &#39;s&#39;", "<b> \"q\" 's'"},
      {"&apos; &#160; &copy;", "&apos; &#160; &copy;"},  // no other entity
      {"<div>a</div><div>b</div>", "a b"},
      {"a<br/>b", "a b"},
      {"x < y", "x < y"},  // an unclosed "<" is no tag
      {"<a\nhref=x>link</a>", "link"},
      {"  \r\n<p>\tspaced\t</p>\r\n", "spaced"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractPlainTextFromHTMLish(c.in), c.want) << testing::PrintToString(c.in);
  }
}

TEST(SanitizeRichTextPlainText, NormalisesAndTrims) {
  // The no-break and ideographic spaces at the ends are trimmed, while the inner line end is kept
  // as LF; unlike a preview, this text may span lines.
  EXPECT_EQ(SanitizeRichTextPlainText("\u00a0 a\r\nb \u3000"), "a\nb");
}

// The rows accept capitals, surrounding blanks and a query or fragment after the name, but want
// the extension complete: "a.gifx" and a bare "gif" are refused.
TEST(IsAnimatedGifSrc, Table) {
  struct Case {
    std::string src;
    bool want;
  } cases[] = {
      {"/img/a.GIF?x=1", true},
      {"data:image/gif;base64,R0", true},
      {"DATA:IMAGE/GIF;x", true},
      {"a.gif", true},
      {" b.gif#top ", true},
      {"a.gifx", false},
      {"", false},
      {"   ", false},
      {"a.png", false},
      {"gif", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAnimatedGifSrc(c.src), c.want) << c.src;
}

TEST(RichHTMLLooksTabular, Table) {
  EXPECT_TRUE(RichHTMLLooksTabular("<TABLE><tr><td>1</td></tr></TABLE>"));
  EXPECT_TRUE(RichHTMLLooksTabular("x<td class=a>"));
  EXPECT_TRUE(RichHTMLLooksTabular("<col>"));
  // A tag name has to match in full, so "<tablex>" and "<trow>" do not pass as "<table>" and
  // "<tr>", and the word in plain text does not count either.
  EXPECT_FALSE(RichHTMLLooksTabular("<tablex>"));
  EXPECT_FALSE(RichHTMLLooksTabular("<trow>"));
  EXPECT_FALSE(RichHTMLLooksTabular("<p>table</p>"));
  EXPECT_FALSE(RichHTMLLooksTabular(""));
}

// One matching name in the list is enough, wherever it stands, and blank names are passed over.
// Matching goes by whole words or path elements: "LibreOffice Calc" passes and "calculator" does
// not.
TEST(IsSpreadsheetLikeSource, Table) {
  struct Case {
    std::vector<std::string_view> names;
    bool want;
  } cases[] = {
      {{"EXCEL.EXE"}, true},
      {{"", "C:\\Program Files\\Microsoft Office\\excel.exe"}, true},
      {{"et"}, true},
      {{"LibreOffice Calc"}, true},
      {{"/Applications/WPS.app"}, true},
      {{"soffice"}, true},
      {{"  et.exe  "}, true},
      {{"Google Sheet"}, true},
      {{"notepad.exe"}, false},
      {{"C:\\tools\\myexcel.exe"}, false},  // "myexcel" is neither a path element nor a word
      {{"calculator"}, false},
      {{"", "   "}, false},
      {{"notepad.exe", "C:\\x\\wps.exe"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSpreadsheetLikeSource(c.names), c.want)
        << testing::PrintToString(std::vector<std::string>(c.names.begin(), c.names.end()));
  }
}

// Non-blank text needs both tabular HTML and a spreadsheet source, which either the app name or
// the path may supply; the rows remove one condition at a time. Blank text gives true without
// either.
TEST(RichDisplay, Table) {
  const std::string table = "<table><tr><td>1</td></tr></table>";
  struct Case {
    std::string text;
    std::optional<std::string> html;
    std::string app;
    std::optional<std::string> path;
    bool want;
  } cases[] = {
      {"1", table, "EXCEL.EXE", std::nullopt, true},
      {"1", table, "notepad.exe", std::nullopt, false},
      {"1", table, "", std::string("C:\\Office\\EXCEL.exe"), true},
      {"  ", std::nullopt, "notepad.exe", std::nullopt, true},  // blank text
      {"1", std::string("<p>1</p>"), "EXCEL.EXE", std::nullopt, false},
      {"1", std::nullopt, "EXCEL.EXE", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RichDisplay(c.text, c.html, c.app, c.path), c.want) << c.text << " " << c.app;
  }
  // A .gif name as the first argument gives true here even with the last three arguments empty.
  EXPECT_TRUE(PreferRichImageFallback("x.gif", "text", "", "", ""));
}

}  // namespace
}  // namespace kavri::clipops

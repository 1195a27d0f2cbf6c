/*
 * Sorts captured text into url, code or text by simple substring rules, and builds the short
 * preview shown for an entry. BuildEntryPreview ties the helpers together: it normalises line
 * ends, picks the visible-white-space form, the derived rich text or the collapsed text, and cuts
 * the result last. Rich text goes through DeriveRichTextContent, which tries the plain text, then
 * the HTML, then the text read as HTML. Most helpers expect nothing of their input, since they
 * normalise or trim their own copy.
 */
#include "internal/clipops/classify.h"

#include <re2/re2.h>

#include <array>
#include <vector>

#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace kavri::clipops {
namespace {

using support::unicode::TrimSpace;

const RE2& WhitespaceRunPattern() {
  // RE2's \s covers ASCII white space only, while TrimSpace is Unicode-aware. A no-break space
  // inside a text therefore survives collapsing, but one at either end is trimmed.
  static const RE2 re(R"(\s+)");
  return re;
}

const RE2& HTMLTagPattern() {
  // The negated class also matches line ends, so a tag may span lines. A "<" with no later ">"
  // matches nothing and stays in the text.
  static const RE2 re(R"(<[^>]*>)");
  return re;
}

// Plain substrings; the trailing blanks belong to the markers.
constexpr std::array<std::string_view, 18> kCodeMarkers = {
    "import ", "const ",  "let ",     "var ",     "function ",  "class ",
    "pub fn ", "impl ",   "#include", "package ", "interface ", "namespace ",
    "void ",   "return ", "if (",     "for (",    "while (",    "=>",
};

bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

bool isWhitespaceOnly(std::string_view s) { return !s.empty() && TrimSpace(s).empty(); }

bool hasEdgeWhitespace(std::string_view s) {
  // Sizes are compared on the normalised copy, so a CR LF pair counts as one: "a\r\n" becomes
  // "a\n", 2 bytes against 1 after trimming.
  std::string n = NormalizeLineEndings(s);
  return !n.empty() && TrimSpace(n).size() != n.size();
}

// The order of the two signs is not checked, so "a > b < c" passes although the tag pattern finds
// nothing in it. BuildEntryPreview handles that case.
bool looksLikeHTMLFragment(std::string_view s) { return Contains(s, "<") && Contains(s, ">"); }

bool looksLikeCFHTMLHeaderText(std::string_view s) {
  std::string t = support::unicode::ToLower(TrimSpace(s));
  return t.size() > 7 && t.starts_with("version:") && Contains(t, "startfragment:");
}

// True for an empty string; DetectContentType rules that out with scheme_end > 0.
bool allASCIIAlnumPlusMinusDot(std::string_view s) {
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string collapsePreviewWhitespace(std::string_view s) {
  std::string n = NormalizeLineEndings(s);
  for (char& c : n) {
    if (c == '\n') c = ' ';
  }
  RE2::GlobalReplace(&n, WhitespaceRunPattern(), " ");
  return std::string(TrimSpace(n));
}

bool IsHeaderLine(std::string_view line) {
  std::string_view t = TrimSpace(line);
  // Blank lines count as header lines, so gaps between or after the header lines are dropped with
  // them.
  if (t.empty()) return true;
  std::string l = support::unicode::ToLower(t);
  for (std::string_view key :
       {"version:", "starthtml:", "endhtml:", "startfragment:", "endfragment:", "sourceurl:"}) {
    if (l.starts_with(key)) return true;
  }
  return false;
}

// Over kMaxPreviewRunes characters: the first 497, rebuilt character by
// character, and "...".
std::string TruncateRunes(std::string_view s) {
  // A text within the limit is returned byte for byte, so invalid bytes change only when a cut is
  // made.
  if (support::RuneCount(s) <= kMaxPreviewRunes) return std::string(s);
  std::string out;
  size_t kept = 0;
  while (!s.empty() && kept < kMaxPreviewRunes - 3) {
    support::DecodedRune d = support::DecodeRune(s);
    support::AppendRune(out, d.rune);
    s.remove_prefix(d.size);
    ++kept;
  }
  out += "...";
  return out;
}

}  // namespace

std::string NormalizeLineEndings(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      // Skips the LF of a pair, so "\r\r\n" gives two line ends, not three.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string DetectContentType(std::string_view s) {
  std::string_view t = TrimSpace(s);
  if (t.starts_with("www.")) return "url";
  size_t scheme_end = t.find("://");
  if (scheme_end != std::string_view::npos && scheme_end > 0 &&
      allASCIIAlnumPlusMinusDot(t.substr(0, scheme_end))) {
    return "url";
  }
  // Each marker adds one point however often it occurs, and two points make code: "return x;"
  // scores 1 for "return " and 1 for the semicolon, while "return x" stays text.
  int score = 0;
  for (std::string_view marker : kCodeMarkers) {
    if (Contains(s, marker)) ++score;
  }
  if (Contains(s, ";")) ++score;
  if (Contains(s, "{") && Contains(s, "}")) ++score;
  if (Contains(s, "</") && Contains(s, ">")) score += 2;
  if (score >= 2) return "code";
  if (t.starts_with("{") && t.ends_with("}") && Contains(s, ":") && Contains(s, "\"")) {
    return "code";
  }
  return "text";
}

std::string VisibleWhitespacePreview(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    support::DecodedRune d = support::DecodeRune(s);
    s.remove_prefix(d.size);
    if (d.rune == '\t') {
      out += "\u2192";
    } else if (d.rune == ' ') {
      out += "\u00b7";
    } else {
      support::AppendRune(out, d.rune);
    }
  }
  return out;
}

std::string NormalizeClipboardPlainText(std::string_view s) {
  std::string n = NormalizeLineEndings(s);
  if (!looksLikeCFHTMLHeaderText(n)) return n;
  std::string out;
  bool keeping = false;
  std::string_view rest = n;
  for (;;) {
    size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    // Once set, keeping stays set, so a later body line such as "Version: 2" is not mistaken for a
    // header.
    if (!keeping && !IsHeaderLine(line)) keeping = true;
    if (keeping) {
      out += line;
      out += '\n';  // the separator; the last one is dropped below
    }
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  // The loop adds one LF per piece, including the empty piece after a final LF, so dropping one
  // restores the original ending. If only header lines were found, out is empty and must not be
  // popped.
  if (!out.empty()) out.pop_back();
  return out;
}

std::string DeriveRichTextContent(std::string_view text, std::optional<std::string_view> html) {
  std::string t = NormalizeLineEndings(text);
  if (!t.empty() && !looksLikeCFHTMLHeaderText(t) && !looksLikeHTMLFragment(t)) return t;
  if (html) {
    std::string x = ExtractPlainTextFromHTMLish(*html);
    if (!x.empty()) return x;
  }
  if (looksLikeHTMLFragment(text)) {
    std::string x = ExtractPlainTextFromHTMLish(text);
    if (!x.empty()) return x;
  }
  return SanitizeRichTextPlainText(text);
}

std::string ExtractPlainTextFromHTMLish(std::string_view s) {
  std::string stripped(s);
  // Tags become a blank rather than nothing, so "<div>a</div><div>b</div>" gives "a b" and not
  // "ab". They go before entities are decoded, or "&lt;b&gt;" would be stripped as a tag.
  RE2::GlobalReplace(&stripped, HTMLTagPattern(), " ");
  struct Entity {
    std::string_view name, value;
  };
  static constexpr Entity kEntities[] = {
      {"&nbsp;", " "}, {"&amp;", "&"},   {"&lt;", "<"},
      {"&gt;", ">"},   {"&quot;", "\""}, {"&#39;", "'"},
  };
  std::string decoded;
  decoded.reserve(stripped.size());
  std::string_view rest = stripped;
  // One pass from left to right: decoded output is not scanned again, so "&amp;lt;" ends as
  // "&lt;".
  while (!rest.empty()) {
    bool replaced = false;
    if (rest[0] == '&') {
      for (const Entity& e : kEntities) {
        if (rest.starts_with(e.name)) {
          decoded += e.value;
          rest.remove_prefix(e.name.size());
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) {
      decoded += rest[0];
      rest.remove_prefix(1);
    }
  }
  return collapsePreviewWhitespace(decoded);
}

std::string SanitizeRichTextPlainText(std::string_view s) {
  std::string n = NormalizeLineEndings(s);
  return std::string(TrimSpace(n));
}

std::string BuildEntryPreview(std::string_view content_type, std::string_view content,
                              std::optional<std::string_view> html) {
  if (content_type == "image") return std::string(kImagePreviewMarker);
  std::string n = NormalizeLineEndings(content);
  std::string preview;
  bool is_rich = content_type == "rich_text";
  if (!is_rich && content_type != "file" && content_type != "video" &&
      (isWhitespaceOnly(n) || hasEdgeWhitespace(n))) {
    preview = VisibleWhitespacePreview(n);
  } else if (is_rich) {
    std::string d = DeriveRichTextContent(content, html);
    std::string p = collapsePreviewWhitespace(d);
    std::string f = collapsePreviewWhitespace(content);
    // p == f means that extraction removed nothing readable as a tag, so with no HTML to draw on
    // the fixed marker is shown.
    bool marker = d.empty() || p.empty() || (!html && looksLikeHTMLFragment(content) && p == f);
    if (marker) {
      // Blank content keeps its visible form: two spaces show as two dots instead of the marker.
      preview =
          isWhitespaceOnly(n) ? VisibleWhitespacePreview(n) : std::string(kRichTextPreviewMarker);
    } else if (hasEdgeWhitespace(d)) {
      preview = VisibleWhitespacePreview(d);
    } else {
      preview = std::move(p);
    }
  } else {
    preview = collapsePreviewWhitespace(NormalizeClipboardPlainText(content));
  }
  return TruncateRunes(preview);
}

}  // namespace kavri::clipops

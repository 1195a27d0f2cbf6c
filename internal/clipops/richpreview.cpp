/*
 * Chooses between text and image for a rich-text entry. RichDisplay supplies defaults for absent
 * values and hands over to PreferRichImageFallback, where a GIF source or blank text decides at
 * once; otherwise table markup and a spreadsheet source are both required. The patterns are
 * function-local statics, compiled on first use and shared by later calls.
 */
#include "internal/clipops/richpreview.h"

#include <re2/re2.h>

#include <string>

#include "support/unicode/unicode.h"

namespace kavri::clipops {
namespace {

// The closing word boundary keeps a short tag name from matching a longer one: "<tr>" and "<td "
// count, "<track>" does not.
const RE2& TabularHTMLPattern() {
  static const RE2 re(R"((?i)<(table|tr|td|th|thead|tbody|tfoot|colgroup|col)\b)");
  return re;
}

const RE2& SpreadsheetNamePattern() {
  static const RE2 re(R"((?i)\b(excel|et|wpssheet|wps表格|sheet|spreadsheet|calc)\b)");
  return re;
}

// The program name must be the whole last component: "C:\Office\EXCEL.EXE" matches,
// "/opt/wps/readme" does not.
const RE2& SpreadsheetPathPattern() {
  static const RE2 re(R"((?i)(?:^|[\\/])(excel|et|wps|wpssheet|soffice)(?:\.exe|\.app)?$)");
  return re;
}

}  // namespace

bool IsAnimatedGifSrc(std::string_view src) {
  std::string t = support::unicode::ToLower(support::unicode::TrimSpace(src));
  if (t.empty()) return false;
  if (t.starts_with("data:image/gif")) return true;
  static const RE2 gif_address(R"((?i)\.gif(?:$|[?#]))");
  return RE2::PartialMatch(t, gif_address);
}

bool RichHTMLLooksTabular(std::string_view html) {
  if (html.empty()) return false;
  return RE2::PartialMatch(html, TabularHTMLPattern());
}

bool IsSpreadsheetLikeSource(std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    std::string_view n = support::unicode::TrimSpace(name);
    if (n.empty()) continue;
    if (RE2::PartialMatch(n, SpreadsheetPathPattern()) ||
        RE2::PartialMatch(n, SpreadsheetNamePattern())) {
      return true;
    }
  }
  return false;
}

bool PreferRichImageFallback(std::string_view src, std::string_view text, std::string_view html,
                             std::string_view app, std::string_view app_path) {
  // Blank text settles it before the markup is looked at, so it needs no table.
  if (IsAnimatedGifSrc(src) || support::unicode::IsBlank(text)) return true;
  if (!RichHTMLLooksTabular(html)) return false;
  std::string_view names[] = {app, app_path};
  return IsSpreadsheetLikeSource(names);
}

bool RichDisplay(std::string_view text, std::optional<std::string_view> html,
                 std::string_view source_app, std::optional<std::string_view> source_app_path) {
  return PreferRichImageFallback("", text, html.value_or(""), source_app,
                                 source_app_path.value_or(""));
}

}  // namespace kavri::clipops

// Content kinds and list previews of captured text.
//
// Pure functions: no state, no failure, any thread. White space is the Unicode
// White_Space set and lower-casing the Unicode lower-case mapping; a byte that
// is not valid UTF-8 counts as one character and becomes U+FFFD wherever a
// text is rebuilt character by character (the visible-white-space form, a cut
// preview). The regular expressions are RE2's, compiled once on first use.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavri::clipops {

// Previews hold at most this many characters.
inline constexpr size_t kMaxPreviewRunes = 500;

inline constexpr std::string_view kImagePreviewMarker = "[Image Content]";
inline constexpr std::string_view kRichTextPreviewMarker = "[Rich Text Content]";

// Every CR LF pair, then every remaining CR, replaced by LF.
std::string NormalizeLineEndings(std::string_view s);

// "url", "code" or "text".
std::string DetectContentType(std::string_view s);

// The one-line list preview of an entry of the given content type.
std::string BuildEntryPreview(std::string_view content_type, std::string_view content,
                              std::optional<std::string_view> html);

// Tabs shown as "→" and spaces as "·"; every other character copied.
std::string VisibleWhitespacePreview(std::string_view s);

// The text with line ends normalised and a leading clipboard HTML header
// ("Version:", "StartHTML:", ... lines) removed.
std::string NormalizeClipboardPlainText(std::string_view s);

// The readable text of a rich-text capture: the text itself when it is plain,
// else the text of the HTML, else the text of an HTML-looking text.
std::string DeriveRichTextContent(std::string_view text, std::optional<std::string_view> html);

// Tags dropped, &nbsp; &amp; &lt; &gt; &quot; &#39; decoded, white space
// collapsed onto one line.
std::string ExtractPlainTextFromHTMLish(std::string_view s);

// Line ends normalised, then trimmed.
std::string SanitizeRichTextPlainText(std::string_view s);

}  // namespace kavri::clipops

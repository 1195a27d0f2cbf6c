// Whether the detail pane shows a rich-text entry as its image fallback (an
// animated GIF, a blank text, or a table copied from a spreadsheet program)
// rather than as text. Pure functions; any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace kavri::clipops {

// A GIF address: "data:image/gif..." or a path or URL ending in ".gif"
// (before any query or fragment), in any letter case.
bool IsAnimatedGifSrc(std::string_view src);

// Whether the HTML holds table markup.
bool RichHTMLLooksTabular(std::string_view html);

// Whether any of the names (an application name or program path) is a
// spreadsheet program's; names are tried in order.
bool IsSpreadsheetLikeSource(std::span<const std::string_view> names);

bool PreferRichImageFallback(std::string_view src, std::string_view text, std::string_view html,
                             std::string_view app, std::string_view app_path);

// The detail pane's decision for a "rich_text" entry: true shows its image
// fallback, false its text.
bool RichDisplay(std::string_view text, std::optional<std::string_view> html,
                 std::string_view source_app, std::optional<std::string_view> source_app_path);

}  // namespace kavri::clipops

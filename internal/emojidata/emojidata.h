// The emoji panel's catalogue: the embedded emoji document (groups of emojis
// in display order) and three names per emoji, in Simplified Chinese,
// Traditional Chinese and English, for the tooltips and the search.
//
// Everything is built once, at the first call of any function here, from
// tables that never change; a document that does not parse stops the program
// ("emojidata: " and the parser's message). The returned views and references
// live as long as the program.
//
// Threading: any thread (the first use is guarded).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::emojidata {

// One group of the document.
struct Group {
  std::string Name;                 // in Simplified Chinese; the heading's translation key
  std::vector<std::string> Emojis;  // in display order; may repeat an emoji of another group
};

// The groups of the embedded document, in display order.
const std::vector<Group>& Groups();

// The name index of a language code, matched without regard to case: "en"
// gives 2, "tw" and "zh-tw" give 1, anything else 0.
int LocaleIndex(std::string_view code);

// The emoji's name at the index (0 Simplified Chinese, 1 Traditional
// Chinese, 2 English; 3 or more reads 0); empty for an emoji without names.
std::string_view Name(std::string_view emoji, int index);

// The emoji's three names lower-cased, for the search; null for an emoji
// without names. Looking up allocates nothing.
const std::array<std::string, 3>* LowerNames(std::string_view emoji);

// The embedded document's bytes (UTF-8, CRLF line ends).
std::string_view Document();

}  // namespace kavri::emojidata

// The generated emoji tables (tables.cpp, written by tools/emojidata/generate.py):
// the embedded emoji document and the name of every distinct emoji in it.
#pragma once

#include <cstddef>
#include <string_view>

namespace kavri::emojidata::internal {

inline constexpr size_t kEmojiCount = 357;

// One emoji's names, in the order of the language indexes.
struct Names {
  std::string_view zh;  // Simplified Chinese
  std::string_view tw;  // Traditional Chinese
  std::string_view en;  // English, title-cased
};

// The emoji document (emoji.json), UTF-8 with CRLF line ends.
extern const std::string_view kDocument;
// The distinct emojis of the document in first-seen order, and their names
// at the same positions.
extern const std::string_view kEmojis[kEmojiCount];
extern const Names kNames[kEmojiCount];

}  // namespace kavri::emojidata::internal

// The embedded catalogue: the groups as the panel shows them, the names of
// every emoji, the document's form, and that every emoji is a fully-qualified
// emoji of Unicode's test file (Debian's unicode-data, which the set-up
// installs).
#include "internal/emojidata/emojidata.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "internal/emojidata/tables.h"
#include "support/utf.h"

namespace kavri::emojidata {
namespace {

TEST(EmojiData, TheGroupsInTheirOrderAndSizes) {
  const std::vector<Group>& groups = Groups();
  const std::pair<std::string, size_t> want[] = {
      {"常用", 32}, {"表情", 50}, {"人物", 39}, {"手势", 30}, {"动物", 40},
      {"美食", 41}, {"活动", 31}, {"旅行", 32}, {"物品", 38}, {"符号", 41},
  };
  ASSERT_EQ(groups.size(), std::size(want));
  size_t entries = 0;
  std::set<std::string> distinct;
  for (size_t i = 0; i < groups.size(); ++i) {
    SCOPED_TRACE(want[i].first);
    EXPECT_EQ(groups[i].Name, want[i].first);
    EXPECT_EQ(groups[i].Emojis.size(), want[i].second);
    entries += groups[i].Emojis.size();
    distinct.insert(groups[i].Emojis.begin(), groups[i].Emojis.end());
  }
  EXPECT_EQ(entries, 374u);
  EXPECT_EQ(distinct.size(), 357u);
  // The frequently used ones: sixteen come again later.
  std::set<std::string> later;
  for (size_t i = 1; i < groups.size(); ++i) {
    later.insert(groups[i].Emojis.begin(), groups[i].Emojis.end());
  }
  int again = 0;
  for (const std::string& e : groups[0].Emojis) again += later.contains(e) ? 1 : 0;
  EXPECT_EQ(again, 16);
  EXPECT_EQ(groups[0].Emojis[12], "😀");
}

TEST(EmojiData, EveryEmojiHasThreeNamesInTheTablesOrder) {
  std::set<std::string> seen;
  for (const Group& g : Groups()) {
    for (const std::string& e : g.Emojis) {
      if (!seen.insert(e).second) continue;
      SCOPED_TRACE(e);
      for (int i = 0; i < 3; ++i) EXPECT_FALSE(Name(e, i).empty()) << i;
      ASSERT_NE(LowerNames(e), nullptr);
    }
  }
  // The generated table lists the same emojis, first seen first.
  ASSERT_EQ(seen.size(), internal::kEmojiCount);
  EXPECT_EQ(internal::kEmojis[0], Groups()[0].Emojis[0]);
  for (std::string_view e : internal::kEmojis) EXPECT_TRUE(seen.contains(std::string(e))) << e;

  EXPECT_EQ(Name("😀", 0), "嘿嘿");
  EXPECT_EQ(Name("😀", 1), "笑臉");
  EXPECT_EQ(Name("😀", 2), "Grinning Face");
  EXPECT_EQ(Name("😀", 3), Name("😀", 0)) << "past the last index reads the first";
  EXPECT_EQ(Name("🐱", 2), "Cat Face");
  EXPECT_EQ((*LowerNames("🐱"))[2], "cat face");
  // A sequence keeps its variation selector and joiners as the document has
  // them; its names were found without the selector.
  EXPECT_EQ(Name("❤️", 2), "Red Heart");
  EXPECT_EQ(Name("❤️‍🔥", 2), "Heart On Fire");
  EXPECT_EQ(Name("👨‍👩‍👧", 2), "Family: Man, Woman, Girl");
  // Unknown emojis, and an emoji written without its selector, have none.
  EXPECT_EQ(Name("🦖", 0), "");
  EXPECT_EQ(Name("❤", 2), "");
  EXPECT_EQ(Name("", 0), "");
  EXPECT_EQ(LowerNames("🦖"), nullptr);
}

TEST(EmojiData, LocaleIndex) {
  const std::pair<const char*, int> cases[] = {
      {"en", 2}, {"EN", 2}, {"tw", 1}, {"zh-tw", 1}, {"zh-TW", 1},
      {"zh", 0}, {"fr", 0}, {"", 0},   {"en-us", 0}, {"TW", 1},
  };
  for (const auto& [code, want] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(LocaleIndex(code), want);
  }
}

TEST(EmojiData, TheDocumentIsVersionOneWithCRLFLineEnds) {
  const std::string_view doc = Document();
  ASSERT_TRUE(doc.starts_with("{\"version\":1,\"groups\":["));
  ASSERT_TRUE(doc.ends_with("]}\r\n"));
  size_t lines = 0;
  for (size_t at = 0; (at = doc.find('\n', at)) != std::string_view::npos; ++at, ++lines) {
    ASSERT_GT(at, 0u);
    EXPECT_EQ(doc[at - 1], '\r') << "line " << lines + 1;
  }
  EXPECT_EQ(lines, 12u) << "the opening, one line a group, the close";
  EXPECT_TRUE(support::ValidUTF8(doc));
}

// The statuses of emoji-test.txt, keyed by the emoji's text.
std::map<std::string, std::string> emojiTestStatuses(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::map<std::string, std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    const size_t semi = line.find(';');
    if (semi == std::string::npos) continue;
    std::istringstream points(line.substr(0, semi));
    std::string text;
    for (std::string hex; points >> hex;) {
      support::AppendRune(text, static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    }
    std::string status = line.substr(semi + 1);
    status.erase(0, status.find_first_not_of(' '));
    status.erase(status.find_last_not_of(" \r") + 1);
    out[text] = status;
  }
  return out;
}

TEST(EmojiData, EveryEntryIsFullyQualifiedInUnicodesTestFile) {
#ifdef _WIN32
  const std::string path = "Z:/usr/share/unicode/emoji/emoji-test.txt";
#else
  const std::string path = "/usr/share/unicode/emoji/emoji-test.txt";
#endif
  const auto statuses = emojiTestStatuses(path);
  // The set-up installs unicode-data (scripts/debian-packages.txt).
  ASSERT_FALSE(statuses.empty()) << path << " is missing (Debian's unicode-data)";
  for (const Group& g : Groups()) {
    for (const std::string& e : g.Emojis) {
      const auto it = statuses.find(e);
      EXPECT_TRUE(it != statuses.end() && it->second == "fully-qualified") << g.Name << ": " << e;
    }
  }
}

}  // namespace
}  // namespace kavri::emojidata

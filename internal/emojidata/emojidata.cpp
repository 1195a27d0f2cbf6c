/*
 * Parses the embedded emoji document and joins the generated emoji and name tables into one hash
 * map, both kept in a function-local static that data() builds on first use. Groups, Name and
 * LowerNames go through data(), so whichever runs first pays for the build. LocaleIndex and
 * Document touch none of that state. The index LocaleIndex returns selects the text in Name and
 * the position in the LowerNames array.
 */
#include "internal/emojidata/emojidata.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "internal/emojidata/tables.h"
#include "support/errors.h"
#include "support/json/json.h"
#include "support/unicode/unicode.h"

namespace kavri::emojidata {

namespace json = support::json;

// The group reader, found by the vector reader through the group's namespace.
support::Status Read(json::Value& v, Group& g);
support::Status Read(json::Value& v, Group& g) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    if (json::KeyIs(key, "name")) return json::Read(value, g.Name);
    if (json::KeyIs(key, "emojis")) return json::Read(value, g.Emojis);
    // A key other than these two is no error; its value is simply not read here.
    return support::Ok();
  });
}

namespace {

// The parsed document (version 1).
struct emojiFile {
  int64_t Version = 0;
  std::vector<Group> Groups;
};

support::Status Read(json::Value& v, emojiFile& f) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    if (json::KeyIs(key, "version")) return json::Read(value, f.Version);
    if (json::KeyIs(key, "groups")) return json::Read(value, f.Groups);
    return support::Ok();
  });
}

struct entry {
  const internal::Names* names;
  std::array<std::string, 3> lower;
};

struct catalogue {
  emojiFile file;
  // Keyed by views of the generated tables, which live as long as the
  // program.
  std::unordered_map<std::string_view, entry> names;
};

const catalogue& data() {
  static const catalogue c = [] {
    catalogue out;
    if (auto st = json::Unmarshal(internal::kDocument, out.file); !st) {
      std::fprintf(stderr, "emojidata: %s\n", st.error().Message().c_str());
      std::abort();
    }
    out.names.reserve(internal::kEmojiCount);
    for (size_t i = 0; i < internal::kEmojiCount; ++i) {
      const internal::Names& n = internal::kNames[i];
      // emplace would keep the first entry if an emoji came twice. The lower-cased names stand in
      // index order: 0 zh, 1 tw, 2 en.
      out.names.emplace(internal::kEmojis[i],
                        entry{&n,
                              {support::unicode::ToLower(n.zh), support::unicode::ToLower(n.tw),
                               support::unicode::ToLower(n.en)}});
    }
    return out;
  }();
  return c;
}

}  // namespace

const std::vector<Group>& Groups() { return data().file.Groups; }

// These indexes differ from the ones inside i18n.cpp, where en is 1 and tw is 2.
int LocaleIndex(std::string_view code) {
  using support::unicode::EqualFold;
  if (EqualFold(code, "en")) return 2;
  if (EqualFold(code, "tw") || EqualFold(code, "zh-tw")) return 1;
  return 0;
}

std::string_view Name(std::string_view emoji, int index) {
  const auto& names = data().names;
  const auto it = names.find(emoji);
  if (it == names.end()) return {};
  const internal::Names& n = *it->second.names;
  switch (index) {
    case 1:
      return n.tw;
    case 2:
      return n.en;
    // Catches negative indexes as well as 0 and those past 2.
    default:
      return n.zh;
  }
}

const std::array<std::string, 3>* LowerNames(std::string_view emoji) {
  const auto& names = data().names;
  const auto it = names.find(emoji);
  // The pointer stays valid because the map is const once built.
  return it == names.end() ? nullptr : &it->second.lower;
}

std::string_view Document() { return internal::kDocument; }

}  // namespace kavri::emojidata

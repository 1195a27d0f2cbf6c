#include "internal/uiapp/emoji.h"

#include <array>
#include <span>
#include <string>
#include <unordered_map>

#include "internal/emojidata/emojidata.h"
#include "internal/i18n/i18n.h"
#include "nodra/ui/ui.h"
#include "support/unicode/unicode.h"

namespace kavri::uiapp {

namespace ui = nodra::ui;
using nodra::base::Align;
using nodra::base::Ctx;

namespace {

// The translation keys of the groups' headings, by group name.
const std::unordered_map<std::string_view, std::string_view>& headingKeys() {
  static const std::unordered_map<std::string_view, std::string_view> keys = {
      {"常用", "emoji_group_frequent"}, {"表情", "emoji_group_smileys"},
      {"人物", "emoji_group_people"},   {"手势", "emoji_group_gestures"},
      {"动物", "emoji_group_animals"},  {"美食", "emoji_group_food"},
      {"活动", "emoji_group_activities"}, {"旅行", "emoji_group_travel"},
      {"物品", "emoji_group_objects"},  {"符号", "emoji_group_symbols"},
  };
  return keys;
}

const std::string kTabs[] = {"emoji", "favorites"};

std::string_view tabLabel(const std::string& tab) {
  return i18n::T(tab == "favorites" ? "emoji_favorites" : "emoji_tab");
}

}  // namespace

void EmojiPanelModel::Page(Ctx& ctx) {
  ui::Column(ctx).Fill().Pad(16).Gap(10).Children([&] {
    ui::Row(ctx).FillWidth().Gap(8).Items(Align::kCenter).Children([&] {
      ui::Choice(ctx, &Tab, std::span<const std::string>(kTabs), tabLabel);
      ui::TextField(ctx, &Query, "", i18n::T("search")).Grow(1);
    });
    if (Tab == "favorites") {
      favoritesPage(ctx);
    } else {
      emojiPage(ctx);
    }
  });
}

void EmojiPanelModel::emojiPage(Ctx& ctx) {
  const int language = emojidata::LocaleIndex(i18n::Current());
  // Kept in the model: a warm pass reuses its buffer.
  query_.clear();
  const std::string_view trimmed = support::unicode::TrimSpace(Query);
  if (!trimmed.empty()) query_ = support::unicode::ToLower(trimmed);
  const auto& keys = headingKeys();
  ui::Scroll(ctx).FillWidth().Grow(1).Children([&] {
    for (const emojidata::Group& g : emojidata::Groups()) {
      bool any = query_.empty();
      for (size_t i = 0; !any && i < g.Emojis.size(); ++i) {
        any = emojiMatches(g.Emojis[i], query_, language);
      }
      if (!any) continue;
      const auto key = keys.find(g.Name);
      ui::Text(ctx, key != keys.end() ? i18n::T(key->second) : std::string_view(g.Name))
          .Muted()
          .FontSize(12);
      ui::Grid(ctx, 44).FillWidth().Gap(4).Children([&] {
        for (const std::string& e : g.Emojis) {
          if (query_.empty() || emojiMatches(e, query_, language)) emojiButton(ctx, e, language);
        }
      });
    }
  });
}

void EmojiPanelModel::emojiButton(Ctx& ctx, std::string_view emoji, int language) {
  if (ui::Button(ctx, emoji).Ghost().Tooltip(emojidata::Name(emoji, language)).Clicked()) {
    insert(emoji);
  }
}

bool EmojiPanelModel::emojiMatches(std::string_view emoji, std::string_view query, int) {
  if (emoji.find(query) != std::string_view::npos) return true;
  const std::array<std::string, 3>* names = emojidata::LowerNames(emoji);
  if (names == nullptr) return false;
  for (const std::string& n : *names) {
    if (n.find(query) != std::string::npos) return true;
  }
  return false;
}

void EmojiPanelModel::insert(std::string_view emoji) {
  if (Paste) (void)Paste(emoji);
  if (OnChange) OnChange();
}

}  // namespace kavri::uiapp

/*
 * Draws the tag list and applies at most one user action per pass. Page declares the rows from
 * Tags while clicks only record an action and a row, then carries the action out after the last
 * row. Create, delete and an effective rename end with a reload followed by the change callback,
 * so the callback finds Tags already read again. Starting a rename touches only the model's own
 * fields.
 */
#include "internal/uiapp/tags.h"

#include <algorithm>
#include <string>

#include "internal/i18n/i18n.h"
#include "nodra/base/color.h"
#include "nodra/base/page.h"
#include "nodra/ui/ui.h"
#include "support/unicode/unicode.h"

namespace kavri::uiapp {

namespace ui = nodra::ui;
using nodra::base::Align;
using nodra::base::Ctx;

// Counts of 2 for "c", 5 for "b" and 5 for "a" come out as a, b, c. Success replaces the vector,
// so references and views into the old rows end here.
void TagManagerModel::reload() {
  if (!Store) return;
  auto tags = Store->TagInfo();
  if (!tags) return;  // the previous list stays on screen
  std::ranges::sort(*tags, [](const store::TagInfo& a, const store::TagInfo& b) {
    if (a.Count != b.Count) return a.Count > b.Count;
    return a.Name < b.Name;  // std::string compares bytes as unsigned char
  });
  Tags = *std::move(tags);
}

void TagManagerModel::changed() {
  if (OnChange) OnChange();
}

nodra::gfx::Color TagManagerModel::parseColor(std::string_view text) {
  return nodra::base::ParseColorHex(text, /*alpha=*/false).first;
}

void TagManagerModel::commitRename(std::string_view old_name) {
  const std::string to(support::unicode::TrimSpace(RenameTo));
  const std::string from(old_name);  // old_name may view Renaming or a row of Tags
  Renaming.clear();
  RenameTo.clear();
  // The rename mode has already ended by now. Typing " work " for the tag "work" trims to the same
  // name and stops here, without a store call or a callback.
  if (to.empty() || to == from) return;
  if (Store) {
    if (auto s = Store->RenameTag(from, to); !s && Notify) {
      Notify(i18n::T("app_name"), s.error().Message());
    }
  }
  // Reached after a failed rename too, so the list shows what the store holds.
  reload();
  changed();
}

void TagManagerModel::Page(Ctx& ctx) {
  // What a click of this pass asks for, done once the rows are declared
  // (the rows view Tags, which the store steps replace).
  enum class action { kNone, kCreate, kRename, kEdit, kDelete };
  action a = action::kNone;
  size_t row = 0;

  ui::Column(ctx).Fill().Pad(24).Gap(12).Children([&] {
    ui::Text(ctx, i18n::T("tag_manager")).FontSize(18).Bold();
    ui::Row(ctx).FillWidth().Gap(8).Children([&] {
      ui::TextField(ctx, &NewName, "", i18n::T("add_tag")).Grow(1);
      if (ui::Button(ctx, i18n::T("confirm")).Clicked()) a = action::kCreate;
    });
    ui::Scroll(ctx).FillWidth().Grow(1).Children([&] {
      if (Tags.empty()) {
        ui::Text(ctx, i18n::T("no_items")).Muted();
        return;
      }
      for (size_t i = 0; i < Tags.size(); ++i) {
        const store::TagInfo& t = Tags[i];
        ctx.KeyInt(int64Key(static_cast<int64_t>(i)));
        ui::Row(ctx).FillWidth().Gap(8).Items(Align::kCenter).Children([&] {
          ui::ColorSwatch(ctx, false, t.Name, parseColor(t.Color)).Size(28, 28);
          ui::Text(ctx, t.Name).Grow(1);
          ui::Text(ctx, std::to_string(t.Count)).Muted();
          // The row is matched by name, not position, so rename mode follows the tag when a reload
          // reorders the list.
          if (!Renaming.empty() && Renaming == t.Name) {
            ui::TextField(ctx, &RenameTo, "", i18n::T("rename")).Grow(1);
            if (ui::Button(ctx, i18n::T("confirm")).Clicked()) a = action::kRename, row = i;
            // Leaves this row's lambda only; the row in rename mode gets no rename or delete
            // button.
            return;
          }
          if (ui::Button(ctx, i18n::T("rename")).Ghost().Clicked()) a = action::kEdit, row = i;
          if (ui::Button(ctx, i18n::T("delete")).Ghost().Destructive().Clicked()) {
            a = action::kDelete, row = i;
          }
        });
      }
    });
  });

  switch (a) {
    case action::kNone:
      return;
    case action::kCreate: {
      // The name is a view into NewName, so the field may be cleared only after CreateTag has used
      // it.
      const std::string_view name = support::unicode::TrimSpace(NewName);
      if (name.empty()) return;  // the field keeps its text
      if (Store) (void)Store->CreateTag(name);
      NewName.clear();
      break;
    }
    case action::kRename:
      // commitRename does its own reload and callback, hence the return instead of a break.
      commitRename(Tags[row].Name);
      return;
    case action::kEdit:
      Renaming = RenameTo = Tags[row].Name;
      return;
    case action::kDelete:
      if (Store) (void)Store->DeleteTagFromAll(Tags[row].Name);
      break;
  }
  reload();
  changed();
}

}  // namespace kavri::uiapp

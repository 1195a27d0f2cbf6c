// The history window's page: declared afresh on every pass from the model.
// It keeps nothing of its own; what survives a pass lives in the model (the
// list, splitter and detail states) and in the page runtime (focus, scroll,
// the popover of a hovered thumbnail).
//
// A pass allocates nothing once warm: texts go to the elements as views of
// the model's strings or of the localisation tables, the time label fits a
// short string, and syncSelection assigns into the kept Selected copy and
// tells OnSelectionChanged only when the selection moves.
#include "nodra/base/page.h"

#include <string_view>
#include <vector>

#include "internal/i18n/i18n.h"
#include "internal/thumbs/thumbs.h"
#include "internal/uiapp/icons.h"
#include "internal/uiapp/model.h"
#include "nodra/ui/ui.h"
#include "support/clock.h"

namespace kavri::uiapp {

namespace {

namespace ui = nodra::ui;
using nodra::base::Align;
using nodra::base::Box;
using nodra::base::Ctx;
using nodra::base::Look;
using nodra::gfx::Color;
using nodra::gfx::Theme;

// The split view's list side until the splitter is moved, and the least
// sizes of its two sides.
constexpr float kListSide = 420;
constexpr float kListSideMin = 280;
constexpr float kDetailSideMin = 240;
// The lead thumbnail in a row and in its popover; the popover is wider than
// the picture by its padding.
constexpr int kLeadSide = 56;
constexpr int kLeadPopoverSide = 360;
constexpr float kLeadPopoverPad = 24;
constexpr float kActionSide = 26;
constexpr float kActionIcon = 18;
constexpr std::string_view kImagePlaceholder = "[Image Content]";

// The text of a row's preview line.
std::string_view previewText(const store::Entry& e) {
  // As views: a view's == tests the sizes first, a string's against a
  // literal compares the bytes whatever their sizes.
  if (std::string_view(e.ContentType) == "image" && e.Preview == kImagePlaceholder) {
    return imageLabel(e);
  }
  if (!e.Preview.empty()) return e.Preview;
  if (e.ContentType.empty()) return {};
  return MainModel::TypeLabel(e.ContentType);
}

// A bitmap's size fitted within side pixels, never enlarged.
std::pair<float, float> fitted(const nodra::gfx::Bitmap& b, int side) {
  const auto [w, h] = thumbs::FitWithin(b.Width, b.Height, side);
  return {static_cast<float>(w), static_cast<float>(h)};
}

// What a row's action strip asked for in this pass.
enum class RowAction { kNone, kCopy, kPin, kDelete };

}  // namespace

std::string_view imageLabel(const store::Entry& e) {
  const std::string_view content = e.Content;
  const size_t cut = content.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? content : content.substr(cut + 1);
  return name.empty() ? i18n::T("type_image") : name;
}

bool iconAction(Ctx& ctx, const nodra::gfx::Icon& icon, Color normal, Color hover,
                std::string_view label) {
  const nodra::gfx::ID id = ui::ID(ctx);
  // A container's plain region is recorded as a button: Hit gives the
  // action its role without the options HitWith would read each pass. The
  // icon stands in the middle of the square, its padding all around (the
  // strip of actions keeps its width, so the square never shrinks).
  const Box action = ui::Column(ctx)
                         .Size(kActionSide, kActionSide)
                         .Pad((kActionSide - kActionIcon) / 2)
                         .Hit(id, label)
                         .Tooltip(label);
  const bool clicked = action.Clicked();
  action.Children([&] {
    ui::Icon(ctx, icon)
        .Size(kActionIcon, kActionIcon)
        .Color(clicked ? hover : normal)
        .Hover(Look{}.Color(hover))
        .Follow(action);
  });
  return clicked;
}

void MainModel::handleSubmitted() {
  const auto [row, submitted] = List.Submitted();
  if (submitted) activate(row);
}

void MainModel::syncSelection() {
  if (!SplitView || (Settings && !Settings->ArrowKeySelection)) return;
  const int selected = List.Selected();
  if (selected < 0) return;
  if (selected >= static_cast<int>(Entries.size())) {
    Detail.Selected.reset();
    return;
  }
  const store::Entry& e = Entries[static_cast<size_t>(selected)];
  // The receiver hears of a move to another entry (or of the entry back with
  // other content), not of every pass: the shell's selection watch builds a
  // path and a change function per call, so telling it each pass allocated
  // while a row was selected.
  const bool moved =
      !Detail.Selected || Detail.Selected->ID != e.ID || Detail.Selected->Content != e.Content;
  // Assigning into the kept copy reuses its strings' storage.
  if (Detail.Selected) {
    *Detail.Selected = e;
  } else {
    Detail.Selected = e;
  }
  if (moved && OnSelectionChanged) OnSelectionChanged(*Detail.Selected);
  if (e.ID != Detail.noteID) {
    Detail.NoteDraft = e.Note;
    Detail.TagInput.clear();
    Detail.noteID = e.ID;
  }
}

void MainModel::row(const nodra::base::ListRow& r) {
  if (r.Index < 0 || r.Index >= static_cast<int>(Entries.size())) return;
  const store::Entry& e = Entries[static_cast<size_t>(r.Index)];
  Ctx& ctx = *r.Ctx;
  const Theme& theme = ctx.Theme();
  const std::string_view preview = previewText(e);

  r.Box.Hover(Look{}.Background(theme.Hover));
  if (r.Current()) r.Box.Background(theme.Selection);
  r.Box.Label(preview);

  // The list stacks what a row box holds (MainModel::Page): the row's
  // content and actions, then the divider under them.
  RowAction asked = RowAction::kNone;
  ui::Row(ctx).FillWidth().Pad(8).PadX(14).Gap(10).Items(Align::kCenter).Children([&] {
    ui::Column(ctx).Grow(1).Gap(2).Children([&] {
      ui::Row(ctx).FillWidth().Gap(8).Items(Align::kCenter).Children([&] {
        const std::string_view source =
            e.SourceApp.empty() ? texts_.unknown : std::string_view(e.SourceApp);
        ui::Text(ctx, source).Muted().FontSize(11).Ellipsis().MaxWidth(150);
        ui::Text(ctx, typeLabel(e.ContentType)).Muted().FontSize(11);
        ui::Text(ctx, rowTime(e)).Muted().FontSize(11).Width(86);
      });
      const std::optional<nodra::gfx::Bitmap> lead = RowLead(e);
      if (!lead) {
        ui::Text(ctx, preview).FontSize(13).Ellipsis();
        return;
      }
      ui::Row(ctx).FillWidth().Gap(10).Items(Align::kCenter).Children([&] {
        const nodra::gfx::ID id = ui::ID(ctx);
        const auto [w, h] = fitted(*lead, kLeadSide);
        const Box thumb = ui::Column(ctx).Shrink(0).Hit(id, preview);
        thumb.Children([&] { ui::Image(ctx, *lead).Size(w, h); });
        if (thumb.Clicked()) {
          List.Select(r.Index);
          syncSelection();
        }
        nodra::gfx::Canvas* canvas = ctx.Canvas();
        bool* open = ctx.page->stateIn<bool>(id.scope, "lead");
        *open = canvas != nullptr && canvas->Hovered() == id;
        if (*open) {
          const auto [pw, ph] = fitted(*lead, kLeadPopoverSide);
          nodra::base::PopoverSpec asked;
          asked.Side = 1;  // above
          asked.Align = Align::kCenter;
          asked.Width = pw + kLeadPopoverPad;
          asked.Instant = true;
          asked.NoDismiss = true;
          ui::Popover(
              ctx, thumb, open, [&] { ui::Image(ctx, *lead).Size(pw, ph); }, asked);
        }
        ui::Text(ctx, preview).FontSize(13).Ellipsis().Grow(1);
      });
    });

    ui::Row(ctx).Gap(2).Items(Align::kCenter).Shrink(0).Children([&] {
      const Color muted = theme.MutedForeground;
      if (iconAction(ctx, CopyIcon(), muted, theme.Foreground, texts_.copy)) {
        asked = RowAction::kCopy;
      }
      const bool pinned = e.IsPinned;
      const Color pin = pinned ? theme.WarningColor() : muted;
      const Color pinHover = pinned ? theme.WarningColor() : theme.Foreground;
      if (iconAction(ctx, PinIcon(), pin, pinHover, pinned ? texts_.unpin : texts_.pin)) {
        asked = RowAction::kPin;
      }
      if (iconAction(ctx, DeleteIcon(), muted, theme.Danger, texts_.remove)) {
        asked = RowAction::kDelete;
      }
    });
  });
  if (r.Index + 1 < static_cast<int>(Entries.size())) ui::Divider(ctx).FillWidth();

  if (TagMenu || OpenNote) {
    ui::ContextMenu(ctx, r.Box, [&](nodra::base::MenuItems& menu) {
      if (OpenNote && menu.Item(texts_.editNote).Clicked()) {
        ctx.After([open = OpenNote, entry = e] { open(entry); });
      }
      if (TagMenu) TagMenu(menu, e);
    });
  }

  // The actions reload the list, which replaces the entry e refers to: they
  // act on a copy, after the row is declared.
  if (asked == RowAction::kNone) return;
  const store::Entry entry = e;
  switch (asked) {
    case RowAction::kCopy:
      (void)CopyWithNotice(entry);
      break;
    case RowAction::kPin:
      TogglePin(entry);
      break;
    case RowAction::kDelete:
      DeleteEntry(entry);
      break;
    case RowAction::kNone:
      break;
  }
  if (OnChange) OnChange();
}

void MainModel::Page(Ctx& ctx) {
  // A page the debounce settled in a replay of the last pass comes first.
  takeSettledPage();
  if (typeDirty) {
    typeDirty = false;
    Refresh();
  }
  // A pending edit that has not settled yet asks for its frame when the
  // list is painted (settleInPaint).
  if (searchChangedAt != 0 && SearchSettled()) Refresh();
  handleSubmitted();
  syncSelection();
  const Theme& theme = ctx.Theme();
  passDay_.Take(now());
  takeTexts();

  ui::Column(ctx).Fill().Pad(8).Gap(8).Children([&] {
    ui::Row(ctx).FillWidth().Gap(8).Items(Align::kCenter).Children([&] {
      const std::string_view placeholder = texts_.placeholder;
      const Box field = ui::TextField(ctx, &Search, placeholder, placeholder).Grow(1);
      if (!searchFocused) {
        field.AutoFocus();
        searchFocused = true;
      }
      // The edit of this pass comes after the pending check above; the
      // list's paint asks for the frame that settles it. A search typed on
      // past its last match needs no store, and so no debounce: its list is
      // shown by this pass.
      if (field.Changed() && !ApplyKnownSearch()) TouchSearch();
      if (!Search.empty() && iconAction(ctx, ClearIcon(), theme.MutedForeground, theme.Foreground,
                                        texts_.clearSearch)) {
        ApplySearch("");
      }
      if (ui::Button(ctx, texts_.settings).Ghost().Clicked() && OpenSettings) {
        ctx.After([open = OpenSettings] { open(); });
      }
    });

    ui::Row(ctx).FillWidth().Gap(4).Items(Align::kCenter).Children([&] {
      const std::vector<std::string>& choices = TypeChoices();
      for (size_t i = 0; i < choices.size(); ++i) {
        const std::string& value = choices[i];
        const Box chip =
            ui::Button(ctx, i < texts_.types.size() ? texts_.types[i] : TypeLabel(value));
        if (value == Type) {
          chip.Outline();
        } else {
          chip.Ghost();
        }
        if (chip.Clicked() && value != Type) {
          Type = value;
          typeDirty = true;
        }
      }
    });

    const bool split = SplitView && WindowWide && !Entries.empty();
    ui::Row(ctx).FillWidth().Grow(1).Children([&] {
      const Box side = ui::Column(ctx).FillHeight();
      if (split) {
        // An unset splitter starts the list side at kListSide; left at 0, the
        // splitter's first layout would pull it to its minimum instead.
        if (Split.Pos <= 0) Split.Pos = kListSide;
        side.Width(Split.Pos);
      } else {
        side.Grow(1);
      }
      side.Children([&] {
        // A row's box holds its content and its divider one above the
        // other: no column of its own inside.
        List.StackedRows = true;
        const Box list = ui::List(ctx, &List, static_cast<int>(Entries.size()),
                                  [this](const nodra::base::ListRow& r) { row(r); })
                             .FillWidth()
                             .Grow(1)
                             .AlwaysScrollbars()
                             .Label(texts_.search);
        // While an edit is pending, the list's paint (a replay of this
        // pass's paint too) asks for the frame that settles it, and settles
        // it in a replay (settleInPaint). The field is declared above: an
        // edit of this pass is pending here. The hook over the rows is the
        // list's spare one (it draws over them only to reorder).
        if (searchChangedAt != 0) {
          list.DrawOver([this, page = ctx.page](nodra::base::DrawContext* dc) {
            if (dc != nullptr) settleInPaint(*page, dc->Canvas);
          });
        }
        if (Entries.empty()) {
          ui::Column(ctx).Fill().Items(Align::kCenter).Justify(Align::kCenter).Children([&] {
            ui::Text(ctx, texts_.noItems).FontSize(15).Muted();
          });
        }
      });
      if (split) {
        ui::Splitter(ctx, &Split)
            .Mins(kListSideMin, kDetailSideMin)
            .FillHeight()
            .Label(texts_.detailPane);
        ui::Column(ctx).Grow(1).FillHeight().Children([&] { Detail.DetailPane(ctx); });
      }
    });

    if (Loaded < Total) {
      ui::Row(ctx).FillWidth().Justify(Align::kCenter).Children([&] {
        if (ui::Button(ctx, texts_.loadMore).Ghost().Clicked()) {
          LoadMore();
          if (OnChange) OnChange();
        }
      });
    }
  });
}

}  // namespace kavri::uiapp

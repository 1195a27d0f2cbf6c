/*
 * Declares the note editor's page and turns button clicks and routed keys into the same two calls,
 * confirm and cancel.
 */
#include "internal/uiapp/note.h"

#include "internal/i18n/i18n.h"
#include "internal/uiapp/notekeys.h"
#include "nodra/base/page.h"
#include "nodra/ui/ui.h"

namespace kavri::uiapp {

namespace ui = nodra::ui;
using nodra::base::Ctx;

void NoteModel::confirm() {
  if (OnSave) OnSave(Text);
  if (Close) Close();
}

void NoteModel::cancel() {
  if (Close) Close();
}

void NoteModel::Page(Ctx& ctx) {
  // Clicks are only noted while the column is built; the callbacks, which may close the window,
  // run after it.
  bool save = false, drop = false;
  ui::Column(ctx).Fill().Pad(24).Gap(12).Children([&] {
    ui::Text(ctx, i18n::T("edit_note")).FontSize(16).Bold();
    const nodra::base::Box area =
        ui::TextArea(ctx, &Text, "", i18n::T("note_placeholder")).FillWidth().Grow(1);
    // RouteNoteKeys drops kNone before calling this, so a key other than kSave is kCancel.
    RouteNoteKeys(ctx, area, [this](NoteKey k) { k == NoteKey::kSave ? confirm() : cancel(); });
    ui::Row(ctx).Gap(8).Children([&] {
      save = ui::Button(ctx, i18n::T("confirm")).Clicked();
      drop = ui::Button(ctx, i18n::T("cancel")).Ghost().Clicked();
    });
  });
  if (save) confirm();
  if (drop) cancel();
}

}  // namespace kavri::uiapp

/*
 * Draws the selected entry in immediate mode: each pass declares the controls afresh and asks each
 * button or badge whether it was clicked. DetailPane declares header, content, tags and note in
 * turn; a click is only recorded in pending_, and act carries it out after the declaring is over.
 * Whatever needs a file or a rich-text decision comes from shownFor, which keeps the results for a
 * single entry in shown_ between passes. The note editor's keys bypass pending_ and call saveNote
 * or cancelNote directly.
 */
#include "internal/uiapp/detail.h"

#include <algorithm>
#include <string>
#include <utility>

#include "internal/clipops/richpreview.h"
#include "internal/i18n/i18n.h"
#include "internal/thumbs/thumbs.h"
#include "internal/uiapp/model.h"
#include "internal/uiapp/notekeys.h"
#include "nodra/app/files.h"
#include "nodra/base/page.h"
#include "nodra/ui/ui.h"
#include "support/fs/fs.h"
#include "support/unicode/unicode.h"

namespace kavri::uiapp {

namespace ui = nodra::ui;
using nodra::base::Align;
using nodra::base::Box;
using nodra::base::Ctx;

namespace {

// Without a newline, find gives npos and substr returns the whole content. The view points into
// the caller's string.
std::string_view firstLine(std::string_view content) {
  return content.substr(0, content.find('\n'));
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each character counts
// once, by its first byte: 102,399 bytes of 3-byte characters give 34,133.
size_t characters(std::string_view s) {
  return static_cast<size_t>(std::ranges::count_if(
      s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The thumbnail of the image file at path, or none; a path of another host
// is never opened.
std::optional<nodra::gfx::Bitmap> localThumbnail(std::string_view path) {
  if (path.empty() || support::fs::IsNetworkPath(path)) return std::nullopt;
  auto made = thumbs::Thumbnail(path, kDetailThumbnailSide);
  if (!made) return std::nullopt;
  return *std::move(made);
}

Box image(Ctx& ctx, const nodra::gfx::Bitmap& b) {
  return ui::Image(ctx, b).Size(static_cast<float>(b.Width), static_cast<float>(b.Height));
}

}  // namespace

std::optional<nodra::gfx::Bitmap> thumbnailFor(const store::Entry& e) {
  if (e.Content.empty() || e.Content.starts_with("data:")) return std::nullopt;
  return localThumbnail(e.Content);
}

bool tagChip(Ctx& ctx, std::string_view tag) {
  const nodra::gfx::ID id = ui::ID(ctx);
  return ui::Badge(ctx, tag).FontSize(11).Hit(id, tag).Clicked();
}

const DetailModel::shown& DetailModel::shownFor(const store::Entry& e) {
  shown& s = shown_;
  // The identifier alone is not enough: a reload can bring the same entry back with other content.
  if (s.made && s.id == e.ID && s.type == e.ContentType && s.content == e.Content &&
      s.html == e.HTMLContent) {
    return s;
  }
  // Set before any file is read, so a failed read is kept too and a missing file is not tried
  // again on every pass.
  s.made = true;
  s.id = e.ID;
  s.type = e.ContentType;
  s.content = e.Content;
  s.html = e.HTMLContent;
  s.previewOK = false;
  s.preview = {};
  s.truncatedLine.clear();
  s.picture.reset();
  s.richFallback = false;

  if (e.ContentType == "image") {
    s.picture = thumbnailFor(e);
  } else if (e.ContentType == "file" || e.ContentType == "video") {
    // A file entry may list several paths, one a line; only the first is previewed.
    const std::string_view path = firstLine(e.Content);
    if (!path.empty() && !support::fs::IsNetworkPath(path) && readPreview) {
      if (auto p = readPreview(path)) {
        s.previewOK = true;
        s.preview = *std::move(p);
        if (s.preview.Truncated) {
          s.truncatedLine = i18n::T("detail_truncated");
          // A translation without {n} is shown as it stands. The number counts characters of the
          // kept text, not its bytes.
          if (const size_t at = s.truncatedLine.find("{n}"); at != std::string::npos) {
            s.truncatedLine.replace(at, 3, std::to_string(characters(s.preview.Text)));
          }
        }
      }
    }
  } else if (e.ContentType == "rich_text") {
    s.richFallback = clipops::RichDisplay(e.Content, e.HTMLContent, e.SourceApp, e.SourceAppPath);
    const std::string_view path = support::unicode::TrimSpace(e.Content);
    if (s.richFallback && !path.empty() && !support::fs::IsNetworkPath(path)) {
      // The text may be the path of an image file; when no thumbnail can be made of it, the file's
      // icon stands in.
      s.picture = localThumbnail(path);
      if (!s.picture) {
        if (auto icon = nodra::app::FileIcon(path, kDetailIconSize)) s.picture = *std::move(icon);
      }
    }
  }
  return s;
}

void DetailModel::InvalidateLead(int64_t id) {
  // Only marks the record as stale; the next shownFor makes it again. An identifier other than the
  // kept one changes nothing.
  if (shown_.id == id) shown_.made = false;
}

void DetailModel::saveNote() {
  if (Selected && SaveNote) SaveNote(*Selected, NoteDraft);
}

void DetailModel::cancelNote() {
  if (Selected) NoteDraft = Selected->Note;
}

void DetailModel::DetailPane(Ctx& ctx) {
  // What was kept of another entry goes once the selection moves: the
  // selection watch followed that entry's file only while it was selected,
  // so coming back to it must read the file anew.
  if (!Selected || Selected->ID != shown_.id) shown_.made = false;
  if (!Selected) {
    ui::Column(ctx).Fill().Items(Align::kCenter).Justify(Align::kCenter).Children([&] {
      ui::Text(ctx, i18n::T("detail_empty")).Muted();
    });
    return;
  }
  const store::Entry& e = *Selected;
  // At most one action is carried out per pass: a later click in the same pass replaces an earlier
  // one.
  pending_ = action::kNone;
  ui::Column(ctx).Fill().Pad(16).Gap(10).Children([&] {
    header(ctx, e);
    ui::Divider(ctx);
    contentPane(ctx, e);
    tagsRow(ctx, e);
    if (SaveNote) noteEditor(ctx);
  });
  // Must follow the declaring: a callback may reload the list and assign Selected, which e refers
  // to and whose tags tagsRow walks.
  act(ctx, e);
}

void DetailModel::header(Ctx& ctx, const store::Entry& e) {
  ui::Row(ctx).FillWidth().Gap(8).Items(Align::kCenter).Children([&] {
    ui::Text(ctx, MainModel::TypeLabel(e.ContentType)).Bold();
    day_.Take(now());
    ui::Text(ctx, MainModel::TimeLabelOn(e, day_)).Muted().Grow(1);
    // The callback is tested first, so an unset one leaves its button undeclared. That is why act
    // can call it without a check of its own.
    if (Copy && ui::Button(ctx, i18n::T("copy")).Clicked()) pending_ = action::kCopy;
    if (TogglePin && ui::Button(ctx, i18n::T(e.IsPinned ? "unpin" : "pin")).Ghost().Clicked()) {
      pending_ = action::kPin;
    }
    if (Delete && ui::Button(ctx, i18n::T("delete")).Destructive().Clicked()) {
      pending_ = action::kDelete;
    }
    if (Sticker && e.ContentType == "image" &&
        ui::Button(ctx, i18n::T("pin_sticker"))
            .Ghost()
            .Tooltip(i18n::T("pin_sticker_desc"))
            .Clicked()) {
      pending_ = action::kSticker;
    }
  });
}

void DetailModel::contentPane(Ctx& ctx, const store::Entry& e) {
  const std::string_view type = e.ContentType;
  if (type == "image") {
    const shown& s = shownFor(e);
    if (s.picture) {
      image(ctx, *s.picture);
    } else {
      ui::Text(ctx, "[Image Content]").Muted();
    }
    return;
  }
  if (type == "file" || type == "video") {
    const shown& s = shownFor(e);
    if (s.previewOK) {
      ui::Paragraph(ctx, s.preview.Text, kDetailMaxLines).FillWidth();
      if (s.preview.Truncated) ui::Text(ctx, s.truncatedLine).Muted();
    } else if (Open) {
      ui::Text(ctx, firstLine(e.Content)).Muted();
      if (ui::Button(ctx, i18n::T("open_file_location")).Ghost().Clicked()) {
        pending_ = action::kOpen;
      }
      // Nested under Open: without that callback this button is missing too, even when Reveal is
      // set.
      if (Reveal && ui::Button(ctx, i18n::T("reveal_in_folder")).Ghost().Clicked()) {
        pending_ = action::kReveal;
      }
    } else {
      // With no button to offer, the whole content is shown, further paths included, instead of
      // its first line.
      ui::Paragraph(ctx, e.Content, 0).Muted().FillWidth();
    }
    return;
  }
  // The type test comes first, so plain text never makes a kept record.
  if (type == "rich_text" && shownFor(e).richFallback) {
    richImageFallback(ctx, e);
    return;
  }
  ui::Paragraph(ctx, e.Content, kDetailMaxLines).FillWidth();
}

void DetailModel::richImageFallback(Ctx& ctx, const store::Entry& e) {
  const shown& s = shownFor(e);
  if (s.picture) {
    image(ctx, *s.picture);
  } else {
    ui::Text(ctx, i18n::T("type_rich_text")).Muted();
  }
}

void DetailModel::tagsRow(Ctx& ctx, const store::Entry& e) {
  ui::Row(ctx).FillWidth().Gap(6).Items(Align::kCenter).Children([&] {
    for (const std::string& tag : e.Tags) {
      // The chip is on the left of && so that badges are drawn even when SetTags is unset; they
      // just can't be dropped then.
      if (tagChip(ctx, tag) && SetTags) {
        pending_ = action::kDropTag;
        pendingTag_ = tag;
      }
    }
    if (SetTags) {
      ui::TextField(ctx, &TagInput, "", i18n::T("add_tag")).Grow(1);
      if (ui::Button(ctx, i18n::T("add_tag")).Ghost().Clicked()) pending_ = action::kAddTag;
    }
  });
}

void DetailModel::noteEditor(Ctx& ctx) {
  ui::Text(ctx, i18n::T("detail_note")).Muted();
  const Box area =
      ui::TextArea(ctx, &NoteDraft, "", i18n::T("note_placeholder")).FillWidth().Grow(1);
  RouteNoteKeys(ctx, area, [this](NoteKey k) { k == NoteKey::kSave ? saveNote() : cancelNote(); });
  if (ui::Button(ctx, i18n::T("confirm")).Clicked()) pending_ = action::kNote;
}

void DetailModel::act(Ctx& ctx, const store::Entry& e) {
  // Cleared before the callback runs, so one click acts once.
  const action a = std::exchange(pending_, action::kNone);
  switch (a) {
    case action::kNone:
      return;
    case action::kCopy:
      return Copy(e);
    case action::kPin:
      return TogglePin(e);
    case action::kDelete:
      return Delete(e);
    case action::kOpen:
      return Open(e);
    case action::kReveal:
      return Reveal(e);
    case action::kNote:
      return saveNote();
    case action::kSticker:
      // Copies the callback and the entry, because Selected may hold something else by the time
      // this runs.
      ctx.After([sticker = Sticker, entry = e] { sticker(entry); });
      return;
    case action::kDropTag:
      tags_.clear();
      for (const std::string& t : e.Tags) {
        // Drops every tag equal to the clicked one: work, Work, home, work without "work" leaves
        // Work, home. pendingTag_ points into the entry's tags, so the list is complete before
        // SetTags can replace them.
        if (t != pendingTag_) tags_.push_back(t);
      }
      return SetTags(e, tags_);
    case action::kAddTag: {
      const std::string_view tag = support::unicode::TrimSpace(TagInput);
      if (tag.empty()) return;  // a blank input stays as typed
      // The comparison is exact: " work " is trimmed and found beside "work", so nothing is
      // stored, while "Work" counts as a new tag. The field is emptied in both cases.
      if (std::ranges::find(e.Tags, tag) == e.Tags.end()) {
        tags_.assign(e.Tags.begin(), e.Tags.end());
        // Stores a copy, since tag is a view into TagInput, which is cleared below.
        tags_.emplace_back(tag);
        SetTags(e, tags_);
      }
      TagInput.clear();
      return;
    }
  }
}

}  // namespace kavri::uiapp

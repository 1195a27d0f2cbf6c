/*
 * Draws a select control onto a canvas: a trigger with its text and chevron and, when asked to be
 * open, a floating list of rows. BeginSelect paints the trigger and, for an open select, fills in
 * a menu surface that owns the list's geometry. The row and scroll-action calls then take height
 * from that surface in call order, top to bottom, and End closes it. The open_ flag gates those
 * later calls, so on a select whose list never began they return without touching the surface.
 * Drawing and hit regions are handled separately, which lets Bare drop the first and keep the
 * second.
 */
#include "nodra/components/select.h"

#include <algorithm>
#include <array>

#include "nodra/components/button.h"
#include "nodra/components/input.h"
#include "nodra/components/internal.h"
#include "nodra/components/marks.h"
#include "nodra/components/overlay.h"
#include "nodra/style/style.h"

namespace nodra::components {

namespace {

// A caller sizing the list has to add these up: the list keeps 4 free at the top and bottom, so
// three rows and two actions need 3 * 32 + 2 * 24 + 8 = 152.
constexpr float kSelectRowHeight = 32, kSelectActionHeight = 24;
constexpr float kSelectMinWidth = 144;
// The chevron's box at the trigger's right: 25 in from the edge, 16 wide.
constexpr float kChevronInset = 25, kChevronBox = 16;
// A glyph's box, and how far the text moves right for one.
constexpr float kGlyphBox = 16, kGlyphShift = 24;
constexpr uint8_t kSelectPresenceSlot = 1;

// Y grows downward, so the middle point at 15 is the tip below the two ends at 9.
constexpr std::array<gfx::PathCommand, 3> kChevronDownPath{{
    {gfx::PathCommandKind::kMove, {6, 9}},
    {gfx::PathCommandKind::kLine, {12, 15}},
    {gfx::PathCommandKind::kLine, {18, 9}},
}};
// The down chevron turned half round about (12, 12): each point (x, y) becomes (24 - x, 24 - y),
// so (6, 9) turns into (18, 15).
constexpr std::array<gfx::PathCommand, 3> kChevronUpPath{{
    {gfx::PathCommandKind::kMove, {18, 15}},
    {gfx::PathCommandKind::kLine, {12, 9}},
    {gfx::PathCommandKind::kLine, {6, 15}},
}};

// One default-valued object, built on the first call, serves each list, and the returned reference
// stays valid for the rest of the run.
const gfx::HitOptions& listboxOptions() {
  static const gfx::HitOptions none;
  return none;
}

}  // namespace

style::Size SelectGeometrySize(uint8_t size) {
  switch (size) {
    case 1:
      return style::Size::kSmall;
    case 2:
      return style::Size::kExtraSmall;
    default:
      return style::Size::kDefault;
  }
}

const gfx::Icon& SelectChevronDown() {
  static const gfx::Icon icon = detail::StrokedIcon(kChevronDownPath);
  return icon;
}
const gfx::Icon& SelectChevronUp() {
  static const gfx::Icon icon = detail::StrokedIcon(kChevronUpPath);
  return icon;
}

// ---- The look ----

base::SelectLook selectRecipe(const gfx::Theme& theme, gfx::State state, bool placeholder) {
  // The values go in by position (trigger look, text, chevron), so their order must follow the
  // order of the fields in SelectLook.
  base::SelectLook look{textEntryRecipe(theme, state),
                        placeholder ? theme.MutedForeground : theme.Foreground,
                        theme.MutedForeground};
  // Halves whichever text colour was picked above, so a disabled placeholder is both muted and at
  // half alpha. The trigger's own look got the same state through textEntryRecipe.
  if (state.Disabled) {
    look.Text = detail::HalfAlpha(look.Text);
    look.Chevron = detail::HalfAlpha(look.Chevron);
  }
  return look;
}

base::SelectLook SelectRecipe(const gfx::Theme& theme, gfx::State state, bool placeholder) {
  return selectRecipe(theme, state, placeholder);
}

bool paintSelectIcon(gfx::Canvas& canvas, const SelectGlyph& glyph, float x, float y, float width,
                     float height, gfx::Color colour, float fontSize) {
  if (glyph.Icon.ViewBox > 0 && HasIcon(glyph.Icon)) {
    const float size = std::min(width, height);
    // Centred only vertically: in a box 16 wide and 32 high at y 10, the square is 16 and starts
    // at y 18.
    canvas.DrawIcon(glyph.Icon, {x, y + (height - size) / 2, size, size}, colour);
    return true;
  }
  const gfx::Bitmap& image = glyph.Image;
  if (image.Width > 0 && image.Height > 0 && image.Pix != nullptr) {
    // The smaller ratio keeps the whole image inside the box: 2 by 1 pixels in a 16 by 32 box give
    // min(8, 32) = 8, so the image is drawn 16 by 8.
    const float scale = std::min(width / static_cast<float>(image.Width),
                                 height / static_cast<float>(image.Height));
    const float w = static_cast<float>(image.Width) * scale;
    const float h = static_cast<float>(image.Height) * scale;
    // A bitmap can pass the checks above and still be turned down by the canvas, for instance when
    // it has fewer bytes than its size needs. Comparing the image count tells whether it was
    // recorded; if not, the result is false and Text is not tried.
    const size_t before = canvas.Images().size();
    canvas.DrawBitmap(image, {x + (width - w) / 2, y + (height - h) / 2, w, h});
    return canvas.Images().size() > before;
  }
  if (!glyph.Text.empty()) {
    canvas.LabelCenter(glyph.Text, {x, y, width, height},
                       {.Size = fontSize, .Weight = 0.15f, .Color = colour});
    return true;
  }
  return false;
}

// ---- The trigger ----

void PaintSelectTrigger(gfx::Canvas* canvas, float x, float y, float width, float height,
                        const gfx::Theme& theme, const SelectOptions& options) {
  const style::TextBox geometry =
      style::SelectGeometry(SelectGeometrySize(options.Size), theme.Metrics);
  // The replacement must come before the check below, or a height of 0 or less would count as an
  // empty trigger.
  if (height <= 0) height = geometry.Height;
  if (canvas == nullptr || width <= 0 || height <= 0) return;
  paintSelectTrigger(*canvas, theme, options, {x, y, width, height}, geometry.FontSize);
}

Select BeginSelect(gfx::Canvas* canvas, float x, float y, float width, float height,
                   const gfx::Theme& theme, const SelectOptions& options) {
  // One named result, built from the options (not built empty and then
  // assigned), so that it is made in place.
  Select s(options);
  const style::TextBox geometry =
      style::SelectGeometry(SelectGeometrySize(options.Size), theme.Metrics);
  if (height <= 0) height = geometry.Height;
  // Returns with canvas_ null and open_ false, so AddItem, the scroll actions and End do nothing
  // on this select.
  if (canvas == nullptr || width <= 0 || height <= 0) return s;
  s.canvas_ = canvas;
  s.trigger_ = {x, y, width, height};
  s.fontSize_ = geometry.FontSize;
  paintSelectTrigger(*canvas, theme, s.options_, s.trigger_, s.fontSize_);
  // The list's rows read the theme after this call: only an open select
  // keeps a copy.
  if (options.Open) {
    // beginList dereferences the surface and reads its theme, so both must be in place first. The
    // surface stays even if beginList gives up on an empty height; open_, not surface_, tells
    // whether a list was begun.
    s.surface_.emplace();
    s.surface_->theme = theme;
    s.beginList();
  }
  return s;
}

void paintSelectTrigger(gfx::Canvas& canvas, const gfx::Theme& theme, const SelectOptions& o,
                        gfx::Rect r, float fontSize) {
  if (!o.Bare) {
    // Hover and focus are looked up only for an enabled trigger with an identity; otherwise those
    // flags keep their defaults and the trigger does not react.
    const bool interactive = !o.ID.IsZero() && !o.Disabled;
    const float font = o.FontSize > 0 ? o.FontSize : fontSize;
    gfx::Color foreground = theme.Foreground, chevron = theme.MutedForeground;
    if (!o.ContentOnly) {
      gfx::State state;
      if (interactive) {
        const gfx::State own = canvas.StateOf(o.ID);
        state.Hovered = own.Hovered || own.Pressed;
        state.Focused = own.FocusVisible;
      }
      state.Disabled = o.Disabled;
      state.Invalid = o.Invalid;
      const base::SelectLook look = selectRecipe(theme, state, o.Value.empty());
      paintTextEntryLook(canvas, look.Trigger, theme.Background.Alpha, r);
      foreground = look.Text;
      chevron = look.Chevron;
    }
    // Explicit colours are applied last, so they win over both the theme and the look, with or
    // without ContentOnly.
    if (o.HasForeground) foreground = o.Foreground;
    if (o.HasChevron) chevron = o.Chevron;

    if (!o.ChildContent) {
      const float inset = theme.Metrics.TextInsetX();
      float left = r.X + inset;
      // The text ends 6 before the chevron's box. With an inset of 12, a trigger 160 wide leaves
      // 160 - 12 - 25 - 6 = 117.
      float room = std::max(r.Width - inset - kChevronInset - 6, 0.0f);
      // Only X and Width of the content box are used; the text still takes the trigger's full
      // height.
      if (o.ContentRect.Width > 0) {
        left = o.ContentRect.X;
        room = o.ContentRect.Width;
      }
      // The label moves only when a glyph was really drawn, so a refused one leaves no gap. The
      // subtraction can make room negative (10 - 24 = -14), which is why it is clamped again
      // below.
      if (paintSelectIcon(canvas, o.Glyph, left, r.Y, kGlyphBox, r.Height, foreground, font)) {
        left += kGlyphShift;
        room -= kGlyphShift;
      }
      const std::string_view text = o.Value.empty() ? o.Placeholder : o.Value;
      canvas.LabelOrEllipsis(
          text, {.Size = font, .Weight = o.Weight > 0 ? o.Weight : 0, .Color = foreground},
          {left, r.Y, std::max(room, 0.0f), r.Height}, o.ID);
    }
    // paintChevronSized's square, drawn with what the last trigger's
    // chevron found: triggers of a page mostly share their height and tint.
    thread_local gfx::Canvas::KeptIcon kept;
    const float x = r.X + r.Width - kChevronInset;
    canvas.DrawIconKept(SelectChevronDown(),
                        {x + (kChevronBox - kChevronBox) / 2, r.Y + (r.Height - kChevronBox) / 2,
                         kChevronBox, kChevronBox},
                        chevron, kept);
  }
  // Outside the Bare check, so a bare trigger still gets its region. Value is passed as it is:
  // while the placeholder shows, the region reports an empty value.
  if (!o.ID.IsZero()) {
    gfx::HitBrief h{.Role = gfx::Role::kCombobox};
    h.Set(gfx::HitBrief::kDisabled, o.Disabled);
    h.Set(gfx::HitBrief::kExpanded, o.Open);
    h.Set(gfx::HitBrief::kInvalid, o.Invalid);
    canvas.HitWithBrief(o.ID, r, o.Label, h, o.Hint, o.Value);
  }
}

// ---- The list ----

void Select::beginList() {
  const SelectOptions& o = options_;
  const float width = std::max({o.ListBounds.Width, kSelectMinWidth, trigger_.Width});
  const float height = o.ListBounds.Height;
  // Leaves list_ zero and open_ false, so the select behaves as closed although Open was set.
  if (height <= 0) return;
  gfx::Canvas& canvas = *canvas_;
  const gfx::Theme& theme = surface_->theme;
  list_ = {o.ListBounds.X, o.ListBounds.Y, width, height};
  open_ = true;

  menuSurface& m = *surface_;
  m.canvas = canvas_;
  m.rect = list_;
  m.options.Layer = o.Layer;
  m.options.FocusScope = o.ListID;
  m.options.DismissID = o.DismissID;
  m.options.ID = o.ID;
  m.options.Bounds = o.Window;
  m.options.Scroll = o.MenuScroll;
  // Rows live between top and bottom: a list 152 high has 144 for them.
  m.top = list_.Y + 4;
  m.bottom = list_.Y + height - 4;
  m.view = std::max(height - 8, 0.0f);
  m.clip = o.Window;
  m.tabCloses = true;
  m.beginScroll();

  // Both pushes are undone in reverse order before this method returns, so the canvas is balanced
  // between the caller's row calls.
  m.pushOverlay();
  m.pushClip();
  if (!o.ListID.IsZero()) canvas.TrapFocus(o.ListID);
  if (!o.DismissID.IsZero()) canvas.SetEscapeTarget(o.DismissID);
  m.paintDismissBackdrop("Dismiss select");
  canvas.BlockSurface(list_);
  canvas.ContainerWithOptions(gfx::Role::kListbox, o.Label, list_, listboxOptions());
  const PopupEnter enter = PopupMotion(list_, trigger_, theme);
  canvas.BeginPresence(overlayKey({o.ID, o.DismissID, o.ListID}), kSelectPresenceSlot,
                       enter.Presence, enter.Pivot);
  // The presence begun above is not ended here; the flag tells the surface that one is still open.
  m.presenceOpen = true;
  if (!o.Bare) paintPopupSurface(canvas, theme, gfx::ShadowLevel::kLevel3, list_);
  m.popClip();
  m.popOverlay();
}

gfx::Rect Select::AddItem(const SelectItem& item) {
  if (!open_) return {};
  menuSurface& m = *surface_;
  // Headings go through take, not takeItem, so they use up height without becoming a keyboard
  // item. Their ID is ignored and no region is recorded.
  if (item.Heading) {
    const auto [y, shown] = m.take(kSelectRowHeight);
    if (!shown) return {};
    const gfx::Rect row = m.rowBounds(y, kSelectRowHeight);
    if (!options_.Bare) {
      const gfx::Theme& t = m.theme;
      m.paintRow(y, kSelectRowHeight, [&] {
        canvas_->Label(item.Label, {row.X + 8, row.Y, std::max(row.Width - 16, 0.0f), row.Height},
                       {.Size = t.Metrics.FontSizeS, .Weight = 0.15f, .Color = t.MutedForeground});
      });
    }
    return row;
  }
  const auto [y, shown] = m.takeItem(item.ID, item.Label, kSelectRowHeight, item.Disabled);
  if (!shown) return {};
  const gfx::Rect row = m.rowBounds(y, kSelectRowHeight);
  m.paintRow(y, kSelectRowHeight, [&] { paintItem(row, item); });
  return row;
}

void Select::paintItem(gfx::Rect row, const SelectItem& item) {
  gfx::Canvas& canvas = *canvas_;
  const gfx::Theme& t = surface_->theme;
  if (!options_.Bare) {
    const float size = t.Metrics.FontSizeM;
    const menuItemLook look = menuItemRecipe(t, canvas.StateOf(item.ID), item.Disabled);
    if (look.fill.Alpha > 0) canvas.Rounded(row, look.radius, look.fill);
    // Takes 8 off at the left and 32 at the right, where the check's box starts 24 from the edge.
    // A row 136 wide leaves the label 96, or 72 beside a glyph.
    float left = row.X + 8, room = row.Width - 40;
    if (paintSelectIcon(canvas, item.Glyph, left, row.Y, kGlyphBox, row.Height, look.foreground,
                        size)) {
      left += kGlyphShift;
      room -= kGlyphShift;
    }
    canvas.LabelOrEllipsis(item.Label, {.Size = size, .Color = look.foreground},
                           {left, row.Y, std::max(room, 0.0f), row.Height}, item.ID);
    if (item.Selected) {
      paintCheck(&canvas, {row.X + row.Width - 24, row.Y, 14, row.Height}, 14, look.foreground);
    }
  }
  if (item.ID.IsZero()) return;
  gfx::HitBrief h{.Role = gfx::Role::kOption};
  h.Set(gfx::HitBrief::kDisabled, item.Disabled);
  h.Set(gfx::HitBrief::kSelected, item.Selected);
  // The region stops short of the scroll bar's width, so an option does not cover the bar.
  canvas.HitWithBrief(item.ID, {row.X, row.Y, row.Width - surface_->barWidth, row.Height},
                      item.Label, h, item.Hint, item.Value);
}

gfx::Rect Select::addScrollAction(gfx::ID id, const gfx::Icon& icon, std::string_view label,
                                  bool disabled) {
  if (!open_) return {};
  menuSurface& m = *surface_;
  const auto [y, shown] = m.take(kSelectActionHeight);
  if (!shown) return {};
  const gfx::Rect row = m.rowBounds(y, kSelectActionHeight);
  m.paintRow(y, kSelectActionHeight, [&] {
    if (!options_.Bare) {
      const gfx::Color muted = m.theme.MutedForeground;
      paintChevronSized(canvas_, icon, row, 16, disabled ? detail::HalfAlpha(muted) : muted);
    }
    // Leaves only the callback: an action without an identity keeps its chevron and its height,
    // and the row is still returned.
    if (id.IsZero()) return;
    gfx::HitBrief h{.Role = gfx::Role::kMenuItem};
    h.Set(gfx::HitBrief::kDisabled, disabled);
    canvas_->HitWithBrief(id, row, label, h);
  });
  return row;
}

gfx::Rect Select::AddScrollUp(gfx::ID id, bool disabled) {
  return addScrollAction(id, SelectChevronUp(), "Scroll up", disabled);
}
gfx::Rect Select::AddScrollDown(gfx::ID id, bool disabled) {
  return addScrollAction(id, SelectChevronDown(), "Scroll down", disabled);
}

void Select::End() {
  // Makes End harmless on a list that never began and on a second call.
  if (!open_) return;
  surface_->end();
  open_ = false;
}

}  // namespace nodra::components

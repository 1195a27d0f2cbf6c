/*
 * Lays out and paints popup menus on a canvas, with one menuSurface behind both context menus and
 * dropdowns. Opening a menu sets the traits of its kind, places the panel, refreshes the scroll
 * state and paints the background. The add methods then claim height one after another and paint
 * the rows that are visible, and end draws the scrollbar and closes the presence that opening left
 * open. Both public item types are turned into one menuItem record, which the measuring and
 * painting code share, so a change to a row's spacing has to be made in both. Calls must run in
 * the order open, add, end, because rows are placed from the cursor set at the start.
 */
#include "nodra/components/menu.h"

#include <algorithm>
#include <array>

#include "nodra/base/box.h"
#include "nodra/components/button.h"
#include "nodra/components/internal.h"
#include "nodra/components/marks.h"
#include "nodra/components/overlay.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace nodra::components {

namespace {

// Check and radio rows are the kinds that reserve a 32-pixel column for their mark, on the left or
// on the right depending on checkLeft.
bool checkish(const menuItem& item) {
  return item.Kind == MenuItemKind::kCheck || item.Kind == MenuItemKind::kRadio;
}

const gfx::HitOptions& noOptions() {
  static const gfx::HitOptions none;
  return none;
}

constexpr std::array<gfx::PathCommand, 3> kChevronRightPath{{
    {gfx::PathCommandKind::kMove, {9, 6}},
    {gfx::PathCommandKind::kLine, {15, 12}},
    {gfx::PathCommandKind::kLine, {9, 18}},
}};

// The longest prefix of text, in whole code points, no wider than width.
// FitLine's cut reserves room for its ellipsis mark: the prefix before the
// mark fits, and it is grown while the next code point still fits.
std::string_view fitPrefix(gfx::Canvas& canvas, std::string_view text, float size, float width) {
  const std::string_view fitted = canvas.FitLine(text, size, 0, width);
  if (fitted.size() == text.size()) return text;
  constexpr std::string_view kMark = "\u2026";
  // Sizes are in bytes, so dropping the mark takes off its three UTF-8 bytes, not one character.
  size_t n = fitted.size();
  if (fitted.ends_with(kMark)) n -= kMark.size();
  n = std::min(n, text.size());
  while (n < text.size()) {
    // The step is at least one byte, so the loop still moves on if decoding reports a size of 0.
    // The whole prefix is measured anew each time, not summed from single characters.
    const size_t next = n + std::max<size_t>(support::DecodeRune(text.substr(n)).size, 1);
    if (canvas.TextWidth(text.substr(0, next), size, 0) > width) break;
    n = next;
  }
  return text.substr(0, n);
}

// ---- Item rows ----

struct itemLook {
  bool highlighted = false;
  gfx::Color colour;
};

// Decides whether a row is highlighted and in which colour, and moves focus to a row the pointer
// has just entered. Without visible focus, the highlight is suppressed while the pointer is on the
// surface or over something that is neither a region nor a menu item. With visible focus, nothing
// suppresses it.
itemLook itemState(menuSurface& s, const menuItem& item) {
  gfx::Canvas& canvas = *s.canvas;
  const bool enabled = !item.ID.scope.IsZero() && !item.Disabled;
  const bool crossed = canvas.HoverCrossed();
  const gfx::ID hovered = canvas.Hovered();
  bool suppressed = false;
  if (canvas.FocusVisible().IsZero()) {
    const gfx::Role role = hovered.IsZero() ? gfx::Role::kRegion : canvas.HoveredRole();
    suppressed = canvas.PointerOnSurface() ||
                 (!hovered.IsZero() && role != gfx::Role::kRegion && role != gfx::Role::kMenuItem);
  }
  // When the hover has crossed, the highlight below follows the hovered ID and not the focused
  // one, so it does not depend on the focus request having taken effect. A disabled row asks for a
  // frame but does not take focus.
  if (crossed && hovered == item.ID) {
    if (enabled) canvas.RequestFocus(item.ID);
    canvas.RequestFrame();
  }
  itemLook look;
  look.highlighted =
      enabled && !suppressed && (crossed ? hovered == item.ID : canvas.Focused() == item.ID);
  // Comes after the general rule so that the parent of an open submenu stays lit while focus and
  // pointer are elsewhere.
  if (item.Kind == MenuItemKind::kSubmenu && item.Expanded) look.highlighted = true;
  const gfx::Theme& t = s.theme;
  // Danger wins over the highlight colour, so a destructive row keeps its text colour when
  // highlighted; the disabled state then halves the alpha of whichever was chosen.
  look.colour = item.Destructive   ? t.Danger
                : look.highlighted ? t.AccentForeground
                                   : t.PopoverForeground;
  if (item.Disabled) look.colour = detail::HalfAlpha(look.colour);
  return look;
}

// The hit options of item rows, apart from the package's shared scratch:
// every row writes the same fields, so the others stay as made and nothing
// needs zeroing a row; a text is copied only when it differs from the last
// row's (mostly all empty).
gfx::HitOptions& itemHitOptions() {
  thread_local gfx::HitOptions options = [] {
    gfx::HitOptions o;
    o.Role = gfx::Role::kMenuItem;
    return o;
  }();
  return options;
}

inline void assignChanged(std::string& to, std::string_view from) {
  if (!base::menuSameLabel(to, from)) to.assign(from);
}

void declareItemHit(menuSurface& s, const menuItem& item, gfx::Rect box) {
  if (item.ID.scope.IsZero()) return;
  // The options object is reused from row to row, so a field that varies by item must be written
  // here for every row. One set only under a condition would carry over into the next row.
  gfx::HitOptions& o = itemHitOptions();
  assignChanged(o.Value, item.Value);
  assignChanged(o.Hint, item.Hint);
  assignChanged(o.Description, item.Description);
  o.Disabled = item.Disabled;
  o.Checked = item.Kind == MenuItemKind::kCheck && item.Checked;
  o.Selected = item.Kind == MenuItemKind::kRadio && item.Selected;
  o.Expanded = item.Kind == MenuItemKind::kSubmenu && item.Expanded;
  o.Expandable = item.Kind == MenuItemKind::kSubmenu;
  // The hit area stops short of the scrollbar. In a panel 200 wide at x 0, rows span 4 to 196;
  // with a barWidth of 4 the hit area ends at 192, just where the bar's own area begins in end.
  s.canvas->HitWithOptions(item.ID, {box.X, box.Y, box.Width - s.barWidth, box.Height}, item.Label,
                           o);
}

// Works from the edges inwards: trailing content and icon first add to right and left, and the
// label gets what remains. The spacing must agree with menuItemWidth, or a panel sized by that
// function will not fit its rows.
void paintItem(menuSurface& s, const menuItem& item, gfx::Rect box) {
  gfx::Canvas& canvas = *s.canvas;
  const gfx::Theme& t = s.theme;
  const gfx::Metrics& m = t.Metrics;
  const itemLook look = itemState(s, item);
  // The paint record is made only for the custom look.
  if (s.options.CustomPaint &&
      s.customRow({.Bounds = box,
                   .Label = item.Label,
                   .Mnemonic = item.Mnemonic,
                   .Description = item.Description,
                   .Shortcut = item.Shortcut,
                   .Checked = item.Kind == MenuItemKind::kCheck && item.Checked,
                   .Selected = item.Kind == MenuItemKind::kRadio && item.Selected,
                   .Expanded = item.Kind == MenuItemKind::kSubmenu && item.Expanded,
                   .Disabled = item.Disabled,
                   .Active = look.highlighted,
                   .Destructive = item.Destructive,
                   .Foreground = look.colour})) {
    // A custom look replaces the painting only; the row must still be declared, or it could not be
    // hovered, focused or chosen.
    declareItemHit(s, item, box);
    return;
  }

  const float x = box.X, y = box.Y, w = box.Width, h = box.Height;
  if (look.highlighted) {
    gfx::Color fill = t.Accent;
    if (item.Destructive) {
      fill = t.Danger;
      fill.Alpha = 0.1f;
    }
    canvas.Rounded(box, m.RadiusItem(), fill);
  }

  // The label line, and under it the description line.
  float labelTop = y, lineH = h, descTop = 0, descH = 0;
  // Label and description are centred as one block. With line heights of 20 and 16 in a row 50
  // high, the block is 38, the label starts 6 down and the description 28 down. In a row too low
  // for the block, the label starts at the top and the description's height is cut to what is
  // left.
  if (!item.Description.empty()) {
    lineH = overlayLineHeight(m.FontSizeM);
    const float block = lineH + 2 + overlayLineHeight(m.FontSizeS);
    labelTop = y + std::max((h - block) * 0.5f, 0.0f);
    descTop = labelTop + lineH + 2;
    descH = std::min(overlayLineHeight(m.FontSizeS), std::max(h - (descTop - y), 0.0f));
  }

  const bool checkLeft = s.checkLeft;
  float left = item.Inset || (checkLeft && checkish(item)) ? 32 : 8;
  float right = trailingEdge(item, checkLeft);
  const gfx::Color muted = item.Disabled ? detail::HalfAlpha(t.MutedForeground) : t.MutedForeground;
  // Just one kind of trailing content is used, in this order: reserved width, key caps, shortcut
  // text, submenu chevron. A submenu row with a shortcut therefore shows no chevron. Reserved
  // width paints nothing here; addItem hands that space back to the caller as a slot.
  if (item.TrailingWidth > 0) {
    right += item.TrailingWidth + 8;
  } else if (!item.Keys.empty()) {
    // Each cap measured once, for the width and the caps both.
    std::array<float, 8> caps;
    const float kw = menuKeysWidth(&canvas, item.Keys, t, caps);
    paintMenuKeys(&canvas, item.Keys, item.Disabled, {x + w - right - kw, labelTop, kw, lineH}, t,
                  caps);
    right += 12 + kw;
  } else if (!item.Shortcut.empty()) {
    const float sw = canvas.TextWidth(item.Shortcut, m.FontSizeS, 0);
    canvas.Label(item.Shortcut, {x + w - right - sw, labelTop, sw, lineH},
                 {.Size = m.FontSizeS, .Color = muted});
    right += 12 + sw;
  } else if (item.Kind == MenuItemKind::kSubmenu) {
    paintChevronSized(&canvas, MenuChevronIcon(), {x + w - 8 - 16, labelTop, 16, lineH}, 16,
                      look.colour);
    right += 20;
  }
  if ((item.Kind == MenuItemKind::kCheck && item.Checked) ||
      (item.Kind == MenuItemKind::kRadio && item.Selected)) {
    // The mark is 16 wide with 8 on either side of it, which is the 32 reserved in left or in
    // right.
    paintCheck(&canvas, {checkLeft ? x + 8 : x + w - 8 - 16, labelTop, 16, lineH}, 16, look.colour);
  }
  if (HasIcon(item.Icon)) {
    const float size = std::min(16.0f, lineH);
    canvas.DrawIcon(item.Icon, {x + left, labelTop + (lineH - size) * 0.5f, size, size},
                    look.colour);
    left += 24;
  }

  // The mnemonic is dropped whole when it does not fit. If its text is 20 wide, need is 28: with
  // 100 available the label gets 72, and with 25 available need becomes 0 and the label gets all
  // 25.
  const float avail = std::max(w - left - right, 0.0f);
  const std::string access = menuMnemonicLabel(item.Mnemonic);
  float need = access.empty() ? 0 : 8 + canvas.TextWidth(access, m.FontSizeS, 0);
  if (avail < need) need = 0;
  const bool showAccess = !access.empty() && need > 0;
  const float labelW = std::max(avail - need, 0.0f);
  const gfx::Rect labelBox{x + left, labelTop, labelW, lineH};
  std::string_view drawn = item.Label;
  if (canvas.TextWidth(item.Label, m.FontSizeM, 0) > labelW) {
    drawn = fitPrefix(canvas, item.Label, m.FontSizeM, labelW);
    // The drawn text may be shortened, so the full label is offered as a hover hint over the same
    // box.
    canvas.HoverHint({}, item.Label, labelBox, item.ID);
  }
  canvas.Label(drawn, labelBox, {.Size = m.FontSizeM, .Color = look.colour});
  if (showAccess) {
    // The mnemonic follows the end of the drawn text by 4 pixels instead of sitting at the right
    // edge; the limit keeps it from starting beyond the label's box.
    const float at = std::min(canvas.TextWidth(drawn, m.FontSizeM, 0), labelW);
    canvas.Label(access, {x + left + at + 4, labelTop, need - 4, lineH},
                 {.Size = m.FontSizeS, .Color = muted});
  }
  if (!item.Description.empty()) {
    gfx::Color c = look.highlighted ? look.colour : t.MutedForeground;
    // A highlighted row's colour was already halved by itemState if the row is disabled, so only
    // the muted colour is halved here. Halving both would leave a quarter.
    if (item.Disabled && !look.highlighted) c = detail::HalfAlpha(c);
    canvas.LabelEllipsis(item.Description, {.Size = m.FontSizeS, .Color = c},
                         {x + left, descTop, std::max(w - left - right - s.barWidth, 0.0f), descH},
                         item.ID);
  }
  declareItemHit(s, item, box);
}

}  // namespace

const gfx::Icon& MenuChevronIcon() {
  // Built on the first call and kept, so the returned reference stays valid and later rows do not
  // build the icon again.
  static const gfx::Icon chevron = detail::StrokedIcon(kChevronRightPath);
  return chevron;
}

// ---- Records ----

namespace {
template <class Item>
menuItem commonOf(const Item& i) {
  // Values are matched to menuItem's fields by position, so the order here must follow its
  // declaration. Only kDestructive itself sets the destructive flag; kDestructiveOutline does not.
  return {i.ID,
          i.Label,
          i.Mnemonic,
          i.Description,
          i.Shortcut,
          i.Keys,
          i.TrailingWidth,
          i.Value,
          i.Hint,
          i.Kind,
          i.Variant == style::Variant::kDestructive,
          i.Checked,
          i.Selected,
          i.Disabled,
          i.Inset,
          i.Expanded,
          i.Icon};
}
}  // namespace

menuItem common(const ContextMenuItem& i) { return commonOf(i); }
menuItem common(const DropdownMenuItem& i) { return commonOf(i); }

// ---- Sizes ----

float menuThemeRowHeight(float rowHeight, const gfx::Theme& theme) {
  // A positive row height from the caller comes first, then the theme's control height, then 32,
  // so the result is above zero even for an empty theme.
  if (rowHeight > 0) return rowHeight;
  return theme.Metrics.ControlHeight > 0 ? theme.Metrics.ControlHeight : 32;
}
float menuItemHeight(float rowHeight, const gfx::Theme& theme, std::string_view description) {
  const float base = menuThemeRowHeight(rowHeight, theme);
  if (description.empty()) return base;
  const gfx::Metrics& m = theme.Metrics;
  // The 12 gives 6 above and 6 below the two lines. With line heights of 20 and 16 the sum is 50,
  // which replaces a base of 32; a base of 60 would stand.
  return std::max(base, overlayLineHeight(m.FontSizeM) + 2 + overlayLineHeight(m.FontSizeS) + 12);
}
float ContextMenuItemHeight(float rowHeight, const gfx::Theme& theme, const ContextMenuItem& item) {
  return menuItemHeight(rowHeight, theme, item.Description);
}
float DropdownMenuItemHeightFor(float rowHeight, const gfx::Theme& theme,
                                const DropdownMenuItem& item) {
  return menuItemHeight(rowHeight, theme, item.Description);
}

float trailingEdge(const menuItem& item, bool checkLeft) {
  return checkish(item) && !checkLeft ? 32 : 8;
}

// Repeats the branches and spacing of paintItem to find the width at which nothing is cut. The
// final 8 is what rowBounds takes off the panel: a submenu row with a 60-wide label needs 60 + 8 +
// 28 + 8 = 104, its row is then 96 wide, and 96 - 8 - 28 leaves 60 for the label.
float menuItemWidth(gfx::Canvas& canvas, bool checkLeft, const gfx::Theme& theme,
                    const menuItem& item) {
  const gfx::Metrics& m = theme.Metrics;
  float left = item.Inset || (checkLeft && checkish(item)) ? 32 : 8;
  float right = trailingEdge(item, checkLeft);
  if (item.TrailingWidth > 0) {
    right += item.TrailingWidth + 8;
  } else if (!item.Keys.empty()) {
    right += 12 + menuKeysWidth(&canvas, item.Keys, theme);
  } else if (!item.Shortcut.empty()) {
    right += 12 + canvas.TextWidth(item.Shortcut, m.FontSizeS, 0);
  } else if (item.Kind == MenuItemKind::kSubmenu) {
    right += 20;
  }
  if (HasIcon(item.Icon)) left += 24;
  float text = canvas.TextWidth(item.Label, m.FontSizeM, 0);
  if (!item.Mnemonic.empty()) {
    text += 8 + canvas.TextWidth(menuMnemonicLabel(item.Mnemonic), m.FontSizeS, 0);
  }
  text = std::max(text, canvas.TextWidth(item.Description, m.FontSizeS, 0));
  return text + left + right + 8;
}
float ContextMenuItemWidth(gfx::Canvas& canvas, const gfx::Theme& theme,
                           const ContextMenuItem& item) {
  // Passing false for checkLeft matches what openKind sets for both kinds; if one changed alone,
  // check rows would be measured for the wrong side.
  return menuItemWidth(canvas, false, theme, common(item));
}
float DropdownMenuItemWidth(gfx::Canvas& canvas, const gfx::Theme& theme,
                            const DropdownMenuItem& item) {
  return menuItemWidth(canvas, false, theme, common(item));
}

std::string menuMnemonicLabel(std::string_view mnemonic) {
  std::string out;
  if (mnemonic.empty()) return out;
  // Only the first code point counts, so "file" gives "(F)". A decoding error of at most one byte
  // gives an empty label, while a genuine U+FFFD in the text is three bytes long and passes.
  const support::DecodedRune r = support::DecodeRune(mnemonic);
  if (r.rune == support::kRuneError && r.size <= 1) return out;
  out.push_back('(');
  support::AppendRune(out, support::unicode::ToUpperRune(r.rune));
  out.push_back(')');
  return out;
}

menuItemLook menuItemRecipe(const gfx::Theme& theme, gfx::State state, bool disabled) {
  menuItemLook look{{}, theme.PopoverForeground, theme.Metrics.RadiusItem()};
  // Disabled is tested first, so such an item gets no fill when hovered or pressed. Focus adds the
  // fill only while it is visible.
  if (disabled) {
    look.foreground = detail::HalfAlpha(look.foreground);
  } else if (state.Hovered || state.Pressed || (state.Focused && state.FocusVisible)) {
    look.fill = theme.Accent;
  }
  return look;
}

// ---- The surface ----

float menuSurface::labelHeight() const {
  return compactLabels ? 28 : menuThemeRowHeight(options.RowHeight, theme);
}

bool menuSurface::customRow(style::MenuItemPaint row) {
  // With CustomPaint set the answer is true even if no painter is given, so callers skip the
  // built-in look and the row stays blank.
  if (!options.CustomPaint) return false;
  if (options.ItemPainter != nullptr && *options.ItemPainter) {
    row.Canvas = canvas;
    row.Theme = &theme;
    (*options.ItemPainter)(row);
  }
  return true;
}

float menuSurface::itemHeight(std::string_view description) const {
  return menuItemHeight(options.RowHeight, theme, description);
}

std::pair<float, bool> menuSurface::takeItem(gfx::ID id, std::string_view label, float h,
                                             bool disabled) {
  // The item is listed before take is called, so rows outside the view are registered with the
  // scroll state too. A row without an ID is skipped but still takes its height.
  if (options.Scroll != nullptr && !id.scope.IsZero()) {
    options.Scroll->AddItem(id, label, content, h, disabled);
  }
  return take(h);
}

gfx::Rect menuSurface::rowBounds(float y, float h) const {
  return {rect.X + 4, y, std::max(rect.Width - 8, 0.0f), h};
}

void menuSurface::pushClip() {
  // The pop below repeats this test, so clip must not change between the two calls or the canvas's
  // clip stack would lose its balance.
  if (clip.Width > 0 && clip.Height > 0) canvas->PushOverlayClip(clip);
}
void menuSurface::popClip() {
  if (clip.Width > 0 && clip.Height > 0) canvas->PopOverlayClip();
}
void menuSurface::pushOverlay() {
  canvas->PushLayer(options.Layer);
  if (!options.FocusScope.IsZero()) canvas->PushFocusScope(options.FocusScope);
}
// Undoes pushOverlay in reverse: the focus scope was pushed inside the layer and has to leave
// first.
void menuSurface::popOverlay() {
  if (!options.FocusScope.IsZero()) canvas->PopFocusScope();
  canvas->PopLayer();
}

void menuSurface::beginScroll() {
  if (base::MenuScroll* sc = options.Scroll; sc != nullptr) {
    if (canvas != nullptr) sc->Follow(*canvas);
    sc->ClearItems();
    sc->View = view;
    // The upper limit applies only once the content has been measured, because MaxValue says
    // nothing before that. Until then only a negative offset is corrected, and only in the local
    // copy.
    if (sc->Measured) sc->Offset = std::max(std::min(sc->Offset, sc->MaxValue), 0.0f);
    offset = std::max(sc->Offset, 0.0f);
    barWidth = sc->MaxValue > 0 && !sc->BarID.scope.IsZero() ? 4 : 0;
    sc->TabCloses = tabCloses;
  }
  // Scrolling is a shift of the first row: with top at 104 and an offset of 30 the rows start at
  // 74, above the visible area.
  cursor = top - offset;
}

void menuSurface::paintDismissBackdrop(std::string_view label) {
  const gfx::Rect b = options.Bounds;
  if (options.DismissID.scope.IsZero() || b.Width <= 0 || b.Height <= 0) return;
  gfx::HitOptions& o = detail::HitScratch();
  o.Role = gfx::Role::kButton;
  o.SkipFocus = true;
  o.Backdrop = true;
  o.PassSecondary = true;
  canvas->HitWithOptions(options.DismissID, b, label, o);
}

void beginMenuSurface(menuSurface& s, gfx::Canvas* canvas, gfx::Rect r, const gfx::Theme& theme,
                      const ContextMenuSpec& options, float minWidth) {
  s.canvas = canvas;
  s.theme = theme;
  s.options = options;
  // The minimum width is applied before the clamp, so the clamp sees the final size; the other way
  // round, widening could push the panel out of Bounds.
  r.Width = std::max(r.Width, minWidth);
  if (options.Bounds.Width > 0 && options.Bounds.Height > 0)
    r = base::OverlayClamp(r, options.Bounds, 4);
  s.rect = r;
  s.hidden = canvas == nullptr || r.Height <= 0;
  s.top = r.Y + 4;
  s.bottom = r.Y + r.Height - 4;
  s.view = std::max(r.Height - 8, 0.0f);
  // Needs view and top, so it follows them. It runs for a hidden menu as well, which keeps the
  // scroll state current, and it therefore checks canvas for null itself.
  s.beginScroll();
  // Nothing has been pushed yet, and end returns early on the same flag, so a hidden menu leaves
  // the canvas stacks untouched.
  if (s.hidden) return;

  canvas->PushLayer(options.Layer);
  if (!options.FocusScope.IsZero()) {
    canvas->PushFocusScope(options.FocusScope);
    canvas->TrapFocus(options.FocusScope);
  }
  if (!options.DismissID.IsZero()) canvas->SetEscapeTarget(options.DismissID);
  s.paintDismissBackdrop();
  canvas->BlockSurface(r);
  canvas->ContainerWithOptions(gfx::Role::kMenu, "", r, noOptions());
  if (!s.noPresence) {
    canvas->BeginPresence(
        overlayKey({options.ID, options.DismissID, options.FocusScope}), options.Nested ? 2 : 1,
        popupPresence(options.Side, kPopupDuration, theme), popupPivot(options.Side, r, {}));
    // The presence stays open past this function so that the rows fall inside it; end closes it by
    // this flag. The layer and focus scope, in contrast, are popped below and pushed again by end.
    s.presenceOpen = true;
  }
  if (options.CustomPaint) {
    if (options.PanelPainter != nullptr && *options.PanelPainter)
      (*options.PanelPainter)(*canvas, r, theme);
  } else {
    paintPopupSurface(*canvas, theme,
                      options.Nested ? gfx::ShadowLevel::kLevel4 : gfx::ShadowLevel::kLevel3, r);
  }
  if (!options.FocusScope.IsZero()) canvas->PopFocusScope();
  canvas->PopLayer();
}

gfx::Rect menuSurface::addLabel(std::string_view text, bool inset) {
  const float h = labelHeight();
  const auto [y, visible] = take(h);
  if (!visible) return {};
  const gfx::Rect row = rowBounds(y, h);
  const gfx::Metrics& m = theme.Metrics;
  const gfx::Color colour = compactLabels ? theme.MutedForeground : theme.PopoverForeground;
  paintRow(y, h, [&] {
    if (customRow({.Bounds = row, .Label = text, .GroupLabel = true, .Foreground = colour})) {
      return;
    }
    // These are the left indents that paintItem gives inset and plain rows, so a label lines up
    // with the items under it.
    const float indent = inset ? 32 : 8;
    canvas->Label(
        text, {row.X + indent, row.Y, std::max(row.Width - indent - 8, 0.0f), row.Height},
        {.Size = compactLabels ? m.FontSizeS : m.FontSizeM, .Weight = 0.15f, .Color = colour});
  });
  return row;
}

gfx::Rect menuSurface::addSeparator() {
  // The 9 pixels are 4 above the line, 1 for the line and 4 below. The row spans the whole panel
  // width, not the narrower rowBounds.
  const auto [y, visible] = take(9);
  if (!visible) return {};
  const gfx::Rect row{rect.X, y, rect.Width, 9};
  paintRow(y, 9, [&] {
    if (customRow({.Bounds = row, .Separator = true, .Foreground = theme.Border})) return;
    canvas->Fill({rect.X, y + 4, rect.Width, 1}, theme.Border);
  });
  return row;
}

gfx::Rect menuSurface::addContent(float h) {
  // Only reserves the space; painting it is left to the caller, who gets an empty rectangle when
  // it is out of view.
  const auto [y, visible] = take(h);
  return visible ? rowBounds(y, h) : gfx::Rect{};
}

std::pair<gfx::Rect, gfx::Rect> menuSurface::addItem(const menuItem& item) {
  const float h = itemHeight(item.Description);
  const auto [y, visible] = item.Row != kNoRow ? takeRow(item.ID, item.Row, h, item.Disabled)
                                               : takeItem(item.ID, item.Label, h, item.Disabled);
  if (!visible) return {};
  const gfx::Rect row = rowBounds(y, h);
  paintRow(y, h, [&] { paintItem(*this, item, row); });
  gfx::Rect slot;
  // The slot is returned only when the row lies wholly between top and bottom, so a half-scrolled
  // row yields its bounds but an empty slot. In a row 192 wide with 40 reserved, a plain item's
  // slot starts 192 - 8 - 40 = 144 from the row's left edge.
  if (item.TrailingWidth > 0 && y >= top && y + h <= bottom) {
    slot = {row.X + row.Width - trailingEdge(item, checkLeft) - item.TrailingWidth, row.Y,
            item.TrailingWidth, h};
  }
  return {row, slot};
}

void menuSurface::end() {
  if (hidden) return;
  base::MenuScroll* sc = options.Scroll;
  const bool scrolls = sc != nullptr && sc->MaxValue > 0;
  float thumbTop = 0;
  if (scrolls) {
    // The thumb is never longer than its track, also for a panel shorter
    // than the 18 px minimum.
    sc->BarTop = top;
    // The thumb is to the track as the view is to the whole content, view + MaxValue. A view of
    // 192 with a MaxValue of 192 gives 96, and an offset of 48 puts it (192 - 96) * 48 / 192 = 24
    // below top. The division is sound because scrolls requires a MaxValue above zero.
    sc->Thumb =
        std::min(std::max(view * view / (view + sc->MaxValue), std::min(18.0f, view)), view);
    thumbTop = (view - sc->Thumb) * sc->Offset / sc->MaxValue + top;
  }
  pushClip();
  pushOverlay();
  if (scrolls) {
    if (!options.CustomPaint) {
      canvas->Rounded({rect.X + rect.Width - 6, thumbTop, 4, sc->Thumb}, 2, theme.Border);
    }
    // Custom painting leaves out the drawn thumb, but the bar can still be dragged if it has an
    // ID.
    if (!sc->BarID.scope.IsZero()) {
      gfx::HitOptions& o = detail::HitScratch();
      o.Role = gfx::Role::kSlider;
      o.SkipFocus = true;
      o.TakesEdge = true;
      canvas->HitWithOptions(sc->BarID, {rect.X + rect.Width - 8, top, 6, view}, "Scroll", o);
      canvas->ListenForPointer();
      if (const auto [event, on] = canvas->PointerOn(sc->BarID); on) {
        const bool press =
            event.Kind == gfx::PointerEventKind::kDown && static_cast<uint8_t>(event.Button) < 2;
        // A press starts a drag only with one of the first two button values. Other events reach
        // Drag only while one is under way; the rest are not consumed.
        if (press || (event.Kind != gfx::PointerEventKind::kDown && sc->Dragging())) {
          sc->Drag(event);
          canvas->Consume();
        }
      }
    }
  }
  popOverlay();
  popClip();
  if (presenceOpen) {
    canvas->EndPresence();
    presenceOpen = false;
  }
}

// ---- The two kinds ----

namespace {

// The fixed behaviour of a kind: its minimum widths, its motion, Tab.
void openKind(menuSurface& s, bool dropdown, gfx::Canvas* canvas, gfx::Rect r,
              const gfx::Theme& theme, const ContextMenuSpec& options, float maxWidth) {
  // These traits must be set before beginMenuSurface, which reads noPresence and, through
  // beginScroll, tabCloses.
  s.noPresence = !dropdown;
  s.compactLabels = true;
  s.checkLeft = false;
  s.tabCloses = dropdown;
  float minWidth = dropdown ? (options.Nested ? 96 : 128) : (options.Nested ? 128 : 144);
  if (maxWidth > 0) {
    r.Width = std::min(r.Width, maxWidth);
    // Lowers the minimum along with the width. With a maximum of 100, a dropdown that is not
    // nested would otherwise be widened back to 128.
    minWidth = std::min(minWidth, maxWidth);
  }
  beginMenuSurface(s, canvas, r, theme, options, minWidth);
}

}  // namespace

ContextMenu BeginContextMenu(gfx::Canvas* canvas, float x, float y, float width, float height,
                             const gfx::Theme& theme, const ContextMenuSpec& options) {
  ContextMenu menu;
  // The final 0 means no maximum width; only dropdowns pass one.
  openKind(menu.s, false, canvas, {x, y, width, height}, theme, options, 0);
  return menu;
}

DropdownMenu BeginDropdownMenu(gfx::Canvas* canvas, float x, float y, float width, float height,
                               const gfx::Theme& theme, const DropdownMenuSpec& options) {
  DropdownMenu menu;
  openKind(menu.s, true, canvas, {x, y, width, height}, theme, options, options.MaxWidth);
  return menu;
}

}  // namespace nodra::components

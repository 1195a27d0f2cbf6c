// Menus: rows, context menus, the declaration of an open menu as a popup,
// the submenu dwell, row clicks; the menu's keys and wheel, its scroll model
// and the type-ahead engine shared with lists and trees; the single-select
// and hierarchy states of searchable menus.
#include "nodra/base/menu.h"

#include <algorithm>
#include <cmath>

#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/keymap/keymap.h"
#include "support/errors.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace nodra::base {

namespace {

using gfx::Key;

// The shared answer of keys that move the focus in a menu. FocusVisible marks the move as one made
// by keyboard. The id may be zero, when submenuKey closes a submenu whose parent has no open row
// on record.
gfx::EventResult menuFocusResult(gfx::ID id) {
  gfx::EventResult r;
  r.Focus = id;
  r.Handled = true;
  r.Repaint = true;
  r.FocusVisible = true;
  return r;
}

// Shift alone is let through because capitals and shifted characters need it. Masking it off must
// leave nothing, so Ctrl+Shift fails just as Ctrl does.
bool menuShiftAtMost(gfx::Modifiers m) {
  return (m & ~gfx::Modifiers::kShift) == gfx::Modifiers::kNone;
}

// Whether id is a positional name of the (non-zero) scope.
bool menuRowOf(gfx::ID id, gfx::Scope scope) { return id.In(scope).second; }

// Exactly one valid rune, or (0, false).
std::pair<char32_t, bool> menuOneRune(std::string_view text) {
  if (text.empty()) return {0, false};
  const support::DecodedRune d = support::DecodeRune(text);
  // A first rune shorter than the text means that several runes arrived at once, which type-ahead
  // and mnemonics do not take.
  if (d.size != text.size()) return {0, false};
  // Decoding gives kRuneError both for malformed bytes and for a real U+FFFD. Comparing with the
  // three-byte encoding of that character keeps the real one and drops the malformed input.
  if (d.rune == support::kRuneError && text != "\xEF\xBF\xBD") return {0, false};
  return {d.rune, true};
}

// Whether a label begins with one letter twice, ignoring case ("Llama").
bool doubledFirstLetter(std::string_view label) {
  // Serves canCycleRows. Both runes must decode and the first must be a letter, so a label such as
  // "--" or "11" does not count as doubled.
  const support::DecodedRune a = support::DecodeRune(label);
  if (a.size == 0) return false;
  const support::DecodedRune b = support::DecodeRune(label.substr(a.size));
  if (b.size == 0 || !support::unicode::IsLetter(a.rune)) return false;
  return support::unicode::ToLowerRune(a.rune) == support::unicode::ToLowerRune(b.rune);
}

// The shared walk of Match: from the row after `from` (the first row when
// from is none), wrapping, the first usable row whose label has the prefix.
template <class IDOf, class Usable, class LabelOf>
std::pair<gfx::ID, bool> matchRows(int n, std::string_view query, gfx::ID from, IDOf idOf,
                                   Usable usable, LabelOf labelOf) {
  // An empty query is refused here because menuLabelHasPrefix would accept it for the first label
  // it met.
  if (query.empty() || n <= 0) return {{}, false};
  int begin = 0;
  // With from at row 0 of 3 the walk visits 1, 2, 0, so from itself is tried last and can still
  // match. With from at row 2 it starts at 0. An id that is not among the rows also leaves begin
  // at 0.
  if (!from.IsZero()) {
    for (int i = 0; i < n; ++i) {
      if (idOf(i) == from) {
        begin = i + 1 == n ? 0 : i + 1;
        break;
      }
    }
  }
  // The label first: most rows fail on it, and it is the cheapest test.
  for (int k = 0, i = begin; k < n; ++k, i = i + 1 == n ? 0 : i + 1) {
    const std::string_view label = labelOf(i);
    if (label.empty() || !menuLabelHasPrefix(label, query)) continue;
    const gfx::ID id = idOf(i);
    if (!id.IsZero() && usable(i)) return {id, true};
  }
  return {{}, false};
}

// Tells whether a repeated letter may step from match to match. One usable row such as "Llama"
// forbids it, since "ll" must then be able to reach that row as a two-letter query. Disabled rows
// and rows without an ID do not count.
template <class IDOf, class Usable, class LabelOf>
bool canCycleRows(int n, IDOf idOf, Usable usable, LabelOf labelOf) {
  for (int i = 0; i < n; ++i) {
    if (!idOf(i).IsZero() && usable(i) && doubledFirstLetter(labelOf(i))) return false;
  }
  return true;
}

}  // namespace

// ---- Prefix test and type-ahead ----

bool menuLabelHasPrefix(std::string_view label, std::string_view query) {
  // Consumes both texts from the front, one rune per turn. An empty query is a prefix of anything;
  // a label that ends before the query is a mismatch.
  while (!query.empty()) {
    if (label.empty()) return false;
    const auto qb = static_cast<unsigned char>(query[0]);
    const auto lb = static_cast<unsigned char>(label[0]);
    // The OR of the two bytes is below 0x80 just when both are ASCII. A mixed pair must be
    // decoded, as a non-ASCII rune can have an ASCII lower case: the Kelvin sign lowers to k.
    if ((qb | lb) < 0x80) {  // ASCII: the simple lower case of A to Z
      const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
      if (lower(qb) != lower(lb)) return false;
      query.remove_prefix(1);
      label.remove_prefix(1);
      continue;
    }
    const support::DecodedRune q = support::DecodeRune(query);
    const support::DecodedRune l = support::DecodeRune(label);
    if (support::unicode::ToLowerRune(q.rune) != support::unicode::ToLowerRune(l.rune)) {
      return false;
    }
    // Each side advances by its own size, because two runes with the same lower case can differ in
    // encoded length: k takes one byte and the Kelvin sign three.
    query.remove_prefix(q.size);
    label.remove_prefix(l.size);
  }
  return true;
}

bool menuTypeaheadCanCycle(MenuRows& rows) { return rows.CanCycle(); }

// Shifts the canvas clock by the origin's UnixNanos, so that the deadlines kept in MenuTypeahead
// are compared on one time scale.
int64_t typeaheadNow(gfx::Canvas& canvas) { return clockOrigin().UnixNanos + canvas.Now(); }

// The end is exclusive: at now == until the query has expired. An expired query stays stored until
// the next typed rune or Reset clears it.
bool MenuTypeahead::Typing(int64_t now) const { return !query.empty() && now < until; }

void MenuTypeahead::Reset() {
  query.clear();  // keeps its storage
  start = {};
  last = {};
  until = 0;
}

// The one engine behind Type, TypeRows and TypeItems. A growing query is always searched from
// start, the row focused when typing began, while last is used for cycling. With rows Copy, Cut,
// Paste and the focus on Paste, "c" finds Copy. A second "c" in time starts after Copy and finds
// Cut, whereas "c" then "u" searches "cu" from Paste and also finds Cut.
std::pair<gfx::ID, bool> MenuTypeahead::typeList(std::string_view text, int64_t now, MenuRows& rows,
                                                 gfx::ID target) {
  const auto [rune, one] = menuOneRune(text);
  if (!one || support::unicode::IsControl(rune)) return {{}, false};
  const bool running = Typing(now);
  // A space cannot begin a query, which leaves it free for other uses of the key. Inside a running
  // query it is ordinary text, as needed for a label like "Save As".
  if (text == " " && !running) return {{}, false};
  // The window has passed or nothing was typed yet, so the old query is dropped and the search is
  // anchored at the row that now has the focus.
  if (!running) {
    query.clear();
    start = target;
    last = target;
  }
  gfx::ID from = start;
  // The query equals the text just when it holds this same single rune. It is then emptied, so the
  // append below leaves one letter again and the walk goes on from the last match. The comparison
  // is by case: "c" followed by "C" makes the query "cC".
  if (running && query == text && rows.CanCycle()) {
    query.clear();
    from = last;
  }
  query.append(text);
  const auto [id, ok] = rows.Match(query, from);
  // A miss forgets the whole query, so the next letter starts afresh instead of extending text
  // that no row has.
  if (!ok) {
    Reset();
    return {{}, false};
  }
  last = id;
  // Each hit renews the window, so the limit applies to the pause between letters and not to the
  // length of the whole query.
  until = now + kWindow;
  return {id, true};
}

std::pair<gfx::ID, bool> MenuTypeahead::Type(std::string_view text, int64_t now, MenuRows& rows,
                                             gfx::ID target) {
  return typeList(text, now, rows, target);
}

std::pair<gfx::ID, bool> MenuTypeahead::TypeRows(std::string_view text, int64_t now, gfx::ID target,
                                                 int count, const std::function<gfx::ID(int)>& id,
                                                 const std::function<std::string_view(int)>& label,
                                                 const std::function<bool(int)>& disabled) {
  // Without ids or labels there is nothing to match, and a running query is left as it was. The
  // disabled callback is optional: when it is empty, all rows count as usable.
  if (count <= 0 || !id || !label) return {{}, false};
  // The adapter holds pointers to the caller's callbacks, so it must not outlive this call.
  typeaheadRows rows;
  rows.N = count;
  rows.ID = &id;
  rows.Label = &label;
  rows.Disabled = disabled ? &disabled : nullptr;
  return typeList(text, now, rows, target);
}

std::pair<gfx::ID, bool> MenuTypeahead::TypeItems(std::string_view text, int64_t now,
                                                  const std::vector<MenuTypeaheadItem>* items,
                                                  gfx::ID target) {
  if (items == nullptr) return {{}, false};
  typeaheadItems rows;
  rows.items = *items;
  return typeList(text, now, rows, target);
}

std::pair<gfx::ID, bool> typeaheadRows::Match(std::string_view query, gfx::ID from) {
  if (ID == nullptr || Label == nullptr) return {{}, false};
  return matchRows(
      N, query, from, [&](int i) { return (*ID)(i); },
      [&](int i) { return Disabled == nullptr || !(*Disabled)(i); },
      [&](int i) { return (*Label)(i); });
}
bool typeaheadRows::CanCycle() {
  // The answer has no effect without callbacks, because Match then finds nothing either way.
  if (ID == nullptr || Label == nullptr) return true;
  return canCycleRows(
      N, [&](int i) { return (*ID)(i); },
      [&](int i) { return Disabled == nullptr || !(*Disabled)(i); },
      [&](int i) { return (*Label)(i); });
}

std::pair<gfx::ID, bool> typeaheadItems::Match(std::string_view query, gfx::ID from) {
  return matchRows(
      static_cast<int>(items.size()), query, from, [&](int i) { return items[i].ID; },
      [&](int i) { return !items[i].Disabled; },
      [&](int i) -> std::string_view { return items[i].Label; });
}
bool typeaheadItems::CanCycle() {
  return canCycleRows(
      static_cast<int>(items.size()), [&](int i) { return items[i].ID; },
      [&](int i) { return !items[i].Disabled; },
      [&](int i) -> std::string_view { return items[i].Label; });
}

// ---- The panel's scroll model ----

bool MenuScroll::By(float delta) {
  const float before = Offset;
  // The upper limit is applied first and zero last, so a negative MaxValue still ends at 0. The
  // result tells whether the panel moved, which callers use to decide on a repaint.
  Offset = std::max(std::min(Offset + delta, MaxValue), 0.0f);
  return Offset != before;
}

bool MenuScroll::Wheel(const gfx::ScrollEvent& event) {
  float delta = event.DeltaY;
  // A scroll given in pages is turned into a distance using the visible height; other events carry
  // their distance in DeltaY.
  if (event.Pages != 0) delta = event.StepYIn(1, View);
  // A coarse wheel moves at least 24 in its direction, so a small notch is still felt: 3 becomes
  // 24, -40 stays -40 and 0 stays 0. Precise devices keep their exact distance.
  if (!event.Precise) {
    if (delta > 0 && delta < 24) delta = 24;
    if (delta < 0 && delta > -24) delta = -24;
  }
  return By(delta);
}

// Scrolls by the least amount that shows the row, with the two ends treated apart. A row already
// in full view leaves Offset alone, unless it is the first. Returns whether the panel moved, not
// whether the row exists.
bool MenuScroll::revealAt(size_t index) {
  if (index >= Items.size()) return false;
  const float before = Offset;
  const MenuScrollItem& it = Items[index];
  float to = Offset;
  // The first row goes to offset 0 and not to its own Top, so the space above it comes into view
  // as well.
  if (index == 0) {
    to = 0;
  } else if (it.Top < Offset) {
    to = it.Top;
  } else if (it.Top + it.Height > Offset + View) {
    // A row below the view is aligned with its bottom edge: with View 100, a row at Top 120 and
    // Height 20 gives 40. The last row goes to MaxValue instead, which also shows the space under
    // it.
    to = index + 1 == Items.size() ? MaxValue : it.Top + it.Height - View;
  }
  Offset = std::max(std::min(to, MaxValue), 0.0f);
  return Offset != before;
}

bool MenuScroll::Reveal(gfx::ID id) {
  // Rows without an identity carry a zero ID, so a zero argument would otherwise match the first
  // of them.
  if (id.IsZero()) return false;
  for (size_t i = 0; i < Items.size(); ++i) {
    if (Items[i].ID == id) return revealAt(i);
  }
  return false;
}

void MenuScroll::Follow(gfx::Canvas& canvas) {
  const gfx::ID id = canvas.FocusVisible();
  // Reveals on a change of focus only. Repeating it each frame would pull the panel back to the
  // focused row whenever the user scrolled away by wheel or thumb.
  if (id == Followed) return;
  Followed = id;
  Reveal(id);
}

// Picks the row a key leads to, scrolls it into view and returns its ID; moving the focus is left
// to the caller. Returns false for other keys and when no row is usable.
std::pair<gfx::ID, bool> MenuScroll::Navigate(gfx::Key key, gfx::ID target, bool wrap) {
  if (key != Key::kUp && key != Key::kDown && key != Key::kHome && key != Key::kEnd &&
      key != Key::kPageUp && key != Key::kPageDown) {
    return {{}, false};
  }
  const auto n = static_cast<int>(Items.size());
  const auto usable = [&](int i) { return !Items[i].Disabled && !Items[i].ID.IsZero(); };
  int first = -1, last = -1, focused = -1;
  for (int i = 0; i < n; ++i) {
    if (usable(i)) {
      if (first < 0) first = i;
      last = i;
    }
    // The focused row need not be usable: a row that was disabled while it had the focus still
    // serves as the point to start from.
    if (focused < 0 && !target.IsZero() && Items[i].ID == target) focused = i;
  }
  if (first < 0) return {{}, false};
  // The nearest usable row in the given direction, or -1 at the end of the list. Wrapping is
  // decided by the caller below.
  const auto nextFrom = [&](int i, int step) {
    for (int k = i + step; k >= 0 && k < n; k += step) {
      if (usable(k)) return k;
    }
    return -1;
  };
  int to = -1;
  if (key == Key::kHome) {
    to = first;
  } else if (key == Key::kEnd) {
    to = last;
  } else if (focused < 0) {
    // With no focused row, Up enters the menu at the bottom, and Down and the page keys enter at
    // the top.
    to = key == Key::kUp ? last : first;
  } else if (key == Key::kDown || key == Key::kUp) {
    const int step = key == Key::kDown ? 1 : -1;
    to = nextFrom(focused, step);
    // Past the end the walk wraps if asked to. Otherwise it stays on the focused row and still
    // returns true, so the key counts as used.
    if (to < 0) to = wrap ? (step > 0 ? first : last) : focused;
  } else if (key == Key::kPageDown) {
    // Goes to the farthest usable row whose Top lies within one view height. With View 100, rows
    // 30 high and the focus at Top 0, that is the row at Top 90. If everything in that reach is
    // unusable, the next usable row beyond is taken, and failing that the last.
    const float limit = Items[focused].Top + View;
    int far = focused;
    for (int k = focused + 1; k < n && Items[k].Top <= limit; ++k) {
      if (usable(k)) far = k;
    }
    to = far != focused ? far : nextFrom(focused, 1);
    if (to < 0) to = last;
  } else {  // Page Up
    // The mirror of Page Down: tops are measured upwards from the focused row, and the final
    // fallback is the first usable row.
    const float limit = Items[focused].Top - View;
    int far = focused;
    for (int k = focused - 1; k >= 0 && Items[k].Top >= limit; --k) {
      if (usable(k)) far = k;
    }
    to = far != focused ? far : nextFrom(focused, -1);
    if (to < 0) to = first;
  }
  revealAt(static_cast<size_t>(to));
  return {Items[to].ID, true};
}

void MenuScroll::AddItem(gfx::ID id, std::string_view label, float top, float height,
                         bool disabled) {
  // A caller that emptied Items alone starts the copies over too.
  if (Items.empty()) Labels.clear();
  std::string& copy = Labels.Next();
  // Mostly the same as last pass.
  if (!menuSameLabel(copy, label)) copy.assign(label);
  // The row stores the position of its label, not a view of it. Copied, set below, tells LabelAt
  // to look that position up in Labels and not in Rows.
  AddRow(id, static_cast<uint32_t>(Labels.size() - 1), top, height, disabled);
  Items.back().Copied = true;
}

// Resolves a label from one of two stores: the copies made by AddItem, or the menu's own rows. Any
// stale or missing position gives an empty label, which matchRows passes over.
std::string_view MenuScroll::LabelAt(size_t k) const {
  if (k >= Items.size()) return {};
  const MenuScrollItem& it = Items[k];
  if (it.Copied) return it.Text < Labels.size() ? std::string_view(Labels[it.Text]) : "";
  if (Rows == nullptr || it.Text >= Rows->size()) return {};
  return (*Rows)[it.Text].Label;
}

std::pair<gfx::ID, bool> MenuScroll::Match(std::string_view query, gfx::ID from) {
  const auto found = matchRows(
      static_cast<int>(Items.size()), query, from, [&](int i) { return Items[i].ID; },
      [&](int i) { return !Items[i].Disabled; },
      [&](int i) { return LabelAt(static_cast<size_t>(i)); });
  // Unlike the matches of typeaheadRows and typeaheadItems, a hit here also scrolls, so the focus
  // does not land on a hidden row.
  if (found.second) Reveal(found.first);
  return found;
}

bool MenuScroll::CanCycle() {
  return canCycleRows(
      static_cast<int>(Items.size()), [&](int i) { return Items[i].ID; },
      [&](int i) { return !Items[i].Disabled; },
      [&](int i) { return LabelAt(static_cast<size_t>(i)); });
}

// Takes the pointer events of the scroll bar: a press starts the drag, moves follow it, and other
// events end it. Held carries the drag between calls, and Grab is the distance from the thumb's
// top to the pointer.
bool MenuScroll::Drag(const gfx::PointerEvent& event) {
  const float before = Offset;
  const float y = event.Y;
  const auto dragTo = [&] {
    const float track = View - Thumb;
    if (track > 0) {
      // Maps the thumb's travel onto the scroll range. With View 200, Thumb 50, MaxValue 300,
      // BarTop 0 and Grab 25, a pointer at y 100 gives 75 / 150 * 300 = 150. A track of zero or
      // less leaves no travel to divide by, so Offset is kept.
      Offset = std::clamp((y - Grab - BarTop) / track * MaxValue, 0.0f, std::max(MaxValue, 0.0f));
    }
  };
  // MaxValue above 0 is required here because the thumb's position below divides by it.
  if (event.Kind == gfx::PointerEventKind::kDown && !BarID.IsZero() && event.Target == BarID &&
      (event.Button == gfx::PointerButton::kPrimary || event.Button == gfx::PointerButton::kNone) &&
      MaxValue > 0) {
    const float thumbTop = (View - Thumb) * Offset / MaxValue + BarTop;
    // A press on the thumb keeps the grabbed point under the pointer, so nothing jumps. A press
    // elsewhere on the bar centres the thumb on the pointer, and dragTo scrolls there at once.
    Grab = y >= thumbTop && y <= thumbTop + Thumb ? y - thumbTop : Thumb / 2;
    Held = true;
    dragTo();
  } else if (event.Kind == gfx::PointerEventKind::kMove && Held) {
    dragTo();
  } else {
    Held = false;
  }
  return Offset != before;
}

// ---- Rows ----

void MenuItems::Separator() { nextRow(MenuRowKind::kSeparator, {}); }
MenuItem MenuItems::PageContent(float height, std::function<void(Ctx&, gfx::Rect)> fn) {
  MenuRow& row = nextRow(MenuRowKind::kPageContent, {});
  row.height = height;
  row.pageContent = std::move(fn);
  // Lets DeclareMenu skip its search for page rows in menus that have none; declare clears it
  // before each run.
  pageRows = true;
  return {this, Items.size() - 1};
}

MenuItem MenuItem::Checked(bool on) const {
  // Off is stored as 2 and not 0, so a row explicitly set to unchecked stays distinct from a row
  // holding 0.
  row().checked = on ? 1 : 2;
  return *this;
}
MenuItem MenuItem::Disabled(bool on) const {
  row().disabled = on;
  return *this;
}
// Resolves the shortcut while the menu is declared and stores its parts in the row, from which
// KeysSlice later rebuilds the chord. A key that Parse does not know fails the check.
MenuItem MenuItem::parsedKeys(gfx::Modifiers modifiers, std::string_view key) const {
  MenuRow& r = row();
  const auto [chord, ok] = keymap::Parse(modifiers, key);
  NODRA_CHECK(ok, "ui: MenuItem.Keys {}: not a key keymap.Parse names, nor one character", key);
  r.modifiers = chord.Modifiers;
  r.Char = chord.Char;
  r.key = chord.Key;
  return *this;
}
MenuItem MenuItem::Mnemonic(std::string_view text) const {
  row().mnemonic.assign(text);
  return *this;
}
MenuItem MenuItem::Submenu() const {
  row().submenu = true;
  return *this;
}

// Meant to be asked while the menu is being declared. It is true at most in an event pass and
// closes the menu as it answers. Disabled rows never report a click, nor do rows with a submenu,
// which open instead.
bool MenuItem::Clicked() const {
  gfx::Canvas* canvas = m->f != nullptr ? m->f->Surface : nullptr;
  if (canvas == nullptr) return false;
  const MenuRow& r = row();
  if (r.disabled || r.submenu) return false;
  // Asked for before the pass is tested, so that interest in clicks is also registered in passes
  // that deliver no events.
  canvas->ListenForClicks();
  if (!canvas->EventPass() || !canvas->Clicked(m->RowID(index))) return false;
  // Submenus are given the same flag as their parent, so a click in a nested menu closes the whole
  // chain.
  if (m->open != nullptr) *m->open = false;
  return true;
}

void MenuItems::PaintTrailing(gfx::Canvas& canvas, const MenuRow& row,
                              const std::function<void()>& pushClip,
                              const std::function<void()>& popClip, gfx::Rect rect,
                              const gfx::Theme& theme) const {
  if (rect.Width <= 0 || !row.trailing) return;
  if (pushClip) pushClip();
  row.trailing(canvas, rect, theme);
  if (popClip) popClip();
}

void MenuItems::paintItem(const MenuItemParts& parts) const {
  if (drawItem) drawItem(parts);
}
void MenuItems::paintPanel(gfx::Canvas& canvas, gfx::Rect rect, const gfx::Theme& theme) const {
  if (drawPanel) drawPanel(canvas, rect, theme);
}

gfx::Rect MenuItems::AnchorRect() const {
  // Context menus and submenus have Anchor -1 and so fall back to the stored rectangle. The bounds
  // check covers an index that does not fit the frame's nodes.
  if (Anchor >= 0 && f != nullptr && static_cast<size_t>(Anchor) < f->Nodes.size()) {
    return f->Nodes[static_cast<size_t>(Anchor)].Rect;
  }
  return at;
}

gfx::Size MenuItems::Size() { return MenuSizeHook ? MenuSizeHook(this) : gfx::Size{}; }

// The span points into keys, which all rows of the menu share, so it holds only until the next
// call. The buffer is moved through Keycaps and back to reuse its storage.
std::span<const std::string> MenuItems::KeysSlice(const MenuRow& row) {
  keymap::Chord chord;
  chord.Modifiers = row.modifiers;
  chord.Char = row.Char;
  chord.Key = row.key;
  keys.clear();
  if (row.Char == 0 && row.key == Key::kNone) return {};
  keys = chord.Keycaps(std::move(keys));
  return keys;
}

// ---- Declaring an open menu ----

void MenuItems::declare(DeclareRef<void(MenuItems&)> fn) {
  // Rebuilds the rows from nothing in each pass. sub outlives the pass as a bare index, while
  // subMenu must be set again by Submenu during fn.
  Items.clear();
  pageRows = false;
  subMenu = nullptr;
  fn(*this);
  if (sub >= 0) {
    const auto s = static_cast<size_t>(sub);
    // The rows may differ from those of the pass in which the submenu was opened. If the index now
    // points past the end, at a disabled row or at one without a submenu, the submenu is closed.
    if (s >= Items.size() || Items[s].disabled || !Items[s].submenu) {
      sub = -1;
      subMenu = nullptr;
    }
  }
  // Comes last, because it compares the hovered position with the rows just declared.
  hover();
}

// Opens, switches or closes a submenu after the pointer has rested on a row for kDwell. A pointer
// outside this menu's rows, for example inside the submenu itself, leaves the open one alone.
void MenuItems::hover() {
  gfx::Canvas* canvas = f != nullptr ? f->Surface : nullptr;
  if (canvas == nullptr) return;
  const gfx::ID hovered = canvas->Hovered();
  const auto [n, positional] = hovered.In(scope);
  // Positions 0 to 2 of the scope are used for the menu itself, so rows start at 3: position 5 is
  // row 2. Positions below 3 give a negative r and are ignored.
  const int64_t r = n - 3;
  if (positional && r >= 0 && r < static_cast<int64_t>(Items.size()) && r != sub &&
      !Items[static_cast<size_t>(r)].disabled &&
      (Items[static_cast<size_t>(r)].submenu || sub >= 0)) {
    const auto [done, left] = intent.Rest(hovered, canvas->Now(), kDwell);
    if (done.IsZero()) {
      // A resting pointer sends no events, so a frame is booked for the moment the dwell ends.
      canvas->RequestFrameIn(left);
      return;
    }
    intent.Reset();
    // The old submenu closes whichever row was rested on; a plain row stops there. The requested
    // frame then declares the new submenu, since Submenu acts on sub.
    sub = -1;
    subMenu = nullptr;
    if (Items[static_cast<size_t>(r)].submenu) sub = static_cast<int>(r);
    canvas->RequestFrame();
    return;
  }
  // Reached when there is nothing to wait for, including on the row whose submenu is already open.
  // Dropping the dwell makes the next row count its full time.
  intent.Reset();
}

void MenuItems::draw(DrawContext* c) {
  if (c == nullptr || c->Canvas == nullptr || !PaintMenuHook) return;
  // The layer is raised to the frame's popupLayer if that is higher; DeclareMenu raises that value
  // for menus with page rows.
  const uint16_t at_layer = std::max(layer, f != nullptr ? f->popupLayer : uint16_t{0});
  PaintMenuHook(this, *c->Canvas, c->Theme != nullptr ? *c->Theme : f->Palette, at_layer, c->Rect);
}

// Lays page content over the painted panel at the places of its rows. The inset of 4 on each side
// makes a panel 200 wide give rows of 192, and the scroll offset shifts them all.
void MenuItems::declarePageRows(Ctx& ctx, float w, float h) {
  const float inner = std::max(w - 8, 0.0f);
  float top = 4 - Scroll.Offset;
  for (size_t i = 0; i < Items.size(); ++i) {
    const MenuRow& row = Items[i];
    // Content entirely above or below the panel is not declared, so a long menu pays just for what
    // shows.
    if (row.Kind == MenuRowKind::kPageContent && row.pageContent && row.height > 0 &&
        top + row.height > 0 && top < h) {
      const float rowTop = top;
      const float rowH = row.height;
      Column(ctx).Absolute().Left(4).Top(rowTop).Size(inner, rowH).Children([&] {
        Items[i].pageContent(ctx, gfx::Rect{4, rowTop, inner, rowH});
      });
    }
    // Advances for rows of all kinds, drawn or skipped; otherwise the content below would move out
    // of line with the painted rows.
    top += MenuRowExtentHook ? MenuRowExtentHook(this, static_cast<int64_t>(i)) : 0;
  }
}

namespace {

// What every declaration of a menu sets: its page, frame, flag, scope and
// layer, the painter bindings (made once), and the per-pass fields; a menu
// not declared in the previous pass forgets its open submenu and dwell.
void beginMenu(MenuItems& menu, Page& page, Frame& f, bool* open, gfx::Scope scope, uint16_t layer,
               menuSide side) {
  // The painters capture the menu's address, so a MenuItems must stay in place once it has been
  // declared.
  MenuItems* self = &menu;
  if (!menu.paint) {
    menu.paint = [self](DrawContext* c) { self->draw(c); };
    menu.panelPainter = [self](gfx::Canvas& c, gfx::Rect r, const gfx::Theme& t) {
      self->paintPanel(c, r, t);
    };
    menu.itemPainter = [self](const MenuItemParts& p) { self->paintItem(p); };
  }
  menu.page = &page;
  menu.f = &f;
  menu.open = open;
  menu.scope = scope;
  menu.Scroll.BarID = scope.At(2);
  menu.layer = layer;
  menu.side = side;
  // With seen at 7, epoch 8 keeps the open submenu and epoch 9 drops it, so a menu that was closed
  // and reopened starts without one.
  if (page.Epoch() != menu.seen + 1) {
    menu.sub = -1;
    menu.subMenu = nullptr;
    menu.intent.Reset();
  }
  menu.unpainted = false;
  // Custom drawing lasts for one pass: a declaration that stops setting it gets the default look
  // back.
  if (menu.drawPanel) menu.drawPanel = nullptr;
  if (menu.drawItem) menu.drawItem = nullptr;
  menu.seen = page.Epoch();
}

}  // namespace

void MenuItems::Submenu(const MenuItem& row, MenuItems& menu,
                        DeclareRef<void(MenuItems&)> declareFn) {
  // Runs declareFn just for the row whose submenu is open, so closed submenus cost nothing. A row
  // handle of another menu is refused, as its index would mean a different row here.
  if (row.m != this || sub < 0 || static_cast<size_t>(sub) != row.index || page == nullptr ||
      f == nullptr) {
    return;
  }
  const gfx::ID id = RowID(row.index);
  // The scope derives from the row's identity, which keeps the submenus of different rows apart.
  // The layer is 2 above the parent, so a submenu lies over the menu it came from.
  beginMenu(menu, *page, *f, open, page->IdentityTree()->Sub(id.scope, id.name),
            static_cast<uint16_t>(layer + 2), menuSide::kBeside);
  menu.Anchor = -1;
  menu.root = root != nullptr ? root : this;
  menu.Parent = this;
  menu.declare(declareFn);
  // Set after the nested declaration has finished. The parent's own declare had cleared it before
  // running the function that led here.
  subMenu = &menu;
  // Nested menus are declared first and so come earlier in menus, with the top-level menu after
  // its submenus. MenuKey relies on this when it treats the last entry specially.
  page->menus.push_back(&menu);
}

void Page::installMenuRoutes() {
  // Installs the handlers once per page. A wheel route already present is kept, while the key
  // route is replaced.
  if (menuRoute) return;
  keyRoute = [](Page& p, const gfx::KeyEvent& e) { return p.RouteKey(e); };
  menuRoute = [](Page& p, const gfx::KeyEvent& e) { return p.MenuKey(e); };
  if (!wheelRoute) {
    wheelRoute = [](Page& p, const gfx::ScrollEvent& e) { return p.OverlayWheel(e); };
  }
}

void Page::DeclareMenu(Ctx& ctx, MenuItems& menu, gfx::Scope scope, bool* open, int32_t anchor,
                       const menuOpenAt* request, DeclareRef<void(MenuItems&)> declareFn) {
  Frame& f = *ctx.f;
  MarkOverlay();
  MenuItems* self = &menu;
  beginMenu(menu, *this, f, open, scope,
            static_cast<uint16_t>(std::max<uint16_t>(WidgetsOf(f).layer, 10) + 2),
            menuSide::kBelow);
  menu.Anchor = anchor;
  menu.root = self;
  menu.Parent = nullptr;
  if (request != nullptr) menu.at = request->rect;

  // Must come before Size, which measures the rows declared here.
  menu.declare(declareFn);

  if (gfx::Canvas* canvas = f.Surface; canvas != nullptr) {
    canvas->ListenForClicks();
    // Position 1 belongs to the menu but is no row, and a click on it closes the menu. Returning
    // here also keeps the menu out of menus, so later keys do not reach it.
    if (canvas->EventPass() && canvas->Clicked(scope.At(1))) {
      if (open != nullptr) *open = false;
      return;
    }
  }

  const gfx::Size natural = menu.Size();
  const float w = natural.Width;
  float h = natural.Height;
  const Box popup = f.Popup();
  const gfx::Rect b = f.Bounds();
  const auto placeSide = [&](auto&& byBox) {
    switch (menu.side) {
      case menuSide::kAbove:
        byBox(placement::kAbove);
        break;
      case menuSide::kBeside:
        byBox(placement::kBeside);
        break;
      default:
        byBox(placement::kBelow);
        break;
    }
  };
  // Three ways to place the popup: beside a node of the frame, beside a rectangle given by the
  // request, or at a point. The first two leave a gap of 4.
  if (anchor >= 0 && static_cast<size_t>(anchor) < f.Nodes.size()) {
    const Box a = f.Box(anchor);
    placeSide([&](placement p) {
      if (p == placement::kAbove) popup.AboveBox(a, Align::kStart, 4);
      if (p == placement::kBeside) popup.BesideBox(a, Align::kStart, 4);
      if (p == placement::kBelow) popup.BelowBox(a, Align::kStart, 4);
    });
  } else if (request != nullptr && request->anchored) {
    placeSide([&](placement p) {
      if (p == placement::kAbove) popup.Above(Align::kStart, 4);
      if (p == placement::kBeside) popup.Beside(Align::kStart, 4);
      if (p == placement::kBelow) popup.Below(Align::kStart, 4);
    });
    f.RareAt(popup.GetI()).Anchor = request->rect;
  } else {
    // At a point the menu is first cut to the frame's height less 4 at each end, so 300 allows at
    // most 292, and then moved to fit inside.
    h = std::min(h, std::max(b.Height - 8, 0.0f));
    const gfx::Rect clamped = OverlayClamp({menu.at.X, menu.at.Y, w, h}, b, 4);
    popup.At(clamped.X, clamped.Y);
  }
  popup.Size(w, h);
  // Keeps a margin of 4 to the frame's edges for all three placements; the size is held at zero
  // for frames smaller than that.
  f.RareAt(popup.GetI()).within = {b.X + 4, b.Y + 4, std::max(b.Width - 8, 0.0f),
                                  std::max(b.Height - 8, 0.0f)};
  popup.Draw([self](DrawContext* c) { self->paint(c); });

  // Only a menu that declared page rows looks for them: a long menu's
  // rows are not read once more for nothing.
  bool pageRows = false;
  if (menu.pageRows) {
    for (const MenuRow& row : menu.Items) {
      if (row.Kind == MenuRowKind::kPageContent && row.pageContent) pageRows = true;
    }
  }
  if (pageRows) {
    // Page content is drawn by the frame and not by the menu's painter, so the frame's popup layer
    // must reach at least the menu's.
    f.popupLayer = std::max(f.popupLayer, menu.layer);
    f.RareAt(popup.GetI()).FocusScope = scope.At(0);
    popup.Children([&] { menu.declarePageRows(ctx, w, h); });
  }
  // Added after declare, so submenus stand before it in the list.
  menus.push_back(self);
  installMenuRoutes();
}

MenuItems* contextMenu(Ctx& ctx, Box target, gfx::Scope explicitScope, const menuOpenAt* request,
                       DeclareRef<void(MenuItems&)> declareFn) {
  Page& page = *ctx.page;
  page.ForbidInMemo("ContextMenu");
  target.Check();
  Frame& f = *target.GetF();
  const gfx::ID id = f.At(target.GetI()).ID;
  // The target's identity names the menu's stored state and is what the pointer and key lookups
  // compare with, so a target without one cannot work.
  NODRA_CHECK(!id.IsZero(),
              "ui: ContextMenu needs a target with an identity: a control, or a container given "
              "Hit");
  const std::shared_ptr<gfx::Tree>& tree = page.IdentityTree();
  const gfx::Scope stateScope =
      explicitScope.IsZero() ? tree->Sub(id.scope, id.name) : explicitScope;
  MenuItems* menu = page.stateIn<MenuItems>(stateScope, "context");
  menu->context = true;
  // Recorded while the menu is closed too, because Shift+F10 in MenuKey finds the menu to open
  // through this list.
  page.contexts.push_back({id, menu, &f, target.GetI()});
  page.installMenuRoutes();

  bool* open = &menu->shown;
  // Without a request the menu keeps its own flag and opens on a secondary press. With one, the
  // caller owns the flag and the position.
  if (request == nullptr) {
    if (gfx::Canvas* canvas = f.Surface; canvas != nullptr) {
      canvas->ListenForPointer();
      const auto [event, on] = canvas->PointerOn(id);
      if (on && event.Kind == gfx::PointerEventKind::kDown &&
          event.Button == gfx::PointerButton::kSecondary) {
        menu->shown = true;
        // The pointer position becomes a rectangle of no size, which DeclareMenu treats as a
        // point.
        menu->at = {event.X, event.Y, 0, 0};
        canvas->Consume();
      }
    }
    // A closed menu returns before declareFn runs, so its rows are not built.
    if (!menu->shown) return menu;
  } else {
    open = request->open;
    menu->open = open;
    menu->at = request->rect;
  }
  const gfx::Scope menuScope =
      explicitScope.IsZero() ? tree->Sub(stateScope, page.MenuName()) : explicitScope;
  page.DeclareMenu(ctx, *menu, menuScope, open, -1, request, declareFn);
  return menu;
}

// ---- Keys and wheel ----

std::pair<gfx::ID, bool> MenuItems::mnemonicMatch(std::string_view text, gfx::ID target) const {
  const auto [rune, one] = menuOneRune(text);
  if (!one || Items.empty()) return {{}, false};
  const char32_t want = support::unicode::ToLowerRune(rune);
  const auto n = Items.size();
  size_t begin = 0;
  // The search starts after the focused row, so pressing a shared mnemonic again moves to the next
  // row that has it. With 5 rows and position 4 focused, which is row 1, the order is 2, 3, 4, 0,
  // 1.
  if (const auto [name, positional] = target.In(scope);
      positional && name >= 3 && static_cast<size_t>(name - 3) < n) {
    begin = static_cast<size_t>(name - 3) + 1;
  }
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (begin + k) % n;
    const MenuRow& row = Items[i];
    if (row.Kind != MenuRowKind::kItem || row.disabled || row.mnemonic.empty()) continue;
    // Only the first rune of the mnemonic text counts, compared without regard to case.
    const support::DecodedRune first = support::DecodeRune(row.mnemonic);
    if (support::unicode::ToLowerRune(first.rune) == want) return {RowID(i), true};
  }
  return {{}, false};
}

// Handles the keys that open or leave a submenu: Enter, Space or Right on a row that has one, and
// Left inside a nested menu. Left in a top-level menu is not answered.
std::pair<gfx::EventResult, bool> MenuItems::submenuKey(bool onRow, const gfx::KeyEvent& event) {
  if (!onRow || event.Release || event.Modifiers != gfx::Modifiers::kNone) return {{}, false};
  if (event.Key == Key::kEnter || event.Key == Key::kSpace || event.Key == Key::kRight) {
    const auto [name, positional] = event.Target.In(scope);
    const int64_t r = name - 3;
    if (positional && r >= 0 && r < static_cast<int64_t>(Items.size())) {
      const MenuRow& row = Items[static_cast<size_t>(r)];
      if (!row.disabled && row.submenu) {
        sub = static_cast<int>(r);
        // The nested menu does not exist until the next declaration, so the pointer is cleared and
        // a repaint requested. focusSub marks an opening by key, which the hover dwell does not
        // set.
        subMenu = nullptr;
        focusSub = true;
        gfx::EventResult res;
        res.Handled = true;
        res.Repaint = true;
        return {res, true};
      }
    }
  }
  if (event.Key == Key::kLeft && Parent != nullptr) {
    // Read before the parent's index is cleared, since it names the row that gets the focus back.
    const int opened = Parent->sub;
    Parent->sub = -1;
    Parent->subMenu = nullptr;
    return {menuFocusResult(opened >= 0 ? Parent->RowID(static_cast<size_t>(opened)) : gfx::ID{}),
            true};
  }
  return {{}, false};
}

// Offers the key to the menus in order. Within one, Tab goes first, then submenu keys, mnemonics,
// type-ahead and finally navigation. A key that no menu takes may still open a context menu
// through Shift+F10.
std::pair<gfx::EventResult, bool> Page::MenuKey(const gfx::KeyEvent& event) {
  const gfx::ID target = event.Target;
  for (size_t k = 0; k < menus.size(); ++k) {
    MenuItems& m = *menus[k];
    const bool onRow = !m.scope.IsZero() && menuRowOf(target, m.scope);
    const bool isLast = k + 1 == menus.size();
    bool onAnchor = false;
    if (m.Anchor >= 0 && m.f != nullptr && static_cast<size_t>(m.Anchor) < m.f->Nodes.size()) {
      const gfx::ID a = m.f->Nodes[static_cast<size_t>(m.Anchor)].ID;
      onAnchor = !a.IsZero() && a == target;
    }
    // A menu takes a key aimed at one of its rows or at its anchor. The last menu also takes keys
    // with no target, and if it is a context menu, keys aimed anywhere, since the focus may still
    // be on the control below it.
    if (!onRow && !(isLast && (target.IsZero() || m.context)) && !onAnchor) continue;

    if (event.Key == Key::kTab && !event.Release && !m.context) {
      if (m.open != nullptr) *m.open = false;
      gfx::EventResult r;
      r.Handled = true;
      r.Repaint = true;
      // The menu closes, yet the focus still moves on as Tab normally does. Context menus do not
      // take this path.
      r.ContinueTraversal = true;
      return {r, true};
    }
    // Comes before typing, so Space on a row with a submenu opens it and does not join a query.
    if (auto answer = m.submenuKey(onRow, event); answer.second) return answer;
    if (event.Release || !menuShiftAtMost(event.Modifiers)) continue;
    const int64_t now = m.f != nullptr && m.f->Surface != nullptr ? typeaheadNow(*m.f->Surface) : 0;
    if (!event.Text.empty()) {
      if (const auto [id, found] = m.mnemonicMatch(event.Text, target);
          found && !m.typeahead.Typing(now)) {
        m.typeahead.Reset();
        return {menuFocusResult(id), true};
      }
    }
    std::string_view text = event.Text;
    if (text.empty() && event.Key == Key::kSpace) text = " ";
    if (!text.empty()) {
      // Noted before Type, because a failed match resets the query and the question could no
      // longer be answered.
      const bool spaceInQuery = text == " " && m.typeahead.Typing(now);
      if (const auto [id, found] = m.typeahead.Type(text, now, m.Scroll, target); found) {
        return {menuFocusResult(id), true};
      }
      // A space that was meant as text but matched nothing is still used up, so it does not go on
      // to act on the focused row.
      if (spaceInQuery) {
        gfx::EventResult r;
        r.Handled = true;
        return {r, true};
      }
    }
    if (const auto [id, ok] = m.Scroll.Navigate(event.Key, target, true); ok) {
      return {menuFocusResult(id), true};
    }
  }
  // Shift+F10 is the usual keyboard way to open a context menu. It applies to the focused target
  // when no open menu has taken the key.
  if (event.Key == Key::kF10 && event.Modifiers == gfx::Modifiers::kShift && !event.Release &&
      !target.IsZero()) {
    for (const contextTarget& c : contexts) {
      if (c.ID != target || c.menu == nullptr || c.menu->shown) continue;
      const gfx::Rect r = c.f->At(c.target).Rect;
      c.menu->shown = true;
      // Placed at the lower left corner of the target: a rectangle at 10, 20 with height 30 opens
      // the menu at 10, 50.
      c.menu->at = {r.X, r.Y + r.Height, 0, 0};
      // An edit menu is declared in full only while it may show: this one
      // does from now on, wherever the focus goes.
      shownEditMenus.push_back(c.ID);
      gfx::EventResult res;
      res.Handled = true;
      res.Repaint = true;
      return {res, true};
    }
  }
  return {{}, false};
}

std::pair<gfx::EventResult, bool> Page::MenuWheel(const gfx::ScrollEvent& event) {
  for (MenuItems* m : menus) {
    if (m->scope.IsZero() || !menuRowOf(event.Target, m->scope)) continue;
    gfx::EventResult r;
    // Handled even at the end of the scroll range, so the wheel does not pass through to what lies
    // below. A repaint is asked for just when the panel moved.
    r.Handled = true;
    r.Repaint = m->Scroll.Wheel(event);
    return {r, true};
  }
  return {{}, false};
}

// ---- Single-select menus ----

bool SingleSelectState::equal(std::string_view a, std::string_view b) const {
  if (!MatchCaseInsensitive) return a == b;
  // Goes rune by rune, each side advancing by its own size, as matching runes may differ in
  // encoded length.
  while (!a.empty() && !b.empty()) {
    const support::DecodedRune x = support::DecodeRune(a);
    const support::DecodedRune y = support::DecodeRune(b);
    if (x.rune != y.rune &&
        support::unicode::SimpleFold(x.rune) != support::unicode::SimpleFold(y.rune)) {
      return false;
    }
    a.remove_prefix(x.size);
    b.remove_prefix(y.size);
  }
  // Text left on one side means that the other was just its beginning, which is not equality.
  return a.empty() && b.empty();
}

// Options with an empty label are passed over, so such a value is shown as itself. The returned
// view points into Options or at the argument and lives no longer than they do.
std::string_view SingleSelectState::Label(std::string_view value) const {
  for (const SingleSelectOption& o : Options) {
    if (!o.Label.empty() && equal(o.Value, value)) return o.Label;
  }
  return value;
}

namespace {

// Whether the lower-cased haystack contains the lower-cased needle.
bool containsLower(std::string_view haystack, std::string_view lowerNeedle) {
  if (lowerNeedle.empty()) return true;
  // Only the haystack is lowered here; the caller lowers the query once for all its options.
  return support::unicode::ToLower(haystack).find(lowerNeedle) != std::string::npos;
}

}  // namespace

// Adds an option to the cache if the query lets it through. exact and seen are set before that
// filter and are never set back to false, so they cover hidden options as well.
void SingleSelectState::offer(const SingleSelectOption& option, std::string_view q,
                              std::string_view lowerQ, bool& exact, bool& seen) {
  const std::string_view display = option.Label.empty() ? option.Value : option.Label;
  if (equal(q, option.Value) || equal(q, display)) exact = true;
  const bool selected = equal(ValueText, option.Value);
  if (selected) seen = true;
  // LabelsOnly takes just the value out of the search; the Search and Detail texts still count.
  const bool shown = q.empty() || containsLower(display, lowerQ) ||
                     (!LabelsOnly && containsLower(option.Value, lowerQ)) ||
                     containsLower(option.Search, lowerQ) || containsLower(option.Detail, lowerQ);
  if (!shown) return;
  SingleSelectChoice& c = ChoicesCache.emplace_back();
  static_cast<SingleSelectOption&>(c) = option;
  c.Label.assign(display);
  c.Selected = selected;
  c.Create = false;
}

const std::vector<SingleSelectChoice>& SingleSelectState::Choices() {
  const std::string_view q = support::unicode::TrimSpace(Query.String());
  // Returns the cached list while nothing has changed. Edits to Options, Custom or ValueText are
  // noticed through Revision alone, so it must change with them.
  if (Prepared && Built == Revision && q == LastQuery && AllowCreate == LastAllow &&
      MatchCaseInsensitive == LastCase && Separator == LastSep) {
    return ChoicesCache;
  }
  // Typing a new query opens the menu; clearing it does not close it.
  if (q != LastQuery && !q.empty()) Open = true;
  ChoicesCache.clear();
  bool exact = false;
  // An empty value has no row to look for, so it counts as seen and adds none below.
  bool seen = ValueText.empty();
  const std::string lowerQ = support::unicode::ToLower(q);
  for (const SingleSelectOption& o : Options) offer(o, q, lowerQ, exact, seen);
  for (const SingleSelectOption& o : Custom) {
    const bool duplicate = std::any_of(Options.begin(), Options.end(),
                                       [&](const auto& x) { return equal(x.Value, o.Value); });
    if (!duplicate) offer(o, q, lowerQ, exact, seen);
  }
  // A current value that is in neither list gets a row of its own, so the selection does not
  // vanish. That row is filtered by the query like the others.
  if (!seen) {
    SingleSelectOption current;
    current.Value = ValueText;
    current.Label.assign(Label(ValueText));
    offer(current, q, lowerQ, exact, seen);
  }
  // The row that creates a new value comes first and appears only if no option equals the query. A
  // rejected query is still shown, but disabled; without a validator all are accepted.
  if (AllowCreate && !q.empty() && !exact) {
    SingleSelectChoice c;
    c.Value.assign(q);
    c.Label.assign(q);
    c.Create = true;
    c.Disabled = ValidateCreate && !ValidateCreate(q);
    ChoicesCache.insert(ChoicesCache.begin(), std::move(c));
  }
  // Starts at the first enabled row, or 0 if there is none. With no query an enabled selected row
  // wins; with a query the first result does, which can be the create row.
  Active = 0;
  bool found = false;
  for (size_t i = 0; i < ChoicesCache.size(); ++i) {
    if (!ChoicesCache[i].Disabled) {
      Active = static_cast<int>(i);
      found = true;
      break;
    }
  }
  if (found && q.empty()) {
    for (size_t i = 0; i < ChoicesCache.size(); ++i) {
      if (!ChoicesCache[i].Disabled && ChoicesCache[i].Selected) Active = static_cast<int>(i);
    }
  }
  LastQuery.assign(q);
  Built = Revision;
  LastAllow = AllowCreate;
  LastCase = MatchCaseInsensitive;
  LastSep = Separator;
  Prepared = true;
  ++Rebuilt;
  // The hierarchy is for browsing, so a query gives a flat list. If Build fails, TreeOK is false
  // as well.
  if (!Separator.empty() && q.empty()) {
    TreeOK = Tree.Build(
        Separator, ValueText,
        [this](std::string_view a, std::string_view b) { return equal(a, b); },
        static_cast<int>(ChoicesCache.size()),
        [this](int i) {
          return std::pair<std::string_view, bool>{ChoicesCache[static_cast<size_t>(i)].Value,
                                                   ChoicesCache[static_cast<size_t>(i)].Disabled};
        });
  } else {
    TreeOK = false;
  }
  // A rebuilt list invalidates the old scroll position and hovered row, so both start over.
  Scroll.Offset = 0;
  Reveal = true;
  Hover = {};
  return ChoicesCache;
}

bool SingleSelectState::Wheel(const gfx::ScrollEvent& event) {
  // Brings TreeOK and LastQuery up to date before they decide whether the tree or the flat list
  // scrolls.
  Choices();
  if (TreeOK && !Separator.empty() && LastQuery.empty()) return Tree.Wheel(event);
  return Scroll.Wheel(event);
}

// ---- Hierarchy menus ----

bool HierarchyMenuState::Build(std::string_view sep, std::string_view value,
                               std::function<bool(std::string_view, std::string_view)> equal,
                               int count,
                               const std::function<std::pair<std::string_view, bool>(int)>& item) {
  // Rebuilds the tree from separated paths and positions it at the value. A failure, from an empty
  // separator or a path that is too deep, is returned so the caller can use a flat list.
  Sep.assign(sep);
  Value.assign(value);
  Equal = equal ? std::move(equal)
                : std::function<bool(std::string_view, std::string_view)>(
                      [](std::string_view a, std::string_view b) { return a == b; });
  ++Rebuilt;
  Nodes.clear();
  // Node 0 is the root. As it is nobody's child, index 0 can also mean "none" in First, Next and
  // Last and as the result of child.
  Nodes.emplace_back();
  OK = !Sep.empty();
  for (int i = 0; OK && i < count && item; ++i) {
    const auto [path, disabled] = item(i);
    add(path, disabled);
  }
  // The panels are reused between builds, so scroll state, measurements and rows of the previous
  // tree must go.
  for (MenuScroll& s : Scrolls) {
    s.Offset = 0;
    s.MaxValue = 0;
    s.Measured = false;
    s.View = 0;
    s.ClearItems();
    s.Followed = {};
    s.Held = false;
  }
  Hover = {};
  Seek(Value);
  return OK;
}

int32_t HierarchyMenuState::child(int32_t node, std::string_view name) const {
  if (node < 0 || static_cast<size_t>(node) >= Nodes.size()) return 0;
  for (int32_t c = Nodes[static_cast<size_t>(node)].First; c != 0;
       c = Nodes[static_cast<size_t>(c)].Next) {
    const std::string_view n = Nodes[static_cast<size_t>(c)].Name;
    if (Equal ? Equal(n, name) : n == name) return c;
  }
  return 0;
}

// Adds one path, sharing nodes with earlier ones. With separator "/", "a/b" makes nodes a and b
// with the paths "a" and "a/b"; a following "a/c" reuses a and appends c after b.
void HierarchyMenuState::add(std::string_view path, bool disabled) {
  if (Sep.empty()) return;
  if (Nodes.empty()) Nodes.emplace_back();
  int32_t node = 0;
  size_t from = 0;
  for (int depth = 0;; ++depth) {
    // A path with more than kDepth segments marks the whole tree as failed, which also ends the
    // loop in Build.
    if (depth >= kDepth) {
      OK = false;
      return;
    }
    const size_t cut = path.find(Sep, from);
    const size_t end = cut == std::string_view::npos ? path.size() : cut;
    // Names are trimmed, so "a / b" and "a/b" share their nodes. Path keeps the spaces as given by
    // whichever came first.
    const std::string_view name = support::unicode::TrimSpace(path.substr(from, end - from));
    int32_t c = child(node, name);
    if (c == 0) {
      c = static_cast<int32_t>(Nodes.size());
      hierarchyNode& n = Nodes.emplace_back();
      n.Name.assign(name);
      n.Path.assign(path.substr(0, end));
      // Taken after emplace_back, since growing Nodes can move its elements and would leave an
      // earlier reference dangling.
      hierarchyNode& parent = Nodes[static_cast<size_t>(node)];
      // Siblings form a list in order of first appearance; Last lets a new one be appended without
      // walking it.
      if (parent.Last != 0) {
        Nodes[static_cast<size_t>(parent.Last)].Next = c;
      } else {
        parent.First = c;
      }
      parent.Last = c;
      ++parent.Count;
    }
    node = c;
    if (cut == std::string_view::npos) break;
    from = cut + Sep.size();
  }
  // Applies to the node at the end of the path, not to its ancestors. If a path occurs twice, the
  // later flag stands.
  Nodes[static_cast<size_t>(node)].Disabled = disabled;
}

void HierarchyMenuState::Reset() {
  DepthValue = 0;
  Level = 0;
  Action = {};
  Initial = true;
  Typeahead.Reset();
  Intent.Reset();
}

// Opens the panels down to the value. For "a/b", Trail[0] holds a, Active gets the positions of a
// and b, and both DepthValue and Level end at 1. An unknown segment stops the walk and keeps what
// was found so far.
void HierarchyMenuState::Seek(std::string_view value) {
  Value.assign(value);
  Active = {};
  Reset();
  if (!OK || Value.empty() || Sep.empty()) return;
  std::string_view rest = Value;
  int32_t node = 0;
  for (int i = 0; i < kDepth; ++i) {
    const size_t cut = rest.find(Sep);
    const std::string_view segment =
        support::unicode::TrimSpace(cut == std::string_view::npos ? rest : rest.substr(0, cut));
    const int32_t c = child(node, segment);
    if (c == 0) break;
    // The position counts all siblings before the node, disabled ones included.
    int position = 0;
    for (int32_t s = Nodes[static_cast<size_t>(node)].First; s != c && s != 0;
         s = Nodes[static_cast<size_t>(s)].Next) {
      ++position;
    }
    Active[static_cast<size_t>(i)] = position;
    Level = i;
    if (cut == std::string_view::npos) break;
    // Reached when more segments follow: this node's children then need a panel of their own. The
    // last segment opens none.
    Trail[static_cast<size_t>(i)] = c;
    DepthValue = i + 1;
    node = c;
    rest.remove_prefix(cut + Sep.size());
  }
}

bool HierarchyMenuState::Wheel(const gfx::ScrollEvent& event) {
  // Goes from the deepest open panel to the first, so where panels overlap the deeper one gets the
  // wheel. Right and bottom edges are exclusive, and a point outside all panels scrolls nothing.
  for (int level = std::min(DepthValue, kDepth - 1); level >= 0; --level) {
    const gfx::Rect r = Panels[static_cast<size_t>(level)];
    if (event.X >= r.X && event.X < r.X + r.Width && event.Y >= r.Y && event.Y < r.Y + r.Height) {
      return Scrolls[static_cast<size_t>(level)].Wheel(event);
    }
  }
  return false;
}

}  // namespace nodra::base

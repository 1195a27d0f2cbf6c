// Menus, popups, popovers and modal dialogs of a page.
//
// A menu is a floating panel of rows that the declare function declares anew
// on every pass; what it keeps across passes (the open submenu, the scroll
// position, the type-ahead, the hover timer) lives in its MenuItems, which
// the page keeps as typed state per target (a context menu) or the caller
// owns (DeclareMenu). The installed menu painter measures, paints and hit
// tests the panel through the hooks of paint.h; this file declares the
// rows, places the panel, and answers keys, wheel and clicks.
//
// MenuTypeahead is the type-to-find engine of menus, lists and trees: it
// knows only a MenuRows, a searchable row list. Times are nanoseconds of the
// canvas clock (Now of the frame's canvas) plus clockOrigin; the window of
// a query is 500 ms after its last match.
//
// Popovers and modal dialogs are declared while their open flag is true
// (Popover, Modal); the pass that delivers a click on their dismiss (or
// close) target clears the flag and reports it.
//
// Units: logical pixels as 32-bit floats.
//
// Threading: user-interface thread only, like the page.
//
// Lifetimes: the rows of a menu (Items) and every MenuItem handle are valid
// until the menu is declared again; a MenuItems must stay where it is while
// the page may route events to it (page state does: it never moves).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/frame_list.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/icon.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/input.h"
#include "nodra/gfx/theme.h"
#include "nodra/text/editor.h"
#include "support/function_ref.h"

namespace nodra::base {

class Ctx;
class Page;
struct MenuItems;

// The declare function handed to a menu: borrowed, so that it never
// allocates; valid for the call it is passed to.
template <class Sig>
using DeclareRef = support::FunctionRef<Sig>;

// ---- Scrolling and type-ahead ----

// A searchable row list: type-to-find asks it for the next row whose label
// begins with a query.
class MenuRows {
 public:
  virtual ~MenuRows() = default;
  // The first usable row after `from` (from the start when from is zero or
  // not a row), wrapping, whose label begins with query; none for an empty
  // query or list.
  virtual std::pair<gfx::ID, bool> Match(std::string_view query, gfx::ID from) = 0;
  // Whether repeating one letter steps through the rows beginning with it:
  // not when some usable label begins with the same letter twice ("Llama").
  virtual bool CanCycle() = 0;
};

// Whether label begins with query, rune by rune, comparing the simple
// lower-case forms.
bool menuLabelHasPrefix(std::string_view label, std::string_view query);

// Byte equality of two row labels, inline for the short ones most are: a
// menu compares every row's label with the one its slot kept from the last
// pass, and a call to memcmp a row costs more than the comparison.
inline bool menuSameLabel(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  const auto load8 = [](const char* at) {
    uint64_t v;
    std::memcpy(&v, at, 8);
    return v;
  };
  if (n >= 8 && n <= 16) return load8(p) == load8(q) && load8(p + n - 8) == load8(q + n - 8);
  if (n > 16) return std::memcmp(p, q, n) == 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

struct MenuRow;

// One row of a menu panel as its painter measured it, in content
// coordinates; a zero ID for a row that cannot be focused. Its label is
// MenuScroll::LabelAt's: a painter lists hundreds of rows a pass, and a copy
// of every label in this record cost more than the rows' own painting.
struct MenuScrollItem {
  gfx::ID ID;
  float Top = 0, Height = 0;
  uint32_t Text = 0;  // the row in Rows, or the copy in Labels (Copied)
  bool Disabled = false;
  bool Copied = false;  // the label is Labels[Text]
};

// The scroll model of a menu panel. The installed painter rebuilds Items on
// every paint and sets View, MaxValue and Measured; it calls Follow before
// and Drag after painting the rows.
struct MenuScroll final : MenuRows {
  float Offset = 0;  // 0 to MaxValue
  gfx::ID BarID;     // the panel's scrollbar
  float MaxValue = 0;
  bool Measured = false;
  float View = 0;  // visible height of the rows
  gfx::FrameList<MenuScrollItem> Items;
  // The labels AddItem copied, named by their items.
  gfx::FrameList<std::string> Labels;
  // The rows AddRow names by index, set by the painter that lists them: a
  // menu's own rows, which live as long as this scroll and are declared
  // again only after the keys of the pass before were routed.
  const gfx::FrameList<MenuRow>* Rows = nullptr;
  bool TabCloses = false;  // nothing reads it
  gfx::ID Followed;        // the row last revealed because it was focused
  float BarTop = 0, Thumb = 0;
  float Grab = 0;     // where the thumb was grabbed, from its top
  bool Held = false;  // the thumb is being dragged

  // Lists a row for the keyboard with a copy of its label (kept from the
  // slot's last pass when it is the same).
  void AddItem(gfx::ID id, std::string_view label, float top, float height, bool disabled);
  // Lists row `row` of Rows, whose label it reads there.
  void AddRow(gfx::ID id, uint32_t row, float top, float height, bool disabled) {
    MenuScrollItem& it = Items.Next();
    it.ID = id;
    it.Top = top;
    it.Height = height;
    it.Text = row;
    it.Disabled = disabled;
    it.Copied = false;
  }
  // Empties Items and Labels, keeping their storage.
  void ClearItems() {
    Items.clear();
    Labels.clear();
  }
  // The label of item k; empty for a row that Rows does not hold.
  std::string_view LabelAt(size_t k) const;

  // Scrolls by a wheel event (a notch moves at least 24); whether the offset
  // changed.
  bool Wheel(const gfx::ScrollEvent& event);
  // Offset + delta, kept in 0 .. MaxValue; whether it changed.
  bool By(float delta);
  // Scrolls the row with that identity into view.
  bool Reveal(gfx::ID id);
  bool revealAt(size_t index);
  // Up, Down, Home, End, Page Up and Page Down among the enabled rows from
  // the focused one; the row is revealed. (none, false) for other keys.
  std::pair<gfx::ID, bool> Navigate(gfx::Key key, gfx::ID target, bool wrap);
  std::pair<gfx::ID, bool> Match(std::string_view query, gfx::ID from) override;
  bool CanCycle() override;
  // The scrollbar thumb's drag; whether the offset changed.
  bool Drag(const gfx::PointerEvent& event);
  bool Dragging() const { return Held; }
  // Reveals the focused row once, when the canvas shows focus on a new one.
  void Follow(gfx::Canvas& canvas);
};

// One row of a plain type-ahead list.
struct MenuTypeaheadItem {
  gfx::ID ID;
  std::string Label;
  bool Disabled = false;
};

// Rows given by functions of their index; a row with a zero identity counts
// as disabled. The functions are borrowed for the life of the value.
struct typeaheadRows final : MenuRows {
  int N = 0;
  const std::function<gfx::ID(int)>* ID = nullptr;
  const std::function<std::string_view(int)>* Label = nullptr;
  const std::function<bool(int)>* Disabled = nullptr;  // may be null

  std::pair<gfx::ID, bool> Match(std::string_view query, gfx::ID from) override;
  bool CanCycle() override;
};
// Rows of a list of items.
struct typeaheadItems final : MenuRows {
  std::span<const MenuTypeaheadItem> items;

  std::pair<gfx::ID, bool> Match(std::string_view query, gfx::ID from) override;
  bool CanCycle() override;
};
// The cycling rule of a menu's rows.
bool menuTypeaheadCanCycle(MenuRows& rows);

// Type-to-find: one rune per call; a query runs while it is not empty and its
// window (500 ms after the last match) is open. The zero value is idle.
struct MenuTypeahead {
  std::string query;
  gfx::ID start;  // the row focused when the query began
  gfx::ID last;   // the last row found
  int64_t until = 0;

  static constexpr int64_t kWindow = 500'000'000;

  // The row found for one more typed rune.
  std::pair<gfx::ID, bool> Type(std::string_view text, int64_t now, MenuRows& rows, gfx::ID target);
  std::pair<gfx::ID, bool> TypeRows(std::string_view text, int64_t now, gfx::ID target, int count,
                                    const std::function<gfx::ID(int)>& id,
                                    const std::function<std::string_view(int)>& label,
                                    const std::function<bool(int)>& disabled);
  std::pair<gfx::ID, bool> TypeItems(std::string_view text, int64_t now,
                                     const std::vector<MenuTypeaheadItem>* items, gfx::ID target);
  bool Typing(int64_t now) const;
  void Reset();
  std::pair<gfx::ID, bool> typeList(std::string_view text, int64_t now, MenuRows& rows,
                                    gfx::ID target);
};

// The time type-to-find reads: clockOrigin plus the canvas clock.
int64_t typeaheadNow(gfx::Canvas& canvas);

// ---- Menus ----

enum class MenuRowKind : uint8_t {
  kItem = 0,
  kLabel = 1,  // a group label
  kSeparator = 2,
  kContent = 3,      // painted by Content
  kPageContent = 4,  // elements declared by pageContent
};
enum class menuSide : uint8_t { kBelow = 0, kAbove = 1, kBeside = 2 };

using MenuPaintFn = std::function<void(gfx::Canvas&, gfx::Rect, const gfx::Theme&)>;

// One row of a menu. What every pass over the rows reads (the panel's
// size, the rows outside the view) comes first, in the row's first 24
// bytes; the label, which only a row in view reads, and what is rarely set
// follow.
struct alignas(64) MenuRow {
  MenuRowKind Kind = MenuRowKind::kItem;
  bool disabled = false;
  bool destructive = false;
  bool submenu = false;  // opens a submenu
  int8_t checked = 0;    // 0 not a check row, 1 checked, 2 unchecked
  gfx::Modifiers modifiers = gfx::Modifiers::kNone;
  uint8_t Char = 0;  // a one-character shortcut, letters lower case
  gfx::Key key = gfx::Key::kNone;
  float height = 0;  // of a content row
  float trailingWidth = 0;
  std::string description;
  std::string Label;
  std::string mnemonic;  // its first rune is the access key
  gfx::Icon icon;
  MenuPaintFn trailing;
  MenuPaintFn Content;
  std::function<void(Ctx&, gfx::Rect)> pageContent;
};

// What a custom row painter gets of one row.
struct MenuItemParts {
  gfx::Canvas* Canvas = nullptr;
  const gfx::Theme* Theme = nullptr;
  gfx::Rect Rect;
  std::string_view Label, Mnemonic, Description, Shortcut;
  bool Checked = false, Selected = false, Expanded = false, Disabled = false, Active = false,
       Destructive = false, Separator = false, GroupLabel = false;
  gfx::Color Foreground;
};

struct MenuItem;

// Where a menu opens when the caller decides (no caller of this system
// passes one): a point, or an anchor rectangle.
struct menuOpenAt {
  bool* open = nullptr;
  bool anchored = false;
  gfx::Rect rect;
};

// One menu's state. Rows are named in the menu's scope: name 1 is the
// dismiss backdrop under the panel, 2 the scrollbar, row i is i + 3.
struct MenuItems {
  gfx::FrameList<MenuRow> Items;  // the rows of this pass
  MenuScroll Scroll;
  MenuTypeahead typeahead;
  std::function<void(DrawContext*)> paint;  // draw, made once
  std::vector<std::string> keys;            // key-cap scratch (KeysSlice)
  Page* page = nullptr;
  Frame* f = nullptr;
  bool* open = nullptr;
  int32_t Anchor = -1;
  gfx::Scope scope;
  uint16_t layer = 0;
  bool context = false;
  bool shown = false;  // a context menu's own open flag
  gfx::Rect at;
  float rowSize = 0;
  menuSide side = menuSide::kBelow;
  float widthMin = 0, widthMax = 0;
  MenuItems* root = nullptr;
  MenuItems* Parent = nullptr;
  int sub = -1;
  MenuItems* subMenu = nullptr;
  HoverIntent intent;
  uint32_t seen = 0;
  bool focusSub = false;
  bool focusFirst = false;
  bool unpainted = false;
  bool pageRows = false;  // PageContent declared a row this pass
  std::function<void(gfx::Canvas&, gfx::Rect, const gfx::Theme&)> drawPanel;
  std::function<void(const MenuItemParts&)> drawItem;
  std::function<void(gfx::Canvas&, gfx::Rect, const gfx::Theme&)> panelPainter;
  std::function<void(const MenuItemParts&)> itemPainter;

  static constexpr int64_t kDwell = 100'000'000;  // submenu hover dwell

  // A plain row with that label; a separator. Item is inline (below): a
  // long menu declares hundreds of rows a pass, one call each.
  MenuItem Item(std::string_view label);
  void Separator();
  // A row of the given height whose elements fn declares (with the row's
  // rectangle in the panel) while it is in view.
  MenuItem PageContent(float height, std::function<void(Ctx&, gfx::Rect)> fn);
  // The panel opens on this side of its anchor this pass.
  void SetSide(menuSide s) { side = s; }
  // For the painter: runs the row's trailing painter between the clip
  // functions when the rectangle is wider than 0.
  void PaintTrailing(gfx::Canvas& canvas, const MenuRow& row, const std::function<void()>& pushClip,
                     const std::function<void()>& popClip, gfx::Rect rect,
                     const gfx::Theme& theme) const;
  void paintItem(const MenuItemParts& parts) const;
  void paintPanel(gfx::Canvas& canvas, gfx::Rect rect, const gfx::Theme& theme) const;
  // The anchor's laid-out rectangle, else `at`.
  gfx::Rect AnchorRect() const;
  // The panel's natural size (the size hook's).
  gfx::Size Size();
  // The key caps of a row's shortcut; valid until the next call.
  std::span<const std::string> KeysSlice(const MenuRow& row);
  // Asks the painter to focus the first enabled row on its next paint.
  void SetFocusFirst() { focusFirst = true; }
  // The identity of row i.
  gfx::ID RowID(size_t i) const { return scope.At(static_cast<int64_t>(i) + 3); }
  // Declares the submenu of a row while it is open (sub names the row):
  // into `menu`, named in the child scope of the row, linked to this one.
  // Nothing while another row's submenu is open.
  void Submenu(const MenuItem& row, MenuItems& menu, DeclareRef<void(MenuItems&)> declare);

  // Steps of a declaration.
  // The next row slot, all fields zero but the label; the slot's string
  // storage is kept. A menu declares its rows again every pass, mostly as
  // they were: a field is written only when it differs, so that the rarely
  // set ones at the row's end stay clean in the cache.
  MenuRow& nextRow(MenuRowKind kind, std::string_view label);
  void declare(DeclareRef<void(MenuItems&)> fn);
  void hover();
  void draw(DrawContext* c);
  void declarePageRows(Ctx& ctx, float w, float h);
  // The next row after the focused one whose access key is text's rune.
  std::pair<gfx::ID, bool> mnemonicMatch(std::string_view text, gfx::ID target) const;
  std::pair<gfx::EventResult, bool> submenuKey(bool onRow, const gfx::KeyEvent& event);
};

// One declared row: every setter chains.
struct MenuItem {
  MenuItems* m = nullptr;
  size_t index = 0;

  MenuRow& row() const { return m->Items[index]; }
  // A check row, checked or not (1 or 2).
  MenuItem Checked(bool on) const;
  MenuItem Disabled(bool on) const;
  // The shortcut shown as key caps: a named key token, a mouse button token
  // or one character (stored lower case). Stops the program for a text that
  // is neither.
  MenuItem Keys(gfx::Modifiers modifiers, std::string_view key) const;
  // Keys through keymap::Parse: what is not one printable character.
  MenuItem parsedKeys(gfx::Modifiers modifiers, std::string_view key) const;
  // The row's access key; its first rune counts.
  MenuItem Mnemonic(std::string_view text) const;
  // The row opens a submenu.
  MenuItem Submenu() const;
  // True in the pass that delivers a click on the row; closes the menu.
  bool Clicked() const;
};

inline MenuRow& MenuItems::nextRow(MenuRowKind kind, std::string_view label) {
  MenuRow& row = Items.Next();
  row.Kind = kind;
  if (!menuSameLabel(row.Label, label)) row.Label.assign(label);
  if (!row.description.empty()) row.description.clear();
  row.modifiers = gfx::Modifiers::kNone;
  row.Char = 0;
  row.key = gfx::Key::kNone;
  row.destructive = row.disabled = row.submenu = false;
  row.checked = 0;
  row.height = 0;
  row.trailingWidth = 0;
  if (!row.mnemonic.empty()) row.mnemonic.clear();
  if (row.icon.ViewBox != 0 || row.icon.ViewHeight != 0 || row.icon.Stroke != 0 ||
      row.icon.Cap != gfx::StrokeCap{} || row.icon.Join != gfx::StrokeJoin{} ||
      !row.icon.Commands.empty() || !row.icon.Layers.empty()) {
    row.icon = {};
  }
  if (row.trailing) row.trailing = nullptr;
  if (row.Content) row.Content = nullptr;
  if (row.pageContent) row.pageContent = nullptr;
  return row;
}

inline MenuItem MenuItems::Item(std::string_view label) {
  nextRow(MenuRowKind::kItem, label);
  return {this, Items.size() - 1};
}

inline MenuItem MenuItem::Keys(gfx::Modifiers modifiers, std::string_view key) const {
  // The common shortcut, one printable character, as keymap::Parse reads it
  // (letters lower case), without the call: a long menu declares one a row.
  if (key.size() == 1 && static_cast<uint8_t>(modifiers) < 16) {
    auto c = static_cast<uint8_t>(key[0]);
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
    if (c >= 32 && c <= 126) {
      MenuRow& r = row();
      r.modifiers = modifiers;
      r.Char = c;
      r.key = gfx::Key::kNone;
      return *this;
    }
  }
  return parsedKeys(modifiers, key);
}

// The context menu of one target in a pass.
struct contextTarget {
  gfx::ID ID;
  MenuItems* menu = nullptr;
  Frame* f = nullptr;
  int32_t target = 0;
};

// Declares the context menu of target (opened by a secondary press on it, or
// Shift+F10 while it has the focus); scope zero: the child of the target's
// identity. Stops the program in a memo, for a stale target and for a target
// without an identity. Returns the menu's state.
MenuItems* contextMenu(Ctx& ctx, Box target, gfx::Scope scope, const menuOpenAt* at,
                       DeclareRef<void(MenuItems&)> declare);
inline void ContextMenu(Ctx& ctx, Box target, DeclareRef<void(MenuItems&)> declare) {
  contextMenu(ctx, target, {}, nullptr, declare);
}

// ---- Popovers and modal dialogs ----

// Declares a popover anchored to anchor while *open; true in the pass that
// dismissed it (and cleared *open). Without an installed popover framer it
// declares nothing and answers false.
bool Popover(Ctx& ctx, Box anchor, bool* open, const std::function<void()>& content,
             PopoverSpec asked);
// Declares a modal dialog while *open; true in the pass that dismissed it.
// Either function may be empty. A zero initial focus takes the first control
// of the body, else of the footer, else the close button.
bool Modal(Ctx& ctx, bool* open, std::string_view title, std::string_view description, float width,
           float height, bool noClose, gfx::ID initialFocus, const std::function<void()>& body,
           const std::function<void()>& footer);
// Footer buttons with no minimum width and an automatic width get this.
inline constexpr float minFooterButtons = 64;

// ---- Single-select and hierarchy menus ----

// The row under the pointer.
struct PointerRow {
  gfx::ID ID;
  int Row = -1;
};

struct SingleSelectPaint {
  float Width = 0;
  MenuPaintFn Paint;
};
struct SingleSelectOption {
  std::string Value;
  std::string Label;  // empty: the value is shown
  bool Disabled = false;
  gfx::Icon Icon;
  std::string Search;  // extra text the query matches
  std::string Detail;  // secondary text, matched too
  SingleSelectPaint Leading, Trailing, Content;
};
struct SingleSelectChoice : SingleSelectOption {
  bool Selected = false;  // its value is the current value
  bool Create = false;    // creates a new value from the query
};

// One node of a hierarchy; node 0 is the root. Links are node indexes, 0
// ends a chain.
struct hierarchyNode {
  std::string Name;  // the trimmed segment
  std::string Path;  // the value up to and including the segment
  int32_t First = 0, Last = 0, Next = 0;
  int32_t Count = 0;
  bool Disabled = false;
};

// Option values that hold a separator ("a/b/c") as a tree of at most eight
// levels of cascading panels.
struct HierarchyMenuState {
  static constexpr int kDepth = 8;

  std::vector<hierarchyNode> Nodes;
  bool OK = false;
  std::string Sep;
  std::function<bool(std::string_view, std::string_view)> Equal;
  std::string Value;
  std::array<int32_t, kDepth> Trail{};
  std::array<int, kDepth> Active{};
  int DepthValue = 0;
  int Level = 0;
  gfx::ID Action;
  gfx::Scope OptionIDs;
  bool Initial = false;
  MenuTypeahead Typeahead;
  bool TypeKeys = false;
  HoverIntent Intent;
  PointerRow Hover;
  std::array<gfx::Rect, kDepth> Panels{}, Triggers{};
  std::array<MenuScroll, kDepth> Scrolls;
  bool Reveal = false;
  uint64_t Rebuilt = 0;
  bool Compact = false;
  struct widest {
    uint64_t Rebuilt = 0;
    float Size = 0;
    std::array<float, kDepth> Widths{};
    int Levels = 0;
  } Widest;

  // Rebuilds the tree from count items (path, disabled); answers OK.
  bool Build(std::string_view sep, std::string_view value,
             std::function<bool(std::string_view, std::string_view)> equal, int count,
             const std::function<std::pair<std::string_view, bool>(int)>& item);
  void add(std::string_view path, bool disabled);
  // The child of node named name; 0 for none.
  int32_t child(int32_t node, std::string_view name) const;
  // Opens the panels along value's path.
  void Seek(std::string_view value);
  void Reset();
  // Scrolls the deepest open panel under the event; whether it moved.
  bool Wheel(const gfx::ScrollEvent& event);
};

// A searchable single choice: options and a typed query make the list of
// choices shown.
struct SingleSelectState {
  text::Editor Query;
  bool Open = false;
  int Active = 0;
  bool AllowCreate = false, MatchCaseInsensitive = false, LabelsOnly = false;
  std::string Separator;  // hierarchy separator; empty: a flat list
  std::string ValueText;  // the current value
  std::vector<SingleSelectOption> Options, Custom;
  std::vector<SingleSelectChoice> ChoicesCache;
  std::function<bool(std::string_view)> ValidateCreate;  // may be empty
  uint64_t Revision = 0, Built = 0, Rebuilt = 0, WidestRebuilt = 0;
  float WidestSize = 0, WidestValue = 0;
  std::string LastQuery, LastSep;
  HierarchyMenuState Tree;
  bool TreeOK = false;
  bool LastAllow = false, LastCase = false, Prepared = false;
  MenuScroll Scroll;
  bool OpenPainted = false, FocusInput = false, Reveal = false;
  PointerRow Hover;
  std::string CreatePrefix, CreateValue, CreateText;

  // The choices, rebuilt only when an input changed.
  const std::vector<SingleSelectChoice>& Choices();
  // The label of the option with that value, else the value.
  std::string_view Label(std::string_view value) const;
  bool Wheel(const gfx::ScrollEvent& event);
  // Byte equality, or simple case folding per code point when
  // MatchCaseInsensitive is set.
  bool equal(std::string_view a, std::string_view b) const;

 private:
  void offer(const SingleSelectOption& option, std::string_view q, std::string_view lowerQ,
             bool& exact, bool& seen);
};

// A combo box of the pass, for the overlay wheel: the scope its options are
// named in and its state.
struct comboEntry {
  gfx::Scope scope;
  SingleSelectState* state = nullptr;
};

}  // namespace nodra::base

// Menus through a headless window: context menus opened by a secondary
// press, their placement, row clicks, the submenu dwell, the menu's keys and
// wheel; the scroll model and the type-ahead engine; the single-select and
// hierarchy states.
#include "nodra/base/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nodra/app/window_testutil.h"
#include "nodra/base/input_testutil.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/base/paint_testing.h"
#include "nodra/keymap/keymap.h"
#include "support/unicode/unicode.h"

namespace nodra::base {
namespace {

using app::kMs;
using gfx::Key;
using gfx::Modifiers;
using gfx::PointerButton;
using gfx::PointerEventKind;

constexpr float kRow = 20;     // row height of the fake painter
constexpr float kPanel = 120;  // panel width

struct RowSpec {
  std::string label;
  bool disabled = false;
  bool submenu = false;
  bool separator = false;
  std::string mnemonic;
};

// A page with one button whose context menu holds the rows the test sets;
// the menu hooks are a painter that lays the rows out kRow high under a
// 4-pixel inset and records their hit regions, as the styled menu does.
class MenuTest : public app::HeadlessWindowTest {
 protected:
  MenuTest() {
    InstallHitPainter(Kind::kButton);
    MenuSizeHook = [](MenuItems* m) {
      return gfx::Size{kPanel, 8 + kRow * static_cast<float>(m->Items.size())};
    };
    MenuRowExtentHook = [](MenuItems*, int64_t) { return kRow; };
    PaintMenuHook = [this](MenuItems* m, gfx::Canvas& c, const gfx::Theme&, uint16_t layer,
                           gfx::Rect r) {
      ++paints;
      layers.push_back(layer);
      c.HitWithOptions(m->scope.At(1), {0, 0, 400, 300}, "dismiss", {});
      MenuScroll& s = m->Scroll;
      s.ClearItems();
      float top = 0;
      for (size_t i = 0; i < m->Items.size(); ++i) {
        const MenuRow& row = m->Items[i];
        const gfx::ID id = row.Kind == MenuRowKind::kItem ? m->RowID(i) : gfx::ID{};
        s.AddItem(id, row.Label, top, kRow, row.disabled);
        if (!id.IsZero()) {
          c.HitWithOptions(id, {r.X, r.Y + 4 + top - s.Offset, r.Width, kRow}, row.Label, {});
        }
        top += kRow;
      }
      s.View = std::max(r.Height - 8, 0.0f);
      s.MaxValue = std::max(top - s.View, 0.0f);
      s.Measured = true;
    };
  }
  ~MenuTest() override {
    Close();
    ResetControlSlots();
  }

  void Open() {
    page_ = NewPage({.View = [this](Ctx& ctx) { Declare(ctx); }});
    app::Config window;
    page_->Attach(window);
    OpenWindow(std::move(window));
    canvas_->SetClock([this] { return now_; });
    Redraw();
  }
  void Redraw() { ASSERT_TRUE(window_->CallRedraw()); }

  void Declare(Ctx& ctx) {
    Column(ctx).Children([&] {
      const Box pad = Column(ctx).Size(10, targetTop);
      (void)pad;
      target = Button(ctx, "Target").Size(100, 30);
      targetID = ctx.f->At(target.GetI()).ID;
    });
    const auto rows = [&](MenuItems& m) {
      menu = &m;
      if (contentRows) return contentRows(m);
      for (const RowSpec& r : specs) {
        if (r.separator) {
          m.Separator();
          continue;
        }
        MenuItem it = m.Item(r.label).Disabled(r.disabled).Mnemonic(r.mnemonic);
        if (r.submenu) {
          it.Submenu();
          m.Submenu(it, inner, [](MenuItems& s) { s.Item("Inner"); });
        }
        if (it.Clicked()) clicked.push_back(r.label);
      }
    };
    ContextMenu(ctx, target, rows);
    if (dropdown) {
      const gfx::Scope scope = ctx.page->IdentityTree()->Feature("dropdown");
      ctx.page->DeclareMenu(ctx, drop, scope, &dropOpen, target.GetI(), nullptr, rows);
    }
  }

  // The popup node of the last pass's menu.
  gfx::Rect PanelRect() {
    const Frame& f = *page_->Holder().Frame;
    for (const int32_t p : f.Floats) return f.Nodes[static_cast<size_t>(p)].Rect;
    return {};
  }
  gfx::Rect RowRect(size_t i) {
    const gfx::Rect r = PanelRect();
    return {r.X, r.Y + 4 + kRow * static_cast<float>(i) - menu->Scroll.Offset, r.Width, kRow};
  }
  void Send(PointerEventKind kind, gfx::Point p, PointerButton button = PointerButton::kPrimary) {
    SendPointer(*window_, kind, p, button);
  }
  void ClickAt(gfx::Point p) {
    Send(PointerEventKind::kMove, p);
    Send(PointerEventKind::kDown, p);
    Send(PointerEventKind::kUp, p);
  }
  void ClickRow(size_t i) {
    const gfx::Rect r = RowRect(i);
    ClickAt({r.X + 10, r.Y + kRow / 2});
  }
  void OpenMenuAt(gfx::Point p) {
    const gfx::Rect t = page_->Holder().Frame->At(target.GetI()).Rect;
    ASSERT_TRUE(p.X >= t.X && p.X < t.X + t.Width && p.Y >= t.Y && p.Y < t.Y + t.Height);
    Send(PointerEventKind::kMove, p);
    Send(PointerEventKind::kDown, p, PointerButton::kSecondary);
    Send(PointerEventKind::kUp, p, PointerButton::kSecondary);
    Redraw();
  }
  bool MenuOpen() { return menu != nullptr && menu->shown; }

  // A key sent to the menu route with the focused row as its target; a
  // result's focus becomes the focused row.
  gfx::EventResult Press(Key key, std::string text = {}, Modifiers m = Modifiers::kNone) {
    gfx::KeyEvent e;
    e.Key = key;
    e.Text = std::move(text);
    e.Modifiers = m;
    e.Target = focus;
    const auto [r, taken] = page_->MenuKey(e);
    if (!r.Focus.IsZero()) focus = r.Focus;
    return taken ? r : gfx::EventResult{};
  }
  std::string FocusedLabel() {
    const auto [n, ok] = focus.In(menu->scope);
    if (!ok || n < 3 || static_cast<size_t>(n - 3) >= menu->Items.size()) return "";
    return menu->Items[static_cast<size_t>(n - 3)].Label;
  }

  std::unique_ptr<Page> page_;
  int64_t now_ = 0;
  float targetTop = 10;
  std::vector<RowSpec> specs{{"Edit note"}, {"Off", true}, {"More", false, true}, {"Manage"}};
  Box target;
  gfx::ID targetID;
  MenuItems* menu = nullptr;
  MenuItems drop, inner;
  bool dropdown = false, dropOpen = false;
  std::function<void(MenuItems&)> contentRows;  // replaces specs when set
  std::vector<std::string> clicked;
  std::vector<uint16_t> layers;
  int paints = 0;
  gfx::ID focus;
};

TEST_F(MenuTest, ASecondaryPressOpensTheMenuAndARowClickClosesIt) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(paints, 0);
  OpenMenuAt({50, 20});
  ASSERT_TRUE(MenuOpen());
  EXPECT_GT(paints, 0);
  EXPECT_EQ(PanelRect().X, 50);
  EXPECT_EQ(PanelRect().Y, 20);
  EXPECT_EQ(PanelRect().Height, 8 + 4 * kRow);
  EXPECT_GE(layers.back(), 12);

  // A disabled row and a submenu row report no click and the menu stays.
  ClickRow(1);
  ClickRow(2);
  EXPECT_TRUE(clicked.empty());
  EXPECT_TRUE(MenuOpen());

  ClickRow(3);
  EXPECT_EQ(clicked, std::vector<std::string>{"Manage"});
  EXPECT_FALSE(MenuOpen());
  const int before = paints;
  Redraw();
  EXPECT_EQ(paints, before);

  // The backdrop closes it too.
  OpenMenuAt({50, 20});
  ASSERT_TRUE(MenuOpen());
  ClickAt({300, 250});
  EXPECT_FALSE(MenuOpen());
  EXPECT_EQ(clicked.size(), 1u);
}

TEST_F(MenuTest, APanelOpenedNearTheCornerStaysInsideAndATallOneIsCut) {
  targetTop = 255;
  Open();
  ASSERT_FALSE(HasFatalFailure());
  OpenMenuAt({95, 280});
  ASSERT_TRUE(MenuOpen());
  const float h = 8 + 4 * kRow;
  EXPECT_EQ(PanelRect().X, 95);
  EXPECT_EQ(PanelRect().Y, 300 - 4 - h);
  EXPECT_EQ(PanelRect().Height, h);

  specs.assign(20, RowSpec{"Row"});  // 408 high, more than 300 - 8
  Redraw();
  EXPECT_EQ(PanelRect().Y, 4);
  EXPECT_EQ(PanelRect().Height, 292);
  EXPECT_GT(menu->Scroll.MaxValue, 0);
}

TEST_F(MenuTest, AnAnchoredMenuKeepsItsHeightRequestButIsLaidOutInsideTheWindow) {
  dropdown = true;
  dropOpen = true;
  specs.assign(20, RowSpec{"Row"});
  Open();
  ASSERT_FALSE(HasFatalFailure());
  const Frame& f = *page_->Holder().Frame;
  ASSERT_EQ(f.Floats.size(), 1u);
  const Node& n = f.Nodes[static_cast<size_t>(f.Floats[0])];
  EXPECT_EQ(n.Size[1].Value, 8 + 20 * kRow);
  EXPECT_EQ(n.Rect.Height, 292);
  EXPECT_EQ(n.Rect.Y, 4);
}

TEST_F(MenuTest, RestingOnASubmenuRowOpensItAfterTheDwell) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  OpenMenuAt({50, 20});
  const gfx::Rect more = RowRect(2);
  now_ = 1000 * kMs;
  Send(PointerEventKind::kMove, {more.X + 10, more.Y + 5});
  Redraw();
  EXPECT_EQ(menu->sub, -1);
  now_ += 99 * kMs;
  Redraw();
  EXPECT_EQ(menu->sub, -1);
  auto [delay, needed] = canvas_->NextFrame();
  EXPECT_TRUE(needed);
  EXPECT_EQ(delay, 1 * kMs);
  now_ += 1 * kMs;
  Redraw();
  EXPECT_EQ(menu->sub, 2);
  std::tie(delay, needed) = canvas_->NextFrame();
  EXPECT_TRUE(needed);
  EXPECT_EQ(delay, 0);

  // Resting on another enabled row closes it again; a menu skipped for a
  // pass comes back without it.
  const gfx::Rect edit = RowRect(0);
  Send(PointerEventKind::kMove, {edit.X + 10, edit.Y + 5});
  Redraw();
  now_ += 100 * kMs;
  Redraw();
  EXPECT_EQ(menu->sub, -1);
}

TEST_F(MenuTest, PageContentRowsAreDeclaredInThePanelWhileInView) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<gfx::Rect> declared;
  std::vector<int32_t> columns;
  contentRows = [&](MenuItems& m) {
    m.Item("First");
    for (int k = 0; k < 3; ++k) {
      m.PageContent(kRow, [&](Ctx& ctx, gfx::Rect r) {
        declared.push_back(r);
        columns.push_back(ctx.f->Parent);
      });
    }
  };
  OpenMenuAt({50, 20});
  ASSERT_TRUE(MenuOpen());
  declared.clear();
  columns.clear();
  Redraw();
  ASSERT_EQ(declared.size(), 3u);
  EXPECT_EQ(declared[0].Y, 4 + kRow);  // below the first row
  EXPECT_EQ(declared[2].Y, 4 + 3 * kRow);
  EXPECT_EQ(declared[0].X, 4);
  EXPECT_EQ(declared[0].Width, kPanel - 8);
  // Each runs inside a column of the popup, placed at its row.
  const Frame& f = *page_->Holder().Frame;
  const Node& column = f.Nodes[static_cast<size_t>(columns[1])];
  EXPECT_EQ(column.Rect.Y, PanelRect().Y + 4 + 2 * kRow);
  EXPECT_EQ(column.Rect.Height, kRow);
  EXPECT_GE(f.popupLayer, 12);

  // Scrolled so that its bottom meets the panel top, the first content row
  // is no longer declared.
  menu->Scroll.Offset = kRow * 2 + 4;
  declared.clear();
  Redraw();
  ASSERT_EQ(declared.size(), 2u);
  EXPECT_EQ(declared[0].Y, 4 + 2 * kRow - menu->Scroll.Offset);
}

TEST_F(MenuTest, RowSettersAndKeys) {
  MenuItems m;
  EXPECT_EQ(m.Item("plain").row().checked, 0);
  EXPECT_EQ(m.Item("off").Checked(false).row().checked, 2);
  EXPECT_EQ(m.Item("on").Checked(true).row().checked, 1);
  const MenuItem cut = m.Item("Cut").Keys(Modifiers::kControl, "X");
  EXPECT_EQ(cut.row().Char, 'x');
  EXPECT_EQ(cut.row().modifiers, Modifiers::kControl);
  const MenuItem tab = m.Item("Next").Keys(Modifiers::kShift, "tab");
  EXPECT_EQ(tab.row().key, Key::kTab);
  EXPECT_EQ(tab.row().Char, 0);
  EXPECT_FALSE(m.KeysSlice(cut.row()).empty());
  EXPECT_TRUE(m.KeysSlice(m.Items[0]).empty());
  EXPECT_DEATH(m.Item("bad").Keys(Modifiers::kNone, "F13"),
               "ui: MenuItem.Keys F13: not a key keymap.Parse names, nor one character");
}

// Keys reads a one-character shortcut without the parser: the row must hold
// what keymap::Parse gives for every token, one character or a name.
TEST_F(MenuTest, KeysHoldsWhatTheKeymapParses) {
  struct Case {
    Modifiers modifiers;
    const char* key;
  };
  const Case cases[] = {
      {Modifiers::kControl, "a"}, {Modifiers::kControl, "Z"}, {Modifiers::kNone, "1"},
      {Modifiers::kShift, " "},   {Modifiers::kAlt, "~"},     {Modifiers::kControl, "+"},
      {Modifiers::kShift, "tab"}, {Modifiers::kNone, "f1"},   {static_cast<Modifiers>(15), "k"},
  };
  MenuItems m;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto [chord, ok] = keymap::Parse(c.modifiers, c.key);
    ASSERT_TRUE(ok);
    const MenuRow& row = m.Item("row").Keys(c.modifiers, c.key).row();
    EXPECT_EQ(row.modifiers, chord.Modifiers);
    EXPECT_EQ(row.Char, chord.Char);
    EXPECT_EQ(row.key, chord.Key);
  }
  EXPECT_DEATH(m.Item("bad").Keys(Modifiers::kNone, "\x01"),
               "ui: MenuItem.Keys .*: not a key keymap.Parse names, nor one character");
  EXPECT_DEATH(m.Item("bad").Keys(static_cast<Modifiers>(16), "k"),
               "ui: MenuItem.Keys k: not a key keymap.Parse names, nor one character");
}

TEST_F(MenuTest, AContextMenuNeedsATargetWithAnIdentity) {
  page_ = NewPage({.View = [](Ctx& ctx) {
    const Box plain = ctx.f->Column();
    ContextMenu(ctx, plain, [](MenuItems&) {});
  }});
  app::Config window;
  page_->Attach(window);
  EXPECT_DEATH(OpenWindow(std::move(window)), "ui: ContextMenu needs a target with an identity");
}

// One table of key sequences against the menu's route: each step sends a
// key (with its text) after moving the clock, and names the row it focuses.
TEST_F(MenuTest, MenuKeys) {
  struct Step {
    Key key;
    std::string text;
    int64_t afterMs;
    std::string want;  // focused row label after the step; "" none
    bool handled = true;
  };
  struct Case {
    const char* name;
    std::vector<RowSpec> rows;
    std::vector<Step> steps;
  };
  const std::vector<RowSpec> bbc{{"Beta"}, {"Bravo"}, {"Charlie"}};
  const std::vector<RowSpec> bbq{{"Beta"}, {"Bravo"}, {"Bbq"}, {"Charlie"}};
  const std::vector<RowSpec> sparse{{"One"}, {"Two", true}, {"Three"}, {"Four", true}};
  const Case cases[] = {
      {"a repeated letter cycles",
       bbc,
       {{Key::kNone, "b", 0, "Beta"}, {Key::kNone, "b", 10, "Bravo"}}},
      {"a doubled first letter extends the query",
       bbq,
       {{Key::kNone, "b", 0, "Beta"}, {Key::kNone, "b", 10, "Bbq"}}},
      {"the window closes after 500 ms",
       {{"Charlie"}, {"Cherry"}, {"hello"}},
       {{Key::kNone, "c", 0, "Charlie"}, {Key::kNone, "h", 600, "hello"}}},
      {"space without a query falls through and is not handled",
       bbc,
       {{Key::kSpace, "", 0, "", false}}},
      {"space in a query extends it",
       {{"a b"}, {"a c"}},
       {{Key::kNone, "a", 0, "a b"}, {Key::kSpace, "", 10, "a b"}, {Key::kNone, "c", 10, "a c"}}},
      {"space in a query is consumed when nothing matches",
       {{"ab"}, {"cd"}},
       {{Key::kNone, "a", 0, "ab"},
        {Key::kSpace, "", 10, "ab"},
        {Key::kNone, "q", 10, "ab", false}}},
      {"down wraps past disabled rows",
       sparse,
       {{Key::kDown, "", 0, "One"},
        {Key::kDown, "", 0, "Three"},
        {Key::kDown, "", 0, "One"},
        {Key::kUp, "", 0, "Three"},
        {Key::kEnd, "", 0, "Three"},
        {Key::kHome, "", 0, "One"}}},
      {"page down with every row within a view goes to the last enabled",
       sparse,
       {{Key::kHome, "", 0, "One"},
        {Key::kPageDown, "", 0, "Three"},
        {Key::kPageUp, "", 0, "One"}}},
  };
  Open();
  ASSERT_FALSE(HasFatalFailure());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    specs = c.rows;
    OpenMenuAt({50, 20});
    ASSERT_TRUE(MenuOpen());
    focus = {};
    menu->typeahead.Reset();
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.text.empty() ? std::to_string(static_cast<int>(s.key)) : s.text);
      now_ += s.afterMs * kMs;
      const gfx::ID before = focus;
      const gfx::EventResult r = Press(s.key, s.text);
      EXPECT_EQ(r.Handled, s.handled);
      if (s.handled) {
        EXPECT_EQ(FocusedLabel(), s.want);
      } else {
        EXPECT_EQ(focus, before);
      }
    }
    menu->shown = false;
    Redraw();
  }
}

TEST_F(MenuTest, AccessKeysAndSubmenuKeys) {
  specs = {{"Copy", false, false, false, "c"},
           {"Cut", false, false, false, "c"},
           {"More", false, true, false, "t"},
           {"Mtime"}};
  Open();
  ASSERT_FALSE(HasFatalFailure());
  OpenMenuAt({50, 20});
  ASSERT_TRUE(MenuOpen());
  // Repeated access keys cycle among the rows that share one.
  Press(Key::kNone, "C");
  EXPECT_EQ(FocusedLabel(), "Copy");
  Press(Key::kNone, "c");
  EXPECT_EQ(FocusedLabel(), "Cut");
  Press(Key::kNone, "c");
  EXPECT_EQ(FocusedLabel(), "Copy");
  // While a query runs, an access key extends it instead.
  Press(Key::kNone, "m");
  EXPECT_EQ(FocusedLabel(), "More");
  Press(Key::kNone, "t");
  EXPECT_EQ(FocusedLabel(), "Mtime");

  // Enter on the submenu row opens it; Left in the submenu closes it and
  // goes back to the row.
  menu->typeahead.Reset();
  focus = menu->RowID(2);
  EXPECT_TRUE(Press(Key::kEnter).Handled);
  EXPECT_EQ(menu->sub, 2);
  EXPECT_TRUE(menu->focusSub);
  Redraw();
  ASSERT_EQ(menu->subMenu, &inner);
  EXPECT_EQ(inner.Parent, menu);
  focus = inner.RowID(0);
  const gfx::EventResult back = Press(Key::kLeft);
  EXPECT_TRUE(back.Handled);
  EXPECT_EQ(back.Focus, menu->RowID(2));
  EXPECT_EQ(menu->sub, -1);
}

TEST_F(MenuTest, TabClosesADropdownButNotAContextMenuAndShiftF10OpensIt) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  OpenMenuAt({50, 20});
  ASSERT_TRUE(MenuOpen());
  // Through the window: the menu's route is installed and Down focuses the
  // first enabled row.
  platform::KeyEvent down;
  down.Key = Key::kDown;
  ASSERT_TRUE(window_->CallKey(down));
  EXPECT_EQ(canvas_->Focused(), menu->RowID(0));
  EXPECT_FALSE(Press(Key::kTab).ContinueTraversal);
  EXPECT_TRUE(MenuOpen());
  menu->shown = false;
  Redraw();

  dropdown = true;
  dropOpen = true;
  Redraw();
  focus = drop.RowID(0);
  const gfx::EventResult r = Press(Key::kTab);
  EXPECT_TRUE(r.Handled);
  EXPECT_TRUE(r.ContinueTraversal);
  EXPECT_FALSE(dropOpen);
  dropdown = false;
  Redraw();

  // Shift+F10 on the target opens its menu under it.
  focus = targetID;
  EXPECT_TRUE(Press(Key::kF10, "", Modifiers::kShift).Handled);
  Redraw();
  ASSERT_TRUE(MenuOpen());
  const gfx::Rect t = page_->Holder().Frame->At(target.GetI()).Rect;
  EXPECT_EQ(PanelRect().X, std::max(t.X, 4.0f));  // kept 4 inside the window
  EXPECT_EQ(PanelRect().Y, t.Y + t.Height);
  focus = targetID;
  EXPECT_FALSE(Press(Key::kF10, "", Modifiers::kShift).Handled);  // already shown
}

TEST_F(MenuTest, TheWheelScrollsTheMenuUnderIt) {
  specs.assign(30, RowSpec{"Row"});
  Open();
  ASSERT_FALSE(HasFatalFailure());
  OpenMenuAt({50, 20});
  ASSERT_GT(menu->Scroll.MaxValue, 24);
  gfx::ScrollEvent e;
  e.DeltaY = 3;
  e.Target = menu->RowID(0);
  EXPECT_TRUE(page_->Wheel(e).Handled);
  EXPECT_EQ(menu->Scroll.Offset, 24);
  e.Precise = true;
  EXPECT_TRUE(page_->Wheel(e).Repaint);
  EXPECT_EQ(menu->Scroll.Offset, 27);
  e.Target = gfx::Scope{77}.At(0);  // not over a menu
  EXPECT_FALSE(page_->Wheel(e).Handled);

  // An open combo box list takes wheel events over its options; a menu row
  // still scrolls its menu.
  SingleSelectState combo;
  combo.Open = true;
  combo.Options.assign(3, SingleSelectOption{.Value = "v"});
  combo.Scroll.MaxValue = 100;
  page_->combos.push_back({gfx::Scope{77}, &combo});
  e.Precise = false;
  EXPECT_TRUE(page_->OverlayWheel(e).first.Handled);
  EXPECT_EQ(combo.Scroll.Offset, 24);
  e.Target = menu->RowID(1);
  EXPECT_TRUE(page_->OverlayWheel(e).first.Handled);
  EXPECT_EQ(menu->Scroll.Offset, 51);
  EXPECT_EQ(combo.Scroll.Offset, 24);
  combo.Open = false;
  e.Target = gfx::Scope{77}.At(0);
  EXPECT_FALSE(page_->OverlayWheel(e).second);
}

// ---- The scroll model ----

// The labels the keyboard reads: a copy for a row listed with its label, the
// row of Rows for one listed by index (none past Rows or without it), and
// the copies start over with the items however they were emptied.
TEST(MenuScrollTest, LabelsAreCopiesOrTheRowsOfRows) {
  gfx::FrameList<MenuRow> rows;
  rows.Next().Label = "Open";
  rows.Next().Label = "Close";
  MenuScroll s;
  s.AddItem(gfx::Scope{3}.At(3), std::string("Copied"), 0, 20, false);
  s.AddRow(gfx::Scope{3}.At(4), 1, 20, 20, true);
  s.AddRow(gfx::Scope{3}.At(5), 7, 40, 20, false);
  EXPECT_EQ(s.LabelAt(0), "Copied");
  EXPECT_EQ(s.LabelAt(1), "");  // no Rows yet
  s.Rows = &rows;
  EXPECT_EQ(s.LabelAt(1), "Close");
  EXPECT_EQ(s.LabelAt(2), "");  // past the rows
  EXPECT_EQ(s.LabelAt(3), "");  // past the items
  EXPECT_TRUE(s.Items[1].Disabled);
  EXPECT_EQ(s.Items[2].Top, 40);

  // A caller that empties Items alone: the copies start over too.
  for (int pass = 0; pass < 3; ++pass) {
    s.Items.clear();
    s.AddItem(gfx::Scope{3}.At(3), "First", 0, 20, false);
    s.AddItem(gfx::Scope{3}.At(4), "Second", 20, 20, false);
  }
  EXPECT_EQ(s.Labels.size(), 2u);
  EXPECT_EQ(s.LabelAt(1), "Second");
  s.ClearItems();
  EXPECT_TRUE(s.Items.empty());
  EXPECT_TRUE(s.Labels.empty());
}

TEST(MenuScrollTest, WheelRevealAndDrag) {
  MenuScroll s;
  s.View = 50;
  s.MaxValue = 100;
  for (int i = 0; i < 8; ++i) {
    s.AddItem(gfx::Scope{3}.At(i + 3), "r", 20.0f * i, 20, false);
  }
  gfx::ScrollEvent e;
  e.DeltaY = -3;
  EXPECT_FALSE(s.Wheel(e));  // never below 0
  e.DeltaY = 3;
  EXPECT_TRUE(s.Wheel(e));
  EXPECT_EQ(s.Offset, 24);
  EXPECT_TRUE(s.By(1000));
  EXPECT_EQ(s.Offset, 100);

  // Revealing: a row above the view scrolls to its top, one below to its
  // bottom, the first to 0 and the last to the end.
  EXPECT_TRUE(s.revealAt(2));
  EXPECT_EQ(s.Offset, 40);
  EXPECT_TRUE(s.revealAt(4));
  EXPECT_EQ(s.Offset, 50);
  EXPECT_FALSE(s.revealAt(3));
  EXPECT_TRUE(s.revealAt(7));
  EXPECT_EQ(s.Offset, 100);
  EXPECT_TRUE(s.revealAt(0));
  EXPECT_EQ(s.Offset, 0);
  EXPECT_FALSE(s.Reveal({}));

  // The thumb: 10 long on a track from 0; a press on it keeps where it was
  // grabbed, moves follow, anything else releases.
  s.BarID = gfx::Scope{3}.At(2);
  s.Thumb = 10;
  gfx::PointerEvent p;
  p.Kind = PointerEventKind::kDown;
  p.Button = PointerButton::kPrimary;
  p.Target = s.BarID;
  p.Y = 4;  // on the thumb at offset 0
  EXPECT_FALSE(s.Drag(p));
  EXPECT_TRUE(s.Held);
  EXPECT_EQ(s.Grab, 4);
  p.Kind = PointerEventKind::kMove;
  p.Y = 24;  // thumb top at 20 of a 40 track
  EXPECT_TRUE(s.Drag(p));
  EXPECT_EQ(s.Offset, 50);
  p.Kind = PointerEventKind::kUp;
  EXPECT_FALSE(s.Drag(p));
  EXPECT_FALSE(s.Dragging());
  p.Kind = PointerEventKind::kMove;
  p.Y = 44;
  EXPECT_FALSE(s.Drag(p));
}

// ---- Type-ahead ----

TEST(MenuTypeaheadTest, ListsOfItemsAndFunctionsShareTheEngine) {
  const std::vector<MenuTypeaheadItem> items{{gfx::Scope{5}.At(0), "Beta"},
                                             {gfx::Scope{5}.At(1), "Bravo"},
                                             {gfx::Scope{5}.At(2), "Charlie"}};
  MenuTypeahead t;
  // A clock still at 0 types normally.
  EXPECT_EQ(t.TypeItems("b", 0, &items, {}).first, items[0].ID);
  EXPECT_TRUE(t.Typing(0));
  EXPECT_EQ(t.TypeItems("b", 0, &items, {}).first, items[1].ID);
  EXPECT_FALSE(t.TypeItems("b", 0, nullptr, {}).second);
  EXPECT_FALSE(t.TypeItems("\x01", 1, &items, {}).second);  // a control character
  EXPECT_FALSE(t.TypeItems("ab", 1, &items, {}).second);    // more than one rune
  EXPECT_FALSE(t.TypeItems("z", 1, &items, {}).second);     // no match ends the query
  EXPECT_FALSE(t.Typing(1));

  const std::function<gfx::ID(int)> id = [&](int i) { return items[static_cast<size_t>(i)].ID; };
  const std::function<std::string_view(int)> label = [&](int i) -> std::string_view {
    return items[static_cast<size_t>(i)].Label;
  };
  const std::function<bool(int)> disabled = [](int i) { return i == 0; };
  t.Reset();
  EXPECT_EQ(t.TypeRows("b", 5, {}, 3, id, label, disabled).first, items[1].ID);
  EXPECT_FALSE(t.TypeRows("b", 5, {}, 0, id, label, disabled).second);
  EXPECT_FALSE(t.TypeRows("b", 5, {}, 3, id, nullptr, disabled).second);
  t.Reset();
  EXPECT_EQ(t.TypeRows("c", 5, items[2].ID, 3, id, label, nullptr).first, items[2].ID);
}

TEST(MenuTypeaheadTest, CaseFolding) {
  struct Case {
    const char* name;
    std::string label, query;
    bool want;
  };
  const Case cases[] = {
      {"capital I with dot above", "island", "\u0130", true},
      {"capital sharp s", "\u00dfe", "\u1e9e", true},
      {"Kelvin sign", "kilo", "\u212a", true},
      {"sigma is not final sigma", "\u03c2x", "\u03a3", false},
      {"a shorter label fails", "ab", "abc", false},
      {"plain", "Alpha", "AL", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(menuLabelHasPrefix(c.label, c.query), c.want);
  }
  SingleSelectState s;
  EXPECT_FALSE(s.equal("Straße", "STRASSE"));
  EXPECT_FALSE(s.equal("Apple", "apple"));
  EXPECT_TRUE(s.equal("apple", "apple"));
  s.MatchCaseInsensitive = true;
  EXPECT_TRUE(s.equal("Apple", "aPPLE"));
  EXPECT_TRUE(s.equal("\u212a", "k"));
  EXPECT_FALSE(s.equal("Apple", "Apples"));
}

// ---- Single-select and hierarchy ----

TEST(SingleSelectTest, Choices) {
  SingleSelectState s;
  s.Options = {
      {.Value = "apple", .Label = "Apple"}, {.Value = "pear"}, {.Value = "plum", .Disabled = true}};
  s.Custom = {{.Value = "pear"}, {.Value = "fig"}};
  s.ValueText = "kiwi";
  s.AllowCreate = true;

  // The current value no option carries is a choice of its own, a custom
  // duplicate shows once, and Active is the selected choice.
  auto labels = [&] {
    std::vector<std::string> out;
    for (const SingleSelectChoice& c : s.Choices()) out.push_back(c.Label);
    return out;
  };
  EXPECT_EQ(labels(), (std::vector<std::string>{"Apple", "pear", "plum", "fig", "kiwi"}));
  EXPECT_EQ(s.Active, 4);
  const uint64_t built = s.Rebuilt;
  s.Choices();
  EXPECT_EQ(s.Rebuilt, built);  // nothing changed

  // A query filters, offers to create and points at the first enabled choice.
  s.Query.Insert("p");
  EXPECT_EQ(labels(), (std::vector<std::string>{"p", "Apple", "pear", "plum"}));
  EXPECT_TRUE(s.Choices()[0].Create);
  EXPECT_EQ(s.Active, 0);
  EXPECT_TRUE(s.Open);

  // Case-insensitive: a query equal to a label but for case is exact.
  s.Query.SetSelection(0, 1);
  s.Query.Insert("APPLE");
  s.MatchCaseInsensitive = true;
  EXPECT_EQ(labels(), (std::vector<std::string>{"Apple"}));
  s.MatchCaseInsensitive = false;
  s.ValidateCreate = [](std::string_view) { return false; };
  EXPECT_TRUE(s.Choices()[0].Create);
  EXPECT_TRUE(s.Choices()[0].Disabled);
  EXPECT_EQ(s.Label("apple"), "Apple");
  EXPECT_EQ(s.Label("none"), "none");
}

// Choices against a naive filter over random options and queries.
TEST(SingleSelectTest, ChoicesAgreeWithANaiveFilter) {
  std::mt19937 rng(7);
  const std::string alphabet = "abAB c";
  const auto word = [&](int most) {
    std::string w;
    const int n = static_cast<int>(rng() % static_cast<unsigned>(most));
    for (int i = 0; i < n; ++i) w += alphabet[rng() % alphabet.size()];
    return w;
  };
  for (int round = 0; round < 300; ++round) {
    SingleSelectState s;
    const int n = static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) {
      s.Options.push_back({.Value = word(4), .Label = word(4), .Search = word(3)});
    }
    const std::string query = word(3);
    s.Query.Insert(query);
    const std::string q(support::unicode::TrimSpace(query));
    const std::string lq = support::unicode::ToLower(q);
    std::vector<std::string> want;
    for (const SingleSelectOption& o : s.Options) {
      const std::string display = o.Label.empty() ? o.Value : o.Label;
      const auto has = [&](const std::string& text) {
        return support::unicode::ToLower(text).find(lq) != std::string::npos;
      };
      if (q.empty() || has(display) || has(o.Value) || has(o.Search)) want.push_back(display);
    }
    std::vector<std::string> got;
    for (const SingleSelectChoice& c : s.Choices()) got.push_back(c.Label);
    EXPECT_EQ(got, want) << "query " << query;
  }
}

TEST(HierarchyTest, BuildSeekAndDepth) {
  HierarchyMenuState h;
  const std::vector<std::string> paths{"docs/a", "docs/b", "src / main", "src/test"};
  const auto item = [&](int i) {
    return std::pair<std::string_view, bool>{paths[static_cast<size_t>(i)], i == 1};
  };
  ASSERT_TRUE(h.Build("/", "src/test", nullptr, 4, item));
  const int32_t src = h.child(0, "src");
  ASSERT_NE(src, 0);
  EXPECT_EQ(h.Nodes[static_cast<size_t>(src)].Count, 2);  // "src " trims to "src"
  EXPECT_EQ(h.Nodes[static_cast<size_t>(h.child(src, "main"))].Path, "src / main");
  EXPECT_TRUE(h.Nodes[static_cast<size_t>(h.child(h.child(0, "docs"), "b"))].Disabled);
  EXPECT_EQ(h.DepthValue, 1);
  EXPECT_EQ(h.Trail[0], src);
  EXPECT_EQ(h.Active[0], 1);
  EXPECT_EQ(h.Active[1], 1);
  EXPECT_EQ(h.Level, 1);

  // A second segment that matches no child leaves the first level open.
  h.Seek("docs/zzz");
  EXPECT_EQ(h.DepthValue, 1);
  EXPECT_EQ(h.Trail[0], h.child(0, "docs"));
  EXPECT_EQ(h.Active[0], 0);
  EXPECT_EQ(h.Level, 0);

  // Nine segments make it unusable, and the select falls back to a list.
  const std::string deep = "a/b/c/d/e/f/g/h/i";
  EXPECT_FALSE(h.Build("/", "", nullptr, 1, [&](int) {
    return std::pair<std::string_view, bool>{deep, false};
  }));
  SingleSelectState s;
  s.Separator = "/";
  s.Options = {{.Value = deep}};
  s.Choices();
  EXPECT_FALSE(s.TreeOK);
  s.Options = {{.Value = "a/b"}};
  ++s.Revision;
  s.Choices();
  EXPECT_TRUE(s.TreeOK);

  // The wheel scrolls the deepest open panel under the pointer.
  h.Build("/", "src/test", nullptr, 4, item);
  h.Panels[0] = {0, 0, 100, 100};
  h.Panels[1] = {100, 0, 100, 100};
  for (MenuScroll& scroll : h.Scrolls) scroll.MaxValue = 100;
  gfx::ScrollEvent e;
  e.DeltaY = 30;
  e.X = 150;
  e.Y = 10;
  EXPECT_TRUE(h.Wheel(e));
  EXPECT_EQ(h.Scrolls[1].Offset, 30);
  EXPECT_EQ(h.Scrolls[0].Offset, 0);
  e.X = 300;
  EXPECT_FALSE(h.Wheel(e));
}

}  // namespace
}  // namespace nodra::base

// The virtualised list: its height model against a naive one, the rows it
// declares, scroll requests and reveal, and its keys, clicks and type-ahead
// through a headless window on the manual clock.
#include "nodra/base/list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "nodra/base/list_internal.h"
#include "nodra/base/page.h"
#include "nodra/base/repeat_testutil.h"
#include "nodra/base/scroll_testing.h"

namespace nodra::base {
namespace {

using gfx::Key;
using gfx::Modifiers;
using gfx::PointerEventKind;

// ---- Height model ----

// Heights in a vector, prefix sums in O(n) doubles.
struct NaiveHeights {
  std::vector<float> h;
  double estimate() const {
    double sum = 0;
    int known = 0;
    for (float v : h) {
      if (v > 0) sum += v, ++known;
    }
    return known > 0 ? static_cast<float>(sum / known) : 32.0;
  }
  double top(int i) const {
    const double est = estimate();
    double t = 0;
    for (int r = 0; r < i; ++r) t += r < static_cast<int>(h.size()) && h[r] > 0 ? h[r] : est;
    return t;
  }
  int rowAt(double y) const {
    if (h.empty()) return 0;
    int row = 0;
    for (int r = 0; r < static_cast<int>(h.size()); ++r) {
      if (top(r) <= y) row = r;
    }
    return row;
  }
};

TEST(ListHeightModel, NothingMeasuredIsThirtyTwoARow) {
  ListState s;
  s.resize(20);
  EXPECT_FLOAT_EQ(s.top(10), 320);
  EXPECT_EQ(s.rowAt(100), 3);
  EXPECT_EQ(s.rowAt(96), 3);  // a row boundary gives the row that starts there
  EXPECT_EQ(s.rowAt(-5), 0);
  EXPECT_EQ(s.rowAt(1e9f), 19);
  ListState empty;
  EXPECT_EQ(empty.rowAt(10), 0);
}

TEST(ListHeightModel, MatchesANaiveModelOverRandomResizesAndMeasures) {
  std::mt19937 rng(55);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ListState s;
    NaiveHeights naive;
    for (int op = 0; op < 200; ++op) {
      const int kind = static_cast<int>(rng() % 10);
      if (kind == 0 || naive.h.empty()) {
        const int n = static_cast<int>(rng() % 70);
        s.resize(n);
        naive.h.resize(static_cast<size_t>(n), 0);
      } else {
        const int i = static_cast<int>(rng() % naive.h.size());
        const float v =
            static_cast<float>(rng() % 5 == 0 ? 0 : 1 + rng() % 60) + (rng() % 2 == 0 ? 0.25f : 0);
        s.measured(i, v);
        if (v > 0) naive.h[static_cast<size_t>(i)] = v;
      }
      const int n = static_cast<int>(naive.h.size());
      ASSERT_NEAR(s.estimate(), naive.estimate(), 1e-3);
      for (int i = 0; i <= n; i += std::max(1, n / 7)) {
        ASSERT_NEAR(s.top(i), naive.top(i), 1e-2) << "top " << i;
      }
      ASSERT_NEAR(s.top(n), naive.top(n), 1e-2);
      for (int k = 0; k < 5; ++k) {
        const float y = static_cast<float>(rng() % 3000) - 10;
        ASSERT_EQ(s.rowAt(y), naive.rowAt(y)) << "rowAt " << y;
      }
    }
  }
}

// The last row declared, worked out from the row at the bottom edge, is
// the first row that ends at or below the edge, is two rows past the edge's
// and is the third from first at least (n - 1 when none is), as a walk
// over the rows finds it.
TEST(ListHeightModel, TheLastRowDeclaredIsTheWalksOverMeasuredRows) {
  std::mt19937 rng(81);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    ListState s;
    const int n = static_cast<int>(rng() % 60);
    s.resize(n);
    for (int i = 0; i < n; ++i) {
      if (rng() % 3 != 0) s.measured(i, static_cast<float>(1 + rng() % 50) + 0.5f);
    }
    const int first = n == 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(n));
    const float w = std::round(static_cast<float>(rng() % 1500));
    const float viewport = static_cast<float>(rng() % 400);
    int walk = n - 1;
    const int atEnd = s.rowAt(w + viewport);
    for (int j = first; j < n; ++j) {
      if (s.top(j + 1) >= w + viewport && j - first + 1 > 2 && atEnd + 2 < j + 1) {
        walk = j;
        break;
      }
    }
    ASSERT_EQ(lastRowFor(s, first, w, viewport), walk) << "n " << n << " first " << first;
    ASSERT_TRUE(rowsSuffice(s, first, walk, w, viewport));
    if (walk > first) ASSERT_FALSE(rowsSuffice(s, first, walk - 1, w, viewport));
  }
}

TEST(ListKeys, AKeyOutsideTheIndexRangeStopsTheProgram) {
  ListState s;
  s.list.n = 3;
  EXPECT_EQ(s.key(2), 2);  // no Key: the index
  s.Key = [](int) { return -1; };
  EXPECT_DEATH(s.key(0), "ui: a row's key is outside 0 to 2\\^31-1");
}

// ---- Through a window ----

constexpr float kWidth = 200, kHeight = 100;

class ListTest : public PaneWindowTest {
 protected:
  ~ListTest() override = default;

  // A list of n rows, each height(i) high, filling a kWidth x kHeight window.
  void Show(int n) {
    rows = n;
    declare = [this](Ctx& ctx) {
      declared.clear();
      List(ctx, &state, rows, [&](const ListRow& r) {
        r.Box.Height(height(r.Index));
        declared.push_back(r.Index);
        if (r.Header) headerRows.insert(r.Index);
      }).Size(kWidth, viewHeight);
      offsets.push_back(state.list.Scroll->Offset);
      if (state.Submitted().second) submittedSeen = true;
    };
    Open();
  }
  // The window on the page of declare.
  void Open() {
    page_ = NewPage({.View = [this](Ctx& ctx) { declare(ctx); }, .OnRetry = [this] { ++retries; }});
    app::Config window;
    window.Width = static_cast<int64_t>(kWidth);
    window.Height = static_cast<int64_t>(viewHeight);
    page_->Attach(window);
    OpenWindow(std::move(window));
    ManualCanvasClock();
    Redraw();
    Redraw();  // heights measured: the estimate is the rows' own
  }
  gfx::ID RowID(int i) const { return {state.list.rows, gfx::Index(state.key(i))}; }
  ScrollState& Scroll() { return *state.list.Scroll; }
  std::pair<gfx::EventResult, bool> Press(Key key, Modifiers m, int row, std::string text = {}) {
    gfx::KeyEvent e;
    e.Key = key;
    e.Modifiers = m;
    e.Target = RowID(row);
    e.Text = std::move(text);
    auto out = page_->ListKey(e);
    if (!out.second) out = page_->TypeKey(e);
    return out;
  }
  void Send(PointerEventKind kind, float y,
            gfx::PointerButton button = gfx::PointerButton::kPrimary) {
    Pointer(kind, 10, y, button);
    Redraw();
  }
  void Click(float y, int64_t count, Modifiers m = Modifiers::kNone) {
    for (auto kind : {PointerEventKind::kDown, PointerEventKind::kUp}) {
      platform::PointerEvent e;
      e.Kind = kind;
      e.X = 10;
      e.Y = y;
      e.Button = gfx::PointerButton::kPrimary;
      e.Modifiers = m;
      e.ClickCount = count;
      ASSERT_TRUE(window_->CallPointer(e));
    }
    Redraw();
  }
  std::set<int> ChosenRows() const {
    std::set<int> out;
    for (int i = 0; i < rows; ++i) {
      if (state.Chosen(i)) out.insert(i);
    }
    return out;
  }

  ListState state;
  Selection selection;
  int rows = 0;
  int retries = 0;
  float viewHeight = kHeight;
  std::vector<float> offsets;  // the scroll offset of every pass
  bool submittedSeen = false;  // some pass showed a submission
  std::function<float(int)> height = [](int) { return 20.0f; };
  std::vector<int> declared;
  std::set<int> headerRows;
};

// A list scrolled by one row a pass declares its rows at other node
// indexes each pass. Matched by key, a row that only moved keeps what its
// nodes' measures were (each node is found declared as in the last pass,
// its side records and state looks too), and only the row that comes in is
// new; a row whose content changed as it moved is not taken for the last
// pass's. A row's content that moved whole and stays clear of the list's
// clip is painted as its last records moved with it. Every pass lays out
// and paints as a pass that keeps nothing: scrolled by whole rows, by part
// of one (rows entering and leaving the clip partly), back up (the records
// lie behind the painting: nothing is taken moved), and under a pointer
// that stays while the rows move below it (the hovered row changes).
TEST_F(ListTest, ARowThatOnlyMovedIsFoundAsTheLastPassDeclaredIt) {
  struct scrolled {
    const char* name;
    float step;
    bool hover;
    bool takenMoved;  // some content is taken moved every pass (not looked at under the pointer)
  };
  for (const scrolled c : {scrolled{"by whole rows", 20, false, true},
                           scrolled{"by part of a row", 7, false, true},
                           scrolled{"back up", -13, false, false},
                           scrolled{"under the pointer", 20, true, false}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts, labels;
    for (int i = 0; i < 200; ++i) {
      texts.push_back("row " + std::to_string(i));
      labels.push_back("the tail of row " + std::to_string(i) + ", a label past the inline size");
    }
    rows = 200;
    state = ListState{};
    const gfx::Scope tails{9};
    declare = [&](Ctx& ctx) {
      List(ctx, &state, rows, [&](const ListRow& r) {
        const auto at = static_cast<size_t>(r.Index);
        r.Box.Height(20).Hover(Look{}.Background({0, 1, 0, 1}));
        Row(ctx).Gap(4).Children([&] {
          ctx.f->Text(texts[at]).MaxWidth(150);
          // Cut to its width: its measure across is kept, its line laid
          // again; the tail's hit is taken moved with its long label.
          ctx.f->Text(labels[at]).Ellipsis().Width(60);
          const Box tail = Row(ctx).Size(20, 10).Hit(tails.At(r.Index), labels[at]);
          ctx.f->Text("t").Hover(Look{}.Color({0, 0, 1, 1})).Follow(tail);
        });
      }).Size(kWidth, kHeight);
    };
    Open();
    // Past the top rows, whose first declared row stays the top one.
    Scroll().Offset = 400;
    Redraw();
    if (c.hover) Pointer(PointerEventKind::kMove, 40, 45);
    Redraw();
    Frame& f = *page_->Holder().Frame;
    // The nodes below row boxes (the row box has a rich record: never kept)
    // found declared as in the last pass, and those not, by row.
    const auto rowsAsLast = [&] {
      std::map<int, std::pair<int, int>> byRow;  // row -> (as last, not)
      for (const listDeclRow& d : state.list.declared) {
        const Node& box = f.At(d.Node);
        for (int32_t k = box.First; k != -1; k = f.At(k).Next) {
          for (int32_t n = k; n <= k + 3 && n < static_cast<int32_t>(f.Nodes.size()); ++n) {
            auto& [as, not_] = byRow[d.index];
            ((f.keptMarks[static_cast<size_t>(n)] & kDeclaredAsLast) ? as : not_) += 1;
          }
        }
      }
      return byRow;
    };
    for (int pass = 0; pass < 12; ++pass) {
      const int firstBefore = state.list.First, lastBefore = state.list.Last;
      if (pass == 6) texts[static_cast<size_t>(state.list.First + 4)] = "changed as it moved";
      Scroll().Offset += c.step;
      Redraw();
      // Rows declared at other indexes are carried; rows declared where
      // they were only moved on the page.
      // (A hovered element that changes asks for another pass of the same
      // offset at once: only the drawing is compared.)
      if (!c.hover && state.list.First != firstBefore) {
        EXPECT_GT(f.carried, 0u) << "pass " << pass;
      }
      if (!c.hover) EXPECT_EQ(f.repeatedMoved > 0, c.takenMoved) << "pass " << pass;
      for (const auto& [row, counts] : c.hover ? decltype(rowsAsLast()){} : rowsAsLast()) {
        const bool seen = row >= firstBefore && row <= lastBefore;
        const bool changed = pass == 6 && row == firstBefore + 4;
        if (seen && !changed) {
          EXPECT_EQ(counts.second, 0) << "row " << row << " moved, pass " << pass;
        } else {
          EXPECT_GT(counts.second, 0) << "row " << row << " is new or changed, pass " << pass;
        }
      }
      // The same pass with nothing kept lays out and paints the same.
      const recordedFrame got = RecordFrame(*canvas_);
      std::vector<gfx::Rect> placed;
      for (const Node& n : f.Nodes) placed.push_back(n.Rect);
      f.keptKey.set = false;
      f.repeatOff = true;
      Redraw();
      f.repeatOff = false;
      ExpectSameFrame(got, RecordFrame(*canvas_));
      ASSERT_EQ(placed.size(), f.Nodes.size());
      for (size_t k = 0; k < placed.size(); ++k) EXPECT_EQ(placed[k], f.Nodes[k].Rect) << k;
    }
  }
}

TEST_F(ListTest, AnEmptyListDeclaresNoRows) {
  Show(0);
  EXPECT_TRUE(declared.empty());
  EXPECT_EQ(state.list.First, 0);
  EXPECT_EQ(state.list.Last, -1);
  EXPECT_EQ(state.Selected(), -1);
}

TEST_F(ListTest, DeclaresTwoRowsBeyondEachEdgeOfTheViewport) {
  Show(100);
  // 100 px of 20 px rows: rows 0..4 show, two more below, at least three.
  EXPECT_EQ(state.list.First, 0);
  EXPECT_EQ(state.list.Last, 7);
  EXPECT_EQ(declared.front(), 0);
  EXPECT_EQ(declared.back(), 7);
  EXPECT_FLOAT_EQ(Scroll().Content, 2000);
  Scroll().Offset = 400;  // exactly at row 20
  Redraw();
  EXPECT_EQ(state.list.First, 18);
  EXPECT_EQ(state.list.Last, 27);
  EXPECT_EQ(state.rowAt(400), 20);
}

// A row box lays its parts side by side, or one above the other in a list
// that stacks its rows: each row then as tall as its parts together.
TEST_F(ListTest, StackedRowsLayTheirPartsOneAboveTheOther) {
  state.StackedRows = true;
  rows = 3;
  std::vector<int32_t> parts;  // two a row
  declare = [&](Ctx& ctx) {
    parts.clear();
    List(ctx, &state, rows, [&](const ListRow&) {
      parts.push_back(Column(ctx).Size(30, 10).GetI());
      parts.push_back(Column(ctx).Size(30, 10).GetI());
    }).Size(kWidth, viewHeight);
  };
  Open();
  ASSERT_EQ(parts.size(), 6u);
  Frame& f = *page_->Holder().Frame;
  const gfx::Rect first = f.At(parts[0]).Rect, second = f.At(parts[1]).Rect;
  EXPECT_FLOAT_EQ(second.X, first.X);
  EXPECT_FLOAT_EQ(second.Y, first.Y + 10);
  EXPECT_FLOAT_EQ(f.At(parts[2]).Rect.Y, first.Y + 20) << "the next row";
  EXPECT_FLOAT_EQ(state.rowHeight(0), 20);

  state.StackedRows = false;
  Redraw();
  Redraw();  // the rows' new heights measured
  Frame& g = *page_->Holder().Frame;
  const gfx::Rect left = g.At(parts[0]).Rect, right = g.At(parts[1]).Rect;
  EXPECT_FLOAT_EQ(right.X, left.X + 30);
  EXPECT_FLOAT_EQ(right.Y, left.Y);
  EXPECT_FLOAT_EQ(state.rowHeight(0), 10);
}

// The rows of a pass are chosen for the viewport of the last layout. When
// a panel under the list goes away, the list grows in that very pass: the
// frame shows rows down to its new bottom (a retry declares them), not an
// empty band. A panel that comes takes room from the list and needs no
// retry.
TEST_F(ListTest, AListThatGrowsShowsItsRowsInThatVeryFrame) {
  struct Case {
    const char* name;
    float before, after;  // the panel's height; 0 none
    int retries;
  };
  for (const Case c : {Case{"the panel goes away", 80, 0, 1}, Case{"a panel comes", 0, 80, 0}}) {
    SCOPED_TRACE(c.name);
    state = ListState{};
    float panel = c.before;
    rows = 100;
    declare = [&](Ctx& ctx) {
      Column(ctx).Size(kWidth, viewHeight).Children([&] {
        List(ctx, &state, rows, [&](const ListRow& r) { r.Box.Height(20); }).FillWidth().Grow(1);
        if (panel > 0) Column(ctx).FillWidth().Height(panel);
      });
    };
    Open();
    panel = c.after;
    retries = 0;
    Redraw();
    EXPECT_EQ(retries, c.retries);
    const gfx::Rect area = F().At(state.list.area).Rect;
    EXPECT_FLOAT_EQ(area.Height, kHeight - c.after);
    ASSERT_FALSE(state.list.declared.empty());
    const gfx::Rect last = F().At(state.list.declared.back().Node).Rect;
    EXPECT_GE(last.Y + last.Height, area.Y + area.Height) << "rows down to the list's bottom";
    EXPECT_GE(state.list.Last, state.rowAt(area.Height) + 2) << "and two more";
    Close();
  }
}

TEST_F(ListTest, TheAnchorRowStaysPutWhileRowsAboveItAreMeasured) {
  // Rows from 10 on are 40 high: the estimate of 20 is wrong for them.
  height = [](int i) { return i < 10 ? 20.0f : 40.0f; };
  Show(200);
  Scroll().Offset = 3000;  // deep among unmeasured rows
  retries = 0;
  Redraw();
  const int anchor = state.list.anchorRow - 1;
  ASSERT_GE(anchor, 0);
  const float screenTop = state.list.anchorAt - Scroll().Offset;
  // Measuring the declared rows moved the estimate, hence the anchor's top
  // by more than half a pixel: one retry pass ran.
  EXPECT_EQ(retries, 1);
  // Rows above the anchor are measured now; the next pass keeps the anchor
  // where it was shown.
  for (int i = 0; i < anchor; ++i) state.measured(i, height(i));
  Redraw();
  EXPECT_NEAR(state.top(anchor) - Scroll().Offset, screenTop, 1.0f);
}

TEST_F(ListTest, PinsTheSectionHeaderAndTheNextHeaderPushesItUp) {
  state.Header = [](int i) { return i % 10 == 0; };
  Show(100);
  EXPECT_EQ(state.list.pinnedRow, -1);  // header 0 at the top is not pinned
  Scroll().Offset = 60;
  Redraw();
  EXPECT_EQ(state.list.pinnedRow, 0);
  EXPECT_GE(state.list.pinned, 0);
  // Header 10 starts at 200: 10 px below the viewport's top the pinned
  // header (20 high) is pushed up by 10.
  Scroll().Offset = 190;
  Redraw();
  EXPECT_EQ(state.list.pinnedRow, 0);
  EXPECT_FLOAT_EQ(F().At(state.list.pinned).Rect.Y - F().At(state.list.area).Rect.Y, -10);
  Scroll().Offset = 200.4f;  // less than half a pixel past header 10
  Redraw();
  EXPECT_EQ(state.list.pinnedRow, -1);
}

TEST_F(ListTest, ScrollRequests) {
  Show(100);
  // An end request repeats until the last row is laid out.
  state.list.pending = 5;
  state.list.pendingFrame = 0;
  Redraw();
  EXPECT_FLOAT_EQ(Scroll().Offset, 1900);
  for (int i = 0; i < 6 && state.list.pending != 0; ++i) Redraw();
  EXPECT_EQ(state.list.pending, 0);
  EXPECT_EQ(state.list.Last, 99);

  // Kind 4 on a visible row is dropped at once.
  state.list.pending = 4;
  state.list.pendingRow = 97;
  Redraw();
  EXPECT_EQ(state.list.pending, 0);
  EXPECT_FLOAT_EQ(Scroll().Offset, 1900);

  // A row to the top; a user move of more than half a pixel cancels it.
  state.list.pending = 1;
  state.list.pendingRow = 11;
  state.list.pendingFrame = 0;
  Redraw();
  EXPECT_FLOAT_EQ(Scroll().Offset, 200);
  state.list.pending = 1;
  state.list.pendingRow = 51;
  state.list.pendingFrame = 1;
  state.list.pendingAt = 200;
  Scroll().Offset = 210;
  Redraw();
  EXPECT_EQ(state.list.pending, 0);
  EXPECT_FLOAT_EQ(Scroll().Offset, 210);

  // A target past the content is clamped to its end.
  state.list.pending = 1;
  state.list.pendingRow = 100;
  Redraw();
  EXPECT_FLOAT_EQ(Scroll().Offset, 1900);
}

TEST_F(ListTest, RevealKeepsTheRowBelowThePinnedHeader) {
  height = [](int i) { return i % 10 == 0 ? 24.0f : 20.0f; };
  state.Header = [](int i) { return i % 10 == 0; };
  Show(100);
  Scroll().Offset = 400;
  Redraw();
  Scroll().Offset = state.top(21) - 10;  // row 21 half under the pinned header
  state.revealRow(21);                   // the first row of the section under header 20
  EXPECT_NEAR(state.top(21) - Scroll().Offset, 24, 0.01);
  state.revealRow(20);  // a header itself has nothing pinned above it
  EXPECT_NEAR(Scroll().Offset, state.top(20), 0.01);
}

TEST_F(ListTest, AGlidingRowClipsTheRestingRowAboveIt) {
  std::vector<int> items{10, 11, 12};
  state.Key = [&](int i) { return items[static_cast<size_t>(i)]; };
  state.Glide.Duration = 200 * app::kMs;
  viewHeight = 200;
  Show(3);
  // Item 14 appears at row 1, at rest; item 11 glides down from where 14
  // now stands, so 14 is cut where 11 is shown.
  items = {10, 14, 11, 12};
  rows = 4;
  Redraw();
  const auto rich = [&](int key) -> const extraRich& {
    for (const listDeclRow& r : state.list.declared) {
      if (r.key == key) return F().RichOf(F().At(r.Node));
    }
    ADD_FAILURE() << "no row " << key;
    static const extraRich none;
    return none;
  };
  EXPECT_TRUE(rich(14).glideHeld);
  EXPECT_LT(rich(14).glideHold, 20);
  EXPECT_FALSE(rich(11).glideHeld);  // a gliding row is never clipped
  EXPECT_FALSE(rich(10).glideHeld);
  Run(300);  // the glides end: nothing is held
  EXPECT_FALSE(rich(14).glideHeld);
}

struct KeyCase {
  const char* name;
  bool selection, headers;
  int from;
  Key key;
  Modifiers mods;
  bool handled;
  int cursor;
  std::set<int> chosen;
  bool noAnchor = false;
  std::string text = {};
};

TEST_F(ListTest, KeysTable) {
  const Modifiers kNo = Modifiers::kNone, kShift = Modifiers::kShift, kCtl = Modifiers::kControl;
  const KeyCase cases[] = {
      {"down", false, false, 2, Key::kDown, kNo, true, 3, {3}},
      {"up at the first row still focuses it", false, false, 0, Key::kUp, kNo, true, 0, {0}},
      {"control moves nothing without a selection",
       false,
       false,
       2,
       Key::kDown,
       kCtl,
       false,
       2,
       {2}},
      {"control moves the cursor only", true, false, 2, Key::kDown, kCtl, true, 3, {2}},
      {"shift extends from the anchor", true, false, 2, Key::kDown, kShift, true, 3, {2, 3}},
      {"shift without an anchor chooses", true, false, 2, Key::kDown, kShift, true, 3, {3}, true},
      {"alt is no move", true, false, 2, Key::kDown, Modifiers::kAlt, false, 2, {2}},
      {"end", false, false, 2, Key::kEnd, kNo, true, 9, {9}},
      {"home", false, false, 5, Key::kHome, kNo, true, 0, {0}},
      {"page down by the declared rows", false, false, 0, Key::kPageDown, kNo, true, 8, {8}},
      {"page up clamps", false, false, 3, Key::kPageUp, kNo, true, 0, {0}},
      {"space without selection", false, false, 2, Key::kSpace, kNo, false, 2, {2}},
      {"control space without selection", false, false, 2, Key::kSpace, kCtl, false, 2, {2}},
      {"space with selection is swallowed", true, false, 2, Key::kSpace, kNo, true, 2, {2}},
      {"control space toggles", true, false, 2, Key::kSpace, kCtl, true, 2, {}},
      {"shift enter", false, false, 2, Key::kEnter, kShift, false, 2, {2}},
      {"a header is stepped over", false, true, 4, Key::kDown, kNo, true, 6, {6}},
      {"a header with nothing beyond steps back", false, true, 1, Key::kUp, kNo, true, 1, {1}},
      {"control a without selection", false, false, 2, Key::kNone, kCtl, false, 2, {2}, false, "a"},
      {"control a", true, true, 2, Key::kNone, kCtl, true, 2, {1, 2, 3, 4, 6, 7, 8, 9}, false, "A"},
      {"type-ahead", false, false, 0, Key::kNone, kNo, true, 3, {3}, false, "d"},
      {"type-ahead with alt",
       false,
       false,
       0,
       Key::kNone,
       Modifiers::kAlt,
       false,
       0,
       {0},
       false,
       "d"},
  };
  static const char* kLabels[] = {"apple", "banana", "bean", "date", "egg",
                                  "fig",   "grape",  "ham",  "ice",  "jam"};
  state.Label = [](int i) { return std::string(kLabels[i]); };
  Show(10);
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    selection.Clear();
    state.Selection = c.selection ? &selection : nullptr;
    state.Header = c.headers ? std::function<bool(int)>([](int i) { return i % 5 == 0; }) : nullptr;
    Scroll().Offset = 0;
    Redraw();
    state.Select(c.from);
    if (c.selection) selection.Add(c.from);
    if (c.noAnchor) state.list.choice.anchor = 0;
    const auto [result, taken] = Press(c.key, c.mods, c.from, c.text);
    EXPECT_EQ(taken && result.Handled, c.handled);
    EXPECT_EQ(state.Selected(), c.cursor);
    EXPECT_EQ(ChosenRows(), c.chosen);
    if (taken && !result.Focus.IsZero()) {
      EXPECT_EQ(result.Focus, RowID(c.cursor));
    }
    state.list.typeahead.Reset();
  }
}

TEST_F(ListTest, EnterSubmitsInTheNextPassAndItsActivationIsSwallowed) {
  Show(10);
  state.Select(2);
  const auto [r, taken] = Press(Key::kEnter, Modifiers::kNone, 2);
  ASSERT_TRUE(taken);
  EXPECT_EQ(r.Activate, RowID(2));
  Redraw();
  EXPECT_EQ(state.Submitted(), std::make_pair(2, true));
  Redraw();
  EXPECT_FALSE(state.Submitted().second);
}

TEST_F(ListTest, ASpaceInAQueryIsPartOfItAndSwallowed) {
  state.Label = [](int i) { return i == 4 ? std::string("big cat") : "row " + std::to_string(i); };
  Show(10);
  EXPECT_TRUE(Press(Key::kNone, Modifiers::kNone, 0, "b").first.Handled);
  EXPECT_EQ(state.Selected(), 4);
  EXPECT_TRUE(Press(Key::kNone, Modifiers::kNone, 4, "i").first.Handled);
  EXPECT_TRUE(Press(Key::kNone, Modifiers::kNone, 4, "g").first.Handled);
  EXPECT_TRUE(Press(Key::kSpace, Modifiers::kNone, 4).first.Handled);
  EXPECT_TRUE(Press(Key::kNone, Modifiers::kNone, 4, "c").first.Handled);
  EXPECT_EQ(state.Selected(), 4);
  // A space with no query in progress is no type-ahead.
  state.list.typeahead.Reset();
  EXPECT_FALSE(Press(Key::kNone, Modifiers::kNone, 4, " ").second);
}

TEST_F(ListTest, ClicksChooseAndAnEvenCountSubmits) {
  Show(10);
  state.Selection = &selection;
  struct Case {
    float y;
    int64_t count;
    Modifiers mods;
    std::set<int> chosen;
    bool submitted;
  };
  const Case cases[] = {
      {10, 1, Modifiers::kNone, {0}, false},
      {50, 1, Modifiers::kShift, {0, 1, 2}, false},
      {70, 1, Modifiers::kControl, {0, 1, 2, 3}, false},
      {30, 1, Modifiers::kControl, {0, 2, 3}, false},
      {90, 1, Modifiers::kControl | Modifiers::kShift, {0, 1, 2, 3, 4}, false},
      {50, 1, Modifiers::kShift, {1, 2}, false},
      {10, 1, Modifiers::kNone, {0}, false},
      {90, 1, Modifiers::kShift, {4, 0, 1, 2, 3}, false},
      {30, 2, Modifiers::kNone, {1}, true},
      {30, 3, Modifiers::kNone, {1}, false},
      {30, 4, Modifiers::kNone, {1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << " x" << c.count);
    submittedSeen = false;
    Click(c.y, c.count, c.mods);
    EXPECT_EQ(ChosenRows(), c.chosen);
    EXPECT_EQ(submittedSeen, c.submitted);
  }
}

TEST_F(ListTest, SidewaysWheelScrollsWideRows) {
  state.RowWidth = 500;
  Show(10);
  gfx::ScrollEvent e;
  e.X = 10;
  e.Y = 10;
  e.DeltaX = 30;
  e.Precise = true;
  EXPECT_EQ(page_->ListWheelX(e), std::make_pair(true, true));
  EXPECT_FLOAT_EQ(state.ScrollX(), 30);
  e.DeltaX = 0;
  e.DeltaY = 5;
  e.Precise = false;
  e.Modifiers = Modifiers::kShift;  // a vertical notch with Shift: one coarse step sideways
  EXPECT_EQ(page_->ListWheelX(e), std::make_pair(true, true));
  EXPECT_FLOAT_EQ(state.ScrollX(), 54);
  e.Modifiers = Modifiers::kNone;
  EXPECT_EQ(page_->ListWheelX(e), std::make_pair(false, false));
}

// ---- Trees ----

TEST_F(ListTest, TreeTypeToFindRevealsTheMatchAndIgnoresControl) {
  static const char* kNames[] = {"alpha", "beta", "gamma", "delta", "omega"};
  TreeState tree;
  ScrollState scroll;
  scroll.Viewport = 64;  // two rows of the estimate, 32
  scroll.Content = 160;
  tree.nameOf = [](int i) { return std::string(kNames[i]); };
  tree.Node = [](int i) { return TreeNode{.Disabled = i == 1}; };
  tree.rows = gfx::Scope{7777};
  tree.n = 5;
  tree.Scroll = &scroll;
  Show(3);
  declare = [&, list = declare](Ctx& ctx) {
    list(ctx);
    tree.f = ctx.f;
    ctx.page->trees.push_back(&tree);
  };
  Redraw();
  gfx::KeyEvent e;
  e.Target = {tree.rows, gfx::Index(0)};
  e.Text = "o";
  auto [r, taken] = page_->TypeKey(e);
  ASSERT_TRUE(taken);
  EXPECT_EQ(r.Focus, (gfx::ID{tree.rows, gfx::Index(4)}));
  EXPECT_FLOAT_EQ(scroll.Offset, 96);  // row 4's bottom at the viewport's
  EXPECT_EQ(state.Selected(), -1);     // the choice is not changed
  tree.typeahead.Reset();
  e.Text = "b";  // beta is disabled: no match
  EXPECT_FALSE(page_->TypeKey(e).second);
  tree.typeahead.Reset();
  e.Text = "g";
  e.Modifiers = Modifiers::kControl;
  EXPECT_FALSE(page_->TreeType(e).second);
}

// ---- Reordering ----

class ReorderTest : public ListTest {
 protected:
  ReorderTest() {
    state.Reorder = [this](const std::vector<int>& rows, int to) { calls.push_back({rows, to}); };
  }
  struct Call {
    std::vector<int> rows;
    int to = 0;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
};

TEST_F(ReorderTest, KeyMovesStayInsideTheirSection) {
  state.Header = [](int i) { return i == 0 || i == 5; };
  Show(10);
  struct Case {
    int row;
    Key key;
    std::vector<Call> calls;
  };
  const Case cases[] = {
      {3, Key::kDown, {{{3}, 5}}},  // to the last place of its section
      {4, Key::kDown, {}},          // over the header below: refused
      {1, Key::kUp, {}},            // over the header above: refused
      {7, Key::kUp, {{{7}, 6}}},   {2, Key::kUp, {{{2}, 1}}},
      {9, Key::kDown, {}},  // nothing below the last row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << (c.key == Key::kUp ? " up" : " down"));
    calls.clear();
    const auto [r, taken] = Press(c.key, Modifiers::kAlt, c.row);
    EXPECT_TRUE(taken && r.Handled);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(r.Focus.IsZero(), c.calls.empty());
  }
  state.Header = nullptr;
  calls.clear();
  EXPECT_TRUE(Press(Key::kUp, Modifiers::kAlt, 0).first.Handled);  // row 0 goes nowhere
  EXPECT_TRUE(calls.empty());
}

TEST_F(ReorderTest, HandleKeysMoveToTheEdges) {
  const gfx::Scope handles = gfx::Scope{9999};
  state.Handle = handles;
  Show(10);
  gfx::KeyEvent e;
  e.Target = {handles, gfx::Index(0)};
  e.Key = Key::kHome;
  auto [r, taken] = page_->ListKey(e);
  EXPECT_TRUE(taken && r.Handled);
  EXPECT_TRUE(calls.empty());
  e.Target = {handles, gfx::Index(2)};
  e.Key = Key::kEnd;
  std::tie(r, taken) = page_->ListKey(e);
  EXPECT_EQ(calls, (std::vector<Call>{{{2}, 10}}));
  EXPECT_EQ(r.Focus, (gfx::ID{handles, gfx::Index(9)}));
  e.Key = Key::kDown;
  calls.clear();
  std::tie(r, taken) = page_->ListKey(e);
  EXPECT_EQ(calls, (std::vector<Call>{{{2}, 4}}));
  EXPECT_EQ(r.Focus, (gfx::ID{handles, gfx::Index(3)}));
}

TEST_F(ReorderTest, CarriedRowsAndMovesNothing) {
  Show(10);
  state.Selection = &selection;
  for (int k : {2, 5, 9}) selection.Add(k);
  listDrag d;
  d.from = 5;
  state.carriedRows(d);
  EXPECT_EQ(d.rows, (std::vector<int>{2, 5, 9}));
  d.from = 4;
  state.carriedRows(d);
  EXPECT_EQ(d.rows, (std::vector<int>{4}));
  EXPECT_TRUE(movesNothing({2, 3}, 2));
  EXPECT_TRUE(movesNothing({2, 3}, 4));
  EXPECT_FALSE(movesNothing({2, 3}, 5));
  EXPECT_FALSE(movesNothing({2, 4}, 3));
  EXPECT_FALSE(movesNothing({}, 0));
}

TEST_F(ReorderTest, PointerDrags) {
  viewHeight = 200;
  Show(10);
  // A secondary press starts nothing.
  Send(PointerEventKind::kDown, 30, gfx::PointerButton::kSecondary);
  EXPECT_FALSE(state.list.drag.pressed);
  Send(PointerEventKind::kUp, 30, gfx::PointerButton::kSecondary);
  // A 3 px wiggle calls nothing.
  Send(PointerEventKind::kDown, 30);
  EXPECT_TRUE(state.list.drag.pressed);
  Send(PointerEventKind::kMove, 33);
  EXPECT_FALSE(state.list.drag.active);
  Send(PointerEventKind::kUp, 33);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(state.list.drag.pressed);
  // Row 1 dropped between rows 3 and 4.
  Send(PointerEventKind::kDown, 30);
  Send(PointerEventKind::kMove, 75);
  EXPECT_TRUE(state.list.drag.active);
  EXPECT_EQ(state.list.drag.rows, (std::vector<int>{1}));
  Redraw();
  EXPECT_EQ(state.list.drag.to, 4);
  EXPECT_TRUE(state.list.drag.valid);
  Send(PointerEventKind::kUp, 75);
  EXPECT_EQ(calls, (std::vector<Call>{{{1}, 4}}));
  EXPECT_FALSE(state.list.drag.active);
  // Dropped just below itself: nothing.
  calls.clear();
  Send(PointerEventKind::kDown, 30);
  Send(PointerEventKind::kMove, 45);
  Redraw();
  EXPECT_EQ(state.list.drag.to, 2);
  Send(PointerEventKind::kUp, 45);
  EXPECT_TRUE(calls.empty());
  // Escape ends an active drag.
  Send(PointerEventKind::kDown, 30);
  Send(PointerEventKind::kMove, 75);
  gfx::KeyEvent esc;
  esc.Key = Key::kEscape;
  EXPECT_TRUE(page_->ListKey(esc).first.Handled);
  EXPECT_FALSE(state.list.drag.active);
}

TEST_F(ReorderTest, EdgeScrollRunsAtSixHundredPixelsASecond) {
  Show(1000);
  Send(PointerEventKind::kDown, 30);
  Send(PointerEventKind::kMove, 95);  // inside the bottom zone (20 px)
  ASSERT_TRUE(state.list.drag.active);
  const float start = Scroll().Offset;
  offsets.clear();
  for (int i = 0; i < 1000 / 16; ++i) Step(16);
  const float moved = Scroll().Offset - start;
  EXPECT_GT(moved, 540);
  EXPECT_LE(moved, 620);
  for (size_t i = 1; i < offsets.size(); ++i) EXPECT_LE(offsets[i] - offsets[i - 1], 60.5f);
}

}  // namespace
}  // namespace nodra::base

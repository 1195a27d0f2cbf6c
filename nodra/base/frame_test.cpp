#include "nodra/base/frame.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/frame_internal.h"
#include "nodra/base/page.h"
#include "nodra/base/paint_testing.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"

namespace nodra::base {
namespace {

class FrameTest : public ::testing::Test {
 protected:
  ~FrameTest() override { thePassObserver() = nullptr; }

  Frame* Begin(float w = 200, float h = 200) {
    return view_.Begin(&canvas_, 0, 0, w, h, gfx::LightTheme());
  }
  // A node of the kind under parent, without touching the frame's Parent.
  static int32_t AddUnder(Frame& f, int32_t parent, Kind kind) {
    const int32_t saved = f.Parent;
    f.Parent = parent;
    const int32_t i = f.Add(kind);
    f.Parent = saved;
    return i;
  }
  static std::vector<int32_t> Children(Frame& f, int32_t parent) {
    std::vector<int32_t> out;
    for (int32_t c = f.At(parent).First; c != -1; c = f.At(c).Next) out.push_back(c);
    return out;
  }

  gfx::Canvas canvas_;
  View view_;
};

TEST_F(FrameTest, BeginMakesTheRootAndAddLinksUnderParent) {
  Frame* f = Begin(300, 120);
  ASSERT_EQ(f->Nodes.size(), 1u);
  const Node& root = f->At(0);
  EXPECT_EQ(root.Parent, -1);
  EXPECT_EQ(root.Dir, Direction::kColumn);
  EXPECT_EQ(root.Size[0], (Dimension{DimKind::kPixels, 300}));
  EXPECT_EQ(root.Size[1], (Dimension{DimKind::kPixels, 120}));
  EXPECT_EQ(f->Parent, 0);
  EXPECT_EQ(f->Exts.size(), 1u);  // the record that Ext 0 names

  const int32_t a = f->Add(Kind::kText);
  const int32_t row = f->Add(Kind::kContainer);
  const int32_t b = AddUnder(*f, row, Kind::kButton);
  const int32_t c = f->Add(Kind::kIcon);
  EXPECT_EQ(Children(*f, 0), (std::vector<int32_t>{a, row, c}));
  EXPECT_EQ(Children(*f, row), (std::vector<int32_t>{b}));
  EXPECT_EQ(f->LastChild(0), c);
  EXPECT_EQ(f->At(b).Parent, row);
  EXPECT_EQ(f->At(b).Kind, Kind::kButton);
  EXPECT_EQ(f->At(b).First, -1);
  EXPECT_EQ(f->At(b).Next, -1);

  // Side records: made zero on first use, one per node.
  Extra& e = f->Extra(b);
  EXPECT_EQ(f->At(b).Ext, 1);
  f->RareAt(b).LineH = 3;
  f->RichAt(b).overflowTip = "tip";
  EXPECT_EQ(&f->Extra(b), &f->Exts[1]);
  EXPECT_EQ(e.rare, 1);
  EXPECT_EQ(f->RareOf(f->At(b)).LineH, 3);
  EXPECT_EQ(f->RareAt(c).LineH, 0);
  EXPECT_EQ(f->RichAt(c).overflowTip, "");
  EXPECT_EQ(f->At(c).Ext, 2);
  EXPECT_EQ(f->Extra(c).rich, 2);
  EXPECT_DEATH(f->At(99), "outside the 5 nodes");
}

TEST_F(FrameTest, KindNames) {
  EXPECT_EQ(kKindNames.size(), 24u);
  EXPECT_EQ(KindName(Kind::kContainer), "Container");
  EXPECT_EQ(KindName(Kind::kInputGroup), "InputGroup");
  EXPECT_EQ(KindName(Kind::kSplitButton), "SplitButton");
  EXPECT_EQ(KindName(Kind::kPagination), "Pagination");
  EXPECT_EQ(KindName(static_cast<Kind>(24)), "");
}

TEST_F(FrameTest, HandlesLiveForOnePassAndGenerationsNeverWrap) {
  Frame* f = Begin();
  EXPECT_EQ(f->gen, 1u);
  const Box b = f->Box(f->Add(Kind::kText));
  f->End();
  EXPECT_TRUE(b.Valid());  // readable after End until the next Begin
  Frame* again = Begin();
  EXPECT_EQ(again, f);
  EXPECT_EQ(f->gen, 2u);
  EXPECT_FALSE(b.Valid());
  EXPECT_DEATH(b.Check(), "a Box is used after its paint");
  EXPECT_DEATH(Box().Check(), "a Box is used after its paint");

  // The generation that would wrap starts a new frame, which keeps the
  // lists; the old frame's handles still fail.
  for (int i = 0; i < 50; ++i) f->Add(Kind::kText);
  f->End();
  const size_t capacity = f->Nodes.capacity();
  f->gen = 0xFFFFFFFFu;
  const Box last = f->Box(1);
  EXPECT_TRUE(last.Valid());
  Frame* fresh = Begin();
  EXPECT_NE(fresh, f);
  EXPECT_EQ(fresh->gen, 1u);
  EXPECT_EQ(fresh->Nodes.capacity(), capacity);
  EXPECT_FALSE(last.Valid());
  EXPECT_DEATH(last.Check(), "a Box is used after its paint");
  const Box next = fresh->Box(0);
  EXPECT_TRUE(next.Valid());
  EXPECT_FALSE(Box(f, 0, 1).Valid());  // the old frame is at 0 for good
}

TEST_F(FrameTest, EndRunsOnceAndRefusesLaterNodes) {
  Frame* f = Begin();
  int paints = 0;
  thePassObserver() = [&](const Frame&, std::string_view step, int32_t, Axis) {
    paints += step == "paint";
  };
  f->End();
  EXPECT_TRUE(f->done);
  f->End();
  EXPECT_EQ(paints, 1);
  EXPECT_DEATH(f->Add(Kind::kText),
               "ui: an element was declared after the page was laid out .in a Draw callback, or "
               "after End.: declare elements in the build function");
}

TEST_F(FrameTest, SettleFnSeesEveryBindFirst) {
  Frame* f = Begin();
  std::vector<int32_t> calls;
  f->settleFn = [&](Frame& frame, int32_t i) {
    EXPECT_FALSE(frame.done);
    calls.push_back(i);
    return static_cast<bindDecl*>(nullptr);
  };
  f->End();
  EXPECT_TRUE(calls.empty());  // no binds
  f = Begin();
  bool on = false;
  f->Binds.push_back({&on});
  f->End();
  EXPECT_EQ(calls, std::vector<int32_t>{-1});
}

// End settles every node's bind once: from the bind list when its nodes
// ascend, else in node order, where a node bound twice settles its last
// bind. BindOf answers that bind; a bind that names no node settles
// nothing.
TEST_F(FrameTest, EndSettlesTheBindOfEveryBoundNode) {
  struct Case {
    const char* name;
    std::vector<int32_t> bound;  // the element bound by each bind, in order
    bool recorded;               // the binds know their nodes
    std::vector<bool> settled;   // each bind's after End
    std::vector<int32_t> bindOf;  // BindOf of the three elements
  };
  const Case cases[] = {
      {"in node order", {0, 1, 2}, true, {true, true, true}, {1, 2, 3}},
      {"an earlier node bound later", {2, 0, 1}, true, {true, true, true}, {2, 3, 1}},
      {"nodes not recorded", {0, 2}, false, {false, false}, {0, 0, 0}},
      {"one node bound twice", {1, 1, 2}, true, {false, true, true}, {0, 2, 3}},
      {"bound twice out of order", {2, 0, 2, 1}, true, {false, true, true, true}, {2, 4, 3}},
      {"one element unbound", {0, 2}, true, {true, true}, {1, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame* f = Begin();
    std::vector<int32_t> elements;
    for (int k = 0; k < 3; ++k) elements.push_back(f->Add(Kind::kSpacer));
    std::vector<bool> flags(c.bound.size());
    bool values[4] = {};
    for (size_t b = 0; b < c.bound.size(); ++b) {
      const int32_t node = elements[static_cast<size_t>(c.bound[b])];
      f->Binds.push_back({.flag = &values[b], .node = c.recorded ? node : -1});
    }
    std::vector<int32_t> bindOf;
    for (const int32_t e : elements) bindOf.push_back(f->BindOf(e));
    EXPECT_EQ(bindOf, c.bindOf);
    f->settleFn = settleAt;
    f->End();
    for (size_t b = 0; b < c.bound.size(); ++b) flags[b] = f->Binds[b].settled;
    EXPECT_EQ(flags, c.settled);
  }
}

// The bind a node answers is this pass's: a node bound in one pass and not
// in the next has none, and many binds, some declared out of node order,
// each answer their node's last.
TEST_F(FrameTest, BindOfAnswersThisPassesBinds) {
  bool values[2] = {};
  Frame* f = Begin();
  const int32_t a = f->Add(Kind::kSpacer), b = f->Add(Kind::kSpacer);
  f->Binds.push_back({.flag = &values[0], .node = a});
  f->Binds.push_back({.flag = &values[1], .node = b});
  EXPECT_EQ(f->BindOf(a), 1);
  EXPECT_EQ(f->BindOf(b), 2);
  f->End();

  f = Begin();
  const int32_t a2 = f->Add(Kind::kSpacer), b2 = f->Add(Kind::kSpacer);
  ASSERT_EQ(a2, a);
  f->Binds.push_back({.flag = &values[1], .node = b2});
  EXPECT_EQ(f->BindOf(a2), 0);
  EXPECT_EQ(f->BindOf(b2), 1);
  f->End();

  // 3,000 nodes, every third bound; every thirtieth bound again later, so
  // that the list stops ascending half-way (asked before and after).
  constexpr int kNodes = 3000;
  std::vector<uint8_t> flags(kNodes);
  f = Begin();
  std::vector<int32_t> nodes;
  for (int k = 0; k < kNodes; ++k) nodes.push_back(f->Add(Kind::kSpacer));
  std::vector<int32_t> want(kNodes, 0);
  const auto bind = [&](int k) {
    f->Binds.push_back({.flag = reinterpret_cast<bool*>(&flags[static_cast<size_t>(k)]),
                        .node = nodes[static_cast<size_t>(k)]});
    want[static_cast<size_t>(k)] = static_cast<int32_t>(f->Binds.size());
  };
  for (int k = 0; k < kNodes; k += 3) bind(k);
  EXPECT_EQ(f->BindOf(nodes[3]), want[3]);
  EXPECT_EQ(f->BindOf(nodes[4]), 0);
  // The last bound node, and the nodes past it (the common question: of the
  // node just declared).
  EXPECT_EQ(f->BindOf(nodes[2997]), want[2997]);
  EXPECT_EQ(f->BindOf(nodes[2998]), 0);
  EXPECT_EQ(f->BindOf(nodes[2999]), 0);
  for (int k = 0; k < kNodes; k += 30) bind(k);
  bool all = true;
  for (int k = 0; k < kNodes; ++k)
    all &= f->BindOf(nodes[static_cast<size_t>(k)]) == want[static_cast<size_t>(k)];
  EXPECT_TRUE(all);
  f->settleFn = settleAt;
  f->End();
  // Each node's last bind settled, its earlier one not.
  EXPECT_FALSE(f->Binds[0].settled);
  EXPECT_TRUE(f->Binds[static_cast<size_t>(want[0] - 1)].settled);
  EXPECT_TRUE(f->Binds[1].settled);
}

// The recipes apply in the walk that checks the hits, or after the nodes
// to detach are detached: a switch takes its radius from its height both
// ways.
TEST_F(FrameTest, RecipesApplyWhetherOrNotSomethingIsDetached) {
  InstallQuietControls({Kind::kSwitch});
  for (const bool detaching : {false, true}) {
    SCOPED_TRACE(detaching ? "something detached" : "nothing detached");
    Frame* f = Begin();
    const int32_t i = f->Switch(gfx::Scope{7}.At(1), false).GetI();
    f->At(i).Size[1] = {DimKind::kPixels, 20};
    if (detaching) {
      const int32_t gone = f->Add(Kind::kText);
      f->RareAt(gone).hidden = true;
      f->hidden.push_back(gone);
    }
    f->End();
    EXPECT_EQ(f->TextOf(f->At(i)).Radius, 10);
  }
}

// A node's fill is in its flex record: a text given one keeps its shared
// default's values, its neighbours keep none, and a node that stops setting
// one has none the next pass.
TEST_F(FrameTest, BackgroundsLiveInTheirNodesFlexRecords) {
  constexpr gfx::Color kRed{1, 0, 0, 1};
  constexpr int kNodes = 2000;
  for (const bool filled : {true, false}) {
    SCOPED_TRACE(filled ? "filled" : "the next pass, not filled");
    Frame* f = Begin();
    std::vector<int32_t> texts;
    for (int k = 0; k < kNodes; ++k) {
      const Box b = f->Text("t");
      if (filled && k % 3 == 0) b.Background(kRed);
      texts.push_back(b.GetI());
    }
    int wrong = 0;
    for (int k = 0; k < kNodes; ++k) {
      const Node& n = f->At(texts[static_cast<size_t>(k)]);
      const bool has = filled && k % 3 == 0;
      wrong += f->BackgroundOf(n) != (has ? kRed : gfx::Color{});
      wrong += f->FlexOf(n).Shrink != 1;  // the text default, copied or shared
      wrong += f->TextOf(n).Text != "t";
    }
    EXPECT_EQ(wrong, 0);
    f->End();
  }
}

// A node's text views read as the texts they were given, compare and
// format as them; a text too long for the view stops the program.
TEST_F(FrameTest, TextViewsKeepTheirTexts) {
  Frame* f = Begin();
  const std::string longText(100000, 'x');
  const int32_t i = f->Add(Kind::kText);
  nodeText& t = f->TextAt(i);
  t.Text = f->Intern(longText);
  t.Label = f->Intern("Open");
  const nodeText& read = f->TextOf(f->At(i));
  EXPECT_EQ(std::string_view(read.Text), longText);
  EXPECT_EQ(read.Label, "Open");
  EXPECT_EQ(read.Label.substr(1, 2), "pe");
  EXPECT_EQ(fmt::format("[{}]", read.Label), "[Open]");
  EXPECT_TRUE(nodeText{}.Text.empty());
  f->End();
  static const char kByte = 0;
  EXPECT_DEATH((void)textView(std::string_view(&kByte, size_t{1} << 32)),
               "a text of 4 GiB or more");
}

// A hit container that shows nothing is a programming error, unless it has
// a size, a background, a border, a minimum, a child or a Children call.
TEST_F(FrameTest, CheckHits) {
  struct Case {
    const char* name;
    std::function<void(Frame&, int32_t)> give;
    bool dies;
  };
  const Case cases[] = {
      {"bare", [](Frame&, int32_t) {}, true},
      {"width",
       [](Frame& f, int32_t i) {
         f.At(i).Size[0] = {DimKind::kPixels, 10};
       },
       false},
      {"fill height",
       [](Frame& f, int32_t i) {
         f.At(i).Size[1] = {DimKind::kFill, 0};
       },
       false},
      // End tests a hit node's size first: one set back to auto counts as
      // none.
      {"height set back to auto",
       [](Frame& f, int32_t i) {
         f.At(i).Size[1] = {DimKind::kPixels, 20};
         f.At(i).Size[1] = {DimKind::kAuto, 0};
       },
       true},
      {"background",
       [](Frame& f, int32_t i) {
         f.FlexAt(i).Background = {1, 0, 0, 1};
       },
       false},
      {"clear background",
       [](Frame& f, int32_t i) {
         f.FlexAt(i).Background = {1, 0, 0, 0};
       },
       true},
      {"border", [](Frame& f, int32_t i) { f.FlexAt(i).BorderWidth = 1; }, false},
      {"minimum", [](Frame& f, int32_t i) { f.FlexAt(i).MinS[1] = 4; }, false},
      {"absolute", [](Frame& f, int32_t i) { f.At(i).OutOfFlow = kOutAbsolute; }, false},
      {"child", [](Frame& f, int32_t i) { AddUnder(f, i, Kind::kText); }, false},
      {"children call", [](Frame& f, int32_t i) { f.At(i).Flags |= kFlagChildren; }, false},
      {"a slot", [](Frame& f, int32_t i) { f.At(i).Kind = Kind::kSlot; }, false},
      // Checked before its child is detached.
      {"a hidden child",
       [](Frame& f, int32_t i) {
         const int32_t child = AddUnder(f, i, Kind::kText);
         f.RareAt(child).hidden = true;
         f.hidden.push_back(child);
       },
       false},
  };
  // End checks in the walk that applies the recipes, or, when something is
  // to be detached, in a walk of its own before that: each case both ways.
  for (const Case& c : cases)
    for (const bool detaching : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (detaching ? ", something detached" : ""));
      const auto declare = [&] {
        Frame* f = Begin();
        const int32_t row = f->Add(Kind::kContainer);
        f->At(row).Dir = Direction::kRow;
        f->At(row).Flags |= kFlagHit;
        f->At(row).ID = gfx::Scope{7}.At(1);
        f->TextAt(row).Label = f->Intern("Open");
        c.give(*f, row);
        if (detaching) {
          const int32_t gone = f->Add(Kind::kText);
          f->RareAt(gone).hidden = true;
          f->hidden.push_back(gone);
        }
        f->End();
      };
      if (c.dies) {
        EXPECT_DEATH(declare(),
                     "ui: a Row, Column or Stack given Hit.Open. has no Children and no size, "
                     "background or border, so it is empty: declare what it shows with "
                     "Children.func.. \\{ ... \\}. before Clicked.., e.g. f.Row...Hit.id, "
                     "name..Children.func.. \\{ f.Text.name. \\}..Clicked..");
      } else {
        declare();
      }
    }
}

// A popup declared inside a row is a root of its own: outside the row, laid
// out after the main tree on each axis and painted after it on its layer.
TEST_F(FrameTest, PopupsAreRootsLaidOutAndPaintedAfterTheTree) {
  struct Step {
    std::string step;
    int32_t node;
    Axis axis;
    uint16_t layer;
    bool operator==(const Step&) const = default;
  };
  for (const bool shifted : {false, true}) {
    SCOPED_TRACE(shifted ? "shifted" : "not shifted");
    std::vector<Step> steps;
    thePassObserver() = [&](const Frame& f, std::string_view step, int32_t node, Axis axis) {
      steps.push_back({std::string(step), node, axis, f.Surface->Mark().layer});
    };
    Frame* f = Begin();
    const int32_t row = f->Add(Kind::kContainer);
    f->At(row).Dir = Direction::kRow;
    f->Parent = row;
    const int32_t before = f->Add(Kind::kText);
    const Box popup = f->Popup();
    const int32_t after = f->Add(Kind::kText);
    f->Parent = 0;
    const int32_t p = popup.GetI();
    EXPECT_EQ(f->At(p).Parent, -1);
    EXPECT_EQ(f->Parent, 0);
    EXPECT_EQ(Children(*f, row), (std::vector<int32_t>{before, after}));
    EXPECT_EQ(Children(*f, 0), (std::vector<int32_t>{row}));
    EXPECT_EQ(f->Floats, std::vector<int32_t>{p});
    ASSERT_EQ(f->popupFrom.size(), 1u);
    EXPECT_EQ(f->popupFrom[0].popup, p);
    EXPECT_EQ(f->popupFrom[0].from, row);
    f->popupLayer = 6;
    f->shiftedX = shifted;
    f->End();

    std::vector<Step> want = {
        {"measure", -1, Axis::kX, 0}, {"solve", 0, Axis::kX, 0},    {"place", p, Axis::kX, 0},
        {"solve", p, Axis::kX, 0},    {"measure", -1, Axis::kY, 0}, {"solve", 0, Axis::kY, 0},
    };
    if (shifted) {
      want.push_back({"place", p, Axis::kX, 0});
      want.push_back({"solve", p, Axis::kX, 0});
    }
    for (const Step& s : std::vector<Step>{{"place", p, Axis::kY, 0},
                                           {"solve", p, Axis::kY, 0},
                                           {"paint", 0, Axis::kX, 0},
                                           {"paint", p, Axis::kX, 6}}) {
      want.push_back(s);
    }
    EXPECT_EQ(steps, want);
    EXPECT_FALSE(f->shiftedX);
    EXPECT_EQ(canvas_.Mark().layer, 0);  // the popup layer is popped again
    EXPECT_EQ(f->At(0).Rect, (gfx::Rect{0, 0, 200, 200}));
  }
}

// Native views placed during the pass lift the popup layer above them.
TEST_F(FrameTest, NativeViewsRaiseThePopupLayer) {
  struct Case {
    uint16_t popupLayer, want;
  };
  for (const Case c : {Case{0, 4}, Case{2, 4}, Case{3, 4}, Case{5, 5}}) {
    SCOPED_TRACE(c.popupLayer);
    canvas_.Reset();
    canvas_.PushLayer(9);  // before the pass: not this pass's
    canvas_.NativeView(1, {0, 0, 10, 10});
    canvas_.PopLayer();
    Frame* f = Begin();
    EXPECT_EQ(f->nativeMark, 1u);
    canvas_.PushLayer(3);
    canvas_.NativeView(2, {0, 0, 10, 10});
    canvas_.PushLayer(1);
    canvas_.NativeView(3, {0, 0, 10, 10});
    canvas_.PopLayer();
    canvas_.PopLayer();
    f->popupLayer = c.popupLayer;
    f->End();
    EXPECT_EQ(f->popupLayer, c.want);
  }
  Frame* f = Begin();  // none this pass
  f->End();
  EXPECT_EQ(f->popupLayer, 0);
}

TEST_F(FrameTest, Visible) {
  struct Case {
    const char* name;
    gfx::Rect rect;
    bool clips;
    bool want;
  };
  const Case cases[] = {
      {"inside the clip", {0, 10, 100, 20}, true, true},
      {"scrolled out of the clip", {0, 60, 100, 20}, true, false},
      {"scrolled out, no clip", {0, 60, 100, 20}, false, true},
      {"outside the window", {0, 250, 100, 20}, false, false},
      {"zero width", {10, 10, 0, 20}, true, false},
      {"touching the clip's edge", {0, 50, 100, 20}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame* f = Begin();
    const int32_t area = f->Add(Kind::kContainer);
    const int32_t inner = AddUnder(*f, area, Kind::kContainer);
    const int32_t node = AddUnder(*f, inner, Kind::kText);
    if (c.clips) f->At(area).Flags |= kFlagClip | kFlagScroll;
    f->End();
    f->At(area).Rect = {0, 0, 100, 50};
    f->At(inner).Rect = {0, 0, 100, 300};
    f->At(node).Rect = c.rect;
    EXPECT_EQ(f->Visible(f->At(node)), c.want);
  }
}

// The interaction flags of a subtree come from any element in it, and asking
// while declaring makes the pass unfit for replay.
TEST_F(FrameTest, StateWithin) {
  const gfx::ID a = gfx::Scope{5}.At(0), b = gfx::Scope{5}.At(1), c = gfx::Scope{5}.At(2);
  canvas_.SetInteraction(b, c, b, true);
  Frame* f = Begin();
  const int32_t row = f->Add(Kind::kContainer);
  f->At(AddUnder(*f, row, Kind::kText)).ID = a;
  const int32_t inner = AddUnder(*f, row, Kind::kContainer);
  f->At(AddUnder(*f, inner, Kind::kText)).ID = b;
  const int32_t sibling = f->Add(Kind::kButton);
  f->At(sibling).ID = c;
  const int32_t empty = f->Add(Kind::kContainer);

  canvas_.BeginDeclaration();
  const gfx::State s = f->stateWithin(row);
  EXPECT_TRUE(canvas_.EndDeclaration());
  EXPECT_TRUE(s.Hovered);
  EXPECT_TRUE(s.Focused);
  EXPECT_TRUE(s.FocusVisible);
  EXPECT_FALSE(s.Pressed);  // the pressed element is the row's sibling
  EXPECT_TRUE(f->stateWithin(sibling).Pressed);
  EXPECT_FALSE(f->stateWithin(sibling).Hovered);
  EXPECT_EQ(f->stateWithin(empty), gfx::State{});
  View bare;
  Frame* none = bare.Begin(nullptr, 0, 0, 10, 10, gfx::LightTheme());
  EXPECT_EQ(none->stateWithin(0), gfx::State{});
}

TEST_F(FrameTest, DetachHidden) {
  Frame* f = Begin();
  const int32_t a = f->Add(Kind::kText);
  const int32_t b = f->Add(Kind::kText);
  const int32_t c = f->Add(Kind::kText);
  const int32_t p1 = f->Popup().GetI();
  const int32_t p2 = f->Popup().GetI();
  for (const int32_t i : {a, c, p1}) f->RareAt(i).hidden = true;
  f->hidden = {a, b, c, p1};  // b has no side record asking for it
  f->End();
  EXPECT_EQ(Children(*f, 0), std::vector<int32_t>{b});
  EXPECT_EQ(f->LastChild(0), b);
  EXPECT_EQ(f->At(c).Next, -1);
  EXPECT_EQ(f->At(a).Parent, 0);  // it stays in the list
  EXPECT_EQ(f->Floats, std::vector<int32_t>{p2});
}

TEST_F(FrameTest, PopoverFocusAsksLastWhileTheirPopoverIsDeclared) {
  Frame* f = Begin();
  Widgets& w = WidgetsOf(*f);
  EXPECT_EQ(&WidgetsOf(*f), &w);
  const gfx::ID a = gfx::Scope{5}.At(0), x = gfx::Scope{5}.At(1), b = gfx::Scope{6}.At(0);
  w.popovers.push_back({.asked = {.Scope = a, .InitialFocusID = x}});
  w.popoverFocus.push_back({b, x});
  w.popoverFocus.push_back({a, x});
  w.popoverFocus.push_back({a, b});
  w.segmented.push_back({});
  w.layer = 12;
  f->End();
  Begin();
  ASSERT_EQ(w.popoverFocus.size(), 1u);
  EXPECT_EQ(w.popoverFocus[0].scope, a);
  EXPECT_EQ(w.popoverFocus[0].ID, x);
  EXPECT_TRUE(w.popovers.empty());
  EXPECT_TRUE(w.segmented.empty());
  EXPECT_EQ(w.layer, 0);
}

// The node list gives back a peak, but not a pass that is merely a little
// smaller than the one before.
// The node keeps both axes of its size in one packed record and its
// direction and padding sides in one byte: writing one never changes another.
TEST_F(FrameTest, PackedNodeFieldsStayApart) {
  Frame* f = Begin();
  const int32_t i = f->Add(Kind::kContainer);
  Node& n = f->At(i);
  EXPECT_EQ(n.Size[0], Dimension{});
  EXPECT_EQ(n.Size[1], Dimension{});
  const Dimension kinds[] = {{DimKind::kAuto, 0},
                             {DimKind::kPixels, -2.5f},
                             {DimKind::kFill, 0},
                             {DimKind::kPercent, 150}};
  for (const Dimension& x : kinds) {
    for (const Dimension& y : kinds) {
      n.Size[0] = x;
      n.Size[1] = y;
      EXPECT_EQ(n.Size[0], x);
      EXPECT_EQ(n.Size[1], y);
      const Node& read = n;
      EXPECT_EQ(read.Size[0].Kind, x.Kind);
      EXPECT_EQ(read.Size[1].Value, y.Value);
    }
  }
  // A chain writes the value as it is after the inner assignment.
  n.Size[0] = n.Size[1] = Dimension{DimKind::kPercent, 40};
  EXPECT_EQ(n.Size[0], (Dimension{DimKind::kPercent, 40}));
  n.Size = {Dimension{DimKind::kPixels, 7}, Dimension{DimKind::kFill, 0}};
  EXPECT_EQ(n.Size[0], (Dimension{DimKind::kPixels, 7}));
  EXPECT_EQ(n.Size[1], (Dimension{DimKind::kFill, 0}));

  for (const Direction d : {Direction::kColumn, Direction::kRow, Direction::kStack,
                            Direction::kGrid, Direction::kCustom, Direction::kFlow}) {
    n.Dir = d;
    n.PadSet = kPadTop | kPadRight | kPadBottom | kPadLeft;
    EXPECT_EQ(n.Dir, d);
    n.PadSet &= static_cast<uint8_t>(~kPadRight);
    EXPECT_EQ(n.Dir, d);
    EXPECT_EQ(n.PadSet, kPadTop | kPadBottom | kPadLeft);
    n.PadSet = 0;
    EXPECT_EQ(n.Dir, d);
  }
  EXPECT_EQ(n.OutOfFlow, 0);
  EXPECT_EQ(n.Flags, 0u);
}

// The last children are kept beside the arena and outlive a pass: a pass of
// another shape must link only this pass's children, whatever the last one
// left there.
TEST_F(FrameTest, ChildrenLinkAfterTheirOwnLastChildEveryPass) {
  for (int round = 0; round < 3; ++round) {
    // The wide pass: node 1 and node 2 with three children each.
    Frame* f = Begin();
    const int32_t a = f->Add(Kind::kContainer), b = f->Add(Kind::kContainer);
    std::vector<int32_t> ofA, ofB;
    for (int k = 0; k < 3; ++k) {
      ofA.push_back(AddUnder(*f, a, Kind::kText));
      ofB.push_back(AddUnder(*f, b, Kind::kText));
    }
    EXPECT_EQ(Children(*f, a), ofA);
    EXPECT_EQ(Children(*f, b), ofB);
    f->End();

    // The other shape: node 1 a leaf, node 2 a row, node 3 its child, then
    // the root and the row again after a popup.
    f = Begin();
    const int32_t leaf = f->Add(Kind::kText), row = f->Add(Kind::kContainer);
    const int32_t x = AddUnder(*f, row, Kind::kText);
    const int32_t tail = f->Add(Kind::kContainer);
    const int32_t popup = f->Popup().GetI();
    const int32_t inPopup = AddUnder(*f, popup, Kind::kText);
    const int32_t y = AddUnder(*f, row, Kind::kText);
    EXPECT_EQ(Children(*f, 0), (std::vector<int32_t>{leaf, row, tail}));
    EXPECT_EQ(Children(*f, leaf), std::vector<int32_t>{});
    EXPECT_EQ(Children(*f, row), (std::vector<int32_t>{x, y}));
    EXPECT_EQ(Children(*f, popup), std::vector<int32_t>{inPopup});
    EXPECT_EQ(Children(*f, tail), std::vector<int32_t>{});
    EXPECT_EQ(f->LastChild(leaf), -1);
    EXPECT_EQ(f->LastChild(row), y);
    f->End();
  }
}

TEST_F(FrameTest, CapacityFollowsTheLengthAfterAPeak) {
  const auto pass = [&](int nodes) {
    Frame* f = Begin();
    for (int i = 1; i < nodes; ++i) f->Add(Kind::kText);
    f->End();
    return f->Nodes.capacity();
  };
  EXPECT_GE(pass(10000), 10000u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pass(100), 200u);

  const size_t peak = pass(3500);
  EXPECT_EQ(pass(3000), peak);
}

// Slots beyond the length let go of their texts, callbacks and pixels at the
// Texts and buttons share their flex defaults, and nodes without a record
// the zero records, until a setter gives them one of their own: a setter on
// one node, or paint handing a colour to a child without a text record,
// never changes what the others read, in this pass or the next.
TEST_F(FrameTest, SharedRecordsStayAsTheyWere) {
  SetControlMeasurer(Kind::kButton, [](Frame&, Node&) {});
  SetControlPainter(Kind::kButton, [](Frame&, Node&, gfx::Rect) {});
  const gfx::Color red{1, 0, 0, 1};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    Frame* f = Begin();
    const Box a = f->Button(gfx::Scope{4}.At(0), "a"), b = f->Button(gfx::Scope{4}.At(1), "b");
    const Box t = f->Text("t"), u = f->Text("u");
    int32_t icon = -1;
    const int32_t plain = f->Add(Kind::kContainer);
    if (pass == 0) {
      a.Gap(3).Color(red).Children([&] { icon = f->Add(Kind::kIcon); });
      t.Shrink(2);
    }
    const auto flex = [&](const Box& x) -> const nodeFlex& { return f->FlexOf(f->At(x.GetI())); };
    EXPECT_EQ(flex(a).Gap, pass == 0 ? 3 : 8);
    EXPECT_EQ(flex(a).Justify, Align::kCenter);  // the rest of its default comes along
    EXPECT_EQ(flex(b).Gap, 8);
    EXPECT_EQ(flex(t).Shrink, pass == 0 ? 2 : 1);
    EXPECT_EQ(flex(u).Shrink, 1);
    f->End();
    EXPECT_EQ(f->TextOf(f->At(plain)).Color, gfx::Color{});
    EXPECT_EQ(f->Texts[0].Color, gfx::Color{});
    EXPECT_EQ(f->Flexes[0].Gap, 0);
    if (icon >= 0) {
      EXPECT_NE(f->At(icon).Txt, 0);  // painted in red through a record of its own
      EXPECT_EQ(f->TextOf(f->At(icon)).Color, gfx::Color{});  // and put back
    }
  }
  ResetControlSlots();
}

// end of the pass.
TEST_F(FrameTest, ReleasedSlotsHoldNothing) {
  auto pixels = std::make_shared<const std::vector<uint8_t>>(64, 0);
  auto captured = std::make_shared<int>(1);
  const std::weak_ptr<const std::vector<uint8_t>> pixelsLeft = pixels;
  const std::weak_ptr<int> capturedLeft = captured;
  const std::string tip(100, 't');

  Frame* f = Begin();
  for (int i = 0; i < 5; ++i) {
    const int32_t n = f->Add(Kind::kImage);
    f->RichAt(n).overflowTip = tip;
    f->RichAt(n).focusOrder = [captured] {};
    f->Draws.Next().under.Set([captured](DrawContext*) {});
    f->Images.push_back({pixels, 4, 4, 16, 1, 1});
  }
  pixels.reset();
  captured.reset();
  f->End();
  EXPECT_FALSE(pixelsLeft.expired());  // still this pass's

  f = Begin();
  // A reused slot starts zero...
  f->Add(Kind::kText);
  EXPECT_EQ(f->RichAt(1).overflowTip, "");
  f->End();
  // ...and the trim lets go of the ones it did not reach (the canvas lets
  // go of the images it drew once a trimmed frame is reset and trimmed).
  canvas_.Trim();
  canvas_.Reset();
  canvas_.Trim();
  EXPECT_TRUE(pixelsLeft.expired());
  EXPECT_TRUE(capturedLeft.expired());
  for (size_t i = 2; i < 6; ++i) EXPECT_EQ(f->Riches[i].overflowTip, "");
}

TEST_F(FrameTest, TextArenaViewsSurviveGrowth) {
  TextArena arena;
  EXPECT_TRUE(arena.Copy("").empty());
  const std::string_view first = arena.Copy("first");
  std::vector<std::string_view> views;
  for (int i = 0; i < 2000; ++i) views.push_back(arena.Copy(std::to_string(i)));
  const std::string big(10000, 'b');
  const std::string_view large = arena.Copy(big);
  const std::string_view after = arena.Copy("after");
  EXPECT_EQ(first, "first");
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(views[i], std::to_string(i));
  EXPECT_EQ(large, big);
  EXPECT_EQ(after, "after");

  // A warm arena hands out its blocks again.
  const size_t capacity = arena.Capacity();
  arena.Reset();
  for (int i = 0; i < 2000; ++i) arena.Copy(std::to_string(i));
  arena.Copy(big);
  EXPECT_EQ(arena.Capacity(), capacity);
}

TEST_F(FrameTest, InputLine) {
  struct Case {
    const char* name;
    float lineH, fontSize, declared;
    float want;
  } cases[] = {
      {"its own line height", 30, 12, 16, 30},
      {"its font size", 0, 12, 16, 19},
      {"the declaration's text size", 0, 0, 16, 23},
      {"the theme's body size", 0, 0, 0, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame* f = Begin();
    InputSnapshot s;
    s.Text.Size = c.declared;
    const int32_t i = f->InputBase(s).GetI();
    if (c.lineH > 0) f->RareAt(i).LineH = c.lineH;
    if (c.fontSize > 0) f->TextAt(i).FontSize = c.fontSize;
    EXPECT_EQ(f->InputLine(f->At(i)), c.want);
  }
  // A node without a declaration reads the theme's size.
  Frame* f = Begin();
  EXPECT_EQ(f->InputLine(f->At(f->Add(Kind::kInput))), 21);
}

// RequestRelayout runs the pass once more, before the next paint.
TEST(FrameRelayoutTest, AsksThePageForOneMorePass) {
  int retries = 0, passes = 0;
  auto page = NewPage({.View = [](Ctx&) {}, .OnRetry = [&] { ++retries; }});
  gfx::Canvas canvas;
  const auto declare = [&](Ctx& ctx) {
    if (++passes == 1) ctx.f->RequestRelayout();
  };
  page->Draw(canvas, declare, {0, 0, 100, 100});
  EXPECT_EQ(retries, 1);
  EXPECT_EQ(passes, 2);
  page->Draw(canvas, declare, {0, 0, 100, 100});
  EXPECT_EQ(retries, 1);

  // A frame without a page asks nobody.
  View view;
  view.Begin(&canvas, 0, 0, 10, 10, gfx::LightTheme())->RequestRelayout();
}

}  // namespace
}  // namespace nodra::base

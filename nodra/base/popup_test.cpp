// Popups: placement against anchors inside the window or a confining area;
// popovers and modal dialogs through recording framers in a headless window:
// their first focused control, footer button widths, dismissal and focus
// asks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nodra/app/window_testutil.h"
#include "nodra/base/box.h"
#include "nodra/base/input_testutil.h"
#include "nodra/base/menu.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/base/paint_testing.h"

namespace nodra::base {
namespace {

using gfx::PointerButton;
using gfx::PointerEventKind;

// ---- Placement ----

class PlacementTest : public ::testing::Test {
 protected:
  // Starts a new pass over a 400 by 300 area at the origin. The expected rectangles in the
  // placement cases are worked out for this size.
  Frame& Begin() { return *view_.Begin(&canvas_, 0, 0, 400, 300, gfx::LightTheme()); }
  gfx::Canvas canvas_;
  View view_;
};

// Each case lays out one popup with a gap of 4 and compares its final rectangle. For the flip, an
// anchor from y 200 to 220 would put a popup 100 high at 224 to 324, past the bottom at 300, so it
// goes above at 200 - 4 - 100 = 96.
TEST_F(PlacementTest, PopupsFlipAndStayInsideTheirArea) {
  struct Case {
    const char* name;
    placement place;
    Align align;
    gfx::Rect anchor;
    float w, h;
    gfx::Rect within;
    gfx::Rect want;
  };
  // In the equal room cases the anchor spans 146 to 154, leaving 142 on both sides after the gap.
  // A popup 200 high fits neither side, so it keeps the side asked for and is pushed inside: to y
  // 100 when below, to y 0 when above.
  const Case cases[] = {
      {"below with room",
       placement::kBelow,
       Align::kStart,
       {10, 20, 40, 20},
       50,
       100,
       {},
       {10, 44, 50, 100}},
      {"below flips above with more room there",
       placement::kBelow,
       Align::kStart,
       {10, 200, 40, 20},
       50,
       100,
       {},
       {10, 96, 50, 100}},
      {"below stays below with equal room",
       placement::kBelow,
       Align::kStart,
       {10, 146, 40, 8},
       50,
       200,
       {},
       {10, 100, 50, 200}},
      {"above stays above with equal room",
       placement::kAbove,
       Align::kStart,
       {10, 146, 40, 8},
       50,
       200,
       {},
       {10, 0, 50, 200}},
      {"above flips below with less room",
       placement::kAbove,
       Align::kStart,
       {10, 20, 40, 20},
       50,
       100,
       {},
       {10, 44, 50, 100}},
      {"a wide centred popup is pushed inside",
       placement::kBelow,
       Align::kCenter,
       {350, 20, 40, 20},
       200,
       50,
       {},
       {200, 44, 200, 50}},
      {"end alignment",
       placement::kBelow,
       Align::kEnd,
       {100, 20, 40, 20},
       30,
       50,
       {},
       {110, 44, 30, 50}},
      {"larger than the area is cut to it",
       placement::kBelow,
       Align::kStart,
       {10, 20, 40, 20},
       500,
       50,
       {},
       {0, 44, 400, 50}},
      {"beside to the right",
       placement::kBeside,
       Align::kStart,
       {100, 20, 40, 20},
       50,
       30,
       {},
       {144, 20, 50, 30}},
      {"beside to the left",
       placement::kBesideLeft,
       Align::kStart,
       {100, 20, 40, 20},
       50,
       30,
       {},
       {46, 20, 50, 30}},
      {"at a point", placement::kAt, Align::kStart, {390, 10, 0, 0}, 50, 30, {}, {350, 10, 50, 30}},
      {"a zero-width area is the window",
       placement::kAt,
       Align::kStart,
       {390, 10, 0, 0},
       50,
       30,
       {50, 50, 0, 100},
       {350, 10, 50, 30}},
      {"inside its area",
       placement::kAt,
       Align::kStart,
       {390, 10, 0, 0},
       50,
       30,
       {50, 50, 200, 200},
       {200, 50, 50, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame& f = Begin();
    const Box p = f.Popup().Size(c.w, c.h);
    switch (c.place) {
      case placement::kBelow:
        p.Below(c.align, 4);
        break;
      case placement::kAbove:
        p.Above(c.align, 4);
        break;
      case placement::kBeside:
        p.Beside(c.align, 4);
        break;
      case placement::kBesideLeft:
        p.BesideLeft(c.align, 4);
        break;
      default:
        p.At(c.anchor.X, c.anchor.Y);
        break;
    }
    // The anchor and the area are written straight into the popup's record after the placement
    // call and before End, so a case can use any rectangle without declaring an element for it.
    // The resulting rectangle is read only after End.
    f.RareAt(p.GetI()).Anchor = c.anchor;
    f.RareAt(p.GetI()).within = c.within;
    f.End();
    const gfx::Rect r = f.At(p.GetI()).Rect;
    EXPECT_EQ(r.X, c.want.X);
    EXPECT_EQ(r.Y, c.want.Y);
    EXPECT_EQ(r.Width, c.want.Width);
    EXPECT_EQ(r.Height, c.want.Height);
  }
}

// The spacer of 10 by 100 puts the 60 by 20 anchor at y 100. Centred on it, a popup 30 high starts
// at 100 + 10 - 15 = 95. On the left it would start at 0 - 4 - 50, outside the window, so it lands
// at 60 + 4 = 64.
TEST_F(PlacementTest, BesideLeftBoxFollowsItsAnchorAndChecksIt) {
  Frame& old = Begin();
  const Box stale = old.Row();
  old.End();
  Frame& f = Begin();
  Box anchor;
  f.Column().Children([&] {
    f.Column().Size(10, 100);
    anchor = f.Row().Size(60, 20);
  });
  const Box p = f.Popup().Size(50, 30);
  // The death check runs its statement in a child process, so the popup here is still unplaced
  // when the next line places it beside the valid anchor.
  EXPECT_DEATH(p.BesideLeftBox(stale, Align::kStart, 4), "ui: a Box is used after its paint");
  p.BesideLeftBox(anchor, Align::kCenter, 4);
  f.End();
  // No room on the left of an anchor at x 0: it flips to the right.
  EXPECT_EQ(f.At(p.GetI()).Rect.X, 64);
  EXPECT_EQ(f.At(p.GetI()).Rect.Y, 95);
}

// Unset header fields are filled from the metrics, while fields given by the caller come through
// Resolve unchanged.
TEST(DialogHeaderTest, ResolveAndHeight) {
  gfx::Metrics m;
  m.FontSizeM = 14;
  m.GapItem = 8;
  const DialogHeader h = DialogHeader{}.Resolve(m);
  EXPECT_EQ(h.TitleSize, 16);
  EXPECT_EQ(h.TitleHeight, 17);
  EXPECT_EQ(h.TitleGap, 8);
  EXPECT_EQ(h.Height(0, m), 17);
  // Two lines of description add the title gap and 21 for each line, 17 + 8 + 42 = 67. With no
  // lines, as checked above, the gap is left out too and the height is the title's alone.
  EXPECT_EQ(h.Height(2, m), 17 + 8 + 2 * 21);
  const DialogHeader set = DialogHeader{20, 30, 2}.Resolve(m);
  EXPECT_EQ(set.TitleSize, 20);
  EXPECT_EQ(set.TitleHeight, 30);
  EXPECT_EQ(set.TitleGap, 2);
}

// ---- Popovers and dialogs ----

// A window whose page declares a modal and a popover while their flags are
// set; the framers stand in for the styled ones: a dialog is a popup with a
// full-window dismiss region, a close button in its header, a body and a
// footer; a popover a popup with a dismiss region and a focus ask.
class OverlayTest : public app::HeadlessWindowTest {
 protected:
  OverlayTest() { InstallHitPainter(Kind::kButton); }
  // The framers installed by the tests capture this fixture, so they must not be called once it is
  // gone. The window is closed first, then the slots are reset.
  ~OverlayTest() override {
    Close();
    ResetControlSlots();
  }

  void InstallDialogFramer() {
    // The dialog painter paints the parts the framer declared.
    PaintDialogHook = [](Frame& f, Node& n) {
      // Children form a linked list of node indexes, and -1 ends it.
      for (int32_t c = n.First; c != -1; c = f.At(c).Next) f.PaintChild(c);
    };
    DialogFrameHook = [this](Frame& f, const DialogSpec& asked) {
      Widgets& w = WidgetsOf(f);
      const Box root = f.Popup().At(0, 0).Size(400, 300);
      Node& n = f.At(root.GetI());
      n.Flags |= kFlagDialog;
      // Aux ties the popup node to its entry in w.dialogs. It is taken before the push_back below,
      // when the size is still the index the new entry will get.
      f.TextAt(root.GetI()).Aux = static_cast<int32_t>(w.dialogs.size());
      // The index is kept instead of a reference to the entry, because a later push_back may move
      // the entries.
      const size_t at = w.dialogs.size();
      w.dialogs.push_back({.asked = asked, .layer = 20});
      root.Children([&] {
        f.Column().Hit(asked.DismissID, "dismiss").Size(400, 100);
        const Box header = f.Row().Children([&] {
          if (!asked.NoClose) f.Button(asked.CloseID, "Close").Size(40, 20);
        });
        const Box body = f.Column();
        const Box footer = f.Row();
        // The parts are stored as node indexes. The focus test below uses the footer's index to
        // look up its record in the frame's nodes.
        w.dialogs[at].SetHeader(header.GetI());
        w.dialogs[at].SetBody(body.GetI());
        w.dialogs[at].SetFooter(footer.GetI());
      });
      return root;
    };
  }
  void InstallPopoverFramer() {
    PopoverFrameHook = [this](Frame& f, Box anchor, const PopoverSpec& asked) {
      Widgets& w = WidgetsOf(f);
      const Box root = f.Popup().Size(200, 100).BelowBox(anchor, Align::kStart, 4);
      Node& n = f.At(root.GetI());
      n.Flags |= kFlagPopover;
      f.TextAt(root.GetI()).Aux = static_cast<int32_t>(w.popovers.size());
      w.popovers.push_back({.asked = asked, .Anchor = anchor.GetI(), .layer = 14});
      popoverSpecs.push_back(asked);
      // An ask is counted only when it differs from what the widgets already hold. Redrawing an
      // open popover therefore leaves asks as it was, which is what the once per opening test
      // measures.
      if (const popoverFocusAsk ask = PopoverFocusAskFor(asked); !w.PopoverAsked(ask)) {
        w.SetPopoverFocus(ask);
        ++asks;
      }
      return root;
    };
  }

  void Open() {
    page_ = NewPage({.View = [this](Ctx& ctx) { Declare(ctx); }});
    app::Config window;
    page_->Attach(window);
    OpenWindow(std::move(window));
    Redraw();
  }
  // A failed ASSERT leaves only the function it stands in. Tests that go through Open check
  // HasFatalFailure afterwards, so they do not go on with a window that was never drawn.
  void Redraw() { ASSERT_TRUE(window_->CallRedraw()); }

  // This is the page's view and runs on each pass. It reads the fixture's flags afresh, so a test
  // changes a flag and then calls Redraw to see the effect.
  void Declare(Ctx& ctx) {
    Box anchor;
    Column(ctx).Children([&] { anchor = Button(ctx, "Anchor").Size(100, 30); });
    const std::function<void()> body = [&] {
      ctx.f->Text("Delete this entry?");
      if (bodyButton) bodyID = ctx.f->At(Button(ctx, "Inside").Size(60, 20).GetI()).ID;
    };
    const std::function<void()> footer = [&] {
      // Node indexes belong to a single pass, so the list starts over each time. The three buttons
      // cover the width cases: automatic without a minimum, automatic with a minimum of 10, and
      // fixed at 30.
      footerAt.clear();
      footerAt.push_back(Button(ctx, "Cancel").GetI());
      footerAt.push_back(Button(ctx, "Narrow").MinWidth(10).GetI());
      footerAt.push_back(Button(ctx, "Fixed").Width(30).GetI());
    };
    if (Modal(ctx, &modalOpen, title, "", 300, 200, false, {}, body,
              withFooter ? footer : std::function<void()>{})) {
      ++dismissed;
    }
    PopoverSpec asked;
    asked.NoDismiss = noDismiss;
    popoverAnswer = Popover(
        ctx, anchor, &popoverOpen, [&] { ctx.f->Text("tip"); }, asked);
    if (popoverAnswer) ++dismissed;
  }

  // Valid only while a modal is declared, since it takes the first entry unchecked. Call it again
  // after a Redraw, as the dialog is declared anew by each pass.
  const DialogDecl& Dialog() { return WidgetsOf(*page_->Holder().Frame).dialogs[0]; }
  void Click(gfx::Point p) {
    for (const PointerEventKind kind :
         {PointerEventKind::kMove, PointerEventKind::kDown, PointerEventKind::kUp}) {
      SendPointer(*window_, kind, p);
    }
  }
  // Gives an empty rectangle when no node has the ID. Callers should check the width before
  // clicking, or the click would land at the origin.
  gfx::Rect RectOf(gfx::ID id) {
    const Frame& f = *page_->Holder().Frame;
    for (const Node& n : f.Nodes) {
      if (n.ID == id) return n.Rect;
    }
    return {};
  }

  std::unique_ptr<Page> page_;
  // Modal and Popover get pointers to the two open flags, so a dismissal clears them here without
  // help from Declare.
  bool modalOpen = false, popoverOpen = false, noDismiss = false, bodyButton = false;
  bool withFooter = true;
  bool popoverAnswer = false;
  std::string title = "Delete";
  gfx::ID bodyID;
  std::vector<int32_t> footerAt;
  // Grows by one entry for each pass that frames a popover, so back() is the latest one.
  std::vector<PopoverSpec> popoverSpecs;
  // The dismissed counter is shared by the modal and the popover. Tests compare it with an earlier
  // value.
  int asks = 0, dismissed = 0;
};

// The three steps add candidates in rising order of preference: with nothing else the close button
// gets the focus, then the footer's first button, and last the button in the body, which wins over
// both.
TEST_F(OverlayTest, ADialogFocusesItsFirstControlElseItsCloseButton) {
  InstallDialogFramer();
  modalOpen = true;
  withFooter = false;
  Open();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Dialog().asked.InitialFocusID, Dialog().asked.CloseID);
  EXPECT_FALSE(Dialog().asked.CloseID.IsZero());
  EXPECT_NE(Dialog().asked.DismissID, Dialog().asked.CloseID);

  withFooter = true;
  Redraw();
  EXPECT_EQ(Dialog().asked.InitialFocusID, page_->Holder().Frame->At(footerAt[0]).ID);

  bodyButton = true;
  Redraw();
  EXPECT_FALSE(bodyID.IsZero());
  EXPECT_EQ(Dialog().asked.InitialFocusID, bodyID);

  // Footer buttons: an automatic width without a minimum gets 64.
  const Frame& f = *page_->Holder().Frame;
  EXPECT_EQ(f.FlexOf(f.Nodes[static_cast<size_t>(footerAt[0])]).MinS[0], minFooterButtons);
  EXPECT_EQ(f.FlexOf(f.Nodes[static_cast<size_t>(footerAt[1])]).MinS[0], 10);
  EXPECT_EQ(f.FlexOf(f.Nodes[static_cast<size_t>(footerAt[2])]).MinS[0], 0);
  EXPECT_EQ(f.Nodes[static_cast<size_t>(footerAt[0])].Rect.Width, 64);
  EXPECT_EQ(f.RareOf(f.Nodes[static_cast<size_t>(Dialog().footer)]).focusGroup, 4);

  // The footer's buttons are named apart from the body's.
  EXPECT_NE(f.Nodes[static_cast<size_t>(footerAt[0])].ID, bodyID);
}

// The window opens with the modal closed, and each turn of the loop opens it again, because the
// turn before cleared the flag.
TEST_F(OverlayTest, CloseAndDismissClicksClearTheFlag) {
  InstallDialogFramer();
  Open();
  ASSERT_FALSE(HasFatalFailure());
  for (const bool close : {true, false}) {
    SCOPED_TRACE(close ? "close" : "dismiss");
    modalOpen = true;
    Redraw();
    const gfx::Rect r = RectOf(close ? Dialog().asked.CloseID : Dialog().asked.DismissID);
    ASSERT_GT(r.Width, 0);
    const int before = dismissed;
    // The counter changes only inside Declare, so the expectations below also require that the
    // click has run another pass by the time Click returns.
    Click({r.X + r.Width / 2, r.Y + r.Height / 2});
    EXPECT_FALSE(modalOpen);
    EXPECT_EQ(dismissed, before + 1);
  }
  title.clear();
  modalOpen = true;
  EXPECT_DEATH(Redraw(), "ui: Modal needs a title");
}

// The steps of Open are repeated here so that only OpenWindow stands in the death check. Opening
// the window already runs the view, and the open modal stops it there.
TEST_F(OverlayTest, AModalWithoutAFramerStops) {
  modalOpen = true;
  page_ = NewPage({.View = [this](Ctx& ctx) { Declare(ctx); }});
  app::Config window;
  page_->Attach(window);
  EXPECT_DEATH(OpenWindow(std::move(window)), "ui: a Box is used after its paint");
}

TEST_F(OverlayTest, PopoversDismissAndAskTheirFocusOncePerOpening) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  // Without a framer a popover declares nothing.
  popoverOpen = true;
  Redraw();
  EXPECT_TRUE(page_->Holder().Frame->Floats.empty());
  EXPECT_FALSE(popoverAnswer);

  // The popover was already open before the framer was installed. The next pass is the first to
  // frame it, so exactly one spec is recorded.
  InstallPopoverFramer();
  Redraw();
  ASSERT_EQ(popoverSpecs.size(), 1u);
  EXPECT_FALSE(popoverSpecs[0].Scope.IsZero());
  EXPECT_FALSE(popoverSpecs[0].DismissID.IsZero());
  EXPECT_EQ(asks, 1);
  Redraw();
  EXPECT_EQ(asks, 1);

  // A click on its dismiss target closes it; reopened it asks again.
  gfx::Canvas& c = *canvas_;
  c.BeginEventPass(popoverSpecs.back().DismissID, {});
  Redraw();
  c.EndEventPass();
  EXPECT_FALSE(popoverOpen);
  // This pass runs with the popover closed and separates the two openings. The following pass then
  // counts as a new opening and raises asks from 1 to 2.
  Redraw();
  popoverOpen = true;
  Redraw();
  EXPECT_EQ(asks, 2);

  // NoDismiss leaves it without a dismiss target: no click closes it.
  noDismiss = true;
  Redraw();
  EXPECT_TRUE(popoverSpecs.back().DismissID.IsZero());
  // There is no dismiss target to aim at, so the event goes to the popover's scope instead, and
  // the flag has to stay set.
  c.BeginEventPass(popoverSpecs.back().Scope, {});
  Redraw();
  c.EndEventPass();
  EXPECT_TRUE(popoverOpen);
}

}  // namespace
}  // namespace nodra::base

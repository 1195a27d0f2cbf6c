// New passes that take subtrees declared and laid out as in the last pass
// again from the canvas's slots (Frame::preparePainted, paintSubtree),
// driven through a headless window: every case compares two passes that
// may take subtrees again with the same pass painted in full, so a subtree
// wrongly taken again shows as a difference.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nodra/app/window_testutil.h"
#include "nodra/base/box.h"
#include "nodra/base/input_testutil.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/base/paint_testing.h"
#include "nodra/base/repeat_testutil.h"

namespace nodra::base {
namespace {

using gfx::PointerEventKind;

constexpr gfx::Color kRestFill{0.5f, 0.5f, 0.5f, 1}, kHoverFill{0, 1, 0, 1}, kOtherFill{1, 0.5f, 0, 1};
constexpr gfx::Color kFollowColour{0, 0, 1, 1};

constexpr gfx::PathCommand kSquare[] = {{gfx::PathCommandKind::kMove, {0, 0}, {}, {}},
                                        {gfx::PathCommandKind::kLine, {16, 0}, {}, {}},
                                        {gfx::PathCommandKind::kLine, {16, 16}, {}, {}},
                                        {gfx::PathCommandKind::kLine, {0, 16}, {}, {}},
                                        {gfx::PathCommandKind::kClose, {}, {}, {}}};
constexpr gfx::PathCommand kWedge[] = {{gfx::PathCommandKind::kMove, {0, 0}, {}, {}},
                                       {gfx::PathCommandKind::kLine, {16, 8}, {}, {}},
                                       {gfx::PathCommandKind::kLine, {0, 16}, {}, {}},
                                       {gfx::PathCommandKind::kClose, {}, {}, {}}};

gfx::Bitmap Square(uint64_t id) {
  gfx::Bitmap b;
  b.Pix = std::make_shared<const std::vector<uint8_t>>(4 * 4 * 4, uint8_t{200});
  b.Width = b.Height = 4;
  b.Stride = 16;
  b.ID = id;
  return b;
}

// Rows of a label and a button (and an image in one row) in a column inside
// a scroll area; the button's painter fills it by its hover state.
class PassRepeatTest : public app::HeadlessWindowTest {
 protected:
  PassRepeatTest() {
    SetControlMeasurer(Kind::kButton, [](Frame&, Node&) {});
    SetControlPainter(Kind::kButton, fillByHover(kRestFill));
  }
  ~PassRepeatTest() override {
    Close();
    ResetControlSlots();
  }

  static ControlPainter fillByHover(gfx::Color idle) {
    return [idle](Frame& f, Node& n, gfx::Rect r) {
      const gfx::State s = f.Canvas()->StateOf(n.ID);
      f.Canvas()->Fill(r, s.Hovered ? kHoverFill : idle);
      f.Canvas()->LabelAligned(f.TextOf(n).Label, {.Size = 12, .Color = f.TextOf(n).Color},
                               gfx::Alignment::kCenter, r);
    };
  }

  void Open() {
    page_ = NewPage({.View = [this](Ctx& ctx) { Declare(ctx); },
                     .Appearance = [this] {
                       return dark ? window::Appearance::kDark : window::Appearance::kLight;
                     }});
    app::Config window;
    page_->Attach(window);
    OpenWindow(std::move(window));
    ManualCanvasClock();
    ASSERT_TRUE(window_->CallRedraw());
  }

  void Declare(Ctx& ctx) {
    at.clear();
    if (std::exchange(retryOnce, false)) ctx.page->RequestRetry();
    const Box area = Scroll(ctx).Size(300, 110);
    ctx.f->Extra(area.GetI()).scrollState = &scroll;
    area.Children([&] {
      const Box column = Column(ctx).Gap(gap);
      if (disabled) ctx.f->At(column.GetI()).Flags |= kFlagDisabled;
      column.Children([&] {
        for (size_t r = 0; r < rows.size(); ++r) {
          const Box row = Row(ctx.KeyInt(static_cast<int64_t>(r))).Gap(4);
          if (shaded) row.Shadow(shadow);
          row.Children([&] {
            const Box text = ctx.f->Text(r == 3 && !third.empty() ? third : rows[r]);
            if (shaded) text.MaxWidth(280);
            if (r == colouredRow) text.Color(colour);
            const std::string name = "b" + rows[r];
            const Box b = Button(ctx, name).Size(60, 20);
            if (name == tipped) b.Tooltip(tip);
            at[name] = b.GetI();
            if (r == followRow) ctx.f->Text("f").Hover(Look{}.Color(kFollowColour)).Follow(b);
            if (r == imageRow) ctx.f->Image(bitmap).Size(16, 16);
            if (r == iconRow) ctx.f->Icon(icon);
          });
        }
      });
    });
  }

  gfx::Point Centre(const std::string& name) {
    const gfx::Rect r = F().At(at.at(name)).Rect;
    return {r.X + r.Width / 2, r.Y + r.Height / 2};
  }
  Frame& F() { return *page_->Holder().Frame; }
  void Pass() { ASSERT_TRUE(window_->CallRedraw()); }

  // Two passes that may take subtrees again (the second from stamps of the
  // first), then the same pass painted in full: all three must record the
  // same. Answers the subtrees the first pass took again.
  uint32_t PassAgainstFull() {
    const uint64_t replays = page_->Kept().reused;
    Pass();
    const uint32_t repeated = F().repeated - F().repeatedAlone;  // rows and columns
    const recordedFrame first = RecordFrame(*canvas_);
    Pass();
    const recordedFrame second = RecordFrame(*canvas_);
    F().repeatOff = true;
    Pass();
    F().repeatOff = false;
    EXPECT_EQ(F().repeated, 0u);
    EXPECT_EQ(page_->Kept().reused, replays) << "passes, not replays";
    const recordedFrame want = RecordFrame(*canvas_);
    ExpectSameFrame(first, want);
    ExpectSameFrame(second, want);
    return repeated;
  }
  gfx::Color FillOf(const std::string& name) {
    const gfx::Rect r = F().At(at.at(name)).Rect;
    for (const gfx::Rectangle& rect : canvas_->Rectangles()) {
      if (rect.Bounds == r) return rect.Color;
    }
    return {};
  }
  const gfx::Hit* HitOf(const std::string& name) {
    const gfx::ID id = F().At(at.at(name)).ID;
    for (const gfx::Hit& h : canvas_->Hits()) {
      if (h.ID == id) return &h;
    }
    return nullptr;
  }

  std::unique_ptr<Page> page_;
  std::vector<std::string> rows{"0", "1", "2", "3", "4", "5"};
  size_t colouredRow = 99, imageRow = 4, iconRow = 99, followRow = 99;
  gfx::Icon icon{16, 0, 0, {}, {}, kSquare, {}};
  gfx::Color colour{0, 0, 0, 1};
  gfx::Bitmap bitmap = Square(1);
  std::string tipped = "b1", tip = "tip", third;
  bool disabled = false, dark = false, shaded = false;
  bool retryOnce = false;  // the next pass asks for a retry
  gfx::ShadowLevel shadow = gfx::ShadowLevel::kLevel1;
  float gap = 0;
  ScrollState scroll;
  std::map<std::string, int32_t> at;
};

TEST_F(PassRepeatTest, AnUnchangedPageIsTakenAgainWhole) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  Pass();
  // The column of rows is taken again in one piece, pass after pass.
  EXPECT_EQ(PassAgainstFull(), 1u);
  EXPECT_EQ(PassAgainstFull(), 1u);
  // A row without its image: the rows before it are taken again; the one
  // after it follows fewer records and is painted again too, once.
  imageRow = 99;
  EXPECT_EQ(PassAgainstFull(), 4u);
  EXPECT_EQ(PassAgainstFull(), 1u);
}

// A retry pass paints on the rewound canvas as the first run of its pass
// would have (the state reads of its buttons, its icon runs, its order
// numbers): the pass after it takes the column again in one piece, as after
// a pass run once.
TEST_F(PassRepeatTest, APassAfterARetryIsTakenAgainWhole) {
  iconRow = 2;
  Open();
  ASSERT_FALSE(HasFatalFailure());
  Pass();
  EXPECT_EQ(PassAgainstFull(), 1u);
  retryOnce = true;
  Pass();
  EXPECT_FALSE(retryOnce) << "the retry was asked for";
  EXPECT_EQ(PassAgainstFull(), 1u);
}

// A control whose row changed is taken again on its own while it stays as
// it was.
TEST_F(PassRepeatTest, AnUnchangedButtonInAChangedRowIsTakenAgain) {
  colouredRow = 2;
  Open();
  ASSERT_FALSE(HasFatalFailure());
  Pass();
  Pass();
  // Row 2's text in another colour: the row is painted, its button (laid
  // out where it was) taken again on its own.
  for (const gfx::Color c : {gfx::Color{0.25f, 0.5f, 0.75f, 1}, gfx::Color{0.5f, 0.25f, 0, 1}}) {
    colour = c;
    EXPECT_EQ(PassAgainstFull(), 5u);
    Pass();  // unchanged: the row taken whole, the button's own stamps with it
    colour = {0, 0, 0, 1};
    Pass();
    EXPECT_EQ(F().repeatedAlone, 1u);
  }
}

// A shadowed row and a text with a maximum width have side records:
// compared byte for byte with the last pass's, they are taken again until
// they change.
TEST_F(PassRepeatTest, RowsWithSideRecordsAreTakenAgainUntilTheirRecordsChange) {
  shaded = true;
  Open();
  ASSERT_FALSE(HasFatalFailure());
  Pass();
  EXPECT_EQ(PassAgainstFull(), 1u);
  const size_t shadows = canvas_->Shadows().size();
  ASSERT_GT(shadows, 0u);
  // Another shadow, the same layout: every row painted again.
  shadow = gfx::ShadowLevel::kLevel3;
  EXPECT_EQ(PassAgainstFull(), 0u);
  EXPECT_NE(canvas_->Shadows().size(), shadows);
  EXPECT_EQ(PassAgainstFull(), 1u);
}

// A text whose look follows its row's button reads the button's state,
// not the pointer's: its row is taken again while the button's state stays,
// and painted again, in the followed look, when it changes.
TEST_F(PassRepeatTest, AFollowerIsTakenAgainUntilWhatItFollowsChanges) {
  followRow = 2;
  Open();
  ASSERT_FALSE(HasFatalFailure());
  Pass();
  EXPECT_EQ(PassAgainstFull(), 1u);
  SendPointer(*window_, PointerEventKind::kMove, Centre("b2"));
  EXPECT_EQ(PassAgainstFull(), 5u);
  EXPECT_TRUE(ShowsText(*canvas_, "f", &kFollowColour));
  SendPointer(*window_, PointerEventKind::kMove, Centre("b3"));
  EXPECT_EQ(PassAgainstFull(), 4u);
  EXPECT_FALSE(ShowsText(*canvas_, "f", &kFollowColour));
  EXPECT_TRUE(ShowsText(*canvas_, "f"));
}

// Between passes the page changes what it declares, or what the painting
// of an unchanged declaration depends on; the next passes must show it,
// and take again only the rows the change leaves as they were.
TEST_F(PassRepeatTest, ChangesAreNeverTakenFromTheLastPass) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* name;
    std::function<void()> change;
    int repeated;  // subtrees taken again by the first pass after it; -1 any
    std::function<void()> check;
  };
  const Case cases[] = {
      {"a text", [&] { third = "three"; }, 5,
       [&] { EXPECT_TRUE(ShowsText(*canvas_, "three")); }},
      {"a colour",
       [&] {
         colouredRow = 2;
         colour = {0.25f, 0.5f, 0.75f, 1};
       },
       5,
       [&] { EXPECT_TRUE(ShowsText(*canvas_, rows[2], &colour)); }},
      {"an image's bitmap", [&] { bitmap = Square(2); }, 5,
       [&] {
         ASSERT_EQ(canvas_->Images().size(), 1u);
         EXPECT_EQ(canvas_->Images()[0].Bitmap.ID, 2u);
       }},
      // An icon row (a square: two triangles), then another icon (a wedge:
      // one) in its place.
      {"an icon", [&] { iconRow = 1; }, -1,
       [&] { EXPECT_EQ(canvas_->TriangleRecords().size(), 2u); }},
      {"another icon", [&] { icon.Commands = kWedge; }, -1,
       [&] { EXPECT_EQ(canvas_->TriangleRecords().size(), 1u); }},
      {"no icon", [&] { iconRow = 99; }, -1, [] {}},
      {"a tooltip's text", [&] { tip = "another tip"; }, 5,
       [&] { EXPECT_EQ(HitOf("b1")->Hint, "another tip"); }},
      {"the tooltip on another element", [&] { tipped = "b2"; }, 4,
       [&] {
         EXPECT_EQ(HitOf("b1")->Hint, "");
         EXPECT_EQ(HitOf("b2")->Hint, "another tip");
       }},
      // Declared as before inside an element that is now disabled: its
      // regions are disabled.
      {"a disabled ancestor", [&] { disabled = true; }, 0,
       [&] { EXPECT_TRUE(HitOf("b0")->Disabled); }},
      {"an enabled ancestor", [&] { disabled = false; }, 0,
       [&] { EXPECT_FALSE(HitOf("b0")->Disabled); }},
      {"the theme",
       [&] {
         dark = true;
         page_->MarkThemeStale();
       },
       0, [] {}},
      {"the painter", [&] { SetControlPainter(Kind::kButton, fillByHover(kOtherFill)); }, 0,
       [&] { EXPECT_EQ(FillOf("b0"), kOtherFill); }},
      {"the pointer onto a row", [&] { SendPointer(*window_, PointerEventKind::kMove, Centre("b3")); },
       5, [&] { EXPECT_EQ(FillOf("b3"), kHoverFill); }},
      {"the pointer onto another row",
       [&] { SendPointer(*window_, PointerEventKind::kMove, Centre("b4")); }, 4,
       [&] {
         EXPECT_EQ(FillOf("b3"), kOtherFill);
         EXPECT_EQ(FillOf("b4"), kHoverFill);
       }},
      // The last row links to the next (or to none) now.
      {"a row more at the end", [&] { rows.push_back("6"); }, 5, [] {}},
      {"a row fewer at the end", [&] { rows.pop_back(); }, 5, [] {}},
      // Every row moves down: the lists no longer stand where they stood.
      {"a row more at the top", [&] { rows.insert(rows.begin(), "new"); }, 0,
       [&] { EXPECT_NE(HitOf("bnew"), nullptr); }},
      {"a resize", [&] { ASSERT_TRUE(window_->CallResize({.Width = 320, .Height = 240})); }, -1,
       [] {}},
      // Declared as before, laid out elsewhere: the rows below the first
      // (the scroll area's content grows, and the window paints a second
      // pass, which takes the moved rows from the first).
      {"the rows apart", [&] { gap = 4; }, -1,
       // b1 is on the third row: 2 x (21 + 4).
       [&] { EXPECT_EQ(F().At(at.at("b1")).Rect.Y, 50); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pass();
    Pass();  // stamps from a pass painted as the last one
    c.change();
    const uint32_t repeated = PassAgainstFull();
    if (c.repeated >= 0) {
      EXPECT_EQ(repeated, static_cast<uint32_t>(c.repeated));
    }
    c.check();
  }
}

}  // namespace
}  // namespace nodra::base

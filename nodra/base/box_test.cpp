#include "nodra/base/box.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"

namespace nodra::base {
namespace {

const gfx::ID kGo = gfx::Scope{9}.At(1);

class BoxTest : public ::testing::Test {
 protected:
  Frame& Begin() { return *view_.Begin(&canvas_, 0, 0, 400, 300, gfx::LightTheme()); }
  // Clicks id as the window painter does: one event pass around the query.
  template <class F>
  auto InEventPass(gfx::ID id, int64_t clicks, F&& ask) {
    canvas_.BeginEventPass(id, gfx::ClickInfo{gfx::Modifiers::kShift, clicks});
    auto answer = ask();
    canvas_.EndEventPass();
    return answer;
  }

  gfx::Canvas canvas_;
  View view_;
};

TEST_F(BoxTest, ClickQueries) {
  struct Case {
    int64_t clicks;
    bool doubled;
  };
  for (const Case c : {Case{1, false}, Case{2, true}, Case{3, false}, Case{4, true}}) {
    SCOPED_TRACE(c.clicks);
    Frame& f = Begin();
    const Box b = f.Button(kGo, "Go");
    EXPECT_TRUE(InEventPass(kGo, c.clicks, [&] { return b.Clicked(); }));
    EXPECT_EQ(InEventPass(kGo, c.clicks, [&] { return b.DoubleClicked(); }), c.doubled);
    const auto [modifiers, clicks, ok] = InEventPass(kGo, c.clicks, [&] { return b.clickInfo(); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(modifiers, gfx::Modifiers::kShift);
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_FALSE(InEventPass(gfx::Scope{9}.At(2), c.clicks, [&] { return b.Clicked(); }));
  }
}

TEST_F(BoxTest, ClickedIsFalseForDisabledLoadingAndOutsideThePass) {
  Frame& f = Begin();
  Box inner;
  const Box row = f.Row().Children([&] { inner = f.Button(kGo, "Go"); });
  f.At(row.GetI()).Flags |= kFlagDisabled;
  EXPECT_FALSE(InEventPass(kGo, 1, [&] { return inner.Clicked(); }));
  EXPECT_TRUE(InEventPass(kGo, 2, [&] { return inner.DoubleClicked(); }));  // no such test

  Frame& g = Begin();
  const Box loading = g.Button(kGo, "Go");
  g.TextAt(loading.GetI()).Loading = true;
  EXPECT_FALSE(InEventPass(kGo, 1, [&] { return loading.Clicked(); }));

  Frame& h = Begin();
  const Box plain = h.Button(kGo, "Go");
  canvas_.Reset();
  EXPECT_FALSE(plain.Clicked());
  EXPECT_TRUE(canvas_.ListensForClicks());
  // Without a canvas nothing is clicked and clickInfo skips the check.
  View bare;
  Frame* none = bare.Begin(nullptr, 0, 0, 10, 10, gfx::LightTheme());
  const Box alone = none->Button(kGo, "Go");
  EXPECT_FALSE(alone.Clicked());
  EXPECT_FALSE(std::get<2>(Box().clickInfo()));
}

TEST_F(BoxTest, Constructors) {
  Frame& f = Begin();
  EXPECT_EQ(f.TextAt(f.Paragraph("p", 0).GetI()).MaxLines, 2147483647);
  EXPECT_EQ(f.TextAt(f.Paragraph("p", -1).GetI()).MaxLines, 2147483647);
  EXPECT_EQ(f.TextAt(f.Paragraph("p", 3).GetI()).MaxLines, 3);
  EXPECT_TRUE(f.At(f.Paragraph("p", 3).GetI()).Flags & kFlagWrap);
  EXPECT_EQ(f.FlexAt(f.Grid(0).GetI()).GridMin, 1);
  EXPECT_EQ(f.FlexAt(f.Grid(40).GetI()).GridMin, 40);
  EXPECT_EQ(f.FlexAt(f.Scroll(-5).GetI()).Scroll, 0);
  EXPECT_EQ(f.FlexAt(f.Scroll(12).GetI()).Scroll, 12);

  const Dimension pixel{DimKind::kPixels, 1}, none{};
  Box across, down, flowing;
  const Box atRoot = f.Divider();
  f.Row().Children([&] { across = f.Divider(); });
  f.Column().Children([&] { down = f.Divider(); });
  const Box flow = f.Row();
  f.At(flow.GetI()).Dir = Direction::kFlow;
  flow.Children([&] { flowing = f.Divider(); });
  for (const auto& [box, x, y] :
       {std::tuple{atRoot, none, pixel}, std::tuple{across, pixel, none},
        std::tuple{down, none, pixel}, std::tuple{flowing, pixel, none}}) {
    EXPECT_EQ(f.At(box.GetI()).Size[0], x);
    EXPECT_EQ(f.At(box.GetI()).Size[1], y);
    EXPECT_EQ(f.TextAt(box.GetI()).Background, gfx::LightTheme().Border);
  }

  std::string caller = "a text that the caller changes after declaring it";
  const Box text = f.Text(caller);
  caller.assign(caller.size(), 'x');
  EXPECT_EQ(f.TextAt(text.GetI()).Text, "a text that the caller changes after declaring it");
  EXPECT_EQ(f.TextAt(text.GetI()).FontSize, gfx::LightTheme().Metrics.FontSizeM);
  EXPECT_EQ(f.FlexAt(text.GetI()).Shrink, 1);
  EXPECT_FALSE(f.At(text.GetI()).Flags & kFlagShrinkSet);

  const Box badge = f.Badge("new");
  EXPECT_EQ(f.TextAt(badge.GetI()).Label, "new");
  const gfx::Bitmap bitmap{nullptr, 2, 2, 8, 5, 1};
  const Box image = f.Image(bitmap);
  EXPECT_EQ(f.Images[static_cast<size_t>(f.TextAt(image.GetI()).Aux)].ID, 5u);
}

TEST_F(BoxTest, Setters) {
  Frame& f = Begin();
  const Box b = f.Row().Pad(4).PadX(9).Border(2, {1, 0, 0, 1}).Bold().Grow(1).Hit(kGo, "Go");
  const Node& n = f.At(b.GetI());
  EXPECT_EQ(f.FlexOf(n).Pad, (std::array<float, 4>{4, 9, 4, 9}));
  EXPECT_EQ(n.PadSet, kPadTop | kPadRight | kPadBottom | kPadLeft);
  EXPECT_EQ(f.Extra(b.GetI()).border, (gfx::Color{1, 0, 0, 1}));
  EXPECT_EQ(f.TextOf(n).Weight, 0.23f);
  for (const uint32_t flag : {kFlagPadSet, kFlagBorderSet, kFlagGrowSet, kFlagHit}) {
    EXPECT_TRUE(n.Flags & flag) << flag;
  }
  EXPECT_EQ(n.ID, kGo);
  EXPECT_EQ(f.At(f.Row().PadX(3).GetI()).PadSet, kPadRight | kPadLeft);

  gfx::HitOptions options;
  options.Hint = "press to go";
  options.Role = gfx::Role::kButton;
  const Box with = f.Column().HitWith(kGo, "Go", options);
  EXPECT_EQ(f.RichAt(with.GetI()).hit.Hint, "press to go");

  EXPECT_DEATH(f.Column().AutoFocus(), "ui: AutoFocus needs an element with an identity");
  b.AutoFocus();
  EXPECT_EQ(canvas_.FocusRequest(), kGo);
  f.memoDepth = 1;
  EXPECT_DEATH(b.AutoFocus(), "ui: AutoFocus in a Memo");
}

TEST_F(BoxTest, ChosenIndex) {
  Frame& f = Begin();
  Widgets& w = WidgetsOf(f);
  const int32_t i = f.Add(Kind::kSegmented);
  f.TextAt(i).Aux = static_cast<int32_t>(w.segmented.size());
  base::segmented& s = w.segmented.Next();
  s.options = {{gfx::Scope{4}.At(0), "a"}, {gfx::Scope{4}.At(1), "b"}, {{}, "none"}};
  const Box seg = f.Box(i);
  EXPECT_EQ(InEventPass(gfx::Scope{4}.At(1), 1, [&] { return seg.ChosenIndex(); }),
            (std::pair<int64_t, bool>{1, true}));
  EXPECT_EQ(InEventPass(gfx::Scope{4}.At(9), 1, [&] { return seg.ChosenIndex(); }),
            (std::pair<int64_t, bool>{0, false}));
  const Box button = f.Button(gfx::Scope{4}.At(1), "b");
  EXPECT_EQ(InEventPass(gfx::Scope{4}.At(1), 1, [&] { return button.ChosenIndex(); }),
            (std::pair<int64_t, bool>{0, false}));
}

TEST_F(BoxTest, AStaleAnchorDies) {
  Frame& f = Begin();
  const Box old = f.Row();
  f.End();
  Frame& g = Begin();
  const Box popup = g.Popup();
  EXPECT_DEATH(popup.BelowBox(old, Align::kStart, 4), "ui: a Box is used after its paint");
  const Box anchor = g.Row();
  popup.BelowBox(anchor, Align::kEnd, 4);
  EXPECT_EQ(g.FlexAt(popup.GetI()).AnchorRef, anchor.GetI() + 1);
  EXPECT_EQ(g.FlexAt(popup.GetI()).Place, placement::kBelow);
  EXPECT_EQ(g.FlexAt(popup.GetI()).PlaceAlign, Align::kEnd);
}

}  // namespace
}  // namespace nodra::base

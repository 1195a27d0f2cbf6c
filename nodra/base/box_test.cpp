#include "nodra/base/box.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/base/paint_testing.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/textengine.h"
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
    EXPECT_EQ(f.BackgroundOf(f.At(box.GetI())), gfx::LightTheme().Border);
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
  EXPECT_EQ(f.RareAt(b.GetI()).border, (gfx::Color{1, 0, 0, 1}));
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

// Hit's common case makes the node's text record and copies the label in
// place; the rest (a record already there, an empty or long label, a full
// arena block) takes the general path. Every one keeps the node's text and
// its own copy of the label.
TEST_F(BoxTest, HitKeepsTheLabelOnEveryPath) {
  Frame& f = Begin();
  std::string label;
  const struct {
    const char* name;
    std::string label;
    bool text;  // a text node (its record made before Hit)
  } cases[] = {
      {"short", "row", false},         {"sixteen bytes", std::string(16, 'a'), false},
      {"seventeen bytes", std::string(17, 'b'), false},
      {"empty", "", false},            {"on a text", "label", true},
      {"empty on a text", "", true},
  };
  for (const auto& c : cases) {
    label = c.label;
    const Box b = c.text ? f.Text("shown") : f.Row();
    b.Hit(kGo, label);
    label.assign(label.size(), 'x');  // the caller's buffer changes after Hit
    const Node& n = f.At(b.GetI());
    EXPECT_EQ(n.ID, kGo) << c.name;
    EXPECT_TRUE(n.Flags & kFlagHit) << c.name;
    EXPECT_EQ(f.TextOf(n).Label, c.label) << c.name;
    EXPECT_EQ(f.TextOf(n).Text, c.text ? "shown" : "") << c.name;
  }
  // Labels past the end of the arena's block move to the next one; every
  // node keeps its own.
  std::vector<std::pair<Box, std::string>> many;
  for (int i = 0; i < 2000; ++i) {
    many.emplace_back(f.Row(), "label " + std::to_string(i));
    many.back().first.Hit(gfx::Scope{9}.At(i + 2), many.back().second);
  }
  for (const auto& [b, text] : many) {
    ASSERT_EQ(f.TextOf(f.At(b.GetI())).Label, text);
    ASSERT_GT(f.At(b.GetI()).Txt, 0);
  }
  // A record the node has is kept, not replaced.
  const Box twice = f.Row().Hit(kGo, "first");
  const int32_t record = f.At(twice.GetI()).Txt;
  twice.Hit(kGo, "second");
  EXPECT_EQ(f.At(twice.GetI()).Txt, record);
  EXPECT_EQ(f.TextOf(f.At(twice.GetI())).Label, "second");
}

// Rows given Hit with one label share a text record until one of them
// writes to it: the writer gets a copy of its own, and the others keep
// the label and nothing else.
TEST_F(BoxTest, HitSharesALabelUntilWrittenTo) {
  Frame& f = Begin();
  const auto row = [&](std::string_view label) {
    return f.Row().Height(20).Hit(gfx::Scope{9}.At(static_cast<int64_t>(f.Nodes.size())), label)
        .GetI();
  };
  const auto txt = [&](int32_t i) { return f.At(i).Txt; };
  const auto text = [&](int32_t i) -> const nodeText& { return f.TextOf(f.At(i)); };
  const gfx::Color red{1, 0, 0, 1};

  const int32_t a = row("row"), b = row("row"), c = row("row");
  EXPECT_EQ(txt(a), txt(b));
  EXPECT_EQ(txt(b), txt(c));
  // A later holder writes: its own copy, the label kept.
  f.TextAt(b).Color = red;
  EXPECT_NE(txt(b), txt(a));
  EXPECT_EQ(text(b).Label, "row");
  EXPECT_EQ(text(b).Color, red);
  EXPECT_EQ(text(a).Color, gfx::Color{});
  EXPECT_EQ(text(c).Color, gfx::Color{});
  // The first holder writes: the others keep the record as it was, and
  // the last one left writes to it in place.
  f.TextAt(a).Label = f.Intern("own");
  EXPECT_EQ(text(a).Label, "own");
  EXPECT_EQ(text(c).Label, "row");
  const int32_t left = txt(c);
  f.TextAt(c).Radius = 3;
  EXPECT_EQ(txt(c), left);
  EXPECT_EQ(text(a).Radius, 0);
  EXPECT_EQ(text(b).Radius, 0);
  // Hit again on a holder with another label: its own label alone.
  f.Box(c).Hit(kGo, "again");
  EXPECT_EQ(text(c).Label, "again");
  const int32_t d = row("row");
  EXPECT_EQ(text(d).Label, "row");

  // A record written to before a second Hit is not shared.
  const int32_t e = row("x");
  f.TextAt(e).Color = red;
  const int32_t g = row("x");
  EXPECT_NE(txt(g), txt(e));
  EXPECT_EQ(text(g).Color, gfx::Color{});
  EXPECT_EQ(text(g).Label, "x");
  // Another label takes a record of its own, and the one after it its
  // own again.
  const int32_t h = row("other"), k = row("x");
  EXPECT_NE(txt(h), txt(g));
  EXPECT_EQ(text(h).Label, "other");
  EXPECT_EQ(text(k).Label, "x");
  EXPECT_EQ(text(g).Label, "x");

  // Labels of one length that differ in one byte, wherever it lies, are
  // not taken for each other; an equal one is.
  for (size_t size = 1; size <= 16; ++size) {
    for (size_t at = 0; at < size; ++at) {
      const std::string same(size, 'a');
      std::string other = same;
      other[at] = 'b';
      const int32_t first = row(same), second = row(other), third = row(other);
      ASSERT_NE(txt(first), txt(second)) << size << " " << at;
      ASSERT_EQ(txt(second), txt(third)) << size << " " << at;
      ASSERT_EQ(text(first).Label, same);
      ASSERT_EQ(text(second).Label, other);
    }
  }
}

TEST_F(BoxTest, ChosenIndex) {
  Frame& f = Begin();
  Widgets& w = WidgetsOf(f);
  const int32_t i = f.Add(Kind::kSegmented);
  f.TextAt(i).Aux = static_cast<int32_t>(w.segmented.size());
  base::segmented& s = w.segmented.Next();
  s.start = static_cast<int32_t>(w.choices.size());
  s.count = 3;
  for (const SegmentOption& o :
       {SegmentOption{gfx::Scope{4}.At(0), "a"}, SegmentOption{gfx::Scope{4}.At(1), "b"},
        SegmentOption{{}, "none"}})
    w.choices.push_back(o);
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

// Every byte is 10 wide, so a label's width is ten times its length.
class TenPerByte final : public gfx::TextEngine {
 public:
  float Width(std::string_view text, float, float) override { return 10.0f * text.size(); }
  float Caret(std::string_view, float, float, int64_t index) override { return 10.0f * index; }
  int64_t OffsetAt(std::string_view, float, float, float x) override {
    return static_cast<int64_t>(x / 10);
  }
  std::vector<gfx::TextSpan>& Selection(std::vector<gfx::TextSpan>& buffer, std::string_view, float,
                                        float, int64_t, int64_t) override {
    return buffer;
  }
};

TEST_F(BoxTest, ChoiceNamesItsOptionsAndKeepsEachListApart) {
  const gfx::Scope a{21}, b{22};
  for (const int64_t chosen : {-1, 3}) {
    SCOPED_TRACE(chosen);
    Frame& f = Begin();
    const Box c = f.Choice(a, {"x", "y", "z"}, chosen);
    const Widgets& w = WidgetsOf(f);
    EXPECT_TRUE(w.segmented[static_cast<size_t>(f.TextOf(f.At(c.GetI())).Aux)].selected.IsZero());
  }
  Frame& f = Begin();
  const Box first = f.Choice(a, {"one", "two", "three"}, 1);
  const std::vector<std::string> labels{"p", "q"};
  const Box second = f.Choice(b, labels, 0);
  const Widgets& w = WidgetsOf(f);
  const auto one = w.Options(w.segmented[static_cast<size_t>(f.TextOf(f.At(first.GetI())).Aux)]);
  const auto two = w.Options(w.segmented[static_cast<size_t>(f.TextOf(f.At(second.GetI())).Aux)]);
  ASSERT_EQ(one.size(), 3u);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(one[2].Label, "three");
  EXPECT_EQ(one[2].ID, a.At(2));
  EXPECT_EQ(two[0].ID, b.At(0));
  EXPECT_EQ(two[1].Label, "q");
  EXPECT_EQ(w.segmented[static_cast<size_t>(f.TextOf(f.At(first.GetI())).Aux)].selected, a.At(1));
  EXPECT_EQ(InEventPass(a.At(2), 1, [&] { return first.ChosenIndex(); }),
            (std::pair<int64_t, bool>{2, true}));
  EXPECT_EQ(InEventPass(a.At(2), 1, [&] { return second.ChosenIndex(); }),
            (std::pair<int64_t, bool>{0, false}));

  // A segmented control keeps its own copy of the caller's options.
  std::vector<SegmentOption> options{{b.At(0), "left"}, {b.At(1), "right"}};
  const Box seg = f.Segmented(options, b.At(1));
  options[0].Label = "changed";
  options.clear();
  const auto kept = w.Options(w.segmented[static_cast<size_t>(f.TextOf(f.At(seg.GetI())).Aux)]);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].Label, "left");
  EXPECT_EQ(InEventPass(b.At(1), 1, [&] { return seg.Chosen(); }),
            (std::pair<gfx::ID, bool>{b.At(1), true}));
}

TEST_F(BoxTest, TabAndSegmentKeys) {
  const gfx::Scope s{30};
  const std::vector<TabOption> three{{s.At(0), "a"}, {s.At(1), "b", true}, {s.At(2), "c"}};
  const std::vector<TabOption> none{{s.At(0), "a", true}, {{}, "b"}, {s.At(2), "c", true}};
  const gfx::ID gone = s.At(9);
  struct Case {
    const char* name;
    const std::vector<TabOption>* options;
    gfx::ID current;
    bool vertical;
    uint8_t direction;
    gfx::Key key;
    gfx::ID want;
    bool handled;
  };
  const Case cases[] = {
      {"right skips the disabled middle", &three, s.At(0), false, 1, gfx::Key::kRight, s.At(2),
       true},
      {"right wraps from the last", &three, s.At(2), false, 1, gfx::Key::kRight, s.At(0), true},
      {"left wraps from the first", &three, s.At(0), false, 1, gfx::Key::kLeft, s.At(2), true},
      {"left moves forward right to left", &three, s.At(0), false, 2, gfx::Key::kLeft, s.At(2),
       true},
      {"up in a horizontal strip", &three, s.At(0), false, 1, gfx::Key::kUp, s.At(0), false},
      {"right in a vertical strip", &three, s.At(0), true, 1, gfx::Key::kRight, s.At(0), false},
      {"down in a vertical strip", &three, s.At(0), true, 1, gfx::Key::kDown, s.At(2), true},
      {"other keys", &three, s.At(0), false, 1, gfx::Key::kEnter, s.At(0), false},
      {"end", &three, s.At(0), false, 1, gfx::Key::kEnd, s.At(2), true},
      {"home with every option unusable", &none, s.At(1), false, 1, gfx::Key::kHome, s.At(1), true},
      {"a step with every option unusable", &none, s.At(0), false, 1, gfx::Key::kRight, s.At(0),
       true},
      {"forward from a vanished option", &three, gone, false, 1, gfx::Key::kRight, s.At(0), true},
      {"back from a vanished option", &three, gone, false, 1, gfx::Key::kLeft, s.At(2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TabsKeyDown(c.current, *c.options, c.vertical, c.direction, c.key),
              (std::pair<gfx::ID, bool>{c.want, c.handled}));
  }
  EXPECT_EQ(nextEnabledTab(s.At(0), {}, 1), s.At(0));

  const std::vector<SegmentOption> segments{{s.At(0), "a"}, {s.At(1), "b", true}, {s.At(2), "c"}};
  EXPECT_EQ(SegmentedControlKeyDown(s.At(0), segments, 1, gfx::Key::kRight),
            (std::pair<gfx::ID, bool>{s.At(2), true}));
  EXPECT_EQ(SegmentedControlKeyDown(s.At(0), segments, 1, gfx::Key::kDown),
            (std::pair<gfx::ID, bool>{s.At(0), false}));
  EXPECT_EQ(SegmentedControlKeyDown(s.At(2), segments, 1, gfx::Key::kHome),
            (std::pair<gfx::ID, bool>{s.At(0), true}));
}

TEST_F(BoxTest, TabStripSize) {
  canvas_.SetTextEngine(std::make_shared<TenPerByte>());
  struct Case {
    bool line, vertical;
    float width, height;
  };
  // Labels 40 and 60 wide at the default padding of 3.
  for (const Case c : {Case{false, false, 162, 36}, Case{true, false, 166, 41},
                       Case{false, true, 84, 66}, Case{true, true, 90, 70}}) {
    SCOPED_TRACE(testing::Message() << c.line << c.vertical);
    Frame& f = Begin();
    const int32_t i = f.Add(Kind::kTabs);
    Widgets& w = WidgetsOf(f);
    f.TextAt(i).Aux = static_cast<int32_t>(w.tabs.size());
    TabsDecl& d = w.tabs.Next();
    d = {};
    d.labels = {"abcd", "abcdef"};
    d.line = c.line;
    d.vertical = c.vertical;
    f.MeasureWidget(&f.At(i));
    EXPECT_EQ(f.WorkOf(i).Pref, (std::array<float, 2>{c.width, c.height}));
  }
}

TEST_F(BoxTest, SliderSettlesOncePerPass) {
  SliderState state{.Value = 10, .min = 0, .max = 10, .step = 3};
  EXPECT_EQ(state.fit(10), 9);
  EXPECT_EQ(state.fit(11), 9);
  EXPECT_EQ(state.fit(-5), 0);
  EXPECT_EQ((SliderState{.min = 4, .max = 4}).fit(7), 4);

  Frame& f = Begin();
  const int32_t i = f.Add(Kind::kSlider);
  Widgets& w = WidgetsOf(f);
  f.TextAt(i).Aux = static_cast<int32_t>(w.sliders.size());
  w.sliders.push_back({.state = &state});
  state.moved = true;
  const Box b = f.Box(i);
  EXPECT_TRUE(b.Changed());
  EXPECT_EQ(state.Value, 9);
  EXPECT_FALSE(state.moved);
  state.moved = true;  // a move after the settle waits for the next pass
  EXPECT_TRUE(b.Changed());
  EXPECT_TRUE(state.moved);
}

TEST_F(BoxTest, TableCells) {
  struct Case {
    const char* name;
    std::vector<float> widths;
    std::vector<float> want;
  };
  const Case cases[] = {
      {"nothing left for the third", {100, 0, 50}, {100, 100}},
      {"the last takes what is left", {50, 500}, {50, 150}},
      {"widths cut to what is left", {150, 80, 20}, {150, 50}},
      {"no columns", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<style::TableColumn> columns;
    for (const float width : c.widths) columns.push_back({width});
    std::vector<gfx::Rect> cells;
    TableCellBounds(columns, cells, {10, 5, 200, 30});
    std::vector<float> got;
    float x = 10;
    for (const gfx::Rect& r : cells) {
      got.push_back(r.Width);
      EXPECT_EQ(r.X, x);
      EXPECT_EQ(r.Y, 5);
      EXPECT_EQ(r.Height, 30);
      x += r.Width;
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(BoxTest, OverlayClampKeepsTheRectangleInside) {
  struct Case {
    gfx::Rect r, bounds;
    float margin;
    gfx::Rect want;
  };
  const Case cases[] = {
      {{390, 10, 50, 20}, {0, 0, 400, 300}, 4, {346, 10, 50, 20}},
      {{-20, 290, 50, 20}, {0, 0, 400, 300}, 4, {4, 276, 50, 20}},
      {{100, 100, 500, 400}, {0, 0, 400, 300}, 4, {4, 4, 392, 292}},
      {{5, 5, 10, 10}, {0, 0, 6, 6}, 4, {4, 4, 0, 0}},
  };
  for (const Case& c : cases) {
    const gfx::Rect got = OverlayClamp(c.r, c.bounds, c.margin);
    EXPECT_EQ(got.X, c.want.X);
    EXPECT_EQ(got.Y, c.want.Y);
    EXPECT_EQ(got.Width, c.want.Width);
    EXPECT_EQ(got.Height, c.want.Height);
  }
}

TEST_F(BoxTest, ControlOfFindsExactIdentitiesBeforeParts) {
  auto page = NewPage({});
  const gfx::Scope parts{41};
  const gfx::ID exact = parts.At(3);
  page->controls.push_back({.ID = gfx::Scope{40}.At(0), .parts = parts});
  page->controls.push_back({.ID = exact});
  EXPECT_EQ(page->controlOf({}), nullptr);
  EXPECT_EQ(page->controlOf(parts.At(7)), &page->controls[0]);
  EXPECT_EQ(page->controlOf(exact), &page->controls[1]);
  EXPECT_EQ(page->controlOf(gfx::Scope{42}.At(0)), nullptr);
}

TEST_F(BoxTest, ArrowKeysRoveAmongASegmentedControlsOptions) {
  InstallQuietControls({Kind::kSegmented});
  auto page = NewPage({});
  const gfx::Scope s{50};
  const std::function<void(Ctx&)> view = [&](Ctx& ctx) {
    const std::vector<SegmentOption> options{{s.At(0), "a"}, {s.At(1), "b", true}, {s.At(2), "c"}};
    ctx.f->Segmented(options, s.At(0));
  };
  page->Draw(canvas_, view, {0, 0, 400, 300});
  gfx::KeyEvent e;
  e.Key = gfx::Key::kRight;
  e.Target = s.At(0);
  const auto [r, taken] = page->RoveKey(e);
  EXPECT_TRUE(taken);
  EXPECT_EQ(r.Focus, s.At(2));
  EXPECT_EQ(r.Activate, s.At(2));
  EXPECT_TRUE(r.FocusVisible);
  e.Key = gfx::Key::kUp;  // not a segment key
  EXPECT_FALSE(page->RoveKey(e).second);
  e.Key = gfx::Key::kRight;
  e.Target = gfx::Scope{51}.At(0);  // no rover owns it
  EXPECT_FALSE(page->RoveKey(e).second);
  e.Target = s.At(0);
  e.Modifiers = gfx::Modifiers::kShift;
  EXPECT_FALSE(page->RoveKey(e).second);
  ResetControlSlots();
}

// ---- Tooltips ----

// The hint of the region with that identity; "?" when there is none.
std::string hintOf(const gfx::Canvas& canvas, gfx::ID id) {
  for (const gfx::Hit& h : canvas.Hits()) {
    if (h.ID == id) return h.Hint;
  }
  return "?";
}

// Tooltips are kept in a list of the pass, one entry per node: set again,
// the last text counts; an empty text is none; a side alone is no tooltip;
// and an element given its tooltip after its children's (out of node order)
// still finds its own.
TEST(Tooltip, EachElementKeepsTheTextItWasLastGiven) {
  const gfx::Scope s{11};
  const gfx::ID outer = s.At(1), inner = s.At(2), again = s.At(3), cleared = s.At(4),
                sided = s.At(5), none = s.At(6);
  std::vector<std::pair<gfx::ID, bool>> declared;
  uint8_t side = 9;
  auto page = NewPage({.View = [&](Ctx& ctx) {
    const Box o = Column(ctx).Size(60, 40).Hit(outer, "");
    o.Children([&] { Column(ctx).Size(10, 10).Hit(inner, "").Tooltip("inner"); });
    o.Tooltip("outer");
    Column(ctx).Size(10, 10).Hit(again, "").Tooltip("old").Tooltip("new");
    Column(ctx).Size(10, 10).Hit(cleared, "").Tooltip("gone").Tooltip("");
    Column(ctx).Size(10, 10).Hit(sided, "").TooltipSide(0);
    Column(ctx).Size(10, 10).Hit(none, "");
    declared.clear();
    for (const gfx::ID id : {outer, inner, again, cleared, sided, none}) {
      declared.emplace_back(id, ctx.f->DeclaresTooltip(id));
    }
    side = ctx.f->TooltipSideOf(sided);
  }});
  gfx::Canvas canvas;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    canvas.Reset();
    page->Paint(canvas, {200, 200});
    struct Case {
      gfx::ID id;
      const char* hint;
      bool declares;
    };
    const Case cases[] = {{outer, "outer", true}, {inner, "inner", true}, {again, "new", true},
                          {cleared, "", false},   {sided, "", false},     {none, "", false}};
    ASSERT_EQ(declared.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.hint);
      EXPECT_EQ(hintOf(canvas, c.id), c.hint);
      EXPECT_EQ(declared[i].second, c.declares);
    }
    EXPECT_EQ(side, 0);
  }
}

// An element's tooltip text is compared with what its entry held the pass
// before and copied only when it differs: every difference is seen (a byte
// at the start, in the middle or at the end of texts of lengths around the
// compare's steps; a length one longer or shorter; a text longer than the
// entry had room for), the texts are given as temporaries gone before the
// pass paints, the first pass's list grows under the entries made, and the
// texts stay right when their arena starts afresh.
TEST(Tooltip, ATextSetAgainIsComparedWithTheLastPassAndNeverStale) {
  const gfx::Scope s{13};
  const size_t lengths[] = {1, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 51, 300};
  constexpr int kCopies = 12;  // more entries than a first list holds
  const auto base = [](size_t length, size_t k) {
    std::string t(length, 'a');
    for (size_t j = 0; j < length; ++j) t[j] = static_cast<char>('a' + (j * 7 + k) % 26);
    return t;
  };
  struct Pass {
    const char* name;
    std::function<std::string(std::string)> change;
  };
  const Pass passes[] = {
      {"first", [](std::string t) { return t; }},
      {"the same", [](std::string t) { return t; }},
      {"first byte", [](std::string t) { t.front() = '#'; return t; }},
      {"middle byte", [](std::string t) { t[t.size() / 2] = '#'; return t; }},
      {"last byte", [](std::string t) { t.back() = '#'; return t; }},
      {"one longer", [](std::string t) { return t + "#"; }},
      {"one shorter", [](std::string t) { t.pop_back(); return t; }},
      {"much longer", [](std::string t) { return t + std::string(700, '#'); }},
      {"back", [](std::string t) { return t; }},
      // The changed texts copied so far outgrow what the entries hold: the
      // arena starts afresh, every text copied again, then kept.
      {"after the arena starts afresh", [](std::string t) { return t; }},
      {"kept again", [](std::string t) { return t; }},
  };
  size_t now = 0;
  const auto textOf = [&](size_t e) {
    return passes[now].change(base(lengths[e % std::size(lengths)], e));
  };
  const size_t elements = std::size(lengths) * kCopies;
  auto page = NewPage({.View = [&](Ctx& ctx) {
    for (size_t e = 0; e < elements; ++e) {
      Column(ctx).Size(4, 4).Hit(s.At(static_cast<uint32_t>(e + 1)), "").Tooltip(textOf(e));
    }
  }});
  gfx::Canvas canvas;
  for (now = 0; now < std::size(passes); ++now) {
    SCOPED_TRACE(passes[now].name);
    canvas.Reset();
    page->Paint(canvas, {400, 4000});
    for (size_t e = 0; e < elements; ++e) {
      const std::string want = textOf(e);
      if (want.empty()) continue;  // "one shorter" of a one-byte text: none
      ASSERT_EQ(hintOf(canvas, s.At(static_cast<uint32_t>(e + 1))), want) << "element " << e;
    }
  }
}

// A region recorded again as it was, its tooltip included, is no change to
// report (to accessibility): the hint is not dropped and set again. Both for
// a region the frame records and one a control's painter records.
TEST(Tooltip, ARegionRecordedAgainWithItsTooltipIsUnchanged) {
  const gfx::ID tipped = gfx::Scope{12}.At(1);
  struct Case {
    const char* name;
    std::function<void(Ctx&)> declare;
  };
  const Case cases[] = {
      {"a container's region",
       [&](Ctx& ctx) { Column(ctx).Size(10, 10).Hit(tipped, "Copy").Tooltip("Copies the entry"); }},
      {"a painter's region",
       [&](Ctx& ctx) { ctx.f->Button(tipped, "Copy").Tooltip("Copies the entry"); }},
  };
  SetControlMeasurer(Kind::kButton, [](Frame& f, Node& n) {
    f.WorkOf(f.IndexOf(n)).Pref = {40, 20};
  });
  SetControlPainter(Kind::kButton, [](Frame& f, Node& n, gfx::Rect r) {
    f.Surface->HitWithOptions(n.ID, r, f.TextOf(n).Label, {});
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = NewPage({.View = c.declare});
    gfx::Canvas canvas;
    page->Paint(canvas, {100, 100});
    canvas.AcknowledgeHits();
    canvas.Reset();
    page->Paint(canvas, {100, 100});
    for (const gfx::Hit& h : canvas.Hits()) {
      if (h.ID == tipped) {
        EXPECT_EQ(h.Hint, "Copies the entry");
      }
    }
    ASSERT_EQ(hintOf(canvas, tipped), "Copies the entry");
    const gfx::HitChanges changes = canvas.HitChangesSinceAcknowledged();
    for (const uint64_t w : changes.Words) EXPECT_EQ(w, 0u);
  }
  ResetControlSlots();
}

}  // namespace
}  // namespace nodra::base

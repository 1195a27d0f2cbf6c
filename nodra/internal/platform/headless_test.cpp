#include "nodra/internal/platform/headless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nodra::platform {
namespace {

render::Rectangle Rect(scene::ID id, float x) {
  render::Rectangle r;
  r.ID = id;
  r.Bounds = {x, 0, 10, 10};
  return r;
}

AccessibilityNode Node(std::string label) {
  AccessibilityNode n;
  n.Label = std::move(label);
  return n;
}

class HeadlessTest : public testing::Test {
 protected:
  std::shared_ptr<HeadlessWindow> Open(Config c) {
    auto w = app_.OpenWindow(c);
    EXPECT_TRUE(w.has_value());
    if (!w) return nullptr;
    return std::dynamic_pointer_cast<HeadlessWindow>(*w);
  }
  HeadlessApplication app_;
};

// A request given up to the backend is taken whole: the first frame's
// records are the window's in the very storage they came in, while the
// copying open leaves the caller's Config as it was.
TEST_F(HeadlessTest, TakenRequestKeepsItsRecordsWithoutACopy) {
  Config c;
  c.Rectangles = {Rect(1, 0), Rect(2, 3)};
  const render::Rectangle* storage = c.Rectangles.data();
  auto copied = app_.OpenWindow(c);
  ASSERT_TRUE(copied);
  ASSERT_EQ(c.Rectangles.size(), 2u);
  EXPECT_NE(dynamic_cast<HeadlessWindow&>(**copied).Rectangles().data(), storage);
  auto taken = app_.OpenWindowTaking(std::move(c));
  ASSERT_TRUE(taken);
  const auto& w = dynamic_cast<HeadlessWindow&>(**taken);
  EXPECT_EQ(w.Rectangles().data(), storage);
  EXPECT_EQ(w.Rectangles().size(), 2u);
}

TEST_F(HeadlessTest, KeepsTheFirstFrameAndAppliesOnlyWhatAFrameCarries) {
  Config c;
  c.Rectangles = {Rect(1, 0)};
  c.TextLabels = std::make_shared<const std::vector<TextLabel>>(1);
  c.Accessibility = {Node("first")};
  c.NativeViews = {NativeView{7}};
  std::vector<render::Rectangle> producer = {Rect(2, 5), Rect(3, 6)};
  Frame next;
  c.OnRedraw = [&]() -> support::Result<Frame> { return next; };
  auto w = Open(c);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Rectangles(), c.Rectangles);
  EXPECT_EQ(w->Labels(), c.TextLabels);
  ASSERT_EQ(w->Accessibility().size(), 1u);
  EXPECT_TRUE(w->Visible());

  // Rectangles only: the records are copied, the rest stays.
  next.Update = {0, 2, false, false};
  next.Rectangles = producer;
  ASSERT_TRUE(w->CallRedraw());
  producer[0].Bounds.X = 99;  // the producer's next pass reuses its list
  EXPECT_EQ(w->Rectangles()[0].Bounds.X, 5);
  EXPECT_EQ(w->Rectangles().size(), 2u);
  EXPECT_EQ(w->Labels(), c.TextLabels);
  EXPECT_EQ(w->Accessibility()[0].Label, "first");
  EXPECT_EQ(w->NativeViews().size(), 1u);

  // Later frames bring in the records their update names, as a renderer
  // uploads them: the rest is promised unchanged and not read again.
  producer = {Rect(2, 7), Rect(3, 8)};
  next.Update = {1, 1, false, false};
  ASSERT_TRUE(w->CallRedraw());
  EXPECT_EQ(w->Rectangles()[0].Bounds.X, 5);
  EXPECT_EQ(w->Rectangles()[1].Bounds.X, 8);
  // Nothing to update: nothing read.
  producer[1].Bounds.X = 42;
  next.Update = {};
  ASSERT_TRUE(w->CallRedraw());
  EXPECT_EQ(w->Rectangles()[1].Bounds.X, 8);
  // Growth takes the new records whole; a shrink cuts the list.
  producer = {Rect(2, 7), Rect(3, 8), Rect(4, 9)};
  next.Rectangles = producer;
  next.Update = {2, 1, false, false};
  ASSERT_TRUE(w->CallRedraw());
  ASSERT_EQ(w->Rectangles().size(), 3u);
  EXPECT_EQ(w->Rectangles()[2].Bounds.X, 9);
  EXPECT_EQ(w->Rectangles()[0].Bounds.X, 5);
  next.Rectangles = std::span(producer).first(1);
  next.Update = {1, 0, false, true};
  ASSERT_TRUE(w->CallRedraw());
  ASSERT_EQ(w->Rectangles().size(), 1u);
  EXPECT_EQ(w->Rectangles()[0].Bounds.X, 5);
  // A rebuild takes everything.
  next.Update = {0, 1, true, false};
  ASSERT_TRUE(w->CallRedraw());
  EXPECT_EQ(w->Rectangles()[0].Bounds.X, 7);

  // Present and empty lists replace; an empty frame changes nothing.
  next = Frame{};
  auto labels = std::make_shared<const std::vector<TextLabel>>();
  next.TextLabels = labels;
  next.Accessibility.emplace();
  next.NativeViews.emplace();
  ASSERT_TRUE(w->CallRedraw());
  EXPECT_EQ(w->Labels(), labels);
  EXPECT_TRUE(w->Accessibility().empty());
  EXPECT_TRUE(w->NativeViews().empty());
  EXPECT_EQ(w->Rectangles().size(), 1u);
  EXPECT_EQ(w->Redraws(), 7);
}

TEST_F(HeadlessTest, WakerKeepsOneRedrawPending) {
  Config c;
  auto timers = std::make_shared<ManualTimers>();
  c.Waker = std::make_shared<Waker>(timers);
  int redraws = 0;
  c.OnRedraw = [&]() -> support::Result<Frame> {
    c.Waker->Redrawing();
    ++redraws;
    return Frame{};
  };
  auto w = Open(c);
  ASSERT_TRUE(c.Waker->Bound());
  c.Waker->Wake();
  c.Waker->WakeFor(kReasonInvalidate);
  app_.RunUntilIdle();
  EXPECT_EQ(redraws, 1);
  // Right after a redraw started, the next one waits for the spacing.
  c.Waker->Wake();
  app_.RunUntilIdle();
  EXPECT_EQ(redraws, 1);
  timers->Advance(kSetupSpacing);
  app_.RunUntilIdle();
  EXPECT_EQ(redraws, 2);

  app_.Quit();
  app_.RunUntilIdle();
  EXPECT_FALSE(c.Waker->Bound());  // unbound at destruction
  c.Waker->Wake();
  EXPECT_EQ(app_.RunUntilIdle(), 0);
}

TEST_F(HeadlessTest, NoWakerBindingWithoutRedrawHandler) {
  Config c;
  c.Waker = std::make_shared<Waker>();
  Open(c);
  EXPECT_FALSE(c.Waker->Bound());
}

TEST_F(HeadlessTest, QuitDestroysEveryWindowAndKeepsTheFirstError) {
  std::vector<std::string> closed;
  Config a, b;
  a.OnClosed = [&] { closed.push_back("a"); };
  b.OnClosed = [&] { closed.push_back("b"); };
  a.OnKey = [](const KeyEvent&) -> support::Result<Frame> { return support::Err("page: boom"); };
  auto wa = Open(a);
  auto wb = Open(b);
  ASSERT_EQ(app_.Windows().size(), 2u);

  ASSERT_TRUE(wa->CallKey({}));  // the handler's error closes its window
  EXPECT_TRUE(wa->Closed());
  EXPECT_EQ(closed, std::vector<std::string>{"a"});
  EXPECT_FALSE(wa->CallKey({}));  // no handler runs after OnClosed

  app_.Quit();
  EXPECT_EQ(closed.size(), 1u);  // Quit is queued for the user-interface thread
  app_.Run();                    // returns once the last window is gone
  EXPECT_EQ(closed, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(app_.Windows().empty());
  ASSERT_TRUE(app_.Result());
  EXPECT_EQ(app_.Result()->Message(), "page: boom");
  EXPECT_EQ(wb->Frame(), (std::pair<gfx::Rect, bool>{{}, false}));
}

TEST_F(HeadlessTest, HideShowAndCloseAreQueuedAndReported) {
  std::vector<bool> visibility;
  int closed = 0;
  Config c;
  c.Width = 300;
  c.Height = 200;
  c.OnVisibility = [&](bool v) { visibility.push_back(v); };
  c.OnClosed = [&] { ++closed; };
  auto w = Open(c);
  EXPECT_EQ(visibility, std::vector<bool>{true});
  EXPECT_EQ(w->Frame(), (std::pair<gfx::Rect, bool>{{0, 0, 300, 200}, true}));
  w->Hide();
  w->Hide();
  app_.RunUntilIdle();
  EXPECT_EQ(visibility, (std::vector<bool>{true, false}));
  w->Show();
  app_.RunUntilIdle();
  EXPECT_EQ(visibility, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(w->Hides(), 2);
  EXPECT_EQ(w->Shows(), 1);
  w->Close();
  w->Close();
  app_.RunUntilIdle();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(w->Closes(), 2);
}

TEST_F(HeadlessTest, OpenRefusesABadWatermark) {
  Config c;
  c.Watermark.Text = "a\nb";
  auto w = app_.OpenWindow(c);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().Message(),
            "headless: open window: watermark: text must be a bounded single line and family "
            "name at most 1024 bytes");
  EXPECT_TRUE(app_.Windows().empty());
}

}  // namespace
}  // namespace nodra::platform

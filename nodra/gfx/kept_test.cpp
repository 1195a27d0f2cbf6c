#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/gfx_testutil.h"

namespace nodra::gfx {
namespace {

ID Id(uint32_t scope, uint32_t name) { return ID{Scope{scope}, Name{name}}; }

void RecordHit(Canvas& c, ID id) { c.HitWithOptions(id, {0, 0, 10, 10}, "x", {}); }

TEST(RewindTest, CutsBackAndOrderKeepsRising) {
  Canvas canvas;
  canvas.Reset();
  canvas.Fill({0, 0, 1, 1}, kRed);
  RecordHit(canvas, Id(2, 0));
  Mark mark = canvas.Mark();
  EXPECT_EQ(mark.rectangles, 1u);
  EXPECT_EQ(mark.hits, 1u);
  EXPECT_EQ(mark.epoch, 1u);
  for (int i = 0; i < 3; ++i) canvas.Fill({0, 0, 1, 1}, kRed);
  RecordHit(canvas, Id(2, 1));
  RecordHit(canvas, Id(2, 2));
  ASSERT_TRUE(canvas.Rewind(mark));
  EXPECT_EQ(canvas.Rectangles().size(), 1u);
  EXPECT_EQ(canvas.Hits().size(), 1u);
  EXPECT_EQ(canvas.Mark(), mark);
  canvas.Fill({0, 0, 1, 1}, kRed);
  EXPECT_EQ(canvas.Rectangles().back().Order, 5u)
      << "the number after the last drawn, not the mark";
}

TEST(MarkTest, RecordsClipAndLayer) {
  Canvas canvas;
  EXPECT_EQ(canvas.Mark().epoch, 0u) << "no frame has started";
  canvas.Reset();
  canvas.PushLayer(3);
  canvas.Clip({0, 0, 10, 10});
  canvas.Clip({5, 5, 10, 10});
  Mark mark = canvas.Mark();
  EXPECT_EQ(mark.layer, 3);
  EXPECT_TRUE(mark.clipped);
  EXPECT_EQ(mark.clip, (Rect{5, 5, 5, 5}));
  EXPECT_TRUE(mark.scope.IsZero());
  canvas.Reset();
  EXPECT_EQ(canvas.Mark().epoch, 2u);
  EXPECT_FALSE(canvas.Mark().clipped);
}

TEST(RewindTest, Refusals) {
  Canvas canvas;
  canvas.Reset();
  Mark older = canvas.Mark();
  canvas.Fill({0, 0, 1, 1}, kRed);
  Mark newer = canvas.Mark();
  ASSERT_TRUE(canvas.Rewind(older));
  EXPECT_FALSE(canvas.Rewind(newer)) << "the lists are shorter than the mark";
  canvas.Fill({0, 0, 1, 1}, kRed);
  Mark stale = canvas.Mark();
  canvas.Reset();
  canvas.Fill({0, 0, 1, 1}, kRed);
  canvas.Fill({0, 0, 1, 1}, kRed);
  EXPECT_FALSE(canvas.Rewind(stale)) << "a mark of the previous frame";
  EXPECT_EQ(canvas.Rectangles().size(), 2u);
  EXPECT_FALSE(canvas.Rewind(Mark{})) << "the zero mark";
}

TEST(RewindTest, CursorCallbacksAndReleasedReferences) {
  Canvas canvas;
  canvas.Reset();
  auto selection = std::make_shared<const TextSelection>();
  Mark before = canvas.Mark();
  HitOptions with_cursor{.CursorImageAt = [](Point) { return nullptr; }};
  canvas.HitWithOptions(Id(2, 0), {0, 0, 1, 1}, "a", with_cursor);
  Mark after_one = canvas.Mark();
  canvas.HitWithOptions(
      Id(2, 1), {0, 0, 1, 1}, "b",
      {.CursorImageAt = [](Point) { return nullptr; }, .TextSelection = selection});
  EXPECT_EQ(selection.use_count(), 2);
  ASSERT_TRUE(canvas.Rewind(after_one));
  EXPECT_TRUE(canvas.HasCursorImageAt());
  EXPECT_EQ(selection.use_count(), 1) << "what lies past the mark is let go";
  ASSERT_TRUE(canvas.Rewind(before));
  EXPECT_FALSE(canvas.HasCursorImageAt());
  EXPECT_FALSE(canvas.CursorImageAt(1));
}

TEST(SinceTest, HitsSinceDisableAndHint) {
  Canvas canvas;
  canvas.Reset();
  for (uint32_t i = 0; i < 5; ++i) RecordHit(canvas, Id(2, i));
  Mark mark = canvas.Mark();
  for (uint32_t i = 0; i < 7; ++i) {
    canvas.HitWithOptions(Id(3, i % 2), {0, 0, 1, 1}, "", {.SkipTab = false});
  }
  auto since = canvas.HitsSince(mark);
  ASSERT_EQ(since.size(), 7u);
  EXPECT_EQ(since[0].ID, Id(3, 0));

  canvas.HintSince(mark, Id(3, 1), "tip");
  canvas.HintSince(mark, ID{Scope{0}, Name{1}}, "none");  // a zero-scope id changes nothing
  for (size_t i = 0; i < canvas.Hits().size(); ++i) {
    SCOPED_TRACE(i);
    const gfx::Hit& h = canvas.Hits()[i];
    EXPECT_EQ(h.Hint, (i >= 5 && h.ID == Id(3, 1)) ? "tip" : "");
  }

  canvas.DisableHitsSince(mark);
  for (size_t i = 0; i < canvas.Hits().size(); ++i) {
    SCOPED_TRACE(i);
    const gfx::Hit& h = canvas.Hits()[i];
    EXPECT_EQ(h.Disabled, i >= 5);
    EXPECT_EQ(h.Focusable, i < 5);
    EXPECT_EQ(h.SkipTab, i >= 5);
  }

  // A mark longer than the list: nothing.
  Mark beyond = canvas.Mark();
  beyond.hits = 100;
  EXPECT_TRUE(canvas.HitsSince(beyond).empty());
  canvas.DisableHitsSince(beyond);
  canvas.HintSince(beyond, Id(2, 0), "x");
  EXPECT_FALSE(canvas.Hits()[0].Disabled);
  EXPECT_EQ(canvas.Hits()[0].Hint, "");
}

// The hint of an identity's regions, given before they are recorded: over
// the hint each is recorded with, for that identity only, nested calls put
// back what they replaced, and a pass's Reset ends it.
TEST(SinceTest, HintRegionsOfAnIdentity) {
  Canvas canvas;
  canvas.Reset();
  const auto [none, noText] = canvas.HintRegionsOf(Id(3, 1), "outer");
  EXPECT_TRUE(none.IsZero());
  EXPECT_TRUE(noText.empty());
  canvas.HitWithOptions(Id(3, 1), {0, 0, 1, 1}, "", {.Hint = "own"});
  canvas.HitWithOptions(Id(3, 2), {0, 0, 1, 1}, "", {.Hint = "other"});
  const auto before = canvas.HintRegionsOf(Id(3, 2), "inner");
  EXPECT_EQ(before.first, Id(3, 1));
  EXPECT_EQ(before.second, "outer");
  canvas.HitWithOptions(Id(3, 2), {0, 0, 1, 1}, "", {});
  canvas.HintRegionsOf(before.first, before.second);
  canvas.HitWithOptions(Id(3, 1), {0, 0, 1, 1}, "", {});
  canvas.HintRegionsOf({}, "ignored");
  canvas.HitWithOptions(Id(3, 1), {0, 0, 1, 1}, "", {.Hint = "after"});
  std::vector<std::string> hints;
  for (const gfx::Hit& h : canvas.Hits()) hints.push_back(h.Hint);
  EXPECT_EQ(hints, (std::vector<std::string>{"outer", "other", "inner", "outer", "after"}));

  canvas.HintRegionsOf(Id(3, 1), "stale");
  canvas.Reset();
  canvas.HitWithOptions(Id(3, 1), {0, 0, 1, 1}, "", {});
  EXPECT_EQ(canvas.Hits()[0].Hint, "");
}

// HintSince over regions recorded while a hint was in force: regions that
// took that very hint are left alone, and every region of the identity that
// holds another text takes it: one recorded before the hint came into
// force, one recorded while a nested hint of another identity was in force,
// and one that a HintSince of another text rewrote.
TEST(SinceTest, HintSinceUnderAHintInForce) {
  const std::string tip = "the element's tooltip";
  struct Case {
    const char* name;
    // Records the regions between the mark and HintSince; the hint of
    // Id(3, 1) is `tip` when it returns.
    std::function<void(Canvas&, Mark&)> record;
    std::vector<std::string> want;  // the hints of the frame's regions
  };
  const Case cases[] = {
      {"recorded under the hint",
       [&](Canvas& c, Mark& m) {
         c.HintRegionsOf(Id(3, 1), tip);
         m = c.Mark();
         c.HitWithOptions(Id(3, 1), {0, 0, 1, 1}, "", {.Hint = "own"});
         c.HitWithOptions(Id(3, 2), {0, 0, 1, 1}, "", {.Hint = "other"});
       },
       {tip, "other"}},
      {"a region before the hint came into force",
       [&](Canvas& c, Mark& m) {
         m = c.Mark();
         c.HitWithOptions(Id(3, 1), {0, 0, 1, 1}, "", {.Hint = "own"});
         c.HintRegionsOf(Id(3, 1), tip);
         c.HitWithOptions(Id(3, 1), {0, 0, 1, 1}, "", {});
       },
       {tip, tip}},
      {"a region under a nested hint of another identity",
       [&](Canvas& c, Mark& m) {
         c.HintRegionsOf(Id(3, 1), tip);
         m = c.Mark();
         const auto before = c.HintRegionsOf(Id(3, 2), "inner");
         c.HitWithOptions(Id(3, 1), {0, 0, 1, 1}, "", {.Hint = "own"});
         c.HitWithOptions(Id(3, 2), {0, 0, 1, 1}, "", {});
         c.HintRegionsOf(before.first, before.second);
       },
       {tip, "inner"}},
      {"a region another HintSince rewrote",
       [&](Canvas& c, Mark& m) {
         c.HintRegionsOf(Id(3, 1), tip);
         m = c.Mark();
         c.HitWithOptions(Id(3, 1), {0, 0, 1, 1}, "", {});
         c.HintSince(m, Id(3, 1), "rewritten");
       },
       {tip}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    canvas.Reset();
    Mark mark;
    c.record(canvas, mark);
    canvas.HintSince(mark, Id(3, 1), tip);
    std::vector<std::string> hints;
    for (const gfx::Hit& h : canvas.Hits()) hints.push_back(h.Hint);
    EXPECT_EQ(hints, c.want);
  }
}

class KeptTest : public testing::Test {
 protected:
  // Records frame n: a rectangle and two hits between the marks.
  Span Frame() {
    canvas_.Reset();
    canvas_.Fill({0, 0, 1, 1}, kRed);
    Mark from = canvas_.Mark();
    canvas_.Fill({0, 0, 1, 1}, kRed);
    RecordHit(canvas_, Id(2, ++n_));
    RecordHit(canvas_, Id(2, ++n_));
    return Span{from, canvas_.Mark()};
  }
  Canvas canvas_;
  uint32_t n_ = 0;
};

TEST_F(KeptTest, OffKeepsNothing) {
  Span span = Frame();
  canvas_.Reset();
  EXPECT_FALSE(canvas_.Kept(span));
  EXPECT_TRUE(canvas_.PreviousHits(span).empty());
}

TEST_F(KeptTest, ASpanIsKeptForTheNextFrameOnly) {
  canvas_.KeepPrevious();
  for (int i = 0; i < 6; ++i) Frame();
  Span seventh = Frame();
  EXPECT_EQ(seventh.from.epoch, 7u);
  EXPECT_FALSE(canvas_.Kept(seventh)) << "not during its own frame";
  canvas_.Trim();

  Span eighth = Frame();
  ASSERT_TRUE(canvas_.Kept(seventh));
  auto hits = canvas_.PreviousHits(seventh);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].ID, Id(2, 13));
  EXPECT_EQ(hits[1].ID, Id(2, 14));
  EXPECT_EQ(canvas_.Hits()[0].ID, Id(2, 15)) << "the current frame records apart";
  EXPECT_FALSE(canvas_.Kept(Span{seventh.from, seventh.from})) << "an empty span";
  EXPECT_FALSE(canvas_.Kept(Span{})) << "the zero span";
  canvas_.Trim();

  canvas_.Reset();
  EXPECT_FALSE(canvas_.Kept(seventh));
  EXPECT_TRUE(canvas_.PreviousHits(seventh).empty());
  EXPECT_TRUE(canvas_.Kept(eighth));
}

TEST_F(KeptTest, ShorterPreviousListsDoNotHold) {
  canvas_.KeepPrevious();
  Span span = Frame();
  ASSERT_TRUE(canvas_.Rewind(span.from));  // the frame ends shorter than the span says
  canvas_.Reset();
  EXPECT_FALSE(canvas_.Kept(span));
}

}  // namespace
}  // namespace nodra::gfx

namespace nodra::gfx {
namespace {

// RepeatPainted: a subtree painted in one frame between two stamps, taken
// again in the next frame when nothing it read changed. Each case paints
// the same content in both frames (a fill, a label, a region, reading the
// state of element 1 and doing `during`), changes `between` the frames,
// and says whether the repeat may happen.
struct inputs {
  ID hovered, pressed, focused;
  bool visible = false;
};
struct repeatCase {
  const char* name;
  inputs then, now;  // the interaction of each frame
  std::function<void(Canvas&)> during = [](Canvas&) {};
  std::function<void(Canvas&)> between = [](Canvas&) {};
  std::function<void(Canvas&)> before = [](Canvas&) {};  // in the second frame, before it
  bool repeats = true;
};

void PaintSubtree(Canvas& c, const repeatCase& rc) {
  c.Fill({0, 0, 10, 10}, kRed);
  c.LabelAligned("row", {.Size = 12}, Alignment::kLeft, {0, 0, 40, 12});
  RecordHit(c, Id(1, 1));
  (void)c.StateOf(Id(1, 1));
  rc.during(c);
}

TEST(RepeatTest, RepeatsOnlyWhatNothingChanged) {
  const ID one = Id(1, 1), other = Id(1, 2);
  const repeatCase cases[] = {
      {.name = "nothing changed"},
      {.name = "another element's hover, press and focus changed",
       .now = {.hovered = other, .pressed = other, .focused = other, .visible = true}},
      {.name = "the element it read became hovered", .now = {.hovered = one}, .repeats = false},
      {.name = "the element it read stopped being hovered",
       .then = {.hovered = one},
       .repeats = false},
      {.name = "the element it read became pressed", .now = {.pressed = one}, .repeats = false},
      {.name = "the element it read took the focus", .now = {.focused = one}, .repeats = false},
      {.name = "the focus ring showed on it",
       .then = {.focused = one},
       .now = {.focused = one, .visible = true},
       .repeats = false},
      {.name = "it stays hovered and focused",
       .then = {.hovered = one, .focused = one, .visible = true},
       .now = {.hovered = one, .focused = one, .visible = true}},
      {.name = "it read the hovered element",
       .during = [](Canvas& c) { (void)c.Hovered(); },
       .repeats = false},
      {.name = "it read the focused element",
       .during = [](Canvas& c) { (void)c.Focused(); },
       .repeats = false},
      {.name = "it animated",
       .during = [&](Canvas& c) { (void)c.Animate(one, 0, 1, {}); },
       .repeats = false},
      {.name = "it read the clock",
       .during = [](Canvas& c) { (void)c.Now(); },
       .repeats = false},
      {.name = "it asked for the focus",
       .during = [&](Canvas& c) { c.RequestFocus(one); },
       .repeats = false},
      {.name = "it listened for clicks",
       .during = [&](Canvas& c) { (void)c.Clicked(one); },
       .repeats = false},
      {.name = "it opened a presence",
       .during =
           [&](Canvas& c) {
             c.BeginPresence(one, 200, {}, {});
             c.EndPresence();
           },
       .repeats = false},
      {.name = "it drew triangles",
       .during =
           [](Canvas& c) {
             Triangle t;
             t.Points = {Point{0, 0}, Point{10, 0}, Point{0, 10}};
             t.Color = kRed;
             c.AppendTriangle(t);
           },
       .repeats = false},
      {.name = "it left a clip open",
       .during = [](Canvas& c) { c.Clip({0, 0, 5, 5}); },
       .repeats = false},
      {.name = "something before it drew one more rectangle",
       .before = [](Canvas& c) { c.Fill({0, 0, 1, 1}, kRed); },
       .repeats = false},
      {.name = "it stands under another clip",
       .before = [](Canvas& c) { c.Clip({0, 0, 5, 5}); },
       .repeats = false},
      {.name = "the last frame rewound after it",
       .between =
           [](Canvas& c) {
             const Mark m = c.Mark();
             c.Fill({0, 0, 1, 1}, kRed);
             ASSERT_TRUE(c.Rewind(m));
           },
       .repeats = false},
      {.name = "the hits were handed over",
       .between =
           [](Canvas& c) {
             FrameList<Hit> other;
             int64_t mark = 0;
             ASSERT_TRUE(c.SwapHits(other, mark));
           },
       .repeats = false},
  };
  for (const repeatCase& rc : cases) {
    SCOPED_TRACE(rc.name);
    Canvas c;
    c.Reset();
    c.SetInteraction(rc.then.hovered, rc.then.pressed, rc.then.focused, rc.then.visible);
    PaintStamp from = c.Stamp();
    PaintSubtree(c, rc);
    PaintStamp to = c.StampAfter(from);
    c.Fill({20, 20, 5, 5}, kRed);  // after the subtree
    const std::vector<Rectangle> rects(c.Rectangles().begin(), c.Rectangles().end());
    const std::vector<Text> texts(c.Texts().begin(), c.Texts().end());
    const std::vector<Hit> hits(c.Hits().begin(), c.Hits().end());
    rc.between(c);
    c.Reset();
    c.SetInteraction(rc.now.hovered, rc.now.pressed, rc.now.focused, rc.now.visible);
    rc.before(c);
    const size_t rectsBefore = c.Rectangles().size();
    const bool repeated = c.RepeatPainted(from, to);
    EXPECT_EQ(repeated, rc.repeats);
    if (!repeated) {
      // Nothing changed: the subtree is painted as usual.
      EXPECT_EQ(c.Rectangles().size(), rectsBefore) << "a refusal changes nothing";
      PaintSubtree(c, rc);
    }
    c.Fill({20, 20, 5, 5}, kRed);
    if (!rc.repeats) continue;
    // The repeat leaves the lists as painting would have.
    ASSERT_EQ(c.Rectangles().size(), rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
      EXPECT_EQ(c.Rectangles()[i].Bounds, rects[i].Bounds);
      EXPECT_EQ(c.Rectangles()[i].Order, rects[i].Order) << i;
    }
    ASSERT_EQ(c.Texts().size(), texts.size());
    EXPECT_EQ(c.Texts()[0].Value, texts[0].Value);
    ASSERT_EQ(c.Hits().size(), hits.size());
    EXPECT_EQ(c.Hits()[0].ID, hits[0].ID);
    // And the stamps are this frame's: the next frame repeats them again.
    c.Reset();
    c.SetInteraction(rc.now.hovered, rc.now.pressed, rc.now.focused, rc.now.visible);
    EXPECT_TRUE(c.RepeatPainted(from, to));
  }
}

// RepeatPaintedMoved: a row painted in one frame below another, taken in
// the next frame, whose first row is gone, to where it stands now: the
// lists hold what painting it there would have recorded (bounds, order
// numbers, the indexes into other lists), and its stamps are this frame's.
// Refused when its records lie behind where the lists stand, or when the
// clip in force cut its region in either frame.
void PaintRow(Canvas& c, float y, ID id) {
  c.Fill({0, y, 10, 10}, kRed);
  c.LabelAligned("row", {.Size = 12}, Alignment::kLeft, {0, y, 40, 12});
  c.HitWithOptions(id, {0, y, 30, 12}, "x", {});
  (void)c.StateOf(id);
}

TEST(RepeatTest, ARowTakenWhereItMovedToRecordsWhatPaintingItThereWould) {
  struct movedCase {
    const char* name;
    Rect clip;          // the clip in force around both rows
    int before = 0;     // rows painted in the second frame before it
    bool repeats = true;
  };
  const movedCase cases[] = {
      {.name = "clear of the clip", .clip = {-5, -5, 200, 200}},
      {.name = "cut by the clip before it moved",
       .clip = {-5, -5, 200, 36},
       .repeats = false},
      {.name = "cut by the clip once moved", .clip = {-5, 15, 200, 200}, .repeats = false},
      {.name = "its records lie behind the painting",
       .clip = {-5, -5, 200, 200},
       .before = 2,
       .repeats = false},
  };
  const ID first = Id(1, 1), second = Id(1, 2);
  for (const movedCase& mc : cases) {
    SCOPED_TRACE(mc.name);
    // What painting the second row at 10 records, as a reference.
    Canvas want;
    want.Reset();
    want.Clip(mc.clip);
    PaintRow(want, 10, second);
    want.Fill({0, 80, 5, 5}, kRed);
    want.Unclip();

    Canvas c;
    c.Reset();
    c.Clip(mc.clip);
    PaintRow(c, 0, first);
    PaintStamp from = c.Stamp();
    PaintRow(c, 30, second);
    PaintStamp to = c.StampAfter(from);
    c.Unclip();
    c.Reset();
    c.Clip(mc.clip);
    for (int k = 0; k < mc.before; ++k) PaintRow(c, 0, first);
    const size_t rectsBefore = c.Rectangles().size();
    const bool repeated = c.RepeatPaintedMoved(from, to, {0, -20});
    EXPECT_EQ(repeated, mc.repeats);
    if (!repeated) {
      EXPECT_EQ(c.Rectangles().size(), rectsBefore) << "a refusal changes nothing";
      continue;
    }
    c.Fill({0, 80, 5, 5}, kRed);
    c.Unclip();
    ASSERT_EQ(c.Rectangles().size(), want.Rectangles().size());
    for (size_t i = 0; i < want.Rectangles().size(); ++i) {
      EXPECT_EQ(c.Rectangles()[i].Bounds, want.Rectangles()[i].Bounds) << i;
      EXPECT_EQ(c.Rectangles()[i].Order, want.Rectangles()[i].Order) << i;
    }
    ASSERT_EQ(c.Texts().size(), want.Texts().size());
    EXPECT_EQ(c.Texts()[0].Value, "row");
    EXPECT_EQ(c.Texts()[0].Bounds, want.Texts()[0].Bounds);
    EXPECT_EQ(c.Texts()[0].Order, want.Texts()[0].Order);
    ASSERT_EQ(c.Hits().size(), want.Hits().size());
    EXPECT_EQ(c.Hits()[0].ID, second);
    EXPECT_EQ(c.Hits()[0].Bounds, want.Hits()[0].Bounds);
    EXPECT_TRUE(c.HitChangesSinceAcknowledged().Changed(0)) << "the slot holds another hit";
    // The next frame takes the row again where it stands now.
    c.Reset();
    c.Clip(mc.clip);
    EXPECT_TRUE(c.RepeatPainted(from, to));
  }
}

// Cached icons are recorded by reference (triangle runs), not into the
// triangles' slots: a repeat records the same runs again, at the order
// numbers they took, frame after frame.
TEST(RepeatTest, CachedIconsAreRecordedAgainByReference) {
  // A stroked check mark (icons are static data).
  static const std::vector<PathCommand> mark = {{PathCommandKind::kMove, {5, 12}, {}, {}},
                                                {PathCommandKind::kLine, {10, 17}, {}, {}},
                                                {PathCommandKind::kLine, {19, 7}, {}, {}}};
  static const Icon stroked = [] {
    Icon icon;
    icon.ViewBox = 24;
    icon.Stroke = 2;
    icon.Commands = mark;
    return icon;
  }();
  Canvas c;
  Canvas::KeptIcon kept;
  const auto paint = [&] {
    c.Fill({0, 0, 10, 10}, kRed);
    c.DrawIcon(stroked, {0, 0, 16, 16}, kRed);
    c.DrawIconKept(stroked, {20, 0, 16, 16}, kRed, kept);
    c.DrawIconKept(stroked, {40, 0, 16, 16}, kRed, kept);
  };
  c.Reset();
  PaintStamp from = c.Stamp();
  paint();
  PaintStamp to = c.StampAfter(from);
  ASSERT_TRUE(to.closes);
  ASSERT_GT(c.Triangles().size(), 0u);
  c.Fill({60, 0, 5, 5}, kRed);
  const std::vector<Triangle> want(c.Triangles().begin(), c.Triangles().end());
  const uint32_t lastOrder = c.Rectangles().back().Order;
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    c.Reset();
    ASSERT_TRUE(c.RepeatPainted(from, to));
    c.Fill({60, 0, 5, 5}, kRed);
    ASSERT_EQ(c.Triangles().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(c.Triangles()[i].Points, want[i].Points) << i;
      EXPECT_EQ(c.Triangles()[i].Order, want[i].Order) << i;
    }
    EXPECT_EQ(c.Rectangles().back().Order, lastOrder);
  }
  // A plain triangle among them still rules a repeat out.
  c.Reset();
  from = c.Stamp();
  paint();
  Triangle t;
  t.Points = {Point{0, 0}, Point{10, 0}, Point{0, 10}};
  t.Color = kRed;
  c.AppendTriangle(t);
  EXPECT_FALSE(c.StampAfter(from).closes);
}

TEST(RepeatTest, OnlyTheFrameRightAfterAndNotWhileKeepingThePrevious) {
  Canvas c;
  c.Reset();
  PaintStamp from = c.Stamp();
  c.Fill({0, 0, 10, 10}, kRed);
  PaintStamp to = c.StampAfter(from);
  c.Reset();
  c.Reset();  // a frame between
  EXPECT_FALSE(c.RepeatPainted(from, to));
  EXPECT_TRUE(c.Rectangles().empty());
  // A plain stamp for `to` is not one StampAfter judged.
  from = c.Stamp();
  c.Fill({0, 0, 10, 10}, kRed);
  PaintStamp plain = c.Stamp();
  c.Reset();
  EXPECT_FALSE(c.RepeatPainted(from, plain));

  Canvas kept;
  kept.KeepPrevious();
  kept.Reset();
  from = kept.Stamp();
  kept.Fill({0, 0, 10, 10}, kRed);
  to = kept.StampAfter(from);
  kept.Reset();
  EXPECT_FALSE(kept.RepeatPainted(from, to)) << "the slots hold the frame before the last";
  // The same frame (no Reset since): the slots are this frame's own.
  Canvas same;
  same.Reset();
  from = same.Stamp();
  same.Fill({0, 0, 10, 10}, kRed);
  to = same.StampAfter(from);
  EXPECT_FALSE(same.RepeatPainted(from, to));
}

// Animated values read at rest: Animate answers the target without a taint
// and logs the read, and a repeat holds while each such slot still rests at
// that target, keeping the slot alive through the sweep.
constexpr int64_t kFrameMs = 1'000'000;
constexpr Motion kRestTween{.Duration = 100 * kFrameMs};

// A canvas on a clock of its own, 16 ms a frame.
struct restFrames {
  restFrames() {
    c.SetClock([this] { return now; });
  }
  restFrames(const restFrames&) = delete;
  void Begin() {
    now += 16 * kFrameMs;
    c.Reset();
    c.BeginFrame();
  }
  // One frame painting the subtree (a fill in the colour's channel read
  // through Animate) between stamps; the value answered.
  float Paint(float target, ID id = Id(1, 1)) {
    from = c.Stamp();
    const float v = c.Animate(id, 3, target, kRestTween);
    c.Fill({0, 0, 10, 10}, Color{v, 0, 0, 1});
    to = c.StampAfter(from);
    return v;
  }
  // A frame that repeats the subtree, else paints it for `target`.
  bool Frame(float target) {
    Begin();
    const bool repeated = c.RepeatPainted(from, to);
    if (!repeated) Paint(target);
    c.EndFrame();
    return repeated;
  }
  Canvas c;
  int64_t now = 1000 * kFrameMs;
  PaintStamp from, to;
};

TEST(RestRepeatTest, RepeatsWhileTheSlotRestsAtItsTarget) {
  struct restCase {
    const char* name;
    std::function<void(restFrames&)> first;   // the painting frame
    std::function<void(restFrames&)> before;  // in the next frame, before the repeat
    bool repeats;
    std::function<void(restFrames&)> between = [](restFrames&) {};  // before the next frame
  };
  const restCase cases[] = {
      {"a first read rests at its target", [](restFrames& t) { t.Paint(1); }, [](restFrames&) {},
       true},
      {"under reduced motion a new target is a jump to rest",
       [](restFrames& t) {
         t.c.SetReduceMotion(true);
         t.Paint(0);
         t.c.EndFrame();
         t.Begin();
         t.Paint(1);
       },
       [](restFrames&) {}, true},
      {"the read started a motion",
       [](restFrames& t) {
         t.Paint(0);
         t.c.EndFrame();
         t.Begin();
         t.Paint(1);
       },
       [](restFrames&) {}, false},
      {"the read met a moving slot",
       [](restFrames& t) {
         t.Paint(0);
         t.c.EndFrame();
         t.Begin();
         t.Paint(1);
         t.c.EndFrame();
         t.Begin();
         t.Paint(1);
       },
       [](restFrames&) {}, false},
      {"the slot took another target since", [](restFrames& t) { t.Paint(0); },
       [](restFrames& t) { (void)t.c.Animate(Id(1, 1), 3, 1, kRestTween); }, false},
      {"the slot jumped to another target since", [](restFrames& t) { t.Paint(0); },
       [](restFrames& t) { (void)t.c.Animate(Id(1, 1), 3, 1, Motion{}); }, false},
      {"the clock was taken away", [](restFrames& t) { t.Paint(0); }, [](restFrames&) {}, false,
       [](restFrames& t) { t.c.SetClock({}); }},
  };
  for (const restCase& rc : cases) {
    SCOPED_TRACE(rc.name);
    restFrames t;
    t.Begin();
    rc.first(t);
    const std::vector<Rectangle> rects(t.c.Rectangles().begin(), t.c.Rectangles().end());
    t.c.EndFrame();
    rc.between(t);
    t.Begin();
    rc.before(t);
    EXPECT_EQ(t.c.RepeatPainted(t.from, t.to), rc.repeats);
    if (!rc.repeats) continue;
    ASSERT_EQ(t.c.Rectangles().size(), rects.size());
    EXPECT_EQ(t.c.Rectangles().back().Color, rects.back().Color);
  }
}

// A blink read (a caret's) leaves a painting repeatable while its answer
// stands: the same cycle in the same part, the window as active, the
// motion setting as it was. The repeat asks for the frame of the next
// change as the read did.
TEST(BlinkRepeatTest, RepeatsWhileTheAnswerStands) {
  constexpr int64_t kPeriod = 1060 * kFrameMs, kLit = 530 * kFrameMs;
  struct blinkCase {
    const char* name;
    std::function<void(restFrames&)> between;  // before the next frame
    bool repeats;
    int64_t wake;  // the frame asked for after the repeat, from its time
  };
  // The first frame's blink begins 16 ms after 1000 ms; the next frame's
  // time is 16 ms on, plus what `between` adds.
  const blinkCase cases[] = {
      {"still in the lit part", [](restFrames&) {}, true, kLit - 16 * kFrameMs},
      {"just before the change", [](restFrames& t) { t.now += kLit - 17 * kFrameMs; }, true,
       kFrameMs},
      {"past the change", [](restFrames& t) { t.now += kLit - 16 * kFrameMs; }, false, 0},
      {"a whole cycle on, lit again", [](restFrames& t) { t.now += kPeriod - 16 * kFrameMs; }, true,
       kLit},
      {"the window went inactive", [](restFrames& t) { t.c.SetWindowActive(false); }, false, 0},
      {"reduced motion came on", [](restFrames& t) { t.c.SetReduceMotion(true); }, false, 0},
  };
  for (const blinkCase& bc : cases) {
    SCOPED_TRACE(bc.name);
    restFrames t;
    int64_t since = 0;
    bool running = false;
    t.Begin();
    t.from = t.c.Stamp();
    EXPECT_TRUE(t.c.Blink(since, running, kPeriod, kLit));
    EXPECT_TRUE(running);
    t.c.Fill({0, 0, 1, 10}, kRed);
    t.to = t.c.StampAfter(t.from);
    EXPECT_TRUE(t.to.closes) << "a blink read does not taint";
    EXPECT_EQ(t.c.NextFrame(), (std::pair<int64_t, bool>{kLit, true}));
    t.c.EndFrame();
    bc.between(t);
    t.Begin();
    EXPECT_EQ(t.c.RepeatPainted(t.from, t.to), bc.repeats);
    if (!bc.repeats) continue;
    EXPECT_EQ(t.c.NextFrame(), (std::pair<int64_t, bool>{bc.wake, true}));
  }
  // Inactive, the caret stays lit and its cycle is forgotten: lit again
  // from the frame the window is active in.
  restFrames t;
  int64_t since = 0;
  bool running = true;
  t.c.SetWindowActive(false);
  t.Begin();
  EXPECT_TRUE(t.c.Blink(since, running, kPeriod, kLit));
  EXPECT_FALSE(running);
  EXPECT_FALSE(t.c.NextFrame().second) << "no frame while inactive";
  t.c.EndFrame();
  t.c.SetWindowActive(true);
  t.now += kLit + 7 * kFrameMs;
  t.Begin();
  EXPECT_TRUE(t.c.Blink(since, running, kPeriod, kLit));
  EXPECT_EQ(since, t.now);

  // Without a clock the caret is steady, and so is a repeat of it; not
  // once a clock is there to blink it.
  Canvas clockless;
  clockless.Reset();
  clockless.BeginFrame();
  PaintStamp from = clockless.Stamp();
  running = false;
  EXPECT_TRUE(clockless.Blink(since, running, kPeriod, kLit));
  clockless.Fill({0, 0, 1, 10}, kRed);
  PaintStamp to = clockless.StampAfter(from);
  clockless.EndFrame();
  clockless.Reset();
  clockless.BeginFrame();
  EXPECT_TRUE(clockless.RepeatPainted(from, to));
  clockless.EndFrame();
  clockless.SetClock([] { return int64_t{5000} * kFrameMs; });
  clockless.Reset();
  clockless.BeginFrame();
  EXPECT_FALSE(clockless.RepeatPainted(from, to));
}

TEST(RestRepeatTest, ReadsThatCannotRestStillTaint) {
  restFrames t;
  Canvas bare;  // no clock: every read answers its target, as before
  bare.Reset();
  bare.BeginFrame();
  PaintStamp a = bare.Stamp();
  EXPECT_EQ(bare.Animate(Id(1, 1), 0, 1, kRestTween), 1);
  EXPECT_FALSE(bare.StampAfter(a).closes);
  t.Begin();
  a = t.c.Stamp();
  EXPECT_EQ(t.c.Animate(ID{}, 0, 1, kRestTween), 1) << "a zero ID";
  EXPECT_FALSE(t.c.StampAfter(a).closes);
  a = t.c.Stamp();
  (void)t.c.Animate(Id(1, 1), 0, std::numeric_limits<float>::quiet_NaN(), kRestTween);
  EXPECT_FALSE(t.c.StampAfter(a).closes) << "a NaN target never rests";
  t.c.EndFrame();
}

TEST(RestRepeatTest, TheSlotOutlivesRepeatsAndAnimatesFromWhereItRests) {
  restFrames t;
  t.Begin();
  EXPECT_EQ(t.Paint(0), 0);
  t.c.EndFrame();
  // More than a sweep's worth of frames, each a repeat.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(t.Frame(0)) << i;
  EXPECT_FALSE(t.c.NextFrame().second) << "a rest asks for no frame";
  // The target changes: the slot animates from where it stood, not from
  // a fresh slot at the new target.
  t.Begin();
  const float v = t.Paint(1);
  EXPECT_LT(v, 0.5f);
  EXPECT_TRUE(t.c.NextFrame().second) << "the motion asks for frames";
  EXPECT_FALSE(t.to.closes) << "a moving read taints";
  t.c.EndFrame();
  // While it moves nothing repeats; once it rests again it does.
  int painted = 0;
  while (!t.Frame(1)) ASSERT_LT(++painted, 20);
  EXPECT_GE(painted, 5) << "some 100 ms of 16 ms frames";
  EXPECT_EQ(t.c.Rectangles().back().Color, (Color{1, 0, 0, 1}));
}

TEST(RestRepeatTest, RepeatedRestsKeepTheOrderOfTheSlotsForTheNextRead) {
  restFrames t;
  // Two values: the first in a repeated subtree, the second painted after
  // it every frame; the second's slot stays where the painter expects it.
  t.Begin();
  t.Paint(0);
  (void)t.c.Animate(Id(1, 2), 0, 0, kRestTween);
  t.c.EndFrame();
  for (int i = 0; i < 3; ++i) {
    t.Begin();
    ASSERT_TRUE(t.c.RepeatPainted(t.from, t.to));
    (void)t.c.Animate(Id(1, 2), 0, 0, kRestTween);
    t.c.EndFrame();
  }
  // Changing the second's target animates it; the first still repeats.
  t.Begin();
  ASSERT_TRUE(t.c.RepeatPainted(t.from, t.to));
  EXPECT_LT(t.c.Animate(Id(1, 2), 0, 1, kRestTween), 0.5f);
  t.c.EndFrame();
  t.Begin();
  EXPECT_TRUE(t.c.RepeatPainted(t.from, t.to));
  t.c.EndFrame();
}

// A subtree painted inside open markers: repeated only inside as many
// markers as then, each a presence that changes nothing at its end (no
// motion, or one resting fully present), since a marker that moves content
// reworks the records in the slots. The markers of each frame are spelled
// out: 's' a presence without motion, 'f' a fading presence, 'p' a pose.
void OpenMarkers(Canvas& c, std::string_view markers) {
  const Presence fade{.Motion = kRestTween, .Fade = true};
  for (const char m : markers) {
    if (m == 's') c.BeginPresence(Id(2, 1), 0, {}, {});
    if (m == 'f') c.BeginPresence(Id(2, 2), 0, fade, {5, 5});
    if (m == 'p') c.BeginPose(Id(2, 3), 0, Pose{}, kRestTween, {});
  }
}
void CloseMarkers(Canvas& c, std::string_view markers) {
  for (size_t k = markers.size(); k-- > 0;) {
    if (markers[k] == 'p') {
      c.EndPose();
    } else {
      c.EndPresence();
    }
  }
}

TEST(RepeatTest, InsideMarkersOnlyWhereTheyMoveNothing) {
  struct markerCase {
    const char* name;
    std::string_view then, now;  // the markers around the subtree in each frame
    int settle = 0;              // frames painted as `then` before the stamped one
    bool repeats = false;
  };
  const markerCase cases[] = {
      {"inside a presence without motion", "s", "s", 0, true},
      {"inside two of them", "ss", "ss", 0, true},
      {"outside then, inside one now", "", "s", 0, false},
      {"inside one then, outside now", "s", "", 0, false},
      {"inside a fading presence on its way in", "f", "f", 0, false},
      {"inside a fading presence at rest, fully present", "f", "f", 20, true},
      // 100 ms in 16 ms frames: stamped at 96 ms, taken again at 112 ms.
      {"stamped on its way in, at rest now", "f", "f", 6, false},
      {"inside a pose", "p", "p", 0, false},
      {"inside a still presence within a pose", "ps", "ps", 0, false},
  };
  for (const markerCase& mc : cases) {
    SCOPED_TRACE(mc.name);
    restFrames t;
    const auto frame = [&](std::string_view markers, bool repeat) {
      t.Begin();
      OpenMarkers(t.c, markers);
      const bool repeated = repeat && t.c.RepeatPainted(t.from, t.to);
      if (!repeated) {
        t.from = t.c.Stamp();
        t.c.Fill({0, 0, 10, 10}, kRed);
        t.c.LabelAligned("row", {.Size = 12}, Alignment::kLeft, {0, 0, 40, 12});
        RecordHit(t.c, Id(1, 1));
        t.to = t.c.StampAfter(t.from);
      }
      CloseMarkers(t.c, markers);
      t.c.Fill({20, 20, 5, 5}, kRed);  // after the subtree
      return repeated;
    };
    for (int k = 0; k < mc.settle; ++k) {
      frame(mc.then, false);
      t.c.EndFrame();
    }
    frame(mc.then, false);
    const std::vector<Rectangle> rects(t.c.Rectangles().begin(), t.c.Rectangles().end());
    const std::vector<Hit> hits(t.c.Hits().begin(), t.c.Hits().end());
    t.c.EndFrame();
    EXPECT_EQ(frame(mc.now, true), mc.repeats);
    if (!mc.repeats) continue;
    // As painting would have left the lists, and the stamps are this
    // frame's for the next one.
    ASSERT_EQ(t.c.Rectangles().size(), rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
      EXPECT_EQ(t.c.Rectangles()[i].Bounds, rects[i].Bounds) << i;
      EXPECT_EQ(t.c.Rectangles()[i].Color, rects[i].Color) << i;
      EXPECT_EQ(t.c.Rectangles()[i].Order, rects[i].Order) << i;
    }
    ASSERT_EQ(t.c.Hits().size(), hits.size());
    EXPECT_EQ(t.c.Hits()[0].Bounds, hits[0].Bounds);
    t.c.EndFrame();
    EXPECT_TRUE(frame(mc.now, true)) << "again in the frame after";
    t.c.EndFrame();
  }
}

}  // namespace
}  // namespace nodra::gfx

/*
 * Checks the renderer's CPU side with plain data, without creating a device or a window. The tests
 * follow a frame's path: rectangles are packed into instances, the instances are grouped into
 * batches, a plan says what to upload, and batches and labels are merged into one draw list. Most
 * of the storage tests first fill a `RendererRectangles` with a rebuild, then apply a second frame
 * and compare instances, batches and the answered range with what was there before. Later tests
 * take free functions alone: buffer growth, scissors, buffer sizes and clear values. Grouping is
 * also checked against a slow model built from random input.
 */
#include "nodra/internal/platform/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <limits>
#include <random>
#include <tuple>

#include "nodra/internal/platform/renderer_testutil.h"
#include "nodra/internal/scene/scene_testutil.h"

namespace nodra::platform {
namespace {

// The position `x` tells records apart, and `layer` decides how they batch. The other fields are
// fixed, so a test can change one of them and know the stored value it differs from, such as red
// 0.1.
render::Rectangle plain(float x, uint16_t layer = 0) {
  render::Rectangle r;
  r.Kind = scene::Kind::RoundedRectangle;
  r.Bounds = {x, 1, 2, 3};
  r.Color = {0.1f, 0.2f, 0.3f, 0.4f};
  r.Layer = layer;
  return r;
}

// Layers run 0, 1, 2, 0, ... so neighbours never share one. A batch is a contiguous run within a
// layer, which makes this the worst case for grouping: 10 records give 10 batches of one instance.
std::vector<render::Rectangle> rects(int n) {
  std::vector<render::Rectangle> v;
  for (int i = 0; i < n; ++i) v.push_back(plain(float(i), uint16_t(i % 3)));
  return v;
}

// The same records, bit for bit (NaN fields included).
bool sameInstances(const std::vector<RectangleInstance>& a,
                   const std::vector<RectangleInstance>& b) {
  // The sizes are compared first so that `memcmp` stays inside both arrays. The empty case is
  // split off because `data()` of an empty vector may be null, which `memcmp` does not allow even
  // for zero bytes.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(RectangleInstance)) == 0);
}

// A frame's label list: absent (unchanged), present and empty, or two labels.
enum class Labels { kNone, kEmpty, kTwo };
// The null pointer and the empty list must stay distinct: a frame with an empty list still counts
// as a label change, as the PlanFrame cases check.
TextLabels labelList(Labels l) {
  if (l == Labels::kNone) return nullptr;
  auto list = std::make_shared<std::vector<TextLabel>>();
  if (l == Labels::kTwo) {
    for (int i = 0; i < 2; ++i) {
      TextLabel t;
      t.Value = i == 0 ? "one" : "two";
      t.Width = 30;
      t.Height = 12;
      t.Layer = uint16_t(i);
      // The second label gets 3, so it paints before instance 3 of its layer's order. The values
      // rise along the list, which keeps the labels in paint order.
      t.ShapesBefore = uint32_t(3 * i);
      list->push_back(t);
    }
  }
  return list;
}

// ---- storeRectangles ----

TEST(StoreRectangles, Cases) {
  // `update` lists the first record, the count, the rebuild flag and the Shrink flag, in that
  // order. `range` is compared for accepted frames; a refused one is judged by its message and by
  // the untouched store.
  struct Case {
    const char* name;
    int before;  // instances stored by a rebuild first
    int after;   // rectangles of the frame
    render::Update update;
    std::string_view error;  // empty: success
    InstanceRange range;
    Labels labels = Labels::kNone;  // what the frame carries besides
  };
  // A changed length is accepted when the update covers the whole new tail. From 10 to 12, {10, 2}
  // and {8, 4} both reach 12 without a gap, while {8, 2} stops at 10 and {11, 1} leaves record 10
  // unnamed. Ranges that do not fit the new array have an error of their own: 5 + 6 = 11 is past
  // 10.
  const Case cases[] = {
      {"grow by a suffix from the old end", 10, 12, {10, 2, false, false}, "", {10, 2}},
      {"grow by a suffix from inside", 10, 12, {8, 4, false, false}, "", {8, 4}},
      {"grow, suffix short of the new end", 10, 12, {8, 2, false, false}, kGrewOutsideSuffix, {}},
      {"grow, suffix past the old end", 10, 12, {11, 1, false, false}, kGrewOutsideSuffix, {}},
      {"shrink without Shrink", 12, 10, {10, 0, false, false}, kShrankOutsideSuffix, {}},
      {"shrink with Shrink", 12, 10, {10, 0, false, true}, "", {10, 0}},
      {"shrink with Shrink, suffix short of the end",
       12,
       10,
       {5, 2, false, true},
       kShrankOutsideSuffix,
       {}},
      {"rebuild to 0", 12, 0, {0, 0, true, false}, "", {0, 0}},
      {"rebuild larger", 4, 9, {0, 9, true, false}, "", {0, 9}},
      {"equal, middle change", 10, 10, {3, 2, false, false}, "", {3, 2}},
      {"empty update", 10, 10, {0, 0, false, false}, "", {0, 0}},
      {"empty update with labels", 10, 10, {0, 0, false, false}, "", {0, 0}, Labels::kTwo},
      {"empty update with an empty label list",
       10,
       10,
       {0, 0, false, false},
       "",
       {0, 0},
       Labels::kEmpty},
      {"change with labels", 10, 10, {2, 3, false, false}, "", {2, 3}, Labels::kTwo},
      {"negative first", 10, 10, {-1, 1, false, false}, kInvalidRectangleUpdate, {}},
      {"negative count", 10, 10, {0, -1, false, false}, kInvalidRectangleUpdate, {}},
      {"first past the end", 10, 10, {11, 0, false, false}, kInvalidRectangleUpdate, {}},
      {"count past the end", 10, 10, {5, 6, false, false}, kInvalidRectangleUpdate, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererRectangles store;
    // The frame views this vector rather than copying it, so it has to be a named variable that
    // lives through the call.
    auto first = rects(c.before);
    ASSERT_TRUE(store.storeRectangles(FrameOf(first, {0, c.before, true, false})).has_value());
    // Taken as copies before the second frame, since that frame changes the store in place when it
    // succeeds.
    auto old_instances = store.instances;
    auto old_batches = store.rectangleBatches;

    auto next = rects(c.after);
    for (auto& r : next) r.Color.Red = 0.9f;  // every record differs from the stored one
    Frame frame = FrameOf(next, c.update);
    frame.TextLabels = labelList(c.labels);
    auto got = store.storeRectangles(frame);
    // A refusal must come before the first write: had some instances been repacked or batches
    // regrouped, the comparison with the copies would fail.
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), c.error);
      EXPECT_TRUE(sameInstances(store.instances, old_instances));
      EXPECT_EQ(store.rectangleBatches, old_batches);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, c.range);
    // Both sizes are asserted rather than expected because the loop below indexes up to `c.after`.
    ASSERT_EQ(store.instances.size(), size_t(c.after));
    ASSERT_EQ(store.rectangleClips.size(), size_t(c.after));
    for (int i = 0; i < c.after; ++i) {
      // Red shows which instances were packed again. For the update {3, 2}, instances 3 and 4 must
      // read 0.9 and the others still 0.1, although the frame's array holds 0.9 throughout. With a
      // count of 0 no index qualifies, so all must keep the old value.
      bool changed = i >= c.range.First && i < c.range.First + c.range.Count;
      float red = store.instances[size_t(i)].Color.X;
      EXPECT_EQ(red, changed ? 0.9f : 0.1f) << "instance " << i;
      EXPECT_EQ(store.rectangleClips[size_t(i)].Layer, next[size_t(i)].Layer);
    }
    // The batches cover every instance.
    int covered = 0;
    for (const auto& b : store.rectangleBatches) covered += b.Count;
    EXPECT_EQ(covered, c.after);
  }
}

TEST(StoreRectangles, ClipRecordsCarryOnlyLayerAndClip) {
  std::vector<render::Rectangle> r = {plain(0, 2), plain(1, 2), plain(2, 1)};
  r[1].Clipped = true;
  r[1].Clip = {1, 2, 3, 4};
  RendererRectangles store;
  ASSERT_TRUE(store.storeRectangles(FrameOf(r, {0, 3, true, false})).has_value());
  // The key holds layer, clip flag and clip rectangle, the values that decide whether neighbours
  // can share a batch. Colour and bounds are left out, so changing them needs no regrouping.
  EXPECT_EQ(store.rectangleClips[1], (render::BatchKey{2, true, {1, 2, 3, 4}}));
  // Batches: layer 1 first (instance 2), then instance 0 and the clipped 1.
  ASSERT_EQ(store.rectangleBatches.size(), 3u);
  // Lower layers come first whatever their index, and within a layer the index order holds.
  // Instances 0 and 1 share layer 2 but differ in clip, so they cannot be drawn under one scissor
  // and stay two batches.
  EXPECT_EQ(store.rectangleBatches[0].First, 2);
  EXPECT_EQ(store.rectangleBatches[1].First, 0);
  EXPECT_EQ(store.rectangleBatches[2].First, 1);
  EXPECT_TRUE(store.rectangleBatches[2].Clipped);
}

// A change in place regroups only when a layer or clip changed; either way
// the batches are those of the whole new array.
TEST(StoreRectangles, InPlaceChangesKeepBatchesCurrent) {
  // A plain function pointer is enough here because the lambdas capture nothing.
  struct Case {
    const char* name;
    void (*change)(render::Rectangle&);
  };
  const Case cases[] = {
      {"colour", [](render::Rectangle& r) { r.Color.Green = 1; }},
      {"layer", [](render::Rectangle& r) { r.Layer = 7; }},
      {"clip on",
       [](render::Rectangle& r) {
         r.Clipped = true, r.Clip = {1, 1, 5, 5};
       }},
      {"clip moved",
       [](render::Rectangle& r) {
         r.Clipped = true, r.Clip = {2, 1, 5, 5};
       }},
      {"NaN clip",
       [](render::Rectangle& r) {
         r.Clipped = true, r.Clip = {std::numeric_limits<float>::quiet_NaN(), 1, 5, 5};
       }},
  };
  // One store and one array serve all the cases, so changes add up: the layer 7 set by the second
  // case is still there when the clips are changed.
  RendererRectangles store;
  auto r = rects(12);
  // A single layer makes one batch of 12 to start with. Moving records 4 and 5 to layer 7 must
  // split it into three: 0-3 and 6-11 on layer 1, then 4-5 on layer 7.
  for (auto& x : r) x.Layer = 1;
  ASSERT_TRUE(store.storeRectangles(FrameOf(r, {0, 12, true, false})).has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop touches exactly the records named by the update {4, 2} below. A change outside that
    // range would reach `want` but not the store.
    for (int i = 4; i < 6; ++i) c.change(r[size_t(i)]);
    ASSERT_TRUE(store.storeRectangles(FrameOf(r, {4, 2, false, false})).has_value());
    std::vector<render::Batch> want;
    // The expected batches are grouped from scratch over the full array, so a store that skips
    // regrouping when it should not is caught.
    render::GroupBatches(want, r);
    ASSERT_EQ(store.rectangleBatches.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      const auto &got = store.rectangleBatches[i], &w = want[i];
      EXPECT_EQ(std::tie(got.Layer, got.Clipped, got.First, got.Count),
                std::tie(w.Layer, w.Clipped, w.First, w.Count));
      // The clip is left out of the tuple above and compared as bytes, since a NaN field is
      // unequal to itself under `==`.
      EXPECT_EQ(0, std::memcmp(&got.Clip, &w.Clip, sizeof(w.Clip)));  // NaN stays NaN
    }
  }
}

// An icon's record becomes one instance per triangle. Frame by frame the
// CPU copy is the packing of every record's instances, what lies outside
// the answered range is what was there, and the batches are those of the
// instances; the update names records, the range instances.
TEST(StoreRectangles, AnIconRecordStandsForItsTriangles) {
  // Builds `n` small right triangles in a row, one unit apart. `shift` moves them all, which gives
  // lists of equal length with different geometry.
  const auto painted = [](int n, float shift) {
    auto p = std::make_shared<scene::Painted>();
    for (int i = 0; i < n; ++i) {
      const float x = float(i) + shift;
      p->Triangles.push_back(scene::PaintedOf(
          {scene::Point{x, 0}, scene::Point{x + 1, 0}, scene::Point{x, 1}}, {1, 0, 0, 1}, 1));
    }
    return p;
  };
  // These pointers own the triangle lists. The records hold raw pointers to them, so the owners
  // must outlive every frame stored below. `three` and `other` match in count, which tells a
  // change of content from a change of length.
  const auto three = painted(3, 0), other = painted(3, 0.5f), five = painted(5, 0);
  const auto icon = [](const std::shared_ptr<scene::Painted>& p, float x, uint16_t layer) {
    render::Rectangle r;
    r.Kind = scene::Kind::Icon;
    r.Painted = p.get();
    r.Bounds = {x, 2, 0, 0};
    r.Layer = layer;
    return r;
  };
  // The steps build on one another and cannot be reordered. With record 1 grown from 3 to 5
  // triangles, 11 instances become 13 and all from index 1 on move: {1, 12}. Record 0 turned into
  // an icon of three makes 15: {0, 15}. Cutting to three records leaves 3 + 5 + 1 = 9 instances,
  // so the range is {9, 0}, and the plain record 2 is then instance 8.
  struct Step {
    const char* name;
    // Unlike the function pointers of the test above, these lambdas capture the icon helpers and
    // lists, so they need `std::function`.
    std::function<void(std::vector<render::Rectangle>&)> change;
    render::Update update;
    InstanceRange range;
  };
  // From: plain 0, icon of three, plain 2, icon of five, plain 4 (instances
  // 0, 1-3, 4, 5-9, 10).
  const Step steps[] = {
      {"the first frame",
       [&](auto& r) {
         r = {plain(0), icon(three, 10, 1), plain(2), icon(five, 20, 0), plain(4)};
       },
       {0, 5, true, false},
       {0, 11}},
      {"an icon moved",
       [&](auto& r) { r[1].Bounds.X = 12; },
       {1, 1, false, false},
       {1, 3}},
      {"an icon given another list of as many triangles",
       [&](auto& r) { r[1].Painted = other.get(); },
       {1, 1, false, false},
       {1, 3}},
      {"an icon restamped",
       [&](auto& r) { r[3].Layer = 2, r[3].Clipped = true, r[3].Clip = {0, 0, 5, 5}; },
       {3, 1, false, false},
       {5, 5}},
      {"an icon of another count: the rest moves",
       [&](auto& r) { r[1].Painted = five.get(); },
       {1, 1, false, false},
       {1, 12}},
      {"a plain record becomes an icon",
       [&](auto& r) { r[0] = icon(three, 0, 0); },
       {0, 1, false, false},
       {0, 15}},
      {"appended behind the icons",
       [&](auto& r) { r.push_back(plain(5)); r.push_back(icon(three, 30, 1)); },
       {5, 2, false, false},
       {15, 4}},
      {"cut inside an icon's records",
       [&](auto& r) { r.resize(3); },
       {3, 0, false, true},
       {9, 0}},
      {"a plain change after the icons",
       [&](auto& r) { r[2].Color.Red = 0.7f; },
       {2, 1, false, false},
       {8, 1}},
  };
  RendererRectangles store;
  std::vector<render::Rectangle> records;
  std::vector<RectangleInstance> before;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(records);
    auto got = store.storeRectangles(FrameOf(records, step.update));
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, step.range);
    std::vector<render::Rectangle> expanded;
    for (const auto& r : records) {
      // Expands the records independently of the store: an icon yields one rectangle per triangle,
      // a plain record yields itself.
      render::ForEachInstance(r, [&](const render::Rectangle& t) { expanded.push_back(t); });
    }
    std::vector<RectangleInstance> want;
    for (const auto& t : expanded) want.push_back(makeRectangleInstance(t));
    ASSERT_TRUE(sameInstances(store.instances, want));
    // Only the part common to the old and new arrays can be compared, as a step may lengthen or
    // shorten them. On the first step `before` is empty and the loop does nothing.
    for (size_t i = 0; i < std::min(before.size(), want.size()); ++i) {
      // Instances in the range are uploaded again and may differ. Any other difference would leave
      // the GPU copy stale, because the answered range is what tells the caller which data to
      // send.
      if (int(i) >= got->First && int(i) < got->First + got->Count) continue;
      EXPECT_EQ(0, std::memcmp(&before[i], &want[i], sizeof(RectangleInstance)))
          << "instance " << i << " outside the range changed";
    }
    std::vector<render::Batch> batches;
    // Grouping runs over the expanded list, because a batch's First and Count are instance indices
    // and not record indices.
    render::GroupBatches(batches, expanded);
    EXPECT_EQ(store.rectangleBatches, batches);
    before = store.instances;
  }
}

// ---- Packing ----

TEST(Packing, Triangle) {
  render::Rectangle t;
  t.Kind = scene::Kind::Triangle;
  t.Layer = 3;
  t.EdgeMask = 5;
  t.Points = {{{1, 2}, {3, 4}, {5, 6}}};
  t.Color = {1, 0, 0, 1};
  t.Shade.On = true;
  t.Shade.Colors = {{{0, 1, 0, 1}, {0, 0, 1, 1}}};
  RectangleInstance r = makeRectangleInstance(t);
  EXPECT_EQ(r.Bounds, (Float4{1, 2, 3, 4}));
  // The third vertex (5, 6) sits in x and z, around the layer 3 in y. The last component is the
  // edge mask plus one: 5 + 1 = 6. Adding one keeps it above zero even without edges, which is how
  // the vertex shader tells a triangle from a rectangle.
  EXPECT_EQ(r.Style, (Float4{5, 3, 6, 6}));
  EXPECT_EQ(r.Color, (Float4{1, 0, 0, 1}));
  EXPECT_EQ(r.Shade1, (Float4{0, 1, 0, 1}));
  EXPECT_EQ(r.Shade2, (Float4{0, 0, 1, 1}));

  // Unshaded: both other vertices take the rectangle's colour.
  t.Shade.On = false;
  r = makeRectangleInstance(t);
  EXPECT_EQ(r.Shade1, (Float4{1, 0, 0, 1}));
  EXPECT_EQ(r.Shade2, (Float4{1, 0, 0, 1}));

  scene::StrokeCoverage cov;
  cov.Points = {{{7, 8}, {9, 10}, {11, 12}}};
  cov.EdgeMask = 3;
  t.SetStrokeCoverage(cov);
  r = makeRectangleInstance(t);
  // Coverage adds 16 to the mode, so 5 + 1 + 16 = 22. The two shade vectors then carry the
  // coverage triangle and its own mask 3 in place of vertex colours, while the 5 in the mode
  // remains the mask of the drawn triangle.
  EXPECT_EQ(r.Style.W, 22.0f);
  EXPECT_EQ(r.Shade1, (Float4{7, 8, 9, 10}));
  EXPECT_EQ(r.Shade2, (Float4{11, 12, 3, 0}));
}

TEST(Packing, TriangleModeKeepsEdgeAndStrokeBitsOnly) {
  struct Case {
    uint8_t mask;
    bool coverage;
    float mode;
  };
  // The mode is (mask & 15) + 1, plus 16 with coverage. Mask 255 gives 15 + 1 = 16, or 32 with
  // coverage; mask 16 has no bits left and gives 1, or 17 with coverage.
  const Case cases[] = {
      {0, false, 1},   {5, false, 6},    {7, false, 8},
      {15, false, 16}, {255, false, 16},  // would wrap to 0 and draw a rectangle
      {16, false, 1},                     // must not claim coverage the vectors do not carry
      {5, true, 22},   {255, true, 32},  {16, true, 17},
  };
  for (const Case& c : cases) {
    // The mask is cast to `int` because a `uint8_t` would be streamed as a character.
    SCOPED_TRACE(testing::Message() << "mask " << int(c.mask) << " coverage " << c.coverage);
    render::Rectangle t;
    t.Kind = scene::Kind::Triangle;
    t.EdgeMask = c.mask;
    // An empty coverage still sets the flag: calling the setter matters, not the values passed.
    if (c.coverage) t.SetStrokeCoverage({});
    EXPECT_EQ(PackTriangleCoverage(t).Mode, c.mode);
    EXPECT_GE(makeRectangleInstance(t).Style.W, 1.0f);
  }
}

TEST(Packing, Shadows) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float blur;
    bool shadow_style;
  };
  // The shader takes the shadow path when the third style component is above zero. Zero, negative
  // and NaN blurs must therefore all be packed as 0; a comparison such as blur <= 0 would let NaN
  // through.
  for (Case c : {Case{4, true}, Case{0, false}, Case{-1, false}, Case{nan, false}}) {
    SCOPED_TRACE(c.blur);
    render::Rectangle s = plain(5);
    s.Kind = scene::Kind::Shadow;
    s.Radius = 6;
    s.Shadow = {1, 2, c.blur, 3};
    RectangleInstance r = makeRectangleInstance(s);
    EXPECT_EQ(r.Bounds, (Float4{5, 1, 2, 3}));
    if (c.shadow_style) {
      EXPECT_EQ(r.Style, (Float4{6, 0, 4, 0}));
      // Offset 1, 2 and the fourth shadow field 3 move to the first shade vector, while the blur 4
      // goes to the style, where it also marks the record as a shadow.
      EXPECT_EQ(r.Shade1, (Float4{1, 2, 3, 0}));
    } else {  // drawn as the rounded rectangle of its bounds
      EXPECT_EQ(r.Style, (Float4{6, 0, 0, 0}));
      EXPECT_EQ(r.Shade1, Float4{});
    }
    EXPECT_EQ(r.Shade2, Float4{});
  }
}

// ---- Growth ----

TEST(InstanceCapacity, Cases) {
  struct Case {
    int64_t capacity, length, want;
  };
  // The result is the larger of twice the capacity and the length, with the doubling capped at the
  // limit. So 100 to 150 gives 200, and 100 to 250 gives 250. A length above the limit is passed
  // on unchanged, never cut down to a buffer too small for its data.
  const Case cases[] = {
      {100, 150, 200},
      {100, 250, 250},
      {0, 7, 7},
      {30'000'000, 30'000'001, kMaxInstances},  // doubling past the limit is clamped
      {kMaxInstances - 1, kMaxInstances, kMaxInstances},
      {kMaxInstances, kMaxInstances + 1, kMaxInstances + 1},  // refused by the creation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.capacity << " -> " << c.length);
    EXPECT_EQ(nextInstanceCapacity(c.capacity, c.length), c.want);
  }
  // The largest buffer needs more bytes than a signed 32-bit value can hold but still fits an
  // unsigned one, so byte sizes must not pass through `int`.
  EXPECT_GT(kMaxInstances * kInstanceBytes, int64_t(INT32_MAX));
  EXPECT_LE(kMaxInstances * kInstanceBytes, int64_t(UINT32_MAX));
}

// ---- Frame application ----

// What applying a frame does on the CPU, from a store of `before` instances
// and a GPU buffer of `capacity` records. A failing frame changes nothing.
TEST(PlanFrame, Cases) {
  // `capacity` is given apart from the store so that a case can set them at odds, as with 30
  // instances on the CPU and no GPU buffer.
  struct Case {
    const char* name;
    int before, capacity;
    int after;
    render::Update update;
    Labels labels;
    // In order: rectangles stored, labels changed, the new capacity (0 keeps the buffer) and the
    // instances to upload. A new buffer starts without the old contents, so growing 100 to 150
    // uploads {0, 150} and not just the suffix {100, 50}. With capacity 0 and 8 instances left,
    // the growth rule gives 8 and all of {0, 8} is sent.
    FramePlan want;
    std::string_view error = {};
  };
  const Case cases[] = {
      {"empty update: nothing at all", 10, 10, 10, {0, 0, false, false}, Labels::kNone, {}},
      {"empty update with labels: only the labels, and a regroup",
       10,
       10,
       10,
       {0, 0, false, false},
       Labels::kTwo,
       {false, true, 0, {0, 0}}},
      {"empty update with an empty label list",
       10,
       10,
       10,
       {0, 0, false, false},
       Labels::kEmpty,
       {false, true, 0, {0, 0}}},
      {"labels only, on a renderer that never had rectangles",
       0,
       0,
       0,
       {0, 0, false, false},
       Labels::kTwo,
       {false, true, 0, {0, 0}}},
      {"change within the buffer",
       10,
       10,
       10,
       {3, 2, false, false},
       Labels::kNone,
       {true, false, 0, {3, 2}}},
      {"change and labels",
       10,
       10,
       10,
       {3, 2, false, false},
       Labels::kTwo,
       {true, true, 0, {3, 2}}},
      {"rebuild to 0: nothing to upload",
       10,
       10,
       0,
       {0, 0, true, false},
       Labels::kNone,
       {true, false, 0, {0, 0}}},
      {"rebuild to 0 with labels",
       10,
       10,
       0,
       {0, 0, true, false},
       Labels::kTwo,
       {true, true, 0, {0, 0}}},
      {"growth within the buffer: the suffix",
       10,
       100,
       12,
       {10, 2, false, false},
       Labels::kNone,
       {true, false, 0, {10, 2}}},
      {"100 grown to 150: doubled, all uploaded",
       100,
       100,
       150,
       {100, 50, false, false},
       Labels::kNone,
       {true, false, 200, {0, 150}}},
      {"100 grown to 250: the length, all uploaded",
       100,
       100,
       250,
       {100, 150, false, false},
       Labels::kNone,
       {true, false, 250, {0, 250}}},
      {"shrink: nothing to upload",
       12,
       12,
       10,
       {10, 0, false, true},
       Labels::kNone,
       {true, false, 0, {10, 0}}},
      // After a failed growth the capacity is 0: even a shrink regrows first.
      {"shrink after a failed growth",
       30,
       0,
       8,
       {8, 0, false, true},
       Labels::kNone,
       {true, false, 8, {0, 8}}},
      {"refused update", 10, 10, 12, {8, 2, false, false}, Labels::kTwo, {}, kGrewOutsideSuffix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererRectangles store;
    auto first = rects(c.before);
    ASSERT_TRUE(store.storeRectangles(FrameOf(first, {0, c.before, true, false})).has_value());
    const auto old_instances = store.instances;
    const auto old_batches = store.rectangleBatches;

    auto next = rects(c.after);
    for (auto& r : next) r.Color.Red = 0.9f;
    Frame frame = FrameOf(next, c.update);
    frame.TextLabels = labelList(c.labels);
    // Planning also stores: on success with rectangle changes the CPU copy is already the new
    // frame's when this returns, so the copies above must be taken earlier.
    auto got = store.planFrame(frame, c.capacity);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), c.error);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(*got, c.want);
      // A label change alone asks for regrouping too, because labels can split rectangle batches
      // in the draw list.
      EXPECT_EQ(got->Regroup(), c.want.Rectangles || c.want.Labels);
    }
    // Frames that stored rectangles are done here. Refused frames, empty updates and label-only
    // frames go on to the checks that nothing moved.
    if (c.error.empty() && c.want.Rectangles) {
      EXPECT_EQ(store.instances.size(), size_t(c.after));
      continue;
    }
    // Not stored: the CPU copy and its batches are as they were.
    EXPECT_TRUE(sameInstances(store.instances, old_instances));
    EXPECT_EQ(store.rectangleBatches, old_batches);
  }
}

// A labels-only frame while labels are not kept (the label view stays
// empty): the draw list is rebuilt from the unchanged batches alone, so it is
// what it was, and empty for a renderer that never had rectangles.
TEST(PlanFrame, LabelsOnlyFrameKeepsTheDrawList) {
  const std::vector<LabelPlacement> no_labels;
  const std::vector<int> no_order;
  for (int before : {0, 12}) {
    SCOPED_TRACE(before);
    RendererRectangles store;
    auto r = rects(before);
    ASSERT_TRUE(store.storeRectangles(FrameOf(r, {0, before, true, false})).has_value());
    // The grouping writes into this vector on both calls. `was` is a separate vector, so the
    // second call cannot overwrite the expected value.
    std::vector<CompositingBatch> list;
    const std::vector<CompositingBatch> was =
        groupCompositingLayers(store.rectangleBatches, no_labels, no_order, list);

    Frame frame = FrameOf(r, {0, 0, false, false});
    frame.TextLabels = labelList(Labels::kTwo);
    auto plan = store.planFrame(frame, before);
    ASSERT_TRUE(plan.has_value());
    ASSERT_TRUE(plan->Regroup());
    EXPECT_EQ(groupCompositingLayers(store.rectangleBatches, no_labels, no_order, list), was);
    EXPECT_EQ(list.empty(), before == 0);
    for (const auto& e : list) EXPECT_EQ(e.Kind, CompositingKind::kRectangles);
  }
}

// ---- Draw list ----

render::Batch batch(uint16_t layer, int first, int count, bool clipped = false) {
  render::Batch b;
  b.Layer = layer;
  b.First = first;
  b.Count = count;
  b.Clipped = clipped;
  if (clipped) b.Clip = {float(first), 0, 1, 1};
  return b;
}

CompositingBatch rectEntry(uint16_t layer, int first, int count) {
  return {CompositingKind::kRectangles, layer, false, {}, first, count};
}
// For labels, First and Count are positions in the layer-sorted order array. They are neither
// label indices nor instance indices, which is what rectangle entries hold.
CompositingBatch labelEntry(uint16_t layer, int first, int count) {
  return {CompositingKind::kLabels, layer, false, {}, first, count};
}

TEST(GroupCompositingLayers, Cases) {
  // A label is given as layer and ShapesBefore, and `order` lists label indices by layer. In
  // "labels only", `order` {1, 0} puts label 1 of layer 0 at position 0 and label 0 of layer 1 at
  // position 1, so the entries start at 0 and 1.
  struct Case {
    const char* name;
    std::vector<render::Batch> batches;
    std::vector<LabelPlacement> labels;
    std::vector<int> order;
    std::vector<CompositingBatch> want;
  };
  // With ShapesBefore 5 the batch 0-9 becomes 0-4, the label, then 5-9. At 0 or at 99 of 3
  // instances there is nothing to split, and no empty rectangle entry may appear.
  const Case cases[] = {
      {"a label splits the batch",
       {batch(0, 0, 10)},
       {{0, 5}},
       {0},
       {rectEntry(0, 0, 5), labelEntry(0, 0, 1), rectEntry(0, 5, 5)}},
      {"equal ShapesBefore share an entry",
       {batch(0, 0, 10)},
       {{0, 5}, {0, 5}},
       {0, 1},
       {rectEntry(0, 0, 5), labelEntry(0, 0, 2), rectEntry(0, 5, 5)}},
      {"a label between layers",
       {batch(1, 0, 4), batch(3, 4, 4)},
       {{2, 0}},
       {0},
       {rectEntry(1, 0, 4), labelEntry(2, 0, 1), rectEntry(3, 4, 4)}},
      {"labels only", {}, {{1, 0}, {0, 0}}, {1, 0}, {labelEntry(0, 0, 1), labelEntry(1, 1, 1)}},
      {"rectangles only",
       {batch(0, 0, 3), batch(2, 3, 1)},
       {},
       {},
       {rectEntry(0, 0, 3), rectEntry(2, 3, 1)}},
      {"label before the first instance",
       {batch(0, 0, 3)},
       {{0, 0}},
       {0},
       {labelEntry(0, 0, 1), rectEntry(0, 0, 3)}},
      {"label after the last instance",
       {batch(0, 0, 3)},
       {{0, 99}},
       {0},
       {rectEntry(0, 0, 3), labelEntry(0, 0, 1)}},
      {"nothing", {}, {}, {}, {}},
  };
  // Shared by all the cases, so entries left over from an earlier, longer list would show up in a
  // later result.
  std::vector<CompositingBatch> storage;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(groupCompositingLayers(c.batches, c.labels, c.order, storage), c.want);
  }
}

// The draw list against a naive model: every instance and label as one item,
// stably sorted by layer, then by position (a label before the instance whose
// index equals its ShapesBefore).
TEST(GroupCompositingLayers, MatchesNaiveModel) {
  // A fixed seed repeats the same 300 rounds on each run, so a failing round number can be
  // reproduced.
  std::mt19937 rng(38);
  std::vector<CompositingBatch> storage;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    int n = int(rng() % 40);
    std::vector<render::Rectangle> clips(static_cast<size_t>(n));
    for (auto& r : clips) {
      r.Layer = uint16_t(rng() % 4);
      r.Clipped = rng() % 3 == 0;
      // Two possible clips make equal and unequal neighbours both common, which exercises merging
      // as well as splitting.
      if (r.Clipped) r.Clip = {float(rng() % 2), 0, 1, 1};
    }
    std::vector<render::Batch> batches;
    render::GroupBatches(batches, clips);
    std::vector<LabelPlacement> labels(rng() % 8);
    // Layer 4 can hold labels but no rectangles, and ShapesBefore can reach n + 1, past the last
    // instance. The added 2 also keeps the divisor above zero when n is 0.
    for (auto& l : labels) l = {uint16_t(rng() % 5), uint32_t(rng() % (n + 2))};
    // Labels come in paint order: ShapesBefore never falls along the list.
    std::sort(labels.begin(), labels.end(), [](const LabelPlacement& a, const LabelPlacement& b) {
      return a.ShapesBefore < b.ShapesBefore;
    });
    std::vector<int> order(labels.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    // Stability matters: within a layer the labels must keep their rising ShapesBefore from the
    // sort above.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return labels[size_t(a)].Layer < labels[size_t(b)].Layer;
    });

    // Item: (layer, position, 0 label / 1 instance, label order position or
    // instance index).
    using Item = std::tuple<int, int64_t, int, int>;
    // Tuples compare from left to right, so the 0 or 1 in third place settles ties of position. A
    // label with ShapesBefore 5 is (layer, 5, 0, p) and sorts before instance 5, (layer, 5, 1, 5).
    std::vector<Item> want;
    for (int i = 0; i < n; ++i) want.emplace_back(clips[size_t(i)].Layer, i, 1, i);
    for (size_t p = 0; p < order.size(); ++p) {
      const auto& l = labels[size_t(order[p])];
      // Stores the position `p` in the order array and not the label's index, to match what label
      // entries count in.
      want.emplace_back(l.Layer, int64_t(l.ShapesBefore), 0, int(p));
    }
    std::stable_sort(want.begin(), want.end());

    std::vector<Item> got;
    // Unrolls the draw list into single items. Comparing the whole sequence with the model catches
    // a wrong order as well as items that are missing or drawn twice.
    for (const auto& e : groupCompositingLayers(batches, labels, order, storage)) {
      ASSERT_GT(e.Count, 0);
      for (int k = e.First; k < e.First + e.Count; ++k) {
        if (e.Kind == CompositingKind::kLabels) {
          const auto& l = labels[size_t(order[size_t(k)])];
          EXPECT_EQ(l.Layer, e.Layer);
          got.emplace_back(l.Layer, int64_t(l.ShapesBefore), 0, k);
        } else {
          const auto& r = clips[size_t(k)];
          EXPECT_EQ(r.Layer, e.Layer);
          EXPECT_EQ(r.Clipped, e.Clipped);
          // The clip rectangle is compared only where the flag is set; without it the rectangle
          // has no effect.
          if (r.Clipped) {
            EXPECT_EQ(r.Clip, e.Clip);
          }
          got.emplace_back(r.Layer, k, 1, k);
        }
      }
    }
    EXPECT_EQ(got, want);
  }
}

// ---- Scissors ----

TEST(Scissors, Labels) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    bool clipped;
    gfx::Rect clip;
    float scale;
    render::Scissor want;
  };
  // The target is 100 x 50 pixels and a result lists left, top, right, bottom and whether anything
  // is left to draw. The clip spans 10.2 to 20.3 and 5.7 to 8.8, so rounding outwards gives 10, 5,
  // 21, 9. Scale is applied before rounding: 20.4 to 40.6 gives 20 and 41. A clip beyond the right
  // side collapses to 100-100 and is not drawn.
  const Case cases[] = {
      {"no clip", false, {}, 1, {0, 0, 100, 50, true}},
      {"rounds outwards", true, {10.2f, 5.7f, 10.1f, 3.1f}, 1, {10, 5, 21, 9, true}},
      {"scaled", true, {10.2f, 5.7f, 10.1f, 3.1f}, 2, {20, 11, 41, 18, true}},
      {"clamped", true, {-5, -5, 500, 500}, 1, {0, 0, 100, 50, true}},
      {"outside", true, {200, 10, 5, 5}, 1, {100, 10, 100, 15, false}},
      {"empty", true, {10, 10, 0, 5}, 1, {10, 10, 10, 15, false}},
      {"infinite", true, {0, 0, inf, inf}, 1, {0, 0, 100, 50, true}},
      {"NaN", true, {nan, 0, 5, 5}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(labelScissor(100, 50, c.scale, c.clipped, c.clip), c.want);
  }
}

TEST(Scissors, RectangleBatches) {
  CompositingBatch open = rectEntry(0, 0, 1);
  EXPECT_EQ(rectangleScissor(open, 100, 50, 1), (render::Scissor{0, 0, 100, 50, true}));
  CompositingBatch clipped = open;
  clipped.Clipped = true;
  // Edges are rounded one by one: 10.4 and 20.4 go to 10 and 20, 5.5 and 15.5 to 6 and 16. The
  // label rule would give 10, 5, 21, 16 for the same clip, so the two functions are not
  // interchangeable.
  clipped.Clip = {10.4f, 5.5f, 10, 10};  // rounded to the nearest pixel
  EXPECT_EQ(rectangleScissor(clipped, 100, 50, 1), (render::Scissor{10, 6, 20, 16, true}));
  clipped.Clip = {150, 0, 10, 10};
  EXPECT_FALSE(rectangleScissor(clipped, 100, 50, 1).Ok);
}

// ---- Buffer sizes ----

TEST(PlanBuffers, ResizeHeadroom) {
  // A live resize from 800 x 600 to 810 x 600 at sync 0 resizes once to
  // 832 x 640; later steps up to that size keep the buffers.
  BufferPlan p = planBuffers(false, 0, 0, 800, 600, true);
  // Headroom rounds each side up to a multiple of 64: 800 to 13 x 64 = 832 and 600 to 10 x 64 =
  // 640.
  EXPECT_EQ(p, (BufferPlan{true, 832, 640}));
  p = planBuffers(true, 832, 640, 810, 600, true);
  EXPECT_EQ(p, (BufferPlan{false, 832, 640}));
  p = planBuffers(true, 832, 640, 832, 640, true);
  EXPECT_FALSE(p.Resize);
  p = planBuffers(true, 832, 640, 833, 600, true);
  // One pixel past the buffer is enough to resize. The width goes to the next multiple, 14 x 64 =
  // 896, while 600 still rounds to 640.
  EXPECT_EQ(p, (BufferPlan{true, 896, 640}));
  // Without headroom (sync 1, or composited) the buffers follow the client.
  p = planBuffers(true, 832, 640, 810, 600, false);
  EXPECT_EQ(p, (BufferPlan{true, 810, 600}));
  p = planBuffers(true, 810, 600, 810, 600, false);
  EXPECT_FALSE(p.Resize);
  // With the first argument false the sizes are not trusted: a resize is planned although they
  // match the client exactly.
  p = planBuffers(false, 810, 600, 810, 600, false);
  EXPECT_TRUE(p.Resize);
  // Huge sizes do not overflow.
  p = planBuffers(false, 0, 0, INT_MAX, 1, true);
  // Rounding the largest `int` up to a multiple of 64 would overflow, so the width stays at that
  // value.
  EXPECT_EQ(p.Width, INT_MAX);
}

TEST(ClearValues, PremultipliedOnlyForACompositedWindow) {
  // Premultiplying scales red, green and blue by alpha: red 1 at alpha 0.5 becomes 0.5. Alpha 1
  // leaves the colour as it is, and alpha 0 turns all four values to 0, whatever the colour was.
  struct Case {
    const char* name;
    Color color;
    bool composited;
    std::array<float, 4> want;
  } cases[] = {
      {"composited: premultiplied", {1, 0, 0, 0.5}, true, {0.5f, 0, 0, 0.5f}},
      {"redirected: as given", {1, 0, 0, 0.5}, false, {1, 0, 0, 0.5f}},
      {"composited, opaque", {0.2, 0.4, 0.6, 1}, true, {0.2f, 0.4f, 0.6f, 1}},
      {"composited, transparent", {0.2, 0.4, 0.6, 0}, true, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clearValues(c.color, c.composited), c.want);
  }
}

}  // namespace
}  // namespace nodra::platform

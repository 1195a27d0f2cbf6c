// The store against a naive model: random frames of inserts at any position,
// sets (kind switches, NaN values, equal values; icons moved or given another
// painted list of as many triangles), removals and drains. After
// every Apply the array must equal the pre-order walk of the scene's live
// shapes (an icon one record, whose instances are its triangles moved by its
// origin), and the Update must keep the promises the renderer checks.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nodra/internal/render/store.h"
#include "nodra/internal/scene/scene.h"
#include "nodra/internal/scene/scene_testutil.h"

namespace nodra::render {
namespace {

using scene::ID;
using scene::Kind;

bool Same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
bool Same(scene::Point a, scene::Point b) { return Same(a.X, b.X) && Same(a.Y, b.Y); }
bool Same(const scene::Rect& a, const scene::Rect& b) {
  return Same(a.X, b.X) && Same(a.Y, b.Y) && Same(a.Width, b.Width) && Same(a.Height, b.Height);
}
bool Same(const scene::Color& a, const scene::Color& b) {
  return Same(a.Red, b.Red) && Same(a.Green, b.Green) && Same(a.Blue, b.Blue) &&
         Same(a.Alpha, b.Alpha);
}

// Bit-exact equality, NaNs included; with `stamped` also layer and clip.
bool Same(const Rectangle& a, const Rectangle& b, bool stamped) {
  bool same =
      a.ID == b.ID && a.Painted == b.Painted && a.Kind == b.Kind && Same(a.Bounds, b.Bounds) && Same(a.Color, b.Color) &&
      Same(a.Radius, b.Radius) && a.EdgeMask == b.EdgeMask &&
      a.has_stroke_coverage == b.has_stroke_coverage && a.Shade.On == b.Shade.On &&
      Same(a.Shade.Colors[0], b.Shade.Colors[0]) && Same(a.Shade.Colors[1], b.Shade.Colors[1]) &&
      Same(a.Shadow.OffsetX, b.Shadow.OffsetX) && Same(a.Shadow.OffsetY, b.Shadow.OffsetY) &&
      Same(a.Shadow.Blur, b.Shadow.Blur) && Same(a.Shadow.Spread, b.Shadow.Spread);
  for (int i = 0; i < 3; ++i) same = same && Same(a.Points[i], b.Points[i]);
  if (stamped) {
    same = same && a.Layer == b.Layer && a.Clipped == b.Clipped && Same(a.Clip, b.Clip);
  }
  return same;
}

class Random {
 public:
  explicit Random(uint32_t seed) : rng_(seed) {}
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : rng_() % n; }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  float Value() {
    if (OneIn(40)) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(Below(64)) / 4.0f;
  }
  scene::Rect Box() { return {Value(), Value(), Value(), Value()}; }
  scene::Color Paint() { return {Value(), Value(), Value(), Value()}; }
  scene::Point Pt() { return {Value(), Value()}; }
  std::array<scene::Point, 3> Tri() { return {Pt(), Pt(), Pt()}; }

 private:
  std::mt19937 rng_;
};

// Painted lists the icons draw: two of each length from 1 to 4.
std::vector<std::shared_ptr<const scene::Painted>> PaintedLists() {
  Random r(7);
  std::vector<std::shared_ptr<const scene::Painted>> out;
  for (int n = 1; n <= 8; ++n) {
    auto p = std::make_shared<scene::Painted>();
    for (int k = 0; k < (n + 1) / 2; ++k) {
      scene::Shade shade;
      const auto tri = r.Tri();
      const auto paint = r.Paint();
      const auto edges = static_cast<uint8_t>(r.Below(16));
      if (r.OneIn(2)) shade = {{r.Paint(), r.Paint()}, true};
      scene::AddPainted(*p, tri, paint, shade, edges);
    }
    out.push_back(std::move(p));
  }
  return out;
}

// One random write of a node's content, applied to the scene (insert or set)
// and to the model's records.
struct Content {
  Kind kind;
  scene::Rect bounds;
  scene::Color color;
  float radius;
  scene::Shadow shadow;
  std::array<scene::Point, 3> points;
  uint8_t edge_mask;
  scene::Shade shade;
  std::shared_ptr<const scene::StrokeCoverage> coverage;
  scene::Point origin;
  std::shared_ptr<const scene::Painted> painted;

  // An icon of `count` triangles (any count when 0).
  static Content Icon(Random& r, size_t count) {
    static const auto lists = PaintedLists();
    Content c{};
    c.kind = Kind::Icon;
    c.origin = r.Pt();
    const size_t pick = r.Below(2);
    const size_t n = count > 0 ? count : 1 + r.Below(4);
    c.painted = lists[2 * (n - 1) + pick];
    return c;
  }

  static Content Make(Random& r, bool icon = false) {
    if (icon) return Icon(r, 0);
    Content c{};
    c.kind = static_cast<Kind>(2 + r.Below(3));
    c.color = r.Paint();
    if (c.kind != Kind::Triangle) {
      c.bounds = r.Box();
      c.radius = r.Value();
    }
    if (c.kind == Kind::Shadow) c.shadow = {r.Value(), r.Value(), r.Value(), r.Value()};
    if (c.kind == Kind::Triangle) {
      c.points = r.Tri();
      c.edge_mask = static_cast<uint8_t>(r.Below(16));
      if (r.OneIn(2)) c.shade = {{r.Paint(), r.Paint()}, true};
      if (r.OneIn(3)) {
        c.coverage = std::make_shared<const scene::StrokeCoverage>(
            scene::StrokeCoverage{r.Tri(), static_cast<uint8_t>(r.Below(16))});
      }
    }
    return c;
  }

  // The instances of its record: itself, or an icon's triangles.
  std::vector<Rectangle> Instances(ID id) const {
    if (kind != Kind::Icon) return {Record(id)};
    std::vector<Rectangle> out;
    for (size_t k = 0; k < painted->Triangles.size(); ++k) {
      const auto& t = painted->Triangles[k];
      Rectangle want;
      want.ID = id;
      want.Kind = Kind::Triangle;
      want.Color = scene::FromPaint(t.Color);
      want.EdgeMask = t.EdgeMask;
      for (int i = 0; i < 3; ++i) {
        want.Points[i] = {t.Points[i].X + origin.X, t.Points[i].Y + origin.Y};
      }
      want.Shade = scene::ShadeOf(*painted, k);
      out.push_back(want);
    }
    return out;
  }

  Rectangle Record(ID id) const {
    Rectangle want;
    want.ID = id;
    want.Kind = kind;
    if (kind == Kind::Icon) {
      want.Bounds = {origin.X, origin.Y, 0, 0};
      want.Painted = painted.get();
      return want;
    }
    want.Bounds = bounds;
    want.Color = color;
    want.Radius = radius;
    want.EdgeMask = edge_mask;
    want.Points = points;
    want.Shade = shade;
    want.Shadow = shadow;
    if (coverage) want.SetStrokeCoverage(*coverage);
    return want;
  }

  std::pair<ID, bool> Insert(scene::Scene& s, ID previous) const {
    switch (kind) {
      case Kind::RoundedRectangle:
        return s.InsertRoundedRectangle(s.Root(), previous, bounds, color, radius);
      case Kind::Shadow:
        return s.InsertShadow(s.Root(), previous, bounds, color, radius, shadow);
      case Kind::Icon:
        return s.InsertIcon(s.Root(), previous, origin, painted);
      default:
        return s.InsertTriangle(s.Root(), previous, points, color, edge_mask, shade, coverage);
    }
  }

  bool Set(scene::Scene& s, ID id) const {
    switch (kind) {
      case Kind::RoundedRectangle:
        return s.SetRoundedRectangle(id, bounds, color, radius);
      case Kind::Shadow:
        return s.SetShadow(id, bounds, color, radius, shadow);
      case Kind::Icon:
        return s.SetIcon(id, origin, painted);
      default:
        return s.SetTriangle(id, edge_mask, coverage, color, points, shade);
    }
  }
};

// Checks one Update as the renderer does; returns the failure or "".
std::string CheckUpdate(const Update& u, int old_len, int new_len) {
  if (u.First < 0 || u.Count < 0 || u.First + u.Count > new_len) return "range outside the array";
  if (u.Rebuild) {
    if (u.First != 0 || u.Count != new_len || u.Shrink) return "rebuild is not the whole array";
    return "";
  }
  if (new_len > old_len && (u.First + u.Count != new_len || u.First > old_len)) {
    return "growth outside a suffix";
  }
  if (u.Shrink != (new_len < old_len)) return "Shrink does not match the length";
  if (new_len < old_len && u.First + u.Count != new_len) return "shrink outside a suffix";
  return "";
}

// The model: the root's children in order, each as the record it must have
// and the content last written to it.
struct Model {
  std::vector<Rectangle> shapes;
  std::vector<Content> contents;
};

void RunOne(uint32_t seed, int frames) {
  Random r(seed);
  scene::Scene s = scene::Scene::NewWithCapacity(16);
  Store store;
  Model model;
  std::vector<scene::Change> changes;
  std::vector<Rectangle> before;

  for (int frame = 0; frame < frames; ++frame) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " frame " << frame);
    // Mostly small frames, sometimes a burst of inserts or removals.
    int ops = static_cast<int>(r.Below(r.OneIn(10) ? 40 : 6));
    for (int op = 0; op < ops; ++op) {
      uint32_t what = r.Below(10);
      int n = static_cast<int>(model.shapes.size());
      if (what < 4 || n == 0) {
        // Insert anywhere; a quarter of the time at the end.
        int at = r.OneIn(4) ? n : static_cast<int>(r.Below(static_cast<uint32_t>(n) + 1));
        ID previous = at == 0 ? 0 : model.shapes[at - 1].ID;
        Content c = Content::Make(r, r.OneIn(4));
        auto [id, ok] = c.Insert(s, previous);
        ASSERT_TRUE(ok);
        model.shapes.insert(model.shapes.begin() + at, c.Record(id));
        model.contents.insert(model.contents.begin() + at, c);
      } else if (what < 8) {
        int i = static_cast<int>(r.Below(static_cast<uint32_t>(n)));
        Rectangle& m = model.shapes[i];
        const ID id = m.ID;
        if (r.OneIn(5)) {
          // Rewrite exactly what it holds: a change only when a NaN is in it,
          // and the record stays as it is either way.
          model.contents[i].Set(s, id);
          continue;
        }
        const bool icon = model.contents[i].kind == Kind::Icon;
        const size_t triangles = icon ? model.contents[i].painted->Triangles.size() : 0;
        if (icon && r.OneIn(8)) {
          // Neither another count nor another kind: refused, nothing changes.
          ASSERT_FALSE(Content::Icon(r, triangles % 4 + 1).Set(s, id));
          ASSERT_FALSE(Content::Make(r).Set(s, id));
          continue;
        }
        Content c = icon ? Content::Icon(r, triangles) : Content::Make(r);
        c.Set(s, id);
        Rectangle next = c.Record(id);
        next.Layer = m.Layer;
        m = next;
        model.contents[i] = c;
      } else {
        int i = static_cast<int>(r.Below(static_cast<uint32_t>(n)));
        ASSERT_TRUE(s.Remove(model.shapes[i].ID));
        model.shapes.erase(model.shapes.begin() + i);
        model.contents.erase(model.contents.begin() + i);
      }
    }

    before.assign(store.Rectangles().begin(), store.Rectangles().end());
    changes.clear();
    s.DrainChanges(changes);
    auto u = store.Apply(changes);
    ASSERT_TRUE(u.has_value()) << u.error().Message();

    auto got = store.Rectangles();
    const int old_len = static_cast<int>(before.size());
    const int new_len = static_cast<int>(got.size());
    ASSERT_EQ(CheckUpdate(*u, old_len, new_len), "")
        << "update {" << u->First << ", " << u->Count << ", " << u->Rebuild << ", " << u->Shrink
        << "} from " << old_len << " to " << new_len;
    std::vector<Rectangle>& want = model.shapes;
    ASSERT_EQ(got.size(), want.size());
    for (int i = 0; i < new_len; ++i) {
      SCOPED_TRACE(i);
      // Stamps included: a new record comes unstamped, a rewritten one keeps
      // its stamp.
      ASSERT_TRUE(Same(got[i], want[i], true)) << "record differs from the scene";
      // Its instances carry its stamp.
      std::vector<Rectangle> instances = model.contents[static_cast<size_t>(i)].Instances(got[i].ID);
      ASSERT_EQ(InstanceCount(got[i]), instances.size());
      size_t k = 0;
      ForEachInstance(got[i], [&](const Rectangle& instance) {
        Rectangle w = instances[k++];
        w.Layer = got[i].Layer, w.Clipped = got[i].Clipped, w.Clip = got[i].Clip;
        EXPECT_TRUE(Same(instance, w, true)) << "instance " << k - 1;
      });
      bool inside = u->Rebuild || (i >= u->First && i < u->First + u->Count);
      if (!inside) {
        ASSERT_LT(i, old_len);
        ASSERT_TRUE(Same(got[i], before[i], true)) << "record outside the update changed";
      }
    }
    // Stamp layers into the changed range the way the frame builder does, so
    // that later rewrites must keep them.
    int first = u->Rebuild ? 0 : u->First;
    for (int i = first; i < first + u->Count; ++i) {
      got[i].Layer = static_cast<uint16_t>((got[i].ID + i) % 3);
      want[i].Layer = got[i].Layer;
    }
  }
}

TEST(StorePropertyTest, MatchesTheScene) {
#ifdef _WIN32
  const uint32_t runs = 100;
#else
  const uint32_t runs = 1000;
#endif
  for (uint32_t seed = 1; seed <= runs; ++seed) {
    RunOne(seed, 200);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace nodra::render

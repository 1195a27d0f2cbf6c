/*
 * Checks how the render store turns a list of scene changes into one flat, ordered list of
 * records, and which single range of records each frame reports as rewritten. Some tests edit a
 * real scene, drain its changes and apply them; others build changes by hand to reach groups and
 * malformed input that the scene does not produce. A store keeps its nodes and records between
 * calls to Apply, so cases with several frames first apply a known starting frame and then judge
 * the next one by its update, record order or error message.
 */
#include "nodra/internal/render/store.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nodra/internal/scene/scene_testutil.h"

namespace nodra::render {
namespace {

using scene::Change;
using scene::ID;
using scene::Kind;
using scene::kRootID;
using scene::Operation;

constexpr scene::Rect kBox{1, 2, 30, 40};
constexpr scene::Color kRed{1, 0, 0, 1};
constexpr scene::Color kBlue{0, 0, 1, 1};

// The ID of generation 1 at `slot`.
constexpr ID N(uint32_t slot) { return (ID{1} << 32) | (slot + 1); }

// Builds an upsert by hand, so a test can name parents, siblings and kinds the scene would refuse.
// Parent 0 makes the node a root, previous 0 a first child. No Shape is filled in, so triangles
// and shadows are made through a real scene instead.
Change Up(ID id, ID parent, ID previous, Kind kind = Kind::RoundedRectangle) {
  Change c;
  c.ID = id;
  c.Operation = Operation::Upsert;
  c.Parent = parent;
  c.PreviousSibling = previous;
  c.Kind = kind;
  c.Bounds = kBox;
  c.Color = kRed;
  return c;
}

// A delete carries nothing but the ID; the store has to know the node's place from earlier frames.
Change Del(ID id) {
  Change c;
  c.ID = id;
  c.Operation = Operation::Delete;
  return c;
}

// The IDs in record order. Groups own no record, so they do not appear here.
std::vector<ID> IDs(const Store& store) {
  std::vector<ID> ids;
  for (const Rectangle& r : store.Rectangles()) ids.push_back(r.ID);
  return ids;
}

// A scene and the store it feeds, as the frame builder holds them.
class Pair {
 public:
  // A new scene has its root queued, so this first drain yields the root's change. Applying it
  // here leaves later frames with nothing but the test's own edits.
  Pair() { EXPECT_TRUE(Frame().Rebuild); }

  // Runs one frame. The list is cleared first because DrainChanges appends, and applied at once
  // because its Shape pointers last only until the next drain. If Apply fails, the failure is
  // recorded and a default Update returned, so the caller can go on.
  Update Frame() {
    changes_.clear();
    scene_.DrainChanges(changes_);
    auto u = store_.Apply(changes_);
    EXPECT_TRUE(u.has_value()) << u.error().Message();
    return u.value_or(Update{});
  }
  // Previous 0 inserts in front of the root's other children. The radius matches the one in
  // Recolor, so a recolour differs from the insert in colour alone.
  ID Add(ID previous) {
    auto [id, ok] = scene_.InsertRoundedRectangle(scene_.Root(), previous, kBox, kRed, 2);
    EXPECT_TRUE(ok);
    return id;
  }
  // Each new node becomes the previous sibling of the next one: n = 2 after a gives a, x, y.
  std::vector<ID> AddChain(int n, ID previous = 0) {
    std::vector<ID> ids;
    for (int i = 0; i < n; ++i) ids.push_back(previous = Add(previous));
    return ids;
  }
  // The scene returns false for a set that changes nothing, so the colour passed here has to
  // differ from the node's present one.
  void Recolor(ID id, scene::Color color) {
    EXPECT_TRUE(scene_.SetRoundedRectangle(id, kBox, color, 2));
  }
  void Remove(ID id) { EXPECT_TRUE(scene_.Remove(id)); }

  scene::Scene& scene() { return scene_; }
  Store& store() { return store_; }

 private:
  scene::Scene scene_;
  Store store_;
  std::vector<Change> changes_;
};

TEST(RectangleTest, StrokeCoverageAndVertexColors) {
  Rectangle r;
  r.Color = kRed;
  EXPECT_FALSE(r.StrokeCoverage().second);
  // Shade is off, so all three vertices repeat Color.
  EXPECT_EQ(r.VertexColors(), (std::array<scene::Color, 3>{kRed, kRed, kRed}));

  // With the shade on, the first vertex keeps Color and the other two take Shade.Colors[0] and
  // [1]: red, blue, red.
  r.Shade = scene::Shade{{kBlue, kRed}, true};
  EXPECT_EQ(r.VertexColors(), (std::array<scene::Color, 3>{kRed, kBlue, kRed}));

  // Coverage is packed into the eight components of the two shade colours: six point coordinates,
  // then 0x8D as the seventh and 0 as the eighth. It overwrites the shade colours that were there.
  scene::StrokeCoverage cov{{scene::Point{1, 2}, scene::Point{3, 4}, scene::Point{5, 6}}, 0x8D};
  r.SetStrokeCoverage(cov);
  EXPECT_TRUE(r.Shade.On);  // left as it was
  EXPECT_EQ(r.Shade.Colors[0], (scene::Color{1, 2, 3, 4}));
  EXPECT_EQ(r.Shade.Colors[1], (scene::Color{5, 6, 0x8D, 0}));
  auto [back, ok] = r.StrokeCoverage();
  ASSERT_TRUE(ok);
  EXPECT_EQ(back, cov);
}

TEST(StoreTest, Frames) {
  // Each case starts from a scene holding `initial` rounded rectangles
  // chained under the root, already applied.
  struct Case {
    const char* name;
    int initial;
    // Edits the scene and appends new IDs to the vector, so `order` can name nodes by index: the
    // initial chain first, then the new ones as pushed.
    std::function<void(Pair&, std::vector<ID>&)> frame;
    // Positional: first record, number of records, Rebuild, Shrink.
    Update want;
    std::function<std::vector<ID>(const std::vector<ID>&)> order;  // null: unchecked
  };
  const Case cases[] = {
      {"colour-only frame: lowest to highest rewritten",
       5,
       [](Pair& p, std::vector<ID>& ids) {
         // Records 3 and 1 change. One range has to cover both, so it starts at 1, holds three
         // records and takes in the untouched record 2.
         p.Recolor(ids[3], kBlue);
         p.Recolor(ids[1], kBlue);
       },
       {1, 3, false, false},
       nullptr},
      {"chained appends are a suffix",
       3,
       [](Pair& p, std::vector<ID>& ids) {
         // Three records exist already, so the new ones land at 3 and 4 and nothing before them is
         // touched.
         auto more = p.AddChain(2, ids.back());
         ids.insert(ids.end(), more.begin(), more.end());
       },
       {3, 2, false, false},
       [](const std::vector<ID>& ids) { return ids; }},
      {"insert in the middle reaches to the end",
       3,
       [](Pair& p, std::vector<ID>& ids) {
         // The new node takes position 1 and pushes two records along, so the range runs from 1 to
         // 3. The recoloured last node already lies inside it and does not widen it.
         ID x = p.Add(ids[0]);
         p.Recolor(ids[2], kBlue);
         ids.push_back(x);
       },
       {1, 3, false, false},
       [](const std::vector<ID>& ids) {
         return std::vector<ID>{ids[0], ids[3], ids[1], ids[2]};
       }},
      {"insert at the front",
       2,
       [](Pair& p, std::vector<ID>& ids) { ids.push_back(p.Add(0)); },
       {0, 3, false, false},
       [](const std::vector<ID>& ids) {
         // Both old records move up by one, so the range covers all three.
         return std::vector<ID>{ids[2], ids[0], ids[1]};
       }},
      {"delete-only frame shrinks from the lowest removal",
       5,
       [](Pair& p, std::vector<ID>& ids) {
         // Positions 1 and 3 go, and the nodes from 0, 2 and 4 stay. What follows the lowest gap
         // has moved, which is now records 1 and 2; Shrink tells that five records became three.
         p.Remove(ids[3]);
         p.Remove(ids[1]);
       },
       {1, 2, false, true},
       [](const std::vector<ID>& ids) {
         return std::vector<ID>{ids[0], ids[2], ids[4]};
       }},
      {"delete one, append two: suffix without Shrink",
       3,
       [](Pair& p, std::vector<ID>& ids) {
         // One record goes and two come, so three become four. The list did not get shorter and
         // Shrink stays false, but the range still starts at the gap left at 1.
         p.Remove(ids[1]);
         auto more = p.AddChain(2, ids[2]);
         ids.insert(ids.end(), more.begin(), more.end());
       },
       {1, 3, false, false},
       [](const std::vector<ID>& ids) {
         return std::vector<ID>{ids[0], ids[2], ids[3], ids[4]};
       }},
      {"delete two, append one: Shrink",
       3,
       [](Pair& p, std::vector<ID>& ids) {
         // Three records become two, so Shrink is set although one was added. The gap at 0 makes
         // the range cover both remaining records.
         p.Remove(ids[0]);
         p.Remove(ids[1]);
         ids.push_back(p.Add(ids[2]));
       },
       {0, 2, false, true},
       [](const std::vector<ID>& ids) {
         return std::vector<ID>{ids[2], ids[3]};
       }},
      {"two new nodes, the first placed after the second",
       2,
       [](Pair& p, std::vector<ID>& ids) {
         // x is queued before y, and a change reads its node's links at drain time. The list
         // therefore holds "x after y" before y's own change, and the store has to resolve a
         // sibling that is introduced later in the same frame.
         ID x = p.Add(ids[0]);
         ID y = p.Add(ids[0]);  // in front of x: x's change names y
         ids.push_back(x);
         ids.push_back(y);
       },
       {1, 3, false, false},
       [](const std::vector<ID>& ids) {
         return std::vector<ID>{ids[0], ids[3], ids[2], ids[1]};
       }},
      {"new nodes in the middle and at the end",
       3,
       [](Pair& p, std::vector<ID>& ids) {
         // The new nodes end up at positions 1 and 4. There is one range per update, so it bridges
         // them and holds four records.
         ids.push_back(p.Add(ids[0]));
         ids.push_back(p.Add(ids[2]));
       },
       {1, 4, false, false},
       [](const std::vector<ID>& ids) {
         return std::vector<ID>{ids[0], ids[3], ids[1], ids[2], ids[4]};
       }},
      {"an equal set changes nothing",
       2,
       [](Pair& p, std::vector<ID>& ids) {
         // Bounds, colour and radius equal those Add used, so the scene queues nothing and the
         // store is given an empty list, which must not count as a Rebuild.
         EXPECT_FALSE(p.scene().SetRoundedRectangle(ids[0], kBox, kRed, 2));
       },
       {0, 0, false, false},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p;
    std::vector<ID> ids = p.AddChain(c.initial);
    // The constructor's frame held just the root. This is the first frame with records, and it is
    // reported as a Rebuild as well.
    EXPECT_EQ(p.Frame(), (Update{0, c.initial, true, false}));
    c.frame(p, ids);
    Update u = p.Frame();
    EXPECT_EQ(u, c.want);
    // The update gives only a range; comparing the IDs shows that the records inside it are in the
    // right places.
    if (c.order) {
      EXPECT_EQ(IDs(p.store()), c.order(ids));
    }
  }
}

TEST(StoreTest, FirstFrameRebuildsWithoutARecordForTheRoot) {
  scene::Scene s;
  auto [a, ok] = s.InsertRoundedRectangle(s.Root(), 0, kBox, kRed, 3);
  auto cov = std::make_shared<const scene::StrokeCoverage>(
      scene::StrokeCoverage{{scene::Point{1, 1}, scene::Point{2, 2}, scene::Point{3, 3}}, 5});
  auto [t, ok2] =
      s.InsertTriangle(s.Root(), a, {scene::Point{0, 0}, scene::Point{4, 0}, scene::Point{0, 4}},
                       kBlue, 7, scene::Shade{{kRed, kRed}, true}, cov);
  auto [sh, ok3] = s.InsertShadow(s.Root(), t, kBox, kRed, 5, scene::Shadow{1, 2, 3, 4});
  ASSERT_TRUE(ok && ok2 && ok3);
  std::vector<Change> changes;
  s.DrainChanges(changes);
  Store store;
  auto u = store.Apply(changes);
  ASSERT_TRUE(u.has_value()) << u.error().Message();
  // Four changes were drained, the root's among them, and three records result.
  EXPECT_EQ(*u, (Update{0, 3, true, false}));
  // A view onto the store's own records: the stamps written through it below must be there when
  // the next Apply rewrites the record.
  auto r = store.Rectangles();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].ID, a);
  EXPECT_EQ(r[0].Kind, Kind::RoundedRectangle);
  EXPECT_EQ(r[0].Bounds, kBox);
  EXPECT_EQ(r[0].Radius, 3);
  EXPECT_EQ(r[1].Kind, Kind::Triangle);
  EXPECT_EQ(r[1].EdgeMask, 7);
  EXPECT_EQ(r[1].Points[1], (scene::Point{4, 0}));
  EXPECT_EQ(r[1].StrokeCoverage().first, *cov);
  EXPECT_EQ(r[2].Shadow, (scene::Shadow{1, 2, 3, 4}));
  EXPECT_EQ(r[2].Radius, 5);

  // Rewrites keep what the builder stamped; a kind switch leaves nothing of
  // the old triangle behind.
  r[1].Layer = 9;
  r[1].Clipped = true;
  r[1].Clip = kBox;
  // The scene lets a triangle become a rounded rectangle under the same ID. Its place among its
  // siblings stays, so one record is rewritten at position 1.
  EXPECT_TRUE(s.SetRoundedRectangle(t, kBox, kBlue, 1));
  changes.clear();
  s.DrainChanges(changes);
  u = store.Apply(changes);
  ASSERT_TRUE(u.has_value()) << u.error().Message();
  EXPECT_EQ(*u, (Update{1, 1, false, false}));
  // Fields not set here, such as Points and EdgeMask, are expected at their defaults, so a value
  // left over from the triangle would show up in the comparison.
  Rectangle want;
  want.ID = t;
  want.Kind = Kind::RoundedRectangle;
  want.Bounds = kBox;
  want.Color = kBlue;
  want.Radius = 1;
  want.Layer = 9;
  want.Clipped = true;
  want.Clip = kBox;
  EXPECT_EQ(store.Rectangles()[1], want);
}

TEST(StoreTest, GroupsArePlacedByTheTreeWalk) {
  // root: [a, g: [b, c], d]; g is a group the scene never makes but the
  // store accepts anywhere.
  const ID a = N(1), g = N(2), b = N(3), c = N(4), d = N(5), x = N(6);
  // The walk enters g where it stands among its siblings, so b and c come between a and d. Six
  // changes give four records, as neither the root nor g has one.
  const std::vector<Change> first = {Up(kRootID, 0, 0, Kind::Group),
                                     Up(a, kRootID, 0),
                                     Up(g, kRootID, a, Kind::Group),
                                     Up(b, g, 0),
                                     Up(c, g, b),
                                     Up(d, kRootID, g)};
  struct Case {
    const char* name;
    // The last case lists x before its parent N(7), so a parent may also be introduced by a later
    // change of the same frame.
    std::vector<Change> frame;
    // With a group in the tree, the cases that insert expect a full Rebuild. The one that only
    // deletes keeps a range: without b, the nodes c and d move to positions 1 and 2, which gives
    // {1, 2, false, true}.
    Update want;
    std::vector<ID> order;
  } cases[] = {
      {"insert inside a group", {Up(x, g, b)}, {0, 5, true, false}, {a, b, x, c, d}},
      {"insert at the root after a group",
       {Up(x, kRootID, g)},
       {0, 5, true, false},
       {a, b, c, x, d}},
      {"insert at the front of a group", {Up(x, g, 0)}, {0, 5, true, false}, {a, x, b, c, d}},
      {"delete inside a group", {Del(b)}, {1, 2, false, true}, {a, c, d}},
      {"delete the group's last child and insert one after the group",
       {Del(c), Up(x, kRootID, g)},
       {0, 4, true, false},
       {a, b, x, d}},
      {"a new group with a child, named before it",
       {Up(x, N(7), 0), Up(N(7), kRootID, d, Kind::Group)},
       {0, 5, true, false},
       {a, b, c, d, x}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Store store;
    auto u = store.Apply(first);
    ASSERT_TRUE(u.has_value()) << u.error().Message();
    EXPECT_EQ(*u, (Update{0, 4, true, false}));
    EXPECT_EQ(IDs(store), (std::vector<ID>{a, b, c, d}));
    // Where x is inserted after g, no change is sent for d, though d now follows x. A real scene
    // does the same and queues just the new node, so the store has to relink the neighbour itself.
    u = store.Apply(tc.frame);
    ASSERT_TRUE(u.has_value()) << u.error().Message();
    EXPECT_EQ(*u, tc.want);
    EXPECT_EQ(IDs(store), tc.order);
  }
}

// An icon is one record however many triangles it paints: moved, it is one
// record rewritten; between two rectangles, the rectangles keep their
// places. Its instances are its triangles at its origin, carrying its
// stamp.
TEST(StoreTest, AnIconIsOneRecordStandingForItsTriangles) {
  Pair p;
  const ID a = p.Add(0);
  auto painted = std::make_shared<scene::Painted>();
  scene::AddPainted(*painted, {scene::Point{0, 0}, scene::Point{4, 0}, scene::Point{0, 4}}, kRed,
                    {}, 3);
  scene::AddPainted(*painted, {scene::Point{1, 1}, scene::Point{2, 1}, scene::Point{1, 2}}, kBlue,
                    {{kRed, kBlue}, true}, 0);
  const auto [icon, ok] = p.scene().InsertIcon(p.scene().Root(), a, {10, 20}, painted);
  ASSERT_TRUE(ok);
  const ID b = p.Add(icon);
  EXPECT_EQ(p.Frame(), (Update{0, 3, true, false}));
  ASSERT_EQ(IDs(p.store()), (std::vector<ID>{a, icon, b}));
  Rectangle& r = p.store().Rectangles()[1];
  EXPECT_EQ(r.Kind, Kind::Icon);
  // The record refers to the very object the scene was given, not to a copy of its triangles.
  EXPECT_EQ(r.Painted, painted.get());
  EXPECT_EQ(r.Bounds, (scene::Rect{10, 20, 0, 0}));
  EXPECT_EQ(InstanceCount(r), 2u);
  // One for a, two for the icon's triangles and one for b.
  EXPECT_EQ(InstanceCount(p.store().Rectangles()), 4u);

  r.Layer = 3, r.Clipped = true, r.Clip = kBox;  // as the builder stamps it
  std::vector<Rectangle> got;
  // Each instance is a painted triangle shifted by the icon's origin: (4, 0) with origin (10, 20)
  // becomes (14, 20). The ID stays the icon's, while the kind becomes Triangle.
  ForEachInstance(r, [&](const Rectangle& t) { got.push_back(t); });
  Rectangle first;
  first.ID = icon;
  first.Kind = Kind::Triangle;
  first.Color = kRed;
  first.Points = {scene::Point{10, 20}, scene::Point{14, 20}, scene::Point{10, 24}};
  first.EdgeMask = 3;
  first.Layer = 3, first.Clipped = true, first.Clip = kBox;
  Rectangle second = first;
  second.Color = kBlue;
  second.Points = {scene::Point{11, 21}, scene::Point{12, 21}, scene::Point{11, 22}};
  second.EdgeMask = 0;
  second.Shade = {{kRed, kBlue}, true};
  EXPECT_EQ(got, (std::vector<Rectangle>{first, second}));

  // The same triangles at a new origin. The scene accepts this because the number of triangles,
  // and with it the instance count, stays the same.
  ASSERT_TRUE(p.scene().SetIcon(icon, {5, 5}, painted));
  EXPECT_EQ(p.Frame(), (Update{1, 1, false, false}));
  EXPECT_EQ(p.store().Rectangles()[1].Bounds, (scene::Rect{5, 5, 0, 0}));
  EXPECT_EQ(p.store().Rectangles()[1].Layer, 3) << "a rewrite keeps the stamp";
  p.Remove(icon);
  EXPECT_EQ(p.Frame(), (Update{1, 1, false, true}));
  EXPECT_EQ(IDs(p.store()), (std::vector<ID>{a, b}));
  // b has moved into the place the icon's record had, so no pointer of the icon may remain there.
  EXPECT_EQ(p.store().Rectangles()[1].Painted, nullptr);
}

TEST(StoreTest, DeleteOnlyFrameWithoutRecordsIsEmpty) {
  Store store;
  ID g = N(1);
  ASSERT_TRUE(store
                  .Apply(std::vector{Up(kRootID, 0, 0, Kind::Group), Up(g, kRootID, 0, Kind::Group),
                                     Up(N(2), kRootID, g)})
                  .has_value());
  // g owns no record, so removing it leaves no range to report. N(2) named g as its previous
  // sibling and still has to keep its record.
  auto u = store.Apply(std::vector{Del(g)});
  ASSERT_TRUE(u.has_value()) << u.error().Message();
  EXPECT_TRUE(u->Empty());
  EXPECT_EQ(store.Rectangles().size(), 1u);
}

TEST(StoreTest, Errors) {
  const ID a = N(1), b = N(2), c = N(3);
  // a sits in slot 1 and b in slot 2, both with generation 1. An ID such as (2 << 32) | 2 thus
  // names a's slot under another generation, and 0x500000000 is malformed because its low half is
  // zero.
  const std::vector<Change> base = {Up(kRootID, 0, 0, Kind::Group), Up(a, kRootID, 0),
                                    Up(b, kRootID, a)};
  Change bad_op = Up(c, kRootID, b);
  bad_op.Operation = static_cast<Operation>(3);
  // Scene::InsertIcon refuses an empty triangle list, so this has to go into a handmade change to
  // reach the store's own check.
  static const scene::Painted none{};
  const auto icon = [](ID id, ID previous, const scene::Painted* painted) {
    Change ch = Up(id, kRootID, previous, Kind::Icon);
    ch.Painted = painted;
    return ch;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<Change>> frames;  // all but the last must succeed
    // Compared in full, so it also fixes which node is reported: in the sibling cycle c and N(4)
    // wait for each other, and c, listed first, is named.
    std::string want;
  } cases[] = {
      {"unsupported operation", {base, {bad_op}}, "render: unsupported operation 3"},
      {"structural mutation",
       {base, {Up(b, kRootID, 0)}},
       fmt::format("render: structural mutation requires delete and insert for node {}", b)},
      {"a node turned into a group",
       {base, {Up(a, kRootID, 0, Kind::Group)}},
       fmt::format("render: structural mutation requires delete and insert for node {}", a)},
      {"cycle through previous siblings",
       {base, {Up(c, kRootID, N(4)), Up(N(4), kRootID, c)}},
       fmt::format("render: node {} is placed after or inside itself", c)},
      {"a node inside itself",
       {base, {Up(c, c, 0)}},
       fmt::format("render: node {} is placed after or inside itself", c)},
      {"two roots",
       {base, {Up(N(9), 0, 0, Kind::Group)}},
       fmt::format("render: multiple roots {} and {}", kRootID, N(9))},
      {"stale delete",
       {base, {Del((ID{2} << 32) | 2)}},
       fmt::format("render: delete references stale node {}", (ID{2} << 32) | 2)},
      {"delete beyond the slots",
       {base, {Del(N(40))}},
       fmt::format("render: delete references invalid node {}", N(40))},
      {"malformed delete",
       {base, {Del(0x500000000)}},
       fmt::format("render: delete references invalid node {}", 0x500000000)},
      {"malformed upsert",
       {base, {Up(0x700000000, kRootID, b)}},
       fmt::format("render: invalid node ID {}", 0x700000000)},
      {"parent is not a group",
       {base, {Up(c, a, 0)}},
       fmt::format("render: parent {} is not a group", a)},
      {"parent not live",
       {base, {Up(c, (ID{2} << 32) | 2, 0)}},
       fmt::format("render: parent for node {}: node {} is not live", c, (ID{2} << 32) | 2)},
      {"parent without a slot",
       {base, {Up(c, N(70), 0)}},
       fmt::format("render: parent for node {}: node {} has no render slot", c, N(70))},
      {"previous sibling not live",
       {base, {Up(c, kRootID, (ID{3} << 32) | 2)}},
       fmt::format("render: previous sibling for node {}: node {} is not live", c,
                   (ID{3} << 32) | 2)},
      {"previous sibling of another parent",
       {{Up(kRootID, 0, 0, Kind::Group), Up(N(5), kRootID, 0, Kind::Group), Up(a, N(5), 0)},
        {Up(b, kRootID, a)}},
       fmt::format("render: previous sibling {} has a different parent", a)},
      {"slot still owned",
       {base, {Up((ID{2} << 32) | 2, kRootID, b)}},
       fmt::format("render: slot 1 still owns node {}", a)},
      {"an icon without triangles",
       {base, {icon(c, b, &none)}},
       fmt::format("render: icon node {} has no triangles", c)},
      {"shapes without a root",
       {{Up(kRootID, 0, 0, Kind::Group), Up(N(5), kRootID, 0, Kind::Group), Up(a, N(5), 0)},
        {Del(kRootID), Up(b, N(5), a)}},
       "render: inserted shapes without a root"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Store store;
    // These frames only prepare the state. A failure here means the case itself is broken, so it
    // ends the test instead of passing for the expected error.
    for (size_t i = 0; i + 1 < tc.frames.size(); ++i) {
      auto u = store.Apply(tc.frames[i]);
      ASSERT_TRUE(u.has_value()) << u.error().Message();
    }
    auto u = store.Apply(tc.frames.back());
    ASSERT_FALSE(u.has_value());
    EXPECT_EQ(u.error().Message(), tc.want);
  }
}

TEST(StoreTest, InstanceLimit) {
  struct Case {
    const char* name;
    // The total must stay below the limit: with a limit of 4, three shapes pass and four fail,
    // whether they come in one frame or two. The root is not counted.
    int first;  // shapes of the first frame
    int more;   // shapes appended in the second
    std::string want;
  } cases[] = {
      {"first frame reaches the limit", 4, 0, "render: instance count 4 reaches the limit"},
      {"appends reach the limit", 2, 2, "render: instance count 4 reaches the limit"},
      {"just below the limit", 2, 1, ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    scene::Scene s;
    Store store = Store::WithInstanceLimit(4);
    std::vector<Change> changes;
    // Kept outside the lambda so that the second frame chains its shapes behind those of the
    // first.
    ID prev = 0;
    auto frame = [&](int n) {
      for (int i = 0; i < n; ++i)
        prev = s.InsertRoundedRectangle(s.Root(), prev, kBox, kRed, 0).first;
      changes.clear();
      s.DrainChanges(changes);
      return store.Apply(changes);
    };
    auto u = frame(tc.first);
    // With more == 0 the first frame is itself the one under test, so its result is passed on
    // unchecked.
    if (tc.more > 0) {
      ASSERT_TRUE(u.has_value()) << u.error().Message();
      u = frame(tc.more);
    }
    if (tc.want.empty()) {
      EXPECT_TRUE(u.has_value());
    } else {
      ASSERT_FALSE(u.has_value());
      EXPECT_EQ(u.error().Message(), tc.want);
    }
  }
}

}  // namespace
}  // namespace nodra::render

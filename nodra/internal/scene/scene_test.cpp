/*
 * Checks the ID encoding and then the life of a scene's nodes, judged by the return values of its
 * calls and by the records a drain hands out. The behaviours sit in one table of named lambdas,
 * and a loop runs each on a fresh scene, so no state passes between them. A new scene has its root
 * queued; a case therefore drains after its setup when the next list should hold just the changes
 * under test. Expected lists depend on the order of first touch, so reordering the calls inside a
 * case changes what it must expect.
 */
#include "nodra/internal/scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "nodra/internal/scene/scene_testutil.h"

namespace nodra::scene {

// Reaches a slot's generation, which only billions of reuses would otherwise.
struct SceneTestAccess {
  // Writes the generation in place, so an ID already handed out for the slot stops resolving. The
  // caller therefore removes the node and drains first; the next insert into the free slot then
  // takes the generation set here.
  static void SetGeneration(Scene& s, uint32_t slot, uint32_t generation) {
    s.nodes_[slot].generation = generation;
  }
};

namespace {

// The four values differ from one another, so a record with two of them swapped would not compare
// equal.
constexpr Rect kBox{1, 2, 30, 40};
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};
constexpr std::array<Point, 3> kTri{Point{0, 0}, Point{10, 0}, Point{0, 10}};
// NaN is unequal even to itself, so a defaulted == on a struct holding it is false against an
// exact copy.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// DrainChanges appends, so the list starts empty and the result holds this drain's records alone.
// Keeping the returned vector does not keep its Shape pointers valid: they end at the next call on
// the same scene.
std::vector<Change> Drain(Scene& s) {
  std::vector<Change> out;
  s.DrainChanges(out);
  return out;
}

// The colour is kRed and the radius 4 on every call, so a later set with kBox, kRed and 4 is no
// change, while one with kBlue is. With the default previous the node lands in front of the
// existing children. A failed expectation does not stop the case; the ID returned is then 0.
ID Rounded(Scene& s, ID previous = 0) {
  auto [id, ok] = s.InsertRoundedRectangle(s.Root(), previous, kBox, kRed, 4);
  EXPECT_TRUE(ok);
  return id;
}

// The root's children, first to last, as the drained links describe them
// after one full drain from a fresh scene.
std::vector<ID> ChildOrder(const std::vector<Change>& changes, ID parent) {
  // Follows the sibling links instead of the list's order, which is that of first touch. Starting
  // from 0, each pass looks for the child whose PreviousSibling is the one found last, and a pass
  // without a match ends the walk. Records a (after b), b (after 0) and c (after a) give b, a, c.
  // A child missing from the list would cut the result short there.
  std::vector<ID> order;
  ID previous = 0;
  for (bool found = true; found;) {
    found = false;
    for (const Change& c : changes) {
      if (c.Operation == Operation::Upsert && c.Parent == parent && c.PreviousSibling == previous) {
        order.push_back(c.ID);
        previous = c.ID;
        found = true;
        break;
      }
    }
  }
  return order;
}

TEST(SceneTest, IDs) {
  // Generation 1 in the high half and slot 0 plus one in the low half.
  EXPECT_EQ(kRootID, 0x100000001u);
  struct Case {
    ID id;
    uint32_t slot;
    bool ok;
  } cases[] = {
      {0, 0, false},
      {0x100000001, 0, true},
      {0x300000008, 7, true},
      {0x100000000, 0, false},  // low half zero
      {0x000000005, 0, false},  // generation zero
      {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto [slot, ok] = Slot(c.id);
    EXPECT_EQ(ok, c.ok);
    // A malformed ID also answers slot 0, which is the root's slot, so the slot means something
    // only when the flag is true. For 0x300000008 the low half 8 gives slot 7.
    if (c.ok) {
      EXPECT_EQ(slot, c.slot);
    }
  }
}

TEST(SceneTest, Behaviours) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> run;
  };
  const Case cases[] = {
      {"first drain is the root alone",
       [](Scene& s) {
         EXPECT_EQ(s.Root(), kRootID);
         EXPECT_EQ(s.Len(), 1);
         auto changes = Drain(s);
         // A failed ASSERT returns from the lambda, so the indexing below never reads past the
         // list, and the loop still goes on to the other cases.
         ASSERT_EQ(changes.size(), 1u);
         const Change& c = changes[0];
         EXPECT_EQ(c.ID, kRootID);
         EXPECT_EQ(c.Operation, Operation::Upsert);
         EXPECT_EQ(c.Kind, Kind::Group);
         EXPECT_EQ(c.Parent, 0u);
         EXPECT_EQ(c.PreviousSibling, 0u);
         EXPECT_EQ(c.Bounds, Rect{});
         EXPECT_EQ(c.Color, Color{});
         EXPECT_EQ(c.Radius, 0);
         EXPECT_EQ(c.Shape, nullptr);
         // The first drain emptied the queue, and nothing has touched the root since.
         EXPECT_TRUE(Drain(s).empty());
       }},
      {"a drain after the drain storage went back still hands out the shapes",
       [](Scene& s) {
         ID a = Rounded(s);
         auto [t, ok] = s.InsertTriangle(s.Root(), a, kTri, kRed, 3, Shade{}, nullptr);
         ASSERT_TRUE(ok);
         // The root, still queued from construction, and the two inserts.
         EXPECT_EQ(Drain(s).size(), 3u);
         s.ReleaseDrainStorage();
         const std::array<Point, 3> moved{Point{1, 1}, Point{11, 1}, Point{1, 11}};
         // The triangle is set before the rectangle although it follows it among the children: the
         // list must come in order of touch, not of siblings.
         ASSERT_TRUE(s.SetTriangle(t, 3, nullptr, kBlue, moved, Shade{}));
         ASSERT_TRUE(s.SetRoundedRectangle(a, kBox, kBlue, 4));
         auto changes = Drain(s);
         ASSERT_EQ(changes.size(), 2u);
         EXPECT_EQ(changes[0].ID, t);
         ASSERT_NE(changes[0].Shape, nullptr);
         EXPECT_EQ(changes[0].Shape->Points, moved);
         EXPECT_EQ(changes[1].ID, a);
         EXPECT_EQ(changes[1].Color, kBlue);
       }},
      {"an icon is one node of its painted list, moved by its origin",
       [](Scene& s) {
         auto two = std::make_shared<Painted>(Painted{{PaintedOf(kTri, kRed, 7),
                                                       PaintedOf(kTri, kBlue, 0)}});
         // Equal triangles in a second allocation, to tell comparison by identity from comparison
         // by value.
         auto other = std::make_shared<Painted>(*two);
         auto one = std::make_shared<Painted>(Painted{{PaintedOf(kTri, kRed, 7)}});
         EXPECT_EQ(s.InsertIcon(s.Root(), 0, {1, 2}, nullptr), (std::pair<ID, bool>{0, false}));
         EXPECT_EQ(s.InsertIcon(s.Root(), 0, {1, 2}, std::make_shared<Painted>()),
                   (std::pair<ID, bool>{0, false}));
         // Takes the root out of the queue; the refused inserts above added nothing to it.
         Drain(s);
         auto [icon, ok] = s.InsertIcon(s.Root(), 0, {1, 2}, two);
         ASSERT_TRUE(ok);
         auto changes = Drain(s);
         ASSERT_EQ(changes.size(), 1u);
         EXPECT_EQ(changes[0].Kind, Kind::Icon);
         EXPECT_EQ(changes[0].Bounds, (Rect{1, 2, 0, 0}));
         EXPECT_EQ(changes[0].Painted, two.get());
         EXPECT_EQ(changes[0].Shape, nullptr);
         // The same list at the same place is no change; another list, even
         // of equal triangles, or another origin is one.
         EXPECT_FALSE(s.SetIcon(icon, {1, 2}, two));
         EXPECT_TRUE(s.SetIcon(icon, {1, 2}, other));
         EXPECT_TRUE(s.SetIcon(icon, {3, 2}, other));
         // Never another number of triangles, nor another kind, either way.
         EXPECT_FALSE(s.SetIcon(icon, {3, 2}, one));
         EXPECT_FALSE(s.SetIcon(icon, {3, 2}, nullptr));
         EXPECT_FALSE(s.SetTriangle(icon, 3, nullptr, kRed, kTri, Shade{}));
         EXPECT_FALSE(s.SetRoundedRectangle(icon, kBox, kRed, 1));
         // Goes in front of the icon and so changes the icon's previous sibling, but the icon is
         // already queued by its sets and keeps the first place.
         ID a = Rounded(s);
         EXPECT_FALSE(s.SetIcon(a, {0, 0}, one));
         changes = Drain(s);
         // The two accepted icon sets merge into one record carrying the final state: the second
         // list at origin 3, 2.
         ASSERT_EQ(changes.size(), 2u);
         EXPECT_EQ(changes[0].ID, icon);
         EXPECT_EQ(changes[0].Bounds, (Rect{3, 2, 0, 0}));
         EXPECT_EQ(changes[0].Painted, other.get());
         EXPECT_EQ(changes[1].Kind, Kind::RoundedRectangle);
         EXPECT_EQ(changes[1].Painted, nullptr);
       }},
      {"previous 0 inserts first, after the last child appends",
       [](Scene& s) {
         Drain(s);
         ID a = Rounded(s);
         ID b = Rounded(s);     // in front of a
         ID c = Rounded(s, a);  // after the last child
         auto changes = Drain(s);
         // The list itself runs a, b, c by first touch; the links give the order of the children.
         EXPECT_EQ(ChildOrder(changes, s.Root()), (std::vector<ID>{b, a, c}));
         ID d = Rounded(s, c);
         auto more = Drain(s);
         // Appending changes no other node's previous sibling, so the new node is the sole record.
         // An insert in front of a sibling would touch that one too.
         ASSERT_EQ(more.size(), 1u);
         EXPECT_EQ(more[0].ID, d);
         EXPECT_EQ(more[0].PreviousSibling, c);
       }},
      {"bad parent or foreign previous sibling uses no slot",
       [](Scene& s) {
         ID a = Rounded(s);
         Drain(s);
         int slots = s.Slots();
         // A rounded rectangle is no parent, a foreign child no previous
         // sibling, and garbage IDs resolve to nothing.
         EXPECT_FALSE(s.InsertRoundedRectangle(a, 0, kBox, kRed, 0).second);
         EXPECT_FALSE(s.InsertRoundedRectangle(s.Root(), s.Root(), kBox, kRed, 0).second);
         // Names a's own slot, 1, but at generation 9 where a has 1, so the generation alone makes
         // it fail.
         EXPECT_FALSE(s.InsertRoundedRectangle(s.Root(), 0x900000002, kBox, kRed, 0).second);
         EXPECT_FALSE(s.InsertRoundedRectangle(0, 0, kBox, kRed, 0).second);
         EXPECT_EQ(s.InsertShadow(a, 0, kBox, kRed, 0, {}).first, 0u);
         EXPECT_EQ(s.Slots(), slots);
         EXPECT_TRUE(Drain(s).empty());
       }},
      {"equal set queues nothing, NaN always changes",
       [](Scene& s) {
         ID a = Rounded(s);
         auto cov = std::make_shared<const StrokeCoverage>(StrokeCoverage{kTri, 7});
         auto [t, ok] =
             s.InsertTriangle(s.Root(), a, kTri, kRed, 3, Shade{{kBlue, kBlue}, true}, cov);
         ASSERT_TRUE(ok);
         auto [sh, ok2] = s.InsertShadow(s.Root(), t, kBox, kRed, 2, Shadow{1, 2, 3, 4});
         ASSERT_TRUE(ok2);
         Drain(s);
         EXPECT_FALSE(s.SetRoundedRectangle(a, kBox, kRed, 4));
         // An equal coverage in another allocation is still equal.
         auto same = std::make_shared<const StrokeCoverage>(*cov);
         EXPECT_FALSE(s.SetTriangle(t, 3, same, kRed, kTri, Shade{{kBlue, kBlue}, true}));
         EXPECT_FALSE(s.SetShadow(sh, kBox, kRed, 2, Shadow{1, 2, 3, 4}));
         EXPECT_TRUE(Drain(s).empty());

         Rect nan_box{kNaN, 0, 1, 1};
         EXPECT_TRUE(s.SetRoundedRectangle(a, nan_box, kRed, 4));
         // Repeats the set above exactly; the stored NaN still compares unequal, so it counts as a
         // change again.
         EXPECT_TRUE(s.SetRoundedRectangle(a, nan_box, kRed, 4));
         EXPECT_TRUE(s.SetShadow(sh, kBox, kRed, 2, Shadow{kNaN, 2, 3, 4}));
         // Differs from the stored triangle in the coverage alone, which goes from present to
         // null.
         EXPECT_TRUE(s.SetTriangle(t, 3, nullptr, kRed, kTri, Shade{{kBlue, kBlue}, true}));
         auto changes = Drain(s);
         ASSERT_EQ(changes.size(), 3u);  // a queued once despite two sets
         EXPECT_EQ(changes[0].ID, a);
         EXPECT_EQ(changes[1].ID, sh);
         EXPECT_EQ(changes[2].ID, t);
         EXPECT_EQ(changes[2].Shape->Coverage, nullptr);
       }},
      {"kind switch zeroes the fields the new kind does not use",
       [](Scene& s) {
         ID a = Rounded(s);
         Drain(s);
         // The ID stays the same through all three switches below, and each drain reports an
         // upsert, not a delete and an insert.
         EXPECT_TRUE(s.SetTriangle(a, 5, nullptr, kBlue, kTri, Shade{{kRed, kRed}, true}));
         auto changes = Drain(s);
         ASSERT_EQ(changes.size(), 1u);
         EXPECT_EQ(changes[0].Kind, Kind::Triangle);
         EXPECT_EQ(changes[0].Bounds, Rect{});
         EXPECT_EQ(changes[0].Radius, 0);
         EXPECT_EQ(changes[0].EdgeMask, 5);
         ASSERT_NE(changes[0].Shape, nullptr);
         EXPECT_EQ(changes[0].Shape->Points, kTri);
         EXPECT_EQ(changes[0].Shape->Shadow, Shadow{});

         // Edge mask 5, the points and the shade set as a triangle must not survive in the shadow.
         EXPECT_TRUE(s.SetShadow(a, kBox, kRed, 3, Shadow{1, 1, 1, 1}));
         changes = Drain(s);
         ASSERT_EQ(changes.size(), 1u);
         EXPECT_EQ(changes[0].Kind, Kind::Shadow);
         EXPECT_EQ(changes[0].EdgeMask, 0);
         EXPECT_EQ(changes[0].Shape->Points, (std::array<Point, 3>{}));
         EXPECT_EQ(changes[0].Shape->Shade, Shade{});

         EXPECT_TRUE(s.SetRoundedRectangle(a, kBox, kRed, 3));
         changes = Drain(s);
         ASSERT_EQ(changes.size(), 1u);
         EXPECT_EQ(changes[0].Kind, Kind::RoundedRectangle);
         EXPECT_EQ(changes[0].Shape, nullptr);
       }},
      {"removing the root or a removed node fails; removed IDs are refused",
       [](Scene& s) {
         ID a = Rounded(s);
         Drain(s);
         EXPECT_FALSE(s.Remove(s.Root()));
         EXPECT_FALSE(s.SetRoundedRectangle(s.Root(), kBox, kRed, 1));  // a group
         EXPECT_TRUE(s.Remove(a));
         EXPECT_FALSE(s.Remove(a));
         EXPECT_FALSE(s.SetRoundedRectangle(a, kBox, kBlue, 1));
         EXPECT_FALSE(s.SetTriangle(a, 0, nullptr, kBlue, kTri, {}));
         EXPECT_FALSE(s.InsertRoundedRectangle(s.Root(), a, kBox, kRed, 0).second);
         EXPECT_EQ(s.Len(), 2);  // still counted until the drain
         auto changes = Drain(s);
         ASSERT_EQ(changes.size(), 1u);
         EXPECT_EQ(changes[0].ID, a);
         EXPECT_EQ(changes[0].Operation, Operation::Delete);
         EXPECT_EQ(changes[0].Parent, 0u);
         // Zero matches no named kind, which marks the field as unused in a delete.
         EXPECT_EQ(changes[0].Kind, Kind{});
         EXPECT_EQ(s.Len(), 1);
         // The drained slot is free but still there, so Len falls to 1 while Slots stays at 2.
         EXPECT_EQ(s.Slots(), 2);
         EXPECT_FALSE(s.Remove(a));
       }},
      {"update then remove emits only the delete, at the first touch",
       [](Scene& s) {
         ID a = Rounded(s);
         ID b = Rounded(s, a);
         Drain(s);
         EXPECT_TRUE(s.SetRoundedRectangle(a, kBox, kBlue, 4));
         EXPECT_TRUE(s.SetRoundedRectangle(b, kBox, kBlue, 4));
         EXPECT_TRUE(s.Remove(a));
         auto changes = Drain(s);
         ASSERT_EQ(changes.size(), 2u);
         // The delete takes the queue place that a's earlier set had won, ahead of b. The record
         // is made at the drain, so b's link already reflects the removal.
         EXPECT_EQ(changes[0].ID, a);
         EXPECT_EQ(changes[0].Operation, Operation::Delete);
         EXPECT_EQ(changes[1].ID, b);
         EXPECT_EQ(changes[1].PreviousSibling, 0u);  // a is gone
       }},
      {"insert then remove emits nothing and reuses the slot one generation up",
       [](Scene& s) {
         Drain(s);
         ID a = Rounded(s);
         EXPECT_TRUE(s.Remove(a));
         // No drain ever reported this node, so a delete would name an ID the receiver does not
         // know.
         EXPECT_TRUE(Drain(s).empty());
         ID b = Rounded(s);
         EXPECT_EQ(Slot(b).first, Slot(a).first);
         EXPECT_EQ(b >> 32, (a >> 32) + 1);
         EXPECT_EQ(s.Slots(), 2);
         EXPECT_FALSE(s.SetRoundedRectangle(a, kBox, kBlue, 1));  // stale
         EXPECT_TRUE(s.SetRoundedRectangle(b, kBox, kBlue, 1));
       }},
      {"generation 0xFFFFFFFF is followed by 1",
       [](Scene& s) {
         Drain(s);
         ID a = Rounded(s);
         ASSERT_TRUE(s.Remove(a));
         Drain(s);  // the slot is free now
         uint32_t slot = Slot(a).first;
         SceneTestAccess::SetGeneration(s, slot, 0xFFFFFFFF);
         ID last = Rounded(s);
         // The braces make the generation a 64-bit value before the shift; shifting a 32-bit one
         // by 32 would be undefined.
         EXPECT_EQ(last, (ID{0xFFFFFFFF} << 32) | (slot + 1));
         ASSERT_TRUE(s.Remove(last));
         Drain(s);
         // Generation 0 would make the ID malformed, so the count skips it.
         EXPECT_EQ(Rounded(s), (ID{1} << 32) | (slot + 1));
       }},
      {"shape pointers stay valid until the next drain",
       [](Scene& s) {
         auto [t, ok] = s.InsertTriangle(s.Root(), 0, kTri, kRed, 1, {}, nullptr);
         ASSERT_TRUE(ok);
         auto cov = std::make_shared<const StrokeCoverage>(StrokeCoverage{kTri, 2});
         auto [u, ok2] = s.InsertTriangle(s.Root(), t, kTri, kBlue, 1, {}, cov);
         ASSERT_TRUE(ok2);
         auto changes = Drain(s);
         ASSERT_EQ(changes.size(), 3u);
         const Shape* first = changes[1].Shape;
         const Shape* second = changes[2].Shape;
         // Drops the test's own reference. Once the set below replaces u's coverage with null, the
         // drained record's reference is what keeps the coverage alive.
         cov.reset();
         // The next frame's work must not move or free what was handed out.
         std::array<Point, 3> moved{Point{5, 5}, Point{6, 5}, Point{5, 6}};
         // Far more nodes than the capacity of 8, so the node array has to grow while the drained
         // records stay where they are.
         for (int i = 0; i < 100; ++i) {
           s.InsertTriangle(s.Root(), 0, moved, kRed, 1, {}, nullptr);
         }
         EXPECT_TRUE(s.SetTriangle(u, 1, nullptr, kRed, moved, {}));
         EXPECT_TRUE(s.Remove(t));
         // Both records must still show the values of the drain, although t is removed and u
         // rewritten by now.
         EXPECT_EQ(first->Points, kTri);
         EXPECT_EQ(second->Points, kTri);
         ASSERT_NE(second->Coverage, nullptr);
         EXPECT_EQ(second->Coverage->EdgeMask, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s = Scene::NewWithCapacity(8);
    c.run(s);
  }
}

}  // namespace
}  // namespace nodra::scene

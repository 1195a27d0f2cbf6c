/*
 * Keeps a tree of shapes in a vector of slots and reports edits to it as a list of changes.
 * Inserts, sets and removals check their IDs, update the sibling links and queue each touched node
 * once; DrainChanges then turns the queue into upserts and deletes that describe the nodes as they
 * are at that moment. A removed node keeps its slot until the drain, which frees it under a new
 * generation so that old IDs stop resolving. Changes point into storage owned by the scene, so
 * they must be used before the next drain.
 */
#include "nodra/internal/scene/scene.h"

#include <algorithm>
#include <utility>

namespace nodra::scene {
namespace {

struct SplitID {
  uint32_t slot = 0;
  uint32_t generation = 0;
  bool ok = false;
};

// Undoes makeID: 0x100000003 gives slot 2, generation 1. A zero in either half marks an ID that
// was never handed out, which includes 0 itself.
SplitID splitID(ID id) {
  uint32_t low = static_cast<uint32_t>(id);
  uint32_t high = static_cast<uint32_t>(id >> 32);
  if (low == 0 || high == 0) return {};
  return {low - 1, high, true};
}

// Triangles and shadows hand out a Shape with their change.
bool hasShape(Kind kind) { return kind == Kind::Triangle || kind == Kind::Shadow; }

// Compares by value when the pointers differ, so an equal coverage in a new allocation is no
// change. Null equals only null.
bool sameCoverage(const StrokeCoverage* a, const StrokeCoverage* b) {
  if (a == b) return true;
  return a && b && *a == *b;
}

}  // namespace

Scene::Fields Scene::roundedFields(Rect bounds, Color color, float radius) {
  Fields f;
  f.kind = Kind::RoundedRectangle;
  f.bounds = bounds;
  f.color = color;
  f.radius = radius;
  return f;
}

Scene::Fields Scene::shadowFields(Rect bounds, Color color, float radius, Shadow shadow) {
  Fields f = roundedFields(bounds, color, radius);
  f.kind = Kind::Shadow;
  f.shadow = shadow;
  return f;
}

Scene::Fields Scene::triangleFields(const std::array<Point, 3>& points, Color color,
                                    uint8_t edge_mask, const Shade& shade,
                                    std::shared_ptr<const StrokeCoverage> coverage) {
  Fields f;
  f.kind = Kind::Triangle;
  f.points = points;
  f.color = color;
  f.edge_mask = edge_mask;
  f.shade = shade;
  f.shared = std::move(coverage);
  return f;
}

// The origin is kept as bounds of zero size. `shared` holds the triangles here but the coverage in
// a triangle's fields, so the kind decides how it may be cast back.
Scene::Fields Scene::iconFields(Point origin, std::shared_ptr<const Painted> painted) {
  Fields f;
  f.kind = Kind::Icon;
  f.bounds = {origin.X, origin.Y, 0, 0};
  f.shared = std::move(painted);
  return f;
}

namespace {

// Room for n entries: exactly n the first time, at least twice the old
// storage later (amortised growth).
template <class T>
void reserveFor(std::vector<T>& v, size_t n) {
  // With a capacity of 10, a request for 11 reserves 20 and one for 50 reserves 50.
  if (v.capacity() < n) v.reserve(std::max(n, 2 * v.capacity()));
}

}  // namespace

// A negative capacity counts as zero, and there is room for at least the root. The root skips
// insert because it has no parent; it is queued by hand, so the first drain publishes it.
Scene::Scene(int capacity) {
  size_t room = capacity > 0 ? static_cast<size_t>(capacity) : 0;
  nodes_.reserve(room > 1 ? room : 1);
  dirty_.reserve(room);
  Node root;
  root.fields.kind = Kind::Group;
  root.alive = true;
  root.generation = 1;
  root.queued = true;
  nodes_.push_back(std::move(root));
  root_ = makeID(1, 0);
  dirty_.push_back(root_);
}

Scene Scene::NewWithCapacity(int capacity) { return Scene(capacity); }

// Adding 1 to the slot keeps the low half nonzero, which leaves 0 free to mean "no node". The
// root, slot 0 in generation 1, is 0x100000001.
ID Scene::makeID(uint32_t generation, uint32_t slot) {
  return (static_cast<uint64_t>(generation) << 32) | (static_cast<uint64_t>(slot) + 1);
}

// Null for malformed, out-of-range or stale IDs. A removed node still resolves until it is
// drained, so callers that need a live one must also check `alive`.
Scene::Node* Scene::resolve(ID id) {
  SplitID s = splitID(id);
  if (!s.ok || s.slot >= nodes_.size()) return nullptr;
  Node& n = nodes_[s.slot];
  if (n.generation != s.generation) return nullptr;
  return &n;
}

// Does no checks: the ID must be nonzero and name an existing slot, as the stored links do.
Scene::Node& Scene::liveNode(ID id) { return nodes_[static_cast<uint32_t>(id) - 1]; }

uint32_t Scene::allocate() {
  if (!free_.empty()) {
    uint32_t slot = free_.back();
    free_.pop_back();
    // reclaim has already raised the generation; it has to survive the reset, or old IDs for this
    // slot would resolve again.
    uint32_t generation = nodes_[slot].generation;
    nodes_[slot] = Node{};
    nodes_[slot].generation = generation;
    return slot;
  }
  nodes_.emplace_back();
  nodes_.back().generation = 1;
  return static_cast<uint32_t>(nodes_.size() - 1);
}

// Checks parent and previous before allocating, so a refused insert leaves the scene as it was.
// Putting x after a in the chain a, b sets a.next and b.previous to x and x's own links to a and
// b.
std::pair<ID, bool> Scene::insert(ID parent, ID previous, Fields f) {
  Node* p = resolve(parent);
  if (!p || !p->alive || p->fields.kind != Kind::Group) return {0, false};
  if (previous != 0) {
    Node* prev = resolve(previous);
    if (!prev || !prev->alive || prev->parent != parent) return {0, false};
  }
  uint32_t slot = allocate();  // may move nodes_: look everything up again below
  Node& n = nodes_[slot];
  ID id = makeID(n.generation, slot);
  n.alive = true;
  n.parent = parent;
  n.fields = std::move(f);

  Node& par = liveNode(parent);
  n.previous = previous;
  if (previous == 0) {
    n.next = par.first_child;
    par.first_child = id;
  } else {
    Node& prev = liveNode(previous);
    n.next = prev.next;
    prev.next = id;
  }
  if (n.next != 0) {
    // The following node gets a new previous sibling but is not queued for it; the insertion is
    // published through the new node's change.
    liveNode(n.next).previous = id;
  } else {
    par.last_child = id;
  }
  markDirty(id, n);
  return {id, true};
}

std::pair<ID, bool> Scene::InsertRoundedRectangle(ID parent, ID previous, Rect bounds, Color color,
                                                  float radius) {
  return insert(parent, previous, roundedFields(bounds, color, radius));
}

std::pair<ID, bool> Scene::InsertShadow(ID parent, ID previous, Rect bounds, Color color,
                                        float radius, Shadow shadow) {
  return insert(parent, previous, shadowFields(bounds, color, radius, shadow));
}

std::pair<ID, bool> Scene::InsertTriangle(ID parent, ID previous,
                                          const std::array<Point, 3>& points, Color color,
                                          uint8_t edge_mask, const Shade& shade,
                                          std::shared_ptr<const StrokeCoverage> coverage) {
  return insert(parent, previous,
                triangleFields(points, color, edge_mask, shade, std::move(coverage)));
}

std::pair<ID, bool> Scene::InsertIcon(ID parent, ID previous, Point origin,
                                      std::shared_ptr<const Painted> painted) {
  if (!painted || painted->Triangles.empty()) return {0, false};
  return insert(parent, previous, iconFields(origin, std::move(painted)));
}

// Returns false both when the set is refused and when it changes nothing. Icons stay icons with
// the same number of triangles; the other shapes may turn into one another.
bool Scene::set(ID id, Fields f) {
  Node* n = resolve(id);
  if (!n || !n->alive || n->fields.kind == Kind::Group) return false;
  const Fields& old = n->fields;
  if ((old.kind == Kind::Icon) != (f.kind == Kind::Icon)) return false;
  if (f.kind == Kind::Icon &&
      (!f.painted() || f.painted()->Triangles.size() != old.painted()->Triangles.size())) {
    return false;
  }
  // Only the fields this kind uses are compared. A change of kind skips the comparison and always
  // replaces the fields.
  if (old.kind == f.kind) {
    bool same = old.color == f.color;
    switch (f.kind) {
      case Kind::RoundedRectangle:
        same = same && old.bounds == f.bounds && old.radius == f.radius;
        break;
      case Kind::Shadow:
        same = same && old.bounds == f.bounds && old.radius == f.radius && old.shadow == f.shadow;
        break;
      case Kind::Triangle:
        same = same && old.points == f.points && old.edge_mask == f.edge_mask &&
               old.shade == f.shade && sameCoverage(old.coverage(), f.coverage());
        break;
      case Kind::Icon:
        // Compares the pointers, not the triangles, so an equal list in another object counts as a
        // change. The colour is left out, as iconFields never sets it.
        same = old.bounds == f.bounds && old.painted() == f.painted();
        break;
      case Kind::Group:
        break;
    }
    if (same) return false;
  }
  // The new kind's fields, with everything it does not use at zero.
  n->fields = std::move(f);
  markDirty(id, *n);
  return true;
}

bool Scene::SetRoundedRectangle(ID id, Rect bounds, Color color, float radius) {
  return set(id, roundedFields(bounds, color, radius));
}

bool Scene::SetShadow(ID id, Rect bounds, Color color, float radius, Shadow shadow) {
  return set(id, shadowFields(bounds, color, radius, shadow));
}

bool Scene::SetTriangle(ID id, uint8_t edge_mask, std::shared_ptr<const StrokeCoverage> coverage,
                        Color color, const std::array<Point, 3>& points, const Shade& shade) {
  return set(id, triangleFields(points, color, edge_mask, shade, std::move(coverage)));
}

bool Scene::SetIcon(ID id, Point origin, std::shared_ptr<const Painted> painted) {
  return set(id, iconFields(origin, std::move(painted)));
}

// `queued` keeps a node from entering dirty_ twice, so several edits between two drains end up as
// one change.
void Scene::markDirty(ID id, Node& node) {
  if (node.queued) return;
  node.queued = true;
  dirty_.push_back(id);
}

// Closes the gap around the node but leaves its own links and its children alone, so Remove can
// still walk down from it.
void Scene::detach(const Node& node) {
  Node& parent = liveNode(node.parent);
  if (node.previous != 0) {
    liveNode(node.previous).next = node.next;
  } else {
    parent.first_child = node.next;
  }
  if (node.next != 0) {
    liveNode(node.next).previous = node.previous;
  } else {
    parent.last_child = node.previous;
  }
}

bool Scene::Remove(ID id) {
  Node* n = resolve(id);
  if (!n || !n->alive || id == root_) return false;
  detach(*n);

  // Breadth first: the node, then each collected node's children in order.
  scratch_.clear();
  scratch_.push_back(id);
  // Goes by index because the loop body appends to scratch_ and may move its storage.
  for (size_t i = 0; i < scratch_.size(); ++i) {
    for (ID child = liveNode(scratch_[i]).first_child; child != 0;) {
      Node* c = resolve(child);
      if (!c || !c->alive) break;
      scratch_.push_back(child);
      child = c->next;
    }
  }
  // Deepest first, so children are queued before their ancestors unless an
  // ancestor was touched earlier.
  for (size_t i = scratch_.size(); i-- > 0;) {
    Node& c = liveNode(scratch_[i]);
    if (!c.alive) continue;
    c.alive = false;
    // The slot is not freed yet: its ID must still resolve in DrainChanges, and no new node may
    // take the slot before the delete is listed.
    c.pending_free = true;
    markDirty(scratch_[i], c);
  }
  return true;
}

void Scene::reclaim(uint32_t slot) {
  uint32_t generation = nodes_[slot].generation + 1;
  // After the highest generation the counter wraps to 0, which splitID rejects, so it goes on at
  // 1.
  if (generation == 0) generation = 1;
  nodes_[slot] = Node{};
  nodes_[slot].generation = generation;
  free_.push_back(slot);
}

// Freed slots are used before new ones: with 3 free, room for 5 more nodes needs 2 new slots. The
// queue needs all 5 entries.
void Scene::ReserveFor(size_t more) {
  const size_t reused = std::min(more, free_.size());
  reserveFor(nodes_, nodes_.size() + more - reused);
  reserveFor(dirty_, dirty_.size() + more);
}

// Appends to the list without clearing it, with at most one change per queued node.
std::vector<Change>& Scene::DrainChanges(std::vector<Change>& list) {
  reserveFor(list, list.size() + dirty_.size());
  // Size the shape storage once, so the records handed out never move.
  size_t shapes = 0;
  for (ID id : dirty_) {
    const Node* n = resolve(id);
    if (n && n->queued && !n->pending_free && hasShape(n->fields.kind)) ++shapes;
  }
  // Has to hold the full count before the first push below: growing later would move the shapes
  // and leave earlier Change::Shape pointers dangling.
  if (shape_scratch_.capacity() < shapes) {
    shape_scratch_ = std::vector<Shape>();
    shape_scratch_.reserve(shapes);
  }
  shape_scratch_.clear();

  for (ID id : dirty_) {
    Node* n = resolve(id);
    if (!n || !n->queued) continue;
    n->queued = false;
    if (n->pending_free) {
      // A node inserted and removed between two drains was never reported, so it gets no delete;
      // its slot is reclaimed all the same.
      if (n->published) {
        Change c;
        c.ID = id;
        c.Operation = Operation::Delete;
        list.push_back(c);
      }
      reclaim(static_cast<uint32_t>(id) - 1);
      continue;
    }
    Change c;
    c.ID = id;
    c.Operation = Operation::Upsert;
    c.Parent = n->parent;
    c.PreviousSibling = n->previous;
    const Fields& f = n->fields;
    c.Kind = f.kind;
    c.Bounds = f.bounds;
    c.Color = f.color;
    c.Radius = f.radius;
    c.EdgeMask = f.edge_mask;
    if (hasShape(f.kind)) {
      shape_scratch_.push_back(
          Shape{f.points, f.shade, f.shadow,
                f.kind == Kind::Triangle ? std::static_pointer_cast<const StrokeCoverage>(f.shared)
                                         : nullptr});
      c.Shape = &shape_scratch_.back();
    }
    c.Painted = f.painted();
    // From here on the receiver knows this node, so its removal must be reported.
    n->published = true;
    list.push_back(c);
  }
  dirty_.clear();
  return list;
}

// Frees the shapes that drained changes point to, so those must be finished with. The queue should
// be empty: a node dropped from it here would stay marked as queued, and markDirty would skip it.
void Scene::ReleaseDrainStorage() {
  shape_scratch_ = std::vector<Shape>();
  dirty_ = std::vector<ID>();
}

}  // namespace nodra::scene

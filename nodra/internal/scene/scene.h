// Scene: the retained tree of shapes one window drew in its last frame.
//
// The frame builder keeps one Scene per window and inserts, updates and removes
// nodes as the canvas's shape lists change. The scene remembers which nodes
// were touched and DrainChanges hands them out, in the order of their first
// touch, as Change records that the instance store applies to its flat array.
// The scene knows nothing of layers, clips, texts or images.
//
// Node identities are generational: an ID is generation << 32 | (slot + 1). It
// stays valid while its node lives and is never confused with a later node in
// the same slot; a reclaimed slot comes back one generation up (0xFFFFFFFF is
// followed by 1). The root is always kRootID (generation 1, slot 0) and is the
// only group: nothing inserts a group, but every walk treats a group as a
// parent.
//
// A painted icon is one node (Kind::Icon): a shared, immutable list of
// triangles and the origin they are moved by, so that moving it rewrites one
// node and the list is made once for every place it is shown.
//
// Units: coordinates are logical pixels, colours are copied from the canvas
// unchanged. Floats compare with plain equality, so a NaN always counts as a
// change.
//
// Nothing here fails with an error: stale or malformed IDs, removed nodes, a
// group given to a Set, the root given to Remove and an insert with a bad
// parent or previous sibling are answered with false (or ID 0) and leave the
// scene unchanged.
//
// Threading: one scene per window, used only on its user-interface thread; no
// locks, no atomics.
//
// Lifetime of drained views: the Shape records that Change::Shape points to
// live in the scene's shape storage, which is sized once per drain before any
// record is written. They stay valid, unmoved, while the next frame's inserts,
// sets and removes run, until the next DrainChanges.
//
// Allocation: slots are reused through the free stack; the dirty queue, the
// subtree list and the shape storage keep their capacity between drains, and
// the change list is the caller's reused buffer, so a warm frame allocates
// nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "nodra/gfx/painted.h"

namespace nodra::scene {

struct Rect {
  float X = 0, Y = 0, Width = 0, Height = 0;
  bool operator==(const Rect&) const = default;
};

struct Color {
  float Red = 0, Green = 0, Blue = 0, Alpha = 0;
  bool operator==(const Color&) const = default;
};

struct Point {
  float X = 0, Y = 0;
  bool operator==(const Point&) const = default;
};

// The colours of a triangle's second and third vertex; On says whether the
// triangle is shaded at all (its first vertex takes the node's colour).
struct Shade {
  std::array<Color, 2> Colors{};
  bool On = false;
  bool operator==(const Shade&) const = default;
};

struct Shadow {
  float OffsetX = 0, OffsetY = 0, Blur = 0, Spread = 0;
  bool operator==(const Shadow&) const = default;
};

// The uncut triangle of a stroke piece and its edge mask.
struct StrokeCoverage {
  std::array<Point, 3> Points{};
  uint8_t EdgeMask = 0;
  bool operator==(const StrokeCoverage&) const = default;
};

// The geometry of a triangle or shadow change beyond its bounds and colour.
struct Shape {
  std::array<Point, 3> Points{};
  scene::Shade Shade;
  scene::Shadow Shadow;
  std::shared_ptr<const StrokeCoverage> Coverage;  // null when none
};

// One triangle of a painted icon, relative to the icon's origin, and the
// triangles one icon call paints, in paint order: the canvas's own painted
// list (see nodra/gfx/painted.h), shared, immutable once made and reused by
// every node that shows the icon at any origin. Its points and colours are
// the canvas's types, field for field this scene's.
using PaintedTriangle = gfx::PaintedTriangle;
using Painted = gfx::PaintedTriangles;

// generation << 32 | (slot index + 1); 0 means no node.
using ID = uint64_t;

inline constexpr ID kRootID = 0x100000001;

// The slot index of an ID (its low half minus one) and whether the ID is
// well-formed (both halves non-zero).
constexpr std::pair<uint32_t, bool> Slot(ID id) {
  uint32_t low = static_cast<uint32_t>(id);
  uint32_t high = static_cast<uint32_t>(id >> 32);
  if (low == 0 || high == 0) return {0, false};
  return {low - 1, true};
}

enum class Kind : uint8_t {
  Group = 1,
  RoundedRectangle = 2,
  Triangle = 3,
  Shadow = 4,
  // A painted icon: one node standing for its triangles, each moved by the
  // origin. The instance store keeps it as one record standing for its
  // triangles.
  Icon = 5,
};

enum class Operation : uint8_t {
  Upsert = 1,
  Delete = 2,
};

// One entry of a drained list. A delete carries only ID and Operation; every
// other field is zero.
struct Change {
  scene::ID ID = 0;
  scene::Operation Operation{};
  scene::ID Parent = 0;           // 0 for the root
  scene::ID PreviousSibling = 0;  // 0 for the first child
  scene::Kind Kind{};
  Rect Bounds;
  scene::Color Color;
  float Radius = 0;
  uint8_t EdgeMask = 0;
  // Triangles and shadows only; null otherwise. Valid until the next drain.
  const scene::Shape* Shape = nullptr;
  // Icons only: the painted triangles (never empty), moved by the origin
  // (Bounds.X, Bounds.Y; the rest of Bounds, Color, Radius and EdgeMask are
  // zero). Valid until the next drain.
  const scene::Painted* Painted = nullptr;
};

class Scene {
 public:
  // The same as NewWithCapacity(0).
  Scene() : Scene(0) {}

  // A scene holding only the root, already queued as dirty, with room for
  // `capacity` slots and as many dirty entries.
  static Scene NewWithCapacity(int capacity);

  ID Root() const { return root_; }
  // Slots in use: the root, live nodes and removed nodes not yet drained.
  int Len() const { return static_cast<int>(nodes_.size() - free_.size()); }
  // All slots, free ones included.
  int Slots() const { return static_cast<int>(nodes_.size()); }

  // Insert after `previous` among the children of `parent` (previous 0: as the
  // first child). Returns (0, false) and uses no slot when the parent is not a
  // live group or previous is not a live child of it.
  std::pair<ID, bool> InsertRoundedRectangle(ID parent, ID previous, Rect bounds, Color color,
                                             float radius);
  std::pair<ID, bool> InsertShadow(ID parent, ID previous, Rect bounds, Color color, float radius,
                                   Shadow shadow);
  std::pair<ID, bool> InsertTriangle(ID parent, ID previous, const std::array<Point, 3>& points,
                                     Color color, uint8_t edge_mask, const Shade& shade,
                                     std::shared_ptr<const StrokeCoverage> coverage);
  // (0, false) as well for a null or empty painted list.
  std::pair<ID, bool> InsertIcon(ID parent, ID previous, Point origin,
                                 std::shared_ptr<const Painted> painted);

  // Rewrite a live non-group node as the given kind (a node may switch among
  // the shape kinds; the fields the new kind does not use become zero). False
  // when the node does not resolve or already holds exactly these values.
  // An icon and any other kind never turn into each other, and an icon keeps
  // its number of triangles: SetIcon answers false for those, and the other
  // Sets refuse an icon node; remove it and insert anew instead. Icons compare their
  // painted lists by identity.
  bool SetRoundedRectangle(ID id, Rect bounds, Color color, float radius);
  bool SetShadow(ID id, Rect bounds, Color color, float radius, Shadow shadow);
  bool SetTriangle(ID id, uint8_t edge_mask, std::shared_ptr<const StrokeCoverage> coverage,
                   Color color, const std::array<Point, 3>& points, const Shade& shade);
  bool SetIcon(ID id, Point origin, std::shared_ptr<const Painted> painted);

  // Remove a live node other than the root, with its subtree. Its slots are
  // reclaimed at the next drain.
  bool Remove(ID id);

  // Room for `more` nodes beyond those alive and reclaimable: sized exactly
  // the first time, then grown geometrically. A builder that knows how many
  // shapes a frame adds calls it before the inserts.
  void ReserveFor(size_t more);

  // Appends the pending changes to `list` (pass the reused list emptied) and
  // returns it. See the header comment for how long the Shape pointers live.
  std::vector<Change>& DrainChanges(std::vector<Change>& list);

  // Gives back the storage the last drain filled (its Shape records, whose
  // pointers end here, and the emptied dirty queue), for a caller whose
  // drain was far larger than those that follow, such as the first upload
  // of a whole scene. The next drain sizes it again for what it carries.
  void ReleaseDrainStorage();

 private:
  friend struct SceneTestAccess;

  // What a node draws: its kind and the fields of that kind; the fields the
  // kind does not use are held at zero.
  struct Fields {
    Kind kind{};
    Rect bounds;
    Color color;
    float radius = 0;
    std::array<Point, 3> points{};
    uint8_t edge_mask = 0;
    Shade shade;
    Shadow shadow;
    // A triangle's stroke coverage (compared by value) or an icon's painted
    // list (compared by identity), null otherwise: one pointer for both
    // keeps the node, and every slot, small.
    std::shared_ptr<const void> shared;
    const StrokeCoverage* coverage() const {
      return kind == Kind::Triangle ? static_cast<const StrokeCoverage*>(shared.get()) : nullptr;
    }
    const Painted* painted() const {
      return kind == Kind::Icon ? static_cast<const Painted*>(shared.get()) : nullptr;
    }
  };

  struct Node {
    ID parent = 0, first_child = 0, last_child = 0, previous = 0, next = 0;
    Fields fields;
    uint32_t generation = 0;
    bool alive = false;
    bool pending_free = false;
    bool queued = false;
    bool published = false;
  };

  // The node an ID names when it resolves (right generation), else null.
  Node* resolve(ID id);
  // A live node reached through a link; links are trusted.
  Node& liveNode(ID id);
  uint32_t allocate();
  static ID makeID(uint32_t generation, uint32_t slot);
  static Fields roundedFields(Rect bounds, Color color, float radius);
  static Fields shadowFields(Rect bounds, Color color, float radius, Shadow shadow);
  static Fields triangleFields(const std::array<Point, 3>& points, Color color, uint8_t edge_mask,
                               const Shade& shade, std::shared_ptr<const StrokeCoverage> coverage);
  static Fields iconFields(Point origin, std::shared_ptr<const Painted> painted);
  std::pair<ID, bool> insert(ID parent, ID previous, Fields fields);
  bool set(ID id, Fields fields);
  void markDirty(ID id, Node& node);
  explicit Scene(int capacity);
  void detach(const Node& node);
  void reclaim(uint32_t slot);

  std::vector<Node> nodes_;
  std::vector<uint32_t> free_;
  std::vector<ID> dirty_;
  std::vector<ID> scratch_;
  std::vector<Shape> shape_scratch_;
  ID root_ = 0;
};

}  // namespace nodra::scene

// Store: the flat array of GPU instance records of one window's scene.
//
// The frame builder owns one Store per window. It holds one Rectangle for every
// rounded rectangle, triangle, shadow and icon node of the retained scene, in
// tree pre-order (paint order), and a mirror of the scene's tree that says
// where a new record belongs. An icon's record stands for all its triangles:
// it holds the icon's painted list by reference and its origin, and whoever
// draws it makes the triangle instances from them (IconTriangle), so the list
// is kept once however many records, and copies of records, show it. Apply takes one drained change list and answers with
// an Update: the range of indexes whose records the store rewrote, plus
// Rebuild (re-upload everything) and Shrink (the array got shorter). The
// builder then stamps Layer, Clipped and Clip into the records in place; the
// store's rewrites leave those three alone.
//
// What a consumer may rely on after a successful Apply:
// - every record outside [First, First + Count) is unchanged since the
//   previous frame, at the same index;
// - Rebuild set: First 0, Count the whole array, Shrink clear;
// - the array grew: the update reaches the end and First <= the old length;
// - the array shrank: Shrink is set and the update reaches the end.
//
// Errors: texts begin "render: "; IDs and slots print in decimal. Apply does
// not roll back: deletes applied, nodes linked and records rewritten before a
// failing step stay as they are, so after an error the caller must reset the
// store (`store = Store{}`) and replay a fresh scene into it.
//
// Threading: one store per window, used only on its user-interface thread; no
// locks. Rectangles() is valid until the next Apply.
//
// Allocation: working lists keep their capacity between frames (trimmed only
// past 4096 entries and four times the instance count), so a warm frame that
// does not grow the array allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "nodra/internal/scene/scene.h"
#include "support/errors.h"

namespace nodra::render {

// One instance record: one instance, or for an icon one per triangle.
struct Rectangle {
  scene::ID ID = 0;
  // An icon's triangles (never empty), or null for every other kind. The
  // list is the icon node's: it lives while the node does, so a record read
  // before its store's next Apply, or a copy brought up to date with every
  // Update since, finds it.
  const scene::Painted* Painted = nullptr;
  // An icon's origin is (Bounds.X, Bounds.Y), the rest of it zero.
  scene::Rect Bounds;
  scene::Color Color;
  float Radius = 0;
  std::array<scene::Point, 3> Points{};
  scene::Shade Shade;
  scene::Shadow Shadow;
  scene::Rect Clip;      // stamped by the frame builder, with Clipped
  uint16_t Layer = 0;    // stamped by the frame builder
  scene::Kind Kind{};    // rounded rectangle, triangle, shadow or icon
  uint8_t EdgeMask = 0;
  // Whether the two colours of Shade hold a packed stroke coverage instead
  // of vertex colours.
  bool has_stroke_coverage = false;
  bool Clipped = false;  // stamped by the frame builder

  // Packs the coverage into Shade.Colors: (P0.X, P0.Y, P1.X, P1.Y) and
  // (P2.X, P2.Y, edge mask, 0). Shade.On is left as it was.
  void SetStrokeCoverage(const scene::StrokeCoverage& coverage);
  // The packed coverage, or false when the record holds vertex colours.
  std::pair<scene::StrokeCoverage, bool> StrokeCoverage() const;
  // Color and the two shade colours when shaded, else Color three times.
  std::array<scene::Color, 3> VertexColors() const;

  bool operator==(const Rectangle&) const = default;
};

// The instances a record stands for: an icon's triangles, else one.
inline size_t InstanceCount(const Rectangle& r) {
  return r.Kind == scene::Kind::Icon && r.Painted != nullptr ? r.Painted->Triangles.size() : 1;
}
// The instances of all the records.
size_t InstanceCount(std::span<const Rectangle> records);

// Triangle `i` of an icon's record as the record of one triangle instance:
// the triangle moved by the origin, with the icon's ID, layer and clip (its
// bounds zero, without stroke coverage or shadow).
Rectangle IconTriangle(const Rectangle& icon, size_t i);

// Calls `f` with every instance of the record: the record itself, or the
// triangles of an icon (IconTriangle) in paint order.
template <class F>
void ForEachInstance(const Rectangle& r, F&& f) {
  if (r.Kind != scene::Kind::Icon || r.Painted == nullptr) {
    f(r);
    return;
  }
  for (size_t i = 0; i < r.Painted->Triangles.size(); ++i) f(IconTriangle(r, i));
}

// The range of records one Apply rewrote.
struct Update {
  int First = 0;
  int Count = 0;
  bool Rebuild = false;
  bool Shrink = false;

  // Nothing changed (First is not looked at).
  bool Empty() const { return Count == 0 && !Rebuild && !Shrink; }
  bool operator==(const Update&) const = default;
};

// A run of consecutive instances sharing layer and clip.
struct Batch {
  uint16_t Layer = 0;
  bool Clipped = false;
  scene::Rect Clip;  // zero when not clipped
  int First = 0;
  int Count = 0;
  bool operator==(const Batch&) const = default;
};

class Store {
 public:
  // Every instance index stays below this, so that the slot table's plain and
  // tagged entries never meet.
  static constexpr int64_t kInstanceLimit = int64_t{1} << 30;

  // An empty store, ready for the list that carries the root.
  Store() = default;
  // For tests: a store that refuses to grow to `limit` instances.
  static Store WithInstanceLimit(int64_t limit);

  // Applies one drained change list (read, not kept). See the header comment
  // for what the Update promises and for what an error leaves behind.
  support::Result<Update> Apply(std::span<const scene::Change> changes);

  // The instance array, valid until the next Apply. The frame builder stamps
  // layer and clip into it in place.
  std::span<Rectangle> Rectangles() { return rectangles_; }
  std::span<const Rectangle> Rectangles() const { return rectangles_; }

 private:
  struct Node {
    scene::ID id = 0, parent = 0, first = 0, last = 0, previous = 0, next = 0;
    scene::Kind kind{};
    bool alive = false;
  };
  class PendingList;
  struct ChangeBatch;

  bool changesAreDeletes(std::span<const scene::Change> changes) const;
  bool exists(scene::ID id) const;
  void ensureSlots(uint32_t slot);
  int instanceIndex(scene::ID id) const;
  // The change index an ID is announced with in this Apply, or -1.
  int announced(scene::ID id, std::span<const scene::Change> changes) const;
  support::Result<Node*> live(scene::ID id);
  // `next`'s previous link, or the parent's last child when next is 0, names
  // `previous`.
  support::Status setPrevious(scene::ID next, Node& parent, scene::ID previous);
  support::Result<std::pair<bool, int>> upsert(const scene::Change& change);
  support::Status removeInstance(scene::ID id);
  support::Status remove(scene::ID id, uint32_t slot);
  int compact();
  void reindexFrom(int index);
  support::Status rebuild(const ChangeBatch& batch);
  // Places the records of a batch whose inserts are all the root's children
  // among the kept ones, moving each kept record once; false (nothing
  // changed) when an insert follows a node without records of its own.
  bool placeInserts(const ChangeBatch& batch);
  // Writes a shape's records (pending or kept) to end just before `end`.
  support::Status placeRecords(scene::ID id, const ChangeBatch& batch, size_t end);
  support::Status checkLimit(int64_t count) const;
  void releaseScratch();

  std::vector<Node> nodes_;
  std::vector<uint32_t> instance_by_slot_;
  std::vector<Rectangle> rectangles_;
  std::vector<scene::ID> order_;
  std::vector<scene::ID> scratch_;
  std::vector<int> deleted_;
  std::vector<uint32_t> linking_;
  // Heap storage the pending-insert and root-insert lists move to once they
  // outgrow their inline buffers; kept for its capacity.
  std::vector<uint32_t> pending_spill_;
  std::vector<uint32_t> root_spill_;
  // placeInserts' inserts in their final order, each with the index of the
  // kept record it goes before.
  std::vector<std::pair<int, uint32_t>> placing_;
  scene::ID root_ = 0;
  int64_t limit_ = kInstanceLimit;
};

// Fills `destination` from length 0 with the batches of `rectangles` and
// returns it: runs of equal layer and clip (plain float equality, so a NaN
// clip ends a run), stably sorted by layer. Reuses the destination's storage.
std::vector<Batch>& GroupBatches(std::vector<Batch>& destination,
                                 std::span<const Rectangle> rectangles);

// The three fields of a rectangle that batching reads. A list of these is an
// eighth of the size of the rectangles themselves, and grouping is bound by
// how many bytes it reads: a renderer that regroups every frame keeps one.
struct BatchKey {
  uint16_t Layer = 0;
  bool Clipped = false;
  scene::Rect Clip;
  bool operator==(const BatchKey&) const = default;
};
// As above, over the keys.
std::vector<Batch>& GroupBatches(std::vector<Batch>& destination, std::span<const BatchKey> keys);

// A pixel scissor; Ok is false when it holds no pixel.
struct Scissor {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Ok = false;
  bool operator==(const Scissor&) const = default;
};

// The scissor of `clip` (logical units) on a width x height pixel target at
// `scale` pixels per unit: each edge is floor(edge * scale + 0.5), the product
// in single and the rest in double precision, clamped to the target. A NaN
// edge gives a scissor that is not Ok.
Scissor ScissorOf(int width, int height, scene::Rect clip, float scale);

}  // namespace nodra::render

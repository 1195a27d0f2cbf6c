#include "nodra/internal/render/store.h"

#include <algorithm>
#include <cmath>

namespace nodra::render {
namespace {

using scene::Change;
using scene::ID;
using scene::Kind;
using scene::Operation;
using support::Err;
using support::Errorf;

// instanceBySlot entries: 0 no instance; i + 1 below kAnnounced names
// rectangles[i]; during Apply, kAnnounced + c marks a node announced by the
// upsert at change index c and not linked yet, kPending + p a linked node whose
// instance waits at position p of the pending-insert list.
constexpr uint32_t kAnnounced = 0x40000000;
constexpr uint32_t kPending = 0x80000000;
constexpr uint32_t kTagMask = 0xC0000000;

// A float cut to 8 bits the way an integer conversion would, without the
// undefined behaviour of converting a value outside int's range.
uint8_t toByte(float v) {
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
  return static_cast<uint8_t>(static_cast<int>(v));
}

void writeShape(Rectangle& r, const Change& c) {
  if (c.Shape == nullptr) {
    // A kind without geometry: nothing of an earlier triangle or shadow may
    // survive in the record.
    r.Points = {};
    r.Shade = {};
    r.Shadow = {};
    return;
  }
  r.Points = c.Shape->Points;
  r.Shade = c.Shape->Shade;
  r.Shadow = c.Shape->Shadow;
  if (c.Shape->Coverage) r.SetStrokeCoverage(*c.Shape->Coverage);
}

// Writes the record of a change at `at`, keeping the layer and clip stamps
// already there. An icon's record holds its painted list and its origin
// (Bounds.X, Bounds.Y); its triangles are made where they are drawn
// (IconTriangle).
void writeRecords(Rectangle* at, const Change& c) {
  Rectangle& r = *at;
  r.ID = c.ID;
  r.Kind = c.Kind;
  r.Bounds = c.Bounds;
  r.Color = c.Color;
  r.Radius = c.Radius;
  r.EdgeMask = c.EdgeMask;
  r.has_stroke_coverage = false;
  r.Painted = c.Kind == Kind::Icon ? c.Painted : nullptr;
  writeShape(r, c);
}

// Appends the record of a change.
void appendRecords(std::vector<Rectangle>& v, const Change& c) {
  v.emplace_back();
  writeRecords(&v.back(), c);
}

// Room for `need` records, growing geometrically so that repeated appends
// stay amortised.
void reserveFor(std::vector<Rectangle>& v, size_t need) {
  if (v.capacity() < need) v.reserve(std::max(need, 2 * v.capacity()));
}

template <class T>
bool oversized(const std::vector<T>& v, size_t count) {
  return v.capacity() > 4096 && 4 * count < v.capacity();
}

template <class T>
void trim(std::vector<T>& v, size_t count) {
  if (!oversized(v, count)) return;
  v = std::vector<T>();
  v.reserve(std::max<size_t>(count, 64));
}

}  // namespace

void Rectangle::SetStrokeCoverage(const scene::StrokeCoverage& coverage) {
  has_stroke_coverage = true;
  const auto& p = coverage.Points;
  Shade.Colors[0] = {p[0].X, p[0].Y, p[1].X, p[1].Y};
  Shade.Colors[1] = {p[2].X, p[2].Y, static_cast<float>(coverage.EdgeMask), 0};
}

std::pair<scene::StrokeCoverage, bool> Rectangle::StrokeCoverage() const {
  if (!has_stroke_coverage) return {{}, false};
  const auto& a = Shade.Colors[0];
  const auto& b = Shade.Colors[1];
  scene::StrokeCoverage c;
  c.Points = {scene::Point{a.Red, a.Green}, scene::Point{a.Blue, a.Alpha},
              scene::Point{b.Red, b.Green}};
  c.EdgeMask = toByte(b.Blue);
  return {c, true};
}

std::array<scene::Color, 3> Rectangle::VertexColors() const {
  if (Shade.On) return {Color, Shade.Colors[0], Shade.Colors[1]};
  return {Color, Color, Color};
}

size_t InstanceCount(std::span<const Rectangle> records) {
  size_t n = 0;
  for (const Rectangle& r : records) n += InstanceCount(r);
  return n;
}

Rectangle IconTriangle(const Rectangle& icon, size_t i) {
  const scene::PaintedTriangle& t = icon.Painted->Triangles[i];
  const float x = icon.Bounds.X, y = icon.Bounds.Y;
  Rectangle r;
  r.ID = icon.ID;
  r.Kind = Kind::Triangle;
  r.Color = {t.Color.Red, t.Color.Green, t.Color.Blue, t.Color.Alpha};
  r.Points = {scene::Point{t.Points[0].X + x, t.Points[0].Y + y},
              scene::Point{t.Points[1].X + x, t.Points[1].Y + y},
              scene::Point{t.Points[2].X + x, t.Points[2].Y + y}};
  r.EdgeMask = t.EdgeMask;
  if (t.Shaded) {
    const auto [b, c] = icon.Painted->ShadeOf(i);
    r.Shade = {{scene::Color{b.Red, b.Green, b.Blue, b.Alpha},
                scene::Color{c.Red, c.Green, c.Blue, c.Alpha}},
               true};
  }
  r.Layer = icon.Layer;
  r.Clipped = icon.Clipped;
  r.Clip = icon.Clip;
  return r;
}

// A list of change indexes that lives in a fixed buffer of 8 entries and moves
// to the store's kept heap storage only when it needs more.
class Store::PendingList {
 public:
  explicit PendingList(std::vector<uint32_t>& spill) : spill_(spill) {}

  void push_back(uint32_t v) {
    if (!spilled_) {
      if (size_ < inline_.size()) {
        inline_[size_++] = v;
        return;
      }
      spill_.assign(inline_.begin(), inline_.end());
      spilled_ = true;
    }
    spill_.push_back(v);
    ++size_;
  }
  uint32_t operator[](size_t i) const { return spilled_ ? spill_[i] : inline_[i]; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::array<uint32_t, 8> inline_{};
  size_t size_ = 0;
  bool spilled_ = false;
  std::vector<uint32_t>& spill_;
};

// The state of one Apply beyond the store's own.
struct Store::ChangeBatch {
  std::span<const Change> changes;
  PendingList pending;       // linked shape nodes whose instance is not placed
  PendingList root_inserts;  // the pending ones that are children of the root
};

Store Store::WithInstanceLimit(int64_t limit) {
  Store s;
  s.limit_ = limit;
  return s;
}

bool Store::changesAreDeletes(std::span<const Change> changes) const {
  for (const Change& c : changes) {
    if (c.Operation != Operation::Delete) return false;
  }
  return true;
}

bool Store::exists(ID id) const {
  auto [slot, ok] = scene::Slot(id);
  return ok && slot < nodes_.size() && nodes_[slot].alive && nodes_[slot].id == id;
}

void Store::ensureSlots(uint32_t slot) {
  if (slot < nodes_.size()) return;
  nodes_.resize(size_t{slot} + 1);
  instance_by_slot_.resize(size_t{slot} + 1);
}

int Store::instanceIndex(ID id) const {
  auto [slot, ok] = scene::Slot(id);
  if (!ok || slot >= instance_by_slot_.size()) return -1;
  uint32_t e = instance_by_slot_[slot];
  if (e == 0 || e >= kAnnounced) return -1;
  size_t i = e - 1;
  if (i >= rectangles_.size() || rectangles_[i].ID != id) return -1;
  return static_cast<int>(i);
}

int Store::announced(ID id, std::span<const Change> changes) const {
  auto [slot, ok] = scene::Slot(id);
  if (!ok || slot >= instance_by_slot_.size()) return -1;
  uint32_t e = instance_by_slot_[slot];
  if ((e & kTagMask) != kAnnounced) return -1;
  size_t c = e - kAnnounced;
  if (c >= changes.size() || changes[c].ID != id) return -1;
  return static_cast<int>(c);
}

support::Result<Store::Node*> Store::live(ID id) {
  auto [slot, ok] = scene::Slot(id);
  if (!ok || slot >= nodes_.size()) return Err(Errorf("node {} has no render slot", id));
  Node& n = nodes_[slot];
  if (!n.alive || n.id != id) return Err(Errorf("node {} is not live", id));
  return &n;
}

support::Status Store::checkLimit(int64_t count) const {
  if (count >= limit_) return Err(Errorf("render: instance count {} reaches the limit", count));
  return support::Ok();
}

support::Status Store::setPrevious(ID next, Node& parent, ID previous) {
  if (next == 0) {
    parent.last = previous;
    return support::Ok();
  }
  auto n = live(next);
  if (!n) return Err(n.error());
  (*n)->previous = previous;
  return support::Ok();
}

support::Result<std::pair<bool, int>> Store::upsert(const Change& c) {
  auto [slot, ok] = scene::Slot(c.ID);
  if (!ok) return Err(Errorf("render: invalid node ID {}", c.ID));
  ensureSlots(slot);
  Node& n = nodes_[slot];
  if (n.alive) {
    if (n.id != c.ID) return Err(Errorf("render: slot {} still owns node {}", slot, n.id));
    if (c.Parent != n.parent || c.PreviousSibling != n.previous ||
        (n.kind == Kind::Group) != (c.Kind == Kind::Group)) {
      return Err(
          Errorf("render: structural mutation requires delete and insert for node {}", c.ID));
    }
    n.kind = c.Kind;
    int i = instanceIndex(c.ID);
    if (i >= 0) writeRecords(&rectangles_[i], c);
    return std::pair{false, i};
  }

  if (c.Kind == Kind::Icon && (c.Painted == nullptr || c.Painted->Triangles.empty())) {
    return Err(Errorf("render: icon node {} has no triangles", c.ID));
  }
  n = Node{};
  n.id = c.ID;
  n.parent = c.Parent;
  n.previous = c.PreviousSibling;
  n.kind = c.Kind;
  n.alive = true;
  if (c.Parent == 0) {
    if (root_ != 0 && root_ != c.ID) {
      return Err(Errorf("render: multiple roots {} and {}", root_, c.ID));
    }
    root_ = c.ID;
    return std::pair{true, -1};
  }

  auto parent = live(c.Parent);
  if (!parent)
    return Err(support::Wrap(parent.error(), fmt::format("render: parent for node {}", c.ID)));
  Node& par = **parent;
  if (par.kind != Kind::Group) return Err(Errorf("render: parent {} is not a group", c.Parent));
  if (c.PreviousSibling == 0) {
    n.next = par.first;
    RETURN_IF_ERROR(setPrevious(n.next, par, c.ID));
    par.first = c.ID;
    return std::pair{true, -1};
  }
  auto sibling = live(c.PreviousSibling);
  if (!sibling) {
    return Err(
        support::Wrap(sibling.error(), fmt::format("render: previous sibling for node {}", c.ID)));
  }
  Node& prev = **sibling;
  if (prev.parent != c.Parent) {
    return Err(Errorf("render: previous sibling {} has a different parent", c.PreviousSibling));
  }
  n.next = prev.next;
  prev.next = c.ID;
  RETURN_IF_ERROR(setPrevious(n.next, par, c.ID));
  return std::pair{true, -1};
}

support::Status Store::removeInstance(ID id) {
  auto [slot, ok] = scene::Slot(id);
  if (!ok || slot >= nodes_.size()) {
    return Err(Errorf("render: delete references invalid node {}", id));
  }
  if (int i = instanceIndex(id); i >= 0) deleted_.push_back(i);
  if (!nodes_[slot].alive || nodes_[slot].id != id) {
    return Err(Errorf("render: delete references stale node {}", id));
  }
  return remove(id, slot);
}

support::Status Store::remove(ID id, uint32_t slot) {
  Node& n = nodes_[slot];
  if (n.parent != 0) {
    auto parent = live(n.parent);
    if (!parent) return Err(parent.error());
    Node& par = **parent;
    if (n.previous != 0) {
      auto prev = live(n.previous);
      if (!prev) return Err(prev.error());
      (*prev)->next = n.next;
    } else {
      par.first = n.next;
    }
    RETURN_IF_ERROR(setPrevious(n.next, par, n.previous));
  } else if (id == root_) {
    root_ = 0;
  }
  n = Node{};
  instance_by_slot_[slot] = 0;
  return support::Ok();
}

int Store::compact() {
  std::sort(deleted_.begin(), deleted_.end());
  size_t lowest = static_cast<size_t>(deleted_.front());
  size_t write = lowest;
  size_t d = 0;
  for (size_t read = lowest; read < rectangles_.size(); ++read) {
    if (d < deleted_.size() && static_cast<size_t>(deleted_[d]) == read) {
      ++d;
      continue;
    }
    rectangles_[write++] = rectangles_[read];
  }
  rectangles_.resize(write);
  reindexFrom(static_cast<int>(lowest));
  releaseScratch();
  return static_cast<int>(lowest);
}

void Store::reindexFrom(int index) {
  for (size_t i = static_cast<size_t>(index); i < rectangles_.size(); ++i) {
    auto [slot, ok] = scene::Slot(rectangles_[i].ID);
    if (ok && slot < instance_by_slot_.size())
      instance_by_slot_[slot] = static_cast<uint32_t>(i + 1);
  }
}

void Store::releaseScratch() {
  size_t count = rectangles_.size();
  trim(order_, count);
  trim(scratch_, count);
  trim(deleted_, count);
  trim(linking_, count);
  trim(pending_spill_, count);
  trim(root_spill_, count);
  trim(placing_, count);
}

support::Status Store::placeRecords(ID id, const ChangeBatch& batch, size_t end) {
  auto [slot, ok] = scene::Slot(id);
  uint32_t e = ok && slot < instance_by_slot_.size() ? instance_by_slot_[slot] : 0;
  if (e & kPending) {
    size_t p = e - kPending;
    if (p >= batch.pending.size()) return Err(Errorf("render: shape {} has no insert record", id));
    const Change& c = batch.changes[batch.pending[p]];
    // A new record comes unstamped, whatever the slot held before.
    rectangles_[end - 1] = Rectangle{};
    writeRecords(&rectangles_[end - 1], c);
    return support::Ok();
  }
  int i = instanceIndex(id);
  if (i < 0 || static_cast<size_t>(i) + 1 > end) {
    return Err(Errorf("render: shape {} lost its geometry", id));
  }
  // The records only move towards the end.
  rectangles_[end - 1] = rectangles_[static_cast<size_t>(i)];
  return support::Ok();
}

bool Store::placeInserts(const ChangeBatch& batch) {
  // Each insert goes right after its previous sibling's records (or first):
  // for one behind a record that was there, before the record at the index
  // just past it; for one behind another insert, right behind that one.
  // placing_ holds the inserts in their final order with those indexes,
  // which ascend; the records then move once, from the back.
  placing_.clear();
  size_t last = 0;  // where the previous insert went: a chain ends there
  for (size_t k = 0; k < batch.root_inserts.size(); ++k) {
    const uint32_t index = batch.root_inserts[k];
    const ID previous = batch.changes[index].PreviousSibling;
    size_t at = 0;
    int anchor = 0;
    if (previous != 0) {
      if (const int before = instanceIndex(previous); before >= 0) {
        anchor = before + 1;
        at = static_cast<size_t>(
            std::lower_bound(placing_.begin(), placing_.end(), anchor,
                             [](const std::pair<int, uint32_t>& p, int a) { return p.first < a; }) -
            placing_.begin());
      } else {
        const auto behind = [&](size_t q) {
          return batch.changes[placing_[q].second].ID == previous;
        };
        size_t q = !placing_.empty() && behind(last) ? last : placing_.size();
        for (size_t p = 0; q == placing_.size() && p < placing_.size(); ++p) {
          if (behind(p)) q = p;
        }
        // Behind a node without records of its own: the tree walk places it.
        if (q == placing_.size()) return false;
        anchor = placing_[q].first;
        at = q + 1;
      }
    }
    placing_.insert(placing_.begin() + static_cast<ptrdiff_t>(at), {anchor, index});
    last = at;
  }

  size_t read = rectangles_.size();
  const size_t added = placing_.size();
  reserveFor(rectangles_, read + added);
  // Blank copies, not a resize: the resize runs the record's member
  // initialisers once per record, several times the cost of the copies.
  rectangles_.insert(rectangles_.end(), added, Rectangle{});
  size_t write = rectangles_.size();
  for (size_t q = placing_.size(); q-- > 0;) {
    const auto [anchor, index] = placing_[q];
    const auto from = rectangles_.begin() + anchor;
    std::move_backward(from, rectangles_.begin() + static_cast<ptrdiff_t>(read),
                       rectangles_.begin() + static_cast<ptrdiff_t>(write));
    write -= read - static_cast<size_t>(anchor);
    read = static_cast<size_t>(anchor);
    --write;
    // A new record comes unstamped, whatever the slot held before.
    rectangles_[write] = Rectangle{};
    writeRecords(&rectangles_[write], batch.changes[index]);
  }
  reindexFrom(placing_.front().first);
  return true;
}

support::Status Store::rebuild(const ChangeBatch& batch) {
  // Keep the records of live nodes, in order.
  size_t kept = 0;
  for (size_t i = 0; i < rectangles_.size(); ++i) {
    if (!exists(rectangles_[i].ID)) continue;
    rectangles_[kept] = rectangles_[i];
    instance_by_slot_[scene::Slot(rectangles_[kept].ID).first] = static_cast<uint32_t>(kept + 1);
    ++kept;
  }
  rectangles_.resize(kept);
  const auto& pending = batch.pending;
  if (pending.empty()) return support::Ok();
  if (root_ == 0) return Err("render: inserted shapes without a root");

  // The pending shapes chained behind the last record: append them.
  bool chain = true;
  ID previous = kept > 0 ? rectangles_[kept - 1].ID : 0;
  size_t records = kept;
  for (size_t p = 0; p < pending.size(); ++p) {
    const Change& c = batch.changes[pending[p]];
    if (c.Parent != root_ || c.PreviousSibling != previous) {
      chain = false;
      break;
    }
    previous = c.ID;
    ++records;
  }
  if (chain) {
    RETURN_IF_ERROR(checkLimit(static_cast<int64_t>(records)));
    reserveFor(rectangles_, records);
    for (size_t p = 0; p < pending.size(); ++p) {
      const Change& c = batch.changes[pending[p]];
      const size_t at = rectangles_.size();
      appendRecords(rectangles_, c);
      instance_by_slot_[scene::Slot(c.ID).first] = static_cast<uint32_t>(at + 1);
    }
    return support::Ok();
  }

  // Walk the mirror in pre-order, first child first.
  order_.clear();
  scratch_.clear();
  scratch_.push_back(root_);
  records = 0;
  while (!scratch_.empty()) {
    ID id = scratch_.back();
    scratch_.pop_back();
    auto node = live(id);
    if (!node) return Err(node.error());
    Kind k = (*node)->kind;
    if (k == Kind::RoundedRectangle || k == Kind::Triangle || k == Kind::Shadow ||
        k == Kind::Icon) {
      ++records;
      RETURN_IF_ERROR(checkLimit(static_cast<int64_t>(records)));
      order_.push_back(id);
    }
    for (ID child = (*node)->last; child != 0;) {
      scratch_.push_back(child);
      auto c = live(child);
      if (!c) return Err(c.error());
      child = (*c)->previous;
    }
  }
  // Surviving records keep their relative order and only move towards the
  // end, so filling from the back never overwrites one still to be read.
  rectangles_.resize(records);
  size_t end = records;
  for (size_t pos = order_.size(); pos-- > 0;) {
    RETURN_IF_ERROR(placeRecords(order_[pos], batch, end));
    --end;
    instance_by_slot_[scene::Slot(order_[pos]).first] = static_cast<uint32_t>(end + 1);
  }
  return support::Ok();
}

support::Result<Update> Store::Apply(std::span<const Change> changes) {
  if (changes.empty()) return Update{};

  if (changesAreDeletes(changes)) {
    deleted_.clear();
    for (const Change& c : changes) RETURN_IF_ERROR(removeInstance(c.ID));
    if (deleted_.empty()) return Update{};
    int first = compact();
    return Update{first, static_cast<int>(rectangles_.size()) - first, false, true};
  }

  const int old_count = static_cast<int>(rectangles_.size());
  deleted_.clear();
  bool structural = false;
  for (const Change& c : changes) {
    if (c.Operation == Operation::Delete) {
      RETURN_IF_ERROR(removeInstance(c.ID));
      structural = true;
    } else if (c.Operation != Operation::Upsert) {
      return Err(Errorf("render: unsupported operation {}", static_cast<int>(c.Operation)));
    }
  }
  int removal_mark = -1;
  if (!deleted_.empty()) removal_mark = compact();
  const int base = static_cast<int>(rectangles_.size());

  // Size the slot tables once for the highest slot the list names.
  uint32_t top_slot = 0;
  bool any_slot = false;
  for (const Change& c : changes) {
    auto [slot, ok] = scene::Slot(c.ID);
    if (ok && c.Operation == Operation::Upsert && (!any_slot || slot > top_slot)) {
      top_slot = slot;
      any_slot = true;
    }
  }
  if (any_slot) ensureSlots(top_slot);

  // Announce every node the list creates, so that links between new nodes can
  // be followed in any order.
  size_t unlinked = 0;
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    if (c.Operation != Operation::Upsert || exists(c.ID)) continue;
    auto [slot, ok] = scene::Slot(c.ID);
    if (!ok) return Err(Errorf("render: invalid node ID {}", c.ID));
    ensureSlots(slot);
    if (announced(c.ID, changes) < 0) ++unlinked;
    instance_by_slot_[slot] = kAnnounced + static_cast<uint32_t>(i);
  }

  // Link them, parents and previous siblings first.
  ChangeBatch batch{changes, PendingList(pending_spill_), PendingList(root_spill_)};
  bool root_level = base > 0;
  for (size_t i = 0; i < changes.size() && unlinked > 0; ++i) {
    if (announced(changes[i].ID, changes) != static_cast<int>(i)) continue;
    linking_.clear();
    linking_.push_back(static_cast<uint32_t>(i));
    while (!linking_.empty()) {
      if (linking_.size() > changes.size()) {
        return Err(Errorf("render: node {} is placed after or inside itself",
                          changes[linking_.front()].ID));
      }
      const uint32_t index = linking_.back();
      const Change& top = changes[index];
      if (int p = announced(top.Parent, changes); p >= 0) {
        linking_.push_back(static_cast<uint32_t>(p));
        continue;
      }
      if (int p = announced(top.PreviousSibling, changes); p >= 0) {
        linking_.push_back(static_cast<uint32_t>(p));
        continue;
      }
      linking_.pop_back();
      if (announced(top.ID, changes) != static_cast<int>(index)) continue;
      auto linked = upsert(top);
      if (!linked) return Err(linked.error());
      uint32_t& entry = instance_by_slot_[scene::Slot(top.ID).first];
      entry = 0;
      if (top.Kind != Kind::Group) {
        entry = kPending + static_cast<uint32_t>(batch.pending.size());
        batch.pending.push_back(index);
      }
      if (top.Kind == Kind::Group || top.Parent != root_) {
        root_level = false;
      } else {
        batch.root_inserts.push_back(index);
      }
      --unlinked;
      structural = true;
    }
  }

  // Rewrite the records of nodes that existed before.
  int lowest = base;
  int highest = -1;
  for (const Change& c : changes) {
    if (c.Operation != Operation::Upsert) continue;
    auto r = upsert(c);
    if (!r) return Err(r.error());
    if (int i = r->second; i >= 0) {
      lowest = std::min(lowest, i);
      highest = std::max(highest, i);
    }
  }

  bool rebuilt = false;
  if (structural) {
    const auto& inserts = batch.root_inserts;
    bool appends = root_level && !inserts.empty();
    for (size_t k = 0; appends && k < inserts.size(); ++k) {
      ID behind = k == 0 ? rectangles_[base - 1].ID : changes[inserts[k - 1]].ID;
      appends = changes[inserts[k]].PreviousSibling == behind;
    }
    const size_t added = inserts.size();
    if (appends) {
      RETURN_IF_ERROR(checkLimit(int64_t{base} + static_cast<int64_t>(added)));
      reserveFor(rectangles_, base + added);
      for (size_t k = 0; k < inserts.size(); ++k) {
        const Change& c = changes[inserts[k]];
        const size_t at = rectangles_.size();
        appendRecords(rectangles_, c);
        instance_by_slot_[scene::Slot(c.ID).first] = static_cast<uint32_t>(at + 1);
      }
      lowest = std::min(lowest, base);
      highest = std::max(highest, base + static_cast<int>(added) - 1);
    } else if (!inserts.empty() && inserts.size() == batch.pending.size() && base > 0) {
      RETURN_IF_ERROR(checkLimit(int64_t{base} + static_cast<int64_t>(added)));
      if (placeInserts(batch)) {
        lowest = std::min(lowest, placing_.front().first);
        highest = std::max(highest, static_cast<int>(rectangles_.size()) - 1);
      } else {
        RETURN_IF_ERROR(rebuild(batch));
        rebuilt = true;
      }
    } else if (batch.pending.empty() && removal_mark >= 0) {
      // Removals only: the compaction placed everything.
    } else {
      RETURN_IF_ERROR(rebuild(batch));
      rebuilt = true;
    }
  }

  const int count = static_cast<int>(rectangles_.size());
  if (rebuilt) return Update{0, count, true, false};
  if (removal_mark >= 0) {
    int first = std::min(removal_mark, lowest);
    return Update{first, count - first, false, count < old_count};
  }
  if (highest >= lowest) return Update{lowest, highest - lowest + 1, false, false};
  return Update{};
}

}  // namespace nodra::render

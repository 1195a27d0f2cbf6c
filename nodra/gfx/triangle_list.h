// TriangleList: the canvas's list of recorded triangles, which may hold
// stretches recorded by reference instead of triangle by triangle.
//
// Two kinds of drawing record many triangles that are cheap to describe:
//  - a cached icon: its painted list (coloured triangles relative to the
//    icon's box corner with their layer and clip, shared and immutable) plus
//    the corner to add;
//  - a rounded outline: its ring of outer and inner points plus one colour,
//    layer and clip.
// Such a stretch is kept as one TriangleRun: where it sits in the list, how
// many triangles it stands for and the order number of its first triangle
// (the others follow one by one, as if recorded one after another). The
// frame builder reads plain triangles and runs side by side (Plain(), Runs(),
// EachTriangle) and so never copies a run's triangles twice.
//
// Everything else sees the list as if every triangle had been recorded: size()
// counts the runs' triangles, and every access by index, view or iterator
// first writes the runs out in place (settle). Settling changes only how the
// list is held, never what it holds, so the const accessors settle too (the
// storage is mutable for that).
//
// Appending plain triangles after runs keeps the list's order: a run
// remembers how many plain triangles came before it.
//
// Views (span(), operator[], iterators, Plain(), Runs()) stay valid until the
// list is next appended to, settled, released or shrunk. Not thread-safe; one
// owner (the canvas, on its user-interface thread).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "nodra/gfx/frame_list.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/painted.h"
#include "nodra/gfx/primitives.h"

namespace nodra::gfx {

// A stretch of the triangle list held by reference.
struct TriangleRun {
  uint32_t at = 0;     // plain triangles of the list before it
  uint32_t count = 0;  // triangles it stands for, at least 1
  uint32_t order = 0;  // order number of its first triangle; the rest follow by one
  // A painted icon: its count triangles, their points moved by origin.
  const PaintedIcon* icon = nullptr;
  Point origin;
  uint32_t list = 0;  // an icon's index among the held lists (TriangleList::IconList)
  // A ring (icon null; these fields are not looked at for an icon): `points`
  // outer points from `first` in the list's point pool, then as many inner
  // points; segment i joins point i to point i + 1 (the last to the first).
  uint32_t first = 0;
  uint32_t points = 0;
  gfx::Color colour;
  uint16_t layer = 0;
  bool hasClip = false;
  Rect clip;
};

class TriangleList {
 public:
  // ---- the FrameList interface (see frame_list.h) ----

  // Triangles held, the runs' included.
  size_t size() const { return plain_.size() + pending_; }
  bool empty() const { return size() == 0; }
  size_t capacity() const { return plain_.capacity(); }
  void reserve(size_t n) { plain_.reserve(n); }

  Triangle& operator[](size_t i) { return settled()[i]; }
  const Triangle& operator[](size_t i) const { return settled()[i]; }
  Triangle& back() { return settled().back(); }
  const Triangle& back() const { return settled().back(); }
  Triangle* begin() { return settled().begin(); }
  Triangle* end() { return settled().end(); }
  const Triangle* begin() const { return settled().begin(); }
  const Triangle* end() const { return settled().end(); }
  std::span<Triangle> span() { return settled().span(); }
  std::span<const Triangle> span() const { return settled().span(); }

  // The next plain slot, as FrameList::Next: no settling needed.
  Triangle& Next() { return plain_.Next(); }
  void push_back(const Triangle& t) { plain_.push_back(t); }
  void push_back(Triangle&& t) { plain_.push_back(std::move(t)); }
  void pop_back() { settled().pop_back(); }

  // Where the list ends now, for reading and dropping what is appended after
  // it (an icon's tessellation, drawn into the list and taken out again).
  struct End {
    size_t plain = 0, runs = 0, pending = 0;
  };
  End EndMark() const { return {plain_.size(), runs_.size(), pending_}; }
  // The triangles appended since the mark. While no run was recorded since,
  // they are plain triangles after every run, read in place: the runs stay
  // runs. Otherwise the list is settled first.
  std::span<const Triangle> Since(const End& e) const {
    if (runs_.size() == e.runs) return plain_.span().subspan(e.plain);
    return settled().span().subspan(e.plain + e.pending);
  }
  // Drops what was appended since the mark (as Since, without settling).
  void TruncateTo(const End& e) {
    if (runs_.size() == e.runs) {
      plain_.Truncate(e.plain);
    } else {
      Truncate(e.plain + e.pending);
    }
  }

  // Empties the list and lets go of the icon lists its runs held.
  void clear() {
    plain_.clear();
    dropRuns();
  }
  void Truncate(size_t n) {
    if (n < size()) settled().Truncate(n);
  }
  void Release(size_t from, size_t to) { settled().Release(from, to); }
  // The shrink rule of FrameList over the length with the runs counted;
  // runs stay as they are.
  void Shrink() {
    plain_.ShrinkTo(size());
    runs_.Shrink();
    ShrinkVector(points_);
  }
  void swap(TriangleList& other) noexcept {
    plain_.swap(other.plain_);
    runs_.swap(other.runs_);
    points_.swap(other.points_);
    held_.swap(other.held_);
    std::swap(pending_, other.pending_);
    std::swap(ring_, other.ring_);
  }

  // A list over the storage of a frame list, without runs, and back: a path
  // drawn into another list stands this in for the canvas's list, whose runs
  // meanwhile wait, unsettled, in the list swapped out.
  TriangleList() = default;
  explicit TriangleList(FrameList<Triangle>&& plain) { plain_.swap(plain); }
  FrameList<Triangle> TakePlain() && {
    settle();
    FrameList<Triangle> out;
    out.swap(plain_);
    return out;
  }

  // ---- runs ----

  // Records count triangles of a painted icon list moved by origin, with
  // order numbers from order on. The list is held until the next clear.
  void AppendIcon(const PaintedIconList& painted, Point origin, uint32_t order) {
    const size_t count = painted->size();
    if (count == 0) return;
    if (held_.empty() || held_.back() != painted) held_.push_back(painted);
    // Field by field: the ring fields are left as they were.
    TriangleRun& run = runs_.Next();
    run.list = uint32_t(held_.size() - 1);
    run.at = uint32_t(plain_.size());
    run.count = uint32_t(count);
    run.order = order;
    run.icon = painted.get();
    run.origin = origin;
    pending_ += count;
  }
  // Room for a ring of n outer and n inner points; fill them, then Ring.
  Point* RingPoints(size_t n) {
    ring_ = points_.size();
    points_.resize(ring_ + 2 * n);
    return points_.data() + ring_;
  }
  // The number of triangles a ring of n point pairs (from RingPoints) draws.
  size_t RingTriangles(size_t n) const {
    size_t count = 0;
    eachRingTriangle(points_.data() + ring_, n, [&](uint8_t, Point, Point, Point) { ++count; });
    return count;
  }
  // Records the ring of the last RingPoints(n) as count triangles (from
  // RingTriangles) with order numbers from order on.
  void AppendRing(size_t n, size_t count, uint32_t order, gfx::Color colour, uint16_t layer,
                  bool has_clip, Rect clip) {
    if (count == 0) {
      points_.resize(ring_);
      return;
    }
    TriangleRun& run = runs_.Next();
    run.at = uint32_t(plain_.size());
    run.count = uint32_t(count);
    run.order = order;
    run.icon = nullptr;
    run.first = uint32_t(ring_);
    run.points = uint32_t(n);
    run.colour = colour;
    run.layer = layer;
    run.hasClip = has_clip;
    run.clip = clip;
    pending_ += count;
  }

  // The plain triangles and the runs, unsettled: the list in order is the
  // plain triangles with each run's triangles placed before plain triangle
  // run.at (runs with equal at in list order).
  std::span<const Triangle> Plain() const { return plain_.span(); }
  std::span<const TriangleRun> Runs() const { return runs_.span(); }
  // The shared painted list an icon run reads (run.icon), valid as Runs() is.
  // Holding a copy keeps the list, and so its address, alive.
  const PaintedIconList& IconList(const TriangleRun& run) const {
    return held_[run.list];
  }

  // Hands emit(const Triangle&) every triangle of a run, in order.
  template <typename Emit>
  void EachTriangle(const TriangleRun& run, Emit&& emit) const {
    Triangle t;
    uint32_t order = run.order;
    if (run.icon != nullptr) {
      t.Layer = run.icon->Layer;
      t.ClipOf = run.icon->ClipOf;
      t.HasClip = run.icon->HasClip;
      for (size_t i = 0; i < run.count; i++) {
        const PaintedTriangle& s = run.icon->Triangles[i];
        t.Points = {Point{s.Points[0].X + run.origin.X, s.Points[0].Y + run.origin.Y},
                    Point{s.Points[1].X + run.origin.X, s.Points[1].Y + run.origin.Y},
                    Point{s.Points[2].X + run.origin.X, s.Points[2].Y + run.origin.Y}};
        t.Color = s.Color;
        t.Shade = run.icon->ShadeOf(i);
        t.Shaded = s.Shaded;
        t.EdgeMask = s.EdgeMask;
        t.Order = order++;
        emit(std::as_const(t));
      }
      return;
    }
    t.Color = run.colour;
    t.Layer = run.layer;
    t.ClipOf = run.clip;
    t.HasClip = run.hasClip;
    eachRingTriangle(points_.data() + run.first, run.points,
                     [&](uint8_t mask, Point a, Point b, Point c) {
                       t.Points = {a, b, c};
                       t.EdgeMask = mask;
                       t.Order = order++;
                       emit(std::as_const(t));
                     });
  }

  // The strip piece between two point pairs of a ring: the outer triangle
  // (mask 1) unless the outer points coincide, then the inner one (mask 2)
  // unless the inner points do.
  template <typename Emit>
  static void ringSegment(Emit&& emit, Point outer_a, Point outer_b, Point inner_a, Point inner_b) {
    if (outer_a != outer_b) emit(uint8_t(1), outer_a, outer_b, inner_b);
    if (inner_a != inner_b) emit(uint8_t(2), outer_a, inner_b, inner_a);
  }

 private:
  template <typename Emit>
  static void eachRingTriangle(const Point* ring, size_t n, Emit&& emit) {
    const Point* inner = ring + n;
    for (size_t i = 0; i < n; i++) {
      const size_t j = i + 1 == n ? 0 : i + 1;
      ringSegment(emit, ring[i], ring[j], inner[i], inner[j]);
    }
  }

  FrameList<Triangle>& settled() const {
    if (!runs_.empty()) [[unlikely]]
      settle();
    return plain_;
  }
  // Writes every run's triangles into the plain list at its place.
  void settle() const {
    if (runs_.empty()) return;
    const size_t plain = plain_.size();
    for (size_t i = 0; i < pending_; i++) plain_.Next();
    size_t read = plain, write = plain + pending_;
    for (size_t j = runs_.size(); j-- > 0;) {
      const TriangleRun& run = runs_[j];
      while (read > run.at) plain_[--write] = std::move(plain_[--read]);
      write -= run.count;
      size_t k = write;
      EachTriangle(run, [&](const Triangle& t) {
        Triangle& slot = plain_[k++];
        slot = t;
      });
    }
    dropRuns();
  }
  void dropRuns() const {
    runs_.clear();
    points_.clear();
    for (auto& list : held_) list.reset();
    held_.clear();
    pending_ = 0;
  }

  mutable FrameList<Triangle> plain_;
  mutable FrameList<TriangleRun> runs_;
  mutable std::vector<Point> points_;  // the rings' points
  // The icon lists the runs point into (one entry per change of list).
  mutable FrameList<PaintedIconList> held_;
  mutable size_t pending_ = 0;  // triangles the runs stand for
  size_t ring_ = 0;             // where the last RingPoints began
};

}  // namespace nodra::gfx

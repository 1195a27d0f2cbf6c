// Fill triangulation: the ear clipper behind path fills and translucent
// stroke outlines.
//
// EarcutScratch cuts a ring set (one outer ring, then its holes) into
// triangles that do not overlap: ear clipping with hole bridging, z-order
// hashed ear tests from 81 points up and three rescue passes when no ear is
// found. Ring points are 32-bit floats in canvas coordinates (logical pixels);
// the nodes keep double-precision copies and every predicate works in double
// precision. Nodes live in one list and link by index (-1 for none), and every
// list is kept from call to call, so a triangulation allocates nothing once
// the lists have grown.
//
// Departures from other versions of the published algorithm: holes are
// bridged in the order of their leftmost node (x, then y, stable for equal
// nodes); a hole that finds no bridge is left out and its area stays filled;
// z-order cells are clamped to the hashed box, so points outside the outer
// ring's box (and NaN) get edge cells instead of out-of-range conversions.
//
// Threading: an EarcutScratch belongs to one painting thread; it is not
// reentrant. Triangulate's results (points, ends, triangles) stay valid until
// the next Triangulate.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "nodra/gfx/geometry.h"

namespace nodra::gfx {

// The winding number of p with respect to the closed polygon of points (the
// last point joins the first). Callers use only whether it is 0.
int WindingNumber(std::span<const Point> points, Point p);

// One vertex of the ear clipper's linked rings. All links are indices into
// EarcutScratch::nodes, -1 meaning none.
struct EarNode {
  double x = 0;
  double y = 0;
  int32_t index = 0;  // position of the point in EarcutScratch::points
  int32_t prev = -1;
  int32_t next = -1;
  uint32_t z = 0;  // z-order key, 0 while not computed
  int32_t prevZ = -1;
  int32_t nextZ = -1;
};

struct EarcutScratch {
  std::vector<Point> points;       // cleaned ring points, all rings in order
  std::vector<int32_t> ends;       // end of each kept ring in points
  std::vector<EarNode> nodes;      // every node of one triangulation
  std::vector<int32_t> triangles;  // indices into points, three a triangle
  std::vector<int32_t> holes;      // leftmost node of each hole
  double minX = 0;
  double minY = 0;
  double invSize = 0;  // scale of the z-order keys; 0: no hashing

  // Cleans the ring set (ring_points split by ring_ends: the outer ring, then
  // holes) into points and ends and triangulates it into triangles. Returns
  // false, with no triangles, when the outer ring is degenerate.
  bool Triangulate(std::span<const Point> ring_points, std::span<const int32_t> ring_ends);

  // The outline bits of triangle (i0, i1, i2) of triangles: bit 1 for the
  // edge i0-i1, 2 for i1-i2, 4 for i2-i0, set when the two points are
  // neighbours on one kept ring.
  uint8_t OutlineMask(int32_t i0, int32_t i1, int32_t i2) const;

  // Steps of the algorithm, by node index.
  int32_t linkedList(int32_t start, int32_t end, bool outer);
  int32_t filterPoints(int32_t start, int32_t end = -1);
  int32_t eliminateHoles(int32_t outer_node);
  int32_t eliminateHole(int32_t hole, int32_t outer_node);
  int32_t findHoleBridge(int32_t hole, int32_t outer_node) const;
  bool sectorContainsSector(int32_t m, int32_t p) const;
  void earcutLinked(int32_t ear, int pass);
  bool isEar(int32_t ear) const;
  bool isEarHashed(int32_t ear) const;
  void indexCurve(int32_t start);
  int32_t sortLinked(int32_t list);
  uint32_t zOrder(double x, double y) const;
  int32_t cureLocalIntersections(int32_t start);
  void splitEarcut(int32_t start);
  bool isValidDiagonal(int32_t a, int32_t b) const;
  bool intersects(int32_t p1, int32_t q1, int32_t p2, int32_t q2) const;
  bool intersectsPolygon(int32_t a, int32_t b) const;
  bool locallyInside(int32_t a, int32_t b) const;
  bool middleInside(int32_t a, int32_t b) const;
  int32_t splitPolygon(int32_t a, int32_t b);
  double area(int32_t p, int32_t q, int32_t r) const;
  bool equals(int32_t p, int32_t q) const;
  int32_t insertNode(int32_t i, int32_t last);
  void removeNode(int32_t p);
  int32_t leftmost(int32_t start) const;
  bool onSegment(int32_t p, int32_t q, int32_t r) const;
  bool outlineEdge(int32_t i, int32_t j) const;
};

}  // namespace nodra::gfx

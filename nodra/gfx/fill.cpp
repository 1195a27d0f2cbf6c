/*
 * Turns a canvas's contours into triangles. fillContours nests the contours by area and
 * containment, applies the fill rule and gathers one region at a time, outer ring first, into
 * ringPoints_ and ringEnds_. earClipRings passes these to Triangulate, which cleans the rings,
 * links them as nodes, joins the holes to the outer ring by bridges and cuts ears until two nodes
 * are left. The steps share the points, ends and nodes lists, so cleaning must come before linking
 * and linking before bridging. The triangles go back to the canvas with a mask of their outline
 * edges.
 */
#include "nodra/gfx/fill.h"

#include <algorithm>
#include <cmath>

#include "nodra/gfx/canvas.h"

namespace nodra::gfx {
namespace {

constexpr float kCleanDistance = 1e-4f;

// Compares three edge cross products, with points on an edge counted as inside. It needs the
// corner order for which area() is negative; the opposite order rejects interior points.
bool PointInTriangle(double ax, double ay, double bx, double by, double cx, double cy, double px,
                     double py) {
  return (cx - px) * (ay - py) >= (ax - px) * (cy - py) &&
         (ax - px) * (by - py) >= (bx - px) * (ay - py) &&
         (bx - px) * (cy - py) >= (cx - px) * (by - py);
}

// The point-in-triangle test that leaves out the first corner itself.
bool PointInTriangleExceptFirst(double ax, double ay, double bx, double by, double cx, double cy,
                                double px, double py) {
  // Bridges leave two nodes at one position. A twin lying on the ear's first corner would
  // otherwise count as inside and block the ear.
  return !(ax == px && ay == py) && PointInTriangle(ax, ay, bx, by, cx, cy, px, py);
}

int Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The distance must be strictly below the limit. A NaN coordinate makes the comparison false, so
// such points are not merged.
bool Close(Point a, Point b) {
  const double dx = double(a.X) - b.X, dy = double(a.Y) - b.Y;
  return std::sqrt(dx * dx + dy * dy) < kCleanDistance;
}

// Spreads the low 16 bits of a cell over the even bits.
uint32_t Spread(uint32_t v) {
  // Each step halves the group size and doubles the spacing: 7 (binary 111) stays 7 through the
  // first two steps, becomes 0x13 and then 0x15, binary 10101.
  v = (v | (v << 8)) & 0x00FF00FFu;
  v = (v | (v << 4)) & 0x0F0F0F0Fu;
  v = (v | (v << 2)) & 0x33333333u;
  v = (v | (v << 1)) & 0x55555555u;
  return v;
}

// The z-order cell of a coordinate, clamped to the hashed box so that points
// outside it (and NaN) still convert to a defined cell and keep the key
// monotone in each axis.
uint32_t Cell(double v) {
  if (!(v > 0)) return 0;  // also NaN
  // Staying within 15 bits lets two spread cells share one 32-bit key. The clamp also avoids
  // converting a double too large for uint32_t, which is undefined.
  if (v >= 32767) return 32767;
  return uint32_t(v);
}

}  // namespace

// Counts the edges that cross the horizontal line through p to its left, up and down with opposite
// signs. For the square (0,0), (2,0), (2,2), (0,2) and p (1,1), only the edge from (0,2) to (0,0)
// counts, which gives -1.
int WindingNumber(std::span<const Point> points, Point p) {
  int wn = 0;
  const size_t n = points.size();
  for (size_t i = 0; i < n; i++) {
    const Point a = points[i];
    const Point b = points[(i + 1) % n];
    const float c = (p.Y - b.Y) * (a.X - b.X) - (p.X - b.X) * (a.Y - b.Y);
    // The lower end of an edge belongs to it and the upper end does not, so a vertex level with p
    // is not counted twice and horizontal edges drop out.
    if (a.Y <= p.Y && p.Y < b.Y && c > 0) {
      wn++;
    } else if (b.Y <= p.Y && p.Y < a.Y && c < 0) {
      wn--;
    }
  }
  return wn;
}

bool EarcutScratch::Triangulate(std::span<const Point> ring_points,
                                std::span<const int32_t> ring_ends) {
  points.clear();
  ends.clear();
  nodes.clear();
  triangles.clear();
  holes.clear();
  minX = minY = invSize = 0;

  // Copy and clean ring by ring.
  int32_t start = 0;
  for (const int32_t end : ring_ends) {
    const size_t first = points.size();
    for (int32_t i = start; i < end; i++) {
      const Point p = ring_points[size_t(i)];
      // The comparison is with the last kept point, so a run of tiny steps still yields a point
      // once it has moved far enough. The size test keeps a ring from being compared with the ring
      // before it.
      if (points.size() > first && Close(points.back(), p)) continue;
      points.push_back(p);
    }
    while (points.size() - first > 1 && Close(points.back(), points[first])) points.pop_back();
    start = end;
    // Cutting points back matters because a ring is taken to begin where the previous kept one
    // ends; leftovers would become part of the next ring.
    if (points.size() - first < 3) {
      points.resize(first);
      if (ends.empty()) return false;  // a degenerate outer ring draws nothing
      continue;                        // a degenerate hole is dropped
    }
    ends.push_back(int32_t(points.size()));
  }
  if (ends.empty()) return false;

  int32_t outer = linkedList(0, ends[0], true);
  // Equal prev and next links mean a ring of at most two nodes, which holds no triangle.
  if (outer < 0 || nodes[size_t(outer)].prev == nodes[size_t(outer)].next) return false;
  if (ends.size() > 1) outer = eliminateHoles(outer);

  if (points.size() > 80) {
    double max_x = points[0].X, max_y = points[0].Y;
    minX = max_x;
    minY = max_y;
    // The box covers the outer ring alone.
    for (int32_t i = 1; i < ends[0]; i++) {
      const double x = points[size_t(i)].X, y = points[size_t(i)].Y;
      minX = std::min(minX, x);
      minY = std::min(minY, y);
      max_x = std::max(max_x, x);
      max_y = std::max(max_y, y);
    }
    const double size = std::max(max_x - minX, max_y - minY);
    // The longer side scales both axes. With a size of 100 the factor is 327.67, so the far edge
    // lands in cell 32767. A size of 0 would divide by zero and turns hashing off instead.
    invSize = size != 0 ? 32767 / size : 0;
  }
  earcutLinked(outer, 0);
  return true;
}

// In a single ring of four points, triangle 0, 1, 2 gets mask 3: 0-1 and 1-2 are neighbours, while
// 2-0 is a cut through the inside.
uint8_t EarcutScratch::OutlineMask(int32_t i0, int32_t i1, int32_t i2) const {
  uint8_t mask = 0;
  if (outlineEdge(i0, i1)) mask |= 1;
  if (outlineEdge(i1, i2)) mask |= 2;
  if (outlineEdge(i2, i0)) mask |= 4;
  return mask;
}

// Ends are exclusive, hence upper_bound: with ends 4 and 8, point 4 belongs to the ring 4..7.
// There 4-5 has distance 1 and the closing edge 7-4 has distance 3, the ring's length less one. A
// bridge between two rings fails the range test.
bool EarcutScratch::outlineEdge(int32_t i, int32_t j) const {
  // The kept ring holding i: the first end above it.
  const auto it = std::upper_bound(ends.begin(), ends.end(), i);
  if (it == ends.end()) return false;
  const int32_t end = *it;
  const int32_t begin = it == ends.begin() ? 0 : *(it - 1);
  if (j < begin || j >= end) return false;
  const int32_t d = i > j ? i - j : j - i;
  return d == 1 || d == end - begin - 1;
}

// The sign of sum gives the direction of the input ring, and the insertion order is chosen so that
// outer rings and holes run opposite ways whatever the input. The ear and bridge tests rely on
// this. Returns the last node, or -1 for an empty range.
int32_t EarcutScratch::linkedList(int32_t start, int32_t end, bool outer) {
  double sum = 0;
  for (int32_t i = start, j = end - 1; i < end; j = i++) {
    const Point a = points[size_t(j)], b = points[size_t(i)];
    sum += (double(a.X) - b.X) * (double(b.Y) + a.Y);
  }
  int32_t last = -1;
  if (outer == (sum > 0)) {
    for (int32_t i = start; i < end; i++) last = insertNode(i, last);
  } else {
    for (int32_t i = end - 1; i >= start; i--) last = insertNode(i, last);
  }
  if (last >= 0 && equals(last, nodes[size_t(last)].next)) {
    const int32_t next = nodes[size_t(last)].next;
    removeNode(last);
    last = next;
  }
  return last;
}

// Drops nodes that repeat their successor or lie on a straight line between their neighbours. A
// negative end means the whole ring. The node passed in may itself be removed, so callers must go
// on with the returned one.
int32_t EarcutScratch::filterPoints(int32_t start, int32_t end) {
  if (start < 0) return start;
  if (end < 0) end = start;
  int32_t p = start;
  bool again;
  do {
    again = false;
    const EarNode& n = nodes[size_t(p)];
    if (equals(p, n.next) || area(n.prev, p, n.next) == 0) {
      const int32_t prev = n.prev;
      removeNode(p);
      // Steps back because the removal can make the previous node straight or a duplicate in turn.
      // Moving end there as well keeps the loop from waiting for a removed node.
      p = end = prev;
      if (p == nodes[size_t(p)].next) break;
      again = true;
    } else {
      p = n.next;
    }
  } while (again || p != end);
  return end;
}

int32_t EarcutScratch::eliminateHoles(int32_t outer_node) {
  holes.clear();
  for (size_t r = 1; r < ends.size(); r++) {
    const int32_t list = linkedList(ends[r - 1], ends[r], false);
    if (list >= 0) holes.push_back(leftmost(list));
  }
  // By leftmost x, then y; equal holes keep ring order. An insertion sort:
  // stable without the buffer std::stable_sort would allocate, and hole
  // counts are small.
  const auto before = [this](int32_t a, int32_t b) {
    const EarNode& na = nodes[size_t(a)];
    const EarNode& nb = nodes[size_t(b)];
    return na.x < nb.x || (na.x == nb.x && na.y < nb.y);
  };
  for (size_t i = 1; i < holes.size(); i++) {
    const int32_t h = holes[i];
    size_t j = i;
    for (; j > 0 && before(h, holes[j - 1]); j--) holes[j] = holes[j - 1];
    holes[j] = h;
  }
  // Goes from left to right because a bridge is sought to the left of the hole, where holes joined
  // earlier are now part of the outer ring. The entry node is replaced each time, as filtering may
  // remove the old one.
  for (const int32_t hole : holes) outer_node = eliminateHole(hole, outer_node);
  return outer_node;
}

int32_t EarcutScratch::eliminateHole(int32_t hole, int32_t outer_node) {
  const int32_t bridge = findHoleBridge(hole, outer_node);
  if (bridge < 0) return outer_node;
  // The two nodes are in different rings, so the split joins the rings into one. The two filter
  // calls then tidy up at both copies of the bridge.
  const int32_t bridge_reverse = splitPolygon(bridge, hole);
  filterPoints(bridge_reverse, nodes[size_t(bridge_reverse)].next);
  return filterPoints(bridge, nodes[size_t(bridge)].next);
}

int32_t EarcutScratch::findHoleBridge(int32_t hole, int32_t outer_node) const {
  const double hx = nodes[size_t(hole)].x, hy = nodes[size_t(hole)].y;
  double qx = -1e300;
  int32_t m = -1;
  int32_t p = outer_node;
  // The nearest edge crossed by a ray from the hole point to the left.
  do {
    const EarNode& n = nodes[size_t(p)];
    const EarNode& nn = nodes[size_t(n.next)];
    if (n.x == hx && n.y == hy) return p;
    // Accepts edges running towards smaller y, which in the outer ring's direction have the inside
    // at larger x. For the hole point (5,1), the edge (0,2) to (2,0) is crossed at x = 0 + (1 - 2)
    // * 2 / -2 = 1.
    if (hy <= n.y && hy >= nn.y && nn.y != n.y) {
      const double x = n.x + (hy - n.y) * (nn.x - n.x) / (nn.y - n.y);
      if (x <= hx && x > qx) {
        qx = x;
        m = n.x < nn.x ? p : n.next;
        if (x == hx) return m;  // the hole touches the outer edge
      }
    }
    p = n.next;
  } while (p != outer_node);
  if (m < 0) return -1;

  // Of the vertices inside the triangle (hole point, crossing, candidate),
  // the one at the smallest angle to the ray, if it is visible from the hole.
  const int32_t stop = m;
  const double mx = nodes[size_t(m)].x, my = nodes[size_t(m)].y;
  double tan_min = 1e300;
  p = m;
  do {
    const EarNode& n = nodes[size_t(p)];
    // Excluding hx == n.x keeps the division below from having a zero divisor. The swap of hx and
    // qx keeps the corner order that PointInTriangle needs, whether the candidate lies above or
    // below the ray.
    if (hx >= n.x && n.x >= mx && hx != n.x &&
        PointInTriangle(hy < my ? hx : qx, hy, mx, my, hy < my ? qx : hx, hy, n.x, n.y)) {
      const double tan = std::abs(hy - n.y) / (hx - n.x);
      if (locallyInside(p, hole)) {
        const EarNode& cur = nodes[size_t(m)];
        // At equal angles the node nearer the hole wins, since the farther one lies behind it.
        // Nodes at the same position are told apart by their neighbours.
        if (tan < tan_min ||
            (tan == tan_min && (n.x > cur.x || (n.x == cur.x && sectorContainsSector(m, p))))) {
          m = p;
          tan_min = tan;
        }
      }
    }
    p = n.next;
  } while (p != stop);
  return m;
}

// For two nodes at one position, tells whether p's neighbours lie within the corner at m, so that
// the bridge leaves from the right twin.
bool EarcutScratch::sectorContainsSector(int32_t m, int32_t p) const {
  const EarNode& nm = nodes[size_t(m)];
  const EarNode& np = nodes[size_t(p)];
  return area(nm.prev, m, np.prev) < 0 && area(np.next, m, nm.next) < 0;
}

// Cuts ears from the ring until two nodes remain. The z links are built in pass 0 and reused by
// passes 1 and 2, because removeNode keeps them up to date. A square with nodes 0 to 3 entered at
// 3 gives the triangles 2, 3, 0 and 0, 1, 2.
void EarcutScratch::earcutLinked(int32_t ear, int pass) {
  if (ear < 0) return;
  if (pass == 0 && invSize != 0) indexCurve(ear);
  int32_t stop = ear;
  while (nodes[size_t(ear)].prev != nodes[size_t(ear)].next) {
    const int32_t prev = nodes[size_t(ear)].prev;
    const int32_t next = nodes[size_t(ear)].next;
    if (invSize != 0 ? isEarHashed(ear) : isEar(ear)) {
      triangles.push_back(nodes[size_t(prev)].index);
      triangles.push_back(nodes[size_t(ear)].index);
      triangles.push_back(nodes[size_t(next)].index);
      removeNode(ear);
      // Skipping a node spreads the cuts around the ring rather than fanning them from one corner.
      // Moving stop grants a full new round after every cut.
      ear = stop = nodes[size_t(next)].next;
      continue;
    }
    ear = next;
    if (ear == stop) {
      // No ear in a full round: filter, then cure, then split.
      if (pass == 0) {
        earcutLinked(filterPoints(ear), 1);
      } else if (pass == 1) {
        earcutLinked(cureLocalIntersections(filterPoints(ear)), 2);
      } else {
        splitEarcut(ear);
      }
      break;
    }
  }
}

bool EarcutScratch::isEar(int32_t ear) const {
  const EarNode& b = nodes[size_t(ear)];
  const EarNode& a = nodes[size_t(b.prev)];
  const EarNode& c = nodes[size_t(b.next)];
  // A straight corner, with area 0, is refused as well.
  if (area(b.prev, ear, b.next) >= 0) return false;  // reflex
  const double x0 = std::min({a.x, b.x, c.x}), y0 = std::min({a.y, b.y, c.y});
  const double x1 = std::max({a.x, b.x, c.x}), y1 = std::max({a.y, b.y, c.y});
  int32_t p = c.next;
  while (p != b.prev) {
    const EarNode& n = nodes[size_t(p)];
    // The box test comes first because it is cheap. A node blocks the ear only if its own corner
    // is reflex or straight.
    if (n.x >= x0 && n.x <= x1 && n.y >= y0 && n.y <= y1 &&
        PointInTriangleExceptFirst(a.x, a.y, b.x, b.y, c.x, c.y, n.x, n.y) &&
        area(n.prev, p, n.next) >= 0) {
      return false;
    }
    p = n.next;
  }
  return true;
}

// Does the work of isEar without walking the ring. The key grows with each axis, so any node in
// the ear's box has a key between those of the box's two corners, and the search can stop outside
// that range.
bool EarcutScratch::isEarHashed(int32_t ear) const {
  const EarNode& b = nodes[size_t(ear)];
  const int32_t ia = b.prev, ic = b.next;
  const EarNode& a = nodes[size_t(ia)];
  const EarNode& c = nodes[size_t(ic)];
  if (area(ia, ear, ic) >= 0) return false;
  const double x0 = std::min({a.x, b.x, c.x}), y0 = std::min({a.y, b.y, c.y});
  const double x1 = std::max({a.x, b.x, c.x}), y1 = std::max({a.y, b.y, c.y});
  const uint32_t min_z = zOrder(x0, y0), max_z = zOrder(x1, y1);

  auto rejects = [&](int32_t p) {
    const EarNode& n = nodes[size_t(p)];
    // The z list also holds the ear's two neighbours, which isEar's walk skips by its start and
    // end.
    return n.x >= x0 && n.x <= x1 && n.y >= y0 && n.y <= y1 && p != ia && p != ic &&
           PointInTriangleExceptFirst(a.x, a.y, b.x, b.y, c.x, c.y, n.x, n.y) &&
           area(n.prev, p, n.next) >= 0;
  };
  int32_t p = b.prevZ, n = b.nextZ;
  // Looks in both directions in turn, nearest keys first; the two loops after this finish
  // whichever side is left.
  while (p >= 0 && nodes[size_t(p)].z >= min_z && n >= 0 && nodes[size_t(n)].z <= max_z) {
    if (rejects(p)) return false;
    p = nodes[size_t(p)].prevZ;
    if (rejects(n)) return false;
    n = nodes[size_t(n)].nextZ;
  }
  while (p >= 0 && nodes[size_t(p)].z >= min_z) {
    if (rejects(p)) return false;
    p = nodes[size_t(p)].prevZ;
  }
  while (n >= 0 && nodes[size_t(n)].z <= max_z) {
    if (rejects(n)) return false;
    n = nodes[size_t(n)].nextZ;
  }
  return true;
}

void EarcutScratch::indexCurve(int32_t start) {
  int32_t p = start;
  do {
    EarNode& n = nodes[size_t(p)];
    // A key that really is 0 is just computed again with the same result.
    if (n.z == 0) n.z = zOrder(n.x, n.y);
    n.prevZ = n.prev;
    n.nextZ = n.next;
    p = n.next;
  } while (p != start);
  // Opens the circle at start; without the two -1 ends the sort and the searches would run round
  // for ever.
  const int32_t tail = nodes[size_t(p)].prevZ;
  nodes[size_t(tail)].nextZ = -1;
  nodes[size_t(p)].prevZ = -1;
  sortLinked(p);
}

// Merge sort on the z links, needing no extra memory and at least one node. Runs double in length
// until one merge covers the list: five nodes take 3, 2 and then 1 merges. Equal keys keep their
// order because <= prefers the first run.
int32_t EarcutScratch::sortLinked(int32_t list) {
  int in_size = 1;
  int merges;
  do {
    int32_t p = list;
    list = -1;
    int32_t tail = -1;
    merges = 0;
    while (p >= 0) {
      merges++;
      int32_t q = p;
      int p_size = 0;
      for (int i = 0; i < in_size; i++) {
        p_size++;
        q = nodes[size_t(q)].nextZ;
        if (q < 0) break;
      }
      int q_size = in_size;
      while (p_size > 0 || (q_size > 0 && q >= 0)) {
        int32_t e;
        if (p_size != 0 && (q_size == 0 || q < 0 || nodes[size_t(p)].z <= nodes[size_t(q)].z)) {
          e = p;
          p = nodes[size_t(p)].nextZ;
          p_size--;
        } else {
          e = q;
          q = nodes[size_t(q)].nextZ;
          q_size--;
        }
        if (tail >= 0) {
          nodes[size_t(tail)].nextZ = e;
        } else {
          list = e;
        }
        nodes[size_t(e)].prevZ = tail;
        tail = e;
      }
      p = q;
    }
    nodes[size_t(tail)].nextZ = -1;
    in_size *= 2;
  } while (merges > 1);
  return list;
}

// x takes the even bits and y the odd ones: cell (3,1) gives 5 | 2 = 7.
uint32_t EarcutScratch::zOrder(double x, double y) const {
  const uint32_t ix = Spread(Cell((x - minX) * invSize));
  const uint32_t iy = Spread(Cell((y - minY) * invSize));
  return ix | (iy << 1);
}

int32_t EarcutScratch::cureLocalIntersections(int32_t start) {
  int32_t p = start;
  do {
    const int32_t a = nodes[size_t(p)].prev;
    const int32_t pn = nodes[size_t(p)].next;
    const int32_t b = nodes[size_t(pn)].next;
    // The edges before p and after pn cross, so the small loop is replaced by the triangle a, p, b
    // and a direct link from a to b.
    if (!equals(a, b) && intersects(a, p, pn, b) && locallyInside(a, b) && locallyInside(b, a)) {
      triangles.push_back(nodes[size_t(a)].index);
      triangles.push_back(nodes[size_t(p)].index);
      triangles.push_back(nodes[size_t(b)].index);
      removeNode(p);
      removeNode(pn);
      // The old start may be one of the removed nodes, so the lap begins again at b, which is
      // still linked.
      p = start = b;
    }
    p = nodes[size_t(p)].next;
  } while (p != start);
  return filterPoints(p);
}

void EarcutScratch::splitEarcut(int32_t start) {
  int32_t a = start;
  do {
    int32_t b = nodes[size_t(nodes[size_t(a)].next)].next;
    while (b != nodes[size_t(a)].prev) {
      // Twins of one point differ as nodes but share an index, and are no diagonal.
      if (nodes[size_t(a)].index != nodes[size_t(b)].index && isValidDiagonal(a, b)) {
        int32_t c = splitPolygon(a, b);
        a = filterPoints(a, nodes[size_t(a)].next);
        c = filterPoints(c, nodes[size_t(c)].next);
        // Both halves restart at pass 0, which gives the new nodes their z links.
        earcutLinked(a, 0);
        earcutLinked(c, 0);
        return;
      }
      b = nodes[size_t(b)].next;
    }
    a = nodes[size_t(a)].next;
  } while (a != start);
}

bool EarcutScratch::isValidDiagonal(int32_t a, int32_t b) const {
  const EarNode& na = nodes[size_t(a)];
  const EarNode& nb = nodes[size_t(b)];
  // Compares indices rather than nodes, so a twin of a neighbour is refused too.
  if (nodes[size_t(na.next)].index == nb.index || nodes[size_t(na.prev)].index == nb.index) {
    return false;
  }
  if (intersectsPolygon(a, b)) return false;
  const bool visible = locallyInside(a, b) && locallyInside(b, a) && middleInside(a, b) &&
                       (area(na.prev, a, nb.prev) != 0 || area(a, nb.prev, b) != 0);
  // A zero-length diagonal between two equal, convex vertices.
  const bool zero_length =
      equals(a, b) && area(na.prev, a, na.next) > 0 && area(nb.prev, b, nb.next) > 0;
  // The zero-length case needs a positive area at both nodes, the sign that isEar refuses.
  return visible || zero_length;
}

// Segments that merely touch count as intersecting. Differing signs on both sides settle the
// general case; a sign of 0 means three points in line, where onSegment decides.
bool EarcutScratch::intersects(int32_t p1, int32_t q1, int32_t p2, int32_t q2) const {
  const int o1 = Sign(area(p1, q1, p2));
  const int o2 = Sign(area(p1, q1, q2));
  const int o3 = Sign(area(p2, q2, p1));
  const int o4 = Sign(area(p2, q2, q1));
  if (o1 != o2 && o3 != o4) return true;
  if (o1 == 0 && onSegment(p1, p2, q1)) return true;
  if (o2 == 0 && onSegment(p1, q2, q1)) return true;
  if (o3 == 0 && onSegment(p2, p1, q2)) return true;
  if (o4 == 0 && onSegment(p2, q1, q2)) return true;
  return false;
}

bool EarcutScratch::intersectsPolygon(int32_t a, int32_t b) const {
  const int32_t ia = nodes[size_t(a)].index, ib = nodes[size_t(b)].index;
  int32_t p = a;
  do {
    const EarNode& n = nodes[size_t(p)];
    const int32_t in = nodes[size_t(n.next)].index;
    // Edges that end at either point of the diagonal touch it by nature and would otherwise reject
    // every diagonal.
    if (n.index != ia && in != ia && n.index != ib && in != ib && intersects(p, n.next, a, b)) {
      return true;
    }
    p = n.next;
  } while (p != a);
  return false;
}

bool EarcutScratch::locallyInside(int32_t a, int32_t b) const {
  const EarNode& n = nodes[size_t(a)];
  // At a convex corner b must lie within both edges; at a reflex or straight one, being on the
  // inner side of either is enough. This looks at a's neighbours alone, so callers combine it with
  // other tests.
  return area(n.prev, a, n.next) < 0 ? area(a, b, n.next) >= 0 && area(a, n.prev, b) >= 0
                                     : area(a, b, n.prev) < 0 || area(a, n.next, b) < 0;
}

// Even-odd test of the midpoint with a ray to the right. It catches diagonals that pass the corner
// tests but run outside the ring.
bool EarcutScratch::middleInside(int32_t a, int32_t b) const {
  const double px = (nodes[size_t(a)].x + nodes[size_t(b)].x) / 2;
  const double py = (nodes[size_t(a)].y + nodes[size_t(b)].y) / 2;
  bool inside = false;
  int32_t p = a;
  do {
    const EarNode& n = nodes[size_t(p)];
    const EarNode& nn = nodes[size_t(n.next)];
    if (((n.y > py) != (nn.y > py)) && nn.y != n.y &&
        (px < (nn.x - n.x) * (py - n.y) / (nn.y - n.y) + n.x)) {
      inside = !inside;
    }
    p = n.next;
  } while (p != a);
  return inside;
}

// Links a to b and copies of both the other way. In a ring 0 to 5, splitting at 0 and 3 leaves 0,
// 3, 4, 5 and a second ring of the copies with 1 and 2.
int32_t EarcutScratch::splitPolygon(int32_t a, int32_t b) {
  const int32_t a2 = insertNode(nodes[size_t(a)].index, -1);
  const int32_t b2 = insertNode(nodes[size_t(b)].index, -1);
  // Both neighbours must be read before the links below overwrite them.
  const int32_t an = nodes[size_t(a)].next;
  const int32_t bp = nodes[size_t(b)].prev;
  nodes[size_t(a)].next = b;
  nodes[size_t(b)].prev = a;
  nodes[size_t(a2)].next = an;
  nodes[size_t(an)].prev = a2;
  nodes[size_t(b2)].next = a2;
  nodes[size_t(a2)].prev = b2;
  nodes[size_t(bp)].next = b2;
  nodes[size_t(b2)].prev = bp;
  return b2;
}

// Twice the signed area: negative for a convex corner in the outer ring's direction, positive for
// a reflex one, 0 for a straight line. Corners (0,0), (2,0), (2,2) give -4.
double EarcutScratch::area(int32_t p, int32_t q, int32_t r) const {
  const EarNode& a = nodes[size_t(p)];
  const EarNode& b = nodes[size_t(q)];
  const EarNode& c = nodes[size_t(r)];
  return (b.y - a.y) * (c.x - b.x) - (b.x - a.x) * (c.y - b.y);
}

bool EarcutScratch::equals(int32_t p, int32_t q) const {
  return nodes[size_t(p)].x == nodes[size_t(q)].x && nodes[size_t(p)].y == nodes[size_t(q)].y;
}

int32_t EarcutScratch::insertNode(int32_t i, int32_t last) {
  const int32_t p = int32_t(nodes.size());
  EarNode n;
  n.x = points[size_t(i)].X;
  n.y = points[size_t(i)].Y;
  n.index = i;
  n.prev = n.next = p;
  // Growing the list can move it, so no EarNode reference may be held across a call to insertNode.
  nodes.push_back(n);
  if (last >= 0) {
    const int32_t ln = nodes[size_t(last)].next;
    nodes[size_t(p)].next = ln;
    nodes[size_t(p)].prev = last;
    nodes[size_t(ln)].prev = p;
    nodes[size_t(last)].next = p;
  }
  return p;
}

// Unlinks p from the ring and the z list. The node stays in the list with its own links unchanged,
// so other indices remain good.
void EarcutScratch::removeNode(int32_t p) {
  const EarNode& n = nodes[size_t(p)];
  nodes[size_t(n.next)].prev = n.prev;
  nodes[size_t(n.prev)].next = n.next;
  if (n.prevZ >= 0) nodes[size_t(n.prevZ)].nextZ = n.nextZ;
  if (n.nextZ >= 0) nodes[size_t(n.nextZ)].prevZ = n.prevZ;
}

int32_t EarcutScratch::leftmost(int32_t start) const {
  int32_t p = start, best = start;
  do {
    const EarNode& n = nodes[size_t(p)];
    const EarNode& b = nodes[size_t(best)];
    if (n.x < b.x || (n.x == b.x && n.y < b.y)) best = p;
    p = n.next;
  } while (p != start);
  return best;
}

// A box test, which answers the question only when the three points are in line.
bool EarcutScratch::onSegment(int32_t p, int32_t q, int32_t r) const {
  const EarNode& a = nodes[size_t(p)];
  const EarNode& b = nodes[size_t(q)];
  const EarNode& c = nodes[size_t(r)];
  return b.x <= std::max(a.x, c.x) && b.x >= std::min(a.x, c.x) && b.y <= std::max(a.y, c.y) &&
         b.y >= std::min(a.y, c.y);
}

// ---- filling the canvas's contour set ----

bool Canvas::ringContains(int32_t k, int32_t j) const {
  // One tested point inside is enough. Trying up to four helps when a point lies on the outer
  // contour's edge and reads as outside.
  const auto outer = contour(size_t(k));
  const auto inner = contour(size_t(j));
  const size_t tests = std::min<size_t>(4, inner.size());
  for (size_t i = 0; i < tests; i++) {
    if (WindingNumber(outer, inner[i]) != 0) return true;
  }
  return false;
}

void Canvas::addRing(std::span<const Point> ring, bool reversed) {
  const size_t n = ring.size();
  for (size_t i = 0; i < n; i++) {
    const Point p = ring[reversed ? n - 1 - i : i];
    if (i == 0 && !ringPoints_.empty()) {
      const Point last = ringPoints_.back();
      if (std::abs(p.X - last.X) <= 1e-4f && std::abs(p.Y - last.Y) <= 1e-4f) continue;
    }
    ringPoints_.push_back(p);
  }
  // Ends count the points of all rings so far: two rings of four points give 4 and 8.
  ringEnds_.push_back(int32_t(ringPoints_.size()));
}

void Canvas::fillContours(PathFillRule rule, gfx::Color colour) {
  const size_t n = contourEnds_.size();
  if (n == 0) return;
  parentScratch_.resize(3 * n);
  consumedScratch_.resize(n);
  areasScratch_.resize(n);
  int32_t* parent = parentScratch_.data();
  int32_t* depth = parent + n;
  int32_t* outer = parent + 2 * n;  // region memo, below
  uint8_t* consumed = consumedScratch_.data();
  double* area = areasScratch_.data();

  for (size_t k = 0; k < n; k++) {
    const auto pts = contour(k);
    double sum = 0;
    for (size_t i = 0, m = pts.size(); i < m; i++) {
      const Point a = pts[i], b = pts[(i + 1) % m];
      sum += double(a.X) * b.Y - double(a.Y) * b.X;
    }
    area[k] = sum / 2;
    // Set for each contour because resize keeps values from an earlier call.
    parent[k] = -1;
    depth[k] = 0;
    outer[k] = 0;
    // A contour without area takes no part: not filled, no parent, no hole.
    consumed[k] = std::abs(area[k]) < 1e-6 ? 1 : 0;
  }
  // The parent of a contour is the smallest larger contour containing it.
  for (size_t j = 0; j < n; j++) {
    if (consumed[j]) continue;
    const double aj = std::abs(area[j]);
    double best = 0x1p60;
    for (size_t k = 0; k < n; k++) {
      if (k == j || consumed[k]) continue;
      const double ak = std::abs(area[k]);
      // Demanding a strictly larger area rules out cycles among parents, so the walks up the chain
      // end. The costly containment test comes last.
      if (ak > aj && ak < best && ringContains(int32_t(k), int32_t(j))) {
        best = ak;
        parent[j] = int32_t(k);
      }
    }
  }
  for (size_t k = 0; k < n; k++) {
    for (int32_t p = parent[k]; p >= 0; p = parent[p]) depth[k]++;
  }
  const auto filled = [&](size_t k) {
    // Even-odd fills depths 0, 2, 4. Otherwise the directions of the contour and its ancestors add
    // up: 1 - 1 = 0 is a hole, 1 + 1 = 2 is filled.
    if (rule == PathFillRule::kEvenOdd) return depth[k] % 2 == 0;
    int winding = 0;
    for (int32_t c = int32_t(k); c >= 0; c = parent[c]) winding += area[c] > 0 ? 1 : -1;
    return winding != 0;
  };
  // A filled region is bounded by an outer contour: a filled one whose
  // parent (if any) is not filled. Every filled contour belongs to the region
  // of its nearest such ancestor (or itself), and the region's holes are the
  // unfilled contours whose parent belongs to it, at whatever depth: with
  // windings 1, 2, 1, 0 from the outside in, the outermost contour bounds one
  // region whose hole is the innermost. Each point of non-zero winding is then
  // covered by exactly one region. Memo: 0 unknown, -1 not filled, else the
  // region's outer contour plus one.
  const auto region = [&](auto& self, int32_t c) -> int32_t {
    if (outer[c] == 0) {
      if (!filled(size_t(c))) {
        outer[c] = -1;
      } else {
        const int32_t up = parent[c] < 0 ? -1 : self(self, parent[c]);
        // Adding one keeps contour 0 apart from the unknown state. A filled contour inside an
        // unfilled one starts a region of its own.
        outer[c] = up < 0 ? c + 1 : up + 1;
      }
    }
    return outer[c] < 0 ? -1 : outer[c] - 1;
  };

  for (size_t k = 0; k < n; k++) {
    if (consumed[k] || region(region, int32_t(k)) != int32_t(k)) continue;
    ringPoints_.clear();
    ringEnds_.clear();
    addRing(contour(k));
    // Its holes, largest first (contour order on a tie).
    for (;;) {
      int32_t hole = -1;
      for (size_t c = 0; c < n; c++) {
        if (consumed[c] || parent[c] < 0 || region(region, int32_t(c)) >= 0 ||
            region(region, parent[c]) != int32_t(k)) {
          continue;
        }
        if (hole < 0 || std::abs(area[c]) > std::abs(area[hole])) hole = int32_t(c);
      }
      if (hole < 0) break;
      addRing(contour(size_t(hole)));
      // Marking the hole lets the search find the next one and finally stop.
      consumed[hole] = 1;
    }
    earClipRings(colour);
    consumed[k] = 1;
  }
}

void Canvas::earClipRings(gfx::Color colour) {
  if (!earcut_.Triangulate(ringPoints_, ringEnds_)) return;
  const std::vector<int32_t>& tris = earcut_.triangles;
  // Triangle indices refer to the cleaned points, whose positions can differ from those in
  // ringPoints_.
  const std::vector<Point>& pts = earcut_.points;
  for (size_t t = 0; t + 2 < tris.size(); t += 3) {
    const int32_t i0 = tris[t], i1 = tris[t + 1], i2 = tris[t + 2];
    appendTriangleEdges(earcut_.OutlineMask(i0, i1, i2), pts[size_t(i0)], pts[size_t(i1)],
                        pts[size_t(i2)], colour);
  }
}

}  // namespace nodra::gfx

// For the tests and benchmarks of the vector code: ring sets (an outer ring
// and its holes) made at random or by hand, their areas, and the peer
// triangulators they are compared with.
#pragma once

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "nodra/gfx/geometry.h"
#include "support/testutil/source_dir.h"

namespace nodra::gfx::testing {

struct RingSet {
  std::vector<Point> points;  // all rings, the outer one first
  std::vector<int32_t> ends;  // end of each ring in points

  void Add(std::span<const Point> ring) {
    points.insert(points.end(), ring.begin(), ring.end());
    ends.push_back(int32_t(points.size()));
  }
  std::span<const Point> Ring(size_t r) const {
    const size_t begin = r == 0 ? 0 : size_t(ends[r - 1]);
    return std::span<const Point>(points).subspan(begin, size_t(ends[r]) - begin);
  }
};

// Shoelace area of a closed ring in double precision (positive clockwise on
// screen, y down).
inline double SignedArea(std::span<const Point> ring) {
  double sum = 0;
  for (size_t i = 0, n = ring.size(); i < n; i++) {
    const Point a = ring[i], b = ring[(i + 1) % n];
    sum += double(a.X) * b.Y - double(a.Y) * b.X;
  }
  return sum / 2;
}

// Outer area minus the areas of the holes.
inline double FilledArea(const RingSet& set) {
  double area = std::abs(SignedArea(set.Ring(0)));
  for (size_t r = 1; r < set.ends.size(); r++) area -= std::abs(SignedArea(set.Ring(r)));
  return area;
}

inline std::vector<Point> Circle(Point c, float r, int n, bool reverse, float phase = 0) {
  std::vector<Point> ring;
  for (int i = 0; i < n; i++) {
    const double a = phase + (reverse ? -1 : 1) * 2 * std::numbers::pi * i / n;
    ring.push_back(Point{float(c.X + r * std::cos(a)), float(c.Y + r * std::sin(a))});
  }
  return ring;
}

// A star-shaped outer ring of n points around centre with radii in
// [rmin, 2 rmin], and `holes` disjoint circles of hole_points points inside
// the disc the ring surely contains. With messy set, some points are
// doubled, and near-collinear points (off their chord by 1e-5) are added.
inline RingSet RandomRingSet(std::mt19937& rng, int n, int holes, int hole_points,
                             bool messy = false, Point centre = {400, 300}, float rmin = 100) {
  std::uniform_real_distribution<double> u(0, 1);
  RingSet set;
  std::vector<Point> outer;
  for (int i = 0; i < n; i++) {
    const double a = 2 * std::numbers::pi * (i + 0.8 * u(rng)) / n;
    const double r = rmin * (1 + u(rng));
    const Point p{float(centre.X + r * std::cos(a)), float(centre.Y + r * std::sin(a))};
    if (messy && !outer.empty() && u(rng) < 0.05) {
      const Point q = outer.back();
      const double dx = p.X - q.X, dy = p.Y - q.Y, len = std::hypot(dx, dy);
      outer.push_back(Point{float((q.X + p.X) / 2 - dy / len * 1e-5),
                            float((q.Y + p.Y) / 2 + dx / len * 1e-5)});
    }
    outer.push_back(p);
    if (messy && u(rng) < 0.03) outer.push_back(p);
  }
  set.Add(outer);
  const double safe = rmin * std::cos(std::numbers::pi / n) * 0.9;
  std::vector<std::pair<Point, float>> placed;
  for (int h = 0, tries = 0; h < holes && tries < 10000; tries++) {
    const float r = float(3 + u(rng) * safe * 0.15);
    const double d = u(rng) * (safe - r), a = u(rng) * 2 * std::numbers::pi;
    const Point c{float(centre.X + d * std::cos(a)), float(centre.Y + d * std::sin(a))};
    bool clear = true;
    for (const auto& [pc, pr] : placed) {
      if (std::hypot(double(pc.X) - c.X, double(pc.Y) - c.Y) < pr + r + 1) clear = false;
    }
    if (!clear) continue;
    placed.push_back({c, r});
    set.Add(Circle(c, r, hole_points, u(rng) < 0.5, float(u(rng) * 6)));
    h++;
  }
  return set;
}

// Ring sets as the peer scripts of tools/peers read them:
// {"sets": [[[x0, y0, x1, y1, ...], ...], ...], "repeat": n}, every float
// printed exactly.
inline std::string PeerJSON(std::span<const RingSet> sets, int repeat = 0) {
  std::string out = "{\"repeat\": " + std::to_string(repeat) + ", \"sets\": [";
  for (size_t s = 0; s < sets.size(); s++) {
    out += s ? ",[" : "[";
    for (size_t r = 0; r < sets[s].ends.size(); r++) {
      out += r ? ",[" : "[";
      const auto ring = sets[s].Ring(r);
      for (size_t i = 0; i < ring.size(); i++) {
        out += fmt::format("{}{:.17g},{:.17g}", i ? "," : "", double(ring[i].X), double(ring[i].Y));
      }
      out += "]";
    }
    out += "]";
  }
  return out + "]}";
}

#if !defined(_WIN32)
// Runs a peer command with `input` on its standard input and returns its
// output lines; an empty result when it fails.
inline std::vector<std::string> RunPeer(const std::string& command, const std::string& input,
                                        const std::string& input_file) {
  {
    std::FILE* f = std::fopen(input_file.c_str(), "wb");
    if (!f) return {};
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
  }
  std::FILE* p = ::popen((command + " < '" + input_file + "'").c_str(), "r");
  if (!p) return {};
  std::string all;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
  if (::pclose(p) != 0) return {};
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    lines.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The commands of the two earcut peers (Debian's Python module with Debian's
// own interpreter, npm's package with node).
inline std::string DebianEarcut() {
  return std::string("/usr/bin/python3 '") + support::testutil::SourceDir() + "/tools/peers/earcut_debian.py'";
}
inline std::string NpmEarcut() {
  return std::string("node '") + support::testutil::SourceDir() + "/tools/peers/earcut_npm.mjs'";
}
#endif

inline std::vector<int32_t> ParseIndices(const std::string& line) {
  std::vector<int32_t> out;
  const char* p = line.c_str();
  char* end;
  for (;;) {
    const long v = std::strtol(p, &end, 10);
    if (end == p) break;
    out.push_back(int32_t(v));
    p = end;
  }
  return out;
}

}  // namespace nodra::gfx::testing

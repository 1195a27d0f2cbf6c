// The layout engine against the two flexbox peers, npm's yoga-layout and
// taffy-layout (tools/peers/layout_peers.mjs under node): seeded random trees
// of the features the three share, every value written out on every node
// since the defaults differ. A case fails when both peers agree on every
// rectangle and this engine does not; cases where the peers disagree are
// counted and skipped. Native only.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/layout.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/ringsets_test.h"
#include "nodra/gfx/theme.h"
#include "support/testutil/source_dir.h"
#include "support/testutil/tempdir.h"

namespace nodra::base {
namespace {

// How a tree states a size on one axis. kPx and kPct use the number in PeerNode::size; kFill and
// kAuto carry none.
enum class Sz : uint8_t { kPx, kPct, kAuto, kFill };

// One node of a generated case, the common source of both sides: casesJSON writes it for the peers
// and layOut declares it here. Arrays of two hold x then y; arrays of four run top, right, bottom,
// left. A max of 0 stands for no maximum.
struct PeerNode {
  // Index of the parent in the same vector, -1 for the root. A parent precedes its children, which
  // layOut relies on.
  int p = -1;
  bool row = false, wrap = false;
  float lineGap = 0;
  std::array<Sz, 2> kind{Sz::kAuto, Sz::kAuto};
  std::array<float, 2> size{};
  float grow = 0, shrink = 0;
  // Optional because 0 is a basis that can be drawn, distinct from having none.
  std::optional<float> basis;
  std::array<float, 2> min{}, max{};
  std::array<float, 4> pad{}, margin{};
  float border = 0, gap = 0;
  Align justify = Align::kStart, items = Align::kStretch, self = Align::kDefault;
  bool abs = false;
  std::array<std::optional<float>, 4> inset;  // top, right, bottom, left
};

// Random trees of depth at most 4 with at most 12 children a node.
class treeMaker {
 public:
  // One generator feeds every draw, so the seed fixes the whole sequence; adding, removing or
  // reordering a draw changes the trees that follow it.
  explicit treeMaker(uint32_t seed) : rng_(seed) {}

  // The root has pixel sizes on both axes, so percentages and fills of its children have something
  // definite to resolve against. It is not allowed to be a flow.
  std::vector<PeerNode> Make() {
    std::vector<PeerNode> nodes;
    PeerNode root;
    root.kind = {Sz::kPx, Sz::kPx};
    root.size = {static_cast<float>(Int(200, 800)), static_cast<float>(Int(150, 600))};
    container(root, false);
    nodes.push_back(root);
    grow(nodes, 0, 0);
    return nodes;
  }

 private:
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(int percent) { return Int(1, 100) <= percent; }
  // The list must not be empty, or the upper bound of the draw falls below the lower one.
  Align Pick(std::initializer_list<Align> from) {
    return *(from.begin() + Int(0, static_cast<int>(from.size()) - 1));
  }

  // Draws how a node arranges its children. A flow is a row that wraps, so the row draw has to
  // come first, and lineGap stays 0 without wrapping. Flows take just start or end justification,
  // which overflowsACentre counts on.
  void container(PeerNode& n, bool allowFlow) {
    n.row = Chance(50);
    n.wrap = allowFlow && n.row && Chance(15);
    if (n.wrap) n.lineGap = static_cast<float>(Int(0, 8));
    if (Chance(50)) n.gap = static_cast<float>(Int(0, 10));
    n.justify = n.wrap ? Pick({Align::kStart, Align::kEnd})
                       : Pick({Align::kStart, Align::kCenter, Align::kEnd, Align::kBetween});
    n.items = Pick({Align::kStart, Align::kCenter, Align::kEnd, Align::kStretch});
  }

  void boxModel(PeerNode& n) {
    if (Chance(30))
      for (float& v : n.pad) v = static_cast<float>(Int(0, 8));
    if (Chance(20)) n.border = static_cast<float>(Int(1, 4));
    if (Chance(30))
      for (float& v : n.margin) v = static_cast<float>(Int(0, 10));
  }
  // Padding and border of both sides on an axis: paddings 3 and 5 with border 2 give 12.
  static float insets(const PeerNode& n, size_t axis) {
    return (axis == 0 ? n.pad[1] + n.pad[3] : n.pad[0] + n.pad[2]) + 2 * n.border;
  }

  // Adds children depth first, each followed by its own subtree, so siblings need not be
  // neighbours in the vector. The 40-node limit is tested before each child, since the recursion
  // for an earlier sibling may have used up the room.
  void grow(std::vector<PeerNode>& nodes, int parent, int depth) {
    if (depth >= 4 || nodes.size() >= 40) return;
    const int count = Chance(40) ? 0 : Int(1, depth == 0 ? 12 : 4);
    for (int c = 0; c < count && nodes.size() < 40; ++c) {
      // Fetched anew for each child: the push_back calls below can move the vector's storage and
      // leave an older reference dangling.
      const PeerNode& p = nodes[static_cast<size_t>(parent)];
      PeerNode n;
      n.p = parent;
      n.abs = Chance(10);
      boxModel(n);
      // First pass: the kind of size on each axis, and the insets and margins that kind rules out.
      // Both axes are settled before any number is drawn.
      for (int a = 0; a < 2; ++a) {
        // The main axis is x in a row and y in a column.
        const bool main = (a == 0) == p.row;
        const bool parentPx = p.kind[static_cast<size_t>(a)] == Sz::kPx;
        const int roll = Int(1, 100);
        Sz k = Sz::kAuto;
        // Of 100 rolls, 45 give pixels, 10 a percentage, 15 a fill and the rest auto. A percentage
        // or fill that its parent cannot support falls back to auto, as does a fill on an absolute
        // node.
        if (roll <= 45) {
          k = Sz::kPx;
        } else if (roll <= 55) {
          // Across a flow a percentage is of the line here, of the flow in
          // the peers.
          k = (parentPx || n.abs) && !(p.wrap && a == 1 && !n.abs) ? Sz::kPct : Sz::kAuto;
        } else if (roll <= 70 && !n.abs) {
          // A fill across the parent is allowed under a parent of any size; along the main axis
          // the parent needs a pixel size to have free space to share.
          k = !main || parentPx ? Sz::kFill : Sz::kAuto;
        }
        const auto ax = static_cast<size_t>(a);
        n.kind[ax] = k;
        // No margins across a percentage; a fill on the main axis grows
        // from 0, so it has no insets there (a box is never smaller than
        // its insets in the peers, and is in this engine).
        if (k == Sz::kPct) n.margin[a == 0 ? 1 : 0] = n.margin[a == 0 ? 3 : 2] = 0;
        // The border is one value for four sides, so clearing it here also removes it from the
        // other axis, while padding goes from this axis alone.
        if (main && k == Sz::kFill) {
          n.border = 0;
          n.pad[a == 0 ? 1 : 0] = n.pad[a == 0 ? 3 : 2] = 0;
        }
      }
      // Second pass: the numbers. It cannot be merged into the first, because a fill on y may
      // still clear the border that insets would have counted for x.
      for (int a = 0; a < 2; ++a) {
        const bool main = (a == 0) == p.row;
        const bool parentPx = p.kind[static_cast<size_t>(a)] == Sz::kPx;
        const auto ax = static_cast<size_t>(a);
        const Sz k = n.kind[ax];
        const float in = insets(n, ax);
        // Never below the insets: with paddings of 8 and a border of 4, a draw of 5 becomes 24.
        if (k == Sz::kPx) n.size[ax] = std::max(in, static_cast<float>(Int(5, 120)));
        if (k == Sz::kPct) n.size[ax] = static_cast<float>(Int(10, 100));
        if (main && k != Sz::kFill && parentPx && Chance(15))
          n.basis = std::max(in, static_cast<float>(Int(0, 100)));
        // The basis of an auto size is the size before its own minimum and
        // maximum here; laid out within them in the peers.
        if (main && k == Sz::kAuto && !n.basis) continue;
        // The two limits are drawn independently, so a minimum may exceed the maximum. The maximum
        // is kept at or above the insets.
        if (Chance(15)) n.min[ax] = static_cast<float>(Int(0, 60));
        if (Chance(15)) n.max[ax] = std::max(in, static_cast<float>(Int(20, 150)));
        // The peers size an auto container by its children's sizes before
        // their limits, this engine after them: a fixed size within its
        // limits reads the same.
        if (k == Sz::kPx) {
          // Maximum first, then minimum, so the minimum wins when they cross: size 100 with
          // maximum 40 and minimum 60 becomes 40, then 60. The clamp of layout.h applies them in
          // the same order.
          if (n.max[ax] > 0) n.size[ax] = std::min(n.size[ax], n.max[ax]);
          n.size[ax] = std::max(n.size[ax], n.min[ax]);
        }
        if (main && k == Sz::kFill) n.grow = 1;
      }
      // A fill keeps its grow of 1; other nodes may draw a weight.
      if (n.grow == 0 && Chance(50)) n.grow = static_cast<float>(Int(1, 4));
      if (Chance(50)) n.shrink = static_cast<float>(Int(1, 4));
      if (Chance(30)) n.self = Pick({Align::kStart, Align::kCenter, Align::kEnd, Align::kStretch});
      // A fill across stretches: aligned otherwise it would sit elsewhere
      // under a maximum.
      if (n.kind[p.row ? 1 : 0] == Sz::kFill) n.self = Align::kStretch;
      // An absolute node gets one inset per axis, so its size never follows from two opposite
      // edges. It stays a leaf, without container settings.
      if (n.abs) {
        n.inset[Chance(50) ? 3 : 1] = static_cast<float>(Int(0, 30));
        n.inset[Chance(50) ? 0 : 2] = static_cast<float>(Int(0, 30));
        nodes.push_back(n);
        continue;
      }
      container(n, true);
      // Pushed before the recursion, which takes the index of this node as the parent of the next
      // level.
      nodes.push_back(n);
      grow(nodes, static_cast<int>(nodes.size()) - 1, depth + 1);
    }
  }

  std::mt19937 rng_;
};

std::string alignName(Align a) {
  switch (a) {
    case Align::kCenter:
      return "center";
    case Align::kEnd:
      return "end";
    case Align::kStretch:
      return "stretch";
    case Align::kBetween:
      return "between";
    case Align::kDefault:
      return "auto";
    default:
      return "start";
  }
}

// Pixels become a bare JSON number, the rest quoted strings: 50 percent is written "50%".
std::string sizeJSON(Sz k, float v) {
  switch (k) {
    case Sz::kPx:
      return fmt::format("{}", v);
    case Sz::kPct:
      return fmt::format("\"{}%\"", v);
    case Sz::kFill:
      return "\"fill\"";
    default:
      return "\"auto\"";
  }
}

// Writes the cases for the peers' script. The failure report calls it too, with a single case, so
// a failing tree is printed in the form the script reads.
std::string casesJSON(const std::vector<std::vector<PeerNode>>& cases) {
  std::string out = "{\"cases\": [";
  for (size_t c = 0; c < cases.size(); ++c) {
    out += c ? ",{\"nodes\": [" : "{\"nodes\": [";
    for (size_t i = 0; i < cases[c].size(); ++i) {
      const PeerNode& n = cases[c][i];
      std::string inset;
      static constexpr const char* kEdges[] = {"top", "right", "bottom", "left"};
      for (size_t k = 0; k < 4; ++k) {
        // An edge that is not set is left out, which keeps it apart from an inset of 0.
        if (!n.inset[k]) continue;
        inset += fmt::format("{}\"{}\": {}", inset.empty() ? "" : ",", kEdges[k], *n.inset[k]);
      }
      out += fmt::format(
          "{}{{\"p\": {}, \"dir\": \"{}\", \"wrap\": {}, \"lineGap\": {}, \"w\": {}, \"h\": {}, "
          "\"grow\": {}, \"shrink\": {}, \"basis\": {}, \"minW\": {}, \"minH\": {}, \"maxW\": {}, "
          "\"maxH\": {}, \"pad\": [{},{},{},{}], \"margin\": [{},{},{},{}], \"border\": {}, "
          "\"gap\": {}, \"justify\": \"{}\", \"items\": \"{}\", \"self\": \"{}\", \"abs\": {}, "
          "\"inset\": {{{}}}}}",
          i ? "," : "", n.p, n.row ? "row" : "column", n.wrap, n.lineGap,
          sizeJSON(n.kind[0], n.size[0]), sizeJSON(n.kind[1], n.size[1]), n.grow, n.shrink,
          n.basis ? fmt::format("{}", *n.basis) : "null", n.min[0], n.min[1], n.max[0], n.max[1],
          n.pad[0], n.pad[1], n.pad[2], n.pad[3], n.margin[0], n.margin[1], n.margin[2],
          n.margin[3], n.border, n.gap, alignName(n.justify), alignName(n.items), alignName(n.self),
          n.abs, inset);
    }
    out += "]}";
  }
  return out + "]}";
}

// Reads up to the first token that is not a number, so a damaged line yields a shorter list; agree
// rejects lists of unequal length.
std::vector<float> parseFloats(const std::string& line) {
  std::vector<float> out;
  std::istringstream in(line);
  float v;
  while (in >> v) out.push_back(v);
  return out;
}

// Lays a tree out here, node i of the tree as node i of the arena.
void layOut(View& view, gfx::Canvas& canvas, const std::vector<PeerNode>& nodes) {
  // The root's size is passed to Begin, which is why the size switch below skips node 0; its other
  // properties are set like those of the rest.
  const PeerNode& r = nodes[0];
  Frame& f = *view.Begin(&canvas, 0, 0, r.size[0], r.size[1], gfx::LightTheme());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const PeerNode& p = nodes[i];
    int32_t at = 0;
    if (i > 0) {
      // Add appends in the order of the tree, so the parent's index in the case is also its index
      // in the arena.
      f.Parent = p.p;
      at = f.Add(Kind::kContainer);
    }
    Node& n = f.At(at);
    nodeFlex& x = f.FlexAt(at);
    n.Dir = p.wrap ? Direction::kFlow : (p.row ? Direction::kRow : Direction::kColumn);
    // The gap between the lines of a flow is passed in GridMin; it is 0 for nodes that do not
    // wrap.
    x.GridMin = p.lineGap;
    n.Flags |= kFlagGrowSet | kFlagShrinkSet;
    x.Grow = p.grow;
    x.Shrink = p.shrink;
    if (i > 0) {
      for (size_t a = 0; a < 2; ++a) {
        switch (p.kind[a]) {
          case Sz::kPx:
            n.Size[a] = {DimKind::kPixels, p.size[a]};
            break;
          case Sz::kPct:
            n.Size[a] = {DimKind::kPercent, p.size[a]};
            break;
          case Sz::kFill:
            n.Size[a] = {DimKind::kFill, 0};
            break;
          case Sz::kAuto:
            break;
        }
      }
    }
    x.MinS = p.min;
    x.Pad = p.pad;
    x.BorderWidth = p.border;
    x.Gap = p.gap;
    x.Justify = p.justify;
    x.Items = p.items;
    x.Self = p.self;
    // The rarer properties are written just for nodes that have one of them.
    if (p.max != std::array<float, 2>{} || p.margin != std::array<float, 4>{} || p.basis) {
      base::Extra& e = f.Extra(at);
      e.MaxS = p.max;
      f.RareAt(at).Margin = p.margin;
      if (p.basis) {
        f.RareAt(at).Basis = *p.basis;
        // The flag marks the basis as given, also when it is 0.
        f.At(at).Flags |= kFlagBasisSet;
      }
    }
    if (p.abs) {
      Box b = f.Box(at).Absolute();
      if (p.inset[0]) b.Top(*p.inset[0]);
      if (p.inset[1]) b.Right(*p.inset[1]);
      if (p.inset[3]) b.Left(*p.inset[3]);
      // The bottom edge is set directly on the node: its out-of-flow bit and entry 2 of the edges.
      if (p.inset[2]) {
        f.At(at).OutOfFlow |= kOutBottom;
        f.RareAt(at).edges[2] = *p.inset[2];
      }
    }
  }
  f.Parent = 0;
  f.End();
}

// Centred and spread lines that overflow are placed differently on purpose
// (they start at the start edge); such cases are not compared.
bool overflowsACentre(Frame& f) {
  for (int32_t i = 0; i < static_cast<int32_t>(f.Nodes.size()); ++i) {
    const Node& n = f.At(i);
    const nodeFlex& flex = f.FlexOf(n);
    if (n.First == -1 || (flex.Justify != Align::kCenter && flex.Justify != Align::kBetween)) {
      continue;
    }
    // Flows never get this far, as they are not centred or spread, so what is not a row here is a
    // column.
    const bool x = n.Dir == Direction::kRow;
    const float pad = x ? flex.Pad[1] + flex.Pad[3] : flex.Pad[0] + flex.Pad[2];
    // The room inside padding and border: width 200 with paddings 4 and 6 and border 2 leaves 186.
    const float room = (x ? n.Rect.Width : n.Rect.Height) - pad - 2 * flex.BorderWidth;
    float total = 0;
    int count = 0;
    // Sums the solved sizes, after growing and shrinking, so a line that shrank enough to fit does
    // not count as overflowing.
    for (int32_t c = n.First; c != -1; c = f.At(c).Next, ++count) {
      const Node& child = f.At(c);
      const float m = x ? marginOn(f, child, 1) + marginOn(f, child, 3)
                        : marginOn(f, child, 0) + marginOn(f, child, 2);
      total += m + (x ? child.Rect.Width : child.Rect.Height);
    }
    // Gaps lie between children: three children with a gap of 10 add 20.
    total += flex.Gap * static_cast<float>(std::max(count - 1, 0));
    if (total > room + 0.001f) return true;
  }
  return false;
}

// A box the distribution made smaller than its insets: the peers never
// make one (their boxes are at least their padding and border), this engine
// does; such cases are not compared.
bool underItsInsets(Frame& f) {
  for (const Node& n : f.Nodes) {
    const nodeFlex& flex = f.FlexOf(n);
    const float b = 2 * flex.BorderWidth;
    if (n.Rect.Width < flex.Pad[1] + flex.Pad[3] + b - 0.01f) return true;
    if (n.Rect.Height < flex.Pad[0] + flex.Pad[2] + b - 0.01f) return true;
  }
  return false;
}

// Compares within 0.01 pixel. The test is written as a negated "within", so a NaN counts as a
// difference instead of slipping through.
bool agree(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (!(std::fabs(a[k] - b[k]) <= 0.01f)) return false;
  return true;
}

// Generates all cases first and runs the peers once over the lot, then lays out each case the
// peers agree on. The two engine-side filters come after layOut because they judge solved
// rectangles.
TEST(LayoutPeersTest, AgreesWithYogaAndTaffy) {
  constexpr int kCases = 800;
  std::vector<std::vector<PeerNode>> cases;
  treeMaker maker(20261217);
  for (int c = 0; c < kCases; ++c) cases.push_back(maker.Make());
  support::testutil::TempDir dir;
  const std::vector<std::string> lines = gfx::testing::RunPeer(
      std::string("node '") + support::testutil::SourceDir() + "/tools/peers/layout_peers.mjs'", casesJSON(cases),
      (dir.path() / "trees.json").string());
  // Two lines a case are indexed below, so a short output has to stop the test here.
  ASSERT_GE(lines.size(), 2u * kCases)
      << "tools/peers/layout_peers.mjs failed (are the npm peers installed? scripts/setup.sh)";

  gfx::Canvas canvas;
  View view;
  int disagree = 0, overflow = 0, under = 0, compared = 0, failed = 0;
  for (int c = 0; c < kCases; ++c) {
    const std::vector<float> yoga = parseFloats(lines[static_cast<size_t>(2 * c)]);
    const std::vector<float> taffy = parseFloats(lines[static_cast<size_t>(2 * c + 1)]);
    if (!agree(yoga, taffy)) {
      ++disagree;
      continue;
    }
    layOut(view, canvas, cases[static_cast<size_t>(c)]);
    Frame& f = *view.Frame;
    if (overflowsACentre(f)) {
      ++overflow;
      continue;
    }
    if (underItsInsets(f)) {
      ++under;
      continue;
    }
    ++compared;
    // Four floats a node in arena order, to match the peers' lines: entry 14 is the width of node
    // 3.
    std::vector<float> ours;
    for (const Node& n : f.Nodes) {
      ours.insert(ours.end(), {n.Rect.X, n.Rect.Y, n.Rect.Width, n.Rect.Height});
    }
    // Comparing with yoga alone is enough, since taffy was already found to agree with it.
    if (agree(ours, yoga)) continue;
    ++failed;
    // Five failures are described in full; later ones are still counted.
    if (failed > 5) continue;
    std::string report;
    for (size_t k = 0; k < ours.size(); ++k) {
      if (std::fabs(ours[k] - yoga[k]) <= 0.01f) continue;
      static constexpr const char* kField[] = {"x", "y", "width", "height"};
      report += fmt::format("node {} {}: ours {}, the peers' {}\n", k / 4, kField[k % 4], ours[k],
                            yoga[k]);
    }
    ADD_FAILURE() << "case " << c << ":\n" << report << casesJSON({cases[static_cast<size_t>(c)]});
  }
  EXPECT_EQ(failed, 0);
  // Without this floor the test could pass with nearly every case skipped; 800 cases need at least
  // 266 compared.
  EXPECT_GE(compared, kCases / 3) << "too few cases compared";
  std::printf(
      "layout peers: %d compared, skipped: %d the peers disagree, %d an overflowing centre, %d "
      "under its insets\n",
      compared, disagree, overflow, under);
}

}  // namespace
}  // namespace nodra::base

// The portable arithmetic of the text engine's hit-test stand-in. Where the
// system's layout cannot hit-test (it answers "not implemented"), the engine
// measures the layout's clusters and lines instead and places every cluster
// here: clusters come in logical order with their widths and directions, the
// clusters of each line are put in visual order by their bidi levels (the
// trailing white space of a line takes the paragraph level), and each line
// is placed in the layout box by its alignment and the reading direction.
//
// Units: positions and lengths are UTF-16 units of the laid-out text; x and
// widths are those of the layout (its box starts at 0).
//
// Threading: a HitStandIn is plain scratch for one thread; Lay keeps the
// capacity of its lists, so a warm stand-in allocates nothing for a text no
// larger than before.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nodra::platform {

// One cluster of the layout, in logical order.
struct HitCluster {
  uint32_t Length = 0;  // UTF-16 units
  float Width = 0;
  bool RightToLeft = false;
};

// One line of the layout: its length in UTF-16 units (trailing white space
// and the line break included), how many of them are trailing white space,
// and its height.
struct HitLine {
  uint32_t Length = 0;
  uint32_t Trailing = 0;
  float Height = 0;
};

// Where a line goes in the layout box (the layout's text alignment).
enum class HitAlign : uint8_t { kLeading = 0, kTrailing = 1, kCenter = 2 };

// One hit-test box: the clusters it covers and their place.
struct HitBox {
  uint32_t Position = 0;
  uint32_t Length = 0;
  float Left = 0;
  float Top = 0;
  float Width = 0;
  float Height = 0;
  uint8_t BidiLevel = 0;
};

class HitStandIn {
 public:
  // Places the clusters. levels holds one bidi level per cluster; the lines
  // must cover the clusters (a cluster belongs to the line its first unit is
  // in; lines past the clusters are empty). rtl_reading: the paragraph reads
  // right to left (level 1), which also makes kLeading mean the right edge.
  void Lay(std::span<const HitCluster> clusters, std::span<const uint8_t> levels,
           std::span<const HitLine> lines, float layout_width, HitAlign align, bool rtl_reading);

  // The caret x of the leading (or trailing) edge of the cluster holding
  // position; an RTL cluster's leading edge is its right edge. A position at
  // or past the end gives the trailing edge of the last cluster with an
  // empty box. box gets the cluster's place.
  float Position(uint32_t position, bool trailing, HitBox& box) const;

  // The boxes of [position, position + length): one per visual run (clusters
  // side by side at one level) of each line, left to right, lines top to
  // bottom. Writes at most
  // out.size() of them and answers how many there are.
  uint32_t Range(uint32_t position, uint32_t length, std::span<HitBox> out) const;

 private:
  struct Placed {
    uint32_t position;  // first UTF-16 unit
    uint32_t length;
    float left;
    float width;
    uint32_t line;
    uint32_t visual;  // index in the line's visual order
    uint8_t level;
    bool rtl;
  };
  struct PlacedLine {
    uint32_t first;  // first cluster (logical)
    uint32_t count;
    float top;
    float height;
  };
  // The logical index of the cluster holding position (clusters_.size() past the end).
  size_t ClusterAt(uint32_t position) const;

  std::vector<Placed> clusters_;
  std::vector<PlacedLine> lines_;
  std::vector<uint32_t> order_;  // per line, logical indexes in visual order
  std::vector<uint8_t> scratch_levels_;
  uint32_t units_ = 0;
};

}  // namespace nodra::platform

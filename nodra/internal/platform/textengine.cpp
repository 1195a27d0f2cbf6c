/*
 * Turns measured clusters and lines into placed boxes, then answers caret and range queries from
 * them. Lay must run before Position, which reads the stored lines even when there are no
 * clusters. Lay fills two lists that share logical indexes: clusters stay in logical order so that
 * a text position can be searched, while a second list holds each line's indexes from left to
 * right. Position goes through the first list and Range walks the second, so neither query
 * reorders anything.
 */
#include "nodra/internal/platform/textengine.h"

#include <algorithm>

namespace nodra::platform {

void HitStandIn::Lay(std::span<const HitCluster> clusters, std::span<const uint8_t> levels,
                     std::span<const HitLine> lines, float layout_width, HitAlign align,
                     bool rtl_reading) {
  const size_t n = clusters.size();
  clusters_.resize(n);
  order_.resize(n);
  lines_.clear();
  uint32_t unit = 0;
  for (size_t i = 0; i < n; ++i) {
    Placed& p = clusters_[i];
    p.position = unit;
    p.length = clusters[i].Length;
    p.width = clusters[i].Width;
    p.rtl = clusters[i].RightToLeft;
    // A cluster without a level of its own takes the paragraph's.
    p.level = i < levels.size() ? levels[i] : static_cast<uint8_t>(rtl_reading ? 1 : 0);
    unit += clusters[i].Length;
  }
  units_ = unit;
  const uint8_t paragraph = rtl_reading ? 1 : 0;

  size_t next = 0;  // first cluster not yet given to a line
  uint32_t line_start = 0;
  float top = 0;
  // At least one line is laid even when none is given, so Position always finds a first line.
  const size_t line_count = std::max<size_t>(lines.size(), 1);
  for (size_t li = 0; li < line_count; ++li) {
    const HitLine line = li < lines.size() ? lines[li] : HitLine{};
    const bool last = li + 1 == line_count;
    const uint32_t line_end = last ? UINT32_MAX : line_start + line.Length;
    // The min keeps the unsigned subtraction from wrapping. A line starting at 10 with Length 6
    // and Trailing 2 gives 14, so clusters starting at 14 or later take the paragraph level.
    const uint32_t trailing_from = line_start + line.Length - std::min(line.Trailing, line.Length);
    const size_t first = next;
    while (next < n && (last || clusters_[next].position < line_end)) {
      Placed& p = clusters_[next];
      // The last line also takes clusters beyond its stated length; those keep their own level, as
      // they are not its trailing white space.
      if (!last || p.position < line_start + line.Length) {
        if (p.position >= trailing_from) p.level = paragraph;
      }
      p.line = static_cast<uint32_t>(li);
      ++next;
    }
    const size_t count = next - first;

    // Visual order: from the highest level down to the lowest odd one,
    // reverse every run of clusters at that level or above.
    uint32_t* order = order_.data() + first;
    uint8_t high = 0, low_odd = UINT8_MAX;
    for (size_t k = 0; k < count; ++k) {
      order[k] = static_cast<uint32_t>(first + k);
      const uint8_t lv = clusters_[first + k].level;
      high = std::max(high, lv);
      if (lv & 1) low_odd = std::min(low_odd, lv);
    }
    // Levels 0 1 2 2 1 become 0 1 3 2 4 after the pass at 2, and 0 4 2 3 1 after the pass at 1.
    // With no odd level, low_odd stays at 255 and nothing is reversed.
    for (int lv = high; lv >= low_odd && lv > 0; --lv) {
      for (size_t k = 0; k < count;) {
        if (clusters_[order[k]].level < lv) {
          ++k;
          continue;
        }
        size_t e = k;
        while (e < count && clusters_[order[e]].level >= lv) ++e;
        std::reverse(order + k, order + e);
        k = e;
      }
    }

    float width = 0;
    for (size_t k = 0; k < count; ++k) width += clusters_[first + k].width;
    // Leading is the left edge when reading left to right, the right edge
    // when reading right to left; trailing the other one.
    const bool at_right = (align == HitAlign::kTrailing) != rtl_reading;
    float x = align == HitAlign::kCenter ? (layout_width - width) / 2
              : at_right                 ? layout_width - width
                                         : 0.0f;
    for (size_t k = 0; k < count; ++k) {
      Placed& p = clusters_[order[k]];
      p.left = x;
      p.visual = static_cast<uint32_t>(k);
      x += p.width;
    }
    lines_.push_back(
        {static_cast<uint32_t>(first), static_cast<uint32_t>(count), top, line.Height});
    top += line.Height;
    line_start += line.Length;
  }
}

size_t HitStandIn::ClusterAt(uint32_t position) const {
  if (position >= units_) return clusters_.size();
  // Finds the first cluster starting after position and steps back one. With starts 0, 2, 3,
  // position 2 stops at index 2 and yields 1.
  auto it = std::upper_bound(clusters_.begin(), clusters_.end(), position,
                             [](uint32_t pos, const Placed& p) { return pos < p.position; });
  return static_cast<size_t>(it - clusters_.begin()) - 1;
}

float HitStandIn::Position(uint32_t position, bool trailing, HitBox& box) const {
  if (clusters_.empty()) {
    const PlacedLine& line = lines_.front();
    box = {0, 0, 0, line.top, 0, line.height, 0};
    return 0;
  }
  const size_t i = ClusterAt(position);
  if (i == clusters_.size()) {
    const Placed& c = clusters_.back();
    const PlacedLine& line = lines_[c.line];
    const float x = c.rtl ? c.left : c.left + c.width;
    box = {units_, 0, x, line.top, 0, line.height, c.level};
    return x;
  }
  const Placed& c = clusters_[i];
  const PlacedLine& line = lines_[c.line];
  box = {c.position, c.length, c.left, line.top, c.width, line.height, c.level};
  // Leading is right for RTL and trailing is right for LTR, hence the inequality.
  const bool right_edge = c.rtl != trailing;
  return right_edge ? c.left + c.width : c.left;
}

uint32_t HitStandIn::Range(uint32_t position, uint32_t length, std::span<HitBox> out) const {
  if (length == 0 || clusters_.empty()) return 0;
  const uint32_t end = position + length;
  auto selected = [&](const Placed& c) {
    return c.position < end && c.position + c.length > position;
  };
  uint32_t count = 0;
  for (const PlacedLine& line : lines_) {
    const uint32_t* order = order_.data() + line.first;
    for (uint32_t k = 0; k < line.count;) {
      const Placed& c = clusters_[order[k]];
      if (!selected(c)) {
        ++k;
        continue;
      }
      HitBox box{c.position, 0, c.left, line.top, 0, line.height, c.level};
      uint32_t last_end = c.position;
      while (k < line.count && selected(clusters_[order[k]]) &&
             clusters_[order[k]].level == c.level) {
        const Placed& s = clusters_[order[k]];
        // An RTL run meets its clusters in falling position order: one-unit clusters at 5, 4, 3
        // lower Position to 3 while last_end stays 6, giving Length 3.
        box.Position = std::min(box.Position, s.position);
        last_end = std::max(last_end, s.position + s.length);
        box.Width += s.width;
        ++k;
      }
      box.Length = last_end - box.Position;
      // Counting goes on when out is full, so the result can exceed out.size().
      if (count < out.size()) out[count] = box;
      ++count;
    }
  }
  return count;
}

}  // namespace nodra::platform

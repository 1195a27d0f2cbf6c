// For the cell-glyph tests: cell metrics shorthands, access to the canvas's
// drawing context, the integer boxes of drawn rectangles and the character
// names of the Unicode data package.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/cellglyph.h"
#include "support/json/json.h"
#include "support/testutil/testdata.h"

namespace nodra::gfx {

struct CellGlyphTestAccess {
  static const cellGlyph& cell(const Canvas& c) { return c.cell_; }
};

namespace testing {

// A cell of w x h device pixels with its pads.
inline cellMetrics Cell(int32_t w, int32_t h, int32_t rule = 1, int32_t heavy = 2) {
  return cellMetrics{w, h, rule, heavy, w / 4, h / 4};
}

// A rectangle's corners x0, y0, x1, y1 (whole pixels in cell space).
struct Box {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const Box&) const = default;
};
inline void PrintTo(const Box& b, std::ostream* os) {
  *os << "(" << b.x0 << ", " << b.y0 << ", " << b.x1 << ", " << b.y1 << ")";
}
inline std::vector<Box> Boxes(const CellGlyphShapes& s) {
  std::vector<Box> out;
  for (const Rectangle& r : s.Rectangles) {
    out.push_back({static_cast<int32_t>(r.Bounds.X), static_cast<int32_t>(r.Bounds.Y),
                   static_cast<int32_t>(r.Bounds.X + r.Bounds.Width),
                   static_cast<int32_t>(r.Bounds.Y + r.Bounds.Height)});
  }
  return out;
}

inline std::string Hex(int32_t r) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(r));
  return buf;
}

// The character names of UnicodeData.json by code point, and the blocks of
// Blocks.json; empty when the package is missing.
struct UnicodeNames {
  std::map<int32_t, std::string> names;
  struct block {
    int32_t first = 0, last = 0;
    std::string name;
  };
  std::vector<block> blocks;

  const block* Block(std::string_view name) const {
    for (const block& b : blocks) {
      if (b.name == name) return &b;
    }
    return nullptr;
  }
};

namespace ucd {
namespace json = support::json;
struct dataEntry {
  std::string codepoint, name;
};
inline support::Status Read(json::Value& v, dataEntry& e) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    if (json::KeyIs(key, "codepoint")) return json::Read(value, e.codepoint);
    if (json::KeyIs(key, "name")) return json::Read(value, e.name);
    return json::Skip(value);
  });
}
struct dataFile {
  std::vector<dataEntry> UnicodeData;
};
inline support::Status Read(json::Value& v, dataFile& f) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    if (json::KeyIs(key, "UnicodeData")) return json::Read(value, f.UnicodeData);
    return json::Skip(value);
  });
}
struct blockEntry {
  std::vector<std::string> range;
  std::string block;
};
inline support::Status Read(json::Value& v, blockEntry& e) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    if (json::KeyIs(key, "range")) return json::Read(value, e.range);
    if (json::KeyIs(key, "block")) return json::Read(value, e.block);
    return json::Skip(value);
  });
}
struct blocksFile {
  std::vector<blockEntry> Blocks;
};
inline support::Status Read(json::Value& v, blocksFile& f) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    if (json::KeyIs(key, "Blocks")) return json::Read(value, f.Blocks);
    return json::Skip(value);
  });
}
}  // namespace ucd

// Reads the two files of the package folder once per process.
inline const UnicodeNames& LoadUnicodeNames(const std::filesystem::path& dir) {
  static const UnicodeNames loaded = [&] {
    UnicodeNames out;
    ucd::dataFile data;
    std::string text = support::testutil::ReadFile(dir / "UnicodeData.json");
    EXPECT_TRUE(support::json::UnmarshalInPlace(text, data).has_value()) << "UnicodeData.json";
    for (const auto& e : data.UnicodeData) {
      out.names[static_cast<int32_t>(std::stoul(e.codepoint, nullptr, 16))] = e.name;
    }
    ucd::blocksFile blocks;
    text = support::testutil::ReadFile(dir / "Blocks.json");
    EXPECT_TRUE(support::json::UnmarshalInPlace(text, blocks).has_value()) << "Blocks.json";
    for (const auto& b : blocks.Blocks) {
      if (b.range.size() != 2) continue;
      out.blocks.push_back({static_cast<int32_t>(std::stoul(b.range[0], nullptr, 16)),
                            static_cast<int32_t>(std::stoul(b.range[1], nullptr, 16)), b.block});
    }
    return out;
  }();
  return loaded;
}

// The digits after the last '-' of a name as a mask: digit d sets bit d-1
// ("BLOCK SEXTANT-1235", "BRAILLE PATTERN DOTS-1245").
inline int DigitMask(std::string_view name) {
  int mask = 0;
  for (const char c : name.substr(name.rfind('-') + 1)) {
    if (c >= '1' && c <= '9') mask |= 1 << (c - '1');
  }
  return mask;
}

// The arms up, right, down, left of a box-drawing line name such as "BOX
// DRAWINGS DOWN LIGHT AND RIGHT HEAVY": groups joined by AND, each of
// directions and a style (SINGLE is light); a group without a style takes
// the one before it; HORIZONTAL and VERTICAL stand for two arms. None for
// other names (dashes, arcs, diagonals).
inline std::optional<std::array<boxStyle, 4>> ArmsOfName(std::string_view name) {
  constexpr std::string_view kPrefix = "BOX DRAWINGS ";
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::array<boxStyle, 4> arms{};
  boxStyle style = boxStyle::kNone;
  std::vector<int> pending;
  const auto flush = [&] {
    for (int a : pending) arms[static_cast<size_t>(a)] = style;
    pending.clear();
  };
  std::istringstream in{std::string(name.substr(kPrefix.size()))};
  for (std::string w; in >> w;) {
    if (w == "AND") {
      flush();
    } else if (w == "LIGHT" || w == "SINGLE") {
      style = boxStyle::kLight;
    } else if (w == "HEAVY") {
      style = boxStyle::kHeavy;
    } else if (w == "DOUBLE") {
      style = boxStyle::kDouble;
    } else if (w == "UP") {
      pending.push_back(0);
    } else if (w == "RIGHT") {
      pending.push_back(1);
    } else if (w == "DOWN") {
      pending.push_back(2);
    } else if (w == "LEFT") {
      pending.push_back(3);
    } else if (w == "HORIZONTAL") {
      pending.insert(pending.end(), {1, 3});
    } else if (w == "VERTICAL") {
      pending.insert(pending.end(), {0, 2});
    } else {
      return std::nullopt;
    }
  }
  flush();
  return arms;
}

// The rectangles, in eighths of the cell (x0, y0, x1, y1), that a block
// element's name covers; empty for a name it does not know.
inline std::vector<std::array<int, 4>> BlockEighthsOfName(const std::string& name) {
  static const std::map<std::string, int> kCounts{
      {"ONE EIGHTH", 1},   {"ONE QUARTER", 2},    {"THREE EIGHTHS", 3}, {"HALF", 4},
      {"FIVE EIGHTHS", 5}, {"THREE QUARTERS", 6}, {"SEVEN EIGHTHS", 7}};
  const auto starts = [&](std::string_view p) { return name.rfind(p, 0) == 0; };
  if (name == "FULL BLOCK" || name.ends_with("SHADE")) return {{0, 0, 8, 8}};
  if (starts("QUADRANT ")) {
    std::vector<std::array<int, 4>> out;
    const std::array<std::pair<const char*, std::array<int, 4>>, 4> quadrants{
        {{"UPPER LEFT", {0, 0, 4, 4}},
         {"UPPER RIGHT", {4, 0, 8, 4}},
         {"LOWER LEFT", {0, 4, 4, 8}},
         {"LOWER RIGHT", {4, 4, 8, 8}}}};
    for (const auto& [words, box] : quadrants) {
      if (name.find(words) != std::string::npos) out.push_back(box);
    }
    return out;
  }
  for (const auto& [words, n] : kCounts) {
    if (name.find(words) == std::string::npos) continue;
    if (starts("UPPER")) return {{0, 0, 8, n}};
    if (starts("LOWER")) return {{0, 8 - n, 8, 8}};
    if (starts("LEFT")) return {{0, 0, n, 8}};
    if (starts("RIGHT")) return {{8 - n, 0, 8, 8}};
  }
  return {};
}

// Every code point that has a drawer, in ascending order.
inline std::vector<int32_t> CoveredCodePoints() {
  std::vector<int32_t> out;
  for (int32_t r = 0; r <= 0x1FFFF; ++r) {
    if (IsCellGlyph(r)) out.push_back(r);
  }
  return out;
}

}  // namespace testing
}  // namespace nodra::gfx

// For the Windows text tests: HarfBuzz's shaping of the test strings in the
// font files that stand in for the Windows families under Wine, as the
// hb-shape-expectations fixture wrote it (hbshape.cmake; KAVRI_HB_SHAPING
// names the file, a Unix path).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace nodra::windows::hbshape {

struct Glyph {
  int id = 0;
  int cluster = 0;              // byte offset in the whole line
  double advance = 0, ink = 0;  // per em
  double bearing = 0;           // per em: the ink's left edge from the pen
};

// name -> the glyphs of its pieces, in hb-shape's order (visual for
// right-to-left text), pieces in logical order.
using Shaping = std::map<std::string, std::vector<std::vector<Glyph>>>;

inline double field(std::string_view object, std::string_view key) {
  const std::string k = "\"" + std::string(key) + "\":";
  const size_t at = object.find(k);
  if (at == std::string_view::npos) return 0;
  return std::strtod(std::string(object.substr(at + k.size(), 24)).c_str(), nullptr);
}

// Read once a process; a test run outside ctest fails with the reason.
inline const Shaping& shaping() {
  static const Shaping* loaded = [] {
    auto* s = new Shaping;
    const char* path = std::getenv("KAVRI_HB_SHAPING");
    if (!path) {
      ADD_FAILURE() << "KAVRI_HB_SHAPING is not set: run the test through ctest, whose "
                       "hb-shape-expectations fixture writes the file";
      return s;
    }
    std::ifstream in(std::string("Z:") + path);
    if (!in) ADD_FAILURE() << "cannot read " << path;
    std::string line;
    while (std::getline(in, line)) {
      // name, piece, byte offset, JSON
      const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
      const std::string name = line.substr(0, t1);
      const int offset = std::stoi(line.substr(t2 + 1, t3 - t2 - 1));
      std::vector<Glyph> glyphs;
      std::string_view json = std::string_view(line).substr(t3 + 1);
      for (size_t open = json.find('{'); open != std::string_view::npos;
           open = json.find('{', open + 1)) {
        const std::string_view object = json.substr(open, json.find('}', open) - open);
        glyphs.push_back({static_cast<int>(field(object, "g")),
                          offset + static_cast<int>(field(object, "cl")), field(object, "ax") / 1e6,
                          field(object, "w") / 1e6, field(object, "xb") / 1e6});
      }
      (*s)[name].push_back(std::move(glyphs));
    }
    return s;
  }();
  return *loaded;
}

}  // namespace nodra::windows::hbshape

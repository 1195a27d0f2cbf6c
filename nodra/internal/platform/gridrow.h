// The portable half of grid text (monospace labels and labels with coloured
// runs): the pieces a label is drawn in, the columns each piece's pass gives
// the label, the union of coverage, the colour spans, the pixel arithmetic of
// the GDI road (per-character advances and the one-row layout of a pass),
// which pieces GDI may draw, and the text-keyed caches of formats, layouts
// and ink with their reset rules.
//
// Units: pixel columns are texture columns (0 at the texture's left edge)
// unless said otherwise; cell widths, lefts and spans are pixels.
//
// Threading: the functions are pure; GridRow and TextKeyCache belong to one
// thread (the label rasterizer's user-interface thread). Pieces view the
// label's Value: they live as long as the label and until the next
// GridPieces into the same list.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nodra/gfx/primitives.h"
#include "nodra/internal/platform/bitmap.h"
#include "nodra/internal/platform/gridowner.h"
#include "nodra/internal/platform/platform.h"

namespace nodra::platform {

// One drawn run of a grid label.
struct GridPiece {
  std::string_view text;       // the run's bytes of the label's Value
  gfx::TextRun run;            // a copy (a zero run for a label without runs)
  float weight = 0;            // relative weight
  gfx::Color color;            // not premultiplied
  float left = 0;              // pixel x of the first cell in the texture
  float span = 0;              // pixel width of the run's cells
  int index = -1;              // index in the label's Runs; -1 for a label without runs
  const void* font = nullptr;  // the GDI road's font for the piece, or none
};

// The pieces of a label into `out` (emptied first): the whole Value as one
// piece for a label without runs, else one piece per run with bytes, walking
// the runs through Value; a run with negative Bytes or one that would end
// beyond Value ends the list.
void GridPieces(std::vector<GridPiece>& out, int skip, float cell_width, const TextLabel& label);

// 0.299 R + 0.587 G + 0.114 B above 0.5, in 32-bit floats.
bool PieceBright(const gfx::Color& c);

// floor(v + 0.5) in 64-bit floating point, saturated to 32 bits; not-a-number
// gives 0.
int32_t RoundedPixel(double v);

// The texture columns a piece's pass gives the label: all of them for the
// only piece of a label without cells, its owned span when it has one, else
// the columns of its cells.
GridSpan ColumnsOf(std::span<const GridSpan> owned, int width, bool single, const GridPiece& p);

// Unites the coverage of columns [from, to) of the bitmap (inverted when
// bright is false) with `out` (width × height, rows width × 4 bytes): each of
// blue, green and red becomes v + o − v × o / 255. Alpha stays.
void CoverageOfColumns(std::span<uint8_t> out, PixelView bitmap, int width, int height, int from,
                       int to, bool bright);

// Appends {from, to, color} to the colour spans, or widens the last span when
// it has exactly the same colour and reaches from.
template <class Span, class Color>
void AddColorSpan(std::vector<Span>& spans, int from, int to, const Color& color) {
  if (!spans.empty() && spans.back().color == color && spans.back().right >= from) {
    if (to > spans.back().right) spans.back().right = to;
    return;
  }
  spans.push_back({from, to, color});
}

// The pixel x of character k of a piece: floor(left + k × cell width + 0.5).
inline int32_t CharacterOrigin(float left, int64_t k, float cell_width) {
  return RoundedPixel(double(k) * double(cell_width) + double(left));
}

// Whether GDI's own advances are replaced by the cell grid: the cell width
// is above 0 and rounds to at least 1.
bool CellAdvances(float cell_width);

// The advances of n characters starting at left, each the distance between
// neighbouring origins, into out (sized to n).
void PieceAdvances(std::vector<int32_t>& out, size_t n, float left, float cell_width);

// Whether GDI may draw a piece of this text at this DirectWrite weight:
// no ligatures, not empty, every byte printable ASCII (32 to 126), weight 400
// or 700.
bool GdiDrawable(std::string_view text, uint32_t weight, bool ligatures);
// The GDI pixel height of a font size: floor(size + 0.5); GDI is used only
// when it is at least 1.
int32_t GdiPixelHeight(float size);

// True when every byte is printable ASCII (32 to 126).
bool PrintableASCII(std::string_view text);

// The most cells one GDI row may hold, whatever the texture.
inline constexpr int64_t kGridRowMaxCells = 65536;

// The one-row layout of a GDI pass: every piece's bytes at their cells and
// the advances that put each character where it would be drawn alone.
struct GridRow {
  std::vector<char16_t> text;
  std::vector<int32_t> spacing;
  int32_t x = 0;  // origin of the row's first character

  // Lays out `pieces` (those of one pass, in label order). Refused (false)
  // when a piece has empty text or a byte outside 32 to 126, a negative
  // Column, bytes beyond its cells' end or cells left of the previous
  // piece's, when the pieces do not share one font, when the cell width does
  // not give the grid's advances, when underlined or struck text would span
  // a gap between pieces, or when the row would hold more cells than reach
  // a texture `width` pixels wide (at most kGridRowMaxCells). The row starts
  // at the first piece's first cell.
  bool Build(std::span<const GridPiece* const> pieces, float cell_width, int width);
};

// A cache keyed by a few fixed fields and two strings (a family and a text),
// looked up by views so that a hit builds no key; a store copies the strings.
// Fixed needs operator== and a member Hash(). When a store would find the
// cache full (max_entries entries, or more than max_bytes bytes of text with
// the new one), every entry is dropped at once first.
template <class Fixed, class Value>
class TextKeyCache {
 public:
  struct View {
    Fixed fixed;
    std::string_view family, text;
  };

  Value* Find(const View& key) {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }
  Value& Store(const View& key, Value value, size_t max_entries, size_t max_bytes) {
    if (map_.size() >= max_entries || bytes_ + key.text.size() > max_bytes) Clear();
    bytes_ += key.text.size();
    auto [it, fresh] = map_.insert_or_assign(
        Key{key.fixed, std::string(key.family), std::string(key.text)}, std::move(value));
    return it->second;
  }
  void Clear() {
    map_.clear();
    bytes_ = 0;
  }
  size_t size() const { return map_.size(); }
  size_t bytes() const { return bytes_; }
  template <class F>
  void ForEach(F&& f) {
    for (auto& [k, v] : map_) f(v);
  }

 private:
  struct Key {
    Fixed fixed;
    std::string family, text;
  };
  struct Hash {
    using is_transparent = void;
    size_t of(const Fixed& f, std::string_view a, std::string_view b) const {
      size_t h = f.Hash();
      h ^= std::hash<std::string_view>{}(a) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
      h ^= std::hash<std::string_view>{}(b) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
      return h;
    }
    size_t operator()(const Key& k) const { return of(k.fixed, k.family, k.text); }
    size_t operator()(const View& k) const { return of(k.fixed, k.family, k.text); }
  };
  struct Eq {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.fixed == b.fixed && std::string_view(a.family) == std::string_view(b.family) &&
             std::string_view(a.text) == std::string_view(b.text);
    }
  };
  std::unordered_map<Key, Value, Hash, Eq> map_;
  size_t bytes_ = 0;
};

// The reset rules of the grid caches: formats are dropped when the 65th
// would be stored, layouts when the 4097th or more than 1 MiB of text would
// be, ink entries when the 4097th would be.
inline constexpr size_t kGridFormatEntries = 64;
inline constexpr size_t kGridLayoutEntries = 4096;
inline constexpr size_t kGridLayoutBytes = 1048576;
inline constexpr size_t kGridInkEntries = 4096;
inline constexpr size_t kGridNoByteLimit = SIZE_MAX;

}  // namespace nodra::platform

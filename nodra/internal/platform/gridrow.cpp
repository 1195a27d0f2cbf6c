/*
 * Turns a label into drawable pieces and works out where their pixels go. GridPieces cuts the
 * label's text by its runs, ColumnsOf chooses the columns a piece supplies, and CoverageOfColumns
 * merges those columns of a bitmap into the output. For GDI, GridRow::Build joins several pieces
 * into one row of characters with advances. Positions all go through RoundedPixel, so columns and
 * character origins round the same way.
 */
#include "nodra/internal/platform/gridrow.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace nodra::platform {
namespace {

// The difference of two 32-bit origins can need 33 bits, so advances are computed in 64 bits and
// cut here.
int32_t saturate32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

int32_t RoundedPixel(double v) {
  const double f = std::floor(v + 0.5);
  if (std::isnan(f)) return 0;
  if (f <= double(INT32_MIN)) return INT32_MIN;
  if (f >= double(INT32_MAX)) return INT32_MAX;
  return int32_t(f);
}

bool PieceBright(const gfx::Color& c) {
  return 0.299f * c.Red + 0.587f * c.Green + 0.114f * c.Blue > 0.5f;
}

bool PrintableASCII(std::string_view text) {
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 32 || b > 126) return false;
  }
  return true;
}

void GridPieces(std::vector<GridPiece>& out, int skip, float cell_width, const TextLabel& label) {
  out.clear();
  if (label.Runs.empty()) {
    GridPiece p;
    p.text = label.Value;
    p.weight = label.Weight;
    p.color = {float(label.Color.Red), float(label.Color.Green), float(label.Color.Blue),
               float(label.Color.Alpha)};
    p.left = -float(skip);
    // index stays -1 and span 0, by which ColumnsOf knows to give a lone piece the full width.
    out.push_back(p);
    return;
  }
  const std::string_view value = label.Value;
  size_t offset = 0;
  for (size_t i = 0; i < label.Runs.size(); ++i) {
    const gfx::TextRun& r = label.Runs[i];
    // Unlike GridOwner::Plan, which passes over a run that does not fit and goes on, this ends the
    // list.
    if (r.Bytes < 0 || size_t(r.Bytes) > value.size() - offset) break;
    if (r.Bytes == 0) continue;
    GridPiece p;
    p.text = value.substr(offset, size_t(r.Bytes));
    p.run = r;
    p.weight = r.Weight;
    p.color = r.Color;
    p.left = float(double(r.Column) * double(cell_width) - double(skip));
    p.span = float(double(r.Cells) * double(cell_width));
    // Runs without bytes make no piece, so the place in out can differ from the run's index, which
    // is what looks up the owned span.
    p.index = int(i);
    out.push_back(p);
    offset += size_t(r.Bytes);
  }
}

GridSpan ColumnsOf(std::span<const GridSpan> owned, int width, bool single, const GridPiece& p) {
  if (single && !(p.span > 0)) return {0, std::max(width, 0)};
  if (p.index >= 0 && size_t(p.index) < owned.size()) return owned[size_t(p.index)];
  const int32_t w = std::max(width, 0);
  const int32_t from = std::clamp(RoundedPixel(double(p.left)), 0, w);
  const int32_t to = std::clamp(RoundedPixel(double(p.left) + double(p.span)), from, w);
  return {from, to};
}

void CoverageOfColumns(std::span<uint8_t> out, PixelView bitmap, int width, int height, int from,
                       int to, bool bright) {
  from = std::clamp(from, 0, std::max(width, 0));
  to = std::clamp(to, from, std::max(width, 0));
  const int64_t rows = std::min<int64_t>(height, bitmap.Height);
  // This may put to below from when the bitmap is narrow; the column loop then does nothing.
  to = int(std::min<int64_t>(to, bitmap.Width));
  for (int64_t y = 0; y < rows; ++y) {
    const uint8_t* src = bitmap.Data + y * bitmap.Stride + int64_t(from) * 4;
    uint8_t* dst = out.data() + (y * width + from) * 4;
    for (int x = from; x < to; ++x, src += 4, dst += 4) {
      for (int c = 0; c < 3; ++c) {
        const int v = bright ? src[c] : 255 - src[c];
        const int o = dst[c];
        // Two halves unite to 128 + 128 - 64 = 192, and the result cannot exceed 255, so the cast
        // loses nothing.
        dst[c] = uint8_t(v + o - v * o / 255);
      }
    }
  }
}

bool CellAdvances(float cell_width) { return cell_width > 0 && RoundedPixel(cell_width) >= 1; }

void PieceAdvances(std::vector<int32_t>& out, size_t n, float left, float cell_width) {
  out.resize(n);
  int64_t origin = CharacterOrigin(left, 0, cell_width);
  for (size_t i = 0; i < n; ++i) {
    // Advances are differences of rounded origins, so rounding errors do not add up: cells 7.5
    // wide from 0 have origins 0, 8, 15, 23 and advances 8, 7, 8.
    const int64_t next = CharacterOrigin(left, int64_t(i) + 1, cell_width);
    out[i] = saturate32(next - origin);
    origin = next;
  }
}

bool GdiDrawable(std::string_view text, uint32_t weight, bool ligatures) {
  return !ligatures && !text.empty() && PrintableASCII(text) && (weight == 400 || weight == 700);
}

int32_t GdiPixelHeight(float size) { return RoundedPixel(double(size)); }

bool GridRow::Build(std::span<const GridPiece* const> pieces, float cell_width, int width) {
  if (pieces.empty() || !CellAdvances(cell_width)) return false;
  const GridPiece& first = *pieces.front();
  const bool decorated = first.run.Underline || first.run.Strike;
  int64_t end = 0;  // one past the previous piece's last laid cell
  for (size_t i = 0; i < pieces.size(); ++i) {
    const GridPiece& p = *pieces[i];
    if (p.font != first.font || p.text.empty() || !PrintableASCII(p.text)) return false;
    if (p.run.Column < 0 || int64_t(p.text.size()) > int64_t(p.run.Cells)) return false;
    if (i > 0 && (p.run.Column < end || (decorated && p.run.Column != end))) return false;
    end = int64_t(p.run.Column) + int64_t(p.text.size());
  }
  const int64_t c0 = first.run.Column;
  const int64_t cells = end - c0;
  x = CharacterOrigin(first.left, 0, cell_width);
  // Cells from the row's first origin to the texture's right edge.
  const double reach = std::ceil((double(width) - double(x)) / double(cell_width)) + 1;
  // A refusal here has already changed x but not text or spacing, so the row is usable only after
  // true.
  if (!(double(cells) <= reach) || cells > kGridRowMaxCells) return false;

  text.assign(size_t(cells), u' ');
  spacing.assign(size_t(cells), 0);
  int64_t previous = x;  // origin of the last character laid so far
  for (size_t i = 0; i < pieces.size(); ++i) {
    const GridPiece& p = *pieces[i];
    const size_t at = size_t(p.run.Column - c0);
    const int64_t start = CharacterOrigin(p.left, 0, cell_width);
    // The whole step to this piece goes on the cell just before it. With cells 10 wide, pieces of
    // one character at columns 0 and 3 give spacing 0, 0, 30, 0: the filler spaces do not advance
    // until the last one.
    if (i > 0) spacing[at - 1] = saturate32(int64_t(spacing[at - 1]) + start - previous);
    int64_t origin = start;
    for (size_t k = 0; k < p.text.size(); ++k) {
      text[at + k] = char16_t(static_cast<unsigned char>(p.text[k]));
      // A piece's last character gets no advance here; the next piece sets it, and at the row's
      // end it stays 0.
      if (k + 1 < p.text.size()) {
        const int64_t next = CharacterOrigin(p.left, int64_t(k) + 1, cell_width);
        spacing[at + k] = saturate32(next - origin);
        origin = next;
      }
    }
    previous = origin;
  }
  return true;
}

}  // namespace nodra::platform

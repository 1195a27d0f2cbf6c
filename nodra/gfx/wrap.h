// Wrapping, fitting and ellipsis: the records and the measure-independent
// steps behind Canvas::WrapLines, WrapRow and FitLine (canvas.h).
//
// All positions are UTF-8 byte offsets; "space" means the byte 0x20 only.
// Widths are logical pixels. Widths are measured only at probe points
// (galloping, then bisection), never per character.
//
// The free functions are pure functions of their arguments and the measure
// they are given (any thread, as far as the measure allows). An EllipsisCache
// belongs to one owner (a page element) on its window's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "nodra/gfx/text_style.h"

namespace nodra::gfx {

// The font a line is measured in. The face counts only for monospace text.
struct lineFont {
  float size = 0;
  float weight = 0;
  bool italic = false;
  bool mono = false;
  gfx::MonoFace face = gfx::MonoFace::kDefault;
  bool operator==(const lineFont&) const = default;
};

// Size, weight, italic and mono of a style; its face only when Mono is set.
lineFont lineFontOf(const TextStyle& style);
// The style a font stands for (colour and direction left at zero).
TextStyle styleOf(const lineFont& font);

// Measures one line of text in a font.
class lineMeasure {
 public:
  virtual ~lineMeasure() = default;
  virtual float widthIn(std::string_view text, const lineFont& font) = 0;
};

// The font-independent reference width at the font's size and weight
// (italic and monospace ignored): needs no engine.
class referenceMeasure final : public lineMeasure {
 public:
  float widthIn(std::string_view text, const lineFont& font) override;
};

// A one-entry memo of the cut last line of a wrapped text element, kept by
// its owner across passes.
struct EllipsisCache {
  std::string line;
  lineFont font;
  float width = 0;
  std::string result;
  bool filled = false;
  bool truncated = false;  // the last wrap cut text off
  uint32_t generation = 0;

  bool Truncated() const { return truncated; }
};

// The byte range of one wrapped row, as callers store it.
struct TextRow {
  int64_t Start = 0;
  int64_t End = 0;
  bool operator==(const TextRow&) const = default;
};

// Where a wrap puts its lines: row views the wrapped text, cut is the cut
// last line (it may view a cache of the canvas).
class wrapSink {
 public:
  virtual ~wrapSink() = default;
  virtual void row(std::string_view line) = 0;
  virtual void cut(std::string_view line) = 0;
};

// One row of wrapRow: its byte range and where the next row starts (-1
// after the last row of the text).
struct WrappedRow {
  int64_t Start = 0;
  int64_t End = 0;
  int64_t Next = 0;
  bool operator==(const WrappedRow&) const = default;
};

// One slot of the canvas's fitted-line cache; an empty result holds nothing.
struct fitEntry {
  std::string line;
  std::string result;
  lineFont font;
  float width = 0;
  bool middle = false;
  uint32_t generation = 0;
};
inline constexpr size_t kFitSlots = 512;
// Texts longer than this bypass the fitted-line cache.
inline constexpr size_t kFitMaxText = 512;

// 32-bit FNV-1a over bytes, continuing from h.
inline constexpr uint32_t kFnvOffset = 2166136261u;
uint32_t fnv1a(std::string_view bytes, uint32_t h = kFnvOffset);
// The cache hash of a cut: the text's bytes, then the width, size and
// weight bits and the flags (mono 1, italic 2, middle 4, face << 3), each
// as four bytes lowest first.
uint32_t fitHash(std::string_view text, const lineFont& font, bool middle, float width);

// Grapheme steps. clusterFloor: n clamped and moved back to a cluster
// boundary; clusterCeil: moved forward to one; nextCluster: the boundary
// after i (at least one code point on); prevCluster: the one before i.
int64_t clusterFloor(std::string_view text, int64_t n);
int64_t clusterCeil(std::string_view text, int64_t n);
int64_t nextCluster(std::string_view text, int64_t i);
int64_t prevCluster(std::string_view text, int64_t i);

// Whether a line may break inside a token (a path, a URL) before current,
// given the two code points before it (before is -1 when absent).
bool breaksInToken(int32_t before, int32_t previous, int32_t current);
// Whether a character may not start a line.
bool noLineStart(int32_t rune);

// (bytes of line that fit width, whether the whole line fits); widths are
// those of prefixes without their trailing spaces.
std::pair<int64_t, bool> fitPrefix(lineMeasure& measure, std::string_view line,
                                   const lineFont& font, float width);
// Where a line too long for its width is broken, given the bytes that fit:
// a line-break opportunity, else a break between Hangul syllables or inside
// a token, else the last whole cluster that fits, and never before the end
// of the first cluster.
int64_t breakPoint(std::string_view line, int64_t fit);

// The end cut: the longest prefix that fits with "…" after it; always ends
// in "…". The middle cut keeps a head and a tail around "…". Both build the
// result in out (its storage reused; text must not view it) and return it.
const std::string& ellipsize(lineMeasure& measure, std::string_view text, const lineFont& font,
                             float width, std::string& out);
const std::string& ellipsizeMiddle(lineMeasure& measure, std::string_view text,
                                   const lineFont& font, float width, std::string& out);

// One wrapped row of a long text from start (see Canvas::WrapRow).
WrappedRow wrapRow(lineMeasure& measure, std::string_view text, int64_t start, float size,
                   float weight, float width);

// "…", U+2026.
inline constexpr std::string_view kEllipsis = "\u2026";

}  // namespace nodra::gfx

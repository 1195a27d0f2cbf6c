// Wrapping, fitting and ellipsis, and the canvas's fitted-line cache.
#include "nodra/gfx/wrap.h"

#include <algorithm>
#include <bit>

#include "nodra/gfx/canvas.h"
#include "nodra/internal/grapheme/grapheme.h"
#include "nodra/internal/linebreak/linebreak.h"
#include "nodra/internal/textmetrics/textmetrics.h"
#include "nodra/internal/uniprops/uniprops.h"
#include "support/unicode/decode.h"

namespace nodra::gfx {

namespace {

using uniprops::LineBreakClass;

// The result still views the caller's text; rowSink depends on that to turn a trimmed line back
// into byte offsets. Text of spaces alone gives an empty view at its start.
std::string_view trimRightSpaces(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view trimLeftSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// n moved back to the start of its code point (n within the text).
int64_t codePointStart(std::string_view s, int64_t n) {
  // Continuation bytes have the form 10xxxxxx, so the loop steps back until it meets any other
  // byte. The end of the text is returned as it is, since there is no byte there to look at.
  while (n > 0 && n < static_cast<int64_t>(s.size()) &&
         (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
    --n;
  return n;
}

int32_t runeLen(std::string_view s, int64_t i) {
  return support::unicode::DecodeAt(s, static_cast<size_t>(i)).len;
}

int32_t runeBeforeLen(std::string_view s, int64_t i) {
  return support::unicode::DecodeBefore(s, static_cast<size_t>(i)).len;
}

// The code point at i as a value (-1 for an invalid byte).
int32_t runeAt(std::string_view s, int64_t i) {
  return support::unicode::DecodeAt(s, static_cast<size_t>(i)).rune;
}

bool hangul(int32_t r) {
  switch (uniprops::LineBreak(r)) {
    case LineBreakClass::kH2:
    case LineBreakClass::kH3:
    case LineBreakClass::kJL:
    case LineBreakClass::kJT:
    case LineBreakClass::kJV:
      return true;
    default:
      return false;
  }
}

// Also true for empty text, because all_of finds nothing to object to.
bool onlyHyphens(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '-'; });
}

// Feeds the word in by shifts, lowest byte first, so the hash doesn't depend on the machine's byte
// order.
uint32_t fnvWord(uint32_t h, uint32_t word) {
  for (int i = 0; i < 4; ++i) {
    h ^= (word >> (8 * i)) & 0xFF;
    h *= 16777619u;
  }
  return h;
}

// The canvas's measure: TextWidthStyle for italic or monospace fonts,
// TextWidthWeight otherwise.
class canvasMeasure final : public lineMeasure {
 public:
  explicit canvasMeasure(Canvas& canvas) : canvas_(canvas) {}
  float widthIn(std::string_view text, const lineFont& font) override {
    if (font.italic || font.mono) return canvas_.TextWidthStyle(text, styleOf(font));
    return canvas_.TextWidthWeight(text, font.size, font.weight);
  }

 private:
  Canvas& canvas_;
};

}  // namespace

// The face is reset to the default for proportional text, so two styles that differ only in
// MonoFace give equal fonts and can share a cached cut.
lineFont lineFontOf(const TextStyle& style) {
  return {.size = style.Size,
          .weight = style.Weight,
          .italic = style.Italic,
          .mono = style.Mono,
          .face = style.Mono ? style.MonoFace : gfx::MonoFace::kDefault};
}

TextStyle styleOf(const lineFont& font) {
  return {.Size = font.size,
          .Weight = font.weight,
          .Italic = font.italic,
          .Mono = font.mono,
          .MonoFace = font.face};
}

float referenceMeasure::widthIn(std::string_view text, const lineFont& font) {
  return textmetrics::Width(text, font.size, font.weight);
}

uint32_t fnv1a(std::string_view bytes, uint32_t h) {
  for (const char c : bytes) {
    // The cast matters for bytes from 0x80 up: where char is signed they would be sign-extended
    // and flip the upper bits of h as well.
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

uint32_t fitHash(std::string_view text, const lineFont& font, bool middle, float width) {
  uint32_t h = fnv1a(text);
  // Floats are hashed by their bits and not by value. Zero and negative zero compare equal but
  // hash differently, which costs at most a cache miss.
  h = fnvWord(h, std::bit_cast<uint32_t>(width));
  h = fnvWord(h, std::bit_cast<uint32_t>(font.size));
  h = fnvWord(h, std::bit_cast<uint32_t>(font.weight));
  const uint32_t flags = (font.mono ? 1u : 0u) | (font.italic ? 2u : 0u) | (middle ? 4u : 0u) |
                         (static_cast<uint32_t>(font.face) << 3);
  return fnvWord(h, flags);
}

// ---- grapheme steps ----

int64_t clusterFloor(std::string_view text, int64_t n) {
  const auto len = static_cast<int64_t>(text.size());
  // Both ends of the text count as boundaries without asking grapheme::Boundary. With "e", U+0301
  // and "x", n = 2 lies inside the accent: it first moves to 1, the accent's start, and then to 0,
  // because no cluster starts at the accent.
  n = codePointStart(text, std::clamp<int64_t>(n, 0, len));
  while (n > 0 && n < len && !grapheme::Boundary(text, n)) n -= runeBeforeLen(text, n);
  return n;
}

int64_t clusterCeil(std::string_view text, int64_t n) {
  const auto len = static_cast<int64_t>(text.size());
  // Going to the code point's start first lets the loop decode whole code points. With "e", U+0301
  // and "x", n = 1 is no boundary, so the two bytes of the accent are added and the result is 3.
  n = codePointStart(text, std::clamp<int64_t>(n, 0, len));
  while (n < len && !grapheme::Boundary(text, n)) n += runeLen(text, n);
  return n;
}

// Takes one code point before it looks for a boundary, so a position inside the text moves on even
// when it is a boundary already. At or past the end the result is the text's length.
int64_t nextCluster(std::string_view text, int64_t i) {
  const auto len = static_cast<int64_t>(text.size());
  if (i >= len) return len;
  i = std::max<int64_t>(i, 0);
  i += runeLen(text, i);
  while (i < len && !grapheme::Boundary(text, i)) i += runeLen(text, i);
  return i;
}

// The mirror of nextCluster: at least one code point back, and 0 once there is nothing before i.
// The shrinking loops of ellipsize and ellipsizeMiddle count on this to come to an end.
int64_t prevCluster(std::string_view text, int64_t i) {
  i = std::min<int64_t>(i, static_cast<int64_t>(text.size()));
  if (i <= 0) return 0;
  i -= runeBeforeLen(text, i);
  while (i > 0 && !grapheme::Boundary(text, i)) i -= runeBeforeLen(text, i);
  return i;
}

// ---- breaking ----

// The characters that may not start a line, besides U+30FB..U+30FE and
// U+31F0..U+31FF: closing punctuation, small kana, iteration marks and their
// fullwidth forms. Sorted.
constexpr int32_t kNoLineStart[] = {
    '!',    '%',    ')',    ',',    ':',    ';',    '?',    ']',    '}',    0x2010, 0x2013, 0x2019,
    0x201D, 0x2025, 0x2026, 0x3001, 0x3002, 0x3005, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015,
    0x3017, 0x3019, 0x301B, 0x301C, 0x301F, 0x303B, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063,
    0x3083, 0x3085, 0x3087, 0x308E, 0x3095, 0x3096, 0x309D, 0x309E, 0x30A0, 0x30A1, 0x30A3, 0x30A5,
    0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6, 0xFF01, 0xFF05, 0xFF09,
    0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF5E, 0xFF65, 0xFF70,
};
// noLineStart searches the table by bisection, which needs ascending order; a character added in
// the wrong place stops the build here.
static_assert(std::is_sorted(std::begin(kNoLineStart), std::end(kNoLineStart)));

// The two ranges are tested first and the rest is looked up. The -1 of an invalid byte is in
// neither, so such a byte may start a line.
bool noLineStart(int32_t r) {
  if ((r >= 0x30FB && r <= 0x30FE) || (r >= 0x31F0 && r <= 0x31FF)) return true;
  return std::binary_search(std::begin(kNoLineStart), std::end(kNoLineStart), r);
}

// Decides from three neighbouring code points whether a break may fall between previous and
// current. Only the punctuation in the switch can end a line this way; the tests after it then
// rule out single cases.
bool breaksInToken(int32_t before, int32_t previous, int32_t current) {
  switch (previous) {
    case '&':
    case '-':
    case '.':
    case '/':
    case '=':
    case '?':
    case '\\':
    case '_':
      break;
    default:
      return false;
  }
  // The punctuation must have something of the token before it, so "/usr" isn't split after its
  // leading slash. An invalid byte before it, also -1, forbids the break too.
  if (before < 0 || before == ' ') return false;
  // Keeps the two hyphens of an option such as "--name" together with its name.
  if (previous == '-' && before == '-') return false;
  // A run of the same character stays whole: in "a//b" there is no break between the slashes, but
  // there is one after the second. A space is left for the next line never to begin with.
  if (current == ' ' || current == previous) return false;
  if (noLineStart(current)) return false;
  // Keeps decimals and version numbers such as "1.5" in one piece.
  if (previous == '.' && current >= '0' && current <= '9') return false;
  return true;
}

// Finds the fit by galloping and then bisecting, so a long paragraph is measured only in short
// prefixes near the width. The returned count ends on a code point but perhaps inside a cluster,
// which breakPoint corrects.
std::pair<int64_t, bool> fitPrefix(lineMeasure& measure, std::string_view line,
                                   const lineFont& font, float width) {
  const auto len = static_cast<int64_t>(line.size());
  auto fits = [&](int64_t n) {
    return measure.widthIn(trimRightSpaces(line.substr(0, static_cast<size_t>(n))), font) <= width;
  };
  int64_t lo = 0, hi = 0;
  // Probes grow from the last fit: 64 bytes, then 192, then 448, each cut back to a code point.
  // The first prefix that is too wide becomes the upper bound, and reaching len with a fit means
  // that the whole line fits.
  for (int64_t step = 64;; step *= 2) {
    hi = lo + step >= len ? len : codePointStart(line, lo + step);
    if (!fits(hi)) break;
    if (hi == len) return {len, true};
    lo = hi;
  }
  // Throughout, hi has been measured as too wide, while lo has been measured as fitting or is 0.
  // The loop ends when no code point boundary is left between them.
  for (;;) {
    int64_t mid = codePointStart(line, (lo + hi) / 2);
    // Moving the middle back to a code point's start can land on lo, which would repeat forever.
    // The next code point is tried instead: with three-byte characters, lo = 3 and hi = 6, the
    // middle 4 falls back to 3, the next start is 6, and the search ends.
    if (mid <= lo) {
      mid = lo + runeLen(line, lo);
      if (mid >= hi) break;
    }
    if (fits(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return {lo, false};
}

// Keeps the last acceptable opportunity up to the fitting cluster boundary, in falling order of
// preference: ordinary breaks, then Hangul or token breaks, then the boundary itself. For
// "/usr/local/share/fonts" with 13 bytes fitting, the result is 11, just after "local/".
int64_t breakPoint(std::string_view line, int64_t fit) {
  const auto len = static_cast<int64_t>(line.size());
  const int64_t a = clusterFloor(line, fit);
  int64_t ordinary = -1, remembered = -1;
  linebreak::Scanner scanner;
  scanner.Init(line);
  for (linebreak::Opportunity o = scanner.Next(); o.found && o.offset <= a && o.offset < len;
       o = scanner.Next()) {
    const std::string_view before = trimRightSpaces(line.substr(0, static_cast<size_t>(o.offset)));
    // A break that leaves only spaces or hyphens before it is passed over; otherwise the line
    // could come out blank, or "--verbose" could be split after its hyphens.
    if (before.empty() || onlyHyphens(before)) continue;
    if (o.mandatory) return o.offset;
    // A break between two Hangul syllables is only remembered, so that a break at a space wins
    // even when it lies further left.
    if (hangul(support::unicode::DecodeBefore(line, static_cast<size_t>(o.offset)).rune) &&
        hangul(runeAt(line, o.offset))) {
      remembered = o.offset;
    } else {
      ordinary = o.offset;
    }
  }
  if (ordinary > 0) return ordinary;
  // Inside tokens: after punctuation that joins the parts of a path or URL.
  int32_t before = -1, previous = -1;
  bool seen = false;  // a non-space code point lies before i
  for (int64_t i = 0; i <= a && i < len;) {
    const auto r = support::unicode::DecodeAt(line, static_cast<size_t>(i));
    // The boundary test keeps a combining mark that follows the punctuation with it. The maximum
    // lets the later of a token break and a Hangul break win.
    if (seen && breaksInToken(before, previous, r.rune) && grapheme::Boundary(line, i))
      remembered = std::max(remembered, i);
    if (r.rune != ' ') seen = true;
    before = previous;
    previous = r.rune;
    i += r.len;
  }
  if (remembered > 0) return remembered;
  if (a > 0) return a;
  // Not even one cluster fits. Taking the first one anyway makes the line too wide, but callers
  // that loop over the rest always advance.
  return nextCluster(line, 0);
}

// ---- cutting ----

const std::string& ellipsize(lineMeasure& measure, std::string_view text, const lineFont& font,
                             float width, std::string& out) {
  const float e = measure.widthIn(kEllipsis, font);
  const auto len = static_cast<int64_t>(text.size());
  int64_t lo = 0, hi = len;
  while (lo < hi) {
    // The middle is rounded up so that it lies above lo, and then moved back to a cluster
    // boundary. If that brings it down to lo, the next cluster is tried, and the search ends if
    // that one lies past hi.
    int64_t probe = clusterFloor(text, (lo + hi + 1) / 2);
    if (probe <= lo) {
      probe = nextCluster(text, lo);
      if (probe > hi) break;
    }
    if (measure.widthIn(trimRightSpaces(text.substr(0, static_cast<size_t>(probe))), font) <=
        width - e) {
      lo = probe;
    } else {
      hi = probe - 1;
    }
  }
  // The bisection added two separately measured widths, and the joined string may measure
  // differently. So the real result is measured, and clusters are dropped from the end until it
  // fits.
  for (int64_t p = lo; p > 0; p = prevCluster(text, p)) {
    out.assign(trimRightSpaces(text.substr(0, static_cast<size_t>(p))));
    out.append(kEllipsis);
    if (measure.widthIn(out, font) <= width) return out;
  }
  // Reached when no cluster fits beside the ellipsis, which is then returned alone even if it is
  // wider than the width.
  out.assign(kEllipsis);
  return out;
}

const std::string& ellipsizeMiddle(lineMeasure& measure, std::string_view text,
                                   const lineFont& font, float width, std::string& out) {
  if (width - measure.widthIn(kEllipsis, font) <= 0) {
    out.assign(kEllipsis);
    return out;
  }
  const auto len = static_cast<int64_t>(text.size());
  auto build = [&](std::string_view head, std::string_view tail) -> const std::string& {
    out.assign(head);
    out.append(kEllipsis);
    out.append(tail);
    return out;
  };
  int64_t head = 0, tail = len;
  // Bisects on the number of bytes kept, at most len - 1 so that something is cut. With len = 10
  // the first round has mid = 4 and quarter = 2: the head is the first 2 bytes and the tail starts
  // at 10 + 2 - 4 = 8, before both are moved to cluster boundaries.
  int64_t lo = 0, hi = len - 1;
  while (lo <= hi) {
    const int64_t mid = (lo + hi) / 2, quarter = (lo + hi) / 4;
    int64_t h = clusterFloor(text, quarter);
    int64_t t = clusterCeil(text, len + quarter - mid);
    if (h > t) std::swap(h, t);
    if (measure.widthIn(
            build(text.substr(0, static_cast<size_t>(h)), text.substr(static_cast<size_t>(t))),
            font) <= width) {
      head = h;
      tail = t;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  // Trimming the spaces beside the ellipsis changes the string, so it is measured again. While it
  // is too wide, clusters go from the head first, then from the tail, until only the ellipsis is
  // left.
  for (;;) {
    build(trimRightSpaces(text.substr(0, static_cast<size_t>(head))),
          trimLeftSpaces(text.substr(static_cast<size_t>(tail))));
    if (measure.widthIn(out, font) <= width) return out;
    if (head > 0) {
      head = prevCluster(text, head);
    } else if (tail < len) {
      tail = nextCluster(text, tail);
    } else {
      out.assign(kEllipsis);
      return out;
    }
  }
}

// Unlike wrapLines, this keeps spaces inside the row's range and reports a final empty row after a
// closing line feed: "a\n" gives {0, 1, 2} and then {2, 2, -1}.
WrappedRow wrapRow(lineMeasure& measure, std::string_view text, int64_t start, float size,
                   float weight, float width) {
  const auto len = static_cast<int64_t>(text.size());
  start = std::clamp<int64_t>(start, 0, len);
  const size_t lf = text.find('\n', static_cast<size_t>(start));
  const int64_t paragraphEnd = lf == std::string_view::npos ? len : static_cast<int64_t>(lf);
  int64_t rowEnd = paragraphEnd;
  // The test against start keeps a carriage return that lies before the requested start out of
  // this row.
  if (lf != std::string_view::npos && rowEnd > start && text[rowEnd - 1] == '\r') --rowEnd;
  if (width > 0) {
    const std::string_view row =
        text.substr(static_cast<size_t>(start), static_cast<size_t>(rowEnd - start));
    const lineFont font{.size = size, .weight = weight};
    const auto [fit, all] = fitPrefix(measure, row, font, width);
    if (!all) {
      // Spaces after the break go to this row, so the next one starts with text. If they run up to
      // the row's end, nothing is left to wrap and the row ends with its paragraph below.
      int64_t p = start + breakPoint(row, fit);
      while (p < rowEnd && text[p] == ' ') ++p;
      if (p < rowEnd) return {start, p, p};
    }
  }
  return {start, rowEnd, lf == std::string_view::npos ? -1 : paragraphEnd + 1};
}

// ---- the canvas ----

void Canvas::wrapLines(gfx::wrapSink& sink, std::string_view text, const gfx::lineFont& font,
                       float width, int64_t maxLines, gfx::EllipsisCache* cache) {
  // Cleared before the early return, so a wrap with no lines or no width doesn't keep the answer
  // of the previous one.
  if (cache) cache->truncated = false;
  // Written as a negation so that a NaN width is refused too.
  if (maxLines < 1 || !(width > 0)) return;
  canvasMeasure measure(*this);
  int64_t count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t lf = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    pos = lf == std::string_view::npos ? text.size() : lf + 1;
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line feed at the very end leaves no bytes after it, so it neither adds an empty line nor
    // counts as more text.
    const bool more = pos < text.size();
    for (;;) {
      line = trimRightSpaces(line);
      const auto [fit, all] = fitPrefix(measure, line, font, width);
      ++count;
      const bool last = count >= maxLines;
      // A last line that fits is still cut when another paragraph follows, so the ellipsis shows
      // that text is left out: "first\nsecond" in one line becomes "first…".
      if (all && !(last && more)) {
        sink.row(line);
        break;
      }
      if (last) {
        if (cache) cache->truncated = true;
        sink.cut(ellipsizeCached(line, font, cache, width));
        return;
      }
      const auto b = static_cast<size_t>(breakPoint(line, fit));
      sink.row(trimRightSpaces(line.substr(0, b)));
      // Only spaces at a break are dropped here; those that open a paragraph stay on its first
      // line.
      line = trimLeftSpaces(line.substr(b));
      // Nothing is left when a single cluster wider than the width was the whole line.
      if (line.empty()) break;
    }
  }
}

namespace {

// Lines as copies.
class stringSink final : public wrapSink {
 public:
  explicit stringSink(std::vector<std::string>& lines) : lines_(lines) {}
  void row(std::string_view line) override { lines_.emplace_back(line); }
  void cut(std::string_view line) override { lines_.emplace_back(line); }

 private:
  std::vector<std::string>& lines_;
};

// Lines as byte ranges of the text they view.
class rowSink final : public wrapSink {
 public:
  rowSink(std::vector<TextRow>& rows, std::string_view text) : rows_(rows), text_(text) {}
  void row(std::string_view line) override {
    // Valid only because wrapLines passes views into text_ itself; a copied line would give a
    // meaningless difference.
    const int64_t start = line.data() - text_.data();
    rows_.push_back({start, start + static_cast<int64_t>(line.size())});
  }
  // The cut line ends in an ellipsis that isn't part of the text, so no byte range can describe
  // it. Callers find its text in the EllipsisCache they passed.
  void cut(std::string_view) override { rows_.push_back({-1, -1}); }

 private:
  std::vector<TextRow>& rows_;
  std::string_view text_;
};

}  // namespace

std::vector<std::string> Canvas::WrapLines(std::string_view text, float size, float weight,
                                           float width, int64_t maxLines) {
  return WrapLinesCached(text, size, weight, width, maxLines, nullptr);
}

std::vector<std::string> Canvas::WrapLinesCached(std::string_view text, float size, float weight,
                                                 float width, int64_t maxLines,
                                                 gfx::EllipsisCache* cache) {
  std::vector<std::string> lines;
  stringSink sink(lines);
  wrapLines(sink, text, {.size = size, .weight = weight}, width, maxLines, cache);
  return lines;
}

// Appends without clearing, so callers can collect several texts in one buffer or clear it and
// reuse its storage.
std::vector<std::string>& Canvas::WrapLinesStyle(std::vector<std::string>& buffer,
                                                 std::string_view text, int64_t maxLines,
                                                 gfx::EllipsisCache* cache, float width,
                                                 const TextStyle& style) {
  stringSink sink(buffer);
  wrapLines(sink, text, lineFontOf(style), width, maxLines, cache);
  return buffer;
}

std::vector<TextRow>& Canvas::WrapRowsStyle(std::vector<TextRow>& rows, std::string_view text,
                                            int64_t maxLines, gfx::EllipsisCache* cache,
                                            float width, const TextStyle& style) {
  rowSink sink(rows, text);
  wrapLines(sink, text, lineFontOf(style), width, maxLines, cache);
  return rows;
}

gfx::WrappedRow Canvas::WrapRow(std::string_view text, int64_t start, float size, float width) {
  canvasMeasure measure(*this);
  return wrapRow(measure, text, start, size, 0, width);
}

gfx::WrappedRow Canvas::WrapRowEstimate(std::string_view text, int64_t start, float size,
                                        float width) {
  referenceMeasure measure;
  return wrapRow(measure, text, start, size, 0, width);
}

// The returned view points into the canvas: into the scratch string for long texts, otherwise into
// a cache slot. It lasts until that storage is written by a later cut.
std::string_view Canvas::cutLine(std::string_view text, const gfx::lineFont& font, bool middle,
                                 float width) {
  canvasMeasure measure(*this);
  auto cut = [&](std::string& out) -> const std::string& {
    return middle ? ellipsizeMiddle(measure, text, font, width, out)
                  : ellipsize(measure, text, font, width, out);
  };
  if (text.size() > kFitMaxText) return cut(cutScratch_);
  // The slots are allocated at the first cut that uses them.
  if (!fits_) fits_ = std::make_unique<std::array<gfx::fitEntry, kFitSlots>>();
  // Each hash has exactly one slot, so two cuts that collide replace one another. That is why the
  // full key is compared below and not just the hash.
  gfx::fitEntry& e = (*fits_)[fitHash(text, font, middle, width) % kFitSlots];
  const uint32_t generation = FontGeneration();
  // Both kinds of cut contain an ellipsis, so an empty result can only mean an unused slot. The
  // generation turns away widths measured before the fonts changed.
  if (!e.result.empty() && e.font == font && e.width == width && e.middle == middle &&
      e.generation == generation && e.line == text)
    return e.result;
  e.line.assign(text);
  cut(e.result);  // into the slot's storage
  e.font = font;
  e.width = width;
  e.middle = middle;
  e.generation = generation;
  return e.result;
}

// A hit needs the same text, font, width and font generation; otherwise the single entry is
// overwritten. The truncated flag isn't touched here, because wrapLines sets it whether or not the
// cut was found.
std::string_view Canvas::ellipsizeCached(std::string_view text, const gfx::lineFont& font,
                                         gfx::EllipsisCache* cache, float width) {
  if (!cache) return cutLine(text, font, false, width);
  const uint32_t generation = FontGeneration();
  if (cache->filled && cache->font == font && cache->width == width && cache->line == text &&
      cache->generation == generation)
    return cache->result;
  cache->line.assign(text);
  cache->font = font;
  cache->width = width;
  cache->generation = generation;
  canvasMeasure measure(*this);
  ellipsize(measure, text, font, width, cache->result);
  cache->filled = true;
  return cache->result;
}

// Text that fits comes back as the caller's own view; a cut one views the canvas's storage and
// follows the lifetime of cutLine's result.
std::string_view Canvas::FitLine(std::string_view text, float size, float weight, float width) {
  if (!(width > 0)) return {};
  if (TextWidthWeight(text, size, weight) <= width) return text;
  return cutLine(text, {.size = size, .weight = weight}, false, width);
}

std::string_view Canvas::FitLineMiddle(std::string_view text, float size, float weight,
                                       float width) {
  if (!(width > 0)) return {};
  if (TextWidthWeight(text, size, weight) <= width) return text;
  return cutLine(text, {.size = size, .weight = weight}, true, width);
}

void Canvas::LabelEllipsis(std::string_view text, const TextStyle& style, Rect bounds, ID target) {
  const std::string_view fitted = FitLine(text, style.Size, style.Weight, bounds.Width);
  // An empty fit means there was no width to draw in, so it brings no hint even though it differs
  // from the text.
  const bool cut = !fitted.empty() && fitted != text;
  LabelAligned(fitted, style, gfx::Alignment::kStart, bounds);
  if (cut) HoverHint(gfx::Scope{}, text, bounds, target);
}

void Canvas::LabelOrEllipsis(std::string_view text, const TextStyle& style, Rect bounds,
                             ID target) {
  // The text is cut, with the full text as a hint, only while a hint owner is set; otherwise it is
  // passed on uncut.
  if (!hoverHintOwner_.IsZero()) {
    LabelEllipsis(text, style, bounds, target);
    return;
  }
  LabelAligned(text, style, gfx::Alignment::kStart, bounds);
}

}  // namespace nodra::gfx

#include "nodra/internal/platform/windows/textengine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <optional>

#include "nodra/internal/platform/windows/rasterizer.h"
#include "nodra/internal/textmetrics/textmetrics.h"
#include "support/unicode/decode.h"
#include "support/utf.h"

namespace nodra::windows {
namespace {

// The side of the square each line is laid out in, wide enough that ordinary lines do not wrap.
// OffsetAtStyle also uses it as the limit for x.
constexpr float kLayoutBox = 1048576;
constexpr int64_t kCacheLines = 512;


// The result is greater than i even at the end of the text or on a decode that reports no length,
// so loops stepping with it cannot stall.
int nextRuneStart(std::string_view text, int i) {
  if (static_cast<size_t>(i) >= text.size()) return i + 1;
  const unsigned char b = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
  if (b < 0x80) return i + 1;
  return i + std::max(1, support::unicode::DecodeAt(text, static_cast<size_t>(i)).len);
}

// Whether the layouts of this process answer their hit tests themselves;
// cleared for good by the first E_NOTIMPL.
std::atomic<bool> standInActive{false};

// The caches' release callback. It takes ownership, so the line is closed first and then destroyed
// on return.
void releaseLine(std::unique_ptr<shapedLine> line) {
  if (line) line->close();
}

}  // namespace

// Lays five arrays of n + 1 four-byte entries in one block; entry n stands for the end of the
// line. With n = 3, m is 4 and the block is 80 bytes: cluster at 0, next at 16, caret at 32,
// boxLeft at 48 and boxWidth at 64. The block starts uninitialized, and ensureTables writes next,
// boxLeft and boxWidth only at cluster starts and at n, so do not read those three at an offset
// inside a cluster.
lineTables::lineTables(int n) {
  const size_t m = static_cast<size_t>(n) + 1;
  // A byte array: its storage holds the integers and floats implicitly.
  storage_.reset(new std::byte[5 * m * 4]);
  cluster = reinterpret_cast<int32_t*>(storage_.get());
  next = cluster + m;
  caret = reinterpret_cast<float*>(storage_.get() + 2 * m * 4);
  boxLeft = caret + m;
  boxWidth = boxLeft + m;
}

textEngine::textEngine() = default;
// The cached lines go first, while services_ and the other members still exist.
textEngine::~textEngine() {
  cache_.reset();
  italicCache_.reset();
}

// Must succeed before any line is requested, since lineStyle uses cache_ without a null check.
// Font fallback is optional: without IDWriteFactory2, or if the call fails, fallback_ stays null
// and initialization still succeeds.
support::Status textEngine::initialize() {
  RETURN_IF_ERROR(services_.initializeWrite());
  cache_ = std::make_unique<lineCache>(kCacheLines, releaseLine);
  if (auto factory2 = services_.write.As<IDWriteFactory2>()) {
    if (factory2->GetSystemFontFallback(fallback_.Put()) < 0) fallback_.Reset();
  }
  return support::Ok();
}

// ---- shaping ----

support::Result<std::unique_ptr<shapedLine>> textEngine::shapeStyle(std::string_view text,
                                                                    bool italic, float size,
                                                                    float weight) {
  // The layout counts positions in UTF-16 units, while callers use UTF-8 bytes; ensureTables
  // builds the maps between the two.
  const std::u16string units = support::Utf8ToUtf16(text);
  if (units.empty()) return support::Err("windows: empty line");
  ASSIGN_OR_RETURN(
      ComPtr<IDWriteTextFormat> format,
      services_.formatInterface(family_.empty() ? "Segoe UI" : family_, italic, size, weight));
  setFontFallback(format.Get(), fallback_.Get());
  auto line = std::make_unique<shapedLine>();
  HRESULT hr = services_.write->CreateTextLayout(reinterpret_cast<const WCHAR*>(units.data()),
                                                 static_cast<UINT32>(units.size()), format.Get(),
                                                 kLayoutBox, kLayoutBox, line->layout.Put());
  if (hr < 0) return support::Err(support::Wrap(hresultError(hr), "windows: lay out text"));
  IDWriteTextLayout* layout = line->layout.Get();
  // In right-to-left reading the trailing edge is the left one, so the line stays at the left of
  // the huge box. At the right edge, near x = 1048576, floats are too coarse for exact carets.
  if (textmetrics::RightToLeft(text)) {
    (void)layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_TRAILING);
    (void)layout->SetReadingDirection(DWRITE_READING_DIRECTION_RIGHT_TO_LEFT);
  }
  line->length = static_cast<int>(text.size());
  DWRITE_TEXT_METRICS metrics{};
  RETURN_IF_ERROR(hresult(layout->GetMetrics(&metrics)));
  // Line breaks in the text can still give several lines, so the count is checked before the
  // metrics buffer is sized from it.
  if (metrics.lineCount > kTextLineLimit) {
    return support::Err("windows: text measurement exceeds line limit");
  }
  // At least one entry, because lineMetrics_[0] is read below.
  lineMetrics_.resize(std::max<UINT32>(metrics.lineCount, 1));
  UINT32 count = 0;
  RETURN_IF_ERROR(hresult(layout->GetLineMetrics(
      lineMetrics_.data(), static_cast<UINT32>(lineMetrics_.size()), &count)));
  // Hit tests answer in layout box coordinates; the tables subtract this to make the line start at
  // 0.
  line->left = metrics.left;
  line->width = metrics.widthIncludingTrailingWhitespace;
  // Height and baseline are those of the first line, even if the layout has more.
  line->height = lineMetrics_[0].height;
  line->ascent = lineMetrics_[0].baseline;
  shapings_.fetch_add(1, std::memory_order_relaxed);
  return line;
}

// Call with mu_ held. The cache owns the returned line, so the pointer must not outlive the lock:
// forgetLocked can drop the line at any time after that.
support::Result<shapedLine*> textEngine::lineStyle(std::string_view text, bool italic, float size,
                                                   float weight) {
  if (!validFontSize(size)) return support::Err("windows: invalid font size");
  if (italic && !italicCache_) italicCache_ = std::make_unique<lineCache>(kCacheLines, releaseLine);
  lineCache& cache = italic ? *italicCache_ : *cache_;
  // Family, slant and the configured weights are not in the key. Slant picks the cache instead,
  // and a change to the others must go through forgetLocked or old shapes would still be found.
  const textcache::Key key{text, size, weight};
  if (const auto* hit = cache.Get(key)) return hit->get();
  ASSIGN_OR_RETURN(std::unique_ptr<shapedLine> line, shapeStyle(text, italic, size, weight));
  // Taken before the move, which leaves line empty.
  shapedLine* p = line.get();
  cache.Put(key, std::move(line));
  return p;
}

// Null for empty text and for any failure, whose error is dropped; callers answer with 0 or leave
// the result without entries. A non-null line has its tables set.
shapedLine* textEngine::tablesOfStyle(std::string_view text, bool italic, float size,
                                      float weight) {
  if (text.empty()) return nullptr;
  auto line = lineStyle(text, italic, size, weight);
  if (!line) return nullptr;
  if (!ensureTables(**line, text)) return nullptr;
  return *line;
}

// ---- hit tests ----

HRESULT textEngine::layStandIn(IDWriteTextLayout* layout, std::string_view text) {
  // Asks for the count first; with no buffer given, E_NOT_SUFFICIENT_BUFFER is the expected reply
  // and not a failure. ensureTables must have filled byteOfUnit_ for this same text before this
  // runs, as the levels below are looked up through it.
  UINT32 count = 0;
  HRESULT hr = layout->GetClusterMetrics(nullptr, 0, &count);
  if (hr < 0 && hr != E_NOT_SUFFICIENT_BUFFER) return hr;
  clusterMetrics_.resize(count);
  if (count > 0) {
    hr = layout->GetClusterMetrics(clusterMetrics_.data(), count, &count);
    if (hr < 0) return hr;
  }
  DWRITE_TEXT_METRICS metrics{};
  if ((hr = layout->GetMetrics(&metrics)) < 0) return hr;
  lineMetrics_.resize(std::max<UINT32>(metrics.lineCount, 1));
  UINT32 lines = 0;
  hr =
      layout->GetLineMetrics(lineMetrics_.data(), static_cast<UINT32>(lineMetrics_.size()), &lines);
  if (hr < 0) return hr;

  // The paragraph direction follows the layout's, so the levels agree with the way shapeStyle set
  // it up.
  const bool rtl = layout->GetReadingDirection() == DWRITE_READING_DIRECTION_RIGHT_TO_LEFT;
  const bidi::Paragraph paragraph =
      resolver_.Resolve(text, rtl ? bidi::Direction::kRightToLeft : bidi::Direction::kLeftToRight);
  standInClusters_.resize(count);
  standInLevels_.resize(count);
  uint32_t unit = 0;
  // Cluster lengths are in UTF-16 units, so their running sum is the next cluster's start. Units
  // inside a surrogate pair hold -1 in byteOfUnit_, and the walk back finds the rune's start. For
  // "a" and a four-byte emoji the map begins 0, 1, -1, 5, so unit 2 steps back to unit 1, byte 1.
  // A rune index past the end takes the paragraph's level.
  for (UINT32 i = 0; i < count; ++i) {
    const DWRITE_CLUSTER_METRICS& c = clusterMetrics_[i];
    standInClusters_[i] = {c.length, c.width, c.isRightToLeft != 0};
    // The level of the cluster's first rune.
    size_t u = std::min<size_t>(unit, byteOfUnit_.size() - 1);
    while (u > 0 && byteOfUnit_[u] < 0) --u;
    const int rune = paragraph.RuneIndex(std::max(byteOfUnit_[u], 0));
    standInLevels_[i] = rune < paragraph.Len() ? paragraph.LevelAt(rune) : paragraph.Level;
    unit += c.length;
  }
  standInLines_.resize(lineMetrics_.size());
  for (size_t i = 0; i < lineMetrics_.size(); ++i) {
    standInLines_[i] = {lineMetrics_[i].length, lineMetrics_[i].trailingWhitespaceLength,
                        lineMetrics_[i].height};
  }
  platform::HitAlign align = platform::HitAlign::kLeading;
  switch (layout->GetTextAlignment()) {
    case DWRITE_TEXT_ALIGNMENT_TRAILING:
      align = platform::HitAlign::kTrailing;
      break;
    case DWRITE_TEXT_ALIGNMENT_CENTER:
      align = platform::HitAlign::kCenter;
      break;
    default:
      break;
  }
  standIn_.Lay(standInClusters_, standInLevels_, standInLines_, layout->GetMaxWidth(), align, rtl);
  // Set only after success, so a failed attempt is laid again on the next call.
  standInLayout_ = layout;
  return S_OK;
}

// Layouts are told apart by address alone. A freed layout's address can be reused, which is why
// ensureTables clears standInLayout_ on entry and when it finishes.
HRESULT textEngine::standInFor(IDWriteTextLayout* layout, std::string_view text) {
  return standInLayout_ == layout ? S_OK : layStandIn(layout, text);
}

namespace {

// Whether a layout's own hit test answered; the first E_NOTIMPL switches the
// process to the stand-in for good.
bool answered(HRESULT hr) {
  if (hr != E_NOTIMPL) return true;
  standInActive.store(true, std::memory_order_relaxed);
  return false;
}

DWRITE_HIT_TEST_METRICS metricsOf(const platform::HitBox& b) {
  return {b.Position, b.Length, b.Left, b.Top, b.Width, b.Height, b.BidiLevel, TRUE, FALSE};
}

}  // namespace

// Gives x in layout box coordinates and leaves the cluster's metrics in hit_, which ensureTables
// reads right after the call. The call that meets the first E_NOTIMPL falls through, so it still
// gets an answer.
HRESULT textEngine::hitPosition(IDWriteTextLayout* layout, std::string_view text, uint32_t position,
                                bool trailing, float& x) {
  if (!standInActive.load(std::memory_order_relaxed)) {
    FLOAT px = 0, py = 0;
    const HRESULT hr = layout->HitTestTextPosition(position, trailing, &px, &py, &hit_);
    x = px;
    if (answered(hr)) return hr;
  }
  if (const HRESULT hr = standInFor(layout, text); hr < 0) return hr;
  platform::HitBox box;
  x = standIn_.Position(position, trailing, box);
  hit_ = metricsOf(box);
  return S_OK;
}

// Writes at most four boxes to ranges_, while count may be larger. With count = 6 the first four
// are filled and E_NOT_SUFFICIENT_BUFFER is returned, so callers must look at count as well as the
// result.
HRESULT textEngine::hitRange(IDWriteTextLayout* layout, std::string_view text, uint32_t position,
                             uint32_t length, uint32_t& count) {
  if (!standInActive.load(std::memory_order_relaxed)) {
    UINT32 actual = 0;
    const HRESULT hr = layout->HitTestTextRange(position, length, 0, 0, ranges_, 4, &actual);
    count = actual;
    if (answered(hr)) return hr;
  }
  count = 0;
  if (const HRESULT hr = standInFor(layout, text); hr < 0) return hr;
  standInBoxes_.resize(4);
  count = standIn_.Range(position, length, standInBoxes_);
  for (uint32_t i = 0; i < std::min<uint32_t>(count, 4); ++i)
    ranges_[i] = metricsOf(standInBoxes_[i]);
  return count > 4 ? E_NOT_SUFFICIENT_BUFFER : S_OK;
}

// Text must be the text the line was shaped from, because line.length is its byte length. The
// tables are attached only at the end, so a failure leaves the line without any and the next query
// tries again. The scratch vectors are shared by all lines, so mu_ must be held.
support::Status textEngine::ensureTables(shapedLine& line, std::string_view text) {
  if (line.tables) return support::Ok();
  IDWriteTextLayout* layout = line.layout.Get();
  standInLayout_ = nullptr;  // laid again for this layout when needed
  const int n = line.length;
  auto t = std::make_unique<lineTables>(n);
  t->bidi = bidi::NeedsBidi(text);

  // Offset maps, both ways.
  unitOfByte_.assign(static_cast<size_t>(n) + 1, 0);
  // A text never has more UTF-16 units than UTF-8 bytes, so n + 1 entries are enough. The value -1
  // marks units at which no rune starts.
  byteOfUnit_.assign(static_cast<size_t>(n) + 1, -1);
  int32_t units = 0;
  for (int i = 0; i < n;) {
    const auto r = support::unicode::DecodeAt(text, static_cast<size_t>(i));
    // A two-byte letter followed by a four-byte emoji puts bytes 0, 2 and 6 at units 0, 1 and 3.
    // Bytes inside a rune keep 0 and are not meant to be looked up.
    unitOfByte_[static_cast<size_t>(i)] = units;
    byteOfUnit_[static_cast<size_t>(units)] = i;
    units += r.rune >= 0x10000 ? 2 : 1;
    i += r.len;
  }
  unitOfByte_[static_cast<size_t>(n)] = units;
  byteOfUnit_[static_cast<size_t>(units)] = n;
  const uint32_t total = static_cast<uint32_t>(units);

  // Clusters and carets.
  for (int s = 0; s < n;) {
    const uint32_t p = static_cast<uint32_t>(unitOfByte_[static_cast<size_t>(s)]);
    float x = 0;
    if (const HRESULT hr = hitPosition(layout, text, p, false, x); hr < 0) {
      standInLayout_ = nullptr;
      return support::Err(support::Wrap(hresultError(hr), "windows: hit test"));
    }
    int end = nextRuneStart(text, s);
    // The layout's cluster is used only if it starts at this unit, is not empty and stays within
    // the text; otherwise the cluster is one rune. The test b > s also rejects -1, an end inside a
    // surrogate pair. For "e" with a combining accent (three bytes, two units) a hit length of 2
    // gives end = 3, so cluster becomes 0, 0, 0, 3.
    if (hit_.textPosition == p && hit_.length > 0 && p + hit_.length <= total) {
      const int32_t b = byteOfUnit_[p + hit_.length];
      if (b > s) end = b;
    }
    end = std::min(end, n);
    for (int i = s; i < end; ++i) t->cluster[i] = s;
    t->next[s] = end;
    t->caret[s] = x - line.left;
    s = end;
  }
  t->cluster[n] = n;
  t->next[n] = n;
  t->caret[n] = 0;
  t->boxLeft[n] = t->boxWidth[n] = 0;
  if (n > 0) {
    // The end caret is the trailing edge of the last cluster in text order, not the line's width:
    // in right-to-left text it lies at the left.
    const uint32_t p = static_cast<uint32_t>(unitOfByte_[static_cast<size_t>(t->cluster[n - 1])]);
    float x = 0;
    if (const HRESULT hr = hitPosition(layout, text, p, true, x); hr < 0) {
      standInLayout_ = nullptr;
      return support::Err(support::Wrap(hresultError(hr), "windows: hit test"));
    }
    t->caret[n] = x - line.left;
  }

  // Selection boxes; every offset inside a cluster takes the cluster's caret.
  t->ascending = true;
  for (int s = 0; s < n; s = t->next[s]) {
    const int e = t->next[s];
    std::fill(t->caret + s + 1, t->caret + e, t->caret[s]);
    // Stays true only while carets never move left in text order. OffsetAtStyle needs that for its
    // binary search, and SelectionStyle for its single span.
    t->ascending = t->ascending && t->caret[s] <= t->caret[e];
    // Without bidi a cluster's box is the gap between its caret and the next, which saves a hit
    // test per cluster.
    if (!t->bidi) {
      t->boxLeft[s] = t->caret[s];
      t->boxWidth[s] = t->caret[e] - t->caret[s];
      continue;
    }
    const uint32_t ps = static_cast<uint32_t>(unitOfByte_[static_cast<size_t>(s)]);
    const uint32_t pe = static_cast<uint32_t>(unitOfByte_[static_cast<size_t>(e)]);
    uint32_t count = 0;
    const HRESULT hr = hitRange(layout, text, ps, pe - ps, count);
    // A failure that still reports boxes is the case of more than four, and the ones received are
    // used.
    if (hr < 0 && count == 0) {
      standInLayout_ = nullptr;
      return support::Err(support::Wrap(hresultError(hr), "windows: hit test range"));
    }
    const uint32_t m = std::min<uint32_t>(count, 4);
    if (m == 0) {
      t->boxLeft[s] = t->caret[s];
      t->boxWidth[s] = 0;
      continue;
    }
    // One box covers all the pieces: 10 to 15 and 20 to 24 become left 10, width 14.
    float lo = ranges_[0].left, hi = ranges_[0].left + ranges_[0].width;
    for (uint32_t i = 1; i < m; ++i) {
      lo = std::min(lo, ranges_[i].left);
      hi = std::max(hi, ranges_[i].left + ranges_[i].width);
    }
    t->boxLeft[s] = lo - line.left;
    t->boxWidth[s] = hi - lo;
  }
  standInLayout_ = nullptr;
  line.tables = std::move(t);
  return support::Ok();
}

// ---- the contract ----

float textEngine::Width(std::string_view text, float size, float weight) {
  return WidthStyle(text, size, weight, false);
}
float textEngine::Caret(std::string_view text, float size, float weight, int64_t index) {
  return CaretStyle(text, size, weight, false, index);
}
int64_t textEngine::OffsetAt(std::string_view text, float size, float weight, float x) {
  return OffsetAtStyle(text, size, weight, false, x);
}
std::vector<gfx::TextSpan>& textEngine::Selection(std::vector<gfx::TextSpan>& spans,
                                                  std::string_view text, float size, float weight,
                                                  int64_t from, int64_t to) {
  return SelectionStyle(spans, text, size, weight, false, from, to);
}

// Needs only the shaped line, so no tables are built. A line that cannot be shaped measures 0,
// like empty text.
float textEngine::WidthStyle(std::string_view text, float size, float weight, bool italic) {
  if (text.empty()) return 0;
  std::scoped_lock lock(mu_);
  auto line = lineStyle(text, italic, size, weight);
  return line ? (*line)->width : 0;
}

// Index is a byte offset, clamped to the line: 99 on a five-byte line reads caret[5]. Inside a
// cluster the answer is the caret of its start.
float textEngine::CaretStyle(std::string_view text, float size, float weight, bool italic,
                             int64_t index) {
  std::scoped_lock lock(mu_);
  const shapedLine* line = tablesOfStyle(text, italic, size, weight);
  if (!line) return 0;
  const lineTables& t = *line->tables;
  return t.caret[std::clamp<int64_t>(index, 0, line->length)];
}

// Appends to spans and keeps what the caller already has there. Both ends snap back to their
// cluster's start and may come in either order. In a three-byte cluster at 0, a selection from 0
// to 2 therefore shrinks to a zero-width span at its caret.
std::vector<gfx::TextSpan>& textEngine::SelectionStyle(std::vector<gfx::TextSpan>& spans,
                                                       std::string_view text, float size,
                                                       float weight, bool italic, int64_t from,
                                                       int64_t to) {
  std::scoped_lock lock(mu_);
  const shapedLine* line = tablesOfStyle(text, italic, size, weight);
  if (!line) return spans;
  const lineTables& t = *line->tables;
  int a = t.cluster[std::clamp<int64_t>(from, 0, line->length)];
  int b = t.cluster[std::clamp<int64_t>(to, 0, line->length)];
  if (a > b) std::swap(a, b);
  if (a == b) {
    spans.push_back({t.caret[a], 0});
    return spans;
  }
  if (t.ascending && !t.bidi) {
    // The boxes are [caret[s], caret[next[s]]], side by side left to right.
    spans.push_back({t.caret[a], t.caret[b] - t.caret[a]});
    return spans;
  }
  // Sorting and merging start here, so the caller's earlier spans are neither moved nor joined.
  const size_t first = spans.size();
  for (int s = a; s < b; s = t.next[s]) spans.push_back({t.boxLeft[s], t.boxWidth[s]});
  // Sort the new spans by X (equal X keep their order), then merge spans
  // that touch or overlap.
  for (size_t i = first + 1; i < spans.size(); ++i) {
    const gfx::TextSpan v = spans[i];
    size_t j = i;
    while (j > first && spans[j - 1].X > v.X) {
      spans[j] = spans[j - 1];
      --j;
    }
    spans[j] = v;
  }
  // Merges in place, with out as the last finished span; the 0.01 absorbs rounding between
  // neighbours. Given as left and width, {0, 10}, {10, 5}, {20, 5} become {0, 15}, {20, 5}. Since
  // a < b, at least one span was added and out is valid.
  size_t out = first;
  for (size_t i = first + 1; i < spans.size(); ++i) {
    gfx::TextSpan& cur = spans[out];
    const gfx::TextSpan& s = spans[i];
    if (s.X <= cur.X + cur.Width + 0.01f) {
      cur.Width = std::max(cur.X + cur.Width, s.X + s.Width) - cur.X;
    } else {
      spans[++out] = s;
    }
  }
  spans.resize(out + 1);
  return spans;
}

// Returns a cluster start or the line's length, and 0 when the line has no tables.
int64_t textEngine::OffsetAtStyle(std::string_view text, float size, float weight, bool italic,
                                  float x) {
  std::scoped_lock lock(mu_);
  const shapedLine* line = tablesOfStyle(text, italic, size, weight);
  if (!line) return 0;
  const lineTables& t = *line->tables;
  const int n = line->length;
  const float* caret = t.caret;
  x = std::clamp(x, -kLayoutBox, kLayoutBox);  // an infinite x is still nearest an edge
  // The nearest stop; of equally near ones the first. An offset inside a
  // cluster repeats its start's caret, so it is never nearer than the start.
  if (!t.ascending) {
    int best = 0;
    float best_distance = std::abs(x - caret[0]);
    for (int i = 1; i <= n; ++i) {
      const float d = std::abs(x - caret[i]);
      if (d < best_distance) {
        best = i;
        best_distance = d;
      }
    }
    return best;
  }
  // The first offset whose caret is at or right of x (a cluster start), and
  // the first cluster start with the caret just left of it (before it only
  // empty clusters share that caret).
  const int right = static_cast<int>(std::lower_bound(caret, caret + n + 1, x) - caret);
  if (right == 0) return 0;
  const float below = caret[right - 1];
  int left = t.cluster[right - 1];
  while (left > 0 && caret[left - 1] == below) left = t.cluster[left - 1];
  // The test right > n must come first: x is then past the last caret, and caret[right] would be
  // outside the array.
  if (right > n || x - below <= caret[right] - x) return left;
  return right;
}

gfx::MonoCellMetrics textEngine::MonoCell(float size, gfx::MonoFace face) {
  std::scoped_lock lock(mu_);
  const std::string_view family = monoFamily(face);
  auto m = services_.measureMonoIn(family, "M", size, 0);
  // A failed measurement gives value-initialized metrics and no error.
  if (!m) return {};
  const boxStrokeWidths rules = services_.boxStrokes(family, size, 0);
  // The fourth value is the height left over after ascent and descent, held at 0 or more: 20 - 15
  // - 4 gives 1, and 18 - 15 - 4 gives 0.
  return {m->width,    m->ascent,  m->descent, std::max(0.0f, m->height - m->ascent - m->descent),
          rules.light, rules.heavy};
}

// Takes no lock; the acquire load pairs with the increment in forgetLocked. A changed value means
// that earlier measurements may no longer hold.
uint32_t textEngine::FontGeneration() { return generation_.load(std::memory_order_acquire); }

// Call with mu_ held, after changing the setting. Every line pointer from lineStyle is invalid
// afterwards. italicCache_ is null until the first italic line, hence the check.
void textEngine::forgetLocked() {
  if (cache_) cache_->Clear();
  if (italicCache_) italicCache_->Clear();
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

void textEngine::forget() {
  std::scoped_lock lock(mu_);
  forgetLocked();
}

// An empty name brings back the default family chosen in shapeStyle. The change and the clearing
// share one lock, so no query can cache a line of the old family in between.
void textEngine::SetFontFamily(std::string_view name) {
  std::scoped_lock lock(mu_);
  family_.assign(name);
  forgetLocked();
}

void textEngine::SetFontWeights(uint32_t main, uint32_t bold) {
  std::scoped_lock lock(mu_);
  services_.mainWeight = main;
  services_.boldWeight = bold;
  forgetLocked();
}

void textEngine::SetMonoWeights(uint32_t main, uint32_t bold) {
  std::scoped_lock lock(mu_);
  services_.monoMainWeight = main;
  services_.monoBoldWeight = bold;
  forgetLocked();
}

// A new file can change what an already used family resolves to, so the lines are dropped. On
// failure the caches and the generation stay as they were.
support::Status textEngine::RegisterFont(std::string_view path) {
  std::scoped_lock lock(mu_);
  RETURN_IF_ERROR(registerFontFile(services_.write.Get(), path), "windows: register font");
  forgetLocked();
  return support::Ok();
}

// Replaces the contents of carets with one entry per byte offset and one for the end, each moved
// to the nearest multiple of cell_width: with cells of 8, a caret at 15.6 becomes 16. The vector
// is left empty for a width that is zero, negative, infinite or NaN, or if the line fails.
std::vector<float>& textEngine::FittedMonoCarets(std::vector<float>& carets, std::string_view text,
                                                 float size, float weight, float cell_width) {
  carets.clear();
  if (!(cell_width > 0) || !std::isfinite(cell_width)) return carets;
  std::scoped_lock lock(mu_);
  const shapedLine* line = tablesOfStyle(text, false, size, weight);
  if (!line) return carets;
  const lineTables& t = *line->tables;
  for (int i = 0; i <= line->length; ++i) {
    carets.push_back(std::round(t.caret[t.cluster[i]] / cell_width) * cell_width);
  }
  return carets;
}

support::Status textEngine::RasterizeText(std::string_view text, float size, float weight,
                                          std::span<uint8_t> coverage, int width, int height,
                                          int stride) {
  if (!validFontSize(size)) return support::Err("windows: invalid font size");
  // Negative sizes are refused before the casts, which would turn them into huge values. A width
  // of 10 with stride 16 and height 4 needs 64 bytes.
  if (width < 0 || height < 0 || stride < width ||
      coverage.size() < static_cast<size_t>(stride) * static_cast<size_t>(height)) {
    return support::Err("windows: coverage buffer too small");
  }
  // The rasterizer draws through drawStyle, which takes the lock itself.
  return rasterizeCoverage(text, size, weight, coverage, width, height, stride);
}

// Runs draw with mu_ held on a line the cache owns, so draw must not keep the reference after it
// returns. Empty text is an error here, not an empty drawing.
support::Status textEngine::drawStyle(
    std::string_view text, bool italic, float size, float weight,
    const std::function<support::Status(const shapedLine&)>& draw) {
  std::scoped_lock lock(mu_);
  ASSIGN_OR_RETURN(shapedLine * line, lineStyle(text, italic, size, weight));
  return draw(*line);
}

// ---- the process engine ----

namespace {

// After the once call either engine or err is set. A failed start is kept and reported to later
// callers without another attempt.
struct engineLatch {
  std::once_flag once;
  std::shared_ptr<textEngine> engine;
  std::optional<support::Error> err;
};

// Returns a reference to the pointer so that the test reset can replace the latch. The latch is on
// the heap and not destroyed at exit, so the engine outlives static destructors.
engineLatch*& latch() {
  static engineLatch* l = new engineLatch;
  return l;
}

}  // namespace

support::Result<textEngine*> theTextEngine() {
  engineLatch& l = *latch();
  std::call_once(l.once, [&l] {
    auto engine = std::make_shared<textEngine>();
    if (auto s = engine->initialize(); !s) {
      l.err = s.error();
      return;
    }
    l.engine = std::move(engine);
  });
  if (l.err) return support::Err(*l.err);
  return l.engine.get();
}

// Null if the engine could not start; textEngineProvider gives the reason instead. Calling
// theTextEngine first makes sure the latch is filled.
std::shared_ptr<gfx::TextEngine> TextEngine() {
  if (!theTextEngine()) return nullptr;
  return latch()->engine;
}

support::Result<std::shared_ptr<gfx::TextEngine>> textEngineProvider() {
  RETURN_IF_ERROR(theTextEngine());
  return TextEngine();
}

// No other thread may be using the latch or a raw pointer from theTextEngine meanwhile. Engines
// held through TextEngine live on, and standInActive keeps its value.
void resetTextEngineForTesting() {
  delete latch();
  latch() = new engineLatch;
}

bool hitStandInActive() { return standInActive.load(std::memory_order_relaxed); }

}  // namespace nodra::windows

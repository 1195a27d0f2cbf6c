#include "nodra/text/store.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nodra/internal/bidi/bidi.h"
#include "nodra/internal/grapheme/grapheme.h"
#include "nodra/text/utf8.h"
#include "support/errors.h"
#include "support/format.h"

namespace nodra::text {
namespace {

struct Measured {
  StoreSums sums;
  int64_t bidi = 0;
};

constexpr uint64_t kHighBits = 0x8080808080808080ULL;

uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Line feeds among eight ASCII bytes.
int64_t NewlinesIn8(uint64_t w) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  uint64_t x = w ^ 0x0A0A0A0A0A0A0A0AULL;                // a line feed becomes a zero byte
  uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);  // 0x80 in each zero byte
  return static_cast<int64_t>(((zero >> 7) * 0x0101010101010101ULL) >> 56);
}

// ASCII bytes that begin the eight bytes of w (little-endian), 0 .. 8.
int64_t AsciiPrefix(uint64_t w) {
  uint64_t high = w & kHighBits;
  if (high == 0) return 8;
  return std::countr_zero(high) >> 3;
}

// Number of bytes among eight whose flag bit (bit 7) is set in mask.
int64_t CountFlags(uint64_t mask) {
  return static_cast<int64_t>(((mask >> 7) * 0x0101010101010101ULL) >> 56);
}

// Counts a stretch of valid UTF-8 (n bytes at p, beginning and ending on rune
// boundaries): runes are the bytes that are no continuation byte, UTF-16 units
// one more for each four-byte lead. Only runes from U+0580 on (lead bytes 0xD6
// and up) can need bidirectional treatment, so only those are decoded. Sixteen
// bytes at a time with SSE2, else eight.
Measured Measure(const char* p, int64_t n) {
  int64_t continuation = 0;
  int64_t four = 0;
  int64_t newlines = 0;
  int64_t bidi = 0;
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i below_lead = _mm_set1_epi8(static_cast<char>(0xC0));  // as signed: -64
  const __m128i below_four = _mm_set1_epi8(static_cast<char>(0xF0 - 1));
  const __m128i below_bidi = _mm_set1_epi8(static_cast<char>(0xD6 - 1));
  auto sum_bytes = [&zero](__m128i counts) {
    __m128i s = _mm_sad_epu8(counts, zero);
    return static_cast<int64_t>(_mm_cvtsi128_si64(s) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
  };
  while (i + 16 <= n) {
    // Per-byte counters, summed before any can pass 255.
    __m128i lf = zero, cont = zero, fours = zero;
    int64_t stop = std::min(n - 16, i + 254 * 16);  // 255 blocks at most
    for (; i <= stop; i += 16) {
      // Four blocks of ASCII at once where they come.
      if (i + 48 <= stop) {
        const auto* b = reinterpret_cast<const __m128i*>(p + i);
        __m128i v0 = _mm_loadu_si128(b);
        __m128i v1 = _mm_loadu_si128(b + 1);
        __m128i v2 = _mm_loadu_si128(b + 2);
        __m128i v3 = _mm_loadu_si128(b + 3);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3))) == 0) {
          lf = _mm_sub_epi8(lf, _mm_cmpeq_epi8(v0, line_feed));
          lf = _mm_sub_epi8(lf, _mm_cmpeq_epi8(v1, line_feed));
          lf = _mm_sub_epi8(lf, _mm_cmpeq_epi8(v2, line_feed));
          lf = _mm_sub_epi8(lf, _mm_cmpeq_epi8(v3, line_feed));
          i += 48;
          continue;
        }
      }
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      lf = _mm_sub_epi8(lf, _mm_cmpeq_epi8(v, line_feed));
      int high = _mm_movemask_epi8(v);
      if (high == 0) continue;
      // Signed compares: continuation bytes 0x80..0xBF are the values below
      // 0xC0; bytes above 0xEF (or 0xD5) are the negative ones above it.
      cont = _mm_sub_epi8(cont, _mm_cmplt_epi8(v, below_lead));
      __m128i negative = _mm_cmplt_epi8(v, zero);
      fours = _mm_sub_epi8(fours, _mm_and_si128(_mm_cmpgt_epi8(v, below_four), negative));
      int wide = _mm_movemask_epi8(_mm_cmpgt_epi8(v, below_bidi)) & high;
      for (; wide != 0; wide &= wide - 1) {
        int64_t at = i + std::countr_zero(static_cast<unsigned>(wide));
        bidi += bidi::NeedsBidiRune(static_cast<int32_t>(DecodeValid(p + at).rune));
      }
    }
    newlines += sum_bytes(lf);
    continuation += sum_bytes(cont);
    four += sum_bytes(fours);
  }
#endif
  for (; i + 8 <= n; i += 8) {
    uint64_t w = Load8(p + i);
    newlines += NewlinesIn8(w);
    uint64_t high = w & kHighBits;
    if (high == 0) continue;
    uint64_t bit6 = (w << 1) & kHighBits;
    continuation += CountFlags(high & ~bit6);
    uint64_t leads = high & bit6;
    if (leads == 0) continue;
    four += CountFlags(leads & (w << 2) & (w << 3));
    for (uint64_t m = leads; m != 0; m &= m - 1) {
      int64_t at = i + (std::countr_zero(m) >> 3);
      if (static_cast<unsigned char>(p[at]) < 0xD6) continue;
      bidi += bidi::NeedsBidiRune(static_cast<int32_t>(DecodeValid(p + at).rune));
    }
  }
  for (; i < n; i++) {
    auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
      newlines += c == '\n';
      continue;
    }
    if (c < 0xC0) {
      continuation++;
      continue;
    }
    four += c >= 0xF0;
    if (c >= 0xD6) bidi += bidi::NeedsBidiRune(static_cast<int32_t>(DecodeValid(p + i).rune));
  }
  Measured m;
  m.sums.bytes = n;
  m.sums.runes = n - continuation;
  m.sums.units = m.sums.runes + four;
  m.sums.newlines = newlines;
  m.bidi = bidi;
  return m;
}

#if defined(__SSE2__)
// Bytes set (0xFF) in a comparison result, by a sum of absolute differences:
// the base x86-64 set has no population count instruction, and std::popcount
// would call a library routine.
int CountSet(__m128i m) {
  const __m128i zero = _mm_setzero_si128();
  __m128i s = _mm_sad_epu8(_mm_sub_epi8(zero, m), zero);
  return _mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(s, s));
}
#endif

// Writes the leading ASCII runes among n at r as bytes to q, adds their line
// feeds to newlines, and returns their count. Sixteen runes at a time with SSE2;
// the rest is left to the caller.
int64_t NarrowAscii([[maybe_unused]] const char32_t* r, [[maybe_unused]] int64_t n,
                    [[maybe_unused]] char* q, [[maybe_unused]] int64_t& newlines) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i above_ascii = _mm_set1_epi32(~0x7F);
  const __m128i line_feed = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    const auto* v = reinterpret_cast<const __m128i*>(r + i);
    __m128i a = _mm_loadu_si128(v);
    __m128i b = _mm_loadu_si128(v + 1);
    __m128i c = _mm_loadu_si128(v + 2);
    __m128i d = _mm_loadu_si128(v + 3);
    __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(any, above_ascii), zero)) != 0xFFFF) break;
    // Values below 0x80 pass both saturating packs unchanged.
    __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + i), bytes);
    newlines += CountSet(_mm_cmpeq_epi8(bytes, line_feed));
  }
#endif
  return i;
}

// Writes the UTF-8 form of runes into out (U+FFFD for a value that is no
// scalar value, as AppendUtf8 does) and counts what it wrote; the text is the
// first sums.bytes bytes of out. out only grows (to four bytes a rune), so a
// buffer kept for reuse is not refilled with zeros on every call.
Measured Encode(std::span<const char32_t> runes, ByteBuffer& out) {
  // Short texts take the bound, long ones (an undone large cut, say) their
  // exact size.
  size_t need = runes.size() * 4;
  if (runes.size() > 4096) {
    need = 0;
    for (char32_t r : runes) need += static_cast<size_t>(RuneBytes(r));
  }
  if (out.size() < need) out.resize(need);
  char* const begin = out.data();
  char* q = begin;
  int64_t newlines = 0;
  int64_t astral = 0;
  int64_t bidi = 0;
  const char32_t* r_at = runes.data();
  const char32_t* const r_end = r_at + runes.size();
  while (r_at != r_end) {
    // Blocks of ASCII, then one rune at a time up to and including the first
    // rune beyond ASCII, which the block step would stop at again.
    int64_t ascii = NarrowAscii(r_at, r_end - r_at, q, newlines);
    r_at += ascii;
    q += ascii;
    char32_t r = 0;
    while (r_at != r_end && (r = *r_at++) < 0x80) {
      newlines += r == '\n';
      *q++ = static_cast<char>(r);
    }
    if (r < 0x80) break;  // the runes ran out
    if (!IsScalar(r)) r = 0xFFFD;
    if (bidi::NeedsBidiRune(static_cast<int32_t>(r))) bidi++;
    if (r < 0x800) {
      *q++ = static_cast<char>(0xC0 | (r >> 6));
    } else if (r < 0x10000) {
      *q++ = static_cast<char>(0xE0 | (r >> 12));
      *q++ = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    } else {
      astral++;
      *q++ = static_cast<char>(0xF0 | (r >> 18));
      *q++ = static_cast<char>(0x80 | ((r >> 12) & 0x3F));
      *q++ = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    }
    *q++ = static_cast<char>(0x80 | (r & 0x3F));
  }
  Measured m;
  m.sums.runes = static_cast<int64_t>(runes.size());
  m.sums.units = m.sums.runes + astral;
  m.sums.bytes = q - begin;
  m.sums.newlines = newlines;
  m.bidi = bidi;
  return m;
}

// Replaces the removed bytes from at of text by the n bytes at p.
void Splice(ByteBuffer& text, int64_t at, int64_t removed, const char* p, int64_t n) {
  if (removed >= n) {
    std::copy(p, p + n, text.begin() + at);
    text.erase(text.begin() + at + n, text.begin() + at + removed);
  } else {
    std::copy(p, p + removed, text.begin() + at);
    text.insert(text.begin() + at + removed, p + removed, p + n);
  }
}

// Line feeds among n bytes at p; sixteen bytes at a time with SSE2.
int64_t CountNewlines(const char* p, int64_t n) {
  int64_t count = 0;
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i line_feed = _mm_set1_epi8('\n');
  while (i + 16 <= n) {
    // Per-byte counters, summed before any can pass 255.
    __m128i lf = zero;
    int64_t stop = std::min(n - 16, i + 254 * 16);
    for (; i <= stop; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      lf = _mm_sub_epi8(lf, _mm_cmpeq_epi8(v, line_feed));
    }
    __m128i s = _mm_sad_epu8(lf, zero);
    count += _mm_cvtsi128_si64(s) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s));
  }
#endif
  return count + std::count(p + i, p + n, '\n');
}

// Measure of bytes lo .. ro-1 of leaf, which hold `runes` runes. Where the
// leaf has no four-byte rune and none needing bidirectional treatment (most
// text), neither has the stretch, and only its line feeds need counting.
Measured MeasureIn(const StoreLeaf& leaf, int64_t lo, int64_t ro, int64_t runes) {
  const char* p = leaf.text.data() + lo;
  if (leaf.sizes.units != leaf.sizes.runes || leaf.bidi != 0) return Measure(p, ro - lo);
  Measured m;
  m.sums = StoreSums{runes, ro - lo, runes, CountNewlines(p, ro - lo)};
  return m;
}

#if defined(__SSE2__)
// Rune starts among the sixteen bytes at p: every byte but the continuation
// bytes 0x80 .. 0xBF, which are the values below -64 as signed bytes.
int RuneStartsIn16(const char* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i starts = _mm_cmpgt_epi8(v, _mm_set1_epi8(-65));
  return CountSet(starts);
}
#endif

// Position just past the nth rune starting at byte o (valid UTF-8, n runes
// exist). Sixteen bytes are stepped over at a time while they start fewer runes
// than remain (so that a rune still to pass begins beyond them), then ASCII
// eight bytes at a time.
int64_t Forward(const char* p, int64_t o, int64_t n) {
#if defined(__SSE2__)
  // n runes remain from o, so at least n bytes do.
  if (n >= 16) {
    for (int starts; n >= 16 && (starts = RuneStartsIn16(p + o)) < n;) {
      o += 16;
      n -= starts;
    }
    // The steps may stop inside a rune whose start they counted; a rune still
    // to pass begins after it.
    while (IsContinuation(p[o])) o++;
  }
#endif
  while (n > 0) {
    if (n >= 8) {
      int64_t k = AsciiPrefix(Load8(p + o));
      if (k > 0) {
        o += k;
        n -= k;
        continue;
      }
    }
    o += Utf8Len(static_cast<unsigned char>(p[o]));
    n--;
  }
  return o;
}

// Position of the nth rune start before byte o (valid UTF-8, n runes exist).
// While more runes remain than the bytes stepped over can start, sixteen (or
// eight) bytes are stepped over at a time.
int64_t Backward(const char* p, int64_t o, int64_t n) {
#if defined(__SSE2__)
  for (int starts; n > 16 && o >= 16 && (starts = RuneStartsIn16(p + o - 16)) < n;) {
    o -= 16;
    n -= starts;
  }
#endif
  while (n > 8 && o >= 8) {
    uint64_t w = Load8(p + o - 8);
    uint64_t high = w & kHighBits;
    n -= 8 - CountFlags(high & ~((w << 1) & kHighBits));
    o -= 8;
  }
  while (n > 0) {
    o--;
    while (IsContinuation(p[o])) o--;
    n--;
  }
  return o;
}

// Asks for the cache lines of bytes from .. to-1 of p at once. The text of a
// leaf found by a search is mostly far from memory the store touched lately; a
// walk through it, or a read of it, then waits for about one round trip
// instead of one per line.
void Prefetch(const char* p, int64_t from, int64_t to) {
  for (int64_t i = from; i < to; i += 64) __builtin_prefetch(p + i);
  if (from < to) __builtin_prefetch(p + to - 1);
}

}  // namespace

RuneStore::RuneStore(StoreOptions options) : options_(options) {
  SUPPORT_CHECK(options_.leaf_bytes >= 8, "text: leaf size below 8 bytes");
  SUPPORT_CHECK(options_.chunk_leaves >= 4, "text: chunk size below 4 leaves");
}

std::pair<RuneStore, bool> RuneStore::New(std::string_view text, StoreOptions options) {
  RuneStore s(options);
  bool valid = support::ValidUTF8(text);
  ZeroingVector<StoreLeaf> leaves;
  if (valid) {
    s.SplitLeaves(text.data(), static_cast<int64_t>(text.size()), leaves);
  } else {
    ByteBuffer fixed;
    fixed.reserve(text.size() + text.size() / 2);
    while (!text.empty()) {
      support::DecodedRune d = support::DecodeRune(text);
      AppendUtf8(fixed, d.rune);
      text.remove_prefix(d.size);
    }
    s.SplitLeaves(fixed.data(), static_cast<int64_t>(fixed.size()), leaves);
  }
  for (const StoreLeaf& leaf : leaves) {
    s.total_.Add(leaf.sizes);
    s.bidi_ += leaf.bidi;
  }
  s.InsertChunks(0, leaves);
  return {std::move(s), valid};
}

void RuneStore::SplitLeaves(const char* p, int64_t len, ZeroingVector<StoreLeaf>& out) const {
  if (len == 0) return;
  int64_t cut = Cut();
  int64_t n = std::max<int64_t>(1, (len + cut - 1) / cut);
  int64_t rest = len;
  int64_t pos = 0;
  out.reserve(out.size() + n);
  for (int64_t i = 0; rest > 0; i++) {
    int64_t parts = std::max<int64_t>(1, n - i);
    int64_t size = std::min(rest, (rest + parts - 1) / parts);
    while (size < rest && IsContinuation(p[pos + size])) size++;
    StoreLeaf leaf;
    leaf.text.assign(p + pos, p + pos + size);
    Measured m = Measure(p + pos, size);
    leaf.sizes = m.sums;
    leaf.bidi = m.bidi;
    out.push_back(std::move(leaf));
    pos += size;
    rest -= size;
  }
}

// ---- chunks ------------------------------------------------------------------

bool RuneStore::Advance(LeafPos& p) const {
  if (++p.leaf < static_cast<int64_t>(chunks_[p.chunk].leaves.size())) return true;
  p.chunk++;
  p.leaf = 0;
  return p.chunk < static_cast<int64_t>(chunks_.size());
}

bool RuneStore::Retreat(LeafPos& p) const {
  if (p.leaf > 0) {
    p.leaf--;
    return true;
  }
  if (p.chunk == 0) return false;
  p.chunk--;
  p.leaf = static_cast<int64_t>(chunks_[p.chunk].leaves.size()) - 1;
  return true;
}

void RuneStore::InsertChunks(int64_t at, ZeroingVector<StoreLeaf>& leaves) {
  if (leaves.empty()) return;
  auto n = static_cast<int64_t>(leaves.size());
  int64_t fill = ChunkFill();
  int64_t count = (n + fill - 1) / fill;
  std::vector<StoreChunk> fresh(count);
  for (int64_t c = 0; c < count; c++) {
    int64_t from = c * fill;
    int64_t to = std::min(n, from + fill);
    StoreChunk& chunk = fresh[c];
    chunk.leaves.reserve(to - from);
    for (int64_t k = from; k < to; k++) {
      chunk.sums.Add(leaves[k].sizes);
      chunk.leaves.push_back(std::move(leaves[k]));
    }
    BuildCounts(chunk);
  }
  chunks_.insert(chunks_.begin() + at, std::make_move_iterator(fresh.begin()),
                 std::make_move_iterator(fresh.end()));
  leaves.clear();
  tree_.valid = false;
}

bool RuneStore::Rebalance(int64_t c) {
  StoreChunk& chunk = chunks_[c];
  auto n = static_cast<int64_t>(chunk.leaves.size());
  if (n == 0) {
    chunks_.erase(chunks_.begin() + c);
    tree_.valid = false;
    return true;
  }
  if (n > options_.chunk_leaves) {
    ZeroingVector<StoreLeaf> leaves = std::move(chunk.leaves);
    chunks_.erase(chunks_.begin() + c);
    InsertChunks(c, leaves);
    return true;
  }
  if (n >= ChunkMergeBelow()) return false;
  // A small chunk joins a neighbour that has room: the next one, else the previous.
  int64_t other = -1;
  auto last = static_cast<int64_t>(chunks_.size()) - 1;
  if (c < last && n + static_cast<int64_t>(chunks_[c + 1].leaves.size()) <= options_.chunk_leaves) {
    other = c + 1;
  } else if (c > 0 &&
             n + static_cast<int64_t>(chunks_[c - 1].leaves.size()) <= options_.chunk_leaves) {
    other = c - 1;
  }
  if (other < 0) return false;
  int64_t into = std::min(c, other);
  int64_t from = std::max(c, other);
  StoreChunk& a = chunks_[into];
  StoreChunk& b = chunks_[from];
  a.leaves.insert(a.leaves.end(), std::make_move_iterator(b.leaves.begin()),
                  std::make_move_iterator(b.leaves.end()));
  a.sums.Add(b.sums);
  BuildCounts(a);
  chunks_.erase(chunks_.begin() + from);
  tree_.valid = false;
  return true;
}

// ---- prefix sums -------------------------------------------------------------

template <class Sizes>
void SumTree::Build(int64_t n, Sizes sizes) {
  nodes.assign(n + 1, StoreSums{});
  for (int64_t i = 1; i <= n; i++) {
    nodes[i].Add(sizes(i - 1));
    int64_t j = i + (i & -i);
    if (j <= n) nodes[j].Add(nodes[i]);
  }
  high = n > 0 ? static_cast<int64_t>(std::bit_floor(static_cast<uint64_t>(n))) : 0;
  valid = true;
}

void SumTree::Add(int64_t k, const StoreSums& delta) {
  auto n = static_cast<int64_t>(nodes.size()) - 1;
  for (int64_t i = k + 1; i <= n; i += i & -i) nodes[i].Add(delta);
}

StoreSums SumTree::Prefix(int64_t k) const {
  StoreSums s;
  for (int64_t i = k; i > 0; i -= i & -i) s.Add(nodes[i]);
  return s;
}

template <class F>
int64_t SumTree::Find(int64_t x, F field, StoreSums& acc) const {
  auto n = static_cast<int64_t>(nodes.size()) - 1;
  int64_t pos = 0;
  for (int64_t step = high; step > 0; step >>= 1) {
    int64_t next = pos + step;
    if (next <= n && field(acc) + field(nodes[next]) <= x) {
      pos = next;
      acc.Add(nodes[next]);
    }
  }
  return pos;
}

void LeafCounts::Build(std::span<const StoreLeaf> leaves) {
  rows.resize(leaves.size());
  for (size_t i = 0; i < leaves.size(); i++) Set(static_cast<int64_t>(i), leaves[i]);
  valid = true;
}

void LeafCounts::Set(int64_t k, const StoreLeaf& leaf) {
  const StoreSums& s = leaf.sizes;
  rows[k] = Row{static_cast<int32_t>(s.runes), static_cast<int32_t>(s.bytes),
                static_cast<int32_t>(s.units), static_cast<int32_t>(s.newlines), leaf.text.data()};
}

template <class F>
int64_t LeafCounts::Find(int64_t x, F field, const StoreSums& total, StoreSums& acc) const {
  int64_t left = x - field(acc);
  auto n = static_cast<int64_t>(rows.size());
  Row sum;  // of the rows passed
  if (left >= field(total) / 2) {
    // The largest k whose prefix, total less the rows from k on, is at most left.
    int64_t k = n;
    int64_t prefix = field(total);
    while (k > 0 && prefix > left) {
      const Row& r = rows[--k];
      prefix -= field(r.Sums());
      sum.runes += r.runes;
      sum.bytes += r.bytes;
      sum.units += r.units;
      sum.newlines += r.newlines;
    }
    StoreSums before = total;
    before.Sub(sum.Sums());
    acc.Add(before);
    return k;
  }
  int64_t k = 0;
  for (; k < n; k++) {
    const Row& r = rows[k];
    int64_t v = field(r.Sums());
    if (v > left) break;
    left -= v;
    sum.runes += r.runes;
    sum.bytes += r.bytes;
    sum.units += r.units;
    sum.newlines += r.newlines;
  }
  acc.Add(sum.Sums());
  return k;
}

void RuneStore::BuildCounts(StoreChunk& chunk) { chunk.counts.Build(chunk.leaves); }

void RuneStore::Sum() {
  if (tree_.valid) return;
  tree_.Build(static_cast<int64_t>(chunks_.size()),
              [this](int64_t c) -> const StoreSums& { return chunks_[c].sums; });
}

template <class F>
std::pair<LeafPos, StoreSums> RuneStore::FindLeaf(int64_t x, F field, int64_t ahead) {
  StoreSums acc;
  auto last_chunk = static_cast<int64_t>(chunks_.size()) - 1;
  int64_t c = std::min(tree_.Find(x, field, acc), last_chunk);
  StoreChunk& chunk = chunks_[c];
  if (!chunk.counts.valid) BuildCounts(chunk);
  auto last_leaf = static_cast<int64_t>(chunk.leaves.size()) - 1;
  int64_t k = std::min(chunk.counts.Find(x, field, chunk.sums, acc), last_leaf);
  // The bytes between x and the nearer end of the leaf, which a walk to x
  // reads, by the leaf's share of bytes per unit of the field.
  const LeafCounts::Row& row = chunk.counts.rows[k];
  int64_t units = field(row.Sums());
  if (units > 0) {
    int64_t at = (x - field(acc)) * row.bytes / units;
    if (at < row.bytes / 2) {
      Prefetch(row.text, 0, std::min<int64_t>(row.bytes, at + 64 + ahead));
    } else {
      Prefetch(row.text, std::max<int64_t>(0, at - 64), row.bytes);
    }
  }
  return {LeafPos{c, k}, acc};
}

void RuneStore::Edited(LeafPos k, int64_t o, bool chunks_changed) {
  if (k < cursor_.leaf || (k == cursor_.leaf && o < cursor_.offset) ||
      cursor_.leaf.chunk >= static_cast<int64_t>(chunks_.size()) ||
      (cursor_.leaf.chunk >= 0 &&
       cursor_.leaf.leaf >= static_cast<int64_t>(chunks_[cursor_.leaf.chunk].leaves.size())) ||
      (chunks_changed && cursor_.leaf.chunk >= k.chunk - 1)) {
    cursor_ = StoreCursor{};
  }
  slice_start_ = StoreCursor{};
  read_ = LeafPos{};
  read_start_ = 0;
  read_end_ = -1;
}

// ---- seeking -----------------------------------------------------------------

std::pair<LeafPos, int64_t> RuneStore::Seek(int64_t i, int64_t ahead) {
  if (slice_start_.leaf.chunk >= 0 && i == slice_start_.index) {
    cursor_ = slice_start_;
    return {cursor_.leaf, cursor_.offset};
  }
  LeafPos k;
  int64_t base;
  if (cursor_.leaf.chunk >= 0 && i >= cursor_.base.runes &&
      i < cursor_.base.runes + LeafAt(cursor_.leaf).sizes.runes) {
    k = cursor_.leaf;
    base = cursor_.base.runes;
  } else {
    Sum();
    auto [leaf, acc] = FindLeaf(
        i, [](const StoreSums& s) { return s.runes; }, ahead);
    k = leaf;
    base = acc.runes;
    if (k != cursor_.leaf) cursor_ = StoreCursor{k, base, 0, acc};
  }
  int64_t offset = Walk(k, base, i);
  cursor_.leaf = k;
  cursor_.index = i;
  cursor_.offset = offset;
  return {k, offset};
}

int64_t RuneStore::Walk(LeafPos k, int64_t base, int64_t i) {
  const StoreLeaf& leaf = LeafAt(k);
  // A leaf of ASCII alone has one byte a rune.
  if (leaf.sizes.runes == leaf.sizes.bytes) return i - base;
  const char* p = leaf.text.data();
  int64_t end = base + leaf.sizes.runes;
  // Candidates: cursor, leaf start, leaf end (ties in that order).
  int64_t from_index = base;
  int64_t from_offset = 0;
  int64_t best = i - base;
  if (cursor_.leaf == k) {
    int64_t d = std::abs(i - cursor_.index);
    if (d <= best) {
      best = d;
      from_index = cursor_.index;
      from_offset = cursor_.offset;
    }
  }
  if (end - i < best) {
    from_index = end;
    from_offset = leaf.sizes.bytes;
  }
  if (i >= from_index) return Forward(p, from_offset, i - from_index);
  return Backward(p, from_offset, from_index - i);
}

std::pair<LeafPos, int64_t> RuneStore::SeekEdge(int64_t i) {
  if (i < total_.runes) return Seek(i);
  auto c = static_cast<int64_t>(chunks_.size()) - 1;
  LeafPos last{c, static_cast<int64_t>(chunks_[c].leaves.size()) - 1};
  return {last, LeafAt(last).sizes.bytes};
}

// ---- queries -----------------------------------------------------------------

char32_t RuneStore::At(int64_t i) {
  auto [k, o] = Seek(i);
  return DecodeValid(LeafAt(k).text.data() + o).rune;
}

RuneList& RuneStore::AppendSlice(RuneList& list, int64_t start, int64_t end) {
  if (start >= end) return list;
  size_t at = list.size();
  list.resize(at + (end - start));
  CopySlice(start, end, list.data() + at);
  return list;
}

void RuneStore::SliceInto(RuneList& list, int64_t start, int64_t end) {
  if (start >= end) {
    list.clear();
    return;
  }
  list.resize(end - start);
  CopySlice(start, end, list.data());
}

void RuneStore::CopySlice(int64_t start, int64_t end, char32_t* out) {
  int64_t left = end - start;
  auto [k, o] = Seek(start, left);
  StoreCursor first = cursor_;
  StoreSums base = cursor_.base;  // of leaf k
  while (true) {
    const StoreLeaf& leaf = LeafAt(k);
    const char* p = leaf.text.data();
    auto len = static_cast<int64_t>(leaf.text.size());
    if (leaf.sizes.runes == leaf.sizes.bytes) {
      int64_t take = std::min(left, len - o);
      WidenAscii(p + o, take, out);
      out += take;
      o += take;
      left -= take;
    } else {
      while (o < len && left > 0) {
        int64_t ascii = WidenAscii(p + o, std::min(left, len - o), out);
        out += ascii;
        o += ascii;
        left -= ascii;
        if (o == len || left == 0) break;
        DecodedValid d = DecodeValid(p + o);
        *out++ = d.rune;
        o += d.size;
        left--;
      }
    }
    if (left == 0) break;
    base.Add(leaf.sizes);
    Advance(k);
    o = 0;
  }
  // The cursor moves to the slice's end and its start is kept: a replacement
  // of the range just read (the editor reads what it replaces) then finds both
  // ends without a search or a walk.
  cursor_ = StoreCursor{k, end, o, base};
  slice_start_ = first;
}

RuneList RuneStore::Slice(int64_t start, int64_t end) {
  RuneList list;
  if (end > start) list.reserve(end - start);
  AppendSlice(list, start, end);
  return list;
}

TextString RuneStore::String() {
  TextString out;
  out.reserve(total_.bytes);
  WriteBytes(out, 0, total_.bytes);
  return out;
}

template <class F>
void RuneStore::ForBytes(int64_t from, int64_t to, F piece) {
  Sum();
  auto [k, acc] = FindLeaf(from, [](const StoreSums& s) { return s.bytes; });
  int64_t off = from - acc.bytes;
  int64_t left = to - from;
  while (left > 0) {
    const StoreLeaf& leaf = LeafAt(k);
    const int64_t take = std::min(left, static_cast<int64_t>(leaf.text.size()) - off);
    piece(leaf.text.data() + off, take);
    left -= take;
    Advance(k);
    off = 0;
  }
}

void RuneStore::WriteBytes(TextString& out, int64_t from, int64_t to) {
  if (from >= to) return;
  ForBytes(from, to, [&out](const char* p, int64_t n) { out.append(p, n); });
}

void RuneStore::CopyBytes(char* out, int64_t from, int64_t to) {
  if (from >= to) return;
  ForBytes(from, to, [&out](const char* p, int64_t n) {
    std::memcpy(out, p, static_cast<size_t>(n));
    out += n;
  });
}

int64_t RuneStore::ByteOffset(int64_t i) {
  if (i <= 0) return 0;
  if (i >= total_.runes) return total_.bytes;
  auto [k, o] = Seek(i);
  return cursor_.base.bytes + o;
}

int64_t RuneStore::RuneIndex(int64_t b) {
  if (b <= 0) return 0;
  if (b >= total_.bytes) return total_.runes;
  Sum();
  auto [k, acc] = FindLeaf(b, [](const StoreSums& s) { return s.bytes; });
  const StoreLeaf& leaf = LeafAt(k);
  const char* p = leaf.text.data();
  int64_t rel = b - acc.bytes;
  if (leaf.sizes.runes == leaf.sizes.bytes) return acc.runes + rel;
  // Runes whose last byte lies before b: rune starts before b, less one when b
  // falls inside a rune.
  int64_t starts = 0;
  for (int64_t j = 0; j < rel; j++) {
    if (!IsContinuation(p[j])) starts++;
  }
  if (IsContinuation(p[rel])) starts--;
  return acc.runes + starts;
}

std::pair<int64_t, bool> RuneStore::RuneAtUTF16(int64_t u) {
  if (u <= 0) return {0, true};
  if (u >= total_.units) return {total_.runes, u == total_.units};
  Sum();
  auto [k, acc] = FindLeaf(u, [](const StoreSums& s) { return s.units; });
  const char* p = LeafAt(k).text.data();
  int64_t index = acc.runes;
  int64_t count = acc.units;
  int64_t o = 0;
  while (count < u) {
    if (u - count >= 8 && (Load8(p + o) & kHighBits) == 0) {
      count += 8;
      index += 8;
      o += 8;
      continue;
    }
    auto c = static_cast<unsigned char>(p[o]);
    int64_t size = Utf8Len(c);
    int64_t w = size == 4 ? 2 : 1;
    if (count + w > u) return {index, false};
    count += w;
    index++;
    o += size;
  }
  return {index, true};
}

int64_t RuneStore::LineStart(int64_t i) {
  i = std::min(i, total_.runes);
  if (i <= 0) return 0;
  auto [k, o] = SeekEdge(i);
  while (true) {
    const StoreLeaf& leaf = LeafAt(k);
    const char* p = leaf.text.data();
    bool whole = o == static_cast<int64_t>(leaf.text.size());
    if (!whole || leaf.sizes.newlines > 0) {
      for (int64_t j = o - 1; j >= 0; j--) {
        if (p[j] == '\n') return i - CountRunes(p + j + 1, o - j - 1);
      }
    }
    if (!Retreat(k)) return 0;
    i -= whole ? leaf.sizes.runes : CountRunes(p, o);
    o = static_cast<int64_t>(LeafAt(k).text.size());
  }
}

int64_t RuneStore::LineEnd(int64_t i) {
  if (i >= total_.runes) return total_.runes;
  i = std::max<int64_t>(i, 0);
  auto [k, o] = Seek(i);
  while (true) {
    const StoreLeaf& leaf = LeafAt(k);
    const char* p = leaf.text.data();
    auto len = static_cast<int64_t>(leaf.text.size());
    if (o == 0 && leaf.sizes.newlines == 0) {
      i += leaf.sizes.runes;
    } else {
      const void* hit = std::memchr(p + o, '\n', len - o);
      if (hit != nullptr) {
        auto at = static_cast<const char*>(hit) - p;
        return i + CountRunes(p + o, at - o);
      }
      i += CountRunes(p + o, len - o);
    }
    if (!Advance(k)) break;
    o = 0;
  }
  return total_.runes;
}

int64_t RuneStore::Line(int64_t i) {
  if (i <= 0) return 0;
  if (i >= total_.runes) return total_.newlines;
  auto [k, o] = Seek(i);
  return cursor_.base.newlines + CountNewlines(LeafAt(k).text.data(), o);
}

int64_t RuneStore::Next(int64_t i) {
  if (i >= total_.runes) return total_.runes;
  i = std::max<int64_t>(i, 0);
  StoreText view = GraphemeText();
  int64_t b = ByteOffset(i);
  int64_t c = grapheme::NextIn(view, b);
  return i + view.Runes(b, c);
}

int64_t RuneStore::Prev(int64_t i) {
  if (i <= 0) return 0;
  i = std::min(i, total_.runes);
  StoreText view = GraphemeText();
  int64_t b = ByteOffset(i);
  int64_t c = grapheme::PrevIn(view, b);
  return i - view.Runes(c, b);
}

StoreText RuneStore::GraphemeText() {
  Sum();
  return StoreText(this);
}

// ---- replacing ---------------------------------------------------------------

void RuneStore::Replace(int64_t start, int64_t end, std::span<const char32_t> runes) {
  Measured added = Encode(runes, scratch_);
  ReplaceBytes(start, end, scratch_.data(), added.sums.bytes, added.sums, added.bidi);
}

void RuneStore::ReplaceUTF8(int64_t start, int64_t end, std::string_view text) {
  Measured added = Measure(text.data(), static_cast<int64_t>(text.size()));
  ReplaceBytes(start, end, text.data(), static_cast<int64_t>(text.size()), added.sums, added.bidi);
}

void RuneStore::ReplaceBytes(int64_t start, int64_t end, const char* ins, int64_t ins_len,
                             const StoreSums& added_sums, int64_t added_bidi) {
  Measured added{added_sums, added_bidi};
  if (chunks_.empty()) {
    ZeroingVector<StoreLeaf> fresh;
    SplitLeaves(ins, ins_len, fresh);
    for (const StoreLeaf& leaf : fresh) {
      total_.Add(leaf.sizes);
      bidi_ += leaf.bidi;
    }
    InsertChunks(0, fresh);
    Edited(LeafPos{0, 0}, 0, true);
    return;
  }

  // The end first: after a slice of the range the cursor is there.
  auto [ri, ro] = SeekEdge(end);
  auto [li, lo] = SeekEdge(start);

  if (li == ri) {
    StoreLeaf& leaf = LeafAt(li);
    auto len = static_cast<int64_t>(leaf.text.size());
    int64_t size = len - (ro - lo) + ins_len;
    bool only = chunks_.size() == 1 && chunks_[0].leaves.size() == 1;
    if (size <= options_.leaf_bytes && (size > 0 || only)) {
      Measured removed = MeasureIn(leaf, lo, ro, end - start);
      ReserveLeaf(leaf.text, size);
      Splice(leaf.text, lo, ro - lo, ins, ins_len);
      StoreSums delta = added.sums;
      delta.Sub(removed.sums);
      leaf.sizes.Add(delta);
      leaf.bidi += added.bidi - removed.bidi;
      StoreChunk& chunk = chunks_[li.chunk];
      chunk.sums.Add(delta);
      if (chunk.counts.valid) chunk.counts.Set(li.leaf, leaf);
      total_.Add(delta);
      bidi_ += added.bidi - removed.bidi;
      if (tree_.valid) tree_.Add(li.chunk, delta);
      Edited(li, lo, false);
      return;
    }
  }

  if (li != ri && li.chunk == ri.chunk &&
      ReplaceAcross(li, lo, ri, ro, ins, ins_len, added.sums, added.bidi)) {
    return;
  }

  ByteBuffer merged;
  const StoreLeaf& right = LeafAt(ri);
  merged.reserve(lo + ins_len + (right.text.size() - ro));
  const StoreLeaf& left = LeafAt(li);
  merged.insert(merged.end(), left.text.begin(), left.text.begin() + lo);
  merged.insert(merged.end(), ins, ins + ins_len);
  merged.insert(merged.end(), right.text.begin() + ro, right.text.end());
  LeafPos last = ri;
  LeafPos after = ri;
  if (static_cast<int64_t>(merged.size()) < MergeBelow() && Advance(after) &&
      static_cast<int64_t>(merged.size() + LeafAt(after).text.size()) <= options_.leaf_bytes) {
    last = after;
    const StoreLeaf& next = LeafAt(last);
    merged.insert(merged.end(), next.text.begin(), next.text.end());
  }
  ZeroingVector<StoreLeaf> fresh;
  SplitLeaves(merged.data(), static_cast<int64_t>(merged.size()), fresh);

  // What the edit changes in the sums: the leaves li .. last go, fresh comes.
  StoreSums delta;
  int64_t bidi_delta = 0;
  for (LeafPos k = li;; Advance(k)) {
    const StoreLeaf& leaf = LeafAt(k);
    delta.Sub(leaf.sizes);
    bidi_delta -= leaf.bidi;
    if (k == last) break;
  }
  for (const StoreLeaf& leaf : fresh) {
    delta.Add(leaf.sizes);
    bidi_delta += leaf.bidi;
  }
  total_.Add(delta);
  bidi_ += bidi_delta;

  StoreChunk& chunk = chunks_[li.chunk];
  auto new_count = static_cast<int64_t>(fresh.size());
  bool chunks_changed = false;
  if (last.chunk == li.chunk) {
    // Put the new leaves in place of li .. last inside the chunk, reusing slots
    // where possible; the chunk's prefix sums move by the change in place.
    int64_t old_count = last.leaf - li.leaf + 1;
    int64_t common = std::min(old_count, new_count);
    auto& leaves = chunk.leaves;
    // As many leaves as before: the chunk's prefix sums move by each leaf's
    // change and stay current.
    bool same_count = new_count == old_count;
    for (int64_t j = 0; j < common; j++) {
      leaves[li.leaf + j] = std::move(fresh[j]);
      if (same_count && chunk.counts.valid) chunk.counts.Set(li.leaf + j, leaves[li.leaf + j]);
    }
    if (new_count < old_count) {
      leaves.erase(leaves.begin() + li.leaf + common, leaves.begin() + li.leaf + old_count);
    } else if (new_count > old_count) {
      leaves.insert(leaves.begin() + li.leaf + common,
                    std::make_move_iterator(fresh.begin() + common),
                    std::make_move_iterator(fresh.end()));
    }
    if (!same_count) BuildCounts(chunk);
    chunk.sums.Add(delta);
    if (tree_.valid) tree_.Add(li.chunk, delta);
  } else {
    // The edit spans chunks: the first chunk keeps its leaves before li, takes
    // the new leaves and the last chunk's leaves after `last`; the chunks in
    // between and the last one go.
    auto& leaves = chunk.leaves;
    leaves.erase(leaves.begin() + li.leaf, leaves.end());
    leaves.insert(leaves.end(), std::make_move_iterator(fresh.begin()),
                  std::make_move_iterator(fresh.end()));
    auto& tail = chunks_[last.chunk].leaves;
    leaves.insert(leaves.end(), std::make_move_iterator(tail.begin() + last.leaf + 1),
                  std::make_move_iterator(tail.end()));
    chunks_.erase(chunks_.begin() + li.chunk + 1, chunks_.begin() + last.chunk + 1);
    chunk.sums = StoreSums{};
    for (const StoreLeaf& leaf : leaves) chunk.sums.Add(leaf.sizes);
    BuildCounts(chunk);
    tree_.valid = false;
    chunks_changed = true;
  }
  if (Rebalance(li.chunk)) chunks_changed = true;
  Edited(li, 0, chunks_changed);
}

void RuneStore::ReserveLeaf(ByteBuffer& text, int64_t size) const {
  auto capacity = static_cast<int64_t>(text.capacity());
  if (size <= capacity) return;
  // A quarter to spare, never beyond the largest leaf: a leaf that keeps
  // growing is not reallocated on every edit, and no leaf holds twice its text.
  text.reserve(std::min(options_.leaf_bytes, size + size / 4));
}

bool RuneStore::ReplaceAcross(LeafPos li, int64_t lo, LeafPos ri, int64_t ro, const char* ins,
                              int64_t ins_len, const StoreSums& added, int64_t added_bidi) {
  StoreChunk& chunk = chunks_[li.chunk];
  auto& leaves = chunk.leaves;
  StoreLeaf& left = leaves[li.leaf];
  StoreLeaf& right = leaves[ri.leaf];
  const int64_t limit = options_.leaf_bytes;
  int64_t right_len = static_cast<int64_t>(right.text.size()) - ro;
  int64_t joined = lo + ins_len + right_len;
  if (joined == 0) return false;  // nothing left: the general path drops the leaves
  // The two ends become one leaf when either is small (an empty end always
  // is) and they fit together.
  bool merge = (lo + ins_len < MergeBelow() || right_len < MergeBelow()) && joined <= limit;
  // Bytes of the new text that go to the left leaf; the rest goes to the head
  // of the right one. The right leaf takes as many bytes as it loses where the
  // new text allows (its remaining text then stays where it is), the left one
  // the rest as far as its buffer holds it (the removed text made room in
  // both), so that mostly no text moves and no buffer is reallocated.
  int64_t split = ins_len;
  if (!merge) {
    int64_t cut = std::max<int64_t>(0, ins_len - ro);
    while (cut < ins_len && IsContinuation(ins[cut])) cut++;
    int64_t left_room = std::min(static_cast<int64_t>(left.text.capacity()), limit) - lo;
    if (cut > left_room) {
      cut = std::max<int64_t>(left_room, 0);
      while (cut > 0 && IsContinuation(ins[cut])) cut--;
    }
    int64_t right_room = std::min(static_cast<int64_t>(right.text.capacity()), limit);
    if (lo + cut > 0 && right_len + ins_len - cut <= right_room) split = cut;
    if (lo + split > limit) return false;
  }
  // A joined leaf that is still small absorbs its successor when that fits.
  const StoreLeaf* next = nullptr;
  if (merge && joined < MergeBelow() && ri.leaf + 1 < static_cast<int64_t>(leaves.size()) &&
      joined + static_cast<int64_t>(leaves[ri.leaf + 1].text.size()) <= limit) {
    next = &leaves[ri.leaf + 1];
  }

  Measured left_cut = Measure(left.text.data() + lo, static_cast<int64_t>(left.text.size()) - lo);
  Measured right_cut = Measure(right.text.data(), ro);
  Measured to_right;
  if (split < ins_len) to_right = Measure(ins + split, ins_len - split);
  StoreSums left_change = added;
  left_change.Sub(to_right.sums);
  left_change.Sub(left_cut.sums);
  int64_t left_bidi_change = added_bidi - to_right.bidi - left_cut.bidi;
  StoreSums right_change = to_right.sums;
  right_change.Sub(right_cut.sums);
  int64_t right_bidi_change = to_right.bidi - right_cut.bidi;
  StoreSums delta = left_change;
  delta.Add(right_change);
  int64_t bidi_delta = left_bidi_change + right_bidi_change;
  for (int64_t k = li.leaf + 1; k < ri.leaf; k++) {
    delta.Sub(leaves[k].sizes);
    bidi_delta -= leaves[k].bidi;
  }

  auto left_tail = static_cast<int64_t>(left.text.size()) - lo;
  left.sizes.Add(left_change);
  left.bidi += left_bidi_change;
  right.sizes.Add(right_change);
  right.bidi += right_bidi_change;
  int64_t drop_to = ri.leaf;  // leaves li+1 .. drop_to-1 go
  if (merge) {
    auto next_len = next != nullptr ? static_cast<int64_t>(next->text.size()) : 0;
    ReserveLeaf(left.text, joined + next_len);
    Splice(left.text, lo, left_tail, ins, ins_len);
    left.text.insert(left.text.end(), right.text.begin() + ro, right.text.end());
    left.sizes.Add(right.sizes);
    left.bidi += right.bidi;
    drop_to = ri.leaf + 1;
    if (next != nullptr) {
      left.text.insert(left.text.end(), next->text.begin(), next->text.end());
      left.sizes.Add(next->sizes);
      left.bidi += next->bidi;
      drop_to = ri.leaf + 2;
    }
  } else {
    ReserveLeaf(left.text, lo + split);
    Splice(left.text, lo, left_tail, ins, split);
    ReserveLeaf(right.text, right_len + ins_len - split);
    Splice(right.text, 0, ro, ins + split, ins_len - split);
  }

  bool same_count = drop_to == li.leaf + 1;
  if (same_count) {
    if (chunk.counts.valid) {
      chunk.counts.Set(li.leaf, left);
      chunk.counts.Set(ri.leaf, right);
    }
  } else {
    leaves.erase(leaves.begin() + li.leaf + 1, leaves.begin() + drop_to);
    BuildCounts(chunk);
  }
  chunk.sums.Add(delta);
  if (tree_.valid) tree_.Add(li.chunk, delta);
  total_.Add(delta);
  bidi_ += bidi_delta;
  bool chunks_changed = !same_count && Rebalance(li.chunk);
  Edited(li, lo, chunks_changed);
  return true;
}

// ---- grapheme view -----------------------------------------------------------

int64_t StoreText::Len() const { return s_->total_.bytes; }

void StoreText::Find(int64_t a) const {
  RuneStore& s = *s_;
  if (s.read_end_ >= 0) {
    if (a >= s.read_start_ && a < s.read_end_) return;
    LeafPos next = s.read_;
    if (a >= s.read_end_ && s.Advance(next)) {
      int64_t end = s.read_end_ + static_cast<int64_t>(s.LeafAt(next).text.size());
      if (a < end) {
        s.read_ = next;
        s.read_start_ = s.read_end_;
        s.read_end_ = end;
        return;
      }
    }
    LeafPos prev = s.read_;
    if (a < s.read_start_ && s.Retreat(prev)) {
      int64_t start = s.read_start_ - static_cast<int64_t>(s.LeafAt(prev).text.size());
      if (a >= start) {
        s.read_ = prev;
        s.read_end_ = s.read_start_;
        s.read_start_ = start;
        return;
      }
    }
  }
  auto [k, acc] = s.FindLeaf(a, [](const StoreSums& x) { return x.bytes; });
  s.read_ = k;
  s.read_start_ = acc.bytes;
  s.read_end_ = acc.bytes + static_cast<int64_t>(s.LeafAt(k).text.size());
  return;
}

const char* StoreText::Read(int64_t a) const {
  Find(a);
  return s_->LeafAt(s_->read_).text.data();
}

grapheme::Rune StoreText::At(int64_t i) const {
  const char* p = Read(i);
  DecodedValid d = DecodeValid(p + (i - s_->read_start_));
  return {static_cast<int32_t>(d.rune), static_cast<int32_t>(d.size)};
}

grapheme::Rune StoreText::Before(int64_t i) const {
  const char* p = Read(i - 1);
  int64_t o = i - s_->read_start_;
  int64_t b = o - 1;
  while (b > 0 && IsContinuation(p[b])) b--;
  DecodedValid d = DecodeValid(p + b);
  return {static_cast<int32_t>(d.rune), static_cast<int32_t>(d.size)};
}

int64_t StoreText::Runes(int64_t a, int64_t b) const {
  int64_t count = 0;
  while (a < b) {
    const char* p = Read(a);
    int64_t from = a - s_->read_start_;
    int64_t to = std::min(b, s_->read_end_) - s_->read_start_;
    count += CountRunes(p + from, to - from);
    a = s_->read_start_ + to;
  }
  return count;
}

// ---- the leaves seen from outside ----------------------------------------------

size_t StoreLeaves::size() const {
  size_t n = 0;
  for (const StoreChunk& chunk : *chunks_) n += chunk.leaves.size();
  return n;
}

const StoreLeaf& StoreLeaves::operator[](size_t k) const {
  for (const StoreChunk& chunk : *chunks_) {
    if (k < chunk.leaves.size()) return chunk.leaves[k];
    k -= chunk.leaves.size();
  }
  NODRA_CHECK(false, "text: leaf {} beyond the store", k);
  return chunks_->back().leaves.back();
}

// ---- wiping and checks -------------------------------------------------------

void RuneStore::ZeroBuffers() {
  for (StoreChunk& chunk : chunks_) {
    for (StoreLeaf& leaf : chunk.leaves) ZeroAll(leaf.text);
  }
  ZeroAll(scratch_);
}

std::string RuneStore::CheckInvariantsForTest() {
  StoreSums total;
  int64_t bidi = 0;
  auto chunks = static_cast<int64_t>(chunks_.size());
  int64_t leaves = 0;
  for (const StoreChunk& chunk : chunks_) leaves += static_cast<int64_t>(chunk.leaves.size());
  int64_t k = 0;
  for (int64_t c = 0; c < chunks; c++) {
    const StoreChunk& chunk = chunks_[c];
    if (chunk.leaves.empty()) return fmt::format("chunk {} is empty", c);
    if (static_cast<int64_t>(chunk.leaves.size()) > options_.chunk_leaves)
      return fmt::format("chunk {} holds {} leaves", c, chunk.leaves.size());
    StoreSums sums;
    for (const StoreLeaf& leaf : chunk.leaves) {
      std::string_view text(leaf.text.data(), leaf.text.size());
      if (!support::ValidUTF8(text)) return fmt::format("leaf {} is not valid UTF-8", k);
      if (static_cast<int64_t>(text.size()) > options_.leaf_bytes)
        return fmt::format("leaf {} holds {} bytes", k, text.size());
      if (text.empty() && leaves > 1) return fmt::format("leaf {} is empty", k);
      Measured m = Measure(text.data(), static_cast<int64_t>(text.size()));
      if (!(m.sums == leaf.sizes) || m.bidi != leaf.bidi)
        return fmt::format("leaf {} counts are stale", k);
      sums.Add(m.sums);
      bidi += m.bidi;
      k++;
    }
    if (!(sums == chunk.sums)) return fmt::format("chunk {} sums are stale", c);
    total.Add(sums);
  }
  if (!(total == total_) || bidi != bidi_) return "store totals are stale";
  if (tree_.valid) {
    if (static_cast<int64_t>(tree_.nodes.size()) != chunks + 1)
      return "prefix sums cover other chunks";
    StoreSums acc;
    for (int64_t c = 0; c <= chunks; c++) {
      if (!(tree_.Prefix(c) == acc)) return fmt::format("prefix sum {} is stale", c);
      if (c < chunks) acc.Add(chunks_[c].sums);
    }
  }
  for (int64_t c = 0; c < chunks; c++) {
    const StoreChunk& chunk = chunks_[c];
    if (!chunk.counts.valid) continue;
    auto n = static_cast<int64_t>(chunk.leaves.size());
    if (static_cast<int64_t>(chunk.counts.rows.size()) != n)
      return fmt::format("chunk {} counts cover other leaves", c);
    for (int64_t k = 0; k < n; k++) {
      const LeafCounts::Row& row = chunk.counts.rows[k];
      if (!(row.Sums() == chunk.leaves[k].sizes) || row.text != chunk.leaves[k].text.data())
        return fmt::format("chunk {} counts of leaf {} are stale", c, k);
    }
  }
  auto check_cursor = [&](const StoreCursor& cursor, std::string_view name) -> std::string {
    if (cursor.leaf.chunk < 0) return "";
    if (cursor.leaf.chunk >= chunks ||
        cursor.leaf.leaf >= static_cast<int64_t>(chunks_[cursor.leaf.chunk].leaves.size()))
      return fmt::format("{} beyond the leaves", name);
    StoreSums acc;
    for (LeafPos p{0, 0}; p != cursor.leaf; Advance(p)) acc.Add(LeafAt(p).sizes);
    if (!(acc == cursor.base)) return fmt::format("{} base is stale", name);
    const StoreLeaf& leaf = LeafAt(cursor.leaf);
    if (cursor.offset > static_cast<int64_t>(leaf.text.size()))
      return fmt::format("{} offset too large", name);
    if (cursor.offset < static_cast<int64_t>(leaf.text.size()) &&
        IsContinuation(leaf.text[cursor.offset]))
      return fmt::format("{} inside a rune", name);
    if (acc.runes + CountRunes(leaf.text.data(), cursor.offset) != cursor.index)
      return fmt::format("{} index is stale", name);
    return "";
  };
  std::string broken = check_cursor(cursor_, "cursor");
  if (broken.empty()) broken = check_cursor(slice_start_, "slice start");
  return broken;
}

}  // namespace nodra::text

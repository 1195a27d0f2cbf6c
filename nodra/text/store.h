// The rune store: the text of one Editor as UTF-8 cut into counted leaves.
//
// Each leaf holds at most `leaf_bytes` (4096) bytes and carries its own counts of
// runes, bytes, UTF-16 units, line feeds and runes needing bidirectional
// treatment. Positions are rune indexes unless a name says byte or UTF-16
// offset. The store always holds valid UTF-8.
//
// Leaf positions are found through prefix sums over the leaves, kept in a
// Fenwick tree: an edit inside one leaf updates it in O(log leaves), an edit
// that re-cuts leaves marks it stale and the next query that needs it rebuilds
// it once (lazily). A cursor caches the last position found, so nearby queries
// walk only the runes in between.
//
// Not thread-safe, not even for concurrent reads: queries update the caches.
// Callers receive copies, never references into leaf buffers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "nodra/text/zeroing.h"
#include "support/utf.h"

namespace nodra::grapheme {
struct Rune;  // the grapheme scan's code point and length
}  // namespace nodra::grapheme

namespace nodra::text {

// Counts of a stretch of text.
struct StoreSums {
  int64_t runes = 0;
  int64_t bytes = 0;
  int64_t units = 0;     // UTF-16 code units
  int64_t newlines = 0;  // line feeds (U+000A); carriage returns do not count

  void Add(const StoreSums& o) {
    runes += o.runes;
    bytes += o.bytes;
    units += o.units;
    newlines += o.newlines;
  }
  void Sub(const StoreSums& o) {
    runes -= o.runes;
    bytes -= o.bytes;
    units -= o.units;
    newlines -= o.newlines;
  }
  bool operator==(const StoreSums&) const = default;
};

struct StoreLeaf {
  ByteBuffer text;  // owned by the leaf alone
  StoreSums sizes;
  int64_t bidi = 0;  // runes of text for which NeedsBidiRune holds
};

// A cached position: the rune `index` begins at byte `offset` of leaf `leaf`
// (or offset is the leaf's length and index the rune just past it).
struct StoreCursor {
  int64_t leaf = -1;
  int64_t index = 0;
  int64_t offset = 0;
  StoreSums base;  // sums of the leaves before `leaf`
};

// Leaf size. The default is the production size; tests pass small sizes so that
// splits and merges happen often.
struct StoreOptions {
  int64_t leaf_bytes = 4096;  // largest leaf; at least 8
  // Leaves are cut at about leaf_bytes / 2; a rebuilt remainder shorter than
  // leaf_bytes / 8 is merged with its successor.
};

class RuneStore;

// The store seen by the grapheme-cluster scan: byte offsets, read-only. Valid
// while the store is not changed.
class StoreText {
 public:
  explicit StoreText(RuneStore* store) : s_(store) {}
  int64_t Len() const;
  // The rune that begins at byte i (a rune start, 0 <= i < Len) and its length.
  grapheme::Rune At(int64_t i) const;
  // The rune that ends at byte i (a rune start, 0 < i <= Len) and its length.
  grapheme::Rune Before(int64_t i) const;
  // Number of runes between rune starts a <= b.
  int64_t Runes(int64_t a, int64_t b) const;

 private:
  int64_t Find(int64_t a) const;  // leaf holding byte a; updates the hint
  RuneStore* s_;
};

class RuneStore {
 public:
  RuneStore() = default;
  explicit RuneStore(StoreOptions options);

  // Builds a store from UTF-8 text; the boolean is true when the text was valid
  // UTF-8 (the store's bytes then equal it). Invalid bytes become U+FFFD each.
  static std::pair<RuneStore, bool> New(std::string_view text, StoreOptions options = {});

  int64_t Len() const { return total_.runes; }
  int64_t Bytes() const { return total_.bytes; }
  int64_t Newlines() const { return total_.newlines; }
  int64_t Units() const { return total_.units; }
  // Runes that need bidirectional treatment; positive when any does.
  int64_t Bidi() const { return bidi_; }

  // The rune at i, 0 <= i < Len.
  char32_t At(int64_t i);
  // Appends runes start .. end-1 (0 <= start, end <= Len); nothing when start >= end.
  RuneList& AppendSlice(RuneList& list, int64_t start, int64_t end);
  RuneList Slice(int64_t start, int64_t end);
  TextString String();
  // Appends bytes from .. to-1 (0 <= from, to <= Bytes); nothing when from >= to.
  void WriteBytes(TextString& out, int64_t from, int64_t to);

  int64_t ByteOffset(int64_t i);
  int64_t RuneIndex(int64_t b);
  // Rune index of a UTF-16 offset and whether the offset is on a rune boundary.
  std::pair<int64_t, bool> RuneAtUTF16(int64_t u);
  int64_t LineStart(int64_t i);
  int64_t LineEnd(int64_t i);
  int64_t Line(int64_t i);
  // Next and previous grapheme-cluster boundary.
  int64_t Next(int64_t i);
  int64_t Prev(int64_t i);

  // Replaces runes start .. end-1 (0 <= start <= end <= Len) by runes.
  void Replace(int64_t start, int64_t end, std::span<const char32_t> runes);

  // The grapheme view, with the prefix sums current.
  StoreText GraphemeText();

  // Overwrites every leaf buffer (spare capacity included) and the scratch
  // buffer with zeros. The store's counts are left as they were; callers
  // replace the store afterwards.
  void ZeroBuffers();

  // For tests: the leaves, and a check of every invariant (an empty string when
  // all hold, else what is broken).
  const ZeroingVector<StoreLeaf>& LeavesForTest() const { return leaves_; }
  const ByteBuffer& ScratchForTest() const { return scratch_; }
  std::string CheckInvariantsForTest();

 private:
  friend class StoreText;

  int64_t Cut() const { return options_.leaf_bytes / 2; }
  int64_t MergeBelow() const { return options_.leaf_bytes / 8; }

  void SplitLeaves(const char* p, int64_t n, ZeroingVector<StoreLeaf>& out) const;
  // Prefix sums: make the tree current; prefix of leaves 0 .. k-1.
  void Sum();
  StoreSums Prefix(int64_t k) const;
  void TreeAdd(int64_t k, const StoreSums& delta);
  // First leaf whose end (in the field picked by F) lies beyond x, with the
  // prefix sums of the leaves before it. Requires a current tree, 0 <= x < total.
  template <class F>
  std::pair<int64_t, StoreSums> FindLeaf(int64_t x, F field) const;
  void Edited(int64_t k, int64_t o, bool structural);
  std::pair<int64_t, int64_t> Seek(int64_t i);
  std::pair<int64_t, int64_t> SeekEdge(int64_t i);
  int64_t Walk(int64_t k, int64_t base, int64_t i);

  StoreOptions options_;
  ZeroingVector<StoreLeaf> leaves_;
  // Fenwick tree over the leaves' sizes (1-based, tree_[0] unused); current only
  // when tree_valid_.
  std::vector<StoreSums> tree_;
  bool tree_valid_ = false;
  int64_t tree_high_ = 0;  // highest power of two <= number of leaves
  StoreSums total_;
  int64_t bidi_ = 0;
  StoreCursor cursor_;
  // Grapheme view hint: leaf read last and its byte range.
  int64_t read_ = 0;
  int64_t read_start_ = 0;
  int64_t read_end_ = -1;
  ByteBuffer scratch_;
};

}  // namespace nodra::text

// The rune store: the text of one Editor as UTF-8 cut into counted leaves.
//
// Each leaf holds at most `leaf_bytes` (4096) bytes and carries its own counts of
// runes, bytes, UTF-16 units, line feeds and runes needing bidirectional
// treatment. Positions are rune indexes unless a name says byte or UTF-16
// offset. The store always holds valid UTF-8.
//
// The leaves are kept in chunks of at most `chunk_leaves` (128) leaves. Each
// chunk carries the sums of its leaves and a row per leaf with its counts and
// where its text lies (24 bytes a leaf); prefix sums over the chunks are kept
// in a Fenwick tree. A leaf is found by a descent of the tree to its chunk,
// O(log chunks), and a scan of that chunk's rows, which lie in consecutive
// cache lines read in order (a descent of a tree per chunk waited for one line
// per step); the bytes of the leaf that the walk to the position (and a slice
// from it) will read are asked for as soon as its row is found, while the
// leaf's record is still on its way. An edit inside one leaf moves the tree
// and the leaf's row in place. An edit from one leaf into a later one of the
// same chunk is done in place too when the new text fits: the first leaf keeps
// its head, the last its tail, the leaves between go, and the new text is
// shared between the two ends' buffers so that no text moves needlessly. An
// edit that changes the count of leaves erases or inserts inside one chunk
// (128 records at most), rebuilds that chunk's rows and moves the chunks' tree
// in place; only when a chunk is split, merged or dropped does the chunks' tree
// go stale, and the next query that needs it rebuilds it over the chunks (a new
// store fills each to 64 leaves). A cursor caches the last position found, so
// nearby queries walk only the runes in between, and a slice keeps where it
// began, so that replacing the range just sliced finds both of its ends.
//
// Not thread-safe, not even for concurrent reads: queries update the caches.
// Callers receive copies, never references into leaf buffers.
#pragma once

#include <compare>
#include <cstddef>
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

// Where a leaf is: its chunk and its place in the chunk.
struct LeafPos {
  int64_t chunk = -1;
  int64_t leaf = 0;
  auto operator<=>(const LeafPos&) const = default;
};

// Prefix sums over a run of items as a Fenwick tree (1-based, nodes[0]
// unused); current only when valid.
struct SumTree {
  std::vector<StoreSums> nodes;
  int64_t high = 0;  // highest power of two <= number of items
  bool valid = false;

  template <class Sizes>
  void Build(int64_t n, Sizes sizes);  // sizes(i): the sums of item i
  void Add(int64_t k, const StoreSums& delta);
  StoreSums Prefix(int64_t k) const;  // items 0 .. k-1
  // Descends from acc (the sums before the first item): the number of items
  // whose end, in the field picked by F, is at most x, with acc grown by them.
  template <class F>
  int64_t Find(int64_t x, F field, StoreSums& acc) const;
};

// The counts of a chunk's leaves, in order, with where each leaf's text lies;
// current only when valid. A leaf holds at most leaf_bytes bytes, so 32 bits
// hold each count.
struct LeafCounts {
  struct Row {
    int32_t runes = 0;
    int32_t bytes = 0;
    int32_t units = 0;
    int32_t newlines = 0;
    // The leaf's text buffer: a search asks for the text from here while the
    // leaf's record is still on its way.
    const char* text = nullptr;
    StoreSums Sums() const { return {runes, bytes, units, newlines}; }
  };
  std::vector<Row> rows;
  bool valid = false;

  void Build(std::span<const StoreLeaf> leaves);
  // After leaf k changed (its counts or its buffer).
  void Set(int64_t k, const StoreLeaf& leaf);
  // As SumTree::Find, with total the sums of all the leaves: a scan from the
  // first leaf, or from the last when x lies in the second half.
  template <class F>
  int64_t Find(int64_t x, F field, const StoreSums& total, StoreSums& acc) const;
};

// A run of consecutive leaves with their sums and their counts (rebuilt when
// the chunk's leaf count changes, from its leaves alone).
struct StoreChunk {
  ZeroingVector<StoreLeaf> leaves;
  StoreSums sums;
  LeafCounts counts;
};

// A cached position: the rune `index` begins at byte `offset` of leaf `leaf`
// (or offset is the leaf's length and index the rune just past it).
struct StoreCursor {
  LeafPos leaf;
  int64_t index = 0;
  int64_t offset = 0;
  StoreSums base;  // sums of the leaves before `leaf`
};

// Leaf and chunk size. The defaults are the production sizes; tests pass small
// sizes so that splits and merges happen often.
struct StoreOptions {
  int64_t leaf_bytes = 4096;  // largest leaf; at least 8
  // Leaves are cut at about leaf_bytes / 2; a rebuilt remainder shorter than
  // leaf_bytes / 8 is merged with its successor.
  int64_t chunk_leaves = 128;  // most leaves in one chunk; at least 4
  // A chunk that grows past chunk_leaves is cut into chunks of chunk_leaves / 2;
  // one that falls below chunk_leaves / 4 is merged with a neighbour when the two
  // fit in one chunk. A new store fills its chunks to chunk_leaves / 2.
};

// The leaves in order, for tests and for wiping: a read-only view over the
// chunks, valid while the store is not changed. Indexing walks the chunks.
class StoreLeaves {
 public:
  class Iterator {
   public:
    using value_type = StoreLeaf;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const std::vector<StoreChunk>* chunks, LeafPos pos) : chunks_(chunks), pos_(pos) {}
    const StoreLeaf& operator*() const { return (*chunks_)[pos_.chunk].leaves[pos_.leaf]; }
    Iterator& operator++() {
      if (++pos_.leaf == static_cast<int64_t>((*chunks_)[pos_.chunk].leaves.size())) {
        pos_.chunk++;
        pos_.leaf = 0;
      }
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const Iterator& o) const { return pos_ == o.pos_; }

   private:
    const std::vector<StoreChunk>* chunks_ = nullptr;
    LeafPos pos_;
  };

  explicit StoreLeaves(const std::vector<StoreChunk>& chunks) : chunks_(&chunks) {}
  size_t size() const;
  bool empty() const { return chunks_->empty(); }
  const StoreLeaf& operator[](size_t k) const;
  Iterator begin() const { return {chunks_, LeafPos{0, 0}}; }
  Iterator end() const { return {chunks_, LeafPos{static_cast<int64_t>(chunks_->size()), 0}}; }

 private:
  const std::vector<StoreChunk>* chunks_;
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
  void Find(int64_t a) const;         // makes the hint the leaf holding byte a
  const char* Read(int64_t a) const;  // Find, then the hinted leaf's bytes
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
  // Makes list runes start .. end-1, writing over the elements it already
  // holds (up to that many) instead of filling them with zeros first.
  void SliceInto(RuneList& list, int64_t start, int64_t end);
  RuneList Slice(int64_t start, int64_t end);
  TextString String();
  // Appends bytes from .. to-1 (0 <= from, to <= Bytes); nothing when from >= to.
  void WriteBytes(TextString& out, int64_t from, int64_t to);
  // Copies bytes from .. to-1 (as WriteBytes) to out, which has room for them.
  void CopyBytes(char* out, int64_t from, int64_t to);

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
  // The same with the new text as UTF-8, which must be valid and must not lie
  // in the store's own buffers; it is copied into the leaves without a detour
  // through runes or the scratch buffer.
  void ReplaceUTF8(int64_t start, int64_t end, std::string_view text);

  // The grapheme view, with the prefix sums current.
  StoreText GraphemeText();

  // Overwrites every leaf buffer (spare capacity included) and the scratch
  // buffer with zeros. The store's counts are left as they were; callers
  // replace the store afterwards.
  void ZeroBuffers();

  // For tests: the leaves, the chunks, and a check of every invariant (an empty
  // string when all hold, else what is broken).
  StoreLeaves LeavesForTest() const { return StoreLeaves(chunks_); }
  const std::vector<StoreChunk>& ChunksForTest() const { return chunks_; }
  const ByteBuffer& ScratchForTest() const { return scratch_; }
  std::string CheckInvariantsForTest();

 private:
  friend class StoreText;

  int64_t Cut() const { return options_.leaf_bytes / 2; }
  int64_t MergeBelow() const { return options_.leaf_bytes / 8; }

  int64_t ChunkFill() const { return options_.chunk_leaves / 2; }
  int64_t ChunkMergeBelow() const { return options_.chunk_leaves / 4; }

  const StoreLeaf& LeafAt(LeafPos p) const { return chunks_[p.chunk].leaves[p.leaf]; }
  StoreLeaf& LeafAt(LeafPos p) { return chunks_[p.chunk].leaves[p.leaf]; }
  // Steps to the next (previous) leaf; false when there is none (p is then
  // past the end, or unchanged at the first leaf).
  bool Advance(LeafPos& p) const;
  bool Retreat(LeafPos& p) const;

  void SplitLeaves(const char* p, int64_t n, ZeroingVector<StoreLeaf>& out) const;
  // Puts leaves into chunks of ChunkFill() leaves at chunk index at.
  void InsertChunks(int64_t at, ZeroingVector<StoreLeaf>& leaves);
  // Splits, merges or drops chunk c as its size asks; true when the chunks changed.
  bool Rebalance(int64_t c);
  // Prefix sums over the chunks: make the tree current.
  void Sum();
  static void BuildCounts(StoreChunk& chunk);
  // First leaf whose end (in the field picked by F) lies beyond x, with the
  // prefix sums of the leaves before it. Requires a current tree, 0 <= x < total;
  // makes the found chunk's counts current.
  template <class F>
  // The bytes of the found leaf that a walk to x will read are asked for at
  // once, and as many as `ahead` bytes past x too (a slice that follows).
  std::pair<LeafPos, StoreSums> FindLeaf(int64_t x, F field, int64_t ahead = 0);
  // After an edit at byte o of leaf k; chunks_changed when chunks were split,
  // merged or dropped at or after chunk k.chunk - 1.
  void Edited(LeafPos k, int64_t o, bool chunks_changed);
  // Replace with the new text as ins_len bytes of valid UTF-8 at ins and its counts.
  void ReplaceBytes(int64_t start, int64_t end, const char* ins, int64_t ins_len,
                    const StoreSums& added, int64_t added_bidi);
  // An edit from byte lo of leaf li to byte ro of leaf ri, a later leaf of the
  // same chunk, done in place: li keeps its head and takes the new text, ri
  // keeps its tail, the leaves between go, and the two ends join when one is
  // small. False (nothing changed) when the result does not fit in place.
  bool ReplaceAcross(LeafPos li, int64_t lo, LeafPos ri, int64_t ro, const char* ins,
                     int64_t ins_len, const StoreSums& added, int64_t added_bidi);
  // Calls piece(data, n) for the bytes from .. to-1 (from < to), leaf by leaf
  // in order.
  template <class F>
  void ForBytes(int64_t from, int64_t to, F piece);
  // Grows a leaf buffer to hold size bytes (at most leaf_bytes).
  void ReserveLeaf(ByteBuffer& text, int64_t size) const;
  // The leaf and byte offset of rune i (0 <= i < Len); ahead as for FindLeaf.
  std::pair<LeafPos, int64_t> Seek(int64_t i, int64_t ahead = 0);
  std::pair<LeafPos, int64_t> SeekEdge(int64_t i);
  // Writes runes start .. end-1 (start < end) to out.
  void CopySlice(int64_t start, int64_t end, char32_t* out);
  int64_t Walk(LeafPos k, int64_t base, int64_t i);

  StoreOptions options_;
  std::vector<StoreChunk> chunks_;  // never an empty chunk
  SumTree tree_;                    // over the chunks' sums
  StoreSums total_;
  int64_t bidi_ = 0;
  StoreCursor cursor_;
  // Where the last slice began (CopySlice); dropped by every edit.
  StoreCursor slice_start_;
  // Grapheme view hint: leaf read last and its byte range.
  LeafPos read_;
  int64_t read_start_ = 0;
  int64_t read_end_ = -1;
  ByteBuffer scratch_;
};

}  // namespace nodra::text

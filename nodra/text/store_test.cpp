#include "nodra/text/store.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "nodra/internal/bidi/bidi.h"
#include "nodra/text/utf8.h"
#include "support/utf.h"

namespace nodra::text {
namespace {

std::vector<int64_t> LeafSizes(const RuneStore& s) {
  std::vector<int64_t> out;
  for (const StoreLeaf& leaf : s.LeavesForTest()) out.push_back(leaf.text.size());
  return out;
}

std::string Str(RuneStore& s) {
  TextString t = s.String();
  return std::string(t.data(), t.size());
}

RuneList Runes(std::u32string_view s) { return RuneList(s.begin(), s.end()); }

TEST(RuneStoreTest, EmptyStoreHasNoLeaf) {
  auto [s, valid] = RuneStore::New("");
  EXPECT_TRUE(valid);
  EXPECT_TRUE(s.LeavesForTest().empty());
  EXPECT_EQ(s.Len(), 0);
  EXPECT_EQ(Str(s), "");
  EXPECT_EQ(s.LineStart(0), 0);
  EXPECT_EQ(s.LineEnd(0), 0);
  EXPECT_EQ(s.Next(0), 0);
  EXPECT_EQ(s.Prev(0), 0);
  s.Replace(0, 0, Runes(U"ab"));
  EXPECT_EQ(s.LeavesForTest().size(), 1u);
  EXPECT_EQ(Str(s), "ab");
  EXPECT_EQ(s.CheckInvariantsForTest(), "");
}

TEST(RuneStoreTest, InvalidBytesBecomeReplacementCharacters) {
  auto [s, valid] = RuneStore::New(
      "a\xFF"
      "b");
  EXPECT_FALSE(valid);
  EXPECT_EQ(s.Len(), 3);
  EXPECT_EQ(s.Bytes(), 5);
  EXPECT_EQ(s.At(1), 0xFFFDu);
  EXPECT_EQ(Str(s),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(RuneStoreTest, ReplaceStoresNonScalarValuesAsReplacementCharacter) {
  auto [s, valid] = RuneStore::New("ab");
  RuneList bad{0xD800, 0x110000, 0xFFFFFFFF};
  s.Replace(1, 1, bad);
  EXPECT_EQ(Str(s),
            "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(s.CheckInvariantsForTest(), "");
}

// The counts of valid UTF-8 text, rune by rune.
StoreSums NaiveSums(std::string_view text, int64_t& bidi) {
  StoreSums sums;
  bidi = 0;
  sums.bytes = static_cast<int64_t>(text.size());
  while (!text.empty()) {
    support::DecodedRune d = support::DecodeRune(text);
    sums.runes++;
    sums.units += d.rune >= 0x10000 ? 2 : 1;
    sums.newlines += d.rune == '\n';
    bidi += bidi::NeedsBidiRune(static_cast<int32_t>(d.rune));
    text.remove_prefix(d.size);
  }
  return sums;
}

// The counts of a leaf are taken many bytes at a time; every kind of rune at
// every alignment, and runs long enough for the per-byte counters to be summed
// on the way, must count as rune by rune. The store is built from the text, and
// filled from empty both from runes and from UTF-8.
TEST(RuneStoreTest, CountsMatchARuneByRuneCount) {
  const std::string mixed =
      "a\n\xC3\xA9\xD7\xA9\xD8\xB3\xE4\xB8\x80\xF0\x9F\x98\x82\xE2\x80\x8F"
      "\xD5\xBF\xDB\xB0\n";  // a, LF, é, shin, seen, U+4E00, emoji, RLM, U+057F, U+06F0, LF
  struct Case {
    const char* name;
    std::string text;
  };
  std::vector<Case> cases = {
      {"ascii with line feeds", std::string(37, 'x') + "\n\n" + std::string(70, 'y') + "\n"},
      {"mixed", mixed},
      {"four-byte runes across words", std::string(5, 'a') + "\xF0\x9F\x98\x82\xF0\x9F\x98\x82"},
  };
  for (int shift = 0; shift < 17; shift++) {
    std::string t(shift, 'p');
    for (int k = 0; k < 6; k++) t += mixed;
    cases.push_back({"shifted mixed", t});
  }
  // Runs with the same kind of byte in one lane of every 16-byte block, long
  // enough for a per-byte counter to pass 255.
  std::string hebrew;
  while (hebrew.size() < 9000) hebrew += "\xD7\xA9";
  cases.push_back({"two-byte runes past the counters' range", hebrew});
  std::string emoji;
  while (emoji.size() < 9000) emoji += "\xF0\x9F\x98\x82";
  cases.push_back({"four-byte runes past the counters' range", emoji});
  cases.push_back({"line feeds past the counters' range", std::string(9000, '\n')});
  // ASCII is taken 64 bytes at a time where no other byte comes: a run with
  // line feeds, broken by one two-byte rune at each place of such a group.
  for (int at = 0; at < 64; at++) {
    std::string t;
    for (int k = 0; k < 300; k++) t += k % 7 == 3 ? '\n' : static_cast<char>('a' + k % 26);
    t.insert(64 + at, "\xC3\xA9");
    cases.push_back({"an ASCII run broken once", t});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(c.text.size());
    int64_t bidi;
    StoreSums want = NaiveSums(c.text, bidi);
    auto [built, valid] = RuneStore::New(c.text, StoreOptions{1 << 16});
    ASSERT_TRUE(valid);
    auto [from_runes, v2] = RuneStore::New("", StoreOptions{1 << 16});
    from_runes.Replace(0, 0, ToRunes(c.text));
    auto [from_utf8, v3] = RuneStore::New("", StoreOptions{1 << 16});
    from_utf8.ReplaceUTF8(0, 0, c.text);
    for (RuneStore* s : {&built, &from_runes, &from_utf8}) {
      EXPECT_EQ(s->Len(), want.runes);
      EXPECT_EQ(s->Bytes(), want.bytes);
      EXPECT_EQ(s->Units(), want.units);
      EXPECT_EQ(s->Newlines(), want.newlines);
      EXPECT_EQ(s->Bidi(), bidi);
      EXPECT_EQ(Str(*s), c.text);
      EXPECT_EQ(s->CheckInvariantsForTest(), "");
    }
  }
}

TEST(RuneStoreTest, LeavesAreCutNearEqualOnRuneStarts) {
  auto [ascii, v1] = RuneStore::New(std::string(5000, 'x'));
  EXPECT_EQ(LeafSizes(ascii), (std::vector<int64_t>{1667, 1667, 1666}));
  std::string wide;
  for (int i = 0; i < 1001; i++) wide += "\xE4\xB8\x80";  // U+4E00
  auto [w, v2] = RuneStore::New(wide);
  EXPECT_EQ(LeafSizes(w), (std::vector<int64_t>{1503, 1500}));
  EXPECT_EQ(w.CheckInvariantsForTest(), "");
}

TEST(RuneStoreTest, InsertAtLeafBoundaryGoesIntoLaterLeaf) {
  auto [s, valid] = RuneStore::New(std::string(5000, 'x'));
  s.Replace(1667, 1667, Runes(U"y"));
  EXPECT_EQ(LeafSizes(s), (std::vector<int64_t>{1667, 1668, 1666}));
  EXPECT_EQ(s.LeavesForTest()[1].text[0], 'y');
  s.Replace(s.Len(), s.Len(), Runes(U"z"));
  EXPECT_EQ(LeafSizes(s), (std::vector<int64_t>{1667, 1668, 1667}));
  EXPECT_EQ(s.LeavesForTest()[2].text.back(), 'z');
}

TEST(RuneStoreTest, GrowingPastTheLimitRecutsAndDeletingRemovesLeaves) {
  auto [s, valid] = RuneStore::New(std::string(3000, 'x'));
  ASSERT_EQ(s.LeavesForTest().size(), 2u);
  RuneList more(3000, U'y');
  s.Replace(10, 10, more);  // leaf 0 would hold 4500 bytes
  EXPECT_EQ(s.Len(), 6000);
  for (int64_t n : LeafSizes(s)) EXPECT_LE(n, 2051);
  EXPECT_EQ(s.CheckInvariantsForTest(), "");

  auto [t, v2] = RuneStore::New(std::string(5000, 'x'));
  t.Replace(1667, 3334, {});  // exactly the middle leaf
  EXPECT_EQ(LeafSizes(t), (std::vector<int64_t>{1667, 1666}));
  t.Replace(0, t.Len(), {});
  EXPECT_TRUE(t.LeavesForTest().empty());

  auto [u, v3] = RuneStore::New("abc");
  u.Replace(0, 3, {});
  EXPECT_EQ(LeafSizes(u), (std::vector<int64_t>{0}));
}

// Seeking inside a leaf steps forward or backward from the leaf's ends or the
// cursor, many bytes at a time: from every cursor position every rune must be
// found at its byte offset.
TEST(RuneStoreTest, ByteOffsetsFromEveryCursorPosition) {
  std::string text;
  const char* const pieces[] = {"abcdefghij", "\xC3\xA9", "\xE4\xB8\x80", "\xF0\x9F\x98\x82", "\n"};
  uint64_t x = 7;
  while (text.size() < 700) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    text += pieces[(x >> 33) % std::size(pieces)];
  }
  std::vector<int64_t> offsets;  // byte offset of each rune, then the length
  for (size_t i = 0; i < text.size(); i++) {
    if (!IsContinuation(text[i])) offsets.push_back(static_cast<int64_t>(i));
  }
  auto runes = static_cast<int64_t>(offsets.size());
  offsets.push_back(static_cast<int64_t>(text.size()));
  auto [s, valid] = RuneStore::New(text);
  ASSERT_EQ(s.LeavesForTest().size(), 1u);
  for (int64_t from = 0; from <= runes; from += 3) {
    for (int64_t to = 0; to <= runes; to += 5) {
      ASSERT_EQ(s.ByteOffset(from), offsets[from]);
      ASSERT_EQ(s.ByteOffset(to), offsets[to]) << "from " << from << " to " << to;
    }
  }
  EXPECT_EQ(s.CheckInvariantsForTest(), "");
}

// A replacement from one leaf into the next is done in place: the left leaf
// keeps its head, the right one its tail, and the new text is shared between
// them so that neither buffer is reallocated while the removed text made room.
TEST(RuneStoreTest, ReplacementAcrossTwoLeavesStaysInTheirBuffers) {
  struct Case {
    const char* name;
    int64_t start, end;  // in three leaves of 1667, 1667 and 1666 runes
    std::u32string text;
    bool same_buffers;  // the two leaves keep their buffers
    std::vector<int64_t> sizes;
  };
  const std::u32string kilo(1000, U'k');
  std::u32string wide_kilo;  // 2500 bytes: more than the 1000 bytes removed
  for (int i = 0; i < 500; i++) wide_kilo += U"\u00e9\u4e00";
  std::u32string astral(250, U'\U0001F602');  // 1000 bytes, four to a rune
  const std::vector<Case> cases = {
      {"as long as the removed text", 1167, 2167, kilo, true, {1667, 1667, 1666}},
      {"shorter: the left leaf gives up bytes",
       1167,
       2167,
       std::u32string(600, U's'),
       true,
       {1267, 1667, 1666}},
      {"deletion", 1167, 2167, U"", true, {1167, 1167, 1666}},
      {"four-byte runes", 1167, 2167, astral, true, {1292, 1292, 1666}},
      {"the share is cut on a rune start", 1664, 1670, U"\u4e00\u00e9", true, {1665, 1665, 1666}},
      {"no room in either: the left leaf grows",
       1666,
       1668,
       U"\u4e00\u4e00",
       false,
       {1668, 1666, 1666}},
      {"longer than both holes: the left leaf grows",
       1167,
       2167,
       wide_kilo,
       false,
       {2167, 1167, 1666}},
      {"a small end joins the other", 1600, 3300, kilo, false, {2634, 1666}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text(5000, 'x');
    for (int i = 0; i < 5000; i += 7) text[i] = static_cast<char>('a' + i % 26);
    auto [s, valid] = RuneStore::New(text);
    ASSERT_EQ(LeafSizes(s), (std::vector<int64_t>{1667, 1667, 1666}));
    const char* left = s.LeavesForTest()[0].text.data();
    const char* right = s.LeavesForTest()[1].text.data();
    s.Replace(c.start, c.end, RuneList(c.text.begin(), c.text.end()));

    std::u32string want(text.begin(), text.end());
    want.replace(c.start, c.end - c.start, c.text);
    RuneList got = s.Slice(0, s.Len());
    EXPECT_EQ(std::u32string(got.begin(), got.end()), want);
    EXPECT_EQ(s.CheckInvariantsForTest(), "");
    std::vector<int64_t> sizes;
    for (const StoreLeaf& leaf : s.LeavesForTest()) sizes.push_back(leaf.sizes.runes);
    EXPECT_EQ(sizes, c.sizes);
    if (c.same_buffers) {
      EXPECT_EQ(s.LeavesForTest()[0].text.data(), left);
      EXPECT_EQ(s.LeavesForTest()[1].text.data(), right);
    }
  }
}

TEST(RuneStoreTest, SmallRemainderAbsorbsItsSuccessor) {
  auto [s, valid] = RuneStore::New(std::string(5000, 'x'));
  // Delete across leaves 0 and 1, leaving 100 bytes: they absorb leaf 2.
  s.Replace(50, 3284, {});
  EXPECT_EQ(LeafSizes(s), (std::vector<int64_t>{1766}));
  EXPECT_EQ(s.CheckInvariantsForTest(), "");
}

std::vector<size_t> ChunkSizes(const RuneStore& s) {
  std::vector<size_t> out;
  for (const StoreChunk& chunk : s.ChunksForTest()) out.push_back(chunk.leaves.size());
  return out;
}

// Leaves of 4 bytes (cut at 4, largest 8) in chunks of at most 4 leaves.
TEST(RuneStoreTest, ChunksSplitMergeAndDrop) {
  const StoreOptions small{8, 4};
  std::string text(64, 'x');
  auto [s, valid] = RuneStore::New(text, small);
  // 16 leaves, filled two a chunk so that each chunk has room.
  EXPECT_EQ(ChunkSizes(s), (std::vector<size_t>(8, 2)));
  EXPECT_EQ(s.ByteOffset(40), 40);  // the prefix sums are current from here on

  struct Case {
    const char* name;
    int64_t start, end;
    size_t insert;  // runes of 'y'
  };
  const Case cases[] = {
      {"inside one leaf keeps the chunks", 5, 6, 1},
      {"a re-cut inside one chunk grows it", 9, 9, 12},
      {"a chunk past the limit is split", 20, 20, 24},
      {"a delete over several chunks joins the ends", 3, 60, 0},
      {"the last leaves go, their chunks with them", 1, 20, 0},
      {"everything goes", 0, -1, 0},
      {"an empty store takes a long text", 0, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t end = c.end < 0 ? s.Len() : std::min<int64_t>(c.end, s.Len());
    int64_t start = std::min<int64_t>(c.start, end);
    s.Replace(start, end, RuneList(c.insert, U'y'));
    text.replace(start, end - start, std::string(c.insert, 'y'));
    ASSERT_EQ(s.CheckInvariantsForTest(), "");
    ASSERT_EQ(Str(s), text);
    for (size_t n : ChunkSizes(s)) EXPECT_LE(n, 4u);
    // Every position is found through the chunks, and the cursor keeps up.
    for (int64_t i = 0; i < s.Len(); i += 3) ASSERT_EQ(s.At(i), static_cast<char32_t>(text[i]));
    for (int64_t i = s.Len(); i > 0; i -= 5) ASSERT_EQ(s.RuneIndex(s.ByteOffset(i)), i);
    ASSERT_EQ(s.CheckInvariantsForTest(), "");
  }
  EXPECT_EQ(ChunkSizes(s).size(), 13u);  // 25 leaves of 4, two a chunk
}

// A chunk that falls below a quarter of the limit joins a neighbour with room.
TEST(RuneStoreTest, SmallChunkJoinsItsNeighbour) {
  auto [s, valid] = RuneStore::New(std::string(32 * 4, 'x'), StoreOptions{8, 16});
  ASSERT_EQ(ChunkSizes(s), (std::vector<size_t>{8, 8, 8, 8}));
  s.ByteOffset(100);
  // Deleting 6 leaves of the second chunk leaves 2 (below 4): they join the third.
  s.Replace(8 * 4, 14 * 4, {});
  EXPECT_EQ(ChunkSizes(s), (std::vector<size_t>{8, 10, 8}));
  EXPECT_EQ(s.CheckInvariantsForTest(), "");
  EXPECT_EQ(s.Len(), 26 * 4);
  EXPECT_EQ(s.ByteOffset(s.Len() - 1), s.Len() - 1);
}

// Counts and conversions over long ASCII runs (taken eight bytes at a time)
// broken by line feeds and wider runes at every alignment.
TEST(RuneStoreTest, CountsAndOffsetsAcrossAsciiRuns) {
  struct Case {
    const char* name;
    std::u32string insert;  // put after every 'every' ASCII letters
    int every;
  };
  const Case cases[] = {
      {"plain ASCII", U"", 0},
      {"line feeds", U"\n", 5},
      {"line feeds side by side", U"\n\n\n", 9},
      {"two-byte letters", U"\u00E9", 7},
      {"three-byte letters and line feeds", U"\u4E00\n", 11},
      {"surrogate pairs", U"\U0001F600", 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u32string model;
    for (int i = 0; i < 700; i++) {
      model += static_cast<char32_t>('a' + i % 26);
      if (c.every > 0 && i % c.every == c.every - 1) model += c.insert;
    }
    std::string utf8;
    for (char32_t r : model) AppendUtf8(utf8, r);
    auto [s, valid] = RuneStore::New(utf8, StoreOptions{256});
    int64_t bytes = 0, units = 0, lines = 0;
    for (size_t i = 0; i <= model.size(); i++) {
      auto index = static_cast<int64_t>(i);
      ASSERT_EQ(s.ByteOffset(index), bytes) << i;
      ASSERT_EQ(s.RuneIndex(bytes), index) << i;
      ASSERT_EQ(s.RuneAtUTF16(units), (std::pair<int64_t, bool>{index, true})) << i;
      ASSERT_EQ(s.Line(index), lines) << i;
      if (i == model.size()) break;
      if (model[i] >= 0x10000) {
        ASSERT_EQ(s.RuneAtUTF16(units + 1), (std::pair<int64_t, bool>{index, false})) << i;
      }
      bytes += RuneBytes(model[i]);
      units += model[i] >= 0x10000 ? 2 : 1;
      lines += model[i] == '\n';
    }
    EXPECT_EQ(s.Len(), static_cast<int64_t>(model.size()));
    EXPECT_EQ(s.Bytes(), bytes);
    EXPECT_EQ(s.Units(), units);
    EXPECT_EQ(s.Newlines(), lines);
    // The same after the text came in through Replace.
    auto [t, v2] = RuneStore::New("", StoreOptions{256});
    t.Replace(0, 0, RuneList(model.begin(), model.end()));
    EXPECT_EQ(Str(t), utf8);
    EXPECT_EQ(t.Slice(0, t.Len()), RuneList(model.begin(), model.end()));
    EXPECT_EQ(t.CheckInvariantsForTest(), "");
  }
}

TEST(RuneStoreTest, ByteAndRuneOffsets) {
  auto [s, valid] = RuneStore::New(
      "\xC3\xA9"
      "a\xF0\x9F\x98\x80"
      "b");
  EXPECT_EQ(s.RuneIndex(1), 0);
  EXPECT_EQ(s.ByteOffset(-3), 0);
  EXPECT_EQ(s.ByteOffset(s.Len() + 5), s.Bytes());
  EXPECT_EQ(s.RuneIndex(-1), 0);
  EXPECT_EQ(s.RuneIndex(99), s.Len());
  for (int64_t i = 0; i <= s.Len(); i++) EXPECT_EQ(s.RuneIndex(s.ByteOffset(i)), i);
  EXPECT_EQ(s.RuneIndex(4), 2);  // inside the emoji
}

TEST(RuneStoreTest, RuneAtUTF16) {
  auto [s, valid] = RuneStore::New(
      "a\xF0\x9F\x98\x80"
      "b");
  EXPECT_EQ(s.Units(), 4);
  struct Case {
    int64_t u;
    int64_t index;
    bool boundary;
  };
  for (Case c : {Case{-1, 0, true}, Case{0, 0, true}, Case{1, 1, true}, Case{2, 1, false},
                 Case{3, 2, true}, Case{4, 3, true}, Case{5, 3, false}}) {
    auto [i, ok] = s.RuneAtUTF16(c.u);
    EXPECT_EQ(i, c.index) << c.u;
    EXPECT_EQ(ok, c.boundary) << c.u;
  }
}

TEST(RuneStoreTest, Lines) {
  auto [s, valid] = RuneStore::New("ab\ncd");
  EXPECT_EQ(s.LineStart(4), 3);
  EXPECT_EQ(s.LineStart(3), 3);
  EXPECT_EQ(s.LineStart(2), 0);
  EXPECT_EQ(s.LineEnd(0), 2);
  EXPECT_EQ(s.LineEnd(3), 5);
  EXPECT_EQ(s.LineEnd(-4), 2);
  EXPECT_EQ(s.Line(4), 1);
  EXPECT_EQ(s.Line(2), 0);
  EXPECT_EQ(s.Line(3), 1);
  EXPECT_EQ(s.Line(99), 1);
  auto [t, v2] = RuneStore::New("ab\r\ncd");
  EXPECT_EQ(t.LineEnd(0), 3);
}

TEST(RuneStoreTest, GraphemeSteps) {
  auto [s, valid] = RuneStore::New("x\r\ne\xCC\x81y");
  EXPECT_EQ(s.Next(1), 3);
  EXPECT_EQ(s.Prev(5), 3);
  EXPECT_EQ(s.Next(-2), 1);
  EXPECT_EQ(s.Prev(99), 5);
}

TEST(RuneStoreTest, QueryAfterEditInEarlierLeafIsFresh) {
  std::string text;
  for (int i = 0; i < 20000; i++) text += static_cast<char>('a' + i % 26);
  auto [s, valid] = RuneStore::New(text);
  ASSERT_GE(s.LeavesForTest().size(), 6u);
  int64_t far = 19000;
  EXPECT_EQ(s.ByteOffset(far), far);
  s.Replace(5, 5, Runes(U"\u00E9\u00E9"));
  EXPECT_EQ(s.ByteOffset(far + 2), far + 4);
  EXPECT_EQ(s.At(far + 2), static_cast<char32_t>(text[far]));
  EXPECT_EQ(s.CheckInvariantsForTest(), "");
}

// Random replacements on small leaves against a plain vector of runes.
TEST(RuneStoreTest, RandomReplacementsMatchAPlainVector) {
  std::mt19937_64 rng(7);
  const std::u32string alphabet = U"ab\n\r\u00E9\u05D0\u4E00\U0001F600 \t";
  auto pick = [&](int64_t n) {
    return static_cast<int64_t>(std::uniform_int_distribution<int64_t>(0, n)(rng));
  };
  // Small chunks too, so that edits split, merge and drop chunks and span them.
  struct Case {
    int64_t leaf;
    int64_t chunk;
  };
  for (Case c :
       {Case{8, 128}, Case{13, 128}, Case{64, 128}, Case{8, 4}, Case{13, 5}, Case{64, 4}}) {
    int64_t leaf = c.leaf;
    SCOPED_TRACE(::testing::Message() << "leaf " << c.leaf << " chunk " << c.chunk);
    auto [s, valid] = RuneStore::New("", StoreOptions{c.leaf, c.chunk});
    std::u32string model;
    for (int step = 0; step < 3000; step++) {
      int64_t a = pick(model.size());
      int64_t b = pick(model.size());
      if (a > b) std::swap(a, b);
      if (pick(3) == 0) b = std::min<int64_t>(model.size(), a + pick(2));
      std::u32string ins;
      int64_t n = pick(4) == 0 ? pick(40) : pick(3);
      if (model.size() > 400) n = 0;
      for (int64_t k = 0; k < n; k++) ins += alphabet[pick(alphabet.size() - 1)];
      s.Replace(a, b, RuneList(ins.begin(), ins.end()));
      model.replace(a, b - a, ins);
      ASSERT_EQ(s.CheckInvariantsForTest(), "") << "leaf " << leaf << " step " << step;
      ASSERT_EQ(s.Len(), static_cast<int64_t>(model.size()));
      int64_t q = pick(model.size());
      int64_t bytes = 0;
      for (int64_t k = 0; k < q; k++) bytes += RuneBytes(model[k]);
      ASSERT_EQ(s.ByteOffset(q), bytes);
      ASSERT_EQ(s.RuneIndex(bytes), q);
      if (q < static_cast<int64_t>(model.size())) {
        ASSERT_EQ(s.At(q), model[q]);
      }
      ASSERT_EQ(s.CheckInvariantsForTest(), "");
    }
  }
}

// New text given as runes is encoded sixteen ASCII runes at a time: runs that
// end just before, at and after a block's end, a line feed in every lane, and
// a rune beyond ASCII (or no scalar value at all) in each lane of a block.
TEST(RuneStoreTest, EncodesAsciiBlocksAndTheRunesBetweenThem) {
  std::vector<std::u32string> cases;
  for (int run : {0, 1, 15, 16, 17, 31, 32, 33, 64}) {
    for (char32_t other : {U'\u0080', U'\u00E9', U'\u4E00', U'\U0001F600', char32_t{0xD800},
                           char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
      std::u32string s;
      for (int i = 0; i < run; i++) s += static_cast<char32_t>(i % 7 == 3 ? '\n' : 'a' + i % 26);
      s += other;
      s += U"tail of seventeen";
      cases.push_back(s);
    }
  }
  for (int lane = 0; lane < 16; lane++) {
    std::u32string s(48, U'x');
    s[16 + lane] = U'\u05D0';
    s[lane] = U'\n';
    cases.push_back(s);
  }
  cases.push_back(std::u32string(40, U'\n'));
  for (const std::u32string& runes : cases) {
    std::string want;
    int64_t newlines = 0;
    for (char32_t r : runes) {
      AppendUtf8(want, r);
      newlines += r == U'\n';
    }
    auto [s, valid] = RuneStore::New("<>");
    s.Replace(1, 1, RuneList(runes.begin(), runes.end()));
    ASSERT_EQ(Str(s), "<" + want + ">") << want;
    EXPECT_EQ(s.Newlines(), newlines) << want;
    EXPECT_EQ(s.Len(), static_cast<int64_t>(runes.size()) + 2);
    EXPECT_EQ(s.CheckInvariantsForTest(), "");
  }
}

// A slice keeps where it began so that replacing the sliced range finds it at
// once; any edit in between moves the text under it, so the kept start must
// not be used after one.
TEST(RuneStoreTest, ASliceStartIsForgottenByTheNextEdit) {
  struct Case {
    const char* name;
    int64_t start, end;  // the edit between the slice and the queries
    std::u32string text;
  };
  const Case cases[] = {
      {"insert before", 3, 3, U"\u00E9\u4E00"},
      {"delete before", 2, 6, U""},
      {"replace over the start", 20, 44, U"\U0001F600\n"},
      {"insert after", 90, 90, U"zz"},
      {"nothing removed or inserted elsewhere", 95, 95, U""},
  };
  std::u32string base;
  for (int i = 0; i < 120; i++)
    base += i % 9 == 4 ? U'\u00E9' : static_cast<char32_t>('a' + i % 26);
  std::string utf8;
  for (char32_t r : base) AppendUtf8(utf8, r);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [s, valid] = RuneStore::New(utf8, StoreOptions{32, 4});
    std::u32string model = base;
    ASSERT_EQ(s.Slice(30, 60), RuneList(model.begin() + 30, model.begin() + 60));
    s.Replace(c.start, c.end, RuneList(c.text.begin(), c.text.end()));
    model.replace(c.start, c.end - c.start, c.text);
    int64_t bytes = 0;
    for (int64_t k = 0; k < 30; k++) bytes += RuneBytes(model[k]);
    EXPECT_EQ(s.ByteOffset(30), bytes);
    EXPECT_EQ(s.At(30), model[30]);
    s.Replace(30, 60, Runes(U"new"));
    model.replace(30, 30, U"new");
    EXPECT_EQ(s.Slice(0, s.Len()), RuneList(model.begin(), model.end()));
    EXPECT_EQ(s.CheckInvariantsForTest(), "");
    // And replacing the range just sliced, as the editor does.
    ASSERT_EQ(s.Slice(10, 50), RuneList(model.begin() + 10, model.begin() + 50));
    s.Replace(10, 50, Runes(U"\u4E00"));
    model.replace(10, 40, U"\u4E00");
    EXPECT_EQ(s.Slice(0, s.Len()), RuneList(model.begin(), model.end()));
    EXPECT_EQ(s.CheckInvariantsForTest(), "");
  }
}

}  // namespace
}  // namespace nodra::text

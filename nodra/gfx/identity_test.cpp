/*
 * Pins down how identities are numbered: how a scope and a name pack into 64 bits, how indexes and
 * words share the range of names, and which scopes a Tree hands out. The first two tests use plain
 * values without a tree. The others start from a fresh Tree, because scope and word numbers follow
 * the order of calls: a call added early in a test can shift the numbers expected after it.
 */
#include "nodra/gfx/identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace nodra::gfx {

// Reads the nodes a tree made.
struct TreePeer {
  // The scope's value indexes nodes_ directly, reserved 0 and 1 included; at() throws past the
  // end.
  static Scope Feature(const Tree& t, Scope s) { return t.nodes_.at(s.value).feature; }
  static uint16_t Depth(const Tree& t, Scope s) { return t.nodes_.at(s.value).depth; }
  static Scope Parent(const Tree& t, Scope s) { return t.nodes_.at(s.value).parent; }
};

namespace {

TEST(IdentityTest, Values) {
  struct Case {
    const char* name;
    ID id;
    Scope in;
    int64_t index;
    bool ok;
  };
  // Names below 0x80000000 are indexes and the rest are words, so 1 << 31 cannot be kept as an
  // index: it would equal the first word.
  const Case cases[] = {
      {"position in its scope", Scope{7}.At(5), Scope{7}, 5, true},
      {"another scope", Scope{7}.At(5), Scope{8}, 0, false},
      {"scope 0", ID{Scope{0}, Name{5}}, Scope{0}, 0, false},
      {"a word", ID{Scope{7}, Name{0x80000000u}}, Scope{7}, 0, false},
      {"negative index is 0", Scope{7}.At(-1), Scope{7}, 0, true},
      {"too large index is 0", Scope{7}.At(int64_t{1} << 31), Scope{7}, 0, true},
      {"largest index", Scope{7}.At(0x7fffffff), Scope{7}, 0x7fffffff, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [index, ok] = c.id.In(c.in);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(ok, c.ok);
  }
  EXPECT_EQ(Scope{7}.At(5), (ID{Scope{7}, Name{5}}));
  EXPECT_EQ(Index(-1), Name{0});
  EXPECT_EQ(Index(int64_t{1} << 31), Name{0});
  EXPECT_EQ((ID{Scope{2}, Name{0x80000001u}}.Bits()), 0x0000000280000001u);
  EXPECT_TRUE((ID{Scope{0}, Name{9}}.IsZero())) << "scope 0 is none whatever the name";
  EXPECT_FALSE((ID{Scope{1}, Name{0}}.IsZero()));
  // Index 0 is valid too, so the flag, not the number, tells a word from an index.
  EXPECT_EQ(Name{0x80000000u}.Index(), (std::pair<int64_t, bool>{0, false}));
  EXPECT_EQ(Name{12}.Index(), (std::pair<int64_t, bool>{12, true}));
}

TEST(IdentityTest, BitsRoundTrip) {
  std::mt19937_64 rng(19);
  for (int i = 0; i < 1000; ++i) {
    uint64_t r = rng();
    ID id{Scope{static_cast<uint32_t>(r >> 32)}, Name{static_cast<uint32_t>(r)}};
    ASSERT_EQ(IDFromBits(id.Bits()), id);
    ASSERT_EQ(IDFromBits(r).Bits(), r);
  }
}

TEST(TreeTest, ScopesAndWords) {
  Tree tree;
  EXPECT_EQ(tree.Len(), 0);
  Scope page = tree.Feature("page");
  EXPECT_EQ(page, Scope{2}) << "0 and 1 are reserved";
  EXPECT_EQ(tree.Len(), 1);
  // Feature already stored its text as the first word, so asking for it adds none.
  EXPECT_EQ(tree.Name("page"), Name{0x80000000u});
  Scope row = tree.Sub(page, Index(3));
  EXPECT_EQ(row, Scope{3});
  EXPECT_EQ(tree.Len(), 2);
  EXPECT_EQ(tree.Feature("page"), page);
  EXPECT_EQ(tree.Sub(page, Index(3)), row);
  EXPECT_EQ(tree.Len(), 2) << "found in the memo, not made again";
  EXPECT_EQ(tree.Name("close"), Name{0x80000001u});
  EXPECT_EQ(tree.Name("close"), Name{0x80000001u});
  EXPECT_EQ(tree.Name(""), Name{0x80000002u}) << "the empty string is a word";
  EXPECT_NE(tree.Name("Close"), tree.Name("close")) << "words compare byte for byte";

  // The path is page, row, cell at depths 0, 1 and 2; the feature comes down from the root.
  Scope cell = tree.Sub(row, tree.Name("cell"));
  EXPECT_EQ(TreePeer::Feature(tree, page), page);
  EXPECT_EQ(TreePeer::Depth(tree, page), 0);
  EXPECT_EQ(TreePeer::Feature(tree, cell), page);
  EXPECT_EQ(TreePeer::Depth(tree, cell), 2);
  EXPECT_EQ(TreePeer::Parent(tree, cell), row);

  // Another tree numbers its own scopes.
  Tree other;
  EXPECT_EQ(other.Feature("nodra.window-controls"), Scope{2});
  EXPECT_EQ(other.Name("page"), Name{0x80000001u});
}

// Far more steps than the tree keeps in front of its index, asked in
// orders that make them share and evict entries: each step answers the
// scope it was first given, and none is made twice.
TEST(TreeTest, StepsAskedAgainAnswerTheirFirstScope) {
  Tree tree;
  const Scope root = tree.Feature("rows");
  std::vector<std::pair<std::pair<Scope, Name>, Scope>> made;
  for (uint32_t i = 0; i < 3000; ++i) {
    // Every even step is new, so made stays longer than i / 3 and the lookup is in range: at i = 5
    // it holds at least three entries and entry 1 is read.
    const Scope parent = i % 3 == 0 ? root : made[i / 3].second;
    // Odd steps draw on seven words and so repeat: i = 45 asks for root and w3, as i = 3 did.
    const Name name = i % 2 == 0 ? Index(i) : tree.Name("w" + std::to_string(i % 7));
    const Scope s = tree.Sub(parent, name);
    // Repeats are left out of made, so a scope made twice would show as a length above made.size()
    // + 1 at the end.
    if (std::find_if(made.begin(), made.end(), [&](const auto& m) {
          return m.first == std::pair{parent, name};
        }) == made.end()) {
      made.push_back({{parent, name}, s});
    }
  }
  const int64_t len = tree.Len();
  for (int round = 0; round < 2; ++round) {
    for (size_t k = 0; k < made.size(); ++k) {
      const auto& m = round == 0 ? made[k] : made[made.size() - 1 - k];
      ASSERT_EQ(tree.Sub(m.first.first, m.first.second), m.second) << k;
    }
  }
  EXPECT_EQ(tree.Len(), len);
  EXPECT_EQ(static_cast<size_t>(len), made.size() + 1);  // and the feature
}

TEST(TreeDeathTest, ParentOutsideTheTreeStops) {
  Tree tree;
  tree.Feature("page");
  EXPECT_DEATH(tree.Sub(Scope{9}, Index(0)), "gfx: scope 9 is not in this tree");
  Tree empty;
  // Scope 2 is the first number a tree gives out, yet it is refused until a feature has been made.
  EXPECT_DEATH(empty.Sub(Scope{2}, Index(0)), "gfx: scope 2 is not in this tree");
}

}  // namespace
}  // namespace nodra::gfx

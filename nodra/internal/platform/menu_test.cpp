/*
 * Checks the menu numbering in two ways: small hand-written trees with literal expected rows, keys
 * and callback counts, and a thousand random trees compared row by row with a simple recursive
 * model. Row and RandomTree build the input trees, and Model fills a flat vector in the same
 * pre-order as NumberMenu, so both sides can be compared index by index. The model counts
 * duplicates with a fresh map per sibling group and adds up subtree sizes while recursing.
 */
#include "nodra/internal/platform/menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace nodra::platform {
namespace {

MenuItem Row(std::string title, std::vector<MenuItem> submenu = {}) {
  MenuItem item;
  item.Title = std::move(title);
  item.Submenu = std::move(submenu);
  return item;
}

TEST(NumberMenuTest, TreeInPreOrder) {
  // A (children B, C (child D), E), F
  const std::vector<MenuItem> tree = {Row("A", {Row("B"), Row("C", {Row("D")}), Row("E")}), Row("F")};
  // Six rows come out as A=1, B=2, C=3, D=4, E=5, F=6, so D sits between C and E because C's
  // subtree ends before its next sibling starts.
  MenuList numbered = NumberMenu(tree);
  const std::vector<MenuEntry>& list = numbered.Entries;
  ASSERT_EQ(list.size(), 6u);
  const char* titles[] = {"A", "B", "C", "D", "E", "F"};
  const int64_t children[] = {3, 0, 1, 0, 0, 0};
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].ID, int64_t(i) + 1);
    EXPECT_EQ(list[i].Title, titles[i]);
    EXPECT_EQ(list[i].Children, children[i]);
  }
  EXPECT_EQ(TopLevel(list), 2);
  // The index is 0-based: row 0 is A, with B, C, D and E below it; row 2 is C, with only D. Index
  // 6 is one past the end and, like -1, must give 0.
  EXPECT_EQ(SubtreeSize(list, 0), 4);
  EXPECT_EQ(SubtreeSize(list, 2), 1);
  EXPECT_EQ(SubtreeSize(list, 5), 0);
  EXPECT_EQ(SubtreeSize(list, 6), 0);
  EXPECT_EQ(SubtreeSize(list, -1), 0);
  EXPECT_EQ(list[3].Key, "/2:tA/2:tC/2:tD");
  // The keys live in the list's key text, which moves with it.
  const MenuList moved = std::move(numbered);
  EXPECT_EQ(moved.Entries[3].Key, "/2:tA/2:tC/2:tD");
  EXPECT_EQ(moved.Entries[5].Key, "/2:tF");
}

TEST(NumberMenuTest, KeysAndSeparators) {
  MenuItem with_id = Row("Open", {Row("x")});
  // The same ID is used for a top-level row and for a child of another row. Both tokens are "ix",
  // but the parent's key in front keeps the full keys apart.
  with_id.ID = "x";
  MenuItem child_id = Row("ignored");
  child_id.ID = "x";
  MenuItem sep;
  sep.Separator = true;
  sep.Title = "kept";
  sep.Disabled = sep.Checked = true;
  sep.OnSelect = [] {};
  sep.Submenu = {Row("hidden")};
  // Nine rows are listed: seven top-level ones plus the children of the first "Open" and of
  // with_id. The fourth "Open" has an ID, so its token is "ix" and it takes no number from the
  // three titled "Open". The child titled "x" gets "tx", which cannot clash with the ID "x".
  const std::vector<MenuItem> tree = {
      Row("Open", {child_id}), Row("Open"), Row("Open"), with_id, sep, sep, Row("Save & Quit")};
  const MenuList numbered = NumberMenu(tree);
  const std::vector<MenuEntry>& list = numbered.Entries;
  std::vector<std::string> keys;
  for (const MenuEntry& e : list) keys.push_back(std::string(e.Key));
  const std::vector<std::string> want = {"/5:tOpen", "/5:tOpen/2:ix", "/5:tOpen#2", "/5:tOpen#3",
                                         "/2:ix",    "/2:ix/2:tx",    "/1:s",       "/1:s#2",
                                         "/12:tSave & Quit"};
  EXPECT_EQ(keys, want);
  // Index 6 is the first separator, after three "Open" rows, with_id and their two children. Its
  // submenu row "hidden" must not appear in the list.
  const MenuEntry& s = list[6];
  EXPECT_TRUE(s.Separator);
  EXPECT_EQ(s.Title, "kept");
  EXPECT_FALSE(s.Disabled || s.Checked || s.OnSelect);
  EXPECT_EQ(s.Children, 0);
  EXPECT_EQ(TopLevel(list), 7);
}

TEST(NumberMenuTest, Select) {
  int ran = 0;
  auto count = [&ran] { ++ran; };
  MenuItem leaf = Row("leaf");
  leaf.OnSelect = count;
  MenuItem disabled = leaf;
  disabled.Disabled = true;
  MenuItem parent = Row("parent", {leaf});
  parent.OnSelect = count;
  MenuItem sep = leaf;
  sep.Separator = true;
  MenuItem checked = leaf;
  checked.Checked = true;
  // The tree is a temporary that is gone after this statement. The rows stay usable because they
  // own their titles and callbacks, and their keys view the list's own text. The parent's child
  // takes identifier 4, so the separator is 5, the row without a callback 6 and the checked leaf
  // 7.
  const MenuList numbered = NumberMenu({leaf, disabled, parent, sep, Row("none"), checked});
  const std::vector<MenuEntry>& list = numbered.Entries;
  struct Case {
    int64_t id;
    int want;
  };
  const Case cases[] = {
      {0, 0},   // dismissed
      {1, 1},   // enabled leaf
      {2, 0},   // disabled
      {3, 0},   // parent
      {4, 1},   // the parent's child
      {5, 0},   // separator
      {6, 0},   // no callback
      {7, 1},   // checked leaf
      {8, 0},   // past the end
      {-1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The callbacks all add to this one counter by reference, so it is cleared for each case.
    ran = 0;
    Select(list, c.id);
    EXPECT_EQ(ran, c.want);
  }
}

// A plain recursive model of the numbering, against random trees.
struct ModelRow {
  std::string key;
  int64_t children = 0, subtree = 0, depth = 0;
  std::string parent;
};

// Appends the rows of one sibling group and their subtrees to out and returns how many were added,
// which the caller stores as its row's subtree size.
int64_t Model(const std::vector<MenuItem>& items, const std::string& parent, int64_t depth,
              std::vector<ModelRow>& out) {
  int64_t total = 0;
  std::map<std::string, int> seen;
  for (const MenuItem& item : items) {
    // The ID is tested before the separator flag, so a separator with an ID is keyed by that ID.
    const std::string token = !item.ID.empty() ? "i" + item.ID : item.Separator ? "s" : "t" + item.Title;
    std::string key = parent + "/" + std::to_string(token.size()) + ":" + token;
    if (int n = ++seen[token]; n > 1) key += "#" + std::to_string(n);
    // The row is remembered by index, since the recursion below appends to out and may reallocate
    // it, which would invalidate a reference.
    const size_t at = out.size();
    out.push_back({key, 0, 0, depth, parent});
    ++total;
    if (!item.Separator) {
      out[at].children = int64_t(item.Submenu.size());
      // In an assignment the right side is evaluated first (since C++17), so out[at] is looked up
      // only after the recursion has finished growing the vector.
      out[at].subtree = Model(item.Submenu, key, depth + 1, out);
      total += out[at].subtree;
    }
  }
  return total;
}

std::vector<MenuItem> RandomTree(std::mt19937& rng, int depth) {
  // Up to 13 rows at the top and up to 4 in each submenu; zero is possible, so empty menus are
  // covered too.
  std::vector<MenuItem> items(rng() % (depth == 0 ? 14 : 5));
  for (MenuItem& item : items) {
    const uint32_t r = rng() % 10;
    // Few titles, so duplicates are common; some longer than a word, and
    // some differing only in their middle bytes.
    static const char* const kTitles[] = {"a", "b", "c", "eight888", "Recent: report-1.txt", "Recent: report-2.txt"};
    item.Title = kTitles[rng() % (r < 5 ? 3 : 6)];
    if (r == 0) item.Separator = true;
    if (r == 1) item.ID = std::to_string(rng() % 3);
    // Rows at depth 4 get no submenu, which bounds the recursion to five levels. Separators may
    // get one as well, and both sides must then leave it out.
    if (depth < 4 && rng() % 3 == 0) item.Submenu = RandomTree(rng, depth + 1);
  }
  return items;
}

TEST(NumberMenuTest, MatchesRecursiveModel) {
  // The fixed seed gives the same trees on every run, so a failing round number can be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 1000; ++round) {
    const std::vector<MenuItem> tree = RandomTree(rng, 0);
    std::vector<ModelRow> want;
    Model(tree, "", 0, want);
    const MenuList numbered = NumberMenu(tree);
    const std::vector<MenuEntry>& got = numbered.Entries;
    ASSERT_EQ(got.size(), want.size()) << round;
    std::map<std::string, std::set<std::string>> sibling_keys;
    int64_t top = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "round " << round << " row " << i);
      EXPECT_EQ(got[i].ID, int64_t(i) + 1);
      EXPECT_EQ(got[i].Key, want[i].key);
      EXPECT_EQ(got[i].Children, want[i].children);
      EXPECT_EQ(SubtreeSize(got, int64_t(i)), want[i].subtree);
      // Insertion fails on a repeated key, so this checks that keys are unique among the rows
      // sharing a parent key.
      EXPECT_TRUE(sibling_keys[want[i].parent].insert(std::string(got[i].Key)).second);
      top += want[i].depth == 0;
    }
    EXPECT_EQ(TopLevel(got), top) << round;
  }
}

}  // namespace
}  // namespace nodra::platform

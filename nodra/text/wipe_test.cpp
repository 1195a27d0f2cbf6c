#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "nodra/text/editor.h"

namespace nodra::text {
namespace {

std::vector<std::pair<void*, size_t>>* quarantine = nullptr;

void Keep(void* p, size_t n) { quarantine->push_back({p, n}); }

// Keeps every block the zeroing buffers release, so that the test can read
// what was left in them.
class WipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quarantine = &blocks_;
    zeroing_release_hook_for_test = Keep;
  }
  void TearDown() override {
    zeroing_release_hook_for_test = nullptr;
    for (auto [p, n] : blocks_) ::operator delete(p);
    quarantine = nullptr;
  }

  static bool Contains(const void* p, size_t n, std::string_view needle) {
    if (p == nullptr || n < needle.size()) return false;
    const char* b = static_cast<const char*>(p);
    return std::search(b, b + n, needle.begin(), needle.end()) != b + n;
  }

  // Whether any buffer the editor owns holds needle (as UTF-8 or as runes).
  static bool EditorHolds(const Editor& e, std::string_view utf8, std::u32string_view runes) {
    std::string_view wide(reinterpret_cast<const char*>(runes.data()),
                          runes.size() * sizeof(char32_t));
    bool found = false;
    e.ForEachTextBufferForTest([&](const void* p, size_t n) {
      found = found || Contains(p, n, utf8) || Contains(p, n, wide);
    });
    return found;
  }

  bool AllReleasedBlocksAreZero() const {
    for (auto [p, n] : blocks_) {
      const auto* b = static_cast<const unsigned char*>(p);
      if (std::any_of(b, b + n, [](unsigned char c) { return c != 0; })) return false;
    }
    return true;
  }

  std::vector<std::pair<void*, size_t>> blocks_;
};

TEST_F(WipeTest, NoCopyOfTheTextRemainsInTheEditorOrInReleasedBuffers) {
  std::string secret;
  for (int i = 0; i < 40; i++) secret += "horse-battery-\xCE\xA9-staple-";
  Editor e = NewEditor("", StoreOptions{64});
  e.Insert(secret);
  e.SetSelection(10, 30);
  e.Insert("x");
  e.DeleteBackward();
  e.Undo();
  e.Undo();
  e.Redo();
  e.SetSelection(100, 140);
  e.SetMarkedText("horse", {5, 5});  // the composition keeps the runes it replaced
  e.SetMarkedText("horse-battery", {3, 3});
  std::string_view shown = e.String();
  ASSERT_NE(shown.find("horse-battery"), std::string_view::npos);
  ASSERT_TRUE(EditorHolds(e, "horse-battery", U"horse-battery"));

  e.Wipe();

  EXPECT_FALSE(EditorHolds(e, "horse", U"horse"));
  EXPECT_FALSE(EditorHolds(e, "staple", U"staple"));
  EXPECT_FALSE(blocks_.empty());
  EXPECT_TRUE(AllReleasedBlocksAreZero());
  EXPECT_EQ(e.String(), "");
  EXPECT_FALSE(e.Undo());
  EXPECT_FALSE(e.Redo());
  EXPECT_FALSE(e.Composition().second);
  EXPECT_EQ(e.Selection(), (std::pair<int64_t, int64_t>{0, 0}));
}

TEST_F(WipeTest, AShortSecretInsideTheEditorObjectIsZeroed) {
  Editor e = NewEditor("hunter2");
  ASSERT_EQ(e.String(), "hunter2");
  ASSERT_TRUE(EditorHolds(e, "hunter2", U"hunter2"));
  e.Wipe();
  EXPECT_FALSE(EditorHolds(e, "hunter", U"hunter"));
  EXPECT_TRUE(AllReleasedBlocksAreZero());
}

TEST_F(WipeTest, LeafAndScratchBuffersReadAsZeros) {
  Editor e = NewEditor(std::string(300, 's'), StoreOptions{64});
  e.Insert("tail");
  RuneStore& store = e.StoreForTest();
  store.ZeroBuffers();
  for (const StoreLeaf& leaf : store.LeavesForTest()) {
    EXPECT_EQ(leaf.text.size(), 0u);
    const char* p = leaf.text.data();
    EXPECT_TRUE(std::all_of(p, p + leaf.text.capacity(), [](char c) { return c == 0; }));
  }
  const ByteBuffer& scratch = store.ScratchForTest();
  EXPECT_TRUE(std::all_of(scratch.data(), scratch.data() + scratch.capacity(),
                          [](char c) { return c == 0; }));
}

TEST_F(WipeTest, ConfigurationSurvives) {
  Editor e = NewEditor("1234");
  int edge_calls = 0;
  e.OnDeleteAtEdge = [&](bool) { edge_calls++; };
  e.Restrict([](char32_t r) { return r >= '0' && r <= '9'; }, 3);
  CodeOptions code;
  code.AutoClose = true;
  e.SetCode(code);
  e.Insert("5");
  e.Wipe();
  e.Insert("a1b2c3d4");
  EXPECT_EQ(e.String(), "123");
  e.SetSelection(0, 0);
  e.DeleteBackward();
  EXPECT_EQ(edge_calls, 1);
  Editor f = NewEditor("");
  f.SetCode(code);
  f.Wipe();
  f.Type("(");
  EXPECT_EQ(f.String(), "()");
}

// A full history hands the lists of the entry it drops to the next edit. The
// oldest entry here removed one secret and inserted another (which stays in
// the text); once it is dropped, the next edit either takes its lists, which
// must then hold the new runes and zeros only, or releases them zeroed. Wipe
// zeroes lists still kept.
TEST_F(WipeTest, ListsOfADroppedHistoryEntryKeepNoOldText) {
  struct Case {
    const char* name;
    int64_t removed;   // runes the edit after the drop replaces
    std::string next;  // and what it inserts
    bool reused;       // the dropped entry's 20-rune lists take both
  };
  const Case cases[] = {
      {"shorter texts reuse the lists", 12, "0123456789AB", true},
      {"longer texts release them", 30, std::string(100, 'L'), false},
      {"texts that would leave them mostly empty release them", 4, "0123", false},
      {"wipe before the next edit", 0, "", false},
  };
  const std::u32string_view removed_secret = U"horse-battery-staple";
  const std::u32string_view inserted_secret = U"correct-donkey-wire!";
  auto wide = [](std::u32string_view s) {
    return std::string_view(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(char32_t));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e = NewEditor("horse-battery-staple" + std::string(2000, '.'), StoreOptions{64});
    e.SetSelection(0, 20);
    e.Insert("correct-donkey-wire!");
    for (int64_t i = 0; i < kHistoryMaxEntries; i++) {
      e.SetSelection(100 + i, 101 + i);
      e.Insert("yz");  // replaces a selection: an entry of its own
    }
    ASSERT_EQ(static_cast<int64_t>(e.HistoryForTest().size()), kHistoryMaxEntries);
    ASSERT_EQ(e.HistoryForTest().front().start, 100);  // the secrets' entry was dropped
    ASSERT_TRUE(EditorHolds(e, "horse-battery", U"horse-battery"));  // its lists are kept
    if (c.next.empty()) {
      e.Wipe();
    } else {
      e.SetSelection(1000, 1000 + c.removed);
      e.Insert(c.next);
      const HistoryEdit& last = e.HistoryForTest().back();
      ASSERT_EQ(last.removed, RuneList(c.removed, U'.'));
      ASSERT_EQ(last.inserted, RuneList(c.next.begin(), c.next.end()));
      EXPECT_EQ(last.removed.capacity() == 20, c.reused);
      EXPECT_EQ(last.inserted.capacity() == 20, c.reused);
      for (const RuneList* list : {&last.removed, &last.inserted}) {
        const void* p = list->data();
        size_t n = list->capacity() * sizeof(char32_t);
        EXPECT_FALSE(Contains(p, n, wide(removed_secret.substr(0, 5))));
        EXPECT_FALSE(Contains(p, n, wide(inserted_secret.substr(0, 5))));
        // Past the new runes, up to the capacity, only zeros.
        const auto* bytes = static_cast<const unsigned char*>(p);
        EXPECT_TRUE(std::all_of(bytes + list->size() * sizeof(char32_t), bytes + n,
                                [](unsigned char b) { return b == 0; }));
      }
    }
    EXPECT_FALSE(EditorHolds(e, "horse", U"horse"));
    EXPECT_TRUE(AllReleasedBlocksAreZero());
  }
}

}  // namespace
}  // namespace nodra::text

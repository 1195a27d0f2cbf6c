/*
 * Checks the change queue and the change-record parser through what a caller can see: the names
 * and the resync mark that Drain returns, and how often the wake function ran. Queue tests feed
 * post and postResync directly; parser tests build byte buffers with layout, and parse runs them
 * through parseNotifications into a fresh Watch and drains it. Expected results come from tables
 * or from a small model kept beside the real code. The random tests use fixed seeds, so a failing
 * round comes back on the next run.
 */
#include "nodra/internal/filewatch/watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/utf.h"

namespace nodra::filewatch {
namespace {

// A watch with no backend and a counted wake.
struct Counted {
  // Declared before the watch because the wake lambda reaches it through this: members are
  // destroyed in reverse order, so the counter outlives the watch that may call it.
  std::atomic<int> wakes{0};
  Watch watch{[this] { wakes++; }, false, nullptr};
};

// A case replays its steps on a fresh queue and drains once more at the end, so want_names covers
// what arrived since the last kDrain step, while want_wakes counts over the whole case. In "drain
// re-arms the wake" the first "a" wakes, the drain makes the queue quiet, the second "a" wakes
// again and "b" finds it busy: 2 wakes.
TEST(WatchQueue, Cases) {
  struct Step {
    enum Kind { kPost, kPostMany, kResync, kDrain, kClose } kind;
    std::string name;
    int count = 1;  // kPostMany: names name0..name<count-1>; kPost: repeats
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> want_names;
    bool want_resync;
    int want_wakes;
  };
  using S = Step;
  const Case cases[] = {
      {"one file written 100 times", {{S::kPost, "a.txt", 100}}, {"a.txt"}, false, 1},
      {"arrival order kept",
       {{S::kPost, "b"}, {S::kPost, "a"}, {S::kPost, "b"}, {S::kPost, "c"}},
       {"b", "a", "c"},
       false,
       1},
      {"1024 distinct names fit", {{S::kPostMany, "n", 1024}}, {}, false, 1},
      {"1025 distinct names resync with one wake", {{S::kPostMany, "n", 1025}}, {}, true, 1},
      {"a known name at the bound is no overflow",
       {{S::kPostMany, "n", 1024}, {S::kPost, "n5"}},
       {},
       false,
       1},
      {"resync on a quiet queue wakes", {{S::kResync, ""}}, {}, true, 1},
      {"resync on a busy queue does not wake", {{S::kPost, "a"}, {S::kResync, ""}}, {}, true, 1},
      {"names after a resync are dropped",
       {{S::kResync, ""}, {S::kPost, "a"}, {S::kResync, ""}},
       {},
       true,
       1},
      {"drain re-arms the wake",
       {{S::kPost, "a"}, {S::kDrain, ""}, {S::kPost, "a"}, {S::kPost, "b"}},
       {"a", "b"},
       false,
       2},
      {"drain clears the mark",
       {{S::kResync, ""}, {S::kDrain, ""}, {S::kPost, "x"}},
       {"x"},
       false,
       2},
      {"closed drops everything",
       {{S::kPost, "a"}, {S::kClose, ""}, {S::kDrain, ""}, {S::kPost, "b"}, {S::kResync, ""}},
       {},
       false,
       1},
      {"names differing in case are two names",
       {{S::kPost, "A"}, {S::kPost, "a"}},
       {"A", "a"},
       false,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Counted q;
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case S::kPost:
          for (int i = 0; i < s.count; i++) q.watch.post(s.name);
          break;
        case S::kPostMany:
          for (int i = 0; i < s.count; i++) q.watch.post(s.name + std::to_string(i));
          break;
        case S::kResync:
          q.watch.postResync();
          break;
        case S::kDrain:
          (void)q.watch.Drain();
          break;
        case S::kClose:
          // The steps after a close expect no names, no mark and no further wake; the one wake the
          // closed case wants comes from the post before it.
          ASSERT_TRUE(q.watch.Close().has_value());
          break;
      }
    }
    Changes got = q.watch.Drain();
    // An empty want_names stands for the generated list n0, n1 and so on when the case starts with
    // kPostMany and wants no resync. The case of 1025 names wants a resync, so it takes the other
    // branch and really expects an empty list.
    if (c.want_names.empty() && !c.want_resync && c.steps[0].kind == S::kPostMany) {
      ASSERT_EQ(got.Names.size(), size_t(c.steps[0].count));
      for (int i = 0; i < c.steps[0].count; i++) EXPECT_EQ(got.Names[i], "n" + std::to_string(i));
    } else {
      EXPECT_EQ(got.Names, c.want_names);
    }
    EXPECT_EQ(got.Resync, c.want_resync);
    EXPECT_EQ(q.wakes.load(), c.want_wakes);
  }
}

// The skip function sees the parts between slashes from left to right, and the first one it
// refuses ends the asking: for ".git/index" it never sees "index". Empty parts count too, so
// "a//b" asks three times and an empty name once. A skipped name must not wake the reader either.
TEST(WatchQueue, SkipAsksEveryComponentInOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> asked;  // components the skip function saw
    bool kept;
  };
  const Case cases[] = {
      {"a.txt", {"a.txt"}, true},      {"dir/sub/file", {"dir", "sub", "file"}, true},
      {".git/index", {".git"}, false}, {"src/.git", {"src", ".git"}, false},
      {"a//b", {"a", "", "b"}, true},  {"", {""}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    int wakes = 0;
    Watch w([&] { wakes++; }, true,
            [&](std::string_view part) {
              // Keeps a copy, so the comparison after post does not depend on how long the viewed
              // characters live.
              asked.emplace_back(part);
              return part == ".git";
            });
    w.post(c.name);
    EXPECT_EQ(asked, c.asked);
    Changes got = w.Drain();
    EXPECT_EQ(got.Names.size(), c.kept ? 1u : 0u);
    EXPECT_EQ(wakes, c.kept ? 1 : 0);
  }
}

// The wake runs outside the lock: draining from inside it must not hang.
TEST(WatchQueue, WakeMayDrain) {
  std::vector<std::string> seen;
  // The lambda needs the watch it is passed to, so it goes through a pointer set after
  // construction; a wake during construction would dereference null.
  Watch* self = nullptr;
  Watch w(
      [&] {
        for (std::string& n : self->Drain().Names) seen.push_back(std::move(n));
      },
      false, nullptr);
  self = &w;
  w.post("a");
  w.post("b");  // the wake drained "a", so "b" wakes again
  // The queue is quiet again since the second wake drained "b", so this wakes a third time; that
  // drain takes the mark, and the lambda reads only the names.
  w.postResync();
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(w.Drain().Resync);  // drained by the third wake
}

// The queue against a model: an ordered list and a set with the bound, and
// the wake counted on every quiet-to-busy transition.
TEST(WatchQueue, MatchesModelOnRandomSequences) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; round++) {
    SCOPED_TRACE(round);
    int wakes = 0;
    Watch w([&] { wakes++; }, false, nullptr);
    std::vector<std::string> model;
    std::set<std::string> model_seen;
    bool model_resync = false;
    int model_wakes = 0;
    const int universe = 1 + int(rng() % 2000);  // sometimes past the bound
    Changes reused;
    for (int step = 0; step < 3000; step++) {
      // Out of 100 steps, about 90 post a name, 2 ask for a resync and 8 drain.
      unsigned op = rng() % 100;
      if (op < 90) {
        std::string name = "f" + std::to_string(rng() % universe);
        // Taken before the model changes, because a wake is owed for the state the post finds, not
        // the one it leaves.
        bool quiet = model.empty() && !model_resync;
        if (!model_resync && !model_seen.count(name)) {
          if (model.size() >= kMaxNames) {
            model.clear();
            model_seen.clear();
            model_resync = true;
          } else {
            model.push_back(name);
            model_seen.insert(name);
          }
          // Reached only when the post changed something; a repeated name or a post under a resync
          // owes no wake. On overflow the list was full, so quiet is false and this adds 0.
          model_wakes += quiet;
        }
        w.post(name);
      } else if (op < 92) {
        model_wakes += model.empty() && !model_resync;
        model.clear();
        model_seen.clear();
        model_resync = true;
        w.postResync();
      } else {
        // The same object is passed each time, so names or a mark left from an earlier drain would
        // show up in the comparison.
        w.Drain(reused);
        ASSERT_EQ(reused.Names, model);
        ASSERT_EQ(reused.Resync, model_resync);
        model.clear();
        model_seen.clear();
        model_resync = false;
      }
      // Compared after every step, so a wake that comes too early or too late fails even if the
      // totals would later agree.
      ASSERT_EQ(wakes, model_wakes) << "step " << step;
    }
  }
}

// Each of the 4 threads posts its own 100 names 200 times over, giving 400 distinct names, below
// the 1024 that fit. Nobody drains meanwhile, so the queue turns busy once and one wake is right
// however the threads interleave.
TEST(WatchQueue, ConcurrentPostersWakeOncePerTransition) {
  std::atomic<int> wakes{0};
  Watch w([&] { wakes++; }, false, nullptr);
  std::vector<std::jthread> posters;
  for (int t = 0; t < 4; t++) {
    posters.emplace_back([&w, t] {
      for (int i = 0; i < 20000; i++)
        w.post("t" + std::to_string(t) + "-" + std::to_string(i % 100));
    });
  }
  // Destroying a jthread joins it, so all posts have finished before the drain below.
  posters.clear();  // joins
  Changes got = w.Drain();
  EXPECT_EQ(got.Names.size(), 400u);
  EXPECT_FALSE(got.Resync);
  EXPECT_EQ(wakes.load(), 1);
}

// Runs on every platform, so where watching is unsupported the missing wake function must still be
// the error reported first.
TEST(OpenWatch, NeedsAWakeFunction) {
  support::Result<std::unique_ptr<Watch>> w = openWatch(".", false, nullptr, nullptr);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().Message(), "filewatch: a wake function is required");
}

#ifndef _WIN32
TEST(OpenWatch, UnsupportedWithoutBackend) {
  support::Result<std::unique_ptr<Watch>> w =
      openWatch(std::filesystem::temp_directory_path().string(), false, nullptr, [] {});
  ASSERT_FALSE(w.has_value());
  EXPECT_TRUE(support::Is(w.error(), kErrUnsupported));
  EXPECT_EQ(w.error().Message(), "filewatch: directory watching is not supported on this platform");
}
#endif

// ---- Change records ----

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Low byte first: 20 is written as 20, 0, 0, 0. The vector must already reach at + 4.
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

// The defaults describe a well-formed record. Setting size or next changes only that header field;
// the name's bytes and the start of the following record stay as they would be.
struct Record {
  uint32_t action = 1;
  std::u16string name;
  int64_t size = -1;  // the declared name length in bytes; -1: the real one
  int64_t next = -1;  // the next-offset; -1: the aligned end, 0 for the last
};

// Records laid out as the system lays them out, each starting on a 4-byte
// boundary; with the starts of the records.
std::vector<uint8_t> layout(const std::vector<Record>& records,
                            std::vector<size_t>* starts = nullptr) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i < records.size(); i++) {
    const Record& r = records[i];
    size_t at = b.size();
    if (starts) starts->push_back(at);
    size_t bytes = r.name.size() * 2;
    // Header of 12 bytes plus the name, rounded up to a multiple of 4: "abc" at offset 0 gives 12
    // + 6 + 3 = 21, rounded down to 20. The resize fills the padding with zeros.
    size_t end = (at + 12 + bytes + 3) & ~size_t(3);
    b.resize(end);
    bool last = i + 1 == records.size();
    put32(b, at, uint32_t(r.next >= 0 ? r.next : (last ? 0 : end - at)));
    put32(b, at + 4, r.action);
    put32(b, at + 8, uint32_t(r.size >= 0 ? r.size : bytes));
    for (size_t k = 0; k < r.name.size(); k++) {
      b[at + 12 + 2 * k] = uint8_t(r.name[k]);
      b[at + 13 + 2 * k] = uint8_t(r.name[k] >> 8);
    }
  }
  return b;
}

// Parses into a fresh watch from a heap copy of exactly the given bytes, so
// that the sanitizers see any read past them.
Changes parse(std::span<const uint8_t> bytes, int* wakes = nullptr) {
  int n = 0;
  Watch w([&] { n++; }, false, nullptr);
  auto exact = std::make_unique<uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), exact.get());
  parseNotifications(w, std::span<const uint8_t>(exact.get(), bytes.size()));
  if (wakes) *wakes = n;
  return w.Drain();
}

TEST(ParseNotifications, Records) {
  struct Case {
    const char* name;
    std::vector<Record> records;
    std::vector<std::string> want;
    bool resync;
  };
  // A resync also discards names posted earlier from the same buffer, which is why "a" is missing
  // from the odd-length and past-the-end cases. A bad next offset only stops the walk, so there
  // "a" stays.
  const Case cases[] = {
      {"every action",
       {{1, u"a"}, {2, u"b"}, {3, u"c"}, {4, u"old"}, {5, u"new"}},
       {"a", "b", "c", "old", "new"},
       false},
      {"other actions and empty names skipped",
       {{0, u"zero"}, {6, u"six"}, {1, u""}, {1, u"kept"}},
       {"kept"},
       false},
      {"separators become slashes", {{3, u"dir\\sub\\file.txt"}}, {"dir/sub/file.txt"}, false},
      {"non-ASCII names",
       {{1, u"caf\u00e9"}, {1, u"\u65e5\u672c"}, {1, u"\U0001F600.png"}},
       {"caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80.png"},
       false},
      {"unpaired surrogates",
       {{1, std::u16string(1, u'\xD800') + u"x"}, {1, std::u16string(1, u'\xDC00')}},
       {"\xef\xbf\xbdx", "\xef\xbf\xbd"},
       false},
      {"duplicates posted once", {{3, u"a"}, {3, u"a"}, {2, u"a"}}, {"a"}, false},
      {"odd length makes the rest a resync", {{1, u"a"}, {1, u"bb", 3}, {1, u"c"}}, {}, true},
      {"name past the end is a resync", {{1, u"a"}, {1, u"b", 4000}}, {}, true},
      {"next offset past the end stops quietly", {{1, u"a", -1, 9999}, {1, u"b"}}, {"a"}, false},
      {"zero next offset ends the buffer", {{1, u"a", -1, 0}, {1, u"b"}}, {"a"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = layout(c.records);
    Changes got = parse(b);
    EXPECT_EQ(got.Names, c.want);
    EXPECT_EQ(got.Resync, c.resync);
  }
}

TEST(ParseNotifications, ShortBuffers) {
  std::vector<uint8_t> b = layout({{1, u"abc"}});  // 12 + 6 bytes, padded to 20
  for (size_t n = 0; n <= b.size(); n++) {
    SCOPED_TRACE(n);
    Changes got = parse(std::span<const uint8_t>(b.data(), n));
    // A header cut short ends quietly; a name cut short is a resync.
    EXPECT_EQ(got.Names, n >= 18 ? std::vector<std::string>{"abc"} : std::vector<std::string>{});
    // From 12 bytes on the header is whole and declares 6 name bytes, which fit once n reaches 18;
    // the 2 padding bytes are not needed.
    EXPECT_EQ(got.Resync, n >= 12 && n < 18);
  }
}

// Random valid and malformed records, cut at random lengths: every record
// wholly inside the bytes is posted, and a malformed or cut name is a
// resync; random bytes never read outside the buffer.
TEST(ParseNotifications, FuzzedBuffers) {
  std::mt19937 rng(99);
  // The two halves of a surrogate pair are separate letters here, so names hold whole pairs as
  // well as lone or reversed halves.
  const std::u16string alphabet = u"ab\\.\u00e9\u65e5\xD83D\xDE00";
  for (int round = 0; round < 3000; round++) {
    SCOPED_TRACE(round);
    std::vector<Record> records(1 + rng() % 12);
    for (Record& r : records) {
      r.action = rng() % 8;
      for (unsigned k = rng() % 6; k > 0; k--) r.name.push_back(alphabet[rng() % alphabet.size()]);
      if (rng() % 20 == 0) r.size = int64_t(r.name.size() * 2 + 1);
      if (rng() % 30 == 0) r.size = int64_t(rng() % 70000);
    }
    std::vector<size_t> starts;
    std::vector<uint8_t> b = layout(records, &starts);
    size_t cut = rng() % 3 == 0 ? b.size() : rng() % (b.size() + 1);

    std::vector<std::string> want;
    bool resync = false;
    for (size_t i = 0; i < records.size(); i++) {
      const Record& r = records[i];
      // A record starting past the cut has 0 bytes left; the min keeps the unsigned subtraction
      // from wrapping.
      size_t left = cut - std::min(cut, starts[i]);
      if (left < 12) break;
      size_t size = r.size >= 0 ? size_t(r.size) : r.name.size() * 2;
      // Checked before the action, so a bad length forces a resync even in a record whose action
      // would be skipped. The subtraction relies on the 12-byte check above.
      if (size % 2 != 0 || size > left - 12) {
        resync = true;
        break;
      }
      if (r.action >= 1 && r.action <= 5 && !r.name.empty()) {
        std::string n = support::Utf16ToUtf8(r.name);
        std::replace(n.begin(), n.end(), '\\', '/');
        if (std::find(want.begin(), want.end(), n) == want.end()) want.push_back(n);
      }
      // The distance between starts is the record's next offset. One that equals the bytes left
      // does not stop here; the next turn finds 0 bytes and ends quietly.
      if (i + 1 == records.size() || starts[i + 1] - starts[i] > left) break;
    }
    if (resync) want.clear();
    int wakes = 0;
    Changes got = parse(std::span<const uint8_t>(b.data(), cut), &wakes);
    ASSERT_EQ(got.Names, want);
    ASSERT_EQ(got.Resync, resync);
    // Nothing drains during the parse, so the first name or the resync gives the single wake, and
    // a resync after names adds none.
    ASSERT_EQ(wakes, (want.empty() && !resync) ? 0 : 1);

    // Only memory access is tested here: the result is dropped, and parse's exact-size copy lets a
    // sanitizer catch a read past the end.
    std::vector<uint8_t> noise(rng() % 200);
    for (uint8_t& x : noise) x = uint8_t(rng() % 4 == 0 ? rng() % 16 : rng());
    (void)parse(noise);
  }
}

}  // namespace
}  // namespace nodra::filewatch

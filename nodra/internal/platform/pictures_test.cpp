/*
 * Exercises the label picture cache through its keys, reference counts and idle list, then checks
 * the pixel-bounds scan and the LCD rule. Tests build a key with pictureTestKey and a picture with
 * pictureOf and hand both to store, which returns a pointer carrying one reference. Each acquire
 * that finds a picture adds a reference, and release gives one back. When the last one goes, the
 * picture stays in the cache on the idle list, where acquire can revive it or eviction can destroy
 * it. Destruction shows up in counters bumped by the texture's deleter.
 */
#include "nodra/internal/platform/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace nodra::platform {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// The key only views its text, so the caller's string must outlive it; the default literal does.
// Fields not set here keep their defaults, and the first test relies on those differing from the
// values it assigns, such as skip 4 or italic true.
labelPictureKeyView pictureTestKey(std::string_view text = "Settings") {
  labelPictureKeyView k;
  k.value = text;
  k.fields.color[0] = 1;
  k.fields.color[1] = 0.5;
  k.fields.color[2] = 0.25;
  k.fields.color[3] = 1;
  k.fields.size = 16;
  k.fields.weight = 0.5;
  k.fields.scale = 1;
  k.fields.width = 100;
  k.fields.height = 22;
  k.fields.baseline = 16;
  return k;
}

// A picture of w × h whose texture handle counts its destruction.
std::unique_ptr<labelPicture> pictureOf(int w, int h, int* destroyed) {
  auto p = std::make_unique<labelPicture>();
  p->width = w;
  p->height = h;
  // The int exists only to give the handle something to own. The deleter runs when the last owner
  // lets go, so the count rises exactly once per picture; a null counter means nobody is watching.
  p->texture = std::shared_ptr<void>(new int(0), [destroyed](void* v) {
    delete static_cast<int*>(v);
    if (destroyed) ++*destroyed;
  });
  return p;
}

TEST(PictureKeyTest, EveryFieldDistinguishesAndNaNIsNeverUsed) {
  struct Case {
    const char* name;
    std::function<void(labelPictureKeyView&)> change;
  };
  // Each case changes one field of the base key, so a miss that fails to happen points at the one
  // field that comparison or lookup ignores.
  const Case fields[] = {
      {"value", [](auto& k) { k.value = "Settingz"; }},
      {"red", [](auto& k) { k.fields.color[0] = 0.9; }},
      {"green", [](auto& k) { k.fields.color[1] = 0.4; }},
      {"blue", [](auto& k) { k.fields.color[2] = 0.3; }},
      {"alpha", [](auto& k) { k.fields.color[3] = 0.5; }},
      {"size", [](auto& k) { k.fields.size = 17; }},
      {"weight", [](auto& k) { k.fields.weight = 0.7f; }},
      {"scale", [](auto& k) { k.fields.scale = 1.5f; }},
      {"width", [](auto& k) { k.fields.width = 101; }},
      {"height", [](auto& k) { k.fields.height = 23; }},
      {"skip", [](auto& k) { k.fields.skip = 4; }},
      {"baseline", [](auto& k) { k.fields.baseline = 15; }},
      {"font generation", [](auto& k) { k.fields.fontGeneration = 1; }},
      {"native generation", [](auto& k) { k.fields.nativeGeneration = 1; }},
      {"rendering generation", [](auto& k) { k.fields.renderingGeneration = 1; }},
      {"italic", [](auto& k) { k.fields.italic = true; }},
      {"allow LCD", [](auto& k) { k.fields.allowLCD = true; }},
  };
  labelPictureCache cache;
  const labelPictureKeyView base = pictureTestKey();
  ASSERT_TRUE(base.usable());
  // The reference returned here is never released, so the base picture stays in use for the whole
  // test and is counted again at the end.
  ASSERT_NE(cache.store(base, pictureOf(2, 2, nullptr)), nullptr);
  for (const Case& c : fields) {
    SCOPED_TRACE(c.name);
    labelPictureKeyView k = base;
    c.change(k);
    EXPECT_FALSE(k == base);
    // Holds for ordinary values only; the NaN cases below expect the opposite from the same
    // comparison.
    EXPECT_TRUE(k == k);
    EXPECT_EQ(cache.acquire(k), nullptr) << "another key finds nothing";
  }
  // NaN compares unequal to itself, so a picture stored under such a key could never be found
  // again. That is why store must refuse it as well as acquire.
  const Case nans[] = {
      {"red", [](auto& k) { k.fields.color[0] = kNaN; }},
      {"green", [](auto& k) { k.fields.color[1] = kNaN; }},
      {"blue", [](auto& k) { k.fields.color[2] = kNaN; }},
      {"alpha", [](auto& k) { k.fields.color[3] = kNaN; }},
      {"size", [](auto& k) { k.fields.size = kNaNf; }},
      {"weight", [](auto& k) { k.fields.weight = kNaNf; }},
      {"scale", [](auto& k) { k.fields.scale = kNaNf; }},
  };
  for (const Case& c : nans) {
    SCOPED_TRACE(std::string("NaN ") + c.name);
    labelPictureKeyView k = base;
    c.change(k);
    EXPECT_FALSE(k == k);
    EXPECT_FALSE(k.usable());
    EXPECT_EQ(cache.store(k, pictureOf(2, 2, nullptr)), nullptr) << "never stored";
    EXPECT_EQ(cache.acquire(k), nullptr) << "never found";
  }
  // Only the base picture is in the cache: neither the failed lookups nor the refused stores left
  // an entry behind.
  EXPECT_EQ(cache.size(), 1u);
  // Negative zero equals zero, so it finds the same picture.
  labelPictureKeyView zero = base, minusZero = base;
  // 0.0 and -0.0 compare equal but differ in their bits, so a hash taken over raw bytes would
  // separate two equal keys.
  zero.fields.color[2] = 0.0;
  minusZero.fields.color[2] = -0.0;
  ASSERT_NE(cache.store(zero, pictureOf(2, 2, nullptr)), nullptr);
  EXPECT_EQ(cache.acquire(minusZero), cache.acquire(zero));
  EXPECT_EQ(cache.size(), 2u);
  // The stored key owns its text: the caller's storage may go.
  std::string text = "Settings";
  labelPictureKeyView again = pictureTestKey(text);
  // The new text has the same eight characters' length, so it overwrites the buffer in place and
  // the view still points at valid storage, now with other contents.
  text.assign("xxxxxxxx");
  EXPECT_EQ(again.value, "xxxxxxxx");
  labelPicture* p = cache.acquire(pictureTestKey());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->key.value, "Settings");
  // One reference from the first store and one from the acquire just above.
  EXPECT_EQ(p->refs, 2);
}

TEST(PictureCacheTest, CostAndSharing) {
  labelPictureCache cache;
  int destroyed = 0;
  labelPicture* p = cache.store(pictureTestKey("abc"), pictureOf(10, 4, &destroyed));
  ASSERT_NE(p, nullptr);
  // Three bytes of text, 160 bytes for 40 pixels at four bytes each, and a fixed 320 make 483.
  EXPECT_EQ(p->bytes, 3 + 10 * 4 * 4 + 320);
  EXPECT_EQ(p->refs, 1);
  EXPECT_EQ(p->cache, &cache);
  // Storing the same key again shares the first picture and drops the new one.
  EXPECT_EQ(cache.store(pictureTestKey("abc"), pictureOf(10, 4, &destroyed)), p);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(p->refs, 2);
  p->release();
  EXPECT_EQ(p->refs, 1);
  EXPECT_EQ(cache.idleBytes(), 0);
  p->release();
  // The last release does not destroy the picture; it becomes idle and its whole cost counts as
  // idle bytes.
  EXPECT_EQ(cache.oldest(), p);
  EXPECT_EQ(cache.idleBytes(), p->bytes);
  EXPECT_EQ(cache.acquire(pictureTestKey("abc")), p) << "an idle picture is found again";
  EXPECT_EQ(cache.idleBytes(), 0);
  EXPECT_EQ(cache.oldest(), nullptr);
  p->release();
  // A limit of 0 leaves no room for idle pictures. The release before it matters, because a
  // picture in use is not on the idle list.
  cache.evict(0);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(cache.entries(), nullptr) << "the empty map is dropped";
}

// The idle list against a naive model: random acquires and releases of
// pictures of random cost.
TEST(PictureCacheTest, IdleListFollowsANaiveModel) {
  // The fixed seed repeats the same sequence on each run, so a failing step number can be
  // reproduced.
  std::mt19937 rng(7);
  labelPictureCache cache;
  // Expected state of one key: alive with refs 0 means idle, and not alive means never stored or
  // already evicted.
  struct Model {
    int refs = 0;
    int64_t bytes = 0;
    bool alive = false;
  };
  constexpr int kKeys = 120;
  std::vector<std::string> texts;
  for (int i = 0; i < kKeys; ++i) texts.push_back("label " + std::to_string(i));
  std::vector<Model> model(kKeys);
  std::vector<int> idle;  // least recently released first
  // Deleters keep pointers to elements of destroyed, so it gets its full size here and must not
  // grow.
  std::vector<int> destroyed(kKeys, 0), stored(kKeys, 0);
  std::vector<labelPicture*> held;  // one entry per reference
  // Runs parallel to held: the same index names the reference and its key, so both are erased
  // together.
  std::vector<int> heldKey;
  auto key = [&](int i) { return pictureTestKey(texts[size_t(i)]); };
  int evictions = 0;
  auto modelIdleBytes = [&] {
    int64_t n = 0;
    for (int i : idle) n += model[size_t(i)].bytes;
    return n;
  };
  for (int step = 0; step < 4000; ++step) {
    const int i = int(rng() % kKeys);
    // With nothing held the step must acquire, with 30 held it must release, and in between a coin
    // decides. Keys may repeat, so one picture can carry several references.
    if (held.empty() || (held.size() < 30 && rng() % 2 == 0)) {
      labelPicture* p = cache.acquire(key(i));
      if (model[size_t(i)].alive) {
        ASSERT_NE(p, nullptr) << "step " << step;
        if (model[size_t(i)].refs == 0) idle.erase(std::find(idle.begin(), idle.end(), i));
      } else {
        ASSERT_EQ(p, nullptr) << "step " << step;
        // Up to 2000 × 120: some forty idle pictures pass the 8 MiB budget.
        const int w = 1 + int(rng() % 2000), h = 1 + int(rng() % 120);
        p = cache.store(key(i), pictureOf(w, h, &destroyed[size_t(i)]));
        ++stored[size_t(i)];
        // Starts at 0 references because the shared increment below counts the one store returned.
        model[size_t(i)] = {0, pictureCost(texts[size_t(i)].size(), w, h), true};
      }
      ++model[size_t(i)].refs;
      held.push_back(p);
      heldKey.push_back(i);
    } else {
      const size_t at = rng() % held.size();
      const int k = heldKey[at];
      held[at]->release();
      held.erase(held.begin() + long(at));
      heldKey.erase(heldKey.begin() + long(at));
      // Mirrors what release has already done in the cache: append the key as newest, then drop
      // from the oldest end until the total fits the budget.
      if (--model[size_t(k)].refs == 0) {
        idle.push_back(k);
        while (!idle.empty() && modelIdleBytes() > kIdlePictureBytes) {
          model[size_t(idle.front())].alive = false;
          ++evictions;
          idle.erase(idle.begin());
        }
      }
      ASSERT_LE(cache.idleBytes(), kIdlePictureBytes);
    }
    ASSERT_EQ(cache.idleBytes(), modelIdleBytes()) << "step " << step;
    // The idle list in order, both ways.
    std::vector<int> forward;
    for (labelPicture* p = cache.oldest(); p; p = p->next) {
      // Skips the six characters of "label ", so "label 57" gives key 57.
      forward.push_back(std::stoi(p->key.value.substr(6)));
      ASSERT_EQ(p->refs, 0);
    }
    ASSERT_EQ(forward, idle) << "step " << step;
    int backward = 0;
    for (labelPicture* p = cache.newest(); p; p = p->previous) ++backward;
    ASSERT_EQ(backward, int(idle.size()));
    size_t alive = 0;
    for (int k = 0; k < kKeys; ++k) {
      alive += model[size_t(k)].alive;
      // An evicted picture's texture went with it; a live one's is kept.
      ASSERT_EQ(stored[size_t(k)] - destroyed[size_t(k)], model[size_t(k)].alive ? 1 : 0);
    }
    ASSERT_EQ(cache.size(), alive);
  }
  EXPECT_GT(evictions, 20) << "the budget was reached";
  for (labelPicture* p : held) p->release();
  // Leaves no picture whose deleter could still write to the counters, which are destroyed before
  // the cache.
  cache.evict(0);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.idleBytes(), 0);
  EXPECT_EQ(cache.oldest(), nullptr);
  EXPECT_EQ(cache.newest(), nullptr);
}

TEST(PicturePixelBoundsTest, MatchesANaiveScan) {
  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    const int w = 1 + int(rng() % 40), h = 1 + int(rng() % 12);
    std::vector<uint8_t> px(size_t(w) * h * 4, 0);
    // Zero to three bytes are set in any channel, so rounds with no ink at all occur too.
    const int set = int(rng() % 4);
    for (int i = 0; i < set; ++i) px[rng() % px.size()] = uint8_t(1 + rng() % 255);
    // Starts inverted, with exclusive right and bottom ends. One set byte in pixel (3, 1) gives 3,
    // 1, 4, 2, so x1 stays 0 only when nothing was found.
    int x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c)
          if (px[(size_t(y) * w + x) * 4 + c] != 0) {
            x0 = std::min(x0, x), y0 = std::min(y0, y);
            x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
          }
    const InkBox want = x1 == 0 ? InkBox{} : InkBox{x0, y0, x1, y1};
    ASSERT_EQ(picturePixelBounds(px, w, h), want) << "round " << round;
  }
  const std::vector<uint8_t> zero(16 * 4 * 4, 0);
  // A blank picture yields one pixel at the origin rather than an empty box.
  EXPECT_EQ(picturePixelBounds(zero, 16, 4), (InkBox{0, 0, 1, 1}));
}

TEST(AllowLCDTest, WindowWithoutCompositionOrOpaqueBackground) {
  struct Case {
    bool window, composition;
    double alpha;
    bool want;
  };
  // A window without composition passes even at alpha 0; the other cases need alpha 1, and 0.99 is
  // not enough.
  const Case cases[] = {
      {true, false, 0, true},  {true, true, 0.5, false}, {true, true, 1, true},
      {false, false, 0.99, false}, {false, false, 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(allowLCD(c.window, c.composition, c.alpha), c.want)
        << c.window << c.composition << c.alpha;
  }
}

}  // namespace
}  // namespace nodra::platform

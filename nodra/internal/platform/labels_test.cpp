/*
 * Checks how labels become textures: rounding to device pixels, size limits, the horizontal window
 * of a label that gets drawn, what makes a drawn label stale, emoji detection, and the slots that
 * labels keep from frame to frame. Most tests are tables whose cases edit a copy of a base label
 * and compare one function's result. The slot tests drive a LabelSlots through a recorder that
 * logs its callbacks; the hand-written cases pin single rules, and the random run compares each
 * frame with a naive model. Both keep state across frames, so the order of the Store calls
 * matters.
 */
#include "nodra/internal/platform/labels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

namespace nodra::platform {
namespace {

TEST(DevicePixelsTest, PositionAndExtent) {
  struct Case {
    // The position is a double and the scale a float, as in the calls below; the expected results
    // are 64-bit, so that a huge product can saturate instead of wrapping.
    double x, w;
    float scale;
    int64_t pos, extent;
  };
  // An extent is the distance between two rounded edges, not a rounded width. At 1e300 both edges
  // saturate to INT64_MAX, which leaves an extent of 0, and a not-a-number position gives 0 for
  // both results.
  const Case cases[] = {
      {0, 10, 1, 0, 10},
      {0.5, 10, 1, 1, 10},     // halves round up
      {-0.5, 1, 1, 0, 1},      // floor(-0.5 + 0.5) = 0
      {10.2, 0.6, 1.5, 15, 1}, // 15.3 -> 15, 16.2 -> 16
      {1.0 / 3, 1.0 / 3, 3, 1, 1},
      {std::nan(""), 10, 1, 0, 0},
      {1e300, 1, 1e30f, INT64_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " + " << c.w << " at " << c.scale);
    EXPECT_EQ(DevicePosition(c.x, c.scale), c.pos);
    EXPECT_EQ(DeviceExtent(c.x, c.w, c.scale), c.extent);
  }
  // Neighbouring spans tile: the extents of a row of cells add up to the
  // extent of the whole row.
  int64_t sum = 0;
  // Neighbours round the edge they share to the same pixel, so the sum telescopes to the last edge
  // minus the first. Rounding each width of 9.625 pixels by itself would give 7 × 10 = 70 whatever
  // the start.
  for (int i = 0; i < 7; ++i) sum += DeviceExtent(3.3 + i * 7.7, 7.7, 1.25f);
  EXPECT_EQ(sum, DeviceExtent(3.3, 7 * 7.7, 1.25f));
}

TEST(DevicePixelsTest, LabelTextureFits) {
  struct Case {
    int64_t w, h;
    bool fits;
  };
  // Two limits apply: a side of at most 16384 and an area of at most 16384 × 1024 = 4096 × 4096 =
  // 16777216. So 4097 × 4096 fails on area alone and 16385 × 1 on its side alone. Sides of zero or
  // less do not fit.
  const Case cases[] = {
      {1, 1, true},          {16384, 1024, true},  {16384, 1025, false}, {16385, 1, false},
      {0, 10, false},        {10, -1, false},      {4096, 4096, true},   {4097, 4096, false},
      {INT64_MAX, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(LabelTextureFits(c.w, c.h), c.fits);
  }
}

}  // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into an unnamed
// namespace, so this function stands outside the one that holds the tests.
void PrintTo(const LabelWindow& w, std::ostream* os) {
  *os << "{skip " << w.Skip << ", width " << w.Width << (w.Ok ? ", ok}" : ", none}");
}

namespace {

// A visible label to start from: non-empty text, opaque colour and a non-zero font size, so that a
// case which draws nothing does so because of its own edit.
TextLabel Text(float x, float width, float height) {
  TextLabel l;
  l.Value = "text";
  l.X = x;
  l.Width = width;
  l.Height = height;
  l.FontSize = 16;
  l.Color = {1, 1, 1, 1};
  return l;
}

TEST(LabelWindowTest, Windows) {
  struct Case {
    const char* name;
    std::function<void(TextLabel&)> edit;
    // The skip and current width describe the window the label already has; 0 and 0 mean it has
    // none yet.
    int64_t viewport, skip, current;
    LabelWindow want;
  };
  // The clip is in the same coordinates as the label's X. With the label at 100, a clip from 300
  // to 500 skips 300 - 100 = 200 pixels and keeps 200.
  const auto clip = [](float x, float w) {
    return [=](TextLabel& l) {
      l.Clipped = true;
      l.Clip = {x, 0, w, 40};
    };
  };
  // A 20000-pixel label exceeds the 16384 limit, so its window is three times the visible part,
  // starting one visible part earlier and shifted to stay inside the label. At X -5000 in an 800
  // viewport, 5000 to 5800 shows: skip 4200, width 2400. At X -19500 only 500 pixels show, so the
  // width is 1500 and the skip 20000 - 1500 = 18500.
  const Case cases[] = {
      {"plain", [](TextLabel&) {}, 800, 0, 0, {0, 1000, true}},
      {"transparent text draws nothing", [](TextLabel& l) { l.Color.Alpha = 0; }, 800, 0, 0, {}},
      {"zero width", [](TextLabel& l) { l.Width = 0; }, 800, 0, 0, {}},
      {"clip at column 300", clip(300, 200), 800, 0, 0, {200, 200, true}},
      {"clip left of the label", [](TextLabel& l) { l.X = 400; l.Clipped = true; l.Clip = {300, 0, 2000, 40}; },
       800, 0, 0, {0, 1000, true}},
      {"clip missing the label", clip(1200, 100), 800, 0, 0, {}},
      {"clipped grid is not narrowed",
       [](TextLabel& l) {
         // The clip alone would give skip 200 and width 200. A grid ignores it and takes its width
         // from its runs: 136 pixels are 17 cells of 8, more than the 4 cells in use.
         l.Mono = true;
         l.CellWidth = 8;
         l.Runs = {{.Column = 0, .Bytes = 4, .Cells = 4}};
         l.Clipped = true;
         l.Clip = {300, 0, 200, 40};
       },
       800, 0, 0, {0, 136, true}},
      {"grid cap 264",
       [](TextLabel& l) {
         l.Mono = true;
         l.CellWidth = 8;
         // The last run ends at column 25, or 200 pixels. The expected 264 pixels are 33 cells,
         // still far less than the label's own width of 1000.
         l.Runs = {{.Column = 0, .Bytes = 4, .Cells = 4}, {.Column = 20, .Bytes = 5, .Cells = 5}};
       },
       800, 0, 0, {0, 264, true}},
      {"wide label beyond the viewport", [](TextLabel& l) { l.X = 1000; l.Width = 20000; }, 800, 0,
       0, {}},
      {"wide label after widening", [](TextLabel& l) { l.X = 1000; l.Width = 20000; }, 1600, 0, 0,
       {0, 1800, true}},
      {"wide label scrolled", [](TextLabel& l) { l.X = -5000; l.Width = 20000; }, 800, 0, 0,
       {4200, 2400, true}},
      {"wide label keeps a covering window", [](TextLabel& l) { l.X = -5100; l.Width = 20000; },
       800, 4200, 2400, {4200, 2400, true}},
      {"wide label leaves its window", [](TextLabel& l) { l.X = -6000; l.Width = 20000; }, 800,
       4200, 2400, {5200, 2400, true}},
      {"wide label near its end", [](TextLabel& l) { l.X = -19500; l.Width = 20000; }, 800, 0, 0,
       {18500, 1500, true}},
      {"wide label without a viewport", [](TextLabel& l) { l.Width = 20000; }, 0, 0, 0,
       {0, 16384, true}},
      {"too tall for any texture", [](TextLabel& l) { l.Height = 20000; }, 800, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextLabel l = Text(100, 1000, 40);
    c.edit(l);
    // A current window is kept while it covers the visible part. The window 4200 to 6600 covers
    // 5100 to 5900 at X -5100, but not 6000 to 6800 at X -6000, so there it moves to 5200.
    EXPECT_EQ(labelWindow(l, c.viewport, 1, c.skip, c.current), c.want);
  }
}

TEST(LabelWindowTest, BitmapAndScale) {
  TextLabel l = Text(10, 50.2f, 20);
  l.Bitmap.Pix = std::make_shared<std::vector<uint8_t>>(16);
  l.Bitmap.Length = 16;
  l.Color.Alpha = 0;  // a bitmap draws whatever its colour
  // The width is rounded up by itself: 50.2 × 1.5 = 75.3 gives 76. The distance between the
  // rounded edges, 90 - 15 = 75, would cut off the last partial column.
  EXPECT_EQ(labelWindow(l, 800, 1.5f, 0, 0), (LabelWindow{0, 76, true}));
  EXPECT_EQ(labelPixelOrigin(l, 1.5f).X, 15);
  l.Bitmap = {};
  l.OriginX = 3;
  EXPECT_EQ(labelPixelOrigin(l, 1.5f).X, 20);  // (3 + 10) × 1.5 = 19.5 rounds up
}

TEST(LabelWindowTest, TextureWidthByHeight) {
  // The width is the area limit divided by the height, rounded down and capped at 16384: 16777216
  // / 1025 gives 16368. Heights outside 1 to 16384 give 0.
  const int64_t cases[][2] = {{0, 0}, {1, 16384}, {1024, 16384}, {1025, 16368},
                              {16384, 1024}, {16385, 0}, {-1, 0}};
  for (const auto& [height, want] : cases) EXPECT_EQ(LabelTextureWidth(height), want) << height;
}

TEST(LabelContentTest, WhatCountsAsContent) {
  const auto pixels = std::make_shared<std::vector<uint8_t>>(64);
  // Holds the same zero bytes as the first buffer but in other storage, to show that bitmaps are
  // compared by where they lie and not byte by byte.
  const auto same_bytes = std::make_shared<std::vector<uint8_t>>(64);
  TextLabel base = Text(10, 100, 20);
  base.Runs = {{.Column = 0, .Bytes = 4, .Cells = 4}};
  TextLabel bitmap = base;
  // The length of 32 leaves room in the 64 bytes for the case that starts at offset 4. Copies of
  // this label share the pixels, so an unedited copy still counts as the same bitmap.
  bitmap.Bitmap = {pixels, 0, 32};
  // Not-a-number never equals itself, so such a label always counts as
  // changed; a zero of either sign is the same size.
  TextLabel nan_size = base;
  nan_size.FontSize = std::nanf("");
  TextLabel nan_bitmap = bitmap;
  // A bitmap's label height is not part of its content, so even a not-a-number here must not
  // report a change, unlike the same height on a text label.
  nan_bitmap.Height = std::nanf("");
  struct Case {
    const char* name;
    const TextLabel* from;
    std::function<void(TextLabel&)> edit;
    bool changed;
  };
  const Case cases[] = {
      {"nothing", &base, [](TextLabel&) {}, false},
      {"moved", &base, [](TextLabel& l) { l.X = 50; l.Y = 7; l.OriginX = 2; }, false},
      {"wider", &base, [](TextLabel& l) { l.Width = 300; }, false},
      {"layer, identity and clip", &base,
       [](TextLabel& l) {
         // These fields decide where, in what order and how much of a label shows, not its pixels,
         // so changing them must not cause a new drawing.
         l.Layer = 3;
         l.Identity = {1, 2};
         l.Clipped = true;
         l.Clip = {0, 0, 5, 5};
       },
       false},
      {"text", &base, [](TextLabel& l) { l.Value = "other"; }, true},
      {"height of text", &base, [](TextLabel& l) { l.Height = 21; }, true},
      {"height of a bitmap", &bitmap, [](TextLabel& l) { l.Height = 21; }, false},
      {"colour", &base, [](TextLabel& l) { l.Color.Green = 0.5; }, true},
      {"run colour", &base, [](TextLabel& l) { l.Runs[0].Color = {1, 0, 0, 1}; }, true},
      {"run count", &base, [](TextLabel& l) { l.Runs.push_back({}); }, true},
      {"font generation", &base, [](TextLabel& l) { l.FontGeneration = 1; }, true},
      {"baseline", &base, [](TextLabel& l) { l.Baseline = 1; }, true},
      {"texture version", &base, [](TextLabel& l) { l.TextureVersion = 1; }, true},
      {"same storage", &bitmap, [&](TextLabel& l) { l.Bitmap = {pixels, 0, 32}; }, false},
      {"other offset", &bitmap, [&](TextLabel& l) { l.Bitmap = {pixels, 4, 32}; }, true},
      {"equal bytes elsewhere", &bitmap, [&](TextLabel& l) { l.Bitmap = {same_bytes, 0, 32}; },
       true},
      {"bitmap version", &bitmap, [](TextLabel& l) { l.BitmapVersion = 2; }, true},
      // Each number of the content on its own.
      {"font size", &base, [](TextLabel& l) { l.FontSize = 11; }, true},
      {"weight", &base, [](TextLabel& l) { l.Weight = 0.4f; }, true},
      {"italic", &base, [](TextLabel& l) { l.Italic = true; }, true},
      {"red", &base, [](TextLabel& l) { l.Color.Red = 0.5; }, true},
      {"blue", &base, [](TextLabel& l) { l.Color.Blue = 0.5; }, true},
      {"alpha", &base, [](TextLabel& l) { l.Color.Alpha = 0.5; }, true},
      {"mono", &base, [](TextLabel& l) { l.Mono = true; }, true},
      {"mono face", &base, [](TextLabel& l) { l.MonoFace = gfx::MonoFace::kClassic; }, true},
      {"cell width", &base, [](TextLabel& l) { l.CellWidth = 8; }, true},
      {"high font generation", &base, [](TextLabel& l) { l.FontGeneration = 0x80000000u; }, true},
      {"high texture version", &base, [](TextLabel& l) { l.TextureVersion = 0xFFFFFFFFu; }, true},
      {"texture id", &base, [](TextLabel& l) { l.TextureID = 9; }, true},
      {"texture handle", &base, [](TextLabel& l) { l.TextureHandle = 9; }, true},
      {"texture width", &base, [](TextLabel& l) { l.TextureWidth = 9; }, true},
      {"texture height", &base, [](TextLabel& l) { l.TextureHeight = 9; }, true},
      {"bitmap id", &bitmap, [](TextLabel& l) { l.BitmapID = 9; }, true},
      {"bitmap width", &bitmap, [](TextLabel& l) { l.BitmapWidth = 9; }, true},
      {"bitmap height", &bitmap, [](TextLabel& l) { l.BitmapHeight = 9; }, true},
      {"bitmap stride", &bitmap, [](TextLabel& l) { l.BitmapStride = 9; }, true},
      {"no longer a bitmap", &bitmap, [](TextLabel& l) { l.Bitmap = {}; }, true},
      {"not-a-number size", &nan_size, [](TextLabel&) {}, true},
      {"not-a-number text height", &base, [](TextLabel& l) { l.Height = std::nanf(""); }, true},
      {"not-a-number bitmap height", &nan_bitmap, [](TextLabel&) {}, false},
      {"negative zero weight", &base, [](TextLabel& l) { l.Weight = -0.0f; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The edit works on a copy because several cases share one starting label; editing that label
    // itself would leak into later cases.
    TextLabel now = *c.from;
    c.edit(now);
    EXPECT_EQ(labelContentChanged(*c.from, now), c.changed);
  }
}

TEST(LabelContentTest, SameText) {
  // Every length around the eight-byte steps, with one byte changed at each
  // position: the first, the last and those where two words overlap.
  for (size_t n = 0; n <= 25; ++n) {
    std::string a(n, 'a');
    // Different letters at neighbouring positions let a comparison that reads the wrong offset
    // show up; a run of one letter would hide it.
    for (size_t i = 0; i < n; ++i) a[i] = static_cast<char>('a' + i % 26);
    SCOPED_TRACE(n);
    // The copy has its own storage, so equality cannot come from comparing pointers.
    EXPECT_TRUE(sameText(a, std::string(a)));
    EXPECT_FALSE(sameText(a, a + "x"));
    for (size_t i = 0; i < n; ++i) {
      std::string b = a;
      // Flipping the top bit always changes the byte and gives a value outside ASCII, so the
      // comparison must look at all eight bits.
      b[i] = static_cast<char>(b[i] ^ 0x80);
      EXPECT_FALSE(sameText(a, b)) << i;
    }
  }
}

TEST(ColorGlyphsTest, Texts) {
  struct Case {
    const char* text;
    bool color;
  };
  const Case cases[] = {
      {"Settings", false},
      {"\u526a\u8d34\u677f\u5386\u53f2", false},  // Chinese
      {"ok \U0001F600", true},                       // emoji block
      {"\U0001F1E8\U0001F1F3", true},               // regional indicators
      {"\u2764\uFE0F", true},                       // text symbol made emoji
      {"a\u200Db", true},                            // zero-width joiner
      {"\u2764", false},                             // text presentation by default
      {"\u231A", true},   {"\u2B50", true},   {"\u2B51", false},
      {"\u25FD", true},   {"\u25FC", false},  {"\u27BF", true},
      {"\u2192", false},                              // arrows lie outside the blocks
      {"\xF0\x9F", false},                          // a cut emoji is not one
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ColorGlyphs(c.text), c.color);
  }
}

// What the callbacks saw, per slot: the identity of the label stored there
// (closing clears it).
struct Recorder {
  std::vector<gfx::TextIdentity> stored;
  std::vector<int> updates, closes;
  LabelSlots slots;

  void Store(std::span<const TextLabel> labels) {
    // The callers pass temporary vectors that end with the statement, so the labels may be used
    // only during this call; the recorder copies just the identity.
    slots.Store(
        labels,
        [this](int s, const TextLabel& l) {
          // A new slot is first seen here, so the vector grows to hold it. Closing a slot indexes
          // without a check, which relies on the slot having been stored before.
          if (stored.size() <= static_cast<size_t>(s)) stored.resize(s + 1);
          stored[s] = l.Identity;
          updates.push_back(s);
        },
        [this](int s) {
          stored[s] = {};
          closes.push_back(s);
        });
  }
};

// Owner 0 marks a plain label without an identity, which is matched by its position in the list
// instead.
TextLabel Label(uint32_t owner, uint64_t item, uint16_t layer = 0) {
  TextLabel l;
  l.Identity = {owner, item};
  l.Layer = layer;
  return l;
}

std::vector<int> Of(std::span<const int> s) { return {s.begin(), s.end()}; }

TEST(LabelSlotsTest, ReuseByIdentityAndPosition) {
  Recorder r;
  r.Store(std::vector{Label(1, 1), Label(0, 0), Label(1, 2)});
  EXPECT_EQ(Of(r.slots.Frame()), (std::vector{0, 1, 2}));
  // Identities follow their labels; the plain label keeps its position's slot.
  r.Store(std::vector{Label(1, 2), Label(0, 0), Label(1, 1)});
  EXPECT_EQ(Of(r.slots.Frame()), (std::vector{2, 1, 0}));
  EXPECT_TRUE(r.closes.empty());
  // A duplicate identity gets a new slot; a plain label where an identified
  // one was takes a fresh slot too.
  r.Store(std::vector{Label(0, 0), Label(1, 2), Label(1, 2)});
  // Position 0 last held slot 2, which belongs to the identity (1, 2), so the plain label cannot
  // take it. Slots 0 and 1 are not free until this frame ends, so the new slots are 3 and 4.
  EXPECT_EQ(Of(r.slots.Frame()), (std::vector{3, 2, 4}));
  EXPECT_EQ(Of(r.slots.Free()), (std::vector{0, 1}));
  // Freed slots are taken from the back of the free list.
  r.Store(std::vector{Label(9, 9), Label(8, 8)});
  EXPECT_EQ(Of(r.slots.Frame()), (std::vector{1, 0}));
  EXPECT_EQ(Of(r.slots.Free()), (std::vector{2, 3, 4}));
  // An empty list frees everything.
  r.Store({});
  EXPECT_TRUE(r.slots.Frame().empty());
  EXPECT_EQ(Of(r.slots.Free()), (std::vector{0, 1, 2, 3, 4}));
  // Freed slots are kept for reuse, so the size does not shrink with the list.
  EXPECT_EQ(r.slots.Size(), 5);
}

TEST(LabelSlotsTest, OrderIsByLayerStable) {
  Recorder r;
  r.Store(std::vector{Label(1, 1, 2), Label(1, 2, 0), Label(1, 3, 2), Label(1, 4, 1),
                            Label(1, 5, 0)});
  // The layers 2, 0, 2, 1, 0 belong to slots 0 to 4. The result lists slots, lowest layer first,
  // and equal layers keep their list order: 1 and 4, then 3, then 0 and 2.
  EXPECT_EQ(Of(r.slots.Order()), (std::vector{1, 4, 3, 0, 2}));
}

// The naive rules, with maps and linear searches.
struct Model {
  std::vector<gfx::TextIdentity> identity;
  std::vector<int> frame, free;
  std::map<std::pair<uint32_t, uint64_t>, int> ids;

  std::vector<int> Store(const std::vector<TextLabel>& labels) {
    std::vector<bool> used(identity.size(), false);
    std::vector<int> next;
    std::map<std::pair<uint32_t, uint64_t>, int> next_ids;
    for (size_t i = 0; i < labels.size(); ++i) {
      const gfx::TextIdentity id = labels[i].Identity;
      int slot = -1;
      if (id.Owner != 0) {
        auto it = ids.find({id.Owner, id.Item});
        if (it != ids.end() && !used[it->second] && identity[it->second] == id) slot = it->second;
      } else if (i < frame.size() && !used[frame[i]] && identity[frame[i]].Owner == 0) {
        slot = frame[i];
      }
      if (slot < 0 && !free.empty()) {
        // The free list holds only slots left free by earlier frames. A slot its label has just
        // abandoned is not offered here, since a later label of this frame may still claim it.
        slot = free.back();
        free.pop_back();
      }
      if (slot < 0) {
        slot = static_cast<int>(identity.size());
        identity.push_back({});
        used.push_back(false);
      }
      used[slot] = true;
      identity[slot] = id;
      next.push_back(slot);
      // emplace keeps the first entry, so among duplicates the first label's slot is the one found
      // in the next frame.
      if (id.Owner != 0) next_ids.emplace(std::pair{id.Owner, id.Item}, slot);
    }
    // Rebuilding the list from all slots puts it in ascending order, so the next frame takes the
    // highest free slot first.
    free.clear();
    for (size_t s = 0; s < identity.size(); ++s) {
      if (!used[s]) {
        identity[s] = {};
        free.push_back(static_cast<int>(s));
      }
    }
    frame = next;
    ids = next_ids;
    return next;
  }
};

TEST(LabelSlotsTest, RandomFramesAgainstModel) {
  // The fixed seed repeats the same frames on each run of a build, so a failing frame number can
  // be reproduced.
  std::mt19937 rng(65);
  Recorder r;
  Model m;
  size_t most = 0, last = 0;
  std::vector<TextLabel> labels;
  for (int f = 0; f < 400; ++f) {
    if (f % 4 == 3) {
      // The last frame again, sometimes with one label on another layer:
      // the drawing order must follow.
      if (!labels.empty() && rng() % 2) labels[rng() % labels.size()].Layer ^= 1;
      // Or the same places up to a point: one label's identity changed, the
      // list cut short or grown by one.
      switch (rng() % 4) {
        case 0:
          if (!labels.empty()) labels[rng() % labels.size()].Identity = {1, rng() % 30};
          break;
        case 1:
          if (!labels.empty()) labels.pop_back();
          break;
        case 2:
          labels.push_back(Label(rng() % 2, rng() % 30));
          break;
        default:
          break;
      }
    } else {
      labels.assign(rng() % 40, TextLabel{});
      for (TextLabel& l : labels) {
        // Few owners and items so identities repeat and collide.
        if (rng() % 3) l.Identity = {1 + static_cast<uint32_t>(rng() % 2), rng() % 30};
        l.Layer = static_cast<uint16_t>(rng() % 3);
      }
    }
    // A slot left untaken this frame is freed only afterwards, so two
    // consecutive frames bound the slots.
    most = std::max(most, labels.size() + last);
    last = labels.size();
    r.updates.clear();
    r.closes.clear();
    r.Store(labels);
    SCOPED_TRACE(f);
    const std::vector<int> want = m.Store(labels);
    ASSERT_EQ(Of(r.slots.Frame()), want);
    ASSERT_EQ(Of(r.slots.Free()), m.free);
    // One update is expected per label, in list order, even when the label keeps its slot.
    ASSERT_EQ(r.updates, want);
    // Closing is expected for each slot that is free after the frame, in ascending order,
    // including those that were free before it.
    ASSERT_EQ(r.closes, m.free);
    // Slots never outnumber two consecutive frames.
    ASSERT_LE(static_cast<size_t>(r.slots.Size()), most);
    for (size_t s = 0; s < r.stored.size(); ++s) ASSERT_EQ(r.stored[s], m.identity[s]) << s;
    std::vector<size_t> by_layer(labels.size());
    for (size_t i = 0; i < by_layer.size(); ++i) by_layer[i] = i;
    std::stable_sort(by_layer.begin(), by_layer.end(),
                     [&](size_t a, size_t b) { return labels[a].Layer < labels[b].Layer; });
    std::vector<int> order;
    // The sort works on list positions, because the layer belongs to the label; the positions are
    // turned into slots only afterwards.
    for (size_t i : by_layer) order.push_back(want[i]);
    ASSERT_EQ(Of(r.slots.Order()), order);
  }
}

}  // namespace
}  // namespace nodra::platform

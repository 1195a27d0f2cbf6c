/*
 * Checks how a canvas measures, caches, places and records text, both with the reference metrics
 * and with fake engines. A typical test installs a PlainEngine or FullEngine, asks the canvas, and
 * compares the answer with a width worked out by hand. The fakes count their calls, which shows
 * whether an answer came from a cache. Changing a fake's metrics without raising its generation
 * makes a kept answer visible, because it still shows the old number. Tests about cells mostly set
 * the pixel scale first, since cell widths are rounded to device pixels.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/textengine_testing.h"
#include "nodra/internal/textmetrics/textmetrics.h"

namespace nodra::gfx {
namespace {

using testing::FullEngine;
using testing::PlainEngine;

TextStyle Plain(float size = 14) { return {.Size = size}; }
TextStyle Mono(float size = 14) { return {.Size = size, .Mono = true}; }

// Without an engine every question goes to the reference metrics.
TEST(TextEngineTest, WithoutEngineTheReferenceMetricsAnswer) {
  Canvas c;
  // The two-byte letter starts at byte 8, after the offsets 2, 5 and 7 used below, so clamping
  // moves none of them.
  const std::string text = "Hello, wörld";
  EXPECT_EQ(c.TextWidth(text, 14, 0), textmetrics::Width(text, 14, 0));
  EXPECT_EQ(c.TextWidthWeight("", 14, 0), 0);
  EXPECT_EQ(c.TextCaret(text, 5, 14, 0), textmetrics::Caret(text, 5, 14, 0));
  EXPECT_EQ(c.TextOffsetAt(text, 14, 0, 30), textmetrics::OffsetAt(text, 14, 0, 30));
  std::vector<TextSpan> spans;
  c.TextSelection(spans, text, 2, 7, 14, 0);
  std::vector<textmetrics::Span> want;
  textmetrics::Selection(want, text, 2, 7, 14, 0);
  ASSERT_EQ(spans.size(), want.size());
  // Spans are converted from the reference's own type, so they are compared field by field through
  // a new TextSpan.
  EXPECT_EQ(spans[0], (TextSpan{want[0].X, want[0].Width}));
  // With no engine there is no font generation to report, and 0 is returned.
  EXPECT_EQ(c.FontGeneration(), 0u);
}

// The engine's width is taken when above 0; 0 falls back to the reference.
TEST(TextEngineTest, ZeroWidthFallsBackToTheReference) {
  Canvas c;
  auto engine = std::make_shared<PlainEngine>();
  // Texts in this list are reported as 0 wide by the fake.
  engine->zeroWidth = {"ghost"};
  c.SetTextEngine(engine);
  // The fake advances 7 for each byte, so three bytes make 21.
  EXPECT_EQ(c.TextWidth("abc", 14, 0), 21);
  EXPECT_EQ(c.TextWidth("ghost", 14, 0), textmetrics::Width("ghost", 14, 0));
  // Reset so that the next count covers the empty string alone.
  engine->widthCalls = 0;
  EXPECT_EQ(c.TextWidth("", 14, 0), 0);
  EXPECT_EQ(engine->widthCalls, 0) << "the empty string is not asked";
}

// A short label's width is measured once for its bytes, size, weight, font
// generation and engine: any of them changed asks the engine again, and
// the answer is the new one. TextWidthWeight asks the engine each time.
TEST(TextEngineTest, ShortLabelWidthsAreKeptForTheirTextSizeWeightAndFonts) {
  struct Case {
    const char* name;
    std::string text;  // measured after "aaaaaaaaXaaaaaaaa" at 14, weight 0
    float size = 14, weight = 0;
    bool newGeneration = false, newEngine = false;
    // Whether the second measurement must reach the engine, or may come from the memo.
    bool asked;
  };
  const std::string kept = "aaaaaaaaXaaaaaaaa";  // 17 bytes: byte 8 only in the middle word
  const Case cases[] = {
      {.name = "the same", .text = kept, .asked = false},
      {.name = "another middle byte", .text = "aaaaaaaaYaaaaaaaa", .asked = true},
      {.name = "one byte longer", .text = kept + "a", .asked = true},
      {.name = "a prefix", .text = kept.substr(0, 16), .asked = true},
      {.name = "another size", .text = kept, .size = 15, .asked = true},
      {.name = "another weight", .text = kept, .weight = 0.6f, .asked = true},
      {.name = "new fonts", .text = kept, .newGeneration = true, .asked = true},
      {.name = "another engine", .text = kept, .newEngine = true, .asked = true},
  };
  // Each case gets its own canvas and engine, so an entry kept by one cannot answer another.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c;
    auto engine = std::make_shared<FullEngine>();
    c.SetTextEngine(engine);
    // Fills the memo with the width that later hits must repeat: 7 x 17 = 119.
    EXPECT_EQ(c.LabelWidth(kept, 14, 0), 7 * 17);
    // Widths change only with the fonts: the engine's new advance shows
    // when it is asked.
    engine->advance = 3;
    engine->widthCalls = 0;
    if (k.newGeneration) ++engine->generation;
    // Points at the engine whose calls are counted, which is the new one in the case that swaps
    // engines.
    auto measuring = engine;
    if (k.newEngine) {
      // The new engine starts with the same generation as the old one, so only the clearing in
      // SetTextEngine keeps the old width from being returned.
      measuring = std::make_shared<FullEngine>();
      measuring->advance = 3;
      c.SetTextEngine(measuring);
    }
    // A fresh measurement uses the advance of 3: 51 for 17 bytes, 54 for 18 and 48 for 16. A kept
    // one is still 119.
    const float want = k.asked ? 3 * static_cast<float>(k.text.size()) : 7 * 17;
    EXPECT_EQ(c.LabelWidth(k.text, k.size, k.weight), want);
    EXPECT_EQ(measuring->widthCalls, k.asked ? 1 : 0);
    measuring->widthCalls = 0;
    EXPECT_EQ(c.LabelWidth(k.text, k.size, k.weight), want) << "kept";
    EXPECT_EQ(measuring->widthCalls, 0);
    // Even in the unchanged case, where LabelWidth still says 119, this call measures anew and
    // gets 51.
    EXPECT_EQ(c.TextWidthWeight(k.text, k.size, k.weight), 3 * static_cast<float>(k.text.size()));
    EXPECT_EQ(measuring->widthCalls, 1) << "TextWidthWeight keeps nothing";
  }
}

// Many short labels through the bounded memo each keep their own width, and a
// text past its bound is measured each time; a zero answer that fell back to
// the reference is asked again (the engine may answer once its fonts are in).
TEST(TextEngineTest, LabelWidthMemoIsBoundedAndKeepsNoFallback) {
  Canvas c;
  auto engine = std::make_shared<FullEngine>();
  c.SetTextEngine(engine);
  std::vector<std::string> texts;
  for (int i = 0; i < 2000; ++i) {
    // The number at the end makes each text distinct, and the lengths run from 2 to 28 bytes.
    texts.push_back(std::string(static_cast<size_t>(1 + i % 24), 'a') + std::to_string(i));
  }
  // The second round meets both entries that survived and ones that were pushed out. Either way
  // the width must fit the text's own length.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& t : texts) {
      EXPECT_EQ(c.LabelWidth(t, 14, 0), 7 * static_cast<float>(t.size())) << t;
    }
  }
  // 40 bytes are past what the memo takes, so two calls must count twice.
  const std::string longer(40, 'b');
  engine->widthCalls = 0;
  c.LabelWidth(longer, 14, 0);
  c.LabelWidth(longer, 14, 0);
  EXPECT_EQ(engine->widthCalls, 2);

  engine->zeroWidth = {"ghost"};
  EXPECT_EQ(c.LabelWidth("ghost", 14, 0), textmetrics::Width("ghost", 14, 0));
  engine->zeroWidth.clear();
  // 5 x 7 = 35 shows that the reference width returned just before was not stored, though neither
  // the engine nor its generation changed.
  EXPECT_EQ(c.LabelWidth("ghost", 14, 0), 35);
}

// Offsets are clamped to the text and backed off continuation bytes, before
// caret and selection calls and after offset-at calls.
TEST(TextEngineTest, OffsetsAreClampedToCodePointStarts) {
  const std::string text = "a\u00e9\u4e2d";  // a (1), é (2), 中 (3): 6 bytes
  struct Case {
    // The offset as given, tried both as an argument and as the engine's answer.
    int64_t given;
    int64_t clamped;
  } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {100, 6}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.given);
    Canvas c;
    auto engine = std::make_shared<PlainEngine>();
    c.SetTextEngine(engine);
    // The fake returns this number from its hit test, which puts the clamping of answers under
    // test too.
    engine->offsetAnswer = tc.given;
    EXPECT_EQ(c.TextOffsetAt(text, 14, 0, 0), tc.clamped);
    c.TextCaret(text, tc.given, 14, 0);
    ASSERT_EQ(engine->caretAsked.size(), 1u);
    // The fake records the index it received, so this sees the clamping done before the engine is
    // called.
    EXPECT_EQ(engine->caretAsked[0], tc.clamped);
    std::vector<TextSpan> spans;
    // The far end of 100 clamps to 6. For a start of 100 the range is empty, and the fake still
    // gives one span.
    c.TextSelection(spans, text, tc.given, 100, 14, 0);
    ASSERT_EQ(spans.size(), 1u);
    // The span starts 7 for each byte before the clamped offset: a start of 5 moves to 3 and gives
    // 21.
    EXPECT_EQ(spans[0].X, 7.0f * tc.clamped);
  }
}

// The styled engine is asked only for italic text; without it italic text
// is measured upright.
TEST(TextEngineTest, ItalicGoesToTheStyledEngineOnly) {
  Canvas c;
  auto engine = std::make_shared<FullEngine>();
  c.SetTextEngine(engine);
  TextStyle upright = Plain(), italic = Plain();
  italic.Italic = true;
  EXPECT_EQ(c.TextWidthStyle("abc", upright), 21);
  EXPECT_EQ(c.TextCaretStyle("abc", upright, 2), 14);
  EXPECT_EQ(engine->styledCalls, 0);
  // 99 and 1002 can come only from the styled calls; the upright answers are 21 and 14, as checked
  // above.
  EXPECT_EQ(c.TextWidthStyle("abc", italic), 99);
  EXPECT_EQ(c.TextCaretStyle("abc", italic, 2), 1002);
  engine->offsetAnswer = 50;
  // The fake answers 50, past the end of a three-byte text, so the canvas brings it back to 3.
  EXPECT_EQ(c.TextOffsetAtStyle("abc", italic, 0), 3) << "clamped";
  // One call each for the width, the caret and the hit.
  EXPECT_EQ(engine->styledCalls, 3);
  engine->italicWidth = 0;
  EXPECT_EQ(c.TextWidthStyle("abc", italic), 21) << "0 falls back to the upright rules";

  // This engine has no styled capability, so italic text gets the upright width and caret.
  Canvas plain;
  plain.SetTextEngine(std::make_shared<PlainEngine>());
  EXPECT_EQ(plain.TextWidthStyle("abc", italic), 21);
  EXPECT_EQ(plain.TextCaretStyle("abc", italic, 2), 14);
}

TEST(TextEngineTest, CellMetrics) {
  const MonoCellMetrics m{.Advance = 8, .Ascent = 12.2f, .Descent = 3.1f, .LineGap = 0.6f};
  // Ascent, descent and line gap add up to 15.9, compared loosely because the decimals are not
  // exact. The cell values below are whole numbers and compared exactly.
  EXPECT_FLOAT_EQ(m.Line(), 15.9f);
  EXPECT_EQ(m.CellHeight(), 16);
  EXPECT_EQ(m.CellBaseline(), 13);
  const MonoCellMetrics half{.Ascent = 10, .Descent = 4, .LineGap = 0.5f};  // line 14.5
  EXPECT_EQ(half.CellHeight(), 15) << "halves away from zero";
}

TEST(TextEngineTest, MonoFamilyRegistry) {
  EXPECT_TRUE(MonoIsClassic(MonoFace::kClassic));
  EXPECT_FALSE(MonoIsClassic(MonoFace::kDefault));
  EXPECT_EQ(MonoFamilyName(MonoFace::kClassic), "");
  // A face that was not registered gives an empty name and no fallbacks instead of failing.
  const auto unknown = static_cast<MonoFace>(60000);
  EXPECT_EQ(MonoFamilyName(unknown), "");
  EXPECT_TRUE(MonoFallbacks(unknown).empty());
  EXPECT_FALSE(MonoRegistered(unknown));

  const MonoFace face = RegisterMonoFamily({"Test Mono", true, {"Fallback A", "Fallback B"}});
  // The registry is shared by the whole process, so the exact index depends on what other tests
  // registered. Only the start of the range, 2, is certain.
  EXPECT_GE(static_cast<uint16_t>(face), 2);
  EXPECT_EQ(MonoFamilyName(face), "Test Mono");
  EXPECT_TRUE(MonoIsClassic(face));
  ASSERT_EQ(MonoFallbacks(face).size(), 2u);
  EXPECT_EQ(MonoFallbacks(face)[1], "Fallback B");
}

// The default cell at scale 1.5: 0.6 x 14 = 8.4 -> 13 device pixels; 1.18 x
// 14 -> 17 high; no baseline without a cell engine.
TEST(MonoCellTest, DefaultsAtScaleOneAndAHalf) {
  Canvas c;
  c.SetPixelScale(1.5f);
  const Size cell = c.MonoCellSize(MonoFace::kDefault, 14);
  EXPECT_FLOAT_EQ(cell.Width, 13 / 1.5f);
  EXPECT_NEAR(cell.Width, 8.666667f, 1e-5);
  EXPECT_EQ(cell.Height, 17);
  // 0 means there is no baseline, because the default cell carries none.
  EXPECT_EQ(c.MonoBaseline(MonoFace::kDefault, 14, 30), 0);
  EXPECT_EQ(c.MonoCellSize(MonoFace::kDefault, 0), Size{});
  EXPECT_EQ(c.MonoCellSize(MonoFace::kDefault, -3), Size{});
}

TEST(MonoCellTest, CellEngineMetricsAndBaseline) {
  Canvas c;
  c.SetPixelScale(1);
  auto engine = std::make_shared<FullEngine>();
  // At scale 1 the advance of 8.4 rounds to 8, and the line of 15.9 gives a height of 16.
  engine->cell = {.Advance = 8.4f, .Ascent = 12.2f, .Descent = 3.1f, .LineGap = 0.6f};
  c.SetTextEngine(engine);
  const Size cell = c.MonoCellSize(MonoFace::kDefault, 14);
  EXPECT_EQ(cell.Width, 8);  // a whole number of device pixels
  EXPECT_EQ(cell.Height, 16);
  // Half of the 4 pixels left over in the box, plus the cell's own baseline of 13.
  EXPECT_EQ(c.MonoBaseline(MonoFace::kDefault, 14, 20), 2 + 13);
  EXPECT_EQ(c.MonoBaseline(MonoFace::kDefault, 14, 0), 0);
  // Faces without a registry entry read as the default face: one memo entry.
  engine->cellCalls = 0;
  // The default face at size 14 was stored by the calls above, so an unknown face that turns into
  // the default finds it without asking the engine.
  c.MonoCellSize(static_cast<MonoFace>(50000), 14);
  EXPECT_EQ(engine->cellCalls, 0);
  // The mono label baseline comes from the cell; others from the row.
  EXPECT_EQ(c.LabelBaseline(Mono(), 20), 15);
  c.SetPixelScale(2);
  // At scale 2 the sum is 10.584 + 20 = 30.584 device pixels, floored to 30, which is 15 logical
  // pixels.
  EXPECT_FLOAT_EQ(c.LabelBaseline(Plain(), 20), std::floor(0.378 * 28 + 40 / 2.0 + 1e-6) / 2);
}

// Four sizes fill the memo; a fifth replaces the first one stored.
TEST(MonoCellTest, MemoReplacesTheOldestEntry) {
  Canvas c;
  auto engine = std::make_shared<FullEngine>();
  c.SetTextEngine(engine);
  // Only the size differs between these calls, so each fills one of the four entries.
  for (float size : {10, 11, 12, 13}) c.MonoCellSize(MonoFace::kDefault, size);
  EXPECT_EQ(engine->cellCalls, 4);
  for (float size : {10, 11, 12, 13}) c.MonoCellSize(MonoFace::kDefault, size);
  EXPECT_EQ(engine->cellCalls, 4) << "all four answered from the memo";
  // The fifth size takes the slot of 10. The hits in the loop above did not change whose turn it
  // was.
  c.MonoCellSize(MonoFace::kDefault, 14);
  EXPECT_EQ(engine->cellCalls, 5);
  c.MonoCellSize(MonoFace::kDefault, 11);
  EXPECT_EQ(engine->cellCalls, 5);
  // 10 has to be measured again, while 11 was still found just before.
  c.MonoCellSize(MonoFace::kDefault, 10);
  EXPECT_EQ(engine->cellCalls, 6) << "the first entry was replaced";
}

// A cached cell or fitted line of an older engine or font generation is never
// returned.
TEST(MonoCellTest, CachesFollowTheEngineAndItsGeneration) {
  Canvas c;
  c.SetPixelScale(1);
  auto engine = std::make_shared<FullEngine>();
  engine->cell = {.Advance = 8, .Ascent = 10, .Descent = 3};
  c.SetTextEngine(engine);
  EXPECT_EQ(c.MonoCellSize(MonoFace::kDefault, 14).Width, 8);
  // The advance changes without a new generation, so the old width of 8 must still come back.
  engine->cell.Advance = 9;
  EXPECT_EQ(c.MonoCellSize(MonoFace::kDefault, 14).Width, 8) << "memo hit";
  engine->generation++;
  EXPECT_EQ(c.MonoCellSize(MonoFace::kDefault, 14).Width, 9);

  auto next = std::make_shared<FullEngine>();
  next->cell = {.Advance = 11, .Ascent = 10, .Descent = 3};
  // The generation is made equal on purpose: only the change of engine can then bring the new
  // advance of 11.
  next->generation = engine->generation;
  c.SetTextEngine(next);
  EXPECT_EQ(c.MonoCellSize(MonoFace::kDefault, 14).Width, 11);

  // The fitted-line cache: same text, width and generation, another engine.
  const std::string text = "abcdefghijklmnop";
  // Kept as a string of its own, so the comparison does not depend on what the cache holds later.
  // At 7 a byte the text is 112 wide and has to be cut to 50.
  const std::string first(c.FitLine(text, 14, 0, 50));
  auto narrow = std::make_shared<FullEngine>();
  // At 3 a byte the whole text is 48 wide and fits in 50, so a result other than the first cut is
  // expected.
  narrow->advance = 3;
  narrow->generation = next->generation;
  c.SetTextEngine(narrow);
  const std::string second(c.FitLine(text, 14, 0, 50));
  EXPECT_NE(first, second);
  narrow->advance = 2;
  EXPECT_EQ(std::string(c.FitLine(text, 14, 0, 40)), std::string(c.FitLine(text, 14, 0, 40)));
  // At 2 a byte the text is 32 wide, which fits in 40 but not in 30, so this result is a cut one.
  const std::string cached(c.FitLine(text, 14, 0, 30));
  // A fresh cut would now differ (the engine measures that candidate 0 wide,
  // so the reference width decides), but the same generation is a hit.
  narrow->zeroWidth = {cached};
  EXPECT_EQ(std::string(c.FitLine(text, 14, 0, 30)), cached) << "same generation: a hit";
  narrow->generation++;
  EXPECT_NE(std::string(c.FitLine(text, 14, 0, 30)), cached);
}

TEST(MonoTextTest, WidthsCaretsSelectionsAndHits) {
  Canvas c;
  // At scale 1 the advance of 10 is already a whole device pixel, so the numbers below are plain
  // multiples of 10.
  c.SetPixelScale(1);
  auto engine = std::make_shared<FullEngine>();
  engine->cell = {.Advance = 10, .Ascent = 10, .Descent = 3};
  c.SetTextEngine(engine);
  const std::string text = "ab\u4e2d";  // two cells, then a wide one
  // One cell each for a and b and two for the ideograph: 4 x 10.
  EXPECT_EQ(c.TextWidthStyle(text, Mono()), 40);
  EXPECT_EQ(c.TextWidthStyle("", Mono()), 0);
  // Offset 3 lies inside the ideograph: the caret stands before it.
  EXPECT_EQ(c.TextCaretStyle(text, Mono(), 3), 20);
  std::vector<TextSpan> spans;
  // The range is given backwards. Bytes 1 to 5 hold b and the ideograph, three cells that start
  // after the first: 10, then 30.
  c.TextSelectionStyle(spans, text, 5, 1, Mono());
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0], (TextSpan{10, 30}));
  EXPECT_EQ(c.TextOffsetAtStyle(text, Mono(), 12), 1);
  // The last two boundaries are at 20 and 40, so 31 is just past their middle and goes to the end
  // of the text.
  EXPECT_EQ(c.TextOffsetAtStyle(text, Mono(), 31), 5);
  EXPECT_EQ(c.TextOffsetAtStyle(text, Mono(), 100), 5);
  EXPECT_EQ(engine->widthCalls, 0) << "cells, not the engine's widths";
}

TEST(TextSelectionTest, ReversedRangeGivesTheSameSpans) {
  // The Hebrew letters take bytes 4 to 11, so the range from 1 to 12 covers Latin text and the
  // whole right-to-left word.
  const std::string text = "abc \u05e9\u05dc\u05d5\u05dd def";  // bidi: more than one span
  Canvas c;
  std::vector<TextSpan> forward, backward;
  c.TextSelection(forward, text, 1, 12, 14, 0);
  c.TextSelection(backward, text, 12, 1, 14, 0);
  EXPECT_FALSE(forward.empty());
  EXPECT_EQ(forward, backward);
  // Appended after what the buffer held.
  std::vector<TextSpan> buffer{{1, 2}};
  c.TextSelection(buffer, text, 12, 1, 14, 0);
  EXPECT_EQ(buffer.size(), forward.size() + 1);
  EXPECT_EQ(buffer[0], (TextSpan{1, 2}));
}

TEST(LabelTest, Placement) {
  const std::string arabic = "\u0645\u0631\u062d\u0628\u0627";
  EXPECT_EQ(Canvas::TextDirectionOf(arabic), TextDirection::kRightToLeft);
  EXPECT_EQ(Canvas::TextDirectionOf("abc"), TextDirection::kLeftToRight);
  // An empty text has no character to decide its direction and counts as left to right.
  EXPECT_EQ(Canvas::TextDirectionOf(""), TextDirection::kLeftToRight);

  Canvas c;
  const Rect box{100, 10, 200, 20};
  // No engine is set, so this and the expected positions come from the same reference metrics.
  const float w = c.TextWidth(arabic, 14, 0);
  TextStyle ltr = Plain(), rtl = Plain();
  ltr.Direction = TextDirection::kLeftToRight;
  rtl.Direction = TextDirection::kRightToLeft;
  struct Case {
    const char* name;
    std::string text;
    TextStyle style;
    Alignment alignment;
    Rect box;
    // The text to be drawn, with a direction mark in front only where the style goes against the
    // text's own direction.
    std::string value;
    float x;
  } cases[] = {
      {"left", "abc", Plain(), Alignment::kLeft, box, "abc", 100},
      {"right wider than box", std::string(200, 'W'), Plain(), Alignment::kRight, box,
       std::string(200, 'W'), 100},
      {"centre wider than box", std::string(200, 'W'), Plain(), Alignment::kCenter, box,
       std::string(200, 'W'), 100},
      {"arabic forced ltr", arabic, ltr, Alignment::kStart, box, "\u200E" + arabic, 100},
      {"arabic automatic", arabic, Plain(), Alignment::kStart, box, arabic, 100 + 200 - w},
      {"arabic end", arabic, Plain(), Alignment::kEnd, box, arabic, 100},
      {"latin end", "abc", Plain(), Alignment::kEnd, box, "abc",
       100 + 200 - c.TextWidth("abc", 14, 0)},
      {"latin forced rtl", "abc", rtl, Alignment::kLeft, box, "\u200Fabc", 100},
      {"arabic forced rtl keeps its text", arabic, rtl, Alignment::kLeft, box, arabic, 100},
  };
  // Start and end follow the direction: automatic Arabic starts at the right edge and ends at the
  // left, and forcing it left to right moves its start to 100. Text wider than the box stays at
  // 100.
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto [value, x] = c.LabelOrigin(tc.text, tc.style, tc.alignment, tc.box);
    EXPECT_EQ(value, tc.value);
    EXPECT_FLOAT_EQ(x, tc.x);
    EXPECT_FLOAT_EQ(c.LabelOriginX(tc.text, tc.style, tc.alignment, tc.box), x);
  }
  EXPECT_TRUE(c.Texts().empty());  // placing records nothing
  const float centred = c.LabelOrigin("abc", Plain(), Alignment::kCenter, box).second;
  EXPECT_FLOAT_EQ(centred, 100 + (200 - c.TextWidth("abc", 14, 0)) / 2);
}

TEST(LabelTest, RecordsItemsWithRunsClipLayerAndOrder) {
  Canvas c;
  c.SetPixelScale(1);
  auto engine = std::make_shared<FullEngine>();
  engine->cell = {.Advance = 8, .Ascent = 10, .Descent = 3};
  c.SetTextEngine(engine);
  c.Reset();
  // The fill takes order 1, so the labels that follow are numbered from 2 to 5.
  c.Fill({0, 0, 1, 1}, {1, 0, 0, 1});
  c.PushLayer(3);
  // The clip and layer are set before the labels, and each record must carry its own copy of them.
  c.Clip({0, 0, 50, 50});
  TextStyle style = Mono();
  style.Color = {0, 1, 0, 1};
  c.Label("ls -la", {5, 6, 100, 20}, style);
  c.Label("a\u4e2db", {5, 30, 100, 20}, style);
  c.Label("\u05e9\u05dc\u05d5\u05dd", {5, 60, 100, 20}, style);  // Hebrew: no runs
  c.LabelCenter("plain", {0, 0, 100, 20}, Plain());
  const auto texts = c.Texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].Value, "ls -la");
  EXPECT_EQ(texts[0].Bounds, (Rect{5, 6, 100, 20}));
  EXPECT_EQ(texts[0].Order, 2u);
  EXPECT_EQ(texts[0].Layer, 3);
  EXPECT_TRUE(texts[0].HasClip);
  EXPECT_EQ(texts[0].ClipOf, (Rect{0, 0, 50, 50}));
  EXPECT_EQ(texts[0].CellWidth, 8);
  // The cell is 10 + 3 = 13 high, so it stands 3.5 below the top of the box, and its baseline is
  // 10 further down.
  EXPECT_EQ(texts[0].Baseline, (20 - 13) * 0.5f + 10);
  auto runs = c.TextRuns(texts[0]);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Cells, 6);
  EXPECT_EQ(runs[0].Color, style.Color);
  EXPECT_FALSE(runs[0].Ligatures) << "faces 0 and 1 have no ligatures";
  runs = c.TextRuns(texts[1]);
  // The runs of a frame share one list: the first label used entry 0, so this one starts at 1.
  EXPECT_EQ(texts[1].RunFirst, 1);
  // The wide character splits the text into three runs, the middle one two cells wide.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].Cells, 2);
  // Text without runs has a cell width of 0 even though its style is monospace.
  EXPECT_EQ(texts[2].CellWidth, 0);
  EXPECT_EQ(texts[2].RunCount, 0);
  EXPECT_TRUE(c.TextRuns(texts[2]).empty());
  EXPECT_EQ(texts[3].RunCount, 0);
  EXPECT_EQ(texts[3].Baseline, 0);
  EXPECT_EQ(texts[3].Order, 5u);
  gfx::Text outside = texts[1];
  // The frame holds four runs, one and then three. Three runs starting at 3 would reach past the
  // end, and such a record gets an empty list.
  outside.RunFirst = 3;
  EXPECT_TRUE(c.TextRuns(outside).empty());

  // A registered face: runs longer than one byte may use ligatures.
  TextStyle extra = Mono();
  extra.MonoFace = RegisterMonoFamily({"Liga Mono", false, {}});
  // Two bytes in one run of a registered face are the shortest text that may use ligatures.
  c.Label("=>", {0, 0, 100, 20}, extra);
  ASSERT_EQ(c.TextRuns(c.Texts().back()).size(), 1u);
  EXPECT_TRUE(c.TextRuns(c.Texts().back())[0].Ligatures);
}

TEST(LabelTest, EllipsisAndHoverHints) {
  Canvas c;
  const Rect box{0, 0, 60, 20};
  const std::string longText = "a rather long label that cannot fit";
  const std::string shortText = "ok";

  c.Reset();
  c.LabelOrEllipsis(longText, Plain(), box);
  EXPECT_EQ(c.Texts().back().Value, longText) << "no hint owner: uncut";

  const Scope owner{7};
  c.SetHoverHintOwner(owner);
  c.LabelOrEllipsis(longText, Plain(), box);
  const std::string cut = c.Texts().back().Value;
  // With a hint owner the label is cut to the 60 pixels of the box, and the width checked next
  // includes the ellipsis.
  EXPECT_TRUE(cut.ends_with("\u2026"));
  EXPECT_LE(c.TextWidth(cut, 14, 0), 60);
  // The hint keeps the full text, found by its owner and a point inside the label's box.
  EXPECT_EQ(c.HoverHintAt(owner, {10, 10}).Text, longText);

  c.Reset();
  c.SetHoverHintOwner(owner);
  c.LabelEllipsis(shortText, Plain(), box);
  EXPECT_EQ(c.Texts().back().Value, shortText);
  // The same owner and point gave the long text before, so this also shows that the earlier hint
  // does not outlast Reset.
  EXPECT_TRUE(c.HoverHintAt(owner, {10, 10}).Text.empty()) << "uncut: no hint";
}

}  // namespace
}  // namespace nodra::gfx

/*
 * Checks the node rules of uia_rules.h with plain nodes built in memory, so no window or UI
 * Automation client is needed. Most tests walk a table of inputs and expected answers, and the
 * offer test instead runs through every combination of four conditions for each listed role.
 * Several tests change one node step by step, so the order of their lines matters: a flag set for
 * one check still holds in the next unless it is reset.
 */
#include "nodra/internal/platform/uia_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace nodra::platform {
namespace {

using K = AccessibilityPatternKind;
using R = AccessibilityRole;

// The kind's value is the bit position, so the eight kinds fill a uint8_t exactly.
constexpr uint8_t bit(K k) { return static_cast<uint8_t>(1u << static_cast<unsigned>(k)); }

// The pattern sets of the roles, written out; range: with a set range.
struct RolePatterns {
  R role;
  uint8_t without;  // patterns without a range
  // Differs from the set without a range only for the slider and the progress bar, which gain
  // kRangeValue.
  uint8_t withRange;
};

constexpr uint8_t kI = bit(K::kInvoke), kT = bit(K::kToggle), kV = bit(K::kValue),
                  kRV = bit(K::kRangeValue), kSI = bit(K::kSelectionItem), kS = bit(K::kSelection),
                  kEC = bit(K::kExpandCollapse), kTx = bit(K::kText);

// Written by hand rather than derived from the node, so that a change to a role's patterns shows
// up as a failure here. A new role needs its own row to be covered.
constexpr RolePatterns kRoles[] = {
    {R::kButton, kI, kI},
    {R::kLink, kI, kI},
    {R::kMenuItem, kI, kI},
    {R::kColumnHeader, kI, kI},
    {R::kTextField, kV | kTx, kV | kTx},
    {R::kCheckBox, kT, kT},
    {R::kSwitch, kT, kT},
    {R::kSlider, kV, kV | kRV},
    {R::kRadioButton, kSI, kSI},
    {R::kTab, kSI, kSI},
    {R::kListItem, kSI, kSI},
    {R::kComboBox, kV | kEC, kV | kEC},
    {R::kList, kS, kS},
    {R::kGridCell, kI | kSI, kI | kSI},
    {R::kProgressBar, 0, kRV},
    {R::kGroup, 0, 0},
    {R::kText, 0, 0},
    {R::kNone, 0, 0},
};

// Every role, with and without a handler, an identity, Expandable and a
// range: the role's patterns are offered when they only show state, and the
// acting ones (and a slider's range) only with a handler and an identity.
TEST(UiaRules, OffersOverRolesHandlersAndIdentities) {
  for (const RolePatterns& rp : kRoles) {
    // The four low bits of mask are the four conditions, so 0 to 15 covers every combination; mask
    // 7 is actionable, with an identity, expandable and without a range.
    for (int mask = 0; mask < 16; ++mask) {
      const bool actionable = mask & 1, identity = mask & 2, expandable = mask & 4,
                 range = mask & 8;
      AccessibilityNode node;
      node.Role = rp.role;
      if (identity) node.ID = gfx::ID{gfx::Scope{1}, gfx::Name{7}};
      node.Expandable = expandable;
      // Only Set varies; the numbers stay the same, so an offer can depend on nothing but whether
      // a range is present.
      node.Range = {.Now = 5, .Min = 0, .Max = 10, .Step = 1, .Set = range};
      uint8_t set = range ? rp.withRange : rp.without;
      // Expandable adds kExpandCollapse to any role. A combo box has that bit already, so nothing
      // changes for it.
      if (expandable) set |= kEC;
      for (uint8_t k = 0; k < 8; ++k) {
        const K kind = static_cast<K>(k);
        // These kinds need neither a handler nor an identity. The range counts among them for a
        // progress bar alone, since a slider's range can be set.
        const bool showsOnly = kind == K::kValue || kind == K::kSelection || kind == K::kText ||
                               (kind == K::kRangeValue && rp.role == R::kProgressBar);
        // A button with mask 1 has a handler but no identity, so Invoke is in its set and still
        // not wanted; mask 3 makes it wanted.
        const bool want = (set & bit(kind)) && (showsOnly || (actionable && identity));
        // The role and kind are cast to int so that a failure prints numbers rather than
        // characters.
        EXPECT_EQ(offers(kind, node, actionable), want)
            << "role " << int(rp.role) << " kind " << int(k) << " mask " << mask;
      }
    }
  }
}

// The first eight rows name every kind once, so both directions of the mapping are checked for the
// whole table. The last three identifiers belong to no kind here.
TEST(UiaRules, PatternIdentifiers) {
  const struct {
    int32_t id;
    std::optional<K> kind;
  } cases[] = {{10000, K::kInvoke},         {10015, K::kToggle},        {10002, K::kValue},
               {10003, K::kRangeValue},     {10010, K::kSelectionItem}, {10001, K::kSelection},
               {10005, K::kExpandCollapse}, {10014, K::kText},          {10004, std::nullopt},
               {0, std::nullopt},           {10030, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(patternKindForID(c.id), c.kind) << c.id;
    // An unknown identifier has no kind to map back, and the empty optional must not be
    // dereferenced.
    if (c.kind) {
      EXPECT_EQ(patternIDOf(*c.kind), c.id);
    }
  }
}

// The large change is the greater of a tenth of the span and the step: over 0 to 100 a step of 25
// beats 10, while a step of 1 does not. From -5 to 5 the tenth is 1, which beats a step of -2, and
// the small change falls back to 1.
TEST(UiaRules, RangeChanges) {
  const struct {
    gfx::ValueRange range;
    double large, small;
  } cases[] = {
      {{.Min = 0, .Max = 100, .Step = 1, .Set = true}, 10, 1},
      {{.Min = 0, .Max = 100, .Step = 25, .Set = true}, 25, 25},
      {{.Min = 0, .Max = 100, .Step = 0, .Set = true}, 10, 1},
      {{.Min = -5, .Max = 5, .Step = -2, .Set = true}, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rangeLargeChange(c.range), c.large);
    EXPECT_EQ(rangeSmallChange(c.range), c.small);
  }
}

TEST(UiaRules, SetValueChecks) {
  const gfx::ValueRange r{.Now = 3, .Min = 0, .Max = 10, .Step = 1, .Set = true};
  AccessibilityNode slider;
  slider.Role = R::kSlider;
  slider.Range = r;
  AccessibilityNode bar = slider;
  bar.Role = R::kProgressBar;
  // Keeps the slider's role and bounds, so the cleared Set flag alone accounts for kNotSupported.
  // The row pairing it with NaN shows that a missing range is reported before a bad value.
  AccessibilityNode unset = slider;
  unset.Range.Set = false;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const AccessibilityNode* node;
    double value;
    int32_t want;
  } cases[] = {
      {&slider, 0, uiaResult::kOK},
      {&slider, 10, uiaResult::kOK},
      {&slider, 4.5, uiaResult::kOK},
      {&slider, 10.0001, uiaResult::kInvalidArg},
      {&slider, -1, uiaResult::kInvalidArg},
      {&slider, nan, uiaResult::kInvalidArg},
      {&bar, 5, uiaResult::kNotSupported},
      {&unset, 5, uiaResult::kNotSupported},
      {&unset, nan, uiaResult::kNotSupported},
  };
  for (const auto& c : cases) EXPECT_EQ(rangeSetCheck(*c.node, c.value), c.want) << c.value;
  EXPECT_TRUE(rangeReadOnly(bar));
  EXPECT_FALSE(rangeReadOnly(slider));
  // Disabled makes the slider's range read-only; the progress bar above was read-only while
  // enabled.
  slider.Disabled = true;
  EXPECT_TRUE(rangeReadOnly(slider));

  // Text: only editable roles that are neither read-only nor disabled.
  AccessibilityNode field;
  field.Role = R::kTextField;
  EXPECT_EQ(valueSetCheck(field), uiaResult::kOK);
  field.Role = R::kComboBox;
  EXPECT_EQ(valueSetCheck(field), uiaResult::kOK);
  field.ReadOnly = true;
  EXPECT_EQ(valueSetCheck(field), uiaResult::kAccessDenied);
  // ReadOnly is cleared first, so that Disabled alone causes the next refusal.
  field.ReadOnly = false;
  field.Disabled = true;
  EXPECT_EQ(valueSetCheck(field), uiaResult::kAccessDenied);
  // The slider is still disabled from above, but its role is already enough for the refusal.
  EXPECT_EQ(valueSetCheck(slider), uiaResult::kAccessDenied);
}

TEST(UiaRules, ActionChecksAndSelection) {
  AccessibilityNode n;
  n.Role = R::kButton;
  EXPECT_EQ(actCheck(n), uiaResult::kNotSupported);  // anonymous
  // With both faults present the missing identity decides the answer; only once the node has an ID
  // does Disabled show.
  n.Disabled = true;
  EXPECT_EQ(actCheck(n), uiaResult::kNotSupported);
  n.ID = gfx::ID{gfx::Scope{1}, gfx::Name{2}};
  EXPECT_EQ(actCheck(n), uiaResult::kElementNotEnabled);
  n.Disabled = false;
  EXPECT_EQ(actCheck(n), uiaResult::kOK);

  AccessibilityNode radio;
  radio.Role = R::kRadioButton;
  EXPECT_EQ(selectionRemoveResult(radio), uiaResult::kOK);
  // For a radio button, being checked is what makes it the chosen item.
  radio.Checked = true;
  EXPECT_EQ(selectionRemoveResult(radio), uiaResult::kInvalidOperation);
}

TEST(UiaRules, Utf16Pointer) {
  EXPECT_EQ(utf16Pointer(nullptr), "");
  EXPECT_EQ(utf16Pointer(u""), "");
  EXPECT_EQ(utf16Pointer(u"h\u00e9\U0001F600"), "h\u00e9\U0001F600");
  // The high surrogate is followed by a letter and the low one by the terminator, so neither forms
  // a pair and each is replaced on its own.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(utf16Pointer(lone), "a\uFFFDb\uFFFD");
  // No terminator within the limit: reading stops there.
  std::u16string big(kUtf16PointerLimit + 3, u'x');
  // Each x is one UTF-16 unit and one UTF-8 byte, so the byte count equals the number of units
  // read.
  const std::string cut = utf16Pointer(big.c_str());
  EXPECT_EQ(cut.size(), kUtf16PointerLimit);
  // A pair split by the limit leaves its first half unpaired.
  big[kUtf16PointerLimit - 1] = 0xD83D;
  // The low half lies at the first index that is not read, which leaves the high half as the last
  // unit.
  big[kUtf16PointerLimit] = 0xDE00;
  const std::string split = utf16Pointer(big.c_str());
  // U+FFFD takes three bytes in UTF-8, so the last three bytes are the replaced half.
  EXPECT_EQ(split.substr(split.size() - 3), "\uFFFD");
}

TEST(UiaRules, TextUnitMapping) {
  const struct {
    int32_t uia;
    uint8_t unit;
  } cases[] = {{0, kTextUnitCluster}, {1, kTextUnitWhole},     {2, kTextUnitWord},
               {3, kTextUnitLine},    {4, kTextUnitParagraph}, {5, kTextUnitWhole},
               {6, kTextUnitWhole},   {-1, kTextUnitWhole},    {99, kTextUnitWhole}};
  for (const auto& c : cases) EXPECT_EQ(textUnitFor(c.uia), c.unit) << c.uia;
}

// A password field's text never becomes range text: no code points and no
// selection record, whatever the node holds.
TEST(UiaRules, SecureNodeAnswersNoText) {
  AccessibilityNode node;
  node.Role = R::kTextField;
  node.Value = "hunter2";
  node.Selection = {.Start = 1, .End = 3, .Valid = true};
  auto selection = std::make_shared<gfx::TextSelection>();
  node.TextSelection = selection;
  // Starts with a stale code point to show that the call overwrites the vector instead of
  // appending to it.
  std::vector<char32_t> text = {U'x'};
  textCodePoints(node, text);
  EXPECT_EQ(text, std::vector<char32_t>(U"hunter2", U"hunter2" + 7));
  EXPECT_EQ(textSelectionOf(node), selection);

  node.Secure = true;
  // The vector still holds the seven code points of the earlier call, so its being empty
  // afterwards shows that it was cleared.
  textCodePoints(node, text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(textSelectionOf(node), nullptr);
  // The length comes from the emptied text. Clamping to 0 turns the node's valid selection of 1 to
  // 3 into the empty span at 0, so its position does not show either.
  const int n = static_cast<int>(text.size());
  EXPECT_EQ(selectionSpan(node, n), (TextSpan{0, 0}));
  EXPECT_EQ(caretPosition(node, n), 0);
}

TEST(UiaRules, DecodedTextAndSelections) {
  AccessibilityNode node;
  // The literal is split because a hex escape takes in every hex digit that follows, and the b
  // would join the one before it. The five bytes decode to four code points: the invalid byte
  // becomes U+FFFD and the last two bytes form one character.
  node.Value =
      "a\xff"
      "b\xC3\xA9";
  std::vector<char32_t> text;
  textCodePoints(node, text);
  EXPECT_EQ(text, (std::vector<char32_t>{U'a', 0xFFFD, U'b', 0xE9}));

  const struct {
    AccessibilitySelection sel;
    TextSpan want;
  } cases[] = {
      {{.Start = 1, .End = 3, .Valid = true}, {1, 3}},
      {{.Start = 3, .End = 1, .Valid = true}, {1, 3}},
      {{.Start = -2, .End = 40, .Valid = true}, {0, 4}},
      {{.Start = 1, .End = 3, .Valid = false}, {4, 4}},
  };
  // The rows cover a forward, a backward, an overlong and an invalid selection in a text of 4. The
  // caret is always the end of the ordered span, so a backward selection puts it at 3, not 1.
  for (const auto& c : cases) {
    node.Selection = c.sel;
    EXPECT_EQ(selectionSpan(node, 4), c.want);
    EXPECT_EQ(caretPosition(node, 4), c.want.end);
  }
}

TEST(UiaRules, RangeTextByUtf16Length) {
  // Costs 2, 1 and 2 UTF-16 units, 5 in all. A limit of 4 therefore stops after the letter,
  // because the last emoji would bring the count to 5.
  const std::u32string t = {0x1F600, U'a', 0x1F601};
  const struct {
    int max;
    std::string want;
  } cases[] = {
      {-1, "\U0001F600a\U0001F601"},
      {0, ""},
      {1, ""},  // a pair is never split
      {2, "\U0001F600"},
      {4, "\U0001F600a"},
      {5, "\U0001F600a\U0001F601"},
      {100, "\U0001F600a\U0001F601"},
  };
  for (const auto& c : cases) EXPECT_EQ(rangeText(t, c.max), c.want) << c.max;
}

// The whole text is visible unless the node's selection record has rows and
// none of them overlaps the node; a Secure node's record does not count.
TEST(UiaRules, VisibleText) {
  AccessibilityNode node;
  // The node covers 10 to 110 across and 10 to 30 down. A row starting at 110 across or at 30 down
  // only touches it, while one at 100, 25 overlaps it by 10 by 5.
  node.X = 10, node.Y = 10, node.Width = 100, node.Height = 20;
  const struct {
    const char* name;
    bool record;
    std::vector<gfx::Rect> rows;
    bool secure;
    bool want;
  } cases[] = {
      {"no record", false, {}, false, true},
      {"a record without rows", true, {}, false, false},
      {"a row inside", true, {{20, 12, 30, 10}}, false, true},
      {"rows outside but one", true, {{0, 40, 50, 10}, {100, 25, 30, 10}}, false, true},
      {"touching edges only", true, {{110, 10, 5, 20}, {10, 30, 100, 4}}, false, false},
      {"a row of no height", true, {{20, 15, 30, 0}}, false, false},
      {"secure: the record does not count", true, {}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The node is shared by all rows, so the flag and the record are both set afresh on each pass.
    node.Secure = c.secure;
    node.TextSelection =
        c.record ? std::make_shared<const gfx::TextSelection>(gfx::TextSelection{"x", c.rows})
                 : nullptr;
    EXPECT_EQ(textVisible(node), c.want);
  }
}

// The selection's rectangles stand for a range only when its stored ends
// are exactly the selection's, ordered and not empty.
TEST(UiaRules, RangeIsTheSelection) {
  AccessibilityNode node;
  // Selected backwards, so the ordered ends are 2 and 5 and only a range stored as 2 to 5 matches.
  node.Selection = {.Start = 5, .End = 2, .Valid = true};
  const struct {
    int64_t start, end;
    bool want;
  } cases[] = {{2, 5, true}, {5, 2, false}, {2, 4, false}, {2, 2, false}, {1, 5, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(rangeIsSelection(node, c.start, c.end), c.want) << c.start << " " << c.end;
  }
  // Both ends match here, but an empty range never stands for the selection.
  node.Selection = {.Start = 3, .End = 3, .Valid = true};
  EXPECT_FALSE(rangeIsSelection(node, 3, 3));
  // The ends match again, so Valid alone decides the answer.
  node.Selection = {.Start = 2, .End = 5, .Valid = false};
  EXPECT_FALSE(rangeIsSelection(node, 2, 5));
}

TEST(UiaRules, EndpointArithmetic) {
  // Endpoint 0 moves the start and 1 the end. A move inside the span leaves the other end alone; a
  // move past it collapses the span to an empty one at the new position.
  EXPECT_EQ(moveEndpointTo(2, 5, 0, 4), (TextSpan{4, 5}));
  EXPECT_EQ(moveEndpointTo(2, 5, 0, 7), (TextSpan{7, 7}));  // the end follows
  EXPECT_EQ(moveEndpointTo(2, 5, 1, 3), (TextSpan{2, 3}));
  EXPECT_EQ(moveEndpointTo(2, 5, 1, 1), (TextSpan{1, 1}));  // the start follows
  EXPECT_EQ(compareSign(3, 9), -1);
  EXPECT_EQ(compareSign(9, 9), 0);
  EXPECT_EQ(compareSign(int64_t{1} << 40, -1), 1);
}

}  // namespace
}  // namespace nodra::platform

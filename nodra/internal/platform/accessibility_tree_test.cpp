/*
 * Checks how nodes are compared, turned into property values and matched to slots, first with
 * small tables and then against a second, slower matcher. The matching tests hand a list to
 * setLatest, engage, and then call update; testSlots supplies the slots, and its runtime ids start
 * at 3, which is why expected ids can be written out as numbers. The random test runs the core and
 * the slow model on the same lists and demands equal ids, departures, changes and events in equal
 * order. A change to the matching rules therefore has to be made in the model as well. The
 * remaining tests cover secure text, closing and the arithmetic of rectangles.
 */
#include "nodra/internal/platform/accessibility_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nodra/internal/platform/accessibility_testutil.h"

namespace nodra::platform {
namespace {

namespace d = accessibilityDiff;
using R = AccessibilityRole;

// The scope ends up in the upper 32 bits of the identity's number: id(1, 2) is 4294967296 + 2 =
// 4294967298, the number the automation id tests expect.
gfx::ID id(uint32_t scope, uint32_t name) { return gfx::ID{gfx::Scope{scope}, gfx::Name{name}}; }

// Passing {} as the identity makes an anonymous node. The size of 10 by 10 gives the bounds rows a
// known value to differ from.
AccessibilityNode node(gfx::ID i, std::string label, R role = R::kButton) {
  AccessibilityNode n;
  n.ID = i;
  n.Label = std::move(label);
  n.Role = role;
  n.Width = 10;
  n.Height = 10;
  return n;
}

// ---- DiffAccessibility ----

TEST(DiffAccessibility, OneBitPerFieldGroup) {
  // The base node has no text selection, so setting this pointer is enough to differ, whatever the
  // record holds.
  auto shared = std::make_shared<const gfx::TextSelection>(gfx::TextSelection{"x", {}});
  struct Case {
    const char* name;
    std::function<void(AccessibilityNode&)> change;
    uint32_t bit;
  };
  // A row changes one field of the base node and names the bit that must result. Fields of one
  // group share a bit, as Checked and Mixed do, and the rows at the end expect 0 because their
  // fields take no part in the comparison.
  const Case cases[] = {
      {"label", [](auto& n) { n.Label = "other"; }, d::kLabel},
      {"role", [](auto& n) { n.Role = R::kLink; }, d::kRole},
      {"focused", [](auto& n) { n.Focused = true; }, d::kFocused},
      {"disabled", [](auto& n) { n.Disabled = true; }, d::kDisabled},
      {"value", [](auto& n) { n.Value = "v"; }, d::kValue},
      {"hint", [](auto& n) { n.Hint = "h"; }, d::kHint},
      {"description", [](auto& n) { n.Description = "d"; }, d::kDescription},
      {"read only", [](auto& n) { n.ReadOnly = true; }, d::kReadOnly},
      {"secure", [](auto& n) { n.Secure = true; }, d::kSecure},
      {"expanded", [](auto& n) { n.Expanded = true; }, d::kExpanded},
      {"selected", [](auto& n) { n.Selected = true; }, d::kSelected},
      {"checked", [](auto& n) { n.Checked = true; }, d::kChecked},
      {"mixed", [](auto& n) { n.Mixed = true; }, d::kChecked},
      {"range now", [](auto& n) { n.Range.Now = 1; }, d::kRange},
      {"range min", [](auto& n) { n.Range.Min = -1; }, d::kRange},
      {"range max", [](auto& n) { n.Range.Max = 5; }, d::kRange},
      {"range step", [](auto& n) { n.Range.Step = 1; }, d::kRange},
      {"range set", [](auto& n) { n.Range.Set = true; }, d::kRange},
      {"level", [](auto& n) { n.Level = 2; }, d::kLevel},
      {"position", [](auto& n) { n.PosInSet = 1; }, d::kPosition},
      {"set size", [](auto& n) { n.SetSize = 4; }, d::kPosition},
      {"live", [](auto& n) { n.Live = gfx::LiveRegion::kPolite; }, d::kLive},
      {"selection", [](auto& n) { n.Selection.End = 2; }, d::kSelection},
      {"selection valid", [](auto& n) { n.Selection.Valid = true; }, d::kSelection},
      {"text selection", [&](auto& n) { n.TextSelection = shared; }, d::kSelection},
      {"x", [](auto& n) { n.X = 1; }, d::kBounds},
      {"y", [](auto& n) { n.Y = 1; }, d::kBounds},
      {"width", [](auto& n) { n.Width = 11; }, d::kBounds},
      {"height", [](auto& n) { n.Height = 11; }, d::kBounds},
      {"invalid", [](auto& n) { n.Invalid = true; }, d::kInvalid},
      {"sort", [](auto& n) { n.Sort = gfx::SortDirection::kAscending; }, d::kSort},
      {"multi", [](auto& n) { n.MultiSelectable = true; }, d::kMultiSelectable},
      // Not compared.
      {"identity", [](auto& n) { n.ID = id(9, 9); }, 0},
      {"multiline", [](auto& n) { n.Multiline = true; }, 0},
      {"focusable", [](auto& n) { n.Focusable = true; }, 0},
      {"expandable", [](auto& n) { n.Expandable = true; }, 0},
  };
  const AccessibilityNode base = node(id(1, 1), "label");
  uint32_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccessibilityNode changed = base;
    c.change(changed);
    EXPECT_EQ(DiffAccessibility(base, changed), c.bit);
    // Compared in both directions, so a test that only notices a flag being set, and not cleared,
    // would fail.
    EXPECT_EQ(DiffAccessibility(changed, base), c.bit);
    seen |= c.bit;
  }
  // The union of the expected bits must be exactly the low 21, and 2^21 - 1 is 0x1FFFFF. A row
  // with a new bit needs this mask widened too.
  EXPECT_EQ(seen, 0x1FFFFFu) << "every one of the 21 bits has a case";
  EXPECT_EQ(DiffAccessibility(base, base), 0u);
}

TEST(DiffAccessibility, NumbersAsNumbersAndSelectionsByPointer) {
  AccessibilityNode a = node(id(1, 1), "n");
  a.Range.Now = std::nan("");
  // The same object stands on both sides, so a shortcut for equal addresses would break this: NaN
  // is unequal even to itself.
  EXPECT_EQ(DiffAccessibility(a, a), d::kRange) << "a NaN always counts as changed";
  AccessibilityNode b = node(id(1, 1), "n");
  b.X = std::nanf("");
  EXPECT_EQ(DiffAccessibility(b, b), d::kBounds);
  AccessibilityNode c = node(id(1, 1), "n"), e = c;
  c.X = 0.0f;
  e.X = -0.0f;
  // 0.0f and -0.0f compare equal although their bits differ, so a bytewise comparison of the
  // bounds would fail here.
  EXPECT_EQ(DiffAccessibility(c, e), 0u);
  // Equal contents behind two records differ; one record shared does not.
  AccessibilityNode f = node(id(1, 1), "n"), g = f;
  f.TextSelection = std::make_shared<const gfx::TextSelection>(gfx::TextSelection{"same", {}});
  g.TextSelection = std::make_shared<const gfx::TextSelection>(gfx::TextSelection{"same", {}});
  EXPECT_EQ(DiffAccessibility(f, g), d::kSelection);
  g.TextSelection = f.TextSelection;
  EXPECT_EQ(DiffAccessibility(f, g), 0u);
}

// ---- The element values ----

std::string show(const propertyValue& v) {
  // The kind is printed in front of the value, so an integer 1 cannot pass for a true. Doubles go
  // through std::to_string with its six decimals, so 2.5 reads "r8 2.500000".
  switch (v.kind()) {
    case propertyValue::Kind::kNone:
      return "none";
    case propertyValue::Kind::kI4:
      return "i4 " + std::to_string(v.i4());
    case propertyValue::Kind::kBool:
      return v.boolean() ? "bool true" : "bool false";
    case propertyValue::Kind::kR8:
      return "r8 " + std::to_string(v.r8());
    case propertyValue::Kind::kString:
      return "str " + std::string(v.text());
  }
  return "?";
}

TEST(PropertyVariant, ElementValues) {
  // Builds a node with identity (1, 2) and label "Save", then lets f adjust it. f may be left out,
  // and the check below matters because calling an empty std::function throws.
  auto with = [](R role, std::function<void(AccessibilityNode&)> f = nullptr) {
    AccessibilityNode n = node(id(1, 2), "Save", role);
    if (f) f(n);
    return n;
  };
  struct Case {
    const char* name;
    AccessibilityNode n;
    int32_t property;
    std::string want;
  };
  // Many rows come in pairs on the two sides of a rule: the same property is asked of a role that
  // has it and one that does not, or with the deciding flag set and unset. Heading 2 gives 80050 +
  // 2 = 80052, while heading 12 is capped at 9 and gives 80059.
  const Case cases[] = {
      {"automation id", with(R::kButton), uia::kAutomationId, "str nodra-4294967298"},
      {"automation id, largest",
       with(R::kButton, [](auto& n) { n.ID = id(0xFFFFFFFF, 0xFFFFFFFF); }), uia::kAutomationId,
       "str nodra-18446744073709551615"},
      {"automation id, anonymous", with(R::kButton, [](auto& n) { n.ID = {}; }), uia::kAutomationId,
       "none"},
      {"name", with(R::kButton), uia::kName, "str Save"},
      {"control type", with(R::kSwitch), uia::kControlType, "i4 50002"},
      {"control type, unknown role", with(R::kButton, [](auto& n) { n.Role = static_cast<R>(26); }),
       uia::kControlType, "i4 50026"},
      {"heading 2", with(R::kHeading, [](auto& n) { n.Level = 2; }), uia::kHeadingLevel,
       "i4 80052"},
      {"heading 12", with(R::kHeading, [](auto& n) { n.Level = 12; }), uia::kHeadingLevel,
       "i4 80059"},
      {"heading 0", with(R::kHeading), uia::kHeadingLevel, "i4 80050"},
      {"button level", with(R::kButton, [](auto& n) { n.Level = 3; }), uia::kHeadingLevel,
       "i4 80050"},
      {"header ascending",
       with(R::kColumnHeader, [](auto& n) { n.Sort = gfx::SortDirection::kAscending; }),
       uia::kItemStatus, "str ascending"},
      {"header ascending aria",
       with(R::kColumnHeader, [](auto& n) { n.Sort = gfx::SortDirection::kAscending; }),
       uia::kAriaProperties, "str sort=ascending"},
      {"header descending",
       with(R::kColumnHeader, [](auto& n) { n.Sort = gfx::SortDirection::kDescending; }),
       uia::kItemStatus, "str descending"},
      {"header odd sort",
       with(R::kColumnHeader, [](auto& n) { n.Sort = static_cast<gfx::SortDirection>(7); }),
       uia::kItemStatus, "str none"},
      {"header unsorted", with(R::kColumnHeader), uia::kItemStatus, "none"},
      {"header unsorted aria", with(R::kColumnHeader), uia::kAriaProperties, "str sort=none"},
      {"sorted button", with(R::kButton, [](auto& n) { n.Sort = gfx::SortDirection::kAscending; }),
       uia::kItemStatus, "none"},
      {"button aria", with(R::kButton), uia::kAriaProperties, "none"},
      {"position 0", with(R::kListItem), uia::kPositionInSet, "none"},
      {"position 3", with(R::kListItem, [](auto& n) { n.PosInSet = 3; }), uia::kPositionInSet,
       "i4 3"},
      {"size 0", with(R::kListItem), uia::kSizeOfSet, "none"},
      {"slider without range", with(R::kSlider), uia::kRangeValueValue, "none"},
      {"slider with range",
       with(R::kSlider,
            [](auto& n) {
              // Set decides whether the range counts: the slider row above leaves it unset and
              // gets no value at all, not a 0.
              n.Range.Set = true;
              n.Range.Now = 2.5;
            }),
       uia::kRangeValueValue, "r8 2.500000"},
      {"focusable", with(R::kButton, [](auto& n) { n.Focusable = true; }),
       uia::kIsKeyboardFocusable, "bool true"},
      {"focusable but disabled",
       with(R::kButton,
            [](auto& n) {
              // With both flags set, Disabled wins: a disabled node is not reported as focusable.
              n.Focusable = true;
              n.Disabled = true;
            }),
       uia::kIsKeyboardFocusable, "bool false"},
      {"enabled", with(R::kButton), uia::kIsEnabled, "bool true"},
      {"read-only field", with(R::kTextField, [](auto& n) { n.ReadOnly = true; }),
       uia::kValueIsReadOnly, "bool true"},
      {"disabled combo", with(R::kComboBox, [](auto& n) { n.Disabled = true; }),
       uia::kValueIsReadOnly, "bool true"},
      {"writable field", with(R::kTextField), uia::kValueIsReadOnly, "bool false"},
      {"button value read-only", with(R::kButton), uia::kValueIsReadOnly, "bool true"},
      {"list multi", with(R::kList, [](auto& n) { n.MultiSelectable = true; }),
       uia::kSelectionCanSelectMultiple, "bool true"},
      {"button multi", with(R::kButton, [](auto& n) { n.MultiSelectable = true; }),
       uia::kSelectionCanSelectMultiple, "none"},
      {"combo collapsed", with(R::kComboBox), uia::kExpandCollapseState, "i4 0"},
      {"expandable expanded",
       with(R::kButton,
            [](auto& n) {
              // Expandable is what gives a button an expand state; the plain button in the next
              // row answers none. A combo box has the state without the flag.
              n.Expandable = true;
              n.Expanded = true;
            }),
       uia::kExpandCollapseState, "i4 1"},
      {"button expand", with(R::kButton), uia::kExpandCollapseState, "none"},
      {"checked radio chosen", with(R::kRadioButton, [](auto& n) { n.Checked = true; }),
       uia::kSelectionItemIsSelected, "bool true"},
      {"button selected", with(R::kButton, [](auto& n) { n.Selected = true; }),
       uia::kSelectionItemIsSelected, "none"},
      {"mixed checkbox",
       with(R::kCheckBox,
            [](auto& n) {
              // Mixed outranks Checked: with both set the state is 2, not 1.
              n.Checked = true;
              n.Mixed = true;
            }),
       uia::kToggleState, "i4 2"},
      {"checked switch", with(R::kSwitch, [](auto& n) { n.Checked = true; }), uia::kToggleState,
       "i4 1"},
      {"button toggle", with(R::kButton), uia::kToggleState, "none"},
      {"validity", with(R::kTextField, [](auto& n) { n.Invalid = true; }), uia::kIsDataValidForForm,
       "bool false"},
      {"live", with(R::kStatus, [](auto& n) { n.Live = gfx::LiveRegion::kAssertive; }),
       uia::kLiveSetting, "i4 2"},
      {"password", with(R::kTextField, [](auto& n) { n.Secure = true; }), uia::kIsPassword,
       "bool true"},
      {"unknown property", with(R::kButton), 30000, "none"},
      {"class name is the provider's", with(R::kButton), uia::kClassName, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A string value may view the node's own text, so it is turned into a separate string while
    // the case still holds the node.
    EXPECT_EQ(show(propertyVariant(c.property, c.n)), c.want);
  }
}

TEST(PropertyVariant, CopiesKeepTheirOwnWords) {
  // The node is a temporary that is gone after this statement. The value stays readable because
  // the automation id is stored inside it; a Name taken this way would view freed text.
  propertyValue a = propertyVariant(uia::kAutomationId, node(id(1, 2), "x"));
  propertyValue b = a;
  // Overwriting the source must not disturb the copy, so b has to hold its own characters and not
  // a view into a.
  a = propertyValue::i4(1);
  EXPECT_EQ(b.text(), "nodra-4294967298");
}

// ---- AccessibilityContainer ----

TEST(AccessibilityContainer, NearestEarlierContainerHoldingTheCentre) {
  // Identity and label stay empty because the search goes by role, rectangle and list order.
  auto at = [](R role, float x, float y, float w, float h) {
    AccessibilityNode n;
    n.Role = role;
    n.X = x, n.Y = y, n.Width = w, n.Height = h;
    return n;
  };
  const std::vector<AccessibilityNode> nodes = {
      at(R::kList, 0, 0, 100, 100),      // 0
      at(R::kGroup, 0, 0, 100, 100),     // 1: not a container
      at(R::kMenu, 50, 50, 50, 50),      // 2
      at(R::kListItem, 0, 0, 10, 10),    // 3: centre (5, 5), only in 0
      at(R::kMenuItem, 60, 60, 10, 10),  // 4: in 2 and 0, 2 is nearer
      at(R::kListItem, 95, 95, 10, 10),  // 5: centre (100, 100) on the far edges
      at(R::kGrid, 200, 0, 10, 10),      // 6
      at(R::kGridCell, 200, 0, 10, 10),  // 7
  };
  struct Case {
    int64_t i, want;
  };
  // Node 4 has its centre at (65, 65), inside both 0 and 2, and gets 2 as the nearer earlier one.
  // Node 5's centre (100, 100) lies on the far edges, which do not count as inside. Node 0 has
  // nothing before it, and -1 and 8 lie just outside the eight valid indexes.
  for (Case c :
       {Case{3, 0}, Case{4, 2}, Case{5, -1}, Case{7, 6}, Case{0, -1}, Case{-1, -1}, Case{8, -1}}) {
    SCOPED_TRACE(c.i);
    EXPECT_EQ(AccessibilityContainer(nodes, c.i), c.want);
  }
}

// ---- The matching core ----

std::vector<int32_t> runtimeIDs(std::span<accessibilitySlot* const> slots) {
  std::vector<int32_t> out;
  for (auto* s : slots) out.push_back(s->RuntimeID);
  return out;
}

TEST(AccessibilityCore, EngagingNumbersTheNewestListAndRaisesNothing) {
  testSlots o;
  accessibilityCore core;
  std::vector<AccessibilityNode> first = {node(id(1, 1), "a")};
  core.setLatest(first);
  std::vector<AccessibilityNode> newest = {node(id(1, 1), "a"), node({}, "b"), node(id(1, 3), "c")};
  // Replaces the first list completely. Had the earlier list made a slot, the ids checked below
  // would not start at 3.
  core.setLatest(newest);
  EXPECT_TRUE(o.slots.empty()) << "nothing is made before a client asks";
  core.engageLocked(o);
  EXPECT_TRUE(core.engaged());
  EXPECT_EQ(runtimeIDs(core.children()), (std::vector<int32_t>{3, 4, 5}));
  // Engaging uses up the newest list; from here on the nodes live in the slots.
  EXPECT_TRUE(core.latest().empty());
  EXPECT_EQ(core.byID(id(1, 3)), core.children()[2]);
  // A zero identity finds nothing even though the list holds an anonymous node.
  EXPECT_EQ(core.byID(gfx::ID{}), nullptr);
  core.engageLocked(o);
  EXPECT_EQ(o.slots.size(), 3u) << "engaging twice makes nothing";
}

// One engagement with before, then one update with after. Ids are handed out from 3 in the order
// slots are made: two nodes in before hold 3 and 4, and the first node without a match gets 5.
struct scenario {
  const char* name;
  std::vector<AccessibilityNode> before, after;
  std::vector<int32_t> ids;      // runtime ids of the new list
  std::vector<int32_t> gone;     // in order
  std::vector<int32_t> changes;  // properties, in order
  std::vector<int32_t> events;
  // Tells of structure alone: a node that moved, came or left sets it, while a new label or new
  // bounds leave it false.
  bool changed;
};

TEST(AccessibilityCore, Scenarios) {
  // The role matters: a text field has the Text pattern, without which the changed value would
  // raise no text event.
  AccessibilityNode field = node(id(1, 5), "field", R::kTextField);
  AccessibilityNode typed = field;
  typed.Value = "abc";
  AccessibilityNode live = node(id(1, 6), "status", R::kStatus);
  // Without a live setting the changed label would raise the name change alone and no live-region
  // event.
  live.Live = gfx::LiveRegion::kPolite;
  AccessibilityNode live2 = live;
  live2.Label = "status 2";
  AccessibilityNode focused = node(id(1, 7), "f");
  focused.Focused = true;
  AccessibilityNode pos0 = node(id(1, 8), "item", R::kListItem);
  AccessibilityNode pos3 = pos0;
  // Position and set size share one difference bit, so this single change is expected to raise
  // both properties although SetSize stays the same.
  pos3.PosInSet = 3;
  // Anonymous nodes are paired by order, not by content. When "a" leaves a, b, c, slot 3 turns
  // from a to b and slot 4 from b to c, which makes two name changes, and slot 5 is the one that
  // goes. In the last case the first x takes slot 3, and its duplicate finds that slot taken and
  // gets a new one, 4.
  const scenario cases[] = {
      {"reordered",
       {node(id(1, 1), "a"), node(id(1, 2), "b")},
       {node(id(1, 2), "b"), node(id(1, 1), "a")},
       {4, 3},
       {},
       {},
       {},
       true},
      {"one label",
       {node(id(1, 1), "a"), node(id(1, 2), "b")},
       {node(id(1, 1), "a"), node(id(1, 2), "B")},
       {3, 4},
       {},
       {uia::kName},
       {},
       false},
      {"bounds alone",
       {node(id(1, 1), "a")},
       {[] {
         // New bounds do make the nodes differ, but no property change is expected for them, and
         // the node keeps its place.
         auto n = node(id(1, 1), "a");
         n.X = 40;
         return n;
       }()},
       {3},
       {},
       {},
       {},
       false},
      {"first anonymous gone",
       {node({}, "a"), node({}, "b"), node({}, "c")},
       {node({}, "b"), node({}, "c")},
       {3, 4},
       {5},
       {uia::kName, uia::kName},
       {},
       true},
      {"new focused node",
       {node(id(1, 1), "a")},
       {node(id(1, 1), "a"), focused},
       {3, 4},
       {},
       {},
       {uia::kFocusChangedEvent},
       true},
      {"stays focused", {focused}, {focused}, {3}, {}, {}, {}, false},
      {"gains focus",
       {node(id(1, 7), "f")},
       {focused},
       {3},
       {},
       {uia::kHasKeyboardFocus},
       {uia::kFocusChangedEvent},
       false},
      {"typed", {field}, {typed}, {3}, {}, {uia::kValueValue}, {uia::kTextChangedEvent}, false},
      {"live label", {live}, {live2}, {3}, {}, {uia::kName}, {uia::kLiveRegionChangedEvent}, false},
      {"position appears",
       {pos0},
       {pos3},
       {3},
       {},
       {uia::kPositionInSet, uia::kSizeOfSet},
       {},
       false},
      // The old map held the later of two equal identities: it leaves first,
      // the earlier one (in no map) after the anonymous rest.
      {"duplicates gone",
       {node(id(1, 1), "x"), node({}, "anon"), node(id(1, 1), "y")},
       {node(id(1, 9), "z")},
       {6},
       {5, 4, 3},
       {},
       {},
       true},
      {"a duplicate arrives",
       {node(id(1, 1), "x")},
       {node(id(1, 1), "x"), node(id(1, 1), "x")},
       {3, 4},
       {},
       {},
       {},
       true},
  };
  for (const scenario& c : cases) {
    SCOPED_TRACE(c.name);
    testSlots o;
    accessibilityCore core;
    core.setLatest(c.before);
    core.engageLocked(o);
    // The result's spans point into the core and last until its next update, so they are read
    // below before anything else is called on it.
    accessibilityUpdate u = core.update(o, c.after);
    EXPECT_EQ(runtimeIDs(core.children()), c.ids);
    EXPECT_EQ(runtimeIDs(u.gone), c.gone);
    std::vector<int32_t> changes, events;
    for (auto& ch : u.changes) changes.push_back(ch.property);
    for (auto& e : u.events) events.push_back(e.event);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(u.changed, c.changed);
    // Slots that left still belong to the owner o, so they can be read after the update.
    for (auto* g : u.gone) EXPECT_EQ(g->Index, -1);
    for (size_t i = 0; i < core.children().size(); ++i) {
      EXPECT_EQ(core.children()[i]->Index, static_cast<int64_t>(i));
    }
  }
}

// The Part's rules written the slow way: identities by linear search over the
// old list (the last of equal identities is the one the map held), anonymous
// nodes by order, fresh records every time.
struct naiveModel {
  struct element {
    int32_t runtime;
    AccessibilityNode node;
  };
  std::vector<element> children;
  // Raised before use, so the first element gets 3 as with testSlots, and the ids of both sides
  // compare directly.
  int32_t next = 2;
  struct result {
    std::vector<int32_t> ids, gone;
    // Each record is paired with its runtime id, so a change reported for the wrong element is
    // caught as well as a wrong property.
    std::vector<std::pair<int32_t, int32_t>> changes, events;  // (runtime, what)
    bool changed = false;
  };

  // Keeps the nodes as given, without scrubbing. Lists meant for both the model and the core must
  // therefore hold no Secure nodes.
  void engage(const std::vector<AccessibilityNode>& nodes) {
    for (auto& n : nodes) children.push_back({++next, n});
  }

  result update(const std::vector<AccessibilityNode>& nodes) {
    result r;
    std::vector<bool> taken(children.size());
    // Positions of the old anonymous elements in list order; new anonymous nodes use them up from
    // the front.
    std::vector<size_t> anonymous;
    for (size_t k = 0; k < children.size(); ++k) {
      if (children[k].node.ID.IsZero()) anonymous.push_back(k);
    }
    // True when k is the last old element with its identity, the one that an identity table holds
    // after later entries have replaced earlier ones. Callers ask this for non-zero identities
    // only.
    auto mapped = [&](size_t k) {
      for (size_t j = children.size(); j-- > 0;) {
        if (children[j].node.ID == children[k].node.ID) return j == k;
      }
      return false;
    };
    size_t next_anon = 0;
    std::vector<element> fresh;
    r.changed = nodes.size() != children.size();
    for (size_t i = 0; i < nodes.size(); ++i) {
      AccessibilityNode n = nodes[i];
      int64_t found = -1;
      if (!n.ID.IsZero()) {
        // Searches from the back and stops at the first hit even when it is taken, so a second
        // node with that identity does not fall back to an earlier duplicate. If slots 3 and 4
        // share an identity and the new list has it twice, the first node gets 4, the second a new
        // slot 5, and 3 leaves.
        for (size_t j = children.size(); j-- > 0;) {
          if (children[j].node.ID == n.ID) {
            if (!taken[j]) found = static_cast<int64_t>(j);
            break;
          }
        }
      } else if (next_anon < anonymous.size()) {
        // Needs no check of taken: next_anon only moves forward, so an anonymous element is handed
        // out once.
        found = static_cast<int64_t>(anonymous[next_anon++]);
      }
      if (found >= 0) {
        // The reference stays valid because the old list is not replaced until the end of the
        // update.
        const element& old = children[static_cast<size_t>(found)];
        taken[static_cast<size_t>(found)] = true;
        // A matched element that stands at another index counts as a change of structure, even
        // when its node is equal.
        if (static_cast<size_t>(found) != i) r.changed = true;
        uint32_t diff = DiffAccessibility(old.node, n);
        // Follows the table's order, and one bit may match several rows, so a single difference
        // can add more than one property.
        for (auto row : propertyChangeTable()) {
          if (diff & row.bit) r.changes.push_back({old.runtime, row.property});
        }
        if (!old.node.Focused && n.Focused) r.events.push_back({old.runtime, 20005});
        // The pattern is asked of the new node, so a role that changes in this same update already
        // decides whether text events are raised.
        if (n.Patterns().Has(AccessibilityPatternKind::kText)) {
          if (diff & d::kValue) r.events.push_back({old.runtime, 20015});
          if (diff & d::kSelection) r.events.push_back({old.runtime, 20014});
        }
        // The new node's setting decides: a region switched off in this update raises nothing, and
        // one just switched on can raise the event at once.
        if (n.Live != gfx::LiveRegion::kOff && (diff & 0x11)) {
          r.events.push_back({old.runtime, 20024});
        }
        fresh.push_back({old.runtime, n});
      } else {
        fresh.push_back({++next, n});
        // A new element raises no property changes, as there is no old node to compare. If it
        // arrives focused, that alone is an event; next still holds the id given to it above.
        if (n.Focused) r.events.push_back({next, 20005});
        r.changed = true;
      }
      r.ids.push_back(fresh.back().runtime);
    }
    std::vector<bool> listed(children.size());
    // Skips elements that were matched or already listed. The last pass below walks over the whole
    // old list, so without the second check it would add elements twice.
    auto leave = [&](size_t k) {
      if (taken[k] || listed[k]) return;
      listed[k] = true;
      r.gone.push_back(children[k].runtime);
    };
    for (size_t k = 0; k < children.size(); ++k) {
      if (!children[k].node.ID.IsZero() && mapped(k)) leave(k);
    }
    // Starts at next_anon because the anonymous elements before it were matched.
    for (size_t a = next_anon; a < anonymous.size(); ++a) leave(anonymous[a]);
    // Picks up what the two passes before left over: earlier duplicates whose identity belongs to
    // a later element.
    for (size_t k = 0; k < children.size(); ++k) leave(k);
    if (!r.gone.empty()) r.changed = true;
    children = std::move(fresh);
    return r;
  }
};

TEST(AccessibilityCore, MatchesTheNaiveModelOverRandomLists) {
  // A fixed seed and a plain remainder make the lists the same on each run and platform: the
  // sequence of mt19937 is set by the standard, while the results of the library's distributions
  // are not.
  std::mt19937 rng(20261218);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto random_list = [&] {
    // Zero to eight nodes, so updates from and to an empty list occur too.
    std::vector<AccessibilityNode> nodes(static_cast<size_t>(pick(9)));
    for (auto& n : nodes) {
      // Few identities, so that duplicates and returns are common; a third
      // anonymous.
      n.ID = pick(3) == 0 ? gfx::ID{} : id(1, static_cast<uint32_t>(1 + pick(6)));
      n.Role = static_cast<R>(pick(26));
      n.Label = std::string(1, static_cast<char>('a' + pick(3)));
      // Few possible values per field leave many fields equal from one list to the next, so nodes
      // differ in various small combinations. Secure stays unset, which the model relies on.
      n.Value = pick(2) ? "v" : "";
      n.Focused = pick(4) == 0;
      n.Live = static_cast<gfx::LiveRegion>(pick(3));
      n.PosInSet = pick(2);
      n.Selection.End = pick(2);
      n.X = static_cast<float>(pick(2));
    }
    return nodes;
  };
  // A round starts both sides afresh and then runs eight updates on the same pair, so faults that
  // build up in kept lists and tables can show: 2,400 updates in all.
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    testSlots o;
    accessibilityCore core;
    naiveModel model;
    auto first = random_list();
    core.setLatest(first);
    core.engageLocked(o);
    model.engage(first);
    for (int step = 0; step < 8; ++step) {
      auto nodes = random_list();
      accessibilityUpdate u = core.update(o, nodes);
      naiveModel::result want = model.update(nodes);
      // Asserts instead of expecting, because once the two sides disagree the later steps would
      // compare lists that are already out of step.
      ASSERT_EQ(runtimeIDs(core.children()), want.ids);
      ASSERT_EQ(runtimeIDs(u.gone), want.gone);
      std::vector<std::pair<int32_t, int32_t>> changes, events;
      for (auto& c : u.changes) changes.push_back({c.slot->RuntimeID, c.property});
      for (auto& e : u.events) events.push_back({e.slot->RuntimeID, e.event});
      ASSERT_EQ(changes, want.changes);
      ASSERT_EQ(events, want.events);
      ASSERT_EQ(u.changed, want.changed);
      for (size_t i = 0; i < nodes.size(); ++i) {
        // Compares the kept node itself, since a slot must take over the new node even when its
        // change raises nothing, as with X.
        ASSERT_EQ(core.children()[i]->Node, nodes[i]);
        if (!nodes[i].ID.IsZero()) {
          // The map holds the last node of an identity.
          size_t last = i;
          for (size_t j = i; j < nodes.size(); ++j) {
            if (nodes[j].ID == nodes[i].ID) last = j;
          }
          ASSERT_EQ(core.byID(nodes[i].ID), core.children()[last]);
        }
      }
    }
  }
}

TEST(AccessibilityCore, SecureNodesNeverCarryTheirText) {
  AccessibilityNode secret = node(id(1, 1), "Password", R::kTextField);
  secret.Secure = true;
  secret.Value = "hunter2";
  secret.Selection = {0, 7, true};
  secret.TextSelection =
      std::make_shared<const gfx::TextSelection>(gfx::TextSelection{"hunter2", {{0, 0, 5, 5}}});
  // Looks at the three fields that scrubbing must empty. The label is left out, as it names the
  // field and is meant to stay.
  auto carries = [](const AccessibilityNode& n) {
    return n.Value.find("hunter2") != std::string::npos || n.TextSelection != nullptr ||
           n.Selection.Valid;
  };
  // Sweeps a whole range of identifiers instead of a list of known ones, so a property added later
  // within 30000 to 30199 is covered without touching the test.
  auto any_property_carries = [](const AccessibilityNode& n) {
    for (int32_t p = 30000; p < 30200; ++p) {
      propertyValue v = propertyVariant(p, n);
      if (v.kind() == propertyValue::Kind::kString && v.text().find("hunter2") != std::string::npos)
        return true;
    }
    return false;
  };
  testSlots o;
  accessibilityCore core;
  std::vector<AccessibilityNode> list = {secret};
  core.setLatest(list);
  ASSERT_EQ(core.latest().size(), 1u);
  // The text must be gone as soon as the list is stored, not only once a client engages the tree.
  EXPECT_FALSE(carries(core.latest()[0])) << "latest";
  core.engageLocked(o);
  EXPECT_FALSE(carries(core.children()[0]->Node)) << "engaged";
  EXPECT_TRUE(core.children()[0]->Node.Secure);
  EXPECT_FALSE(any_property_carries(core.children()[0]->Node));
  // A plain field that turns secure, and a secure one whose text changes.
  AccessibilityNode plain = node(id(1, 2), "Other", R::kTextField);
  // Shares its identity with the plain field, so the second update meets the same slot and turns
  // it from plain to secure.
  AccessibilityNode other = secret;
  other.ID = id(1, 2);
  AccessibilityNode secret2 = secret;
  secret2.Value = "hunter2hunter2";
  list = {secret2, plain};
  // Both nodes are in place after this update. The next one swaps the secure field's text and
  // turns the plain field secure, so old and new nodes of both kinds of change are checked.
  core.update(o, list);
  list = {secret, other};
  accessibilityUpdate u = core.update(o, list);
  for (auto* s : core.children()) {
    EXPECT_FALSE(carries(s->Node));
    EXPECT_TRUE(propertyVariant(uia::kIsPassword, s->Node).boolean());
  }
  for (auto& c : u.changes) {
    EXPECT_FALSE(carries(c.oldNode) && c.oldNode.Secure);
    EXPECT_FALSE(carries(c.newNode));
    EXPECT_FALSE(any_property_carries(c.newNode));
    EXPECT_FALSE(any_property_carries(c.oldNode));
  }
  for (auto& e : u.events) {
    // Text is removed before the comparison, so the two secrets of different length look equal.
    // The plain field had no value, so turning secure changes none either.
    EXPECT_NE(e.event, uia::kTextChangedEvent) << "a secure value never changes for clients";
    EXPECT_NE(e.event, uia::kTextSelectionChangedEvent);
  }
}

TEST(AccessibilityCore, CloseGivesUpEverySlot) {
  testSlots o;
  accessibilityCore core;
  std::vector<AccessibilityNode> list = {node(id(1, 1), "a"), node({}, "b")};
  core.setLatest(list);
  core.engageLocked(o);
  std::vector<accessibilitySlot*> taken = core.closeLocked();
  // Identified and anonymous slots come back together in list order. Their owner still holds them,
  // so they can be read after the close.
  EXPECT_EQ(runtimeIDs(taken), (std::vector<int32_t>{3, 4}));
  for (auto* s : taken) EXPECT_EQ(s->Index, -1);
  EXPECT_TRUE(core.children().empty());
  // The identity table must be emptied with the list, or a lookup would still find a slot that was
  // given up.
  EXPECT_EQ(core.byID(id(1, 1)), nullptr);
}

TEST(ScreenGeometry, ScaledFromTheOriginAndClipped) {
  // Left is 100 + 10 * 1.5 = 115, top 200 + 20 * 1.5 = 230 and width 30 * 1.5 = 45. The negative
  // height becomes 0 and does not turn the rectangle over.
  EXPECT_EQ(screenRectLocked(100, 200, 1.5f, 10, 20, 30, -4), (screenRect{115, 230, 45, 0}));
  AccessibilityNode n;
  n.X = 10, n.Y = 10, n.Width = 100, n.Height = 20;
  gfx::Rect out;
  // Across, the row spans 0 to 50 and the node 10 to 110, which leaves 10 to 50, a width of 40.
  // Down, 15 to 45 meets 10 to 30 and leaves 15 to 30, a height of 15.
  ASSERT_TRUE(clipSelectionRow({0, 15, 50, 30}, n, out));
  EXPECT_EQ(out.X, 10);
  EXPECT_EQ(out.Y, 15);
  EXPECT_EQ(out.Width, 40);
  EXPECT_EQ(out.Height, 15);
  // The first row starts at 200, past the node's right edge at 110. The second has no height and
  // sits on the bottom edge at 30, so nothing is left of it either.
  EXPECT_FALSE(clipSelectionRow({200, 15, 50, 5}, n, out));
  EXPECT_FALSE(clipSelectionRow({10, 30, 50, 0}, n, out));
  screenRect r{10, 10, 5, 5};
  EXPECT_TRUE(r.contains(10, 10));
  // The right edge, 10 + 5 = 15, is already outside while the left edge is inside, so a point on
  // the border of two adjoining rectangles belongs to one of them.
  EXPECT_FALSE(r.contains(15, 12));
}

}  // namespace
}  // namespace nodra::platform

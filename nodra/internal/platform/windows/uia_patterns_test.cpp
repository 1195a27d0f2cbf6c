// The control patterns under Wine, on plain windows. Wine's
// UiaGetPatternProvider aborts the process and its client answers E_NOTIMPL
// for pattern properties, so no real client reaches a pattern: the tests
// call them as a client does, by slot on the pointer GetPatternProvider or
// QueryInterface answered, from a second thread.
#include "nodra/internal/platform/windows/uia_patterns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "nodra/internal/platform/windows/uia_window_testutil.h"
#include "support/utf.h"

namespace nodra::windows {
// Its own namespace: the test files of a unity batch share one unnamed
// namespace.
namespace patterntest {
namespace {

using namespace uiatest;
using K = platform::AccessibilityPatternKind;

// Holds three things together for each interface: the published text, the identifier __uuidof
// yields, and the kind patternKindForIID answers. A client finds an interface by these bytes
// alone, so one wrong digit in a declaration would make QueryInterface refuse a pattern that is
// really there.
TEST(UiaPatternTest, DeclaredIdentifiers) {
  // The published identifiers as they are written in the documentation.
  const struct {
    const char* name;
    const wchar_t* text;
    IID iid;
    // nullopt for interfaces that are no control pattern. ITextRangeProvider is among them: a
    // range is an object that the Text pattern hands out, not a header of the provider.
    std::optional<K> kind;
  } cases[] = {
      {"IInvokeProvider", L"{54FCB24B-E18E-47A2-B4D3-ECCBE77599A2}", __uuidof(IInvokeProvider),
       K::kInvoke},
      {"IToggleProvider", L"{56D00BD0-C4F4-433C-A836-1A52A57E0892}", __uuidof(IToggleProvider),
       K::kToggle},
      {"IValueProvider", L"{C7935180-6FB3-4201-B174-7DF73ADBF64A}", __uuidof(IValueProvider),
       K::kValue},
      {"IRangeValueProvider", L"{36DC7AEF-33E6-4691-AFE1-2BE7274B3D33}",
       __uuidof(IRangeValueProvider), K::kRangeValue},
      {"ISelectionItemProvider", L"{2ACAD808-B2D4-452D-A407-91FF1AD167B2}",
       __uuidof(ISelectionItemProvider), K::kSelectionItem},
      {"ISelectionProvider", L"{FB8B03AF-3BDF-48D4-BD36-1A65793BE168}",
       __uuidof(ISelectionProvider), K::kSelection},
      {"IExpandCollapseProvider", L"{D847D3A5-CAB0-4A98-8C32-ECB45C59AD24}",
       __uuidof(IExpandCollapseProvider), K::kExpandCollapse},
      {"ITextProvider", L"{3589C92C-63F3-4367-99BB-ADA653B77CF2}", __uuidof(ITextProvider),
       K::kText},
      {"ITextRangeProvider", L"{5347AD7B-C355-46F8-AFF5-909033582F63}",
       __uuidof(ITextRangeProvider), std::nullopt},
      {"IUnknown", L"{00000000-0000-0000-C000-000000000046}", IID_IUnknown, std::nullopt},
      {"IRawElementProviderSimple", L"{D6DD68D1-86FD-4332-8666-9ABEDEA2D24C}",
       __uuidof(IRawElementProviderSimple), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IID parsed{};
    // An assertion rather than an expectation: without a parsed identifier the comparison below
    // has nothing to compare with.
    ASSERT_EQ(IIDFromString(c.text, &parsed), S_OK);
    EXPECT_TRUE(IsEqualIID(parsed, c.iid));
    // Compares two optionals, so a nullopt row passes only when the lookup finds no kind at all,
    // and a pattern row only when it finds exactly that kind.
    EXPECT_EQ(patternKindForIID(c.iid), c.kind);
  }
}

// ---- One fixture tree ----

// Node indexes of the fixture.
enum : size_t {
  // The enumerators are positions in the vector fixtureNodes builds and the argument of
  // plainWindow::child. Each node's number in at() is its index plus one, so kSize (17) is node
  // 18, and the queued actions expected below start with that 18. A node added in the middle
  // shifts both.
  kSave,
  kOff,
  kAnon,
  kOn,
  kMixed,
  kSwitch,
  kVolume,
  kPan,
  kPlain,
  kLoad,
  kFruit,
  kApple,
  kPear,
  kPlum,
  kEmptyList,
  kFig,
  kStray,
  kSize,
  kOpen,
  kYes,
  kNo,
  kMore,
  kName,
  kLocked,
  kGone,
  kSecret,
  // The count of the nodes, which sizes the vector and ends the loop over all of them, so it has
  // to stay last.
  kNodes
};

// Builds one flat list holding a node for every case the tests tell apart. The tests only queue
// requests and do not apply them, so these states hold for the whole life of a window unless a
// test calls update itself.
std::vector<AccessibilityNode> fixtureNodes() {
  std::vector<AccessibilityNode> n(kNodes);
  n[kSave] = at(1, R::kButton, "Save");
  n[kOff] = at(2, R::kButton, "Off");
  n[kOff].Disabled = true;
  n[kAnon] = at(3, R::kButton, "Anon");
  // Without an ID the button is expected to offer no Invoke, even with a handler; kSave is the
  // same role with one.
  n[kAnon].ID = {};
  n[kOn] = at(4, R::kCheckBox, "On");
  n[kOn].Checked = true;
  n[kMixed] = at(5, R::kCheckBox, "Mixed");
  // Both flags are set to show that Mixed wins over Checked: the toggle state is expected to be
  // Indeterminate, not On.
  n[kMixed].Checked = n[kMixed].Mixed = true;
  n[kSwitch] = at(6, R::kSwitch, "Switch");
  n[kVolume] = at(7, R::kSlider, "Volume");
  // With step 1 over 0 to 100 the small change is expected to be 1 and the large change 10. kPan
  // below has the same span with step 25 and expects 25 for both, so a large change is not less
  // than one step.
  n[kVolume].Range = {.Now = 40, .Min = 0, .Max = 100, .Step = 1, .Set = true};
  n[kPan] = at(8, R::kSlider, "Pan");
  n[kPan].Range = {.Now = 50, .Min = 0, .Max = 100, .Step = 25, .Set = true};
  // A slider whose Range is left unset: it still offers Value but no RangeValue, handler or not.
  n[kPlain] = at(9, R::kSlider, "Plain");
  n[kLoad] = at(10, R::kProgressBar, "Load");
  // Step 0 would make a useless small change, so 1 is expected in its place. A progress bar also
  // offers RangeValue without a handler, since it is only read.
  n[kLoad].Range = {.Now = 30, .Min = 0, .Max = 100, .Step = 0, .Set = true};
  // The four numbers place the list. Apple, Pear and Plum lie within 0, 100, 200, 100, Fig lies
  // within the second list, and Stray at 250 lies below both; the container checks in Getters
  // expect just this grouping.
  n[kFruit] = at(11, R::kList, "Fruit", 0, 100, 200, 100);
  n[kFruit].MultiSelectable = true;
  n[kApple] = at(12, R::kListItem, "Apple", 10, 110, 50, 10);
  n[kApple].Selected = true;
  n[kPear] = at(13, R::kListItem, "Pear", 10, 130, 50, 10);
  n[kPlum] = at(14, R::kListItem, "Plum", 10, 150, 50, 10);
  n[kPlum].Selected = true;
  // Named Empty for its selection, not its content: it has the option Fig, which is not selected,
  // so GetSelection has to answer an array of no elements.
  n[kEmptyList] = at(15, R::kList, "Empty", 300, 100, 100, 100);
  n[kFig] = at(16, R::kListItem, "Fig", 310, 110, 50, 10);
  n[kStray] = at(17, R::kListItem, "Stray", 0, 250, 50, 10);
  // Selected but in no list, so that a selection gathered from every selected option in the tree,
  // rather than from the list's own, would be noticed.
  n[kStray].Selected = true;
  n[kSize] = at(18, R::kComboBox, "Size");
  n[kOpen] = at(19, R::kComboBox, "Open");
  n[kOpen].Expanded = true;
  n[kYes] = at(20, R::kRadioButton, "Yes");
  // A radio button says it is chosen through Checked, a list item through Selected; get_IsSelected
  // has to honour both.
  n[kYes].Checked = true;
  n[kNo] = at(21, R::kRadioButton, "No");
  n[kMore] = at(22, R::kGroup, "More");
  // Expandable is what sets this group apart; it is expected to offer ExpandCollapse with a
  // handler, but no Invoke.
  n[kMore].Expandable = true;
  n[kName] = at(23, R::kTextField, "Name");
  n[kName].Value = "Ann";
  n[kLocked] = at(24, R::kTextField, "Locked");
  n[kLocked].ReadOnly = true;
  n[kGone] = at(25, R::kTextField, "Gone");
  // Disabled without ReadOnly: Value is expected to report it read-only all the same and to refuse
  // SetValue with E_ACCESSDENIED.
  n[kGone].Disabled = true;
  n[kSecret] = secretField(26);
  return n;
}

// The fixture in a window with an accessibility handler (acting) or
// without one.
struct fixtureWindow {
  // Initializes and engages the window at once, so a test can ask w.child for providers as soon as
  // the fixture exists.
  explicit fixtureWindow(bool acting) : w(config(acting)) {
    w.initialize();
    w.engage();
  }
  // Static because it runs in the constructor's initializer list, before w exists; it may not
  // touch the members.
  static platform::Config config(bool acting) {
    return acting ? actingConfig(fixtureNodes()) : configWith(fixtureNodes());
  }
  // Takes the actions queued since the last call, as text. Taking empties the queue, which lets
  // runCalls tie each action to the request that made it.
  std::vector<std::string> taken() { return takeQueued(*w.tree); }
  // Declared before w, so it is constructed first and destroyed after the window.
  recorders rec;
  plainWindow w;
};

// The pattern ids that Windows defines for UI Automation, which a client passes to
// GetPatternProvider. Their numeric order is not the order of AccessibilityPatternKind, so one
// cannot be computed from the other.
constexpr int kInvokeID = 10000, kToggleID = 10015, kValueID = 10002, kRangeValueID = 10003,
              kSelectionItemID = 10010, kSelectionID = 10001, kExpandCollapseID = 10005,
              kTextID = 10014;

// The interface that belongs to a pattern id, so that a test can ask for the same pattern through
// QueryInterface. It returns a reference because callers pass its address on; the answer for an
// unknown id is therefore a static, not a temporary.
const IID& iidOf(int patternID) {
  static const IID kNone{};
  switch (patternID) {
    case kInvokeID:
      return __uuidof(IInvokeProvider);
    case kToggleID:
      return __uuidof(IToggleProvider);
    case kValueID:
      return __uuidof(IValueProvider);
    case kRangeValueID:
      return __uuidof(IRangeValueProvider);
    case kSelectionItemID:
      return __uuidof(ISelectionItemProvider);
    case kSelectionID:
      return __uuidof(ISelectionProvider);
    case kExpandCollapseID:
      return __uuidof(IExpandCollapseProvider);
    case kTextID:
      return __uuidof(ITextProvider);
    default:
      return kNone;
  }
}

// Who offers what, with and without an accessibility handler; the same
// pointer through GetPatternProvider and QueryInterface every time, whose
// IUnknown entries reach the provider.
TEST(UiaPatternTest, OfferedPatterns) {
  const struct {
    size_t node;
    int pattern;
    // Whether the pattern is offered in a window without a handler and in one with it. Patterns
    // that only act, such as Invoke and Toggle, need the handler; those that have something to
    // read, such as Value, Selection and Text, do not.
    bool bare, acting;
  } cases[] = {
      {kSave, kInvokeID, false, true},
      {kSave, kTextID, false, false},
      {kOff, kInvokeID, false, true},  // disabled: offered, refused when acted on
      {kAnon, kInvokeID, false, false},
      {kOn, kToggleID, false, true},
      {kSwitch, kToggleID, false, true},
      {kVolume, kValueID, true, true},
      {kVolume, kRangeValueID, false, true},
      {kPlain, kValueID, true, true},
      {kPlain, kRangeValueID, false, false},
      {kLoad, kRangeValueID, true, true},
      {kFruit, kSelectionID, true, true},
      {kApple, kSelectionItemID, false, true},
      {kYes, kSelectionItemID, false, true},
      {kSize, kExpandCollapseID, false, true},
      {kSize, kValueID, true, true},
      {kMore, kExpandCollapseID, false, true},
      {kMore, kInvokeID, false, false},
      {kName, kValueID, true, true},
      {kName, kTextID, true, true},
      {kName, kInvokeID, false, false},
      {kSecret, kTextID, true, true},
      {kSave, 10004, false, false},  // the Grid pattern: none of ours
      {kSave, 0, false, false},
  };
  for (bool acting : {false, true}) {
    SCOPED_TRACE(acting ? "with a handler" : "without a handler");
    fixtureWindow f(acting);
    onOtherThread([&] {
      for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "node " << c.node << " pattern " << c.pattern);
        uiaProvider* p = f.w.child(c.node);
        // The count before anything is handed out. Several rows use the same node, so each row has
        // to return to it or the next one would start from a wrong base.
        const uint32_t count = p->References.load();
        const bool want = acting ? c.acting : c.bare;
        IUnknown* first = patternOf(p, c.pattern);
        EXPECT_EQ(first != nullptr, want);
        // A non-null start value, so that the null check below proves that QueryInterface cleared
        // the pointer on refusal, as COM requires.
        void* asked = reinterpret_cast<void*>(1);
        const HRESULT hr =
            slotCall(p->fragmentPointer(), slots::kQueryInterface, &iidOf(c.pattern), &asked);
        if (!want) {
          EXPECT_EQ(hr, E_NOINTERFACE);
          EXPECT_EQ(asked, nullptr);
          // A refusal must not leave a reference behind, since the client has no pointer through
          // which to release it.
          EXPECT_EQ(p->References.load(), count);
          continue;
        }
        // Leaves the lambda, and with it the remaining rows, because the calls below go through
        // this pointer.
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(asked, first) << "QueryInterface answers the same header";
        IUnknown* second = patternOf(p, c.pattern);
        EXPECT_EQ(second, first) << "a second request answers the same pointer";
        // first, asked and second are the same address but three separate references, all counted
        // on the provider.
        EXPECT_EQ(p->References.load(), count + 3) << "one reference per pointer handed out";
        void* identity = nullptr;
        ASSERT_EQ(slotCall(first, slots::kQueryInterface, &IID_IUnknown, &identity), S_OK);
        // COM compares objects by their IUnknown pointer. Asked through a pattern header, it has
        // to be the provider's own, or a client would take the pattern for a different object.
        EXPECT_EQ(identity, static_cast<void*>(p->simplePointer()));
        // The three pointers plus identity make count + 4, and this AddRef makes count + 5. The
        // returned number is the provider's count, which shows that the header forwards and keeps
        // none of its own.
        EXPECT_EQ(slotCall<ULONG>(first, slots::kAddRef), count + 5);
        // All five references can be given back through one header because they share the
        // provider's count; the next line would show one too many or too few.
        for (int i = 0; i < 5; ++i) slotCall<ULONG>(first, slots::kRelease);
        EXPECT_EQ(p->References.load(), count);
      }
      SCOPED_TRACE("the root offers none");
      for (int id : {kInvokeID, kValueID, kTextID, kSelectionID}) {
        EXPECT_EQ(patternOf(f.w.tree->root, id), nullptr);
      }
    });
  }
}

// One row of a request test: run makes the call, want is its answer, and queued lists the actions
// it must leave behind. An empty list is a claim too: nothing may be queued.
struct call {
  const char* name;
  std::function<HRESULT()> run;
  HRESULT want;
  std::vector<std::string> queued;
};

// Runs each call on a second thread; its answer and what it queued.
void runCalls(fixtureWindow& f, const std::vector<call>& calls) {
  for (const call& c : calls) {
    SCOPED_TRACE(c.name);
    HRESULT hr = S_OK;
    // hr is written on the second thread and read just after, which relies on onOtherThread
    // returning only once the body has ended.
    onOtherThread([&] { hr = c.run(); });
    EXPECT_EQ(hr, c.want);
    // Taken after every single call, also after refused ones, so an action queued by mistake fails
    // under its own name and not in a later row.
    EXPECT_EQ(f.taken(), c.queued);
  }
}

// Every request that changes something: its answer and the action queued,
// or none.
TEST(UiaPatternTest, RequestsAndTheirActions) {
  {
    // In a scope of its own, so that this window and the patterns held on it are gone before the
    // second window is made.
    fixtureWindow f(true);
    // Shared ownership, because the lambdas below are stored in std::function, which needs a
    // copyable callable. The pattern is fetched while the table is built, so each header is
    // already held when the first call runs.
    auto pattern = [&](size_t node, int id) {
      return std::make_shared<heldPattern>(f.w.child(node), id);
    };
    auto invoke = [&](size_t node) {
      auto h = pattern(node, kInvokeID);
      return [h] { return slotCall(h->p, slots::invoke::kInvoke); };
    };
    auto slotOf = [&](size_t node, int id, int slot) {
      auto h = pattern(node, id);
      return [h, slot] { return slotCall(h->p, slot); };
    };
    auto setRange = [&](size_t node, double value) {
      auto h = pattern(node, kRangeValueID);
      return [h, value] { return slotCall(h->p, slots::range::kSetValue, value); };
    };
    auto setText = [&](size_t node, const wchar_t* text) {
      auto h = pattern(node, kValueID);
      return [h, text] { return slotCall(h->p, slots::value::kSetValue, text); };
    };
    // NaN compares false with both bounds, so a test for below the minimum or above the maximum
    // alone would let it through; it needs a refusal of its own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using namespace slots;
    // A queued string starts with the node's number and holds the value and, in brackets, the
    // text: "7 5 100.000000 [] 0 0" is kVolume set to 100. Invoke, Toggle, Select, Expand and
    // Collapse all queue the same second number, 1. Requests leave the nodes as they are: Pear is
    // still unselected after AddToSelection queued its action, so RemoveFromSelection succeeds
    // with nothing to do.
    const std::vector<call> calls = {
        {"Invoke", invoke(kSave), S_OK, {"1 1 0.000000 [] 0 0"}},
        {"Invoke on a disabled button", invoke(kOff), kUiaElementNotEnabled, {}},
        {"Toggle", slotOf(kOn, kToggleID, toggle::kToggle), S_OK, {"4 1 0.000000 [] 0 0"}},
        {"SetValue at the maximum", setRange(kVolume, 100), S_OK, {"7 5 100.000000 [] 0 0"}},
        {"SetValue at the minimum", setRange(kVolume, 0), S_OK, {"7 5 0.000000 [] 0 0"}},
        {"SetValue NaN", setRange(kVolume, nan), E_INVALIDARG, {}},
        {"SetValue past the maximum", setRange(kVolume, 100.5), E_INVALIDARG, {}},
        {"SetValue below the minimum", setRange(kPan, -0.01), E_INVALIDARG, {}},
        {"SetValue on a progress bar", setRange(kLoad, 50), kUiaNotSupported, {}},
        {"Select a checked radio button", slotOf(kYes, kSelectionItemID, item::kSelect), S_OK, {}},
        {"RemoveFromSelection of it",
         slotOf(kYes, kSelectionItemID, item::kRemoveFromSelection),
         kUiaInvalidOperation,
         {}},
        {"Select another",
         slotOf(kNo, kSelectionItemID, item::kSelect),
         S_OK,
         {"21 1 0.000000 [] 0 0"}},
        {"AddToSelection of a chosen option",
         slotOf(kApple, kSelectionItemID, item::kAddToSelection),
         S_OK,
         {}},
        {"AddToSelection of another",
         slotOf(kPear, kSelectionItemID, item::kAddToSelection),
         S_OK,
         {"13 1 0.000000 [] 0 0"}},
        {"RemoveFromSelection of an unchosen option",
         slotOf(kPear, kSelectionItemID, item::kRemoveFromSelection),
         S_OK,
         {}},
        {"Expand an expanded box", slotOf(kOpen, kExpandCollapseID, expand::kExpand), S_OK, {}},
        {"Collapse a collapsed box", slotOf(kSize, kExpandCollapseID, expand::kCollapse), S_OK, {}},
        {"Expand",
         slotOf(kSize, kExpandCollapseID, expand::kExpand),
         S_OK,
         {"18 1 0.000000 [] 0 0"}},
        {"Collapse",
         slotOf(kOpen, kExpandCollapseID, expand::kCollapse),
         S_OK,
         {"19 1 0.000000 [] 0 0"}},
        {"Expand an expandable group",
         slotOf(kMore, kExpandCollapseID, expand::kExpand),
         S_OK,
         {"22 1 0.000000 [] 0 0"}},
        {"Value SetValue on a slider", setText(kVolume, L"3"), E_ACCESSDENIED, {}},
        {"on a read-only field", setText(kLocked, L"x"), E_ACCESSDENIED, {}},
        {"on a disabled field", setText(kGone, L"x"), E_ACCESSDENIED, {}},
        {"on a field",
         setText(kName, L"Zo\u00eb \U0001F600"),
         S_OK,
         {"23 6 0.000000 [Zo\u00eb \U0001F600] 0 0"}},
        {"an unpaired surrogate",
         setText(kName, L"a\xD800z"),
         S_OK,
         {"23 6 0.000000 [a\uFFFDz] 0 0"}},
        {"a null text", setText(kName, nullptr), S_OK, {"23 6 0.000000 [] 0 0"}},
        {"on a combo box", setText(kSize, L"L"), S_OK, {"18 6 0.000000 [L] 0 0"}},
        {"on a secure field: queued, the runtime decides",
         setText(kSecret, L"pw"),
         S_OK,
         {"26 6 0.000000 [pw] 0 0"}},
    };
    runCalls(f, calls);
  }

  SCOPED_TRACE("without a handler");
  fixtureWindow bare(false);
  heldPattern value(bare.w.child(kName), kValueID);
  ASSERT_NE(value.p, nullptr) << "a text field offers Value without a handler";
  HRESULT hr = S_OK;
  // The field is neither read-only nor disabled, so the request gets past the checks on the node,
  // and the missing handler is what decides the answer.
  onOtherThread([&] { hr = slotCall(value.p, slots::value::kSetValue, L"x"); });
  EXPECT_EQ(hr, kUiaNotSupported) << "refused by the queue";
  EXPECT_TRUE(bare.taken().empty());
}

// What each getter answers from the node.
TEST(UiaPatternTest, Getters) {
  fixtureWindow f(true);
  using namespace slots;
  onOtherThread([&] {
    // One getter's answer through the element's pattern; init marks the out
    // value as unwritten.
    auto read = [&]<class T>(size_t node, int id, int slot, T init) {
      // Held for this one read only; its reference goes back when the lambda returns, which the
      // count check at the end of the test depends on.
      heldPattern h(f.w.child(node), id);
      T v = init;
      EXPECT_EQ(slotCall(h.p, slot, &v), S_OK);
      return v;
    };
    // -1 is no value of either state enumeration, so a getter that answers S_OK without writing is
    // noticed.
    auto integer = [&](size_t node, int id, int slot) { return read(node, id, slot, -1); };
    auto boolean = [&](size_t node, int id, int slot) {
      // Starts at 7, neither TRUE nor FALSE, so this catches both an unwritten value and a BOOL
      // that is merely non-zero.
      const BOOL v = read(node, id, slot, BOOL(7));
      EXPECT_TRUE(v == TRUE || v == FALSE) << v;
      return v == TRUE;
    };
    auto number = [&](size_t node, int slot) { return read(node, kRangeValueID, slot, -1.0); };
    auto text = [&](size_t node) {
      return takeString(read(node, kValueID, value::kValue, reinterpret_cast<BSTR>(1)));
    };
    EXPECT_EQ(integer(kOn, kToggleID, toggle::kToggleState), ToggleState_On);
    EXPECT_EQ(integer(kMixed, kToggleID, toggle::kToggleState), ToggleState_Indeterminate);
    EXPECT_EQ(integer(kSwitch, kToggleID, toggle::kToggleState), ToggleState_Off);
    EXPECT_EQ(integer(kSize, kExpandCollapseID, expand::kState), ExpandCollapseState_Collapsed);
    EXPECT_EQ(integer(kOpen, kExpandCollapseID, expand::kState), ExpandCollapseState_Expanded);
    EXPECT_EQ(number(kVolume, range::kValue), 40);
    EXPECT_EQ(number(kVolume, range::kMinimum), 0);
    EXPECT_EQ(number(kVolume, range::kMaximum), 100);
    EXPECT_EQ(number(kVolume, range::kLargeChange), 10);
    EXPECT_EQ(number(kVolume, range::kSmallChange), 1);
    EXPECT_EQ(number(kPan, range::kLargeChange), 25);
    EXPECT_EQ(number(kPan, range::kSmallChange), 25);
    EXPECT_EQ(number(kLoad, range::kSmallChange), 1) << "step 0";
    // The same slider is writable here but read-only through Value further down: its number is set
    // as a double by RangeValue, and Value only shows it.
    EXPECT_FALSE(boolean(kVolume, kRangeValueID, range::kIsReadOnly));
    EXPECT_TRUE(boolean(kLoad, kRangeValueID, range::kIsReadOnly));
    EXPECT_TRUE(boolean(kApple, kSelectionItemID, item::kIsSelected));
    EXPECT_FALSE(boolean(kPear, kSelectionItemID, item::kIsSelected));
    EXPECT_TRUE(boolean(kYes, kSelectionItemID, item::kIsSelected)) << "a checked radio button";
    EXPECT_FALSE(boolean(kNo, kSelectionItemID, item::kIsSelected));
    EXPECT_TRUE(boolean(kFruit, kSelectionID, selection::kCanSelectMultiple));
    EXPECT_FALSE(boolean(kEmptyList, kSelectionID, selection::kCanSelectMultiple));
    EXPECT_FALSE(boolean(kFruit, kSelectionID, selection::kIsSelectionRequired));
    EXPECT_EQ(text(kName), "Ann");
    EXPECT_EQ(text(kSize), "");
    EXPECT_EQ(text(kSecret), "") << "the tree blanked it";
    EXPECT_FALSE(boolean(kName, kValueID, value::kIsReadOnly));
    EXPECT_TRUE(boolean(kLocked, kValueID, value::kIsReadOnly));
    EXPECT_TRUE(boolean(kGone, kValueID, value::kIsReadOnly));
    EXPECT_TRUE(boolean(kVolume, kValueID, value::kIsReadOnly)) << "a slider's Value";

    SCOPED_TRACE("selection containers");
    auto container = [&](size_t node) {
      heldPattern h(f.w.child(node), kSelectionItemID);
      // A non-null start, since null is a valid answer here: an option outside every list gives
      // S_OK with a null container, which comes out as 0.
      IRawElementProviderSimple* c = reinterpret_cast<IRawElementProviderSimple*>(1);
      EXPECT_EQ(slotCall(h.p, item::kSelectionContainer, &c), S_OK);
      // The id is read before the release, as the returned pointer carries a reference that
      // belongs to the caller.
      const int32_t r = runtimeOf(c);
      if (c) c->Release();
      return r;
    };
    const int32_t fruit = f.w.child(kFruit)->slot.RuntimeID;
    EXPECT_EQ(container(kApple), fruit);
    EXPECT_EQ(container(kPear), fruit);
    EXPECT_EQ(container(kFig), f.w.child(kEmptyList)->slot.RuntimeID);
    EXPECT_EQ(container(kStray), 0) << "outside every list";

    SCOPED_TRACE("a list box's selection: its own chosen options, in list order");
    auto chosen = [&](size_t node) {
      heldPattern h(f.w.child(node), kSelectionID);
      // An empty selection still has to be a real array, so the pointer starts non-null and is
      // checked for null after the call.
      SAFEARRAY* a = reinterpret_cast<SAFEARRAY*>(1);
      EXPECT_EQ(slotCall(h.p, selection::kGetSelection, &a), S_OK);
      EXPECT_NE(a, nullptr) << "an array, even an empty one";
      std::vector<int32_t> runtimes;
      for (IUnknown* u : takeUnknowns(a)) {
        // The array holds IUnknown pointers. The cast is valid only because the provider stores
        // its IRawElementProviderSimple pointer there, the one it also answers as its identity.
        runtimes.push_back(runtimeOf(static_cast<IRawElementProviderSimple*>(u)));
        u->Release();
      }
      return runtimes;
    };
    // Pear is left out as unselected and Stray as no option of this list, though it is selected.
    EXPECT_EQ(chosen(kFruit), (std::vector<int32_t>{f.w.child(kApple)->slot.RuntimeID,
                                                    f.w.child(kPlum)->slot.RuntimeID}));
    EXPECT_TRUE(chosen(kEmptyList).empty());
  });
  // Runs once the second thread is done. A header, container or array element that was not
  // released would leave its provider's count above 1.
  for (size_t i = 0; i < kNodes; ++i) {
    EXPECT_EQ(f.w.child(i)->References.load(), 1u) << "node " << i << ": every reference returned";
  }
}

// Null out pointers on every getter, and an element that left its tree.
TEST(UiaPatternTest, NullOutPointersAndAGoneElement) {
  fixtureWindow f(true);
  using namespace slots;
  // The rows double as an index: the end of the test picks patterns by position, 0 for Toggle, 1
  // for Value, 3 for RangeValue, 9 for SelectionItem, 11 for Selection and 14 for ExpandCollapse.
  // New rows belong at the end, or those numbers have to move with them.
  const struct {
    size_t node;
    int pattern;
    int slot;
  } getters[] = {
      {kOn, kToggleID, toggle::kToggleState},
      {kName, kValueID, value::kValue},
      {kName, kValueID, value::kIsReadOnly},
      {kVolume, kRangeValueID, range::kValue},
      {kVolume, kRangeValueID, range::kIsReadOnly},
      {kVolume, kRangeValueID, range::kMaximum},
      {kVolume, kRangeValueID, range::kMinimum},
      {kVolume, kRangeValueID, range::kLargeChange},
      {kVolume, kRangeValueID, range::kSmallChange},
      {kApple, kSelectionItemID, item::kIsSelected},
      {kApple, kSelectionItemID, item::kSelectionContainer},
      {kFruit, kSelectionID, selection::kGetSelection},
      {kFruit, kSelectionID, selection::kCanSelectMultiple},
      {kFruit, kSelectionID, selection::kIsSelectionRequired},
      {kSize, kExpandCollapseID, expand::kState},
      {kName, kTextID, text::kGetSelection},
      {kName, kTextID, text::kGetVisibleRanges},
      {kName, kTextID, text::kDocumentRange},
      {kName, kTextID, text::kSupportedTextSelection},
  };
  // Fetched while the elements are in the tree and kept across the update, as a client does that
  // holds a pattern while its element disappears.
  std::vector<std::unique_ptr<heldPattern>> patterns;
  for (const auto& g : getters)
    patterns.push_back(std::make_unique<heldPattern>(f.w.child(g.node), g.pattern));
  onOtherThread([&] {
    for (size_t i = 0; i < std::size(getters); ++i) {
      SCOPED_TRACE(::testing::Message()
                   << "node " << getters[i].node << " slot " << getters[i].slot);
      // The elements are still present here, so E_POINTER can only come from the null pointer.
      EXPECT_EQ(slotCall(patterns[i]->p, getters[i].slot, static_cast<void*>(nullptr)), E_POINTER);
    }
  });

  SCOPED_TRACE("the elements leave the tree");
  (void)f.w.tree->update(std::vector<AccessibilityNode>{at(99, R::kButton, "only")});
  onOtherThread([&] {
    for (size_t i = 0; i < std::size(getters); ++i) {
      SCOPED_TRACE(::testing::Message()
                   << "node " << getters[i].node << " slot " << getters[i].slot);
      void* out = reinterpret_cast<void*>(1);
      const HRESULT hr = slotCall(patterns[i]->p, getters[i].slot, &out);
      // The pattern has to be tested too, because slot numbers repeat between interfaces:
      // get_IsSelectionRequired and IValueProvider's get_IsReadOnly are both the third method
      // after IUnknown's three, so both are slot 5.
      if (getters[i].slot == selection::kIsSelectionRequired &&
          getters[i].pattern == kSelectionID) {
        EXPECT_EQ(hr, S_OK) << "looks at no element";
        continue;
      }
      EXPECT_EQ(hr, kUiaElementNotAvailable);
    }
    // The requests have to notice the missing element as well, before anything is queued; the
    // positions refer to the getters table above.
    for (auto [p, slot] :
         {std::pair{patterns[0]->p, toggle::kToggle}, std::pair{patterns[14]->p, expand::kExpand},
          std::pair{patterns[9]->p, item::kSelect}}) {
      EXPECT_EQ(slotCall(p, slot), kUiaElementNotAvailable);
    }
    EXPECT_EQ(slotCall(patterns[1]->p, value::kSetValue, L"x"), kUiaElementNotAvailable);
    EXPECT_EQ(slotCall(patterns[3]->p, range::kSetValue, 5.0), kUiaElementNotAvailable);
    SAFEARRAY* a = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(slotCall(patterns[11]->p, selection::kGetSelection, &a), kUiaElementNotAvailable);
    EXPECT_EQ(a, nullptr) << "cleared before the element is looked at";
  });
  // None of the requests to gone elements may have left an action for a node that no longer
  // exists.
  EXPECT_TRUE(f.taken().empty());
  // Counted while the patterns still hold their providers. The tree has let go of them, so
  // clearing the patterns drops the last references and the number has to fall.
  const size_t live = uiaLiveProviders();
  patterns.clear();
  EXPECT_LT(uiaLiveProviders(), live) << "the last pattern references freed the gone providers";
}

}  // namespace
}  // namespace patterntest
}  // namespace nodra::windows

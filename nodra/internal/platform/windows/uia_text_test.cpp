// The Text pattern and its ranges under Wine, on plain windows, called by
// slot from a second thread as a client would (no real client reaches them
// under Wine). A range's positions are read back through the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nodra/internal/platform/textunits.h"
#include "nodra/internal/platform/windows/uia_patterns.h"
#include "nodra/internal/platform/windows/uia_window_testutil.h"
#include "support/utf.h"

namespace nodra::windows {
// Its own namespace: the test files of a unity batch share one unnamed
// namespace.
namespace texttest {
namespace {

using namespace uiatest;
namespace tr = slots::textRange;

// Pattern ids handed to patternOf and heldPattern. Only the secure-field test asks for kValue, the
// others work through kText.
constexpr int kText = 10014, kValue = 10002;
constexpr int kReadOnlyAttribute = 40015;
constexpr int kFontNameAttribute = 40005;

// Node indexes of the fixture.
enum : size_t {
  // The selection is stored reversed, first 4 and then 2, so the tests can tell an ordered range
  // [2, 4) from the caret at 4.
  kDoc,       // "abcabc", selection [4, 2)
  kWords,     // "alpha beta gamma", no selection
  kEmoji,     // U+1F600 then "xy"
  kTerm,      // a terminal's selection record over [1, 3)
  kHidden,    // a record whose rows are all outside the node
  kLines,     // "ab cd\nef gh"
  kLetters,   // "abcdefgh"
  kLocked,    // read-only
  kOffField,  // disabled
  kAnonField,
  kOther,  // "abcabc" again, another owner
  // Not a node but the count. It sizes the vector in textNodes and enters the provider arithmetic
  // of the release test, so it must stay last.
  kNodes
};

// Builds the fixture, one field per enum entry. Names run from 1 in enum order, so kDoc is "1" and
// kWords "2" in the queued request strings. The fields are 200 by 20 and stacked 20 apart from y =
// 0, so a row at (300, 300) lies outside all of them.
std::vector<AccessibilityNode> textNodes() {
  auto field = [](uint32_t name, std::string value, float y) {
    AccessibilityNode n = at(name, R::kTextField, "f" + std::to_string(name), 10, y, 200, 20);
    n.Value = std::move(value);
    return n;
  };
  std::vector<AccessibilityNode> n(kNodes);
  n[kDoc] = field(1, "abcabc", 0);
  n[kDoc].Selection = {4, 2, true};
  n[kWords] = field(2, "alpha beta gamma", 20);
  n[kEmoji] = field(3, "\U0001F600xy", 40);
  n[kTerm] = field(4, "hello world", 60);
  n[kTerm].Selection = {3, 1, true};
  // Two rows: the first lies inside this field (x 10 to 210, y 60 to 80), the second outside. One
  // overlapping row is enough for a visible range, and only that row may show up in the bounding
  // rectangles.
  n[kTerm].TextSelection = std::make_shared<const gfx::TextSelection>(
      gfx::TextSelection{"el", {gfx::Rect{20, 62, 30, 10}, gfx::Rect{300, 300, 5, 5}}});
  n[kHidden] = field(5, "hidden", 80);
  // The only row is outside the field, so no visible range is expected although the value has
  // text.
  n[kHidden].TextSelection = std::make_shared<const gfx::TextSelection>(
      gfx::TextSelection{"h", {gfx::Rect{300, 300, 5, 5}}});
  n[kLines] = field(6, "ab cd\nef gh", 100);
  n[kLetters] = field(7, "abcdefgh", 120);
  n[kLocked] = field(8, "ro", 140);
  n[kLocked].ReadOnly = true;
  n[kOffField] = field(9, "dis", 160);
  n[kOffField].Disabled = true;
  n[kAnonField] = field(10, "anon", 180);
  // Without an ID, Select is refused as not supported, which SelectAndTheOtherRequests checks.
  n[kAnonField].ID = {};
  n[kOther] = field(11, "abcabc", 200);
  return n;
}

struct textWindow {
  // The count of live ranges is taken last, once the window is up, as the baseline for the
  // destructor.
  explicit textWindow(std::vector<AccessibilityNode> nodes = textNodes()) : w(config(nodes)) {
    w.initialize();
    w.engage();
    ranges = uiaLiveRanges();
  }
  // Runs before the members are destroyed, so the count is compared while the window still exists.
  // Ranges that outlive a lambda must be declared after the textWindow, so that they are gone by
  // now.
  ~textWindow() { EXPECT_EQ(uiaLiveRanges(), ranges) << "every range was released"; }
  static platform::Config config(std::vector<AccessibilityNode> nodes) {
    return actingConfig(std::move(nodes));
  }
  // Takes the queued requests out of the tree, so a second call sees only newer ones. In the
  // strings the first number is the node's name, the brackets hold the text and the last two
  // numbers are the span: "1 7 0.000000 [] 2 4" selects [2, 4) in kDoc.
  std::vector<std::string> taken() { return takeQueued(*w.tree); }
  recorders rec;
  plainWindow w;
  size_t ranges = 0;
};

// One range a client holds (one reference, released with the value).
class range {
 public:
  range() = default;
  // Takes over the reference the caller already has, without an AddRef. Wrapping a pointer the
  // caller goes on owning would release it twice.
  explicit range(ITextRangeProvider* p) : p_(p) {}
  range(range&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  // Swaps, so the old pointer is released when the source dies. With a = range() the source is a
  // temporary, and the release happens within that same statement.
  range& operator=(range&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~range() {
    if (p_) slotCall<ULONG>(p_, slots::kRelease);
  }
  ITextRangeProvider* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // The clamped, ordered span, read through the registry.
  std::pair<int, int> span() const {
    // rangeAt answers null for an address that is not registered, so this may be called only while
    // a live range is held.
    const rangeState s = rangeAt(p_)->state();
    return {s.start, s.end};
  }
  // Negative max asks for the whole text; otherwise max counts UTF-16 units. Expects success, so
  // use textResult for a range that may be stale.
  std::string text(int max = -1) const {
    BSTR b = nullptr;
    EXPECT_EQ(slotCall(p_, tr::kGetText, max, &b), S_OK);
    return takeString(b);
  }
  // Returns the code without expecting S_OK. On failure b is still null, which SysFreeString
  // accepts.
  HRESULT textResult(int max = -1) const {
    BSTR b = nullptr;
    const HRESULT hr = slotCall(p_, tr::kGetText, max, &b);
    SysFreeString(b);
    return hr;
  }
  range find(const wchar_t* what, bool backward, bool ignoreCase) const {
    // Starts as a bogus non-null pointer: the method has to store null when nothing matches, or
    // the result would count as a found range.
    ITextRangeProvider* out = reinterpret_cast<ITextRangeProvider*>(1);
    BSTR b = SysAllocString(what);
    EXPECT_EQ(slotCall(p_, tr::kFindText, b, BOOL(backward), BOOL(ignoreCase), &out), S_OK);
    SysFreeString(b);
    return range(out);
  }
  int move(int unit, int count) const {
    // 99 is a count no test expects, so an out value that was never written is noticed.
    int moved = 99;
    EXPECT_EQ(slotCall(p_, tr::kMove, unit, count, &moved), S_OK);
    return moved;
  }
  // Returns the signed number of units really moved, which can be less than count at an end of the
  // text. Moving one endpoint past the other drags the other along.
  int moveEndpoint(int endpoint, int unit, int count) const {
    int moved = 99;
    EXPECT_EQ(slotCall(p_, tr::kMoveEndpointByUnit, endpoint, unit, count, &moved), S_OK);
    return moved;
  }
  HRESULT expand(int unit) const { return slotCall(p_, tr::kExpandToEnclosingUnit, unit); }
  range clone() const {
    ITextRangeProvider* out = nullptr;
    EXPECT_EQ(slotCall(p_, tr::kClone, &out), S_OK);
    return range(out);
  }

 private:
  ITextRangeProvider* p_ = nullptr;
};

// The Text pattern of an element, with its reference.
struct textPattern {
  // Holds the reference from patternOf, or null if there is no such pattern. In
  // textPattern(x).document() the pattern is released at the end of the statement, while the range
  // lives on by itself.
  explicit textPattern(uiaProvider* p) : p(patternOf(p, kText)) {}
  ~textPattern() {
    if (p) p->Release();
  }
  range document() const {
    ITextRangeProvider* out = reinterpret_cast<ITextRangeProvider*>(1);
    EXPECT_EQ(slotCall(p, slots::text::kDocumentRange, &out), S_OK);
    return range(out);
  }
  // The ranges of a method answering a safe array.
  std::vector<range> array(int slot) const {
    // Starts as a bogus pointer, so the method must write it. An answer without ranges has to be
    // an empty array, not null.
    SAFEARRAY* a = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(slotCall(p, slot, &a), S_OK);
    EXPECT_NE(a, nullptr);
    std::vector<range> out;
    // Each element comes with a reference, which the new range takes over and releases.
    for (IUnknown* u : takeUnknowns(a)) out.emplace_back(static_cast<ITextRangeProvider*>(u));
    return out;
  }
  range fromPoint(double x, double y) const {
    ITextRangeProvider* out = nullptr;
    EXPECT_EQ(slotCall(p, slots::text::kRangeFromPoint, UiaPoint{x, y}, &out), S_OK);
    return range(out);
  }
  range fromChild() const {
    ITextRangeProvider* out = nullptr;
    // The child passed is null. The method is expected to answer the document range without
    // looking at it.
    EXPECT_EQ(slotCall(p, slots::text::kRangeFromChild,
                       static_cast<IRawElementProviderSimple*>(nullptr), &out),
              S_OK);
    return range(out);
  }
  IUnknown* p;
};

using span = std::pair<int, int>;

TEST(UiaTextTest, TheTextPattern) {
  textWindow f;
  // An ASSERT that fails inside the lambda leaves only the lambda; the code after onOtherThread
  // still runs.
  onOtherThread([&] {
    textPattern doc(f.w.child(kDoc));
    ASSERT_NE(doc.p, nullptr);
    EXPECT_EQ(doc.document().span(), (span{0, 6}));
    EXPECT_EQ(doc.fromChild().span(), (span{0, 6})) << "the child is not examined";
    {
      std::vector<range> sel = doc.array(slots::text::kGetSelection);
      ASSERT_EQ(sel.size(), 1u);
      EXPECT_EQ(sel[0].span(), (span{2, 4})) << "ordered";
      std::vector<range> visible = doc.array(slots::text::kGetVisibleRanges);
      ASSERT_EQ(visible.size(), 1u);
      EXPECT_EQ(visible[0].span(), (span{0, 6}));
    }
    // One point at the corner and one far off the window: both give the empty range at 4, the
    // first number of the stored selection {4, 2}.
    for (auto [x, y] : {std::pair{0.0, 0.0}, std::pair{1e9, -5.0}}) {
      EXPECT_EQ(doc.fromPoint(x, y).span(), (span{4, 4})) << "the caret, wherever the point";
    }
    int supported = 9;
    EXPECT_EQ(slotCall(doc.p, slots::text::kSupportedTextSelection, &supported), S_OK);
    EXPECT_EQ(supported, SupportedTextSelection_Single);

    textPattern words(f.w.child(kWords));
    // "alpha beta gamma" has 16 characters, so without a selection both the selection and the
    // caret are [16, 16).
    EXPECT_EQ(words.array(slots::text::kGetSelection)[0].span(), (span{16, 16}))
        << "no selection: empty at the end";
    EXPECT_EQ(words.fromPoint(5, 5).span(), (span{16, 16}));

    textPattern term(f.w.child(kTerm));
    std::vector<range> visible = term.array(slots::text::kGetVisibleRanges);
    ASSERT_EQ(visible.size(), 1u) << "a row of the record overlaps the node";
    // Compares the shared pointers, not the rows. The identity of the record matters, since an
    // equal copy already makes a range stale (see ChangesOfTheNode).
    EXPECT_EQ(rangeAt(visible[0].get())->Selection, f.w.child(kTerm)->slot.Node.TextSelection)
        << "a range carries the node's record";
    textPattern hidden(f.w.child(kHidden));
    EXPECT_TRUE(hidden.array(slots::text::kGetVisibleRanges).empty());
  });
}

TEST(UiaTextTest, TextAndSearch) {
  textWindow f;
  onOtherThread([&] {
    // The emoji takes two UTF-16 units and the maximum counts those. With 1 the pair does not fit
    // and the text is empty, with 2 it fits exactly.
    range emoji = textPattern(f.w.child(kEmoji)).document();
    EXPECT_EQ(emoji.text(0), "");
    EXPECT_EQ(emoji.text(1), "") << "a pair is never split";
    EXPECT_EQ(emoji.text(2), "\U0001F600");
    EXPECT_EQ(emoji.text(-1), "\U0001F600xy");

    textPattern doc(f.w.child(kDoc));
    const range whole = doc.document();
    // Searched in "abcabc", whole range [0, 6). Start +1 gives [1, 6) = "bcabc", where "abc" is at
    // offset 2, so the answer is 1 + 2 = 3, span [3, 6). With end -1 as well, [1, 5) = "bcab" has
    // no match. End -1 alone gives "abcab", where the backward search finds only [0, 3).
    const struct {
      const char* name;
      int moveStart, moveEnd;  // clusters, applied to the whole text
      const wchar_t* what;
      bool backward, ignoreCase;
      span want;  // {-1, -1}: none
    } cases[] = {
        {"backward", 0, 0, L"abc", true, false, {3, 6}},
        {"forward", 0, 0, L"abc", false, false, {0, 3}},
        {"ignoring case", 0, 0, L"ABC", false, true, {0, 3}},
        {"case-sensitive", 0, 0, L"ABC", false, false, {-1, -1}},
        {"offset by the range start", 1, 0, L"abc", false, false, {3, 6}},
        {"not before the range start", 1, -1, L"abc", true, false, {-1, -1}},
        {"not past the range end", 0, -1, L"abc", true, false, {0, 3}},
        {"an empty pattern", 0, 0, L"", false, false, {-1, -1}},
        {"longer than the range", 0, 0, L"abcabca", false, false, {-1, -1}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // A clone per case keeps the moves of one case from reaching the next; whole stays [0, 6).
      range r = whole.clone();
      if (c.moveStart)
        r.moveEndpoint(TextPatternRangeEndpoint_Start, TextUnit_Character, c.moveStart);
      if (c.moveEnd) r.moveEndpoint(TextPatternRangeEndpoint_End, TextUnit_Character, c.moveEnd);
      range found = r.find(c.what, c.backward, c.ignoreCase);
      if (c.want.first < 0) {
        EXPECT_FALSE(found);
      } else {
        ASSERT_TRUE(found);
        EXPECT_EQ(found.span(), c.want);
      }
    }
  });
}

TEST(UiaTextTest, UnitsMovesAndEndpoints) {
  textWindow f;
  onOtherThread([&] {
    SCOPED_TRACE("the unit of each TextUnit, around position 4 of \"ab cd\\nef gh\"");
    const range lines = textPattern(f.w.child(kLines)).document();
    // The text has 11 positions with the line break at 5. The word at 4 is "cd", [3, 5), without
    // the break, while the line and paragraph [0, 6) include it. Format, page and the unknown unit
    // 99 take the whole text, like the document.
    const struct {
      int unit;
      span want;
    } units[] = {
        {TextUnit_Character, {4, 5}}, {TextUnit_Format, {0, 11}},
        {TextUnit_Word, {3, 5}},      {TextUnit_Line, {0, 6}},
        {TextUnit_Paragraph, {0, 6}}, {TextUnit_Page, {0, 11}},
        {TextUnit_Document, {0, 11}}, {99, {0, 11}},
    };
    for (const auto& c : units) {
      SCOPED_TRACE(c.unit);
      range r = lines.clone();
      // Start +4 makes [4, 11) and end -7 makes [4, 4): an empty range, which expand then has to
      // grow around its position.
      r.moveEndpoint(TextPatternRangeEndpoint_Start, TextUnit_Character, 4);
      r.moveEndpoint(TextPatternRangeEndpoint_End, TextUnit_Character, -7);
      ASSERT_EQ(r.span(), (span{4, 4}));
      EXPECT_EQ(r.expand(c.unit), S_OK);
      EXPECT_EQ(r.span(), c.want);
    }

    SCOPED_TRACE("a word at the end does not move on");
    range words = textPattern(f.w.child(kWords)).document();
    // [12, 16) begins inside "gamma". Expanding also moves the start back, to 11, where the word
    // begins.
    words.moveEndpoint(TextPatternRangeEndpoint_Start, TextUnit_Character, 12);
    EXPECT_EQ(words.expand(TextUnit_Word), S_OK);
    EXPECT_EQ(words.span(), (span{11, 16}));
    // No word follows "gamma", so the move reports 0 and leaves the range as it was instead of
    // collapsing it at the end.
    EXPECT_EQ(words.move(TextUnit_Word, 1), 0);
    EXPECT_EQ(words.span(), (span{11, 16}));
    // A word unit includes the space after it, so one step back gives "beta ", [6, 11).
    EXPECT_EQ(words.move(TextUnit_Word, -1), -1);
    EXPECT_EQ(words.text(), "beta ");
    // Five steps are asked but only "alpha " lies before, so one step is made and -1 reported.
    EXPECT_EQ(words.move(TextUnit_Word, -5), -1);
    EXPECT_EQ(words.text(), "alpha ");

    SCOPED_TRACE("endpoints by unit: the other one follows");
    const range letters = textPattern(f.w.child(kLetters)).document();
    // A fresh [4, 6) of "abcdefgh" per case: start +4 gives [4, 8), end -2 gives [4, 6).
    auto at46 = [&] {
      range r = letters.clone();
      r.moveEndpoint(TextPatternRangeEndpoint_Start, TextUnit_Character, 4);
      r.moveEndpoint(TextPatternRangeEndpoint_End, TextUnit_Character, -2);
      EXPECT_EQ(r.span(), (span{4, 6}));
      return r;
    };
    // Applied to [4, 6). End -3 goes from 6 to 3, past the start, which follows to 3. Start +3
    // goes to 7 and takes the end with it. End +5 stops at the text's end, 8, and reports the 2
    // units made.
    const struct {
      int endpoint, count;
      span want;
      int moves;
    } endpoints[] = {
        {TextPatternRangeEndpoint_End, -2, {4, 4}, -2},
        {TextPatternRangeEndpoint_End, -3, {3, 3}, -3},
        {TextPatternRangeEndpoint_Start, 3, {7, 7}, 3},
        {TextPatternRangeEndpoint_End, 5, {4, 8}, 2},
    };
    for (const auto& c : endpoints) {
      range r = at46();
      EXPECT_EQ(r.moveEndpoint(c.endpoint, TextUnit_Character, c.count), c.moves);
      EXPECT_EQ(r.span(), c.want);
    }

    SCOPED_TRACE("CompareEndpoints and MoveEndpointByRange");
    range a = at46();                                                       // [4, 6)
    range b = letters.clone();                                              // [0, 8)
    b.moveEndpoint(TextPatternRangeEndpoint_Start, TextUnit_Character, 5);  // [5, 8)
    // With a = [4, 6) and b = [5, 8): 4 against 5 is -1, 6 against 5 is 1, 6 against 8 is -1, and
    // 4 against 8 is again -1, so the answer is a sign and not a distance. The unknown endpoint 7
    // counts as the start: as the end it would give 1.
    const struct {
      int endpoint, targetEndpoint, want;
    } compares[] = {{0, 0, -1}, {1, 0, 1}, {1, 1, -1}, {0, 1, -1}, {7, 0, -1}};
    for (const auto& c : compares) {
      int sign = 9;
      EXPECT_EQ(
          slotCall(a.get(), tr::kCompareEndpoints, c.endpoint, b.get(), c.targetEndpoint, &sign),
          S_OK);
      EXPECT_EQ(sign, c.want) << c.endpoint << " " << c.targetEndpoint;
    }
    int same = 9;
    EXPECT_EQ(slotCall(a.get(), tr::kCompareEndpoints, 1, a.get(), 1, &same), S_OK);
    EXPECT_EQ(same, 0);
    // The target b is [5, 8). Moving the start of [4, 6) to 8 passes the end, which follows to [8,
    // 8). The end set to 5 gives [4, 5), and the start set to 5 gives [5, 6).
    const struct {
      int endpoint, targetEndpoint;
      span want;
    } byRange[] = {
        {TextPatternRangeEndpoint_Start, TextPatternRangeEndpoint_End, {8, 8}},
        {TextPatternRangeEndpoint_End, TextPatternRangeEndpoint_Start, {4, 5}},
        {TextPatternRangeEndpoint_Start, TextPatternRangeEndpoint_Start, {5, 6}},
    };
    for (const auto& c : byRange) {
      range r = at46();
      EXPECT_EQ(slotCall(r.get(), tr::kMoveEndpointByRange, c.endpoint, b.get(), c.targetEndpoint),
                S_OK);
      EXPECT_EQ(r.span(), c.want);
    }
    range early = at46();
    range c = letters.clone();
    c.moveEndpoint(TextPatternRangeEndpoint_Start, TextUnit_Character, 1);  // [1, 8)
    EXPECT_EQ(slotCall(early.get(), tr::kMoveEndpointByRange, TextPatternRangeEndpoint_End, c.get(),
                       TextPatternRangeEndpoint_Start),
              S_OK);
    EXPECT_EQ(early.span(), (span{1, 1})) << "the start follows an end moved before it";
  });
}

// A COM object that is no range of ours, for the lookups.
struct foreignObject {
  // A null table where a COM object has its method table. Any call through this pointer would
  // crash, so a plain answer shows that no method of it was called.
  void* table = nullptr;
};

TEST(UiaTextTest, ComparingOwnersAndForeignRanges) {
  textWindow f;
  onOtherThread([&] {
    range a = textPattern(f.w.child(kDoc)).document();
    range twin = textPattern(f.w.child(kDoc)).document();
    range other = textPattern(f.w.child(kOther)).document();  // the same text and span
    foreignObject foreign;
    auto* alien = reinterpret_cast<ITextRangeProvider*>(&foreign);
    // same starts at 7, neither TRUE nor FALSE, so a result that was not written fails either
    // comparison.
    auto compare = [&](ITextRangeProvider* with) {
      BOOL same = 7;
      EXPECT_EQ(slotCall(a.get(), tr::kCompare, with, &same), S_OK);
      return same;
    };
    // Two separate ranges are equal when owner and span agree; they need not be the same object.
    EXPECT_EQ(compare(twin.get()), TRUE);
    EXPECT_EQ(compare(a.get()), TRUE);
    EXPECT_EQ(compare(other.get()), FALSE) << "another owner";
    EXPECT_EQ(compare(alien), FALSE) << "a foreign pointer is looked up, never used";
    EXPECT_EQ(compare(nullptr), FALSE);
    // Makes twin [0, 5), so the owner still agrees and only the span differs.
    twin.moveEndpoint(TextPatternRangeEndpoint_End, TextUnit_Character, -1);
    EXPECT_EQ(compare(twin.get()), FALSE);

    int sign = 9;
    EXPECT_EQ(slotCall(a.get(), tr::kCompareEndpoints, 0, alien, 0, &sign), E_INVALIDARG);
    // kCompareEndpoints takes a range of another element, but kMoveEndpointByRange refuses it
    // below. Both refuse a pointer that is not registered.
    EXPECT_EQ(slotCall(a.get(), tr::kCompareEndpoints, 0, other.get(), 0, &sign), S_OK)
        << "owners are not compared";
    // Had this been carried out, the start would have gone to 6 and a would be [6, 6). The span
    // check at the end would show it.
    EXPECT_EQ(slotCall(a.get(), tr::kMoveEndpointByRange, 0, other.get(), 1), E_INVALIDARG);
    EXPECT_EQ(slotCall(a.get(), tr::kMoveEndpointByRange, 0, alien, 1), E_INVALIDARG);
    EXPECT_EQ(slotCall(a.get(), tr::kMoveEndpointByRange, 0, static_cast<void*>(nullptr), 1),
              E_INVALIDARG);
    EXPECT_EQ(a.span(), (span{0, 6})) << "unchanged";
  });
}

TEST(UiaTextTest, AttributesRectanglesAndTheEnclosingElement) {
  textWindow f;
  POINT origin{0, 0};
  // The records hold rows in client coordinates, the rectangles come back in screen coordinates.
  // This offset joins the two: the row at (20, 62) is expected at origin + (20, 62).
  ClientToScreen(f.w.hwnd, &origin);
  onOtherThread([&] {
    auto attribute = [](const range& r, int id) {
      VARIANT v;
      // Preset to a type none of the cases expects, so a variant that was never written does not
      // pass.
      v.vt = VT_I4;
      EXPECT_EQ(slotCall(r.get(), tr::kGetAttributeValue, id, &v), S_OK);
      return v;
    };
    // A disabled field counts as read-only too, even though its ReadOnly flag is not set.
    const struct {
      size_t node;
      VARIANT_BOOL want;
    } readOnly[] = {{kDoc, VARIANT_FALSE}, {kLocked, VARIANT_TRUE}, {kOffField, VARIANT_TRUE}};
    for (const auto& c : readOnly) {
      VARIANT v = attribute(textPattern(f.w.child(c.node)).document(), kReadOnlyAttribute);
      EXPECT_EQ(v.vt, VT_BOOL);
      EXPECT_EQ(v.boolVal, c.want) << c.node;
    }
    const range doc = textPattern(f.w.child(kDoc)).document();
    IUnknown* reserved = nullptr;
    ASSERT_EQ(uiaProcs::UiaGetReservedNotSupportedValue.Get()(&reserved), S_OK);
    VARIANT font = attribute(doc, kFontNameAttribute);
    EXPECT_EQ(font.vt, VT_UNKNOWN);
    // The pointer itself is compared, as clients recognise the reserved value by identity.
    EXPECT_EQ(font.punkVal, reserved) << "the reserved not-supported value";
    // The variant holds a reference to the reserved object, which has to be given back.
    VariantClear(&font);

    SCOPED_TRACE("bounding rectangles");
    UiaRect element{};
    ASSERT_EQ(f.w.child(kDoc)->get_BoundingRectangle(&element), S_OK);
    // Returns the rectangles flattened, four numbers each: left, top, width, height.
    auto rectangles = [](const range& r) {
      SAFEARRAY* a = reinterpret_cast<SAFEARRAY*>(1);
      EXPECT_EQ(slotCall(r.get(), tr::kGetBoundingRectangles, &a), S_OK);
      return takeDoubles(a);
    };
    EXPECT_EQ(rectangles(doc),
              (std::vector<double>{element.left, element.top, element.width, element.height}))
        << "no selection record: the element's rectangle";
    textPattern term(f.w.child(kTerm));
    std::vector<range> selection = term.array(slots::text::kGetSelection);
    ASSERT_EQ(selection.size(), 1u);
    // The record has two rows, but the one at (300, 300) is outside the node and left out, so
    // exactly four numbers remain.
    EXPECT_EQ(rectangles(selection[0]),
              (std::vector<double>{origin.x + 20.0, origin.y + 62.0, 30, 10}))
        << "the record's rows inside the node, on the screen";
    // The document range is [0, 11), the selection [1, 3). The record describes only the
    // selection's rows, so for another span the answer is an empty array and not the element's
    // rectangle.
    EXPECT_TRUE(rectangles(term.document()).empty()) << "a range other than the selection";

    SCOPED_TRACE("the enclosing element");
    uiaProvider* owner = f.w.child(kDoc);
    // Read while doc already holds its own reference, so the difference of one below belongs to
    // the returned pointer alone, which the Release gives back.
    const uint32_t count = owner->References.load();
    IRawElementProviderSimple* enclosing = nullptr;
    EXPECT_EQ(slotCall(doc.get(), tr::kGetEnclosingElement, &enclosing), S_OK);
    EXPECT_EQ(enclosing, owner->simplePointer());
    EXPECT_EQ(owner->References.load(), count + 1);
    enclosing->Release();
  });

  SCOPED_TRACE("without the reserved value");
  // Succeeds but yields null. The attribute call must then still answer S_OK, with an empty
  // variant instead of a null object.
  auto none = [](IUnknown** out) -> HRESULT {
    *out = nullptr;
    return S_OK;
  };
  ReplaceProcedure<uiaProcs::ReservedValueFunc>(uiaProcs::UiaGetReservedNotSupportedValue, none);
  onOtherThread([&] {
    const range doc = textPattern(f.w.child(kDoc)).document();
    VARIANT v;
    v.vt = VT_I4;
    EXPECT_EQ(slotCall(doc.get(), tr::kGetAttributeValue, kFontNameAttribute, &v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
  });
  // The replaced procedure is shared state outside this test, so it has to be put back before
  // other tests run.
  ReplaceProcedure<uiaProcs::ReservedValueFunc>(uiaProcs::UiaGetReservedNotSupportedValue, nullptr);
}

TEST(UiaTextTest, SelectAndTheOtherRequests) {
  textWindow f;
  onOtherThread([&] {
    // Moves the start and then the end by characters and selects. It hands back the bare result,
    // as the refused cases are checked too.
    auto select = [&](size_t node, int start, int end) {
      range r = textPattern(f.w.child(node)).document();
      r.moveEndpoint(TextPatternRangeEndpoint_Start, TextUnit_Character, start);
      r.moveEndpoint(TextPatternRangeEndpoint_End, TextUnit_Character, end);
      return slotCall(r.get(), tr::kSelect);
    };
    // Start +2 and end -2 on "abcabc" give [2, 4), the last two numbers of the queued request.
    EXPECT_EQ(select(kDoc, 2, -2), S_OK);
    EXPECT_EQ(f.taken(), std::vector<std::string>{"1 7 0.000000 [] 2 4"});
    EXPECT_EQ(select(kTerm, 0, 0), kUiaNotSupported) << "a range holding a selection record";
    EXPECT_EQ(select(kOffField, 0, 0), kUiaElementNotEnabled);
    EXPECT_EQ(select(kAnonField, 0, 0), kUiaNotSupported);
    // None of the three refused calls may have queued a request; the first one was already taken
    // above.
    EXPECT_TRUE(f.taken().empty());

    const range r = textPattern(f.w.child(kDoc)).document();
    EXPECT_EQ(slotCall(r.get(), tr::kAddToSelection), kUiaNotSupported);
    EXPECT_EQ(slotCall(r.get(), tr::kRemoveFromSelection), kUiaNotSupported);
    EXPECT_EQ(slotCall(r.get(), tr::kScrollIntoView, TRUE), S_OK);
    SAFEARRAY* children = nullptr;
    ASSERT_EQ(slotCall(r.get(), tr::kGetChildren, &children), S_OK);
    EXPECT_TRUE(takeUnknowns(children).empty());
    ITextRangeProvider* found = reinterpret_cast<ITextRangeProvider*>(1);
    VARIANT any;
    VariantInit(&any);
    // Finding no attribute is a success with a null range, and the bogus start value shows that
    // null was written.
    EXPECT_EQ(slotCall(r.get(), tr::kFindAttribute, kReadOnlyAttribute, any, FALSE, &found), S_OK);
    EXPECT_EQ(found, nullptr);

    SCOPED_TRACE("QueryInterface and the count");
    void* same = nullptr;
    // The references from here on: r holds one, this call and the next add one each (3), the
    // failing one for ITextProvider adds none. So AddRef answers 4, and three releases lead back
    // to 1, which the destructor of r gives up.
    EXPECT_EQ(slotCall(r.get(), slots::kQueryInterface, &IID_IUnknown, &same), S_OK);
    EXPECT_EQ(same, r.get());
    EXPECT_EQ(slotCall(r.get(), slots::kQueryInterface, &__uuidof(ITextRangeProvider), &same),
              S_OK);
    EXPECT_EQ(same, r.get());
    // A failed query must also clear the out pointer, so it starts non-null.
    same = reinterpret_cast<void*>(1);
    EXPECT_EQ(slotCall(r.get(), slots::kQueryInterface, &__uuidof(ITextProvider), &same),
              E_NOINTERFACE);
    EXPECT_EQ(same, nullptr);
    EXPECT_EQ(slotCall(r.get(), slots::kQueryInterface, &IID_IUnknown, static_cast<void*>(nullptr)),
              E_POINTER);
    EXPECT_EQ(slotCall<ULONG>(r.get(), slots::kAddRef), 4u);
    EXPECT_EQ(slotCall<ULONG>(r.get(), slots::kRelease), 3u);
    EXPECT_EQ(slotCall<ULONG>(r.get(), slots::kRelease), 2u);
    EXPECT_EQ(slotCall<ULONG>(r.get(), slots::kRelease), 1u);
  });
}

// The stored positions survive a change of the text and are clamped where
// they are used; a new selection record makes every earlier range stale.
TEST(UiaTextTest, ChangesOfTheNode) {
  textWindow f;
  std::vector<AccessibilityNode> nodes = textNodes();
  // Declared outside the lambdas, since these ranges have to live across the updates of the tree.
  range words, term, termAgain, gone;
  onOtherThread([&] {
    words = textPattern(f.w.child(kWords)).document();
    words.moveEndpoint(TextPatternRangeEndpoint_Start, TextUnit_Word, 2);  // [11, 16)
    EXPECT_EQ(words.text(), "gamma");
    term = textPattern(f.w.child(kTerm)).document();
    gone = textPattern(f.w.child(kOther)).document();
  });
  // The range is stored as [11, 16) but the text now ends at 5, so it reads as [5, 5). Only the
  // reading is clamped: when the long value returns, "gamma" does too.
  nodes[kWords].Value = "alpha";
  (void)f.w.tree->update(nodes);
  onOtherThread([&] {
    EXPECT_EQ(words.span(), (span{5, 5}));
    EXPECT_EQ(words.text(), "");
    EXPECT_EQ(slotCall(words.get(), tr::kSelect), S_OK);
  });
  EXPECT_EQ(f.taken(), std::vector<std::string>{"2 7 0.000000 [] 5 5"}) << "clamped when used";
  nodes[kWords].Value = "alpha beta gamma";
  // The same rows in a new object. The new pointer alone makes the earlier range of kTerm stale.
  nodes[kTerm].TextSelection =
      std::make_shared<const gfx::TextSelection>(*nodes[kTerm].TextSelection);
  // kOther is the last node, so erasing it leaves the indexes of the others as they were.
  nodes.erase(nodes.begin() + kOther);
  (void)f.w.tree->update(nodes);
  onOtherThread([&] {
    EXPECT_EQ(words.text(), "gamma") << "the stored positions came back";
    for (const range* r : {&term, &gone}) {
      SCOPED_TRACE(r == &term ? "a new selection record" : "the element left");
      EXPECT_EQ(r->textResult(), kUiaElementNotAvailable);
      int moved = 0;
      EXPECT_EQ(slotCall(r->get(), tr::kMove, TextUnit_Word, 1, &moved), kUiaElementNotAvailable);
      EXPECT_EQ(r->expand(TextUnit_Word), kUiaElementNotAvailable);
      // For term the refusal of a range with a record comes before the stale check. The range of
      // kOther holds no record and so gets as far as the missing element.
      EXPECT_EQ(slotCall(r->get(), tr::kSelect),
                r == &term ? kUiaNotSupported : kUiaElementNotAvailable);
      SAFEARRAY* a = nullptr;
      EXPECT_EQ(slotCall(r->get(), tr::kGetBoundingRectangles, &a), kUiaElementNotAvailable);
      ITextRangeProvider* found = nullptr;
      BSTR what = SysAllocString(L"l");
      EXPECT_EQ(slotCall(r->get(), tr::kFindText, what, FALSE, FALSE, &found),
                kUiaElementNotAvailable);
      SysFreeString(what);
      BOOL same = 7;
      // The call itself succeeds even for a stale range, and the answer is FALSE although the
      // range is compared with itself.
      EXPECT_EQ(slotCall(r->get(), tr::kCompare, r->get(), &same), S_OK);
      EXPECT_EQ(same, FALSE) << "a stale range equals nothing";
      BSTR b = nullptr;
      EXPECT_EQ(slotCall(r->get(), tr::kGetText, -1, static_cast<BSTR*>(nullptr)),
                kUiaElementNotAvailable)
          << "the stale state comes before the null out pointer";
      SysFreeString(b);
    }
    // Taken after the update, this range carries the new record, so it works although term on the
    // same element does not.
    termAgain = textPattern(f.w.child(kTerm)).document();
    EXPECT_EQ(termAgain.text(), "hello world") << "a fresh range works";
  });
}

TEST(UiaTextTest, NullOutPointers) {
  textWindow f;
  onOtherThread([&] {
    range r = textPattern(f.w.child(kLetters)).document();
    // A typed null pointer that stands in for each kind of out parameter below.
    void* null = nullptr;
    BSTR what = SysAllocString(L"a");
    VARIANT any;
    VariantInit(&any);
    EXPECT_EQ(slotCall(r.get(), tr::kClone, null), E_POINTER);
    EXPECT_EQ(slotCall(r.get(), tr::kCompare, r.get(), null), E_POINTER);
    EXPECT_EQ(slotCall(r.get(), tr::kCompareEndpoints, 0, r.get(), 0, null), E_POINTER);
    EXPECT_EQ(slotCall(r.get(), tr::kFindAttribute, 0, any, FALSE, null), E_POINTER);
    EXPECT_EQ(slotCall(r.get(), tr::kFindText, what, FALSE, FALSE, null), E_POINTER);
    EXPECT_EQ(slotCall(r.get(), tr::kGetAttributeValue, kReadOnlyAttribute, null), E_POINTER);
    EXPECT_EQ(slotCall(r.get(), tr::kGetBoundingRectangles, null), E_POINTER);
    EXPECT_EQ(slotCall(r.get(), tr::kGetEnclosingElement, null), E_POINTER);
    EXPECT_EQ(slotCall(r.get(), tr::kGetText, -1, null), E_POINTER);
    EXPECT_EQ(slotCall(r.get(), tr::kGetChildren, null), E_POINTER);
    SysFreeString(what);
    SCOPED_TRACE("the moves are stored before the out pointer is looked at");
    // The range is the whole [0, 8) before. A move by one character leaves a single unit, [1, 2),
    // and does so despite E_POINTER. The next call then moves the end by 2, to [1, 4).
    EXPECT_EQ(slotCall(r.get(), tr::kMove, TextUnit_Character, 1, null), E_POINTER);
    EXPECT_EQ(r.span(), (span{1, 2}));
    EXPECT_EQ(slotCall(r.get(), tr::kMoveEndpointByUnit, 1, TextUnit_Character, 2, null),
              E_POINTER);
    EXPECT_EQ(r.span(), (span{1, 4}));
    textPattern p(f.w.child(kLetters));
    for (int slot : {slots::text::kGetSelection, slots::text::kGetVisibleRanges,
                     slots::text::kDocumentRange, slots::text::kSupportedTextSelection}) {
      EXPECT_EQ(slotCall(p.p, slot, null), E_POINTER) << slot;
    }
    EXPECT_EQ(slotCall(p.p, slots::text::kRangeFromPoint, UiaPoint{1, 1}, null), E_POINTER);
    EXPECT_EQ(slotCall(p.p, slots::text::kRangeFromChild, null, null), E_POINTER);
  });
}

TEST(UiaTextTest, ReleasingTheLastReferenceFreesTheRangeAndItsHold) {
  textWindow f;
  uiaProvider* owner = f.w.child(kDoc);
  // Both baselines are read before any range exists, so the checks below count only what this test
  // makes.
  const uint32_t count = owner->References.load();
  const size_t live = uiaLiveRanges();
  onOtherThread([&] {
    range a = textPattern(owner).document();
    range b = a.clone();
    // A found range is a new object with its own hold on the owner, just as a clone is. The
    // temporary pattern is already released, so the count rises by exactly three.
    range c = b.find(L"bc", false, false);
    EXPECT_EQ(uiaLiveRanges(), live + 3);
    EXPECT_EQ(owner->References.load(), count + 3) << "each range holds its owner";
    // Kept only as a key for the registry. The object is gone after the next line, so the address
    // must not be dereferenced.
    const void* address = a.get();
    a = range();
    EXPECT_EQ(rangeAt(address), nullptr) << "the released range left the registry";
  });
  EXPECT_EQ(uiaLiveRanges(), live);
  EXPECT_EQ(owner->References.load(), count);

  SCOPED_TRACE("a range keeps its owner after the element left");
  range kept;
  onOtherThread([&] { kept = textPattern(owner).document(); });
  const size_t providers = uiaLiveProviders();
  (void)f.w.tree->update(std::vector<AccessibilityNode>{at(99, R::kButton, "only")});
  // With the kNodes old providers gone, two are added back: the owner that kept still holds and
  // the new button.
  EXPECT_EQ(uiaLiveProviders(), providers - kNodes + 2)
      << "of the gone ones only the one a range holds is left, beside the new one";
  // The tree has let go, so the range's reference is the last one. Releasing kept frees the
  // provider, and owner must not be used after that.
  EXPECT_EQ(owner->References.load(), 1u);
  onOtherThread([&] { EXPECT_EQ(kept.textResult(), kUiaElementNotAvailable); });
  kept = range();
  EXPECT_EQ(uiaLiveProviders(), providers - kNodes + 1);
}

// The hand-built secure field of the tree: "hunter2" in its Value, selection
// and selection record. No string, variant or array answered by a pattern or
// range method carries it, and every range is empty.
TEST(UiaTextTest, ASecureFieldRevealsNothing) {
  textWindow f({secretField(1), at(2, R::kButton, "next")});
  std::vector<std::string> answers;
  // Gathers the strings from all the calls. They are searched together at the end, so a new call
  // in this test needs a keep around its text to be covered.
  auto keep = [&](std::string s) { answers.push_back(std::move(s)); };
  UiaRect element{};
  ASSERT_EQ(f.w.child(0)->get_BoundingRectangle(&element), S_OK);
  const std::vector<double> elementRect = {element.left, element.top, element.width,
                                           element.height};
  onOtherThread([&] {
    uiaProvider* secret = f.w.child(0);
    // Sweeps the whole id span instead of a list of known properties, so one added later inside it
    // is covered as well.
    for (PROPERTYID id = 30000; id <= 30200; ++id) keep(property(secret, id));
    heldPattern value(secret, kValue);
    BSTR b = nullptr;
    ASSERT_EQ(slotCall(value.p, slots::value::kValue, &b), S_OK);
    keep(takeString(b));

    textPattern text(secret);
    ASSERT_NE(text.p, nullptr);
    std::vector<range> ranges;
    for (int slot : {slots::text::kGetSelection, slots::text::kGetVisibleRanges}) {
      for (range& r : text.array(slot)) ranges.push_back(std::move(r));
    }
    ranges.push_back(text.document());
    ranges.push_back(text.fromChild());
    ranges.push_back(text.fromPoint(0, 0));
    // One range each from selection, visible ranges, document, child and point. An empty range is
    // still answered, so the loop below does check all five ways.
    ASSERT_EQ(ranges.size(), 5u);
    const int units[] = {TextUnit_Character, TextUnit_Word, TextUnit_Line, TextUnit_Paragraph,
                         TextUnit_Document};
    for (const range& r : ranges) {
      EXPECT_EQ(r.span(), (span{0, 0}));
      EXPECT_EQ(rangeAt(r.get())->Selection, nullptr) << "no selection record";
      keep(r.text());
      keep(r.text(100));
      // The whole word, its first letter and its last character: a partial match would give
      // something away too.
      for (const wchar_t* what : {L"hunter2", L"h", L"2"}) {
        for (bool backward : {false, true}) {
          EXPECT_FALSE(r.find(what, backward, true)) << "found in a secure field";
        }
      }
      for (int unit : units) {
        range c = r.clone();
        EXPECT_EQ(c.expand(unit), S_OK);
        keep(c.text());
        // One step each way and a longer jump. Neither the moves nor the moved end may lead out of
        // [0, 0), whatever the unit.
        for (int count : {1, -1, 5}) {
          c.move(unit, count);
          keep(c.text());
          c.moveEndpoint(TextPatternRangeEndpoint_End, unit, count);
          keep(c.text());
        }
        EXPECT_EQ(c.span(), (span{0, 0}));
      }
      for (int attribute : {kReadOnlyAttribute, kFontNameAttribute}) {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(slotCall(r.get(), tr::kGetAttributeValue, attribute, &v), S_OK);
        keep(variantText(v));
        VariantClear(&v);
      }
      SAFEARRAY* a = nullptr;
      ASSERT_EQ(slotCall(r.get(), tr::kGetBoundingRectangles, &a), S_OK);
      // Rows of the selection record would tell the extent of the text, so only the element's own
      // rectangle is allowed.
      EXPECT_EQ(takeDoubles(a), elementRect) << "the element's rectangle only";
    }
    SCOPED_TRACE("requests still queue; the runtime decides");
    EXPECT_EQ(slotCall(value.p, slots::value::kSetValue, L"new"), S_OK);
    EXPECT_EQ(slotCall(ranges[0].get(), tr::kSelect), S_OK);
  });
  // Both requests in the order they were made. The selection carries the empty span 0 0.
  EXPECT_EQ(f.taken(), (std::vector<std::string>{"1 6 0.000000 [new] 0 0", "1 7 0.000000 [] 0 0"}));
  for (const std::string& s : answers) {
    EXPECT_EQ(s.find("hunter"), std::string::npos) << s;
    // Also catches an answer in which only the first letter is missing or replaced.
    EXPECT_EQ(s.find("unter"), std::string::npos) << s;
  }
}

// Two threads move one range by a word each way, 10,000 moves in all; every
// text read between them is one whole word unit.
TEST(UiaTextTest, TwoThreadsMovingOneRangeByWords) {
  std::string text;
  // Forty words of 1 to 7 equal letters, each with a space: "a ", "bb ", "ccc " and so on.
  // Neighbours differ in letter and length, so a start taken from one word and an end from the
  // next does not look like a unit.
  for (int i = 0; i < 40; ++i) text += std::string(1 + i % 7, char('a' + i % 26)) + " ";
  std::vector<AccessibilityNode> nodes = {at(1, R::kTextField, "long", 0, 0, 300, 20)};
  nodes[0].Value = text;
  textWindow f(nodes);
  std::set<std::string> units;
  {
    std::vector<char32_t> cps;
    platform::decodeCodePoints(text, cps);
    for (int p = 0; p < static_cast<int>(cps.size());) {
      const int e = platform::TextUnitEnd(cps, p, platform::kTextUnitWord);
      // Positions count code points while substr counts bytes. The text is plain ASCII, so the two
      // agree.
      units.insert(text.substr(static_cast<size_t>(p), static_cast<size_t>(e - p)));
      p = e;
    }
  }
  range r;
  onOtherThread([&] {
    r = textPattern(f.w.child(0)).document();
    // The range must be one word before the threads start: a move that cannot go further leaves it
    // unchanged, and the text read then has to be a unit already.
    EXPECT_EQ(r.expand(TextUnit_Word), S_OK);
  });
  std::atomic<int> bad{0};
  std::string firstBad;
  std::mutex badMu;
  auto mover = [&](int direction) {
    for (int i = 0; i < 5000; ++i) {
      int moved = 0;
      // At either end of the text the move reports 0 steps but still S_OK, so that does not count
      // as bad.
      if (slotCall(r.get(), tr::kMove, TextUnit_Word, direction, &moved) != S_OK) ++bad;
      BSTR b = nullptr;
      if (slotCall(r.get(), tr::kGetText, -1, &b) != S_OK) ++bad;
      const std::string got = takeString(b);
      if (!units.contains(got)) {
        // Only the thread that raises the count from zero keeps its text, so a failed call counted
        // earlier leaves firstBad empty.
        if (bad++ == 0) {
          std::scoped_lock lock(badMu);
          firstBad = got;
        }
      }
    }
  };
  // Plain threads, since the two have to run at the same time. The test thread reads firstBad only
  // after both joins.
  std::thread forward(mover, 1), backward(mover, -1);
  forward.join();
  backward.join();
  EXPECT_EQ(bad.load(), 0) << "first torn text: \"" << firstBad << "\"";
  // Gives up the reference on another thread, as with the calls before. r is empty afterwards, so
  // its destructor has nothing to do.
  onOtherThread([&] { r = range(); });
}

}  // namespace
}  // namespace texttest
}  // namespace nodra::windows

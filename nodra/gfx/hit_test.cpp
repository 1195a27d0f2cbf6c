/*
 * Checks how a canvas turns input regions and their options into hit records, and how it reports
 * which records changed between frames. Canvas tests record regions after a Reset, read the slots
 * back through Hits and compare them field by field or with SameBits; the change tests add
 * AcknowledgeHits, which sets the baseline later reports are measured against. Slots and their
 * strings are reused from frame to frame, so several tests record a rich frame first and look for
 * leftovers after a plainer one. Two random tests hold a long-lived canvas against a fresh one
 * given the same page.
 */
#include "nodra/gfx/hit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/cursor.h"

namespace nodra::gfx {
namespace {

// A non-zero identity for tests that don't care which region they record. Change tests that need
// several regions build their own IDs.
const ID kID{Scope{2}, Name{4}};

TEST(RoleTest, Names) {
  EXPECT_EQ(String(Role::kRegion), "region");
  EXPECT_EQ(String(Role::kButton), "button");
  EXPECT_EQ(String(Role::kTextField), "textfield");
  EXPECT_EQ(String(Role::kColumnHeader), "columnheader");
  // A role can hold a raw number with no name of its own; such a number must still give a usable
  // string, and it reads as a plain region.
  EXPECT_EQ(String(Role{24}), "region");
  EXPECT_EQ(String(Role{255}), "region");
}

TEST(HitOptionsTest, IsZero) {
  EXPECT_TRUE(HitOptions{}.IsZero());
  // A Step counts even though Set is false: IsZero looks at the stored values, not at whether they
  // would have an effect.
  EXPECT_FALSE((HitOptions{.Range = {.Step = 1}}.IsZero()));
  // The extra parentheses are needed because the preprocessor splits macro arguments at commas
  // inside braces; it respects only round brackets.
  EXPECT_FALSE((HitOptions{.TextColor = {0, 0, 0, 0.5f}}.IsZero()));
  EXPECT_FALSE((HitOptions{.label = true}.IsZero()));
  EXPECT_FALSE((HitOptions{.CursorImageAt = [](Point) { return nullptr; }}.IsZero()));
}

// Clear gives each field its zero value again: every field set alone is
// undone (IsZero reads them all), the strings keep their storage and the
// shared records are let go.
TEST(HitOptionsTest, ClearUndoesEveryField) {
  // Gives the Placement option something non-null to share. Its answers are not read in this test,
  // just its owner count.
  class Placement : public TextPlacement {
   public:
    std::pair<Rect, bool> CaretBounds() const override { return {{}, false}; }
    std::pair<int64_t, bool> OffsetAt(Point) const override { return {0, false}; }
  };
  // A one by one image over a buffer of four bytes. The result is an optional, so it is checked
  // before the setters dereference it.
  auto image = NewCursorImage(1, 1, 0, 0, std::make_shared<const std::vector<uint8_t>>(4), 1);
  ASSERT_TRUE(image.has_value());
  const auto selection = std::make_shared<const TextSelection>();
  const auto placement = std::make_shared<const Placement>();
  const std::string text = "a text longer than the short-string buffer";
  // One setter per field, so a field that IsZero or Clear misses fails under its own index in the
  // trace. A field added to HitOptions needs a setter here, or neither function is tested for it.
  // The lambdas capture by reference, which keeps them from becoming extra owners of the shared
  // records counted at the end.
  const std::vector<std::function<void(HitOptions&)>> setters = {
      [](HitOptions& o) { o.Role = Role::kSlider; },
      [](HitOptions& o) { o.Cursor = PointerCursor::kHand; },
      [&](HitOptions& o) { o.CursorImage = *image; },
      [](HitOptions& o) { o.CursorImageAt = [](Point) { return nullptr; }; },
      [&](HitOptions& o) { o.Value = text; },
      [&](HitOptions& o) { o.LentValue = text; },
      [](HitOptions& o) { o.ValueRevision = 7; },
      [&](HitOptions& o) { o.TextSelection = selection; },
      [&](HitOptions& o) { o.Hint = text; },
      [](HitOptions& o) { o.Disabled = true; },
      [](HitOptions& o) { o.FocusableWhenDisabled = true; },
      [](HitOptions& o) { o.SecondaryWhenDisabled = true; },
      [](HitOptions& o) { o.Checked = true; },
      [](HitOptions& o) { o.Mixed = true; },
      [](HitOptions& o) { o.Selected = true; },
      [](HitOptions& o) { o.MultiSelectable = true; },
      [](HitOptions& o) { o.Sort = SortDirection::kDescending; },
      [](HitOptions& o) { o.Expanded = true; },
      [](HitOptions& o) { o.Expandable = true; },
      [](HitOptions& o) { o.Multiline = true; },
      [](HitOptions& o) { o.ReadOnly = true; },
      [](HitOptions& o) { o.Invalid = true; },
      [](HitOptions& o) { o.Secure = true; },
      [&](HitOptions& o) { o.Description = text; },
      [](HitOptions& o) { o.Level = 2; },
      [](HitOptions& o) { o.PosInSet = 3; },
      [](HitOptions& o) { o.SetSize = 4; },
      [](HitOptions& o) { o.Live = LiveRegion::kAssertive; },
      [](HitOptions& o) { o.Range = {.Now = 1, .Max = 2, .Set = true}; },
      [](HitOptions& o) { o.SkipFocus = true; },
      [](HitOptions& o) { o.SkipTab = true; },
      [](HitOptions& o) { o.Backdrop = true; },
      [](HitOptions& o) { o.TakesEdge = true; },
      [](HitOptions& o) { o.PassSecondary = true; },
      [](HitOptions& o) { o.PassPrimary = true; },
      [](HitOptions& o) { o.label = true; },
      [](HitOptions& o) { o.Presentational = true; },
      [](HitOptions& o) { o.Autofocus = true; },
      [](HitOptions& o) {
        o.TextBounds = {1, 2, 3, 4};
      },
      [](HitOptions& o) { o.TextSize = 12; },
      [](HitOptions& o) { o.TextWeight = 0.5f; },
      [](HitOptions& o) {
        o.TextColor = {1, 0, 0, 1};
      },
      [](HitOptions& o) { o.TextAlignment = Alignment::kRight; },
      [](HitOptions& o) { o.TextScroll = 5; },
      [](HitOptions& o) { o.HideNativeOverlays = true; },
      [](HitOptions& o) { o.NavigationKeys = true; },
      [](HitOptions& o) { o.TypeAhead = true; },
      [&](HitOptions& o) { o.Placement = placement; },
  };
  HitOptions o;
  for (size_t k = 0; k < setters.size(); ++k) {
    SCOPED_TRACE(k);
    setters[k](o);
    // Proves first that IsZero sees the field. Without this, a field that IsZero ignores would
    // pass the check after Clear whether or not Clear touched it.
    ASSERT_FALSE(o.IsZero());
    o.Clear();
    EXPECT_TRUE(o.IsZero());
  }
  // Now all fields are set together, so one Clear has to undo the whole lot while the strings hold
  // heap storage.
  for (const auto& set : setters) set(o);
  // Read before Clear, because the point is that the capacity afterwards is the same one. Equal
  // capacity would mean little for a text short enough to sit inside the string object itself.
  const size_t kept = o.Hint.capacity();
  o.Clear();
  EXPECT_TRUE(o.IsZero());
  EXPECT_EQ(o.Hint.capacity(), kept);
  EXPECT_GE(o.Value.capacity(), text.size());
  EXPECT_GE(o.Description.capacity(), text.size());
  // A count of one means that just the local variable still owns the record, so Clear has dropped
  // the copy the options held.
  EXPECT_EQ(selection.use_count(), 1);
  EXPECT_EQ(placement.use_count(), 1);
  EXPECT_EQ(image->use_count(), 1);
}

TEST(HitTest, OptionsToRecord) {
  auto selection = std::make_shared<const TextSelection>(TextSelection{.Text = "secret"});
  // The defaults describe what a case with no options of its own records: a focusable button that
  // carries its value and selection. Each case then names just its departures from that.
  struct Want {
    Role role = Role::kButton;
    bool focusable = true;
    bool focusableDisabled = false;
    bool secondaryWhenDisabled = false;
    bool skipTab = false;
    bool autofocus = false;
    bool passPrimary = false;
    bool passSecondary = false;
    bool expandable = false;
    bool hasValue = true;
    bool hasSelection = true;
  };
  struct Case {
    const char* name;
    HitOptions options;
    Want want;
  };
  // The cases pin down which options depend on others. For example, Disabled with SkipTab and
  // Autofocus gives focusable, skipTab and autofocus all false, but adding FocusableWhenDisabled
  // keeps the region focusable and lets skipTab through. The two pass flags are recorded only
  // beside Backdrop, and SecondaryWhenDisabled only beside Disabled.
  const Case cases[] = {
      {"role 0 is a button", {}, {}},
      {"role kept", {.Role = Role::kLink}, {.role = Role::kLink}},
      {"focusable keeps skip and autofocus",
       {.SkipTab = true, .Autofocus = true},
       {.skipTab = true, .autofocus = true}},
      {"disabled drops skip and autofocus",
       {.Disabled = true, .SecondaryWhenDisabled = true, .SkipTab = true, .Autofocus = true},
       {.focusable = false, .secondaryWhenDisabled = true}},
      {"focusable when disabled",
       {.Disabled = true, .FocusableWhenDisabled = true, .SkipTab = true},
       {.focusableDisabled = true, .skipTab = true}},
      {"focusable when disabled, not disabled", {.FocusableWhenDisabled = true}, {}},
      {"secondary only when disabled", {.SecondaryWhenDisabled = true}, {}},
      {"skip focus", {.SkipFocus = true, .Autofocus = true}, {.focusable = false}},
      {"presentational", {.Presentational = true}, {.focusable = false}},
      {"secure blanks", {.Secure = true}, {.hasValue = false, .hasSelection = false}},
      {"pass without backdrop", {.PassSecondary = true, .PassPrimary = true}, {}},
      {"pass with backdrop",
       {.Backdrop = true, .PassSecondary = true, .PassPrimary = true},
       {.passPrimary = true, .passSecondary = true}},
      {"expanded is expandable", {.Expanded = true}, {.expandable = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HitOptions o = c.options;
    // Set on top of each case's own options, so the secure case has a value and a selection to
    // blank and the others show that both are carried. MultiSelectable is set to show that an
    // ordinary region drops it.
    o.Value = "v";
    o.TextSelection = selection;
    o.MultiSelectable = true;
    Canvas canvas;
    canvas.Reset();
    canvas.HitWithOptions(kID, {1, 2, 3, 4}, "label", o);
    ASSERT_EQ(canvas.Hits().size(), 1u);
    const Hit& h = canvas.Hits()[0];
    EXPECT_EQ(h.ID, kID);
    EXPECT_EQ(h.Bounds, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(h.Label, "label");
    EXPECT_EQ(h.Role, c.want.role);
    EXPECT_EQ(h.Focusable, c.want.focusable);
    EXPECT_EQ(h.FocusableDisabled, c.want.focusableDisabled);
    EXPECT_EQ(h.SecondaryWhenDisabled, c.want.secondaryWhenDisabled);
    EXPECT_EQ(h.SkipTab, c.want.skipTab);
    EXPECT_EQ(h.Autofocus, c.want.autofocus);
    EXPECT_EQ(h.PassPrimary, c.want.passPrimary);
    EXPECT_EQ(h.PassSecondary, c.want.passSecondary);
    EXPECT_EQ(h.Expandable, c.want.expandable);
    EXPECT_EQ(h.Value, c.want.hasValue ? "v" : "");
    EXPECT_EQ(h.TextSelection != nullptr, c.want.hasSelection);
    EXPECT_FALSE(h.MultiSelectable) << "only containers carry it";
    // Zero means the hit has no entry in the canvas's side lists of text records and cursor
    // callbacks; real entries are numbered from one.
    EXPECT_EQ(h.Text, 0);
    EXPECT_EQ(h.CursorImageAt, 0);
  }
}

TEST(HitTest, ReusedSlotsCarryNothingOver) {
  Canvas canvas;
  canvas.Reset();
  // Fills slot 0 with texts and flags. The next frame's first region is written into the same
  // slot.
  canvas.HitWithOptions(kID, {0, 0, 5, 5}, "first",
                        {.Value = "value",
                         .Hint = "hint",
                         .Disabled = true,
                         .Secure = true,
                         .Description = "description",
                         .Backdrop = true});
  canvas.Reset();
  // A block is given nothing but bounds, so whatever else its slot holds must have been put back
  // to zero by the recording itself.
  canvas.Block({0, 0, 5, 5});
  const Hit& h = canvas.Hits()[0];
  EXPECT_TRUE(h.Block);
  EXPECT_TRUE(h.ID.IsZero());
  EXPECT_EQ(h.Label, "");
  EXPECT_EQ(h.Value, "");
  EXPECT_EQ(h.Hint, "");
  EXPECT_EQ(h.Description, "");
  EXPECT_FALSE(h.Disabled);
  EXPECT_FALSE(h.Secure);
  EXPECT_FALSE(h.Backdrop);
  EXPECT_EQ(h.Role, Role::kRegion);
}

// AssignHit makes a copy equal in every field, from a hit with every field
// set over the zero one and back, with texts short (copied inline) and long;
// ExchangeHits swaps every field.
TEST(HitTest, AssignHitCopiesEveryField) {
  // Builds a hit with its fields set away from zero. Each text gets its own last letter, so "ab"
  // becomes "abl", "abv", "abh" and "abd", and a copy that mixes up two strings is noticed. A
  // field added to Hit has to be set here too, or a copy that forgets it still passes.
  const auto full = [](std::string_view text) {
    Hit h;
    h.ID = kID;
    h.Bounds = {1, 2, 3, 4};
    h.Scope = ID{Scope{7}, Name{1}};
    h.Focusable = h.Disabled = h.FocusableDisabled = h.SecondaryWhenDisabled = true;
    h.Role = Role::kSlider;
    h.SkipTab = h.Block = h.BlockSurface = h.IsLabel = h.Backdrop = h.MovesWindow = true;
    h.TakesEdge = h.PassSecondary = h.PassPrimary = true;
    h.Layer = 3;
    h.DialogFooter = ID{Scope{5}, Name{6}};
    h.Autofocus = h.Container = h.Presentational = true;
    h.Cursor = PointerCursor::kText;
    h.CursorImageAt = 2;
    h.Label = std::string(text) + "l";
    h.Value = std::string(text) + "v";
    h.Hint = std::string(text) + "h";
    h.Description = std::string(text) + "d";
    h.CursorImage = *NewCursorImage(
        1, 1, 0, 0, std::make_shared<const std::vector<uint8_t>>(4, uint8_t{255}), 1);
    h.TextSelection = std::make_shared<TextSelection>();
    h.Range = {.Now = 1, .Min = 0, .Max = 2, .Step = 0.5, .Set = true};
    h.Checked = h.Mixed = h.Selected = h.MultiSelectable = true;
    h.Sort = SortDirection::kDescending;
    h.Expanded = h.Expandable = h.Multiline = h.ReadOnly = h.Invalid = h.Secure = true;
    h.Level = 2;
    h.Live = LiveRegion::kPolite;
    h.HideNativeOverlays = h.NavigationKeys = h.TypeAhead = true;
    h.PosInSet = 3;
    h.SetSize = 9;
    h.Text = 4;
    h.ValueRevision = 11;
    return h;
  };
  // With the added letter the strings are 1, 3, 9 and 33 bytes long, which covers both sides of
  // the sixteen-byte mark and one length past thirty-two.
  for (std::string_view text : {"", "ab", "Cat Face", "a text longer than sixteen bytes"}) {
    const Hit zero, set = full(text);
    Hit to;
    AssignHit(to, set);
    EXPECT_TRUE(SameBits(to, set)) << text;
    // The revision is checked by itself, so the test does not rely on SameBits to cover it.
    EXPECT_EQ(to.ValueRevision, set.ValueRevision);
    EXPECT_EQ(to.Description, set.Description);
    // The way back matters as much: copying a zero hit over a full one has to empty the strings
    // and let go of the image and selection, not just skip the fields that have nothing to copy.
    AssignHit(to, zero);
    EXPECT_TRUE(SameBits(to, zero)) << text;
    EXPECT_EQ(to.ValueRevision, 0u);
    EXPECT_EQ(to.CursorImage, nullptr);
    EXPECT_EQ(to.TextSelection, nullptr);

    // Exchanged, each side holds what the other held, both ways round; the
    // texts' storage goes with them.
    Hit a = set, b;
    // Long enough to live on the heap. A short text sits inside the string object, and its address
    // would not move to the other side with the exchange.
    b.Label = "the other label, longer than sixteen bytes";
    // Taken before the exchange; finding the same address in the other hit afterwards shows that
    // the buffer was handed over and not copied.
    const char* storage = b.Label.data();
    ExchangeHits(a, b);
    EXPECT_TRUE(SameBits(b, set)) << text;
    EXPECT_EQ(b.ValueRevision, set.ValueRevision);
    EXPECT_EQ(a.Label, "the other label, longer than sixteen bytes");
    EXPECT_EQ(a.Label.data(), storage);
    // The label was the only thing that set the former b apart from a zero hit. Clearing it leaves
    // the capacity in place, which SameBits must not count as a difference.
    a.Label.clear();
    EXPECT_TRUE(SameBits(a, zero)) << text;
    ExchangeHits(a, b);
    EXPECT_TRUE(SameBits(a, set)) << text;
    EXPECT_TRUE(SameBits(b, zero)) << text;
    EXPECT_EQ(b.CursorImage, nullptr);
    // Compares pointers: after two exchanges the hit holds the very same selection object it
    // started with.
    EXPECT_EQ(a.TextSelection, set.TextSelection);
  }
}

TEST(HitTest, LabelsKeepTheirStorageFromFrameToFrame) {
  Canvas canvas;
  canvas.Reset();
  // The first label is 34 bytes and the second 31, so the second fits the storage already there. A
  // longer second label could force a new allocation, and the pointer check below would then prove
  // nothing.
  canvas.HitWithOptions(kID, {0, 0, 5, 5}, "a label of well over fifteen bytes", {});
  const char* storage = canvas.Hits()[0].Label.data();
  canvas.Reset();
  canvas.HitWithOptions(kID, {0, 0, 5, 5}, "another label, also long enough", {});
  EXPECT_EQ(canvas.Hits()[0].Label, "another label, also long enough");
  EXPECT_EQ(canvas.Hits()[0].Label.data(), storage);
}

// A value lent under a revision is copied when the revision is new to the
// slot and neither read nor compared while it stays; a secure region keeps
// none; a plain value after it is compared as ever.
TEST(HitTest, ALentValueIsKeptWhileItsRevisionIs) {
  Canvas canvas;
  // Records one frame with a single region, tells whether slot 0 was reported as changed, and then
  // acknowledges it, so each call is measured against the one before.
  const auto record = [&](std::string_view lent, uint64_t revision, bool secure = false) {
    canvas.Reset();
    canvas.HitWithOptions(kID, {0, 0, 5, 5}, "area",
                          {.LentValue = lent, .ValueRevision = revision, .Secure = secure});
    // Slot 0 is reported in one of two ways: From is 0, or the lowest bit of the first word is
    // set. Words can be empty, so that is checked before it is indexed. The answer must be read
    // before AcknowledgeHits, which starts a new baseline.
    const bool changed = canvas.HitChangesSinceAcknowledged().From == 0 ||
                         (!canvas.HitChangesSinceAcknowledged().Words.empty() &&
                          (canvas.HitChangesSinceAcknowledged().Words[0] & 1) != 0);
    canvas.AcknowledgeHits();
    return changed;
  };
  EXPECT_TRUE(record("first text", 5));
  EXPECT_EQ(canvas.Hits()[0].Value, "first text");
  // Revision 5 is already in the slot, so the new text is ignored even though it differs. Callers
  // must therefore give a changed text a new revision, or the old text stays on record.
  EXPECT_FALSE(record("not read", 5)) << "the same revision: the slot's value stands";
  EXPECT_EQ(canvas.Hits()[0].Value, "first text");
  EXPECT_TRUE(record("second text", 6));
  EXPECT_EQ(canvas.Hits()[0].Value, "second text");
  // Revision 7 is new to the slot, so the text is looked at again, but it equals what the slot
  // holds and the slot is not reported.
  EXPECT_FALSE(record("second text", 7)) << "a new revision of the same text changes nothing";
  // The change reported here is the value going away: the slot held "second text" and a secure
  // region leaves it empty.
  EXPECT_TRUE(record("secret", 8, true));
  EXPECT_TRUE(canvas.Hits()[0].Value.empty());
  // The slot's revision goes back to zero along with its value. If it kept 8, a later frame
  // lending text under 8 would match and leave the value empty.
  EXPECT_EQ(canvas.Hits()[0].ValueRevision, 0u);
  canvas.Reset();
  HitOptions plain;
  plain.Value = "plain";
  canvas.HitWithOptions(kID, {0, 0, 5, 5}, "area", plain);
  EXPECT_EQ(canvas.Hits()[0].Value, "plain");
  EXPECT_FALSE(plain.IsZero());
  EXPECT_FALSE(HitOptions{.ValueRevision = 1}.IsZero());
}

// A window keeps its published hits by swapping lists with the canvas: the
// canvas then records into the slots it was handed (their strings reused),
// and refuses while it keeps its previous frame, whose hits it still needs.
TEST(HitTest, SwapHitsHandsTheListOver) {
  Canvas canvas;
  canvas.Reset();
  canvas.HitWithOptions(kID, {0, 0, 5, 5}, "a label of well over fifteen bytes", {});
  // Starts out empty, so the first swap leaves the canvas with no hits. The same mark variable is
  // passed with this list at every swap.
  FrameList<Hit> kept;
  int64_t mark = 0;
  ASSERT_TRUE(canvas.SwapHits(kept, mark));
  EXPECT_TRUE(canvas.Hits().empty());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Label, "a label of well over fifteen bytes");

  // The next frame records into the other list; swapping back hands the
  // first frame's slot to the canvas again, storage and all.
  canvas.Reset();
  canvas.HitWithOptions(kID, {0, 0, 5, 5}, "short", {});
  // Read while the first frame's slot is still in the kept list. That slot's 34-byte buffer goes
  // back to the canvas with the swap, and the 31-byte label recorded next fits into it.
  const char* storage = kept[0].Label.data();
  ASSERT_TRUE(canvas.SwapHits(kept, mark));
  EXPECT_EQ(kept[0].Label, "short");
  // Recording starts with a Reset here as well; the swap hands over slots that still count as the
  // earlier frame's hits.
  canvas.Reset();
  canvas.HitWithOptions(kID, {0, 0, 5, 5}, "another label, also long enough", {});
  EXPECT_EQ(canvas.Hits()[0].Label.data(), storage);

  canvas.KeepPrevious();
  // A refused swap must change neither side, so the caller can go on using the list it already
  // has. The two checks below read both lists to prove it.
  ASSERT_FALSE(canvas.SwapHits(kept, mark));
  EXPECT_EQ(kept[0].Label, "short");
  EXPECT_EQ(canvas.Hits()[0].Label, "another label, also long enough");
}

// ---- change tracking ----

// The slots a canvas reports as changed since its last acknowledgement.
std::vector<size_t> changedSlots(const Canvas& c) {
  std::vector<size_t> out;
  const HitChanges changes = c.HitChangesSinceAcknowledged();
  for (size_t i = 0; i < c.Hits().size(); ++i) {
    if (changes.Changed(i)) out.push_back(i);
  }
  return out;
}

// One shared image for all pages. Hits refer to it by pointer, so building a new image for each
// page would make equal pages look different.
const std::shared_ptr<const CursorImage> kCursor =
    *NewCursorImage(1, 1, 0, 0, std::make_shared<const std::vector<uint8_t>>(4, uint8_t{255}), 1);
// The copy on the next line reads this object during static initialization, which runs in order of
// definition within one source file, so the two must stay in this order.
auto kSelection = std::make_shared<const TextSelection>(TextSelection{.Text = "sel"});
auto kOtherSelection = std::make_shared<const TextSelection>(*kSelection);  // equal, not the same

// A page of every kind of region: texts short and long, shared records,
// containers, blocks and move regions.
void recordPage(Canvas& c, const std::function<void(int, HitOptions&, std::string&)>& vary) {
  c.Reset();
  for (int i = 0; i < 12; ++i) {
    // The remainders give the buttons different mixes of fields, and the change cases rely on
    // them. Button 3 has a value and is unchecked, button 4 is checked and has a long hint, button
    // 5 is unchecked and has a description. Changing these rules can turn a case into one that
    // alters nothing.
    HitOptions o{.Value = i % 3 == 0 ? "value" : "",
                 .Hint = i % 4 == 0 ? "a hint longer than sixteen bytes" : "",
                 .Checked = i % 2 == 0,
                 .Description = i % 5 == 0 ? "described" : "",
                 .Range = {.Now = double(i), .Max = 10, .Set = i % 6 == 0}};
    if (i == 7) o.CursorImage = kCursor;
    if (i == 8) o.TextSelection = kSelection;
    std::string label = "button " + std::to_string(i);
    vary(i, o, label);
    // Names start at 1, so button i has the name i + 1 and each button has an identity of its own.
    c.HitWithOptions(ID{Scope{3}, Name{uint32_t(i + 1)}}, {float(i) * 10, 0, 8, 8}, label, o);
  }
  c.ContainerWithOptions(Role::kListbox, "a list", {0, 20, 100, 50}, {.MultiSelectable = true});
  c.Block({0, 80, 10, 10});
  c.MoveRegion({0, 90, 10, 10});
}

TEST(HitChangesTest, RecordingTheSamePageChangesNothing) {
  Canvas c;
  const auto same = [](int, HitOptions&, std::string&) {};
  recordPage(c, same);
  // With no baseline yet, the whole page counts as changed. This also guards the second half of
  // the test: a tracker that reported nothing at all would fail here.
  EXPECT_EQ(changedSlots(c).size(), c.Hits().size()) << "nothing acknowledged yet";
  c.AcknowledgeHits();
  recordPage(c, same);
  EXPECT_EQ(changedSlots(c), std::vector<size_t>{});
}

TEST(HitChangesTest, OneChangeMarksItsSlot) {
  struct Case {
    const char* name;
    std::function<void(int, HitOptions&, std::string&)> vary;
  };
  // Each case alters one button in a way that depends on its defaults, such as setting Checked on
  // button 5, which is odd and so starts unchecked. The minus zero case shows that numbers are
  // compared by their bits: -0.0 equals 0.0 under the == operator, yet the slot must be reported.
  const Case cases[] = {
      {"label", [](int i, HitOptions&, std::string& l) { if (i == 4) l = "other"; }},
      {"long hint to a shorter one",
       [](int i, HitOptions& o, std::string&) { if (i == 4) o.Hint = "a hint"; }},
      {"value hidden by secure", [](int i, HitOptions& o, std::string&) { if (i == 3) o.Secure = true; }},
      {"flag", [](int i, HitOptions& o, std::string&) { if (i == 5) o.Checked = true; }},
      {"disabled", [](int i, HitOptions& o, std::string&) { if (i == 4) o.Disabled = true; }},
      {"range", [](int i, HitOptions& o, std::string&) { if (i == 4) o.Range.Step = 0.5; }},
      {"minus zero", [](int i, HitOptions& o, std::string&) { if (i == 4) o.Range.Min = -0.0; }},
      {"cursor image gone", [](int i, HitOptions& o, std::string&) { if (i == 7) o.CursorImage = nullptr; }},
      {"another selection",
       [](int i, HitOptions& o, std::string&) {
         if (i == 4) o.TextSelection = kOtherSelection;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c;
    recordPage(c, [](int, HitOptions&, std::string&) {});
    c.AcknowledgeHits();
    recordPage(c, k.vary);
    const std::vector<size_t> changed = changedSlots(c);
    // An ASSERT and not an EXPECT, since the first element is read below and an empty list would
    // have none.
    ASSERT_EQ(changed.size(), 1u);
    // The slot holds what a canvas recording the page afresh holds.
    Canvas fresh;
    recordPage(fresh, k.vary);
    ASSERT_EQ(c.Hits().size(), fresh.Hits().size());
    for (size_t i = 0; i < c.Hits().size(); ++i) {
      EXPECT_TRUE(SameBits(c.Hits()[i], fresh.Hits()[i])) << i;
    }
    // Guards against a case that reports a slot without altering it: the reported slot must really
    // differ from the unvaried page. The lambda returns the hit by value, which is needed because
    // its canvas is gone once it returns.
    EXPECT_FALSE(SameBits(c.Hits()[changed[0]], [&] {
      Canvas before;
      recordPage(before, [](int, HitOptions&, std::string&) {});
      return before.Hits()[changed[0]];
    }()));
  }
}

// Every way a slot changes after it was recorded is noted.
TEST(HitChangesTest, LaterChangesAreNoted) {
  // Each change runs on a finished page of ten regions with a mark taken just before region 5, so
  // the mark covers slots 5 to 9. Region 5 has the name 6, which is the identity the hint cases
  // use.
  struct Case {
    const char* name;
    std::function<void(Canvas&, const gfx::Mark&)> change;
    bool some;  // at least one slot below the length changed
  };
  const Case cases[] = {
      {"disabled since a mark", [](Canvas& c, const gfx::Mark& m) { c.DisableHitsSince(m); }, true},
      {"a hint since a mark",
       [](Canvas& c, const gfx::Mark& m) { c.HintSince(m, ID{Scope{3}, Name{6}}, "new hint"); },
       true},
      {"the same hint", [](Canvas& c, const gfx::Mark& m) { c.HintSince(m, ID{Scope{3}, Name{6}}, ""); },
       false},
      {"one tab stop",
       [](Canvas& c, const gfx::Mark& m) {
         std::vector<ID> buffer;
         c.OneTabStop(ID{}, buffer, m);
       },
       true},
      {"a dialog footer", [](Canvas& c, const gfx::Mark& m) { c.DialogFooter(m); }, true},
      {"rewound and recorded again",
       [](Canvas& c, const gfx::Mark& m) {
         // A failed ASSERT returns from this lambda alone; the checks after the change still run.
         ASSERT_TRUE(c.Rewind(m));
         // Gives region 5 the same values the page gave it, so slot 5 ends up as it was, and yet
         // the case expects a report. Reports may name a slot that turns out equal; what they must
         // not do is leave out one that differs.
         c.HitWithOptions(ID{Scope{3}, Name{6}}, {50, 0, 8, 8}, "button 5", {});
       },
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c;
    gfx::Mark mark;
    // Takes the mark anew on each recording, so the mark handed to the change belongs to the frame
    // that is then altered.
    const auto page = [&] {
      c.Reset();
      for (int i = 0; i < 10; ++i) {
        if (i == 5) mark = c.Mark();
        c.HitWithOptions(ID{Scope{3}, Name{uint32_t(i + 1)}}, {float(i) * 10, 0, 8, 8},
                         "button " + std::to_string(i), {});
      }
    };
    page();
    c.AcknowledgeHits();
    page();
    // The page has been recorded, acknowledged and recorded again, so the report is empty here and
    // anything in it later comes from the change under test.
    ASSERT_EQ(changedSlots(c), std::vector<size_t>{});
    // A copy, because the changes write into the canvas's slots in place and the old contents
    // would be lost.
    const std::vector<Hit> before(c.Hits().begin(), c.Hits().end());
    k.change(c, mark);
    std::vector<size_t> differ;
    for (size_t i = 0; i < c.Hits().size(); ++i) {
      if (i >= before.size() || !SameBits(c.Hits()[i], before[i])) differ.push_back(i);
    }
    const std::vector<size_t> changed = changedSlots(c);
    // Checked in one direction only: each slot that differs must be reported, while extra reports
    // are allowed.
    for (size_t i : differ) {
      EXPECT_TRUE(std::find(changed.begin(), changed.end(), i) != changed.end()) << i;
    }
    EXPECT_EQ(!changed.empty(), k.some);
  }
}

TEST(HitChangesTest, ExchangedListsCountAsChanged) {
  Canvas c;
  const auto same = [](int, HitOptions&, std::string&) {};
  recordPage(c, same);
  c.AcknowledgeHits();
  FrameList<Hit> other;
  int64_t mark = 0;
  // The canvas now records into slots that were not part of what it acknowledged, so the same page
  // must be reported in full.
  ASSERT_TRUE(c.SwapHits(other, mark));
  recordPage(c, same);
  EXPECT_EQ(changedSlots(c).size(), c.Hits().size());

  // A kept previous frame swaps the lists at every Reset.
  Canvas kept;
  // Set before the first recording, so the acknowledged frame and the next one are written to
  // different lists.
  kept.KeepPrevious();
  recordPage(kept, same);
  kept.AcknowledgeHits();
  recordPage(kept, same);
  EXPECT_EQ(changedSlots(kept).size(), kept.Hits().size());

  // Slots let go of by a trim count as changed when they are recorded again.
  Canvas trimmed;
  recordPage(trimmed, same);
  trimmed.Trim();
  trimmed.AcknowledgeHits();
  trimmed.Reset();
  // Recording a single region before the second Trim leaves slots 1 to 14 of the earlier page
  // unused, and these are the ones it can let go.
  trimmed.HitWithOptions(kID, {0, 0, 8, 8}, "button 0", {});
  trimmed.Trim();
  recordPage(trimmed, same);
  // The page has 15 slots and at least 14 must be reported. Slot 0 stayed in use throughout, so
  // the check leaves open whether it is reported.
  EXPECT_GE(changedSlots(trimmed).size(), trimmed.Hits().size() - 1);
}

// Random pages recorded into one canvas, pass after pass: the slots always
// hold what a fresh canvas records, and every slot that differs from what
// it held at the last acknowledgement is reported.
TEST(HitChangesTest, RandomPassesAgreeWithFreshRecordings) {
  // The seed is fixed, and the standard defines the generator's output, so every run makes the
  // same pages and a failing pass number can be reproduced.
  std::mt19937 rng(20261217);
  // Gives a number from 0 to n - 1; n must be above zero because it is the divisor. The order of
  // the calls shapes the pages, so adding one changes everything generated after it.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // The lengths are 0, 1, 6, 16, 17 and 43 bytes, which puts texts on both sides of the
  // sixteen-byte mark and one beyond thirty-two.
  const std::string texts[] = {"", "a", "button", "sixteen bytes ok", "seventeen bytes!!",
                               "a text of well over thirty-two bytes in all"};
  Canvas c;
  // The test's own copy of the slots as they were at the last acknowledgement. It starts empty, so
  // until the first one each slot has to be reported.
  std::vector<Hit> acknowledged;
  for (int pass = 0; pass < 400; ++pass) {
    SCOPED_TRACE(pass);
    // One page description, recorded into both canvases.
    struct Region {
      int kind;
      ID id;
      Rect bounds;
      std::string label;
      HitOptions options;
    };
    std::vector<Region> page;
    const int n = 5 + pick(20);
    for (int i = 0; i < n; ++i) {
      // Kind 0 is a container, 1 a block, and 2 to 7 are ordinary hits. About one region in four
      // takes a random name, so two regions can share an identity. Zero widths and heights of
      // minus zero turn up now and then; a region the canvas drops for this has to be dropped by
      // both canvases, which the size check confirms.
      Region r{.kind = pick(8),
               .id = ID{Scope{1}, Name{uint32_t(pick(4) == 0 ? pick(30) : i)}},
               .bounds = {float(pick(3)), float(i), pick(10) == 0 ? 0.0f : 5.0f,
                          pick(8) == 0 ? -0.0f : 5.0f},
               .label = texts[pick(6)]};
      r.options.Value = texts[pick(6)];
      r.options.Hint = texts[pick(3)];
      r.options.Description = texts[pick(2)];
      r.options.Checked = pick(2) == 0;
      r.options.Secure = pick(10) == 0;
      r.options.Disabled = pick(10) == 0;
      // NaN is not equal to itself under ==, so a comparison by value would see a difference
      // between identical recordings. SameBits has to call them the same.
      r.options.Range.Now = pick(10) == 0 ? std::nan("") : double(pick(3));
      if (pick(5) == 0) r.options.CursorImage = kCursor;
      if (pick(5) == 0) r.options.TextSelection = kSelection;
      page.push_back(std::move(r));
    }
    const auto record = [&](Canvas& into) {
      into.Reset();
      for (const Region& r : page) {
        if (r.kind == 0) {
          into.ContainerWithOptions(Role::kGroup, r.label, r.bounds, r.options);
        } else if (r.kind == 1) {
          into.Block(r.bounds);
        } else {
          into.HitWithOptions(r.id, r.bounds, r.label, r.options);
        }
      }
    };
    record(c);
    // Has no earlier frames, so its slots show what the page gives with nothing carried over.
    Canvas fresh;
    record(fresh);
    ASSERT_EQ(c.Hits().size(), fresh.Hits().size());
    for (size_t i = 0; i < c.Hits().size(); ++i) {
      ASSERT_TRUE(SameBits(c.Hits()[i], fresh.Hits()[i])) << i;
    }
    const HitChanges changes = c.HitChangesSinceAcknowledged();
    for (size_t i = 0; i < c.Hits().size(); ++i) {
      // A slot past the end of the acknowledged copy is new and must be reported. Reports for
      // slots that did not change are not counted as errors.
      if (i >= acknowledged.size() || !SameBits(c.Hits()[i], acknowledged[i])) {
        ASSERT_TRUE(changes.Changed(i)) << i;
      }
    }
    // Acknowledging in about a third of the passes lets changes pile up over several frames, so
    // reports must be measured from the last acknowledgement and not from the previous frame.
    if (pick(3) == 0) {
      c.AcknowledgeHits();
      // The copy has to be taken together with the acknowledgement, or the test and the canvas
      // would be comparing against different frames.
      acknowledged.assign(c.Hits().begin(), c.Hits().end());
    }
    // Comes after the checks, so the effect of a trim is seen in the next pass, when the slots it
    // let go are recorded again.
    if (pick(20) == 0) c.Trim();
  }
}

// The same over slots written outside the recording: a hint given after
// the regions (HintSince), a list handed over full of other records
// (SwapHits) and the kept previous frame's slots, with most regions setting
// none of the parts past their label. Every slot still holds what a fresh
// canvas records, and each one that differs from the acknowledged copy is
// reported.
TEST(HitChangesTest, SlotsWrittenOutsideTheRecordingAgreeWithFreshRecordings) {
  std::mt19937 rng(20261220);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string texts[] = {"a", "button", "a text of well over thirty-two bytes in all"};
  // The content for handed-over slots, with most of the optional parts filled in, so that a
  // recording which skips clearing one of them leaves a visible trace.
  Hit rich{.Label = "rich", .Value = "value", .Hint = "hint", .Description = "description",
           .CursorImage = kCursor, .TextSelection = kSelection,
           .Range = {.Now = 1, .Set = true}, .Checked = true, .PosInSet = 2, .ValueRevision = 0};
  // Runs the passes once with a single list and once with the previous frame kept, where the slots
  // being written were last filled in an older frame.
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    Canvas c;
    if (keep) c.KeepPrevious();
    // Lives across the passes, so later swaps hand back a list the canvas used before.
    FrameList<Hit> other;
    int64_t otherMark = 0;
    std::vector<Hit> acknowledged;
    for (int pass = 0; pass < 300; ++pass) {
      SCOPED_TRACE(pass);
      struct Region {
        int kind;
        ID id;
        std::string label;
        HitOptions options;
      };
      std::vector<Region> page;
      const int n = 3 + pick(12);
      for (int i = 0; i < n; ++i) {
        // Kind 0 asks for the brief form, 1 is a container, and the rest are hits with full
        // options. Names run from 1 to n without repeats, so a hint names at most one region.
        Region r{.kind = pick(4), .id = ID{Scope{1}, Name{uint32_t(i + 1)}},
                 .label = texts[pick(3)]};
        HitOptions& o = r.options;
        if (pick(4) == 0) o.Value = texts[pick(3)];
        if (pick(6) == 0) {  // a revision names one text
          // Ties each revision to one text: number 2 lends the third text under revision 3. If one
          // revision could lend two texts, the long-lived canvas would rightly keep the older one
          // and differ from the fresh canvas. Adding one keeps the revision off zero.
          const int revision = pick(3);
          o.LentValue = texts[revision];
          o.ValueRevision = uint64_t(1 + revision);
        }
        if (pick(4) == 0) o.Hint = texts[pick(3)];
        if (pick(4) == 0) o.Description = texts[pick(3)];
        if (pick(6) == 0) o.CursorImage = kCursor;
        if (pick(6) == 0) o.TextSelection = kSelection;
        if (pick(6) == 0) o.Range = {.Now = double(pick(2)), .Set = pick(2) == 0};
        if (pick(4) == 0) o.Checked = true;
        if (pick(6) == 0) o.PosInSet = 1 + pick(3);
        page.push_back(std::move(r));
      }
      // Zero means no hint is given in this pass; otherwise it is a region's name from 1 to n. The
      // chosen region may be a container, which is recorded without an identity, and then both
      // canvases have to treat the hint alike.
      const int hinted = pick(3) == 0 ? 1 + pick(n) : 0;
      const std::string hint = texts[pick(3)];
      const auto record = [&](Canvas& into) {
        into.Reset();
        // Taken straight after the Reset, so the hint given at the end can reach each region of
        // the frame.
        const Mark start = into.Mark();
        for (const Region& r : page) {
          // The brief call has no place for things like a description or a selection, so it is
          // used only when the options hold none of them. Otherwise kind 0 falls through to the
          // full call.
          if (r.kind == 0 && r.options.Brief()) {
            into.HitWithBrief(r.id, {0, 0, 5, 5}, r.label, r.options.BriefPart());
          } else if (r.kind == 1) {
            into.ContainerWithOptions(Role::kGroup, r.label, {0, 0, 5, 5}, r.options);
          } else {
            into.HitWithOptions(r.id, {0, 0, 5, 5}, r.label, r.options);
          }
        }
        if (hinted != 0) into.HintSince(start, ID{Scope{1}, Name{uint32_t(hinted)}}, hint);
      };
      // Skipped while the previous frame is kept, since SwapHits refuses then and the ASSERT below
      // would fail.
      if (!keep && pick(8) == 0) {
        // The list handed back holds other records in every slot.
        other.clear();
        // Sixteen slots are more than the largest page, which has 14 regions, so after a swap each
        // region is recorded over a rich slot.
        for (int i = 0; i < 16; ++i) other.Next() = rich;
        // Empties the current frame before the lists change hands. The recording that follows
        // starts with a Reset of its own and writes over the rich slots.
        c.Reset();
        ASSERT_TRUE(c.SwapHits(other, otherMark));
      }
      record(c);
      Canvas fresh;
      record(fresh);
      ASSERT_EQ(c.Hits().size(), fresh.Hits().size());
      for (size_t i = 0; i < c.Hits().size(); ++i) {
        ASSERT_TRUE(SameBits(c.Hits()[i], fresh.Hits()[i])) << i;
        // Compared apart from SameBits, because a wrong revision left in a slot would do its harm
        // later, by making the canvas keep a stale value.
        EXPECT_EQ(c.Hits()[i].ValueRevision, fresh.Hits()[i].ValueRevision) << i;
      }
      const HitChanges changes = c.HitChangesSinceAcknowledged();
      for (size_t i = 0; i < c.Hits().size(); ++i) {
        if (i >= acknowledged.size() || !SameBits(c.Hits()[i], acknowledged[i])) {
          ASSERT_TRUE(changes.Changed(i)) << i;
        }
      }
      if (pick(2) == 0) {
        c.AcknowledgeHits();
        acknowledged.assign(c.Hits().begin(), c.Hits().end());
      }
    }
  }
}

TEST(HitTest, ClipsAndRegions) {
  enum class Kind { kHit, kContainer, kBlock, kSurface, kMove };
  struct Case {
    const char* name;
    Kind kind;
    bool clipped;
    Rect bounds;
    bool recorded;
    Rect want;
  };
  const Rect clip{0, 0, 10, 10};
  // Bounds are cut to the clip: a container from -5 to 5 across keeps 0 to 5, giving {0, 0, 5,
  // 10}, and a surface at 8 with size 5 keeps 2. A hit of zero width is still recorded when there
  // is no clip but dropped under one, while a container or move region with an empty side is
  // dropped even without a clip.
  const Case cases[] = {
      {"hit cut to the clip", Kind::kHit, true, {5, 5, 10, 10}, true, {5, 5, 5, 5}},
      {"hit outside the clip", Kind::kHit, true, {20, 20, 5, 5}, false, {}},
      {"zero-width hit under a clip", Kind::kHit, true, {5, 5, 0, 5}, false, {}},
      {"zero-width hit without a clip", Kind::kHit, false, {5, 5, 0, 5}, true, {5, 5, 0, 5}},
      {"container cut", Kind::kContainer, true, {-5, 0, 10, 10}, true, {0, 0, 5, 10}},
      {"zero container without a clip", Kind::kContainer, false, {5, 5, 0, 5}, false, {}},
      {"block", Kind::kBlock, false, {1, 1, 2, 2}, true, {1, 1, 2, 2}},
      {"block outside the clip", Kind::kBlock, true, {20, 20, 5, 5}, false, {}},
      {"surface", Kind::kSurface, true, {8, 8, 5, 5}, true, {8, 8, 2, 2}},
      {"move region", Kind::kMove, false, {0, 0, 100, 30}, true, {0, 0, 100, 30}},
      {"empty move region", Kind::kMove, false, {0, 0, 100, 0}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    canvas.Reset();
    // Pushed before anything is recorded, since a region takes the layer that is current at the
    // time of its call.
    canvas.PushLayer(5);
    if (c.clipped) canvas.Clip(clip);
    switch (c.kind) {
      case Kind::kHit:
        canvas.HitWithOptions(kID, c.bounds, "", {});
        break;
      case Kind::kContainer:
        canvas.ContainerWithOptions(Role::kListbox, "list", c.bounds,
                                    {.Value = "dropped", .MultiSelectable = true, .Level = 2});
        break;
      case Kind::kBlock:
        canvas.Block(c.bounds);
        break;
      case Kind::kSurface:
        canvas.BlockSurface(c.bounds);
        break;
      case Kind::kMove:
        canvas.MoveRegion(c.bounds);
        break;
    }
    ASSERT_EQ(canvas.Hits().size(), c.recorded ? 1u : 0u);
    // The fields below are read from slot 0, which does not exist when the region was dropped.
    if (!c.recorded) continue;
    const Hit& h = canvas.Hits()[0];
    EXPECT_EQ(h.Bounds, c.want);
    EXPECT_EQ(h.Layer, 5);
    EXPECT_EQ(h.Container, c.kind == Kind::kContainer);
    // A surface is a kind of block: it sets both flags, so code that looks at Block alone covers
    // it as well.
    EXPECT_EQ(h.Block, c.kind == Kind::kBlock || c.kind == Kind::kSurface);
    EXPECT_EQ(h.BlockSurface, c.kind == Kind::kSurface);
    EXPECT_EQ(h.MovesWindow, c.kind == Kind::kMove);
    if (c.kind == Kind::kContainer) {
      EXPECT_TRUE(h.ID.IsZero());
      EXPECT_EQ(h.Role, Role::kListbox);
      EXPECT_EQ(h.Label, "list");
      EXPECT_TRUE(h.MultiSelectable);
      EXPECT_EQ(h.Level, 2);
      EXPECT_EQ(h.Value, "") << "containers take only their few options";
      EXPECT_FALSE(h.Focusable);
    }
  }
  Canvas canvas;
  canvas.Reset();
  // A container with the region role tells nothing and a label without an identity has nothing to
  // point at, so neither takes up a slot.
  canvas.Container(Role::kRegion, "none", {0, 0, 10, 10});
  canvas.HitLabel(ID{}, {0, 0, 10, 10}, "none", false);
  EXPECT_TRUE(canvas.Hits().empty()) << "no role, no identity: nothing";
}

TEST(HitTest, LabelsAreUnfocusableCaptions) {
  Canvas canvas;
  canvas.Reset();
  // The last argument ends up as the record's Disabled flag. The role is a button, as it is for a
  // hit whose options name none.
  canvas.HitLabel(kID, {0, 0, 10, 10}, "Name", true);
  ASSERT_EQ(canvas.Hits().size(), 1u);
  const Hit& h = canvas.Hits()[0];
  EXPECT_TRUE(h.IsLabel);
  EXPECT_EQ(h.Role, Role::kButton);
  EXPECT_FALSE(h.Focusable);
  EXPECT_TRUE(h.Disabled);
}

// Gives fixed answers that are easy to recognise, so the test can tell that a call went through
// the canvas's record to this object.
class FixedPlacement : public TextPlacement {
 public:
  std::pair<Rect, bool> CaretBounds() const override { return {{1, 2, 1, 10}, true}; }
  std::pair<int64_t, bool> OffsetAt(Point) const override { return {3, true}; }
};

// Text records and cursor callbacks are kept in lists beside the hits, and a hit stores just a
// number into each: zero for none, otherwise a position counted from one within the current frame.
TEST(HitTest, SideLists) {
  Canvas canvas;
  auto image = NewCursorImage(1, 1, 0, 0, std::make_shared<const std::vector<uint8_t>>(4), 1);
  ASSERT_TRUE(image.has_value());
  auto placement = std::make_shared<const FixedPlacement>();
  // The second frame must give the same numbers as the first. If Reset did not empty the side
  // lists, its entries would be numbered on from 3.
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    canvas.Reset();
    EXPECT_FALSE(canvas.HasCursorImageAt());
    canvas.HitWithOptions(kID, {0, 0, 1, 1}, "",
                          {.Role = Role::kTextField, .Placement = placement});
    canvas.HitWithOptions(
        kID, {0, 0, 1, 1}, "",
        {.Cursor = PointerCursor::kCustomImage, .CursorImageAt = [&](Point) { return *image; }});
    canvas.HitWithOptions(
        kID, {0, 0, 1, 1}, "",
        {.CursorImageAt = [](Point) { return nullptr; }, .TextAlignment = Alignment::kCenter});
    auto hits = canvas.Hits();
    ASSERT_EQ(hits.size(), 3u);
    // Three hits make two text records: the first has a placement, the second has no text options
    // and gets 0, and the third gets number 2 for its alignment alone. The callbacks are counted
    // separately, so the second hit has callback 1 and the third has 2.
    EXPECT_EQ(hits[0].Text, 1);
    EXPECT_EQ(hits[1].Text, 0);
    EXPECT_EQ(hits[2].Text, 2);
    EXPECT_EQ(hits[1].CursorImageAt, 1);
    EXPECT_EQ(hits[2].CursorImageAt, 2);
    EXPECT_TRUE(canvas.HasCursorImageAt());

    auto [text, ok] = canvas.HitText(1);
    ASSERT_TRUE(ok);
    EXPECT_EQ(text.Placement, placement);
    EXPECT_EQ(text.Placement->OffsetAt({}).first, 3);
    EXPECT_EQ(canvas.HitText(2).first.Alignment, Alignment::kCenter);
    // Zero is the number of a hit with no entry, and 3 is one past the two entries. Both lookups
    // have to answer these with a failed or empty result and not read outside their lists.
    for (int32_t bad : {0, -1, 3}) {
      SCOPED_TRACE(bad);
      EXPECT_FALSE(canvas.HitText(bad).second);
      EXPECT_FALSE(canvas.CursorImageAt(bad));
    }
    ASSERT_TRUE(canvas.CursorImageAt(1));
    EXPECT_EQ(canvas.CursorImageAt(1)({0, 0}), *image);
    // A callback that returns null is still an entry. Having a callback and getting an image from
    // it are separate things, so callers have to check both.
    EXPECT_EQ(canvas.CursorImageAt(2)({0, 0}), nullptr);
  }
}

// ---- The brief ----

// Every field a brief holds: alone, and beside Disabled and Backdrop (whose
// companions mean nothing without them).
std::vector<std::pair<std::string, HitBrief>> briefCases() {
  // Makes 82 cases: three for each of the 25 flag bits and seven for the other fields. The loop
  // bound has to follow the number of flags; a flag added at bit 25 would not be tested until it
  // is raised.
  std::vector<std::pair<std::string, HitBrief>> cases;
  for (int bit = 0; bit < 25; ++bit) {
    const uint32_t flag = 1u << bit;
    cases.push_back({"flag " + std::to_string(bit), HitBrief{.Flags = flag}});
    cases.push_back({"flag " + std::to_string(bit) + " disabled",
                     HitBrief{.Flags = flag | HitBrief::kDisabled}});
    cases.push_back({"flag " + std::to_string(bit) + " backdrop",
                     HitBrief{.Flags = flag | HitBrief::kBackdrop}});
  }
  cases.push_back({"role", HitBrief{.Role = Role::kOption}});
  cases.push_back({"cursor", HitBrief{.Cursor = PointerCursor::kHand}});
  cases.push_back({"sort", HitBrief{.Sort = SortDirection::kDescending}});
  cases.push_back({"level", HitBrief{.Level = 3}});
  cases.push_back({"place in set", HitBrief{.PosInSet = 4, .SetSize = 9}});
  cases.push_back({"live", HitBrief{.Live = LiveRegion::kAssertive}});
  cases.push_back({"a list row", HitBrief{.Role = Role::kOption,
                                          .Flags = HitBrief::kSelected | HitBrief::kSkipTab,
                                          .PosInSet = 2,
                                          .SetSize = 100}});
  return cases;
}

// A brief made options and back is the same brief, every field of it is
// one of the options, and the canvas records the same region from either.
TEST(HitBriefTest, StandsForTheOptionsItHolds) {
  for (const auto& [name, brief] : briefCases()) {
    SCOPED_TRACE(name);
    HitOptions o;
    brief.Into(o);
    // None of the cases is empty, so options that are still zero mean that Into left out the field
    // under test.
    EXPECT_FALSE(o.IsZero());
    // Checked before a hint or value is set, because either of them makes Brief return false.
    EXPECT_TRUE(o.Brief());
    EXPECT_EQ(o.BriefPart(), brief);
    for (const std::string_view hint : {std::string_view{}, std::string_view{"press it"}}) {
      for (const std::string_view value : {std::string_view{}, std::string_view{"Daily"}}) {
        // Hint and value are not part of a brief. The brief call takes them as separate arguments,
        // while the options carry them as fields, and all four combinations have to record the
        // same.
        o.Hint = hint;
        o.Value = value;
        Canvas byOptions, byBrief;
        byOptions.Reset();
        byBrief.Reset();
        byOptions.HitWithOptions(kID, {1, 2, 3, 4}, "label", o);
        byBrief.HitWithBrief(kID, {1, 2, 3, 4}, "label", brief, hint, value);
        ASSERT_EQ(byOptions.Hits().size(), 1u);
        ASSERT_EQ(byBrief.Hits().size(), 1u);
        EXPECT_TRUE(SameBits(byOptions.Hits()[0], byBrief.Hits()[0]));
        EXPECT_EQ(byBrief.Hits()[0].Hint, hint);
        // A secure region reports no value either way.
        EXPECT_EQ(byBrief.Hits()[0].Value, byOptions.Hits()[0].Value);
        // The value is empty for one of two reasons: none was given, or the region is secure.
        // Comparing the two canvases alone would miss a fault they share.
        EXPECT_EQ(byBrief.Hits()[0].Value.empty(), value.empty() || brief.Has(HitBrief::kSecure));
      }
    }
    o.Value.clear();
    HitOptions back;
    // Set beforehand to show that Into leaves alone what a brief does not hold. It is cleared
    // again before the last check, which looks at the brief's own fields.
    back.Hint = "kept";
    brief.Into(back);
    EXPECT_EQ(back.Hint, "kept") << "Into writes the brief's fields only";
    back.Hint.clear();
    EXPECT_EQ(back.BriefPart(), brief);
  }
}

// A region with text geometry records the same from options and from a
// brief with the geometry, the text record included; geometry all zero at
// the left is none either way, and a clipped-away region records no text.
TEST(HitBriefTest, TextGeometryRecordsAsFromOptions) {
  // The first two cases must give no text record: minus zero in the bounds counts as zero here. A
  // single field away from its zero value is enough for a record, as the alignment and scroll
  // cases show.
  const std::vector<std::pair<std::string, HitText>> cases = {
      {"none", {}},
      {"left, negative zero", {.Bounds = {-0.0f, 0, 0, 0}}},
      {"alignment only", {.Alignment = Alignment::kStart}},
      {"a field's line", {.Bounds = {10, 4, 200, 20},
                          .Size = 14,
                          .Weight = 0.1f,
                          .Color = {0.1f, 0.2f, 0.3f, 1},
                          .Alignment = Alignment::kStart,
                          .Scroll = 7}},
      {"scroll only", {.Scroll = 2}},
  };
  // Stands for a typical text field. It is paired below with a secure brief, which blanks the
  // value but must still keep the text geometry.
  const HitBrief field{.Role = Role::kTextField,
                       .Cursor = PointerCursor::kText,
                       .Flags = HitBrief::kNavigationKeys | HitBrief::kHideNativeOverlays};
  for (const auto& [name, text] : cases) {
    for (const HitBrief& brief : {field, HitBrief{.Flags = HitBrief::kSecure}}) {
      // The second rectangle starts at 100, outside the clip of 50 by 50 set below, so that region
      // is dropped.
      for (const Rect bounds : {Rect{1, 2, 3, 4}, Rect{100, 100, 3, 4}}) {
        SCOPED_TRACE(name + (brief.Has(HitBrief::kSecure) ? " secure" : "") +
                     (bounds.X > 50 ? " clipped away" : ""));
        HitOptions o;
        brief.Into(o);
        o.Hint = "h";
        o.Value = "v";
        o.TextBounds = text.Bounds;
        o.TextSize = text.Size;
        o.TextWeight = text.Weight;
        o.TextColor = text.Color;
        o.TextAlignment = text.Alignment;
        o.TextScroll = text.Scroll;
        Canvas byOptions, byText;
        // Both canvases get the same clip, so any difference comes from the way the region was
        // recorded.
        for (Canvas* c : {&byOptions, &byText}) {
          c->Reset();
          c->Clip({0, 0, 50, 50});
        }
        byOptions.HitWithOptions(kID, bounds, "label", o);
        byText.HitWithText(kID, bounds, "label", brief, text, "h", "v");
        ASSERT_EQ(byText.Hits().size(), byOptions.Hits().size());
        if (byText.Hits().empty()) {
          // Only the rectangle outside the clip may leave the list empty. Without this check, two
          // canvases that both lost the visible region would pass as equal.
          EXPECT_EQ(bounds.X, 100);
          continue;
        }
        const Hit& a = byOptions.Hits()[0];
        const Hit& b = byText.Hits()[0];
        EXPECT_TRUE(SameBits(a, b));
        EXPECT_EQ(b.Value, brief.Has(HitBrief::kSecure) ? "" : "v");
        EXPECT_EQ(b.Text != 0, name != "none" && name != "left, negative zero");
        // For a hit without text the number is 0 and the lookup fails on both sides. The field
        // comparisons that follow then compare what the two failed lookups returned.
        const auto [ta, oka] = byOptions.HitText(a.Text);
        const auto [tb, okb] = byText.HitText(b.Text);
        EXPECT_EQ(oka, okb);
        EXPECT_EQ(ta.Bounds, tb.Bounds);
        EXPECT_EQ(ta.Size, tb.Size);
        EXPECT_EQ(ta.Weight, tb.Weight);
        EXPECT_EQ(ta.Color, tb.Color);
        EXPECT_EQ(ta.Alignment, tb.Alignment);
        EXPECT_EQ(ta.Scroll, tb.Scroll);
      }
    }
  }
}

TEST(HitBriefTest, OptionsOutsideTheBriefAreNoBrief) {
  const auto image = NewCursorImage(1, 1, 0, 0, std::make_shared<const std::vector<uint8_t>>(4), 1);
  ASSERT_TRUE(image.has_value());
  const auto selection = std::make_shared<const TextSelection>();
  // Each case sets something a brief cannot hold, one kind at a time, so an overlooked field fails
  // under its own name.
  const std::vector<std::pair<std::string, HitOptions>> cases = {
      {"value", {.Value = "v"}},
      {"lent value", {.LentValue = "v", .ValueRevision = 1}},
      {"revision", {.ValueRevision = 1}},
      {"hint", {.Hint = "h"}},
      {"description", {.Description = "d"}},
      {"cursor image", {.CursorImage = *image}},
      {"cursor callback", {.CursorImageAt = [](Point) { return nullptr; }}},
      {"selection", {.TextSelection = selection}},
      {"range", {.Range = {.Max = 1, .Set = true}}},
      {"text bounds", {.TextBounds = {0, 0, 1, 1}}},
      {"text size", {.TextSize = 12}},
      {"text weight", {.TextWeight = 0.2f}},
      {"text colour", {.TextColor = {0, 0, 0, 1}}},
      {"text alignment", {.TextAlignment = Alignment::kCenter}},
      {"text scroll", {.TextScroll = 3}},
  };
  EXPECT_TRUE(HitOptions{}.Brief());
  for (const auto& [name, o] : cases) {
    SCOPED_TRACE(name);
    // Code that takes a BriefPart has to ask Brief first: the part comes back empty here without
    // any sign that something was left out.
    EXPECT_FALSE(o.Brief());
    EXPECT_EQ(o.BriefPart(), HitBrief{}) << "none of them is a brief's field";
  }
}

// A slot recorded from a brief after rich options lets go of their texts
// and shared records, a list that shrinks and grows back keeps nothing of
// its longer frame, and a region recorded again from the same brief is no
// change.
TEST(HitBriefTest, SlotsKeepNothingOfRicherFrames) {
  Canvas canvas;
  const auto selection = std::make_shared<const TextSelection>();
  canvas.Reset();
  // Fills three slots with texts, a selection, a range and a text record for the later frames to
  // write over.
  for (uint32_t i = 0; i < 3; ++i) {
    canvas.HitWithOptions(ID{Scope{2}, Name{i + 1}}, {0, float(i) * 10, 5, 5}, "rich",
                          {.Value = "v",
                           .TextSelection = selection,
                           .Hint = "h",
                           .Selected = true,
                           .Description = "d",
                           .Range = {.Max = 1, .Set = true},
                           .TextSize = 12});
  }
  canvas.Reset();
  // Just slot 0 is written in this frame. Slots 1 and 2 are passed over and were last written by
  // the rich frame.
  canvas.HitWithBrief(ID{Scope{2}, Name{1}}, {0, 0, 5, 5}, "brief",
                      HitBrief{.Role = Role::kOption});
  canvas.Reset();
  // Growing back to three brings slots 1 and 2 into use again. They must be cleared of the rich
  // frame's contents even though the frame just before did not touch them.
  for (uint32_t i = 0; i < 3; ++i) {
    canvas.HitWithBrief(ID{Scope{2}, Name{i + 1}}, {0, float(i) * 10, 5, 5}, "brief",
                        HitBrief{.Role = Role::kOption});
  }
  ASSERT_EQ(canvas.Hits().size(), 3u);
  for (const Hit& h : canvas.Hits()) {
    EXPECT_EQ(h.Label, "brief");
    EXPECT_EQ(h.Role, Role::kOption);
    EXPECT_EQ(h.Value, "");
    EXPECT_EQ(h.Hint, "");
    EXPECT_EQ(h.Description, "");
    EXPECT_EQ(h.TextSelection, nullptr);
    EXPECT_FALSE(h.Selected);
    EXPECT_FALSE(h.Range.Set);
    EXPECT_EQ(h.Text, 0);
  }
  // Sets the plain page as the baseline. The same page recorded once more must then report none of
  // its three slots.
  canvas.AcknowledgeHits();
  canvas.Reset();
  for (uint32_t i = 0; i < 3; ++i) {
    canvas.HitWithBrief(ID{Scope{2}, Name{i + 1}}, {0, float(i) * 10, 5, 5}, "brief",
                        HitBrief{.Role = Role::kOption});
  }
  const HitChanges changes = canvas.HitChangesSinceAcknowledged();
  for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(changes.Changed(i)) << i;
}

}  // namespace
}  // namespace nodra::gfx

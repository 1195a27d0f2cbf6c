/*
 * Opens a headless window whose page is a list of regions, then checks the accessibility nodes
 * that window publishes and the requests it takes. A test fills `page`, opens the window, changes
 * the page and redraws, so a change reaches the node list by way of a paint. The randomised tests
 * compare the published list with a full rebuild of the same frame, because a patch or a focus
 * refresh has to give the rebuild's result. Requests go through the handler the window registered,
 * with a publish callback that applies and counts the frames. The last test checks the rules of a
 * single node without a window.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "nodra/app/accessibility_internal.h"
#include "nodra/app/window_testutil.h"
#include "nodra/internal/interaction/interaction.h"
#include "support/errors.h"

namespace nodra::platform {
// Readable failures: the fields a failing comparison usually turns on.
void PrintTo(const AccessibilityNode& n, std::ostream* os) {
  *os << "{ID " << n.ID.Bits() << " role " << int(n.Role) << " label \"" << n.Label << "\" value \""
      << n.Value << "\" checked " << n.Checked << " disabled " << n.Disabled << " focused "
      << n.Focused << " x " << n.X << " y " << n.Y << "}";
}
}  // namespace nodra::platform

namespace nodra::app {
namespace {

using gfx::ID;
using gfx::Role;
using platform::AccessibilityAction;
using platform::AccessibilityNode;
using platform::AccessibilityRole;

// Page elements take their IDs from scope 5 while the dialog and its backdrop use scope 6, so a
// test can number its elements freely without using a dialog ID.
ID NodeID(int i) { return gfx::Scope{5}.At(i); }
const ID kDialog = gfx::Scope{6}.At(1);

// One region the test page records.
struct Region {
  // The order matters: PatchEqualsRebuild draws its input-only regions as kBlock plus 0 to 3, so
  // the four kinds from kBlock to kBackdrop must stay together and in last place.
  enum Kind { kElement, kLabel, kBlock, kMove, kPresentational, kBackdrop };
  Kind kind = kElement;
  ID id;
  std::string label;
  gfx::HitOptions options;
  gfx::Rect bounds{10, 10, 80, 20};
  // Each region opens and closes the scope for itself, so the dialog's regions need not stand next
  // to each other in the page.
  bool inDialog = false;  // recorded inside the dialog's focus scope
};

// A window whose page records the regions of `page` in order (the dialog's
// inside its trapped scope when `trap` is set), counts clicks, and answers
// key presses through `onKey`.
class AccessibilityTest : public HeadlessWindowTest {
 protected:
  // Paint reads `page` at each repaint, so tests edit it in place and call Redraw. The text
  // provider and the other settings are handed over here once: textInput has to be set before
  // Open, while onKey is looked up at each key press and may change later.
  void Open(Config c = {}) {
    c.Paint = [this](gfx::Canvas& canvas, gfx::Size) { Paint(canvas); };
    c.OnKey = [this](const gfx::KeyEvent& e) {
      keys.push_back(e.Key);
      return onKey ? onKey(e) : gfx::EventResult{};
    };
    if (textInput) c.TextInput = textInput;
    OpenWindow(std::move(c));
    // A fatal assertion returns only from the function it stands in, so a failed OpenWindow has to
    // be noticed here before Redraw uses the window.
    if (HasFatalFailure()) return;
    Redraw();
  }
  // Turns the page into canvas calls in page order, which is also the order the node list is
  // checked against. The click is asked for after the region is recorded, and regions without an
  // ID are passed over because there is nothing to ask for.
  void Paint(gfx::Canvas& canvas) {
    for (const Region& r : page) {
      if (r.inDialog) {
        canvas.PushFocusScope(kDialog);
        if (trap) canvas.TrapFocus(kDialog);
      }
      switch (r.kind) {
        case Region::kElement:
          canvas.HitWithOptions(r.id, r.bounds, r.label, r.options);
          break;
        case Region::kLabel:
          canvas.HitLabel(r.id, r.bounds, r.label, false);
          break;
        case Region::kBlock:
          canvas.Block(r.bounds);
          break;
        case Region::kMove:
          canvas.MoveRegion(r.bounds);
          break;
        case Region::kPresentational: {
          // The flag is set on a copy of the options, so painting leaves the page as the test
          // wrote it and later paints of an unchanged page record the same regions.
          gfx::HitOptions o = r.options;
          o.Presentational = true;
          canvas.HitWithOptions(r.id, r.bounds, r.label, o);
          break;
        }
        case Region::kBackdrop: {
          gfx::HitOptions o = r.options;
          o.Backdrop = true;
          canvas.HitWithOptions(r.id, r.bounds, r.label, o);
          break;
        }
      }
      if (r.inDialog) canvas.PopFocusScope();
      if (!r.id.IsZero() && canvas.Clicked(r.id)) clicks.push_back(r.id);
    }
  }
  void Redraw() { ASSERT_TRUE(window_->CallRedraw()); }
  const std::vector<AccessibilityNode>& Nodes() { return window_->Accessibility(); }
  // Gives the first node with the ID, although several may carry it, or null when there is none.
  // The pointer leads into the window's list, so look the node up again after a redraw or a
  // request.
  const AccessibilityNode* Node(ID id) {
    for (const AccessibilityNode& n : Nodes()) {
      if (n.ID == id) return &n;
    }
    return nullptr;
  }

  // Runs a request as the provider does: every frame applied to the window
  // and counted.
  support::Result<bool> Request(platform::AccessibilityRequest r) {
    const platform::Config& h = Handlers();
    if (!h.OnAccessibility) return support::Err("no accessibility handler");
    return h.OnAccessibility(r, [this](const platform::Frame& f) -> support::Status {
      // Counted before the error check, so a frame whose publication fails still counts;
      // PublishErrorIsAnswered relies on that.
      ++published;
      if (publishError) return support::Err(*publishError);
      window_->Apply(f);
      return support::Ok();
    });
  }
  static platform::AccessibilityRequest Ask(ID id, AccessibilityAction action) {
    platform::AccessibilityRequest r;
    r.Node = id;
    r.Action = action;
    return r;
  }

  static Region Element(ID id, std::string label, Role role = Role::kButton) {
    Region r;
    r.id = id;
    r.label = std::move(label);
    r.options.Role = role;
    return r;
  }
  static Region Label(ID id, std::string text) {
    Region r;
    r.kind = Region::kLabel;
    r.id = id;
    r.label = std::move(text);
    return r;
  }

  std::vector<Region> page;
  bool trap = false;
  window::TextInputProvider textInput;
  std::function<gfx::EventResult(const gfx::KeyEvent&)> onKey;
  std::vector<gfx::Key> keys;
  // The IDs the page saw clicked, in paint order. Nothing clears this, `keys` or `published`
  // between the cases of one test; the table loops reset those they check.
  std::vector<ID> clicks;
  int published = 0;
  // While set, the publish callback answers with this error and the frame is not applied to the
  // window.
  std::optional<support::Error> publishError;
};

// ---- Roles and the node of one hit ----

TEST(SemanticRole, EveryCanvasRole) {
  using R = AccessibilityRole;
  // The index is the numeric canvas role, so the order of the rows is the mapping itself: entry 9
  // and entry 11 are both text fields. Entries 24 to 30 lie above the known roles and stand for
  // the fallback to a button.
  const R want[] = {
      R::kButton,   R::kButton,   R::kLink,    R::kCheckBox,  R::kRadioButton, R::kTab,
      R::kMenuItem, R::kComboBox, R::kSwitch,  R::kTextField, R::kSlider,      R::kTextField,
      R::kGroup,    R::kMenu,     R::kMenuBar, R::kList,      R::kListItem,    R::kGrid,
      R::kGridCell, R::kHeading,  R::kStatus,  R::kSeparator, R::kProgressBar, R::kColumnHeader,
      R::kButton,   R::kButton,   R::kButton,  R::kButton,    R::kButton,      R::kButton,
      R::kButton,
  };
  for (int role = 0; role <= 30; ++role) {
    SCOPED_TRACE(role);
    const R got = semanticRole(static_cast<Role>(role));
    EXPECT_EQ(got, want[role]);
    // Window, text and image are the platform's own and never made here.
    EXPECT_NE(got, R::kWindow);
    EXPECT_NE(got, R::kText);
    EXPECT_NE(got, R::kImage);
  }
}

TEST(AccessibilityNodeOf, SecureHitNeverCarriesItsText) {
  // Built by hand, as a painter that bypasses the canvas could record it.
  Painter w;
  gfx::Hit h;
  h.ID = NodeID(1);
  h.Role = Role::kTextField;
  h.Label = "Password";
  h.Value = "hunter2";
  h.Secure = true;
  // The hit's own ID is passed as the focus, because a selection is shown for a focused element
  // only. An unfocused secure hit would pass the selection check for the wrong reason.
  AccessibilityNode n = accessibilityNode(w, h, NodeID(1));
  EXPECT_TRUE(n.Value.empty());
  EXPECT_TRUE(n.Secure);
  EXPECT_TRUE(n.Focused);
  EXPECT_FALSE(n.Selection.Valid);

  // A focused secure terminal hands out neither its selected text nor a
  // selection.
  h.Role = Role::kTerminal;
  h.TextSelection = std::make_shared<gfx::TextSelection>(gfx::TextSelection{"hunter2", {}});
  n = accessibilityNode(w, h, NodeID(1));
  EXPECT_TRUE(n.Value.empty());
  EXPECT_EQ(n.TextSelection, nullptr);
  EXPECT_FALSE(n.Selection.Valid);
}

TEST(AccessibilityNodeOf, FocusedTerminalSelection) {
  Painter w;
  gfx::Hit h;
  h.ID = NodeID(1);
  h.Role = Role::kTerminal;
  h.Value = "prompt";
  auto sel = std::make_shared<gfx::TextSelection>(gfx::TextSelection{"héllo", {}});
  // The same pointer is expected back in the node, so the comparison below checks that the
  // selection is shared and not merely equal.
  h.TextSelection = sel;
  struct tc {
    const char* name;
    ID focused;
    bool selection;
  };
  const tc cases[] = {{"focused", NodeID(1), true}, {"not focused", NodeID(2), false}};
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    AccessibilityNode n = accessibilityNode(w, h, c.focused);
    EXPECT_EQ(n.Role, AccessibilityRole::kTextField);
    if (c.selection) {
      EXPECT_EQ(n.TextSelection, sel);
      EXPECT_EQ(n.Value, "héllo");
      EXPECT_TRUE(n.ReadOnly);
      // The end counts code points: "héllo" has five of them but takes six bytes in UTF-8, so a
      // byte length would give 6 here. The selected text also replaces "prompt" as the value,
      // which is why the range starts at 0.
      EXPECT_EQ(n.Selection, (platform::AccessibilitySelection{0, 5, true}));
    } else {
      EXPECT_EQ(n.TextSelection, nullptr);
      EXPECT_EQ(n.Value, "prompt");
      EXPECT_FALSE(n.Selection.Valid);
    }
  }
  // An element without identity is never focused, even against a zero focus.
  h.ID = {};
  EXPECT_FALSE(accessibilityNode(w, h, ID{}).Focused);
}

// ---- The published list ----

TEST_F(AccessibilityTest, LabelRegionsNameTheirElement) {
  struct tc {
    const char* name;
    std::vector<Region> page;
  };
  // The three orders take the three ways a label finds its element: directly after it, through the
  // queue of waiting labels, and through the label map.
  const tc cases[] = {
      {"right after it", {Element(NodeID(1), "x"), Label(NodeID(1), "Name"), Element(NodeID(2), "b")}},
      {"before it", {Label(NodeID(1), "Name"), Element(NodeID(1), "x"), Element(NodeID(2), "b")}},
      {"after another element",
       {Element(NodeID(1), "x"), Element(NodeID(2), "b"), Label(NodeID(1), "Name")}},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    page = c.page;
    Close();
    Open();
    ASSERT_EQ(Nodes().size(), 2u);  // labels are no nodes of their own
    EXPECT_EQ(Nodes()[0].ID, NodeID(1));
    EXPECT_EQ(Nodes()[0].Label, "Name");
    EXPECT_EQ(Nodes()[1].Label, "b");
  }
  // The last case went through the label map.
  EXPECT_GE(painter_->labelNamePeak, 1);
}

TEST_F(AccessibilityTest, FirstLabelWinsAndEmptyLabelsNameNothing) {
  // Two labels wait for the first element and the earlier one names it. The second element keeps
  // its own text because its label is empty, and the label with the zero ID names neither of them.
  page = {Label(NodeID(1), "first"), Label(NodeID(1), "second"), Element(NodeID(1), "x"),
          Element(NodeID(2), "own"), Label(NodeID(2), ""),       Label(ID{}, "nobody")};
  Open();
  ASSERT_EQ(Nodes().size(), 2u);
  EXPECT_EQ(Nodes()[0].Label, "first");
  EXPECT_EQ(Nodes()[1].Label, "own");
}

// A node named through the label map keeps that name when a later
// publication refreshes only the focus: also after a trim dropped the map
// (a page whose labels once numbered thousands), which the refresh must
// not read as "no label".
TEST_F(AccessibilityTest, MappedNamesOutliveATrimOfTheMap) {
  page = {Element(NodeID(1), "x"), Element(NodeID(2), "b"), Label(NodeID(1), "Name")};
  Open();
  ASSERT_EQ(Nodes().size(), 2u);
  EXPECT_EQ(Nodes()[0].Label, "Name");
  painter_->labelNamePeak = 5000;  // far above the live labels: the trim drops the map
  painter_->trim();
  ASSERT_TRUE(painter_->labelNames.empty());
  // The second move is the telling one: focus goes from element 2 to element 1, so the node named
  // by a label region is refreshed while the map is empty. Taking its name from the hit alone
  // would bring back "x".
  for (const ID to : {NodeID(2), NodeID(1)}) {
    SCOPED_TRACE(to.Bits());
    gfx::EventResult move;
    move.Focus = to;
    painter_->applyEventResult(move);
    auto frame = painter_->repaint(kReasonFocus);
    ASSERT_TRUE(frame.has_value());
    ASSERT_EQ(painter_->accessibility.size(), 2u);
    EXPECT_EQ(painter_->accessibility[0].Label, "Name");
    EXPECT_EQ(painter_->accessibility[1].Label, "b");
    EXPECT_EQ(painter_->accessibility[to == NodeID(1) ? 0 : 1].Focused, true);
  }
}

// The same page is painted first without and then with the trap, so the drop from three nodes to
// one comes from the trap alone. The elements before and after the dialog are both hidden,
// whatever their place in the recording order.
TEST_F(AccessibilityTest, TrappedModalHidesEverythingOutside) {
  Region inside = Element(NodeID(3), "OK");
  inside.inDialog = true;
  Region backdrop;
  backdrop.kind = Region::kBackdrop;
  backdrop.id = gfx::Scope{6}.At(2);
  backdrop.inDialog = true;
  page = {Element(NodeID(1), "behind"), backdrop, inside, Element(NodeID(2), "after")};
  Open();
  ASSERT_EQ(Nodes().size(), 3u);  // untrapped: all but the backdrop

  trap = true;
  Redraw();
  ASSERT_EQ(Nodes().size(), 1u);
  EXPECT_EQ(Nodes()[0].ID, NodeID(3));
}

TEST_F(AccessibilityTest, ElementsMovingAcrossATrappedScope) {
  // Only the element's scope changes: the hit comparison lets that patch,
  // but what the list holds changes with it.
  Region inside = Element(NodeID(3), "OK");
  inside.inDialog = true;
  page = {inside, Element(NodeID(1), "Later"), Element(NodeID(2), "behind")};
  trap = true;
  Open();
  ASSERT_EQ(Nodes().size(), 1u);
  // Moving element 1 into the dialog gives the list 3, 1; moving it out again leaves only 3. The
  // trap itself stays on throughout, so both length changes come from the scope of one element.
  for (bool in : {true, false}) {
    SCOPED_TRACE(in);
    page[1].inDialog = in;
    Redraw();
    ASSERT_EQ(Nodes().size(), in ? 2u : 1u);
    EXPECT_EQ(Nodes().back().ID, in ? NodeID(1) : NodeID(3));
  }
}

// The presentational region has an ID and a label like an ordinary element, so it is the flag that
// keeps it out and not a missing identity.
TEST_F(AccessibilityTest, InputOnlyRegionsNeverBecomeNodes) {
  Region block, move, shape;
  block.kind = Region::kBlock;
  move.kind = Region::kMove;
  shape.kind = Region::kPresentational;
  shape.id = NodeID(9);
  shape.label = "decoration";
  page = {block, Element(NodeID(1), "a"), move, shape};
  Open();
  ASSERT_EQ(Nodes().size(), 1u);
  EXPECT_EQ(Nodes()[0].ID, NodeID(1));
}

TEST_F(AccessibilityTest, CheckboxToggleIsPatched) {
  Region box = Element(NodeID(2), "Remember", Role::kCheckbox);
  page = {Element(NodeID(1), "a"), box, Label(NodeID(2), "Remember me"), Element(NodeID(3), "c")};
  Open();
  // A copy, because the redraw below replaces the window's list and the old nodes are needed to
  // build the expected ones.
  const std::vector<AccessibilityNode> before = Nodes();
  ASSERT_EQ(before.size(), 3u);

  page[1].options.Checked = true;
  Redraw();
  EXPECT_TRUE(lastSemantics(*painter_).patched);
  // Exactly one node is written although the page holds three elements and a label, so the patch
  // left the neighbours alone.
  EXPECT_EQ(lastSemantics(*painter_).stored, 1);
  ASSERT_EQ(Nodes().size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    AccessibilityNode want = before[i];
    if (want.ID == NodeID(2)) {
      EXPECT_FALSE(want.Checked);
      want.Checked = true;
    }
    EXPECT_EQ(Nodes()[i], want);
  }
  // The patched node must be built with the text of its label region. Built from the hit alone it
  // would fall back to "Remember".
  EXPECT_EQ(Nodes()[1].Label, "Remember me");
}

TEST_F(AccessibilityTest, UnchangedFrameCarriesNoList) {
  page = {Element(NodeID(1), "a")};
  Open();
  // The handler is called directly, without Redraw, so that the frame itself can be looked at: its
  // list is an optional that stays empty when nothing changed.
  auto f = Handlers().OnRedraw();
  ASSERT_TRUE(f.has_value());
  EXPECT_FALSE(f->Accessibility.has_value());
  // A changed frame views the painter's own list, not a copy.
  page[0].label = "b";
  f = Handlers().OnRedraw();
  ASSERT_TRUE(f.has_value());
  ASSERT_TRUE(f->Accessibility.has_value());
  // Equal data pointers show that the frame refers to the painter's storage. The frame's list may
  // therefore be read only until the next publication.
  EXPECT_EQ(f->Accessibility->data(), painter_->accessibility.span().data());
  EXPECT_EQ((*f->Accessibility)[0].Label, "b");
}

// A focused text field whose editor holds `editor`'s text.
class FieldTest : public AccessibilityTest {
 protected:
  void OpenField(std::string value, bool secure = false) {
    // The field gets a plain pointer to the editor, so this fixture has to keep the editor alive
    // for as long as a window may use the field.
    editor = std::make_unique<text::Editor>(value);
    field = std::make_shared<window::TextInput>();
    field->Editor = editor.get();
    Region f = Element(kField, "Password", Role::kTextField);
    f.options.Value = value;
    f.options.Secure = secure;
    f.options.Autofocus = true;
    f.options.TextBounds = {12, 12, 76, 16};
    f.options.Hint = "at least 8 characters";
    page = {f, Element(NodeID(2), "Sign in")};
    // Only kField is given text input. The focus can rest on the button without making the field
    // active.
    textInput = [this](const window::TextInputContext& ctx) -> std::shared_ptr<window::TextInput> {
      return ctx.ID == kField ? field : nullptr;
    };
    Open();
    Redraw();  // focus settles, then text input
    Redraw();
  }
  const ID kField = NodeID(1);
  std::unique_ptr<text::Editor> editor;
  std::shared_ptr<window::TextInput> field;
};

TEST_F(FieldTest, FocusedFieldSelectionInCodePoints) {
  OpenField("héllo wörld");
  ASSERT_NE(painter_->activeText, nullptr);
  // Both ends are code point indexes. In "héllo wörld" the first 8 code points take 10 bytes,
  // since é and ö need two each, so a mix-up of the units would show as an end of 10.
  editor->SetSelection(1, 8);
  Redraw();
  const AccessibilityNode* n = Node(kField);
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(n->Focused);
  EXPECT_EQ(n->Selection, (platform::AccessibilitySelection{1, 8, true}));

  // The page shows a new value before the field's state caught up.
  page[0].options.Value = "héllo wörld!";
  Redraw();
  n = Node(kField);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Value, "héllo wörld!");
  // The field's state still holds the text without the exclamation mark. Its indexes belong to
  // another string than the node's value, so the node reports no selection until the two agree.
  EXPECT_FALSE(n->Selection.Valid);
}

TEST_F(FieldTest, PasswordNeverReachesTheList) {
  OpenField("hunter2", /*secure=*/true);
  ASSERT_NE(painter_->activeText, nullptr);
  // The whole password is selected in the editor, so both the value and a selection are there to
  // leak. All the nodes are searched, not just the field's, and in each of their text fields.
  editor->SetSelection(0, 7);
  Redraw();
  const AccessibilityNode* n = Node(kField);
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(n->Secure);
  EXPECT_TRUE(n->Focused);
  for (const AccessibilityNode& node : Nodes()) {
    SCOPED_TRACE(node.Label);
    for (const std::string* s : {&node.Label, &node.Value, &node.Hint, &node.Description}) {
      EXPECT_EQ(s->find("hunter2"), std::string::npos);
    }
    EXPECT_FALSE(node.Selection.Valid);
    EXPECT_EQ(node.TextSelection, nullptr);
  }
}

// ---- Patch against rebuild ----

// Random pages of elements, labels before, right after and away from their
// elements, input-only regions and a trapped dialog; after one random change
// the published (patched or rebuilt) list must equal a full rebuild of the
// same frame.
TEST_F(AccessibilityTest, PatchEqualsRebuild) {
  // The seed is fixed and pick uses a plain remainder, so a failing round comes up again in the
  // next run. A standard distribution would not promise the same numbers with every library.
  std::mt19937 rng(20261217);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const Role roles[] = {Role::kButton, Role::kCheckbox, Role::kTextField,     Role::kSlider,
                        Role::kOption, Role::kHeading,  static_cast<Role>(27)};
  int inPlace = 0, patched = 0, rebuilt = 0;
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    std::vector<Region> regions;
    const int elements = 1 + pick(40);
    // Every other page has its labels right after their elements only, so
    // that patches without a walk are common.
    const bool adjacentOnly = round % 2 == 0;
    for (int i = 0; i < elements; ++i) {
      const ID id = NodeID(1 + pick(elements + 4));  // repeats happen
      // 0 puts a label before the element, 1 right after it, 2 records one for some random ID, and
      // the rest add none. On adjacent-only pages the formula gives 1 or 4, so an element has its
      // label right behind it or none at all.
      const int where = adjacentOnly ? 1 + pick(2) * 3 : pick(6);
      if (where == 0) regions.push_back(Label(id, "before " + std::to_string(i)));
      Region e = Element(id, "e" + std::to_string(i), roles[pick(std::size(roles))]);
      e.options.Checked = pick(2) == 0;
      e.options.Value = pick(3) == 0 ? "v" + std::to_string(i) : "";
      e.inDialog = pick(4) == 0;
      e.bounds.X = static_cast<float>(i);
      regions.push_back(e);
      if (where == 1) regions.push_back(Label(id, "after " + std::to_string(i)));
      // The ID is drawn afresh, so this label may belong to an element already recorded, to one
      // still to come, or to none on the page.
      if (where == 2) regions.push_back(Label(NodeID(1 + pick(elements)), "away"));
      if (pick(8) == 0) {
        Region inert;
        inert.kind = static_cast<Region::Kind>(Region::kBlock + pick(4));
        inert.id = pick(2) ? NodeID(1 + pick(elements)) : ID{};
        regions.push_back(inert);
      }
    }
    page = regions;
    trap = pick(4) == 0;
    // One window serves all the rounds, so the lists and lookup state left by earlier pages are
    // carried into later ones and stale leftovers would show.
    if (round == 0) {
      Open();
    } else {
      Redraw();
    }

    // One change of one region's content (an empty label text included),
    // a label's every third round.
    std::vector<size_t> labels;
    for (size_t i = 0; i < page.size(); ++i) {
      if (page[i].kind == Region::kLabel) labels.push_back(i);
    }
    Region& r = round % 3 == 0 && !labels.empty() ? page[labels[pick(labels.size())]]
                                                  : page[pick(static_cast<int>(page.size()))];
    // Some of these picks alter nothing that Paint records, such as Checked on a label region. The
    // list has to match the rebuild then as well.
    switch (pick(6)) {
      case 0:
        r.options.Checked = !r.options.Checked;
        break;
      case 1:
        r.label = pick(2) ? "" : "renamed";
        break;
      case 2:
        r.options.Value += "+";
        break;
      case 3:
        r.options.Disabled = !r.options.Disabled;
        break;
      case 4:
        r.inDialog = !r.inDialog;
        break;
      case 5:
        r.bounds.Y += 1;
        break;
    }
    Redraw();
    // The next line picks the counter to raise: a patch without a walk over the hits counts as
    // inPlace, one that walked as patched, and anything else as rebuilt.
    const semanticsReport report = lastSemantics(*painter_);
    (report.patched ? report.walked ? patched : inPlace : rebuilt)++;
    // Copied before the rebuild, which works on the painter's list in place. Without the copy the
    // comparison below would set the list against itself.
    const std::vector<AccessibilityNode> published = NodesOf(*painter_);
    ASSERT_EQ(Nodes(), published);

    rebuildSemantics(*painter_);
    // A rebuild writes just the nodes that differ, so zero stored nodes means the published list
    // was already right. The loop after it then names the index if it was not.
    EXPECT_EQ(lastSemantics(*painter_).stored, 0);
    ASSERT_EQ(painter_->accessibility.size(), published.size());
    for (size_t i = 0; i < published.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(painter_->accessibility[i], published[i]);
    }
  }
  // Every path ran.
  EXPECT_GT(inPlace, 50);
  EXPECT_GT(patched, 10);
  EXPECT_GT(rebuilt, 50);
}

// The node list a window that never published would build from the same
// canvas: the painter's lists and walk state set aside, rebuilt from
// nothing, and put back as they were (entries behind their lengths too).
std::vector<AccessibilityNode> FreshNodes(Painter& p) {
  // The painter works on this empty list while the real one waits in it. The result is copied out
  // before the second swap, since `nodes` then takes the fresh list and is destroyed on return.
  gfx::FrameList<AccessibilityNode> nodes;
  auto state = std::move(p.semantics);
  p.accessibility.swap(nodes);
  rebuildSemantics(p);
  std::vector<AccessibilityNode> fresh = NodesOf(p);
  p.accessibility.swap(nodes);
  p.semantics = std::move(state);
  return fresh;
}

// A list that shrinks, grows back over the entries it kept, grows past them,
// empties and comes back in another order is, after every publication,
// what a window that never published builds, and the backend holds it.
TEST_F(AccessibilityTest, ShrinkGrowAndReorderEqualAFreshBuild) {
  struct Case {
    const char* name;
    int count;
    bool reversed;
  };
  // The order of the cases matters, since each list starts from what the one before left: 40 nodes
  // shrink to 6 and grow back over the kept entries, and 60 goes past the longest list so far.
  const Case cases[] = {
      {"full", 40, false},          {"shrunk", 6, false},           {"grown back", 40, false},
      {"reordered", 40, true},      {"shrunk, reordered", 12, true}, {"empty", 0, false},
      {"from nothing", 25, false},  {"past the kept", 60, false},    {"shrunk again", 3, true},
  };
  const std::string longText(90, 'w');  // storage beyond what kept entries keep
  bool opened = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page.clear();
    for (int k = 0; k < c.count; ++k) {
      // Element i has the same ID in every case, and reversing changes only its place. With 12
      // reversed elements, k = 0 records i = 11 first.
      const int i = c.reversed ? c.count - 1 - k : k;
      const ID id = NodeID(1 + i);
      Region e = Element(id, i % 3 == 0 ? longText + std::to_string(i) : "e" + std::to_string(i));
      // The parity of the count takes part, so going from 40 elements to none and then to 25 flips
      // each flag: element 0 is checked at 40 and not at 25. A kept entry that was not rewritten
      // would show.
      e.options.Checked = (i + c.count) % 2 == 0;
      e.options.Value = i % 4 == 0 ? longText : "";
      e.bounds.X = static_cast<float>(k);
      page.push_back(e);
      if (i % 5 == 0) page.push_back(Label(id, "label " + std::to_string(i)));
    }
    if (!opened) {
      Open();
      opened = true;
    } else {
      Redraw();
    }
    const std::vector<AccessibilityNode> fresh = FreshNodes(*painter_);
    ASSERT_EQ(fresh.size(), static_cast<size_t>(c.count));
    EXPECT_EQ(NodesOf(*painter_), fresh);
    EXPECT_EQ(Nodes(), fresh);
  }
}

// Random pages that stay as they are while the focus moves (to and from IDs
// that several elements carry, to nothing, to IDs that no node has) and the
// active field's state changes: the refreshed list, its answer and the nodes
// it stored must be those of a full rebuild from the list before.
TEST_F(AccessibilityTest, FocusMoveEqualsRebuild) {
  std::mt19937 rng(20261218);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const Role roles[] = {Role::kButton,   Role::kTextField, Role::kTextField, Role::kTerminal,
                        Role::kCombobox, Role::kCheckbox,  Role::kSlider};
  const std::string values[] = {"", "v0", "v1", "héllo"};
  // Elements draw IDs of at most 14 and stray labels at most 24, so these three are carried by no
  // ordinary element. One has only a label, one is not on the page, and one belongs to a region
  // that makes no node.
  const ID kLabelOnly = NodeID(90), kAbsent = NodeID(91), kHidden = NodeID(92);
  // The active field: any writable text target the focus lands on.
  auto field = std::make_shared<window::TextInput>();
  textInput = [field](const window::TextInputContext&) { return field; };

  // Counts the publications that brought the list up to date: one whose
  // structures and hits are unchanged leaves it alone.
  static int syncs = 0;
  // The hook is a plain function pointer, so the counter is static and the replacement captures
  // nothing. The previous hook is saved before the constructor's body overwrites it, and the
  // destructor puts it back even when a fatal assertion leaves the test early.
  struct countSyncs {
    bool (*original)(Painter&, bool) = thePainterHooks().rebuildAccessibility;
    countSyncs() {
      thePainterHooks().rebuildAccessibility = [](Painter& w, bool patch) {
        ++syncs;
        return syncSemantics(w, patch);
      };
    }
    ~countSyncs() { thePainterHooks().rebuildAccessibility = original; }
  } counting;

  struct {
    int refocused = 0, walked = 0, unchanged = 0, manyNodes = 0, toNothing = 0, fromNothing = 0,
        notInList = 0, selections = 0, terminalText = 0, trapped = 0;
  } seen;
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    std::vector<Region> regions;
    const int elements = 1 + pick(24);
    auto selected = std::make_shared<gfx::TextSelection>(gfx::TextSelection{"sél", {}});
    for (int i = 0; i < elements; ++i) {
      // With 24 elements there are 14 IDs to draw from, so some are bound to repeat. The focus
      // then sits on several nodes at once, and all of them have to be refreshed.
      const ID id = NodeID(1 + pick(elements / 2 + 2));  // several elements share IDs
      const int where = pick(4);
      if (where == 0) regions.push_back(Label(id, "before " + std::to_string(i)));
      Region e = Element(id, "e" + std::to_string(i), roles[pick(std::size(roles))]);
      e.options.Value = values[pick(std::size(values))];
      e.options.Secure = pick(5) == 0;
      e.options.ReadOnly = pick(8) == 0;
      e.options.TextBounds = {12, 12, 60, 16};
      if (e.options.Role == Role::kTerminal && pick(3) != 0) e.options.TextSelection = selected;
      e.inDialog = pick(4) == 0;
      e.bounds.X = static_cast<float>(i);
      regions.push_back(e);
      if (where == 1) regions.push_back(Label(id, "after " + std::to_string(i)));
      if (where == 2) regions.push_back(Label(NodeID(1 + pick(elements)), "away"));
    }
    regions.push_back(Label(kLabelOnly, "names nothing"));
    Region hidden = Element(kHidden, "drawn only");
    hidden.kind = pick(2) ? Region::kPresentational : Region::kBackdrop;
    regions.push_back(hidden);
    // The window opens while `page` is still empty, so step 0 of the first round paints its
    // regions just as in the later rounds.
    if (round == 0) Open();
    std::vector<ID> ids;
    for (const Region& r : regions) {
      if (r.kind == Region::kElement) ids.push_back(r.id);
    }
    // Step 0 paints the new page, the others the same page again.
    for (int step = 0; step < 8; ++step) {
      SCOPED_TRACE(step);
      if (step == 0) {
        page = regions;
        trap = pick(4) == 0;
      }
      const ID from = painter_->focus->Focused();
      gfx::EventResult move;
      // Step 0 takes the default branch, so a new page is painted without a focus request. Later
      // steps draw from seven: two for an element, one each for blur, an ID without a node and the
      // trap, and two that leave the focus alone.
      switch (step == 0 ? 5 : pick(7)) {
        case 0:
        case 1:
          move.Focus = ids[pick(static_cast<int>(ids.size()))];
          break;
        case 2:
          move.Blur = true;
          break;
        case 3: {
          const ID elsewhere[] = {kLabelOnly, kAbsent, kHidden};
          move.Focus = elsewhere[pick(3)];
          break;
        }
        case 4:  // the dialog traps the focus or lets it go
          trap = !trap;
          break;
        default:  // the focus stays; the field's state changes
          break;
      }
      move.FocusVisible = pick(2) == 0;
      painter_->applyEventResult(move);
      // The state's text comes from the same four values as the elements' texts. The two agree
      // often enough for a selection to be shown and differ often enough for it to be withheld.
      field->State.Value = values[pick(std::size(values))];
      const int64_t start = pick(3);
      field->State.Selection = {start, start + pick(3)};

      const std::vector<AccessibilityNode> before = NodesOf(*painter_);
      const int syncsBefore = syncs;
      auto frame = painter_->repaint(kReasonFocus);
      ASSERT_TRUE(frame.has_value());
      const semanticsReport report = lastSemantics(*painter_);
      // Without a sync the report still describes an earlier publication, so it is not looked at.
      // The frame must then carry no list.
      if (syncs == syncsBefore) {
        EXPECT_FALSE(frame->Accessibility.has_value());
        ++seen.unchanged;
        continue;
      }
      const ID to = painter_->focus->Focused();
      if (report.refocused) {
        ++seen.refocused;
        // Counted in the list from before the repaint, because a refresh keeps the set of nodes
        // and changes only their contents.
        const auto carrying = std::count_if(before.begin(), before.end(), [&](const auto& n) {
          return !to.IsZero() && n.ID == to;
        });
        if (carrying > 1) ++seen.manyNodes;
        if (to.IsZero() && !from.IsZero()) ++seen.toNothing;
        if (from.IsZero() && !to.IsZero()) ++seen.fromNothing;
        if (!to.IsZero() && carrying == 0) ++seen.notInList;
        if (trap) ++seen.trapped;
      } else {
        ++seen.walked;
      }
      const std::vector<AccessibilityNode> refreshed = NodesOf(*painter_);
      for (const AccessibilityNode& n : refreshed) {
        // A valid selection without a text selection object comes from the active field, one with
        // the object from a terminal. They are counted apart so that both sources are known to
        // have come up.
        if (n.Selection.Valid && !n.TextSelection) ++seen.selections;
        if (n.TextSelection) ++seen.terminalText;
      }

      // The rebuild starts from the list as it was before the repaint. Started from the refreshed
      // list it would find nothing to store, and neither its answer nor its count could be
      // compared with the refresh.
      SetNodes(*painter_, before);
      const bool changed = rebuildSemantics(*painter_);
      EXPECT_EQ(frame->Accessibility.has_value(), changed);
      EXPECT_EQ(lastSemantics(*painter_).stored, report.stored);
      ASSERT_EQ(painter_->accessibility.size(), refreshed.size());
      for (size_t i = 0; i < refreshed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(refreshed[i], painter_->accessibility[i]);
      }
    }
  }
  // Every case the refresh must get right came up.
  EXPECT_GT(seen.refocused, 300);
  EXPECT_GT(seen.walked, 50);
  EXPECT_GT(seen.unchanged, 0);
  EXPECT_GT(seen.manyNodes, 20);
  EXPECT_GT(seen.toNothing, 20);
  EXPECT_GT(seen.fromNothing, 20);
  EXPECT_GT(seen.notInList, 5);
  EXPECT_GT(seen.selections, 20);
  EXPECT_GT(seen.terminalText, 10);
  EXPECT_GT(seen.trapped, 20);
}

// A keystroke in the active field: its state moves, its own hit may stay
// (a caret move) or change (its value), and other elements change in the same
// frame. The list is patched, the field's nodes with the dirty ones, and
// equals a full rebuild from the list before.
TEST_F(AccessibilityTest, TheActiveFieldsStateMovesItsNodesInAPatch) {
  auto field = std::make_shared<window::TextInput>();
  textInput = [field](const window::TextInputContext&) { return field; };
  const ID kField = NodeID(1), kBox = NodeID(2), kOther = NodeID(3);
  Region input = Element(kField, "search", Role::kTextField);
  input.options.TextBounds = {12, 12, 60, 16};
  page = {input, Element(kBox, "box", Role::kCheckbox), Element(kOther, "other")};
  page[1].bounds.Y = page[2].bounds.Y = 40;
  Open();
  ASSERT_FALSE(HasFatalFailure());
  gfx::EventResult focus;
  focus.Focus = kField;
  painter_->applyEventResult(focus);
  // The state and the page get the same text in one statement. The caret is shown only while the
  // two agree, and the check below needs it visible before the cases begin.
  field->State.Value = page[0].options.Value = "ab";
  field->State.Selection = {2, 2};
  ASSERT_TRUE(painter_->repaint(kReasonFocus).has_value());
  ASSERT_NE(Node(kField), nullptr);
  ASSERT_TRUE(painter_->accessibility[0].Selection.Valid) << "the node shows the caret";
  struct Case {
    const char* name;
    bool fieldHit;  // the field's own hit changes too
  };
  const Case cases[] = {{"a caret move beside a toggled box", false},
                        {"a typed character beside a toggled box", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page[1].options.Checked = !page[1].options.Checked;
    if (c.fieldHit) {
      field->State.Value += "c";
      page[0].options.Value = field->State.Value;
    }
    // Selects from 1 to the end of the text: {1, 2} for "ab" and {1, 3} once "c" is typed. The
    // byte size serves as a code point count because the text is plain ASCII.
    field->State.Selection = {1, 1 + static_cast<int64_t>(field->State.Value.size()) - 1};
    const std::vector<AccessibilityNode> before = NodesOf(*painter_);
    auto frame = painter_->repaint(kReasonFocus);
    ASSERT_TRUE(frame.has_value());
    // The toggled box alone would also give a patch. It is the comparison below that shows whether
    // the field's node was brought up to date along with it, even when its own hit did not change.
    EXPECT_TRUE(lastSemantics(*painter_).patched);
    const std::vector<AccessibilityNode> published = NodesOf(*painter_);
    SetNodes(*painter_, before);
    rebuildSemantics(*painter_);
    ASSERT_EQ(painter_->accessibility.size(), published.size());
    for (size_t i = 0; i < published.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(published[i], painter_->accessibility[i]);
    }
  }
}

// The refresh trusts the hit comparison's "same": numbers in it compare as
// numbers, so zeros of either sign are equal and a NaN equals nothing.
TEST(HitComparison, NumbersCompareAsNumbers) {
  struct tc {
    const char* name;
    // The getters return references, so the lambdas in the table spell out their return type;
    // without it they would return a copy that set could not write through.
    std::function<float&(gfx::Hit&)> bound;   // one of the bounds, or
    std::function<double&(gfx::Hit&)> range;  // one of the range's numbers
  };
  const tc cases[] = {
      {"x", [](gfx::Hit& h) -> float& { return h.Bounds.X; }, nullptr},
      {"y", [](gfx::Hit& h) -> float& { return h.Bounds.Y; }, nullptr},
      {"width", [](gfx::Hit& h) -> float& { return h.Bounds.Width; }, nullptr},
      {"height", [](gfx::Hit& h) -> float& { return h.Bounds.Height; }, nullptr},
      {"now", nullptr, [](gfx::Hit& h) -> double& { return h.Range.Now; }},
      {"min", nullptr, [](gfx::Hit& h) -> double& { return h.Range.Min; }},
      {"max", nullptr, [](gfx::Hit& h) -> double& { return h.Range.Max; }},
      {"step", nullptr, [](gfx::Hit& h) -> double& { return h.Range.Step; }},
  };
  gfx::Hit base;
  base.ID = NodeID(1);
  base.Label = "a label longer than sixteen bytes";
  base.Range.Set = true;
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Hit a = base, b = base;
    auto set = [&](gfx::Hit& h, double v) {
      if (c.bound) c.bound(h) = static_cast<float>(v);
      if (c.range) c.range(h) = v;
    };
    set(a, 0.0);
    set(b, -0.0);
    // The two zeros differ in their sign bit, so comparing the raw bytes would call these hits
    // different.
    EXPECT_TRUE(sameHit(a, b));
    EXPECT_TRUE(sameHit(b, a));
    set(a, std::nan(""));
    set(b, std::nan(""));
    EXPECT_FALSE(sameHit(a, b));
    // Even a hit compared with itself differs when it holds a NaN. A shortcut for equal addresses
    // or equal bytes would break this.
    EXPECT_FALSE(sameHit(a, a));
    set(a, 1.0);
    set(b, 1.0);
    EXPECT_TRUE(sameHit(a, b));
    // Changes the last character of a label longer than sixteen bytes, so a comparison that
    // stopped after the first sixteen would miss it.
    b.Label.back() = '!';
    EXPECT_FALSE(sameHit(a, b));
  }
}

TEST_F(AccessibilityTest, PatchLimits) {
  struct tc {
    const char* name;
    int labelsBefore;  // labels recorded before their elements
    int changed;       // checkboxes toggled
    bool patched;
  };
  // Each limit is tested at its last patched value and one past it. The 8 labels fill the queue of
  // kMaxPendingLabels exactly, and the ninth forces the label map and with it a rebuild.
  const tc cases[] = {
      {"64 dirty nodes", 0, 64, true},
      {"65 dirty nodes", 0, 65, false},
      {"8 labels queued", 8, 1, true},
      {"9 labels overflow the queue", 9, 1, false},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    page.clear();
    for (int i = 0; i < c.labelsBefore; ++i)
      page.push_back(Label(NodeID(i), "L" + std::to_string(i)));
    for (int i = 0; i < 100; ++i) page.push_back(Element(NodeID(i), "e", Role::kCheckbox));
    Close();
    Open();
    ASSERT_EQ(Nodes().size(), 100u);
    for (int i = 0; i < c.labelsBefore; ++i) EXPECT_EQ(Nodes()[i].Label, "L" + std::to_string(i));

    // The labels come first in the page, so element i stands at labelsBefore + i. With 9 labels
    // the toggled box is page[9], which is element 0 and one of the labelled ones.
    for (int i = 0; i < c.changed; ++i) page[c.labelsBefore + i].options.Checked = true;
    Redraw();
    EXPECT_EQ(lastSemantics(*painter_).patched, c.patched);
    // This holds for the rebuilt cases too: a rebuild visits all 100 nodes but stores only those
    // that differ, so 65 toggled boxes give 65 stored nodes.
    EXPECT_EQ(lastSemantics(*painter_).stored, c.changed);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(Nodes()[i].Checked, i < c.changed) << i;
    for (int i = 0; i < c.labelsBefore; ++i) EXPECT_EQ(Nodes()[i].Label, "L" + std::to_string(i));
  }
}

// ---- Requests ----

TEST_F(AccessibilityTest, PressAndFocus) {
  Region disabled = Element(NodeID(2), "Disabled");
  disabled.options.Disabled = true;
  Region focusableDisabled = Element(NodeID(3), "Still focusable");
  focusableDisabled.options.Disabled = true;
  focusableDisabled.options.FocusableWhenDisabled = true;
  page = {Element(NodeID(1), "Save"), disabled, focusableDisabled,
          Element(NodeID(4), "Name", Role::kTextField),
          Element(NodeID(5), "Heading", Role::kHeading)};
  Open();

  struct tc {
    const char* name;
    ID id;
    AccessibilityAction action;
    bool handled;
    bool clicked;
    ID focusedAfter;  // zero: unchanged
  };
  // The cases share one window, so each starts with the focus the previous one left. The refused
  // press on element 2 must leave it on the text field, element 4. A text field counts as handled
  // when pressed, but gets the focus and no click.
  const tc cases[] = {
      {"press a button", NodeID(1), AccessibilityAction::kPress, true, true, NodeID(1)},
      {"press a text field", NodeID(4), AccessibilityAction::kPress, true, false, NodeID(4)},
      {"press a disabled button", NodeID(2), AccessibilityAction::kPress, false, false, {}},
      {"focus a disabled button", NodeID(2), AccessibilityAction::kFocus, false, false, {}},
      {"focus a focusable-disabled one", NodeID(3), AccessibilityAction::kFocus, true, false,
       NodeID(3)},
      {"press a focusable-disabled one", NodeID(3), AccessibilityAction::kPress, false, false, {}},
      {"unknown element", NodeID(40), AccessibilityAction::kPress, false, false, {}},
      {"zero ID", ID{}, AccessibilityAction::kFocus, false, false, {}},
      {"unknown action", NodeID(1), static_cast<AccessibilityAction>(9), false, false, {}},
      {"slider step on a button", NodeID(1), AccessibilityAction::kIncrement, false, false, {}},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    clicks.clear();
    published = 0;
    const ID before = painter_->focus->Focused();
    auto r = Request(Ask(c.id, c.action));
    // A refused request is an ordinary false and not an error, so a value is expected for the
    // unknown ID and the unknown action too.
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(*r, c.handled);
    EXPECT_EQ(clicks.size(), c.clicked ? 1u : 0u);
    EXPECT_EQ(published, c.handled ? 1 : 0);
    if (c.focusedAfter.IsZero()) {
      EXPECT_EQ(painter_->focus->Focused(), before);
    } else {
      EXPECT_EQ(painter_->focus->Focused(), c.focusedAfter);
      EXPECT_TRUE(painter_->focus->KeyboardFocus());  // the ring shows
      const AccessibilityNode* n = Node(c.focusedAfter);
      ASSERT_NE(n, nullptr);
      EXPECT_TRUE(n->Focused);  // the published frame says so
    }
  }
}

TEST_F(AccessibilityTest, Sliders) {
  Region slider = Element(NodeID(1), "Volume", Role::kSlider);
  slider.options.Range = {.Now = 10, .Min = 0, .Max = 100, .Step = 5, .Set = true};
  Region unset = Element(NodeID(2), "No range", Role::kSlider);
  page = {slider, unset};
  // Plays the page's slider: it changes the range that the next paint records, so every further
  // press starts from the value the last one reached.
  onKey = [this](const gfx::KeyEvent& e) {
    gfx::ValueRange& r = page[0].options.Range;
    if (e.Key == gfx::Key::kUp) r.Now += r.Step;
    if (e.Key == gfx::Key::kDown) r.Now -= r.Step;
    if (e.Key == gfx::Key::kHome) r.Now = r.Min;
    return gfx::EventResult{.Handled = true, .Repaint = true};
  };
  Open();

  struct tc {
    const char* name;
    ID id;
    AccessibilityAction action;
    double number;
    bool handled;
    std::vector<gfx::Key> keys;
    double now;
  };
  // The value carries over from row to row. Setting 22 from 10 is 2.4 steps of 5, which makes two
  // presses and ends at 20; then 25, 20, and Home to 0 for a target below the minimum. A target of
  // 1 is a fifth of a step, so no key is pressed.
  const tc cases[] = {
      {"set 22 from 10 by 5",
       NodeID(1),
       AccessibilityAction::kSetNumber,
       22,
       true,
       {gfx::Key::kUp, gfx::Key::kUp},
       20},
      {"step up", NodeID(1), AccessibilityAction::kIncrement, 0, true, {gfx::Key::kUp}, 25},
      {"step down", NodeID(1), AccessibilityAction::kDecrement, 0, true, {gfx::Key::kDown}, 20},
      {"below the minimum",
       NodeID(1),
       AccessibilityAction::kSetNumber,
       -3,
       true,
       {gfx::Key::kHome},
       0},
      {"where it is", NodeID(1), AccessibilityAction::kSetNumber, 1, true, {}, 0},
      {"NaN", NodeID(1), AccessibilityAction::kSetNumber, NAN, false, {}, 0},
      {"no range set", NodeID(2), AccessibilityAction::kSetNumber, 5, false, {}, 0},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    keys.clear();
    published = 0;
    platform::AccessibilityRequest q = Ask(c.id, c.action);
    q.Number = c.number;
    auto r = Request(q);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(*r, c.handled);
    // The exact keys are compared, since reaching the minimum by several Down presses would end at
    // the same value but is not the expected way there.
    EXPECT_EQ(keys, c.keys);
    // Every press published at once; a move of no presses repaints once.
    EXPECT_EQ(published, c.handled ? std::max<int>(1, c.keys.size()) : 0);
    EXPECT_EQ(page[0].options.Range.Now, c.now);
    if (c.handled) {
      const AccessibilityNode* n = Node(NodeID(1));
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->Range.Now, c.now);
    }
  }
}

TEST_F(FieldTest, TextRequests) {
  struct tc {
    const char* name;
    bool secure, readOnly;
    AccessibilityAction action;
    std::string text;
    int32_t start, end;
    bool handled;
    std::string value;
    text::Range selection;
  };
  // "abcd" has four code points, so 5 to 100 is clamped to {4, 4} and -4 to 2 becomes {0, 2}.
  // Setting text leaves the caret behind it, at 9 for "brand new". Refused rows keep {4, 4}, where
  // the editor's caret stood at the start.
  const tc cases[] = {
      {"set text",
       false,
       false,
       AccessibilityAction::kSetText,
       "brand new",
       0,
       0,
       true,
       "brand new",
       {9, 9}},
      {"select clamped",
       false,
       false,
       AccessibilityAction::kSelectText,
       "",
       5,
       100,
       true,
       "abcd",
       {4, 4}},
      {"select inside",
       false,
       false,
       AccessibilityAction::kSelectText,
       "",
       1,
       3,
       true,
       "abcd",
       {1, 3}},
      {"select from below zero",
       false,
       false,
       AccessibilityAction::kSelectText,
       "",
       -4,
       2,
       true,
       "abcd",
       {0, 2}},
      {"secure set", true, false, AccessibilityAction::kSetText, "x", 0, 0, false, "abcd", {4, 4}},
      {"secure select",
       true,
       false,
       AccessibilityAction::kSelectText,
       "",
       0,
       2,
       false,
       "abcd",
       {4, 4}},
      {"read-only set",
       false,
       true,
       AccessibilityAction::kSetText,
       "x",
       0,
       0,
       false,
       "abcd",
       {4, 4}},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    // The old window goes first, because OpenField replaces the editor its field points to.
    Close();
    OpenField("abcd", c.secure);
    page[0].options.ReadOnly = c.readOnly;
    // Autofocus is switched off before the blur, so the redraw has no request to give the field
    // the focus again and the accessibility request has to do it.
    page[0].options.Autofocus = false;
    painter_->focus->Apply(gfx::EventResult{.Blur = true});  // the request must focus it
    Redraw();
    published = 0;
    platform::AccessibilityRequest q = Ask(kField, c.action);
    q.Text = c.text;
    q.Start = c.start;
    q.End = c.end;
    auto r = Request(q);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(*r, c.handled);
    EXPECT_EQ(editor->String(), c.value);
    auto [anchor, caret] = editor->Selection();
    // A selection may run backwards, with the caret before the anchor, so the ends are put in
    // order before they are compared.
    EXPECT_EQ((text::Range{std::min(anchor, caret), std::max(anchor, caret)}), c.selection);
    if (c.handled) {
      // Text input was turned off and handed out afresh with the new state.
      ASSERT_NE(window_->TextInput(), nullptr);
      EXPECT_EQ(window_->TextInput()->State.Value, c.value);
    } else {
      EXPECT_EQ(published, 0);
    }
  }
}

TEST_F(FieldTest, ReadOnlyFieldSelectGetsFocusButNoActiveField) {
  // A read-only field passes the selection's test and is focused, but it
  // never becomes the window's active text field, so nothing is selected.
  OpenField("abcd");
  page[0].options.ReadOnly = true;
  page[0].options.Autofocus = false;
  painter_->focus->Apply(gfx::EventResult{.Blur = true});
  Redraw();
  platform::AccessibilityRequest q = Ask(kField, AccessibilityAction::kSelectText);
  q.Start = 1;
  q.End = 2;
  auto r = Request(q);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(*r);
  // False here does not mean that nothing happened: the frame that shows the new focus went out
  // before the selection was given up, and the focus stays on the field.
  EXPECT_EQ(published, 1);
  EXPECT_EQ(painter_->focus->Focused(), kField);
}

TEST_F(AccessibilityTest, TrappedModalRefusesOutsideElements) {
  Region inside = Element(NodeID(3), "OK");
  inside.inDialog = true;
  page = {Element(NodeID(1), "behind"), inside};
  trap = true;
  Open();
  struct tc {
    ID id;
    bool handled;
  };
  // Both elements are on the page and enabled, so the trap alone decides: the press on the element
  // behind the dialog is refused without a click.
  for (const tc& c : {tc{NodeID(1), false}, tc{NodeID(3), true}}) {
    SCOPED_TRACE(c.handled);
    clicks.clear();
    auto r = Request(Ask(c.id, AccessibilityAction::kPress));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, c.handled);
    EXPECT_EQ(clicks.size(), c.handled ? 1u : 0u);
  }
}

TEST_F(AccessibilityTest, PublishErrorIsAnswered) {
  page = {Element(NodeID(1), "Save")};
  Open();
  const support::Error broken = support::New("window is gone");
  publishError = broken;
  auto r = Request(Ask(NodeID(1), AccessibilityAction::kFocus));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), broken)) << r.error().Message();
  // The publish callback ran once and failed, so the request ended with that error and did not try
  // the frame again.
  EXPECT_EQ(published, 1);
}

TEST_F(AccessibilityTest, WindowWithoutPaintTakesNoRequests) {
  // Calls OpenWindow directly, since Open would install a paint function. The key handler is set
  // to show that it alone does not bring the accessibility handler.
  Config c;
  c.OnKey = [](const gfx::KeyEvent&) { return gfx::EventResult{}; };
  OpenWindow(std::move(c));
  EXPECT_FALSE(Handlers().OnAccessibility);
}

// ---- The provider's node rules ----

TEST(AccessibilityNodeRules, PatternsChosenOperable) {
  using K = platform::AccessibilityPatternKind;
  using R = AccessibilityRole;
  auto set = [](std::initializer_list<K> kinds) {
    platform::AccessibilityPatterns p;
    // With returns a new set and leaves its own unchanged, so the result has to be assigned back.
    for (K k : kinds) p = p.With(k);
    return p;
  };
  struct tc {
    R role;
    bool rangeSet, expandable;
    platform::AccessibilityPatterns want;
  };
  // The slider and progress bar come twice because the range pattern depends on a range being set,
  // not on the role alone. The group gets expand and collapse only through its Expandable flag,
  // whereas a combo box has it by role.
  const tc cases[] = {
      {R::kButton, false, false, set({K::kInvoke})},
      {R::kColumnHeader, false, false, set({K::kInvoke})},
      {R::kTextField, false, false, set({K::kValue, K::kText})},
      {R::kSwitch, false, false, set({K::kToggle})},
      {R::kSlider, false, false, set({K::kValue})},
      {R::kSlider, true, false, set({K::kValue, K::kRangeValue})},
      {R::kListItem, false, false, set({K::kSelectionItem})},
      {R::kComboBox, false, false, set({K::kValue, K::kExpandCollapse})},
      {R::kList, false, false, set({K::kSelection})},
      {R::kGridCell, false, false, set({K::kInvoke, K::kSelectionItem})},
      {R::kProgressBar, false, false, set({})},
      {R::kProgressBar, true, false, set({K::kRangeValue})},
      {R::kHeading, false, false, set({})},
      {R::kGroup, false, true, set({K::kExpandCollapse})},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.role));
    AccessibilityNode n;
    n.Role = c.role;
    n.Range.Set = c.rangeSet;
    n.Expandable = c.expandable;
    EXPECT_EQ(n.Patterns(), c.want);
  }
  // Has asks for all the given patterns: a set with only kValue does not have the pair of kValue
  // and kText.
  EXPECT_TRUE(set({K::kValue, K::kText}).Has(set({K::kText})));
  EXPECT_FALSE(set({K::kValue}).Has(set({K::kValue, K::kText})));

  AccessibilityNode radio;
  radio.Role = R::kRadioButton;
  radio.Checked = true;
  EXPECT_TRUE(radio.IsChosen());
  // Checked is still true from the radio button. It makes a radio button chosen but not a check
  // box, which needs Selected.
  radio.Role = R::kCheckBox;
  EXPECT_FALSE(radio.IsChosen());
  radio.Selected = true;
  EXPECT_TRUE(radio.IsChosen());

  // A fresh node has the zero ID, and without an identity no request could name it. Being operable
  // takes both an ID and not being disabled.
  AccessibilityNode n;
  EXPECT_FALSE(n.Operable());  // no identity
  n.ID = NodeID(1);
  EXPECT_TRUE(n.Operable());
  n.Disabled = true;
  EXPECT_FALSE(n.Operable());
}

}  // namespace
}  // namespace nodra::app

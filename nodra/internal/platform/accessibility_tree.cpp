/*
 * Matches successive flat lists of nodes to long-lived slots and works out what to tell UI
 * Automation about the differences. Until the core is engaged it merely keeps the latest list;
 * engaging turns that list into slots, and from then on each update pairs incoming nodes with
 * slots, compares them and collects property changes, events and departed slots. The comparison
 * yields a bit mask, which the change table maps to property identifiers and the event rules read
 * directly. Separate helpers turn a node's fields into property values and compute rectangles.
 * Secure nodes lose their value and selections before they are stored or compared.
 */
#include "nodra/internal/platform/accessibility_tree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace nodra::platform {

namespace {

namespace d = accessibilityDiff;
using R = AccessibilityRole;
using K = AccessibilityPatternKind;

// Numbers as numbers: a NaN differs from everything, itself included.
template <class T>
bool differs(T a, T b) {
  return !(a == b);
}

// Changes are recorded in the order of these rows. One bit may feed two rows: a new position
// reports both kPositionInSet and kSizeOfSet. kBounds and kSelection have no row, so a node that
// only moves produces no property change, although its diff is not zero.
constexpr std::array<propertyChangeRow, 21> kChangeRows{{
    {uia::kName, d::kLabel},
    {uia::kControlType, d::kRole},
    {uia::kHasKeyboardFocus, d::kFocused},
    {uia::kIsEnabled, d::kDisabled},
    {uia::kValueValue, d::kValue},
    {uia::kHelpText, d::kHint},
    {uia::kValueIsReadOnly, d::kReadOnly},
    {uia::kIsPassword, d::kSecure},
    {uia::kExpandCollapseState, d::kExpanded},
    {uia::kSelectionItemIsSelected, d::kSelected},
    {uia::kToggleState, d::kChecked},
    {uia::kFullDescription, d::kDescription},
    {uia::kIsDataValidForForm, d::kInvalid},
    {uia::kRangeValueValue, d::kRange},
    {uia::kHeadingLevel, d::kLevel},
    {uia::kPositionInSet, d::kPosition},
    {uia::kSizeOfSet, d::kPosition},
    {uia::kLiveSetting, d::kLive},
    {uia::kItemStatus, d::kSort},
    {uia::kAriaProperties, d::kSort},
    {uia::kSelectionCanSelectMultiple, d::kMultiSelectable},
}};

}  // namespace

uint32_t DiffAccessibility(const AccessibilityNode& a, const AccessibilityNode& b) {
  uint32_t bits = 0;
  if (a.Label != b.Label) bits |= d::kLabel;
  if (a.Role != b.Role) bits |= d::kRole;
  if (a.Focused != b.Focused) bits |= d::kFocused;
  if (a.Disabled != b.Disabled) bits |= d::kDisabled;
  if (a.Value != b.Value) bits |= d::kValue;
  if (a.Hint != b.Hint) bits |= d::kHint;
  if (a.Description != b.Description) bits |= d::kDescription;
  if (a.ReadOnly != b.ReadOnly) bits |= d::kReadOnly;
  if (a.Secure != b.Secure) bits |= d::kSecure;
  if (a.Expanded != b.Expanded) bits |= d::kExpanded;
  if (a.Selected != b.Selected) bits |= d::kSelected;
  // Both flags share a bit because toggleState folds them into one value.
  if (a.Checked != b.Checked || a.Mixed != b.Mixed) bits |= d::kChecked;
  if (differs(a.Range.Now, b.Range.Now) || differs(a.Range.Min, b.Range.Min) ||
      differs(a.Range.Max, b.Range.Max) || differs(a.Range.Step, b.Range.Step) ||
      a.Range.Set != b.Range.Set) {
    bits |= d::kRange;
  }
  if (a.Level != b.Level) bits |= d::kLevel;
  if (a.PosInSet != b.PosInSet || a.SetSize != b.SetSize) bits |= d::kPosition;
  if (a.Live != b.Live) bits |= d::kLive;
  if (a.Selection != b.Selection || a.TextSelection != b.TextSelection) bits |= d::kSelection;
  if (differs(a.X, b.X) || differs(a.Y, b.Y) || differs(a.Width, b.Width) ||
      differs(a.Height, b.Height)) {
    bits |= d::kBounds;
  }
  if (a.Invalid != b.Invalid) bits |= d::kInvalid;
  if (a.Sort != b.Sort) bits |= d::kSort;
  if (a.MultiSelectable != b.MultiSelectable) bits |= d::kMultiSelectable;
  return bits;
}

int64_t AccessibilityContainer(std::span<const AccessibilityNode> nodes, int64_t i) {
  if (i < 0 || i >= static_cast<int64_t>(nodes.size())) return -1;
  const AccessibilityNode& n = nodes[static_cast<size_t>(i)];
  const float cx = n.X + n.Width * 0.5f;
  const float cy = n.Y + n.Height * 0.5f;
  // Walking backwards makes the latest recorded container win, so a list recorded after the menu
  // around it is found before that menu.
  for (int64_t j = i - 1; j >= 0; --j) {
    const AccessibilityNode& c = nodes[static_cast<size_t>(j)];
    if (c.Role != R::kMenu && c.Role != R::kMenuBar && c.Role != R::kList && c.Role != R::kGrid) {
      continue;
    }
    // The left and top edges belong to the container, the right and bottom ones do not: with X =
    // 10 and Width = 20, a centre at 10 is inside and one at 30 is outside.
    if (c.X <= cx && cx < c.X + c.Width && c.Y <= cy && cy < c.Y + c.Height) return j;
  }
  return -1;
}

// ---- Values ----

int32_t controlType(AccessibilityRole role) {
  // Several roles share a control type: a switch reports the same one as a check box, headings and
  // status nodes the same as text, and a grid the same as a group, which is also the answer for
  // roles without a case.
  switch (role) {
    case R::kWindow:
      return 50032;
    case R::kGroup:
      return 50026;
    case R::kButton:
      return 50000;
    case R::kText:
      return 50020;
    case R::kTextField:
      return 50004;
    case R::kCheckBox:
      return 50002;
    case R::kSlider:
      return 50015;
    case R::kImage:
      return 50006;
    case R::kLink:
      return 50005;
    case R::kRadioButton:
      return 50013;
    case R::kTab:
      return 50019;
    case R::kMenuItem:
      return 50011;
    case R::kComboBox:
      return 50003;
    case R::kSwitch:
      return 50002;
    case R::kMenu:
      return 50009;
    case R::kMenuBar:
      return 50010;
    case R::kList:
      return 50008;
    case R::kListItem:
      return 50007;
    case R::kGrid:
      return 50026;
    case R::kGridCell:
      return 50029;
    case R::kHeading:
      return 50020;
    case R::kStatus:
      return 50020;
    case R::kSeparator:
      return 50038;
    case R::kProgressBar:
      return 50012;
    case R::kColumnHeader:
      return 50035;
    default:
      return 50026;
  }
}

int32_t headingLevel(const AccessibilityNode& node) {
  if (node.Role != R::kHeading) return uia::kHeadingLevelNone;
  // Level 3 gives kHeadingLevelNone + 3 and level 12 is capped to + 9; level 0 stays at none. The
  // sum relies on the level identifiers following kHeadingLevelNone without gaps.
  return uia::kHeadingLevelNone + std::min<int32_t>(node.Level, 9);
}

std::string_view sortWord(gfx::SortDirection sort) {
  switch (sort) {
    case gfx::SortDirection::kAscending:
      return "ascending";
    case gfx::SortDirection::kDescending:
      return "descending";
    default:
      return "none";
  }
}

int32_t toggleState(const AccessibilityNode& node) {
  // Mixed wins over Checked: a node with both set reports 2, the indeterminate state, not 1.
  if (node.Mixed) return 2;
  return node.Checked ? 1 : 0;
}

int32_t expandState(const AccessibilityNode& node) { return node.Expanded ? 1 : 0; }

bool valueReadOnly(const AccessibilityNode& node) {
  // Only these two roles can report a writable value; a slider, for one, reports read-only
  // whatever its flags say.
  if (node.Role == R::kTextField || node.Role == R::kComboBox)
    return node.ReadOnly || node.Disabled;
  return true;
}

propertyValue propertyValue::i4(int32_t v) {
  propertyValue p;
  p.kind_ = Kind::kI4;
  p.i4_ = v;
  return p;
}

propertyValue propertyValue::boolean(bool v) {
  propertyValue p;
  p.kind_ = Kind::kBool;
  p.b_ = v;
  return p;
}

propertyValue propertyValue::r8(double v) {
  propertyValue p;
  p.kind_ = Kind::kR8;
  p.r8_ = v;
  return p;
}

propertyValue propertyValue::string(std::string_view text) {
  propertyValue p;
  p.kind_ = Kind::kString;
  p.view_ = text;
  return p;
}

// Builds the text inside the value itself, for sources that end with the caller, such as the
// digits array in propertyVariant. The result is cut at kInline bytes: a takes its room first and
// b gets what is left.
propertyValue propertyValue::ownString(std::string_view a, std::string_view b) {
  propertyValue p;
  p.kind_ = Kind::kString;
  p.owned_ = true;
  const size_t na = std::min(a.size(), kInline);
  const size_t nb = std::min(b.size(), kInline - na);
  std::memcpy(p.inline_, a.data(), na);
  if (nb) std::memcpy(p.inline_ + na, b.data(), nb);
  p.len_ = static_cast<uint8_t>(na + nb);
  return p;
}

// Copies the inline buffer whole, whatever the kind. ownString does not point view_ at inline_, so
// the copy keeps no reference into the source's buffer.
propertyValue& propertyValue::operator=(const propertyValue& o) {
  kind_ = o.kind_;
  b_ = o.b_;
  owned_ = o.owned_;
  len_ = o.len_;
  i4_ = o.i4_;
  r8_ = o.r8_;
  view_ = o.view_;
  std::memcpy(inline_, o.inline_, kInline);
  return *this;
}

// Works from the node alone, so the old and the new node of a change record can both be put
// through it. A property that does not apply gives none, which is distinct from false or 0: a
// button has no toggle state, while an unchecked check box has state 0.
propertyValue propertyVariant(int32_t property, const AccessibilityNode& n) {
  using P = propertyValue;
  const AccessibilityPatterns patterns = n.Patterns();
  const bool header = n.Role == R::kColumnHeader;
  switch (property) {
    case uia::kControlType:
      return P::i4(controlType(n.Role));
    case uia::kName:
      return P::string(n.Label);
    case uia::kHasKeyboardFocus:
      return P::boolean(n.Focused);
    case uia::kIsKeyboardFocusable:
      return P::boolean(n.Focusable && !n.Disabled);
    case uia::kIsEnabled:
      return P::boolean(!n.Disabled);
    case uia::kAutomationId: {
      if (n.ID.IsZero()) return P::none();
      // A 64-bit number takes at most 20 decimal characters, so the conversion always fits and its
      // error code can be ignored. Bits of 42 give "nodra-42", which does not depend on the node's
      // place in the list.
      char digits[24];
      auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n.ID.Bits());
      (void)ec;
      return P::ownString("nodra-", std::string_view(digits, static_cast<size_t>(end - digits)));
    }
    case uia::kHelpText:
      return P::string(n.Hint);
    case uia::kIsPassword:
      return P::boolean(n.Secure);
    case uia::kItemStatus:
      if (!header || n.Sort == gfx::SortDirection::kNone) return P::none();
      return P::string(sortWord(n.Sort));
    case uia::kValueValue:
      return P::string(n.Value);
    case uia::kValueIsReadOnly:
      return P::boolean(valueReadOnly(n));
    case uia::kRangeValueValue:
      if (!n.Range.Set) return P::none();
      return P::r8(n.Range.Now);
    case uia::kSelectionCanSelectMultiple:
      if (!patterns.Has(K::kSelection)) return P::none();
      return P::boolean(n.MultiSelectable);
    case uia::kExpandCollapseState:
      if (!n.Expandable && !patterns.Has(K::kExpandCollapse)) return P::none();
      return P::i4(expandState(n));
    case uia::kSelectionItemIsSelected:
      if (!patterns.Has(K::kSelectionItem)) return P::none();
      return P::boolean(n.IsChosen());
    case uia::kToggleState:
      if (!patterns.Has(K::kToggle)) return P::none();
      return P::i4(toggleState(n));
    case uia::kAriaProperties:
      if (!header) return P::none();
      // An unsorted header still answers here, with "sort=none", whereas its kItemStatus is none.
      return P::ownString("sort=", sortWord(n.Sort));
    case uia::kIsDataValidForForm:
      return P::boolean(!n.Invalid);
    case uia::kLiveSetting:
      return P::i4(static_cast<int32_t>(n.Live));
    case uia::kPositionInSet:
      // Zero or less counts as not set; positions start at 1.
      if (n.PosInSet <= 0) return P::none();
      return P::i4(n.PosInSet);
    case uia::kSizeOfSet:
      if (n.SetSize <= 0) return P::none();
      return P::i4(n.SetSize);
    case uia::kFullDescription:
      return P::string(n.Description);
    case uia::kHeadingLevel:
      return P::i4(headingLevel(n));
    default:
      return P::none();
  }
}

// Clears the value and both forms of selection but leaves the label, hint and description. Running
// it twice changes nothing more.
void scrubSecure(AccessibilityNode& node) {
  if (!node.Secure) return;
  node.Value.clear();
  node.Selection = AccessibilitySelection{};
  node.TextSelection.reset();
}

// Used both for the list kept before engagement and for incoming nodes, so slots and new nodes are
// compared in the same scrubbed form. If only one side were scrubbed, a secure field with text
// would show a changed value on each update.
void assignNode(AccessibilityNode& dst, const AccessibilityNode& src) {
  dst = src;
  scrubSecure(dst);
}

// ---- Changes and events ----

std::span<const propertyChangeRow> propertyChangeTable() { return kChangeRows; }

namespace {

void appendChanges(keptList<accessibilityPropertyChange>& changes, accessibilitySlot* slot,
                   uint32_t diff, const AccessibilityNode& old_node,
                   const AccessibilityNode& new_node) {
  if (!diff) return;
  for (const propertyChangeRow& row : kChangeRows) {
    if (!(diff & row.bit)) continue;
    // Each record takes its own copy of both nodes, because update overwrites the slot's node
    // right after this call.
    accessibilityPropertyChange& c = changes.next();
    c.slot = slot;
    c.property = row.property;
    c.oldNode = old_node;
    c.newNode = new_node;
  }
}

void appendEvents(keptList<accessibilityEvent>& events, accessibilitySlot* slot, uint32_t diff,
                  const AccessibilityNode& old_node, const AccessibilityNode& new_node) {
  // Only gaining focus raises the event; losing it shows up just as a property change.
  if (!old_node.Focused && new_node.Focused) events.next() = {slot, uia::kFocusChangedEvent};
  // The new node's role decides, and only text fields offer kText. A text field that is also a
  // live region raises both the text event and the live region event when its value changes.
  if ((diff & (d::kValue | d::kSelection)) && new_node.Patterns().Has(K::kText)) {
    if (diff & d::kValue) events.next() = {slot, uia::kTextChangedEvent};
    if (diff & d::kSelection) events.next() = {slot, uia::kTextSelectionChangedEvent};
  }
  if (new_node.Live != gfx::LiveRegion::kOff && (diff & (d::kLabel | d::kValue))) {
    events.next() = {slot, uia::kLiveRegionChangedEvent};
  }
}

}  // namespace

void appendPropertyChanges(keptList<accessibilityPropertyChange>& changes, accessibilitySlot* slot,
                           const AccessibilityNode& old_node, const AccessibilityNode& new_node) {
  // Compares the nodes itself; update calls appendChanges and appendEvents instead, so that one
  // comparison serves both.
  appendChanges(changes, slot, DiffAccessibility(old_node, new_node), old_node, new_node);
}

void appendNodeEvents(keptList<accessibilityEvent>& events, accessibilitySlot* slot,
                      const AccessibilityNode& old_node, const AccessibilityNode& new_node) {
  appendEvents(events, slot, DiffAccessibility(old_node, new_node), old_node, new_node);
}

// ---- The identity table ----

void slotIndex::reset(size_t n) {
  // At least twice as many cells as expected keys, rounded up to a power of two so that mask_ can
  // replace a division: n = 3 gives 16 and n = 10 gives 32. A table that is already large enough
  // is emptied and keeps its size.
  size_t want = std::bit_ceil(std::max<size_t>(16, n * 2));
  if (entries_.size() < want) {
    entries_.assign(want, entry{});
  } else {
    std::fill(entries_.begin(), entries_.end(), entry{});
  }
  mask_ = entries_.size() - 1;
}

// Returns the cell that holds the key or, failing that, the free cell where it belongs, stepping
// forward and wrapping at the end. The loop needs a free cell to stop for an absent key; put does
// not grow a filled table, so reset must be given the number of keys to come.
size_t slotIndex::probe(uint64_t key) const {
  // Fibonacci hashing spreads scope and name over the table.
  size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 17) & mask_;
  while (entries_[i].key != 0 && entries_[i].key != key) i = (i + 1) & mask_;
  return i;
}

// The key must not be 0, which marks a free cell. A key put twice keeps the later slot.
void slotIndex::put(uint64_t key, accessibilitySlot* slot) {
  if (entries_.empty()) reset(8);
  entry& e = entries_[probe(key)];
  e.key = key;
  e.slot = slot;
}

accessibilitySlot* slotIndex::find(uint64_t key) const {
  if (entries_.empty() || key == 0) return nullptr;
  const entry& e = entries_[probe(key)];
  return e.key == key ? e.slot : nullptr;
}

// ---- Geometry ----

screenRect screenRectLocked(double origin_x, double origin_y, float scale, float x, float y,
                            float width, float height) {
  // The sums are done in double, so a large origin does not cost precision. With origin_x 100,
  // scale 1.5, x 10 and width 20, the result starts at 115 and is 30 wide; a negative size becomes
  // 0.
  const double s = scale;
  return {origin_x + double(x) * s, origin_y + double(y) * s, std::max(0.0, double(width) * s),
          std::max(0.0, double(height) * s)};
}

bool clipSelectionRow(const gfx::Rect& row, const AccessibilityNode& node, gfx::Rect& out) {
  const float left = std::max(row.X, node.X);
  const float top = std::max(row.Y, node.Y);
  const float right = std::min(row.X + row.Width, node.X + node.Width);
  const float bottom = std::min(row.Y + row.Height, node.Y + node.Height);
  // A row that merely touches the node's edge has no area and is refused, leaving out unwritten. A
  // row from 0 to 100 over a node from 20 to 60 gives X = 20 and Width = 40.
  if (!(right > left && bottom > top)) return false;
  out = gfx::Rect{left, top, right - left, bottom - top};
  return true;
}

// ---- The matching core ----

void accessibilityCore::assignLatest(std::span<const AccessibilityNode> nodes) {
  // The vector only grows here, so entries past latest_count_ may be left over from a longer list
  // and must not be read.
  if (latest_.size() < nodes.size()) latest_.resize(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) assignNode(latest_[i], nodes[i]);
  latest_count_ = nodes.size();
}

void accessibilityCore::setLatest(std::span<const AccessibilityNode> nodes) {
  // Once engaged, the slots carry the state and new lists have to go through update.
  if (engaged_) return;
  assignLatest(nodes);
}

// Makes one slot for each kept node, in order, and records no changes or events. Later calls do
// nothing. When two nodes share an ID both get a slot, but by_id_ finds the later one.
void accessibilityCore::engageLocked(owner& o) {
  if (engaged_) return;
  engaged_ = true;
  by_id_.reset(latest_count_);
  children_.clear();
  for (size_t i = 0; i < latest_count_; ++i) {
    accessibilitySlot* slot = o.newSlotLocked(static_cast<int64_t>(i));
    slot->Index = static_cast<int64_t>(i);
    slot->Node = latest_[i];
    children_.push_back(slot);
    if (!slot->Node.ID.IsZero()) by_id_.put(slot->Node.ID.Bits(), slot);
  }
  latest_count_ = 0;
}

// The returned views refer to this object's own lists, which the next update or closeLocked
// clears, so they must be used before then.
accessibilityUpdate accessibilityCore::update(owner& o, std::span<const AccessibilityNode> nodes) {
  changes_.clear();
  events_.clear();
  gone_.clear();
  anonymous_.clear();
  // A slot whose mark equals this number has been dealt with in this update; raising the number
  // outdates all earlier marks without a pass to clear them.
  const uint64_t epoch = ++epoch_;
  // Step 2: the anonymous queue.
  for (accessibilitySlot* s : children_) {
    if (s->Node.ID.IsZero()) anonymous_.push_back(s);
  }
  // Step 3: the old list and map set aside.
  std::swap(children_, old_children_);
  // The two tables take turns to reuse their storage. The one swapped in still holds an earlier
  // list's entries, so the reset below is required.
  std::swap(by_id_, old_by_id_);
  children_.clear();
  children_.reserve(nodes.size());
  by_id_.reset(nodes.size());
  // Tracks the structure only: slots added, gone or moved. A node whose label alone differs leaves
  // it false.
  bool changed = nodes.size() != old_children_.size();
  size_t next_anonymous = 0;
  // Step 4.
  for (size_t i = 0; i < nodes.size(); ++i) {
    // A secure node is compared and kept in its scrubbed form; any other
    // one as it stands.
    const AccessibilityNode* in = &nodes[i];
    if (in->Secure) {
      assignNode(incoming_, *in);
      in = &incoming_;
    }
    const gfx::ID id = in->ID;
    accessibilitySlot* slot = nullptr;
    if (!id.IsZero()) {
      accessibilitySlot* s = old_by_id_.find(id.Bits());
      // A slot can be taken once per update. If two incoming nodes have the same ID, the first
      // gets the old slot and the second falls through to a new one.
      if (s && s->mark != epoch) slot = s;
    } else if (next_anonymous < anonymous_.size()) {
      // Nodes without an ID are paired by their order among themselves, not by list index: the
      // second such node gets the second such slot, however many named nodes stand between.
      slot = anonymous_[next_anonymous++];
    }
    const int64_t index = static_cast<int64_t>(i);
    if (slot) {
      slot->mark = epoch;
      if (slot->Index != index) changed = true;
      slot->Index = index;
      const uint32_t diff = DiffAccessibility(slot->Node, *in);
      if (diff) {
        // Both calls read the old node from the slot, so they must come before it is overwritten.
        appendChanges(changes_, slot, diff, slot->Node, *in);
        appendEvents(events_, slot, diff, slot->Node, *in);
        slot->Node = *in;
      } else {
        // Equal in every compared field: only the rest is taken.
        AccessibilityNode& n = slot->Node;
        n.ID = in->ID;
        n.X = in->X, n.Y = in->Y, n.Width = in->Width, n.Height = in->Height;
        n.Multiline = in->Multiline;
        n.Focusable = in->Focusable;
        n.Expandable = in->Expandable;
      }
    } else {
      slot = o.newSlotLocked(index);
      slot->mark = epoch;
      slot->Index = index;
      slot->Node = *in;
      // A new slot has no earlier node to compare with, so it yields no property changes, only a
      // focus event if it arrives focused.
      if (slot->Node.Focused) events_.next() = {slot, uia::kFocusChangedEvent};
      changed = true;
    }
    children_.push_back(slot);
    if (!id.IsZero()) by_id_.put(id.Bits(), slot);
  }
  // Step 5: the gone ones, those the old map held first, then the rest of
  // the anonymous queue, then any other.
  auto leave = [&](accessibilitySlot* s) {
    // The mark keeps the later passes from listing the same slot again.
    s->mark = epoch;
    s->Index = -1;
    gone_.push_back(s);
  };
  for (accessibilitySlot* s : old_children_) {
    if (s->mark != epoch && !s->Node.ID.IsZero() && old_by_id_.find(s->Node.ID.Bits()) == s) {
      leave(s);
    }
  }
  for (size_t k = next_anonymous; k < anonymous_.size(); ++k) {
    if (anonymous_[k]->mark != epoch) leave(anonymous_[k]);
  }
  // What remains are slots whose ID a later duplicate had taken over in the old map, so the first
  // pass skipped them.
  for (accessibilitySlot* s : old_children_) {
    if (s->mark != epoch) leave(s);
  }
  if (!gone_.empty()) changed = true;
  old_children_.clear();
  return accessibilityUpdate{changes_.view(), events_.view(), gone_, changed};
}

// Hands the current slots to the caller with Index -1, as for departed ones, and empties the lists
// and tables. It leaves engaged_ alone, so setLatest does not start keeping lists again because of
// it.
std::vector<accessibilitySlot*> accessibilityCore::closeLocked() {
  std::vector<accessibilitySlot*> taken;
  taken.swap(children_);
  for (accessibilitySlot* s : taken) s->Index = -1;
  latest_.clear();
  latest_count_ = 0;
  by_id_.clear();
  old_by_id_.clear();
  gone_.clear();
  changes_.clear();
  events_.clear();
  return taken;
}

// Copies the nodes in list order, secure ones already scrubbed. Before engagement there are no
// slots and the result is empty, even if a list has been kept.
void accessibilityCore::nodesLocked(std::vector<AccessibilityNode>& out) const {
  out.resize(children_.size());
  for (size_t i = 0; i < children_.size(); ++i) out[i] = children_[i]->Node;
}

}  // namespace nodra::platform

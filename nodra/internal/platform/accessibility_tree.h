// The portable half of a window's UI Automation tree: the element slots that
// stand for the nodes of the current accessibility list, the matching of a
// new list against them (identity first, anonymous nodes by their order),
// the property changes and node events a new list raises, the element values
// of every property, and the geometry of elements and text selections.
//
// Units: node geometry is logical window pixels; screen rectangles are
// physical pixels, (left, top, width, height) doubles.
//
// Locking: accessibilityCore has no lock of its own. The Windows tree holds
// its reader/writer lock around every call: writers (engageLocked, update,
// setLatest, closeLocked) under the write lock, readers (children,
// nodesLocked, the geometry) under the read lock.
//
// Lifetimes: slots are made by the core's owner (newSlotLocked) and stay the
// owner's; the core keeps plain pointers to the slots of the current list and
// hands gone slots back in the update's result. Spans of an update's result
// stay valid until the next update or close.
//
// Allocation: once the lists have been seen at their size an update allocates
// nothing: the lists and the identity table keep their capacity, nodes are
// assigned into kept strings, and the change records are reused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/internal/platform/accessibility.h"

namespace nodra::platform {

// UI Automation identifiers the tree speaks.
namespace uia {
inline constexpr int32_t kControlType = 30003;
inline constexpr int32_t kName = 30005;
inline constexpr int32_t kHasKeyboardFocus = 30008;
inline constexpr int32_t kIsKeyboardFocusable = 30009;
inline constexpr int32_t kIsEnabled = 30010;
inline constexpr int32_t kAutomationId = 30011;
inline constexpr int32_t kClassName = 30012;
inline constexpr int32_t kHelpText = 30013;
inline constexpr int32_t kIsControlElement = 30016;
inline constexpr int32_t kIsContentElement = 30017;
inline constexpr int32_t kIsPassword = 30019;
inline constexpr int32_t kIsOffscreen = 30022;
inline constexpr int32_t kFrameworkId = 30024;
inline constexpr int32_t kItemStatus = 30026;
inline constexpr int32_t kValueValue = 30045;
inline constexpr int32_t kValueIsReadOnly = 30046;
inline constexpr int32_t kRangeValueValue = 30047;
inline constexpr int32_t kSelectionCanSelectMultiple = 30060;
inline constexpr int32_t kExpandCollapseState = 30070;
inline constexpr int32_t kSelectionItemIsSelected = 30079;
inline constexpr int32_t kToggleState = 30086;
inline constexpr int32_t kAriaProperties = 30102;
// The element's validity (true when the node is not Invalid). Answered and
// raised under IsDataValidForForm: clients refuse the newer identifier.
inline constexpr int32_t kIsDataValidForForm = 30103;
inline constexpr int32_t kLiveSetting = 30135;
inline constexpr int32_t kPositionInSet = 30152;
inline constexpr int32_t kSizeOfSet = 30153;
inline constexpr int32_t kFullDescription = 30159;
inline constexpr int32_t kHeadingLevel = 30173;

inline constexpr int32_t kFocusChangedEvent = 20005;
inline constexpr int32_t kTextSelectionChangedEvent = 20014;
inline constexpr int32_t kTextChangedEvent = 20015;
inline constexpr int32_t kLiveRegionChangedEvent = 20024;

inline constexpr int32_t kWindowControlType = 50032;
inline constexpr int32_t kHeadingLevelNone = 80050;
}  // namespace uia

// The control type identifier of a role (Group for none and unknown roles).
int32_t controlType(AccessibilityRole role);
// HeadingLevel: 80050 plus the level capped at 9 for headings, else 80050.
int32_t headingLevel(const AccessibilityNode& node);
// The word of a sort state: "ascending", "descending", else "none".
std::string_view sortWord(gfx::SortDirection sort);
// ToggleState: 2 indeterminate (Mixed), 1 on (Checked), else 0 off.
int32_t toggleState(const AccessibilityNode& node);
// ExpandCollapseState: 1 expanded, else 0 collapsed.
int32_t expandState(const AccessibilityNode& node);
// Value IsReadOnly: text fields and combo boxes when ReadOnly or Disabled;
// every other role is read-only.
bool valueReadOnly(const AccessibilityNode& node);

// A property's value as UI Automation carries it. A string either views the
// node it was taken from (valid while that node is unchanged) or lives in
// the value itself (the made-up words and the automation id).
class propertyValue {
 public:
  enum class Kind : uint8_t { kNone, kI4, kBool, kR8, kString };

  propertyValue() = default;
  static propertyValue none() { return {}; }
  static propertyValue i4(int32_t v);
  static propertyValue boolean(bool v);
  static propertyValue r8(double v);
  // Views text (no copy).
  static propertyValue string(std::string_view text);
  // Copies text (at most kInline bytes) into the value.
  static propertyValue ownString(std::string_view a, std::string_view b = {});

  propertyValue(const propertyValue& o) { *this = o; }
  propertyValue& operator=(const propertyValue& o);

  Kind kind() const { return kind_; }
  bool has() const { return kind_ != Kind::kNone; }
  int32_t i4() const { return i4_; }
  bool boolean() const { return b_; }
  double r8() const { return r8_; }
  std::string_view text() const { return owned_ ? std::string_view(inline_, len_) : view_; }

  static constexpr size_t kInline = 32;

 private:
  Kind kind_ = Kind::kNone;
  bool b_ = false;
  bool owned_ = false;
  uint8_t len_ = 0;
  int32_t i4_ = 0;
  double r8_ = 0;
  std::string_view view_;
  char inline_[kInline] = {};
};

// The element value of a property (the table of the element providers; also
// what property-change events carry); none for a property without a value.
propertyValue propertyVariant(int32_t property, const AccessibilityNode& node);

// The node as the tree keeps it: a Secure node loses its Value, Selection and
// TextSelection (IsPassword stays), whoever produced it.
void scrubSecure(AccessibilityNode& node);
// Assigns src into dst (kept strings) and scrubs it.
void assignNode(AccessibilityNode& dst, const AccessibilityNode& src);

// One element of the tree. The owner embeds or points to it from its
// provider (handle).
struct accessibilitySlot {
  int64_t Index = -1;  // position in the children; -1 once gone
  int32_t RuntimeID = 0;
  AccessibilityNode Node;
  void* handle = nullptr;  // the owner's provider
  uint64_t mark = 0;       // the core's: the update that took it
};

// A property change to raise: the slot, the property and both nodes.
struct accessibilityPropertyChange {
  accessibilitySlot* slot = nullptr;
  int32_t property = 0;
  AccessibilityNode oldNode;
  AccessibilityNode newNode;
};

// A node event to raise.
struct accessibilityEvent {
  accessibilitySlot* slot = nullptr;
  int32_t event = 0;
};

// A reusable list of records: clear keeps both capacity and the records (and
// their strings), so refilling it assigns into kept storage.
template <class T>
class keptList {
 public:
  T& next() {
    if (n_ == items_.size()) items_.emplace_back();
    return items_[n_++];
  }
  void clear() { n_ = 0; }
  size_t size() const { return n_; }
  std::span<const T> view() const { return {items_.data(), n_}; }
  std::span<T> view() { return {items_.data(), n_}; }

 private:
  std::vector<T> items_;
  size_t n_ = 0;
};

// appendPropertyChanges: one record per row of the property-change table,
// in table order, whose difference bit differs between old and new.
void appendPropertyChanges(keptList<accessibilityPropertyChange>& changes, accessibilitySlot* slot,
                           const AccessibilityNode& old_node, const AccessibilityNode& new_node);
// appendNodeEvents: focus gained, then (Text pattern) text changed and
// selection changed, then the live-region event.
void appendNodeEvents(keptList<accessibilityEvent>& events, accessibilitySlot* slot,
                      const AccessibilityNode& old_node, const AccessibilityNode& new_node);

// The 21 rows of the property-change table: {property, difference bit}.
struct propertyChangeRow {
  int32_t property;
  uint32_t bit;
};
std::span<const propertyChangeRow> propertyChangeTable();

// An open-addressing table from identity bits to slots, kept between
// updates; reset clears it for n entries without giving memory back.
class slotIndex {
 public:
  void reset(size_t n);
  // Enters or replaces the slot of an identity.
  void put(uint64_t key, accessibilitySlot* slot);
  accessibilitySlot* find(uint64_t key) const;
  void clear() { reset(0); }

 private:
  struct entry {
    uint64_t key = 0;  // 0: empty (an identity with scope 0 is never entered)
    accessibilitySlot* slot = nullptr;
  };
  size_t probe(uint64_t key) const;
  std::vector<entry> entries_;
  size_t mask_ = 0;
};

// A screen rectangle in physical pixels.
struct screenRect {
  double left = 0, top = 0, width = 0, height = 0;
  bool contains(double x, double y) const {
    return left <= x && x < left + width && top <= y && y < top + height;
  }
  bool operator==(const screenRect&) const = default;
};

// The screen rectangle of a logical one at `scale` from a client origin.
screenRect screenRectLocked(double origin_x, double origin_y, float scale, float x, float y,
                            float width, float height);
// A selection row cut to the node's rectangle (32-bit edges); false when
// nothing is left.
bool clipSelectionRow(const gfx::Rect& row, const AccessibilityNode& node, gfx::Rect& out);

// What an update collected for raising after the lock is released.
struct accessibilityUpdate {
  std::span<const accessibilityPropertyChange> changes;
  std::span<const accessibilityEvent> events;
  std::span<accessibilitySlot* const> gone;  // each one's Index is -1
  bool changed = false;                      // the structure changed
};

class accessibilityCore {
 public:
  // Makes the slot of a new element at index (the owner numbers it).
  class owner {
   public:
    virtual accessibilitySlot* newSlotLocked(int64_t index) = 0;

   protected:
    ~owner() = default;
  };

  bool engaged() const { return engaged_; }
  // While not engaged: keeps the newest list (scrubbed).
  void setLatest(std::span<const AccessibilityNode> nodes);
  // Makes one slot per node of the newest list, in order, and forgets it;
  // nothing when already engaged. Raises nothing.
  void engageLocked(owner& o);
  // Matches a new list against the current slots (engaged only).
  accessibilityUpdate update(owner& o, std::span<const AccessibilityNode> nodes);
  // Gives up every slot: each one's Index becomes -1; answers them in list
  // order. Forgets the newest list and the identity map.
  std::vector<accessibilitySlot*> closeLocked();

  std::span<accessibilitySlot* const> children() const { return children_; }
  // The slot of an identity in the current list, or null.
  accessibilitySlot* byID(gfx::ID id) const {
    return id.IsZero() ? nullptr : by_id_.find(id.Bits());
  }
  // A copy of the children's nodes in list order.
  void nodesLocked(std::vector<AccessibilityNode>& out) const;
  std::span<const AccessibilityNode> latest() const { return {latest_.data(), latest_count_}; }

 private:
  void assignLatest(std::span<const AccessibilityNode> nodes);

  bool engaged_ = false;
  std::vector<AccessibilityNode> latest_;
  size_t latest_count_ = 0;
  std::vector<accessibilitySlot*> children_, old_children_;
  slotIndex by_id_, old_by_id_;
  std::vector<accessibilitySlot*> anonymous_;
  std::vector<accessibilitySlot*> gone_;
  keptList<accessibilityPropertyChange> changes_;
  keptList<accessibilityEvent> events_;
  AccessibilityNode incoming_;
  uint64_t epoch_ = 0;
};

}  // namespace nodra::platform

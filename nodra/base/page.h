// Page: the driver of one window's user interface. It is made once from a
// PageConfig (NewPage), bound to a window configuration (Init, then Attach),
// and from then on the window's paint handler runs it on every repaint: the
// declare function (PageConfig::View) declares the window's elements into the
// node arena of frame.h through a Ctx, End of the frame lays them out and
// paints them, and the page settles what the pass left. A pass whose own
// layout invalidated what it declared asks for one retry pass, run at once on
// the same canvas after rewinding it.
//
// Passes are counted by `epoch`: 1 after init, raised at the start of every
// pass, retry passes included.
//
// Threading: everything runs on the window's user-interface thread and takes
// no lock, except MarkThemeStale, which any thread may call (the appearance
// watcher does); the next pass reads the flag back.
//
// Lifetimes: a Page is neither copied nor moved, because the handlers Attach
// installs refer to it; it must outlive the window it is attached to. The Ctx
// handed to View, the frame and every view into it are valid until the next
// pass begins.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nodra/app/config.h"
#include "nodra/base/box.h"
#include "nodra/base/drag.h"
#include "nodra/base/frame.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/frame_list.h"
#include "nodra/gfx/hit.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/input.h"
#include "nodra/gfx/interaction.h"
#include "nodra/gfx/theme.h"
#include "nodra/window/appearance.h"
#include "nodra/window/invalidator.h"
#include "nodra/window/textinput.h"
#include "support/function_ref.h"

namespace nodra::base {

class Ctx;

// An application's look overrides for one page, handed to every pass's
// frame. An empty entry falls back to the built-in recipe; an element's own
// recipe (ButtonRecipe, SwitchRecipe) comes before both.
struct Styles {
  std::function<style::ButtonLook(const gfx::Theme&, style::Variant, gfx::State)> Button;
  std::function<style::ButtonLook(const gfx::Theme&, style::Variant, gfx::State)> Badge;
  std::function<style::ButtonLook(const gfx::Theme&, style::Variant, gfx::State)> Toggle;
  std::function<style::ButtonLook(const gfx::Theme&, bool)> Tabs;
  std::function<SelectLook(const gfx::Theme&, gfx::State, bool placeholder)> Select;
  std::function<style::CheckboxLook(const gfx::Theme&, gfx::State)> Checkbox;
  std::function<style::SwitchLook(const gfx::Theme&, gfx::State, float on)> Switch;
  std::function<style::TextEntryLook(const gfx::Theme&, gfx::State)> TextEntry;
};

// The options of a page, copied by NewPage.
struct PageConfig {
  // The declare function, run once per pass; Paint needs it.
  std::function<void(Ctx&)> View;
  // Called once before each retry pass; may be empty.
  std::function<void()> OnRetry;
  // The tree the page names its elements in; default: the window's or the
  // canvas's, else a new one.
  std::shared_ptr<gfx::Tree> Tree;
  // The page's root word in the tree; empty means "page". Words that start
  // with '~' are the page's own.
  std::string Root;
  // A fixed theme; none: the built-in light theme, or the dark one when a
  // window paints the page and Appearance answers dark.
  std::optional<gfx::Theme> Theme;
  // Read by the window opener: follow the system appearance.
  bool FollowSystemTheme = false;
  // The system appearance; empty counts as not dark.
  std::function<window::Appearance()> Appearance;
  // What Paint fills the window with; none: the theme's Background.
  std::optional<gfx::Color> Background;
  // Scrollbar thickness where a scroll area sets none.
  float ScrollbarSize = 0;
  // Show a tooltip for text cut with an ellipsis.
  bool EllipsisTooltips = false;
  // Asks the window for a repaint; may be empty.
  std::shared_ptr<window::Invalidator> Invalidator;
  // Check memoised declarations.
  bool MemoCheck = false;
  // Look overrides; may be empty.
  std::optional<base::Styles> Styles;
  // Labels of the text edit menu; may be empty.
  std::optional<gfx::TextMenuLabels> EditMenu;
  // Draw the text edit menu on the canvas instead of the platform's.
  bool CanvasMenus = false;
};

// A key the declare function gives the next element (an integer or text key).
struct keyKey {
  gfx::Scope Parent;
  std::string Text;
  int64_t number = 0;
  bool isText = false;
  bool operator==(const keyKey&) const = default;
};
// The pending name of the next element.
struct pendingName {
  keyKey key;
  std::string part;
  int64_t index = 0;
  uint8_t kindOf = 0;  // 0 none, 1 a key, 2 a part name
};
// A typed state's name: its scope, name and type, with their hash, made
// once per lookup (stateIn looks the name up in two maps, and a type's hash
// code hashes its name's text each time it is asked).
struct stateName {
  gfx::Scope scope;
  std::string Name;
  std::type_index typ = typeid(void);
  size_t hash = 0;  // of the three: stateNameHash's answer
  bool operator==(const stateName&) const = default;
};
struct stateNameHash {
  size_t operator()(const stateName& n) const noexcept { return n.hash; }
};

// The call counter of one state name in the pass it was last counted in.
struct stateCount {
  uint32_t epoch = 0;
  uint32_t n = 0;
};

// The handle the declare function gets: the page and the frame of the pass.
class Ctx {
 public:
  // The next element takes its identity from an integer key, a text key or
  // a part word instead of its position; a key must be unique among the
  // keyed siblings of one pass. Chains.
  Ctx& KeyInt(int64_t n);
  Ctx& Key(std::string_view text);
  Ctx& Part(std::string_view word);

  // The frame's canvas (null for a pass without one).
  gfx::Canvas* Canvas() const;
  // The pass's theme.
  const gfx::Theme& Theme() const;
  // The pass's bounds.
  gfx::Rect Bounds() const;
  // Queues fn to run after the current event or pointer pass, in call
  // order; dropped outside one (and without a canvas).
  void After(std::function<void()> fn) const;

  Page* page = nullptr;
  Frame* f = nullptr;
  pendingName Next;
  bool nextSet = false;
  // The pending name is an integer key: Next.key.number, whatever
  // Next.kindOf and Next.key.isText say (Name sets them from it; the key's
  // Text is not read and may hold an older text key's).
  bool nextInt = false;
  uint32_t nextAt = 0;  // the frame's node count when the name was set
  // Counts that belong to an earlier pass count as 0, so the map is never
  // emptied (emptying would make a warm pass allocate).
  std::unordered_map<stateName, stateCount, stateNameHash> stateSeq;

 private:
  Ctx& pend();
};

// Inline: most keyed rows are keyed by integers.
inline Ctx& Ctx::KeyInt(int64_t n) {
  Next.key.number = n;
  nextInt = true;
  return pend();
}

inline Ctx& Ctx::pend() {
  nextSet = true;
  if (f != nullptr) [[likely]] {
    nextAt = static_cast<uint32_t>(f->Nodes.size());
    f->nameStaleAfter = nextAt;
  } else {
    nextAt = 0;
  }
  return *this;
}

// What Paint keeps of its last new pass, to replay it on a hover-only
// repaint.
struct keptDeclaration {
  bool ok = false;         // the pass may be replayed
  bool volatile_ = false;  // the declaration read interaction state or the clock
  bool glides = false;     // a gliding list was declared
  gfx::Rect bounds;
  uint32_t theme = 0;
  float scale = 2;
  uint32_t fonts = 0;
  uint64_t inputs = 0;
  gfx::ID pressed, focused;
  gfx::ID focusVisible;
  bool listensClicks = false, listensPointer = false;
  gfx::ID focusRequest;
  uint64_t reused = 0;
};

// Work a page started for a declared element; cancelled after the first
// pass that does not declare it (seen differs from the page epoch) and when
// the page closes. Work on other threads follows Page::EffectToken.
class effectState {
 public:
  virtual ~effectState() = default;
  virtual void cancel() = 0;
  virtual uint32_t seen() const = 0;
};

// A focus binding declared in a pass: settle runs after the pass with the
// canvas and its focused identity.
class focusState {
 public:
  virtual ~focusState() = default;
  virtual uint32_t seen() const = 0;
  virtual void settle(gfx::Canvas& canvas, gfx::ID focused) = 0;
};

// The label of a pressed or focused positional button.
struct armedButton {
  gfx::ID ID;
  std::string Label;   // the label when armed
  bool moved = false;  // another button stands under ID: its presses are refused
  std::string relabel;
  bool relabeling = false;  // settle relabel after the pass
};

// A control registered for its identity in a pass: the handlers the routes
// hand its targeted events to. parts is the scope its inner parts take their
// identities in (zero: none), so that controlOf answers for them too.
struct pageControl {
  gfx::ID ID;
  gfx::Role Role = gfx::Role::kRegion;
  std::function<gfx::EventResult(const gfx::KeyEvent&)> Key;
  std::function<gfx::EventResult(const gfx::ScrollEvent&)> Scroll;
  std::function<std::shared_ptr<window::TextInput>(const window::TextInputContext&)> Text;
  std::function<gfx::EventResult(const gfx::PointerEvent&)> Pointer;
  gfx::TextSelection* TextSelection = nullptr;
  gfx::PointerCursor Cursor = gfx::PointerCursor::kArrow;
  gfx::Scope parts;
};
using Handlers = pageControl;
struct SelectState;
struct MenuItems;
struct ListState;
struct TreeState;
struct TableState;
// A table painted in a pass (table.cpp): what input routing needs of it.
struct tableRoute {
  TableState* state = nullptr;
  gfx::Rect bounds;
  bool Scrolls = false;   // the body overflows vertically
  bool sideways = false;  // it scrolls horizontally
  int32_t root = 0;       // the table's node
  gfx::ID bar, horizontal;
};
// A list declared in a pass: its rows' node indexes are listRows[rows..until).
struct listDecl {
  ListState* state = nullptr;
  int First = 0;
  int32_t rows = 0, until = 0;
  int32_t pinned = -1;
  int pinnedRow = -1;
  int anchor = -1;     // the row at the top edge, -1 none
  float anchorAt = 0;  // the estimated top of anchor (of row 0 when none)
  float spacer = 0;    // the estimated top of First
  float offset = 0, viewport = 0;  // the scroll offset and viewport the rows were chosen for
};
struct contextTarget;
struct comboEntry;
struct menuOpenAt;
// A text field of the pass, as key and text-input routing find it.
struct Field;
struct boundText;
struct pageField {
  gfx::ID ID;
  text::Editor* Editor = nullptr;  // the field's editor
  std::function<bool(const std::string&)> Paste;
  std::shared_ptr<window::TextInput> Input;  // the text-input record, made on first use
  base::Field* field = nullptr;              // a declared text field (its record's input)
  int32_t box = -1;                          // its node
};
// A text field whose edit menu the pass declares (field.cpp).
struct editMenuEntry {
  base::Box box;
  base::Field* field = nullptr;
  bool area = false;   // a multi-line field
  uint16_t layer = 0;  // the widget layer it was declared in
};

class Page;
// Route slots: key and pointer routes answer (result, taken); a route that
// does not own the event's target does not take it.
using KeyRoute = std::function<std::pair<gfx::EventResult, bool>(Page&, const gfx::KeyEvent&)>;
using PointerRoute =
    std::function<std::pair<gfx::EventResult, bool>(Page&, const gfx::PointerEvent&)>;
using WheelRoute = std::function<std::pair<gfx::EventResult, bool>(Page&, const gfx::ScrollEvent&)>;
// The sideways wheel of lists: (scrolled, done).
using WheelXRoute = std::function<std::pair<bool, bool>(Page&, const gfx::ScrollEvent&)>;
// The key handling of a multi-line field: the field's index in Page::fields.
using AreaKeyRoute = std::function<gfx::EventResult(Page&, const gfx::KeyEvent&, size_t field)>;
using TextRoute = std::function<std::shared_ptr<window::TextInput>(Page&, gfx::ID)>;

// A roving control of the pass (a tab strip or a segmented control).
struct rover {
  Frame* f = nullptr;
  int32_t Node = 0;
  bool tabs = false;
};

// The naming record of one frame node.
struct protoNode {
  int32_t parentNode = -1;
  gfx::Scope parentScope;
  gfx::Name Name;
  gfx::Scope scope;
  // The record's 31 positional counters, one per name kind: an index into
  // the page's counter sets of the pass, made when the first child is named
  // (most naming parents never name one); -1 none yet.
  int32_t counts = -1;
  bool named = false;
  // Most naming parents name children of one kind only (a row's buttons):
  // that kind's counter is kept here, and the counter set is made only for
  // a second kind, or once this counter is full (soleKind is then -2).
  // soleKind -1: none yet.
  int8_t soleKind = -1;
  uint16_t soleCount = 0;
};
static_assert(sizeof(protoNode) == 24);

// ---- Identity records ----

// A pool of small numbers: a number given back is handed out again no
// earlier than two passes later, the longest-freed first.
struct freeSlot {
  uint32_t slot = 0;
  uint32_t at = 0;  // the epoch it was freed in
};
struct slotPool {
  uint32_t Next = 0;  // the next number never handed out
  std::vector<freeSlot> free;
  size_t head = 0;        // the first unconsumed entry of free
  bool unsorted = false;  // the unconsumed entries need sorting

  uint32_t take(uint32_t epoch);
  void give(uint32_t slot, uint32_t epoch);
  // Makes room in free for what a pass can give back; once per pass, before
  // the pass takes any.
  void prepare();
};

// One identity scope that has keyed children or guarded buttons.
struct protoScope {
  uint32_t epoch = 0;  // the pass it was last brought up to date
  gfx::Scope keySub;   // the child scope for "~key", made on first keyed use
  slotPool keys;
  // The labels keep their slots from pass to pass, so that a warm pass
  // copies into strings that have their storage.
  gfx::FrameList<std::string> labels;  // guarded buttons of this pass
  std::vector<gfx::ID> ids;
  gfx::FrameList<std::string> prev;  // labels of the pass prevEpoch
  uint32_t prevEpoch = 0;
};

struct keyEntry {
  uint32_t slot = 0;
  uint32_t epoch = 0;  // the pass it was last declared in
};
struct intKey {
  gfx::Scope Parent;
  int64_t number = 0;
  bool operator==(const intKey&) const = default;
};
struct intKeyHash {
  size_t operator()(const intKey& k) const noexcept {
    return std::hash<uint64_t>{}((uint64_t{k.Parent.value} << 40) ^
                                 static_cast<uint64_t>(k.number));
  }
};
// The integer keys of the page's keyed elements: open addressing with linear
// probing in a power-of-two array kept from pass to pass. An entry whose
// parent is scope 0 is empty (scope 0 is no key's parent). Removal shifts
// the rest of the entry's run back, so the array holds no tombstones: it
// grows only when the live keys outgrow it, never by churn.
//
// The array holds numbers of 32 bits (entries of 16 bytes, which a pass of
// many rows reads and writes one after another): a key whose number is
// wider is not held (holds), and the page keeps it with the text keys.
//
// A bit per slot beside the array tells the held slots, so that a sweep
// steps over the empty ones a word at a time: the array keeps room for
// about twice the live keys, most of it empty between passes.
class intKeyTable {
 public:
  // A key as the array holds it.
  struct heldKey {
    gfx::Scope Parent;
    int32_t number = 0;
    // Compared as 64 bits: a wider number matches no entry.
    bool matches(const intKey& k) const { return Parent == k.Parent && number == k.number; }
  };
  struct entry {
    heldKey key;
    keyEntry value;
  };
  // Whether the array may hold k.
  static bool holds(const intKey& k) { return k.number == static_cast<int32_t>(k.number); }

  size_t size() const { return size_; }
  // The entries the array holds before it grows.
  size_t room() const { return room_; }

  // The entry of k (whose parent is not scope 0, and which the array
  // holds); with made set, a new one that the caller fills.
  //
  // Rows are mostly keyed by consecutive numbers under one parent, and
  // indexOf puts neighbouring numbers in neighbouring slots: the slot after
  // the last entry found is tried first, and taken only when it holds k
  // itself, so a guess that misses (a gap, a reversed run, an entry moved
  // by a collision or a removal) costs one comparison and the lookup.
  keyEntry& findOrAdd(const intKey& k, bool& made) {
    if (keyEntry* e = findNext(k)) [[likely]] {
      made = false;
      return *e;
    }
    if (!holds(k)) [[unlikely]]
      tooWide();
    if (slots_.empty()) [[unlikely]]
      grow(1);
    for (;;) {
      for (size_t i = indexOf(k.Parent, k.number);; i = (i + 1) & mask_) {
        entry& e = slots_[i];
        if (e.key.matches(k)) {
          made = false;
          hint_ = (i + 1) & mask_;
          return e.value;
        }
        if (e.key.Parent.IsZero()) {
          if (size_ + 1 > room_) [[unlikely]]
            break;  // grows, then looks again
          made = true;
          return add(i, k);
        }
      }
      grow(size_ + 1);
    }
  }
  // The entry of k when it is in the slot after the last entry found, else
  // null (findOrAdd's first guess, alone).
  [[gnu::always_inline]] keyEntry* findNext(const intKey& k) {
    if (slots_.empty()) [[unlikely]]
      return nullptr;
    entry& e = slots_[hint_];  // hint_ <= mask_ while there are slots
    if (!e.key.matches(k)) return nullptr;
    hint_ = (hint_ + 1) & mask_;
    return &e.value;
  }
  // findNext for a table known to have slots.
  [[gnu::always_inline]] keyEntry* findNextIn(const intKey& k) {
    entry& e = slots_[hint_];
    if (!e.key.matches(k)) return nullptr;
    hint_ = (hint_ + 1) & mask_;
    return &e.value;
  }
  // The entry of k when it is in its home slot, else null: the second
  // guess, for the key after a run of kRun (its group is elsewhere).
  [[gnu::always_inline]] keyEntry* findHome(const intKey& k) {
    if (slots_.empty()) [[unlikely]]
      return nullptr;
    const size_t i = indexOf(k.Parent, k.number);
    entry& e = slots_[i];
    if (!e.key.matches(k)) return nullptr;
    hint_ = (i + 1) & mask_;
    return &e.value;
  }
  // Room for n entries without growing.
  void reserve(size_t n) {
    if (n > room()) grow(n);
  }
  // Removes every entry drop(entry) answers true for, asking once for each.
  //
  // A run (the entries between two empty slots) is walked once: its dropped
  // entries are emptied first, then each entry left moves back to the first
  // empty slot on its way from its home, in the order of the run. Shifting
  // the run back once per removal would look at the rest of the run for
  // each: a grid whose rows all went away (64 numbers a run) cost its
  // square.
  template <class F>
  void eraseIf(F&& drop) {
    if (size_ == 0) return;
    // Walked through the storage's pointer, read once: drop writes to memory
    // the compiler cannot tell apart from the vector, which slots_[i] would
    // then read its pointer from again at every step.
    entry* const s = slots_.data();
    uint64_t* const held = held_.data();
    const size_t slots = slots_.size();
    // From an empty slot on, so that no run crosses the start (the array
    // is never full: it grows at three quarters).
    size_t start = 0;
    for (size_t w = 0;; ++w) {
      if (~held[w] != 0) {
        start = w * 64 + static_cast<size_t>(std::countr_zero(~held[w]));
        break;
      }
    }
    // Positions count on from start past the end of the array (v & mask_
    // is the slot); a run ends at an empty slot, so none reaches start + slots.
    const size_t end = start + slots;
    for (size_t v = start; v < end;) {
      // The next held slot, stepping over a word of empty ones at a time.
      const size_t at = v & mask_;
      const uint64_t bits = held[at / 64] >> (at % 64);
      if (bits == 0) {
        v += 64 - at % 64;
        continue;
      }
      v += static_cast<size_t>(std::countr_zero(bits));
      if (v >= end) break;
      const size_t first = v & mask_;
      size_t length = 0, dropped = 0;
      for (size_t j = first; !s[j].key.Parent.IsZero(); j = (j + 1) & mask_, ++length) {
        if (drop(s[j])) {
          s[j] = entry{};
          release(held, j);
          ++dropped;
        }
      }
      v += length;
      if (dropped == 0) continue;
      size_ -= dropped;
      // An entry's home lies in its run, at or before it: it stays unless an
      // emptied slot lies on its way.
      for (size_t k = 0, j = first; k < length; ++k, j = (j + 1) & mask_) {
        if (s[j].key.Parent.IsZero()) continue;
        size_t to = indexOf(s[j].key.Parent, s[j].key.number);
        while (to != j && !s[to].key.Parent.IsZero()) to = (to + 1) & mask_;
        if (to != j) {
          s[to] = s[j];
          s[j] = entry{};
          held[to / 64] |= uint64_t{1} << (to % 64);
          release(held, j);
        }
      }
    }
  }
  // Whether the bits tell the held slots as the array holds them (tests).
  bool heldAgreesForTest() const {
    if (held_.size() * 64 != slots_.size()) return false;
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (((held_[i / 64] >> (i % 64) & 1) != 0) == slots_[i].key.Parent.IsZero()) return false;
    }
    return true;
  }

 private:
  // Keys that differ in their low kRunBits bits only take neighbouring
  // slots, so that rows keyed by consecutive numbers are looked up in the
  // order of memory, and the guess of the slot after the last misses once a
  // run of kRun; the rest of the key and its parent are hashed, so that keys
  // far apart or in steps of a power of two spread over the whole table.
  size_t indexOf(gfx::Scope parent, int64_t number) const {
    const auto n = static_cast<uint64_t>(number);
    const uint64_t x = (n >> kRunBits) ^ (uint64_t{parent.value} * 0xff51afd7ed558ccdull);
    const uint64_t group = (x * 0x9e3779b97f4a7c15ull) >> shift_;
    return static_cast<size_t>(((group << kRunBits) | (n & (kRun - 1))) & mask_);
  }
  void grow(size_t n) {
    size_t cap = 2 * kRun;  // two groups at least: the hash shifts by less than 64
    while (cap - cap / 4 < n) cap *= 2;
    std::vector<entry> old(cap);
    old.swap(slots_);
    held_.assign(cap / 64, 0);
    mask_ = cap - 1;
    room_ = cap - cap / 4;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(cap)) + kRunBits;
    size_ = 0;
    // The keys are distinct: each goes to the first empty slot from its home.
    for (const entry& e : old) {
      if (e.key.Parent.IsZero()) continue;
      size_t i = indexOf(e.key.Parent, e.key.number);
      while (!slots_[i].key.Parent.IsZero()) i = (i + 1) & mask_;
      slots_[i] = e;
      hold(i);
      ++size_;
    }
    hint_ &= mask_;
  }

  [[noreturn, gnu::cold, gnu::noinline]] static void tooWide();

  void hold(size_t i) { held_[i / 64] |= uint64_t{1} << (i % 64); }
  // Out of line: a pass mostly finds its keys, and the lookup's loop stays
  // as small without the bookkeeping of a new entry.
  [[gnu::noinline]] keyEntry& add(size_t i, const intKey& k) {
    entry& e = slots_[i];
    e.key = {k.Parent, static_cast<int32_t>(k.number)};
    hold(i);
    ++size_;
    hint_ = (i + 1) & mask_;
    return e.value;
  }
  static void release(uint64_t* held, size_t i) { held[i / 64] &= ~(uint64_t{1} << (i % 64)); }

  static constexpr unsigned kRunBits = 6;
  static constexpr size_t kRun = size_t{1} << kRunBits;  // the keys of one group

  std::vector<entry> slots_;  // empty, or at least 2 * kRun entries
  std::vector<uint64_t> held_;  // per slot, in words of 64: the slot holds an entry
  size_t mask_ = 0;
  size_t room_ = 0;  // the entries held before the array grows
  size_t hint_ = 0;  // the slot after the last entry found or added
  unsigned shift_ = 63;
  size_t size_ = 0;
};
static_assert(sizeof(intKeyTable::entry) == 16);
struct keyKeyHash {
  size_t operator()(const keyKey& k) const noexcept {
    return std::hash<std::string_view>{}(k.Text) ^
           (size_t{k.Parent.value} * 0x9e3779b97f4a7c15ull) ^ static_cast<size_t>(k.number) ^
           (k.isText ? 1 : 0);
  }
};
// A bound pointer, keyed by its address: a state freed and another made at
// the same address take over its identity.
struct boundKey {
  const void* Value = nullptr;
  uint8_t Kind = 0;
  uint32_t n = 0;  // the same pointer bound again in one pass
  bool operator==(const boundKey&) const = default;
};
struct boundKeyHash {
  size_t operator()(const boundKey& k) const noexcept {
    return std::hash<const void*>{}(k.Value) ^ (size_t{k.Kind} << 56) ^ (size_t{k.n} << 40);
  }
};
struct protoBound {
  gfx::ID ID;
  uint32_t born = 0;   // the pass first used
  uint32_t epoch = 0;  // the pass last used
  bool positional = false;
};
struct nameUse {
  uint32_t seen = 0;  // the last pass the identity was claimed
  uint32_t born = 0;  // the pass first claimed
};
// What Name gives: the naming parent, the scope (0: the naming parent's) and
// the name, and whether a key or part word gave it.
struct nameResult {
  int32_t node = 0;
  gfx::Scope scope;
  gfx::Name name;
  bool keyed = false;
};

// Typed state kept per identity.
struct protoStateKey {
  stateName name;
  uint32_t n = 0;  // call order within the pass
  bool operator==(const protoStateKey&) const = default;
};
struct protoStateKeyHash {
  size_t operator()(const protoStateKey& k) const noexcept {
    return stateNameHash{}(k.name) ^ (size_t{k.n} * 0x9e3779b97f4a7c15ull);
  }
};
struct stateHolder {
  virtual ~stateHolder() = default;
};
template <class T>
struct typedState final : stateHolder {
  T value{};
};
struct protoState {
  std::unique_ptr<stateHolder> Value;
  uint32_t epoch = 0;  // the pass last used
};

// A memoised part's record. The declaration that records and replays parts
// is not part of this package; the hooks that report what a part claimed
// fill these lists while the entry is recording.
struct memoEntry {
  uint32_t themeEpoch = 0;
  float Opacity = 1;
  float scale = 0;
  uint32_t fonts = 0;
  uint32_t epoch = 0;  // the pass it was last declared in
  gfx::Rect Rect, bounds;
  gfx::Span Span;
  bool painted = false, held = false, stale = false, listens = false;
  std::vector<boundKey> Bound;
  std::vector<gfx::ID> names;
  std::vector<keyKey> keys;
  std::vector<intKey> intKeys;
  std::vector<protoStateKey> States;
  std::vector<memoEntry*> memos;

  void reset();
};
struct memoBox {
  memoEntry* entry = nullptr;
  gfx::Mark before;
  bool copy = false;  // its paint was copied from the previous paint
  uint32_t check = 0;
};
// A consistency check of a memo's paint in this pass: its span on the
// canvas and where it was painted.
struct memoCheckOf {
  gfx::Span Span;
  gfx::Rect at;
};
// A focus-group stop, kept while a pass declares it.
struct groupStop {
  gfx::ID ID;
  uint32_t epoch = 0;  // the pass that last declared it
};

class Page {
 public:
  explicit Page(PageConfig config);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // init with the window's tree as hint; nothing once initialised.
  void Init(std::shared_ptr<gfx::Tree> tree);
  // Takes over the window configuration: its tree slot becomes the page's
  // tree, Paint the page's, and the text-input, wheel, key, shortcut, pointer
  // and file-drop handlers the page's, the old ones kept as fallbacks.
  void Attach(app::Config& config);
  void SetInvalidator(std::shared_ptr<window::Invalidator> invalidator);
  // The application object; held weakly.
  void SetApplication(std::weak_ptr<void> application);
  const PageConfig& GetConfig() const { return config_; }
  // The system appearance changed; any thread.
  void MarkThemeStale();

  // The window's paint handler; size in logical pixels.
  void Paint(gfx::Canvas& canvas, gfx::Size size);
  // One pass of view onto canvas within bounds, with at most one retry pass.
  void Draw(gfx::Canvas& canvas, const std::function<void(Ctx&)>& view, gfx::Rect bounds);
  // Cancels the page's effects; the page is not used again.
  void Close();

  // The window handlers Attach installs. Each tries the page's own
  // machinery (drags, hover tracking), then the installed routes, then the
  // control registered for the target, and hands what none takes to the
  // window's previous handler. Every event but a pointer move that nothing
  // handles counts as input, which keeps the next repaint from replaying.
  std::shared_ptr<window::TextInput> TextInput(const window::TextInputContext& context);
  gfx::EventResult Wheel(const gfx::ScrollEvent& event);
  gfx::EventResult onKey(const gfx::KeyEvent& event);
  gfx::EventResult onShortcut(const gfx::KeyEvent& event);
  gfx::EventResult onPointer(const gfx::PointerEvent& event);
  gfx::EventResult onFileDrop(const gfx::FileDropEvent& event);

  // The key route, in its fixed order; callable by a control that forwards
  // keys.
  std::pair<gfx::EventResult, bool> RouteKey(const gfx::KeyEvent& event);
  gfx::EventResult RouteWheel(const gfx::ScrollEvent& event);
  std::pair<gfx::EventResult, bool> RoveKey(const gfx::KeyEvent& event);
  // The splitter key route: the pass's splitters in declaration order, the
  // first that handles the key (splitter.cpp).
  std::pair<gfx::EventResult, bool> splitKey(const gfx::KeyEvent& event);
  // Pointer queries for painters.
  bool PointerDown() const { return pointerDown; }
  // The pointer is inside the window and inside r (right and bottom
  // exclusive).
  bool PointerOver(gfx::Rect r) const { return pointerIn && insideRect(r, pointer.X, pointer.Y); }
  gfx::ID HoverArea() const { return hoverArea; }
  uint64_t Inputs() const { return inputs; }
  const keptDeclaration& Kept() const { return kept; }

  // Route slots: empty until a control installs one; never removed.
  KeyRoute keyRoute, listRoute, typeRoute, menuRoute, splitRoute, selectRoute, roveRoute,
      fieldKeyRoute, shortcutRoute, groupRoute, sliderRoute, comboRoute, treeRoute, tableKeyRoute;
  PointerRoute pointerRoute, pointerShortcutRoute;
  WheelRoute wheelRoute;
  WheelXRoute wheelXRoute;
  AreaKeyRoute areaKey;
  TextRoute textRoute;

  // Per-pass registries, emptied at the start of every pass.
  std::vector<pageControl> controls;  // by identity, the first wins
  std::vector<pageField> fields;      // text fields in declaration order
  // The fields of bound strings, by identity (field.cpp).
  std::unordered_map<gfx::ID, std::unique_ptr<boundText>> texts;
  // Swept fields whose text-input record the window still holds: it settles
  // their (wiped) editor when it lets the record go, so they wait for that.
  std::vector<std::unique_ptr<boundText>> retiredTexts;
  std::vector<editMenuEntry> editMenus;  // this pass's text fields with an edit menu
  // The fields whose edit menu was shown after the last pass (or that
  // Shift+F10 opened since): declared in full while they show, beside the
  // focused field and the target of this pass's pointer event.
  std::vector<gfx::ID> shownEditMenus, nextShownEditMenus;
  // The edit menu's labels with their defaults, and the page's labels they
  // were made from (editMenuLabels).
  gfx::TextMenuLabels editLabels;
  std::optional<gfx::TextMenuLabels> editLabelsFrom;
  bool editLabelsMade = false;
  gfx::ID editFocus;                     // the field whose edit command ran; focused next pass
  bool refusedSecret = false;  // a secret field was refused to an unsecured context (logged once)
  std::vector<rover> rovers;
  // Shortcut controls, sliders and focus groups (node indexes and their
  // identities) of the pass: no declaration of this system makes one, so they
  // stay empty; the routes and sweeps that read them are in place.
  std::vector<gfx::ID> shortcuts;
  std::vector<gfx::ID> sliders;
  std::vector<int32_t> groups;
  std::vector<gfx::ID> groupIDs;
  // Focus-group stops, kept across passes and swept after each.
  std::vector<groupStop> groupStops;
  std::vector<SelectState*> selects;            // selects of this pass (select.cpp)
  std::vector<std::string_view> selectLabels;  // their option labels, in the frame's arena
  std::vector<DragState*> drags;
  std::vector<FileDropState*> fileDrops;
  // The drag in progress; null when none.
  DragState* drag = nullptr;
  // The handlers registered for id: an exact identity first, else the
  // control whose parts scope holds it; null for the zero identity.
  const pageControl* controlOf(gfx::ID id) const;

  // ---- Menus and overlays (menu.cpp, popup.cpp) ----
  std::vector<MenuItems*> menus;        // open in this pass, in declaration order
  std::vector<contextTarget> contexts;  // context menus of this pass
  std::vector<comboEntry> combos;       // combo boxes of this pass
  // Declares a menu open in this pass: a popup placed against the anchor
  // node (-1: none), the open-at request or the menu's point.
  void DeclareMenu(Ctx& ctx, MenuItems& menu, gfx::Scope scope, bool* open, int32_t anchor,
                   const menuOpenAt* at, support::FunctionRef<void(MenuItems&)> declare);
  std::pair<gfx::EventResult, bool> MenuKey(const gfx::KeyEvent& event);
  std::pair<gfx::EventResult, bool> MenuWheel(const gfx::ScrollEvent& event);
  std::pair<gfx::EventResult, bool> OverlayWheel(const gfx::ScrollEvent& event);
  std::pair<gfx::EventResult, bool> ComboWheel(const gfx::ScrollEvent& event);
  // Installs the key, menu and wheel routes of menus once.
  void installMenuRoutes();
  // An overlay was declared in this pass.
  void MarkOverlay() { overlay = true; }
  bool Overlay() const { return overlay; }
  gfx::Name MenuName() const { return menuName; }

  // ---- Lists (list.cpp) ----
  std::vector<ListState*> listStates;  // declared in this pass, in order
  std::vector<listDecl> lists;         // emptied by measureLists
  std::vector<int32_t> listRows;       // row node indexes of lists
  std::vector<TreeState*> trees;       // declared in this pass
  // The virtualising core: declares the rows of state near the viewport
  // through declare(row, box) and returns the scroll area's box.
  base::Box ListArea(Ctx& ctx, ListState* state, int n, bool rowBoxes,
                     support::FunctionRef<void(int, base::Box)> declare);
  std::pair<gfx::EventResult, bool> ListKey(const gfx::KeyEvent& event);
  std::pair<gfx::EventResult, bool> TypeKey(const gfx::KeyEvent& event);
  std::pair<gfx::EventResult, bool> ListType(const gfx::KeyEvent& event);
  std::pair<gfx::EventResult, bool> TreeType(const gfx::KeyEvent& event);
  std::pair<bool, bool> ListWheelX(const gfx::ScrollEvent& event);
  // The pointer left the window: the row drags of the last pass's lists end.
  void resetListDrags();

  // ---- Tables (table.cpp) ----
  std::vector<tableRoute> tables;  // painted in this pass, in order
  std::pair<gfx::EventResult, bool> tableKey(const gfx::KeyEvent& event);
  std::pair<gfx::EventResult, bool> tableType(const gfx::KeyEvent& event);
  std::pair<gfx::EventResult, bool> tableWheel(const gfx::ScrollEvent& event, int32_t panel,
                                               bool scrolled);

  // ---- Effects and focus bindings ----
  std::vector<std::shared_ptr<effectState>> effects;
  // Effect work on other threads watches this token.
  std::stop_token EffectToken() const { return effectContext.get_token(); }
  std::vector<focusState*> focusPaint;  // declared in this pass
  std::unordered_map<const void*, std::shared_ptr<focusState>> focusFields;

  // ---- Memo hooks ----
  std::unordered_map<gfx::ID, std::unique_ptr<memoEntry>> memos;
  std::vector<memoEntry*> recording;  // innermost last
  std::vector<memoBox> memoBoxes;
  std::vector<memoCheckOf> memoChecks;
  // Stops the program when a part that keeps its state by being declared
  // ("Scroll", "List", ...) is declared inside a recording memo.
  void ForbidInMemo(std::string_view element) const;

  // ---- Guarded buttons ----
  std::array<armedButton, 2> held;

  // Read by tests and by the later steps of a pass.
  uint32_t Epoch() const { return epoch; }
  uint32_t ThemeEpoch() const { return themeEpoch; }
  const gfx::Theme& Theme() const { return Palette; }
  const std::shared_ptr<gfx::Tree>& IdentityTree() const { return tree; }
  gfx::Scope RootScope() const { return root; }
  const gfx::HoverHint& HoveredText() const { return hoverText; }
  // Asks for a retry pass (the layout invalidated what the pass declared).
  void RequestRetry() { retry = true; }
  const base::View& Holder() const { return View; }

  // ---- Responsive containers ----
  //
  // A question asked while declaring (is this container at least minimum
  // wide?) is answered from the width the container had after the previous
  // pass's layout; settleContainers checks the answers against this pass's.
  struct containerWidth {
    int32_t node = 0;
    gfx::ID id;
    float width = 0;
  };
  struct containerAnswer {
    int32_t node = 0;
    float minimum = 0;
    bool yes = false;
  };
  std::vector<containerWidth> containers;       // registered in this pass
  std::vector<containerWidth> containerWidths;  // solved in the previous pass
  std::vector<containerAnswer> answers;         // given in this pass
  // Refills containerWidths; true when an answer of this pass was wrong.
  bool settleContainers();

  // ---- Identities ----
  //
  // Positional names count per name kind under the nearest naming parent;
  // a pending key or part word names the next element instead. A bound
  // pointer (boundID) keeps the identity first given to it: it is keyed by
  // its address, so a state freed and another made at the same address
  // take over its identity.

  nameResult Name(uint8_t kind);
  // Name's common cases, inline for the declarers: no pending name under a
  // parent that names its children itself and has counted a child already,
  // or an integer key under the parent Name named the last one under
  // (keyRun) whose entry is in the slot after the last key's or in its
  // home slot and is not yet declared in this pass. False, having changed
  // no name, when none of that is so: then Name gives the name (and stops
  // the program on a duplicate), and writes the records that wait
  // (deferTo) when the parent is one of their rows.
  bool nameFast(uint8_t kind, nameResult& out);
  gfx::ID ID(int32_t node, gfx::Scope scope, gfx::Name name);
  gfx::ID ControlID(uint8_t kind);
  // Gives a container its own name and makes it a naming parent.
  base::Box container(Frame& f, int32_t node, uint32_t gen);
  // Row's common case in one step (keyed columns are rarer; Column keeps
  // its one inline path): a container keyed by an
  // integer under the parent of the last keyed child (keyRun), whose entry
  // nameFast's guesses find, with room for its node and naming record. Its
  // node, link and record are made as Add and container make them. An
  // empty Box, having changed nothing, when anything is otherwise.
  base::Box keyedContainer(Frame& f, Direction dir);
  void SetNode(int32_t node, int32_t parentNode, gfx::Scope parentScope, gfx::Name name);
  // Makes a node a naming parent with a fixed scope.
  void SetScope(int32_t node, gfx::Scope scope);
  gfx::ID boundID(uint8_t kind, const void* pointer);
  // boundID's common case, inline for the declarers: no pending name (so a
  // positional one, which nameFast counts), and the hint of this call's
  // place in the last pass holding the same pointer's first binding, which
  // this pass has not bound and no other element claimed, with no memo
  // recording. False, having changed nothing, when anything is otherwise.
  bool boundFast(uint8_t kind, const void* pointer, gfx::ID& id);
  // The scope of a control's parts: the child scope of its bound identity.
  gfx::Scope BoundScope(uint8_t kind, const void* pointer);
  // The scope naming record `record` opens, made on first use.
  gfx::Scope resolve(int32_t record);
  // The typed state of (scope, name, T) for this call order in the pass:
  // the same object pass after pass while asked for at least every third
  // pass, else a new zero T. The object stays where it is until forgotten.
  template <class T>
  T* stateIn(gfx::Scope scope, std::string_view name);
  // stateIn's lookups, for the call-th call of the pass.
  template <class T>
  [[gnu::noinline]] T* stateLookup(gfx::Scope scope, std::string_view name, uint32_t call);

  // Steps of the declarers that later machinery fills in.
  void Guard(base::Box box, gfx::ID id, std::string_view label);
  void addSplitter(SplitterState* state);
  bool recordingMemo() const { return !recording.empty(); }

 private:
  friend class Frame;
  friend struct pageTestPeer;  // tests read the sizes of the identity maps

  // The scope record, made on first use; scopeRecord also brings it up to
  // date with this pass.
  protoScope& scopeAt(gfx::Scope s);
  protoScope& scopeRecord(gfx::Scope s);
  bool keepsPlace(gfx::ID bound, const nameResult& candidate);
  // The naming record of node `at`: mostly the next one (inline), else
  // after unnamed records up to it, or over the one there.
  void placeRecord(size_t at, const protoNode& record) {
    if (Nodes.size() == at && deferTo <= at) [[likely]] {
      Nodes.Next() = record;
    } else {
      placeRecordSlow(at, record);
    }
  }
  [[gnu::noinline]] void placeRecordSlow(size_t at, const protoNode& record);
  // Writes the records of the keyed rows that wait (deferTo); every step
  // that reads or writes a record at or past Nodes.size() below deferTo
  // calls it first.
  [[gnu::noinline]] void writeDeferred();
  // keyedContainer past the unnamed records up to the frame's node count,
  // which it writes first (as placeRecordSlow would); an empty Box when
  // the records stand past the count.
  [[gnu::noinline]] base::Box keyedAfterUnnamed(Frame& f, Direction dir);
  // keyedContainer with the key's entry in its home slot (the key after a
  // run of the table's groups, whose group is elsewhere), out of line.
  [[gnu::noinline]] base::Box keyedAtHome(Frame& f, Direction dir);
  // keyedContainer's steps once the entry is found: the node, its link and
  // its record.
  // With mayWait false (the records written up to the row) the record is
  // written whatever the row's sibling before.
  template <bool mayWait = true>
  base::Box keyedMake(Frame& f, Direction dir, keyEntry& entry);
  // Name's rarer steps: the entry of a pending text key (or of an integer
  // key intKeys does not hold) in scope record s, the memos told of a key,
  // a positional name under naming parent p.
  [[gnu::noinline]] keyEntry& textKeyEntry(protoScope& s);
  [[gnu::noinline]] void recordKey(const keyKey& key);
  nameResult positionalName(int32_t p, uint8_t kind);
  // Reports a binding to the memo entries being recorded.
  void claimBound(const boundKey& key, gfx::ID id);

  void init(const std::shared_ptr<gfx::Tree>& hint);
  const gfx::Theme& currentTheme();
  void paintOnce(gfx::Canvas& canvas, const std::function<void(Ctx&)>& view, gfx::Rect bounds);

  // Steps of a pass that the page's later machinery fills in; in the order
  // the pass runs them.
  void clearRegistries();
  void releaseHeld(gfx::Canvas& canvas);
  void declareEditMenus();
  const gfx::TextMenuLabels& editMenuLabels();
  // The menu's state, or null when the field has no menu this pass.
  MenuItems* declareEditMenu(base::Box box, base::Field& field, bool area, uint16_t layer,
                             const gfx::TextMenuLabels& labels);
  bool glidingLists();
  void cancelUndeclaredDrag();
  void measureLists();
  void sweep();
  void spareIntKeys();
  void sweepTexts();
  void sweepMemos();
  void sweepGroups();
  void settleHeld();
  void settleFocus();
  void settleEffects();
  void cancelEffects();
  bool hasMemos() const;
  bool reusable(gfx::Canvas& canvas, gfx::Rect bounds);
  bool paintKept(gfx::Canvas& canvas, gfx::Rect bounds);
  void keep(gfx::Canvas& canvas, gfx::Rect bounds);
  gfx::ID hoverPlaceAt(float x, float y);
  std::vector<int32_t> scrollAreas;  // node indexes, found in pass areasAt
  uint32_t areasAt = 0;
  std::pair<gfx::EventResult, bool> dropPointer(const gfx::PointerEvent& event);

  PageConfig config_;
  bool checkMemos = false;
  std::shared_ptr<gfx::Tree> tree;
  gfx::Scope root;
  base::View View;
  Ctx ctx;
  gfx::Theme Palette;
  bool themeSet = false;
  uint32_t themeEpoch = 0;
  bool themed = false;
  bool window = false;
  std::atomic<bool> stale{false};
  uint32_t epoch = 0;
  std::shared_ptr<window::Invalidator> invalidator;
  std::weak_ptr<void> application;
  std::vector<std::unique_ptr<protoScope>> scopes;  // by scope number
  gfx::FrameList<protoNode> Nodes;                  // naming records by node index
  // The scope step each record index resolved last, kept from pass to pass:
  // a record at the same index that takes the same step from the same scope
  // (the same row, pass after pass) has that step's scope without asking the
  // tree, whose answer for a step never changes. Indexes from kStepMemo on
  // ask the tree each time.
  struct stepMemo {
    gfx::Scope from;
    gfx::Name name;
    gfx::Scope scope;
  };
  static constexpr size_t kStepMemo = size_t{1} << 16;
  std::vector<stepMemo> steps;
  std::vector<std::array<uint32_t, 31>> counters;   // the records' counters, this pass
  // Text keys, and integer keys wider than intKeys holds.
  std::unordered_map<keyKey, keyEntry, keyKeyHash> keys;
  intKeyTable intKeys;
  uint32_t intDeclared = 0;  // the intKeys entries this pass declared
  // The most new keys a pass may declare beside the live ones without the
  // table growing (see spareIntKeys).
  static constexpr size_t kKeptKeyNodes = 4096;
  // The scope record keyed children were last named in, and the pass: rows
  // under one parent look it up once.
  gfx::Scope keyScope;
  protoScope* keyRecord = nullptr;
  uint32_t keyRecordEpoch = 0;
  // The frame node whose integer-keyed children Name last named while it
  // was the frame's parent and no memo was recording, with its scope and
  // key scope: nameFast names the next keyed child of the same parent with
  // one comparison in place of the walk and the record checks. Set by Name
  // in this pass only (the pass start clears it), and cleared when a
  // naming record is written over (placeRecordSlow): a record's named bit
  // and scope, once set, hold for the pass otherwise.
  struct keyedRun {
    int32_t parent = INT32_MIN;  // none (-1 is a popup's parent)
    gfx::Scope scope, sub;
    // The frame's nodes, the naming records and deferSlots have slots
    // below room (their slots only grow in a pass), and lasts covers
    // parent.
    size_t room = 0;
  };
  keyedRun keyRun;
  // Keyed rows whose naming records are not written: keyedContainer's rows
  // after a sibling with no children (most rows of a list name nothing
  // under them, and their records would be a write a row that nothing
  // reads). The rows from Nodes.size() up to deferTo are such rows, all
  // under the frame node deferParent with the parent scope deferSub; their
  // slots are in deferSlots, by node index. deferTo is at most
  // Nodes.size() when none waits. writeDeferred writes them as
  // keyedContainer would have.
  size_t deferTo = 0;
  int32_t deferParent = 0;
  gfx::Scope deferSub;
  std::vector<uint32_t> deferSlots;  // as many as the records have slots, from Name's keyRun
  std::unordered_map<boundKey, protoBound, boundKeyHash> Bound;
  std::unordered_map<gfx::ID, nameUse> names;
  // The Bound entries and the names this pass claimed (set their epoch or
  // seen to the pass's, each once): when every entry of a map was, the
  // sweep has nothing to erase from it and does not walk it.
  uint32_t boundClaimed = 0, namesClaimed = 0;
  // What boundID's calls found, by their order in the pass: the next pass's
  // call in the same place, for the same pointer, takes the binding without
  // looking it up. The entries stay where they are while the maps grow;
  // the hints are dropped whenever the sweep erases from either map.
  struct boundHint {
    boundKey key;
    protoBound* bound = nullptr;
    nameUse* use = nullptr;  // the use of id
    gfx::ID id;
  };
  std::vector<boundHint> boundHints;
  static constexpr uint32_t kBoundAhead = 4;  // how many calls ahead boundFast fetches
  uint32_t boundCall = 0;  // boundID's calls in the pass boundCallEpoch
  uint32_t boundCallEpoch = 0;
  slotPool fresh;
  std::unordered_map<protoStateKey, protoState, protoStateKeyHash> States;
  protoStateKey stateKey_;  // lookup scratch: its name's storage is reused
  // What stateIn's calls found, by their order in the pass, as boundHints
  // for boundID: the next pass's call in the same place, for the same
  // scope, name and type and the first of that name in the pass, takes the
  // state without its two lookups. The entries stay where they are while the
  // maps grow; the hints are dropped whenever the sweep erases from either.
  struct stateHint {
    gfx::Scope scope;
    const void* type = nullptr;  // stateTag<T>
    std::string_view name;       // the States key's own text
    protoState* state = nullptr;
    stateCount* count = nullptr;
  };
  std::vector<stateHint> stateHints;
  uint32_t stateCall = 0;  // stateIn's calls in the pass stateCallEpoch
  uint32_t stateCallEpoch = 0;
  std::vector<SplitterState*> splitters;
  std::stop_source effectContext;
  bool effectCancel = true;  // the context is not yet cancelled
  std::array<gfx::Name, 31> kindName{};
  gfx::Name keyName;
  gfx::Name menuName;
  gfx::Scope freshAt;
  gfx::Point pointer;
  bool pointerIn = false;
  gfx::ID hoverArea;
  gfx::HoverHint hoverText;
  bool pointerDown = false;
  keptDeclaration kept;
  uint64_t inputs = 0;
  bool retry = false;
  bool overlay = false;
  window::TextInputProvider baseText;
  std::function<gfx::EventResult(const gfx::ScrollEvent&)> baseScroll;
  std::function<gfx::EventResult(const gfx::KeyEvent&)> baseKey;
  std::function<gfx::EventResult(const gfx::PointerEvent&)> basePointer;
  std::function<gfx::EventResult(const gfx::KeyEvent&)> baseShortcut;
  std::function<gfx::EventResult(const gfx::FileDropEvent&)> baseFileDrop;
};

[[gnu::always_inline]] inline bool Page::nameFast(uint8_t kind, nameResult& out) {
  if (kind >= 31) return false;  // Name stops the program
  const int32_t p = ctx.f->Parent;
  if (ctx.nextSet) {
    // An integer key under the parent of the last keyed child: its entry is
    // mostly in the slot after the last key's, else in its home slot (the
    // first key of another group).
    if (!ctx.nextInt || p != keyRun.parent || !recording.empty()) return false;
    const intKey k{keyRun.scope, ctx.Next.key.number};
    keyEntry* entry = intKeys.findNext(k);
    if (entry == nullptr) [[unlikely]] {
      entry = intKeys.findHome(k);
      if (entry == nullptr) return false;
    }
    if (entry->epoch == epoch) return false;  // a duplicate: Name stops the program
    ctx.nextSet = false;
    ctx.f->nameStaleAfter = UINT32_MAX;
    ctx.Next.key.Parent = k.Parent;
    ++intDeclared;
    entry->epoch = epoch;
    const uint32_t slot = entry->slot;
    out = {p, keyRun.sub, gfx::Name{slot > 0x7fffffffu ? 0u : slot}, true};
    return true;
  }
  if (p < 0 || static_cast<size_t>(p) >= Nodes.size()) return false;
  protoNode& parent = Nodes[static_cast<size_t>(p)];
  if (!parent.named) return false;
  uint64_t c;
  if (parent.soleKind == static_cast<int8_t>(kind) && parent.soleCount != UINT16_MAX) {
    c = parent.soleCount++;
  } else if (parent.soleKind == -1 && parent.counts < 0) {
    // The first child it names, as positionalName counts it.
    parent.soleKind = static_cast<int8_t>(kind);
    parent.soleCount = 1;
    c = 0;
  } else if (parent.counts >= 0 && parent.soleKind != static_cast<int8_t>(kind)) {
    c = counters[static_cast<size_t>(parent.counts)][kind]++;
  } else {
    return false;
  }
  const uint64_t value = (uint64_t{kind} << 24) | c;
  out = {p, {}, gfx::Name{value > 0x7fffffffu ? 0u : static_cast<uint32_t>(value)}, false};
  return true;
}

[[gnu::always_inline]] inline Box Page::container(Frame& f, int32_t node, uint32_t gen) {
  nameResult n;
  if (!nameFast(0, n)) n = Name(0);
  ++f.plainNodes;  // a container with no flags yet: nothing for End's walk
  if (Nodes.size() == static_cast<size_t>(node)) [[likely]] {
    // The next record, written field by field in place (a record built
    // first is built on the stack and copied).
    protoNode& r = Nodes.Next();
    r.parentNode = n.node;
    r.parentScope = n.scope;
    r.Name = n.name;
    r.scope = {};
    r.counts = -1;
    r.named = true;
    r.soleKind = -1;
    r.soleCount = 0;
  } else {
    placeRecordSlow(static_cast<size_t>(node), {.parentNode = n.node,
                                                .parentScope = n.scope,
                                                .Name = n.name,
                                                .scope = {},
                                                .counts = -1,
                                                .named = true});
  }
  return Box(&f, node, gen);
}

[[gnu::always_inline]] inline Box Page::keyedContainer(Frame& f, Direction dir) {
  const int32_t p = f.Parent;
  const size_t n = f.Nodes.size();
  // A name pended at this node count is pending still: whatever takes or
  // drops it sets nameStaleAfter past every count. keyRun holds only before
  // the frame's End (End drops it, and Name makes none after End).
  if (!ctx.nextInt || f.nameStaleAfter != n || p != keyRun.parent || !recording.empty()) {
    return {};
  }
  // Room for the node and its record, which is the next one or comes after
  // the unnamed records of nodes that name nothing (a row's texts), made
  // first out of line.
  if (n >= keyRun.room) [[unlikely]]
    return {};
  // After rows of this parent whose records wait (deferTo), nothing having
  // been added since, the records stand where those rows start.
  if (Nodes.size() != n && (deferTo != n || deferParent != p)) [[unlikely]]
    return keyedAfterUnnamed(f, dir);
  // While keyRun holds, the table has the entry Name found: mostly in the
  // slot after the last key's, else (out of line) in its home slot.
  keyEntry* entry = intKeys.findNextIn({keyRun.scope, ctx.Next.key.number});
  if (entry == nullptr) [[unlikely]]
    return keyedAtHome(f, dir);
  if (entry->epoch == epoch) return {};  // a duplicate: Name stops the program
  return keyedMake(f, dir, *entry);
}

template <bool mayWait>
[[gnu::always_inline]] inline Box Page::keyedMake(Frame& f, Direction dir, keyEntry& entry) {
  const int32_t p = f.Parent;
  const size_t n = f.Nodes.size();
  const auto i = static_cast<int32_t>(n);
  f.Nodes.RegainChecked(n + 1);
  Node& node = f.Nodes[n];
  node = kTemplateNode;
  node.Kind = Kind::kContainer;
  node.Dir = dir;
  node.Parent = p;
  Node& parent = f.Nodes[static_cast<size_t>(p)];
  int32_t& last = f.lasts[static_cast<size_t>(p)];
  // The sibling before stands just before this row: it has no children,
  // and this row most likely will have none either.
  bool childless = false;
  if (parent.First == -1) [[unlikely]] {
    parent.First = i;
  } else {
    childless = last == i - 1;
    f.Nodes[static_cast<size_t>(last)].Next = i;
  }
  last = i;
  ctx.nextSet = false;
  f.nameStaleAfter = UINT32_MAX;
  ++intDeclared;
  entry.epoch = epoch;
  const uint32_t slot = entry.slot;
  // Its record is left unwritten (see deferTo) after rows whose records
  // wait (keyedContainer found them under this parent, nothing added
  // since), or when it starts a run of rows with no children, which most
  // likely nothing names under: those write only their slots.
  if (mayWait && (deferTo == n || childless)) [[likely]] {
    if (deferTo != n) {
      deferParent = p;
      deferSub = keyRun.sub;
    }
    deferSlots[n] = slot;
    deferTo = n + 1;
    ++f.plainNodes;  // a row with no flags yet: nothing for End's walk
    return Box(&f, i, f.gen);
  }
  Nodes.RegainChecked(n + 1);
  protoNode& r = Nodes[n];
  r.parentNode = p;
  r.parentScope = keyRun.sub;
  r.Name = gfx::Name{slot > 0x7fffffffu ? 0u : slot};
  r.scope = {};
  r.counts = -1;
  r.named = true;
  r.soleKind = -1;
  r.soleCount = 0;
  return Box(&f, i, f.gen);
}

[[gnu::always_inline]] inline bool Page::boundFast(uint8_t kind, const void* pointer, gfx::ID& id) {
  if (ctx.nextSet || boundCallEpoch != epoch || !recording.empty()) return false;
  const uint32_t call = boundCall;
  // Compared in bytes, where the list's size takes no division.
  if (size_t{call} * sizeof(boundHint) >= boundHints.size() * sizeof(boundHint)) return false;
  const boundHint& h = boundHints[call];
  // The entries of a later call's hint, fetched ahead: map nodes, spread
  // over the heap, which a pass of many rows has pushed out of the cache
  // since the last pass read them.
  if (size_t{call + kBoundAhead} * sizeof(boundHint) < boundHints.size() * sizeof(boundHint))
      [[likely]] {
    const boundHint& ahead = boundHints[call + kBoundAhead];
    __builtin_prefetch(ahead.bound, 1);
    __builtin_prefetch(ahead.use, 1);
  }
  protoBound& b = *h.bound;
  if (h.key.Value != pointer || h.key.Kind != kind || h.key.n != 0 || b.ID != h.id ||
      b.epoch == epoch || h.use->seen == epoch) [[unlikely]]
    return false;
  // The positional name is counted, as boundID counts it, though the
  // binding keeps its own identity; the ones nameFast does not count (a
  // parent's first child of a second kind) take boundID, so that this path
  // makes no call.
  nameResult candidate;
  if (!nameFast(kind, candidate)) [[unlikely]]
    return false;
  boundCall = call + 1;
  b.epoch = epoch;
  *h.use = {epoch, b.born};
  ++boundClaimed;
  ++namesClaimed;
  id = b.ID;
  return true;
}

// An address per state type, for stateIn's hints.
template <class T>
inline constexpr char stateTag = 0;

template <class T>
T* Page::stateIn(gfx::Scope scope, std::string_view name) {
  if (stateCallEpoch != epoch) {
    stateCallEpoch = epoch;
    stateCall = 0;
  }
  const uint32_t call = stateCall++;
  // The lookups below find the hint's entries when it names the same state
  // and this pass has counted none of that name; a memo being recorded
  // takes the lookups, which report the key to it.
  if (call < stateHints.size() && recording.empty()) {
    const stateHint& h = stateHints[call];
    if (h.scope == scope && h.type == &stateTag<T> && h.count->epoch != epoch &&
        h.state->epoch != epoch && h.name == name) {
      *h.count = {epoch, 1};
      h.state->epoch = epoch;
      return &static_cast<typedState<T>*>(h.state->Value.get())->value;
    }
  }
  return stateLookup<T>(scope, name, call);
}

template <class T>
T* Page::stateLookup(gfx::Scope scope, std::string_view name, uint32_t call) {
  static const size_t typeHash = std::type_index(typeid(T)).hash_code();
  stateKey_.name.scope = scope;
  stateKey_.name.Name.assign(name);
  stateKey_.name.typ = typeid(T);
  stateKey_.name.hash = std::hash<std::string_view>{}(name) ^ (size_t{scope.value} << 1) ^ typeHash;
  auto seq = ctx.stateSeq.find(stateKey_.name);
  if (seq == ctx.stateSeq.end()) seq = ctx.stateSeq.emplace(stateKey_.name, stateCount{}).first;
  if (seq->second.epoch != epoch) seq->second = {epoch, 0};
  stateKey_.n = seq->second.n++;
  auto it = States.find(stateKey_);
  if (it == States.end()) {
    it = States.emplace(stateKey_, protoState{std::make_unique<typedState<T>>(), 0}).first;
  }
  it->second.epoch = epoch;
  for (memoEntry* m : recording) m->States.push_back(stateKey_);
  if (stateKey_.n == 0) {
    const stateHint h{scope, &stateTag<T>, it->first.name.Name, &it->second, &seq->second};
    if (call < stateHints.size()) {
      stateHints[call] = h;
    } else if (call == stateHints.size()) {
      stateHints.push_back(h);
    }
  }
  return &static_cast<typedState<T>*>(it->second.Value.get())->value;
}

// A new page. Stops the program when config.Root starts with '~'.
std::unique_ptr<Page> NewPage(PageConfig config);

// A point in time with the local zone it is read in.
struct LocalTime {
  int64_t UnixNanos = 0;      // since 1970-01-01 00:00 UTC
  int32_t OffsetSeconds = 0;  // east of UTC, of the local zone at that instant
};
// The point in time of Unix second 0 in the local zone, set once when the
// program starts. Type-to-find adds the canvas clock (nanoseconds) to it.
const LocalTime& clockOrigin();

}  // namespace nodra::base

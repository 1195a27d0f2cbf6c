// The accessibility node list and accessibility requests (see
// accessibility_internal.h).
//
// The list is built in two steps. The walk picks the canvas's accessible
// hits (the entries: each hit's index and that of the label region naming
// it): blocking, window-drag and presentational regions, backdrops and
// everything outside a trapped scope are left out, and label regions give
// their text to the element with their ID. Then every accessible hit
// becomes a node, stored only where it differs from the node at the same
// place. The hits are read where the canvas holds them, not copied.
//
// A patch (only hit contents changed, the changed IDs listed by the hit
// comparison) usually needs no walk at all: when no dirty hit changed its
// scope while a scope is trapped, and no dirty label went from empty to
// non-empty text or back, the walk would take the same hits and labels as
// last time, so only the dirty positions are refreshed. The walk's outcome is
// kept per window in semanticsState for that.
//
// A publication whose hits are all the published ones, under the same
// trapped scope, usually comes from a focus move (Tab) or a change of the
// active field's state. The walk would again take the same hits and labels,
// and a node depends on the focus only through its Focused flag and, when
// focused, its selection, selected text, value and read-only flag. So only
// the nodes carrying the previously or the newly focused ID can differ from
// the stored ones, and only those are rebuilt and compared.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "nodra/app/accessibility_internal.h"
#include "nodra/internal/frametrace/trace.h"
#include "nodra/internal/interaction/interaction.h"
#include "nodra/internal/platform/textinput.h"
#include "support/text_copy.h"
#include "support/utf.h"

namespace nodra::app {

// One accessible hit of the last walk: its canvas index and the canvas index
// of the label region that named it (-1: its own label).
struct semanticsEntry {
  uint32_t hit = 0;
  int32_t label = -1;
};

struct semanticsState {
  std::vector<semanticsEntry> entries;  // the accessible hits, in the list's order
  std::vector<uint64_t> hitIDs;         // every canvas hit's ID (Bits), in order
  std::vector<int32_t> positionOf;      // per canvas hit: its entry, or -1
  std::vector<uint32_t> matches;        // scratch: canvas hits with a dirty or focused ID
  bool valid = false;                   // the above describe publishedHits
  bool fallback = false;                // labels were named through the map
  gfx::ID trapped;                      // the trapped scope of the last walk
  gfx::ID focused;                      // the focus the stored nodes were built with
  semanticsReport report;
};

void semanticsStateDeleter::operator()(semanticsState* s) const { delete s; }

namespace {

using platform::AccessibilityAction;
using platform::AccessibilityNode;
using platform::AccessibilityRole;

semanticsState& stateOf(Painter& w) {
  if (!w.semantics) w.semantics.reset(new semanticsState);
  return *w.semantics;
}

bool isDirty(std::span<const gfx::ID> dirty, gfx::ID id) {
  return std::find(dirty.begin(), dirty.end(), id) != dirty.end();
}

// The indexes of ids equal to a or b, into out. These scans pass over
// thousands of IDs to find a handful: std::find_if steps through them
// unrolled.
void findEither(std::span<const uint64_t> ids, uint64_t a, uint64_t b, std::vector<uint32_t>& out) {
  out.clear();
  const auto match = [a, b](uint64_t id) { return id == a || id == b; };
  for (auto it = std::find_if(ids.begin(), ids.end(), match); it != ids.end();
       it = std::find_if(it + 1, ids.end(), match)) {
    out.push_back(static_cast<uint32_t>(it - ids.begin()));
  }
}

// The indexes of ids whose value is one of the dirty IDs, into out.
void findDirty(std::span<const uint64_t> ids, std::span<const gfx::ID> dirty,
               std::vector<uint32_t>& out) {
  if (dirty.size() == 1) {
    findEither(ids, dirty[0].Bits(), dirty[0].Bits(), out);
    return;
  }
  out.clear();
  std::array<uint64_t, kMaxDirtyHits + 1> sorted;
  const size_t n = std::min(dirty.size(), sorted.size());
  for (size_t k = 0; k < n; ++k) sorted[k] = dirty[k].Bits();
  std::sort(sorted.begin(), sorted.begin() + n);
  for (size_t j = 0; j < ids.size(); ++j) {
    if (std::binary_search(sorted.begin(), sorted.begin() + n, ids[j])) {
      out.push_back(static_cast<uint32_t>(j));
    }
  }
}

// Skipped outright: it only blocks input, moves the window or is drawn for
// looks.
bool inertHit(const gfx::Hit& h) { return h.Block || h.MovesWindow || h.Presentational; }

// A label region that can name an element.
bool namingLabel(const gfx::Hit& h) { return !h.ID.IsZero() && !h.Label.empty(); }

int32_t clampIndex(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max()));
}

// The name of the accessible hit at p: the text of the label region that
// named it in the walk, else its own; through the label map when the walk
// named labels there (the map's text for its ID, where it has one).
std::string_view labelAt(const Painter& w, const semanticsState& st,
                         std::span<const gfx::Hit> hits, size_t p) {
  const semanticsEntry& e = st.entries[p];
  const gfx::Hit& h = hits[e.hit];
  if (st.fallback) {
    const auto it = w.labelNames.find(h.ID);
    if (it != w.labelNames.end() && !it->second.empty()) return it->second;
  }
  return e.label >= 0 ? std::string_view(hits[static_cast<size_t>(e.label)].Label)
                      : std::string_view(h.Label);
}

// Brings the list's node at p up to that of its accessible hit; whether it
// differed (and so was stored).
bool storeNode(Painter& w, semanticsState& st, std::span<const gfx::Hit> hits, size_t p,
               gfx::ID focused) {
  const gfx::Hit& h = hits[st.entries[p].hit];
  if (!accessibilityNodeInto(w, h, labelAt(w, st, hits, p), focused, w.accessibility[p])) {
    return false;
  }
  ++st.report.stored;
  return true;
}

// The walk: fills the entries; whether labels had to be named through the
// map.
bool walkHits(Painter& w, semanticsState& st, std::span<const gfx::Hit> hits, gfx::ID trapped) {
  struct pendingLabel {
    gfx::ID id;
    uint32_t hit = 0;
  };
  std::array<pendingLabel, kMaxPendingLabels> pending;
  size_t queued = 0;
  bool overflow = false, seen = false;
  size_t n = 0;
  int64_t last = -1;  // canvas index of the last accessible hit taken
  bool lastRelabelled = false;
  st.entries.clear();
  st.hitIDs.clear();
  st.positionOf.assign(hits.size(), -1);
  for (size_t i = 0; i < hits.size(); ++i) {
    const gfx::Hit& h = hits[i];
    st.hitIDs.push_back(h.ID.Bits());
    if (inertHit(h)) continue;
    if (h.IsLabel) {
      seen = true;
      if (!namingLabel(h)) continue;
      if (last >= 0 && static_cast<int64_t>(i) == last + 1 && !lastRelabelled &&
          hits[last].ID == h.ID) {
        st.entries[n - 1].label = static_cast<int32_t>(i);
        lastRelabelled = true;
        continue;
      }
      bool known = false;
      for (size_t k = 0; k < queued && !known; ++k) known = pending[k].id == h.ID;
      if (known) continue;  // the first label for an ID wins
      if (queued == pending.size()) {
        overflow = true;
        continue;
      }
      pending[queued++] = {h.ID, static_cast<uint32_t>(i)};
      continue;
    }
    if (h.Backdrop) continue;
    if (!trapped.IsZero() && h.Scope != trapped) continue;
    semanticsEntry e{static_cast<uint32_t>(i), -1};
    for (size_t k = 0; k < queued; ++k) {
      if (pending[k].id != h.ID) continue;
      e.label = static_cast<int32_t>(pending[k].hit);
      pending[k] = pending[--queued];
      break;
    }
    st.positionOf[i] = static_cast<int32_t>(n);
    st.entries.push_back(e);
    ++n;
    last = static_cast<int64_t>(i);
    lastRelabelled = false;
  }
  const bool fallback = seen && (overflow || queued > 0);
  if (fallback) nameFromLabels(w);
  return fallback;
}

// The patch without a walk (see the file comment); none when the walk's
// outcome may differ from last time's.
std::optional<bool> patchInPlace(Painter& w, semanticsState& st, std::span<const gfx::Hit> hits,
                                 gfx::ID trapped, gfx::ID focused) {
  // Every hit with a dirty ID: the dirty ones among them, the elements they
  // label and the elements that carry the ID.
  findDirty(st.hitIDs, w.hitChanges.dirty, st.matches);
  const std::span<const gfx::Hit> published = w.publishedHits();
  for (uint32_t j : st.matches) {
    const gfx::Hit& now = hits[j];
    const gfx::Hit& was = published[j];
    if (now.ID != was.ID) return std::nullopt;
    if (!trapped.IsZero() && now.Scope != was.Scope) return std::nullopt;
    if (now.IsLabel && now.Label.empty() != was.Label.empty()) return std::nullopt;
  }
  bool changed = false;
  for (uint32_t j : st.matches) {
    if (st.positionOf[j] < 0) continue;
    if (storeNode(w, st, hits, static_cast<size_t>(st.positionOf[j]), focused)) changed = true;
  }
  return changed;
}

// The refresh of the focus-dependent nodes only (see the file comment);
// none when the hits or the trapped scope may give another walk.
std::optional<bool> refreshFocused(Painter& w, semanticsState& st, std::span<const gfx::Hit> hits,
                                   gfx::ID trapped, gfx::ID focused) {
  if (!st.valid || !w.hitsPublished || trapped != st.trapped || st.hitIDs.size() != hits.size() ||
      st.positionOf.size() != hits.size() || st.entries.size() != w.accessibility.size() ||
      !w.diffHits().same) {
    return std::nullopt;
  }
  // Names taken from the label map need the map the walk filled: a trim
  // that dropped it asks for a walk again.
  if (st.fallback && w.labelNames.empty()) return std::nullopt;
  // An ID without scope is never focused; with one of the two unset, both
  // stand for the other.
  if (st.focused.IsZero() && focused.IsZero()) return false;
  const uint64_t was = (st.focused.IsZero() ? focused : st.focused).Bits();
  const uint64_t now = (focused.IsZero() ? st.focused : focused).Bits();
  findEither(st.hitIDs, was, now, st.matches);
  bool changed = false;
  for (uint32_t j : st.matches) {
    if (st.positionOf[j] < 0) continue;
    if (storeNode(w, st, hits, static_cast<size_t>(st.positionOf[j]), focused)) changed = true;
  }
  return changed;
}

// The walk and the node comparisons: a patch of the dirty IDs when
// patchable and the walk allows it, else the full rebuild.
bool walkAndStore(Painter& w, semanticsState& st, std::span<const gfx::Hit> hits, gfx::ID trapped,
                  gfx::ID focused, bool patchable) {
  // The last list may hold names from the label map that this walk no
  // longer gives (its label was emptied): such a list is rebuilt, not
  // patched.
  const bool mappedBefore = !st.valid || st.fallback;
  st.valid = true;
  st.trapped = trapped;
  st.focused = focused;
  st.report.walked = true;
  st.fallback = walkHits(w, st, hits, trapped);
  const size_t n = st.entries.size();

  if (patchable && !st.fallback && !mappedBefore && n == w.accessibility.size()) {
    st.report.patched = true;
    bool changed = false;
    for (size_t p = 0; p < n; ++p) {
      if (isDirty(w.hitChanges.dirty, hits[st.entries[p].hit].ID) &&
          storeNode(w, st, hits, p, focused)) {
        changed = true;
      }
    }
    return changed;
  }

  const bool countChanged = n != w.accessibility.size();
  // The nodes past the old length go over entries kept from earlier frames
  // (keptTail), marked with the one role no node has, so that each is
  // stored, whatever the entry held.
  w.accessibility.Truncate(n);
  w.accessibility.ReserveFor(n);  // exactly the first walk's nodes, not the next power of two
  while (w.accessibility.size() < n) w.accessibility.Next().Role = AccessibilityRole::kNone;
  w.tails.accessibility.grew(n);
  for (size_t p = 0; p < n; ++p) storeNode(w, st, hits, p, focused);
  return countChanged || st.report.stored > 0;
}

}  // namespace

void installAccessibilityHooks(painterHooks& hooks) { hooks.rebuildAccessibility = &syncSemantics; }

// ---- The node list ----

AccessibilityRole semanticRole(gfx::Role role) {
  using R = gfx::Role;
  switch (role) {
    case R::kGroup:
      return AccessibilityRole::kGroup;
    case R::kTextField:
    case R::kTerminal:
      return AccessibilityRole::kTextField;
    case R::kCheckbox:
      return AccessibilityRole::kCheckBox;
    case R::kSlider:
      return AccessibilityRole::kSlider;
    case R::kLink:
      return AccessibilityRole::kLink;
    case R::kRadio:
      return AccessibilityRole::kRadioButton;
    case R::kTab:
      return AccessibilityRole::kTab;
    case R::kMenuItem:
      return AccessibilityRole::kMenuItem;
    case R::kCombobox:
      return AccessibilityRole::kComboBox;
    case R::kSwitch:
      return AccessibilityRole::kSwitch;
    case R::kMenu:
      return AccessibilityRole::kMenu;
    case R::kMenuBar:
      return AccessibilityRole::kMenuBar;
    case R::kListbox:
      return AccessibilityRole::kList;
    case R::kOption:
      return AccessibilityRole::kListItem;
    case R::kGrid:
      return AccessibilityRole::kGrid;
    case R::kGridCell:
      return AccessibilityRole::kGridCell;
    case R::kHeading:
      return AccessibilityRole::kHeading;
    case R::kStatus:
      return AccessibilityRole::kStatus;
    case R::kSeparator:
      return AccessibilityRole::kSeparator;
    case R::kProgressBar:
      return AccessibilityRole::kProgressBar;
    case R::kColumnHeader:
      return AccessibilityRole::kColumnHeader;
    default:  // region, button and every value past the table
      return AccessibilityRole::kButton;
  }
}

namespace {

// Sets field to v when they differ; whether they did. Numbers compare as
// the node's comparison does (a NaN always differs, 0 equals -0).
template <class Field, class Value>
bool put(Field& field, const Value& v) {
  if (field == v) return false;
  field = v;
  return true;
}

// Inline, as put is: a node holds four texts, most of them empty or equal
// to the stored ones.
[[gnu::always_inline]] inline bool putText(std::string& s, std::string_view v) {
  if (support::SameText(s, v)) return false;
  support::AssignText(s, v);
  return true;
}

}  // namespace

bool accessibilityNodeInto(const Painter& w, const gfx::Hit& hit, gfx::ID focused,
                           AccessibilityNode& out) {
  return accessibilityNodeInto(w, hit, hit.Label, focused, out);
}

bool accessibilityNodeInto(const Painter& w, const gfx::Hit& hit, std::string_view label,
                           gfx::ID focused, AccessibilityNode& out) {
  // What the focus decides first: a focused terminal shows its selected
  // text as its read-only value, a focused text field its selection. A
  // secure field's text never reaches the list, whoever recorded the hit:
  // every process on the desktop can read it there.
  const bool isFocused = !hit.ID.IsZero() && hit.ID == focused;
  std::string_view value = hit.Secure ? std::string_view() : std::string_view(hit.Value);
  bool readOnly = hit.ReadOnly;
  platform::AccessibilitySelection selection{};
  const std::shared_ptr<const gfx::TextSelection>* textSelection = nullptr;
  if (isFocused && !hit.Secure) {
    if (hit.Role == gfx::Role::kTerminal && hit.TextSelection) {
      textSelection = &hit.TextSelection;
      value = hit.TextSelection->Text;
      readOnly = true;
      selection = {0, clampIndex(static_cast<int64_t>(support::RuneCount(value))), true};
    } else if ((hit.Role == gfx::Role::kTextField || hit.Role == gfx::Role::kCombobox) &&
               w.activeText && w.activeText->State.Value == hit.Value) {
      const window::TextRange& sel = w.activeText->State.Selection;
      selection = {clampIndex(sel.Start), clampIndex(sel.End), true};
    }
  }

  // Each field is written only where it differs, so that a node equal to
  // the one stored is found so without a copy of it.
  bool changed = put(out.ID, hit.ID);
  changed |= put(out.Role, semanticRole(hit.Role));
  changed |= put(out.X, hit.Bounds.X);
  changed |= put(out.Y, hit.Bounds.Y);
  changed |= put(out.Width, hit.Bounds.Width);
  changed |= put(out.Height, hit.Bounds.Height);
  changed |= putText(out.Label, label);
  changed |= putText(out.Value, value);
  changed |= putText(out.Hint, hit.Hint);
  changed |= put(out.Focused, isFocused);
  changed |= put(out.Disabled, hit.Disabled);
  changed |= put(out.Checked, hit.Checked);
  changed |= put(out.Mixed, hit.Mixed);
  changed |= put(out.Selected, hit.Selected);
  changed |= put(out.Expanded, hit.Expanded);
  changed |= put(out.Multiline, hit.Multiline);
  changed |= put(out.ReadOnly, readOnly);
  changed |= put(out.MultiSelectable, hit.MultiSelectable);
  changed |= put(out.Sort, hit.Sort);
  changed |= put(out.Invalid, hit.Invalid);
  changed |= put(out.Secure, hit.Secure);
  changed |= put(out.Focusable, hit.Focusable);
  changed |= put(out.Expandable, hit.Expandable);
  changed |= putText(out.Description, hit.Description);
  changed |= put(out.Level, hit.Level);
  changed |= put(out.PosInSet, hit.PosInSet);
  changed |= put(out.SetSize, hit.SetSize);
  changed |= put(out.Live, hit.Live);
  changed |= put(out.Range, hit.Range);
  changed |= put(out.Selection, selection);
  if (textSelection) {
    changed |= put(out.TextSelection, *textSelection);
  } else if (out.TextSelection) {
    out.TextSelection.reset();
    changed = true;
  }
  return changed;
}

AccessibilityNode accessibilityNode(const Painter& w, const gfx::Hit& hit, gfx::ID focused) {
  AccessibilityNode n;
  accessibilityNodeInto(w, hit, focused, n);
  return n;
}

void nameFromLabels(Painter& w) {
  // Emptying the map keeps its entries and their strings' storage: an empty
  // text is no entry, since only non-empty labels are recorded.
  for (auto& [id, text] : w.labelNames) text.clear();
  int64_t live = 0;
  for (const gfx::Hit& h : w.canvas->Hits()) {
    if (!h.IsLabel || !namingLabel(h)) continue;
    std::string& text = w.labelNames[h.ID];
    if (!text.empty()) continue;  // the first label wins
    text.assign(h.Label);
    ++live;
  }
  // IDs that no longer label anything are dropped once they outnumber the
  // live ones.
  if (static_cast<int64_t>(w.labelNames.size()) > 2 * live + 64) {
    std::erase_if(w.labelNames, [](const auto& entry) { return entry.second.empty(); });
  }
  w.labelNamePeak = std::max(w.labelNamePeak, live);
}

bool syncSemantics(Painter& w, bool patch) {
  semanticsState& st = stateOf(w);
  st.report = {};
  const std::span<const gfx::Hit> hits = w.canvas->Hits();
  const gfx::ID trapped = w.canvas->TrappedFocusScope();
  const gfx::ID focused = w.focus->Focused();
  const bool patchable = patch && w.hitChanges.known && w.hitChanges.patchable;

  if (patchable && st.valid && !st.fallback && st.hitIDs.size() == hits.size() &&
      st.positionOf.size() == hits.size() && w.publishedHits().size() == hits.size() &&
      st.entries.size() == w.accessibility.size()) {
    if (auto changed = patchInPlace(w, st, hits, trapped, focused)) {
      st.report.patched = true;
      st.focused = focused;
      return *changed;
    }
  }
  if (!patch) {
    if (auto changed = refreshFocused(w, st, hits, trapped, focused)) {
      st.report.refocused = true;
      st.focused = focused;
      return *changed;
    }
  }
  return walkAndStore(w, st, hits, trapped, focused, patchable);
}

bool rebuildSemantics(Painter& w) {
  semanticsState& st = stateOf(w);
  st.report = {};
  return walkAndStore(w, st, w.canvas->Hits(), w.canvas->TrappedFocusScope(), w.focus->Focused(),
                      /*patchable=*/false);
}

semanticsReport lastSemantics(const Painter& w) {
  return w.semantics ? w.semantics->report : semanticsReport{};
}

// ---- Requests ----

namespace {

// Focus on id with the ring showing, as an event result naming it would.
void focusWithRing(Painter& w, gfx::ID id) {
  gfx::EventResult r;
  r.Focus = id;
  r.FocusVisible = true;
  w.applyEventResult(r);
}

support::Result<bool> handledWith(const support::Status& st) {
  if (!st) return support::Err(st.error());
  return true;
}

support::Status publishFrame(const platform::PublishFunc& publish, const platform::Frame& f) {
  if (auto st = publish(f); !st) {
    return support::Err(support::Wrap(st.error(), "app: publish accessibility frame"));
  }
  return support::Ok();
}

bool textTarget(gfx::Role role) {
  return role == gfx::Role::kTextField || role == gfx::Role::kCombobox;
}

}  // namespace

std::optional<gfx::Hit> accessibleHit(const Painter& w, gfx::ID id) {
  if (id.IsZero()) return std::nullopt;
  const gfx::ID trapped = w.canvas->TrappedFocusScope();
  const std::span<const gfx::Hit> hits = w.canvas->Hits();
  for (size_t i = hits.size(); i-- > 0;) {
    const gfx::Hit& h = hits[i];
    if (h.ID != id || !interaction::Control(h)) continue;
    if (!trapped.IsZero() && h.Scope != trapped) continue;
    return h;
  }
  return std::nullopt;
}

support::Status presentRepaint(Painter& w, const platform::PublishFunc& publish) {
  auto f = w.repaint(kReasonAccessibility);
  if (!f) return support::Err(f.error());
  return publishFrame(publish, *f);
}

support::Status pressKeys(Painter& w, gfx::ID id, gfx::Key key, int64_t count,
                          const platform::PublishFunc& publish) {
  focusWithRing(w, id);
  if (count == 0) return presentRepaint(w, publish);
  for (int64_t i = 0; i < count; ++i) {
    platform::KeyEvent e;
    e.Key = key;
    auto f = w.key(e);
    if (!f) return support::Err(f.error());
    RETURN_IF_ERROR(publishFrame(publish, *f));
  }
  return support::Ok();
}

support::Status moveSlider(Painter& w, const platform::PublishFunc& publish, double value,
                           const gfx::Hit& hit) {
  auto [key, count] = interaction::SliderSteps(hit.Range, value);
  if (key == gfx::Key::kNone) return support::Ok();
  if (count > 0) return pressKeys(w, hit.ID, key, count, publish);
  return presentRepaint(w, publish);
}

support::Result<bool> editText(Painter& w, const platform::AccessibilityRequest& request,
                               const platform::PublishFunc& publish, const gfx::Hit& hit) {
  focusWithRing(w, hit.ID);
  if (auto st = presentRepaint(w, publish); !st) return support::Err(st.error());
  auto apply = thePainterHooks().applyTextEvent;
  if (!apply || !w.activeText || w.focus->Focused() != hit.ID) return false;

  const int64_t n = static_cast<int64_t>(support::RuneCount(w.activeText->State.Value));
  platform::TextEvent e;
  if (request.Action == AccessibilityAction::kSetText) {
    e.Kind = platform::TextEventKind::kType;
    e.Text = request.Text;
    e.Replacement = {0, n};
    e.HasReplacement = true;
  } else {
    e.Kind = platform::TextEventKind::kSelect;
    e.Selection = {std::clamp<int64_t>(request.Start, 0, n),
                   std::clamp<int64_t>(request.End, 0, n)};
  }
  if (auto applied = apply(w, e); !applied) return support::Err(applied.error());
  // The next frame describes the field to the backend afresh.
  w.textEnabled = false;
  return handledWith(presentRepaint(w, publish));
}

support::Result<bool> accessibilityRequest(Painter& w,
                                           const platform::AccessibilityRequest& request,
                                           const platform::PublishFunc& publish) {
  if (w.trace) w.trace->Event(frametrace::Reason::Accessibility, "");
  const std::optional<gfx::Hit> found = accessibleHit(w, request.Node);
  if (!found) return false;
  const gfx::Hit& hit = *found;
  // A disabled element takes only focus, and only when it stays focusable.
  if (hit.Disabled && !(request.Action == AccessibilityAction::kFocus && hit.FocusableDisabled)) {
    return false;
  }
  const bool slider = hit.Focusable && hit.Role == gfx::Role::kSlider;
  switch (request.Action) {
    case AccessibilityAction::kPress:
      if (hit.Focusable) focusWithRing(w, hit.ID);
      if (hit.Role != gfx::Role::kTextField && hit.Role != gfx::Role::kTerminal &&
          !w.deliverClick(hit.ID, gfx::Modifiers::kNone, 0)) {
        return false;
      }
      return handledWith(presentRepaint(w, publish));
    case AccessibilityAction::kFocus:
      if (!hit.Focusable) return false;
      focusWithRing(w, hit.ID);
      return handledWith(presentRepaint(w, publish));
    case AccessibilityAction::kIncrement:
    case AccessibilityAction::kDecrement:
      if (!slider) return false;
      return handledWith(pressKeys(
          w, hit.ID,
          request.Action == AccessibilityAction::kIncrement ? gfx::Key::kUp : gfx::Key::kDown, 1,
          publish));
    case AccessibilityAction::kSetNumber:
      if (!slider || !hit.Range.Set || std::isnan(request.Number)) return false;
      return handledWith(moveSlider(w, publish, request.Number, hit));
    case AccessibilityAction::kSetText:
    case AccessibilityAction::kSelectText:
      if (!hit.Focusable || !textTarget(hit.Role) || hit.Secure) return false;
      if (request.Action == AccessibilityAction::kSetText && hit.ReadOnly) return false;
      return editText(w, request, publish, hit);
    default:
      return false;
  }
}

}  // namespace nodra::app

// The window painter's accessibility module (accessibility.cpp): the flat
// node list assistive tools read, built from the canvas's hits at every
// publication whose hit structures changed, and the requests assistive tools
// send back, run through the window's ordinary input paths.
//
// The node list is the painter's own (Painter::accessibility); a frame views
// it until the next publication. Label regions name the element with their
// ID: the label right after its element directly, others through a queue of
// at most kMaxPendingLabels, and past that through the painter's label map.
// A publication whose hits changed only in content patches the changed
// nodes in place; one whose hits are unchanged (a focus move, a change of
// the active field's state) refreshes only the nodes of the previously and
// the newly focused element; otherwise the list is rebuilt, storing only the
// nodes that differ. Every path gives the list and the answer of the full
// rebuild. Once warm none of them allocates.
//
// A secure element (a password, key or token field) never hands its text to
// the list: its node's Value is empty and no selection is reported for it.
//
// Units: logical pixels; text indexes are code points.
//
// Threading: user-interface thread only; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "nodra/app/painter_internal.h"
#include "nodra/gfx/hit.h"
#include "nodra/gfx/identity.h"
#include "nodra/internal/platform/accessibility.h"
#include "nodra/internal/platform/platform.h"
#include "support/errors.h"

namespace nodra::app {

// Labels recorded before their element that are matched without the map.
inline constexpr size_t kMaxPendingLabels = 8;

// Fills the accessibility slot of the painter's hooks with syncSemantics.
void installAccessibilityHooks(painterHooks& hooks);

// ---- The node list ----

// The node role of a canvas role: 0, 1 and every value above 23 are
// buttons; 9 and 11 text fields.
platform::AccessibilityRole semanticRole(gfx::Role role);

// Brings the node list up to date with the canvas's hits; whether it
// changed. patch: only hit contents changed since the last publication, the
// changed IDs being hitChanges.dirty. Without patch, hits equal to the
// published ones (the memoised comparison, made here when not yet known)
// refresh only the focus-dependent nodes.
bool syncSemantics(Painter& w, bool patch);
// The full rebuild, whatever changed: every hit walked, every node built and
// compared; whether the list changed.
bool rebuildSemantics(Painter& w);

// The node of one hit as the list holds it; Focused when the hit has an
// identity equal to focused.
platform::AccessibilityNode accessibilityNode(const Painter& w, const gfx::Hit& hit,
                                              gfx::ID focused);
// The same written over out, reusing its strings, each field only where it
// differs; whether any did.
bool accessibilityNodeInto(const Painter& w, const gfx::Hit& hit, gfx::ID focused,
                           platform::AccessibilityNode& out);
// The same with the node's label given (the text of the label region that
// names the hit, in place of the hit's own).
bool accessibilityNodeInto(const Painter& w, const gfx::Hit& hit, std::string_view label,
                           gfx::ID focused, platform::AccessibilityNode& out);

// Maps every ID that has a label region on the canvas to the text of the
// first such label (the label map, which names their hits' nodes); raises
// labelNamePeak.
void nameFromLabels(Painter& w);

// What the last syncSemantics did: whether it walked the hits, whether it
// patched (not rebuilt) the list, whether it refreshed only the nodes of the
// focus change, and how many nodes it stored.
struct semanticsReport {
  bool walked = false;
  bool patched = false;
  bool refocused = false;
  int64_t stored = 0;
};
semanticsReport lastSemantics(const Painter& w);

// ---- Requests ----

// The OnAccessibility handler: runs one request through the window's input
// paths, handing every frame it makes to publish; whether it was handled.
support::Result<bool> accessibilityRequest(Painter& w,
                                           const platform::AccessibilityRequest& request,
                                           const platform::PublishFunc& publish);
// The control with that ID among the last paint's hits (the last one
// recorded), inside the trapped focus scope while one is trapped; none for
// the zero ID.
std::optional<gfx::Hit> accessibleHit(const Painter& w, gfx::ID id);
// Focuses id with the ring, then sends count presses of key through the key
// handler, publishing each frame at once; the first error ends it. A count
// of 0 repaints and publishes once instead.
support::Status pressKeys(Painter& w, gfx::ID id, gfx::Key key, int64_t count,
                          const platform::PublishFunc& publish);
// Moves the slider of hit toward value with key presses.
support::Status moveSlider(Painter& w, const platform::PublishFunc& publish, double value,
                           const gfx::Hit& hit);
// Sets the text (kSetText) or the selection (kSelectText) of the focused
// field through the text-event entry; not handled with the error of any step.
support::Result<bool> editText(Painter& w, const platform::AccessibilityRequest& request,
                               const platform::PublishFunc& publish, const gfx::Hit& hit);
// Repaints with the accessibility reason and publishes the frame.
support::Status presentRepaint(Painter& w, const platform::PublishFunc& publish);

}  // namespace nodra::app

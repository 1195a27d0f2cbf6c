// Canvas: the per-window display-list recorder.
//
// Every window owns one Canvas. On each pass the page runtime, the control
// painters and the window runtime record onto it what the window shows; the
// canvas rasterises nothing. Each drawing call appends typed records to the
// primitive lists (rectangles, triangles, shadows, images, texts) or to the
// native-view places, stamped with the top of the layer stack, the clip
// snapshot of the clip stack and a paint-order number that runs up from 1 in
// each frame (see primitives.h). The same object carries the frame's hit
// regions (hit.h), the kept previous frame (kept.h), the identity tree, the
// motion state with the frame clock (motion.h) and the interaction and focus
// state (interaction.h).
//
// Units: logical pixels (device pixels divided by the pixel scale). When the
// pixel scale is known (above 0) edges snap to floor(v*scale + 0.5)/scale and
// borders to a whole number of device pixels, at least one.
//
// A pass: Reset, the setters, recording, then the frame builder reads the
// lists, and after the frame is published, Trim. Recording never fails:
// degenerate input draws nothing, as each operation says.
//
// Threading: a canvas belongs to its window's user-interface thread and takes
// no lock.
//
// Views: the spans returned by Rectangles() ... NativeViews(), Hits(),
// HitsSince() and PreviousHits() are the lists themselves, not copies; they
// stay valid until the next Reset, recording into that list or Trim.
//
// Inside the class the record types are written gfx::Shadow, gfx::Clip, ...
// because the methods of the same names hide them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nodra/gfx/bitmap.h"
#include "nodra/gfx/cellglyph.h"
#include "nodra/gfx/clipshape.h"
#include "nodra/gfx/cursor.h"
#include "nodra/gfx/fill.h"
#include "nodra/gfx/frame_list.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/hit.h"
#include "nodra/gfx/icon.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/input.h"
#include "nodra/gfx/interaction.h"
#include "nodra/gfx/kept.h"
#include "nodra/gfx/motion.h"
#include "nodra/gfx/outline.h"
#include "nodra/gfx/painted.h"
#include "nodra/gfx/path.h"
#include "nodra/gfx/pose.h"
#include "nodra/gfx/presence.h"
#include "nodra/gfx/primitives.h"
#include "nodra/gfx/textengine.h"
#include "nodra/gfx/wrap.h"
#include "nodra/gfx/transform.h"
#include "nodra/gfx/triangle_list.h"

// The reference measure's selection span: the canvas keeps a scratch list of
// them, completed where the canvas is made and destroyed (canvas.cpp).
namespace nodra::textmetrics {
struct Span;
}  // namespace nodra::textmetrics

namespace nodra::gfx {

// floor(value*scale + 0.5)/scale (halves go up); value itself when scale <= 0.
float SnapEdge(float value, float scale);
// A border width in whole device pixels, at least one: 0 when width <= 0,
// width itself when scale <= 0.
float SnapBorderWidth(float width, float scale);
// The overlap of two boxes; the all-zero box when they do not overlap.
inline Rect intersectCanvasRect(Rect a, Rect b) {
  const float left = std::max(a.X, b.X), top = std::max(a.Y, b.Y);
  const float right = std::min(a.X + a.Width, b.X + b.Width);
  const float bottom = std::min(a.Y + a.Height, b.Y + b.Height);
  if (left >= right || top >= bottom) return {};
  return {left, top, right - left, bottom - top};
}

class Canvas {
 public:
  Canvas();
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Recording (canvas.cpp).

  // A filled rectangle, snapped like a thin box. Records whatever it is given.
  void Fill(Rect bounds, gfx::Color colour);
  // A filled rounded rectangle.
  void Rounded(Rect bounds, float radius, gfx::Color colour);
  // A soft box shadow; nothing without blur, alpha, width or height.
  void Shadow(Rect bounds, float radius, gfx::ShadowStyle style, gfx::Color colour);
  // The two-step elevation shadows of level 1 to 4, black, faded by fade
  // (clamped to 1; nothing at 0 or below).
  void Elevate(gfx::ShadowLevel level, Rect bounds, float radius);
  void ElevateFaded(gfx::ShadowLevel level, Rect bounds, float radius, float fade);
  // A border of the given width around a fill; with an all-zero fill only the
  // outline ring is drawn (RoundedOutline).
  void RoundedBorder(Rect bounds, float radius, float width, gfx::Color border, gfx::Color fill);
  // An outline ring of the given width inside bounds.
  void RoundedOutline(Rect bounds, float radius, float width, gfx::Color colour);
  // A bitmap (or a part of it, in bitmap pixels) drawn into bounds, with a
  // corner radius and a fade (0 draws fully). Nothing for an empty or short
  // bitmap or an empty source.
  void DrawBitmap(const gfx::Bitmap& bitmap, Rect bounds);
  void DrawBitmapRegion(const gfx::Bitmap& bitmap, Rect source, Rect bounds);
  void DrawBitmapShaded(const gfx::Bitmap& bitmap, Rect source, Rect bounds, float radius,
                        float fade);
  // Reserves a place for a native child view; nothing for id 0 or an empty box.
  void NativeView(gfx::NativeViewID id, Rect bounds);
  // Records a triangle the caller built, stamped with layer, clip and order;
  // an invisible one is dropped but still draws an order number.
  void AppendTriangle(const gfx::Triangle& triangle);

  // Layer and clip stacks, snapping (canvas.cpp).

  void PushLayer(uint16_t layer);
  void PopLayer();  // nothing when empty
  void Clip(Rect rect);
  void ClipRounded(Rect rect, float radius);
  // Pops one clip, never below an open overlay clip's own clip.
  void Unclip();
  // From here on only rect clips (clips pushed earlier no longer apply).
  void PushOverlayClip(Rect rect);
  void PopOverlayClip();
  // The clip snapshot of the current state: (clip, true) when a clip applies.
  std::pair<Rect, bool> ClipBounds() const;
  // Snaps a box to device pixels (a rounded box keeps at least one pixel).
  Rect SnapBox(Rect bounds, float radius) const;

  // The frame, setters and lists (canvas.cpp).

  // Start of a pass: rotates the kept frame and empties the lists (storage kept).
  void Reset();
  // After a published frame: lets go of stale references and shrinks lists
  // after a peak.
  void Trim();

  void SetPixelScale(float scale);
  // The pixel scale, or 2 while none is set.
  float PixelScale() const;
  // Keeps the old tree when given none.
  void SetTree(std::shared_ptr<gfx::Tree> tree);
  // The identity tree, made empty on first use when none was set.
  const std::shared_ptr<gfx::Tree>& Tree();
  void SetScroll(float x, float y);
  void SetTitlebarInsets(float leading, float trailing);
  void SetTitlebarHeight(float height);

  std::span<const gfx::Rectangle> Rectangles() const { return frame_.rectangles.span(); }
  std::span<const gfx::Triangle> Triangles() const { return frame_.triangles.span(); }
  // The triangle list as held: plain triangles and runs recorded by
  // reference (triangle_list.h), for the frame builder, which reads them
  // without writing the runs out. Valid until the next Reset, recording or Trim.
  const TriangleList& TriangleRecords() const { return frame_.triangles; }
  std::span<const gfx::Shadow> Shadows() const { return frame_.shadows.span(); }
  std::span<const gfx::Image> Images() const { return frame_.images.span(); }
  std::span<const gfx::Text> Texts() const { return frame_.texts.span(); }
  std::span<const gfx::NativeView> NativeViews() const { return frame_.nativeViews.span(); }

  // Marks, rewinding and the kept previous frame (kept.cpp).

  gfx::Mark Mark() const;
  // Cuts every list back to the mark; false (and nothing changed) for a mark
  // of another frame or one longer than the lists.
  bool Rewind(const gfx::Mark& mark);
  // Rewind to the stamp's mark, and the painting's logs with it (the state
  // reads, rests and icon runs, and the order numbers): what is painted
  // next stands where the painting rewound stood, so that the frame after
  // it can repeat it (RepeatPainted), as after a frame painted once.
  bool Rewind(const PaintStamp& stamp);
  std::span<const gfx::Hit> HitsSince(const gfx::Mark& mark) const;
  void DisableHitsSince(const gfx::Mark& mark);
  // Gives the regions of id recorded since the mark that hint. Inline for
  // the common call, an element's tooltip after its regions were recorded
  // under that very hint (HintRegionsOf): nothing to compare.
  void HintSince(const gfx::Mark& mark, ID id, std::string_view hint) {
    if (id == regionHintID_ && hint.data() == regionHint_.data() &&
        hint.size() == regionHint_.size() && mark.hits >= regionHintFrom_) {
      return;
    }
    hintSince(mark, id, hint);
  }
  // The same from where the hits stood (all of a mark HintSince reads), for
  // a caller that gives many elements their hints.
  void HintSinceHits(uint32_t hits, ID id, std::string_view hint) {
    if (id == regionHintID_ && hint.data() == regionHint_.data() &&
        hint.size() == regionHint_.size() && hits >= regionHintFrom_) {
      return;
    }
    gfx::Mark mark;
    mark.hits = hits;
    hintSince(mark, id, hint);
  }
  // The hint of the regions of id recorded from now on, over the one each is
  // recorded with (an element's tooltip, known before its painter records
  // its regions); a zero id ends it. Answers the one it replaces, for the
  // caller to put back; the text must outlive its use. Reset ends it.
  std::pair<ID, std::string_view> HintRegionsOf(ID id, std::string_view hint) {
    std::pair<ID, std::string_view> before{regionHintID_, regionHint_};
    regionHintID_ = id;
    regionHint_ = id.IsZero() ? std::string_view{} : hint;
    regionHintFrom_ = frame_.hits.size();
    return before;
  }
  // Painting a subtree again as the last frame painted it. Stamp tells where
  // the painting stands. Given the stamps taken around a subtree's painting
  // in the last frame, RepeatPainted takes the records that the lists'
  // slots still hold between them as this frame's, instead of their being
  // recorded again, when nothing they were made from can differ: the lists
  // stand where they stood at `from` (every length, the clip, the layer, the
  // focus scope, the paint order, the hover hints' owner and side), the
  // slots still hold the last frame's records (no rewind, hand-over of the
  // hits or kept previous frame since; no triangles among them but those
  // of cached icons, which are recorded again by reference), no
  // presence, pose or glide was or is open, and between the stamps the
  // painting read no interaction state but that of single elements
  // (StateOf), each the same now as in the last frame, no animated value but
  // ones at rest (Animate), each resting at the same target now, and read
  // nothing else of the clock, the pointer or the motion state and asked
  // for no frame, focus, listening or after-paint work (each of those
  // counts as a taint); `to` must come from StampAfter(from). The slots of
  // the values at rest count as asked for in this frame.
  // The stamps then become this frame's, for the next frame to repeat them
  // again. False, and nothing changed, otherwise.
  PaintStamp Stamp() const {
    PaintStamp s{.mark = Mark(),
                 .order = order_,
                 .reads = static_cast<uint32_t>(stateReads_.size()),
                 .rests = static_cast<uint32_t>(restReads_.size()),
                 .icons = static_cast<uint32_t>(iconRuns_.size()),
                 .taints = taints_,
                 .slots = slotsGeneration_,
                 .hintOwner = hoverHintOwner_,
                 .hintSide = hoverHintSide_,
                 .markers = markers_,
                 .plainTexts = textTrack_.plain};
    s.plainTriangles = s.mark.triangles - iconRunTriangles_;
    return s;
  }
  // The stamp after a painting that began at `from`: Stamp() with `closes`
  // worked out, which RepeatPainted requires of `to`.
  PaintStamp StampAfter(const PaintStamp& from) const;
  bool RepeatPainted(PaintStamp& from, PaintStamp& to);
  // RepeatPainted for a painting that stands elsewhere now: its records,
  // still in the slots the last frame left them in at or past where each
  // list stands now, are taken into the lists' next slots moved by `by`
  // (their bounds, the clips they set themselves and their paint order;
  // the clip in force, the same now as then, stays). Besides what
  // RepeatPainted requires: no native view, cursor callback, transformed
  // text, selection or editable text among them (a cached icon only under
  // the clip in force, moved by whole device pixels), and no region or
  // hint the clip in force could have cut, then or now, on an axis it
  // moves along. The caller answers for what decided whether each record
  // was made (the culling of nodes). The stamps become this frame's, as
  // they now stand.
  bool RepeatPaintedMoved(PaintStamp& from, PaintStamp& to, Point by);
  // A stamp taken inside such a painting in the last frame, moved to where
  // RepeatPaintedMoved took that painting's records (`was` its `from`
  // before, `now` after): the stamp then stands for the same records in
  // this frame, for the next frame to repeat them on their own.
  static void MoveStamp(const PaintStamp& was, const PaintStamp& now, Point by, PaintStamp& s);
  // Switches keeping of the previous frame on, for good.
  void KeepPrevious();
  bool Kept(const gfx::Span& span) const;
  std::span<const gfx::Hit> PreviousHits(const gfx::Span& span) const;

  // Hit regions (hit.cpp).

  void HitWithOptions(ID id, Rect bounds, std::string_view label, const gfx::HitOptions& options);
  // The same region as HitWithOptions with options that set the brief's
  // fields only, hint as their Hint and value as their Value.
  void HitWithBrief(ID id, Rect bounds, std::string_view label, const gfx::HitBrief& brief,
                    std::string_view hint = {}, std::string_view value = {});
  // The same with text geometry, as HitWithOptions records it when the
  // options' TextBounds to TextScroll and Placement are text's: the region of
  // an editable line. Cursor images, a text selection and a lent value need
  // HitWithOptions.
  void HitWithText(ID id, Rect bounds, std::string_view label, const gfx::HitBrief& brief,
                   const gfx::HitText& text, std::string_view hint = {},
                   std::string_view value = {});
  void HitLabel(ID id, Rect bounds, std::string_view label, bool disabled);
  void ContainerWithOptions(gfx::Role role, std::string_view label, Rect bounds,
                            const gfx::HitOptions& options);
  void Container(gfx::Role role, std::string_view label, Rect bounds);
  void Block(Rect bounds);
  void BlockSurface(Rect bounds);
  void MoveRegion(Rect bounds);
  std::span<const gfx::Hit> Hits() const { return frame_.hits.span(); }
  // Hands this frame's hits over without copying them: exchanges the hit
  // list (its storage and length) with `other`, and the release mark of that
  // storage (its length at the last trim) with `otherMark`, so that the next
  // frame records into the slots `other` held. Meant for just before Reset.
  // False, and nothing exchanged, while the previous frame is kept: its hits
  // are the canvas's own then.
  bool SwapHits(FrameList<gfx::Hit>& other, int64_t& otherMark);
  // Change tracking for a reader that keeps a copy of the hits (the window's
  // published record): a slot counts as changed once it was written with
  // other contents (numbers by their bytes, texts by content, shared
  // records by pointer), let go of, or handed over by SwapHits, since the
  // last AcknowledgeHits. Recording a region equal to what its slot held
  // leaves the slot alone. Slots at or past the length at the
  // acknowledgement always count as changed.
  gfx::HitChanges HitChangesSinceAcknowledged() const;
  void AcknowledgeHits();

  // Change tracking of the text list for a reader that keeps what it made
  // of an earlier frame (the frame builder's labels). FrameEpoch is the
  // frame counter (raised at every Reset; 0 before the first).
  // TextsUnchangedSince(epoch) is true only when the texts recorded so far
  // are, record for record and with every field, those of frame `epoch`
  // (an earlier frame of this canvas, not 0) and of every frame since: a
  // label recorded equal to what the last frame held at its index keeps the
  // list unchanged; any other record, a monospace text (its runs are not
  // compared), a rewind, a presence's replay or a transform of texts
  // changes it, as does another length.
  uint32_t FrameEpoch() const { return previous_.epoch; }
  bool TextsUnchangedSince(uint32_t epoch) const {
    if (epoch == 0 || epoch >= previous_.epoch) return false;
    if (textTrack_.differs || frame_.texts.size() != textTrack_.was) return false;
    return epoch >= textTrack_.since;
  }
  // The text geometry at a 1-based index; false when out of range.
  std::pair<gfx::HitText, bool> HitText(int32_t index) const;
  // The callback at a 1-based index; an empty function when out of range.
  const gfx::CursorImageFunc& CursorImageAt(int32_t index) const;
  bool HasCursorImageAt() const { return hasCursorImageAt_; }

  // -- input and motion (motion.cpp) --

  // Installs the window's monotonic clock (nanoseconds); an empty function
  // disables all motion. The runtime installs it once.
  void SetClock(std::function<int64_t()> clock);
  bool HasClock() const;
  // Reduced motion turns every animation into a jump to its target.
  void SetReduceMotion(bool reduce);
  bool ReduceMotion() const;
  // Whether the window is the active one; only painters read it.
  void SetWindowActive(bool active);
  bool WindowActive() const;
  // Bracket the painting of one frame (after Reset, after the paint).
  // EndFrame forgets every animated value not asked for during the frame.
  void BeginFrame();
  void EndFrame();
  // (delay, needed): a frame at once (delay 0) while something animates, a
  // frame after the shortest timed request, or none.
  std::pair<int64_t, bool> NextFrame() const;
  // The current time: the frame's time during a frame (read once per frame),
  // the clock outside one, the last time without a clock. Never goes back.
  int64_t Now();
  void RequestFrame();
  void RequestFrameIn(int64_t delay);
  // Whether a blink (a text caret's) is in its lit part in this frame: a
  // cycle of `period` nanoseconds, lit for its first `lit`, that began at
  // `since` (a frame time), or begins now while `running` is false (both
  // are set then). Lit without a clock and with reduced motion; lit while
  // the window is inactive, the cycle forgotten (`running` cleared) to
  // begin anew once it is active. Asks for the frame of the next change.
  // Unlike Now, the read leaves a painting repeatable: RepeatPainted takes
  // it again while the answer stands (the same cycle, activity and motion
  // setting, the change still ahead), and asks for that frame again.
  bool Blink(int64_t& since, bool& running, int64_t period, int64_t lit);
  // The value of (id, slot) to draw now on its way to target. The first
  // request rests at its target; a new target starts from the current value.
  // Outside a frame, without a clock or for a zero ID: the target itself.
  // A value on its way counts as a taint (RepeatPainted); one at rest at its
  // target (reduced motion's jumps included) is logged instead.
  float Animate(ID id, uint8_t slot, float target, const gfx::Motion& motion);
  // Keeps the slots of the previous frame's declaration alive through this
  // frame's sweep, for a page that replays instead of declaring again.
  void KeepDeclaredMotion();
  // Bracket the page's declaration; EndDeclaration tells whether what was
  // declared read hover- or time-dependent state (then it must be declared
  // again next pass).
  void BeginDeclaration();
  bool EndDeclaration();

  // -- interaction and focus (interaction.cpp) --

  // Frame inputs, set by the window runtime before every paint.
  // SetInteraction clears the hover details below, which the runtime then
  // sets again.
  void SetInteraction(ID hovered, ID pressed, ID focused, bool focusVisible);
  void SetHoverOnly(bool hoverOnly);
  void SetHoverFromLayout(bool fromLayout);
  void SetHoveredRole(gfx::Role role);
  void SetHoveredDisabled(ID id);
  void SetPointerOnSurface(bool onSurface);
  void SetTouched();  // never cleared
  // Once, when the window opens: text fields use the platform's context menu.
  void SetNativeTextMenu(bool native);
  bool NativeTextMenu() const;

  // Queries for painters. Those that change with pointer movement alone
  // (Hovered, HoveredRole, HoveredDisabled, PointerOnSurface, HoverCrossed,
  // StateOf) mark a running declaration volatile.
  ID Hovered();
  gfx::Role HoveredRole();
  ID HoveredDisabled();
  bool PointerOnSurface();
  // The pointer really entered another element (not a layout change).
  bool HoverCrossed();
  ID Pressed() const;
  ID Focused() const;
  // The focused element while the focus ring shows, else the zero ID.
  ID FocusVisible() const;
  // Hovered, Pressed, Focused and FocusVisible of one element; the zero
  // State for the zero ID.
  gfx::State StateOf(ID id);
  gfx::InteractionKey Interaction() const;

  // Event pass: a click delivered to painters.
  void BeginEventPass(ID clicked, const gfx::ClickInfo& info);
  void EndEventPass();
  bool Clicked(ID id);
  // (index, true) when the click hit the positional child `index` of scope.
  std::pair<int64_t, bool> ClickedIn(gfx::Scope scope);
  // (info, whether an event pass is running).
  std::pair<gfx::ClickInfo, bool> ClickInfo();
  // Some painter asked about clicks this frame (else no event pass is run).
  bool ListensForClicks() const;
  // An event pass is running. Unlike ClickInfo, asking does not count as
  // listening.
  bool EventPass() const;
  // Counts this frame as listening for clicks without asking about one: a
  // page that replays a kept pass declares nothing, yet still wants the
  // window's next click. Reset clears it.
  void ListenForClicks();

  // Pointer pass: a pointer event delivered to painters.
  void BeginPointerPass(const PointerEvent& event);
  // Whether a painter consumed the event; ends the pass.
  bool EndPointerPass();
  std::pair<PointerEvent, bool> PointerOn(ID id);
  std::pair<PointerEvent, bool> PointerIn(gfx::Scope scope);
  gfx::PointerPassState PointerPass();
  void Consume();
  bool ListensForPointer() const;
  // A pointer pass is running. Unlike PointerPass, asking does not count as
  // listening.
  bool HasPointerEvent() const;
  // Counts this frame as listening for pointer events (see ListenForClicks).
  void ListenForPointer();
  // Queues fn to run after the event or pointer pass; dropped outside one.
  void AfterPaint(std::function<void()> fn);
  // Runs the queued functions in order; what they queue waits for the next
  // run.
  void RunAfterPaint();
  // Take away and put back the pass's event, so that a retry pass inside the
  // same paint does not deliver it twice.
  gfx::DeliverySnapshot SuspendDelivery();
  void ResumeDelivery(const gfx::DeliverySnapshot& snapshot);
  // This paint came from pointer movement, animation or timers only.
  bool HoverOnly() const;

  // Focus structure, declared while painting. Traps, escape targets and the
  // initial focus keep the innermost declaration; at one depth the last.
  void PushFocusScope(ID scope);  // the zero ID is ignored
  void PopFocusScope();           // nothing on an empty stack
  ID FocusScope() const;          // the innermost scope, or zero
  void TrapFocus(ID scope);
  void SetEscapeTarget(ID id);
  void SetInitialFocusWithVisibility(ID id, bool visible);
  ID TrappedFocusScope() const;
  ID EscapeTarget() const;
  ID InitialFocus() const;
  bool InitialFocusVisible() const;
  void RequestFocus(ID id);  // the last call wins
  ID FocusRequest() const;
  // Moves the focus to `id` for the rest of this pass, ahead of the window's
  // settling (the ring's visibility stays): an element that asks for the
  // focus as it is declared, and paints as focused, needs no second pass to
  // show it. The window compares what it settles on with the interaction
  // the pass ended with and paints again, refusing grants, when they
  // differ. False, and nothing changed, while grants are refused.
  bool GrantFocus(ID id);
  // Whether GrantFocus moves the focus (true until set otherwise; Reset
  // keeps it).
  void SetFocusGrants(bool allowed);
  void RequestFocusOnce(ID id);
  ID FocusOnce() const;
  ID TakeFocusOnce();  // reads and clears
  void ReleaseFocus(ID id);
  ID FocusRelease() const;
  void ReturnFocus(ID id);  // the zero ID is ignored
  // Valid until the next Reset.
  std::span<const ID> FocusReturns() const;

  // Tab stops. DialogFooter groups the footer buttons recorded since the
  // mark. OneTabStop keeps one Tab stop among the hits since the mark: it
  // appends the group's IDs to buffer and returns the chosen stop (the
  // focused one, else preferred, else the first), or zero for no group.
  void DialogFooter(const gfx::Mark& since);
  ID OneTabStop(ID preferred, std::vector<ID>& buffer, const gfx::Mark& since);

  // Hover hints (tooltip texts). Hints recorded with a zero owner get the
  // default owner; all get the default side.
  void SetHoverHintOwner(gfx::Scope owner);
  void SetHoverHintSide(uint8_t side);
  gfx::Scope HoverHintOwner() const;
  uint8_t HoverHintSide() const;
  void HoverHint(gfx::Scope owner, std::string_view text, Rect bounds, ID target = {});
  // The hint shown at a point: the highest layer, then the latest, not
  // covered by a hit recorded above it. The zero hint when none; valid until
  // the next Reset.
  const gfx::HoverHint& HoverHintAt(gfx::Scope owner, Point point) const;

  // -- paths, fills, strokes and gradients (path.cpp, fill.cpp, stroke.cpp, gradient.cpp) --

  // Tessellates a path (commands in view coordinates from (0, 0) to
  // view_width x view_height, mapped onto target with independent x and y
  // scales) and records its fill, then its stroke, as triangles.
  void DrawPath(std::span<const PathCommand> commands, float view_width, float view_height,
                Rect target, const PathStyle& style);
  // The same triangles appended to dst instead of the canvas's list (dst is
  // moved in and out, no copy). They still carry the canvas's layer, clip
  // snapshot and order numbers, and the order counter advances.
  FrameList<gfx::Triangle> PathTriangles(FrameList<gfx::Triangle> dst,
                                         std::span<const PathCommand> commands, float view_width,
                                         float view_height, Rect target, const PathStyle& style);
  // The canvas's own path builder, emptied (storage kept).
  gfx::PathBuilder& PathBuilder();

  // Tessellation steps shared by the outline, icon and transform code. They
  // work on the contour set (pathPoints_, contourEnds_, contourClosed_) and
  // the ring set (ringPoints_, ringEnds_), in canvas coordinates.

  // Records one triangle of tessellated geometry (see primitives.h for the
  // edge mask); below mask 8 it may be cut by the innermost rounded clip.
  void appendTriangleEdges(uint8_t mask, Point p0, Point p1, Point p2, gfx::Color colour);
  // Fills the contour set with a fill rule (fill.cpp).
  void fillContours(PathFillRule rule, gfx::Color colour);
  // Whether contour k contains contour j (one of j's first four points
  // winds around k).
  bool ringContains(int32_t k, int32_t j) const;
  // Triangulates the ring set and records the triangles, outline edges
  // marked.
  void earClipRings(gfx::Color colour);
  // Stroke builders (stroke.cpp); hw is half the stroke width. Opaque strokes
  // are built from pieces that may overlap, translucent ones as one outline
  // that does not.
  void strokeFlattenedContour(std::span<const Point> points, bool closed, bool opaque,
                              StrokeCap cap, StrokeJoin join, float hw, gfx::Color colour);
  void dashStrokeContours(bool opaque, StrokeCap cap, StrokeJoin join, float hw, gfx::Color colour);
  void strokeContourOverlapping(std::span<const Point> points, bool closed, StrokeCap cap,
                                StrokeJoin join, float hw, gfx::Color colour);
  void strokeContour(std::span<const Point> points, bool closed, StrokeCap cap, StrokeJoin join,
                     float hw, gfx::Color colour);
  void appendStrokeQuad(bool butt_start, bool butt_end, Point a, Point b, float hw,
                        gfx::Color colour);
  void appendStrokeJoin(StrokeJoin join, Point p0, Point p1, Point p2, float hw, gfx::Color colour);
  void appendCapGeometry(StrokeCap cap, Point p, Point outward, float hw, gfx::Color colour);
  void appendDisc(Point centre, float radius, gfx::Color colour);
  // With runs, the index in dst where each vertex's points begin is appended
  // to it: the first point, then one run per segment end (for a closed
  // contour the last run is the join at the first point).
  std::vector<Point>& offsetSide(std::vector<Point>& dst, std::span<const Point> points,
                                 bool closed, float side, float hw, StrokeJoin join,
                                 std::vector<int32_t>* runs = nullptr);
  std::vector<Point>& appendCap(std::vector<Point>& ring, StrokeCap cap, Point p, Point outward,
                                Point from, Point to, float hw);
  // Replaces the triangles recorded from index start on by their pieces
  // shaded along the gradient (gradient.cpp); pieces keep their source's
  // order number, invisible ones are dropped.
  void shadeGradient(size_t start, const LinearGradient& gradient, const GradientAxis& axis,
                     float alpha);

  // -- text (text.cpp, mono.cpp, wrap.cpp) --

  // One entry of the monospace cell memo.
  struct cellSizeMemo {
    float size = 0, width = 0, height = 0, baseline = 0, rule = 0, heavy = 0;
    gfx::MonoFace face = gfx::MonoFace::kDefault;
    float scale = 0;  // the pixel scale it was computed at
    uint32_t generation = 0;
    bool filled = false;
  };
  struct cellSizeMemos {
    std::array<cellSizeMemo, 4> entries;
    int64_t next = 0;  // the slot the next store overwrites
  };
  struct monoCellSize {
    float width = 0, height = 0, baseline = 0, rule = 0, heavy = 0;
  };
  // The widths of short labels (LabelWidth): a text of at most
  // kWidthMemoText bytes is measured once for its size, weight and font
  // generation, whichever control asks (a label that moves to another
  // control is looked up). Sets of two ways, so it stays kWidthMemoSlots
  // entries; a new engine empties it.
  static constexpr size_t kWidthMemoText = 24, kWidthMemoSlots = 256;
  struct widthMemo {
    std::array<char, kWidthMemoText> text{};
    uint32_t length = 0;            // 0: an empty slot (an empty text is never kept)
    uint32_t size = 0, weight = 0;  // their bits
    uint32_t generation = 0;
    float width = 0;
    bool older = false;  // a set's first way: whether it is the one the next store takes
  };
  // The measure itself: the engine's, else the reference metrics'; stable
  // is false when an engine's zero answer fell back to the metrics (not
  // kept: the engine may answer once its fonts are in).
  float measureTextWidth(std::string_view text, float size, float weight, bool& stable);
  // LabelWidth of a text of 1 to kWidthMemoText bytes, through the memo.
  [[gnu::noinline]] float keptWidth(std::string_view text, float size, float weight);
  monoCellSize monoCell(gfx::MonoFace face, float size);
  float monoWidth(std::string_view text, const TextStyle& style);
  // The styled engine for italic text, else null.
  gfx::StyledTextEngine* styledFor(const TextStyle& style) const;
  // The text as drawn (with a direction mark in front when the style forces
  // another direction; then it lives in labelText_) and whether it reads
  // right to left.
  std::pair<std::string_view, bool> resolvedTextDirection(std::string_view text,
                                                          const TextStyle& style);
  // The string and x of a label.
  std::pair<std::string_view, float> placeLabel(std::string_view text, const TextStyle& style,
                                                gfx::Alignment alignment, Rect bounds);
  // Wrapping through the canvas's measure (wrap.cpp).
  // The rows go to sink: row(line) for a line that views text, cut(line)
  // for the cut last line.
  void wrapLines(gfx::wrapSink& sink, std::string_view text, const gfx::lineFont& font, float width,
                 int64_t maxLines, gfx::EllipsisCache* cache);
  std::string_view cutLine(std::string_view text, const gfx::lineFont& font, bool middle,
                           float width);
  std::string_view ellipsizeCached(std::string_view text, const gfx::lineFont& font,
                                   gfx::EllipsisCache* cache, float width);

  std::shared_ptr<gfx::TextEngine> engine_;
  gfx::FontFamilyAware* aware_ = nullptr;   // engine_ as font-family aware, or null
  gfx::MonoCellEngine* monoCells_ = nullptr;  // engine_ as cell engine, or null
  std::vector<gfx::TextSpan> spans_;          // selection scratch
  std::vector<textmetrics::Span> referenceSpans_;
  cellSizeMemos cellSizes_;
  std::unique_ptr<std::array<widthMemo, kWidthMemoSlots>> widthMemos_;  // made on the first measure
  std::unique_ptr<std::array<gfx::fitEntry, kFitSlots>> fits_;  // made on the first cut
  std::string labelText_;   // a label's text with its direction mark
  std::string cutScratch_;  // a cut too long for the cache

  // Text is measured by the window's text engine, or by the reference
  // metrics when none is set or its width is not above 0. Offsets are UTF-8
  // byte offsets, clamped to the text and moved back to a code-point start
  // before every caret and selection call and after every offset-at call.
  // Monospace text (TextStyle::Mono) is measured in whole cells.

  // Stores the engine (with its optional interfaces) and empties the
  // monospace cell memo and the fitted-line cache.
  void SetTextEngine(std::shared_ptr<gfx::TextEngine> engine);
  // The engine's font generation, 0 without a font-family-aware engine.
  // Text caches treat entries of another generation as missing.
  uint32_t FontGeneration() const;
  // The engine measuring the canvas's texts (null: the reference metrics),
  // for caches of measured text to tell a new engine from the old.
  const gfx::TextEngine* TextEngineInUse() const { return engine_.get(); }

  // 0 for an empty text. TextWidth is the same measure.
  float TextWidthWeight(std::string_view text, float size, float weight);
  // TextWidthWeight of a control's label. A short label's width is kept for
  // its size, weight and the font generation (so an engine's widths may
  // change only with a new generation, or engine), whichever control asks:
  // one measured by a button is looked up when another button shows it.
  float LabelWidth(std::string_view text, float size, float weight);
  float TextWidth(std::string_view text, float size, float weight);
  // Cells times the cell advance for monospace text; the styled engine for
  // italic text; else TextWidthWeight.
  float TextWidthStyle(std::string_view text, const TextStyle& style);
  // The monospace cell (width, height) of a face at a size.
  gfx::Size MonoCellSize(gfx::MonoFace face, float size);
  // The baseline of monospace text centred in a box of the given height; 0
  // without a cell baseline (no cell engine).
  float MonoBaseline(gfx::MonoFace face, float size, float boxHeight);
  // The baseline of a one-line label of a style in a row.
  float LabelBaseline(const TextStyle& style, float rowHeight);
  // kRightToLeft when the text's first strong character is right-to-left,
  // else kLeftToRight.
  static gfx::TextDirection TextDirectionOf(std::string_view text);

  // Records a one-line label. A forced direction that differs from the
  // text's own puts U+200E or U+200F in front of it; text wider than its box
  // starts at the box's left edge.
  void LabelAligned(std::string_view text, const TextStyle& style, gfx::Alignment alignment,
                    Rect bounds);
  void Label(std::string_view text, Rect bounds, const TextStyle& style);        // start
  void LabelCenter(std::string_view text, Rect bounds, const TextStyle& style);  // centre
  // The string and x that LabelAligned would record; records nothing.
  std::pair<std::string, float> LabelOrigin(std::string_view text, const TextStyle& style,
                                            gfx::Alignment alignment, Rect bounds);
  // The x alone of LabelOrigin: records and allocates nothing, for painters
  // that place a label every frame.
  float LabelOriginX(std::string_view text, const TextStyle& style, gfx::Alignment alignment,
                     Rect bounds);
  // A text item's monospace runs; empty without runs or for a slice outside
  // the list. Valid like Texts().
  std::span<const gfx::TextRun> TextRuns(const gfx::Text& text) const;

  float TextCaret(std::string_view text, int64_t index, float size, float weight);
  float TextCaretStyle(std::string_view text, const TextStyle& style, int64_t index);
  // Appends the spans covering the bytes between from and to (in either
  // order), in visual order, to buffer and returns it.
  std::vector<gfx::TextSpan>& TextSelection(std::vector<gfx::TextSpan>& buffer,
                                            std::string_view text, int64_t from, int64_t to,
                                            float size, float weight);
  std::vector<gfx::TextSpan>& TextSelectionStyle(std::vector<gfx::TextSpan>& buffer,
                                                 std::string_view text, int64_t from, int64_t to,
                                                 const TextStyle& style);
  int64_t TextOffsetAt(std::string_view text, float size, float weight, float x);
  int64_t TextOffsetAtStyle(std::string_view text, const TextStyle& style, float x);

  // Wrapping (wrap.cpp). Lines are broken at line-break opportunities, then
  // between Hangul syllables or inside tokens (paths, URLs), else at the last
  // whole cluster; at most maxLines lines, the last one cut with "…" when
  // text remains (the cache then reports Truncated).
  std::vector<std::string> WrapLines(std::string_view text, float size, float weight, float width,
                                     int64_t maxLines);
  std::vector<std::string> WrapLinesCached(std::string_view text, float size, float weight,
                                           float width, int64_t maxLines,
                                           gfx::EllipsisCache* cache);
  // Appends the lines to buffer, in the style's font.
  std::vector<std::string>& WrapLinesStyle(std::vector<std::string>& buffer, std::string_view text,
                                           int64_t maxLines, gfx::EllipsisCache* cache, float width,
                                           const TextStyle& style);
  // The same rows as byte ranges of text, appended to rows: a cut last
  // line is the row {-1, -1}, whose text is the cache's result (so the
  // cache must not be null when maxLines can cut). Allocates only when rows
  // grows.
  std::vector<gfx::TextRow>& WrapRowsStyle(std::vector<gfx::TextRow>& rows, std::string_view text,
                                           int64_t maxLines, gfx::EllipsisCache* cache, float width,
                                           const TextStyle& style);
  // One wrapped row of a long text at regular weight, through the canvas's
  // measure; the estimate uses the reference metrics (no engine calls).
  gfx::WrappedRow WrapRow(std::string_view text, int64_t start, float size, float width);
  gfx::WrappedRow WrapRowEstimate(std::string_view text, int64_t start, float size, float width);
  // Empty for a width of 0 or less; the text itself when it fits; else the
  // longest prefix with "…" (FitLineMiddle: a head and a tail around "…").
  // A cut lives in the fitted-line cache: the view is valid until the next
  // fitting or wrapping call on this canvas or SetTextEngine.
  std::string_view FitLine(std::string_view text, float size, float weight, float width);
  std::string_view FitLineMiddle(std::string_view text, float size, float weight, float width);
  // A label fitted to its box; when cut, the full text becomes a hover hint
  // over the box for the current hint owner.
  void LabelEllipsis(std::string_view text, const TextStyle& style, Rect bounds, ID target = {});
  // LabelEllipsis when a hover-hint owner is set, else the full label.
  void LabelOrEllipsis(std::string_view text, const TextStyle& style, Rect bounds,
                       ID target = {});

  // -- cell glyphs (cellglyph.cpp) --

  // Appends to the two lists the placed shapes of every cell glyph of a text
  // recorded on this canvas, in the order of the text, with the text's layer,
  // clip and order. Nothing when the text's CellWidth or box is empty. The
  // shapes are drawn once per code point and cell geometry and then come
  // from the cache; no clip of the canvas acts on them, and the canvas's
  // order counter and clip state are left as they were.
  void CellGlyphGeometry(FrameList<gfx::Rectangle>& rectangles, FrameList<gfx::Triangle>& triangles,
                         const gfx::Text& text);
  // The same with the text's runs given (a frame builder fed lists by hand).
  void CellGlyphGeometry(FrameList<gfx::Rectangle>& rectangles, FrameList<gfx::Triangle>& triangles,
                         const gfx::Text& text, std::span<const gfx::TextRun> runs);
  // The line geometry of a text: device scale (1 while no pixel scale is
  // set), the snapped top and height, and the rule thicknesses.
  gfx::cellLine cellLine(const gfx::Text& text);
  // The cached or freshly drawn shapes of a code point in a cell; valid
  // until the next call.
  const CellGlyphShapes& glyphShapes(const cellMetrics& metrics, int32_t r);
  const cellGlyphCache& CellGlyphCache() const { return cellCache_; }

  // -- clips, transforms and presence --

  // Poses (pose.cpp): BeginPose ... EndPose transforms what the widget
  // recorded in between, hit regions included, toward the animated pose.
  // Every begin is matched by one EndPose in the same frame, nested with the
  // presence markers; EndPose without an open marker does nothing.
  void BeginPose(ID id, uint8_t slot, const gfx::Pose& pose, const gfx::Motion& motion,
                 Point pivot);
  void EndPose();
  // Whether any pose or presence marker is open (content may move into view).
  bool Posing() const { return !open_.empty(); }
  // A pose at rest that slides the widget from its last layout origin to
  // origin; closed by EndPose.
  void BeginGlide(ID id, uint8_t slot, Point origin, const gfx::Motion& motion);
  // The origin at which the glide of (id, slot 0) is drawn now; false when
  // none is running or motion is off.
  std::pair<Point, bool> GlideShown(ID id);

  // Presence transitions (presence.cpp): enter while drawn, exit replayed by
  // EndFrame once the widget is no longer drawn.
  void BeginPresence(ID id, uint8_t slot, const gfx::Presence& presence, Point pivot);
  void EndPresence();
  // The rectangle moved by the hit motions recorded for hit index (0-based)
  // in this frame; (zero, false) when it did not move.
  std::pair<Rect, bool> HitPresenceRect(int64_t index, Rect rect) const;

  // Transform steps (transform.cpp), working on the lists since a marker.
  // Merges triangles (ordered by Order) into the list from first on; on an
  // equal order the new triangle goes first.
  void insertTrianglesByOrder(size_t first, std::span<gfx::Triangle> triangles);
  // Replaces each bordered rectangle pair from first on by a ring in the
  // backing's colour; the backing stays, made transparent.
  void vectorizeBorderBackings(size_t first);
  void appendRoundedBorderRing(const gfx::Rectangle& backing, const gfx::Rectangle& fill);
  // Rotated content: every rectangle since the marker becomes a fan of
  // triangles at its order.
  void turnRectangles(const presenceOpen& marker);
  void recordHitMotions(const gfx::hitMotion& motion, const presenceOpen& marker);

  // -- outlines, gradient fills and icons (outline.cpp, icon.cpp, iconcache.cpp, trim.cpp) --

  // The ring of RoundedOutline drawn in dashes along its centre line: dashes
  // of 6 and gaps of 4 tenths of ten border widths, fitted around the ring.
  void DashedRoundedOutline(Rect bounds, float radius, float width, gfx::Color colour);
  // A rounded box filled with a multi-stop gradient at an angle in degrees:
  // 0 runs from the bottom edge up, 90 from left to right. Stops whose
  // position is below an earlier one act at the earlier position.
  void FillGradient(std::span<const GradientStop> stops, Rect bounds, float radius, float angle);
  // A box filled with a two-colour gradient between two canvas points, held
  // constant beyond either end.
  void FillLinearGradient(Rect bounds, const LinearGradient& gradient);
  // An icon fitted and centred in rect, on whole device pixels, in a tint.
  // The icon's data must outlive the canvas (see icon.h).
  void DrawIcon(const Icon& icon, Rect rect, gfx::Color tint);
  // The same under a transform; the reveal and box clips it pushes are
  // popped again on every way out.
  void DrawIconTransformed(const Icon& icon, Rect rect, gfx::Color tint,
                           const IconTransform& transform);
  // What DrawIconKept found for an icon in a box of one size: kept by a
  // painter that draws the same icon in boxes of that size many times a
  // pass (a select's chevron). Empty until the first draw.
  struct KeptIcon {
    iconKey key;  // the icon's, at the fit size and pixel scale below
    float width = 0, height = 0;  // the box's size
    double scale = 0, deviceWidth = 0, deviceHeight = 0;  // the fitted icon's, in pixels
    uint16_t layer = 0;
    bool hasClip = false;
    Rect clip;
    gfx::Color tint;
    PaintedIconList painted;  // at the box's corner
  };
  // DrawIcon, recording the same triangles; while the icon, the box's size,
  // the tint, the pixel scale, the layer and the clip are kept's, only the
  // box's place is worked out again.
  void DrawIconKept(const Icon& icon, Rect rect, gfx::Color tint, KeptIcon& kept);

  // Steps of the outlines and gradient fills (outline.cpp).
  // One strip piece of a ring: (outer a, outer b, inner b) with mask 1 when
  // the outer points differ, (outer a, inner b, inner a) with mask 2 when the
  // inner points differ.
  void appendOutlineSegment(Point outer_a, Point outer_b, Point inner_a, Point inner_b,
                            gfx::Color colour);
  // The outline of a rounded box (radius clamped to half the shorter side)
  // into fillPoints_, from the top-left corner clockwise.
  std::span<const Point> roundedOutline(Rect bounds, float radius);
  // One triangle cut into bands between the stops, each band recorded.
  void appendGradientTriangle(uint8_t mask, std::span<const GradientStop> stops,
                              const GradientAxis& axis, Point p0, Point p1, Point p2);
  // One band: before the first stop (i 0), after the last (i = stops), or
  // between stops i - 1 and i over positions p0 to p1.
  void appendGradientPiece(size_t i, float p0, float p1, std::span<const GradientStop> stops,
                           const GradientAxis& axis, GradientPolygon& polygon);

  // Steps of icon drawing (icon.cpp).
  // The nearest whole device pixel, and v rounded up to a half device pixel
  // (values already on a half pixel stay), at PixelScale().
  float snapToDevice(float v) const;
  float snapToHalfDeviceUp(float v) const;
  // The icon fitted and centred in box: whole device pixels wide, the height
  // keeping the aspect ratio; none when the fitted size is not above 0.
  std::optional<Rect> iconTarget(const Icon& icon, Rect box) const;
  // Whether the icon shows anything in the tint.
  static bool paints(const Icon& icon, gfx::Color tint);
  void drawIconClipped(const Icon& icon, Rect target, gfx::Color tint,
                       const IconTransform& transform);
  // Per-contour motion under the whole-icon placement; clip may be null.
  void drawIconPartsClipped(const Icon& icon, Rect target, gfx::Color tint,
                            const iconPlacement& placement, std::span<const IconPart> parts,
                            const iconClipShape* clip);
  // Splits the outline into contours (views of its list, no layers) in
  // iconContours_; commands before the first move belong to none. Valid
  // until the next call.
  std::span<const Icon> appendContours(const Icon& icon);

  // The caches and placed drawing (iconcache.cpp).
  // keep, when not null, takes the painted list.
  void drawIconCached(const Icon& icon, float fit, Point origin, gfx::Color tint,
                      PaintedIconList* keep = nullptr);
  // The cached tessellation of the icon at a fit size.
  iconTriangleList iconTriangles(const Icon& icon, float fit, gfx::Color tint);
  iconTriangleList trianglesFor(const iconKey& key, const Icon& icon, float fit, gfx::Color tint);
  // iconTriangles drawn through a placement; clip may be null.
  void drawIconPlacedClipped(const Icon& icon, float fit, gfx::Color tint,
                             const iconPlacement& placement, const iconClipShape* clip);
  void drawIconTrianglesPlaced(std::span<const iconTriangle> triangles, gfx::Color tint,
                               const iconPlacement& placement, const iconClipShape* clip,
                               const Icon& icon);
  // Appends the icon's colour-free triangles at a fit size to list. The
  // canvas's triangles, rectangles and order counter are left as they were,
  // and rounded clips in force do not cut the result.
  std::vector<iconTriangle>& tessellateIconInto(const Icon& icon, float fit, gfx::Color tint,
                                                std::vector<iconTriangle>& list);
  iconTriangleList tessellateIcon(const Icon& icon, float fit, gfx::Color tint);
  // Into iconTrimTriangles_, valid until the next call.
  std::span<const iconTriangle> tessellateIconScratch(const Icon& icon, float fit,
                                                      gfx::Color tint);
  // Draws the outline, then each layer, onto the canvas's list, calling
  // layer_done(-1) after the outline and layer_done(i) after layer i.
  template <typename LayerDone>
  void paintIconShapes(const Icon& icon, Rect box, gfx::Color tint, LayerDone&& layer_done);
  struct iconPaint {
    uint16_t layer = 0;
    bool hasClip = false;
    Rect clip;
  };
  iconPaint iconPaintState() const;
  // Room for n more triangles on the canvas's list.
  void roomForTriangles(size_t n);

  // Contour trimming (trim.cpp). The trimmed icon's commands live in
  // trimCommands_: valid until the next trim on this canvas.
  Icon trimIconContour(const Icon& icon, float from, float to);
  // The flattened outline in trimPoints_ and whether a close was met.
  std::pair<std::span<const Point>, bool> trimContourPoints(std::span<const PathCommand> commands);
  // The stretch between two distances along the polyline, as an open
  // contour in trimCommands_.
  std::span<const PathCommand> trimPolyline(std::span<const Point> points, bool closed, float from,
                                            float to);

  friend struct IconTestAccess;  // the tests count tessellations

  friend struct presenceTransform;
  friend struct presenceSnapshot;
  friend struct TransformTestAccess;  // tests and benchmarks record texts directly

 private:
  // The lists one frame records into. The kept previous frame holds a second
  // set, swapped in whole at Reset.
  struct primitiveLists {
    FrameList<gfx::Rectangle> rectangles;
    TriangleList triangles;
    FrameList<gfx::Shadow> shadows;
    FrameList<gfx::Image> images;
    FrameList<gfx::Text> texts;
    FrameList<gfx::TextRun> runs;
    FrameList<gfx::Hit> hits;
    FrameList<gfx::HoverHint> hoverHints;
    FrameList<gfx::HitText> hitTexts;
    FrameList<gfx::CursorImageFunc> cursorImageAts;
    FrameList<gfx::NativeView> nativeViews;

    void swap(primitiveLists& other) noexcept;
  };
  // Release marks: the lengths at the last trim of the lists whose entries
  // hold references.
  struct canvasTails {
    int64_t images = 0;
    int64_t texts = 0;
    int64_t hits = 0;
    int64_t hitTexts = 0;
    int64_t nativeViews = 0;
    int64_t hoverHints = 0;
    int64_t cursorImageAts = 0;
  };
  struct previousPaint {
    bool keep = false;   // on for good once KeepPrevious ran
    uint32_t epoch = 0;  // raised at every Reset
    primitiveLists lists;
    canvasTails tails;  // the marks of the storage now held in lists
  };

  // Recording helpers (canvas.cpp).
  uint16_t currentLayer() const;
  uint32_t nextOrder();
  std::pair<bool, Rect> clipSnapshot() const { return {clipState_.has, clipState_.clip}; }
  size_t overlayBase() const;
  // Works out clipState_ again; called after every change of clips_ or
  // overlayClips_ (clipPushed after a push of a clip).
  void clipsChanged();
  void clipPushed();
  float roundToDevice(float v) const;
  float borderWidth(float w) const;
  Rect snapRect(Rect bounds, float radius) const;
  Rect snapBox(Rect bounds, float radius) const;
  void appendRectangle(Rect bounds, gfx::Color colour, float radius);
  void recordRectangle(Rect bounds, gfx::Color colour, float radius);  // canvas.cpp only
  void releaseTail();
  void trimCapacity();
  // The innermost rounded clip in force, searched down to the overlay base.
  std::pair<gfx::Clip, bool> roundedClip() const {
    return {clipState_.roundedClip, clipState_.rounded};
  }
  // Records the rectangle cut by a rounded clip; false when it did not.
  bool appendRectangleRounded(const gfx::Clip& clip, Rect rect, gfx::Color colour, float radius);

  // Kept content (kept.cpp).
  // Counts a read or request that a repeated painting could not reproduce
  // (RepeatPainted); the const queries count too.
  void taint() const { ++taints_; }
  mutable uint32_t taints_ = 0;
  // The elements whose state StateOf answered this frame, in order; read
  // back by RepeatPainted against the last frame's interaction.
  FrameList<ID> stateReads_;
  // An animated value Animate answered at rest at its target, which the
  // read does not taint: a repeat holds while the slot still rests there.
  // `at` is where the slot stood in the motion state's list then (where a
  // repeat looks first).
  struct restRead {
    ID id;
    float target = 0;
    uint32_t at = 0;
    uint8_t slot = 0;
  };
  // The rests Animate answered this frame, and the blinks Blink answered
  // (a zero ID; `at` is the blink's entry in the list of its frame), in
  // order; checked and kept alive by RepeatPainted.
  FrameList<restRead> restReads_;
  // Whether the rests logged in [from, to) still stand (each slot at rest at
  // the same target now); when `keep`, their slots count as asked for this
  // frame and the log's entries point at where they stand now.
  [[gnu::noinline]] bool restsStand(uint32_t from, uint32_t to, bool keep);
  // A blink Blink answered: its cycle, what the answer depended on and the
  // answer.
  struct blinkRead {
    int64_t since = 0;
    int64_t period = 0;
    int64_t lit = 0;
    bool clock = false;
    bool active = false;  // the window was active
    bool reduce = false;
    bool answer = true;
  };
  // The blinks of this frame and of the last one, by the parity of their
  // frame's epoch: a repeat checks the last frame's, and copies them to this
  // frame's list for the next frame to check again.
  std::array<FrameList<blinkRead>, 2> blinkReads_;
  FrameList<blinkRead>& blinksOf(uint32_t epoch) { return blinkReads_[epoch & 1]; }
  // Whether the blink logged at `at` among the last frame's still answers
  // as it did; when `keep`, it is copied to this frame's list (its new
  // place in `at`) and its next change asked for as Blink asked.
  bool blinkStands(uint32_t& at, bool keep);
  // blinkStands of each blink logged in [from, to) among the rests.
  [[gnu::noinline]] bool blinksStand(uint32_t from, uint32_t to, bool keep);
  // The answer of a blink of that cycle in this frame, and the delay to its
  // next change (0 when it does not change), for an active window with a
  // clock and without reduced motion.
  std::pair<bool, int64_t> blinkPhase(int64_t since, int64_t period, int64_t lit);
  // The frame's time as Now answers it, without its taint.
  int64_t blinkNow();
  // A cached icon's painted triangles recorded by reference at origin with
  // the next order numbers, and logged for a repeat to record them again:
  // the triangle list lets go of the painted lists at every Reset, the log's
  // slots hold on to them (a slot keeps what it held while that stays the
  // same, so a steady frame copies no reference).
  struct iconRun {
    PaintedIconList painted;
    Point origin;
    uint32_t order = 0;
  };
  FrameList<iconRun> iconRuns_;
  uint32_t iconRunTriangles_ = 0;  // the triangles the log's runs stand for
  void appendIconRun(const PaintedIconList& painted, Point origin);
  // The runs logged in [from, to) of the last frame recorded again.
  [[gnu::noinline]] void iconRunsAgain(uint32_t from, uint32_t to);
  // Whether each element whose state was logged in [from, to) is in the
  // state it was in the last frame.
  // Whether what is in force (clip, layer, focus scope, hint owner) is what
  // the painting at from was recorded under.
  bool paintsUnderAsRecorded(const PaintStamp& from) const;
  bool readsStand(uint32_t from, uint32_t to) const;
  // Raised whenever a slot of the lists may no longer hold what the last
  // frame recorded in it: a rewind, a hand-over of the hits, a swap with
  // the kept frame.
  uint32_t slotsGeneration_ = 0;
  void rotate();
  void trimPrevious();
  static bool holds(const primitiveLists& lists, const gfx::Mark& counts);

  // Hit regions (hit.cpp).
  gfx::ID innermostScope() const;
  // The region being recorded: its numbers and flags in a hit record whose
  // texts and shared records stay empty, and its texts and shared records as
  // the recorder was given them (valid until commitRegion).
  struct stagedRegion {
    gfx::Hit fields;
    std::string_view label, value, hint, description;
    uint64_t valueRevision = 0;
    const std::shared_ptr<const gfx::CursorImage>* cursorImage = nullptr;
    const std::shared_ptr<const gfx::TextSelection>* textSelection = nullptr;
  };
  // Cuts the bounds (x, y, w, h) to the active clip and stages the next
  // region, empty but for bounds, scope and layer; null when it has no area
  // (under a clip only, when keepEmptyUnclipped). The caller fills it, then
  // commitRegion writes into the next slot what differs from what it holds.
  stagedRegion* openRegion(float x, float y, float w, float h, bool keepEmptyUnclipped);
  void commitRegion();
  // The text record HitWithText made for the region HitWithBrief records
  // next (1-based into the frame's hit texts); 0 none.
  int32_t briefText_ = 0;
  void recordRegion(Rect bounds, bool block, bool surface, bool moves);
  // Change tracking: slot i, the slots from..to, every slot from `from`.
  void markHit(size_t i);
  void markHits(size_t from, size_t to);
  void markHitsFrom(size_t from);
  // Which parts past the label each hit slot may hold (hit.cpp): a bit per
  // part (value, hint, description, shared records, range, states), clear
  // only while the slot's part is known to be empty, so that a region
  // recorded with those parts empty over such a slot compares its first run
  // and label alone and reads no further into the slot. A set bit only asks
  // for the compare. The second list belongs to the kept previous frame's
  // hits and swaps with them.
  std::vector<uint8_t> hitParts_, previousHitParts_;
  uint8_t& hitParts(size_t slot);

  // The record lists, in the order rectangles, triangles, shadows, images,
  // texts, runs, hits, hoverHints, hitTexts, cursorImageAts, nativeViews.
  primitiveLists frame_;
  canvasTails tails_;
  // The text list against the last frame's (TextsUnchangedSince): its
  // length when that frame ended, whether this frame's texts so far differ
  // from it, and the first frame of the run of equal frames before this one.
  // A plain frame's texts were all recorded by LabelAligned and left alone:
  // the fields it sets to constants hold them, so the frame after it
  // compares only the others.
  struct textTracking {
    size_t was = 0;
    bool differs = true;
    bool plain = true;
    uint32_t since = 0;
  };
  textTracking textTrack_;
  // Marks this frame's texts as not the last frame's.
  void textsChanged() { textTrack_.differs = true; }
  // The same for texts changed after recording (or with runs): the frame is
  // no longer plain.
  void textsReworked() {
    textTrack_.differs = true;
    textTrack_.plain = false;
  }
  stagedRegion staged_;
  std::vector<uint64_t> hitChanged_;  // a bit per slot changed since AcknowledgeHits
  size_t hitsChangedFrom_ = 0;        // every slot from here counts as changed
  gfx::Scope hoverHintOwner_;
  uint8_t hoverHintSide_ = 0;
  void hintSince(const gfx::Mark& mark, ID id, std::string_view hint);
  ID regionHintID_;  // HintRegionsOf
  std::string_view regionHint_;
  size_t regionHintFrom_ = 0;  // the hits recorded when it came into force
  bool hasCursorImageAt_ = false;
  // The clip stacks; whoever changes them calls clipsChanged() afterwards.
  std::vector<gfx::Clip> clips_;
  // Each entry is the index in clips_ where an overlay clip begins.
  std::vector<int64_t> overlayClips_;
  // What the two clip stacks give, kept up to date by clipsChanged() so that
  // recording does not walk the stacks for every item.
  struct clipState {
    bool has = false;  // the clip snapshot
    Rect clip;
    bool rounded = false;  // the innermost rounded clip down to the overlay base
    gfx::Clip roundedClip;
  };
  clipState clipState_;
  std::vector<gfx::ID> focusScopes_;  // pushed and popped by the focus code
  std::vector<uint16_t> layers_;
  uint32_t order_ = 0;  // the last order number drawn in this frame

  float titlebarLeading_ = 0;
  float titlebarTrailing_ = 0;
  float titlebarHeight_ = 0;
  float scrollX_ = 0;
  float scrollY_ = 0;

  // -- input and motion (motion.cpp) --

  // Marks the declaration volatile while one is running.
  void noteVolatile();
  // Plays the exits of widgets not drawn this frame (start of EndFrame).
  void leave();

  MotionState motion_;
  bool declaring_ = false;  // the page's declaration phase is running
  bool volatile_ = false;   // the declaration read hover- or time-dependent state

  // -- interaction and focus (interaction.cpp) --

  // Reset's interaction step.
  void resetInteraction();
  // The depth rule of traps, escape targets and the initial focus.
  bool takeAtDepth(int64_t& depth) const;

  ID hovered_;
  gfx::Role hoveredRole_ = gfx::Role::kRegion;
  ID hoveredDisabled_;
  bool onSurface_ = false;
  bool touched_ = false;  // the window has received touch input
  ID prevHovered_;        // hovered_ at the last Reset
  bool focusGrants_ = true;
  gfx::InteractionKey prevInteraction_;  // pressed, focused, focus-visible at the last Reset
  bool hoverFromLayout_ = false;
  bool prevHoverFromLayout_ = false;
  ID pressed_;
  ID focused_;
  ID trappedScope_;
  ID escapeTarget_;
  int64_t trapDepth_ = -1;  // scope depth of the declaration taken; -1 none
  int64_t escapeDepth_ = -1;
  int64_t initialDepth_ = -1;
  ID clicked_;
  gfx::ClickInfo clickInfo_;
  bool eventPass_ = false;
  bool listensForClicks_ = false;
  bool hoverOnly_ = false;
  std::vector<std::function<void()>> afterPaint_;
  PointerEvent pointer_;
  bool hasPointer_ = false;
  bool consumed_ = false;
  bool nativeTextMenu_ = false;
  bool listensForPointer_ = false;
  bool initialFocusVisible_ = false;
  ID initialFocus_;
  ID focusRequest_;
  ID focusOnce_;
  ID focusRelease_;
  std::vector<ID> focusReturns_;
  bool focusVisible_ = false;

  // -- paths, fills, strokes and gradients (path.cpp, fill.cpp, stroke.cpp, gradient.cpp) --
  friend struct PathsTestAccess;  // the tests read the contour set

  // Builds the path's contour set and draws it into the current triangle
  // list (path.cpp).
  void drawPath(std::span<const PathCommand> commands, float view_width, float view_height,
                Rect target, const PathStyle& style);
  // The outline builder's triangles: the band between the two offset sides
  // of strokeContour, piece by piece (stroke.cpp).
  void stripOutline(bool closed, bool start_outline, bool end_outline, gfx::Color colour);
  // Ear-clips the part of the band between the rungs at vertices s and e,
  // leaving the rungs unmarked unless they lie on the outline.
  void clipBandWindow(bool closed, size_t s, size_t e, bool start_outline, bool end_outline,
                      gfx::Color colour);
  // A cap of the outline builder as a fan from `from` (stroke.cpp).
  void outlineCap(StrokeCap cap, Point p, Point outward, Point from, Point to, float hw,
                  gfx::Color colour);
  // appendStrokeQuad and appendStrokeJoin with the directions known.
  void strokeQuad(bool butt_start, bool butt_end, Point a, Point b, Point d, float hw,
                  gfx::Color colour);
  void strokeJoin(StrokeJoin join, Point p1, Point d1, Point d2, float hw, gfx::Color colour);
  // Ends the open contour at pathPoints_'s end, which began at start.
  void finishContour(size_t start, bool closed);
  // Appends a ring to the ring set (reversed: in reverse order).
  void addRing(std::span<const Point> ring, bool reversed = false);
  // The points of contour k of the contour set.
  std::span<const Point> contour(size_t k) const;
  // The rounded-clip cut of one triangle; false when it did not record it.
  bool appendTriangleRounded(const gfx::Clip& clip, uint8_t mask, Point p0, Point p1, Point p2,
                             gfx::Color colour);

  // The contour set: flattened points of all contours, one after the other,
  // the end of each contour and whether a close ended it (1) or not (0).
  std::vector<Point> pathPoints_;
  std::vector<Point> dashPoints_;
  std::vector<int32_t> contourEnds_;
  std::vector<uint8_t> contourClosed_;
  gfx::PathBuilder pathBuilder_;
  std::vector<gfx::Triangle> gradientSource_;
  // Stroke scratch: the offset sides (strokeSideA_ also the merged points of
  // an opaque stroke, strokeSideB_ the arc of a round join) and the outline
  // of an open contour.
  std::vector<Point> strokeSideA_;
  std::vector<Point> strokeSideB_;
  std::vector<Point> strokeRing_;
  // Where each vertex's points begin on strokeSideA_ and strokeSideB_.
  std::vector<int32_t> strokeRunsA_;
  std::vector<int32_t> strokeRunsB_;
  // The ring set handed to the ear clipper: the outer ring, then holes.
  std::vector<Point> ringPoints_;
  std::vector<int32_t> ringEnds_;
  EarcutScratch earcut_;
  // Fill nesting: parent, depth and region memo per contour (three bands),
  // one flag per contour (skipped or used), and the signed areas.
  std::vector<int32_t> parentScratch_;
  std::vector<uint8_t> consumedScratch_;
  std::vector<double> areasScratch_;
  // Per-segment unit directions and offset normals of offsetSide.
  std::vector<Point> edgeDir_;
  std::vector<Point> edgeNormal_;

  // -- text (text.cpp, mono.cpp, wrap.cpp) --

  // -- clips, transforms and presence --

  // Appends the pieces of one triangle cut by shape, all with one layer,
  // order and clip snapshot (roundclip.cpp).
  void appendClipPieces(const iconClipShape& shape, uint8_t mask, Point p0, Point p1, Point p2,
                        gfx::Color colour, uint16_t layer, uint32_t order,
                        std::pair<bool, Rect> snapshot);
  // A new marker holding the current list lengths and order counter.
  presenceOpen openMarker() const;
  // The pose entry for the key, found like motion slots with poseAt_ as the
  // cursor, or made resting at targets; marked seen.
  int poseFor(ID id, uint8_t slot, int64_t now, const PoseChannels& targets);
  // Drops the pose entries not posed this frame (end of EndFrame).
  void sweepPoses();

  std::vector<presenceOpen> open_;  // the stack of open markers
  // The markers open counted for the stamps: one each, plus kMovingMarker
  // for each that changes what is recorded inside it when it closes (any
  // pose or glide, a presence on its way in or out). Kept by pushMarker,
  // popMarker and clearMarkers.
  static constexpr uint32_t kMovingMarker = 1u << 16;
  uint32_t markers_ = 0;
  void pushMarker(const presenceOpen& marker) {
    open_.push_back(marker);
    markers_ += marker.still ? 1 : 1 + kMovingMarker;
  }
  presenceOpen popMarker() {
    const presenceOpen marker = open_.back();
    open_.pop_back();
    markers_ -= marker.still ? 1 : 1 + kMovingMarker;
    return marker;
  }
  void clearMarkers() {
    open_.clear();
    markers_ = 0;
  }
  std::vector<hitMotionEntry> hitMotions_;
  std::vector<poseEntry> poses_;  // in request order
  int poseAt_ = 0;
  std::vector<presenceEntry> presences_;
  // The live entries of presences_ in the order they were made (the order
  // exits replay in); entries stay where they are, retired ones (zero ID)
  // waiting to be taken again.
  std::vector<uint32_t> presenceOrder_;
  std::vector<ringCacheEntry> rings_;  // at most 8, oldest first
  std::vector<gfx::Triangle> poseShapes_;
  std::vector<gfx::Triangle> poseMerge_;
  std::vector<Point> posePoints_;

  // -- outlines, gradient fills and icons --

  std::vector<Point> fillPoints_;             // roundedOutline
  // The corner arc of the last RoundedOutline: the radius arcSegments was
  // given, its segment count and the quarter turn's unit vectors. Boxes of
  // one radius come in runs, and the arc is the same for all of them.
  struct outlineArc {
    float radius = 0;  // 0: none yet (a ring with corners has a radius above 0)
    int n = 0;
    std::array<Point, 65> table;
  };
  outlineArc outlineArc_;
  std::unique_ptr<gfx::iconCache> iconCache_;  // made on the first icon
  gfx::iconPaintCache iconPaintCache_;
  std::vector<gfx::Icon> iconContours_;
  std::vector<Point> iconPartCenters_;
  std::vector<Point> trimPoints_;
  std::vector<PathCommand> trimCommands_;
  std::vector<gfx::iconTriangle> iconTrimTriangles_;
  uint64_t iconTessellations_ = 0;  // tessellations made, for the tests

  previousPaint previous_;
  std::shared_ptr<gfx::Tree> tree_;
  float pixelScale_ = 0;  // 0 or less until the window runtime sets it

  // -- cell glyphs (cellglyph.cpp) --
  friend struct CellGlyphTestAccess;  // the tests read the drawing context

  cellGlyph cell_;            // the drawing context, reused for every glyph drawn
  cellGlyphCache cellCache_;  // shapes per code point and cell geometry
};

}  // namespace nodra::gfx

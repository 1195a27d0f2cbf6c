// Pointer, wheel, drop and resize dispatch: what is hovered, what a press
// captures, who receives each event, when a press and release make a click,
// which cursor shows and whether the window repaints.
#include <algorithm>

#include "nodra/app/errors.h"
#include "nodra/app/files.h"
#include "nodra/app/painter_internal.h"
#include "nodra/internal/framebuild/builder.h"
#include "nodra/internal/frametrace/trace.h"
#include "nodra/internal/input/input.h"
#include "nodra/internal/interaction/interaction.h"
#include "support/log.h"

namespace nodra::app {

namespace {

using gfx::PointerButton;
using gfx::PointerEventKind;

// Resize edge: near the window's border on the left, right or bottom.
constexpr float kEdgeBand = 6;

// Goes into the trace as the label of a drop event. The empty return after the switch covers a
// phase value outside the three listed.
std::string_view dropPhaseName(gfx::FileDropPhase phase) {
  switch (phase) {
    case gfx::FileDropPhase::kOver:
      return "over";
    case gfx::FileDropPhase::kLeave:
      return "leave";
    case gfx::FileDropPhase::kDrop:
      return "drop";
  }
  return "";
}

// Opposite edges and corners resize along the same line, so each pair shares one cursor. kNone
// gives the arrow, though syncCursor doesn't ask for that case.
Cursor edgeCursor(platform::WindowEdge edge) {
  switch (edge) {
    case platform::WindowEdge::kTopLeft:
    case platform::WindowEdge::kBottomRight:
      return Cursor::kResizeDiagonalDown;
    case platform::WindowEdge::kTop:
    case platform::WindowEdge::kBottom:
      return Cursor::kResizeUpDown;
    case platform::WindowEdge::kTopRight:
    case platform::WindowEdge::kBottomLeft:
      return Cursor::kResizeDiagonalUp;
    case platform::WindowEdge::kLeft:
    case platform::WindowEdge::kRight:
      return Cursor::kResizeLeftRight;
    case platform::WindowEdge::kNone:
      break;
  }
  return Cursor::kArrow;
}

// A press that names no button counts as primary when deciding whether a region lets it through.
bool isPrimary(PointerButton b) {
  return b == PointerButton::kNone || b == PointerButton::kPrimary;
}

}  // namespace

// ---- Pointer events ----

support::Result<platform::Frame> Painter::pointerEvent(const platform::PointerEvent& event) {
  if (trace) trace->Event(frametrace::Reason::Pointer, gfx::String(event.Kind));
  // A touch goes to the touch hook if one is installed; without the hook it falls through and is
  // treated like any other pointer.
  if (event.Device == gfx::PointerDevice::kTouch) {
    if (auto touchEvent = thePainterHooks().touchEvent) return touchEvent(*this, event);
  }
  return pointerInput(event);
}

support::Result<platform::Frame> Painter::pointerInput(const platform::PointerEvent& event) {
  auto answer = pointerInputOf(event);
  if (!answer) return support::Err(answer.error());
  // The text menu hook is asked only about events nobody handled. If it takes the event, its
  // result replaces the frame already made here.
  if (answer->handled) return std::move(answer->frame);
  if (auto menu = thePainterHooks().requestTextMenu) {
    if (auto taken = menu(*this, event)) return std::move(*taken);
  }
  return std::move(answer->frame);
}

// Clears the press, the hover and the disabled element to the same empty values updateHover starts
// from, so a pointer over nothing afterwards counts as no hover change. It leaves onSurface alone;
// endPress resets that itself.
void Painter::endPointerState() {
  pointer->reset();
  pointer->SetHovered(gfx::ID{}, gfx::Role::kRegion);
  pointer->SetDisabled(gfx::ID{});
}

// Tells the window's handler that the pointer left, with just the kind and viewport filled in.
// Both callers check onPointer first, because calling an empty handler would fail. The result is
// handed back unapplied.
gfx::EventResult Painter::sendExit() {
  gfx::PointerEvent exit;
  exit.Kind = PointerEventKind::kExit;
  exit.Viewport = size;
  return onPointer(exit);
}

// The main path of a pointer event: update presence, snapshot the state, run pointerStep, turn a
// release into a click, then compare with the snapshot to decide between a repaint, a cursor
// update and nothing. The answer carries the frame and whether the event was handled.
support::Result<Painter::pointerAnswer> Painter::pointerInputOf(const platform::PointerEvent& in) {
  platform::PointerEvent event = in;
  // 1-3: position, presence and the pointer outside a captured press.
  pointerAt = {event.X, event.Y};
  if (event.Kind == PointerEventKind::kDown) {
    tap->Cancel();
    pointerOutside = false;
  }
  // The press is dropped before the event is renamed to an exit. Otherwise step 4 would see a
  // captured press and keep it alive.
  if (event.Kind == PointerEventKind::kCancel) {
    pointerOutside = false;
    endPointerState();
    event.Kind = PointerEventKind::kExit;
  }
  pointerPresent = event.Kind != PointerEventKind::kExit;
  // The right and bottom bounds are exclusive: in a window 800 wide, x = 799.5 is within and x =
  // 800 is not.
  const bool within = event.X >= 0 && event.X < size.Width && event.Y >= 0 && event.Y < size.Height;
  if (event.Kind == PointerEventKind::kMove && pointerOutside && within) pointerOutside = false;

  // 4: leaving during a captured press keeps the press.
  if (event.Kind == PointerEventKind::kExit && !pointer->Target().IsZero()) {
    // No exit reaches the handler yet. The flag records that one is owed: it is sent after the
    // release in step 9, or forgotten if a move brings the pointer back inside first. Meanwhile
    // hover is cleared, and moves still go to the captured target.
    pointerOutside = true;
    trackEdge(false);
    if (!updateHover(false, false)) return pointerAnswer{};
    ASSIGN_OR_RETURN(platform::Frame f, repaintAfterInput(kReasonPointer));
    return pointerAnswer{std::move(f), false};
  }

  // 5: what a change is measured against.
  const gfx::ID hovered = pointer->Hovered(), pressed = pointer->Pressed();
  const gfx::Role role = pointer->HoveredRole();
  const gfx::ID disabled = pointer->Disabled();
  const bool surface = onSurface;
  const gfx::ID focused = focus->Focused();
  const bool ring = focus->KeyboardFocus();
  // Read and cleared in one go, so the flag affects a single event. If it was set while something
  // was hovered, step 11 repaints even when nothing else differs.
  const bool fromLayout = std::exchange(hoverFromLayout, false);

  // 6: a press on a region that lets its button through.
  const input::Router& router = focus->Router();
  const bool down = event.Kind == PointerEventKind::kDown;
  const bool passThrough =
      down &&
      ((event.Button == PointerButton::kSecondary && router.PassesSecondary(event.X, event.Y)) ||
       (isPrimary(event.Button) && router.PassesPrimary(event.X, event.Y)));

  // 7.
  stepAnswer step = pointerStep(event);
  bool handled = step.result.Handled;

  // 8: click the pass-through region, then press what lies below it.
  if (passThrough) {
    // The pass-through region gets its click on the press rather than on the release, since the
    // press may next be handed to what lies below it.
    if (!handled && deliverClick(pointer->Hovered(), event.Modifiers, event.ClickCount)) {
      handled = true;
    }
    // The click may have changed what is on screen. Painting and syncing focus first makes the hit
    // test below see the new regions instead of those the click was aimed at.
    paintCanvas();
    focus->Sync(*canvas);
    const input::Router::PointerHit below =
        focus->Router().PointerAt(event.Button == PointerButton::kSecondary, event.X, event.Y);
    const bool passes = below.found && below.region.PassSecondary;
    if (!passes && (!below.found || !below.region.PassPrimary)) {
      // A second step with the same event starts the press over, so the capture moves to the
      // element now under the pointer. Changes from both steps are combined, but the result and
      // the handled flag are those of the second. The step is not repeated when the region found
      // passes presses through too, which also bounds this to one repeat.
      stepAnswer again = pointerStep(event);
      step.changed = step.changed || again.changed;
      step.edgeChanged = step.edgeChanged || again.edgeChanged;
      step.result = std::move(again.result);
      handled = step.result.Handled;
    }
    step.result.Repaint = true;
  }

  // 9: a release ends the press; a release over the pressed element clicks.
  if (event.Kind == PointerEventKind::kUp) {
    // These reads must come before the reset further down, which ends the press they describe.
    const gfx::ID p = pointer->Pressed();
    // Press on A, drag to B and release: Hovered is B while Pressed is A, so there is no click. A
    // release outside the window fails the same way, as nothing is hovered there. A press or
    // captured move that was handled also rules the click out.
    const bool click = pointer->Button() == PointerButton::kPrimary && !pointer->PressHandled() &&
                       !p.IsZero() && p == pointer->Hovered() && p == pointer->Target();
    if (click && !handled) {
      // Window controls are activated directly instead of through a click pass over the canvas,
      // and not in fullscreen.
      if (controls && !fullscreen && controls->control(p) >= 0) {
        controls->activate(p);
        step.result.Repaint = true;
      } else if (deliverClick(p, event.Modifiers, event.ClickCount)) {
        step.result.Repaint = true;
      }
    }
    pointer->reset();
    if (pointerOutside) {
      pointerOutside = false;
      // The owed exit goes out after the press has ended, so the handler sees the release first
      // and the exit second.
      if (onPointer && sendExit().Repaint) step.result.Repaint = true;
    }
  }

  // 10.
  if (event.Kind == PointerEventKind::kExit) endPointerState();

  // 11.
  const bool same = pointer->Hovered() == hovered && pointer->Pressed() == pressed &&
                    pointer->HoveredRole() == role && onSurface == surface &&
                    pointer->Disabled() == disabled && focus->Focused() == focused &&
                    focus->KeyboardFocus() == ring && (!fromLayout || hovered.IsZero()) &&
                    !step.changed && !step.result.Repaint;
  if (same) {
    // Even with nothing to repaint, the cursor can depend on the position alone: the pointer may
    // have crossed a resize edge, or the canvas may have a cursor image there.
    if (step.edgeChanged || canvas->HasCursorImageAt()) {
      if (auto st = syncCursor(); !st) return support::Err(st.error());
    }
    return pointerAnswer{platform::Frame{}, handled};
  }
  ASSIGN_OR_RETURN(platform::Frame f, repaintAfterInput(kReasonPointer));
  return pointerAnswer{std::move(f), handled};
}

// Handles one event in a fixed order: hover, edge, press, window handler, canvas listeners, caret.
// It relies on pointerInputOf having set pointerAt, pointerPresent and pointerOutside.
Painter::stepAnswer Painter::pointerStep(const platform::PointerEvent& event) {
  const bool down = event.Kind == PointerEventKind::kDown;
  const bool inside = pointerPresent && !pointerOutside && event.X >= 0 && event.X < size.Width &&
                      event.Y >= 0 && event.Y < size.Height;
  // Hover comes first because the edge test, the press and the event's target below all read it.
  // The secondary flag is set just for a secondary press; moves and releases hit-test without it.
  updateHover(inside, down && event.Button == PointerButton::kSecondary);
  stepAnswer answer;
  answer.edgeChanged = trackEdge(inside);
  // Taken before the press can move focus, so the caret hook can be told whether this press did.
  const gfx::ID focused = focus->Focused();

  if (down) {
    pointer->reset();
    pointer->Down(event.Button);
    focus->PointerDown(pointer->Hovered(), event.X, event.Y);
  }

  gfx::PointerEvent e;
  e.Kind = event.Kind;
  e.Button = event.Button;
  e.Modifiers = event.Modifiers;
  e.X = event.X;
  e.Y = event.Y;
  e.ScreenX = event.ScreenX;
  e.ScreenY = event.ScreenY;
  e.Viewport = size;
  // A press targets what is hovered. After that the pressed target keeps receiving events: press
  // on A and move over B, and the move goes to A with Captured set.
  if (down || pointer->Target().IsZero()) {
    e.Target = pointer->Hovered();
  } else {
    e.Target = pointer->Target();
    e.Captured = true;
  }
  e.ClickCount = event.ClickCount;
  e.Device = event.Device;
  e.PointerID = event.PointerID;

  gfx::EventResult& r = answer.result;
  if (onPointer) r = onPointer(e);
  if (!r.Handled) {
    // Delivery costs a whole paint pass, so plain hover moves and exits are left out. Presses and
    // releases need a target, and moves need a captured press.
    const bool deliver = ((down || event.Kind == PointerEventKind::kUp) && !e.Target.IsZero()) ||
                         (event.Kind == PointerEventKind::kMove && e.Captured);
    if (deliver && deliverPointer(e)) {
      r.Handled = true;
      r.Repaint = true;
    }
  }
  // Marks the press itself as handled, so a drag someone consumed does not end in a click when the
  // button goes up.
  if (r.Handled && !pointer->Target().IsZero()) pointer->NoteHandled();
  answer.changed = applyEventResult(r);
  if (r.Handled) {
    placing = false;
  } else if (auto place = thePainterHooks().placeCaret) {
    if (place(*this, event, down && focus->Focused() != focused)) r.Repaint = true;
  }
  return answer;
}

bool Painter::updateHover(bool inside, bool secondary) {
  gfx::ID hovered, disabled;
  gfx::Role role = gfx::Role::kRegion;
  bool surface = false;
  if (inside) {
    const input::Router& router = focus->Router();
    const input::Router::PointerHit hit = router.PointerAt(secondary, pointerAt.X, pointerAt.Y);
    if (hit.found) {
      hovered = hit.region.Target;
      role = hit.region.Role;
    }
    surface = hit.onSurface;
    disabled = router.DisabledAt(pointerAt.X, pointerAt.Y);
  }
  // Compared before the new values are stored; afterwards the old ones are gone.
  const bool changed = hovered != pointer->Hovered() || role != pointer->HoveredRole() ||
                       disabled != pointer->Disabled() || surface != onSurface;
  pointer->SetHovered(hovered, role);
  pointer->SetDisabled(disabled);
  onSurface = surface;
  return changed;
}

bool Painter::applyEventResult(const gfx::EventResult& result) {
  if (!result.ClipboardText.empty() && setClipboardText) {
    // A failed write must not fail the handler (a handler error closes the
    // window): it is logged and the event goes on.
    if (auto st = setClipboardText(result.ClipboardText); !st) {
      support::Logf("app: clipboard write failed: {}", st.error().Message());
    }
  }
  const bool focusChanged = focus->Apply(result);
  // Focus has been applied by now. Delivering the activation runs a click pass, which counts as a
  // change whether or not focus moved.
  if (!result.Activate.IsZero() && deliverClick(result.Activate, gfx::Modifiers::kNone, 0)) {
    return true;
  }
  return focusChanged;
}

// Delivers a click by running the paint code again between BeginEventPass and EndEventPass. True
// means the pass ran, not that a listener used the click; deliverPointer differs and reports
// whether the event was consumed.
bool Painter::deliverClick(gfx::ID id, gfx::Modifiers modifiers, int64_t clicks) {
  if (!paint || !canvas->ListensForClicks()) return false;
  canvas->BeginEventPass(id, gfx::ClickInfo{modifiers, clicks});
  paintCanvas();
  canvas->EndEventPass();
  canvas->RunAfterPaint();
  focus->Carry(*canvas);
  return true;
}

bool Painter::deliverPointer(const gfx::PointerEvent& event) {
  if (!paint || !canvas->ListensForPointer()) return false;
  canvas->BeginPointerPass(event);
  paintCanvas();
  const bool consumed = canvas->EndPointerPass();
  canvas->RunAfterPaint();
  focus->Carry(*canvas);
  return consumed;
}

// Ends a press from outside the normal release path and returns false if there was none. State is
// cleared before the handler hears the exit, so the handler runs with no press in progress.
bool Painter::endPress() {
  if (pointer->Target().IsZero()) return false;
  pointerOutside = false;
  onSurface = false;
  endPointerState();
  if (onPointer) applyEventResult(sendExit());
  return true;
}

// ---- Cursor ----

support::Status Painter::syncCursor() {
  // While a press is captured, the edge cursor gives way to the pressed element's own, so a drag
  // across the border doesn't flicker.
  if (edge != platform::WindowEdge::kNone && pointer->Target().IsZero()) {
    return applyCursor(edgeCursor(edge), nullptr);
  }
  auto [shape, image] = interaction::CursorForTarget(*canvas, pointer->Hovered(), pointer->Target(),
                                                     pointerAt.X, pointerAt.Y);
  const auto value = static_cast<uint8_t>(shape);
  // A shape outside 1 to 12 falls back to the arrow: 0 and 13 both become kArrow.
  const Cursor c = value >= 1 && value <= 12 ? static_cast<Cursor>(value) : Cursor::kArrow;
  return applyCursor(c, std::move(image));
}

support::Status Painter::applyCursor(Cursor c, std::shared_ptr<const gfx::CursorImage> image) {
  if (c == cursor && image == cursorImage) return support::Ok();
  if (c == Cursor::kCustomImage) {
    if (setCursorImage) {
      if (auto st = setCursorImage(image); !st) {
        if (!support::Is(st.error(), kErrUnsupported)) return st;
        // No custom cursors on this backend: the arrow stands in.
        if (setCursor) RETURN_IF_ERROR(setCursor(Cursor::kArrow));
      }
    }
  } else if (setCursor) {
    if (auto st = setCursor(c); !st && !support::Is(st.error(), kErrUnsupported)) return st;
  }
  // Stored after the backend call, so a returned error leaves the old values and the next sync
  // tries again. An unsupported cursor is stored too, which avoids asking for it on every event.
  cursor = c;
  cursorImage = std::move(image);
  return support::Ok();
}

// ---- The backend's hit questions ----

platform::PressKind Painter::pressAt(float x, float y) {
  if (fullscreen) return platform::PressKind::kNothing;
  return static_cast<platform::PressKind>(focus->Router().PressAt(x, y));
}

bool Painter::takesEdgeAt(float x, float y) {
  if (fullscreen) return false;
  return focus->Router().TakesEdgeAt(x, y);
}

bool Painter::trackEdge(bool inside) {
  platform::WindowEdge e = platform::WindowEdge::kNone;
  if (controls && inside && !controls->maximized()) {
    const float x = pointerAt.X, y = pointerAt.Y;
    const bool hovering = !pointer->Hovered().IsZero();
    // With a band of 6 and a width of 800, x below 6 or from 794 up is near. The top border is not
    // part of this test.
    const bool near = x < kEdgeBand || x >= size.Width - kEdgeBand || y >= size.Height - kEdgeBand;
    const bool claimed = hovering && near && takesEdgeAt(x, y);
    e = platform::EdgeAt(hovering, claimed, x, y, size.Width, size.Height);
  }
  const bool changed = e != edge;
  edge = e;
  return changed;
}

// ---- Wheel and pinch ----

support::Result<platform::Frame> Painter::scroll(const platform::ScrollEvent& event) {
  if (trace) trace->Event(frametrace::Reason::Scroll, "scroll");
  // A scroll cancels a pending tap and stops a running fling even if it turns out to move nothing.
  tap->Cancel();
  if (touch) touch->stopFling();
  if (applyScroll(event)) return repaintAfterInput(kReasonScroll);
  return platform::Frame{};
}

bool Painter::applyScroll(const platform::ScrollEvent& event) {
  // An event without movement is dropped unless it ends the gesture, because the handler may need
  // to see the end.
  if (event.DeltaX == 0 && event.DeltaY == 0 && event.Phase != gfx::ScrollPhase::kEnded) {
    return false;
  }
  gfx::EventResult r;
  bool changed = false;
  if (onScroll) {
    gfx::ScrollEvent e;
    e.Phase = event.Phase;
    e.Modifiers = event.Modifiers;
    e.X = event.X;
    e.Y = event.Y;
    e.DeltaX = event.DeltaX;
    e.DeltaY = event.DeltaY;
    e.Pages = event.Pages;
    e.Viewport = size;
    e.Target = focus->Router().HitTest(event.X, event.Y).first;
    e.Precise = event.Precise;
    r = onScroll(e);
    changed = applyEventResult(r);
  }
  bool moved = false;
  if (!r.Handled) {
    // Never below 0; a NaN delta leaves the offset at 0 rather than NaN.
    const float x = std::max(0.0f, scrollX + event.DeltaX);
    const float y = std::max(0.0f, scrollY + event.DeltaY);
    // From an offset of 10, a delta of -25 clamps to 0 and counts as moved; a second one stays at
    // 0 and asks for no repaint. There is no upper limit here.
    moved = x != scrollX || y != scrollY;
    scrollX = x;
    scrollY = y;
  }
  return moved || changed || r.Repaint;
}

bool Painter::applyPinch(const gfx::PinchEvent& event) {
  if (!onPinch) return false;
  gfx::PinchEvent e = event;
  e.Viewport = size;
  e.Target = focus->Router().HitTest(event.X, event.Y).first;
  gfx::EventResult r = onPinch(e);
  // applyEventResult stands first so that it runs even when the handler already asked for a
  // repaint; swapping the two would skip its focus and clipboard work.
  return applyEventResult(r) || r.Repaint;
}

// ---- Drops and resizes ----

support::Result<platform::FileDropResult> Painter::fileDrop(const platform::FileDropEvent& event) {
  if (!onFileDrop) return platform::FileDropResult{};
  if (trace) trace->Event(frametrace::Reason::Drop, dropPhaseName(event.Phase));
  gfx::FileDropEvent e;
  e.Phase = event.Phase;
  e.X = event.X;
  e.Y = event.Y;
  // A drag that has left the window is over nothing, so its target stays empty.
  if (event.Phase != gfx::FileDropPhase::kLeave) {
    e.Target = focus->Router().HitTest(event.X, event.Y).first;
  }
  e.Paths = event.Paths;
  e.Files = fileDropFilesFromPaths(event.Paths);
  gfx::EventResult r = onFileDrop(e);
  const bool changed = applyEventResult(r);
  if (changed || r.Repaint) {
    ASSIGN_OR_RETURN(platform::Frame f, repaintAfterInput(kReasonDrop));
    return platform::FileDropResult{std::move(f), r.Handled};
  }
  return platform::FileDropResult{platform::Frame{}, r.Handled};
}

support::Result<platform::Frame> Painter::resize(const platform::Size& s) {
  if (trace) {
    trace->Resized(framebuild::RoundPixel(s.Width), framebuild::RoundPixel(s.Height), s.Scale);
  }
  const bool changed = s.Width != size.Width || s.Height != size.Height;
  const bool rescaled = s.Scale != scale;
  size = {s.Width, s.Height};
  scale = s.Scale;
  if (changed) pointerNeedsHit = true;
  // The handler runs after size and scale are stored, so it sees the new values. A change of scale
  // alone skips it but still repaints, with kReasonScale added.
  if (changed && onResize) onResize(size);
  return repaint(kReasonResize | (rescaled ? kReasonScale : 0));
}

}  // namespace nodra::app

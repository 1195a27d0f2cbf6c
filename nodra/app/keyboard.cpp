// Keyboard, shortcut and activation dispatch: keys go to the application's
// onKey, lone modifier presses become modifier taps, keys held for terminal
// fields that want releases get exactly one release each, and keys no
// callback handled run the default navigation (Tab, Enter and Space on the
// focused element, Escape) through the input router. Key input repaints at
// once; activation asks the frame timer for a frame instead.
#include <utility>

#include "nodra/app/painter_internal.h"
#include "nodra/internal/frametrace/trace.h"
#include "nodra/internal/input/input.h"
#include "nodra/internal/interaction/interaction.h"
#include "nodra/keymap/keymap.h"

namespace nodra::app {

namespace {

// One ASCII capital letter becomes its lower-case letter; any other text is
// left as it is.
void lowerCapital(std::string& text) {
  if (text.size() == 1 && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
}

}  // namespace

bool Painter::keyReleasesWanted() const {
  // While text input is on, nativeText describes the active field.
  return textEnabled && nativeText && nativeText->Terminal && nativeText->KeyReleases;
}

support::Result<platform::Frame> Painter::key(const platform::KeyEvent& event) {
  // 1-2.
  if (trace) trace->Event(frametrace::Reason::Key, event.Release ? "up" : "down");
  if (event.Release) return keyRelease(event);

  // 3: a lone modifier press may become a tap; anything else ends one.
  if (onModifierTap) tap->Press(event.Key, event.Code, event.Modifiers, event.Repeat);

  // 4.
  const bool modifier = gfx::IsModifier(event.Key);
  const bool wanted = keyReleasesWanted();
  if (modifier && !wanted) return platform::Frame{};

  // 5.
  const gfx::ID focused = focus->Focused();
  const bool ring = focus->KeyboardFocus();

  // 6: onKey, with the key held for a terminal that wants its release.
  gfx::EventResult r;
  if (onKey) {
    bool held = false;
    if (wanted && event.Code != 0) {
      held = keys->Press(event.Code, event.Key, event.Text, focused, event.Win32).first;
    }
    gfx::KeyEvent e;
    e.Key = event.Key;
    e.Modifiers = event.Modifiers;
    e.Target = focused;
    e.Repeat = event.Repeat || held;
    e.Text = event.Text;
    e.Typed = event.Typed;
    e.Win32 = event.Win32;
    r = onKey(e);
  }

  // 7: a modifier key gets no navigation.
  if (modifier) {
    if (applyEventResult(r) || r.Repaint) return repaint(kReasonKey);
    return platform::Frame{};
  }

  // 8: the callback lets traversal go on past its element.
  bool changed = false;
  if (r.ContinueTraversal) {
    changed = applyEventResult(r);
    paintCanvas();
    focus->Sync(*canvas);
    r = gfx::EventResult{};
  }

  // 9: Escape clicks the escape target, but not while a field composes.
  if (event.Key == gfx::Key::kEscape && !r.Handled) {
    const gfx::ID escape = focus->EscapeTarget();
    const bool composing = textEnabled && nativeText && nativeText->State.Composing;
    if (!escape.IsZero() && paint && canvas->ListensForClicks() && !composing) {
      deliverClick(escape, gfx::Modifiers::kNone, 0);
      return repaint(kReasonKey);
    }
  }

  // 10-12: the router's navigation.
  bool clicked = false;
  if (!r.Handled) {
    const input::Router::KeyResult k =
        focus->Router().KeyDown(event.Key, event.Modifiers, event.Repeat);
    if (k.activate) clicked = deliverClick(focus->Router().Focused(), gfx::Modifiers::kNone, 0);
    focus->Refresh();
    focus->Refresh();
    if (event.Key == gfx::Key::kTab || k.moved) focus->SetKeyboardFocus();
  } else {
    focus->Refresh();
  }

  // 13-14.
  if (applyEventResult(r)) changed = true;
  if (focus->Focused() == focused && focus->KeyboardFocus() == ring && !clicked && !changed &&
      !r.Repaint) {
    return platform::Frame{};
  }
  return repaint(kReasonKey);
}

support::Result<platform::Frame> Painter::keyRelease(const platform::KeyEvent& event) {
  // 1: the release of a pending tap's key fires the tap.
  bool tapped = false;
  if (onModifierTap) {
    if (auto [k, fired] = tap->Release(event.Code); fired) {
      gfx::ModifierTapEvent e;
      e.Key = k;
      e.Target = focus->Focused();
      gfx::EventResult r = onModifierTap(e);
      tapped = applyEventResult(r) || r.Repaint;
    }
  }
  // 2-3.
  ASSIGN_OR_RETURN(heldRelease held, releaseHeldKey(event));
  if (held.released) return std::move(held.frame);
  if (tapped) return repaint(kReasonKey);
  return platform::Frame{};
}

support::Result<Painter::heldRelease> Painter::releaseHeldKey(const platform::KeyEvent& event) {
  auto [held, found] = keys->Release(event.Code);
  if (!found || !onKey) return heldRelease{};
  gfx::KeyEvent e;
  e.Key = held.Key;
  e.Modifiers = event.Modifiers;
  e.Target = held.Target;
  e.Text = std::move(held.Text);
  e.Release = true;
  // A backend that gave the press no Win32 record gives it with the release.
  e.Win32 = held.Win32 == gfx::Win32Key{} ? event.Win32 : held.Win32;
  gfx::EventResult r = onKey(e);
  if (!applyEventResult(r) && !r.Repaint) return heldRelease{};
  ASSIGN_OR_RETURN(platform::Frame f, repaint(kReasonKey));
  return heldRelease{std::move(f), true};
}

bool Painter::releaseKeys() {
  if (keys->Len() == 0) return false;
  std::vector<input::HeldKey> held = keys->Take();
  bool changed = false;
  for (auto it = held.rbegin(); it != held.rend() && onKey; ++it) {
    gfx::KeyEvent e;
    e.Key = it->Key;
    e.Target = it->Target;
    e.Text = std::move(it->Text);
    e.Release = true;
    gfx::EventResult r = onKey(e);
    if (applyEventResult(r) || r.Repaint) changed = true;
  }
  return changed;
}

support::Result<platform::ShortcutResult> Painter::shortcut(const platform::KeyEvent& event) {
  if (trace) trace->Event(frametrace::Reason::Key, "shortcut");
  tap->Cancel();
  if (!onShortcut) return platform::ShortcutResult{};
  gfx::KeyEvent e;
  e.Key = event.Key;
  e.Modifiers = event.Modifiers;
  e.Target = focus->Focused();
  e.Repeat = event.Repeat;
  e.Text = event.Text;
  lowerCapital(e.Text);
  e.Win32 = event.Win32;
  gfx::EventResult r = onShortcut(e);
  if (applyEventResult(r) || r.Repaint) {
    ASSIGN_OR_RETURN(platform::Frame f, repaint(kReasonKey));
    return platform::ShortcutResult{std::move(f), r.Handled};
  }
  return platform::ShortcutResult{platform::Frame{}, r.Handled};
}

std::pair<gfx::EventResult, bool> Painter::menuShortcut(gfx::Modifiers modifiers,
                                                        char32_t character, gfx::Key key,
                                                        gfx::PointerButton button) {
  gfx::KeyEvent e;
  e.Key = key;
  e.Modifiers = modifiers;
  e.Target = focus->Focused();
  keymap::Chord chord{modifiers, 0, key, button};
  const std::function<gfx::EventResult(const gfx::KeyEvent&)>* callback = &onKey;
  if (character != 0) {
    e.Key = gfx::Key::kNone;
    // A chord holds one printable ASCII character: anything else stays
    // invalid (the byte 0x80 is never one).
    char c = character <= 0x7f ? static_cast<char>(character) : '\x80';
    e.Text.assign(1, c);
    lowerCapital(e.Text);
    chord.Char = static_cast<uint8_t>(e.Text[0]);
    callback = &onShortcut;
  }
  if (!*callback || !chord.Valid()) return {gfx::EventResult{}, false};
  gfx::EventResult r = (*callback)(e);
  const bool handled = r.Handled;
  return {std::move(r), handled};
}

// ---- Focus loss and activation ----

support::Result<platform::Frame> Painter::focusLost() {
  if (trace) trace->Event(frametrace::Reason::Focus, "keyboard-lost");
  tap->Cancel();
  const bool released = releaseKeys();
  const bool pressed = endPress();
  if (released || pressed) return repaint(kReasonFocus);
  return platform::Frame{};
}

support::Result<platform::Frame> Painter::deactivate() {
  if (trace) trace->Event(frametrace::Reason::Focus, "deactivate");
  canvas->SetWindowActive(false);
  tap->Cancel();
  const bool released = releaseKeys();
  const bool pressed = endPress();
  bool changed = false;
  if (onDeactivate) {
    gfx::EventResult r = onDeactivate();
    changed = applyEventResult(r) || r.Repaint;
  }
  if (released || pressed || changed) return repaint(kReasonFocus);
  return platform::Frame{};
}

void Painter::activated() {
  if (trace) trace->Event(frametrace::Reason::Focus, "activate");
  canvas->SetWindowActive(true);
  // No repaint here: the frame timer paces the frame.
  if (scheduleFrame) scheduleFrame(0, kReasonFocus);
}

}  // namespace nodra::app

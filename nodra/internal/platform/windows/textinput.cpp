// The window's side of the native text overlay: the system calls the
// overlay makes (blink time and timer, the renderer's caret-only update,
// invalidation, the window's error, frame application), the text engine
// source, focus and pointer routing, and typed characters.
#include <windows.h>

#include "nodra/internal/platform/preedit.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

namespace {

// A function-local static is built on first use, so a call to SetTextEngineSource during another
// file's static initialization still finds it constructed. Replacing the source takes no lock, so
// it must be set before another thread reads it.
TextEngineSource& engineSource() {
  static TextEngineSource source;
  return source;
}

}  // namespace

void SetTextEngineSource(TextEngineSource source) { engineSource() = std::move(source); }
const TextEngineSource& textEngineSource() { return engineSource(); }

// ---- the overlay's system ----

bool windowState::overlaySystem::WindowExists() { return s.window.load() != nullptr; }

uint32_t windowState::overlaySystem::CaretBlinkTime() { return GetCaretBlinkTime(); }

// The null callback makes ticks arrive as WM_TIMER messages to the window. Starting again with the
// same identifier on the same window replaces the running timer rather than adding a second.
support::Result<uintptr_t> windowState::overlaySystem::StartCaretTimer(uint32_t interval) {
  const UINT_PTR id = SetTimer(s.window.load(), kCaretTimer, interval, nullptr);
  if (id == 0) return support::Err(windowsCallError("start caret timer", GetLastError()));
  return uintptr_t{id};
}

void windowState::overlaySystem::KillCaretTimer(uintptr_t id) {
  if (HWND h = s.window.load()) KillTimer(h, id);
}

// Goes straight to the renderer with a frame holding only the rectangles and the update, instead
// of through frameWithTextAndCancel as ApplyTextFrame does.
support::Status windowState::overlaySystem::UpdateCaretInstance(
    std::span<const render::Rectangle> rectangles, render::Update update) {
  platform::Frame f;
  f.Rectangles = rectangles;
  f.Update = update;
  return s.renderer.apply(f);
}

void windowState::overlaySystem::InvalidateWindow() { s.invalidateFrame(); }

float windowState::overlaySystem::WindowScale() { return s.scale; }

void windowState::overlaySystem::FailWindow(const support::Error& err) { s.fail(err); }

bool windowState::overlaySystem::WindowHasError() { return s.err.has_value(); }

void windowState::overlaySystem::ApplyTextFrame(support::Result<platform::Frame> frame) {
  (void)s.frameWithTextAndCancel(frame, true, &s.cancelComposition);
}

void windowState::overlaySystem::UpdateIMEAssociation() { s.updateIMEAssociation(); }

void windowState::overlaySystem::PositionCompositionWindow() { s.positionCompositionWindow(); }

void windowState::overlaySystem::CancelNativeComposition() { s.cancelNativeComposition(); }

// ---- the window's routing ----

support::Status windowState::takeTextInput(const platform::TextInputUpdate& update) {
  platform::Frame f;
  f.TextInput = update;
  return frameWithTextAndCancel(f, false, &cancelComposition);
}

// The new focus state is stored before the timer restart, which runs on loss as well as gain.
// Gaining focus first shows the caret, so it does not start in the hidden half of a blink.
void windowState::textFocusChanged(bool now_focused) {
  text.focused = now_focused;
  if (now_focused) text.setCaretVisible(true);
  if (support::Status st = text.restartCaretTimer(); !st) fail(st.error());
}

void windowState::textPointer(const platform::PointerEvent& e) {
  auto [handled, event] = text.textPointerEvent(e);
  if (handled) handleTextEvent(event);
}

// True means the unit was consumed, even when it gave no text yet. For example, U+1F600 arrives as
// 0xD83D and then 0xDE00: the first call only leaves a pending half, and the second sends one
// kType event with the whole character.
bool windowState::handleUTF16Character(uint16_t unit) {
  if (!textEnabled) return false;
  ++text.imeEpoch;
  platform::DecodedUTF16Character d = platform::decodeUTF16Character(text.pendingHighSurrogate, unit);
  // Stored whether or not text came out, so the next unit is decoded against the state this one
  // left.
  text.pendingHighSurrogate = d.Pending;
  if (d.Ok) {
    platform::TextEvent e;
    e.Kind = platform::TextEventKind::kType;
    e.Text = std::move(d.Text);
    handleTextEvent(e);
  }
  return true;
}

}  // namespace nodra::windows

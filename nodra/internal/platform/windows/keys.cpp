// The keyboard core of the window procedure: the key routines every key path
// shares (physical key code, base character, chord text, the AltGr test),
// modifier taps, key delivery, focus loss, the text-field key path that
// turns editing and clipboard chords into text events, and the key rows of
// the window procedure that call them in order.
#include <windows.h>

#include <utility>

#include "nodra/internal/platform/keycodes.h"
#include "nodra/internal/platform/preedit.h"
#include "nodra/internal/platform/windows/system.h"
#include "nodra/internal/platform/windows/window.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace nodra::windows {

BOOL(WINAPI* messageBeep)(UINT type) = MessageBeep;
int(WINAPI* toUnicodeEx)(UINT, UINT, const BYTE*, LPWSTR, int, UINT, HKL) = ToUnicodeEx;

namespace {

// What a clipboard chord of the field acts on, taken before any callback
// runs: the field it saw and the counters that change when the field does.
struct fieldSnapshot {
  HWND window = nullptr;
  uint64_t revision = 0;
  uint64_t policy = 0;
  std::shared_ptr<const platform::TextInput> input;
};

fieldSnapshot snapshotOf(const windowState& s) {
  return {s.window.load(), s.textRevision, s.textPolicyGeneration, s.textInput};
}

// The field is the one the snapshot saw: no callback changed it meanwhile.
bool stillMatches(const windowState& s, const fieldSnapshot& snap) {
  return s.window.load() == snap.window && s.textRevision == snap.revision &&
         s.textPolicyGeneration == snap.policy && s.textEnabled && s.textInput &&
         s.textInput->CopyOverride == snap.input->CopyOverride &&
         s.textInput->CopyRectangular == snap.input->CopyRectangular;
}

// A copy, paste or cut chord of the focused field. The key is taken
// whatever happens here.
void clipboardKey(windowState& s, platform::ClipboardAction action) {
  const fieldSnapshot snap = snapshotOf(s);
  if (action == platform::ClipboardAction::kCut && !snap.input->CutAllowed()) return;
  if (!stillMatches(s, snap)) return;
  // The overlay's state holds the field's text (its copy of the input does
  // not); the counters say it is still the snapshot's.
  platform::TextState state = snap.input->ClipboardState(action, s.text.textState);
  if (!stillMatches(s, snap)) return;
  bool rectangular = false;
  platform::ClipboardReader reader = [&rectangular]() -> support::Result<std::string> {
    ASSIGN_OR_RETURN(auto read, ClipboardTextWithFormat());
    rectangular = read.second;
    return std::move(read.first);
  };
  platform::ClipboardWriter writer;
  if (snap.input->CopyRectangular) {
    writer = [](const std::string& text) { return SetClipboardRectangularText(text); };
  } else {
    writer = [](const std::string& text) { return SetClipboardText(text); };
  }
  auto made = platform::TextClipboardEvent(snap.input->Secure, action, reader, writer, state);
  if (!made) {
    messageBeep(MB_OK);
    return;
  }
  auto& [event, applies] = *made;
  if (!applies || !stillMatches(s, snap)) return;
  event.Rectangular = event.Kind == platform::TextEventKind::kPaste &&
                      action == platform::ClipboardAction::kPaste && rectangular;
  s.handleTextEvent(event);
}

}  // namespace

uint32_t keyCode(UINT vk, LPARAM lparam) {
  if (uint32_t code = platform::PhysicalKeyBits(lparam); code != 0) return code;
  return MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) & 0xFF;
}

std::optional<std::string> baseCharacter(UINT vk) {
  UINT mapped = MapVirtualKeyW(vk, MAPVK_VK_TO_CHAR);
  if (mapped == 0 || (mapped & 0x80000000u) != 0) return std::nullopt;
  std::string out;
  support::AppendRune(out, support::unicode::ToLowerRune(char32_t(mapped & 0xFFFF)));
  return out;
}

std::string chordKeyText(UINT vk, LPARAM lparam, bool shift) {
  if (std::string_view text = platform::DigitOrLetterText(vk); !text.empty()) {
    return std::string(text);
  }
  if (!platform::IsPunctuationKey(vk)) return {};
  // With an empty keyboard state the answer depends only on these, so the
  // last one is kept: the key paths of one message ask for it more than once.
  struct chordText {
    HKL layout = nullptr;
    UINT vk = 0, scan = 0;
    bool shift = false;
    std::string text;
  };
  static chordText last;
  const HKL layout = GetKeyboardLayout(0);
  const UINT scan = platform::ScanCode(lparam);
  if (last.vk == vk && last.scan == scan && last.shift == shift && last.layout == layout) {
    return last.text;
  }
  BYTE state[256] = {};
  if (shift) state[VK_SHIFT] = 0x80;
  WCHAR buf[4];
  int n = toUnicodeEx(vk, scan, state, buf, 4, 4, layout);
  std::string out;
  if (n == 1) support::AppendRune(out, char32_t(buf[0]));
  last = {layout, vk, scan, shift, out};
  return out;
}

namespace {

// The key message being handled (or paused) and the read kept for it.
struct keyMessageState {
  bool handling = false;
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  DWORD time = 0;
  bool kept = false;
  threadKeyState state;
};
thread_local keyMessageState current;
// currentKeyState's read outside a key message.
thread_local threadKeyState unkept;

}  // namespace

threadKeyState readKeyboardState() {
  threadKeyState s;
  s.read = GetKeyboardState(s.keys.data()) != 0;
  if (!s.read) s.keys.fill(0);
  return s;
}

void beginKeyMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD time) {
  keyMessageState& c = current;
  if (c.window == window && c.message == message && c.wparam == wparam && c.lparam == lparam &&
      c.time == time) {
    c.handling = true;
    return;
  }
  c = {true, window, message, wparam, lparam, time, false, {}};
}

void pauseKeyMessage() { current.handling = false; }

void endKeyMessage() { current = {}; }

bool keyMessageHandledFor(HWND window) {
  return current.handling && window != nullptr && current.window == window;
}

const threadKeyState& currentKeyState() {
  keyMessageState& c = current;
  if (!c.handling) {
    unkept = readKeyboardState();
    return unkept;
  }
  if (!c.kept) {
    c.state = readKeyboardState();
    c.kept = true;
  }
  return c.state;
}

void forgetKeyState() { current.kept = false; }

gfx::Modifiers modifiersIn(const threadKeyState& keys) {
  uint8_t m = 0;
  if (keys.down(VK_SHIFT)) m |= 1;
  if (keys.down(VK_CONTROL)) m |= 2;
  if (keys.down(VK_MENU)) m |= 4;
  if (keys.down(VK_LWIN) || keys.down(VK_RWIN)) m |= 8;
  return gfx::Modifiers(m);
}

bool altGrIn(const threadKeyState& keys) {
  return keys.down(VK_RMENU) && keys.down(VK_LCONTROL) && !keys.down(VK_RCONTROL);
}

bool altGrHeld() { return altGrIn(currentKeyState()); }

void windowState::modifierTap(UINT vk, LPARAM lparam, bool release, gfx::Modifiers mods) {
  if (!config.ModifierTaps || !config.OnKey || imeComposing) return;
  gfx::Key key = platform::ModifierKeyCode(vk, lparam);
  if (key == gfx::Key::kNone) return;
  platform::KeyEvent e;
  e.Key = key;
  e.Code = keyCode(vk, lparam);
  e.Release = release;
  if (release) {
    e.Modifiers = mods & ~gfx::Modifier(key);
  } else {
    e.Modifiers = mods | gfx::Modifier(key);
    e.Repeat = platform::WasDown(lparam);
  }
  sendKey(e);
}

void windowState::sendKey(const platform::KeyEvent& e) {
  ++keyEvents;
  if (!config.OnKey) return;
  beforeKeyCallback();
  (void)frameWithTextAndCancel(config.OnKey(e), false, &cancelComposition);
}

void windowState::focusLost() {
  if (!config.OnFocusLost) return;
  beforeKeyCallback();
  (void)frameWithTextAndCancel(config.OnFocusLost(), false, &cancelComposition);
}

bool windowState::textKey(UINT vk, LPARAM lparam, gfx::Modifiers mods) {
  if (!textInput) return false;
  if (textInput->Terminal) {
    std::optional<platform::KeyEvent> e = terminalKeyEvent(vk, lparam, mods);
    if (!e) return false;
    if (config.OnKey) sendKey(*e);
    return true;
  }
  platform::KeyEvent probe;
  probe.Key = gfx::Key(normalizedKey(vk));
  probe.Modifiers = mods;
  probe.Repeat = platform::WasDown(lparam);
  probe.Text = platform::DigitOrLetterText(vk);
  if (std::optional<platform::ClipboardAction> action = platform::TextClipboardAction(probe)) {
    clipboardKey(*this, *action);
    return true;
  }
  if (textInput->Placed && (probe.Key == gfx::Key::kHome || probe.Key == gfx::Key::kEnd)) {
    return false;
  }
  uint8_t command = 0;
  if (std::optional<uint8_t> editing = platform::TextEditingCommand(probe)) {
    command = *editing;
  } else {
    command =
        platform::FieldKeyCommand(vk, gfx::Has(mods, gfx::Modifiers::kShift), textInput->Multiline);
  }
  if (command == 0) return false;
  platform::TextEvent e;
  e.Kind = platform::TextEventKind::kCommand;
  e.Command = command;
  handleTextEvent(e);
  return true;
}

bool windowState::typedCharacter(uint16_t unit, LPARAM lparam) {
  if (!config.OnKey || !typedKeyWentOn) {
    typedHighSurrogate = 0;
    return false;
  }
  platform::DecodedUTF16Character typed = platform::decodeUTF16Character(typedHighSurrogate, unit);
  typedHighSurrogate = typed.Pending;
  if (!typed.Ok) return false;
  platform::KeyEvent e;
  e.Modifiers = modifiersIn(currentKeyState());
  e.Repeat = platform::WasDown(lparam);
  e.Text = typed.Text;
  e.Typed = std::move(typed.Text);
  sendKey(e);
  return true;
}

namespace {

bool isAltKey(UINT vk, LPARAM lparam) {
  const gfx::Key key = platform::ModifierKeyCode(vk, lparam);
  return key == gfx::Key::kLeftAlt || key == gfx::Key::kRightAlt;
}

// WM_KEYDOWN and WM_SYSKEYDOWN: the modifier report, the terminal and field
// paths, then the plain key event.
std::optional<LRESULT> keyDownMessage(windowState& s, UINT vk, LPARAM lparam) {
  const bool field = s.textEnabled && s.textInput != nullptr;
  if (field && s.imeComposing) return std::nullopt;
  const gfx::Modifiers mods = modifiersIn(currentKeyState());
  const bool releases = s.wantsKeyReleases();
  if (!releases) s.modifierTap(vk, lparam, false, mods);
  if (releases && !s.imeComposing && s.keyDown(vk, lparam, mods)) return 0;
  if (field && !s.imeComposing && !releases && s.textKey(vk, lparam, mods)) return 0;
  uint16_t code = normalizedKey(vk);
  if (!s.config.OnKey || code == 0) return std::nullopt;
  if (vk == VK_SPACE && field && (platform::Bits(mods) & platform::kChordModifiers) == 0)
    return std::nullopt;
  platform::KeyEvent e;
  e.Key = gfx::Key(code);
  e.Modifiers = mods;
  e.Repeat = platform::WasDown(lparam);
  s.sendKey(e);
  // Alt+F4 is the system's close chord unless the window captures system
  // shortcuts: after the page has seen it, the default handler turns it
  // into the close command (WM_CLOSE, the window's close request).
  if (e.Key == gfx::Key::kF4 && gfx::Has(mods, gfx::Modifiers::kAlt) && !s.shortcuts.load())
    return std::nullopt;
  return 0;
}

}  // namespace

void windowState::keyPressSeen(UINT vk, LPARAM lparam) {
  if (!isAltKey(vk, lparam)) {
    altAlone = false;
  } else if (!platform::WasDown(lparam)) {
    altAlone = true;
  }
}

std::optional<LRESULT> windowState::keyMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  // The rows below read this message's key state once: the filter's read
  // when it made one and no callback ran since, else at the first need.
  beginKeyMessage(window.load(), msg, wparam, lparam, DWORD(GetMessageTime()));
  struct ending {
    windowState& s;
    ~ending() {
      endKeyMessage();
      s.paintKeyFrameLater();  // a row that threw left it waiting
    }
  } end_after{*this};
  std::optional<LRESULT> r = keyRows(msg, wparam, lparam);
  // The frame of this key is shown now, not at the paint message behind its
  // character and release.
  presentKeyFrame();
  return r;
}

std::optional<LRESULT> windowState::keyRows(UINT msg, WPARAM wparam, LPARAM lparam) {
  const UINT vk = UINT(wparam);
  const bool field = textEnabled && textInput != nullptr;
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      std::optional<LRESULT> r = keyDownMessage(*this, vk, lparam);
      typedKeyWentOn = !r;
      return r;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      if (wantsKeyReleases()) {
        if (keyUp(vk, lparam, modifiersIn(currentKeyState()))) return 0;
      } else if (config.ModifierTaps && platform::ModifierKeyCode(vk, lparam) != gfx::Key::kNone) {
        modifierTap(vk, lparam, true, modifiersIn(currentKeyState()));
      }
      // The default handler starts the system menu's keyboard mode at an Alt
      // release (WM_KEYUP or WM_SYSKEYUP) when it saw no other key since the
      // Alt press; a chord key taken before it (by the page, a shortcut or a
      // menu) it never saw.
      if (isAltKey(vk, lparam) && !std::exchange(altAlone, false)) return 0;
      return std::nullopt;
    }
    case WM_CHAR: {
      const auto unit = uint16_t(wparam);
      if (wantsKeyReleases() && character(unit, lparam)) return 0;
      if (field && !imeComposing && handleUTF16Character(unit)) return 0;
      if (!field && typedCharacter(unit, lparam)) return 0;
      return std::nullopt;
    }
    case WM_DEADCHAR:
      deadKey = true;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void windowState::keyboardFocusLost() {
  if (imeComposing) cancelNativeComposition();
  focused = false;
  menuKeys.reset();
  syncShortcutHook();
  focusLost();
}

}  // namespace nodra::windows

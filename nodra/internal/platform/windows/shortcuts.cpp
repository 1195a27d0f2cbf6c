// Keys a window sees before the window procedure: the message loop's filter
// (menu capture, then the key-down chord offered to OnShortcut) and the
// low-level keyboard hook, installed only while a focused framework window
// captures physical keys (an open menu, or system-shortcut capture) and
// acting only for the foreground framework window.
//
// Threading: the hook and its state belong to the user-interface thread,
// which installs the hook; Windows calls a low-level hook procedure on the
// installing thread, from its message loop.
#include <windows.h>

#include <array>

#include "nodra/internal/platform/keycodes.h"
#include "nodra/internal/platform/windows/window.h"
#include "support/utf.h"

namespace nodra::windows {

namespace {

HHOOK shortcutHook = nullptr;
int shortcutHookUsers = 0;
// Presses taken as system shortcuts whose releases are still to come.
std::array<bool, 256> systemKeysDown{};

LRESULT CALLBACK shortcutHookCallback(int code, WPARAM wparam, LPARAM lparam) {
  // A failure here must never hold the keyboard: it is reported and the key
  // passes on.
  try {
    return shortcutHookProc(code, wparam, lparam);
  } catch (...) {
    platform::ReportFault("shortcut hook", std::current_exception());
    return 0;
  }
}

}  // namespace

HHOOK shortcutHookHandle() { return shortcutHook; }
int shortcutHookUserCount() { return shortcutHookUsers; }

namespace {

// The filter's part of a queued key of `s`: true when it took the key.
bool filterQueuedKey(windowState& s, const MSG& msg) {
  // The key state read here goes on to the window procedure with a key that
  // is not taken (one read for both).
  beginKeyMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam, msg.time);
  struct handover {
    bool taken = true;
    ~handover() { taken ? endKeyMessage() : pauseKeyMessage(); }
  } key;
  try {
    const bool release = msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP;
    const UINT vk = UINT(msg.wParam);
    if (!release) s.keyPressSeen(vk, msg.lParam);
    if (s.menuKeys.open || s.menuKeys.held > 0) {
      LPARAM lparam = msg.lParam;
      if (release) lparam |= LPARAM(platform::kKeyReleased);
      // A release needs no modifiers.
      const gfx::Modifiers mods = release ? gfx::Modifiers::kNone : modifiersIn(currentKeyState());
      if (s.takeMenuKey(vk, lparam, mods, false)) return true;
    }
    key.taken = !release && s.config.OnShortcut &&
                s.offerShortcut(vk, msg.lParam, modifiersIn(currentKeyState()));
    return key.taken;
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    platform::ReportFault("windows: shortcut handler", failure);
    s.fail(
        support::Errorf("windows: shortcut handler panicked: {}", platform::FailureText(failure)));
    s.paintKeyFrameLater();
    return true;
  }
}

}  // namespace

bool offerQueuedShortcut(const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP && msg.message != WM_SYSKEYDOWN &&
      msg.message != WM_SYSKEYUP) {
    return false;
  }
  std::shared_ptr<windowState> s = stateOf(msg.hwnd);
  if (!s) return false;
  currentWindow.store(s.get());
  const bool taken = filterQueuedKey(*s, msg);
  // A frame that the filter's callbacks applied is shown now, whether the
  // key goes on to the window procedure or not; a failure of the present
  // (FramePresented) is the window procedure's, as at a paint message.
  try {
    s->presentKeyFrame();
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    platform::ReportFault("window procedure", failure);
    s->fail(support::Errorf("windows: event handler panicked: {}", platform::FailureText(failure)));
  }
  return taken;
}

bool windowState::offerShortcut(UINT vk, LPARAM lparam, gfx::Modifiers mods) {
  const bool field = textEnabled && textInput != nullptr;
  if (imeComposing && !(field && textInput->Terminal && textInput->DisableIME)) return false;
  if (!config.OnShortcut) return false;
  const uint16_t code = normalizedKey(vk);
  if (code != 0 && gfx::Key(code) != gfx::Key::kEnter && gfx::Key(code) != gfx::Key::kSpace) {
    return false;
  }
  if (altGrHeld()) return false;
  platform::KeyEvent e;
  e.Modifiers = mods;
  e.Repeat = platform::WasDown(lparam);
  if (gfx::Key(code) == gfx::Key::kSpace) {
    e.Text = " ";
  } else {
    e.Text = chordKeyText(vk, lparam, gfx::Has(mods, gfx::Modifiers::kShift));
    if (gfx::Key(code) == gfx::Key::kEnter) e.Key = gfx::Key::kEnter;
  }
  if (field && !textInput->Terminal) {
    if (imeComposing) return false;
    if (platform::TextEditingCommand(e) || platform::TextClipboardAction(e)) return false;
  }
  const bool valid = e.Key == gfx::Key::kEnter
                         ? (platform::Bits(mods) & platform::kCommandModifiers) != 0
                         : e.Key == gfx::Key::kNone && support::RuneCount(e.Text) == 1;
  if (!valid) return false;
  return callShortcut(e);
}

bool windowState::callShortcut(const platform::KeyEvent& e) {
  beforeKeyCallback();
  support::Result<platform::ShortcutResult> answer = config.OnShortcut(e);
  if (!answer) {
    (void)frameWithTextAndCancel(support::Err(answer.error()), false, &cancelComposition);
    return true;
  }
  (void)frameWithTextAndCancel(std::move(answer->Frame), false, &cancelComposition);
  return answer->Handled;
}

void windowState::syncShortcutHook() {
  if (!shortcuts.load()) systemKeysDown.fill(false);
  const bool wanted =
      (shortcuts.load() || menuKeys.open || menuKeys.held != 0) && focused && window.load();
  if (wanted == shortcutsHeld) return;
  shortcutsHeld = wanted;
  if (wanted) {
    ++shortcutHookUsers;
    if (!shortcutHook) {
      // A hook that cannot be set is not reported: keys then take the
      // ordinary route.
      shortcutHook =
          SetWindowsHookExW(WH_KEYBOARD_LL, shortcutHookCallback, application->instance, 0);
    }
    return;
  }
  if (--shortcutHookUsers > 0) return;
  shortcutHookUsers = 0;
  if (shortcutHook) UnhookWindowsHookEx(shortcutHook);
  shortcutHook = nullptr;
  systemKeysDown.fill(false);
}

LRESULT shortcutHookProc(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    std::shared_ptr<windowState> s = stateOf(GetForegroundWindow());
    if (s && s->focused && s->shortcutsHeld) {
      const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
      bool taken = false;
      if (s->menuKeys.open || s->menuKeys.held != 0) taken = s->takePhysicalMenuKey(wparam, key);
      if (!taken && s->shortcuts.load()) taken = s->takeSystemShortcut(wparam, key);
      if (taken) {
        if (wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN) {
          s->keyPressSeen(key.vkCode,
                          platform::RebuiltKeyLParam(key.scanCode, key.flags, false, false));
        }
        return 1;
      }
    }
  }
  return CallNextHookEx(shortcutHook, code, wparam, lparam);
}

bool windowState::takeSystemShortcut(WPARAM msg, const KBDLLHOOKSTRUCT& key) {
  const UINT vk = UINT(key.vkCode);
  if (vk < 1 || vk > 255) return false;
  const bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
  const DWORD flags = hookKeyFlags(key);
  const bool alt = (flags & LLKHF_ALTDOWN) != 0;
  if (textEnabled && textInput && !textInput->DisableIME) {
    if (!shortcutKeyBelongsToSystem(vk, down, alt, systemKeysDown[vk])) return false;
  } else if (down) {
    if (platform::SystemCaptureIgnoresPress(vk)) return false;
  } else if (!systemKeysDown[vk] && vk != VK_LWIN && vk != VK_RWIN) {
    return false;
  }
  const bool was_down = systemKeysDown[vk];
  systemKeysDown[vk] = down;
  UINT repost = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  PostMessageW(window.load(), repost, vk,
               LPARAM(platform::RebuiltKeyLParam(key.scanCode, flags, !down, was_down)));
  return true;
}

bool shortcutKeyBelongsToSystem(UINT vk, bool down, bool alt_down, bool was_down) {
  if (!down && was_down) return true;
  if (vk == VK_LWIN || vk == VK_RWIN) return true;
  if (!down) return false;
  if (systemKeysDown[VK_LWIN] || systemKeysDown[VK_RWIN] || asyncKeyDown(VK_LWIN) ||
      asyncKeyDown(VK_RWIN)) {
    return true;
  }
  if ((alt_down || asyncKeyDown(VK_LMENU) || asyncKeyDown(VK_RMENU)) &&
      (vk == VK_TAB || vk == VK_ESCAPE)) {
    return true;
  }
  return (asyncKeyDown(VK_LCONTROL) || asyncKeyDown(VK_RCONTROL)) && vk == VK_ESCAPE;
}

void captureSystemShortcuts(windowState& s, bool on) {
  s.shortcuts.store(on);
  if (HWND h = s.window.load()) PostMessageW(h, wmAppSyncShortcutHook, 0, 0);
}

}  // namespace nodra::windows

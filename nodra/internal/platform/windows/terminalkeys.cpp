// Terminal keys: the key events a terminal field gets, with the console-style
// raw key record, in the mode without key releases (asked by the text-field
// key path) and in key-release mode (every key-down, character and key-up
// message), where a printable key waits at key-down for its character.
#include <windows.h>

#include <array>
#include <span>

#include "nodra/internal/platform/keycodes.h"
#include "nodra/internal/platform/windows/window.h"
#include "support/utf.h"

namespace nodra::windows {

namespace {

// The unit the key types with the given keyboard state; Alt alone is taken
// out so that it does not change the character. 0 when it types none or
// more than one unit.
uint16_t consoleKeyCharacter(UINT vk, UINT scan, std::array<BYTE, 256> state) {
  if ((state[VK_CONTROL] & 0x80) == 0) {
    state[VK_MENU] = state[VK_LMENU] = state[VK_RMENU] = 0;
  }
  WCHAR buf[8];
  int n = toUnicodeEx(vk, scan, state.data(), buf, 8, 4, GetKeyboardLayout(0));
  return n == 1 ? uint16_t(buf[0]) : 0;
}

// The console control-key state of the key being handled.
uint16_t win32ControlState(const std::array<BYTE, 256>& state, LPARAM lparam) {
  return platform::Win32ControlState(std::span<const uint8_t, 256>(state), lparam);
}

// The raw record's fields from the message and the keyboard state.
gfx::Win32Key win32KeyRecord(UINT vk, LPARAM lparam, uint16_t unicode, uint16_t repeat,
                             bool altgr) {
  gfx::Win32Key k;
  k.VirtualKey = uint16_t(vk);
  k.ScanCode = uint16_t(platform::ScanCode(lparam));
  if (k.ScanCode == 0) k.ScanCode = uint16_t(keyCode(vk, lparam) & 0xFF);
  k.Repeat = repeat == 0 ? 1 : repeat;
  const threadKeyState& keys = currentKeyState();
  k.ControlState = win32ControlState(keys.keys, lparam);
  if (unicode != 0) {
    k.Unicode = unicode;
  } else if (altgr && platform::IsCharacterKey(vk)) {
    k.Unicode = 0;
  } else if (keys.read) {
    k.Unicode = consoleKeyCharacter(vk, k.ScanCode, keys.keys);
  }
  return k;
}

}  // namespace

gfx::Win32Key win32Key(UINT vk, LPARAM lparam, uint16_t unicode, uint16_t repeat) {
  bool altgr = unicode == 0 && altGrHeld();
  return win32KeyRecord(vk, lparam, unicode, repeat, altgr);
}

bool windowState::wantsKeyReleases() const {
  return textEnabled && textInput && textInput->Terminal && textInput->KeyReleases;
}

std::optional<platform::KeyEvent> windowState::terminalKeyEvent(UINT vk, LPARAM lparam,
                                                                gfx::Modifiers mods) {
  const uint8_t m = platform::Bits(mods);
  platform::KeyEvent e;
  e.Modifiers = mods;
  e.Repeat = platform::WasDown(lparam);
  e.Code = keyCode(vk, lparam);
  uint16_t code = normalizedKey(vk);
  if (code != 0 && !(vk == VK_SPACE && (m & platform::kChordModifiers) == 0)) {
    e.Key = gfx::Key(code);
  } else if ((m & platform::kCommandModifiers) != 0 && (m & 4) == 0) {
    e.Text = chordKeyText(vk, lparam, false);
    if (e.Text.empty()) return std::nullopt;
  } else if ((m & 4) != 0 && (m & platform::kCommandModifiers) == 0 &&
             platform::IsCharacterKey(vk)) {
    std::optional<std::string> base = baseCharacter(vk);
    if (!base) return std::nullopt;
    e.Text = std::move(*base);
  } else {
    return std::nullopt;
  }
  e.Win32 = win32Key(vk, lparam, 0, uint16_t(lparam & 0xFFFF));
  return e;
}

bool windowState::keyDown(UINT vk, LPARAM lparam, gfx::Modifiers mods) {
  pendingKey = {};
  if (vk == VK_PROCESSKEY || imeComposing || !config.OnKey) return false;
  const uint8_t m = platform::Bits(mods);
  const bool repeat = platform::WasDown(lparam);
  platform::KeyEvent e;
  e.Modifiers = mods;
  e.Repeat = repeat;
  e.Code = keyCode(vk, lparam);
  auto send = [&] {
    e.Win32 = win32Key(vk, lparam, 0, uint16_t(lparam & 0xFFFF));
    sendKey(e);
    return true;
  };
  if (gfx::Key modifier = platform::ModifierKeyCode(vk, lparam); modifier != gfx::Key::kNone) {
    e.Key = modifier;
    e.Modifiers = mods | gfx::Modifier(modifier);
    return send();
  }
  if (uint16_t code = normalizedKey(vk);
      code != 0 && !(vk == VK_SPACE && (m & platform::kChordModifiers) == 0)) {
    // Alt+F4 closes the window unless system shortcuts are captured.
    if (gfx::Key(code) == gfx::Key::kF4 && (m & 4) != 0 && !shortcuts.load()) return false;
    e.Key = gfx::Key(code);
    return send();
  }
  if ((m & platform::kCommandModifiers) != 0) {
    e.Text = platform::DigitOrLetterText(vk);
    if (e.Text.empty() && !altGrHeld()) e.Text = chordKeyText(vk, lparam, false);
    if (!e.Text.empty()) return send();
  }
  if (!platform::IsCharacterKey(vk)) return false;
  if ((m & 4) != 0 && (m & platform::kCommandModifiers) == 0) {
    std::optional<std::string> base = baseCharacter(vk);
    if (!base) return false;
    e.Text = std::move(*base);
    return send();
  }
  if ((m & platform::kChordModifiers) == 0) pendingKey = {true, e.Code, vk, repeat};
  return false;
}

bool windowState::character(uint16_t unit, LPARAM lparam) {
  pendingTerminalKey pending = std::exchange(pendingKey, {});
  bool dead = std::exchange(deadKey, false);
  if (!pending.set || dead || imeComposing) return false;
  std::optional<std::string> base = baseCharacter(pending.vk);
  if (!base) return false;
  platform::KeyEvent e;
  e.Modifiers = modifiersIn(currentKeyState());
  e.Repeat = pending.repeat;
  e.Code = pending.code;
  e.Text = std::move(*base);
  if (platform::TypedUnitIsText(unit)) support::AppendRune(e.Typed, char32_t(unit));
  e.Win32 = win32Key(pending.vk, lparam, unit, uint16_t(lparam & 0xFFFF));
  sendKey(e);
  return true;
}

bool windowState::keyUp(UINT vk, LPARAM lparam, gfx::Modifiers mods) {
  if (!config.OnKey) return false;
  platform::KeyEvent e;
  e.Release = true;
  e.Code = keyCode(vk, lparam);
  e.Win32 = win32Key(vk, lparam, 0, 1);
  if (gfx::Key modifier = platform::ModifierKeyCode(vk, lparam); modifier != gfx::Key::kNone) {
    e.Key = modifier;
    e.Modifiers = mods & ~gfx::Modifier(modifier);
  } else {
    e.Key = gfx::Key(normalizedKey(vk));
    e.Modifiers = mods;
  }
  sendKey(e);
  return true;
}

}  // namespace nodra::windows

// Menu keys: while a framework menu is open in a focused window the keyboard
// belongs to it. Keys are captured in the low-level hook (physical keys) and
// in the message loop's filter (queued keys), remembered by scan code so that
// their releases are taken too, and delivered to the page marked with the
// menu's generation: a key captured under an earlier menu state is dropped.
#include <windows.h>
// After windows.h, whose types it uses.
#include <imm.h>

#include "nodra/internal/platform/keycodes.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

namespace {

bool isShiftKey(UINT vk) { return vk == VK_SHIFT || vk == VK_LSHIFT || vk == VK_RSHIFT; }

}  // namespace

void windowState::syncMenuKeyboard() {
  if (!config.CaptureMenuKeys) return;
  const bool wanted = focused && config.CaptureMenuKeys();
  if (wanted == menuKeys.open) return;
  ++menuKeys.generation;
  menuKeys.open = wanted;
  syncShortcutHook();
}

bool windowState::takePhysicalMenuKey(WPARAM msg, const KBDLLHOOKSTRUCT& key) {
  if (key.vkCode >= 256) return false;
  const UINT vk = UINT(key.vkCode);
  const uint32_t scan = key.scanCode & 0xFF;
  const bool was_taken = scan != 0 ? menuKeys.taken[scan] : menuKeys.takenNoScan[vk];
  gfx::Modifiers mods = gfx::Modifiers::kNone;
  if (asyncKeyDown(VK_SHIFT)) mods |= gfx::Modifiers::kShift;
  if (asyncKeyDown(VK_CONTROL)) mods |= gfx::Modifiers::kControl;
  if (asyncKeyDown(VK_LWIN) || asyncKeyDown(VK_RWIN)) mods |= gfx::Modifiers::kWindows;
  const DWORD flags = hookKeyFlags(key);
  if (flags & LLKHF_ALTDOWN) mods |= gfx::Modifiers::kAlt;
  const bool release = msg != WM_KEYDOWN && msg != WM_SYSKEYDOWN;
  const bool was_down = !release && (was_taken || asyncKeyDown(int(vk)));
  LPARAM lparam = LPARAM(platform::RebuiltKeyLParam(scan, flags, release, was_down));
  return takeMenuKey(vk, lparam, mods, true);
}

bool windowState::takeMenuKey(UINT vk, LPARAM lparam, gfx::Modifiers mods, bool physical) {
  if (!(menuKeys.open || menuKeys.held != 0) || vk >= 256) return false;
  const uint32_t scan = platform::ScanCode(lparam);
  if (!physical && vk == VK_PROCESSKEY) {
    // The key an input method is processing.
    UINT real = scan != 0 ? MapVirtualKeyW(scan, MAPVK_VSC_TO_VK) : 0;
    if (real < 1 || real > 255) real = ImmGetVirtualKey(window.load());
    if (real >= 1 && real <= 255) vk = real;
  }
  bool& flag = scan != 0 ? menuKeys.taken[scan] : menuKeys.takenNoScan[vk];
  if ((lparam & LPARAM(platform::kKeyReleased)) != 0) {
    if (!flag) return false;
    flag = false;
    if (menuKeys.shiftHeld && (scan != 0 ? scan == menuKeys.shiftScan : isShiftKey(vk))) {
      menuKeys.shiftHeld = false;
      menuKeys.shiftScan = 0;
    }
    --menuKeys.held;
    if (menuKeys.held > 0 || menuKeys.open) return true;
    // The last release ends capture.
    if (physical) {
      if (HWND h = window.load()) PostMessageW(h, wmAppSyncShortcutHook, 0, 0);
    } else {
      syncShortcutHook();
    }
    return true;
  }
  if (flag) {
    if (platform::WasDown(lparam)) sendMenuKey(vk, lparam, mods, physical);
    return true;
  }
  if (!menuKeys.open) return false;
  // Down before capture started: its release is not the menu's.
  if (platform::WasDown(lparam)) return true;
  if (platform::MenuLeavesChordToSystem(vk, mods)) return false;
  const gfx::Key modifier = platform::ModifierKeyCode(vk, lparam);
  const bool shift = gfx::Modifier(modifier) == gfx::Modifiers::kShift;
  if (modifier != gfx::Key::kNone) {
    if (!shift) return false;
    const bool composing = imeComposing || (textInput && textInput->State.Composing);
    if (!composing) return false;
  }
  if (altGrHeld()) return false;
  flag = true;
  ++menuKeys.held;
  if (shift) {
    menuKeys.shiftHeld = true;
    menuKeys.shiftScan = uint16_t(scan);
    return true;
  }
  if (menuKeys.shiftHeld) mods |= gfx::Modifiers::kShift;
  sendMenuKey(vk, lparam, mods, physical);
  return true;
}

void windowState::sendMenuKey(UINT vk, LPARAM lparam, gfx::Modifiers mods, bool physical) {
  const WPARAM wparam = WPARAM(platform::PackMenuKey({uint8_t(vk), mods, menuKeys.generation}));
  if (!physical) {
    deliverMenuMessage(wparam, lparam);
    return;
  }
  if (HWND h = window.load()) PostMessageW(h, wmAppMenuKey, wparam, lparam);
}

void windowState::deliverMenuMessage(WPARAM wparam, LPARAM lparam) {
  const platform::MenuKeyWord word = platform::UnpackMenuKey(wparam);
  if (!menuKeys.open || word.Generation != menuKeys.generation) return;
  platform::KeyEvent e;
  e.Modifiers = word.Modifiers;
  e.Repeat = platform::WasDown(lparam);
  if (uint16_t code = normalizedKey(word.VirtualKey); code != 0) {
    e.Key = gfx::Key(code);
    if (config.OnKey) sendKey(e);
    return;
  }
  if (!config.OnShortcut) return;
  e.Text = chordKeyText(word.VirtualKey, lparam, gfx::Has(word.Modifiers, gfx::Modifiers::kShift));
  if (e.Text.empty()) return;
  (void)callShortcut(e);
}

}  // namespace nodra::windows

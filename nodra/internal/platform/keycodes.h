// The portable rules of the Windows key paths: which virtual keys are
// modifier keys and which framework key code each one reports, the physical
// key code carried in a key message's lParam, the text and the editing
// command of a text field's key, the console control-key state of a raw key
// record, the lParam rebuilt for a key taken from the low-level hook, and the
// packing of a key captured by an open menu.
//
// Values are the system's own numbers (virtual keys, lParam bits, KBDLLHOOK
// flags), so these rules compile and are tested without <windows.h>. Pure
// functions: any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "nodra/gfx/input.h"

namespace nodra::platform {

// The virtual keys these rules name.
namespace vk {
inline constexpr uint32_t kBack = 8, kTab = 9, kReturn = 13, kShift = 16, kControl = 17, kMenu = 18,
                          kCapital = 20, kEscape = 27, kSpace = 32, kLeft = 37, kRight = 39,
                          kDelete = 46, kLWin = 91, kRWin = 92, kNumpad0 = 96, kDivide = 111,
                          kF4 = 115, kNumLock = 144, kScroll = 145, kLShift = 160, kRShift = 161,
                          kLControl = 162, kRControl = 163, kLMenu = 164, kRMenu = 165,
                          kVolumeMute = 173, kMediaPlayPause = 179, kOem1 = 186, kOem3 = 192,
                          kOem4 = 219, kOem8 = 223, kOem102 = 226, kProcessKey = 229, kPacket = 231;
}  // namespace vk

// lParam bits of a key message.
inline constexpr int64_t kKeyExtended = 0x01000000;  // bit 24
inline constexpr int64_t kKeyAltDown = 0x20000000;   // bit 29
inline constexpr int64_t kKeyWasDown = 0x40000000;   // bit 30: auto-repeat
inline constexpr int64_t kKeyReleased = 0x80000000;  // bit 31
// Flags of a low-level hook's key record.
inline constexpr uint32_t kHookExtended = 0x01;
inline constexpr uint32_t kHookAltDown = 0x20;

// Modifier masks: Control and the logo key (the command keys of a chord),
// and those two with Alt.
inline constexpr uint8_t kCommandModifiers = 0x0A;
inline constexpr uint8_t kChordModifiers = 0x0E;
constexpr uint8_t Bits(gfx::Modifiers m) { return static_cast<uint8_t>(m); }

// The scan code of lParam (bits 16 to 23).
constexpr uint32_t ScanCode(int64_t lparam) { return uint32_t(lparam >> 16) & 0xFF; }
// Bit 30 of lParam: the key was already down (an auto-repeat).
constexpr bool WasDown(int64_t lparam) { return (lparam & kKeyWasDown) != 0; }

// The framework key code of a modifier key (left or right Shift, Control,
// Alt, logo key), telling left from right by the scan code (Shift) or the
// extended flag (Control, Alt) of lParam; kNone for every other key. The
// key's bit in a modifier set is gfx::Modifier of the answer.
gfx::Key ModifierKeyCode(uint32_t virtual_key, int64_t lparam);

// The physical key code carried in lParam: bits 16 to 24 as one 9-bit
// number (the scan code, plus 0x100 for an extended key); 0 when all nine are
// clear, and the caller maps the virtual key instead.
constexpr uint32_t PhysicalKeyBits(int64_t lparam) { return uint32_t(lparam >> 16) & 0x1FF; }

// "0" to "9" for the digit keys and "a" to "z" for the letter keys; empty for
// every other key.
std::string_view DigitOrLetterText(uint32_t virtual_key);

// The punctuation keys whose chord text the keyboard layout gives (VK_OEM_1
// to VK_OEM_3, VK_OEM_4 to VK_OEM_8, VK_OEM_102).
bool IsPunctuationKey(uint32_t virtual_key);
// Keys that type a character: space, digits, letters, the numeric keypad
// and the punctuation keys.
bool IsCharacterKey(uint32_t virtual_key);

// The editing command a text field's key path makes of a key that no
// clipboard action or editing chord took: backspace, delete, the left and
// right arrows (extending with Shift), and Enter in a multi-line field (9
// with Shift, else 7). 0: the path leaves the key alone.
uint8_t FieldKeyCommand(uint32_t virtual_key, bool shift, bool multiline);

// The console control-key state of a key record, from a 256-byte keyboard
// state (bit 7 of a byte: down, bit 0: toggled on) and the key's lParam
// (bit 24: extended key).
uint16_t Win32ControlState(std::span<const uint8_t, 256> state, int64_t lparam);

// The UTF-16 unit a character message typed, as text: empty for control
// characters (below 0x20 and 0x7F) and lone surrogates.
bool TypedUnitIsText(uint16_t unit);

// The lParam of a key message rebuilt from a low-level hook's record: repeat
// count 1, the scan code's low 8 bits, the extended and Alt flags, then for a
// release both transition bits (0xC0000000) and for a press bit 30 when the
// key was already down.
int64_t RebuiltKeyLParam(uint32_t scan_code, uint32_t hook_flags, bool release, bool was_down);

// Presses a captured system shortcut leaves alone while it captures every
// other key: the Shift, Control and Alt keys, Caps Lock, Num Lock, Scroll
// Lock, the volume and media keys, VK_PROCESSKEY and VK_PACKET.
bool SystemCaptureIgnoresPress(uint32_t virtual_key);

// Chords that stay with the system while a menu captures keys: any key with
// the logo key, Escape and Space with Control, Tab, Escape, F4 and Space
// with Alt.
bool MenuLeavesChordToSystem(uint32_t virtual_key, gfx::Modifiers modifiers);

// A key captured by an open menu on its way to the window (the wParam of its
// private message): the virtual key in bits 0 to 7, the modifier set in bits
// 8 to 15, the menu's generation in bits 16 to 31.
struct MenuKeyWord {
  uint8_t VirtualKey = 0;
  gfx::Modifiers Modifiers = gfx::Modifiers::kNone;
  uint16_t Generation = 0;
  bool operator==(const MenuKeyWord&) const = default;
};
constexpr uint64_t PackMenuKey(MenuKeyWord w) {
  return uint64_t(w.VirtualKey) | uint64_t(uint8_t(w.Modifiers)) << 8 |
         uint64_t(w.Generation) << 16;
}
constexpr MenuKeyWord UnpackMenuKey(uint64_t wparam) {
  return {uint8_t(wparam & 0xFF), gfx::Modifiers(uint8_t(wparam >> 8)), uint16_t(wparam >> 16)};
}

}  // namespace nodra::platform

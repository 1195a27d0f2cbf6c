// The portable key rules of the Windows key paths.
#include "nodra/internal/platform/keycodes.h"

namespace nodra::platform {

namespace {

constexpr bool extended(int64_t lparam) { return (lparam & kKeyExtended) != 0; }

}  // namespace

// Generic codes are resolved to a side through lparam: Shift by its scan code, because Windows
// does not flag the right Shift as extended, Control and Alt by the extended flag. Keys that are
// not modifiers give kNone.
gfx::Key ModifierKeyCode(uint32_t virtual_key, int64_t lparam) {
  switch (virtual_key) {
    case vk::kShift:
      return ScanCode(lparam) == 0x36 ? gfx::Key::kRightShift : gfx::Key::kLeftShift;
    case vk::kLShift:
      return gfx::Key::kLeftShift;
    case vk::kRShift:
      return gfx::Key::kRightShift;
    case vk::kControl:
    // The left-hand codes consult the flag as well, so kLControl with the extended flag set counts
    // as right Control.
    case vk::kLControl:
      return extended(lparam) ? gfx::Key::kRightControl : gfx::Key::kLeftControl;
    case vk::kRControl:
      return gfx::Key::kRightControl;
    case vk::kMenu:
    case vk::kLMenu:
      return extended(lparam) ? gfx::Key::kRightAlt : gfx::Key::kLeftAlt;
    case vk::kRMenu:
      return gfx::Key::kRightAlt;
    case vk::kLWin:
      return gfx::Key::kLeftWindows;
    case vk::kRWin:
      return gfx::Key::kRightWindows;
    default:
      return gfx::Key::kNone;
  }
}

// Letter key codes equal the upper-case ASCII letters, while the text is lower case whatever Shift
// does: 'C' gives "c". The view points into static storage and so outlives the call; other keys
// give an empty view.
std::string_view DigitOrLetterText(uint32_t virtual_key) {
  static constexpr std::string_view kDigits = "0123456789";
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
  if (virtual_key >= '0' && virtual_key <= '9') return kDigits.substr(virtual_key - '0', 1);
  if (virtual_key >= 'A' && virtual_key <= 'Z') return kLetters.substr(virtual_key - 'A', 1);
  return {};
}

// In the Win32 numbering the first range also takes in the plus, comma, minus and period keys.
bool IsPunctuationKey(uint32_t virtual_key) {
  return (virtual_key >= vk::kOem1 && virtual_key <= vk::kOem3) ||
         (virtual_key >= vk::kOem4 && virtual_key <= vk::kOem8) || virtual_key == vk::kOem102;
}

bool IsCharacterKey(uint32_t virtual_key) {
  return virtual_key == vk::kSpace || (virtual_key >= '0' && virtual_key <= '9') ||
         (virtual_key >= 'A' && virtual_key <= 'Z') ||
         (virtual_key >= vk::kNumpad0 && virtual_key <= vk::kDivide) ||
         IsPunctuationKey(virtual_key);
}

// Returns 0 when the key has no command. Shift adds 2 to an arrow's command (left 3 becomes 5,
// right 4 becomes 6) and leaves Backspace and Delete as they are.
uint8_t FieldKeyCommand(uint32_t virtual_key, bool shift, bool multiline) {
  switch (virtual_key) {
    case vk::kBack:
      return 1;
    case vk::kReturn:
      if (!multiline) return 0;
      return shift ? 9 : 7;
    case vk::kLeft:
      return shift ? 5 : 3;
    case vk::kRight:
      return shift ? 6 : 4;
    case vk::kDelete:
      return 2;
    default:
      return 0;
  }
}

// Bits are laid out as in the console's dwControlKeyState. In a key's state byte the high bit
// means held and the low bit toggled on, so left Control held with Caps Lock on gives 0x0008 |
// 0x0080 = 0x0088.
uint16_t Win32ControlState(std::span<const uint8_t, 256> state, int64_t lparam) {
  auto down = [&](uint32_t key) { return (state[key] & 0x80) != 0; };
  auto on = [&](uint32_t key) { return (state[key] & 0x01) != 0; };
  uint16_t s = 0;
  if (down(vk::kRMenu)) s |= 0x0001;
  if (down(vk::kLMenu)) s |= 0x0002;
  if (down(vk::kRControl)) s |= 0x0004;
  if (down(vk::kLControl)) s |= 0x0008;
  if (down(vk::kShift)) s |= 0x0010;
  if (on(vk::kNumLock)) s |= 0x0020;
  if (on(vk::kScroll)) s |= 0x0040;
  if (on(vk::kCapital)) s |= 0x0080;
  if (extended(lparam)) s |= 0x0100;
  return s;
}

// Refuses control characters below 0x20, DEL and either half of a surrogate pair, which is no
// character by itself.
bool TypedUnitIsText(uint16_t unit) {
  return unit >= 0x20 && unit != 0x7F && (unit < 0xD800 || unit > 0xDFFF);
}

// Starts from a repeat count of 1 with the scan code in bits 16 to 23, masked so that it cannot
// spill into the flags: 0x1E gives 0x1E0001.
int64_t RebuiltKeyLParam(uint32_t scan_code, uint32_t hook_flags, bool release, bool was_down) {
  int64_t l = 1 | int64_t(scan_code & 0xFF) << 16;
  if (hook_flags & kHookExtended) l |= kKeyExtended;
  if (hook_flags & kHookAltDown) l |= kKeyAltDown;
  if (release) {
    // A released key was necessarily down before, so was_down is not consulted here.
    l |= kKeyWasDown | kKeyReleased;
  } else if (was_down) {
    l |= kKeyWasDown;
  }
  return l;
}

// Covers modifiers, lock keys, volume and media keys, and the codes standing for input method or
// injected text. The Windows keys are not among them.
bool SystemCaptureIgnoresPress(uint32_t virtual_key) {
  return (virtual_key >= vk::kShift && virtual_key <= vk::kMenu) || virtual_key == vk::kCapital ||
         virtual_key == vk::kNumLock || virtual_key == vk::kScroll ||
         (virtual_key >= vk::kLShift && virtual_key <= vk::kRMenu) ||
         (virtual_key >= vk::kVolumeMute && virtual_key <= vk::kMediaPlayPause) ||
         virtual_key == vk::kProcessKey || virtual_key == vk::kPacket;
}

bool MenuLeavesChordToSystem(uint32_t virtual_key, gfx::Modifiers modifiers) {
  if (gfx::Has(modifiers, gfx::Modifiers::kWindows)) return true;
  if (gfx::Has(modifiers, gfx::Modifiers::kControl) &&
      (virtual_key == vk::kEscape || virtual_key == vk::kSpace)) {
    return true;
  }
  // Reached with Control held too when its own test did not match, so Control+Alt+F4 is still left
  // to the system.
  return gfx::Has(modifiers, gfx::Modifiers::kAlt) &&
         (virtual_key == vk::kTab || virtual_key == vk::kEscape || virtual_key == vk::kF4 ||
          virtual_key == vk::kSpace);
}

}  // namespace nodra::platform

/*
 * Checks the key rules of keycodes.h against hand-written inputs and expected answers, with no
 * window or live keyboard involved. Several tests walk a table of cases and name the failing one
 * through a trace or a streamed message, so a new rule often needs only a new row. Packed words
 * are expected as plain numbers, not rebuilt from the masks under test, so a changed bit or range
 * edge shows up as a failure. The tests share no state beyond the stateless scan helper and can
 * run in any order.
 */
#include "nodra/internal/platform/keycodes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>

namespace nodra::platform {
namespace {

// Puts a scan code at bit 16 of an lParam: scan(0x36) is 0x00360000. Nothing is masked, so a code
// above 0xFF would run into the extended flag at bit 24.
constexpr int64_t scan(uint32_t code) { return int64_t(code) << 16; }

// Left and right modifier keys, told apart by scan code (Shift) or the
// extended flag (Control, Alt), and the bit each one holds.
TEST(KeyCodes, ModifierKeyCodesAndTheirBits) {
  using gfx::Key;
  struct tc {
    uint32_t vk;
    int64_t lparam;
    Key want;
    uint8_t bit;
  };
  // Plain Shift goes by the scan code even with the extended flag set, while Control goes by the
  // flag even when the virtual key names a side: kLControl with the flag is expected as the right
  // key. Caps Lock and a letter cover the keys that are no modifiers.
  const tc cases[] = {
      {vk::kShift, scan(0x36), Key::kRightShift, 1},
      {vk::kShift, scan(0x2A), Key::kLeftShift, 1},
      {vk::kShift, scan(0x36) | kKeyExtended, Key::kRightShift, 1},
      {vk::kLShift, scan(0x36), Key::kLeftShift, 1},  // the side of the key, not its scan
      {vk::kRShift, 0, Key::kRightShift, 1},
      {vk::kControl, scan(0x1D) | kKeyExtended, Key::kRightControl, 2},
      {vk::kControl, scan(0x1D), Key::kLeftControl, 2},
      {vk::kLControl, kKeyExtended, Key::kRightControl, 2},
      {vk::kRControl, 0, Key::kRightControl, 2},
      {vk::kMenu, scan(0x38) | kKeyExtended, Key::kRightAlt, 4},
      {vk::kMenu, scan(0x38), Key::kLeftAlt, 4},
      {vk::kLMenu, 0, Key::kLeftAlt, 4},
      {vk::kRMenu, 0, Key::kRightAlt, 4},
      {vk::kLWin, kKeyExtended, Key::kLeftWindows, 8},
      {vk::kRWin, 0, Key::kRightWindows, 8},
      {vk::kCapital, 0, Key::kNone, 0},
      {'A', scan(0x1E), Key::kNone, 0},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(fmt::format("vk {} lParam {:#x}", c.vk, c.lparam));
    Key got = ModifierKeyCode(c.vk, c.lparam);
    EXPECT_EQ(got, c.want);
    // The answer goes straight into gfx::Modifier, so kNone has to map to an empty modifier set.
    EXPECT_EQ(uint8_t(gfx::Modifier(got)), c.bit);
  }
}

TEST(KeyCodes, PhysicalKeyBitsAreTheScanCodeAndTheExtendedFlag) {
  EXPECT_EQ(PhysicalKeyBits(scan(0x2A) | 1), 0x2Au);
  EXPECT_EQ(PhysicalKeyBits(scan(0x1D) | kKeyExtended), 0x11Du);
  // 0x41000000 shifted right by 16 is 0x4100, and the nine-bit mask leaves 0x100: an extended key
  // with scan code 0 still gives a nonzero code.
  EXPECT_EQ(PhysicalKeyBits(kKeyExtended | kKeyWasDown), 0x100u);
  // Repeat count, Alt and transition bits are no part of the code.
  EXPECT_EQ(PhysicalKeyBits(0xFFFF | kKeyAltDown | kKeyWasDown | kKeyReleased), 0u);
}

TEST(KeyCodes, KeyTextAndCharacterKeys) {
  EXPECT_EQ(DigitOrLetterText('0'), "0");
  EXPECT_EQ(DigitOrLetterText('9'), "9");
  EXPECT_EQ(DigitOrLetterText('A'), "a");
  EXPECT_EQ(DigitOrLetterText('Z'), "z");
  // The neighbours of both ranges give no text. 'a' is 97, which as a virtual key lies one above
  // kNumpad0, so a lower-case character code must not pass for a letter key.
  for (uint32_t k : {uint32_t('0' - 1), uint32_t('9' + 1), uint32_t('A' - 1), uint32_t('Z' + 1),
                     uint32_t('a'), vk::kSpace, vk::kOem1}) {
    EXPECT_EQ(DigitOrLetterText(k), "") << k;
  }
  for (uint32_t k : {vk::kOem1, vk::kOem3, vk::kOem4, vk::kOem8, vk::kOem102}) {
    EXPECT_TRUE(IsPunctuationKey(k)) << k;
    EXPECT_TRUE(IsCharacterKey(k)) << k;
  }
  // These lie just outside the punctuation ranges 186 to 192 and 219 to 223; 224 and 225 fill the
  // gap before the single key 226.
  for (uint32_t k : {uint32_t(185), uint32_t(193), uint32_t(218), uint32_t(224), uint32_t(225)}) {
    EXPECT_FALSE(IsPunctuationKey(k)) << k;
    EXPECT_FALSE(IsCharacterKey(k)) << k;
  }
  for (uint32_t k : {vk::kSpace, uint32_t('5'), uint32_t('Q'), vk::kNumpad0, vk::kDivide}) {
    EXPECT_TRUE(IsCharacterKey(k)) << k;
  }
  // 112 and 95 are the neighbours of the numeric keypad range 96 to 111. Enter and Tab do not
  // count as typing a character.
  for (uint32_t k : {vk::kReturn, vk::kTab, vk::kF4, vk::kDivide + 1, vk::kNumpad0 - 1}) {
    EXPECT_FALSE(IsCharacterKey(k)) << k;
  }
}

TEST(KeyCodes, FieldKeyCommands) {
  struct tc {
    uint32_t vk;
    bool shift, multiline;
    uint8_t want;
  };
  // Shift turns the arrows from 3 and 4 into 5 and 6 but leaves backspace at 1. Enter gives a
  // command only in a multi-line field; in a single-line one it stays 0 with or without Shift.
  const tc cases[] = {
      {vk::kBack, false, false, 1},   {vk::kBack, true, true, 1},    {vk::kDelete, false, false, 2},
      {vk::kLeft, false, false, 3},   {vk::kLeft, true, false, 5},   {vk::kRight, false, false, 4},
      {vk::kRight, true, false, 6},   {vk::kReturn, false, true, 7}, {vk::kReturn, true, true, 9},
      {vk::kReturn, false, false, 0}, {vk::kReturn, true, false, 0}, {vk::kTab, false, true, 0},
      {vk::kEscape, false, false, 0}, {38 /* up */, false, true, 0},
  };
  for (const tc& c : cases) {
    EXPECT_EQ(FieldKeyCommand(c.vk, c.shift, c.multiline), c.want)
        << "vk " << c.vk << " shift " << c.shift << " multiline " << c.multiline;
  }
}

TEST(KeyCodes, Win32ControlState) {
  struct tc {
    const char* name;
    std::array<std::pair<uint32_t, uint8_t>, 3> keys;  // vk, state byte
    int64_t lparam;
    uint16_t want;
  };
  // The expected words are sums of state bits: 0x0121 is right Alt 0x001, Num Lock 0x020 and
  // extended key 0x100, and 0x000A is left Alt 0x002 plus left Control 0x008. The toggle bit in a
  // state byte of 0x81 must not change the answer.
  const tc cases[] = {
      {"right Alt, Num Lock on, extended key",
       {{{vk::kRMenu, 0x80}, {vk::kNumLock, 0x01}, {0, 0}}},
       kKeyExtended,
       0x0121},
      {"left Alt and left Control",
       {{{vk::kLMenu, 0x81}, {vk::kLControl, 0x80}, {0, 0}}},
       0,
       0x000A},
      {"right Control and Shift", {{{vk::kRControl, 0x80}, {vk::kShift, 0x80}, {0, 0}}}, 0, 0x0014},
      {"Scroll Lock and Caps Lock on",
       {{{vk::kScroll, 0x01}, {vk::kCapital, 0x01}, {0, 0}}},
       0,
       0x00C0},
      // A toggle that is only held is not on; a key that is only toggled is
      // not down.
      {"Num Lock held, Shift toggled",
       {{{vk::kNumLock, 0x80}, {vk::kShift, 0x01}, {0, 0}}},
       0,
       0x0000},
      {"the left Shift key alone is not VK_SHIFT", {{{vk::kLShift, 0x80}, {0, 0}, {0, 0}}}, 0, 0},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<uint8_t, 256> state{};
    // Rows with fewer than three keys are filled up with {0, 0}, which adds no bits to byte 0.
    for (auto [key, value] : c.keys) state[key] |= value;
    state[0] = 0;
    EXPECT_EQ(Win32ControlState(state, c.lparam), c.want);
  }
}

TEST(KeyCodes, TypedUnits) {
  // 0xD7FF and 0xE000 sit directly on either side of the surrogate range, and 0x80 shows that the
  // control check stops at 0x7F.
  for (uint16_t u : {0x20, 0x41, 0x7E, 0x80, 0xD7FF, 0xE000, 0xFFFD}) {
    EXPECT_TRUE(TypedUnitIsText(u)) << u;
  }
  for (uint16_t u : {0x00, 0x08, 0x1B, 0x1F, 0x7F, 0xD800, 0xDBFF, 0xDC00, 0xDFFF}) {
    EXPECT_FALSE(TypedUnitIsText(u)) << u;
  }
}

TEST(KeyCodes, RebuiltKeyLParam) {
  struct tc {
    const char* name;
    uint32_t scan, flags;
    bool release, was_down;
    int64_t want;
  };
  // The top byte adds up from its flags: 0xE1 is 0xC0 for the release, 0x20 for Alt and 0x01 for
  // an extended key. A release is expected as the positive number 0xC01E0001, so the result must
  // not be sign-extended from 32 bits.
  const tc cases[] = {
      {"press", 0x1E, 0, false, false, 0x001E0001},
      {"press of a held key", 0x1E, 0, false, true, 0x401E0001},
      {"release", 0x1E, 0, true, false, 0xC01E0001},
      {"release ignores the held flag", 0x1E, 0, true, true, 0xC01E0001},
      {"extended Alt press", 0x4B, kHookExtended | kHookAltDown, false, false, 0x214B0001},
      {"extended Alt release", 0x4B, kHookExtended | kHookAltDown, true, false, 0xE14B0001},
      {"only the scan code's low byte", 0x1E5B, 0, false, false, 0x005B0001},
      {"other hook flags are dropped", 0x10, 0x10 | 0x80, false, false, 0x00100001},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t got = RebuiltKeyLParam(c.scan, c.flags, c.release, c.was_down);
    EXPECT_EQ(got, c.want);
    // The message's own readers see the same key.
    EXPECT_EQ(ScanCode(got), c.scan & 0xFF);
    // A release sets bit 30 whatever was_down says, so WasDown is true for each release.
    EXPECT_EQ(WasDown(got), c.release || c.was_down);
  }
}

TEST(KeyCodes, KeysLeftToTheSystem) {
  for (uint32_t k :
       {vk::kShift, vk::kControl, vk::kMenu, vk::kCapital, vk::kNumLock, vk::kScroll, vk::kLShift,
        vk::kRMenu, vk::kVolumeMute, vk::kMediaPlayPause, vk::kProcessKey, vk::kPacket}) {
    EXPECT_TRUE(SystemCaptureIgnoresPress(k)) << k;
  }
  // 172 and 180 flank the volume and media range, 19 comes just before Caps Lock, and 230 lies
  // between kProcessKey and kPacket. The logo keys are captured although they are modifiers.
  for (uint32_t k : {vk::kLWin, vk::kRWin, vk::kTab, vk::kEscape, uint32_t('A'), uint32_t(172),
                     uint32_t(180), uint32_t(19), uint32_t(230)}) {
    EXPECT_FALSE(SystemCaptureIgnoresPress(k)) << k;
  }

  using M = gfx::Modifiers;
  struct tc {
    uint32_t vk;
    M mods;
    bool want;
  };
  // Space with Alt and Shift stays with the system, so an additional modifier does not cancel a
  // match. Tab counts with Alt but not with Control, and F4 likewise.
  const tc cases[] = {
      {'A', M::kWindows, true},        {vk::kEscape, M::kControl, true},
      {vk::kSpace, M::kControl, true}, {vk::kTab, M::kControl, false},
      {vk::kTab, M::kAlt, true},       {vk::kEscape, M::kAlt, true},
      {vk::kF4, M::kAlt, true},        {vk::kSpace, M::kAlt | M::kShift, true},
      {vk::kF4, M::kControl, false},   {'A', M::kAlt, false},
      {vk::kEscape, M::kNone, false},  {40 /* down */, M::kShift, false},
  };
  for (const tc& c : cases) {
    EXPECT_EQ(MenuLeavesChordToSystem(c.vk, c.mods), c.want)
        << "vk " << c.vk << " modifiers " << int(c.mods);
  }
}

TEST(KeyCodes, MenuKeyWordRoundTrip) {
  const MenuKeyWord words[] = {
      {40, gfx::Modifiers::kNone, 0},
      {'A', gfx::Modifiers::kShift | gfx::Modifiers::kControl, 1},
      {255, gfx::Modifiers(0xFF), 0xFFFF},
      {13, gfx::Modifiers::kWindows, 0x8001},
  };
  for (const MenuKeyWord& w : words) {
    uint64_t packed = PackMenuKey(w);
    EXPECT_EQ(UnpackMenuKey(packed), w) << packed;
    // The three fields fill exactly 32 bits: the row with 255, 0xFF and 0xFFFF packs to
    // 0xFFFFFFFF, the limit itself.
    EXPECT_LE(packed, 0xFFFFFFFFu);
  }
  // 40 is 0x28 in the low byte, Shift is 0x01 in the next, and generation 3 starts at bit 16.
  EXPECT_EQ(PackMenuKey({40, gfx::Modifiers::kShift, 3}), 0x00030128u);
  // A word from the message queue keeps only its low 32 bits of meaning.
  EXPECT_EQ(UnpackMenuKey(0x1'0003'0128u).Generation, 3);
}

}  // namespace
}  // namespace nodra::platform

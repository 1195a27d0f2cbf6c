/*
 * Validates key chords and converts them to and from text using two constant tables, one of mouse
 * buttons and one of named keys. Parse searches the tables by token, while Keycaps and Name search
 * them by code after Valid has accepted the chord. Printable characters have no rows and are
 * handled directly from their ASCII value. A key or button therefore becomes usable in shortcuts
 * by getting a row.
 */
#include "nodra/keymap/keymap.h"

#include <array>
#include <string_view>

namespace nodra::keymap {
namespace {

// The token is what Parse matches and Name returns, so it must be unique across both tables; the
// cap is the text Keycaps appends.
struct buttonRow {
  gfx::PointerButton code;
  std::string_view display;
  std::string_view cap;
  std::string_view token;
};

struct keyRow {
  gfx::Key code;
  std::string_view display;
  std::string_view cap;
  std::string_view token;
};

using gfx::Key;
using gfx::PointerButton;

// Searched in this order.
constexpr std::array<buttonRow, 3> kButtons{{
    {PointerButton::kMiddle, "Middle Click", "Middle Click", "mouse_middle"},
    {PointerButton::kBack, "Mouse Back", "Mouse Back", "mouse_back"},
    {PointerButton::kForward, "Mouse Forward", "Mouse Forward", "mouse_forward"},
}};

// Searched in this order.
constexpr std::array<keyRow, 26> kKeys{{
    {Key::kTab, "Tab", "Tab", "tab"},
    {Key::kPageUp, "PageUp", "PgUp", "page_up"},
    {Key::kPageDown, "PageDown", "PgDn", "page_down"},
    {Key::kLeft, "Left", "\u2190", "left"},
    {Key::kRight, "Right", "\u2192", "right"},
    {Key::kEnter, "Enter", "\u21B5", "enter"},
    {Key::kEscape, "Esc", "Esc", "escape"},
    {Key::kUp, "Up", "\u2191", "up"},
    {Key::kDown, "Down", "\u2193", "down"},
    {Key::kHome, "Home", "Home", "home"},
    {Key::kEnd, "End", "End", "end"},
    {Key::kBackspace, "Backspace", "\u232B", "backspace"},
    {Key::kDelete, "Delete", "Del", "delete"},
    {Key::kInsert, "Insert", "Ins", "insert"},
    {Key::kF1, "F1", "F1", "f1"},
    {Key::kF2, "F2", "F2", "f2"},
    {Key::kF3, "F3", "F3", "f3"},
    {Key::kF4, "F4", "F4", "f4"},
    {Key::kF5, "F5", "F5", "f5"},
    {Key::kF6, "F6", "F6", "f6"},
    {Key::kF7, "F7", "F7", "f7"},
    {Key::kF8, "F8", "F8", "f8"},
    {Key::kF9, "F9", "F9", "f9"},
    {Key::kF10, "F10", "F10", "f10"},
    {Key::kF11, "F11", "F11", "f11"},
    {Key::kF12, "F12", "F12", "f12"},
}};

// Null means the button can't be part of a chord, as with the primary button. A found row lives in
// a constant table, so the pointer stays valid.
const buttonRow* findButton(PointerButton b) {
  for (const auto& row : kButtons)
    if (row.code == b) return &row;
  return nullptr;
}

const keyRow* findKey(Key k) {
  for (const auto& row : kKeys)
    if (row.code == k) return &row;
  return nullptr;
}

bool has(gfx::Modifiers set, gfx::Modifiers bit) { return gfx::Has(set, bit); }

}  // namespace

bool Chord::Valid() const {
  // The four known bits add up to 15, so 16 is the first value with an unknown one.
  if (static_cast<uint8_t>(Modifiers) >= 16) return false;
  if (Button != PointerButton::kNone)
    return findButton(Button) != nullptr && Key == Key::kNone && Char == 0;
  // Key::kSpace has no row and fails here; the space bar is written as the character ' '.
  if (Key != Key::kNone) return findKey(Key) != nullptr && Char == 0;
  // The zero chord ends up here and fails, since 0 is below 32. Capitals are refused so that a
  // letter has one form only and chords compare equal.
  return Char >= 32 && Char <= 126 && !(Char >= 'A' && Char <= 'Z');
}

std::vector<std::string> Chord::Keycaps(std::vector<std::string> list) const {
  // Also guarantees that the table lookups below find a row, so their results can be dereferenced
  // unchecked.
  if (!Valid()) return list;
  if (has(Modifiers, gfx::Modifiers::kControl)) list.emplace_back("Ctrl");
  if (has(Modifiers, gfx::Modifiers::kAlt)) list.emplace_back("Alt");
  if (has(Modifiers, gfx::Modifiers::kShift)) list.emplace_back("Shift");
  if (has(Modifiers, gfx::Modifiers::kWindows)) list.emplace_back("Win");
  if (Button != PointerButton::kNone) {
    list.emplace_back(findButton(Button)->cap);
  } else if (Key != Key::kNone) {
    list.emplace_back(findKey(Key)->cap);
  } else if (Char == ' ') {
    list.emplace_back("Space");
  } else {
    char c = static_cast<char>(Char);
    // Only the cap is upper case, the chord keeps its letter: 'k' is 107, and 107 - 97 + 65 gives
    // 75, 'K'.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    list.emplace_back(1, c);
  }
  return list;
}

std::string Chord::Name() const {
  if (!Valid()) return {};
  if (Button != PointerButton::kNone) return std::string(findButton(Button)->token);
  if (Key != Key::kNone) return std::string(findKey(Key)->token);
  // A space comes back as " ", not as the cap "Space", so that Parse can read it again.
  return std::string(1, static_cast<char>(Char));
}

// No token of the tables is one character long, so a one-character token
// is a character key without scanning them (menus parse one per row and pass).
constexpr bool kNoOneCharacterToken = [] {
  for (const auto& row : kButtons) {
    if (row.token.size() == 1) return false;
  }
  for (const auto& row : kKeys) {
    if (row.token.size() == 1) return false;
  }
  return true;
}();
// Breaks the build if a one-character token is added, because Parse would never reach its row.
static_assert(kNoOneCharacterToken);

std::pair<Chord, bool> Parse(gfx::Modifiers modifiers, std::string_view token) {
  if (token.size() == 1) {
    // Unsigned, so a byte such as 0xE9 becomes 233 and fails the range check in Valid.
    auto b = static_cast<uint8_t>(token[0]);
    if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b - 'A' + 'a');
    Chord c{.Modifiers = modifiers, .Char = b};
    // The chord is returned even when invalid, with the flag telling the caller.
    return {c, c.Valid()};
  }
  for (const auto& row : kButtons) {
    if (row.token == token) {
      Chord c{.Modifiers = modifiers, .Button = row.code};
      // The code comes from the table, so only unknown modifier bits can still make this false.
      return {c, c.Valid()};
    }
  }
  for (const auto& row : kKeys) {
    if (row.token == token) {
      Chord c{.Modifiers = modifiers, .Key = row.code};
      return {c, c.Valid()};
    }
  }
  // The empty token also ends here, since no row has an empty one.
  return {Chord{}, false};
}

}  // namespace nodra::keymap

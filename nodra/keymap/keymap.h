// Key chords: one keyboard or mouse shortcut, written as modifier keys plus
// exactly one named key, extra mouse button or printable ASCII character.
//
// Menu items declare shortcuts as tokens ("ctrl"-free names such as "tab",
// "f5", "mouse_back" or a single character) with the modifiers given apart;
// Parse turns them into chords, Keycaps gives the texts menus show as key caps
// and Name gives the token back.
//
// Plain values with no state: safe on any thread. The strings Keycaps appends
// are owned copies.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "nodra/gfx/input.h"

namespace nodra::keymap {

struct Chord {
  // Bit 1 Shift, 2 Control, 4 Alt, 8 Windows logo key; 16 and above invalid.
  gfx::Modifiers Modifiers = gfx::Modifiers::kNone;
  // One printable ASCII character (32 to 126), letters in lower case; 0 none.
  uint8_t Char = 0;
  gfx::Key Key = gfx::Key::kNone;                         // a named key; none 0
  gfx::PointerButton Button = gfx::PointerButton::kNone;  // middle, back or forward

  // Exactly one of button, named key or character, and no unknown modifier.
  bool Valid() const;
  // `list` with the chord's key caps appended: "Ctrl", "Alt", "Shift", "Win"
  // for the held modifiers in that order, then the key's cap. An invalid chord
  // appends nothing.
  std::vector<std::string> Keycaps(std::vector<std::string> list) const;
  // The token of the key without modifiers; empty for an invalid chord.
  std::string Name() const;

  bool operator==(const Chord&) const = default;
};

// The chord of `modifiers` and the key named by `token` (case-sensitive table
// tokens, or one byte with A to Z folded to lower case). The flag is the
// chord's validity; an unknown token gives the zero chord and false.
std::pair<Chord, bool> Parse(gfx::Modifiers modifiers, std::string_view token);

}  // namespace nodra::keymap

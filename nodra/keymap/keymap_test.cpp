/*
 * Tests chord validation, key caps, names and parsing, first with tables of single cases and then
 * with a round trip over every valid chord. The round trip ties the functions together: whatever
 * Name writes, Parse must read back as an equal chord. It builds its keys from numeric enum
 * ranges, so it depends on the values of gfx::Key and gfx::PointerButton.
 */
#include "nodra/keymap/keymap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nodra::keymap {
namespace {

using gfx::Key;
using gfx::Modifiers;
using gfx::PointerButton;
using Caps = std::vector<std::string>;

constexpr Modifiers kCtrl = Modifiers::kControl;
constexpr Modifiers kShift = Modifiers::kShift;
constexpr Modifiers kAlt = Modifiers::kAlt;

TEST(Chord, ValidityKeycapsAndName) {
  struct Case {
    const char* name;
    Chord chord;
    bool valid;
    Caps caps;
    std::string token;
  };
  // An invalid chord expects no caps and an empty name. Modifiers are combined out of order on
  // purpose: Shift, Control and Alt must still show as "Ctrl", "Alt", "Shift".
  const Case cases[] = {
      {"ctrl+letter", {.Modifiers = kCtrl, .Char = 'k'}, true, {"Ctrl", "K"}, "k"},
      {"upper-case char", {.Modifiers = kCtrl, .Char = 'K'}, false, {}, ""},
      {"modifier order",
       {.Modifiers = kShift | kCtrl | kAlt, .Key = Key::kF5},
       true,
       {"Ctrl", "Alt", "Shift", "F5"},
       "f5"},
      {"win last",
       {.Modifiers = Modifiers::kWindows | kShift, .Key = Key::kLeft},
       true,
       {"Shift", "Win", "\u2190"},
       "left"},
      {"key and char", {.Char = 'a', .Key = Key::kTab}, false, {}, ""},
      {"button and key", {.Key = Key::kTab, .Button = PointerButton::kMiddle}, false, {}, ""},
      {"button and char", {.Char = 'a', .Button = PointerButton::kBack}, false, {}, ""},
      {"primary button", {.Button = PointerButton::kPrimary}, false, {}, ""},
      {"mouse back",
       {.Modifiers = kAlt, .Button = PointerButton::kBack},
       true,
       {"Alt", "Mouse Back"},
       "mouse_back"},
      {"space", {.Char = ' '}, true, {"Space"}, " "},
      {"enter cap", {.Key = Key::kEnter}, true, {"\u21B5"}, "enter"},
      {"backspace cap", {.Key = Key::kBackspace}, true, {"\u232B"}, "backspace"},
      {"unknown key", {.Key = Key::kSpace}, false, {}, ""},
      {"modifier key", {.Key = Key::kLeftShift}, false, {}, ""},
      {"nothing set", {}, false, {}, ""},
      {"control char", {.Char = 31}, false, {}, ""},
      {"del char", {.Char = 127}, false, {}, ""},
      {"tilde", {.Char = '~'}, true, {"~"}, "~"},
      {"modifiers 16", {.Modifiers = static_cast<Modifiers>(16), .Char = 'a'}, false, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.chord.Valid(), c.valid);
    // Starts from an empty list, so the result holds the chord's own caps and nothing else.
    EXPECT_EQ(c.chord.Keycaps({}), c.caps);
    EXPECT_EQ(c.chord.Name(), c.token);
  }
}

TEST(Chord, KeycapsAppendsToTheGivenList) {
  Chord c{.Modifiers = kCtrl, .Key = Key::kPageUp};
  EXPECT_EQ(c.Keycaps({"x"}), (Caps{"x", "Ctrl", "PgUp"}));
  Chord bad{.Char = 'Z'};
  // An invalid chord must hand the list back unchanged, not emptied.
  EXPECT_EQ(bad.Keycaps({"x"}), (Caps{"x"}));
}

TEST(Parse, Tokens) {
  struct Case {
    const char* name;
    Modifiers mods;
    std::string token;
    Chord chord;
    bool ok;
  };
  const Case cases[] = {
      {"lower-case tab", Modifiers::kNone, "tab", {.Key = Key::kTab}, true},
      {"tokens are case-sensitive", Modifiers::kNone, "Tab", {}, false},
      {"upper letter folds", kCtrl, "K", {.Modifiers = kCtrl, .Char = 'k'}, true},
      {"mouse",
       kShift,
       "mouse_forward",
       {.Modifiers = kShift, .Button = PointerButton::kForward},
       true},
      {"modifiers 16 keep the chord",
       static_cast<Modifiers>(16),
       "a",
       {.Modifiers = static_cast<Modifiers>(16), .Char = 'a'},
       false},
      {"two-byte non-ascii", Modifiers::kNone, "\u00e9", {}, false},
      {"one non-ascii byte", Modifiers::kNone, "\xe9", {.Char = 0xe9}, false},
      {"empty", Modifiers::kNone, "", {}, false},
      {"unknown word", Modifiers::kNone, "f13", {}, false},
      {"space", Modifiers::kNone, " ", {.Char = ' '}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [chord, ok] = Parse(c.mods, c.token);
    EXPECT_EQ(ok, c.ok);
    // Compared even when the parse fails, because the returned chord is part of the contract.
    EXPECT_EQ(chord, c.chord);
  }
}

// Every named key, button and printable character survives Name then Parse
// under each of the 16 modifier sets.
TEST(Parse, RoundTripsName) {
  std::vector<Chord> keys;
  // Values 1 to 27 without 3 are the 26 keys that have a table row.
  for (int k = 1; k <= 27; ++k) {
    if (k == 3) continue;  // Space is a character, not a named key
    keys.push_back({.Key = static_cast<Key>(k)});
  }
  for (int b = 3; b <= 5; ++b) keys.push_back({.Button = static_cast<PointerButton>(b)});
  for (int ch = 32; ch <= 126; ++ch) {
    // Capitals aren't valid in a chord, and Parse would fold them to lower case, so they couldn't
    // come back equal.
    if (ch >= 'A' && ch <= 'Z') continue;
    keys.push_back({.Char = static_cast<uint8_t>(ch)});
  }
  // 26 keys, 3 buttons and 95 - 26 = 69 characters make 98 chords. The check guards the ranges
  // above against a loop that silently skips some.
  ASSERT_EQ(keys.size(), 26u + 3u + 95u - 26u);
  for (int m = 0; m < 16; ++m) {
    // A copy, so the modifiers set here don't change the list for the next round.
    for (Chord c : keys) {
      c.Modifiers = static_cast<Modifiers>(m);
      SCOPED_TRACE(testing::Message() << "mods " << m << " name " << c.Name());
      // Fatal, because an invalid chord has an empty name and the parse below would then fail for
      // a misleading reason.
      ASSERT_TRUE(c.Valid());
      auto [back, ok] = Parse(c.Modifiers, c.Name());
      EXPECT_TRUE(ok);
      EXPECT_EQ(back, c);
    }
  }
}

}  // namespace
}  // namespace nodra::keymap

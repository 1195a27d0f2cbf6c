/*
 * Turns a requested key combination into a registered hotkey. Both public calls meet in
 * RegisterGlobalShortcutWithResult, which normalises first, then requires a callback, and only
 * then chooses between the installed driver, a refusal in headless mode and the desktop backend.
 * The mapping to Win32 codes happens on the native path alone and relies on a key that has already
 * been normalised.
 */
#include "nodra/app/shortcut.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nodra/app/driver.h"
#include "nodra/app/errors.h"
#include "nodra/app/seam.h"
#include "nodra/internal/platform/desktop.h"
#include "support/format.h"
#include "support/unicode/unicode.h"

namespace nodra::app {

namespace {

constexpr int kFirstFunctionKey = 1;
constexpr int kLastFunctionKey = 24;
constexpr uint32_t kVirtualKeyF1 = 112;

// The decimal integer s spells (an optional sign, then at least one digit),
// or none. Values beyond any function key saturate, so they stay refused.
std::optional<int64_t> parseDecimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Tested after the sign has been removed, so "+" alone is refused like an empty string.
  if (s.empty()) return std::nullopt;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Digits are still checked once n reaches a million but no longer added, so n stays below ten
    // million and a very long number cannot overflow.
    if (n < 1'000'000) n = n * 10 + (c - '0');
  }
  return negative ? -n : n;
}

// Expects an upper-cased key. The size is in bytes, so a letter that takes several bytes in UTF-8
// does not match.
bool singleDigitOrLetter(std::string_view key) {
  return key.size() == 1 && ((key[0] >= '0' && key[0] <= '9') || (key[0] >= 'A' && key[0] <= 'Z'));
}

// The function-key number of "F<n>" with n in 1..24, or none.
std::optional<int> functionKeyNumber(std::string_view key) {
  if (key.size() < 2 || key[0] != 'F') return std::nullopt;
  // Signs and leading zeros are accepted here: "F+5" gives 5 and "F01" gives 1, while "F-1" parses
  // to -1 and fails the range check.
  auto n = parseDecimal(key.substr(1));
  if (!n || *n < kFirstFunctionKey || *n > kLastFunctionKey) return std::nullopt;
  return static_cast<int>(*n);
}

// Normalising and mapping read the same table, so a name that is accepted has a code as well.
constexpr struct {
  std::string_view name;
  uint32_t virtual_key;
} kNamedKeys[] = {{"TAB", 9}, {"ENTER", 13}, {"SPACE", 32}, {"ESCAPE", 27}};

void reportRegistered(const GlobalShortcut& shortcut,
                      const std::function<void(const GlobalShortcutResult&)>& result) {
  if (result) result(GlobalShortcutResult{shortcut, true});
}

}  // namespace

support::Result<GlobalShortcut> normalizeGlobalShortcut(const GlobalShortcut& shortcut) {
  // Upper-casing follows Unicode, so a few characters outside ASCII become accepted keys, such as
  // the dotless i, which turns into "I".
  GlobalShortcut out{shortcut.Modifiers,
                     support::unicode::ToUpper(support::unicode::TrimSpace(shortcut.Key))};
  const auto bits = static_cast<uint8_t>(shortcut.Modifiers);
  // The four modifiers occupy the low four bits. 0 means none was given, and 17 is refused
  // although it contains a valid bit, because 16 is not a modifier.
  if (bits < 1 || bits > 15) return support::Err("app: global shortcut requires valid modifiers");
  if (singleDigitOrLetter(out.Key)) return out;
  if (auto n = functionKeyNumber(out.Key)) {
    // Written anew from the number, so "f01" and "F1" become equal shortcuts and a duplicate can
    // be noticed.
    out.Key = "F" + std::to_string(*n);
    return out;
  }
  for (const auto& named : kNamedKeys) {
    if (out.Key == named.name) return out;
  }
  return support::Err(
      support::Errorf("app: unsupported global shortcut key {}", support::Quote(out.Key)));
}

// Each flag is translated by itself, so the result does not depend on how gfx::Modifiers is
// numbered. Control with Shift gives 2 | 4 = 6.
uint32_t win32Modifiers(gfx::Modifiers modifiers) {
  auto has = [&](gfx::Modifiers m) { return (modifiers & m) != gfx::Modifiers::kNone; };
  uint32_t bits = 0;
  if (has(gfx::Modifiers::kAlt)) bits |= 1;      // MOD_ALT
  if (has(gfx::Modifiers::kControl)) bits |= 2;  // MOD_CONTROL
  if (has(gfx::Modifiers::kShift)) bits |= 4;    // MOD_SHIFT
  if (has(gfx::Modifiers::kWindows)) bits |= 8;  // MOD_WIN
  return bits;
}

uint32_t win32VirtualKey(const std::string& key) {
  if (singleDigitOrLetter(key)) return static_cast<uint8_t>(key[0]);
  // F-key codes are consecutive: F1 is 112 - 1 + 1 = 112 and F24 is 112 - 1 + 24 = 135.
  if (auto n = functionKeyNumber(key)) return kVirtualKeyF1 - 1 + static_cast<uint32_t>(*n);
  for (const auto& named : kNamedKeys) {
    if (key == named.name) return named.virtual_key;
  }
  // Reached only by a key that normalizeGlobalShortcut would have refused.
  return 0;
}

support::Result<std::function<void()>> nativeRegisterGlobalShortcut(const GlobalShortcut& shortcut,
                                                                    std::function<void()> pressed) {
  ASSIGN_OR_RETURN(auto backend, desktopBackend());
  auto unregister = backend->RegisterGlobalShortcut(
      win32Modifiers(shortcut.Modifiers), win32VirtualKey(shortcut.Key), std::move(pressed));
  if (!unregister) return support::Err(backendError(unregister.error()));
  return onceOnly(std::move(*unregister));
}

support::Result<std::function<void()>> nativeRegisterGlobalShortcutWithResult(
    const GlobalShortcut& shortcut, std::function<void()> pressed,
    const std::function<void(const GlobalShortcutResult&)>& result) {
  // A failure returns from here, so the report below is made only for a shortcut that is
  // registered.
  ASSIGN_OR_RETURN(auto unregister, nativeRegisterGlobalShortcut(shortcut, std::move(pressed)));
  reportRegistered(shortcut, result);
  return unregister;
}

support::Result<std::function<void()>> RegisterGlobalShortcut(const GlobalShortcut& shortcut,
                                                              std::function<void()> pressed) {
  return RegisterGlobalShortcutWithResult(shortcut, std::move(pressed), nullptr);
}

support::Result<std::function<void()>> RegisterGlobalShortcutWithResult(
    const GlobalShortcut& shortcut, std::function<void()> pressed,
    std::function<void(const GlobalShortcutResult&)> result) {
  ASSIGN_OR_RETURN(GlobalShortcut normal, normalizeGlobalShortcut(shortcut));
  if (!pressed) return support::Err("app: global shortcut callback is nil");
  // An installed driver takes precedence over the backend, and its refusal is final: there is no
  // second attempt with the system.
  if (DriverSystem* system = installedDriver()) {
    ASSIGN_OR_RETURN(auto unregister,
                     system->driver->RegisterGlobalShortcut(normal, std::move(pressed)));
    reportRegistered(normal, result);
    return unregister;
  }
  // Headless mode without a driver stops here, before the desktop backend is asked for a hotkey.
  if (headlessMode()) return support::Err(kErrUnsupported);
  return nativeRegisterGlobalShortcutWithResult(normal, std::move(pressed), result);
}

}  // namespace nodra::app

// Localisation: every user-visible text of Kavri is looked up by a key in one
// of three built-in tables, Simplified Chinese ("zh", the default), English
// ("en") and Traditional Chinese ("tw"). Texts are looked up when they are
// drawn, so a change of language shows on the next repaint.
//
// Texts may hold line feeds and named placeholders in braces ({n}, {path},
// {count}, ...), which the caller fills in after the lookup.
//
// Threading: T, Current and Set may be called from any thread at the same
// time. The tables are immutable program data; only the current locale
// changes, and it is one atomic value, so T takes no lock and allocates
// nothing. Returned views point into the tables and live as long as the
// program, except that T of a key outside the tables returns the caller's own
// key back.
#pragma once

#include <span>
#include <string_view>

namespace kavri::i18n {

// A short language code: "zh", "en" or "tw".
using Locale = std::string_view;

inline constexpr Locale kZh = "zh";
inline constexpr Locale kEn = "en";
inline constexpr Locale kTw = "tw";

// Makes the locale current when it is one of the three; any other code is
// ignored and the current locale stays.
void Set(std::string_view locale);
// The current locale ("zh" until Set changes it); a view of static text.
Locale Current();
// The text of the key in the current locale, else its "zh" text, else the key
// itself (a view of the argument).
std::string_view T(std::string_view key);

// One key with its three texts.
struct Row {
  std::string_view key, zh, en, tw;
};
// The table, in key order as the texts file lists it.
std::span<const Row> Rows();

}  // namespace kavri::i18n

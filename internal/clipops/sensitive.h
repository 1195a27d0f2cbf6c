// Privacy rules: whether a captured text holds private details (web
// addresses, mainland mobile numbers, resident identity numbers, e-mail
// addresses, access tokens and keys, passwords, or what the user describes
// with regular expressions). The capture pipeline tags matching texts
// "sensitive".
//
// ContainsSensitiveInfo may run on any thread. The patterns a set of rules
// asks for (the chosen built-in kinds and the custom rules) are compiled on
// first use into one RE2::Set and kept in a process-wide cache keyed by the
// kinds and rule texts (guarded by its own lock), so each text is scanned once;
// a custom rule that does not compile is left out and keeps being skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavri::clipops {

// Texts longer than this are never looked at.
inline constexpr size_t kMaxSensitiveTextBytes = 5000;

struct SensitiveInfo {
  bool Enabled = false;
  // Built-in rules by exact name: "url", "phone", "idcard", "email", "secret",
  // "password"; other names are ignored.
  std::vector<std::string> Kinds;
  // RE2 expressions tried in order after the built-in rules.
  std::vector<std::string> CustomRules;
};

bool ContainsSensitiveInfo(std::string_view text, const SensitiveInfo& rules);

}  // namespace kavri::clipops

#include "internal/clipops/sensitive.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace kavri::clipops {
namespace {

const RE2& URLPattern() {
  static const RE2 re(R"((?i)(?:[a-zA-Z][a-zA-Z0-9+\-.]*://|www\.)\S+)");
  return re;
}

const RE2& PhonePattern() {
  static const RE2 re(R"((?:\+?86)?[-\s(]*1[3-9]\d{1}[-\s)]*\d{4}[-\s]*\d{4})");
  return re;
}

// The day is 0, 1 or 2 followed by a digit, or 30 or 31.
const RE2& IDCardPattern() {
  static const RE2 re(
      R"(\b[1-9]\d{5}[1-9]\d{3}((0\d)|(1[0-2]))(([012]\d)|3[0-1])\d{3}([0-9Xx])\b)");
  return re;
}

const RE2& EmailPattern() {
  static const RE2 re(R"([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})");
  return re;
}

// Token prefixes of well-known services, each followed by "-" or "_":
//   sk          OpenAI and Stripe secret keys ("sk-...", "sk_live_...")
//   hf          Hugging Face access tokens ("hf_...")
//   ghp, gho    GitHub personal access and OAuth tokens ("ghp_...", "gho_...")
//   xoxb, xoxp  Slack bot and user tokens ("xoxb-...", "xoxp-...")
//   xapp        Slack app-level tokens ("xapp-...")
//   github_pat  GitHub fine-grained personal access tokens ("github_pat_...")
// or a password, secret, token, bearer, api key or access key word followed by
// a separator and a long value.
const RE2& SecretPattern() {
  static const RE2 re(
      R"((?i)(?:(?:sk|hf|ghp|gho|xoxb|xoxp|xapp|github_pat)[-_][A-Za-z0-9_-]{20,})"
      R"(|(?:password|secret|token|bearer|api[_-]?key|access[_-]?key)[\s:=]+[A-Za-z0-9_-]{16,}))");
  return re;
}

// The whole text has the shape of a strong password: 8 to 64 characters, no
// white space, and an ASCII capital, small letter, digit and special
// character each. Characters from U+007F up count for nothing.
bool looksLikePassword(std::string_view text) {
  size_t n = support::RuneCount(text);
  if (n < 8 || n > 64) return false;
  bool upper = false, lower = false, digit = false, special = false;
  while (!text.empty()) {
    support::DecodedRune d = support::DecodeRune(text);
    text.remove_prefix(d.size);
    // An invalid byte decodes as U+FFFD: not white space, counts for nothing.
    char32_t r = d.rune;
    if (support::unicode::IsWhiteSpace(r)) return false;
    if (r >= 'A' && r <= 'Z') {
      upper = true;
    } else if (r >= 'a' && r <= 'z') {
      lower = true;
    } else if (r >= '0' && r <= '9') {
      digit = true;
    } else if (r < 127) {
      special = true;
    }
  }
  return upper && lower && digit && special;
}

// Compiled custom rules by their text; nullptr marks a rule that does not
// compile. Cleared as a whole when it grows past kMaxCachedRules.
class RuleCache {
 public:
  std::shared_ptr<const RE2> Get(const std::string& rule) {
    {
      std::scoped_lock lock(mu_);
      auto it = rules_.find(rule);
      if (it != rules_.end()) return it->second;
    }
    RE2::Options opts;
    opts.set_log_errors(false);
    auto re = std::make_shared<const RE2>(rule, opts);
    std::shared_ptr<const RE2> value = re->ok() ? re : nullptr;
    std::scoped_lock lock(mu_);
    if (rules_.size() >= kMaxCachedRules) rules_.clear();
    rules_.emplace(rule, value);
    return value;
  }

 private:
  static constexpr size_t kMaxCachedRules = 256;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<const RE2>, std::less<>> rules_;
};

RuleCache& CustomRules() {
  static RuleCache* cache = new RuleCache;  // never destroyed: usable during exit
  return *cache;
}

bool HasKind(const SensitiveInfo& rules, std::string_view kind) {
  return std::find(rules.Kinds.begin(), rules.Kinds.end(), kind) != rules.Kinds.end();
}

}  // namespace

bool ContainsSensitiveInfo(std::string_view text, const SensitiveInfo& rules) {
  if (!rules.Enabled || text.size() > kMaxSensitiveTextBytes || text.starts_with("data:")) {
    return false;
  }
  struct Builtin {
    std::string_view kind;
    const RE2* pattern;
  };
  const Builtin builtins[] = {
      {"url", &URLPattern()},     {"phone", &PhonePattern()},   {"idcard", &IDCardPattern()},
      {"email", &EmailPattern()}, {"secret", &SecretPattern()},
  };
  for (const Builtin& b : builtins) {
    if (HasKind(rules, b.kind) && RE2::PartialMatch(text, *b.pattern)) return true;
  }
  if (HasKind(rules, "password") && looksLikePassword(text)) return true;
  for (const std::string& rule : rules.CustomRules) {
    std::shared_ptr<const RE2> re = CustomRules().Get(rule);
    if (re && RE2::PartialMatch(text, *re)) return true;
  }
  return false;
}

}  // namespace kavri::clipops

#include "internal/clipops/sensitive.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace kavri::clipops {
namespace {

// The built-in rules that are patterns, in their fixed order.
//
// "secret": token prefixes of well-known services, each followed by "-" or
// "_":
//   sk          OpenAI and Stripe secret keys ("sk-...", "sk_live_...")
//   hf          Hugging Face access tokens ("hf_...")
//   ghp, gho    GitHub personal access and OAuth tokens ("ghp_...", "gho_...")
//   xoxb, xoxp  Slack bot and user tokens ("xoxb-...", "xoxp-...")
//   xapp        Slack app-level tokens ("xapp-...")
//   github_pat  GitHub fine-grained personal access tokens ("github_pat_...")
// or a password, secret, token, bearer, api key or access key word followed by
// a separator and a long value.
//
// "idcard": the day is 0, 1 or 2 followed by a digit, or 30 or 31.
struct Builtin {
  std::string_view kind;
  std::string_view pattern;
};
constexpr Builtin kBuiltins[] = {
    {"url", R"((?i)(?:[a-zA-Z][a-zA-Z0-9+\-.]*://|www\.)\S+)"},
    {"phone", R"((?:\+?86)?[-\s(]*1[3-9]\d{1}[-\s)]*\d{4}[-\s]*\d{4})"},
    {"idcard", R"(\b[1-9]\d{5}[1-9]\d{3}((0\d)|(1[0-2]))(([012]\d)|3[0-1])\d{3}([0-9Xx])\b)"},
    {"email", R"([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})"},
    {"secret",
     R"((?i)(?:(?:sk|hf|ghp|gho|xoxb|xoxp|xapp|github_pat)[-_][A-Za-z0-9_-]{20,})"
     R"(|(?:password|secret|token|bearer|api[_-]?key|access[_-]?key)[\s:=]+[A-Za-z0-9_-]{16,}))"},
};
constexpr size_t kBuiltinCount = std::size(kBuiltins);

RE2::Options QuietOptions() {
  RE2::Options opts;
  opts.set_log_errors(false);
  return opts;
}

// The built-in patterns, compiled once.
const std::array<std::shared_ptr<const RE2>, kBuiltinCount>& BuiltinPatterns() {
  static const auto* patterns = [] {
    auto* p = new std::array<std::shared_ptr<const RE2>, kBuiltinCount>;
    for (size_t i = 0; i < kBuiltinCount; ++i) {
      (*p)[i] = std::make_shared<const RE2>(kBuiltins[i].pattern, QuietOptions());
    }
    return p;
  }();
  return *patterns;
}

// The whole text has the shape of a strong password: 8 to 64 characters, no
// white space, and an ASCII capital, small letter, digit and special
// character each. Characters from U+007F up count for nothing.
bool looksLikePassword(std::string_view text) {
  // A code point takes 1 to 4 bytes (an invalid byte counts as one), so the
  // byte length alone settles most texts without counting: under 8 bytes is
  // under 8 characters, over 256 bytes over 64.
  if (text.size() < 8 || text.size() > 4 * 64) return false;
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

// The patterns one set of rules asks for: the chosen built-in patterns and
// the custom rules that compile, each on its own and all together in one
// RE2::Set, so that a text is scanned once for all of them. The result is the
// same as trying them one by one: only whether any of them matches counts.
struct CompiledRules {
  std::vector<std::shared_ptr<const RE2>> patterns;
  std::unique_ptr<RE2::Set> set;  // null when there is nothing to match or it did not compile
};

// Compiled rule sets by the rules' key. A rule that does not compile is
// skipped when the set is built, so it keeps being skipped. Cleared as a whole
// when it grows past kMaxCached.
class RuleCache {
 public:
  std::shared_ptr<const CompiledRules> Get(const SensitiveInfo& rules) {
    std::string key = Key(rules);
    {
      std::scoped_lock lock(mu_);
      auto it = cache_.find(key);
      if (it != cache_.end()) return it->second;
    }
    std::shared_ptr<const CompiledRules> compiled = Compile(rules);
    std::scoped_lock lock(mu_);
    if (cache_.size() >= kMaxCached) cache_.clear();
    cache_.emplace(std::move(key), compiled);
    return compiled;
  }

 private:
  static constexpr size_t kMaxCached = 32;

  static bool HasKind(const SensitiveInfo& rules, std::string_view kind) {
    return std::find(rules.Kinds.begin(), rules.Kinds.end(), kind) != rules.Kinds.end();
  }

  static std::string Key(const SensitiveInfo& rules) {
    std::string key;
    for (const Builtin& b : kBuiltins) key += HasKind(rules, b.kind) ? '1' : '0';
    for (const std::string& r : rules.CustomRules) {
      key += std::to_string(r.size());
      key += ':';
      key += r;
    }
    return key;
  }

  static std::shared_ptr<const CompiledRules> Compile(const SensitiveInfo& rules) {
    auto c = std::make_shared<CompiledRules>();
    auto set = std::make_unique<RE2::Set>(QuietOptions(), RE2::UNANCHORED);
    for (size_t i = 0; i < kBuiltinCount; ++i) {
      if (!HasKind(rules, kBuiltins[i].kind)) continue;
      c->patterns.push_back(BuiltinPatterns()[i]);
      set->Add(kBuiltins[i].pattern, nullptr);
    }
    for (const std::string& rule : rules.CustomRules) {
      auto re = std::make_shared<const RE2>(rule, QuietOptions());
      if (!re->ok()) continue;  // skipped silently
      if (set->Add(rule, nullptr) < 0) continue;
      c->patterns.push_back(std::move(re));
    }
    if (!c->patterns.empty() && set->Compile()) c->set = std::move(set);
    return c;
  }

  std::mutex mu_;
  std::map<std::string, std::shared_ptr<const CompiledRules>, std::less<>> cache_;
};

RuleCache& Cache() {
  static RuleCache* cache = new RuleCache;  // never destroyed: usable during exit
  return *cache;
}

}  // namespace

bool ContainsSensitiveInfo(std::string_view text, const SensitiveInfo& rules) {
  if (!rules.Enabled || text.size() > kMaxSensitiveTextBytes || text.starts_with("data:")) {
    return false;
  }
  bool password =
      std::find(rules.Kinds.begin(), rules.Kinds.end(), "password") != rules.Kinds.end();
  if (password && looksLikePassword(text)) return true;
  std::shared_ptr<const CompiledRules> c = Cache().Get(rules);
  if (c->set) {
    RE2::Set::ErrorInfo info{RE2::Set::kNoError};
    if (c->set->Match(text, nullptr, &info)) return true;
    if (info.kind == RE2::Set::kNoError) return false;
    // The set's automaton ran out of memory: try the patterns one by one
    // (each falls back to RE2's slower matchers by itself).
  }
  for (const auto& re : c->patterns) {
    if (RE2::PartialMatch(text, *re)) return true;
  }
  return false;
}

}  // namespace kavri::clipops

// Errors as values.
//
// An Error is an immutable node: a full message and an optional cause (two
// causes for Go's "%w: %w"). Wrapping builds a new node whose message is
// "prefix: cause message" and whose cause is the wrapped node, so Is() can walk
// the chain. Sentinel errors are ordinary
// Error values defined once (usually `inline const Error kErrX = New("...")`);
// identity is the node pointer, so a copy of a sentinel still matches it while a
// fresh error with the same text does not.
//
// Result<T> and Status are std::expected with this error type, marked
// [[nodiscard]]. Nothing here throws.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "support/format.h"

namespace support {

class Error {
 public:
  // An empty error has the message "" and no identity; prefer New().
  Error() = default;

  // The whole text, causes included ("store: insert: disk I/O error").
  const std::string& Message() const;
  // The directly wrapped error, or an empty Error when there is none.
  Error Cause() const;
  bool HasCause() const { return node_ && node_->cause != nullptr; }
  // The second wrapped error of a two-cause wrap (WrapBoth), else empty.
  Error SecondCause() const;
  // True when both values are the same node (sentinel identity).
  bool SameAs(const Error& other) const { return node_ && node_ == other.node_; }

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Node> cause;
    std::shared_ptr<const Node> second;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

  friend Error New(std::string message);
  friend Error WrapMessage(const Error& cause, std::string message);
  friend Error WrapMessage(const Error& first, const Error& second, std::string message);
  friend bool Is(const Error& err, const Error& target);

  std::shared_ptr<const Node> node_;
};

// errors.New: a fresh error with its own identity.
Error New(std::string message);

// fmt.Errorf without %w: a fresh error with a formatted text.
template <class... Args>
Error Errorf(fmt::format_string<Args...> f, Args&&... args) {
  return New(fmt::format(f, std::forward<Args>(args)...));
}

// An error with the given whole message that wraps `cause` (for texts where the
// cause does not come last). Is() sees through it.
Error WrapMessage(const Error& cause, std::string message);

// fmt.Errorf("prefix: %w", cause). An empty prefix returns cause unchanged.
Error Wrap(const Error& cause, std::string_view prefix);

// fmt.Errorf with two %w: an error with the given whole message that wraps
// both first and second; Is() finds either, first before second.
Error WrapMessage(const Error& first, const Error& second, std::string message);
// fmt.Errorf("%w: %w", first, second): the message "first: second".
Error WrapBoth(const Error& first, const Error& second);

// errors.Is: true when err or any error it wraps is target (depth first, the
// first cause before the second).
bool Is(const Error& err, const Error& target);

template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(const std::expected<T, Error>& e) : std::expected<T, Error>(e) {}
  Result(std::expected<T, Error>&& e) : std::expected<T, Error>(std::move(e)) {}
};

class [[nodiscard]] Status : public std::expected<void, Error> {
 public:
  using std::expected<void, Error>::expected;
  Status(const std::expected<void, Error>& e) : std::expected<void, Error>(e) {}
  Status(std::expected<void, Error>&& e) : std::expected<void, Error>(std::move(e)) {}
};

inline Status Ok() { return {}; }

// The failure side of a Result or Status: `return Err(Wrap(e, "store: get"));`
inline std::unexpected<Error> Err(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> Err(std::string message) { return Err(New(std::move(message))); }
inline std::unexpected<Error> Err(const char* message) { return Err(New(message)); }

// Log the message and abort: for broken invariants and misuse only.
[[noreturn]] void CheckFailed(const char* file, int line, std::string_view message);

}  // namespace support

// Formats the message, with the width, precision and alignment a string
// takes. Every fmt call formats through format_context; the body is in
// errors.cpp, which has <fmt/format.h> (the string formatter's format is
// defined there).
template <>
struct fmt::formatter<support::Error> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(const support::Error& e, fmt::format_context& ctx) const;
};

#define SUPPORT_CONCAT_INNER(a, b) a##b
#define SUPPORT_CONCAT(a, b) SUPPORT_CONCAT_INNER(a, b)

// RETURN_IF_ERROR(expr) returns the error of expr (a Status or Result)
// unchanged when it failed: plain propagation inside a package, where the
// exported function on the way out adds the package and step.
// RETURN_IF_ERROR(expr, "store: insert") returns it wrapped with that prefix
// ("store: insert: <cause>").
#define RETURN_IF_ERROR(...) \
  SUPPORT_PICK3(__VA_ARGS__, RETURN_IF_ERROR_WRAP, RETURN_IF_ERROR_PLAIN, )(__VA_ARGS__)
#define RETURN_IF_ERROR_PLAIN(expr)                                                              \
  do {                                                                                           \
    auto&& support_status_ = (expr);                                                             \
    if (!support_status_.has_value()) return ::support::Err(std::move(support_status_).error()); \
  } while (0)
#define RETURN_IF_ERROR_WRAP(expr, prefix)                                     \
  do {                                                                         \
    auto&& support_status_ = (expr);                                           \
    if (!support_status_.has_value())                                          \
      return ::support::Err(::support::Wrap(support_status_.error(), prefix)); \
  } while (0)

// ASSIGN_OR_RETURN(auto x, Compute()) declares or assigns lhs from a Result,
// or returns its error unchanged; ASSIGN_OR_RETURN(auto x, Compute(),
// "store: list") returns the error wrapped with the prefix.
#define ASSIGN_OR_RETURN(...) \
  SUPPORT_PICK4(__VA_ARGS__, ASSIGN_OR_RETURN_WRAP, ASSIGN_OR_RETURN_PLAIN, , )(__VA_ARGS__)
#define ASSIGN_OR_RETURN_PLAIN(lhs, expr) \
  ASSIGN_OR_RETURN_IMPL(SUPPORT_CONCAT(support_result_, __LINE__), lhs, expr)
#define ASSIGN_OR_RETURN_WRAP(lhs, expr, prefix) \
  ASSIGN_OR_RETURN_WRAP_IMPL(SUPPORT_CONCAT(support_result_, __LINE__), lhs, expr, prefix)
#define ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)                          \
  auto tmp = (expr);                                                   \
  if (!tmp.has_value()) return ::support::Err(std::move(tmp).error()); \
  lhs = std::move(*tmp)
#define ASSIGN_OR_RETURN_WRAP_IMPL(tmp, lhs, expr, prefix)                           \
  auto tmp = (expr);                                                                 \
  if (!tmp.has_value()) return ::support::Err(::support::Wrap(tmp.error(), prefix)); \
  lhs = std::move(*tmp)

// Pick the macro by the number of arguments: the one- or two-argument forms
// above (plain) or the ones with a prefix (wrap).
#define SUPPORT_PICK3(_1, _2, name, ...) name
#define SUPPORT_PICK4(_1, _2, _3, name, ...) name

// SUPPORT_CHECK(cond, "ui: ..."): a broken invariant logs and aborts.
#define SUPPORT_CHECK(cond, message)                                  \
  do {                                                                \
    if (!(cond)) ::support::CheckFailed(__FILE__, __LINE__, message); \
  } while (0)

// NODRA_CHECK(cond, "gfx: scope {} is not in this tree", scope): the
// framework's misuse check. The message is formatted only when cond fails;
// then it is logged and the process aborts.
#define NODRA_CHECK(cond, ...)                                                    \
  do {                                                                            \
    if (!(cond)) ::support::CheckFailed(__FILE__, __LINE__, fmt::format(__VA_ARGS__)); \
  } while (0)

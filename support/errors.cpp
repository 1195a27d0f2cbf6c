/*
 * Builds errors as immutable, reference-counted nodes and searches them by node address. Every
 * wrap ends in a new node that points at the nodes of its causes, so causes stay alive as long as
 * the wrapper does and chains can share tails. An Error without a node is handled throughout as
 * empty text with no cause.
 */
#include "support/errors.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "support/log.h"

namespace support {

namespace {
// Message returns a reference, so an Error without a node needs a string that outlives the call.
const std::string& EmptyString() {
  static const std::string empty;
  return empty;
}
}  // namespace

const std::string& Error::Message() const { return node_ ? node_->message : EmptyString(); }

Error Error::Cause() const {
  if (!node_ || !node_->cause) return Error();
  return Error(node_->cause);
}

Error Error::SecondCause() const {
  if (!node_ || !node_->second) return Error();
  return Error(node_->second);
}

Error New(std::string message) {
  return Error(
      std::make_shared<const Error::Node>(Error::Node{std::move(message), nullptr, nullptr}));
}

// An empty cause has a null node, so the result then reports HasCause() as false.
Error WrapMessage(const Error& cause, std::string message) {
  return Error(
      std::make_shared<const Error::Node>(Error::Node{std::move(message), cause.node_, nullptr}));
}

Error WrapMessage(const Error& first, const Error& second, std::string message) {
  return Error(std::make_shared<const Error::Node>(
      Error::Node{std::move(message), first.node_, second.node_}));
}

Error WrapBoth(const Error& first, const Error& second) {
  std::string message;
  message.reserve(first.Message().size() + 2 + second.Message().size());
  message.append(first.Message()).append(": ").append(second.Message());
  return WrapMessage(first, second, std::move(message));
}

// Returning cause itself keeps its identity and adds no level. With a prefix, an empty cause still
// gives "x: ".
Error Wrap(const Error& cause, std::string_view prefix) {
  if (prefix.empty()) return cause;
  std::string message;
  message.reserve(prefix.size() + 2 + cause.Message().size());
  message.append(prefix).append(": ").append(cause.Message());
  return WrapMessage(cause, std::move(message));
}

bool Is(const Error& err, const Error& target) {
  for (Error e = err;; e = e.Cause()) {
    // SameAs is false for an empty Error, so an empty target never matches.
    if (e.SameAs(target)) return true;
    // Only a two-cause wrap branches (the first cause is searched whole before
    // the second); the common single chain stays a loop.
    if (e.node_ && e.node_->second) return Is(e.Cause(), target) || Is(e.SecondCause(), target);
    if (!e.HasCause()) return false;
  }
}

void CheckFailed(const char* file, int line, std::string_view message) {
  Logf("{} ({}:{})", message, file, line);
  // Flushed first because abort need not flush stdio buffers.
  std::fflush(stderr);
  std::abort();
}

}  // namespace support

fmt::format_context::iterator fmt::formatter<support::Error>::format(const support::Error& e,
                                                                    fmt::format_context& ctx) const {
  return fmt::formatter<std::string_view>::format(e.Message(), ctx);
}

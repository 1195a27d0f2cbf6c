#include "support/errors.h"

#include <cstdio>
#include <cstdlib>

#include "support/log.h"

namespace support {

namespace {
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

Error New(std::string message) {
  return Error(std::make_shared<const Error::Node>(Error::Node{std::move(message), nullptr}));
}

Error WrapMessage(const Error& cause, std::string message) {
  return Error(std::make_shared<const Error::Node>(Error::Node{std::move(message), cause.node_}));
}

Error Wrap(const Error& cause, std::string_view prefix) {
  if (prefix.empty()) return cause;
  std::string message;
  message.reserve(prefix.size() + 2 + cause.Message().size());
  message.append(prefix).append(": ").append(cause.Message());
  return WrapMessage(cause, std::move(message));
}

bool Is(const Error& err, const Error& target) {
  for (Error e = err;; e = e.Cause()) {
    if (e.SameAs(target)) return true;
    if (!e.HasCause()) return false;
  }
}

void CheckFailed(const char* file, int line, std::string_view message) {
  Logf("{} ({}:{})", message, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace support

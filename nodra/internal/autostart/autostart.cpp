/*
 * Checks an autostart request, turns it into one command-line string and hands it to the store
 * functions of registry.h. Set and Enabled both run validate first, so the store gets only ids and
 * commands that passed. Enabling builds the text with commandLine, which quotes part by part
 * through quoteArgument; disabling passes on just the id.
 */
#include "nodra/internal/autostart/autostart.h"

#include "nodra/internal/autostart/registry.h"
#include "support/format.h"

namespace nodra::autostart {
namespace {

bool validIDChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

bool hasControl(std::string_view s) {
  // The explicit length 3 keeps the leading NUL in the set; as a plain literal it would end there
  // and match nothing.
  return s.find_first_of(std::string_view("\0\r\n", 3)) != s.npos;
}

}  // namespace

support::Status validate(const Entry& entry) {
  bool id_ok = !entry.ID.empty();
  for (char c : entry.ID) id_ok = id_ok && validIDChar(c);
  if (!id_ok)
    return support::Err(support::Errorf("autostart: invalid id {}", support::Quote(entry.ID)));
  if (entry.Executable.empty()) return support::Err("autostart: an executable is required");
  bool control = hasControl(entry.Executable);
  for (const std::string& a : entry.Arguments) control = control || hasControl(a);
  if (control) return support::Err("autostart: the command contains a control character");
  return support::Ok();
}

std::string quoteArgument(std::string_view arg) {
  if (arg.empty()) return "\"\"";
  if (arg.find_first_of(" \t\"\\") == arg.npos) return std::string(arg);
  const bool wrap = arg.find_first_of(" \t") != arg.npos;
  std::string out;
  out.reserve(arg.size() * 2 + 2);
  if (wrap) out.push_back('"');
  size_t slashes = 0;  // the run of backslashes just copied
  for (char c : arg) {
    if (c == '\\') {
      slashes++;
    } else if (c == '"') {
      // The run is already copied once, so slashes + 1 more make twice the run plus one: a\"b has
      // a run of 1, gets 2 more and becomes a\\\"b.
      out.append(slashes + 1, '\\');
      slashes = 0;
    } else {
      slashes = 0;
    }
    out.push_back(c);
  }
  if (wrap) {
    out.append(slashes, '\\');
    out.push_back('"');
  }
  return out;
}

std::string commandLine(const Entry& entry) {
  std::string line = quoteArgument(entry.Executable);
  for (const std::string& a : entry.Arguments) {
    line.push_back(' ');
    line += quoteArgument(a);
  }
  return line;
}

support::Status Set(const Entry& entry, bool enabled) {
  RETURN_IF_ERROR(validate(entry));
  if (enabled) return writeRunValue(entry.ID, commandLine(entry));
  return deleteRunValue(entry.ID);
}

support::Result<bool> Enabled(std::string_view id) {
  // A non-empty executable gets past validate, so only the id can be refused.
  Entry probe{.ID = std::string(id), .Executable = "placeholder"};
  RETURN_IF_ERROR(validate(probe));
  return runValueExists(probe.ID);
}

}  // namespace nodra::autostart

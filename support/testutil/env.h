// Environment variables for tests: set one, or remove it with an empty value.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace support::testutil {

inline void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
#endif
}

// Sets variables for the life of the object, then puts back what they were.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<const char*> names, const std::string& value) {
    for (const char* name : names) {
      const char* was = std::getenv(name);
      saved_.push_back({name, was != nullptr ? std::optional<std::string>(was) : std::nullopt});
      SetEnv(name, value);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, was] : saved_) SetEnv(name, was.value_or(""));
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace support::testutil

// Environment variables for tests: set one, or remove it with an empty value.
#pragma once

#include <cstdlib>
#include <string>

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

}  // namespace support::testutil

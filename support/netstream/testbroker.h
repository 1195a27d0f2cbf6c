// For tests only: a mosquitto broker on 127.0.0.1 with a plain and a TLS
// listener, a password file and a CA of its own (testdata/testbroker.sh).
//
// Natively the broker is started by the test in a fresh temporary folder and
// can be stopped, started again on the same ports, paused and resumed. Under
// Wine a ctest fixture starts it natively and the test reads the folder's
// "info" file, named by the environment variable KAVRI_TEST_BROKER_INFO; such a
// broker cannot be controlled (Controllable() is false).
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "support/format.h"

namespace support::netstream::testing {

struct BrokerInfo {
  std::string host = "127.0.0.1";
  int port = 0;
  int tls_port = 0;
  std::string ca_file;
  std::string user;
  std::string pass;
};

inline std::map<std::string, std::string> ReadInfoFile(const std::filesystem::path& path) {
  std::map<std::string, std::string> kv;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto eq = line.find('=');
    if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return kv;
}

class TestBroker {
 public:
  // Starts (or finds) the broker; nullptr with `error` set when that fails.
  static std::unique_ptr<TestBroker> Start(std::string* error) {
    auto b = std::unique_ptr<TestBroker>(new TestBroker());
    if (const char* info = std::getenv("KAVRI_TEST_BROKER_INFO"); info != nullptr && *info) {
      b->external_ = true;
      b->dir_ = std::filesystem::path(info).parent_path();
      if (!b->Load()) {
        *error = fmt::format("no broker info in {}", info);
        return nullptr;
      }
      return b;
    }
#ifdef _WIN32
    *error = "KAVRI_TEST_BROKER_INFO is not set (the ctest fixture starts the broker)";
    return nullptr;
#else
    std::random_device rd;
    b->dir_ = std::filesystem::temp_directory_path() /
              fmt::format("kavri-broker-{:08x}{:08x}", rd(), rd());
    std::filesystem::create_directories(b->dir_);
    if (!b->Script("start")) {
      *error = "starting mosquitto failed (see stderr)";
      return nullptr;
    }
    if (!b->Load()) {
      *error = "mosquitto started but wrote no info";
      return nullptr;
    }
    return b;
#endif
  }

  ~TestBroker() {
    if (!external_) {
      Script("stop");
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  const BrokerInfo& Info() const { return info_; }
  const std::filesystem::path& Dir() const { return dir_; }
  bool Controllable() const { return !external_; }

  // Native only. Stop ends the broker; StartAgain brings it back on the same ports.
  bool Stop() { return Script("stop"); }
  bool StartAgain() {
    return Script(fmt::format("start {{dir}} {} {}", info_.port, info_.tls_port));
  }
  bool Pause() { return Script("pause"); }
  bool Resume() { return Script("resume"); }

 private:
  TestBroker() = default;

  bool Load() {
    auto kv = ReadInfoFile(dir_ / "info");
    if (kv["port"].empty()) return false;
    info_.host = kv["host"];
    info_.port = std::stoi(kv["port"]);
    info_.tls_port = std::stoi(kv["tls_port"]);
    info_.ca_file = kv["ca_file"];
#ifdef _WIN32
    if (!info_.ca_file.empty() && info_.ca_file[0] == '/') info_.ca_file = "Z:" + info_.ca_file;
#endif
    info_.user = kv["user"];
    info_.pass = kv["pass"];
    return true;
  }

  // Runs "testbroker.sh COMMAND DIR" ("{dir}" in a longer command is the folder).
  bool Script(std::string command) {
#ifdef _WIN32
    return false;
#else
    const char* src = std::getenv("KAVRI_SOURCE_DIR");
    std::string script = std::string(src ? src : ".") + "/support/netstream/testdata/testbroker.sh";
    std::string folder = "'" + dir_.string() + "'";
    if (auto at = command.find("{dir}"); at != std::string::npos) {
      command.replace(at, 5, folder);
    } else {
      command += " " + folder;
    }
    return std::system(("bash '" + script + "' " + command).c_str()) == 0;
#endif
  }

  bool external_ = false;
  std::filesystem::path dir_;
  BrokerInfo info_;
};

// One broker for the whole process (benchmarks), started on first use and
// never stopped; null when it cannot start (the reason is printed).
inline TestBroker* SharedBroker() {
  static TestBroker* broker = [] {
    std::string error;
    auto b = TestBroker::Start(&error);
    if (!b) std::fprintf(stderr, "broker: %s\n", error.c_str());
    return b.release();
  }();
  return broker;
}

}  // namespace support::netstream::testing

// Test helpers for the services that reach the desktop backend: a backend
// base that answers the look queries (every other service keeps its default
// answer, kErrDesktopServiceMissing), and a fixture that installs a backend
// for one test and removes it afterwards.
//
// Threading: install and remove on the test thread, before and after any
// other thread uses the services.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "nodra/internal/platform/desktop.h"

namespace nodra::platform {

// A desktop backend of the look only: light, no high contrast.
class TestDesktop : public DesktopServices {
 public:
  std::optional<bool> AppsUseDarkTheme() override { return false; }
  bool HighContrast() override { return false; }
};

// Installs a B for the test; backend_ is the installed one.
template <class B>
class WithDesktop : public testing::Test {
 protected:
  void SetUp() override { SetDesktopServices(backend_); }
  void TearDown() override { SetDesktopServices(nullptr); }
  std::shared_ptr<B> backend_ = std::make_shared<B>();
};

}  // namespace nodra::platform

/*
 * Checks the fault reporter and the appearance observer through their public functions. Both slots
 * outlive a test, so the tests set the state they need first and empty the slot at the end.
 * Failures are made with make_exception_ptr and handed straight to ReportFault, so nothing has to
 * be thrown and caught here.
 */
#include "nodra/internal/platform/faults.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace nodra::platform {
namespace {

// Counts how often it was formatted.
struct Loud : std::exception {
  // Points at the test's own counter, because make_exception_ptr stores a copy of the object and a
  // count kept inside would stay in that copy.
  mutable int* formatted;
  explicit Loud(int* f) : formatted(f) {}
  const char* what() const noexcept override {
    ++*formatted;
    return "loud";
  }
};

TEST(FaultReporterTest, NoHandlerFormatsNothing) {
  SetFaultHandler(nullptr);
  int formatted = 0;
  ReportFault("WndProc", std::make_exception_ptr(Loud(&formatted)));
  EXPECT_EQ(formatted, 0);
}

TEST(FaultReporterTest, HandlerGetsWhereTextAndStack) {
  struct Case {
    const char* name;
    std::exception_ptr failure;
    const char* want;
  };
  const Case cases[] = {
      {"exception", std::make_exception_ptr(std::runtime_error("bad index")), "bad index"},
      {"not an exception", std::make_exception_ptr(42), "unknown failure"},
      {"none", nullptr, "unknown failure"},
  };
  std::vector<Fault> got;
  SetFaultHandler([&](const Fault& f) { got.push_back(f); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    got.clear();
    ReportFault("OnKey", c.failure);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Where, "OnKey");
    EXPECT_EQ(got[0].Message, c.want);
    EXPECT_FALSE(got[0].Stack.empty());
  }
  // The handler refers to the local got, so it must not stay installed after this test returns.
  SetFaultHandler(nullptr);
}

TEST(FaultReporterTest, FailingHandlerDoesNotEscape) {
  SetFaultHandler([](const Fault&) { throw std::runtime_error("handler fails"); });
  EXPECT_NO_THROW(ReportFault("tray", std::make_exception_ptr(std::runtime_error("x"))));
  SetFaultHandler(nullptr);
}

TEST(AppearanceObserverTest, StoredAndRemoved) {
  int calls = 0;
  SetAppearanceObserver([&] { ++calls; });
  auto o = AppearanceObserver();
  ASSERT_TRUE(o);
  (*o)();
  EXPECT_EQ(calls, 1);
  SetAppearanceObserver(nullptr);
  EXPECT_FALSE(AppearanceObserver());
}

}  // namespace
}  // namespace nodra::platform

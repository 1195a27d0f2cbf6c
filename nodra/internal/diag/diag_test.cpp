/*
 * Exercises the diagnostics module through its public functions: filtering, value formatting, the
 * ring buffer, nested installations and the activation hook. The sinks and the minimum level are
 * process-wide, so tests depend on earlier ones having removed theirs. Installations are undone by
 * scope, which makes the order of declarations matter.
 */
#include "nodra/internal/diag/diag.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace nodra::diag {
namespace {

TEST(Diag, ReportsReachTheHandlerFromLevelOne) {
  std::vector<Event> got;
  // Level 1 passes the minimum, but no sink is installed yet.
  EXPECT_FALSE(Accepts(1));
  Report(1, "render", "device", "dropped: no handler", {});
  SetHandler([&](const Event& e) { got.push_back(e); });
  EXPECT_TRUE(Accepts(1));
  EXPECT_FALSE(Accepts(0));
  Report(0, "app", "watermark-unsupported", "below the minimum level", {});
  Report(2, "render", "composition-fallback", "m", {{"error", Value::OfText("e")}});
  SetHandler(nullptr);
  Report(2, "render", "after", "dropped again", {});
  // Of four reports one arrives: the first had no handler, the second was below level 1, and the
  // last came after removal.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Level, 2);
  EXPECT_EQ(got[0].Code, "composition-fallback");
  ASSERT_EQ(got[0].Attrs.size(), 1u);
  EXPECT_EQ(got[0].Attrs[0].Value.String(), "e");
  EXPECT_GT(got[0].Time, 0);
}

TEST(Diag, FailingHandlerIsIgnored) {
  SetHandler([](const Event&) { throw std::runtime_error("handler fails"); });
  // There is no expectation to check; an exception that escaped Report would fail the test.
  Report(3, "render", "x", "y", {});
  SetHandler(nullptr);
}

TEST(Diag, ValueText) {
  // The cast wraps -5 to 2^64 - 5, and String has to turn the same bits back into a signed number.
  EXPECT_EQ((Value{ValueKind::kInt, uint64_t(-5), ""}).String(), "-5");
  EXPECT_EQ((Value{ValueKind::kBool, 1, ""}).String(), "true");
  EXPECT_EQ((Value{ValueKind::kFloat, std::bit_cast<uint64_t>(0.1), ""}).String(), "0.1");
}

TEST(Diag, FloatTextIsShortestRoundTrip) {
  // The fixed seed gives the same bit patterns on each run.
  std::mt19937_64 rng(29);
  for (int i = 0; i < 20000; ++i) {
    double x = std::bit_cast<double>(rng());
    // Random bits also form NaN and infinities; NaN would fail the equality check even when
    // formatted correctly.
    if (!std::isfinite(x)) continue;
    std::string got = Value{ValueKind::kFloat, std::bit_cast<uint64_t>(x), ""}.String();
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    ASSERT_EQ(got, std::string(buf, r.ptr));
    ASSERT_EQ(std::strtod(got.c_str(), nullptr), x) << got;
  }
  EXPECT_EQ((Value{ValueKind::kFloat, std::bit_cast<uint64_t>(1e21), ""}).String(), "1e+21");
  EXPECT_EQ((Value{ValueKind::kBool, 0, ""}).String(), "false");
  // A kind outside the enum falls back to the text and ignores the number.
  EXPECT_EQ((Value{static_cast<ValueKind>(9), 7, "t"}).String(), "t");
}

TEST(Diag, RingKeepsTheNewestEvents) {
  Installation buffer = InstallBuffer(4);
  for (int i = 1; i <= 6; ++i) Report(1, "app", "n", std::to_string(i), {});
  Report(0, "app", "watermark-unsupported", "below the default minimum", {});
  std::vector<std::string> got;
  for (const Event& e : Buffered()) got.push_back(e.Message);
  // Six events in four slots: 5 and 6 replaced 1 and 2.
  EXPECT_EQ(got, (std::vector<std::string>{"3", "4", "5", "6"}));
  buffer.reset();
  EXPECT_TRUE(Buffered().empty());
  EXPECT_FALSE(Accepts(3));
}

TEST(Diag, MinimumLevel) {
  Installation buffer = InstallBuffer(8);
  {
    Installation level = InstallMinimumLevel(0);
    Report(0, "app", "notice", "kept at level 0", {});
    // Destroyed before level, as the later declaration, so the minimum goes from 4 back to 0 and
    // then to the default 1.
    Installation strict = InstallMinimumLevel(4);
    EXPECT_FALSE(Accepts(3));
    ReportFault("app", "WndProc", "boom", {});
  }
  Report(0, "app", "notice", "dropped again", {});
  ASSERT_EQ(Buffered().size(), 1u);
  EXPECT_EQ(Buffered()[0].Message, "kept at level 0");
}

TEST(Diag, FaultEventCarriesWhereStackAndContext) {
  std::vector<Event> got;
  // Declared after got, so the handler is removed before the vector it refers to is destroyed.
  Installation h = InstallHandler([&](const Event& e) { got.push_back(e); });
  Installation ctx = InstallContextProvider([] {
    return std::vector<Attr>{{"window", Value{ValueKind::kInt, 2, ""}}};
  });
  std::string stack = "frame 0\nframe 1";
  ReportFault("app", "OnRedraw", "bad state", std::vector<uint8_t>(stack.begin(), stack.end()));
  ctx = InstallContextProvider([]() -> std::vector<Attr> { throw std::runtime_error("no"); });
  ReportFault("app", "OnKey", "again", {});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Level, kFaultLevel);
  EXPECT_EQ(got[0].Subsystem, "app");
  EXPECT_EQ(got[0].Code, "fault");
  EXPECT_EQ(got[0].Message, "bad state");
  // "where" and "stack" come first, then the provider's "window".
  ASSERT_EQ(got[0].Attrs.size(), 3u);
  EXPECT_EQ(got[0].Attrs[0].Key, "where");
  EXPECT_EQ(got[0].Attrs[0].Value.String(), "OnRedraw");
  EXPECT_EQ(got[0].Attrs[1].Key, "stack");
  EXPECT_EQ(got[0].Attrs[1].Value.String(), stack);
  EXPECT_EQ(got[0].Attrs[2].Key, "window");
  EXPECT_EQ(got[1].Attrs.size(), 2u);  // the failing provider adds nothing
}

TEST(Diag, InstallingASinkRunsTheActivationHook) {
  int runs = 0;
  SetActivate([&] { ++runs; });
  { Installation b = InstallBuffer(2); }
  {
    Installation h = InstallHandler([](const Event&) {});
  }
  SetActivate(nullptr);
  { Installation b = InstallBuffer(2); }
  // The buffer and the handler count once each: undoing them does not run the hook, and the last
  // buffer comes after its removal.
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace nodra::diag

#include "nodra/internal/diag/diag.h"

#include <gtest/gtest.h>

#include <bit>
#include <stdexcept>

namespace nodra::diag {
namespace {

TEST(Diag, ReportsReachTheHandlerFromLevelOne) {
  std::vector<Event> got;
  EXPECT_FALSE(Accepts(1));
  Report(1, "render", "device", "dropped: no handler", {});
  SetHandler([&](const Event& e) { got.push_back(e); });
  EXPECT_TRUE(Accepts(1));
  EXPECT_FALSE(Accepts(0));
  Report(0, "app", "watermark-unsupported", "below the minimum level", {});
  Report(2, "render", "composition-fallback", "m", {{"error", Value::OfText("e")}});
  SetHandler(nullptr);
  Report(2, "render", "after", "dropped again", {});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Level, 2);
  EXPECT_EQ(got[0].Code, "composition-fallback");
  ASSERT_EQ(got[0].Attrs.size(), 1u);
  EXPECT_EQ(got[0].Attrs[0].Value.String(), "e");
  EXPECT_GT(got[0].Time, 0);
}

TEST(Diag, FailingHandlerIsIgnored) {
  SetHandler([](const Event&) { throw std::runtime_error("handler fails"); });
  Report(3, "render", "x", "y", {});
  SetHandler(nullptr);
}

TEST(Diag, ValueText) {
  EXPECT_EQ((Value{ValueKind::kInt, uint64_t(-5), ""}).String(), "-5");
  EXPECT_EQ((Value{ValueKind::kBool, 1, ""}).String(), "true");
  EXPECT_EQ((Value{ValueKind::kFloat, std::bit_cast<uint64_t>(0.1), ""}).String(), "0.1");
}

}  // namespace
}  // namespace nodra::diag

#include "internal/mqttsvc/handler.h"

#include <gtest/gtest.h>

namespace kavri::mqttsvc {
namespace {

TEST(FormatNumberTest, Placeholder) { EXPECT_EQ(formatNumber(42), "42"); }

}  // namespace
}  // namespace kavri::mqttsvc

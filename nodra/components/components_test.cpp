/*
 * Shows that button.h compiles and the test program runs.
 */
#include <gtest/gtest.h>

#include "nodra/components/button.h"

namespace nodra::components {
namespace {

TEST(ComponentsTest, Builds) { EXPECT_TRUE(true); }

}  // namespace
}  // namespace nodra::components

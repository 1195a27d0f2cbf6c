// The virtualised list: its height model against a naive one, the rows it
// declares, scroll requests and reveal, and its keys, clicks and type-ahead
// through a headless window on the manual clock.
#include "nodra/base/list.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "nodra/base/list_internal.h"

namespace nodra::base {
namespace {

TEST(ListHeightModel, NothingMeasuredIsThirtyTwoARow) {
  ListState s;
  s.resize(20);
  EXPECT_FLOAT_EQ(s.top(10), 320);
  EXPECT_EQ(s.rowAt(100), 3);
}

}  // namespace
}  // namespace nodra::base

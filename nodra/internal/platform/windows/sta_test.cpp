// The COM apartment under Wine: CoInitializeEx answers S_FALSE when repeated
// and RPC_E_CHANGED_MODE on a thread in the multithreaded apartment, so both
// roads of withSTA are real.
#include "nodra/internal/platform/windows/sta.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

namespace nodra::windows {
namespace {

TEST(WithSTATest, AMultithreadedThreadRunsNothing) {
  std::thread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    bool ran = false;
    support::Status s = withSTA([&]() -> support::Status {
      ran = true;
      return support::Ok();
    });
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().Message(),
              "windows: initialize COM apartment: windows: system call failed with HRESULT "
              "0x80010106");
    EXPECT_FALSE(ran);
    CoUninitialize();
  }).join();
}

// Nested calls (S_OK, then S_FALSE) both leave: the thread can then enter the
// multithreaded apartment, which it could not while in a single-threaded one.
TEST(WithSTATest, TheApartmentIsLeftAfterEveryRoad) {
  std::thread([] {
    int inner_hr = 0;
    support::Result<int> got = withSTA([&]() -> support::Result<int> {
      support::Status nested = withSTA([&]() -> support::Status {
        inner_hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (inner_hr >= 0) CoUninitialize();
        return support::Err("inner failure");
      });
      EXPECT_FALSE(nested.has_value());
      EXPECT_EQ(nested.error().Message(), "inner failure");
      return 7;
    });
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, 7);
    EXPECT_EQ(inner_hr, S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  }).join();
}

}  // namespace
}  // namespace nodra::windows

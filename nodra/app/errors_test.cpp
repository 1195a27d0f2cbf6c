// The package's aliases of the platform's errors, read while the program
// starts: this file opens the test list and copies the aliases before it
// includes anything else, so its initialisers may run before any other
// file's, and the platform's values it compares them with come after.
#include "nodra/app/errors.h"

namespace nodra::app {
namespace {

struct copied {
  support::Error noFiles, noImage, tooLarge, noStatusArea, noDriver, autostart;
};
// Copied during static initialisation, before main.
const copied kAtStart{kErrNoClipboardFiles, kErrNoClipboardImage, kErrClipboardImageTooLarge,
                      kErrNoStatusArea,     kErrNoGraphicsDriver, kErrAutostartUnsupported};

}  // namespace
}  // namespace nodra::app

#include <gtest/gtest.h>

#include "nodra/internal/platform/errors.h"

namespace nodra::app {
namespace {

TEST(ErrorsTest, AliasesReadWhileTheProgramStartsAreThePlatformsValues) {
  const struct {
    const char* name;
    const support::Error& atStart;
    const support::Error& value;
  } cases[] = {
      {"no files", kAtStart.noFiles, platform::kErrNoClipboardFiles},
      {"no image", kAtStart.noImage, platform::kErrNoClipboardImage},
      {"too large", kAtStart.tooLarge, platform::kErrClipboardImageTooLarge},
      {"no status area", kAtStart.noStatusArea, platform::kErrNoStatusArea},
      {"no graphics driver", kAtStart.noDriver, platform::kErrNoGraphicsDriver},
      {"autostart", kAtStart.autostart, autostart::kErrUnsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(support::Is(c.atStart, c.value));
    EXPECT_EQ(c.atStart.Message(), c.value.Message());
    EXPECT_FALSE(c.value.Message().empty());
  }
}

}  // namespace
}  // namespace nodra::app

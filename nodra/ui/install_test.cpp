// The installers, in one test in sequence: their once-flags hold for the
// whole process, so this program runs nothing else.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "nodra/app/services.h"
#include "nodra/base/paint.h"
#include "nodra/ui/install_internal.h"
#include "nodra/ui/ui.h"
#include "support/testutil/handover.h"

namespace nodra::ui {
namespace {

using base::Kind;

bool measured(Kind k) { return static_cast<bool>(base::ControlMeasurers[static_cast<size_t>(k)]); }
bool painted(Kind k) { return static_cast<bool>(base::ControlPainters[static_cast<size_t>(k)]); }

TEST(InstallTest, OncePerProcessInOrder) {
  std::mutex mu;
  std::vector<std::string> calls;
  recordInstallers([&](std::string_view name) {
    std::scoped_lock lock(mu);
    calls.emplace_back(name);
  });
  const auto taken = [&] {
    std::scoped_lock lock(mu);
    return std::exchange(calls, {});
  };

  // Nothing is filled before the first declaration of a family.
  for (size_t k = 0; k < base::kKinds; ++k) {
    EXPECT_FALSE(base::ControlMeasurers[k]) << k;
    EXPECT_FALSE(base::ControlPainters[k]) << k;
  }
  EXPECT_FALSE(base::ClipboardTextHook);
  EXPECT_FALSE(base::ControlBaselineHook);

  // A field's installers: the text entry's before the field's, the menu's
  // before the edit menu's.
  useField();
  EXPECT_EQ(taken(), (std::vector<std::string>{"useTextEntry", "useField"}));
  // The text-entry painters, the text-entry look and the addon painter, and
  // none of the edit menu's hooks yet.
  for (Kind k : {Kind::kInput, Kind::kInputGroup, Kind::kTextarea}) EXPECT_TRUE(painted(k));
  EXPECT_TRUE(base::TextEntryLookHook);
  EXPECT_TRUE(base::PaintAddonsHook);
  EXPECT_FALSE(base::ClipboardTextHook);
  useEditMenu();
  EXPECT_EQ(taken(), (std::vector<std::string>{"useMenu", "useEditMenu"}));
  EXPECT_TRUE(base::PaintMenuHook && base::MenuSizeHook && base::MenuRowExtentHook);
  for (Kind k : {Kind::kInput, Kind::kInputGroup, Kind::kTextarea}) EXPECT_TRUE(measured(k));
  ASSERT_TRUE(base::ClipboardTextHook);
  ASSERT_TRUE(base::SetClipboardTextHook);
  EXPECT_EQ(*base::ClipboardTextHook.target<support::Result<std::string> (*)()>(),
            &app::ClipboardText);

  // A second call runs no body and changes nothing.
  base::ClipboardTextHook = [] { return support::Result<std::string>("kept"); };
  useEditMenu();
  useField();
  useTextEntry();
  useMenu();
  EXPECT_TRUE(taken().empty());
  EXPECT_EQ(*base::ClipboardTextHook(), "kept");

  // From 8 threads at once, each remaining body runs once.
  const auto all = [] {
    useTooltip();
    useButton();
    useBadge();
    useSwitch();
    useSegmented();
    useTextEntry();
    useSplitter();
    useField();
    useSelect();
    useMenu();
    useDialog();
    usePopover();
    useColor();
    useScroll();
    useEditMenu();
  };
  support::testutil::StartLine start(8);
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      EXPECT_TRUE(start.arriveAndWait());
      all();
    });
  }
  threads.clear();
  std::map<std::string, int> runs;
  for (const std::string& name : taken()) ++runs[name];
  EXPECT_EQ(runs, (std::map<std::string, int>{{"useBadge", 1},
                                              {"useButton", 1},
                                              {"useColor", 1},
                                              {"useDialog", 1},
                                              {"usePopover", 1},
                                              {"useScroll", 1},
                                              {"useSegmented", 1},
                                              {"useSelect", 1},
                                              {"useSplitter", 1},
                                              {"useSwitch", 1},
                                              {"useTooltip", 1}}));

  // What exists is filled, and nothing else.
  for (Kind k : {Kind::kSplitter, Kind::kSelect, Kind::kButton, Kind::kSwitch, Kind::kBadge,
                 Kind::kSegmented}) {
    EXPECT_TRUE(measured(k)) << static_cast<int>(k);
    EXPECT_TRUE(painted(k)) << static_cast<int>(k);
  }
  EXPECT_TRUE(base::ControlBaselineHook);
  EXPECT_TRUE(base::ControlSurfaceHook);
  EXPECT_TRUE(base::ButtonLookHook);
  EXPECT_TRUE(base::ButtonRadiusHook);
  EXPECT_TRUE(base::BadgeLookHook);
  EXPECT_TRUE(base::SwitchLookHook);
  EXPECT_TRUE(base::PaintTooltipHook);
  EXPECT_TRUE(base::PaintSelectHook);
  EXPECT_TRUE(base::MeasureSelectHook);
  EXPECT_TRUE(base::SelectLookHook);
  EXPECT_TRUE(base::PaintScrollbarsHook);
  EXPECT_TRUE(base::PaintSwatchHook);
  EXPECT_TRUE(base::PaintColorPickerHook);
  recordInstallers(nullptr);
}

}  // namespace
}  // namespace nodra::ui

// The painting families under test, through their installers; then their
// bodies again, since other suites of a test program empty the slots or set
// their own.
#pragma once

#include "nodra/base/paint.h"
#include "nodra/ui/controls_internal.h"
#include "nodra/ui/install_internal.h"
#include "nodra/ui/nodes.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {

inline void installControls() {
  useButton();
  useBadge();
  useSwitch();
  useSegmented();
  fillButton();
  fillBadge();
  fillSwitch();
  fillSegmented();
}

}  // namespace nodra::ui

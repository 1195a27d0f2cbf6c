// The painting families under test, through their installers; the kind
// entries are put back too, since other suites of a test program set their
// own.
#pragma once

#include "nodra/base/paint.h"
#include "nodra/ui/controls_internal.h"
#include "nodra/ui/nodes.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {

inline void installControls() {
  useButton();
  useBadge();
  useSwitch();
  useSegmented();
  base::SetControlPainter(base::Kind::kButton, paintButtonControl);
  base::SetControlMeasurer(base::Kind::kButton, measureButtonNode);
  base::SetControlPainter(base::Kind::kBadge, paintBadgeControl);
  base::SetControlMeasurer(base::Kind::kBadge, measureBadgeNode);
  base::SetControlPainter(base::Kind::kSwitch, paintSwitchControl);
  base::SetControlMeasurer(base::Kind::kSwitch, measureSwitchNode);
  base::SetControlPainter(base::Kind::kSegmented, paintSegmentedControl);
  base::SetControlMeasurer(base::Kind::kSegmented, measureSegmentedNode);
}

}  // namespace nodra::ui

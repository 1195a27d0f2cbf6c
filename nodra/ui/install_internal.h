// The installers' test seam: a function told the name of every installer
// whose body runs ("useField", ...), in the order the bodies start.
#pragma once

#include <functional>
#include <string_view>

namespace nodra::ui {

// Set it before any installer runs; it is called under the installer's
// once-flag, from the thread that runs the body.
void recordInstallers(std::function<void(std::string_view)> record);

// The bodies of the button, badge, switch, segmented and select installers, without
// their once-flags: for test fixtures that empty the slots between tests
// and fill them again.
void fillButton();
void fillBadge();
void fillSwitch();
void fillSegmented();
void fillSelect();

}  // namespace nodra::ui

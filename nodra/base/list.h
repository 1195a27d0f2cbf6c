// The virtualised list's application-owned state.
#pragma once

namespace nodra::base {

// What the application keeps of one virtualised list between passes: the
// selected and the submitted row, the scroll. The list control fills it in;
// until then it is an empty record that models can already hold.
struct ListState {};

}  // namespace nodra::base

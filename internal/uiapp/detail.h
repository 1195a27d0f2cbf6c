// The detail pane of the history window's split view.
#pragma once

namespace kavri::uiapp {

// The pane's state, held by the history model as its Detail. The pane fills
// it in; until then it is an empty record the model can already hold.
struct DetailModel {};

}  // namespace kavri::uiapp

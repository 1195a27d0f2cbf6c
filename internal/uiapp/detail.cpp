#include "internal/uiapp/detail.h"

#include "internal/i18n/i18n.h"
#include "nodra/ui/ui.h"

namespace kavri::uiapp {

using nodra::base::Align;

// Until the pane's content views land, every state shows the empty one.
void DetailModel::DetailPane(nodra::base::Ctx& ctx) {
  nodra::ui::Column(ctx).Fill().Items(Align::kCenter).Justify(Align::kCenter).Children([&] {
    nodra::ui::Text(ctx, i18n::T("detail_empty")).Muted();
  });
}

}  // namespace kavri::uiapp

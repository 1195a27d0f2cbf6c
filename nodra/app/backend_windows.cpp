// The Windows build's native backend: the runtime's run goes to the Windows
// window core.
#include "nodra/app/app.h"
#include "nodra/app/errors.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::app {

void installNativeBackend() { SetBackendRun(windows::RunApplication); }

}  // namespace nodra::app

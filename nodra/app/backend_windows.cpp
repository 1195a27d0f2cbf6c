// The Windows build's native backend: the process text engine of a native
// run is DirectWrite's.
#include "nodra/app/errors.h"
#include "nodra/app/textengine.h"
#include "nodra/internal/platform/windows/textengine.h"

namespace nodra::app {

void installNativeTextEngine() { SetTextEngineProvider(windows::textEngineProvider); }

}  // namespace nodra::app

// The Windows build's native backend: the runtime's run goes to the Windows
// window core, and the process text engine of a native run is DirectWrite's.
#include <memory>
#include <utility>

#include "nodra/app/app.h"
#include "nodra/app/errors.h"
#include "nodra/app/textengine.h"
#include "nodra/internal/platform/windows/textengine.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::app {

// The windows' focused fields measure with the process engine.
void installNativeTextEngine() {
  SetTextEngineProvider(windows::textEngineProvider);
  windows::SetTextEngineSource(theTextEngine);
}

// The text engine is installed as a native run starts, not at package start-up,
// so that the headless driver's windows keep the reference metrics.
void installNativeBackend() {
  SetBackendRun([](std::function<support::Status(std::shared_ptr<platform::Application>)> start) {
    installNativeTextEngine();
    return windows::RunApplication(std::move(start));
  });
}

}  // namespace nodra::app

// The process-wide text engine every window's canvas measures and draws
// with. The engine is made once, on first use, by the installed provider (the
// renderer installs one; the portable build has none, and a canvas then
// measures with the reference metrics).
//
// Threading: any thread; the engine is made once under a lock.
#pragma once

#include <functional>
#include <memory>

#include "nodra/gfx/textengine.h"
#include "support/errors.h"

namespace nodra::app {

using TextEngineProvider = std::function<support::Result<std::shared_ptr<gfx::TextEngine>>()>;

// Installs the provider and forgets an engine made before, so that the next
// theTextEngine makes a fresh one. Returns the provider it replaced.
TextEngineProvider SetTextEngineProvider(TextEngineProvider provider);

// The process text engine; kErrUnsupported when no provider is installed,
// else the provider's answer (an error is kept like an engine).
support::Result<std::shared_ptr<gfx::TextEngine>> theTextEngine();

}  // namespace nodra::app

// The label picture cache and the label batcher. Until they are built no
// label shares a picture: every slot owns its texture, and a drawing pass
// prepares nothing.
#include "nodra/internal/platform/windows/renderer.h"

namespace nodra::windows {

bool Renderer::reuseLabelPicture(int, int, float) { return false; }

bool Renderer::pictureChanged(int, int, int, float) { return false; }

support::Status Renderer::prepareLabels(int, float) { return support::Ok(); }

}  // namespace nodra::windows

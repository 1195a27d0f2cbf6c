#include "nodra/components/components.h"

namespace nodra::components {

float Unit(float controlHeight) { return controlHeight / 32; }

}  // namespace nodra::components

#include "nodra/app/files.h"

#include <gtest/gtest.h>

namespace nodra::app {
namespace {}  // namespace
}  // namespace nodra::app

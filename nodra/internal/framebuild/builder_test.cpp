#include "nodra/internal/framebuild/builder.h"
#include <gtest/gtest.h>

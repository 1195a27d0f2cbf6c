#include "nodra/app/painter.h"

#include <gtest/gtest.h>

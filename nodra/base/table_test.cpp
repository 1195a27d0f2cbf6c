#include "nodra/base/table.h"

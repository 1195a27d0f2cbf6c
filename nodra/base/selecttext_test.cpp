#include "nodra/base/selecttext.h"

// The repair window and the driver in one process on the real layers.
#include "tests/e2e_support.h"

// The machine's memory, for budgets that grow with it.
#pragma once

#include <cstdint>

// The bytes of physical memory the system has; 0 when it cannot tell.
uint64_t physical_memory();

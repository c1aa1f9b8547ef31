// Large blocks of memory straight from the system, for working sets of many megabytes.
#pragma once

#include <cstddef>
#include <cstdint>

// The size whose multiples a block should have: the large page (2 MB) where blocks ask for
// large pages, else the system's unit of allocation.
size_t big_block_unit();

// A block of `bytes` (a multiple of big_block_unit()) of zeros, aligned to the unit, on large
// pages where the system gives them, so that a walk over it misses the address cache less;
// null when the memory cannot be had. The caller frees it with big_block_free and the same size.
uint8_t* big_block_allocate(size_t bytes);
void big_block_free(uint8_t* block, size_t bytes);

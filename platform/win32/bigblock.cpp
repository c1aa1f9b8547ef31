#include "platform/bigblock.h"

#include <windows.h>

// Large pages need a privilege that users' accounts seldom hold: the blocks take ordinary
// pages, committed whole.
size_t big_block_unit() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwAllocationGranularity > 0 ? info.dwAllocationGranularity : 65536;
}

uint8_t* big_block_allocate(size_t bytes) {
  if (bytes == 0 || bytes % big_block_unit() != 0) return nullptr;
  return static_cast<uint8_t*>(
      VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void big_block_free(uint8_t* block, size_t bytes) {
  (void)bytes;
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

/*
 * Total physical memory in bytes, or 0 when the query fails.
 */
#include "platform/memorysize.h"

#include <windows.h>

uint64_t physical_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
}

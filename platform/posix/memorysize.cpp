/*
 * Total physical memory in bytes, the page count times the page size, or 0 when the system cannot
 * tell.
 */
#include "platform/memorysize.h"

#include <unistd.h>

uint64_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

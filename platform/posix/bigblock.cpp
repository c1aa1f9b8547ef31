#include "platform/bigblock.h"

#include <sys/mman.h>

namespace {

constexpr size_t kLargePage = size_t{2} << 20;

}  // namespace

size_t big_block_unit() {
  return kLargePage;
}

uint8_t* big_block_allocate(size_t bytes) {
  if (bytes == 0 || bytes % kLargePage != 0 || bytes > SIZE_MAX - kLargePage) return nullptr;
  // Mapped one unit larger, then trimmed on both sides to the unit boundaries inside.
  const size_t span = bytes + kLargePage;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kLargePage - 1) & ~uintptr_t{kLargePage - 1};
  const size_t head = aligned - start;
  if (head != 0) munmap(mapped, head);
  if (span - head - bytes != 0)
    munmap(reinterpret_cast<void*>(aligned + bytes), span - head - bytes);
#ifdef MADV_HUGEPAGE
  // Only a hint: where the system has large pages off, the block keeps small ones.
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<uint8_t*>(aligned);
}

void big_block_free(uint8_t* block, size_t bytes) {
  if (block != nullptr) munmap(block, bytes);
}

#include "base/huge_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace palvex {

void advise_huge_pages(const void* data, size_t bytes) {
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(HUGE_PAGE_BYTES - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void grow_heap_on_huge_pages(size_t bytes) {
  // The allocator's settings take an int.
  const int pad = static_cast<int>(std::min<size_t>(bytes, INT_MAX));
  // Every block comes from the heap, what is freed stays there for the next stage, and the
  // heap grows in steps of `pad`.
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
  ::mallopt(M_TOP_PAD, pad);
  // One allocation larger than the room left at the heap's top makes the heap grow now, by it
  // and the pad; freed at once, it leaves all that room at the top.
  constexpr size_t GROWING_BLOCK = size_t{32} << 20;
  void* const before = ::sbrk(0);
  // Volatile: an allocation freed unused may otherwise be left out altogether.
  void* volatile block = std::malloc(GROWING_BLOCK);
  void* const after = ::sbrk(0);
  std::free(block);
  if (before == reinterpret_cast<void*>(-1) || after == reinterpret_cast<void*>(-1) || after <= before) return;
  advise_huge_pages(before, static_cast<size_t>(static_cast<char*>(after) - static_cast<char*>(before)));
}

}  // namespace palvex

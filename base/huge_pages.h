// The huge-page hint for the large buffers of reading, loading and welding.
#pragma once

#include <cstddef>

namespace palvex {

// Asks for transparent huge pages under a large fresh buffer before it is first written: one
// fault per 2 MiB instead of per 4 KiB, where page faults are most of the cost of filling it.
// A hint only, touching nothing; ignored where the kernel does not offer it.
void advise_huge_pages(const void* data, size_t bytes);

// Asks for huge pages under the process's heap for about the next `bytes` it grows by, and
// keeps what is freed there for later allocations instead of handing it back to the system:
// for a process that builds one large model in stages (the headless export), whose every
// stage would otherwise fill fresh memory 4 KiB page by 4 KiB page. Every block, however
// large, then comes from the heap. The allocator's settings behind this (no blocks of their own
// mapping, no trimming of the heap, the heap's growth step) are never undone: they hold for all
// the code the process runs afterwards, whatever it allocates, so call this only where the
// rest of the run is that one large build. A hint only; where the allocator is not the C
// library's own heap (a sanitizer's), it changes nothing.
void grow_heap_on_huge_pages(size_t bytes);

// The size of a transparent huge page on x86-64.
inline constexpr size_t HUGE_PAGE_BYTES = size_t{2} << 20;

// Room for n elements in an empty vector, under huge pages where it is large.
template <typename Vector>
void reserve_on_huge_pages(Vector& v, size_t n) {
  v.reserve(n);
  advise_huge_pages(v.data(), n * sizeof(typename Vector::value_type));
}

}  // namespace palvex

// The huge-page hint for the large buffers of reading, loading and welding.
#pragma once

#include <cstddef>

namespace palvex {

// Asks for transparent huge pages under a large fresh buffer before it is first written: one
// fault per 2 MiB instead of per 4 KiB, where page faults are most of the cost of filling it.
// A hint only, touching nothing; ignored where the kernel does not offer it.
void advise_huge_pages(const void* data, size_t bytes);

// The size of a transparent huge page on x86-64.
inline constexpr size_t HUGE_PAGE_BYTES = size_t{2} << 20;

// Room for n elements in an empty vector, under huge pages where it is large.
template <typename Vector>
void reserve_on_huge_pages(Vector& v, size_t n) {
  v.reserve(n);
  advise_huge_pages(v.data(), n * sizeof(typename Vector::value_type));
}

}  // namespace palvex

#include "base/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace palvex {
namespace {

// The kernel's flags of the mapping that holds `p` ("rd wr mr mw me ac hg ..."), or "" when
// no mapping holds it.
std::string mapping_flags(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(p);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t begin = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2 && line.find(' ') > line.find('-')) {
      inside = begin <= at && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.substr(8);
    }
  }
  return "";
}

// After the heap is grown on huge pages, a large block from it lies in memory advised for them
// (but for its first huge page at most, which may begin below the grown part).
TEST(HugePages, AGrownHeapHandsOutBlocksUnderHugePages) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr bool SANITIZED = true;
#else
  constexpr bool SANITIZED = false;
#endif
  if (SANITIZED) GTEST_SKIP() << "the sanitizer's allocator has no heap of the C library's";
  grow_heap_on_huge_pages(size_t{64} << 20);
  void* const block = std::malloc(size_t{8} << 20);
  ASSERT_NE(block, nullptr);
  const std::string flags = mapping_flags(static_cast<char*>(block) + (size_t{4} << 20));
  std::free(block);
  EXPECT_NE((" " + flags + " ").find(" hg "), std::string::npos) << flags;
}

}  // namespace
}  // namespace palvex

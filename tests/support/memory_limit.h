// Files larger than a reader takes, made sparse so that they cost no disk, and a child process
// whose address space cannot grow much, where an allocation fails the way it does on a machine
// out of memory.
#pragma once

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/child_process.h"

namespace palvex::testing {

// A file of `size` bytes, zeros but for `prefix` at its start, holding no disk blocks.
inline void make_sparse_file(const std::filesystem::path& p, uint64_t size, std::string_view prefix = "") {
  FILE* f = std::fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr) << p;
  std::fwrite(prefix.data(), 1, prefix.size(), f);
  std::fclose(f);
  ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(size)), 0) << p;
}

// The sanitizers' allocators end the process on a failed allocation instead of throwing, so
// what a failed allocation does can only be seen without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool ALLOCATION_FAILURE_OBSERVABLE = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool ALLOCATION_FAILURE_OBSERVABLE = false;
#else
inline constexpr bool ALLOCATION_FAILURE_OBSERVABLE = true;
#endif
#else
inline constexpr bool ALLOCATION_FAILURE_OBSERVABLE = true;
#endif

// Runs `body` in a child process whose address space may grow by `headroom` bytes beyond what
// it holds when it starts, and returns the text `body` returned. A child that does not finish
// normally (one that lets std::bad_alloc out, say) is a test failure and gives nothing.
inline std::optional<std::string> in_little_memory(size_t headroom, const std::function<std::string()>& body) {
  const auto limit_memory = [headroom] {
    // Memory freed by earlier tests stays in the heap, where the body could allocate it without
    // growing the address space; it is taken first, so the headroom is all the body has.
    for (;;) {
      const size_t arena = ::mallinfo2().arena;
      if (::mallinfo2().fordblks < (size_t{1} << 20) || std::malloc(size_t{64} << 10) == nullptr) break;
      if (::mallinfo2().arena != arena) break;  // no free block of that size was left
    }
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit rl{limit, limit};
    return pages != 0 && ::setrlimit(RLIMIT_AS, &rl) == 0;
  };
  return text_from_child(limit_memory, body);
}

}  // namespace palvex::testing

// Makes the file writes fail at one system call while an object lives: a disk that fills up
// half-way through a file, a flush that reports an I/O error, a refused rename; or counts their
// flushes.
#pragma once

#include <unistd.h>

#include <cerrno>

#include "base/atomic_file.h"

namespace palvex::testing {

enum class FailAt { Write, Fsync, Rename };

class FailingCall {
 public:
  FailingCall(FailAt at, int error) : saved_(atomic_file_calls()) {
    error_ = error;
    AtomicFileCalls& calls = atomic_file_calls();
    switch (at) {
      case FailAt::Write:
        // The first write takes half of what it is given, the next one finds the disk full.
        writes_ = 0;
        calls.write = [](int fd, const void* data, size_t size) -> ssize_t {
          if (writes_++ == 0) return ::write(fd, data, size / 2 + 1);
          errno = error_;
          return -1;
        };
        break;
      case FailAt::Fsync:
        calls.fsync = [](int) {
          errno = error_;
          return -1;
        };
        break;
      case FailAt::Rename:
        calls.renameat = [](int, const char*, int, const char*) {
          errno = error_;
          return -1;
        };
        break;
    }
  }
  ~FailingCall() { atomic_file_calls() = saved_; }
  FailingCall(const FailingCall&) = delete;
  FailingCall& operator=(const FailingCall&) = delete;

 private:
  static inline int error_ = 0;
  static inline int writes_ = 0;
  AtomicFileCalls saved_;
};

// Counts the flushes the file writes make while an object lives; they still flush.
class CountedFsyncs {
 public:
  CountedFsyncs() : saved_(atomic_file_calls()) {
    count_ = 0;
    atomic_file_calls().fsync = [](int fd) {
      ++count_;
      return ::fsync(fd);
    };
  }
  ~CountedFsyncs() { atomic_file_calls() = saved_; }
  CountedFsyncs(const CountedFsyncs&) = delete;
  CountedFsyncs& operator=(const CountedFsyncs&) = delete;
  int count() const { return count_; }

 private:
  static inline int count_ = 0;
  AtomicFileCalls saved_;
};

}  // namespace palvex::testing

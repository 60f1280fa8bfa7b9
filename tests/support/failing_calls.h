// Makes the file writes fail at one system call while an object lives: a disk that fills up
// half-way through a file or after so many bytes, a flush that reports an I/O error, a refused
// rename; or counts their flushes.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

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

// A disk with room for `room` more bytes while an object lives: writes go through until it is
// full, the one that reaches the end is cut short, and every later one finds no space.
class SmallDisk {
 public:
  explicit SmallDisk(size_t room) : saved_(atomic_file_calls()) {
    room_ = room;
    atomic_file_calls().write = [](int fd, const void* data, size_t size) -> ssize_t {
      if (room_ == 0) {
        errno = ENOSPC;
        return -1;
      }
      const ssize_t n = ::write(fd, data, size < room_ ? size : room_);
      if (n > 0) room_ -= static_cast<size_t>(n);
      return n;
    };
  }
  ~SmallDisk() { atomic_file_calls() = saved_; }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

 private:
  static inline size_t room_ = 0;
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

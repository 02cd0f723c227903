// Anonymous pipes: a read end and a write end owned as file descriptors.
// Writes of at most PIPE_BUF (4096) bytes land whole, so writers on several
// threads never interleave their messages.
// State: none beyond the two descriptors (close-on-exec, blocking).
#pragma once

#include <cstddef>

namespace platform {

// An owned file descriptor, closed when the owner goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct AnonymousPipe {
  UniqueFd read;
  UniqueFd write;
};

// Creates a pipe with the default buffer size; false when the system refuses.
bool CreateAnonymousPipe(AnonymousPipe& pipe);

// One read of at most `size` bytes: the count read, 0 at the end of the data
// (every write end closed), -1 on failure. Interrupted reads are retried.
long ReadPipe(int fd, void* buffer, size_t size);

// Writes all of `size` bytes with one write; true only when all were written.
// A pipe whose reader has gone fails the write instead of ending the process.
bool WritePipeWhole(int fd, const void* data, size_t size);

}  // namespace platform

/*
 * Wraps pipe descriptors in UniqueFd owners. Reads are retried on EINTR, and whole writes turn a
 * broken pipe into a false result instead of SIGPIPE.
 */
#include "platform/pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool CreateAnonymousPipe(AnonymousPipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe.read.Reset(fds[0]);
  pipe.write.Reset(fds[1]);
  return true;
}

long ReadPipe(int fd, void* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool WritePipeWhole(int fd, const void* data, size_t size) {
  // SIGPIPE is held back for this thread only; one raised by this write is
  // taken off the thread again, one that was already pending stays.
  sigset_t pipeOnly, previous, pending;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  sigpending(&pending);
  // Noting a SIGPIPE that is already pending lets the cleanup below leave that one for the thread
  // to receive once it is unmasked.
  bool wasPending = sigismember(&pending, SIGPIPE) == 1;

  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);

  if (n < 0 && errno == EPIPE && !wasPending) {
    int saved = errno;
    const timespec zero{0, 0};
    // A zero timeout consumes the SIGPIPE raised by this write without waiting; this must happen
    // before the mask is restored, or the signal would be delivered.
    while (sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
    }
    errno = saved;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return n == static_cast<ssize_t>(size);
}

}  // namespace platform

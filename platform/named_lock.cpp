/*
 * Takes a non-blocking exclusive flock on a per-name lock file and keeps the descriptor open until
 * destruction, which releases the lock.
 */
#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/folders.h"
#include "platform/machine_root.h"

namespace platform {

namespace {

bool IsPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

NamedInstanceLock::NamedInstanceLock(std::string_view name) {
  // A rejected name leaves state_ at its default, Failed.
  if (!IsPlainName(name)) return;
  auto folder = MachinePath("run");
  if (!CreateFolder(folder)) return;
  auto path = folder / (std::string(name) + ".lock");
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  int rc;
  // Retried only on EINTR. EWOULDBLOCK means another open descriptor holds the lock, giving
  // HeldElsewhere; any other error gives Failed, and the descriptor is closed.
  do rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    state_ = State::Held;
    return;
  }
  state_ = errno == EWOULDBLOCK ? State::HeldElsewhere : State::Failed;
  ::close(fd_);
  fd_ = -1;
}

NamedInstanceLock::~NamedInstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform

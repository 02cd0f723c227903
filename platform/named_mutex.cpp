#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folders.h"
#include "platform/machine_root.h"

namespace platform {

std::string NamedObjectFileName(std::string_view name, std::string_view suffix) {
  // The session namespaces mean nothing here: every process of the machine
  // shares the one run folder.
  for (std::string_view prefix : {std::string_view("Global\\"), std::string_view("Local\\")}) {
    if (name.substr(0, prefix.size()) == prefix) {
      name.remove_prefix(prefix.size());
      break;
    }
  }
  if (name.empty() || name == "." || name == "..") return {};
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return {};
  return std::string(name) + std::string(suffix);
}

NamedMutex::NamedMutex(std::string_view name) {
  std::string fileName = NamedObjectFileName(name, ".mutex");
  if (fileName.empty()) return;
  auto folder = MachinePath("run");
  if (!CreateFolder(folder)) return;
  auto path = folder / fileName;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  // Open to every user, whatever the creator's umask (an owner other than us
  // refuses the change, and its file is then as open as it made it).
  if (fd_ >= 0) ::fchmod(fd_, 0666);
}

NamedMutex::~NamedMutex() {
  if (fd_ >= 0) ::close(fd_);
}

bool NamedMutex::Wait() {
  if (fd_ < 0) return false;
  inProcess_.lock();
  int rc;
  do rc = ::flock(fd_, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    inProcess_.unlock();
    return false;
  }
  return true;
}

void NamedMutex::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  inProcess_.unlock();
}

}  // namespace platform

/*
 * Implements named events as one-byte state files under the run folder. Create makes the file
 * exclusively with '0', or falls back to Open when that fails. Open only checks that a regular
 * file is there. Set, Reset and IsSignalled each reopen the file by path and write or read byte 0,
 * so a handle works while the file exists.
 */
#include "platform/named_event.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folders.h"
#include "platform/machine_root.h"
#include "platform/named_mutex.h"

namespace platform {

namespace {

std::optional<std::filesystem::path> EventPath(std::string_view name) {
  std::string fileName = NamedObjectFileName(name, ".event");
  if (fileName.empty()) return std::nullopt;
  return MachinePath("run") / fileName;
}

bool WriteState(const std::filesystem::path& path, char state) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // Writing at offset 0 replaces the state byte in place, so the file never grows.
  bool written = ::pwrite(fd, &state, 1, 0) == 1;
  ::close(fd);
  return written;
}

}  // namespace

std::optional<NamedEvent> NamedEvent::Create(std::string_view name) {
  auto path = EventPath(name);
  if (!path || !CreateFolder(path->parent_path())) return std::nullopt;
  int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd >= 0) {
    ::fchmod(fd, 0666);  // open to every user, as the product's events are
    bool written = ::write(fd, "0", 1) == 1;
    ::close(fd);
    if (!written) return std::nullopt;
    return NamedEvent(*path);
  }
  // When O_EXCL fails, for example because the file exists, the existing event is opened
  // unchanged.
  return Open(name);
}

std::optional<NamedEvent> NamedEvent::Open(std::string_view name) {
  auto path = EventPath(name);
  if (!path) return std::nullopt;
  struct stat info{};
  // lstat with S_ISREG refuses symbolic links and other non-regular files.
  if (::lstat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return NamedEvent(*path);
}

bool NamedEvent::Remove(std::string_view name) {
  auto path = EventPath(name);
  return path && ::unlink(path->c_str()) == 0;
}

bool NamedEvent::Set() { return WriteState(path_, '1'); }
bool NamedEvent::Reset() { return WriteState(path_, '0'); }

bool NamedEvent::IsSignalled() const {
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char state = 0;
  bool got = ::pread(fd, &state, 1, 0) == 1;
  ::close(fd);
  return got && state == '1';
}

}  // namespace platform

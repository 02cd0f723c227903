#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

namespace platform {

namespace {

// Temporary names are "<target name>.tmp<PID>.<N>": the writer's process id
// and a number unique within that process.
constexpr std::string_view kTempMarker = ".tmp";

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// A run of decimal digits that fits a process id; 0 when it doesn't.
pid_t ParsePid(std::string_view digits) {
  if (digits.empty() || digits.size() > 10) return 0;
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value > 0 && value <= INT_MAX ? static_cast<pid_t>(value) : 0;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Whether the process that made `pid` has gone. A process we may not signal
// still exists; a reused id only keeps a leftover for a later write.
bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the temporaries that writers killed mid-write left in `folder`:
// only names of the temporary form whose process no longer exists.
void RemoveStaleTemporaries(const std::filesystem::path& folder) {
  int saved = errno;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) {
    errno = saved;
    return;
  }
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    pid_t owner = TemporaryOwner(entry->d_name);
    if (owner == 0 || owner == self || !ProcessGone(owner)) continue;
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
  errno = saved;
}

// Leaves `bytes`, flushed, in a new file named `temp` in `folder`. Where the
// file system offers unnamed files, the data goes into one that only gets its
// name once complete, so a process killed while writing leaves nothing behind.
bool WriteTemporary(const std::filesystem::path& folder, const std::filesystem::path& temp, std::string_view bytes) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) {
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
      int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    // Linking through /proc needs no privilege, unlike linking the descriptor itself.
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    bool linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
    ::close(fd);
    if (linked) return true;
    // No /proc, or a file system that can't link it: write a named file instead.
  }
  fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int saved = errno;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    errno = saved;
  }
  return ok;
}

}  // namespace

pid_t TemporaryOwner(std::string_view name) {
  // "<target>.tmp<PID>.<N>" with a non-empty target name.
  size_t lastDot = name.rfind('.');
  if (lastDot == std::string_view::npos || !AllDigits(name.substr(lastDot + 1))) return 0;
  std::string_view head = name.substr(0, lastDot);
  size_t marker = head.rfind(kTempMarker);
  if (marker == std::string_view::npos || marker == 0) return 0;
  return ParsePid(head.substr(marker + kTempMarker.size()));
}

bool WriteFileWhole(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path folder = path.parent_path();
  RemoveStaleTemporaries(folder);

  // A name unique to this process and call, so that concurrent writers of the
  // same file never share a temporary.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path;
  temp += std::string(kTempMarker) + std::to_string(::getpid()) + "." + std::to_string(counter++);

  if (!WriteTemporary(folder, temp, bytes)) return false;
  if (::rename(temp.c_str(), path.c_str()) == 0) return true;
  int saved = errno;
  ::unlink(temp.c_str());
  errno = saved;
  return false;
}

bool ReadFileWhole(const std::filesystem::path& path, std::string& bytes) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

FileLock::FileLock(const std::filesystem::path& path) {
  std::filesystem::path lockPath = path;
  lockPath += ".lock";
  fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace platform

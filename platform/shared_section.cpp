#include "platform/shared_section.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/folders.h"
#include "platform/machine_root.h"
#include "platform/named_mutex.h"

namespace platform {

namespace {

void SetProblem(std::string* problem, std::string text) {
  if (problem) *problem = std::move(text);
}

std::string ErrnoText() { return std::strerror(errno); }

// Makes a complete section file (open to every user, `size` zero bytes) and
// gives it the name `path` only then, so that no process ever opens a section
// shorter than its size. False when another process got there first (errno
// EEXIST) or the file can't be made.
bool PublishNewSection(const std::filesystem::path& folder, const std::filesystem::path& path, size_t size) {
  auto prepare = [size](int fd) { return ::fchmod(fd, 0666) == 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0; };

  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) {
    if (!prepare(fd)) {
      int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    bool linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    int saved = errno;
    ::close(fd);
    errno = saved;
    if (linked) return true;
    if (saved == EEXIST) return false;
    // No /proc, or a file system that can't link unnamed files: a named temporary instead.
  }
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path;
  temp += ".new" + std::to_string(::getpid()) + "." + std::to_string(counter++);
  fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = prepare(fd);
  ::close(fd);
  // link() fails with EEXIST instead of replacing a section another process published.
  if (ok) ok = ::link(temp.c_str(), path.c_str()) == 0;
  int saved = errno;
  ::unlink(temp.c_str());
  errno = saved;
  return ok;
}

}  // namespace

std::string SharedSection::FileName(std::string_view name) { return NamedObjectFileName(name, ".section"); }

std::unique_ptr<SharedSection> SharedSection::CreateOrOpen(std::string_view name, size_t size, std::string* problem) {
  std::string fileName = FileName(name);
  if (fileName.empty() || size == 0) {
    SetProblem(problem, "unusable section name or size");
    return nullptr;
  }
  auto folder = MachinePath("run");
  if (!CreateFolder(folder)) {
    SetProblem(problem, folder.string() + " can't be created");
    return nullptr;
  }
  const auto path = folder / fileName;

  bool created = false;
  int fd = -1;
  // Open the existing section; make one when there is none. A section removed
  // between the two steps is simply made again.
  for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) break;
    if (errno != ENOENT) {
      SetProblem(problem, path.string() + " can't be opened: " + ErrnoText());
      return nullptr;
    }
    if (PublishNewSection(folder, path, size)) {
      fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
      created = fd >= 0;
    } else if (errno != EEXIST) {
      SetProblem(problem, path.string() + " can't be created: " + ErrnoText());
      return nullptr;
    }
  }
  if (fd < 0) {
    SetProblem(problem, path.string() + " can't be opened: " + ErrnoText());
    return nullptr;
  }

  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(size)) {
    // Mapping past the end of a shorter file would fault at the first access.
    SetProblem(problem, path.string() + " is not a section of " + std::to_string(size) + " bytes");
    ::close(fd);
    return nullptr;
  }
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    SetProblem(problem, path.string() + " can't be mapped: " + ErrnoText());
    ::close(fd);
    return nullptr;
  }
  if (created) std::memset(data, 0, size);
  return std::unique_ptr<SharedSection>(new SharedSection(fd, data, size, created));
}

SharedSection::~SharedSection() {
  ::munmap(data_, size_);
  ::close(fd_);
}

}  // namespace platform

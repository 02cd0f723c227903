/*
 * Maps the platform's file attributes and DOS timestamps onto POSIX files. Read-only is taken from
 * and written to the permission write bits; hidden, system and archive are kept as hex text in one
 * extended attribute, and that attribute is removed whenever the bits equal the default, so an
 * absent attribute means "default". Path-taking functions open a read-only descriptor and delegate
 * to their descriptor versions. Local-time conversions in both directions share one mutex.
 */
#include "platform/file_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

// Hidden, system and archive as text ("0x22"), so that getfattr shows them plainly.
constexpr const char* kAttributeName = "user.vantro.attributes";
// Only these three bits go into the extended attribute; read-only and directory always come from
// the file's mode.
constexpr uint32_t kExtendedBits = kFileAttributeHidden | kFileAttributeSystem | kFileAttributeArchive;

// Regular files default to archive, folders and other file types to nothing.
uint32_t DefaultExtendedBits(const struct stat& st) {
  return S_ISREG(st.st_mode) ? kFileAttributeArchive : 0;
}

// Reads the stored bits; false when the file has none (or the file system keeps none).
bool ReadExtendedBits(int fd, uint32_t& bits) {
  char text[32];
  // One byte is held back for the terminator; n <= 0 covers a missing attribute, an empty value
  // and file systems without extended attributes.
  ssize_t n = ::fgetxattr(fd, kAttributeName, text, sizeof text - 1);
  if (n <= 0) return false;
  text[n] = '\0';
  char* end = nullptr;
  // Base 0 accepts the "0x22" form that WriteExtendedBits stores; any bits outside kExtendedBits
  // are masked off.
  unsigned long value = std::strtoul(text, &end, 0);
  if (end == text) return false;
  bits = static_cast<uint32_t>(value) & kExtendedBits;
  return true;
}

// The C library's local-time conversions read the time zone under a lock of its
// own that ThreadSanitizer can't see; one lock of ours keeps them visibly ordered.
std::mutex& LocalTimeLock() {
  static std::mutex lock;
  return lock;
}

bool Unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

bool WriteExtendedBits(int fd, const struct stat& st, uint32_t bits) {
  if (bits == DefaultExtendedBits(st)) {
    // Removing counts as success when the attribute was already absent or the file system keeps
    // none.
    if (::fremovexattr(fd, kAttributeName) == 0 || errno == ENODATA || Unsupported(errno)) return true;
    return false;
  }
  char text[16];
  int n = std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(bits));
  if (::fsetxattr(fd, kAttributeName, text, static_cast<size_t>(n), 0) == 0) return true;
  // Where the file system keeps no extended attributes, the bits are dropped and the call still
  // succeeds.
  return Unsupported(errno);
}

class Descriptor {
 public:
  explicit Descriptor(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool GetFileAttributesOf(int fd, uint32_t& attributes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  uint32_t result = 0;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) result |= kFileAttributeReadOnly;
  if (S_ISDIR(st.st_mode)) result |= kFileAttributeDirectory;
  uint32_t bits = 0;
  result |= ReadExtendedBits(fd, bits) ? bits : DefaultExtendedBits(st);
  // A writable folder without the attribute yields 0 and so reports kFileAttributeNormal (0x80),
  // while a writable regular file reports archive (0x20).
  attributes = result ? result : kFileAttributeNormal;
  return true;
}

bool GetFileAttributes(const std::filesystem::path& path, uint32_t& attributes) {
  Descriptor fd(path);
  return fd.get() >= 0 && GetFileAttributesOf(fd.get(), attributes);
}

bool SetFileAttributesOf(int fd, uint32_t attributes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  // User extended attributes need write permission: store them while the file
  // is still writable, and only then take the write bits away.
  const uint32_t bits = attributes & kExtendedBits;
  // The mask keeps the permission bits along with setuid, setgid and sticky, so fchmod preserves
  // them.
  const mode_t mode = st.st_mode & 07777;
  if (attributes & kFileAttributeReadOnly) {
    if (!WriteExtendedBits(fd, st, bits)) return false;
    const mode_t readOnly = mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    return readOnly == mode || ::fchmod(fd, readOnly) == 0;
  }
  // Only the owner's write bit is restored: for example, mode 0444 becomes 0644.
  if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 && ::fchmod(fd, mode | S_IWUSR) != 0) return false;
  return WriteExtendedBits(fd, st, bits);
}

bool SetFileAttributes(const std::filesystem::path& path, uint32_t attributes) {
  Descriptor fd(path);
  return fd.get() >= 0 && SetFileAttributesOf(fd.get(), attributes);
}

DosDateTime DosDateTimeFromTime(std::time_t time) {
  struct tm local {};
  {
    std::lock_guard guard(LocalTimeLock());
    if (!::localtime_r(&time, &local)) return kDosEpoch;
  }
  if (local.tm_year < 80) return kDosEpoch;
  // tm_year above 207 is past 2107, the last year the 7-bit year field holds.
  if (local.tm_year > 207) return DosDateTime{0xFF9F, 0xBF7D};  // 2107-12-31 23:59:58
  DosDateTime dos;
  // For 2024-03-15: (44 << 9) | (3 << 5) | 15 = 22528 + 96 + 15 = 22639 (0x586F).
  dos.date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  // For 13:45:31: (13 << 11) | (45 << 5) | 15 = 26624 + 1440 + 15 = 28079; the odd second is lost.
  dos.time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return dos;
}

bool TimeFromDosDateTime(DosDateTime dos, std::time_t& time) {
  const int day = dos.date & 0x1F, month = (dos.date >> 5) & 0x0F, year = (dos.date >> 9) + 1980;
  const int seconds = (dos.time & 0x1F) * 2, minute = (dos.time >> 5) & 0x3F, hour = dos.time >> 11;
  if (day < 1 || month < 1 || month > 12 || hour > 23 || minute > 59 || seconds > 59) return false;
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = seconds;
  local.tm_isdst = -1;  // the local rules of that date decide
  std::time_t result;
  {
    std::lock_guard guard(LocalTimeLock());
    result = ::mktime(&local);
  }
  // mktime returns -1 when the local time can't be represented.
  if (result == static_cast<std::time_t>(-1)) return false;
  time = result;
  return true;
}

bool GetFileLastWriteDosTime(const std::filesystem::path& path, DosDateTime& dos) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Only whole seconds are used; the nanosecond part of the modification time is ignored.
  dos = DosDateTimeFromTime(st.st_mtim.tv_sec);
  return true;
}

bool SetFileLastWriteDosTimeOf(int fd, DosDateTime dos) {
  std::time_t time = 0;
  if (!TimeFromDosDateTime(dos, time)) return false;
  // Access and modification times are both set to the same whole second.
  struct timespec times[2] = {{time, 0}, {time, 0}};
  return ::futimens(fd, times) == 0;
}

bool SetFileLastWriteDosTime(const std::filesystem::path& path, DosDateTime dos) {
  std::time_t time = 0;
  if (!TimeFromDosDateTime(dos, time)) return false;
  struct timespec times[2] = {{time, 0}, {time, 0}};
  // Flags 0 make utimensat follow a symbolic link to its target.
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace platform

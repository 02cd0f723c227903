// Whole-file writes and advisory file locks, for files that must never be seen
// half written (registry hive, profile files, index files).
// State: beside each target, a temporary "<name>.tmp<PID>.<N>" while a write
// renames it into place (the data itself is written to an unnamed file where
// the file system offers one); "<name>.lock" for each locked file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace platform {

// Writes `bytes` to a new file beside `path`, flushes it, then renames it over
// `path`. Returns false (and leaves the old file untouched) on any failure.
// Each write first removes the temporaries in the same folder that writers
// killed meanwhile left behind (those whose process no longer exists).
bool WriteFileWhole(const std::filesystem::path& path, std::string_view bytes);

// The process id in a temporary's file name "<name>.tmp<PID>.<N>"; 0 when
// `name` is not of that form.
pid_t TemporaryOwner(std::string_view name);

// Reads a whole file; false when it can't be opened or read.
bool ReadFileWhole(const std::filesystem::path& path, std::string& bytes);

// An exclusive advisory lock held for the object's life, on `path` + ".lock".
// Serialises read-modify-write cycles between threads and processes.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform

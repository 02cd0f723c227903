// Whole-file writes and advisory file locks, for files that must never be seen
// half written (registry hive, profile files, index files).
#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// Writes `bytes` to a new file beside `path`, flushes it, then renames it over
// `path`. Returns false (and leaves the old file untouched) on any failure.
bool WriteFileWhole(const std::filesystem::path& path, std::string_view bytes);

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

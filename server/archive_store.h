// Archives clients upload, kept in a folder of the server's own. Each is
// received into a temporary file in that folder, checked whole, and only
// then renamed to a name the server chooses; a refused or broken upload
// leaves nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace driver_server {

class IncomingArchive {
 public:
  ~IncomingArchive();  // removes the temporary file unless it was kept
  IncomingArchive(const IncomingArchive&) = delete;
  IncomingArchive& operator=(const IncomingArchive&) = delete;

  // Appends bytes; false when the file can't be written.
  bool Write(const char* data, size_t size);
  uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  friend class ArchiveStore;
  IncomingArchive(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
  uint64_t size_ = 0;
  bool kept_ = false;
};

class ArchiveStore {
 public:
  // Creates the folder when missing and removes temporary files an earlier
  // run left; throws std::runtime_error when the folder can't be used.
  explicit ArchiveStore(std::filesystem::path folder);

  // A new temporary file; null when it can't be created.
  std::unique_ptr<IncomingArchive> Receive();
  // Flushes the file to disk and renames it to `name` in the folder. False
  // (and `error`) when that fails; the temporary file is removed then.
  bool Keep(IncomingArchive& incoming, const std::string& name, std::string& error);
  std::filesystem::path PathOf(const std::string& name) const { return folder_ / name; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  const std::filesystem::path folder_;
};

// A private folder for one run of the server (packed archives, and uploads
// when the database keeps nothing), removed with everything in it at the end.
class RunFolder {
 public:
  RunFolder();  // throws std::runtime_error when no folder can be made
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace driver_server

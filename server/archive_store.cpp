/*
 * Receives uploaded archives into temporary files in the store's folder, each named with a fixed
 * prefix, then flushes a finished one and renames it into place. An IncomingArchive owns its
 * descriptor and file. Keep closes the descriptor and marks the file kept; the destructor closes
 * whatever is still open and deletes the file unless it was kept, so an abandoned upload or a
 * failed Keep leaves no file behind. RunFolder makes a private per-run folder with mkdtemp and
 * deletes it recursively when destroyed.
 */
#include "server/archive_store.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace driver_server {

namespace fs = std::filesystem;

namespace {

// Shared by Receive, which names new files with it, and the constructor, which deletes every entry
// starting with it.
constexpr char kIncomingPrefix[] = ".incoming-";

}  // namespace

IncomingArchive::~IncomingArchive() {
  if (fd_ >= 0) ::close(fd_);
  if (!kept_) {
    std::error_code ec;
    fs::remove(path_, ec);
  }
}

// Loops because write may take only part of the buffer. It retries on EINTR, and treats a return
// of 0 as failure. size_ counts only bytes actually written.
bool IncomingArchive::Write(const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd_, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
    size_ += static_cast<uint64_t>(written);
  }
  return true;
}

ArchiveStore::ArchiveStore(fs::path folder) : folder_(std::move(folder)) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (!fs::is_directory(folder_, ec))
    throw std::runtime_error("the upload folder " + folder_.string() + " can't be created");
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_, ec))
    if (entry.path().filename().string().rfind(kIncomingPrefix, 0) == 0) fs::remove(entry.path(), ec);
}

std::unique_ptr<IncomingArchive> ArchiveStore::Receive() {
  std::string pattern = (folder_ / (std::string(kIncomingPrefix) + "XXXXXX")).string();
  // mkostemp replaces the trailing XXXXXX in place, so afterwards pattern holds the real file
  // path.
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::unique_ptr<IncomingArchive>(new IncomingArchive(fd, pattern));
}

bool ArchiveStore::Keep(IncomingArchive& incoming, const std::string& name, std::string& error) {
  // The descriptor is closed even when fsync fails. It is then set to -1 so the destructor does
  // not close it again.
  bool flushed = ::fsync(incoming.fd_) == 0;
  flushed = ::close(incoming.fd_) == 0 && flushed;
  incoming.fd_ = -1;
  if (!flushed) {
    error = std::string("the archive can't be written: ") + std::strerror(errno);
    return false;
  }
  std::error_code ec;
  // On failure kept_ stays false, so the destructor deletes the temporary file.
  fs::rename(incoming.path_, folder_ / name, ec);
  if (ec) {
    error = "the archive can't be put in place: " + ec.message();
    return false;
  }
  incoming.kept_ = true;
  // The rename itself survives a crash once the folder is flushed.
  int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

RunFolder::RunFolder() {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  // mkdtemp fills in the XXXXXX and creates the folder with owner-only access.
  std::string pattern = (temp / "vantro-driver-server.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("no private folder can be made in " + temp.string());
  path_ = pattern;
}

RunFolder::~RunFolder() {
  std::error_code ec;
  // The error code keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

}  // namespace driver_server

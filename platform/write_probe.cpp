#include "platform/write_probe.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text.h"

namespace platform {

namespace {

std::u16string Describe(const std::filesystem::path& file, int error) {
  return Utf8ToUtf16(file.string() + " can't be created: " + std::strerror(error));
}

// Closes and removes a probe that was created; says so when it can't be removed.
WriteProbeOutcome RemoveProbe(int fd, const std::filesystem::path& file) {
  ::close(fd);
  WriteProbeOutcome outcome{true, {}};
  if (::unlink(file.c_str()) != 0)
    outcome.reason = Utf8ToUtf16(file.string() + " was created but can't be removed: " + std::strerror(errno));
  return outcome;
}

}  // namespace

WriteProbeOutcome ProbeFolderWrite(const std::filesystem::path& folder, std::string_view probeName) {
  const std::filesystem::path file = folder / std::filesystem::path(probeName);
  // Exclusive creation never opens, truncates or follows what is already there.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) return RemoveProbe(fd, file);
  if (errno != EEXIST) return {false, Describe(file, errno)};

  // The name is taken: probe with a unique name beside it instead.
  std::string unique = file.string() + ".XXXXXX";
  fd = ::mkstemp(unique.data());
  if (fd < 0) return {false, Describe(unique, errno)};
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return RemoveProbe(fd, unique);
}

}  // namespace platform

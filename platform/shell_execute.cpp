#include "platform/shell_execute.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/text.h"

namespace platform {

namespace {

// Our stand-in has no other verbs (no file associations, no "runas").
constexpr long kShellNoAssociation = 31;

// What a start needs, prepared before the fork: between fork and exec only
// async-signal-safe calls are allowed in a threaded process.
struct StartArguments {
  StartArguments(const std::filesystem::path& program, std::u16string_view parameters,
                 const std::filesystem::path& folder)
      : path(program.string()), argument(Utf16ToUtf8(parameters)), workingFolder(folder.string()) {
    argv[0] = const_cast<char*>(path.c_str());
    argv[1] = parameters.empty() ? nullptr : const_cast<char*>(argument.c_str());
  }
  std::string path, argument, workingFolder;
  char* argv[3] = {nullptr, nullptr, nullptr};
};

// In the forked child: enters the folder and runs the program. The exec's
// outcome goes back through `reportFd`, which closes on a successful exec; a
// failed one writes its errno.
[[noreturn]] void RunInChild(const StartArguments& start, int reportFd) {
  if (start.workingFolder.empty() || chdir(start.workingFolder.c_str()) == 0) execv(start.argv[0], start.argv);
  int error = errno;
  (void)!write(reportFd, &error, sizeof error);
  _exit(127);
}

// The errno a failed exec reported, or 0 when the program started.
int ReadExecError(int reportFd) {
  int error = 0;
  ssize_t got;
  do {
    got = read(reportFd, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(reportFd);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

long ShellResultOf(int execError) {
  if (execError == ENOENT || execError == ENOTDIR) return kShellFileNotFound;
  if (execError == EACCES || execError == EPERM || execError == ENOEXEC) return kShellAccessDenied;
  return kShellOutOfResources;
}

void WaitForChild(pid_t child, int* status) {
  while (waitpid(child, status, 0) < 0 && errno == EINTR) {
  }
}

// Forks with a report pipe for the exec's outcome. The child runs the
// program; when `detached`, through a middle process that starts it and ends
// at once, so the program is adopted by the system and never waits to be
// reaped by the caller. Returns the child (the middle process when detached)
// and the pipe's read end, or a pid of -1 when the pipe or the fork failed.
struct ForkedStart {
  pid_t pid = -1;
  int reportFd = -1;
};
ForkedStart ForkStart(const StartArguments& start, bool detached) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {};
  pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return {};
  }
  if (child == 0) {
    close(report[0]);
    if (!detached) RunInChild(start, report[1]);
    setsid();
    pid_t started = fork();
    if (started == 0) RunInChild(start, report[1]);
    _exit(started < 0 ? 1 : 0);
  }
  close(report[1]);
  return {child, report[0]};
}

}  // namespace

long ShellExecute(std::u16string_view verb, const std::filesystem::path& program, std::u16string_view parameters,
                  const std::filesystem::path& folder) {
  if (!verb.empty() && !EqualsNoCase(verb, u"open")) return kShellNoAssociation;
  struct stat info{};
  if (program.empty() || stat(program.c_str(), &info) != 0) return kShellFileNotFound;
  if (!S_ISREG(info.st_mode) || access(program.c_str(), X_OK) != 0) return kShellAccessDenied;

  const StartArguments start(program, parameters, folder);
  const ForkedStart forked = ForkStart(start, /*detached=*/true);
  if (forked.pid < 0) return kShellOutOfResources;
  int status = 0;
  WaitForChild(forked.pid, &status);
  int error = ReadExecError(forked.reportFd);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return kShellOutOfResources;
  if (error) return ShellResultOf(error);
  return kShellStarted;
}

ShellProcess::~ShellProcess() {
  if (pid_ > 0) {
    // Nobody waits any more: a detached thread reaps it when it ends.
    pid_t pid = pid_;
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
}

ShellProcess& ShellProcess::operator=(ShellProcess&& other) noexcept {
  if (this != &other) {
    ShellProcess dropped(pid_);
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

int ShellProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  pid_ = -1;
  if (got < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

long ShellExecuteEx(const std::filesystem::path& program, std::u16string_view parameters, ShellProcess& process,
                    const std::filesystem::path& folder) {
  process = ShellProcess();
  struct stat info{};
  if (program.empty() || stat(program.c_str(), &info) != 0) return kShellFileNotFound;
  if (!S_ISREG(info.st_mode)) return kShellAccessDenied;
  if (access(program.c_str(), X_OK) != 0) {
    if (chmod(program.c_str(), (info.st_mode & 07777) | S_IXUSR) != 0 || access(program.c_str(), X_OK) != 0)
      return kShellAccessDenied;
  }

  const StartArguments start(program, parameters, folder);
  const ForkedStart forked = ForkStart(start, /*detached=*/false);
  if (forked.pid < 0) return kShellOutOfResources;
  if (int error = ReadExecError(forked.reportFd)) {
    int status = 0;
    WaitForChild(forked.pid, &status);
    return ShellResultOf(error);
  }
  process = ShellProcess(forked.pid);
  return kShellStarted;
}

}  // namespace platform

/*
 * Records a restart request and only then may run a configured command. It writes a UTC-stamped
 * line to the debug output and appends it to run/restart-requests.log under the machine root. It
 * then runs the RestartCommand string from the registry key, if one is set, through /bin/sh and
 * waits for it to finish.
 */
#include "platform/system_restart.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/debug_output.h"
#include "platform/folders.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace platform {

namespace {

constexpr char16_t kStandInKey[] = u"HKEY_LOCAL_MACHINE\\SYSTEM\\PlatformStandIn";
constexpr size_t kCommandBytes = 2048;

// The child runs sh -c with the command and exits with 127 if exec returns. waitpid is retried
// after EINTR. Only a normal exit with status 0 counts as success.
bool RunCommand(const std::string& command) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool RequestSystemRestart(std::string_view program) {
  char stamp[32] = "";
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  // If gmtime_r fails, the stamp stays empty and the line begins with a space.
  if (gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
  std::string line = std::string(stamp) + " restart requested by " + std::string(program);

  OutputDebugText(Utf8ToUtf16(line) + u"\n");
  auto folder = MachinePath("run");
  bool recorded = false;
  if (CreateFolder(folder)) {
    std::ofstream log(folder / "restart-requests.log", std::ios::binary | std::ios::app);
    log << line << "\n";
    recorded = static_cast<bool>(log.flush());
  }
  auto command = RegQueryString(kStandInKey, u"RestartCommand", kCommandBytes);
  // With no command, or an empty one, the result only says whether the log line was written.
  if (!command || command->empty()) return recorded;
  return RunCommand(Utf16ToUtf8(*command)) && recorded;
}

}  // namespace platform

/*
 * Runs a command through the shell with its standard error joined to standard output, and reads
 * everything it prints until it ends.
 */
#include "tests/support/run_command.h"

#include <sys/wait.h>

#include <cstdio>

namespace testing_support {

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A path with spaces reaches the command as one argument.
std::string ShellQuoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace testing_support

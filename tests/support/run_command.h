// Runs a shell command for a test (an outside tool such as cabextract, or one
// of our programs) and collects what it printed.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

struct CommandResult {
  int status = -1;     // exit status; -1 when it could not run or ended by a signal
  std::string output;  // standard output and standard error
};

CommandResult RunCommand(const std::string& command);

// A path quoted for the shell (single quotes).
std::string ShellQuoted(const std::filesystem::path& path);

}  // namespace testing_support

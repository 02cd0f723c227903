/*
 * Finds the folder that holds machine state: an environment override first, else an XDG or
 * home-based data folder, else the temporary folder, creating it on each call.
 */
#include "platform/machine_root.h"

#include <cstdlib>
#include <system_error>

namespace platform {

namespace {

std::filesystem::path DefaultRoot() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
    return std::filesystem::path(data) / "vantro" / "machine";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "vantro" / "machine";
  // Reached only when both variables are unset or empty.
  return std::filesystem::temp_directory_path() / "vantro-machine";
}

}  // namespace

std::filesystem::path MachineRoot() {
  std::filesystem::path root;
  // An empty VANTRO_ROOT counts as unset.
  if (const char* env = std::getenv("VANTRO_ROOT"); env && *env)
    root = env;
  else
    root = DefaultRoot();
  std::error_code ec;
  std::filesystem::create_directories(root, ec);  // an unusable root shows up at first use
  return root;
}

std::filesystem::path MachinePath(std::string_view relative) {
  return MachineRoot() / std::filesystem::path(relative);
}

}  // namespace platform

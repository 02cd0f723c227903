// The command line of vantro-driver-server.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/driver_http_server.h"

namespace driver_server {

struct CommandLine {
  ServerSettings settings;
  bool help = false;
};

// Nothing (and `error` says why) for an unknown option, a missing value or an
// address that is not HOST:PORT.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error);
std::string UsageText();
// The database used when --database is not given:
// $XDG_STATE_HOME/vantro/driver-server.db, or ~/.local/state/vantro/driver-server.db.
std::string DefaultDatabasePath();

}  // namespace driver_server

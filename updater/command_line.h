// The update client's command line and start rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "updater/update_config.h"

namespace halcor {

// The whole command line as one text: the arguments after the program, each
// followed by a blank.
std::string JoinCommandLine(int argc, char** argv);

// Whether `argument` ("/admin", "/silent") occurs anywhere in the command
// line, in any letter case.
bool HasArgument(std::string_view commandLine, std::string_view argument);

// The silent period, applied at start when prompts are off: whole days since
// the last info time (truncated toward zero) not more than the time span
// keep prompts off; a day more turns them on and saves the local file.
void ApplySilentPeriod(CUpdateConfig& config, int64_t now);

}  // namespace halcor

// The installer's command line: the program's path and its arguments joined
// by single blanks, as the platform hands a program its whole command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fenwy {

std::u16string JoinCommandLine(int argc, const char* const* argv);

// Everything after the first " -f" up to the end of the line (no quoting or
// trimming, so a path with blanks arrives whole); nothing without " -f".
std::optional<std::u16string> InstallListFromCommandLine(std::u16string_view commandLine);

}  // namespace fenwy

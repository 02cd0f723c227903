/*
 * Rebuilds one command-line string from argv and cuts the install-list path out of it.
 */
#include "installer/command_line.h"

#include "platform/text.h"

namespace fenwy {

std::u16string JoinCommandLine(int argc, const char* const* argv) {
  std::u16string line;
  for (int i = 0; i < argc; ++i) {
    if (i) line += u' ';
    line += platform::Utf8ToUtf16(argv[i] ? argv[i] : "");
  }
  return line;
}

std::optional<std::u16string> InstallListFromCommandLine(std::u16string_view commandLine) {
  size_t at = commandLine.find(u" -f");
  if (at == std::u16string_view::npos) return std::nullopt;
  // at + 3 skips " -f", so "fenwy -f /a b" gives " /a b", leading blank included.
  return std::u16string(commandLine.substr(at + 3));
}

}  // namespace fenwy

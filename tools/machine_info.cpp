// Prints what the suite sees of the machine it runs on: the machine root, the
// system version and code page, the known folders and the diagnostic log switch.
#include <cstdio>
#include <cstring>

#include "common/diag_log.h"
#include "platform/folders.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/version.h"

namespace {

// Pads the label to 18 columns, as every line of the output does, then prints the folder or
// "(unavailable)" when there is none.
void PrintFolder(const char* name, const std::optional<std::filesystem::path>& folder) {
  std::printf("%-18s %s\n", name, folder ? folder->c_str() : "(unavailable)");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    // Any argument ends the program. Help prints the text to stdout with status 0; anything else
    // prints the same text to stderr with status 2.
    bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    std::fprintf(help ? stdout : stderr,
                 "usage: vantro-machine-info\n"
                 "Prints the machine root (VANTRO_ROOT), the system version, the ANSI code page,\n"
                 "the known folders and the diagnostic log switch.\n");
    return help ? 0 : 2;
  }
  std::printf("%-18s %s\n", "machine root", platform::MachineRoot().c_str());
  platform::OsVersion version;
  // When the detailed query fails, the packed GetVersion value is not printed either.
  if (platform::GetVersionEx(version))
    std::printf("%-18s %u.%u build %u (packed %lu)\n", "system version", version.major, version.minor,
                version.build, static_cast<unsigned long>(platform::GetVersion()));
  else
    std::printf("%-18s (query failed)\n", "system version");
  std::printf("%-18s %u\n", "ANSI code page", platform::AnsiCodePage());
  PrintFolder("shared documents", platform::CommonDocumentsFolder());
  PrintFolder("Windows folder", platform::WindowsFolder());
  PrintFolder("temporary folder", platform::TempFolder());

  auto debug = platform::RegQueryString(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\vantroclient", u"debug");
  common::CDiagLog log;
  // Whether the log is on is decided by CDiagLog itself. The raw "debug" registry value is printed
  // beside it, or "(absent)", so the two can be compared.
  std::printf("%-18s \"debug\" = %s -> log %s\n", "diagnostic log",
              debug ? ("\"" + platform::Utf16ToUtf8(*debug) + "\"").c_str() : "(absent)",
              log.enabled() ? "on" : "off");
  // The log folder is shown only when logging is on.
  if (log.enabled()) std::printf("%-18s %s\n", "log folder", platform::Utf16ToUtf8(log.path()).c_str());
  return 0;
}

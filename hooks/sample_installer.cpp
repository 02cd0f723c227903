// vantro-sample-installer: a stand-in product installer for trying the update
// flow for real. It asks the installer hooks for the installed version of a
// product, "installs" the given version (there is nothing to copy) and
// records it with reporting on, as product installers do.
//   vantro-sample-installer ID VERSION [--enabled N]
// Prints what it found and did; exits 0 when the version was recorded, 1 when
// the hooks refused it, 2 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hooks/pavix.h"
#include "platform/text.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: vantro-sample-installer ID VERSION [--enabled N]\n");
  return 2;
}

bool ParseInt(const char* text, int32_t& value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: vantro-sample-installer ID VERSION [--enabled N]\n"
                "Records VERSION of product ID in mdconf.xml through libpavix (report on).\n");
    return 0;
  }
  if (argc != 3 && argc != 5) return Usage();
  int32_t enabled = 1;
  if (argc == 5 && (std::strcmp(argv[3], "--enabled") != 0 || !ParseInt(argv[4], enabled))) return Usage();
  const std::u16string id = platform::Utf8ToUtf16(argv[1]);
  const std::u16string version = platform::Utf8ToUtf16(argv[2]);

  char16_t installed[kPavixTextChars] = {};
  int32_t installedEnabled = 0;
  if (BeforeInstall(id.c_str(), installed, &installedEnabled))
    std::printf("installed %s %s enabled %d\n", argv[1], platform::Utf16ToUtf8(installed).c_str(), installedEnabled);
  else
    std::printf("not installed %s\n", argv[1]);

  if (!AfterInstall(id.c_str(), version.c_str(), enabled, 1)) {
    std::printf("not recorded (no usable mdconf.xml, or an id or version of 100 characters or more)\n");
    return 1;
  }
  std::printf("recorded %s %s enabled %d\n", argv[1], argv[2], enabled);
  return 0;
}

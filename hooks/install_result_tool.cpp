// vantro-install-result: the shared install result record from the command
// line, as the update client sees it through the installer hooks.
//   vantro-install-result show    prints "success S enabled E id ID version V"
//   vantro-install-result clear   zeroes the record
// Exits 0 when done, 1 when the record is not available, 2 for a bad command line.
#include <cstdio>
#include <cstring>

#include "hooks/pavix.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "show") != 0 && std::strcmp(argv[1], "clear") != 0)) {
    std::fprintf(stderr, "usage: vantro-install-result show|clear\n");
    return 2;
  }
  if (std::strcmp(argv[1], "clear") == 0) {
    if (!ClearInstallResult()) {
      std::fprintf(stderr, "the install result record is not available\n");
      return 1;
    }
    std::printf("cleared\n");
    return 0;
  }
  char16_t id[kPavixTextChars] = {};
  char16_t version[kPavixTextChars] = {};
  int32_t enabled = 0, success = 0;
  if (!GetInstallResult(id, version, &enabled, &success)) {
    std::fprintf(stderr, "the install result record is not available\n");
    return 1;
  }
  std::printf("success %d enabled %d id %s version %s\n", success, enabled, platform::Utf16ToUtf8(id).c_str(),
              platform::Utf16ToUtf8(version).c_str());
  return 0;
}

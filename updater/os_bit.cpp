#include "updater/os_bit.h"

namespace halcor {

int OsBitOf(const std::optional<platform::OsVersion>& version) {
  if (!version || version->platformId != platform::kPlatformWin32Nt || version->major < 5) return kOsBitXp;
  if (version->major == 5) return version->minor == 0 ? kOsBitWin2000 : kOsBitXp;
  if (version->major == 6) return version->minor == 0 ? kOsBitVista : kOsBitWin7;
  // Systems newer than the table knew: minor 0 falls back to the XP bit.
  return version->minor == 0 ? kOsBitXp : kOsBitWin7;
}

int CurrentOsBit() {
  // The extended query first, then the plain one: the stand-in answers both alike.
  platform::OsVersion version;
  if (platform::GetVersionEx(version)) return OsBitOf(version);
  return OsBitOf(std::nullopt);
}

}  // namespace halcor

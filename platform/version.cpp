/*
 * Answers the version queries from registry values under the CurrentVersion key, starting from XP
 * 5.1 build 2600 with the NT platform id; GetVersion packs what GetVersionEx returns.
 */
#include "platform/version.h"

#include "platform/registry.h"

namespace platform {

namespace {

constexpr char16_t kCurrentVersionKey[] = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char16_t kStandInKey[] = u"HKEY_LOCAL_MACHINE\\SYSTEM\\PlatformStandIn";

// Reads leading decimal digits; false when there are none.
bool ReadNumber(std::u16string_view& text, uint32_t& value) {
  // At most 10 digits are read, so v can't overflow 64 bits; "4294967296" still parses and is then
  // refused. On success the digits are consumed so the caller can check what follows: "5.1" leaves
  // ".1".
  size_t i = 0;
  uint64_t v = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i < 10) v = v * 10 + (text[i++] - u'0');
  if (i == 0 || v > 0xFFFFFFFFu) return false;
  value = static_cast<uint32_t>(v);
  text.remove_prefix(i);
  return true;
}

}  // namespace

bool GetVersionEx(OsVersion& version) {
  if (RegQueryDword(kStandInKey, u"FailVersionQuery").value_or(0) != 0) return false;

  // Windows XP unless the machine says otherwise; a value that doesn't parse
  // leaves the default in place.
  version = OsVersion{5, 1, 2600, kPlatformWin32Nt, {}};
  if (auto text = RegQueryString(kCurrentVersionKey, u"CurrentVersion", 520)) {
    std::u16string_view rest = *text;
    uint32_t major = 0, minor = 0;
    // Only a "major.minor" prefix counts: "6.3.9600" gives 6 and 3, while "6" or "6." leaves both
    // at the defaults.
    if (ReadNumber(rest, major) && !rest.empty() && rest.front() == u'.') {
      rest.remove_prefix(1);
      if (ReadNumber(rest, minor)) {
        version.major = major;
        version.minor = minor;
      }
    }
  }
  if (auto text = RegQueryString(kCurrentVersionKey, u"CurrentBuildNumber", 520)) {
    std::u16string_view rest = *text;
    uint32_t build = 0;
    if (ReadNumber(rest, build)) version.build = build;
  }
  if (auto text = RegQueryString(kCurrentVersionKey, u"CSDVersion", 520)) version.servicePack = *text;
  return true;
}

uint32_t GetVersion() {
  OsVersion v;
  if (!GetVersionEx(v)) return 0;
  // With the defaults this is 5 | 1<<8 | 2600<<16 = 0x0A280105.
  return PackVersion(v.major, v.minor, v.build);
}

}  // namespace platform

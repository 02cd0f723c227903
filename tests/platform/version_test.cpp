/*
 * Tests that the OS version comes from the CurrentVersion key under the machine root. GetVersionEx
 * fills major, minor, build and platformId, and GetVersion returns the same numbers packed into
 * one value. Missing or unparsable values fall back to 5.1 build 2600, and a failure switch in the
 * hive makes both calls fail.
 */
#include "platform/version.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/wide_format.h"
#include "tests/support/temp_root.h"

namespace {

using testing_support::TempMachineRoot;

// Builds the key text with both values as strings. The version is split at the dot, and the build
// number is parsed as decimal.
std::string VersionKey(const std::string& version, const std::string& build) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n\"CurrentVersion\"=\"" +
         version + "\"\r\n\"CurrentBuildNumber\"=\"" + build + "\"\r\n";
}

TEST(VersionTest, PackedNumberPrintsAsTheSystemWould) {
  struct Case {
    std::string version, build;
    uint32_t major, minor, buildNumber;
    std::u16string printed;
  } cases[] = {
      {"5.0", "2195", 5, 0, 2195, u"143851525"},
      {"5.1", "2600", 5, 1, 2600, u"170393861"},
      {"5.2", "3790", 5, 2, 3790, u"248381957"},
      {"6.0", "6002", 6, 0, 6002, u"393347078"},
      {"6.1", "7601", 6, 1, 7601, u"498139398"},
  };
  for (const auto& c : cases) {
    TempMachineRoot root;
    root.WriteRegistry(VersionKey(c.version, c.build));
    platform::OsVersion v;
    ASSERT_TRUE(platform::GetVersionEx(v)) << c.version;
    EXPECT_EQ(v.major, c.major);
    EXPECT_EQ(v.minor, c.minor);
    EXPECT_EQ(v.build, c.buildNumber);
    EXPECT_EQ(v.platformId, platform::kPlatformWin32Nt);
    EXPECT_EQ(platform::FormatWide(u"%lu", platform::GetVersion()), c.printed) << c.version;
  }
}

TEST(VersionTest, MissingOrUnreadableValuesMeanWindowsXp) {
  // The first body writes an empty hive, and the second holds values that are not numbers. Both
  // cases fall back to 5.1.2600.
  for (std::string body : {std::string(), VersionKey("six", "x")}) {
    TempMachineRoot root;
    root.WriteRegistry(body);
    platform::OsVersion v;
    ASSERT_TRUE(platform::GetVersionEx(v));
    EXPECT_EQ(v.major, 5u);
    EXPECT_EQ(v.minor, 1u);
    EXPECT_EQ(v.build, 2600u);
  }
}

TEST(VersionTest, FailureSwitchMakesBothQueriesFail) {
  TempMachineRoot root;
  // A FailVersionQuery DWORD of 1 under HKLM\SYSTEM makes GetVersionEx return false and GetVersion
  // return 0, even though the version values themselves are valid.
  root.WriteRegistry(VersionKey("6.0", "6000") +
                     "\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\PlatformStandIn]\r\n\"FailVersionQuery\"=dword:00000001\r\n");
  platform::OsVersion v;
  EXPECT_FALSE(platform::GetVersionEx(v));
  EXPECT_EQ(platform::GetVersion(), 0u);
}

}  // namespace

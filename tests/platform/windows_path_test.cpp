// Windows-style paths on drive C:, which stands for the machine root.
#include <gtest/gtest.h>

#include "platform/windows_path.h"
#include "tests/support/temp_root.h"

namespace {

using testing_support::TempMachineRoot;

TEST(WindowsPath, ToAndFromTheMachineRoot) {
  TempMachineRoot root;
  EXPECT_EQ(platform::ToWindowsPath(root.path() / "Windows/inf/oem1.inf"), u"C:\\Windows\\inf\\oem1.inf");
  EXPECT_EQ(platform::ToWindowsPath(root.path()), u"C:\\");
  // A host path outside the machine root is returned as it is, not turned into a drive path.
  EXPECT_EQ(platform::ToWindowsPath("/elsewhere/x.inf"), u"/elsewhere/x.inf");

  struct Case {
    std::u16string_view path;
    const char* below;  // null: refused; "/..." a host path kept as it is
  };
  // The refused rows cover a climb above the root with "..", a host path holding "..", another
  // drive, a relative path, a drive-relative "C:x.inf" and the empty string.
  const Case cases[] = {
      {u"C:\\Windows\\inf\\oem1.inf", "Windows/inf/oem1.inf"},
      {u"c:/Windows//system32\\.\\x.sys", "Windows/system32/x.sys"},
      {u"C:\\", ""},
      {u"/tmp/package/a.inf", "/tmp/package/a.inf"},
      {u"C:\\Windows\\..\\..\\etc\\passwd", nullptr},
      {u"/tmp/../etc/passwd", nullptr},
      {u"D:\\x.inf", nullptr},
      {u"Windows\\x.inf", nullptr},
      {u"C:x.inf", nullptr},
      {u"", nullptr},
  };
  for (const auto& c : cases) {
    auto host = platform::FromWindowsPath(c.path);
    if (!c.below) {
      EXPECT_FALSE(host);
      continue;
    }
    ASSERT_TRUE(host);
    if (c.below[0] == '/')
      EXPECT_EQ(*host, std::filesystem::path(c.below));
    else
      EXPECT_EQ(host->lexically_normal(), *c.below ? (root.path() / c.below).lexically_normal() : root.path());
  }
}

TEST(WindowsPath, NamesThatDifferOnlyInCaseAreFound) {
  TempMachineRoot root;
  root.WriteFile("Windows/INF/OEM1.inf", "x");
  EXPECT_EQ(platform::ResolveNoCase(root.path() / "windows/inf/oem1.INF"), root.path() / "Windows/INF/OEM1.inf");
  // Only the parts that exist take the case found on disk; "none" is missing, so it and the name
  // after it keep the spelling asked for.
  EXPECT_EQ(platform::ResolveNoCase(root.path() / "windows/none/oem1.inf"), root.path() / "Windows/none/oem1.inf");
  EXPECT_EQ(platform::WindowsFileName(u"C:\\a\\b.sys"), u"b.sys");
  // With no backslash, the whole text is the file name.
  EXPECT_EQ(platform::WindowsFileName(u"b.sys"), u"b.sys");
}

}  // namespace

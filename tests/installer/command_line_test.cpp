/*
 * Checks how the installer turns its argv into one command line and finds the install-list path in
 * it. Going by the cases, the path is everything after the first argument that begins with "-f",
 * arguments are joined with single blanks, and a line with no such argument gives no path.
 */
#include "installer/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(InstallerCommandLineTest, EverythingAfterTheFirstDashFIsTheListPath) {
  struct Case {
    std::vector<const char*> argv;
    const char16_t* expected;  // null: no list path
  } cases[] = {
      {{"/opt/vantro/fenwy", "-f/tmp/pk/install.ini"}, u"/tmp/pk/install.ini"},
      // A path with blanks arrives whole, blanks and all.
      {{"/opt/vantro/fenwy", "-f/tmp/my", "packages/install.ini"}, u"/tmp/my packages/install.ini"},
      {{"/opt/vantro/fenwy", "-f", "/tmp/install.ini"}, u" /tmp/install.ini"},
      {{"/opt/vantro/fenwy", "-f/a -f/b"}, u"/a -f/b"},
      {{"/opt/vantro/fenwy", "-f"}, u""},
      {{"/opt/vantro/fenwy"}, nullptr},
      {{"/opt/vantro/fenwy", "--f/tmp"}, nullptr},
      {{"/opt/vantro/fenwy", "x-f/tmp"}, nullptr},
  };
  for (const auto& c : cases) {
    auto line = fenwy::JoinCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    auto path = fenwy::InstallListFromCommandLine(line);
    // No path is expected: a present value fails the check, and the last argument labels the
    // failure.
    if (!c.expected) {
      EXPECT_FALSE(path) << c.argv.back();
      continue;
    }
    ASSERT_TRUE(path) << c.argv.back();
    EXPECT_EQ(*path, c.expected);
  }
}

}  // namespace

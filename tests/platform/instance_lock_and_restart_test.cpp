/*
 * Checks that a named instance lock lets one object hold a name at a time and keeps a lock file
 * for it under the root's run folder. The name is freed when its holder is destroyed, and empty
 * names or names with slashes, parent steps or blanks are refused. A restart request is logged,
 * and only the command stored in the registry is run, with its exit status deciding the result.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/named_lock.h"
#include "platform/system_restart.h"
#include "tests/support/temp_root.h"

namespace {

using platform::NamedInstanceLock;
using testing_support::ReadFile;
using testing_support::TempMachineRoot;

TEST(NamedInstanceLockTest, OneHolderAtATimeAndTheLockGoesWithIt) {
  TempMachineRoot root;
  {
    NamedInstanceLock first("VANTROCLIENTFENWYMutex");
    ASSERT_EQ(first.state(), NamedInstanceLock::State::Held);
    EXPECT_TRUE(std::filesystem::exists(root.path() / "run/VANTROCLIENTFENWYMutex.lock"));
    // A second object in the same process still sees the name as held elsewhere, so holding
    // belongs to the object and not to the process.
    NamedInstanceLock second("VANTROCLIENTFENWYMutex");
    EXPECT_EQ(second.state(), NamedInstanceLock::State::HeldElsewhere);
    NamedInstanceLock other("OtherMutex");
    EXPECT_EQ(other.state(), NamedInstanceLock::State::Held);
  }
  // Leaving the block destroyed all three holders, so the name can be taken again.
  NamedInstanceLock again("VANTROCLIENTFENWYMutex");
  EXPECT_EQ(again.state(), NamedInstanceLock::State::Held);

  for (const char* name : {"", "../escape", "a/b", "with blank"}) {
    NamedInstanceLock bad(name);
    EXPECT_EQ(bad.state(), NamedInstanceLock::State::Failed) << name;
  }
}

TEST(SystemRestartTest, RecordsTheRequestAndRunsOnlyANamedCommand) {
  TempMachineRoot root;
  EXPECT_TRUE(platform::RequestSystemRestart("fenwy"));
  EXPECT_NE(ReadFile(root.path() / "run/restart-requests.log").find("restart requested by fenwy\n"), std::string::npos);

  struct Case {
    std::string command;
    bool result;
  } cases[] = {
      {"touch '" + (root.path() / "restarted").string() + "'", true},
      {"exit 3", false},
  };
  for (const auto& c : cases) {
    std::string escaped;
    // Backslashes and double quotes are escaped so that the whole command survives as one quoted
    // registry string.
    for (char ch : c.command) escaped += ch == '"' || ch == '\\' ? std::string("\\") + ch : std::string(1, ch);
    root.WriteRegistry("[HKEY_LOCAL_MACHINE\\SYSTEM\\PlatformStandIn]\r\n\"RestartCommand\"=\"" + escaped + "\"\r\n");
    EXPECT_EQ(platform::RequestSystemRestart("fenwy"), c.result) << c.command;
  }
  EXPECT_TRUE(std::filesystem::exists(root.path() / "restarted"));
}

}  // namespace
